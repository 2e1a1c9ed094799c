// The case-insensitive look-up of folder entries, on real folders.

#include "findfile.h"
#include "testutils.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;

// Creates real files in a temporary folder, looks a name up through both Platform functions, and
// compares the single match and the full list of matches with what is expected. The table-driven
// test makes a fresh folder for each row, so nothing carries over between rows. The other test
// keeps one folder and changes it between look-ups, so the order of its changes, pauses and
// look-ups is part of what it checks.
class TestFindFile : public QObject
{
    Q_OBJECT

private slots:
    void testLookup_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("searched");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QStringList>("all");

        QTest::newRow("exact") << QStringList{"File.txt"} << "File.txt"
                               << "File.txt" << QStringList{"File.txt"};
        QTest::newRow("other case") << QStringList{"File.txt"} << "file.TXT"
                                    << "File.txt" << QStringList{"File.txt"};
        // FILE.txt is created first, yet the exact spelling has to be the single result and lead
        // the list. The two names can only exist side by side on a case-sensitive file system.
        QTest::newRow("exact first") << QStringList{"FILE.txt", "File.txt"} << "File.txt"
                                     << "File.txt" << QStringList{"File.txt", "FILE.txt"};
        QTest::newRow("none") << QStringList{"Other.txt"} << "file.txt"
                              << "" << QStringList{};
        QTest::newRow("folder") << QStringList{"Dir/inner"} << "dir"
                                << "Dir" << QStringList{"Dir"};
        QTest::newRow("trailing slash") << QStringList{"Dir/inner"} << "dir/"
                                        << "Dir" << QStringList{"Dir"};
        // None of these may match: one name continues past the searched one, the others stop short
        // of it. A comparison by prefix would accept them.
        QTest::newRow("longer and shorter")
            << QStringList{"File.txt.bak", "File.tx", "Fil"} << "file.txt"
            << "" << QStringList{};
        // Only the first letter differs outside ASCII, so lower-casing just A to Z would miss this
        // entry.
        QTest::newRow("not ASCII")
            << QStringList{QStringLiteral("\u00c4pfel.txt")} << QStringLiteral("\u00e4PFEL.TXT")
            << QStringLiteral("\u00c4pfel.txt") << QStringList{QStringLiteral("\u00c4pfel.txt")};
        // The Kelvin sign folds to an ASCII "k".
        QTest::newRow("folds to ASCII")
            << QStringList{QStringLiteral("\u212aey"), "Other"} << "key"
            << QStringLiteral("\u212aey") << QStringList{QStringLiteral("\u212aey")};
        // Here the parent folder itself does not exist; the answer is the same empty one as for a
        // missing entry.
        QTest::newRow("missing folder") << QStringList{} << "nowhere/file"
                                        << "" << QStringList{};
    }

    void testLookup()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, searched);
        QFETCH(QString, found);
        QFETCH(QStringList, all);

        QTemporaryDir dir;
        for (const QString &entry : std::as_const(entries))
            QVERIFY(TestUtils::writeFile(dir.filePath(entry), "x"));

        // QString treats null and empty as equal, so the rows that expect "" accept either.
        QCOMPARE(Platform::findEntryIgnoringCase(dir.filePath(searched)), found);
        QCOMPARE(Platform::findEntriesIgnoringCase(dir.filePath(searched)), all);
    }

    // What a scan found is used again only while the folder is unchanged: an entry added,
    // renamed or removed is seen by the next look-up.
    void testLookupFollowsFolderChanges()
    {
        Platform::setRecentFolderChangeMargin(std::chrono::milliseconds(0));
        QTemporaryDir dir;
        QVERIFY(TestUtils::writeFile(dir.filePath("File.txt"), "x"));
        QVERIFY(TestUtils::writeFile(dir.filePath("other.txt"), "x"));
        // File systems stamp changes from a clock that advances in steps of some milliseconds. The
        // pause is longer than such a step, so a later change gives the folder a new time.
        const auto settle = [] { QTest::qSleep(30); };
        settle();
        const QString file = dir.filePath("File.txt");
        QCOMPARE(Platform::findEntriesIgnoringCase(file), QStringList{"File.txt"});
        // Nothing has changed since the previous look-up; the repeated answer must be the same.
        QCOMPARE(Platform::findEntriesIgnoringCase(file), QStringList{"File.txt"});

        QVERIFY(TestUtils::writeFile(dir.filePath("FILE.TXT"), "x"));
        QCOMPARE(Platform::findEntriesIgnoringCase(file), (QStringList{"File.txt", "FILE.TXT"}));
        settle();
        QCOMPARE(Platform::findEntriesIgnoringCase(file), (QStringList{"File.txt", "FILE.TXT"}));

        QVERIFY(QFile::rename(dir.filePath("FILE.TXT"), dir.filePath("third.txt")));
        QCOMPARE(Platform::findEntriesIgnoringCase(file), QStringList{"File.txt"});
        settle();
        // The folder holds as many entries after this rename as before it, so a count of entries
        // would not reveal the change.
        QVERIFY(QFile::rename(dir.filePath("other.txt"), dir.filePath("file.TXT")));
        QCOMPARE(Platform::findEntriesIgnoringCase(file), (QStringList{"File.txt", "file.TXT"}));
        settle();
        QVERIFY(QFile::remove(dir.filePath("file.TXT")));
        QCOMPARE(Platform::findEntriesIgnoringCase(file), QStringList{"File.txt"});
        Platform::setRecentFolderChangeMargin(std::chrono::milliseconds(1000));
    }
};

QTEST_GUILESS_MAIN(TestFindFile)
#include "testfindfile.moc"
