#pragma once

#include "tarvolib.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QSet>
#include <QString>
#include <QVariant>

#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace ZAV {

TARVO_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcSql)

    class SqlQuery;

// One connection to one SQLite file. Opened without SQLite's own mutex: the connection and
// its statements belong to one thread at a time (the journal serialises them).
class TARVO_EXPORT SqlDatabase
{
    Q_DISABLE_COPY_MOVE(SqlDatabase)

public:
    enum class CheckDbResult {
        Healthy = 0,
        PrepareFailed = 1,
        RunFailed = 2,
        Damaged = 3,
    };

    SqlDatabase();
    ~SqlDatabase();

    bool isOpen() const;
    // Both return true at once when the connection is already open.
    bool openOrCreateReadWrite(const QString &filename);
    bool openReadOnly(const QString &filename);
    bool transaction();
    bool commit();
    void close();
    QString error() const;
    sqlite3 *sqliteDb();

    // How long SQLite itself waits for another connection's lock on each call, applied by
    // the next open. The default of 5000 ms is what every caller gets; tests shorten it so
    // that lock contention fails within the wrapper's own retries.
    void setBusyTimeout(int milliseconds);

private:
    bool openHelper(const QString &filename, int sqliteFlags);
    CheckDbResult checkDb();
    bool removeDamagedDatabase(const QString &filename);
    // Creates the file owner-only when it is missing, and takes the rights of others away
    // from it and its side files when it is not.
    static void restrictToOwner(const QString &filename);

    sqlite3 *_db = nullptr;
    QString _error;
    int _errId = 0;
    QSet<SqlQuery *> _liveQueries;
    int _busyTimeout = 5000;

    friend class SqlQuery;
};

// One statement on a SqlDatabase. It always works on the database's current connection:
// closing the database finalises the statement, and it never touches a closed connection.
class TARVO_EXPORT SqlQuery
{
    Q_DISABLE_COPY_MOVE(SqlQuery)

public:
    struct NextResult
    {
        bool ok = false; // the step produced a row or finished
        bool hasData = false; // the step produced a row
    };

    SqlQuery() = default;
    explicit SqlQuery(SqlDatabase &db);
    SqlQuery(const QByteArray &sql, SqlDatabase &db);
    ~SqlQuery();

    // 0 on success, else the SQLite result code.
    int prepare(const QByteArray &sql, bool allowFailure = false);

    QString error() const;
    int errorId() const;
    const QByteArray &lastQuery() const;
    int numRowsAffected();

    bool exec();
    NextResult next();

    // Positions count from 1 (the ?1, ?2 ... of the statement text).
    template<typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, QByteArray>>>
    void bindValue(int pos, const T &value)
    {
        bindValueInternal(pos, QVariant::fromValue(value));
    }
    void bindValue(int pos, const QByteArray &value) { bindValueInternal(pos, QVariant(value)); }

    int intValue(int index);
    qint64 int64Value(int index);
    QString stringValue(int index);
    QByteArray baValue(int index);
    bool nullValue(int index);

    void reset_and_clear_bindings();

private:
    void bindValueInternal(int pos, const QVariant &value);
    void finish();
    bool isSelect();
    bool isPragma();
    sqlite3 *connection() const;

    SqlDatabase *_sqldb = nullptr;
    sqlite3_stmt *_stmt = nullptr;
    QString _error;
    int _errId = 0;
    QByteArray _sql;

    friend class SqlDatabase;
    friend class PreparedSqlQueryManager;
};

} // namespace ZAV
