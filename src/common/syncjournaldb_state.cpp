/*
 * Stores and reads the journal's side tables, one small group of methods per table. A method that
 * queries typically locks _mutex, calls checkConnect and then runs its SQL, either as a cached
 * statement through runQuery or as a local SqlQuery. A row that is missing or cannot be read gives
 * back a default-constructed record, so callers test the record rather than an error code. The
 * stale-entry cleanups read a whole table first, collect the paths not in `keep` and then delete
 * those through deleteBatch. Only the selective-sync list is replaced under a savepoint, because
 * it spans many rows that belong together.
 */
#include "syncjournaldb.h"
#include "syncjournaldb_p.h"

#include "utility.h"

#include <QMutexLocker>

#include <algorithm>

// What survives between runs besides the file records: resumable transfers, the error
// blacklist, conflict records and the selective-sync lists.
//
// Writes that return nothing log their failures as warnings, so that a lost write shows in
// the log even where the caller cannot be told.

namespace ZAV {

using JournalInternal::ErrorLog;

// ---- transfer state

SyncJournalDb::DownloadInfo SyncJournalDb::getDownloadInfo(const QString &file)
{
    // Declared before the query result on purpose: locals are destroyed in reverse order, so the
    // cached statement goes back to the query manager while the mutex is still held. The other
    // methods with a cached statement keep the same order.
    QMutexLocker locker(&_mutex);

    DownloadInfo res;
    if (!checkConnect())
        return res;

    const auto query = runQuery(
        PreparedSqlQueryManager::SelectDownloadInfo,
        QByteArrayLiteral("SELECT tmpfile, etag, errorcount FROM downloadinfo WHERE path=?1"),
        ErrorLog::Debug, file);
    // Covers a failed statement, a failed step and a missing row alike. `res` then goes back as
    // constructed, because _valid is set only after a row was read.
    if (!query || !query.nextRow().hasData)
        return res;
    res._tmpfile = query->stringValue(0);
    res._etag = query->baValue(1);
    res._errorCount = query->intValue(2);
    res._valid = true;
    return res;
}

// Doubles as the delete: an info with _valid false removes the row of `file`. A valid one replaces
// the whole row, so the caller must fill in every field, including those that did not change.
void SyncJournalDb::setDownloadInfo(const QString &file, const DownloadInfo &i)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    if (i._valid) {
        runQuery(PreparedSqlQueryManager::UpsertDownloadInfo,
                 QByteArrayLiteral("INSERT OR REPLACE INTO downloadinfo "
                                   "(path, tmpfile, etag, errorcount) "
                                   "VALUES ( ?1 , ?2, ?3, ?4 )"),
                 ErrorLog::Warning, file, i._tmpfile, i._etag, i._errorCount);
    } else {
        JournalInternal::run(_queryManager.get(PreparedSqlQueryManager::DeleteDownloadInfo),
                             ErrorLog::Warning, file);
    }
}

// Removes the rows whose path is not in `keep` and returns what they held, the only copy left once
// they are gone. With rows a, b and c and `keep` holding b, the result describes a and c. The
// records do not carry the path itself.
QList<SyncJournalDb::DownloadInfo>
SyncJournalDb::getAndDeleteStaleDownloadInfos(const QSet<QString> &keep)
{
    QList<DownloadInfo> empty_result;
    QMutexLocker locker(&_mutex);

    if (!checkConnect())
        return empty_result;

    SqlQuery query(_db);
    // The selection runs on its own statement; the deletes reuse the cached one.
    query.prepare("SELECT tmpfile, etag, errorcount, path FROM downloadinfo");
    if (!query.exec()) {
        qCDebug(lcDb) << "database error:" << query.error();
        return empty_result;
    }

    QList<DownloadInfo> deleted_entries;
    QStringList superfluousPaths;
    // The table is read to the end before anything is deleted, so no delete changes rows under a
    // running SELECT. A failed step ends the loop like the last row does; rows not reached are
    // then simply left in the table.
    while (query.next().hasData) {
        const QString file = query.stringValue(3); // path
        if (!keep.contains(file)) {
            superfluousPaths.append(file);
            DownloadInfo info;
            info._tmpfile = query.stringValue(0);
            info._etag = query.baValue(1);
            info._errorCount = query.intValue(2);
            info._valid = true;
            deleted_entries.append(info);
        }
    }

    const auto deleteDownloadInfo
        = _queryManager.get(PreparedSqlQueryManager::DeleteDownloadInfo,
                            QByteArrayLiteral("DELETE FROM downloadinfo WHERE path=?1"), _db);
    if (!deleteDownloadInfo) {
        qCDebug(lcDb) << "database error:" << deleteDownloadInfo->error();
        return empty_result;
    }
    // The entries are reported only if deleteBatch got through all the paths.
    if (!JournalInternal::deleteBatch(*deleteDownloadInfo, superfluousPaths,
                                      QStringLiteral("downloadinfo")))
        return empty_result;

    return deleted_entries;
}

// 0 stands for an empty table, but also for no connection or a failed query; the caller cannot
// tell them apart.
int SyncJournalDb::downloadInfoCount()
{
    int re = 0;

    QMutexLocker locker(&_mutex);
    if (checkConnect()) {
        SqlQuery query(_db);
        if (!execOrFail(query, "SELECT count(*) FROM downloadinfo",
                        QStringLiteral("Count number of downloadinfo entries failed")))
            return 0;
        if (query.next().hasData)
            re = query.intValue(0);
    }
    return re;
}

SyncJournalDb::UploadInfo SyncJournalDb::getUploadInfo(const QString &file)
{
    QMutexLocker locker(&_mutex);

    UploadInfo res;
    if (!checkConnect())
        return res;

    const auto query = runQuery(
        PreparedSqlQueryManager::SelectUploadInfo,
        QByteArrayLiteral("SELECT chunk, transferid, errorcount, size, modtime, contentChecksum "
                          "FROM uploadinfo WHERE path=?1"),
        ErrorLog::Debug, file);
    if (!query || !query.nextRow().hasData)
        return res;
    // The indexes follow the column order of the SELECT above; a column inserted there shifts all
    // those after it.
    res._chunk = query->intValue(0);
    // Ids above 2^31 come back as larger integers; the low 32 bits are the id.
    res._transferid = static_cast<uint>(query->int64Value(1));
    res._errorCount = query->intValue(2);
    res._size = query->int64Value(3);
    res._modtime = query->int64Value(4);
    res._contentChecksum = query->baValue(5);
    res._valid = true;
    return res;
}

// Works like setDownloadInfo: an info with _valid false deletes the row, a valid one overwrites
// all of its columns.
void SyncJournalDb::setUploadInfo(const QString &file, const UploadInfo &i)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    if (i._valid) {
        runQuery(PreparedSqlQueryManager::UpsertUploadInfo,
                 QByteArrayLiteral(
                     "INSERT OR REPLACE INTO uploadinfo "
                     "(path, chunk, transferid, errorcount, size, modtime, contentChecksum) "
                     "VALUES ( ?1 , ?2, ?3 , ?4 ,  ?5, ?6 , ?7 )"),
                 ErrorLog::Warning, file, i._chunk, i._transferid, i._errorCount, i._size,
                 i._modtime, i._contentChecksum);
    } else {
        JournalInternal::run(_queryManager.get(PreparedSqlQueryManager::DeleteUploadInfo),
                             ErrorLog::Warning, file);
    }
}

// Returns the transfer ids of the rows picked for deletion, gathered while reading because the
// rows no longer exist afterwards. Two rows can yield the same number twice; the list is not made
// unique.
QList<uint> SyncJournalDb::deleteStaleUploadInfos(const QSet<QString> &keep)
{
    QMutexLocker locker(&_mutex);
    QList<uint> ids;

    if (!checkConnect())
        return ids;

    SqlQuery query(_db);
    query.prepare("SELECT path,transferid FROM uploadinfo");
    if (!query.exec())
        return ids;

    QStringList superfluousPaths;
    while (query.next().hasData) {
        const QString file = query.stringValue(0);
        if (!keep.contains(file)) {
            superfluousPaths.append(file);
            ids.append(static_cast<uint>(query.intValue(1)));
        }
    }

    const auto deleteUploadInfoQuery = _queryManager.get(PreparedSqlQueryManager::DeleteUploadInfo);
    JournalInternal::deleteBatch(*deleteUploadInfoQuery, superfluousPaths,
                                 QStringLiteral("uploadinfo"));
    return ids;
}

// An empty list means no pending jobs or a database that could not be read.
QList<SyncJournalDb::PollInfo> SyncJournalDb::getPollInfos()
{
    QMutexLocker locker(&_mutex);

    QList<PollInfo> res;
    if (!checkConnect())
        return res;

    SqlQuery query("SELECT path, modtime, filesize, pollpath FROM async_poll", _db);
    if (!query.exec())
        return res;

    while (query.next().hasData) {
        PollInfo info;
        info._file = query.stringValue(0);
        info._modtime = query.int64Value(1);
        info._fileSize = query.int64Value(2);
        info._url = query.stringValue(3);
        res.append(info);
    }
    return res;
}

// The url decides the action: an empty one deletes the job of info._file, and any other stores the
// job. The modtime and size are ignored when deleting.
void SyncJournalDb::setPollInfo(const PollInfo &info)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    SqlQuery query(_db);
    if (info._url.isEmpty()) {
        qCDebug(lcDb) << "Deleting Poll job" << info._file;
        execOrFail(query, "DELETE FROM async_poll WHERE path=?",
                   QStringLiteral("setPollInfo DELETE FROM async_poll"), info._file);
    } else {
        // Plain ? placeholders are numbered from 1 in the order they appear, which is the order
        // bindValues fills, so the arguments must follow the column list.
        execOrFail(query,
                   "INSERT OR REPLACE INTO async_poll (path, modtime, filesize, pollpath) "
                   "VALUES( ? , ? , ? , ? )",
                   QStringLiteral("setPollInfo INSERT OR REPLACE INTO async_poll"), info._file,
                   info._modtime, info._fileSize, info._url);
    }
}

// ---- error blacklist

SyncJournalErrorBlacklistRecord SyncJournalDb::errorBlacklistEntry(const QString &file)
{
    QMutexLocker locker(&_mutex);
    SyncJournalErrorBlacklistRecord entry;

    // An empty path is answered without locking or touching the database.
    if (file.isEmpty())
        return entry;

    if (!checkConnect())
        return entry;

    // Prepared by the connect step, with the collation the file system calls for.
    const auto query = JournalInternal::run(
        _queryManager.get(PreparedSqlQueryManager::SelectBlacklistEntry), ErrorLog::Debug, file);
    if (!query || !query.nextRow().hasData)
        return entry;
    // These indexes depend on the column order of the SELECT registered under
    // SelectBlacklistEntry, which is not next to them: lastTryEtag first, requestId last. Change
    // both together.
    entry._lastTryEtag = query->baValue(0);
    entry._lastTryModtime = query->int64Value(1);
    entry._retryCount = query->intValue(2);
    entry._errorString = query->stringValue(3);
    entry._lastTryTime = query->int64Value(4);
    entry._ignoreDuration = query->int64Value(5);
    entry._renameTarget = query->stringValue(6);
    entry._errorCategory
        = static_cast<SyncJournalErrorBlacklistRecord::Category>(query->intValue(7));
    entry._requestId = query->baValue(8);
    // The name as asked for, not as stored: where the lookup ignores case, the row's own path may
    // be spelled differently.
    entry._file = file;
    return entry;
}

void SyncJournalDb::setErrorBlacklistEntry(const SyncJournalErrorBlacklistRecord &item)
{
    QMutexLocker locker(&_mutex);

    // Logged before the connection is checked, so the log line shows the attempt and not that the
    // row was written.
    qCInfo(lcDb) << "Setting blacklist entry for" << item._file << item._retryCount
                 << item._errorString << item._lastTryTime << item._ignoreDuration
                 << item._lastTryModtime << item._lastTryEtag << item._renameTarget
                 << item._errorCategory;

    if (!checkConnect())
        return;

    // Ten columns, ten placeholders and ten values in the same order. The category is stored as
    // its integer value, which errorBlacklistEntry casts back, so renumbering the enum would
    // change the meaning of existing rows.
    runQuery(PreparedSqlQueryManager::UpsertBlacklistEntry,
             QByteArrayLiteral(
                 "INSERT OR REPLACE INTO blacklist "
                 "(path, lastTryEtag, lastTryModtime, retrycount, errorstring, lastTryTime, "
                 "ignoreDuration, renameTarget, errorCategory, requestId) "
                 "VALUES ( ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"),
             ErrorLog::Warning, item._file, item._lastTryEtag, item._lastTryModtime,
             item._retryCount, item._errorString, item._lastTryTime, item._ignoreDuration,
             item._renameTarget, static_cast<int>(item._errorCategory), item._requestId);
}

// As with downloadInfoCount, 0 also covers a missing connection and a failed query.
int SyncJournalDb::errorBlackListEntryCount()
{
    int re = 0;

    QMutexLocker locker(&_mutex);
    if (checkConnect()) {
        SqlQuery query(_db);
        if (!execOrFail(query, "SELECT count(*) FROM blacklist",
                        QStringLiteral("Count number of blacklist entries failed")))
            return 0;
        if (query.next().hasData)
            re = query.intValue(0);
    }
    return re;
}

// Deletes the entries whose path is not in `keep`; the comparison with the set is case-sensitive.
// False means that the table could not be read or that a delete failed, in which case some of the
// stale rows may remain.
bool SyncJournalDb::deleteStaleErrorBlacklistEntries(const QSet<QString> &keep)
{
    QMutexLocker locker(&_mutex);

    if (!checkConnect())
        return false;

    SqlQuery query(_db);
    query.prepare("SELECT path FROM blacklist");
    if (!query.exec())
        return false;

    QStringList superfluousPaths;
    while (query.next().hasData) {
        const QString file = query.stringValue(0);
        if (!keep.contains(file))
            superfluousPaths.append(file);
    }

    // A second statement for the deletes; deleteBatch runs it once per path, with the path as its
    // single parameter.
    SqlQuery delQuery(_db);
    delQuery.prepare("DELETE FROM blacklist WHERE path = ?");
    return JournalInternal::deleteBatch(delQuery, superfluousPaths, QStringLiteral("blacklist"));
}

// Returns the number of rows removed: 0 if the blacklist was already empty, -1 if there is no
// connection or the delete failed.
int SyncJournalDb::wipeErrorBlacklist()
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return -1;

    SqlQuery query(_db);
    if (!execOrFail(query, "DELETE FROM blacklist",
                    QStringLiteral("Deletion of whole blacklist failed")))
        return -1;
    return query.numRowsAffected();
}

void SyncJournalDb::wipeErrorBlacklistCategory(SyncJournalErrorBlacklistRecord::Category category)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    // The category is bound as the same integer that setErrorBlacklistEntry writes, so the two
    // casts have to stay alike.
    SqlQuery query(_db);
    execOrFail(query, "DELETE FROM blacklist WHERE errorCategory=?1",
               QStringLiteral("Deletion of blacklist category failed."),
               static_cast<int>(category));
}

void SyncJournalDb::wipeErrorBlacklistEntry(const QString &file)
{
    if (file.isEmpty())
        return;

    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    // Exact comparison: the case-insensitive lookup is for reading only.
    SqlQuery query(_db);
    execOrFail(query, "DELETE FROM blacklist WHERE path=?1",
               QStringLiteral("Deletion of blacklist item failed."), file);
}

// ---- conflicts

ConflictRecord SyncJournalDb::conflictRecord(const QByteArray &path)
{
    ConflictRecord entry;

    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return entry;

    const auto query = runQuery(
        PreparedSqlQueryManager::SelectConflictRecord,
        QByteArrayLiteral(
            "SELECT baseFileId, baseModtime, baseEtag, basePath FROM conflicts WHERE path=?1;"),
        ErrorLog::Debug, path);
    // The record stays as constructed when nothing was found; conflictFileBaseName relies on
    // isValid() to notice this.
    if (!query || !query.nextRow().hasData)
        return entry;

    entry._path = path;
    entry._baseFileId = query->baValue(0);
    entry._baseModtime = query->int64Value(1);
    entry._baseEtag = query->baValue(2);
    // The column is called basePath and the field _initialBasePath; setConflictRecord maps them
    // the same way round.
    entry._initialBasePath = query->baValue(3);
    return entry;
}

void SyncJournalDb::setConflictRecord(const ConflictRecord &record)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    runQuery(PreparedSqlQueryManager::UpsertConflictRecord,
             QByteArrayLiteral("INSERT OR REPLACE INTO conflicts "
                               "(path, baseFileId, baseModtime, baseEtag, basePath) "
                               "VALUES (?1, ?2, ?3, ?4, ?5);"),
             ErrorLog::Warning, record._path, record._baseFileId, record._baseModtime,
             record._baseEtag, record._initialBasePath);
}

void SyncJournalDb::deleteConflictRecord(const QByteArray &path)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    runQuery(PreparedSqlQueryManager::DeleteConflictRecord,
             QByteArrayLiteral("DELETE FROM conflicts WHERE path=?1;"), ErrorLog::Warning, path);
}

// Paths come in whatever order SQLite returns them, since the query has no ORDER BY. If the SELECT
// cannot be executed the list is empty.
QByteArrayList SyncJournalDb::conflictRecordPaths()
{
    QMutexLocker locker(&_mutex);
    QByteArrayList paths;
    if (!checkConnect())
        return paths;

    SqlQuery query(_db);
    query.prepare("SELECT path FROM conflicts");
    if (!query.exec()) {
        qCDebug(lcDb) << "database error:" << query.error();
        return paths;
    }
    while (query.next().hasData)
        paths.append(query.baValue(0));
    return paths;
}

// Finds the file a conflict copy belongs to. The conflict record gives the base file's id, and the
// file records with that id give the path the journal has for it now, which still works after the
// base file was renamed. Without a record, or without a matching file record, the name is derived
// from the conflict name's own pattern.
QByteArray SyncJournalDb::conflictFileBaseName(const QByteArray &conflictName)
{
    // The record lookup and the walk each take the lock in turn.
    const auto conflict = conflictRecord(conflictName);
    QByteArray result;
    if (conflict.isValid()) {
        // The callback runs for each record with that id, so if several match, the last one with a
        // non-empty path wins.
        const bool walked = getFileRecordsByFileId(conflict._baseFileId,
                                                   [&result](const SyncJournalFileRecord &record) {
                                                       if (!record._path.isEmpty())
                                                           result = record._path;
                                                   });
        if (!walked)
            qCWarning(lcDb) << "conflictFileBaseName failed to getFileRecordsByFileId: "
                            << conflictName;
    }

    // Reached also when the walk failed, so a database error degrades to the name pattern instead
    // of an empty answer.
    if (result.isEmpty())
        result = Utility::conflictFileBaseNameFromPattern(conflictName);
    return result;
}

namespace {

// Shared by the two case-conflict lookups, whose SELECTs must therefore list the same five columns
// in this order. Returns false and leaves `entry` untouched when the statement failed or had no
// row.
bool fillCaseConflictRecord(const JournalInternal::QueryResult &query, ConflictRecord *entry)
{
    if (!query || !query.nextRow().hasData)
        return false;
    entry->_path = query->baValue(0);
    entry->_baseFileId = query->baValue(1);
    entry->_baseModtime = query->int64Value(2);
    entry->_baseEtag = query->baValue(3);
    entry->_initialBasePath = query->baValue(4);
    return true;
}

} // namespace

ConflictRecord SyncJournalDb::caseConflictRecordByBasePath(const QString &baseNamePath)
{
    ConflictRecord entry;

    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return entry;

    // The query result is a temporary that lives until the end of this full expression, so the row
    // can still be read inside the helper. The returned bool is not needed: `entry` already shows
    // whether a row was found.
    fillCaseConflictRecord(
        runQuery(PreparedSqlQueryManager::SelectCaseConflictByBasePath,
                 QByteArrayLiteral(
                     "SELECT path, baseFileId, baseModtime, baseEtag, basePath FROM caseconflicts "
                     "WHERE basePath=?1;"),
                 ErrorLog::Debug, baseNamePath),
        &entry);
    return entry;
}

// The counterpart of caseConflictRecordByBasePath: this one searches by the conflict file's own
// path, the other by the path it clashes with.
ConflictRecord SyncJournalDb::caseConflictRecordByPath(const QString &path)
{
    ConflictRecord entry;

    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return entry;

    fillCaseConflictRecord(
        runQuery(PreparedSqlQueryManager::SelectCaseConflictByPath,
                 QByteArrayLiteral(
                     "SELECT path, baseFileId, baseModtime, baseEtag, basePath FROM caseconflicts "
                     "WHERE path=?1;"),
                 ErrorLog::Debug, path),
        &entry);
    return entry;
}

void SyncJournalDb::setCaseConflictRecord(const ConflictRecord &record)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    // basePath is unique: a row of another path with the same base path is replaced.
    runQuery(PreparedSqlQueryManager::UpsertCaseConflict,
             QByteArrayLiteral("INSERT OR REPLACE INTO caseconflicts "
                               "(path, baseFileId, baseModtime, baseEtag, basePath) "
                               "VALUES (?1, ?2, ?3, ?4, ?5);"),
             ErrorLog::Warning, record._path, record._baseFileId, record._baseModtime,
             record._baseEtag, record._initialBasePath);
}

void SyncJournalDb::deleteCaseClashConflictByPathRecord(const QString &path)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    runQuery(PreparedSqlQueryManager::DeleteCaseConflictByPath,
             QByteArrayLiteral("DELETE FROM caseconflicts WHERE path=?1;"), ErrorLog::Warning,
             path);
}

// An empty result can mean no case conflicts or a failed statement.
QByteArrayList SyncJournalDb::caseClashConflictRecordPaths()
{
    QMutexLocker locker(&_mutex);
    QByteArrayList paths;
    if (!checkConnect())
        return paths;

    const auto query
        = runQuery(PreparedSqlQueryManager::SelectCaseConflictPaths,
                   QByteArrayLiteral("SELECT path FROM caseconflicts;"), ErrorLog::Debug);
    if (!query)
        return paths;
    // What was read before a failed step is kept.
    while (query.nextRow().hasData)
        paths.append(query->baValue(0));
    return paths;
}

// ---- selective sync

QStringList SyncJournalDb::getSelectiveSyncList(SyncJournalDb::SelectiveSyncListType type, bool *ok)
{
    QStringList result;
    // `ok` is required, as every way out writes through it. Callers have to look at it, because an
    // empty list with `ok` true is a genuine answer: nothing of this type is stored.
    ASSERT(ok);

    QMutexLocker locker(&_mutex);
    if (!checkConnect()) {
        *ok = false;
        return result;
    }

    const auto query = runQuery(PreparedSqlQueryManager::SelectSelectiveSyncList,
                                QByteArrayLiteral("SELECT path FROM selectivesync WHERE type=?1"),
                                ErrorLog::Debug, static_cast<uint>(type));
    if (!query) {
        *ok = false;
        return result;
    }
    // Unlike the loops that stop on hasData alone, this one tells a failed step from the end of
    // the rows. A list cut short would pass for a complete one, so `ok` is set to true only after
    // the last row; on failure the paths read so far are returned with `ok` false.
    forever {
        const auto next = query.nextRow();
        if (!next.ok) {
            *ok = false;
            return result;
        }
        if (!next.hasData)
            break;
        result.append(Utility::trailingSlashPath(query->stringValue(0)));
    }
    *ok = true;
    return result;
}

// Replaces the whole list of one type and leaves the other types alone. An empty `list` just
// clears it. On false the previous list is meant to be back in place.
bool SyncJournalDb::setSelectiveSyncList(SyncJournalDb::SelectiveSyncListType type,
                                         const QStringList &list)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return false;

    // Outside a transaction SAVEPOINT would open one itself and its RELEASE would commit. With one
    // already open, the savepoint is nested and the commit is left to commitInternal.
    startTransaction();

    // A half-written list would sync what the user excluded (or the reverse): the savepoint
    // lets a failure put the old list back without touching the rest of the transaction.
    SqlQuery savepoint(_db);
    savepoint.prepare("SAVEPOINT selectivesync_list;");
    if (!savepoint.exec()) {
        qCWarning(lcDb) << "SQL error when starting to write the selective sync list"
                        << savepoint.error();
        // Nothing of the list has been touched at this point; the transaction is committed with
        // whatever it held before.
        commitInternal(QStringLiteral("setSelectiveSyncList"));
        return false;
    }

    bool written = true;

    SqlQuery delQuery("DELETE FROM selectivesync WHERE type == ?1", _db);
    delQuery.bindValue(1, static_cast<int>(type));
    if (!delQuery.exec()) {
        qCWarning(lcDb) << "SQL error when deleting selective sync list" << list
                        << delQuery.error();
        written = false;
    }

    if (written) {
        // VALUES without column names depends on the table's column order, path and then type.
        SqlQuery insQuery("INSERT INTO selectivesync VALUES (?1, ?2)", _db);
        for (const QString &path : list) {
            // SQLite refuses to bind to a statement that has been stepped and not reset, so this
            // has to come before the two binds in every round.
            insQuery.reset_and_clear_bindings();
            insQuery.bindValue(1, path);
            insQuery.bindValue(2, static_cast<int>(type));
            if (!insQuery.exec()) {
                qCWarning(lcDb) << "SQL error when inserting into selective sync" << type << path
                                << insQuery.error();
                written = false;
                // There is no point in trying the remaining paths: the rollback below discards
                // those already inserted.
                break;
            }
        }
    }

    if (written) {
        // RELEASE merges the delete and the inserts into the surrounding transaction; they reach
        // the file with the commit at the end.
        savepoint.prepare("RELEASE SAVEPOINT selectivesync_list;");
        written = savepoint.exec();
        if (!written)
            qCWarning(lcDb) << "SQL error when finishing the selective sync list"
                            << savepoint.error();
    }
    // Also entered when the RELEASE itself failed. For example, with the old list a/ and the new
    // list b/, c/, a failing insert of c/ leaves only b/ in the table; the rollback removes b/ and
    // brings a/ back.
    if (!written) {
        savepoint.prepare("ROLLBACK TO SAVEPOINT selectivesync_list;");
        if (!savepoint.exec())
            qCWarning(lcDb) << "SQL error when restoring the selective sync list"
                            << savepoint.error();
        // ROLLBACK TO undoes the changes but keeps the savepoint open, so it still has to be
        // released.
        savepoint.prepare("RELEASE SAVEPOINT selectivesync_list;");
        savepoint.exec();
    }

    // Commits after a failure too: only the list was rolled back, and earlier changes in the same
    // transaction are kept.
    commitInternal(QStringLiteral("setSelectiveSyncList"));
    return written;
}

// True if `path` or a folder above it is in `list`. The list must be sorted by QString's
// operator<, as binary_search requires, and its entries must end in a slash. getSelectiveSyncList
// does not sort, so its result needs sorting first. An empty list gives false.
bool SyncJournalDb::findPathInSelectiveSyncList(const QStringList &list, const QString &path)
{
    if (list.size() == 1 && list.first() == QLatin1String("/")) {
        // Special case for the root folder: everything is in the list.
        return true;
    }

    // The path or any of its ancestor folders; entries may lie below other entries, so every
    // ancestor is looked up rather than only the neighbouring entry.
    const QString pathSlash = path + QLatin1Char('/');
    // For a/b/c the lookups are a/, a/b/ and a/b/c/, one binary search per level. The trailing
    // slash keeps the entry a/ from matching a sibling such as ab. Looking only at the entry
    // sorted just before the path would fail with the list a/, a/b/ and the path a/c: the
    // neighbour is a/b/, but a/ is the one that covers it.
    for (qsizetype slash = pathSlash.indexOf(QLatin1Char('/')); slash != -1;
         slash = pathSlash.indexOf(QLatin1Char('/'), slash + 1)) {
        const QString ancestor = pathSlash.left(slash + 1);
        if (std::binary_search(list.cbegin(), list.cend(), ancestor))
            return true;
    }
    return false;
}

} // namespace ZAV
