/*
 * Works through a list of stored poll entries one at a time: start() takes the first entry and
 * hands it to a PollJob, whose finishedSignal leads to slotPollFinished(), which records the
 * result and calls start() again. An empty list ends the chain with finished(); a fatal status or
 * a failed database write ends it with aborted(), leaving the later entries unpolled.
 */
#include "propagation/cleanuppollsjob.h"

#include "asserts.h"
#include "propagation/tesselpropagator.h"
#include "transfers/polljob.h"

namespace ZAV {

Q_LOGGING_CATEGORY(lcCleanupPolls, "brennicdrive.sync.propagator.cleanuppolls", QtInfoMsg)

CleanupPollsJob::CleanupPollsJob(const QList<SyncJournalDb::PollInfo> &pollInfos,
                                 AccountPtr account, SyncJournalDb *journal,
                                 const QString &localPath, const QSharedPointer<Vfs> &vfs,
                                 QObject *parent)
    : QObject(parent)
    , _pollInfos(pollInfos)
    , _account(std::move(account))
    , _journal(journal)
    , _localPath(localPath)
    , _vfs(vfs)
{ }

CleanupPollsJob::~CleanupPollsJob() = default;

void CleanupPollsJob::start()
{
    // Also reached after the last entry, as slotPollFinished() comes back here; the deletion is
    // deferred because this may run inside the job's own slot.
    if (_pollInfos.empty()) {
        emit finished();
        deleteLater();
        return;
    }

    const auto info = _pollInfos.takeFirst();
    SyncFileItemPtr item(new SyncFileItem);
    item->_file = info._file;
    // Only files are uploaded: the record written afterwards must say so.
    item->_type = ItemTypeFile;
    item->_modtime = info._modtime;
    item->_size = info._fileSize;
    auto *job = new PollJob(_account, info._url, item, _journal, _localPath, this);
    connect(job, &PollJob::finishedSignal, this, &CleanupPollsJob::slotPollFinished);
    job->start();
}

void CleanupPollsJob::slotPollFinished()
{
    auto *job = qobject_cast<PollJob *>(sender());
    if (!ASSERT(job))
        return;
    const SyncFileItemPtr item = job->item();
    // A fatal status stops the chain, while a lesser failure is logged below and the next entry
    // still gets its turn.
    if (item->_status == SyncFileItem::FatalError) {
        emit aborted(item->_errorString, ErrorCategory::GenericError);
        deleteLater();
        return;
    }
    if (item->_status != SyncFileItem::Success) {
        qCWarning(lcCleanupPolls) << "There was an error with file " << item->_file
                                  << item->_errorString;
    } else {
        const auto result = TesselPropagator::staticUpdateMetadata(*item, _localPath, _vfs.data(),
                                                                   _journal, Vfs::AllMetadata);
        if (!result) {
            qCWarning(lcCleanupPolls) << "database error";
            item->_status = SyncFileItem::FatalError;
            item->_errorString = tr("Error writing metadata to the database");
            emit aborted(item->_errorString, ErrorCategory::GenericError);
            deleteLater();
            return;
        }
        // The file's upload state is replaced by an empty one only after the record is stored; a
        // failed write returns earlier and leaves it as it was.
        _journal->setUploadInfo(item->_file, SyncJournalDb::UploadInfo());
    }
    // Continue with the next entry.
    start();
}

} // namespace ZAV
