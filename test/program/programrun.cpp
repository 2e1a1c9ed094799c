/*
 * Runs test functions inside the real application and gives them helpers that act on its windows
 * as a person does. setUpAndExec() sets up the server and account, then builds the application,
 * waits for its tray, runs the tests and stops the server. The helpers reach the tray through the
 * single Systray instance, so they need the application alive. Those that open something wait for
 * it with QTest's waits, which keep events running, and report failure by null or false instead of
 * failing the test themselves.
 */
#include "programrun.h"

#include "app/application.h"
#include "desktop/systray.h"
#include "settings/accountsettings.h"
#include "settings/folderstatusdelegate.h"
#include "settings/folderstatusmodel.h"
#include "settings/folderstatusview.h"
#include "testutils.h"
#include "trayhostfixture.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <optional>

using namespace ZAV;

namespace ProgramRun {

int exec(ProgramSession::Setup &setup, char *programName,
         const std::vector<const char *> &programArguments, const std::function<int()> &runTests)
{
    // Stays 1 unless the tests run, whatever exit code the program gave at its start.
    int status = 1;
    {
        // Qt's application classes keep referring to the argument count and array, so both are
        // declared before the application and outlive it. The count leaves out the closing null: a
        // name and two arguments give a count of 3 and a vector of 4.
        std::vector<char *> arguments{programName};
        for (const char *argument : programArguments)
            arguments.push_back(const_cast<char *>(argument));
        int count = int(arguments.size());
        arguments.push_back(nullptr);
        Application::prepareProcess();
        Application application(count, arguments.data());
        if (const std::optional<int> exitCode = application.exitCodeAtStart()) {
            fprintf(stderr, "The program did not start: exit code %d\n", *exitCode);
        } else {
            application.waitForSystemTray();
            status = runTests();
        }
    }
    // Comes after the block, so the application is already destroyed and its shutdown still had a
    // server to talk to.
    ProgramSession::stopServer(setup);
    return status;
}

bool setUp(ProgramSession::Setup &setup)
{
    if (ProgramSession::setUpServerAndAccount(setup))
        return true;
    fprintf(stderr, "The test server or the account set-up did not start\n");
    // Also right when the server never started: stopServer() does nothing without a valid process
    // id.
    ProgramSession::stopServer(setup);
    return false;
}

int setUpAndExec(ProgramSession::Setup &setup, char *programName,
                 const std::vector<const char *> &programArguments,
                 const std::function<int()> &runTests)
{
    return setUp(setup) ? exec(setup, programName, programArguments, runTests) : 1;
}

QQuickWindow *openTrayWindow()
{
    Systray *tray = Systray::instance();
    // Another window took the focus: the tray window is hidden, whatever it was told.
    if (tray->isOpen() && !(tray->trayWindow() && tray->trayWindow()->isVisible()))
        tray->hideWindow();
    if (!tray->isOpen())
        emit tray->activated(QSystemTrayIcon::Trigger);
    // The first opening loads the window's QML.
    if (!QTest::qWaitFor([tray] { return tray->isOpen() && tray->trayWindow(); },
                         TestUtils::roundTripWaitMs()))
        return nullptr;
    QQuickWindow *window = tray->trayWindow();
    window->requestActivate();
    return QTest::qWaitForWindowExposed(window, TestUtils::roundTripWaitMs()) ? window : nullptr;
}

QQuickItem *trayItem(const QString &name)
{
    QQuickWindow *window = Systray::instance()->trayWindow();
    return window ? TrayHostFixture::findItem(window->contentItem(), name) : nullptr;
}

QAction *actionWithText(const QList<QAction *> &actions, const QString &text)
{
    for (QAction *action : actions) {
        // The comparison is exact, so an ampersand that marks a shortcut key in the action's text
        // must be in the searched text too.
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

bool isOpened(QObject *popup)
{
    // `opened` turns true only when the popup's enter transition is over, so a click that follows
    // does not hit a moving menu. A null popup counts as closed.
    return popup && popup->property("opened").toBool();
}

bool openAccountMenu()
{
    QQuickItem *header = trayItem(QStringLiteral("currentAccountHeaderButton"));
    if (!header || !header->isVisible())
        return false;
    TrayHostFixture::click(header);
    // The menu is searched for anew at each poll, so it may come into being only after the click.
    return QTest::qWaitFor(
        [] {
            return isOpened(Systray::instance()->trayWindow()->findChild<QObject *>(
                QStringLiteral("accountMenu")));
        },
        TestUtils::roundTripWaitMs());
}

QMenu *openTrayMenu()
{
    QMenu *menu = Systray::instance()->contextMenu();
    if (!menu)
        return nullptr;
    // popup() returns at once, unlike exec(), so the wait below is what makes sure the menu is on
    // screen.
    menu->popup(QPoint(200, 200));
    return QTest::qWaitForWindowExposed(menu, TestUtils::roundTripWaitMs()) ? menu : nullptr;
}

bool clickMenuEntry(QMenu *menu, const QString &text)
{
    QAction *action = actionWithText(menu->actions(), text);
    if (!action || !action->isVisible() || !action->isEnabled())
        return false;
    // The geometry is in the menu's own coordinates, which are the ones the mouse calls take.
    const QPoint centre = menu->actionGeometry(action).center();
    QTest::mouseMove(menu, centre);
    QTest::mouseClick(menu, Qt::LeftButton, {}, centre);
    return QTest::qWaitFor([menu] { return !menu->isVisible(); }, TestUtils::roundTripWaitMs());
}

bool clickTrayMenuEntry(const QString &text)
{
    QMenu *menu = openTrayMenu();
    return menu && clickMenuEntry(menu, text);
}

bool chooseFolderMenuEntry(AccountSettings *page, const QString &text)
{
    auto *list = page->findChild<FolderStatusView *>();
    if (!list)
        return false;
    bool chosen = false;
    QTimer poll;
    poll.setInterval(100);
    // The lambda refers to local variables; the timer is local as well, so no timeout can come
    // after they are gone.
    QObject::connect(&poll, &QTimer::timeout, page, [&chosen, &poll, text] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        // Stopped before the action is triggered: an action that opens a dialog runs events, and
        // another tick would then handle the menu a second time.
        poll.stop();
        for (QAction *action : menu->actions()) {
            if (action->text() == text && action->isEnabled()) {
                chosen = true;
                action->trigger();
            }
        }
        // Closed without a match too, or the menu's own loop would not return. `chosen` then stays
        // false and the wait at the end runs out.
        menu->close();
    });
    poll.start();
    QTest::mouseMove(list->viewport(), list->visualRect(page->model()->index(0)).center());
    // Where the row is after the move's events.
    const QPoint at = list->visualRect(page->model()->index(0)).center();
    emit list->customContextMenuRequested(at);
    return QTest::qWaitFor([&chosen] { return chosen; }, TestUtils::roundTripWaitMs());
}

void clickAddFolderButton(FolderStatusView *list, const QModelIndex &addRow)
{
    // Works the place out anew at each call, because the row may have moved between the two uses.
    const auto button = [list, &addRow] {
        return FolderStatusDelegate::addFolderButtonArea(list->visualRect(addRow),
                                                         list->layoutDirection())
            .center();
    };
    QTest::mouseMove(list->viewport(), button());
    // Read again after the move's events; from here to the click no event runs.
    const QPoint at = button();
    // mouseClick() delivers events without moving the pointer, so the pointer is put on the newly
    // read point by hand.
    QCursor::setPos(list->viewport()->mapToGlobal(at));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
}

void clickIndicator(QAbstractButton *button)
{
    // initFrom() copies the button's rectangle and layout direction, so the style finds the
    // indicator on the right side in a right-to-left layout. Anything but a radio button is
    // measured as a check box.
    QStyleOptionButton option;
    option.initFrom(button);
    const QStyle::SubElement indicator = qobject_cast<QRadioButton *>(button)
        ? QStyle::SE_RadioButtonIndicator
        : QStyle::SE_CheckBoxIndicator;
    const QRect area = button->style()->subElementRect(indicator, &option, button);
    QTest::mouseClick(button, Qt::LeftButton, {}, area.center());
}

} // namespace ProgramRun
