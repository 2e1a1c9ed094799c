#include "propagation/propagatorcompositejob.h"

#include "asserts.h"
#include "propagation/propagatedirectory.h"
#include "propagation/propagateignorejob.h"
#include "propagation/propagateitemjob.h"
#include "propagation/tesselpropagator.h"

namespace ZAV {

PropagatorCompositeJob::PropagatorCompositeJob(TesselPropagator *propagator)
    : PropagatorJob(propagator)
{ }

PropagatorCompositeJob::~PropagatorCompositeJob() = default;

void PropagatorCompositeJob::appendJob(PropagatorJob *job)
{
    job->setAssociatedComposite(this);
    _jobsToDo.append(job);
}

PropagatorJob::JobParallelism PropagatorCompositeJob::parallelism() const
{
    // The first blocking job decides: nothing behind it may start.
    for (const PropagatorJob *job : _runningJobs) {
        if (job->parallelism() != FullParallelism)
            return job->parallelism();
    }
    return FullParallelism;
}

qint64 PropagatorCompositeJob::committedDiskSpace() const
{
    qint64 needed = 0;
    for (const PropagatorJob *job : _runningJobs)
        needed += job->committedDiskSpace();
    return needed;
}

void PropagatorCompositeJob::abort(PropagatorJob::AbortType abortType)
{
    if (_runningJobs.isEmpty()) {
        if (abortType == AbortType::Asynchronous)
            emit abortFinished();
        return;
    }

    _abortsCount = static_cast<quint64>(_runningJobs.size());
    // A synchronous abort may finish a job at once, which takes it off the running list.
    const QList<PropagatorJob *> running = _runningJobs;
    for (PropagatorJob *job : running) {
        if (abortType == AbortType::Asynchronous) {
            connect(job, &PropagatorJob::abortFinished, this,
                    &PropagatorCompositeJob::slotSubJobAbortFinished);
        }
        job->abort(abortType);
    }
}

void PropagatorCompositeJob::slotSubJobAbortFinished()
{
    if (_abortsCount == 0)
        return;
    if (--_abortsCount == 0)
        emit abortFinished();
}

bool PropagatorCompositeJob::scheduleSelfOrChild()
{
    if (_state == Finished)
        return false;
    if (_state == NotYetStarted)
        _state = Running;

    // A job below one that is running may start, unless a blocking job comes first. Nothing
    // finishes on the paths that go on to the next entry, so the list stays as it is.
    for (int i = 0; i < _runningJobs.size(); ++i) {
        PropagatorJob *runningJob = _runningJobs.at(i);
        ENFORCE(runningJob->_state == Running);
        if (possiblyRunNextJob(runningJob))
            return true;
        if (runningJob->parallelism() == WaitForFinished)
            return false;
    }

    for (;;) {
        while (_jobsToDo.isEmpty() && !_tasksToDo.isEmpty()) {
            const SyncFileItemPtr nextTask = _tasksToDo.takeFirst();
            if (PropagatorJob *job = propagator()->createJob(nextTask)) {
                appendJob(job);
                break;
            }
            qCWarning(lcDirectory) << "Useless task found for file" << nextTask->destination()
                                   << "instruction" << nextTask->_instruction;
        }
        if (_jobsToDo.isEmpty())
            break;

        PropagatorJob *nextJob = _jobsToDo.takeFirst();
        _runningJobs.append(nextJob);
        const bool started = possiblyRunNextJob(nextJob);
        // A job that ended within its start (an ignored item, a local change) took nothing
        // from the pass: the next one goes now, or a folder of many such items would take a
        // pass for each.
        if (!started || nextJob->_state != Finished || _state == Finished)
            return started;
    }

    if (_tasksToDo.isEmpty() && _runningJobs.isEmpty()) {
        // Not from inside the pass: finishing here could end the parent while it schedules.
        QMetaObject::invokeMethod(this, &PropagatorCompositeJob::finalize, Qt::QueuedConnection);
    }
    return false;
}

bool PropagatorCompositeJob::possiblyRunNextJob(PropagatorJob *next)
{
    if (next->_state == NotYetStarted) {
        connect(next, &PropagatorJob::finished, this, &PropagatorCompositeJob::slotSubJobFinished);
    }
    return next->scheduleSelfOrChild();
}

void PropagatorCompositeJob::slotSubJobFinished(SyncFileItem::Status status)
{
    auto *subJob = qobject_cast<PropagatorJob *>(sender());
    if (!ASSERT(subJob))
        return;

    if (!(_isAnyCaseClashChild && _isAnyInvalidCharChild)) {
        SyncFileItemPtr childItem;
        if (const auto *directoryJob = qobject_cast<PropagateDirectory *>(subJob))
            childItem = directoryJob->_item;
        else if (const auto *ignoreJob = qobject_cast<PropagateIgnoreJob *>(subJob))
            childItem = ignoreJob->_item;
        if (childItem) {
            _isAnyCaseClashChild = _isAnyCaseClashChild
                || childItem->_status == SyncFileItem::FileNameClash
                || childItem->_isAnyCaseClashChild;
            _isAnyInvalidCharChild = _isAnyInvalidCharChild
                || childItem->_status == SyncFileItem::FileNameInvalid
                || childItem->_isAnyInvalidCharChild;
        }
    }

    subJob->deleteLater();
    const qsizetype i = _runningJobs.indexOf(subJob);
    ENFORCE(i >= 0);
    _runningJobs.removeAt(i);

    switch (status) {
    case SyncFileItem::FatalError:
    case SyncFileItem::NormalError:
    case SyncFileItem::SoftError:
    case SyncFileItem::DetailError:
    case SyncFileItem::BlacklistedError:
        _hasError = status;
        break;
    default:
        break;
    }

    if (_jobsToDo.isEmpty() && _tasksToDo.isEmpty() && _runningJobs.isEmpty()) {
        if (_state != Finished) {
            _state = Finished;
            emit finished(_hasError == SyncFileItem::NoStatus ? SyncFileItem::Success : _hasError);
        }
    } else {
        propagator()->scheduleNextJob();
    }
}

void PropagatorCompositeJob::finalize()
{
    if (_state == Finished)
        return;
    if (_jobsToDo.isEmpty() && _tasksToDo.isEmpty() && _runningJobs.isEmpty()) {
        _state = Finished;
        emit finished(_hasError == SyncFileItem::NoStatus ? SyncFileItem::Success : _hasError);
    } else {
        propagator()->scheduleNextJob();
    }
}

} // namespace ZAV
