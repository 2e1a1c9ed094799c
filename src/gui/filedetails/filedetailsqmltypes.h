#pragma once

namespace ZAV {

// Registers the file-details page's native types in the program's QML module: FileDetails,
// FileActivityListModel, and the tag model as the type of FileDetails' property.
void registerFileDetailsQmlTypes();

} // namespace ZAV
