#pragma once

#include "tavrelsynclib.h"

#include "base/syncfileitem.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QObject>

#include <functional>

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPropagator) TAVRELSYNC_EXPORT
    Q_DECLARE_LOGGING_CATEGORY(lcDirectory)

        class PropagatorCompositeJob;
class TesselPropagator;

// One node of a run's job tree: a single item's operation, a group of jobs, or a folder with
// its contents. The tree schedules itself through scheduleSelfOrChild; every node reports its
// end once through finished.
class TAVRELSYNC_EXPORT PropagatorJob : public QObject
{
    Q_OBJECT

public:
    enum AbortType {
        Synchronous = 0,
        Asynchronous = 1,
    };
    Q_ENUM(AbortType)

    enum JobState {
        NotYetStarted = 0,
        Running = 1,
        Finished = 2,
    };
    Q_ENUM(JobState)

    enum JobParallelism {
        // Other jobs may run beside this one.
        FullParallelism = 0,
        // Nothing that comes after this job starts before it has finished.
        WaitForFinished = 1,
    };
    Q_ENUM(JobParallelism)

    explicit PropagatorJob(TesselPropagator *propagator);
    ~PropagatorJob() override;

    virtual JobParallelism parallelism() const { return FullParallelism; }

    // Lets the scheduler start a few more of these beside the usual number of transfers.
    virtual bool isLikelyFinishedQuickly() { return false; }

    // Bytes this job (or the jobs below it) is still going to write to the local disk.
    virtual qint64 committedDiskSpace() const { return 0; }

    JobState _state = NotYetStarted;

    // The composite that holds this job; an item job gives it to createConflict so that the
    // upload of a conflict copy joins the same group.
    PropagatorCompositeJob *associatedComposite() const { return _associatedComposite; }
    void setAssociatedComposite(PropagatorCompositeJob *job) { _associatedComposite = job; }

public slots:
    // Asynchronous: abortFinished follows once everything in flight has stopped.
    virtual void abort(ZAV::PropagatorJob::AbortType abortType);

    // Starts this job or one below it when that may start now; true when something started.
    virtual bool scheduleSelfOrChild() = 0;

signals:
    void finished(ZAV::SyncFileItem::Status status);
    void abortFinished(ZAV::SyncFileItem::Status status = SyncFileItem::NormalError);

protected:
    TesselPropagator *propagator() const;

    // For a job that runs nothing below itself: the first pass marks it running and calls
    // start (which may finish it at once); later passes start nothing.
    bool scheduleSelfOnce(const std::function<void()> &start);
    // Reports the job's end, once.
    void finishOnce(SyncFileItem::Status status);

    static ErrorCategory errorCategoryFromNetworkError(QNetworkReply::NetworkError error);

private:
    PropagatorCompositeJob *_associatedComposite = nullptr;
};

} // namespace ZAV
