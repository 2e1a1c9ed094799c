#include "syncjournaldb.h"

// Upgrades of older journal files: each step tests for its column or index first, so the
// whole sequence runs on every connect and changes nothing on an up-to-date file. No step
// moves or rewrites data; old rows get NULL in the added columns.

namespace ZAV {

QByteArrayList SyncJournalDb::tableColumns(const QByteArray &table)
{
    QByteArrayList columns;
    if (!checkConnect())
        return columns;
    SqlQuery query("PRAGMA table_info('" + table + "');", _db);
    if (!query.exec())
        return columns;
    while (query.next().hasData)
        columns.append(query.baValue(1));
    qCDebug(lcDb) << "Columns in the current journal:" << columns;
    return columns;
}

bool SyncJournalDb::updateDatabaseStructure()
{
    if (!updateMetadataTableStructure())
        return false;
    if (!updateErrorBlacklistTableStructure())
        return false;
    return true;
}

bool SyncJournalDb::updateMetadataTableStructure()
{
    const QByteArrayList columns = tableColumns("metadata");
    if (columns.isEmpty())
        return false;

    const auto addColumn
        = [this, &columns](const QByteArray &name, const QByteArray &type, bool withIndex = false) {
              if (columns.contains(name))
                  return true;
              SqlQuery query(_db);
              query.prepare("ALTER TABLE metadata ADD COLUMN " + name + " " + type + ";");
              if (!query.exec()) {
                  return sqlFail(QStringLiteral("updateMetadataTableStructure: add %1 column")
                                     .arg(QString::fromLatin1(name)),
                                 query);
              }
              if (withIndex) {
                  query.prepare("CREATE INDEX metadata_" + name + " ON metadata(" + name + ");");
                  if (!query.exec()) {
                      return sqlFail(QStringLiteral("updateMetadataTableStructure: create index %1")
                                         .arg(QString::fromLatin1(name)),
                                     query);
                  }
              }
              commitInternal(QStringLiteral("update database structure: add %1 column")
                                 .arg(QString::fromLatin1(name)));
              return true;
          };

    const auto runAndCommit
        = [this](const QByteArray &sql, const QString &failure, const QString &commitLabel) {
              SqlQuery query(_db);
              query.prepare(sql);
              if (!query.exec())
                  return sqlFail(failure, query);
              if (!commitLabel.isEmpty())
                  commitInternal(commitLabel);
              return true;
          };

    if (!addColumn("fileid", "VARCHAR(128)", true))
        return false;
    if (!addColumn("remotePerm", "VARCHAR(128)"))
        return false;
    if (!addColumn("filesize", "BIGINT"))
        return false;

    if (!runAndCommit("CREATE INDEX IF NOT EXISTS metadata_inode ON metadata(inode);",
                      QStringLiteral("updateMetadataTableStructure: create index inode"),
                      QStringLiteral("update database structure: add inode index")))
        return false;
    if (!runAndCommit("CREATE INDEX IF NOT EXISTS metadata_path ON metadata(path);",
                      QStringLiteral("updateMetadataTableStructure: create index path"),
                      QStringLiteral("update database structure: add path index")))
        return false;
    if (!runAndCommit("CREATE INDEX IF NOT EXISTS metadata_parent ON metadata(parent_hash(path));",
                      QStringLiteral("updateMetadataTableStructure: create index parent"),
                      QStringLiteral("update database structure: add parent index")))
        return false;

    if (!addColumn("ignoredChildrenRemote", "INT"))
        return false;
    if (!addColumn("contentChecksum", "TEXT"))
        return false;
    if (!addColumn("contentChecksumTypeId", "INTEGER"))
        return false;
    if (!addColumn("e2eMangledName", "TEXT"))
        return false;
    if (!addColumn("isE2eEncrypted", "INTEGER"))
        return false;
    if (!addColumn("isShared", "INTEGER"))
        return false;
    if (!addColumn("lastShareStateFetchedTimestmap", "INTEGER"))
        return false;
    if (!addColumn("sharedByMe", "INTEGER"))
        return false;

    const QByteArrayList uploadInfoColumns = tableColumns("uploadinfo");
    if (uploadInfoColumns.isEmpty())
        return false;
    if (!uploadInfoColumns.contains("contentChecksum")) {
        if (!runAndCommit(
                "ALTER TABLE uploadinfo ADD COLUMN contentChecksum TEXT;",
                QStringLiteral("updateMetadataTableStructure: add contentChecksum column"),
                QStringLiteral(
                    "update database structure: add contentChecksum col for uploadinfo")))
            return false;
    }

    const QByteArrayList conflictsColumns = tableColumns("conflicts");
    if (conflictsColumns.isEmpty())
        return false;
    if (!conflictsColumns.contains("basePath")) {
        if (!runAndCommit("ALTER TABLE conflicts ADD COLUMN basePath TEXT;",
                          QStringLiteral("updateMetadataTableStructure: add basePath column"),
                          QString()))
            return false;
    }

    if (!runAndCommit("CREATE INDEX IF NOT EXISTS metadata_e2e_id ON metadata(e2eMangledName);",
                      QStringLiteral("updateMetadataTableStructure: create index e2eMangledName"),
                      QStringLiteral("update database structure: add e2eMangledName index")))
        return false;

    if (!addColumn("lock", "INTEGER"))
        return false;
    if (!addColumn("lockType", "INTEGER"))
        return false;
    if (!addColumn("lockOwnerDisplayName", "TEXT"))
        return false;
    if (!addColumn("lockOwnerId", "TEXT"))
        return false;
    if (!addColumn("lockOwnerEditor", "TEXT"))
        return false;
    if (!addColumn("lockTime", "INTEGER"))
        return false;
    if (!addColumn("lockTimeout", "INTEGER"))
        return false;
    if (!addColumn("lockToken", "TEXT"))
        return false;

    if (!runAndCommit(
            "CREATE INDEX IF NOT EXISTS caseconflicts_basePath ON caseconflicts(basePath);",
            QStringLiteral("caseconflictsTableStructure: create index basePath"),
            QStringLiteral("update database structure: add basePath index")))
        return false;

    if (!addColumn("isLivePhoto", "INTEGER"))
        return false;
    if (!addColumn("livePhotoFile", "TEXT"))
        return false;

    return true;
}

bool SyncJournalDb::updateErrorBlacklistTableStructure()
{
    const QByteArrayList columns = tableColumns("blacklist");
    if (columns.isEmpty())
        return false;

    SqlQuery query(_db);
    if (!columns.contains("lastTryTime")) {
        // A file that has lastTryTime got ignoreDuration in the same step.
        query.prepare("ALTER TABLE blacklist ADD COLUMN lastTryTime INTEGER(8);");
        if (!query.exec())
            return sqlFail(QStringLiteral("updateBlacklistTableStructure: Add lastTryTime fileid"),
                           query);
        query.prepare("ALTER TABLE blacklist ADD COLUMN ignoreDuration INTEGER(8);");
        if (!query.exec())
            return sqlFail(
                QStringLiteral("updateBlacklistTableStructure: Add ignoreDuration fileid"), query);
        commitInternal(
            QStringLiteral("update database structure: add lastTryTime, ignoreDuration cols"));
    }
    if (!columns.contains("renameTarget")) {
        query.prepare("ALTER TABLE blacklist ADD COLUMN renameTarget VARCHAR(4096);");
        if (!query.exec())
            return sqlFail(QStringLiteral("updateBlacklistTableStructure: Add renameTarget"),
                           query);
        commitInternal(QStringLiteral("update database structure: add renameTarget col"));
    }
    if (!columns.contains("errorCategory")) {
        query.prepare("ALTER TABLE blacklist ADD COLUMN errorCategory INTEGER(8);");
        if (!query.exec())
            return sqlFail(QStringLiteral("updateBlacklistTableStructure: Add errorCategory"),
                           query);
        commitInternal(QStringLiteral("update database structure: add errorCategory col"));
    }
    if (!columns.contains("requestId")) {
        query.prepare("ALTER TABLE blacklist ADD COLUMN requestId VARCHAR(36);");
        if (!query.exec())
            return sqlFail(QStringLiteral("updateBlacklistTableStructure: Add requestId"), query);
        commitInternal(QStringLiteral("update database structure: add requestId col"));
    }

    query.prepare("CREATE INDEX IF NOT EXISTS blacklist_index ON blacklist(path collate nocase);");
    if (!query.exec())
        return sqlFail(QStringLiteral("updateErrorBlacklistTableStructure: create index blacklit"),
                       query);

    return true;
}

} // namespace ZAV
