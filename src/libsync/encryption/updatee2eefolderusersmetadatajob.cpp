/*
 * Adds or removes a user of an encrypted folder, or rewrites one nested folder's metadata with
 * keys it is given. One EncryptedFolderMetadataHandler does the fetch, the upload and the unlock,
 * and its signals drive the job from slot to slot: certificate for a new user, fetch, change,
 * upload, nested folders, unlock. Nested folders are handled by child jobs of the same class,
 * which borrow keys and lock token from their parent and leave the unlock to it. Keys and token
 * have to be set before start(), which can reach the fetch before it returns.
 */
#include "encryption/updatee2eefolderusersmetadatajob.h"

#include "encryption/clientsideencryption.h"
#include "encryption/foldermetadata.h"
#include "encryption/rootencryptedfolderinfo.h"
#include "syncjournaldb.h"
#include "utility.h"

#include <QMutexLocker>

namespace ZAV {

// QtInfoMsg is the lowest level enabled by default, so the qCDebug lines below appear only when
// logging rules switch them on.
Q_LOGGING_CATEGORY(lcUpdateE2eeFolderUsersMetadataJob,
                   "brennicdrive.gui.updatee2eefolderusersmetadatajob", QtInfoMsg)

UpdateE2eeFolderUsersMetadataJob::UpdateE2eeFolderUsersMetadataJob(
    const AccountPtr &account, SyncJournalDb *journalDb, const QString &syncFolderRemotePath,
    Operation operation, const QString &path, const QString &folderUserId,
    const QSslCertificate &certificate, QObject *parent)
    : QObject(parent)
    , _account(account)
    , _journalDb(journalDb)
    , _syncFolderRemotePath(
          Utility::noLeadingSlashPath(Utility::noTrailingSlashPath(syncFolderRemotePath)))
    , _operation(operation)
    , _path(Utility::noLeadingSlashPath(path))
    , _folderUserId(folderUserId)
    , _folderUserCertificate(certificate)
{
    // Nothing can be connected to finished yet, so a missing record is only logged here. The
    // handler then stays null, and start() turns that into a report of -1.
    const SyncJournalFileRecord rootRecord = rootEncryptedFolderRecord(_journalDb, relativePath());
    if (!rootRecord.isValid()) {
        qCWarning(lcUpdateE2eeFolderUsersMetadataJob)
            << "Could not get root E2ee folder recort for path" << _path;
        return;
    }
    _encryptedFolderMetadataHandler = std::make_unique<EncryptedFolderMetadataHandler>(
        _account, _path, _syncFolderRemotePath, _journalDb.data(), rootRecord.path());
}

UpdateE2eeFolderUsersMetadataJob::~UpdateE2eeFolderUsersMetadataJob() = default;

QString UpdateE2eeFolderUsersMetadataJob::relativePath() const
{
    return Utility::fullRemotePathToRemoteSyncRootRelative(_path, _syncFolderRemotePath);
}

QString UpdateE2eeFolderUsersMetadataJob::updateErrorMessage() const
{
    return tr("Error updating metadata for a folder %1").arg(_path);
}

void UpdateE2eeFolderUsersMetadataJob::start(bool keepLock)
{
    qCWarning(lcUpdateE2eeFolderUsersMetadataJob)
        << "[DEBUG_LEAVE_SHARE]: UpdateE2eeFolderUsersMetadataJob::start";
    if (!_encryptedFolderMetadataHandler) {
        report(-1, updateErrorMessage());
        return;
    }

    // Decides what ends the job's life. With a kept lock the job outlives finished, so that the
    // caller can still read folderToken() and call unlockFolder(); the handler's signal then
    // deletes it. Otherwise the job's own folderUnlocked does. Nested runs never unlock, so their
    // parent deletes them.
    if (keepLock)
        connect(_encryptedFolderMetadataHandler.get(),
                &EncryptedFolderMetadataHandler::folderUnlocked, this, &QObject::deleteLater);
    else
        connect(this, &UpdateE2eeFolderUsersMetadataJob::folderUnlocked, this,
                &QObject::deleteLater);
    _keepLock = keepLock;

    switch (_operation) {
    case AddUser:
        // Connected before the emit below, because a direct connection runs the slot inside the
        // emit and a later one would miss it.
        connect(this, &UpdateE2eeFolderUsersMetadataJob::certificateReady, this,
                &UpdateE2eeFolderUsersMetadataJob::slotStartE2eeMetadataJobs);
        if (!_folderUserCertificate.isNull()) {
            emit certificateReady();
            return;
        }
        // The certificate is looked for in two places, first the keychain and then the server.
        // Each connection is made before its request, so that an answer given at once is not lost.
        connect(_account->e2e(), &ClientSideEncryption::certificateFetchedFromKeychain, this,
                &UpdateE2eeFolderUsersMetadataJob::slotCertificateFetchedFromKeychain);
        _account->e2e()->fetchCertificateFromKeyChain(_account, _folderUserId);
        return;
    case RemoveUser:
    case ReencryptSubfolder:
        slotStartE2eeMetadataJobs();
        return;
    default:
        report(-1, updateErrorMessage());
        return;
    }
}

void UpdateE2eeFolderUsersMetadataJob::slotCertificateFetchedFromKeychain(
    const QSslCertificate &certificate)
{
    // The encryption object belongs to the account and outlives this lookup. If the connection
    // stayed, a later keychain answer would run this slot again and could start the metadata steps
    // twice.
    disconnect(_account->e2e(), &ClientSideEncryption::certificateFetchedFromKeychain, this,
               &UpdateE2eeFolderUsersMetadataJob::slotCertificateFetchedFromKeychain);
    if (!certificate.isNull()) {
        _folderUserCertificate = certificate;
        emit certificateReady();
        return;
    }
    connect(_account->e2e(), &ClientSideEncryption::certificatesFetchedFromServer, this,
            &UpdateE2eeFolderUsersMetadataJob::slotCertificatesFetchedFromServer);
    _account->e2e()->getUsersPublicKeyFromServer(_account, {_folderUserId});
}

void UpdateE2eeFolderUsersMetadataJob::slotCertificatesFetchedFromServer(
    const QHash<QString, HalvixSslCertificate> &results)
{
    disconnect(_account->e2e(), &ClientSideEncryption::certificatesFetchedFromServer, this,
               &UpdateE2eeFolderUsersMetadataJob::slotCertificatesFetchedFromServer);
    // A user absent from the answer gets a default-constructed entry from value(), not a failure
    // of its own.
    _folderUserCertificate = results.value(_folderUserId).get();
    // Ready is emitted even without a certificate: slotStartE2eeMetadataJobs() checks for null and
    // reports 404, which keeps that failure in one place.
    if (_folderUserCertificate.isNull()) {
        emit certificateReady();
        return;
    }
    // The update waits until the new certificate has been written. Single shot, since the signal
    // can fire again for other writes, and each would start another fetch.
    connect(
        _account->e2e(), &ClientSideEncryption::certificateWriteComplete, this,
        [this] { emit certificateReady(); }, Qt::SingleShotConnection);
    _account->e2e()->writeCertificate(_account, _folderUserId, _folderUserCertificate);
}

void UpdateE2eeFolderUsersMetadataJob::slotStartE2eeMetadataJobs()
{
    // Tested for AddUser alone; removing a user and rewriting a nested folder work without a
    // certificate.
    if (_operation == AddUser && _folderUserCertificate.isNull()) {
        report(404, tr("Could not fetch public key for user %1").arg(_folderUserId));
        return;
    }
    // Read again instead of being kept from the constructor: certificate lookups may lie between
    // the two, and the journal can have changed or gone meanwhile.
    const SyncJournalFileRecord rootRecord = rootEncryptedFolderRecord(_journalDb, relativePath());
    if (!rootRecord.isValid()) {
        report(404, tr("Could not find root encrypted folder for folder %1").arg(_path));
        return;
    }
    // In a nested run these are the keys and checksums its parent handed over. In a run whose
    // caller set none they are empty.
    const RootEncryptedFolderInfo rootInfo(
        RootEncryptedFolderInfo::createRootPath(relativePath(), rootRecord.path()),
        _metadataKeyForEncryption, _metadataKeyForDecryption, _keyChecksums, 0);
    connect(_encryptedFolderMetadataHandler.get(), &EncryptedFolderMetadataHandler::fetchFinished,
            this, &UpdateE2eeFolderUsersMetadataJob::slotFetchMetadataJobFinished,
            Qt::UniqueConnection);
    _encryptedFolderMetadataHandler->fetchMetadata(
        rootInfo, EncryptedFolderMetadataHandler::AllowEmptyMetadata);
}

void UpdateE2eeFolderUsersMetadataJob::slotFetchMetadataJobFinished(int statusCode,
                                                                    const QString &message)
{
    qCDebug(lcUpdateE2eeFolderUsersMetadataJob)
        << "Metadata Received, Preparing it for the new file." << message;
    // The caller sees -1 for every failed fetch; a status such as 404 or 500 goes only into the
    // log.
    if (statusCode != 200) {
        qCCritical(lcUpdateE2eeFolderUsersMetadataJob)
            << "fetch metadata finished with error" << statusCode << message;
        report(-1, updateErrorMessage());
        return;
    }
    const auto metadata = _encryptedFolderMetadataHandler->folderMetadata();
    // A fetch can answer 200 and still leave no valid metadata. That case is reported as 403, to
    // tell it from the -1 of a failed fetch.
    if (!metadata || !metadata->isValid()) {
        report(403,
               tr("Could not add or remove user %1 to access folder %2").arg(_folderUserId, _path));
        return;
    }
    startUpdate();
}

void UpdateE2eeFolderUsersMetadataJob::startUpdate()
{
    // The metadata takes a new user only with a certificate the server's key signed.
    if (_operation == AddUser && !_serverKeyRequested
        && _account->e2e()->serverPublicKey().isEmpty()) {
        // Set before asking, so that the key is requested at most once. If the answer leaves the
        // key empty, the second pass goes on to addUser() instead of asking again without end.
        _serverKeyRequested = true;
        connect(
            _account->e2e(), &ClientSideEncryption::serverPublicKeyFetched, this,
            [this] { startUpdate(); }, Qt::SingleShotConnection);
        _account->e2e()->fetchServerPublicKey(_account);
        return;
    }
    // A nested run skips this block and goes straight to the upload, because its user list does
    // not change.
    if (_operation == AddUser || _operation == RemoveUser) {
        const auto metadata = _encryptedFolderMetadataHandler->folderMetadata();
        if (!metadata) {
            qCDebug(lcUpdateE2eeFolderUsersMetadataJob) << "Metadata is null";
            report(-1, updateErrorMessage());
            return;
        }
        const bool done = _operation == AddUser
            ? metadata->addUser(_folderUserId, _folderUserCertificate)
            : metadata->removeUser(_folderUserId);
        // The upload has not begun at this point, so a refused change leaves the server's metadata
        // as it was.
        if (!done) {
            qCDebug(lcUpdateE2eeFolderUsersMetadataJob)
                << "Could not perform operation" << _operation << "on metadata";
            report(-1, updateErrorMessage());
            return;
        }
    }
    connect(_encryptedFolderMetadataHandler.get(), &EncryptedFolderMetadataHandler::uploadFinished,
            this, &UpdateE2eeFolderUsersMetadataJob::slotUpdateMetadataFinished,
            Qt::UniqueConnection);
    // A nested run passes its parent's lock token. A top-level run passes an empty one unless the
    // caller has set a token.
    _encryptedFolderMetadataHandler->setFolderToken(_folderToken);
    // The lock has to survive the upload, since the nested folders are still to be rewritten under
    // it; the unlock comes later through unlockFolder().
    _encryptedFolderMetadataHandler->uploadMetadata(EncryptedFolderMetadataHandler::KeepLock);
}

void UpdateE2eeFolderUsersMetadataJob::slotUpdateMetadataFinished(int code, const QString &message)
{
    if (code != 200) {
        qCWarning(lcUpdateE2eeFolderUsersMetadataJob)
            << "Update metadata error for folder" << _encryptedFolderMetadataHandler->folderId()
            << "with error" << code << message;
        const QString failure = updateErrorMessage() + QLatin1Char(':') + message;
        // A nested run does not own the lock. It only reports, and the parent unlocks in
        // slotSubJobFinished().
        if (_operation == ReencryptSubfolder) {
            report(code, failure);
            return;
        }
        qCDebug(lcUpdateE2eeFolderUsersMetadataJob) << "Unlocking the folder.";
        // A failure releases the lock even if the caller asked to keep it; keepLock matters only
        // when everything succeeded.
        unlockAndReport(EncryptedFolderMetadataHandler::Failure, code, failure);
        return;
    }

    qCDebug(lcUpdateE2eeFolderUsersMetadataJob) << "Uploading of the metadata success.";
    // A nested run ends here and schedules nothing: the top-level run creates the jobs for the
    // folders below it.
    if (_operation == ReencryptSubfolder) {
        report(200);
        return;
    }
    qCDebug(lcUpdateE2eeFolderUsersMetadataJob) << "Trying to schedule more jobs.";
    scheduleSubJobs();
    startNextSubJobOrFinish();
}

void UpdateE2eeFolderUsersMetadataJob::scheduleSubJobs()
{
    const auto metadata = _encryptedFolderMetadataHandler->folderMetadata();
    if (!metadata || !metadata->isValid() || !_journalDb)
        return;

    // The callback holds metadata by reference, so it has to run before this function returns; it
    // must not be stored for later.
    _journalDb->getFilesBelowPath(
        relativePath().toUtf8(), [this, &metadata](const SyncJournalFileRecord &record) {
            if (record._type != ItemTypeDirectory)
                return;
            // An empty name would make the sub job rewrite the sync root's metadata.
            if (record._e2eMangledName.isEmpty()) {
                qCWarning(lcUpdateE2eeFolderUsersMetadataJob)
                    << "Skipping the nested folder" << record.path() << "without an encrypted name";
                return;
            }
            // The encrypted name is a path below the sync root: with the sync folder "Docs" and
            // the name "ab/cd" the job works on "Docs/ab/cd".
            auto *subJob = new UpdateE2eeFolderUsersMetadataJob(
                _account, _journalDb.data(), _syncFolderRemotePath, ReencryptSubfolder,
                Utility::trailingSlashPath(_syncFolderRemotePath) + record.e2eMangledName(),
                QString(), QSslCertificate());
            // Read after the parent's change and upload, so the nested folders get the keys that
            // the top-level metadata now holds.
            subJob->setMetadataKeyForEncryption(metadata->metadataKeyForEncryption());
            subJob->setMetadataKeyForDecryption(metadata->metadataKeyForDecryption());
            subJob->setKeyChecksums(metadata->keyChecksums());
            // As children, jobs that were never started are deleted together with this one when an
            // earlier job fails.
            subJob->setParent(this);
            subJob->setFolderToken(_encryptedFolderMetadataHandler->folderToken());
            _subJobs.insert(subJob);
            connect(subJob, &UpdateE2eeFolderUsersMetadataJob::finished, this,
                    &UpdateE2eeFolderUsersMetadataJob::slotSubJobFinished);
        });
}

void UpdateE2eeFolderUsersMetadataJob::slotSubJobFinished(int code, const QString &message)
{
    // sender() is valid only while the slot runs from a sub job's signal; a plain call would give
    // null and skip the bookkeeping below.
    auto *subJob = qobject_cast<UpdateE2eeFolderUsersMetadataJob *>(sender());
    if (code != 200) {
        qCDebug(lcUpdateE2eeFolderUsersMetadataJob) << "sub job finished with error" << message;
        // The first failure ends the run: the remaining jobs are not started, and folders
        // rewritten before it keep their new metadata.
        unlockAndReport(EncryptedFolderMetadataHandler::Failure, code, message);
        return;
    }

    if (subJob) {
        // Guards the items against setSubJobSyncItems() on another thread. The lock ends with this
        // block, before the next job starts: QMutex is not recursive, and a job that finished at
        // once would come back here and block.
        QMutexLocker locker(&_subJobSyncItemsMutex);
        // The run's items are keyed by their path below the sync root.
        const QString relative = subJob->relativePath();
        auto found = _subJobSyncItems.find(relative);
        if (found == _subJobSyncItems.end())
            found = _subJobSyncItems.find(subJob->path());
        if (found != _subJobSyncItems.end()) {
            const SyncFileItemPtr &item = found.value();
            // The item is shared through its pointer, so whoever handed in the hash sees the new
            // status too.
            item->_e2eEncryptionStatus = subJob->encryptionStatus();
            item->_e2eEncryptionStatusRemote = subJob->encryptionStatus();
            item->_e2eEncryptionServerCapability
                = EncryptionStatusEnums::encryptionStatusFromApiVersion(
                    _account->capabilities().clientSideEncryptionVersion());
            _subJobSyncItems.erase(found);
        }
        // Has to happen before startNextSubJobOrFinish(), which would otherwise pick the same job
        // again. deleteLater() is needed because the job is still inside its own signal.
        _subJobs.remove(subJob);
        subJob->deleteLater();
    }

    startNextSubJobOrFinish();
}

void UpdateE2eeFolderUsersMetadataJob::startNextSubJobOrFinish()
{
    // One nested folder at a time, all under the top-level folder's lock.
    if (!_subJobs.isEmpty()) {
        // A job stays in the set while it runs. QSet has no fixed order, so nested folders are
        // handled in no particular sequence.
        _subJobs.values().constLast()->start();
        return;
    }
    // Success is reported with the folder still locked; the caller now has to call unlockFolder().
    if (_keepLock) {
        report(200);
        return;
    }
    unlockAndReport(EncryptedFolderMetadataHandler::Success);
}

void UpdateE2eeFolderUsersMetadataJob::unlockAndReport(
    EncryptedFolderMetadataHandler::UnlockFolderWithResult result, int failureCode,
    const QString &failureMessage)
{
    // Stored before the unlock starts, because slotFolderUnlocked() reads them. With Success they
    // stay unread.
    _failureCode = failureCode;
    _failureMessage = failureMessage;
    unlockFolder(result);
}

void UpdateE2eeFolderUsersMetadataJob::unlockFolder(
    EncryptedFolderMetadataHandler::UnlockFolderWithResult result)
{
    // Without a handler there is no lock to lift, so the signal comes at once and a waiting caller
    // is not left hanging.
    if (!_encryptedFolderMetadataHandler) {
        emit folderUnlocked();
        return;
    }
    qCDebug(lcUpdateE2eeFolderUsersMetadataJob) << "Calling Unlock";
    _unlockResult = result;
    // Unique, because a caller's unlock can follow one the job has made itself; a second
    // connection would run the slot twice for one answer.
    connect(_encryptedFolderMetadataHandler.get(), &EncryptedFolderMetadataHandler::folderUnlocked,
            this, &UpdateE2eeFolderUsersMetadataJob::slotFolderUnlocked, Qt::UniqueConnection);
    _encryptedFolderMetadataHandler->unlockFolder(result);
}

void UpdateE2eeFolderUsersMetadataJob::slotFolderUnlocked(const QByteArray &folderId,
                                                          int httpStatus)
{
    // This may trigger deleteLater(), which waits for the event loop, so the members can still be
    // used below.
    emit folderUnlocked();
    // The caller's own unlock after a kept lock: everything was reported already.
    if (_reported)
        return;
    // The earlier failure wins over the unlock's own status: an upload that failed with 500 is
    // reported as 500, even though the unlock answered 200.
    if (_unlockResult == EncryptedFolderMetadataHandler::Failure) {
        report(_failureCode, _failureMessage);
        return;
    }
    if (httpStatus != 200) {
        qCDebug(lcUpdateE2eeFolderUsersMetadataJob)
            << "Failed to unlock a folder" << folderId << httpStatus;
        report(httpStatus, tr("Failed to unlock a folder."));
        return;
    }
    report(200);
}

void UpdateE2eeFolderUsersMetadataJob::report(int code, const QString &message)
{
    // Set before the emit, so that a caller who unlocks directly from finished does not cause a
    // second report.
    _reported = true;
    emit finished(code, message);
}

QByteArray UpdateE2eeFolderUsersMetadataJob::folderToken() const
{
    return _encryptedFolderMetadataHandler ? _encryptedFolderMetadataHandler->folderToken()
                                           : QByteArray();
}

EncryptionStatusEnums::ItemEncryptionStatus
UpdateE2eeFolderUsersMetadataJob::encryptionStatus() const
{
    const auto metadata = _encryptedFolderMetadataHandler
        ? _encryptedFolderMetadataHandler->folderMetadata()
        : QSharedPointer<FolderMetadata>();
    // NotEncrypted is also the answer before metadata has been loaded, so the value is meaningful
    // only after a successful fetch.
    if (!metadata || !metadata->isValid()) {
        qCWarning(lcUpdateE2eeFolderUsersMetadataJob)
            << "_encryptedFolderMetadataHandler->folderMetadata() is invalid";
        return EncryptionStatusEnums::ItemEncryptionStatus::NotEncrypted;
    }
    return metadata->encryptedMetadataEncryptionStatus();
}

void UpdateE2eeFolderUsersMetadataJob::setUserData(const UserData &userData)
{
    _userData = userData;
}

void UpdateE2eeFolderUsersMetadataJob::setFolderToken(const QByteArray &folderToken)
{
    _folderToken = folderToken;
}

void UpdateE2eeFolderUsersMetadataJob::setMetadataKeyForEncryption(const QByteArray &metadataKey)
{
    _metadataKeyForEncryption = metadataKey;
}

void UpdateE2eeFolderUsersMetadataJob::setMetadataKeyForDecryption(const QByteArray &metadataKey)
{
    _metadataKeyForDecryption = metadataKey;
}

void UpdateE2eeFolderUsersMetadataJob::setKeyChecksums(const QSet<QByteArray> &keyChecksums)
{
    _keyChecksums = keyChecksums;
}

void UpdateE2eeFolderUsersMetadataJob::setSubJobSyncItems(
    const QHash<QString, SyncFileItemPtr> &subJobSyncItems)
{
    // Only this job's copy of the hash loses entries as nested runs finish; the caller's hash
    // keeps its own, though both point to the same items.
    QMutexLocker locker(&_subJobSyncItemsMutex);
    _subJobSyncItems = subJobSyncItems;
}

} // namespace ZAV
