#pragma once

#include "tarvolib.h"

#include <QString>
#include <QStringList>

#include <chrono>

// Looking an entry up the way the Windows directory search does on a file system that keeps
// the case of names but ignores it when comparing: the entries of the path's folder whose
// names equal the path's last component when case is ignored. Here, where names may differ
// in case only, there can be several; the entry with the exact name comes first.
namespace ZAV::Platform {

// The name of the entry that a search for the path finds: the exact name when that entry
// exists, else another one that matches when case is ignored; empty when none does.
TARVO_EXPORT QString findEntryIgnoringCase(const QString &path);

// Every name in the folder that matches when case is ignored, the exact name first and the
// others in the folder's order.
// What a scan finds is kept for a few folders and used again while the folder's change time
// stays the same.
TARVO_EXPORT QStringList findEntriesIgnoringCase(const QString &path);

// A folder changed less than this before a scan is scanned again at the next look-up, since
// its change time may not show a change that follows at once (1 s unless set; for tests).
TARVO_EXPORT void setRecentFolderChangeMargin(std::chrono::milliseconds margin);

} // namespace ZAV::Platform
