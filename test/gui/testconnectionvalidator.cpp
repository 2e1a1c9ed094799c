// One connection check at a time against the test server over loopback: every answer of the
// redirect probe, the status document, the authenticated request, the capabilities and the
// terms of service, and what the check reports for it; where the account may move when the
// server says it moved; the authentication-only check.
#include "accounts/accountstate.h"
#include "accounts/connectionvalidator.h"
#include "accounts/termsofservicechecker.h"
#include "authenticatingproxy.h"
#include "creds/webflowcredentials.h"
#include "desktopaccountfixture.h"
#include "ocsenvelope.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using ZAV::AccountState;
using ZAV::AccountStatePtr;
using ZAV::ConnectionValidator;

namespace {

// An account state that never checks by itself: the test runs the checks.
class QuietState : public AccountState
{
public:
    using AccountState::AccountState;
    // Does nothing on purpose: a check started from here would send requests of its own, and the
    // tests judge a check by the server's request log.
    void checkConnectivity() override { }
};

// What one check reported. The defaults double as the answer for a check that reported nothing in
// time: no test expects Undefined, so the status comparison fails then.
struct Result
{
    ConnectionValidator::Status status = ConnectionValidator::Undefined;
    QStringList errors;
};

// Runs one check to its end; the validator deletes itself after reporting.
Result runCheck(const AccountStatePtr &state, bool full = true,
                const QStringList &previousErrors = {})
{
    auto *validator = new ConnectionValidator(state, previousErrors);
    // Both spies have to exist before the check starts, because a check may report before the call
    // that starts it returns.
    QSignalSpy spy(validator, &ConnectionValidator::connectionResult);
    QSignalSpy destroyed(validator, &QObject::destroyed);
    if (full)
        validator->checkServerAndAuth();
    else
        validator->checkAuthentication();
    // A result that came synchronously is already in the spy. Waiting then would look for a second
    // signal and run into the 20 seconds, so the wait is skipped.
    if (spy.isEmpty() && !spy.wait(20000))
        return {};
    Result result{spy.at(0).at(0).value<ConnectionValidator::Status>(),
                  spy.at(0).at(1).toStringList()};
    // Turns the event loop so that the validator's deferred deletion can happen before the caller
    // looks at the account again. The outcome of the wait is not examined; the result is already
    // copied.
    destroyed.wait(1000);
    return result;
}

// The logged requests in their order, each as verb, space and path, so that a test can compare the
// whole traffic of a check with one list.
QStringList loggedPaths(FakeServer::FakeServerHandler &handler)
{
    QStringList paths;
    for (const auto &request : handler.requestLog())
        paths.append(QString::fromLatin1(request.verb) + QLatin1Char(' ') + request.path);
    return paths;
}

// Compares the end of the path and ignores the verb: "/status.php" also matches
// "/halvix/status.php" or "/sub/status.php". A request counts whatever the server answered, an
// injected error included.
bool sawRequest(FakeServer::FakeServerHandler &handler, const QString &pathEnd)
{
    for (const auto &request : handler.requestLog()) {
        if (request.path.endsWith(pathEnd))
            return true;
    }
    return false;
}

// Where captureWarnings puts its findings; null while nobody collects. It points to a local list
// of the test, so it has to be reset before that list goes out of scope.
QStringList *capturedWarnings = nullptr;
QtMessageHandler previousHandler = nullptr;

// Qt takes a plain function as message handler, without room for a context, hence the two globals.
// Every message is also passed on to the handler that was there before, so the test's normal
// output stays complete.
void captureWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (capturedWarnings && type == QtWarningMsg)
        capturedWarnings->append(message);
    previousHandler(type, context, message);
}

// The situations of testFullCheck. testFullCheck_data pairs each with the expected report, and the
// switch in testFullCheck brings it about; a new value needs both.
enum class Answer {
    Healthy,
    ProbeRedirect301,
    ProbeRedirect302,
    ProbeRedirect307,
    ProbeRedirect308,
    ProbeSilent,
    VersionEmpty,
    VersionTooOld,
    VersionMinimum,
    VersionUnparsable,
    Maintenance,
    Propfind401,
    Propfind503,
    Propfind500,
    PropfindDropped,
    StatusMissing,
    CapabilitiesFail,
    TermsNotSigned,
    TermsFail,
    CredentialsNotReady,
};

} // namespace

// Lets test data columns and QFETCH carry an Answer. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace and before the first use as a column type.
Q_DECLARE_METATYPE(Answer)

class TestConnectionValidator : public QObject
{
    Q_OBJECT

    static AccountStatePtr stateFor(const ZAV::AccountPtr &account)
    {
        return AccountStatePtr(new QuietState(account));
    }

private slots:
    void testFullCheck_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<ConnectionValidator::Status>("status");
        // The expected messages, compared word for word, except that a list holding just "*"
        // stands for exactly one non-empty message of any wording.
        QTest::addColumn<QStringList>("errors");
        // Whether a request to the DAV path must appear in the log, not whether the login worked:
        // the row with the refused password has true here.
        QTest::addColumn<bool>("authenticated");

        const QStringList none;
        QTest::newRow("healthy") << Answer::Healthy << ConnectionValidator::Connected << none
                                 << true;
        // A 301, 302 or 307 answer to the probe ends the check with StatusRedirect, before the
        // status document is asked for.
        QTest::newRow("probe 301")
            << Answer::ProbeRedirect301 << ConnectionValidator::StatusRedirect << none << false;
        QTest::newRow("probe 302")
            << Answer::ProbeRedirect302 << ConnectionValidator::StatusRedirect << none << false;
        QTest::newRow("probe 307")
            << Answer::ProbeRedirect307 << ConnectionValidator::StatusRedirect << none << false;
        // Unlike the three codes above, a 308 does not end the check.
        QTest::newRow("probe 308 goes on")
            << Answer::ProbeRedirect308 << ConnectionValidator::Connected << none << true;
        QTest::newRow("probe unanswered goes on")
            << Answer::ProbeSilent << ConnectionValidator::Connected << none << true;
        // A missing version number is no reason to refuse the server, in contrast to one that is
        // known and too low.
        QTest::newRow("empty version")
            << Answer::VersionEmpty << ConnectionValidator::Connected << none << true;
        // Together with the 7.0.0 row this pins the boundary: 6.9.9 is refused before any login is
        // tried, 7.0.0 is accepted. The adjacent literals join, so two messages are expected, not
        // three.
        QTest::newRow("6.9.9") << Answer::VersionTooOld
                               << ConnectionValidator::ServerVersionMismatch
                               << QStringList{"The configured server for this client is too old",
                                              "Please update to the latest server and restart the "
                                              "client."}
                               << false;
        QTest::newRow("7.0.0") << Answer::VersionMinimum << ConnectionValidator::Connected << none
                               << true;
        // A number of 0 would be below 7.0.0, yet the server must not count as too old.
        QTest::newRow("version that parses to 0")
            << Answer::VersionUnparsable << ConnectionValidator::Connected << none << true;
        QTest::newRow("maintenance")
            << Answer::Maintenance << ConnectionValidator::MaintenanceMode << none << false;
        QTest::newRow("PROPFIND 401")
            << Answer::Propfind401 << ConnectionValidator::CredentialsWrong
            << QStringList{"The provided credentials are not correct"} << true;
        // A 503 has a status of its own and no message, while the 500 further down is reported as
        // Timeout with one.
        QTest::newRow("PROPFIND 503")
            << Answer::Propfind503 << ConnectionValidator::ServiceUnavailable << none << true;
        QTest::newRow("status.php missing")
            << Answer::StatusMissing << ConnectionValidator::StatusNotFound << QStringList{"*"}
            << false;
        // The capabilities are not essential: the check goes on to the user's data and still ends
        // as Connected.
        QTest::newRow("capabilities fail")
            << Answer::CapabilitiesFail << ConnectionValidator::Connected << none << true;
        // The terms come into play after the login, so the authenticated request is expected here
        // although the account does not get connected.
        QTest::newRow("terms not signed")
            << Answer::TermsNotSigned << ConnectionValidator::NeedToSignTermsOfService << none
            << true;
        QTest::newRow("terms request fails")
            << Answer::TermsFail << ConnectionValidator::Connected << none << true;
        QTest::newRow("credentials not ready")
            << Answer::CredentialsNotReady << ConnectionValidator::CredentialsNotReady << none
            << false;
        // Errors whose wording comes from the network stack.
        QTest::newRow("PROPFIND 500")
            << Answer::Propfind500 << ConnectionValidator::Timeout << QStringList{"*"} << true;
        QTest::newRow("PROPFIND dropped")
            << Answer::PropfindDropped << ConnectionValidator::Timeout << QStringList{"*"} << true;
    }

    // Prepares the server for the row, runs one full check and compares the report. The request
    // log then shows how far the check got, which tells apart rows that share a status.
    void testFullCheck()
    {
        QFETCH(Answer, answer);
        QFETCH(ConnectionValidator::Status, status);
        QFETCH(QStringList, errors);
        QFETCH(bool, authenticated);

        DesktopAccountServer server;
        FakeServer::FakeServerHandler &handler = server.handler();
        // Stays null in all rows but the 401 one; the healthy row shows that an account made with
        // the null string can log in.
        QString password;
        const QString dav = handler.davPath();
        // Changes the version alone: the current status object is copied, one key is overwritten
        // and the object is put back, so the other fields keep their values.
        const auto setVersion = [&handler](const QString &version) {
            QJsonObject status = handler.statusObject();
            status.insert(QStringLiteral("version"), version);
            handler.setStatusObject(status);
        };
        switch (answer) {
        case Answer::Healthy:
            break;
        case Answer::ProbeRedirect301:
        case Answer::ProbeRedirect302:
        case Answer::ProbeRedirect307:
        case Answer::ProbeRedirect308: {
            const int code = answer == Answer::ProbeRedirect301 ? 301
                : answer == Answer::ProbeRedirect302            ? 302
                : answer == Answer::ProbeRedirect307            ? 307
                                                                : 308;
            handler.injectRedirect("GET", QStringLiteral("/index.php/204"), code,
                                   "/somewhere/else");
            break;
        }
        case Answer::ProbeSilent:
            handler.injectDrop("GET", QStringLiteral("/index.php/204"),
                               FakeServer::FakeResponse::Drop::BeforeHeaders);
            break;
        case Answer::VersionEmpty:
            setVersion(QString());
            break;
        case Answer::VersionTooOld:
            setVersion(QStringLiteral("6.9.9"));
            break;
        case Answer::VersionMinimum:
            setVersion(QStringLiteral("7.0.0"));
            break;
        case Answer::VersionUnparsable:
            setVersion(QStringLiteral("abc"));
            break;
        case Answer::Maintenance: {
            QJsonObject statusObject = handler.statusObject();
            statusObject.insert(QStringLiteral("maintenance"), true);
            handler.setStatusObject(statusObject);
            break;
        }
        case Answer::Propfind401:
            password = QStringLiteral("wrong");
            break;
        case Answer::Propfind503:
            handler.injectError("PROPFIND", dav, 503);
            break;
        case Answer::Propfind500:
            handler.injectError("PROPFIND", dav, 500);
            break;
        case Answer::PropfindDropped:
            handler.injectDrop("PROPFIND", dav, FakeServer::FakeResponse::Drop::BeforeHeaders);
            break;
        case Answer::StatusMissing:
            // Both addresses have to fail. If one still answered, the check could find a status
            // document there and go on.
            handler.injectError("GET", QStringLiteral("/status.php"), 404);
            handler.injectError("GET", QStringLiteral("/halvix/status.php"), 404);
            break;
        case Answer::CapabilitiesFail:
            handler.injectError("GET", QStringLiteral("/ocs/v1.php/cloud/capabilities"), 500);
            break;
        case Answer::TermsNotSigned:
            // Installing the app is enough to have terms waiting for a signature;
            // testTermsOfServiceChecker starts from the same set-up.
            handler.accountApps().setTermsOfServiceInstalled(true);
            break;
        case Answer::TermsFail:
            // With the app installed a working request would report terms to sign. That the row
            // still expects Connected shows that the failed request is what lets the check pass.
            handler.accountApps().setTermsOfServiceInstalled(true);
            handler.injectError("GET", QStringLiteral("/ocs/v2.php/apps/terms_of_service/terms"),
                                500);
            break;
        // Nothing to prepare on the server; this row differs in the account, which gets its
        // credentials replaced below.
        case Answer::CredentialsNotReady:
            break;
        }

        ZAV::AccountPtr account = server.makeAccount(password);
        if (answer == Answer::CredentialsNotReady)
            account->setCredentials(new ZAV::WebFlowCredentials);
        const Result result = runCheck(stateFor(account));
        QCOMPARE(result.status, status);
        // The wording is left open, but there must be one message and it must say something.
        if (errors == QStringList{QStringLiteral("*")}) {
            QCOMPARE(result.errors.size(), 1);
            QVERIFY(!result.errors.first().isEmpty());
        } else {
            QCOMPARE(result.errors, errors);
        }
        // Compared in both directions: a row with false also proves that no authenticated request
        // went out.
        QCOMPARE(sawRequest(handler, dav), authenticated);

        // A redirected probe is the one outcome in this table that ends the check before
        // status.php. The row with the missing status document counts as asked too, since its 404
        // answers are logged.
        const bool toldStatus = status != ConnectionValidator::StatusRedirect;
        QCOMPARE(sawRequest(handler, QStringLiteral("/status.php")), toldStatus);
        // The check stops at the unsigned terms and does not fetch the user's data.
        if (answer == Answer::TermsNotSigned)
            QVERIFY(!sawRequest(handler, QStringLiteral("/cloud/user")));
        // Connected promises more than a working login: the user's data has been requested and the
        // display name has reached the account by the time runCheck returns.
        if (status == ConnectionValidator::Connected) {
            QVERIFY2(sawRequest(handler, QStringLiteral("/cloud/user")),
                     qPrintable(loggedPaths(handler).join(QLatin1Char('\n'))));
            QCOMPARE(account->davDisplayName(), server.login());
        }
        // The version is stored in the account even when it is the reason for the refusal.
        if (answer == Answer::VersionTooOld)
            QCOMPARE(account->serverVersion(), QStringLiteral("6.9.9"));
    }

    void testAuthenticationOnlyCheck()
    {
        DesktopAccountServer server;
        const AccountStatePtr state = stateFor(server.makeAccount());
        // Drops whatever was logged while the account was set up, because the comparison below
        // covers the complete log.
        server.handler().clearRequestLog();
        const Result result = runCheck(state, false);
        QCOMPARE(result.status, ConnectionValidator::Connected);
        // Exactly one request: no probe, no status document, no capabilities and no user data.
        QCOMPARE(loggedPaths(server.handler()),
                 QStringList{QStringLiteral("PROPFIND ") + server.handler().davPath()});
    }

    // A null account state is a valid argument; the validator reports it instead of using it.
    void testNoAccount()
    {
        const Result result = runCheck(AccountStatePtr());
        QCOMPARE(result.status, ConnectionValidator::NotConfigured);
        QCOMPARE(result.errors, QStringList{QStringLiteral("No Brennic Drive account configured")});
    }

    // An account whose credentials are not set yet has no network access manager: its check
    // ends at once, on either proxy path, and holds on to nothing afterwards.
    void testAccountWithoutCredentials_data()
    {
        QTest::addColumn<bool>("ownProxy");
        QTest::newRow("system proxy looked up") << false;
        QTest::newRow("account's own proxy") << true;
    }

    void testAccountWithoutCredentials()
    {
        QFETCH(bool, ownProxy);
        // Guarded pointers hold no reference and turn null when their object is destroyed, so they
        // reveal an account or state that something still keeps alive.
        QPointer<AccountState> stateWatcher;
        QPointer<ZAV::Account> accountWatcher;
        {
            const ZAV::AccountPtr account = ZAV::Account::create();
            accountWatcher = account.data();
            // The top-level domain "invalid" is reserved and does not resolve, so no real server
            // can be reached.
            account->setUrl(QUrl(QStringLiteral("https://nobody.tavrel.invalid")));
            // With a proxy set in the account the check does not depend on the look-up of the
            // system proxy; the other row takes the way through that look-up.
            if (ownProxy) {
                account->setProxySettings(
                    ZAV::Account::AccountNetworkProxySetting::AccountSpecificProxy,
                    QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9, false, QString(),
                    QString());
            }
            const AccountStatePtr state = stateFor(account);
            stateWatcher = state.data();
            const Result result = runCheck(state);
            QCOMPARE(result.status, ConnectionValidator::CredentialsNotReady);
        }
        // The block has released the test's own references. Objects waiting for deleteLater are
        // destroyed now, so that a reference held by one of them does not look like a leak.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(stateWatcher.isNull());
        QVERIFY(accountWatcher.isNull());
    }

    // The answer of the proxy look-up for an account that cannot send requests still ends the
    // check, so that its account state is free to start the next one.
    void testProxyAnswerWithoutNetworkAccessManagerEndsTheCheck()
    {
        const AccountStatePtr state = stateFor(ZAV::Account::create());
        auto *validator = new ConnectionValidator(state, {});
        QSignalSpy spy(validator, &ConnectionValidator::connectionResult);
        QSignalSpy destroyed(validator, &QObject::destroyed);
        // Calls the slot by name, which works without access to it; a renamed slot or changed
        // argument type shows up as a failed call at run time, not when compiling. Within one
        // thread the call is direct.
        QVERIFY(QMetaObject::invokeMethod(validator, "systemProxyLookupDone",
                                          Q_ARG(QNetworkProxy, QNetworkProxy::NoProxy)));
        // No waiting in between: the report has to come from within the slot itself.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).value<ConnectionValidator::Status>(),
                 ConnectionValidator::CredentialsNotReady);
        // The deletion, in contrast, must come later through the event loop, since the wait
        // accepts only a signal that arrives while it runs.
        QVERIFY(destroyed.wait(1000));
    }

    void testStatusFoundBelowAnotherPathMovesTheAccount()
    {
        DesktopAccountServer server;
        // Taken before the server moves below "/sub". The account is set back to this address
        // further down, so the check starts one level above the place where the server now
        // answers.
        const QUrl root = server.url();
        server.handler().setBasePath(QStringLiteral("/sub"));
        server.handler().injectRedirect("GET", QStringLiteral("/status.php"), 301,
                                        "/sub/status.php");
        const ZAV::AccountPtr account = server.makeAccount();
        account->setUrl(root);
        QSignalSpy saveSpy(account.data(), &ZAV::Account::wantsAccountSaved);
        const Result result = runCheck(stateFor(account));
        QCOMPARE(result.status, ConnectionValidator::Connected);
        // The new address is the redirect's target without its "/status.php": from
        // "/sub/status.php" the account keeps "/sub".
        QCOMPARE(account->url(), QUrl(root.toString() + QStringLiteral("/sub")));
        // A lower bound, because other steps of the check may ask for saving as well; at least the
        // move must be stored.
        QVERIFY(saveSpy.count() >= 1);
    }

    // A redirect to another host must not carry the account along, since the login would then go
    // to a server the user did not enter.
    void testStatusFoundOnAnotherHostIsRefused()
    {
        DesktopAccountServer server;
        // The same server under another name: to the client another host.
        QUrl elsewhere = server.url();
        elsewhere.setHost(QStringLiteral("localhost"));
        FakeServer::FaultInjection moved;
        moved.verb = "GET";
        moved.path = FakeServer::FaultInjection::exactPath(QStringLiteral("/status.php"));
        // Once only: the target is the same server and the same path, so a lasting redirect would
        // answer the followed request with itself again and again.
        moved.times = 1;
        moved.response = FakeServer::FakeResponse::redirect(
            301, elsewhere.toString().toUtf8() + "/status.php");
        server.handler().inject(moved);
        const ZAV::AccountPtr account = server.makeAccount();
        const QUrl before = account->url();
        QSignalSpy saveSpy(account.data(), &ZAV::Account::wantsAccountSaved);
        const Result result = runCheck(stateFor(account));
        QCOMPARE(result.status, ConnectionValidator::StatusNotFound);
        QCOMPARE(result.errors.size(), 1);
        // The message has to name the host that was refused, so that the user can see where the
        // server pointed.
        QVERIFY2(result.errors.first().contains(QStringLiteral("localhost")),
                 qPrintable(result.errors.first()));
        QCOMPARE(account->url(), before);
        QCOMPARE(saveSpy.count(), 0);
        // Both names lead to the same server and its one log, so this shows that no login was sent
        // under either of them.
        QVERIFY(!sawRequest(server.handler(), server.handler().davPath()));
    }

    // The rows describe the rule: the host must stay the same apart from letter case, the path and
    // port may change, and the scheme may stay or rise from http to https.
    void testAcceptableUrlMoves_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("other path") << "https://cloud.example/"
                                    << "https://cloud.example/sub" << true;
        QTest::newRow("other port") << "https://cloud.example"
                                    << "https://cloud.example:8443" << true;
        QTest::newRow("letter case") << "https://cloud.example"
                                     << "https://CLOUD.example/x" << true;
        QTest::newRow("up to https") << "http://cloud.example"
                                     << "https://cloud.example" << true;
        // The reverse of the row above is refused: it would send the login unencrypted from then
        // on.
        QTest::newRow("down to http") << "https://cloud.example"
                                      << "http://cloud.example" << false;
        QTest::newRow("other host") << "https://cloud.example"
                                    << "https://evil.example" << false;
        // Sharing the end of the name is not enough; "a.cloud.example" counts as another host than
        // "cloud.example".
        QTest::newRow("sub-domain") << "https://cloud.example"
                                    << "https://a.cloud.example" << false;
        QTest::newRow("other scheme") << "https://cloud.example"
                                      << "ftp://cloud.example" << false;
    }

    void testAcceptableUrlMoves()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, accepted);
        QCOMPARE(ConnectionValidator::isAcceptableUrlMove(QUrl(from), QUrl(to)), accepted);
    }

    // Two checks fail in the same way, and the second is given the errors of the first. It must
    // report them again but not write them to the log again.
    void testSameIssuesAreLoggedOnce()
    {
        DesktopAccountServer server;
        server.handler().injectError("PROPFIND", server.handler().davPath(), 500);
        const AccountStatePtr state = stateFor(server.makeAccount());
        QStringList warnings;
        // Set before the handler is installed, so that the handler finds its list from the first
        // message on.
        capturedWarnings = &warnings;
        previousHandler = qInstallMessageHandler(captureWarnings);
        const Result first = runCheck(state);
        const Result second = runCheck(state, true, first.errors);
        // Undone before the comparisons: a failing QCOMPARE leaves the function at once, and the
        // handler would stay installed with a pointer to a list that no longer exists.
        qInstallMessageHandler(previousHandler);
        capturedWarnings = nullptr;

        QCOMPARE(second.status, ConnectionValidator::Timeout);
        QCOMPARE(second.errors, first.errors);
        // One line for both checks together. The status and errors compared above show that only
        // the logging is left out the second time.
        QCOMPARE(warnings.filter(QStringLiteral("Connection issues:")).size(), 1);
    }

    void testAccountsOwnProxyIsUsed()
    {
        DesktopAccountServer server;
        FakeServer::AuthenticatingProxy proxy;
        QVERIFY(proxy.listen());
        const ZAV::AccountPtr account = server.makeAccount();
        // A name only the proxy resolves: loopback addresses never take a proxy.
        QUrl url = account->url();
        // Just the host changes; the port stays that of the test server.
        url.setHost(QStringLiteral("cloud.tavrel.invalid"));
        account->setUrl(url);
        account->setProxySettings(ZAV::Account::AccountNetworkProxySetting::AccountSpecificProxy,
                                  QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                  proxy.port(), false, QString(), QString());
        const Result result = runCheck(stateFor(account));
        QCOMPARE(result.status, ConnectionValidator::Connected);
        // A single forwarded request would not do: the later steps of the check have to take the
        // proxy too. A lower bound leaves room for further requests.
        QVERIFY(proxy.forwardedCount() >= 4);
        QCOMPARE(account->networkAccessManager()->proxy().port(), proxy.port());
    }

    // Runs the checker by itself through unsigned terms, the same answer again, a failure and a
    // missing account. The signal needToSignChanged must follow changes of the answer, while done
    // ends every run.
    void testTermsOfServiceChecker()
    {
        DesktopAccountServer server;
        server.handler().accountApps().setTermsOfServiceInstalled(true);
        ZAV::TermsOfServiceChecker checker(server.makeAccount());
        QSignalSpy changed(&checker, &ZAV::TermsOfServiceChecker::needToSignChanged);
        QSignalSpy done(&checker, &ZAV::TermsOfServiceChecker::done);

        checker.start();
        QVERIFY(done.wait());
        QVERIFY(checker.needToSign());
        // The checker starts out with nothing to sign, so the first answer already counts as a
        // change.
        QCOMPARE(changed.count(), 1);

        // The same answer again: no change.
        checker.start();
        QVERIFY(done.wait());
        QCOMPARE(changed.count(), 1);

        // A failed request counts as nothing to sign.
        server.handler().injectError(
            "GET", QStringLiteral("/ocs/v2.php/apps/terms_of_service/terms"), 500);
        checker.start();
        QVERIFY(done.wait());
        QVERIFY(!checker.needToSign());
        // From something to sign back to nothing is the second change; the repeated answer in
        // between added none.
        QCOMPARE(changed.count(), 2);

        // Without an account nothing is asked.
        ZAV::TermsOfServiceChecker lonely;
        QSignalSpy lonelyDone(&lonely, &ZAV::TermsOfServiceChecker::done);
        lonely.start();
        // Checked without waiting: done has to be emitted before start returns, which is why the
        // spy is connected first.
        QCOMPARE(lonelyDone.count(), 1);
    }
};

// Creates the application object whose event loop the signal spies wait in, and runs the private
// slots as tests.
QTEST_MAIN(TestConnectionValidator)
#include "testconnectionvalidator.moc"
