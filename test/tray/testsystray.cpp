// The tray icon and the host of the tray's QML: its menu over real folders of the test server's
// account, pausing and resuming them, the engine and the tray window, the dialogs it makes in
// that engine (stand-ins for windows that other parts of the program draw), the loading dialog
// of edit locally as it is, and desktop notices recorded on the test's own D-Bus session.
#include "accounts/accountmanager.h"
#include "config/theme.h"
#include "desktop/desktopnotifier.h"
#include "desktop/qmltyperegistration.h"
#include "desktop/systray.h"
#include "folderfixture.h"
#include "folders/folderman.h"
#include "notificationrecorder.h"
#include "qmlstandin.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QScreen>
#include <QSequentialIterable>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;

namespace {

// Hidden actions are left out and the menu's order is kept, so comparing the result with a list
// checks the order of the entries as well as their presence. A visible separator would add an
// empty text.
QStringList visibleTexts(const QMenu *menu)
{
    QStringList texts;
    const auto actions = menu->actions();
    for (const QAction *action : actions) {
        if (action->isVisible())
            texts << action->text();
    }
    return texts;
}

// The text must match exactly, and hidden entries are found too, so a result does not show that
// the user can see the entry; use visibleTexts() for that. The result is null when no entry
// matches, which tests use to prove that an entry is absent. The menu keeps ownership of the
// action.
QAction *action(const QMenu *menu, const QString &text)
{
    const auto actions = menu->actions();
    for (QAction *entry : actions) {
        if (entry->text() == text)
            return entry;
    }
    return nullptr;
}

// A call notice that keeps what it was given.
const QByteArray callNoticeQml = "import QtQml\n"
                                 "QtObject {\n"
                                 "  property var accountState\n"
                                 "  property var talkNotificationData\n"
                                 "  property var links\n"
                                 "  property string subject\n"
                                 "  property string link\n"
                                 "  Component.onCompleted: calls.append(this)\n"
                                 "}\n";

// A QML Window starts out hidden, so a visible window in a test proves that the tray showed it.
// The two properties are there to be filled by the tray and read back.
const QByteArray fileDetailsQml = "import QtQuick\n"
                                  "import QtQuick.Window\n"
                                  "Window {\n"
                                  "  property var accountState\n"
                                  "  property string localPath\n"
                                  "  width: 200; height: 100\n"
                                  "}\n";

// The model property binds to the context property activityModel, which lets a test read from
// outside which list the tray has put into the QML context. The window starts hidden, so its
// visibility comes from the tray alone.
const QByteArray mainWindowQml = "import QtQuick\n"
                                 "import QtQuick.Window\n"
                                 "Window {\n"
                                 "  objectName: \"trayWindow\"\n"
                                 "  width: 400; height: 500\n"
                                 "  property var model: activityModel\n"
                                 "}\n";

// This is valid QML whose root is not a window. It reaches the branch after a successful load,
// which QML with a syntax error does not.
const QByteArray notAWindowQml = "import QtQml\nQtObject {}\n";

// Calls made in QML, kept for the test.
class CallLog : public QObject
{
    Q_OBJECT
public:
    // The list does not own the notices. init() empties it, so counts start from zero in each
    // test.
    QList<QObject *> notices;
    Q_INVOKABLE void append(QObject *notice) { notices.append(notice); }
};

// Only the id varies, because the tray tells notifications apart by it: two calls with the same id
// stand for one notification, two ids for two.
Activity callActivity(qint64 id)
{
    Activity activity;
    activity.type = Activity::NotificationType;
    activity.id = id;
    activity.objectType = QStringLiteral("call");
    activity.subject = QStringLiteral("Ann is calling");
    activity.link = QUrl(QStringLiteral("https://cloud.example/call/abc"));
    activity.talkNotificationData.conversationToken = QStringLiteral("abc");
    activity.talkNotificationData.userAvatar = QStringLiteral("https://cloud.example/avatar/ann");
    return activity;
}

} // namespace

// Each test, and each data row, runs between init() and cleanup(), with its own server fixture,
// folder manager and engine. The tray and the account manager are singletons that live through the
// whole run, so whatever a test changes in them has to be undone in cleanup(), or the next test
// starts from a different state.
class TestSystray : public QObject
{
    Q_OBJECT

    QTemporaryDir _qmlDir;
    // The fixture provides the account state that the folders, the account manager and the QML
    // objects refer to, so it is made first and released last.
    std::unique_ptr<FolderFixture> _f;
    std::unique_ptr<FolderMan> _folderMan;
    // The tray does not use this engine directly but makes its own as a child of it. Resetting
    // this pointer therefore also destroys the tray's engine, which is how tests reach the cases
    // without an engine.
    std::unique_ptr<QQmlApplicationEngine> _engine;
    // QML reaches this object through a context property that holds a plain pointer, so it has to
    // outlive each test's engine; cleanup() drops the engine long before this member goes.
    CallLog _calls;

    // The file name matters beyond the disk: it turns up in the engine's warnings, and tests match
    // those by names such as Broken.qml and Missing.qml.
    QUrl standIn(const QString &name, const QByteArray &qml)
    {
        return writeQmlStandIn(_qmlDir, name, qml);
    }

    Systray *tray() const { return Systray::instance(); }

    // This is not part of init(), because the arrival of the first account is itself under test:
    // it changes the menu and opens the tray window. Tests that need folders to count call it
    // before they add them.
    void addAccount() { AccountManager::instance()->addAccountState(_f->accountStatePtr()); }

    // The folder is added first and paused afterwards through its own setter. If the folder
    // manager makes none, pausing is skipped and null is handed to the caller.
    Folder *addFolder(const QString &name, bool paused)
    {
        Folder *folder = _folderMan->addFolder(_f->accountState(), _f->definition(name, name));
        if (folder)
            folder->setSyncPaused(paused);
        return folder;
    }

    // Asks the menu to refresh itself as it does before it opens.
    QMenu *menuAboutToShow() const
    {
        // The signal is emitted by hand, which refreshes the entries without popping a menu up on
        // a screen. The menu is fetched anew on each call, since a change of accounts rebuilds it
        // and an older pointer or action may be out of date.
        QMenu *menu = tray()->contextMenu();
        if (menu)
            emit menu->aboutToShow();
        return menu;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_qmlDir.isValid());
        // The map type has to be known to the meta-type system by its full name before a queued
        // signal can carry it.
        qRegisterMetaType<ZAV::Folder::Map>("ZAV::Folder::Map");
        // QML types are registered for the whole process, so once is enough for the engines made
        // later, but it must come before the first QML that imports them is loaded.
        registerQmlTypes();
    }

    void init()
    {
        _f = std::make_unique<FolderFixture>();
        QVERIFY(_f->connectAccount());
        _folderMan = std::make_unique<FolderMan>();
        _engine = std::make_unique<QQmlApplicationEngine>();
        // The tray makes its own engine here as a child of the one given. The context property on
        // the next line has to go on trayEngine(), since a property set on _engine would not be
        // seen by the QML that the tray loads.
        tray()->setTrayEngine(_engine.get());
        tray()->trayEngine()->rootContext()->setContextProperty(QStringLiteral("calls"), &_calls);
        _calls.notices.clear();
        Systray::setQmlFileForTesting(QStringLiteral("tray/MainWindow.qml"),
                                      standIn(QStringLiteral("MainWindow.qml"), mainWindowQml));
    }

    void cleanup()
    {
        // The window and the loading dialog are closed while the engine still exists. A window
        // left open would make isOpen() true at the start of the next test, and several tests
        // begin by relying on false.
        tray()->hideWindow();
        tray()->destroyEditFileLocallyLoadingDialog();
        // The hooks set by the tests capture local variables by reference, and those have ended
        // with the test function. Empty hooks keep later calls from reaching them.
        tray()->setUserModelHooks({});
        // The replaced paths are static state of Systray, so they would carry over to later tests.
        // These four are the paths that tests set; a test that replaces another one has to add it
        // here.
        for (const QString &path : {QStringLiteral("tray/MainWindow.qml"),
                                    QStringLiteral("tray/CallNotificationDialog.qml"),
                                    QStringLiteral("filedetails/FileDetailsWindow.qml"),
                                    QStringLiteral("ResolveConflictsDialog.qml")})
            Systray::setQmlFileForTesting(path, QUrl());
        // The order runs from users to what they use: the engine with its QML objects, then the
        // accounts, then the folders, and last the fixture that holds the account state. Tests
        // that dropped the engine themselves need no special case, as resetting an empty pointer
        // does nothing.
        _engine.reset();
        AccountManager::instance()->shutdown();
        _folderMan.reset();
        _f.reset();
        // Running the event loop for a moment carries out pending deleteLater() calls, so objects
        // released by this test are gone before the next init().
        QTest::qWait(1);
    }

    // ---- the menu

    void testMenuEntriesFollowTheAccounts()
    {
        tray()->create();
        // With no account the menu offers, in this order, adding an account, settings, help and
        // quitting.
        QCOMPARE(visibleTexts(menuAboutToShow()),
                 QStringList({QStringLiteral("アカウント追加"), QStringLiteral("設定"),
                              QStringLiteral("ヘルプ"), QStringLiteral("Brennic Drive を終了")}));
        // The tray opens no wizard itself; it only emits a signal for others to act on, and that
        // is all that can be counted here.
        QSignalSpy wizard(tray(), &Systray::openAccountWizard);
        action(tray()->contextMenu(), QStringLiteral("アカウント追加"))->trigger();
        QCOMPARE(wizard.size(), 1);

        // The first account rebuilds the menu and opens the tray window.
        QVERIFY(!tray()->isOpen());
        addAccount();
        // There is no waiting between adding the account and this check, so the window has to open
        // directly within the account manager's signal and not in a later turn of the event loop.
        QVERIFY(tray()->isOpen());
        QVERIFY(tray()->trayWindow()->isVisible());
        QCOMPARE(visibleTexts(menuAboutToShow()).value(0), QStringLiteral("Open main dialog"));
        // action() finds hidden entries too, so null means that the entry is gone from the menu
        // and not merely hidden.
        QVERIFY(!action(tray()->contextMenu(), QStringLiteral("アカウント追加")));

        QSignalSpy settings(tray(), &Systray::openSettings);
        QSignalSpy help(tray(), &Systray::openHelp);
        QSignalSpy shutdown(tray(), &Systray::shutdown);
        action(tray()->contextMenu(), QStringLiteral("設定"))->trigger();
        action(tray()->contextMenu(), QStringLiteral("ヘルプ"))->trigger();
        action(tray()->contextMenu(), QStringLiteral("Brennic Drive を終了"))->trigger();
        QCOMPARE(settings.size(), 1);
        QCOMPARE(help.size(), 1);
        QCOMPARE(shutdown.size(), 1);

        // The account gone, the entry for a new one is back.
        AccountManager::instance()->deleteAccount(_f->accountState());
        // The menu is not asked to refresh here: removing the account must rebuild it without
        // aboutToShow.
        QVERIFY(action(tray()->contextMenu(), QStringLiteral("アカウント追加")));
    }

    // The rule behind the rows: pausing is offered if at least one folder runs, resuming if at
    // least one is paused. With a single folder the labels speak of one (一時停止 pauses, 同期を再開
    // resumes), with two they speak of all (全ての同期を一時停止, すべての同期を再開).
    void testPauseEntries_data()
    {
        QTest::addColumn<QList<bool>>("paused");
        QTest::addColumn<QStringList>("entries");
        const QString pauseOne = QStringLiteral("一時停止");
        const QString resumeOne = QStringLiteral("同期を再開");
        const QString pauseAll = QStringLiteral("全ての同期を一時停止");
        const QString resumeAll = QStringLiteral("すべての同期を再開");
        // Without folders there is nothing to pause or resume, so neither entry is visible.
        QTest::newRow("no folder") << QList<bool>() << QStringList();
        QTest::newRow("one running") << QList<bool>{false} << QStringList{pauseOne};
        QTest::newRow("one paused") << QList<bool>{true} << QStringList{resumeOne};
        QTest::newRow("two running") << QList<bool>{false, false} << QStringList{pauseAll};
        // The mixed case is the one that shows both entries, with pausing before resuming.
        QTest::newRow("two, one paused")
            << QList<bool>{true, false} << QStringList{pauseAll, resumeAll};
        QTest::newRow("two paused") << QList<bool>{true, true} << QStringList{resumeAll};
    }

    void testPauseEntries()
    {
        QFETCH(QList<bool>, paused);
        QFETCH(QStringList, entries);
        // The account has to come first, because the menu only considers folders of accounts that
        // the account manager holds.
        addAccount();
        for (int i = 0; i < paused.size(); ++i)
            QVERIFY(addFolder(QStringLiteral("f%1").arg(i), paused.at(i)));
        QStringList shown = visibleTexts(menuAboutToShow());
        // Taking out the fixed entries leaves just those for pausing and resuming, in their order,
        // so a new data row need not repeat the rest of the menu.
        shown.removeAll(QStringLiteral("Open main dialog"));
        shown.removeAll(QStringLiteral("設定"));
        shown.removeAll(QStringLiteral("ヘルプ"));
        shown.removeAll(QStringLiteral("Brennic Drive を終了"));
        QCOMPARE(shown, entries);
        // A hidden entry cannot be triggered either.
        for (QAction *entry : tray()->contextMenu()->actions())
            QCOMPARE(entry->isEnabled(), entry->isVisible());
    }

    // The menu pauses and resumes the folders of the accounts it knows, and the paused state
    // follows the folders' own signals.
    void testPauseAndResumeAllFolders()
    {
        addAccount();
        // One folder runs and one is paused, so each action meets a folder that already has the
        // wanted state as well as one that has to change.
        Folder *first = addFolder(QStringLiteral("a"), false);
        Folder *second = addFolder(QStringLiteral("b"), true);
        // A folder of an account the account manager does not hold is not touched.
        FolderFixture other;
        // This folder is in the same folder manager, but its account was not given to the account
        // manager. It shows that the menu goes by account and does not simply walk over every
        // folder.
        Folder *stranger = _folderMan->addFolder(
            other.accountState(), other.definition(QStringLiteral("s"), QStringLiteral("s")));
        QVERIFY(first && second && stranger);
        tray()->create();
        // One running folder is enough for the state to be "not paused", although second is paused
        // already.
        QCOMPARE(tray()->syncIsPaused(), false);

        // The spy starts after create(), so that signals from the first count are not taken for
        // the effect of the menu. The later check asks for at least one signal and leaves the
        // number open.
        QSignalSpy changed(tray(), &Systray::syncIsPausedChanged);
        menuAboutToShow();
        action(tray()->contextMenu(), QStringLiteral("全ての同期を一時停止"))->trigger();
        QVERIFY(first->syncPaused());
        QVERIFY(second->syncPaused());
        QVERIFY(!stranger->syncPaused());
        QVERIFY(!changed.isEmpty());

        menuAboutToShow();
        action(tray()->contextMenu(), QStringLiteral("すべての同期を再開"))->trigger();
        QVERIFY(!first->syncPaused());
        QVERIFY(!second->syncPaused());
        QCOMPARE(tray()->syncIsPaused(), false);

        // The state follows a folder paused elsewhere, once the walk has reached it.
        stranger->setSyncPaused(true);
        // Two of the three folders are paused at this point, but second still runs, so the state
        // stays false. It turns true only when second is paused as well.
        first->setSyncPaused(true);
        QCOMPARE(tray()->syncIsPaused(), false);
        second->setSyncPaused(true);
        QCOMPARE(tray()->syncIsPaused(), true);
        // The second fixture is local and ends with this function, before cleanup() resets the
        // folder manager. The folder refers to that fixture's account, so it has to leave the
        // manager and be deleted while the account still exists. Unloading only takes it out of
        // the manager; deleting it is left to the caller.
        _folderMan->unloadFolder(stranger);
        delete stranger;
    }

    // Writing the flag from QML pauses or resumes all, and tells so, even with its value.
    void testWriteSyncIsPaused()
    {
        addAccount();
        Folder *folder = addFolder(QStringLiteral("a"), false);
        tray()->create();
        QSignalSpy changed(tray(), &Systray::syncIsPausedChanged);
        // setProperty() goes through the meta-object as a write from QML does, so this also checks
        // that the property exists under this name and can be written.
        QVERIFY(tray()->setProperty("syncIsPaused", true));
        QVERIFY(folder->syncPaused());
        // The first write may be told more than once, by the setter and in answer to the folder's
        // own change. The number is therefore kept, and the next check is made relative to it.
        const auto afterFirst = changed.size();
        QVERIFY(afterFirst >= 1);
        tray()->setSyncIsPaused(true);
        // The folder is paused already and has no change to report, so the single extra signal
        // comes from the setter itself.
        QCOMPARE(changed.size(), afterFirst + 1);
        QVERIFY(folder->syncPaused());
        tray()->setSyncIsPaused(false);
        QVERIFY(!folder->syncPaused());
        QCOMPARE(tray()->syncIsPaused(), false);
    }

    void testNoFolderIsPaused()
    {
        // The flag is set to false first, so that true after create() must come from counting the
        // folders and cannot be left over from an earlier test.
        tray()->setSyncIsPaused(false);
        tray()->create();
        // With no folder nothing is syncing, and that counts as paused.
        QCOMPARE(tray()->syncIsPaused(), true);
        // A folder appears: the state is counted again.
        addAccount();
        addFolder(QStringLiteral("a"), false);
        // create() is not called again, so the recount has to be started by the new folder itself.
        QCOMPARE(tray()->syncIsPaused(), false);
    }

    // ---- the engine and the tray window

    void testEngineAndProperties()
    {
        QQmlApplicationEngine *engine = tray()->trayEngine();
        QVERIFY(engine);
        // This parent link is what lets a reset of _engine take the tray's engine with it, on
        // which the tests without an engine depend.
        QCOMPARE(engine->parent(), _engine.get());
        QVERIFY(engine->importPathList().contains(QStringLiteral("qrc:/qml/theme")));
        QVERIFY(engine->imageProvider(QStringLiteral("svgimage-custom-color")));
        QVERIFY(engine->imageProvider(QStringLiteral("tray-image-provider")));
        QVERIFY(!engine->imageProvider(QStringLiteral("avatars")));
        QVERIFY(engine->networkAccessManagerFactory());

        // A new engine replaces the one before, which goes.
        QPointer<QQmlApplicationEngine> before = engine;
        // This engine ends with the function and takes the tray's new engine along as its child,
        // so cleanup() then runs with a tray that has no engine.
        QQmlApplicationEngine other;
        tray()->setTrayEngine(&other);
        // The old engine must be gone as soon as setTrayEngine() returns; a deferred deletion
        // would fail here, since no events are processed in between.
        QVERIFY(!before);
        QCOMPARE(tray()->trayEngine()->parent(), &other);

        QCOMPARE(tray()->property("windowTitle").toString(), Theme::instance()->appNameGUI());
        QCOMPARE(tray()->property("enableAddAccount").toBool(), true);
        // No tray here (offscreen): the tray window is an ordinary window.
        QCOMPARE(tray()->property("useNormalWindow").toBool(), true);
    }

    void testTrayWindow()
    {
        int fetched = 0;
        // The single row sets this list apart from the empty one that the tray uses while there is
        // no account.
        QStringListModel userActivities(QStringList{QStringLiteral("row")});
        Systray::UserModelHooks hooks;
        hooks.activityModelOfCurrentUser = [&] { return &userActivities; };
        hooks.fetchCurrentActivityModel = [&] { ++fetched; };
        tray()->setUserModelHooks(hooks);

        QSignalSpy activated(tray(), &QSystemTrayIcon::activated);
        QSignalSpy openChanged(tray(), &Systray::isOpenChanged);
        // Before the window exists, showing it does nothing.
        tray()->showWindow();
        // The tray must not call itself open when there is no window to show, or a later request
        // would be taken for a repeated one.
        QVERIFY(!tray()->isOpen());

        tray()->create();
        QQuickWindow *window = tray()->trayWindow();
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("trayWindow"));
        QVERIFY(!window->isVisible());
        // create() emits activated once with the reason Unknown, without any click. Handlers of
        // that signal therefore have to look at the reason.
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().value<QSystemTrayIcon::ActivationReason>(),
                 QSystemTrayIcon::Unknown);
        // No account: the empty list.
        auto *model = window->property("model").value<QAbstractItemModel *>();
        // QML gets a real model with no rows, not null, even though the hook could already supply
        // a list.
        QVERIFY(model);
        QCOMPARE(model->rowCount(), 0);

        // The position is uneven on purpose, so that centring or placing by a screen edge could
        // hardly give the same point.
        window->setPosition(17, 23);
        tray()->showWindow();
        QVERIFY(window->isVisible());
        QVERIFY(tray()->isOpen());
        QCOMPARE(tray()->property("isOpen").toBool(), true);
        QCOMPARE(openChanged.size(), 1);
        // The activities are fetched once per opening. The second showWindow() below leaves the
        // count at 1, so a repeated request does not ask the server again.
        QCOMPARE(fetched, 1);
        // Without a tray, the window stays where it is.
        QCOMPARE(window->position(), QPoint(17, 23));

        // Open already: nothing changes.
        tray()->showWindow(Systray::WindowPosition::Center);
        // Asking for another position does not reopen or announce a window that is already open.
        QCOMPARE(openChanged.size(), 1);
        QCOMPARE(fetched, 1);

        tray()->hideWindow();
        QVERIFY(!window->isVisible());
        QVERIFY(!tray()->isOpen());
        QCOMPARE(openChanged.size(), 2);
        tray()->hideWindow();
        // hideWindow() on a hidden window stays silent, in contrast to the property write below,
        // which emits isOpenChanged even for an equal value. The count goes from 2 to 3 on that
        // write alone.
        QCOMPARE(openChanged.size(), 2);

        // The window itself writes the flag (losing the focus); it is told even unchanged.
        QVERIFY(tray()->setProperty("isOpen", false));
        QCOMPARE(openChanged.size(), 3);

        // With an account, the current user's list.
        addAccount();
        // Adding the first account opened the window, so it is hidden before create() runs again.
        // From here the window is asked for anew, because create() may have replaced the one
        // behind the earlier pointer.
        tray()->hideWindow();
        tray()->create();
        QVERIFY(tray()->trayWindow());
        QCOMPARE(tray()->trayWindow()->property("model").value<QAbstractItemModel *>(),
                 &userActivities);
    }

    // The two rows stop at different points: the first does not compile, the second loads but its
    // root cannot be used as a window. Both must leave the tray without a window.
    void testTrayWindowFailsToLoad_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::newRow("broken") << QByteArray("import QtQuick\nWindow {");
        QTest::newRow("not a window") << notAWindowQml;
    }

    void testTrayWindowFailsToLoad()
    {
        QFETCH(QByteArray, qml);
        Systray::setQmlFileForTesting(QStringLiteral("tray/MainWindow.qml"),
                                      standIn(QStringLiteral("Broken.qml"), qml));
        // Qt Test fails a test when a message it was told to ignore does not arrive, so the
        // warning is announced only for the row whose QML cannot be compiled.
        if (QByteArray(QTest::currentDataTag()) == "broken")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*Broken\\.qml.*"));
        QSignalSpy activated(tray(), &QSystemTrayIcon::activated);
        tray()->create();
        QVERIFY(!tray()->trayWindow());
        // The activated signal comes even though the window failed to load, so those who wait for
        // it are not held up by a QML error.
        QCOMPARE(activated.size(), 1);
        tray()->showWindow();
        QVERIFY(!tray()->isOpen());
    }

    void testCurrentUserChanged()
    {
        int rebuilt = 0;
        QStringListModel first;
        QStringListModel second;
        // The hook captures this variable by reference, so changing it stands for a change of user
        // without setting new hooks.
        QAbstractItemModel *current = &first;
        QObject userModel;
        Systray::UserModelHooks hooks;
        hooks.activityModelOfCurrentUser = [&] { return current; };
        hooks.rebuildApps = [&] { ++rebuilt; };
        tray()->setUserModelHooks(hooks);
        // A change of user replaces the context property. QML bindings that read activityModel
        // then follow it, and the window need not be loaded again.
        tray()->slotCurrentUserChanged();
        QCOMPARE(tray()
                     ->trayEngine()
                     ->rootContext()
                     ->contextProperty(QStringLiteral("activityModel"))
                     .value<QAbstractItemModel *>(),
                 &first);
        current = &second;
        tray()->slotCurrentUserChanged();
        QCOMPARE(tray()
                     ->trayEngine()
                     ->rootContext()
                     ->contextProperty(QStringLiteral("activityModel"))
                     .value<QAbstractItemModel *>(),
                 &second);
        QCOMPARE(rebuilt, 2);
        // Without an engine only the apps are rebuilt.
        _engine.reset();
        // There is no context left to hold the list, but rebuilding the apps does not depend on
        // QML, so the count still goes from 2 to 3.
        tray()->slotCurrentUserChanged();
        QCOMPARE(rebuilt, 3);
    }

    // ---- dialogs

    void testCallDialogOncePerNotification()
    {
        const QUrl notice = standIn(QStringLiteral("Call.qml"), callNoticeQml);
        Systray::setQmlFileForTesting(
            QStringLiteral("tray/CallNotificationDialog.qml"),
            standIn(QStringLiteral("Missing.qml"), "import QtQuick\nItem {"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*Missing\\.qml.*"));
        tray()->createCallDialog(callActivity(7), _f->accountStatePtr());
        QCOMPARE(_calls.notices.size(), 0);

        // The one that failed is tried again; a notice comes once per notification.
        Systray::setQmlFileForTesting(QStringLiteral("tray/CallNotificationDialog.qml"), notice);
        // The traced counts: id 7 failed and gave 0, now gives 1, a repeat of 7 stays at 1, and id
        // 8 gives 2.
        tray()->createCallDialog(callActivity(7), _f->accountStatePtr());
        tray()->createCallDialog(callActivity(7), _f->accountStatePtr());
        QCOMPARE(_calls.notices.size(), 1);
        tray()->createCallDialog(callActivity(8), _f->accountStatePtr());
        QCOMPARE(_calls.notices.size(), 2);

        QObject *first = _calls.notices.first();
        QCOMPARE(first->property("subject").toString(), QStringLiteral("Ann is calling"));
        QCOMPARE(first->property("link").toString(),
                 QStringLiteral("https://cloud.example/call/abc"));
        QCOMPARE(first->property("accountState").value<QObject *>(), _f->accountState());
        // The call data reaches QML as a map, so the notice reads it by key. Renaming a key breaks
        // the notice without any compile error, which the checks on the two keys would show.
        const QVariantMap talk = first->property("talkNotificationData").toMap();
        QCOMPARE(talk.value(QStringLiteral("conversationToken")).toString(), QStringLiteral("abc"));
        QCOMPARE(talk.value(QStringLiteral("userAvatar")).toString(),
                 QStringLiteral("https://cloud.example/avatar/ann"));

        // Without an engine nothing is made.
        _engine.reset();
        tray()->createCallDialog(callActivity(9), _f->accountStatePtr());
        QCOMPARE(_calls.notices.size(), 2);
    }

    // The notice hands its links to the browser: only web pages reach it.
    void testCallDialogLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("kept");
        QTest::newRow("https") << "https://cloud.example/call/abc" << true;
        QTest::newRow("http") << "http://cloud.example/call/abc" << true;
        QTest::newRow("local file") << "file:///home/user/.ssh/id_rsa" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("other program") << "smb://host/share" << false;
        QTest::newRow("no host") << "https:///call" << false;
        QTest::newRow("relative") << "/call/abc" << false;
    }

    void testCallDialogLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, kept);
        Systray::setQmlFileForTesting(QStringLiteral("tray/CallNotificationDialog.qml"),
                                      standIn(QStringLiteral("Call.qml"), callNoticeQml));
        // The counter is static so that it goes on across the data rows: the first row uses 101,
        // the seventh 107. The tray outlives the rows and shows a notice once per id, so a
        // repeated id would give no notice and fail the row.
        static qint64 id = 100;
        Activity activity = callActivity(++id);
        // The tested link is used in two places, as the link of the activity and as that of the
        // answer button, because both are handed to the notice and both have to be filtered.
        activity.link = QUrl(link);
        ActivityLink answer;
        answer.label = QStringLiteral("Answer call");
        answer.link = link;
        answer.verb = "WEB";
        answer.primary = true;
        ActivityLink decline;
        decline.label = QStringLiteral("Decline");
        decline.link = QStringLiteral("https://cloud.example/decline");
        decline.verb = "WEB";
        activity.links = {answer, decline};
        if (!kept)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Call notice link dropped.*"));
        tray()->createCallDialog(activity, _f->accountStatePtr());
        // A bad link does not suppress the call: the notice is still made, only without that link.
        QCOMPARE(_calls.notices.size(), 1);
        QObject *notice = _calls.notices.first();
        // A dropped link arrives as an empty string.
        QCOMPARE(notice->property("link").toString(), kept ? link : QString());
        QStringList labels;
        // An entry with a bad link is removed as a whole and not shown as a button without a
        // target. "Decline" has a good link of its own and stays, so each entry is judged by
        // itself.
        const QVariantList links = notice->property("links").toList();
        for (const QVariant &entry : links) {
            labels << entry.toMap().value(QStringLiteral("label")).toString();
            if (entry.toMap().value(QStringLiteral("primary")).toBool())
                QCOMPARE(entry.toMap().value(QStringLiteral("verb")).toByteArray(),
                         QByteArray("WEB"));
        }
        QCOMPARE(labels,
                 kept ? QStringList({QStringLiteral("Answer call"), QStringLiteral("Decline")})
                      : QStringList(QStringLiteral("Decline")));
    }

    void testFileDetailsWindows()
    {
        addAccount();
        // The tray finds the account by asking which folder holds the path, so a real folder is
        // needed. The files a.txt and b.txt are not created here; the lookup goes by path.
        Folder *folder = addFolder(QStringLiteral("docs"), false);
        QVERIFY(folder);
        Systray::setQmlFileForTesting(QStringLiteral("filedetails/FileDetailsWindow.qml"),
                                      standIn(QStringLiteral("FileDetails.qml"), fileDetailsQml));
        const QString a = folder->path() + QStringLiteral("a.txt");
        const QString b = folder->path() + QStringLiteral("b.txt");
        QSignalSpy pages(tray(), &Systray::showFileDetailsPage);

        tray()->createShareDialog(a);
        QCOMPARE(tray()->fileDetailsWindows().size(), 1);
        QQuickWindow *first = tray()->fileDetailsWindows().first();
        QVERIFY(first->isVisible());
        QCOMPARE(first->property("localPath").toString(), a);
        QCOMPARE(first->property("accountState").value<QObject *>(), _f->accountState());
        QCOMPARE(pages.size(), 1);
        // The second argument of the signal is the page. It is what tells a request for sharing
        // from one for activity, as both use the same kind of window.
        QCOMPARE(pages.first().at(1).value<Systray::FileDetailsPage>(),
                 Systray::FileDetailsPage::Sharing);

        // The same path again: the same window, raised.
        tray()->createFileActivityDialog(a);
        // The window is reused, but the signal comes again with the new page, since an open window
        // has to switch to what was asked for.
        QCOMPARE(tray()->fileDetailsWindows(), QList<QQuickWindow *>{first});
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages.last().at(1).value<Systray::FileDetailsPage>(),
                 Systray::FileDetailsPage::Activity);

        // Another path: a second window; the first stays open but is no longer tracked.
        tray()->createShareDialog(b);
        // The list holds only the newest window. The one for a.txt stays on the screen, but
        // raising no longer reaches it.
        QCOMPARE(tray()->fileDetailsWindows().size(), 1);
        QQuickWindow *second = tray()->fileDetailsWindows().first();
        QVERIFY(second != first);
        QVERIFY(first->isVisible());
        QCOMPARE(second->property("localPath").toString(), b);

        // The tray click raises what is open; a hidden window goes on the next walk.
        QVERIFY(tray()->raiseFileDetailsWindows());
        // The hidden window is deleted by a later event, so the guarded pointer is watched with a
        // retry and not checked at once.
        QPointer<QQuickWindow> hidden = second;
        second->hide();
        // The first window is still visible here, yet the answer is false, because only tracked
        // windows count.
        QVERIFY(!tray()->raiseFileDetailsWindows());
        QTRY_VERIFY(!hidden);

        // Outside every folder, and without an engine: refused.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*no responsible folder found.*"));
        tray()->createShareDialog(_f->path(QStringLiteral("elsewhere.txt")));
        QCOMPARE(tray()->fileDetailsWindows().size(), 0);
        // The path lies inside a folder this time, so the lack of an engine is the only reason
        // left to refuse, and it has a warning of its own.
        _engine.reset();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*no tray engine was available.*"));
        tray()->createShareDialog(a);
        QCOMPARE(tray()->fileDetailsWindows().size(), 0);
    }

    void testShareViewInTray()
    {
        addAccount();
        Folder *folder = addFolder(QStringLiteral("docs"), false);
        QSignalSpy shown(tray(), &Systray::showFileDetails);
        // This way makes no window of its own: the tray emits a signal with the account and the
        // page, and the open tray window is meant to show it.
        tray()->presentShareViewInTray(folder->path() + QStringLiteral("x.txt"));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().at(0).value<QObject *>(), _f->accountState());
        QCOMPARE(shown.first().at(2).value<Systray::FileDetailsPage>(),
                 Systray::FileDetailsPage::Sharing);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*no responsible folder found.*"));
        tray()->presentShareViewInTray(_f->path(QStringLiteral("x.txt")));
        // For a path outside the folders the count stays at 1, so nobody is asked to show a file
        // without an account.
        QCOMPARE(shown.size(), 1);
    }

    void testResolveConflictsDialog()
    {
        Systray::setQmlFileForTesting(
            QStringLiteral("ResolveConflictsDialog.qml"),
            standIn(QStringLiteral("Conflicts.qml"),
                    "import QtQuick\nimport QtQuick.Window\n"
                    "Window { objectName: \"conflicts\"; property var allConflicts\n"
                    "  width: 100; height: 100 }\n"));
        Activity conflict;
        conflict.id = 5;
        conflict.filePath = QStringLiteral("a (conflicted copy).txt");
        tray()->createResolveConflictsDialog({conflict});
        // The dialog is a direct child of the application object and not of the engine, so it is
        // looked up there by its name. It would outlive the engine, hence the explicit delete
        // further down.
        auto *dialog = qApp->findChild<QQuickWindow *>(QStringLiteral("conflicts"),
                                                       Qt::FindDirectChildrenOnly);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        // The property holds a C++ list inside a variant, which is counted through the iterable
        // view without naming its element type.
        QCOMPARE(dialog->property("allConflicts").value<QSequentialIterable>().size(), 1);
        delete dialog;

        // Not a window: nothing stays.
        Systray::setQmlFileForTesting(QStringLiteral("ResolveConflictsDialog.qml"),
                                      standIn(QStringLiteral("NotAWindow.qml"), notAWindowQml));
        // The root object does get created before it turns out not to be a window. An equal number
        // of children before and after shows that it was not left hanging on the application.
        const auto before = qApp->children().size();
        tray()->createResolveConflictsDialog({conflict});
        QCOMPARE(qApp->children().size(), before);
        // Without an engine: refused, no crash.
        _engine.reset();
        QTest::ignoreMessage(QtWarningMsg, "No tray engine for the conflicts dialog");
        tray()->createResolveConflictsDialog({conflict});
    }

    // ---- the loading dialog of edit locally, as it is

    void testLoadingDialog_data()
    {
        // The angle brackets would be read as markup if the label guessed its text format, so part
        // of the name could vanish from view.
        QTest::addColumn<QString>("fileName");
        QTest::newRow("with a name") << QStringLiteral("report <final>.odt");
        QTest::newRow("without") << QString();
    }

    void testLoadingDialog()
    {
        QFETCH(QString, fileName);
        tray()->createEditFileLocallyLoadingDialog(fileName);
        auto *dialog = qobject_cast<QQuickWindow *>(tray()->editFileLocallyLoadingDialog());
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("editFileLocallyLoadingDialog"));
        // Visibility is waited for, since showing the window may need a turn of the event loop.
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(dialog->flags().testFlag(Qt::Dialog));
        QVERIFY(dialog->flags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(dialog->flags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(dialog->width(), 320);
        QVERIFY(dialog->height() > 0);
        const QSize screen = dialog->screen()->size();
        QCOMPARE(dialog->x(), screen.width() / 2 - dialog->width() / 2);
        // Both halves are rounded down separately, so the expected value has to be computed in the
        // same way. With a screen 800 high and a dialog 121 high this gives 400 - 60 = 340, while
        // halving the difference would give 339.
        QCOMPARE(dialog->y(), screen.height() / 2 - dialog->height() / 2);

        auto *name = dialog->findChild<QQuickItem *>(QStringLiteral("editFileLocallyFileName"));
        auto *opening
            = dialog->findChild<QQuickItem *>(QStringLiteral("editFileLocallyOpeningLabel"));
        auto *busy
            = dialog->findChild<QQuickItem *>(QStringLiteral("editFileLocallyBusyIndicator"));
        QVERIFY(name && opening && busy);
        // Without a file name the label is hidden and not shown as an empty line.
        QCOMPARE(name->isVisible(), !fileName.isEmpty());
        // Shown as it stands, never as markup.
        QCOMPARE(name->property("text").toString(), fileName);
        QCOMPARE(name->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(opening->property("text").toString(),
                 QStringLiteral("Opening file for local editing"));
        QVERIFY(busy->property("running").toBool());
        // The window is as high as what it holds.
        const qreal contentHeight = opening->y() + opening->height();
        // Both labels hang on the dialog's content, and the lower edge of this one is its y plus
        // its height. The window has no fixed height to compare with, as a long name may need more
        // room.
        QVERIFY(dialog->height() >= contentHeight);

        // At most one: a second request keeps the first dialog and its name.
        tray()->createEditFileLocallyLoadingDialog(QStringLiteral("other.txt"));
        QCOMPARE(tray()->editFileLocallyLoadingDialog(), dialog);
        QCOMPARE(dialog->property("fileName").toString(), fileName);

        // Destroying works in two steps: the dialog is hidden and forgotten at once, and the
        // object goes with a later event. That is why it can still be asked for its visibility
        // right after the call, while its end has to be waited for.
        QPointer<QQuickWindow> gone = dialog;
        tray()->destroyEditFileLocallyLoadingDialog();
        QVERIFY(!tray()->editFileLocallyLoadingDialog());
        QVERIFY(!dialog->isVisible());
        QTRY_VERIFY(!gone);
        // Nothing there: nothing happens.
        tray()->destroyEditFileLocallyLoadingDialog();

        // A new request after that makes a new one.
        tray()->createEditFileLocallyLoadingDialog(QStringLiteral("next.txt"));
        // The tray must have forgotten the old dialog by now, or the rule of at most one would
        // turn this request away.
        QVERIFY(tray()->editFileLocallyLoadingDialog());
        QCOMPARE(tray()->editFileLocallyLoadingDialog()->property("fileName").toString(),
                 QStringLiteral("next.txt"));
        tray()->destroyEditFileLocallyLoadingDialog();
    }

    void testLoadingDialogWithoutEngine()
    {
        _engine.reset();
        QTest::ignoreMessage(QtWarningMsg, "No tray engine for the local editing dialog");
        tray()->createEditFileLocallyLoadingDialog(QStringLiteral("a.txt"));
        QVERIFY(!tray()->editFileLocallyLoadingDialog());
    }

    // ---- desktop notices

    void testDesktopNotices_data()
    {
        // Urgency follows the desktop notification standard, where 0 is low, 1 normal and 2
        // critical. A warning is sent as normal, like information; only a critical message gets 2.
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("urgency");
        QTest::newRow("information") << int(QSystemTrayIcon::Information) << 1;
        QTest::newRow("warning") << int(QSystemTrayIcon::Warning) << 1;
        QTest::newRow("critical") << int(QSystemTrayIcon::Critical) << 2;
    }

    void testDesktopNotices()
    {
        QFETCH(int, icon);
        QFETCH(int, urgency);
        // The recorder has to be registered on the bus before the first message is sent, or there
        // would be no service to receive it.
        NotificationRecorder recorder;
        QVERIFY(recorder.isRegistered());
        QSignalSpy shown(tray(), &Systray::messageShown);
        // The three calls cover the three ways to raise a notice. Only this one carries the icon
        // of the data row; the update notice stays at urgency 1 in each row.
        tray()->showMessage(QStringLiteral("File report.odt now locked."),
                            QStringLiteral("Lock will last for 30 minutes"),
                            QSystemTrayIcon::MessageIcon(icon));
        tray()->showUpdateMessage(QStringLiteral("Update"), QStringLiteral("A new version"),
                                  QUrl(QStringLiteral("https://example.org/download")));
        tray()->showTalkMessage(QStringLiteral("Ann"), QStringLiteral("Hello"),
                                QStringLiteral("12"), QStringLiteral("tok"), _f->accountStatePtr());
        // The notices travel over D-Bus and arrive later, so the test waits for all three before
        // it reads them by index, in the order they were sent.
        QTRY_COMPARE(recorder.notices.size(), 3);
        QCOMPARE(shown.size(), 3);
        const auto &first = recorder.notices.at(0);
        QCOMPARE(first.appName, Theme::instance()->appNameGUI());
        QCOMPARE(first.summary, QStringLiteral("File report.odt now locked."));
        QCOMPARE(first.body, QStringLiteral("Lock will last for 30 minutes"));
        // The time is in milliseconds, so the notice asks to stay for ten seconds.
        QCOMPARE(first.timeoutMs, 10000);
        QCOMPARE(first.hints.value(QStringLiteral("urgency")).toInt(), urgency);
        QCOMPARE(recorder.notices.at(1).summary, QStringLiteral("Update"));
        QCOMPARE(recorder.notices.at(1).hints.value(QStringLiteral("urgency")).toInt(), 1);
        QCOMPARE(recorder.notices.at(2).body, QStringLiteral("Hello"));
    }

    // A service that reads markup gets the text escaped; one that does not, the text itself.
    void testNoticeBody_data()
    {
        // The capability "body-markup" decides, and "body" plays no part in it. For a service with
        // markup "<b>" becomes "&lt;b&gt;" and "&" becomes "&amp;", escaped once; a plain service
        // would show those codes literally, so it gets the message untouched.
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("body");
        QTest::newRow("plain service") << QStringList{"body"} << "a <b>&</b>.txt"
                                       << "a <b>&</b>.txt";
        QTest::newRow("markup service") << QStringList{"body", "body-markup"} << "a <b>&</b>.txt"
                                        << "a &lt;b&gt;&amp;&lt;/b&gt;.txt";
        QTest::newRow("nothing to escape") << QStringList{"body-markup"} << "report.odt"
                                           << "report.odt";
    }

    void testNoticeBody()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, message);
        QFETCH(QString, body);
        // The text is worked out from its two arguments alone, so the rule can be checked without
        // a notification service.
        QCOMPARE(DesktopNotifier::bodyFor(message, capabilities), body);
    }
};

// Menus and the tray icon need a QApplication, which this macro makes in a build with Qt Widgets.
// The include after it supplies the meta-object code for the Q_OBJECT classes defined in this
// source and has to stay below them.
QTEST_MAIN(TestSystray)
#include "testsystray.moc"
