#include "propagateremotemkdir.h"

#include "account.h"
#include "asserts.h"
#include "deletejob.h"
#include "filesystem.h"
#include "getfilejob.h"
#include "networkjobs.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "tesselpropagator.h"
#include "webdavnamespaces.h"

#include <QDateTime>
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
    propagator()->_activeJobList.append(this);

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

    SyncJournalFileRecord ancestorRec;
    const bool encryptedAncestor
        = propagator()->_journal->findEncryptedAncestorForRecord(_item->_file, &ancestorRec)
        && ancestorRec.isValid() && ancestorRec.isE2eEncrypted();
    if (!encryptedAncestor) {
        slotStartMkcolJob();
        return;
    }

    // Inside an encrypted folder the folder is created under an encrypted name that the
    // parent's metadata records, under the parent's lock. Until that is part of this build
    // no folder is created there: its name in clear would reach the server.
    qCDebug(lcPropagateRemoteMkdir) << "Error setting up encryption.";
    done(SyncFileItem::NormalError,
         tr("The folder %1 cannot be created inside an encrypted folder by this version")
             .arg(_item->_file),
         ErrorCategory::GenericError);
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
    propagator()->_activeJobList.removeOne(this);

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

    propagator()->_activeJobList.append(this);
    auto *propfindJob = new PropfindJob(propagator()->account(), jobPath, this);
    propfindJob->setProperties({WebDav::tlProperty("share-types"),
                                WebDav::tlProperty("permissions"),
                                WebDav::hxProperty("is-mount-root")});
    connect(propfindJob, &PropfindJob::result, this, &PropagateRemoteMkdir::slotPropfindResult);
    connect(propfindJob, &PropfindJob::finishedWithError, this, [this](QNetworkReply *reply) {
        propagator()->_activeJobList.removeOne(this);
        const auto err = reply ? reply->error() : QNetworkReply::UnknownNetworkError;
        done(SyncFileItem::NormalError, QString(), errorCategoryFromNetworkError(err));
    });
    propfindJob->start();
}

void PropagateRemoteMkdir::slotPropfindResult(const QVariantMap &result)
{
    propagator()->_activeJobList.removeOne(this);

    const auto algorithm = propagator()->account()->serverHasMountRootProperty()
        ? RemotePermissions::DeriveInsideMount
        : RemotePermissions::KeepServerLetters;
    _item->_remotePerm = RemotePermissions::fromServerString(
        result.value(QStringLiteral("permissions")).toString(), algorithm, result);
    _item->_sharedByMe = !result.value(QStringLiteral("share-types")).toString().isEmpty();
    _item->_isShared
        = _item->_remotePerm.hasPermission(RemotePermissions::Shared) || _item->_sharedByMe;
    _item->_lastShareStateFetchedTimestamp = QDateTime::currentMSecsSinceEpoch();

    if (_item->isEncrypted()) {
        // The new folder would become an encrypted folder with metadata of its own here;
        // until that is part of this build it stays a plain folder on the server.
        done(SyncFileItem::NormalError, tr("Failed to encrypt a folder %1").arg(_item->_file),
             ErrorCategory::GenericError);
        return;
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
