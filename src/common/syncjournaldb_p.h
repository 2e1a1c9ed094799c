#pragma once

// Internals shared by the translation units of SyncJournalDb; not installed, not exported.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace ZAV {

class SqlQuery;

namespace JournalInternal {

// The 64-bit path hash over the bytes; the one implementation behind getPHash and the
// SQL function parent_hash.
quint64 pathHash(const char *data, qsizetype length);

// Registers parent_hash(text) on the connection; false when SQLite refuses.
bool registerParentHashFunction(sqlite3 *db);

// Runs the one-parameter statement once per path; stops at the first failure.
bool deleteBatch(SqlQuery &query, const QStringList &entries, const QString &name);

} // namespace JournalInternal
} // namespace ZAV
