#pragma once

class QWindow;

namespace ZAV {

// A pop-up of the tray is no task of its own: on X11 the window asks the window manager to keep
// it out of the panel's task list and the pager. Elsewhere this does nothing.
namespace TaskbarHint {

// Call before each showing: a window manager forgets the state when the window is hidden. A
// window already shown gets the state through the window manager.
void keepOutOfTaskbar(QWindow *window);

} // namespace TaskbarHint

} // namespace ZAV
