// Browser-login credentials with the real credential store: everything written and read back,
// entries of the older key form moved, the CA certificate limit, what forgetting removes; the
// access manager's headers and client certificate on requests to the test server; and the
// re-login dialog's two endings.
#include "accounts/accountmanager.h"
#include "config/theme.h"
#include "credentialstoreentry.h"
#include "creds/httpcredentials.h"
#include "creds/webflowcredentials.h"
#include "creds/webflowcredentialsdialog.h"
#include "desktopaccountfixture.h"
#include "testcertificate.h"
#include "testutils.h"
#include "transfers/getfilejob.h"
#include "transfers/lanereply.h"
#include "utility.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using ZAV::AbstractCredentials;
using ZAV::WebFlowCredentials;

namespace {

// An account with an id and a user in its settings, as a restored one has, and credentials.
ZAV::AccountPtr accountWith(const QUrl &url, const QString &id, AbstractCredentials *credentials)
{
    ZAV::AccountPtr account = ZAV::AccountManager::createAccount();
    account->setUrl(url);
    account->setId(id);
    account->setDavUser(QStringLiteral("admin"));
    account->setCredentials(credentials);
    account->setCredentialSetting(QStringLiteral("user"), QStringLiteral("admin"));
    return account;
}

QString entry(const QUrl &url, const QString &name, const QString &id)
{
    return AbstractCredentials::keychainKey(url.toString(), name, id);
}

// An endpoint without login that answers with the request's headers.
void serveHeaders(FakeServer::FakeServerHandler &handler)
{
    handler.addRoute(
        "GET", QRegularExpression(QStringLiteral("^/tavrel/headers$")),
        [](const FakeServer::FakeRequest &request) {
            QJsonObject headers;
            for (const auto &header : request.headers)
                headers.insert(QString::fromLatin1(header.first.toLower()),
                               QString::fromUtf8(header.second));
            return FakeServer::FakeResponse(200, QJsonDocument(headers).toJson(),
                                            "application/json");
        },
        false);
}

QJsonObject echoedHeaders(QNetworkReply *reply)
{
    return QJsonDocument::fromJson(reply->readAll()).object();
}

QNetworkReply *getAndWait(QNetworkAccessManager *manager, QNetworkRequest request)
{
    request.setRawHeader("OCS-APIREQUEST", "true");
    QNetworkReply *reply = manager->get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    return reply;
}

QWidget *visibleDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<ZAV::WebFlowCredentialsDialog *>(widget) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace

class TestWebFlowCredentials : public QObject
{
    Q_OBJECT

    QTemporaryDir _folder;
    std::vector<FakeServer::TestCertificate> _certificates;

    const FakeServer::TestCertificate &certificate(size_t index)
    {
        while (_certificates.size() <= index) {
            FakeServer::TestCertificate generated;
            const QString dir = _folder.filePath(QString::number(_certificates.size()));
            QDir().mkpath(dir);
            if (!generated.generate(dir))
                qFatal("%s", qPrintable(generated.errorString()));
            _certificates.push_back(generated);
        }
        return _certificates.at(index);
    }

    QList<QSslCertificate> caCertificates(int count)
    {
        QList<QSslCertificate> list;
        for (int i = 0; i < count; ++i)
            list.append(certificate(size_t(i) + 1).certificate());
        return list;
    }

private slots:
    void testEverythingComesBack()
    {
        const QUrl url(QStringLiteral("http://127.0.0.1:9/"));
        const auto cas = caCertificates(2);
        auto *written = new WebFlowCredentials(
            QStringLiteral("admin"), QStringLiteral("app-secret"), certificate(0).certificate(),
            certificate(0).privateKey(), cas);
        const ZAV::AccountPtr writer = accountWith(url, QStringLiteral("5"), written);
        written->persist();
        QVERIFY(CredentialStoreEntry::waitFor(
            entry(url, QStringLiteral("admin"), QStringLiteral("5")), QKeychain::NoError));

        auto *read = new WebFlowCredentials;
        const ZAV::AccountPtr reader = accountWith(url, QStringLiteral("5"), read);
        QSignalSpy fetched(read, &AbstractCredentials::fetched);
        read->fetchFromKeychain();
        QVERIFY(fetched.wait(10000));
        QVERIFY(read->ready());
        QVERIFY(read->wasFetched());
        QCOMPARE(read->user(), QStringLiteral("admin"));
        QCOMPARE(read->password(), QStringLiteral("app-secret"));
        QCOMPARE(read->clientCertificate(), certificate(0).certificate());
        QCOMPARE(read->clientKey().toPem(), certificate(0).privateKey().toPem());
        QCOMPARE(read->caCertificates(), cas);
    }

    void testOlderKeyFormIsMoved()
    {
        const QUrl url(QStringLiteral("http://127.0.0.1:10/"));
        const QString id = QStringLiteral("6");
        CredentialStoreEntry::write(entry(url, QStringLiteral("admin"), QString()), "old-secret");
        CredentialStoreEntry::write(
            entry(url, QStringLiteral("admin_clientCertificatePEM"), QString()),
            certificate(0).certificate().toPem());

        auto *read = new WebFlowCredentials;
        const ZAV::AccountPtr account = accountWith(url, id, read);
        QSignalSpy fetched(read, &AbstractCredentials::fetched);
        read->fetchFromKeychain();
        QVERIFY(fetched.wait(10000));
        QVERIFY(read->ready());
        QCOMPARE(read->password(), QStringLiteral("old-secret"));
        QCOMPARE(read->clientCertificate(), certificate(0).certificate());

        // Written again with the account id, and gone under the old names.
        QVERIFY(CredentialStoreEntry::waitFor(entry(url, QStringLiteral("admin"), id),
                                              QKeychain::NoError));
        QVERIFY(CredentialStoreEntry::waitFor(
            entry(url, QStringLiteral("admin_clientCertificatePEM"), id), QKeychain::NoError));
        QVERIFY(CredentialStoreEntry::waitFor(entry(url, QStringLiteral("admin"), QString()),
                                              QKeychain::EntryNotFound));
    }

    void testMissingPasswordIsNotReady()
    {
        auto *read = new WebFlowCredentials;
        const ZAV::AccountPtr account
            = accountWith(QUrl(QStringLiteral("http://127.0.0.1:11/")), QStringLiteral("7"), read);
        QSignalSpy fetched(read, &AbstractCredentials::fetched);
        read->fetchFromKeychain();
        QVERIFY(fetched.wait(10000));
        QCOMPARE(fetched.count(), 1);
        QVERIFY(!read->ready());
        QVERIFY(read->wasFetched());
    }

    void testAtMostTenCaCertificates()
    {
        const QUrl url(QStringLiteral("http://127.0.0.1:12/"));
        const auto cas = caCertificates(11);
        auto *written = new WebFlowCredentials(QStringLiteral("admin"), QStringLiteral("p"),
                                               QSslCertificate(), QSslKey(), cas);
        const ZAV::AccountPtr writer = accountWith(url, QStringLiteral("8"), written);
        QTest::ignoreMessage(QtWarningMsg,
                             "Maximum client CA cert count exceeded while writing slot 10 "
                             "cutting off after 10 certs");
        written->persist();
        QVERIFY(CredentialStoreEntry::waitFor(
            entry(url, QStringLiteral("admin"), QStringLiteral("8")), QKeychain::NoError));
        QCOMPARE(
            CredentialStoreEntry::read(
                entry(url, QStringLiteral("admin_clientCaCertificatePEM9"), QStringLiteral("8")))
                .error,
            QKeychain::NoError);
        QCOMPARE(
            CredentialStoreEntry::read(
                entry(url, QStringLiteral("admin_clientCaCertificatePEM10"), QStringLiteral("8")))
                .error,
            QKeychain::EntryNotFound);

        auto *read = new WebFlowCredentials;
        const ZAV::AccountPtr reader = accountWith(url, QStringLiteral("8"), read);
        QSignalSpy fetched(read, &AbstractCredentials::fetched);
        read->fetchFromKeychain();
        QVERIFY(fetched.wait(10000));
        QCOMPARE(read->caCertificates(), cas.mid(0, 10));
    }

    void testForgetting_data()
    {
        QTest::addColumn<bool>("wipe");
        QTest::newRow("sign out") << false;
        QTest::newRow("remote wipe") << true;
    }

    void testForgetting()
    {
        QFETCH(bool, wipe);
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(wipe ? 13 : 14));
        const QString id = QStringLiteral("9");
        auto *credentials = new WebFlowCredentials(
            QStringLiteral("admin"), QStringLiteral("secret"), certificate(0).certificate(),
            certificate(0).privateKey(), caCertificates(1));
        const ZAV::AccountPtr account = accountWith(url, id, credentials);
        credentials->persist();
        const QStringList material{entry(url, QStringLiteral("admin_clientCertificatePEM"), id),
                                   entry(url, QStringLiteral("admin_clientKeyPEM"), id),
                                   entry(url, QStringLiteral("admin_clientCaCertificatePEM0"), id)};
        const QString password = entry(url, QStringLiteral("admin"), id);
        QVERIFY(CredentialStoreEntry::waitFor(password, QKeychain::NoError));
        for (const QString &key : material)
            QVERIFY(CredentialStoreEntry::waitFor(key, QKeychain::NoError));

        if (wipe)
            account->setRemoteWipeRequested_HACK();
        credentials->forgetSensitiveData();
        QVERIFY(!credentials->ready());
        QVERIFY(credentials->password().isEmpty());
        QVERIFY(CredentialStoreEntry::waitFor(password, QKeychain::EntryNotFound));
        // A wipe takes the client certificate and its key too, each deletion a round trip of
        // its own; without one they stay, also once their deletion would have been done.
        if (wipe) {
            for (const QString &key : material)
                QVERIFY(CredentialStoreEntry::waitFor(key, QKeychain::EntryNotFound));
        } else {
            QTest::qWait(300);
            for (const QString &key : material)
                QCOMPARE(CredentialStoreEntry::read(key).error, QKeychain::NoError);
        }
    }

    // As the account's own manager sends it, for a lane; nothing with a client certificate.
    void testLaneAuthorization()
    {
        const WebFlowCredentials plain(QStringLiteral("admin"), QStringLiteral("app-pass"),
                                       QSslCertificate(), QSslKey(), {});
        QCOMPARE(plain.laneAuthorization(),
                 QByteArray("Basic ") + QByteArray("admin:app-pass").toBase64());
        const WebFlowCredentials withCertificate(
            QStringLiteral("admin"), QStringLiteral("app-pass"), certificate(0).certificate(),
            certificate(0).privateKey(), caCertificates(1));
        QVERIFY(withCertificate.laneAuthorization().isEmpty());
        const WebFlowCredentials signedOut;
        QVERIFY(signedOut.laneAuthorization().isEmpty());
    }

    // A lane's request that left with the password of before a new login: the refusal goes
    // to the account's own manager, which sends it with the new one, and the account's
    // credentials stand.
    void testLaneRequestAcrossANewLogin()
    {
        DesktopAccountServer server;
        server.handler().tree().insertFile(QStringLiteral("f.txt"), "after the new login");
        const QString path = server.handler().davPath(QStringLiteral("f.txt"));
        auto *credentials = new WebFlowCredentials(QStringLiteral("admin"), QStringLiteral("old"));
        const ZAV::AccountPtr account = accountWith(server.url(), QStringLiteral("3"), credentials);
        credentials->askFromUser();
        QTRY_VERIFY_WITH_TIMEOUT(credentials->askDialog(), 10000);
        // The user completes the new login while the request is on its way.
        server.handler().setRequestHook(
            [&](const FakeServer::FakeRequest &request) -> std::optional<FakeServer::FakeResponse> {
                if (request.verb == "GET" && request.path() == path && credentials->askDialog())
                    emit credentials->askDialog()->urlCatched(QStringLiteral("admin"),
                                                              server.appPassword(), QString());
                return std::nullopt;
            });

        TestUtils::LogCapture log(TestUtils::LogCapture::PassOnAll);
        QBuffer device;
        QVERIFY(device.open(QIODevice::WriteOnly));
        auto *job = new ZAV::GETFileJob(account, QStringLiteral("f.txt"), &device, {}, {}, 0);
        job->setLane(std::make_shared<ZAV::TransferLane>());
        QSignalSpy done(job, &ZAV::GETFileJob::finishedSignal);
        QSignalSpy invalid(account.data(), &ZAV::Account::invalidCredentials);
        job->start();
        QVERIFY(qobject_cast<ZAV::LaneReply *>(job->reply()));
        QVERIFY(done.wait(20000));
        QCOMPARE(job->transferError(), QNetworkReply::NoError);
        QCOMPARE(device.data(), QByteArray("after the new login"));
        QCOMPARE(invalid.count(), 0);
        QVERIFY(credentials->ready());
        const auto gets = server.handler().requests("GET", path);
        QCOMPARE(gets.size(), 2);
        QCOMPARE(gets.at(0).status, 401);
        QCOMPARE(gets.at(1).status, 200);
        QCOMPARE(log.count(QStringLiteral(" in a lane, has X-Request-ID")), 1);
        server.handler().setRequestHook({});
    }

    void testRequestHeaders_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("dontAdd");
        QTest::addColumn<bool>("otherHost");
        QTest::addColumn<bool>("authorized");
        QTest::newRow("account's server") << "app-pass" << false << false << true;
        QTest::newRow("do not add") << "app-pass" << true << false << false;
        QTest::newRow("empty password") << "" << false << false << false;
        QTest::newRow("another server") << "app-pass" << false << true << false;
    }

    void testRequestHeaders()
    {
        QFETCH(QString, password);
        QFETCH(bool, dontAdd);
        QFETCH(bool, otherHost);
        QFETCH(bool, authorized);

        DesktopAccountServer server;
        serveHeaders(server.handler());
        auto *credentials = new WebFlowCredentials(QStringLiteral("admin"), password,
                                                   certificate(0).certificate(),
                                                   certificate(0).privateKey(), caCertificates(1));
        const ZAV::AccountPtr account = accountWith(server.url(), QStringLiteral("3"), credentials);

        QUrl url = ZAV::Utility::concatUrlPath(server.url(), QStringLiteral("/tavrel/headers"));
        // The same server under another name is another server to the client.
        if (otherHost)
            url.setHost(QStringLiteral("localhost"));
        QNetworkRequest request(url);
        if (dontAdd)
            request.setAttribute(ZAV::HttpCredentials::DontAddCredentialsAttribute, true);
        QNetworkReply *reply = getAndWait(account->networkAccessManager(), request);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        const QJsonObject headers = echoedHeaders(reply);
        const QString expected = QStringLiteral("Basic ")
            + QString::fromLatin1(QByteArray("admin:" + password.toUtf8()).toBase64());
        QCOMPARE(headers.value(QStringLiteral("authorization")).toString(),
                 authorized ? expected : QString());
        // The client certificate goes with every request, also without the header.
        const QSslConfiguration configuration = reply->request().sslConfiguration();
        QCOMPARE(configuration.localCertificate(), certificate(0).certificate());
        QVERIFY(configuration.caCertificates().contains(certificate(1).certificate()));
        reply->deleteLater();
    }

    void testStillValid()
    {
        DesktopAccountServer server;
        auto *credentials = new WebFlowCredentials(QStringLiteral("admin"), server.appPassword());
        const ZAV::AccountPtr account = accountWith(server.url(), QStringLiteral("3"), credentials);
        QNetworkReply *missing = getAndWait(
            account->networkAccessManager(),
            QNetworkRequest(ZAV::Utility::concatUrlPath(server.url(), QStringLiteral("/nothing"))));
        QCOMPARE(missing->error(), QNetworkReply::ContentNotFoundError);
        QVERIFY(credentials->stillValid(missing));

        auto *wrong = new WebFlowCredentials(QStringLiteral("admin"), QStringLiteral("wrong"));
        const ZAV::AccountPtr refused = accountWith(server.url(), QStringLiteral("4"), wrong);
        QNetworkReply *denied = getAndWait(
            refused->networkAccessManager(),
            QNetworkRequest(ZAV::Utility::concatUrlPath(server.url(), server.handler().davPath())));
        QCOMPARE(denied->error(), QNetworkReply::AuthenticationRequiredError);
        QVERIFY(!wrong->stillValid(denied));
        missing->deleteLater();
        denied->deleteLater();
    }

    void testReloginDialogCancelled()
    {
        DesktopAccountServer server;
        auto *credentials = new WebFlowCredentials(QStringLiteral("admin"), server.appPassword());
        const ZAV::AccountPtr account = accountWith(server.url(), QStringLiteral("3"), credentials);
        QSignalSpy asked(credentials, &AbstractCredentials::asked);
        credentials->askFromUser();
        QTRY_VERIFY_WITH_TIMEOUT(visibleDialog(), 10000);
        const auto *info = visibleDialog()->findChild<QLabel *>(QStringLiteral("infoLabel"));
        QCOMPARE(info->text(),
                 QStringLiteral("You have been logged out of your account admin at %1. Please "
                                "login again.")
                     .arg(server.url().toDisplayString()));

        QTest::ignoreMessage(QtInfoMsg, "User cancelled reauth!");
        visibleDialog()->close();
        QCOMPARE(asked.count(), 1);
        QTRY_VERIFY(!credentials->askDialog());
        QTest::qWait(100);
        QCOMPARE(asked.count(), 1);
    }

    void testReloginDialogCompleted()
    {
        DesktopAccountServer server;
        auto *credentials = new WebFlowCredentials(QStringLiteral("admin"), QStringLiteral("old"));
        const ZAV::AccountPtr account = accountWith(server.url(), QStringLiteral("3"), credentials);
        QSignalSpy asked(credentials, &AbstractCredentials::asked);
        credentials->askFromUser();
        QTRY_VERIFY_WITH_TIMEOUT(credentials->askDialog(), 10000);
        emit credentials->askDialog()->urlCatched(QStringLiteral("admin"), QStringLiteral("new"),
                                                  QString());
        QCOMPARE(asked.count(), 1);
        QVERIFY(credentials->ready());
        QCOMPARE(credentials->password(), QStringLiteral("new"));
        QVERIFY(!credentials->askDialog());
        QTest::qWait(100);
        QCOMPARE(asked.count(), 1);
        QVERIFY(!visibleDialog());
        QVERIFY(CredentialStoreEntry::waitFor(
            entry(server.url(), QStringLiteral("admin"), QStringLiteral("3")), QKeychain::NoError));
    }
};

QTEST_MAIN(TestWebFlowCredentials)
#include "testwebflowcredentials.moc"
