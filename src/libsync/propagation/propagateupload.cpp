#include "propagation/propagateupload.h"

#include "propagation/propagateuploadencrypted.h"

#include "account/account.h"
#include "asserts.h"
#include "base/filesystem.h"
#include "checksums.h"
#include "network/abstractnetworkjob.h"
#include "network/deletejob.h"
#include "propagation/tesselpropagator.h"
#include "syncjournalfilerecord.h"
#include "transfers/polljob.h"
#include "transfers/putfilejob.h"
#include "transfers/uploadreply.h"
#include "utility.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>

#include <cmath>

namespace ZAV {

Q_LOGGING_CATEGORY(lcPropagateUpload, "brennicdrive.sync.propagator.upload", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPropagateUploadV1, "brennicdrive.sync.propagator.upload.v1", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPropagateUploadNG, "brennicdrive.sync.propagator.upload.ng", QtInfoMsg)

std::chrono::milliseconds PropagateUploadFileCommon::minimumFileAgeForUpload
    = std::chrono::milliseconds(2000);

PropagateUploadFileCommon::PropagateUploadFileCommon(TesselPropagator *propagator,
                                                     const SyncFileItemPtr &item)
    : PropagateItemJob(propagator, item)
{ }

PropagateUploadFileCommon::~PropagateUploadFileCommon() = default;

bool PropagateUploadFileCommon::isLikelyFinishedQuickly()
{
    return _item->_size < TesselPropagator::smallFileSize();
}

void PropagateUploadFileCommon::done(SyncFileItem::Status status, const QString &errorString,
                                     ErrorCategory category)
{
    _finished = true;
    if (_uploadEncryptedHelper) {
        // A failure never leaves the encrypted folder locked: what was sent under the lock
        // is rolled back, and the failure is reported once the lock is gone.
        if (status != SyncFileItem::Success && !_encryptedFolderUnlockEnded
            && _uploadEncryptedHelper->isFolderLocked()) {
            _pendingStatus = status;
            _pendingMessage = errorString;
            _pendingCategory = category;
            connect(_uploadEncryptedHelper, &PropagateUploadEncrypted::folderUnlocked, this,
                    &PropagateUploadFileCommon::slotFolderUnlocked, Qt::UniqueConnection);
            // An unlock under way reports to the same slot, which then reports this failure.
            if (!_uploadEncryptedHelper->isUnlockRunning())
                _uploadEncryptedHelper->unlockFolder(EncryptedFolderMetadataHandler::Failure);
            return;
        }
        _uploadEncryptedHelper->removeEncryptedTemporaryFile();
    }
    if (status != SyncFileItem::Success && localFileChangedSinceChecksum())
        keepRewriteForContentCheck();
    PropagateItemJob::done(status, errorString, category);
}

void PropagateUploadFileCommon::start()
{
    // A local rename that must happen before the file goes up.
    const QString originalFile = _item->_originalFile;
    if (!originalFile.isEmpty() && !_item->_renameTarget.isEmpty()
        && originalFile != _item->_renameTarget) {
        const QString source
            = propagator()->fullLocalPath(propagator()->adjustRenamedPath(originalFile));
        const QString target = propagator()->fullLocalPath(_item->_renameTarget);
        QString renameError;
        if (!FileSystem::rename(source, target, &renameError)) {
            done(SyncFileItem::NormalError, renameError);
            return;
        }
        emit propagator()->touchedFile(source);
        emit propagator()->touchedFile(target);
    }

    const auto slash = _item->_file.lastIndexOf(QLatin1Char('/'));
    const QString parentPath = slash < 0 ? QString() : _item->_file.left(slash);
    SyncJournalFileRecord parentRecord;
    if (!propagator()->_journal->getFileRecord(parentPath, &parentRecord)) {
        done(SyncFileItem::NormalError, QString());
        return;
    }

    const AccountPtr account = propagator()->account();
    const bool encryptedParent = parentRecord.isValid() && parentRecord.isE2eEncrypted();
    if (account->capabilities().clientSideEncryptionAvailable() && !encryptedParent
        && propagator()->hasEncryptedAncestor(_item->_file)) {
        // The parent, new on both sides, is recorded only after its contents: without its
        // encrypted name the file would go up in clear.
        propagator()->_anotherSyncNeeded = true;
        done(SyncFileItem::SoftError,
             tr("File %1 is uploaded once its encrypted folder is synchronized")
                 .arg(QDir::toNativeSeparators(_item->_file)));
        return;
    }
    if (account->capabilities().clientSideEncryptionAvailable() && encryptedParent) {
        // Files of an end-to-end encrypted folder go up encrypted, under their encrypted name.
        const QString remoteParentPath = parentRecord._e2eMangledName.isEmpty()
            ? parentPath
            : QString::fromUtf8(parentRecord._e2eMangledName);
        _uploadEncryptedHelper
            = new PropagateUploadEncrypted(propagator(), remoteParentPath, _item, this);
        connect(_uploadEncryptedHelper, &PropagateUploadEncrypted::finalized, this,
                &PropagateUploadFileCommon::setupEncryptedFile);
        connect(_uploadEncryptedHelper, &PropagateUploadEncrypted::error, this,
                &PropagateUploadFileCommon::encryptionSetupFailed);
        _uploadEncryptedHelper->start();
        return;
    }

    _uploadingEncrypted = false;
    _fileToUpload._file = _item->_file;
    _fileToUpload._path = propagator()->fullLocalPath(_item->_file);
    _fileToUpload._size = _item->_size;
    startUploadFile();
}

void PropagateUploadFileCommon::encryptionSetupFailed()
{
    qCDebug(lcPropagateUpload) << "Error setting up encryption.";
    done(SyncFileItem::FatalError, tr("Failed to upload encrypted file."));
}

void PropagateUploadFileCommon::setupEncryptedFile(const QString &path, const QString &filename,
                                                   quint64 size)
{
    qCDebug(lcPropagateUpload) << "Starting to upload encrypted file" << path << filename << size;
    _uploadingEncrypted = true;
    _fileToUpload._path = path;
    _fileToUpload._file = filename;
    _fileToUpload._size = qint64(size);
    startUploadFile();
}

void PropagateUploadFileCommon::startUploadFile()
{
    if (propagator()->_abortRequested)
        return;

    // Only the user ends such a clash. Held back as a failing server request would be, the
    // refusal turns into a blacklisted error from the next run on, which lets the removals
    // of folders run; never held back, it would keep them from running run after run.
    if (propagator()->hasCaseClashAccessibilityProblem(_fileToUpload._file)) {
        _item->_errorMayBeBlacklisted = true;
        done(SyncFileItem::NormalError,
             tr("File %1 cannot be uploaded because another file with the same name, differing "
                "only in case, exists")
                 .arg(QDir::toNativeSeparators(_item->_file)));
        return;
    }

    // A folder that refused a larger file before keeps refusing: save the transfer.
    const QString quotaKey = QFileInfo(_fileToUpload._file).path();
    const qint64 quotaGuess
        = propagator()->_folderQuota.value(quotaKey, std::numeric_limits<qint64>::max());
    if (_fileToUpload._size > quotaGuess) {
        _item->_httpErrorCode = 507;
        emit propagator()->insufficientRemoteStorage();
        done(SyncFileItem::DetailError,
             tr("Upload of %1 exceeds the quota for the folder")
                 .arg(Utility::octetsToString(_fileToUpload._size)));
        return;
    }

    // The folder the file replaces keeps what is still to be moved out of it, or was never
    // read: the file waits.
    if (_deleteExisting && propagator()->folderMustStayForNow(*_item)) {
        propagator()->_anotherSyncNeeded = true;
        slotOnErrorStartFolderUnlock(
            SyncFileItem::SoftError,
            tr("The folder %1 is kept for now: not all it holds is synced yet")
                .arg(QDir::toNativeSeparators(_item->_file)));
        return;
    }

    enterActiveJobList();

    if (!_deleteExisting) {
        slotComputeContentChecksum();
        return;
    }

    qCDebug(lcPropagateUpload) << "Deleting the existing item first" << _fileToUpload._file;
    // A failed DELETE does not stop the upload, which then only creates the file: where the
    // old item or anything else still stands, the upload fails on its own.
    auto *job = new DeleteJob(propagator()->account(),
                              propagator()->fullRemotePath(_fileToUpload._file), this);
    // Only what discovery saw goes: a folder that took new files since then stays, and so
    // does whatever replaced it on the server.
    job->setIfMatchEtag(DeleteJob::conditionEtag(_item->_etag));
    _jobs.append(job);
    connect(job, &DeleteJob::finishedSignal, this,
            &PropagateUploadFileCommon::slotExistingItemDeleted);
    connect(job, &QObject::destroyed, this, &PropagateUploadFileCommon::slotJobDestroyed);
    job->start();
}

void PropagateUploadFileCommon::slotExistingItemDeleted(QNetworkReply *reply)
{
    if (auto *deleteJob = qobject_cast<AbstractNetworkJob *>(sender()))
        slotJobDestroyed(deleteJob);
    if (!reply || reply->error() != QNetworkReply::NoError) {
        // Not known to be gone: another version than the run saw may stand there (412), a file
        // the server made of it since, the folder itself, or nothing at all. The upload may
        // only create the file, never overwrite what nobody here has seen; the next run lists
        // the path again.
        _onlyWhereNothingStands = true;
        propagator()->_journal->schedulePathForRemoteDiscovery(_item->_file);
        propagator()->_anotherSyncNeeded = true;
    }
    slotComputeContentChecksum();
}

void PropagateUploadFileCommon::slotComputeContentChecksum()
{
    if (propagator()->_abortRequested || _state == Finished)
        return;

    const QString filePath = propagator()->fullLocalPath(_item->_file);
    // The moment first, then the state: a later write bears a time of that second or after.
    _item->_recordedAt = QDateTime::currentSecsSinceEpoch();
    _stateAtChecksum = FileSystem::fileState(filePath);
    _item->_modtime = FileSystem::getModTime(filePath);
    if (_item->_modtime <= 0) {
        slotOnErrorStartFolderUnlock(
            SyncFileItem::NormalError,
            tr("File %1 has invalid modification time. Do not upload to the server.")
                .arg(QDir::toNativeSeparators(_item->_file)));
        return;
    }

    if (computesChecksumsWhileSending()) {
        // The bytes go out while their checksum is computed; the final request carries it.
        _checksumsWhileSending = true;
        slotStartUpload(QByteArray(), QByteArray());
        return;
    }
    computeChecksums();
}

void PropagateUploadFileCommon::computeChecksums()
{
    const QByteArray checksumType
        = propagator()->account()->capabilities().preferredUploadChecksumType();
    // Discovery may have computed the checksum already, of the clear file: what goes up
    // encrypted has a checksum of its own.
    QByteArray existingType;
    QByteArray existingChecksum;
    if (!_uploadingEncrypted
        && parseChecksumHeader(_item->_checksumHeader, &existingType, &existingChecksum)
        && existingType == checksumType) {
        slotComputeTransmissionChecksum(existingType, existingChecksum);
        return;
    }

    auto *computeChecksum = new ComputeChecksum(this);
    computeChecksum->setChecksumType(checksumType);
    connect(computeChecksum, &ComputeChecksum::done, this,
            &PropagateUploadFileCommon::slotComputeTransmissionChecksum);
    connect(computeChecksum, &ComputeChecksum::done, computeChecksum, &QObject::deleteLater);
    computeChecksum->start(_fileToUpload._path);
}

void PropagateUploadFileCommon::slotComputeTransmissionChecksum(
    const QByteArray &contentChecksumType, const QByteArray &contentChecksum)
{
    _item->_checksumHeader = makeChecksumHeader(contentChecksumType, contentChecksum);

    // A content checksum of a type the server takes serves as the transmission one too.
    const auto &capabilities = propagator()->account()->capabilities();
    if (capabilities.supportedChecksumTypes().contains(contentChecksumType)) {
        slotTransmissionChecksumComputed(contentChecksumType, contentChecksum);
        return;
    }

    auto *computeChecksum = new ComputeChecksum(this);
    computeChecksum->setChecksumType(uploadChecksumEnabled() ? capabilities.uploadChecksumType()
                                                             : QByteArray());
    connect(computeChecksum, &ComputeChecksum::done, this,
            &PropagateUploadFileCommon::slotTransmissionChecksumComputed);
    connect(computeChecksum, &ComputeChecksum::done, computeChecksum, &QObject::deleteLater);
    computeChecksum->start(_fileToUpload._path);
}

void PropagateUploadFileCommon::slotTransmissionChecksumComputed(
    const QByteArray &transmissionChecksumType, const QByteArray &transmissionChecksum)
{
    if (!_checksumsWhileSending) {
        slotStartUpload(transmissionChecksumType, transmissionChecksum);
        return;
    }
    _transmissionChecksumHeader
        = makeChecksumHeader(transmissionChecksumType, transmissionChecksum);
    if (_item->_checksumHeader.isEmpty())
        _item->_checksumHeader = _transmissionChecksumHeader;
    checksumsComputed();
}

void PropagateUploadFileCommon::slotStartUpload(const QByteArray &transmissionChecksumType,
                                                const QByteArray &transmissionChecksum)
{
    // Before anything can end the job; the subclass lists it again per request.
    leaveActiveJobList();

    _transmissionChecksumHeader
        = makeChecksumHeader(transmissionChecksumType, transmissionChecksum);
    if (_item->_checksumHeader.isEmpty())
        _item->_checksumHeader = _transmissionChecksumHeader;

    const QString fullFilePath = _fileToUpload._path;
    const QString originalFilePath = propagator()->fullLocalPath(_item->_file);

    if (!FileSystem::fileExists(fullFilePath)) {
        slotOnErrorStartFolderUnlock(SyncFileItem::SoftError,
                                     tr("File Removed (start upload) %1").arg(fullFilePath));
        return;
    }

    const auto invalidModtime = [this] {
        slotOnErrorStartFolderUnlock(
            SyncFileItem::NormalError,
            tr("File %1 has invalid modification time. Do not upload to the server.")
                .arg(QDir::toNativeSeparators(_item->_file)));
    };
    const qint64 prevModtime = _item->_modtime;
    if (prevModtime <= 0) {
        invalidModtime();
        return;
    }
    _item->_modtime = FileSystem::getModTime(originalFilePath);
    if (_item->_modtime <= 0) {
        invalidModtime();
        return;
    }
    if (prevModtime != _item->_modtime || localFileChangedSinceChecksum()) {
        propagator()->_anotherSyncNeeded = true;
        qCDebug(lcPropagateUpload) << "prevModtime" << prevModtime << "Curr" << _item->_modtime;
        slotOnErrorStartFolderUnlock(SyncFileItem::SoftError,
                                     tr("Local file changed during syncing. It will be resumed."));
        return;
    }

    _fileToUpload._size = FileSystem::getSize(fullFilePath);
    _item->_size = FileSystem::getSize(originalFilePath);

    // A file written moments ago is probably still being written.
    const qint64 ageMsec
        = Utility::qDateTimeFromTime_t(_item->_modtime).msecsTo(QDateTime::currentDateTimeUtc());
    if (ageMsec < minimumFileAgeForUpload.count() && ageMsec > -10000) {
        propagator()->_anotherSyncNeeded = true;
        slotOnErrorStartFolderUnlock(SyncFileItem::SoftError,
                                     tr("Local file changed during sync."));
        return;
    }

    doStartUpload();
}

QMap<QByteArray, QByteArray> PropagateUploadFileCommon::headers()
{
    if (_item->_modtime <= 0)
        qCWarning(lcPropagateUpload) << "invalid modified time" << _item->_file << _item->_modtime;
    auto headers = fileHeaders(*_item, propagator()->_journal, QByteArrayLiteral("X-TL-Mtime"),
                               _deleteExisting, _onlyWhereNothingStands);
    if (_uploadEncryptedHelper && !_uploadEncryptedHelper->folderToken().isEmpty())
        headers[QByteArrayLiteral("e2e-token")] = _uploadEncryptedHelper->folderToken();
    return headers;
}

QMap<QByteArray, QByteArray> PropagateUploadFileCommon::fileHeaders(const SyncFileItem &item,
                                                                    SyncJournalDb *journal,
                                                                    const QByteArray &mtimeHeader,
                                                                    bool deleteExisting,
                                                                    bool onlyWhereNothingStands)
{
    QMap<QByteArray, QByteArray> headers;
    headers[QByteArrayLiteral("Content-Type")] = QByteArrayLiteral("application/octet-stream");
    headers[mtimeHeader] = QByteArray::number(item._modtime);
    if (qEnvironmentVariableIntValue("TESSEL_LAZYOPS"))
        headers[QByteArrayLiteral("TL-LazyOps")] = QByteArrayLiteral("true");
    if (item._file.contains(QLatin1String(".sys.admin#recall#")))
        headers[QByteArrayLiteral("TL-Tag")] = QByteArrayLiteral(".sys.admin#recall#");

    if (!item._etag.isEmpty() && item._etag != "empty_etag"
        && item._instruction != TARVO_INSTRUCTION_NEW
        && item._instruction != TARVO_INSTRUCTION_TYPE_CHANGE && !deleteExisting) {
        // Only overwrite what the run saw; the server answers 412 otherwise.
        headers[QByteArrayLiteral("If-Match")] = '"' + item._etag + '"';
    } else if ((item._instruction == TARVO_INSTRUCTION_NEW && !deleteExisting)
               || onlyWhereNothingStands) {
        // Nor a file that appeared on the server since discovery saw none there: the next
        // run sees both.
        headers[QByteArrayLiteral("If-None-Match")] = QByteArrayLiteral("*");
    }

    // Tell the server where a conflict file came from.
    const auto conflictRecord = journal->conflictRecord(item._file.toUtf8());
    if (conflictRecord.isValid()) {
        headers[QByteArrayLiteral("TL-Conflict")] = "1";
        if (!conflictRecord._initialBasePath.isEmpty())
            headers[QByteArrayLiteral("TL-ConflictInitialBasePath")]
                = conflictRecord._initialBasePath;
        if (!conflictRecord._baseFileId.isEmpty())
            headers[QByteArrayLiteral("TL-ConflictBaseFileId")] = conflictRecord._baseFileId;
        if (conflictRecord._baseModtime != -1)
            headers[QByteArrayLiteral("TL-ConflictBaseMtime")]
                = QByteArray::number(conflictRecord._baseModtime);
        if (!conflictRecord._baseEtag.isEmpty())
            headers[QByteArrayLiteral("TL-ConflictBaseEtag")] = conflictRecord._baseEtag;
    }
    return headers;
}

bool PropagateUploadFileCommon::localFileChangedSinceChecksum() const
{
    if (!_stateAtChecksum.isValid())
        return false;
    const FileSystem::FileState now
        = FileSystem::fileState(propagator()->fullLocalPath(_item->_file));
    if (!now.isValid() || now == _stateAtChecksum)
        return false;
    qCInfo(lcPropagateUpload) << _item->_file << "changed since its checksum was taken:"
                              << _stateAtChecksum.mtimeNsec << now.mtimeNsec
                              << _stateAtChecksum.ctimeNsec << now.ctimeNsec;
    return true;
}

void PropagateUploadFileCommon::recordForContentCheck()
{
    _item->_recordedAt = _item->_modtime;
}

QByteArray PropagateUploadFileCommon::lockTokenCondition() const
{
    if (_item->_lockOwnerType != SyncFileItem::TokenLock
        || _item->_locked != SyncFileItem::LockedItem)
        return {};
    return "<" + propagator()->account()->davUrl().toString().toUtf8()
        + _fileToUpload._file.toUtf8() + "> (<opaquelocktoken:" + _item->_lockToken.toUtf8() + ">)";
}

void PropagateUploadFileCommon::startPollJob(const QString &path)
{
    auto *job = new PollJob(propagator()->account(), path, _item, propagator()->_journal,
                            propagator()->localPath(), this);
    connect(job, &PollJob::finishedSignal, this, &PropagateUploadFileCommon::slotPollFinished);

    // A run that ends before the server has finished leaves the entry for a later run.
    SyncJournalDb::PollInfo info;
    info._file = _item->_file;
    info._url = path;
    info._modtime = _item->_modtime;
    if (info._modtime <= 0)
        qCWarning(lcPropagateUpload) << "invalid modified time" << _item->_file << _item->_modtime;
    info._fileSize = _item->_size;
    propagator()->_journal->setPollInfo(info);
    propagator()->_journal->commit(QStringLiteral("add poll info"));
    enterActiveJobList();
    job->start();
}

void PropagateUploadFileCommon::slotPollFinished()
{
    auto *job = qobject_cast<PollJob *>(sender());
    ASSERT(job);
    leaveActiveJobList();
    if (_state == Finished)
        return;
    if (_item->_status != SyncFileItem::Success) {
        done(_item->_status, _item->_errorString);
        return;
    }
    finalize();
}

void PropagateUploadFileCommon::checkResettingErrors()
{
    const int code = _item->_httpErrorCode;
    if (code != 412
        && !propagator()
                ->account()
                ->capabilities()
                .httpErrorCodesThatResetFailingChunkedUploads()
                .contains(code))
        return;
    SyncJournalDb *journal = propagator()->_journal;
    auto uploadInfo = journal->getUploadInfo(_item->_file);
    uploadInfo._errorCount += 1;
    if (uploadInfo._errorCount > 3) {
        qCInfo(lcPropagateUpload) << "Reset transfer of" << _item->_file << "due to repeated error"
                                  << code;
        uploadInfo = SyncJournalDb::UploadInfo();
    } else {
        qCInfo(lcPropagateUpload) << "Error count for maybe-reset error" << code << "on file"
                                  << _item->_file << "is" << uploadInfo._errorCount;
    }
    journal->setUploadInfo(_item->_file, uploadInfo);
    journal->commit(QStringLiteral("Upload info"));
}

void PropagateUploadFileCommon::commonErrorHandling(AbstractNetworkJob *job)
{
    QByteArray replyContent;
    QString errorString = job->errorStringParsingBody(&replyContent);
    qCDebug(lcPropagateUpload) << replyContent;

    // The server refuses what it got when the file changed under the upload (its checksum no
    // longer matches, chunks differ). That is no fault of the file or the server: nothing is
    // held back, and the next run uploads the new content.
    if (!FileSystem::verifyFileUnchanged(propagator()->fullLocalPath(_item->_file), _item->_size,
                                         _item->_modtime)
        || localFileChangedSinceChecksum()) {
        qCInfo(lcPropagateUpload) << "Upload of" << _item->_file << "failed with"
                                  << _item->_httpErrorCode << errorString
                                  << "after the file changed locally";
        propagator()->_anotherSyncNeeded = true;
        distrustTransferredParts();
        // A failure without a server status is never put on the error blacklist.
        _item->_httpErrorCode = 0;
        abortWithError(SyncFileItem::SoftError, tr("Local file changed during sync."));
        return;
    }

    if (_item->_httpErrorCode == 412) {
        // The server has a newer version: look again next time.
        propagator()->_journal->schedulePathForRemoteDiscovery(_item->_file);
        propagator()->_anotherSyncNeeded = true;
    }

    checkResettingErrors();

    SyncFileItem::Status status
        = UploadReply::classifyError(job->reply()->error(), _item->_httpErrorCode,
                                     &propagator()->_anotherSyncNeeded, replyContent);
    ErrorCategory category = errorCategoryFromNetworkError(job->reply()->error());

    if (_item->_httpErrorCode == 507) {
        // Files of this size or more will not fit into the folder either.
        const QString quotaKey = QFileInfo(_item->_file).path();
        const qint64 guess = _fileToUpload._size - 1;
        auto &folderQuota = propagator()->_folderQuota;
        folderQuota.insert(quotaKey, qMin(folderQuota.value(quotaKey, guess), guess));
        errorString = tr("Upload of %1 exceeds the quota for the folder")
                          .arg(Utility::octetsToString(_fileToUpload._size));
        emit propagator()->insufficientRemoteStorage();
        status = SyncFileItem::DetailError;
        category = ErrorCategory::InsufficientRemoteStorage;
    }

    if (_item->_httpErrorCode == 400) {
        const QString exception = job->errorStringParsingBodyException(replyContent);
        if (exception.endsWith(QLatin1String("\\InvalidPath"))) {
            errorString = tr("Unable to upload an item with invalid characters");
            status = SyncFileItem::FileNameInvalidOnServer;
        }
    }

    abortWithError(status, errorString, category);
}

qint64 PropagateUploadFileCommon::lastJobTimeout(qint64 currentTimeoutMsec, qint64 fileSize)
{
    constexpr qint64 cap = 30 * 60 * 1000;
    const qint64 sizeBased = std::llround(double(fileSize) * 180000.0 / 1e9);
    return qMax(qMin(sizeBased, cap - 1), qMin(currentTimeoutMsec, cap));
}

void PropagateUploadFileCommon::adjustLastJobTimeout(AbstractNetworkJob *job, qint64 fileSize)
{
    job->setTimeout(lastJobTimeout(job->timeoutMsec(), fileSize));
}

void PropagateUploadFileCommon::slotJobDestroyed(QObject *job)
{
    _jobs.erase(std::remove(_jobs.begin(), _jobs.end(), job), _jobs.end());
}

bool PropagateUploadFileCommon::isOwnAbort(AbstractNetworkJob *job) const
{
    return _aborting && job->reply()
        && job->reply()->error() == QNetworkReply::OperationCanceledError;
}

void PropagateUploadFileCommon::abortNetworkJobs(
    AbortType abortType, const std::function<bool(AbstractNetworkJob *job)> &mayAbortJob)
{
    if (_aborting)
        return;
    _aborting = true;

    // Counts the requests still running; each reports its end.
    auto runningCount = QSharedPointer<int>::create(0);
    auto oneAbortFinished = [this, runningCount]() {
        --*runningCount;
        if (*runningCount == 0)
            emit abortFinished();
    };

    const auto jobs = _jobs;
    for (AbstractNetworkJob *job : jobs) {
        QNetworkReply *reply = job->reply();
        if (!reply || !reply->isRunning())
            continue;
        ++*runningCount;
        if (!mayAbortJob(job))
            continue;
        if (abortType == AbortType::Asynchronous)
            connect(reply, &QNetworkReply::finished, this, oneAbortFinished);
        reply->abort();
    }

    if (*runningCount == 0 && abortType == AbortType::Asynchronous)
        emit abortFinished();
}

void PropagateUploadFileCommon::abortWithError(SyncFileItem::Status status, const QString &error,
                                               ErrorCategory category)
{
    if (_aborting)
        return;
    abort(AbortType::Synchronous);
    done(status, error, category);
}

void releaseOnlineOnlyPin(const TesselPropagator &propagator, const SyncFileItem &item)
{
    if (item._instruction != TARVO_INSTRUCTION_NEW
        && item._instruction != TARVO_INSTRUCTION_TYPE_CHANGE)
        return;
    const auto vfs = propagator.syncOptions()._vfs;
    if (!vfs)
        return;
    const auto pin = vfs->pinState(item._file);
    if (pin && *pin == PinState::OnlineOnly && !vfs->setPinState(item._file, PinState::Unspecified))
        qCWarning(lcPropagateUpload)
            << "Could not set pin state of" << item._file << "to unspecified";
}

void PropagateUploadFileCommon::keepRewriteForContentCheck()
{
    SyncJournalDb &journal = *propagator()->_journal;
    const QString &file = _item->_file;
    const QString fullPath = propagator()->fullLocalPath(file);
    SyncJournalFileRecord record;
    if (!journal.getFileRecord(file, &record) || !record.isValid() || record.isDirectory()
        || record.isRacilyClean() || record._modtime <= 0)
        return;
    // Where time or size differ, they tell of the change already.
    if (record._modtime != FileSystem::getModTime(fullPath)
        || record._fileSize != FileSystem::getSize(fullPath))
        return;
    record._recordedAt = record._modtime;
    const auto written = journal.setFileRecord(record);
    if (!written) {
        qCWarning(lcPropagateUpload) << "Could not mark the record of" << file
                                     << "for a check of its content" << written.error();
    }
}

bool PropagateUploadFileCommon::handleFinalReply(AbstractNetworkJob *job)
{
    QNetworkReply *reply = job->reply();
    takeReplyDetails(job);

    if (reply->error() != QNetworkReply::NoError) {
        // Before the error handling reads the body and completes the item, whose report
        // looks at the exception.
        const auto exception = getExceptionFromReply(reply);
        _item->_errorExceptionName = QString::fromUtf8(exception.first);
        _item->_errorExceptionMessage = QString::fromUtf8(exception.second);
        commonErrorHandling(job);
        return true;
    }

    // The server goes on with the file on its own; ask it until it has finished.
    if (_item->_httpErrorCode == 202) {
        const QString path = QString::fromUtf8(reply->rawHeader("TL-JobStatus-Location"));
        if (path.isEmpty()) {
            done(SyncFileItem::NormalError, tr("Poll URL missing"));
            return true;
        }
        _finished = true;
        startPollJob(path);
        return true;
    }
    return false;
}

void PropagateUploadFileCommon::finalize()
{
    if (_uploadingEncrypted && _uploadEncryptedHelper->isFolderLocked()) {
        unlockEncryptedFolderAfterUpload();
        return;
    }

    const QString quotaKey = QFileInfo(_item->_file).path();
    auto &folderQuota = propagator()->_folderQuota;
    if (folderQuota.contains(quotaKey))
        folderQuota[quotaKey] -= _fileToUpload._size;

    const auto result = propagator()->updateMetadata(*_item, Vfs::DatabaseMetadata);
    if (!result) {
        done(SyncFileItem::FatalError, tr("Error updating metadata: %1").arg(result.error()));
        return;
    }
    if (*result == Vfs::ConvertToPlaceholderResult::Locked) {
        done(SyncFileItem::SoftError, tr("The file %1 is currently in use").arg(_item->_file));
        return;
    }

    releaseOnlineOnlyPin(*propagator(), *_item);

    propagator()->_journal->setUploadInfo(_item->_file, SyncJournalDb::UploadInfo());
    propagator()->commitJournalSoon(QStringLiteral("upload file start"));

    done(SyncFileItem::Success);
}

void PropagateUploadFileCommon::unlockEncryptedFolderAfterUpload()
{
    _pendingStatus = SyncFileItem::NoStatus;
    _pendingMessage.clear();
    connect(_uploadEncryptedHelper, &PropagateUploadEncrypted::folderUnlocked, this,
            &PropagateUploadFileCommon::slotFolderUnlocked, Qt::UniqueConnection);
    _uploadEncryptedHelper->unlockFolder();
}

void PropagateUploadFileCommon::slotOnErrorStartFolderUnlock(SyncFileItem::Status status,
                                                             const QString &errorString)
{
    // An encrypted folder is unlocked by done() before the failure is reported.
    done(status, errorString);
}

void PropagateUploadFileCommon::slotFolderUnlocked(const QByteArray &folderId, int httpReturnCode)
{
    _encryptedFolderUnlockEnded = true;
    if (_pendingStatus != SyncFileItem::NoStatus) {
        // The failure that had the folder unlocked is what the item reports.
        if (httpReturnCode != 200)
            qCWarning(lcPropagateUpload)
                << "Failed to unlock encrypted folder" << folderId << httpReturnCode;
        const SyncFileItem::Status status = std::exchange(_pendingStatus, SyncFileItem::NoStatus);
        done(status, _pendingMessage, _pendingCategory);
        return;
    }
    if (httpReturnCode == 200) {
        finalize();
        return;
    }
    // The content is on the server, but its metadata is still under the lock, which the
    // next run lifts and rolls back: the file is not in sync yet.
    qCWarning(lcPropagateUpload) << "Failed to unlock encrypted folder" << folderId
                                 << httpReturnCode;
    done(SyncFileItem::FatalError, tr("Failed to unlock encrypted folder."));
}

} // namespace ZAV
