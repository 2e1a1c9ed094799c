#pragma once

#include <QString>

namespace ZAV {

// The TLS library's configuration file beside the program ("openssl.cnf" in its folder),
// or an empty text when there is none we can rely on: missing, not a plain file, or
// writable by anybody but its owner (file or folder). Pointing the library at a missing
// file would silently drop the system's own TLS policy.
QString openSslConfigBesideProgram(const QString &applicationDir);

// The console program's first steps, right after the application object exists: takes
// folders relative to the working directory out of the library search path, and points the
// TLS library at its configuration beside the program when there is one.
void prepareConsoleEnvironment();

} // namespace ZAV
