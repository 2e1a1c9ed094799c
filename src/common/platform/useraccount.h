#pragma once

#include "tarvolib.h"

#include <QString>

namespace ZAV::Platform {

// The login name of the process's effective user (from the user database). Empty on
// failure, with the error number in *error when given (0 on success).
TARVO_EXPORT QString currentUserName(int *error = nullptr);

} // namespace ZAV::Platform
