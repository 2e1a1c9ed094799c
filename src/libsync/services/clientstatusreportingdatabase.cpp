/*
 * Keeps problem counters in one SQLite table, a row per status name, and two single values in a
 * key/value table: the time of the last report and a hash of the status names. The constructor
 * opens the file, creates the tables and then compares the hash, clearing the counters when the
 * names have changed; only then is the object marked initialized. After that, one side adds
 * occurrences while the other reads the rows, deletes them and stores the time of sending. The
 * table operations take the same mutex and build their own query on the shared connection.
 */
#include "services/clientstatusreportingdatabase.h"

#include "account/account.h"
#include "config/configfile.h"
#include "services/clientstatusreportingcommon.h"

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace ZAV {

Q_LOGGING_CATEGORY(lcClientStatusReportingDatabase,
                   "brennicdrive.sync.clientstatusreportingdatabase", QtInfoMsg)

QString ClientStatusReportingDatabase::dbPathForTesting;

namespace {
// Row keys in the keyvalue table. Renaming one makes the stored value unreachable, which reads the
// same as a value never written.
const auto lastSentReportTimestampKey = QStringLiteral("lastClientStatusReportSentTime");
const auto statusNamesHashKey = QStringLiteral("statusNamesHash");

// Qt replaces an existing connection when a second one is added under the same name, so the path
// alone would not do. The counter is raised before use: the first name ends in ":1", the next in
// ":2", even for the same path.
QString uniqueConnectionName(const QString &dbPath)
{
    // Two objects may have the same file open for a moment (a capability update destroys
    // one and makes the next); each needs its own connection.
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("clientstatusreporting:%1:%2").arg(dbPath).arg(++counter);
}
} // namespace

// Each failure returns early and leaves _isInitialized false, which the owner checks before using
// the object. The destructor still runs then, and copes with a connection that never opened.
ClientStatusReportingDatabase::ClientStatusReportingDatabase(const Account *account)
{
    const QString dbPath = makeDbPath(account);
    _connectionName = uniqueConnectionName(dbPath);
    _database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connectionName);
    _database.setDatabaseName(dbPath);

    if (!_database.open()) {
        qCDebug(lcClientStatusReportingDatabase)
            << "Could not setup client reporting, database connection error.";
        return;
    }

    QSqlQuery query(_database);
    // The primary key on name is what the ON CONFLICT(name) clause of the counting statement
    // depends on. IF NOT EXISTS keeps the counters of an earlier run.
    const auto prepareResult = query.prepare(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS clientstatusreporting(name VARCHAR(4096) PRIMARY "
        "KEY,status INTEGER(8),count INTEGER,lastOccurrence INTEGER(8))"));
    if (!prepareResult || !query.exec()) {
        qCDebug(lcClientStatusReportingDatabase)
            << "Could not setup client clientstatusreporting table:" << query.lastError().text();
        return;
    }

    if (!query.prepare(QStringLiteral("CREATE TABLE IF NOT EXISTS keyvalue(key VARCHAR(4096), "
                                      "value VARCHAR(4096), PRIMARY KEY(key))"))
        || !query.exec()) {
        qCDebug(lcClientStatusReportingDatabase)
            << "Could not setup client keyvalue table:" << query.lastError().text();
        return;
    }

    // Must follow the creation of both tables: it reads and writes keyvalue and may empty
    // clientstatusreporting.
    if (updateStatusNamesHash())
        _isInitialized = true;
}

ClientStatusReportingDatabase::~ClientStatusReportingDatabase()
{
    if (_database.isOpen())
        _database.close();
    // removeDatabase expects no handle to the connection to be left, so the member is replaced by
    // an empty one first. This is also why the name is kept in a separate string.
    _database = QSqlDatabase();
    QSqlDatabase::removeDatabase(_connectionName);
}

// Success is an empty result; a failure carries the message text, either a fixed one for an
// invalid record or the one from SQLite.
Result<void, QString> ClientStatusReportingDatabase::setClientStatusReportingRecord(
    const ClientStatusReportingRecord &record) const
{
    if (!record.isValid()) {
        qCDebug(lcClientStatusReportingDatabase) << "Failed to set ClientStatusReportingRecord";
        return QStringLiteral("Invalid parameter");
    }

    QMutexLocker locker(&_mutex);

    QSqlQuery query(_database);
    // The first report of a name inserts a row with count 1. A second one hits the primary key, so
    // the existing row is updated instead: count becomes 2 and lastOccurrence takes the newer
    // time, while the stored status number stays as it was.
    const auto prepareResult = query.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO clientstatusreporting (name, status, count, lastOccurrence) "
        "VALUES(:name, :status, :count, :lastOccurrence) ON CONFLICT(name) DO UPDATE SET count "
        "= count + 1, lastOccurrence = :lastOccurrence;"));
    query.bindValue(QStringLiteral(":name"), record._name);
    query.bindValue(QStringLiteral(":status"), record._status);
    query.bindValue(QStringLiteral(":count"), 1);
    query.bindValue(QStringLiteral(":lastOccurrence"), record._lastOccurence);

    // The result of prepare is looked at only after binding, so that one branch handles a failure
    // of either step; lastError then describes whichever failed.
    if (!prepareResult || !query.exec()) {
        const QString errorMessage = query.lastError().text();
        qCDebug(lcClientStatusReportingDatabase)
            << "Could not report client status:" << errorMessage;
        return errorMessage;
    }
    return {};
}

// The list is empty both when there are no rows and when the query fails. The sender treats the
// two alike and sends nothing.
QList<ClientStatusReportingRecord>
ClientStatusReportingDatabase::getClientStatusReportingRecords() const
{
    QMutexLocker locker(&_mutex);

    QList<ClientStatusReportingRecord> records;
    QSqlQuery query(_database);
    if (!query.prepare(QStringLiteral("SELECT * FROM clientstatusreporting")) || !query.exec()) {
        qCDebug(lcClientStatusReportingDatabase)
            << "Could not get records from clientstatusreporting:" << query.lastError().text();
        return records;
    }

    while (query.next()) {
        ClientStatusReportingRecord record;
        record._status = static_cast<int>(query.value(QStringLiteral("status")).toLongLong());
        record._name = query.value(QStringLiteral("name")).toByteArray();
        record._numOccurences = query.value(QStringLiteral("count")).toLongLong();
        record._lastOccurence = query.value(QStringLiteral("lastOccurrence")).toLongLong();
        records.push_back(record);
    }
    return records;
}

// Empties the counter table only. The keyvalue rows stay, so the time of the last report and the
// names hash outlive the counters.
Result<void, QString> ClientStatusReportingDatabase::deleteClientStatusReportingRecords() const
{
    QMutexLocker locker(&_mutex);

    QSqlQuery query(_database);
    if (!query.prepare(QStringLiteral("DELETE FROM clientstatusreporting")) || !query.exec()) {
        const QString errorString = query.lastError().text();
        qCDebug(lcClientStatusReportingDatabase)
            << "Could not delete records from clientstatusreporting:" << errorString;
        return errorString;
    }
    return {};
}

// A failure is only logged, so the earlier timestamp, if there was one, remains in force.
void ClientStatusReportingDatabase::setLastSentReportTimestamp(quint64 timestamp) const
{
    QMutexLocker locker(&_mutex);

    QSqlQuery query(_database);
    const auto prepareResult = query.prepare(
        QStringLiteral("INSERT OR REPLACE INTO keyvalue (key, value) VALUES(:key, :value);"));
    query.bindValue(QStringLiteral(":key"), lastSentReportTimestampKey);
    query.bindValue(QStringLiteral(":value"), timestamp);

    if (!prepareResult || !query.exec()) {
        qCDebug(lcClientStatusReportingDatabase)
            << "Could not set last sent report timestamp from keyvalue table. No such record:"
            << lastSentReportTimestampKey << query.lastError().text();
    }
}

// Gives 0 when the query fails or nothing was stored yet. To the caller that is the epoch, so a
// new file counts as long overdue and its first report need not wait a day.
quint64 ClientStatusReportingDatabase::getLastSentReportTimestamp() const
{
    QMutexLocker locker(&_mutex);

    QSqlQuery query(_database);
    const auto prepareResult
        = query.prepare(QStringLiteral("SELECT value FROM keyvalue WHERE key = (:key)"));
    query.bindValue(QStringLiteral(":key"), lastSentReportTimestampKey);

    if (!prepareResult || !query.exec()) {
        qCDebug(lcClientStatusReportingDatabase)
            << "Could not get last sent report timestamp from keyvalue table:"
            << query.lastError().text();
        return 0;
    }
    if (!query.next()) {
        qCDebug(lcClientStatusReportingDatabase)
            << "Could not get last sent report timestamp from keyvalue table. No such record:"
            << lastSentReportTimestampKey;
        return 0;
    }
    // The column is declared VARCHAR, so the number is converted back from whatever form SQLite
    // returns.
    return query.value(QStringLiteral("value")).toULongLong();
}

Result<void, QString>
ClientStatusReportingDatabase::setStatusNamesHash(const QByteArray &hash) const
{
    QMutexLocker locker(&_mutex);

    QSqlQuery query(_database);
    const auto prepareResult = query.prepare(
        QStringLiteral("INSERT OR REPLACE INTO keyvalue (key, value) VALUES(:key, :value);"));
    query.bindValue(QStringLiteral(":key"), statusNamesHashKey);
    query.bindValue(QStringLiteral(":value"), hash);

    if (!prepareResult || !query.exec()) {
        const QString errorString = query.lastError().text();
        qCDebug(lcClientStatusReportingDatabase)
            << "Could not set status names hash." << errorString;
        return errorString;
    }
    return {};
}

// Empty on failure or when no hash is stored. That cannot equal a computed hash of 32 hex digits,
// so a new file takes the path that clears the counters and writes the hash.
QByteArray ClientStatusReportingDatabase::getStatusNamesHash() const
{
    QMutexLocker locker(&_mutex);

    QSqlQuery query(_database);
    const auto prepareResult
        = query.prepare(QStringLiteral("SELECT value FROM keyvalue WHERE key = (:key)"));
    query.bindValue(QStringLiteral(":key"), statusNamesHashKey);

    if (!prepareResult || !query.exec()) {
        qCDebug(lcClientStatusReportingDatabase)
            << "Could not get status names hash from keyvalue table:" << query.lastError().text();
        return {};
    }
    if (!query.next()) {
        qCDebug(lcClientStatusReportingDatabase)
            << "Could not get status names hash from keyvalue table. No such record:"
            << statusNamesHashKey;
        return {};
    }
    return query.value(QStringLiteral("value")).toByteArray();
}

QString ClientStatusReportingDatabase::makeDbPath(const Account *account)
{
    if (!dbPathForTesting.isEmpty())
        return dbPathForTesting;

    // The URL and the user together name the file, so two users on one server get separate
    // counters. If either changes, another file is used and the old one is left where it is.
    const QString identity
        = QStringLiteral("%1@%2").arg(account->url().toString(), account->davUser());
    // The first 6 bytes of the digest become 12 hex digits, short enough for a file name and free
    // of characters a path could not hold.
    const QByteArray digest
        = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Md5).left(6).toHex();
    const QString databaseName = QStringLiteral(".userdata_%1.db").arg(QString::fromLatin1(digest));

    return ConfigFile().configPath() + databaseName;
}

// Returns true when the counters match the current names, either because the hash is unchanged or
// because the old rows were removed and the new hash stored.
bool ClientStatusReportingDatabase::updateStatusNamesHash() const
{
    QByteArray statusNamesContatenated;
    for (int i = 0; i < static_cast<int>(ClientStatusReportingStatus::StatusCount); ++i)
        statusNamesContatenated
            += clientStatusstatusStringFromNumber(static_cast<ClientStatusReportingStatus>(i));
    // The number of statuses, now 7, closes the hashed text. Adding, renaming or reordering a
    // status therefore changes the hash.
    statusNamesContatenated
        += QByteArray::number(static_cast<int>(ClientStatusReportingStatus::StatusCount));

    const QByteArray statusNamesHash
        = QCryptographicHash::hash(statusNamesContatenated, QCryptographicHash::Md5).toHex();

    if (getStatusNamesHash() == statusNamesHash)
        return true;

    // The meaning of the stored names changed: counters of the old ones are worth nothing.
    if (!deleteClientStatusReportingRecords())
        return false;
    // Written only after the rows are gone. If deleting fails, the old hash stays and the next
    // object for this file tries again.
    return static_cast<bool>(setStatusNamesHash(statusNamesHash));
}

} // namespace ZAV
