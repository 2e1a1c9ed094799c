#include "result.h"

#include <QString>
#include <QTest>

using namespace ZAV;

class TestResult : public QObject
{
    Q_OBJECT

private slots:
    void testValueAndError()
    {
        Result<int, QString> ok(42);
        QVERIFY(ok);
        QCOMPARE(*ok, 42);

        Result<int, QString> failed(QStringLiteral("disk full"));
        QVERIFY(!failed);
        QCOMPARE(failed.error(), QStringLiteral("disk full"));

        // Copies and moves keep the side they hold.
        auto copy = failed;
        QCOMPARE(copy.error(), QStringLiteral("disk full"));
        copy = ok;
        QCOMPARE(*copy, 42);
        auto moved = std::move(copy);
        QCOMPARE(moved.get(), 42);
    }

    void testVoidResult()
    {
        Result<void, QString> success;
        QVERIFY(success);
        Result<void, QString> failure(QStringLiteral("no"));
        QVERIFY(!failure);
        QCOMPARE(failure.error(), QStringLiteral("no"));
    }

    void testOptional()
    {
        Optional<QString> empty;
        QVERIFY(!empty);
        // Reading an empty one is a logged assertion, not a crash.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(R"(^ASSERT: "!_isError")"));
        (void)empty.get();

        Optional<QString> some = QStringLiteral("x");
        QVERIFY(some);
        QCOMPARE(*some, QStringLiteral("x"));
        empty = QStringLiteral("y");
        QVERIFY(empty);
        QCOMPARE(empty->size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestResult)
#include "testresult.moc"
