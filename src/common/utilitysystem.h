#pragma once

#include "tarvolib.h"

#include "platform/registry.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QVariant>

#include <functional>

namespace ZAV::Utility {

// Registry. Keys are addressed by a root (Platform::RegistryScope::CurrentUser or
// LocalMachine, or a key a walk handed out) and a sub-key path with backslashes.
// Unexpected store results are logged as assertions; "not found" is an ordinary answer.

// True unless the key is missing: a key that exists but may not be read counts as existing.
TARVO_EXPORT bool registryKeyExists(const Platform::RegistryKey &root, const QString &subKey);

// Strings give a QString, DWORDs an int, binary values their byte at index 12 as an int;
// anything missing or unreadable gives an invalid QVariant.
TARVO_EXPORT QVariant registryGetKeyValue(const Platform::RegistryKey &root, const QString &subKey,
                                          const QString &valueName);

// String and ExpandString store the text; every other type stores the value as a DWORD.
TARVO_EXPORT bool registrySetKeyValue(const Platform::RegistryKey &root, const QString &subKey,
                                      const QString &valueName, Platform::RegistryValueType type,
                                      const QVariant &value);

TARVO_EXPORT bool registryDeleteKeyValue(const Platform::RegistryKey &root, const QString &subKey,
                                         const QString &valueName);

// Removes the key with everything below it.
TARVO_EXPORT bool registryDeleteKeyTree(const Platform::RegistryKey &root, const QString &subKey);

// Calls the callback with the walked key and each sub-key name; true when all were seen.
TARVO_EXPORT bool registryWalkSubKeys(
    const Platform::RegistryKey &root, const QString &subKey,
    const std::function<void(const Platform::RegistryKey &key, const QString &subKeyName)>
        &callback);

// Calls the callback with each value name; setting *stop ends the walk early (still true).
TARVO_EXPORT bool
registryWalkValues(const Platform::RegistryKey &root, const QString &subKey,
                   const std::function<void(const QString &valueName, bool *stop)> &callback);

// Start at login: the "Run" keys of the store, and behind them the session's autostart entries
// (platform/autostart.h). The user's start is on while the user's entry is; the machine-wide
// one is on with either a machine-wide "Run" value or a machine-wide entry.
TARVO_EXPORT bool hasLaunchOnStartup(const QString &appName);
TARVO_EXPORT bool hasSystemLaunchOnStartup(const QString &appName);
// The value and the entry run the program's own path; guiName names the entry (appName when
// empty).
TARVO_EXPORT void setLaunchOnStartup(const QString &appName, const QString &guiName, bool enable);

// The favourite link of a sync folder. The folder icon of Explorer (a Desktop.ini in the folder)
// has no reader on this system and is not written.
TARVO_EXPORT void setupFavLink(const QString &folder);
TARVO_EXPORT void removeFavLink(const QString &folder);

// Held while permission tests of file information should consult access control lists.
// The permissions here are always the real ones, so this only keeps the count callers
// may rely on. Keep each scope on one thread.
class TARVO_EXPORT NtfsPermissionLookupRAII
{
public:
    NtfsPermissionLookupRAII();
    ~NtfsPermissionLookupRAII();
    NtfsPermissionLookupRAII(const NtfsPermissionLookupRAII &) = delete;
    NtfsPermissionLookupRAII &operator=(const NtfsPermissionLookupRAII &) = delete;

    // How many scopes are open in this process.
    static int activeCount();
};

// The system's text for an error number of the platform layer (or an HRESULT-style code),
// in the form "WindowsError: <code as signed hex>: <text>".
TARVO_EXPORT QString formatWinError(qint32 errorCode);

// The account name of the process; empty (with a warning) when it cannot be found.
TARVO_EXPORT QString getCurrentUserName();

// Whether a file can be created in the folder (tried with a temporary file, removed at once).
TARVO_EXPORT bool canCreateFileInPath(const QString &path);

struct ProcessInfosForOpenFile
{
    quint32 processId = 0;
    QString processName;
};

// The processes that keep the file open; empty when there are none or the query fails.
TARVO_EXPORT QList<ProcessInfosForOpenFile>
queryProcessInfosKeepingFileOpen(const QString &filePath);

// Where the panel (taskbar) of the primary screen is; a null rectangle when unknown.
TARVO_EXPORT QRect getTaskbarDimensions();

// Whether the tray area is dark: false only when "SystemUsesLightTheme" reads as 1.
TARVO_EXPORT bool hasDarkSystray();

// File times: 100-nanosecond intervals since 1601-01-01 (UTC), in two 32-bit halves.
struct FileTime
{
    quint32 lowDateTime = 0;
    quint32 highDateTime = 0;
};

// The same count as one signed 64-bit number with access to its halves.
struct LargeIntegerFileTime
{
    quint32 lowPart = 0;
    qint32 highPart = 0;

    qint64 quadPart() const
    {
        return static_cast<qint64>((static_cast<quint64>(static_cast<quint32>(highPart)) << 32)
                                   | lowPart);
    }
};

TARVO_EXPORT void FiletimeToLargeIntegerFiletime(const FileTime *in, LargeIntegerFileTime *out);
TARVO_EXPORT void UnixTimeToFiletime(qint64 unixTime, FileTime *out);
TARVO_EXPORT void UnixTimeToLargeIntegerFiletime(qint64 unixTime, LargeIntegerFileTime *out);

} // namespace ZAV::Utility
