// Each account's connection state against the test server over loopback: the whole road of
// a connection check (redirect probe, status document, authenticated request, capabilities,
// terms of service, user record) for server behaviours from a healthy server to TLS and proxy
// trouble, and the state machine's own rules: back-off, the wait after maintenance, the ETag
// shortcut, navigation apps, push notifications and the availability probe.
#include "accounts/accountapp.h"
#include "accounts/accountmanager.h"
#include "accounts/accountstate.h"
#include "answeredrequests.h"
#include "authenticatingproxy.h"
#include "config/configfile.h"
#include "creds/webflowcredentials.h"
#include "creds/webflowcredentialsdialog.h"
#include "desktopaccountfixture.h"
#include "modalbuttonpress.h"
#include "network/webdavjobs.h"
#include "ocsenvelope.h"
#include "testcertificate.h"
#include "testutils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

using ZAV::AccountState;
using ZAV::AccountStatePtr;
using ZAV::ConnectionValidator;

// Lets a QVariant carry the state, as the data columns and value<AccountState::State>() in
// statesOf() need. It has to stand at global scope and before those uses.
Q_DECLARE_METATYPE(AccountState::State)

namespace {

// The steady clock the tests move by hand.
struct ManualClock
{
    // In milliseconds: the back-off rows add 62000 for 62 s. The cases only ever add to it, and
    // between two additions time stands still for the account states.
    qint64 now = 1000000;
    ManualClock()
    {
        // The lambda keeps a pointer to this object, and the clock is shared by all account
        // states. The cases therefore declare the ManualClock before the account state, which then
        // starts its timers on it and is destroyed before it.
        AccountState::setSteadyClock([this] { return now; });
    }
    // Takes the lambda away before the object it points to is gone; an account state of a later
    // case would otherwise read a dead clock.
    ~ManualClock() { AccountState::setSteadyClock({}); }
};

// The states an account went through, as its stateChanged signal told them.
QList<AccountState::State> statesOf(const QSignalSpy &spy)
{
    // Repeats stay in the list, as a state set again is told again. The signal's first argument is
    // the new state.
    QList<AccountState::State> states;
    for (const auto &arguments : spy)
        states.append(arguments.at(0).value<AccountState::State>());
    return states;
}

int countRequests(FakeServer::FakeServerHandler &handler, const QByteArray &verb,
                  const QString &pathEnd)
{
    // Counts what came since the last clearRequestLog(). Comparing the path's end finds
    // /status.php below any base, and with the whole WebDAV root as the end a request for a folder
    // such as Documents is not counted as one for the root.
    int count = 0;
    for (const auto &request : handler.requestLog()) {
        if (request.verb == verb && request.path.endsWith(pathEnd))
            ++count;
    }
    return count;
}

QWidget *visibleWidget(const QString &objectName)
{
    // A dialog that was closed but not yet deleted can still be among the top-level widgets, hence
    // the test for isVisible(). The null result when there is none lets the cases poll with it.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == objectName && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// An account state whose state can be set from outside.
class SettableState : public AccountState
{
public:
    using AccountState::AccountState;
    using AccountState::setState;
};

// What the server, its certificate or the proxy does to the check. The switch in
// testServerBehaviours() turns the value into the set-up.
enum class Behaviour {
    Healthy,
    Unreachable,
    Maintenance,
    ServiceUnavailable,
    WrongPassword,
    TermsNotSigned,
    OldServer,
    Redirect,
    WrongUser,
    ProxyRefuses,
    TlsRejected,
    TlsTrusted,
};

} // namespace

// Stands after the anonymous namespace has closed, as the macro specialises a Qt template and does
// not compile inside another namespace.
Q_DECLARE_METATYPE(Behaviour)

class TestAccountState : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _certificateFolder;
    std::optional<FakeServer::TestCertificate> _certificate;

    // Makes the certificate when a TLS row first asks and hands out the same one afterwards. The
    // trusted row relies on that: it compares the approved certificate with the one the server was
    // started with.
    const FakeServer::TestCertificate &certificate()
    {
        if (!_certificate) {
            _certificate.emplace();
            // QVERIFY returns from the function without a value, so it cannot stand in one that
            // returns a reference; a failure here ends the whole test program instead.
            if (!_certificate->generate(_certificateFolder.path()))
                qFatal("%s", qPrintable(_certificate->errorString()));
        }
        return *_certificate;
    }

    // An account state of its own (not registered), checking its connection at once.
    static AccountStatePtr stateFor(const ZAV::AccountPtr &account)
    {
        return AccountStatePtr(new AccountState(account));
    }

private slots:
    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    // Runs after each case and each data row, failed ones included. The application proxy belongs
    // to the whole process, so a value left behind would reach the accounts of the next case.
    void cleanup()
    {
        removeAllAccounts();
        QNetworkProxy::setApplicationProxy(QNetworkProxy());
    }

    // state is where the account must settle, status the validator's last word and retries the
    // failures counted after one check. Both NetworkError rows count one; the others count none,
    // as their answers are no failure to reach the server.
    void testServerBehaviours_data()
    {
        QTest::addColumn<Behaviour>("behaviour");
        QTest::addColumn<AccountState::State>("state");
        QTest::addColumn<ConnectionValidator::Status>("status");
        QTest::addColumn<int>("retries");

        QTest::newRow("healthy") << Behaviour::Healthy << AccountState::Connected
                                 << ConnectionValidator::Connected << 0;
        QTest::newRow("unreachable") << Behaviour::Unreachable << AccountState::NetworkError
                                     << ConnectionValidator::StatusNotFound << 1;
        QTest::newRow("maintenance") << Behaviour::Maintenance << AccountState::MaintenanceMode
                                     << ConnectionValidator::MaintenanceMode << 0;
        QTest::newRow("503") << Behaviour::ServiceUnavailable << AccountState::ServiceUnavailable
                             << ConnectionValidator::ServiceUnavailable << 0;
        // The refused login signs out at once, so that the wipe check can run.
        QTest::newRow("401") << Behaviour::WrongPassword << AccountState::SignedOut
                             << ConnectionValidator::Undefined << 0;
        QTest::newRow("terms not signed")
            << Behaviour::TermsNotSigned << AccountState::NeedToSignTermsOfService
            << ConnectionValidator::NeedToSignTermsOfService << 0;
        QTest::newRow("server too old") << Behaviour::OldServer << AccountState::ConfigurationError
                                        << ConnectionValidator::ServerVersionMismatch << 0;
        QTest::newRow("redirect") << Behaviour::Redirect << AccountState::RedirectDetected
                                  << ConnectionValidator::StatusRedirect << 0;
        QTest::newRow("proxy 407") << Behaviour::ProxyRefuses << AccountState::NetworkError
                                   << ConnectionValidator::StatusNotFound << 1;
        QTest::newRow("tls rejected") << Behaviour::TlsRejected << AccountState::SignedOut
                                      << ConnectionValidator::Undefined << 0;
        QTest::newRow("tls trusted") << Behaviour::TlsTrusted << AccountState::Connected
                                     << ConnectionValidator::Connected << 0;
    }

    void testServerBehaviours()
    {
        QFETCH(Behaviour, behaviour);
        QFETCH(AccountState::State, state);
        QFETCH(ConnectionValidator::Status, status);
        QFETCH(int, retries);

        // certificate() is called for the two TLS rows alone, so the others run without TLS and do
        // not wait for a certificate to be made.
        const bool tls = behaviour == Behaviour::TlsRejected || behaviour == Behaviour::TlsTrusted;
        DesktopAccountServer server(tls ? std::optional(certificate().serverConfiguration())
                                        : std::nullopt);
        FakeServer::AuthenticatingProxy proxy;
        // Lives until the end of the case, as the dialog comes up long after the switch. The press
        // has to be arranged before the check starts: a modal dialog that nobody answers would
        // hold the check up.
        std::optional<ModalButtonPress> answer;
        QString password;

        switch (behaviour) {
        case Behaviour::Healthy:
            break;
        case Behaviour::Unreachable:
            // The port was taken and is now closed, so the account gets an address at which nobody
            // listens.
            server.server().close();
            break;
        case Behaviour::Maintenance: {
            QJsonObject status = server.handler().statusObject();
            status.insert(QStringLiteral("maintenance"), true);
            server.handler().setStatusObject(status);
            break;
        }
        case Behaviour::ServiceUnavailable:
            // The status document stays healthy; the 503 comes from the authenticated request, a
            // later step of the check.
            server.handler().injectError("PROPFIND", server.handler().davPath(), 503);
            break;
        case Behaviour::WrongPassword:
            password = QStringLiteral("not-the-app-password");
            break;
        case Behaviour::TermsNotSigned:
            server.handler().accountApps().setTermsOfServiceInstalled(true);
            break;
        case Behaviour::OldServer:
            server.handler().setServerVersion(QStringLiteral("6.9.9"));
            break;
        case Behaviour::Redirect:
            // The check has to end at the redirect itself. The target is a port on which the test
            // runs nothing, so following it would end in a network error and not in
            // RedirectDetected.
            server.handler().injectRedirect("GET", QStringLiteral("/index.php/204"), 302,
                                            "http://127.0.0.1:1/index.php/204");
            break;
        case Behaviour::WrongUser:
            break;
        case Behaviour::ProxyRefuses:
            // With a login set, the proxy demands one and answers 407 to requests without it. The
            // account below is given the proxy's address but no login.
            proxy.setCredentials(QStringLiteral("proxyuser"), QStringLiteral("proxypass"));
            QVERIFY(proxy.listen());
            break;
        case Behaviour::TlsRejected:
            answer.emplace(QStringLiteral("cancelButton"));
            break;
        case Behaviour::TlsTrusted:
            // The callback ticks the trust box in addition to the press on OK. Were the box not
            // found, nothing would be ticked, and the comparison with approvedCerts() below would
            // show it.
            answer.emplace(QStringLiteral("okButton"), [](QWidget *dialog) {
                if (auto *trust
                    = dialog->findChild<QAbstractButton *>(QStringLiteral("_cbTrustConnect")))
                    trust->click();
            });
            break;
        }

        // The server, the proxy and the button press must be ready by now, as the account state
        // made below starts its check at once.
        ZAV::AccountPtr account = server.makeAccount(password);
        if (behaviour == Behaviour::ProxyRefuses) {
            // A name only the proxy resolves: loopback addresses never take the proxy.
            QUrl url = account->url();
            // Names below .invalid never resolve in the public DNS, so a request that passed the
            // proxy by would reach no server at all.
            url.setHost(QStringLiteral("cloud.tavrel.invalid"));
            account->setUrl(url);
            // The account's own proxy, without the login it demands.
            account->setProxySettings(
                ZAV::Account::AccountNetworkProxySetting::AccountSpecificProxy,
                QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port(), false,
                QString(), QString());
        }
        const AccountStatePtr accountState = stateFor(account);
        // The check's answers come in once waitForState() turns the event loop, so the spies
        // connected here miss none of them.
        QSignalSpy stateSpy(accountState.data(), &AccountState::stateChanged);
        QSignalSpy connectedSpy(accountState.data(), &AccountState::isConnectedChanged);

        QVERIFY2(waitForState(accountState, state),
                 qPrintable(AccountState::stateString(accountState->state())));
        // Nothing more comes for a moment: no flapping, no second check.
        QTest::qWait(200);
        QCOMPARE(accountState->state(), state);
        QCOMPARE(accountState->connectionStatus(), status);
        QCOMPARE(accountState->retryCount(), retries);
        // The states on the way are left open; just the last one told must be the expected one.
        QCOMPARE(statesOf(stateSpy).last(), state);
        // The account starts unconnected, so isConnectedChanged comes once on the way to Connected
        // and not at all in the rows that never get there.
        QCOMPARE(connectedSpy.count(), state == AccountState::Connected ? 1 : 0);

        if (behaviour == Behaviour::ProxyRefuses) {
            // The state alone proves little, as an unreachable server gives the same NetworkError.
            // The refusals show that the requests did go to the proxy, and the zero that none got
            // through without a login.
            QVERIFY(proxy.refusedCount() > 0);
            QCOMPARE(proxy.forwardedCount(), 0);
        }
        if (behaviour == Behaviour::TlsTrusted) {
            // One certificate approved and one dialog answered: the further requests of the same
            // check must not ask again.
            QCOMPARE(account->approvedCerts(), QList<QSslCertificate>{certificate().certificate()});
            QCOMPARE(answer->answered, 1);
        }
        if (behaviour == Behaviour::TlsRejected) {
            QVERIFY(account->approvedCerts().isEmpty());
            QCOMPARE(answer->answered, 1);
        }
        // A server that is merely unavailable gives a state but no error text to show.
        if (behaviour == Behaviour::ServiceUnavailable)
            QVERIFY(accountState->connectionErrors().isEmpty());
    }

    void testWrongUserAsksForANewLogin()
    {
        DesktopAccountServer server;
        // The server vouches for somebody else than the account's user, until it stops.
        bool lie = true;
        // The expression is anchored at both ends, so it takes the user record alone. request.user
        // is the login the request came with, so once lie is false the answer is the honest one.
        server.handler().addRoute(
            "GET", QRegularExpression(QStringLiteral("^/ocs/v1.php/cloud/user$")),
            [&lie](const FakeServer::FakeRequest &request) {
                return FakeServer::OcsEnvelope::reply(
                    request,
                    QJsonObject{
                        {QStringLiteral("id"), lie ? QStringLiteral("mallory") : request.user}});
            });
        const AccountStatePtr accountState = stateFor(server.makeAccount());
        QTRY_VERIFY_WITH_TIMEOUT(visibleWidget(QStringLiteral("WebFlowCredentialsDialog")), 10000);
        QVERIFY(!accountState->isConnected());
        // The foreign id is not taken over: the account keeps its own user while the dialog asks.
        QCOMPARE(accountState->account()->davUser(), QStringLiteral("admin"));

        // Closing the dialog ends the ask; the check that waited is dropped and a new one runs.
        lie = false;
        // lie has to be false before the dialog closes, as closing starts the next check, and a
        // record for mallory would bring the dialog up again.
        visibleWidget(QStringLiteral("WebFlowCredentialsDialog"))->close();
        QVERIFY(waitForState(accountState, AccountState::Connected));
        QVERIFY(!visibleWidget(QStringLiteral("WebFlowCredentialsDialog")));
    }

    void testMissingPasswordAsksTheUser()
    {
        DesktopAccountServer server;
        // Built by hand and not by makeAccount(), whose accounts come with a password that works.
        // The address, login and id set here have no entry in the credential store.
        ZAV::AccountPtr account = ZAV::AccountManager::createAccount();
        account->setUrl(server.url());
        account->setDavUser(server.login());
        account->setId(QStringLiteral("17"));
        // Nothing in the credential store for this account.
        account->setCredentials(new ZAV::WebFlowCredentials);
        account->setCredentialSetting(QStringLiteral("user"), server.login());
        const AccountStatePtr accountState = stateFor(account);
        QVERIFY(waitForState(accountState, AccountState::AskingCredentials));
        QVERIFY(accountState->isWaitingForNewCredentials());
        QTRY_VERIFY_WITH_TIMEOUT(visibleWidget(QStringLiteral("WebFlowCredentialsDialog")), 10000);

        // Cancelled: without usable credentials the account is signed out.
        visibleWidget(QStringLiteral("WebFlowCredentialsDialog"))->close();
        // In testWrongUserAsksForANewLogin() closing the same dialog leads back to a check,
        // because the password there still works. Here there is none to check with.
        QVERIFY(waitForState(accountState, AccountState::SignedOut));
        QVERIFY(!accountState->isWaitingForNewCredentials());
    }

    void testSetStateToTheSameStateOnlyTells()
    {
        DesktopAccountServer server;
        const QExplicitlySharedDataPointer<SettableState> accountState(
            new SettableState(server.makeAccount()));
        // The reference count lies in the object itself, so a second pointer made from data()
        // shares the ownership. With a pointer that keeps its count outside, the two would delete
        // the state twice.
        QVERIFY(waitForState(AccountStatePtr(accountState.data()), AccountState::Connected));
        // What the connection started as it ended (the avatar, the navigation apps) is
        // answered: the log cleared now holds only what the test brings.
        QTRY_VERIFY_WITH_TIMEOUT(
            AnsweredRequests::noneUnderWay(accountState->account()->networkAccessManager()),
            TestUtils::roundTripWaitMs());
        server.handler().clearRequestLog();

        QSignalSpy stateSpy(accountState.data(), &AccountState::stateChanged);
        QSignalSpy connectedSpy(accountState.data(), &AccountState::isConnectedChanged);
        // Setting Connected again emits stateChanged, but isConnectedChanged stays silent, and the
        // empty request log shows that neither a check nor the avatar and navigation apps are
        // started anew.
        accountState->setState(AccountState::Connected);
        QCOMPARE(statesOf(stateSpy), QList<AccountState::State>{AccountState::Connected});
        QTest::qWait(100);
        QCOMPARE(connectedSpy.count(), 0);
        QCOMPARE(server.handler().requestLog().size(), 0);

        // Leaving SignedOut for another state than Disconnected checks nothing.
        accountState->setState(AccountState::SignedOut);
        accountState->setState(AccountState::NetworkError);
        QTest::qWait(200);
        QCOMPARE(server.handler().requestLog().size(), 0);
        // For Disconnected it checks at once.
        accountState->setState(AccountState::SignedOut);
        accountState->setState(AccountState::Disconnected);
        // The request for /index.php/204 opens a full check. The log was empty until here, so it
        // can only come from the step to Disconnected.
        QTRY_VERIFY(!server.handler().requests("GET", QStringLiteral("/index.php/204")).isEmpty());
    }

    void testLeavingSignedOut()
    {
        DesktopAccountServer server;
        const AccountStatePtr accountState = stateFor(server.makeAccount());
        QVERIFY(waitForState(accountState, AccountState::Connected));
        // Signing out takes effect within the call: the state, the status and the credentials are
        // looked at without any wait.
        accountState->signOut();
        QCOMPARE(accountState->state(), AccountState::SignedOut);
        QCOMPARE(accountState->connectionStatus(), ConnectionValidator::Undefined);
        QVERIFY(!accountState->account()->credentials()->ready());

        // Results that arrive while signed out are ignored.
        accountState->slotConnectionValidatorResult(ConnectionValidator::Connected, {});
        QCOMPARE(accountState->state(), AccountState::SignedOut);

        // Signing in checks at once; the forgotten password makes the account ask.
        server.handler().clearRequestLog();
        accountState->signIn();
        // Signing out forgot the password, so the way back leads to the dialog and not straight to
        // Connected. Closing it signs the account out again.
        QVERIFY(waitForState(accountState, AccountState::AskingCredentials));
        QTRY_VERIFY_WITH_TIMEOUT(visibleWidget(QStringLiteral("WebFlowCredentialsDialog")), 10000);
        visibleWidget(QStringLiteral("WebFlowCredentialsDialog"))->close();
        QVERIFY(waitForState(accountState, AccountState::SignedOut));
    }

    // The wait is 62 s after one failure, 124 s after two and 496 s, eight times 62, where it is
    // clamped. The rows come in pairs around each limit: at 123999 ms nothing is checked, at
    // 124000 ms the check runs.
    void testBackoff_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<bool>("checks");

        QTest::newRow("1 failure, 61 s") << 1 << qint64(61000) << false;
        QTest::newRow("1 failure, 62 s") << 1 << qint64(62000) << true;
        QTest::newRow("2 failures, 123 s") << 2 << qint64(123999) << false;
        QTest::newRow("2 failures, 124 s") << 2 << qint64(124000) << true;
        QTest::newRow("9 failures, clamped, 495 s") << 9 << qint64(495999) << false;
        QTest::newRow("9 failures, clamped, 496 s") << 9 << qint64(496000) << true;
    }

    void testBackoff()
    {
        QFETCH(int, failures);
        QFETCH(qint64, elapsed);
        QFETCH(bool, checks);

        ManualClock clock;
        DesktopAccountServer server;
        const AccountStatePtr accountState = stateFor(server.makeAccount());
        QVERIFY(waitForState(accountState, AccountState::Connected));
        // Each Timeout handed in raises the retry count by one without any network traffic. The
        // manual clock stands still meanwhile, so the wait counts from the same moment for all of
        // them.
        for (int i = 0; i < failures; ++i)
            accountState->slotConnectionValidatorResult(ConnectionValidator::Timeout, {});
        QCOMPARE(accountState->state(), AccountState::NetworkError);
        QCOMPARE(accountState->retryCount(), failures);

        // Connecting has already requested /index.php/204, so the log must be emptied before the
        // probes are counted.
        server.handler().clearRequestLog();
        clock.now += elapsed;
        accountState->slotCheckConnection();
        // Off line, a check runs in full and begins with this probe, so its count tells whether
        // slotCheckConnection() started one.
        const auto probes = [&server] {
            return countRequests(server.handler(), "GET", QStringLiteral("/index.php/204"));
        };
        if (checks) {
            QTRY_VERIFY_WITH_TIMEOUT(probes() > 0, TestUtils::roundTripWaitMs());
        } else {
            // That nothing comes cannot be polled for, so this branch waits a fixed time and then
            // looks.
            QTest::qWait(200);
            QCOMPARE(probes(), 0);
        }
    }

    void testBackoffWithNoFailureStillWaitsOneInterval()
    {
        ManualClock clock;
        DesktopAccountServer server;
        const AccountStatePtr accountState = stateFor(server.makeAccount());
        QVERIFY(waitForState(accountState, AccountState::Connected));
        QCOMPARE(accountState->retryCount(), 0);
        QTest::qWait(100);

        // The connection restarted the back-off timer; with no failure it is one interval.
        server.handler().clearRequestLog();
        clock.now += 61000;
        accountState->slotCheckConnection();
        QTest::qWait(200);
        // A connected account checks with the authenticated request alone, so the PROPFIND of the
        // root is counted here and not the 204 probe of testBackoff(). At 61 s none may come; one
        // second later, at 62 s, exactly one.
        QCOMPARE(countRequests(server.handler(), "PROPFIND", server.handler().davPath()), 0);
        clock.now += 1000;
        accountState->slotCheckConnection();
        QTRY_COMPARE_WITH_TIMEOUT(
            countRequests(server.handler(), "PROPFIND", server.handler().davPath()), 1,
            TestUtils::roundTripWaitMs());
    }

    void testReconnectionWaitsAfterMaintenance()
    {
        ManualClock clock;
        DesktopAccountServer server;
        const AccountStatePtr accountState = stateFor(server.makeAccount());
        // Replaces the delay drawn at random, which is at least 60000 ms, by one that the case can
        // wait out.
        accountState->setMaintenanceToConnectedDelay(300);
        QVERIFY(waitForState(accountState, AccountState::Connected));
        accountState->slotConnectionValidatorResult(ConnectionValidator::MaintenanceMode, {});
        QCOMPARE(accountState->state(), AccountState::MaintenanceMode);

        // Back from maintenance: the first Connected only starts the wait...
        accountState->slotConnectionValidatorResult(ConnectionValidator::Connected, {});
        QCOMPARE(accountState->state(), AccountState::MaintenanceMode);
        // ...a second one inside the wait is dropped...
        clock.now += 299;
        accountState->slotConnectionValidatorResult(ConnectionValidator::Connected, {});
        QCOMPARE(accountState->state(), AccountState::MaintenanceMode);
        // ...and the check after the wait connects.
        clock.now += 1;
        // 299 and 1 make up the 300 ms by the manual clock. No result is handed in here, so
        // Connected has to come from a check that the account starts by itself after the wait.
        QVERIFY(waitForState(accountState, AccountState::Connected, 5000));
        QCOMPARE(accountState->connectionStatus(), ConnectionValidator::Connected);
    }

    void testMaintenanceDelayIsDrawnInItsRange()
    {
        DesktopAccountServer server;
        // The delay is drawn anew for each account state, so one of them could lie in the range by
        // chance. The lower end, one minute, belongs to the range; the upper one, five minutes,
        // does not.
        for (int i = 0; i < 20; ++i) {
            const AccountStatePtr accountState = stateFor(server.makeAccount());
            QVERIFY(accountState->maintenanceToConnectedDelay() >= 60000);
            QVERIFY(accountState->maintenanceToConnectedDelay() < 300000);
        }
    }

    void testRecentEtagSkipsTheCheck_data()
    {
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<bool>("checks");
        QTest::newRow("30 s ago") << 30 << false;
        QTest::newRow("31 s ago") << 31 << true;
    }

    void testRecentEtagSkipsTheCheck()
    {
        QFETCH(int, secondsAgo);
        QFETCH(bool, checks);
        // This interval is the limit that the rows lie around: an ETag request 30 s old is still
        // recent enough to stand for a check, one 31 s old is not.
        ZAV::ConfigFile().setRemotePollInterval(std::chrono::milliseconds(30000));
        DesktopAccountServer server;
        const AccountStatePtr accountState = stateFor(server.makeAccount());
        QVERIFY(waitForState(accountState, AccountState::Connected));
        QTest::qWait(100);

        server.handler().clearRequestLog();
        accountState->tagLastSuccessfulEtagRequest(
            QDateTime::currentDateTimeUtc().addSecs(-secondsAgo));
        // Called directly, as slotCheckConnection() would hold back for the 62 s of the back-off
        // after the connection just made, and the ETag rule would never be reached.
        accountState->checkConnectivity();
        // Connected: only the authenticated request, as a ping.
        const auto pings = [&server] {
            return countRequests(server.handler(), "PROPFIND", server.handler().davPath());
        };
        if (checks)
            QTRY_COMPARE_WITH_TIMEOUT(pings(), 1, TestUtils::roundTripWaitMs());
        // After the expected ping the extra time shows that no second one follows; in the row that
        // skips the check it is the whole wait.
        QTest::qWait(300);
        QCOMPARE(pings(), checks ? 1 : 0);
        QCOMPARE(countRequests(server.handler(), "GET", QStringLiteral("/status.php")), 0);
        QCOMPARE(accountState->state(), AccountState::Connected);
    }

    // The server stops while the account is connected and its last ETag request was a moment
    // ago, so that no round of its own would check before the next two: the first request that
    // finds no server, or the push connection that worked breaking, checks at once, and the
    // account is off line within seconds, saying why. Further failures start no second check
    // (the back-off holds), and the check after it waits the back-off as before.
    void testStoppedServerShowsWithinSeconds_data()
    {
        QTest::addColumn<bool>("byPush");
        QTest::newRow("a refused request") << false;
        QTest::newRow("the push connection breaks") << true;
    }

    void testStoppedServerShowsWithinSeconds()
    {
        QFETCH(bool, byPush);
        ManualClock clock;
        DesktopAccountServer server;
        const ZAV::AccountPtr account = server.makeAccount();
        const AccountStatePtr accountState = stateFor(account);
        QVERIFY(waitForState(accountState, AccountState::Connected));
        // The push connection must have worked before its end means anything:
        // testAnsweredRequestsCheckNothing() has one that never did, and nothing is checked.
        if (byPush)
            emit account->pushNotificationsReady(account.data());
        accountState->tagLastSuccessfulEtagRequest(QDateTime::currentDateTimeUtc());
        QSignalSpy stateSpy(accountState.data(), &AccountState::stateChanged);

        server.stop();
        // Brings about one more failure of the row's kind. The job is not deleted here, as it
        // deletes itself when it is done.
        const auto failAgain = [&] {
            if (byPush) {
                emit account->pushNotificationsDisabled(account.data());
            } else {
                // As a folder's ETag poll of the root asks.
                auto *job = new ZAV::RequestEtagJob(account, QStringLiteral("/"));
                job->start();
            }
        };
        failAgain();
        QTRY_COMPARE_WITH_TIMEOUT(accountState->state(), AccountState::NetworkError, 10000);
        // The row with the unreachable server expects StatusNotFound, because a first check
        // already fails at the status document. A connected account sends the authenticated
        // request alone, and its failure is reported as Timeout with the network's error text.
        QCOMPARE(accountState->connectionStatus(), ConnectionValidator::Timeout);
        QCOMPARE(accountState->connectionErrors(),
                 QStringList{QStringLiteral("Connection refused")});
        QCOMPARE(accountState->retryCount(), 1);

        // Taken after the state has settled, so that a single further stateChanged from the next
        // two failures would show.
        const qsizetype told = stateSpy.count();
        failAgain();
        failAgain();
        QTest::qWait(500);
        QCOMPARE(accountState->retryCount(), 1);
        QCOMPARE(stateSpy.count(), told);
        // The next round waits out the back-off.
        clock.now += 61000;
        // One failure means a wait of 62 s, so at 61 s the check is still held back and the retry
        // count stays at 1.
        accountState->slotCheckConnection();
        QTest::qWait(300);
        QCOMPARE(accountState->retryCount(), 1);
    }

    // What tells nothing about the server's reach checks nothing at once: answers of the
    // server, even errors, and a push connection that never worked going again.
    void testAnsweredRequestsCheckNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("byPush");
        QTest::newRow("404") << 404 << false;
        QTest::newRow("500") << 500 << false;
        QTest::newRow("push never ready") << 0 << true;
    }

    void testAnsweredRequestsCheckNothing()
    {
        QFETCH(int, status);
        QFETCH(bool, byPush);
        DesktopAccountServer server;
        const ZAV::AccountPtr account = server.makeAccount();
        const AccountStatePtr accountState = stateFor(account);
        QVERIFY(waitForState(accountState, AccountState::Connected));
        QTest::qWait(200);
        // The job asks for Documents and not for the root, so that its PROPFIND cannot be mistaken
        // for the one a check would send.
        const QString etagPath = server.handler().davPath(QStringLiteral("Documents"));
        if (status)
            server.handler().injectError("PROPFIND", etagPath, status);
        server.handler().clearRequestLog();

        if (byPush) {
            emit account->pushNotificationsDisabled(account.data());
        } else {
            auto *job = new ZAV::RequestEtagJob(account, QStringLiteral("/Documents"));
            // Connected before the start, so that the end of the job, which deletes itself, cannot
            // be missed.
            QSignalSpy finished(job, &QObject::destroyed);
            job->start();
            QVERIFY(finished.wait());
            QCOMPARE(countRequests(server.handler(), "PROPFIND", etagPath), 1);
        }
        QTest::qWait(500);
        // No check's authenticated request of the root.
        QCOMPARE(countRequests(server.handler(), "PROPFIND", server.handler().davPath()), 0);
        QCOMPARE(accountState->state(), AccountState::Connected);
    }

    void testNavigationApps()
    {
        DesktopAccountServer server;
        const AccountStatePtr accountState = stateFor(server.makeAccount());
        // Made before the account connects, as the apps are fetched as soon as it has.
        QSignalSpy fetchedSpy(accountState.data(), &AccountState::hasFetchedNavigationApps);
        QVERIFY(waitForState(accountState, AccountState::Connected));
        QTRY_VERIFY(fetchedSpy.count() >= 1);
        QTest::qWait(200);

        QCOMPARE(accountState->appList().size(), 2);
        const ZAV::AccountApp *files = accountState->findApp(QStringLiteral("files"));
        QVERIFY(files);
        QCOMPARE(files->name(), QStringLiteral("Files"));
        QCOMPARE(files->url(),
                 QUrl(server.url().toString() + QStringLiteral("/index.php/apps/files/")));
        QCOMPARE(files->iconUrl(),
                 QUrl(server.url().toString() + QStringLiteral("/apps/files/img/app.svg")));
        QVERIFY(!accountState->findApp(QString()));
        // The kept ETag is what lets the server answer 304 to the next fetch.
        QCOMPARE(accountState->navigationAppsEtagResponseHeader(),
                 server.handler().accountApps().navigationAppsEtag(server.url().toString()));

        // The same list again: the server answers 304 and the list stays.
        const auto before = accountState->appList();
        fetchedSpy.clear();
        server.handler().clearRequestLog();
        // Has to be there before the new check starts. An unchanged list emits no signal, so the
        // log line is the sign to wait for.
        TestUtils::LogCapture log(TestUtils::LogCapture::PassOnAll);
        accountState->restartConnectivityCheck();
        QVERIFY(waitForState(accountState, AccountState::Connected));
        // The account has read an answer when it says so; the other fetches are answered too.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.count(QStringLiteral("Not Modified - No new navigation apps")) > 0
                && AnsweredRequests::noneUnderWay(accountState->account()->networkAccessManager()),
            TestUtils::roundTripWaitMs());
        const auto apps = server.handler().requests("GET");
        bool sawNotModified = false;
        for (const auto &request : apps)
            sawNotModified |= request.path.endsWith(QLatin1String("/core/navigation/apps"))
                && request.status == 304;
        // Shows that the server did answer 304; a missing fetch would leave the spy and the list
        // just as quiet.
        QVERIFY(sawNotModified);
        QCOMPARE(fetchedSpy.count(), 0);
        QCOMPARE(accountState->appList(), before);

        // An empty reply of another code empties the list and tells.
        accountState->slotNavigationAppsFetched(QJsonDocument(), 200);
        QVERIFY(accountState->appList().isEmpty());
        QCOMPARE(fetchedSpy.count(), 1);
    }

    void testTermsOfServiceChangesAreToldOnce()
    {
        DesktopAccountServer server;
        const AccountStatePtr accountState = stateFor(server.makeAccount());
        QVERIFY(waitForState(accountState, AccountState::Connected));
        QSignalSpy termsSpy(accountState.data(), &AccountState::termsOfServiceChanged);

        accountState->slotConnectionValidatorResult(ConnectionValidator::NeedToSignTermsOfService,
                                                    {});
        accountState->slotConnectionValidatorResult(ConnectionValidator::NeedToSignTermsOfService,
                                                    {});
        // The second result brings no new state, so just the first is told. The signal's second
        // argument is the new state.
        QCOMPARE(termsSpy.count(), 1);
        QCOMPARE(termsSpy.at(0).at(1).value<AccountState::State>(),
                 AccountState::NeedToSignTermsOfService);
        // Leaving the state is told as well, and without a wait such as the one after maintenance.
        accountState->slotConnectionValidatorResult(ConnectionValidator::Connected, {});
        QCOMPARE(termsSpy.count(), 2);
        QCOMPARE(termsSpy.at(1).at(1).value<AccountState::State>(), AccountState::Connected);
        QCOMPARE(accountState->state(), AccountState::Connected);
    }

    void testSignedTermsConnectOnTheNextCheck()
    {
        DesktopAccountServer server;
        server.handler().accountApps().setTermsOfServiceInstalled(true);
        const AccountStatePtr accountState = stateFor(server.makeAccount());
        QSignalSpy termsSpy(accountState.data(), &AccountState::termsOfServiceChanged);
        QVERIFY(waitForState(accountState, AccountState::NeedToSignTermsOfService));
        QCOMPARE(termsSpy.count(), 1);
        // No user record was fetched for a user who must sign first.
        QCOMPARE(countRequests(server.handler(), "GET", QStringLiteral("/cloud/user")), 0);

        server.handler().accountApps().setTermsSigned(server.login(), true);
        // Signing happens on the server, and the account learns of it at its next check, which is
        // started by hand here.
        accountState->checkConnectivity();
        QVERIFY(waitForState(accountState, AccountState::Connected));
        QCOMPARE(termsSpy.count(), 2);
    }

    // result is handed in to bring the account into the state before. A working push connection
    // shows that the server can be reached, which cures a network error or a disconnection, but
    // not a server that is too old or terms that are not signed.
    void testPushNotificationsReady_data()
    {
        QTest::addColumn<ConnectionValidator::Status>("result");
        QTest::addColumn<AccountState::State>("before");
        QTest::addColumn<AccountState::State>("after");
        QTest::newRow("network error") << ConnectionValidator::Timeout << AccountState::NetworkError
                                       << AccountState::Connected;
        QTest::newRow("disconnected") << ConnectionValidator::NotConfigured
                                      << AccountState::Disconnected << AccountState::Connected;
        QTest::newRow("configuration error")
            << ConnectionValidator::ServerVersionMismatch << AccountState::ConfigurationError
            << AccountState::ConfigurationError;
        QTest::newRow("terms of service")
            << ConnectionValidator::NeedToSignTermsOfService
            << AccountState::NeedToSignTermsOfService << AccountState::NeedToSignTermsOfService;
    }

    void testPushNotificationsReady()
    {
        QFETCH(ConnectionValidator::Status, result);
        QFETCH(AccountState::State, before);
        QFETCH(AccountState::State, after);
        DesktopAccountServer server;
        const AccountStatePtr accountState = stateFor(server.makeAccount());
        QVERIFY(waitForState(accountState, AccountState::Connected));
        accountState->slotConnectionValidatorResult(result, {});
        QCOMPARE(accountState->state(), before);
        accountState->slotPushNotificationsReady();
        // Compared without turning the event loop, so the slot itself has to set the state, not a
        // check that follows.
        QCOMPARE(accountState->state(), after);
    }

    void testPushNotificationsReadyNeverSignsIn()
    {
        DesktopAccountServer server;
        const AccountStatePtr accountState = stateFor(server.makeAccount());
        QVERIFY(waitForState(accountState, AccountState::Connected));
        accountState->signOut();
        // A push connection may report itself ready after the user has signed out; that must not
        // undo the sign-out.
        accountState->slotPushNotificationsReady();
        QCOMPARE(accountState->state(), AccountState::SignedOut);
    }

    void testAvailabilityProbe()
    {
        // The clock is never moved on in this case, so the back-off after the five failures cannot
        // run out, and the recovery at the end can come from the probe alone.
        ManualClock clock;
        DesktopAccountServer server;
        const AccountStatePtr accountState = stateFor(server.makeAccount());
        QVERIFY(waitForState(accountState, AccountState::Connected));

        // Connected: no probe.
        server.handler().clearRequestLog();
        accountState->slotCheckServerAvailibility();
        QTest::qWait(100);
        QCOMPARE(countRequests(server.handler(), "GET", QStringLiteral("/index.php/204")), 0);

        // Offline with a long back-off: the 204 ends the wait and checks at once.
        for (int i = 0; i < 5; ++i)
            accountState->slotConnectionValidatorResult(ConnectionValidator::Timeout, {});
        QCOMPARE(accountState->retryCount(), 5);
        const int probe
            = server.handler().injectError("GET", QStringLiteral("/index.php/204"), 500);
        accountState->slotCheckServerAvailibility();
        // The fired injection shows that the probe did reach the server. A 500 is no 204, so the
        // five failures stay and no check starts.
        QTRY_COMPARE(server.handler().firedCount(probe), 1);
        QTest::qWait(100);
        QCOMPARE(accountState->retryCount(), 5);
        // From here on the server gives its normal 204 again.
        server.handler().removeInjection(probe);

        accountState->slotCheckServerAvailibility();
        QVERIFY(waitForState(accountState, AccountState::Connected));
        // The successful connection sets the count back to zero.
        QCOMPARE(accountState->retryCount(), 0);
    }

    void testStateStrings()
    {
        QCOMPARE(AccountState::stateString(AccountState::SignedOut), QStringLiteral("Signed out"));
        QCOMPARE(AccountState::stateString(AccountState::NeedToSignTermsOfService),
                 QStringLiteral("Need the user to accept the terms of service"));
        // A number outside the enum must give a text of its own, as the state names are shown to
        // the user.
        QCOMPARE(AccountState::stateString(AccountState::State(42)),
                 QStringLiteral("Unknown account state"));
    }
};

// The dialogs and topLevelWidgets() need a QApplication, which QTEST_MAIN makes in a program built
// with Qt Widgets.
QTEST_MAIN(TestAccountState)
#include "testaccountstate.moc"
