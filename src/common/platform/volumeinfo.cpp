#include "volumeinfo.h"

#include <QFile>

#include <sys/statvfs.h>

namespace ZAV::Platform {

qint64 freeSpaceForUser(const QString &path)
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
}

} // namespace ZAV::Platform
