// The desktop program as a user starts it, and every window it has reached through the entry
// point a user has. The test server runs as a program of its own over loopback HTTP; the
// account and its folder are set up by Tavrel's own command line, as a user does it; then this
// process is the program: a real ZAV::Application started with "--logwindow", on a virtual
// screen with a window manager and a tray (test/xvfb-session.sh). No test here installs a
// window maker or a hook of its own: what opens is what the program wires.
//
// Reached: the log window from the command line and from the settings window's keys; the
// settings window from the tray menu and from the tray window's account menu, with the account
// page, the general and network pages, the ignore-list editor and the folder wizard; the
// account wizard from the tray menu and the tray window; the file details with the sharing view
// and the activity view from the socket API's commands; the user-status drawer and its emoji
// picker. Each window is pictured into TAVREL_SCREENSHOT_DIR.
#include "accounts/accountmanager.h"
#include "app/application.h"
#include "app/programmakers.h"
#include "config/configfile.h"
#include "desktop/systray.h"
#include "desktop/tesselgui.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "folderwizard/folderwizard.h"
#include "programrun.h"
#include "programsession.h"
#include "screenshots.h"
#include "settings/accountsettings.h"
#include "settings/folderstatusmodel.h"
#include "settings/folderstatusview.h"
#include "settings/generalsettings.h"
#include "settings/ignorelisteditor.h"
#include "settings/logbrowser.h"
#include "settings/networksettings.h"
#include "settings/settingsdialog.h"
#include "socketapi/socketapi.h"
#include "testutils.h"
#include "trayhostfixture.h"
#include "widgetshots.h"
#include "wizard/tesselsetupwizard.h"
#include "wizard/tesselwizard.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMenu>
#include <QNetworkProxy>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <csignal>

using namespace ZAV;
using ProgramRun::actionWithText;
using ProgramRun::clickAddFolderButton;
using ProgramRun::clickIndicator;
using ProgramRun::clickTrayMenuEntry;
using ProgramRun::isOpened;
using ProgramRun::openAccountMenu;
using ProgramRun::openTrayWindow;
using ProgramRun::visibleTopLevel;

namespace {

ProgramSession::Setup setup;

Application *app()
{
    return qobject_cast<Application *>(qApp);
}

QQuickItem *trayItem(const QString &name)
{
    QQuickWindow *window = Systray::instance()->trayWindow();
    if (!window)
        return nullptr;
    if (auto *found = window->findChild<QQuickItem *>(name))
        return found;
    return TrayHostFixture::findItem(window->contentItem(), name);
}

} // namespace

class TestProgramWindows : public QObject
{
    Q_OBJECT

    bool _pictures = false;

    tesselGui *gui() const { return app()->gui(); }

    void picture(QWidget *window, const QString &name)
    {
        if (!_pictures)
            return;
        if (!Screenshots::save(WidgetShots::takeShot(window).image,
                               QStringLiteral("program-%1").arg(name)))
            qWarning("Could not save the picture of %s", qPrintable(name));
    }

    void picture(QQuickWindow *window, const QString &name)
    {
        if (!_pictures)
            return;
        if (!Screenshots::save(Screenshots::grab(window), QStringLiteral("program-%1").arg(name)))
            qWarning("Could not save the picture of %s", qPrintable(name));
    }

    SettingsDialog *settingsWindow() const
    {
        return qobject_cast<SettingsDialog *>(gui()->settingsDialog());
    }

    void closeSettingsWindow()
    {
        if (QPointer<SettingsDialog> window = settingsWindow()) {
            window->close();
            QTRY_VERIFY_WITH_TIMEOUT(!window, TestUtils::roundTripWaitMs());
        }
    }

    // The tool bar button of a page of the settings window, clicked.
    void switchToPage(SettingsDialog *window, const QString &text)
    {
        auto *toolBar = window->findChild<QToolBar *>();
        QVERIFY(toolBar);
        QAction *action = actionWithText(toolBar->actions(), text);
        QVERIFY2(action, qPrintable(text));
        auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(action));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(action->isChecked(), TestUtils::roundTripWaitMs());
    }

    // The socket API as a shell extension talks to it: one command line.
    static bool sendSocketCommand(const QByteArray &line)
    {
        QLocalSocket socket;
        socket.connectToServer(SocketApi::serverPath());
        if (!socket.waitForConnected(3000))
            return false;
        // The program reads the lines on its own event loop, in order: the command is handled
        // once the answer to the version line after it has come.
        socket.write(line + "\nVERSION:\n");
        if (!socket.waitForBytesWritten(3000))
            return false;
        QByteArray answers;
        const bool handled = QTest::qWaitFor(
            [&] {
                answers += socket.readAll();
                return answers.contains("VERSION:");
            },
            TestUtils::roundTripWaitMs());
        socket.disconnectFromServer();
        return handled;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(app());
        QVERIFY(!app()->exitCodeAtStart());
        QVERIFY(gui());
        _pictures = QGuiApplication::platformName() == QLatin1String("xcb");
        // The program's start refuses to run without a maker; once up, none is missing.
        QCOMPARE(unsetProgramMakers(gui()), QStringList());

        QCOMPARE(AccountManager::instance()->accounts().size(), 1);
        const AccountStatePtr state = AccountManager::instance()->accounts().first();
        QTRY_VERIFY_WITH_TIMEOUT(state->isConnected(), 60000);
        QCOMPARE(FolderMan::instance()->map().size(), 1);
        // The server's files are down: the file details have a synced file to show.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(setup.localFolder + QStringLiteral("/Documents/report.txt")), 60000);
        Folder *folder = FolderMan::instance()->map().first();
        QTRY_VERIFY_WITH_TIMEOUT(
            !folder->isBusy() && folder->syncResult().status() == SyncResult::Success, 60000);
    }

    // "--logwindow" on the command line opens the log window at start.
    void testLogWindowFromTheCommandLine()
    {
        QTRY_VERIFY_WITH_TIMEOUT(gui()->logBrowser(), TestUtils::roundTripWaitMs());
        auto *logWindow = qobject_cast<LogBrowser *>(gui()->logBrowser());
        QVERIFY(logWindow);
        QTRY_VERIFY_WITH_TIMEOUT(logWindow->isVisible(), TestUtils::roundTripWaitMs());
        QVERIFY(QTest::qWaitForWindowExposed(logWindow, TestUtils::roundTripWaitMs()));
        picture(logWindow, QStringLiteral("log-window"));
        // Its own buttons work: the permanent-logging switch is stored.
        auto *permanent
            = logWindow->findChild<QCheckBox *>(QStringLiteral("enableLoggingCheckBox"));
        QVERIFY(permanent);
        const bool before = ConfigFile().automaticLogDir();
        clickIndicator(permanent);
        QCOMPARE(ConfigFile().automaticLogDir(), !before);
        clickIndicator(permanent);
        QCOMPARE(ConfigFile().automaticLogDir(), before);
        logWindow->close();
        QTRY_VERIFY_WITH_TIMEOUT(!logWindow->isVisible(), TestUtils::roundTripWaitMs());
    }

    // The tray icon's menu opens the settings window on the account's page, which lists the
    // account's folder.
    void testSettingsFromTheTrayMenu()
    {
        QVERIFY(!settingsWindow());
        QVERIFY(clickTrayMenuEntry(QStringLiteral("Settings")));
        QTRY_VERIFY_WITH_TIMEOUT(settingsWindow() && settingsWindow()->isVisible(),
                                 TestUtils::roundTripWaitMs());
        SettingsDialog *window = settingsWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window, TestUtils::roundTripWaitMs()));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<AccountSettings *>(window->currentPage()),
                                 TestUtils::roundTripWaitMs());
        auto *page = qobject_cast<AccountSettings *>(window->currentPage());
        QCOMPARE(page->accountsState(), AccountManager::instance()->accounts().first().data());
        // The folder's row and the row that adds one.
        QTRY_COMPARE_WITH_TIMEOUT(page->model()->rowCount(), 2, TestUtils::roundTripWaitMs());
        const QString listed
            = page->model()->index(0).data(FolderStatusModel::LocalPathRole).toString();
        QVERIFY2(listed.contains(QStringLiteral("program-windows/Tavrel")), qPrintable(listed));
        picture(window, QStringLiteral("settings-account"));
    }

    // The settings window's keys toggle the log window.
    void testLogWindowToggle_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("F12") << QKeySequence(Qt::Key_F12);
        QTest::newRow("Ctrl+L") << QKeySequence(Qt::CTRL | Qt::Key_L);
    }
    void testLogWindowToggle()
    {
        QFETCH(QKeySequence, keys);
        SettingsDialog *window = settingsWindow();
        QVERIFY(window);
        tesselGui::bringToFront(window);
        QVERIFY(QTest::qWaitForWindowActive(window, TestUtils::roundTripWaitMs()));
        QTest::keySequence(window, keys);
        QTRY_VERIFY_WITH_TIMEOUT(gui()->logBrowser() && gui()->logBrowser()->isVisible(),
                                 TestUtils::roundTripWaitMs());
        tesselGui::bringToFront(window);
        QVERIFY(QTest::qWaitForWindowActive(window, TestUtils::roundTripWaitMs()));
        QTest::keySequence(window, keys);
        QTRY_VERIFY_WITH_TIMEOUT(!gui()->logBrowser()->isVisible(), TestUtils::roundTripWaitMs());
    }

    // The general page with its switches, and its ignore-list editor.
    void testGeneralPageAndIgnoreListEditor()
    {
        SettingsDialog *window = settingsWindow();
        QVERIFY(window);
        switchToPage(window, QStringLiteral("General"));
        auto *page = qobject_cast<GeneralSettings *>(window->currentPage());
        QVERIFY(page);
        auto *trash = page->findChild<QCheckBox *>(QStringLiteral("moveFilesToTrashCheckBox"));
        QVERIFY(trash && trash->isVisible() && trash->isEnabled());
        const bool before = ConfigFile().moveToTrash();
        clickIndicator(trash);
        QCOMPARE(ConfigFile().moveToTrash(), !before);
        clickIndicator(trash);
        QCOMPARE(ConfigFile().moveToTrash(), before);
        picture(window, QStringLiteral("settings-general"));

        auto *ignored = page->findChild<QPushButton *>(QStringLiteral("ignoredFilesButton"));
        QVERIFY(ignored && ignored->isVisible());
        QTest::mouseClick(ignored, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(visibleTopLevel<IgnoreListEditor>(), TestUtils::roundTripWaitMs());
        IgnoreListEditor *editor = visibleTopLevel<IgnoreListEditor>();
        QVERIFY(QTest::qWaitForWindowExposed(editor, TestUtils::roundTripWaitMs()));
        picture(editor, QStringLiteral("ignore-list-editor"));
        editor->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!visibleTopLevel<IgnoreListEditor>(),
                                 TestUtils::roundTripWaitMs());
    }

    // The network page: choosing a manual proxy offers its fields, and "No proxy" is stored.
    void testNetworkPage()
    {
        SettingsDialog *window = settingsWindow();
        QVERIFY(window);
        switchToPage(window, QStringLiteral("Network"));
        auto *page = qobject_cast<NetworkSettings *>(window->currentPage());
        QVERIFY(page);
        auto *manual = page->findChild<QRadioButton *>(QStringLiteral("manualProxyRadioButton"));
        auto *noProxy = page->findChild<QRadioButton *>(QStringLiteral("noProxyRadioButton"));
        auto *fields = page->findChild<QWidget *>(QStringLiteral("manualSettings"));
        QVERIFY(manual && noProxy && fields);
        clickIndicator(manual);
        QTRY_VERIFY_WITH_TIMEOUT(fields->isVisible(), TestUtils::roundTripWaitMs());
        picture(window, QStringLiteral("settings-network"));
        clickIndicator(noProxy);
        QTRY_VERIFY_WITH_TIMEOUT(!fields->isVisible(), TestUtils::roundTripWaitMs());
        QCOMPARE(ConfigFile().proxyType(), int(QNetworkProxy::NoProxy));
    }

    // "Add Folder Sync Connection" on the account page opens the folder wizard.
    void testFolderWizardFromTheAccountPage()
    {
        SettingsDialog *window = settingsWindow();
        QVERIFY(window);
        const AccountStatePtr state = AccountManager::instance()->accounts().first();
        switchToPage(window, state->account()->displayName());
        auto *page = qobject_cast<AccountSettings *>(window->currentPage());
        if (!page) {
            // A single account's entry is named "Account".
            switchToPage(window, QStringLiteral("Account"));
            page = qobject_cast<AccountSettings *>(window->currentPage());
        }
        QVERIFY(page);
        auto *list = page->findChild<FolderStatusView *>();
        QVERIFY(list);
        const QModelIndex addRow = page->model()->index(1);
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible() && list->visualRect(addRow).isValid(),
                                 TestUtils::roundTripWaitMs());
        // A changed proxy setting connects the account anew; the wizard opens for a connected
        // account only.
        QTRY_VERIFY_WITH_TIMEOUT(state->isConnected(), 30000);
        clickAddFolderButton(list, addRow);
        QTRY_VERIFY_WITH_TIMEOUT(visibleTopLevel<FolderWizard>(), TestUtils::roundTripWaitMs());
        FolderWizard *wizard = visibleTopLevel<FolderWizard>();
        QVERIFY(QTest::qWaitForWindowExposed(wizard, TestUtils::roundTripWaitMs()));
        QCOMPARE(wizard->windowTitle(), QStringLiteral("Add Folder Sync Connection"));
        QVERIFY(wizard->currentPage());
        picture(wizard, QStringLiteral("folder-wizard"));
        wizard->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!visibleTopLevel<FolderWizard>(), TestUtils::roundTripWaitMs());
        closeSettingsWindow();
    }

    // The tray window's account menu has the settings entry too.
    void testSettingsFromTheTrayWindow()
    {
        QVERIFY(!settingsWindow());
        QQuickWindow *tray = openTrayWindow();
        QVERIFY(tray);
        picture(tray, QStringLiteral("tray-window"));
        QVERIFY(openAccountMenu());
        QQuickItem *settings = trayItem(QStringLiteral("settingsButton"));
        QVERIFY(settings && settings->isVisible());
        TrayHostFixture::click(settings);
        QTRY_VERIFY_WITH_TIMEOUT(settingsWindow() && settingsWindow()->isVisible(),
                                 TestUtils::roundTripWaitMs());
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<AccountSettings *>(settingsWindow()->currentPage()),
                                 TestUtils::roundTripWaitMs());
        closeSettingsWindow();
    }

    // The account line's menu opens the user-status drawer; its emoji button the picker.
    void testUserStatusDrawerAndEmojiPicker()
    {
        QQuickWindow *tray = openTrayWindow();
        QVERIFY(tray);
        QVERIFY(openAccountMenu());
        QQuickItem *line = trayItem(QStringLiteral("userLine0"));
        QVERIFY(line);
        QQuickItem *more = TrayHostFixture::findItem(line, QStringLiteral("userMoreButton"));
        QVERIFY(more && more->isVisible());
        TrayHostFixture::click(more);
        QObject *lineMenu = line->findChild<QObject *>(QStringLiteral("userMoreButtonMenu"));
        QTRY_VERIFY_WITH_TIMEOUT(isOpened(lineMenu), TestUtils::roundTripWaitMs());
        QQuickItem *setStatus = trayItem(QStringLiteral("setStatusButton"));
        QVERIFY(setStatus && setStatus->isVisible() && setStatus->isEnabled());
        TrayHostFixture::click(setStatus);
        QObject *drawer = tray->findChild<QObject *>(QStringLiteral("userStatusDrawer"));
        QTRY_VERIFY_WITH_TIMEOUT(isOpened(drawer), TestUtils::roundTripWaitMs());
        QTRY_VERIFY_WITH_TIMEOUT(trayItem(QStringLiteral("userStatusSelector")),
                                 TestUtils::roundTripWaitMs());
        QQuickItem *emoji = trayItem(QStringLiteral("emojiButton"));
        QTRY_VERIFY_WITH_TIMEOUT(emoji && emoji->isVisible(), TestUtils::roundTripWaitMs());
        picture(tray, QStringLiteral("user-status"));
        TrayHostFixture::click(emoji);
        QTRY_VERIFY_WITH_TIMEOUT(isOpened(tray->findChild<QObject *>(QStringLiteral("emojiPopup"))),
                                 TestUtils::roundTripWaitMs());
        picture(tray, QStringLiteral("emoji-picker"));
        QTest::keyClick(tray, Qt::Key_Escape);
        QMetaObject::invokeMethod(drawer, "close");
        QTRY_VERIFY_WITH_TIMEOUT(!isOpened(drawer), TestUtils::roundTripWaitMs());
        Systray::instance()->hideWindow();
    }

    // The socket API's commands open the file details: on the sharing view, and on the
    // activities.
    void testFileDetailsFromTheSocketApi_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("view");
        QTest::newRow("SHARE") << QByteArray("SHARE") << QStringLiteral("shareView");
        QTest::newRow("ACTIVITY") << QByteArray("ACTIVITY") << QStringLiteral("fileActivityView");
    }
    void testFileDetailsFromTheSocketApi()
    {
        QFETCH(QByteArray, command);
        QFETCH(QString, view);
        const QString file = setup.localFolder + QStringLiteral("/notes.txt");
        QVERIFY(sendSocketCommand(command + ':' + file.toUtf8()));
        QTRY_VERIFY_WITH_TIMEOUT(!Systray::instance()->fileDetailsWindows().isEmpty(),
                                 TestUtils::roundTripWaitMs());
        QQuickWindow *window = Systray::instance()->fileDetailsWindows().constLast();
        QVERIFY(QTest::qWaitForWindowExposed(window, TestUtils::roundTripWaitMs()));
        picture(window, QStringLiteral("file-details-%1").arg(QString::fromLatin1(command)));
        QQuickItem *shown = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((shown = TrayHostFixture::findItem(window->contentItem(), view,
                                                                    [](QQuickItem *item) {
                                                                        return item->isVisible()
                                                                            && item->width() > 0;
                                                                    })),
                                 TestUtils::roundTripWaitMs());
        // The page that is current in the swipe view is the one asked for.
        QQuickItem *swipe = TrayHostFixture::findItem(window->contentItem(),
                                                      QStringLiteral("fileDetailsSwipeView"));
        QVERIFY(swipe);
        const int expected = command == "SHARE" ? 1 : 0;
        QTRY_COMPARE_WITH_TIMEOUT(swipe->property("currentIndex").toInt(), expected,
                                  TestUtils::roundTripWaitMs());
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!Systray::instance()->raiseFileDetailsWindows(),
                                 TestUtils::roundTripWaitMs());
    }

    // "Add account" in the tray window's account menu opens the account wizard; a click on
    // the tray icon while it is open brings it back to the front instead of the tray window.
    void testAccountWizard()
    {
        QVERIFY(!TesselSetupWizard::runningWizard());
        QQuickWindow *tray = openTrayWindow();
        QVERIFY(tray);
        QVERIFY(openAccountMenu());
        QQuickItem *add = trayItem(QStringLiteral("addAccountButton"));
        QVERIFY(add && add->isVisible());
        TrayHostFixture::click(add);
        QTRY_VERIFY_WITH_TIMEOUT(TesselSetupWizard::runningWizard()
                                     && TesselSetupWizard::runningWizard()->isVisible(),
                                 TestUtils::roundTripWaitMs());
        QPointer<TesselWizard> wizard = TesselSetupWizard::runningWizard();
        QVERIFY(QTest::qWaitForWindowExposed(wizard, TestUtils::roundTripWaitMs()));
        QCOMPARE(wizard->currentId(), int(TesselWizard::Page_Welcome));
        picture(wizard, QStringLiteral("account-wizard"));

        Systray::instance()->hideWindow();
        emit Systray::instance()->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY_WITH_TIMEOUT(wizard->isActiveWindow(), TestUtils::roundTripWaitMs());
        QVERIFY(!Systray::instance()->isOpen());
        QCOMPARE(TesselSetupWizard::runningWizard(), wizard.data());
        wizard->close();
        QTRY_VERIFY_WITH_TIMEOUT(!TesselSetupWizard::runningWizard(), TestUtils::roundTripWaitMs());
    }
};

int main(int argc, char **argv)
{
    // Ignored when the pipe to a child that ended is written to.
    signal(SIGPIPE, SIG_IGN);
    return ProgramRun::setUpAndExec(setup, argv[0], {"--logwindow"}, [argc, argv] {
        TestProgramWindows test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "testprogramwindows.moc"
