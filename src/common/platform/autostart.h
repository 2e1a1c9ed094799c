#pragma once

#include "tarvolib.h"

#include "registry.h"

#include <QString>

namespace ZAV::Platform {

// Start at login. What the "Run" keys do for a Windows session, a desktop session here does
// with the autostart entries of the freedesktop.org layout: a file <name>.desktop in the user's
// configuration folder below "autostart", and the machine-wide ones in the system's
// configuration folder, which only an administrator writes.

// The path of the entry of that name in the scope's autostart folder.
TARVO_EXPORT QString autostartEntryPath(RegistryScope scope, const QString &appName);

// True when the entry exists and the session runs it: one that a user switched off in the
// desktop's settings (Hidden=true, or X-GNOME-Autostart-enabled=false) counts as none.
TARVO_EXPORT bool hasAutostartEntry(RegistryScope scope, const QString &appName);

// The entry's text that starts the program: a desktop entry of type Application named
// displayName whose Exec line runs the program with no arguments, quoted as the format asks.
TARVO_EXPORT QByteArray autostartEntryText(const QString &displayName, const QString &program);

// Writes the user's entry (the folder is made when missing), replacing an older one in one step;
// 0 or an error number.
TARVO_EXPORT int writeAutostartEntry(const QString &appName, const QString &displayName,
                                     const QString &program);

// Removes the user's entry; 0, ENOENT when there was none, or another error number.
TARVO_EXPORT int removeAutostartEntry(const QString &appName);

} // namespace ZAV::Platform
