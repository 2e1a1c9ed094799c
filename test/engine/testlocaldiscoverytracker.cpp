/*
 * Plays sync runs against a LocalDiscoveryTracker without a sync engine or a disk: paths are
 * touched, a run is started, hand-made items are reported as completed and the run is ended. After
 * each step localDiscoveryPaths is compared with the paths the next run should look at. Starting a
 * run takes the touched paths out of that set; the end of the run puts back those whose item
 * failed and, after a failed run, also those no item was reported for. That order of calls
 * matters, and each test uses trackers of its own, so nothing carries over between tests.
 */
#include "base/syncfileitem.h"
#include "engine/localdiscoverytracker.h"

#include <QMetaEnum>
#include <QTest>

using namespace ZAV;

namespace {

using Paths = std::set<QString>;

// Sets just the four fields given here. The default instruction stands for real work, so an item
// with NoStatus and no other instruction counts as unfinished.
SyncFileItemPtr itemFor(const QString &file, SyncFileItem::Status status,
                        SyncInstructions instruction = TARVO_INSTRUCTION_SYNC,
                        const QString &renameTarget = {})
{
    SyncFileItemPtr item(new SyncFileItem);
    item->_file = file;
    item->_renameTarget = renameTarget;
    item->_status = status;
    item->_instruction = instruction;
    return item;
}

} // namespace

// QTest::addColumn and QFETCH need the set as a known metatype. The macro has to stand outside
// every namespace and before the first use; Paths is an alias of the same type and is covered by
// it.
Q_DECLARE_METATYPE(std::set<QString>)

class TestLocalDiscoveryTracker : public QObject
{
    Q_OBJECT

private slots:
    // Which completed items count as handled: a handled path is forgotten when the run
    // ends, any other is looked at again by the next run, whatever the run's outcome.
    void testItemOutcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("instruction");
        QTest::addColumn<bool>("handled");

        const int sync = TARVO_INSTRUCTION_SYNC;
        for (auto status : {SyncFileItem::Success, SyncFileItem::Conflict,
                            SyncFileItem::FileIgnored, SyncFileItem::Restoration}) {
            // The row is named after the enum key, so a failure shows the status by name.
            QTest::addRow("%s", QMetaEnum::fromType<SyncFileItem::Status>().valueToKey(status))
                << int(status) << sync << true;
        }
        for (auto status : {SyncFileItem::NormalError, SyncFileItem::SoftError,
                            SyncFileItem::FatalError, SyncFileItem::FileLocked,
                            SyncFileItem::BlacklistedError, SyncFileItem::FileNameClash}) {
            QTest::addRow("%s", QMetaEnum::fromType<SyncFileItem::Status>().valueToKey(status))
                << int(status) << sync << false;
        }
        // Without a status the instruction decides: these two leave nothing to transfer and count
        // as handled, while the same status with a sync instruction does not.
        QTest::newRow("no status, nothing to do")
            << int(SyncFileItem::NoStatus) << int(TARVO_INSTRUCTION_NONE) << true;
        QTest::newRow("no status, metadata only")
            << int(SyncFileItem::NoStatus) << int(TARVO_INSTRUCTION_UPDATE_METADATA) << true;
        QTest::newRow("no status, work left") << int(SyncFileItem::NoStatus) << sync << false;
    }

    void testItemOutcome()
    {
        QFETCH(int, status);
        QFETCH(int, instruction);
        QFETCH(bool, handled);

        // The outcome of the run must make no difference to a path that had an item: with
        // NormalError "a" comes back even after a successful run, and with Success it stays away
        // even after a failed one.
        for (bool success : {true, false}) {
            LocalDiscoveryTracker tracker;
            tracker.addTouchedPath(QStringLiteral("a"));
            tracker.startSyncPartialDiscovery();
            // The path now belongs to the run and is no longer waiting for the next one.
            QVERIFY(tracker.localDiscoveryPaths().empty());

            tracker.slotItemCompleted(itemFor(QStringLiteral("a"), SyncFileItem::Status(status),
                                              SyncInstructions(instruction)));
            tracker.slotSyncFinished(success);
            QCOMPARE(tracker.localDiscoveryPaths(), handled ? Paths{} : Paths{QStringLiteral("a")});
        }
    }

    void testRuns_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<Paths>("expected");
        // a handled, b never reached: only a failed run hands b on.
        QTest::newRow("run succeeds") << true << Paths{};
        QTest::newRow("run fails") << false << Paths{QStringLiteral("b")};
    }

    void testRuns()
    {
        QFETCH(bool, success);
        QFETCH(Paths, expected);

        LocalDiscoveryTracker tracker;
        tracker.addTouchedPath(QStringLiteral("a"));
        tracker.addTouchedPath(QStringLiteral("b"));
        QCOMPARE(tracker.localDiscoveryPaths(), (Paths{QStringLiteral("a"), QStringLiteral("b")}));
        tracker.startSyncPartialDiscovery();
        // Only "a" gets an item, so "b" is a path the run was given but never reported on.
        tracker.slotItemCompleted(itemFor(QStringLiteral("a"), SyncFileItem::Success));
        tracker.slotSyncFinished(success);
        QCOMPARE(tracker.localDiscoveryPaths(), expected);

        // What was handed on is gone for good after a later successful run.
        tracker.startSyncPartialDiscovery();
        // In the failing row "b" went into this second run; no item is reported for it, and
        // success alone is enough to drop it.
        tracker.slotSyncFinished(true);
        QVERIFY(tracker.localDiscoveryPaths().empty());
    }

    // A failing item and a failing run together keep everything the run was given.
    void testFailedRunKeepsItsPaths()
    {
        LocalDiscoveryTracker tracker;
        tracker.addTouchedPath(QStringLiteral("a"));
        tracker.addTouchedPath(QStringLiteral("b"));
        tracker.startSyncPartialDiscovery();
        // The two paths come back for different reasons: "a" because its item failed, "b" because
        // the run failed before reaching it.
        tracker.slotItemCompleted(itemFor(QStringLiteral("a"), SyncFileItem::NormalError));
        tracker.slotSyncFinished(false);
        QCOMPARE(tracker.localDiscoveryPaths(), (Paths{QStringLiteral("a"), QStringLiteral("b")}));
    }

    // A successful rename clears both of its ends.
    void testRenameClearsSourceAndTarget()
    {
        LocalDiscoveryTracker tracker;
        tracker.addTouchedPath(QStringLiteral("old"));
        tracker.addTouchedPath(QStringLiteral("new"));
        tracker.addTouchedPath(QStringLiteral("other"));
        tracker.startSyncPartialDiscovery();
        // The run fails below, so each path not cleared here comes back. If only the source were
        // cleared, "new" would turn up beside "other".
        tracker.slotItemCompleted(itemFor(QStringLiteral("old"), SyncFileItem::Success,
                                          TARVO_INSTRUCTION_RENAME, QStringLiteral("new")));
        tracker.slotSyncFinished(false);
        QCOMPARE(tracker.localDiscoveryPaths(), Paths{QStringLiteral("other")});
    }

    // Touches during a run are for the next one, whatever this run's outcome; a full
    // discovery forgets every touch.
    void testTouchDuringRunAndFullDiscovery()
    {
        for (bool success : {true, false}) {
            LocalDiscoveryTracker tracker;
            tracker.addTouchedPath(QStringLiteral("a"));
            tracker.startSyncPartialDiscovery();
            // Added after the start, so it joins the set for the next run and not the one in
            // progress.
            tracker.addTouchedPath(QStringLiteral("during"));
            tracker.slotItemCompleted(itemFor(QStringLiteral("a"), SyncFileItem::Success));
            tracker.slotSyncFinished(success);
            QCOMPARE(tracker.localDiscoveryPaths(), Paths{QStringLiteral("during")});

            tracker.addTouchedPath(QStringLiteral("b"));
            // At this point "during" and "b" are both waiting, and the full discovery drops them
            // together.
            tracker.startSyncFullDiscovery();
            QVERIFY(tracker.localDiscoveryPaths().empty());
            // Even a failed full discovery hands nothing back: the touches were forgotten at its
            // start, not set aside.
            tracker.slotSyncFinished(false);
            QVERIFY(tracker.localDiscoveryPaths().empty());
        }
    }
};

QTEST_GUILESS_MAIN(TestLocalDiscoveryTracker)
#include "testlocaldiscoverytracker.moc"
