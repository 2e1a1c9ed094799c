// The discovery of one directory, the server's side of a name known to the journal: its
// metadata, locks and size, what changed there, and the name new on the server once it is
// chosen for syncing.

#include "discovery/discovery.h"

#include "account/account.h"
#include "account/capabilities.h"
#include "base/filesystem.h"
#include "filesystembase.h"
#include "syncjournaldb.h"

#include <QDateTime>

#include <algorithm>

namespace ZAV {

namespace {

// A server counts the authentication tag of an end-to-end encrypted file in its size.
constexpr qint64 e2eTagSize = 16;

// Lock ends are waited for one second longer, and never for less than five seconds.
constexpr qint64 lockExpiryMargin = 1;
constexpr qint64 lockExpiryMinimumDelay = 5;

} // namespace

void ProcessDirectoryJob::processFileAnalyzeRemoteInfo(const SyncFileItemPtr &item, PathTuple path,
                                                       const LocalInfo &localEntry,
                                                       const RemoteInfo &serverEntry,
                                                       const SyncJournalFileRecord &dbEntry)
{
    takeServerMetadata(item, serverEntry);
    if (refuseIncompleteServerEntry(item, serverEntry))
        return;
    scheduleSyncAroundServerLock(path, serverEntry, dbEntry);

    if (dbEntry.isValid()) {
        analyzeKnownServerEntry(item, path, localEntry, serverEntry, dbEntry);
        return;
    }
    analyzeNewServerEntry(item, path, localEntry, serverEntry, dbEntry);
}

void ProcessDirectoryJob::takeServerMetadata(const SyncFileItemPtr &item,
                                             const RemoteInfo &serverEntry) const
{
    const AccountPtr &account = _discoveryData->account;

    item->_checksumHeader = serverEntry.checksumHeader;
    item->_fileId = serverEntry.fileId;
    item->_remotePerm = serverEntry.remotePerm;
    item->_isShared
        = serverEntry.remotePerm.hasPermission(RemotePermissions::Shared) || serverEntry.sharedByMe;
    item->_sharedByMe = serverEntry.sharedByMe;
    item->_lastShareStateFetchedTimestamp = QDateTime::currentMSecsSinceEpoch();
    item->_type = serverEntry.isDirectory ? ItemTypeDirectory : ItemTypeFile;
    item->_etag = serverEntry.etag;
    item->_directDownloadUrl = serverEntry.directDownloadUrl;
    item->_directDownloadCookies = serverEntry.directDownloadCookies;
    item->_e2eEncryptionStatus = serverEntry.isE2eEncrypted
        ? EncryptionStatusEnums::ItemEncryptionStatus::Encrypted
        : EncryptionStatusEnums::ItemEncryptionStatus::NotEncrypted;
    if (serverEntry.isE2eEncrypted) {
        item->_e2eEncryptionServerCapability
            = EncryptionStatusEnums::encryptionStatusFromApiVersion(
                account->capabilities().clientSideEncryptionVersion());
    }
    item->_encryptedFileName = serverEntry.e2eMangledName.isEmpty()
        ? QString()
        : serverEntry.e2eMangledName.mid(_discoveryData->remoteFolder.mid(1).size());
    item->_locked = serverEntry.locked;
    item->_lockOwnerDisplayName = serverEntry.lockOwnerDisplayName;
    item->_lockOwnerId = serverEntry.lockOwnerId;
    item->_lockOwnerType = static_cast<SyncFileItem::LockOwnerType>(serverEntry.lockOwnerType);
    item->_lockEditorApp = serverEntry.lockEditorApp;
    item->_lockTime = serverEntry.lockTime;
    item->_lockTimeout = serverEntry.lockTimeout;
    item->_lockToken = serverEntry.lockToken;
    item->_isLivePhoto = serverEntry.isLivePhoto;
    item->_livePhotoFile = serverEntry.livePhotoFile;
}

// An entry without these cannot be compared or transferred safely.
bool ProcessDirectoryJob::refuseIncompleteServerEntry(const SyncFileItemPtr &item,
                                                      const RemoteInfo &serverEntry)
{
    QStringList missingData;
    if (serverEntry.size == -1)
        missingData.append(tr("size"));
    if (serverEntry.remotePerm.isNull())
        missingData.append(tr("permission"));
    if (serverEntry.etag.isEmpty())
        missingData.append(QStringLiteral("ETag"));
    if (serverEntry.fileId.isEmpty())
        missingData.append(tr("file id"));
    if (missingData.isEmpty())
        return false;
    item->_instruction = TARVO_INSTRUCTION_ERROR;
    _childIgnored = true;
    item->_errorString = tr("Server reported no %1").arg(missingData.join(QLatin1String(", ")));
    emit _discoveryData->itemDiscovered(item);
    return true;
}

// A lock that runs out needs a run when it does; one that was lifted needs none any more.
void ProcessDirectoryJob::scheduleSyncAroundServerLock(const PathTuple &path,
                                                       const RemoteInfo &serverEntry,
                                                       const SyncJournalFileRecord &dbEntry)
{
    if (serverEntry.locked == SyncFileItem::LockedItem && serverEntry.lockTimeout > 0) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const qint64 lockEnd = serverEntry.lockTime + serverEntry.lockTimeout;
        const qint64 delay = std::max(lockEnd - now + lockExpiryMargin, lockExpiryMinimumDelay);
        _discoveryData->anotherSyncNeeded = true;
        _discoveryData->filesNeedingScheduledSync.insert(path._original, delay);
    } else if (serverEntry.locked == SyncFileItem::UnlockedItem && dbEntry._lockstate._locked) {
        _discoveryData->filesUnscheduleSync.append(path._original);
    }
}

ProcessDirectoryJob::ServerSize
ProcessDirectoryJob::serverSizeOf(const RemoteInfo &serverEntry,
                                  const SyncJournalFileRecord &dbEntry)
{
    // An encrypted placeholder's size is the plain file's: the server's counts the tag too.
    const bool isVirtualE2eePlaceholder
        = dbEntry.isVirtualFile() && !dbEntry._e2eMangledName.isEmpty();
    ServerSize result{serverEntry.size, false};
    if (isVirtualE2eePlaceholder && serverEntry.size >= e2eTagSize) {
        result.size = serverEntry.size - e2eTagSize;
        result.placeholderNeedsMigration = dbEntry._fileSize == serverEntry.size;
    }
    return result;
}

// The server's entry against the journal's record of it.
void ProcessDirectoryJob::analyzeKnownServerEntry(const SyncFileItemPtr &item,
                                                  const PathTuple &path,
                                                  const LocalInfo &localEntry,
                                                  const RemoteInfo &serverEntry,
                                                  const SyncJournalFileRecord &dbEntry)
{
    const ServerSize sizeOnServer = serverSizeOf(serverEntry, dbEntry);

    if (serverEntry.isDirectory)
        _discoveryData->checkSelectiveSyncExistingFolder(path._server);

    const auto takeServerTimeAndSize = [&] {
        item->_modtime = serverEntry.modtime;
        item->_size = sizeOnServer.size;
    };

    if (serverEntry.isDirectory != dbEntry.isDirectory()) {
        item->_instruction = TARVO_INSTRUCTION_TYPE_CHANGE;
        item->_direction = SyncFileItem::Down;
        takeServerTimeAndSize();
    } else if ((dbEntry._type == ItemTypeVirtualFileDownload
                || localEntry.type == ItemTypeVirtualFileDownload)
               && (localEntry.isValid() || _queryLocal == ParentNotChanged)) {
        // A placeholder the user asked to have on disk.
        item->_direction = SyncFileItem::Down;
        item->_instruction = TARVO_INSTRUCTION_SYNC;
        item->_type = ItemTypeVirtualFileDownload;
    } else if (dbEntry._etag != serverEntry.etag) {
        item->_direction = SyncFileItem::Down;
        takeServerTimeAndSize();
        item->_instruction
            = instructionForChangedServerEntry(item->_file, localEntry, serverEntry, dbEntry);
    } else if (dbEntry._modtime != serverEntry.modtime && serverEntry.size == localEntry.size
               && serverEntry.size == dbEntry._fileSize) {
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        item->_direction = SyncFileItem::Down;
        takeServerTimeAndSize();
    } else if (dbEntry._remotePerm != serverEntry.remotePerm
               || dbEntry._fileId != serverEntry.fileId || sizeOnServer.placeholderNeedsMigration) {
        if (sizeOnServer.placeholderNeedsMigration) {
            qCDebug(lcDiscovery).nospace()
                << "Migrating the E2EE VFS placeholder " << dbEntry.path()
                << " from older version. The old size is " << item->_size << ". The new size is "
                << sizeOnServer.size;
            item->_size = sizeOnServer.size;
        }
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        item->_direction = SyncFileItem::Down;
    } else if (isFolderNewlyFlaggedEncrypted(serverEntry, dbEntry)) {
        // The server may set the flag without a new ETag: the folder is read again, its
        // metadata included, and recorded as encrypted before anything goes into it, as after
        // a change; the journal's listing of it would send new files up in clear.
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        item->_direction = SyncFileItem::Down;
    } else {
        processFileAnalyzeLocalInfo(item, path, localEntry, serverEntry, dbEntry,
                                    serverQueryModeOfUnchangedEntry(serverEntry, dbEntry));
        return;
    }

    processFileAnalyzeLocalInfo(item, path, localEntry, serverEntry, dbEntry, _queryServer);
}

// A new ETag: a folder's contents changed, a file's own contents did.
SyncInstructions ProcessDirectoryJob::instructionForChangedServerEntry(
    const QString &file, const LocalInfo &localEntry, const RemoteInfo &serverEntry,
    const SyncJournalFileRecord &dbEntry) const
{
    if (serverEntry.isDirectory)
        return TARVO_INSTRUCTION_UPDATE_METADATA;
    // Deleted locally while changed on the server: the server's version wins.
    if (!localEntry.isValid() && _queryLocal != ParentNotChanged)
        return TARVO_INSTRUCTION_NEW;
    qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_SYNC: File" << file
                         << "if (dbEntry._etag != serverEntry.etag)"
                         << "dbEntry._etag:" << dbEntry._etag
                         << "serverEntry.etag:" << serverEntry.etag
                         << "serverEntry.isDirectory:" << serverEntry.isDirectory
                         << "dbEntry.isDirectory:" << dbEntry.isDirectory();
    return TARVO_INSTRUCTION_SYNC;
}

// Nothing changed on the server: its side of the folder is the journal's, unless an encrypted
// folder of an older version must be read again for its sizes.
ProcessDirectoryJob::QueryMode
ProcessDirectoryJob::serverQueryModeOfUnchangedEntry(const RemoteInfo &serverEntry,
                                                     const SyncJournalFileRecord &dbEntry) const
{
    if (vfsMode() == Vfs::Off || !dbEntry.isDirectory() || !dbEntry.isE2eEncrypted())
        return ParentNotChanged;
    qint64 localFolderSize = 0;
    const bool listed = _discoveryData->statedb->listFilesInPath(
        dbEntry._path, [&localFolderSize](const SyncJournalFileRecord &record) {
            if (record._type == ItemTypeFile || record._type == ItemTypeVirtualFileDehydration) {
                localFolderSize += record._fileSize + e2eTagSize;
            } else if (record._type == ItemTypeVirtualFile
                       || record._type == ItemTypeVirtualFileDownload) {
                localFolderSize += record._fileSize;
            }
        });
    if (!listed || localFolderSize == 0 || localFolderSize != serverEntry.sizeOfFolder)
        return ParentNotChanged;
    qCInfo(lcDiscovery).nospace() << "Migration of E2EE folder " << dbEntry.path()
                                  << " from older version to the one, supporting the implicit VFS "
                                     "hydration.";
    return NormalQuery;
}

void ProcessDirectoryJob::postProcessServerNew(const SyncFileItemPtr &item, PathTuple &path,
                                               const LocalInfo &localEntry,
                                               const RemoteInfo &serverEntry,
                                               const SyncJournalFileRecord &dbEntry)
{
    if (item->isDirectory()) {
        ++_pendingAsyncJobs;
        QPointer<ProcessDirectoryJob> self(this);
        _discoveryData->checkSelectiveSyncNewFolder(
            path._server, serverEntry.remotePerm, [=](bool leftOut) {
                if (!self)
                    return;
                --_pendingAsyncJobs;
                if (!leftOut)
                    processFileAnalyzeLocalInfo(item, path, localEntry, serverEntry, dbEntry,
                                                _queryServer);
                scheduleDirectoryJobsLater();
            });
        return;
    }

    if (!localEntry.isValid() && item->_type == ItemTypeFile && vfsMode() != Vfs::Off
        && _pinState != PinState::AlwaysLocal && !FileSystem::isExcludeFile(item->_file)) {
        item->_type = ItemTypeVirtualFile;
        if (isVfsWithSuffix())
            addVirtualFileSuffix(path._original);
    }
    // A placeholder has the size of the clear content, which hydration does not change.
    if (vfsMode() != Vfs::Off && !item->_encryptedFileName.isEmpty())
        item->_size = serverEntry.size - e2eTagSize;

    processFileAnalyzeLocalInfo(item, path, localEntry, serverEntry, dbEntry, _queryServer);
}

} // namespace ZAV
