/*
 * Drives the process-wide Logger through real files in temporary folders and compares the results
 * on disk, in its signals and in the logging rules with fixed expectations. main() takes one of
 * two paths: with the child variable set it runs a short scripted mode and exits, otherwise it
 * points TMPDIR at a folder of its own and runs the test class. Tests that need standard output or
 * an aborting process start this same executable again in a child mode. The logger keeps its
 * settings between tests, so init() supplies a fresh folder and cleanup() resets the logger.
 */
#include "logging/logger.h"
#include "testutils.h"
#include "usertempdir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace ZAV;

// Enabled from debug up, so linePattern gets its debug line without a rule. The two categories
// below start at info, which lets logRules see debug output switched on by rules alone.
Q_LOGGING_CATEGORY(lcTest, "brennicdrive.test.logger", QtDebugMsg)
Q_LOGGING_CATEGORY(lcHalvixRules, "halvix.test.rules", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBrennicRules, "brennicdrive.test.rules", QtInfoMsg)

namespace {

// A non-empty value turns the process into a child: main() checks it before it creates an
// application or a test object.
const char childModeVariable[] = "TAVREL_LOGGER_CHILD";
// Carries the log path from crashLogOnFatal to the child; the "stdout" mode does not read it.
const char childLogVariable[] = "TAVREL_LOGGER_CHILD_LOG";

// Decompresses a gzip file; false when it is not gzip or its data or checksum is damaged
// (zlib would otherwise pass a plain file through unchanged).
bool gunzip(const QString &path, QByteArray *content)
{
    gzFile file = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return false;
    // Data is appended piece by piece and *content is not cleared first, so callers pass an empty
    // array.
    char buffer[65536];
    int read = 0;
    while ((read = gzread(file, buffer, sizeof(buffer))) > 0)
        content->append(buffer, read);
    // Has to be asked before gzclose(), which frees the handle.
    const bool direct = gzdirect(file);
    const int closed = gzclose(file);
    // gzread() ends with 0 at the end of the data and -1 on an error, and gzclose() reports a
    // stream that stops halfway, so a truncated file fails here even if its first part unpacked
    // well.
    return read == 0 && !direct && closed == Z_OK;
}

QStringList lines(const QByteArray &content)
{
    // "a\nb\n" splits into "a", "b" and an empty tail, which is dropped to give 2 lines. Empty
    // content splits into one empty string and so gives 0 lines, which the flushing test relies
    // on. A last line without a newline still counts.
    QStringList result = QString::fromUtf8(content).split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

QString minuteStamp(const QDateTime &time)
{
    // Must match the stamp at the front of log file names, for example 20200101_0001. The C locale
    // keeps the digits and format independent of the user's settings.
    return QLocale::c().toString(time, QStringLiteral("yyyyMMdd_HHmm"));
}

int filePermissions(const QString &path)
{
    struct stat st
    { };
    // lstat() describes a symbolic link itself instead of its target, so a link in place of a file
    // cannot pass for the file. The -1 for a failed call equals no mode a test expects.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Drops the file type bits: a folder with st_mode 040700 gives 0700.
    return st.st_mode & 07777;
}

QString crashLogPath()
{
    // Worked out anew on each call, because the user folder follows the current TMPDIR. For a
    // child's crash log the call has to be made while TMPDIR names the child's folder.
    return Platform::userTempPath() + QStringLiteral("/Tavrel-crash.log");
}

// Points TMPDIR somewhere else for the life of the object.
class TempDirOverride
{
public:
    // The old value is read in the initialiser, before the body overwrites it. main() has set
    // TMPDIR by the time a test creates one of these, so there is a value to put back.
    explicit TempDirOverride(const QString &path)
        : _saved(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(path));
    }
    ~TempDirOverride() { qputenv("TMPDIR", _saved); }

private:
    QByteArray _saved;
};

// Child process modes: things that end or take over the process.
int runChild(const QByteArray &mode)
{
    // No test runner has replaced the message handler in a child, so messages take the logger's
    // own route here.
    Logger *logger = Logger::instance();
    if (mode == "stdout") {
        // "-" selects standard output instead of a file name.
        logger->setLogFile(QStringLiteral("-"));
        qCInfo(lcTest, "to stdout");
        // One info line is below the group of ten that is flushed by itself, so the log is closed
        // before the process ends.
        logger->setLogFile(QString());
        return 0;
    }
    if (mode == "fatal") {
        logger->setLogFile(qEnvironmentVariable(childLogVariable));
        // 25 lines are more than the 20 the crash log keeps, so the parent can check that the
        // oldest ones drop out.
        for (int i = 1; i <= 25; ++i)
            qCInfo(lcTest, "line %d", i);
        // qFatal() aborts the process, so control does not reach the return below from this
        // branch.
        qFatal("fatal end");
    }
    // An unknown mode ends with a code other than 0, so a misspelt mode name fails the parent's
    // exit code check.
    return 2;
}

} // namespace

// QTest finds the private slots through the meta-object and runs init() and cleanup() around each
// data row. The rows share one Logger, so a test that changes a setting cleanup() does not reset,
// such as the debug switch in logRules, has to put it back itself.
class TestLogger : public QObject
{
    Q_OBJECT

private:
    // The shared instance, not owned here. It is fetched when the test object is built, which
    // main() does after it has set TMPDIR.
    Logger *_logger = Logger::instance();
    // Replaced by init() for each row; dropping the old object deletes its folder. cleanup() has
    // closed the log files in it by then.
    std::unique_ptr<QTemporaryDir> _dir;

    QString path(const QString &name) const { return _dir->filePath(name); }

    QStringList logFiles(const QString &pattern) const
    {
        // Sorted by name, so tests can compare the result with a complete expected list.
        return QDir(_dir->path()).entryList({pattern}, QDir::Files, QDir::Name);
    }

    // The test runner's handler, kept from initTestCase() until cleanupTestCase() puts it back.
    QtMessageHandler _testHandler = nullptr;

private slots:
    // The test runner puts its own message handler in place of the logger's; hand every
    // message back to the logger as its handler would (the child processes use the real one).
    void initTestCase()
    {
        // qInstallMessageHandler() returns the handler it replaces. A message handler is a plain
        // function pointer, so the lambda cannot capture _logger and asks for the instance
        // instead.
        _testHandler = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                Logger::instance()->doLog(type, context, message);
            });
    }

    void cleanupTestCase() { qInstallMessageHandler(_testHandler); }

    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        // A failed check in init() makes QTest skip the test function, so no test runs without a
        // folder.
        QVERIFY(_dir->isValid());
    }

    void cleanup()
    {
        // A failed check returns from a test early, but cleanup() still runs. The files are closed
        // and the settings cleared here, so that a failure in one test does not spill over into
        // the next.
        _logger->setLogFile(QString());
        _logger->setPermanentDeleteLogFile(QString());
        _logger->setLogDir(QString());
        _logger->setLogExpire(0);
        _logger->setLogFlush(false);
        _logger->setLogRules({});
    }

    void linePattern_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("pattern");
        // Time, type, category, file:line; the function only on debug lines; a tab before
        // the message.
        const QString head = QStringLiteral(
            R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} \[ %1 brennicdrive\.test\.logger )"
            R"(\S*testlogger\.cpp:\d+ \])");
        const QString message = QStringLiteral(":\tthe message$");
        // Allows for whatever the compiler puts around the function name. A full debug line ends
        // like "testlogger.cpp:182 ]\t[ void TestLogger::linePattern() ]:\tthe message", while the
        // other types go straight from the first bracket to the colon.
        const QString function = QStringLiteral(R"(\t\[ [^\]]*linePattern[^\]]* \])");
        QTest::newRow("debug") << int(QtDebugMsg)
                               << head.arg(QStringLiteral("debug")) + function + message;
        QTest::newRow("info") << int(QtInfoMsg) << head.arg(QStringLiteral("info")) + message;
        QTest::newRow("warning") << int(QtWarningMsg)
                                 << head.arg(QStringLiteral("warning")) + message;
    }

    void linePattern()
    {
        QFETCH(int, type);
        QFETCH(QString, pattern);
        _logger->setLogFile(path(QStringLiteral("pattern.log")));
        switch (type) {
        case QtDebugMsg:
            qCDebug(lcTest) << "the message";
            break;
        case QtInfoMsg:
            qCInfo(lcTest) << "the message";
            break;
        default:
            qCWarning(lcTest) << "the message";
        }
        // Debug and info lines may still wait in the buffer; closing the file brings them to disk
        // before it is read.
        _logger->setLogFile(QString());
        const QStringList written = lines(TestUtils::readFile(path(QStringLiteral("pattern.log"))));
        QCOMPARE(written.size(), 1);
        QVERIFY2(QRegularExpression(pattern).match(written.first()).hasMatch(),
                 qPrintable(written.first()));
    }

    // Error texts of the network layer name the request URL; an edit-locally token in it does
    // not reach the file.
    void pathTokenRedacted()
    {
        // A run of 128 equal letters cannot occur in the rest of the line by chance, so finding it
        // means the token got through.
        const QString token = QString(128, QLatin1Char('k'));
        _logger->setLogFile(path(QStringLiteral("token.log")));
        // The concatenation makes a QString, which would otherwise be printed in quotes with its
        // inner quotes escaped, and the end of the line would not match.
        qCWarning(lcTest).noquote()
            << "Server replied \"404 Not Found\" to \"POST http://cloud.test/ocs/v2.php/apps/"
               "files/api/v1/openlocaleditor/"
                + token + "?path=/a.txt\"";
        _logger->setLogFile(QString());
        const QStringList written = lines(TestUtils::readFile(path(QStringLiteral("token.log"))));
        QCOMPARE(written.size(), 1);
        QVERIFY2(!written.first().contains(token), qPrintable(written.first()));
        // The text around the token has to survive: the path before it and the query after it are
        // still there, and only the token itself is replaced.
        QVERIFY2(
            written.first().endsWith(QStringLiteral("openlocaleditor/[redacted]?path=/a.txt\"")),
            qPrintable(written.first()));
    }

    // Debug and info lines reach the disk in groups of 10, warnings at once, and every line
    // with the flush setting.
    void flushing_data()
    {
        QTest::addColumn<bool>("flushEachLine");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<int>("expectedOnDisk");
        // The rows sit on both sides of the limit: after 9 info lines the file is still empty,
        // after the 10th it holds all 10.
        QTest::newRow("9 info lines wait") << false << 9 << false << 0;
        QTest::newRow("the 10th flushes") << false << 10 << false << 10;
        QTest::newRow("a warning flushes") << false << 1 << true << 1;
        QTest::newRow("flush setting") << true << 1 << false << 1;
    }

    void flushing()
    {
        QFETCH(bool, flushEachLine);
        QFETCH(int, count);
        QFETCH(bool, warning);
        QFETCH(int, expectedOnDisk);
        const QString file = path(QStringLiteral("flush.log"));
        _logger->setLogFlush(flushEachLine);
        _logger->setLogFile(file);
        for (int i = 0; i < count; ++i) {
            if (warning)
                qCWarning(lcTest, "line %d", i);
            else
                qCInfo(lcTest, "line %d", i);
        }
        // The file is read while the logger still has it open, so just the flushed lines count.
        // Closing it first would write out the rest and hide the difference between the rows.
        QCOMPARE(lines(TestUtils::readFile(file)).size(), expectedOnDisk);
    }

    void setLogFileStandardOutput()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child is this same executable. The variable alone selects the mode, so no arguments
        // are passed.
        env.insert(QLatin1String(childModeVariable), QStringLiteral("stdout"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        // "." does not match a newline, so the pattern accepts exactly one line; further output on
        // the child's standard output would fail the check.
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d .*\]:\tto stdout\n$)"))
                     .match(out)
                     .hasMatch(),
                 qPrintable(out));
    }

    void setLogFileUnwritable()
    {
        QSignalSpy spy(_logger, &Logger::guiMessage);
        // The two folders in between are not created, so the file cannot be opened.
        const QString file = path(QStringLiteral("missing/folder/x.log"));
        _logger->setLogFile(file);
        // There is no event loop between the call and this check, so the signal has to be emitted
        // during setLogFile() itself.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Error"));
        QVERIFY(spy.at(0).at(1).toString().contains(file));
        // A failed open leaves the logger without a file, and the message below must neither
        // create one nor cause trouble.
        QVERIFY(!_logger->isLoggingToFile());
        qCInfo(lcTest, "goes nowhere");
        QVERIFY(!QFile::exists(file));
    }

    // The line that reaches the limit stays in the old file, the next one starts a
    // "halvix.log" file, and the old file is compressed. The line count is process-wide, so
    // the first rotation only syncs with it; the second is measured exactly.
    void rotationAfter50000Lines()
    {
        // The folder has to be set first: enterNextLogFile() creates its file there.
        _logger->setLogDir(_dir->path());
        _logger->enterNextLogFile(QStringLiteral("brennicdrive.log"), Logger::Log);
        const QString first = _logger->logFile();
        QVERIFY(QFileInfo(first).fileName().endsWith(QLatin1String("_brennicdrive.log.0")));

        int i = 0;
        // Stops as soon as a line lands in a new file. The bound allows 50001 lines, enough to
        // reach the limit from wherever the shared count stood, and ends the loop if no rotation
        // comes.
        while (_logger->logFile() == first && i <= 50000)
            qCInfo(lcTest, "sync %d", i++);
        QVERIFY(_logger->logFile() != first);
        QVERIFY(!QFile::exists(first));
        QByteArray firstContent;
        QVERIFY(gunzip(first + QStringLiteral(".gz"), &firstContent));
        const QStringList firstLines = lines(firstContent);
        // i is one past the line that switched files. If "sync 49" opened the new file, i is 50:
        // the old file ends with "sync 48" (i - 2) and the new one starts with "sync 49" (i - 1).
        QVERIFY(firstLines.last().endsWith(QStringLiteral("\tsync %1").arg(i - 2)));

        // The crash log is written on rotation: the 20 lines before the switching one.
        const QStringList crashLines = lines(TestUtils::readFile(crashLogPath()));
        QCOMPARE(crashLines.size(), 20);
        QCOMPARE(crashLines.last(), firstLines.last());

        const QString second = _logger->logFile();
        // The name changes its base: the run began with brennicdrive.log, while files opened by
        // rotation are called halvix.log.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{8}_\d{4}_halvix\.log\.\d+$)"))
                    .match(QFileInfo(second).fileName())
                    .hasMatch());
        // The second file already holds the last sync line, so counting starts at 2 and 49999 more
        // lines fill it to exactly 50000. The file must still be the same one after that.
        for (int n = 2; n <= 50000; ++n)
            qCInfo(lcTest, "second %d", n);
        QCOMPARE(_logger->logFile(), second);
        qCInfo(lcTest, "third 1");
        QVERIFY(_logger->logFile() != second);

        QByteArray secondContent;
        QVERIFY(gunzip(second + QStringLiteral(".gz"), &secondContent));
        const QStringList secondLines = lines(secondContent);
        QCOMPARE(secondLines.size(), 50000);
        QVERIFY(secondLines.first().endsWith(QStringLiteral("\tsync %1").arg(i - 1)));
        QVERIFY(secondLines.last().endsWith(QLatin1String("\tsecond 50000")));
        const QString third = _logger->logFile();
        // The single info line is not flushed yet; closing the file writes it out.
        _logger->setLogFile(QString());
        const QStringList thirdLines = lines(TestUtils::readFile(third));
        QCOMPARE(thirdLines.size(), 1);
        QVERIFY(thirdLines.first().endsWith(QLatin1String("\tthird 1")));
    }

    // With a log file but no log directory there is nothing to rotate into; the file must go
    // on receiving lines rather than being closed.
    void rotationWithoutLogDirKeepsFile()
    {
        const QString file = path(QStringLiteral("direct.log"));
        _logger->setLogFile(file);
        // 50001 lines pass the limit at least once, wherever the process-wide count stood at the
        // start.
        for (int i = 0; i <= 50000; ++i)
            qCInfo(lcTest, "direct %d", i);
        QVERIFY(_logger->isLoggingToFile());
        QCOMPARE(_logger->logFile(), file);
        _logger->setLogFile(QString());
        const QStringList written = lines(TestUtils::readFile(file));
        // The full number shows that no line was lost at the point where a rotation would have
        // happened.
        QCOMPARE(written.size(), 50001);
        QVERIFY(written.last().endsWith(QLatin1String("\tdirect 50000")));
    }

    void indexWithinTheSameMinute()
    {
        _logger->setLogDir(_dir->path());
        for (int attempt = 0; attempt < 3; ++attempt) {
            // An earlier attempt leaves files behind, and existing files raise the index. The log
            // is closed and the folder emptied so that each attempt starts at index 0.
            _logger->setLogFile(QString());
            for (const QString &name : logFiles(QStringLiteral("*")))
                QFile::remove(path(name));
            const QString before = minuteStamp(QDateTime::currentDateTime());
            _logger->enterNextLogFile(QStringLiteral("halvix.log"), Logger::Log);
            const QString first = QFileInfo(_logger->logFile()).fileName();
            _logger->enterNextLogFile(QStringLiteral("halvix.log"), Logger::Log);
            const QString second = QFileInfo(_logger->logFile()).fileName();
            // Equal stamps before and after mean that both names were made in the same minute.
            // Otherwise the attempt says nothing about the index and is repeated, up to 3 times.
            if (minuteStamp(QDateTime::currentDateTime()) != before)
                continue; // crossed a minute: names carry different stamps
            QCOMPARE(first, before + QStringLiteral("_halvix.log.0"));
            QCOMPARE(second, before + QStringLiteral("_halvix.log.1"));
            // Entering the second file has compressed the first, so the folder holds "….log.0.gz"
            // and "….log.1".
            QCOMPARE(logFiles(QStringLiteral("*")),
                     QStringList({first + QStringLiteral(".gz"), second}));
            return;
        }
        QFAIL("every attempt crossed a minute");
    }

    void indexAfterExistingCompressedFile()
    {
        const QDateTime now = QDateTime::currentDateTime();
        // Either stamp may be the one in use when the file is entered.
        for (const QDateTime &time : {now, now.addSecs(60)})
            QVERIFY(TestUtils::writeFile(
                path(minuteStamp(time) + QStringLiteral("_halvix.log.3.gz")), "x"));
        _logger->setLogDir(_dir->path());
        _logger->enterNextLogFile(QStringLiteral("halvix.log"), Logger::Log);
        // The index goes on from the highest one present, and a compressed file counts too: an
        // existing 3 leads to 4.
        QVERIFY2(_logger->logFile().endsWith(QLatin1String("_halvix.log.4")),
                 qPrintable(_logger->logFile()));
    }

    void expiry_data()
    {
        QTest::addColumn<int>("expireHours");
        QTest::addColumn<bool>("oldFileDeleted");
        QTest::newRow("24 hours") << 24 << true;
        QTest::newRow("disabled") << 0 << false;
    }

    void expiry()
    {
        QFETCH(int, expireHours);
        QFETCH(bool, oldFileDeleted);
        // The files differ in one respect each: recent has the same base but a fresh modification
        // time, otherBase is as old but belongs to another log.
        const QString old = path(QStringLiteral("20200101_0000_brennicdrive.log.0.gz"));
        const QString recent = path(QStringLiteral("20200101_0001_brennicdrive.log.0.gz"));
        const QString otherBase = path(QStringLiteral("20200101_0000_other.log.0.gz"));
        for (const QString &file : {old, recent, otherBase})
            QVERIFY(TestUtils::writeFile(file, "x"));
        const QDateTime twoDaysAgo = QDateTime::currentDateTime().addDays(-2);
        for (const QString &file : {old, otherBase}) {
            QFile f(file);
            // setFileTime() needs an open file, and ReadWrite opens it without truncating.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(twoDaysAgo, QFileDevice::FileModificationTime));
        }

        _logger->setLogDir(_dir->path());
        // Set before the file is entered, since entering it is what removes expired files.
        _logger->setLogExpire(expireHours);
        _logger->enterNextLogFile(QStringLiteral("brennicdrive.log"), Logger::Log);

        // The file is 48 hours old, which is past the limit of 24; with a limit of 0 nothing is
        // deleted.
        QCOMPARE(QFile::exists(old), !oldFileDeleted);
        // Its name says 2020 as well, but the age is taken from the modification time, so it
        // stays.
        QVERIFY(QFile::exists(recent));
        QVERIFY(QFile::exists(otherBase)); // another base is not this log's business
    }

    // The first file of a run compresses the newest file left by the last run, unless that
    // is compressed already.
    void compressionOnStart_data()
    {
        QTest::addColumn<bool>("newestCompressed");
        QTest::newRow("newest plain") << false;
        QTest::newRow("newest compressed") << true;
    }

    void compressionOnStart()
    {
        QFETCH(bool, newestCompressed);
        const QString older = path(QStringLiteral("20200101_0000_brennicdrive.log.0"));
        const QString newest = path(QStringLiteral("20200101_0001_brennicdrive.log.0")
                                    + (newestCompressed ? QStringLiteral(".gz") : QString()));
        const QByteArray content = QByteArray("left by the last run\n").repeated(1000);
        QVERIFY(TestUtils::writeFile(older, content));
        // In the compressed row this is plain text under a .gz name. If the logger opened or
        // packed the file again, the comparison below would notice.
        QVERIFY(TestUtils::writeFile(newest, content));

        _logger->setLogDir(_dir->path());
        _logger->enterNextLogFile(QStringLiteral("brennicdrive.log"), Logger::Log);

        QVERIFY(QFile::exists(older)); // only the newest one is touched
        if (newestCompressed) {
            QCOMPARE(TestUtils::readFile(newest), content);
        } else {
            QVERIFY(!QFile::exists(newest));
            QByteArray unpacked;
            QVERIFY(gunzip(newest + QStringLiteral(".gz"), &unpacked));
            QCOMPARE(unpacked, content);
        }
    }

    void permanentDeleteLog()
    {
        _logger->setLogDir(_dir->path());
        _logger->setLogFile(path(QStringLiteral("main.log")));
        // The delete log is opened beside the main log and does not replace it; main.log goes on
        // receiving lines.
        _logger->enterNextLogFile(QStringLiteral("permanent_delete.log"), Logger::DeleteLog);
        QCOMPARE(logFiles(QStringLiteral("*permanent_delete.log.*")).size(), 1);
        const QString deleteLog = path(logFiles(QStringLiteral("*permanent_delete.log.*")).first());

        qCInfo(lcPermanentLog) << "deleted a/b.txt";
        qCInfo(lcTest) << "an ordinary line";
        qCDebug(lcPermanentLog) << "deleted c.txt";

        // Read without closing anything: two lines are far below the group of ten, so the delete
        // log has to write its lines out at once.
        const QStringList deleted = lines(TestUtils::readFile(deleteLog));
        QCOMPARE(deleted.size(), 2);
        QVERIFY(deleted.at(0).endsWith(QLatin1String("\tdeleted a/b.txt")));
        QVERIFY(deleted.at(0).contains(QLatin1String(" halvix.log.permanent ")));
        QVERIFY(deleted.at(1).endsWith(QLatin1String("\tdeleted c.txt")));
        _logger->setLogFile(QString());
        // The main log has the ordinary line and both deletions, so lines of the permanent
        // category go to both files.
        QCOMPARE(lines(TestUtils::readFile(path(QStringLiteral("main.log")))).size(), 3);
    }

    // The line that takes the file past 10240 bytes stays in it; the next file starts empty.
    void permanentDeleteLogRotatesBySize()
    {
        _logger->setLogDir(_dir->path());
        _logger->enterNextLogFile(QStringLiteral("permanent_delete.log"), Logger::DeleteLog);
        const QString first = path(logFiles(QStringLiteral("*permanent_delete.log.*")).first());
        int i = 0;
        // Ends when a second file appears. The message alone is 28 bytes, so 1000 lines exceed
        // 10240 bytes well before the bound is used up.
        while (logFiles(QStringLiteral("*permanent_delete.log.*")).size() == 1 && i < 1000)
            qCInfo(lcPermanentLog, "deleted folder/file-%04d.txt", i++);

        const QStringList files = logFiles(QStringLiteral("*permanent_delete.log.*"));
        QCOMPARE(files.size(), 2);
        QVERIFY(files.contains(QFileInfo(first).fileName() + QStringLiteral(".gz")));
        QByteArray content;
        QVERIFY(gunzip(first + QStringLiteral(".gz"), &content));
        const QStringList written = lines(content);
        // Each logged line is in the first file, including the one that caused the switch.
        QCOMPARE(written.size(), i);
        QVERIFY(content.size() > 10240);
        // Taking off the last line and its newline gives the size before it was written. With
        // 10300 bytes and a last line of 120, that is 10179, still within the limit.
        QVERIFY(content.size() - written.last().toUtf8().size() - 1 <= 10240);
        for (const QString &name : files) {
            if (!name.endsWith(QLatin1String(".gz")))
                QCOMPARE(QFileInfo(path(name)).size(), 0);
        }
    }

    void crashLogOnFatal_data()
    {
        QTest::addColumn<bool>("plantedLink");
        QTest::newRow("plain") << false;
        QTest::newRow("planted symbolic link") << true;
    }

    // A fatal message writes the last 20 lines, oldest first, ends the process abnormally,
    // and never writes through a symbolic link planted at the crash log's name.
    void crashLogOnFatal()
    {
        QFETCH(bool, plantedLink);
        const QString childTemp = path(QStringLiteral("childtmp"));
        QVERIFY(QDir().mkpath(childTemp));
        QString crashLog;
        {
            // TMPDIR is changed just long enough to learn the child's crash log path. The call
            // also creates the user folder, so the link can be planted there before the child
            // starts.
            TempDirOverride tmp(childTemp);
            crashLog = crashLogPath();
        }
        const QString victim = path(QStringLiteral("victim.txt"));
        if (plantedLink) {
            QVERIFY(TestUtils::writeFile(victim, "untouched"));
            QVERIFY(QFile::link(victim, crashLog));
        }

        const QString logFile = path(QStringLiteral("child.log"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(childModeVariable), QStringLiteral("fatal"));
        env.insert(QLatin1String(childLogVariable), logFile);
        // The override has ended by now, so the child gets its temporary folder through its own
        // environment.
        env.insert(QStringLiteral("TMPDIR"), childTemp);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        // CrashExit means that the child was ended by a signal, not that it returned an exit code.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QStringList logged = lines(TestUtils::readFile(logFile));
        // 25 info lines and the fatal one. Fewer would mean that buffered lines were lost when the
        // process aborted.
        QCOMPARE(logged.size(), 26);
        QVERIFY(logged.last().contains(QLatin1String(" fatal ")));
        QVERIFY(logged.last().endsWith(QLatin1String("\tfatal end")));

        if (plantedLink) {
            QCOMPARE(TestUtils::readFile(victim), QByteArray("untouched"));
            // The link is left as it was: neither followed nor replaced by a new file.
            QVERIFY(QFileInfo(crashLog).isSymLink());
            return;
        }
        QCOMPARE(filePermissions(crashLog), 0600);
        const QStringList crash = lines(TestUtils::readFile(crashLog));
        QCOMPARE(crash.size(), 20);
        for (int n = 0; n < 19; ++n)
            QVERIFY2(crash.at(n).endsWith(QStringLiteral("\tline %1").arg(n + 7)),
                     qPrintable(crash.at(n)));
        QCOMPARE(crash.last(), logged.last());
    }

    void logRules()
    {
        QStringList windowLines;
        connect(_logger, &Logger::logWindowLog, this,
                [&windowLines](const QString &line) { windowLines.append(line); });

        QVERIFY(!lcHalvixRules().isDebugEnabled());
        QVERIFY(!lcBrennicRules().isDebugEnabled());
        // Switched on twice on purpose, so that the count below would show a doubled rule.
        _logger->setLogDebug(true);
        _logger->setLogDebug(true);
        QVERIFY(_logger->logDebug());
        QVERIFY(lcHalvixRules().isDebugEnabled());
        QVERIFY(lcBrennicRules().isDebugEnabled());
        // The rules are logged as they are applied; twice the switch still gives one rule.
        QVERIFY(!windowLines.isEmpty());
        QCOMPARE(windowLines.last().count(QLatin1String("halvix.*.debug=true\n")), 1);
        QCOMPARE(windowLines.last().count(QLatin1String("brennicdrive.*.debug=true\n")), 1);

        // Switching off at run time leaves the rules in force.
        _logger->setLogDebug(false);
        QVERIFY(!_logger->logDebug());
        QVERIFY(lcHalvixRules().isDebugEnabled());

        const QSet<QString> quiet{QStringLiteral("brennicdrive.test.rules.info=false")};
        _logger->addLogRule(quiet);
        QVERIFY(!lcBrennicRules().isInfoEnabled());
        // The added rule joins those of the debug switch; it does not replace them.
        QVERIFY(lcBrennicRules().isDebugEnabled());
        _logger->removeLogRule(quiet);
        QVERIFY(lcBrennicRules().isInfoEnabled());

        // An empty set clears the rules, including those the debug switch left behind.
        _logger->setLogRules({});
        QVERIFY(!lcHalvixRules().isDebugEnabled());
        disconnect(_logger, &Logger::logWindowLog, this, nullptr);
    }

    void guiSignals()
    {
        QSignalSpy logSpy(_logger, &Logger::guiLog);
        QSignalSpy messageSpy(_logger, &Logger::guiMessage);
        _logger->postGuiLog(QStringLiteral("title"), QStringLiteral("log"));
        _logger->postGuiMessage(QStringLiteral("title"), QStringLiteral("message"));
        QCOMPARE(logSpy.count(), 1);
        QCOMPARE(logSpy.at(0), QVariantList({QStringLiteral("title"), QStringLiteral("log")}));
        QCOMPARE(messageSpy.count(), 1);
        QCOMPARE(messageSpy.at(0).at(1).toString(), QStringLiteral("message"));
    }

    void userTempFolderIsPrivate()
    {
        TempDirOverride tmp(_dir->path());
        const QString folder = Platform::userTempPath();
        // The name carries the effective user id, so users who share a temporary folder get
        // separate names.
        QCOMPARE(folder, _dir->filePath(QStringLiteral("tavrel-%1").arg(::geteuid())));
        QCOMPARE(filePermissions(folder), 0700);
        QCOMPARE(QFileInfo(folder).ownerId(), ::geteuid());
    }

    void userTempFolderRefusesUnsafeNames_data()
    {
        QTest::addColumn<bool>("symbolicLink");
        QTest::newRow("open folder is narrowed") << false;
        QTest::newRow("symbolic link is refused") << true;
    }

    void userTempFolderRefusesUnsafeNames()
    {
        QFETCH(bool, symbolicLink);
        TempDirOverride tmp(_dir->path());
        const QString name = _dir->filePath(QStringLiteral("tavrel-%1").arg(::geteuid()));
        const QString elsewhere = path(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        // mkpath() is subject to the umask, so the mode is set explicitly to give the later
        // comparison a known start.
        QVERIFY(::chmod(QFile::encodeName(elsewhere).constData(), 0755) == 0);
        if (symbolicLink) {
            QVERIFY(QFile::link(elsewhere, name));
        } else {
            QVERIFY(QDir().mkpath(name));
            QVERIFY(::chmod(QFile::encodeName(name).constData(), 0755) == 0);
        }

        const QString folder = Platform::userTempPath();
        if (symbolicLink) {
            QVERIFY(folder != name);
            // The link's target keeps its mode, so the folder's permissions were not narrowed
            // through the link.
            QCOMPARE(filePermissions(elsewhere), 0755);
            if (!folder.isEmpty()) // the runtime folder fallback, when the session has one
                QCOMPARE(filePermissions(folder), 0700);
        } else {
            QCOMPARE(folder, name);
            // An existing folder of the user's own is taken over, with its mode reduced from 0755
            // to 0700.
            QCOMPARE(filePermissions(name), 0700);
        }
    }

    void temporaryFolderLogDir()
    {
        TempDirOverride tmp(_dir->path());
        const QString expected = Platform::userTempPath() + QStringLiteral("/Tavrel-logdir");
        QCOMPARE(_logger->temporaryFolderLogDirPath(), expected);

        _logger->setupTemporaryFolderLogDir();
        QCOMPARE(_logger->logDir(), expected);
        QCOMPARE(filePermissions(expected), 0700);
        // setupTemporaryFolderLogDir() sets the path and creates the folder; a file follows with
        // enterNextLogFile().
        QVERIFY(!_logger->isLoggingToFile()); // opens nothing by itself

        _logger->enterNextLogFile(QStringLiteral("brennicdrive.log"), Logger::Log);
        const QString first = _logger->logFile();
        QCOMPARE(QFileInfo(first).absolutePath(), expected);
        qCInfo(lcTest) << "in the temporary folder";

        _logger->disableTemporaryFolderLogDir();
        QVERIFY(_logger->logDir().isEmpty());
        // Switching off clears the folder setting but does not stop logging: the current file is
        // closed and compressed, and a new one is opened in the same folder.
        QVERIFY(_logger->isLoggingToFile());
        QCOMPARE(QFileInfo(_logger->logFile()).absolutePath(), expected);
        QVERIFY(_logger->logFile() != first);
        QVERIFY(QFile::exists(first + QStringLiteral(".gz")));

        // Switched off, it no longer follows the folder.
        _logger->disableTemporaryFolderLogDir();
        QVERIFY(_logger->logDir().isEmpty());
    }
};

int main(int argc, char **argv)
{
    // Checked before anything else, so a child neither runs the tests nor creates a temporary
    // folder of its own.
    const QByteArray childMode = qgetenv(childModeVariable);
    if (!childMode.isEmpty())
        return runChild(childMode);

    // Everything the logger puts in the temp folder (crash log, temporary log folder) stays
    // inside this run's own folder.
    QTemporaryDir tempRoot;
    if (!tempRoot.isValid())
        return 1;
    // Has to come before the TestLogger below, whose member initialiser fetches the logger.
    qputenv("TMPDIR", QFile::encodeName(tempRoot.path()));

    // The tests that start a child need the application object for applicationFilePath().
    QCoreApplication app(argc, argv);
    TestLogger test;
    return QTest::qExec(&test, argc, argv);
}

#include "testlogger.moc"
