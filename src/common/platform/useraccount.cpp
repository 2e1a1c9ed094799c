#include "useraccount.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>

#include <pwd.h>
#include <unistd.h>

namespace ZAV::Platform {

QString currentUserName(int *error)
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(suggested > 0 ? suggested : 1024, Qt::Uninitialized);
    struct passwd entry
    { };
    struct passwd *found = nullptr;
    int result = 0;
    // The buffer size is only a hint; grow it until the entry fits.
    while ((result = ::getpwuid_r(::geteuid(), &entry, buffer.data(),
                                  static_cast<size_t>(buffer.size()), &found))
               == ERANGE
           && buffer.size() < (1 << 20))
        buffer.resize(buffer.size() * 2);
    if (result == 0 && !found)
        result = ENOENT; // no entry for our uid
    if (error)
        *error = result;
    if (result != 0 || !found->pw_name)
        return {};
    return QFile::decodeName(found->pw_name);
}

QString currentUserSecurityId()
{
    return QStringLiteral("S-1-22-1-%1").arg(::geteuid());
}

} // namespace ZAV::Platform
