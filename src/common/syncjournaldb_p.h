#pragma once

// Internals shared by the translation units of SyncJournalDb; not installed, not exported.

#include "ownsql.h"
#include "preparedsqlquerymanager.h"
#include "syncjournaldb.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>

struct sqlite3;

namespace ZAV {

namespace JournalInternal {

// The 64-bit path hash over the bytes; the one implementation behind getPHash and the
// SQL function parent_hash.
quint64 pathHash(const char *data, qsizetype length);

// Registers parent_hash(text) on the connection; false when SQLite refuses.
bool registerParentHashFunction(sqlite3 *db);

// Runs the one-parameter statement once per path; stops at the first failure.
bool deleteBatch(SqlQuery &query, const QStringList &entries, const QString &name);

// How a failed statement is logged: reads whose callers fall back to an empty answer leave
// a debug line; writes that would otherwise be lost without a trace leave a warning.
enum class ErrorLog { Debug, Warning };

// The journal's "database error:" line, with the query's error text.
void logDatabaseError(ErrorLog level, const SqlQuery &query);

// Binds the values to ?1, ?2, ... in their order.
template<typename... Values>
void bindValues(SqlQuery &query, const Values &...values)
{
    int position = 0;
    (query.bindValue(++position, values), ...);
}

// One of the journal's cached statements after it ran. False when it could not be prepared
// or executed, which is logged already; otherwise its rows are read through it. Destroying
// it hands the statement back to the query manager.
class QueryResult
{
public:
    QueryResult(PreparedSqlQuery &&query, bool ok, ErrorLog level)
        : _query(std::move(query))
        , _ok(ok)
        , _level(level)
    { }

    explicit operator bool() const { return _ok; }
    // False when the failure was in preparing the statement, true when in executing it.
    bool prepared() const { return static_cast<bool>(_query); }
    SqlQuery *operator->() const { return _query.operator->(); }
    SqlQuery &operator*() const { return *_query; }

    // Steps to the next row; a failed step is logged like the statement's own failures.
    SqlQuery::NextResult nextRow() const;

private:
    PreparedSqlQuery _query;
    bool _ok;
    ErrorLog _level;
};

// Binds the values to the statement and executes it; a statement that could not be
// prepared is neither bound nor executed.
template<typename... Values>
QueryResult run(PreparedSqlQuery query, ErrorLog level, const Values &...values)
{
    if (!query) {
        logDatabaseError(level, *query);
        return {std::move(query), false, level};
    }
    bindValues(*query, values...);
    const bool executed = query->exec();
    if (!executed)
        logDatabaseError(level, *query);
    return {std::move(query), executed, level};
}

} // namespace JournalInternal

template<typename... Values>
JournalInternal::QueryResult
SyncJournalDb::runQuery(PreparedSqlQueryManager::Key key, const QByteArray &sql,
                        JournalInternal::ErrorLog level, const Values &...values)
{
    return JournalInternal::run(_queryManager.get(key, sql, _db), level, values...);
}

template<typename... Values>
bool SyncJournalDb::execOrFail(SqlQuery &query, const QByteArray &sql, const QString &context,
                               const Values &...values)
{
    query.prepare(sql);
    JournalInternal::bindValues(query, values...);
    return query.exec() || sqlFail(context, query);
}

} // namespace ZAV
