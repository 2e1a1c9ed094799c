/*
 * Describes a share's recipient for display: a name with its kind, and an icon URL in the theme's
 * colour. The constructor strips the colour from the icon name, and updateIconUrlColoured puts the
 * current one back. Nothing here listens for theme changes, so that method has to be called again
 * after one.
 */
#include "sharing/sharee.h"

#include "config/theme.h"

namespace ZAV {

// Debug messages of this category stay off unless a logging rule enables them, as the threshold is
// info.
Q_LOGGING_CATEGORY(lcSharing, "brennicdrive.gui.sharing", QtInfoMsg)

namespace {

QString themeColour()
{
    return Theme::instance()->darkMode() ? QStringLiteral("white") : QStringLiteral("black");
}

} // namespace

Sharee::Sharee(const QString &shareWith, const QString &displayName, Type type,
               const QString &iconUrl)
    : _shareWith(shareWith)
    , _displayName(displayName)
    , _type(type)
    , _iconUrl(iconUrl)
{
    if (!_iconUrl.isEmpty()) {
        _iconUrl.remove(QStringLiteral("/black"));
        _iconUrl.remove(QStringLiteral("/white"));
        _iconColour = themeColour();
    }
}

QString Sharee::format() const
{
    switch (_type) {
    case Group:
        return _displayName + QStringLiteral(" (group)");
    case Email:
        return _displayName + QStringLiteral(" (email)");
    case Federated:
        return _displayName + QStringLiteral(" (remote)");
    case Circle:
        return _displayName + QStringLiteral(" (circle)");
    case Room:
        return _displayName + QStringLiteral(" (conversation)");
    default:
        return _displayName;
    }
}

void Sharee::setShareWith(const QString &shareWith)
{
    if (shareWith != _shareWith)
        _shareWith = shareWith;
}

void Sharee::setDisplayName(const QString &displayName)
{
    if (displayName != _displayName)
        _displayName = displayName;
}

void Sharee::setIconUrlColoured(const QString &iconUrlColoured)
{
    if (iconUrlColoured != _iconUrlColoured)
        _iconUrlColoured = iconUrlColoured;
}

void Sharee::setType(Type type)
{
    if (type != _type)
        _type = type;
}

void Sharee::setThemedIcon(bool themed)
{
    if (themed == _themedIcon)
        return;
    // Must be set before the update, which does nothing while the flag is off. Switching it off
    // leaves the last coloured URL in place.
    _themedIcon = themed;
    updateIconUrlColoured();
}

bool Sharee::updateIconUrlColoured()
{
    if (_iconUrl.isEmpty() || !_themedIcon)
        return false;
    _iconColour = themeColour();
    const QString url = QStringLiteral("image://svgimage-custom-color/") + _iconUrl
        + QLatin1Char('/') + _iconColour;
    if (url == _iconUrlColoured)
        return false;
    _iconUrlColoured = url;
    return true;
}

} // namespace ZAV
