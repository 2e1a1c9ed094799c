#pragma once

#include "tarvolib.h"

#include <QString>

class QFile;

namespace ZAV::Platform {

// The calling user's private temporary folder, standing in for the per-user temp folder of
// Windows: "tavrel-<uid>" in the system temp folder (TMPDIR honoured), or, when that name is
// taken by someone else, in $XDG_RUNTIME_DIR. The folder is owned by the user and has mode
// 0700. Empty when no such folder can be had.
TARVO_EXPORT QString userTempPath();

// Creates the folder (parents must exist) with mode 0700, or takes an existing one when it is
// a real folder (not a symbolic link) owned by the calling user, narrowing its mode to 0700.
// False when the path is unusable for private files.
TARVO_EXPORT bool ensurePrivateFolder(const QString &path);

// Opens the path for writing, truncating it; a new file gets mode 0600. Fails instead of
// following a symbolic link in the last component, so a planted link cannot redirect the write.
TARVO_EXPORT bool openForWritingNoFollow(QFile &file, const QString &path);

} // namespace ZAV::Platform
