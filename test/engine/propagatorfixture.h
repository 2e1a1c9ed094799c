#pragma once

#include "account/account.h"
#include "base/syncfileitem.h"
#include "propagation/propagateitemjob.h"
#include "propagation/tesselpropagator.h"
#include "syncjournaldb.h"
#include "testutils.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

// How a fake transfer behaves.
struct FakeTransferConfig
{
    bool blocking = false;
    // Whether an asynchronous abort is answered with abortFinished.
    bool answerAsyncAbort = true;
    // Finishes inside start with this status; stays running otherwise.
    std::optional<ZAV::SyncFileItem::Status> finishAtOnce;
    qint64 committedDiskSpace = 0;
    // Runs when the job starts, before anything else.
    std::function<void(ZAV::PropagateItemJob *)> onStart;
};

// A transfer that the test finishes by hand: listed as active while it runs, as a request in
// flight would be.
class FakeTransferJob : public ZAV::PropagateItemJob
{
    Q_OBJECT

public:
    FakeTransferJob(ZAV::TesselPropagator *propagator, const ZAV::SyncFileItemPtr &item,
                    FakeTransferConfig config, QStringList *startLog);

    bool isLikelyFinishedQuickly() override;
    JobParallelism parallelism() const override;
    qint64 committedDiskSpace() const override { return _config.committedDiskSpace; }

    void finish(ZAV::SyncFileItem::Status status, const QString &error = QString());
    // One more operation of the job in flight, and one that ended, as a chunked transfer has.
    void startOperation() { enterActiveJobList(); }
    void endOperation() { leaveActiveJobList(); }

    QList<AbortType> _abortCalls;

public slots:
    void start() override;
    void abort(ZAV::PropagatorJob::AbortType abortType) override;

private:
    FakeTransferConfig _config;
    QStringList *_startLog;
};

// The propagator with two seams for tests: a job factory that is asked first, and a bulk job.
class TestPropagator : public ZAV::TesselPropagator
{
    Q_OBJECT

public:
    using TesselPropagator::TesselPropagator;

    std::function<ZAV::PropagateItemJob *(const ZAV::SyncFileItemPtr &)> jobFactory;
    std::function<ZAV::PropagatorJob *(const std::deque<ZAV::SyncFileItemPtr> &)> bulkFactory;

    ZAV::PropagateItemJob *createJob(const ZAV::SyncFileItemPtr &item) override;
    ZAV::PropagatorJob *createBulkUploadJob(const std::deque<ZAV::SyncFileItemPtr> &items) override;
};

// A propagator on a fresh local folder with a real journal. Every file item with the
// instruction SYNC gets a FakeTransferJob, configured by its path in `fakeConfig`.
class PropagatorFixture
{
public:
    explicit PropagatorFixture(const QString &baseDir = QString());
    ~PropagatorFixture();

    QString localPath(const QString &relative = QString()) const;

    // Starts the run and waits for finished; the status, or NoStatus after the time-out.
    ZAV::SyncFileItem::Status run(ZAV::SyncFileItemVector items,
                                  int timeoutMs = TestUtils::syncRunWaitMs());
    // Starts the run and returns at once.
    void start(ZAV::SyncFileItemVector items);
    // Waits until `count` fake transfers have started, then a little longer; true when no
    // more than that have.
    bool waitForStarts(int count, int timeoutMs = TestUtils::roundTripWaitMs());

    FakeTransferJob *fakeJob(const QString &path) const { return _fakeJobs.value(path); }

    // Journal records for the local file or folder and everything below it, as they are on
    // the disk now: what the journal holds after those were synced. Keeps every other field
    // of a record already there.
    void recordAsSynced(const QString &path);

    QTemporaryDir dir;
    std::unique_ptr<ZAV::SyncJournalDb> journal;
    ZAV::AccountPtr account;
    QSet<QString> bulkBlockList;
    std::unique_ptr<TestPropagator> propagator;

    QHash<QString, FakeTransferConfig> fakeConfig;
    // Paths of fake transfers in the order they started.
    QStringList startLog;
    // Destinations in the order their items completed, and the status each ended with.
    QStringList completed;
    QHash<QString, ZAV::SyncFileItem::Status> completedStatus;
    int finishedCount = 0;

private:
    QHash<QString, QPointer<FakeTransferJob>> _fakeJobs;
};

// An item in the state discovery leaves it: path, journal path, instruction and direction.
ZAV::SyncFileItemPtr makeItem(const QString &path, SyncInstructions instruction,
                              ZAV::SyncFileItem::Direction direction, ItemType type = ItemTypeFile);
ZAV::SyncFileItemPtr makeDirItem(const QString &path, SyncInstructions instruction,
                                 ZAV::SyncFileItem::Direction direction);

// The items in run order.
ZAV::SyncFileItemVector sortedItems(ZAV::SyncFileItemVector items);

// A journal record of a file or folder at the path.
ZAV::SyncJournalFileRecord makeRecord(const QString &path, ItemType type = ItemTypeFile);
