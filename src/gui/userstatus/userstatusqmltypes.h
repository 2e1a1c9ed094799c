#pragma once

namespace ZAV {

// Registers the user-status page's native types in the program's QML module: the page's
// model, the emoji model, and UserStatus for the names of its online states.
void registerUserStatusQmlTypes();

} // namespace ZAV
