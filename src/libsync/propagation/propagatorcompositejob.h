#pragma once

#include "propagation/propagatorjob.h"

#include <QList>

namespace ZAV {

// A group of jobs run first in, first out, as many at a time as the scheduler allows. Items
// wait as pending items and get their job only when it is their turn, so a large run holds
// few jobs at once. The lists do not own the jobs: a finished job is deleted later, and jobs
// that never ran die with the propagator.
class TAVRELSYNC_EXPORT PropagatorCompositeJob : public PropagatorJob
{
    Q_OBJECT

public:
    explicit PropagatorCompositeJob(TesselPropagator *propagator);
    ~PropagatorCompositeJob() override;

    void appendJob(PropagatorJob *job);
    void appendTask(const SyncFileItemPtr &item) { _tasksToDo.append(item); }

    JobParallelism parallelism() const override;
    qint64 committedDiskSpace() const override;

    QList<PropagatorJob *> _jobsToDo;
    SyncFileItemVector _tasksToDo;
    QList<PropagatorJob *> _runningJobs;
    // The latest error of a finished sub job; NoStatus while everything went well.
    SyncFileItem::Status _hasError = SyncFileItem::NoStatus;
    quint64 _abortsCount = 0;
    // A folder below had a name clash or an invalid name.
    bool _isAnyCaseClashChild = false;
    bool _isAnyInvalidCharChild = false;

public slots:
    void abort(ZAV::PropagatorJob::AbortType abortType) override;
    bool scheduleSelfOrChild() override;

private slots:
    void slotSubJobAbortFinished();
    bool possiblyRunNextJob(ZAV::PropagatorJob *next);
    void slotSubJobFinished(ZAV::SyncFileItem::Status status);
    void finalize();
};

} // namespace ZAV
