#pragma once

namespace ZAV {

// Registers the native types, meta types and singletons of the program's QML module, once per
// process (later calls do nothing). The GUI object calls it; tests that load the program's own
// QML call it too.
void registerQmlTypes();

} // namespace ZAV
