#pragma once

namespace ZAV {

// Registers the sharing types in the program's QML module: the share list with its sort
// order, the sharee search, the date field's back end, the recipient's enumeration and the
// shared pointers that travel through QML. Part of registerQmlTypes().
void registerShareQmlTypes();

} // namespace ZAV
