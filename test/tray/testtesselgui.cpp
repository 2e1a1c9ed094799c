// The GUI object with the real tray, real folders of the test server's account and accounts
// in several states: the tray icon and its tooltip, clicks on the icon, the windows it opens
// through its factory, messages to the user (desktop notices on the test's own D-Bus session,
// message boxes), the pages it opens, signing in and out, and the program's QML module.
#include "accounts/accountmanager.h"
#include "base/progressdispatcher.h"
#include "config/theme.h"
#include "desktop/systray.h"
#include "desktop/tesselgui.h"
#include "folderfixture.h"
#include "folders/folderman.h"
#include "logging/logger.h"
#include "notificationrecorder.h"
#include "qmlstandin.h"
#include "urlrecorder.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;

namespace {

// An account of its own whose state the test sets; it never reaches a server.
class SettableState : public AccountState
{
public:
    using AccountState::AccountState;
    using AccountState::setState;
};

// Icons are compared by pixels, since QIcon has no equality operator. One fixed size and one pixel
// format on both sides keep the comparison from failing on a difference of format alone.
QImage picture(const QIcon &icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The icon's kind: "offline" or the name of the sync state it shows.
QImage expectedIcon(const QString &kind)
{
    const Theme *theme = Theme::instance();
    if (kind == QLatin1String("offline"))
        return picture(theme->folderOfflineIcon(true));
    // The kind has to be spelled exactly like an enumerator of SyncResult::Status, such as
    // "Problem" or "NotYetStarted", because keyToValue gives -1 for any other text. "offline" is
    // not one of these names and is handled above.
    const int value = QMetaEnum::fromType<SyncResult::Status>().keyToValue(kind.toLatin1());
    return picture(theme->syncStateIcon(SyncResult::Status(value), true));
}

// Message boxes are found among the application's top-level widgets, as nothing hands them to the
// test. Only visible ones count, so a box that was closed but still waits for its deferred
// deletion is left out.
QList<QMessageBox *> openMessageBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

// The account list as the tray reads it: its current user, and the opening of that user's
// local folder.
class StandInUserModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *currentUser MEMBER currentUser NOTIFY currentUserChanged)

public:
    // Tests write this member directly, which does not emit currentUserChanged. A reader therefore
    // has to fetch the property again on each click to see the change.
    QObject *currentUser = nullptr;
    // Counts the calls of the slot below, so a test can tell one opening from none or from two.
    int opened = 0;

public slots:
    void openCurrentAccountLocalFolder() { ++opened; }

signals:
    void currentUserChanged();
    void addAccount();
};

// What the GUI object asked of the windows it does not build.
struct WindowRecord
{
    int settingsMade = 0;
    int logsMade = 0;
    int wizards = 0;
    // This is the one input in the record: a test sets it to claim that a wizard is open, and the
    // factory's raiseWizardIfOpen returns it. The other members are written by the factory's
    // callbacks and read by the tests.
    bool wizardOpen = false;
    int wizardRaised = 0;
    // Kept only to be compared with the expected receiver; nothing is called through it, and the
    // same holds for the slot name below.
    QObject *wizardReceiver = nullptr;
    QByteArray wizardSlot;
};

} // namespace

// Each test gets a new fixture, folder manager and GUI object from init, but the tray, the account
// manager, the progress dispatcher and the logger are reached through instance() and outlive a
// single test. Whatever a test leaves in them has to be undone in cleanup.
class TestTesselGui : public QObject
{
    Q_OBJECT

    std::unique_ptr<FolderFixture> _f;
    // The folder manager is declared after the fixture and the GUI object after both, so implicit
    // destruction would run in the same order as cleanup: the GUI first, the fixture last.
    std::unique_ptr<FolderMan> _folderMan;
    std::unique_ptr<tesselGui> _gui;
    // Handed to the GUI object in init and expected back as the receiver of the wizard's result. A
    // plain QObject is enough, as only its address and the slot's name are checked.
    QObject _application;
    WindowRecord _windows;
    // Local folders and web pages are recorded apart, so a test can compare each whole list and
    // also notice an opening it did not expect.
    UrlRecorder _files;
    UrlRecorder _web;
    QTemporaryDir _qmlDir;

    Systray *tray() const { return Systray::instance(); }

    // Builds callbacks that count their calls in _windows and return bare widgets instead of the
    // real windows. They capture this, so the GUI object holding them must not outlive the test
    // object; cleanup destroys it after each test. The widgets have no parent, and the window
    // tests check that they are gone after slotShutdown.
    tesselGui::WindowFactory factory()
    {
        tesselGui::WindowFactory windows;
        windows.createSettingsDialog = [this](tesselGui *) {
            ++_windows.settingsMade;
            auto *widget = new QWidget;
            widget->setObjectName(QStringLiteral("settings"));
            return widget;
        };
        windows.createLogBrowser = [this] {
            ++_windows.logsMade;
            auto *widget = new QWidget;
            widget->setObjectName(QStringLiteral("log"));
            return widget;
        };
        windows.runWizard = [this](QObject *receiver, const char *slot) {
            ++_windows.wizards;
            _windows.wizardReceiver = receiver;
            _windows.wizardSlot = slot;
        };
        // The result tells the caller whether a wizard was there to raise. With true, a click on
        // the tray icon ends there: the row "click, wizard open" expects the tray window to stay
        // closed and no new wizard to start.
        windows.raiseWizardIfOpen = [this] {
            if (_windows.wizardOpen)
                ++_windows.wizardRaised;
            return _windows.wizardOpen;
        };
        return windows;
    }

    // A second account, on no server, in the given state. It has no credentials, so the
    // connection check it starts on joining the account manager ends at once.
    AccountStatePtr addOtherAccount(const QString &user, AccountState::State state)
    {
        AccountPtr account = Account::create();
        account->setUrl(QUrl(QStringLiteral("https://%1.example").arg(user)));
        account->setDavUser(user);
        auto *accountState = new SettableState(account);
        // The account joins the manager as signed out, and the wanted state is set only after
        // that. Set earlier, it could be changed by what joining starts, and the test would run
        // with a different state.
        accountState->setState(AccountState::SignedOut);
        // The shared pointer takes ownership here. The raw pointer is still used below because
        // setState is made public in SettableState, while AccountStatePtr is the type the manager
        // takes.
        AccountStatePtr held(accountState);
        AccountManager::instance()->addAccountState(held);
        accountState->setState(state);
        return held;
    }

    // Adds a folder to the fixture's own account, never to one made by addOtherAccount. The name
    // serves for both arguments of the definition, so several folders in one test need different
    // names, such as f0 and f1.
    Folder *addFolder(const QString &name)
    {
        return _folderMan->addFolder(_f->accountState(), _f->definition(name, name));
    }

    QUrl standIn(const QString &name, const QByteArray &qml)
    {
        return writeQmlStandIn(_qmlDir, name, qml);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_qmlDir.isValid());
        qRegisterMetaType<ZAV::Folder::Map>("ZAV::Folder::Map");
        // From here on QDesktopServices::openUrl calls the recorder's open slot for these schemes
        // instead of starting a file manager or browser. The registration holds for the whole
        // process, so it is made once and init only clears the lists.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &_files, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &_web, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &_web, "open");
        Systray::setQmlFileForTesting(
            QStringLiteral("tray/MainWindow.qml"),
            standIn(QStringLiteral("MainWindow.qml"),
                    "import QtQuick\nimport QtQuick.Window\nWindow { width: 300; height: 400 }\n"));
        Systray::setQmlFileForTesting(
            QStringLiteral("filedetails/FileDetailsWindow.qml"),
            standIn(QStringLiteral("FileDetails.qml"),
                    "import QtQuick\nimport QtQuick.Window\n"
                    "Window { property var accountState; property string localPath\n"
                    "  width: 200; height: 100 }\n"));
    }

    void cleanupTestCase()
    {
        // The handlers refer to recorders that are members of this object, so they are taken out
        // before it is destroyed.
        for (const char *scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    void init()
    {
        _f = std::make_unique<FolderFixture>();
        // The account is connected before the folder manager and the GUI object exist. It is not
        // yet in the account manager; a test that needs it there adds it itself, which lets other
        // tests run without any account.
        QVERIFY(_f->connectAccount());
        _folderMan = std::make_unique<FolderMan>();
        _gui = std::make_unique<tesselGui>(&_application);
        _gui->setWindowFactory(factory());
        // The records are cleared last, so that nothing opened or requested while the objects were
        // being set up counts for the test.
        _windows = {};
        _files.opened.clear();
        _web.opened.clear();
    }

    void cleanup()
    {
        tray()->hideWindow();
        // The tray lives on after the test, while the hooks may point to objects local to a test
        // function, as in testDoubleClick. Empty hooks keep the next test from meeting them.
        tray()->setUserModelHooks({});
        for (QMessageBox *box : openMessageBoxes())
            box->close();
        // The order matters from here: the GUI object closes its windows and goes first, then the
        // accounts leave the manager, then the folders go, and the fixture with the account and
        // remote side they work on goes last.
        _gui->slotShutdown();
        _gui.reset();
        AccountManager::instance()->shutdown();
        _folderMan.reset();
        _f.reset();
        // Runs the event loop once, which also carries out pending deferred deletions, so closed
        // windows and boxes do not reach into the next test.
        QTest::qWait(1);
    }

    // ---- the tray icon and its tooltip

    void testIconAndTooltip_data()
    {
        QTest::addColumn<bool>("ownAccount");
        QTest::addColumn<QStringList>("otherAccounts"); // "name:state"
        QTest::addColumn<QStringList>("folders"); // "paused", "idle", "synced", "conflict"
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("tooltip"); // "" means the folder manager's text

        QTest::newRow("no account") << false << QStringList() << QStringList() << "offline"
                                    << "Please sign in";
        // A connected account without a folder counts as a problem, not as success, and has a
        // tooltip of its own.
        QTest::newRow("connected, no folder") << true << QStringList() << QStringList() << "Problem"
                                              << "There are no sync folders configured.";
        // One disconnected account decides both icon and tooltip, even though another account is
        // connected and has a folder.
        QTest::newRow("one signed out among connected")
            << true << QStringList{"bob:SignedOut"} << QStringList{"idle"} << "offline"
            << "Disconnected from bob@bob.example";
        // A network error and a sign-out both count as disconnected. The names are expected in the
        // order in which the accounts were added, bob before carol.
        QTest::newRow("two disconnected, in order")
            << true << QStringList{"bob:NetworkError", "carol:SignedOut"} << QStringList()
            << "offline"
            << "Disconnected from bob@bob.example, carol@carol.example";
        QTest::newRow("every account signed out")
            << false << QStringList{"bob:SignedOut"} << QStringList() << "offline"
            << "Disconnected from bob@bob.example";
        QTest::newRow("every folder paused")
            << true << QStringList() << QStringList{"paused", "paused"} << "Paused"
            << "Account synchronization is disabled";
        // One paused folder among two is enough for the paused icon, but the text about disabled
        // synchronization belongs only to the case where every folder is paused.
        QTest::newRow("one of two paused")
            << true << QStringList() << QStringList{"paused", "idle"} << "Paused"
            << "";
        QTest::newRow("not run yet")
            << true << QStringList() << QStringList{"idle"} << "NotYetStarted"
            << "";
        QTest::newRow("synced") << true << QStringList() << QStringList{"synced"} << "Success"
                                << "";
        // The run itself finishes, yet the unresolved conflict turns the icon from "Success" to
        // "Problem".
        QTest::newRow("synced with a conflict")
            << true << QStringList() << QStringList{"conflict"} << "Problem"
            << "Sync finished with unresolved conflicts.";
    }

    void testIconAndTooltip()
    {
        QFETCH(bool, ownAccount);
        QFETCH(QStringList, otherAccounts);
        QFETCH(QStringList, folders);
        QFETCH(QString, icon);
        QFETCH(QString, tooltip);

        if (ownAccount)
            AccountManager::instance()->addAccountState(_f->accountStatePtr());
        for (const QString &other : std::as_const(otherAccounts)) {
            // An entry such as "bob:SignedOut" splits into the user "bob" and the name of an
            // AccountState::State enumerator, which is looked up by its exact spelling.
            const QStringList parts = other.split(QLatin1Char(':'));
            const int state
                = QMetaEnum::fromType<AccountState::State>().keyToValue(parts.at(1).toLatin1());
            addOtherAccount(parts.at(0), AccountState::State(state));
        }
        for (int i = 0; i < folders.size(); ++i) {
            Folder *folder = addFolder(QStringLiteral("f%1").arg(i));
            QVERIFY(folder);
            // "idle" has no branch below: such a folder stays as it was added, has not run, and so
            // gives the "NotYetStarted" icon.
            const QString &kind = folders.at(i);
            if (kind == QLatin1String("paused")) {
                folder->setSyncPaused(true);
            } else if (kind == QLatin1String("synced")) {
                QVERIFY(FolderFixture::runFolder(folder));
            } else if (kind == QLatin1String("conflict")) {
                // The conflict takes two runs. The first brings "first" to the local side, so both
                // sides agree; then each side gets a different content, and the second run finds
                // the file changed on both.
                _f->remote().insertFile(QStringLiteral("readme.txt"), "first");
                QVERIFY(FolderFixture::runFolder(folder));
                _f->writeLocal(folder, QStringLiteral("readme.txt"), "local side");
                QVERIFY(_f->remote().setContent(QStringLiteral("readme.txt"), "server side",
                                                1600009999));
                QVERIFY(FolderFixture::runFolder(folder));
                // The conflict is checked only after the folder has settled, so that the status
                // computed below is taken from a folder at rest.
                QVERIFY(FolderFixture::settle(_folderMan.get(), folder));
                QVERIFY(folder->syncResult().hasUnresolvedConflicts());
            }
        }

        // Called directly, so the result does not depend on which signals arrived during the setup
        // or on the pause after a finished run.
        _gui->slotComputeOverallSyncStatus();
        QCOMPARE(picture(tray()->icon()), expectedIcon(icon));
        if (tooltip.isEmpty()) {
            // The folder manager's own text of the folders' status, before it is mapped.
            SyncResult::Status status = SyncResult::Undefined;
            bool conflicts = false;
            ProgressInfo *progress = nullptr;
            // The expected text is computed from the same folders right after the GUI did so. No
            // event loop runs in between, so their status cannot change between the two.
            FolderMan::trayOverallStatus(_folderMan->map().values(), &status, &conflicts,
                                         &progress);
            tooltip = FolderMan::trayTooltipStatusString(status, conflicts, false, progress);
            QVERIFY(!tooltip.isEmpty());
        }
        QCOMPARE(tray()->toolTip(), tooltip);
    }

    // The icon starts offline; a state change of a folder refreshes it at once, a finished run
    // only after a pause, a run under way at every report.
    void testIconFollowsRuns()
    {
        QCOMPARE(picture(tray()->icon()), expectedIcon(QStringLiteral("offline")));
        // No run of its own sends reports meanwhile.
        _folderMan->setSyncEnabled(false);
        AccountManager::instance()->addAccountState(_f->accountStatePtr());
        Folder *folder = addFolder(QStringLiteral("docs"));
        QVERIFY(folder);
        // A folder's state change reaches the icon at once.
        emit _folderMan->folderSyncStateChange(folder);
        QCOMPARE(picture(tray()->icon()), expectedIcon(QStringLiteral("NotYetStarted")));

        // A marker no real status would produce: while the tooltip still reads "stale", no refresh
        // has taken place, and any other text proves one.
        const QString stale = QStringLiteral("stale");
        tray()->setToolTip(stale);
        ProgressInfo progress;
        // A report from the discovery phase leaves the tooltip alone; the propagation report below
        // is the one that must refresh it at once.
        progress.currentStatus = ProgressInfo::Discovery;
        emit ProgressDispatcher::instance()->progressInfo(folder->alias(), progress);
        QCOMPARE(tray()->toolTip(), stale);
        progress.currentStatus = ProgressInfo::Propagation;
        emit ProgressDispatcher::instance()->progressInfo(folder->alias(), progress);
        QVERIFY(tray()->toolTip() != stale);

        // Nothing else refreshes the icon from here on.
        _folderMan->unloadFolder(folder);
        // The unloaded folder is owned by the test from here on. It has to live until the end,
        // since its alias is still needed for the last report.
        std::unique_ptr<Folder> unloaded(folder);
        tray()->setToolTip(stale);
        // The clock starts before the report is sent, so the measured time can only be longer than
        // the real pause, never shorter.
        QElapsedTimer clock;
        clock.start();
        progress.currentStatus = ProgressInfo::Done;
        emit ProgressDispatcher::instance()->progressInfo(folder->alias(), progress);
        QCOMPARE(tray()->toolTip(), stale);
        // With the folder unloaded, the refresh has to give the text for no folders, which shows
        // that the status was computed anew. The 10000 ms are only an upper limit for waiting; the
        // lower limit is checked on the next line.
        QTRY_COMPARE_WITH_TIMEOUT(tray()->toolTip(),
                                  QStringLiteral("There are no sync folders configured."), 10000);
        QVERIFY(clock.elapsed() >= tesselGui::refreshAfterRunMs);
    }

    // ---- clicks on the tray icon

    void testTrayClicks_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("account");
        QTest::addColumn<QString>("before"); // "wizard", "details", "open" or ""
        QTest::addColumn<QString>("after"); // what happened
        // Stored as int because a test data value must have exactly the type of its column; the
        // enumerator itself would not match.
        const int trigger = QSystemTrayIcon::Trigger;
        QTest::newRow("click, wizard open") << trigger << true << "wizard"
                                            << "wizard raised";
        QTest::newRow("click, file details open") << trigger << true << "details"
                                                  << "details raised";
        QTest::newRow("click, tray window open") << trigger << true << "open"
                                                 << "closed";
        QTest::newRow("click with an account") << trigger << true << ""
                                               << "opened";
        QTest::newRow("click without account") << trigger << false << ""
                                               << "wizard started";
        QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << true << ""
                                      << "nothing";
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << true << ""
                                      << "nothing";
        // No hooks are set in this test, so there is no user model to ask for a folder and the
        // double click has to pass without effect.
        QTest::newRow("double click, no user model")
            << int(QSystemTrayIcon::DoubleClick) << true << ""
            << "nothing";
    }

    void testTrayClicks()
    {
        QFETCH(int, reason);
        QFETCH(bool, account);
        QFETCH(QString, before);
        QFETCH(QString, after);

        if (account)
            AccountManager::instance()->addAccountState(_f->accountStatePtr());
        Folder *folder = addFolder(QStringLiteral("docs"));
        _gui->createTrayWindow();
        // The window now exists but is hidden, so each row starts from a closed tray and only the
        // click, or the "open" setup below, can change that.
        tray()->hideWindow();
        QQuickWindow *details = nullptr;
        if (before == QLatin1String("wizard")) {
            _windows.wizardOpen = true;
        } else if (before == QLatin1String("details")) {
            // The file is not created here; a path inside a configured folder is enough to get one
            // details window.
            tray()->createShareDialog(folder->path() + QStringLiteral("a.txt"));
            QCOMPARE(tray()->fileDetailsWindows().size(), 1);
            details = tray()->fileDetailsWindows().first();
        } else if (before == QLatin1String("open")) {
            tray()->showWindow();
            QVERIFY(tray()->isOpen());
        }

        // Emitting the signal by hand takes the place of a real click on the desktop's tray area.
        emit tray()->activated(QSystemTrayIcon::ActivationReason(reason));

        // The outcome is read from the records first and from the windows after that. Wizard
        // results come first because they leave the tray window closed, as several other outcomes
        // do. If no condition fits, the text stays "nothing".
        QString happened = QStringLiteral("nothing");
        if (_windows.wizardRaised)
            happened = QStringLiteral("wizard raised");
        else if (_windows.wizards)
            happened = QStringLiteral("wizard started");
        else if (details && details->isVisible() && !tray()->isOpen())
            happened = QStringLiteral("details raised");
        else if (before == QLatin1String("open") && !tray()->isOpen())
            happened = QStringLiteral("closed");
        else if (before.isEmpty() && tray()->isOpen())
            happened = QStringLiteral("opened");
        QCOMPARE(happened, after);
        // Catches a click that does the expected thing and opens the tray window as well, for
        // example raising the wizard with the tray window behind it. The two rows about opening
        // and closing it are already covered by the comparison above.
        if (before != QLatin1String("open") && after != QLatin1String("opened"))
            QVERIFY(!tray()->isOpen());
        if (_windows.wizards) {
            QCOMPARE(_windows.wizardReceiver, &_application);
            // The name is compared as the text the SLOT macro makes, so renaming the slot or
            // changing its argument on one side only fails here.
            QCOMPARE(_windows.wizardSlot, QByteArray(SLOT(slottesselWizardDone(int))));
        }
        // The test deletes the details window itself; in the other rows the pointer is null, and
        // deleting null does nothing.
        delete details;
    }

    // A double click opens the current user's local folder, when there is one.
    void testDoubleClick_data()
    {
        QTest::addColumn<bool>("hasLocalFolder");
        QTest::newRow("with a local folder") << true;
        QTest::newRow("without") << false;
    }

    void testDoubleClick()
    {
        QFETCH(bool, hasLocalFolder);
        QObject user;
        // A dynamic property on a plain QObject is all the tray needs to see of a user.
        user.setProperty("hasLocalFolder", hasLocalFolder);
        StandInUserModel model;
        model.currentUser = &user;
        Systray::UserModelHooks hooks;
        hooks.userModel = &model;
        tray()->setUserModelHooks(hooks);
        emit tray()->activated(QSystemTrayIcon::DoubleClick);
        QCOMPARE(model.opened, hasLocalFolder ? 1 : 0);
        // No current user: nothing.
        model.currentUser = nullptr;
        emit tray()->activated(QSystemTrayIcon::DoubleClick);
        // The count must be the same as before: with a local folder it stays 1, so the second
        // double click added nothing.
        QCOMPARE(model.opened, hasLocalFolder ? 1 : 0);
        QVERIFY(!tray()->isOpen());
    }

    // ---- windows

    void testSettingsWindow()
    {
        AccountManager::instance()->addAccountState(_f->accountStatePtr());
        _gui->slotShowSettings();
        // QPointer turns null when the widget is destroyed, which lets the test see the deletion
        // without touching a dead object.
        QPointer<QWidget> settings = _gui->settingsDialog();
        QVERIFY(settings);
        QCOMPARE(_windows.settingsMade, 1);
        QVERIFY(settings->isVisible());
        QVERIFY(settings->testAttribute(Qt::WA_DeleteOnClose));
        _gui->slotShowSyncProtocol();
        QCOMPARE(_gui->settingsDialog(), settings.data());
        QCOMPARE(_windows.settingsMade, 1);

        // Open and active: the second call closes it, and it goes.
        QTRY_COMPARE(QApplication::activeWindow(), settings.data());
        _gui->slotOpenSettingsDialog();
        // A window that deletes itself on closing does so through the event loop, so the check has
        // to wait for it.
        QTRY_VERIFY(!settings);
        QVERIFY(!_gui->settingsDialog());
        _gui->slotOpenSettingsDialog();
        QCOMPARE(_windows.settingsMade, 2);
        QVERIFY(_gui->settingsDialog()->isVisible());

        QSignalSpy showing(_gui.get(), &tesselGui::isShowingSettingsDialog);
        _gui->slotSettingsDialogActivated();
        QCOMPARE(showing.size(), 1);

        // The tray's menu entry opens the same window.
        emit tray()->openSettings();
        // The count stays at 2, so the menu entry reused the open window instead of building a
        // third.
        QCOMPARE(_windows.settingsMade, 2);

        QPointer<QWidget> last = _gui->settingsDialog();
        _gui->slotShutdown();
        QTRY_VERIFY(!last);
    }

    void testSettingsWithoutAccountStartsWizard()
    {
        // With no account there is nothing to set up, so the request for the settings leads to the
        // wizard and no settings window is built.
        _gui->slotOpenSettingsDialog();
        QCOMPARE(_windows.wizards, 1);
        QCOMPARE(_windows.settingsMade, 0);
        emit tray()->openAccountWizard();
        QCOMPARE(_windows.wizards, 2);
    }

    void testLogWindowToggles()
    {
        _gui->slotToggleLogBrowser();
        QPointer<QWidget> log = _gui->logBrowser();
        QVERIFY(log);
        QVERIFY(log->isVisible());
        QVERIFY(!log->parentWidget());
        // Unlike the settings window, the log window is only hidden by the second call. The third
        // call shows the same widget again, and logsMade stays at 1.
        _gui->slotToggleLogBrowser();
        QVERIFY(!log->isVisible());
        _gui->slotToggleLogBrowser();
        QVERIFY(log->isVisible());
        QCOMPARE(_gui->logBrowser(), log.data());
        QCOMPARE(_windows.logsMade, 1);
        _gui->slotShutdown();
        // Since hiding does not destroy the log window, the shutdown has to.
        QTRY_VERIFY(!log);
    }

    void testWindowsWithoutFactory()
    {
        // An empty factory has no callbacks at all. Each of the slots below has to check for its
        // own before calling it, and then return without a window.
        _gui->setWindowFactory({});
        _gui->slotShowSettings();
        _gui->slotToggleLogBrowser();
        _gui->slotNewAccountWizard();
        _gui->slotOpenSettingsDialog();
        QVERIFY(!_gui->settingsDialog());
        QVERIFY(!_gui->logBrowser());
    }

    void testBringToFront()
    {
        // Null is allowed, so callers need not check whether their window still exists.
        tesselGui::bringToFront(nullptr);
        QWidget parent;
        auto *child = new QWidget(&parent);
        tesselGui::bringToFront(child);
        // The parent was never shown and must not be shown by way of its child.
        QVERIFY(!child->isVisible());
        QWidget window;
        window.showMinimized();
        tesselGui::bringToFront(&window);
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        QTRY_COMPARE(QApplication::activeWindow(), &window);
    }

    // ---- messages

    void testTrayMessages()
    {
        NotificationRecorder recorder;
        // The recorder has to be on the bus before the first message is sent, or that notice would
        // have no receiver.
        QVERIFY(recorder.isRegistered());
        _gui->slotShowTrayMessage(QStringLiteral("Title"), QStringLiteral("Text"));
        _gui->slotShowTrayUpdateMessage(QStringLiteral("Update"), QStringLiteral("New"),
                                        QUrl(QStringLiteral("https://example.org")));
        // What the logger has for the user goes there too.
        Logger::instance()->postGuiLog(QStringLiteral("Sync Activity"), QStringLiteral("a.txt"));

        // The server's version and terms of service.
        AccountPtr account = _f->account();
        // Version 15.0.0 has to give a notice and 28.0.0 none. Likewise, of the two account states
        // below, only NeedToSignTermsOfService gives one, so seven requests lead to five notices.
        account->setServerVersion(QStringLiteral("15.0.0"));
        _gui->slotTrayMessageIfServerUnsupported(account.data());
        account->setServerVersion(QStringLiteral("28.0.0"));
        _gui->slotTrayMessageIfServerUnsupported(account.data());
        _gui->slotNeedToAcceptTermsOfService(account, AccountState::Connected);
        _gui->slotNeedToAcceptTermsOfService(account, AccountState::NeedToSignTermsOfService);

        // Notices travel over D-Bus and arrive through the event loop, hence the wait. Their order
        // is that of the calls, which the indexes 0, 3 and 4 below rely on.
        QTRY_COMPARE(recorder.notices.size(), 5);
        QStringList summaries;
        for (const auto &notice : std::as_const(recorder.notices))
            summaries << notice.summary;
        QCOMPARE(summaries,
                 QStringList({QStringLiteral("Title"), QStringLiteral("Update"),
                              QStringLiteral("Sync Activity"),
                              QStringLiteral("Unsupported Server Version"),
                              QStringLiteral("Terms of service")}));
        QCOMPARE(recorder.notices.at(0).body, QStringLiteral("Text"));
        QCOMPARE(recorder.notices.at(3).body,
                 QStringLiteral("The server on account %1 runs an unsupported version 15.0.0. "
                                "Using this client with unsupported server versions is untested "
                                "and potentially dangerous. Proceed at your own risk.")
                     .arg(account->displayName()));
        QCOMPARE(recorder.notices.at(4).body,
                 QStringLiteral("Your account %1 requires you to accept the terms of service of "
                                "your server. You will be redirected to %2 to acknowledge that "
                                "you have read it and agrees with it.")
                     .arg(account->displayName(), account->url().toString()));
        // Only the terms of service open a page. Showing the update message must not open the
        // address it carries.
        QCOMPARE(_web.opened, QList<QUrl>{account->url()});
    }

    void testGuiMessage()
    {
        Logger::instance()->postGuiMessage(QStringLiteral("Heads up"), QStringLiteral("<b>x</b>"));
        const auto boxes = openMessageBoxes();
        QCOMPARE(boxes.size(), 1);
        QMessageBox *box = boxes.first();
        QCOMPARE(box->windowTitle(), QStringLiteral("Heads up"));
        // The markup has to reach the box unchanged.
        QCOMPARE(box->text(), QStringLiteral("<b>x</b>"));
        QCOMPARE(box->icon(), QMessageBox::Information);
        QVERIFY(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(box->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!box->isModal() || box->windowModality() != Qt::ApplicationModal);
        QPointer<QMessageBox> gone = box;
        box->close();
        QTRY_VERIFY(!gone);
    }

    // ---- folders, help and the server

    void testOpenFolderAndHelp()
    {
        AccountManager::instance()->addAccountState(_f->accountStatePtr());
        Folder *folder = addFolder(QStringLiteral("docs"));
        _gui->slotFolderOpenAction(folder->alias());
        _gui->slotFolderOpenAction(QStringLiteral("no such alias"));
        // The whole list is compared, so the unknown alias is shown to have opened nothing.
        QCOMPARE(_files.opened, QList<QUrl>{QUrl::fromLocalFile(folder->path())});

        emit tray()->openHelp();
        QCOMPARE(_web.opened, QList<QUrl>{QUrl(Theme::instance()->helpUrl(), QUrl::TolerantMode)});
    }

    // A menu entry carries its account; without one the request is for every account.
    void testSignInAndOut()
    {
        AccountManager::instance()->addAccountState(_f->accountStatePtr());
        // The second account is in error but not signed out, so that a sign-out that wrongly
        // reached it would be noticed.
        AccountStatePtr other = addOtherAccount(QStringLiteral("bob"), AccountState::NetworkError);
        QAction ofOne;
        ofOne.setProperty("tl_account", QVariant::fromValue(_f->accountStatePtr()));
        QAction ofAll;
        // The signal carries no account, so the slot has to find the property on the action that
        // sent it. That works only while the slot is called through such a connection.
        connect(&ofOne, SIGNAL(triggered()), _gui.get(), SLOT(slotLogout()));
        connect(&ofAll, SIGNAL(triggered()), _gui.get(), SLOT(slotLogout()));
        ofOne.trigger();
        QVERIFY(_f->accountState()->isSignedOut());
        QVERIFY(!other->isSignedOut());
        ofAll.trigger();
        QVERIFY(other->isSignedOut());

        // Signing in again: only the account of the entry.
        disconnect(&ofOne, nullptr, _gui.get(), nullptr);
        connect(&ofOne, SIGNAL(triggered()), _gui.get(), SLOT(slotLogin()));
        ofOne.trigger();
        QVERIFY(!_f->accountState()->isSignedOut());
        QVERIFY(other->isSignedOut());

        // The server page of the entry's account; nothing without one.
        QAction server;
        // For this slot the property holds the account itself, not the account state that the
        // sign-in and sign-out entries carry under the same name.
        server.setProperty("tl_account", QVariant::fromValue(_f->account()));
        connect(&server, SIGNAL(triggered()), _gui.get(), SLOT(slotOpenTessel()));
        server.trigger();
        QAction none;
        connect(&none, SIGNAL(triggered()), _gui.get(), SLOT(slotOpenTessel()));
        none.trigger();
        QCOMPARE(_web.opened, QList<QUrl>{_f->account()->url()});
    }

    // The program's QML module: the native types and singletons the QML files use.
    void testQmlModule()
    {
        QQmlApplicationEngine engine;
        QQmlComponent component(&engine);
        // The document is given as text and its address only names it. It touches one enumerator,
        // property or type of each kind, so a registration that is lost makes creation fail with
        // the message printed below.
        component.setData("import QtQml\n"
                          "import com.brennic.desktopclient 1.0 as HX\n"
                          "QtObject {\n"
                          "  property string title: HX.Systray.windowTitle\n"
                          "  property bool dark: HX.Theme.darkMode\n"
                          "  property var list: HX.ActivityListModel {}\n"
                          "  property var sorted: HX.SortedActivityListModel {}\n"
                          "  property int call: HX.Activity.NotificationType\n"
                          "  property int sharing: HX.Systray.Sharing\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/test/Module.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("title").toString(), Theme::instance()->appNameGUI());
        QVERIFY(object->property("list").value<QObject *>());
        QVERIFY(object->property("sorted").value<QObject *>());
        QCOMPARE(object->property("call").toInt(), int(Activity::NotificationType));
        QCOMPARE(object->property("sharing").toInt(), int(Systray::FileDetailsPage::Sharing));

        // Uncreatable types say why.
        QQmlComponent uncreatable(&engine);
        uncreatable.setData("import QtQml\nimport com.brennic.desktopclient 1.0 as HX\n"
                            "QtObject { property var m: HX.UnifiedSearchResultsListModel {} }\n",
                            QUrl(QStringLiteral("qrc:/test/Uncreatable.qml")));
        // The error is there as soon as the text is compiled, without create() being called. A
        // failed import would also end here, so the message must name the type.
        QVERIFY(uncreatable.isError());
        QVERIFY2(uncreatable.errorString().contains(QLatin1String("UnifiedSearchResultsListModel")),
                 qPrintable(uncreatable.errorString()));
    }

    void testTrayIconShownAndReshown()
    {
        QVERIFY(tray()->isVisible());
        _gui->reshowTrayIcon();
        QVERIFY(tray()->isVisible());
        QVERIFY(tray()->trayEngine());
        // The GUI object is the grandparent of the engine, so QObject ownership destroys the
        // engine together with it in cleanup.
        QCOMPARE(tray()->trayEngine()->parent()->parent(), _gui.get());
    }
};

// The classes with Q_OBJECT are declared in a .cpp, so the moc output has to be included after
// them.
QTEST_MAIN(TestTesselGui)
#include "testtesselgui.moc"
