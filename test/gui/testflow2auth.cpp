// The browser login (login flow v2) against the test server: the login URL handed to the
// browser, the poll until the form was sent, HTTPS that must stay HTTPS, the server's errors,
// the poll interval, polling at once, the user name filled in for newer servers, and the link
// on the clipboard.
#include "accounts/accountmanager.h"
#include "config/configfile.h"
#include "creds/flow2auth.h"
#include "desktopaccountfixture.h"
#include "loginflowservice.h"
#include "testcertificate.h"
#include "urlrecorder.h"
#include "utilitysystem.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <functional>

using ZAV::Flow2Auth;

namespace {

// Sends the login form as a browser would.
int submitForm(const QUrl &loginUrl, const QString &user, const QString &password)
{
    // The grant address is derived from the login link: section() keeps what stands before
    // "/flow/", so a path such as /index.php/login/v2/flow/abc becomes /index.php/login/v2/grant.
    // The flow's id moves from the path into the form body.
    QUrl grant = loginUrl;
    grant.setPath(loginUrl.path().section(QStringLiteral("/flow/"), 0, 0)
                  + QStringLiteral("/grant"));
    // For newer servers the login link carries the user name as a query item. The grant takes its
    // values from the body, so the query is dropped.
    grant.setQuery(QString());
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("flow"),
                      FakeServer::LoginFlowService::flowIdFromLoginUrl(loginUrl));
    form.addQueryItem(QStringLiteral("user"), user);
    form.addQueryItem(QStringLiteral("password"), password);
    QNetworkAccessManager manager;
    QNetworkRequest request(grant);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply *reply = manager.post(request, form.query(QUrl::FullyEncoded).toUtf8());
    // The spy can be attached after post(), because the reply finishes from the event loop and
    // that first runs inside wait().
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    // If nothing arrives within 10 s, the attribute is an invalid variant and the status becomes
    // 0. That equals neither 200 nor 403, so a caller comparing with either of them fails.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}

// The server answers POSTs to the path with that JSON from now on.
void answerPostsWith(FakeServer::FakeServerHandler &handler, const QString &path,
                     const std::function<QJsonObject()> &reply)
{
    // The path is escaped and anchored at both ends, so a route for /index.php/login/v2 does not
    // match /index.php/login/v2/poll as well. testBrowserThatCannotOpen relies on this: it
    // replaces the first answer and still polls the second path. The body is built anew for a
    // request, because the callable runs inside the handler.
    handler.addRoute(
        "POST",
        QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(path))),
        [reply](const FakeServer::FakeRequest &) {
            return FakeServer::FakeResponse(200, QJsonDocument(reply()).toJson(),
                                            "application/json");
        },
        false);
}

// The count is a running total since the server was made, not the requests since the last call.
// Tests that poll or ask a second time therefore compare with 2, or with a count they saved
// before.
int requestCount(FakeServer::FakeServerHandler &handler, const QString &path)
{
    return handler.requests("POST", path).size();
}

// The result signal carries the outcome first, then the message, the login name and the app
// password at positions 1 to 3. The outcome needs value<>() because the spy stores it as a
// QVariant.
Flow2Auth::Result resultOf(const QSignalSpy &spy, int index = 0)
{
    return spy.at(index).at(0).value<Flow2Auth::Result>();
}

} // namespace

// The tests share the recorder that stands in for the browser, and init() empties it before a test
// function or data row. Server, account and flow are locals declared in that order, so the flow is
// destroyed first, while the account and the server it talks to still exist.
class TestFlow2Auth : public QObject
{
    Q_OBJECT

    UrlRecorder _browser;
    QTemporaryDir _certificateFolder;

private slots:
    void initTestCase()
    {
        // Qt passes openUrl() calls for these two schemes to the recorder, so no real browser
        // starts and the tests can read the link. The slot is found by its name at run time, so
        // renaming open() in the recorder would still compile here.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &_browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &_browser, "open");
    }

    void cleanupTestCase()
    {
        // Qt holds on to the handler object until it is unset, so the recorder is taken out while
        // it still exists.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    void init()
    {
        // The tests wait for exactly one opened link, so one left by an earlier test would end
        // that wait too soon or spoil the count.
        _browser.opened.clear();
        // The setting lives in the configuration and outlasts a test function.
        // testPollsEveryFiveSeconds writes other values, which must not carry over into later
        // tests.
        ZAV::ConfigFile().setRemotePollInterval(std::chrono::milliseconds(30000));
    }

    void testLoginThroughTheForm()
    {
        DesktopAccountServer server;
        const ZAV::AccountPtr account = server.makeAccount();
        Flow2Auth flow(account.data());
        QSignalSpy result(&flow, &Flow2Auth::result);
        QSignalSpy status(&flow, &Flow2Auth::statusChanged);

        flow.openBrowser();
        // openBrowser() first has to fetch the token and the link from the server, so the link
        // turns up in the recorder some time after the call returns.
        QTRY_COMPARE(_browser.opened.size(), 1);
        const QUrl loginUrl = _browser.opened.first();
        QCOMPARE(flow.authorisationLink(), loginUrl);
        // The order of the states matters: first the request for the token, then a countdown that
        // starts with the full 5 seconds. Position 1 of the signal is the number of seconds left.
        QCOMPARE(status.first().at(0).value<Flow2Auth::PollStatus>(), Flow2Auth::FetchToken);
        QCOMPARE(status.at(1).at(0).value<Flow2Auth::PollStatus>(), Flow2Auth::PollCountdown);
        QCOMPARE(status.at(1).at(1).toInt(), 5);
        const QByteArray agent = server.handler()
                                     .requests("POST", QStringLiteral("/index.php/login/v2"))
                                     .first()
                                     .header("User-Agent");
        QVERIFY(agent.endsWith("(Desktop Client - Windows)"));

        // Not logged in yet: the poll gets 404 and nothing is reported.
        flow.slotPollNow();
        QTRY_COMPARE(requestCount(server.handler(), QStringLiteral("/index.php/login/v2/poll")), 1);
        // The count above rises when the server receives the poll, which is before the flow has
        // read the answer. The pause lets the 404 arrive, since otherwise the check for no result
        // would pass too early.
        QTest::qWait(200);
        QCOMPARE(result.count(), 0);

        // The wrong password is sent first on purpose: the 403 must not use up the link, so the
        // right password is still accepted for the same flow afterwards.
        QCOMPARE(submitForm(loginUrl, server.login(), QStringLiteral("wrong")), 403);
        QCOMPARE(submitForm(loginUrl, server.login(), QStringLiteral("admin")), 200);
        flow.slotPollNow();
        QTRY_COMPARE(result.count(), 1);
        QCOMPARE(resultOf(result), Flow2Auth::LoggedIn);
        QCOMPARE(result.first().at(2).toString(), server.login());
        const QString appPassword = result.first().at(3).toString();
        // The flow must hand over a password that the server issued for the program, not the one
        // typed into the form.
        QVERIFY(server.handler().isAppPassword(appPassword));
        QCOMPARE(account->url(), server.url());

        // Done: no more polls.
        const int polls
            = requestCount(server.handler(), QStringLiteral("/index.php/login/v2/poll"));
        // Asking for a poll after the login must have no effect. The wait gives an unwanted
        // request time to reach the server before the totals are compared.
        flow.slotPollNow();
        QTest::qWait(1200);
        QCOMPARE(requestCount(server.handler(), QStringLiteral("/index.php/login/v2/poll")), polls);
    }

    void testPoll404CountsDownAgain()
    {
        DesktopAccountServer server;
        const ZAV::AccountPtr account = server.makeAccount();
        Flow2Auth flow(account.data());
        QSignalSpy status(&flow, &Flow2Auth::statusChanged);
        flow.openBrowser();
        QTRY_COMPARE(_browser.opened.size(), 1);
        flow.slotPollNow();
        QTRY_COMPARE(requestCount(server.handler(), QStringLiteral("/index.php/login/v2/poll")), 1);
        // Statuses from before the poll are dropped, so that the first entry afterwards belongs to
        // the new countdown. Its value is 5 - 1 = 4; a countdown that went on from where it was
        // interrupted could show another number.
        status.clear();
        // The next tick counts from the whole interval again.
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 3000);
        QCOMPARE(status.first().at(0).value<Flow2Auth::PollStatus>(), Flow2Auth::PollCountdown);
        QCOMPARE(status.first().at(1).toInt(), 4);
    }

    void testIncompleteGrantIsAnErrorAndPollingGoesOn()
    {
        DesktopAccountServer server;
        // The three fields are present, but the app password is empty. An empty value has to count
        // as missing, or the account would be set up with a password that cannot log in.
        answerPostsWith(server.handler(), QStringLiteral("/index.php/login/v2/poll"), [&server] {
            return QJsonObject{{QStringLiteral("server"), server.url().toString()},
                               {QStringLiteral("loginName"), QStringLiteral("admin")},
                               {QStringLiteral("appPassword"), QString()}};
        });
        const ZAV::AccountPtr account = server.makeAccount();
        Flow2Auth flow(account.data());
        QSignalSpy result(&flow, &Flow2Auth::result);
        flow.openBrowser();
        QTRY_COMPARE(_browser.opened.size(), 1);
        flow.slotPollNow();
        QTRY_COMPARE(result.count(), 1);
        QCOMPARE(resultOf(result), Flow2Auth::Error);
        QCOMPARE(result.first().at(1).toString(),
                 QStringLiteral("The reply from the server did not contain all expected fields"));
        // An unusable grant is reported but does not end the flow, unlike a successful login or a
        // broken HTTPS rule. The second request in the total shows that the token is still being
        // polled.
        flow.slotPollNow();
        QTRY_COMPARE(requestCount(server.handler(), QStringLiteral("/index.php/login/v2/poll")), 2);
    }

    void testTokenRequestErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The server's own error text wins over the HTTP status 500. It is put into rich text, so
        // its markup must be escaped: "Flows <off>" becomes "Flows &lt;off&gt;" and is shown
        // literally.
        QTest::newRow("server error text")
            << 500 << QByteArray("{\"error\":\"Flows <off>\"}")
            << "Error returned from the server: <em>Flows &lt;off&gt;</em>";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>")
                                  << "Could not parse the JSON returned from the server: <br><em>";
        // The body is valid JSON and even has the poll object, but that object is empty and the
        // login link is absent. This separates the field check from the parser error of the row
        // before.
        QTest::newRow("fields missing") << 200 << QByteArray("{\"poll\":{}}")
                                        << "The reply from the server did not contain all "
                                           "expected fields";
        // With an empty body there is no error text to take from the server, so the message falls
        // back to the general one. The details that follow it are left out here, because the test
        // compares the beginning of the message.
        QTest::newRow("network error")
            << 500 << QByteArray() << "There was an error accessing the \"token\" endpoint: ";
    }

    void testTokenRequestErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        DesktopAccountServer server;
        server.handler().injectError("POST", QStringLiteral("/index.php/login/v2"), status, body,
                                     {{"Content-Type", "application/json"}});
        const ZAV::AccountPtr account = server.makeAccount();
        Flow2Auth flow(account.data());
        QSignalSpy result(&flow, &Flow2Auth::result);
        flow.openBrowser();
        QTRY_COMPARE(result.count(), 1);
        QCOMPARE(resultOf(result), Flow2Auth::Error);
        QVERIFY2(result.first().at(1).toString().startsWith(message),
                 qPrintable(result.first().at(1).toString()));
        QVERIFY(_browser.opened.isEmpty());
        // Not busy any more: the next attempt asks again.
        flow.openBrowser();
        // The total of 2 is the failed request plus the new one. A flow that stayed busy after the
        // error would ignore the second call and the count would remain 1.
        QTRY_COMPARE(requestCount(server.handler(), QStringLiteral("/index.php/login/v2")), 2);
    }

    void testHttpsStaysHttps_data()
    {
        QTest::addColumn<bool>("pollEndpoint");
        QTest::addColumn<QString>("message");
        // The two rows fail at different times: a plain http poll address is already visible in
        // the reply to the token request, while a plain http server address comes with the grant
        // in a later poll.
        QTest::newRow("http poll endpoint")
            << true
            << "The polling URL does not start with HTTPS despite the login URL started "
               "with HTTPS.";
        QTest::newRow("http server") << false
                                     << "The returned server URL does not start with HTTPS "
                                        "despite the login URL started with HTTPS.";
    }

    void testHttpsStaysHttps()
    {
        QFETCH(bool, pollEndpoint);
        QFETCH(QString, message);
        FakeServer::TestCertificate certificate;
        QVERIFY(certificate.generate(_certificateFolder.path()));
        DesktopAccountServer server(certificate.serverConfiguration());
        // Only the scheme differs from the real address, host and port stay the same, so the
        // scheme is the one thing the flow can object to.
        QUrl http = server.url();
        http.setScheme(QStringLiteral("http"));
        if (pollEndpoint)
            server.handler().loginFlow().setPollEndpointOverride(
                QUrl(http.toString() + QStringLiteral("/index.php/login/v2/poll")));
        else
            server.handler().loginFlow().setServerUrlOverride(http);
        const ZAV::AccountPtr account = server.makeAccount();
        // The account must accept the generated certificate before the first request goes out.
        // Otherwise the TLS handshake would fail and the test would see a network error, not the
        // scheme check.
        account->setApprovedCerts({certificate.certificate()});

        Flow2Auth flow(account.data());
        QSignalSpy result(&flow, &Flow2Auth::result);
        flow.openBrowser();
        // For the server address the flow has to get as far as a granted login. The grant is made
        // directly on the server with a fresh app password, without the form, and the next poll
        // then returns the http address.
        if (!pollEndpoint) {
            QTRY_COMPARE(_browser.opened.size(), 1);
            QVERIFY(server.handler().loginFlow().grant(
                FakeServer::LoginFlowService::flowIdFromLoginUrl(_browser.opened.first()),
                server.login(), server.handler().addAppPassword(server.login())));
            flow.slotPollNow();
        }
        QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, 10000);
        QCOMPARE(resultOf(result), Flow2Auth::Error);
        QVERIFY2(result.first().at(1).toString().startsWith(message),
                 qPrintable(result.first().at(1).toString()));
        if (pollEndpoint)
            QVERIFY(_browser.opened.isEmpty());

        // The flow stays busy for good: nothing more goes out through it.
        const int requests = server.handler().requestLog().size();
        flow.openBrowser();
        flow.slotPollNow();
        QTest::qWait(1500);
        QCOMPARE(server.handler().requestLog().size(), requests);
        QCOMPARE(result.count(), 1);
    }

    // The person waits for the program once the browser has granted the login: the flow looks
    // every 5 s, whatever the folders' remote poll interval (a set value below 5 s counts as
    // 30 s there).
    void testPollsEveryFiveSeconds_data()
    {
        QTest::addColumn<int>("remotePollMs");
        QTest::newRow("too short a setting") << 2000;
        QTest::newRow("the shortest") << 5000;
        QTest::newRow("the default") << 30000;
        QTest::newRow("two minutes") << 120000;
    }

    void testPollsEveryFiveSeconds()
    {
        QFETCH(int, remotePollMs);
        ZAV::ConfigFile().setRemotePollInterval(std::chrono::milliseconds(remotePollMs));
        DesktopAccountServer server;
        const ZAV::AccountPtr account = server.makeAccount();
        Flow2Auth flow(account.data());
        QSignalSpy status(&flow, &Flow2Auth::statusChanged);
        flow.openBrowser();
        QTRY_COMPARE(status.count(), 2);
        QCOMPARE(status.at(1).at(1).toInt(), 5);
        // The first poll goes out when the count reaches 0.
        QTRY_COMPARE_WITH_TIMEOUT(
            requestCount(server.handler(), QStringLiteral("/index.php/login/v2/poll")), 1, 10000);
    }

    void testPollNowDuringAPollDoesNothing()
    {
        DesktopAccountServer server;
        // The answer is held back for 500 ms so that the second and third call fall into a running
        // poll. The check after 800 ms comes once the answer is due but well before a new
        // countdown of 5 s could send the next poll.
        server.handler().injectDelay("POST", QStringLiteral("/index.php/login/v2/poll"), 500);
        const ZAV::AccountPtr account = server.makeAccount();
        Flow2Auth flow(account.data());
        flow.openBrowser();
        QTRY_COMPARE(_browser.opened.size(), 1);
        flow.slotPollNow();
        flow.slotPollNow();
        flow.slotPollNow();
        QTest::qWait(800);
        QCOMPARE(requestCount(server.handler(), QStringLiteral("/index.php/login/v2/poll")), 1);
    }

    void testUserNamePrefill_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("prefilled");
        // The rows sit on both sides of the boundary: major version 24 gets the name in the link,
        // and the last digits of 23.0.12 must not lift it over.
        QTest::newRow("version 24") << "24.0.0" << true;
        QTest::newRow("version 23") << "23.0.12" << false;
    }

    void testUserNamePrefill()
    {
        QFETCH(QString, version);
        QFETCH(bool, prefilled);
        const QString userName = ZAV::Utility::getCurrentUserName();
        if (userName.isEmpty())
            QSKIP("this system names no current user");
        DesktopAccountServer server;
        const ZAV::AccountPtr account = server.makeAccount();
        // The version has to be set before the browser is opened, because the link is put together
        // for that call.
        account->setServerVersion(version);
        Flow2Auth flow(account.data());
        flow.openBrowser();
        QTRY_COMPARE(_browser.opened.size(), 1);
        const QUrlQuery query(_browser.opened.first());
        QCOMPARE(query.hasQueryItem(QStringLiteral("user")), prefilled);
        if (prefilled)
            QCOMPARE(query.queryItemValue(QStringLiteral("user")), userName);
    }

    void testCopyLinkToClipboard()
    {
        DesktopAccountServer server;
        const ZAV::AccountPtr account = server.makeAccount();
        Flow2Auth flow(account.data());
        QSignalSpy status(&flow, &Flow2Auth::statusChanged);
        flow.copyLinkToClipboard();
        // LinkCopied arrives as the third status. Copying goes through the same token request as
        // opening the browser, so the clipboard can be filled only after the server has sent the
        // link.
        QTRY_COMPARE(status.count(), 3);
        QCOMPARE(status.at(2).at(0).value<Flow2Auth::PollStatus>(), Flow2Auth::LinkCopied);
        QVERIFY(_browser.opened.isEmpty());
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 flow.authorisationLink().toString(QUrl::FullyEncoded));
        QVERIFY(
            flow.authorisationLink().path().startsWith(QLatin1String("/index.php/login/v2/flow/")));
    }

    void testBrowserThatCannotOpen()
    {
        DesktopAccountServer server;
        // A login link the browser opener refuses.
        answerPostsWith(server.handler(), QStringLiteral("/index.php/login/v2"), [&server] {
            // The poll address is a valid one on the test server and just the login link is
            // unusable. That way the final poll can show that the token survived the failed
            // opening.
            const QString endpoint
                = server.url().toString() + QStringLiteral("/index.php/login/v2/poll");
            return QJsonObject{{QStringLiteral("poll"),
                                QJsonObject{{QStringLiteral("token"), QStringLiteral("t")},
                                            {QStringLiteral("endpoint"), endpoint}}},
                               {QStringLiteral("login"), QStringLiteral("javascript:alert(1)")}};
        });
        const ZAV::AccountPtr account = server.makeAccount();
        Flow2Auth flow(account.data());
        QSignalSpy result(&flow, &Flow2Auth::result);
        flow.openBrowser();
        QTRY_COMPARE(result.count(), 1);
        QCOMPARE(resultOf(result), Flow2Auth::NotSupported);
        // The token stays: polling goes on, so that the link can still be used.
        flow.slotPollNow();
        QTRY_COMPARE(requestCount(server.handler(), QStringLiteral("/index.php/login/v2/poll")), 1);
    }
};

// The macro creates the application object, which the clipboard test needs, and runs the private
// slots. The generated moc file has to be included below because the class with Q_OBJECT is
// defined in this source file.
QTEST_MAIN(TestFlow2Auth)
#include "testflow2auth.moc"
