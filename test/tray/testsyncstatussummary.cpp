// The sync status strip of the tray window: its summary of the current account's folders,
// driven by real folders of the folder manager on the test server (in process) with real runs,
// faults, pauses, conflicts and aborts, and by progress reports; then the strip's QML with its
// buttons and progress bar, in a real engine offscreen.

#include "base/progressdispatcher.h"
#include "config/theme.h"
#include "folderfixture.h"
#include "folders/folderman.h"
#include "testutils.h"
#include "tray/activity.h"
#include "tray/activitylistmodel.h"
#include "tray/syncstatussummary.h"
#include "trayqmlfixture.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace ZAV;

namespace {

enum class Run {
    Success,
    ServerError,
    Paused,
    // A file the server refuses: the folder ends with a warning but no conflict.
    RefusedUpload,
    // Both sides changed one file: a conflict copy is left.
    Conflict,
    // The run started and waits for the server.
    Preparing,
    Aborted,
};

// A progress report: completed and total files and bytes, the number of files under way, and a
// transfer rate for the time estimate (bytes a second; 0: none).
std::unique_ptr<ProgressInfo> progressReport(qint64 completedFiles, qint64 totalFiles,
                                             int filesUnderWay, qint64 completedSize,
                                             qint64 totalSize, double bytesPerSecond = 0)
{
    auto progress = std::make_unique<ProgressInfo>();
    progress->filesProgress._total = totalFiles;
    progress->filesProgress._completed = completedFiles;
    progress->sizeProgress._total = totalSize;
    progress->sizeProgress._completed = completedSize;
    progress->sizeProgress._progressPerSec = bytesPerSecond;
    for (int i = 0; i < filesUnderWay; ++i)
        progress->currentItems.insert(QStringLiteral("file%1").arg(i), {});
    return progress;
}

} // namespace

Q_DECLARE_METATYPE(Run)

class TestSyncStatusSummary : public QObject
{
    Q_OBJECT

    std::unique_ptr<FolderFixture> _f;
    std::unique_ptr<FolderMan> _folderMan;
    AccountStatePtr _current;

    FolderFixture &f() { return *_f; }

    Folder *addFolder(const QString &alias)
    {
        return _folderMan->addFolder(f().accountState(), f().definition(alias, alias));
    }

    // Brings the folder to the state the row names, the way a folder gets there.
    bool bringTo(Folder *folder, Run run)
    {
        switch (run) {
        case Run::Success:
            return FolderFixture::runFolder(folder);
        case Run::ServerError: {
            const int fault = f().handler().injectError("PROPFIND", f().handler().davPath(), 500);
            const bool ran = FolderFixture::runFolder(folder);
            f().handler().removeInjection(fault);
            return ran && folder->syncResult().status() == SyncResult::Error;
        }
        case Run::Paused:
            folder->setSyncPaused(true);
            return folder->syncResult().status() == SyncResult::Paused;
        case Run::RefusedUpload: {
            const QString name = folder->alias() + QStringLiteral("-refused.txt");
            f().handler().injectError("PUT", f().handler().davPath(name), 403);
            f().writeLocal(folder, name, "refused");
            // The refused upload fails the first run; the next leaves the file aside.
            bool ran = FolderFixture::runFolder(folder) && FolderFixture::runFolder(folder)
                && FolderFixture::settle(_folderMan.get(), folder);
            return ran && folder->syncResult().status() == SyncResult::Problem
                && !folder->syncResult().hasUnresolvedConflicts();
        }
        case Run::Conflict:
            if (!FolderFixture::runFolder(folder))
                return false;
            f().writeLocal(folder, QStringLiteral("readme.txt"), "local side");
            if (!f().remote().setContent(QStringLiteral("readme.txt"), "server side", 1600009999))
                return false;
            return FolderFixture::runFolder(folder)
                && FolderFixture::settle(_folderMan.get(), folder)
                && folder->syncResult().hasUnresolvedConflicts();
        case Run::Preparing:
            f().handler().injectDelay("PROPFIND", f().handler().davPath(), 1500);
            folder->prepareToSync();
            folder->startSync();
            return folder->syncResult().status() == SyncResult::SyncPrepare;
        case Run::Aborted:
            f().handler().injectDelay("PROPFIND", f().handler().davPath(), 1500);
            folder->prepareToSync();
            folder->startSync();
            if (!QTest::qWaitFor([folder] { return folder->syncEngine().isSyncRunning(); }, 10000))
                return false;
            // (The folder tells nobody about the request to stop.)
            folder->slotTerminateSync();
            return folder->syncResult().status() == SyncResult::SyncAbortRequested;
        }
        return false;
    }

private:
    // The tray window's status strip alone, over those activities.
    static QQuickWindow *loadStrip(QQmlApplicationEngine &engine, ActivityListModel &activities)
    {
        engine.rootContext()->setContextProperty(QStringLiteral("activityModel"), &activities);
        return TrayQmlFixture::loadWindow(engine, QByteArray(R"(
            import QtQuick
            import QtQuick.Controls
            ApplicationWindow {
                width: 448
                height: 200
                visible: true
                SyncStatus {
                    objectName: "strip"
                    width: parent.width
                    Component.onCompleted: model.load()
                }
            }
        )"));
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<ZAV::Folder::Map>("ZAV::Folder::Map");
        TrayQmlFixture::registerTypes();
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QGuiApplication::setFont(font);
    }

    void init()
    {
        _f = std::make_unique<FolderFixture>();
        QVERIFY(f().connectAccount());
        f().remote().insertFile(QStringLiteral("readme.txt"), "readme", 1600000100);
        _folderMan = std::make_unique<FolderMan>();
        // Only the tests start runs: the manager's own timers would start them at moments of
        // their own (a failed run is tried again after ten seconds, which a loaded machine
        // reaches while a window loads), and change the state a test reads.
        _folderMan->setTimerIntervalsForTesting(24 * 3600 * 1000, 24 * 3600 * 1000);
        _current = f().accountStatePtr();
        SyncStatusSummary::setCurrentAccountStateSource([this] { return _current; });
    }

    void cleanup()
    {
        SyncStatusSummary::setCurrentAccountStateSource({});
        TrayQmlFixture::resetStandIns();
        _current.reset();
        _folderMan.reset();
        _f.reset();
    }

    // Before load() nothing is held: the folders' runs change nothing.
    void testBeforeLoad()
    {
        SyncStatusSummary summary;
        Folder *folder = addFolder(QStringLiteral("a"));
        QVERIFY(bringTo(folder, Run::ServerError));
        QCOMPARE(summary.syncStatusString(), QStringLiteral("All synced!"));
        QCOMPARE(summary.syncIcon(), Theme::instance()->syncStatusOk());
        QCOMPARE(summary.syncProgress(), 1.0);
        QVERIFY(!summary.syncing());

        // Without a current user load() does nothing either.
        _current.reset();
        summary.load();
        QCOMPARE(summary.syncStatusString(), QStringLiteral("All synced!"));
    }

    // Each state of a folder of the account, as the strip shows it once the folder reports it.
    void testFolderStates_data()
    {
        QTest::addColumn<Run>("run");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QUrl>("icon");
        QTest::addColumn<bool>("syncing");
        // The folder reports the state itself; else the strip learns it on the next load().
        QTest::addColumn<bool>("reported");
        Theme *theme = Theme::instance();

        QTest::newRow("success") << Run::Success << "All synced!"
                                 << "" << theme->syncStatusOk() << false << true;
        QTest::newRow("error") << Run::ServerError << "Some files couldn't be synced!"
                               << "See below for errors" << theme->syncStatusError() << false
                               << true;
        QTest::newRow("paused") << Run::Paused << "Sync paused"
                                << "" << theme->syncStatusPause() << false << true;
        QTest::newRow("warning without conflicts counts as success")
            << Run::RefusedUpload << "All synced!"
            << "" << theme->syncStatusOk() << false << true;
        QTest::newRow("conflicts left")
            << Run::Conflict << "Some files could not be synced!"
            << "See below for warnings" << theme->syncStatusWarning() << false << true;
        QTest::newRow("preparing") << Run::Preparing << "Checking folder changes"
                                   << "" << theme->syncStatusRunning() << true << true;
        QTest::newRow("aborted") << Run::Aborted << "Sync paused"
                                 << "" << theme->syncStatusPause() << false << false;
    }

    void testFolderStates()
    {
        QFETCH(Run, run);
        QFETCH(QString, status);
        QFETCH(QString, detail);
        QFETCH(QUrl, icon);
        QFETCH(bool, syncing);
        QFETCH(bool, reported);

        Folder *folder = addFolder(QStringLiteral("a"));
        SyncStatusSummary summary;
        summary.load();
        QVERIFY(bringTo(folder, run));
        if (!reported)
            summary.load();
        QCOMPARE(summary.syncStatusString(), status);
        QCOMPARE(summary.syncStatusDetailString(), detail);
        QCOMPARE(summary.syncIcon(), icon);
        QCOMPARE(summary.syncing(), syncing);
        QCOMPARE(summary.totalFiles(), 0);

        // A fresh summary reads the same from the folder as it stands.
        SyncStatusSummary loaded;
        loaded.load();
        QCOMPARE(loaded.syncStatusString(), status);
        QCOMPARE(loaded.syncIcon(), icon);
        QTRY_VERIFY_WITH_TIMEOUT(!folder->isBusy(), 30000);
    }

    // A folder's success hides the trouble of none but its own.
    void testFailedFoldersKeepTheStrip()
    {
        Folder *a = addFolder(QStringLiteral("a"));
        Folder *b = addFolder(QStringLiteral("b"));
        Folder *c = addFolder(QStringLiteral("c"));
        // In step with the server first, so that the later runs move no files (a run's progress
        // changes the lines of its own).
        for (Folder *folder : {a, b, c})
            QVERIFY(bringTo(folder, Run::Success));
        SyncStatusSummary summary;
        summary.load();
        QVERIFY(bringTo(a, Run::ServerError));
        QVERIFY(bringTo(b, Run::ServerError));
        // c's run puts up "Checking folder changes" as it starts; its success takes that down
        // again and shows the failure, not "All synced!".
        QSignalSpy lines(&summary, &SyncStatusSummary::syncStatusStringChanged);
        QVERIFY(bringTo(c, Run::Success));
        QVERIFY(lines.size() >= 2);
        QCOMPARE(summary.syncStatusString(), QStringLiteral("Some files couldn't be synced!"));
        QCOMPARE(summary.syncStatusDetailString(), QStringLiteral("See below for errors"));
        QCOMPARE(summary.syncIcon(), Theme::instance()->syncStatusError());
        QVERIFY(!summary.syncing());

        QVERIFY(bringTo(b, Run::Success));
        QCOMPARE(summary.syncStatusString(), QStringLiteral("All synced!"));
        QCOMPARE(summary.syncIcon(), Theme::instance()->syncStatusOk());

        // a still failed, now c too: b's success shows their failure again.
        QVERIFY(bringTo(c, Run::ServerError));
        QVERIFY(bringTo(b, Run::Success));
        QCOMPARE(summary.syncStatusString(), QStringLiteral("Some files couldn't be synced!"));
        QVERIFY(!summary.syncing());

        // load() starts the set afresh from the folders as they stand; their own successes
        // clear it.
        summary.load();
        QCOMPARE(summary.syncStatusString(), QStringLiteral("Some files couldn't be synced!"));
        QVERIFY(bringTo(a, Run::Success));
        QCOMPARE(summary.syncStatusString(), QStringLiteral("All synced!"));
        QVERIFY(bringTo(b, Run::Success));
        QCOMPARE(summary.syncStatusString(), QStringLiteral("Some files couldn't be synced!"));
        QVERIFY(bringTo(c, Run::Success));
        QCOMPARE(summary.syncStatusString(), QStringLiteral("All synced!"));
    }

    // The progress of a folder of the account: files, share done, the lines.
    void testProgress_data()
    {
        QTest::addColumn<qint64>("completedFiles");
        QTest::addColumn<qint64>("totalFiles");
        QTest::addColumn<int>("underWay");
        QTest::addColumn<qint64>("completedSize");
        QTest::addColumn<qint64>("totalSize");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("expectedFiles");
        QTest::addColumn<double>("expectedProgress");
        QTest::addColumn<QString>("expectedStatus");
        QTest::addColumn<QString>("expectedDetail");

        const QString before = QStringLiteral("(unchanged)");
        QTest::newRow("files only") << qint64(3) << qint64(10) << 1 << qint64(0) << qint64(0) << 0.0
                                    << qint64(10) << 0.3 << "Syncing file 4 of 10" << before;
        // 2 MiB at 1000 bytes a second: far beyond what the best rates promise.
        QTest::newRow("files and bytes, estimate not trusted")
            << qint64(1) << qint64(3) << 0 << qint64(1048576) << qint64(3145728) << 1000.0
            << qint64(3) << 0.33 << "Syncing file 1 of 3"
            << "1 MB of 3 MB";
        QTest::newRow("trusted estimate")
            << qint64(1) << qint64(3) << 1 << qint64(1048576) << qint64(3145728) << 1048576.0
            << qint64(3) << 0.33 << "Syncing file 2 of 3"
            << QStringLiteral("1 MB of 3 MB \u00b7 2 second(s) left");
        QTest::newRow("current file beyond the total")
            << qint64(5) << qint64(5) << 2 << qint64(0) << qint64(0) << 0.0 << qint64(7) << 0.71
            << "Syncing file 7 of 7" << before;
        QTest::newRow("nothing to do") << qint64(0) << qint64(0) << 0 << qint64(0) << qint64(0)
                                       << 0.0 << qint64(0) << 0.0 << "All synced!" << before;
    }

    void testProgress()
    {
        QFETCH(qint64, completedFiles);
        QFETCH(qint64, totalFiles);
        QFETCH(int, underWay);
        QFETCH(qint64, completedSize);
        QFETCH(qint64, totalSize);
        QFETCH(double, rate);
        QFETCH(qint64, expectedFiles);
        QFETCH(double, expectedProgress);
        QFETCH(QString, expectedStatus);
        QFETCH(QString, expectedDetail);

        Folder *folder = addFolder(QStringLiteral("a"));
        QVERIFY(bringTo(folder, Run::Success));
        SyncStatusSummary summary;
        summary.load();
        const auto report
            = progressReport(completedFiles, totalFiles, underWay, completedSize, totalSize, rate);
        emit folder->progressInfo(*report);
        QCOMPARE(summary.totalFiles(), expectedFiles);
        QCOMPARE(summary.syncProgress(), expectedProgress);
        QCOMPARE(summary.syncStatusString(), expectedStatus);
        QCOMPARE(summary.syncStatusDetailString(),
                 expectedDetail == QLatin1String("(unchanged)") ? QString() : expectedDetail);
        // The flag and the icon follow the folder's state, not its progress.
        QVERIFY(!summary.syncing());
        QCOMPARE(summary.syncIcon(), Theme::instance()->syncStatusOk());
    }

    // Only the account's folders are followed, also those added after load(); a folder whose
    // account is no longer the held one is let go.
    void testFoldersOfOtherAccounts()
    {
        Folder *mine = addFolder(QStringLiteral("mine"));
        AccountPtr otherAccount = Account::create();
        otherAccount->setUrl(QUrl(QStringLiteral("http://other.test")));
        AccountStatePtr other(new AccountState(otherAccount));
        Folder *theirs = _folderMan->addFolder(
            other.data(), f().definition(QStringLiteral("theirs"), QStringLiteral("theirs")));
        QVERIFY(theirs);
        SyncStatusSummary summary;
        summary.load();

        const auto report = progressReport(1, 4, 1, 0, 0);
        emit theirs->progressInfo(*report);
        QCOMPARE(summary.totalFiles(), 0);
        emit theirs->syncStateChange();
        QCOMPARE(summary.syncStatusString(), QStringLiteral("Checking folder changes"));
        Q_UNUSED(mine)

        Folder *later = addFolder(QStringLiteral("later"));
        emit later->progressInfo(*report);
        QCOMPARE(summary.totalFiles(), 4);

        // The other account becomes the current one: its folders count now, ours no more.
        _current = other;
        summary.load();
        const auto bigger = progressReport(1, 9, 1, 0, 0);
        emit later->progressInfo(*bigger);
        QCOMPARE(summary.totalFiles(), 0);
        emit theirs->progressInfo(*bigger);
        QCOMPARE(summary.totalFiles(), 9);
    }

    // The account going off line shows "Offline" and clears the run's figures; back on line,
    // "All synced!". A folder's report while off line shows "Offline" too.
    void testConnection()
    {
        Folder *folder = addFolder(QStringLiteral("a"));
        SyncStatusSummary summary;
        summary.load();
        QVERIFY(bringTo(folder, Run::Preparing));
        const auto report = progressReport(1, 4, 1, 10, 100);
        emit folder->progressInfo(*report);
        QVERIFY(summary.syncing());
        QCOMPARE(summary.totalFiles(), 4);
        QVERIFY(!summary.syncStatusDetailString().isEmpty());

        // The connection check times out.
        f().accountState()->slotConnectionValidatorResult(ConnectionValidator::Timeout, {});
        QVERIFY(!f().accountState()->isConnected());
        QCOMPARE(summary.syncStatusString(), QStringLiteral("Offline"));
        QCOMPARE(summary.syncIcon(), Theme::instance()->folderOffline());
        QVERIFY(!summary.syncing());
        QCOMPARE(summary.totalFiles(), 0);
        // The account's state says what kind of offline.
        QCOMPARE(summary.syncStatusDetailString(), QStringLiteral("Network error"));
        QVERIFY(!summary.signedOut());

        emit folder->syncStateChange();
        QCOMPARE(summary.syncStatusString(), QStringLiteral("Offline"));

        // The next check gets through.
        f().accountState()->slotConnectionValidatorResult(ConnectionValidator::Connected, {});
        QTRY_VERIFY_WITH_TIMEOUT(f().accountState()->isConnected(), 10000);
        QCOMPARE(summary.syncStatusString(), QStringLiteral("All synced!"));
        QCOMPARE(summary.syncIcon(), Theme::instance()->syncStatusOk());
        QTRY_VERIFY_WITH_TIMEOUT(!folder->isBusy(), 30000);
    }

    // Off line, the second line names the account's state as the settings window does, with the
    // reason its last check gave where that says why. A server that answers but takes no login
    // (signed out by the user, or by a login the server refused) is no "Offline": the title
    // names the state, and a signed-out account offers to log in.
    void testOfflineReason_data()
    {
        QTest::addColumn<int>("status"); // of the validator; -1: signed out, -2: login refused
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("signedOut");

        const QString offline = QStringLiteral("Offline");
        QTest::newRow("refused") << int(ConnectionValidator::Timeout)
                                 << QStringList{QStringLiteral("Connection refused")} << offline
                                 << "Network error: Connection refused" << false;
        QTest::newRow("two reasons")
            << int(ConnectionValidator::StatusNotFound)
            << QStringList{QStringLiteral("Host not found"), QStringLiteral("(again)")} << offline
            << "Network error: Host not found (again)" << false;
        QTest::newRow("server too old")
            << int(ConnectionValidator::ServerVersionMismatch)
            << QStringList{QStringLiteral("The configured server for this client is too old")}
            << offline << "Configuration error: The configured server for this client is too old"
            << false;
        // A state that says it all: an old error of the check is not repeated.
        QTest::newRow("disconnected")
            << int(ConnectionValidator::NotConfigured)
            << QStringList{QStringLiteral("No Brennic Drive account configured")} << offline
            << "Disconnected" << false;
        QTest::newRow("signed out") << -1 << QStringList() << "Signed out" << QString() << true;
        QTest::newRow("login refused") << -2 << QStringList() << "Signed out" << QString() << true;
    }

    void testOfflineReason()
    {
        QFETCH(int, status);
        QFETCH(QStringList, errors);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(bool, signedOut);

        Folder *folder = addFolder(QStringLiteral("a"));
        QVERIFY(bringTo(folder, Run::Success));
        SyncStatusSummary summary;
        summary.load();
        QCOMPARE(summary.syncStatusDetailString(), QString());
        QSignalSpy signedOutChanges(&summary, &SyncStatusSummary::signedOutChanged);
        if (status == -1)
            f().accountState()->signOut();
        else if (status == -2)
            f().accountState()->account()->handleInvalidCredentials(); // as a request's 401 does
        else
            f().accountState()->slotConnectionValidatorResult(ConnectionValidator::Status(status),
                                                              errors);
        QCOMPARE(summary.syncStatusString(), title);
        QCOMPARE(summary.syncStatusDetailString(), detail);
        QCOMPARE(summary.syncIcon(), Theme::instance()->folderOffline());
        QCOMPARE(summary.signedOut(), signedOut);
        QCOMPARE(signedOutChanges.size(), signedOut ? 1 : 0);
        // A summary made now (the window shown again) says the same.
        SyncStatusSummary later;
        later.load();
        QCOMPARE(later.syncStatusString(), title);
        QCOMPARE(later.syncStatusDetailString(), detail);
        QCOMPARE(later.signedOut(), signedOut);

        // Back on line, the line goes.
        if (signedOut)
            f().accountState()->signIn();
        else
            f().accountState()->slotConnectionValidatorResult(ConnectionValidator::Connected, {});
        QTRY_VERIFY_WITH_TIMEOUT(f().accountState()->isConnected(), 10000);
        QCOMPARE(summary.syncStatusString(), QStringLiteral("All synced!"));
        QCOMPARE(summary.syncStatusDetailString(), QString());
        QVERIFY(!summary.signedOut());
        QTRY_VERIFY_WITH_TIMEOUT(!folder->isBusy(), 30000);
    }

    // While the account asks for a new login, the title says so, not "Offline".
    void testAskingForALoginIsNoOffline()
    {
        Folder *folder = addFolder(QStringLiteral("a"));
        QVERIFY(bringTo(folder, Run::Success));
        SyncStatusSummary summary;
        summary.load();
        QStringList titles;
        connect(f().accountState(), &AccountState::stateChanged, &summary,
                [&](AccountState::State state) {
                    if (state == AccountState::AskingCredentials)
                        titles.append(summary.syncStatusString() + QLatin1Char('|')
                                      + summary.syncStatusDetailString());
                });
        f().accountState()->slotConnectionValidatorResult(ConnectionValidator::CredentialsWrong,
                                                          {});
        QCOMPARE(titles, QStringList{QStringLiteral("Asking Credentials|")});
        QTRY_VERIFY_WITH_TIMEOUT(f().accountState()->isConnected(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!folder->isBusy(), 30000);
    }

    // No folders: the connection decides.
    void testWithoutFolders()
    {
        SyncStatusSummary summary;
        f().accountState()->slotConnectionValidatorResult(ConnectionValidator::Timeout, {});
        summary.load();
        QCOMPARE(summary.syncStatusString(), QStringLiteral("Offline"));
        QCOMPARE(summary.syncIcon(), Theme::instance()->folderOffline());
    }

    // ---- the strip

    // The tray window's folders button shows, while connected, the state the strip shows, so
    // that the header never says "in sync" over a strip in trouble.
    void testFolderBadgeFollowsStrip_data()
    {
        QTest::addColumn<Run>("run");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QUrl>("badge");
        Theme *theme = Theme::instance();
        QTest::newRow("conflicts left") << Run::Conflict << true << theme->syncStatusWarning();
        QTest::newRow("error") << Run::ServerError << true << theme->syncStatusError();
        QTest::newRow("paused") << Run::Paused << true << theme->syncStatusPause();
        QTest::newRow("in sync") << Run::Success << true << theme->syncStatusOk();
        QTest::newRow("off line") << Run::Conflict << false << theme->stateOfflineImageSource();
    }

    void testFolderBadgeFollowsStrip()
    {
        QFETCH(Run, run);
        QFETCH(bool, connected);
        QFETCH(QUrl, badge);

        using namespace TrayQmlFixture;
        User user;
        user.name = QStringLiteral("Alice");
        user.hasLocalFolder = true;
        user.isConnected = connected;
        user.accountState = f().accountStatePtr();
        UserModel::instance()->setCurrentUser(&user);
        Folder *folder = addFolder(QStringLiteral("a"));
        QVERIFY(bringTo(folder, run));

        ActivityListModel activities;
        auto engine = makeEngine();
        engine->rootContext()->setContextProperty(QStringLiteral("activityModel"), &activities);
        QQuickWindow *window
            = loadWindow(*engine, QUrl(QStringLiteral("qrc:/qml/src/gui/tray/MainWindow.qml")));
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QObject *summary
            = item(window, QStringLiteral("syncStatus"))->property("model").value<QObject *>();
        QTRY_COMPARE(summary->property("syncIcon").toUrl(),
                     connected ? badge : summary->property("syncIcon").toUrl());
        QQuickItem *indicator = item(window, QStringLiteral("folderStateIndicator"));
        QVERIFY(indicator && indicator->isVisible());
        QCOMPARE(indicator->property("source").toUrl(), badge);
        if (connected)
            QCOMPARE(indicator->property("source").toUrl(), summary->property("syncIcon").toUrl());

        window->hide();
        engine.reset();
        UserModel::instance()->setCurrentUser(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!folder->isBusy(), 30000);
    }

    // "Sync now" and "Resolve conflicts" by conflicts, local folder and connection; never
    // while syncing.
    void testStripButtons_data()
    {
        QTest::addColumn<bool>("conflicts");
        QTest::addColumn<bool>("localFolder");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("syncNow");
        QTest::addColumn<bool>("resolve");

        QTest::newRow("ready") << false << true << true << true << false;
        QTest::newRow("conflicts") << true << true << true << false << true;
        QTest::newRow("no local folder") << false << false << true << false << false;
        QTest::newRow("off line") << false << true << false << false << false;
        QTest::newRow("conflicts, off line") << true << true << false << false << false;
    }

    void testStripButtons()
    {
        QFETCH(bool, conflicts);
        QFETCH(bool, localFolder);
        QFETCH(bool, connected);
        QFETCH(bool, syncNow);
        QFETCH(bool, resolve);

        using namespace TrayQmlFixture;
        User user;
        user.hasLocalFolder = localFolder;
        user.isConnected = connected;
        user.accountState = f().accountStatePtr();
        UserModel::instance()->setCurrentUser(&user);
        ActivityListModel activities;
        if (conflicts) {
            Activity conflict;
            conflict.type = Activity::SyncFileItemType;
            conflict.id = 1;
            conflict.syncItemStatus = SyncFileItem::Conflict;
            conflict.filePath = QStringLiteral("readme (conflicted copy).txt");
            activities.addSyncFileItemToActivityList(conflict);
            QVERIFY(activities.hasSyncConflicts());
        }
        Folder *folder = addFolder(QStringLiteral("a"));
        QVERIFY(bringTo(folder, Run::Success));

        auto engine = makeEngine();
        QQuickWindow *window = loadStrip(*engine, activities);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *syncNowButton = item(window, QStringLiteral("syncNowButton"));
        QQuickItem *resolveButton = item(window, QStringLiteral("resolveConflictsButton"));
        QCOMPARE(syncNowButton->isVisible(), syncNow);
        QCOMPARE(syncNowButton->isEnabled(), syncNow);
        QCOMPARE(resolveButton->isVisible(), resolve);
        QCOMPARE(item(window, QStringLiteral("syncStatusString"))->property("text").toString(),
                 QStringLiteral("All synced!"));

        const auto click = [window](QQuickItem *button) {
            // Layouts place their items when the next frame is polished.
            QVERIFY(QQuickTest::qWaitForPolish(window, TestUtils::roundTripWaitMs()));
            QTest::mouseClick(
                window, Qt::LeftButton, Qt::NoModifier,
                button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        };
        if (syncNow) {
            click(syncNowButton);
            QCOMPARE(user.forceSyncNowCalls, 1);
        }
        if (resolve) {
            click(resolveButton);
            QCOMPARE(Systray::instance()->resolveConflictsDialogs, 1);
            QCOMPARE(Systray::instance()->lastConflicts.size(), 1);
        }

        // While the folder syncs both buttons go; the progress bar shows once there are files.
        QObject *barLoader = window->findChild<QObject *>(QStringLiteral("syncProgressBarLoader"));
        QVERIFY(bringTo(folder, Run::Preparing));
        QVERIFY(!syncNowButton->isVisible());
        QVERIFY(!resolveButton->isVisible());
        QVERIFY(!barLoader->property("active").toBool());
        const auto report = progressReport(1, 4, 1, 0, 0);
        emit folder->progressInfo(*report);
        QVERIFY(barLoader->property("active").toBool());
        QQuickItem *bar = item(window, QStringLiteral("syncProgressBar"));
        QVERIFY(bar);
        QCOMPARE(bar->property("value").toDouble(), 0.25);
        QCOMPARE(item(window, QStringLiteral("syncStatusString"))->property("text").toString(),
                 QStringLiteral("Syncing file 2 of 4"));
        // Files counted but not syncing (the run stopped): no bar.
        QTRY_VERIFY_WITH_TIMEOUT(folder->syncEngine().isSyncRunning(), 10000);
        folder->slotTerminateSync();
        QMetaObject::invokeMethod(
            item(window, QStringLiteral("strip"))->property("model").value<QObject *>(), "load");
        QVERIFY(!barLoader->property("active").toBool());
        emit folder->progressInfo(*report);
        QCOMPARE(item(window, QStringLiteral("strip"))
                     ->property("model")
                     .value<QObject *>()
                     ->property("totalFiles")
                     .toLongLong(),
                 4);
        QVERIFY(!barLoader->property("active").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!folder->isBusy(), 30000);
        engine.reset();
        UserModel::instance()->setCurrentUser(nullptr);
    }

    // Signed out, the strip says so and offers to log in again: the account
    // list's log-in for the current row, as the account menu's entry does. Off line for
    // another reason, there is nothing to log in to.
    void testLogInFromTheStrip()
    {
        using namespace TrayQmlFixture;
        User user;
        user.hasLocalFolder = true;
        user.accountState = f().accountStatePtr();
        UserModel::instance()->setCurrentUser(&user);
        UserModel::instance()->calls.clear();
        ActivityListModel activities;
        Folder *folder = addFolder(QStringLiteral("a"));
        QVERIFY(bringTo(folder, Run::Success));

        auto engine = makeEngine();
        QQuickWindow *window = loadStrip(*engine, activities);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *logIn = item(window, QStringLiteral("logInButton"));
        QVERIFY(logIn);
        QVERIFY(!logIn->isVisible());

        f().accountState()->slotConnectionValidatorResult(ConnectionValidator::Timeout, {});
        QCOMPARE(item(window, QStringLiteral("syncStatusString"))->property("text").toString(),
                 QStringLiteral("Offline"));
        QVERIFY(!logIn->isVisible());

        f().accountState()->signOut();
        QCOMPARE(item(window, QStringLiteral("syncStatusString"))->property("text").toString(),
                 QStringLiteral("Signed out"));
        QVERIFY(!item(window, QStringLiteral("syncStatusDetailString"))->isVisible());
        QTRY_VERIFY(logIn->isVisible() && logIn->isEnabled());
        QCOMPARE(logIn->property("text").toString(), QStringLiteral("Log in"));
        QVERIFY(QQuickTest::qWaitForPolish(window, TestUtils::roundTripWaitMs()));
        QTest::mouseClick(
            window, Qt::LeftButton, Qt::NoModifier,
            logIn->mapToScene(QPointF(logIn->width() / 2, logIn->height() / 2)).toPoint());
        QCOMPARE(UserModel::instance()->calls, QStringList{QStringLiteral("login(0)")});

        f().accountState()->signIn();
        QTRY_VERIFY_WITH_TIMEOUT(f().accountState()->isConnected(), 10000);
        QTRY_VERIFY(!logIn->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!folder->isBusy(), 30000);
        engine.reset();
        UserModel::instance()->setCurrentUser(nullptr);
    }
};

QTEST_MAIN(TestSyncStatusSummary)
#include "testsyncstatussummary.moc"
