// The desktop program's own texts as a user meets them, started as testprogramwindows starts
// it (the test server as a program of its own, the account set up by Tavrel's command line,
// this process the program) on a desktop of the language of LC_ALL: in English, and on a
// desktop that names no language (the C locale), the tray menu, the tray window's account menu,
// the settings window with its general page and the account wizard hold no Japanese text; in
// Japanese, for which the program has no catalogue, they hold the texts as the program has
// them. The wizard is the one of a brand whose server address is
// fixed (stored by "--overrideserverurl"), whose own button is the one text of it in Japanese.
// Then the times of the activity list, which move on with the clock; and the sync folder that
// the command line set up, which holds nothing that only Windows reads.
#include "accounts/accountmanager.h"
#include "app/application.h"
#include "desktop/systray.h"
#include "desktop/tesselgui.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "programrun.h"
#include "programsession.h"
#include "screenshots.h"
#include "settings/generalsettings.h"
#include "settings/settingsdialog.h"
#include "testutils.h"
#include "tray/activitylistmodel.h"
#include "tray/trayclock.h"
#include "tray/usermodel.h"
#include "trayhostfixture.h"
#include "widgetshots.h"
#include "wizard/tesselsetupwizard.h"
#include "wizard/tesselwizard.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace ZAV;
using ProgramRun::actionWithText;
using ProgramRun::clickMenuEntry;
using ProgramRun::isOpened;
using ProgramRun::openAccountMenu;
using ProgramRun::openTrayMenu;
using ProgramRun::openTrayWindow;
using ProgramRun::trayItem;

namespace {

ProgramSession::Setup setup;

Application *app()
{
    return qobject_cast<Application *>(qApp);
}

bool japaneseDesktop()
{
    return QLocale::system().language() == QLocale::Japanese;
}

// The text a place shows: as the program holds it on a Japanese desktop, from the English
// catalogue on an English one.
QString expected(const char *programText, const char *english)
{
    return QString::fromUtf8(japaneseDesktop() ? programText : english);
}

// The texts that hold kana, kanji or full-width forms.
QStringList japaneseOf(const QStringList &texts)
{
    static const QRegularExpression japanese(
        QStringLiteral("[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    QStringList found;
    for (const QString &text : texts) {
        if (text.contains(japanese))
            found.append(text);
    }
    return found;
}

// What a person reads in a window of widgets: its title and the texts of its visible labels,
// buttons and group boxes.
QStringList widgetTexts(QWidget *window)
{
    QStringList texts{window->windowTitle()};
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisible())
            continue;
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts.append(button->text());
        else if (auto *label = qobject_cast<QLabel *>(widget))
            texts.append(label->text());
        else if (auto *box = qobject_cast<QGroupBox *>(widget))
            texts.append(box->title());
    }
    texts.removeAll(QString());
    return texts;
}

// The texts of the visible items of a QML window, its open menus included.
QStringList quickTexts(QQuickWindow *window)
{
    QStringList texts;
    QList<QQuickItem *> pending{window->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (!item->isVisible())
            continue;
        const QVariant text = item->property("text");
        if (text.canConvert<QString>() && !text.toString().isEmpty())
            texts.append(text.toString());
        pending.append(item->childItems());
    }
    return texts;
}

QStringList visibleActionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (action->isVisible() && !action->isSeparator())
            texts.append(action->text());
    }
    return texts;
}

// A port of the loopback address on which nothing listens: the address of a server that is
// not there. 0 when none was found.
quint16 closedPort()
{
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    quint16 port = 0;
    if (bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(probe);
    return port;
}

} // namespace

class TestProgramTexts : public QObject
{
    Q_OBJECT

    bool _pictures = false;

    tesselGui *gui() const { return app()->gui(); }

    QString pictureName(const QString &name) const
    {
        const char *language = japaneseDesktop()         ? "ja"
            : QLocale::system().language() == QLocale::C ? "c"
                                                         : "en";
        return QStringLiteral("program-%1-%2").arg(language, name);
    }

    void picture(QWidget *window, const QString &name)
    {
        if (_pictures && !Screenshots::save(WidgetShots::takeShot(window).image, pictureName(name)))
            qWarning("Could not save the picture of %s", qPrintable(name));
    }

    void picture(QQuickWindow *window, const QString &name)
    {
        if (_pictures && !Screenshots::save(Screenshots::grab(window), pictureName(name)))
            qWarning("Could not save the picture of %s", qPrintable(name));
    }

    SettingsDialog *settingsWindow() const
    {
        return qobject_cast<SettingsDialog *>(gui()->settingsDialog());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(app());
        QVERIFY(!app()->exitCodeAtStart());
        QVERIFY(gui());
        _pictures = QGuiApplication::platformName() == QLatin1String("xcb");
        // English takes the English catalogue, as a desktop that names no language does;
        // Japanese finds none and keeps the program's.
        const QString language = japaneseDesktop()       ? QStringLiteral("C")
            : QLocale::system().language() == QLocale::C ? QStringLiteral("en")
                                                         : QStringLiteral("en_US");
        QCOMPARE(app()->property("ui_lang").toString(), language);

        QCOMPARE(AccountManager::instance()->accounts().size(), 1);
        const AccountStatePtr state = AccountManager::instance()->accounts().first();
        QTRY_VERIFY_WITH_TIMEOUT(state->isConnected(), 60000);
        QCOMPARE(FolderMan::instance()->map().size(), 1);
        Folder *folder = FolderMan::instance()->map().first();
        QTRY_VERIFY_WITH_TIMEOUT(
            !folder->isBusy() && folder->syncResult().status() == SyncResult::Success, 60000);
    }

    // The tray icon's menu, and its entries after a pause of the one folder.
    void testTrayMenu()
    {
        const QString openMainDialog = QStringLiteral("Open main dialog");
        const QString settings = expected("設定", "Settings");
        const QString help = expected("ヘルプ", "Help");
        const QString quit = expected("Brennic Drive を終了", "Quit Tavrel");
        const QString pause = expected("一時停止", "Pause sync");
        const QString resume = expected("同期を再開", "Resume sync");

        QMenu *menu = openTrayMenu();
        QVERIFY(menu);
        picture(menu, QStringLiteral("tray-menu"));
        QCOMPARE(visibleActionTexts(menu),
                 (QStringList{openMainDialog, pause, settings, help, quit}));
        QVERIFY(clickMenuEntry(menu, pause));
        Folder *folder = FolderMan::instance()->map().first();
        QTRY_VERIFY_WITH_TIMEOUT(folder->syncPaused(), TestUtils::roundTripWaitMs());

        menu = openTrayMenu();
        QVERIFY(menu);
        QCOMPARE(visibleActionTexts(menu),
                 (QStringList{openMainDialog, resume, settings, help, quit}));
        if (!japaneseDesktop())
            QCOMPARE(japaneseOf(visibleActionTexts(menu)), QStringList());
        QVERIFY(clickMenuEntry(menu, resume));
        QTRY_VERIFY_WITH_TIMEOUT(!folder->syncPaused(), TestUtils::roundTripWaitMs());
    }

    // The account menu of the tray window, and everything else the window shows with it.
    void testAccountMenu()
    {
        QQuickWindow *tray = openTrayWindow();
        QVERIFY(tray);
        QVERIFY(openAccountMenu());
        QTRY_VERIFY_WITH_TIMEOUT(trayItem(QStringLiteral("exitButton"))
                                     && trayItem(QStringLiteral("exitButton"))->isVisible(),
                                 TestUtils::roundTripWaitMs());
        picture(tray, QStringLiteral("account-menu"));
        const QStringList texts = quickTexts(tray);
        for (const QString &entry : {expected("アカウント追加", "Add account"),
                                     expected("全ての同期を一時停止", "Pause sync for all"),
                                     expected("設定", "Settings"), expected("終了", "Quit")})
            QVERIFY2(texts.contains(entry), qPrintable(texts.join(QStringLiteral(" | "))));
        if (!japaneseDesktop())
            QCOMPARE(japaneseOf(texts), QStringList());
        // Escape reaches the menu once it has the focus, which it has only in the active
        // window. A loaded machine gives the activation late, and the window manager may pass
        // over a request made while the tray menu was still closing: the window asks again
        // while the test waits.
        QObject *menu = tray->findChild<QObject *>(QStringLiteral("accountMenu"));
        QElapsedTimer sinceAsked;
        sinceAsked.start();
        const bool focused = QTest::qWaitFor(
            [&] {
                if (!tray->isActive() && sinceAsked.elapsed() > 500) {
                    tray->requestActivate();
                    sinceAsked.restart();
                }
                return menu && menu->property("activeFocus").toBool();
            },
            TestUtils::roundTripWaitMs());
        QVERIFY2(focused, tray->isActive() ? "the window is active" : "the window is not active");
        QTest::keyClick(tray, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!isOpened(menu), TestUtils::roundTripWaitMs());
        Systray::instance()->hideWindow();
    }

    // The settings window from the tray menu, and its general page.
    void testGeneralPage()
    {
        QMenu *menu = openTrayMenu();
        QVERIFY(menu);
        QVERIFY(clickMenuEntry(menu, expected("設定", "Settings")));
        QTRY_VERIFY_WITH_TIMEOUT(settingsWindow() && settingsWindow()->isVisible(),
                                 TestUtils::roundTripWaitMs());
        QPointer<SettingsDialog> window = settingsWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window, TestUtils::roundTripWaitMs()));
        QCOMPARE(window->windowTitle(), expected("Brennic Drive 設定", "Tavrel Settings"));

        auto *toolBar = window->findChild<QToolBar *>();
        QVERIFY(toolBar);
        QAction *general = actionWithText(toolBar->actions(), QStringLiteral("General"));
        QVERIFY(general);
        QTest::mouseClick(toolBar->widgetForAction(general), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<GeneralSettings *>(window->currentPage()),
                                 TestUtils::roundTripWaitMs());
        picture(window, QStringLiteral("settings-general"));

        const QStringList texts = widgetTexts(window);
        for (const QString &entry : {expected("システム開始時に起動", "Start at login"),
                                     expected("サーバー通知を表示", "Show server notifications")})
            QVERIFY2(texts.contains(entry), qPrintable(texts.join(QStringLiteral(" | "))));
        auto *about = window->findChild<QLabel *>(QStringLiteral("infoAndUpdatesLabel"));
        QVERIFY(about && about->isVisible());
        QVERIFY2(about->text().contains(
                     expected("Brennic Drive デスクトップクライアント", "Tavrel Desktop Client")),
                 qPrintable(about->text()));
        if (!japaneseDesktop())
            QCOMPARE(japaneseOf(texts), QStringList());
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!window, TestUtils::roundTripWaitMs());
    }

    // The rows of the first sync say how long ago they came, and keep saying it: nine minutes
    // later they say "9m". While the tray window is closed nothing keeps the times current;
    // opening it again (the tray's clock moved on meanwhile) shows them as they are by then.
    void testActivityTimesMove()
    {
        QQuickWindow *tray = openTrayWindow();
        QVERIFY(tray);
        ActivityListModel *model = UserModel::instance()->activityModelOfCurrentUser();
        QVERIFY(model);
        QDateTime synced;
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto activity
                = model->index(row).data(ActivityListModel::ActivityRole).value<Activity>();
            if (activity.type == Activity::SyncFileItemType)
                synced = activity.dateTime;
        }
        QVERIFY2(synced.isValid(), "no row of the first sync");
        QVERIFY(model->timeTextTimer().isActive());

        const auto shownTimes = [tray] {
            static const QRegularExpression time(QStringLiteral("^(now|\\d+[mhd])$"));
            return quickTexts(tray).filter(time);
        };
        QTRY_VERIFY_WITH_TIMEOUT(!shownTimes().isEmpty(), TestUtils::roundTripWaitMs());
        QVERIFY2(!shownTimes().contains(QStringLiteral("9m")), qPrintable(shownTimes().join(' ')));

        Systray::instance()->hideWindow();
        QVERIFY(!model->timeTextTimer().isActive());
        const qint64 later = synced.addSecs(9 * 60).toMSecsSinceEpoch();
        TrayClock::setWallClock([later] { return later; });
        QVERIFY(openTrayWindow());
        QTRY_VERIFY2_WITH_TIMEOUT(shownTimes().contains(QStringLiteral("9m")),
                                  qPrintable(shownTimes().join(' ')), TestUtils::roundTripWaitMs());
        QVERIFY(!shownTimes().contains(QStringLiteral("now")));
        QVERIFY(model->timeTextTimer().isActive());
        picture(tray, QStringLiteral("activity-times"));

        // Back to the real clock, which the next opening shows.
        Systray::instance()->hideWindow();
        TrayClock::setWallClock({});
    }

    // The folder holds the server's files and the program's own, but no Explorer folder icon;
    // its favourite link is made.
    void testNoWindowsFileInTheFolder()
    {
        QVERIFY(!QFileInfo::exists(setup.localFolder + QStringLiteral("/Desktop.ini")));
        QVERIFY(QFileInfo::exists(setup.localFolder + QStringLiteral("/notes.txt")));
        const QString link = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Links/Tavrel.lnk");
        QCOMPARE(QFileInfo(link).symLinkTarget(), QFileInfo(setup.localFolder).absoluteFilePath());
    }

    // "Add account" opens the wizard of the fixed server address, which checks the address by
    // itself; the server is not there, so the wizard stays on that page and says so.
    void testAccountWizard()
    {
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
        QCOMPARE(wizard->currentId(), int(TesselWizard::Page_ServerSetup));
        // The check ends with the page's error; the page's own text is that of its commit
        // button (which the wizard's layout of this page does not show).
        auto *error = wizard->currentPage()->findChild<QLabel *>(QStringLiteral("errorLabel"));
        QVERIFY(error);
        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), 20000);
        QVERIFY2(error->text().contains(QStringLiteral("Connection refused")),
                 qPrintable(error->text()));
        QCOMPARE(wizard->button(QWizard::CommitButton)->text(), expected("次へ>", "Next >"));
        picture(wizard, QStringLiteral("account-wizard"));
        if (!japaneseDesktop())
            QCOMPARE(japaneseOf(widgetTexts(wizard)), QStringList());
        wizard->close();
        QTRY_VERIFY_WITH_TIMEOUT(!TesselSetupWizard::runningWizard(), TestUtils::roundTripWaitMs());
    }
};

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (!ProgramRun::setUp(setup))
        return 1;
    const quint16 port = closedPort();
    const std::string fixedServer = "http://127.0.0.1:" + std::to_string(port);
    if (port == 0
        || !ProgramSession::runProgramOnce(setup, {"--overrideserverurl", fixedServer},
                                           QStringLiteral("override.out"))) {
        fprintf(stderr, "The fixed server address was not stored\n");
        ProgramSession::stopServer(setup);
        return 1;
    }
    return ProgramRun::exec(setup, argv[0], {}, [argc, argv] {
        TestProgramTexts test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "testprogramtexts.moc"
