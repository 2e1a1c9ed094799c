// Runs of a sync folder against the test server in process: run after run in both
// directions with the states a run goes through, results of paused, failing and silenced
// runs, the choice between full and partial local discovery, follow-up runs, the activity
// lines, terminated runs, the root ETag check, and the options a run is given.

#include "folderfixture.h"

#include "base/filesystem.h"
#include "base/progressdispatcher.h"
#include "config/configfile.h"
#include "folders/folderwatcher.h"
#include "folders/syncrunfilelog.h"
#include "logging/logger.h"
#include "network/webdavjobs.h"
#include "testutils.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

// The statuses a folder passes through, as its state-change signal tells them.
class StatusRecorder : public QObject
{
public:
    explicit StatusRecorder(Folder *folder)
    {
        connect(folder, &Folder::syncStateChange, this,
                [this, folder] { statuses.append(folder->syncResult().status()); });
    }
    QList<SyncResult::Status> statuses;
};

} // namespace

class TestFolderRuns : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FolderFixture> _f;
    Folder *_folder = nullptr;

    FolderFixture &f() { return *_f; }

private slots:
    void init()
    {
        _f = std::make_unique<FolderFixture>();
        QVERIFY(f().connectAccount());
        f().remote().mkdir(QStringLiteral("docs"));
        f().remote().insertFile(QStringLiteral("docs/report.txt"), "report", 1600000000);
        f().remote().insertFile(QStringLiteral("readme.txt"), "readme", 1600000100);
        _folder = f().addFolder(f().definition(QStringLiteral("a"), QStringLiteral("a")));
    }

    void cleanup()
    {
        _folder = nullptr;
        _f.reset();
        ConfigFile().setNewBigFolderSizeLimit(false, 500);
    }

    void testRunAfterRun()
    {
        StatusRecorder recorder(_folder);
        QSignalSpy started(_folder, &Folder::syncStarted);
        QSignalSpy itemCompleted(ProgressDispatcher::instance(),
                                 &ProgressDispatcher::itemCompleted);

        QSignalSpy finished(_folder, &Folder::syncFinished);
        _folder->startSync();
        QCOMPARE(_folder->syncResult().status(), SyncResult::SyncPrepare);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).value<SyncResult>().status(), SyncResult::Success);
        QCOMPARE(recorder.statuses,
                 (QList<SyncResult::Status>{SyncResult::SyncPrepare, SyncResult::SyncRunning,
                                            SyncResult::Success}));
        QCOMPARE(started.size(), 1);
        QCOMPARE(TestUtils::readFile(_folder->path() + QStringLiteral("docs/report.txt")),
                 QByteArray("report"));
        QVERIFY(!itemCompleted.isEmpty());
        QCOMPARE(itemCompleted.at(0).at(0).toString(), QStringLiteral("a"));
        // The run is in the folder's run log, with its items and the propagation's lap.
        const QByteArray runLog = TestUtils::readFile(SyncRunFileLog::logFileName(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), _folder->path()));
        QVERIFY(runLog.contains(_folder->path().toUtf8()));
        QVERIFY(runLog.contains("docs/report.txt"));
        QVERIFY(runLog.contains("Propagation starts"));
        QCOMPARE(_folder->consecutiveFailingSyncs(), 0);
        // A run that changed something asks the server's root ETag at its end.
        QCOMPARE(f().folderMan().etagJobs, 1);

        // Local changes go up, through the manager's schedule as the watcher's reports take it.
        f().folderMan().runScheduled = true;
        f().writeLocal(_folder, QStringLiteral("docs/report.txt"), "edited");
        f().writeLocal(_folder, QStringLiteral("new.txt"), "new");
        finished.clear();
        _folder->slotWatchedPathChanged(QString(_folder->path() + QStringLiteral("new.txt")),
                                        Folder::Other);
        QVERIFY(finished.wait(30000));
        QCOMPARE(_folder->syncResult().status(), SyncResult::Success);
        QCOMPARE(f().remote().find(QStringLiteral("new.txt"))->content, QByteArray("new"));
        QCOMPARE(f().remote().find(QStringLiteral("docs/report.txt"))->content,
                 QByteArray("edited"));
        // The uploads changed the root's ETag: the check after the run asks for one more.
        f().folderMan().runScheduled = false;
        QTRY_COMPARE(f().folderMan().syncEnabledCalls.size(), 2);

        // Nothing changed: no ETag request at the end.
        const int etagJobs = f().folderMan().etagJobs;
        QVERIFY(FolderFixture::runFolder(_folder));
        QCOMPARE(_folder->syncResult().status(), SyncResult::Success);
        QCOMPARE(f().folderMan().etagJobs, etagJobs);
        QVERIFY(_folder->msecSinceLastSync() < 30000);
    }

    void testPausedFolderEndsPaused()
    {
        _folder->setSyncPaused(true);
        QVERIFY(FolderFixture::runFolder(_folder));
        QCOMPARE(_folder->syncResult().status(), SyncResult::Paused);
        QCOMPARE(_folder->consecutiveFailingSyncs(), 1);
    }

    void testFailingRun_data()
    {
        QTest::addColumn<bool>("silenced");
        QTest::newRow("reported") << false;
        QTest::newRow("silenced") << true;
    }

    void testFailingRun()
    {
        QFETCH(bool, silenced);
        f().handler().injectError("PROPFIND", f().handler().davPath(), 500);
        QSignalSpy dispatcherErrors(ProgressDispatcher::instance(), &ProgressDispatcher::syncError);

        QSignalSpy finished(_folder, &Folder::syncFinished);
        _folder->startSync();
        // While the run is under way, as a hydration does it.
        _folder->setSilenceErrorsUntilNextSync(silenced);
        QVERIFY(finished.wait(30000));

        if (silenced) {
            QCOMPARE(_folder->syncResult().status(), SyncResult::Success);
            QVERIFY(_folder->syncResult().errorStrings().isEmpty());
            QVERIFY(dispatcherErrors.isEmpty());
            QCOMPARE(_folder->consecutiveFailingSyncs(), 0);
        } else {
            QCOMPARE(_folder->syncResult().status(), SyncResult::Error);
            QVERIFY(!_folder->syncResult().errorStrings().isEmpty());
            QVERIFY(!dispatcherErrors.isEmpty());
            QCOMPARE(dispatcherErrors.at(0).at(0).toString(), QStringLiteral("a"));
            QCOMPARE(_folder->consecutiveFailingSyncs(), 1);
        }

        // The next run starts unsilenced and succeeds once the server answers again.
        f().handler().clearInjections();
        QVERIFY(FolderFixture::runFolder(_folder));
        QVERIFY2(_folder->syncResult().errorStrings().isEmpty(),
                 qPrintable(_folder->syncResult().errorStrings().join(QLatin1Char('\n'))));
        QCOMPARE(_folder->syncResult().status(), SyncResult::Success);
        QCOMPARE(_folder->consecutiveFailingSyncs(), 0);
    }

    void testUnreadableExcludeList()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root reads every file");
        const QString list = ConfigFile().excludeFile(ConfigFile::UserScope);
        QVERIFY(QFileInfo::exists(list));
        QVERIFY(QFile::setPermissions(list, QFileDevice::WriteOwner));
        QVERIFY(FolderFixture::runFolder(_folder));
        QFile::setPermissions(list, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        QCOMPARE(_folder->syncResult().status(), SyncResult::Error);
        QCOMPARE(_folder->syncResult().errorStrings(),
                 QStringList{QStringLiteral("Could not read system exclude file")});
        QCOMPARE(_folder->consecutiveFailingSyncs(), 1);
        QVERIFY(!QFileInfo::exists(_folder->path() + QStringLiteral("readme.txt")));
    }

    void testSecondStartWhileBusyIsRefused()
    {
        QSignalSpy started(_folder, &Folder::syncStarted);
        QSignalSpy finished(_folder, &Folder::syncFinished);
        _folder->startSync();
        QTRY_VERIFY(_folder->isBusy());
        _folder->startSync();
        QVERIFY(finished.wait(30000));
        QCOMPARE(started.size(), 1);
        QVERIFY(!finished.wait(500));
    }

    void testTerminate()
    {
        // An idle folder is left alone.
        _folder->slotTerminateSync();
        QCOMPARE(_folder->syncResult().status(), SyncResult::NotYetStarted);

        f().handler().injectDelay("GET", f().handler().davPath(QStringLiteral("readme.txt")), 5000);
        QSignalSpy finished(_folder, &Folder::syncFinished);
        _folder->startSync();
        QTRY_VERIFY(_folder->syncEngine().isSyncRunning());
        _folder->slotTerminateSync();
        QCOMPARE(_folder->syncResult().status(), SyncResult::SyncAbortRequested);
        QVERIFY(finished.wait(30000));
        QVERIFY(!_folder->isBusy());
    }

    // A reliable watcher lets runs read only what changed from the disk, until it loses
    // changes; an unreliable one never does.
    void testFullAndPartialLocalDiscovery()
    {
        _folder->registerFolderWatcher();
        FolderWatcher *watcher = _folder->folderWatcher();
        QVERIFY(watcher && watcher->isReliable());
        const bool periodicFull = qEnvironmentVariableIntValue("TAVREL_EXPECT_PERIODIC_FULL") != 0;
        const auto lastStyle = [this] { return _folder->syncEngine().lastLocalDiscoveryStyle(); };

        QVERIFY(FolderFixture::runFolder(_folder));
        QCOMPARE(lastStyle(), LocalDiscoveryEnums::FilesystemOnly);
        QVERIFY(FolderFixture::runFolder(_folder));
        QCOMPARE(lastStyle(),
                 periodicFull ? LocalDiscoveryEnums::FilesystemOnly
                              : LocalDiscoveryEnums::DatabaseAndFilesystem);

        emit watcher->lostChanges();
        QVERIFY(FolderFixture::runFolder(_folder));
        QCOMPARE(lastStyle(), LocalDiscoveryEnums::FilesystemOnly);

        // A new root pin state is read with the whole tree too.
        _folder->setRootPinState(PinState::AlwaysLocal);
        QVERIFY(FolderFixture::runFolder(_folder));
        QCOMPARE(lastStyle(), LocalDiscoveryEnums::FilesystemOnly);

        watcher->slotBecameUnreliable(QStringLiteral("no test notification"));
        QVERIFY(FolderFixture::runFolder(_folder));
        QCOMPARE(lastStyle(), LocalDiscoveryEnums::FilesystemOnly);
    }

    // A file replaced here by a folder with a file inside: the run makes the folder and leaves
    // what is inside for the next run, which must look at it although no watcher reports it
    // again, after a partial run as after a full one.
    void testWorkLeftForTheNextRun_data()
    {
        QTest::addColumn<bool>("fullRun");
        QTest::newRow("partial run") << false;
        QTest::newRow("full run") << true;
    }

    void testWorkLeftForTheNextRun()
    {
        QFETCH(bool, fullRun);
        _folder->registerFolderWatcher();
        FolderWatcher *watcher = _folder->folderWatcher();
        QVERIFY(watcher && watcher->isReliable());
        QVERIFY(FolderFixture::runFolder(_folder));
        QVERIFY(FolderFixture::runFolder(_folder));
        QCOMPARE(_folder->syncEngine().lastLocalDiscoveryStyle(),
                 LocalDiscoveryEnums::DatabaseAndFilesystem);
        if (fullRun)
            emit watcher->lostChanges();

        const QString inside = QStringLiteral("readme.txt/inside.txt");
        QSignalSpy reported(watcher, &FolderWatcher::pathChanged);
        QVERIFY(QFile::remove(_folder->path() + QStringLiteral("readme.txt")));
        QVERIFY(QDir(_folder->path()).mkdir(QStringLiteral("readme.txt")));
        f().writeLocal(_folder, inside, "inside");
        // Every report in before the run, so that none reaches the tracker during it.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(reported.cbegin(), reported.cend(),
                                             [&](const QList<QVariant> &args) {
                                                 return args.value(0).toString()
                                                     == _folder->path() + inside;
                                             }),
                                 30000);

        QVERIFY(FolderFixture::runFolder(_folder));
        QCOMPARE(_folder->syncEngine().lastLocalDiscoveryStyle(),
                 fullRun ? LocalDiscoveryEnums::FilesystemOnly
                         : LocalDiscoveryEnums::DatabaseAndFilesystem);
        const ServerItem *folder = f().remote().find(QStringLiteral("readme.txt"));
        QVERIFY(folder && folder->isDirectory);
        QVERIFY(!f().remote().exists(inside));

        QVERIFY(FolderFixture::runFolder(_folder));
        QCOMPARE(_folder->syncEngine().lastLocalDiscoveryStyle(),
                 LocalDiscoveryEnums::DatabaseAndFilesystem);
        const ServerItem *file = f().remote().find(inside);
        QVERIFY(file);
        QCOMPARE(file->content, QByteArray("inside"));
    }

    // A run that leaves work for another one asks for it itself, three times in a row at most.
    void testFollowUpRuns()
    {
        QVERIFY(FolderFixture::runFolder(_folder));
        // The server has a newer version each time: look again.
        f().handler().injectError("PUT", f().handler().davPath(QStringLiteral("up.txt")), 412);
        f().writeLocal(_folder, QStringLiteral("up.txt"), "up");

        QSignalSpy scheduled(&f().folderMan(), &TestFolderManInterface::folderScheduled);
        for (int run = 1; run <= 4; ++run) {
            scheduled.clear();
            QVERIFY(FolderFixture::runFolder(_folder));
            QCOMPARE(_folder->consecutiveFollowUpSyncs(), run);
            // The follow-up is scheduled from a timer; after the third none comes.
            if (run <= 3)
                QTRY_COMPARE_WITH_TIMEOUT(scheduled.size(), 1, TestUtils::roundTripWaitMs());
            QTest::qWait(100);
            QCOMPARE(scheduled.size(), run <= 3 ? 1 : 0);
        }

        // A change the watcher reports ends the row: the next request is granted again, so
        // that a file written for longer than three runs still goes up when it is done.
        f().writeLocal(_folder, QStringLiteral("other.txt"), "other");
        _folder->slotWatchedPathChanged(QString(_folder->path() + QStringLiteral("other.txt")),
                                        Folder::Other);
        QCOMPARE(_folder->consecutiveFollowUpSyncs(), 0);
        QTRY_COMPARE(scheduled.size(), 1);
        scheduled.clear();
        QVERIFY(FolderFixture::runFolder(_folder));
        QCOMPARE(_folder->consecutiveFollowUpSyncs(), 1);
        QTRY_COMPARE(scheduled.size(), 1);

        f().handler().clearInjections();
        QVERIFY(FolderFixture::runFolder(_folder));
        QCOMPARE(_folder->consecutiveFollowUpSyncs(), 0);
        QCOMPARE(f().remote().find(QStringLiteral("up.txt"))->content, QByteArray("up"));
    }

    void testActivityLines()
    {
        QVERIFY(FolderFixture::runFolder(_folder));
        GuiLogRecorder told;

        // Two failing uploads and a conflict.
        for (const QString &name : {QStringLiteral("bad1.txt"), QStringLiteral("bad2.txt")}) {
            f().handler().injectError("PUT", f().handler().davPath(name), 403);
            f().writeLocal(_folder, name, "bad");
        }
        f().writeLocal(_folder, QStringLiteral("readme.txt"), "local side");
        QVERIFY(f().remote().setContent(QStringLiteral("readme.txt"), "server side", 1600009999));
        QVERIFY(FolderFixture::runFolder(_folder));

        const QStringList texts = told.titledMessages();
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts.at(0),
                 QStringLiteral("Sync Activity: readme.txt has a sync conflict. "
                                "Please check the conflict file!"));
        QVERIFY2(texts.at(1).startsWith(QLatin1String("Sync Activity: bad")),
                 qPrintable(texts.at(1)));
        QVERIFY2(texts.at(1).endsWith(QLatin1String(" and 1 other file(s) could not be synced due "
                                                    "to errors. See the log for details.")),
                 qPrintable(texts.at(1)));

        // New, updated and deleted files are for the activity list, not for a message.
        told.clear();
        f().writeLocal(_folder, QStringLiteral("plain.txt"), "plain");
        QVERIFY(FolderFixture::runFolder(_folder));
        QVERIFY(told.messages().isEmpty());
    }

    void testRootEtag()
    {
        // Paused, or not connected: no request.
        _folder->setSyncPaused(true);
        _folder->slotRunEtagJob();
        QCOMPARE(f().folderMan().etagJobs, 0);
        _folder->setSyncPaused(false);

        QVERIFY(FolderFixture::runFolder(_folder));
        // The check at the end of the run that brought the files.
        QCOMPARE(f().folderMan().etagJobs, 1);
        QTRY_COMPARE(f().folderMan().syncEnabledCalls.size(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const int before = f().folderMan().etagJobs;
        QSignalSpy scheduled(&f().folderMan(), &TestFolderManInterface::folderScheduled);

        // The root as the run saw it: nothing to do.
        _folder->slotRunEtagJob();
        QCOMPARE(f().folderMan().etagJobs, before + 1);
        QTRY_COMPARE(f().folderMan().syncEnabledCalls.size(), 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!scheduled.wait(300));

        // A change on the server: the folder asks for a run, once for the same ETag.
        f().remote().insertFile(QStringLiteral("from-server.txt"), "news");
        _folder->slotRunEtagJob();
        QVERIFY(scheduled.wait(5000));
        QTRY_COMPARE(f().folderMan().syncEnabledCalls.size(), 3);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // One request at a time.
        _folder->slotRunEtagJob();
        _folder->slotRunEtagJob();
        QTRY_COMPARE(f().folderMan().syncEnabledCalls.size(), 4);
        QVERIFY(!scheduled.wait(300));
        QCOMPARE(scheduled.size(), 1);
        QCOMPARE(f().folderMan().syncEnabledCalls, (QList<bool>{true, true, true, true}));
    }

    void testSyncOptions_data()
    {
        QTest::addColumn<bool>("limitOn");
        QTest::addColumn<qint64>("limitMb");
        QTest::addColumn<bool>("http2");
        QTest::addColumn<qint64>("expectedLimit");
        QTest::addColumn<int>("expectedJobs");
        QTest::newRow("no limit, HTTP/1") << false << qint64(10) << false << qint64(-1) << 6;
        QTest::newRow("10 MB, HTTP/2") << true << qint64(10) << true << qint64(10000000) << 20;
    }

    void testSyncOptions()
    {
        QFETCH(bool, limitOn);
        QFETCH(qint64, limitMb);
        QFETCH(bool, http2);
        QFETCH(qint64, expectedLimit);
        QFETCH(int, expectedJobs);

        ConfigFile().setNewBigFolderSizeLimit(limitOn, limitMb);
        f().account()->setHttp2Supported(http2);
        const SyncOptions options = _folder->buildSyncOptions();
        QCOMPARE(options._newBigFolderSizeLimit, expectedLimit);
        QCOMPARE(options._parallelNetworkJobs, expectedJobs);
        QCOMPARE(options._vfs.data(), &_folder->vfs());
        QVERIFY(options.minChunkSize() <= options._initialChunkSize);
        QVERIFY(options._initialChunkSize <= options.maxChunkSize());
        QCOMPARE(options._confirmExternalStorage, ConfigFile().confirmExternalStorage());
        QCOMPARE(options._moveFilesToTrash, ConfigFile().moveToTrash());
    }
};

QTEST_MAIN(TestFolderRuns)
#include "testfolderruns.moc"
