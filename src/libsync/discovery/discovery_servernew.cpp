// The discovery of one directory, a name new on the server: a new entry, or the new place of
// one moved there, found by the search of the journal for its old place.

#include "discovery/discovery.h"

#include "discovery/discovery_p.h"
#include "findfile.h"
#include "network/webdavjobs.h"
#include "syncjournaldb.h"
#include "tarvo_vio_local.h"

#include <QFileInfo>

#include <algorithm>

namespace ZAV {

// Not in the journal: new on the server, or the new place of a moved entry.
void ProcessDirectoryJob::analyzeNewServerEntry(const SyncFileItemPtr &item, PathTuple path,
                                                const LocalInfo &localEntry,
                                                const RemoteInfo &serverEntry,
                                                const SyncJournalFileRecord &dbEntry)
{
    item->_instruction = TARVO_INSTRUCTION_NEW;
    item->_direction = SyncFileItem::Down;
    item->_modtime = serverEntry.modtime;
    item->_size = serverEntry.size;

    if (caseClashKeepsServerEntryIgnored(item->_file, localEntry)) {
        item->_instruction = TARVO_INSTRUCTION_IGNORE;
        if (localEntry.isValid())
            keepSourceOfACaseOnlyRename(localEntry, path._local);
        return;
    }

    if (localEntry.isValid()) {
        postProcessServerNew(item, path, localEntry, serverEntry, dbEntry);
        return;
    }

    RemoteRenameSearch search;
    const auto considerCandidate = [&](const SyncJournalFileRecord &base) {
        considerRemoteRenameCandidate(base, item, path, localEntry, serverEntry, dbEntry, search);
    };
    if (!_discoveryData->statedb->getFileRecordsByFileId(serverEntry.fileId, considerCandidate)) {
        reportDatabaseError();
        return;
    }
    if (search.async)
        return;

    if (item->_instruction == TARVO_INSTRUCTION_NEW) {
        postProcessServerNew(item, path, localEntry, serverEntry, dbEntry);
        return;
    }
    processFileAnalyzeLocalInfo(item, path, localEntry, serverEntry, dbEntry, _queryServer);
}

bool ProcessDirectoryJob::caseClashKeepsServerEntryIgnored(const QString &file,
                                                           const LocalInfo &localEntry) const
{
    if (_discoveryData->noCaseClashConflictRecordsInJournal)
        return false;
    const auto conflictRecord = _discoveryData->statedb->caseConflictRecordByBasePath(file);
    // Only while the name it clashed with is still here: once that has gone, the clash has
    // ended and the server's file comes down, though its copy stays.
    const bool clashStillHere = localEntry.isValid()
        ? !isServerFileHereUnderItsOwnName(file, localEntry)
        : !Platform::findEntryIgnoringCase(_discoveryData->localDir + file).isEmpty();
    // The copy is judged by the listing of a run that finds the server's file here.
    if (!clashStillHere && isCaseClashRecord(conflictRecord))
        _discoveryData->anotherSyncNeeded = true;
    if (!clashStillHere || !isCaseClashRecord(conflictRecord))
        return false;
    // The names it clashes with leave here in this run (the server moved or deleted them): the
    // clash ends with the run, and the next one brings the server's file down.
    const QString ownName = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    const QStringList namesHere
        = Platform::findEntriesIgnoringCase(_discoveryData->localDir + file);
    if (std::all_of(namesHere.cbegin(), namesHere.cend(), [&](const QString &name) {
            return name == ownName || _namesLeavingHere.contains(name);
        }))
        _discoveryData->anotherSyncNeeded = true;
    qCInfo(lcDiscovery) << "should ignore" << file << "has already a case clash conflict record"
                        << conflictRecord._path;
    return true;
}

// A file here under the server entry's own name that is neither its twin renamed here in case
// only nor beside another name of that case: a download of the server's file whose record a
// crash took, once the twin had gone. The clash has ended; ignoring the file would leave it
// without a record for good.
bool ProcessDirectoryJob::isServerFileHereUnderItsOwnName(const QString &file,
                                                          const LocalInfo &localEntry) const
{
    if (localEntry.isDirectory)
        return false;
    const QString ownName = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    const QStringList namesHere
        = Platform::findEntriesIgnoringCase(_discoveryData->localDir + file);
    if (namesHere != QStringList{ownName})
        return false;
    SyncJournalFileRecord base;
    if (!_discoveryData->statedb->getFileRecordByInode(localEntry.inode, &base))
        return false;
    return !base.isValid() || base.path() == file;
}

// One journal record with the server entry's file id: the entry's old place when it moved on
// the server. The first candidate that decides ends the search.
void ProcessDirectoryJob::considerRemoteRenameCandidate(
    const SyncJournalFileRecord &base, const SyncFileItemPtr &item, PathTuple &path,
    const LocalInfo &localEntry, const RemoteInfo &serverEntry,
    const SyncJournalFileRecord &dbEntry, RemoteRenameSearch &search)
{
    if (search.done || !base.isValid())
        return;

    if (base._type == ItemTypeVirtualFileDownload) {
        // The placeholder was to be hydrated anyway: download it as new.
        item->_type = ItemTypeVirtualFileDownload;
        search.done = true;
        return;
    }
    const RenameCandidate candidate = judgeRemoteRenameCandidate(base, item, serverEntry);
    if (candidate == RenameCandidate::Rejected)
        search.done = true;
    if (candidate != RenameCandidate::Accepted)
        return;

    if (base.isVirtualFile())
        item->_type = ItemTypeVirtualFile;

    const QString originalPath = base.path();
    const bool wasDeletedOnClient = _discoveryData->findAndCancelDeletedJob(originalPath).first;
    search.done = true;
    if (wasDeletedOnClient) {
        applyRemoteRename(item, path, base);
        return;
    }
    search.async = true;
    checkRemoteRenameSourceGone(item, path, base, localEntry, serverEntry, dbEntry);
}

ProcessDirectoryJob::RenameCandidate
ProcessDirectoryJob::judgeRemoteRenameCandidate(const SyncJournalFileRecord &base,
                                                const SyncFileItemPtr &item,
                                                const RemoteInfo &serverEntry) const
{
    if (base._type == ItemTypeVirtualFileDehydration)
        return RenameCandidate::Rejected;
    if (base.isDirectory() != item->isDirectory()) {
        qCInfo(lcDiscovery) << "file types different, not a rename";
        return RenameCandidate::Rejected;
    }
    if (!serverEntry.isDirectory
        && (base._modtime != serverEntry.modtime || base._fileSize != serverEntry.size)) {
        qCInfo(lcDiscovery) << "file metadata different, forcing a download of the new file";
        return RenameCandidate::Rejected;
    }

    const QString originalPath = base.path();
    if (_discoveryData->hasRenameEntry(originalPath)) {
        qCInfo(lcDiscovery) << "folder already has a rename entry, skipping";
        return RenameCandidate::Skipped;
    }
    if (base.isDirectory() && _discoveryData->isDeletedDirectoryWalked(originalPath)) {
        qCInfo(lcDiscovery) << "the deletion of the old folder was walked, not a rename"
                            << originalPath;
        return RenameCandidate::Rejected;
    }
    if (!base._e2eMangledName.isEmpty()) {
        qCWarning(lcDiscovery) << "Encrypted file can not rename";
        return RenameCandidate::Rejected;
    }
    return oldPlaceUnchangedOnDisk(base) ? RenameCandidate::Accepted : RenameCandidate::Skipped;
}

// The old place as it is on disk now, after the local folder renames found so far, still
// holds what the journal knows.
bool ProcessDirectoryJob::oldPlaceUnchangedOnDisk(const SyncJournalFileRecord &base) const
{
    const QString originalPath = base.path();
    const QString adjustedOriginalPath
        = _discoveryData->adjustRenamedPath(originalPath, SyncFileItem::Up);
    const QString localOriginalPath = _discoveryData->localDir + adjustedOriginalPath;
    if (base.isDirectory()) {
        if (!QFileInfo(localOriginalPath).isDir()) {
            qCInfo(lcDiscovery) << "Local directory does not exist anymore."
                                << adjustedOriginalPath;
            return false;
        }
        return true;
    }
    tarvo_file_stat_s buf;
    if (tarvo_vio_local_stat(localOriginalPath, &buf) != 0) {
        qCInfo(lcDiscovery) << "Local file does not exist anymore." << adjustedOriginalPath;
        return false;
    }
    if (buf.modtime != base._modtime || buf.size != base._fileSize) {
        qCInfo(lcDiscovery) << "File has changed locally, not a rename." << originalPath;
        return false;
    }
    if (base._type == ItemTypeFile && base.isRacilyClean()
        && !contentAsRecorded(base, localOriginalPath)) {
        // Rewritten within the second of its recorded time: moving it onto the server's new
        // place would record the server's older version for the user's newer one.
        qCInfo(lcDiscovery) << "File has changed locally within the second of its recorded "
                               "time, not a rename."
                            << originalPath;
        return false;
    }
    return true;
}

// Whether the file on disk still holds the content the record's checksum names; without a
// checksum to compare, it may not.
bool ProcessDirectoryJob::contentAsRecorded(const SyncJournalFileRecord &record,
                                            const QString &localPath)
{
    const auto checked = SyncFileItemPtr::create();
    return !record._checksumHeader.isEmpty()
        && computeLocalChecksum(record._checksumHeader, localPath, checked)
        && checked->_checksumHeader == record._checksumHeader;
}

// The item renames the local old place, as it is on disk after the local folder renames found
// so far, to the server's new one.
void ProcessDirectoryJob::applyRemoteRename(const SyncFileItemPtr &item, PathTuple &renamedPath,
                                            const SyncJournalFileRecord &base)
{
    const QString originalPath = base.path();
    const QString adjustedOriginalPath
        = _discoveryData->adjustRenamedPath(originalPath, SyncFileItem::Up);
    _discoveryData->remoteRenames.insert(originalPath, renamedPath._target);
    item->_modtime = base._modtime;
    item->_inode = base._inode;
    // A file recorded within the second of its time stays one whose content the next run
    // compares, wherever it moves.
    item->_recordedAt = base._recordedAt;
    item->_instruction = TARVO_INSTRUCTION_RENAME;
    item->_direction = SyncFileItem::Down;
    item->_renameTarget = renamedPath._target;
    item->_file = adjustedOriginalPath;
    item->_originalFile = originalPath;
    renamedPath._original = originalPath;
    renamedPath._local = adjustedOriginalPath;
    qCInfo(lcDiscovery).nospace() << "Rename detected (down) " << item->_file << " -> "
                                  << item->_renameTarget;
}

// Only a rename when the old place is gone on the server.
void ProcessDirectoryJob::checkRemoteRenameSourceGone(const SyncFileItemPtr &item, PathTuple path,
                                                      const SyncJournalFileRecord &base,
                                                      const LocalInfo &localEntry,
                                                      const RemoteInfo &serverEntry,
                                                      const SyncJournalFileRecord &dbEntry)
{
    const QString originalPath = base.path();
    ++_pendingAsyncJobs;
    _discoveryData->remoteRenameSourcesInCheck.insert(originalPath);
    // The old place as it is on the server now: below a folder the server renamed, the old
    // path is gone with its folder, which says nothing of the entry itself.
    const QString serverOriginalPath
        = _discoveryData->adjustRenamedPath(originalPath, SyncFileItem::Down);
    auto *job = new RequestEtagJob(_discoveryData->account,
                                   _discoveryData->remoteFolder + serverOriginalPath, this);
    connect(job, &RequestEtagJob::finishedWithResult, this,
            [=](const HttpResult<QByteArray> &etag) mutable {
                --_pendingAsyncJobs;
                _discoveryData->remoteRenameSourcesInCheck.remove(originalPath);
                scheduleDirectoryJobsLater();
                if (!etag && etag.error().code == 404
                    && !_discoveryData->hasRenameEntry(originalPath)) {
                    _discoveryData->findAndCancelDeletedJob(originalPath);
                    applyRemoteRename(item, path, base);
                    // Moved here on the server: a change inside this folder, which keeps
                    // it when the other side removed it.
                    _childModified = true;
                    processFileFinalize(item, path, item->isDirectory(), NormalQuery, _queryServer);
                    return;
                }
                if (!etag && etag.error().code != 404) {
                    leaveUncheckedRemoteRename(item, base, etag.error().message);
                    return;
                }
                postProcessServerNew(item, path, localEntry, serverEntry, dbEntry);
            });
    job->start();
}

// The old place of a server move could not be checked (no answer, or an error): whether the
// entry moved is not known. Taken for new, it would come down a second time while its old
// place here went as removed on the server, and a folder kept here for what changed in it
// would go up again beside the moved one. Neither place changes in this run; the next one
// checks again.
void ProcessDirectoryJob::leaveUncheckedRemoteRename(const SyncFileItemPtr &item,
                                                     const SyncJournalFileRecord &base,
                                                     const QString &reason)
{
    const QString originalPath = base.path();
    qCWarning(lcDiscovery) << "Could not check the old place" << originalPath << "of" << item->_file
                           << reason;
    _discoveryData->findAndCancelDeletedJob(originalPath);
    if (base.isDirectory())
        _discoveryData->unreadFolders.append(originalPath);
    item->_instruction = TARVO_INSTRUCTION_ERROR;
    item->_status = SyncFileItem::SoftError;
    item->_errorString
        = tr("Could not check whether %1 was moved on the server: %2").arg(originalPath, reason);
    _childIgnored = true;
    emit _discoveryData->itemDiscovered(item);
}

} // namespace ZAV
