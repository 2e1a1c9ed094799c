#include "useraccount.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>

#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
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

bool mayIgnoreFilePermissions()
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return true;
    // Both capabilities lie in the first word. A permitted one can be made effective at will.
    const quint32 overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    if ((data[0].effective | data[0].permitted) & overrides)
        return true;
    // Root without them gets them back in every program it starts, unless the bounding set
    // has lost them.
    if (::geteuid() != 0)
        return false;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        if (::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) != 0)
            return true;
    }
    return false;
}

} // namespace ZAV::Platform
