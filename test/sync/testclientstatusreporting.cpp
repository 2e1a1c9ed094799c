#include "answeredrequests.h"
#include "config/configfile.h"
#include "diagnosticsservice.h"
#include "loopbackaccount.h"
#include "services/accountservices.h"
#include "services/clientstatusreporting.h"
#include "services/clientstatusreportingdatabase.h"
#include "services/clientstatusreportingnetwork.h"
#include "testutils.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;
using Status = ClientStatusReportingStatus;

namespace {
constexpr quint64 day = 86400000;
constexpr quint64 t0 = 1700000000000;

QVariantMap reportingCapabilities(bool enabled)
{
    return {
        {QStringLiteral("security_guard"), QVariantMap{{QStringLiteral("diagnostics"), enabled}}}};
}

ClientStatusReportingRecord record(Status status, quint64 when)
{
    ClientStatusReportingRecord r;
    r._name = clientStatusstatusStringFromNumber(status);
    r._status = static_cast<int>(status);
    r._lastOccurence = when;
    return r;
}
} // namespace

class TestClientStatusReporting : public QObject
{
    Q_OBJECT

    QTemporaryDir _configDir;
    quint64 _now = t0;

private slots:
    void initTestCase()
    {
        QVERIFY(_configDir.isValid());
        ConfigFile::setConfDir(_configDir.path());
        setClientStatusReportingClock([this] { return _now; });
    }

    void init()
    {
        _now = t0;
        // Each test its own file, so that counts never leak from one to the next.
        ClientStatusReportingDatabase::dbPathForTesting
            = _configDir.filePath(QStringLiteral("%1-%2.db")
                                      .arg(QString::fromLatin1(QTest::currentTestFunction()),
                                           QString::fromLatin1(QTest::currentDataTag())
                                               .replace(QLatin1Char(' '), QLatin1Char('_'))));
    }

    void cleanupTestCase()
    {
        ClientStatusReportingDatabase::dbPathForTesting.clear();
        setClientStatusReportingClock({});
    }

    void testStatusNamesAndCategories_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("category");
        QTest::newRow("case clash")
            << 0 << QByteArray("DownloadError.CONFLICT_CASECLASH") << QByteArray("sync_conflicts");
        QTest::newRow("invalid chars")
            << 1 << QByteArray("DownloadError.CONFLICT_INVALID_CHARACTERS")
            << QByteArray("sync_conflicts");
        QTest::newRow("download") << 2 << QByteArray("DownloadError.SERVER_ERROR")
                                  << QByteArray("problems");
        QTest::newRow("hydration")
            << 3 << QByteArray("DownloadError.VIRTUAL_FILE_HYDRATION_FAILURE")
            << QByteArray("problems");
        QTest::newRow("e2ee") << 4 << QByteArray("E2EeError.General") << QByteArray("e2ee_errors");
        QTest::newRow("upload") << 5 << QByteArray("UploadError.SERVER_ERROR")
                                << QByteArray("problems");
        QTest::newRow("virus") << 6 << QByteArray("UploadResult.VIRUS_DETECTED")
                               << QByteArray("virus_detected");
        QTest::newRow("count") << 7 << QByteArray() << QByteArray();
        QTest::newRow("negative") << -1 << QByteArray() << QByteArray();
    }

    void testStatusNamesAndCategories()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, category);
        QCOMPARE(clientStatusstatusStringFromNumber(static_cast<Status>(status)), name);
        QCOMPARE(ClientStatusReportingNetwork::classifyStatus(static_cast<Status>(status)),
                 category);
    }

    // The file of an account is named after its URL and user, in the configuration folder.
    void testDatabaseFileNamePerAccount()
    {
        ClientStatusReportingDatabase::dbPathForTesting.clear();
        const auto expectedPath = [this](const QString &url, const QString &user) -> QString {
            const QByteArray digest = QCryptographicHash::hash(
                QStringLiteral("%1@%2").arg(url, user).toUtf8(), QCryptographicHash::Md5);
            return _configDir.path()
                + QStringLiteral("/.userdata_%1.db")
                      .arg(QString::fromLatin1(digest.left(6).toHex()));
        };
        auto alice = Account::create();
        alice->setUrl(QUrl(QStringLiteral("https://cloud.example/sub")));
        alice->setDavUser(QStringLiteral("alice"));
        auto bob = Account::create();
        bob->setUrl(QUrl(QStringLiteral("https://cloud.example/sub")));
        bob->setDavUser(QStringLiteral("bob"));

        const QString alicePath = ClientStatusReportingDatabase::makeDbPath(alice.data());
        QCOMPARE(
            alicePath,
            expectedPath(QStringLiteral("https://cloud.example/sub"), QStringLiteral("alice")));
        QCOMPARE(ClientStatusReportingDatabase::makeDbPath(alice.data()), alicePath);
        QVERIFY(ClientStatusReportingDatabase::makeDbPath(bob.data()) != alicePath);

        // Their counts never mix.
        {
            ClientStatusReportingDatabase aliceDb(alice.data());
            ClientStatusReportingDatabase bobDb(bob.data());
            QVERIFY(aliceDb.isInitialized() && bobDb.isInitialized());
            QVERIFY(aliceDb.setClientStatusReportingRecord(record(Status::UploadServerError, t0)));
            QCOMPARE(aliceDb.getClientStatusReportingRecords().size(), 1);
            QCOMPARE(bobDb.getClientStatusReportingRecords().size(), 0);
        }
        QVERIFY(QFile::exists(alicePath));
    }

    void testTablesAndCounting()
    {
        auto account = Account::create();
        {
            ClientStatusReportingDatabase db(account.data());
            QVERIFY(db.isInitialized());
            QVERIFY(db.setClientStatusReportingRecord(record(Status::DownloadServerError, t0 + 1)));
            QVERIFY(db.setClientStatusReportingRecord(record(Status::DownloadServerError, t0 + 2)));
            QVERIFY(db.setClientStatusReportingRecord(record(Status::DownloadServerError, t0 + 3)));
            // A record's own count plays no part: each write is one occurrence.
            auto many = record(Status::UploadVirusDetected, t0 + 4);
            many._numOccurences = 50;
            QVERIFY(db.setClientStatusReportingRecord(many));

            const auto invalid = db.setClientStatusReportingRecord(ClientStatusReportingRecord());
            QVERIFY(!invalid);
            QCOMPARE(invalid.error(), QStringLiteral("Invalid parameter"));
            QVERIFY(!db.setClientStatusReportingRecord(record(Status::DownloadServerError, 0)));

            QCOMPARE(db.getLastSentReportTimestamp(), quint64(0));
            db.setLastSentReportTimestamp(t0 + day);
        }

        // The file as another reader sees it, and after a restart.
        {
            auto raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            raw.setDatabaseName(ClientStatusReportingDatabase::dbPathForTesting);
            QVERIFY(raw.open());
            QSqlQuery query(raw);
            QVERIFY(query.exec(QStringLiteral("SELECT name, status, count, lastOccurrence FROM "
                                              "clientstatusreporting ORDER BY name")));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toByteArray(), QByteArray("DownloadError.SERVER_ERROR"));
            QCOMPARE(query.value(1).toInt(), 2);
            QCOMPARE(query.value(2).toInt(), 3);
            QCOMPARE(query.value(3).toULongLong(), t0 + 3);
            QVERIFY(query.next());
            QCOMPARE(query.value(2).toInt(), 1);
            QVERIFY(!query.next());
            QVERIFY(query.exec(
                QStringLiteral("SELECT value FROM keyvalue WHERE key = 'statusNamesHash'")));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toByteArray().size(), 32);
            query = QSqlQuery();
            raw.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));

        ClientStatusReportingDatabase reopened(account.data());
        QCOMPARE(reopened.getClientStatusReportingRecords().size(), 2);
        QCOMPARE(reopened.getLastSentReportTimestamp(), t0 + day);
        QVERIFY(reopened.deleteClientStatusReportingRecords());
        QVERIFY(reopened.getClientStatusReportingRecords().isEmpty());
    }

    void testChangedStatusNamesEmptyTheCounters()
    {
        auto account = Account::create();
        {
            ClientStatusReportingDatabase db(account.data());
            QVERIFY(db.setClientStatusReportingRecord(record(Status::UploadServerError, t0)));
            QVERIFY(db.setStatusNamesHash("names of an older version"));
        }
        ClientStatusReportingDatabase db(account.data());
        QVERIFY(db.isInitialized());
        QVERIFY(db.getClientStatusReportingRecords().isEmpty());
        QCOMPARE(db.getStatusNamesHash().size(), 32);
    }

    void testUnopenableDatabaseLeavesReportingInert()
    {
        ClientStatusReportingDatabase::dbPathForTesting
            = _configDir.filePath(QStringLiteral("missing/folder/x.db"));
        auto account = Account::create();
        ClientStatusReporting reporting(account.data());
        QVERIFY(!reporting.isInitialized());
    }

    // Reports through the account while the capability allows them.
    void testAccountReportsOnlyWhileEnabled()
    {
        if (!AccountServices::of(Account::create().data()))
            QSKIP("The account does not run its services yet");
        LoopbackAccount loopback;
        const auto account = loopback.account();
        auto services = AccountServices::of(account.data());
        services->reportClientStatus(Status::UploadServerError); // nobody listens yet
        QVERIFY(!services->isClientStatusReportingActive());

        account->setCapabilities(reportingCapabilities(true));
        QVERIFY(services->isClientStatusReportingActive());
        for (int i = 0; i < 3; ++i) {
            _now = t0 + i;
            services->reportClientStatus(Status::DownloadCaseClashConflict);
        }
        services->reportClientStatus(static_cast<Status>(7));
        services->reportClientStatus(static_cast<Status>(-1));

        {
            ClientStatusReportingDatabase db(account.data());
            const auto records = db.getClientStatusReportingRecords();
            QCOMPARE(records.size(), 1);
            QCOMPARE(records.constFirst()._numOccurences, quint64(3));
            QCOMPARE(records.constFirst()._lastOccurence, t0 + 2);
        }

        account->setCapabilities(reportingCapabilities(false));
        QVERIFY(!services->isClientStatusReportingActive());
        account->setCapabilities({});
        QVERIFY(!services->isClientStatusReportingActive());
    }

    void testReportContentAndGate()
    {
        LoopbackAccount loopback;
        FakeServer::DiagnosticsService diagnostics;
        diagnostics.install(loopback.handler());
        const auto account = loopback.account();
        auto db = QSharedPointer<ClientStatusReportingDatabase>::create(account.data());
        ClientStatusReportingNetwork sender(account.data(), db);
        QVERIFY(sender.isInitialized());
        const auto tryToSend = [&] {
            QMetaObject::invokeMethod(&sender, "sendReportToServer");
            // The gate decides at once; a report it let through by mistake would reach the
            // server meanwhile. A report that must come is waited for below.
            QTest::qWait(150);
        };

        // Nothing counted: nothing sent, however long it has been.
        _now = t0 + 10 * day;
        tryToSend();
        QCOMPARE(diagnostics.reports().size(), 0);

        QVERIFY(
            db->setClientStatusReportingRecord(record(Status::DownloadCaseClashConflict, t0 + 1)));
        QVERIFY(
            db->setClientStatusReportingRecord(record(Status::DownloadCaseClashConflict, t0 + 1)));
        QVERIFY(db->setClientStatusReportingRecord(
            record(Status::DownloadInvalidCharactersConflict, t0 + 2)));
        QVERIFY(db->setClientStatusReportingRecord(
            record(Status::DownloadInvalidCharactersConflict, t0 + 2)));
        QVERIFY(db->setClientStatusReportingRecord(
            record(Status::DownloadInvalidCharactersConflict, t0 + 2)));
        QVERIFY(db->setClientStatusReportingRecord(record(Status::DownloadServerError, t0 + 3)));

        tryToSend();
        QTRY_COMPARE_WITH_TIMEOUT(diagnostics.reports().size(), 1, TestUtils::roundTripWaitMs());
        const QJsonObject report = diagnostics.reports().constFirst();
        QCOMPARE(report.keys(),
                 (QStringList{QStringLiteral("e2ee_errors"), QStringLiteral("problems"),
                              QStringLiteral("sync_conflicts"), QStringLiteral("virus_detected")}));
        const auto conflicts = report.value(QStringLiteral("sync_conflicts")).toObject();
        QCOMPARE(conflicts.value(QStringLiteral("count")).toInteger(), 5);
        // The last occurrence of the last record read: the rows come in insertion order here.
        QCOMPARE(quint64(conflicts.value(QStringLiteral("oldest")).toInteger()), t0 + 2);
        const auto problem = report.value(QStringLiteral("problems"))
                                 .toObject()
                                 .value(QStringLiteral("DownloadError.SERVER_ERROR"))
                                 .toObject();
        QCOMPARE(problem.value(QStringLiteral("count")).toInteger(), 1);
        QCOMPARE(quint64(problem.value(QStringLiteral("oldest")).toInteger()), t0 + 3);
        QVERIFY(report.value(QStringLiteral("virus_detected")).toObject().isEmpty());
        QVERIFY(report.value(QStringLiteral("e2ee_errors")).toObject().isEmpty());
        const auto request = loopback.handler().requests("PUT").constLast();
        QCOMPARE(request.header("OCS-APIREQUEST"), QByteArray("true"));
        QCOMPARE(request.url.query(), QStringLiteral("format=json"));

        // Sent: counters gone, the day starts again from now (once the server's answer is read,
        // after the server has the report).
        QTRY_VERIFY_WITH_TIMEOUT(db->getClientStatusReportingRecords().isEmpty(),
                                 TestUtils::roundTripWaitMs());
        QCOMPARE(db->getLastSentReportTimestamp(), t0 + 10 * day);

        QVERIFY(
            db->setClientStatusReportingRecord(record(Status::UploadVirusDetected, t0 + 11 * day)));
        _now = t0 + 11 * day - 1;
        tryToSend();
        QCOMPARE(diagnostics.reports().size(), 1);
        _now = t0 + 11 * day;
        tryToSend();
        QTRY_COMPARE_WITH_TIMEOUT(diagnostics.reports().size(), 2, TestUtils::roundTripWaitMs());
        QCOMPARE(diagnostics.reports()
                     .constLast()
                     .value(QStringLiteral("virus_detected"))
                     .toObject()
                     .value(QStringLiteral("count"))
                     .toInteger(),
                 1);
    }

    void testFirstTickSends()
    {
        LoopbackAccount loopback;
        FakeServer::DiagnosticsService diagnostics;
        diagnostics.install(loopback.handler());
        const auto account = loopback.account();
        auto db = QSharedPointer<ClientStatusReportingDatabase>::create(account.data());
        QVERIFY(db->setClientStatusReportingRecord(record(Status::EndToEndEncryptionError, t0)));

        const int interval
            = ClientStatusReportingNetwork::clientStatusReportingTrySendTimerInterval;
        QCOMPARE(interval, 120000);
        ClientStatusReportingNetwork::clientStatusReportingTrySendTimerInterval = 200;
        ClientStatusReportingNetwork sender(account.data(), db);
        ClientStatusReportingNetwork::clientStatusReportingTrySendTimerInterval = interval;
        QCOMPARE(diagnostics.reports().size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(diagnostics.reports().size(), 1, TestUtils::roundTripWaitMs());
        QTest::qWait(500); // later ticks: within the day, and nothing left anyway
        QCOMPARE(diagnostics.reports().size(), 1);
    }

    void testResultCodes_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<int>("ocsStatusCode"); // -1: no "ocs" in the answer
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<bool>("sent");
        QTest::newRow("ocs 200") << 200 << 200 << false << true;
        QTest::newRow("ocs 201") << 200 << 201 << false << true;
        QTest::newRow("no meta") << 200 << -1 << false << true;
        QTest::newRow("ocs 100") << 200 << 100 << false << false;
        QTest::newRow("ocs 997") << 200 << 997 << false << false;
        QTest::newRow("http 500 without ocs") << 500 << -1 << false << false;
        QTest::newRow("http 404 ocs 998") << 404 << 998 << false << false;
        QTest::newRow("connection dropped") << 200 << 200 << true << false;
    }

    void testResultCodes()
    {
        QFETCH(int, httpStatus);
        QFETCH(int, ocsStatusCode);
        QFETCH(bool, dropped);
        QFETCH(bool, sent);

        LoopbackAccount loopback;
        FakeServer::DiagnosticsService diagnostics;
        diagnostics.install(loopback.handler());
        diagnostics.setAnswer(httpStatus,
                              ocsStatusCode < 0 ? std::nullopt : std::optional<int>(ocsStatusCode));
        if (dropped)
            loopback.handler().injectDrop("PUT",
                                          QString::fromLatin1(FakeServer::DiagnosticsService::path),
                                          FakeServer::FakeResponse::Drop::BeforeHeaders);

        const auto account = loopback.account();
        auto db = QSharedPointer<ClientStatusReportingDatabase>::create(account.data());
        QVERIFY(db->setClientStatusReportingRecord(record(Status::UploadServerError, t0)));
        ClientStatusReportingNetwork sender(account.data(), db);
        const AnsweredRequests answered(account->networkAccessManager(),
                                        QLatin1String(FakeServer::DiagnosticsService::path));
        _now = t0 + day;
        QMetaObject::invokeMethod(&sender, "sendReportToServer");
        // A dropped connection may be tried once more by the network stack; the sender hears
        // of the outcome once.
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, TestUtils::roundTripWaitMs());
        QVERIFY(!loopback.handler().requests("PUT").isEmpty());

        QCOMPARE(db->getClientStatusReportingRecords().isEmpty(), sent);
        QCOMPARE(db->getLastSentReportTimestamp(), sent ? t0 + day : quint64(0));
    }
};

QTEST_GUILESS_MAIN(TestClientStatusReporting)
#include "testclientstatusreporting.moc"
