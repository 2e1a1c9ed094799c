// Journal throughput: file records written in one transaction and read back by path through
// SyncJournalDb, beside a bare SQLite connection doing the same with the same rows, the same
// schema (an empty journal file made by SyncJournalDb) and the same pragmas, in the same run.
//
//   bench_journal [rows] [rounds]     defaults 100000 and 3; TAVREL_BENCH_DIR picks the folder.
//
// The journal logs every record it writes at info level. Two journal runs are shown: with
// the database category as it ships (the lines are formatted and then dropped here), and
// with that category at warning level.

#include "remotepermissions.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace ZAV;

namespace {

// The journal's record select list, for the bare reads.
const char recordSelect[]
    = "SELECT path, inode, modtime, type, md5, fileid, remotePerm, filesize,"
      "  ignoredChildrenRemote, contentchecksumtype.name || ':' || contentChecksum, e2eMangledName,"
      "  isE2eEncrypted, lock, lockOwnerDisplayName, lockOwnerId, lockType, lockOwnerEditor,"
      "  lockTime, lockTimeout, lockToken, isShared, lastShareStateFetchedTimestmap, sharedByMe,"
      "  isLivePhoto, livePhotoFile"
      " FROM metadata"
      "  LEFT JOIN checksumtype as contentchecksumtype ON metadata.contentChecksumTypeId == "
      "contentchecksumtype.id WHERE phash=?1";

// Parameters ?1 to ?31 follow this column list, and bareRun binds them by number, so a column
// added or moved here shifts each later bind index. REPLACE deletes a row that conflicts on a
// unique key before it inserts the new one.
const char recordUpsert[]
    = "INSERT OR REPLACE INTO metadata "
      "(phash, pathlen, path, inode, uid, gid, mode, modtime, type, md5, fileid, "
      "remotePerm, filesize, ignoredChildrenRemote, contentChecksum, "
      "contentChecksumTypeId, e2eMangledName, isE2eEncrypted, lock, lockType, "
      "lockOwnerDisplayName, lockOwnerId, lockOwnerEditor, lockTime, lockTimeout, "
      "lockToken, isShared, lastShareStateFetchedTimestmap, sharedByMe, "
      "isLivePhoto, livePhotoFile) "
      "VALUES (?1 , ?2, ?3 , ?4 , ?5 , ?6 , ?7,  ?8 , ?9 , ?10, ?11, ?12, ?13, "
      "?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, "
      "?28, ?29, ?30, ?31);";

// Qt calls the handler with the finished text, so the cost of building a message stays in the
// measured time and just the output is saved. Warnings are swallowed too, which is why failures in
// this file go to stderr through fprintf.
void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) { }

// Everything derives from the index, so each call with the same count gives the same rows. Index
// 12345 becomes Documents/folder012/sub3/file012345.txt, with 100 files to a sub folder and ten of
// those to a folder.
std::vector<SyncJournalFileRecord> makeRecords(int count)
{
    std::vector<SyncJournalFileRecord> records;
    records.reserve(count);
    const RemotePermissions permissions = RemotePermissions::fromDbValue("WDNVR");
    for (int i = 0; i < count; ++i) {
        SyncJournalFileRecord record;
        record._path = QStringLiteral("Documents/folder%1/sub%2/file%3.txt")
                           .arg(i / 1000, 3, 10, QLatin1Char('0'))
                           .arg((i / 100) % 10)
                           .arg(i, 6, 10, QLatin1Char('0'))
                           .toUtf8();
        record._inode = 1000000 + quint64(i);
        record._modtime = 1700000000 + i;
        record._type = ItemTypeFile;
        // Base 16 text of a constant plus the index: 255 gives 5f3a0000ff.
        record._etag = QByteArray::number(0x5f3a000000LL + i, 16);
        // The number is padded to eight digits before the suffix, so index 5 gives
        // 00100005ocabc123.
        record._fileId = QByteArray::number(100000 + i).rightJustified(8, '0') + "ocabc123";
        record._remotePerm = permissions;
        record._fileSize = 1024 + i;
        // The index is padded on the left with the letter a to 40 characters, the length of a
        // SHA-1 digest in hex. The part before the colon has to match the checksumtype name that
        // bareRun inserts, because bareRun stores just the part after it.
        record._checksumHeader = "SHA1:" + QByteArray::number(i).rightJustified(40, 'a');
        records.push_back(std::move(record));
    }
    return records;
}

// The order in which paths are read back: shuffled, as discovery asks in its own order.
std::vector<QByteArray> readOrder(const std::vector<SyncJournalFileRecord> &records)
{
    std::vector<QByteArray> paths;
    paths.reserve(records.size());
    for (const auto &record : records)
        paths.push_back(record._path);
    // The fixed seed gives the same order on each start of the same build, so timings from
    // separate starts can be compared.
    std::shuffle(paths.begin(), paths.end(), std::mt19937(42));
    return paths;
}

// Filled in by journalRun and bareRun. A run that fails may leave a field at zero, so main takes
// the values after a run has returned true.
struct Timing
{
    double writeMs = 0;
    double readMs = 0;
};

bool journalRun(const QString &file, const std::vector<SyncJournalFileRecord> &records,
                const std::vector<QByteArray> &order, Timing *timing)
{
    SyncJournalDb journal(file);
    if (!journal.open())
        return false;

    // The clock starts once the journal is open, so creating the file and its schema isn't
    // counted, as in bareRun.
    QElapsedTimer timer;
    timer.start();
    journal.commitIfNeededAndStartNewTransaction(QStringLiteral("bench"));
    for (const auto &record : records) {
        if (!journal.setFileRecord(record))
            return false;
    }
    // The commit belongs to the write time, since a transaction's cost falls partly here; the bare
    // side counts its COMMIT as well.
    journal.commit(QStringLiteral("bench"), false);
    timing->writeMs = timer.nsecsElapsed() / 1e6;

    timer.restart();
    SyncJournalFileRecord record;
    qsizetype found = 0;
    for (const auto &path : order) {
        if (!journal.getFileRecord(path, &record))
            return false;
        // A true return from the lookup isn't taken as a hit: validity is tested separately, and a
        // record that isn't valid adds 0 to the count.
        found += record.isValid();
    }
    timing->readMs = timer.nsecsElapsed() / 1e6;
    journal.close();
    // A run counts as good when as many valid records came back as were written, so a fast run
    // that lost rows yields no timing.
    return found == qsizetype(records.size());
}

// SQL function that hashes the folder part of a path: "a/b/c.txt" gives the hash of "a/b", and a
// path without a slash gives the hash of an empty one. The byte array is a view of SQLite's own
// buffer, valid during this call, so it must not be kept.
void parentHash(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const QByteArray path = QByteArray::fromRawData(
        reinterpret_cast<const char *>(sqlite3_value_text(argv[0])), sqlite3_value_bytes(argv[0]));
    const qsizetype slash = path.lastIndexOf('/');
    sqlite3_result_int64(ctx, SyncJournalDb::getPHash(slash < 0 ? QByteArray() : path.left(slash)));
}

// Runs SQL that needs no result rows. SQLite allocates the error text, so it has to go back
// through sqlite3_free, and it can be null, hence the fallback in the message.
bool exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
        sqlite3_free(error);
        return false;
    }
    return true;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes at once. Callers pass temporaries, such as the
// result of mid() or toDbValue(), which are gone before the statement is stepped.
void bindBytes(sqlite3_stmt *stmt, int index, const QByteArray &value)
{
    sqlite3_bind_text(stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
}

// The length is in bytes, two for each UTF-16 unit, so "ab" is bound with 4.
void bindString(sqlite3_stmt *stmt, int index, const QString &value)
{
    sqlite3_bind_text16(stmt, index, value.utf16(), int(value.size() * 2), SQLITE_TRANSIENT);
}

// Makes a deep copy, because SQLite's pointer ends with the next step, reset or finalize of the
// statement. An SQL NULL comes back as an empty array.
QByteArray columnBytes(sqlite3_stmt *stmt, int column)
{
    return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                      sqlite3_column_bytes(stmt, column));
}

// SQLite reports the size in bytes while fromUtf16 counts 16-bit units, hence the halving.
QString columnString(sqlite3_stmt *stmt, int column)
{
    return QString::fromUtf16(static_cast<const char16_t *>(sqlite3_column_text16(stmt, column)),
                              sqlite3_column_bytes16(stmt, column) / 2);
}

// The same rows, statements and pragmas on a plain connection.
bool bareRun(const QString &file, const std::vector<SyncJournalFileRecord> &records,
             const std::vector<QByteArray> &order, Timing *timing)
{
    {
        // An empty journal with the journal's own schema.
        SyncJournalDb schema(file);
        if (!schema.open())
            return false;
        // Closed before the plain connection opens, because that one asks for exclusive locking
        // and needs the file to itself.
        schema.close();
    }

    sqlite3 *db = nullptr;
    // There is no create flag, so this fails unless the schema step above has made the file.
    // NOMUTEX drops the per-connection lock, which is fine while a single thread uses the
    // connection.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr)
        != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(db, 5000);
    // SQL functions belong to a connection and aren't stored in the database file, so this one has
    // to be registered again here, before any statement that may need it. SQLite accepts just
    // deterministic functions in index expressions.
    sqlite3_create_function(db, "parent_hash", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            parentHash, nullptr, nullptr);
    // Exclusive mode is set before the first WAL access, which lets SQLite keep the WAL index in
    // its own memory instead of a shared file. With WAL, synchronous NORMAL syncs at checkpoints
    // and not at each commit.
    if (!exec(db, "PRAGMA locking_mode=EXCLUSIVE;") || !exec(db, "PRAGMA journal_mode=WAL;")
        || !exec(db, "PRAGMA synchronous = NORMAL;")
        || !exec(db, "PRAGMA case_sensitive_like = ON;"))
        return false;
    if (!exec(db, "INSERT OR IGNORE INTO checksumtype (name) VALUES ('SHA1');"))
        return false;
    // Looked up once and outside the timing, then bound to each row. The read query joins through
    // this id to put the type name back in front of the checksum.
    sqlite3_int64 sha1Id = 0;
    {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT id FROM checksumtype WHERE name='SHA1';", -1, &stmt,
                           nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            sha1Id = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }

    QElapsedTimer timer;
    timer.start();
    // From here ok carries the first failure: later steps are skipped through it instead of
    // returning early, so both statements are finalized and the connection is closed on each path.
    bool ok = exec(db, "BEGIN");
    sqlite3_stmt *insert = nullptr;
    ok = ok && sqlite3_prepare_v2(db, recordUpsert, -1, &insert, nullptr) == SQLITE_OK;
    for (const auto &record : records) {
        if (!ok)
            break;
        // For "SHA1:aaa12" the colon is at 4, and mid(5) below yields the bare digest.
        const qsizetype colon = record._checksumHeader.indexOf(':');
        sqlite3_bind_int64(insert, 1, SyncJournalDb::getPHash(record._path));
        sqlite3_bind_int64(insert, 2, record._path.size());
        bindBytes(insert, 3, record._path);
        sqlite3_bind_int64(insert, 4, sqlite3_int64(record._inode));
        // The uid, gid and mode columns get a constant 0; the read query doesn't ask for them.
        sqlite3_bind_int(insert, 5, 0);
        sqlite3_bind_int(insert, 6, 0);
        sqlite3_bind_int(insert, 7, 0);
        sqlite3_bind_int64(insert, 8, record._modtime);
        sqlite3_bind_int(insert, 9, int(record._type));
        bindBytes(insert, 10, record._etag);
        bindBytes(insert, 11, record._fileId);
        bindBytes(insert, 12, record._remotePerm.toDbValue());
        sqlite3_bind_int64(insert, 13, record._fileSize);
        sqlite3_bind_int(insert, 14, record._serverHasIgnoredFiles ? 1 : 0);
        bindBytes(insert, 15, record._checksumHeader.mid(colon + 1));
        sqlite3_bind_int64(insert, 16, sha1Id);
        bindBytes(insert, 17, record._e2eMangledName);
        sqlite3_bind_int(insert, 18, int(record._e2eEncryptionStatus));
        sqlite3_bind_int(insert, 19, record._lockstate._locked ? 1 : 0);
        sqlite3_bind_int64(insert, 20, record._lockstate._lockOwnerType);
        bindString(insert, 21, record._lockstate._lockOwnerDisplayName);
        bindString(insert, 22, record._lockstate._lockOwnerId);
        bindString(insert, 23, record._lockstate._lockEditorApp);
        sqlite3_bind_int64(insert, 24, record._lockstate._lockTime);
        sqlite3_bind_int64(insert, 25, record._lockstate._lockTimeout);
        bindString(insert, 26, record._lockstate._lockToken);
        sqlite3_bind_int(insert, 27, record._isShared ? 1 : 0);
        sqlite3_bind_int64(insert, 28, record._lastShareStateFetchedTimestamp);
        sqlite3_bind_int(insert, 29, record._sharedByMe ? 1 : 0);
        sqlite3_bind_int(insert, 30, record._isLivePhoto ? 1 : 0);
        bindString(insert, 31, record._livePhotoFile);
        // An insert returns no rows, so SQLITE_DONE is its one sign of success. Any other code
        // stops the loop at the next record.
        ok = sqlite3_step(insert) == SQLITE_DONE;
        // A stepped statement refuses new bindings until it is reset. Clearing the bindings then
        // sets the parameters to NULL, so no value can carry over into the next row.
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
    }
    sqlite3_finalize(insert);
    // After a failure no COMMIT is sent, and closing the connection rolls the open transaction
    // back.
    ok = ok && exec(db, "COMMIT");
    timing->writeMs = timer.nsecsElapsed() / 1e6;

    timer.restart();
    sqlite3_stmt *select = nullptr;
    ok = ok && sqlite3_prepare_v2(db, recordSelect, -1, &select, nullptr) == SQLITE_OK;
    qsizetype found = 0;
    for (const auto &path : order) {
        if (!ok)
            break;
        // Looks the row up by the same hash that was stored as its key, and steps once, so at most
        // one row is taken for each path.
        sqlite3_bind_int64(select, 1, SyncJournalDb::getPHash(path));
        const int rc = sqlite3_step(select);
        if (rc == SQLITE_ROW) {
            // The same decoding the journal does, so both sides build a record.
            SyncJournalFileRecord rec;
            // Column numbers start at 0 and follow recordSelect, while bind numbers start at 1 and
            // follow recordUpsert. The lock owner's display name, for example, is bound as 21 and
            // read as 13.
            rec._path = columnBytes(select, 0);
            rec._inode = quint64(sqlite3_column_int64(select, 1));
            rec._modtime = sqlite3_column_int64(select, 2);
            rec._type = ItemType(sqlite3_column_int(select, 3));
            rec._etag = columnBytes(select, 4);
            rec._fileId = columnBytes(select, 5);
            rec._remotePerm = RemotePermissions::fromDbValue(columnBytes(select, 6));
            rec._fileSize = sqlite3_column_int64(select, 7);
            rec._serverHasIgnoredFiles = sqlite3_column_int(select, 8) > 0;
            // The query has already joined type name, colon and digest into one text. If the join
            // finds no type, the whole expression is NULL and the header comes out empty.
            rec._checksumHeader = columnBytes(select, 9);
            rec._e2eMangledName = columnBytes(select, 10);
            rec._lockstate._locked = sqlite3_column_int(select, 12) > 0;
            rec._lockstate._lockOwnerDisplayName = columnString(select, 13);
            rec._lockstate._lockOwnerId = columnString(select, 14);
            rec._lockstate._lockOwnerType = sqlite3_column_int64(select, 15);
            rec._lockstate._lockEditorApp = columnString(select, 16);
            rec._lockstate._lockTime = sqlite3_column_int64(select, 17);
            rec._lockstate._lockTimeout = sqlite3_column_int64(select, 18);
            rec._lockstate._lockToken = columnString(select, 19);
            rec._isShared = sqlite3_column_int(select, 20) > 0;
            rec._lastShareStateFetchedTimestamp = sqlite3_column_int64(select, 21);
            rec._sharedByMe = sqlite3_column_int(select, 22) > 0;
            rec._isLivePhoto = sqlite3_column_int(select, 23) > 0;
            rec._livePhotoFile = columnString(select, 24);
            found += rec.isValid();
        } else if (rc != SQLITE_DONE) {
            // SQLITE_DONE just means that no row matched, which leaves found short and fails the
            // run at the end. Other codes are real errors and stop the reading.
            ok = false;
        }
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    timing->readMs = timer.nsecsElapsed() / 1e6;
    // Comes after both finalize calls, since sqlite3_close refuses to close a connection that
    // still has statements. It also gives up the exclusive lock before the file is removed for the
    // next run.
    sqlite3_close(db);
    return ok && found == qsizetype(records.size());
}

// Takes a copy, so the caller's order survives the sort. An even count gives the upper of the two
// middle values: 1, 2, 3, 4 gives 3. The list must not be empty, which holds here because rounds
// is at least 1.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The side files go with the database, so a leftover write-ahead log can't meet a newly made file.
// Names that don't exist are passed over.
void removeJournal(const QString &file)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that isn't a number, so such an argument ends up as 1 and not as the
    // default.
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    const QByteArray benchDir = qgetenv("TAVREL_BENCH_DIR");
    // The folder decides which disk is measured. It is deleted with its contents when main
    // returns.
    QTemporaryDir dir(benchDir.isEmpty()
                          ? QDir::tempPath() + QStringLiteral("/bench_journal-XXXXXX")
                          : QString::fromLocal8Bit(benchDir)
                              + QStringLiteral("/bench_journal-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    qInstallMessageHandler(dropMessages);

    const auto records = makeRecords(rows);
    const auto order = readOrder(records);
    const QString file = dir.filePath(QStringLiteral(".sync_bench.db"));

    // RunCount has to stay last: it sizes the arrays and bounds the loops. A new run goes before
    // it, with its name at the same position in names.
    enum Run { JournalShipped, JournalQuiet, Bare, RunCount };
    const char *names[RunCount] = {"SyncJournalDb, info log on (dropped)",
                                   "SyncJournalDb, database info log off", "bare SQLite"};
    std::vector<double> writes[RunCount], reads[RunCount];

    // Each round does all three runs in turn, so a slow spell of the machine is spread over them
    // instead of hitting one.
    for (int round = 0; round < rounds; ++round) {
        for (int run = 0; run < RunCount; ++run) {
            // Each call replaces the rules set before, so the quiet setting doesn't leak into the
            // bare run or the next round.
            QLoggingCategory::setFilterRules(
                run == JournalQuiet ? QStringLiteral("brennicdrive.sync.database.info=false")
                                    : QString());
            // Each run starts without a database, so the inserts fill an empty table and don't
            // replace rows from the run before.
            removeJournal(file);
            Timing timing;
            const bool ok = run == Bare ? bareRun(file, records, order, &timing)
                                        : journalRun(file, records, order, &timing);
            if (!ok) {
                std::fprintf(stderr, "%s failed\n", names[run]);
                return 1;
            }
            writes[run].push_back(timing.writeMs);
            reads[run].push_back(timing.readMs);
        }
    }

    std::printf("%d records, median of %d rounds, folder %s\n\n", rows, rounds,
                qPrintable(dir.path()));
    std::printf("%-40s %12s %12s %10s %10s\n", "", "write (ms)", "read (ms)", "write x", "read x");
    // The bare medians are the divisors of the last two columns, so the bare row shows 1.00, and a
    // journal write of 300 ms against 150 ms shows 2.00.
    const double bareWrite = median(writes[Bare]);
    const double bareRead = median(reads[Bare]);
    for (int run = 0; run < RunCount; ++run) {
        const double w = median(writes[run]);
        const double r = median(reads[run]);
        std::printf("%-40s %12.1f %12.1f %10.2f %10.2f\n", names[run], w, r, w / bareWrite,
                    r / bareRead);
    }
    // Printed for the reader; the ratio isn't checked and doesn't change the exit code.
    std::printf("\naim: journal writes within 2x of bare SQLite\n");
    return 0;
}
