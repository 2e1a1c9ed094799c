// The desktop program on a KDE desktop as Debian's Plasma gives it to a Qt 6 program: Qt's own
// KDE platform theme reading the desktop's colour scheme (test/data/desktop/<palette>, handed
// over by the test entry). Started as a user starts it (the test server a program of its own,
// the account set up by Tavrel's command line, this process the program) on a virtual screen
// with a window manager and a panel (test/xvfb-session.sh). In a light and in a dark scheme the
// texts of the fields and notes that a user reads stand out of their ground (4.5:1 for a text,
// 3:1 for a hint, as the accessibility guidelines measure them): the network page's proxy
// fields, the account wizard's server address; the fields take the desktop's colours; and the
// tray icon's menu, opened by a click on the icon in the panel, leaves the panel free. Each
// window is pictured into TAVREL_SCREENSHOT_DIR.
#include "accounts/accountmanager.h"
#include "accounts/accountstate.h"
#include "app/application.h"
#include "base/colourcontrast.h"
#include "config/theme.h"
#include "desktop/systray.h"
#include "desktop/tesselgui.h"
#include "programrun.h"
#include "programsession.h"
#include "screenshots.h"
#include "settings/accountsettings.h"
#include "settings/ignorelisteditor.h"
#include "settings/networksettings.h"
#include "settings/settingsdialog.h"
#include "testutils.h"
#include "trayhostfixture.h"
#include "widgetshots.h"
#include "wizard/tesselsetupwizard.h"
#include "wizard/tesselwizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QQuickItem>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <QWizard>

#include <csignal>

using namespace ZAV;
using ProgramRun::actionWithText;
using ProgramRun::chooseFolderMenuEntry;
using ProgramRun::clickIndicator;
using ProgramRun::clickTrayMenuEntry;
using ProgramRun::openAccountMenu;
using ProgramRun::openTrayWindow;
using ProgramRun::trayItem;
using ProgramRun::visibleTopLevel;

namespace {

ProgramSession::Setup setup;

Application *app()
{
    return qobject_cast<Application *>(qApp);
}

bool darkDesktop()
{
    return qEnvironmentVariable("TAVREL_SCREENSHOT_PALETTE") == QLatin1String("dark");
}

// The colour group a widget draws itself in now.
QPalette::ColorGroup groupOf(const QWidget *widget)
{
    if (!widget->isEnabled())
        return QPalette::Disabled;
    return widget->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
}

// What is measured of a widget: its text or its hint on the ground it is drawn on.
enum class Seen { FieldText, FieldHint, LabelText, LabelHint };

} // namespace

Q_DECLARE_METATYPE(Seen)

namespace {

struct Measure
{
    QColor foreground;
    QColor ground;
    double minimum;
};

Measure measureOf(QWidget *widget, Seen seen)
{
    const QPalette &palette = widget->palette();
    const QPalette::ColorGroup group = groupOf(widget);
    switch (seen) {
    case Seen::FieldText:
        return {palette.color(group, QPalette::Text), palette.color(group, QPalette::Base),
                ColourContrast::minimumForText};
    case Seen::FieldHint:
        return {palette.color(group, QPalette::PlaceholderText),
                palette.color(group, QPalette::Base), ColourContrast::minimumForHint};
    case Seen::LabelText:
    case Seen::LabelHint:
        break;
    }
    // A label draws on the window of its parent.
    const QPalette &ground = widget->parentWidget() ? widget->parentWidget()->palette() : palette;
    return {palette.color(group, widget->foregroundRole()), ground.color(group, QPalette::Window),
            seen == Seen::LabelText ? ColourContrast::minimumForText
                                    : ColourContrast::minimumForHint};
}

// The desktop's colour scheme is dark or light as the test entry chose it.
bool paletteIsDark(const QPalette &palette)
{
    return Theme::isDarkColor(palette.color(QPalette::Base))
        && Theme::isDarkColor(palette.color(QPalette::Window));
}

// A person's click with a mouse button at a place of the screen, as the X server delivers it
// to whichever window is there (the panel's tray icon).
bool clickOnScreen(const QPoint &point, int button)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                              QString::number(point.x()), QString::number(point.y()),
                              QStringLiteral("click"), QString::number(button)})
        == 0;
}

} // namespace

class TestProgramLooks : public QObject
{
    Q_OBJECT

    tesselGui *gui() const { return app()->gui(); }

    void picture(QWidget *window, const QString &name)
    {
        const QString palette = darkDesktop() ? QStringLiteral("dark") : QStringLiteral("light");
        if (!Screenshots::save(WidgetShots::takeShot(window).image,
                               QStringLiteral("program-kde-%1-%2").arg(palette, name)))
            qWarning("Could not save the picture of %s", qPrintable(name));
    }

    SettingsDialog *settingsWindow() const
    {
        return qobject_cast<SettingsDialog *>(gui()->settingsDialog());
    }

    // The settings window's network page with the fields of a manual proxy, as a user opens
    // it: "Settings" in the tray icon's menu, the page's tool bar button, "Manually specify
    // proxy".
    NetworkSettings *networkPageWithProxyFields()
    {
        if (!settingsWindow() || !settingsWindow()->isVisible()) {
            if (!clickTrayMenuEntry(QStringLiteral("Settings")))
                return nullptr;
            if (!QTest::qWaitFor(
                    [this] { return settingsWindow() && settingsWindow()->isVisible(); },
                    TestUtils::roundTripWaitMs()))
                return nullptr;
        }
        SettingsDialog *window = settingsWindow();
        tesselGui::bringToFront(window);
        if (!QTest::qWaitForWindowActive(window, TestUtils::roundTripWaitMs()))
            return nullptr;
        auto *toolBar = window->findChild<QToolBar *>();
        QAction *action
            = toolBar ? actionWithText(toolBar->actions(), QStringLiteral("Network")) : nullptr;
        auto *button
            = action ? qobject_cast<QToolButton *>(toolBar->widgetForAction(action)) : nullptr;
        if (!button)
            return nullptr;
        if (!action->isChecked())
            QTest::mouseClick(button, Qt::LeftButton);
        auto *page = qobject_cast<NetworkSettings *>(window->currentPage());
        auto *manual = page
            ? page->findChild<QRadioButton *>(QStringLiteral("manualProxyRadioButton"))
            : nullptr;
        auto *fields
            = page ? page->findChild<QWidget *>(QStringLiteral("manualSettings")) : nullptr;
        if (!manual || !fields)
            return nullptr;
        if (!manual->isChecked())
            clickIndicator(manual);
        return QTest::qWaitFor([fields] { return fields->isVisible(); },
                               TestUtils::roundTripWaitMs())
            ? page
            : nullptr;
    }

    // The account wizard's server address page, as a user opens it: the tray window's account
    // menu, "Add account", "Log in".
    QWizardPage *serverAddressPage()
    {
        TesselWizard *wizard = TesselSetupWizard::runningWizard();
        if (!wizard) {
            if (!openTrayWindow() || !openAccountMenu())
                return nullptr;
            QQuickItem *add = trayItem(QStringLiteral("addAccountButton"));
            if (!add || !add->isVisible())
                return nullptr;
            TrayHostFixture::click(add);
            if (!QTest::qWaitFor(
                    [] {
                        return TesselSetupWizard::runningWizard()
                            && TesselSetupWizard::runningWizard()->isVisible();
                    },
                    TestUtils::roundTripWaitMs()))
                return nullptr;
            wizard = TesselSetupWizard::runningWizard();
        }
        if (!QTest::qWaitForWindowExposed(wizard, TestUtils::roundTripWaitMs()))
            return nullptr;
        if (wizard->currentId() == TesselWizard::Page_Welcome) {
            auto *logIn = wizard->currentPage()->findChild<QAbstractButton *>(
                QStringLiteral("loginButton"));
            if (!logIn)
                return nullptr;
            QTest::mouseClick(logIn, Qt::LeftButton);
        }
        if (!QTest::qWaitFor(
                [wizard] { return wizard->currentId() == TesselWizard::Page_ServerSetup; },
                TestUtils::roundTripWaitMs()))
            return nullptr;
        return wizard->currentPage();
    }

    QWidget *windowNamed(const QString &window)
    {
        if (window == QLatin1String("network"))
            return networkPageWithProxyFields();
        if (window == QLatin1String("wizard"))
            return serverAddressPage();
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(app());
        QVERIFY(!app()->exitCodeAtStart());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // The desktop's colour scheme reached the program through the platform theme, and the
        // program took it as it is.
        QCOMPARE(paletteIsDark(QApplication::palette()), darkDesktop());
        QCOMPARE(Theme::instance()->darkMode(), darkDesktop());
        QCOMPARE(AccountManager::instance()->accounts().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(AccountManager::instance()->accounts().first()->isConnected(),
                                 60000);
    }

    // Texts and hints where a user reads them, in the colours the program draws them with.
    void testContrast_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Seen>("seen");
        const QString network = QStringLiteral("network");
        QTest::newRow("proxy host") << network << "hostLineEdit" << Seen::FieldHint;
        QTest::newRow("proxy user, while no login is needed")
            << network << "userLineEdit" << Seen::FieldHint;
        QTest::newRow("proxy password, while no login is needed")
            << network << "passwordLineEdit" << Seen::FieldHint;
        QTest::newRow("proxy host's text") << network << "hostLineEdit" << Seen::FieldText;
        QTest::newRow("the note on accounts of this machine")
            << network << "labelLocalhost" << Seen::LabelText;
        const QString wizard = QStringLiteral("wizard");
        QTest::newRow("server address") << wizard << "leUrl" << Seen::FieldHint;
        QTest::newRow("server address's text") << wizard << "leUrl" << Seen::FieldText;
        QTest::newRow("server address's label")
            << wizard << "serverAddressLabel" << Seen::LabelText;
        QTest::newRow("server address's explanation")
            << wizard << "serverAddressDescriptionLabel" << Seen::LabelHint;
    }

    void testContrast()
    {
        QFETCH(QString, window);
        QFETCH(QString, name);
        QFETCH(Seen, seen);
        QWidget *opened = windowNamed(window);
        QVERIFY2(opened, qPrintable(window));
        auto *widget = opened->findChild<QWidget *>(name);
        QVERIFY2(widget && widget->isVisible(), qPrintable(name));
        const Measure measure = measureOf(widget, seen);
        const double ratio = ColourContrast::ratio(measure.foreground, measure.ground);
        QVERIFY2(
            ratio >= measure.minimum,
            qPrintable(QStringLiteral("%1 on %2: %3:1, at least %4:1 wanted")
                           .arg(measure.foreground.name(QColor::HexArgb), measure.ground.name())
                           .arg(ratio, 0, 'f', 2)
                           .arg(measure.minimum)));
        // A field has the desktop's colour of a field: a white one on a dark desktop would glare.
        if (seen == Seen::FieldText || seen == Seen::FieldHint)
            QCOMPARE(Theme::isDarkColor(measure.ground), darkDesktop());
    }

    // The network page and the wizard's server page as they stand, for a person to look at.
    void testPictures()
    {
        QWidget *page = networkPageWithProxyFields();
        QVERIFY(page);
        picture(page->window(), QStringLiteral("settings-network"));
        // The proxy wants a login: its fields are enabled.
        auto *login = page->findChild<QCheckBox *>(QStringLiteral("authRequiredcheckBox"));
        QVERIFY(login);
        clickIndicator(login);
        auto *user = page->findChild<QLineEdit *>(QStringLiteral("userLineEdit"));
        QTRY_VERIFY_WITH_TIMEOUT(user && user->isEnabled(), TestUtils::roundTripWaitMs());
        const Measure hint = measureOf(user, Seen::FieldHint);
        QVERIFY(ColourContrast::ratio(hint.foreground, hint.ground)
                >= ColourContrast::minimumForHint);
        picture(page->window(), QStringLiteral("settings-network-login"));
        clickIndicator(login);
        settingsWindow()->close();

        QWizardPage *server = serverAddressPage();
        QVERIFY(server);
        picture(server->window(), QStringLiteral("account-wizard-server"));
        server->window()->close();
        QTRY_VERIFY_WITH_TIMEOUT(!TesselSetupWizard::runningWizard(), TestUtils::roundTripWaitMs());
    }

    // The general page's ignore-list editor and its question for a new pattern, whose title
    // has the room a window manager's title bar needs beside its buttons (a bold title, an
    // icon and three buttons).
    void testIgnoreListEditorAndItsQuestion()
    {
        QVERIFY(clickTrayMenuEntry(QStringLiteral("Settings")));
        QTRY_VERIFY_WITH_TIMEOUT(settingsWindow() && settingsWindow()->isVisible(),
                                 TestUtils::roundTripWaitMs());
        SettingsDialog *window = settingsWindow();
        auto *toolBar = window->findChild<QToolBar *>();
        QVERIFY(toolBar);
        QAction *general = actionWithText(toolBar->actions(), QStringLiteral("General"));
        QVERIFY(general);
        QTest::mouseClick(toolBar->widgetForAction(general), Qt::LeftButton);
        auto *button
            = window->currentPage()->findChild<QPushButton *>(QStringLiteral("ignoredFilesButton"));
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        IgnoreListEditor *editor = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((editor = visibleTopLevel<IgnoreListEditor>()),
                                 TestUtils::roundTripWaitMs());
        QVERIFY(QTest::qWaitForWindowExposed(editor, TestUtils::roundTripWaitMs()));
        picture(editor, QStringLiteral("ignore-list-editor"));

        // The question runs a loop of its own: it is looked at and answered from a timer, once
        // it is on the screen.
        QString title;
        int width = 0;
        int titleRoom = 0;
        QTimer poll;
        poll.setInterval(100);
        connect(&poll, &QTimer::timeout, editor, [&] {
            auto *question = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!question || !question->isVisible() || !question->windowHandle()
                || !question->windowHandle()->isExposed())
                return;
            poll.stop();
            title = question->windowTitle();
            width = question->width();
            QFont bold = question->font();
            bold.setBold(true);
            titleRoom = QFontMetrics(bold).horizontalAdvance(title) + 4 * 24;
            picture(question, QStringLiteral("add-ignore-pattern"));
            question->reject();
        });
        poll.start();
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("addPushButton")),
                          Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Add Ignore Pattern"));
        QVERIFY2(
            width >= titleRoom,
            qPrintable(
                QStringLiteral("%1 pixels wide, the title wants %2").arg(width).arg(titleRoom)));
        editor->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!visibleTopLevel<IgnoreListEditor>(),
                                 TestUtils::roundTripWaitMs());
    }

    // The ignore list of a folder, from its row's menu on the account page: the window's
    // title names the folder.
    void testIgnoreListOfTheFolder()
    {
        QVERIFY(clickTrayMenuEntry(QStringLiteral("Settings")));
        QTRY_VERIFY_WITH_TIMEOUT(settingsWindow() && settingsWindow()->isVisible(),
                                 TestUtils::roundTripWaitMs());
        SettingsDialog *window = settingsWindow();
        auto *toolBar = window->findChild<QToolBar *>();
        QVERIFY(toolBar && !toolBar->actions().isEmpty());
        // The account's own page comes first.
        QTest::mouseClick(toolBar->widgetForAction(toolBar->actions().first()), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<AccountSettings *>(window->currentPage()),
                                 TestUtils::roundTripWaitMs());
        auto *page = qobject_cast<AccountSettings *>(window->currentPage());
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        QVERIFY(chooseFolderMenuEntry(page, QStringLiteral("Edit Ignored Files")));
        QDialog *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (!before.contains(widget) && widget->isVisible())
                        dialog = qobject_cast<QDialog *>(widget);
                }
                return dialog != nullptr;
            }(),
            TestUtils::roundTripWaitMs());
        QVERIFY(QTest::qWaitForWindowExposed(dialog, TestUtils::roundTripWaitMs()));
        QCOMPARE(dialog->windowTitle(),
                 QStringLiteral("Ignored Files in ") + QDir::toNativeSeparators(setup.localFolder));
        picture(dialog, QStringLiteral("folder-ignore-list"));
        dialog->close();
        window->close();
    }

    // A right click on the tray icon in the panel opens its menu above the panel, as every
    // menu of a panel opens, not over it.
    void testTrayMenuLeavesThePanelFree()
    {
        Systray *tray = Systray::instance();
        const QRect icon = tray->geometry();
        QVERIFY2(icon.isValid(), "the tray icon has no place in the panel");
        QVERIFY(clickOnScreen(icon.center(), 3));
        QMenu *menu = tray->contextMenu();
        QVERIFY(menu);
        QVERIFY(QTest::qWaitForWindowExposed(menu, TestUtils::roundTripWaitMs()));
        QScreen *screen = menu->screen();
        QVERIFY(screen);
        // The window manager's panel takes its strip of the screen: what is left is the
        // available area.
        const QRect available = screen->availableGeometry();
        QVERIFY(available != screen->geometry());
        QTest::qWait(300);
        if (!Screenshots::save(
                screen->grabWindow(0).toImage(),
                QStringLiteral("program-kde-%1-tray-menu")
                    .arg(darkDesktop() ? QStringLiteral("dark") : QStringLiteral("light"))))
            qWarning("Could not save the picture of the tray menu");
        QVERIFY2(available.contains(menu->frameGeometry()),
                 qPrintable(QStringLiteral("the menu at %1,%2 %3x%4 reaches out of %5,%6 %7x%8")
                                .arg(menu->frameGeometry().x())
                                .arg(menu->frameGeometry().y())
                                .arg(menu->frameGeometry().width())
                                .arg(menu->frameGeometry().height())
                                .arg(available.x())
                                .arg(available.y())
                                .arg(available.width())
                                .arg(available.height())));
        menu->hide();
    }
};

int main(int argc, char **argv)
{
    // Ignored when the pipe to a child that ended is written to.
    signal(SIGPIPE, SIG_IGN);
    return ProgramRun::setUpAndExec(setup, argv[0], {}, [argc, argv] {
        TestProgramLooks test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "testprogramlooks.moc"
