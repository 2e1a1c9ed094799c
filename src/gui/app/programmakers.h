#pragma once

#include "desktop/tesselgui.h"

#include <QStringList>

namespace ZAV {

// Windows and models of the lower blocks reach the windows, dialogs and tray pieces above them
// through makers and hooks. The program installs every one of them at start, here and in
// connectTrayPieces(), and checks once that none is left unset: a missing one is a start-up
// error, not a click that silently does nothing.

// Hands the windows of lower blocks the makers of the windows above them: the settings window
// its account pages, the account page its wizard and dialogs, the general page its navigation-
// pane switch, the account set-up its selective-sync dialog. Tests of those windows do as the
// program does.
void installWindowMakers();

// The GUI object's windows: the settings window, the log window and the account wizard.
tesselGui::WindowFactory programWindowFactory();

// The names of the makers and hooks the running program needs that are unset, in a fixed
// order; empty when everything is in place. The GUI object's are looked at when one is given.
QStringList unsetProgramMakers(const tesselGui *gui);

} // namespace ZAV
