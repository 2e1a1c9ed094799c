// The discovery of one directory, the end of a name: both sides changed (a conflict, or the
// same content), the recursion into folders, placeholder names and states, and the item
// handed to the run.

#include "discovery/discovery.h"

#include "account/capabilities.h"
#include "asserts.h"
#include "base/filesystem.h"
#include "filesystembase.h"
#include "syncjournaldb.h"

#include <QDateTime>

namespace ZAV {

void ProcessDirectoryJob::processFileConflict(const SyncFileItemPtr &item, const PathTuple &path,
                                              const LocalInfo &localEntry,
                                              const RemoteInfo &serverEntry,
                                              const SyncJournalFileRecord &dbEntry)
{
    item->_previousSize = localEntry.size;
    item->_previousModtime = localEntry.modtime;

    if (serverEntry.isDirectory && localEntry.isDirectory) {
        // Folders do not conflict: only their metadata is recorded.
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        return;
    }

    // A conflict with a placeholder is settled by downloading the server's file.
    if (dbEntry.isVirtualFile() || localEntry.isVirtualFile)
        item->_type = ItemTypeVirtualFileDownload;

    if (serverEntry.checksumHeader.isEmpty()) {
        decideConflictWithoutChecksum(item, localEntry, serverEntry, dbEntry);
        return;
    }

    // An upload that reached the server while its reply was lost leaves the same content. It
    // tells nothing of a folder that has taken the file's place here since: that one is a
    // conflict with the server's file like any other.
    const auto up = _discoveryData->statedb->getUploadInfo(path._original);
    if (up._valid && up._contentChecksum == serverEntry.checksumHeader && !localEntry.isDirectory) {
        // A file rewritten in the second of its time keeps its time and size: its content
        // tells whether it is still what went up.
        const auto here = SyncFileItemPtr::create();
        if (up._modtime == localEntry.modtime && up._size == localEntry.size
            && computeLocalChecksum(up._contentChecksum, _discoveryData->localDir + path._local,
                                    here)
            && here->_checksumHeader == up._contentChecksum) {
            item->_instruction = TARVO_INSTRUCTION_NONE;
        } else {
            // Edited again since: what goes up is the file here, not what the server holds,
            // whose checksum the upload would otherwise send along.
            item->_instruction = TARVO_INSTRUCTION_SYNC;
            item->_checksumHeader.clear();
            item->_size = localEntry.size;
            item->_modtime = localEntry.modtime;
        }
        item->_direction = SyncFileItem::Up;
        recordServerEntryOfUpload(item, path, serverEntry);
        qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_SYNC: File" << item->_file
                             << "if (up._valid && up._contentChecksum == "
                                "serverEntry.checksumHeader)";
        qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_SYNC: up._valid:" << up._valid
                             << "up._contentChecksum:" << up._contentChecksum
                             << "serverEntry.checksumHeader:" << serverEntry.checksumHeader;
        return;
    }

    item->_instruction = TARVO_INSTRUCTION_CONFLICT;
    item->_direction = SyncFileItem::None;
    qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_CONFLICT: File" << item->_file
                         << "if (!serverEntry.checksumHeader.isEmpty())";
    qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_SYNC: File" << item->_file
                         << "if (!up._valid && up._contentChecksum != "
                            "serverEntry.checksumHeader)";
    qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_SYNC: up._valid:" << up._valid
                         << "up._contentChecksum:" << up._contentChecksum
                         << "serverEntry.checksumHeader:" << serverEntry.checksumHeader;
}

// Without the server's checksum only size and times tell whether both sides hold the same.
void ProcessDirectoryJob::decideConflictWithoutChecksum(const SyncFileItemPtr &item,
                                                        const LocalInfo &localEntry,
                                                        const RemoteInfo &serverEntry,
                                                        const SyncJournalFileRecord &dbEntry) const
{
    if (serverEntry.size != localEntry.size || serverEntry.modtime != localEntry.modtime
        || (dbEntry.isValid() && dbEntry._modtime != localEntry.modtime)) {
        item->_instruction = TARVO_INSTRUCTION_CONFLICT;
        item->_direction = SyncFileItem::None;
    } else {
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        item->_direction = SyncFileItem::Down;
    }
    qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_CONFLICT: File" << item->_file
                         << "if (serverEntry.checksumHeader.isEmpty())";
    qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_CONFLICT: serverEntry.size:" << serverEntry.size
                         << "localEntry.size:" << localEntry.size
                         << "serverEntry.modtime:" << serverEntry.modtime
                         << "localEntry.modtime:" << localEntry.modtime;
}

// The server holds what this client uploaded: the journal takes the server's entry.
void ProcessDirectoryJob::recordServerEntryOfUpload(const SyncFileItemPtr &item,
                                                    const PathTuple &path,
                                                    const RemoteInfo &serverEntry)
{
    SyncJournalFileRecord rec;
    if (_discoveryData->statedb->getFileRecord(path._original, &rec)) {
        rec._path = path._original.toUtf8();
        rec._etag = serverEntry.etag;
        rec._fileId = serverEntry.fileId;
        rec._modtime = serverEntry.modtime;
        rec._type = item->_type;
        rec._fileSize = serverEntry.size;
        rec._remotePerm = serverEntry.remotePerm;
        rec._isShared = serverEntry.remotePerm.hasPermission(RemotePermissions::Shared)
            || serverEntry.sharedByMe;
        rec._sharedByMe = serverEntry.sharedByMe;
        rec._lastShareStateFetchedTimestamp = QDateTime::currentMSecsSinceEpoch();
        rec._checksumHeader = serverEntry.checksumHeader;
        // The file here goes up again: should the run end before, its record must not pass
        // for it where it kept the time and size of what the server holds.
        rec._recordedAt = item->_instruction == TARVO_INSTRUCTION_SYNC ? rec._modtime : 0;
        const auto written = _discoveryData->statedb->setFileRecord(rec);
        if (!written) {
            qCWarning(lcDiscovery) << "Error when setting the file record to the database"
                                   << rec._path << written.error();
        }
    }
}

void ProcessDirectoryJob::processFileFinalize(const SyncFileItemPtr &item, PathTuple path,
                                              bool recurse, QueryMode recurseQueryLocal,
                                              QueryMode recurseQueryServer)
{
    if (item->isEncrypted()
        && !_discoveryData->account->capabilities().clientSideEncryptionAvailable()) {
        item->_instruction = TARVO_INSTRUCTION_IGNORE;
        item->_direction = SyncFileItem::None;
        // An entry this client cannot read keeps its folder from being removed, as any
        // ignored entry does.
        _childIgnored = true;
        emit _discoveryData->itemDiscovered(item);
        return;
    }

    if (isVfsWithSuffix())
        addPlaceholderSuffixes(item, path);
    if (Vfs *backend = vfs())
        checkPlaceholderState(item, path, backend);
    followFolderRename(item, path);
    logDiscovered(item);

    if (item->isDirectory() && item->_instruction == TARVO_INSTRUCTION_SYNC)
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;

    const bool removed = item->_instruction == TARVO_INSTRUCTION_REMOVE;
    if (checkPermissions(item) && (recurse || (item->isDirectory() && item->_isRestoration))) {
        auto *job = new ProcessDirectoryJob(path, item, recurseQueryLocal, recurseQueryServer,
                                            _lastSyncTimestamp, this);
        job->setInsideEncryptedTree(isInsideEncryptedTree() || item->isEncrypted());
        if (removed) {
            job->setParent(_discoveryData);
            _discoveryData->enqueueDirectoryToDelete(path._original, job);
        } else {
            connect(job, &ProcessDirectoryJob::finished, this,
                    &ProcessDirectoryJob::subJobFinished);
            _queuedJobs.push_back(job);
        }
        return;
    }

    // A placeholder made again for a deleted file counts as deleted for rename detection, and
    // so does a file that goes up again because the server lost it.
    if (removed
        || (item->_type == ItemTypeVirtualFile && item->_instruction == TARVO_INSTRUCTION_NEW)
        || (item->_isRestoration && item->_instruction == TARVO_INSTRUCTION_NEW
            && item->_direction == SyncFileItem::Up)) {
        _discoveryData->deletedItems[path._original] = item;
    }
    emit _discoveryData->itemDiscovered(item);
}

// In the suffix mode a placeholder's names carry the suffix, a dehydration renames onto it.
void ProcessDirectoryJob::addPlaceholderSuffixes(const SyncFileItemPtr &item, PathTuple &path) const
{
    if (item->_type == ItemTypeVirtualFile) {
        addVirtualFileSuffix(path._target);
        if (item->_instruction == TARVO_INSTRUCTION_RENAME)
            addVirtualFileSuffix(item->_renameTarget);
        else
            addVirtualFileSuffix(item->_file);
    }
    if (item->_type == ItemTypeVirtualFileDehydration
        && item->_instruction == TARVO_INSTRUCTION_SYNC && item->_renameTarget.isEmpty()) {
        item->_renameTarget = item->_file;
        addVirtualFileSuffix(item->_renameTarget);
    }
}

// An unchanged entry whose placeholder state on disk is off is brought in line.
void ProcessDirectoryJob::checkPlaceholderState(const SyncFileItemPtr &item, const PathTuple &path,
                                                Vfs *backend) const
{
    const bool fileOrFolder = item->_type == ItemTypeFile || item->_type == ItemTypeDirectory;
    const QString localPath = _discoveryData->localDir + path._local;
    if (fileOrFolder && item->_instruction == TARVO_INSTRUCTION_NONE
        && !backend->isPlaceHolderInSync(localPath)) {
        item->_instruction = TARVO_INSTRUCTION_UPDATE_VFS_METADATA;
    }
    // Shortcuts are only made placeholders where placeholders exist: without virtual files
    // every unchanged shortcut would be dehydrated again on every run.
    if (backend->mode() != Vfs::Off && fileOrFolder && item->_instruction == TARVO_INSTRUCTION_NONE
        && FileSystem::isLnkFile(localPath)) {
        item->_instruction = TARVO_INSTRUCTION_SYNC;
        item->_direction = SyncFileItem::Down;
        item->_type = ItemTypeVirtualFileDehydration;
    }
}

// Below a folder renamed in this run: the entry moves with it.
void ProcessDirectoryJob::followFolderRename(const SyncFileItemPtr &item, const PathTuple &path)
{
    if (path._original == path._target
        || (item->_instruction != TARVO_INSTRUCTION_NONE
            && item->_instruction != TARVO_INSTRUCTION_UPDATE_METADATA
            && item->_instruction != TARVO_INSTRUCTION_UPDATE_VFS_METADATA)) {
        return;
    }
    if (ASSERT(_dirItem && _dirItem->_instruction == TARVO_INSTRUCTION_RENAME)) {
        if (_dirItem->_direction == SyncFileItem::Down)
            _discoveryData->remoteRenames.insert(path._original, path._target);
        else
            _discoveryData->localRenames.insert(path._original, path._target);
        item->_direction = _dirItem->_direction;
    }
    item->_instruction = TARVO_INSTRUCTION_RENAME;
    item->_renameTarget = path._target;
}

// Entries with nothing to transfer are logged at debug level only.
void ProcessDirectoryJob::logDiscovered(const SyncFileItemPtr &item)
{
    const auto instruction = item->_instruction;
    if (instruction == TARVO_INSTRUCTION_NONE || instruction == TARVO_INSTRUCTION_IGNORE
        || instruction == TARVO_INSTRUCTION_UPDATE_METADATA) {
        qCDebug(lcDiscovery) << "discovered" << item->_file << item->_instruction
                             << item->_direction << item->_type;
    } else {
        qCInfo(lcDiscovery) << "discovered" << item->_file << item->_instruction << item->_direction
                            << item->_type;
    }
}

void ProcessDirectoryJob::refuseNewFolder(const SyncFileItemPtr &item)
{
    qCWarning(lcDiscovery) << "checkForPermission: ERROR" << item->_file;
    item->_instruction = TARVO_INSTRUCTION_ERROR;
    item->_errorString = tr("Not allowed because you don't have permission to add subfolders to "
                            "that folder");
    const QString localPath = _discoveryData->localDir + item->_file;
    qCWarning(lcDiscovery) << "unexpected new folder in a read-only folder will be made read-write"
                           << localPath;
    FileSystem::setFolderPermissions(localPath, FileSystem::FolderPermissions::ReadWrite);
    emit _discoveryData->remnantReadOnlyFolderDiscovered(item);
}

} // namespace ZAV
