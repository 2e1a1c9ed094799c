// Credentials: the credential-store naming, dummy credentials, and HTTP credentials with their
// request decoration and their entries in the real credential store.

#include "account/account.h"
#include "authenticatingproxy.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "creds/abstractcredentials.h"
#include "creds/dummycredentials.h"
#include "creds/httpcredentials.h"
#include "fakehttpserver.h"
#include "fakeserverhandler.h"
#include "fixedpasswordcredentials.h"
#include "loopbackaccount.h"
#include "network/abstractnetworkjob.h"
#include "network/accessmanager.h"
#include "testcertificate.h"
#include "testutils.h"
#include "transfers/getfilejob.h"
#include "transfers/lanereply.h"

#include <QBuffer>
#include <QFile>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qt6keychain/keychain.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace ZAV;
using namespace FakeServer;

namespace {

// A finished reply with the error the test asks for.
class StubReply : public QNetworkReply
{
    Q_OBJECT
public:
    explicit StubReply(NetworkError error)
    {
        setError(error, QString());
        setFinished(true);
    }
    void abort() override { }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// The credential store as QtKeychain sees it, for checks behind the credentials' back.
template<typename Job>
std::unique_ptr<Job> runStoreJob(const QString &key, const QByteArray *data = nullptr)
{
    auto job = std::make_unique<Job>(Theme::instance()->appName());
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    if constexpr (std::is_same_v<Job, QKeychain::WritePasswordJob>)
        job->setBinaryData(*data);
    QSignalSpy done(job.get(), &QKeychain::Job::finished);
    job->start();
    done.wait(10000);
    return job;
}

std::optional<QByteArray> readStore(const QString &key)
{
    auto job = runStoreJob<QKeychain::ReadPasswordJob>(key);
    if (job->error() != QKeychain::NoError)
        return std::nullopt;
    return job->binaryData();
}

bool writeStore(const QString &key, const QByteArray &data)
{
    return runStoreJob<QKeychain::WritePasswordJob>(key, &data)->error() == QKeychain::NoError;
}

void deleteStore(const QString &key)
{
    runStoreJob<QKeychain::DeletePasswordJob>(key);
}

bool runOpenssl(const QStringList &arguments)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit
        && openssl.exitCode() == 0;
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The account's handling of certificate errors, as the programs' handlers answer: every
// certificate approved, or none.
class AskedSslErrorHandler : public AbstractSslErrorHandler
{
public:
    bool accept = false;
    int asked = 0;

    bool handleErrors(QList<QSslError> errors, const QSslConfiguration &,
                      QList<QSslCertificate> *certificates, AccountPtr) override
    {
        ++asked;
        for (const QSslError &error : std::as_const(errors))
            certificates->append(error.certificate());
        return accept;
    }
};

} // namespace

class TestHttpCredentialsArea : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QSslCertificate _clientCertificate;
    QSslKey _clientKey;
    QByteArray _bundle;
    const QByteArray _bundlePassword = "bündel-pw";
    int _accountCounter = 0;

    // Every test gets a server URL of its own, so that store entries never meet.
    AccountPtr makeAccount(const QString &user = QStringLiteral("alice"))
    {
        auto account = Account::create();
        account->setUrl(QUrl(QStringLiteral("https://cloud%1.invalid/sub").arg(++_accountCounter)));
        account->setId(QStringLiteral("5"));
        if (!user.isEmpty())
            account->setCredentialSettings({{QStringLiteral("http_user"), user}});
        return account;
    }

    static QString key(const AccountPtr &account, const QString &name, bool withId = true)
    {
        return AbstractCredentials::keychainKey(account->url().toString(), name,
                                                withId ? account->id() : QString());
    }

    static bool hasAuthorization(const AccountPtr &account, const QUrl &url,
                                 const QNetworkRequest &templateRequest = QNetworkRequest())
    {
        QNetworkRequest request(templateRequest);
        request.setUrl(url);
        std::unique_ptr<QNetworkReply> reply(account->networkAccessManager()->get(request));
        const bool has = reply->request().hasRawHeader("Authorization");
        reply->abort();
        return has;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY(ConfigFile::setConfDir(_dir.filePath(QStringLiteral("config"))));
        ConfigFile cfg; // the brand's name becomes the application name

        const QString keyPath = _dir.filePath(QStringLiteral("client.key"));
        const QString certPath = _dir.filePath(QStringLiteral("client.crt"));
        const QString bundlePath = _dir.filePath(QStringLiteral("client.p12"));
        QVERIFY(
            runOpenssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                        QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                        QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath,
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=tavrel-client")}));
        QVERIFY(runOpenssl({QStringLiteral("pkcs12"), QStringLiteral("-export"),
                            QStringLiteral("-in"), certPath, QStringLiteral("-inkey"), keyPath,
                            QStringLiteral("-out"), bundlePath, QStringLiteral("-passout"),
                            QStringLiteral("pass:") + QString::fromUtf8(_bundlePassword)}));
        _clientCertificate = QSslCertificate(fileContent(certPath), QSsl::Pem);
        _clientKey = QSslKey(fileContent(keyPath), QSsl::Ec);
        _bundle = fileContent(bundlePath);
        QVERIFY(!_clientCertificate.isNull());
        QVERIFY(!_clientKey.isNull());
        QVERIFY(!_bundle.isEmpty());
    }

    void testKeychainKey_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected"); // %1 is the application name
        QTest::addColumn<QString>("warning");

        QTest::newRow("with id") << "https://cloud.example.org"
                                 << "alice"
                                 << "3"
                                 << "%1_alice:https://cloud.example.org/:3"
                                 << "";
        QTest::newRow("trailing slash kept single")
            << "https://cloud.example.org/sub/"
            << "alice_clientKeyPEM"
            << ""
            << "%1_alice_clientKeyPEM:https://cloud.example.org/sub/"
            << "";
        QTest::newRow("empty url") << ""
                                   << "alice"
                                   << "3"
                                   << ""
                                   << "Empty url in keyChain, error!";
        QTest::newRow("empty user") << "https://cloud.example.org"
                                    << ""
                                    << "3"
                                    << ""
                                    << "Error: User is empty!";
        QTest::newRow("both empty: the url is told") << ""
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << "Empty url in keyChain, error!";
    }

    void testKeychainKey()
    {
        QFETCH(QString, url);
        QFETCH(QString, user);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QFETCH(QString, warning);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QCOMPARE(AbstractCredentials::keychainKey(url, user, id),
                 expected.isEmpty() ? QString()
                                    : expected.arg(QCoreApplication::applicationName()));
    }

    void testDummyCredentials()
    {
        auto account = Account::create();
        auto *creds = new DummyCredentials;
        account->setCredentials(creds);
        QCOMPARE(creds->authType(), QStringLiteral("dummy"));
        QVERIFY(qobject_cast<AccessManager *>(account->networkAccessManager()));
        QVERIFY(creds->ready());
        QVERIFY(!creds->wasFetched());
        QSignalSpy fetched(creds, &AbstractCredentials::fetched);
        creds->fetchFromKeychain();
        QCOMPARE(fetched.count(), 1); // at once
        QVERIFY(creds->wasFetched());
        StubReply refused(QNetworkReply::AuthenticationRequiredError);
        QVERIFY(creds->stillValid(&refused));
        QVERIFY(!creds->retryIfNeeded(nullptr));
    }

    void testAuthorizationOnlyForTheAccountsOrigin_data()
    {
        QTest::addColumn<QString>("accountUrl");
        QTest::addColumn<QString>("requestUrl");
        QTest::addColumn<bool>("expected");

        const QString account = QStringLiteral("https://cloud.invalid/sub");
        QTest::newRow("own server")
            << account << "https://cloud.invalid/sub/remote.php/dav/" << true;
        QTest::newRow("outside the base path") << account << "https://cloud.invalid/other" << true;
        QTest::newRow("default port spelled out")
            << account << "https://cloud.invalid:443/x" << true;
        QTest::newRow("host in capitals") << account << "https://CLOUD.invalid/x" << true;
        QTest::newRow("other scheme") << account << "http://cloud.invalid/x" << false;
        QTest::newRow("other port") << account << "https://cloud.invalid:8443/x" << false;
        QTest::newRow("other host") << account << "https://avatars.invalid/x" << false;
        QTest::newRow("look-alike host")
            << account << "https://cloud.invalid.evil.invalid/x" << false;
        QTest::newRow("own port") << "https://cloud.invalid:8443"
                                  << "https://cloud.invalid:8443/x" << true;
        QTest::newRow("own port, default requested") << "https://cloud.invalid:8443"
                                                     << "https://cloud.invalid/x" << false;
    }

    void testAuthorizationOnlyForTheAccountsOrigin()
    {
        QFETCH(QString, accountUrl);
        QFETCH(QString, requestUrl);
        QFETCH(bool, expected);
        auto account = Account::create();
        account->setUrl(QUrl(accountUrl));
        account->setCredentials(
            new FixedPasswordCredentials(QStringLiteral("alice"), QStringLiteral("pw")));
        QCOMPARE(hasAuthorization(account, QUrl(requestUrl)), expected);

        QNetworkRequest optOut;
        optOut.setAttribute(HttpCredentials::DontAddCredentialsAttribute, true);
        QVERIFY(!hasAuthorization(account, QUrl(requestUrl), optOut));
    }

    void testAuthorizationReachesTheServer()
    {
        FakeServerHandler handler(QStringLiteral("jürgen"), QStringLiteral("pä:ss"));
        FakeHttpServer server(&handler);
        QVERIFY(server.listen());
        auto account = Account::create();
        account->setUrl(server.url());
        account->setCredentials(
            new FixedPasswordCredentials(QStringLiteral("jürgen"), QStringLiteral("pä:ss")));

        QUrl url = server.url();
        url.setPath(QStringLiteral("/remote.php/dav/files/jürgen/"));
        std::unique_ptr<QNetworkReply> reply(
            account->sendRawRequest("PROPFIND", url, QNetworkRequest(), QByteArray()));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 207);
        QCOMPARE(handler.requestLog().last().header("Authorization"),
                 "Basic " + QByteArray("jürgen:pä:ss").toBase64());
    }

    void testUserInfoCredentials_data()
    {
        QTest::addColumn<QString>("requestUrl");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("user and password")
            << "https://bob:s%3Acr%C3%A9t@files.invalid/x" << QByteArray("bob:s:crét");
        QTest::newRow("user only") << "https://bob@files.invalid/x" << QByteArray();
    }

    void testUserInfoCredentials()
    {
        QFETCH(QString, requestUrl);
        QFETCH(QByteArray, expected);
        // Credentials that know no password yet.
        auto account = makeAccount();
        account->setCredentials(new FixedPasswordCredentials);
        QNetworkRequest request(QUrl::fromEncoded(requestUrl.toLatin1()));
        std::unique_ptr<QNetworkReply> reply(account->networkAccessManager()->get(request));
        QCOMPARE(reply->request().rawHeader("Authorization"),
                 expected.isEmpty() ? QByteArray() : "Basic " + expected.toBase64());
        reply->abort();
    }

    void testClientCertificateOnRequests()
    {
        auto account = makeAccount();
        account->setCredentials(new FixedPasswordCredentials(
            QStringLiteral("alice"), QStringLiteral("pw"), _bundle, _bundlePassword));
        for (const bool optOut : {false, true}) {
            QNetworkRequest request(QUrl(QStringLiteral("https://elsewhere.invalid/x")));
            request.setAttribute(HttpCredentials::DontAddCredentialsAttribute, optOut);
            std::unique_ptr<QNetworkReply> reply(account->networkAccessManager()->get(request));
            const QSslConfiguration ssl = reply->request().sslConfiguration();
            QCOMPARE(ssl.localCertificate(), _clientCertificate);
            QCOMPARE(ssl.privateKey(), _clientKey);
            reply->abort();
        }
    }

    // A transfer lane sends the account's requests with the password's header; with a client
    // certificate, or before a password is known, only the account's own manager can.
    void testLaneAuthorization()
    {
        const FixedPasswordCredentials plain(QStringLiteral("alice"), QStringLiteral("pw"));
        QCOMPARE(plain.laneAuthorization(),
                 QByteArray("Basic ") + QByteArray("alice:pw").toBase64());
        const FixedPasswordCredentials withoutPassword(QStringLiteral("alice"), QString());
        QVERIFY(withoutPassword.laneAuthorization().isEmpty());
        const FixedPasswordCredentials withCertificate(
            QStringLiteral("alice"), QStringLiteral("pw"), _bundle, _bundlePassword);
        QVERIFY(withCertificate.laneAuthorization().isEmpty());
    }

    void testRequestsThroughALane_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("inALane");
        QTest::addColumn<int>("gets");
        QTest::newRow("password") << QString() << true << 1;
        // The lane sent it; the account's manager sent it again and answers any new challenge.
        QTest::newRow("refused once") << QStringLiteral("401") << true << 2;
        // Followed through the account's manager, with the account's jar.
        QTest::newRow("redirected, the target sets a cookie")
            << QStringLiteral("redirect") << true << 2;
        // Only the account's manager knows the proxy and the client certificate.
        QTest::newRow("through a proxy") << QStringLiteral("proxy") << false << 1;
        QTest::newRow("with a client certificate") << QStringLiteral("certificate") << false << 1;
    }

    // A download offered to a lane: where it was sent from, and that what only the account's
    // own manager answers ends there as for any request of the account.
    void testRequestsThroughALane()
    {
        QFETCH(QString, setting);
        QFETCH(bool, inALane);
        QFETCH(int, gets);

        LoopbackAccount loopback;
        FakeServerHandler &server = loopback.handler();
        const QByteArray content = "sent from a lane or not";
        server.tree().insertFile(QStringLiteral("f.txt"), content);
        const QString path = server.davPath(QStringLiteral("f.txt"));
        const auto user = server.users().constFirst();
        AccountPtr account = loopback.account();
        AuthenticatingProxy proxy;
        if (setting == QLatin1String("401")) {
            FaultInjection refusal;
            refusal.verb = "GET";
            refusal.path = FaultInjection::exactPath(path);
            refusal.times = 1;
            refusal.response = FakeResponse(401);
            refusal.response->setHeader("WWW-Authenticate", "Basic realm=\"tavrel\"");
            server.inject(refusal);
        } else if (setting == QLatin1String("redirect")) {
            server.injectRedirect("GET", path, 307, "/moved/f.txt");
            server.addRoute("GET", QRegularExpression(QStringLiteral("^/moved/f\\.txt$")),
                            [&](const FakeRequest &) {
                                FakeResponse found(200, content);
                                found.setHeader("ETag", "\"moved\"");
                                found.setHeader("Set-Cookie", "target=t1; Path=/");
                                return found;
                            });
        } else if (setting == QLatin1String("proxy")) {
            QVERIFY(proxy.listen());
            QUrl url = account->url();
            url.setHost(QStringLiteral("cloud.tavrel.invalid"));
            account->setUrl(url);
            account->networkAccessManager()->setProxy(proxy.proxy());
        } else if (setting == QLatin1String("certificate")) {
            account->setCredentials(
                new FixedPasswordCredentials(user.login, user.password, _bundle, _bundlePassword));
        }
        account->networkAccessManager()->cookieJar()->setCookiesFromUrl(
            {QNetworkCookie("session", "s1")}, account->url());

        TestUtils::LogCapture log(TestUtils::LogCapture::PassOnAll);
        QBuffer device;
        QVERIFY(device.open(QIODevice::WriteOnly));
        auto *job = new GETFileJob(account, QStringLiteral("f.txt"), &device, {}, {}, 0);
        job->setLane(std::make_shared<TransferLane>());
        QSignalSpy done(job, &GETFileJob::finishedSignal);
        QSignalSpy invalid(account.data(), &Account::invalidCredentials);
        job->start();
        const QPointer<QNetworkReply> sent = job->reply();
        QVERIFY(sent);
        QCOMPARE(bool(qobject_cast<LaneReply *>(sent.data())), inALane);
        if (!inALane) {
            QCOMPARE(sent->manager(), account->networkAccessManager());
            QCOMPARE(sent->request().sslConfiguration().localCertificate(),
                     setting == QLatin1String("certificate") ? _clientCertificate
                                                             : QSslCertificate());
        }
        QVERIFY(done.wait(20000));
        QCOMPARE(job->transferError(), QNetworkReply::NoError);
        QCOMPARE(device.data(), content);
        QCOMPARE(invalid.count(), 0);
        QCOMPARE(log.count(QStringLiteral(" in a lane, has X-Request-ID")), inALane ? 1 : 0);

        const QList<LoggedRequest> seen = server.requests("GET");
        QCOMPARE(seen.size(), gets);
        for (const LoggedRequest &get : seen) {
            QCOMPARE(
                get.header("Authorization"),
                "Basic "
                    + QByteArray(user.login.toUtf8() + ':' + user.password.toUtf8()).toBase64());
            QCOMPARE(get.header("Cookie"), QByteArray("session=s1"));
        }
        if (setting == QLatin1String("proxy"))
            QCOMPARE(proxy.forwardedCount(), 1);
        if (setting == QLatin1String("redirect")) {
            const auto cookies
                = account->networkAccessManager()->cookieJar()->cookiesForUrl(account->url());
            QVERIFY(std::any_of(cookies.cbegin(), cookies.cend(), [](const QNetworkCookie &c) {
                return c.name() == "target" && c.value() == "t1";
            }));
        }
    }

    void testLaneMeetsACertificateNotApproved_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("trusted by the account's handling") << true;
        QTest::newRow("refused by the account's handling") << false;
    }

    // The server shows a certificate the account has not approved (it renewed its own): the
    // lane does not judge it but leaves the request to the account's handling, which asks (or
    // trusts it as told) and remembers the answer for the lanes' next requests.
    void testLaneMeetsACertificateNotApproved()
    {
        QFETCH(bool, trusted);
        TestCertificate certificate;
        QVERIFY2(certificate.generate(_dir.path()), qPrintable(certificate.errorString()));
        LoopbackAccount loopback(certificate.serverConfiguration());
        loopback.handler().tree().insertFile(QStringLiteral("f.txt"), "renewed");
        AccountPtr account = loopback.account();
        auto *handler = new AskedSslErrorHandler;
        handler->accept = trusted;
        account->setSslErrorHandler(handler);
        const auto lane = std::make_shared<TransferLane>();

        TestUtils::LogCapture log(TestUtils::LogCapture::PassOnAll);
        for (int round = 0; round < 2; ++round) {
            QBuffer device;
            QVERIFY(device.open(QIODevice::WriteOnly));
            auto *job = new GETFileJob(account, QStringLiteral("f.txt"), &device, {}, {}, 0);
            job->setLane(lane);
            QSignalSpy done(job, &GETFileJob::finishedSignal);
            job->start();
            QVERIFY(qobject_cast<LaneReply *>(job->reply()));
            QVERIFY(done.wait(20000));
            QCOMPARE(job->transferError(),
                     trusted ? QNetworkReply::NoError : QNetworkReply::SslHandshakeFailedError);
            QCOMPARE(device.data(), trusted ? QByteArray("renewed") : QByteArray());
        }
        QCOMPARE(log.count(QStringLiteral(" in a lane, has X-Request-ID")), 2);
        // Asked once: the answer holds for the lane's second request, and a refusal is not
        // asked again.
        QCOMPARE(handler->asked, 1);
        QCOMPARE(account->approvedCerts().contains(certificate.certificate()), trusted);
        QCOMPARE(loopback.handler().requests("GET").size(), trusted ? 2 : 0);
    }

    void testStillValid_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("markedFailed");
        QTest::addColumn<bool>("expected");
        QTest::newRow("fine") << int(QNetworkReply::NoError) << false << true;
        QTest::newRow("refused") << int(QNetworkReply::AuthenticationRequiredError) << false
                                 << false;
        QTest::newRow("cancelled") << int(QNetworkReply::OperationCanceledError) << false << true;
        QTest::newRow("cancelled after refusal")
            << int(QNetworkReply::OperationCanceledError) << true << false;
        QTest::newRow("not found") << int(QNetworkReply::ContentNotFoundError) << true << true;
    }

    void testStillValid()
    {
        QFETCH(int, error);
        QFETCH(bool, markedFailed);
        QFETCH(bool, expected);
        FixedPasswordCredentials creds(QStringLiteral("alice"), QStringLiteral("pw"));
        StubReply reply(static_cast<QNetworkReply::NetworkError>(error));
        if (markedFailed)
            reply.setProperty("tessel-authentication-failed", true);
        QCOMPARE(creds.stillValid(&reply), expected);
    }

    void testRefusedPasswordMarksTheReply()
    {
        FakeServerHandler handler;
        FakeHttpServer server(&handler);
        QVERIFY(server.listen());
        auto account = Account::create();
        account->setUrl(server.url());
        account->setCredentials(
            new FixedPasswordCredentials(QStringLiteral("admin"), QStringLiteral("nope")));

        QUrl url = server.url();
        url.setPath(QStringLiteral("/remote.php/dav/files/admin/"));
        std::unique_ptr<QNetworkReply> reply(
            account->sendRawRequest("PROPFIND", url, QNetworkRequest(), QByteArray()));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::AuthenticationRequiredError);
        QVERIFY(reply->property("tessel-authentication-failed").toBool());
        QVERIFY(!account->credentials()->stillValid(reply.get()));
    }

    void testPasswordInTheCredentialStore()
    {
        auto account = makeAccount();
        auto *creds
            = new FixedPasswordCredentials(QStringLiteral("alice"), QStringLiteral("sëcret"));
        account->setCredentials(creds);
        QSignalSpy saved(account.data(), &Account::wantsAccountSaved);
        creds->persist();
        QCOMPARE(saved.count(), 1);
        QCOMPARE(account->credentialSetting(QStringLiteral("user")).toString(),
                 QStringLiteral("alice"));
        const QString passwordKey = key(account, QStringLiteral("alice"));
        QTRY_VERIFY_WITH_TIMEOUT(readStore(passwordKey).has_value(), 10000);
        QCOMPARE(readStore(passwordKey).value(), QStringLiteral("sëcret").toUtf8());

        // A fresh start: the same account settings, credentials that know nothing yet.
        auto restored = Account::create();
        restored->setUrl(account->url());
        restored->setId(account->id());
        restored->setCredentialSettings(account->credentialSettings());
        auto *fresh = new FixedPasswordCredentials;
        restored->setCredentials(fresh);
        QCOMPARE(fresh->user(), QStringLiteral("alice"));
        QVERIFY(!fresh->ready());
        QSignalSpy fetched(fresh, &AbstractCredentials::fetched);
        fresh->fetchFromKeychain();
        QVERIFY(fetched.wait(10000));
        QVERIFY(fresh->ready());
        QCOMPARE(fresh->password(), QStringLiteral("sëcret"));
        QVERIFY(fresh->clientSslCertificate().isNull());

        // Invalidating forgets the password and removes it from the store.
        fresh->invalidateToken();
        QVERIFY(!fresh->ready());
        QVERIFY(fresh->password().isEmpty());
        QCOMPARE(fresh->previousPassword(), QStringLiteral("sëcret"));
        QTRY_VERIFY_WITH_TIMEOUT(!readStore(passwordKey).has_value(), 10000);
        fresh->forgetSensitiveData();
        QVERIFY(fresh->previousPassword().isEmpty());
    }

    void testFetchWithNothingStored()
    {
        auto account = makeAccount();
        auto *creds = new FixedPasswordCredentials;
        account->setCredentials(creds);
        QTest::ignoreMessage(QtWarningMsg,
                             "Could not find keychain entries, attempting to read from legacy "
                             "locations");
        QSignalSpy fetched(creds, &AbstractCredentials::fetched);
        creds->fetchFromKeychain();
        QVERIFY(fetched.wait(10000));
        QCOMPARE(fetched.count(), 1);
        QVERIFY(creds->wasFetched());
        QVERIFY(!creds->ready());
        QVERIFY(creds->fetchErrorString().isEmpty()); // missing is no error
    }

    void testReadyCredentialsFetchWithoutTheStore()
    {
        auto account = makeAccount(QStringLiteral("zed"));
        auto *creds = new FixedPasswordCredentials(QStringLiteral("alice"), QStringLiteral("pw"));
        account->setCredentials(creds);
        QSignalSpy fetched(creds, &AbstractCredentials::fetched);
        creds->fetchFromKeychain();
        QCOMPARE(fetched.count(), 1); // at once
        QCOMPARE(creds->user(), QStringLiteral("zed")); // re-read from the settings
        QCOMPARE(creds->password(), QStringLiteral("pw"));
    }

    void testLegacyEntriesAreMigrated()
    {
        auto account = makeAccount();
        QVERIFY(writeStore(key(account, QStringLiteral("alice"), false), "old-pw"));
        QVERIFY(writeStore(key(account, QStringLiteral("alice_clientCertificatePEM"), false),
                           _clientCertificate.toPem()));
        QVERIFY(writeStore(key(account, QStringLiteral("alice_clientKeyPEM"), false),
                           _clientKey.toPem()));

        auto *creds = new FixedPasswordCredentials;
        account->setCredentials(creds);
        QSignalSpy fetched(creds, &AbstractCredentials::fetched);
        creds->fetchFromKeychain();
        QVERIFY(fetched.wait(10000));
        QVERIFY(creds->ready());
        QCOMPARE(creds->password(), QStringLiteral("old-pw"));
        QCOMPARE(creds->clientSslCertificate(), _clientCertificate);
        QCOMPARE(creds->clientSslKey(), _clientKey);

        // Rewritten under the names with the account id, the old ones gone.
        QTRY_VERIFY_WITH_TIMEOUT(readStore(key(account, QStringLiteral("alice"))).has_value(),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            readStore(key(account, QStringLiteral("alice_clientKeyPEM"))).has_value(), 10000);
        QCOMPARE(readStore(key(account, QStringLiteral("alice_clientCertificatePEM"))).value(),
                 _clientCertificate.toPem());
        QCOMPARE(readStore(key(account, QStringLiteral("alice"))).value(), QByteArray("old-pw"));
        for (const char *name : {"alice", "alice_clientCertificatePEM", "alice_clientKeyPEM"}) {
            QTRY_VERIFY_WITH_TIMEOUT(
                !readStore(key(account, QString::fromLatin1(name), false)).has_value(), 10000);
        }

        // A later start finds everything in the new places at once.
        auto *again = new FixedPasswordCredentials;
        account->setCredentials(again);
        QSignalSpy fetchedAgain(again, &AbstractCredentials::fetched);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("legacy locations")));
        again->fetchFromKeychain();
        QVERIFY(fetchedAgain.wait(10000));
        QCOMPARE(again->password(), QStringLiteral("old-pw"));
        QCOMPARE(again->clientSslKey(), _clientKey);

        for (const char *name : {"alice", "alice_clientCertificatePEM", "alice_clientKeyPEM"})
            deleteStore(key(account, QString::fromLatin1(name)));
    }

    void testClientCertificateBundle()
    {
        // The bundle's certificate and key go to the credential store; the configuration file
        // never holds the bundle, whose key could lie there in the clear.
        auto account = makeAccount();
        auto *creds = new FixedPasswordCredentials(QStringLiteral("alice"), QStringLiteral("pw"),
                                                   _bundle, _bundlePassword);
        account->setCredentials(creds);
        QCOMPARE(creds->clientSslCertificate(), _clientCertificate);
        creds->persist();
        QVERIFY(
            account->credentialSetting(QStringLiteral("clientCertPkcs12")).toByteArray().isEmpty());
        const auto settings = account->credentialSettings();
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            QVERIFY2(!it.value().toByteArray().contains(_bundle), qPrintable(it.key()));
        QTRY_VERIFY_WITH_TIMEOUT(readStore(key(account, QStringLiteral("alice"))).has_value(),
                                 10000);
        QCOMPARE(readStore(key(account, QStringLiteral("alice_clientCertificatePEM"))).value(),
                 _clientCertificate.toPem());
        const auto storedKey = readStore(key(account, QStringLiteral("alice_clientKeyPEM")));
        QVERIFY(storedKey.has_value());
        QCOMPARE(QSslKey(storedKey.value(), QSsl::Ec), _clientKey);
        QVERIFY(!readStore(key(account, QStringLiteral("alice_clientCertPassword"))).has_value());

        // A later start finds certificate and key in the store.
        auto restored = Account::create();
        restored->setUrl(account->url());
        restored->setId(account->id());
        restored->setCredentialSettings(account->credentialSettings());
        auto *fresh = new FixedPasswordCredentials;
        restored->setCredentials(fresh);
        QSignalSpy fetched(fresh, &AbstractCredentials::fetched);
        fresh->fetchFromKeychain();
        QVERIFY(fetched.wait(10000));
        QVERIFY(fresh->ready());
        QCOMPARE(fresh->clientSslCertificate(), _clientCertificate);
        QCOMPARE(fresh->clientSslKey(), _clientKey);

        for (const char *name : {"alice", "alice_clientCertificatePEM", "alice_clientKeyPEM"})
            deleteStore(key(account, QString::fromLatin1(name)));
    }

    void testClientCertificateBundleOfAnOlderVersion()
    {
        // An older version kept the bundle in the configuration and its password in the store:
        // such an account still loads, and the bundle wins over certificate entries, which are
        // not even read.
        auto account = makeAccount();
        account->setCredentialSettings({{QStringLiteral("http_user"), QStringLiteral("alice")},
                                        {QStringLiteral("http_clientCertPkcs12"), _bundle}});
        QVERIFY(
            writeStore(key(account, QStringLiteral("alice_clientCertPassword")), _bundlePassword));
        QVERIFY(writeStore(key(account, QStringLiteral("alice")), "pw"));
        QVERIFY(
            writeStore(key(account, QStringLiteral("alice_clientCertificatePEM")), "not a cert"));

        auto *fresh = new FixedPasswordCredentials;
        account->setCredentials(fresh);
        QSignalSpy fetched(fresh, &AbstractCredentials::fetched);
        fresh->fetchFromKeychain();
        QVERIFY(fetched.wait(10000));
        QVERIFY(fresh->ready());
        QCOMPARE(fresh->password(), QStringLiteral("pw"));
        QCOMPARE(fresh->clientSslCertificate(), _clientCertificate);
        QCOMPARE(fresh->clientSslKey(), _clientKey);

        for (const char *name : {"alice", "alice_clientCertPassword", "alice_clientCertificatePEM"})
            deleteStore(key(account, QString::fromLatin1(name)));
    }

    void testInvalidateWithoutUser()
    {
        auto account = makeAccount(QString());
        auto *creds = new FixedPasswordCredentials(QString(), QStringLiteral("pw"));
        account->setCredentials(creds);
        QTest::ignoreMessage(QtWarningMsg, "Error: User is empty!");
        QTest::ignoreMessage(QtWarningMsg, "InvalidateToken: User is empty, bailing out!");
        creds->invalidateToken();
        QVERIFY(!creds->ready());
        QVERIFY(creds->password().isEmpty());
        QCOMPARE(creds->previousPassword(), QStringLiteral("pw"));
    }

    void testRetryOnlyWhenTheReplyAsks()
    {
        FixedPasswordCredentials creds(QStringLiteral("alice"), QStringLiteral("pw"));
        auto account = makeAccount();
        // No reply at all: nothing to retry.
        class NoReplyJob : public AbstractNetworkJob
        {
        public:
            using AbstractNetworkJob::AbstractNetworkJob;
            bool finished() override { return true; }
        };
        NoReplyJob job(account, QStringLiteral("/x"));
        QVERIFY(!creds.retryIfNeeded(&job));
    }
};

QTEST_GUILESS_MAIN(TestHttpCredentialsArea)
#include "testhttpcredentials.moc"
