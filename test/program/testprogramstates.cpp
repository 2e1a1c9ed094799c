// The desktop program as a user meets it when things go wrong, started as a user starts it: a
// real ZAV::Application on a virtual screen of 1280 x 800 with a window manager and a panel
// (test/xvfb-session.sh), the account and its folder stored by the program's own command line,
// and the test server a program of its own that the test stops and starts again as a machine
// goes down and comes back. Reached through their real entry points: the conflicts dialog from
// the tray's "Resolve conflicts", the account page's folder box once only a refused name is left,
// a file's details without activities, the tray while the server is down and after a sign-out
// (with its log-in), the folder wizard's local folder, the new-folder dialog of the account
// page, the case-clash dialog from its activity row, the tray's rows with a larger font, and the
// account wizard's server page with an error. Each is pictured into TAVREL_SCREENSHOT_DIR in the
// palette TAVREL_SCREENSHOT_PALETTE names (a process per palette).
#include "accounts/accountmanager.h"
#include "accounts/accountstate.h"
#include "app/application.h"
#include "config/theme.h"
#include "desktop/systray.h"
#include "desktop/tesselgui.h"
#include "filedialogs/caseclashfilenamedialog.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "folderwizard/folderwizard.h"
#include "modalbuttonpress.h"
#include "programrun.h"
#include "programsession.h"
#include "screenshots.h"
#include "settings/accountsettings.h"
#include "settings/foldercreationdialog.h"
#include "settings/folderstatusdelegate.h"
#include "settings/folderstatusmodel.h"
#include "settings/folderstatusview.h"
#include "settings/settingsdialog.h"
#include "socketapi/socketapi.h"
#include "syncjournaldb.h"
#include "testutils.h"
#include "trayhostfixture.h"
#include "urlrecorder.h"
#include "widgetshots.h"
#include "wizard/tesselsetupwizard.h"
#include "wizard/tesselwizard.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>
#include <QTimer>
#include <QWizard>

#include <cmath>
#include <csignal>
#include <functional>

using namespace ZAV;
using ProgramRun::chooseFolderMenuEntry;
using ProgramRun::clickAddFolderButton;
using ProgramRun::openTrayWindow;
using ProgramRun::trayItem;
using ProgramRun::visibleTopLevel;

namespace {

ProgramSession::Setup setup;
QString localFolder;

// A long name the sync refuses, for a row with its button.
QString largeFontRefusedName()
{
    return QStringLiteral("Quarterly figures of the northern region: final.txt");
}

Application *app()
{
    return qobject_cast<Application *>(qApp);
}

// The relative luminance of a colour and the contrast of two, as the accessibility guidelines
// measure them (WCAG 2).
double luminance(const QColor &colour)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString trayText(const QString &name)
{
    QQuickItem *label = trayItem(name);
    return label ? label->property("text").toString() : QStringLiteral("<none>");
}

bool isShown(QQuickItem *item)
{
    return item && item->isVisible() && item->width() > 0 && item->height() > 0;
}

QQuickWindow *visibleQuickWindow(const QString &objectName)
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == objectName && window->isVisible())
            return qobject_cast<QQuickWindow *>(window);
    }
    return nullptr;
}

// The item's rectangle on the screen.
QRect globalRect(QQuickItem *item)
{
    const QPointF topLeft = item->mapToGlobal(QPointF(0, 0));
    return QRect(topLeft.toPoint(), QSize(int(item->width()), int(item->height())));
}

// A widget's area in its window's picture.
QRect areaIn(const WidgetShots::Shot &shot, QWidget *window, QWidget *widget,
             const QRect &within = {})
{
    const QRect local = within.isNull() ? widget->rect() : within;
    return QRect(shot.clientOrigin + widget->mapTo(window, local.topLeft()), local.size());
}

// The strongest contrast that a pixel of the area has with the ground: what text on that
// ground reaches at best.
double bestContrast(const QImage &image, const QRect &area, const QColor &ground)
{
    double best = 1;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), ground));
    }
    return best;
}

int pixelsNear(const QImage &image, const QRect &area, const QColor &colour, int tolerance)
{
    int count = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right());
             ++x) {
            if (Screenshots::colourDistance(image.pixelColor(x, y), colour) <= tolerance)
                ++count;
        }
    }
    return count;
}

} // namespace

class TestProgramStates : public QObject
{
    Q_OBJECT

    QString _paletteName;

    tesselGui *gui() const { return app()->gui(); }
    AccountStatePtr accountState() const { return AccountManager::instance()->accounts().first(); }
    Folder *folder() const { return FolderMan::instance()->map().first(); }

    void picture(QQuickWindow *window, const QString &name)
    {
        if (!Screenshots::save(Screenshots::grab(window),
                               QStringLiteral("program-states-%1-%2").arg(name, _paletteName)))
            qWarning("Could not save the picture of %s", qPrintable(name));
    }

    WidgetShots::Shot picture(QWidget *window, const QString &name)
    {
        const WidgetShots::Shot shot = WidgetShots::takeShot(window);
        if (!Screenshots::save(shot.image,
                               QStringLiteral("program-states-%1-%2").arg(name, _paletteName)))
            qWarning("Could not save the picture of %s", qPrintable(name));
        return shot;
    }

    bool openAccountMenu()
    {
        QQuickItem *header = trayItem(QStringLiteral("currentAccountHeaderButton"));
        if (!isShown(header))
            return false;
        TrayHostFixture::click(header);
        return QTest::qWaitFor(
            [] {
                QObject *menu = Systray::instance()->trayWindow()->findChild<QObject *>(
                    QStringLiteral("accountMenu"));
                return menu && menu->property("opened").toBool();
            },
            TestUtils::roundTripWaitMs());
    }

    // The settings window from the tray window's account menu, on the account's page.
    AccountSettings *openAccountPage()
    {
        if (!openTrayWindow() || !openAccountMenu())
            return nullptr;
        QQuickItem *settings = trayItem(QStringLiteral("settingsButton"));
        if (!isShown(settings))
            return nullptr;
        TrayHostFixture::click(settings);
        SettingsDialog *window = nullptr;
        if (!QTest::qWaitFor(
                [&window, this] {
                    window = qobject_cast<SettingsDialog *>(gui()->settingsDialog());
                    return window && window->isVisible()
                        && qobject_cast<AccountSettings *>(window->currentPage());
                },
                TestUtils::roundTripWaitMs())
            || !QTest::qWaitForWindowExposed(window, TestUtils::roundTripWaitMs()))
            return nullptr;
        return qobject_cast<AccountSettings *>(window->currentPage());
    }

    void closeSettingsWindow()
    {
        if (QPointer<QWidget> window = gui()->settingsDialog()) {
            window->close();
            QTRY_VERIFY_WITH_TIMEOUT(!window || !window->isVisible(), TestUtils::roundTripWaitMs());
        }
    }

    // The folder's row of the account page, shown.
    static QRect folderRowRect(AccountSettings *page)
    {
        auto *list = page->findChild<FolderStatusView *>();
        return list ? list->visualRect(page->model()->index(0)) : QRect();
    }

    // notes.txt changed here and on the server while the sync was paused (as the account
    // menu's entry pauses it, so that both sides change first), with what `whilePaused` makes
    // beside it; then the tray window shows "Resolve conflicts" once the runs have left the
    // conflict, and the conflicts dialog is opened from there.
    QQuickWindow *openConflictsDialog(const QByteArray &here, const QByteArray &there,
                                      const std::function<bool()> &whilePaused = {})
    {
        Systray *tray = Systray::instance();
        tray->setSyncIsPaused(true);
        // A run under way ends first.
        if (!QTest::qWaitFor([this] { return folder()->syncPaused() && !folder()->isBusy(); },
                             TestUtils::syncRunWaitMs())
            || !writeFile(localFolder + QStringLiteral("/notes.txt"), here)
            || (whilePaused && !whilePaused())
            || !ProgramSession::putFile(setup, QStringLiteral("notes.txt"), there))
            return nullptr;
        tray->setSyncIsPaused(false);
        const auto shown = [](const char *name) { return isShown(trayItem(QLatin1String(name))); };
        if (!openTrayWindow()
            || !QTest::qWaitFor(
                [&] { return shown("syncNowButton") || shown("resolveConflictsButton"); },
                TestUtils::roundTripWaitMs()))
            return nullptr;
        if (shown("syncNowButton"))
            TrayHostFixture::click(trayItem(QStringLiteral("syncNowButton")));
        if (!QTest::qWaitFor([&] { return shown("resolveConflictsButton"); }, 90000))
            return nullptr;
        // A person reads the strip before choosing: what the user does within the engine's own
        // echo of its run (3 s) is taken for the engine's.
        QTest::qWait(4000);
        picture(tray->trayWindow(), QStringLiteral("tray-conflict"));
        TrayHostFixture::click(trayItem(QStringLiteral("resolveConflictsButton")));
        QQuickWindow *dialog = nullptr;
        if (!QTest::qWaitFor(
                [&dialog] {
                    return (dialog = visibleQuickWindow(QStringLiteral("resolveConflictsDialog")));
                },
                TestUtils::roundTripWaitMs())
            || !QTest::qWaitForWindowExposed(dialog, TestUtils::roundTripWaitMs()))
            return nullptr;
        return dialog;
    }

private slots:
    // A test that failed half-way leaves no window of its own in the way of the next.
    void cleanup()
    {
        if (QQuickWindow *dialog = visibleQuickWindow(QStringLiteral("resolveConflictsDialog")))
            dialog->close();
        if (QWidget *wizard = visibleTopLevel<FolderWizard>())
            wizard->close();
        if (QWidget *dialog = visibleTopLevel<FolderCreationDialog>())
            dialog->close();
        if (QWidget *dialog = visibleTopLevel<CaseClashFilenameDialog>())
            dialog->close();
        if (TesselWizard *wizard = TesselSetupWizard::runningWizard())
            wizard->close();
        if (QWidget *settings = gui()->settingsDialog())
            settings->close();
        QTest::qWait(200);
    }

    void initTestCase()
    {
        QVERIFY(app());
        QVERIFY(!app()->exitCodeAtStart());
        QVERIFY(gui());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        _paletteName = qEnvironmentVariable("TAVREL_SCREENSHOT_PALETTE", QStringLiteral("light"));
        // The desktop's palette, as a theme gives it to the program.
        QApplication::setPalette(_paletteName == QLatin1String("dark")
                                     ? Screenshots::darkPalette()
                                     : Screenshots::lightPalette());
        QCOMPARE(Theme::instance()->darkMode(), _paletteName == QLatin1String("dark"));

        QCOMPARE(AccountManager::instance()->accounts().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(accountState()->isConnected(), 60000);
        QCOMPARE(FolderMan::instance()->map().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(localFolder + QStringLiteral("/notes.txt")),
                                 120000);
        // A name refused from the start (the larger font's run) leaves a problem, not an error.
        const SyncResult::Status settled = qEnvironmentVariableIsSet("TAVREL_DESKTOP_FONT_PIXELS")
            ? SyncResult::Problem
            : SyncResult::Success;
        QTRY_VERIFY_WITH_TIMEOUT(!folder()->isBusy() && folder()->syncResult().status() == settled,
                                 120000);
    }

    // A file changed here and on the server: "Resolve conflicts" opens the dialog, which fits
    // the screen's free area with its buttons (the screen is 800 high, the dialog asks for 800
    // and the panel takes its strip) and counts the conflict in the singular. A name the sync
    // refuses is made beside it, for the next test.
    void testConflictsDialogFitsTheScreen()
    {
        QQuickWindow *dialog = openConflictsDialog("edited here\n", "edited on the server\n", [] {
            return writeFile(localFolder + QStringLiteral("/bad:name.txt"), "a name refused\n");
        });
        QVERIFY(dialog);

        const QRect area = dialog->screen()->availableGeometry();
        QVERIFY2(area.height() < dialog->screen()->geometry().height(),
                 "the panel takes no room of the screen");
        QTRY_VERIFY2_WITH_TIMEOUT(
            area.contains(dialog->frameGeometry()),
            qPrintable(QStringLiteral("the dialog (%1, %2 %3 x %4) sticks out of the "
                                      "screen's free area (%5 x %6)")
                           .arg(dialog->frameGeometry().x())
                           .arg(dialog->frameGeometry().y())
                           .arg(dialog->frameGeometry().width())
                           .arg(dialog->frameGeometry().height())
                           .arg(area.width())
                           .arg(area.height())),
            TestUtils::roundTripWaitMs());
        QQuickItem *resolve = TrayHostFixture::findItem(dialog->contentItem(),
                                                        QStringLiteral("resolveConflictsButton"));
        QQuickItem *cancel = TrayHostFixture::findItem(dialog->contentItem(),
                                                       QStringLiteral("cancelConflictsButton"));
        QVERIFY(isShown(resolve) && isShown(cancel));
        // The content follows the window's new height a moment later (slow builds show it).
        for (QQuickItem *button : {resolve, cancel}) {
            QTRY_VERIFY2_WITH_TIMEOUT(
                area.contains(globalRect(button)),
                qPrintable(button->objectName() + QStringLiteral(" lies off the free area")),
                TestUtils::roundTripWaitMs());
        }
        // The wide screen keeps the dialog's own width.
        QCOMPARE(dialog->width(), 600);
        picture(dialog, QStringLiteral("conflicts-dialog"));
        QQuickItem *title
            = TrayHostFixture::findItem(dialog->contentItem(), QStringLiteral("conflictsTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("1 file in conflict"));

        // The local version wins; the dialog goes.
        QQuickItem *allLocal = TrayHostFixture::findItem(
            dialog->contentItem(), QStringLiteral("selectAllConflictingFiles"));
        QVERIFY(allLocal);
        TrayHostFixture::click(allLocal);
        QTRY_VERIFY_WITH_TIMEOUT(allLocal->property("checked").toBool(),
                                 TestUtils::roundTripWaitMs());
        TrayHostFixture::click(resolve);
        QTRY_VERIFY_WITH_TIMEOUT(!visibleQuickWindow(QStringLiteral("resolveConflictsDialog")),
                                 TestUtils::roundTripWaitMs());
        QTRY_COMPARE_WITH_TIMEOUT(readFile(setup.serverFolder + QStringLiteral("/notes.txt")),
                                  QByteArray("edited here\n"), 60000);
    }

    // Every conflict solved, only the refused name is left: the folder's box on the account
    // page says so, not that conflicts are left, and its text is read on its fill (4.5:1).
    void testFolderBoxTellsWhatIsLeft()
    {
        QTRY_VERIFY_WITH_TIMEOUT(
            folder()->journalDb()->conflictRecordPaths().isEmpty() && !folder()->isBusy(), 60000);
        AccountSettings *page = openAccountPage();
        QVERIFY(page);
        const QModelIndex row = page->model()->index(0);
        QTRY_COMPARE_WITH_TIMEOUT(
            row.data(FolderStatusModel::ConflictMessagesRole).toStringList(),
            QStringList{QStringLiteral(
                "Some files or folders have names that cannot be synced. Click for details.")},
            60000);
        auto *list = page->findChild<FolderStatusView *>();
        QVERIFY(list);
        QTest::qWait(300);
        QWidget *window = page->window();
        const WidgetShots::Shot shot = picture(window, QStringLiteral("settings-folder-box"));
        const QRect boxes = areaIn(shot, window, list->viewport(),
                                   FolderStatusDelegate::messageBoxesArea(folderRowRect(page)));
        const QColor fill(0xba, 0xba, 0x4d);
        QVERIFY2(pixelsNear(shot.image, boxes, fill, 12) > 200, "no box of the conflicts' colour");
        const double best = bestContrast(shot.image, boxes, fill);
        QVERIFY2(
            best >= 4.5,
            qPrintable(
                QStringLiteral("the box's text reaches %1:1 on its fill").arg(best, 0, 'f', 2)));
        closeSettingsWindow();
    }

    // The server's version wins for every file ("All server versions", and yes to deleting the
    // local copy): the run that follows takes the conflict's row away, and "Resolve conflicts"
    // goes with it, for "Sync now".
    void testServerVersionsEndTheConflicts()
    {
        QQuickWindow *dialog = openConflictsDialog("mine\n", "the server's\n");
        QVERIFY(dialog);
        QQuickItem *allServer = TrayHostFixture::findItem(dialog->contentItem(),
                                                          QStringLiteral("selectAllExistingFiles"));
        QVERIFY(allServer);
        TrayHostFixture::click(allServer);
        QTRY_VERIFY_WITH_TIMEOUT(allServer->property("checked").toBool(),
                                 TestUtils::roundTripWaitMs());
        ModalButtonPress deleteLocal(QDialogButtonBox::Yes);
        TrayHostFixture::click(TrayHostFixture::findItem(dialog->contentItem(),
                                                         QStringLiteral("resolveConflictsButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!visibleQuickWindow(QStringLiteral("resolveConflictsDialog")),
                                 TestUtils::roundTripWaitMs());
        QCOMPARE(deleteLocal.answered, 1);
        QCOMPARE(readFile(localFolder + QStringLiteral("/notes.txt")),
                 QByteArray("the server's\n"));

        QVERIFY(openTrayWindow());
        QTRY_VERIFY_WITH_TIMEOUT(!isShown(trayItem(QStringLiteral("resolveConflictsButton")))
                                     && isShown(trayItem(QStringLiteral("syncNowButton"))),
                                 60000);
        QTRY_VERIFY_WITH_TIMEOUT(folder()->journalDb()->conflictRecordPaths().isEmpty(), 60000);
    }

    // A file without activities: its details say so, the text whole and seen in either palette.
    void testFileDetailsWithoutActivities()
    {
        const QString file = localFolder + QStringLiteral("/Documents");
        QLocalSocket socket;
        socket.connectToServer(SocketApi::serverPath());
        QVERIFY(socket.waitForConnected(3000));
        socket.write("ACTIVITY:" + file.toUtf8() + '\n');
        QVERIFY(socket.waitForBytesWritten(3000));
        QTRY_VERIFY_WITH_TIMEOUT(!Systray::instance()->fileDetailsWindows().isEmpty(),
                                 TestUtils::roundTripWaitMs());
        QQuickWindow *window = Systray::instance()->fileDetailsWindows().constLast();
        QVERIFY(QTest::qWaitForWindowExposed(window, TestUtils::roundTripWaitMs()));
        QQuickItem *list = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (list = TrayHostFixture::findItem(
                 window->contentItem(), QStringLiteral("activityList"),
                 [](QQuickItem *item) { return item->isVisible() && item->width() > 0; })),
            TestUtils::roundTripWaitMs());
        QQuickItem *label = TrayHostFixture::findItem(
            window->contentItem(), QStringLiteral("activityListPlaceholderLabel"));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(label), 20000);
        QTest::qWait(500);
        const QImage shot = Screenshots::grab(window);
        Screenshots::save(shot,
                          QStringLiteral("program-states-file-details-empty-%1").arg(_paletteName));
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        const QRectF text = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
        QVERIFY2(shown.contains(text),
                 qPrintable(QStringLiteral("the text (%1 to %2) is cut by the list (%3 to %4)")
                                .arg(text.top())
                                .arg(text.bottom())
                                .arg(shown.top())
                                .arg(shown.bottom())));
        const QColor ground = Screenshots::pixelAt(shot, label, QPointF(1, 1));
        const QRect textArea = text.toRect();
        const int seen = Screenshots::pixelsStandingOut(shot, textArea, ground, 80);
        QVERIFY2(seen > 30, qPrintable(QStringLiteral("%1 pixels of the text are seen").arg(seen)));
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!Systray::instance()->raiseFileDetailsWindows(),
                                 TestUtils::roundTripWaitMs());
    }

    // The server stops: within seconds of the first request it refuses (the run of an edit
    // made meanwhile), not at the account's next round of checks, the tray says the account is
    // offline and why, and the avatar loses its online mark; the edit goes up once the server is
    // back.
    void testServerGoesDown()
    {
        QQuickWindow *tray = openTrayWindow();
        QVERIFY(tray);
        QTRY_VERIFY_WITH_TIMEOUT(trayText(QStringLiteral("syncStatusString"))
                                     != QLatin1String("Offline"),
                                 TestUtils::roundTripWaitMs());
        QQuickItem *mark = trayItem(QStringLiteral("currentAccountStatusIndicator"));
        QVERIFY(mark);
        QTRY_VERIFY_WITH_TIMEOUT(mark->isVisible(), TestUtils::roundTripWaitMs());
        const quint16 port = setup.serverPort;
        ProgramSession::stopServer(setup);
        QVERIFY(writeFile(localFolder + QStringLiteral("/offline.txt"), "written offline\n"));

        QTRY_COMPARE_WITH_TIMEOUT(trayText(QStringLiteral("syncStatusString")),
                                  QStringLiteral("Offline"), 40000);
        QCOMPARE(accountState()->state(), AccountState::NetworkError);
        QTRY_COMPARE_WITH_TIMEOUT(trayText(QStringLiteral("syncStatusDetailString")),
                                  QStringLiteral("Network error: Connection refused"),
                                  TestUtils::roundTripWaitMs());
        QVERIFY(!mark->isVisible());
        QVERIFY(!isShown(trayItem(QStringLiteral("logInButton"))));
        tray = openTrayWindow();
        QVERIFY(tray);
        picture(tray, QStringLiteral("tray-server-down"));

        QVERIFY(ProgramSession::startServer(setup, port));
        QTRY_VERIFY_WITH_TIMEOUT(accountState()->isConnected(), 150000);
        QTRY_COMPARE_WITH_TIMEOUT(trayText(QStringLiteral("syncStatusDetailString")), QString(),
                                  TestUtils::roundTripWaitMs());
        QTRY_VERIFY_WITH_TIMEOUT(mark->isVisible(), TestUtils::roundTripWaitMs());
        QTRY_COMPARE_WITH_TIMEOUT(readFile(setup.serverFolder + QStringLiteral("/offline.txt")),
                                  QByteArray("written offline\n"), 60000);
    }

    // Signed out from the account menu, the tray says so (not "Offline": the server is there)
    // and offers to log in again; what was written meanwhile goes up after that.
    void testSignOutAndLogInFromTheTray()
    {
        QQuickWindow *tray = openTrayWindow();
        QVERIFY(tray);
        QVERIFY(openAccountMenu());
        QQuickItem *line = trayItem(QStringLiteral("userLine0"));
        QVERIFY(line);
        TrayHostFixture::click(TrayHostFixture::findItem(line, QStringLiteral("userMoreButton")));
        QQuickItem *logOut = trayItem(QStringLiteral("logInOutButton"));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(logOut), TestUtils::roundTripWaitMs());
        QCOMPARE(logOut->property("text").toString(), QStringLiteral("Log out"));
        TrayHostFixture::click(logOut);
        QTRY_VERIFY_WITH_TIMEOUT(accountState()->isSignedOut(), TestUtils::roundTripWaitMs());
        QVERIFY(writeFile(localFolder + QStringLiteral("/while-signed-out.txt"), "kept\n"));

        tray = openTrayWindow();
        QVERIFY(tray);
        QTRY_COMPARE_WITH_TIMEOUT(trayText(QStringLiteral("syncStatusString")),
                                  QStringLiteral("Signed out"), TestUtils::roundTripWaitMs());
        QVERIFY(!isShown(trayItem(QStringLiteral("syncStatusDetailString"))));
        QQuickItem *logIn = trayItem(QStringLiteral("logInButton"));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(logIn), TestUtils::roundTripWaitMs());
        QCOMPARE(logIn->property("text").toString(), QStringLiteral("Log in"));
        QTest::qWait(300);
        picture(tray, QStringLiteral("tray-signed-out"));
        // The refused name's row has its button whole, its label not cut, where the row has
        // room for it, and inside the window.
        QQuickItem *refused = TrayHostFixture::findItem(
            tray->contentItem(), QStringLiteral("activityItem"), [](QQuickItem *row) {
                QQuickItem *title
                    = TrayHostFixture::findItem(row, QStringLiteral("activityTitleLabel"));
                return title && title->property("text").toString() == QLatin1String("bad:name.txt");
            });
        QVERIFY(refused);
        QQuickItem *rename
            = TrayHostFixture::findItem(refused, QStringLiteral("activityActionButton0"));
        QVERIFY(isShown(rename));
        QVERIFY2(rename->width() >= rename->implicitWidth(),
                 qPrintable(QStringLiteral("the button is %1 wide of its %2")
                                .arg(rename->width())
                                .arg(rename->implicitWidth())));
        QVERIFY(rename->mapToScene(QPointF(rename->width(), 0)).x() <= tray->width());

        // The log-in is the browser's, as the account's first was: the program opens the
        // server's login page, where the person grants the access.
        OpenedUrls browser;
        TrayHostFixture::click(logIn);
        QTRY_VERIFY_WITH_TIMEOUT(!browser.opened.isEmpty(), 20000);
        const QUrl loginPage = browser.opened.constLast();
        QVERIFY2(loginPage.path().contains(QLatin1String("/login/v2/flow/")),
                 qPrintable(loginPage.toString()));
        QVERIFY(ProgramSession::postForm(
            setup, QStringLiteral("/index.php/login/v2/grant"),
            "flow=" + loginPage.path().section(QLatin1Char('/'), -1).toUtf8()
                + "&user=" + ProgramSession::userC + "&password=" + ProgramSession::userPasswordC));
        QTRY_VERIFY_WITH_TIMEOUT(accountState()->isConnected(), 90000);
        QTRY_VERIFY_WITH_TIMEOUT(!isShown(trayItem(QStringLiteral("logInButton"))),
                                 TestUtils::roundTripWaitMs());
        QTRY_COMPARE_WITH_TIMEOUT(
            readFile(setup.serverFolder + QStringLiteral("/while-signed-out.txt")),
            QByteArray("kept\n"), 60000);

        // The server restarts on its folder and still takes the login it granted: the account
        // is never signed out, and a file put there meanwhile comes down.
        QSignalSpy states(accountState().data(), &AccountState::stateChanged);
        const quint16 port = setup.serverPort;
        ProgramSession::stopServer(setup);
        QVERIFY(ProgramSession::startServer(setup, port));
        QVERIFY(ProgramSession::putFile(setup, QStringLiteral("after-restart.txt"), "new\n"));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(localFolder + QStringLiteral("/after-restart.txt")),
                                  QByteArray("new\n"), 150000);
        for (const QList<QVariant> &state : std::as_const(states))
            QVERIFY(state.at(0).value<AccountState::State>() != AccountState::SignedOut);
        QVERIFY(accountState()->isConnected());
    }

    // A desktop with a larger font (TAVREL_DESKTOP_FONT_PIXELS, set before the program starts,
    // as a desktop's font is): the tray's rows wrap their texts and their buttons give way, so
    // that nothing of a row runs past the list's right edge. A refused name, in the folder before
    // the program started, gives a row with a button.
    void testTrayRowsWithALargerFont()
    {
        const int pixels = qEnvironmentVariableIntValue("TAVREL_DESKTOP_FONT_PIXELS");
        if (pixels == 0)
            QSKIP("the desktop's font is the usual one here");
        const QString name = largeFontRefusedName();
        QQuickWindow *tray = openTrayWindow();
        QVERIFY(tray);
        QQuickItem *list = TrayHostFixture::findItem(
            tray->contentItem(), QStringLiteral("activityList"),
            [](QQuickItem *item) { return item->inherits("QQuickListView"); });
        QVERIFY(list);
        QQuickItem *title = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (title = TrayHostFixture::findItem(list, QStringLiteral("activityTitleLabel"),
                                               [&name](QQuickItem *item) {
                                                   return isShown(item)
                                                       && item->property("text").toString() == name;
                                               })),
            90000);
        QCOMPARE(title->property("font").value<QFont>().pixelSize(), pixels);
        QTest::qWait(500);
        const qreal right = list->mapToScene(QPointF(list->width(), 0)).x();
        int rows = 0;
        QList<QQuickItem *> shownRows;
        for (QList<QQuickItem *> items{list}; !items.isEmpty();) {
            QQuickItem *item = items.takeFirst();
            if (item->objectName() == QLatin1String("activityItem") && isShown(item))
                shownRows.append(item);
            else
                items.append(item->childItems());
        }
        for (QQuickItem *row : std::as_const(shownRows)) {
            ++rows;
            QList<QQuickItem *> pending{row};
            while (!pending.isEmpty()) {
                QQuickItem *part = pending.takeFirst();
                if (!isShown(part))
                    continue;
                const qreal partRight = part->mapToScene(QPointF(part->width(), 0)).x();
                QVERIFY2(partRight <= right + 1,
                         qPrintable(QStringLiteral("%1 (%2) ends at %3, the list at %4")
                                        .arg(part->objectName(),
                                             QString::fromLatin1(part->metaObject()->className()))
                                        .arg(partRight)
                                        .arg(right)));
                pending.append(part->childItems());
            }
        }
        QVERIFY(rows > 0);
        picture(tray, QStringLiteral("tray-larger-font"));
    }

    // The folder wizard says on its first page why a local folder cannot be made, and stays
    // there with the path as typed.
    void testFolderWizardRefusesAFolderItCannotMake()
    {
        const QString unentered = QDir::homePath() + QStringLiteral("/unentered");
        QVERIFY(QDir().mkpath(unentered));
        QVERIFY(QFile::setPermissions(unentered, QFile::ReadOwner | QFile::WriteOwner));
        const auto restore = qScopeGuard([&unentered] {
            QFile::setPermissions(unentered,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        AccountSettings *page = openAccountPage();
        QVERIFY(page);
        auto *list = page->findChild<FolderStatusView *>();
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(accountState()->isConnected(), 60000);
        const QModelIndex addRow = page->model()->index(1);
        QTRY_VERIFY_WITH_TIMEOUT(list->visualRect(addRow).isValid(), TestUtils::roundTripWaitMs());
        clickAddFolderButton(list, addRow);
        FolderWizard *wizard = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((wizard = visibleTopLevel<FolderWizard>()),
                                 TestUtils::roundTripWaitMs());
        QVERIFY(QTest::qWaitForWindowExposed(wizard, TestUtils::roundTripWaitMs()));
        auto *edit
            = wizard->currentPage()->findChild<QLineEdit *>(QStringLiteral("localFolderLineEdit"));
        auto *warning = wizard->currentPage()->findChild<QLabel *>(QStringLiteral("warnLabel"));
        QVERIFY(edit && warning);
        const int firstPage = wizard->currentId();

        for (const QString &path :
             {QString(unentered + QStringLiteral("/sync")), QStringLiteral("/proc/x/sync")}) {
            edit->selectAll();
            QTest::keyClicks(edit, path);
            QAbstractButton *next = wizard->button(QWizard::NextButton);
            if (next->isEnabled())
                QTest::mouseClick(next, Qt::LeftButton);
            QCOMPARE(wizard->currentId(), firstPage);
            QVERIFY2(warning->isVisible(), qPrintable(path));
            QCOMPARE(edit->text(), path);
        }
        edit->selectAll();
        QTest::keyClicks(edit, unentered + QStringLiteral("/sync"));
        QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
        QCOMPARE(warning->text(),
                 QStringLiteral("<b>Warning:</b> The folder %1/sync cannot be made: Permission "
                                "denied")
                     .arg(unentered));
        picture(wizard, QStringLiteral("folder-wizard-refused"));
        wizard->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!visibleTopLevel<FolderWizard>(), TestUtils::roundTripWaitMs());
        closeSettingsWindow();
    }

    // "Create new folder" of the account page refuses a name the sync would refuse, with its
    // reason, as it is typed.
    void testNewFolderRefusesANameTheSyncRefuses()
    {
        AccountSettings *page = openAccountPage();
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(folderRowRect(page).isValid(), TestUtils::roundTripWaitMs());
        QVERIFY(chooseFolderMenuEntry(page, QStringLiteral("Create new folder")));
        FolderCreationDialog *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = visibleTopLevel<FolderCreationDialog>()),
                                 TestUtils::roundTripWaitMs());
        QVERIFY(QTest::qWaitForWindowExposed(dialog, TestUtils::roundTripWaitMs()));
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("newFolderNameEdit"));
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("labelErrorMessage"));
        QVERIFY(edit && label);
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("bad:name"));
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(),
                 QStringLiteral("Folder name containing the character \":\" is not "
                                "supported on the systems of other clients (Windows)."));
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons && !buttons->button(QDialogButtonBox::Ok)->isEnabled());
        picture(dialog, QStringLiteral("new-folder-refused"));
        dialog->reject();
        QVERIFY(!QFileInfo::exists(localFolder + QStringLiteral("/bad:name")));
        closeSettingsWindow();
    }

    // Two names on the server that differ only by case: the case-clash dialog, opened from its
    // activity row, refuses a new name that would clash again, as it is typed.
    void testCaseClashDialogRefusesAClashingName()
    {
        QVERIFY(ProgramSession::putFile(setup, QStringLiteral("Clash.txt"), "upper\n"));
        QVERIFY(ProgramSession::putFile(setup, QStringLiteral("clash.txt"), "lower\n"));
        QQuickWindow *tray = openTrayWindow();
        QVERIFY(tray);
        QQuickItem *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = TrayHostFixture::findItem(
                                      tray->contentItem(), QStringLiteral("activityItem"),
                                      [](QQuickItem *item) {
                                          QQuickItem *info = TrayHostFixture::findItem(
                                              item, QStringLiteral("activityInfoLabel"));
                                          return info
                                              && info->property("text").toString().startsWith(
                                                  QLatin1String("Case Clash Conflict"));
                                      })),
                                 60000);
        TrayHostFixture::click(row);
        CaseClashFilenameDialog *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = visibleTopLevel<CaseClashFilenameDialog>()),
                                 TestUtils::roundTripWaitMs());
        QVERIFY(QTest::qWaitForWindowExposed(dialog, TestUtils::roundTripWaitMs()));
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("filenameLineEdit"));
        auto *error = dialog->findChild<QLabel *>(QStringLiteral("errorLabel"));
        QVERIFY(edit && error);
        QTRY_VERIFY_WITH_TIMEOUT(edit->isEnabled(), TestUtils::roundTripWaitMs());
        const QString clashing = edit->text().compare(QLatin1String("clash.txt")) == 0
            ? QStringLiteral("CLASH.txt")
            : QStringLiteral("clash.TXT");
        edit->selectAll();
        QTest::keyClicks(edit, clashing);
        QVERIFY2(
            error->text().endsWith(
                QStringLiteral(
                    "is in this folder already. %1 does not support equal file names with only "
                    "letter casing differences.")
                    .arg(QSysInfo::prettyProductName())),
            qPrintable(error->text()));
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons && !buttons->button(QDialogButtonBox::Ok)->isEnabled());
        picture(dialog, QStringLiteral("case-clash-refused"));
        dialog->reject();
    }

    // The account wizard's server page keeps its logo whole while it shows an error.
    void testAccountWizardLogoWithAnError()
    {
        QVERIFY(openTrayWindow());
        QVERIFY(openAccountMenu());
        QQuickItem *add = trayItem(QStringLiteral("addAccountButton"));
        QVERIFY(isShown(add));
        TrayHostFixture::click(add);
        QTRY_VERIFY_WITH_TIMEOUT(TesselSetupWizard::runningWizard()
                                     && TesselSetupWizard::runningWizard()->isVisible(),
                                 TestUtils::roundTripWaitMs());
        QPointer<TesselWizard> wizard = TesselSetupWizard::runningWizard();
        QVERIFY(QTest::qWaitForWindowExposed(wizard, TestUtils::roundTripWaitMs()));
        auto *logIn
            = wizard->currentPage()->findChild<QAbstractButton *>(QStringLiteral("loginButton"));
        QVERIFY(logIn);
        QTest::mouseClick(logIn, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(wizard->currentId(), int(TesselWizard::Page_ServerSetup),
                                  TestUtils::roundTripWaitMs());
        auto *address = wizard->currentPage()->findChild<QLineEdit *>(QStringLiteral("leUrl"));
        QVERIFY(address);
        address->selectAll();
        QTest::keyClicks(address, QStringLiteral("http://127.0.0.1:1"));
        QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
        auto *error = wizard->currentPage()->findChild<QLabel *>(QStringLiteral("errorLabel"));
        QVERIFY(error);
        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible() && !error->text().isEmpty(), 30000);
        QTest::qWait(300);
        auto *logo = wizard->currentPage()->findChild<QLabel *>(QStringLiteral("logoLabel"));
        QVERIFY(logo);
        const int pictureHeight = logo->pixmap().deviceIndependentSize().toSize().height();
        QVERIFY2(logo->height() >= pictureHeight,
                 qPrintable(QStringLiteral("the logo's label is %1 high, its picture %2")
                                .arg(logo->height())
                                .arg(pictureHeight)));
        QVERIFY(logo->mapTo(wizard, QPoint()).y() >= 0);
        picture(wizard, QStringLiteral("account-wizard-error"));
        wizard->close();
        QTRY_VERIFY_WITH_TIMEOUT(!TesselSetupWizard::runningWizard(), TestUtils::roundTripWaitMs());
    }
};

int main(int argc, char **argv)
{
    // Ignored when the pipe to a child that ended is written to.
    signal(SIGPIPE, SIG_IGN);
    // Pushed changes, as the account's server gives them; gone by itself should the test end
    // without stopping it.
    setup.serverOptions = {"--push", "--max-seconds", "1800"};
    if (!ProgramRun::setUp(setup))
        return 1;
    localFolder = setup.localFolder;
    // The desktop's font, as the program finds it when it starts.
    if (const int pixels = qEnvironmentVariableIntValue("TAVREL_DESKTOP_FONT_PIXELS")) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(pixels);
        QGuiApplication::setFont(font);
        QDir().mkpath(localFolder);
        if (!writeFile(localFolder + QLatin1Char('/') + largeFontRefusedName(), "refused\n"))
            return 1;
    }

    return ProgramRun::exec(setup, argv[0], {}, [argc, argv] {
        TestProgramStates test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "testprogramstates.moc"
