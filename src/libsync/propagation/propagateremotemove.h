#pragma once

#include "tavrelsynclib.h"

#include "propagation/propagateitemjob.h"
#include "transfers/movejob.h"

#include <QLoggingCategory>
#include <QPointer>

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPropagateRemoteMove)

    class SyncJournalDb;
class SyncJournalFileRecord;

// Renames an item on the server that was renamed locally, then moves its journal record,
// its pin state and, for a folder, the selective-sync entries below it to the new path. The
// items inside a renamed folder follow through their own rename jobs, which then only move
// their records.
class TAVRELSYNC_EXPORT PropagateRemoteMove : public PropagateItemJob
{
    Q_OBJECT

public:
    PropagateRemoteMove(TesselPropagator *propagator, const SyncFileItemPtr &item);

    void start() override;
    JobParallelism parallelism() const override
    {
        return _item->isDirectory() ? WaitForFinished : FullParallelism;
    }

    // Moves the block-list entries below `from` to below `to`; both without a trailing "/".
    static bool adjustSelectiveSync(SyncJournalDb *journal, const QString &from, const QString &to);

public slots:
    void abort(ZAV::PropagatorJob::AbortType abortType) override;

private slots:
    void slotMoveJobFinished();
    void finalize();

private:
    // The steps of start and finalize; a step that returns false has ended the job.
    bool followParentEncryptedName();
    bool dropSuffixForServer(const QString &suffix, QString *remoteSource,
                             QString *remoteDestination);
    SyncFileItem itemAtNewPlace(const SyncJournalFileRecord &oldRecord) const;

    QPointer<MoveJob> _job;
};

} // namespace ZAV
