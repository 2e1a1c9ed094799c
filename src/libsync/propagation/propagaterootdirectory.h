#pragma once

#include "propagation/propagatedirectory.h"

namespace ZAV {

// The top of a run's tree. Its children run first, then the delayed bulk upload, then the
// removals of folders, which wait until nothing can need what they remove.
class TAVRELSYNC_EXPORT PropagateRootDirectory : public PropagateDirectory
{
    Q_OBJECT

public:
    explicit PropagateRootDirectory(TesselPropagator *propagator);
    ~PropagateRootDirectory() override;

    JobParallelism parallelism() const override { return WaitForFinished; }
    qint64 committedDiskSpace() const override;

    PropagatorCompositeJob _dirDeletionJobs;

public slots:
    void abort(ZAV::PropagatorJob::AbortType abortType) override;
    bool scheduleSelfOrChild() override;
    void slotSubJobsFinished(ZAV::SyncFileItem::Status status) override;
    void appendDirDeletionJob(ZAV::PropagatorJob *job);

private slots:
    void slotDirDeletionJobsFinished(ZAV::SyncFileItem::Status status);

private:
    bool scheduleDelayedJobs();
    void keepSkippedRemovalsInView();

    // The first blacklisted item or name clash of the children, reported once the removals
    // have run.
    SyncFileItem::Status _errorStatus = SyncFileItem::NoStatus;
};

} // namespace ZAV
