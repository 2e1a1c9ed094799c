/*
 * Drives SyncJournalDb through its public calls and checks both what it answers and what it leaves
 * in the SQLite file. Each test function, and each data row of one, gets its own journal path from
 * init(), so no test sees another's rows. Stored content is read back through RawDb, a plain
 * second connection; as the journal holds an exclusive lock by default, tests close it or let it
 * go out of scope before RawDb reads. Fixtures that the journal would not write itself, such as an
 * old schema or colliding parent hashes, go in through RawDb before the journal opens. The
 * migration tests use short text files in place of databases, because there only names and
 * contents matter.
 */
#include "syncjournaldb.h"
#include "testutils.h"
#include "utility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <sqlite3.h>

#include <algorithm>

using namespace ZAV;

namespace {

// parent_hash for connections of the test itself, built on the exported path hash: the
// journal's index entries must agree with it.
void testParentHash(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // The length is given in bytes, so a UTF-8 name is taken whole whatever its number of
    // characters.
    const QByteArray path(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])),
                          sqlite3_value_bytes(argv[0]));
    // For "a/b/c" the last slash is at 3 and the parent is "a/b". A top-level name such as "x"
    // gives -1, and its parent is the empty path.
    const qsizetype slash = path.lastIndexOf('/');
    // Null for a connection opened without forced parents; otherwise the map handed to RawDb,
    // whose entries win over the real parent.
    auto *forced = static_cast<QHash<QByteArray, QByteArray> *>(sqlite3_user_data(ctx));
    const QByteArray parent = forced && forced->contains(path)
        ? forced->value(path)
        : (slash < 0 ? QByteArray() : path.left(slash));
    // The hash goes out as a signed 64-bit integer, the form in which getPHash() returns it and
    // SQLite keeps integers. The empty parent is hashed too, so top-level names share one ordinary
    // value and not NULL or 0.
    sqlite3_result_int64(ctx, SyncJournalDb::getPHash(parent));
}

// A second connection to a journal file, for fixtures and for looking at what was stored.
class RawDb
{
public:
    // The map is borrowed, not copied: SQLite keeps the bare pointer and hands it to
    // testParentHash on each call, so the map must outlive this object. Declare it before the
    // RawDb that uses it.
    explicit RawDb(const QString &path, QHash<QByteArray, QByteArray> *forcedParents = nullptr)
    {
        // SQLITE_OPEN_CREATE lets a fixture start from no file at all, as the upgrade test does
        // when it builds an old journal before SyncJournalDb has touched the path.
        sqlite3_open_v2(path.toUtf8().constData(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr);
        // The metadata_parent index is computed from parent_hash(path), so a connection without
        // this function could neither insert into metadata nor check that index. SQLite accepts a
        // function in an index expression only when it is declared deterministic. Registration has
        // to come before the first statement on the table.
        sqlite3_create_function(_db, "parent_hash", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                forcedParents, &testParentHash, nullptr, nullptr);
    }
    // sqlite3_close() refuses to close while prepared statements are left. None are, since rows()
    // finalizes its own and sqlite3_exec() keeps none.
    ~RawDb() { sqlite3_close(_db); }

    // The error text, empty on success.
    QString exec(const QByteArray &sql)
    {
        char *error = nullptr;
        // sqlite3_exec() runs every statement in the text, which is what lets a whole schema
        // script go through one call.
        if (sqlite3_exec(_db, sql.constData(), nullptr, nullptr, &error) == SQLITE_OK)
            return {};
        const QString text = QString::fromUtf8(error ? error : "error");
        // SQLite allocated the message, so SQLite has to free it, after the text has been copied
        // out. Freeing null is a no-op.
        sqlite3_free(error);
        return text;
    }

    // Every row, its columns as text ("NULL" for NULL); one row "ERROR <code>" on failure.
    QList<QStringList> rows(const QByteArray &sql)
    {
        QList<QStringList> result;
        sqlite3_stmt *stmt = nullptr;
        // With length -1 the text is read up to its terminating zero. Just the first statement is
        // compiled, so a caller passes one query at a time.
        int rc = sqlite3_prepare_v2(_db, sql.constData(), -1, &stmt, nullptr);
        // SQLITE_OK lets the first pass in after a successful prepare, SQLITE_ROW the later ones.
        // A failed prepare skips the loop with its error code still in rc.
        while (rc == SQLITE_OK || rc == SQLITE_ROW) {
            if ((rc = sqlite3_step(stmt)) != SQLITE_ROW)
                break;
            QStringList row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // The pointer is null for an SQL NULL and stays valid only until the next step,
                // hence the copy into a QString right away. Spelling NULL out keeps it apart from
                // an empty string in comparisons.
                const auto *text = sqlite3_column_text(stmt, i);
                row.append(text ? QString::fromUtf8(reinterpret_cast<const char *>(text))
                                : QStringLiteral("NULL"));
            }
            result.append(row);
        }
        // Reached on failure as well: after a failed prepare stmt is null, which
        // sqlite3_finalize() accepts.
        sqlite3_finalize(stmt);
        // SQLITE_DONE is the one regular end. With any other code the error row is added after the
        // rows already read, so a query that breaks off halfway cannot match the expected list.
        if (rc != SQLITE_DONE)
            result.append({QStringLiteral("ERROR %1").arg(rc)});
        return result;
    }

    QStringList column(const QByteArray &sql, int index = 0)
    {
        QStringList values;
        for (const auto &row : rows(sql))
            values.append(row.value(index));
        return values;
    }

private:
    // Owned by this object: opened in the constructor, closed in the destructor.
    sqlite3 *_db = nullptr;
};

// Builds a record with every identifying field filled, so that a test can see when the journal
// clears or replaces one of them. Size, checksum, permissions, lock and encryption keep their
// defaults; a test that needs them sets them itself.
SyncJournalFileRecord makeRecord(const QByteArray &path, ItemType type,
                                 const QByteArray &etag = "etag")
{
    SyncJournalFileRecord record;
    record._path = path;
    record._type = type;
    record._etag = etag;
    // Derived from the path so that records differ, with 1 added to move a hash of 0 away from
    // inode 0, the value that avoidRenamesOnNextSync() leaves behind.
    record._inode = quint64(qHash(path)) + 1;
    record._modtime = 1700000000;
    // Contains the path, so no two paths share a file id, and it is not empty, which makes a
    // cleared id visible.
    record._fileId = "00000001" + path;
    return record;
}

// Collects paths in the order in which the journal delivers them, so that callers can check the
// order too. With below set it walks everything under the path, otherwise the direct children. The
// journal's own result goes to ok when a caller asks for it, since an empty list may mean either
// no rows or a failed query.
QByteArrayList recordPaths(SyncJournalDb &db, bool below, const QByteArray &path,
                           bool *ok = nullptr)
{
    QByteArrayList paths;
    const auto collect = [&paths](const SyncJournalFileRecord &rec) { paths.append(rec._path); };
    const bool result
        = below ? db.getFilesBelowPath(path, collect) : db.listFilesInPath(path, collect);
    if (ok)
        *ok = result;
    return paths;
}

const QStringList newMetadataColumns = {QStringLiteral("phash"),
                                        QStringLiteral("pathlen"),
                                        QStringLiteral("path"),
                                        QStringLiteral("inode"),
                                        QStringLiteral("uid"),
                                        QStringLiteral("gid"),
                                        QStringLiteral("mode"),
                                        QStringLiteral("modtime"),
                                        QStringLiteral("type"),
                                        QStringLiteral("md5"),
                                        QStringLiteral("fileid"),
                                        QStringLiteral("remotePerm"),
                                        QStringLiteral("filesize"),
                                        QStringLiteral("ignoredChildrenRemote"),
                                        QStringLiteral("contentChecksum"),
                                        QStringLiteral("contentChecksumTypeId"),
                                        QStringLiteral("e2eMangledName"),
                                        QStringLiteral("isE2eEncrypted"),
                                        QStringLiteral("isShared"),
                                        QStringLiteral("lastShareStateFetchedTimestmap"),
                                        QStringLiteral("sharedByMe"),
                                        QStringLiteral("lock"),
                                        QStringLiteral("lockType"),
                                        QStringLiteral("lockOwnerDisplayName"),
                                        QStringLiteral("lockOwnerId"),
                                        QStringLiteral("lockOwnerEditor"),
                                        QStringLiteral("lockTime"),
                                        QStringLiteral("lockTimeout"),
                                        QStringLiteral("lockToken"),
                                        QStringLiteral("isLivePhoto"),
                                        QStringLiteral("livePhotoFile"),
                                        QStringLiteral("recordedAt"),
                                        QStringLiteral("uploadUnseen")};

// The same rule as for the metadata columns: table order, equal for fresh and upgraded journals.
const QStringList newBlacklistColumns
    = {QStringLiteral("path"),           QStringLiteral("lastTryEtag"),
       QStringLiteral("lastTryModtime"), QStringLiteral("retrycount"),
       QStringLiteral("errorstring"),    QStringLiteral("lastTryTime"),
       QStringLiteral("ignoreDuration"), QStringLiteral("renameTarget"),
       QStringLiteral("errorCategory"),  QStringLiteral("requestId")};

// In the order of the query's ORDER BY name. Indexes that SQLite makes by itself for a primary key
// or a unique column have no SQL text and are filtered out by the query, so they do not belong
// here.
const QStringList indexNames
    = {QStringLiteral("blacklist_index"), QStringLiteral("caseconflicts_basePath"),
       QStringLiteral("metadata_e2e_id"), QStringLiteral("metadata_fileid"),
       QStringLiteral("metadata_inode"),  QStringLiteral("metadata_parent"),
       QStringLiteral("metadata_path")};

} // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data supplies the rows for the
// slot of the same name. QVERIFY and QCOMPARE return from the function on failure, so whatever has
// to be undone, such as a umask or folder rights, needs a guard or must be undone before the
// check.
class TestSyncJournalDb : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Set by init() before each function and each data row. The journal does not exist yet at that
    // point unless the test creates it.
    QString _dbPath;

private slots:
    void init()
    {
        // A failure in init() makes Qt Test skip the test function, so no test runs against a path
        // in a folder that could not be made.
        QVERIFY(_dir.isValid());
        _dbPath = _dir.filePath(QStringLiteral(".sync_%1.db").arg(QTest::currentTestFunction()));
        // Null outside data-driven tests, which gives an empty string. The tag goes into the file
        // name as a hash because tags are free text: "a/b" would otherwise point into a subfolder
        // that does not exist.
        const QString data = QTest::currentDataTag();
        if (!data.isEmpty())
            _dbPath = _dir.filePath(QStringLiteral(".sync_%1_%2.db")
                                        .arg(QTest::currentTestFunction())
                                        .arg(qHash(data)));
    }

    // ---- path hash

    void testPathHashKnownAnswers_data()
    {
        // Computed with an independent rendering of the published 64-bit lookup8 hash.
        QTest::addColumn<QByteArray>("path");
        // Signed, like the integer stored by SQLite; about half of the expected values are
        // therefore negative.
        QTest::addColumn<qint64>("hash");
        // The empty path matters in its own right: its hash is the parent hash of the top-level
        // names.
        QTest::newRow("empty") << QByteArray() << Q_INT64_C(-8235331962034358849);
        QTest::newRow("one byte") << QByteArray("a") << Q_INT64_C(2110215103713784748);
        QTest::newRow("a/b") << QByteArray("a/b") << Q_INT64_C(-1132705550295867721);
        QTest::newRow("a/b/c") << QByteArray("a/b/c") << Q_INT64_C(-2145145562254585694);
        QTest::newRow("eight bytes") << QByteArray("abcdefgh") << Q_INT64_C(2066058033893497439);
        // The hash takes its input in blocks of 24 bytes. The letters a to w are 23 bytes, one
        // short of a block, so the whole input is handled as a tail; the next row adds x and fills
        // exactly one block.
        QTest::newRow("23 bytes") << QByteArray("abcdefghijklmnopqrstuvw")
                                  << Q_INT64_C(-2518974035762638620);
        QTest::newRow("one block")
            << QByteArray("abcdefghijklmnopqrstuvwx") << Q_INT64_C(-6239144262267182727);
        // 26 letters, 10 digits and the 13 bytes of "/sub/file.txt" make 49, that is two blocks of
        // 24 and a tail of one byte.
        QTest::newRow("two blocks and a tail")
            << QByteArray("abcdefghijklmnopqrstuvwxyz0123456789/sub/file.txt")
            << Q_INT64_C(430633193020326625);
        QTest::newRow("utf-8") << QStringLiteral("Ünïcødé/文件.txt").toUtf8()
                               << Q_INT64_C(-7797998810244521971);
        // Where char is signed, 0xff would widen to -1 and set all the upper bits of the hash
        // state. The expected value holds just when the byte is taken as 255.
        QTest::newRow("high byte is unsigned")
            << QByteArray("\xff") << Q_INT64_C(6084476969362458629);
    }
    void testPathHashKnownAnswers()
    {
        QFETCH(QByteArray, path);
        QFETCH(qint64, hash);
        // The hash is part of the file format: it is stored in the phash column and underlies the
        // parent index. Another result for the same path would no longer agree with journals
        // already on disk.
        QCOMPARE(SyncJournalDb::getPHash(path), hash);
    }

    void testParentHashIndexAgreesWithPathHash()
    {
        {
            // The inner scope ends the journal's exclusive hold on the file before RawDb opens it.
            SyncJournalDb db(_dbPath);
            // Covers both branches of the parent rule: "x" and "a" have the empty parent, while
            // "a/b", "a/b/c" and the last name have the parents "a", "a/b" and "Ünï".
            for (const QByteArray path : {"x", "a", "a/b", "a/b/c", "Ünï/文件.txt"})
                QVERIFY(db.setFileRecord(makeRecord(path, ItemTypeFile)));
        }
        // integrity_check recomputes every metadata_parent entry with the test's function,
        // which hashes the part before the last '/' (nothing for a top-level name).
        RawDb raw(_dbPath);
        // An index entry that differs from the recomputed value is reported as a row missing from
        // the index, in place of the single "ok".
        QCOMPARE(raw.column("PRAGMA integrity_check;"), QStringList{QStringLiteral("ok")});
        // Of the five paths only "a/b/c" has the parent "a/b".
        QCOMPARE(raw.column("SELECT count(*) FROM metadata WHERE parent_hash(path) = "
                            + QByteArray::number(SyncJournalDb::getPHash("a/b"))),
                 QStringList{QStringLiteral("1")});
    }

    // ---- opening, schema, upgrades

    void testNewDatabase()
    {
        // The constructor touches no file, as the next two checks show; the journal comes into
        // being with open().
        SyncJournalDb db(_dbPath);
        QVERIFY(!db.exists());
        QVERIFY(!db.isOpen());
        QVERIFY(db.open());
        QVERIFY(db.isOpen());
        QVERIFY(db.exists());
        QCOMPARE(db.databaseFilePath(), _dbPath);

        // A fresh journal answers lookups without a row.
        SyncJournalFileRecord record;
        // Left over on purpose: a lookup that finds nothing has to reset the record, or a caller
        // reusing one would take the old path for a hit.
        record._path = "stale";
        // The return value tells whether the query worked, not whether a row was found. Callers
        // have to ask isValid() for that, and the lookups by inode and by empty path follow the
        // same rule.
        QVERIFY(db.getFileRecord(QByteArray("a"), &record));
        QVERIFY(!record.isValid());
        QVERIFY(db.getFileRecordByInode(0, &record));
        QVERIFY(db.getFileRecord(QByteArray(), &record));
        // Gives up the exclusive lock, without which the queries through RawDb would fail.
        db.close();
        QVERIFY(!db.isOpen());

        RawDb raw(_dbPath);
        QStringList tables = raw.column("SELECT name FROM sqlite_master WHERE type='table'");
        // QStringList::sort() compares case-sensitively, so "e2EeLockedFolders" comes before
        // "e2eMetadataCounters". The list has to be complete, since an extra table fails the
        // comparison as well.
        tables.sort();
        QCOMPARE(tables,
                 QStringList({QStringLiteral("async_poll"), QStringLiteral("blacklist"),
                              QStringLiteral("caseconflicts"), QStringLiteral("checksumtype"),
                              QStringLiteral("conflicts"), QStringLiteral("datafingerprint"),
                              QStringLiteral("downloadinfo"), QStringLiteral("e2EeLockedFolders"),
                              QStringLiteral("e2eMetadataCounters"), QStringLiteral("flags"),
                              QStringLiteral("key_value_store"), QStringLiteral("metadata"),
                              QStringLiteral("selectivesync"), QStringLiteral("uploadinfo"),
                              QStringLiteral("version")}));
        QCOMPARE(raw.column("PRAGMA table_info('metadata');", 1), newMetadataColumns);
        QCOMPARE(raw.column("PRAGMA table_info('blacklist');", 1), newBlacklistColumns);
        // Just the last column is compared, the place where a column added to an existing table
        // ends up.
        QCOMPARE(raw.column("PRAGMA table_info('conflicts');", 1).last(),
                 QStringLiteral("basePath"));
        QCOMPARE(raw.column("PRAGMA table_info('uploadinfo');", 1).last(),
                 QStringLiteral("contentChecksum"));
        QCOMPARE(raw.column("SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL "
                            "ORDER BY name"),
                 indexNames);
        // Comparing the full result also proves that there is exactly one version row.
        QCOMPARE(raw.rows("SELECT major, minor, patch, custom FROM version"),
                 QList<QStringList>({{QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("0"),
                                      QStringLiteral("0")}}));
        // The declared types are part of the stored schema.
        QVERIFY(raw.column("SELECT sql FROM sqlite_master WHERE name='blacklist'")
                    .first()
                    .contains(QLatin1String("lastTryEtag VARCHAR[32]")));
    }

    void testUpgradeFromOldSchema_data()
    {
        QTest::addColumn<QByteArray>("versionRow");
        // Whether the upgrade marks folder ETags as invalid, which makes the next sync ask the
        // server for those folders again. The rows show that this is no single threshold: 1.8.1
        // forces it and 1.8.2 does not, 2.2.5 does again and 2.3.0 does not.
        QTest::addColumn<bool>("forcesDiscovery");
        QTest::newRow("1.8.0") << QByteArray("1, 8, 0") << true;
        QTest::newRow("1.8.1") << QByteArray("1, 8, 1") << true;
        QTest::newRow("1.8.2") << QByteArray("1, 8, 2") << false;
        QTest::newRow("2.2.5") << QByteArray("2, 2, 5") << true;
        QTest::newRow("2.3.0") << QByteArray("2, 3, 0") << false;
        QTest::newRow("3.0.0") << QByteArray("3, 0, 0") << false;
        // A journal from a newer program is opened as well, and its version row is set back to
        // 3.0.0, as the check further down shows.
        QTest::newRow("3.1.0 newer") << QByteArray("3, 1, 0") << false;
        // The version table exists but is empty; such a journal is handled like one that needs
        // discovery.
        QTest::newRow("no version row") << QByteArray() << true;
    }
    void testUpgradeFromOldSchema()
    {
        QFETCH(QByteArray, versionRow);
        QFETCH(bool, forcesDiscovery);

        // QFINDTESTDATA looks the file up relative to the test source and the build, and returns
        // an empty string when it finds nothing.
        const QString script = QFINDTESTDATA("../data/journal/old_schema.sql");
        QVERIFY(!script.isEmpty());
        {
            // The fixture is written and its connection closed before SyncJournalDb opens the file
            // and upgrades it.
            RawDb raw(_dbPath);
            QCOMPARE(raw.exec(TestUtils::readFile(script)), QString());
            // Without a version row the script alone applies. The last value of the insert is the
            // custom part of the version.
            if (!versionRow.isEmpty())
                QCOMPARE(raw.exec("INSERT INTO version VALUES (" + versionRow + ", 0);"),
                         QString());
        }

        SyncJournalDb db(_dbPath);
        QVERIFY(db.open());

        // The old rows read back, with the defaults in the added columns.
        SyncJournalFileRecord record;
        QVERIFY(db.getFileRecord(QByteArray("A/f.txt"), &record));
        QVERIFY(record.isValid());
        // The etag, the inode and the counts below come from rows in old_schema.sql, so a change
        // there has to be followed here.
        QCOMPARE(record._etag, QByteArray("etagF"));
        QCOMPARE(record._inode, quint64(13));
        QCOMPARE(record._type, ItemTypeFile);
        // Columns the old table did not have must read back as the same values a default record
        // has, and not as a failed lookup.
        QVERIFY(record._fileId.isEmpty());
        QVERIFY(record._checksumHeader.isEmpty());
        QVERIFY(record._remotePerm.isNull());
        QVERIFY(!record._lockstate._locked);
        // When its content was recorded is not known: its time alone tells, as before.
        QCOMPARE(record._recordedAt, 0);
        QVERIFY(!record.isRacilyClean());
        QCOMPARE(db.getUploadInfo(QStringLiteral("A/f.txt"))._chunk, 3);
        QCOMPARE(db.errorBlacklistEntry(QStringLiteral("A/f.txt"))._retryCount, 2);
        QCOMPARE(db.conflictRecord("A/f (conflicted copy 2023-11-14 221320).txt")._baseFileId,
                 QByteArray("id13"));
        // Tables the old file lacks are there to be written.
        QVERIFY(db.raiseE2eMetadataCounter("id13", 7));
        QCOMPARE(db.e2eMetadataCounter("id13"), quint64(7));
        // Closed so that RawDb can read the upgraded file, and so that the later open() runs the
        // whole connection setup again.
        db.close();

        QString schemaAfterFirstConnect;
        {
            RawDb raw(_dbPath);
            // Whatever the starting version was, the journal ends with one row that says 3.0.0.
            QCOMPARE(raw.rows("SELECT major, minor, patch, custom FROM version"),
                     QList<QStringList>({{QStringLiteral("3"), QStringLiteral("0"),
                                          QStringLiteral("0"), QStringLiteral("0")}}));
            // Only the folder row carries the mark. The ETag of A/f.txt is compared separately and
            // has to survive every kind of upgrade, as a file's ETag describes the content that
            // was synced.
            const QString dirEtag
                = forcesDiscovery ? QStringLiteral("_invalid_") : QStringLiteral("etagA");
            QCOMPARE(raw.column("SELECT md5 FROM metadata WHERE path='A'"), QStringList{dirEtag});
            QCOMPARE(raw.column("SELECT md5 FROM metadata WHERE path='A/f.txt'"),
                     QStringList{QStringLiteral("etagF")});
            // The same list as for a new journal, so added columns must end up in the same order
            // as in a freshly created table.
            QCOMPARE(raw.column("PRAGMA table_info('metadata');", 1), newMetadataColumns);
            QCOMPARE(raw.column("PRAGMA table_info('blacklist');", 1), newBlacklistColumns);
            QVERIFY(raw.column("PRAGMA table_info('uploadinfo');", 1)
                        .contains(QStringLiteral("contentChecksum")));
            QVERIFY(raw.column("PRAGMA table_info('conflicts');", 1)
                        .contains(QStringLiteral("basePath")));
            QCOMPARE(raw.column("SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT "
                                "NULL ORDER BY name"),
                     indexNames);
            // The parent index was built over rows that were there before it, so this also checks
            // the entries of old rows.
            QCOMPARE(raw.column("PRAGMA integrity_check;"), QStringList{QStringLiteral("ok")});
            // Taken as one text over tables and indexes; automatic indexes contribute "NULL". The
            // second connection has to reproduce it exactly, which shows that the upgrade steps
            // can run again without effect.
            schemaAfterFirstConnect
                = raw.column("SELECT sql FROM sqlite_master ORDER BY name").join(QLatin1Char('\n'));
        }

        // Connecting again changes nothing.
        QVERIFY(db.open());
        db.close();
        RawDb raw(_dbPath);
        QCOMPARE(raw.column("SELECT sql FROM sqlite_master ORDER BY name").join(QLatin1Char('\n')),
                 schemaAfterFirstConnect);
    }

    // Other users of the machine can read nothing of the journal and its side files, whatever
    // the umask; a journal made before that loses their rights when it is opened.
    void testOwnerOnlyFiles()
    {
        // With 022 a new file would normally come out as 0644, readable by everyone. If the
        // journal's files are closed to others here, that is the journal's doing and not that of
        // the umask the test was started with.
        const mode_t previousUmask = ::umask(022);
        // The umask belongs to the whole process, and QVERIFY may return early, so a guard puts it
        // back on every way out.
        const auto restore = qScopeGuard([previousUmask] { ::umask(previousUmask); });
        // A side file SQLite does not keep (no shared memory file in exclusive mode) has no
        // rights to give away.
        const auto othersMayRead = [](const QString &path) {
            // The word struct is needed because the function stat() hides the type of the same
            // name.
            struct stat info
            { };
            // 077 covers all rights of group and others: 0644 leaves 044 and counts as open, 0600
            // leaves 0. A file that does not exist counts as closed.
            return ::stat(QFile::encodeName(path).constData(), &info) == 0
                && (info.st_mode & 077) != 0;
        };
        const QStringList files{_dbPath, _dbPath + QStringLiteral("-wal"),
                                _dbPath + QStringLiteral("-shm")};
        {
            SyncJournalDb db(_dbPath);
            // Opens the journal and writes to it, which is what brings the "-wal" file into being.
            db.keyValueStoreSet(QStringLiteral("k"), 1);
            QVERIFY(QFile::exists(_dbPath + QStringLiteral("-wal")));
            for (const auto &file : files)
                QVERIFY2(!othersMayRead(file), qPrintable(file));
            db.close();
        }

        // As an older version left it.
        for (const auto &file : files) {
            // Closing the last connection normally removes the side files, so just those still
            // there get the wider rights.
            if (QFile::exists(file))
                QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        }
        // Checks the fixture itself: without rights for others at this point, the checks below
        // would prove nothing.
        QVERIFY(othersMayRead(_dbPath));
        SyncJournalDb db(_dbPath);
        // The read opens the journal, which tightens the rights, and also shows that the stored
        // value came through.
        QCOMPARE(db.keyValueStoreGetInt(QStringLiteral("k"), 0), 1);
        for (const auto &file : files)
            QVERIFY2(!othersMayRead(file), qPrintable(file));
    }

    void testFailCountdown()
    {
        SyncJournalDb db(_dbPath);
        // Zero makes the next counted step fail, here inside open(). The counter then rests at -1,
        // where nothing more is made to fail, so the second open() succeeds on the same object.
        db.failCountdown = 0;
        // ignoreMessage() also demands the message: the test fails if it does not appear.
        QTest::ignoreMessage(QtInfoMsg, "Error Simulated");
        QVERIFY(!db.open());
        QCOMPARE(db.failCountdown, -1);
        QVERIFY(db.open());
    }

    void testVanishedFileIsRecreated()
    {
        SyncJournalDb db(_dbPath);
        db.keyValueStoreSet(QStringLiteral("k"), 7);
        QCOMPARE(db.keyValueStoreGetInt(QStringLiteral("k"), 0), 7);

        // The files go away under the open connection. SQLite would go on working with the deleted
        // file, so the journal has to look for the path itself.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(_dbPath + suffix);

        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Database open, but file .* does not exist")));
        // The first call after the loss notices the missing file, closes the connection and
        // returns the caller's default. It does not retry by itself.
        QCOMPARE(db.keyValueStoreGetInt(QStringLiteral("k"), -1), -1);
        QVERIFY(!db.isOpen());

        // The next call opens a new, empty journal. The answer is again -1, but this time because
        // the key is not there; the old value 7 is gone.
        QCOMPARE(db.keyValueStoreGetInt(QStringLiteral("k"), -1), -1);
        QVERIFY(db.isOpen());
        QVERIFY(QFile::exists(_dbPath));
    }

    void testSqliteSettings()
    {
        // The default run checks the defaults; the variants of this test in the test list
        // set the environment (read once per process).
        const auto allowed = [](const char *variable, const QList<QByteArray> &values) {
            // An unset variable and an unlisted value both come back empty, so the callers fall
            // back to the default. Comparison is in upper case, so "wal" counts as "WAL".
            const QByteArray value = qgetenv(variable).toUpper();
            return values.contains(value) ? value : QByteArray();
        };
        QByteArray journalMode = allowed("TESSEL_SQLITE_JOURNAL_MODE",
                                         {"DELETE", "TRUNCATE", "PERSIST", "MEMORY", "WAL", "OFF"});
        if (journalMode.isEmpty())
            journalMode = "WAL";
        QByteArray lockingMode = allowed("TESSEL_SQLITE_LOCKING_MODE", {"EXCLUSIVE", "NORMAL"});
        if (lockingMode.isEmpty())
            lockingMode = "EXCLUSIVE";
        // Has no default to fall back on: empty means that temp_store is not set at all.
        const QByteArray tempStore
            = allowed("TESSEL_SQLITE_TEMP_STORE", {"0", "1", "2", "DEFAULT", "FILE", "MEMORY"});
        // True when a variable is set but did not take effect. With "bogus" as journal mode,
        // journalMode is "WAL", differs from "BOGUS" and a warning is expected; with "delete" both
        // sides are "DELETE" and none is.
        const bool unsafeValue = (!qEnvironmentVariableIsEmpty("TESSEL_SQLITE_JOURNAL_MODE")
                                  && journalMode != qgetenv("TESSEL_SQLITE_JOURNAL_MODE").toUpper())
            || (!qEnvironmentVariableIsEmpty("TESSEL_SQLITE_LOCKING_MODE")
                && lockingMode != qgetenv("TESSEL_SQLITE_LOCKING_MODE").toUpper())
            || (!qEnvironmentVariableIsEmpty("TESSEL_SQLITE_TEMP_STORE") && tempStore.isEmpty());

        // Must stand before the journal is used: the settings are logged while it opens, and that
        // happens inside setFileRecord().
        TestUtils::LogCapture log(TestUtils::LogCapture::WithCategory);
        SyncJournalDb db(_dbPath);
        QVERIFY(db.setFileRecord(makeRecord("a", ItemTypeFile)));

        // The last word of the log line is the value, quotes included, for example "wal" in lower
        // case as SQLite reports it.
        QCOMPARE(log.find(QStringLiteral("sqlite3 journal_mode=")).section(QLatin1Char(' '), -1),
                 QStringLiteral("\"%1\"").arg(QString::fromLatin1(journalMode.toLower())));
        // NORMAL goes with the write-ahead log, where it cannot corrupt the file; the other
        // journal modes get FULL.
        QCOMPARE(log.find(QStringLiteral("sqlite3 synchronous=")).section(QLatin1Char(' '), -1),
                 QStringLiteral("\"%1\"").arg(journalMode == "WAL" ? QLatin1String("NORMAL")
                                                                   : QLatin1String("FULL")));
        QCOMPARE(log.find(QStringLiteral("sqlite3 locking_mode=")).section(QLatin1Char(' '), -1),
                 QStringLiteral("\"%1\"").arg(QString::fromLatin1(lockingMode.toLower())));
        QCOMPARE(log.count(QStringLiteral("sqlite3 with temp_store")), tempStore.isEmpty() ? 0 : 1);
        QCOMPARE(log.count(QStringLiteral("Ignoring the value of")) > 0, unsafeValue);

        // What the locking mode means: an exclusive journal keeps other connections out.
        {
            sqlite3 *other = nullptr;
            // Succeeds even on a locked file, because SQLite reads the file only when the first
            // statement needs it. The lock therefore shows in the query below.
            QCOMPARE(sqlite3_open_v2(_dbPath.toUtf8().constData(), &other, SQLITE_OPEN_READONLY,
                                     nullptr),
                     SQLITE_OK);
            // Reads a table and so needs a shared lock, which an exclusive journal does not grant.
            const int rc
                = sqlite3_exec(other, "SELECT count(*) FROM metadata", nullptr, nullptr, nullptr);
            sqlite3_close(other);
            QCOMPARE(rc == SQLITE_OK, lockingMode == "NORMAL");
        }
        // The header is read from the file directly, so the connection has to write out its
        // changes and let go first.
        db.close();

        // The file remembers a write-ahead log in its header (byte 18: 2 for WAL, 1 without).
        const QByteArray header = TestUtils::readFile(_dbPath).left(20);
        // Byte 18 is the file format write version. Reading it needs at least 19 bytes, and the 20
        // taken above cover that.
        QCOMPARE(int(header.at(18)), journalMode == "WAL" ? 2 : 1);
        RawDb raw(_dbPath);
        QCOMPARE(raw.column("SELECT count(*) FROM metadata"), QStringList{QStringLiteral("1")});
    }

    void testCaseInsensitiveBlacklistLookupFollowsFileSystem()
    {
        // Read once per process: the variant of this test runs with case preserving off.
        SyncJournalDb db(_dbPath);
        SyncJournalErrorBlacklistRecord entry;
        // The ETag and a last try time other than zero make the entry valid by itself, so an
        // invalid result below can only mean that the lookup did not match.
        entry._file = QStringLiteral("a.txt");
        entry._lastTryEtag = "e";
        entry._lastTryTime = 10;
        db.setErrorBlacklistEntry(entry);
        // A file system that only preserves case treats "A.txt" and "a.txt" as one file, so an
        // error noted for one has to hold back the other as well.
        QCOMPARE(db.errorBlacklistEntry(QStringLiteral("A.txt")).isValid(),
                 Utility::fsCasePreserving());
        QVERIFY(db.errorBlacklistEntry(QStringLiteral("a.txt")).isValid());
    }

    // ---- naming and migration

    void testMakeDbName_data()
    {
        // Expected names computed with an MD5 tool from the key user@url:remote.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("remotePath");
        QTest::addColumn<QString>("name");
        QTest::newRow("alice") << "alice"
                               << "https://cloud.example.com"
                               << "/"
                               << ".sync_70fa02a858a7.db";
        QTest::newRow("other user") << "bob"
                                    << "https://cloud.example.com"
                                    << "/"
                                    << ".sync_58d6b283b4a1.db";
        QTest::newRow("other server") << "alice"
                                      << "https://other.example.com"
                                      << "/"
                                      << ".sync_7b55250c1b5d.db";
        QTest::newRow("other folder") << "alice"
                                      << "https://cloud.example.com"
                                      << "/Photos"
                                      << ".sync_fa530189a9f1.db";
        // Chained QString::arg() calls would take the %1 inside the user name for a place to fill
        // in and so hash another key. The expected name comes from the user name as it stands.
        QTest::newRow("percent stays") << "a%1b"
                                       << "https://cloud.example.com"
                                       << "/"
                                       << ".sync_a217f6db52a7.db";
    }
    void testMakeDbName()
    {
        QFETCH(QString, user);
        QFETCH(QString, url);
        QFETCH(QString, remotePath);
        QFETCH(QString, name);

        QTemporaryDir other;
        QCOMPARE(SyncJournalDb::makeDbName(_dir.path(), QUrl(url), remotePath, user), name);
        // The local folder never changes the name, and the probe leaves nothing behind.
        QCOMPARE(SyncJournalDb::makeDbName(other.path(), QUrl(url), remotePath, user), name);
        QVERIFY(!QFile::exists(other.filePath(name)));
    }

    void testMakeDbNameInUnwritableFolder()
    {
        // Root ignores the folder rights, so the warning expected below would not appear.
        if (TestUtils::runningAsRoot())
            QSKIP("root writes everywhere");
        // A folder of its own, since taking the write right from _dir would break the tests that
        // follow.
        QTemporaryDir folder;
        QVERIFY(
            QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Could not find a writable database path")));
        // The same name as in the "alice" row above: an unwritable folder leads to a warning but
        // does not change the result.
        QCOMPARE(SyncJournalDb::makeDbName(folder.path(),
                                           QUrl(QStringLiteral("https://cloud.example.com")),
                                           QStringLiteral("/"), QStringLiteral("alice")),
                 QStringLiteral(".sync_70fa02a858a7.db"));
        // Gives the folder its write right back before QTemporaryDir removes it.
        QFile::setPermissions(folder.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
    }

    void testMigrationOfOldJournal()
    {
        const QString folder = _dir.path() + QLatin1String("/old-only/");
        const QString oldDb = folder + QLatin1String(".tarvo_journal.db");
        const QString newDb = folder + QLatin1String(".sync_0123456789ab.db");
        // Three different texts, so that each file can be followed to its new name. No folder is
        // made beforehand; writeFile() sees to that.
        QVERIFY(TestUtils::writeFile(oldDb, "old main"));
        QVERIFY(TestUtils::writeFile(oldDb + QLatin1String("-wal"), "old wal"));
        QVERIFY(TestUtils::writeFile(oldDb + QLatin1String("-shm"), "old shm"));

        QTest::ignoreMessage(
            QtInfoMsg, QRegularExpression(QStringLiteral("^Journal successfully migrated from")));
        // The side files have to move with the main file: the "-wal" may hold committed changes
        // that have not reached the main file yet.
        QVERIFY(SyncJournalDb::maybeMigrateDb(folder, newDb));
        QCOMPARE(TestUtils::readFile(newDb), QByteArray("old main"));
        QCOMPARE(TestUtils::readFile(newDb + QLatin1String("-wal")), QByteArray("old wal"));
        QCOMPARE(TestUtils::readFile(newDb + QLatin1String("-shm")), QByteArray("old shm"));
        QVERIFY(!QFile::exists(oldDb));

        // Nothing left to migrate.
        QVERIFY(SyncJournalDb::maybeMigrateDb(folder, newDb));
        QCOMPARE(TestUtils::readFile(newDb), QByteArray("old main"));
    }

    void testMigrationWithoutSideFiles()
    {
        const QString folder = _dir.path() + QLatin1String("/no-wal/");
        const QString oldDb = folder + QLatin1String(".tarvo_journal.db");
        const QString newDb = folder + QLatin1String(".sync_0123456789ab.db");
        QVERIFY(TestUtils::writeFile(oldDb, "old main"));

        // The side files are renamed whether or not they exist: the main file moves, and the
        // missing "-wal" is reported.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Database migration: could not rename .*-wal")));
        // False although the main file has moved, since the result covers the side files too. The
        // second call finds no old journal any more, has nothing to do and returns true.
        QVERIFY(!SyncJournalDb::maybeMigrateDb(folder, newDb));
        QCOMPARE(TestUtils::readFile(newDb), QByteArray("old main"));
        QVERIFY(SyncJournalDb::maybeMigrateDb(folder, newDb));
    }

    void testMigrationReplacesCurrentJournalAndItsSideFiles()
    {
        const QString folder = _dir.path() + QLatin1String("/both/");
        const QString oldDb = folder + QLatin1String(".tarvo_journal.db");
        const QString newDb = folder + QLatin1String(".sync_0123456789ab.db");
        QVERIFY(TestUtils::writeFile(oldDb, "old main"));
        QVERIFY(TestUtils::writeFile(oldDb + QLatin1String("-wal"), "old wal"));
        QVERIFY(TestUtils::writeFile(oldDb + QLatin1String("-shm"), "old shm"));
        QVERIFY(TestUtils::writeFile(newDb, "current main"));
        QVERIFY(TestUtils::writeFile(newDb + QLatin1String("-wal"), "current wal"));
        QVERIFY(TestUtils::writeFile(newDb + QLatin1String("-shm"), "current shm"));

        // The old journal wins over the current one, and none of the current side files may stay.
        // A "-wal" that belongs to another main file must not end up next to the moved one.
        QVERIFY(SyncJournalDb::maybeMigrateDb(folder, newDb));
        QCOMPARE(TestUtils::readFile(newDb), QByteArray("old main"));
        QCOMPARE(TestUtils::readFile(newDb + QLatin1String("-wal")), QByteArray("old wal"));
        QCOMPARE(TestUtils::readFile(newDb + QLatin1String("-shm")), QByteArray("old shm"));
    }

    void testFailedMigrationKeepsCurrentJournal()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root renames out of read-only folders");
        // The old journal cannot leave its read-only folder; the current journal elsewhere
        // must come out of the attempt whole, with its side files.
        const QString folder = _dir.path() + QLatin1String("/readonly/");
        const QString oldDb = folder + QLatin1String(".tarvo_journal.db");
        // In a different, writable folder, so that removing or replacing the current journal would
        // be possible and its survival means something.
        const QString newDb = _dir.path() + QLatin1String("/current/.sync_0123456789ab.db");
        QVERIFY(TestUtils::writeFile(oldDb, "old main"));
        QVERIFY(TestUtils::writeFile(newDb, "current main"));
        QVERIFY(TestUtils::writeFile(newDb + QLatin1String("-wal"), "current wal"));
        // Renaming a file needs the write right on the folder that contains it, so taking it away
        // here makes the move fail while the old file stays readable.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Database migration: could not rename")));
        // Kept in a variable so that the folder gets its rights back before a check can leave the
        // function.
        const bool migrated = SyncJournalDb::maybeMigrateDb(folder, newDb);
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!migrated);
        QCOMPARE(TestUtils::readFile(newDb), QByteArray("current main"));
        QCOMPARE(TestUtils::readFile(newDb + QLatin1String("-wal")), QByteArray("current wal"));
        QCOMPARE(TestUtils::readFile(oldDb), QByteArray("old main"));
    }

    // ---- transactions, key-value store, fingerprint

    void testCommitIfNeededStartsOneTransaction()
    {
        SyncJournalDb db(_dbPath);
        QVERIFY(db.open());
        // The transaction messages are debug output, off by default; without the rule the counts
        // below would find nothing.
        QLoggingCategory::setFilterRules(QStringLiteral("brennicdrive.sync.database.debug=true"));
        TestUtils::LogCapture log(TestUtils::LogCapture::WithCategory);
        // No transaction is open yet, so this call starts one and commits nothing. The second call
        // finds it running, commits it and starts the next, which is why only "second" is logged
        // as a commit.
        db.commitIfNeededAndStartNewTransaction(QStringLiteral("first"));
        db.commitIfNeededAndStartNewTransaction(QStringLiteral("second"));
        db.keyValueStoreSet(QStringLiteral("k"), 1);
        // False means that no new transaction follows, so the next commit finds nothing open and
        // says so in the log.
        db.commit(QStringLiteral("done"), false);
        db.commit(QStringLiteral("nothing open"), false);
        // The filter rules apply to the whole process, so they are reset before the next test.
        QLoggingCategory::setFilterRules(QString());

        QCOMPARE(log.count(QStringLiteral("Transaction commit \"first\"")), 0);
        QCOMPARE(log.count(QStringLiteral("Transaction commit \"second\"")), 1);
        QCOMPARE(log.count(QStringLiteral("Transaction is running")), 0);
        QCOMPARE(log.count(QStringLiteral("No database Transaction to commit")), 1);
        db.close();
        RawDb raw(_dbPath);
        // Read after closing and through another connection, which shows that the value written
        // inside the transaction was committed.
        QCOMPARE(raw.column("SELECT value FROM key_value_store WHERE key='k'"),
                 QStringList{QStringLiteral("1")});
    }

    void testKeyValueStore()
    {
        SyncJournalDb db(_dbPath);
        const QString key = QStringLiteral("last_sync");
        QCOMPARE(db.keyValueStoreGetInt(key, 42), 42);
        db.keyValueStoreSet(key, 5);
        QCOMPARE(db.keyValueStoreGetInt(key, 42), 5);
        // Larger than 32 bits can hold, so the value has to pass through every layer as a 64-bit
        // integer. It also replaces the 5 stored before.
        db.keyValueStoreSet(key, Q_INT64_C(1700000000123));
        QCOMPARE(db.keyValueStoreGetInt(key, 42), Q_INT64_C(1700000000123));
        db.keyValueStoreDelete(key);
        QCOMPARE(db.keyValueStoreGetInt(key, 42), 42);

        // A closed journal reopens on the next operation.
        db.keyValueStoreSet(QStringLiteral("placeholders_corrected"), true);
        db.close();
        QVERIFY(!db.isOpen());
        // A bool is stored as a number, so true reads back as 1.
        QCOMPARE(db.keyValueStoreGetInt(QStringLiteral("placeholders_corrected"), 0), 1);
    }

    void testDataFingerprint()
    {
        SyncJournalDb db(_dbPath);
        QVERIFY(db.dataFingerprint().isEmpty());
        db.setDataFingerprint("first");
        db.setDataFingerprint("second");
        QCOMPARE(db.dataFingerprint(), QByteArray("second"));
        db.close();
        RawDb raw(_dbPath);
        // Exactly one row: setting a fingerprint replaces the former one instead of adding to the
        // table.
        QCOMPARE(raw.column("SELECT fingerprint FROM datafingerprint"),
                 QStringList{QStringLiteral("second")});
    }

    // ---- record types

    void testRecordDefaultsAndKinds()
    {
        const SyncJournalFileRecord empty;
        QVERIFY(!empty.isValid());
        QCOMPARE(empty._type, ItemTypeSkip);
        QVERIFY(empty._remotePerm.isNull());
        QVERIFY(!empty.isE2eEncrypted());
        QVERIFY(!empty._lockstate._locked);
        // A default record has the skip type, which belongs to none of the three kinds; code that
        // sorts records by kind has to expect this case.
        QVERIFY(!empty.isFile() && !empty.isDirectory() && !empty.isVirtualFile());

        // The kind follows what is on disk now, not what is planned: a file waiting for
        // dehydration still has its content, while a virtual file marked for download does not
        // have it yet.
        SyncJournalFileRecord record = makeRecord("a", ItemTypeVirtualFileDehydration);
        QVERIFY(record.isFile() && !record.isVirtualFile());
        record._type = ItemTypeVirtualFileDownload;
        QVERIFY(record.isVirtualFile() && !record.isFile());
        // The status whose name ends in Invalid still counts as encrypted.
        record._e2eEncryptionStatus
            = EncryptionStatusEnums::JournalDbEncryptionStatus::EncryptedMigratedV1_2Invalid;
        QVERIFY(record.isE2eEncrypted());

        // Equality leaves out lock, share, encryption and live-photo data, not the checksum.
        SyncJournalFileRecord other = record;
        other._lockstate._locked = true;
        other._isShared = true;
        other._e2eEncryptionStatus = EncryptionStatusEnums::JournalDbEncryptionStatus::NotEncrypted;
        other._livePhotoFile = QStringLiteral("b.mov");
        // Because of this, two equal records may still differ in lock or encryption data; the
        // round trip test below compares those fields one by one.
        QVERIFY(record == other);
        other._checksumHeader = "SHA1:00";
        QVERIFY(record != other);

        const ConflictRecord conflict;
        // -1 marks an unknown time, since 0 is a possible modification time.
        QCOMPARE(conflict._baseModtime, qint64(-1));
        QVERIFY(!conflict.isValid());
    }

    void testBlacklistRecordValidity_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<qint64>("modtime");
        QTest::addColumn<qint64>("lastTryTime");
        // An entry is valid when it names a file, has been tried (a last try time other than zero)
        // and has an ETag or a modification time to recognise the failed state by. Each of the
        // false rows takes away one of the three.
        QTest::addColumn<bool>("valid");
        QTest::newRow("etag") << "f" << QByteArray("e") << qint64(0) << qint64(5) << true;
        QTest::newRow("modtime") << "f" << QByteArray() << qint64(9) << qint64(5) << true;
        QTest::newRow("neither etag nor modtime")
            << "f" << QByteArray() << qint64(0) << qint64(5) << false;
        QTest::newRow("never tried") << "f" << QByteArray("e") << qint64(9) << qint64(0) << false;
        QTest::newRow("no file") << "" << QByteArray("e") << qint64(9) << qint64(5) << false;
    }
    void testBlacklistRecordValidity()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, etag);
        QFETCH(qint64, modtime);
        QFETCH(qint64, lastTryTime);
        QFETCH(bool, valid);
        SyncJournalErrorBlacklistRecord record;
        record._file = file;
        record._lastTryEtag = etag;
        record._lastTryModtime = modtime;
        record._lastTryTime = lastTryTime;
        QCOMPARE(record.isValid(), valid);
    }

    void testNumericFileId_data()
    {
        QTest::addColumn<QByteArray>("fileId");
        QTest::addColumn<QByteArray>("numeric");
        // The result stays text, so leading zeros are kept.
        QTest::newRow("digits then letters")
            << QByteArray("00001234ocabcdef") << QByteArray("00001234");
        QTest::newRow("all digits") << QByteArray("42") << QByteArray("42");
        QTest::newRow("letter first") << QByteArray("x42") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // The literal is split because a hex escape takes in every hex digit that follows: "\xb34"
        // would be read as one value too large for a char. The 4 after the high byte must not be
        // picked up, as just the leading run of digits counts.
        QTest::newRow("high byte stops") << QByteArray("12\xb3"
                                                       "4")
                                         << QByteArray("12");
    }
    void testNumericFileId()
    {
        QFETCH(QByteArray, fileId);
        QFETCH(QByteArray, numeric);
        SyncJournalFileRecord record;
        record._fileId = fileId;
        QCOMPARE(record.numericFileId(), numeric);
    }

    // ---- file records

    void testFileRecordRoundTrip()
    {
        SyncJournalFileRecord record;
        record._path = QStringLiteral("Dïr/file ä.txt").toUtf8();
        // The values here go beyond simple ones on purpose: an inode of 48 bits, a time before
        // 1970 and a size above 4 GiB would each be damaged by a narrower or unsigned type on the
        // way.
        record._inode = Q_UINT64_C(0xFFFFFFFFFFFF);
        record._modtime = -1234;
        record._type = ItemTypeVirtualFile;
        record._etag = "\"etag\"";
        record._fileId = "00000042ocid";
        record._fileSize = Q_INT64_C(5000000000);
        record._remotePerm = RemotePermissions::fromDbValue("WDNVR");
        record._serverHasIgnoredFiles = true;
        record._checksumHeader = "SHA1:abc";
        record._e2eMangledName = "Dïr/0123abcd";
        record._e2eEncryptionStatus
            = EncryptionStatusEnums::JournalDbEncryptionStatus::EncryptedMigratedV1_2;
        record._lockstate._locked = true;
        record._lockstate._lockOwnerDisplayName = QStringLiteral("Alice");
        record._lockstate._lockOwnerId = QStringLiteral("alice");
        record._lockstate._lockOwnerType = 2;
        record._lockstate._lockEditorApp = QStringLiteral("office");
        record._lockstate._lockTime = 1700000000;
        record._lockstate._lockTimeout = 1800;
        record._lockstate._lockToken = QStringLiteral("opaque-lock-token");
        record._isShared = true;
        record._lastShareStateFetchedTimestamp = Q_INT64_C(1700000000123);
        record._sharedByMe = true;
        record._isLivePhoto = true;
        record._livePhotoFile = QStringLiteral("Dïr/file ä.mov");
        record._recordedAt = 1700000001;
        record._uploadUnseen = true;

        // Starts before the write, so that it catches the line logged for the record.
        TestUtils::LogCapture log(TestUtils::LogCapture::WithCategory);
        SyncJournalDb db(_dbPath);
        QVERIFY(db.setFileRecord(record));
        // The token itself stays out of the log.
        QVERIFY(!log.all().contains(QLatin1String("opaque-lock-token")));
        QVERIFY(log.count(QStringLiteral("Updating file record for path:")) == 1);

        SyncJournalFileRecord read;
        QVERIFY(db.getFileRecord(record.path(), &read));
        // The comparison leaves out lock, share, encryption and live-photo data, hence the
        // separate checks below.
        QVERIFY(read == record);
        QCOMPARE(read._e2eMangledName, record._e2eMangledName);
        QCOMPARE(read._e2eEncryptionStatus, record._e2eEncryptionStatus);
        QCOMPARE(read._remotePerm.toDbValue(), QByteArray("WDNVR"));
        QCOMPARE(read._lockstate._locked, true);
        QCOMPARE(read._lockstate._lockOwnerDisplayName, record._lockstate._lockOwnerDisplayName);
        QCOMPARE(read._lockstate._lockOwnerId, record._lockstate._lockOwnerId);
        QCOMPARE(read._lockstate._lockOwnerType, record._lockstate._lockOwnerType);
        QCOMPARE(read._lockstate._lockEditorApp, record._lockstate._lockEditorApp);
        QCOMPARE(read._lockstate._lockTime, record._lockstate._lockTime);
        QCOMPARE(read._lockstate._lockTimeout, record._lockstate._lockTimeout);
        QCOMPARE(read._lockstate._lockToken, record._lockstate._lockToken);
        QCOMPARE(read._isShared, true);
        QCOMPARE(read._lastShareStateFetchedTimestamp, record._lastShareStateFetchedTimestamp);
        QCOMPARE(read._sharedByMe, true);
        QCOMPARE(read._isLivePhoto, true);
        QCOMPARE(read._livePhotoFile, record._livePhotoFile);
        QCOMPARE(read._recordedAt, record._recordedAt);
        QCOMPARE(read._uploadUnseen, true);

        // The other lookups find the same row.
        SyncJournalFileRecord byOther;
        // These lookups reuse one record, and each has to overwrite it with the row it finds.
        QVERIFY(db.getFileRecordByInode(record._inode, &byOther));
        QCOMPARE(byOther._path, record._path);
        QVERIFY(db.getFileRecordByE2eMangledName(record.e2eMangledName(), &byOther));
        QCOMPARE(byOther._path, record._path);
        // The QCOMPARE in the callback returns from the callback alone and cannot tell when it was
        // not called at all; the counter closes that gap and also rules out duplicates.
        int calls = 0;
        QVERIFY(db.getFileRecordsByFileId(record._fileId, [&](const SyncJournalFileRecord &rec) {
            ++calls;
            QCOMPARE(rec._path, record._path);
        }));
        QCOMPARE(calls, 1);
        db.close();

        RawDb raw(_dbPath);
        // pathlen counts bytes: "Dïr/file ä.txt" has 14 characters but 16 bytes in UTF-8. The
        // checksum header is stored in two parts, "abc" in the row and "SHA1" in checksumtype,
        // reached through its id. The numbers for type and encryption status are part of the file
        // format and must not shift when an enum changes.
        QCOMPARE(raw.rows("SELECT pathlen, uid, gid, mode, type, contentChecksum, isE2eEncrypted, "
                          "remotePerm, "
                          "ignoredChildrenRemote, checksumtype.name FROM metadata "
                          "JOIN checksumtype ON checksumtype.id = contentChecksumTypeId"),
                 QList<QStringList>(
                     {{QString::number(record._path.size()), QStringLiteral("0"),
                       QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("4"),
                       QStringLiteral("abc"), QStringLiteral("3"), QStringLiteral("WDNVR"),
                       QStringLiteral("1"), QStringLiteral("SHA1")}}));
    }

    void testChecksumHeaderForms_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("readBack");
        QTest::addColumn<QString>("storedChecksum");
        QTest::newRow("typed") << QByteArray("SHA1:abc") << QByteArray("SHA1:abc") << "abc";
        QTest::newRow("empty") << QByteArray() << QByteArray() << "";
        // Without a colon there is no type to split off, so the checksum is dropped as a whole;
        // saving the record still succeeds.
        QTest::newRow("no colon") << QByteArray("SHA1abc") << QByteArray() << "";
    }
    void testChecksumHeaderForms()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, readBack);
        QFETCH(QString, storedChecksum);
        SyncJournalDb db(_dbPath);
        auto record = makeRecord("f", ItemTypeFile);
        record._checksumHeader = header;
        QVERIFY(db.setFileRecord(record));
        SyncJournalFileRecord read;
        QVERIFY(db.getFileRecord(QByteArray("f"), &read));
        QCOMPARE(read._checksumHeader, readBack);
        db.close();
        RawDb raw(_dbPath);
        // An absent checksum is stored as an empty string. A NULL in the column would read "NULL"
        // here and not match.
        QCOMPARE(raw.column("SELECT contentChecksum FROM metadata"), QStringList{storedChecksum});
    }

    void testUpdateChecksumAndLocalMetadata()
    {
        SyncJournalDb db(_dbPath);
        QVERIFY(db.setFileRecord(makeRecord("f", ItemTypeFile, "keep")));

        // The arguments are the bare checksum and its type; reading joins them again to
        // "SHA256:0123".
        QVERIFY(db.updateFileRecordChecksum(QStringLiteral("f"), "0123", "SHA256"));
        SyncJournalFileLockInfo lock;
        lock._locked = true;
        lock._lockOwnerId = QStringLiteral("bob");
        lock._lockTimeout = 60;
        // Modification time, size and inode, in that order. The values differ so that a mix-up of
        // two columns shows in the checks below.
        QVERIFY(db.updateLocalMetadata(QStringLiteral("f"), 111, 222, 333, lock));
        // No row: nothing to change, and that is no failure.
        QVERIFY(db.updateLocalMetadata(QStringLiteral("missing"), 1, 2, 3, lock));
        QVERIFY(db.updateFileRecordChecksum(QStringLiteral("missing"), "00", "SHA1"));

        SyncJournalFileRecord read;
        QVERIFY(db.getFileRecord(QByteArray("f"), &read));
        QCOMPARE(read._checksumHeader, QByteArray("SHA256:0123"));
        QCOMPARE(read._modtime, qint64(111));
        QCOMPARE(read._fileSize, qint64(222));
        QCOMPARE(read._inode, quint64(333));
        QCOMPARE(read._lockstate._locked, true);
        QCOMPARE(read._lockstate._lockOwnerId, QStringLiteral("bob"));
        QCOMPARE(read._lockstate._lockTimeout, qint64(60));
        // The update is local only: the ETag describes the state on the server and has to stay.
        QCOMPARE(read._etag, QByteArray("keep"));
        QVERIFY(db.getFileRecord(QByteArray("missing"), &read));
        // The updates for "missing" did not create a row either.
        QVERIFY(!read.isValid());

        const int sha1 = 2; // SHA256 took 1 above, SHA1 the next id
        // The update for "missing" changed no row, but its checksum type was registered all the
        // same, so SHA1 has an id.
        QCOMPARE(db.getChecksumType(sha1), QByteArray("SHA1"));
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^No checksum type mapping found for 99")));
        QVERIFY(db.getChecksumType(99).isEmpty());
    }

    void testWalkOrder()
    {
        SyncJournalDb db(_dbPath);
        // Written out of that order, and with a name whose bytes lie above ASCII.
        for (const QByteArray path : {"A", "A/B", "A/B/K", "AB", "\xc3\x84", "A.B", "A-B"})
            QVERIFY(db.setFileRecord(makeRecord(
                path, path.contains('/') || path == "A" ? ItemTypeDirectory : ItemTypeFile)));
        // Stored elsewhere, but its server name lies below A.
        auto mangled = makeRecord("X", ItemTypeFile);
        // A walk below a folder goes by the path or by the mangled name, so this record counts as
        // lying below A although its path is "X".
        mangled._e2eMangledName = "A/zzz";
        QVERIFY(db.setFileRecord(mangled));

        bool ok = false;
        // The order is that of the path with a slash added: "A/" comes after "A-B" and "A.B",
        // because '-' and '.' sort before '/', but before "AB". A folder is thus followed directly
        // by everything below it. Bytes compare as unsigned, which puts the name starting with
        // 0xc3 last.
        QCOMPARE(recordPaths(db, true, QByteArray(), &ok),
                 QByteArrayList({"A-B", "A.B", "A", "A/B", "A/B/K", "AB", "X", "\xc3\x84"}));
        QVERIFY(ok);
        QCOMPARE(recordPaths(db, true, "A"), QByteArrayList({"A/B", "A/B/K", "X"}));
        QCOMPARE(recordPaths(db, true, "A/B"), QByteArrayList({"A/B/K"}));

        QCOMPARE(recordPaths(db, false, QByteArray()),
                 QByteArrayList({"A-B", "A.B", "A", "AB", "X", "\xc3\x84"}));
        // X is absent here: the listing of direct children goes by the path alone, unlike the walk
        // above.
        QCOMPARE(recordPaths(db, false, "A"), QByteArrayList({"A/B"}));
        QCOMPARE(recordPaths(db, false, "A/B"), QByteArrayList({"A/B/K"}));
        QCOMPARE(recordPaths(db, false, "AB"), QByteArrayList());
    }

    // By the last part of the mangled name only, wherever the entry lies: neither a clear path
    // nor a longer name that ends the same way counts.
    void testRecordsByEncryptedName()
    {
        SyncJournalDb db(_dbPath);
        const auto add = [&db](const QByteArray &path, const QByteArray &mangledName) {
            auto record = makeRecord(path, ItemTypeFile);
            record._e2eMangledName = mangledName;
            // setFileRecord() returns a result object, which is turned into a bool explicitly so
            // that the lambda's return type is plain.
            return bool(db.setFileRecord(record));
        };
        QVERIFY(add("S/a.txt", "S/0a1b"));
        QVERIFY(add("S/Sub/b.txt", "S/ffff/0a1b"));
        // Ends in the same letters as the wanted name, but its last part is "90a1b"; the match has
        // to start right after a slash.
        QVERIFY(add("S/Sub/c.txt", "S/ffff/90a1b"));
        QVERIFY(add("S/Sub/d.txt", "S/ffff/eeee"));
        QVERIFY(add("0a1b", QByteArray()));

        QByteArrayList found;
        // A name that matches nothing, like "none", is no failure and does not disturb the other
        // one.
        QVERIFY(db.getFileRecordsByE2eName(
            {QStringLiteral("0a1b"), QStringLiteral("none")},
            [&found](const SyncJournalFileRecord &record) { found.append(record._path); }));
        // Sorted so that the test does not depend on the order of delivery; 'S' comes before 'a',
        // which puts "S/Sub/b.txt" first.
        std::sort(found.begin(), found.end());
        QCOMPARE(found, QByteArrayList({"S/Sub/b.txt", "S/a.txt"}));
        found.clear();
        // An empty list of names succeeds without a single callback.
        QVERIFY(db.getFileRecordsByE2eName(
            {}, [&found](const SyncJournalFileRecord &record) { found.append(record._path); }));
        QCOMPARE(found, QByteArrayList());
    }

    void testListFilesInPathSkipsHashCollisions()
    {
        {
            SyncJournalDb db(_dbPath);
            QVERIFY(db.setFileRecord(makeRecord("A", ItemTypeDirectory)));
            QVERIFY(db.setFileRecord(makeRecord("A/child", ItemTypeFile)));
            QVERIFY(db.setFileRecord(makeRecord("B", ItemTypeDirectory)));
        }
        {
            // Rows whose parent hash equals that of A without being children of A: the index
            // entries are made by a function that claims so.
            QHash<QByteArray, QByteArray> forcedParents{
                {"B/x", "A"}, {"AX", "A"}, {"A/child/deep", "A"}};
            // The map has to be in place before the inserts, since an index entry is computed at
            // the moment its row is written.
            RawDb raw(_dbPath, &forcedParents);
            for (const QByteArray path : {"B/x", "AX", "A/child/deep"}) {
                // Written by hand because the journal would compute the true parent. The phash and
                // pathlen columns hold correct values, so just the parent index is misled.
                QCOMPARE(raw.exec("INSERT INTO metadata (phash, pathlen, path, type, md5) VALUES ("
                                  + QByteArray::number(SyncJournalDb::getPHash(path)) + ", "
                                  + QByteArray::number(path.size()) + ", '" + path + "', 0, 'e');"),
                         QString());
            }
        }

        // The journal's own parent function takes over, but the entries already in the index stay
        // as they were written, so a search for children of A finds all four rows.
        SyncJournalDb db(_dbPath);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^hash collision \"A\" \"B/x\"")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^hash collision \"A\" \"AX\"")));
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^hash collision \"A\" \"A/child/deep\"")));
        bool ok = false;
        // Each row found by hash is checked against the real path. "B/x" lies elsewhere, "AX" has
        // no slash after the A and "A/child/deep" lies one level too deep; each is skipped with a
        // warning, and the listing as a whole still counts as successful.
        QCOMPARE(recordPaths(db, false, "A", &ok), QByteArrayList({"A/child"}));
        QVERIFY(ok);
    }

    void testDeleteFileRecord()
    {
        SyncJournalDb db(_dbPath);
        for (const QByteArray path : {"A", "A/B", "A/B/C", "A2"})
            QVERIFY(db.setFileRecord(makeRecord(path, ItemTypeDirectory)));

        // Without recursion just the one row goes, and "A/B/C" stays although its parent has no
        // record any more.
        QVERIFY(db.deleteFileRecord(QStringLiteral("A/B"), false));
        QCOMPARE(recordPaths(db, true, QByteArray()), QByteArrayList({"A", "A/B/C", "A2"}));
        // Takes A and what is left below it, reaching "A/B/C" without the missing "A/B" in
        // between. "A2" shares the first letter but is no child.
        QVERIFY(db.deleteFileRecord(QStringLiteral("A"), true));
        QCOMPARE(recordPaths(db, true, QByteArray()), QByteArrayList({"A2"}));
        QVERIFY(db.deleteFileRecord(QStringLiteral("nothing"), true));
    }

    // A file has nothing below it: its record takes what stood below a folder of its name,
    // and only that.
    void testFileRecordTakesRecordsBelowIt()
    {
        SyncJournalDb db(_dbPath);
        // "A-" and "A2" sort directly before and after the names that start with "A/", so a range
        // taken one step too wide on either side would remove one of them.
        for (const QByteArray path : {"A", "A/B", "A/B/C", "A2", "A-"})
            QVERIFY(db.setFileRecord(makeRecord(path, ItemTypeDirectory)));
        QVERIFY(db.setFileRecord(makeRecord("A/B/C/f", ItemTypeFile)));

        // Replaces the folder's row for A and removes "A/B", "A/B/C" and "A/B/C/f" in the same
        // call.
        QVERIFY(db.setFileRecord(makeRecord("A", ItemTypeFile)));
        QByteArrayList left = recordPaths(db, true, QByteArray());
        std::sort(left.begin(), left.end());
        QCOMPARE(left, QByteArrayList({"A", "A-", "A2"}));
        SyncJournalFileRecord record;
        QVERIFY(db.getFileRecord(QByteArray("A"), &record));
        QVERIFY(record.isFile());
        // A folder's record leaves what lies below it.
        QVERIFY(db.setFileRecord(makeRecord("A2/x", ItemTypeFile)));
        QVERIFY(db.setFileRecord(makeRecord("A2", ItemTypeDirectory)));
        QCOMPARE(recordPaths(db, true, QByteArray("A2")), QByteArrayList({"A2/x"}));
    }

    void testScheduledDiscoveryAndEtagFilter()
    {
        SyncJournalDb db(_dbPath);
        for (const QByteArray path : {"X", "X/Y", "X/Y/Z", "XY"})
            QVERIFY(db.setFileRecord(makeRecord(path, ItemTypeDirectory, "real")));
        QVERIFY(db.setFileRecord(makeRecord("F", ItemTypeFile, "real")));

        // The trailing slash makes no difference. The folder itself and its ancestor X are marked,
        // because discovery starts at the root and reaches "X/Y" only if X is listed again.
        db.schedulePathForRemoteDiscovery(QByteArray("X/Y/"));
        db.schedulePathForRemoteDiscovery(QByteArray("F"));
        // A fresh record for each lookup, so a missing row gives an empty ETag and not the one
        // read before.
        const auto etagOf = [&db](const QByteArray &path) {
            SyncJournalFileRecord rec;
            db.getFileRecord(path, &rec);
            return rec._etag;
        };
        QCOMPARE(etagOf("X"), QByteArray("_invalid_"));
        QCOMPARE(etagOf("X/Y"), QByteArray("_invalid_"));
        QCOMPARE(etagOf("X/Y/Z"), QByteArray("real"));
        // "XY" begins with the same letter as the scheduled path but is not one of its ancestors.
        QCOMPARE(etagOf("XY"), QByteArray("real"));
        QCOMPARE(etagOf("F"), QByteArray("real")); // files keep theirs

        // Until the next run starts, the scheduled folder and its ancestors keep the mark.
        for (const QByteArray path : {"X", "X/Y", "X/Y/Z", "XY"})
            QVERIFY(db.setFileRecord(makeRecord(path, ItemTypeDirectory, "new")));
        QCOMPARE(etagOf("X"), QByteArray("_invalid_"));
        QCOMPARE(etagOf("X/Y"), QByteArray("_invalid_"));
        QCOMPARE(etagOf("X/Y/Z"), QByteArray("new"));
        QCOMPARE(etagOf("XY"), QByteArray("new"));
        // A file that took the place of a scheduled folder is no folder to list: its ETag is
        // the file's.
        QVERIFY(db.setFileRecord(makeRecord("X/Y", ItemTypeFile, "file")));
        QCOMPARE(etagOf("X/Y"), QByteArray("file"));

        // Ends the protection from above: from here on a new ETag for X is stored as given.
        // Without this step a folder would stay marked after a run that did list it.
        db.clearEtagStorageFilter();
        QVERIFY(db.setFileRecord(makeRecord("X", ItemTypeDirectory, "new")));
        QCOMPARE(etagOf("X"), QByteArray("new"));
    }

    void testJournalWideDiscoveryAndRenameMarks()
    {
        SyncJournalDb db(_dbPath);
        for (const QByteArray path : {"D", "D/E", "Other"})
            QVERIFY(db.setFileRecord(makeRecord(path, ItemTypeDirectory, "real")));
        QVERIFY(db.setFileRecord(makeRecord("D/E/f", ItemTypeFile, "real")));
        // Sorts next to D without lying below it.
        QVERIFY(db.setFileRecord(makeRecord("Df", ItemTypeFile, "real")));

        // Clears file id and inode for the folder and everything below it, so these rows can no
        // longer be recognised as the source of a move. It also schedules the path for discovery,
        // which is why D has lost its ETag while keeping its file id.
        db.avoidRenamesOnNextSync(QStringLiteral("D/E"));
        const auto get = [&db](const QByteArray &path) {
            SyncJournalFileRecord rec;
            db.getFileRecord(path, &rec);
            return rec;
        };
        QVERIFY(get("D/E/f")._fileId.isEmpty());
        QCOMPARE(get("D/E/f")._inode, quint64(0));
        QVERIFY(get("D/E")._fileId.isEmpty());
        QVERIFY(!get("D")._fileId.isEmpty());
        QCOMPARE(get("D")._etag, QByteArray("_invalid_"));
        // Drops the paths scheduled above, so that they do not carry over into the next part.
        db.clearEtagStorageFilter();

        // Marks the folders of the whole journal, "Other" included, which no path had scheduled.
        // Files keep their ETag here too.
        db.forceRemoteDiscoveryNextSync();
        QCOMPARE(get("Other")._etag, QByteArray("_invalid_"));
        QCOMPARE(get("Df")._etag, QByteArray("real"));

        db.clearFileTable();
        QCOMPARE(recordPaths(db, true, QByteArray()), QByteArrayList());
    }

    void testVirtualFileMarksAndAvailability()
    {
        SyncJournalDb db(_dbPath);
        QVERIFY(db.setFileRecord(makeRecord("D", ItemTypeDirectory, "real")));
        QVERIFY(db.setFileRecord(makeRecord("D/S", ItemTypeDirectory, "real")));
        QVERIFY(db.setFileRecord(makeRecord("D/S/v", ItemTypeVirtualFile)));
        QVERIFY(db.setFileRecord(makeRecord("D/v", ItemTypeVirtualFile)));
        QVERIFY(db.setFileRecord(makeRecord("E", ItemTypeDirectory, "real")));
        QVERIFY(db.setFileRecord(makeRecord("E/v", ItemTypeVirtualFile)));
        QVERIFY(db.setFileRecord(makeRecord("top", ItemTypeVirtualFile)));

        auto availability = db.hasHydratedOrDehydratedFiles("D");
        // The first check tells whether the query worked at all, the fields what it found. A path
        // without records, as below, gives a valid result with both fields false.
        QVERIFY(availability);
        QVERIFY(!availability->hasHydrated && availability->hasDehydrated);
        availability = db.hasHydratedOrDehydratedFiles("nothing");
        QVERIFY(availability);
        QVERIFY(!availability->hasHydrated && !availability->hasDehydrated);

        const auto get = [&db](const QByteArray &path) {
            SyncJournalFileRecord rec;
            db.getFileRecord(path, &rec);
            return rec;
        };
        // Changes the type of the virtual files at every depth below D and invalidates the folders
        // on the way, so that the next sync visits them and finds the files to download.
        db.markVirtualFileForDownloadRecursively("D");
        QCOMPARE(get("D/v")._type, ItemTypeVirtualFileDownload);
        QCOMPARE(get("D/S/v")._type, ItemTypeVirtualFileDownload);
        QCOMPARE(get("E/v")._type, ItemTypeVirtualFile);
        QCOMPARE(get("D")._etag, QByteArray("_invalid_"));
        QCOMPARE(get("D/S")._etag, QByteArray("_invalid_"));
        QCOMPARE(get("E")._etag, QByteArray("real"));

        // The empty path stands for the whole journal, so files at the top level are covered too.
        db.markVirtualFileForDownloadRecursively(QByteArray());
        QCOMPARE(get("E/v")._type, ItemTypeVirtualFileDownload);
        QCOMPARE(get("top")._type, ItemTypeVirtualFileDownload);
        QCOMPARE(get("E")._etag, QByteArray("_invalid_"));

        // This file still has its content and waits to lose it, while the other files in the
        // journal wait for a download; together they set both flags.
        QVERIFY(db.setFileRecord(makeRecord("D/h", ItemTypeVirtualFileDehydration)));
        availability = db.hasHydratedOrDehydratedFiles(QByteArray());
        QVERIFY(availability);
        QVERIFY(availability->hasHydrated && availability->hasDehydrated);
    }

    void testEncryptedAncestors()
    {
        using Status = EncryptionStatusEnums::JournalDbEncryptionStatus;
        SyncJournalDb db(_dbPath);
        QVERIFY(db.setFileRecord(makeRecord("P", ItemTypeDirectory)));
        auto top = makeRecord("P/E", ItemTypeDirectory);
        top._e2eEncryptionStatus = Status::EncryptedMigratedV2_0;
        QVERIFY(db.setFileRecord(top));
        auto inner = makeRecord("P/E/m", ItemTypeDirectory);
        inner._e2eEncryptionStatus = Status::EncryptedMigratedV2_0;
        // The mangled name replaces just the last part here; the lookups below are made with the
        // clear path.
        inner._e2eMangledName = "P/E/0a1b";
        QVERIFY(db.setFileRecord(inner));
        QVERIFY(db.setFileRecord(makeRecord("Q", ItemTypeDirectory)));

        SyncJournalFileRecord rec;
        // The file has no record of its own. The search goes up from it and stops at the nearest
        // encrypted folder, "P/E/m", not at the topmost one.
        QVERIFY(db.findEncryptedAncestorForRecord(QStringLiteral("P/E/m/file"), &rec));
        QCOMPARE(rec._path, QByteArray("P/E/m"));
        // No encrypted ancestor is no error: the call returns true, and the record has to be
        // asked.
        QVERIFY(db.findEncryptedAncestorForRecord(QStringLiteral("Q/file"), &rec));
        QVERIFY(!(rec.isValid() && rec.isE2eEncrypted()));

        // The counterpart to the search above: it returns the topmost encrypted folder, "P/E". A
        // leading slash is accepted.
        QVERIFY(db.getRootE2eFolderRecord(QStringLiteral("/P/E/m/file"), &rec));
        QCOMPARE(rec._path, QByteArray("P/E"));
        QTest::ignoreMessage(QtWarningMsg, "Invalid folder path!");
        // Neither "/" nor an empty string names a folder that could be looked up, so here the call
        // itself fails, with a warning.
        QVERIFY(!db.getRootE2eFolderRecord(QStringLiteral("/"), &rec));
        QTest::ignoreMessage(QtWarningMsg, "Invalid folder path!");
        QVERIFY(!db.getRootE2eFolderRecord(QString(), &rec));

        QByteArrayList below;
        // The bound is exclusive: folders that have exactly this status are not listed.
        QVERIFY(db.listAllE2eeFoldersWithEncryptionStatusLessThan(
            int(Status::EncryptedMigratedV2_0),
            [&below](const SyncJournalFileRecord &r) { below.append(r._path); }));
        QVERIFY(below.isEmpty());
        // One step higher takes in both encrypted folders. P and Q are not listed, since they are
        // not encrypted at all.
        QVERIFY(db.listAllE2eeFoldersWithEncryptionStatusLessThan(
            int(Status::EncryptedMigratedV2_0) + 1,
            [&below](const SyncJournalFileRecord &r) { below.append(r._path); }));
        QCOMPARE(below, QByteArrayList({"P/E", "P/E/m"}));
    }
};

// Supplies main() with a QCoreApplication, so the test runs without a display. The moc file has to
// be included below it because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSyncJournalDb)
#include "testsyncjournaldb.moc"
