/*
 * Checks what the sync journal stores beside its file records: a value written through its
 * interface must come back unchanged, be replaced or removed by the right key, and be reported
 * when it cannot be written. Most tests work on a fresh SQLite file that init() creates and
 * cleanup() closes, calling the journal and then comparing reads and row counts. To provoke
 * failures, a test closes the journal, installs a trigger that aborts inserts through a second
 * connection, and lets the journal's next call open the file again. Other failure tests use a path
 * in a folder that does not exist. Expected warnings are announced before the call that logs them,
 * because a warning that does not come fails the test.
 */
#include "syncjournaldb.h"
#include "testutils.h"
#include "utility.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>

using namespace ZAV;

// The journal's state beside the file records: transfers, blacklist, conflicts, selective
// sync, pin states and locked encrypted folders.

namespace {

// Runs SQL on a journal file from a connection of the test's own (the journal must be
// closed: it holds the file exclusively). Returns the error text, empty on success.
QString execRaw(const QString &path, const QByteArray &sql)
{
    // The open result is not checked here: without the create flag a wrong path makes no new
    // database, and the failure shows up in the sqlite3_exec result below.
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    char *error = nullptr;
    QString text;
    // sqlite3_exec can fail without setting a message. The fixed text covers that case, since a
    // null pointer would turn into an empty string, which callers read as success. The text is
    // copied into the QString before sqlite3_free releases the buffer.
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK)
        text = QString::fromUtf8(error ? error : "error");
    sqlite3_free(error);
    sqlite3_close(db);
    return text;
}

// Makes every insert into the table fail from now on.
QString refuseInserts(const QString &path, const QByteArray &table)
{
    // The trigger is part of the database schema, so it still applies when the journal opens the
    // file again. The table must already exist or SQLite rejects the statement, and the name goes
    // into the SQL unquoted, so pass plain table names. For "flags" the trigger is called
    // refuse_flags. The text in RAISE becomes the SQLite error message, which
    // testFailedWritesAreLogged looks for.
    return execRaw(path,
                   "CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table
                       + " BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
}

// Builds a record that passes isValid() with each field filled, so that a column lost or swapped
// in storage shows up in the round trip. The non-zero _lastTryTime matters: testBlacklistRoundTrip
// sets it to 0 to get an invalid record. The quotes inside the error string must survive storage
// too.
SyncJournalErrorBlacklistRecord blacklistEntry(const QString &file,
                                               SyncJournalErrorBlacklistRecord::Category category
                                               = SyncJournalErrorBlacklistRecord::Normal)
{
    SyncJournalErrorBlacklistRecord entry;
    entry._file = file;
    entry._retryCount = 3;
    entry._errorString = QStringLiteral("Server replied \"500\"");
    entry._errorCategory = category;
    entry._lastTryModtime = 1700000000;
    entry._lastTryEtag = "etag";
    entry._lastTryTime = 1700000100;
    entry._ignoreDuration = 600;
    entry._renameTarget = QStringLiteral("renamed.txt");
    entry._requestId = "a8b6f7e4-1234-4321-9999-000000000000";
    return entry;
}

// Builds a record for either conflict table. The path names the conflict file, basePath the file
// it was split from. Tests that share the default file id tell their records apart by path alone.
ConflictRecord conflict(const QByteArray &path, const QByteArray &basePath,
                        const QByteArray &baseFileId = "id1")
{
    ConflictRecord record;
    record._path = path;
    record._baseFileId = baseFileId;
    record._baseModtime = 1700000000;
    record._baseEtag = "etag";
    record._initialBasePath = basePath;
    return record;
}

} // namespace

// Qt Test runs all test functions on one object, so the fields outlive a single test, and init()
// has to replace them. The journal is declared after the directory and is therefore destroyed
// first, which closes the file before the directory is deleted.
class TestSyncJournalDbState : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Kept beside the journal so that a test can reach the same file with execRaw or with a second
    // SyncJournalDb.
    QString _dbPath;
    std::unique_ptr<SyncJournalDb> _db;

private slots:
    // Runs before each test function and, for data-driven tests, before each row. A failed check
    // here makes Qt Test skip the test body.
    void init()
    {
        QVERIFY(_dir.isValid());
        // The counter is static so that it keeps rising between calls: the first test gets
        // .sync_state1.db, the next .sync_state2.db. As the directory is shared, a fixed name
        // would carry rows and triggers of one test into the next.
        static int count = 0;
        _dbPath = _dir.filePath(QStringLiteral(".sync_state%1.db").arg(++count));
        _db = std::make_unique<SyncJournalDb>(_dbPath);
        QVERIFY(_db->open());
    }
    void cleanup() { _db.reset(); }

    // ---- transfer state

    void testDownloadInfo()
    {
        // The _valid flag decides what setDownloadInfo does: true stores the entry, false deletes
        // it. A record meant to be stored has to set it.
        SyncJournalDb::DownloadInfo info;
        info._tmpfile = QStringLiteral(".a.txt.~1234");
        info._etag = "etag";
        info._errorCount = 2;
        info._valid = true;
        _db->setDownloadInfo(QStringLiteral("a.txt"), info);
        QCOMPARE(_db->getDownloadInfo(QStringLiteral("a.txt")), info);
        QCOMPARE(_db->downloadInfoCount(), 1);

        // An invalid info removes the entry.
        _db->setDownloadInfo(QStringLiteral("a.txt"), SyncJournalDb::DownloadInfo());
        // Reading an absent path is no error. It gives an info with _valid false, a zero error
        // count and no temporary file.
        const auto gone = _db->getDownloadInfo(QStringLiteral("a.txt"));
        QVERIFY(!gone._valid);
        QCOMPARE(gone._errorCount, 0);
        QVERIFY(gone._tmpfile.isEmpty());
        QCOMPARE(_db->downloadInfoCount(), 0);
    }

    void testStaleDownloadInfos()
    {
        // The temporary file name is derived from the path, so the infos returned later, which are
        // checked by _tmpfile, can be matched to their entries.
        for (const QString &path :
             {QStringLiteral("keep.txt"), QStringLiteral("Case.txt"), QStringLiteral("gone.txt")}) {
            SyncJournalDb::DownloadInfo info;
            info._tmpfile = QLatin1Char('.') + path;
            info._etag = path.toUtf8();
            info._valid = true;
            _db->setDownloadInfo(path, info);
        }

        // The argument is the set of paths to keep, not the set to delete. With all three named
        // nothing is stale.
        QVERIFY(_db->getAndDeleteStaleDownloadInfos({QStringLiteral("keep.txt"),
                                                     QStringLiteral("Case.txt"),
                                                     QStringLiteral("gone.txt")})
                    .isEmpty());
        QCOMPARE(_db->downloadInfoCount(), 3);

        // Letter case counts: case.txt does not keep Case.txt.
        const auto removed = _db->getAndDeleteStaleDownloadInfos(
            {QStringLiteral("keep.txt"), QStringLiteral("case.txt")});
        // Case.txt and gone.txt go, keep.txt stays: two infos returned, one row left. The caller
        // gets the removed infos back and so still knows their temporary files.
        QCOMPARE(removed.size(), 2);
        QStringList tmpFiles;
        for (const auto &info : removed) {
            QVERIFY(info._valid);
            tmpFiles.append(info._tmpfile);
        }
        // Sorted so that the comparison does not depend on the order in which the rows were
        // returned.
        tmpFiles.sort();
        QCOMPARE(tmpFiles, QStringList({QStringLiteral(".Case.txt"), QStringLiteral(".gone.txt")}));
        QCOMPARE(_db->downloadInfoCount(), 1);

        // An empty set keeps nothing: the last entry, keep.txt, is returned and deleted.
        QCOMPARE(_db->getAndDeleteStaleDownloadInfos({}).size(), 1);
        QCOMPARE(_db->downloadInfoCount(), 0);
    }

    void testUploadInfo()
    {
        SyncJournalDb::UploadInfo info;
        // The values are chosen to expose narrowing. 3000000000 exceeds 2147483647, the largest
        // signed 32-bit number, and would come back negative or cut off if read as int. The size
        // of 5000000000 does not fit in 32 bits even unsigned.
        info._chunk = 7;
        info._transferid = 3000000000u; // above the signed 32-bit range
        info._size = Q_INT64_C(5000000000);
        info._modtime = 1700000000;
        info._errorCount = 1;
        info._valid = true;
        info._contentChecksum = "SHA1:abc";
        _db->setUploadInfo(QStringLiteral("big.bin"), info);
        QCOMPARE(_db->getUploadInfo(QStringLiteral("big.bin")), info);

        // A second entry whose name differs in letter case alone. Its own transfer id, 12, shows
        // which of the two a later cleanup removed.
        SyncJournalDb::UploadInfo other = info;
        other._transferid = 12;
        _db->setUploadInfo(QStringLiteral("Big.bin"), other);

        // Keeping big.bin makes Big.bin stale, so the names are compared exactly. The result lists
        // the transfer ids of the deleted rows, here 12, and the empty set in the next call then
        // removes the rest.
        const auto ids = _db->deleteStaleUploadInfos({QStringLiteral("big.bin")});
        QCOMPARE(ids, QList<uint>({12u}));
        const auto last = _db->deleteStaleUploadInfos({});
        QCOMPARE(last, QList<uint>({3000000000u}));
        QVERIFY(!_db->getUploadInfo(QStringLiteral("big.bin"))._valid);

        // As with downloads, storing an info whose _valid is false deletes the row, and a later
        // read equals a default-constructed info.
        _db->setUploadInfo(QStringLiteral("x"), info);
        _db->setUploadInfo(QStringLiteral("x"), SyncJournalDb::UploadInfo());
        QCOMPARE(_db->getUploadInfo(QStringLiteral("x")), SyncJournalDb::UploadInfo());
    }

    void testPollInfos()
    {
        // Two entries for one file that differ only in their URL.
        SyncJournalDb::PollInfo info;
        info._file = QStringLiteral("up.txt");
        info._url = QStringLiteral("/poll/1");
        info._modtime = 1700000000;
        info._fileSize = 10;
        _db->setPollInfo(info);
        info._url = QStringLiteral("/poll/2");
        _db->setPollInfo(info);

        // The table has no key: both entries stay.
        const auto polls = _db->getPollInfos();
        // Checking first() is enough whichever row comes first, because file, size and
        // modification time are the same in both.
        QCOMPARE(polls.size(), 2);
        QCOMPARE(polls.first()._file, QStringLiteral("up.txt"));
        QCOMPARE(polls.first()._fileSize, qint64(10));
        QCOMPARE(polls.first()._modtime, qint64(1700000000));

        // An empty URL turns the write into a delete by file name. Both rows belong to up.txt, so
        // one call empties the list.
        info._url.clear();
        _db->setPollInfo(info);
        QVERIFY(_db->getPollInfos().isEmpty());
    }

    // ---- blacklist

    void testBlacklistRoundTrip()
    {
        // An empty name is a permitted question and yields an invalid record.
        QVERIFY(!_db->errorBlacklistEntry(QString()).isValid());

        const auto entry = blacklistEntry(QStringLiteral("Dir/File.txt"));
        _db->setErrorBlacklistEntry(entry);
        const auto read = _db->errorBlacklistEntry(QStringLiteral("Dir/File.txt"));
        QVERIFY(read.isValid());
        QCOMPARE(read._file, entry._file);
        QCOMPARE(read._retryCount, entry._retryCount);
        QCOMPARE(read._errorString, entry._errorString);
        QCOMPARE(read._errorCategory, entry._errorCategory);
        QCOMPARE(read._lastTryModtime, entry._lastTryModtime);
        QCOMPARE(read._lastTryEtag, entry._lastTryEtag);
        QCOMPARE(read._lastTryTime, entry._lastTryTime);
        QCOMPARE(read._ignoreDuration, entry._ignoreDuration);
        QCOMPARE(read._renameTarget, entry._renameTarget);
        QCOMPARE(read._requestId, entry._requestId);

        // An invalid record is stored all the same.
        auto invalid = blacklistEntry(QStringLiteral("never-tried"));
        // A last try time of 0 is what makes isValid() return false for this record.
        invalid._lastTryTime = 0;
        _db->setErrorBlacklistEntry(invalid);
        const auto readInvalid = _db->errorBlacklistEntry(QStringLiteral("never-tried"));
        // The count of 3 proves that the row was found and read. Callers must therefore not take
        // an invalid result as proof that there is no row.
        QCOMPARE(readInvalid._retryCount, 3);
        QVERIFY(!readInvalid.isValid());
    }

    void testBlacklistCaseInsensitiveLookup()
    {
        // The lookup ignores case only where the file system is treated as case preserving, so the
        // expectations below do not hold otherwise.
        if (!Utility::fsCasePreserving())
            QSKIP("covered by the run with case preserving off");
        _db->setErrorBlacklistEntry(blacklistEntry(QStringLiteral("Dir/File.txt")));

        // Found without regard to case, reported under the asked name...
        const auto found = _db->errorBlacklistEntry(QStringLiteral("dir/file.txt"));
        // The row was stored as Dir/File.txt, but _file holds the name that was asked for. Code
        // that needs the stored spelling cannot get it from this result.
        QVERIFY(found.isValid());
        QCOMPARE(found._file, QStringLiteral("dir/file.txt"));
        // ...while deletes and writes compare exactly.
        _db->wipeErrorBlacklistEntry(QStringLiteral("dir/file.txt"));
        // The wipe named dir/file.txt and left the row Dir/File.txt alone. Writing the found
        // record back then adds a second row under the asked spelling, which gives a count of 2.
        QCOMPARE(_db->errorBlackListEntryCount(), 1);
        _db->setErrorBlacklistEntry(found);
        QCOMPARE(_db->errorBlackListEntryCount(), 2);
    }

    void testBlacklistWipes()
    {
        // The return value is the number of rows removed: 0 for an empty table, and 3 further
        // down, whatever the category of the entries.
        QCOMPARE(_db->wipeErrorBlacklist(), 0);
        _db->setErrorBlacklistEntry(blacklistEntry(QStringLiteral("a")));
        _db->setErrorBlacklistEntry(blacklistEntry(
            QStringLiteral("b"), SyncJournalErrorBlacklistRecord::ServerStorageFull));
        _db->setErrorBlacklistEntry(blacklistEntry(
            QStringLiteral("c"), SyncJournalErrorBlacklistRecord::ServerStorageFull));
        QCOMPARE(_db->wipeErrorBlacklist(), 3);

        _db->setErrorBlacklistEntry(blacklistEntry(QStringLiteral("a")));
        _db->setErrorBlacklistEntry(blacklistEntry(
            QStringLiteral("b"), SyncJournalErrorBlacklistRecord::ServerStorageFull));
        _db->setErrorBlacklistEntry(blacklistEntry(QStringLiteral("c")));
        // Only b has this category, so a and c remain.
        _db->wipeErrorBlacklistCategory(SyncJournalErrorBlacklistRecord::ServerStorageFull);
        QCOMPARE(_db->errorBlackListEntryCount(), 2);
        QVERIFY(!_db->errorBlacklistEntry(QStringLiteral("b")).isValid());

        // An empty name must not act as a wildcard. Of a and c, the second call removes c and one
        // row is left; had the empty name matched everything, the count would be 0.
        _db->wipeErrorBlacklistEntry(QString());
        _db->wipeErrorBlacklistEntry(QStringLiteral("c"));
        QCOMPARE(_db->errorBlackListEntryCount(), 1);

        // The table now holds a and c. Keeping both leaves 2 rows, keeping c alone leaves 1. As
        // with the transfer tables, the argument lists what to keep.
        _db->setErrorBlacklistEntry(blacklistEntry(QStringLiteral("c")));
        QVERIFY(_db->deleteStaleErrorBlacklistEntries({QStringLiteral("a"), QStringLiteral("c")}));
        QCOMPARE(_db->errorBlackListEntryCount(), 2);
        QVERIFY(_db->deleteStaleErrorBlacklistEntries({QStringLiteral("c")}));
        QCOMPARE(_db->errorBlackListEntryCount(), 1);
        QVERIFY(_db->errorBlacklistEntry(QStringLiteral("c")).isValid());
    }

    // ---- conflicts

    void testConflictRecords()
    {
        // Absence shows as an invalid record with a base modification time of -1, not as an error.
        const auto missing = _db->conflictRecord("nothing");
        QVERIFY(!missing.isValid());
        QCOMPARE(missing._baseModtime, qint64(-1));
        QVERIFY(_db->conflictRecordPaths().isEmpty());
        QVERIFY(_db->caseClashConflictRecordPaths().isEmpty());

        const auto record = conflict("a (conflicted copy 2024-01-02 030405).txt", "a.txt");
        _db->setConflictRecord(record);
        const auto read = _db->conflictRecord(record._path);
        QCOMPARE(read._path, record._path);
        QCOMPARE(read._baseFileId, record._baseFileId);
        QCOMPARE(read._baseModtime, record._baseModtime);
        QCOMPARE(read._baseEtag, record._baseEtag);
        QCOMPARE(read._initialBasePath, record._initialBasePath);
        // Conflict paths are matched with regard to case: the capital A finds nothing.
        QVERIFY(!_db->conflictRecord("A (conflicted copy 2024-01-02 030405).txt").isValid());

        // Two conflict files of one base are two rows.
        _db->setConflictRecord(conflict("a (conflicted copy 2024-01-03 030405).txt", "a.txt"));
        QCOMPARE(_db->conflictRecordPaths().size(), 2);
        // Deletes by conflict path, so the other conflict file of a.txt keeps its record.
        _db->deleteConflictRecord(record._path);
        QCOMPARE(_db->conflictRecordPaths(),
                 QByteArrayList({"a (conflicted copy 2024-01-03 030405).txt"}));
    }

    void testCaseClashConflictRecords()
    {
        // Unlike the plain conflicts above, where a base may have several rows, this table keeps
        // one row for a base path. The two records differ in path and share the base Dir/a.txt.
        _db->setCaseConflictRecord(conflict("Dir/a (case clash from 1).txt", "Dir/a.txt"));
        // A new case clash of the same base replaces the old row.
        _db->setCaseConflictRecord(conflict("Dir/a (case clash from 2).txt", "Dir/a.txt"));
        QCOMPARE(_db->caseClashConflictRecordPaths(),
                 QByteArrayList({"Dir/a (case clash from 2).txt"}));

        // A record can be reached from either end, by the base path or by the path of the conflict
        // file, and both lookups must lead to the same row.
        const auto byBase = _db->caseConflictRecordByBasePath(QStringLiteral("Dir/a.txt"));
        QCOMPARE(byBase._path, QByteArray("Dir/a (case clash from 2).txt"));
        QCOMPARE(byBase._initialBasePath, QByteArray("Dir/a.txt"));
        const auto byPath
            = _db->caseConflictRecordByPath(QStringLiteral("Dir/a (case clash from 2).txt"));
        QCOMPARE(byPath._baseFileId, QByteArray("id1"));
        // The lookup by path is exact, even though these records exist because of names that
        // differ in case.
        QVERIFY(!_db->caseConflictRecordByPath(QStringLiteral("dir/a (case clash from 2).txt"))
                     .isValid());

        // Deleting by conflict path must also end the lookup by base path, which then reports -1
        // like any absent record.
        _db->deleteCaseClashConflictByPathRecord(QStringLiteral("Dir/a (case clash from 2).txt"));
        QVERIFY(_db->caseClashConflictRecordPaths().isEmpty());
        QCOMPARE(_db->caseConflictRecordByBasePath(QStringLiteral("Dir/a.txt"))._baseModtime,
                 qint64(-1));
    }

    void testConflictFileBaseName()
    {
        // A file record whose id matches the conflict stored below. Its path shares nothing with
        // the conflict's name, which tells apart the two ways of finding the base.
        SyncJournalFileRecord base;
        base._path = "Renamed/base.txt";
        base._type = ItemTypeFile;
        base._fileId = "00000042oc";
        QVERIFY(_db->setFileRecord(base));

        // The record's base file id wins over the name.
        const QByteArray conflictName = "other (conflicted copy 2024-01-02 030405).txt";
        // Both the file name and the stored base path say other.txt. The id 00000042oc leads to
        // the file record instead, so the answer follows a base file that was renamed after the
        // conflict arose.
        _db->setConflictRecord(conflict(conflictName, "other.txt", "00000042oc"));
        QCOMPARE(_db->conflictFileBaseName(conflictName), QByteArray("Renamed/base.txt"));

        // No file with that id: the name tells.
        const QByteArray orphan = "lost (conflicted copy 2024-01-02 030405).txt";
        _db->setConflictRecord(conflict(orphan, "lost.txt", "nobody"));
        QCOMPARE(_db->conflictFileBaseName(orphan),
                 Utility::conflictFileBaseNameFromPattern(orphan));
        // The comparison above would also hold if both sides were empty, so this check makes sure
        // that the name really yielded a base.
        QVERIFY(!_db->conflictFileBaseName(orphan).isEmpty());

        // With neither a record nor a conflict marker in the name there is no base, and the result
        // is empty.
        QVERIFY(_db->conflictFileBaseName("plain.txt").isEmpty());
    }

    // ---- selective sync

    void testSelectiveSyncLists()
    {
        // The lists are stored per type. "B" is given without a trailing slash and is read back as
        // "B/", the form that findPathInSelectiveSyncList is tested with.
        QVERIFY(_db->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                          {QStringLiteral("A/"), QStringLiteral("B")}));
        QVERIFY(_db->setSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList,
                                          {QStringLiteral("C")}));

        // Starts as false, so the check below passes only if the call reports success itself.
        bool ok = false;
        auto blocked = _db->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok);
        QVERIFY(ok);
        // Sorted here to keep the test independent of the order in which the rows are read.
        blocked.sort();
        QCOMPARE(blocked, QStringList({QStringLiteral("A/"), QStringLiteral("B/")}));

        // Writing an empty list clears this type and counts as success. The allow list still holds
        // C/ afterwards, so a write must touch only rows of its own type.
        QVERIFY(_db->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, {}));
        QVERIFY(_db->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok).isEmpty());
        QVERIFY(ok);
        QCOMPARE(_db->getSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList, &ok),
                 QStringList{QStringLiteral("C/")});
    }

    void testFailedSelectiveSyncWriteKeepsOldList()
    {
        QVERIFY(_db->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                          {QStringLiteral("Old/")}));
        // The journal has to let go of the file before execRaw can change it, otherwise the
        // trigger could not be created.
        _db->close();
        // The trigger refuses the single path Bad/ and accepts others. The write below thus
        // contains one acceptable and one refused entry, which a refusal of all inserts would not
        // test.
        QCOMPARE(
            execRaw(
                _dbPath,
                "CREATE TRIGGER refuse_bad BEFORE INSERT ON selectivesync WHEN NEW.path = 'Bad/' "
                "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"),
            QString());

        // A half-written list would start syncing Old/: nothing of the write may stay.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^SQL error when inserting into selective sync")));
        // The whole call reports failure although New/ by itself was acceptable. The list read
        // next must be the old one, neither empty nor just New/.
        QVERIFY(!_db->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                           {QStringLiteral("New/"), QStringLiteral("Bad/")}));
        bool ok = false;
        QCOMPARE(_db->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok),
                 QStringList{QStringLiteral("Old/")});
        QVERIFY(ok);

        // The journal goes on working, and the write is kept across a reopen.
        QVERIFY(_db->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                          {QStringLiteral("New/")}));
        // Closing drops the connection, so the next read comes from the file and shows that the
        // write was committed. The trigger is still in place but does not match New/.
        _db->close();
        QCOMPARE(_db->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok),
                 QStringList{QStringLiteral("New/")});
    }

    // SQLite does not create parent folders, so opening this journal fails. ok starts as true to
    // prove that the read sets it to false. Without it the caller could not tell a failed read
    // from a list that is empty.
    void testSelectiveSyncListOfUnopenableJournal()
    {
        SyncJournalDb db(_dir.filePath(QStringLiteral("missing-folder/.sync_x.db")));
        bool ok = true;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Error opening the db:")));
        QVERIFY(db.getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok).isEmpty());
        QVERIFY(!ok);
        QVERIFY(!db.setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                         {QStringLiteral("A/")}));
    }

    // The lists are sorted and their entries end in a slash. An entry covers the folder itself and
    // what lies below it, and "/" covers any path, the empty one included.
    void testFindPathInSelectiveSyncList_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("found");
        const QStringList root{QStringLiteral("/")};
        QTest::newRow("root, any path") << root << "x/y" << true;
        QTest::newRow("root, empty path") << root << "" << true;
        const QStringList a{QStringLiteral("A/")};
        QTest::newRow("the entry") << a << "A" << true;
        QTest::newRow("below the entry") << a << "A/B/c" << true;
        // The trailing slash of the entry A/ keeps AB out; a comparison with a bare "A" would let
        // it match.
        QTest::newRow("sibling with the prefix") << a << "AB" << false;
        QTest::newRow("empty list") << QStringList() << "A" << false;
        // In sort order A/B/ lies between A/ and the path A/X. A search that looks only at the
        // entry just before the path finds A/B/, which does not cover it, and misses A/.
        const QStringList nested{QStringLiteral("A/"), QStringLiteral("A/B/")};
        QTest::newRow("nested entry, path below the outer one") << nested << "A/X" << true;
        QTest::newRow("nested entry, path below the inner one") << nested << "A/B/c" << true;
        QTest::newRow("nested entry, unrelated") << nested << "C" << false;
        // For A/C/X/y the search has to get past A/C/D/ and A/B/ before it reaches A/, the entry
        // that does cover the path.
        const QStringList several{QStringLiteral("A/"), QStringLiteral("A/B/"),
                                  QStringLiteral("A/C/D/"), QStringLiteral("B/")};
        QTest::newRow("deep nesting") << several << "A/C/X/y" << true;
        QTest::newRow("case counts") << several << "b/x" << false;
    }
    void testFindPathInSelectiveSyncList()
    {
        QFETCH(QStringList, list);
        QFETCH(QString, path);
        QFETCH(bool, found);
        // Guards the test data: a list in the wrong order would break what the function relies on,
        // and its answer would mean nothing.
        QVERIFY(std::is_sorted(list.cbegin(), list.cend()));
        QCOMPARE(SyncJournalDb::findPathInSelectiveSyncList(list, path), found);
    }

    // ---- pin states

    void testPinStatesWithoutEntries()
    {
        // With no rows the raw state is Inherited, meaning nothing is stored for the path, while
        // the effective state falls back to AlwaysLocal. The results are dereferenced because they
        // can also be empty, which testPinStatesOfUnopenableJournal covers.
        auto pins = _db->internalPinStates();
        QCOMPARE(*pins.rawForPath("any/path"), PinState::Inherited);
        QCOMPARE(*pins.effectiveForPath("any/path"), PinState::AlwaysLocal);
        QCOMPARE(*pins.effectiveForPathRecursive("any/path"), PinState::AlwaysLocal);
        QCOMPARE(*pins.effectiveForPathRecursive(QByteArray()), PinState::AlwaysLocal);
        QVERIFY(pins.rawList()->isEmpty());
    }

    void testPinStateInheritance_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<PinState>("raw");
        QTest::addColumn<PinState>("effective");
        QTest::addColumn<PinState>("recursive");
        // Root OnlineOnly, A AlwaysLocal, A/I Inherited, AB Unspecified.
        QTest::newRow("root") << QByteArray() << PinState::OnlineOnly << PinState::OnlineOnly
                              << PinState::Inherited;
        QTest::newRow("A") << QByteArray("A") << PinState::AlwaysLocal << PinState::AlwaysLocal
                           << PinState::AlwaysLocal;
        // Nothing is stored for A/b, so raw is Inherited and the effective state comes from the
        // nearest ancestor with a real one: A, not the root.
        QTest::newRow("below A") << QByteArray("A/b") << PinState::Inherited
                                 << PinState::AlwaysLocal << PinState::AlwaysLocal;
        QTest::newRow("stored Inherited looks further up")
            << QByteArray("A/I") << PinState::Inherited << PinState::AlwaysLocal
            << PinState::AlwaysLocal;
        QTest::newRow("below stored Inherited") << QByteArray("A/I/x") << PinState::Inherited
                                                << PinState::AlwaysLocal << PinState::AlwaysLocal;
        // B has no entry of its own or above it except the root, so it takes OnlineOnly from
        // there.
        QTest::newRow("B") << QByteArray("B") << PinState::Inherited << PinState::OnlineOnly
                           << PinState::OnlineOnly;
        // AB/x inherits Unspecified from AB. Matching on the bare prefix "A" would wrongly yield
        // AlwaysLocal.
        QTest::newRow("AB is no child of A") << QByteArray("AB/x") << PinState::Inherited
                                             << PinState::Unspecified << PinState::Unspecified;
    }
    void testPinStateInheritance()
    {
        QFETCH(QByteArray, path);
        QFETCH(PinState, raw);
        QFETCH(PinState, effective);
        QFETCH(PinState, recursive);

        auto pins = _db->internalPinStates();
        // The empty path stands for the root of the sync folder. Writes through this object land
        // in the journal and are visible to its reads at once.
        pins.setForPath(QByteArray(), PinState::OnlineOnly);
        pins.setForPath("A", PinState::AlwaysLocal);
        pins.setForPath("A/I", PinState::Inherited);
        pins.setForPath("AB", PinState::Unspecified);

        QCOMPARE(*pins.rawForPath(path), raw);
        QCOMPARE(*pins.effectiveForPath(path), effective);
        // The recursive state is the effective one if nothing below deviates, and Inherited if
        // something does. The root is OnlineOnly but A below it is AlwaysLocal, so the answer is
        // Inherited. For A the stored Inherited at A/I is no deviation, and the answer stays
        // AlwaysLocal.
        QCOMPARE(*pins.effectiveForPathRecursive(path), recursive);
    }

    void testPinStateWipeAndStaleEntries()
    {
        auto pins = _db->internalPinStates();
        pins.setForPath(QByteArray(), PinState::AlwaysLocal);
        for (const QByteArray path : {"A", "A/x", "AB"})
            pins.setForPath(path, PinState::OnlineOnly);

        // Removes A and A/x but not AB, which shares the first letter without lying below A.
        pins.wipeForPathAndBelow("A");
        auto list = *pins.rawList();
        std::sort(list.begin(), list.end());
        QCOMPARE(list,
                 (QList<QPair<QByteArray, PinState>>(
                     {{QByteArray(), PinState::AlwaysLocal}, {"AB", PinState::OnlineOnly}})));

        // Only AB has a file record; the root entry stays without one.
        SyncJournalFileRecord record;
        record._path = "AB";
        record._type = ItemTypeDirectory;
        QVERIFY(_db->setFileRecord(record));
        // A pin without a file record, which the cleanup has to remove. AB survives through the
        // record stored just above. The root entry is exempt, as losing it would change the state
        // that other paths inherit.
        pins.setForPath("gone", PinState::OnlineOnly);
        _db->deleteStaleFlagsEntries();
        list = *pins.rawList();
        std::sort(list.begin(), list.end());
        QCOMPARE(list,
                 (QList<QPair<QByteArray, PinState>>(
                     {{QByteArray(), PinState::AlwaysLocal}, {"AB", PinState::OnlineOnly}})));

        // For the root, "and below" means the whole table, including the root's own entry.
        pins.wipeForPathAndBelow(QByteArray());
        QVERIFY(pins.rawList()->isEmpty());
    }

    void testPinStatesOfUnopenableJournal()
    {
        SyncJournalDb db(_dir.filePath(QStringLiteral("missing-folder/.sync_x.db")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Error opening the db:")));
        // An empty optional means the state could not be read. That differs from Inherited, the
        // answer of a working journal that has no entry.
        QVERIFY(!db.internalPinStates().rawForPath("A"));
        // Announced again because one ignoreMessage call covers one message, and the second query
        // tries to open the journal anew.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Error opening the db:")));
        QVERIFY(!db.internalPinStates().effectiveForPath("A"));
    }

    // ---- locked encrypted folders

    void testE2EeLockedFolders()
    {
        QVERIFY(_db->e2EeLockedFolder("id1").isEmpty());
        // A folder id holds one token, so the second write replaces token-a instead of adding a
        // row.
        _db->setE2EeLockedFolder("id1", "token-a");
        _db->setE2EeLockedFolder("id1", "token-b");
        _db->setE2EeLockedFolder("id2", "token-c");
        QCOMPARE(_db->e2EeLockedFolder("id1"), QByteArray("token-b"));
        auto all = _db->e2EeLockedFolders();
        std::sort(all.begin(), all.end());
        QCOMPARE(all,
                 (QList<QPair<QByteArray, QByteArray>>({{"id1", "token-b"}, {"id2", "token-c"}})));
        _db->deleteE2EeLockedFolder("id1");
        QCOMPARE(_db->e2EeLockedFolders().size(), 1);
    }

    // The highest metadata counter seen per encrypted folder: a lower one never replaces it,
    // and it outlives the connection.
    void testE2eMetadataCounters()
    {
        QCOMPARE(_db->e2eMetadataCounter("id1"), quint64(0));
        QVERIFY(_db->raiseE2eMetadataCounter("id1", 19));
        // Returns true although 18 is below the stored 19 and changes nothing: the result tells
        // whether the database call worked, not whether the counter moved. A false result is
        // tested in testFailedWritesAreLogged.
        QVERIFY(_db->raiseE2eMetadataCounter("id1", 18));
        QVERIFY(_db->raiseE2eMetadataCounter("id2", 3));
        QCOMPARE(_db->e2eMetadataCounter("id1"), quint64(19));
        QVERIFY(_db->raiseE2eMetadataCounter("id1", 20));
        // The first journal must release the file before the second one can use it. The second is
        // not opened explicitly; its first query does that.
        _db->close();
        SyncJournalDb again(_dbPath);
        QCOMPARE(again.e2eMetadataCounter("id1"), quint64(20));
        QCOMPARE(again.e2eMetadataCounter("id2"), quint64(3));
        // An unknown folder reads as 0, so a caller cannot tell it from a stored 0.
        QCOMPARE(again.e2eMetadataCounter("id3"), quint64(0));
    }

    // ---- failed writes are not silent

    void testFailedWritesAreLogged_data()
    {
        // Each row names the table whose inserts are refused. A new row also needs a branch in the
        // test function, otherwise nothing is written, the announced warning does not come and the
        // row fails.
        QTest::addColumn<QByteArray>("table");
        QTest::newRow("conflicts") << QByteArray("conflicts");
        QTest::newRow("caseconflicts") << QByteArray("caseconflicts");
        QTest::newRow("downloadinfo") << QByteArray("downloadinfo");
        QTest::newRow("uploadinfo") << QByteArray("uploadinfo");
        QTest::newRow("blacklist") << QByteArray("blacklist");
        QTest::newRow("flags") << QByteArray("flags");
        QTest::newRow("key_value_store") << QByteArray("key_value_store");
        QTest::newRow("e2EeLockedFolders") << QByteArray("e2EeLockedFolders");
        QTest::newRow("e2eMetadataCounters") << QByteArray("e2eMetadataCounters");
        QTest::newRow("metadata") << QByteArray("metadata");
    }
    void testFailedWritesAreLogged()
    {
        QFETCH(QByteArray, table);
        // Closed first so that the trigger can be installed. The compare with an empty string also
        // catches a misspelt table name, for which SQLite reports an error.
        _db->close();
        QCOMPARE(refuseInserts(_dbPath, table), QString());

        // This is the actual check for the calls below whose result is not tested: if the warning
        // is not logged, Qt Test fails the test.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^database error: .*refused by test")));
        if (table == "conflicts") {
            _db->setConflictRecord(conflict("c", "b"));
        } else if (table == "caseconflicts") {
            _db->setCaseConflictRecord(conflict("c", "b"));
        } else if (table == "downloadinfo") {
            SyncJournalDb::DownloadInfo info;
            // Needed to reach the insert. An info that is not valid would lead to a delete, which
            // the trigger does not refuse. The same holds for the upload branch.
            info._valid = true;
            _db->setDownloadInfo(QStringLiteral("f"), info);
        } else if (table == "uploadinfo") {
            SyncJournalDb::UploadInfo info;
            info._valid = true;
            _db->setUploadInfo(QStringLiteral("f"), info);
        } else if (table == "blacklist") {
            _db->setErrorBlacklistEntry(blacklistEntry(QStringLiteral("f")));
        } else if (table == "flags") {
            _db->internalPinStates().setForPath("f", PinState::OnlineOnly);
        } else if (table == "key_value_store") {
            _db->keyValueStoreSet(QStringLiteral("k"), 1);
        } else if (table == "e2EeLockedFolders") {
            _db->setE2EeLockedFolder("id", "token");
        } else if (table == "e2eMetadataCounters") {
            // Here the failure must also reach the caller, since a counter that was not saved
            // could not hold off a lower one later.
            QVERIFY(!_db->raiseE2eMetadataCounter("id", 1));
        } else if (table == "metadata") {
            SyncJournalFileRecord record;
            record._path = "f";
            // Writing a file record returns a result that carries the error text, so the cause is
            // checked in the return value as well as in the log.
            const auto result = _db->setFileRecord(record);
            QVERIFY(!result);
            QVERIFY(result.error().contains(QLatin1String("refused by test")));
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// afterwards because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSyncJournalDbState)
#include "testsyncjournaldbstate.moc"
