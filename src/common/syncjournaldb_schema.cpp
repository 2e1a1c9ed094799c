/*
 * Brings the tables of an existing journal up to the columns and indexes the code works with.
 * updateDatabaseStructure handles the metadata group first, then the blacklist, and gives up at
 * the first step that returns false. tableColumns tells which columns a table has; the missing
 * ones are added through execOrFail, and most steps are followed by commitInternal, so an upgrade
 * that stops halfway picks up at the next connect. The SQL function parent_hash must be registered
 * on the connection before this runs, because one of the metadata indexes is built on it.
 */
#include "syncjournaldb.h"
#include "syncjournaldb_p.h"

#include <algorithm>
#include <initializer_list>

// Upgrades of older journal files: each step tests for its column or index first, so the
// whole sequence runs on every connect and changes nothing on an up-to-date file. No step
// moves or rewrites data; old rows get NULL in the added columns.

namespace ZAV {

namespace {

// A column for addMetadataColumn to add. Both strings are pasted into the ALTER TABLE text as they
// stand, so they have to be valid SQL words.
struct MetadataColumn
{
    const char *name;
    const char *type;
    // Only for a column whose index is named metadata_<name>; indexes with other names are created
    // by separate steps.
    bool withIndex = false;
};

} // namespace

QByteArrayList SyncJournalDb::tableColumns(const QByteArray &table)
{
    QByteArrayList columns;
    if (!checkConnect())
        return columns;
    SqlQuery query("PRAGMA table_info('" + table + "');", _db);
    if (!query.exec())
        return columns;
    // A table_info row is cid, name, type and so on; index 1 is the name.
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

// With "fileid", "VARCHAR(128)" and an index, this runs "ALTER TABLE metadata ADD COLUMN fileid
// VARCHAR(128);" and then "CREATE INDEX metadata_fileid ON metadata(fileid);". The index is made
// only in the run that adds the column, which is why its statement has no IF NOT EXISTS. A column
// that is already there counts as success.
bool SyncJournalDb::addMetadataColumn(const QByteArrayList &existing, const QByteArray &name,
                                      const QByteArray &type, bool withIndex)
{
    if (existing.contains(name))
        return true;
    SqlQuery query(_db);
    if (!execOrFail(query, "ALTER TABLE metadata ADD COLUMN " + name + " " + type + ";",
                    QStringLiteral("updateMetadataTableStructure: add %1 column")
                        .arg(QString::fromLatin1(name))))
        return false;
    if (withIndex
        && !execOrFail(query, "CREATE INDEX metadata_" + name + " ON metadata(" + name + ");",
                       QStringLiteral("updateMetadataTableStructure: create index %1")
                           .arg(QString::fromLatin1(name))))
        return false;
    commitInternal(
        QStringLiteral("update database structure: add %1 column").arg(QString::fromLatin1(name)));
    return true;
}

// Runs one statement without parameters. An empty commitLabel skips the commit and leaves the
// change to a later step's commit; `failure` is the context that sqlFail gets.
bool SyncJournalDb::runAndCommit(const QByteArray &sql, const QString &failure,
                                 const QString &commitLabel)
{
    SqlQuery query(_db);
    if (!execOrFail(query, sql, failure))
        return false;
    if (!commitLabel.isEmpty())
        commitInternal(commitLabel);
    return true;
}

// The steps in the order the journal's versions brought them; the first that fails ends
// the update (its sqlFail has closed the connection).
bool SyncJournalDb::updateMetadataTableStructure()
{
    // Read once and not refreshed as columns are added. That works because each column name
    // appears in only one of the addColumns calls below; a name listed twice would be added twice,
    // and SQLite refuses a duplicate column.
    const QByteArrayList columns = tableColumns("metadata");
    if (columns.isEmpty())
        return false;

    const auto addColumns = [this, &columns](std::initializer_list<MetadataColumn> added) {
        // all_of goes through the columns in order and stops at the first false, so nothing more
        // is attempted after a failed ALTER TABLE.
        return std::all_of(added.begin(), added.end(), [this, &columns](const auto &column) {
            return addMetadataColumn(columns, column.name, column.type, column.withIndex);
        });
    };
    const auto createIndex = [this](const char *name, const char *sql) {
        return runAndCommit(
            sql,
            QStringLiteral("updateMetadataTableStructure: create index ") + QLatin1String(name),
            QStringLiteral("update database structure: add %1 index").arg(QLatin1String(name)));
    };
    // Other tables got columns in the same steps; they are read only when they are needed.
    const auto addColumnElsewhere
        = [this](const QByteArray &table, const QByteArray &column, const QByteArray &sql,
                 const QString &failure, const QString &commitLabel) {
              const QByteArrayList existing = tableColumns(table);
              if (existing.isEmpty())
                  return false;
              // Short-circuits: the statement runs only when the column is missing.
              return existing.contains(column) || runAndCommit(sql, failure, commitLabel);
          };

    // SQLite takes only an affinity from these type names: VARCHAR(128) is text with no length
    // limit, and INT, BIGINT and INTEGER(8) all store integers of up to 64 bits.
    if (!addColumns({{"fileid", "VARCHAR(128)", true},
                     {"remotePerm", "VARCHAR(128)"},
                     {"filesize", "BIGINT"}}))
        return false;
    // The third index is on an expression. SQLite accepts a function there only if it was
    // registered as deterministic, and needs it again for every later write to metadata, so each
    // connection that writes must have parent_hash.
    if (!createIndex("inode", "CREATE INDEX IF NOT EXISTS metadata_inode ON metadata(inode);")
        || !createIndex("path", "CREATE INDEX IF NOT EXISTS metadata_path ON metadata(path);")
        || !createIndex(
            "parent", "CREATE INDEX IF NOT EXISTS metadata_parent ON metadata(parent_hash(path));"))
        return false;
    if (!addColumns({{"ignoredChildrenRemote", "INT"},
                     {"contentChecksum", "TEXT"},
                     {"contentChecksumTypeId", "INTEGER"},
                     {"e2eMangledName", "TEXT"},
                     {"isE2eEncrypted", "INTEGER"},
                     {"isShared", "INTEGER"},
                     {"lastShareStateFetchedTimestmap", "INTEGER"},
                     {"sharedByMe", "INTEGER"}}))
        return false;
    if (!addColumnElsewhere(
            "uploadinfo", "contentChecksum",
            "ALTER TABLE uploadinfo ADD COLUMN contentChecksum TEXT;",
            QStringLiteral("updateMetadataTableStructure: add contentChecksum column"),
            QStringLiteral("update database structure: add contentChecksum col for uploadinfo")))
        return false;
    // The empty label means no commit of its own; the index step that follows commits on every run
    // and takes this column with it.
    if (!addColumnElsewhere(
            "conflicts", "basePath", "ALTER TABLE conflicts ADD COLUMN basePath TEXT;",
            QStringLiteral("updateMetadataTableStructure: add basePath column"), QString()))
        return false;
    // Has to come after the addColumns call that brings e2eMangledName, or the index would name a
    // column an old file lacks.
    if (!createIndex("e2eMangledName",
                     "CREATE INDEX IF NOT EXISTS metadata_e2e_id ON metadata(e2eMangledName);"))
        return false;
    if (!addColumns({{"lock", "INTEGER"},
                     {"lockType", "INTEGER"},
                     {"lockOwnerDisplayName", "TEXT"},
                     {"lockOwnerId", "TEXT"},
                     {"lockOwnerEditor", "TEXT"},
                     {"lockTime", "INTEGER"},
                     {"lockTimeout", "INTEGER"},
                     {"lockToken", "TEXT"}}))
        return false;
    if (!runAndCommit(
            "CREATE INDEX IF NOT EXISTS caseconflicts_basePath ON caseconflicts(basePath);",
            QStringLiteral("caseconflictsTableStructure: create index basePath"),
            QStringLiteral("update database structure: add basePath index")))
        return false;
    if (!addColumns({{"isLivePhoto", "INTEGER"}, {"livePhotoFile", "TEXT"}}))
        return false;
    return addColumns({{"recordedAt", "INTEGER(8)"}, {"uploadUnseen", "INTEGER"}});
}

bool SyncJournalDb::updateErrorBlacklistTableStructure()
{
    const QByteArrayList columns = tableColumns("blacklist");
    if (columns.isEmpty())
        return false;

    // One query object serves all the steps, since execOrFail prepares it anew each time. Each
    // group commits on its own, so columns already added stay if a later group fails.
    SqlQuery query(_db);
    if (!columns.contains("lastTryTime")) {
        // A file that has lastTryTime got ignoreDuration in the same step.
        if (!execOrFail(query, "ALTER TABLE blacklist ADD COLUMN lastTryTime INTEGER(8);",
                        QStringLiteral("updateBlacklistTableStructure: Add lastTryTime fileid"))
            || !execOrFail(
                query, "ALTER TABLE blacklist ADD COLUMN ignoreDuration INTEGER(8);",
                QStringLiteral("updateBlacklistTableStructure: Add ignoreDuration fileid")))
            return false;
        commitInternal(
            QStringLiteral("update database structure: add lastTryTime, ignoreDuration cols"));
    }
    if (!columns.contains("renameTarget")) {
        if (!execOrFail(query, "ALTER TABLE blacklist ADD COLUMN renameTarget VARCHAR(4096);",
                        QStringLiteral("updateBlacklistTableStructure: Add renameTarget")))
            return false;
        commitInternal(QStringLiteral("update database structure: add renameTarget col"));
    }
    if (!columns.contains("errorCategory")) {
        if (!execOrFail(query, "ALTER TABLE blacklist ADD COLUMN errorCategory INTEGER(8);",
                        QStringLiteral("updateBlacklistTableStructure: Add errorCategory")))
            return false;
        commitInternal(QStringLiteral("update database structure: add errorCategory col"));
    }
    if (!columns.contains("requestId")) {
        if (!execOrFail(query, "ALTER TABLE blacklist ADD COLUMN requestId VARCHAR(36);",
                        QStringLiteral("updateBlacklistTableStructure: Add requestId")))
            return false;
        commitInternal(QStringLiteral("update database structure: add requestId col"));
    }

    // SQLite uses an index for a comparison only when the collations match, so this one serves
    // lookups that compare path with NOCASE.
    return execOrFail(
        query, "CREATE INDEX IF NOT EXISTS blacklist_index ON blacklist(path collate nocase);",
        QStringLiteral("updateErrorBlacklistTableStructure: create index blacklit"));
}

} // namespace ZAV
