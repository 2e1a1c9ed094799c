#include "unsyncedfolders.h"

#include "ownsql.h"
#include "syncjournaldb.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace ZAV {

QStringList parseUnsyncedFolders(const QByteArray &content)
{
    static const QRegularExpression visible(QStringLiteral("\\S+"));
    static const QRegularExpression notComment(QStringLiteral("^[^#]"));

    QStringList folders;
    const QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (!line.contains(visible) || !line.contains(notComment))
            continue;
        if (!line.endsWith(QLatin1Char('/')))
            line.append(QLatin1Char('/'));
        folders.append(line);
    }
    return folders;
}

QStringList readUnsyncedFoldersFile(const QString &fileName, bool *ok)
{
    QFile file(fileName);
    *ok = file.open(QIODevice::ReadOnly);
    if (!*ok)
        return {};
    return parseUnsyncedFolders(file.readAll());
}

void applySelectiveSyncList(SyncJournalDb &journal, const QStringList &newList)
{
    {
        // Only a probe: the journal takes the file for itself once it opens it, so this
        // connection must be gone by then.
        SqlDatabase db;
        if (!db.openOrCreateReadWrite(journal.databaseFilePath()))
            return;
    }

    bool ok = false;
    const QStringList oldList
        = journal.getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok);
    if (!ok)
        return;

    // Folders that joined or left the list must be listed on the server again.
    const QSet<QString> oldSet(oldList.cbegin(), oldList.cend());
    const QSet<QString> newSet(newList.cbegin(), newList.cend());
    for (const QString &path : (oldSet - newSet) + (newSet - oldSet))
        journal.schedulePathForRemoteDiscovery(path);
    journal.setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, newList);
}

} // namespace ZAV
