/*
 * Runs an SQLite wrapper against real database files in a temporary folder. Each test starts with
 * an open connection to a new file holding one empty table, and cleanup closes it and deletes the
 * file. Single statements come first: preparing, stepping, binding and reading back. Then come
 * transactions, failed opens, damaged files and locks held by a second connection, where the point
 * is that damage leads to a fresh database but a lock does not. The last tests cover the manager
 * that keeps one prepared statement per key, and what closing the database does to statements
 * still held.
 */
#include "ownsql.h"
#include "preparedsqlquerymanager.h"
#include "testutils.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <optional>

using namespace ZAV;

namespace {
// Lets lock contention fail within the wrapper's own retries (20 x 100 ms) instead of
// waiting SQLite's default busy timeout on every attempt.
constexpr int shortBusyTimeoutMs = 0;

// Prepare returns an SQLite result code, where 0 is success, while exec returns a bool. A
// statement that fails to prepare is not executed.
bool execSql(SqlDatabase &db, const QByteArray &sql)
{
    SqlQuery query(db);
    return query.prepare(sql) == 0 && query.exec();
}

// Returns the first column of the first row, such as "wal" for a switch of the journal mode. An
// empty array means that the statement failed or gave no row, and callers treat it as failure.
QByteArray pragma(SqlDatabase &db, const QByteArray &sql)
{
    SqlQuery query(sql, db);
    if (!query.exec() || !query.next().hasData)
        return {};
    return query.baValue(0);
}

// Returns -1 on failure, which keeps an error apart from an empty table's 0. The table name is
// joined into the text because SQL parameters can stand for values but not for names.
int countRows(SqlDatabase &db, const QByteArray &table)
{
    SqlQuery query("SELECT count(*) FROM " + table, db);
    if (!query.exec() || !query.next().hasData)
        return -1;
    return query.intValue(0);
}
} // namespace

class TestOwnSql : public QObject
{
    Q_OBJECT

    enum Damage { RandomBytes, CorruptPage, CorruptPageOpenInWal };

    // Lives as long as the test object and is shared by the tests, so cleanup has to remove the
    // database files between them.
    QTemporaryDir _dir;
    QString _path;
    SqlDatabase _db;

private slots:
    // Qt Test calls this before each test function and each data row, and skips the test when a
    // check in here fails.
    void init()
    {
        QVERIFY(_dir.isValid());
        _path = _dir.filePath(QStringLiteral("test.db"));
        QVERIFY(_db.openOrCreateReadWrite(_path));
        QVERIFY(execSql(_db, "CREATE TABLE t (id INTEGER PRIMARY KEY, value)"));
    }
    // Closes before deleting, so SQLite has let go of the files. If the database stayed, the next
    // CREATE TABLE in init would fail because t already exists.
    void cleanup()
    {
        _db.close();
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(_path + QLatin1String(suffix));
    }

    void testBlankPrepare()
    {
        SqlQuery query(_db);
        // Produces a nonzero code first, so that the next check can tell a kept code from a plain
        // 0.
        QVERIFY(query.prepare("SELEKT nothing", /*allowFailure=*/true) != 0);
        const int previous = query.errorId();

        // Text of white space only compiles to no statement. Prepare then returns the earlier
        // error code and leaves the query unprepared, so exec refuses with a warning.
        QCOMPARE(query.prepare(" \n\t "), previous);
        QCOMPARE(query.lastQuery(), QByteArray());
        QTest::ignoreMessage(QtWarningMsg, "Can't exec query, statement unprepared.");
        QVERIFY(!query.exec());
    }

    void testSelectStepping()
    {
        SqlQuery query("  select 1  ", _db);
        // The surrounding blanks are cut off before the text is kept.
        QCOMPARE(query.lastQuery(), QByteArray("select 1"));
        QVERIFY(query.exec());
        // Exec does not use up the first row: next delivers it. The end of the rows is ok without
        // data, so a loop stops on hasData and looks at ok to tell the end from an error.
        auto result = query.next();
        QVERIFY(result.ok);
        QVERIFY(result.hasData);
        QCOMPARE(query.intValue(0), 1);
        result = query.next();
        QVERIFY(result.ok);
        QVERIFY(!result.hasData);
    }

    void testInsertAndRowsAffected()
    {
        SqlQuery insert("INSERT INTO t (value) VALUES (?1)", _db);
        insert.bindValue(1, 42);
        QVERIFY(insert.exec());
        QCOMPARE(insert.numRowsAffected(), 1);

        // A statement that yields a row is not stepped to its end by exec.
        SqlQuery returning("INSERT INTO t (value) VALUES (1) RETURNING id", _db);
        QVERIFY(!returning.exec());
        // 100 is SQLite's SQLITE_ROW: the statement stopped at its first row instead of finishing,
        // which exec reports as failure for this insert.
        QCOMPARE(returning.errorId(), 100);
    }

    void testBinding_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("sqlType");
        QTest::addColumn<QByteArray>("bytes");

        // A null string and an empty one both read back as no bytes. Only the stored type, NULL
        // against text, tells them apart.
        QTest::newRow("null string") << QVariant(QString()) << QByteArray("null") << QByteArray();
        QTest::newRow("empty string")
            << QVariant(QStringLiteral("")) << QByteArray("text") << QByteArray();
        QTest::newRow("string") << QVariant(QStringLiteral("Grüße/日本")) << QByteArray("text")
                                << QStringLiteral("Grüße/日本").toUtf8();
        // The byte 0xff is not valid UTF-8. It must still come back unchanged, so byte arrays may
        // not pass through a QString on their way.
        QTest::newRow("bytes as text")
            << QVariant(QByteArray("a\xff\x01z")) << QByteArray("text") << QByteArray("a\xff\x01z");
        QTest::newRow("bool") << QVariant(true) << QByteArray("integer") << QByteArray("1");
        QTest::newRow("int") << QVariant(-7) << QByteArray("integer") << QByteArray("-7");
        QTest::newRow("qint64") << QVariant(qint64(1) << 40) << QByteArray("integer")
                                << QByteArray::number(qint64(1) << 40);
        // SQLite integers are signed 64-bit numbers. With all 64 bits set, the value reads as -1
        // in two's complement.
        QTest::newRow("quint64 wraps to signed") << QVariant(quint64(0xFFFFFFFFFFFFFFFFull))
                                                 << QByteArray("integer") << QByteArray("-1");
        // Too large for a signed 32-bit int: bound as one it would come back as 4000000000 -
        // 4294967296 = -294967296.
        QTest::newRow("uint") << QVariant(4000000000u) << QByteArray("integer")
                              << QByteArray("4000000000");
        QTest::newRow("double") << QVariant(2.5) << QByteArray("real") << QByteArray("2.5");
        // Milliseconds are padded to three digits, so 7 becomes ".007", and no time zone is
        // appended.
        QTest::newRow("date time") << QVariant(QDateTime(QDate(2024, 3, 1), QTime(14, 5, 9, 7)))
                                   << QByteArray("text") << QByteArray("2024-03-01T14:05:09.007");
        QTest::newRow("time") << QVariant(QTime(8, 0, 1, 20)) << QByteArray("text")
                              << QByteArray("08:00:01.020");
    }
    void testBinding()
    {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, sqlType);
        QFETCH(QByteArray, bytes);

        // Through a stored row, so that the column's lack of affinity keeps the bound type.
        SqlQuery insert("INSERT INTO t (value) VALUES (?1)", _db);
        insert.bindValue(1, value);
        QVERIFY(insert.exec());

        // typeof gives the storage class SQLite chose. The value itself is read as bytes, for
        // which SQLite turns numbers into text: -7 becomes "-7".
        SqlQuery select("SELECT typeof(value), value FROM t", _db);
        QVERIFY(select.exec());
        QVERIFY(select.next().hasData);
        QCOMPARE(select.baValue(0), sqlType);
        QCOMPARE(select.nullValue(1), sqlType == "null");
        QCOMPARE(select.baValue(1), bytes);
        if (sqlType == "text")
            QCOMPARE(select.stringValue(1), QString::fromUtf8(bytes));
    }

    void testTypedBindAndRead()
    {
        SqlQuery insert("INSERT INTO t (id, value) VALUES (?1, ?2)", _db);
        insert.bindValue(1, qint64(1) << 50);
        insert.bindValue(2, QByteArray("abc"));
        QVERIFY(insert.exec());
        // A statement has to be reset before it can run again. Clearing the bindings matters as
        // well: only ?1 is bound for the second run, and a leftover "abc" in ?2 would be stored
        // again.
        insert.reset_and_clear_bindings();
        insert.bindValue(1, 3);
        QVERIFY(insert.exec());

        // Descending order brings the row with id 2^50 first and the one with id 3 second.
        SqlQuery select("SELECT id, value FROM t ORDER BY id DESC", _db);
        QVERIFY(select.exec());
        QVERIFY(select.next().hasData);
        QCOMPARE(select.int64Value(0), qint64(1) << 50);
        QCOMPARE(select.stringValue(1), QStringLiteral("abc"));
        QVERIFY(select.next().hasData);
        QCOMPARE(select.intValue(0), 3);
        QVERIFY(select.nullValue(1)); // cleared binding binds NULL
        QCOMPARE(select.stringValue(1), QString());
    }

    void testTransaction()
    {
        QVERIFY(_db.transaction());
        QVERIFY(execSql(_db, "INSERT INTO t (value) VALUES ('x')"));
        QVERIFY(_db.commit());
        QCOMPARE(countRows(_db, "t"), 1);

        // The first commit ended the transaction, so there is nothing left to commit and the call
        // must fail with an error text.
        QVERIFY(!_db.commit());
        QVERIFY(!_db.error().isEmpty());
    }

    void testCannotOpen_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("read-write in missing folder") << false;
        QTest::newRow("read-only of missing file") << true;
    }
    void testCannotOpen()
    {
        QFETCH(bool, readOnly);
        // SQLite can create a missing file but not missing folders, so this path fails for both
        // ways of opening.
        const QString path = _dir.filePath(QStringLiteral("missing/sub/x.db"));
        SqlDatabase db;
        QVERIFY(!(readOnly ? db.openReadOnly(path) : db.openOrCreateReadWrite(path)));
        QVERIFY(!db.isOpen());
        QVERIFY(!db.error().isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    void testDamagedDatabase_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("not a database") << int(RandomBytes);
        QTest::newRow("corrupted table page") << int(CorruptPage);
        QTest::newRow("corrupted, open elsewhere in WAL mode") << int(CorruptPageOpenInWal);
    }
    // The read-only open must refuse a damaged file and leave its bytes alone. The read-write open
    // must replace it with an empty database and clear away the side files that belonged to the
    // old one.
    void testDamagedDatabase()
    {
        QFETCH(int, damage);
        const QString path = _dir.filePath(QStringLiteral("damaged.db"));
        // In WAL mode a connection that stays open keeps the side files alive beyond our
        // own close, so only the wrapper can remove them.
        SqlDatabase other;
        QByteArray content;
        if (damage == RandomBytes) {
            content.resize(8192);
            // The generator fills 32-bit numbers, so the 8192 bytes count as 2048 elements.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(content.data()),
                                                  content.size() / 4);
        } else {
            QVERIFY(other.openOrCreateReadWrite(path));
            if (damage == CorruptPageOpenInWal)
                QCOMPARE(pragma(other, "PRAGMA journal_mode=WAL"), QByteArray("wal"));
            QVERIFY(execSql(other, "CREATE TABLE big (x)"));
            // A blob of 20000 bytes spills over several pages of 4096 bytes, which makes the file
            // larger than the 12288 bytes required below.
            QVERIFY(execSql(other, "INSERT INTO big VALUES (randomblob(20000))"));
            // In WAL mode new pages go to the -wal file first. The checkpoint copies them into the
            // main file, which is read next, while the connection stays open. In the other case
            // closing the connection is enough.
            if (damage == CorruptPageOpenInWal)
                QVERIFY(!pragma(other, "PRAGMA wal_checkpoint(TRUNCATE)").isEmpty());
            else
                other.close();
            content = TestUtils::readFile(path);
            QVERIFY(content.size() > 3 * 4096);
            // Page 2 is the table's root page: scribble over it.
            content.replace(4096, 4096, QByteArray(4096, '\x5a'));
        }
        QVERIFY(TestUtils::writeFile(path, content));

        {
            SqlDatabase db;
            // The expected warning has to be announced before the call that logs it. The test also
            // fails if the warning never comes.
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(QStringLiteral("^Consistency check failed in readonly mode")));
            QVERIFY(!db.openReadOnly(path));
            QVERIFY(!db.isOpen());
            QCOMPARE(TestUtils::readFile(path), content);
        }

        const QStringList sideFiles = {path + QStringLiteral("-wal"), path + QStringLiteral("-shm"),
                                       path + QStringLiteral("-journal")};
        // The open WAL connection provides real side files. In the other rows invented ones are
        // planted, including a rollback journal, to stand for leftovers of the damaged database.
        if (damage == CorruptPageOpenInWal) {
            QVERIFY(QFile::exists(sideFiles[0]));
            QVERIFY(QFile::exists(sideFiles[1]));
        } else {
            QVERIFY(TestUtils::writeFile(sideFiles[0], QByteArray(4096, '\x01')));
            QVERIFY(TestUtils::writeFile(sideFiles[1], QByteArray(4096, '\x02')));
            QVERIFY(TestUtils::writeFile(sideFiles[2], QByteArray(512, '\x03')));
        }

        SqlDatabase db;
        QVERIFY(db.openOrCreateReadWrite(path));
        for (const QString &sideFile : sideFiles)
            QVERIFY2(!QFile::exists(sideFile), qPrintable(sideFile));
        // No entry in the schema table means an empty database: the old tables are not rescued.
        QCOMPARE(countRows(db, "sqlite_master"), 0);
        QVERIFY(execSql(db, "CREATE TABLE fresh (x)"));
        QCOMPARE(countRows(db, "fresh"), 0);
        QVERIFY(TestUtils::readFile(path) != content);
    }

    void testExecFailsWhileLocked()
    {
        SqlDatabase db;
        db.setBusyTimeout(shortBusyTimeoutMs);
        QVERIFY(db.openOrCreateReadWrite(_path));
        SqlQuery insert("INSERT INTO t (value) VALUES ('blocked')", db);
        // Prepared before the lock is taken, because compiling a statement may itself need to read
        // the schema. The failure below is then one of exec alone.
        QCOMPARE(insert.errorId(), 0);

        QVERIFY(execSql(_db, "BEGIN EXCLUSIVE"));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!insert.exec());
        // 5 is SQLITE_BUSY, the code for a lock held by another connection.
        QCOMPARE(insert.errorId(), 5);
        QVERIFY(!insert.error().isEmpty());
        // The bounded retries ran: 20 sleeps of 100 ms.
        QVERIFY(timer.elapsed() >= 1900);
        QVERIFY(_db.commit());

        // The same statement runs once the lock is gone, without being prepared again, so a busy
        // failure must leave it usable.
        QVERIFY(insert.exec());
        QCOMPARE(countRows(db, "t"), 1);
    }

    void testOpenWhileLockedKeepsDatabase()
    {
        QVERIFY(execSql(_db, "INSERT INTO t (value) VALUES ('precious')"));
        QVERIFY(execSql(_db, "BEGIN EXCLUSIVE"));

        SqlDatabase db;
        db.setBusyTimeout(shortBusyTimeoutMs);
        // A locked file must not be taken for a damaged one, or the read-write open would replace
        // a database in use. The row counted after the commit shows that the content survived.
        QVERIFY(!db.openOrCreateReadWrite(_path));
        QVERIFY(!db.isOpen());
        QVERIFY(!db.error().isEmpty());
        QVERIFY(QFile::exists(_path));

        QVERIFY(_db.commit());
        QVERIFY(db.openOrCreateReadWrite(_path));
        QCOMPARE(countRows(db, "t"), 1);
    }

    void testManagerKeepsFirstText()
    {
        PreparedSqlQueryManager manager;
        const auto key = PreparedSqlQueryManager::SelectKeyValue;
        {
            // The handle returns its statement to the manager when it goes out of scope, which is
            // why each use has a block of its own.
            auto query = manager.get(key, "SELECT 1", _db);
            QVERIFY(query);
            QVERIFY(query->exec());
            QVERIFY(query->next().hasData);
            QCOMPARE(query->intValue(0), 1);
        }
        {
            // Handing the first one back reset it: it starts over, with the first text.
            auto query = manager.get(key, "SELECT 2", _db);
            QVERIFY(query);
            QCOMPARE(query->lastQuery(), QByteArray("SELECT 1"));
            QVERIFY(query->next().hasData);
            QCOMPARE(query->intValue(0), 1);
        }
        {
            // Without a text or database the manager hands out what the slot already holds.
            auto query = manager.get(key);
            QVERIFY(query);
            QVERIFY((*query).next().hasData);
        }

        // A text that does not compile gives a handle that is not ok.
        const auto broken
            = manager.get(PreparedSqlQueryManager::DeleteKeyValue, "DELETE FROM nowhere", _db);
        QVERIFY(!broken);
    }

    void testMovedHandleKeepsTheStatementUntilItsLastHolder()
    {
        PreparedSqlQueryManager manager;
        const auto key = PreparedSqlQueryManager::SelectKeyValue;
        {
            // The optional lets the test destroy the moved-from handle early, while the statement
            // is still in use by its new holder.
            std::optional<PreparedSqlQuery> first(manager.get(key, "SELECT ?1", _db));
            QVERIFY(*first);
            (*first)->bindValue(1, 42);
            const PreparedSqlQuery moved(std::move(*first));
            // The handle the statement was moved out of hands nothing back.
            first.reset();
            QVERIFY(moved);
            // Had the emptied handle reset the statement, the binding would be gone and the value
            // would read as NULL instead of 42.
            QVERIFY(moved->next().hasData);
            QCOMPARE(moved->intValue(0), 42);
        }
        // The last holder reset the statement and cleared its binding.
        const auto again = manager.get(key);
        QVERIFY(again->next().hasData);
        QVERIFY(again->nullValue(0));
    }

    void testCloseFinalizesQueries()
    {
        PreparedSqlQueryManager manager;
        const auto key = PreparedSqlQueryManager::UpsertKeyValue;
        // The temporary handle dies at the end of this statement, which leaves the slot filled but
        // not in use.
        QVERIFY(manager.get(key, "INSERT INTO t (value) VALUES (?1)", _db));
        SqlQuery query("INSERT INTO t (value) VALUES ('q')", _db);

        // Closing finalizes the statement of the separate query and the one in the manager's slot.
        // Both objects live on and must notice that they are unprepared instead of using a dead
        // statement.
        _db.close();
        QTest::ignoreMessage(QtWarningMsg, "Can't exec query, statement unprepared.");
        QVERIFY(!query.exec());
        QTest::ignoreMessage(QtWarningMsg, "Can't exec query, statement unprepared.");
        QVERIFY(!manager.get(key, "unused", _db)->exec());

        // On a closed database nothing is prepared, with SQLite's misuse code.
        QCOMPARE(query.prepare("SELECT 1", /*allowFailure=*/true), 21);

        // After reopening, the slot prepares again on the new connection.
        QVERIFY(_db.openOrCreateReadWrite(_path));
        {
            auto upsert = manager.get(key, "INSERT INTO t (value) VALUES (?1)", _db);
            QVERIFY(upsert);
            upsert->bindValue(1, QStringLiteral("again"));
            QVERIFY(upsert->exec());
        }
        // Exactly one row: neither of the two attempts on the closed database stored anything.
        QCOMPARE(countRows(_db, "t"), 1);
    }
};

QTEST_GUILESS_MAIN(TestOwnSql)
#include "testownsql.moc"
