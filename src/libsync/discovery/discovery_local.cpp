// The discovery of one directory, the local side of a name the journal knows: gone here,
// unchanged, changed, a placeholder; and the decisions every analysed name ends with.

#include "discovery/discovery.h"

#include "account/capabilities.h"
#include "asserts.h"
#include "base/filesystem.h"
#include "filesystembase.h"
#include "syncjournaldb.h"
#include "utility.h"

#include <QDateTime>
#include <QMimeDatabase>

namespace ZAV {

namespace {

// A file kept open by one of these programs is not uploaded; the run looks again later.
constexpr qint64 openInEditorRetrySeconds = 60;

bool isValidModtime(qint64 modtime)
{
    return modtime > 0 && modtime < 4294967295LL;
}

bool isServerModification(SyncInstructions instruction)
{
    return instruction == TARVO_INSTRUCTION_NEW || instruction == TARVO_INSTRUCTION_SYNC
        || instruction == TARVO_INSTRUCTION_RENAME || instruction == TARVO_INSTRUCTION_TYPE_CHANGE;
}

} // namespace

// The synced twin of a case clash renamed here in case only onto the other name, which the
// clash keeps ignored: its old name must not go on the server for that, whichever of the two
// names the walk meets first. The clash keeps both until the user resolves it. A folder's
// removal would take along all it holds.
void ProcessDirectoryJob::keepSourceOfACaseOnlyRename(const LocalInfo &localEntry,
                                                      const QString &localPath)
{
    if (!Utility::fsCasePreserving())
        return;
    SyncJournalFileRecord base;
    if (!_discoveryData->statedb->getFileRecordByInode(localEntry.inode, &base) || !base.isValid()
        || base.isDirectory() != localEntry.isDirectory)
        return;
    const QString originalPath = base.path();
    if (originalPath == localPath || originalPath.compare(localPath, Qt::CaseInsensitive) != 0)
        return;
    qCInfo(lcDiscovery) << "Keeping" << originalPath
                        << "on the server: renamed here in case only to" << localPath
                        << ", which a case clash keeps ignored";
    _discoveryData->localRenames.insert(originalPath, localPath);
    _discoveryData->findAndCancelDeletedJob(originalPath);
}

void ProcessDirectoryJob::processFileAnalyzeLocalInfo(const SyncFileItemPtr &item, PathTuple path,
                                                      const LocalInfo &localEntry,
                                                      const RemoteInfo &serverEntry,
                                                      const SyncJournalFileRecord &dbEntry,
                                                      QueryMode recurseQueryServer)
{
    const bool noServerEntry = (_queryServer != ParentNotChanged && !serverEntry.isValid())
        || (_queryServer == ParentNotChanged && !dbEntry.isValid());
    if (noServerEntry)
        recurseQueryServer = ParentDontExist;
    if (dbEntry._uploadUnseen && serverEntry.isValid())
        markUploadSeen(item, path);

    bool serverModified = isServerModification(item->_instruction);
    qCDebug(lcDiscovery) << "File" << item->_file << "- servermodified:" << serverModified
                         << "noServerEntry:" << noServerEntry;
    serverModified = keepLocalPlaceholder(item, localEntry, dbEntry, serverModified);
    if (serverModified)
        _childModified = true;

    if (!localEntry.isValid()) {
        if (decideLocallyAbsent(item, path, dbEntry, noServerEntry, serverModified))
            finishLocalAnalysis(item, path, localEntry, serverEntry, dbEntry, recurseQueryServer);
        return;
    }

    if (dbEntry.isValid()) {
        decideKnownLocalEntry(item, path, localEntry, serverEntry, dbEntry, noServerEntry,
                              serverModified);
        finishLocalAnalysis(item, path, localEntry, serverEntry, dbEntry, recurseQueryServer);
        return;
    }

    if (localEntry.isVirtualFile && !noServerEntry) {
        // A placeholder made but never recorded: the preamble made it a refresh.
        ASSERT(item->_instruction == TARVO_INSTRUCTION_UPDATE_METADATA);
        ASSERT(item->_type == ItemTypeVirtualFile);
        finishLocalAnalysis(item, path, localEntry, serverEntry, dbEntry, recurseQueryServer);
        return;
    }
    if (serverModified) {
        processFileConflict(item, path, localEntry, serverEntry, dbEntry);
        finishLocalAnalysis(item, path, localEntry, serverEntry, dbEntry, recurseQueryServer);
        return;
    }
    analyzeNewLocalEntry(item, path, localEntry, serverEntry, dbEntry, recurseQueryServer);
}

// A server change only refreshes a placeholder, and a placeholder the journal knows stays one.
// Returns whether the server change still stands.
bool ProcessDirectoryJob::keepLocalPlaceholder(const SyncFileItemPtr &item,
                                               const LocalInfo &localEntry,
                                               const SyncJournalFileRecord &dbEntry,
                                               bool serverModified) const
{
    const ItemType typeOnEntry = item->_type;
    const SyncInstructions instructionOnEntry = item->_instruction;
    const bool localPlaceholder
        = localEntry.isVirtualFile || (_queryLocal == ParentNotChanged && dbEntry.isVirtualFile());

    if (serverModified && item->_instruction != TARVO_INSTRUCTION_TYPE_CHANGE
        && item->_type != ItemTypeVirtualFileDownload && localPlaceholder) {
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        serverModified = false;
        item->_type = ItemTypeVirtualFile;
    }
    if (dbEntry.isVirtualFile() && (!localEntry.isValid() || localEntry.isVirtualFile)
        && typeOnEntry != ItemTypeVirtualFileDownload
        && instructionOnEntry != TARVO_INSTRUCTION_TYPE_CHANGE) {
        item->_type = ItemTypeVirtualFile;
    }
    return serverModified;
}

// Nothing on disk under the name. Returns false when only a stale journal record was left,
// which is gone now and needs no instruction.
bool ProcessDirectoryJob::decideLocallyAbsent(const SyncFileItemPtr &item, const PathTuple &path,
                                              const SyncJournalFileRecord &dbEntry,
                                              bool noServerEntry, bool serverModified)
{
    if (_queryLocal == ParentNotChanged && dbEntry.isValid()) {
        if (noServerEntry) {
            qCInfo(lcDiscovery) << "File" << item->_file
                                << "is not anymore on server. Going to delete it locally.";
            item->_instruction = TARVO_INSTRUCTION_REMOVE;
            item->_direction = SyncFileItem::Down;
        } else if (dbEntry._type == ItemTypeVirtualFileDehydration) {
            item->_instruction = TARVO_INSTRUCTION_SYNC;
            item->_direction = SyncFileItem::Down;
            item->_type = ItemTypeVirtualFileDehydration;
        }
    } else if (noServerEntry) {
        // Gone on both sides: only the journal still knows it.
        qCInfo(lcDiscovery) << "Stale DB entry";
        if (!_discoveryData->statedb->deleteFileRecord(path._original, true)) {
            reportFatalError(
                tr("Error while deleting file record %1 from the database").arg(path._original),
                ErrorCategory::GenericError);
            qCWarning(lcDiscovery)
                << "Failed to delete a file record from the local DB" << path._original;
        }
        if (_queryServer == ParentDontExist) {
            // Gone from the server only with a folder above it, which may have moved there
            // unseen: the folders above must not keep ETags that stand for the record, or what
            // the server still holds of the entry never comes down once the move is seen.
            _discoveryData->statedb->schedulePathForRemoteDiscovery(path._original);
        }
        return false;
    } else if (dbEntry._isLivePhoto
               && QMimeDatabase()
                      .mimeTypeForFile(item->_file, QMimeDatabase::MatchDefault)
                      .inherits(QStringLiteral("video/quicktime"))) {
        // The video half of a live photo is not deleted on the server; fetch it again.
        qCInfo(lcDiscovery) << "Live photo video file deletion detected, redownloading"
                            << item->_file;
        item->_instruction = TARVO_INSTRUCTION_SYNC;
        item->_direction = SyncFileItem::Down;
    } else if (serverModified || dbEntry._serverHasIgnoredFiles) {
        // The server's decision stands.
    } else {
        item->_instruction = TARVO_INSTRUCTION_REMOVE;
        item->_direction = SyncFileItem::Up;
    }
    return true;
}

// On disk and in the journal: what changed here since the last run.
void ProcessDirectoryJob::decideKnownLocalEntry(const SyncFileItemPtr &item, const PathTuple &path,
                                                const LocalInfo &localEntry,
                                                const RemoteInfo &serverEntry,
                                                const SyncJournalFileRecord &dbEntry,
                                                bool noServerEntry, bool serverModified)
{
    item->_inode = localEntry.inode;
    const bool typeChange = localEntry.isDirectory != dbEntry.isDirectory();
    bool localUnchanged
        = (dbEntry._modtime == localEntry.modtime && dbEntry._fileSize == localEntry.size)
        || localEntry.isDirectory;
    if (localUnchanged && !typeChange && !localEntry.isDirectory && !localEntry.isVirtualFile
        && dbEntry._type == ItemTypeFile && dbEntry.isRacilyClean())
        localUnchanged = racilyCleanFileUnchanged(item, path, dbEntry);
    if (localUnchanged && noServerEntry && dbEntry._uploadUnseen && !typeChange
        && !localEntry.isDirectory && !localEntry.isVirtualFile) {
        // Nothing but the answer to a chunk or an assembly said the file arrived: its absence
        // may be the server's loss, and the local file may be the only copy.
        qCWarning(lcDiscovery) << path._local
                               << "went up in chunks in the last run and is not on the server: "
                                  "it goes up again instead of being removed here";
        localUnchanged = false;
        // Unless the server moved it: a rename found for it takes the place of the upload.
        item->_isRestoration = true;
    }

    SyncJournalFileRecord movedHere;
    if (!typeChange && isPlaceholderMovedOver(path, localEntry, dbEntry, &movedHere)) {
        takePlaceholderMovedOver(item, localEntry, movedHere, noServerEntry);
    } else if (!typeChange && localEntry.isVirtualFile && dbEntry.isVirtualFile()
               && placeholderChangedHere(path, localEntry, dbEntry)) {
        keepChangedPlaceholder(item, localEntry, dbEntry, noServerEntry);
    } else if (!typeChange && localEntry.isVirtualFile) {
        decideKnownLocalPlaceholder(item, localEntry, dbEntry, noServerEntry);
    } else if (!typeChange && localUnchanged) {
        decideUnchangedLocalEntry(item, localEntry, dbEntry, noServerEntry, serverModified);
    } else if (!typeChange && isVfsWithSuffix() && dbEntry.isVirtualFile()
               && !localEntry.isVirtualFile && dbEntry._inode == localEntry.inode
               && localEntry.size == 1
               && vfs()->holdsPlaceholderContent(_discoveryData->localDir + path._local)) {
        // The user took the suffix off the placeholder: the file is wanted. Its byte tells it,
        // whatever time a program set on it since; another byte is the user's.
        item->_direction = SyncFileItem::Down;
        if (noServerEntry) {
            item->_instruction = TARVO_INSTRUCTION_REMOVE;
            item->_type = ItemTypeFile;
        } else {
            item->_instruction = TARVO_INSTRUCTION_SYNC;
            item->_type = ItemTypeVirtualFileDownload;
            item->_previousSize = 1;
        }
    } else if (serverModified || (isVfsWithSuffix() && dbEntry.isVirtualFile())) {
        processFileConflict(item, path, localEntry, serverEntry, dbEntry);
    } else if (!typeChange && dbEntry._modtime > 0 && !isValidModtime(localEntry.modtime)
               && localEntry.size == dbEntry._fileSize) {
        restoreLostModtime(item, localEntry, dbEntry);
    } else if (!typeChange) {
        decideLocalChange(item, path, localEntry, dbEntry, noServerEntry);
    } else {
        decideLocalTypeChange(item, localEntry);
    }
}

// The user moved the placeholder of another recorded file over this one (`mv a b`): the
// entry on the disk has that placeholder's inode and holds nothing but what a placeholder
// holds. Its file's content is on the server alone.
bool ProcessDirectoryJob::isPlaceholderMovedOver(const PathTuple &path, const LocalInfo &localEntry,
                                                 const SyncJournalFileRecord &dbEntry,
                                                 SyncJournalFileRecord *movedHere) const
{
    if (vfsMode() == Vfs::Off || localEntry.isDirectory || localEntry.inode == dbEntry._inode
        || !_discoveryData->statedb->getFileRecordByInode(localEntry.inode, movedHere)
        || !movedHere->isValid() || !movedHere->isVirtualFile()
        || movedHere->path() == dbEntry.path()) {
        return false;
    }
    return vfs()->holdsPlaceholderContent(_discoveryData->localDir + path._local);
}

// Neither of the two files goes on the server, and the placeholder's byte does not go up as
// this file's content: the moved placeholder's file stays where it was (its placeholder comes
// back there), and this entry becomes this file's placeholder again.
void ProcessDirectoryJob::takePlaceholderMovedOver(const SyncFileItemPtr &item,
                                                   const LocalInfo &localEntry,
                                                   const SyncJournalFileRecord &movedHere,
                                                   bool noServerEntry)
{
    qCInfo(lcDiscovery) << "The placeholder of" << movedHere.path() << "was moved over"
                        << item->_file << ": both stay on the server";
    keepSourceOfRefusedMove(movedHere.path());
    item->_direction = SyncFileItem::Down;
    if (noServerEntry) {
        item->_instruction = TARVO_INSTRUCTION_REMOVE;
    } else if (isVfsWithSuffix() && !localEntry.isVirtualFile) {
        // Under the plain name: the file's placeholder takes its place, which is all the
        // entry may be since discovery.
        item->_instruction = TARVO_INSTRUCTION_SYNC;
        item->_type = ItemTypeVirtualFileDehydration;
        item->_previousSize = localEntry.size;
        item->_previousModtime = localEntry.modtime;
    } else {
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        item->_type = ItemTypeVirtualFile;
    }
}

// A placeholder is what the backend made of the server's file: it carries the journal's time
// and (where it has no suffix) size, and the backend still takes it for a dehydrated one.
bool ProcessDirectoryJob::placeholderChangedHere(const PathTuple &path, const LocalInfo &localEntry,
                                                 const SyncJournalFileRecord &dbEntry) const
{
    // A suffix placeholder that holds its byte is one, whatever its time: only a changed byte
    // would be the user's.
    if (isVfsWithSuffix())
        return !vfs()->isDehydratedPlaceholder(_discoveryData->localDir + path._local);
    if (localEntry.modtime != dbEntry._modtime) {
        // A time set on a placeholder still shut to programs (as `touch` does) changed nothing
        // of the user's: a copy of it would be a file of zeros.
        return localEntry.size != dbEntry._fileSize
            || !FileSystem::isShutPlaceholder(_discoveryData->localDir + path._local);
    }
    return localEntry.size != dbEntry._fileSize;
}

// A placeholder that a program changed holds the user's data now, not the server's: it is
// never hydrated over, replaced or deleted, nor uploaded. It goes aside as a conflict copy and
// the placeholder is made again; a download that was asked for follows in the next run.
void ProcessDirectoryJob::keepChangedPlaceholder(const SyncFileItemPtr &item,
                                                 const LocalInfo &localEntry,
                                                 const SyncJournalFileRecord &dbEntry,
                                                 bool noServerEntry) const
{
    qCInfo(lcDiscovery) << "Placeholder changed locally, keeping it as a conflict copy:"
                        << item->_file << "size" << localEntry.size << "mtime"
                        << localEntry.modtime;
    const bool downloadAsked = !noServerEntry
        && (item->_type == ItemTypeVirtualFileDownload
            || dbEntry._type == ItemTypeVirtualFileDownload
            || localEntry.type == ItemTypeVirtualFileDownload);
    item->_instruction = TARVO_INSTRUCTION_CONFLICT;
    item->_direction = SyncFileItem::Down;
    item->_type = downloadAsked ? ItemTypeVirtualFileDownload : ItemTypeVirtualFile;
    item->_placeholderChangedHere = true;
}

// Listed since its upload in chunks: from now on its absence from a listing is a removal.
void ProcessDirectoryJob::markUploadSeen(const SyncFileItemPtr &item, const PathTuple &path)
{
    item->_uploadUnseen = false;
    SyncJournalFileRecord record;
    if (!_discoveryData->statedb->getFileRecord(path._original, &record) || !record.isValid())
        return;
    record._uploadUnseen = false;
    const auto written = _discoveryData->statedb->setFileRecord(record);
    if (!written)
        qCWarning(lcDiscovery) << "Could not update the record of" << path._original
                               << written.error();
}

// The file was recorded within the second of its modification time: a rewrite in that same
// second keeps time and size. Only its content tells.
bool ProcessDirectoryJob::racilyCleanFileUnchanged(const SyncFileItemPtr &item,
                                                   const PathTuple &path,
                                                   const SyncJournalFileRecord &dbEntry)
{
    const qint64 checkedAt = QDateTime::currentSecsSinceEpoch();
    const auto checked = SyncFileItemPtr::create();
    if (dbEntry._checksumHeader.isEmpty()
        || !computeLocalChecksum(dbEntry._checksumHeader, _discoveryData->localDir + path._local,
                                 checked)) {
        qCInfo(lcDiscovery) << path._local
                            << "was recorded within the second of its time and has no checksum "
                               "to compare: it goes up again";
        return false;
    }
    if (checked->_checksumHeader != dbEntry._checksumHeader) {
        qCInfo(lcDiscovery) << path._local
                            << "changed within the second of its recorded time: it goes up";
        return false;
    }
    // As recorded: from now on its time tells.
    SyncJournalFileRecord record;
    if (_discoveryData->statedb->getFileRecord(path._original, &record) && record.isValid()) {
        record._recordedAt = checkedAt;
        const auto written = _discoveryData->statedb->setFileRecord(record);
        if (!written)
            qCWarning(lcDiscovery)
                << "Could not update the record of" << path._original << written.error();
    }
    item->_recordedAt = checkedAt;
    return true;
}

// A placeholder on disk where the journal knows the entry.
void ProcessDirectoryJob::decideKnownLocalPlaceholder(const SyncFileItemPtr &item,
                                                      const LocalInfo &localEntry,
                                                      const SyncJournalFileRecord &dbEntry,
                                                      bool noServerEntry) const
{
    if (noServerEntry) {
        item->_instruction = TARVO_INSTRUCTION_REMOVE;
        item->_direction = SyncFileItem::Down;
    } else if (!dbEntry.isVirtualFile() && isVfsWithSuffix()) {
        if (localEntry.modtime == dbEntry._modtime && localEntry.size == dbEntry._fileSize) {
            // The user renamed the file to its placeholder name to free the space.
            qCInfo(lcDiscovery) << "Base file was renamed to virtual file:" << item->_file;
            item->_direction = SyncFileItem::Down;
            item->_instruction = TARVO_INSTRUCTION_SYNC;
            item->_type = ItemTypeVirtualFileDehydration;
            addVirtualFileSuffix(item->_file);
            item->_renameTarget = item->_file;
        } else {
            qCInfo(lcDiscovery) << "Virtual file with non-virtual db entry, ignoring:"
                                << item->_file;
            item->_instruction = TARVO_INSTRUCTION_IGNORE;
        }
    } else if (dbEntry._type == ItemTypeFile && vfsMode() == Vfs::WindowsCfApi
               && (item->_instruction == TARVO_INSTRUCTION_NONE
                   || item->_instruction == TARVO_INSTRUCTION_UPDATE_METADATA)) {
        // Recorded as a plain file, yet without its content (a download that never reached
        // it): the record says what the file is.
        qCInfo(lcDiscovery) << "Placeholder recorded as a plain file, recording it as one:"
                            << item->_file;
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        item->_direction = SyncFileItem::Down;
        item->_type = ItemTypeVirtualFile;
    } else if (localEntry.modtime != dbEntry._modtime
               && (item->_instruction == TARVO_INSTRUCTION_NONE
                   || item->_instruction == TARVO_INSTRUCTION_UPDATE_METADATA)) {
        // Only the time of a placeholder moved (a shut one, or one that holds the suffix
        // placeholder's byte): it gets the server's back, so that it is in sync and can be
        // opened.
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        item->_direction = SyncFileItem::Down;
        item->_type = ItemTypeVirtualFile;
    }
}

// Contents as the journal knows them: only removals, dehydrations and metadata are left.
void ProcessDirectoryJob::decideUnchangedLocalEntry(const SyncFileItemPtr &item,
                                                    const LocalInfo &localEntry,
                                                    const SyncJournalFileRecord &dbEntry,
                                                    bool noServerEntry, bool serverModified) const
{
    if (noServerEntry) {
        item->_instruction = TARVO_INSTRUCTION_REMOVE;
        item->_direction = SyncFileItem::Down;
    } else if (dbEntry._type == ItemTypeVirtualFileDehydration
               || localEntry.type == ItemTypeVirtualFileDehydration) {
        item->_direction = SyncFileItem::Down;
        item->_instruction = TARVO_INSTRUCTION_SYNC;
        item->_type = ItemTypeVirtualFileDehydration;
    } else if (!serverModified
               && (dbEntry._inode != localEntry.inode
                   || (localEntry.isMetadataMissing && item->_type == ItemTypeFile
                       && !FileSystem::isLnkFile(item->_file))
                   || (vfs() && vfs()->needsMetadataUpdate(*item)))) {
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        item->_direction = SyncFileItem::Down;
    }
}

// A lost modification time: put the journal's back.
void ProcessDirectoryJob::restoreLostModtime(const SyncFileItemPtr &item,
                                             const LocalInfo &localEntry,
                                             const SyncJournalFileRecord &dbEntry)
{
    qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_SYNC: File" << item->_file
                         << "if (dbEntry._modtime > 0 && localEntry.modtime <= 0)"
                         << "dbEntry._modtime:" << dbEntry._modtime
                         << "localEntry.modtime:" << localEntry.modtime;
    item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
    item->_direction = SyncFileItem::Down;
    item->_size = localEntry.size > 0 ? localEntry.size : dbEntry._fileSize;
    item->_modtime = dbEntry._modtime;
    item->_previousModtime = dbEntry._modtime;
    item->_type = localEntry.isDirectory ? ItemTypeDirectory : ItemTypeFile;
    _childModified = true;
}

// Changed contents go up.
void ProcessDirectoryJob::decideLocalChange(const SyncFileItemPtr &item, const PathTuple &path,
                                            const LocalInfo &localEntry,
                                            const SyncJournalFileRecord &dbEntry,
                                            bool noServerEntry)
{
    item->_instruction = noServerEntry ? TARVO_INSTRUCTION_NEW : TARVO_INSTRUCTION_SYNC;
    item->_direction = SyncFileItem::Up;
    item->_checksumHeader.clear();
    item->_size = localEntry.size;
    item->_modtime = localEntry.modtime;
    // What goes up is a file with content (a new one saved over a placeholder, as editors
    // save): so it is recorded, also where no server listing gave the item its type.
    if (item->_type == ItemTypeVirtualFile || item->_type == ItemTypeVirtualFileDownload)
        item->_type = ItemTypeFile;
    _childModified = true;
    qCDebug(lcDiscovery) << "Local file was changed: File" << item->_file
                         << "item->_instruction:" << item->_instruction
                         << "noServerEntry:" << noServerEntry
                         << "item->_direction:" << item->_direction << "item->_size:" << item->_size
                         << "item->_modtime:" << item->_modtime;

    // Mail programs rewrite messages without changing them.
    if (path._original.endsWith(QLatin1String(".eml"), Qt::CaseInsensitive)
        && localEntry.size == dbEntry._fileSize && !dbEntry._checksumHeader.isEmpty()) {
        if (computeLocalChecksum(dbEntry._checksumHeader, _discoveryData->localDir + path._local,
                                 item)
            && item->_checksumHeader == dbEntry._checksumHeader) {
            qCInfo(lcDiscovery) << "NOTE: Checksums are identical, file did not actually change: "
                                << path._local;
            item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        }
    }
}

// A file became a folder here, or a folder a file.
void ProcessDirectoryJob::decideLocalTypeChange(const SyncFileItemPtr &item,
                                                const LocalInfo &localEntry)
{
    item->_instruction = TARVO_INSTRUCTION_TYPE_CHANGE;
    item->_direction = SyncFileItem::Up;
    item->_checksumHeader.clear();
    item->_size = localEntry.size;
    item->_modtime = localEntry.modtime;
    item->_type = localEntry.isDirectory ? ItemTypeDirectory : ItemTypeFile;
    // A folder in place of a file does not exist on the server yet: what the old file was
    // allowed says nothing about what the new folder takes in.
    if (localEntry.isDirectory)
        item->_remotePerm = RemotePermissions();
    _childModified = true;
}

// The decisions every analysed name ends with, then the name's item goes out.
void ProcessDirectoryJob::finishLocalAnalysis(const SyncFileItemPtr &item, const PathTuple &path,
                                              const LocalInfo &localEntry,
                                              const RemoteInfo &serverEntry,
                                              const SyncJournalFileRecord &dbEntry,
                                              QueryMode recurseQueryServer)
{
    const bool recurse = recursesInto(item, localEntry, serverEntry);
    refuseCopiedPlaceholderContent(item, path);
    refuseInvalidModtime(item);
    if (item->_type != ItemTypeVirtualFile)
        refuseFileOpenInEditor(item, path);
    takeFolderEncryptionFromJournal(item, dbEntry, serverEntry);

    if (folderEncryptionUnfinished(item, localEntry, serverEntry, dbEntry)) {
        qCInfo(lcDiscovery) << "Folder" << item->_file
                            << "is not encrypted on the server yet; finishing its encryption";
        item->_instruction = TARVO_INSTRUCTION_NEW;
        item->_direction = SyncFileItem::Up;
    }

    if (localEntry.isPermissionsInvalid && item->_instruction == TARVO_INSTRUCTION_NONE) {
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        item->_direction = SyncFileItem::Down;
    }
    item->_isPermissionsInvalid = localEntry.isPermissionsInvalid;

    QueryMode recurseQueryLocal = ParentDontExist;
    if (_queryLocal == ParentNotChanged) {
        recurseQueryLocal = ParentNotChanged;
    } else if (localEntry.isDirectory || item->_instruction == TARVO_INSTRUCTION_RENAME) {
        recurseQueryLocal = NormalQuery;
    }
    processFileFinalize(item, path, recurse, recurseQueryLocal, recurseQueryServer);
}

bool ProcessDirectoryJob::recursesInto(const SyncFileItemPtr &item, const LocalInfo &localEntry,
                                       const RemoteInfo &serverEntry) const
{
    bool recurse = item->isDirectory() || localEntry.isDirectory || serverEntry.isDirectory;
    if (item->_instruction == TARVO_INSTRUCTION_CONFLICT && !item->isDirectory())
        recurse = false;
    if (_queryLocal != NormalQuery && _queryServer != NormalQuery)
        recurse = false;
    if (localEntry.isPermissionsInvalid)
        recurse = true;
    return recurse;
}

void ProcessDirectoryJob::refuseInvalidModtime(const SyncFileItemPtr &item)
{
    if ((item->_direction == SyncFileItem::Down || item->_instruction == TARVO_INSTRUCTION_CONFLICT
         || item->_instruction == TARVO_INSTRUCTION_NEW
         || item->_instruction == TARVO_INSTRUCTION_SYNC)
        && !isValidModtime(item->_modtime)) {
        item->_instruction = TARVO_INSTRUCTION_ERROR;
        item->_errorString = tr("Cannot sync due to invalid modification time");
        item->_status = SyncFileItem::NormalError;
    }
}

// A copy of a placeholder, made by a program that read the placeholder instead of its file,
// holds the placeholder's content: the suffix placeholder's byte, the zeros of a Cloud Files
// one. None of it goes up as the user's file, under any name.
void ProcessDirectoryJob::refuseCopiedPlaceholderContent(const SyncFileItemPtr &item,
                                                         const PathTuple &path)
{
    const bool upload = item->_direction == SyncFileItem::Up
        && (item->_instruction == TARVO_INSTRUCTION_NEW
            || item->_instruction == TARVO_INSTRUCTION_SYNC
            || item->_instruction == TARVO_INSTRUCTION_TYPE_CHANGE);
    if (!upload || item->_type != ItemTypeFile || !vfs()
        || !vfs()->holdsCopiedPlaceholderContent(_discoveryData->localDir + path._local)) {
        return;
    }
    qCWarning(lcDiscovery) << "Not uploading" << item->_file
                           << "which holds nothing but a placeholder's content";
    item->_instruction = TARVO_INSTRUCTION_ERROR;
    item->_errorString = tr("The file holds nothing but the content of a placeholder, as a copy "
                            "of a file whose content is not on this device does; it is not "
                            "uploaded");
    item->_status = SyncFileItem::NormalError;
}

// A program known to block the transfer holds the file open: tried again a little later.
void ProcessDirectoryJob::refuseFileOpenInEditor(const SyncFileItemPtr &item, const PathTuple &path)
{
    const QStringList editors = editorsKeepingFileOpen(item, path);
    if (editors.isEmpty())
        return;
    item->_instruction = TARVO_INSTRUCTION_ERROR;
    const QString editorsText = editors.join(QLatin1String(", "));
    qCInfo(lcDiscovery) << "Failed, because it is open in the editor." << item->_file << "direction"
                        << item->_direction << editorsText;
    item->_errorString
        = tr("Could not upload file, because it is open in \"%1\".").arg(editorsText);
    item->_status = SyncFileItem::SoftError;
    _discoveryData->anotherSyncNeeded = true;
    _discoveryData->filesNeedingScheduledSync.insert(path._original, openInEditorRetrySeconds);
}

void ProcessDirectoryJob::takeFolderEncryptionFromJournal(const SyncFileItemPtr &item,
                                                          const SyncJournalFileRecord &dbEntry,
                                                          const RemoteInfo &serverEntry) const
{
    if (!item->isDirectory() || !dbEntry.isValid())
        return;
    // A folder synced as a plain one that the server now marks encrypted (what a folder
    // encryption that stopped after the flag leaves) is taken as encrypted, as a journal that
    // never knew the folder takes it: otherwise new files would go up into it in clear.
    if (isFolderNewlyFlaggedEncrypted(serverEntry, dbEntry)) {
        qCInfo(lcDiscovery) << "Folder" << item->_file
                            << "is end-to-end encrypted on the server; the journal knew it as a "
                               "plain folder";
        return;
    }
    item->_e2eEncryptionStatus
        = EncryptionStatusEnums::encryptionStatusFromDbStatus(dbEntry._e2eEncryptionStatus);
    if (item->isEncrypted()) {
        item->_e2eEncryptionServerCapability
            = EncryptionStatusEnums::encryptionStatusFromApiVersion(
                _discoveryData->account->capabilities().clientSideEncryptionVersion());
    }
}

bool ProcessDirectoryJob::isFolderNewlyFlaggedEncrypted(const RemoteInfo &serverEntry,
                                                        const SyncJournalFileRecord &dbEntry)
{
    return dbEntry.isValid() && !dbEntry.isE2eEncrypted() && serverEntry.isValid()
        && serverEntry.isDirectory && serverEntry.isE2eEncrypted;
}

// A folder made under its encrypted name whose encryption did not follow: its files would wait
// for it for ever. Made again in place, it keeps its entry in the parent's metadata and gets
// its flag and metadata.
bool ProcessDirectoryJob::folderEncryptionUnfinished(const SyncFileItemPtr &item,
                                                     const LocalInfo &localEntry,
                                                     const RemoteInfo &serverEntry,
                                                     const SyncJournalFileRecord &dbEntry) const
{
    const bool localFolder = localEntry.isDirectory
        || (_queryLocal == ParentNotChanged && dbEntry.isValid() && dbEntry.isDirectory());
    return localFolder && serverEntry.isValid() && serverEntry.isDirectory
        && serverEntry.isE2eFlagMissing
        && (item->_instruction == TARVO_INSTRUCTION_NONE
            || item->_instruction == TARVO_INSTRUCTION_UPDATE_METADATA);
}

} // namespace ZAV
