// The user's record against the test server: the refresh cycle, the user check with the
// server's letter case, the quota reports, the avatar, a reply for somebody else and failed
// requests.
#include "accounts/accountstate.h"
#include "accounts/userinfo.h"
#include "creds/webflowcredentials.h"
#include "desktopaccountfixture.h"
#include "ocsenvelope.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using ZAV::AccountState;
using ZAV::AccountStatePtr;
using ZAV::UserInfo;

namespace {

// An account state that never checks by itself.
class QuietState : public AccountState
{
public:
    using AccountState::AccountState;
    // Left empty so that no check runs beside the requests the tests count.
    void checkConnectivity() override { }
};

// Browser-login credentials that count the requests for a new login instead of asking.
class CountingCredentials : public ZAV::WebFlowCredentials
{
public:
    using WebFlowCredentials::WebFlowCredentials;
    // The count is how the tests see that a reply was taken for another user's.
    void askFromUser() override { ++asks; }
    int asks = 0;
};

// The user record the server answers, changeable by the test.
struct UserRecord
{
    QString id = QStringLiteral("admin");
    QJsonObject quota;
    // While false, the reply has no quota key at all, which is not the same as an empty quota
    // object.
    bool withQuota = false;
};

// The route keeps a reference to the record, so a change shows in the next reply without a new
// route. The record must therefore stay at its address for as long as requests are answered.
void serveUserRecord(FakeServer::FakeServerHandler &handler, const UserRecord &record)
{
    handler.addRoute("GET", QRegularExpression(QStringLiteral("^/ocs/v1.php/cloud/user$")),
                     [&record](const FakeServer::FakeRequest &request) {
                         QJsonObject data{
                             {QStringLiteral("id"), record.id},
                             {QStringLiteral("display-name"), QStringLiteral("Ada Admin")}};
                         if (record.withQuota)
                             data.insert(QStringLiteral("quota"), record.quota);
                         return FakeServer::OcsEnvelope::reply(request, data);
                     });
}

int userRequests(FakeServer::FakeServerHandler &handler)
{
    return handler.requests("GET", QStringLiteral("/ocs/v1.php/cloud/user")).size();
}

// Finds the timer by its object name, which UserInfo has to keep: under another name this gives
// null, and the callers use the result directly.
QTimer *restartTimer(UserInfo &info)
{
    return info.findChild<QTimer *>(QStringLiteral("jobRestartTimer"));
}

} // namespace

class TestUserInfo : public QObject
{
    Q_OBJECT

    struct Setup
    {
        // Members are destroyed in reverse order, so the state is let go before the server it
        // talks to.
        DesktopAccountServer server;
        UserRecord record;
        CountingCredentials *credentials = nullptr;
        AccountStatePtr state;

        Setup()
        {
            serveUserRecord(server.handler(), record);
            ZAV::AccountPtr account = server.makeAccount();
            // The pointer is kept beside the account only to read the count of asks later.
            credentials = new CountingCredentials(server.login(), server.appPassword());
            account->setCredentials(credentials);
            state = AccountStatePtr(new QuietState(account));
        }
    };

private slots:
    void testRefreshCycle()
    {
        Setup setup;
        // The first flag allows accounts that are not connected, the second asks for the avatar
        // too. The object is given a plain pointer to the state; declared after setup, it is
        // destroyed first.
        UserInfo info(setup.state.data(), true, false);
        QSignalSpy fetched(&info, &UserInfo::fetchedLastInfo);
        info.setActive(true);
        // Runs the event loop until the signal comes and gives false on a timeout, so each wait()
        // needs a new signal.
        QVERIFY(fetched.wait());
        QCOMPARE(userRequests(setup.server.handler()), 1);
        QCOMPARE(setup.state->account()->davDisplayName(), QStringLiteral("Ada Admin"));
        QVERIFY(restartTimer(info)->isActive());
        QCOMPARE(restartTimer(info)->interval(), UserInfo::defaultIntervalMs);

        // Activated again within 30 s: no second request, the timer aims at 30 s after the
        // success.
        QTest::qWait(300);
        info.setActive(true);
        // There is no signal for a request that is not sent, so a wrong one is given time to reach
        // the server.
        QTest::qWait(200);
        QCOMPARE(userRequests(setup.server.handler()), 1);
        QVERIFY(restartTimer(info)->isActive());
        // interval() is the length that was set, not the time left, so a smaller value shows that
        // the timer was started anew with the rest. After 300 ms, at most 29700 of the 30000 may
        // remain.
        QVERIFY(restartTimer(info)->interval() <= UserInfo::defaultIntervalMs - 300);

        // Inactive: state changes only stop the timer.
        info.setActive(false);
        QVERIFY(!restartTimer(info)->isActive());
        // Only the signal is sent, as if the account had connected; an inactive object must
        // neither fetch nor start its timer.
        emit setup.state->stateChanged(AccountState::Connected);
        QTest::qWait(100);
        QCOMPARE(userRequests(setup.server.handler()), 1);
        QVERIFY(!restartTimer(info)->isActive());
    }

    void testDisconnectedAccountsOnlyWhenAllowed()
    {
        Setup setup;
        UserInfo info(setup.state.data(), false, false);
        info.setActive(true);
        // With the first flag false, the account without a connection is refused, so activation
        // sends nothing.
        QVERIFY(!info.canGetInfo());
        QTest::qWait(200);
        QCOMPARE(userRequests(setup.server.handler()), 0);
    }

    void testServerLetterCaseWins()
    {
        Setup setup;
        // Differs from the server's "admin" in letter case alone. That counts as the same user:
        // the server's spelling is taken over and no new login is asked for.
        setup.state->account()->setDavUser(QStringLiteral("ADMIN"));
        UserInfo info(setup.state.data(), true, false);
        QSignalSpy fetched(&info, &UserInfo::fetchedLastInfo);
        info.setActive(true);
        QVERIFY(fetched.wait());
        QCOMPARE(setup.state->account()->davUser(), QStringLiteral("admin"));
        QCOMPARE(setup.credentials->asks, 0);
    }

    void testQuotaReports()
    {
        Setup setup;
        UserInfo info(setup.state.data(), true, false);
        QSignalSpy quota(&info, &UserInfo::quotaUpdated);
        QSignalSpy fetched(&info, &UserInfo::fetchedLastInfo);

        // No quota in the record: 0 and 0, told the first time.
        info.setActive(true);
        QVERIFY(fetched.wait());
        QCOMPARE(quota.count(), 1);
        // The signal carries the total first and the used bytes second, the reverse of the record
        // below.
        QCOMPARE(quota.at(0).at(0).toLongLong(), 0);
        QCOMPARE(quota.at(0).at(1).toLongLong(), 0);

        // The same again: nothing told.
        info.slotFetchInfo();
        // The signal for the finished fetch comes each time, the quota signal only with news, so
        // the count can be checked right after this.
        QVERIFY(fetched.wait());
        QCOMPARE(quota.count(), 1);

        // Fractions are cut off.
        setup.record.withQuota = true;
        // 1234.9 must become 1234, where rounding would give 1235; the total loses its .5 and
        // stays at 10737418240, too large for 32 bits.
        setup.record.quota = QJsonObject{{QStringLiteral("used"), 1234.9},
                                         {QStringLiteral("quota"), 10737418240.5}};
        info.slotFetchInfo();
        QVERIFY(fetched.wait());
        QCOMPARE(quota.count(), 2);
        QCOMPARE(quota.at(1).at(0).toLongLong(), Q_INT64_C(10737418240));
        QCOMPARE(quota.at(1).at(1).toLongLong(), Q_INT64_C(1234));
        QCOMPARE(info.lastQuotaTotalBytes(), Q_INT64_C(10737418240));
    }

    void testAvatar()
    {
        Setup setup;
        UserInfo info(setup.state.data(), true, true);
        QSignalSpy fetched(&info, &UserInfo::fetchedLastInfo);
        info.setActive(true);
        QVERIFY(fetched.wait());
        // Checked straight after the signal, so the signal may only come once the avatar has
        // arrived, not with the record.
        QVERIFY(!setup.state->account()->avatar().isNull());
        // Looks for one request that names both the user and the size of 128; other GET requests
        // do not matter.
        bool avatarAsked = false;
        for (const auto &request : setup.server.handler().requests("GET"))
            avatarAsked |= request.path.contains(QLatin1String("/avatar"))
                && request.path.contains(QLatin1String("/admin/128"));
        QVERIFY(avatarAsked);

        // No avatar on the server: the account's is cleared, and the record still reported.
        setup.server.handler().avatars().removeAvatar(setup.server.login());
        info.slotFetchInfo();
        QVERIFY(fetched.wait());
        QVERIFY(setup.state->account()->avatar().isNull());
    }

    void testReplyForAnotherUser()
    {
        Setup setup;
        setup.record.id = QStringLiteral("mallory");
        UserInfo info(setup.state.data(), true, false);
        QSignalSpy fetched(&info, &UserInfo::fetchedLastInfo);
        QSignalSpy quota(&info, &UserInfo::quotaUpdated);
        info.setActive(true);
        // No signal of UserInfo marks this outcome, so the count is polled.
        QTRY_COMPARE(setup.credentials->asks, 1);
        // Leaves time for a report that must not come. The foreign record changes neither quota
        // nor user, and no timer is left to repeat the request.
        QTest::qWait(100);
        QCOMPARE(fetched.count(), 0);
        QCOMPARE(quota.count(), 0);
        QVERIFY(!restartTimer(info)->isActive());
        QCOMPARE(setup.state->account()->davUser(), QStringLiteral("admin"));
    }

    void testReplyWithoutIdIsAccepted()
    {
        Setup setup;
        // The id is still sent, but as empty text. With nothing to compare, the record is accepted
        // and the account keeps its user.
        setup.record.id.clear();
        UserInfo info(setup.state.data(), true, false);
        QSignalSpy fetched(&info, &UserInfo::fetchedLastInfo);
        info.setActive(true);
        QVERIFY(fetched.wait());
        QCOMPARE(setup.credentials->asks, 0);
        QCOMPARE(setup.state->account()->davUser(), QStringLiteral("admin"));
    }

    void testFailedRequestRetriesSoon()
    {
        Setup setup;
        setup.record.withQuota = true;
        setup.record.quota = QJsonObject{{QStringLiteral("used"), 5}, {QStringLiteral("quota"), 9}};
        UserInfo info(setup.state.data(), true, false);
        QSignalSpy fetched(&info, &UserInfo::fetchedLastInfo);
        QSignalSpy quota(&info, &UserInfo::quotaUpdated);
        info.setActive(true);
        QVERIFY(fetched.wait());
        QCOMPARE(quota.count(), 1);

        // The handle is needed to lift the error again; until then the requests for the record get
        // a 500.
        const int failure = setup.server.handler().injectError(
            "GET", QStringLiteral("/ocs/v1.php/cloud/user"), 500);
        info.slotFetchInfo();
        // The signal ends a failed fetch as well, so it does not mean that a record came.
        QVERIFY(fetched.wait());
        // The failure is no record: the quota is forgotten, the next try comes in 5 s.
        QCOMPARE(quota.count(), 1);
        // Set back to 0 without a quota signal: the count above is still 1.
        QCOMPARE(info.lastQuotaUsedBytes(), 0);
        QCOMPARE(info.lastQuotaTotalBytes(), 0);
        QVERIFY(restartTimer(info)->isActive());
        QCOMPARE(restartTimer(info)->interval(), UserInfo::failIntervalMs);

        // The next success tells the quota again, although it did not change.
        setup.server.handler().removeInjection(failure);
        // Fetched by hand, so the test need not wait for the retry timer. The stored values are
        // now 0, so the unchanged 9 and 5 count as news.
        info.slotFetchInfo();
        QVERIFY(fetched.wait());
        QCOMPARE(quota.count(), 2);
    }
};

QTEST_MAIN(TestUserInfo)
#include "testuserinfo.moc"
