#pragma once

#include "programsession.h"

#include <functional>
#include <vector>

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

} // namespace ProgramRun
