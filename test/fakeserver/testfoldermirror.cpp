// The folder the test server program keeps the same as a user's files: after each write-back
// the folder holds what the tree holds, and a write-back costs what changed, not what the
// tree holds.
#include "foldermirror.h"
#include "servertree.h"
#include "testutils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

using namespace FakeServer;

// Drives a FolderMirror over a temporary folder and a ServerTree, then compares what writeBack()
// reports with what is on disk. The usual order is load(), a change to the tree, and writeBack(),
// whose returned list is matched entry by entry. The static helpers support the table-driven test:
// etags() records the state before a change, and timeDifferences() uses that record afterwards to
// decide which folders must carry the tree's time.
class TestFolderMirror : public QObject
{
    Q_OBJECT

    static qint64 modificationTime(const QString &path)
    {
        // Cut to whole seconds, because the result is compared with the tree's mtime, which the
        // tests give in seconds.
        return QFileInfo(path).lastModified().toSecsSinceEpoch();
    }

    // Files on disk carry the tree's times, and so do the folders whose ETag is not the one
    // given (those a change went through).
    static QStringList timeDifferences(const ServerTree &tree, const QString &folder,
                                       const QMap<QString, QByteArray> &etagsBefore)
    {
        // Mismatches are gathered as text instead of checked here: a failing QVERIFY would return
        // only from this helper, and the caller can show all of them at once.
        QStringList differences;
        QList<const ServerItem *> items = tree.descendants(QString());
        // The root is added by hand so that its time is checked too. Its path is the empty string,
        // which is also its key in the ETag map.
        items.prepend(tree.find(QString()));
        for (const auto *item : items) {
            // Files are compared whether or not they changed. A folder created by the change is
            // missing from the map, so value() gives an empty array, which differs from any real
            // ETag, and the folder is compared as well.
            if (item->isDirectory && etagsBefore.value(item->path) == item->etag)
                continue;
            const qint64 onDisk = modificationTime(folder + QLatin1Char('/') + item->path);
            if (onDisk != item->mtime)
                differences.append(QStringLiteral("%1: %2 on disk, %3 in the tree")
                                       .arg(item->path)
                                       .arg(onDisk)
                                       .arg(item->mtime));
        }
        return differences;
    }

    static QMap<QString, QByteArray> etags(const ServerTree &tree)
    {
        QMap<QString, QByteArray> result{{QString(), tree.find(QString())->etag}};
        for (const auto *item : tree.descendants(QString()))
            result.insert(item->path, item->etag);
        return result;
    }

private slots:
    // Qt Test pairs this with testFollowsTheTree() by the _data suffix and runs that test once per
    // row. Expected reports are ordered, so a row fixes the sequence of the steps as well as their
    // number.
    void testFollowsTheTree_data()
    {
        using Change = std::function<void(ServerTree &)>;
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("report");

        QTest::newRow("nothing") << Change([](ServerTree &) {}) << QStringList();
        // The setup already puts g.txt into d1/e, so no "created" entry is expected, just the
        // file.
        QTest::newRow("a new file deep down") << Change([](ServerTree &tree) {
            tree.insertFile(QStringLiteral("d1/e/new.txt"), "new", 1500000000);
        }) << QStringList{QStringLiteral("written d1/e/new.txt")};
        // Parents come before their contents, and n/m is finished before its sibling n/two.txt.
        // Created folders are reported with a trailing slash.
        QTest::newRow("a new folder with files")
            << Change([](ServerTree &tree) {
                   tree.insertFile(QStringLiteral("n/m/one.txt"), "1", 1500000001);
                   tree.insertFile(QStringLiteral("n/two.txt"), "2", 1500000002);
               })
            << QStringList{QStringLiteral("created n/"), QStringLiteral("created n/m/"),
                           QStringLiteral("written n/m/one.txt"),
                           QStringLiteral("written n/two.txt")};
        QTest::newRow("changed content") << Change([](ServerTree &tree) {
            tree.setContent(QStringLiteral("d2/f1.txt"), "changed", 1600000000);
        }) << QStringList{QStringLiteral("written d2/f1.txt")};
        // The content stays the same, yet the report equals that of a content change.
        QTest::newRow("only a new time") << Change([](ServerTree &tree) {
            tree.setModificationTime(QStringLiteral("d0/f0.txt"), 1400000000);
        }) << QStringList{QStringLiteral("written d0/f0.txt")};
        QTest::newRow("a removed file")
            << Change([](ServerTree &tree) { tree.remove(QStringLiteral("d1/f2.txt")); })
            << QStringList{QStringLiteral("removed d1/f2.txt")};
        // One entry stands for the whole subtree: the four files in d1 and its folder e are not
        // listed. Removed folders carry no trailing slash.
        QTest::newRow("a removed folder")
            << Change([](ServerTree &tree) { tree.remove(QStringLiteral("d1")); })
            << QStringList{QStringLiteral("removed d1")};
        // A move is reported as a removal plus a newly written subtree, not as a rename. The
        // removal of d2 comes first, even though the new place is inside d0.
        QTest::newRow("a moved folder") << Change(
            [](ServerTree &tree) { tree.move(QStringLiteral("d2"), QStringLiteral("d0/moved")); })
                                        << QStringList{QStringLiteral("removed d2"),
                                                       QStringLiteral("created d0/moved/"),
                                                       QStringLiteral("created d0/moved/e/"),
                                                       QStringLiteral("written d0/moved/e/g.txt"),
                                                       QStringLiteral("written d0/moved/f0.txt"),
                                                       QStringLiteral("written d0/moved/f1.txt"),
                                                       QStringLiteral("written d0/moved/f2.txt")};
        // The removal has to come before the creation, since a name on disk can't be a file and a
        // folder at the same time.
        QTest::newRow("a file turns into a folder")
            << Change([](ServerTree &tree) {
                   tree.remove(QStringLiteral("d0/f1.txt"));
                   tree.insertFile(QStringLiteral("d0/f1.txt/inside.txt"), "i", 1500000003);
               })
            << QStringList{QStringLiteral("removed d0/f1.txt"),
                           QStringLiteral("created d0/f1.txt/"),
                           QStringLiteral("written d0/f1.txt/inside.txt")};
        QTest::newRow("a folder turns into a file") << Change([](ServerTree &tree) {
            tree.remove(QStringLiteral("d2/e"));
            tree.insertFile(QStringLiteral("d2/e"), "now a file", 1500000004);
        }) << QStringList{QStringLiteral("removed d2/e"), QStringLiteral("written d2/e")};
    }

    // A folder read from disk carries its time there, not the moment its entries came in.
    void testLoadedFoldersKeepTheirTimes()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(TestUtils::writeFile(folder.filePath(QStringLiteral("d0/f0.txt")), "0"));
        // Times are set after the file is written, because adding an entry to a folder updates
        // that folder's modification time.
        for (const QString &path : {folder.filePath(QStringLiteral("d0")), folder.path()}) {
            // The first element is the access time, left alone by UTIME_OMIT; the second is the
            // modification time, in seconds and nanoseconds.
            const struct timespec times[2] = {{0, UTIME_OMIT}, {1500000000, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
        ServerTree tree;
        FolderMirror mirror(tree, folder.path());
        QVERIFY(mirror.load());
        QCOMPARE(tree.find(QString())->mtime, qint64(1500000000));
        QCOMPARE(tree.find(QStringLiteral("d0"))->mtime, qint64(1500000000));
    }

    void testFollowsTheTree()
    {
        // The type is spelled out because the Change alias is local to the data function; it must
        // be the same type as the column's.
        QFETCH(std::function<void(ServerTree &)>, change);
        QFETCH(QStringList, report);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Makes three folders with four files each. The content tells the numbered files apart:
        // d2/f1.txt holds "21".
        for (int d = 0; d < 3; ++d) {
            for (int f = 0; f < 3; ++f)
                QVERIFY(TestUtils::writeFile(
                    folder.filePath(QStringLiteral("d%1/f%2.txt").arg(d).arg(f)),
                    QByteArray::number(d * 10 + f)));
            QVERIFY(
                TestUtils::writeFile(folder.filePath(QStringLiteral("d%1/e/g.txt").arg(d)), "g"));
        }
        ServerTree tree;
        FolderMirror mirror(tree, folder.path());
        QVERIFY(mirror.load());
        // Nothing may be pending straight after loading, otherwise the later report would mix
        // leftovers with the row's change.
        QCOMPARE(mirror.writeBack(), QStringList());
        // Must be taken before the change, as timeDifferences() finds the touched folders by their
        // differing ETags.
        const QMap<QString, QByteArray> before = etags(tree);

        change(tree);
        QCOMPARE(mirror.writeBack(), report);
        // Checks the disk itself, since a correct report alone would not prove that the files were
        // written.
        QCOMPARE(tree.differencesTo(folder.path()), QStringList());
        const QStringList times = timeDifferences(tree, folder.path(), before);
        QVERIFY2(times.isEmpty(), qPrintable(times.join(QLatin1String("; "))));
        // Once on disk, a change is not written again.
        QCOMPARE(mirror.writeBack(), QStringList());
    }

    // A server that holds many files answers each request, and so writes each change back, in
    // about the same time as one that holds few: the write-back goes down only into the folders
    // that changed. Walking the whole tree each time took minutes for these changes.
    void testWriteBackCostsWhatChanged()
    {
        constexpr int folders = 100;
        constexpr int filesPerFolder = 100;
        constexpr int changes = 1000;

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        ServerTree tree;
        FolderMirror mirror(tree, folder.path());
        QVERIFY(mirror.load());
        for (int d = 0; d < folders; ++d) {
            for (int f = 0; f < filesPerFolder; ++f)
                tree.insertFile(QStringLiteral("d%1/f%2").arg(d).arg(f), "x", 1500000000);
        }
        // Each folder gives one "created" entry and 100 "written" ones, so 100 * 101 = 10100. This
        // large first write stays outside the timed part.
        QCOMPARE(mirror.writeBack().size(), folders * (filesPerFolder + 1));

        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < changes; ++i) {
            // Changes go round the folders while i keeps the names unique: i = 250 gives
            // d50/new250. Each folder ends up with ten new files.
            const QString path = QStringLiteral("d%1/new%2").arg(i % folders).arg(i);
            tree.insertFile(path, "new", 1500000000);
            // Exactly one entry is allowed, so rewriting a sibling in the same folder fails here
            // regardless of speed.
            QCOMPARE(mirror.writeBack(), QStringList{QStringLiteral("written ") + path});
        }
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(elapsed < TestUtils::timeBudgetMs(10000),
                 qPrintable(QStringLiteral("%1 write-backs took %2 ms").arg(changes).arg(elapsed)));
        // Compared once, after the time is taken, so that checking the full tree doesn't count
        // towards the budget.
        QCOMPARE(tree.differencesTo(folder.path()), QStringList());
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFolderMirror)
#include "testfoldermirror.moc"
