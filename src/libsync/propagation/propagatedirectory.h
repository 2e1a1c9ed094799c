#pragma once

#include "propagation/propagatorcompositejob.h"

#include <memory>

namespace ZAV {

class PropagateItemJob;

// One folder of the run: the folder's own operation (creating, renaming, removing it), which
// runs first, and the jobs of everything inside it, which run once that has succeeded.
class TAVRELSYNC_EXPORT PropagateDirectory : public PropagatorJob
{
    Q_OBJECT

public:
    PropagateDirectory(TesselPropagator *propagator, const SyncFileItemPtr &item);
    ~PropagateDirectory() override;

    void appendJob(PropagatorJob *job) { _subJobs.appendJob(job); }
    void appendTask(const SyncFileItemPtr &item) { _subJobs.appendTask(item); }

    // One more item goes with the folder (a removal that covers it).
    void increaseAffectedCount();

    JobParallelism parallelism() const override;
    qint64 committedDiskSpace() const override { return _subJobs.committedDiskSpace(); }

    // The folder's item; empty for the root.
    SyncFileItemPtr _item;
    // The job the folder's own instruction needs; null when there is none, or once it ran.
    std::unique_ptr<PropagateItemJob> _firstJob;
    PropagatorCompositeJob _subJobs;

public slots:
    void abort(ZAV::PropagatorJob::AbortType abortType) override;
    bool scheduleSelfOrChild() override;

    // The folder's completion: its record, modification time and read-only state.
    virtual void slotSubJobsFinished(ZAV::SyncFileItem::Status status);

private slots:
    void slotFirstJobFinished(ZAV::SyncFileItem::Status status);

private:
    // Makes the folder (and its new name) read-only or writable from its remote permissions;
    // false, with the item's error set, when the file system refused.
    bool applyFolderPermissions();
    // After a failure below: a record for a folder that had none, so that the records
    // written below it are looked at again.
    void writeUnfinishedFolderRecord();
    // After a rename: the records left under the old name go. False when the journal refused,
    // which has finished the job with a fatal error.
    bool dropOldNameRecords();
    // The folder's own record once all below it went; the status the folder ends with.
    SyncFileItem::Status writeFolderRecord(SyncFileItem::Status status);
};

} // namespace ZAV
