#pragma once

#include "tarvolib.h"

#include <QString>

namespace ZAV::Platform {

// Bytes free for an unprivileged caller on the volume that holds the path (statvfs);
// -1 when the query fails.
TARVO_EXPORT qint64 freeSpaceForUser(const QString &path);

} // namespace ZAV::Platform
