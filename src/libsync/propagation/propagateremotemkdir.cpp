#include "propagation/propagateremotemkdir.h"

#include "propagation/encryptfolderjob.h"
#include "propagation/propagateuploadencrypted.h"

#include "account/account.h"
#include "asserts.h"
#include "base/filesystem.h"
#include "network/deletejob.h"
#include "network/webdavjobs.h"
#include "propagation/tesselpropagator.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "transfers/getfilejob.h"
#include "webdavnamespaces.h"

#include <QDateTime>
#include <QDir>
#include <QNetworkReply>

namespace ZAV {

Q_LOGGING_CATEGORY(lcPropagateRemoteMkdir, "brennicdrive.sync.propagator.remotemkdir", QtInfoMsg)

PropagateRemoteMkdir::PropagateRemoteMkdir(TesselPropagator *propagator,
                                           const SyncFileItemPtr &item)
    : PropagateItemJob(propagator, item)
{ }

void PropagateRemoteMkdir::start()
{
    if (propagator()->_abortRequested)
        return;

    qCDebug(lcPropagateRemoteMkdir) << _item->_file;

    // Listed until the MKCOL has ended, through the DELETE before it.
    enterActiveJobList();

    if (!_deleteExisting) {
        slotMkdir();
        return;
    }

    // The file in the way goes first; where it still stands after a failed DELETE, the MKCOL
    // fails on its own.
    auto *job
        = new DeleteJob(propagator()->account(), propagator()->fullRemotePath(_item->_file), this);
    // Only the version discovery saw: a file changed on the server since then stays.
    job->setIfMatchEtag(DeleteJob::conditionEtag(_item->_etag));
    _job = job;
    connect(job, &DeleteJob::finishedSignal, this, &PropagateRemoteMkdir::slotFileInTheWayDeleted);
    job->start();
}

void PropagateRemoteMkdir::slotFileInTheWayDeleted(QNetworkReply *reply)
{
    if (propagator()->_abortRequested)
        return;
    // The file in the way should be gone now: whatever the MKCOL still finds there is no folder
    // that exists already, be it the file a failed DELETE left or something new.
    _onlyWhereNothingStands = true;
    // Another version of the file than the run saw, or none at all: the next run lists the
    // path again.
    if (reply && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 412) {
        propagator()->_journal->schedulePathForRemoteDiscovery(_item->_file);
        propagator()->_anotherSyncNeeded = true;
    }
    slotMkdir();
}

void PropagateRemoteMkdir::slotMkdir()
{
    if (!_item->_originalFile.isEmpty() && !_item->_renameTarget.isEmpty()
        && _item->_renameTarget != _item->_originalFile) {
        const QString existingFile
            = propagator()->fullLocalPath(propagator()->adjustRenamedPath(_item->_originalFile));
        const QString targetFile = propagator()->fullLocalPath(_item->_renameTarget);
        emit propagator()->touchedFile(existingFile);
        emit propagator()->touchedFile(targetFile);
        QString renameError;
        if (!FileSystem::rename(existingFile, targetFile, &renameError)) {
            done(SyncFileItem::NormalError, renameError, ErrorCategory::GenericError);
            return;
        }
    }

    const auto slashPosition = _item->_file.lastIndexOf(QLatin1Char('/'));
    const QString parentPath = slashPosition >= 0 ? _item->_file.left(slashPosition) : QString();

    SyncJournalFileRecord parentRec;
    if (!propagator()->_journal->getFileRecord(parentPath, &parentRec)) {
        done(SyncFileItem::NormalError, QString(), ErrorCategory::GenericError);
        return;
    }

    if (!propagator()->hasEncryptedAncestor(_item->_file)) {
        slotStartMkcolJob();
        return;
    }
    if (!parentRec.isValid() || !parentRec.isE2eEncrypted()) {
        // The parent, new on both sides, is recorded only after its contents: without its
        // encrypted name the folder would be created under clear names.
        propagator()->_anotherSyncNeeded = true;
        done(SyncFileItem::SoftError,
             tr("The folder %1 is created once its encrypted parent folder is synchronized")
                 .arg(QDir::toNativeSeparators(_item->_file)),
             ErrorCategory::GenericError);
        return;
    }

    // Inside an encrypted folder the folder is created under an encrypted name that the
    // parent's metadata records, under the parent's lock.
    const QString remoteParentPath = parentRec._e2eMangledName.isEmpty()
        ? parentPath
        : QString::fromUtf8(parentRec._e2eMangledName);
    _uploadEncryptedHelper
        = new PropagateUploadEncrypted(propagator(), remoteParentPath, _item, this);
    connect(_uploadEncryptedHelper, &PropagateUploadEncrypted::finalized, this,
            &PropagateRemoteMkdir::slotStartEncryptedMkcolJob);
    connect(_uploadEncryptedHelper, &PropagateUploadEncrypted::error, this, [this] {
        qCDebug(lcPropagateRemoteMkdir) << "Error setting up encryption.";
        failAfterUnlock(
            SyncFileItem::FatalError,
            tr("The folder %1 could not be set up in its encrypted folder").arg(_item->_file));
    });
    _uploadEncryptedHelper->start();
}

void PropagateRemoteMkdir::failAfterUnlock(SyncFileItem::Status status, const QString &message)
{
    // A lock taken for the parent's metadata never outlives the item: what was sent under it
    // is rolled back.
    if (_uploadEncryptedHelper && _uploadEncryptedHelper->isFolderLocked()
        && !_uploadEncryptedHelper->isUnlockRunning()) {
        connect(_uploadEncryptedHelper, &PropagateUploadEncrypted::folderUnlocked, this,
                [this, status, message] { done(status, message, ErrorCategory::GenericError); });
        _uploadEncryptedHelper->unlockFolder(EncryptedFolderMetadataHandler::Failure);
        return;
    }
    done(status, message, ErrorCategory::GenericError);
}

void PropagateRemoteMkdir::slotStartEncryptedMkcolJob(const QString &path, const QString &filename,
                                                      quint64 size)
{
    Q_UNUSED(path)
    Q_UNUSED(size)
    if (propagator()->_abortRequested)
        return;

    qCDebug(lcPropagateRemoteMkdir) << filename;

    auto *job = new MkColJob(propagator()->account(), propagator()->fullRemotePath(filename),
                             {{"e2e-token", _uploadEncryptedHelper->folderToken()}}, this);
    _job = job;
    connect(job, &MkColJob::finishedWithError, this, &PropagateRemoteMkdir::slotMkcolJobFinished);
    connect(job, &MkColJob::finishedWithoutError, this,
            &PropagateRemoteMkdir::slotMkcolJobFinished);
    job->start();
}

void PropagateRemoteMkdir::slotStartMkcolJob()
{
    if (propagator()->_abortRequested)
        return;

    qCDebug(lcPropagateRemoteMkdir) << _item->_file;

    auto *job
        = new MkColJob(propagator()->account(), propagator()->fullRemotePath(_item->_file), this);
    _job = job;
    connect(job, &MkColJob::finishedWithError, this, &PropagateRemoteMkdir::slotMkcolJobFinished);
    connect(job, &MkColJob::finishedWithoutError, this,
            &PropagateRemoteMkdir::slotMkcolJobFinished);
    job->start();
}

void PropagateRemoteMkdir::abort(PropagatorJob::AbortType abortType)
{
    abortNetworkJob(_job.data(), abortType);
}

void PropagateRemoteMkdir::slotMkcolJobFinished()
{
    leaveActiveJobList();

    if (!ASSERT(_job))
        return;
    QNetworkReply *reply = _job->reply();

    const QNetworkReply::NetworkError err = reply->error();
    takeReplyDetails(_job.data());
    _item->_fileId = reply->rawHeader("TL-FileId");

    // The error text goes to the item only when the creation failed: a reply without
    // error still has a text, and an item that carries one counts as failed.
    const QString jobErrorString = _job->errorString();
    qCInfo(lcPropagateRemoteMkdir)
        << "mkcol job error string:" << _item->_errorString << jobErrorString;

    const QString jobHttpReasonPhraseString
        = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QString jobPath = _job->path();
    const QByteArray errorBody = err != QNetworkReply::NoError ? reply->readAll() : QByteArray();

    if (_uploadEncryptedHelper && _uploadEncryptedHelper->isFolderLocked()
        && !_uploadEncryptedHelper->isUnlockRunning()) {
        // The parent is unlocked first, whatever the answer was; a folder that was not made
        // takes its entry in the parent's metadata back with it.
        const bool created = _item->_httpErrorCode == 201 || _item->_httpErrorCode == 405;
        connect(_uploadEncryptedHelper, &PropagateUploadEncrypted::folderUnlocked, this,
                [=](const QByteArray &folderId, int httpStatus) {
                    if (created && httpStatus != 200) {
                        // The entry stays under a lock that the next run lifts with a roll
                        // back: the folder is not recorded as made.
                        qCWarning(lcPropagateRemoteMkdir)
                            << "Failed to unlock encrypted folder" << folderId << httpStatus;
                        done(SyncFileItem::FatalError, tr("Failed to unlock encrypted folder."),
                             ErrorCategory::GenericError);
                        return;
                    }
                    finalizeMkColJob(err, jobHttpReasonPhraseString, jobPath, jobErrorString,
                                     errorBody);
                });
        _uploadEncryptedHelper->unlockFolder(created ? EncryptedFolderMetadataHandler::Success
                                                     : EncryptedFolderMetadataHandler::Failure);
        return;
    }

    finalizeMkColJob(err, jobHttpReasonPhraseString, jobPath, jobErrorString, errorBody);
}

void PropagateRemoteMkdir::finalizeMkColJob(QNetworkReply::NetworkError err,
                                            const QString &jobHttpReasonPhraseString,
                                            const QString &jobPath, const QString &jobErrorString,
                                            const QByteArray &errorBody)
{
    if (_item->_httpErrorCode == 405 && _onlyWhereNothingStands) {
        // What stands there now is nothing this run has seen: the next run sees both.
        propagator()->_journal->schedulePathForRemoteDiscovery(_item->_file);
        propagator()->_anotherSyncNeeded = true;
        done(SyncFileItem::SoftError, tr("The item changed on the server since the sync started"),
             ErrorCategory::GenericError);
        return;
    }
    if (_item->_httpErrorCode == 405) {
        qCDebug(lcPropagateRemoteMkdir) << "Folder" << jobPath << "already exists.";
    } else if (err != QNetworkReply::NoError) {
        const SyncFileItem::Status status = classifyError(
            err, _item->_httpErrorCode, &propagator()->_anotherSyncNeeded, errorBody);
        done(status, jobErrorString, errorCategoryFromNetworkError(err));
        return;
    } else if (_item->_httpErrorCode != 201) {
        // A proxy or gateway may answer in the server's place: only "201 Created" means the
        // server made the folder.
        done(SyncFileItem::NormalError,
             tr("Wrong HTTP code returned by server. Expected 201, but received \"%1 %2\".")
                 .arg(_item->_httpErrorCode)
                 .arg(jobHttpReasonPhraseString),
             ErrorCategory::GenericError);
        return;
    }

    enterActiveJobList();
    auto *propfindJob = new PropfindJob(propagator()->account(), jobPath, this);
    QList<QByteArray> properties{WebDav::tlProperty("share-types"),
                                 WebDav::tlProperty("permissions"),
                                 WebDav::hxProperty("is-mount-root")};
    // The encryption requests address a folder by its numeric id, as listings give it.
    if (_uploadEncryptedHelper || _item->isEncrypted())
        properties.append(WebDav::tlProperty("fileid"));
    // A folder that was there already came without a file id in the answer: its record
    // needs the one the server knows it by.
    if (_item->_fileId.isEmpty())
        properties.append(WebDav::tlProperty("id"));
    propfindJob->setProperties(properties);
    connect(propfindJob, &PropfindJob::result, this,
            [this, jobPath](const QVariantMap &result) { slotPropfindResult(result, jobPath); });
    connect(propfindJob, &PropfindJob::finishedWithError, this, [this](QNetworkReply *reply) {
        leaveActiveJobList();
        const auto err = reply ? reply->error() : QNetworkReply::UnknownNetworkError;
        done(SyncFileItem::NormalError, QString(), errorCategoryFromNetworkError(err));
    });
    propfindJob->start();
}

void PropagateRemoteMkdir::slotPropfindResult(const QVariantMap &result, const QString &jobPath)
{
    leaveActiveJobList();

    const auto algorithm = propagator()->account()->serverHasMountRootProperty()
        ? RemotePermissions::DeriveInsideMount
        : RemotePermissions::KeepServerLetters;
    _item->_remotePerm = RemotePermissions::fromServerString(
        result.value(QStringLiteral("permissions")).toString(), algorithm, result);
    _item->_sharedByMe = !result.value(QStringLiteral("share-types")).toString().isEmpty();
    _item->_isShared
        = _item->_remotePerm.hasPermission(RemotePermissions::Shared) || _item->_sharedByMe;
    _item->_lastShareStateFetchedTimestamp = QDateTime::currentMSecsSinceEpoch();
    if (_item->_fileId.isEmpty())
        _item->_fileId = result.value(QStringLiteral("id")).toString().toUtf8();

    if (_uploadEncryptedHelper || _item->isEncrypted()) {
        // A folder made in an encrypted folder is an encrypted folder with metadata of its
        // own.
        enterActiveJobList();
        const QByteArray numericId = result.value(QStringLiteral("fileid")).toString().toUtf8();
        auto *job = new EncryptFolderJob(propagator()->account(), propagator()->_journal,
                                         jobPath.mid(1), _item->_file, propagator()->remotePath(),
                                         numericId.isEmpty() ? _item->_fileId : numericId,
                                         propagator(), _item, this);
        connect(job, &EncryptFolderJob::finished, this,
                &PropagateRemoteMkdir::slotEncryptFolderFinished);
        job->start();
        return;
    }

    success();
}

void PropagateRemoteMkdir::slotEncryptFolderFinished(
    int status, EncryptionStatusEnums::ItemEncryptionStatus encryptionStatus)
{
    if (status != EncryptFolderJob::Success) {
        done(SyncFileItem::FatalError, tr("Failed to encrypt a folder %1").arg(_item->_file),
             ErrorCategory::GenericError);
        return;
    }
    qCDebug(lcPropagateRemoteMkdir) << "Success making the new folder encrypted";
    leaveActiveJobList();
    _item->_e2eEncryptionStatus = encryptionStatus;
    _item->_e2eEncryptionStatusRemote = encryptionStatus;
    if (_item->isEncrypted()) {
        _item->_e2eEncryptionServerCapability
            = EncryptionStatusEnums::encryptionStatusFromApiVersion(
                propagator()->account()->capabilities().clientSideEncryptionVersion());
    }
    success();
}

void PropagateRemoteMkdir::success()
{
    // Only a folder whose contents are all propagated gets its ETag: until then the next
    // run lists it again.
    SyncFileItem itemCopy(*_item);
    itemCopy._etag.clear();

    const auto result = propagator()->updateMetadata(itemCopy);
    if (!result) {
        done(SyncFileItem::FatalError,
             tr("Error writing metadata to the database: %1").arg(result.error()),
             ErrorCategory::GenericError);
        return;
    }
    if (*result == Vfs::ConvertToPlaceholderResult::Locked) {
        // Someone holds the folder: another run does better, this one goes on.
        done(SyncFileItem::SoftError, tr("The file %1 is currently in use").arg(_item->_file),
             ErrorCategory::GenericError);
        return;
    }

    done(SyncFileItem::Success, QString(), ErrorCategory::NoError);
}

} // namespace ZAV
