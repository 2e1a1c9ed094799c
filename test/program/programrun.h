#pragma once

#include "programsession.h"

#include <QApplication>
#include <QList>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QAction;
class QMenu;
class QModelIndex;
class QQuickItem;
class QQuickWindow;

namespace ZAV {
class AccountSettings;
class FolderStatusView;
} // namespace ZAV

// A test's functions run inside the desktop program itself: a real ZAV::Application, started
// after the session's steps (programsession.h), as a user starts it.
namespace ProgramRun {

// Starts the program under the test's name with these arguments after it (the test functions
// to run stay on the test's command line), runs the tests once its tray is there, and stops
// the test server; the tests' status, 1 when the program did not start.
int exec(ProgramSession::Setup &setup, char *programName,
         const std::vector<const char *> &programArguments, const std::function<int()> &runTests);

// The test server and the account set up (programsession.h); false, told on the standard
// error and with the server stopped, when that failed.
bool setUp(ProgramSession::Setup &setup);

// setUp, then exec as above; 1 when the set-up failed.
int setUpAndExec(ProgramSession::Setup &setup, char *programName,
                 const std::vector<const char *> &programArguments,
                 const std::function<int()> &runTests);

// The tray window as a click on the tray icon opens it; null when it does not show.
QQuickWindow *openTrayWindow();

// The tray window's item of that object name; null while there is none.
QQuickItem *trayItem(const QString &name);

// The first of the actions with that text.
QAction *actionWithText(const QList<QAction *> &actions, const QString &text);

// Whether the QML popup (a menu, a drawer) is open.
bool isOpened(QObject *popup);

// The tray window's account menu, opened by a click on the account's header; false when it
// does not open.
bool openAccountMenu();

// The tray icon's menu, shown where a click would show it; null when it does not show.
QMenu *openTrayMenu();

// A person's click on the menu's entry of that text; false when there is none to click or the
// menu stays.
bool clickMenuEntry(QMenu *menu, const QString &text);

// The tray icon's menu opened and its entry of that text clicked.
bool clickTrayMenuEntry(const QString &text);

// The entry of the context menu that opens at the first folder's row of the account page,
// chosen (the menu runs a loop of its own, so it is answered from a timer); false when there
// is no such entry to choose.
bool chooseFolderMenuEntry(ZAV::AccountSettings *page, const QString &text);

// A person's click on the account page's add-folder button, at its place in the list read just
// before the click: moving the pointer there lets events run, and what comes meanwhile (a
// folder's listing) may lay the rows out anew. The pointer stays on the point clicked, where
// the page looks for the click.
void clickAddFolderButton(ZAV::FolderStatusView *list, const QModelIndex &addRow);

// A person's click on a check box or radio button: on its indicator, where the button takes
// clicks (a layout makes the widget wider than its text).
void clickIndicator(QAbstractButton *button);

// The program's visible top-level window of that class.
template<class T>
T *visibleTopLevel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<T *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace ProgramRun
