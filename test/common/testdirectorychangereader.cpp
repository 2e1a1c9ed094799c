// The change reader of the platform layer on real folders: which watches follow folders that
// are made, moved within, into and out of the tree, deleted or made readable, the system's
// overflow and an exhausted watch limit, a watched folder that goes away, and stopping.
#include "directorychangereader.h"

#include "testutils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <future>

#include <sys/stat.h>

using ZAV::Platform::DirectoryChangeReader;
using Action = DirectoryChangeReader::Action;
using ReadResult = DirectoryChangeReader::ReadResult;

namespace {

// Renders a change as "Action name" so that tests can compare whole batches as string lists. A
// trailing slash marks a folder: a removed folder a/b gives "Removed a/b/", a removed file of that
// name "Removed a/b".
QString describe(const DirectoryChangeReader::Change &change)
{
    // Indexed by the numeric value of the action, so the order here must follow the enum. Slot 0
    // stays blank.
    static const char *const names[]
        = {"", "Added", "Removed", "Modified", "RenamedOldName", "RenamedNewName"};
    return QString::fromLatin1(names[static_cast<int>(change.action)]) + QLatin1Char(' ')
        + change.name + (change.isDirectory ? QStringLiteral("/") : QString());
}

// Everything the reader has until it stays quiet for a while.
QStringList drain(DirectoryChangeReader &reader, int quietMs = 300)
{
    // The final result is thrown away: a timeout ends the loop just as an overflow, a lost folder
    // or a stop would. Tests that care which one it was call read() themselves.
    QStringList seen;
    QVector<DirectoryChangeReader::Change> changes;
    int error = 0;
    while (true) {
        // Emptied before each read, so that a batch can't be listed twice whatever read() does
        // with earlier entries.
        changes.clear();
        // The quiet time starts anew with each call, so a drain lasts at least quietMs after the
        // last batch, 300 ms by default.
        const ReadResult result = reader.read(40960, &changes, &error, quietMs);
        for (const auto &change : std::as_const(changes))
            seen.append(describe(change));
        if (result != ReadResult::Changes)
            break;
    }
    return seen;
}

bool makeDirs(const QString &path)
{
    return QDir().mkpath(path);
}

// Moves a file or folder in one system call, so a whole tree changes its place at once. This works
// only within one file system, which holds here because both ends lie in the same temporary
// folder.
bool rename(const QString &from, const QString &to)
{
    // The leading :: is needed, since the plain name would find this function again. The encoded
    // temporaries live until the end of the full expression, so both pointers stay valid during
    // the call.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

// Qt Test calls init() and cleanup() around each test and each data row. Every reader is a local
// of its test, while the temporary folder and the watch limit are shared.
class TestDirectoryChangeReader : public QObject
{
    Q_OBJECT

    QTemporaryDir _temp;
    // The watched tree of the running test, without a trailing slash; inRoot() adds the separator.
    QString _root;
    // A sibling of _root that no reader opens, used as the place folders are moved out to or come
    // in from.
    QString _outside;

    QString inRoot(const QString &relative) const { return _root + QLatin1Char('/') + relative; }

private slots:
    // The test's name goes into both folders, so leftovers of one test can't produce events in the
    // next. Data rows of one test share the names: after the row that deletes _root, mkpath makes
    // it again, and it accepts an _outside that still exists.
    void init()
    {
        QVERIFY(_temp.isValid());
        _root = _temp.filePath(QStringLiteral("root-") + QTest::currentTestFunction());
        _outside = _temp.filePath(QStringLiteral("outside-") + QTest::currentTestFunction());
        QVERIFY(makeDirs(_root));
        QVERIFY(makeDirs(_outside));
    }

    // The limit is set on the class and outlives the reader, so it is reset here even when a test
    // ends early. With 0 in force the tests watch trees of six folders without meeting a limit.
    void cleanup() { DirectoryChangeReader::setWatchLimitForTesting(0); }

    // One reader goes through two failed opens and then a good one, so a failure must leave it
    // closed and usable again.
    void testOpenNeedsAFolder()
    {
        DirectoryChangeReader reader;
        int error = 0;
        QVERIFY(!reader.open(inRoot(QStringLiteral("missing")), &error));
        QCOMPARE(error, ENOENT);
        QVERIFY(!reader.isOpen());

        QVERIFY(TestUtils::writeFile(inRoot(QStringLiteral("plain")), "x"));
        QVERIFY(!reader.open(inRoot(QStringLiteral("plain")), &error));
        QCOMPARE(error, ENOTDIR);

        // Here error still holds ENOTDIR from the call before, so the comparison with 0 shows that
        // success writes it too. The trailing slash must not matter.
        QVERIFY(reader.open(_root + QLatin1Char('/'), &error));
        QCOMPARE(error, 0);
        QCOMPARE(reader.watchedFolderCount(), 1);
    }

    void testEveryFolderOfTheTreeIsWatched()
    {
        QVERIFY(makeDirs(inRoot(QStringLiteral("a/b/c"))));
        QVERIFY(makeDirs(inRoot(QStringLiteral(".hidden/d"))));
        DirectoryChangeReader reader;
        int error = 0;
        QVERIFY(reader.open(_root, &error));
        // The root itself counts: root, a, a/b, a/b/c, .hidden and .hidden/d make 6.
        QCOMPARE(reader.watchedFolderCount(), 6);

        QVERIFY(TestUtils::writeFile(inRoot(QStringLiteral("a/b/c/deep.txt")), "x"));
        QVERIFY(TestUtils::writeFile(inRoot(QStringLiteral(".hidden/d/f")), "x"));
        const QStringList seen = drain(reader);
        // Checks with contains() rather than an exact list, because one write may be reported as
        // several modifications.
        QVERIFY2(seen.contains(QStringLiteral("Added a/b/c/deep.txt")), qPrintable(seen.join(',')));
        QVERIFY2(seen.contains(QStringLiteral("Modified a/b/c/deep.txt")),
                 qPrintable(seen.join(',')));
        QVERIFY2(seen.contains(QStringLiteral("Added .hidden/d/f")), qPrintable(seen.join(',')));
    }

    void testNewFolderTreeIsWatchedAtOnce()
    {
        DirectoryChangeReader reader;
        int error = 0;
        QVERIFY(reader.open(_root, &error));
        // Made faster than the reader can look: folders below the first one come from its
        // walk, not from events.
        QVERIFY(makeDirs(inRoot(QStringLiteral("n/m/o"))));
        QStringList seen = drain(reader);
        QVERIFY2(seen.contains(QStringLiteral("Added n/")), qPrintable(seen.join(',')));
        // Root, n, n/m and n/m/o. Only "Added n/" is checked above, since which of the deeper
        // folders get an event of their own depends on timing.
        QCOMPARE(reader.watchedFolderCount(), 4);

        QVERIFY(TestUtils::writeFile(inRoot(QStringLiteral("n/m/o/f")), "x"));
        seen = drain(reader);
        QVERIFY2(seen.contains(QStringLiteral("Added n/m/o/f")), qPrintable(seen.join(',')));
    }

    void testFolderMovedWithinKeepsItsWatchesUnderTheNewName()
    {
        QVERIFY(makeDirs(inRoot(QStringLiteral("a/b"))));
        QVERIFY(makeDirs(inRoot(QStringLiteral("target"))));
        DirectoryChangeReader reader;
        int error = 0;
        QVERIFY(reader.open(_root, &error));

        QVERIFY(rename(inRoot(QStringLiteral("a")), inRoot(QStringLiteral("target/moved"))));
        QStringList seen = drain(reader);
        // The exact list shows that moving a folder gives one pair, old name first, and nothing
        // for the b inside it.
        QCOMPARE(seen,
                 QStringList({QStringLiteral("RenamedOldName a/"),
                              QStringLiteral("RenamedNewName target/moved/")}));
        // The count is the same as before the move: root, target, target/moved and target/moved/b.
        QCOMPARE(reader.watchedFolderCount(), 4);

        QVERIFY(TestUtils::writeFile(inRoot(QStringLiteral("target/moved/b/new")), "x"));
        seen = drain(reader);
        QVERIFY2(seen.contains(QStringLiteral("Added target/moved/b/new")),
                 qPrintable(seen.join(',')));
        // The space before a/ ties the search to the start of a name. It would find "Added
        // a/b/new", the stale path, but not "Added target/moved/b/new".
        QVERIFY2(!seen.join(',').contains(QStringLiteral(" a/")), qPrintable(seen.join(',')));
    }

    void testFolderMovedOutLosesItsWatches()
    {
        QVERIFY(makeDirs(inRoot(QStringLiteral("a/b"))));
        DirectoryChangeReader reader;
        int error = 0;
        QVERIFY(reader.open(_root, &error));
        QCOMPARE(reader.watchedFolderCount(), 3);

        QVERIFY(rename(inRoot(QStringLiteral("a")), _outside + QStringLiteral("/a")));
        // Only the old-name half arrives, as the new name lies outside the watched tree. The
        // watches of a and a/b must both go, which takes the count from 3 to 1.
        QCOMPARE(drain(reader), QStringList{QStringLiteral("RenamedOldName a/")});
        QCOMPARE(reader.watchedFolderCount(), 1);

        // What happens out there is none of the tree's business.
        QVERIFY(TestUtils::writeFile(_outside + QStringLiteral("/a/b/new"), "x"));
        QVERIFY(TestUtils::writeFile(_outside + QStringLiteral("/a/new"), "x"));
        QCOMPARE(drain(reader), QStringList());
    }

    void testFolderMovedInIsWatched()
    {
        QVERIFY(makeDirs(_outside + QStringLiteral("/x/y")));
        DirectoryChangeReader reader;
        int error = 0;
        QVERIFY(reader.open(_root, &error));

        QVERIFY(rename(_outside + QStringLiteral("/x"), inRoot(QStringLiteral("x"))));
        // The mirror case: only the new-name half is seen. No event names x/y, so the reader has
        // to look into x by itself to reach a count of 3.
        QCOMPARE(drain(reader), QStringList{QStringLiteral("RenamedNewName x/")});
        QCOMPARE(reader.watchedFolderCount(), 3);

        QVERIFY(TestUtils::writeFile(inRoot(QStringLiteral("x/y/new")), "x"));
        const QStringList seen = drain(reader);
        QVERIFY2(seen.contains(QStringLiteral("Added x/y/new")), qPrintable(seen.join(',')));
    }

    void testDeletedFoldersAreForgotten()
    {
        QVERIFY(makeDirs(inRoot(QStringLiteral("a/b"))));
        QVERIFY(TestUtils::writeFile(inRoot(QStringLiteral("a/b/f")), "x"));
        DirectoryChangeReader reader;
        int error = 0;
        QVERIFY(reader.open(_root, &error));
        // Contents are deleted before the folder that holds them, which is why "Removed a/" has to
        // come last.
        QVERIFY(QDir(inRoot(QStringLiteral("a"))).removeRecursively());
        const QStringList seen = drain(reader);
        QVERIFY2(seen.contains(QStringLiteral("Removed a/b/f")), qPrintable(seen.join(',')));
        QVERIFY2(seen.contains(QStringLiteral("Removed a/b/")), qPrintable(seen.join(',')));
        // The checks above have shown that the list isn't empty, which constLast() requires.
        QCOMPARE(seen.constLast(), QStringLiteral("Removed a/"));
        QCOMPARE(reader.watchedFolderCount(), 1);
    }

    void testLinksAreNotFollowed()
    {
        QVERIFY(makeDirs(_outside + QStringLiteral("/target")));
        QVERIFY(QFile::link(_outside + QStringLiteral("/target"), inRoot(QStringLiteral("link"))));
        DirectoryChangeReader reader;
        int error = 0;
        QVERIFY(reader.open(_root, &error));
        // Only the root is counted. The link is an entry of the tree, but the folder behind it
        // gets no watch, so the write below must go unnoticed.
        QCOMPARE(reader.watchedFolderCount(), 1);
        QVERIFY(TestUtils::writeFile(_outside + QStringLiteral("/target/f"), "x"));
        QCOMPARE(drain(reader), QStringList());
    }

    void testUnreadableFolderIsWatchedOnceReadable()
    {
        // Mode 0 doesn't keep root out, so the folder would be watched from the start.
        if (TestUtils::runningAsRoot())
            QSKIP("root reads every folder");
        const QString locked = inRoot(QStringLiteral("locked"));
        QVERIFY(makeDirs(locked + QStringLiteral("/inner")));
        // The inner folder has to be made first, as nothing can be created below once the mode is
        // 0.
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);
        DirectoryChangeReader reader;
        int error = 0;
        QVERIFY(reader.open(_root, &error));
        QCOMPARE(reader.watchedFolderCount(), 1);
        // Not a hole of the limit: there is nothing in it we could sync.
        QCOMPARE(reader.takeUnwatchedFolders(), QStringList());

        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0755) == 0);
        // The folder existed all along, yet becoming readable is reported as an addition. Its
        // contents are picked up with it: root, locked and locked/inner give 3.
        QCOMPARE(drain(reader), QStringList{QStringLiteral("Added locked/")});
        QCOMPARE(reader.watchedFolderCount(), 3);
        QVERIFY(TestUtils::writeFile(locked + QStringLiteral("/inner/f"), "x"));
        const QStringList seen = drain(reader);
        QVERIFY2(seen.contains(QStringLiteral("Added locked/inner/f")), qPrintable(seen.join(',')));
    }

    void testExhaustedWatchLimitNamesTheFoldersLeftOut()
    {
        QVERIFY(makeDirs(inRoot(QStringLiteral("a/b"))));
        QVERIFY(makeDirs(inRoot(QStringLiteral("c"))));
        // Has to be set before open(), which places the first watches.
        DirectoryChangeReader::setWatchLimitForTesting(2);
        DirectoryChangeReader reader;
        int error = 0;
        QVERIFY(reader.open(_root, &error));
        QCOMPARE(reader.watchedFolderCount(), 2);
        QStringList unwatched = reader.takeUnwatchedFolders();
        // Of root, a, a/b and c, two get a watch and two are left over. Which subfolders those are
        // isn't fixed, so only their absolute paths below the root are checked.
        QCOMPARE(unwatched.size(), 2);
        for (const QString &folder : std::as_const(unwatched))
            QVERIFY2(folder.startsWith(_root + QLatin1Char('/')), qPrintable(folder));
        // Taking the list empties it, so each folder left out is handed over once.
        QCOMPARE(reader.takeUnwatchedFolders(), QStringList());

        // A folder made later meets the same limit, and says so.
        QVERIFY(makeDirs(inRoot(QStringLiteral("later"))));
        // The new folder is still announced, because its parent is watched; only what happens
        // inside it would be missed.
        QCOMPARE(drain(reader), QStringList{QStringLiteral("Added later/")});
        QCOMPARE(reader.takeUnwatchedFolders(), QStringList{inRoot(QStringLiteral("later"))});
    }

    void testOverflowOfTheSystemQueue()
    {
        // A limit of zero or less skips the test as well, since the loop below needs a real number
        // to exceed.
        const int limit = TestUtils::changeQueueLimit();
        if (limit <= 0 || limit > 200000)
            QSKIP("the system's queue is too large to fill here");

        DirectoryChangeReader reader;
        int error = 0;
        QVERIFY(reader.open(_root, &error));
        // Nobody reads while the files come: more events than the queue holds.
        for (int i = 0; i <= limit; ++i) {
            QFile file(inRoot(QStringLiteral("f%1").arg(i)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVector<DirectoryChangeReader::Change> changes;
        ReadResult result = ReadResult::Changes;
        // Batches queued before the overflow are read and dropped. Any other result ends the loop,
        // so a timeout would fail the comparison.
        while (result == ReadResult::Changes) {
            changes.clear();
            result = reader.read(40960, &changes, &error, 2000);
        }
        QCOMPARE(result, ReadResult::Overflow);
    }

    void testHeldReadsLetTheQueueFill()
    {
        DirectoryChangeReader reader;
        int error = 0;
        QVERIFY(reader.open(_root, &error));
        reader.setReadsHeld(true);
        QVERIFY(TestUtils::writeFile(inRoot(QStringLiteral("f")), "x"));
        QVector<DirectoryChangeReader::Change> changes;
        // The event is already waiting, yet a held read times out. The read after the release must
        // deliver it, so holding delays events and loses none.
        QCOMPARE(reader.read(40960, &changes, &error, 200), ReadResult::TimedOut);
        reader.setReadsHeld(false);
        QCOMPARE(reader.read(40960, &changes, &error, 2000), ReadResult::Changes);
        QCOMPARE(describe(changes.constFirst()), QStringLiteral("Added f"));
    }

    void testWatchedFolderGoesAway_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::newRow("removed") << false;
        QTest::newRow("moved away") << true;
    }
    void testWatchedFolderGoesAway()
    {
        QFETCH(bool, moved);
        DirectoryChangeReader reader;
        int error = 0;
        QVERIFY(reader.open(_root, &error));
        if (moved)
            QVERIFY(rename(_root, _outside + QStringLiteral("/root")));
        else
            QVERIFY(QDir(_root).removeRecursively());
        QVector<DirectoryChangeReader::Change> changes;
        ReadResult result = ReadResult::Changes;
        // Deleting or moving the root may first give ordinary changes, which are passed over. The
        // vector isn't cleared because its contents are never looked at.
        while (result == ReadResult::Changes)
            result = reader.read(40960, &changes, &error, 2000);
        QCOMPARE(result, ReadResult::FolderLost);
    }

    void testStopEndsABlockedReadAndEveryLaterOne()
    {
        DirectoryChangeReader reader;
        int error = 0;
        QVERIFY(reader.open(_root, &error));
        // The launch policy forces a real thread; a deferred call would never report a timeout.
        // The lambda borrows reader, which is declared earlier and so destroyed later, after the
        // future's destructor has waited for the thread.
        auto blocked = std::async(std::launch::async, [&reader] {
            QVector<DirectoryChangeReader::Change> changes;
            int readError = 0;
            return reader.read(40960, &changes, &readError);
        });
        // This read has no time limit, so still running after 200 ms means that it is blocked.
        QCOMPARE(blocked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        reader.stop();
        QCOMPARE(blocked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        QCOMPARE(blocked.get(), ReadResult::Stopped);

        QVector<DirectoryChangeReader::Change> changes;
        // A stop stays in force: this call also has no time limit and would hang if the stop
        // counted only once.
        QCOMPARE(reader.read(40960, &changes, &error), ReadResult::Stopped);
        QVERIFY(reader.waitForStop(60000));
    }

    void testWaitForStopSleepsOtherwise()
    {
        // The reader is never opened, so waiting must work without a watched folder.
        DirectoryChangeReader reader;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!reader.waitForStop(150));
        // Ten milliseconds less than asked, to allow for clock rounding.
        QVERIFY(timer.elapsed() >= 140);
    }
};

QTEST_GUILESS_MAIN(TestDirectoryChangeReader)
#include "testdirectorychangereader.moc"
