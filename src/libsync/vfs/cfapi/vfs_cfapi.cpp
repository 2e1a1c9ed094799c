/*
 * Ties a sync folder to the placeholder functions of CfApiWrapper and keeps the journal in step
 * with them. Startup registers and connects the sync root, then evens out the pin states between
 * journal and placeholders; later calls mostly turn a path into its native form and pass it to the
 * wrapper. A hydration request is checked against its journal record and becomes a HydrationJob,
 * which stays in _hydrationJobs after its download ended, until finalizeHydrationJob() takes it
 * out. Relative paths are appended directly to params().folderLocalPath, which therefore must end
 * in a separator.
 */
#include "vfs_cfapi.h"

#include "account/account.h"
#include "base/filesystem.h"
#include "base/syncfileitem.h"
#include "filesystembase.h"
#include "hydrationjob.h"
#include "platform/cloudfiles.h"
#include "services/accountservices.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "tarvo_file_stat.h"
#include "tarvo_vio_find_data.h"
#include "utilitysystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ZAV {

Q_LOGGING_CATEGORY(lcCfApi, "brennicdrive.sync.vfs.cfapi", QtInfoMsg)

namespace {

using namespace ZAV::Platform;

// ---- shell handlers

const QString shellExtensionsLibrary = QStringLiteral("CfApiShellExtensions");
const QString appIdName = QStringLiteral("Tavrel CfApi Shell Extensions");
const QString appId = QStringLiteral("{E314A650-DCA4-416E-974E-18EA37C213EA}");

struct ShellHandler
{
    QString name;
    QString classId;
};

// The order matters: registration walks the list forwards, removal backwards. Built on the first
// call and shared from then on.
const QList<ShellHandler> &shellHandlers()
{
    static const QList<ShellHandler> handlers = {
        {QStringLiteral("Tavrel Thumbnail Handler"),
         QStringLiteral("{6FF9B5B6-389F-444A-9FDD-A286C36EA079}")},
        {QStringLiteral("Tavrel Custom State Handler"),
         QStringLiteral("{1E62D59A-6EA4-476C-B707-4A32E88ED822}")},
    };
    return handlers;
}

// The keys are written for the current user alone, and registering and unregistering must use the
// same root to meet the same keys.
RegistryKey userRoot()
{
    return RegistryKey(RegistryScope::CurrentUser);
}

// Bits of a directory entry's attribute word.
constexpr quint32 attributeDirectory = 0x10;
constexpr quint32 attributeSparse = 0x200;
constexpr quint32 attributeReparsePoint = 0x400;
constexpr quint32 attributePinned = 0x80000;
constexpr quint32 attributeUnpinned = 0x100000;

// Every byte of the file is zero. The holes of a sparse file are not read.
bool holdsOnlyZeros(const QString &path)
{
    // A file that cannot be opened counts as not all zeros, so it is never taken for an empty
    // copy. O_NOFOLLOW makes a symbolic link fail here instead of having its target read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // Left uninitialized, since only the bytes that pread() has filled are looked at.
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    off_t offset = 0;
    bool zeros = true;
    while (zeros) {
        // Jumps to the next stored data at or after the offset. ENXIO means there is none up to
        // the end, so a file that is one large hole is done without a read. With zeros stored in
        // the first 64 KiB and a hole behind, the first pass reads from 0, the offset becomes
        // 65536 and the second lookup ends the loop with true.
        off_t data = ::lseek(fd, offset, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break;
        // Where the file system cannot tell data from holes, the file is simply read on from the
        // offset.
        if (data < 0)
            data = offset;
        const ssize_t read = ::pread(fd, buffer.data(), size_t(buffer.size()), data);
        // An interrupted read is repeated from the same offset, which has not moved yet.
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0) {
            // Reading 0 bytes is the end of the file, with nothing but zeros so far. A read error
            // leaves the content unknown and counts as not zero.
            zeros = read == 0;
            break;
        }
        zeros = std::all_of(buffer.constData(), buffer.constData() + read,
                            [](char byte) { return byte == 0; });
        offset = data + read;
    }
    ::close(fd);
    return zeros;
}

} // namespace

namespace cfapi {

// Stops at the first value that cannot be written and leaves the earlier ones in place; another
// call writes them all again.
bool registerShellExtension()
{
    const QString library
        = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                   + shellExtensionsLibrary + QStringLiteral(".dll"));
    if (!FileSystem::fileExists(library)) {
        qCWarning(lcCfApi) << "Register CfAPI shell extensions failed. Dll does not exist in "
                           << QCoreApplication::applicationDirPath();
        return false;
    }

    // Written before the classes, which refer to this id.
    const QString appIdKey = QStringLiteral("Software\\Classes\\AppID\\") + appId;
    if (!Utility::registrySetKeyValue(userRoot(), appIdKey, QString(), RegistryValueType::String,
                                      appIdName)
        || !Utility::registrySetKeyValue(userRoot(), appIdKey, QStringLiteral("DllSurrogate"),
                                         RegistryValueType::String, QString())) {
        return false;
    }
    // The classes share one library, so they differ only in their class id and display name.
    for (const ShellHandler &handler : shellHandlers()) {
        const QString classKey = QStringLiteral("Software\\Classes\\CLSID\\") + handler.classId;
        const QString serverKey = classKey + QStringLiteral("\\InprocServer32");
        if (!Utility::registrySetKeyValue(userRoot(), classKey, QStringLiteral("AppID"),
                                          RegistryValueType::String, appId)
            || !Utility::registrySetKeyValue(userRoot(), classKey, QString(),
                                             RegistryValueType::String, handler.name)
            || !Utility::registrySetKeyValue(userRoot(), serverKey, QString(),
                                             RegistryValueType::String, library)
            || !Utility::registrySetKeyValue(
                userRoot(), serverKey, QStringLiteral("ThreadingModel"), RegistryValueType::String,
                QStringLiteral("Apartment"))) {
            return false;
        }
    }
    return true;
}

// Looks for each key before deleting it, so a call with nothing registered, or only a part of it,
// does no harm.
void unregisterShellExtensions()
{
    const QString appIdKey = QStringLiteral("Software\\Classes\\AppID\\") + appId;
    if (Utility::registryKeyExists(userRoot(), appIdKey))
        Utility::registryDeleteKeyTree(userRoot(), appIdKey);
    // The custom-state handler first, then the thumbnail handler.
    for (auto it = shellHandlers().crbegin(); it != shellHandlers().crend(); ++it) {
        const QString classKey = QStringLiteral("Software\\Classes\\CLSID\\") + it->classId;
        if (Utility::registryKeyExists(userRoot(), classKey))
            Utility::registryDeleteKeyTree(userRoot(), classKey);
    }
}

} // namespace cfapi

VfsCfApi::VfsCfApi(QObject *parent)
    : Vfs(parent)
{ }

VfsCfApi::~VfsCfApi()
{
    // Callbacks still under way for this folder end now, with a failure, instead of waiting
    // for an object that is going.
    CfApiWrapper::forgetContext(this);
}

// The steps build on each other: the root has to be registered before it can be connected, and the
// placeholders take over pin states only once it is connected. A failure is logged and ends the
// start there.
void VfsCfApi::startImpl(const VfsSetupParams &params)
{
    // The result is not looked at, so a missing library does not keep the folder from starting.
    cfapi::registerShellExtension();
    const QString localPath = QDir::toNativeSeparators(params.folderLocalPath);
    const QString accountName = params.account ? params.account->displayName() : QString();

    const auto registered = CfApiWrapper::registerSyncRoot(
        localPath, params.providerDisplayName, params.providerVersionText, params.folderAlias,
        params.navigationPaneClassId, params.shellDisplayName, accountName);
    if (!registered) {
        qCCritical(lcCfApi) << "Initialization failed, couldn't register sync root:"
                            << registered.error();
        return;
    }

    auto connected = CfApiWrapper::connectSyncRoot(localPath, this);
    if (!connected) {
        qCCritical(lcCfApi) << "Initialization failed, couldn't connect sync root:"
                            << connected.error();
        return;
    }
    // Kept for stop(), which hands it back to disconnect the root.
    _connectionKey = *std::move(connected);
    takePinStatesFromJournal(params);
}

// Pin states live in the journal, where either backend of a folder finds them, and on the
// placeholders, where the platform reads them. A folder that comes from the other backend
// brings its choices in the journal, and the placeholders take them over; a folder whose
// placeholders alone knew them gives the root's to the journal.
void VfsCfApi::takePinStatesFromJournal(const VfsSetupParams &params)
{
    SyncJournalDb *journal = params.journal;
    if (!journal)
        return;
    auto pinStates = journal->internalPinStates();
    const auto stored = pinStates.rawList();
    if (!stored)
        return;
    QList<QPair<QByteArray, PinState>> entries;
    bool rootStored = false;
    for (const auto &entry : *stored) {
        // Inherited is no choice of its own, so there is nothing to pass on to a placeholder.
        if (entry.second == PinState::Inherited)
            continue;
        // The entry with the empty path stands for the root of the folder.
        rootStored |= entry.first.isEmpty();
        entries.append(entry);
    }
    // Goes from the placeholder to the journal, the reverse of the loop below, and only when the
    // journal holds no choice for the root. The entries were collected before, so this value is
    // not applied back.
    if (!rootStored) {
        const auto rootPin = pinStateLocal(QDir::toNativeSeparators(params.folderLocalPath));
        if (rootPin && *rootPin != PinState::Inherited)
            pinStates.setForPath(QByteArray(), *rootPin);
    }

    // A folder's state first, then what below it differs.
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    // Sorting puts a folder before its content, as "Docs" is a prefix of "Docs/a". With OnlineOnly
    // for "Docs" and AlwaysLocal for "Docs/a", the recursive call for "Docs" also changes
    // "Docs/a", and the next round sets that one back. In the reverse order the choice for
    // "Docs/a" would be lost.
    for (const auto &[path, state] : std::as_const(entries)) {
        const QString localPath
            = QDir::toNativeSeparators(params.folderLocalPath + QString::fromUtf8(path));
        // Read inside the loop, because an earlier recursive call may have changed it. No value
        // means that the path is not a placeholder, and it is left alone.
        const auto own = pinStateLocal(localPath);
        if (!own || *own == state)
            continue;
        qCInfo(lcCfApi) << "The placeholder takes the pin state of the journal" << path << state;
        if (!CfApiWrapper::setPinState(localPath, state, CfApiWrapper::Recurse))
            qCWarning(lcCfApi) << "Could not set pin state of" << path << "to" << state;
    }
}

// Ends the connection only. The root stays registered until unregisterFolder(), so the folder can
// be started again.
void VfsCfApi::stop()
{
    const auto result = CfApiWrapper::disconnectSyncRoot(std::move(_connectionKey));
    if (!result) {
        qCCritical(lcCfApi) << "Disconnect failed for"
                            << QDir::toNativeSeparators(params().folderLocalPath) << ":"
                            << result.error();
    }
}

void VfsCfApi::unregisterFolder()
{
    const QString localPath = QDir::toNativeSeparators(params().folderLocalPath);
    const QString accountName = params().account ? params().account->displayName() : QString();
    const auto result
        = CfApiWrapper::unregisterSyncRoot(localPath, params().providerDisplayName, accountName);
    if (!result)
        qCCritical(lcCfApi) << "Unregistration failed for" << localPath << ":" << result.error();

    // The shell handlers serve all folders, so they go only with the last sync root of this
    // provider and account. Asked after the unregistration, so that this folder no longer counts.
    if (!CfApiWrapper::isAnySyncRoot(params().providerDisplayName, accountName))
        cfapi::unregisterShellExtensions();
}

// A job counts until it is finalized, not just until its download ended.
bool VfsCfApi::isHydrating() const
{
    return !_hydrationJobs.isEmpty();
}

Result<void, QString> VfsCfApi::updateMetadata(const QString &filePath, qint64 modtime, qint64 size,
                                               const QByteArray &fileId)
{
    const QString localPath = QDir::toNativeSeparators(filePath);
    // A path without a handle is turned away with a fixed text; an error of the update itself is
    // passed on in its own words.
    if (!CfApiWrapper::handleForPath(localPath)) {
        qCWarning(lcCfApi) << "Couldn't update metadata for non existing file" << localPath;
        return QStringLiteral("Couldn't update metadata");
    }
    const auto result = CfApiWrapper::updatePlaceholderInfo(localPath, modtime, size, fileId);
    if (!result)
        return result.error();
    return {};
}

Result<Vfs::ConvertToPlaceholderResult, QString>
VfsCfApi::updatePlaceholderMarkInSync(const QString &filePath, const QByteArray &fileId)
{
    return CfApiWrapper::updatePlaceholderMarkInSync(filePath, fileId);
}

bool VfsCfApi::isPlaceHolderInSync(const QString &filePath) const
{
    return CfApiWrapper::isPlaceHolderInSync(filePath);
}

// HydrationJob::finalize() comes here too, to put back the placeholder of a cancelled download
// after removing what had arrived.
Result<void, QString> VfsCfApi::createPlaceholder(const SyncFileItem &item)
{
    const QString localPath = QDir::toNativeSeparators(params().folderLocalPath + item._file);
    return CfApiWrapper::createPlaceholderInfo(localPath, item._modtime, item._size, item._fileId);
}

Result<void, QString> VfsCfApi::dehydratePlaceholder(const SyncFileItem &item)
{
    const QString localPath = QDir::toNativeSeparators(params().folderLocalPath + item._file);
    if (!CfApiWrapper::handleForPath(localPath)) {
        qCWarning(lcCfApi) << "Couldn't update metadata for non existing file" << localPath;
        return QStringLiteral("Couldn't update metadata");
    }
    const auto result
        = CfApiWrapper::dehydratePlaceholder(localPath, item._modtime, item._size, item._fileId);
    if (!result)
        return result.error();
    return {};
}

// An existing placeholder is not converted again. It gets new metadata if the caller asks for
// FileMetadata, and otherwise is only marked as in sync. Any other file is converted.
Result<Vfs::ConvertToPlaceholderResult, QString>
VfsCfApi::convertToPlaceholder(const QString &filename, const SyncFileItem &item,
                               const QString &replacesFile, UpdateMetadataTypes updateType)
{
    const QString localPath = QDir::toNativeSeparators(filename);
    const QString replacesPath = QDir::toNativeSeparators(replacesFile);
    if (CfApiWrapper::findPlaceholderInfo(localPath)) {
        if (updateType.testFlag(FileMetadata)) {
            return CfApiWrapper::updatePlaceholderInfo(localPath, item._modtime, item._size,
                                                       item._fileId, replacesPath);
        }
        return CfApiWrapper::updatePlaceholderMarkInSync(localPath, item._fileId, replacesPath);
    }
    // Looked up before the conversion, which is given the same path and works on the file system.
    const bool replacesPlaceholder
        = !replacesPath.isEmpty() && CfApiWrapper::findPlaceholderInfo(replacesPath);
    auto result = CfApiWrapper::convertToPlaceholder(localPath, item._modtime, item._size,
                                                     item._fileId, replacesPath);
    if (result && !replacesPlaceholder)
        takeJournalPinState(localPath);
    return result;
}

// A file that becomes a placeholder of this backend without one before it (the folder comes
// from the other backend) takes the pin state the journal keeps for it.
void VfsCfApi::takeJournalPinState(const QString &localPath)
{
    SyncJournalDb *journal = params().journal;
    const QString root = QDir::toNativeSeparators(params().folderLocalPath);
    // Without a journal there is no stored choice, and a path outside the folder has no entry in
    // it.
    if (!journal || !localPath.startsWith(root))
        return;
    // With the root "/data/Sync/" the path "/data/Sync/Docs/a.txt" becomes "Docs/a.txt", the form
    // that the journal uses.
    const QString folderPath = QDir::fromNativeSeparators(localPath.mid(root.size()));
    const auto stored = journal->internalPinStates().rawForPath(folderPath.toUtf8());
    if (!stored || *stored == PinState::Inherited)
        return;
    // The state was looked up for this one item, so it is set without recursion.
    if (!CfApiWrapper::setPinState(localPath, *stored, CfApiWrapper::NoRecurse))
        qCWarning(lcCfApi) << "Could not set pin state of" << folderPath << "to" << *stored;
}

// A sparse file is what this class takes for dehydrated; statTypeVirtualFile() goes by the same
// property when it calls an entry virtual.
bool VfsCfApi::isDehydratedPlaceholder(const QString &filePath)
{
    return CfApiWrapper::isSparseFile(QDir::toNativeSeparators(filePath));
}

bool VfsCfApi::holdsPlaceholderContent(const QString &filePath)
{
    // Permissions given back by hand let a program write into the missing content: the file
    // may hold the user's data now.
    return isDehydratedPlaceholder(filePath) && FileSystem::isShutPlaceholder(filePath);
}

// A copy of a placeholder may have lost its holes and be left as plain zeros. Such a file is
// recognized by its content together with its size: 5000 zero bytes count only if the journal
// knows a virtual file of 5000 bytes. Zeros alone are not enough, since a user's file may consist
// of them.
bool VfsCfApi::holdsCopiedPlaceholderContent(const QString &filePath)
{
    if (isDehydratedPlaceholder(filePath))
        return true;
    const qint64 size = FileSystem::getSize(filePath);
    SyncJournalDb *journal = params().journal;
    // An empty file has to be ruled out by its size, because holdsOnlyZeros() is true for it. The
    // scan comes last, as it may read the whole file.
    if (size <= 0 || !journal || !holdsOnlyZeros(filePath))
        return false;
    const QString root = params().folderLocalPath;
    // A file outside the folder has no path in the journal and is passed as an empty one.
    const QByteArray ownPath
        = filePath.startsWith(root) ? filePath.mid(root.size()).toUtf8() : QByteArray();
    return journal->hasVirtualFileOfSize(size, ownPath);
}

Result<void, QString> VfsCfApi::revertPlaceholder(const QString &filePath)
{
    return CfApiWrapper::revertPlaceholder(QDir::toNativeSeparators(filePath));
}

// True means that the type has been set here; false leaves it to the reader. For a file, 0x200
// (sparse) gives a virtual file, 0x80200 (sparse and pinned) one to download, and 0x100000
// (unpinned, not sparse) one to dehydrate. A file that is only pinned, 0x80000, gives false.
bool VfsCfApi::statTypeVirtualFile(tarvo_file_stat_s *stat, tarvo_vio_find_data_s *findData)
{
    // An entry whose status could not be read is the reader's to report.
    if (!findData || findData->statErrno != 0)
        return false;
    quint32 reparseTag = 0;
    const quint32 attributes
        = CloudFiles::entryAttributes(findData->path, findData->st, &reparseTag);
    const bool isDirectory = attributes & attributeDirectory;
    const bool isSparse = attributes & attributeSparse;
    const bool isPinned = attributes & attributePinned;
    const bool isUnpinned = attributes & attributeUnpinned;
    // The tag means something only with the reparse bit set. Masking out the variant bits lets all
    // variants of the cloud tag match the one constant.
    const bool hasCloudTag = (attributes & attributeReparsePoint)
        && (reparseTag & ~cloudReparseTagVariantMask) == cloudReparseTag;
    const bool isExcludeFile
        = !isDirectory && FileSystem::isExcludeFile(QString::fromUtf8(stat->path));

    // Set before the returns below, so it also holds for folders and for entries whose type is
    // left to the reader.
    stat->isNotPlaceholder = !hasCloudTag;

    // A placeholder folder is a folder: the reader takes its type from the file mode, which
    // never calls a placeholder folder a link.
    if (isDirectory)
        return false;
    // Tested before the unpinned bit: a file with both, 0x100200, has given up its content already
    // and must not be queued for dehydration again.
    if (isSparse) {
        stat->type = isPinned ? ItemTypeVirtualFileDownload : ItemTypeVirtualFile;
        return true;
    }
    // An exclude file keeps its content even when it is unpinned, for instance by a choice made
    // for its whole folder.
    if (isUnpinned && !isExcludeFile) {
        stat->type = ItemTypeVirtualFileDehydration;
        return true;
    }
    return false;
}

// The placeholders come first, and the journal is written only if they took the state, so it does
// not record a choice that failed on disk. Without a journal the placeholders alone decide the
// result.
bool VfsCfApi::setPinState(const QString &folderPath, PinState state)
{
    qCDebug(lcCfApi) << "setPinState" << folderPath << state;
    const QString localPath = QDir::toNativeSeparators(params().folderLocalPath + folderPath);
    if (!CfApiWrapper::setPinState(localPath, state, CfApiWrapper::Recurse))
        return false;
    // Also where the suffix backend reads it, should the folder switch to it.
    return !params().journal || setPinStateInDb(folderPath, state);
}

Optional<PinState> VfsCfApi::pinState(const QString &folderPath)
{
    return pinStateLocal(QDir::toNativeSeparators(params().folderLocalPath + folderPath));
}

// Reads the placeholder and not the journal. Empty for a path that is no placeholder, which
// availability() reports as NoSuchItem.
Optional<PinState> VfsCfApi::pinStateLocal(const QString &localPath) const
{
    const CfApiWrapper::PlaceHolderInfo info = CfApiWrapper::findPlaceholderInfo(localPath);
    if (!info) {
        qCDebug(lcCfApi) << "Couldn't find pin state for regular non-placeholder file" << localPath;
        return {};
    }
    return info.pinState();
}

// Walks the tree and carries one pin state from item to item. It survives only while the items
// agree: OnlineOnly followed by AlwaysLocal becomes Inherited, and from then on no later item can
// bring back a definite state. The two flags tell whether files with and without content were met.
VfsCfApi::AvailabilityWalk VfsCfApi::walkAvailability(const QString &folderPath,
                                                      const Optional<PinState> &basePinState)
{
    const QString localPath = params().folderLocalPath + folderPath;
    // An item that has vanished returns an empty pin state, so the walk can no longer end in
    // OnlineOnly or AlwaysLocal.
    if (!FileSystem::fileExists(localPath))
        return {};

    const Optional<PinState> own = pinState(folderPath);
    Optional<PinState> combined;
    if (own && basePinState)
        combined = *own == *basePinState ? *own : PinState::Inherited;
    else if (own || basePinState)
        combined = PinState::Inherited;

    if (FileSystem::isDir(localPath)) {
        AvailabilityWalk state;
        state.pinState = combined;
        const QStringList names
            = QDir(localPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            // At the root the name stands alone, without a leading slash, to keep the path
            // relative.
            const QString child
                = folderPath.isEmpty() ? name : folderPath + QLatin1Char('/') + name;
            // Receives the state combined so far, including the siblings before it, and gives back
            // the new one.
            const AvailabilityWalk childState = walkAvailability(child, state.pinState);
            state.pinState = childState.pinState;
            state.hasHydrated |= childState.hasHydrated;
            state.hasDehydrated |= childState.hasDehydrated;
        }
        return state;
    }

    // Only files set the flags, exactly one of them each. A folder merely passes on what was found
    // below it.
    const bool dehydrated = isDehydratedPlaceholder(localPath);
    AvailabilityWalk state;
    state.pinState = combined;
    state.hasHydrated = !dehydrated;
    state.hasDehydrated = dehydrated;
    return state;
}

// Without recursion the pin state of the item alone gives the answer. With it the files decide,
// and the pin state only sharpens the result.
Vfs::AvailabilityResult VfsCfApi::availability(const QString &folderPath,
                                               AvailabilityRecursivity recursiveCheck)
{
    const Optional<PinState> basePinState = pinState(folderPath);
    if (!basePinState)
        return AvailabilityError::NoSuchItem;

    if (recursiveCheck == AvailabilityRecursivity::NotRecursiveAvailability) {
        switch (*basePinState) {
        case PinState::AlwaysLocal:
            return VfsItemAvailability::AlwaysLocal;
        case PinState::OnlineOnly:
            return VfsItemAvailability::OnlineOnly;
        // The remaining pin states do not say where the content is, and without a walk nothing
        // more is known.
        default:
            return VfsItemAvailability::Mixed;
        }
    }

    // Starts with the item's own pin state, so the first comparison, of the item with itself,
    // changes nothing.
    const AvailabilityWalk walk = walkAvailability(folderPath, basePinState);
    const auto pinIs = [&walk](PinState state) { return walk.pinState && *walk.pinState == state; };
    if (walk.hasHydrated && walk.hasDehydrated)
        return VfsItemAvailability::Mixed;
    // Three dehydrated files that are all OnlineOnly, in a folder that is too, give OnlineOnly. If
    // one of them has another pin state, the answer is AllDehydrated.
    if (walk.hasDehydrated)
        return pinIs(PinState::OnlineOnly) ? VfsItemAvailability::OnlineOnly
                                           : VfsItemAvailability::AllDehydrated;
    if (walk.hasHydrated)
        return pinIs(PinState::AlwaysLocal) ? VfsItemAvailability::AlwaysLocal
                                            : VfsItemAvailability::AllHydrated;
    // Reached when no file was found, as in an empty folder: the common pin state answers if it is
    // definite.
    if (pinIs(PinState::OnlineOnly))
        return VfsItemAvailability::OnlineOnly;
    if (pinIs(PinState::AlwaysLocal))
        return VfsItemAvailability::AlwaysLocal;
    return VfsItemAvailability::AllDehydrated;
}

// Whatever happens, the requester gets a signal: the refusals here emit hydrationRequestFailed,
// and scheduleHydrationJob() emits that or hydrationRequestReady.
void VfsCfApi::requestHydration(const QString &requestId, const QString &path)
{
    qCInfo(lcCfApi) << "Received request to hydrate" << path << requestId;
    const QString localRoot = QDir::toNativeSeparators(params().folderLocalPath);
    // Cuts off the root by its length without comparing it, so the path must be an absolute one
    // inside this folder.
    const QString relativePath = QDir::fromNativeSeparators(path.mid(localRoot.length()));

    SyncJournalDb *journal = params().journal;
    SyncJournalFileRecord record;
    if (!journal || !journal->getFileRecord(relativePath, &record) || !record.isValid()) {
        qCInfo(lcCfApi) << "Couldn't hydrate, did not find file in db";
        emit hydrationRequestFailed(requestId);
        return;
    }

    // A placeholder that a program changed here holds the user's data, which the fetch would
    // write over; the next run keeps it aside.
    if (isDehydratedPlaceholder(path) && !CfApiWrapper::isPlaceHolderInSync(path)) {
        qCWarning(lcCfApi) << "Couldn't hydrate, the placeholder was changed here" << path;
        emit hydrationRequestFailed(requestId);
        return;
    }

    if (record.isVirtualFile()) {
        scheduleHydrationJob(requestId, relativePath, record);
        return;
    }

    // The disk says dehydrated while the journal says otherwise. The record is corrected first and
    // the job started with the corrected one; if it cannot be stored, the request fails below.
    if (isDehydratedPlaceholder(path)) {
        qCWarning(lcCfApi) << "Hydration requested for a placeholder file not marked as virtual in "
                              "local DB. Attempting to fix it...";
        record._type = ItemTypeVirtualFileDownload;
        if (journal->setFileRecord(record)) {
            scheduleHydrationJob(requestId, relativePath, record);
            return;
        }
    }

    qCWarning(lcCfApi) << "Couldn't hydrate, the file is not virtual";
    emit hydrationRequestFailed(requestId);
}

void VfsCfApi::scheduleHydrationJob(const QString &requestId, const QString &folderPath,
                                    const SyncJournalFileRecord &record)
{
    // Compares the path as well as the id, since two jobs for one file would both deliver its
    // content. Ended jobs count until they are finalized, so a request in between is refused too.
    const bool alreadyRunning
        = std::any_of(_hydrationJobs.cbegin(), _hydrationJobs.cend(), [&](const HydrationJob *job) {
              return job->requestId() == requestId || job->folderPath() == folderPath;
          });
    if (alreadyRunning) {
        qCWarning(lcCfApi) << "The OS submitted again a hydration request which is already on-going"
                           << requestId << folderPath;
        emit hydrationRequestFailed(requestId);
        return;
    }

    // Emitted only when the list goes from empty to its first job, as the counterpart of
    // doneHydrating in finalizeHydrationJob().
    if (_hydrationJobs.isEmpty())
        emit beginHydrating();

    // A child of this object, so a job that is never finalized goes with it.
    auto *job = new HydrationJob(this);
    job->setAccount(params().account);
    job->setRemoteSyncRootPath(params().folderRemotePath);
    job->setLocalPath(params().folderLocalPath);
    job->setJournal(params().journal);
    job->setRequestId(requestId);
    job->setFolderPath(folderPath);
    job->setIsEncryptedFile(record.isE2eEncrypted());
    job->setE2eMangledName(record.e2eMangledName());
    connect(job, &HydrationJob::finished, this, &VfsCfApi::onHydrationJobFinished);
    // Listed and connected before start(), which may end the job within the call when a server
    // cannot listen. Its finished signal must then be heard, and the job must be found by its id.
    _hydrationJobs.append(job);
    job->start();
    // Comes after start(), because that is what opens the servers the requester connects to.
    emit hydrationRequestReady(requestId);
}

// The job stays in the list, since its outcome is still to be written by finalizeHydrationJob().
// If a receiver of the first signal finalizes it right away, the lines after remain valid, as the
// job is deleted with deleteLater().
void VfsCfApi::onHydrationJobFinished(HydrationJob *job)
{
    qCInfo(lcCfApi) << "Hydration job finished" << job->requestId() << job->folderPath()
                    << job->status();
    emit hydrationRequestFinished(job->requestId());
    // The text is set by a failed download and wiped by a cancellation, so a cancelled job reports
    // no failure.
    if (!job->errorString().isEmpty()) {
        if (AccountServices *services = AccountServices::of(params().account.data()))
            services->reportClientStatus(ClientStatusReportingStatus::VirtualFileHydrationFailure);
        emit failureHydrating(job->errorCode(), job->statusCode(), job->errorString(),
                              job->folderPath());
    }
}

// Null for an unknown id and for a job that has been finalized; the callers take that as nothing
// to do or as a failure.
HydrationJob *VfsCfApi::findHydrationJob(const QString &requestId) const
{
    for (HydrationJob *job : _hydrationJobs) {
        if (job->requestId() == requestId)
            return job;
    }
    return nullptr;
}

// Returns the job's status as a number: 0 for Success, 1 for Error, 2 for Cancelled. An unknown id
// counts as an Error, so a second call for the same request does too.
int VfsCfApi::finalizeHydrationJob(const QString &requestId)
{
    qCDebug(lcCfApi) << "Finalize hydration job" << requestId;
    HydrationJob *job = findHydrationJob(requestId);
    if (!job)
        return HydrationJob::Error;
    job->finalize(this);
    _hydrationJobs.removeAll(job);
    job->deleteLater();
    if (_hydrationJobs.isEmpty())
        emit doneHydrating();
    // The job can still be read here: deleteLater() removes it only once control is back in the
    // event loop.
    return job->status();
}

// The id is enough to find the job. A cancelled job stays listed, as finalizeHydrationJob() still
// has to restore its placeholder.
void VfsCfApi::cancelHydration(const QString &requestId, const QString &)
{
    if (HydrationJob *job = findHydrationJob(requestId)) {
        qCInfo(lcCfApi) << "Cancel hydration";
        job->cancel();
    }
}

// Has to come before finalizeHydrationJob(), which would otherwise record a file with content
// after a download that ended well.
void VfsCfApi::abandonHydration(const QString &requestId)
{
    if (HydrationJob *job = findHydrationJob(requestId)) {
        qCInfo(lcCfApi) << "Abandon hydration" << requestId << job->folderPath();
        job->abandon();
    }
}

// To be asked before the job is finalized; after that the id is unknown and the answer is false.
bool VfsCfApi::isHydrationServerUnreachable(const QString &requestId) const
{
    const HydrationJob *job = findHydrationJob(requestId);
    return job && job->isServerUnreachable();
}

void VfsCfApi::fileStatusChanged(const QString &, ZAV::SyncFileStatus) { }

} // namespace ZAV
