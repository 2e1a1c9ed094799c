// What a sync folder asks or tells the user during runs: the mass-deletion question with its
// answers, read-only folders left on disk, new and grown folders above the size limit, and
// the removal of the local copies of end-to-end encrypted folders.

#include "folderfixture.h"

#include "config/configfile.h"
#include "logging/logger.h"
#include "modalbuttonpress.h"
#include "syncjournalfilerecord.h"
#include "testutils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

// The open mass-deletion question, or null.
QMessageBox *removeAllFilesBox()
{
    // Scans the top-level widgets because the folder offers these tests no handle to its box. A
    // hidden box counts as absent, so a box that is closed but not yet deleted gives null too.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget);
            box && box->objectName() == QLatin1String("removeAllFilesBox") && box->isVisible())
            return box;
    }
    return nullptr;
}

// Sorts the journal list so that the comparisons below don't depend on the order in which the
// entries come back.
QStringList sortedList(Folder *folder, SyncJournalDb::SelectiveSyncListType type)
{
    bool ok = false;
    QStringList list = folder->journalDb()->getSelectiveSyncList(type, &ok);
    list.sort();
    return list;
}

// Makes a directory record without a sync run, so a test can lay out encrypted and plain folders
// in the journal alone. The file id comes from the path, so distinct paths get distinct ids:
// "enc/sub" gives "enc/sub-id".
SyncJournalFileRecord folderRecord(const QString &path, bool encrypted)
{
    SyncJournalFileRecord record;
    record._path = path.toUtf8();
    record._type = ItemTypeDirectory;
    record._etag = "etag";
    record._fileId = path.toUtf8() + "-id";
    record._remotePerm = RemotePermissions::fromDbValue("RDNVCK");
    record._modtime = 1600000000;
    record._e2eEncryptionStatus = encrypted
        ? EncryptionStatusEnums::JournalDbEncryptionStatus::Encrypted
        : EncryptionStatusEnums::JournalDbEncryptionStatus::NotEncrypted;
    return record;
}

} // namespace

// Checks the folder's reactions to engine signals and the journal lists it keeps. Most tests emit
// the engine's signal by hand, which isolates the reaction from the discovery that normally
// triggers it; testRestoreAfterLocalMassDeletion and testNewBigFolderFromARun go through real runs
// instead. Qt Test calls init() and cleanup() around each data row, so rows share no folder or
// journal.
class TestFolderPrompts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FolderFixture> _f;
    // Not owned here: the folder goes away with the fixture or through removeFolder(), and the
    // pointer must be nulled at that point.
    Folder *_folder = nullptr;

    FolderFixture &f() { return *_f; }

private slots:
    // Leaves each test with one synced folder, journal records for docs/file0.txt to
    // docs/file4.txt, and an empty list of scheduled runs. The files are put on the server before
    // the folder is added, so the first run has them to download.
    void init()
    {
        _f = std::make_unique<FolderFixture>();
        QVERIFY(f().connectAccount());
        for (int i = 0; i < 5; ++i)
            f().remote().insertFile(QStringLiteral("docs/file%1.txt").arg(i), "content",
                                    1600000000);
        _folder = f().addFolder(f().definition(QStringLiteral("a"), QStringLiteral("a")));
        QVERIFY(FolderFixture::runFolder(_folder));
        QCOMPARE(_folder->syncResult().status(), SyncResult::Success);
        // The root ETag check at the end of the run is answered.
        QTRY_COMPARE(f().folderMan().syncEnabledCalls.size(), 1);
        // Tests count scheduled runs from zero. Clearing before the wait above would let a late
        // reply to the ETag check add an entry to those counts.
        f().folderMan().scheduled.clear();
    }

    // Runs after failed tests too, so settings changed through ConfigFile don't leak into the next
    // one. The size limit matters most: testNewBigFolderFromARun sets it to 1, while later tests
    // expect messages that name 500 MB.
    void cleanup()
    {
        _folder = nullptr;
        _f.reset();
        ConfigFile cfg;
        cfg.setPromptDeleteFiles(false);
        cfg.setNewBigFolderSizeLimit(false, 500);
        cfg.setStopSyncingExistingFoldersOverLimit(false);
    }

    // The label of the restore button follows the side that lost the files, not the answer: a
    // deletion on the server is undone by uploading, a local one by downloading. The direction
    // travels through the table as an int and is cast back when the signal is emitted.
    void testMassDeletionQuestion_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("pausedBefore");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("restoreText");
        const int down = int(SyncFileItem::Down);
        const int up = int(SyncFileItem::Up);
        QTest::newRow("server, restore") << down << false << "restoreFilesButton"
                                         << "Restore Files to Server";
        QTest::newRow("server, proceed") << down << false << "proceedWithDeletionButton"
                                         << "Restore Files to Server";
        QTest::newRow("local, restore, paused before") << up << true << "restoreFilesButton"
                                                       << "Restore Files from Server";
        QTest::newRow("local, proceed, paused before") << up << true << "proceedWithDeletionButton"
                                                       << "Restore Files from Server";
    }

    // Emits the question by hand, lets a helper press the button named in the row, and compares
    // the state before, during and after the answer. In the row "server, restore" the callback
    // gets true, the journal record is gone and one run is scheduled; with "proceed" it gets
    // false, the record stays and nothing is scheduled.
    void testMassDeletionQuestion()
    {
        QFETCH(int, direction);
        QFETCH(bool, pausedBefore);
        QFETCH(QString, answer);
        QFETCH(QString, restoreText);
        const bool restore = answer == QLatin1String("restoreFilesButton");

        _folder->setSyncPaused(pausedBefore);
        const QByteArray etagSeen = "root-etag";
        // Makes this tag the last one the folder has seen, so that sending it again at the end
        // shows whether the folder still remembers it. The list is cleared next because a first
        // sighting may itself schedule a run.
        _folder->etagRetrieved(etagSeen, QDateTime::currentDateTimeUtc());
        f().folderMan().scheduled.clear();

        int answered = 0;
        bool cancel = false;
        bool pausedWhileAsked = false;
        // Starts at the value that fails the check below, as pausedWhileAsked does, so the test
        // can't pass if the inspection of the box never runs.
        bool answeredWhileAsked = true;
        QString restoreButton;
        QString proceedButton;
        bool staysOnTop = false;
        QString boxName;
        // Reads the box while it is still open and copies what the checks need, since the box may
        // be gone once the button is pressed. The locals are captured by reference and have to
        // outlive the helper's work.
        ModalButtonPress user(answer, [&](QWidget *box) {
            boxName = box->objectName();
            pausedWhileAsked = _folder->syncPaused();
            answeredWhileAsked = answered > 0;
            restoreButton = box->findChild<QAbstractButton *>("restoreFilesButton")->text();
            proceedButton = box->findChild<QAbstractButton *>("proceedWithDeletionButton")->text();
            staysOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        });
        emit _folder->syncEngine().aboutToRemoveAllFiles(SyncFileItem::Direction(direction),
                                                         [&](bool value) {
                                                             ++answered;
                                                             cancel = value;
                                                         });
        // Spins the event loop until the helper has pressed the button; the checks after it rely
        // on the answer having been given.
        QTRY_COMPARE(user.answered, 1);

        const QString shown = _folder->shortGuiLocalPath();
        const QString expectedText = direction == int(SyncFileItem::Down)
            ? QStringLiteral("A large number of files in the server have been deleted.\nPlease "
                             "confirm if you'd like to proceed with these deletions.\n"
                             "Alternatively, you can restore all deleted files by uploading from "
                             "'%1' folder to the server.")
                  .arg(shown)
            : QStringLiteral("A large number of files in your local '%1' folder have been "
                             "deleted.\nPlease confirm if you'd like to proceed with these "
                             "deletions.\nAlternatively, you can restore all deleted files by "
                             "downloading them from the server.")
                  .arg(shown);
        QCOMPARE(boxName, QStringLiteral("removeAllFilesBox"));
        QCOMPARE(user.title, QStringLiteral("Remove all files?"));
        QCOMPARE(user.text, expectedText);
        QCOMPARE(restoreButton, restoreText);
        QCOMPARE(proceedButton, QStringLiteral("Proceed with Deletion"));
        QVERIFY(staysOnTop);
        // Paused while the user thinks; the run waits for the answer.
        QVERIFY(pausedWhileAsked);
        QVERIFY(!answeredWhileAsked);

        QCOMPARE(answered, 1);
        // True tells the engine to cancel the run, so "restore" maps to true and "proceed" to
        // false.
        QCOMPARE(cancel, restore);
        QCOMPARE(_folder->syncPaused(), pausedBefore);
        // Restoring drops the journal records, so the next run takes the surviving files for new
        // ones instead of seeing the missing ones as deletions to pass on.
        const bool recordsKept
            = FolderFixture::record(_folder, QStringLiteral("docs/file0.txt")).isValid();
        QCOMPARE(recordsKept, !restore);
        QCOMPARE(f().folderMan().scheduled.size(), restore ? 1 : 0);

        // After a restore the same root ETag counts as news: the next run looks at everything.
        f().folderMan().scheduled.clear();
        _folder->etagRetrieved(etagSeen, QDateTime::currentDateTimeUtc());
        QCOMPARE(f().folderMan().scheduled.size(), restore ? 1 : 0);
        // Polled, so a box that disappears on a later turn of the event loop still passes.
        QTRY_VERIFY(!removeAllFilesBox());
    }

    // The whole road: the user deletes everything locally, chooses to restore, and gets every
    // file back from the server.
    void testRestoreAfterLocalMassDeletion()
    {
        // The real run has to ask here, so the prompt is switched on; cleanup() switches it off
        // again.
        ConfigFile().setPromptDeleteFiles(true);
        QVERIFY(QDir(_folder->path() + QStringLiteral("docs")).removeRecursively());

        // Must exist before the run starts, because the question comes up in the middle of it. The
        // same goes for the spy on syncFinished.
        ModalButtonPress user(QStringLiteral("restoreFilesButton"));
        QSignalSpy finished(_folder, &Folder::syncFinished);
        _folder->prepareToSync();
        _folder->startSync();
        // Waiting runs the event loop, in which the sync, the question and the button press take
        // place. The run still reports its end although the answer cancels it.
        QVERIFY(finished.wait(30000));
        QCOMPARE(user.answered, 1);
        QCOMPARE(f().folderMan().scheduled.size(), 1);
        for (int i = 0; i < 5; ++i)
            QVERIFY(f().remote().exists(QStringLiteral("docs/file%1.txt").arg(i)));

        // Starts the follow-up run by hand. It must not ask again and must bring back the five
        // files with their old content.
        QVERIFY(FolderFixture::runFolder(_folder));
        QVERIFY(!removeAllFilesBox());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(
                TestUtils::readFile(_folder->path() + QStringLiteral("docs/file%1.txt").arg(i)),
                QByteArray("content"));
    }

    // The box goes with its folder; nobody answers for a folder that is gone.
    void testQuestionGoesWithTheFolder()
    {
        // No helper presses a button in this test, so the box is still open when the folder is
        // removed.
        int answered = 0;
        emit _folder->syncEngine().aboutToRemoveAllFiles(SyncFileItem::Up,
                                                         [&answered](bool) { ++answered; });
        // The box is looked up right after the emit, so it has to be shown without blocking the
        // caller. QPointer turns null when the box is destroyed, which makes the check after the
        // removal possible without touching a dead object.
        QPointer<QMessageBox> box = removeAllFilesBox();
        QVERIFY(box);
        f().removeFolder(_folder);
        _folder = nullptr;
        QVERIFY(!box);
        QCOMPARE(answered, 0);
    }

    void testReadOnlyRemnants_data()
    {
        QTest::addColumn<bool>("pausedBefore");
        QTest::newRow("running") << false;
        QTest::newRow("paused by the user") << true;
    }

    // The folder has to delete a leftover tree that contains a read-only directory, say yes to the
    // engine once, and put the pause state back as it was.
    void testReadOnlyRemnants()
    {
        QFETCH(bool, pausedBefore);
        _folder->setSyncPaused(pausedBefore);
        const QString remnant = _folder->path() + QStringLiteral("left/over");
        QVERIFY(TestUtils::writeFile(remnant + QStringLiteral("/file.txt"), "x"));
        // Without write permission on the directory, POSIX systems refuse to delete the file
        // inside it, so the removal has to lift the restriction first.
        QVERIFY(QFile::setPermissions(remnant, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        auto item = SyncFileItemPtr::create();
        // Relative to the path passed with the signal. Just the top directory is listed, so
        // "left/over/file.txt" has to go along with it.
        item->_file = QStringLiteral("left");
        item->_type = ItemTypeDirectory;
        // Created after the initial setSyncPaused() call, so that change isn't counted.
        QSignalSpy pausedChanged(_folder, &Folder::syncPausedChanged);
        int answered = 0;
        // A yes adds 1 and a no adds 100, so the total of 1 proves exactly one yes: two would give
        // 2, and a single refusal 100. The checks follow without an event loop, so the removal has
        // to finish within the emit.
        emit _folder->syncEngine().aboutToRemoveRemnantsReadOnlyFolders(
            {item}, _folder->path(), [&answered](bool go) { answered += go ? 1 : 100; });

        QCOMPARE(answered, 1);
        QVERIFY(!QFileInfo::exists(_folder->path() + QStringLiteral("left")));
        QCOMPARE(_folder->syncPaused(), pausedBefore);
        // Paused for the removal only, and only when the user had not paused it.
        QCOMPARE(pausedChanged.size(), pausedBefore ? 0 : 2);
        QCOMPARE(f().folderMan().scheduled.size(), 1);
    }

    // A new server folder above the limit stays on the server until the user decides.
    void testNewBigFolderFromARun()
    {
        // With a limit of 1 MB, the 2000000 bytes in "big" are over it and the four bytes in
        // "small" are under it.
        ConfigFile().setNewBigFolderSizeLimit(true, 1);
        f().remote().insertFile(QStringLiteral("big/data.bin"), qint64(2000000), 'b', 1600000000);
        f().remote().insertFile(QStringLiteral("small/data.bin"), "tiny", 1600000000);
        QSignalSpy discovered(_folder, &Folder::newBigFolderDiscovered);
        GuiLogRecorder told;

        QVERIFY(FolderFixture::runFolder(_folder));
        QCOMPARE(discovered.size(), 1);
        QCOMPARE(discovered.at(0).at(0).toString(), QStringLiteral("big/"));
        // The folder is in both lists: the block list keeps it from being downloaded, and the
        // undecided list marks that the user still has to choose.
        QCOMPARE(sortedList(_folder, SyncJournalDb::SelectiveSyncBlockList), QStringList{"big/"});
        QCOMPARE(sortedList(_folder, SyncJournalDb::SelectiveSyncUndecidedList),
                 QStringList{"big/"});
        QVERIFY(!QFileInfo::exists(_folder->path() + QStringLiteral("big/data.bin")));
        QVERIFY(QFileInfo::exists(_folder->path() + QStringLiteral("small/data.bin")));
        QCOMPARE(told.messages(),
                 QStringList{"A new folder larger than 1 MB has been added: big.\nPlease go in the "
                             "settings to select it if you wish to download it."});
    }

    // "announced" stands for the newBigFolderDiscovered signal, which is separate from the
    // message: a folder that is undecided already gives no new signal, yet the message is still
    // expected. An earlier allowance keeps the folder off the block list but doesn't stop the
    // announcement.
    void testNewBigFolderReports_data()
    {
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QStringList>("undecided");
        QTest::addColumn<bool>("external");
        QTest::addColumn<QStringList>("blocked");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<QString>("message");
        const QString big
            = QStringLiteral("A new folder larger than 500 MB has been added: big.\n");
        const QString external
            = QStringLiteral("A folder from an external storage has been added.\n");
        QTest::newRow("new") << QStringList() << QStringList() << false << QStringList{"big/"}
                             << true << big;
        QTest::newRow("allowed before")
            << QStringList{"big/"} << QStringList() << false << QStringList() << true << big;
        QTest::newRow("undecided already")
            << QStringList() << QStringList{"big/"} << false << QStringList{"big/"} << false << big;
        QTest::newRow("external") << QStringList() << QStringList() << true << QStringList{"big/"}
                                  << true << external;
    }

    void testNewBigFolderReports()
    {
        QFETCH(QStringList, allowed);
        QFETCH(QStringList, undecided);
        QFETCH(bool, external);
        QFETCH(QStringList, blocked);
        QFETCH(bool, announced);
        QFETCH(QString, message);

        SyncJournalDb *journal = _folder->journalDb();
        QVERIFY(journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList, allowed));
        QVERIFY(
            journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList, undecided));
        QSignalSpy discovered(_folder, &Folder::newBigFolderDiscovered);
        GuiLogRecorder told;

        // The engine passes the path without a trailing slash, while the journal lists hold
        // "big/". The folder has to add the slash, or the entries wouldn't match.
        emit _folder->syncEngine().newBigFolder(QStringLiteral("big"), external);
        QCOMPARE(sortedList(_folder, SyncJournalDb::SelectiveSyncBlockList), blocked);
        QCOMPARE(sortedList(_folder, SyncJournalDb::SelectiveSyncUndecidedList),
                 QStringList{"big/"});
        QCOMPARE(discovered.size(), announced ? 1 : 0);
        QCOMPARE(
            told.messages(),
            QStringList{message
                        + "Please go in the settings to select it if you wish to download it."});
    }

    // The messages are compared whole, down to "500MB" here against "500 MB" for new folders, so a
    // change of wording has to be made in both places. An empty message marks the row where no
    // reaction is expected.
    void testExistingFolderNowBig_data()
    {
        QTest::addColumn<bool>("stopSyncing");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QStringList>("blockedAfter");
        QTest::addColumn<QStringList>("allowedAfter");
        QTest::addColumn<QString>("message");
        const QString head = QStringLiteral("A folder has surpassed the set folder size limit of "
                                            "500MB: docs.\n");
        QTest::newRow("keep syncing")
            << false << QStringList() << QStringList() << QStringList{"docs/"}
            << head
                + "Synchronisation of this folder can be disabled in "
                  "the settings window.";
        QTest::newRow("stop syncing")
            << true << QStringList() << QStringList{"docs/"} << QStringList()
            << head + "Synchronisation of this folder has been disabled.";
        QTest::newRow("the user allowed it")
            << true << QStringList{"docs/"} << QStringList() << QStringList{"docs/"} << QString();
    }

    void testExistingFolderNowBig()
    {
        QFETCH(bool, stopSyncing);
        QFETCH(QStringList, allowed);
        QFETCH(QStringList, blockedAfter);
        QFETCH(QStringList, allowedAfter);
        QFETCH(QString, message);

        ConfigFile().setStopSyncingExistingFoldersOverLimit(stopSyncing);
        QVERIFY(_folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList,
                                                           allowed));
        QSignalSpy discovered(_folder, &Folder::newBigFolderDiscovered);
        GuiLogRecorder told;

        emit _folder->syncEngine().existingFolderNowBig(QStringLiteral("docs"));
        QCOMPARE(sortedList(_folder, SyncJournalDb::SelectiveSyncBlockList), blockedAfter);
        // When syncing goes on, "docs/" moves to the allow list; when it stops, it lands on the
        // block list and the allow list stays empty.
        QCOMPARE(sortedList(_folder, SyncJournalDb::SelectiveSyncAllowList), allowedAfter);
        if (message.isEmpty()) {
            // Decided before: nothing at all.
            QVERIFY(told.messages().isEmpty());
            QVERIFY(discovered.isEmpty());
            QVERIFY(sortedList(_folder, SyncJournalDb::SelectiveSyncUndecidedList).isEmpty());
            return;
        }
        QCOMPARE(told.messages(), QStringList{message});
        QCOMPARE(sortedList(_folder, SyncJournalDb::SelectiveSyncUndecidedList),
                 QStringList{"docs/"});
        QCOMPARE(discovered.size(), 1);
        // A folder that stopped syncing runs again soon, without it.
        QSignalSpy scheduled(&f().folderMan(), &TestFolderManInterface::folderScheduled);
        // wait() returns true as soon as the signal arrives. The stopping row gives it up to 5
        // seconds; the other has to let 300 ms pass in silence. The spy is created after the emit,
        // so the run must be scheduled later, from the event loop.
        QCOMPARE(scheduled.wait(stopSyncing ? 5000 : 300), stopSyncing);
    }

    // Works on journal records alone; no encrypted folders exist on disk or on the server here.
    void testRemoveLocalEncryptedFiles()
    {
        SyncJournalDb *journal = _folder->journalDb();
        // "enc/sub" lies inside an encrypted folder and is covered by "enc/", so it gets no entry
        // of its own. "plain/inner" does, because its parent isn't encrypted.
        for (const auto &[path, encrypted] :
             {std::pair{"enc", true}, std::pair{"enc/sub", true}, std::pair{"plain", false},
              std::pair{"plain/inner", true}}) {
            QVERIFY(journal->setFileRecord(folderRecord(QString::fromLatin1(path), encrypted)));
        }
        // An entry that was blocked beforehand has to survive the merge, and it must not appear
        // among the folders to unblock later, since encryption wasn't the reason for blocking it.
        QVERIFY(journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, {"other/"}));
        QVERIFY(journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList, {"big/"}));

        _folder->removeLocalE2eFiles();
        QCOMPARE(sortedList(_folder, SyncJournalDb::SelectiveSyncBlockList),
                 (QStringList{"enc/", "other/", "plain/inner/"}));
        QCOMPARE(sortedList(_folder, SyncJournalDb::SelectiveSyncE2eFoldersToUnblock),
                 (QStringList{"enc/", "plain/inner/"}));
        QVERIFY(sortedList(_folder, SyncJournalDb::SelectiveSyncUndecidedList).isEmpty());
        QCOMPARE(f().folderMan().scheduledImmediately.size(), 1);

        // Again: nothing changes, no run, and the folders to unblock later stay listed.
        _folder->removeLocalE2eFiles();
        QCOMPARE(sortedList(_folder, SyncJournalDb::SelectiveSyncBlockList),
                 (QStringList{"enc/", "other/", "plain/inner/"}));
        QCOMPARE(sortedList(_folder, SyncJournalDb::SelectiveSyncE2eFoldersToUnblock),
                 (QStringList{"enc/", "plain/inner/"}));
        // Still 1 from the first call: the block list gained nothing, so no second run is
        // requested.
        QCOMPARE(f().folderMan().scheduledImmediately.size(), 1);
    }
};

// In a widgets build this creates a QApplication, which the message boxes need. The include after
// it brings in the meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(TestFolderPrompts)
#include "testfolderprompts.moc"
