#pragma once

namespace ZAV {

// Joins the tray's pieces to one another: the tray host reads the account list, the apps list
// and the avatars from their models; the users reach the tray window, its call notices and its
// chat notices through the tray, and send chat replies; the activity lists ask the tray whether
// the window is open. Called once by the application object before it builds the GUI object.
void connectTrayPieces();

} // namespace ZAV
