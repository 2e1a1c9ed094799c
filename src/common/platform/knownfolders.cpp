/*
 * Resolves the links folder through userDataLocation() on every call and, when it is missing,
 * creates it together with its missing parents.
 */
#include "knownfolders.h"

#include "platformroot.h"

#include <QDir>
#include <QFileInfo>

namespace ZAV::Platform {

QString linksFolder()
{
    const QString base = userDataLocation();
    if (base.isEmpty())
        return {};
    const QString links = base + QStringLiteral("/Links");
    if (!QFileInfo(links).isDir() && !QDir().mkpath(links))
        return {};
    return links;
}

} // namespace ZAV::Platform
