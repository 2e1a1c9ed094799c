/*
 * Runs a chain of steps, each started by the one before: start() asks the server to set the
 * encryption flag, slotEncryptionFlagSuccess() updates the journal, uploadMetadata() builds the
 * folder's metadata and hands it to the handler made in the constructor, and
 * slotUploadMetadataFinished() reports. The order matters, since uploadMetadata() looks for the
 * top-level encrypted folder in the journal that the step before may have changed. Failures end
 * the chain with finished(Error, NotEncrypted), but journal trouble in the second step is only
 * logged there.
 */
#include "propagation/encryptfolderjob.h"

#include "encryption/encryptedfoldermetadatahandler.h"
#include "encryption/foldermetadata.h"
#include "encryption/rootencryptedfolderinfo.h"
#include "encryption/setencryptionflagapijob.h"
#include "propagation/tesselpropagator.h"
#include "syncjournaldb.h"
#include "utility.h"

namespace ZAV {

Q_LOGGING_CATEGORY(lcEncryptFolderJob, "brennicdrive.sync.propagator.encryptfolder", QtInfoMsg)

EncryptFolderJob::EncryptFolderJob(const AccountPtr &account, SyncJournalDb *journal,
                                   const QString &path, const QString &pathNonEncrypted,
                                   const QString &remoteSyncRootPath, const QByteArray &fileId,
                                   TesselPropagator *propagator, SyncFileItemPtr item,
                                   QObject *parent)
    : QObject(parent)
    , _account(account)
    , _journal(journal)
    , _path(path)
    , _pathNonEncrypted(pathNonEncrypted)
    , _remoteSyncRootPath(remoteSyncRootPath)
    , _fileId(fileId)
    , _propagator(propagator)
    , _item(std::move(item))
{
    // relativePath() reads _path, _pathNonEncrypted and _remoteSyncRootPath, so the handler is
    // made here in the body, after the initialisers have set them. It gets the folder's path
    // rebuilt from the sync root and the relative path.
    const SyncJournalFileRecord rootRecord = rootEncryptedFolderRecord(_journal, relativePath());
    _encryptedFolderMetadataHandler = std::make_unique<EncryptedFolderMetadataHandler>(
        _account,
        Utility::trailingSlashPath(Utility::noLeadingSlashPath(_remoteSyncRootPath))
            + relativePath(),
        _remoteSyncRootPath, _journal, rootRecord.path());
}

EncryptFolderJob::~EncryptFolderJob() = default;

QString EncryptFolderJob::currentPath() const
{
    // With _path "a1b2" and _pathNonEncrypted "Photos" this gives "Photos"; with an empty
    // _pathNonEncrypted it gives "a1b2". The journal lookups of the folder's own record use this
    // name.
    return _pathNonEncrypted.isEmpty() ? _path : _pathNonEncrypted;
}

QString EncryptFolderJob::relativePath() const
{
    return Utility::fullRemotePathToRemoteSyncRootRelative(currentPath(), _remoteSyncRootPath);
}

void EncryptFolderJob::start()
{
    slotSetEncryptionFlag();
}

void EncryptFolderJob::slotSetEncryptionFlag()
{
    auto *job = new SetEncryptionFlagApiJob(_account, _fileId, SetEncryptionFlagApiJob::Set, this);
    connect(job, &SetEncryptionFlagApiJob::success, this,
            &EncryptFolderJob::slotEncryptionFlagSuccess);
    connect(job, &SetEncryptionFlagApiJob::error, this, &EncryptFolderJob::slotEncryptionFlagError);
    job->start();
}

void EncryptFolderJob::slotEncryptionFlagError(const QByteArray &folderId, int httpReturnCode,
                                               const QString &errorMessage)
{
    qCDebug(lcEncryptFolderJob) << "Error on the encryption flag of" << folderId
                                << "HTTP code:" << httpReturnCode;
    fail(errorMessage);
}

void EncryptFolderJob::slotEncryptionFlagSuccess(const QByteArray &folderId)
{
    SyncJournalFileRecord record;
    if (!_journal->getFileRecord(currentPath(), &record))
        qCWarning(lcEncryptFolderJob) << "could not get file from local DB" << currentPath();

    if (!record.isValid()) {
        if (_propagator && _item) {
            qCWarning(lcEncryptFolderJob) << "No valid record found in local DB for fileId"
                                          << folderId << "going to create it now...";
            // The record is read back once it has been created, so that the status below is set on
            // the row as the journal holds it.
            if (_propagator->updateMetadata(*_item, Vfs::AllMetadata).isValid())
                _journal->getFileRecord(currentPath(), &record);
        } else {
            qCWarning(lcEncryptFolderJob)
                << "No valid record found in local DB for fileId" << folderId;
        }
    }

    // Writing back a record that was never read would add a row without a path.
    if (record.isValid()
        && record._e2eEncryptionStatus
            == EncryptionStatusEnums::JournalDbEncryptionStatus::NotEncrypted) {
        record._e2eEncryptionStatus = EncryptionStatusEnums::JournalDbEncryptionStatus::Encrypted;
        const auto written = _journal->setFileRecord(record);
        if (!written)
            qCWarning(lcEncryptFolderJob) << "Error when setting the file record to the database"
                                          << record.path() << written.error();
    }

    // The upload is tried also when the record is missing or could not be written; the lookup in
    // uploadMetadata() then decides whether the chain can go on.
    uploadMetadata();
}

void EncryptFolderJob::uploadMetadata()
{
    // Looked up afresh instead of kept from the constructor: the folder's own record may have been
    // marked encrypted since, which can change the answer.
    const SyncJournalFileRecord rootRecord = rootEncryptedFolderRecord(_journal, relativePath());
    if (!rootRecord.isValid()) {
        qCWarning(lcEncryptFolderJob) << "No top-level encrypted folder found for" << currentPath();
        emit finished(Error, EncryptionStatusEnums::ItemEncryptionStatus::NotEncrypted);
        return;
    }

    const RootEncryptedFolderInfo rootInfo(
        RootEncryptedFolderInfo::createRootPath(relativePath(), rootRecord.path()), {}, {}, {}, 0);
    const auto metadata = QSharedPointer<FolderMetadata>::create(
        _account, _remoteSyncRootPath, QByteArray(), rootInfo, QByteArray());
    // The lambda holds only a weak reference: a strong one would be stored in the metadata's own
    // connection and keep the object alive through itself.
    connect(metadata.data(), &FolderMetadata::setupComplete, this,
            [this, weakMetadata = metadata.toWeakRef()] {
                const auto metadata = weakMetadata.toStrongRef();
                if (!metadata)
                    return;
                const QByteArray encryptedMetadata
                    = metadata->isValid() ? metadata->encryptedMetadata() : QByteArray();
                if (encryptedMetadata.isEmpty()) {
                    fail(tr("Could not generate the metadata for encryption, Unlocking the "
                            "folder.\nThis can be an issue with your OpenSSL libraries."));
                    return;
                }
                // The handler needs the metadata and the folder id before its upload starts, and
                // the signals are connected first so that an answer given at once is not missed.
                _encryptedFolderMetadataHandler->setPrefetchedMetadataAndId(metadata, _fileId);
                connect(_encryptedFolderMetadataHandler.get(),
                        &EncryptedFolderMetadataHandler::uploadFinished, this,
                        &EncryptFolderJob::slotUploadMetadataFinished);
                // This handler never fetches: a lock the server refuses comes this way.
                connect(_encryptedFolderMetadataHandler.get(),
                        &EncryptedFolderMetadataHandler::fetchFinished, this,
                        &EncryptFolderJob::slotUploadMetadataFinished);
                _encryptedFolderMetadataHandler->uploadMetadata(
                    EncryptedFolderMetadataHandler::DoNotKeepLock);
            });
    // Without this member the last strong reference would go when the function returns, and the
    // lambda above would never see a setupComplete that comes later.
    _folderMetadata = metadata;
}

void EncryptFolderJob::slotUploadMetadataFinished(int statusCode, const QString &message)
{
    if (statusCode != 200) {
        qCDebug(lcEncryptFolderJob)
            << "Update metadata error for folder" << _encryptedFolderMetadataHandler->folderId()
            << "with error" << message;
        qCDebug(lcEncryptFolderJob) << "Unlocking the folder.";
        fail(message);
        return;
    }
    // The encryption status comes from the metadata the handler holds; NotEncrypted stands in when
    // it holds none.
    const auto metadata = _encryptedFolderMetadataHandler->folderMetadata();
    emit finished(Success,
                  metadata ? metadata->encryptedMetadataEncryptionStatus()
                           : EncryptionStatusEnums::ItemEncryptionStatus::NotEncrypted);
}

void EncryptFolderJob::fail(const QString &errorString)
{
    // Stored before the signal goes out, so that a slot connected to finished can already read it
    // through errorString().
    _errorString = errorString;
    emit finished(Error, EncryptionStatusEnums::ItemEncryptionStatus::NotEncrypted);
}

} // namespace ZAV
