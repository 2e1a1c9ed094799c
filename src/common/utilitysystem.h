#pragma once

#include "tarvolib.h"

#include <QString>

namespace ZAV::Utility {

// The system's text for an error number of the platform layer, in the form
// "WindowsError: <code in hex>: <text>".
TARVO_EXPORT QString formatWinError(long errorCode);

} // namespace ZAV::Utility
