// The folder watcher on real folders with its own thread and real inotify: file operations
// and the paths they report, repeated batches, office lock files and their reports, the
// self-test, the system's overflow, an exhausted watch limit, a watched folder that goes away
// and comes back, and stopping.
#include "folders/folderwatcher.h"

#include "account/account.h"
#include "base/filesystem.h"
#include "directorychangereader.h"
#include "fileattributes.h"
#include "folders/folderwatcherprivate.h"
#include "folders/watcherthread.h"
#include "systemerror.h"
#include "testutils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

using namespace ZAV;
using namespace std::chrono_literals;

namespace {

using PathSet = QSet<QString>;

// The paths the watcher reported, in the order they came.
struct PathRecorder
{
    // Kept as a list so that order and repeats stay visible: testRepeatedBatches counts its
    // entries to tell how many batches got through, which a set would hide.
    QStringList paths;
    // The lambda holds this recorder's address, so the recorder must stay in place, uncopied and
    // unmoved, for as long as the watcher may still emit. Each test declares it after its watcher
    // and keeps it to the end of the function.
    explicit PathRecorder(FolderWatcher &watcher)
    {
        QObject::connect(&watcher, &FolderWatcher::pathChanged,
                         [this](const QString &path) { paths.append(path); });
    }
    PathSet set() const { return PathSet(paths.cbegin(), paths.cend()); }
    // Further paths do not make this false, so it suits polling while reports still trickle in. A
    // test that wants no extras has to compare the whole set afterwards.
    bool hasAll(const PathSet &expected) const { return set().contains(expected); }
};

// A QSet has no fixed order, so the paths are sorted before they are joined. Two equal sets then
// give equal text, and a failing QCOMPARE prints readable paths.
QString joinSorted(const PathSet &set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list.join(QStringLiteral(", "));
}

// Lock reports (and, where asked, repeated batches) on a shorter clock.
FolderWatcher::Intervals lockIntervals(std::chrono::milliseconds debounce,
                                       std::chrono::milliseconds repeatedBatch = 1000ms)
{
    // Fields not set here keep the defaults of Intervals. A repeatedBatch of 0ms is for tests that
    // report the same lock path twice in quick succession and need both to count.
    FolderWatcher::Intervals intervals;
    intervals.lockDebounce = debounce;
    intervals.repeatedBatch = repeatedBatch;
    return intervals;
}

// The self-test looks for the thread often and waits the given time for its notification.
FolderWatcher::Intervals selfTestIntervals(std::chrono::milliseconds notificationTest)
{
    FolderWatcher::Intervals intervals;
    intervals.readyPoll = 50ms;
    intervals.notificationTest = notificationTest;
    return intervals;
}

// Without locking the "files" capability is still there, but as an empty map, so the two accounts
// differ in the "locking" entry alone.
AccountPtr accountWithLocking(bool locking)
{
    AccountPtr account = Account::create();
    QVariantMap files;
    if (locking)
        files.insert(QStringLiteral("locking"), QStringLiteral("1.0"));
    account->setCapabilities({{QStringLiteral("files"), files}});
    return account;
}

} // namespace

// The tests drive the watcher in two ways. With init() its thread watches the real folder and
// reports arrive some time later, so they are polled for. Without init() the test calls
// changeDetected() itself, which reports paths before it returns and leaves only the lock reports
// to a timer.
class TestFolderWatcher : public QObject
{
    Q_OBJECT

    QTemporaryDir _temp;
    QString _root; // the watched folder, with its trailing slash
    QString _outside;
    // Stands in the place of the folder that a watcher is built for; a bare QObject is enough. It
    // is a member, so it outlives the watchers, which are local to the test functions.
    QObject _folder;

    // Both base folders end with a slash, so plain concatenation gives a full path. The prefix
    // "@out/" is five characters long: "@out/a.txt" becomes _outside + "a.txt", while "a.txt"
    // becomes _root + "a.txt".
    QString local(const QString &relative) const
    {
        if (relative.startsWith(QLatin1String("@out/")))
            return _outside + relative.mid(5);
        return _root + relative;
    }

    // cleanPath drops trailing and doubled slashes, so that the expected paths compare equal, as
    // text, to reported ones.
    PathSet locals(const QStringList &relatives) const
    {
        PathSet set;
        for (const QString &relative : relatives)
            set.insert(QDir::cleanPath(local(relative)));
        return set;
    }

    // Before init() there may be no private object yet, which counts as not ready. Operations
    // meant to be noticed have to wait for this, as a change made before the watches are in place
    // brings no notification.
    static bool isReady(const FolderWatcher &watcher)
    {
        return watcher._d && watcher._d->isReady();
    }

    // The document is needed as well as the lock file: a lock file whose document does not exist
    // leads to no lock report, as the last row of testLockReports shows.
    void writeLockedDocument() const
    {
        QVERIFY(TestUtils::writeFile(local(QStringLiteral("doc.odt")), "document"));
        QVERIFY(TestUtils::writeFile(local(QStringLiteral(".~lock.doc.odt#")), "lock"));
    }

    // Unlike isReady() this does not check _d, so it may be called only after init().
    static WatcherThread *threadOf(const FolderWatcher &watcher) { return watcher._d->thread(); }

    // One line of a file operation, as the table writes it.
    bool run(const QString &line) const
    {
        // Words are split at single spaces, so file names in the tables cannot contain one. A
        // missing word reads as an empty string through value() rather than going out of range.
        const QStringList words = line.split(QLatin1Char(' '));
        const QString &command = words.at(0);
        const QString path = local(words.value(1));
        const QByteArray encoded = QFile::encodeName(path);
        // The tables rely on missing parent folders being made here: "write d/x" stands without a
        // "mkdir d" before it.
        if (command == QLatin1String("write"))
            return TestUtils::writeFile(path, "content");
        if (command == QLatin1String("append")) {
            QFile file(path);
            return file.open(QIODevice::Append) && file.write("more") == 4;
        }
        if (command == QLatin1String("mkdir"))
            return QDir().mkpath(path);
        if (command == QLatin1String("rm"))
            return QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
        // The system call makes one move of it, or fails. QFile::rename may fall back to copying
        // and deleting, which would bring other notifications than the move under test. Both names
        // go through local(), so a move can cross between the watched folder and the outside one.
        if (command == QLatin1String("mv"))
            return ::rename(encoded.constData(),
                            QFile::encodeName(local(words.value(2))).constData())
                == 0;
        // The mode is read as octal, as in a shell: "600" gives 0600, read and write for the
        // owner, which is 384 in decimal.
        if (command == QLatin1String("chmod"))
            return ::chmod(encoded.constData(), words.value(2).toUInt(nullptr, 8)) == 0;
        // The mark is read back after it is set, so a file system that does not keep it fails the
        // row at this line and not later with a puzzling extra path.
        if (command == QLatin1String("hide"))
            return Platform::setHiddenAttribute(path, true) && Platform::hasHiddenAttribute(path);
        qWarning() << "unknown command" << line;
        // Callers check the result, so a misspelt command fails its test instead of passing as an
        // operation that did nothing.
        return false;
    }

private slots:
    // Qt Test calls this before every test function and again before every data row, so each row
    // starts with empty folders of its own inside the shared temporary one.
    void init()
    {
        QVERIFY(_temp.isValid());
        // The replace() applies to the data tag alone. The row "test file made" of testSelfTest
        // gives "testSelfTest-test_file_made"; a test without rows has no tag, and its name simply
        // ends in the dash.
        const QString name = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
            + QString::fromLatin1(QTest::currentDataTag())
                  .replace(QLatin1Char(' '), QLatin1Char('_'));
        _root = _temp.filePath(name + QStringLiteral("/sync/"));
        _outside = _temp.filePath(name + QStringLiteral("/outside/"));
        QVERIFY(QDir().mkpath(_root));
        QVERIFY(QDir().mkpath(_outside));
    }

    // Runs after a failed test too. The watch limit and the logging rules hold for the whole
    // process, so left in place they would change the tests that follow.
    void cleanup()
    {
        Platform::DirectoryChangeReader::setWatchLimitForTesting(0);
        QLoggingCategory::setFilterRules(QString());
    }

    // The lines in "before" run while no watcher exists, those in "operations" while it watches.
    // "reported" is the exact set of paths that must come; their order and repeats are not
    // compared.
    void testFileOperationsReportTheirPaths_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QStringList>("reported");

        QTest::newRow("new file") << QStringList() << QStringList{"write new.txt"}
                                  << QStringList{"new.txt"};
        QTest::newRow("file written")
            << QStringList{"write a.txt"} << QStringList{"append a.txt"} << QStringList{"a.txt"};
        QTest::newRow("file attributes")
            << QStringList{"write a.txt"} << QStringList{"chmod a.txt 600"} << QStringList{"a.txt"};
        QTest::newRow("file deleted")
            << QStringList{"write a.txt"} << QStringList{"rm a.txt"} << QStringList{"a.txt"};
        // A move within the tree changes two places, so both the old and the new path are
        // expected.
        QTest::newRow("file moved within")
            << QStringList{"write a.txt", "mkdir sub"} << QStringList{"mv a.txt sub/b.txt"}
            << QStringList{"a.txt", "sub/b.txt"};
        QTest::newRow("file moved into the tree")
            << QStringList{"write @out/in.txt"} << QStringList{"mv @out/in.txt in.txt"}
            << QStringList{"in.txt"};
        QTest::newRow("file moved out of the tree")
            << QStringList{"write a.txt"} << QStringList{"mv a.txt @out/a.txt"}
            << QStringList{"a.txt"};
        // Hidden entries (a dot name, or the hidden mark) are not listed for a new folder.
        QTest::newRow("folder with contents moved in")
            << QStringList{"write @out/dir/x.txt", "write @out/dir/sub/y.txt",
                           "write @out/dir/.dot", "write @out/dir/marked", "hide @out/dir/marked"}
            << QStringList{"mv @out/dir dir"}
            << QStringList{"dir", "dir/x.txt", "dir/sub", "dir/sub/y.txt"};
        // The files may be written before the new folder has a watch of its own. Their paths must
        // come all the same, whether from a notification or from listing the folder once it is
        // found.
        QTest::newRow("new folder with files at once")
            << QStringList() << QStringList{"mkdir n/m", "write n/f1", "write n/m/f2"}
            << QStringList{"n", "n/m", "n/f1", "n/m/f2"};
        // An inotify watch belongs to the folder itself and not to its name. After the move, "new"
        // has to be reported below "e", and the file that moved along appears as "e/x"; no path
        // below the old name is expected except "d" itself.
        QTest::newRow("folder moved within, then a file in it")
            << QStringList{"write d/x"} << QStringList{"mv d e", "write e/new"}
            << QStringList{"d", "e", "e/x", "e/new"};
        // The watch would follow the folder out of the tree, so it has to be given up when the
        // folder leaves. Otherwise "later" would be reported, under a path that is no longer
        // there.
        QTest::newRow("folder moved out, then changed out there")
            << QStringList{"write d/x"} << QStringList{"mv d @out/d", "write @out/d/later"}
            << QStringList{"d"};
        QTest::newRow("folder deleted") << QStringList{"write d/x", "write d/y"}
                                        << QStringList{"rm d"} << QStringList{"d", "d/x", "d/y"};
        // With nothing expected, the first wait in the test passes at once, and it is the quiet
        // time after it that shows the attribute change of a folder is not reported.
        QTest::newRow("folder attributes")
            << QStringList{"write d/x"} << QStringList{"chmod d 700"} << QStringList();
        QTest::newRow("folder attributes, then a file in it")
            << QStringList{"write d/x"} << QStringList{"chmod d 700", "append d/x"}
            << QStringList{"d/x"};
        QTest::newRow("office lock file")
            << QStringList{"write doc.odt"} << QStringList{"write .~lock.doc.odt#"}
            << QStringList{".~lock.doc.odt#"};
        // Exclude rules are the folder's business: the watcher reports what happened.
        QTest::newRow("excluded names")
            << QStringList() << QStringList{"write backup~", "write .sync_0123.db", "write x.part"}
            << QStringList{"backup~", ".sync_0123.db", "x.part"};
    }
    void testFileOperationsReportTheirPaths()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, operations);
        QFETCH(QStringList, reported);

        for (const QString &line : std::as_const(before))
            QVERIFY2(run(line), qPrintable(line));
        // Built only after the preparing lines have run, so that their changes are not among the
        // reports.
        FolderWatcher watcher(&_folder);
        PathRecorder recorder(watcher);
        watcher.init(_root);
        QTRY_VERIFY(isReady(watcher));

        for (const QString &line : std::as_const(operations))
            QVERIFY2(run(line), qPrintable(line));
        const PathSet expected = locals(reported);
        // First wait until everything expected has come, which may take up to five seconds on a
        // slow machine. The comparison further down then catches paths too many.
        QTRY_VERIFY2_WITH_TIMEOUT(recorder.hasAll(expected), qPrintable(joinSorted(recorder.set())),
                                  5000);
        // Nothing else comes, not even late.
        QTest::qWait(250);
        QCOMPARE(joinSorted(recorder.set()), joinSorted(expected));
    }

    // A batch with the same set of paths as the one before it is dropped while the interval, here
    // 300ms, lasts. No thread is started, so the counts can be checked right after each call.
    void testRepeatedBatches()
    {
        FolderWatcher watcher(&_folder);
        FolderWatcher::Intervals intervals;
        intervals.repeatedBatch = 300ms;
        watcher.setIntervals(intervals);
        PathRecorder recorder(watcher);
        const QString a = local(QStringLiteral("a"));
        const QString b = local(QStringLiteral("b"));

        watcher.changeDetected(a);
        watcher.changeDetected(a);
        QCOMPARE(recorder.paths, QStringList{a});
        // Order and repeats make no new batch.
        watcher.changeDetected(QStringList{a, b});
        // The first call adds a and b to the one path already there, which makes 3. This one holds
        // the same two paths in another order and with a repeat, so it is dropped.
        watcher.changeDetected(QStringList{b, a, a});
        QCOMPARE(recorder.paths.size(), 3);
        // Two different paths in a row are two batches.
        watcher.changeDetected(b);
        watcher.changeDetected(a);
        QCOMPARE(recorder.paths.mid(3), (QStringList{b, a}));

        // A dropped batch does not restart the clock: the same batch is new after the time.
        QElapsedTimer sinceAccepted;
        sinceAccepted.start();
        // The last accepted batch was a, the fifth path. These repeats come about 20ms apart for
        // 200ms and are all dropped. After 150ms more, at least 350ms have passed since the
        // accepted one, so a is reported again as the sixth. Had each dropped call restarted the
        // 300ms, that last one would still be too early.
        while (sinceAccepted.elapsed() < 200) {
            watcher.changeDetected(a);
            QTest::qWait(20);
        }
        QCOMPARE(recorder.paths.size(), 5);
        QTest::qWait(150);
        watcher.changeDetected(a);
        QCOMPARE(recorder.paths.size(), 6);
    }

    // "create" and "delete" change the lock file and tell the watcher at once; "settle" waits
    // until the lock report is due. An empty document means that none is written. The last two
    // columns name the documents expected in the lock and the release reports.
    void testLockReports_data()
    {
        QTest::addColumn<bool>("locking");
        QTest::addColumn<QString>("lockFile");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("imposed");
        QTest::addColumn<QStringList>("released");

        const QString lo = QStringLiteral(".~lock.doc.odt#");
        QTest::newRow("lock appears") << true << lo << "doc.odt" << QStringList{"create", "settle"}
                                      << QStringList{"doc.odt"} << QStringList();
        QTest::newRow("lock appears, no server locking")
            << false << lo << "doc.odt" << QStringList{"create", "settle"} << QStringList{"doc.odt"}
            << QStringList();
        // For this kind of lock file the first two letters of the document's name are replaced:
        // "document.docx" loses "do" and becomes "~$cument.docx". The document can therefore not
        // be had by cutting off a prefix.
        QTest::newRow("shortened office name")
            << true << QStringLiteral("~$cument.docx") << "document.docx"
            << QStringList{"create", "settle"} << QStringList{"document.docx"} << QStringList();
        QTest::newRow("lock goes")
            << true << lo << "doc.odt" << QStringList{"create", "settle", "delete", "settle"}
            << QStringList{"doc.odt"} << QStringList{"doc.odt"};
        // The release is reported only where the server can lock files, while the appearing lock
        // is reported in either case.
        QTest::newRow("lock goes, no server locking")
            << false << lo << "doc.odt" << QStringList{"create", "settle", "delete", "settle"}
            << QStringList{"doc.odt"} << QStringList();
        // When the quiet period ends the lock file is already gone, so with server locking only
        // the release is told and the short-lived lock is not.
        QTest::newRow("lock comes and goes in one quiet period")
            << true << lo << "doc.odt" << QStringList{"create", "delete", "settle"} << QStringList()
            << QStringList{"doc.odt"};
        // The same steps without server locking turn out the other way round: the lock is told
        // although its file has gone, and no release follows.
        QTest::newRow("lock comes and goes in one quiet period, no server locking")
            << false << lo << "doc.odt" << QStringList{"create", "delete", "settle"}
            << QStringList{"doc.odt"} << QStringList();
        QTest::newRow("lock file without its document")
            << true << lo << "" << QStringList{"create", "delete", "settle"} << QStringList()
            << QStringList();
    }
    void testLockReports()
    {
        QFETCH(bool, locking);
        QFETCH(QString, lockFile);
        QFETCH(QString, document);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, imposed);
        QFETCH(QStringList, released);

        if (!document.isEmpty())
            QVERIFY(TestUtils::writeFile(local(document), "document"));
        const AccountPtr account = accountWithLocking(locking);
        FolderWatcher watcher(&_folder, account);
        // The same lock path is handed in for "create" and for "delete". With the usual interval
        // the second would be dropped as a repeat and the watcher would not learn of the deletion,
        // hence the 0ms.
        watcher.setIntervals(lockIntervals(100ms, 0ms));
        QSignalSpy imposedSpy(&watcher, &FolderWatcher::filesLockImposed);
        QSignalSpy foundSpy(&watcher, &FolderWatcher::lockedFilesFound);
        QSignalSpy releasedSpy(&watcher, &FolderWatcher::filesLockReleased);
        PathRecorder recorder(watcher);

        const QString lockPath = local(lockFile);
        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("create"))
                QVERIFY(TestUtils::writeFile(lockPath, "lock"));
            else if (step == QLatin1String("delete"))
                QVERIFY(QFile::remove(lockPath));
            // The file operation above has already been done, so the watcher finds the disk in the
            // state it is told about. Settling for 250ms is well over the 100ms debounce.
            if (step == QLatin1String("settle"))
                QTest::qWait(250);
            else
                watcher.changeDetected(lockPath);
        }

        // The lock file itself is a changed path like any other.
        QVERIFY(recorder.paths.contains(lockPath));
        // Joins the path sets of all calls into one list. No row expects more than one document
        // per signal, so the unordered sets do no harm, and a report made twice shows up as an
        // entry too many.
        const auto reports = [](const QSignalSpy &spy) {
            QStringList paths;
            for (const QList<QVariant> &call : spy) {
                const auto set = call.at(0).value<QSet<QString>>();
                QStringList names(set.cbegin(), set.cend());
                paths.append(names);
            }
            return paths;
        };
        QStringList expectedImposed;
        for (const QString &name : std::as_const(imposed))
            expectedImposed.append(local(name));
        QStringList expectedReleased;
        for (const QString &name : std::as_const(released))
            expectedReleased.append(local(name));
        QCOMPARE(reports(imposedSpy), expectedImposed);
        // lockedFilesFound has to carry the same documents as filesLockImposed, with or without
        // server locking.
        QCOMPARE(reports(foundSpy), expectedImposed);
        QCOMPARE(reports(releasedSpy), expectedReleased);
    }

    void testEveryBatchPushesTheLockReport()
    {
        writeLockedDocument();
        FolderWatcher watcher(&_folder);
        watcher.setIntervals(lockIntervals(150ms));
        QSignalSpy imposedSpy(&watcher, &FolderWatcher::filesLockImposed);

        watcher.changeDetected(local(QStringLiteral(".~lock.doc.odt#")));
        // Six batches 60ms apart span 360ms, more than twice the 150ms debounce, yet none of the
        // gaps is long enough for the report. The numbered names keep the batches different, so
        // that none is dropped as a repeat.
        for (int i = 0; i < 6; ++i) {
            QTest::qWait(60);
            watcher.changeDetected(local(QStringLiteral("other%1").arg(i)));
        }
        QCOMPARE(imposedSpy.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(imposedSpy.count(), 1, 2000);
    }

    void testServerLockingFollowsTheAccount()
    {
        QVERIFY(TestUtils::writeFile(local(QStringLiteral("doc.odt")), "document"));
        const QString lockPath = local(QStringLiteral(".~lock.doc.odt#"));
        const AccountPtr account = accountWithLocking(false);
        FolderWatcher watcher(&_folder, account);
        watcher.setIntervals(lockIntervals(50ms));
        QSignalSpy releasedSpy(&watcher, &FolderWatcher::filesLockReleased);

        // The capability comes only after the watcher was built. A release is reported only with
        // server locking, so a watcher that had noted the old state at construction would fail the
        // wait below.
        account->setCapabilities(
            {{QStringLiteral("files"), QVariantMap{{QStringLiteral("locking"), "1.0"}}}});
        QVERIFY(TestUtils::writeFile(lockPath, "lock"));
        watcher.changeDetected(lockPath);
        QVERIFY(QFile::remove(lockPath));
        // Adding the document makes this batch differ from the one before. The lock path alone
        // would be dropped as a repeat within the 1000ms interval.
        watcher.changeDetected(QStringList{lockPath, local(QStringLiteral("doc.odt"))});
        QTRY_COMPARE(releasedSpy.count(), 1);
    }

    void testLockFilesThroughTheThread()
    {
        QVERIFY(TestUtils::writeFile(local(QStringLiteral("report.docx")), "document"));
        FolderWatcher watcher(&_folder, accountWithLocking(true));
        // The lock file goes sooner than an office program would let it: its second report must
        // not count as a repeat of its first.
        watcher.setIntervals(lockIntervals(100ms, 0ms));
        QSignalSpy imposedSpy(&watcher, &FolderWatcher::filesLockImposed);
        QSignalSpy releasedSpy(&watcher, &FolderWatcher::filesLockReleased);
        watcher.init(_root);
        QTRY_VERIFY(isReady(watcher));

        const PathSet document{local(QStringLiteral("report.docx"))};
        QVERIFY(run(QStringLiteral("write ~$report.docx")));
        // The lock report has to arrive before the file is removed. Otherwise both changes could
        // fall into one quiet period, and only the release would be told.
        QTRY_COMPARE(imposedSpy.count(), 1);
        QCOMPARE(imposedSpy.at(0).at(0).value<QSet<QString>>(), document);
        QVERIFY(run(QStringLiteral("rm ~$report.docx")));
        QTRY_COMPARE(releasedSpy.count(), 1);
        QCOMPARE(releasedSpy.at(0).at(0).value<QSet<QString>>(), document);
    }

    void testLockFileDetectedExternally()
    {
        writeLockedDocument();
        FolderWatcher watcher(&_folder);
        watcher.setIntervals(lockIntervals(50ms));
        QSignalSpy imposedSpy(&watcher, &FolderWatcher::filesLockImposed);
        PathRecorder recorder(watcher);
        // Does the same as a detected change: the path is reported before the call returns, and
        // the lock report follows after the debounce.
        watcher.slotLockFileDetectedExternally(local(QStringLiteral(".~lock.doc.odt#")));
        QCOMPARE(recorder.paths, QStringList{local(QStringLiteral(".~lock.doc.odt#"))});
        QTRY_COMPARE(imposedSpy.count(), 1);
    }

    void testSelfTest_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("test file made") << false;
        QTest::newRow("test file touched") << true;
    }
    void testSelfTest()
    {
        QFETCH(bool, present);
        const QString testFile = local(QStringLiteral(".brennicdrive.log"));
        qint64 oldTime = 0;
        if (present) {
            QVERIFY(TestUtils::writeFile(testFile, QByteArray()));
            // A known time in the past makes the touch visible. It is read back afterwards, so
            // that the later comparison starts from what the file system really stored.
            QVERIFY(FileSystem::setModTime(testFile, 1700000000));
            oldTime = FileSystem::getModTime(testFile);
        }
        FolderWatcher watcher(&_folder);
        // The notification goes through the kernel and the watcher's thread: on a loaded
        // machine it may take a while, and only one that never comes makes the watcher
        // unreliable.
        const std::chrono::milliseconds notificationTest(TestUtils::timeBudgetMs(2000));
        watcher.setIntervals(selfTestIntervals(notificationTest));
        QSignalSpy unreliableSpy(&watcher, &FolderWatcher::becameUnreliable);
        PathRecorder recorder(watcher);
        watcher.init(_root);
        // Called without waiting for the thread to be ready: the test itself polls for that, here
        // every 50ms, before it expects a notification.
        watcher.startNotificationTest(testFile);

        QTRY_VERIFY_WITH_TIMEOUT(recorder.paths.contains(testFile), int(notificationTest.count()));
        QVERIFY(QFileInfo::exists(testFile));
        QVERIFY(FileSystem::isFileHidden(testFile));
        QVERIFY(Platform::hasHiddenAttribute(testFile));
        // A file that already exists is touched by moving its modification time on by exactly one
        // second, which is enough for a notification.
        if (present)
            QCOMPARE(FileSystem::getModTime(testFile), oldTime + 1);
        // Past the test's time: nothing is told.
        QTest::qWait(int(notificationTest.count()) + 200);
        QCOMPARE(unreliableSpy.count(), 0);
        QVERIFY(watcher.isReliable());
    }

    void testFailedSelfTestMakesTheWatcherUnreliable()
    {
        // A test file where no notification can come from, as on a file system without them.
        const QString testFile = local(QStringLiteral("@out/.brennicdrive.log"));
        FolderWatcher watcher(&_folder);
        watcher.setIntervals(selfTestIntervals(300ms));
        QSignalSpy unreliableSpy(&watcher, &FolderWatcher::becameUnreliable);
        PathRecorder recorder(watcher);
        watcher.init(_root);
        watcher.startNotificationTest(testFile);

        QTRY_COMPARE(unreliableSpy.count(), 1);
        QCOMPARE(unreliableSpy.at(0).at(0).toString(),
                 QStringLiteral("The watcher did not receive a test notification."));
        QVERIFY(!watcher.isReliable());

        // It goes on watching, and says it once.
        QVERIFY(run(QStringLiteral("write after.txt")));
        QTRY_VERIFY(recorder.paths.contains(local(QStringLiteral("after.txt"))));
        watcher.startNotificationTest(testFile);
        // Longer than the 300ms the second self-test waits, so a second signal would have come by
        // now.
        QTest::qWait(500);
        QCOMPARE(unreliableSpy.count(), 1);
    }

    void testOverflowReportsTheWholeTree()
    {
        const int limit = TestUtils::changeQueueLimit();
        // The loop below makes one file more than the queue holds, which has to stay affordable.
        if (limit <= 0 || limit > 200000)
            QSKIP("the system's queue is too large to fill here");

        for (const char *line :
             {"write a.txt", "write sub/b.txt", "write sub/deeper/c.txt", "mkdir flood"})
            QVERIFY(run(QString::fromLatin1(line)));
        // Thousands of single-path batches would each make an info line.
        QLoggingCategory::setFilterRules(
            QStringLiteral("brennicdrive.gui.folderwatcher.info=false"));
        FolderWatcher watcher(&_folder);
        QSignalSpy lostSpy(&watcher, &FolderWatcher::lostChanges);
        PathRecorder recorder(watcher);
        watcher.init(_root);
        QTRY_VERIFY(isReady(watcher));
        int cyclesStarted = 0;
        // Connected after the first ready, so a count of 1 means that the thread has started over.
        // Naming _folder as the receiver makes the lambda run in the test's own thread, whichever
        // thread emits.
        connect(threadOf(watcher), &WatcherThread::ready, &_folder, [&] { ++cyclesStarted; });

        // The thread stops reading, as a busy one would, while more happens than the system
        // queues; then it reads again.
        threadOf(watcher)->setReadsHeld(true);
        // Runs from 0 to limit inclusive, so limit + 1 files are made. Each creation alone queues
        // at least one event, which is one more than fits even if nothing else is queued.
        for (int i = 0; i <= limit; ++i) {
            QFile file(local(QStringLiteral("flood/f%1").arg(i)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        threadOf(watcher)->setReadsHeld(false);

        QTRY_COMPARE_WITH_TIMEOUT(lostSpy.count(), 1, 10000);
        // The last file was made when the queue was already full, so its path can come only from
        // listing the tree. The files from before the watcher started show that the whole tree is
        // reported and not just the flooded folder.
        const PathSet tree = locals({"a.txt", "sub", "sub/b.txt", "sub/deeper", "sub/deeper/c.txt",
                                     "flood", "flood/f0", QStringLiteral("flood/f%1").arg(limit)});
        QTRY_VERIFY_WITH_TIMEOUT(recorder.hasAll(tree), 10000);

        // Watching goes on with watches made anew, the new folder's included.
        QTRY_COMPARE_WITH_TIMEOUT(cyclesStarted, 1, 10000);
        // The flood's reports are dropped, so that the next wait can be met only by changes made
        // from here on.
        recorder.paths.clear();
        QVERIFY(run(QStringLiteral("write flood/after.txt")));
        QVERIFY(run(QStringLiteral("write sub/deeper/after.txt")));
        QTRY_VERIFY_WITH_TIMEOUT(
            recorder.hasAll(locals({"flood/after.txt", "sub/deeper/after.txt"})), 5000);
        QCOMPARE(lostSpy.count(), 1);
    }

    void testExhaustedWatchLimitMakesTheWatcherUnreliable()
    {
        for (const char *line : {"write a/x", "write b/x", "write c/x"})
            QVERIFY(run(QString::fromLatin1(line)));
        // The tree has four folders, the root and a, b and c, so two of them stay without a watch.
        Platform::DirectoryChangeReader::setWatchLimitForTesting(2);
        FolderWatcher watcher(&_folder);
        QSignalSpy lostSpy(&watcher, &FolderWatcher::lostChanges);
        QSignalSpy unreliableSpy(&watcher, &FolderWatcher::becameUnreliable);
        PathRecorder recorder(watcher);
        watcher.init(_root);
        QTRY_VERIFY(isReady(watcher));

        QTRY_COMPARE(lostSpy.count(), 1);
        QTRY_COMPARE(unreliableSpy.count(), 1);
        QVERIFY2(unreliableSpy.at(0).at(0).toString().contains(
                     QLatin1String("fs.inotify.max_user_watches")),
                 qPrintable(unreliableSpy.at(0).at(0).toString()));
        QVERIFY(!watcher.isReliable());

        // What is watched is still reported; a new folder past the limit loses changes again,
        // but the user is told only once.
        QVERIFY(run(QStringLiteral("write root.txt")));
        QTRY_VERIFY(recorder.paths.contains(local(QStringLiteral("root.txt"))));
        QVERIFY(run(QStringLiteral("mkdir d")));
        QTRY_COMPARE(lostSpy.count(), 2);
        // The new folder gets no watch, but its own creation is still seen through the watch on
        // the root.
        QVERIFY(recorder.paths.contains(local(QStringLiteral("d"))));
        QCOMPARE(unreliableSpy.count(), 1);
    }

    void testWatchedFolderComesBack()
    {
        FolderWatcher watcher(&_folder);
        QSignalSpy lostSpy(&watcher, &FolderWatcher::lostChanges);
        PathRecorder recorder(watcher);
        watcher.init(_root);
        QTRY_VERIFY(isReady(watcher));
        QVERIFY(QDir(_root).removeRecursively());
        // The thread tries again every two seconds until it can open the folder.
        QTest::qWait(300);
        QVERIFY(QDir().mkpath(_root));
        const QString later = local(QStringLiteral("later.txt"));
        // QTRY evaluates the expression anew on each poll, so the file is written again and again
        // until a report comes. A single write could fall before the folder is watched again and
        // go unnoticed.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                TestUtils::writeFile(later, "again");
                QTest::qWait(100);
                return recorder.paths.contains(later);
            }(),
            8000);
        // What happened while nothing was watched is unknown.
        QCOMPARE(lostSpy.count(), 1);
        // A folder that goes away for a while costs changes but, unlike a failed self-test or a
        // used-up limit, does not mark the watcher as unreliable.
        QVERIFY(watcher.isReliable());
    }

    void testOutOfDescriptors()
    {
        // The folder is not there at first: the thread waits for its next try.
        QVERIFY(QDir(_root).removeRecursively());
        FolderWatcher watcher(&_folder);
        QSignalSpy lostSpy(&watcher, &FolderWatcher::lostChanges);
        QSignalSpy unreliableSpy(&watcher, &FolderWatcher::becameUnreliable);
        PathRecorder recorder(watcher);
        watcher.init(_root);
        // The event dispatcher appears once the thread is running. The short wait after it lets
        // the first try fail on the missing folder, before the folder is made and the descriptors
        // are taken.
        QTRY_VERIFY(threadOf(watcher)->eventDispatcher() != nullptr);
        QTest::qWait(100);
        QVERIFY(QDir().mkpath(_root));

        // Then the process runs out of descriptors before that try.
        rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
        std::vector<int> taken;
        // Runs twice, once by hand below and once through the guard. Clearing the list keeps the
        // second run from closing descriptor numbers that have been given to others since.
        const auto giveBack = [&] {
            for (const int fd : taken)
                ::close(fd);
            taken.clear();
            ::setrlimit(RLIMIT_NOFILE, &old);
        };
        // A failing check returns from the function early. The guard gives the descriptors and the
        // old limit back even then, as the tests that follow need them.
        const auto guard = qScopeGuard(giveBack);
        rlimit low = old;
        // Only the soft limit is lowered, so it can be raised again without special rights. At
        // most 256 keeps the loop below short, and std::min makes sure a lower limit is not
        // raised.
        low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 256);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        // Duplicates standard error until the system refuses, after which the process cannot open
        // anything more, a new inotify instance included.
        for (int fd = ::dup(2); fd >= 0; fd = ::dup(2))
            taken.push_back(fd);

        QTRY_COMPARE_WITH_TIMEOUT(unreliableSpy.count(), 1, 5000);
        const QString message = unreliableSpy.at(0).at(0).toString();
        // The folder exists again by now, so the message has to name the lack of descriptors and
        // not a missing folder.
        QVERIFY2(message.contains(Platform::systemErrorText(EMFILE)), qPrintable(message));
        QCOMPARE(lostSpy.count(), 1);
        QVERIFY(!watcher.isReliable());
        QVERIFY(!isReady(watcher));

        // With descriptors again, a later try watches; what happened meanwhile is unknown.
        giveBack();
        QTRY_VERIFY_WITH_TIMEOUT(isReady(watcher), 5000);
        QVERIFY(run(QStringLiteral("write now.txt")));
        QTRY_VERIFY(recorder.paths.contains(local(QStringLiteral("now.txt"))));
        // One loss was told when the try failed and one when watching began at last. The
        // unreliable signal still stands at one.
        QCOMPARE(lostSpy.count(), 2);
        QCOMPARE(unreliableSpy.count(), 1);
    }

    void testDestroyingTheWatcherIsPrompt()
    {
        auto watcher = std::make_unique<FolderWatcher>(&_folder);
        watcher->init(_root);
        QTRY_VERIFY(isReady(*watcher));
        QElapsedTimer timer;
        timer.start();
        watcher.reset();
        // Destruction has to end the running thread without sitting out a wait such as the two
        // seconds between tries.
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        // Notifications still on their way go nowhere.
        QVERIFY(run(QStringLiteral("write late.txt")));
        QTest::qWait(100);
    }

    void testSecondInitStartsOver()
    {
        FolderWatcher watcher(&_folder);
        PathRecorder recorder(watcher);
        watcher.init(_root);
        QTRY_VERIFY(isReady(watcher));
        const QString other = local(QStringLiteral("@out/"));
        watcher.init(other);
        QTRY_VERIFY(isReady(watcher));
        QVERIFY(run(QStringLiteral("write old.txt")));
        QVERIFY(run(QStringLiteral("write @out/new.txt")));
        // old.txt was written first, in the folder no longer watched. Once new.txt has been
        // reported, the further 200ms give a stray report of the old one time to show up.
        QTRY_VERIFY(recorder.paths.contains(local(QStringLiteral("@out/new.txt"))));
        QTest::qWait(200);
        QVERIFY(!recorder.paths.contains(local(QStringLiteral("old.txt"))));
    }
};

// Needs no display, but still provides the event loop that timers and signals from the watcher's
// thread depend on.
QTEST_GUILESS_MAIN(TestFolderWatcher)
#include "testfolderwatcher.moc"
