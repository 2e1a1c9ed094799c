#include "engine/delayedsyncruns.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;

namespace {

using Requests = QHash<QString, qint64>;
using Bucket = DelayedSyncRuns::ScheduledSyncBucket;

QSet<QString> pathSet(const QStringList &paths)
{
    return QSet<QString>(paths.cbegin(), paths.cend());
}

} // namespace

class TestDelayedSyncRuns : public QObject
{
    Q_OBJECT

private slots:
    // Requests fall into buckets by the minute; each bucket takes its latest delay.
    void testGrouping_data()
    {
        QTest::addColumn<Requests>("requests");
        QTest::addColumn<QList<qint64>>("keys");
        QTest::addColumn<QList<qint64>>("delays");
        QTest::addColumn<QList<int>>("sizes");

        QTest::newRow("one minute") << Requests{{"a", 10}, {"b", 40}, {"c", 59}} << QList<qint64>{0}
                                    << QList<qint64>{59} << QList<int>{3};
        QTest::newRow("across the minute")
            << Requests{{"a", 10}, {"b", 40}, {"c", 59}, {"d", 61}} << QList<qint64>{0, 1}
            << QList<qint64>{59, 61} << QList<int>{3, 1};
        QTest::newRow("far apart") << Requests{{"a", 5}, {"b", 300}} << QList<qint64>{0, 5}
                                   << QList<qint64>{5, 300} << QList<int>{1, 1};
        QTest::newRow("nothing") << Requests{} << QList<qint64>{} << QList<qint64>{}
                                 << QList<int>{};
    }

    void testGrouping()
    {
        QFETCH(Requests, requests);
        QFETCH(QList<qint64>, keys);
        QFETCH(QList<qint64>, delays);
        QFETCH(QList<int>, sizes);

        DelayedSyncRuns runs;
        const auto buckets = runs.groupNeededScheduledSyncRuns(requests, 60);
        QCOMPARE(buckets.size(), keys.size());
        for (int i = 0; i < keys.size(); ++i) {
            QVERIFY(buckets.contains(keys.at(i)));
            QCOMPARE(buckets.value(keys.at(i)).delaySecs, delays.at(i));
            QCOMPARE(buckets.value(keys.at(i)).filePaths.size(), sizes.at(i));
        }
    }

    // Whichever bucket is handled second finds the other's timer within half a minute, so
    // the four requests end on one timer that fires at the latest of them.
    void testNearbyBucketsShareOneTimer()
    {
        DelayedSyncRuns runs;
        runs.scheduleFilesDelayedSync({{"a", 10}, {"b", 40}, {"c", 59}, {"d", 61}});

        QCOMPARE(runs.timers().size(), 1);
        const auto timer = runs.timers().constFirst();
        QVERIFY(timer->isActive());
        QVERIFY(timer->isSingleShot());
        QCOMPARE(timer->interval(), 61000);
        QCOMPARE(timer->filePaths, pathSet({"a", "b", "c", "d"}));
        for (const char *path : {"a", "b", "c", "d"})
            QCOMPARE(runs.timerForFile(path), timer);
    }

    // A new request due in 65 s against a timer that runs already: one due up to 30 s
    // earlier is pushed back to 65 s, one due up to 30 s later is taken as it is, and
    // beyond that the request gets a timer of its own. (Timers this long keep whole
    // seconds only, so the rows stay clear of the bounds.)
    void testNearbyTimer_data()
    {
        QTest::addColumn<qint64>("existing");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<int>("interval"); // of the existing timer afterwards

        QTest::newRow("15 s earlier") << qint64(50) << true << 65000;
        QTest::newRow("28 s earlier") << qint64(37) << true << 65000;
        QTest::newRow("32 s earlier") << qint64(33) << false << 33000;
        QTest::newRow("15 s later") << qint64(80) << true << 80000;
        QTest::newRow("32 s later") << qint64(97) << false << 97000;
    }

    void testNearbyTimer()
    {
        QFETCH(qint64, existing);
        QFETCH(bool, shared);
        QFETCH(int, interval);

        DelayedSyncRuns runs;
        runs.scheduleFilesDelayedSync({{"old", existing}});
        runs.scheduleFilesDelayedSync({{"new", 65}});

        const auto old = runs.timerForFile("old");
        QCOMPARE(runs.timers().size(), shared ? 1 : 2);
        QCOMPARE(old->interval(), interval);
        QCOMPARE(runs.timerForFile("new") == old, shared);
        QCOMPARE(old->filePaths, shared ? pathSet({"old", "new"}) : pathSet({"old"}));
        if (!shared)
            QCOMPARE(runs.timerForFile("new")->interval(), 65000);
    }

    // A path whose timer waits at least as long is not scheduled again.
    void testPathAlreadyCovered_data()
    {
        QTest::addColumn<qint64>("delay");
        QTest::addColumn<bool>("scheduled");
        QTest::newRow("shorter") << qint64(200) << false;
        QTest::newRow("equal") << qint64(300) << false;
        QTest::newRow("longer") << qint64(301) << true;
    }

    void testPathAlreadyCovered()
    {
        QFETCH(qint64, delay);
        QFETCH(bool, scheduled);

        DelayedSyncRuns runs;
        runs.scheduleFilesDelayedSync({{"locked.docx", 300}});
        const auto first = runs.timerForFile("locked.docx");
        QCOMPARE(runs.groupNeededScheduledSyncRuns({{"locked.docx", delay}}, 60).isEmpty(),
                 !scheduled);

        // A longer delay within half a minute pushes the same timer back.
        runs.scheduleFilesDelayedSync({{"locked.docx", delay}});
        QCOMPARE(runs.timers().size(), 1);
        QCOMPARE(runs.timerForFile("locked.docx"), first);
        QCOMPARE(first->interval(), scheduled ? int(delay * 1000) : 300000);
    }

    void testCancelling()
    {
        DelayedSyncRuns runs;
        runs.scheduleFilesDelayedSync({{"a", 30}, {"b", 40}});
        const auto timer = runs.timerForFile("a");

        // The timer keeps running for what is left on it.
        runs.unscheduleFilesDelayedSync({"a", "unknown"});
        QCOMPARE(runs.timers().size(), 1);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->filePaths, pathSet({"b"}));
        QVERIFY(!runs.timerForFile("a"));

        // A cancelled path that needs a run again is measured afresh.
        runs.scheduleFilesDelayedSync({{"a", 300}});
        QCOMPARE(runs.timers().size(), 2);
        QCOMPARE(runs.timerForFile("a")->interval(), 300000);

        // Its last path gone, a timer stops and leaves the list in the same call.
        runs.unscheduleFilesDelayedSync({"b"});
        QVERIFY(!timer->isActive());
        QCOMPARE(runs.timers().size(), 1);
        QCOMPARE(runs.timers().constFirst(), runs.timerForFile("a"));
    }

    // Locked files get their run after the delay, the sooner ones first, one run per
    // timer; a fired timer forgets its paths and leaves the list.
    void testRunsAfterTheDelay()
    {
        DelayedSyncRuns runs;
        runs.setMillisecondsPerSecond(5);
        QSignalSpy due(&runs, &DelayedSyncRuns::syncRunDue);
        QList<QStringList> pathsAtRun;
        connect(&runs, &DelayedSyncRuns::syncRunDue, this, [&] {
            QStringList stillScheduled;
            for (const char *path : {"soon.docx", "later.docx"}) {
                if (runs.timerForFile(path))
                    stillScheduled.append(path);
            }
            pathsAtRun.append(stillScheduled);
        });

        QElapsedTimer clock;
        clock.start();
        runs.scheduleFilesDelayedSync({{"soon.docx", 20}, {"later.docx", 130}});
        QCOMPARE(runs.timers().size(), 2);

        QVERIFY(due.wait(5000));
        // A coarse timer may fire up to 5 % early, and the clock started before the timer did.
        QVERIFY2(clock.elapsed() >= 20 * 5 * 90 / 100,
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(pathsAtRun.size(), 1);
        QCOMPARE(pathsAtRun.constFirst(), QStringList{"later.docx"});
        QCOMPARE(runs.timers().size(), 1);

        QVERIFY(due.wait(5000));
        QVERIFY(clock.elapsed() >= 130 * 5 * 90 / 100);
        QCOMPARE(pathsAtRun.constLast(), QStringList());
        QVERIFY(runs.timers().isEmpty());

        QTest::qWait(50);
        QCOMPARE(due.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestDelayedSyncRuns)
#include "testdelayedsyncruns.moc"
