/*
 * Builds a user status from its parts and picks the theme picture for its state.
 */
#include "ocs/userstatus.h"

#include "config/theme.h"

namespace ZAV {

UserStatus::UserStatus() = default;

UserStatus::UserStatus(const QString &id, const QString &message, const QString &icon,
                       OnlineStatus state, bool messagePredefined, const Optional<ClearAt> &clearAt)
    : _id(id)
    , _message(message)
    , _icon(icon)
    , _state(state)
    , _messagePredefined(messagePredefined)
    , _clearAt(clearAt)
{ }

QUrl UserStatus::stateIcon() const
{
    const Theme *theme = Theme::instance();
    switch (_state) {
    case OnlineStatus::Online:
        return theme->statusOnlineImageSource();
    case OnlineStatus::DoNotDisturb:
        return theme->statusDoNotDisturbImageSource();
    case OnlineStatus::Away:
        return theme->statusAwayImageSource();
    case OnlineStatus::Offline:
    case OnlineStatus::Invisible:
        break;
    }
    // Placed after the switch rather than under a default label: a value outside the enum still
    // gets a picture, and the compiler can warn when a new state is not handled.
    return theme->statusInvisibleImageSource();
}

} // namespace ZAV
