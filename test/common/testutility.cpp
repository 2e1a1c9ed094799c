/*
 * Runs the Utility helpers for paths, URLs, sizes, durations, file names and files against
 * expected results. Where a test has many cases, a function ending in _data fills a table and the
 * function of the same name runs once per row, fetching the columns by name. The tests hand no
 * results to each other, but they share process-wide state: the default locale, which is set
 * before the first test and must be put back by a test that changes it, and the application name.
 * Times are measured from fixed moments where the text depends on them, so the rows don't depend
 * on when the tests run.
 */
#include "utility.h"

#include "testutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

using namespace ZAV;

// Qt Test finds the tests through the private slots, so a renamed test needs its _data function
// renamed with it. Column types must match exactly between addColumn, the row and QFETCH, which is
// why numbers are wrapped as qint64(0) or quint64(0). A bare string literal in a row is stored as
// a QString and only fits such a column; byte arrays are spelled out.
class TestUtility : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first test. With a German default locale, for example, a
    // localized 1.5 would be written with a comma and the size rows would fail.
    void initTestCase()
    {
        // %L1 texts follow the default locale: fix it so the tables hold everywhere.
        QLocale::setDefault(QLocale::c());
    }

    // Each helper adds a slash only where there is none and takes away one at most. The empty path
    // shows the difference: adding turns it into "/", removing leaves it empty.
    void testSlashPaths_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("leading");
        QTest::addColumn<QString>("noLeading");
        QTest::addColumn<QString>("trailing");
        QTest::addColumn<QString>("noTrailing");

        QTest::newRow("empty") << ""
                               << "/"
                               << ""
                               << "/"
                               << "";
        // A lone slash outlives both removals, so the root never turns into an empty path.
        QTest::newRow("slash") << "/"
                               << "/"
                               << "/"
                               << "/"
                               << "/";
        QTest::newRow("plain") << "a/b"
                               << "/a/b"
                               << "a/b"
                               << "a/b/"
                               << "a/b";
        QTest::newRow("both slashes") << "/a/"
                                      << "/a/"
                                      << "a/"
                                      << "/a/"
                                      << "/a";
        // One slash goes per call and not the whole run: "//a//" becomes "/a//" or "//a/". Adding
        // does nothing, as a slash is already there.
        QTest::newRow("double slashes") << "//a//"
                                        << "//a//"
                                        << "/a//"
                                        << "//a//"
                                        << "//a/";
    }
    void testSlashPaths()
    {
        QFETCH(QString, input);
        QFETCH(QString, leading);
        QFETCH(QString, noLeading);
        QFETCH(QString, trailing);
        QFETCH(QString, noTrailing);
        QCOMPARE(Utility::leadingSlashPath(input), leading);
        QCOMPARE(Utility::noLeadingSlashPath(input), noLeading);
        QCOMPARE(Utility::trailingSlashPath(input), trailing);
        QCOMPARE(Utility::noTrailingSlashPath(input), noTrailing);
    }

    // The folders come with or without their trailing '/'; only what lies inside one counts.
    void testIsBelowAnyFolder_data()
    {
        // A path is below a folder only if something follows the folder's name and slash, so the
        // folder itself gives false in both spellings.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<bool>("below");

        const QStringList both{QStringLiteral("Secret"), QStringLiteral("Vault/")};
        QTest::newRow("inside, folder without '/'") << "Secret/a/" << both << true;
        QTest::newRow("inside, folder with '/'") << "Vault/a/b/" << both << true;
        QTest::newRow("the folder itself") << "Secret/" << both << false;
        QTest::newRow("the folder itself, with '/'") << "Vault/" << both << false;
        QTest::newRow("the folder without '/'") << "Secret" << both << false;
        // "Secrets/a/" begins with the letters of "Secret", so the comparison has to include the
        // slash after the folder's name.
        QTest::newRow("a name that starts the same") << "Secrets/a/" << both << false;
        QTest::newRow("elsewhere") << "Photos/a/" << both << false;
        QTest::newRow("no folders") << "Secret/a/" << QStringList() << false;
        // With a slash added, the empty folder becomes "/", and "Secret/a/" doesn't start with
        // that.
        QTest::newRow("an empty folder is the root, outside relative paths")
            << "Secret/a/" << QStringList{QString()} << false;
        QTest::newRow("the root holds absolute paths")
            << "/Secret/a/" << QStringList{QStringLiteral("/")} << true;
    }
    void testIsBelowAnyFolder()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, folders);
        QFETCH(bool, below);
        QCOMPARE(Utility::isBelowAnyFolder(path, folders), below);
    }

    // The join leaves exactly one slash between the two parts, whether both, one or neither of
    // them brings it.
    void testConcatUrlPath_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");

        QTest::newRow("both slashes") << "https://h/remote.php/dav/"
                                      << "/files"
                                      << ""
                                      << "https://h/remote.php/dav/files";
        QTest::newRow("no slash") << "https://h/a"
                                  << "b"
                                  << ""
                                  << "https://h/a/b";
        QTest::newRow("one slash") << "https://h/a/"
                                   << "b"
                                   << ""
                                   << "https://h/a/b";
        // With nothing to add, the path stays "/a" and gets no slash at its end. The query is
        // replaced and not merged: old=1 is gone, x=1 stands alone.
        QTest::newRow("empty added keeps path, sets query") << "https://h/a?old=1"
                                                            << ""
                                                            << "x=1"
                                                            << "https://h/a?x=1";
        // User, port and fragment survive the join; only path and query change. The blank in the
        // added part comes out as %20.
        QTest::newRow("empty query drops the old one") << "https://u@h:8080/a?old=1#frag"
                                                       << "b c"
                                                       << ""
                                                       << "https://u@h:8080/a/b%20c#frag";
        // The added part is plain text, not percent-encoded: "%" turns into "%25". The %20 already
        // in the URL must not be encoded a second time into %2520.
        QTest::newRow("decoded path") << "https://h/a%20b"
                                      << "%"
                                      << ""
                                      << "https://h/a%20b/%25";
    }
    void testConcatUrlPath()
    {
        QFETCH(QString, url);
        QFETCH(QString, added);
        QFETCH(QString, query);
        QFETCH(QString, expected);
        const QUrl result = Utility::concatUrlPath(QUrl(url), added, QUrlQuery(query));
        // Fully encoded output is needed to see the escapes; the default form of toString would
        // show %20 as a blank.
        QCOMPARE(result.toString(QUrl::FullyEncoded), expected);
        // QUrl tells a missing query from an empty one, which still counts as a query and leaves a
        // "?" behind. An empty QUrlQuery has to lead to no query at all.
        QCOMPARE(result.hasQuery(), !query.isEmpty());
    }

    // Below the root, the result has neither a leading nor a trailing slash. Outside it, the full
    // path comes back unchanged, so its leading slash tells the two outcomes apart.
    void testRemoteSyncRootRelative_data()
    {
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("expected");

        QTest::newRow("below root") << "/Photos/2024/a.jpg"
                                    << "/Photos"
                                    << "2024/a.jpg";
        QTest::newRow("root with slash") << "/Photos/2024/a.jpg"
                                         << "/Photos/"
                                         << "2024/a.jpg";
        QTest::newRow("slash root") << "/Photos/2024/a.jpg"
                                    << "/"
                                    << "Photos/2024/a.jpg";
        // An empty root works like "/". The slash at the end of a folder's path is dropped too.
        QTest::newRow("empty root") << "/Photos/2024/"
                                    << ""
                                    << "Photos/2024";
        QTest::newRow("other root") << "/Photos/2024/a.jpg"
                                    << "/Other"
                                    << "/Photos/2024/a.jpg";
        // The root relative to itself is the empty string, not "/" and not the full path.
        QTest::newRow("the root itself") << "/Photos/"
                                         << "/Photos"
                                         << "";
        QTest::newRow("folder below root") << "/Photos/2024/"
                                           << "/Photos"
                                           << "2024";
        // "/Photos2/a" starts with "/Photos", but the next character is no slash, so the path lies
        // outside the root.
        QTest::newRow("prefix of a name") << "/Photos2/a"
                                          << "/Photos"
                                          << "/Photos2/a";
        QTest::newRow("case matters") << "/photos/a"
                                      << "/Photos"
                                      << "/photos/a";
    }
    void testRemoteSyncRootRelative()
    {
        QFETCH(QString, full);
        QFETCH(QString, root);
        QFETCH(QString, expected);
        QCOMPARE(Utility::fullRemotePathToRemoteSyncRootRelative(full, root), expected);
    }

    // A partition root is one letter and a colon, followed by nothing or by a single slash or
    // backslash. Anything longer is a path on the drive, and "1:" fails for want of a letter.
    void testDrivePartitionRoot_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expected");
        QTest::newRow("D:") << "D:" << true;
        QTest::newRow("D:/") << "D:/" << true;
        // The path holds a single backslash; only the row's name has two.
        QTest::newRow("d:\\\\") << "d:\\" << true;
        // The letter needn't be one from A to Z.
        QTest::newRow("non-Latin letter") << QString::fromUtf8("Ж:") << true;
        QTest::newRow("D:\\\\x") << "D:\\x" << false;
        QTest::newRow("1:") << "1:" << false;
        QTest::newRow("D") << "D" << false;
        QTest::newRow("D:x") << "D:x" << false;
        QTest::newRow("empty") << "" << false;
    }
    void testDrivePartitionRoot()
    {
        QFETCH(QString, path);
        QFETCH(bool, expected);
        QCOMPARE(Utility::isPathWindowsDrivePartitionRoot(path), expected);
    }

    // Two names are equal when they lead to the same existing file. Parent steps and links are
    // followed, so the text of the names may differ.
    void testFileNamesEqual()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString a = dir.filePath(QStringLiteral("a.txt"));
        const QString b = dir.filePath(QStringLiteral("b.txt"));
        QVERIFY(TestUtils::writeFile(a, "a"));
        QVERIFY(TestUtils::writeFile(b, "b"));
        QVERIFY(QFile::link(a, dir.filePath(QStringLiteral("link"))));
        // The folder must exist, or "sub/../a.txt" leads nowhere when the file system resolves it.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));

        QVERIFY(Utility::fileNamesEqual(a, a));
        QVERIFY(Utility::fileNamesEqual(a, dir.filePath(QStringLiteral("sub/../a.txt"))));
        QVERIFY(Utility::fileNamesEqual(dir.filePath(QStringLiteral("link")), a));
        QVERIFY(!Utility::fileNamesEqual(a, b));
        // Even identical text isn't equal when there is no file behind it, so callers can't use
        // this as a plain comparison of strings.
        QVERIFY(!Utility::fileNamesEqual(dir.filePath(QStringLiteral("missing")),
                                         dir.filePath(QStringLiteral("missing"))));
    }

    // Both locales must give the same order: the sorting may not lean on the C locale's order by
    // character code.
    void testSortFilenames_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("C") << "C";
        QTest::newRow("German") << "de_DE";
    }
    void testSortFilenames()
    {
        QFETCH(QString, locale);
        QLocale::setDefault(QLocale(locale));
        // QCOMPARE returns from the function when it fails, so only a scope guard is sure to bring
        // the C locale back for the tests that follow.
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
        // Sorted by character code, these would come out as A, File2, b, file1, file10. The
        // expected order ignores case and compares runs of digits as numbers, which puts 2 before
        // 10.
        QStringList names{QStringLiteral("file10"), QStringLiteral("File2"),
                          QStringLiteral("file1"), QStringLiteral("b"), QStringLiteral("A")};
        Utility::sortFilenames(names);
        QCOMPARE(names,
                 (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("file1"),
                              QStringLiteral("File2"), QStringLiteral("file10")}));
    }

    // The unit is the largest that fits, in steps of 1024. KB values are rounded to whole numbers;
    // from MB on, values below 10 get one decimal, which is dropped when it is zero, as in "1 MB".
    void testOctetsToString_data()
    {
        QTest::addColumn<qint64>("octets");
        QTest::addColumn<QString>("expected");
        constexpr qint64 mb = 1 << 20;
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("negative") << qint64(-5) << "-5 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1 KB";
        QTest::newRow("1536 rounds up") << qint64(1536) << "2 KB";
        // The unit is chosen before rounding: 1048575 bytes are still under a MB, and 1023.999 KB
        // then rounds to 1024 KB instead of moving on to "1 MB".
        QTest::newRow("just under a MB") << qint64(mb - 1) << "1024 KB";
        QTest::newRow("1 MB") << mb << "1 MB";
        QTest::newRow("1.5 MB") << qint64(1.5 * mb) << "1.5 MB";
        // 9.94 rounds to 9.9 and keeps its decimal, while 9.96 in the next row would round to 10.0
        // and is written without one. The switch lies at 9.95, not at 10.
        QTest::newRow("just under 9.95 MB") << qint64(9.94 * mb) << "9.9 MB";
        QTest::newRow("just over 9.95 MB") << qint64(9.96 * mb) << "10 MB";
        QTest::newRow("123.4 MB") << qint64(123.4 * mb) << "123 MB";
        QTest::newRow("1 GB") << qint64(1) * 1024 * mb << "1 GB";
        QTest::newRow("2.5 TB") << qint64(2.5 * 1024 * 1024 * mb) << "2.5 TB";
        // TB is the last unit, so the number simply grows beyond 1024.
        QTest::newRow("2048 TB") << qint64(2048) * 1024 * 1024 * mb << "2048 TB";
    }
    void testOctetsToString()
    {
        QFETCH(qint64, octets);
        QFETCH(QString, expected);
        QCOMPARE(Utility::octetsToString(octets), expected);
    }

    // The precision is an upper limit: zeros at the end of the decimals go, and the point with
    // them if nothing is left behind it. A unit follows after a blank; without a unit there is no
    // blank either.
    void testCompactFormatDouble_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one decimal") << 12.34 << 1 << ""
                                     << "12.3";
        QTest::newRow("whole") << 12.0 << 1 << ""
                               << "12";
        // "100.0" loses its last zero and the point, and there the trimming must stop, or 100
        // would end up as 1.
        QTest::newRow("zeros before the point stay") << 100.0 << 1 << ""
                                                     << "100";
        // With precision 0 the text has no point at all, so none of its zeros may be trimmed.
        QTest::newRow("precision 0") << 100.0 << 0 << ""
                                     << "100";
        QTest::newRow("trailing zeros") << 1.5 << 3 << ""
                                        << "1.5";
        QTest::newRow("unit") << 12.34 << 1 << "%"
                              << "12.3 %";
    }
    void testCompactFormatDouble()
    {
        QFETCH(double, value);
        QFETCH(int, precision);
        QFETCH(QString, unit);
        QFETCH(QString, expected);
        // The system locale decides; these tables run in the C locale.
        if (QLocale::system().decimalPoint() != QLatin1String("."))
            QSKIP("the system locale has another decimal separator");
        QCOMPARE(Utility::compactFormatDouble(value, precision, unit), expected);
    }

    // Sizes too big for the target type are held at its maximum instead of wrapping around.
    void testConvertSize_data()
    {
        QTest::addColumn<quint64>("input");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<quint32>("asUint");
        QTest::newRow("small") << quint64(42) << 42 << quint32(42);
        QTest::newRow("int max") << quint64(INT_MAX) << INT_MAX << quint32(INT_MAX);
        // 2147483648 is one more than an int can hold, so it becomes 2147483647 there, while the
        // unsigned type still takes it as it is.
        QTest::newRow("2^31") << (quint64(1) << 31) << INT_MAX << quint32(1u << 31);
        QTest::newRow("uint max") << quint64(UINT_MAX) << INT_MAX << quint32(UINT_MAX);
        // 4294967296 is one past the unsigned maximum too. A plain cast would make it 0, an empty
        // size for a huge one.
        QTest::newRow("2^32") << (quint64(1) << 32) << INT_MAX << quint32(UINT_MAX);
    }
    void testConvertSize()
    {
        QFETCH(quint64, input);
        QFETCH(int, asInt);
        QFETCH(quint32, asUint);
        quint64 value = input;
        QCOMPARE(Utility::convertSizeToInt(value), asInt);
        QCOMPARE(value, quint64(asInt)); // the clamped value is written back
        // The call above changed value, so it has to be set again. Otherwise the 2^31 row would
        // reach convertSizeToUint already cut down to 2147483647.
        value = input;
        QCOMPARE(Utility::convertSizeToUint(value), asUint);
        QCOMPARE(value, quint64(asUint));
        value = input;
        QCOMPARE(Utility::convertSizeToDWORD(value), asUint);
    }

    // The first text gives one unit, rounded; the second gives up to two and leaves out a second
    // part that is zero. No translator is installed here, so the texts keep their "(s)".
    void testDurations_data()
    {
        QTest::addColumn<quint64>("msecs");
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("two");
        // The units are quint64, so products such as 90 * m have the type of the column without a
        // cast.
        constexpr quint64 s = 1000, m = 60 * s, h = 60 * m, d = 24 * h;
        QTest::newRow("zero") << quint64(0) << "0 second(s)"
                              << "0 second(s)";
        QTest::newRow("400 ms") << quint64(400) << "0 second(s)"
                                << "0 second(s)";
        // 1.5 seconds round up to 2 in the single-unit text, but the two-unit text counts full
        // seconds only.
        QTest::newRow("1500 ms") << quint64(1500) << "2 second(s)"
                                 << "1 second(s)";
        QTest::newRow("60.4 s") << quint64(60400) << "1 minute(s)"
                                << "1 minute(s)";
        QTest::newRow("61 s") << 61 * s << "1 minute(s)"
                              << "1 minute(s) 1 second(s)";
        // 1.5 hours round up to 2 when one unit must do; with two units nothing is lost.
        QTest::newRow("90 min") << 90 * m << "2 hour(s)"
                                << "1 hour(s) 30 minute(s)";
        // 1 hour, 59 minutes and 40 seconds: the minutes round to 60, which must be carried into
        // the hours. Without the carry the text would read "1 hour(s) 60 minute(s)".
        QTest::newRow("1:59:40 carries") << 2 * h - 20 * s << "2 hour(s)"
                                         << "2 hour(s)";
        // A month counts as 30 days, so 364 days are 12 months, or 360 days, and 4 days. The year
        // starts at 365 days, as the next row shows, and so 12 months are not yet a year.
        QTest::newRow("364 days") << 364 * d << "12 month(s)"
                                  << "12 month(s) 4 day(s)";
        QTest::newRow("365 days") << 365 * d << "1 year(s)"
                                  << "1 year(s)";
        // 400 days are a year of 365 and 35 more, which is one month of 30; the remaining 5 days
        // have no place in a text of two units.
        QTest::newRow("400 days") << 400 * d << "1 year(s)"
                                  << "1 year(s) 1 month(s)";
    }
    void testDurations()
    {
        QFETCH(quint64, msecs);
        QFETCH(QString, one);
        QFETCH(QString, two);
        QCOMPARE(Utility::durationToDescriptiveString1(msecs), one);
        QCOMPARE(Utility::durationToDescriptiveString2(msecs), two);
    }

    // Below 5 seconds a time is "now", and from there the smallest text is "1m". Minutes are
    // rounded and hours cut off, so 90 seconds give "2m" but 2 hours 40 minutes only "2h".
    void testTimeAgo_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("expected");
        QTest::newRow("now") << qint64(0) << "now";
        QTest::newRow("4 s") << qint64(4) << "now";
        QTest::newRow("5 s") << qint64(5) << "1m";
        QTest::newRow("29 s") << qint64(29) << "1m";
        QTest::newRow("30 s") << qint64(30) << "1m";
        QTest::newRow("90 s") << qint64(90) << "2m";
        QTest::newRow("59 min") << qint64(59 * 60) << "59m";
        QTest::newRow("2h40") << qint64(2 * 3600 + 40 * 60) << "2h";
        QTest::newRow("future") << qint64(-3600) << "in the future";
        // Days count the midnights passed, not spans of 24 hours. 15 hours before 14:00 is 23:00
        // on the day before, which already makes "1d".
        QTest::newRow("yesterday") << qint64(15 * 3600) << "1d";
        // 2 days and 15 hours before 5 March 14:00 is 2 March 23:00. Three midnights lie in
        // between, though not three full days.
        QTest::newRow("three midnights") << qint64(2 * 86400 + 15 * 3600) << "3d";
    }
    void testTimeAgo()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, expected);
        // With a fixed moment in the afternoon, in UTC, the midnights in the table stay in place
        // whatever the clock and time zone of the machine.
        const QDateTime now(QDate(2024, 3, 5), QTime(14, 0), Qt::UTC);
        QCOMPARE(Utility::timeAgoInWords(now.addSecs(-secondsAgo), now), expected);
    }

    // When the text of a time shown since then changes next; nothing changes before it.
    void testTimeAgoNextChange_data()
    {
        // Both spans count from the time shown: msecsAgo to the reference, changesAtMsecsAgo to
        // the change. Negative values mean that the moment comes before the time shown.
        QTest::addColumn<QTime>("reference");
        QTest::addColumn<qint64>("msecsAgo");
        QTest::addColumn<qint64>("changesAtMsecsAgo");
        const QTime afternoon(14, 0);
        QTest::newRow("just now") << afternoon << qint64(0) << qint64(5000);
        QTest::newRow("4.9 s: now") << afternoon << qint64(4999) << qint64(5000);
        QTest::newRow("5 s: 1m") << afternoon << qint64(5000) << qint64(30000);
        // Minutes are rounded, so changes fall on the half minutes: 1m lasts until 90 seconds and
        // 2m until 150.
        QTest::newRow("30 s: 1m rounded") << afternoon << qint64(30000) << qint64(90000);
        QTest::newRow("89 s") << afternoon << qint64(89999) << qint64(90000);
        QTest::newRow("90 s: 2m") << afternoon << qint64(90000) << qint64(150000);
        QTest::newRow("59 min 29 s") << afternoon << qint64(3569000) << qint64(3570000);
        // From 59.5 minutes the rounding gives "60m", which lasts just 30 seconds, until the full
        // hour takes over. From then on changes come on whole hours.
        QTest::newRow("59 min 30 s: 60m") << afternoon << qint64(3570000) << qint64(3600000);
        QTest::newRow("1 h") << afternoon << qint64(3600000) << qint64(7200000);
        QTest::newRow("2h40") << afternoon << qint64(9600000) << qint64(10800000);
        // The distance is cut to whole seconds toward zero. One second ahead is still the future,
        // but 999 ms ahead count as 0 seconds and read "now", so the change comes at -999 and not
        // at 0.
        QTest::newRow("in the future") << afternoon << qint64(-60000) << qint64(-999);
        QTest::newRow("under a second ahead") << afternoon << qint64(-500) << qint64(5000);
        // The time shown is 23:00 on 4 March. The coming midnight, between 5 and 6 March, is 25
        // hours after it, and "1d" holds until then.
        QTest::newRow("yesterday: next midnight")
            << afternoon << qint64(15 * 3600000LL) << qint64(25 * 3600000LL);
        // 2 minutes ago at 23:59:40: midnight comes before 2m turns 3m, with "1d".
        QTest::newRow("before midnight") << QTime(23, 59, 40) << qint64(120000) << qint64(140000);
    }
    // Besides the moment itself, this checks what a caller relies on when it waits for it: the
    // text is the same at the sampled moments before the change and, with one exception, different
    // at it.
    void testTimeAgoNextChange()
    {
        QFETCH(QTime, reference);
        QFETCH(qint64, msecsAgo);
        QFETCH(qint64, changesAtMsecsAgo);
        const QDateTime now(QDate(2024, 3, 5), reference, Qt::UTC);
        const QDateTime when = now.addMSecs(-msecsAgo);
        const QDateTime next = Utility::timeAgoInWordsNextChange(when, now);
        QCOMPARE(when.msecsTo(next), changesAtMsecsAgo);
        const QString shown = Utility::timeAgoInWords(when, now);
        QVERIFY(Utility::timeAgoInWords(when, next) != shown
                // Under half a minute and from half a minute on both read "1m" in English, from
                // two texts that a translation may tell apart.
                || shown == QLatin1String("1m"));
        // About a hundred samples, however long the span is. The lower limit of 1 ms matters for
        // short spans: in the 4999 ms row the division gives 0 and the loop would never end.
        const qint64 step = std::max<qint64>(1, now.msecsTo(next) / 97);
        for (QDateTime t = now; t < next; t = t.addMSecs(step))
            QCOMPARE(Utility::timeAgoInWords(when, t), shown);
        // The steps can jump over the last millisecond before the change, where being off by one
        // would show.
        QCOMPARE(Utility::timeAgoInWords(when, next.addMSecs(-1)), shown);
        // An invalid time has no next change, and the invalid result says so.
        QVERIFY(!Utility::timeAgoInWordsNextChange(QDateTime(), now).isValid());

        // Many times measured from one reference: the same moments, also in local time.
        QCOMPARE(Utility::TimeAgoChanges(now).nextChangeMs(when.toMSecsSinceEpoch()),
                 next.toMSecsSinceEpoch());
        // Midnight falls at another moment in local time, so the UTC result can't serve as the
        // expected value; the local pair of times gives its own.
        const QDateTime localNow = now.toLocalTime();
        QCOMPARE(
            Utility::TimeAgoChanges(localNow).nextChangeMs(when.toMSecsSinceEpoch()),
            Utility::timeAgoInWordsNextChange(when.toLocalTime(), localNow).toMSecsSinceEpoch());
    }

    // Without a second argument the current time is the reference. Both cases leave room for a
    // slow run: "now" holds for almost 5 seconds, and 600 seconds ahead stays in the future for
    // minutes.
    void testTimeAgoDefaultsToNow()
    {
        QCOMPARE(Utility::timeAgoInWords(QDateTime::currentDateTimeUtc()), QStringLiteral("now"));
        QCOMPARE(Utility::timeAgoInWords(QDateTime::currentDateTimeUtc().addSecs(600)),
                 QStringLiteral("in the future"));
    }

    // The conversions are compared as time since the epoch, so the machine's time zone plays no
    // part. Only the kind of the result is checked to be local time.
    void testTimeT()
    {
        QCOMPARE(Utility::qDateTimeFromTime_t(1700000000).toMSecsSinceEpoch(),
                 qint64(1700000000000));
        QCOMPARE(Utility::qDateTimeFromTime_t(0).timeSpec(), Qt::LocalTime);
        // 1.999 seconds become 1: the fraction is cut off, not rounded.
        QCOMPARE(Utility::qDateTimeToTime_t(QDateTime::fromMSecsSinceEpoch(1999, Qt::UTC)),
                 qint64(1));
        // Truncated toward zero, also before 1970.
        QCOMPARE(Utility::qDateTimeToTime_t(QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC)),
                 qint64(-1));
    }

    void testUserAgent()
    {
        // The name is part of the agent string, so it must be set before the string is asked for.
        QCoreApplication::setApplicationName(QStringLiteral("Tavrel"));
        const QByteArray agent = Utility::userAgentString();
        // The system's details come from the same QSysInfo calls on whatever machine runs this.
        // The word "Windows" in brackets is fixed text and doesn't follow the system.
        const QByteArray expected = "Mozilla/5.0 (Windows) sovel/3.0.0stable (Tavrel, "
            + QSysInfo::productType().toLatin1() + '-' + QSysInfo::kernelVersion().toLatin1()
            + " ClientArchitecture: " + QSysInfo::buildCpuArchitecture().toLatin1()
            + " OsArchitecture: " + QSysInfo::currentCpuArchitecture().toLatin1() + ')';
        QCOMPARE(agent, expected);

        QCOMPARE(Utility::friendlyUserAgentString(),
                 QSysInfo::machineHostName().toUtf8() + " (Desktop Client - Windows)");
        QCOMPARE(Utility::platformName(), QSysInfo::prettyProductName());
        QVERIFY(Utility::versionOfInstalledBinary().isEmpty());
    }

    void testNormalizeEtag_data()
    {
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("quoted gzip") << QByteArray("\"abc-gzip\"") << QByteArray("abc");
        QTest::newRow("quoted") << QByteArray("\"abc\"") << QByteArray("abc");
        QTest::newRow("gzip") << QByteArray("abc-gzip") << QByteArray("abc");
        // Here the suffix stands outside the quotes and has to go before they can be seen as a
        // pair. In the first row it is inside and can only go after them, so both orders must
        // work.
        QTest::newRow("gzip after quotes") << QByteArray("\"abc\"-gzip") << QByteArray("abc");
        QTest::newRow("plain") << QByteArray("abc") << QByteArray("abc");
        // Quotes go only as a pair; a single one is taken as part of the tag.
        QTest::newRow("open quote only") << QByteArray("\"abc") << QByteArray("\"abc");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void testNormalizeEtag()
    {
        QFETCH(QByteArray, etag);
        QFETCH(QByteArray, expected);
        QCOMPARE(Utility::normalizeEtag(etag), expected);
    }

    // Characters that don't belong in a file name are removed, not replaced, so different names
    // can end up the same: "a:b?c" and "abc" both give "abc".
    void testSanitizeForFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("colon and question mark") << "a:b?c"
                                                 << "abc";
        QTest::newRow("all nine") << "/?<>\\:*|\"x"
                                  << "x";
        QTest::newRow("control") << QStringLiteral("a\tb\nc\u0001") << "abc";
        // Format characters can't be seen, yet U+202E, for one, reverses the order in which the
        // text after it is shown. They go like control characters.
        QTest::newRow("format") << QStringLiteral("a\u200Bb\u202Ec\u200E") << "abc";
        QTest::newRow("kept") << QString::fromUtf8("Ünïcødé (1).txt")
                              << QString::fromUtf8("Ünïcødé (1).txt");
        QTest::newRow("empty") << ""
                               << "";
    }
    void testSanitizeForFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(Utility::sanitizeForFileName(name), expected);
    }

    // The digits are grouped in pairs with a separator only between the pairs, none at the end.
    void testFormatFingerprint_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<bool>("colons");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces") << QByteArray("a1b2c3") << false << "a1 b2 c3";
        QTest::newRow("colons") << QByteArray("a1b2c3") << true << "a1:b2:c3";
        // A digit without a partner is dropped: of "a1b2c" only "a1" and "b2" are left.
        QTest::newRow("odd length") << QByteArray("a1b2c") << true << "a1:b2";
        QTest::newRow("empty") << QByteArray() << true << "";
    }
    void testFormatFingerprint()
    {
        QFETCH(QByteArray, hex);
        QFETCH(bool, colons);
        QFETCH(QString, expected);
        QCOMPARE(Utility::formatFingerprint(hex, colons), expected);
    }

    // Single quotes pass through unchanged, unlike double ones. The ampersand of an entity that
    // was just inserted must not be escaped again, which is what happens if "&" is replaced after
    // the others.
    void testEscape()
    {
        QCOMPARE(Utility::escape(QStringLiteral("<a href=\"x\">Tom & 'Jerry'</a>")),
                 QStringLiteral("&lt;a href=&quot;x&quot;&gt;Tom &amp; 'Jerry'&lt;/a&gt;"));
    }

    void testRand()
    {
        // Starting from the opposite ends lets the first value replace both.
        int lowest = INT_MAX, highest = INT_MIN;
        for (int i = 0; i < 20000; ++i) {
            const int value = Utility::rand();
            lowest = qMin(lowest, value);
            highest = qMax(highest, value);
        }
        QVERIFY(lowest >= 0);
        // The largest value allowed is 32766, not 32767.
        QVERIFY(highest <= 32766);
        // Spread over the whole range, not stuck in a corner.
        QVERIFY(lowest < 1000);
        // If the values are spread evenly, 20000 of them all missing one of these end ranges is
        // beyond any practical chance, the lower one at about e to the power of -620. A failure
        // means that the spread is wrong.
        QVERIFY(highest > 31000);
    }

    void testWriteRandomFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = dir.filePath(QStringLiteral("random.txt"));
        // Longer than the 100 characters written next, so a file that is overwritten without being
        // cut would still be 500 bytes long.
        QVERIFY(TestUtils::writeFile(name, QByteArray(500, 'x')));
        QVERIFY(Utility::writeRandomFile(name, 100));
        const QByteArray content = TestUtils::readFile(name);
        // Seven-bit characters are one byte each in UTF-8; the old content is gone.
        QCOMPARE(content.size(), 100);
        QVERIFY(
            std::all_of(content.begin(), content.end(), [](char c) { return (c & 0x80) == 0; }));

        // Without a size the length isn't known beforehand, so only its upper limit can be
        // checked. It is the same 32766 as for rand().
        QVERIFY(Utility::writeRandomFile(name));
        QVERIFY(QFileInfo(name).size() <= 32766);
        // A missing parent folder isn't created; the call reports failure.
        QVERIFY(!Utility::writeRandomFile(dir.filePath(QStringLiteral("no/such/folder/f"))));
    }

    void testStopWatch()
    {
        Utility::StopWatch idle;
        // A watch that never ran has no start time, and asking it for a lap it doesn't know gives
        // 0 instead of an error.
        QVERIFY(idle.startTime().isNull());
        QCOMPARE(idle.durationOfLap(QStringLiteral("x")), quint64(0));

        // Stopping a watch that never ran starts it first.
        Utility::StopWatch watch;
        QVERIFY(watch.stop() < 1000);
        QVERIFY(watch.startTime().isValid());
        QCOMPARE(watch.startTime().timeSpec(), Qt::UTC);
        // stop() records a lap of its own under this name, so a caller's lap shouldn't use it. An
        // unknown lap would give 0 and pass here too.
        QVERIFY(watch.durationOfLap(QStringLiteral("_STOPWATCH_END")) < 1000);

        Utility::StopWatch laps;
        laps.start();
        QElapsedTimer spin;
        spin.start();
        // Busy waiting makes sure that some time has passed, so that the lap can be told from the
        // 0 of an unknown one.
        while (spin.elapsed() < 3) { }
        const quint64 first = laps.addLapTime(QStringLiteral("first"));
        // One millisecond less than was waited for, as the two clocks needn't tick together.
        QVERIFY(first >= 2);
        QCOMPARE(laps.durationOfLap(QStringLiteral("first")), first);
        // The time of a lap is the start time plus the lap's duration, not a second look at the
        // clock, so the two sides match to the millisecond.
        QCOMPARE(laps.timeOfLap(QStringLiteral("first")),
                 laps.startTime().addMSecs(static_cast<qint64>(first)));
        QVERIFY(!laps.timeOfLap(QStringLiteral("missing")).isValid());

        // Copies keep the laps; laps survive stop and go only with reset.
        const Utility::StopWatch copy = laps;
        QCOMPARE(copy.durationOfLap(QStringLiteral("first")), first);
        // stop() counts from the start of the watch and not from the last lap, so it can't be less
        // than the first lap.
        QVERIFY(laps.stop() >= first);
        QCOMPARE(laps.durationOfLap(QStringLiteral("first")), first);
        laps.reset();
        QCOMPARE(laps.startTime().toMSecsSinceEpoch(), qint64(0));
        QCOMPARE(laps.durationOfLap(QStringLiteral("first")), quint64(0));
        QCOMPARE(copy.durationOfLap(QStringLiteral("first")), first);

        // An unstarted watch starts with its first lap.
        Utility::StopWatch lazy;
        lazy.addLapTime(QStringLiteral("a"));
        QVERIFY(lazy.startTime().isValid());
    }

    // Also run in separate processes with TESSEL_TEST_CASE_PRESERVING set: the flag is read
    // once, when the library loads. TAVREL_EXPECT_CASE_PRESERVING says what to expect.
    void testCasePreserving()
    {
        if (qEnvironmentVariableIsSet("TAVREL_EXPECT_CASE_PRESERVING")) {
            QCOMPARE(Utility::fsCasePreserving(),
                     qEnvironmentVariable("TAVREL_EXPECT_CASE_PRESERVING") == QLatin1String("1"));
        } else {
            // The variable alone doesn't tell which answer is right in this process, so the test
            // is skipped instead of failing against the default checked below.
            if (qEnvironmentVariableIsSet("TESSEL_TEST_CASE_PRESERVING"))
                QSKIP("TESSEL_TEST_CASE_PRESERVING is set without an expectation");
            QVERIFY(Utility::fsCasePreserving());
        }
    }

    // The marker goes before the last dot of the last path part, or to the end if that part has no
    // extension.
    void testConflictFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("expected");

        // Brackets in the user's name become underscores, so the only brackets in the marker are
        // its own. Characters not allowed in file names vanish instead: "x/y:z" becomes "xyz" in
        // the last row.
        QTest::newRow("path and user")
            << "docs/report.txt"
            << "Ann (work)"
            << "docs/report (conflicted copy Ann _work_ 2024-03-05 140709).txt";
        QTest::newRow("no user") << "report.txt"
                                 << ""
                                 << "report (conflicted copy 2024-03-05 140709).txt";
        // A dot at the start marks a hidden file, not an extension; otherwise the marker would
        // come before the whole name.
        QTest::newRow("leading dot") << ".profile"
                                     << ""
                                     << ".profile (conflicted copy 2024-03-05 140709)";
        // The search for the dot must stop at the last slash, or the marker would end up inside
        // the folder's name.
        QTest::newRow("dot in folder only") << "dir.old/file"
                                            << ""
                                            << "dir.old/file (conflicted copy 2024-03-05 140709)";
        QTest::newRow("no dot") << "file"
                                << ""
                                << "file (conflicted copy 2024-03-05 140709)";
        QTest::newRow("several dots") << "a.tar.gz"
                                      << ""
                                      << "a.tar (conflicted copy 2024-03-05 140709).gz";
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
        // The single-digit parts show the padding: 14:07:09 must become 140709.
        const QDateTime dt(QDate(2024, 3, 5), QTime(14, 7, 9));
        const QString conflict = Utility::makeConflictFileName(name, dt, user);
        QCOMPARE(conflict, expected);
        QVERIFY(Utility::isConflictFile(conflict));
        // The case clash kind is the narrower one: its names count as conflict files as well, but
        // not the other way round.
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
        // Code that looks only for conflict files finds case clashes too; to treat them
        // differently, ask isCaseClashConflictFile first.
        QVERIFY(Utility::isConflictFile(name));
        QCOMPARE(Utility::makeCaseClashConflictFileName(QStringLiteral("a.b/c"), dt),
                 QStringLiteral("a.b/c (case clash from 2024-03-05 140709)"));
    }

    // Both the form with brackets and the older one with "_conflict-" are recognized. The marker
    // counts only in the last path part, and only in this exact case.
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

    // The part from the marker up to the last dot, or to the end without one, is cut out, along
    // with the blank before the bracket. Folders stay in the result.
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
        // An empty result means that the name has no marker, so callers must check for it before
        // using the result as a path.
        QTest::newRow("no marker") << QByteArray("a/b.txt") << QByteArray();
        // With nothing before the marker only the extension is left, which still differs from the
        // empty result for no marker.
        QTest::newRow("marker at start")
            << QByteArray("(conflicted copy 1).txt") << QByteArray(".txt");
        // With both markers, the later one decides.
        QTest::newRow("both, new later")
            << QByteArray("x_conflict-1 (conflicted copy 2).txt") << QByteArray("x_conflict-1.txt");
        // Only one marker is removed per call, so what remains, "x (conflicted copy 2).txt", is
        // itself the name of a conflict file.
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

// The tests need an application object for the name set in testUserAgent but no windows, so a
// QCoreApplication is enough. The moc file is included below because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestUtility)
#include "testutility.moc"
