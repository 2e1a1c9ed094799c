#include "propagation/propagatedirectory.h"

#include "base/filesystem.h"
#include "propagation/propagateitemjob.h"
#include "propagation/tesselpropagator.h"
#include "syncjournaldb.h"

#include <QFile>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace ZAV {

namespace {

std::filesystem::path toStdPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

PropagateDirectory::PropagateDirectory(TesselPropagator *propagator, const SyncFileItemPtr &item)
    : PropagatorJob(propagator)
    , _item(item)
    , _firstJob(propagator->createJob(item))
    , _subJobs(propagator)
{
    if (_firstJob) {
        connect(_firstJob.get(), &PropagatorJob::finished, this,
                &PropagateDirectory::slotFirstJobFinished);
        _firstJob->setAssociatedComposite(&_subJobs);
    }
    connect(&_subJobs, &PropagatorJob::finished, this, &PropagateDirectory::slotSubJobsFinished);
}

PropagateDirectory::~PropagateDirectory() = default;

void PropagateDirectory::increaseAffectedCount()
{
    if (_firstJob)
        _firstJob->_item->_affectedItems++;
}

PropagatorJob::JobParallelism PropagateDirectory::parallelism() const
{
    if ((_firstJob && _firstJob->parallelism() == WaitForFinished)
        || _subJobs.parallelism() == WaitForFinished) {
        return WaitForFinished;
    }
    return FullParallelism;
}

void PropagateDirectory::abort(PropagatorJob::AbortType abortType)
{
    // The folder's own operation is short: it stops at once in any case.
    if (_firstJob)
        _firstJob->abort(AbortType::Synchronous);

    if (abortType == AbortType::Asynchronous) {
        connect(&_subJobs, &PropagatorJob::abortFinished, this, &PropagatorJob::abortFinished,
                Qt::UniqueConnection);
    }
    _subJobs.abort(abortType);
}

bool PropagateDirectory::scheduleSelfOrChild()
{
    if (_state == Finished)
        return false;
    if (_state == NotYetStarted)
        _state = Running;

    if (_firstJob && _firstJob->_state == NotYetStarted)
        return _firstJob->scheduleSelfOrChild();

    // The contents wait until the folder exists (or is renamed, or removed).
    if (_firstJob && _firstJob->_state == Running)
        return false;

    return _subJobs.scheduleSelfOrChild();
}

void PropagateDirectory::slotFirstJobFinished(SyncFileItem::Status status)
{
    if (PropagateItemJob *firstJob = _firstJob.release())
        firstJob->deleteLater();

    if (status != SyncFileItem::Success && status != SyncFileItem::Conflict
        && status != SyncFileItem::Restoration) {
        if (_state != Finished) {
            // Nothing inside a folder that could not be made may run.
            abort(AbortType::Synchronous);
            _state = Finished;
            qCInfo(lcDirectory) << "PropagateDirectory::slotFirstJobFinished"
                                << "emit finished" << status;
            emit finished(status);
        }
        return;
    }

    propagator()->scheduleNextJob();
}

bool PropagateDirectory::applyFolderPermissions()
{
    TesselPropagator *p = propagator();
    QStringList paths{p->fullLocalPath(_item->_file)};
    if (!_item->_renameTarget.isEmpty())
        paths.append(p->fullLocalPath(_item->_renameTarget));

    const RemotePermissions perms = _item->_remotePerm;
    const bool writable = perms.isNull() || perms.hasPermission(RemotePermissions::MayAddFiles)
        || perms.hasPermission(RemotePermissions::MayAddFolders);

    for (const QString &path : std::as_const(paths)) {
        if (!FileSystem::fileExists(path))
            continue;

        std::error_code ec;
        const auto oldPerms = std::filesystem::status(toStdPath(path), ec).permissions();
        if (ec) {
            qCWarning(lcDirectory) << "exception when checking folder permissions" << path
                                   << QString::fromStdString(ec.message());
            _item->_status = SyncFileItem::NormalError;
            _item->_errorString
                = tr("The folder %1 cannot be made read-only: %2")
                      .arg(writable ? path : _item->_file, QString::fromStdString(ec.message()));
            return false;
        }

        const auto target = writable ? FileSystem::FolderPermissions::ReadWrite
                                     : FileSystem::FolderPermissions::ReadOnly;
        if (writable) {
            qCDebug(lcDirectory) << "permissions changed: old permissions" << path
                                 << static_cast<int>(oldPerms);
        }
        errno = 0;
        if (!FileSystem::setFolderPermissions(path, target)) {
            const QString reason = qt_error_string(errno);
            qCWarning(lcDirectory)
                << "exception when modifying folder permissions" << path << reason;
            _item->_status = SyncFileItem::NormalError;
            _item->_errorString = tr("The folder %1 cannot be made read-only: %2")
                                      .arg(writable ? path : _item->_file, reason);
            return false;
        }
        if (writable) {
            const auto newPerms = std::filesystem::status(toStdPath(path), ec).permissions();
            qCDebug(lcDirectory) << "applied new permissions" << path << static_cast<int>(newPerms);
        }
    }
    return true;
}

void PropagateDirectory::slotSubJobsFinished(SyncFileItem::Status status)
{
    if (!_item->isEmpty() && status == SyncFileItem::Success) {
        TesselPropagator *p = propagator();

        _item->_isAnyCaseClashChild = _item->_isAnyCaseClashChild || _subJobs._isAnyCaseClashChild;
        _item->_isAnyInvalidCharChild
            = _item->_isAnyInvalidCharChild || _subJobs._isAnyInvalidCharChild;

        if (!dropOldNameRecords())
            return;

        if (_item->_instruction == TARVO_INSTRUCTION_NEW
            && _item->_direction == SyncFileItem::Down) {
            if (_item->_modtime <= 0) {
                status = _item->_status = SyncFileItem::NormalError;
                _item->_errorString
                    = tr("Error updating metadata due to invalid modification time");
                qCWarning(lcDirectory) << "Error writing to the database for file" << _item->_file;
            }
            // The children were written after the folder was made and moved its time on.
            const QString localFolder = p->fullLocalPath(_item->destination());
            qCDebug(lcDirectory) << "setModTime" << localFolder << _item->_modtime;
            FileSystem::setModTime(localFolder, _item->_modtime);
        }

        // A folder made here in place of a file (a type change or a conflict) was recorded
        // with an ETag of no version when it was made, as a new one is: its real ETag, too,
        // comes once its contents are in. Kept without it below a folder whose ETag is real,
        // it would not be listed again, and a removal here would go to the server without
        // the condition that spares what the server put into it since.
        const bool madeHereInPlaceOfAFile = _item->_direction != SyncFileItem::Up
            && (_item->_instruction == TARVO_INSTRUCTION_TYPE_CHANGE
                || _item->_instruction == TARVO_INSTRUCTION_CONFLICT);
        if (_item->_instruction == TARVO_INSTRUCTION_RENAME
            || _item->_instruction == TARVO_INSTRUCTION_NEW
            || _item->_instruction == TARVO_INSTRUCTION_UPDATE_METADATA || madeHereInPlaceOfAFile) {
            applyFolderPermissions();

            status = writeFolderRecord(status);
        }
    }
    if (status != SyncFileItem::Success) {
        writeUnfinishedFolderRecord();
    }
    _state = Finished;
    qCInfo(lcPropagator) << "PropagateDirectory::slotSubJobsFinished"
                         << "emit finished" << status;
    emit finished(status);
}

// The records below the old name were moved one by one; what is left there goes, also where a
// rename of a folder above earlier in the run put the old name.
bool PropagateDirectory::dropOldNameRecords()
{
    if (_item->_instruction != TARVO_INSTRUCTION_RENAME
        || _item->_originalFile == _item->_renameTarget)
        return true;
    TesselPropagator *p = propagator();
    const QString movedOldName = p->adjustRenamedPath(_item->_originalFile);
    SyncJournalFileRecord movedOld;
    if (movedOldName != _item->_originalFile && movedOldName != _item->_renameTarget
        && p->_journal->getFileRecord(movedOldName, &movedOld) && movedOld.isValid()
        && movedOld._fileId == _item->_fileId
        && !p->_journal->deleteFileRecord(movedOldName, true)) {
        qCWarning(lcDirectory) << "could not delete file from local DB" << movedOldName;
    }
    if (!p->_journal->deleteFileRecord(_item->_originalFile, true)) {
        qCWarning(lcDirectory) << "could not delete file from local DB" << _item->_originalFile;
        _state = Finished;
        _item->_status = SyncFileItem::FatalError;
        _item->_errorString
            = tr("Could not delete file %1 from local DB").arg(_item->_originalFile);
        qCInfo(lcPropagator) << "PropagateDirectory::slotSubJobsFinished"
                             << "emit finished" << _item->_status;
        emit finished(_item->_status);
        return false;
    }
    return true;
}

SyncFileItem::Status PropagateDirectory::writeFolderRecord(SyncFileItem::Status status)
{
    TesselPropagator *p = propagator();
    // A folder with a clash or an invalid name below keeps its old record, so that the
    // next run looks into it again.
    if (!_item->_isAnyCaseClashChild && !_item->_isAnyInvalidCharChild) {
        // Work on its entries still to come (a move out of it that has not happened, an
        // upload that waits for the bulk job) may fail: an ETag of no version lists the
        // folder again next run, or what the server holds there would pass for seen.
        SyncFileItem record(*_item);
        if (p->workBelowFolderPending(*_item))
            record._etag = "_invalid_";
        const auto result = TesselPropagator::staticUpdateMetadata(
            record, p->localPath(), p->syncOptions()._vfs.data(), p->_journal, Vfs::AllMetadata);
        if (!result) {
            status = _item->_status = SyncFileItem::FatalError;
            _item->_errorString = tr("Error updating metadata: %1").arg(result.error());
            qCWarning(lcDirectory) << "Error writing to the database for file" << _item->_file
                                   << "with" << result.error();
        } else if (*result == Vfs::ConvertToPlaceholderResult::Locked) {
            _item->_status = SyncFileItem::SoftError;
            _item->_errorString = tr("File is currently in use");
        }
    }
    return status;
}

void PropagateDirectory::writeUnfinishedFolderRecord()
{
    // A folder found on both sides without a record gets its record only when all below it
    // went; the records its finished items wrote meanwhile need one above them, or they stay
    // for good once the folder goes from both sides. An ETag of no version lists it again.
    if (_item->isEmpty() || _item->_instruction != TARVO_INSTRUCTION_UPDATE_METADATA
        || !_item->isDirectory()) {
        return;
    }
    TesselPropagator *p = propagator();
    SyncJournalFileRecord existing;
    if (!p->_journal->getFileRecord(_item->destination(), &existing) || existing.isValid())
        return;
    SyncFileItem unfinished(*_item);
    unfinished._etag = "_invalid_";
    const auto result = p->updateMetadata(unfinished);
    if (!result) {
        qCWarning(lcDirectory) << "Error writing to the database for file" << _item->_file << "with"
                               << result.error();
    }
}

} // namespace ZAV
