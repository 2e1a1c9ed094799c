#pragma once

#include <QString>

namespace ZAV {

// Reads one line from standard input, up to and without the line feed, as UTF-8. It takes
// no more than that line, so a second prompt finds the next line where it was. End of
// input gives what was read so far (an empty text when nothing was).
QString readConsoleLine();

// "Please enter username: ", then one line of input.
QString promptUserName();

// "Password for account with username <user>: ", then one line of input. When standard
// input is a terminal, typed characters are not shown, and the terminal's settings come
// back in every case, also when the program is interrupted while waiting.
QString promptPassword(const QString &user);

} // namespace ZAV
