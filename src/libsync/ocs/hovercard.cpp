#include "ocs/hovercard.h"

namespace ZAV {

HovercardAction::HovercardAction() = default;

HovercardAction::HovercardAction(const QString &title, const QUrl &iconUrl, const QUrl &link)
    : _title(title)
    , _iconUrl(iconUrl)
    , _link(link)
{ }

} // namespace ZAV
