// The discovery of one directory, a name new on disk: a new entry, or the new place of one
// moved here, found by its inode in the journal and checked against the server.

#include "discovery/discovery.h"

#include "account/capabilities.h"
#include "base/filesystem.h"
#include "discovery/discovery_p.h"
#include "filesystembase.h"
#include "network/accessmanager.h"
#include "network/webdavjobs.h"
#include "syncjournaldb.h"
#include "utility.h"
#include "webdavnamespaces.h"

#include <QNetworkReply>

namespace ZAV {

// New locally, or the new place of an entry moved here.
void ProcessDirectoryJob::analyzeNewLocalEntry(const SyncFileItemPtr &item, PathTuple path,
                                               const LocalInfo &localEntry,
                                               const RemoteInfo &serverEntry,
                                               const SyncJournalFileRecord &dbEntry,
                                               QueryMode recurseQueryServer)
{
    item->_instruction = TARVO_INSTRUCTION_NEW;
    item->_direction = SyncFileItem::Up;
    item->_checksumHeader.clear();
    item->_size = localEntry.size;
    item->_modtime = localEntry.modtime;
    item->_type = localEntry.isDirectory ? ItemTypeDirectory
        : localEntry.isVirtualFile       ? ItemTypeVirtualFile
                                         : ItemTypeFile;
    _childModified = true;

    const auto conflictRecord = _discoveryData->statedb->caseConflictRecordByBasePath(item->_file);
    if (isCaseClashRecord(conflictRecord)) {
        qCInfo(lcDiscovery) << "should ignore" << item->_file
                            << "has already a case clash conflict record" << conflictRecord._path;
        item->_instruction = TARVO_INSTRUCTION_IGNORE;
        keepSourceOfACaseOnlyRename(localEntry, path._local);
        return;
    }

    // A move keeps the inode: look for the journal's record of it.
    SyncJournalFileRecord base;
    if (!_discoveryData->statedb->getFileRecordByInode(localEntry.inode, &base)) {
        reportDatabaseError();
        return;
    }
    const bool isMove = isLocalMove(item, path, localEntry, base);

    const bool isE2eMove = isMove && (base.isE2eEncrypted() || isInsideEncryptedTree());
    const bool isOnlineOnly = vfsMode() == Vfs::WindowsCfApi
        && (localEntry.isDirectory
            || (vfs() && vfs()->isDehydratedPlaceholder(_discoveryData->localDir + path._local)));
    const bool refusedAsE2eMove = isE2eMove && isOnlineOnly;
    if (refusedAsE2eMove) {
        // The server cannot move the encrypted entry from here: bring the old one back.
        item->_instruction = TARVO_INSTRUCTION_NEW;
        item->_direction = SyncFileItem::Down;
        item->_isRestoration = true;
        item->_errorString = tr("Moved to invalid target, restoring");
    }

    if (!isMove || (isE2eMove && !isOnlineOnly)) {
        if (base.isValid() && base.isE2eEncrypted()) {
            item->_e2eEncryptionStatus
                = EncryptionStatusEnums::encryptionStatusFromDbStatus(base._e2eEncryptionStatus);
            item->_e2eEncryptionServerCapability
                = EncryptionStatusEnums::encryptionStatusFromApiVersion(
                    _discoveryData->account->capabilities().clientSideEncryptionVersion());
        }
        settleLocalNewPlaceholder(item, path, localEntry, base);
        finishLocalAnalysis(item, path, localEntry, serverEntry, dbEntry, recurseQueryServer);
        return;
    }
    analyzeLocalMove(item, path, localEntry, serverEntry, dbEntry, base, recurseQueryServer,
                     refusedAsE2eMove);
}

// A placeholder without a journal record under its name: wiped when it is a dehydrated one that
// holds nothing of the user's, else left alone. A suffix placeholder renamed without its suffix
// (on the inode of a placeholder's record, and holding its byte) is one too, not a new file:
// its byte never goes up as the file's content. Returns whether the entry is a placeholder,
// which carries nothing to the server.
bool ProcessDirectoryJob::settleLocalNewPlaceholder(const SyncFileItemPtr &item,
                                                    const PathTuple &path,
                                                    const LocalInfo &localEntry,
                                                    const SyncJournalFileRecord &base) const
{
    const QString localPath = _discoveryData->localDir + path._local;
    const bool placeholderWithoutSuffix = !localEntry.isVirtualFile && !localEntry.isDirectory
        && isVfsWithSuffix() && base.isValid() && base.isVirtualFile() && localEntry.size == 1
        && vfs()->holdsPlaceholderContent(localPath);
    if (!localEntry.isVirtualFile && !placeholderWithoutSuffix)
        return false;
    if (placeholderWithoutSuffix
        || (vfs() && vfs()->isDehydratedPlaceholder(localPath)
            && vfs()->holdsPlaceholderContent(localPath))) {
        qCWarning(lcDiscovery) << "Wiping virtual file without db entry for" << path._local;
        item->_instruction = TARVO_INSTRUCTION_REMOVE;
        item->_direction = SyncFileItem::Down;
    } else {
        qCWarning(lcDiscovery) << "Virtual file without db entry for" << path._local
                               << "but looks odd, keeping";
        item->_instruction = TARVO_INSTRUCTION_IGNORE;
    }
    return true;
}

// A placeholder's record holds the server's size and time, not those of the file on the disk,
// so the inode alone ties a local file to it: an inode that the file system gave a new file
// after the placeholder was deleted would take the server's file for the user's. A local entry
// is that placeholder only while it is one still: marked as a placeholder, a Cloud Files file
// that still carries the placeholder's mark (hydrated meanwhile; a new file never has one), or
// the suffix placeholder renamed without its suffix, which still holds its one byte, whatever
// its time (`touch` after the rename changes nothing of it).
bool ProcessDirectoryJob::isStillPlaceholderOf(const LocalInfo &localEntry,
                                               const PathTuple &path) const
{
    if (localEntry.isVirtualFile)
        return true;
    switch (vfsMode()) {
    case Vfs::WindowsCfApi:
        return !localEntry.isMetadataMissing;
    case Vfs::WithSuffix:
        return localEntry.size == 1
            && vfs()->holdsPlaceholderContent(_discoveryData->localDir + path._local);
    default:
        return false;
    }
}

// The journal's record of the inode is the entry's old place when it moved here.
bool ProcessDirectoryJob::isLocalMove(const SyncFileItemPtr &item, const PathTuple &path,
                                      const LocalInfo &localEntry,
                                      const SyncJournalFileRecord &base)
{
    if (!base.isValid()) {
        qCInfo(lcDiscovery) << "Not a move, no item in db with inode" << localEntry.inode;
        return false;
    }
    if (base.isDirectory() != item->isDirectory()) {
        qCInfo(lcDiscovery) << "Not a move, types don't match" << base._type << item->_type
                            << localEntry.type;
        return false;
    }
    if (!localEntry.isDirectory && !base.isVirtualFile()
        && (base._modtime != localEntry.modtime || base._fileSize != localEntry.size)) {
        qCInfo(lcDiscovery) << "Not a move, mtime or size differs, "
                            << "modtime:" << base._modtime << localEntry.modtime << ", "
                            << "size:" << base._fileSize << localEntry.size;
        return false;
    }
    if (!localEntry.isDirectory && base.isVirtualFile()
        && !isStillPlaceholderOf(localEntry, path)) {
        qCInfo(lcDiscovery) << "Not a move, a plain file has the inode of a placeholder"
                            << base.path() << "modtime:" << base._modtime << localEntry.modtime
                            << "size:" << localEntry.size;
        return false;
    }
    const QString originalPath = base.path();
    // A change of case only is a rename on a file system that ignores case.
    const bool caseOnlyRename = Utility::fsCasePreserving()
        && originalPath.compare(path._local, Qt::CaseInsensitive) == 0
        && originalPath != path._local;
    if (FileSystem::fileExists(_discoveryData->localDir + originalPath) && !caseOnlyRename) {
        qCInfo(lcDiscovery) << "Not a move, base file still exists at" << originalPath;
        return false;
    }
    if (!base._checksumHeader.isEmpty() && item->_type == ItemTypeFile
        && base._type == ItemTypeFile) {
        if (computeLocalChecksum(base._checksumHeader, _discoveryData->localDir + path._original,
                                 item)) {
            qCInfo(lcDiscovery) << "checking checksum of potential rename " << path._original
                                << item->_checksumHeader << base._checksumHeader;
            if (item->_checksumHeader != base._checksumHeader) {
                qCInfo(lcDiscovery) << "Not a move, checksums differ";
                return false;
            }
        }
    }
    if (_discoveryData->hasRenameEntry(originalPath)) {
        qCInfo(lcDiscovery) << "Not a move, base path already renamed";
        return false;
    }
    // What the walk of the deleted old place decided for its contents is out already:
    // moving the folder on the server as well would take those decisions along.
    if (base.isDirectory() && _discoveryData->isDeletedDirectoryWalked(originalPath)) {
        qCInfo(lcDiscovery) << "Not a move, the deletion of the base folder was walked"
                            << originalPath;
        return false;
    }
    return true;
}

// The server must allow the move out of the old place and into the new one.
ProcessDirectoryJob::MoveRights
ProcessDirectoryJob::moveRightsOf(const SyncFileItemPtr &item,
                                  const SyncJournalFileRecord &base) const
{
    MoveRights rights;
    RemotePermissions destPerms = _rootPermissions;
    if (destPerms.isNull() && _dirItem)
        destPerms = _dirItem->_remotePerm;
    const RemotePermissions filePerms = base._remotePerm;
    const QString originalPath = base.path();
    const QString &folderOriginal = _currentFolder._original;
    rights.isRenameInPlace = originalPath.startsWith(folderOriginal)
        && originalPath.lastIndexOf(QLatin1Char('/')) == folderOriginal.size();
    rights.destinationNewOk = destPerms.isNull()
        || destPerms.hasPermission(item->isDirectory() ? RemotePermissions::MayAddFolders
                                                       : RemotePermissions::MayAddFiles);
    rights.destinationOk = rights.isRenameInPlace || rights.destinationNewOk;
    rights.sourceOk = filePerms.isNull()
        || filePerms.hasPermission(rights.isRenameInPlace ? RemotePermissions::MayRename
                                                          : RemotePermissions::MayMove);
    rights.isExternalStorage
        = filePerms.hasPermission(RemotePermissions::MountRoot) && base.isDirectory();
    rights.serverHasMountRootProperty = _discoveryData->account->serverHasMountRootProperty();
    return rights;
}

// Moved here from the place the journal knows: renamed on the server when it allows the move
// and its old place still holds what the journal knows.
void ProcessDirectoryJob::analyzeLocalMove(const SyncFileItemPtr &item, PathTuple &path,
                                           const LocalInfo &localEntry,
                                           const RemoteInfo &serverEntry,
                                           const SyncJournalFileRecord &dbEntry,
                                           const SyncJournalFileRecord &base,
                                           QueryMode recurseQueryServer, bool refusedAsE2eMove)
{
    const QString originalPath = base.path();
    const MoveRights rights = moveRightsOf(item, base);
    if (!rights.sourceOk || !rights.destinationOk
        || (rights.serverHasMountRootProperty && rights.isExternalStorage) || refusedAsE2eMove) {
        qCInfo(lcDiscovery) << "Move without permission to rename base file, "
                            << "source:" << rights.sourceOk << ", target:" << rights.destinationOk
                            << ", targetNew:" << rights.destinationNewOk
                            << ", isExternalStorage:" << rights.isExternalStorage
                            << ", serverHasMountRootProperty:" << rights.serverHasMountRootProperty
                            << ", base._remotePerm:" << base._remotePerm.toString()
                            << ", base.path():" << originalPath;

        // The new place is uploaded as new; its own rights are checked with it. A placeholder
        // has nothing to upload: the server's file must stay at the old place.
        const bool placeholder = settleLocalNewPlaceholder(item, path, localEntry, base);
        finishLocalAnalysis(item, path, localEntry, serverEntry, dbEntry, recurseQueryServer);

        if (rights.destinationNewOk && !rights.isExternalStorage && !refusedAsE2eMove
            && !placeholder)
            return;
        keepSourceOfRefusedMove(originalPath);
        return;
    }

    const auto [wasDeletedOnServer, deletedEtag]
        = _discoveryData->findAndCancelDeletedJob(originalPath);
    if (wasDeletedOnServer) {
        recurseQueryServer = deletedEtag == base._etag ? ParentNotChanged : NormalQuery;
        applyLocalRename(item, path, base);
        finishLocalAnalysis(item, path, localEntry, serverEntry, dbEntry, recurseQueryServer);
        return;
    }
    checkLocalRenameSourceOnServer(item, path, localEntry, base, rights.isRenameInPlace,
                                   recurseQueryServer);
}

// The old place of a refused move must not be removed on the server.
void ProcessDirectoryJob::keepSourceOfRefusedMove(const QString &originalPath)
{
    const bool wasDeleted = _discoveryData->findAndCancelDeletedJob(originalPath).first;
    if (wasDeleted) {
        qCInfo(lcDiscovery) << "Undid remove instruction on source" << originalPath;
        if (!_discoveryData->statedb->deleteFileRecord(originalPath, true))
            qCWarning(lcDiscovery)
                << "Failed to delete a file record from the local DB" << originalPath;
        _discoveryData->statedb->schedulePathForRemoteDiscovery(originalPath);
        // A folder above it renamed on either side gets its record under the new name in
        // this run (a rename here takes the source along on the server); that record must not
        // keep the ETag, or the source never comes down again.
        for (const auto direction : {SyncFileItem::Down, SyncFileItem::Up}) {
            const QString renamedPath = _discoveryData->adjustRenamedPath(originalPath, direction);
            if (renamedPath != originalPath)
                _discoveryData->statedb->schedulePathForRemoteDiscovery(renamedPath);
        }
        _discoveryData->anotherSyncNeeded = true;
    } else {
        qCInfo(lcDiscovery) << "Preventing future remove on source" << originalPath;
        _discoveryData->noRemoveFolders.insert(originalPath + QLatin1Char('/'), true);
    }
}

// The item renames the server's old place, as it is there after the server folder renames
// found so far, to the new one; it takes the journal's record of the old place.
void ProcessDirectoryJob::applyLocalRename(const SyncFileItemPtr &item, PathTuple &renamedPath,
                                           const SyncJournalFileRecord &base)
{
    const QString originalPath = base.path();
    const QString adjustedOriginalPath
        = _discoveryData->adjustRenamedPath(originalPath, SyncFileItem::Down);
    _discoveryData->localRenames.insert(originalPath, renamedPath._target);
    item->_renameTarget = renamedPath._target;
    renamedPath._server = adjustedOriginalPath;
    item->_file = renamedPath._server;
    renamedPath._original = originalPath;
    item->_originalFile = originalPath;
    item->_modtime = base._modtime;
    item->_inode = base._inode;
    item->_recordedAt = base._recordedAt;
    item->_instruction = TARVO_INSTRUCTION_RENAME;
    item->_direction = SyncFileItem::Up;
    item->_fileId = base._fileId;
    item->_remotePerm = base._remotePerm;
    item->_isShared = base._isShared;
    item->_sharedByMe = base._sharedByMe;
    item->_lastShareStateFetchedTimestamp = base._lastShareStateFetchedTimestamp;
    item->_etag = base._etag;
    item->_type = base._type;
    if (item->_type == ItemTypeVirtualFileDownload)
        item->_type = ItemTypeVirtualFile;
    if (item->_type == ItemTypeVirtualFileDehydration) {
        item->_type = ItemTypeFile;
        qCInfo(lcDiscovery) << "Changing item type from virtual to normal file" << item->_file;
    }
    qCInfo(lcDiscovery).nospace() << "Rename detected (up) " << item->_file << " -> "
                                  << item->_renameTarget;
}

// Only a rename when the old place still holds what the journal knows.
void ProcessDirectoryJob::checkLocalRenameSourceOnServer(
    const SyncFileItemPtr &item, PathTuple path, const LocalInfo &localEntry,
    const SyncJournalFileRecord &base, bool isRenameInPlace, QueryMode recurseQueryServer)
{
    const QString originalPath = base.path();
    ++_pendingAsyncJobs;
    QString serverOriginalPath = _discoveryData->remoteFolder
        + _discoveryData->adjustRenamedPath(originalPath, SyncFileItem::Down);
    if (base.isVirtualFile() && isVfsWithSuffix())
        chopVirtualFileSuffix(serverOriginalPath);
    // For a folder the ETag alone cannot tell: it changes with what the folder holds, so the
    // server's id of what is at the old place must still be the recorded folder's, or the move
    // would carry another entry (a file put there meanwhile) to the new name.
    const auto decide
        = [=](const HttpResult<QByteArray> &etag, const QByteArray &serverFileId) {
              PathTuple itemPath = path;
              QueryMode recurse = recurseQueryServer;
              const bool anotherEntry = !serverFileId.isEmpty() && !base._fileId.isEmpty()
                  && serverFileId != base._fileId;
              if (!etag || anotherEntry || (*etag != base._etag && !item->isDirectory())
                  || _discoveryData->hasRenameEntry(originalPath)
                  || (isAnyParentBeingRestored(originalPath) && !isRenameInPlace)) {
                  qCInfo(lcDiscovery)
                      << "Can't rename because the etag has changed or the directory is gone "
                         "or we are restoring one of the file's parents."
                      << originalPath;
                  // A placeholder carries nothing to the server: its file stays there.
                  if (settleLocalNewPlaceholder(item, itemPath, localEntry, base))
                      keepSourceOfRefusedMove(originalPath);
              } else {
                  _discoveryData->findAndCancelDeletedJob(originalPath);
                  applyLocalRename(item, itemPath, base);
                  recurse = *etag == base._etag ? ParentNotChanged : NormalQuery;
              }
              processFileFinalize(item, itemPath, item->isDirectory(), NormalQuery, recurse);
              --_pendingAsyncJobs;
              scheduleDirectoryJobsLater();
          };
    if (item->isDirectory()) {
        auto *job = new PropfindJob(_discoveryData->account, serverOriginalPath, this);
        job->setProperties({"getetag", WebDav::tlProperty("id")});
        connect(job, &PropfindJob::result, this, [decide](const QVariantMap &values) {
            const QByteArray text = values.value(QStringLiteral("getetag")).toString().toUtf8();
            const QByteArray parsed = parseEtag(text.constData());
            decide(parsed.isEmpty() ? text : parsed,
                   values.value(QStringLiteral("id")).toString().toUtf8());
        });
        connect(job, &PropfindJob::finishedWithError, this, [decide](QNetworkReply *reply) {
            decide(
                HttpError{reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
                                : 0,
                          reply ? reply->errorString() : QString()},
                {});
        });
        job->start();
        return;
    }
    auto *job = new RequestEtagJob(_discoveryData->account, serverOriginalPath, this);
    connect(job, &RequestEtagJob::finishedWithResult, this,
            [decide](const HttpResult<QByteArray> &etag) { decide(etag, {}); });
    job->start();
}

} // namespace ZAV
