// The propagator's job tree: how it is built from a run's items, how it is scheduled, how it
// completes and how it is aborted.

#include "propagatorfixture.h"
#include "testutils.h"

#include "base/filesystem.h"
#include "propagation/propagatorcompositejob.h"
#include "utility.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;

// Checks how a propagator turns a list of sync items into jobs, by running small item lists
// against a real temporary folder and journal, with fake transfers in place of network ones. Where
// only the outcome matters, a test calls the fixture's run(), which returns the status of the
// whole run. Where the middle of a run matters, it calls start(), waits until a number of fake
// transfers have started, and then finishes or aborts them by hand. The results are read from the
// fixture's start and completion lists, the items themselves, the journal and the disk. State
// lives in locals, so the tests do not depend on each other's order, and slots ending in _data
// supply the rows for the slot of the same name.
class TestPropagator_ : public QObject
{
    Q_OBJECT

private:
    // Lets the scheduler run its passes.
    static void settle(int ms = 60) { QTest::qWait(ms); }

    // The default size counts as small for the scheduler. Tests that need large transfers pass
    // 1000000, because size decides how many may run side by side.
    static SyncFileItemPtr transfer(const QString &path, qint64 size = 1000)
    {
        auto item = makeItem(path, TARVO_INSTRUCTION_SYNC, SyncFileItem::Down);
        item->_size = size;
        return item;
    }

private slots:
    // A run without items still has to report its end, or whoever started it would wait forever.
    void testEmptyRunFinishesOnce()
    {
        PropagatorFixture f;
        QCOMPARE(f.run({}), SyncFileItem::Success);
        // A second, late finished signal could only arrive after run() has returned, so the event
        // loop gets more time before the count is checked.
        settle();
        QCOMPARE(f.finishedCount, 1);
    }

    // Folders before their contents, a removal after everything else and after the rename
    // that moves an entry out of it; removals in reverse order of the items.
    void testTreeOrder()
    {
        PropagatorFixture f;
        QVERIFY(TestUtils::writeFile(f.localPath("d/x"), "x"));
        QVERIFY(TestUtils::writeFile(f.localPath("d/y"), "y"));
        QVERIFY(TestUtils::writeFile(f.localPath("d/sub/z"), "z"));
        QVERIFY(TestUtils::writeFile(f.localPath("q/w"), "w"));
        // No item of the run creates "e", so the target folder of the rename has to be there
        // beforehand.
        QVERIFY(QDir().mkpath(f.localPath("e")));
        f.recordAsSynced("d");
        f.recordAsSynced("q");

        auto renamed = makeItem("d/y", TARVO_INSTRUCTION_RENAME, SyncFileItem::Down);
        // The target lies outside "d". If the removal of "d" ran first, the file would be gone
        // before it could be moved.
        renamed->_renameTarget = "e/y";
        auto removedDir = makeDirItem("d", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down);

        f.start({
            makeDirItem("a", TARVO_INSTRUCTION_NEW, SyncFileItem::Down),
            makeDirItem("a/b", TARVO_INSTRUCTION_NEW, SyncFileItem::Down),
            transfer("a/b/f"),
            removedDir,
            makeItem("d/x", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down),
            makeDirItem("d/sub", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down),
            makeItem("d/sub/z", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down),
            renamed,
            makeDirItem("q", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down),
            makeItem("z", TARVO_INSTRUCTION_IGNORE, SyncFileItem::None),
        });
        // The fake transfer inside a/b waits for the test.
        QVERIFY(f.waitForStarts(1));
        // "z" is the last item, so its completion shows that the scheduler has gone past
        // everything but the removals while a/b/f is still held open. Only then does the check
        // that "d" still exists prove that removals wait for running transfers.
        QTRY_VERIFY(f.completed.contains("z"));
        // The start log holds fake transfers only. The folders "a" and "a/b" are made by the
        // propagator's own jobs and therefore show up in the completed list but not here.
        QCOMPARE(f.startLog, QStringList{"a/b/f"});
        QVERIFY(QFileInfo(f.localPath("a/b")).isDir());
        QVERIFY(QFileInfo::exists(f.localPath("d")));

        // The spy has to be in place before the last transfer is finished, since it records only
        // signals emitted after its creation.
        QSignalSpy finished(f.propagator.get(), &TesselPropagator::finished);
        f.fakeJob("a/b/f")->finish(SyncFileItem::Success);
        QVERIFY(finished.wait());
        QCOMPARE(finished.first().first().value<SyncFileItem::Status>(), SyncFileItem::Success);

        // Items inside the removed folders get no job of their own.
        QCOMPARE(f.completed, (QStringList{"a", "a/b", "e/y", "z", "a/b/f", "q", "d"}));
        QCOMPARE(removedDir->_affectedItems, 4);
        QVERIFY(!QFileInfo::exists(f.localPath("d")));
        QVERIFY(!QFileInfo::exists(f.localPath("q")));
        // The content proves that the file was moved out before its old folder was deleted.
        QCOMPARE(TestUtils::readFile(f.localPath("e/y")), QByteArray("y"));
    }

    // With a file pattern set, only the matching paths and the folders leading to them are
    // processed. The other items get no job at all, not even one that reports them as ignored.
    void testFilePatternKeepsMatchesAndTheirFolders()
    {
        PropagatorFixture f;
        SyncOptions options;
        // The pattern is matched against the path relative to the sync folder. It is anchored at
        // both ends, so a/d.txt and "x" fall out.
        options.setPathPattern(QStringLiteral("^a/b/c\\.txt$"));
        f.propagator->setSyncOptions(options);

        const auto newDir = [](const QString &path) {
            return makeDirItem(path, TARVO_INSTRUCTION_NEW, SyncFileItem::Down);
        };
        const auto ignored = [](const QString &path) {
            return makeItem(path, TARVO_INSTRUCTION_IGNORE, SyncFileItem::None);
        };
        // "a/bc" begins with the same characters as the kept folder "a/b" but holds no match. It
        // guards against comparing paths by plain prefix instead of by whole folder names.
        QCOMPARE(f.run({newDir("a"), newDir("a/b"), ignored("a/b/c.txt"), ignored("a/d.txt"),
                        newDir("a/bc"), ignored("x")}),
                 SyncFileItem::Success);
        QCOMPARE(f.completed, (QStringList{"a", "a/b", "a/b/c.txt"}));
        QVERIFY(!QFileInfo::exists(f.localPath("a/bc")));
    }

    // Once "c" has become a file, nothing can be placed below it, so items under "c/" must be
    // dropped while later siblings such as "d" go on.
    void testItemsInsideConflictFileAreSkipped()
    {
        PropagatorFixture f;
        // The file that replaces a folder: what was inside the folder gets no job.
        auto conflict = makeItem("c", TARVO_INSTRUCTION_CONFLICT, SyncFileItem::None);
        auto inside = makeItem("c/x", TARVO_INSTRUCTION_IGNORE, SyncFileItem::None);
        auto after = makeItem("d", TARVO_INSTRUCTION_IGNORE, SyncFileItem::None);
        // This takes the place of the fixture's factory. Returning null leaves the item to the
        // propagator's own choice of job, which is how "d" still completes.
        f.propagator->jobFactory = [&f](const SyncFileItemPtr &item) -> PropagateItemJob * {
            if (item->_file != "c")
                return nullptr;
            FakeTransferConfig config;
            // A job that ends as a conflict does not count as a failure: the run below is still
            // expected to be a success.
            config.finishAtOnce = SyncFileItem::Conflict;
            return new FakeTransferJob(f.propagator.get(), item, config, &f.startLog);
        };
        QCOMPARE(f.run({conflict, inside, after}), SyncFileItem::Success);
        // Skipped items are marked by resetting their instruction, so later users of the item list
        // do not take them for work that was done.
        QCOMPARE(inside->_instruction, TARVO_INSTRUCTION_NONE);
        QCOMPARE(after->_instruction, TARVO_INSTRUCTION_IGNORE);
        QCOMPARE(f.completed, (QStringList{"c", "d"}));
    }

    // When a file on the server has to become a folder, the contents wait for a later sync. Only
    // items below the folder are held back; "u" keeps its instruction.
    void testTypeChangeUpHoldsBackItsContents()
    {
        PropagatorFixture f;
        auto folder = makeDirItem("t", TARVO_INSTRUCTION_TYPE_CHANGE, SyncFileItem::Up);
        auto inside = transfer("t/f");
        auto outside = makeItem("u", TARVO_INSTRUCTION_IGNORE, SyncFileItem::None);
        // The folder's own job (the server folder) is answered at once; no server here.
        QStringList folderStarts;
        // The config and the separate start list are captured by reference below, so both must
        // outlive the run. Logging the start of "t" in its own list keeps f.startLog free for file
        // transfers, and an empty f.startLog then proves that t/f never started.
        FakeTransferConfig answered;
        answered.finishAtOnce = SyncFileItem::Success;
        // The lambda takes a copy of the fixture's factory before the assignment replaces it, so
        // every item other than "t" is still handled as before.
        f.propagator->jobFactory
            = [&f, &folderStarts, &answered, fileJobs = f.propagator->jobFactory](
                  const SyncFileItemPtr &item) -> PropagateItemJob * {
            if (item->_file == QLatin1String("t"))
                return new FakeTransferJob(f.propagator.get(), item, answered, &folderStarts);
            return fileJobs(item);
        };
        f.run({folder, inside, outside});
        QCOMPARE(inside->_instruction, TARVO_INSTRUCTION_NONE);
        QCOMPARE(outside->_instruction, TARVO_INSTRUCTION_IGNORE);
        // The contents were skipped, not done, so the propagator has to ask for another sync to
        // pick them up.
        QVERIFY(f.propagator->_anotherSyncNeeded);
        QVERIFY(f.startLog.isEmpty());
    }

    // Removals run at the very end, after the metadata of other folders would have been written. A
    // parent recorded as up to date by then would hide a removal that never took place.
    void testRemovedFolderKeepsParentRecordsOld()
    {
        PropagatorFixture f;
        QVERIFY(QDir().mkpath(f.localPath("p/r")));
        auto parent = makeDirItem("p", TARVO_INSTRUCTION_UPDATE_METADATA, SyncFileItem::Down);
        QCOMPARE(f.run({parent, makeDirItem("p/r", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down)}),
                 SyncFileItem::Success);
        // Its record would claim the server's state before the removal has run.
        QCOMPARE(parent->_instruction, TARVO_INSTRUCTION_NONE);
        SyncJournalFileRecord record;
        // A lookup that finds nothing still returns true, since only a database error makes it
        // fail. Whether there is a record is told by isValid().
        QVERIFY(f.journal->getFileRecord(QStringLiteral("p"), &record));
        QVERIFY(!record.isValid());
    }

    // The second column lists the removed folders that have to be uploaded again because a new
    // local directory lies somewhere below them.
    void testAdjustDeletedFoldersWithNewChildren_data()
    {
        QTest::addColumn<QString>("newDirectory");
        QTest::addColumn<QStringList>("reuploaded");

        // Both ancestors of a/b/n must come back, because the new directory cannot be uploaded
        // into a folder that is missing on the server.
        QTest::newRow("nested") << "a/b/n" << QStringList{"a", "a/b"};
        // Only the direct line of parents is rescued: "a/b" is a sibling of the new directory and
        // stays a removal.
        QTest::newRow("only the top") << "a/n" << QStringList{"a"};
        // "x" is the parent here but was not going to be removed, so nothing changes.
        QTest::newRow("other tree") << "x/n" << QStringList{};
    }

    void testAdjustDeletedFoldersWithNewChildren()
    {
        QFETCH(QString, newDirectory);
        QFETCH(QStringList, reuploaded);

        // "ab" is never expected back, in any row. It shares its first letter with "a" but is no
        // parent of the new directory, so a prefix test without the slash would show up here.
        SyncFileItemVector items = sortedItems({
            makeDirItem("a", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down),
            makeDirItem("a/b", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down),
            makeDirItem("ab", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down),
            makeDirItem("x", TARVO_INSTRUCTION_NONE, SyncFileItem::None),
            makeDirItem(newDirectory, TARVO_INSTRUCTION_NEW, SyncFileItem::Up),
        });
        // The function is static and changes the items in place, so no propagator or fixture is
        // needed.
        TesselPropagator::adjustDeletedFoldersWithNewChildren(items);

        QStringList changed;
        for (const auto &item : std::as_const(items)) {
            // The new directory is itself a new upload from the start and would otherwise count as
            // a changed folder.
            if (item->_file != newDirectory && item->_instruction == TARVO_INSTRUCTION_NEW
                && item->_direction == SyncFileItem::Up) {
                changed.append(item->_file);
            }
        }
        QCOMPARE(changed, reuploaded);
    }

    void testParallelism_data()
    {
        QTest::addColumn<int>("parallel");
        QTest::addColumn<int>("uploadLimit");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("expectedRunning");

        // Large transfers may fill only half of the allowed jobs, so 6 / 2 gives 3, while small
        // ones in the next row may use all 6.
        QTest::newRow("large transfers") << 6 << 0 << qint64(1000000) << 3;
        QTest::newRow("small transfers") << 6 << 0 << qint64(1000) << 6;
        QTest::newRow("small transfers, two parallel") << 2 << 0 << qint64(1000) << 2;
        // An upload limit is set here although the transfers are downloads, and it still brings
        // them down to one at a time.
        QTest::newRow("bandwidth limit") << 6 << 100000 << qint64(1000000) << 1;
        // Zero parallel jobs means one after the other, not none, or the run would never get
        // anywhere.
        QTest::newRow("no parallel jobs") << 0 << 0 << qint64(1000) << 1;
    }

    void testParallelism()
    {
        QFETCH(int, parallel);
        QFETCH(int, uploadLimit);
        QFETCH(qint64, size);
        QFETCH(int, expectedRunning);

        PropagatorFixture f;
        SyncOptions options;
        options._parallelNetworkJobs = parallel;
        f.propagator->setSyncOptions(options);
        f.propagator->_uploadLimit = uploadLimit;

        SyncFileItemVector items;
        // Ten items are more than any row needs. The highest row runs 6 and then waits for a
        // seventh start, so it is the scheduler's limit and not a lack of items that holds the
        // rest back.
        for (int i = 0; i < 10; ++i)
            items.append(transfer(QStringLiteral("f%1").arg(i), size));
        f.start(items);
        QVERIFY(f.waitForStarts(expectedRunning));

        // Each finished transfer makes room for exactly one more.
        f.fakeJob(f.startLog.first())->finish(SyncFileItem::Success);
        QVERIFY(f.waitForStarts(expectedRunning + 1));
        // The start log only grows, so it says nothing about how many are running now. With 6
        // allowed, 7 have started by this point and 6 must be active.
        QCOMPARE(f.propagator->activeJobs().size(), expectedRunning);
    }

    // The active list holds one entry for each operation of a job, so the same job can be in it
    // several times. Its length is what the scheduler's limits are measured against, so entries
    // left behind would block later transfers, and entries lost would let too many run.
    void testActiveJobListCountsOperationsUntilTheJobEnds()
    {
        PropagatorFixture f;
        f.start({transfer("a"), transfer("b"), transfer("c")});
        QVERIFY(f.waitForStarts(3));
        // Counts how often the job of one path is listed.
        const auto entriesOf = [&f](const QString &path) {
            return f.propagator->activeJobs().count(f.fakeJob(path));
        };

        // Once per operation in flight.
        FakeTransferJob *a = f.fakeJob("a");
        // Starting the job already gave it one entry. Two more operations make 3, and ending one
        // leaves 2.
        a->startOperation();
        a->startOperation();
        QCOMPARE(entriesOf("a"), 3);
        a->endOperation();
        QCOMPARE(entriesOf("a"), 2);

        // Ending more operations than were started takes no entry of another job.
        FakeTransferJob *b = f.fakeJob("b");
        // The first call takes the only entry of "b", and the second finds none left. It must then
        // do nothing, and not remove whatever entry happens to be in the list.
        b->endOperation();
        b->endOperation();
        QCOMPARE(entriesOf("b"), 0);
        QCOMPARE(entriesOf("c"), 1);
        // Two entries of "a", none of "b" and one of "c".
        QCOMPARE(f.propagator->activeJobs().size(), 3);

        // Finishing with operations still in flight leaves none behind.
        a->finish(SyncFileItem::NormalError, "gone");
        QCOMPARE(f.propagator->activeJobs().count(a), 0);
        QCOMPARE(f.propagator->activeJobs().size(), 1);

        // Nor does a job destroyed while listed.
        auto lone = std::make_unique<FakeTransferJob>(f.propagator.get(), transfer("d"),
                                                      FakeTransferConfig{}, &f.startLog);
        // This job belongs to the test and not to the propagator's tree, so it is started by hand.
        // Starting it gives one entry and the extra operation a second.
        lone->scheduleSelfOrChild();
        lone->startOperation();
        QCOMPARE(f.propagator->activeJobs().count(lone.get()), 2);
        // The list holds plain pointers, so the destructor has to take out both entries. One left
        // behind would point to freed memory.
        lone.reset();
        QCOMPARE(f.propagator->activeJobs(), QList<PropagateItemJob *>{f.fakeJob("c")});
    }

    // Large transfers on their own stop at three, but here they may take the places that small
    // ones leave open, up to the full number of jobs.
    void testLargeTransfersLeaveRoomBesideSmallOnes()
    {
        PropagatorFixture f;
        // Three small ones running: three more may join, whatever their size.
        f.start({transfer("a", 10), transfer("b", 10), transfer("c", 10), transfer("d", 1000000),
                 transfer("e", 1000000), transfer("f", 1000000), transfer("g", 1000000)});
        // Three small and three large transfers fill all six places. "g" is as large as "d", "e"
        // and "f" but comes seventh and has to wait.
        QVERIFY(f.waitForStarts(6));
        QCOMPARE(f.startLog, (QStringList{"a", "b", "c", "d", "e", "f"}));
    }

    void testBlockingJobs()
    {
        PropagatorFixture f;
        // Settings for a fake transfer are looked up by the path of its item and have to be in
        // place before the run starts it.
        f.fakeConfig["b"].blocking = true;
        f.start({transfer("a"), transfer("b"), transfer("c")});
        // The blocking job starts beside the running one, and holds back what follows.
        QVERIFY(f.waitForStarts(2));
        QCOMPARE(f.startLog, (QStringList{"a", "b"}));

        // The end of "a" frees a place, but "c" may still not use it, because the blocking job is
        // what holds it back and not the number of running jobs.
        f.fakeJob("a")->finish(SyncFileItem::Success);
        // Gives the scheduler time to start "c" by mistake. Without the wait the next check would
        // pass before any pass had run.
        settle();
        QCOMPARE(f.startLog, (QStringList{"a", "b"}));

        f.fakeJob("b")->finish(SyncFileItem::Success);
        QVERIFY(f.waitForStarts(3));
        QCOMPARE(f.startLog, (QStringList{"a", "b", "c"}));
    }

    void testFailedFolderCreationSkipsContentsAndRemovals()
    {
        PropagatorFixture f;
        // A file stands where the folder should go, and the item is no type change.
        QVERIFY(TestUtils::writeFile(f.localPath("a"), "file"));
        QVERIFY(QDir().mkpath(f.localPath("r")));

        // The failure happens in the first folder, yet it reaches the whole run: the transfer
        // inside "a" is skipped, and so is the unrelated removal of "r".
        QCOMPARE(
            f.run({makeDirItem("a", TARVO_INSTRUCTION_NEW, SyncFileItem::Down), transfer("a/f"),
                   makeDirItem("r", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down)}),
            SyncFileItem::NormalError);
        QVERIFY(f.startLog.isEmpty());
        // The removal is not attempted after a normal error elsewhere in the run, so the folder
        // must still be on disk.
        QVERIFY(QFileInfo::exists(f.localPath("r")));
        QCOMPARE(f.completedStatus.value("a"), SyncFileItem::NormalError);
    }

    // Covers two things at once: which status of a single job becomes the status of the run, and
    // whether that status still lets the removals go ahead at the end.
    void testRunStatus_data()
    {
        QTest::addColumn<int>("jobStatus");
        QTest::addColumn<int>("httpCode");
        QTest::addColumn<bool>("hadBlacklistEntry");
        QTest::addColumn<int>("runStatus");
        QTest::addColumn<bool>("removalsRun");

        QTest::newRow("success") << int(SyncFileItem::Success) << 0 << false
                                 << int(SyncFileItem::Success) << true;
        // The same error as in the last row, but the item already had a blacklist entry. It is
        // then reported as a blacklisted error, which does not hold back the removals.
        QTest::newRow("blacklisted") << int(SyncFileItem::NormalError) << 500 << true
                                     << int(SyncFileItem::BlacklistedError) << true;
        // A soft error reaches the run unchanged and is still enough to keep the removals from
        // running.
        QTest::newRow("soft error")
            << int(SyncFileItem::SoftError) << 0 << false << int(SyncFileItem::SoftError) << false;
        QTest::newRow("normal error") << int(SyncFileItem::NormalError) << 500 << false
                                      << int(SyncFileItem::NormalError) << false;
    }

    void testRunStatus()
    {
        QFETCH(int, jobStatus);
        QFETCH(int, httpCode);
        QFETCH(bool, hadBlacklistEntry);
        QFETCH(int, runStatus);
        QFETCH(bool, removalsRun);

        PropagatorFixture f;
        QVERIFY(QDir().mkpath(f.localPath("r")));
        // The file sits inside a folder, so its status has to pass through the folder's job before
        // it reaches the run.
        auto inner = transfer("a/f");
        // The error code and the blacklist flag are set on the item beforehand, because the fake
        // job only supplies the final status.
        inner->_httpErrorCode = static_cast<quint16>(httpCode);
        inner->_hasBlacklistEntry = hadBlacklistEntry;
        f.fakeConfig["a/f"].finishAtOnce = static_cast<SyncFileItem::Status>(jobStatus);

        QCOMPARE(f.run({makeDirItem("a", TARVO_INSTRUCTION_NEW, SyncFileItem::Down), inner,
                        makeDirItem("r", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down)}),
                 static_cast<SyncFileItem::Status>(runStatus));
        // The folder "r" serves as the marker: it is gone if, and only if, the removals were run.
        QCOMPARE(!QFileInfo::exists(f.localPath("r")), removalsRun);
    }

    void testDelayedBulkJobRunsAfterAFailedSibling()
    {
        PropagatorFixture f;
        // Uploads are put off and gathered into a batch only when the server announces bulk
        // upload.
        f.account->setCapabilities({{"dav", QVariantMap{{"bulkupload", "1.0"}}}});
        QVERIFY(QDir().mkpath(f.localPath("r")));

        QList<QStringList> bulkBatches;
        // Stands in for the real bulk job. It notes the paths of the batch and returns a composite
        // of ignored items with the same paths, which complete without a server and so appear in
        // the completed list.
        f.propagator->bulkFactory = [&](const std::deque<SyncFileItemPtr> &items) {
            QStringList paths;
            for (const auto &item : items)
                paths.append(item->_file);
            bulkBatches.append(paths);
            auto *job = new PropagatorCompositeJob(f.propagator.get());
            for (const auto &item : items)
                job->appendTask(
                    makeItem(item->_file, TARVO_INSTRUCTION_IGNORE, SyncFileItem::None));
            return job;
        };
        // This error is of the kind that still lets removals run. The test needs that to see that
        // the batch comes after the failed sibling but before the removal.
        f.fakeConfig["fails"].finishAtOnce = SyncFileItem::BlacklistedError;

        auto upload = makeItem("up1", TARVO_INSTRUCTION_NEW, SyncFileItem::Up);
        auto upload2 = makeItem("up2", TARVO_INSTRUCTION_NEW, SyncFileItem::Up);
        QCOMPARE(f.run({upload, upload2, transfer("fails"),
                        makeDirItem("r", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down)}),
                 SyncFileItem::BlacklistedError);
        // One inner list means that the factory was called once, with both uploads in it and in
        // the order of the items.
        QCOMPARE(bulkBatches, (QList<QStringList>{{"up1", "up2"}}));
        // After the bulk job, the removals.
        QCOMPARE(f.completed.mid(f.completed.size() - 3), (QStringList{"up1", "up2", "r"}));
    }

    // A new upload is put off for the batch only if it is small, not blocked from bulk upload and
    // not inside an encrypted folder. Each row after the first two breaks one of the conditions.
    void testBulkCandidates_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("encryptedParent");
        QTest::addColumn<bool>("candidate");

        // The limit itself is excluded: one byte less than the minimum chunk size is a candidate,
        // the exact size is not. Taking the value from SyncOptions keeps the rows right if the
        // default changes.
        const qint64 minChunk = SyncOptions().minChunkSize();
        QTest::newRow("small") << minChunk - 1 << false << false << true;
        QTest::newRow("minimum chunk size") << minChunk << false << false << false;
        QTest::newRow("blocked") << qint64(10) << true << false << false;
        QTest::newRow("encrypted folder") << qint64(10) << false << true << false;
    }

    void testBulkCandidates()
    {
        QFETCH(qint64, size);
        QFETCH(bool, blocked);
        QFETCH(bool, encryptedParent);
        QFETCH(bool, candidate);

        PropagatorFixture f;
        f.account->setCapabilities({{"dav", QVariantMap{{"bulkupload", "1.0"}}}});
        auto item = makeItem("folder/file", TARVO_INSTRUCTION_NEW, SyncFileItem::Up);
        item->_size = size;
        if (blocked)
            f.propagator->addToBulkUploadBlackList(item->_file);
        // Encryption is looked up in the journal record of the parent folder, so that record is
        // the only one needed and the item itself is left as it is.
        if (encryptedParent) {
            auto record = makeRecord("folder", ItemTypeDirectory);
            record._e2eEncryptionStatus
                = EncryptionStatusEnums::JournalDbEncryptionStatus::Encrypted;
            QVERIFY(f.journal->setFileRecord(record));
        }
        QCOMPARE(f.propagator->isDelayedUploadItem(item), candidate);

        // Once the delayed items themselves are being scheduled, nothing may be put off any more,
        // or they would be delayed again instead of being uploaded.
        f.propagator->setScheduleDelayedTasks(true);
        QVERIFY(!f.propagator->isDelayedUploadItem(item));
    }

    void testAbortBeforeStart()
    {
        PropagatorFixture f;
        QSignalSpy finished(f.propagator.get(), &TesselPropagator::finished);
        // There is no job to wait for, so the end is reported within the call, as the next check
        // sees without running the event loop.
        f.propagator->abort();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().value<SyncFileItem::Status>(), SyncFileItem::NormalError);
        // A further abort, and the time given to any queued signal, must not report the end a
        // second time.
        f.propagator->abort();
        settle();
        QCOMPARE(finished.size(), 1);
    }

    void testAbortMidRun()
    {
        PropagatorFixture f;
        QVERIFY(QDir().mkpath(f.localPath("r")));
        // Of the four large transfers only three start, which leaves "d" waiting. It is needed
        // later to show that an abort stops the scheduling as well.
        f.start({transfer("a", 1000000), transfer("b", 1000000), transfer("c", 1000000),
                 transfer("d", 1000000),
                 makeDirItem("r", TARVO_INSTRUCTION_REMOVE, SyncFileItem::Down)});
        QVERIFY(f.waitForStarts(3));

        QSignalSpy finished(f.propagator.get(), &TesselPropagator::finished);
        f.propagator->abort();
        // The repeated call must have no effect. The single entry in the abort calls of "b"
        // confirms it further down.
        f.propagator->abort();
        // What fails while the abort is under way is no real failure.
        f.fakeJob("a")->finish(SyncFileItem::NormalError);
        QCOMPARE(f.completedStatus.value("a"), SyncFileItem::SoftError);

        // The wait succeeds only if the signal comes while it is running, so the abort must still
        // have been under way until here and its end arrives through the event loop.
        QVERIFY(finished.wait());
        QCOMPARE(finished.first().first().value<SyncFileItem::Status>(), SyncFileItem::NormalError);
        // A job that answers the asynchronous request in time is not asked a second time.
        QCOMPARE(f.fakeJob("b")->_abortCalls,
                 QList<PropagatorJob::AbortType>{PropagatorJob::Asynchronous});

        // Nothing new starts once the end was reported, and nothing is removed.
        settle(100);
        // A fourth entry would mean that "d" was started in a place freed by the abort.
        QCOMPARE(f.startLog.size(), 3);
        QVERIFY(QFileInfo::exists(f.localPath("r")));
        QCOMPARE(finished.size(), 1);
    }

    // A job that never answers the abort must not keep the run open. When the time is up, it is
    // aborted again synchronously and the run ends.
    void testAbortTimesOut()
    {
        PropagatorFixture f;
        // Far shorter than the 1000 ms that the test waits below, so the wait leaves room for the
        // timeout to fire.
        f.propagator->setAbortTimeout(std::chrono::milliseconds(50));
        f.fakeConfig["a"].answerAsyncAbort = false;
        f.start({transfer("a")});
        QVERIFY(f.waitForStarts(1));

        QSignalSpy finished(f.propagator.get(), &TesselPropagator::finished);
        f.propagator->abort();
        QVERIFY(finished.wait(1000));
        QCOMPARE(finished.first().first().value<SyncFileItem::Status>(), SyncFileItem::NormalError);
        // The order matters: the job is first asked to stop, and stopped directly only after the
        // timeout.
        QCOMPARE(f.fakeJob("a")->_abortCalls,
                 (QList<PropagatorJob::AbortType>{PropagatorJob::Asynchronous,
                                                  PropagatorJob::Synchronous}));
        // The request is cleared once the abort is complete.
        QVERIFY(!f.propagator->_abortRequested);
    }

    void testFatalErrorAbortsTheRun()
    {
        PropagatorFixture f;
        f.fakeConfig["a"].finishAtOnce = SyncFileItem::FatalError;
        SyncOptions options;
        // With a single job at a time "b" cannot start beside "a", so its absence from the start
        // log shows that the fatal error ended the run.
        options._parallelNetworkJobs = 1;
        f.propagator->setSyncOptions(options);
        // The run ends through an abort, so it reports a normal error and not the fatal status of
        // the job.
        QCOMPARE(f.run({transfer("a"), transfer("b")}), SyncFileItem::NormalError);
        QCOMPARE(f.startLog, QStringList{"a"});
    }

    void testDirectoryCompletion_data()
    {
        QTest::addColumn<qint64>("modtime");
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("readOnly");

        QTest::newRow("plain") << qint64(1500000000) << "WDNVCK" << int(SyncFileItem::Success)
                               << false;
        // Unknown permissions leave the folder writable, unlike known ones that lack the right to
        // add entries.
        QTest::newRow("no permissions known")
            << qint64(1500000000) << "" << int(SyncFileItem::Success) << false;
        // Differs from the first row only by the missing C and K.
        QTest::newRow("read-only share")
            << qint64(1500000000) << "WDNV" << int(SyncFileItem::Success) << true;
        // A time of zero is not accepted, so both the folder and the run end with an error
        // although the contents were transferred.
        QTest::newRow("invalid time")
            << qint64(0) << "WDNVCK" << int(SyncFileItem::NormalError) << false;
    }

    // The folder gets its time, its read-only state and its real record once its contents are
    // done.
    void testDirectoryCompletion()
    {
        QFETCH(qint64, modtime);
        QFETCH(QString, permissions);
        QFETCH(int, status);
        QFETCH(bool, readOnly);

        PropagatorFixture f;
        auto folder = makeDirItem("a", TARVO_INSTRUCTION_NEW, SyncFileItem::Down);
        folder->_modtime = modtime;
        folder->_remotePerm = RemotePermissions::fromDbValue(permissions.toUtf8());

        QByteArray etagWhileRunning;
        // Runs when the transfer inside the folder starts, which makes it possible to look at the
        // folder's journal record in the middle of the run. It also writes the file, which changes
        // the folder's time on disk, so the right time has to be set after the contents are done.
        f.fakeConfig["a/f"].onStart = [&](PropagateItemJob *) {
            SyncJournalFileRecord record;
            f.journal->getFileRecord(QStringLiteral("a"), &record);
            etagWhileRunning = record._etag;
            TestUtils::writeFile(f.localPath("a/f"), "content");
        };
        f.fakeConfig["a/f"].finishAtOnce = SyncFileItem::Success;

        const auto runStatus = f.run({folder, transfer("a/f")});
        QCOMPARE(runStatus, static_cast<SyncFileItem::Status>(status));
        QCOMPARE(folder->_status, static_cast<SyncFileItem::Status>(status));
        if (modtime == 0)
            QCOMPARE(folder->_errorString,
                     "Error updating metadata due to invalid modification time");

        // Until the contents are complete the record carries a placeholder instead of the server's
        // etag. If the run were cut short here, the folder would not pass for up to date.
        QCOMPARE(etagWhileRunning, QByteArray("_invalid_"));
        SyncJournalFileRecord record;
        QVERIFY(f.journal->getFileRecord(QStringLiteral("a"), &record));
        // This and the following checks apply to the row with the invalid time as well, where the
        // run fails but the etag is still expected in the record.
        QCOMPARE(record._etag, folder->_etag);
        QCOMPARE(FileSystem::getModTime(f.localPath("a")), modtime);
        QCOMPARE(FileSystem::isFolderReadOnly(f.localPath("a").toStdString()), readOnly);
        // The contents of a read-only folder cannot be deleted, so the folder is made writable
        // again for the cleanup.
        FileSystem::setFolderPermissions(f.localPath("a"),
                                         FileSystem::FolderPermissions::ReadWrite);
    }

    // A name clash below a folder keeps the folder's record on the placeholder even though the run
    // succeeds, so the folder is not taken for fully synced.
    void testFolderWithNameClashBelowKeepsItsOldRecord()
    {
        PropagatorFixture f;
        auto folder = makeDirItem("a", TARVO_INSTRUCTION_NEW, SyncFileItem::Down);
        auto clash = makeItem("a/x", TARVO_INSTRUCTION_IGNORE, SyncFileItem::None);
        // The status is set before the run, since an ignored item keeps a status it already has.
        clash->_status = SyncFileItem::FileNameClash;

        QCOMPARE(f.run({folder, clash}), SyncFileItem::Success);
        // The mark has to reach the item of the folder, since it is the folder's own completion
        // that decides which etag is written.
        QVERIFY(folder->_isAnyCaseClashChild);
        SyncJournalFileRecord record;
        QVERIFY(f.journal->getFileRecord(QStringLiteral("a"), &record));
        QCOMPARE(record._etag, QByteArray("_invalid_"));
    }

    void testRenamedFolderDropsOldRecords()
    {
        PropagatorFixture f;
        QVERIFY(f.journal->setFileRecord(makeRecord("old", ItemTypeDirectory)));
        QVERIFY(f.journal->setFileRecord(makeRecord("old/moved")));
        QVERIFY(TestUtils::writeFile(f.localPath("old/moved"), "m"));

        auto folder = makeDirItem("old", TARVO_INSTRUCTION_RENAME, SyncFileItem::Down);
        // Items inside the folder already use the new name in this run, as the transfer of new/f
        // below shows, while the folder's item keeps the old one.
        folder->_renameTarget = "new";
        // Something that is still recorded under the old name when the folder completes.
        f.fakeConfig["new/f"].onStart
            = [&f](PropagateItemJob *) { f.journal->setFileRecord(makeRecord("old/late")); };
        f.fakeConfig["new/f"].finishAtOnce = SyncFileItem::Success;
        QCOMPARE(f.run({folder, transfer("new/f")}), SyncFileItem::Success);

        SyncJournalFileRecord record;
        QVERIFY(f.journal->getFileRecord(QStringLiteral("old/late"), &record));
        // The late record was written after the rename had moved the others, so only a second
        // cleanup when the folder completes can have removed it.
        QVERIFY(!record.isValid());
        // No item of the run names this file. Its record and its data moved along with the folder.
        QVERIFY(f.journal->getFileRecord(QStringLiteral("new/moved"), &record));
        QVERIFY(record.isValid());
        QVERIFY(f.journal->getFileRecord(QStringLiteral("new"), &record));
        QCOMPARE(record._etag, folder->_etag);
        QCOMPARE(TestUtils::readFile(f.localPath("new/moved")), QByteArray("m"));
    }

    // Two renames are in force: "a" to "c", and "a/d" to "e". A path is adjusted by its nearest
    // renamed parent, and the rest of it is kept.
    void testRenamedPathsFollowTheirFolders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("adjusted");

        QTest::newRow("child") << "a/x"
                               << "c/x";
        QTest::newRow("grandchild") << "a/b/x"
                                    << "c/b/x";
        // Both renames match a/d/x. The deeper one decides, which gives e/x and not c/d/x.
        QTest::newRow("inner rename wins") << "a/d/x"
                                           << "e/x";
        // Only parents are looked at, so a path that is itself a renamed folder comes back
        // unchanged.
        QTest::newRow("the folder itself") << "a"
                                           << "a";
        // "ab" is not inside "a", so the comparison has to include the slash.
        QTest::newRow("similar prefix") << "ab/x"
                                        << "ab/x";
        QTest::newRow("top level") << "x"
                                   << "x";
    }

    void testRenamedPathsFollowTheirFolders()
    {
        QFETCH(QString, path);
        QFETCH(QString, adjusted);
        PropagatorFixture f;
        f.propagator->_renamedDirectories.insert("a", "c");
        f.propagator->_renamedDirectories.insert("a/d", "e");
        QCOMPARE(f.propagator->adjustRenamedPath(path), adjusted);
    }

    void testRemotePathToJournalPath_data()
    {
        QTest::addColumn<QString>("remoteFolder");
        QTest::addColumn<QString>("fullPath");
        QTest::addColumn<QString>("journalPath");

        QTest::newRow("root") << "/"
                              << "/a/b"
                              << "a/b";
        QTest::newRow("subfolder") << "/remote/"
                                   << "/remote/a/b"
                                   << "a/b";
        // The remote folder is given without a closing slash. The propagator adds it, so cutting
        // "remote/" off "remote/a" leaves "a" without a leading slash.
        QTest::newRow("no slash") << "remote"
                                  << "remote/a"
                                  << "a";
    }

    void testRemotePathToJournalPath()
    {
        QFETCH(QString, remoteFolder);
        QFETCH(QString, fullPath);
        QFETCH(QString, journalPath);
        QTemporaryDir dir;
        // The journal is declared before the propagator, which is handed a pointer to it, so that
        // it is destroyed after it.
        SyncJournalDb journal(dir.path() + "/.db");
        QSet<QString> blockList;
        TesselPropagator propagator(Account::create(), dir.path(), remoteFolder, &journal,
                                    blockList);
        QCOMPARE(propagator.fulllRemotePathToPathInSyncJournalDb(fullPath), journalPath);
        // Code that joins these paths with relative ones relies on the closing slash, whichever
        // way the folder was given.
        QVERIFY(propagator.remotePath().endsWith('/'));
        QVERIFY(propagator.localPath().endsWith('/'));
    }

    void testDiskSpaceCheckCountsRunningDownloads()
    {
        PropagatorFixture f;
        const qint64 freeBytes = Utility::freeDiskSpace(f.localPath());
        // With so little space the check would report a shortage even without a running download,
        // and the last comparison could not succeed.
        if (freeBytes < freeSpaceLimit() + 1000)
            QSKIP("not enough free disk space for the test");

        // The fake download claims all the free space as still to be written. The disk itself has
        // not changed, so only counting the claim can bring the result below the limit.
        f.fakeConfig["a"].committedDiskSpace = freeBytes;
        f.start({transfer("a")});
        QVERIFY(f.waitForStarts(1));
        QCOMPARE(f.propagator->diskSpaceCheck(), TesselPropagator::DiskSpaceBelowLimit);
        f.fakeJob("a")->finish(SyncFileItem::Success);
        // The claim goes away with the job and at once, with no pass of the event loop in between.
        QCOMPARE(f.propagator->diskSpaceCheck(), TesselPropagator::DiskSpaceEnough);
    }

    // Run in processes of their own, with TESSEL_FREE_SPACE_BYTES and
    // TESSEL_CRITICAL_FREE_SPACE_BYTES set.
    void testDiskSpaceLimitsFromEnvironment()
    {
        // The expected values come from the environment too, so one test covers several settings.
        // Without them the built-in limits of 250 MB and 50 MB are checked.
        const QByteArray expectedFree = qgetenv("TAVREL_EXPECT_FREE_SPACE");
        const QByteArray expectedCritical = qgetenv("TAVREL_EXPECT_CRITICAL_SPACE");
        QCOMPARE(freeSpaceLimit(), expectedFree.isEmpty() ? 250000000 : expectedFree.toLongLong());
        QCOMPARE(criticalFreeSpaceLimit(),
                 expectedCritical.isEmpty() ? 50000000 : expectedCritical.toLongLong());

        const QByteArray expectedResult = qgetenv("TAVREL_EXPECT_DISK_SPACE");
        // The result depends on the disk of the machine, so it is compared only when the caller
        // has said what to expect.
        if (!expectedResult.isEmpty()) {
            PropagatorFixture f;
            QCOMPARE(int(f.propagator->diskSpaceCheck()), expectedResult.toInt());
        }
    }

    void testConflictCopy_data()
    {
        QTest::addColumn<bool>("uploadConflictFiles");
        QTest::newRow("kept locally") << false;
        QTest::newRow("uploaded") << true;
    }

    // In both rows the local file is moved aside under a conflict name and recorded. Only if the
    // server takes conflict files is an upload of the copy added as well.
    void testConflictCopy()
    {
        QFETCH(bool, uploadConflictFiles);
        PropagatorFixture f;
        f.account->setDavDisplayName("Alice Example");
        if (uploadConflictFiles)
            f.account->setCapabilities({{"uploadConflictFiles", true}});
        QVERIFY(TestUtils::writeFile(f.localPath("dir/file.txt"), "mine"));
        QVERIFY(FileSystem::setModTime(f.localPath("dir/file.txt"), 1600000000));
        QVERIFY(f.journal->setFileRecord(makeRecord("dir/file.txt")));

        auto item = makeItem("dir/file.txt", TARVO_INSTRUCTION_CONFLICT, SyncFileItem::None);
        // Time and size describe the file as it stands on disk, 4 bytes for "mine", so it does not
        // look changed since the sync was planned.
        item->_previousModtime = 1600000000;
        item->_previousSize = 4;
        // Receives the upload item for the copy, so the file can still be sent within the same
        // run.
        PropagatorCompositeJob composite(f.propagator.get());
        QSignalSpy newItems(f.propagator.get(), &TesselPropagator::newItem);
        QString error;
        QVERIFY(f.propagator->createConflict(item, &composite, &error));

        // The copy is a rename and not a duplicate: the original name has to be free for the
        // server's version.
        QVERIFY(!QFileInfo::exists(f.localPath("dir/file.txt")));
        const QStringList copies = QDir(f.localPath("dir")).entryList(QDir::Files);
        QCOMPARE(copies.size(), 1);
        const QString copy = "dir/" + copies.first();
        QCOMPARE(TestUtils::readFile(f.localPath(copy)), QByteArray("mine"));
        // The user's name is part of the file name only when the copy is uploaded, where others
        // can see it.
        QCOMPARE(copy.contains("Alice Example"), uploadConflictFiles);

        // The record is stored under the path of the copy and leads back to the original path,
        // etag and time, which the new name alone does not give.
        const ConflictRecord record = f.journal->conflictRecord(copy.toUtf8());
        QVERIFY(record.isValid());
        QCOMPARE(record._initialBasePath, QByteArray("dir/file.txt"));
        QCOMPARE(record._baseEtag, QByteArray("record-etag"));
        QCOMPARE(record._baseModtime, qint64(1600000000));
        QVERIFY(f.propagator->_anotherSyncNeeded);

        // A copy that stays local must not appear as an item or as a task, while an uploaded one
        // needs both, so that it is reported and carried out.
        QCOMPARE(newItems.size(), uploadConflictFiles ? 1 : 0);
        QCOMPARE(composite._tasksToDo.size(), uploadConflictFiles ? 1 : 0);
        if (uploadConflictFiles) {
            const auto upload = composite._tasksToDo.first();
            QCOMPARE(upload->_file, copy);
            QCOMPARE(upload->_direction, SyncFileItem::Up);
            QCOMPARE(upload->_instruction, TARVO_INSTRUCTION_NEW);
            QCOMPARE(upload->_size, qint64(4));
        }
    }

    void testConflictOfMissingFileFails()
    {
        PropagatorFixture f;
        auto item = makeItem("gone.txt", TARVO_INSTRUCTION_CONFLICT, SyncFileItem::None);
        QString error;
        // The missing file is noticed before any upload would be added, so no composite job is
        // needed here.
        QVERIFY(!f.propagator->createConflict(item, nullptr, &error));
        QVERIFY(error.startsWith("Impossible to get modification time for file in conflict"));
    }

    // A clash is an existing entry that differs only in case. The exact name is no clash, and
    // neither is a name without any similar entry.
    void testCaseClashDetection()
    {
        PropagatorFixture f;
        if (!Utility::fsCasePreserving())
            QSKIP("the file system is treated as case-sensitive");
        QVERIFY(TestUtils::writeFile(f.localPath("Folder/File.txt"), "x"));
        QVERIFY(f.propagator->localFileNameClash("Folder/file.txt"));
        QVERIFY(!f.propagator->localFileNameClash("Folder/File.txt"));
        QVERIFY(!f.propagator->localFileNameClash("Folder/other.txt"));

        // The accessibility problem needs two spellings side by side on disk. With only File.txt
        // there is none, and it appears once FILE.txt has been written as well.
        QVERIFY(!f.propagator->hasCaseClashAccessibilityProblem("Folder/File.txt"));
        QVERIFY(TestUtils::writeFile(f.localPath("Folder/FILE.txt"), "y"));
        QVERIFY(f.propagator->hasCaseClashAccessibilityProblem("Folder/File.txt"));
        // Both exist as named: neither is a clash for the one written.
        QVERIFY(!f.propagator->localFileNameClash("Folder/FILE.txt"));
    }

    // The server's name.txt cannot take its place beside the local Name.txt, so the downloaded
    // data is stored under a clash name and the local file is left alone.
    void testCaseClashCopy()
    {
        PropagatorFixture f;
        QVERIFY(TestUtils::writeFile(f.localPath("Name.txt"), "local"));
        QVERIFY(TestUtils::writeFile(f.localPath(".download-tmp"), "server"));
        QVERIFY(f.journal->setFileRecord(makeRecord("name.txt")));

        auto item = makeItem("name.txt", TARVO_INSTRUCTION_NEW, SyncFileItem::Down);
        // The result is an optional error text, so an empty one means success.
        const auto error
            = f.propagator->createCaseClashConflict(item, f.localPath(".download-tmp"));
        QVERIFY(!error);

        // The temporary download is moved and not copied, so nothing may remain under its name.
        QVERIFY(!QFileInfo::exists(f.localPath(".download-tmp")));
        // The filter has to respect case. Otherwise the local Name.txt would match as well and the
        // count would be 2.
        const QStringList entries
            = QDir(f.localPath()).entryList({"name*"}, QDir::Files | QDir::CaseSensitive);
        QCOMPARE(entries.size(), 1);
        QVERIFY(Utility::isCaseClashConflictFile(entries.first()));
        QCOMPARE(TestUtils::readFile(f.localPath(entries.first())), QByteArray("server"));
        const ConflictRecord record = f.journal->caseConflictRecordByPath(entries.first());
        QCOMPARE(record._initialBasePath, QByteArray("name.txt"));
        // The file id comes from the journal record of name.txt, which the test wrote beforehand.
        QCOMPARE(record._baseFileId, QByteArray("record-id-name.txt"));
    }

    void testIgnoreJobStatus_data()
    {
        QTest::addColumn<int>("instruction");
        QTest::addColumn<int>("presetStatus");
        QTest::addColumn<int>("status");

        QTest::newRow("ignored") << int(TARVO_INSTRUCTION_IGNORE) << int(SyncFileItem::NoStatus)
                                 << int(SyncFileItem::FileIgnored);
        QTest::newRow("error") << int(TARVO_INSTRUCTION_ERROR) << int(SyncFileItem::NoStatus)
                               << int(SyncFileItem::NormalError);
        // A status set earlier is more precise than the one derived from the instruction, so it is
        // kept.
        QTest::newRow("kept") << int(TARVO_INSTRUCTION_ERROR) << int(SyncFileItem::FileNameInvalid)
                              << int(SyncFileItem::FileNameInvalid);
    }

    void testIgnoreJobStatus()
    {
        QFETCH(int, instruction);
        QFETCH(int, presetStatus);
        QFETCH(int, status);
        PropagatorFixture f;
        auto item = makeItem("x", static_cast<SyncInstructions>(instruction), SyncFileItem::None);
        item->_status = static_cast<SyncFileItem::Status>(presetStatus);
        item->_errorString = "why";
        f.run({item});
        QCOMPARE(f.completedStatus.value("x"), static_cast<SyncFileItem::Status>(status));
        // The reason given with the item must survive, because it is what explains the status.
        QCOMPARE(item->_errorString, "why");
    }

    void testPathsOutsideTheFolderAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("renameTarget");
        QTest::addColumn<bool>("directory");

        QTest::newRow("removal") << "../outside/victim.txt"
                                 << "" << false;
        QTest::newRow("folder removal") << "../outside"
                                        << "" << true;
        // The first ".." only cancels "a" and the second one leaves the folder. The path has to be
        // resolved before it is judged, since its beginning looks harmless.
        QTest::newRow("deep removal") << "a/../../outside"
                                      << "" << true;
        // Here the source is inside the folder and only the target is not, so both ends of a
        // rename have to be checked.
        QTest::newRow("rename out") << "inside.txt"
                                    << "../outside/moved.txt" << false;
        QTest::newRow("absolute") << "/tmp/anything"
                                  << "" << false;
    }

    void testPathsOutsideTheFolderAreRefused()
    {
        QFETCH(QString, path);
        QFETCH(QString, renameTarget);
        QFETCH(bool, directory);

        // Declared before the fixture that is given its path, so it is deleted only after the
        // fixture is done with it.
        QTemporaryDir outer;
        PropagatorFixture f(outer.path());
        const QString outside = QFileInfo(f.localPath()).absolutePath() + "/outside";
        QVERIFY(TestUtils::writeFile(outside + "/victim.txt", "keep"));
        QVERIFY(TestUtils::writeFile(f.localPath("inside.txt"), "in"));

        // A row with a rename target is run as a rename, the others as removals.
        const auto instruction
            = renameTarget.isEmpty() ? TARVO_INSTRUCTION_REMOVE : TARVO_INSTRUCTION_RENAME;
        auto item = directory ? makeDirItem(path, instruction, SyncFileItem::Down)
                              : makeItem(path, instruction, SyncFileItem::Down);
        item->_renameTarget = renameTarget;
        QCOMPARE(f.run({item}), SyncFileItem::NormalError);
        QVERIFY(item->_errorString.contains("outside the synchronized folder"));
        // An error alone is not enough. The file to be protected, the source of the rename and the
        // missing target together show that nothing was touched before the refusal.
        QCOMPARE(TestUtils::readFile(outside + "/victim.txt"), QByteArray("keep"));
        QVERIFY(QFileInfo::exists(f.localPath("inside.txt")));
        QVERIFY(!QFileInfo::exists(outside + "/moved.txt"));
    }

    void testCaseClashCopyIsReportedUnderItsBaseName()
    {
        PropagatorFixture f;
        ConflictRecord record;
        // The copy starts with a small letter and the base name with a capital one, so the
        // expected result can come only from the journal record and not from shortening the file
        // name.
        record._path = "name (case clash from 2024-01-01 120000).txt";
        record._initialBasePath = "Name.txt";
        f.journal->setCaseConflictRecord(record);
        auto item = makeItem(QString::fromUtf8(record._path), TARVO_INSTRUCTION_IGNORE,
                             SyncFileItem::None);
        item->_status = SyncFileItem::FileNameClash;
        f.run({item});
        // The run rewrites the path in the item itself, so whatever reads the item afterwards sees
        // the base name.
        QCOMPARE(item->_file, "Name.txt");
    }
};

// The tests need an event loop for waits and signals but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestPropagator_)
#include "testpropagator.moc"
