/*
 * Derives the platform layer's base folders from one environment variable, or from the usual
 * locations when it is empty. The location functions ask platformRoot() anew each time and only
 * build paths; they create nothing.
 */
#include "platformroot.h"

#include <QDir>
#include <QStandardPaths>

namespace ZAV::Platform {

QString platformRoot()
{
    const QString root = qEnvironmentVariable("TESSEL_PLATFORM_ROOT");
    if (root.isEmpty())
        return {};
    // A relative value is resolved against the current working directory.
    return QDir::cleanPath(QDir(root).absolutePath());
}

QString userConfigLocation()
{
    const QString root = platformRoot();
    if (!root.isEmpty())
        return root + QStringLiteral("/home/.config");
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString userDataLocation()
{
    const QString root = platformRoot();
    if (!root.isEmpty())
        return root + QStringLiteral("/home/.local/share");
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString systemConfigLocation()
{
    const QString root = platformRoot();
    if (!root.isEmpty())
        return root + QStringLiteral("/etc/xdg");
    return QStringLiteral("/etc/xdg");
}

} // namespace ZAV::Platform
