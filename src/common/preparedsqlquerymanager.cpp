/*
 * Lends out the journal's statements by key: one get prepares a statement at first use, the other
 * expects it prepared, and the handle resets it when destroyed.
 */
#include "preparedsqlquerymanager.h"

#include "asserts.h"

#include <utility>

namespace ZAV {

static_assert(PreparedSqlQueryManager::keyCount == 50);

PreparedSqlQuery::PreparedSqlQuery(SqlQuery *query, bool ok)
    : _query(query)
    , _ok(ok)
{ }

PreparedSqlQuery::PreparedSqlQuery(PreparedSqlQuery &&other) noexcept
    : _query(std::exchange(other._query, nullptr))
    , _ok(other._ok)
{ }

PreparedSqlQuery::~PreparedSqlQuery()
{
    // Null only in a moved-from handle; the handle that took the statement over resets it.
    if (_query)
        _query->reset_and_clear_bindings();
}

PreparedSqlQuery PreparedSqlQueryManager::get(Key key, const QByteArray &sql, SqlDatabase &db)
{
    SqlQuery &query = _queries[key];
    ENFORCE(!query._sqldb || query._sqldb == &db);
    if (query._stmt)
        return {&query, true};

    query._sqldb = &db;
    // On failure the handle still points at the query, so the caller can read its error.
    return {&query, query.prepare(sql) == 0};
}

PreparedSqlQuery PreparedSqlQueryManager::get(Key key)
{
    SqlQuery &query = _queries[key];
    ENFORCE(query._stmt);
    return {&query, true};
}

} // namespace ZAV
