#pragma once

#include "tarvolib.h"

#include <QString>

namespace ZAV::Platform {

// The user's folder of favourite links: "Links" in the user's data folder (XDG data home,
// or below TESSEL_PLATFORM_ROOT), made on first use. Empty when it cannot be made.
TARVO_EXPORT QString linksFolder();

} // namespace ZAV::Platform
