#pragma once

#include "tarvolib.h"

#include <QString>

namespace ZAV::Platform {

// The login name of the process's effective user (from the user database). Empty on
// failure, with the error number in *error when given (0 on success).
TARVO_EXPORT QString currentUserName(int *error = nullptr);

// The text that names the process's effective user where an account's security identifier is
// asked for (registry entries keyed per user): "S-1-22-1-" and the uid, the form under which
// Unix users appear among such identifiers. Never empty.
TARVO_EXPORT QString currentUserSecurityId();

// Whether the process, or a program it starts, may read files whatever their permission bits
// say: it holds (or may raise) the capability to override or to skip access checks
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), or it is root, whose programs get them at their
// start while the bounding set has them. A process that cannot tell counts as one that may.
TARVO_EXPORT bool mayIgnoreFilePermissions();

} // namespace ZAV::Platform
