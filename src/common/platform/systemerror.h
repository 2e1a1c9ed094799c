#pragma once

#include "tarvolib.h"

#include <QString>

namespace ZAV::Platform {

// The system's message for an error number (strerror_r); never empty.
TARVO_EXPORT QString systemErrorText(int errorNumber);

// The error number of the calling thread's last failed system call.
TARVO_EXPORT int lastSystemError();

} // namespace ZAV::Platform
