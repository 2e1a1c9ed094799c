#pragma once

#include "tavrelsynclib.h"

#include <QPixmap>
#include <QString>
#include <QUrl>

#include <vector>

namespace ZAV {

// One profile action the server offers for a user: a title, a link and an icon, which
// stays null until it has been loaded.
struct TAVRELSYNC_EXPORT HovercardAction
{
    HovercardAction();
    HovercardAction(const QString &title, const QUrl &iconUrl, const QUrl &link);

    QString _title;
    QUrl _iconUrl;
    QPixmap _icon;
    QUrl _link;
};

// A user's hovercard: the profile actions in the server's order.
struct TAVRELSYNC_EXPORT Hovercard
{
    std::vector<HovercardAction> _actions;
};

} // namespace ZAV
