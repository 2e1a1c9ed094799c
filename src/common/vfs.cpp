/*
 * Finds, checks and loads the plug-ins that serve placeholder modes, and holds the parts of Vfs
 * that the backends share. A request for a backend goes from the mode to a plug-in file name,
 * through the metadata and load checks and the permission test, to the plug-in's factory; where
 * that fails, the fallback function hands out the built-in off backend. The folder then calls
 * start(), which stores the parameters. The journal helpers depend on that stored journal pointer,
 * so they answer with an error, an empty value or false before start().
 */
#include "vfs.h"

#include "filesystembase.h"
#include "platform/useraccount.h"
#include "pluginfactory.h"
#include "syncjournaldb.h"
#include "tavrelversion.h"
#include "vfsoff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPluginLoader>

#include <atomic>
#include <cerrno>
#include <sys/xattr.h>

namespace ZAV {

Q_LOGGING_CATEGORY(lcPlugin, "plugins", QtInfoMsg)

namespace {

// The executable's name: plug-in files are named after it.
const char executableName[] = "Tavrel";

// The attribute the placeholder probe asks for; it never needs to exist.
const char probeAttributeName[] = "user.tavrel.probe";

// These names belong to plug-in files and differ from the configuration texts of modeToString:
// WindowsCfApi is "cfapi" here but "wincfapi" there. Off and numbers outside the enumeration give
// an empty string, which callers take as "no plug-in".
QString modeToPluginName(Vfs::Mode mode)
{
    switch (mode) {
    case Vfs::WithSuffix:
        return QStringLiteral("suffix");
    case Vfs::WindowsCfApi:
        return QStringLiteral("cfapi");
    case Vfs::XAttr:
        return QStringLiteral("xattr");
    case Vfs::Off:
        break;
    }
    return {};
}

// The base name the plug-in loader completes with the platform's prefix and extension
// and looks for on the application's library paths.
QString pluginFileName(const QString &type, const QString &name)
{
    // For type "vfs" and name "cfapi" this gives "Tavrelsync_vfs_cfapi".
    return QStringLiteral("%1sync_%2_%3").arg(QLatin1String(executableName), type, name);
}

QString jsonText(const QJsonValue &value)
{
    // Used for log lines: QJsonValue::toString() alone would show a number as empty text, while
    // the way through QVariant prints 3 as "3".
    return value.toVariant().toString();
}

// Null means that the platform's own answer is used. Atomic, so the probe can be exchanged while
// another thread asks.
std::atomic<FilePermissionsOverrideProbe> filePermissionsOverrideProbe{nullptr};
// Set by the first warning about a withheld plug-in and never reset, so it holds for the whole
// process.
std::atomic_bool withheldModeLogged{false};

// The modes whose placeholders are shut by their permission bits alone.
bool isShutByPermissions(Vfs::Mode mode)
{
    return mode == Vfs::WindowsCfApi;
}

bool isWithheld(Vfs::Mode mode)
{
    if (!isShutByPermissions(mode))
        return false;
    // Loaded once into a local, so the null test and the call see the same pointer even if the
    // probe is exchanged in between.
    const FilePermissionsOverrideProbe probe = filePermissionsOverrideProbe.load();
    return probe ? probe() : Platform::mayIgnoreFilePermissions();
}

// The plug-in checks proper: there, with the right metadata, and it loads.
bool pluginLoads(const QString &pluginPath)
{
    // A fresh loader each time: it looks the file up on the current library paths.
    QPluginLoader loader(pluginPath);
    // Reading the metadata does not run the plug-in's code, so a file that fails one of the
    // following tests is turned away before its library is loaded.
    const QJsonObject baseMeta = loader.metaData();
    if (baseMeta.isEmpty() || !baseMeta.contains(QLatin1String("IID"))) {
        qCDebug(lcPlugin) << "Plugin doesn't exist" << pluginPath;
        return false;
    }
    const QString iid = baseMeta.value(QLatin1String("IID")).toString();
    if (iid != QLatin1String(TAVREL_PLUGINFACTORY_IID)) {
        qCWarning(lcPlugin) << "Plugin has wrong IID" << loader.fileName() << iid;
        return false;
    }

    const QJsonObject metadata = baseMeta.value(QLatin1String("MetaData")).toObject();
    const QJsonValue type = metadata.value(QLatin1String("type"));
    if (type.toString() != QLatin1String("vfs")) {
        qCWarning(lcPlugin) << "Plugin has wrong type" << loader.fileName() << jsonText(type);
        return false;
    }
    const QJsonValue version = metadata.value(QLatin1String("version"));
    // The version must match the program's exactly; a plug-in of any other version is refused even
    // when its IID fits.
    if (version.toString() != QLatin1String(TAVREL_VERSION_STRING)) {
        qCWarning(lcPlugin) << "Plugin has wrong version" << loader.fileName() << jsonText(version);
        return false;
    }

    // The library stays in memory after the loader goes out of scope, since unload() is never
    // called. Later checks and createVfsFromPlugin therefore meet a library that is already
    // loaded.
    if (!loader.load()) {
        qCWarning(lcPlugin) << "Plugin failed to load:" << loader.errorString();
        return false;
    }
    return true;
}

// Placeholders of the Cloud Files mode keep their state in user extended attributes.
// Asking for one that is not there costs nothing and changes nothing: only a file system
// without user attributes answers "not supported". A path that does not exist yet is
// judged by the nearest folder above it that does.
bool supportsPlaceholderAttributes(const QString &path)
{
    // Made absolute so that the walk upwards is sure to end at "/".
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    for (;;) {
        const QByteArray encoded = QFile::encodeName(existing);
        // Size 0 asks only for the length of the value, so no buffer is needed.
        if (::getxattr(encoded.constData(), probeAttributeName, nullptr, 0) >= 0)
            return true;
        // Saved at once, because later calls may overwrite errno.
        const int error = errno;
        if (error == ENOTSUP)
            return false;
        // Errors other than a missing path, such as an absent attribute or denied access, count as
        // support. For /data/new/sub where just /data exists, two rounds end in ENOENT, then /data
        // answers that the attribute is absent and the result is true.
        if ((error != ENOENT && error != ENOTDIR) || existing == QLatin1String("/"))
            return true;
        existing = QFileInfo(existing).path();
    }
}

} // namespace

VfsSetupParams::VfsSetupParams() = default;
VfsSetupParams::~VfsSetupParams() = default;
// A copy shares the journal: the pointer is copied, not the database behind it.
VfsSetupParams::VfsSetupParams(const VfsSetupParams &other) = default;
VfsSetupParams::VfsSetupParams(VfsSetupParams &&other) noexcept = default;
VfsSetupParams &VfsSetupParams::operator=(const VfsSetupParams &other) = default;
VfsSetupParams &VfsSetupParams::operator=(VfsSetupParams &&other) noexcept = default;

Vfs::Vfs(QObject *parent)
    : QObject(parent)
{ }

// Does not call stop(): by the time this runs the derived part is gone, and a virtual call would
// no longer reach the backend.
Vfs::~Vfs() = default;

QString Vfs::modeToString(Mode mode)
{
    switch (mode) {
    case WithSuffix:
        return QStringLiteral("suffix");
    case WindowsCfApi:
        return QStringLiteral("wincfapi");
    case XAttr:
        return QStringLiteral("xattr");
    case Off:
        break;
    }
    return QStringLiteral("off");
}

// The empty result keeps an unknown text apart from a configured "off", so callers can tell the
// two cases apart.
Optional<Vfs::Mode> Vfs::modeFromString(const QString &str)
{
    // "xattr" is deliberately not accepted: no configuration may select it.
    if (str == QLatin1String("off"))
        return Off;
    if (str == QLatin1String("suffix"))
        return WithSuffix;
    if (str == QLatin1String("wincfapi"))
        return WindowsCfApi;
    return {};
}

// The path is probed only when the Cloud Files mode is the best one; otherwise the answer is true
// without looking at it. A refusal comes as the error text, never as the value false.
Result<bool, QString> Vfs::checkAvailability(const QString &path)
{
    if (bestAvailableVfsMode() == WindowsCfApi && !supportsPlaceholderAttributes(path)) {
        // Both values go into one arg() call, so a path that itself contains "%2" is not filled in
        // a second time.
        return tr("The Virtual filesystem feature requires a file system with extended "
                  "attributes, %1 is using %2")
            .arg(path, FileSystem::fileSystemForPath(path));
    }
    return true;
}

void Vfs::start(const VfsSetupParams &params)
{
    // Stored before startImpl(), so the backend can already use params() and the journal helpers
    // while it starts.
    _setupParams = params;
    startImpl(params);
}

bool Vfs::holdsPlaceholderContent(const QString &filePath)
{
    return isDehydratedPlaceholder(filePath);
}

// Goes through the virtual holdsPlaceholderContent(), so a backend that overrides just that one
// changes this answer too.
bool Vfs::holdsCopiedPlaceholderContent(const QString &filePath)
{
    return holdsPlaceholderContent(filePath);
}

Result<void, QString> Vfs::revertPlaceholder(const QString &)
{
    return {};
}

// Combines which kinds of files the journal knows at the path with the pin state. Only dehydrated
// files give OnlineOnly if the pin says so, else AllDehydrated; hydrated files work the same way
// with AlwaysLocal. Both kinds together are Mixed, whatever the pin is.
Vfs::AvailabilityResult Vfs::availabilityInDb(const QString &folderPath)
{
    SyncJournalDb *journal = _setupParams.journal;
    if (!journal)
        return AvailabilityError::DbError;

    const QByteArray path = folderPath.toUtf8();
    const auto pin = journal->internalPinStates().effectiveForPathRecursive(path);
    const auto hydration = journal->hasHydratedOrDehydratedFiles(path);
    if (!hydration)
        return AvailabilityError::DbError;

    // A pin state that cannot be read counts as not being the state asked for.
    const auto pinIs = [&pin](PinState state) { return pin && *pin == state; };
    if (hydration->hasDehydrated) {
        if (hydration->hasHydrated)
            return VfsItemAvailability::Mixed;
        return pinIs(PinState::OnlineOnly) ? VfsItemAvailability::OnlineOnly
                                           : VfsItemAvailability::AllDehydrated;
    }
    if (hydration->hasHydrated) {
        return pinIs(PinState::AlwaysLocal) ? VfsItemAvailability::AlwaysLocal
                                            : VfsItemAvailability::AllHydrated;
    }
    // The query worked but found neither kind of file, which is kept apart from DbError.
    return AvailabilityError::NoSuchItem;
}

Optional<PinState> Vfs::pinStateInDb(const QString &folderPath)
{
    if (!_setupParams.journal)
        return {};
    return _setupParams.journal->internalPinStates().effectiveForPath(folderPath.toUtf8());
}

bool Vfs::setPinStateInDb(const QString &folderPath, PinState state)
{
    if (!_setupParams.journal)
        return false;
    const QByteArray path = folderPath.toUtf8();
    auto pinStates = _setupParams.journal->internalPinStates();
    // Wiping must come first: it covers the path itself, so in the reverse order it would remove
    // the new entry. For Inherited the wipe is all that happens, and the check below then expects
    // the path to read as Inherited.
    pinStates.wipeForPathAndBelow(path);
    if (state != PinState::Inherited)
        pinStates.setForPath(path, state);

    // The journal's writes report nothing. Callers act on the answer (a rename that cannot
    // carry its pin state fails the item), so read the entry back instead of assuming.
    const auto stored = pinStates.rawForPath(path);
    return stored && *stored == state;
}

Vfs::Mode bestAvailableVfsMode()
{
    // The order is the preference, and the first available mode wins. Each call may load plug-ins
    // again to find out.
    for (const auto mode : {Vfs::WindowsCfApi, Vfs::WithSuffix, Vfs::XAttr}) {
        if (isVfsPluginAvailable(mode))
            return mode;
    }
    return Vfs::Off;
}

bool isVfsPluginAvailable(Vfs::Mode mode)
{
    if (mode == Vfs::Off)
        return true;
    const QString name = modeToPluginName(mode);
    if (name.isEmpty())
        return false;
    const QString pluginPath = pluginFileName(QStringLiteral("vfs"), name);

    if (!pluginLoads(pluginPath))
        return false;
    // Tested after the plug-in checks, so a missing plug-in is not logged as withheld. The
    // exchange sets the flag and returns its old value in one step, so just one thread gets to
    // write the warning.
    if (isWithheld(mode)) {
        // Asked for often (pages, menus, the theme): said once, loudly.
        if (!withheldModeLogged.exchange(true)) {
            qCWarning(lcPlugin) << "Plugin withheld:" << pluginPath
                                << "the process may ignore file permissions, which alone shut "
                                   "the placeholders of mode"
                                << Vfs::modeToString(mode);
        } else {
            qCDebug(lcPlugin) << "Plugin withheld:" << pluginPath;
        }
        return false;
    }
    return true;
}

QString vfsModeWithheldReason(Vfs::Mode mode)
{
    // The permission test comes first, so modes that do not depend on permissions return without
    // touching a plug-in. A missing or damaged plug-in also gives an empty text, which leaves the
    // caller to report the load failure.
    if (!isWithheld(mode)
        || !pluginLoads(pluginFileName(QStringLiteral("vfs"), modeToPluginName(mode))))
        return {};
    return QCoreApplication::translate(
        "ZAV::Vfs",
        "Virtual files of the Cloud Files mode are not available: the program runs with the "
        "right to ignore file permissions (as root, or with the capability to override access "
        "checks). A placeholder of that mode keeps programs from its missing content by its "
        "permissions alone, so every program started that way would read zeros from it, and a "
        "copy of it would upload zeros.");
}

void setFilePermissionsOverrideProbe(FilePermissionsOverrideProbe probe)
{
    // Takes effect with the next query, as nothing is cached. The logged-once flag stays as it is.
    filePermissionsOverrideProbe.store(probe);
}

std::unique_ptr<Vfs> createVfsFromPlugin(Vfs::Mode mode)
{
    if (mode == Vfs::Off)
        return std::make_unique<VfsOff>();

    const QString name = modeToPluginName(mode);
    if (name.isEmpty())
        return nullptr;
    const QString pluginPath = pluginFileName(QStringLiteral("vfs"), name);

    // Asked before isVfsPluginAvailable(), which is false for a withheld mode as well and would
    // lead to the misleading "not existent or bad metadata" line.
    if (!vfsModeWithheldReason(mode).isEmpty()) {
        qCCritical(lcPlugin) << "Could not load plugin: withheld, the process may ignore file "
                                "permissions"
                             << pluginPath;
        return nullptr;
    }
    if (!isVfsPluginAvailable(mode)) {
        qCCritical(lcPlugin) << "Could not load plugin: not existent or bad metadata" << pluginPath;
        return nullptr;
    }

    QPluginLoader loader(pluginPath);
    // The root object belongs to the plug-in's library and must not be deleted here; only what its
    // factory creates passes to the caller.
    QObject *plugin = loader.instance();
    if (!plugin) {
        qCCritical(lcPlugin) << "Could not load plugin" << pluginPath << loader.errorString();
        return nullptr;
    }

    auto *factory = qobject_cast<PluginFactory *>(plugin);
    if (!factory) {
        qCCritical(lcPlugin) << "Plugin" << loader.fileName() << "does not implement PluginFactory";
        return nullptr;
    }

    // The meta-object test also refuses a plug-in built against another copy of Vfs.
    QObject *created = factory->create(nullptr);
    // Created without a parent, so the unique_ptr is the sole owner. The cast gives null for a
    // null object and for one of a foreign type.
    std::unique_ptr<Vfs> vfs(qobject_cast<Vfs *>(created));
    if (!vfs) {
        qCCritical(lcPlugin) << "Plugin" << loader.fileName() << "does not create a Vfs instance";
        // The unique_ptr took nothing in this case, so the object has to be freed by hand;
        // deleting null does no harm.
        delete created;
        return nullptr;
    }

    qCInfo(lcPlugin) << "Created VFS instance from plugin" << pluginPath;
    return vfs;
}

std::unique_ptr<Vfs> createVfsOrFallBackToOff(Vfs::Mode mode, QString *errorText)
{
    // Cleared first, so a text left from an earlier call cannot pass for a failure when the
    // backend is made.
    if (errorText)
        errorText->clear();
    if (std::unique_ptr<Vfs> vfs = createVfsFromPlugin(mode))
        return vfs;
    qCWarning(lcPlugin) << "Falling back to virtual files mode off for mode" << mode;
    if (!errorText)
        return std::make_unique<VfsOff>();
    *errorText = vfsModeWithheldReason(mode);
    // No withheld reason means that the plug-in failed for another cause, so the general text
    // names the mode by its configuration text, such as "wincfapi".
    if (errorText->isEmpty()) {
        *errorText = QCoreApplication::translate(
                         "ZAV::Vfs",
                         "The virtual files plugin \"%1\" could not be loaded. The "
                         "folder is synchronized without virtual files.")
                         .arg(Vfs::modeToString(mode));
    }
    return std::make_unique<VfsOff>();
}

} // namespace ZAV
