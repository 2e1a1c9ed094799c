#pragma once

#include "tarvolib.h"

#include <QString>

namespace ZAV::Platform {

// Bytes free for an unprivileged caller on the volume that holds the path (statvfs);
// -1 when the query fails.
TARVO_EXPORT qint64 freeSpaceForUser(const QString &path);

// The name of a file-system type as the kernel reports it (statfs f_type): the Windows
// names where both systems know the type ("FAT", "exFAT", "NTFS"), the usual Linux names
// otherwise ("ext4", "btrfs", "xfs", "tmpfs", ...); empty for a type not in the table.
TARVO_EXPORT QString fileSystemTypeName(qint64 type);

// The name of the file system of the volume that holds the path. The path need not exist:
// its nearest existing ancestor decides. Empty for a relative path or when the query fails.
TARVO_EXPORT QString fileSystemName(const QString &path);

// The longest file name, in bytes, that the file system of the folder takes (statfs
// f_namelen; 255 when that cannot be read).
TARVO_EXPORT int maxFileNameBytes(const QString &folder);

} // namespace ZAV::Platform
