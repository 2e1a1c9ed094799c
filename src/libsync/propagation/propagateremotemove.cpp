#include "propagation/propagateremotemove.h"

#include "account/account.h"
#include "asserts.h"
#include "base/filesystem.h"
#include "propagation/tesselpropagator.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "transfers/getfilejob.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>

namespace ZAV {

Q_LOGGING_CATEGORY(lcPropagateRemoteMove, "brennicdrive.sync.propagator.remotemove", QtInfoMsg)

PropagateRemoteMove::PropagateRemoteMove(TesselPropagator *propagator, const SyncFileItemPtr &item)
    : PropagateItemJob(propagator, item)
{ }

void PropagateRemoteMove::start()
{
    if (propagator()->_abortRequested)
        return;

    const QString origin = propagator()->adjustRenamedPath(_item->_file);
    qCInfo(lcPropagateRemoteMove) << origin << _item->_renameTarget;

    if (origin == _item->_renameTarget) {
        // The rename of a parent folder has carried the item to its target already; only its
        // record moves.
        if (followParentEncryptedName())
            finalize();
        return;
    }

    QString remoteSource = propagator()->fullRemotePath(origin);
    QString remoteDestination
        = QDir::cleanPath(propagator()->account()->davUrl().path(QUrl::FullyDecoded)
                          + propagator()->fullRemotePath(_item->_renameTarget));

    const auto &vfs = propagator()->syncOptions()._vfs;
    const ItemType itemType = _item->_type;
    ASSERT(itemType != ItemTypeVirtualFileDownload && itemType != ItemTypeVirtualFileDehydration);

    if (vfs && vfs->mode() == Vfs::WithSuffix && itemType != ItemTypeDirectory
        && !dropSuffixForServer(vfs->fileSuffix(), &remoteSource, &remoteDestination))
        return;

    qCDebug(lcPropagateRemoteMove) << remoteSource << remoteDestination;

    // A folder moved above it in this run took the item to a place no record describes yet:
    // should the run end before the MOVE is answered, the next run lists it there.
    if (origin != _item->_file)
        propagator()->_journal->schedulePathForRemoteDiscovery(origin);

    _job = new MoveJob(propagator()->account(), remoteSource, remoteDestination, this);
    // Discovery saw nothing at the destination: what landed there since stays.
    _job->setKeepsExistingDestination(true);
    connect(_job.data(), &MoveJob::finishedSignal, this, &PropagateRemoteMove::slotMoveJobFinished);
    enterActiveJobList();
    _job->start();
}

// An encrypted name follows the parent's encrypted name; false when that ended the job.
bool PropagateRemoteMove::followParentEncryptedName()
{
    if (_item->_encryptedFileName.isEmpty())
        return true;
    const auto slashPosition = _item->_file.lastIndexOf(QLatin1Char('/'));
    const QString parentPath = slashPosition >= 0 ? _item->_file.left(slashPosition) : QString();
    SyncJournalFileRecord parentRec;
    if (!propagator()->_journal->getFileRecord(parentPath, &parentRec)) {
        done(SyncFileItem::NormalError, QString(), ErrorCategory::GenericError);
        return false;
    }
    const QString remoteParentPath
        = parentRec._e2eMangledName.isEmpty() ? parentPath : parentRec.e2eMangledName();
    const auto lastSlash = _item->_encryptedFileName.lastIndexOf(QLatin1Char('/'));
    const QString encryptedName
        = lastSlash >= 0 ? _item->_encryptedFileName.mid(lastSlash + 1) : QString();
    if (!encryptedName.isEmpty())
        _item->_encryptedFileName = remoteParentPath + QLatin1Char('/') + encryptedName;
    return true;
}

// The server never sees the suffix; false when the local rename it needs ended the job.
bool PropagateRemoteMove::dropSuffixForServer(const QString &suffix, QString *remoteSource,
                                              QString *remoteDestination)
{
    const bool sourceHadSuffix = remoteSource->endsWith(suffix);
    const bool destinationHadSuffix = remoteDestination->endsWith(suffix);
    if (sourceHadSuffix)
        remoteSource->chop(suffix.size());
    if (destinationHadSuffix)
        remoteDestination->chop(suffix.size());

    // A rename that also added or dropped the suffix would change the hydration as
    // well: the rename goes to the server, the local name goes back to the item's kind.
    const QString target = _item->_renameTarget;
    QString alternativeTarget = target;
    if (_item->_type == ItemTypeFile) {
        ASSERT(!sourceHadSuffix && !destinationHadSuffix);
        alternativeTarget = target + suffix;
    } else if (_item->_type == ItemTypeVirtualFile) {
        ASSERT(sourceHadSuffix && destinationHadSuffix);
        alternativeTarget = target.left(target.size() - suffix.size());
    }

    const QString localTarget = propagator()->fullLocalPath(target);
    const QString localAlternativeTarget = propagator()->fullLocalPath(alternativeTarget);
    if (!FileSystem::fileExists(localTarget) && FileSystem::fileExists(localAlternativeTarget)) {
        emit propagator()->touchedFile(localAlternativeTarget);
        emit propagator()->touchedFile(localTarget);
        QString error;
        if (!FileSystem::uncheckedRenameReplace(localAlternativeTarget, localTarget, &error)) {
            done(SyncFileItem::NormalError,
                 tr("Could not rename %1 to %2, error: %3").arg(alternativeTarget, target, error),
                 ErrorCategory::GenericError);
            return false;
        }
        qCInfo(lcPropagateRemoteMove)
            << "Suffix vfs required local rename of" << alternativeTarget << "to" << target;
    }
    return true;
}

void PropagateRemoteMove::abort(PropagatorJob::AbortType abortType)
{
    abortNetworkJob(_job.data(), abortType);
}

void PropagateRemoteMove::slotMoveJobFinished()
{
    leaveActiveJobList();

    if (!ASSERT(_job))
        return;
    QNetworkReply *reply = _job->reply();

    const QNetworkReply::NetworkError err = reply->error();
    takeReplyDetails(_job.data());

    if (err != QNetworkReply::NoError) {
        const SyncFileItem::Status status = classifyError(
            err, _item->_httpErrorCode, &propagator()->_anotherSyncNeeded, reply->readAll());
        if (_item->_httpErrorCode == 412) {
            // Something took the destination on the server since discovery: the next run
            // lists it.
            propagator()->_journal->schedulePathForRemoteDiscovery(_item->_renameTarget);
            propagator()->_anotherSyncNeeded = true;
        }
        // The server keeps the item at its old place, which a folder moved above it may have
        // taken elsewhere, away from any record: the next run lists that folder again.
        propagator()->_journal->schedulePathForRemoteDiscovery(
            propagator()->adjustRenamedPath(_item->_file));

        // The local rename goes back, so that local and server agree again. A file that took
        // the old name meanwhile keeps it: the rename never replaces.
        const QString filePath = propagator()->fullLocalPath(_item->_renameTarget);
        const QString filePathOriginal = propagator()->fullLocalPath(_item->_originalFile);
        emit propagator()->touchedFile(filePath);
        emit propagator()->touchedFile(filePathOriginal);
        QFile file(filePath);
        if (!file.rename(filePathOriginal)) {
            qCWarning(lcPropagateRemoteMove)
                << "Could not MOVE file" << filePathOriginal << " to" << filePath
                << " with error:" << _job->errorString() << " and failed to restore it !";
        } else {
            qCWarning(lcPropagateRemoteMove)
                << "Could not MOVE file" << filePathOriginal << " to" << filePath
                << " with error:" << _job->errorString() << " and successfully restored it.";
            SyncFileItem restoredItem(*_item);
            restoredItem._renameTarget = _item->_originalFile;
            const auto result = propagator()->updateMetadata(restoredItem);
            if (!result) {
                done(SyncFileItem::FatalError,
                     tr("Error updating metadata: %1").arg(result.error()),
                     ErrorCategory::GenericError);
                return;
            }
            if (*result == Vfs::ConvertToPlaceholderResult::Locked) {
                done(SyncFileItem::SoftError,
                     tr("The file %1 is currently in use").arg(restoredItem._file),
                     ErrorCategory::GenericError);
                return;
            }
        }
        done(status, _job->errorString(), ErrorCategory::GenericError);
        return;
    }

    if (_item->_httpErrorCode != 201) {
        // A proxy or gateway may answer in the server's place: only "201 Created" means the
        // server moved the item.
        done(SyncFileItem::NormalError,
             tr("Wrong HTTP code returned by server. Expected 201, but received \"%1 %2\".")
                 .arg(_item->_httpErrorCode)
                 .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()),
             ErrorCategory::GenericError);
        return;
    }

    finalize();
}

void PropagateRemoteMove::finalize()
{
    // The old record, where a folder renamed here by the server earlier in the run put it,
    // gives the new one its checksum.
    const QString oldPath = propagator()->adjustRenamedPath(_item->_originalFile);
    SyncJournalFileRecord oldRecord;
    if (!propagator()->_journal->getFileRecord(oldPath, &oldRecord)) {
        qCWarning(lcPropagateRemoteMove) << "Could not get file from local DB" << oldPath;
        done(SyncFileItem::NormalError, tr("Could not get file %1 from local DB").arg(oldPath),
             ErrorCategory::GenericError);
        return;
    }

    const auto &vfs = propagator()->syncOptions()._vfs;
    const auto pinState = vfs ? vfs->pinState(_item->_originalFile) : Optional<PinState>();
    const QString targetFile = propagator()->fullLocalPath(_item->_renameTarget);

    // The server has nothing at the old path any more: neither has the journal, also when the
    // file was moved on here meanwhile (a record left there would take a file that returned to
    // the old name for deleted on the server). A folder's old record stays until its folder
    // job ends and takes it with whatever is left below it: a run that stops before the items
    // inside have had their turn leaves a record at the old place, which the next run finds
    // gone on both sides and removes with all below it; without it the records below would
    // never be looked at again.
    if (!_item->isDirectory() && !propagator()->_journal->deleteFileRecord(oldPath)) {
        qCWarning(lcPropagateRemoteMove) << "could not delete file from local DB" << oldPath;
        done(SyncFileItem::NormalError,
             tr("Could not delete file record %1 from local DB").arg(oldPath),
             ErrorCategory::GenericError);
        return;
    }
    if (FileSystem::fileExists(targetFile)) {
        if (vfs && !vfs->setPinState(_item->_originalFile, PinState::Inherited)) {
            qCWarning(lcPropagateRemoteMove)
                << "Could not set pin state of" << _item->_originalFile << "to inherited";
        }
    }

    const SyncFileItem newItem = itemAtNewPlace(oldRecord);

    const auto result = propagator()->updateMetadata(newItem);
    if (!result && FileSystem::fileExists(targetFile)) {
        done(SyncFileItem::FatalError, tr("Error updating metadata: %1").arg(result.error()),
             ErrorCategory::GenericError);
        return;
    }
    if (result && *result == Vfs::ConvertToPlaceholderResult::Locked) {
        done(SyncFileItem::SoftError, tr("The file %1 is currently in use").arg(newItem._file),
             ErrorCategory::GenericError);
        return;
    }

    if (pinState && *pinState != PinState::Inherited
        && !vfs->setPinState(newItem._renameTarget, *pinState)
        && FileSystem::fileExists(targetFile)) {
        done(SyncFileItem::NormalError, tr("Error setting pin state"), ErrorCategory::GenericError);
        return;
    }

    if (_item->isDirectory()) {
        propagator()->_renamedDirectories.insert(_item->_file, _item->_renameTarget);
        if (!adjustSelectiveSync(propagator()->_journal, _item->_file, _item->_renameTarget)) {
            done(SyncFileItem::FatalError, tr("Error writing metadata to the database"),
                 ErrorCategory::GenericError);
            return;
        }
    }

    propagator()->commitJournalSoon(QStringLiteral("Remote Rename"));
    done(SyncFileItem::Success, QString(), ErrorCategory::NoError);
}

SyncFileItem PropagateRemoteMove::itemAtNewPlace(const SyncJournalFileRecord &oldRecord) const
{
    SyncFileItem newItem(*_item);
    newItem._type = _item->_type;
    // A folder's real ETag comes with its folder job, once all inside it is done: a run that
    // stops before then lists the folder at its new place again, and finds what is still to
    // move out of it.
    if (_item->isDirectory())
        newItem._etag = "_invalid_";
    if (oldRecord.isValid()) {
        newItem._checksumHeader = oldRecord._checksumHeader;
        if (newItem._size != oldRecord._fileSize) {
            qCWarning(lcPropagateRemoteMove)
                << "File sizes differ on server vs sync journal: " << newItem._size
                << oldRecord._fileSize;
            // What was uploaded from here is what the record knows.
            newItem._size = oldRecord._fileSize;
        }
    }
    return newItem;
}

bool PropagateRemoteMove::adjustSelectiveSync(SyncJournalDb *journal, const QString &from_,
                                              const QString &to_)
{
    bool ok = false;
    // Only the block list: the other lists are about folders discovery has not decided on.
    QStringList list = journal->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok);
    if (!ok)
        return false;

    ASSERT(!from_.endsWith(QLatin1Char('/')));
    ASSERT(!to_.endsWith(QLatin1Char('/')));
    const QString from = from_ + QLatin1Char('/');
    const QString to = to_ + QLatin1Char('/');

    bool changed = false;
    for (auto &entry : list) {
        if (entry.startsWith(from)) {
            entry.replace(0, from.size(), to);
            changed = true;
        }
    }

    // A list that could not be written would leave the moved folders unblocked.
    return !changed || journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, list);
}

} // namespace ZAV
