#include "utility.h"

#include "asserts.h"

#include "platform/autostart.h"
#include "platform/knownfolders.h"
#include "platform/openfileprocesses.h"
#include "platform/systemerror.h"
#include "platform/taskbar.h"
#include "platform/useraccount.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace ZAV {

using Platform::Registry;
using Platform::RegistryKey;
using Platform::RegistryScope;
using Platform::RegistryValue;
using Platform::RegistryValueType;

// The store reports errno numbers; "not found" must be the 2 the assertions below name.
static_assert(ENOENT == 2, "the registry assertions compare with ENOENT as 2");

namespace {
const QString runKeyPath = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString personalizeKeyPath
    = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");

std::atomic<int> ntfsPermissionLookupCount{0};

QString favLinkPath(const QString &linksFolder, const QString &folder)
{
    return linksFolder + QLatin1Char('/') + QFileInfo(QDir::cleanPath(folder)).fileName()
        + QStringLiteral(".lnk");
}

// A store that may not be changed (the machine-wide one, for a user without the right to it)
// is no fault of the program: a warning with the reason, where anything else is an assertion.
bool refusedChange(long result, const RegistryKey &root, const QString &path)
{
    if (result != EACCES && result != EROFS)
        return false;
    qCWarning(lcUtility) << "The registry refused a change of"
                         << (root.scope() == RegistryScope::LocalMachine ? "HKEY_LOCAL_MACHINE"
                                                                         : "HKEY_CURRENT_USER")
                         << path << ":" << Platform::systemErrorText(int(result));
    return true;
}

// One body for both file-time forms. Unsigned arithmetic keeps absurd inputs defined.
quint64 unixTimeToFiletimeCount(qint64 unixTime)
{
    return (static_cast<quint64>(unixTime) + 11644473600ULL) * 10000000ULL;
}
} // namespace

bool Utility::registryKeyExists(const RegistryKey &root, const QString &subKey)
{
    const long result = Registry(root.scope()).checkKey(root.subKey(subKey).path());
    return result != ENOENT;
}

QVariant Utility::registryGetKeyValue(const RegistryKey &root, const QString &subKey,
                                      const QString &valueName)
{
    QVariant value;
    const Registry registry(root.scope());
    const QString path = root.subKey(subKey).path();

    long result = registry.checkKey(path);
    if (result != 0) {
        ASSERT(result == 0L || result == 2L);
        return value;
    }
    RegistryValue stored;
    result = registry.readValue(path, valueName, &stored);
    if (result != 0) {
        ASSERT(result == 0L || result == 2L);
        return value;
    }

    switch (stored.type) {
    case RegistryValueType::String:
    case RegistryValueType::ExpandString: {
        QString text = stored.text;
        if (text.endsWith(QChar(0)))
            text.chop(1);
        value = text;
        break;
    }
    case RegistryValueType::Binary:
        // The callers read one edge byte out of a saved settings block.
        if (stored.bytes.size() > 12)
            value = static_cast<int>(static_cast<qint8>(stored.bytes.at(12)));
        break;
    case RegistryValueType::DWord:
        value = static_cast<int>(static_cast<qint32>(stored.dword));
        break;
    }
    return value;
}

bool Utility::registrySetKeyValue(const RegistryKey &root, const QString &subKey,
                                  const QString &valueName, RegistryValueType type,
                                  const QVariant &value)
{
    Registry registry(root.scope());
    const QString path = root.subKey(subKey).path();
    long result = registry.createKey(path);
    if (refusedChange(result, root, path) || !ASSERT(result == 0L))
        return false;

    const RegistryValue stored
        = type == RegistryValueType::String || type == RegistryValueType::ExpandString
        ? RegistryValue::fromString(value.toString(), type)
        : RegistryValue::fromDWord(static_cast<quint32>(value.toLongLong()));
    result = registry.writeValue(path, valueName, stored);
    return !refusedChange(result, root, path) && ASSERT(result == 0L);
}

bool Utility::registryDeleteKeyValue(const RegistryKey &root, const QString &subKey,
                                     const QString &valueName)
{
    Registry registry(root.scope());
    const QString path = root.subKey(subKey).path();
    long result = registry.checkKey(path, Registry::Access::Write);
    if (refusedChange(result, root, path) || !ASSERT(result == 0L))
        return false;
    result = registry.deleteValue(path, valueName);
    return !refusedChange(result, root, path) && ASSERT(result == 0L);
}

bool Utility::registryDeleteKeyTree(const RegistryKey &root, const QString &subKey)
{
    Registry registry(root.scope());
    const QString path = root.subKey(subKey).path();
    long result = registry.checkKey(path, Registry::Access::Write);
    if (refusedChange(result, root, path) || !ASSERT(result == 0L))
        return false;
    result = registry.deleteTree(path);
    return !refusedChange(result, root, path) && ASSERT(result == 0L);
}

bool Utility::registryWalkSubKeys(
    const RegistryKey &root, const QString &subKey,
    const std::function<void(const RegistryKey &, const QString &)> &callback)
{
    const Registry registry(root.scope());
    const RegistryKey key = root.subKey(subKey);
    long result = registry.checkKey(key.path());
    if (!ASSERT(result == 0L))
        return false;
    QStringList names;
    result = registry.subKeyNames(key.path(), &names);
    if (!ASSERT(result == 0L))
        return false;
    // The names were read up front, so the callback may delete the keys it is given.
    for (const QString &name : std::as_const(names))
        callback(key, name);
    return true;
}

bool Utility::registryWalkValues(const RegistryKey &root, const QString &subKey,
                                 const std::function<void(const QString &, bool *)> &callback)
{
    const Registry registry(root.scope());
    const QString path = root.subKey(subKey).path();
    long result = registry.checkKey(path);
    if (!ASSERT(result == 0L))
        return false;
    QStringList names;
    result = registry.valueNames(path, &names);
    if (!ASSERT(result == 0L))
        return false;
    bool stop = false;
    for (const QString &name : std::as_const(names)) {
        callback(name, &stop);
        if (stop)
            break;
    }
    return true;
}

// The "Run" values are kept in the store as the Windows program keeps them; what starts the
// program at login here is the session's autostart entry, which is written and removed with them.
// A user may switch the entry off in the desktop's own settings, so that entry is the answer.
bool Utility::hasLaunchOnStartup(const QString &appName)
{
    return Platform::hasAutostartEntry(RegistryScope::CurrentUser, appName);
}

bool Utility::hasSystemLaunchOnStartup(const QString &appName)
{
    return Registry(RegistryScope::LocalMachine).readValue(runKeyPath, appName, nullptr) == 0
        || Platform::hasAutostartEntry(RegistryScope::LocalMachine, appName);
}

void Utility::setLaunchOnStartup(const QString &appName, const QString &guiName, bool enable)
{
    Registry registry(RegistryScope::CurrentUser);
    if (enable) {
        const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
        int result = registry.writeValue(runKeyPath, appName, RegistryValue::fromString(program));
        if (result == 0)
            result = Platform::writeAutostartEntry(appName, guiName.isEmpty() ? appName : guiName,
                                                   program);
        if (result != 0)
            qCWarning(lcUtility) << "Could not enable start at login for" << appName << ":"
                                 << formatWinError(result);
    } else {
        for (const int result :
             {registry.deleteValue(runKeyPath, appName), Platform::removeAutostartEntry(appName)}) {
            if (result != 0 && result != ENOENT)
                qCWarning(lcUtility) << "Could not disable start at login for" << appName << ":"
                                     << formatWinError(result);
        }
    }
}

void Utility::setupFavLink(const QString &folder)
{
    // The folder icon is Explorer's Desktop.ini in the sync folder itself. No file manager here
    // reads one, so the user's folder gets no file of ours: only the favourite link is made.
    const QString links = Platform::linksFolder();
    if (links.isEmpty()) {
        qCWarning(lcUtility) << "SHGetKnownFolderPath for " << folder << "has failed.";
        return;
    }
    const QString linkName = favLinkPath(links, folder);
    qCInfo(lcUtility) << "Creating favorite link from" << folder << "to" << linkName;
    if (!QFile::link(folder, linkName))
        qCWarning(lcUtility) << "linking" << folder << "to" << linkName << "failed!";
}

void Utility::removeFavLink(const QString &folder)
{
    // No Desktop.ini was written (see setupFavLink): one in the folder is the user's and stays.
    const QString links = Platform::linksFolder();
    if (links.isEmpty()) {
        qCWarning(lcUtility) << "SHGetKnownFolderPath for " << folder << "has failed.";
        return;
    }
    const QString linkName = favLinkPath(links, folder);
    qCInfo(lcUtility) << "Removing favorite link from" << folder << "to" << linkName;
    if (!QFile::remove(linkName))
        qCWarning(lcUtility) << "Removing a favorite link from" << folder << "to" << linkName
                             << "failed.";
}

Utility::NtfsPermissionLookupRAII::NtfsPermissionLookupRAII()
{
    ++ntfsPermissionLookupCount;
}

Utility::NtfsPermissionLookupRAII::~NtfsPermissionLookupRAII()
{
    --ntfsPermissionLookupCount;
}

int Utility::NtfsPermissionLookupRAII::activeCount()
{
    return ntfsPermissionLookupCount;
}

QString Utility::formatWinError(qint32 errorCode)
{
    const auto unsignedCode = static_cast<quint32>(errorCode);
    QString message;
    // Only error numbers the system knows get its text; other codes (HRESULT-style ones
    // among them) get the fixed fall-back texts.
    if (errorCode >= 0 && ::strerrordesc_np(errorCode)) {
        message = Platform::systemErrorText(errorCode);
    } else if (unsignedCode >= 0x80040201u && unsignedCode <= 0x8004FFFFu) {
        message = QStringLiteral("IDispatch error #%1").arg(unsignedCode - 0x80040200u);
    } else {
        message
            = QStringLiteral("Unknown error 0x%1").arg(QString::number(unsignedCode, 16).toUpper());
    }
    if (message.endsWith(QLatin1Char('\n'))) {
        message.chop(1);
        if (message.endsWith(QLatin1Char('\r')))
            message.chop(1);
    }

    const auto code = static_cast<qint64>(errorCode);
    const QString hexCode
        = code < 0 ? QStringLiteral("-") + QString::number(-code, 16) : QString::number(code, 16);
    return QStringLiteral("WindowsError: %1: %2").arg(hexCode, message);
}

QString Utility::getCurrentUserName()
{
    int error = 0;
    const QString name = Platform::currentUserName(&error);
    if (name.isEmpty())
        qCWarning(lcUtility) << "Could not retrieve Windows user name." << formatWinError(error);
    return name;
}

bool Utility::canCreateFileInPath(const QString &path)
{
    QString folder = path;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QTemporaryFile testFile(folder + QStringLiteral("~$write-test-file-XXXXXX"));
    // Removed again when it goes out of scope.
    return testFile.open();
}

QList<Utility::ProcessInfosForOpenFile>
Utility::queryProcessInfosKeepingFileOpen(const QString &filePath)
{
    QList<ProcessInfosForOpenFile> result;
    const auto processes = Platform::processesHoldingFileOpen(filePath);
    for (const auto &process : processes)
        result.append({process.processId, process.processName});
    return result;
}

QRect Utility::getTaskbarDimensions()
{
    return Platform::taskbarGeometry();
}

bool Utility::hasDarkSystray()
{
    const QVariant value = registryGetKeyValue(RegistryScope::CurrentUser, personalizeKeyPath,
                                               QStringLiteral("SystemUsesLightTheme"));
    bool ok = false;
    const int number = value.toInt(&ok);
    return !(ok && number == 1);
}

void Utility::FiletimeToLargeIntegerFiletime(const FileTime *in, LargeIntegerFileTime *out)
{
    out->lowPart = in->lowDateTime;
    out->highPart = static_cast<qint32>(in->highDateTime);
}

void Utility::UnixTimeToFiletime(qint64 unixTime, FileTime *out)
{
    const quint64 count = unixTimeToFiletimeCount(unixTime);
    out->lowDateTime = static_cast<quint32>(count);
    out->highDateTime = static_cast<quint32>(count >> 32);
}

void Utility::UnixTimeToLargeIntegerFiletime(qint64 unixTime, LargeIntegerFileTime *out)
{
    const quint64 count = unixTimeToFiletimeCount(unixTime);
    out->lowPart = static_cast<quint32>(count);
    out->highPart = static_cast<qint32>(count >> 32);
}

} // namespace ZAV
