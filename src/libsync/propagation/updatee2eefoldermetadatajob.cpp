/*
 * Rewrites one encrypted folder's metadata in a chain of asynchronous steps: start() looks up the
 * root record and fetches, the fetch slot checks and adjusts what came back and uploads it, and
 * the upload slot asks for another run and finishes the job. The steps share the item, which
 * collects status and error text, and the metadata handler, which carries the fetched metadata and
 * the lock state from one step to the next. Several early exits go through unlockFolder(), which
 * finishes the job itself, so its callers return right after it.
 */
#include "propagation/updatee2eefoldermetadatajob.h"

#include "encryption/foldermetadata.h"
#include "propagation/tesselpropagator.h"
#include "services/accountservices.h"
#include "syncjournaldb.h"
#include "utility.h"

namespace ZAV {

Q_LOGGING_CATEGORY(lcUpdateFileDropMetadataJob,
                   "brennicdrive.sync.propagator.updatee2eefoldermetadatajob", QtInfoMsg)

UpdateE2eeFolderMetadataJob::UpdateE2eeFolderMetadataJob(TesselPropagator *propagator,
                                                         const SyncFileItemPtr &item,
                                                         const QString &path)
    : PropagatorJob(propagator)
    , _item(item)
    , _encryptedRemotePath(Utility::noLeadingSlashPath(propagator->fullRemotePath(path)))
{ }

UpdateE2eeFolderMetadataJob::~UpdateE2eeFolderMetadataJob() = default;

bool UpdateE2eeFolderMetadataJob::scheduleSelfOrChild()
{
    return scheduleSelfOnce([this] { start(); });
}

// The job keeps the full remote path, but the journal is asked with a path relative to the remote
// sync root, hence the conversion before the lookup.
SyncJournalFileRecord UpdateE2eeFolderMetadataJob::rootRecordOfFolder() const
{
    return rootEncryptedFolderRecord(propagator()->_journal,
                                     Utility::fullRemotePathToRemoteSyncRootRelative(
                                         _encryptedRemotePath, propagator()->remotePath()));
}

void UpdateE2eeFolderMetadataJob::start()
{
    qCDebug(lcUpdateFileDropMetadataJob) << "Folder is encrypted, let's fetch metadata.";
    const SyncJournalFileRecord rootRecord = rootRecordOfFolder();
    // On a first start there is no handler yet, so unlockFolder() takes its branch without a lock:
    // it sets the error text and finishes at once with FatalError.
    if (!rootRecord.isValid()) {
        unlockFolder(EncryptedFolderMetadataHandler::Failure);
        return;
    }
    _encryptedFolderMetadataHandler = std::make_unique<EncryptedFolderMetadataHandler>(
        propagator()->account(), _encryptedRemotePath, propagator()->remotePath(),
        propagator()->_journal, rootRecord.path());
    // Connected before the request goes out, so the answer cannot be missed. The upload signal is
    // connected later, once there is something to upload.
    connect(_encryptedFolderMetadataHandler.get(), &EncryptedFolderMetadataHandler::fetchFinished,
            this, &UpdateE2eeFolderMetadataJob::slotFetchMetadataJobFinished);
    _encryptedFolderMetadataHandler->fetchMetadata(
        EncryptedFolderMetadataHandler::AllowEmptyMetadata);
}

void UpdateE2eeFolderMetadataJob::slotFetchMetadataJobFinished(int httpReturnCode,
                                                               const QString &message)
{
    // A lock the server refuses during the upload comes this way too.
    if (httpReturnCode != 200) {
        qCDebug(lcUpdateFileDropMetadataJob) << "Error Getting the encrypted metadata.";
        _item->_status = SyncFileItem::FatalError;
        _item->_errorString = message;
        finishOnce(SyncFileItem::FatalError);
        return;
    }

    // Looked up again, not carried over from start(), because the journal can change while the
    // fetch is running. Without a valid root record nothing is uploaded.
    if (!rootRecordOfFolder().isValid()) {
        unlockFolder(EncryptedFolderMetadataHandler::Failure);
        return;
    }
    const auto metadata = _encryptedFolderMetadataHandler->folderMetadata();
    if (!metadata || !metadata->isValid()) {
        unlockFolder(EncryptedFolderMetadataHandler::Failure);
        return;
    }
    // Either reason is enough for an upload. The move has to stay the first operand: it changes
    // the metadata that is uploaded below, and the second check is skipped when it returns true.
    if (!metadata->moveFromFileDropToFiles() && !metadata->encryptedMetadataNeedUpdate()) {
        // Nothing to change.
        unlockFolder(EncryptedFolderMetadataHandler::Failure);
        return;
    }
    // Emitted after the adjustment and before the upload. Receivers get a bare pointer that the
    // local shared pointer keeps alive during the emit, so they must not store it.
    emit fileDropMetadataParsedAndAdjusted(metadata.data());
    connect(_encryptedFolderMetadataHandler.get(), &EncryptedFolderMetadataHandler::uploadFinished,
            this, &UpdateE2eeFolderMetadataJob::slotUpdateMetadataFinished);
    // With DoNotKeepLock the release of the lock is left to the handler, which is why the upload
    // slot finishes the job without going through unlockFolder().
    _encryptedFolderMetadataHandler->uploadMetadata(EncryptedFolderMetadataHandler::DoNotKeepLock);
}

void UpdateE2eeFolderMetadataJob::slotUpdateMetadataFinished(int httpReturnCode,
                                                             const QString &message)
{
    if (httpReturnCode == 200) {
        qCDebug(lcUpdateFileDropMetadataJob)
            << "Uploading of the metadata success, Encrypting the file";
    } else {
        _item->_errorString = message;
        qCDebug(lcUpdateFileDropMetadataJob)
            << "Update metadata error for folder" << _encryptedFolderMetadataHandler->folderId()
            << "with error" << httpReturnCode << message;
    }
    // Done for a failed upload as well as for a successful one, so the next run lists the folder
    // again in both cases. A code of 409, for example, leaves the message on the item, schedules
    // the path and ends in FatalError.
    propagator()->_journal->schedulePathForRemoteDiscovery(_item->_file);
    propagator()->_anotherSyncNeeded = true;
    _item->_status = httpReturnCode == 200 ? SyncFileItem::Success : SyncFileItem::FatalError;
    finishOnce(_item->_status);
}

void UpdateE2eeFolderMetadataJob::unlockFolder(
    EncryptedFolderMetadataHandler::UnlockFolderWithResult result)
{
    // While an unlock is pending its answer will finish the job, so a second call is dropped
    // before it can touch the item's error text.
    if (_encryptedFolderMetadataHandler && _encryptedFolderMetadataHandler->isUnlockRunning()) {
        qCWarning(lcUpdateFileDropMetadataJob) << "Double-call to unlockFolder.";
        return;
    }
    const bool success = result == EncryptedFolderMetadataHandler::Success;
    if (!success)
        _item->_errorString = tr("Failed to update folder metadata.");

    const auto metadata = _encryptedFolderMetadataHandler
        ? _encryptedFolderMetadataHandler->folderMetadata()
        : QSharedPointer<FolderMetadata>();

    // Without a held lock there is no answer to wait for, so the job finishes inside this call.
    // The encryption status is copied to the item only for a successful result with metadata
    // present.
    if (!_encryptedFolderMetadataHandler || !_encryptedFolderMetadataHandler->isFolderLocked()) {
        if (success && metadata) {
            _item->_e2eEncryptionStatus = metadata->encryptedMetadataEncryptionStatus();
            if (_item->isEncrypted())
                _item->_e2eEncryptionServerCapability
                    = EncryptionStatusEnums::encryptionStatusFromApiVersion(
                        propagator()->account()->capabilities().clientSideEncryptionVersion());
        }
        finishOnce(success ? SyncFileItem::Success : SyncFileItem::FatalError);
        return;
    }

    qCDebug(lcUpdateFileDropMetadataJob) << "Calling Unlock";
    // The handler is also the context object, so the connection goes away with it; as the job owns
    // the handler, the captured this stays valid for the callback. It has to be connected before
    // unlockFolder() is called on the handler.
    connect(
        _encryptedFolderMetadataHandler.get(), &EncryptedFolderMetadataHandler::folderUnlocked,
        _encryptedFolderMetadataHandler.get(),
        [this](const QByteArray &folderId, int httpStatus) {
            if (httpStatus != 200) {
                qCWarning(lcUpdateFileDropMetadataJob) << "Unlock Error" << folderId << httpStatus;
                propagator()->reportClientStatus(
                    ClientStatusReportingStatus::EndToEndEncryptionError);
                _item->_errorString = tr("Failed to unlock encrypted folder.");
                finishOnce(SyncFileItem::FatalError);
                return;
            }
            qCDebug(lcUpdateFileDropMetadataJob) << "Successfully Unlocked";
            const auto metadata = _encryptedFolderMetadataHandler->folderMetadata();
            if (!metadata || !metadata->isValid()) {
                qCWarning(lcUpdateFileDropMetadataJob)
                    << "Failed to finalize item. Invalid metadata.";
                _item->_errorString = tr("Failed to finalize item.");
                finishOnce(SyncFileItem::FatalError);
                return;
            }
            // Local and remote status are taken from the same metadata, so the item shows no
            // difference between the two sides.
            _item->_e2eEncryptionStatus = metadata->encryptedMetadataEncryptionStatus();
            _item->_e2eEncryptionStatusRemote = metadata->encryptedMetadataEncryptionStatus();
            finishOnce(SyncFileItem::Success);
        },
        Qt::DirectConnection);
    _encryptedFolderMetadataHandler->unlockFolder(result);
}

} // namespace ZAV
