#include "syncjournaldb.h"
#include "syncjournaldb_p.h"

#include <QMutexLocker>

#include <limits>

// Pin states per path (table flags), the lock tokens of encrypted folders this client locked
// on the server (table e2EeLockedFolders) and the highest metadata counter seen per encrypted
// folder (table e2eMetadataCounters).

namespace ZAV {

using JournalInternal::ErrorLog;

namespace {

// The state in the first row of a pin-state statement, the given one without a row; nothing
// on a database error.
Optional<PinState> pinStateOfFirstRow(const JournalInternal::QueryResult &query, PinState noRow)
{
    if (!query)
        return {};
    const auto next = query.nextRow();
    if (!next.ok)
        return {};
    if (!next.hasData)
        return noRow;
    return static_cast<PinState>(query->intValue(0));
}

} // namespace

Optional<PinState> SyncJournalDb::PinStateInterface::rawForPath(const QByteArray &path)
{
    QMutexLocker lock(&_db->_mutex);
    if (!_db->checkConnect())
        return {};

    // No entry means Inherited.
    return pinStateOfFirstRow(
        _db->runQuery(PreparedSqlQueryManager::SelectRawPinState,
                      QByteArrayLiteral("SELECT pinState FROM flags WHERE path == ?1;"),
                      ErrorLog::Debug, path),
        PinState::Inherited);
}

Optional<PinState> SyncJournalDb::PinStateInterface::effectiveForPath(const QByteArray &path)
{
    QMutexLocker lock(&_db->_mutex);
    if (!_db->checkConnect())
        return {};

    // The longest of the path itself, its ancestors and the root ("") that has a state set;
    // nothing set anywhere: the content stays local.
    return pinStateOfFirstRow(
        _db->runQuery(PreparedSqlQueryManager::SelectEffectivePinState,
                      QByteArrayLiteral(
                          "SELECT pinState FROM flags WHERE"
                          " ((?1 == path OR (?1 > (path||'/') AND ?1 < (path||'0'))) OR path == '')"
                          " AND pinState is not null AND pinState != 0"
                          " ORDER BY length(path) DESC LIMIT 1;"),
                      ErrorLog::Debug, path),
        PinState::AlwaysLocal);
}

Optional<PinState>
SyncJournalDb::PinStateInterface::effectiveForPathRecursive(const QByteArray &path)
{
    // Holding the lock over both steps keeps them consistent with each other.
    QMutexLocker lock(&_db->_mutex);

    const auto basePin = effectiveForPath(path);
    if (!basePin)
        return {};

    if (!_db->checkConnect())
        return {};

    const auto query
        = _db->runQuery(PreparedSqlQueryManager::SelectPinStatesBelowPath,
                        QByteArrayLiteral("SELECT DISTINCT pinState FROM flags WHERE"
                                          " ((path > (?1||'/') AND path < (?1||'0')) OR ?1 == '')"
                                          " AND pinState is not null and pinState != 0;"),
                        ErrorLog::Debug, path);
    if (!query)
        return {};

    // Any other state below makes the subtree mixed.
    forever {
        const auto next = query.nextRow();
        if (!next.ok)
            return {};
        if (!next.hasData)
            break;
        const auto subPin = static_cast<PinState>(query->intValue(0));
        if (subPin != *basePin)
            return PinState::Inherited;
    }
    return *basePin;
}

void SyncJournalDb::PinStateInterface::setForPath(const QByteArray &path, PinState state)
{
    QMutexLocker lock(&_db->_mutex);
    if (!_db->checkConnect())
        return;

    _db->runQuery(PreparedSqlQueryManager::UpsertPinState,
                  QByteArrayLiteral("INSERT OR REPLACE INTO flags(path, pinState) VALUES(?1, ?2);"),
                  ErrorLog::Warning, path, static_cast<uint>(state));
}

void SyncJournalDb::PinStateInterface::wipeForPathAndBelow(const QByteArray &path)
{
    QMutexLocker lock(&_db->_mutex);
    if (!_db->checkConnect())
        return;

    // The empty path is the root: everything goes.
    _db->runQuery(PreparedSqlQueryManager::DeletePinStatesBelowPath,
                  QByteArrayLiteral(
                      "DELETE FROM flags WHERE "
                      " ((path == ?1 OR (path > (?1||'/') AND path < (?1||'0'))) OR ?1 == '');"),
                  ErrorLog::Warning, path);
}

Optional<QList<QPair<QByteArray, PinState>>> SyncJournalDb::PinStateInterface::rawList()
{
    QMutexLocker lock(&_db->_mutex);
    if (!_db->checkConnect())
        return {};

    SqlQuery query(_db->_db);
    if (!_db->execOrFail(query, "SELECT path, pinState FROM flags;",
                         QStringLiteral("PinStateInterface::rawList")))
        return {};

    QList<QPair<QByteArray, PinState>> result;
    forever {
        const auto next = query.next();
        if (!next.ok) {
            JournalInternal::logDatabaseError(ErrorLog::Debug, query);
            return {};
        }
        if (!next.hasData)
            break;
        result.append({query.baValue(0), static_cast<PinState>(query.intValue(1))});
    }
    return result;
}

void SyncJournalDb::deleteStaleFlagsEntries()
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    // The root entry has no file record of its own and stays.
    SqlQuery delQuery(_db);
    execOrFail(delQuery,
               "DELETE FROM flags WHERE path != '' AND path NOT IN (SELECT path from metadata);",
               QStringLiteral("deleteStaleFlagsEntries"));
}

QByteArray SyncJournalDb::e2EeLockedFolder(const QByteArray &folderId)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return {};

    const auto query
        = runQuery(PreparedSqlQueryManager::SelectE2EeLockedFolderToken,
                   QByteArrayLiteral("SELECT token FROM e2EeLockedFolders WHERE folderId=?1;"),
                   ErrorLog::Debug, folderId);
    if (!query || !query.nextRow().hasData)
        return {};
    return query->baValue(0);
}

QList<QPair<QByteArray, QByteArray>> SyncJournalDb::e2EeLockedFolders()
{
    QMutexLocker locker(&_mutex);

    QList<QPair<QByteArray, QByteArray>> res;
    if (!checkConnect())
        return res;

    const auto query
        = runQuery(PreparedSqlQueryManager::SelectAllE2EeLockedFolders,
                   QByteArrayLiteral("SELECT * FROM e2EeLockedFolders"), ErrorLog::Debug);
    if (!query)
        return res;
    // What was read before a failed step is kept.
    while (query.nextRow().hasData)
        res.append({query->baValue(0), query->baValue(1)});
    return res;
}

void SyncJournalDb::setE2EeLockedFolder(const QByteArray &folderId, const QByteArray &folderToken)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    runQuery(PreparedSqlQueryManager::UpsertE2EeLockedFolder,
             QByteArrayLiteral(
                 "INSERT OR REPLACE INTO e2EeLockedFolders (folderId, token) VALUES (?1, ?2);"),
             ErrorLog::Warning, folderId, folderToken);
}

void SyncJournalDb::deleteE2EeLockedFolder(const QByteArray &folderId)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    runQuery(PreparedSqlQueryManager::DeleteE2EeLockedFolder,
             QByteArrayLiteral("DELETE FROM e2EeLockedFolders WHERE folderId=?1;"),
             ErrorLog::Warning, folderId);
}

// Each is run once per folder and sync at most: not worth a cached statement.
quint64 SyncJournalDb::e2eMetadataCounter(const QByteArray &folderId)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return 0;

    SqlQuery query(_db);
    if (query.prepare("SELECT counter FROM e2eMetadataCounters WHERE folderId=?1;") != 0) {
        JournalInternal::logDatabaseError(ErrorLog::Warning, query);
        return 0;
    }
    query.bindValue(1, folderId);
    if (!query.exec()) {
        JournalInternal::logDatabaseError(ErrorLog::Warning, query);
        return 0;
    }
    const auto row = query.next();
    if (!row.ok)
        JournalInternal::logDatabaseError(ErrorLog::Warning, query);
    return row.hasData ? quint64(query.int64Value(0)) : 0;
}

bool SyncJournalDb::raiseE2eMetadataCounter(const QByteArray &folderId, quint64 counter)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return false;

    SqlQuery query(_db);
    const bool ok = query.prepare("INSERT INTO e2eMetadataCounters (folderId, counter) "
                                  "VALUES (?1, ?2) ON CONFLICT(folderId) DO UPDATE SET "
                                  "counter=MAX(counter, excluded.counter);")
        == 0;
    if (ok) {
        // SQLite's integers are signed; no counter read from a document comes near the limit.
        query.bindValue(1, folderId);
        query.bindValue(2, qint64(qMin(counter, quint64(std::numeric_limits<qint64>::max()))));
    }
    if (!ok || !query.exec()) {
        JournalInternal::logDatabaseError(ErrorLog::Warning, query);
        return false;
    }
    return true;
}

} // namespace ZAV
