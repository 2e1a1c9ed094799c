// The per-folder run log as files in the real per-user data folder: its name per folder, the
// folder line and header, run, lap, item and finish lines, rotation above 10 MiB, the hidden
// mark, and a data folder that cannot be written.
#include "folders/syncrunfilelog.h"

#include "fileattributes.h"
#include "testutils.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

using namespace ZAV;

namespace {

// Second line of every new log file, compared whole. It names 15 columns; an item row fills them
// in this order, but with bare bars and one more bar at its end.
const QString header = QStringLiteral(
    "# timestamp | duration | file | instruction | dir | modtime | etag | size | fileId | "
    "status | errorString | http result code | other size | other modtime | X-Request-ID");

// Whole seconds with a Z at the end, such as 2023-11-14T22:13:20Z. It goes into the patterns below
// through arg(), so a fraction of a second or a local offset would fail them.
const QString isoTime = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");

// Exactly one final line break is cut off, so "a\nb\n" gives two lines and not a third empty one,
// while an extra blank line at the end would still be counted. Empty content gives an empty list,
// where a plain split would give one empty string.
QStringList linesOf(const QString &path)
{
    QString text = QString::fromUtf8(TestUtils::readFile(path));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Nearly every column gets a value of its own, so two swapped columns show up in the compared row.
// The error text stays unset and must come out as an empty column.
SyncFileItem uploadedItem()
{
    SyncFileItem item;
    item._file = QStringLiteral("docs/report.txt");
    item._instruction = TARVO_INSTRUCTION_NEW;
    item._direction = SyncFileItem::Up;
    item._modtime = 1700000000;
    item._etag = "5f2a";
    item._size = 1234;
    item._fileId = "00000042ocabc";
    item._status = SyncFileItem::Success;
    item._httpErrorCode = 201;
    item._previousSize = 1000;
    item._previousModtime = 1690000000;
    // The same moment as _modtime 1700000000, but only its 22:13:20 part is expected in the row.
    item._responseTimeStamp = "Tue, 14 Nov 2023 22:13:20 GMT";
    item._requestId = "a1b2c3";
    return item;
}

} // namespace

// Qt Test runs cleanup() after each test function and each data row, so every case begins without
// a data folder and makes the files it needs. Only _dataDir, set once in initTestCase(), is shared
// between them.
class TestSyncRunFileLog : public QObject
{
    Q_OBJECT

    QString _dataDir;

    QString logOf(const QString &name) const { return _dataDir + QLatin1Char('/') + name; }

    // The rows between the start line and the finish line of one run with the item.
    QStringList rowsFor(const SyncFileItem &item)
    {
        const QString folder = QStringLiteral("/rows/Sync/");
        // A later run would append to an existing file, and the fixed positions used below would
        // then point at lines of an earlier run.
        QFile::remove(logOf(QStringLiteral("Sync_sync.log")));
        SyncRunFileLog log;
        log.start(folder);
        log.logItem(item);
        log.finish();
        const QStringList lines = linesOf(logOf(QStringLiteral("Sync_sync.log")));
        // Folder line, header and start line come first and the finish line last, so size - 4
        // lines from index 3 are the rows. Five lines give mid(3, 1), the one row; four give
        // mid(3, 0), an empty list for an item that is not logged.
        return lines.mid(3, lines.size() - 4);
    }

private slots:
    void initTestCase()
    {
        // Both names are part of the path that AppDataLocation gives, so they have to be set
        // before it is asked for. They also keep the test in a folder of its own.
        QCoreApplication::setOrganizationName(QStringLiteral("TavrelTest"));
        QCoreApplication::setApplicationName(QStringLiteral("runlog"));
        _dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // cleanup() deletes this folder with all it holds, so the path is checked first: an empty
        // or unexpected location stops the tests here.
        QVERIFY(_dataDir.startsWith(QDir::homePath()));
    }

    // Also runs after a failed or skipped case, so leftovers of one case cannot change the file
    // name or the line count of the next.
    void cleanup() { QDir(_dataDir).removeRecursively(); }

    void testOneRunWritesTheFormat()
    {
        // The data folder and the folders above it need not exist yet.
        QVERIFY(!QFileInfo::exists(_dataDir));
        const QString folder = QStringLiteral("/home/user/Sync/");
        SyncRunFileLog log;
        log.start(folder);
        // Gives the lap a step that can be measured: the check further down wants at least 20
        // msec.
        QTest::qWait(20);
        log.logLap(QStringLiteral("Propagation starts"));
        log.logItem(uploadedItem());
        log.finish();

        const QString file = logOf(QStringLiteral("Sync_sync.log"));
        QVERIFY(Platform::hasHiddenAttribute(file));
        const QStringList lines = linesOf(file);
        // In order: folder, header, start, lap, item, finish. The checks by index below rely on
        // this count.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.at(0), folder);
        QCOMPARE(lines.at(1), header);
        QVERIFY2(QRegularExpression(QStringLiteral("^#=#=#=# Syncrun started %1$").arg(isoTime))
                     .match(lines.at(2))
                     .hasMatch(),
                 qPrintable(lines.at(2)));
        // A lap mark has one "#=" more than the start and finish marks. The first capture is the
        // time since the previous mark, the second the time since the start.
        const QRegularExpressionMatch lap
            = QRegularExpression(QStringLiteral("^#=#=#=#=# Propagation starts %1 \\(last step: "
                                                "(\\d+) msec, total: (\\d+) msec\\)$")
                                     .arg(isoTime))
                  .match(lines.at(3));
        QVERIFY2(lap.hasMatch(), qPrintable(lines.at(3)));
        QVERIFY(lap.captured(1).toInt() >= 20);
        // The instruction goes out as the number 8, the direction as 1 and the status as 13. The
        // two empty columns are the duration and the error text, and the row ends with a bar after
        // the request id.
        QCOMPARE(lines.at(4),
                 QStringLiteral("22:13:20||docs/report.txt|8|1|1700000000|5f2a|1234|00000042ocabc|"
                                "13||201|1000|1690000000|a1b2c3|"));
        // Same captures as for the lap. With a lap step of 20 and a last step of 1, the total has
        // to be 21 or more; the comparison is not for equality, as whole milliseconds may lose a
        // little in each step.
        const QRegularExpressionMatch finish
            = QRegularExpression(QStringLiteral("^#=#=#=# Syncrun finished %1 \\(last step: "
                                                "(\\d+) msec, total: (\\d+) msec\\)$")
                                     .arg(isoTime))
                  .match(lines.at(5));
        QVERIFY2(finish.hasMatch(), qPrintable(lines.at(5)));
        // The last step counts from the lap; the total from the start.
        QVERIFY(finish.captured(2).toInt() >= lap.captured(1).toInt() + finish.captured(1).toInt());
    }

    void testLaterRunsAppendWithoutASecondHeader()
    {
        const QString folder = QStringLiteral("/home/user/Sync/");
        SyncRunFileLog log;
        log.start(folder);
        log.finish();
        log.start(folder);
        log.logItem(uploadedItem());
        log.finish();
        // A new object knows nothing of the earlier runs, so it can only tell from the file itself
        // that folder line and header are already there.
        SyncRunFileLog another;
        another.start(folder);
        another.finish();

        const QStringList lines = linesOf(logOf(QStringLiteral("Sync_sync.log")));
        QCOMPARE(lines.count(header), 1);
        QCOMPARE(lines.count(folder), 1);
        QCOMPARE(lines.filter(QStringLiteral("#=#=#=# Syncrun started ")).size(), 3);
        QCOMPARE(lines.filter(QStringLiteral("#=#=#=# Syncrun finished ")).size(), 3);
        // Folder line and header, three pairs of start and finish, and the one item: 9 lines.
        QCOMPARE(lines.size(), 2 + 3 * 2 + 1);
    }

    void testAStartWhileOpenGoesToTheFileChosenAnew()
    {
        SyncRunFileLog log;
        log.start(QStringLiteral("/a/First/"));
        // No finish() comes before this second start. The first file therefore ends after its
        // start line with 3 lines, while the second gets folder, header, start, item and finish.
        log.start(QStringLiteral("/a/Second/"));
        log.logItem(uploadedItem());
        log.finish();
        QCOMPARE(linesOf(logOf(QStringLiteral("First_sync.log"))).size(), 3);
        QCOMPARE(linesOf(logOf(QStringLiteral("Second_sync.log"))).size(), 5);
    }

    void testLinesWithoutAnOpenFileAreLost()
    {
        SyncRunFileLog log;
        log.logLap(QStringLiteral("nothing"));
        log.logItem(uploadedItem());
        log.finish();
        log.start(QStringLiteral("/a/Sync/"));
        log.finish();
        log.logItem(uploadedItem());
        log.finish();
        // Folder, header, start and finish of the one real run. The calls before start() and after
        // finish() add nothing, not even a second finish line.
        QCOMPARE(linesOf(logOf(QStringLiteral("Sync_sync.log"))).size(), 4);
    }

    // The folders of a row are logged one after the other into the same data folder, so each name
    // depends on those before it. A file belongs to the folder on its first line; if that is
    // another one, the next parent's name is put in front. "/b/u/Sync/" finds Sync_sync.log held
    // by "/a/Sync/" and so takes u_Sync_sync.log.
    void testNamesPerFolder_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("names");

        QTest::newRow("two folders of one name")
            << QStringList{"C:/a/Sync/", "D:/b/Sync/", "C:/a/Sync/", "D:/b/Sync/"}
            << QStringList{"Sync_sync.log", "b_Sync_sync.log", "Sync_sync.log", "b_Sync_sync.log"};
        // The first part of a path here is empty.
        QTest::newRow("paths from the root")
            << QStringList{"/a/Sync/", "/b/u/Sync/", "/c/home/u/Sync/", "/home/u/Sync/",
                           "/home/u/Sync/"}
            << QStringList{"Sync_sync.log", "u_Sync_sync.log", "home_u_Sync_sync.log",
                           "_home_u_Sync_sync.log", "_home_u_Sync_sync.log"};
        // The comparison with the first line is exact: "/X/Sync/" does not own the file of
        // "/x/Sync/" and moves up one level.
        QTest::newRow("letter case differs") << QStringList{"/x/Sync/", "/X/Sync/"}
                                             << QStringList{"Sync_sync.log", "X_Sync_sync.log"};
    }
    void testNamesPerFolder()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, names);
        // A fresh object per folder, so a folder that comes again has to find its file by the
        // first line on disk. The static lookup must agree with what start() has just used.
        for (int i = 0; i < folders.size(); ++i) {
            SyncRunFileLog log;
            log.start(folders.at(i));
            log.finish();
            const QString file = logOf(names.at(i));
            QVERIFY2(QFileInfo::exists(file), qPrintable(names.at(i)));
            QCOMPARE(linesOf(file).constFirst(), folders.at(i));
            QCOMPARE(SyncRunFileLog::logFileName(_dataDir, folders.at(i)), file);
        }
        // Counts distinct names: the four runs of the first row leave two files, and a stray third
        // would fail here.
        QCOMPARE(QDir(_dataDir).entryList(QDir::Files).size(),
                 QSet<QString>(names.cbegin(), names.cend()).size());
    }

    // Files named in "taken" exist beforehand, each with firstLine on top; "name" is what
    // "C:/Users/user/Sync/" must get in that situation.
    void testNameWhenEveryLevelIsTaken_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("name");

        // The candidates in the order they are tried, from the folder's own name up to the drive.
        const QStringList levels{"Sync_sync.log", "user_Sync_sync.log", "Users_user_Sync_sync.log",
                                 "C:_Users_user_Sync_sync.log"};
        QTest::newRow("ours first") << QStringList{"Sync_sync.log"} << "C:/Users/user/Sync/"
                                    << "Sync_sync.log";
        QTest::newRow("first line differs in case")
            << QStringList{"Sync_sync.log"} << "c:/users/user/sync/"
            << "user_Sync_sync.log";
        // With no parent left, "_1" is added to the longest name. If that is taken too, another
        // "_1" follows, giving "_1_1" and not "_2".
        QTest::newRow("every level") << levels << "D:/elsewhere/"
                                     << "C:_Users_user_Sync_1_sync.log";
        QTest::newRow("every level and the first number")
            << QStringList(levels) + QStringList{"C:_Users_user_Sync_1_sync.log"} << "D:/elsewhere/"
            << "C:_Users_user_Sync_1_1_sync.log";
    }
    void testNameWhenEveryLevelIsTaken()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, firstLine);
        QFETCH(QString, name);
        for (const QString &file : std::as_const(taken))
            QVERIFY(TestUtils::writeFile(logOf(file), firstLine.toUtf8() + "\nmore\n"));
        const QString folder = QStringLiteral("C:/Users/user/Sync/");
        // Asked before start(), so the name must be found without the file being there.
        QCOMPARE(SyncRunFileLog::logFileName(_dataDir, folder), logOf(name));
        SyncRunFileLog log;
        log.start(folder);
        log.finish();
        // In the first row the file exists and keeps its first line; in the others it is new and
        // begins with the folder.
        QCOMPARE(linesOf(logOf(name)).constFirst(), taken.contains(name) ? firstLine : folder);
    }

    void testUnreadableCandidateIsForeign()
    {
        // Permission bits do not stop root from reading, so the case cannot be set up then.
        if (TestUtils::runningAsRoot())
            QSKIP("root reads every file");
        // The first line is the right one, but with mode 0 it cannot be read. The file then counts
        // as another folder's, and the name moves up to a_Sync_sync.log.
        QVERIFY(TestUtils::writeFile(logOf(QStringLiteral("Sync_sync.log")), "/a/Sync/\n"));
        QVERIFY(::chmod(QFile::encodeName(logOf(QStringLiteral("Sync_sync.log"))).constData(), 0)
                == 0);
        QCOMPARE(SyncRunFileLog::logFileName(_dataDir, QStringLiteral("/a/Sync/")),
                 logOf(QStringLiteral("a_Sync_sync.log")));
    }

    void testRotation_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("rotated");
        // 10 * 1024 * 1024 bytes. A file of exactly this size is still appended to; rotation
        // begins one byte above.
        QTest::newRow("exactly 10 MiB") << qint64(10485760) << false;
        QTest::newRow("one byte more") << qint64(10485761) << true;
    }
    void testRotation()
    {
        QFETCH(qint64, size);
        QFETCH(bool, rotated);
        const QString folder = QStringLiteral("/big/Sync/");
        const QString file = logOf(QStringLiteral("Sync_sync.log"));
        // The folder line has to come first, or the file would count as foreign and another name
        // would be chosen. It takes 11 bytes with its line break, so 10485749 filler bytes bring
        // the smaller case to its exact size.
        QByteArray content = folder.toUtf8() + '\n';
        content.append(QByteArray(size - content.size(), 'x'));
        QVERIFY(TestUtils::writeFile(file, content));
        // An older rotated file goes.
        QVERIFY(TestUtils::writeFile(file + QStringLiteral(".1"), "older"));

        SyncRunFileLog log;
        log.start(folder);
        log.finish();

        const QStringList lines = linesOf(file);
        if (rotated) {
            // The whole old log now sits under ".1" in place of "older", and a new file begins
            // with folder, header, start and finish.
            QCOMPARE(QFileInfo(file + QStringLiteral(".1")).size(), size);
            QCOMPARE(lines.size(), 4);
            QCOMPARE(lines.at(0), folder);
            QCOMPARE(lines.at(1), header);
            QVERIFY(Platform::hasHiddenAttribute(file));
        } else {
            // Nothing moved: the older file is untouched, and the log has only grown, without a
            // header, since it already had content.
            QCOMPARE(TestUtils::readFile(file + QStringLiteral(".1")), QByteArray("older"));
            QVERIFY(QFileInfo(file).size() > size);
            QVERIFY(!lines.contains(header));
        }
    }

    void testItemRows_data()
    {
        QTest::addColumn<QByteArray>("timeStamp");
        QTest::addColumn<int>("instruction");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("renameTarget");
        QTest::addColumn<QString>("errorString");
        QTest::addColumn<QString>("row");

        const int newFile = TARVO_INSTRUCTION_NEW;
        const int rename = TARVO_INSTRUCTION_RENAME;
        const int ignore = TARVO_INSTRUCTION_IGNORE;
        const int sync = TARVO_INSTRUCTION_SYNC;
        // The columns after the direction, the same in all rows but the one with an error text.
        const QString rest = QStringLiteral("|1700000000|5f2a|1234|00000042ocabc|13||201|1000|"
                                            "1690000000|a1b2c3|");
        QTest::newRow("HTTP date")
            << QByteArray("Tue, 14 Nov 2023 22:13:20 GMT") << newFile << 1 << QString() << QString()
            << QStringLiteral("22:13:20||docs/report.txt|8|1") + rest;
        QTest::newRow("no time stamp") << QByteArray() << sync << 2 << QString() << QString()
                                       << QStringLiteral("||docs/report.txt|64|2") + rest;
        // Nothing is cut out of a short stamp, and the longer "yesterday" below also goes out
        // whole because it holds no time.
        QTest::newRow("six characters whole")
            << QByteArray("12:345") << newFile << 1 << QString() << QString()
            << QStringLiteral("12:345||docs/report.txt|8|1") + rest;
        QTest::newRow("long without a time")
            << QByteArray("yesterday") << newFile << 1 << QString() << QString()
            << QStringLiteral("yesterday||docs/report.txt|8|1") + rest;
        // Only a rename shows both names; the SYNC item in the next row has a target too and shows
        // the target alone.
        QTest::newRow("rename") << QByteArray() << rename << 1 << QStringLiteral("docs/renamed.txt")
                                << QString()
                                << QStringLiteral("||docs/report.txt -> docs/renamed.txt|4|1")
                + rest;
        QTest::newRow("other instruction with a target")
            << QByteArray() << sync << 1 << QStringLiteral("docs/renamed.txt") << QString()
            << QStringLiteral("||docs/renamed.txt|64|1") + rest;
        // Nothing is quoted: a separator or a line break goes out as it is.
        QTest::newRow("error text unchanged")
            << QByteArray() << sync << 1 << QString() << QStringLiteral("a|b")
            << QStringLiteral("||docs/report.txt|64|1|1700000000|5f2a|1234|00000042ocabc|13|a|b|"
                              "201|1000|1690000000|a1b2c3|");
        // An empty expected row stands for no line at all, here and for direction 0.
        QTest::newRow("ignored") << QByteArray() << ignore << 1 << QString() << QString()
                                 << QString();
        QTest::newRow("no direction")
            << QByteArray() << sync << 0 << QString() << QString() << QString();
    }
    void testItemRows()
    {
        QFETCH(QByteArray, timeStamp);
        QFETCH(int, instruction);
        QFETCH(int, direction);
        QFETCH(QString, renameTarget);
        QFETCH(QString, errorString);
        QFETCH(QString, row);

        SyncFileItem item = uploadedItem();
        item._responseTimeStamp = timeStamp;
        item._instruction = static_cast<SyncInstructions>(instruction);
        item._direction = static_cast<SyncFileItem::Direction>(direction);
        item._renameTarget = renameTarget;
        item._errorString = errorString;
        // Compares lists, so a surplus row fails as well as a wrong one.
        QCOMPARE(rowsFor(item), row.isEmpty() ? QStringList() : QStringList{row});
    }

    void testUnwritableDataFolderLosesTheLines()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root writes everywhere");
        QVERIFY(QDir().mkpath(_dataDir));
        // Read and enter, but no write: the folder can be listed, yet no file can be created in
        // it. The four log calls after this must simply return.
        QVERIFY(::chmod(QFile::encodeName(_dataDir).constData(), 0500) == 0);
        SyncRunFileLog log;
        log.start(QStringLiteral("/a/Sync/"));
        log.logLap(QStringLiteral("Propagation starts"));
        log.logItem(uploadedItem());
        log.finish();
        // Restored before the comparison, because a failing check leaves the method at once, and
        // cleanup() could not delete files from a folder without write permission.
        QVERIFY(::chmod(QFile::encodeName(_dataDir).constData(), 0700) == 0);
        QCOMPARE(QDir(_dataDir).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSyncRunFileLog)
#include "testsyncrunfilelog.moc"
