/*
 * Checks how ProgressInfo adds up a sync run and estimates its remaining time, how item results
 * turn into text, and how the dispatcher passes progress on. An item is first added to the totals,
 * then reported as progressing and finally as complete; the counters follow these calls at once.
 * Rates and remaining times move only with an estimate tick, which most tests trigger by hand
 * through update() or updateEstimates() and one leaves to the timer. One tick stands for one
 * second, so the amount done since the last tick is the raw rate, and remaining times are in
 * milliseconds.
 */
#include "base/progressdispatcher.h"

#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;

namespace {

// Fills just the fields that decide whether and how an item counts, and which text it gets. The
// defaults describe a plain file being downloaded.
SyncFileItem makeItem(const QString &file, SyncInstructions instruction, qint64 size,
                      ItemType type = ItemTypeFile,
                      SyncFileItem::Direction direction = SyncFileItem::Down)
{
    SyncFileItem item;
    item._file = file;
    item._instruction = instruction;
    item._size = size;
    item._type = type;
    item._direction = direction;
    return item;
}

} // namespace

class TestProgressDispatcher : public QObject
{
    Q_OBJECT

private slots:
    void testTotals_data()
    {
        // Enum values travel as int and are cast back by the test. The literals in the rows need
        // the LL suffix because QTest checks the type of each value against its column, and a
        // plain int does not fit qint64.
        QTest::addColumn<int>("instruction");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("affected");
        QTest::addColumn<qint64>("files");
        QTest::addColumn<qint64>("bytes");

        const int file = ItemTypeFile;
        QTest::newRow("new file") << int(TARVO_INSTRUCTION_NEW) << file << 1 << 1LL << 100LL;
        QTest::newRow("sync") << int(TARVO_INSTRUCTION_SYNC) << file << 1 << 1LL << 100LL;
        QTest::newRow("conflict") << int(TARVO_INSTRUCTION_CONFLICT) << file << 1 << 1LL << 100LL;
        QTest::newRow("type change")
            << int(TARVO_INSTRUCTION_TYPE_CHANGE) << file << 1 << 1LL << 100LL;
        // Removing and renaming count as files but transfer no content, so the item's 100 bytes
        // stay out of the total.
        QTest::newRow("remove") << int(TARVO_INSTRUCTION_REMOVE) << file << 1 << 1LL << 0LL;
        QTest::newRow("rename") << int(TARVO_INSTRUCTION_RENAME) << file << 1 << 1LL << 0LL;
        // A directory counts with the number of items it affects, here 4, and never with bytes.
        QTest::newRow("directory")
            << int(TARVO_INSTRUCTION_NEW) << int(ItemTypeDirectory) << 4 << 4LL << 0LL;
        QTest::newRow("new placeholder")
            << int(TARVO_INSTRUCTION_NEW) << int(ItemTypeVirtualFile) << 1 << 1LL << 0LL;
        // Dehydration replaces content by a placeholder and so transfers nothing, whereas the
        // hydration row below has to fetch all 100 bytes.
        QTest::newRow("dehydration") << int(TARVO_INSTRUCTION_SYNC)
                                     << int(ItemTypeVirtualFileDehydration) << 1 << 1LL << 0LL;
        QTest::newRow("hydration")
            << int(TARVO_INSTRUCTION_SYNC) << int(ItemTypeVirtualFileDownload) << 1 << 1LL << 100LL;
        // From here on the instructions count neither files nor bytes.
        QTest::newRow("none") << int(TARVO_INSTRUCTION_NONE) << file << 1 << 0LL << 0LL;
        QTest::newRow("ignore") << int(TARVO_INSTRUCTION_IGNORE) << file << 1 << 0LL << 0LL;
        QTest::newRow("error") << int(TARVO_INSTRUCTION_ERROR) << file << 1 << 0LL << 0LL;
        QTest::newRow("metadata") << int(TARVO_INSTRUCTION_UPDATE_METADATA) << file << 1 << 0LL
                                  << 0LL;
    }

    // Adding, progressing and finishing an item move the counters consistently, and items
    // that do not count leave every counter alone.
    void testTotals()
    {
        QFETCH(int, instruction);
        QFETCH(int, type);
        QFETCH(int, affected);
        QFETCH(qint64, files);
        QFETCH(qint64, bytes);

        SyncFileItem item
            = makeItem(QStringLiteral("a"), static_cast<SyncInstructions>(instruction), 100,
                       static_cast<ItemType>(type));
        // Set on the item directly, as makeItem() has no parameter for it.
        item._affectedItems = affected;

        ProgressInfo info;
        info.adjustTotalsForFile(item);
        QCOMPARE(info.totalFiles(), files);
        QCOMPARE(info.totalSize(), bytes);

        // For an item that counts as a file but not in bytes, such as a removal, the 40 is left
        // out of the completed size, yet the item is still listed as current.
        info.setProgressItem(item, 40);
        QCOMPARE(info.completedSize(), bytes ? 40LL : 0LL);
        QCOMPARE(info.currentItems.size(), files ? 1 : 0);

        // Completing brings the size from 40 to the full 100, not to 140: the partial amount is
        // replaced, not added to.
        info.setProgressComplete(item);
        QCOMPARE(info.completedFiles(), files);
        QCOMPARE(info.completedSize(), bytes);
        QVERIFY(info.currentItems.isEmpty());
        // An item that does not count must not become the last completed one either, so the name
        // stays empty.
        QCOMPARE(info.lastCompletedItem._file, files ? QStringLiteral("a") : QString());
    }

    void testCompletedNeverExceedsTotal()
    {
        ProgressInfo info;
        const SyncFileItem a = makeItem(QStringLiteral("a"), TARVO_INSTRUCTION_NEW, 100);
        const SyncFileItem b = makeItem(QStringLiteral("b"), TARVO_INSTRUCTION_NEW, 50);
        info.adjustTotalsForFile(a);
        info.adjustTotalsForFile(b);

        // More than the item's size is reported; the progress is capped at 100, so one item cannot
        // eat into the share of another.
        info.setProgressItem(a, 1000);
        QCOMPARE(info.currentItems.value(QStringLiteral("a"))._progress.completed(), 100);
        QCOMPARE(info.completedSize(), 100);
        info.setProgressItem(b, 20);
        // 100 of "a" plus 20 of "b", while neither is complete yet.
        QCOMPARE(info.completedSize(), 120);
        // Two items have been started. The number stays 2 below, when one is complete and one
        // still running.
        QCOMPARE(info.currentFile(), 2);

        info.setProgressComplete(a);
        QCOMPARE(info.completedFiles(), 1);
        QCOMPARE(info.currentFile(), 2);
        // Finishing "a" moves its 100 bytes from running to completed, so the sum with the 20 of
        // "b" does not change.
        QCOMPARE(info.completedSize(), 120);
        info.setProgressComplete(b);
        QCOMPARE(info.completedSize(), 150);
        // A second report of the same item cannot go past the totals.
        info.setProgressComplete(b);
        // Without the cap the repeated report would give 3 of 2 files and 200 of 150 bytes.
        QCOMPARE(info.completedFiles(), info.totalFiles());
        QCOMPARE(info.completedSize(), info.totalSize());
    }

    void testLastCompletedItem()
    {
        ProgressInfo info;
        const SyncFileItem a = makeItem(QStringLiteral("a"), TARVO_INSTRUCTION_NEW, 10);
        info.adjustTotalsForFile(a);
        info.setProgressComplete(a);
        QCOMPARE(info.lastCompletedItem._file, QStringLiteral("a"));
        // Starting another item clears the last completed one, so a receiver can tell from an
        // empty item that the current report is about progress, not completion.
        info.setProgressItem(makeItem(QStringLiteral("b"), TARVO_INSTRUCTION_NEW, 10), 1);
        QVERIFY(info.lastCompletedItem.isEmpty());
    }

    void testFileProgressOfUnknownItem()
    {
        ProgressInfo info;
        // A lookup must not create an entry: the estimates are zero and the list of current items
        // stays empty.
        const auto estimates
            = info.fileProgress(makeItem(QStringLiteral("x"), TARVO_INSTRUCTION_NEW, 9));
        QCOMPARE(estimates.estimatedBandwidth, 0);
        QCOMPARE(estimates.estimatedEta, 0u);
        QVERIFY(info.currentItems.isEmpty());
    }

    // The smoothing ramp: the first tick takes the raw rate, later ones mix in the old one.
    void testSmoothedRate()
    {
        // Driven by hand, without a ProgressInfo around it. The weights of the old rate expected
        // below are 0, 0.27 and 0.459, which is 0.9 * (1 - 0.7^n) for the ticks n = 0, 1 and 2.
        ProgressInfo::Progress p;
        p._total = 10000;
        // With no rate yet the remaining time is reported as 0 instead of dividing by zero, so 0
        // here means unknown, not finished.
        QCOMPARE(p.estimates().estimatedBandwidth, 0);
        QCOMPARE(p.estimates().estimatedEta, 0u);

        p.setCompleted(1000);
        p.update();
        QCOMPARE(p._progressPerSec, 1000.0);
        QCOMPARE(p.estimates().estimatedBandwidth, 1000);
        // 9000 left at 1000 per second.
        QCOMPARE(p.estimates().estimatedEta, 9000u);

        // smoothing 0.27: 0.73 * 3000 + 0.27 * 1000
        p.setCompleted(4000);
        p.update();
        // The raw rate is the step since the last tick, 4000 - 1000 = 3000, not the completed
        // amount.
        QCOMPARE(p._progressPerSec, 2460.0);
        // 6000 / 2460 = 2.44 s, rounded to 2 s
        QCOMPARE(p.estimates().estimatedEta, 2000u);

        // smoothing 0.459, nothing moved
        p.update();
        // Standing still lets the rate decay instead of dropping to zero at once. The raw part is
        // 0.541 * 0, so only the old rate's share remains.
        QVERIFY(qFuzzyCompare(p._progressPerSec, 0.459 * 2460.0));
        // 6000 / 1129.14 = 5.31 s
        QCOMPARE(p.estimates().estimatedEta, 5000u);
        // The rate of 1129.14 is reported as a whole number.
        QCOMPARE(p.estimates().estimatedBandwidth, 1129);
    }

    void testEtaRoundsHalvesUp()
    {
        ProgressInfo::Progress p;
        p._total = 500;
        // Sets the rate directly to hit an exact half: 500 / 200 = 2.5 s, which has to become 3 s
        // and not 2 s.
        p._progressPerSec = 200.0;
        // 2.5 s
        QCOMPARE(p.estimates().estimatedEta, 3000u);
    }

    void testSetCompletedPullsPreviousDown()
    {
        ProgressInfo::Progress p;
        p._total = 100;
        p.setCompleted(80);
        p.update();
        // Progress may fall back, for instance when a total is counted anew. The previous value is
        // lowered with it; otherwise the next tick would see a step of -60 and push the rate below
        // zero.
        p.setCompleted(20);
        QCOMPARE(p._prevCompleted, 20);
        p.update();
        // The step is 20 - 20 = 0, so 0.27 of the first rate of 80 remains, which is 21.6.
        QCOMPARE(p._progressPerSec, 0.73 * 0 + 0.27 * 80);
    }

    void testUpdateEstimatesTracksBestRates()
    {
        ProgressInfo info;
        SyncFileItem item = makeItem(QStringLiteral("a"), TARVO_INSTRUCTION_NEW, 10000000);
        info.adjustTotalsForFile(item);
        info.setProgressItem(item, 3000000);
        // One tick over 3 MB gives 3 MB/s, which beats the starting best rate of 2 MB/s and
        // replaces it. No file has been completed, so the best file rate stays at its starting
        // value of 10.
        info.updateEstimates();
        QCOMPARE(info.maxBytesPerSecond, 3000000.0);
        QCOMPARE(info.maxFilesPerSecond, 10.0);
        QCOMPARE(info.sizeProgress._progressPerSec, 3000000.0);
        // The same tick also updates the progress of the running item, not just the overall one.
        QCOMPARE(info.fileProgress(item).estimatedBandwidth, 3000000);
        // 7 MB left at 3 MB/s
        QCOMPARE(info.fileProgress(item).estimatedEta, 2000u);
    }

    void testTotalProgressWithoutBytes()
    {
        ProgressInfo info;
        // Removals have no bytes, so the overall estimate has to fall back on the number of files.
        for (int i = 0; i < 20; ++i)
            info.adjustTotalsForFile(makeItem(QString::number(i), TARVO_INSTRUCTION_REMOVE, 0));
        for (int i = 0; i < 5; ++i)
            info.setProgressComplete(makeItem(QString::number(i), TARVO_INSTRUCTION_REMOVE, 0));
        info.updateEstimates();
        QCOMPARE(info.totalSize(), 0);
        const auto total = info.totalProgress();
        // The bandwidth is in files per second here: 5 completed within one tick. The remaining 15
        // files then take 3 s.
        QCOMPARE(total.estimatedBandwidth, 5);
        QCOMPARE(total.estimatedEta, 3000u);
    }

    void testTotalProgressBlend_data()
    {
        // The optimistic column tells which estimate the total must take, the trusted column what
        // trustEta() must answer.
        QTest::addColumn<int>("doneCount");
        QTest::addColumn<qint64>("doneSize");
        QTest::addColumn<bool>("optimistic");
        QTest::addColumn<bool>("trusted");

        // A big file is still pending in every row. Ten small files a second (the best file
        // rate) with few bytes moving: the per-file cost dominates, the estimate from the
        // best rates wins over the byte estimate of 1000 s.
        QTest::newRow("many small files") << 10 << 100LL << true << true;
        // One file moving many bytes: the byte estimate stands.
        QTest::newRow("big transfer") << 1 << 1000000LL << false << true;
        // One file crawling: the byte estimate stands, but is far beyond the best case.
        QTest::newRow("slow transfer") << 1 << 100LL << false << false;
    }

    void testTotalProgressBlend()
    {
        QFETCH(int, doneCount);
        QFETCH(qint64, doneSize);
        QFETCH(bool, optimistic);

        ProgressInfo info;
        const SyncFileItem big = makeItem(QStringLiteral("big"), TARVO_INSTRUCTION_NEW, 1000000);
        // Counted but never progressed, so it is the one pending file in all three rows. The small
        // items are all added before the first is completed, since completed amounts are capped by
        // the totals.
        info.adjustTotalsForFile(big);
        for (int i = 0; i < doneCount; ++i)
            info.adjustTotalsForFile(makeItem(QString::number(i), TARVO_INSTRUCTION_NEW, doneSize));
        for (int i = 0; i < doneCount; ++i)
            info.setProgressComplete(makeItem(QString::number(i), TARVO_INSTRUCTION_NEW, doneSize));
        // A single tick, so the raw amounts are the rates: 10 items of 100 bytes give 10 files and
        // 1000 bytes per second.
        info.updateEstimates();

        const auto size = info.sizeProgress.estimates();
        const auto total = info.totalProgress();
        // Whichever estimate supplies the remaining time, the bandwidth is still the measured byte
        // rate.
        QCOMPARE(total.estimatedBandwidth, size.estimatedBandwidth);
        // One file at 10/s and 1 MB at 2 MB/s.
        QCOMPARE(info.optimisticEta(), 600u);
        // In "many small files" the total becomes 600 ms instead of 1000 s. In "big transfer" 1 MB
        // is left at 1 MB/s, so the byte estimate of 1000 ms stands beside a best case of 600 ms.
        QCOMPARE(total.estimatedEta, optimistic ? info.optimisticEta() : size.estimatedEta);
        // QTEST reads the column by name, which is why it is not fetched above. In "slow transfer"
        // the byte estimate is 1000000 / 100 = 10000 s against a best case of 0.6 s, too far apart
        // to be trusted.
        QTEST(info.trustEta(), "trusted");
    }

    void testOptimisticEta()
    {
        ProgressInfo info;
        // No tick is needed: the best rates have starting values, so this estimate exists before
        // anything has been transferred. The empty file "b" adds to the file part alone.
        info.adjustTotalsForFile(makeItem(QStringLiteral("a"), TARVO_INSTRUCTION_NEW, 4000000));
        info.adjustTotalsForFile(makeItem(QStringLiteral("b"), TARVO_INSTRUCTION_NEW, 0));
        // 2 files at 10/s and 4 MB at 2 MB/s
        QCOMPARE(info.optimisticEta(), 200u + 2000u);
    }

    void testResetAndTimer()
    {
        ProgressInfo info;
        QVERIFY(!info.isUpdatingEstimates());
        const SyncFileItem item = makeItem(QStringLiteral("a"), TARVO_INSTRUCTION_NEW, 5000);
        info.adjustTotalsForFile(item);
        info.setProgressItem(item, 2500);
        // Status and folder are set so that the checks after reset() have something to find
        // cleared.
        info.currentStatus = ProgressInfo::Propagation;
        info.currentDiscoveredLocalFolder = QStringLiteral("x");
        // The first tick takes the raw rate of 2500. As nothing moves afterwards, the second would
        // lower it to 0.27 * 2500 = 675, so the polling below has to see the value between the
        // two.
        info.startEstimateUpdates();
        QVERIFY(info.isUpdatingEstimates());

        // The timer really drives the estimates.
        QTRY_COMPARE_WITH_TIMEOUT(info.sizeProgress._progressPerSec, 2500.0, 3000);

        // Also stops the timer; otherwise ticks would go on changing the cleared estimates.
        info.reset();
        QCOMPARE(info.status(), ProgressInfo::Starting);
        QVERIFY(!info.isUpdatingEstimates());
        QVERIFY(info.currentItems.isEmpty());
        QVERIFY(info.currentDiscoveredLocalFolder.isEmpty());
        QCOMPARE(info.totalSize(), 0);
        QCOMPARE(info.completedSize(), 0);
        QCOMPARE(info.sizeProgress._progressPerSec, 0.0);
        // The smoothing starts over as well, so the first tick of the next run takes its raw rate
        // again.
        QCOMPARE(info.sizeProgress._initialSmoothing, 1.0);
        // The starting best rates, 2 MB and 10 files per second, on which the expected values of
        // the optimistic estimates in the other tests are based.
        QCOMPARE(info.maxBytesPerSecond, 2000000.0);
        QCOMPARE(info.maxFilesPerSecond, 10.0);
    }

    void testResultAndActionStrings_data()
    {
        // The result says what was done, the action what is being done. The rows combine
        // instruction, direction and type because the texts do not depend on the instruction
        // alone.
        QTest::addColumn<int>("instruction");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("action");

        const int up = SyncFileItem::Up;
        const int down = SyncFileItem::Down;
        const int file = ItemTypeFile;
        QTest::newRow("remove") << int(TARVO_INSTRUCTION_REMOVE) << down << file << "Deleted"
                                << "Deleting";
        QTest::newRow("rename") << int(TARVO_INSTRUCTION_RENAME) << up << file << "Moved to b"
                                << "Moving";
        QTest::newRow("eval rename")
            << int(TARVO_INSTRUCTION_EVAL_RENAME) << up << file << "Moved to b"
            << "Moving";
        QTest::newRow("upload") << int(TARVO_INSTRUCTION_NEW) << up << file << "Uploaded"
                                << "Uploading";
        QTest::newRow("download") << int(TARVO_INSTRUCTION_SYNC) << down << file << "Downloaded"
                                  << "Downloading";
        // A new file gives a different result when its type is a placeholder, while the action
        // still follows the direction. The dehydration row behaves alike.
        QTest::newRow("placeholder") << int(TARVO_INSTRUCTION_NEW) << down
                                     << int(ItemTypeVirtualFile) << "Virtual file created"
                                     << "Downloading";
        QTest::newRow("dehydrate")
            << int(TARVO_INSTRUCTION_SYNC) << down << int(ItemTypeVirtualFileDehydration)
            << "Replaced by virtual file"
            << "Downloading";
        QTest::newRow("type change up")
            << int(TARVO_INSTRUCTION_TYPE_CHANGE) << up << file << "Uploaded"
            << "Uploading";
        QTest::newRow("conflict") << int(TARVO_INSTRUCTION_CONFLICT) << down << file
                                  << "Server version downloaded, copied changed local file into "
                                     "conflict file"
                                  << "Downloading";
        // The result speaks of a download although the direction is up: for conflicts the
        // instruction decides the result, and the direction only the action.
        QTest::newRow("case clash")
            << int(TARVO_INSTRUCTION_CASE_CLASH_CONFLICT) << up << file
            << "Server version downloaded, copied changed local file into case conflict "
               "conflict file"
            << "Uploading";
        QTest::newRow("ignore") << int(TARVO_INSTRUCTION_IGNORE) << down << file << "Ignored"
                                << "Ignoring";
        QTest::newRow("stat error")
            << int(TARVO_INSTRUCTION_STAT_ERROR) << down << file << "Filesystem access error"
            << "Error";
        QTest::newRow("error") << int(TARVO_INSTRUCTION_ERROR) << down << file << "Error"
                               << "Error";
        QTest::newRow("metadata") << int(TARVO_INSTRUCTION_UPDATE_METADATA) << down << file
                                  << "Updated local metadata"
                                  << "Updating local metadata";
        QTest::newRow("vfs metadata") << int(TARVO_INSTRUCTION_UPDATE_VFS_METADATA) << down << file
                                      << "Updated local virtual files metadata"
                                      << "Updating local virtual files metadata";
        // Instructions without a text of their own give "Unknown" as result but an empty action.
        QTest::newRow("none") << int(TARVO_INSTRUCTION_NONE) << down << file << "Unknown"
                              << "";
        QTest::newRow("eval") << int(TARVO_INSTRUCTION_EVAL) << down << file << "Unknown"
                              << "";
    }

    void testResultAndActionStrings()
    {
        QFETCH(int, instruction);
        QFETCH(int, direction);
        QFETCH(int, type);
        SyncFileItem item = makeItem(
            QStringLiteral("a"), static_cast<SyncInstructions>(instruction), 1,
            static_cast<ItemType>(type), static_cast<SyncFileItem::Direction>(direction));
        // Set for all rows, though it shows up only in the rename results, "Moved to b".
        item._renameTarget = QStringLiteral("b");
        QTEST(Progress::asResultString(item), "result");
        QTEST(Progress::asActionString(item), "action");
    }

    void testStatusKinds()
    {
        // Walks the enum through its meta data, so a status added later is checked without
        // touching this test. It would have to count as a warning unless the condition below is
        // extended.
        const QMetaEnum statuses = QMetaEnum::fromType<SyncFileItem::Status>();
        for (int i = 0; i < statuses.keyCount(); ++i) {
            // The loop index is a position among the keys, so the enum value has to be looked up.
            const auto status = static_cast<SyncFileItem::Status>(statuses.value(i));
            const bool warning
                = status != SyncFileItem::NoStatus && status != SyncFileItem::Success;
            QCOMPARE(Progress::isWarningKind(status), warning);
            // An ignored file is of both kinds: it is a warning and the one status that counts as
            // ignored.
            QCOMPARE(Progress::isIgnoredKind(status), status == SyncFileItem::FileIgnored);
        }
    }

    void testDispatcher()
    {
        ProgressDispatcher *dispatcher = ProgressDispatcher::instance();
        // Repeated calls give the same object, and it has no parent that could delete it.
        QCOMPARE(ProgressDispatcher::instance(), dispatcher);
        QVERIFY(!dispatcher->parent());

        ProgressInfo info;
        QStringList folders;
        const ProgressInfo *seen = nullptr;
        // The connection is kept so it can be cut at the end: the dispatcher outlives this
        // function, and the lambda holds references to its local variables.
        const auto connection = connect(dispatcher, &ProgressDispatcher::progressInfo, this,
                                        [&](const QString &folder, const ProgressInfo &progress) {
                                            folders << folder;
                                            seen = &progress;
                                        });
        // Without a folder name nothing is emitted.
        dispatcher->setProgressInfo(QString(), info);
        QVERIFY(folders.isEmpty());
        dispatcher->setProgressInfo(QStringLiteral("Documents"), info);
        QCOMPARE(folders, QStringList{QStringLiteral("Documents")});
        // The receiver gets the caller's own object, not a copy. The address is stored for this
        // comparison alone, as the reference is good only while the caller's info exists.
        QCOMPARE(seen, &info);
        disconnect(connection);

        // Items and categories cross queued connections.
        QSignalSpy spy(dispatcher, &ProgressDispatcher::itemCompleted);
        // The signal is emitted from the event loop instead of directly, so nothing has been
        // recorded until QTRY_COMPARE lets the loop run.
        QMetaObject::invokeMethod(
            dispatcher,
            [dispatcher] {
                emit dispatcher->itemCompleted(QStringLiteral("f"),
                                               SyncFileItemPtr(new SyncFileItem),
                                               ErrorCategory::NetworkError);
            },
            Qt::QueuedConnection);
        QTRY_COMPARE(spy.count(), 1);
        // The spy stores its arguments as QVariant; the category, third argument of the signal,
        // must come back out of it unchanged.
        QCOMPARE(spy.at(0).at(2).value<ErrorCategory>(), ErrorCategory::NetworkError);
    }
};

// Nothing here draws, so a core application is enough. It still supplies the event loop that the
// estimate timer and the queued call need.
QTEST_GUILESS_MAIN(TestProgressDispatcher)
#include "testprogressdispatcher.moc"
