#include "syncjournaldb.h"

#include <QMutexLocker>

// Pin states per path (table flags) and the lock tokens of encrypted folders this client
// locked on the server (table e2EeLockedFolders).

namespace ZAV {

Optional<PinState> SyncJournalDb::PinStateInterface::rawForPath(const QByteArray &path)
{
    QMutexLocker lock(&_db->_mutex);
    if (!_db->checkConnect())
        return {};

    const auto query = _db->_queryManager.get(
        PreparedSqlQueryManager::SelectRawPinState,
        QByteArrayLiteral("SELECT pinState FROM flags WHERE path == ?1;"), _db->_db);
    if (!query) {
        qCDebug(lcDb) << "database error:" << query->error();
        return {};
    }
    query->bindValue(1, path);
    query->exec();

    const auto next = query->next();
    if (!next.ok) {
        qCDebug(lcDb) << "database error:" << query->error();
        return {};
    }
    // No entry means Inherited.
    if (!next.hasData)
        return PinState::Inherited;
    return static_cast<PinState>(query->intValue(0));
}

Optional<PinState> SyncJournalDb::PinStateInterface::effectiveForPath(const QByteArray &path)
{
    QMutexLocker lock(&_db->_mutex);
    if (!_db->checkConnect())
        return {};

    // The longest of the path itself, its ancestors and the root ("") that has a state set.
    const auto query = _db->_queryManager.get(
        PreparedSqlQueryManager::SelectEffectivePinState,
        QByteArrayLiteral("SELECT pinState FROM flags WHERE"
                          " ((?1 == path OR (?1 > (path||'/') AND ?1 < (path||'0'))) OR path == '')"
                          " AND pinState is not null AND pinState != 0"
                          " ORDER BY length(path) DESC LIMIT 1;"),
        _db->_db);
    if (!query) {
        qCDebug(lcDb) << "database error:" << query->error();
        return {};
    }
    query->bindValue(1, path);
    query->exec();

    const auto next = query->next();
    if (!next.ok) {
        qCDebug(lcDb) << "database error:" << query->error();
        return {};
    }
    // Nothing set anywhere: the content stays local.
    if (!next.hasData)
        return PinState::AlwaysLocal;
    return static_cast<PinState>(query->intValue(0));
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

    const auto query = _db->_queryManager.get(
        PreparedSqlQueryManager::SelectPinStatesBelowPath,
        QByteArrayLiteral("SELECT DISTINCT pinState FROM flags WHERE"
                          " ((path > (?1||'/') AND path < (?1||'0')) OR ?1 == '')"
                          " AND pinState is not null and pinState != 0;"),
        _db->_db);
    if (!query) {
        qCDebug(lcDb) << "database error:" << query->error();
        return {};
    }
    query->bindValue(1, path);
    query->exec();

    // Any other state below makes the subtree mixed.
    forever {
        const auto next = query->next();
        if (!next.ok) {
            qCDebug(lcDb) << "database error:" << query->error();
            return {};
        }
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

    const auto query = _db->_queryManager.get(
        PreparedSqlQueryManager::UpsertPinState,
        QByteArrayLiteral("INSERT OR REPLACE INTO flags(path, pinState) VALUES(?1, ?2);"),
        _db->_db);
    if (!query) {
        qCWarning(lcDb) << "database error:" << query->error();
        return;
    }
    query->bindValue(1, path);
    query->bindValue(2, static_cast<uint>(state));
    if (!query->exec())
        qCWarning(lcDb) << "database error:" << query->error();
}

void SyncJournalDb::PinStateInterface::wipeForPathAndBelow(const QByteArray &path)
{
    QMutexLocker lock(&_db->_mutex);
    if (!_db->checkConnect())
        return;

    // The empty path is the root: everything goes.
    const auto query = _db->_queryManager.get(
        PreparedSqlQueryManager::DeletePinStatesBelowPath,
        QByteArrayLiteral(
            "DELETE FROM flags WHERE "
            " ((path == ?1 OR (path > (?1||'/') AND path < (?1||'0'))) OR ?1 == '');"),
        _db->_db);
    if (!query) {
        qCWarning(lcDb) << "database error:" << query->error();
        return;
    }
    query->bindValue(1, path);
    if (!query->exec())
        qCWarning(lcDb) << "database error:" << query->error();
}

Optional<QList<QPair<QByteArray, PinState>>> SyncJournalDb::PinStateInterface::rawList()
{
    QMutexLocker lock(&_db->_mutex);
    if (!_db->checkConnect())
        return {};

    SqlQuery query("SELECT path, pinState FROM flags;", _db->_db);
    if (!query.exec()) {
        _db->sqlFail(QStringLiteral("PinStateInterface::rawList"), query);
        return {};
    }

    QList<QPair<QByteArray, PinState>> result;
    forever {
        const auto next = query.next();
        if (!next.ok) {
            qCDebug(lcDb) << "database error:" << query.error();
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
    SqlQuery delQuery(
        "DELETE FROM flags WHERE path != '' AND path NOT IN (SELECT path from metadata);", _db);
    if (!delQuery.exec())
        sqlFail(QStringLiteral("deleteStaleFlagsEntries"), delQuery);
}

QByteArray SyncJournalDb::e2EeLockedFolder(const QByteArray &folderId)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return {};

    const auto query = _queryManager.get(
        PreparedSqlQueryManager::SelectE2EeLockedFolderToken,
        QByteArrayLiteral("SELECT token FROM e2EeLockedFolders WHERE folderId=?1;"), _db);
    if (!query) {
        qCDebug(lcDb) << "database error:" << query->error();
        return {};
    }
    query->bindValue(1, folderId);
    if (!query->exec()) {
        qCDebug(lcDb) << "database error:" << query->error();
        return {};
    }
    const auto next = query->next();
    if (!next.ok) {
        qCDebug(lcDb) << "database error:" << query->error();
        return {};
    }
    if (!next.hasData)
        return {};
    return query->baValue(0);
}

QList<QPair<QByteArray, QByteArray>> SyncJournalDb::e2EeLockedFolders()
{
    QMutexLocker locker(&_mutex);

    QList<QPair<QByteArray, QByteArray>> res;
    if (!checkConnect())
        return res;

    const auto query = _queryManager.get(PreparedSqlQueryManager::SelectAllE2EeLockedFolders,
                                         QByteArrayLiteral("SELECT * FROM e2EeLockedFolders"), _db);
    if (!query) {
        qCDebug(lcDb) << "database error:" << query->error();
        return res;
    }
    if (!query->exec()) {
        qCDebug(lcDb) << "database error:" << query->error();
        return res;
    }
    forever {
        const auto next = query->next();
        if (!next.ok) {
            qCDebug(lcDb) << "database error:" << query->error();
            break;
        }
        if (!next.hasData)
            break;
        res.append({query->baValue(0), query->baValue(1)});
    }
    return res;
}

void SyncJournalDb::setE2EeLockedFolder(const QByteArray &folderId, const QByteArray &folderToken)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    const auto query = _queryManager.get(
        PreparedSqlQueryManager::UpsertE2EeLockedFolder,
        QByteArrayLiteral(
            "INSERT OR REPLACE INTO e2EeLockedFolders (folderId, token) VALUES (?1, ?2);"),
        _db);
    if (!query) {
        qCWarning(lcDb) << "database error:" << query->error();
        return;
    }
    query->bindValue(1, folderId);
    query->bindValue(2, folderToken);
    if (!query->exec())
        qCWarning(lcDb) << "database error:" << query->error();
}

void SyncJournalDb::deleteE2EeLockedFolder(const QByteArray &folderId)
{
    QMutexLocker locker(&_mutex);
    if (!checkConnect())
        return;

    const auto query = _queryManager.get(
        PreparedSqlQueryManager::DeleteE2EeLockedFolder,
        QByteArrayLiteral("DELETE FROM e2EeLockedFolders WHERE folderId=?1;"), _db);
    if (!query) {
        qCWarning(lcDb) << "database error:" << query->error();
        return;
    }
    query->bindValue(1, folderId);
    if (!query->exec())
        qCWarning(lcDb) << "database error:" << query->error();
}

} // namespace ZAV
