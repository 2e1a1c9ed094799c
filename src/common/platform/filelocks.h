#pragma once

#include "tarvolib.h"

#include <QString>

// The lock test of the Windows file API, on this system. There are no share modes here:
// a file counts as locked when another process holds an advisory lock on it (flock,
// a POSIX record lock or an open-file-description lock) or a lease.
namespace ZAV::Platform {

// False when the file does not exist or the lock table cannot be read. The file is not
// opened: closing a descriptor would drop this process's own record locks on it.
TARVO_EXPORT bool isLockedByOtherProcess(const QString &path);

} // namespace ZAV::Platform
