/*
 * Holds the common steps for deleting encrypted items on the server: fetch the folder's metadata,
 * upload it again, delete an item remotely, drop its journal record and release the folder lock.
 * The steps are asynchronous and run on through slots, with the metadata handler keeping lock,
 * token and metadata between them. Errors go through taskFailed, which gives back a held lock
 * before anything else.
 */
#include "propagation/basepropagateremotedeleteencrypted.h"

#include "encryption/foldermetadata.h"
#include "network/deletejob.h"
#include "propagation/tesselpropagator.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "utility.h"

namespace ZAV {

Q_LOGGING_CATEGORY(lcPropagateRemoveEncrypted, "brennicdrive.sync.propagator.remove.encrypted",
                   QtInfoMsg)

BasePropagateRemoteDeleteEncrypted::BasePropagateRemoteDeleteEncrypted(TesselPropagator *propagator,
                                                                       SyncFileItemPtr item,
                                                                       QObject *parent)
    : QObject(parent)
    , _propagator(propagator)
    , _item(std::move(item))
{ }

BasePropagateRemoteDeleteEncrypted::~BasePropagateRemoteDeleteEncrypted() = default;

// Looks up the root encrypted folder of the path in the journal, by the path without its leading
// slash, and passes it to a new handler. If there is no valid record, the task fails at once, and
// without a held lock finished(false) is emitted before this call returns.
void BasePropagateRemoteDeleteEncrypted::fetchMetadataForPath(const QString &folderPath)
{
    qCDebug(lcPropagateRemoveEncrypted) << "Folder is encrypted, let's fetch its metadata.";

    const SyncJournalFileRecord rootRecord
        = rootEncryptedFolderRecord(_propagator->_journal, Utility::noLeadingSlashPath(folderPath));
    if (!rootRecord.isValid()) {
        taskFailed();
        return;
    }

    // Replaces an earlier handler together with its connections, metadata and token.
    _encryptedFolderMetadataHandler = std::make_unique<EncryptedFolderMetadataHandler>(
        _propagator->account(), _propagator->fullRemotePath(folderPath), _propagator->remotePath(),
        _propagator->_journal, rootRecord.path());
    // Both signals are connected before the fetch starts, so its result cannot be missed.
    connect(_encryptedFolderMetadataHandler.get(), &EncryptedFolderMetadataHandler::fetchFinished,
            this, &BasePropagateRemoteDeleteEncrypted::slotFetchMetadataJobFinished);
    connect(_encryptedFolderMetadataHandler.get(), &EncryptedFolderMetadataHandler::uploadFinished,
            this, &BasePropagateRemoteDeleteEncrypted::slotUpdateMetadataJobFinished);
    _encryptedFolderMetadataHandler->fetchMetadata(
        EncryptedFolderMetadataHandler::NonEmptyMetadata);
}

// Needs the handler that fetchMetadataForPath creates. The result can still be null, which is
// logged here and left to the caller to check.
QSharedPointer<FolderMetadata> BasePropagateRemoteDeleteEncrypted::folderMetadata() const
{
    const auto metadata = _encryptedFolderMetadataHandler->folderMetadata();
    if (!metadata)
        qCWarning(lcPropagateRemoveEncrypted) << "Metadata is null!";
    return metadata;
}

// Unlike folderMetadata, this may be called before there is a handler and then returns an empty
// token.
QByteArray BasePropagateRemoteDeleteEncrypted::folderToken() const
{
    return _encryptedFolderMetadataHandler ? _encryptedFolderMetadataHandler->folderToken()
                                           : QByteArray();
}

// Needs the handler as well. The outcome arrives in slotUpdateMetadataJobFinished, connected when
// the handler was made.
void BasePropagateRemoteDeleteEncrypted::uploadMetadata(
    EncryptedFolderMetadataHandler::UploadMode uploadMode)
{
    _encryptedFolderMetadataHandler->uploadMetadata(uploadMode);
}

void BasePropagateRemoteDeleteEncrypted::deleteRemoteItem(const QString &name)
{
    qCInfo(lcPropagateRemoveEncrypted) << "Deleting nested encrypted item" << name;

    auto *job = new DeleteJob(_propagator->account(), _propagator->fullRemotePath(name), this);
    // The token is passed on only along with valid metadata; without it the delete request is sent
    // all the same.
    if (_encryptedFolderMetadataHandler) {
        const auto metadata = _encryptedFolderMetadataHandler->folderMetadata();
        if (metadata && metadata->isValid())
            job->setFolderToken(_encryptedFolderMetadataHandler->folderToken());
    }
    connect(job, &DeleteJob::finishedSignal, this,
            &BasePropagateRemoteDeleteEncrypted::slotDeleteRemoteItemFinished);
    job->start();
}

// Relies on sender(), so it works only as a slot of a DeleteJob; a direct call ends in taskFailed.
void BasePropagateRemoteDeleteEncrypted::slotDeleteRemoteItemFinished()
{
    auto *deleteJob = qobject_cast<DeleteJob *>(sender());
    if (!deleteJob) {
        qCCritical(lcPropagateRemoveEncrypted) << "Sender is not a DeleteJob instance.";
        taskFailed();
        return;
    }

    // Status, time stamp and request id go into the item before the checks, so a failed delete
    // carries them too.
    QNetworkReply *reply = deleteJob->reply();
    _item->_httpErrorCode
        = quint16(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    _item->_responseTimeStamp = deleteJob->responseTimestamp();
    _item->_requestId = deleteJob->requestId();

    const QNetworkReply::NetworkError err = reply->error();
    // Qt reports a 404 as ContentNotFoundError, so that error must pass here to reach the status
    // check below.
    if (err != QNetworkReply::NoError && err != QNetworkReply::ContentNotFoundError) {
        keepFirstErrorText(deleteJob->errorString());
        keepFirstNetworkError(err);
        taskFailed();
        return;
    }

    // Gone is gone: an item that someone else deleted first counts as deleted.
    if (_item->_httpErrorCode != 204 && _item->_httpErrorCode != 404) {
        // A 200 reply, for example, ends here: Qt sees no error in it, but only 204 and 404 count
        // as deleted.
        keepFirstErrorText(
            tr("Wrong HTTP code returned by server. Expected 204, but received \"%1 %2\".")
                .arg(_item->_httpErrorCode)
                .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
        taskFailed();
        return;
    }

    // The record is looked up by the item's own path, not by the name given to deleteRemoteItem. A
    // failure is only logged, since the item is already gone from the server and the folder still
    // has to be unlocked.
    if (!_propagator->_journal->deleteFileRecord(_item->_originalFile, _item->isDirectory())) {
        qCWarning(lcPropagateRemoveEncrypted)
            << "Failed to delete file record from local DB" << _item->_originalFile;
    }
    // Committed before the unlock starts, so the journal no longer waits on how that ends.
    _propagator->_journal->commit(QStringLiteral("Remote Remove"));

    unlockFolder(EncryptedFolderMetadataHandler::Success);
}

void BasePropagateRemoteDeleteEncrypted::unlockFolder(
    EncryptedFolderMetadataHandler::UnlockFolderWithResult result)
{
    if (!_encryptedFolderMetadataHandler)
        qCWarning(lcPropagateRemoveEncrypted) << "Null _encryptedFolderMetadataHandler";

    if (_encryptedFolderMetadataHandler && _encryptedFolderMetadataHandler->isFolderLocked()) {
        qCDebug(lcPropagateRemoveEncrypted)
            << "Unlocking folder" << _encryptedFolderMetadataHandler->folderId();
        // The unique connection matters when this runs more than once for the same handler: a
        // second plain connection would call the slot twice for one unlock.
        connect(_encryptedFolderMetadataHandler.get(),
                &EncryptedFolderMetadataHandler::folderUnlocked, this,
                &BasePropagateRemoteDeleteEncrypted::slotFolderUnLockFinished,
                Qt::UniqueConnection);
        _encryptedFolderMetadataHandler->unlockFolder(result);
        return;
    }
    // Reached only when no lock is held, and reports success whatever the result argument says.
    // taskFailed therefore calls this method only while the folder is locked.
    emit finished(true);
}

void BasePropagateRemoteDeleteEncrypted::slotFolderUnLockFinished(const QByteArray &folderId,
                                                                  int statusCode)
{
    if (statusCode == 200) {
        qCDebug(lcPropagateRemoveEncrypted) << "Folder id" << folderId << "successfully unlocked";
        return;
    }
    // The unlock status replaces that of the delete: after a delete with 204 and an unlock with
    // 500, the item shows 500.
    _item->_httpErrorCode = quint16(statusCode);
    _errorText = tr("\"%1 Failed to unlock encrypted folder %2\".")
                     .arg(statusCode)
                     .arg(QString::fromUtf8(folderId));
    _item->_errorString = _errorText;
    taskFailed();
}

void BasePropagateRemoteDeleteEncrypted::taskFailed()
{
    qCDebug(lcPropagateRemoveEncrypted) << "Task failed for job" << sender();
    // Set before the unlock or the signal, so that whatever runs in response already sees the
    // failure.
    _isTaskFailed = true;
    if (_encryptedFolderMetadataHandler && _encryptedFolderMetadataHandler->isFolderLocked()) {
        unlockFolder(EncryptedFolderMetadataHandler::Failure);
        return;
    }
    emit finished(false);
}

// Only the first error is kept: after a timeout, a later connection error changes nothing.
void BasePropagateRemoteDeleteEncrypted::keepFirstNetworkError(QNetworkReply::NetworkError error)
{
    if (_networkError == QNetworkReply::NoError)
        _networkError = error;
}

// An empty text counts as not set, so a later message can still fill it.
void BasePropagateRemoteDeleteEncrypted::keepFirstErrorText(const QString &text)
{
    if (_errorText.isEmpty())
        _errorText = text;
}

} // namespace ZAV
