// The account: identity and paths, server versions, requests by verb, credentials changes,
// capabilities, the app password in the real credential store, TLS decisions against the
// test server's self-signed certificate, and the proxy settings.

#include "account/account.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "creds/dummycredentials.h"
#include "fakeaccessmanager.h"
#include "fakehttpserver.h"
#include "fakeserverhandler.h"
#include "network/abstractnetworkjob.h"
#include "network/cookiejar.h"
#include "testcertificate.h"

#include <QNetworkCookie>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qt6keychain/keychain.h>

#include <functional>
#include <memory>
#include <optional>

using namespace ZAV;
using namespace FakeServer;

namespace {

// Credentials with a fixed user name. Given a handler, they make the account use an access manager
// that answers from that handler inside the process; without one, requests go over the network.
class TestCredentials : public DummyCredentials
{
    Q_OBJECT
public:
    explicit TestCredentials(const QString &user = QString(),
                             FakeServerHandler *inProcess = nullptr)
        : _inProcess(inProcess)
    {
        _user = user;
    }
    // The account puts this name in front of its credential settings, as in "test_user".
    QString authType() const override { return QStringLiteral("test"); }
    QNetworkAccessManager *createQNAM() const override
    {
        if (_inProcess) {
            auto *nam = new FakeAccessManager(_inProcess);
            // Gives the in-process manager the jar type of this project; the manager takes
            // ownership of it.
            nam->setCookieJar(new CookieJar);
            return nam;
        }
        return DummyCredentials::createQNAM();
    }

private:
    // Borrowed, not owned. The handler has to outlive the account, so tests declare it first.
    FakeServerHandler *_inProcess;
};

// An error handler that tests steer through its fields. With accept alone it lets the connection
// through this once; with addCertificates as well it hands back the certificate to be remembered.
class TestSslErrorHandler : public AbstractSslErrorHandler
{
public:
    bool accept = false;
    bool addCertificates = false;
    int calls = 0;
    // Runs in the middle of a decision, so a test can look at the state of the request while it
    // waits for the answer.
    std::function<void()> duringCall;

    bool handleErrors(QList<QSslError> errors, const QSslConfiguration &,
                      QList<QSslCertificate> *certificates, AccountPtr account) override
    {
        // Counted before any check, so the number shows how often the account asked, whatever the
        // answer was.
        ++calls;
        if (!account || errors.isEmpty())
            return false;
        if (duringCall)
            duringCall();
        // The certificate is handed back only together with an acceptance; a refusal leaves the
        // list as it was.
        if (accept && addCertificates)
            certificates->append(errors.first().certificate());
        return accept;
    }
};

// A minimal job that sends one GET and keeps the outcome in plain fields, where a test can poll
// for it.
class GetJob : public AbstractNetworkJob
{
    Q_OBJECT
public:
    // The base class gets just the path; the full URL is kept for start().
    GetJob(const AccountPtr &account, const QUrl &url)
        : AbstractNetworkJob(account, url.path())
        , _url(url)
    { }
    void start() override
    {
        // Once start() has returned, reply() is set. testTlsDecisions() relies on this and
        // connects to the reply straight away.
        sendRequest("GET", _url);
        AbstractNetworkJob::start();
    }
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool done = false;

protected:
    bool finished() override
    {
        // The error is copied out, so callers need not touch the reply afterwards. The job itself
        // must survive this call: the caller polls done, reads error and frees the job through its
        // own unique_ptr.
        error = reply()->error();
        done = true;
        return false;
    }

private:
    QUrl _url;
};

// The credential store, as QtKeychain sees it, for checks behind the account's back.
std::optional<QByteArray> readStore(const QString &key)
{
    QKeychain::ReadPasswordJob job(Theme::instance()->appName());
    // QtKeychain jobs delete themselves when finished unless told otherwise, which would be fatal
    // for one on the stack.
    job.setAutoDelete(false);
    // Without this fallback the job reports an error when no proper store is available and does
    // not turn to plain-text storage.
    job.setInsecureFallback(false);
    job.setKey(key);
    // Created before start(), so the signal cannot be missed.
    QSignalSpy done(&job, &QKeychain::Job::finished);
    job.start();
    // A missing entry, any other error and a timeout of ten seconds all give nullopt.
    if (!done.wait(10000) || job.error() != QKeychain::NoError)
        return std::nullopt;
    // Raw bytes, so that tests can compare the stored encoding and not just the decoded text.
    return job.binaryData();
}

} // namespace

// Each test function creates its own account. What they share is the configuration directory, the
// application name and the process-wide proxy, so a test that changes the proxy has to put it
// back.
class TestAccount : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _configDir;

    // An empty davUser leaves the account without a user id; it then falls back to the user name
    // of its credentials, see testDavPaths().
    static AccountPtr makeAccount(const QString &url, const QString &davUser = QString())
    {
        AccountPtr account = Account::create();
        account->setUrl(QUrl(url));
        account->setDavUser(davUser);
        return account;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_configDir.isValid());
        // Has to come before the first ConfigFile is created, so that settings are read from and
        // written to the temporary directory.
        QVERIFY(ConfigFile::setConfDir(_configDir.path()));
        ConfigFile cfg; // the brand's name becomes the application name
    }

    void testServerVersion_data()
    {
        QTest::addColumn<QString>("version");
        // Major, minor and patch packed as major * 65536 + minor * 256 + patch. For 27.1.2 that is
        // 1769472 + 256 + 2 = 1769730.
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("unsupported");
        QTest::addColumn<bool>("mountRoot");
        QTest::addColumn<bool>("secureFileDrop");
        QTest::addColumn<bool>("from24");

        // With no version known the number is 0, yet the server does not count as unsupported and
        // secure file drop counts as available. A plain comparison of numbers would give the
        // opposite in both cases.
        QTest::newRow("unknown") << "" << 0 << false << false << true << false;
        QTest::newRow("27.1.2") << "27.1.2" << 1769730 << false << false << true << true;
        QTest::newRow("28.0.2") << "28.0.2" << 1835010 << false << false << true << true;
        // The mount-root property starts at exactly this patch level; the row before, one patch
        // lower, does not have it.
        QTest::newRow("28.0.3") << "28.0.3" << 1835011 << false << true << true << true;
        QTest::newRow("fourth part ignored")
            << "28.0.3.7" << 1835011 << false << true << true << true;
        // The rows for 15.0.14 and 16 lie on either side of the limit for supported servers.
        QTest::newRow("15.0.14") << "15.0.14" << 983054 << true << false << false << false;
        QTest::newRow("16") << "16" << 1048576 << false << false << false << false;
        QTest::newRow("26") << "26" << 1703936 << false << false << true << true;
        // Together with the row for 26, this one marks where secure file drop begins.
        QTest::newRow("25.9.9") << "25.9.9" << 1640713 << false << false << false << true;
        // A part that is not entirely a number counts as 0: "0beta" gives patch 0 and the result
        // is 24 * 65536 = 1572864.
        QTest::newRow("non-numeric patch")
            << "24.0.0beta" << 1572864 << false << false << false << true;
        // A bad part in the middle does not stop the parsing; the 3 behind it still counts, giving
        // 1572864 + 3.
        QTest::newRow("non-numeric minor")
            << "24.x.3" << 1572867 << false << false << false << true;
    }

    void testServerVersion()
    {
        QFETCH(QString, version);
        QFETCH(int, number);
        QFETCH(bool, unsupported);
        QFETCH(bool, mountRoot);
        QFETCH(bool, secureFileDrop);
        QFETCH(bool, from24);
        auto account = Account::create();
        QSignalSpy changed(account.data(), &Account::serverVersionChanged);
        account->setServerVersion(version);
        // A new account has an empty version, so setting an empty one changes nothing and emits
        // nothing. The repeated call below must be silent for every row.
        QCOMPARE(changed.count(), version.isEmpty() ? 0 : 1);
        account->setServerVersion(version);
        QCOMPARE(changed.count(), version.isEmpty() ? 0 : 1);

        QCOMPARE(account->serverVersionInt(), number);
        QCOMPARE(account->serverVersionUnsupported(), unsupported);
        QCOMPARE(account->serverHasMountRootProperty(), mountRoot);
        QCOMPARE(account->secureFileDropSupported(), secureFileDrop);
        QCOMPARE(account->isChecksumRecalculateRequestSupported(), from24);
        QCOMPARE(account->isUsernamePrefillSupported(), from24);
    }

    void testNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("credentialsUser");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("userIdAtHost");

        QTest::newRow("own port") << "https://cloud.example.org:8443/sub"
                                  << ""
                                  << "alice@cloud.example.org:8443"
                                  << "alice@cloud.example.org:8443";
        // The usual ports 443 and 80 are left out of the names even when the URL spells them out;
        // 8443 in the row above is kept.
        QTest::newRow("443") << "https://cloud.example.org:443"
                             << ""
                             << "alice@cloud.example.org"
                             << "alice@cloud.example.org";
        QTest::newRow("80") << "http://cloud.example.org:80"
                            << ""
                            << "alice@cloud.example.org"
                            << "alice@cloud.example.org";
        QTest::newRow("no port") << "https://cloud.example.org"
                                 << ""
                                 << "alice@cloud.example.org"
                                 << "alice@cloud.example.org";
        // The two names have different sources: the display name uses the login name of the
        // credentials, the other one the user id of the account.
        QTest::newRow("login name differs") << "https://cloud.example.org"
                                            << "bob"
                                            << "bob@cloud.example.org"
                                            << "alice@cloud.example.org";
        // The encoded host name is shown in its readable form.
        QTest::newRow("international host") << "https://xn--bcher-kva.de"
                                            << ""
                                            << "alice@bücher.de"
                                            << "alice@bücher.de";
    }

    void testNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, credentialsUser);
        QFETCH(QString, displayName);
        QFETCH(QString, userIdAtHost);
        auto account = makeAccount(url, QStringLiteral("alice"));
        // Without credentials the display name falls back to the user id, which is why most rows
        // expect "alice" in both columns.
        if (!credentialsUser.isEmpty())
            account->setCredentials(new TestCredentials(credentialsUser));
        QCOMPARE(account->displayName(), displayName);
        QCOMPARE(account->userIdAtHostWithPort(), userIdAtHost);
    }

    void testDavPaths()
    {
        auto account
            = makeAccount(QStringLiteral("https://cloud.example.org/sub"), QStringLiteral("alice"));
        // The path leaves out the "/sub" of the server URL, while davUrl() below puts it in front.
        QCOMPARE(account->davPath(), QStringLiteral("/remote.php/dav/files/alice/"));
        QCOMPARE(account->davUrl(),
                 QUrl(QStringLiteral("https://cloud.example.org/sub/remote.php/dav/files/alice/")));

        // No user id is set here, so the one in the path comes from the credentials.
        auto unnamed = makeAccount(QStringLiteral("https://cloud.example.org"));
        unnamed->setCredentials(new TestCredentials(QStringLiteral("bob")));
        QCOMPARE(unnamed->davUser(), QStringLiteral("bob"));
        QCOMPARE(unnamed->davPath(), QStringLiteral("/remote.php/dav/files/bob/"));
        // The pretty name is the user id until a display name is known.
        QCOMPARE(unnamed->prettyName(), QStringLiteral("bob"));
        unnamed->setDavDisplayName(QStringLiteral("Bob B."));
        QCOMPARE(unnamed->prettyName(), QStringLiteral("Bob B."));

        // The visible host appears in links shown to the user; the URL used for requests keeps its
        // host.
        account->setUserVisibleHost(QStringLiteral("files.example.org"));
        QCOMPARE(account->url().host(), QStringLiteral("cloud.example.org"));
        QCOMPARE(account->deprecatedPrivateLinkUrl("123"),
                 QUrl(QStringLiteral("https://files.example.org/sub/index.php/f/123")));
        // The file id is encoded as a single path segment: the slash becomes %2F and the space
        // %20, so the id cannot add a path level.
        QCOMPARE(account->deprecatedPrivateLinkUrl("a/b c").toString(QUrl::FullyEncoded),
                 QStringLiteral("https://files.example.org/sub/index.php/f/a%2Fb%20c"));

        account->setId(QStringLiteral("3"));
        // The account id is part of the file name, which keeps the cookies of several accounts
        // apart.
        QCOMPARE(account->cookieJarPath(),
                 QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                     + QStringLiteral("/cookies3.db"));
    }

    void testIdentitySignals()
    {
        auto account = Account::create();
        // One list collects three signals, so their order can be checked and not just their
        // number.
        QList<QByteArray> order;
        connect(account.data(), &Account::wantsAccountSaved, this,
                [&order](Account *) { order.append("saved"); });
        connect(account.data(), &Account::prettyNameChanged, this,
                [&order] { order.append("pretty"); });
        connect(account.data(), &Account::accountChangedDisplayName, this,
                [&order] { order.append("display"); });

        account->setDavUser(QStringLiteral("alice"));
        QCOMPARE(order, (QList<QByteArray>{"saved", "pretty"}));
        // Setting the same user id again is silent, so the two entries from before are still all
        // there is.
        account->setDavUser(QStringLiteral("alice"));
        QCOMPARE(order.size(), 2);
        // Property writes bypass the setters.
        account->setProperty("davUser", QStringLiteral("carol"));
        // The value changes without any signal, so writing the property does not cause the account
        // to be saved.
        QCOMPARE(order.size(), 2);
        QCOMPARE(account->davUser(), QStringLiteral("carol"));

        order.clear();
        account->setDavDisplayName(QStringLiteral("Alice"));
        account->setDavDisplayName(QStringLiteral("Alice"));
        // Unlike the user id, the display name is not compared with the old value: two identical
        // calls give both signals twice.
        QCOMPARE(order, (QList<QByteArray>{"display", "pretty", "display", "pretty"}));
    }

    void testCredentialSetting()
    {
        auto account = Account::create();
        QVERIFY(!account->credentialSetting(QStringLiteral("user")).isValid());
        // Without credentials there is no type name to build the key from, so the value is
        // dropped.
        account->setCredentialSetting(QStringLiteral("user"), QStringLiteral("ignored"));
        QVERIFY(account->credentialSettings().isEmpty());

        // Puts in a key without the type prefix. Reading "user" looks for "test_user" first and
        // falls back to this one.
        account->setCredentialSettings({{QStringLiteral("user"), QStringLiteral("bare")}});
        account->setCredentials(new TestCredentials);
        QCOMPARE(account->credentialSetting(QStringLiteral("user")).toString(),
                 QStringLiteral("bare"));
        account->setCredentialSetting(QStringLiteral("user"), QStringLiteral("prefixed"));
        // Writing uses the prefixed key. The bare entry may stay, because the prefixed one takes
        // precedence when reading.
        QCOMPARE(account->credentialSettings().value(QStringLiteral("test_user")).toString(),
                 QStringLiteral("prefixed"));
        QCOMPARE(account->credentialSetting(QStringLiteral("user")).toString(),
                 QStringLiteral("prefixed"));
    }

    void testSendRawRequestByVerb_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("operation");

        QTest::newRow("GET") << QByteArray("GET") << QByteArray()
                             << int(QNetworkAccessManager::GetOperation);
        // A body turns GET into a custom operation, and DELETE likewise; without one they use the
        // dedicated calls.
        QTest::newRow("GET with body")
            << QByteArray("GET") << QByteArray("x") << int(QNetworkAccessManager::CustomOperation);
        QTest::newRow("HEAD") << QByteArray("HEAD") << QByteArray()
                              << int(QNetworkAccessManager::HeadOperation);
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray()
                                << int(QNetworkAccessManager::DeleteOperation);
        QTest::newRow("DELETE with body") << QByteArray("DELETE") << QByteArray("x")
                                          << int(QNetworkAccessManager::CustomOperation);
        QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("data")
                             << int(QNetworkAccessManager::PutOperation);
        QTest::newRow("POST") << QByteArray("POST") << QByteArray("data")
                              << int(QNetworkAccessManager::PostOperation);
        // QNetworkAccessManager has no operation for PATCH, so it is a custom one even without a
        // body.
        QTest::newRow("PATCH") << QByteArray("PATCH") << QByteArray()
                               << int(QNetworkAccessManager::CustomOperation);
    }

    void testSendRawRequestByVerb()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, body);
        QFETCH(int, operation);

        FakeServerHandler handler;
        auto account = makeAccount(QStringLiteral("http://cloud.example.org"));
        // Requests are answered by the handler inside the process, so the host name is not looked
        // up.
        account->setCredentials(new TestCredentials(QStringLiteral("admin"), &handler));

        const QUrl url(QStringLiteral("http://cloud.example.org/status.php"));
        // The reply belongs to the caller. Declared after the account, it is destroyed before the
        // account's access manager.
        std::unique_ptr<QNetworkReply> reply(
            account->sendRawRequest(verb, url, QNetworkRequest(), body));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(int(reply->operation()), operation);
        QCOMPARE(reply->url(), url);
        QCOMPARE(handler.requestLog().last().verb, verb);
        QCOMPARE(handler.requestLog().last().body, body);
        // Qt keeps the verb in this attribute for custom operations; for the others the operation
        // itself says what it is.
        if (operation == QNetworkAccessManager::CustomOperation)
            QCOMPARE(reply->request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray(),
                     verb);
    }

    void testSslConfigurationOfRequests()
    {
        auto account = Account::create();
        const QSslConfiguration fresh = account->getOrCreateSslConfig();
        // These options are negative, so false means that session tickets, sharing and persistence
        // are on. Qt disables persistence by default, so the account has to switch it on
        // explicitly.
        QVERIFY(!fresh.testSslOption(QSsl::SslOptionDisableSessionTickets));
        QVERIFY(!fresh.testSslOption(QSsl::SslOptionDisableSessionSharing));
        QVERIFY(!fresh.testSslOption(QSsl::SslOptionDisableSessionPersistence));
        QCOMPARE(fresh.ocspStaplingEnabled(), Theme::instance()->enableStaplingOCSP());
        QVERIFY(account->sslConfiguration().isNull()); // not stored

        QSslConfiguration stored = QSslConfiguration::defaultConfiguration();
        // A setting that differs from the default, so that its return shows that the stored
        // configuration was used.
        stored.setProtocol(QSsl::TlsV1_3OrLater);
        account->setSslConfiguration(stored);
        QCOMPARE(account->getOrCreateSslConfig().protocol(), QSsl::TlsV1_3OrLater);
    }

    void testNewCredentialsKeepCookiesAndProxy()
    {
        auto account = makeAccount(QStringLiteral("https://cloud.example.org"));
        account->setCredentials(new TestCredentials(QStringLiteral("a")));
        // QPointers are used to watch which objects survive the change and which are deleted, and
        // when.
        QPointer<QNetworkAccessManager> oldNam = account->networkAccessManager();
        QPointer<QNetworkCookieJar> jar = oldNam->cookieJar();
        QVERIFY(qobject_cast<CookieJar *>(jar));
        const QUrl url(QStringLiteral("https://cloud.example.org/"));
        QNetworkCookie cookie("oc_session", "abc");
        cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
        QVERIFY(jar->setCookiesFromUrl({cookie}, url));
        const QNetworkProxy proxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example.org"),
                                  3128);
        oldNam->setProxy(proxy);

        // The old credentials are gone as soon as setCredentials() returns, so no pointer to them
        // may be kept across the call.
        QPointer<AbstractCredentials> oldCreds = account->credentials();
        account->setCredentials(new TestCredentials(QStringLiteral("b")));
        QVERIFY(!oldCreds); // deleted at once
        // The old manager still exists at this point, so the new one cannot have been given the
        // same address.
        QVERIFY(account->networkAccessManager() != oldNam.data());
        QCOMPARE(account->networkAccessManager()->cookieJar(), jar.data());
        QCOMPARE(account->networkAccessManager()->cookieJar()->cookiesForUrl(url).size(), 1);
        QCOMPARE(account->networkAccessManager()->proxy(), proxy);
        // Deleting it through the event loop lets code that is still running in the old manager
        // return first.
        QTRY_VERIFY(!oldNam); // later, through the event loop
        // An access manager deletes a jar that is its child. The jar is still there, so it must
        // have been handed to the new manager before the old one died.
        QVERIFY(jar);

        // Replacing the manager without new credentials has to carry over the same jar and proxy.
        account->resetNetworkAccessManager();
        QCOMPARE(account->networkAccessManager()->cookieJar(), jar.data());
        QCOMPARE(account->networkAccessManager()->proxy(), proxy);

        QNetworkAccessManager guest;
        account->lendCookieJarTo(&guest);
        QCOMPARE(guest.cookieJar(), jar.data());
        // setCookieJar() makes the manager it is called on the owner of the jar. The account has
        // to take the jar back afterwards, or the guest would delete it at the end of this
        // function.
        QCOMPARE(jar->parent(), account->networkAccessManager());

        account->clearCookieJar();
        // The same jar object is emptied, not exchanged for a new one, so other holders of it see
        // the change.
        QVERIFY(jar->cookiesForUrl(url).isEmpty());
    }

    void testCredentialsAskedIsRelayed()
    {
        auto account = Account::create();
        auto *creds = new TestCredentials;
        account->setCredentials(creds);
        QSignalSpy asked(account.data(), &Account::credentialsAsked);
        // Asked on the credentials, answered by the account: listeners need to connect to the
        // account alone and get the credentials as the argument.
        creds->askFromUser();
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.first().first().value<AbstractCredentials *>(), creds);
    }

    void testCapabilities()
    {
        auto account = Account::create();
        // Until the server has sent theming, the colours come from the theme, with white text.
        QCOMPARE(account->headerColor(), Theme::defaultColor());
        QCOMPARE(account->headerTextColor(), QColor(Qt::white));

        QSignalSpy changed(account.data(), &Account::capabilitiesChanged);
        const QVariantMap caps{
            {QStringLiteral("theming"),
             QVariantMap{{QStringLiteral("color"), QStringLiteral("#0082c9")},
                         {QStringLiteral("color-text"), QStringLiteral("#000000")}}},
            {QStringLiteral("support"),
             QVariantMap{
                 {QStringLiteral("hasValidSubscription"), true},
                 {QStringLiteral("desktopEnterpriseChannel"), QStringLiteral("enterprise")}}},
        };
        account->setCapabilities(caps);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(account->headerColor(), QColor(QStringLiteral("#0082c9")));
        QCOMPARE(account->headerTextColor(), QColor(Qt::black));
        QVERIFY(account->serverHasValidSubscription());
        QVERIFY(account->capabilities().serverHasValidSubscription());
        // A newly created ConfigFile finds the values, so setCapabilities() has written them to
        // the configuration and not just kept them in the account.
        QCOMPARE(ConfigFile().desktopEnterpriseChannel(), QStringLiteral("enterprise"));
        QVERIFY(ConfigFile().serverHasValidSubscription());

        // Colours the server does not give keep the ones before.
        account->setCapabilities({});
        // An empty map is still announced as a change.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(account->headerColor(), QColor(QStringLiteral("#0082c9")));
        // The subscription works the other way round from the colours: if the server no longer
        // mentions it, it counts as gone, in the account and in the configuration.
        QVERIFY(!account->serverHasValidSubscription());
        QVERIFY(!ConfigFile().serverHasValidSubscription());
    }

    void testAccentColor()
    {
        auto account = Account::create();
        account->setCapabilities(
            {{QStringLiteral("theming"),
              QVariantMap{{QStringLiteral("color"), QStringLiteral("#101010")}}}});
        QCOMPARE(account->accentColor(), QColor(QStringLiteral("#101010"))); // dark: as it is

        account->setCapabilities(
            {{QStringLiteral("theming"),
              QVariantMap{{QStringLiteral("color"), QStringLiteral("#f0f0f0")}}}});
        const QColor light(QStringLiteral("#f0f0f0"));
        // The lighter the colour, the more it is darkened. A darkness of 0.25 gives a = int(0.75 *
        // 8) = 6 and a factor of 6 * 6 + 125 = 161, so the brightness is divided by 1.61. For a
        // darkness from 0 to 1 the factor lies between 125 and 189, which always darkens.
        const int a = static_cast<int>((1.0 - Theme::getColorDarkness(light)) * 8.0);
        // Guards the test itself: if the theme called this colour dark, it would be returned as it
        // is and the formula would go untested.
        QVERIFY(!Theme::isDarkColor(light));
        QCOMPARE(account->accentColor(), light.darker(a * a + 125));
    }

    void testAppPasswordInTheCredentialStore()
    {
        // The login name and the user id differ: all three operations must still meet the
        // same entry.
        auto account
            = makeAccount(QStringLiteral("https://cloud.example.org"), QStringLiteral("alice-id"));
        // An account without an id writes no password, see testAppPasswordNotWritten().
        account->setId(QStringLiteral("7"));
        account->setCredentials(new TestCredentials(QStringLiteral("alice@example.org")));
        // Written out in full so that a change of the key format is noticed, since entries stored
        // under the old format would no longer be found. It holds the application name, the login
        // name and not the user id, the URL with a closing slash, and the account id.
        const QString key = QCoreApplication::applicationName()
            + QStringLiteral("_alice@example.org_app-password:https://cloud.example.org/:7");

        // Contains characters outside ASCII, so a wrong encoding on the way in or out would show.
        const QString secret = QStringLiteral("pässwörd-✓");
        account->writeAppPasswordOnce(secret);
        // The write runs in the background and reports nothing here, so the store is polled until
        // the entry appears.
        QTRY_VERIFY_WITH_TIMEOUT(readStore(key).has_value(), 10000);
        QCOMPARE(readStore(key).value(), secret.toUtf8());

        QSignalSpy retrieved(account.data(), &Account::appPasswordRetrieved);
        account->retrieveAppPassword();
        QVERIFY(retrieved.wait(10000));
        // takeFirst() also empties the spy, so the later retrieval is again the first entry.
        QCOMPARE(retrieved.takeFirst().first().toString(), secret);

        // Once per account object: a second write changes nothing.
        account->writeAppPasswordOnce(QStringLiteral("other"));
        // Nothing signals a write that does not happen, so some time is given for a wrong one to
        // arrive.
        QTest::qWait(200);
        QCOMPARE(readStore(key).value(), secret.toUtf8());

        account->deleteAppPassword();
        QTRY_VERIFY_WITH_TIMEOUT(!readStore(key).has_value(), 10000);
        account->retrieveAppPassword();
        QVERIFY(retrieved.wait(10000));
        // A missing entry is answered too, with an empty password; callers waiting for the signal
        // do not hang.
        QCOMPARE(retrieved.takeFirst().first().toString(), QString());

        // After a delete the next write goes through.
        QTest::qWait(100);
        account->writeAppPasswordOnce(QStringLiteral("again"));
        QTRY_VERIFY_WITH_TIMEOUT(readStore(key).has_value(), 10000);
        QCOMPARE(readStore(key).value(), QByteArray("again"));
        // The credential store is not part of the temporary directory, so the test has to remove
        // its entry itself.
        account->deleteAppPassword();
        QTRY_VERIFY_WITH_TIMEOUT(!readStore(key).has_value(), 10000);
    }

    void testAppPasswordNotWritten_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        // Each row leaves out one of the two things a write needs; the other one is given.
        QTest::newRow("no account id") << ""
                                       << "secret";
        QTest::newRow("no password") << "8"
                                     << "";
    }

    void testAppPasswordNotWritten()
    {
        QFETCH(QString, id);
        QFETCH(QString, password);
        auto account
            = makeAccount(QStringLiteral("https://nowrite.example.org"), QStringLiteral("dora"));
        account->setId(id);
        account->writeAppPasswordOnce(password);
        QTest::qWait(300);
        // Built from the id of the row, so the empty id is looked up under its own key too. No
        // credentials are set, so the user part is the user id.
        const QString key = AbstractCredentials::keychainKey(
            account->url().toString(), QStringLiteral("dora_app-password"), id);
        QVERIFY(!readStore(key).has_value());

        // The flag stayed clear: with what was missing given, the write happens.
        account->setId(QStringLiteral("8"));
        // Had the refused call counted as the one write allowed, this one would be ignored and the
        // entry would not appear.
        account->writeAppPasswordOnce(QStringLiteral("secret"));
        const QString realKey = AbstractCredentials::keychainKey(
            account->url().toString(), QStringLiteral("dora_app-password"), QStringLiteral("8"));
        QTRY_VERIFY_WITH_TIMEOUT(readStore(realKey).has_value(), 10000);
        // Removes the entry again, so the next row starts without one under the same key.
        account->deleteAppPassword();
        QTRY_VERIFY_WITH_TIMEOUT(!readStore(realKey).has_value(), 10000);
    }

    void testInvalidCredentialsAskForTheAppPassword()
    {
        auto account = Account::create(); // no URL: nothing to look up, still an answer
        QSignalSpy retrieved(account.data(), &Account::appPasswordRetrieved);
        QSignalSpy invalid(account.data(), &Account::invalidCredentials);
        account->handleInvalidCredentials();
        // This signal arrives during the call itself, before any lookup has been answered.
        QCOMPARE(invalid.count(), 1);
        // wait() sees only what is emitted from now on, so the answer has to come later through
        // the event loop, even with nothing to look up.
        QVERIFY(retrieved.wait(5000));
        QCOMPARE(retrieved.first().first().toString(), QString());
    }

    void testTlsDecisions()
    {
        QTemporaryDir dir;
        TestCertificate certificate;
        QVERIFY2(certificate.generate(dir.path()), qPrintable(certificate.errorString()));
        FakeServerHandler handler;
        FakeHttpServer server(&handler);
        // Has to be set before listen(), so that the first connection already meets the
        // certificate.
        server.setSslConfiguration(certificate.serverConfiguration());
        QVERIFY(server.listen());
        QUrl url = server.url();
        url.setPath(QStringLiteral("/status.php"));

        auto account = makeAccount(server.url().toString());
        // No handler is passed, so requests go through a network access manager and a full TLS
        // handshake.
        account->setCredentials(new TestCredentials(QStringLiteral("admin")));
        // Created after the account is set up, so it counts just the saves caused by the decisions
        // below.
        QSignalSpy saved(account.data(), &Account::wantsAccountSaved);

        // Sends one request and returns its error. The callback runs after start() but before the
        // event loop, so whatever it connects is in place before the handshake can begin.
        const auto get = [&account, &url](const std::function<void(GetJob *)> &whileRunning = {}) {
            auto job = std::make_unique<GetJob>(account, url);
            job->start();
            if (whileRunning)
                whileRunning(job.get());
            // On a timeout a different error is returned, so that it cannot be mistaken for a
            // failed handshake.
            if (!QTest::qWaitFor([&job] { return job->done; }, 10000))
                return QNetworkReply::TimeoutError;
            // Without this an open connection could be used again, and the next request would
            // involve no decision at all.
            account->clearQNAMCache(); // the next request shakes hands again
            return job->error;
        };

        // No handler: the request fails.
        QCOMPARE(get(), QNetworkReply::SslHandshakeFailedError);

        auto *sslHandler = new TestSslErrorHandler;
        account->setSslErrorHandler(sslHandler);

        // Refused: remembered, the handler is not asked again, until the list is reset.
        QCOMPARE(get(), QNetworkReply::SslHandshakeFailedError);
        QCOMPARE(sslHandler->calls, 1);
        QCOMPARE(get(), QNetworkReply::SslHandshakeFailedError);
        // The second failure comes from the remembered refusal, so the count stays at 1.
        QCOMPARE(sslHandler->calls, 1);
        // Otherwise the refusal would still be in force below, and the handler would not get the
        // chance to accept.
        account->resetRejectedCertificates();

        // Accepted for this time only: nothing to save.
        sslHandler->accept = true;
        QCOMPARE(get(), QNetworkReply::NoError);
        QCOMPARE(sslHandler->calls, 2);
        // The handler accepted without handing back a certificate, so nothing is kept and a later
        // handshake will ask again.
        QVERIFY(account->approvedCerts().isEmpty());
        QCOMPARE(saved.count(), 0);

        // Accepted for good, while the job's timer waits for the answer.
        sslHandler->addCertificates = true;
        // Both flags start with the opposite of what is expected, so the checks fail as well if a
        // callback does not run.
        bool timerWasRunning = true;
        bool timerRunsAgain = false;
        // Set by the callback passed to get(), because the handler is not told which job it is
        // deciding for. It is valid only while that request runs.
        GetJob *current = nullptr;
        sslHandler->duringCall = [&] {
            // The reply carries its timer in the "timer" property, where ReplyTimerPause looks for
            // it as well.
            auto *timer = current->reply()->property("timer").value<QTimer *>();
            // In a lambda QVERIFY leaves just the lambda; the test goes on with the failure
            // recorded.
            QVERIFY(timer);
            timerWasRunning = timer->isActive();
        };
        QCOMPARE(get([&](GetJob *job) {
                     current = job;
                     // encrypted() follows a completed handshake. By then the decision has been
                     // made and the time limit must be in force again.
                     connect(job->reply(), &QNetworkReply::encrypted, job, [&timerRunsAgain, job] {
                         timerRunsAgain
                             = job->reply()->property("timer").value<QTimer *>()->isActive();
                     });
                 }),
                 QNetworkReply::NoError);
        QCOMPARE(sslHandler->calls, 3);
        // The timer stands still while the handler decides, so a user who thinks for a long time
        // does not make the job time out.
        QVERIFY(!timerWasRunning);
        QVERIFY(timerRunsAgain);
        QCOMPARE(account->approvedCerts(), QList<QSslCertificate>{certificate.certificate()});
        // The earlier acceptance saved nothing, so this one save belongs to the newly approved
        // certificate.
        QCOMPARE(saved.count(), 1);
    }

    void testReplyTimerPause()
    {
        QTimer timer;
        // Long enough not to fire during the test, so only the pause can stop it.
        timer.start(100000);
        QNetworkAccessManager nam;
        // The reply is needed just to carry the property; whether its connection works is of no
        // interest.
        std::unique_ptr<QNetworkReply> reply(
            nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:9/")))));
        {
            ReplyTimerPause noTimer(reply.get()); // no "timer" property: nothing happens
            QVERIFY(timer.isActive());
        }
        reply->setProperty("timer", QVariant::fromValue(&timer));
        {
            // Stops the timer on construction and starts it again on destruction, so each way out
            // of the scope resumes it.
            ReplyTimerPause pause(reply.get());
            QVERIFY(!timer.isActive());
        }
        QVERIFY(timer.isActive());
        // The timer resumes with its full interval and not with the time that was left.
        QCOMPARE(timer.interval(), 100000);
        reply->abort();
    }

    void testProxySettings()
    {
        const QNetworkProxy applicationProxy(QNetworkProxy::HttpProxy,
                                             QStringLiteral("app-proxy.example.org"), 8080,
                                             QStringLiteral("appuser"), QStringLiteral("apppw"));
        // Applies to the whole process, so it is undone at the end of the test.
        QNetworkProxy::setApplicationProxy(applicationProxy);

        auto account = Account::create();
        // Without credentials the account has no access manager whose proxy could be checked.
        account->setCredentials(new TestCredentials);
        QSignalSpy settingChanged(account.data(), &Account::networkProxySettingChanged);
        QSignalSpy hostChanged(account.data(), &Account::proxyHostNameChanged);

        using Setting = Account::AccountNetworkProxySetting;
        account->setProxySettings(Setting::AccountSpecificProxy, QNetworkProxy::Socks5Proxy,
                                  QStringLiteral("own.example.org"), 1080, true,
                                  QStringLiteral("me"), QStringLiteral("pw"));
        QCOMPARE(settingChanged.count(), 1);
        QNetworkProxy used = account->networkAccessManager()->proxy();
        QCOMPARE(used.type(), QNetworkProxy::Socks5Proxy);
        QCOMPARE(used.hostName(), QStringLiteral("own.example.org"));
        QCOMPARE(used.port(), 1080);
        QCOMPARE(used.user(), QStringLiteral("me"));
        QVERIFY(account->proxyNeedsAuth());

        // In account-specific mode a single setter reaches the access manager at once, without
        // another call of setProxySettings().
        account->setProxyHostName(QStringLiteral("other.example.org"));
        QCOMPARE(account->networkAccessManager()->proxy().hostName(),
                 QStringLiteral("other.example.org"));

        // The global setting takes the application's proxy and ignores the values given.
        account->setProxySettings(Setting::GlobalProxy, QNetworkProxy::Socks5Proxy,
                                  QStringLiteral("ignored.example.org"), 1, false,
                                  QStringLiteral("x"), QStringLiteral("y"));
        QCOMPARE(settingChanged.count(), 2);
        QCOMPARE(account->networkAccessManager()->proxy(), applicationProxy);
        // The application's values are also copied into the account's own fields, so its getters
        // show the proxy in use.
        QCOMPARE(account->proxyType(), QNetworkProxy::HttpProxy);
        QCOMPARE(account->proxyHostName(), QStringLiteral("app-proxy.example.org"));
        QCOMPARE(account->proxyPort(), 8080);
        QCOMPARE(account->proxyUser(), QStringLiteral("appuser"));
        QCOMPARE(account->proxyPassword(), QStringLiteral("apppw"));
        // False was passed with the global setting, but the flag from the first call remains.
        QVERIFY(account->proxyNeedsAuth()); // untouched

        // The calls above may have emitted the signal already, so only the difference counts.
        const int hostChanges = hostChanged.count();
        account->setProxyHostName(QStringLiteral("only-stored.example.org"));
        QCOMPARE(hostChanged.count(), hostChanges + 1);
        // With the global setting a setter stores the value and emits its signal, but the access
        // manager keeps the application's proxy.
        QCOMPARE(account->networkAccessManager()->proxy().hostName(),
                 QStringLiteral("app-proxy.example.org"));

        // Otherwise requests of later tests would be sent to a proxy that does not exist.
        QNetworkProxy::setApplicationProxy(QNetworkProxy());
    }

    void testTransferLimits()
    {
        auto account = Account::create();
        using Limit = Account::AccountNetworkTransferLimitSetting;
        QCOMPARE(account->uploadLimitSetting(), Limit::GlobalLimit);
        QSignalSpy changed(account.data(), &Account::uploadLimitChanged);
        // setProperty() returns false for an unknown name or a value that does not fit, so this
        // also checks the declaration of the property. The second write of 500 changes nothing and
        // must not emit.
        QVERIFY(account->setProperty("uploadLimit", 500u));
        QVERIFY(account->setProperty("uploadLimit", 500u));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(account->uploadLimit(), 500u);
    }

    void testSharedFromThis()
    {
        QPointer<Account> raw;
        {
            auto account = Account::create();
            raw = account.data();
            // The account can hand out a shared pointer to itself that shares ownership with the
            // one from create().
            QCOMPARE(account->sharedFromThis(), account);
            QVERIFY(account->e2e());
            // The object has no QObject parent, so it is not deleted as a child of the account and
            // its lifetime has to be managed in another way.
            QCOMPARE(account->e2e()->parent(), nullptr);
        }
        // Would fail if the account, or something it owns, held a shared pointer back to it and so
        // kept it alive.
        QVERIFY(!raw); // the last holder let go
    }
};

// The moc file included below also covers TestCredentials and GetJob, which are declared in this
// source file with Q_OBJECT.
QTEST_GUILESS_MAIN(TestAccount)
#include "testaccount.moc"
