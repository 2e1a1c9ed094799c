#include "propagation/propagaterootdirectory.h"

#include "propagation/propagateitemjob.h"
#include "propagation/tesselpropagator.h"
#include "syncjournaldb.h"

#include <QSharedPointer>

namespace ZAV {

PropagateRootDirectory::PropagateRootDirectory(TesselPropagator *propagator)
    : PropagateDirectory(propagator, SyncFileItemPtr::create())
    , _dirDeletionJobs(propagator)
{
    connect(&_dirDeletionJobs, &PropagatorJob::finished, this,
            &PropagateRootDirectory::slotDirDeletionJobsFinished);
}

PropagateRootDirectory::~PropagateRootDirectory() = default;

qint64 PropagateRootDirectory::committedDiskSpace() const
{
    return _subJobs.committedDiskSpace() + _dirDeletionJobs.committedDiskSpace();
}

void PropagateRootDirectory::appendDirDeletionJob(PropagatorJob *job)
{
    _dirDeletionJobs.appendJob(job);
}

void PropagateRootDirectory::abort(PropagatorJob::AbortType abortType)
{
    if (_firstJob)
        _firstJob->abort(AbortType::Synchronous);

    if (abortType == AbortType::Asynchronous) {
        struct AbortsFinished
        {
            bool subJobsFinished = false;
            bool dirDeletionFinished = false;
        };
        const auto abortStatus = QSharedPointer<AbortsFinished>::create();

        connect(&_subJobs, &PropagatorJob::abortFinished, this, [this, abortStatus]() {
            abortStatus->subJobsFinished = true;
            if (abortStatus->dirDeletionFinished)
                emit abortFinished();
        });
        connect(&_dirDeletionJobs, &PropagatorJob::abortFinished, this, [this, abortStatus]() {
            abortStatus->dirDeletionFinished = true;
            if (abortStatus->subJobsFinished)
                emit abortFinished();
        });
    }

    _subJobs.abort(abortType);
    _dirDeletionJobs.abort(abortType);
}

bool PropagateRootDirectory::scheduleSelfOrChild()
{
    if (_state == Finished)
        return false;

    const bool started = PropagateDirectory::scheduleSelfOrChild();
    // While uploads wait for the bulk job, a start asks for no pass of its own; the next
    // pass comes when a job finishes.
    if (started && propagator()->delayedTasks().empty())
        return true;

    if (_subJobs._state == Finished) {
        if (!propagator()->delayedTasks().empty())
            return scheduleDelayedJobs();
        return _dirDeletionJobs.scheduleSelfOrChild();
    }
    return false;
}

bool PropagateRootDirectory::scheduleDelayedJobs()
{
    TesselPropagator *p = propagator();
    p->setScheduleDelayedTasks(true);
    const std::deque<SyncFileItemPtr> tasks = p->delayedTasks();
    p->clearDelayedTasks();

    if (PropagatorJob *bulkJob = p->createBulkUploadJob(tasks)) {
        _subJobs.appendJob(bulkJob);
    } else {
        // Without a bulk job the candidates go the single-upload way, which the flag set
        // above now makes them take.
        for (const SyncFileItemPtr &item : tasks)
            _subJobs.appendTask(item);
        p->scheduleNextJob();
    }
    _subJobs._state = Running;
    return _subJobs.scheduleSelfOrChild();
}

void PropagateRootDirectory::slotSubJobsFinished(SyncFileItem::Status status)
{
    // The delayed uploads run whatever became of the other jobs.
    if (!propagator()->delayedTasks().empty()) {
        scheduleDelayedJobs();
        return;
    }

    switch (status) {
    case SyncFileItem::Conflict:
    case SyncFileItem::Restoration:
    case SyncFileItem::FileNameClash:
    case SyncFileItem::BlacklistedError:
    case SyncFileItem::Success:
        if (_errorStatus == SyncFileItem::NoStatus
            && (status == SyncFileItem::FileNameClash
                || status == SyncFileItem::BlacklistedError)) {
            _errorStatus = status;
        }
        // The removals of folders come next.
        propagator()->scheduleNextJob();
        return;
    default:
        break;
    }

    if (_state != Finished) {
        keepSkippedRemovalsInView();
        abort(AbortType::Synchronous);
        _state = Finished;
        qCInfo(lcPropagator) << "PropagateRootDirectory::slotSubJobsFinished"
                             << "emit finished" << status;
        emit finished(status);
    }
}

// After a failure the removals of folders do not run: what they were to remove stays, while
// the folders above took their new ETags and a rename of a folder above may have taken its
// records away with the old name. The folders above are listed again next run, or the entry
// would pass for removed.
void PropagateRootDirectory::keepSkippedRemovalsInView()
{
    for (PropagatorJob *job : std::as_const(_dirDeletionJobs._jobsToDo)) {
        SyncFileItemPtr item;
        if (const auto *directoryJob = qobject_cast<PropagateDirectory *>(job))
            item = directoryJob->_item;
        else if (const auto *itemJob = qobject_cast<PropagateItemJob *>(job))
            item = itemJob->_item;
        if (item && !item->isEmpty())
            propagator()->_journal->schedulePathForRemoteDiscovery(item->_file);
    }
}

void PropagateRootDirectory::slotDirDeletionJobsFinished(SyncFileItem::Status status)
{
    _state = Finished;
    const SyncFileItem::Status result
        = status == SyncFileItem::Success && _errorStatus != SyncFileItem::NoStatus ? _errorStatus
                                                                                    : status;
    qCInfo(lcPropagator) << "PropagateRootDirectory::slotDirDeletionJobsFinished"
                         << "emit finished" << result;
    emit finished(result);
}

} // namespace ZAV
