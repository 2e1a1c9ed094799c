// A sync folder over a temporary folder against the test server in process: what it is
// built with and what it reports, pausing (also by the server's terms of service), its
// selective-sync lists, removal with its journal, the lookup of the folder that holds a path,
// and its reactions to local changes with the directory watcher bound.

#include "folderfixture.h"

#include "base/filesystem.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "folders/folderwatcher.h"
#include "logging/logger.h"
#include "ocsenvelope.h"
#include "syncjournalfilerecord.h"
#include "testutils.h"
#include "utility.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

QVariant storedValue(FolderFixture &f, const QString &container, const QString &alias,
                     const QString &key)
{
    // The key is joined from its three parts, for instance Folders/a/paused. A key that was not
    // written gives an invalid QVariant, which testSetSyncPaused uses to tell whether an entry is
    // there at all.
    auto settings = f.accountSettings();
    return settings->value(container + QLatin1Char('/') + alias + QLatin1Char('/') + key);
}

// The terms-of-service app answers whether the user has signed.
void serveTermsOfService(FolderFixture &f, const bool *hasSigned)
{
    // The route keeps a pointer and reads the flag when a request comes in. A test can therefore
    // change its variable later and the next connectivity check sees the new answer, without
    // another route.
    f.handler().addRoute(
        "GET", QRegularExpression(QStringLiteral("^/ocs/v2.php/apps/terms_of_service/terms")),
        [hasSigned](const FakeRequest &request) {
            return OcsEnvelope::reply(request,
                                      QJsonObject{{QStringLiteral("hasSigned"), *hasSigned}});
        });
}

} // namespace

// The tests keep no members: a fixture with its own temporary folder, server and account is built
// inside the test, so pause states, journals and settings do not pass from one test to the next.
class TestFolder : public QObject
{
    Q_OBJECT

private slots:
    void testLocalPathChecks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        // In the messages %1 stands for the local path exactly as the definition gives it. For the
        // "file" row that is a path without a trailing slash, although the folder's path() has
        // one.
        QTest::newRow("missing") << "missing"
                                 << "Local folder %1 does not exist.";
        QTest::newRow("a file") << "file"
                                << "%1 should be a folder but is not.";
        QTest::newRow("unreadable") << "unreadable"
                                    << "%1 is not readable.";
    }

    void testLocalPathChecks()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        // Root may read a folder whatever its permission bits say, so the error of this row could
        // not be produced.
        if (kind == QLatin1String("unreadable") && TestUtils::runningAsRoot())
            QSKIP("root reads every folder");

        FolderFixture f;
        FolderDefinition definition = f.definition(QStringLiteral("a"), QStringLiteral("other"));
        definition.localPath = f.path(QStringLiteral("checked/"));
        // The journal lies beside the checked path, not in it. That path is missing, a file or
        // unreadable here, so a journal inside it could fail for its own reasons and hide the
        // error under test.
        definition.journalPath = f.path(QStringLiteral("journal.db"));
        if (kind == QLatin1String("file")) {
            QVERIFY(TestUtils::writeFile(f.path(QStringLiteral("checked")), "x"));
            // The trailing slash is removed for this row, since a path ending in a slash would not
            // name a plain file.
            definition.localPath = f.path(QStringLiteral("checked"));
        } else if (kind == QLatin1String("unreadable")) {
            QVERIFY(QDir().mkpath(definition.localPath));
            QVERIFY(QFile::setPermissions(definition.localPath, QFileDevice::WriteOwner));
        }

        Folder *folder = f.addFolder(definition);
        // The access rights come back as soon as the folder is built, so that the temporary tree
        // can be deleted even if a comparison below ends the test. The checks read the result that
        // was stored during construction.
        if (kind == QLatin1String("unreadable"))
            QFile::setPermissions(definition.localPath,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner);

        QCOMPARE(folder->syncResult().status(), SyncResult::SetupError);
        QCOMPARE(folder->syncResult().errorStrings(), QStringList{error.arg(definition.localPath)});
        // The path is normalised even when the setup failed, so code that appends a relative name
        // to path() works for a broken folder as well.
        QCOMPARE(folder->path(), Utility::trailingSlashPath(definition.localPath));
        // The folder stays usable for the user to mend.
        QVERIFY(!folder->isBusy());
    }

    void testStateAtConstruction()
    {
        FolderFixture f;
        Folder *running = f.addFolder(f.definition(QStringLiteral("a"), QStringLiteral("a")));
        QCOMPARE(running->syncResult().status(), SyncResult::NotYetStarted);
        QCOMPARE(running->syncResult().folder(), QStringLiteral("a"));
        QVERIFY(running->syncResult().errorStrings().isEmpty());
        QVERIFY(!running->canSync()); // not connected yet

        FolderDefinition pausedDefinition = f.definition(QStringLiteral("b"), QStringLiteral("b"));
        pausedDefinition.paused = true;
        Folder *paused = f.addFolder(pausedDefinition);
        QCOMPARE(paused->syncResult().status(), SyncResult::Paused);

        // The spy starts after both folders exist and before the account connects, so what it
        // records comes from the connection. Both conditions are needed to sync: the paused folder
        // stays unable to although the account is now online.
        QSignalSpy canSync(running, &Folder::canSyncChanged);
        QVERIFY(f.connectAccount());
        QVERIFY(!canSync.isEmpty());
        QVERIFY(running->canSync());
        QVERIFY(!paused->canSync());
    }

    void testAccessors()
    {
        FolderFixture f;
        QDir().mkpath(f.path(QStringLiteral("link-target")));
        QVERIFY(QFile::link(f.path(QStringLiteral("link-target")), f.path(QStringLiteral("link"))));
        FolderDefinition definition = f.definition(QStringLiteral("a"), QStringLiteral("x"),
                                                   QStringLiteral("/Shared/Team"));
        definition.localPath = FolderDefinition::prepareLocalPath(f.path(QStringLiteral("link")));
        Folder *folder = f.addFolder(definition);

        // The canonical path, also through a link.
        const QString canonical
            = QFileInfo(f.path(QStringLiteral("link-target"))).canonicalFilePath();
        QCOMPARE(folder->path(), canonical + QLatin1Char('/'));
        QCOMPARE(folder->cleanPath(), canonical);
        QCOMPARE(folder->remotePath(), QStringLiteral("/Shared/Team"));
        QCOMPARE(folder->remotePathTrailingSlash(), QStringLiteral("/Shared/Team/"));
        // The DAV address already ends with a slash, so the remote path is appended without its
        // leading one: "/Shared/Team" adds "Shared/Team" and no double slash appears.
        QCOMPARE(folder->remoteUrl().toString(),
                 f.account()->davUrl().toString() + QStringLiteral("Shared/Team"));
        QCOMPARE(folder->shortGuiRemotePathOrAppName(), QStringLiteral("Shared/Team"));
        QVERIFY(folder->supportsSelectiveSync());
        QVERIFY(!folder->virtualFilesEnabled());
        // While a switch of the virtual files mode is pending, selective sync is already refused
        // although virtual files are still off. Callers therefore cannot derive one answer from
        // the other.
        folder->setVfsOnOffSwitchPending(true);
        QVERIFY(!folder->supportsSelectiveSync());
        QVERIFY(!folder->virtualFilesEnabled());
        QVERIFY(folder->isFileExcludedRelative(QStringLiteral("notes.txt~")));
        QVERIFY(!folder->isFileExcludedRelative(QStringLiteral("notes.txt")));
    }

    void testDisplayNames_data()
    {
        QTest::addColumn<QString>("localPath");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("shortLocal");
        QTest::addColumn<QString>("shortRemote");
        const QString home = QDir::homePath();
        const QString app = Theme::instance()->appNameGUI();
        // "/" and an empty target both mean the server's root. It has no name of its own to show,
        // so the application's name takes its place.
        QTest::newRow("home itself") << home + "/"
                                     << "/"
                                     << "" << app;
        QTest::newRow("below home") << home + "/Docs/"
                                    << ""
                                    << "Docs" << app;
        QTest::newRow("deeper") << home + "/a/b/"
                                << "/a/b"
                                << "a/b"
                                << "a/b";
        QTest::newRow("outside home") << "/srv/data/"
                                      << "/Photos"
                                      << "/srv/data"
                                      << "Photos";
        // Being below the home folder is decided at a slash. With /home/me as home, /home/mex must
        // stay whole and not be shortened to "x", which a plain comparison of the beginnings would
        // do.
        QTest::newRow("home as a prefix only") << home + "x/"
                                               << "/one/two/three" << home + "x"
                                               << "one/two/three";
    }

    void testDisplayNames()
    {
        QFETCH(QString, localPath);
        QFETCH(QString, target);
        QFETCH(QString, shortLocal);
        QFETCH(QString, shortRemote);

        FolderFixture f;
        FolderDefinition definition = f.definition(QStringLiteral("a"), QStringLiteral("a"));
        definition.localPath = localPath;
        definition.targetPath = target;
        // The rows name real places such as the home folder, so the journal is sent to the
        // temporary folder and no database file is left there.
        definition.journalPath = f.path(QStringLiteral("journal.db"));
        Folder *folder = f.addFolder(definition);
        QCOMPARE(folder->shortGuiLocalPath(), shortLocal);
        QCOMPARE(folder->shortGuiRemotePathOrAppName(), shortRemote);
    }

    void testSetSyncPaused()
    {
        FolderFixture f;
        Folder *folder = f.addFolder(f.definition(QStringLiteral("a"), QStringLiteral("a")));
        QSignalSpy pausedChanged(folder, &Folder::syncPausedChanged);
        QSignalSpy stateChange(folder, &Folder::syncStateChange);
        QSignalSpy canSync(folder, &Folder::canSyncChanged);

        folder->setSyncPaused(true);
        QCOMPARE(pausedChanged.size(), 1);
        // Position 0 of the signal is the folder and position 1 the new pause state.
        QCOMPARE(pausedChanged.at(0).at(1).toBool(), true);
        QCOMPARE(stateChange.size(), 1);
        // The signal also comes while the account is offline. The folder could not sync before
        // either, so listeners get it for the change of the pause and not for a changed answer.
        QCOMPARE(canSync.size(), 1);
        QCOMPARE(folder->syncResult().status(), SyncResult::Paused);
        QCOMPARE(storedValue(f, "Folders", "a", "paused").toBool(), true);

        // The same value again: nothing is emitted and nothing written.
        folder->removeFromSettings();
        folder->setSyncPaused(true);
        QCOMPARE(pausedChanged.size(), 1);
        QCOMPARE(stateChange.size(), 1);
        QVERIFY(!storedValue(f, "Folders", "a", "localPath").isValid());

        folder->setSyncPaused(false);
        // Resuming does not bring back an earlier result: the status returns to NotYetStarted
        // until a run has produced a new one.
        QCOMPARE(folder->syncResult().status(), SyncResult::NotYetStarted);
        QCOMPARE(storedValue(f, "Folders", "a", "paused").toBool(), false);
        QCOMPARE(pausedChanged.size(), 2);
    }

    // The server's terms of service pause the folder while they are unsigned; a pause the
    // user chose outlives them, and theirs is never stored.
    void testTermsOfServicePause()
    {
        FolderFixture f;
        bool hasSigned = false;
        serveTermsOfService(f, &hasSigned);
        Folder *free = f.addFolder(f.definition(QStringLiteral("free"), QStringLiteral("free")));
        FolderDefinition userPaused = f.definition(QStringLiteral("user"), QStringLiteral("user"));
        userPaused.paused = true;
        Folder *paused = f.addFolder(userPaused);
        // Both folders are saved before the terms apply, so the settings hold a known starting
        // point: false for the free one and true for the one the user paused.
        free->saveToSettings();
        paused->saveToSettings();

        QSignalSpy state(f.accountState(), &AccountState::stateChanged);
        f.accountState()->checkConnectivity();
        QTRY_COMPARE_WITH_TIMEOUT(f.accountState()->state(), AccountState::NeedToSignTermsOfService,
                                  10000);
        // In memory the free folder now looks exactly like one paused by the user. The difference
        // shows in the settings below, which is what allows the pause to be lifted later without
        // losing the user's choice.
        QVERIFY(free->syncPaused());
        QCOMPARE(free->syncResult().status(), SyncResult::Paused);
        // What a restart finds: the user's choice, not the terms' pause.
        QCOMPARE(storedValue(f, "Folders", "free", "paused").toBool(), false);
        QCOMPARE(storedValue(f, "Folders", "user", "paused").toBool(), true);

        // The route reads this variable, so the next check is told that the terms are signed and
        // the account can go on to connected.
        hasSigned = true;
        f.accountState()->checkConnectivity();
        QTRY_VERIFY_WITH_TIMEOUT(f.accountState()->isConnected(), 10000);
        // Signing lifts the pause that the terms caused and leaves the other folder alone. Without
        // keeping the two reasons apart, both folders would start here.
        QVERIFY(!free->syncPaused());
        QVERIFY(paused->syncPaused());
        QCOMPARE(storedValue(f, "Folders", "user", "paused").toBool(), true);
    }

    void testSelectiveSyncLists()
    {
        FolderFixture f;
        Folder *folder = f.addFolder(f.definition(QStringLiteral("a"), QStringLiteral("a")));
        SyncJournalDb *journal = folder->journalDb();
        // The entries are sorted before they are compared, so the tests do not depend on the order
        // in which the journal returns them.
        auto list = [journal](SyncJournalDb::SelectiveSyncListType type) {
            bool ok = false;
            QStringList entries = journal->getSelectiveSyncList(type, &ok);
            entries.sort();
            return entries;
        };
        QVERIFY(journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList,
                                              {"big/", "huge/"}));

        // The path is given without a trailing slash and stored as "big/", the form the journal's
        // lists use. It also leaves the undecided list, since a decision has been made, while
        // "huge/" keeps waiting for one.
        folder->blacklistPath(QStringLiteral("big"));
        QCOMPARE(list(SyncJournalDb::SelectiveSyncBlockList), QStringList{"big/"});
        QCOMPARE(list(SyncJournalDb::SelectiveSyncUndecidedList), QStringList{"huge/"});

        // Allowing a path takes it off the block list as well as adding it to the allow list. An
        // entry in both lists would contradict itself.
        folder->whitelistPath(QStringLiteral("big/"));
        QCOMPARE(list(SyncJournalDb::SelectiveSyncBlockList), QStringList());
        QCOMPARE(list(SyncJournalDb::SelectiveSyncAllowList), QStringList{"big/"});

        // An older block list's entry loses its leading slash; one without it stays.
        QVERIFY(journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                              {"/old/", "kept/"}));
        // With {"/old/", "kept/"} stored, the first call rewrites "/old/" to "old/". The second
        // finds no leading slash and must neither drop nor double "kept/".
        folder->migrateBlockListPath(QStringLiteral("/old/"));
        folder->migrateBlockListPath(QStringLiteral("kept/"));
        QCOMPARE(list(SyncJournalDb::SelectiveSyncBlockList), (QStringList{"kept/", "old/"}));
    }

    void testWipeForRemoval()
    {
        FolderFixture f;
        Folder *folder = f.addFolder(f.definition(QStringLiteral("a"), QStringLiteral("a")));
        const QString dbPath = folder->journalDb()->databaseFilePath();
        SyncJournalDb::DownloadInfo info;
        // The name of an unfinished download is known only from the journal. The wipe therefore
        // has to read these entries and delete the partial files before it removes the database,
        // or the files would be left behind in the user's folder.
        info._tmpfile = QStringLiteral(".file.txt.~1234");
        info._etag = "e";
        info._valid = true;
        folder->journalDb()->setDownloadInfo(QStringLiteral("file.txt"), info);
        QVERIFY(TestUtils::writeFile(folder->path() + info._tmpfile, "partial"));
        // A .ctmp file is put beside the database by hand, so that its removal is really tested.
        // The check on the next line makes sure the database exists too, since its absence
        // afterwards would otherwise prove nothing.
        QVERIFY(TestUtils::writeFile(dbPath + QStringLiteral(".ctmp"), "x"));
        QVERIFY(QFileInfo::exists(dbPath));

        folder->wipeForRemoval();
        QVERIFY(!QFileInfo::exists(folder->path() + info._tmpfile));
        QVERIFY(!QFileInfo::exists(dbPath));
        // Besides .ctmp these are the companion files SQLite keeps next to a database. One left
        // over could be taken for part of a new journal created later under the same name.
        for (const char *side : {".ctmp", "-shm", "-wal", "-journal"})
            QVERIFY2(!QFileInfo::exists(dbPath + QLatin1String(side)), side);
        QCOMPARE(f.folderMan().unregistered, QStringList{"a"});
        // The local files stay.
        QVERIFY(QFileInfo(folder->path()).isDir());
        f.removeFolder(folder);
    }

    void testFolderForPath()
    {
        FolderFixture f;
        Folder *docs = f.addFolder(f.definition(QStringLiteral("docs"), QStringLiteral("Docs")));
        const QString base = QFileInfo(f.path()).canonicalFilePath();
        QCOMPARE(f.folderMan().folderForPath(base + QStringLiteral("/Docs")), docs);
        QCOMPARE(f.folderMan().folderForPath(base + QStringLiteral("/Docs/a/b.txt")), docs);
        // The path is cleaned before it is compared: "/Docs//a/../c" becomes "/Docs/c" and lies in
        // the folder.
        QCOMPARE(f.folderMan().folderForPath(base + QStringLiteral("/Docs//a/../c")), docs);
        // Docs2 begins with the same letters but is a different folder, so the comparison has to
        // end at a slash. The parent on the next line holds the folder and is not held by it, so
        // it finds nothing either.
        QCOMPARE(f.folderMan().folderForPath(base + QStringLiteral("/Docs2/a")), nullptr);
        QCOMPARE(f.folderMan().folderForPath(base), nullptr);

        // Letter case counts where the file system tells the names apart.
        Folder *expected = Utility::fsCasePreserving() ? docs : nullptr;
        QCOMPARE(f.folderMan().folderForPath(base + QStringLiteral("/DOCS/a.txt")), expected);

        // Two folders whose names differ only in case: each keeps its own files.
        Folder *lower = f.addFolder(f.definition(QStringLiteral("lower"), QStringLiteral("docs")));
        QCOMPARE(f.folderMan().folderForPath(base + QStringLiteral("/docs/a.txt")), lower);
        QCOMPARE(f.folderMan().folderForPath(base + QStringLiteral("/Docs/a.txt")), docs);
    }

    // ---- local changes

    // The folder's directory watcher on the real local tree: a new file asks for a run, an
    // office program's lock file locks its document on the server and its removal unlocks it,
    // a lock file the engine met does the same, and a disconnected watcher reports nothing.
    void testWatcherBinding()
    {
        FolderFixture f;
        QVERIFY(f.connectAccount());
        // The documents exist on the server before the first run, so that run brings them down and
        // the journal knows them. The later LOCK requests refer to these known files.
        f.remote().insertFile(QStringLiteral("report.odt"), "report", 1600000000);
        f.remote().insertFile(QStringLiteral("sheet.ods"), "sheet", 1600000000);
        Folder *folder = f.addFolder(f.definition(QStringLiteral("a"), QStringLiteral("a")));
        QVERIFY(FolderFixture::runFolder(folder));

        folder->registerFolderWatcher();
        FolderWatcher *watcher = folder->folderWatcher();
        QVERIFY(watcher);
        // The folder is the watcher's parent and so deletes it with itself. Registering a second
        // time below must keep the same object, because a replacement would lose the connections
        // and intervals already set.
        QCOMPARE(watcher->parent(), folder);
        folder->registerFolderWatcher();
        QCOMPARE(folder->folderWatcher(), watcher);
        QVERIFY(watcher->isReliable());
        QTRY_VERIFY(QFileInfo::exists(folder->path() + QStringLiteral(".brennicdrive.log")));
        FolderWatcher::Intervals quick;
        // The delay that gathers lock file changes is cut to 50 ms so that the test does not have
        // to sit it out. The other intervals keep their defaults.
        quick.lockDebounce = std::chrono::milliseconds(50);
        watcher->setIntervals(quick);

        // The spy has to exist before the file is written, or a quick notification could be missed
        // and the wait would run out.
        QSignalSpy scheduled(&f.folderMan(), &TestFolderManInterface::folderScheduled);
        f.writeLocal(folder, QStringLiteral("new.txt"), "new");
        QVERIFY(scheduled.wait(10000));

        // However often the capabilities change, each lock report arrives once.
        emit f.account()->capabilitiesChanged();
        emit f.account()->capabilitiesChanged();
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Already running a job")));
        const auto lockRequests = [&f](const QString &name, const QByteArray &verb) {
            return f.handler().requests(verb, f.handler().davPath(name)).size();
        };
        // Each answer starts a run, on the engine a turn after the folder says so: only a run's
        // end tells that it is over, a folder not busy yet does not.
        QSignalSpy runs(folder, &Folder::syncFinished);
        // The lock file's name contains the document's: ".~lock.report.odt#" stands for
        // report.odt, and the LOCK request goes to that document and not to the lock file.
        QVERIFY(TestUtils::writeFile(folder->path() + QStringLiteral(".~lock.report.odt#"), "x"));
        QTRY_COMPARE_WITH_TIMEOUT(lockRequests(QStringLiteral("report.odt"), "LOCK"), 1,
                                  TestUtils::roundTripWaitMs());
        // The request arriving at the server is not enough: the lock must also be in the folder's
        // journal before the lock file is removed, so that the unlock starts from a locked record.
        QTRY_VERIFY_WITH_TIMEOUT(
            FolderFixture::record(folder, QStringLiteral("report.odt"))._lockstate._locked,
            TestUtils::roundTripWaitMs());
        QTRY_VERIFY_WITH_TIMEOUT(!runs.isEmpty() && !folder->isBusy(), TestUtils::syncRunWaitMs());
        // The finished run of the lock is forgotten here, so that the wait further down can be met
        // only by a run that ends after this point.
        runs.clear();
        QVERIFY(QFile::remove(folder->path() + QStringLiteral(".~lock.report.odt#")));
        QTRY_COMPARE_WITH_TIMEOUT(lockRequests(QStringLiteral("report.odt"), "UNLOCK"), 1,
                                  TestUtils::roundTripWaitMs());

        // A lock file the engine meets in a run goes to the watcher as well.
        QVERIFY(QObject::disconnect(&folder->syncEngine(), &SyncEngine::lockFileDetected, watcher,
                                    &FolderWatcher::slotLockFileDetectedExternally));

        // The run started by the unlock has to be over before the watcher is cut off. After that,
        // a signal within the 1.5 s could come only from the new file, which nobody should hear
        // about.
        QTRY_VERIFY_WITH_TIMEOUT(!runs.isEmpty() && !folder->isBusy(), TestUtils::syncRunWaitMs());
        folder->disconnectFolderWatcher();
        QSignalSpy changedExternally(folder, &Folder::watchedFileChangedExternally);
        f.writeLocal(folder, QStringLiteral("unheard.txt"), "unheard");
        QVERIFY(!changedExternally.wait(1500));
    }

    void testNoWatcherWithoutLocalFolder()
    {
        FolderFixture f;
        FolderDefinition missing = f.definition(QStringLiteral("m"), QStringLiteral("m"));
        missing.localPath = f.path(QStringLiteral("gone/"));
        missing.journalPath = f.path(QStringLiteral("gone.db"));
        Folder *gone = f.addFolder(missing);
        // Registering must accept a folder whose local path does not exist and simply create no
        // watcher. Callers therefore have to expect a null folderWatcher() after this call.
        gone->registerFolderWatcher();
        QVERIFY(!gone->folderWatcher());
    }

    // On a server without file locks the watcher's lock reports are not listened to.
    void testNoLocksWithoutTheServersLocking()
    {
        FolderFixture f;
        // An empty "locking" value counts as no support for file locks. It has to be merged before
        // the account connects, because the capabilities are read from the server at that point.
        f.handler().mergeCapabilities(
            QJsonObject{{QStringLiteral("files"),
                         QJsonObject{{QStringLiteral("locking"), QStringLiteral("")}}}});
        QVERIFY(f.connectAccount());
        QVERIFY(!f.account()->capabilities().filesLockAvailable());
        f.remote().insertFile(QStringLiteral("report.odt"), "report", 1600000000);
        Folder *folder = f.addFolder(f.definition(QStringLiteral("a"), QStringLiteral("a")));
        QVERIFY(FolderFixture::runFolder(folder));
        folder->registerFolderWatcher();

        // The watcher's signal is emitted by hand for a file the journal knows, so the missing
        // capability is the one reason left for sending no LOCK. The short wait gives a wrong
        // request time to arrive.
        emit folder->folderWatcher()->lockedFilesFound(
            {folder->path() + QStringLiteral("report.odt")});
        QTest::qWait(200);
        QVERIFY(f.handler().requests("LOCK").isEmpty());
    }

    void testChangeFilter_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("scheduled");
        QTest::newRow("a new file") << "new.txt" << int(Folder::Other) << true;
        // "@changed", "@sibling" and "@outside" are marks for the test function, not parts of real
        // names. It turns them into a changed file, a path in the folder a2 and a path outside the
        // folder.
        QTest::newRow("a changed file") << "known.txt@changed" << int(Folder::Other) << true;
        // Size and modification time equal the journal's record, so the notification carries no
        // news. The next row sends the same unchanged file with the reason UnLock and must get
        // through, because what changed is the lock and not the content.
        QTest::newRow("a file as the journal has it") << "known.txt" << int(Folder::Other) << false;
        QTest::newRow("the same file freed by its locker")
            << "known.txt" << int(Folder::UnLock) << true;
        QTest::newRow("an excluded name") << "notes.txt~" << int(Folder::Other) << false;
        QTest::newRow("a conflict file")
            << "known (conflicted copy 2024-01-01 101010).txt" << int(Folder::Other) << true;
        QTest::newRow("another folder sharing the name's start")
            << "@sibling/x.txt" << int(Folder::Other) << false;
        QTest::newRow("outside") << "@outside/x.txt" << int(Folder::Other) << false;
    }

    void testChangeFilter()
    {
        QFETCH(QString, path);
        QFETCH(int, reason);
        QFETCH(bool, scheduled);

        FolderFixture f;
        QVERIFY(f.connectAccount());
        Folder *folder = f.addFolder(f.definition(QStringLiteral("a"), QStringLiteral("a")));
        // The folder under test is called "a", so "a2" shares its beginning. A filter that
        // compared names without the slash would take files in there for its own.
        QDir().mkpath(f.path(QStringLiteral("a2")));
        // Known to the journal without a download, which the engine would count as its own
        // recent write of the file.
        f.remote().insertFile(QStringLiteral("known.txt"), "known", 1600000000);
        // The local copy gets the same content and the same time, 1600000000, as the one on the
        // server. The run can then record the file without transferring it, and the two checks
        // after the run confirm that this worked.
        QVERIFY(TestUtils::writeFile(folder->path() + QStringLiteral("known.txt"), "known"));
        QVERIFY(FileSystem::setModTime(folder->path() + QStringLiteral("known.txt"), 1600000000));
        QVERIFY(FolderFixture::runFolder(folder));
        QVERIFY(f.record(folder, QStringLiteral("known.txt")).isValid());
        QVERIFY(!folder->syncEngine().wasFileTouched(folder->path() + QStringLiteral("known.txt")));

        QString full = folder->path() + path;
        // The marks are eight characters long, so mid(8) leaves the rest of the path:
        // "@outside/x.txt" gives "/x.txt". The same number is cut from the end for "@changed",
        // which turns "known.txt@changed" into "known.txt".
        if (path.startsWith(QLatin1String("@outside")))
            full = f.path(QStringLiteral("elsewhere")) + path.mid(8);
        if (path.startsWith(QLatin1String("@sibling")))
            full = QFileInfo(f.path(QStringLiteral("a2"))).canonicalFilePath() + path.mid(8);
        if (full.endsWith(QLatin1String("@changed"))) {
            full.chop(8);
            f.writeLocal(folder, QStringLiteral("known.txt"), "changed locally");
        } else if (!full.endsWith(QLatin1String("known.txt"))) {
            QVERIFY(TestUtils::writeFile(full, "x"));
        }

        QSignalSpy changedExternally(folder, &Folder::watchedFileChangedExternally);
        QSignalSpy hostScheduled(&f.folderMan(), &TestFolderManInterface::folderScheduled);
        // No watcher is registered in this test, so the slot is called directly and receives just
        // this one notification. A real watcher could add its own reports and spoil the count of
        // signals below.
        folder->slotWatchedPathChanged(full, Folder::ChangeReason(reason));
        // wait() returns whether the signal came, so the one line covers both outcomes. A dropped
        // change has to be waited out, which is kept to 300 ms, while an accepted one gets up to 5
        // s.
        QCOMPARE(hostScheduled.wait(scheduled ? 5000 : 300), scheduled);
        QCOMPARE(changedExternally.size(), scheduled ? 1 : 0);
    }

    // Ignored paths keep the pin state "excluded" and start nothing; a path that is no longer
    // ignored gets its inherited state back and a run.
    void testPinStateOfIgnoredPaths()
    {
        FolderFixture f;
        QVERIFY(f.connectAccount());
        // Pin states belong to virtual files, so the folder is set up with the suffix mode. The
        // next line makes sure that this mode is really in use, since the comparisons would mean
        // little without it.
        Folder *folder = f.addFolder(f.definition(QStringLiteral("a"), QStringLiteral("a"),
                                                  QStringLiteral("/"), Vfs::WithSuffix));
        QCOMPARE(folder->vfs().mode(), Vfs::WithSuffix);
        folder->setIgnoreHiddenFiles(true);
        const QString hidden = QStringLiteral(".hidden.txt");
        f.writeLocal(folder, hidden, "secret");

        QSignalSpy scheduled(&f.folderMan(), &TestFolderManInterface::folderScheduled);
        folder->slotWatchedPathChanged(QString(folder->path() + hidden), Folder::Other);
        QCOMPARE(f.pinState(folder, hidden), int(PinState::Excluded));
        // The same notification is repeated because the path is already marked as excluded by now.
        // The second call must not take that for a change and start a run or reset the state.
        folder->slotWatchedPathChanged(QString(folder->path() + hidden), Folder::Other);
        QCOMPARE(f.pinState(folder, hidden), int(PinState::Excluded));
        QVERIFY(!scheduled.wait(300));

        folder->setIgnoreHiddenFiles(false);
        folder->slotWatchedPathChanged(QString(folder->path() + hidden), Folder::Other);
        QVERIFY(scheduled.wait(5000));
        // The exact state is not compared, because it is inherited from the folder above. What
        // counts is that the mark "excluded" is gone, as it would keep the file out of later runs.
        QVERIFY(f.pinState(folder, hidden) != int(PinState::Excluded));
    }

    // A notification that the filter drops still names the path for the next partial local
    // discovery.
    void testDroppedChangeIsReadNextTime()
    {
        FolderFixture f;
        QVERIFY(f.connectAccount());
        Folder *folder = f.addFolder(f.definition(QStringLiteral("a"), QStringLiteral("a")));
        // Two folders are needed: "sub" gets the dropped notification and "other" gets none.
        // Without the second one, a full local discovery could not be told from a partial one.
        f.remote().mkdir(QStringLiteral("sub"));
        f.remote().mkdir(QStringLiteral("other"));
        f.remote().insertFile(QStringLiteral("sub/known.txt"), "known", 1600000000);
        QVERIFY(QDir().mkpath(folder->path() + QStringLiteral("sub")));
        QVERIFY(TestUtils::writeFile(folder->path() + QStringLiteral("sub/known.txt"), "known"));
        QVERIFY(
            FileSystem::setModTime(folder->path() + QStringLiteral("sub/known.txt"), 1600000000));
        QVERIFY(FolderFixture::runFolder(folder));
        QVERIFY(f.record(folder, QStringLiteral("sub/known.txt")).isValid());
        // A reliable watcher lets the next run read only what was touched.
        folder->registerFolderWatcher();
        QVERIFY(folder->folderWatcher()->isReliable());

        QSignalSpy changedExternally(folder, &Folder::watchedFileChangedExternally);
        folder->slotWatchedPathChanged(QString(folder->path() + QStringLiteral("sub/known.txt")),
                                       Folder::Other);
        // The file matches its journal record, so the filter drops the change. Its path must be
        // noted before that decision, or the next partial discovery would skip the folder.
        QVERIFY(changedExternally.isEmpty());

        QSignalSpy finished(folder, &Folder::syncFinished);
        folder->startSync();
        // The engine is asked right after startSync(), while the settings of this run apply. "sub"
        // has to be read because a path below it was named; "other" is left out and taken from the
        // journal.
        QVERIFY(folder->syncEngine().shouldDiscoverLocally(QStringLiteral("sub")));
        QVERIFY(!folder->syncEngine().shouldDiscoverLocally(QStringLiteral("other")));
        // The run is allowed to end before the fixture is destroyed, since the engine is still
        // working with its folder and server.
        QVERIFY(finished.wait(30000));
    }

    void testWarningForFolderExcludedBefore()
    {
        FolderFixture f;
        Folder *folder = f.addFolder(f.definition(QStringLiteral("a"), QStringLiteral("a")));
        // The journal stores blocked folders with a trailing slash, while the notifications below
        // name them without one. The lookup has to bridge this, or "skipped" would not be found in
        // the list.
        QVERIFY(folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                                          {"skipped/", "gone/"}));
        QVERIFY(QDir().mkpath(folder->path() + QStringLiteral("skipped")));

        // The recorder is created after the setup, so it holds just the messages caused by the
        // notifications that follow.
        GuiLogRecorder told;
        folder->slotWatchedPathChanged(QString(folder->path() + QStringLiteral("skipped")),
                                       Folder::Other);
        folder->slotWatchedPathChanged(QString(folder->path() + QStringLiteral("skipped")),
                                       Folder::Other);
        // Not on disk: nothing to warn about.
        folder->slotWatchedPathChanged(QString(folder->path() + QStringLiteral("gone")),
                                       Folder::Other);
        const QString expected = QStringLiteral("The folder %1 was created but was excluded from "
                                                "synchronization previously. Data inside it will "
                                                "not be synchronized.")
                                     .arg(folder->path() + QStringLiteral("skipped"));
        // Two identical entries are expected: the warning is given again for a repeated
        // notification and not held back after the first. The one for "gone" would show up as a
        // third entry.
        QCOMPARE(told.messages(), (QStringList{expected, expected}));
    }

    void testUnreliableWatcherIsReported()
    {
        FolderFixture f;
        Folder *folder = f.addFolder(f.definition(QStringLiteral("a"), QStringLiteral("a")));
        folder->registerFolderWatcher();
        GuiLogRecorder told;
        // The slot is called directly, because a real failure of the system's file notifications
        // cannot be produced on demand. The text passed in is the reason the user gets to read.
        folder->folderWatcher()->slotBecameUnreliable(QStringLiteral("no test notification"));
        QVERIFY(!folder->folderWatcher()->isReliable());
        // The count is checked first, because the comparison ends the test if it fails and
        // constFirst() on an empty list is not allowed.
        QCOMPARE(told.messages().size(), 1);
        QVERIFY(told.messages().constFirst().startsWith(
            QLatin1String("Changes in synchronized folders could not be tracked reliably.")));
        // The message consists of the general explanation, a blank line and then the reason. Start
        // and end are compared separately, so the wording in between can change without breaking
        // the test.
        QVERIFY(told.messages().constFirst().endsWith(QLatin1String("\n\nno test notification")));
    }
};

// The macro supplies main() with the application object and runs the private slots in the order of
// their declaration. Slots ending in _data are not run as tests but provide the rows for the
// function of the same name.
QTEST_MAIN(TestFolder)
#include "testfolder.moc"
