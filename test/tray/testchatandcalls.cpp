// Chat replies and the watch over a ringing call, against the test server's chat app over
// loopback: what a reply sends and reports (stored, refused, unanswered), and when a call stops
// ringing (joined here or elsewhere, abandoned, a minute without an answer), on servers before
// and from version 22, with the check's intervals shortened.

#include "accounts/accountstate.h"
#include "desktopaccountfixture.h"
#include "fakerequest.h"
#include "testutils.h"
#include "tray/callstatechecker.h"
#include "tray/talkreply.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace ZAV;

namespace {

constexpr int checkMs = 150;
constexpr int timeoutMs = 1500;

// For the checkers made while it lives, a ringing that outlasts every wait of a test: only the
// call's state can end it, however long a loaded machine takes to ask.
struct LongRinging
{
    LongRinging()
    {
        CallStateChecker::setIntervals(checkMs, CallStateChecker::notificationTimeoutMs);
    }
    ~LongRinging() { CallStateChecker::setIntervals(checkMs, timeoutMs); }
};

} // namespace

class TestChatAndCalls : public QObject
{
    Q_OBJECT

    std::unique_ptr<DesktopAccountServer> _server;

    AccountStatePtr connectedAccount()
    {
        const AccountStatePtr state = _server->addAccount();
        if (!waitForState(state, AccountState::Connected))
            return {};
        _server->handler().clearRequestLog();
        return state;
    }

    int callRequests() const
    {
        int count = 0;
        for (const auto &request : _server->handler().requests("GET")) {
            if (request.path.contains(QLatin1String("/apps/murmel/api/")))
                ++count;
        }
        return count;
    }

private slots:
    void initTestCase() { CallStateChecker::setIntervals(checkMs, timeoutMs); }

    void init() { _server = std::make_unique<DesktopAccountServer>(); }

    void cleanup()
    {
        removeAllAccounts();
        _server.reset();
    }

    void cleanupTestCase()
    {
        CallStateChecker::setIntervals(0, 0);
        waitForAccountsMadeToGo();
    }

    // One POST to the room's chat path with the text and the message answered as its
    // parameters (the client's network layer carries the query of a POST without a body of its
    // own as a form body); the reply reports what the server stored and then goes.
    void testReplyStored()
    {
        _server->handler().chat().addRoom(QStringLiteral("abc"));
        const AccountStatePtr state = connectedAccount();
        QVERIFY(state);

        QPointer<TalkReply> reply = new TalkReply(state.data(), this);
        QSignalSpy sent(reply.data(), &TalkReply::replyMessageSent);
        QSignalSpy failed(reply.data(), &TalkReply::replyMessageFailed);
        const QString text = QStringLiteral("Yes & at 3+1 #sure, über");
        reply->sendReplyMessage(QStringLiteral("abc"), text, QStringLiteral("42"));
        QVERIFY(sent.wait());
        QCOMPARE(sent.at(0).at(0).toString(), text);
        QVERIFY(failed.isEmpty());
        QTRY_VERIFY(!reply);

        const auto posts = _server->handler().requests("POST");
        QCOMPARE(posts.size(), 1);
        const auto &request = posts.at(0);
        QCOMPARE(request.path, QStringLiteral("/ocs/v2.php/apps/murmel/api/v1/chat/abc"));
        FakeServer::FakeRequest asSent;
        asSent.url = request.url;
        asSent.headers = request.headers;
        asSent.body = request.body;
        const auto items
            = FakeServer::ChatService::parameters(asSent).queryItems(QUrl::FullyDecoded);
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0), qMakePair(QStringLiteral("message"), text));
        QCOMPARE(items.at(1), qMakePair(QStringLiteral("replyTo"), QStringLiteral("42")));
        QCOMPARE(items.at(2), qMakePair(QStringLiteral("format"), QStringLiteral("json")));
        QCOMPARE(request.header("OCS-APIREQUEST"), QByteArray("true"));

        const auto messages = _server->handler().chat().messages(QStringLiteral("abc"));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).text, text);
        QCOMPARE(messages.at(0).replyTo, QStringLiteral("42"));
    }

    // A reply that did not reach the room is reported as failed, never as sent, and the reply
    // still goes.
    void testReplyFailed_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("statusCode");
        // Whether the room may hold the text all the same: the answer was lost on the way.
        QTest::addColumn<bool>("mayBeStored");
        QTest::newRow("unknown room") << "room" << 404 << false;
        QTest::newRow("server error") << "500" << 500 << false;
        QTest::newRow("answer lost") << "drop" << 0 << true;
        QTest::newRow("no account") << "account" << 0 << false;
    }

    void testReplyFailed()
    {
        QFETCH(QString, fault);
        QFETCH(int, statusCode);
        QFETCH(bool, mayBeStored);

        if (fault != QLatin1String("room"))
            _server->handler().chat().addRoom(QStringLiteral("abc"));
        const QString path = QStringLiteral("/ocs/v2.php/apps/murmel/api/v1/chat/abc");
        if (fault == QLatin1String("500"))
            _server->handler().injectError("POST", path, 500, "Internal error");
        if (fault == QLatin1String("drop"))
            _server->handler().injectDrop("POST", path,
                                          FakeServer::FakeResponse::Drop::BeforeHeaders);
        const AccountStatePtr state
            = fault == QLatin1String("account") ? AccountStatePtr() : connectedAccount();

        QPointer<TalkReply> reply = new TalkReply(state.data(), this);
        QSignalSpy sent(reply.data(), &TalkReply::replyMessageSent);
        QSignalSpy failed(reply.data(), &TalkReply::replyMessageFailed);
        reply->sendReplyMessage(QStringLiteral("abc"), QStringLiteral("hello"),
                                QStringLiteral("42"));
        QVERIFY(failed.wait());
        QCOMPARE(failed.at(0).at(0).toInt(), statusCode);
        QVERIFY(sent.isEmpty());
        QTRY_VERIFY(!reply);
        if (!mayBeStored)
            QVERIFY(_server->handler().chat().messages(QStringLiteral("abc")).isEmpty());
    }

    // Who is in the call decides: the own account ends the ringing, others keep it, an empty
    // call is abandoned. Servers before 22 are asked through v1 with user ids, later ones
    // through v4 with actor ids.
    void testCallState_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("participants");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<QString>("api");

        const QStringList own{QStringLiteral("bob"), QStringLiteral("admin")};
        const QStringList others{QStringLiteral("bob"), QStringLiteral("carol")};
        QTest::newRow("22, joined") << "22.0.0" << own << true << "v4";
        QTest::newRow("22, others") << "22.0.0" << others << false << "v4";
        QTest::newRow("22, abandoned") << "22.0.0" << QStringList() << true << "v4";
        QTest::newRow("21, joined") << "21.0.3" << own << true << "v1";
        QTest::newRow("21, others") << "21.0.3" << others << false << "v1";
        QTest::newRow("30, joined") << "30.0.0" << own << true << "v4";
        // An own id in another letter case is somebody else.
        QTest::newRow("22, other case")
            << "22.0.0" << QStringList{QStringLiteral("Admin")} << false << "v4";
    }

    void testCallState()
    {
        QFETCH(QString, version);
        QFETCH(QStringList, participants);
        QFETCH(bool, stops);
        QFETCH(QString, api);

        _server->handler().setServerVersion(version);
        _server->handler().chat().addRoom(QStringLiteral("call1"));
        _server->handler().chat().setCallParticipants(QStringLiteral("call1"), participants);
        const AccountStatePtr state = connectedAccount();
        QVERIFY(state);

        const LongRinging ringing;
        CallStateChecker checker;
        QSignalSpy stop(&checker, &CallStateChecker::stopNotifying);
        checker.setAccountState(state.data());
        checker.setToken(QStringLiteral("call1"));
        QVERIFY(checker.checking());

        if (stops) {
            QVERIFY(stop.wait(TestUtils::roundTripWaitMs()));
            QVERIFY(!checker.checking());
            const int seen = callRequests();
            QTest::qWait(checkMs * 3);
            QCOMPARE(callRequests(), seen);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(callRequests() >= 3, TestUtils::roundTripWaitMs());
            QVERIFY(stop.isEmpty());
            QVERIFY(checker.checking());
        }
        QVERIFY(_server->handler().chat().callStateRequests(api) > 0);
        QCOMPARE(_server->handler().chat().callStateRequests(
                     api == QLatin1String("v4") ? QStringLiteral("v1") : QStringLiteral("v4")),
                 0);
    }

    // Without any answer that decides, the ringing ends a minute (here shortened) after the
    // check last started; assigning the same token again starts the minute anew.
    void testRingingTimesOut()
    {
        _server->handler().chat().addRoom(QStringLiteral("call1"));
        _server->handler().chat().setCallParticipants(QStringLiteral("call1"),
                                                      {QStringLiteral("bob")});
        const AccountStatePtr state = connectedAccount();
        QVERIFY(state);

        CallStateChecker checker;
        QSignalSpy stop(&checker, &CallStateChecker::stopNotifying);
        QSignalSpy checking(&checker, &CallStateChecker::checkingChanged);
        checker.setAccountState(state.data());
        checker.setToken(QStringLiteral("call1"));
        QElapsedTimer sinceStart;
        sinceStart.start();
        QTest::qWait(timeoutMs * 2 / 3);
        checker.setToken(QStringLiteral("call1"));
        sinceStart.restart();
        QVERIFY(stop.wait(timeoutMs * 3));
        // (Coarse timers may fire up to a twentieth early.)
        QVERIFY(sinceStart.elapsed() >= timeoutMs * 9 / 10);
        QCOMPARE(stop.size(), 1);
        QVERIFY(!checker.checking());
        // Every start and stop says so, also a repeated one.
        QVERIFY(checking.size() >= 5);
    }

    // A request that takes longer than the interval is not joined by another one.
    void testOneRequestAtATime()
    {
        _server->handler().chat().addRoom(QStringLiteral("call1"));
        _server->handler().chat().setCallParticipants(QStringLiteral("call1"),
                                                      {QStringLiteral("bob")});
        _server->handler().injectDelay(
            "GET", QStringLiteral("/ocs/v2.php/apps/murmel/api/v4/call/call1"), checkMs * 5);
        const AccountStatePtr state = connectedAccount();
        QVERIFY(state);

        const LongRinging ringing;
        CallStateChecker checker;
        checker.setAccountState(state.data());
        checker.setToken(QStringLiteral("call1"));
        QTest::qWait(checkMs * 4);
        QCOMPARE(callRequests(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(callRequests() == 2, TestUtils::roundTripWaitMs());
        checker.setChecking(false);
    }

    // Without an account, signed out (credentials forgotten) or without a token nothing is
    // asked; the checks go on ticking.
    void testNothingToAskWith()
    {
        _server->handler().chat().addRoom(QStringLiteral("call1"));
        CallStateChecker withoutAccount;
        withoutAccount.setToken(QStringLiteral("call1"));

        const AccountStatePtr state = connectedAccount();
        QVERIFY(state);
        CallStateChecker withoutToken;
        withoutToken.setAccountState(state.data());

        CallStateChecker offline;
        offline.setToken(QStringLiteral("call1"));
        offline.setAccountState(state.data());
        state->signOut();
        QTest::qWait(checkMs * 3);
        QCOMPARE(callRequests(), 0);
        QVERIFY(offline.checking());
        QVERIFY(withoutToken.checking());
        QVERIFY(withoutAccount.checking());
    }

    // A failing request leaves the ringing on; the next tick asks again.
    void testFailedRequestKeepsRinging()
    {
        const AccountStatePtr state = connectedAccount();
        QVERIFY(state);
        const LongRinging ringing;
        CallStateChecker checker;
        QSignalSpy stop(&checker, &CallStateChecker::stopNotifying);
        checker.setAccountState(state.data());
        checker.setToken(QStringLiteral("unknown"));
        QTRY_VERIFY_WITH_TIMEOUT(callRequests() >= 2, TestUtils::roundTripWaitMs());
        QVERIFY(stop.isEmpty());
        QVERIFY(checker.checking());
    }
};

QTEST_MAIN(TestChatAndCalls)
#include "testchatandcalls.moc"
