/*
 * Checks how conflict copies are named, recognised and traced back to the file they came from.
 * Each function ending in _data fills a table, and the test of the same name without that ending
 * runs once per row, fetching the columns by name. The tests that build names pass the result on
 * to the recognisers, so builder and recognisers must change together. The remaining tests use
 * fixed names, including the older "_conflict-" form, which has to stay readable.
 */
#include "utility.h"

#include <QTest>

using namespace ZAV;

class TestUtility : public QObject
{
    Q_OBJECT

private slots:
    void testConflictFileName_data()
    {
        // Names and types here must match the QFETCH lines in the test; a mismatch shows only at
        // run time.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("expected");

        // The marker goes before the extension. Parentheses in the user name become underscores,
        // so "Ann (work)" turns into "Ann _work_" and cannot be confused with the marker's own
        // parentheses.
        QTest::newRow("path and user")
            << "docs/report.txt"
            << "Ann (work)"
            << "docs/report (conflicted copy Ann _work_ 2024-03-05 140709).txt";
        QTest::newRow("no user") << "report.txt"
                                 << ""
                                 << "report (conflicted copy 2024-03-05 140709).txt";
        // A dot that opens the file name starts no extension, so the marker goes at the very end.
        QTest::newRow("leading dot") << ".profile"
                                     << ""
                                     << ".profile (conflicted copy 2024-03-05 140709)";
        // The last dot of the whole path lies before the slash; an extension is looked for in the
        // last path component alone.
        QTest::newRow("dot in folder only") << "dir.old/file"
                                            << ""
                                            << "dir.old/file (conflicted copy 2024-03-05 140709)";
        QTest::newRow("no dot") << "file"
                                << ""
                                << "file (conflicted copy 2024-03-05 140709)";
        // The last dot decides: "a.tar.gz" splits into "a.tar" and ".gz".
        QTest::newRow("several dots") << "a.tar.gz"
                                      << ""
                                      << "a.tar (conflicted copy 2024-03-05 140709).gz";
        // Slash and colon are dropped, not replaced as parentheses are: "x/y:z" becomes "xyz".
        QTest::newRow("user with invalid characters")
            << "a.txt"
            << "x/y:z"
            << "a (conflicted copy xyz 2024-03-05 140709).txt";
    }
    void testConflictFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, user);
        QFETCH(QString, expected);
        // A fixed time keeps the expected names constant; 14:07:09 is written as 140709.
        const QDateTime dt(QDate(2024, 3, 5), QTime(14, 7, 9));
        const QString conflict = Utility::makeConflictFileName(name, dt, user);
        QCOMPARE(conflict, expected);
        QVERIFY(Utility::isConflictFile(conflict));
        // A plain conflict copy must not count as a case clash.
        QVERIFY(!Utility::isCaseClashConflictFile(conflict));
        // The base name comes back from the conflict name.
        QCOMPARE(QString::fromUtf8(Utility::conflictFileBaseNameFromPattern(conflict.toUtf8())),
                 name);
    }

    void testCaseClashConflictFileName()
    {
        const QDateTime dt(QDate(2024, 3, 5), QTime(14, 7, 9));
        const QString name
            = Utility::makeCaseClashConflictFileName(QStringLiteral("Photo.JPG"), dt);
        QCOMPARE(name, QStringLiteral("Photo (case clash from 2024-03-05 140709).JPG"));
        QVERIFY(Utility::isCaseClashConflictFile(name));
        // Every case clash here also counts as a conflict, so code that treats the two differently
        // has to ask for the case clash first.
        QVERIFY(Utility::isConflictFile(name));
        QCOMPARE(Utility::makeCaseClashConflictFileName(QStringLiteral("a.b/c"), dt),
                 QStringLiteral("a.b/c (case clash from 2024-03-05 140709)"));
    }

    void testIsConflictFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("conflict");
        QTest::addColumn<bool>("caseClash");

        QTest::newRow("plain") << "a/b.txt" << false << false;
        QTest::newRow("new form") << "b (conflicted copy 2024-01-01 120000).txt" << true << false;
        QTest::newRow("old form") << "b_conflict-20240101-120000.txt" << true << false;
        QTest::newRow("case clash")
            << "x/b (case clash from 2024-01-01 120000).txt" << true << true;
        // A marker in a folder name says nothing about the file inside it.
        QTest::newRow("marker only in folder") << "a (conflicted copy x)/b.txt" << false << false;
        QTest::newRow("case clash only in folder")
            << "a (case clash from x)/b.txt" << false << false;
        QTest::newRow("case-sensitive") << "b (Conflicted Copy x).txt" << false << false;
    }
    void testIsConflictFile()
    {
        QFETCH(QString, name);
        QFETCH(bool, conflict);
        QFETCH(bool, caseClash);
        QCOMPARE(Utility::isConflictFile(name), conflict);
        QCOMPARE(Utility::isCaseClashConflictFile(name), caseClash);
    }

    void testConflictFileBaseName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("base");

        QTest::newRow("new form") << QByteArray("a/b (conflicted copy 2024-01-01 120000).txt")
                                  << QByteArray("a/b.txt");
        QTest::newRow("new form with user")
            << QByteArray("a/b (conflicted copy Ann 2024-01-01 120000).txt")
            << QByteArray("a/b.txt");
        QTest::newRow("new form, no extension")
            << QByteArray("a/b (conflicted copy 2024-01-01 120000)") << QByteArray("a/b");
        QTest::newRow("old form") << QByteArray("b_conflict-20240101-120000.txt")
                                  << QByteArray("b.txt");
        QTest::newRow("old form, no extension")
            << QByteArray("b_conflict-20240101-120000") << QByteArray("b");
        // An empty result means that the name is no conflict name.
        QTest::newRow("no marker") << QByteArray("a/b.txt") << QByteArray();
        // Nothing stands before the marker, so the extension is all that remains.
        QTest::newRow("marker at start")
            << QByteArray("(conflicted copy 1).txt") << QByteArray(".txt");
        // With both markers, the later one decides.
        QTest::newRow("both, new later")
            << QByteArray("x_conflict-1 (conflicted copy 2).txt") << QByteArray("x_conflict-1.txt");
        // One marker is removed per call: "_conflict-1" goes, and the earlier "(conflicted copy
        // 2)" stays as part of the base name.
        QTest::newRow("both, old later") << QByteArray("x (conflicted copy 2)_conflict-1.txt")
                                         << QByteArray("x (conflicted copy 2).txt");
    }
    void testConflictFileBaseName()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, base);
        QCOMPARE(Utility::conflictFileBaseNameFromPattern(name), base);
    }
};

QTEST_GUILESS_MAIN(TestUtility)
#include "testutility.moc"
