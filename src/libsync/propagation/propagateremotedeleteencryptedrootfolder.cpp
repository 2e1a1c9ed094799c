/*
 * Deletes a top-level encrypted folder on the server from the inside out. The journal supplies the
 * nested items by encrypted name; the folder's metadata is emptied and uploaded, and the nested
 * items are deleted in parallel. Once the last of them has answered without an error, the lock is
 * released if one is held, the encryption flag is cleared, and only then is the folder itself
 * deleted. The map of nested items is shared by these steps and shrinks with each answer, which is
 * how the end of the parallel phase is recognised.
 */
#include "propagation/propagateremotedeleteencryptedrootfolder.h"

#include "encryption/foldermetadata.h"
#include "encryption/setencryptionflagapijob.h"
#include "network/deletejob.h"
#include "propagation/tesselpropagator.h"
#include "syncjournaldb.h"

#include <QMetaEnum>

namespace ZAV {

Q_LOGGING_CATEGORY(lcPropagateRemoveEncryptedRootFolder,
                   "brennicdrive.sync.propagator.remove.encrypted.rootfolder", QtInfoMsg)

namespace {

// Name of the dynamic property that carries an item's encrypted name on its DeleteJob, so that the
// shared finish slot can tell which entry of the map the answer belongs to.
const char encryptedFileNameProperty[] = "encryptedFileName";

} // namespace

PropagateRemoteDeleteEncryptedRootFolder::PropagateRemoteDeleteEncryptedRootFolder(
    TesselPropagator *propagator, SyncFileItemPtr item, QObject *parent)
    : BasePropagateRemoteDeleteEncrypted(propagator, std::move(item), parent)
{ }

// Collects the nested items before any request is sent. With none collected, the metadata phase is
// skipped: no nested delete would answer, and those answers are what moves the job on.
void PropagateRemoteDeleteEncryptedRootFolder::start()
{
    const bool listed = _propagator->_journal->listFilesInPath(
        _item->_file.toUtf8(), [this](const SyncJournalFileRecord &record) {
            // An entry without its encrypted name cannot be addressed: its DELETE would go to
            // the synchronised folder itself. The folder's own DELETE takes it along.
            if (record._e2eMangledName.isEmpty()) {
                qCWarning(lcPropagateRemoveEncryptedRootFolder)
                    << "Leaving out" << record.path() << "without an encrypted name";
                return;
            }
            // The encrypted name is the key because it serves twice: as the remote path of the
            // DELETE, and to find the journal record again when the answer arrives.
            _nestedItems[QString::fromUtf8(record._e2eMangledName)] = record;
        });

    if (listed && !_nestedItems.isEmpty()) {
        fetchMetadataForPath(_item->_file);
        return;
    }
    clearEncryptionAndDelete();
}

// Runs for the metadata answer and again when the lock for the upload is refused. The flag set
// just before the upload tells the two apart; without it a refusal would be handled as a fresh
// metadata answer.
void PropagateRemoteDeleteEncryptedRootFolder::slotFetchMetadataJobFinished(int statusCode,
                                                                            const QString &message)
{
    Q_UNUSED(message)
    if (_metadataUploadRequested) {
        qCWarning(lcPropagateRemoveEncryptedRootFolder)
            << "The lock of" << _item->_file << "was refused" << statusCode;
        // The code is stored unsigned, so a negative one is raised to 0 first: -1 would otherwise
        // turn into 65535 and look like an HTTP status.
        _item->_httpErrorCode = quint16(qMax(statusCode, 0));
        taskFailed();
        return;
    }

    if (statusCode == 404) {
        qCDebug(lcPropagateRemoveEncryptedRootFolder)
            << "There is no metadata for this folder. Just remove it's nested items.";
        // No upload happens on this path; finishNestedPhase copes with the lock that is then not
        // held.
        deleteNestedRemoteItems();
        return;
    }

    const auto metadata = folderMetadata();
    if (!metadata || !metadata->isValid()) {
        taskFailed();
        return;
    }

    qCDebug(lcPropagateRemoveEncryptedRootFolder)
        << "It's a root encrypted folder. Let's remove nested items first.";
    metadata->removeAllEncryptedFiles();
    qCDebug(lcPropagateRemoveEncryptedRootFolder) << "Metadata updated, sending to the server.";
    // Must be set before the upload starts, since a refused lock is reported through this same
    // slot.
    _metadataUploadRequested = true;
    uploadMetadata(EncryptedFolderMetadataHandler::KeepLock);
}

void PropagateRemoteDeleteEncryptedRootFolder::slotUpdateMetadataJobFinished(int statusCode,
                                                                             const QString &message)
{
    Q_UNUSED(message)
    if (statusCode != 200) {
        // The nested items are deleted only after the server took the emptied metadata; with any
        // other status none of their deletes is sent.
        taskFailed();
        return;
    }
    deleteNestedRemoteItems();
}

void PropagateRemoteDeleteEncryptedRootFolder::deleteNestedRemoteItems()
{
    // Started at once, all of them: they run in parallel. The list is copied, since answers
    // take entries out of it.
    const QStringList names = _nestedItems.keys();
    // Needs at least one name, which start ensures by fetching metadata only for a filled map.
    // With an empty list no answer would come, and the sequence would stand still.
    for (const QString &name : names)
        deleteNestedRemoteItem(name);
}

void PropagateRemoteDeleteEncryptedRootFolder::deleteNestedRemoteItem(const QString &filename)
{
    qCInfo(lcPropagateRemoveEncryptedRootFolder)
        << "Deleting nested encrypted remote item" << filename;
    auto *job = new DeleteJob(_propagator->account(), _propagator->fullRemotePath(filename), this);
    job->setFolderToken(folderToken());
    job->setProperty(encryptedFileNameProperty, filename);
    connect(job, &DeleteJob::finishedSignal, this,
            &PropagateRemoteDeleteEncryptedRootFolder::slotDeleteNestedRemoteItemFinished);
    job->start();
}

// Handles the answer of each nested delete. Whatever the outcome, the answer takes its entry out
// of the map, so the entries left are the answers still awaited: with three items the map goes
// from 3 to 2 to 1 to 0, and only the last answer gets past the check for an empty map and decides
// how the sequence continues.
void PropagateRemoteDeleteEncryptedRootFolder::slotDeleteNestedRemoteItemFinished()
{
    auto *deleteJob = qobject_cast<DeleteJob *>(sender());
    if (!deleteJob)
        return;

    const QString encryptedFileName = deleteJob->property(encryptedFileNameProperty).toString();
    if (!encryptedFileName.isEmpty()) {
        const SyncJournalFileRecord record = _nestedItems.take(encryptedFileName);
        if (record.isValid()) {
            if (!_propagator->_journal->deleteFileRecord(record.path(), record.isDirectory()))
                qCWarning(lcPropagateRemoveEncryptedRootFolder)
                    << "Failed to delete file record from local DB" << record.path();
            _propagator->_journal->commit(QStringLiteral("Remote Remove"));
        }
    }

    // Overwritten by each answer, so the item ends up with the time stamp and request id of the
    // one that came last.
    _item->_responseTimeStamp = deleteJob->responseTimestamp();
    _item->_requestId = deleteJob->requestId();

    QNetworkReply *reply = deleteJob->reply();
    const QNetworkReply::NetworkError err = reply->error();
    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An item the server no longer has counts as deleted, so a 404 leaves no error behind in
    // either branch.
    if (err != QNetworkReply::NoError && err != QNetworkReply::ContentNotFoundError) {
        keepFirstNetworkError(err);
        keepFirstErrorText(deleteJob->errorString());
        qCWarning(lcPropagateRemoveEncryptedRootFolder)
            << "Delete nested item finished with error"
            << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(err) << ".";
    } else if (httpStatus != 204 && httpStatus != 404) {
        keepFirstErrorText(
            tr("Wrong HTTP code returned by server. Expected 204, but received \"%1 %2\".")
                .arg(httpStatus)
                .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
        // A reply can succeed for the network layer and still have the wrong status. A 200, for
        // example, is stored here as the error code, and being non-zero it makes the check after
        // the last answer fail the sequence. A code stored earlier is kept.
        if (_item->_httpErrorCode == 0)
            _item->_httpErrorCode = quint16(httpStatus);
        qCWarning(lcPropagateRemoveEncryptedRootFolder)
            << "Delete nested item finished with error" << httpStatus << ".";
    }

    if (!_nestedItems.isEmpty())
        return;

    // Both values are needed: a network error is not stored as an HTTP code here, and a wrong
    // status such as 200 comes without a network error.
    if (_networkError != QNetworkReply::NoError || _item->_httpErrorCode != 0) {
        qCCritical(lcPropagateRemoveEncryptedRootFolder)
            << "Delete of nested items finished with error"
            << (_networkError != QNetworkReply::NoError ? int(_networkError)
                                                        : int(_item->_httpErrorCode))
            << ". Failing the entire sequence.";
        taskFailed();
        return;
    }
    finishNestedPhase();
}

void PropagateRemoteDeleteEncryptedRootFolder::finishNestedPhase()
{
    // Without metadata there is no lock to end: the folder goes as after a locked phase.
    if (isFolderLocked()) {
        // The sequence goes on in slotFolderUnLockFinished, once the server has answered the
        // unlock.
        unlockFolder(EncryptedFolderMetadataHandler::Success);
        return;
    }
    clearEncryptionAndDelete();
}

void PropagateRemoteDeleteEncryptedRootFolder::slotFolderUnLockFinished(const QByteArray &folderId,
                                                                        int statusCode)
{
    BasePropagateRemoteDeleteEncrypted::slotFolderUnLockFinished(folderId, statusCode);
    // The folder itself is touched only after a confirmed unlock with no failure before it. An
    // unlock that follows a failed step ends here as well, and reports failure even if the unlock
    // itself returned 200.
    if (statusCode == 200 && !_isTaskFailed) {
        clearEncryptionAndDelete();
        return;
    }
    emit finished(false);
}

// Last phase, reached from start when nothing was collected, after nested deletes without a lock,
// or after the unlock. The folder's DELETE is sent only from the success answer, so a refused flag
// change leaves the folder on the server. It goes by its plain path, as a top-level folder has no
// encrypted name.
void PropagateRemoteDeleteEncryptedRootFolder::clearEncryptionAndDelete()
{
    auto *job = new SetEncryptionFlagApiJob(_propagator->account(), _item->_fileId,
                                            SetEncryptionFlagApiJob::Clear, this);
    connect(job, &SetEncryptionFlagApiJob::success, this,
            [this](const QByteArray &) { deleteRemoteItem(_item->_file); });
    connect(job, &SetEncryptionFlagApiJob::error, this,
            [this](const QByteArray &, int httpReturnCode, const QString &) {
                _item->_httpErrorCode = quint16(qMax(httpReturnCode, 0));
                taskFailed();
            });
    job->start();
}

} // namespace ZAV
