#pragma once

#include "programsession.h"

#include <QApplication>
#include <QList>
#include <QWidget>

#include <functional>
#include <vector>

class QAction;
class QQuickItem;
class QQuickWindow;

// A test's functions run inside the desktop program itself: a real ZAV::Application, started
// after the session's steps (programsession.h), as a user starts it.
namespace ProgramRun {

// Starts the program under the test's name with these arguments after it (the test functions
// to run stay on the test's command line), runs the tests once its tray is there, and stops
// the test server; the tests' status, 1 when the program did not start.
int exec(ProgramSession::Setup &setup, char *programName,
         const std::vector<const char *> &programArguments, const std::function<int()> &runTests);

// The tray window as a click on the tray icon opens it; null when it does not show.
QQuickWindow *openTrayWindow();

// The tray window's item of that object name; null while there is none.
QQuickItem *trayItem(const QString &name);

// The first of the actions with that text.
QAction *actionWithText(const QList<QAction *> &actions, const QString &text);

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
