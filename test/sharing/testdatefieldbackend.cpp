// The date field's back end: the reading formats made from a short date format, dates in
// milliseconds as the UTC day they fall on (in every time zone: the entries with TZ run this
// east and west of UTC), the bounds with 0 as "none", the signals of one change, and reading
// what the user typed in the locale of the process (the entries with LC_ALL run it in others;
// the locale is read once per process).

#include "filedetails/datefieldbackend.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using ZAV::Quick::DateFieldBackend;

namespace {

// The instant is built in UTC and never in local time, so the same arguments give the same number
// in whatever time zone the test runs. Left out, hour and minute mean midnight: utcMsecs(1970, 1,
// 2) is 86400000.
qint64 utcMsecs(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC).toMSecsSinceEpoch();
}

} // namespace

// The tests that need a backend create their own, so no date, bound or signal count carries over
// from one test to the next.
class TestDateFieldBackend : public QObject
{
    Q_OBJECT

private slots:
    void testFormats_data()
    {
        QTest::addColumn<QString>("shortFormat");
        // The first result has the year in four digits; the alternative also has the month in two.
        // A row whose short format already says MM therefore expects the same text twice.
        QTest::addColumn<QString>("dateFormat");
        QTest::addColumn<QString>("alternative");
        QTest::newRow("M/d/yy") << "M/d/yy"
                                << "M/d/yyyy"
                                << "MM/d/yyyy";
        QTest::newRow("dd.MM.yy") << "dd.MM.yy"
                                  << "dd.MM.yyyy"
                                  << "dd.MM.yyyy";
        // A year that already has four digits must stay as it is and not be widened a second time.
        QTest::newRow("yyyy-MM-dd") << "yyyy-MM-dd"
                                    << "yyyy-MM-dd"
                                    << "yyyy-MM-dd";
        QTest::newRow("d/M/yy") << "d/M/yy"
                                << "d/M/yyyy"
                                << "d/MM/yyyy";
        // With the year in front, the widening must work at the start of the text as well as at
        // its end.
        QTest::newRow("yy/MM/dd") << "yy/MM/dd"
                                  << "yyyy/MM/dd"
                                  << "yyyy/MM/dd";
    }

    void testFormats()
    {
        QFETCH(QString, shortFormat);
        QFETCH(QString, dateFormat);
        QFETCH(QString, alternative);
        QString format;
        QString second;
        // The function is static and hands back both results through pointers, so the conversion
        // can be checked for any format without switching the locale.
        DateFieldBackend::formatsFromShortFormat(shortFormat, &format, &second);
        QCOMPARE(format, dateFormat);
        QCOMPARE(second, alternative);
    }

    // The locale of the process: its short format, read back in both forms.
    void testLocaleOfTheProcess()
    {
        DateFieldBackend backend;
        QString format;
        QString alternative;
        // The expectation is computed from the system locale, so this holds in whatever locale the
        // process runs. It checks that the backend uses the conversion; the conversion itself is
        // checked in testFormats.
        DateFieldBackend::formatsFromShortFormat(QLocale::system().dateFormat(QLocale::ShortFormat),
                                                 &format, &alternative);
        QCOMPARE(backend.dateFormat(), format);
        QCOMPARE(backend.alternativeDateFormat(), alternative);
        // A run can also pin the literal format through this variable. Where it is unset or empty,
        // the comparison is left out.
        const QString expected = qEnvironmentVariable("TAVREL_EXPECT_DATE_FORMAT");
        if (!expected.isEmpty())
            QCOMPARE(backend.dateFormat(), expected);

        // Day and month are both below ten and differ, so leading zeros matter and a swap shows: 4
        // March would come back as 3 April.
        backend.setDate(QDate(2031, 3, 4));
        const QString shown = backend.dateString();
        QCOMPARE(shown, QLocale::system().toString(QDate(2031, 3, 4), format));
        // Moves the date away first. Without this, the comparison below would pass even if
        // setDateString() did nothing.
        backend.setDate(QDate(2030, 1, 1));
        backend.setDateString(shown);
        QCOMPARE(backend.date(), QDate(2031, 3, 4));
        // The month with its leading zero reads too.
        backend.setDate(QDate(2030, 1, 1));
        // For the short format M/d/yy the text is now 03/4/2031, where the first form gave
        // 3/4/2031.
        backend.setDateString(QLocale::system().toString(QDate(2031, 3, 4), alternative));
        QCOMPARE(backend.date(), QDate(2031, 3, 4));
        QVERIFY(backend.validDate());
    }

    void testToday()
    {
        DateFieldBackend backend;
        QCOMPARE(backend.date(), QDate::currentDate());
        // A bound that was never set reads as an invalid QDate, and a date without bounds is
        // valid.
        QVERIFY(!backend.minimumDate().isValid());
        QVERIFY(!backend.maximumDate().isValid());
        QVERIFY(backend.validDate());
    }

    // Milliseconds name the UTC day of the instant, also where the local day is another one.
    void testMilliseconds_data()
    {
        QTest::addColumn<qint64>("msecs");
        QTest::addColumn<QDate>("date");
        // The early and late rows catch local time slipping in: midnight UTC is still 14 November
        // at UTC-8, and 23:59 UTC is already 16 November at UTC+9.
        QTest::newRow("start of the day") << utcMsecs(2023, 11, 15) << QDate(2023, 11, 15);
        QTest::newRow("nine in the morning") << utcMsecs(2023, 11, 15, 9) << QDate(2023, 11, 15);
        QTest::newRow("late evening") << utcMsecs(2023, 11, 15, 23, 59) << QDate(2023, 11, 15);
        QTest::newRow("leap day") << utcMsecs(2024, 2, 29, 12) << QDate(2024, 2, 29);
    }

    void testMilliseconds()
    {
        QFETCH(qint64, msecs);
        QFETCH(QDate, date);
        // The getters return the start of the UTC day, not the number that was set: 09:00 goes in
        // and 00:00 of the same day comes out.
        const qint64 dayStart = QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        DateFieldBackend backend;
        backend.setDateMsecs(msecs);
        QCOMPARE(backend.date(), date);
        QCOMPARE(backend.dateMsecs(), dayStart);
        // Both bounds get the same instant as the date, so the last check also shows that a date
        // equal to its minimum and maximum is valid.
        backend.setMinimumDateMsecs(msecs);
        QCOMPARE(backend.minimumDate(), date);
        QCOMPARE(backend.minimumDateMsecs(), dayStart);
        backend.setMaximumDateMsecs(msecs);
        QCOMPARE(backend.maximumDate(), date);
        QCOMPARE(backend.maximumDateMsecs(), dayStart);
        QVERIFY(backend.validDate());
    }

    void testBounds_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDate>("minimum");
        QTest::addColumn<QDate>("maximum");
        QTest::addColumn<bool>("valid");
        // Read once, so that the rows built from it agree with each other.
        const QDate today = QDate::currentDate();
        // An invalid QDate in the minimum or maximum column means that this bound is not set at
        // all.
        QTest::newRow("today below tomorrow") << today << today.addDays(1) << QDate() << false;
        QTest::newRow("tomorrow") << today.addDays(1) << today.addDays(1) << QDate() << true;
        QTest::newRow("on the maximum")
            << QDate(2031, 5, 5) << QDate() << QDate(2031, 5, 5) << true;
        QTest::newRow("a day after it")
            << QDate(2031, 5, 6) << QDate() << QDate(2031, 5, 5) << false;
        // A bound on the epoch's first day counts as none.
        QTest::newRow("maximum of 0 ms")
            << QDate(2031, 5, 6) << QDate() << QDate(1970, 1, 1) << true;
        // Midnight UTC of 1 January 1970 is 0 ms, so this minimum does not hold back a date in
        // 1960.
        QTest::newRow("minimum of 0 ms")
            << QDate(1960, 5, 6) << QDate(1970, 1, 1) << QDate() << true;
        // Without a date the field is invalid even when no bound could reject it.
        QTest::newRow("no date") << QDate() << QDate() << QDate() << false;
    }

    void testBounds()
    {
        QFETCH(QDate, date);
        QFETCH(QDate, minimum);
        QFETCH(QDate, maximum);
        QFETCH(bool, valid);
        DateFieldBackend backend;
        // The date goes in before the bounds, so validDate() has to take account of bounds that
        // arrive later.
        backend.setDate(date);
        if (minimum.isValid())
            backend.setMinimumDate(minimum);
        // The epoch's day is set as the number 0 here, while the minimum row passes it as a date;
        // between them both kinds of setter meet the special value.
        if (maximum == QDate(1970, 1, 1))
            backend.setMaximumDateMsecs(0);
        else if (maximum.isValid())
            backend.setMaximumDate(maximum);
        QCOMPARE(backend.validDate(), valid);
    }

    void testUnreadableText()
    {
        DateFieldBackend backend;
        QSignalSpy valid(&backend, &DateFieldBackend::validDateChanged);
        backend.setDateString(QStringLiteral("the day after"));
        // Text that does not read clears the date: the backend started on today and must not keep
        // it.
        QVERIFY(!backend.date().isValid());
        QVERIFY(!backend.validDate());
        QVERIFY(backend.dateString().isEmpty());
        QCOMPARE(valid.count(), 1);
    }

    // One change of the date: four signals in their order, once; the same date again: none.
    void testSignalsOfAChange()
    {
        DateFieldBackend backend;
        // One list shared by the handlers records the order across different signals, which a
        // separate QSignalSpy for each would not show.
        QStringList order;
        QObject::connect(&backend, &DateFieldBackend::dateChanged, [&] { order << "date"; });
        QObject::connect(&backend, &DateFieldBackend::dateMsecsChanged, [&] { order << "msecs"; });
        QObject::connect(&backend, &DateFieldBackend::dateStringChanged,
                         [&] { order << "string"; });
        QObject::connect(&backend, &DateFieldBackend::validDateChanged, [&] { order << "valid"; });
        QObject::connect(&backend, &DateFieldBackend::minimumDateChanged,
                         [&] { order << "minimum"; });
        QObject::connect(&backend, &DateFieldBackend::minimumDateMsecsChanged,
                         [&] { order << "minimumMsecs"; });
        QObject::connect(&backend, &DateFieldBackend::maximumDateChanged,
                         [&] { order << "maximum"; });
        QObject::connect(&backend, &DateFieldBackend::maximumDateMsecsChanged,
                         [&] { order << "maximumMsecs"; });
        backend.setDate(QDate(2031, 1, 2));
        backend.setDate(QDate(2031, 1, 2));
        // 15:00 UTC falls on the day already set, so this call is no change either, although the
        // number differs from the stored start of the day.
        backend.setDateMsecs(utcMsecs(2031, 1, 2, 15));
        QCOMPARE(order, (QStringList{"date", "msecs", "string", "valid"}));
        order.clear();
        // Each bound is set once as a date and once in milliseconds, in opposite order, and only
        // the first call of each pair may signal. The validity signal follows a changed bound even
        // though 2 January 2031 stays valid throughout.
        backend.setMinimumDate(QDate(2030, 1, 1));
        backend.setMinimumDateMsecs(utcMsecs(2030, 1, 1));
        backend.setMaximumDateMsecs(utcMsecs(2032, 1, 1, 8));
        backend.setMaximumDate(QDate(2032, 1, 1));
        QCOMPARE(
            order,
            (QStringList{"minimum", "minimumMsecs", "valid", "maximum", "maximumMsecs", "valid"}));
    }
};

QTEST_GUILESS_MAIN(TestDateFieldBackend)
#include "testdatefieldbackend.moc"
