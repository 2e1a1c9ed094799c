#pragma once

#include "tarvolib.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <memory>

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

// findEntryIgnoringCase for many paths of the same folders, as one run of the sync asks it for
// every file it creates: each folder is read once, when it is first asked about, and what
// comes into it afterwards must be noted (noteEntry); a name from the scan or a note counts
// only while an entry of that name still exists. Reading the whole folder for each new file
// made a large folder quadratic.
class TARVO_EXPORT EntryFinder
{
public:
    EntryFinder();
    ~EntryFinder();
    EntryFinder(const EntryFinder &) = delete;
    EntryFinder &operator=(const EntryFinder &) = delete;

    // The exact name when that entry exists, else another one of the folder that matches when
    // case is ignored; empty when none does.
    QString findEntry(const QString &path);
    // An entry may exist at the path from now on (created, renamed to, or made a folder): its
    // name counts in its folder, and what was read of a folder at the path is read again.
    void noteEntry(const QString &path);

private:
    struct Folder;
    Folder &folder(const QString &path);

    // By path, in order, so that what lies below a path is found at once.
    std::map<QString, std::unique_ptr<Folder>> _folders;
};

} // namespace ZAV::Platform
