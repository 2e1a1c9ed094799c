/*
 * Drives PushNotifications against web socket servers on the local machine and checks how log-in,
 * change messages, refusals, losses and pings turn into signals. Most tests give an account an
 * endpoint without push types, so that only the test's own object connects, then attach spies and
 * call setup(). The last two tests go through the account's services instead, where the
 * capabilities alone start the connection and a timer retries it. Spies have to exist before the
 * step that emits, since a QSignalSpy does not see earlier signals. Short fixed waits after a
 * check give an unwanted extra signal or connection time to show up.
 */
#include "account/capabilities.h"
#include "fakepushserver.h"
#include "loopbackaccount.h"
#include "mutewebsocketserver.h"
#include "services/accountservices.h"
#include "services/pushnotifications.h"
#include "testcertificate.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ZAV;
using FakeServer::FakePushServer;

namespace {

// An upper limit for a signal to arrive, not a delay: a wait ends as soon as the signal comes.
constexpr int waitMs = 5000;

// Capabilities that name the push service but offer no push type: the account leaves push
// alone, and the test drives its own PushNotifications object.
QVariantMap endpointOnly(const QUrl &webSocketUrl)
{
    return {{QStringLiteral("notify_push"),
             QVariantMap{{QStringLiteral("endpoints"),
                          QVariantMap{{QStringLiteral("websocket"), webSocketUrl.toString()}}}}}};
}

QVariantMap withPushTypes(const QUrl &webSocketUrl)
{
    auto capabilities = endpointOnly(webSocketUrl);
    // value() returns a copy of the nested map, so the changed copy has to be stored back under
    // its key. Without that the push types would be lost and the account would not start push by
    // itself.
    auto push = capabilities.value(QStringLiteral("notify_push")).toMap();
    push[QStringLiteral("type")] = QStringList{
        QStringLiteral("files"), QStringLiteral("activities"), QStringLiteral("notifications")};
    capabilities[QStringLiteral("notify_push")] = push;
    return capabilities;
}

} // namespace

class TestPushNotifications : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so push goes first, while the account it holds as a
    // raw pointer and the server it talks to still exist. Keep it declared last.
    struct Fixture
    {
        LoopbackAccount loopback;
        FakePushServer pushServer;
        std::unique_ptr<PushNotifications> push;

        explicit Fixture(const std::optional<QSslConfiguration> &tls = std::nullopt)
            : pushServer(tls)
        {
            // The server must be listening before its URL goes into the capabilities, and those
            // must be in place before setup() reads the endpoint.
            QVERIFY(pushServer.listen());
            loopback.account()->setCapabilities(endpointOnly(pushServer.url()));
            push = std::make_unique<PushNotifications>(loopback.account().data());
            // Ten milliseconds between reconnects keep the refusal tests short.
            push->setReconnectTimerInterval(10);
        }
        Account *account() const { return loopback.account().data(); }
    };

private slots:
    void testAcceptedLoginSendsUserThenPasswordAndSignalsInOrder()
    {
        Fixture f;
        QStringList order;
        connect(f.push.get(), &PushNotifications::ready, this,
                [&] { order << QStringLiteral("ready"); });
        // Builds one slot per signal. The name is captured by value because the parameter is gone
        // once record() returns, while order and f outlive the connections' use in this test. A
        // wrong account leaves the slot early, so the name would be missing from the list as well.
        const auto record = [&](const QString &name) {
            return [&order, name, &f](Account *account) {
                QCOMPARE(account, f.account());
                order << name;
            };
        };
        connect(f.push.get(), &PushNotifications::filesChanged, this,
                record(QStringLiteral("files")));
        connect(f.push.get(), &PushNotifications::notificationsChanged, this,
                record(QStringLiteral("notifications")));
        connect(f.push.get(), &PushNotifications::activitiesChanged, this,
                record(QStringLiteral("activities")));

        QVERIFY(!f.push->isReady());
        f.push->setup();
        // The test itself sends no change message. The log-in alone brings four entries: ready,
        // and then one of each change signal, so a listener refreshes everything after connecting.
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 4, waitMs);
        QCOMPARE(order,
                 (QStringList{QStringLiteral("ready"), QStringLiteral("files"),
                              QStringLiteral("notifications"), QStringLiteral("activities")}));
        QVERIFY(f.push->isReady());
        QCOMPARE(f.pushServer.logins().size(), 1);
        QCOMPARE(f.pushServer.logins().constFirst().first, QStringLiteral("admin"));
        QCOMPARE(f.pushServer.logins().constFirst().second, QStringLiteral("admin"));
    }

    void testChangeMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("activities");
        QTest::addColumn<int>("notifications");
        QTest::newRow("file") << "notify_file" << 1 << 0 << 0;
        QTest::newRow("activity") << "notify_activity" << 0 << 1 << 0;
        QTest::newRow("notification") << "notify_notification" << 0 << 0 << 1;
        // Messages are compared exactly: neither surrounding blanks nor a different case is
        // tolerated, and unknown text is ignored without dropping the connection, as the marker
        // that follows still gets through.
        QTest::newRow("trailing blank") << "notify_file " << 0 << 0 << 0;
        QTest::newRow("other case") << "Notify_file" << 0 << 0 << 0;
        QTest::newRow("unknown") << "notify_everything" << 0 << 0 << 0;
    }

    void testChangeMessages()
    {
        QFETCH(QString, message);
        Fixture f;
        QSignalSpy ready(f.push.get(), &PushNotifications::ready);
        f.push->setup();
        // The change spies are created only after this wait. The signals that accompany the log-in
        // have been emitted by then and do not disturb the counts.
        QVERIFY(ready.wait(waitMs));

        QSignalSpy filesSpy(f.push.get(), &PushNotifications::filesChanged);
        QSignalSpy activitiesSpy(f.push.get(), &PushNotifications::activitiesChanged);
        QSignalSpy notificationsSpy(f.push.get(), &PushNotifications::notificationsChanged);
        f.pushServer.sendToAll(message);
        // A marker after the message: once it arrived, the message was handled.
        f.pushServer.sendToAll(QStringLiteral("notify_activity"));

        QFETCH(int, files);
        QFETCH(int, activities);
        QFETCH(int, notifications);
        // The marker adds one activity to every row: the "activity" row expects 2, all others 1. A
        // web socket keeps messages in order, so once the count is reached the files and
        // notifications counts are final.
        QTRY_COMPARE_WITH_TIMEOUT(activitiesSpy.size(), activities + 1, waitMs);
        QCOMPARE(filesSpy.size(), files);
        QCOMPARE(notificationsSpy.size(), notifications);
        // QList::value() returns a default for a missing index, so a row without a files signal
        // yields a null account here instead of reading past the end.
        QCOMPARE(filesSpy.value(0).value(0).value<Account *>(), files ? f.account() : nullptr);
    }

    void testThreeRefusalsGiveUpAfterTwoReconnects()
    {
        Fixture f;
        f.pushServer.setDefaultAnswer(FakePushServer::Answer::Refuse);
        QSignalSpy failed(f.push.get(), &PushNotifications::authenticationFailed);
        QSignalSpy lost(f.push.get(), &PushNotifications::connectionLost);
        QSignalSpy ready(f.push.get(), &PushNotifications::ready);

        f.push->setup();
        QVERIFY(failed.wait(waitMs));
        // The first attempt and two reconnects make three, each on a new connection. Only the
        // third refusal emits authenticationFailed; the first two are retried silently and are not
        // reported as a lost connection either.
        QCOMPARE(f.pushServer.logins().size(), 3);
        QCOMPARE(f.pushServer.connectionCount(), 3);
        // Ten times the reconnect interval of the fixture, so a further attempt would have shown
        // up by now.
        QTest::qWait(100); // no fourth attempt follows
        QCOMPARE(f.pushServer.connectionCount(), 3);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(lost.size(), 0);
        QCOMPARE(ready.size(), 0);
        QVERIFY(!f.push->isReady());
    }

    void testAcceptedLoginResetsTheRefusalCount()
    {
        Fixture f;
        using A = FakePushServer::Answer;
        // The answers are used up one per log-in. Two refusals stay just below the limit of three,
        // and the third log-in succeeds.
        f.pushServer.scriptLogins({A::Refuse, A::Refuse, A::Accept});
        QSignalSpy ready(f.push.get(), &PushNotifications::ready);
        QSignalSpy failed(f.push.get(), &PushNotifications::authenticationFailed);
        f.push->setup();
        QVERIFY(ready.wait(waitMs));
        QCOMPARE(f.pushServer.logins().size(), 3);

        // Two more refusals (the message, then a login) after the success: without the reset
        // that would make four in all, and it would have given up.
        f.pushServer.scriptLogins({A::Refuse, A::Accept});
        // The refusal text counts the same when it arrives on a connection that is already logged
        // in: it triggers a reconnect. The script for the following log-ins must therefore be in
        // place before it is sent.
        f.pushServer.sendToAll(QStringLiteral("err: Invalid credentials"));
        // wait() reacts only to a new emission, so the ready from the first log-in can't satisfy
        // it.
        QVERIFY(ready.wait(waitMs));
        QCOMPARE(failed.size(), 0);
    }

    void testTlsErrorsFailAuthenticationWithoutSendingThePassword()
    {
        QTemporaryDir dir;
        FakeServer::TestCertificate certificate;
        // Without a certificate there is nothing to test, so the run is skipped with the
        // generator's reason and not counted as failed.
        if (!certificate.generate(dir.path()))
            QSKIP(qPrintable(certificate.errorString()));

        Fixture f(certificate.serverConfiguration());
        QUrl accountUrl = f.account()->url();
        accountUrl.setScheme(QStringLiteral("https"));
        f.account()->setUrl(accountUrl);
        QCOMPARE(f.pushServer.url().scheme(), QStringLiteral("wss"));

        QSignalSpy failed(f.push.get(), &PushNotifications::authenticationFailed);
        QSignalSpy lost(f.push.get(), &PushNotifications::connectionLost);
        f.push->setup();
        // Nothing in this test makes the client accept the generated certificate, so the TLS
        // handshake fails. That is reported as a failed authentication at once, without the
        // retries that a refused password gets.
        QVERIFY(failed.wait(waitMs));
        QTest::qWait(50);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(lost.size(), 0); // the close reports nothing of its own
        // The server saw no log-in, which means neither user name nor password left the client.
        QVERIFY(f.pushServer.logins().isEmpty());
        QVERIFY(!f.push->isReady());
    }

    void testLostConnection()
    {
        Fixture f;
        QSignalSpy ready(f.push.get(), &PushNotifications::ready);
        QSignalSpy lost(f.push.get(), &PushNotifications::connectionLost);
        f.push->setup();
        QVERIFY(ready.wait(waitMs));

        f.pushServer.abortAll();
        // A connection lost after log-in is reported once and readiness ends with it. Reconnecting
        // is left to the owner of the object, unlike after a refused log-in.
        QVERIFY(lost.wait(waitMs));
        QTest::qWait(50);
        QCOMPARE(lost.size(), 1);
        QVERIFY(!f.push->isReady());
        // It does not come back by itself.
        QCOMPARE(f.pushServer.connectionCount(), 1);
    }

    void testNobodyListening()
    {
        LoopbackAccount loopback;
        QTcpServer probe;
        // Listening without a port number lets the system choose a free one. Closing the probe
        // again leaves a port where a connection attempt is refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        QUrl url(QStringLiteral("ws://127.0.0.1/push/ws"));
        url.setPort(probe.serverPort());
        probe.close();
        loopback.account()->setCapabilities(endpointOnly(url));
        PushNotifications push(loopback.account().data());

        QSignalSpy lost(&push, &PushNotifications::connectionLost);
        push.setup();
        QVERIFY(lost.wait(waitMs));
        QTest::qWait(50);
        // A failed connection may show itself as a socket error and as a disconnect, yet only one
        // loss may be reported.
        QCOMPARE(lost.size(), 1);
    }

    void testSocketErrors()
    {
        Fixture f;
        QSignalSpy ready(f.push.get(), &PushNotifications::ready);
        QSignalSpy lost(f.push.get(), &PushNotifications::connectionLost);
        f.push->setup();
        QVERIFY(ready.wait(waitMs));

        // The slot is invoked by name, since such an error is hard to provoke over a real socket.
        // Caller and object share a thread, so the call is direct and its effect can be checked on
        // the next line.
        QMetaObject::invokeMethod(
            f.push.get(), "onWebSocketError",
            Q_ARG(QAbstractSocket::SocketError, QAbstractSocket::UnfinishedSocketOperationError));
        QCOMPARE(lost.size(), 0);
        QVERIFY(f.push->isReady());

        // A real network error, by contrast, reports the loss and clears readiness within the
        // call.
        QMetaObject::invokeMethod(
            f.push.get(), "onWebSocketError",
            Q_ARG(QAbstractSocket::SocketError, QAbstractSocket::NetworkError));
        QCOMPARE(lost.size(), 1);
        QVERIFY(!f.push->isReady());
    }

    void testPongKeepsTheConnection()
    {
        Fixture f;
        f.push->setPingInterval(20);
        QSignalSpy ready(f.push.get(), &PushNotifications::ready);
        f.push->setup();
        QVERIFY(ready.wait(waitMs));
        // At a ping interval of 20 ms this allows for about 15 cycles. A pong that went unnoticed
        // would rebuild the connection and raise the count above 1.
        QTest::qWait(300); // many ping cycles, each answered
        QCOMPARE(f.pushServer.connectionCount(), 1);
        QVERIFY(f.push->isReady());
    }

    void testMissingPongRebuildsTheConnection()
    {
        LoopbackAccount loopback;
        FakeServer::MuteWebSocketServer mute;
        QVERIFY(mute.listen());
        loopback.account()->setCapabilities(endpointOnly(mute.url()));
        PushNotifications push(loopback.account().data());
        push.setPingInterval(50);
        QSignalSpy ready(&push, &PushNotifications::ready);

        // setup() is called only once by the test. The second ready must come from the object
        // itself, which starts over when its ping goes unanswered.
        push.setup();
        QVERIFY(ready.wait(waitMs));
        // A ping after 50 ms, no pong within 50 ms: a fresh set-up and login.
        QVERIFY(ready.wait(waitMs));
        // Lower bounds only, because the cycle of ping, timeout and rebuild goes on for as long as
        // the object lives and may have run more often.
        QVERIFY(mute.pingCount() >= 1);
        QVERIFY(mute.connectionCount() >= 2);
        QVERIFY(mute.loginCount() >= 2);
    }

    void testWebSocketUrlMustBeTheAccountsOwnHost_data()
    {
        QTest::addColumn<QString>("accountUrl");
        QTest::addColumn<QString>("webSocketUrl");
        QTest::addColumn<bool>("acceptable");
        // The rows spell out the rule: the host must be the same apart from case, the port may
        // differ, wss is accepted for any account and ws only for an http account. A sub-domain
        // counts as another host, and an empty URL or any other scheme is turned down.
        QTest::newRow("wss, same host") << "https://cloud.example/sub"
                                        << "wss://cloud.example/push/ws" << true;
        QTest::newRow("wss, same host, other port") << "https://cloud.example"
                                                    << "wss://cloud.example:7867/ws" << true;
        QTest::newRow("host case") << "https://Cloud.Example"
                                   << "wss://cloud.example/ws" << true;
        QTest::newRow("ws for an https account") << "https://cloud.example"
                                                 << "ws://cloud.example/ws" << false;
        QTest::newRow("ws for an http account") << "http://cloud.example"
                                                << "ws://cloud.example/ws" << true;
        QTest::newRow("wss for an http account") << "http://cloud.example"
                                                 << "wss://cloud.example/ws" << true;
        QTest::newRow("other host") << "https://cloud.example"
                                    << "wss://push.elsewhere.example/ws" << false;
        QTest::newRow("sub-domain") << "https://cloud.example"
                                    << "wss://evil.cloud.example/ws" << false;
        QTest::newRow("other scheme") << "https://cloud.example"
                                      << "https://cloud.example/ws" << false;
        QTest::newRow("empty") << "https://cloud.example"
                               << "" << false;
    }

    void testWebSocketUrlMustBeTheAccountsOwnHost()
    {
        QFETCH(QString, accountUrl);
        QFETCH(QString, webSocketUrl);
        QFETCH(bool, acceptable);
        QCOMPARE(PushNotifications::isAcceptableWebSocketUrl(QUrl(webSocketUrl), QUrl(accountUrl)),
                 acceptable);
    }

    void testForeignWebSocketGetsNoCredentials()
    {
        Fixture f;
        // The server names a plain socket for an account that speaks TLS.
        QUrl accountUrl = f.account()->url();
        // The capabilities already name a ws address, so changing the scheme afterwards produces
        // the forbidden pair. The check is made in setup(), against the account URL as it is then.
        accountUrl.setScheme(QStringLiteral("https"));
        f.account()->setUrl(accountUrl);
        QSignalSpy lost(f.push.get(), &PushNotifications::connectionLost);
        f.push->setup();
        // No event loop has run since setup(), so the loss is reported before setup() returns. A
        // caller must have its connections in place beforehand.
        QCOMPARE(lost.size(), 1);
        QTest::qWait(100);
        QCOMPARE(f.pushServer.connectionCount(), 0);
        QVERIFY(f.pushServer.logins().isEmpty());
    }

    // The account's side: set-up from the capabilities, readiness, the retry after a loss.
    void testAccountRetriesAfterLossUntilReady()
    {
        // A throwaway account is asked first: a null result means that accounts have no services
        // here, and the test does not apply.
        if (!AccountServices::of(Account::create().data()))
            QSKIP("The account does not run its services yet");
        LoopbackAccount loopback;
        FakePushServer pushServer;
        QVERIFY(pushServer.listen());
        const auto account = loopback.account();
        auto services = AccountServices::of(account.data());
        QVERIFY(services);
        // Replaces the long default interval so that the retry comes within the test's time limit.
        services->setPushNotificationsReconnectInterval(30);

        QSignalSpy ready(account.data(), &Account::pushNotificationsReady);
        QSignalSpy disabled(account.data(), &Account::pushNotificationsDisabled);
        // Offering push types is enough to start the connection; nobody calls setup() here. The
        // spies are therefore created before this line.
        account->setCapabilities(withPushTypes(pushServer.url()));
        QVERIFY(ready.wait(waitMs));
        QCOMPARE(ready.constFirst().constFirst().value<Account *>(), account.data());
        QVERIFY(services->pushNotifications());
        // The object is a child of the account and is deleted along with it.
        QCOMPARE(services->pushNotifications()->parent(), account.data());
        QVERIFY(!services->pushNotificationsReconnectTimer()->isActive());

        // The connection breaks: one "disabled", then retries until the service is back.
        ready.clear();
        pushServer.abortAll();
        QVERIFY(disabled.wait(waitMs));
        QCOMPARE(disabled.constFirst().constFirst().value<Account *>(), account.data());
        QVERIFY(ready.wait(waitMs));
        QCOMPARE(disabled.size(), 1);
        // One connection from the start and one from the retry. Once that one is ready the timer
        // must be idle, or it would keep on connecting.
        QCOMPARE(pushServer.connectionCount(), 2);
        QVERIFY(!services->pushNotificationsReconnectTimer()->isActive());
        // The object is fetched from the services again, not kept in a variable, because a retry
        // may put a new one in its place.
        QVERIFY(services->pushNotifications()->isReady());
    }

    void testNoPushTypeOnlyStopsTheRetryTimer()
    {
        if (!AccountServices::of(Account::create().data()))
            QSKIP("The account does not run its services yet");
        LoopbackAccount loopback;
        const auto account = loopback.account();
        auto services = AccountServices::of(account.data());
        account->setCapabilities(endpointOnly(QUrl(QStringLiteral("ws://127.0.0.1:1/ws"))));
        // The timer is started by hand so that there is something to stop. With no push type
        // offered, the set-up attempt has to end the retries and must not create an object, so the
        // endpoint is never contacted.
        services->pushNotificationsReconnectTimer()->start();
        services->trySetupPushNotifications();
        QVERIFY(!services->pushNotificationsReconnectTimer()->isActive());
        QVERIFY(!services->pushNotifications());
        // The default interval is untouched here: 120000 ms, which is two minutes between retries.
        QCOMPARE(services->pushNotificationsReconnectTimer()->interval(), 120000);
    }
};

QTEST_GUILESS_MAIN(TestPushNotifications)
#include "testpushnotifications.moc"
