#pragma once

#include "tarvolib.h"

#include <QString>

namespace ZAV::Platform {

// Where the platform layer keeps its stores. Normally the user's XDG folders and /etc/xdg;
// when TESSEL_PLATFORM_ROOT names a folder, everything moves below it, so tests and
// support sessions never touch the real stores. The variable is read on every call.

// The folder TESSEL_PLATFORM_ROOT names (cleaned, absolute), or an empty text when unset.
TARVO_EXPORT QString platformRoot();

// The user's configuration folder: XDG config home, or <root>/home/.config.
TARVO_EXPORT QString userConfigLocation();

// The user's data folder: XDG data home, or <root>/home/.local/share.
TARVO_EXPORT QString userDataLocation();

// The machine-wide configuration folder: /etc/xdg, or <root>/etc/xdg.
TARVO_EXPORT QString systemConfigLocation();

} // namespace ZAV::Platform
