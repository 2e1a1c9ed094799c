#pragma once

#include "tarvolib.h"

#include <QString>

// The moves of the Windows file API (copy allowed, write-through), on this system. Both
// answer 0 or the error number of the failure.
namespace ZAV::Platform {

// Moves the entry without ever replacing an existing target. Across volumes a file is
// copied (mode and times kept, flushed to disk) and the source removed; folders do not
// cross volumes.
TARVO_EXPORT int moveNoReplace(const QString &from, const QString &to);

// Moves the entry over an existing target. The source is flushed before the move and the
// target's folder after it, so the new content is on disk under the final name; across
// volumes a file goes through a copy beside the target.
TARVO_EXPORT int moveReplace(const QString &from, const QString &to);

} // namespace ZAV::Platform
