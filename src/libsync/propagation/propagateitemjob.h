#pragma once

#include "propagation/propagatorjob.h"

#include "syncjournalerrorblacklistrecord.h"

#include <functional>
#include <memory>

namespace ZAV {

class AbstractNetworkJob;

class SyncJournalDb;

// The job of one item: a leaf of the tree. It ends exactly once, through done, which records
// the outcome in the item, the error blacklist and the signals of the propagator.
class TAVRELSYNC_EXPORT PropagateItemJob : public PropagatorJob
{
    Q_OBJECT

public:
    PropagateItemJob(TesselPropagator *propagator, const SyncFileItemPtr &item);
    ~PropagateItemJob() override;

    JobParallelism parallelism() const override { return _parallelism; }

    // Finishes the job: final status and error text, client status report, blacklist,
    // itemCompleted and finished. A FatalError aborts the whole run.
    virtual void done(ZAV::SyncFileItem::Status status, const QString &errorString = QString(),
                      ZAV::ErrorCategory category = ErrorCategory::NoError);

    SyncFileItemPtr _item;

public slots:
    bool scheduleSelfOrChild() override;

    virtual void start() = 0;

protected slots:
    void slotRestoreJobFinished(ZAV::SyncFileItem::Status status);

protected:
    // The HTTP status, the server's time stamp and the request id of a finished request,
    // recorded in the item.
    void takeReplyDetails(AbstractNetworkJob *job);
    // Aborts the job's request; an asynchronous abort is over at once.
    void abortNetworkJob(AbstractNetworkJob *job, AbortType abortType);

    // The propagator counts the jobs with an operation in flight to bound how many run: a job
    // enters its list once per operation it starts and leaves it once per operation that
    // ended. done() and the destructor take off whatever is left, so no finished job is
    // counted; leaving more often than entering changes nothing.
    void enterActiveJobList();
    void leaveActiveJobList();

    // Brings back what a read-only share refused; the item ends when it has finished.
    std::unique_ptr<PropagateItemJob> _restoreJob;
    JobParallelism _parallelism = FullParallelism;

private:
    void reportClientStatus() const;
    void leaveActiveJobListEntirely();

    // Entries of this job on the propagator's list of active jobs.
    int _activeJobEntries = 0;
};

// The blacklist entry that follows `old` after the item failed once more: the retry count
// grows by one and the delay by a factor of five, within the minimum and maximum delay.
TAVRELSYNC_EXPORT SyncJournalErrorBlacklistRecord
createBlacklistEntry(const SyncJournalErrorBlacklistRecord &old, const SyncFileItem &item);

// Writes or wipes the item's blacklist entry after a failure; may turn the item's status into
// BlacklistedError (an error seen before, now held back) or a repeated SoftError into a
// NormalError.
TAVRELSYNC_EXPORT void blacklistUpdate(SyncJournalDb *journal, SyncFileItem &item);

// The shortest and longest blacklist delay in seconds, from the environment on first use.
TAVRELSYNC_EXPORT qint64 blacklistMinimumDelay();
TAVRELSYNC_EXPORT qint64 blacklistMaximumDelay();

// The time in seconds since the epoch (UTC) that new blacklist entries carry and that their
// expiry is measured against.
TAVRELSYNC_EXPORT qint64 blacklistCurrentTime();
// Replaces that clock; an empty function restores the real one. For tests, whose delays run
// for hours.
TAVRELSYNC_EXPORT void setBlacklistClock(std::function<qint64()> clock);

} // namespace ZAV
