#include "propagation/propagateremotedelete.h"

#include "propagation/propagateremotedeleteencrypted.h"
#include "propagation/propagateremotedeleteencryptedrootfolder.h"

#include "account/account.h"
#include "asserts.h"
#include "base/filesystem.h"
#include "logging/logger.h"
#include "propagation/tesselpropagator.h"
#include "syncjournaldb.h"
#include "transfers/getfilejob.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>

namespace ZAV {

Q_LOGGING_CATEGORY(lcPropagateRemoteDelete, "brennicdrive.sync.propagator.remotedelete", QtInfoMsg)

PropagateRemoteDelete::PropagateRemoteDelete(TesselPropagator *propagator,
                                             const SyncFileItemPtr &item)
    : PropagateItemJob(propagator, item)
{ }

void PropagateRemoteDelete::start()
{
    qCInfo(lcPropagateRemoteDelete) << "Start propagate remote delete job for" << _item->_file;
    qCInfo(lcPermanentLog) << "delete" << _item->_file << _item->_discoveryResult;

    if (propagator()->_abortRequested)
        return;

    if (_item->isDirectory() && propagator()->folderMustStayForNow(*_item)) {
        propagator()->_anotherSyncNeeded = true;
        done(SyncFileItem::SoftError,
             tr("The folder %1 is kept for now: not all it holds is synced yet").arg(_item->_file),
             ErrorCategory::GenericError);
        return;
    }

    if (backHereSinceDiscovery()) {
        // Moved back or made again after discovery found it gone: deleting the server's copy
        // now would leave the one here looking unchanged beside a deletion on the server, and
        // the next run would delete it here too. The next run looks at it again.
        propagator()->_anotherSyncNeeded = true;
        done(SyncFileItem::SoftError,
             tr("%1 is back since discovery: it is not deleted on the server")
                 .arg(QDir::toNativeSeparators(_item->_file)),
             ErrorCategory::GenericError);
        return;
    }

    if (_item->_encryptedFileName.isEmpty() && !_item->isEncrypted()) {
        createDeleteJob(_item->_file);
        return;
    }

    // The server knows an encrypted item by another name, and its folder's metadata must
    // lose the entry under the folder's lock: the encrypted delete does both. A top-level
    // encrypted folder has no encrypted name of its own.
    if (_item->_encryptedFileName.isEmpty())
        _deleteEncryptedHelper
            = new PropagateRemoteDeleteEncryptedRootFolder(propagator(), _item, this);
    else
        _deleteEncryptedHelper = new PropagateRemoteDeleteEncrypted(propagator(), _item, this);
    connect(_deleteEncryptedHelper, &BasePropagateRemoteDeleteEncrypted::finished, this,
            [this](bool success) {
                if (success) {
                    done(SyncFileItem::Success, QString(), ErrorCategory::NoError);
                    return;
                }
                SyncFileItem::Status status = SyncFileItem::NormalError;
                const auto networkError = _deleteEncryptedHelper->firstNetworkError();
                if (networkError != QNetworkReply::NoError
                    && networkError != QNetworkReply::ContentNotFoundError) {
                    status = classifyError(networkError, _item->_httpErrorCode,
                                           &propagator()->_anotherSyncNeeded);
                }
                done(status, _deleteEncryptedHelper->errorText(), ErrorCategory::GenericError);
            });
    _deleteEncryptedHelper->start();
}

// Under its very name: where the file system ignores case, a twin in case answers to the
// name too.
bool PropagateRemoteDelete::backHereSinceDiscovery() const
{
    const QString path = propagator()->fullLocalPath(_item->_file);
    if (!FileSystem::fileExists(path))
        return false;
    const QFileInfo info(path);
    return QDir(info.absolutePath())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .contains(info.fileName());
}

void PropagateRemoteDelete::createDeleteJob(const QString &filename)
{
    QString remoteFile = filename;
    // The server knows a placeholder under the name without the suffix. Only a name that
    // carries the suffix loses it: cutting any other name would delete another file.
    const auto &vfs = propagator()->syncOptions()._vfs;
    if (_item->_type == ItemTypeVirtualFile && vfs && vfs->mode() == Vfs::WithSuffix) {
        const QString suffix = vfs->fileSuffix();
        if (!suffix.isEmpty() && remoteFile.endsWith(suffix))
            remoteFile.chop(suffix.size());
    }

    qCInfo(lcPropagateRemoteDelete)
        << "Deleting file, local" << _item->_file << "remote" << remoteFile;

    _job = new DeleteJob(propagator()->account(), propagator()->fullRemotePath(remoteFile), this);
    // What changed on the server since discovery (a new file in the folder, a new version of
    // the file) is not deleted with it; the next run brings it here.
    _job->setIfMatchEtag(DeleteJob::conditionEtag(_item->_etag));
    connect(_job.data(), &DeleteJob::finishedSignal, this,
            &PropagateRemoteDelete::slotDeleteJobFinished);
    enterActiveJobList();
    _job->start();
}

void PropagateRemoteDelete::abort(PropagatorJob::AbortType abortType)
{
    abortNetworkJob(_job.data(), abortType);
}

void PropagateRemoteDelete::slotDeleteJobFinished()
{
    leaveActiveJobList();

    if (!ASSERT(_job))
        return;
    QNetworkReply *reply = _job->reply();

    const QNetworkReply::NetworkError err = reply->error();
    takeReplyDetails(_job.data());

    if (_item->_httpErrorCode == 412) {
        propagator()->_journal->schedulePathForRemoteDiscovery(_item->_file);
        propagator()->_anotherSyncNeeded = true;
    }
    // A 404 shows only that nothing is at this path any more: when a folder above it moved on
    // the server meanwhile, the item lives on there, and only the next listing finds it.
    if (_item->_httpErrorCode == 404)
        propagator()->_journal->schedulePathForRemoteDiscovery(_item->_file);
    // A lock is no error of the folder, which would take its ETag: without this the next run
    // would not look at the file again, as for a locked download.
    if (_item->_httpErrorCode == 423)
        propagator()->_journal->schedulePathForRemoteDiscovery(_item->_file);
    if (err != QNetworkReply::NoError && err != QNetworkReply::ContentNotFoundError) {
        // The body tells maintenance mode from a storage that is away for a moment.
        const SyncFileItem::Status status = classifyError(
            err, _item->_httpErrorCode, &propagator()->_anotherSyncNeeded, reply->readAll());
        done(status, _job->errorString(), errorCategoryFromNetworkError(err));
        return;
    }

    // Gone is gone: an item that someone else deleted first counts as deleted.
    if (_item->_httpErrorCode != 204 && _item->_httpErrorCode != 404) {
        done(SyncFileItem::NormalError,
             tr("Wrong HTTP code returned by server. Expected 204, but received \"%1 %2\".")
                 .arg(_item->_httpErrorCode)
                 .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()),
             ErrorCategory::GenericError);
        return;
    }

    // Where a folder renamed here by the server earlier in the run put the record.
    const QString recordPath = propagator()->adjustRenamedPath(_item->_originalFile);
    if (!propagator()->_journal->deleteFileRecord(recordPath, _item->isDirectory())) {
        qCWarning(lcPropagateRemoteDelete) << "could not delete file from local DB" << recordPath;
        done(SyncFileItem::NormalError,
             tr("Could not delete file record %1 from local DB").arg(recordPath),
             ErrorCategory::GenericError);
        return;
    }

    propagator()->commitJournalSoon(QStringLiteral("Remote Remove"));
    done(SyncFileItem::Success, QString(), ErrorCategory::NoError);
}

} // namespace ZAV
