#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ZAV {

class SyncJournalDb;

// The remote folders listed in an unsynced-folders file, one per line: lines without any
// visible character and lines beginning with "#" are skipped, every entry ends in "/".
// Lines are taken as they stand, leading blanks and a carriage return included.
QStringList parseUnsyncedFolders(const QByteArray &content);

// Reads and parses the file; false through ok when it cannot be opened.
QStringList readUnsyncedFoldersFile(const QString &fileName, bool *ok);

// Makes the list the journal's list of folders left out of synchronisation, and has the
// next discovery look again at every folder that joined or left the list. Changes nothing
// when the journal's database cannot be opened or its list cannot be read.
void applySelectiveSyncList(SyncJournalDb &journal, const QStringList &newList);

} // namespace ZAV
