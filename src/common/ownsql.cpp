/*
 * Wraps SQLite connections and prepared statements, adding a health check on opening, retries on
 * locks and conversion of Qt values. Opening for writing restricts the files to their owner, opens
 * them, runs the check and replaces the database only if it is damaged. A query is registered with
 * its database while it holds a statement, so that close() can finalise it first. The usual order
 * is prepare(), bind, exec(), next() for the rows, and reset_and_clear_bindings() before the next
 * round. Both classes keep the last code and text, which later calls overwrite.
 */
#include "ownsql.h"

#include "asserts.h"
#include "utility.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAV {

Q_LOGGING_CATEGORY(lcSql, "brennicdrive.sync.database.sql", QtInfoMsg)

namespace {
// Bounded retries on top of SQLite's own busy timeout, for locks held by other
// connections and processes.
constexpr int maxLockRetries = 20;
constexpr int lockRetrySleepMicroseconds = 100000;

bool isBusyOrLocked(int code)
{
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Codes that say the file itself is broken, as opposed to locked, unreadable right now
// or out of memory.
bool isDamageCode(int code)
{
    // Extended codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
    // 0xff = 11, which is SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}
} // namespace

SqlDatabase::SqlDatabase() = default;

SqlDatabase::~SqlDatabase()
{
    close();
}

bool SqlDatabase::isOpen() const
{
    return _db != nullptr;
}

// An open connection stays as it is and the name is not looked at; to change files, close() must
// come first.
bool SqlDatabase::openHelper(const QString &filename, int sqliteFlags)
{
    if (isOpen())
        return true;

    // This leaves out SQLite's per-connection locking, so the object and its queries must not be
    // used by two threads at once.
    sqliteFlags |= SQLITE_OPEN_NOMUTEX;
    _errId = sqlite3_open_v2(filename.toUtf8().constData(), &_db, sqliteFlags, nullptr);

    if (_errId != SQLITE_OK) {
        _error = QString::fromUtf8(sqlite3_errmsg(_db));
        qCWarning(lcSql) << "Error:" << _error << "for" << filename;
        if (_errId == SQLITE_CANTOPEN) {
            qCWarning(lcSql) << "CANTOPEN extended errcode: " << sqlite3_extended_errcode(_db);
            qCWarning(lcSql) << "CANTOPEN system errno: " << sqlite3_system_errno(_db);
        }
        // Keep the open's code rather than the clean-up close's.
        const int openResult = _errId;
        close();
        _errId = openResult;
        return false;
    }

    if (!_db) {
        qCWarning(lcSql) << "Error: no database for" << filename;
        return false;
    }

    sqlite3_busy_timeout(_db, _busyTimeout);
    return true;
}

// quickCheck is local, so its statement is finalised on every return and the caller may close the
// database straight after. When the check cannot run, its code and text are copied because they
// end with it.
SqlDatabase::CheckDbResult SqlDatabase::checkDb()
{
    SqlQuery quickCheck(*this);
    if (quickCheck.prepare("PRAGMA quick_check;", /*allowFailure=*/true) != SQLITE_OK) {
        qCWarning(lcSql) << "Error preparing quick_check on database";
        _errId = quickCheck.errorId();
        _error = quickCheck.error();
        return CheckDbResult::PrepareFailed;
    }

    if (!quickCheck.exec()) {
        qCWarning(lcSql) << "Error running quick_check on database";
        _errId = quickCheck.errorId();
        _error = quickCheck.error();
        return CheckDbResult::RunFailed;
    }

    const auto result = quickCheck.next();
    if (!result.ok && !isDamageCode(quickCheck.errorId())) {
        // A lock or an I/O error while stepping says nothing about the file's health.
        qCWarning(lcSql) << "Error running quick_check on database";
        _errId = quickCheck.errorId();
        _error = quickCheck.error();
        return CheckDbResult::RunFailed;
    }

    // A sound database yields the single row "ok". A step that failed with a damage code, or gave
    // no row, leaves the text empty and so also ends as Damaged.
    const QString text = result.hasData ? quickCheck.stringValue(0) : QString();
    if (text != QLatin1String("ok")) {
        qCWarning(lcSql) << "quick_check returned failure:" << text;
        return CheckDbResult::Damaged;
    }
    return CheckDbResult::Healthy;
}

void SqlDatabase::restrictToOwner(const QString &filename)
{
    // The database holds every file name of the folder: nobody else is to read it. SQLite
    // gives its side files the database's own mode, so the file is made owner-only before
    // SQLite opens it, and a new one is created that way from the start.
    const QByteArray path = QFile::encodeName(filename);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    for (const QString &suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        const QByteArray sidePath = QFile::encodeName(filename + suffix);
        struct stat info
        { };
        // 077 covers group and others: 0644 & 077 = 044, so the mode becomes 0644 & 0700 = 0600. A
        // mode of 0600 gives 0 and is skipped, as is a file that does not exist.
        if (::stat(sidePath.constData(), &info) != 0 || (info.st_mode & 077) == 0)
            continue;
        if (::chmod(sidePath.constData(), info.st_mode & 0700) != 0)
            qCWarning(lcSql) << "Could not make" << filename + suffix << "owner-only"
                             << strerror(errno);
    }
}

// True can also mean an empty database, because none existed or a damaged one was removed; callers
// must be ready to create their tables.
bool SqlDatabase::openOrCreateReadWrite(const QString &filename)
{
    if (isOpen())
        return true;

    restrictToOwner(filename);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (!openHelper(filename, flags))
        return false;

    const CheckDbResult checkResult = checkDb();
    if (checkResult == CheckDbResult::Healthy)
        return true;

    if (checkResult == CheckDbResult::PrepareFailed) {
        const qint64 freeSpace = Utility::freeDiskSpace(QFileInfo(filename).dir().absolutePath());
        if (freeSpace != -1 && freeSpace < 1000000) {
            qCWarning(lcSql) << "Can't prepare consistency check and disk space is low:"
                             << freeSpace;
            close();
            return false;
        }
        if (_errId == SQLITE_CANTOPEN) {
            qCWarning(lcSql) << "Can't open db to prepare consistency check, aborting";
            close();
            return false;
        }
    }

    // Only a file that is really broken goes away. Another process's lock, an I/O error or
    // a lack of memory leaves a healthy journal behind that must not be lost.
    if (checkResult != CheckDbResult::Damaged && !isDamageCode(_errId)) {
        qCWarning(lcSql) << "Consistency check could not run, keeping the db" << filename << _errId
                         << _error;
        close();
        return false;
    }

    qCCritical(lcSql) << "Consistency check failed, removing broken db" << filename;
    // The connection has to go before its files do: on Unix an open one would go on using the
    // deleted files.
    close();
    if (!removeDamagedDatabase(filename))
        return false;

    restrictToOwner(filename);
    return openHelper(filename, flags);
}

// One file that will not go does not stop the loop, but the false result keeps the caller from
// creating a new database beside it.
bool SqlDatabase::removeDamagedDatabase(const QString &filename)
{
    // The side files go too: a WAL or rollback journal left beside a new empty database
    // would be applied to it as if it belonged there.
    bool removed = true;
    for (const QString &suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        QFile file(filename + suffix);
        if (file.exists() && !file.remove()) {
            qCWarning(lcSql) << "Could not remove broken db file" << file.fileName()
                             << file.errorString();
            removed = false;
        }
    }
    return removed;
}

// Creates and deletes no database: one that fails the check stays on disk and is merely closed.
bool SqlDatabase::openReadOnly(const QString &filename)
{
    if (isOpen())
        return true;

    if (!openHelper(filename, SQLITE_OPEN_READONLY))
        return false;

    if (checkDb() != CheckDbResult::Healthy) {
        qCWarning(lcSql) << "Consistency check failed in readonly mode, giving up" << filename;
        close();
        return false;
    }
    return true;
}

QString SqlDatabase::error() const
{
    return _error;
}

// sqlite3_close() refuses with SQLITE_BUSY while statements are left, hence the queries first.
// Their objects live on without a statement: exec() and next() then only warn, until a new
// prepare().
void SqlDatabase::close()
{
    if (!_db)
        return;

    // Finalising removes the query from the set, so walk a copy.
    const auto liveQueries = _liveQueries;
    for (SqlQuery *query : liveQueries)
        query->finish();

    _errId = sqlite3_close(_db);
    if (_errId != SQLITE_OK) {
        _error = QString::fromUtf8(sqlite3_errmsg(_db));
        qCWarning(lcSql) << "Closing database failed" << _error;
    }
    _db = nullptr;
}

// A plain BEGIN takes no lock until the first read or write. SQLite does not nest it, so a second
// call before commit() fails.
bool SqlDatabase::transaction()
{
    if (!_db)
        return false;
    _errId = sqlite3_exec(_db, "BEGIN", nullptr, nullptr, nullptr);
    if (_errId != SQLITE_OK)
        _error = QString::fromUtf8(sqlite3_errmsg(_db));
    return _errId == SQLITE_OK;
}

// After SQLITE_BUSY the transaction is still open and commit() may be called again.
bool SqlDatabase::commit()
{
    if (!_db)
        return false;
    _errId = sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr);
    if (_errId != SQLITE_OK)
        _error = QString::fromUtf8(sqlite3_errmsg(_db));
    return _errId == SQLITE_OK;
}

sqlite3 *SqlDatabase::sqliteDb()
{
    return _db;
}

// Only stored here; openHelper() passes it to SQLite, so it has to be set before opening.
void SqlDatabase::setBusyTimeout(int milliseconds)
{
    _busyTimeout = milliseconds;
}

// ---------------------------------------------------------------------------------------

SqlQuery::SqlQuery(SqlDatabase &db)
    : _sqldb(&db)
{ }

SqlQuery::SqlQuery(const QByteArray &sql, SqlDatabase &db)
    : _sqldb(&db)
{
    prepare(sql);
}

SqlQuery::~SqlQuery()
{
    finish();
}

sqlite3 *SqlQuery::connection() const
{
    return _sqldb ? _sqldb->sqliteDb() : nullptr;
}

int SqlQuery::prepare(const QByteArray &sql, bool allowFailure)
{
    _sql = sql.trimmed();
    if (_stmt)
        finish();
    if (_sql.isEmpty())
        return _errId;

    sqlite3 *db = connection();
    if (!db) {
        // Never hand a closed (or missing) connection to SQLite.
        _errId = SQLITE_MISUSE;
        _error = QString::fromUtf8(sqlite3_errstr(_errId));
    } else {
        int attempts = 0;
        do {
            _errId = sqlite3_prepare_v2(db, _sql.constData(), -1, &_stmt, nullptr);
            if (isBusyOrLocked(_errId)) {
                ++attempts;
                Utility::usleep(lockRetrySleepMicroseconds);
            }
        } while (isBusyOrLocked(_errId) && attempts < maxLockRetries);
        if (_errId != SQLITE_OK)
            _error = QString::fromUtf8(sqlite3_errmsg(db));
    }

    if (_errId != SQLITE_OK) {
        qCWarning(lcSql) << "Sqlite prepare statement error:" << _error << "in" << _sql;
        ASSERT(allowFailure, "SQLITE Prepare error");
        _stmt = nullptr;
        return _errId;
    }

    // A text of comments only compiles to no statement at all.
    if (ASSERT(_stmt))
        _sqldb->_liveQueries.insert(this);
    return _errId;
}

// Only the first six letters of the trimmed text count, in any case. A text that opens with WITH
// is no select by this test, so exec() steps it.
bool SqlQuery::isSelect()
{
    return _sql.left(6).toUpper() == "SELECT";
}

bool SqlQuery::isPragma()
{
    return _sql.left(6).toUpper() == "PRAGMA";
}

bool SqlQuery::exec()
{
    if (!_stmt) {
        qCWarning(lcSql) << "Can't exec query, statement unprepared.";
        return false;
    }

    // Statements that return rows are stepped by next().
    if (isSelect() || isPragma())
        return true;

    int steps = 0;
    do {
        _errId = sqlite3_step(_stmt);
        ++steps;
        if (_errId == SQLITE_LOCKED) {
            // sqlite3_reset() returns the failed step's code, here SQLITE_LOCKED again, so the
            // loop condition still holds and the step is repeated.
            _errId = sqlite3_reset(_stmt);
            Utility::usleep(lockRetrySleepMicroseconds);
        } else if (_errId == SQLITE_BUSY) {
            Utility::usleep(lockRetrySleepMicroseconds);
        }
    } while (isBusyOrLocked(_errId) && steps < maxLockRetries);

    if (_errId != SQLITE_DONE && _errId != SQLITE_ROW) {
        sqlite3 *db = connection();
        _error = QString::fromUtf8(sqlite3_errmsg(db));
        qCWarning(lcSql) << "Sqlite exec statement error:" << _errId << _error << "in" << _sql;
        if ((_errId & 0xff) == SQLITE_IOERR) {
            qCWarning(lcSql) << "IOERR extended errcode: " << sqlite3_extended_errcode(db);
            qCWarning(lcSql) << "IOERR system errno: " << sqlite3_system_errno(db);
        }
    }
    return _errId == SQLITE_DONE;
}

// A row sets ok and hasData, the end sets ok alone, an error neither. A loop on hasData alone
// would take a lock or I/O error for the end of the rows.
SqlQuery::NextResult SqlQuery::next()
{
    NextResult result;
    if (!_stmt) {
        qCWarning(lcSql) << "Can't step query, statement unprepared.";
        return result;
    }

    // Retrying restarts the statement, which is only harmless before its first row.
    const bool midResult = sqlite3_stmt_busy(_stmt) != 0;
    _errId = sqlite3_step(_stmt);
    if (!midResult) {
        int retries = 0;
        while (isBusyOrLocked(_errId) && retries < maxLockRetries) {
            sqlite3_reset(_stmt);
            Utility::usleep(lockRetrySleepMicroseconds);
            _errId = sqlite3_step(_stmt);
            ++retries;
        }
    }

    result.ok = _errId == SQLITE_ROW || _errId == SQLITE_DONE;
    result.hasData = _errId == SQLITE_ROW;
    if (!result.ok) {
        _error = QString::fromUtf8(sqlite3_errmsg(connection()));
        qCWarning(lcSql) << "Sqlite step statement error:" << _errId << _error << "in" << _sql;
    }
    return result;
}

// Positions count from 1, whereas the column getters count from 0. SQLite refuses new values for a
// statement that has been stepped and not reset. A failure is logged and asserted, not returned.
void SqlQuery::bindValueInternal(int pos, const QVariant &value)
{
    if (!ASSERT(_stmt))
        return;

    int res = SQLITE_OK;
    const auto bindText16 = [&](const QString &text) {
        // SQLite wants the length in bytes: "abc" has 3 UTF-16 units and counts 6.
        // SQLITE_TRANSIENT makes it copy the text, which may be a temporary.
        return sqlite3_bind_text16(_stmt, pos, text.utf16(),
                                   static_cast<int>(text.size() * sizeof(char16_t)),
                                   SQLITE_TRANSIENT);
    };

    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
        res = sqlite3_bind_int(_stmt, pos, value.toInt());
        break;
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // long is 64 bits here, and what std::int64_t names.
        res = sqlite3_bind_int64(_stmt, pos, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        res = sqlite3_bind_double(_stmt, pos, value.toDouble());
        break;
    case QMetaType::QString: {
        const QString text = value.toString();
        // A null string becomes SQL NULL, while an empty one stays empty text.
        if (text.isNull())
            res = sqlite3_bind_null(_stmt, pos);
        else
            res = bindText16(text);
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // Text, not a blob; an empty array still binds empty text.
        res = sqlite3_bind_text(_stmt, pos, bytes.isNull() ? "" : bytes.constData(),
                                static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::QTime:
        res = bindText16(value.toTime().toString(QStringLiteral("hh:mm:ss.zzz")));
        break;
    case QMetaType::QDateTime:
        res = bindText16(value.toDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")));
        break;
    default:
        res = bindText16(value.toString());
        break;
    }

    if (res != SQLITE_OK) {
        qCWarning(lcSql) << "ERROR binding SQL value:" << value << "error:" << res;
        ASSERT(res == SQLITE_OK);
    }
}

// Valid only while next() has a row. NULL reads as 0, and large values lose their upper bits:
// 4294967297 gives 1, so such columns need int64Value().
int SqlQuery::intValue(int index)
{
    return sqlite3_column_int(_stmt, index);
}

qint64 SqlQuery::int64Value(int index)
{
    return sqlite3_column_int64(_stmt, index);
}

QString SqlQuery::stringValue(int index)
{
    return QString::fromUtf16(static_cast<const char16_t *>(sqlite3_column_text16(_stmt, index)));
}

// The blob call comes first because it may convert the value, and the length must be that of the
// result. NULL and an empty value both give a null array; nullValue() tells them apart.
QByteArray SqlQuery::baValue(int index)
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(_stmt, index));
    return QByteArray(data, sqlite3_column_bytes(_stmt, index));
}

// Ask this before reading the value: SQLite leaves the type undefined once a getter has converted
// the column.
bool SqlQuery::nullValue(int index)
{
    return sqlite3_column_type(_stmt, index) == SQLITE_NULL;
}

QString SqlQuery::error() const
{
    return _error;
}

int SqlQuery::errorId() const
{
    return _errId;
}

const QByteArray &SqlQuery::lastQuery() const
{
    return _sql;
}

// The count belongs to the connection, not to this query: it is that of the latest INSERT, UPDATE
// or DELETE, so read it right after exec().
int SqlQuery::numRowsAffected()
{
    sqlite3 *db = connection();
    return db ? sqlite3_changes(db) : 0;
}

// Finalising returns the error of the last step, so a failed query keeps that code in _errId.
// Repeated calls do nothing, which lets close(), prepare() and the destructor all use it.
void SqlQuery::finish()
{
    if (!_stmt)
        return;
    _errId = sqlite3_finalize(_stmt);
    if (_errId != SQLITE_OK)
        _error = QString::fromUtf8(sqlite3_errmsg(connection()));
    _stmt = nullptr;
    if (_sqldb)
        _sqldb->_liveQueries.remove(this);
}

// Resetting alone keeps the old values, so they are cleared too; parameters not bound again then
// read as NULL. _errId ends with the clearing's result, not the reset's.
void SqlQuery::reset_and_clear_bindings()
{
    if (!_stmt)
        return;
    _errId = sqlite3_reset(_stmt);
    if (_errId != SQLITE_OK)
        _error = QString::fromUtf8(sqlite3_errmsg(connection()));
    _errId = sqlite3_clear_bindings(_stmt);
    if (_errId != SQLITE_OK)
        _error = QString::fromUtf8(sqlite3_errmsg(connection()));
}

} // namespace ZAV
