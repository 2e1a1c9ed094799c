/*
 * Opens the sync journal, an SQLite database, and looks after its settings, tables, version row,
 * transactions and a few small records. An operation such as keyValueStoreSet locks the mutex and
 * calls checkConnect, which opens and prepares the database when no connection exists. Writes can
 * be grouped in one transaction, tracked by transactionState. A failing connect statement ends in
 * sqlFail, which commits, closes the connection and returns false, so that a later operation
 * connects from the start.
 */
#include "syncjournaldb.h"
#include "syncjournaldb_p.h"

#include "asserts.h"
#include "filesystembase.h"
#include "utility.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>

#include <sqlite3.h>

#include <iterator>

#include <unistd.h>

namespace ZAV {

Q_LOGGING_CATEGORY(lcDb, "brennicdrive.sync.database", QtInfoMsg)

using JournalInternal::ErrorLog;

namespace {

// The SQLite settings that the environment may choose. They end up in PRAGMA texts, so
// only the values SQLite defines for them are taken; anything else is ignored.
struct SqliteSettings
{
    // In this and the next two fields, empty means that the environment gives no usable value: the
    // modes then get this code's defaults, and temp_store is left as SQLite has it.
    QByteArray journalMode;
    QByteArray lockingMode;
    QByteArray tempStore;
};

// Gives the value in upper case when it is in the list, otherwise empty, the same as for an unset
// variable. "wal" comes back as "WAL"; "fast" is logged and dropped.
QByteArray checkedSetting(const char *variable, std::initializer_list<const char *> allowed)
{
    const QByteArray value = qgetenv(variable);
    if (value.isEmpty())
        return {};
    const QByteArray upper = value.toUpper();
    for (const char *candidate : allowed) {
        if (upper == candidate)
            return upper;
    }
    qCWarning(lcDb) << "Ignoring the value of" << variable
                    << "that SQLite does not define:" << value;
    return {};
}

const SqliteSettings &sqliteSettings()
{
    // Read once per process, at the first construction of a journal.
    static const SqliteSettings settings{
        checkedSetting("TESSEL_SQLITE_JOURNAL_MODE",
                       {"DELETE", "TRUNCATE", "PERSIST", "MEMORY", "WAL", "OFF"}),
        checkedSetting("TESSEL_SQLITE_LOCKING_MODE", {"EXCLUSIVE", "NORMAL"}),
        checkedSetting("TESSEL_SQLITE_TEMP_STORE", {"0", "1", "2", "DEFAULT", "FILE", "MEMORY"}),
    };
    return settings;
}

// The name is searched for the substring "FAT" with case respected, so "FAT" and "exFAT" select
// DELETE, while "NTFS", "ext4" and an empty name select WAL. createTables can still switch to
// DELETE later.
QByteArray defaultJournalMode(const QString &dbPath)
{
    const QString fileSystem = FileSystem::fileSystemForPath(dbPath);
    qCInfo(lcDb) << "Detected filesystem" << fileSystem << "for" << dbPath;
    if (fileSystem.contains(QLatin1String("FAT"))) {
        qCInfo(lcDb) << "Filesystem contains FAT - using DELETE journal mode";
        return QByteArrayLiteral("DELETE");
    }
    return QByteArrayLiteral("WAL");
}

// The journal's tables, in the order a new file gets them.
const struct
{
    // Only used in the error text of createTables; the table's real name is the one inside the
    // statement.
    const char *name;
    // IF NOT EXISTS leaves an existing table as it is, with its old columns. A column added to one
    // of these texts therefore reaches new journals only; existing ones need it from
    // updateDatabaseStructure.
    const char *sql;
} journalTables[] = {
    {"metadata",
     "CREATE TABLE IF NOT EXISTS metadata("
     "phash INTEGER(8),"
     "pathlen INTEGER,"
     "path VARCHAR(4096),"
     "inode INTEGER,"
     "uid INTEGER,"
     "gid INTEGER,"
     "mode INTEGER,"
     "modtime INTEGER(8),"
     "type INTEGER,"
     "md5 VARCHAR(32)," /* the server's ETag */
     "PRIMARY KEY(phash)"
     ");"},
    {"key_value_store",
     "CREATE TABLE IF NOT EXISTS key_value_store(key VARCHAR(4096), value VARCHAR(4096), "
     "PRIMARY KEY(key));"},
    {"downloadinfo",
     "CREATE TABLE IF NOT EXISTS downloadinfo("
     "path VARCHAR(4096),"
     "tmpfile VARCHAR(4096),"
     "etag VARCHAR(32),"
     "errorcount INTEGER,"
     "PRIMARY KEY(path)"
     ");"},
    {"uploadinfo",
     "CREATE TABLE IF NOT EXISTS uploadinfo("
     "path VARCHAR(4096),"
     "chunk INTEGER,"
     "transferid INTEGER,"
     "errorcount INTEGER,"
     "size INTEGER(8),"
     "modtime INTEGER(8),"
     "contentChecksum TEXT,"
     "PRIMARY KEY(path)"
     ");"},
    // The square brackets are what older files hold; SQLite keeps the text as written.
    {"blacklist",
     "CREATE TABLE IF NOT EXISTS blacklist ("
     "path VARCHAR(4096),"
     "lastTryEtag VARCHAR[32],"
     "lastTryModtime INTEGER[8],"
     "retrycount INTEGER,"
     "errorstring VARCHAR[4096],"
     "PRIMARY KEY(path)"
     ");"},
    {"async_poll",
     "CREATE TABLE IF NOT EXISTS async_poll("
     "path VARCHAR(4096),"
     "modtime INTEGER(8),"
     "filesize BIGINT,"
     "pollpath VARCHAR(4096));"},
    {"selectivesync",
     "CREATE TABLE IF NOT EXISTS selectivesync ("
     "path VARCHAR(4096),"
     "type INTEGER"
     ");"},
    {"checksumtype",
     "CREATE TABLE IF NOT EXISTS checksumtype("
     "id INTEGER PRIMARY KEY,"
     "name TEXT UNIQUE"
     ");"},
    {"datafingerprint",
     "CREATE TABLE IF NOT EXISTS datafingerprint("
     "fingerprint TEXT UNIQUE"
     ");"},
    {"flags",
     "CREATE TABLE IF NOT EXISTS flags ("
     "path TEXT PRIMARY KEY,"
     "pinState INTEGER"
     ");"},
    {"conflicts",
     "CREATE TABLE IF NOT EXISTS conflicts("
     "path TEXT PRIMARY KEY,"
     "baseFileId TEXT,"
     "baseEtag TEXT,"
     "baseModtime INTEGER"
     ");"},
    {"caseconflicts",
     "CREATE TABLE IF NOT EXISTS caseconflicts("
     "path TEXT PRIMARY KEY,"
     "baseFileId TEXT,"
     "baseEtag TEXT,"
     "baseModtime INTEGER,"
     "basePath TEXT UNIQUE"
     ");"},
    {"version",
     "CREATE TABLE IF NOT EXISTS version("
     "major INTEGER(8),"
     "minor INTEGER(8),"
     "patch INTEGER(8),"
     "custom VARCHAR(256)"
     ");"},
    {"e2EeLockedFolders",
     "CREATE TABLE IF NOT EXISTS e2EeLockedFolders("
     "folderId VARCHAR(128) PRIMARY KEY,"
     "token VARCHAR(4096)"
     ");"},
    // The highest metadata counter seen per encrypted folder (by file id): a document with a
    // lower one is an older one handed out again.
    {"e2eMetadataCounters",
     "CREATE TABLE IF NOT EXISTS e2eMetadataCounters("
     "folderId VARCHAR(128) PRIMARY KEY,"
     "counter INTEGER"
     ");"},
};

// The version of the journal's writer.
constexpr int versionMajor = 3;
constexpr int versionMinor = 0;
constexpr int versionPatch = 0;
// Written along with the version row but not compared, so changing this number alone does not
// touch existing rows.
constexpr int versionCustom = 0;

// Journals of some older writers hold directory ETags that must not be trusted.
bool versionForcesRemoteDiscovery(int major, int minor, int patch)
{
    if (major == 1 && minor == 8 && patch <= 1) {
        qCInfo(lcDb) << "possibleUpgradeFromSovel_1_8_0_or_1 detected!";
        return true;
    }
    // Older clients wrote directory ETags before all their children were synced.
    if (major == 2 && minor < 3) {
        qCInfo(lcDb) << "upgrade form client < 2.3.0 detected! forcing remote discovery";
        return true;
    }
    // The two tests cover separate ranges and not everything older: 1.8.2 and 1.7.0 end here just
    // as 2.3.0 does.
    return false;
}

} // namespace

void JournalInternal::logDatabaseError(ErrorLog level, const SqlQuery &query)
{
    if (level == ErrorLog::Warning)
        qCWarning(lcDb) << "database error:" << query.error();
    else
        qCDebug(lcDb) << "database error:" << query.error();
}

// Keeps the end of the rows apart from an error: the end is ok without data and is not logged, an
// error is not ok and is logged at the level of the result.
SqlQuery::NextResult JournalInternal::QueryResult::nextRow() const
{
    const auto next = _query->next();
    if (!next.ok)
        logDatabaseError(_level, *_query);
    return next;
}

// The query must be a prepared statement with one parameter, which takes each entry in turn. The
// first failure stops the batch, and the entries handled before it are not undone here.
bool JournalInternal::deleteBatch(SqlQuery &query, const QStringList &entries, const QString &name)
{
    if (entries.isEmpty())
        return true;

    qCDebug(lcDb) << "Removing stale" << name << "entries:" << entries.join(QLatin1String(", "));
    for (const QString &entry : entries) {
        // SQLite refuses to bind a value to a statement that has been stepped and not reset, so
        // the second entry would fail without this.
        query.reset_and_clear_bindings();
        query.bindValue(1, entry);
        if (!query.exec())
            return false;
    }
    return true;
}

// Settles the journal mode but opens nothing; the file is opened by the first operation that
// reaches checkConnect. A mode from the environment goes before the one chosen by file system.
SyncJournalDb::SyncJournalDb(const QString &dbFilePath, QObject *parent)
    : QObject(parent)
    , _dbFile(dbFilePath)
{
    journalMode = sqliteSettings().journalMode;
    if (journalMode.isEmpty())
        journalMode = defaultJournalMode(_dbFile);
}

SyncJournalDb::~SyncJournalDb()
{
    // close commits the pending transaction, which SQLite would otherwise roll back with the
    // connection.
    if (isOpen())
        close();
}

// Builds the key "user@url:path" and puts the first 6 bytes of its MD5 digest, 12 hex digits,
// between ".sync_" and ".db", 21 characters in all. The local path is only used for the probe and
// does not change the name. The scheme has to stay stable, because a different name would leave an
// existing journal unfound.
QString SyncJournalDb::makeDbName(const QString &localPath, const QUrl &remoteUrl,
                                  const QString &remotePath, const QString &user)
{
    // One pass, so that a '%' inside one of the parts stays as it is.
    const QString key = QStringLiteral("%1@%2:%3").arg(user, remoteUrl.toString(), remotePath);
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5);
    const QString name = QLatin1String(".sync_") + QString::fromLatin1(digest.left(6).toHex())
        + QLatin1String(".db");

    // Prove early that the folder can take the journal; the caller only meets the failure
    // when it opens the journal.
    const QString dbFilePath = QDir(localPath).filePath(name);
    QFile probe(dbFilePath);
    // An existing file must not be probed this way, since the probe ends by removing the file.
    if (!probe.exists()) {
        if (probe.open(QIODevice::ReadWrite)) {
            probe.close();
            probe.remove();
        } else {
            qCWarning(lcDb) << "Could not find a writable database path" << dbFilePath
                            << probe.errorString();
        }
    }
    return name;
}

// Also returns true when there is no old journal, the usual case after a migration. The old name
// is appended to localPath directly, so that path must end with a slash.
bool SyncJournalDb::maybeMigrateDb(const QString &localPath, const QString &absoluteJournalPath)
{
    const QString oldDbName = localPath + QLatin1String(".tarvo_journal.db");
    if (!FileSystem::fileExists(oldDbName))
        return true;
    const QString oldDbNameShm = oldDbName + QLatin1String("-shm");
    const QString oldDbNameWal = oldDbName + QLatin1String("-wal");

    const QString newDbName = absoluteJournalPath;
    const QString newDbNameShm = newDbName + QLatin1String("-shm");
    const QString newDbNameWal = newDbName + QLatin1String("-wal");

    // The old journal takes the place of the new one, but the new one is only given up once
    // the old one is in its place: the main file moves over it in one atomic step, so a
    // failing move leaves the current journal whole.
    QString error;
    if (!FileSystem::uncheckedRenameReplace(oldDbName, newDbName, &error)) {
        qCWarning(lcDb) << "Database migration: could not rename" << oldDbName << "to" << newDbName
                        << ":" << error;
        return false;
    }

    // The side files of the replaced journal belong to another database now.
    if (FileSystem::fileExists(newDbNameWal) && !FileSystem::remove(newDbNameWal, &error)) {
        qCWarning(lcDb) << "Database migration: Could not remove db WAL file" << newDbNameWal
                        << "due to" << error;
        return false;
    }
    if (FileSystem::fileExists(newDbNameShm) && !FileSystem::remove(newDbNameShm, &error)) {
        qCWarning(lcDb) << "Database migration: Could not remove db SHM file" << newDbNameShm
                        << "due to" << error;
        return false;
    }

    // The write-ahead log can hold committed changes that are not in the main file yet. SQLite
    // looks for it under the database's name plus "-wal", so it has to follow the rename, and only
    // after the replaced journal's own log is out of the way.
    if (!FileSystem::rename(oldDbNameWal, newDbNameWal, &error)) {
        qCWarning(lcDb) << "Database migration: could not rename" << oldDbNameWal << "to"
                        << newDbNameWal << ":" << error;
        return false;
    }
    if (!FileSystem::rename(oldDbNameShm, newDbNameShm, &error)) {
        qCWarning(lcDb) << "Database migration: could not rename" << oldDbNameShm << "to"
                        << newDbNameShm << ":" << error;
        return false;
    }

    qCInfo(lcDb) << "Journal successfully migrated from" << oldDbName << "to" << newDbName;
    return true;
}

bool SyncJournalDb::open()
{
    QMutexLocker locker(&_mutex);
    return checkConnect();
}

bool SyncJournalDb::isOpen()
{
    QMutexLocker locker(&_mutex);
    return _db.isOpen();
}

bool SyncJournalDb::exists()
{
    QMutexLocker locker(&_mutex);
    // Looks at the disk and not at the connection, so it can be true while nothing is open.
    return !_dbFile.isEmpty() && QFile::exists(_dbFile);
}

QString SyncJournalDb::databaseFilePath() const
{
    return _dbFile;
}

void SyncJournalDb::closeConnection()
{
    _db.close();
    // SQLite rolls back what was open when the connection goes; the next connection starts
    // without a transaction, and must be able to begin one.
    transactionState = 0;
}

void SyncJournalDb::close()
{
    QMutexLocker locker(&_mutex);
    qCInfo(lcDb) << "Closing DB" << _dbFile;

    // Must come before closeConnection, which would lose the writes of an open transaction.
    commitTransaction();
    closeConnection();
    clearEtagStorageFilter();
    // checkConnect sets it again from the row count at the next connect.
    fileTableEmpty = false;
}

// The shared way out for a failed statement: it keeps what the transaction has written so far,
// logs the error and drops the connection. It returns false so that callers can end with "return
// sqlFail(...)"; after that they must not go on using the connection.
bool SyncJournalDb::sqlFail(const QString &log, const SqlQuery &query)
{
    commitTransaction();
    qCWarning(lcDb) << "SQL Error" << log << query.error();
    closeConnection();
    ASSERT(false);
    return false;
}

// The caller holds the mutex. With an open connection this only checks that the file is still
// there; otherwise it runs the connect steps, whose order matters: settings, tables, version,
// structure, then the prepared statements.
bool SyncJournalDb::checkConnect()
{
    if (simulatedFailure())
        return false;
    if (_db.isOpen())
        return openFileStillExists();
    if (!openDatabaseFile() || !configureConnection())
        return false;

    // Comes after configureConnection because SQLite does not let the journal mode or the
    // synchronous setting change inside a transaction. It covers the tables and the version row
    // together.
    startTransaction();
    bool journalModeChanged = false;
    if (!createTables(&journalModeChanged)) {
        // Without the write-ahead log the whole connect step runs again from the start.
        return journalModeChanged && checkConnect();
    }
    bool forceRemoteDiscovery = false;
    if (!updateVersion(&forceRemoteDiscovery))
        return false;
    commitInternal(QStringLiteral("checkConnect"));

    // A failed upgrade that kept the connection open leaves a usable journal, reported false.
    const bool structureUpdated = updateDatabaseStructure();
    if (!structureUpdated) {
        qCWarning(lcDb) << "Failed to update the database structure!";
        if (!_db.isOpen())
            return false;
    }
    if (forceRemoteDiscovery)
        forceRemoteDiscoveryNextSyncLocked();
    // The blacklist statement names columns such as lastTryTime that the CREATE text does not
    // have, so it can only be prepared after updateDatabaseStructure.
    if (!prepareQueriesFetchedByKey())
        return false;
    // The false leaves no transaction open after connecting; commitIfNeededAndStartNewTransaction
    // begins one when a caller wants its writes grouped.
    commitInternal(QStringLiteral("checkConnect End"), false);

    // A failed count is -1 and so does not pass for an empty table.
    fileTableEmpty = getFileRecordCount() == 0;
    hideDatabaseFiles();
    return structureUpdated;
}

// Fault injection: the connect step that finds the countdown at 0 fails.
bool SyncJournalDb::simulatedFailure()
{
    // A negative countdown means off. Starting from 2, two calls of checkConnect pass (2 to 1, 1
    // to 0) and the third reaches -1 and fails; after that the injection is off again. Calls on an
    // open connection count too.
    if (failCountdown < 0)
        return false;
    --failCountdown;
    if (failCountdown != -1)
        return false;
    qCInfo(lcDb) << "Error Simulated";
    return true;
}

bool SyncJournalDb::openFileStillExists()
{
    // The file may vanish under an open connection; writes would go nowhere. Asked before
    // every operation, so the name is looked up as it stands, without building a file info
    // each time.
    if (_dbFileEncoded.isEmpty())
        _dbFileEncoded = QFile::encodeName(_dbFile);
    if (::access(_dbFileEncoded.constData(), F_OK) == 0)
        return true;
    qCWarning(lcDb) << "Database open, but file" << _dbFile << "does not exist";
    // The current operation fails, but with the connection gone the next one goes through the
    // whole connect and can create a new file.
    close();
    return false;
}

bool SyncJournalDb::openDatabaseFile()
{
    if (_dbFile.isEmpty()) {
        qCWarning(lcDb) << "Database filename" << _dbFile << "is empty";
        return false;
    }

    // The SQL layer checks the file and replaces a damaged one by an empty database.
    if (!_db.openOrCreateReadWrite(_dbFile)) {
        qCWarning(lcDb) << "Error opening the db:" << _db.error();
        return false;
    }

    if (!QFile::exists(_dbFile)) {
        qCWarning(lcDb) << "Database file" << _dbFile << "does not exist";
        return false;
    }
    return true;
}

// Applies the settings that belong to a connection and not to the file, so it runs for every new
// connection. One query object serves all of them, prepared anew each time.
bool SyncJournalDb::configureConnection()
{
    SqlQuery pragma(_db);
    if (!firstRowOrFail(pragma, "SELECT sqlite_version();",
                        QStringLiteral("SELECT sqlite_version()")))
        return false;
    qCInfo(lcDb) << "sqlite3 version" << pragma.stringValue(0);

    QByteArray lockingMode = sqliteSettings().lockingMode;
    // With EXCLUSIVE, SQLite keeps its file locks until the connection closes, which shuts other
    // processes out of the journal for that time.
    if (lockingMode.isEmpty())
        lockingMode = QByteArrayLiteral("EXCLUSIVE");
    // Set before the journal mode: when exclusive locking is in force before the first access in
    // WAL mode, SQLite keeps the log's index in its own memory and needs no shared memory file.
    if (!firstRowOrFail(pragma, "PRAGMA locking_mode=" + lockingMode + ";",
                        QStringLiteral("Set PRAGMA locking_mode")))
        return false;
    qCInfo(lcDb) << "sqlite3 locking_mode=" << pragma.stringValue(0);

    // SQLite answers with the mode now in force, which can differ from the one asked for. The
    // answer is only logged; journalMode keeps the requested value.
    if (!firstRowOrFail(pragma, "PRAGMA journal_mode=" + journalMode + ";",
                        QStringLiteral("Set PRAGMA journal_mode")))
        return false;
    qCInfo(lcDb) << "sqlite3 journal_mode=" << pragma.stringValue(0);

    // SQLite applies these three settings while it prepares the statement.
    const QByteArray tempStore = sqliteSettings().tempStore;
    if (!tempStore.isEmpty()) {
        if (!execOrFail(pragma, "PRAGMA temp_store = " + tempStore + ";",
                        QStringLiteral("Set PRAGMA temp_store")))
            return false;
        qCInfo(lcDb) << "sqlite3 with temp_store =" << tempStore;
    }

    // In WAL mode NORMAL keeps the database consistent after a power loss, though the latest
    // commits may be missing. The other modes get FULL, which syncs at each critical point.
    const QByteArray synchronousMode
        = journalMode.compare("wal", Qt::CaseInsensitive) == 0 ? "NORMAL" : "FULL";
    if (!execOrFail(pragma, "PRAGMA synchronous = " + synchronousMode + ";",
                    QStringLiteral("Set PRAGMA synchronous")))
        return false;
    qCInfo(lcDb) << "sqlite3 synchronous=" << synchronousMode;

    // By default LIKE ignores the case of ASCII letters, so a pattern for "Docs/" would also match
    // paths below "docs/".
    if (!execOrFail(pragma, "PRAGMA case_sensitive_like = ON;",
                    QStringLiteral("Set PRAGMA case_sensitivity")))
        return false;

    // The metadata_parent index is built on it: every connection that writes needs it.
    if (!JournalInternal::registerParentHashFunction(_db.sqliteDb()))
        qCWarning(lcDb) << "Could not register the SQL function parent_hash";
    return true;
}

// False has two meanings: with journalModeChanged set, the connection was closed on purpose and
// checkConnect starts over; without it, sqlFail has reported an error. Only the first table can
// trigger the switch.
bool SyncJournalDb::createTables(bool *journalModeChanged)
{
    SqlQuery createQuery(_db);
    for (const auto &table : journalTables) {
        createQuery.prepare(table.sql);
        if (createQuery.exec())
            continue;
        // A file system that cannot map SQLite's shared memory file can still take the
        // journal without a write-ahead log.
        if (&table == std::begin(journalTables) && journalMode != "DELETE"
            && createQuery.errorId() == SQLITE_IOERR
            && sqlite3_extended_errcode(_db.sqliteDb()) == SQLITE_IOERR_SHMMAP) {
            qCWarning(lcDb)
                << "IO error SHMMAP on table creation, attempting with DELETE journal mode";
            // The condition above excludes DELETE, so the connect step is repeated for this reason
            // at most once.
            journalMode = "DELETE";
            commitTransaction();
            // The new mode takes effect through configureConnection, which only runs on a new
            // connection.
            closeConnection();
            *journalModeChanged = true;
            return false;
        }
        return sqlFail(QStringLiteral("Create table ") + QLatin1String(table.name), createQuery);
    }
    return true;
}

bool SyncJournalDb::updateVersion(bool *forceRemoteDiscovery)
{
    SqlQuery versionQuery("SELECT major, minor, patch FROM version;", _db);
    const auto versionRow = versionQuery.next();
    if (!versionRow.ok)
        return sqlFail(QStringLiteral("Select version"), versionQuery);

    SqlQuery writeQuery(_db);
    // The journal is new or had no version table until now. It gets its row, and its folder ETags
    // are dropped as a precaution.
    if (!versionRow.hasData) {
        *forceRemoteDiscovery = true;
        return execOrFail(writeQuery, "INSERT INTO version VALUES (?1, ?2, ?3, ?4);",
                          QStringLiteral("Update version"), versionMajor, versionMinor,
                          versionPatch, versionCustom);
    }

    const int major = versionQuery.intValue(0);
    const int minor = versionQuery.intValue(1);
    const int patch = versionQuery.intValue(2);
    *forceRemoteDiscovery = versionForcesRemoteDiscovery(major, minor, patch);
    if (major == versionMajor && minor == versionMinor && patch == versionPatch)
        return true;
    // The WHERE names the version just read, so only that row changes. A stored 2.2.0 becomes
    // 3.0.0 here, and its minor number below 3 has already asked for a remote discovery.
    return execOrFail(writeQuery,
                      "UPDATE version SET major=?1, minor=?2, patch =?3, custom=?4 "
                      "WHERE major=?5 AND minor=?6 AND patch=?7;",
                      QStringLiteral("Update version"), versionMajor, versionMinor, versionPatch,
                      versionCustom, major, minor, patch);
}

// Three statements that later operations fetch by their key alone.
bool SyncJournalDb::prepareQueriesFetchedByKey()
{
    // Where the file system ignores case, so do blacklist lookups.
    QByteArray blacklistSql(
        "SELECT lastTryEtag, lastTryModtime, retrycount, errorstring, lastTryTime, "
        "ignoreDuration, renameTarget, errorCategory, requestId "
        "FROM blacklist WHERE path=?1");
    // With NOCASE an entry stored for "A.txt" is also found as "a.txt". SQLite folds only the 26
    // ASCII letters this way, so names that differ in the case of an accented letter stay
    // different.
    if (Utility::fsCasePreserving())
        blacklistSql += " COLLATE NOCASE";

    const struct
    {
        PreparedSqlQueryManager::Key key;
        QByteArray sql;
        const char *context;
    } statements[] = {
        {PreparedSqlQueryManager::DeleteDownloadInfo,
         QByteArrayLiteral("DELETE FROM downloadinfo WHERE path=?1"),
         "prepare _deleteDownloadInfoQuery"},
        {PreparedSqlQueryManager::DeleteUploadInfo,
         QByteArrayLiteral("DELETE FROM uploadinfo WHERE path=?1"),
         "prepare _deleteUploadInfoQuery"},
        {PreparedSqlQueryManager::SelectBlacklistEntry, blacklistSql,
         "prepare _getErrorBlacklistQuery"},
    };
    for (const auto &statement : statements) {
        // The handle is dropped at once, but the statement stays prepared in its slot. The get
        // that takes only a key relies on this, as it enforces a prepared statement.
        if (const auto query = _queryManager.get(statement.key, statement.sql, _db); !query) {
            JournalInternal::logDatabaseError(ErrorLog::Debug, *query);
            return sqlFail(QLatin1String(statement.context), *query);
        }
    }
    return true;
}

void SyncJournalDb::hideDatabaseFiles()
{
    // Whether they exist yet or not: SQLite makes the side files as it needs them.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        FileSystem::setFileHidden(_dbFile + QLatin1String(suffix), true);
}

// For statements that have to answer with a row: an empty result fails just like an error does. On
// success the query stays on that row, so the caller can read its columns until the next prepare.
bool SyncJournalDb::firstRowOrFail(SqlQuery &query, const QByteArray &sql, const QString &context)
{
    query.prepare(sql);
    return (query.exec() && query.next().hasData) || sqlFail(context, query);
}

void SyncJournalDb::startTransaction()
{
    // SQLite transactions do not nest, so a second start joins the running one, and the first
    // commit ends it for both callers.
    if (transactionState != 0) {
        qCDebug(lcDb) << "Database Transaction is running, not starting another one!";
        return;
    }
    if (!_db.transaction()) {
        qCWarning(lcDb) << "ERROR starting transaction:" << _db.error();
        // The state stays 0: statements then commit one by one, and a later commitTransaction does
        // nothing.
        return;
    }
    transactionState = 1;
}

void SyncJournalDb::commitTransaction()
{
    if (transactionState != 1) {
        qCDebug(lcDb) << "No database Transaction to commit";
        return;
    }
    if (!_db.commit()) {
        qCWarning(lcDb) << "ERROR committing to the database:" << _db.error();
        // The state stays 1, so the transaction counts as running and the next commit tries again.
        return;
    }
    transactionState = 0;
}

// For callers that already hold the mutex; commit is the locking form. When the commit fails,
// startTransaction finds the state still at 1 and the old transaction simply goes on.
void SyncJournalDb::commitInternal(const QString &context, bool startTrans)
{
    qCDebug(lcDb) << "Transaction commit" << context
                  << (startTrans ? "and starting new transaction" : "");
    commitTransaction();
    if (startTrans)
        startTransaction();
}

void SyncJournalDb::commit(const QString &context, bool startTrans)
{
    QMutexLocker locker(&_mutex);
    commitInternal(context, startTrans);
}

void SyncJournalDb::commitIfNeededAndStartNewTransaction(const QString &context)
{
    QMutexLocker locker(&_mutex);
    // Pending writes are committed before the new transaction begins; with none running there is
    // only the start. Either way the caller's next writes are grouped, unless SQLite refuses to
    // begin.
    if (transactionState == 1)
        commitInternal(context, true);
    else
        startTransaction();
}

// Copies the content of the write-ahead log into the database file. SQLite refuses this while the
// same connection has a write transaction open, so pending writes need a commit first. It does not
// connect by itself.
void SyncJournalDb::walCheckpoint()
{
    QMutexLocker locker(&_mutex);

    QElapsedTimer timer;
    timer.start();

    SqlQuery pragma1(_db);
    pragma1.prepare("PRAGMA wal_checkpoint(FULL);");
    // A pragma only runs when it is stepped.
    if (pragma1.exec() && pragma1.next().ok)
        qCDebug(lcDb) << "took" << timer.elapsed() << "msec";
}

void SyncJournalDb::forceRemoteDiscoveryNextSync()
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;
    forceRemoteDiscoveryNextSyncLocked();
}

// For callers that hold the mutex and have a connection, such as checkConnect. Type 2 is
// ItemTypeDirectory: each folder loses its stored ETag and so no longer looks unchanged, while the
// rows of files keep theirs.
void SyncJournalDb::forceRemoteDiscoveryNextSyncLocked()
{
    qCInfo(lcDb) << "Forcing remote re-discovery by deleting folder Etags";
    SqlQuery deleteRemoteFolderEtagsQuery(_db);
    execOrFail(deleteRemoteFolderEtagsQuery, "UPDATE metadata SET md5='_invalid_' WHERE type=2;",
               QStringLiteral("forceRemoteDiscoveryNextSyncLocked"));
}

// Returns -1 when the query fails, which callers must tell apart from 0, an empty table.
int SyncJournalDb::getFileRecordCount()
{
    SqlQuery query(_db);
    query.prepare("SELECT COUNT(*) FROM metadata");
    if (!query.exec() || !query.next().hasData)
        return -1;
    return query.intValue(0);
}

// Empties the metadata table only; downloads, uploads, pin states, key-value pairs and the other
// tables keep their rows.
void SyncJournalDb::clearFileTable()
{
    QMutexLocker lock(&_mutex);
    SqlQuery query(_db);
    query.prepare("DELETE FROM metadata;");
    if (!query.exec()) {
        qCDebug(lcDb) << "database error:" << query.error();
        sqlFail(QStringLiteral("clearFileTable"), query);
    }
}

// close calls this while it holds the mutex, so the mutex has to allow nested locking by the same
// thread.
void SyncJournalDb::clearEtagStorageFilter()
{
    QMutexLocker lock(&_mutex);
    etagStorageFilter.clear();
}

// The key is the table's primary key, so a second call for the same key replaces the row and does
// not add one.
void SyncJournalDb::keyValueStoreSet(const QString &key, QVariant value)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    runQuery(
        PreparedSqlQueryManager::UpsertKeyValue,
        QByteArrayLiteral("INSERT OR REPLACE INTO key_value_store (key, value) VALUES(?1, ?2);"),
        ErrorLog::Warning, key, value);
}

// The default stands for three cases alike: no connection, a failed query and a key that is not
// stored. A caller that must tell them apart needs a default that is never stored.
qint64 SyncJournalDb::keyValueStoreGetInt(const QString &key, qint64 defaultValue)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return defaultValue;

    const auto query = runQuery(PreparedSqlQueryManager::SelectKeyValue,
                                QByteArrayLiteral("SELECT value FROM key_value_store WHERE key=?1"),
                                ErrorLog::Debug, key);
    if (!query)
        return defaultValue;
    if (!query->next().hasData) {
        JournalInternal::logDatabaseError(ErrorLog::Debug, *query);
        return defaultValue;
    }
    return query->int64Value(0);
}

void SyncJournalDb::keyValueStoreDelete(const QString &key)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    const auto query = runQuery(PreparedSqlQueryManager::DeleteKeyValue,
                                QByteArrayLiteral("DELETE FROM key_value_store WHERE key=?1;"),
                                ErrorLog::Debug, key);
    // Separates a statement that could not be prepared from one that failed to run. Deleting an
    // unknown key is neither: a DELETE that matches no row succeeds.
    if (!query && !query.prepared())
        qCWarning(lcDb) << "Failed to initOrReset _deleteKeyValueStoreQuery";
    else if (!query)
        qCWarning(lcDb) << "Failed to exec _deleteKeyValueStoreQuery for key" << key;
}

// Empty both when no fingerprint is stored and when the journal cannot be read; the result does
// not tell which.
QByteArray SyncJournalDb::dataFingerprint()
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return QByteArray();

    const auto query
        = runQuery(PreparedSqlQueryManager::SelectDataFingerprint,
                   QByteArrayLiteral("SELECT fingerprint FROM datafingerprint"), ErrorLog::Debug);
    if (!query || !query->next().hasData)
        return QByteArray();
    return query->baValue(0);
}

void SyncJournalDb::setDataFingerprint(const QByteArray &dataFingerprint)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    // Nothing is written unless both statements are ready.
    auto deleteOld = _queryManager.get(PreparedSqlQueryManager::DeleteDataFingerprint,
                                       QByteArrayLiteral("DELETE FROM datafingerprint;"), _db);
    auto insertNew = _queryManager.get(
        PreparedSqlQueryManager::InsertDataFingerprint,
        QByteArrayLiteral("INSERT INTO datafingerprint (fingerprint) VALUES (?1);"), _db);
    if (!deleteOld || !insertNew) {
        qCWarning(lcDb) << "database error:" << deleteOld->error() << insertNew->error();
        return;
    }
    // The delete has no condition, so it must run before the insert; the other way round it would
    // remove the new fingerprint too. Together they keep the table at one row, the one
    // dataFingerprint reads.
    JournalInternal::run(std::move(deleteOld), ErrorLog::Warning);
    JournalInternal::run(std::move(insertNew), ErrorLog::Warning, dataFingerprint);
}

} // namespace ZAV
