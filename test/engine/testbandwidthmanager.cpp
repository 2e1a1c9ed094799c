// The bandwidth manager with fake transfers and its timers stopped: every tick is driven by
// hand, with small numbers.

#include "propagatorfixture.h"

#include "propagation/bandwidthmanager.h"

#include <QLoggingCategory>
#include <QTest>
#include <QTimer>

using namespace ZAV;

namespace {

// What a transfer was told, last value first.
struct TransferState
{
    // Both flags start as false, so for an unlimited transfer it makes no difference whether the
    // manager sends false or nothing.
    bool limited = false;
    bool choked = false;
    // Grants are appended, oldest first, so the list shows how often a quota was given as well as
    // how much. An empty list means none was given.
    QList<qint64> quotas;
};

// Records what the manager tells an upload and reports the byte counts a test sets. It returns
// itself as the transfer object, so its destruction can be noticed; testMeasuredTransferGoesAway
// destroys one without unregistering it.
class FakeUpload : public QObject, public BandwidthManager::ThrottledUpload
{
public:
    QObject *transferObject() override { return this; }
    void setBandwidthLimited(bool limited) override { state.limited = limited; }
    void setChoked(bool choked) override { state.choked = choked; }
    void giveBandwidthQuota(qint64 bytes) override { state.quotas.append(bytes); }
    qint64 bandwidthBytesRead() const override { return read; }
    qint64 bandwidthBytesSent() const override { return sent; }

    TransferState state;
    // The two counters are set separately, as the manager measures an upload from both.
    qint64 read = 0;
    qint64 sent = 0;
};

class FakeDownload : public QObject, public BandwidthManager::ThrottledDownload
{
public:
    QObject *transferObject() override { return this; }
    void setBandwidthLimited(bool limited) override { state.limited = limited; }
    void setChoked(bool choked) override { state.choked = choked; }
    void giveBandwidthQuota(qint64 bytes) override { state.quotas.append(bytes); }
    qint64 currentDownloadPosition() override { return position; }

    TransferState state;
    // An absolute position, of which only the growth during a measuring phase counts: from 500 to
    // 100500 is 100000 bytes.
    qint64 position = 0;
};

// The propagator's manager, its limits applied, its timers held.
struct ManagerFixture
{
    explicit ManagerFixture(int uploadLimit = 0, int downloadLimit = 0)
    {
        // The limits go straight into the propagator; the manager takes them over in the
        // switchingTimerExpired call below, since its own timer no longer runs.
        f.propagator->_uploadLimit = uploadLimit;
        f.propagator->_downloadLimit = downloadLimit;
        // Handlers called later may start their follow-up timer again. It still does not fire,
        // because the tests using this fixture do not enter the event loop.
        for (QTimer *timer : manager().findChildren<QTimer *>())
            timer->stop();
        manager().switchingTimerExpired();
    }

    BandwidthManager &manager() { return f.propagator->_bandwidthManager; }
    // Timers are found by object name; the result is null when no child has that name.
    QTimer *timer(const char *name) { return manager().findChild<QTimer *>(name); }

    PropagatorFixture f;
};

} // namespace

class TestBandwidthManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // testMeasuredTransferGoesAway waits for two debug messages, and Qt Test fails a test
        // whose expected message does not arrive, so the category has to be switched on.
        QLoggingCategory::setFilterRules(
            QStringLiteral("brennicdrive.sync.bandwidthmanager.debug=true"));
    }

    void testTimersRunFromTheStart()
    {
        // Uses the plain fixture, because ManagerFixture would already have stopped the timers
        // looked at here.
        PropagatorFixture f;
        BandwidthManager &manager = f.propagator->_bandwidthManager;
        const auto timer
            = [&manager](const char *name) { return manager.findChild<QTimer *>(name); };
        QVERIFY(timer("switchingTimer")->isActive());
        QCOMPARE(timer("switchingTimer")->interval(), 10000);
        QVERIFY(timer("absoluteLimitTimer")->isActive());
        QCOMPARE(timer("absoluteLimitTimer")->interval(), 1000);
        QVERIFY(timer("relativeUploadMeasuringTimer")->isActive());
        QVERIFY(timer("relativeUploadMeasuringTimer")->isSingleShot());
        QCOMPARE(timer("relativeUploadMeasuringTimer")->interval(), 2000);
        QVERIFY(timer("relativeDownloadMeasuringTimer")->isActive());
        // Measuring and delay take turns and the cycle opens with measuring, so the delay timer is
        // still idle.
        QVERIFY(!timer("relativeUploadDelayTimer")->isActive());

        // The limits the engine sets after construction are read at once.
        FakeUpload upload;
        manager.registerUploadDevice(&upload);
        QVERIFY(!upload.state.choked);
        f.propagator->_uploadLimit = -75;
        // Nothing calls the manager here. The time-out of 1000 ms is far below the 10000 ms of the
        // switching timer, so a limit read only at its regular tick would come too late.
        QTRY_VERIFY_WITH_TIMEOUT(upload.state.choked, 1000);
    }

    void testNoLimit()
    {
        ManagerFixture m;
        FakeUpload upload;
        FakeDownload download;
        m.manager().registerUploadDevice(&upload);
        m.manager().registerDownloadJob(&download);
        // Ticks of the absolute and the relative upload limit are both driven, and neither may
        // touch a transfer while the limits are 0.
        m.manager().absoluteLimitTimerExpired();
        m.manager().relativeUploadDelayTimerExpired();
        m.manager().relativeUploadMeasuringTimerExpired();
        for (const TransferState *state : {&upload.state, &download.state}) {
            QVERIFY(!state->limited);
            QVERIFY(!state->choked);
            QVERIFY(state->quotas.isEmpty());
        }
        // The cycle keeps going, idly.
        QCOMPARE(m.timer("relativeUploadDelayTimer")->interval(), 1000);
        // The fixture had stopped this timer, so it can only be active because a handler started
        // it again.
        QVERIFY(m.timer("relativeUploadDelayTimer")->isActive());
    }

    void testAbsoluteLimitIsShared()
    {
        // Each tick splits a limit evenly over its own kind of transfer: 100000 over four uploads
        // is 25000, and 30000 over two downloads is 15000. The second tick gives the same amount
        // again, whatever was left of the first.
        ManagerFixture m(100000, 30000);
        FakeUpload uploads[4];
        FakeDownload downloads[2];
        for (auto &upload : uploads)
            m.manager().registerUploadDevice(&upload);
        for (auto &download : downloads)
            m.manager().registerDownloadJob(&download);
        m.manager().absoluteLimitTimerExpired();
        m.manager().absoluteLimitTimerExpired();
        for (const auto &upload : uploads) {
            QVERIFY(upload.state.limited);
            QVERIFY(!upload.state.choked);
            QCOMPARE(upload.state.quotas, (QList<qint64>{25000, 25000}));
        }
        for (const auto &download : downloads)
            QCOMPARE(download.state.quotas, (QList<qint64>{15000, 15000}));
    }

    void testRelativeUploadCycle_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("delay");
        QTest::addColumn<qint64>("quota");

        // Measured: 10000 bytes in one phase, one of two devices.
        QTest::newRow("default") << -75 << 3333 << qint64(3751);
        QTest::newRow("below 10%") << -5 << 38000 << qint64(501);
        QTest::newRow("above 90%") << -95 << 2444 << qint64(4501);
    }

    void testRelativeUploadCycle()
    {
        QFETCH(int, limit);
        QFETCH(int, delay);
        QFETCH(qint64, quota);

        ManagerFixture m(limit);
        FakeUpload first;
        FakeUpload second;
        m.manager().registerUploadDevice(&first);
        m.manager().registerUploadDevice(&second);
        // A negative limit is a percentage of a speed not yet measured, so both devices stay
        // choked until the first phase.
        QVERIFY(first.state.limited && first.state.choked);

        m.manager().relativeUploadDelayTimerExpired();
        QVERIFY(m.timer("relativeUploadMeasuringTimer")->isActive());
        // The first runs alone at full speed.
        QVERIFY(!first.state.limited && !first.state.choked);
        QVERIFY(second.state.limited && second.state.choked);

        // The two counters differ, and their mean, (12000 + 8000) / 2, is the 10000 that the rows
        // reckon with. Either counter alone would give another quota.
        first.read = 12000;
        first.sent = 8000;
        m.manager().relativeUploadMeasuringTimerExpired();
        QCOMPARE(m.timer("relativeUploadDelayTimer")->interval(), delay);
        QVERIFY(m.timer("relativeUploadDelayTimer")->isActive());
        // One quota goes to both devices, although only the first moved any bytes while it was
        // measured.
        for (const FakeUpload *upload : {&first, &second}) {
            QVERIFY(upload->state.limited);
            QVERIFY(!upload->state.choked);
            QCOMPARE(upload->state.quotas, QList<qint64>{quota});
        }

        // The next phase measures the other one.
        m.manager().relativeUploadDelayTimerExpired();
        QVERIFY(!second.state.choked && !second.state.limited);
        QVERIFY(first.state.choked);
    }

    void testRelativeDownloadKeepsAReserve_data()
    {
        QTest::addColumn<qint64>("transferred");
        QTest::addColumn<qint64>("quota");
        // Of the 75000 bytes that 75% allows, 20480 are held back and one is added, which makes
        // 54521. In the small row the share is 15000, less than the reserve, so nothing is held
        // back and the quota is 15001.
        QTest::newRow("large") << qint64(100000) << qint64(75000 - 20480 + 1);
        QTest::newRow("small") << qint64(20000) << qint64(15001);
    }

    void testRelativeDownloadKeepsAReserve()
    {
        QFETCH(qint64, transferred);
        QFETCH(qint64, quota);
        ManagerFixture m(0, -75);
        FakeDownload download;
        // The position does not start at 0, so a quota reckoned from the position instead of its
        // growth would be wrong: 100500 bytes would give 54896.
        download.position = 500;
        m.manager().registerDownloadJob(&download);
        QVERIFY(download.state.choked);

        m.manager().relativeDownloadDelayTimerExpired();
        QVERIFY(!download.state.choked && !download.state.limited);
        download.position += transferred;
        m.manager().relativeDownloadMeasuringTimerExpired();
        QCOMPARE(download.state.quotas, QList<qint64>{quota});
        QVERIFY(download.state.limited && !download.state.choked);
        QCOMPARE(m.timer("relativeDownloadDelayTimer")->interval(), 3333);

        // A job that joins meanwhile waits for its turn.
        FakeDownload late;
        m.manager().registerDownloadJob(&late);
        QVERIFY(late.state.limited && late.state.choked);
    }

    void testMeasuredTransferGoesAway()
    {
        ManagerFixture m(-75, -75);
        FakeUpload remaining;
        FakeDownload remainingDownload;
        {
            FakeUpload measured;
            FakeDownload measuredDownload;
            m.manager().registerUploadDevice(&measured);
            m.manager().registerUploadDevice(&remaining);
            m.manager().registerDownloadJob(&measuredDownload);
            m.manager().registerDownloadJob(&remainingDownload);
            // The transfer registered first is measured first, so the pair about to go out of
            // scope is the one under measurement.
            m.manager().relativeUploadDelayTimerExpired();
            m.manager().relativeDownloadDelayTimerExpired();
        }
        // The message is required, not just tolerated. It shows that the manager noticed the
        // missing device instead of measuring the remaining one halfway through a phase.
        QTest::ignoreMessage(QtDebugMsg, "No device set, just waiting 1 sec");
        m.manager().relativeUploadMeasuringTimerExpired();
        QCOMPARE(m.timer("relativeUploadDelayTimer")->interval(), 1000);
        QVERIFY(remaining.state.quotas.isEmpty());

        QTest::ignoreMessage(QtDebugMsg, "No job set, just waiting 1 sec");
        m.manager().relativeDownloadMeasuringTimerExpired();
        QCOMPARE(m.timer("relativeDownloadDelayTimer")->interval(), 1000);

        // The cycle measures the one that is left.
        m.manager().relativeUploadDelayTimerExpired();
        QVERIFY(!remaining.state.choked);
    }

    void testSwitchingLimits()
    {
        ManagerFixture m;
        FakeUpload uploads[2];
        for (auto &upload : uploads)
            m.manager().registerUploadDevice(&upload);

        // The uploads are already registered, so each switch has to reach existing devices: first
        // from no limit to a percentage, then back to none, then to a fixed number of bytes.
        m.f.propagator->_uploadLimit = -75;
        m.manager().switchingTimerExpired();
        for (const auto &upload : uploads)
            QVERIFY(upload.state.limited && upload.state.choked);

        m.f.propagator->_uploadLimit = 0;
        m.manager().switchingTimerExpired();
        for (const auto &upload : uploads)
            QVERIFY(!upload.state.limited && !upload.state.choked);

        m.f.propagator->_uploadLimit = 5000;
        m.manager().switchingTimerExpired();
        m.manager().absoluteLimitTimerExpired();
        for (const auto &upload : uploads) {
            QVERIFY(upload.state.limited && !upload.state.choked);
            // The single entry of 5000 / 2 comes from the absolute tick; neither the switches nor
            // the percentage mode gave a quota before it.
            QCOMPARE(upload.state.quotas, QList<qint64>{2500});
        }
    }

    void testUnregisteredDeviceGetsNothing()
    {
        ManagerFixture m(100000);
        FakeUpload kept;
        FakeUpload done;
        m.manager().registerUploadDevice(&kept);
        m.manager().registerUploadDevice(&done);
        m.manager().unregisterUploadDevice(&done);
        m.manager().absoluteLimitTimerExpired();
        // The whole limit goes to the one upload left; if the other were still counted, this would
        // be 50000.
        QCOMPARE(kept.state.quotas, QList<qint64>{100000});
        QVERIFY(done.state.quotas.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBandwidthManager)
#include "testbandwidthmanager.moc"
