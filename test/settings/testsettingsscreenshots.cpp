// The settings window and its dialogs as a person sees them, on a virtual screen with a window
// manager, in a light and a dark palette: each picture is taken from the screen with its frame
// and kept under TAVREL_SCREENSHOT_DIR for review. The checks look at the layout (texts have
// their room, nothing overlaps) and a few pixels: the window's colour, text on it, the chosen
// tool-bar entry in the highlight colour.
#include "accounts/accountmanager.h"
#include "accounts/proxyauthdialog.h"
#include "app/programmakers.h"
#include "config/configfile.h"
#include "desktopaccountfixture.h"
#include "screenshots.h"
#include "settings/accountsettings.h"
#include "settings/foldercreationdialog.h"
#include "settings/ignorelisteditor.h"
#include "settings/legalnotice.h"
#include "settings/logbrowser.h"
#include "settings/networksettings.h"
#include "settings/settingsdialog.h"
#include "settingsfixture.h"
#include "testutils.h"
#include "widgetshots.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

using Screenshots::colourDistance;
using Screenshots::framePercentStandingOut;
using TestUtils::namedChild;
using WidgetShots::indicatorArea;
using WidgetShots::Shot;
using WidgetShots::takeShot;
using WidgetShots::verifyColours;
using WidgetShots::verifyLayout;

namespace {

// The tag of the running data row ends the file name, so the rows of a test do not overwrite each
// other: "settings-general" in row "dark" is kept as "settings-general-dark". A test without rows
// has no tag, and its name would end in the bare dash. When saving fails, QVERIFY leaves only this
// helper; the failure is recorded and the calling test goes on.
void save(const Shot &shot, const QString &name)
{
    QVERIFY(Screenshots::save(shot.image,
                              name + QLatin1Char('-') + QLatin1String(QTest::currentDataTag())));
}

// The palette belongs to the whole application, so it outlives the test that sets it and cleanup()
// has to put it back. The tests call this before they make their windows.
void usePalette(bool dark)
{
    QApplication::setPalette(dark ? Screenshots::darkPalette()
                                  : QApplication::style()->standardPalette());
}

// Finds a tool-bar entry by its exact text and takes the first match. An account's entry goes by
// the account's display name. Null when no entry has that text.
QAction *entry(ZAV::SettingsDialog &dialog, const QString &text)
{
    for (QAction *action : dialog.findChild<QToolBar *>()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The frame of the button's box (unchecked) stands out of the field it encloses.
void verifyIndicatorFrame(const Shot &shot, QWidget *window, QAbstractButton *button)
{
    // The indicator's place is moved twice: from the button to the window, then by the client
    // origin, because the picture also holds the window's frame. The button must therefore be a
    // descendant of the window.
    const QRect box
        = indicatorArea(button).translated(button->mapTo(window, QPoint()) + shot.clientOrigin);
    const int frame
        = framePercentStandingOut(shot.image, box, button->palette().color(QPalette::Base));
    // The check is a share and not an exact match: 30 percent passes, 29 fails, and the message
    // names the button and the share measured.
    QVERIFY2(frame >= 30,
             qPrintable(button->objectName() + QStringLiteral(": ") + QString::number(frame)
                        + QStringLiteral("% of the frame stand out")));
}

} // namespace

// The fixture and the global account manager live through all rows of all tests; only the palette
// and the window makers are set again around each row. What one row adds to the manager is still
// there for the next.
class TestSettingsScreenshots : public QObject
{
    Q_OBJECT

    // An account of the test server with folders, whose page is the real account page.
    std::unique_ptr<SettingsFixture> _server;

private slots:
    void initTestCase()
    {
        // Registered under its written name, by which queued signals and signal spies look the
        // type up.
        qRegisterMetaType<ZAV::Folder::Map>("ZAV::Folder::Map");
        // Comes before the fixture and the first window, so that nothing is built with another
        // look.
        WidgetShots::useProgramLook();
        _server = std::make_unique<SettingsFixture>();
        _server->mkdirs({QStringLiteral("/Documents"), QStringLiteral("/Photos")});
        QVERIFY(_server->addFolder(QStringLiteral("f"), QStringLiteral("Home")));
        // The manager shares the fixture's own account state and now holds one account.
        // testSettingsWindow() takes that count as the sign that its two further accounts are
        // still to be added.
        ZAV::AccountManager::instance()->addAccountState(_server->folders().accountStatePtr());
    }

    // The windows' makers as the program has them (the fixture forgets the page's dialogs).
    void init() { ZAV::installWindowMakers(); }

    // The order matters: the manager lets go of the shared account first, then the fixture, and
    // only then is there something to wait for. Left to the destructor, the fixture would still
    // hold its account during the wait.
    void cleanupTestCase()
    {
        removeAllAccounts();
        _server.reset();
        waitForAccountsMadeToGo();
    }

    // Runs after each data row, also after one that failed halfway, so a dark palette does not
    // leak into the next test.
    void cleanup() { QApplication::setPalette(QApplication::style()->standardPalette()); }

    // The other two tests call this for their rows as well, and save() puts the row names into the
    // file names, so a renamed row renames all the pictures.
    void testSettingsWindow_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Each page of the window with three accounts: the account page (of the account with a
    // folder, its folders and its connection settings), General and Network.
    void testSettingsWindow()
    {
        QFETCH(bool, dark);
        usePalette(dark);
        // True in the first row only: "light" raises the count from one to three, "dark" finds
        // three and adds nothing. Without the test the dark window would list five accounts.
        if (ZAV::AccountManager::instance()->accounts().size() == 1) {
            for (const char *host :
                 {"https://cloud.brennic.example.invalid:8443", "https://files.example.invalid"}) {
                // Names under .invalid are reserved and do not resolve, so these two accounts only
                // fill the tool bar and reach no server.
                ZAV::AccountPtr account = ZAV::AccountManager::createAccount();
                account->setUrl(QUrl(QLatin1String(host)));
                account->setDavUser(QStringLiteral("anna"));
                ZAV::AccountManager::instance()->addAccount(account);
            }
        }
        ZAV::SettingsDialog dialog(nullptr);
        dialog.resize(820, 640);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, TestUtils::roundTripWaitMs()));
        QTest::qWait(20);

        const ZAV::AccountPtr first = _server->account();
        // The first account stands here twice because its page has two tabs to show. The picture's
        // name also steers the loop: it selects the tab and the checks that follow.
        const QList<std::pair<QString, QString>> pages{
            {first->displayName(), QStringLiteral("settings-account")},
            {first->displayName(), QStringLiteral("settings-account-connection")},
            {QStringLiteral("General"), QStringLiteral("settings-general")},
            {QStringLiteral("Network"), QStringLiteral("settings-network")}};
        for (const auto &[text, name] : pages) {
            QAction *action = entry(dialog, text);
            QVERIFY2(action, qPrintable(text));
            action->trigger();
            if (name.startsWith(QLatin1String("settings-account"))) {
                // The program's own account page, on the tab of the picture.
                auto *page = qobject_cast<ZAV::AccountSettings *>(dialog.currentPage());
                // The cast gives null if the window makers supplied another kind of page; init()
                // has to have run.
                QVERIFY(page);
                auto *tabs = namedChild<QTabWidget>(page, "tabWidget");
                // Both account pictures come through here: "settings-account" takes tab 0,
                // "settings-account-connection" tab 1.
                tabs->setCurrentIndex(name.endsWith(QLatin1String("connection")) ? 1 : 0);
                QTRY_VERIFY(page->model()->rowCount() > 0);
                // A first row only says that the list is no longer empty; the pause gives the rest
                // of the page time to arrive before the picture.
                QTest::qWait(300);
            }
            // The saved picture and the pixel checks below share this one shot, so nothing may
            // change the window between here and the last colour check.
            const Shot shot = takeShot(&dialog);
            save(shot, name);
            if (name == QLatin1String("settings-general")) {
                verifyLayout(dialog.currentPage());
                verifyIndicatorFrame(
                    shot, &dialog,
                    namedChild<QAbstractButton>(dialog.currentPage(), "moveFilesToTrashCheckBox"));
            } else if (name == QLatin1String("settings-network")) {
                verifyLayout(dialog.currentPage());
                verifyIndicatorFrame(
                    shot, &dialog,
                    namedChild<QAbstractButton>(dialog.currentPage(), "noProxyRadioButton"));
            } else if (name == QLatin1String("settings-account-connection")) {
                auto *tabs = namedChild<QTabWidget>(dialog.currentPage(), "tabWidget");
                QWidget *connection = tabs->currentWidget();
                // Makes sure that the tab set by index is the one with the connection settings,
                // before its layout is judged.
                QVERIFY(connection->findChild<ZAV::NetworkSettings *>());
                verifyLayout(connection);
            }
            // The chosen entry stands in the highlight colour, the others on the base colour.
            auto *toolBar = dialog.findChild<QToolBar *>();
            auto *chosen = qobject_cast<QToolButton *>(toolBar->widgetForAction(action));
            const QPalette palette = dialog.palette();
            // The point lies three pixels inside the button's corner, away from icon and text. A
            // distance below 30 leaves room for shading by the style.
            QVERIFY2(colourDistance(shot.at(&dialog, chosen, QPoint(3, 3)),
                                    palette.color(QPalette::Highlight))
                         < 30,
                     qPrintable(shot.at(&dialog, chosen, QPoint(3, 3)).name()));
            // Picks an entry that is surely not the chosen one: Network while General is chosen,
            // General for the account pages and for Network.
            QAction *other = entry(dialog,
                                   text == QLatin1String("General") ? QStringLiteral("Network")
                                                                    : QStringLiteral("General"));
            auto *otherButton = qobject_cast<QToolButton *>(toolBar->widgetForAction(other));
            QVERIFY(colourDistance(shot.at(&dialog, otherButton, QPoint(3, 3)),
                                   palette.color(QPalette::Base))
                    < 30);
        }
    }

    void testNetworkPageWithManualProxy_data() { testSettingsWindow_data(); }

    void testNetworkPageWithManualProxy()
    {
        QFETCH(bool, dark);
        usePalette(dark);
        ZAV::NetworkSettings page;
        page.setWindowTitle(QStringLiteral("Network"));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, TestUtils::roundTripWaitMs()));
        namedChild<QRadioButton>(&page, "manualProxyRadioButton")->click();
        namedChild<QLineEdit>(&page, "hostLineEdit")
            ->setText(QStringLiteral("proxy.brennic.example"));
        namedChild<QRadioButton>(&page, "downloadLimitRadioButton")->click();
        // The choices above came after the page was shown, so the window is fitted to its contents
        // again before the picture.
        page.adjustSize();
        const Shot shot = takeShot(&page);
        save(shot, QStringLiteral("networksettings-manual"));
        verifyLayout(&page);
    }

    void testDialogs_data() { testSettingsWindow_data(); }

    void testDialogs()
    {
        QFETCH(bool, dark);
        usePalette(dark);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("New folder")));
        // The literal doubles the backslash; the file's second line reads \#draft#. It is written
        // before the editor is made.
        QVERIFY(TestUtils::writeFile(ZAV::ConfigFile().excludeFile(ZAV::ConfigFile::UserScope),
                                     "]*.part\n\\#draft#\nbuild/\n"));

        ZAV::IgnoreListEditor editor;
        ZAV::LogBrowser log;
        ZAV::FolderCreationDialog folder(dir.path());
        ZAV::ProxyAuthDialog proxy;
        proxy.setProxyAddress(QStringLiteral("proxy.brennic.example:3128"));
        ZAV::LegalNotice notice;
        const QList<std::tuple<QWidget *, QString, const char *>> windows{
            {&editor, QStringLiteral("ignorelisteditor"), "descriptionLabel"},
            {&log, QStringLiteral("logbrowser"), "explanationLabel"},
            {&folder, QStringLiteral("foldercreationdialog"), "labelErrorMessage"},
            {&proxy, QStringLiteral("proxyauthdialog"), "label"},
            {&notice, QStringLiteral("legalnotice"), "notice"}};
        for (const auto &[window, name, label] : windows) {
            // The windows are shown one at a time and hidden at the end of the turn, since a
            // picture taken from the screen would also catch a window lying on top.
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window, TestUtils::roundTripWaitMs()));
            if (window == &folder) {
                // The taken name typed in: the warning shows.
                auto *edit = namedChild<QLineEdit>(&folder, "newFolderNameEdit");
                // The field is emptied first so that the typed text is the whole name, the one of
                // the directory made above. Real key presses also send the signals of an edit by
                // hand, which setText() does not.
                edit->clear();
                QTest::keyClicks(edit, QStringLiteral("New folder"));
            }
            const Shot shot = takeShot(window);
            save(shot, name);
            verifyLayout(window);
            if (window != &folder)
                verifyColours(shot, window, namedChild<QLabel>(window, label));
            window->hide();
        }
    }
};

QTEST_MAIN(TestSettingsScreenshots)
#include "testsettingsscreenshots.moc"
