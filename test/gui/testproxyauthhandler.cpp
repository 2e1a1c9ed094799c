// Logins a proxy demands, answered by the handler through a real loopback proxy in front of
// the test server: the dialog and what it stores (user name in the configuration, password in
// the real credential store), answers from memory and from the store, refused and cancelled
// logins, proxies the user configured, and two requests that wait for the same dialog.
#include "accounts/accountmanager.h"
#include "authenticatingproxy.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "credentialstoreentry.h"
#include "desktopaccountfixture.h"
#include "modalbuttonpress.h"
#include "network/webdavjobs.h"
#include "services/accountservices.h"
#include "testutils.h"
#include "utility.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <memory>

using FakeServer::AuthenticatingProxy;

namespace {

// The defaults describe a request that has not ended: the error is not NoError, so a missing reply
// can't pass for a success. A status of 0 also results when the reply has no HTTP status.
struct Outcome
{
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
    int status = 0;
};

// An account that reaches the server through the proxy, as a looked-up system proxy makes it.
ZAV::AccountPtr proxiedAccount(DesktopAccountServer &server, const AuthenticatingProxy &proxy)
{
    ZAV::AccountPtr account = server.makeAccount();
    QUrl url = account->url();
    // Names under .invalid never resolve, so a direct request would fail. A 200 from this host
    // proves that the proxy took the request.
    url.setHost(QStringLiteral("cloud.tavrel.invalid"));
    account->setUrl(url);
    // The account's own proxy type stays at DefaultProxy, and the proxy is set only on the network
    // manager. This is the state in which the handler answers;
    // testConfiguredProxiesAreNeverAnswered() changes parts of it. The manager comes last, so that
    // the account settings can't replace its proxy.
    account->setNetworkProxySetting(ZAV::Account::AccountNetworkProxySetting::AccountSpecificProxy);
    account->setProxyType(QNetworkProxy::DefaultProxy);
    account->networkAccessManager()->setProxy(proxy.proxy());
    return account;
}

// Returns at once, with the request still under way; waitFor() then runs the event loop until the
// slot has filled the outcome. The slot shares ownership of it, so it stays valid whichever side
// lets go first. Error and status are copied because the reply is not kept.
std::shared_ptr<Outcome> get(const ZAV::AccountPtr &account)
{
    auto outcome = std::make_shared<Outcome>();
    const QUrl url = ZAV::Utility::concatUrlPath(account->url(), QStringLiteral("/status.php"));
    auto *job = ZAV::AccountServices::of(account.data())->sendRequest("GET", url);
    QObject::connect(
        job, &ZAV::SimpleNetworkJob::finishedSignal, job, [outcome](QNetworkReply *reply) {
            outcome->finished = true;
            outcome->error = reply->error();
            outcome->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        });
    return outcome;
}

// Polls every 10 ms, processing events in between, which both the request and the dialog need.
// False means that 20 seconds passed without a reply.
bool waitFor(const std::shared_ptr<Outcome> &outcome)
{
    QDeadlineTimer deadline(20000);
    while (!outcome->finished && !deadline.hasExpired())
        QTest::qWait(10);
    return outcome->finished;
}

// Fills the proxy dialog in and presses the button.
ModalButtonPress::Prepare typeLogin(const QString &user, const QString &password)
{
    // The strings are captured by value because the function runs later, when the dialog is up. It
    // finds the fields by their object names, so renaming them in the dialog breaks these tests.
    return [user, password](QWidget *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("usernameEdit"))->setText(user);
        dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(password);
    };
}

QString proxyKey(const AuthenticatingProxy &proxy)
{
    return QStringLiteral("127.0.0.1:%1").arg(proxy.port());
}

} // namespace

class TestProxyAuthHandler : public QObject
{
    Q_OBJECT

    static std::unique_ptr<AuthenticatingProxy> startProxy()
    {
        // A proxy that can't listen ends the program with qFatal(), since QVERIFY() only works in
        // functions that return nothing.
        auto proxy = std::make_unique<AuthenticatingProxy>();
        proxy->setCredentials(QStringLiteral("proxy-user"), QStringLiteral("proxy pass 1"));
        if (!proxy->listen())
            qFatal("The proxy cannot listen");
        return proxy;
    }

private slots:
    void testDialogAnswersAndStores()
    {
        DesktopAccountServer server;
        const auto proxy = startProxy();
        const ZAV::AccountPtr account = proxiedAccount(server, *proxy);
        // Must exist before the request is waited for, because the dialog opens during that wait.
        ModalButtonPress answer(
            QStringLiteral("okButton"),
            typeLogin(QStringLiteral("proxy-user"), QStringLiteral("proxy pass 1")));
        const auto outcome = get(account);
        QVERIFY(waitFor(outcome));
        QCOMPARE(outcome->error, QNetworkReply::NoError);
        QCOMPARE(outcome->status, 200);
        QCOMPARE(answer.answered, 1);
        QCOMPARE(answer.title, QStringLiteral("Proxy authentication required"));
        // Shows that the request really passed through the proxy after the login.
        QVERIFY(proxy->forwardedCount() >= 1);

        QSettings settings(ZAV::ConfigFile().configFile(), QSettings::IniFormat);
        QCOMPARE(settings
                     .value(QStringLiteral("Proxy/Credentials/") + proxyKey(*proxy)
                            + QStringLiteral("/username"))
                     .toString(),
                 QStringLiteral("proxy-user"));
        QCOMPARE(CredentialStoreEntry::read(proxyKey(*proxy) + QStringLiteral("/password")).data,
                 QStringLiteral("proxy pass 1").toUtf8());
        // Looks for a mere part of the password, so that neither the full text nor a key named
        // after it may appear in the file.
        QVERIFY(!TestUtils::readFile(settings.fileName()).contains("pass"));
    }

    void testOtherManagersAreAnsweredFromMemoryAndTheStore()
    {
        DesktopAccountServer server;
        const auto proxy = startProxy();
        {
            // The block ends this button press before the next one is created, so each counts only
            // the dialogs of its own step.
            ModalButtonPress answer(
                QStringLiteral("okButton"),
                typeLogin(QStringLiteral("proxy-user"), QStringLiteral("proxy pass 1")));
            QVERIFY(waitFor(get(proxiedAccount(server, *proxy))));
            QCOMPARE(answer.answered, 1);
        }

        // Another account's manager: from memory, no dialog.
        {
            // Set to cancel: a dialog that should not come would be counted and its request
            // refused, instead of blocking the test.
            ModalButtonPress none(QStringLiteral("cancelButton"));
            const auto second = get(proxiedAccount(server, *proxy));
            QVERIFY(waitFor(second));
            QCOMPARE(second->error, QNetworkReply::NoError);
            QCOMPARE(none.answered, 0);
        }

        // Another proxy in between, then this one again: its login comes from the store.
        const auto otherProxy = startProxy();
        {
            // The same login has to be typed again because this proxy has another port and so
            // another key. Answering it displaces the first proxy's login from memory, which is
            // what sends the last request to the store.
            ModalButtonPress other(
                QStringLiteral("okButton"),
                typeLogin(QStringLiteral("proxy-user"), QStringLiteral("proxy pass 1")));
            QVERIFY(waitFor(get(proxiedAccount(server, *otherProxy))));
            QCOMPARE(other.answered, 1);
        }
        ModalButtonPress none(QStringLiteral("cancelButton"));
        const auto again = get(proxiedAccount(server, *proxy));
        QVERIFY(waitFor(again));
        QCOMPARE(again->error, QNetworkReply::NoError);
        QCOMPARE(none.answered, 0);
    }

    void testRefusedLoginAsksAgainAtOnce()
    {
        DesktopAccountServer server;
        const auto proxy = startProxy();
        const ZAV::AccountPtr account = proxiedAccount(server, *proxy);
        {
            // This first round puts the old login into memory and the store, so the next request
            // starts with a password the proxy no longer takes.
            ModalButtonPress answer(
                QStringLiteral("okButton"),
                typeLogin(QStringLiteral("proxy-user"), QStringLiteral("proxy pass 1")));
            QVERIFY(waitFor(get(account)));
        }

        // The proxy's login changed: the same manager is refused, and the dialog comes again.
        proxy->setCredentials(QStringLiteral("proxy-user"), QStringLiteral("new pass"));
        ModalButtonPress answer(
            QStringLiteral("okButton"),
            typeLogin(QStringLiteral("proxy-user"), QStringLiteral("new pass")));
        const auto outcome = get(account);
        QVERIFY(waitFor(outcome));
        QCOMPARE(outcome->error, QNetworkReply::NoError);
        QCOMPARE(answer.answered, 1);
        // The new password may reach the store after the request has ended, so the entry is read
        // repeatedly until it has replaced the old one.
        QTRY_COMPARE(
            CredentialStoreEntry::read(proxyKey(*proxy) + QStringLiteral("/password")).data,
            QByteArray("new pass"));
    }

    void testCancelBlocksTheProxy()
    {
        DesktopAccountServer server;
        const auto proxy = startProxy();
        ModalButtonPress answer(QStringLiteral("cancelButton"));
        const auto first = get(proxiedAccount(server, *proxy));
        QVERIFY(waitFor(first));
        // Cancelling ends the request with the proxy error; it doesn't stay open.
        QCOMPARE(first->error, QNetworkReply::ProxyAuthenticationRequiredError);
        QCOMPARE(answer.answered, 1);

        // Not asked again for this proxy.
        const auto second = get(proxiedAccount(server, *proxy));
        QVERIFY(waitFor(second));
        QCOMPARE(second->error, QNetworkReply::ProxyAuthenticationRequiredError);
        // The button press is still active, so a second dialog would have raised the count to 2.
        // The block holds for another account too, as the second request comes from a new one.
        QCOMPARE(answer.answered, 1);
        QCOMPARE(proxy->forwardedCount(), 0);
    }

    void testConfiguredProxiesAreNeverAnswered_data()
    {
        QTest::addColumn<int>("configuredType");
        QTest::addColumn<bool>("globalSetting");
        // The type in the first column goes into the global configuration, not into the account.
        // The last row leaves that at DefaultProxy and makes the account follow the global setting
        // instead: either one is enough to keep the handler from answering.
        QTest::newRow("HTTP proxy configured") << int(QNetworkProxy::HttpProxy) << false;
        QTest::newRow("SOCKS 5 proxy configured") << int(QNetworkProxy::Socks5Proxy) << false;
        QTest::newRow("account follows the global setting")
            << int(QNetworkProxy::DefaultProxy) << true;
    }

    void testConfiguredProxiesAreNeverAnswered()
    {
        QFETCH(int, configuredType);
        QFETCH(bool, globalSetting);
        DesktopAccountServer server;
        const auto proxy = startProxy();
        ZAV::ConfigFile().setProxyType(configuredType);
        ZAV::AccountPtr account = proxiedAccount(server, *proxy);
        if (globalSetting) {
            account->setNetworkProxySetting(ZAV::Account::AccountNetworkProxySetting::GlobalProxy);
            // Set again after the change of setting, so that the request still meets the proxy
            // that demands a login.
            account->networkAccessManager()->setProxy(proxy->proxy());
        }
        // Has the right login ready: if a dialog did come, the request would succeed and the
        // checks below would fail.
        ModalButtonPress answer(
            QStringLiteral("okButton"),
            typeLogin(QStringLiteral("proxy-user"), QStringLiteral("proxy pass 1")));
        const auto outcome = get(account);
        // The result is kept and checked only after the configuration is reset. QVERIFY() returns
        // from the test on failure, and the configured type would then stay in place for the tests
        // that follow.
        const bool done = waitFor(outcome);
        ZAV::ConfigFile().setProxyType(QNetworkProxy::DefaultProxy);
        QVERIFY(done);
        QCOMPARE(outcome->error, QNetworkReply::ProxyAuthenticationRequiredError);
        QCOMPARE(answer.answered, 0);
    }

    void testTwoRequestsShareOneDialog()
    {
        DesktopAccountServer server;
        const auto proxy = startProxy();
        // Answered only once both requests were refused, so that both wait for the dialog.
        int answered = 0;
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, this, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            // One refusal means that only one request has reached the proxy. Answering then would
            // let the second find the login in memory, and nothing would have been shared.
            if (!dialog || proxy->refusedCount() < 2)
                return;
            typeLogin(QStringLiteral("proxy-user"), QStringLiteral("proxy pass 1"))(dialog);
            ++answered;
            // Stopped before the click, so that a further tick can't fill in and count the same
            // dialog again while it closes. A second dialog would stay unanswered and leave its
            // request waiting.
            answerer.stop();
            dialog->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
        });
        answerer.start(10);

        // Neither call waits, so both requests, each from its own account and network manager, are
        // under way before the first dialog can be answered.
        const auto first = get(proxiedAccount(server, *proxy));
        const auto second = get(proxiedAccount(server, *proxy));
        QVERIFY(waitFor(first));
        QVERIFY(waitFor(second));
        QCOMPARE(first->error, QNetworkReply::NoError);
        QCOMPARE(second->error, QNetworkReply::NoError);
        QCOMPARE(answered, 1);
    }
};

QTEST_MAIN(TestProxyAuthHandler)
#include "testproxyauthhandler.moc"
