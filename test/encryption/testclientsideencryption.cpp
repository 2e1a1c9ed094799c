// The account's end-to-end encryption identity against the test server's encryption app and
// the real credential store (Secret Service in the test's private session): creating and
// registering a new identity, loading it again, restoring it from the server with the
// mnemonic, the failures of each step, forgetting it; CMS signatures against the openssl
// command line, with a forged signer; other users' certificates. The key material is checked
// with tools that are not ours: openssl for the request, the certificate and the keys,
// Python for the wrapped private key.

#include "account/account.h"
#include "creds/abstractcredentials.h"
#include "creds/httpcredentials.h"
#include "cryptocheck.h"
#include "e2eeservice.h"
#include "encryption/clientsideencryption.h"
#include "encryption/encryptionhelper.h"
#include "encryption/passphraseprovider.h"
#include "encryption/wordlist.h"
#include "fixedpasswordcredentials.h"
#include "loopbackaccount.h"
#include "ocsenvelope.h"
#include "syncenginefixture.h"
#include "testutils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

#include <qt6keychain/keychain.h>

#include <memory>

using namespace ZAV;
using namespace FakeServer;
using CryptoCheck::run;

namespace {

using CertificateHash = QHash<QString, HalvixSslCertificate>;

const QString apiBase = QStringLiteral("/ocs/v2.php/apps/end_to_end_encryption/api/v2/");
const QStringList suffixes = {QStringLiteral("_e2e-certificate"), QStringLiteral("_e2e-public"),
                              QStringLiteral("_e2e-private"), QStringLiteral("_e2e-mnemonic")};

// The server and an account of its default user, over loopback HTTP or in process.
class Server
{
public:
    explicit Server(bool inProcess)
    {
        if (inProcess)
            _inProcess = std::make_unique<SyncEngineFixture>();
        else
            _loopback = std::make_unique<LoopbackAccount>();
        handler().mergeCapabilities(E2eeService::capabilities(QStringLiteral("2.0")));
        refresh();
        // Entries of separate tests never meet, also on the in-process server's one URL.
        account()->setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        account()->setAskUserForMnemonic(true);
        account()->setE2eEncryptionKeysGenerationAllowed(true);
        handler().clearRequestLog();
    }

    FakeServerHandler &handler()
    {
        return _loopback ? _loopback->handler() : _inProcess->handler();
    }
    E2eeService &e2ee() { return handler().e2ee(); }
    AccountPtr account() const { return _loopback ? _loopback->account() : _inProcess->account(); }
    QString user() const { return account()->davUser(); }

    void refresh()
    {
        if (_loopback)
            _loopback->takeServerState();
        else
            _inProcess->refreshServerState();
    }

    // Another account of the same user on the same server over HTTP, as a second device or
    // a fresh installation would have it.
    AccountPtr secondDevice(const QString &accountId)
    {
        AccountPtr other = Account::create();
        other->setUrl(account()->url());
        other->setDavUser(account()->davUser());
        other->setId(accountId);
        other->setAskUserForMnemonic(true);
        other->setE2eEncryptionKeysGenerationAllowed(true);
        other->setCredentials(
            new FixedPasswordCredentials(user(), handler().users().first().password));
        other->setServerVersion(handler().serverVersion());
        other->setCapabilities(handler().capabilities().toVariantMap());
        return other;
    }

    int requestCount(const QByteArray &verb, const QString &resource)
    {
        return int(handler().requests(verb, apiBase + resource).size());
    }

private:
    std::unique_ptr<LoopbackAccount> _loopback;
    std::unique_ptr<SyncEngineFixture> _inProcess;
};

// Answers the passphrase prompt from a script and keeps what it was asked.
class ScriptedPassphrase : public PassphraseProvider
{
public:
    // A null text (or none left) cancels.
    QStringList answers;
    QList<Request> asked;

    std::optional<QString> askForPassphrase(const Request &request) override
    {
        asked.append(request);
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        if (answer.isNull())
            return std::nullopt;
        return answer;
    }
};

struct StoreEntry
{
    QKeychain::Error error = QKeychain::NoError;
    QByteArray data;
};

StoreEntry readEntry(const QString &key)
{
    QKeychain::ReadPasswordJob job(QStringLiteral("Tavrel"));
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return {job.error(), job.binaryData()};
}

void writeEntry(const QString &key, const QByteArray &data)
{
    QKeychain::WritePasswordJob job(QStringLiteral("Tavrel"));
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    job.setBinaryData(data);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

QString ownKey(const AccountPtr &account, const QString &suffix)
{
    return AbstractCredentials::keychainKey(account->url().toString(),
                                            account->credentials()->user() + suffix, account->id());
}

QString userCertificateKey(const AccountPtr &account, const QString &userId)
{
    return AbstractCredentials::keychainKey(account->url().toString(),
                                            userId + QStringLiteral("_e2e-certificate"), userId);
}

// Runs the initialisation and returns the first value it ended with (nothing on time-out).
std::optional<bool> initialize(ClientSideEncryption *e2e, const AccountPtr &account,
                               int *finishedCount = nullptr)
{
    QSignalSpy finished(e2e, &ClientSideEncryption::initializationFinished);
    e2e->initialize(account);
    if (finished.isEmpty() && !finished.wait(60000))
        return std::nullopt;
    // Let whatever the run left going (credential-store writes) end.
    QTest::qWait(200);
    if (finishedCount)
        *finishedCount = int(finished.size());
    return finished.first().first().toBool();
}

QString passphraseOf(const QString &mnemonic)
{
    return QString(mnemonic).remove(QLatin1Char(' ')).toLower();
}

// The clear private key of the server's copy, with Python's PBKDF2 and AES-GCM.
QByteArray unwrapWithPython(const QByteArray &text, const QString &mnemonic)
{
    const QList<QByteArray> parts = text.split('|');
    if (parts.size() != 3)
        return {};
    const QByteArray key = CryptoCheck::pbkdf2Sha1(passphraseOf(mnemonic).toUtf8(),
                                                   QByteArray::fromBase64(parts.at(2)), 1024, 32);
    const QByteArray clear = CryptoCheck::aesGcmDecrypt(key, QByteArray::fromBase64(parts.at(1)),
                                                        QByteArray::fromBase64(parts.at(0)));
    return QByteArray::fromBase64(clear);
}

} // namespace

class TestClientSideEncryption : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

    QString writeTemp(const QString &name, const QByteArray &data)
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(data);
        return path;
    }

    static QByteArray newPrivateKey()
    {
        return run(QStringLiteral("openssl"),
                   {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                    QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048")})
            .out;
    }

    static QByteArray publicKeyOf(const QByteArray &privateKey)
    {
        return run(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-pubout")},
                   privateKey)
            .out;
    }

    // A new identity on the server, made by the account's own object.
    static bool createIdentity(Server &server)
    {
        return initialize(server.account()->e2e(), server.account()) == true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY2(CryptoCheck::havePythonCryptography(), "python3-cryptography is missing");
        qRegisterMetaType<CertificateHash>();
    }

    void testBaseUrl_data()
    {
        QTest::addColumn<QJsonValue>("version");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1.0") << QJsonValue(QStringLiteral("1.0")) << QStringLiteral("v1");
        QTest::newRow("1.2") << QJsonValue(QStringLiteral("1.2")) << QStringLiteral("v1");
        QTest::newRow("1.99") << QJsonValue(QStringLiteral("1.99")) << QStringLiteral("v1");
        QTest::newRow("2.0") << QJsonValue(QStringLiteral("2.0")) << QStringLiteral("v2");
        QTest::newRow("2.1") << QJsonValue(QStringLiteral("2.1")) << QStringLiteral("v2");
        QTest::newRow("disabled") << QJsonValue() << QStringLiteral("v1");
    }

    void testBaseUrl()
    {
        QFETCH(QJsonValue, version);
        QFETCH(QString, expected);
        AccountPtr account = Account::create();
        QVariantMap capabilities;
        if (!version.isNull())
            capabilities.insert(QStringLiteral("end-to-end-encryption"),
                                QVariantMap{{QStringLiteral("enabled"), true},
                                            {QStringLiteral("api-version"), version.toString()}});
        account->setCapabilities(capabilities);
        QCOMPARE(e2eeBaseUrl(account),
                 QStringLiteral("ocs/v2.php/apps/end_to_end_encryption/api/%1/").arg(expected));
    }

    void testBaseUrlWithoutAccount()
    {
        QTest::ignoreMessage(QtWarningMsg, "Account must be not null!");
        QCOMPARE(e2eeBaseUrl(AccountPtr()),
                 QStringLiteral("ocs/v2.php/apps/end_to_end_encryption/api/v1/"));
    }

    void testServerWithoutEncryption()
    {
        LoopbackAccount server;
        server.takeServerState();
        QSignalSpy finished(server.account()->e2e(), &ClientSideEncryption::initializationFinished);
        server.account()->e2e()->initialize(server.account());
        // At once, with neither the credential store nor the server asked.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), false);
        QTest::qWait(100);
        QVERIFY(server.handler().requestLog().isEmpty());
    }

    void testCreateIdentity_data()
    {
        QTest::addColumn<bool>("inProcess");
        QTest::newRow("over HTTP") << false;
        QTest::newRow("in process") << true;
    }

    // A fresh account on a server without keys: a new key pair, registered and stored.
    void testCreateIdentity()
    {
        QFETCH(bool, inProcess);
        Server server(inProcess);
        ClientSideEncryption *e2e = server.account()->e2e();

        TestUtils::LogCapture logs(TestUtils::LogCapture::PassOnWarnings);
        int finishedCount = 0;
        QCOMPARE(initialize(e2e, server.account(), &finishedCount), true);
        QCOMPARE(finishedCount, 1);
        QCOMPARE(server.requestCount("POST", QStringLiteral("public-key")), 1);
        QCOMPARE(server.requestCount("POST", QStringLiteral("private-key")), 1);

        // Twelve list words, single blanks between them.
        const QStringList words = e2e->mnemonic().split(QLatin1Char(' '));
        QCOMPARE(words.size(), 12);
        for (const QString &word : words)
            QVERIFY2(!word.isEmpty() && word == word.toLower(), qPrintable(e2e->mnemonic()));

        // The key pair as openssl sees it.
        const auto text
            = run(QStringLiteral("openssl"),
                  {QStringLiteral("pkey"), QStringLiteral("-noout"), QStringLiteral("-text")},
                  e2e->privateKey());
        QVERIFY2(text.ok(), text.err.constData());
        QVERIFY(text.out.contains("Private-Key: (2048 bit"));
        QVERIFY(text.out.contains("publicExponent: 65537"));
        QVERIFY(e2e->privateKey().startsWith("-----BEGIN PRIVATE KEY-----"));
        QCOMPARE(e2e->publicKey().toPem(), publicKeyOf(e2e->privateKey()));

        // The request: verified by openssl, signed with SHA-1, the subject in its order.
        const auto signRequests
            = server.handler().requests("POST", apiBase + QStringLiteral("public-key"));
        const QByteArray csr = E2eeService::formValue(signRequests.first().body, "csr");
        const auto req
            = run(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-noout"), QStringLiteral("-verify"),
                   QStringLiteral("-text"), QStringLiteral("-nameopt"), QStringLiteral("RFC2253")},
                  csr);
        QVERIFY2(req.ok(), req.err.constData());
        QVERIFY(QByteArray(req.out + req.err).contains("verify OK"));
        QVERIFY(req.out.contains("sha1WithRSAEncryption"));
        QVERIFY2(req.out.contains(QByteArray("Subject: CN=" + server.user().toUtf8()
                                             + ",O=Halvix,L=Utrecht,ST=Utrecht,C=NL")),
                 req.out.constData());

        // The certificate: issued for our key, by the server key.
        QCOMPARE(e2e->certificate().toPem(), server.e2ee().certificate(server.user()));
        QCOMPARE(e2e->certificate().publicKey(), e2e->publicKey());
        const QString caPath
            = writeTemp(QStringLiteral("ca.pem"), server.e2ee().serverCaCertificatePem());
        const QString certPath = writeTemp(QStringLiteral("cert.pem"), e2e->certificate().toPem());
        const auto verify
            = run(QStringLiteral("openssl"),
                  {QStringLiteral("verify"), QStringLiteral("-CAfile"), caPath, certPath});
        QVERIFY2(verify.ok(), QByteArray(verify.out + verify.err).constData());

        // The server's copy opens with the mnemonic, by Python's PBKDF2 and AES-GCM.
        const QByteArray wrapped = server.e2ee().privateKey(server.user());
        const QByteArray unwrapped = unwrapWithPython(wrapped, e2e->mnemonic());
        QCOMPARE(unwrapped, e2e->privateKey());
        const auto check
            = run(QStringLiteral("openssl"),
                  {QStringLiteral("pkey"), QStringLiteral("-check"), QStringLiteral("-noout")},
                  unwrapped);
        QVERIFY2(check.ok(), check.err.constData());

        // All four entries in the credential store.
        const AccountPtr account = server.account();
        QCOMPARE(readEntry(ownKey(account, QStringLiteral("_e2e-certificate"))).data,
                 e2e->certificate().toPem());
        QCOMPARE(readEntry(ownKey(account, QStringLiteral("_e2e-public"))).data,
                 e2e->publicKey().toPem());
        QCOMPARE(readEntry(ownKey(account, QStringLiteral("_e2e-private"))).data,
                 e2e->privateKey());
        QCOMPARE(
            QString::fromUtf8(readEntry(ownKey(account, QStringLiteral("_e2e-mnemonic"))).data),
            e2e->mnemonic());

        // Nothing of it in the log.
        const QString log = logs.all();
        QVERIFY(!log.contains(e2e->mnemonic()));
        QVERIFY(!log.contains(passphraseOf(e2e->mnemonic())));
        const QByteArray keyBody = e2e->privateKey().split('\n').value(1);
        QVERIFY(!keyBody.isEmpty());
        QVERIFY(!log.contains(QString::fromLatin1(keyBody)));
    }

    // A second call while a run goes on (the page's own lookup, then "Set up encryption"):
    // one key pair, registered once, and one finish that says it is new, also when the
    // first run had refused to make keys.
    void testCallWhileRunning_data()
    {
        QTest::addColumn<bool>("atTheEnd");
        QTest::newRow("while the lookup runs") << false;
        QTest::newRow("as the refused lookup ends") << true;
    }

    void testCallWhileRunning()
    {
        QFETCH(bool, atTheEnd);
        Server server(false);
        const AccountPtr account = server.account();
        ClientSideEncryption *e2e = account->e2e();
        const auto allowAndCall = [account, e2e] {
            account->setE2eEncryptionKeysGenerationAllowed(true);
            e2e->initialize(account);
        };
        QSignalSpy finished(e2e, &ClientSideEncryption::initializationFinished);
        account->setE2eEncryptionKeysGenerationAllowed(false);
        if (atTheEnd) {
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = connect(e2e, &ClientSideEncryption::sensitiveDataForgotten, this,
                            [once, allowAndCall] {
                                disconnect(*once);
                                allowAndCall();
                            });
        }
        e2e->initialize(account);
        if (!atTheEnd)
            allowAndCall();
        QVERIFY(finished.wait(60000));
        // A second run would announce its own end after the first.
        QTest::qWait(500);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(server.requestCount("POST", QStringLiteral("public-key")), 1);
        QCOMPARE(server.requestCount("POST", QStringLiteral("private-key")), 1);
        QCOMPARE(unwrapWithPython(server.e2ee().privateKey(server.user()), e2e->mnemonic()),
                 e2e->privateKey());
        QCOMPARE(e2e->certificate().toPem(), server.e2ee().certificate(server.user()));
    }

    // A second start finds everything in the credential store and asks nobody.
    void testLoadFromCredentialStore()
    {
        Server server(false);
        QVERIFY(createIdentity(server));
        const ClientSideEncryption *created = server.account()->e2e();

        const AccountPtr again = server.secondDevice(server.account()->id());
        auto provider = std::make_shared<ScriptedPassphrase>();
        again->e2e()->setPassphraseProvider(provider);
        server.handler().clearRequestLog();
        QCOMPARE(initialize(again->e2e(), again), false);
        QCOMPARE(again->e2e()->privateKey(), created->privateKey());
        QCOMPARE(again->e2e()->certificate(), created->certificate());
        QCOMPARE(again->e2e()->publicKey(), created->publicKey());
        QCOMPARE(again->e2e()->mnemonic(), created->mnemonic());
        QVERIFY(provider->asked.isEmpty());
        // Only the check that the server still has the keys.
        QCOMPARE(server.requestCount("GET", QStringLiteral("public-key")), 1);
        QCOMPARE(server.requestCount("GET", QStringLiteral("private-key")), 1);
        int apiRequests = 0;
        for (const auto &request : server.handler().requestLog())
            apiRequests += request.path.startsWith(apiBase) ? 1 : 0;
        QCOMPARE(apiRequests, 2);
    }

    // The loaded identity goes when the server lost the keys.
    void testServerLostTheKeys_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::newRow("certificate") << QStringLiteral("public-key");
        QTest::newRow("private key") << QStringLiteral("private-key");
    }

    void testServerLostTheKeys()
    {
        QFETCH(QString, resource);
        Server server(false);
        QVERIFY(createIdentity(server));
        const AccountPtr again = server.secondDevice(server.account()->id());
        if (resource == QLatin1String("public-key"))
            server.e2ee().setCertificate(server.user(), {});
        else
            server.e2ee().setPrivateKey(server.user(), {});
        QSignalSpy forgotten(again->e2e(), &ClientSideEncryption::sensitiveDataForgotten);
        QCOMPARE(initialize(again->e2e(), again), false);
        QVERIFY(forgotten.size() == 1 || forgotten.wait(10000));
        QVERIFY(!again->e2e()->sensitiveDataRemaining());
        QCOMPARE(readEntry(ownKey(again, QStringLiteral("_e2e-private"))).error,
                 QKeychain::EntryNotFound);
    }

    // The identity of another device comes from the server, unlocked with the mnemonic the
    // user types, however they type it.
    void testRestoreFromServer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("as generated") << QStringLiteral("as generated");
        QTest::newRow("capitals and double blanks") << QStringLiteral("shouted");
        QTest::newRow("wrong first") << QStringLiteral("wrong first");
    }

    void testRestoreFromServer()
    {
        QFETCH(QString, how);
        Server server(false);
        QVERIFY(createIdentity(server));
        const QString mnemonic = server.account()->e2e()->mnemonic();
        const QByteArray privateKey = server.account()->e2e()->privateKey();

        QString typed = mnemonic;
        if (how == QLatin1String("shouted"))
            typed = mnemonic.toUpper().replace(QLatin1Char(' '), QStringLiteral("  "));
        auto provider = std::make_shared<ScriptedPassphrase>();
        if (how == QLatin1String("wrong first"))
            provider->answers.push_back(QStringLiteral("not the right words at all"));
        provider->answers.push_back(typed);

        const AccountPtr device = server.secondDevice(QStringLiteral("second-device"));
        device->e2e()->setPassphraseProvider(provider);
        server.handler().clearRequestLog();
        TestUtils::LogCapture logs(TestUtils::LogCapture::PassOnWarnings);
        QCOMPARE(initialize(device->e2e(), device), false);
        QCOMPARE(device->e2e()->privateKey(), privateKey);
        QCOMPARE(device->e2e()->mnemonic(), typed);
        QCOMPARE(server.requestCount("POST", QStringLiteral("public-key")), 0);

        QCOMPARE(provider->asked.size(), how == QLatin1String("wrong first") ? 2 : 1);
        QCOMPARE(provider->asked.first().title, QStringLiteral("Enter E2E passphrase"));
        QVERIFY(
            provider->asked.first().label.contains(QStringLiteral("Username: ") + server.user()));
        QVERIFY(provider->asked.first().previousEntry.isEmpty());
        if (how == QLatin1String("wrong first"))
            QCOMPARE(provider->asked.at(1).previousEntry,
                     QStringLiteral("not the right words at all"));

        QCOMPARE(readEntry(ownKey(device, QStringLiteral("_e2e-private"))).data, privateKey);
        QCOMPARE(QString::fromUtf8(readEntry(ownKey(device, QStringLiteral("_e2e-mnemonic"))).data),
                 typed);
        QCOMPARE(readEntry(ownKey(device, QStringLiteral("_e2e-certificate"))).data,
                 server.e2ee().certificate(server.user()));
        QVERIFY(!logs.all().contains(passphraseOf(mnemonic)));
        QVERIFY(!logs.all().contains(typed));
    }

    // The server's copy of a private key wrapped under the words, made without our code:
    // openssl kdf and Python's AES-GCM. The words are a test value, not a secret, so they may
    // stand on openssl's command line. Empty when openssl fails.
    static QByteArray wrappedElsewhere(const QByteArray &privateKey, const QString &words)
    {
        const QByteArray salt = EncryptionHelper::generateRandom(40);
        const auto kdf = run(
            QStringLiteral("openssl"),
            {QStringLiteral("kdf"), QStringLiteral("-keylen"), QStringLiteral("32"),
             QStringLiteral("-kdfopt"), QStringLiteral("digest:SHA1"), QStringLiteral("-kdfopt"),
             QStringLiteral("pass:") + passphraseOf(words), QStringLiteral("-kdfopt"),
             QStringLiteral("hexsalt:") + QString::fromLatin1(salt.toHex()),
             QStringLiteral("-kdfopt"), QStringLiteral("iter:1024"), QStringLiteral("PBKDF2")});
        if (!kdf.ok())
            return {};
        const QByteArray key = QByteArray::fromHex(kdf.out.trimmed().replace(':', ""));
        const QByteArray iv = EncryptionHelper::generateRandom(12);
        const QByteArray sealed = CryptoCheck::aesGcmEncrypt(key, iv, privateKey.toBase64());
        return sealed.toBase64() + '|' + iv.toBase64() + '|' + salt.toBase64();
    }

    // A copy made without our code: openssl's key, the server's certificate and the wrapping
    // of wrappedElsewhere.
    void testRestoreIdentityMadeElsewhere()
    {
        Server server(false);
        const QByteArray privateKey = newPrivateKey();
        QVERIFY(!privateKey.isEmpty());
        server.e2ee().setCertificate(
            server.user(), server.e2ee().issueCertificate(server.user(), publicKeyOf(privateKey)));
        const QString words = QStringLiteral(
            "Legal Winner thank year wave sausage worth useful legal winner thank yellow");
        const QByteArray wrapped = wrappedElsewhere(privateKey, words);
        QVERIFY(!wrapped.isEmpty());
        server.e2ee().setPrivateKey(server.user(), wrapped);

        auto provider = std::make_shared<ScriptedPassphrase>();
        provider->answers.push_back(words);
        server.account()->e2e()->setPassphraseProvider(provider);
        QCOMPARE(initialize(server.account()->e2e(), server.account()), false);
        const QByteArray restored = server.account()->e2e()->privateKey();
        QVERIFY(!restored.isEmpty());
        // The same key, though the text may differ (PKCS#8 from openssl as well).
        QCOMPARE(publicKeyOf(restored), publicKeyOf(privateKey));
        QCOMPARE(provider->asked.size(), 1);
    }

    // The server's copy of the own private key wrapped under other words than the user's: the
    // user's own words do not open it, the dialog comes again, and once the user gives up
    // nothing of it is taken or stored.
    void testPrivateKeyUnderAnotherPassphrase()
    {
        Server server(false);
        QVERIFY(createIdentity(server));
        const QString mnemonic = server.account()->e2e()->mnemonic();
        const QByteArray wrapped = wrappedElsewhere(
            server.account()->e2e()->privateKey(),
            QStringLiteral("abandon ability able about above absent absorb abstract absurd "
                           "abuse access accident"));
        QVERIFY(!wrapped.isEmpty());
        server.e2ee().setPrivateKey(server.user(), wrapped);

        const AccountPtr device = server.secondDevice(QStringLiteral("device-of-other-words"));
        auto provider = std::make_shared<ScriptedPassphrase>();
        provider->answers = {mnemonic, QString()};
        device->e2e()->setPassphraseProvider(provider);
        TestUtils::LogCapture logs(TestUtils::LogCapture::PassOnWarnings);
        QSignalSpy forgotten(device->e2e(), &ClientSideEncryption::sensitiveDataForgotten);
        QCOMPARE(initialize(device->e2e(), device), false);
        QCOMPARE(provider->asked.size(), 2);
        QCOMPARE(provider->asked.at(1).previousEntry, mnemonic);
        QVERIFY(forgotten.size() >= 1 || forgotten.wait(10000));
        QVERIFY(!device->e2e()->sensitiveDataRemaining());
        for (const QString &suffix : suffixes)
            QCOMPARE(readEntry(ownKey(device, suffix)).error, QKeychain::EntryNotFound);
        QVERIFY(!logs.all().contains(mnemonic));
        QVERIFY(!logs.all().contains(passphraseOf(mnemonic)));
    }

    // The user cannot or will not unlock: the identity is forgotten.
    void testRestoreRefused_data()
    {
        QTest::addColumn<bool>("mayAsk");
        QTest::addColumn<bool>("hasProvider");
        QTest::newRow("cancelled") << true << true;
        QTest::newRow("asking not allowed") << false << true;
        QTest::newRow("nobody to ask") << true << false;
    }

    void testRestoreRefused()
    {
        QFETCH(bool, mayAsk);
        QFETCH(bool, hasProvider);
        Server server(false);
        QVERIFY(createIdentity(server));
        const AccountPtr device = server.secondDevice(QStringLiteral("device-that-cancels"));
        device->setAskUserForMnemonic(mayAsk);
        auto provider = std::make_shared<ScriptedPassphrase>();
        if (hasProvider)
            device->e2e()->setPassphraseProvider(provider);
        QSignalSpy forgotten(device->e2e(), &ClientSideEncryption::sensitiveDataForgotten);
        QCOMPARE(initialize(device->e2e(), device), false);
        QCOMPARE(provider->asked.size(), mayAsk && hasProvider ? 1 : 0);
        QVERIFY(forgotten.size() >= 1 || forgotten.wait(10000));
        QVERIFY(device->e2e()->privateKey().isEmpty());
        QVERIFY(device->e2e()->certificate().isNull());
        QCOMPARE(readEntry(ownKey(device, QStringLiteral("_e2e-private"))).error,
                 QKeychain::EntryNotFound);
        QCOMPARE(readEntry(ownKey(device, QStringLiteral("_e2e-mnemonic"))).error,
                 QKeychain::EntryNotFound);
    }

    // Every failed step forgets what the run had and ends with false.
    void testFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("signing refused") << QStringLiteral("signing refused");
        QTest::newRow("certificate for another key") << QStringLiteral("other key");
        QTest::newRow("private key upload refused") << QStringLiteral("upload refused");
        QTest::newRow("generation not allowed") << QStringLiteral("not allowed");
        QTest::newRow("server key refused") << QStringLiteral("server key refused");
        QTest::newRow("connection dropped") << QStringLiteral("dropped");
    }

    void testFailures()
    {
        QFETCH(QString, failure);
        Server server(false);
        const AccountPtr account = server.account();
        FakeServerHandler &handler = server.handler();
        const QString publicKeyPath = apiBase + QStringLiteral("public-key");
        if (failure == QLatin1String("signing refused"))
            handler.injectError("POST", handler.basePath() + publicKeyPath, 500);
        if (failure == QLatin1String("upload refused"))
            handler.injectError("POST",
                                handler.basePath() + apiBase + QStringLiteral("private-key"), 403);
        if (failure == QLatin1String("not allowed"))
            account->setE2eEncryptionKeysGenerationAllowed(false);
        if (failure == QLatin1String("server key refused"))
            handler.injectError("GET", handler.basePath() + apiBase + QStringLiteral("server-key"),
                                503);
        if (failure == QLatin1String("dropped"))
            handler.injectDrop("GET", handler.basePath() + publicKeyPath,
                               FakeResponse::Drop::BeforeHeaders);
        QByteArray otherKey;
        if (failure == QLatin1String("other key")) {
            otherKey = newPrivateKey();
            E2eeService *e2ee = &server.e2ee();
            const QString user = server.user();
            handler.addRoute("POST", QRegularExpression(QRegularExpression::escape(publicKeyPath)),
                             [e2ee, user, otherKey](const FakeRequest &request) {
                                 return OcsEnvelope::reply(
                                     request,
                                     QJsonObject{{QStringLiteral("public-key"),
                                                  QString::fromLatin1(e2ee->issueCertificate(
                                                      user, publicKeyOf(otherKey)))}});
                             });
        }

        TestUtils::LogCapture logs(TestUtils::LogCapture::PassOnWarnings);
        QSignalSpy forgotten(account->e2e(), &ClientSideEncryption::sensitiveDataForgotten);
        QCOMPARE(initialize(account->e2e(), account), false);
        QVERIFY(forgotten.size() >= 1 || forgotten.wait(10000));
        QVERIFY(!account->e2e()->sensitiveDataRemaining());
        QCOMPARE(readEntry(ownKey(account, QStringLiteral("_e2e-private"))).error,
                 QKeychain::EntryNotFound);
        QCOMPARE(readEntry(ownKey(account, QStringLiteral("_e2e-certificate"))).error,
                 QKeychain::EntryNotFound);
        QCOMPARE(readEntry(ownKey(account, QStringLiteral("_e2e-mnemonic"))).error,
                 QKeychain::EntryNotFound);

        const bool generated
            = failure != QLatin1String("not allowed") && failure != QLatin1String("dropped");
        QCOMPARE(server.requestCount("POST", QStringLiteral("public-key")), generated ? 1 : 0);
        // The public-key entry written before the signing request stays.
        QCOMPARE(readEntry(ownKey(account, QStringLiteral("_e2e-public"))).error,
                 generated ? QKeychain::NoError : QKeychain::EntryNotFound);
        if (failure == QLatin1String("upload refused"))
            QVERIFY(
                logs.all().contains(QStringLiteral("Store private key failed, return code: 403")));
        if (failure == QLatin1String("other key"))
            QCOMPARE(server.requestCount("POST", QStringLiteral("private-key")), 0);
    }

    // A certificate that never passes the check against the server key is fetched a few
    // times, not for ever.
    void testCertificateFailingTheServerKeyCheck()
    {
        Server server(false);
        QVERIFY(createIdentity(server));
        // The server's key changed after it issued the certificate.
        server.e2ee().renewServerKey();
        const AccountPtr device = server.secondDevice(QStringLiteral("device-on-new-key"));
        auto provider = std::make_shared<ScriptedPassphrase>();
        device->e2e()->setPassphraseProvider(provider);
        server.handler().clearRequestLog();
        QCOMPARE(initialize(device->e2e(), device), false);
        QCOMPARE(server.requestCount("GET", QStringLiteral("server-key")),
                 ClientSideEncryption::maxServerKeyCheckFailures);
        QVERIFY(provider->asked.isEmpty());
        QCOMPARE(server.requestCount("GET", QStringLiteral("private-key")), 0);
    }

    // The server has the certificate but no private key: nothing forgotten.
    void testServerWithoutPrivateKey()
    {
        Server server(false);
        const QByteArray privateKey = newPrivateKey();
        server.e2ee().setCertificate(
            server.user(), server.e2ee().issueCertificate(server.user(), publicKeyOf(privateKey)));
        QCOMPARE(initialize(server.account()->e2e(), server.account()), false);
        QCOMPARE(server.account()->e2e()->certificate().toPem(),
                 server.e2ee().certificate(server.user()));
        QVERIFY(!server.account()->e2e()->publicKey().isNull());
    }

    // A certificate whose key is not the one of the unwrapped private key: the dialog comes
    // again, the pair is never taken.
    void testPrivateKeyOfAnotherPair()
    {
        Server server(false);
        QVERIFY(createIdentity(server));
        const QString mnemonic = server.account()->e2e()->mnemonic();
        server.e2ee().setCertificate(
            server.user(),
            server.e2ee().issueCertificate(server.user(), publicKeyOf(newPrivateKey())));
        const AccountPtr device = server.secondDevice(QStringLiteral("device-of-a-mismatch"));
        auto provider = std::make_shared<ScriptedPassphrase>();
        provider->answers = {mnemonic, QString()};
        device->e2e()->setPassphraseProvider(provider);
        TestUtils::LogCapture logs(TestUtils::LogCapture::PassOnWarnings);
        QCOMPARE(initialize(device->e2e(), device), false);
        QCOMPARE(provider->asked.size(), 2);
        QCOMPARE(provider->asked.at(1).previousEntry, mnemonic);
        QVERIFY(logs.all().contains(QStringLiteral("invalid private key")));
        QCOMPARE(readEntry(ownKey(device, QStringLiteral("_e2e-private"))).error,
                 QKeychain::EntryNotFound);
    }

    void testForget()
    {
        Server server(false);
        ClientSideEncryption *e2e = server.account()->e2e();
        // Nothing held: at once.
        QSignalSpy forgotten(e2e, &ClientSideEncryption::sensitiveDataForgotten);
        e2e->forgetSensitiveData(server.account());
        QCOMPARE(forgotten.size(), 1);

        QVERIFY(createIdentity(server));
        const QSslKey publicKey = e2e->publicKey();
        QSignalSpy privateKeyDeleted(e2e, &ClientSideEncryption::privateKeyDeleted);
        QSignalSpy certificateDeleted(e2e, &ClientSideEncryption::certificateDeleted);
        QSignalSpy mnemonicDeleted(e2e, &ClientSideEncryption::mnemonicDeleted);
        forgotten.clear();
        e2e->forgetSensitiveData(server.account());
        QVERIFY(forgotten.wait(10000));
        QCOMPARE(privateKeyDeleted.size(), 1);
        QCOMPARE(certificateDeleted.size(), 1);
        QCOMPARE(mnemonicDeleted.size(), 1);
        QVERIFY(!e2e->sensitiveDataRemaining());
        // The public key stays, in memory and in the store.
        QCOMPARE(e2e->publicKey(), publicKey);
        QCOMPARE(readEntry(ownKey(server.account(), QStringLiteral("_e2e-public"))).data,
                 publicKey.toPem());
        for (const QString &suffix :
             {QStringLiteral("_e2e-private"), QStringLiteral("_e2e-certificate"),
              QStringLiteral("_e2e-mnemonic")})
            QCOMPARE(readEntry(ownKey(server.account(), suffix)).error, QKeychain::EntryNotFound);
    }

    void testPartialStore_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::newRow("certificate missing, public key there")
            << QStringLiteral("_e2e-certificate");
        QTest::newRow("mnemonic missing") << QStringLiteral("_e2e-mnemonic");
    }

    void testPartialStore()
    {
        QFETCH(QString, missing);
        Server server(false);
        QVERIFY(createIdentity(server));
        const ClientSideEncryption *created = server.account()->e2e();
        const AccountPtr again = server.secondDevice(server.account()->id());
        QKeychain::DeletePasswordJob remove(QStringLiteral("Tavrel"));
        remove.setAutoDelete(false);
        remove.setKey(ownKey(again, missing));
        QEventLoop loop;
        connect(&remove, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        remove.start();
        loop.exec();

        auto provider = std::make_shared<ScriptedPassphrase>();
        provider->answers.push_back(created->mnemonic());
        again->e2e()->setPassphraseProvider(provider);
        server.handler().clearRequestLog();
        QCOMPARE(initialize(again->e2e(), again), false);
        if (missing == QLatin1String("_e2e-certificate")) {
            // The public key from its own entry, the rest from the store: no dialog.
            QVERIFY(provider->asked.isEmpty());
            QCOMPARE(again->e2e()->publicKey(), created->publicKey());
            QVERIFY(again->e2e()->certificate().isNull());
            QCOMPARE(again->e2e()->privateKey(), created->privateKey());
        } else {
            // The three entries are forgotten and the identity comes from the server.
            QCOMPARE(provider->asked.size(), 1);
            QCOMPARE(server.requestCount("GET", QStringLiteral("private-key")), 1);
            QCOMPARE(again->e2e()->privateKey(), created->privateKey());
        }
    }

    // Signatures of the metadata: ours read by openssl, openssl's read by us, and a signer
    // that only names a listed certificate refused.
    void testCmsSignatures()
    {
        Server server(false);
        QVERIFY(createIdentity(server));
        const ClientSideEncryption *e2e = server.account()->e2e();
        const QByteArray own = e2e->certificate().toPem();
        const QByteArray bobKey = newPrivateKey();
        const QByteArray bob
            = server.e2ee().issueCertificate(QStringLiteral("bob"), publicKeyOf(bobKey));
        const QByteArray data = "{\"metadata\":{\"ciphertext\":\"abc\"},\"users\":[]}\n";

        const QByteArray signature = e2e->generateSignatureCryptographicMessageSyntax(data);
        QVERIFY(!signature.isEmpty());
        QVERIFY(e2e->verifySignatureCryptographicMessageSyntax(signature, data, {own}));
        const QList<QByteArray> othersFirst = {"not a certificate", bob, own};
        QVERIFY(e2e->verifySignatureCryptographicMessageSyntax(signature, data, othersFirst));
        QVERIFY(!e2e->verifySignatureCryptographicMessageSyntax(signature, data, {}));
        QVERIFY(!e2e->verifySignatureCryptographicMessageSyntax(signature, data, {bob}));
        QByteArray changed = data;
        changed[3] = 'X';
        QVERIFY(!e2e->verifySignatureCryptographicMessageSyntax(signature, changed, {own}));
        QVERIFY(!e2e->verifySignatureCryptographicMessageSyntax("not DER", data, {own}));
        // Line ends are made canonical on both sides.
        QByteArray crlf = data;
        crlf.replace("\n", "\r\n");
        QVERIFY(e2e->verifySignatureCryptographicMessageSyntax(signature, crlf, {own}));

        // Ours read by openssl (which canonicalises the same way without -binary).
        const QString dataPath = writeTemp(QStringLiteral("data"), data);
        const QString signaturePath = writeTemp(QStringLiteral("sig.der"), signature);
        const auto verified
            = run(QStringLiteral("openssl"),
                  {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-inform"),
                   QStringLiteral("DER"), QStringLiteral("-in"), signaturePath,
                   QStringLiteral("-content"), dataPath, QStringLiteral("-noverify"),
                   QStringLiteral("-out"), QStringLiteral("/dev/null")});
        QVERIFY2(verified.ok(), verified.err.constData());

        // Openssl's (detached by default) read by us; bob's key reaches openssl on stdin.
        const QString bobPath = writeTemp(QStringLiteral("bob.pem"), bob);
        const auto signedByBob
            = run(QStringLiteral("openssl"),
                  {QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-in"), dataPath,
                   QStringLiteral("-signer"), bobPath, QStringLiteral("-inkey"),
                   QStringLiteral("/dev/stdin"), QStringLiteral("-outform"), QStringLiteral("DER")},
                  bobKey);
        QVERIFY2(signedByBob.ok(), signedByBob.err.constData());
        const QList<QByteArray> ownAndBob = {own, bob};
        QVERIFY(e2e->verifySignatureCryptographicMessageSyntax(signedByBob.out, data, ownAndBob));
        QVERIFY(!e2e->verifySignatureCryptographicMessageSyntax(signedByBob.out, data, {own}));

        // The forgery: a certificate of the attacker's own, with the issuer name and serial
        // number of the victim's, embedded in the signature.
        const auto issuer
            = run(QStringLiteral("openssl"),
                  {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-issuer"),
                   QStringLiteral("-serial"), QStringLiteral("-nameopt"), QStringLiteral("compat")},
                  own);
        QVERIFY(issuer.ok());
        const QRegularExpression issuerLine(QStringLiteral("issuer=(.*)\\n"));
        const QRegularExpression serialLine(QStringLiteral("serial=([0-9A-Fa-f]+)"));
        const QString issuerName
            = issuerLine.match(QString::fromUtf8(issuer.out)).captured(1).trimmed();
        const QString serial = serialLine.match(QString::fromUtf8(issuer.out)).captured(1);
        QVERIFY(!issuerName.isEmpty() && !serial.isEmpty());
        const QByteArray attackerKey = newPrivateKey();
        const auto forged
            = run(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-x509"),
                   QStringLiteral("-key"), QStringLiteral("/dev/stdin"), QStringLiteral("-subj"),
                   issuerName, QStringLiteral("-set_serial"), QStringLiteral("0x") + serial,
                   QStringLiteral("-days"), QStringLiteral("1")},
                  attackerKey);
        QVERIFY2(forged.ok(), forged.err.constData());
        const QString forgedPath = writeTemp(QStringLiteral("forged.pem"), forged.out);
        const auto forgedSignature
            = run(QStringLiteral("openssl"),
                  {QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-in"), dataPath,
                   QStringLiteral("-signer"), forgedPath, QStringLiteral("-inkey"),
                   QStringLiteral("/dev/stdin"), QStringLiteral("-outform"), QStringLiteral("DER")},
                  attackerKey);
        QVERIFY2(forgedSignature.ok(), forgedSignature.err.constData());
        QVERIFY(!e2e->verifySignatureCryptographicMessageSyntax(forgedSignature.out, data, {own}));
    }

    void testSigningWithoutCertificate()
    {
        ClientSideEncryption e2e;
        QTest::ignoreMessage(
            QtInfoMsg,
            "Client certificate is invalid. Could not check it against the server public key");
        QCOMPARE(e2e.generateSignatureCryptographicMessageSyntax("data"), QByteArray());
        QVERIFY(HalvixSslCertificate().get().isNull());
        QVERIFY(QSslCertificate(HalvixSslCertificate()).isNull());
    }

    void testUsersCertificates_data()
    {
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one of two known")
            << QStringList{QStringLiteral("bob"), QStringLiteral("dora")}
            << QStringList{QStringLiteral("bob")};
        QTest::newRow("case differs") << QStringList{QStringLiteral("Bob")} << QStringList{};
        QTest::newRow("names somebody else")
            << QStringList{QStringLiteral("carol")} << QStringList{};
        QTest::newRow("not from the server key")
            << QStringList{QStringLiteral("eve")} << QStringList{};
        // The server names a new key of its own and certificates signed with it.
        QTest::newRow("from a key that did not sign the own certificate")
            << QStringList{QStringLiteral("frank")} << QStringList{};
        QTest::newRow("nobody") << QStringList{} << QStringList{};
    }

    void testUsersCertificates()
    {
        QFETCH(QStringList, asked);
        QFETCH(QStringList, expected);
        Server server(false);
        QVERIFY(createIdentity(server));
        server.handler().clearRequestLog();
        E2eeService &e2ee = server.e2ee();
        const QByteArray key = publicKeyOf(newPrivateKey());
        e2ee.setCertificate(QStringLiteral("bob"),
                            e2ee.issueCertificate(QStringLiteral("bob"), key));
        // Carol's entry holds a certificate for bob.
        e2ee.setCertificate(QStringLiteral("carol"),
                            e2ee.issueCertificate(QStringLiteral("bob"), key));
        // Eve's names her, but the server key did not sign it.
        const auto selfMade
            = run(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-x509"),
                   QStringLiteral("-key"), QStringLiteral("/dev/stdin"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=eve"), QStringLiteral("-days"), QStringLiteral("1")},
                  newPrivateKey());
        e2ee.setCertificate(QStringLiteral("eve"), selfMade.out);
        if (asked == QStringList{QStringLiteral("frank")}) {
            e2ee.renewServerKey();
            e2ee.setCertificate(QStringLiteral("frank"),
                                e2ee.issueCertificate(QStringLiteral("frank"), key));
        }
        if (asked == QStringList{QStringLiteral("Bob")}) {
            // A server that answers with the name in another case.
            const QByteArray bob = e2ee.certificate(QStringLiteral("bob"));
            server.handler().addRoute(
                "GET",
                QRegularExpression(
                    QRegularExpression::escape(apiBase + QStringLiteral("public-key"))),
                [bob](const FakeRequest &request) {
                    return OcsEnvelope::reply(
                        request,
                        QJsonObject{
                            {QStringLiteral("public-keys"),
                             QJsonObject{{QStringLiteral("bob"), QString::fromLatin1(bob)}}}});
                });
        }

        ClientSideEncryption *client = server.account()->e2e();
        QSignalSpy fetched(client, &ClientSideEncryption::certificatesFetchedFromServer);
        client->getUsersPublicKeyFromServer(server.account(), asked);
        QVERIFY(fetched.wait(10000));
        QCOMPARE(fetched.size(), 1);
        const auto results = fetched.first().first().value<CertificateHash>();
        QStringList keys = results.keys();
        keys.sort();
        QCOMPARE(keys, expected);
        for (const QString &user : expected)
            QCOMPARE(results.value(user).get().toPem(), e2ee.certificate(user));

        const auto requests
            = server.handler().requests("GET", apiBase + QStringLiteral("public-key"));
        QCOMPARE(requests.size(), 1);
        const QString users = QUrlQuery(requests.first().url)
                                  .queryItemValue(QStringLiteral("users"), QUrl::FullyDecoded);
        QCOMPARE(QJsonDocument::fromJson(users.toUtf8()).array().toVariantList(),
                 QJsonArray::fromStringList(asked).toVariantList());
    }

    void testServerPublicKey_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("the key that signed the own certificate") << QStringLiteral("signer");
        QTest::newRow("another key") << QStringLiteral("other");
        QTest::newRow("no answer") << QStringLiteral("error");
    }

    // An identity from the credential store knows no server key. The key the server names
    // counts only when it signed the own certificate; it is asked for once, also by two at a
    // time, and other users' certificates are checked with nothing else.
    void testServerPublicKey()
    {
        QFETCH(QString, answer);
        Server server(false);
        QVERIFY(createIdentity(server));
        QCOMPARE(server.account()->e2e()->serverPublicKey(), server.e2ee().serverPublicKeyPem());
        const AccountPtr again = server.secondDevice(server.account()->id());
        QCOMPARE(initialize(again->e2e(), again), false);
        QVERIFY(again->e2e()->serverPublicKey().isEmpty());
        if (answer == QLatin1String("other"))
            server.e2ee().renewServerKey();
        if (answer == QLatin1String("error"))
            server.handler().injectError(
                "GET", server.handler().basePath() + apiBase + QStringLiteral("server-key"), 503);
        server.handler().clearRequestLog();

        ClientSideEncryption *client = again->e2e();
        QSignalSpy fetched(client, &ClientSideEncryption::serverPublicKeyFetched);
        client->fetchServerPublicKey(again);
        client->fetchServerPublicKey(again);
        QVERIFY(fetched.isEmpty());
        QVERIFY(fetched.wait(10000));
        QTest::qWait(50);
        const QByteArray expected
            = answer == QLatin1String("signer") ? server.e2ee().serverPublicKeyPem() : QByteArray();
        QCOMPARE(fetched.size(), 1);
        QCOMPARE(fetched.first().first().toByteArray(), expected);
        QCOMPARE(client->serverPublicKey(), expected);
        QCOMPARE(server.requestCount("GET", QStringLiteral("server-key")), 1);

        const QSslCertificate bob(
            server.e2ee().issueCertificate(QStringLiteral("bob"), publicKeyOf(newPrivateKey())),
            QSsl::Pem);
        QCOMPARE(client->certificateIssuedByServer(bob, QStringLiteral("bob")),
                 answer == QLatin1String("signer"));
        QVERIFY(!client->certificateIssuedByServer(bob, QStringLiteral("carol")));
        if (answer == QLatin1String("signer")) {
            client->fetchServerPublicKey(again);
            QVERIFY(fetched.wait(10000));
            QCOMPARE(fetched.last().first().toByteArray(), expected);
            QCOMPARE(server.requestCount("GET", QStringLiteral("server-key")), 1);
        }
    }

    void testUsersCertificatesRequestFails()
    {
        Server server(false);
        server.handler().injectError(
            "GET", server.handler().basePath() + apiBase + QStringLiteral("public-key"), 500);
        ClientSideEncryption *client = server.account()->e2e();
        QSignalSpy fetched(client, &ClientSideEncryption::certificatesFetchedFromServer);
        client->getUsersPublicKeyFromServer(server.account(), {QStringLiteral("bob")});
        QVERIFY(fetched.wait(10000));
        QVERIFY(fetched.first().first().value<CertificateHash>().isEmpty());
    }

    // Other users' certificates in the credential store: named after the server and the user.
    void testUsersCertificatesInTheStore()
    {
        Server server(false);
        const QByteArray pem
            = server.e2ee().issueCertificate(QStringLiteral("bob"), publicKeyOf(newPrivateKey()));
        const QSslCertificate certificate(pem, QSsl::Pem);
        ClientSideEncryption *client = server.account()->e2e();
        QSignalSpy written(client, &ClientSideEncryption::certificateWriteComplete);
        client->writeCertificate(server.account(), QStringLiteral("bob"), certificate);
        QVERIFY(written.wait(10000));
        QCOMPARE(written.first().first().value<QSslCertificate>(), certificate);
        QCOMPARE(readEntry(userCertificateKey(server.account(), QStringLiteral("bob"))).data, pem);

        QSignalSpy fetched(client, &ClientSideEncryption::certificateFetchedFromKeychain);
        client->fetchCertificateFromKeyChain(server.account(), QStringLiteral("bob"));
        QVERIFY(fetched.wait(10000));
        QCOMPARE(fetched.takeFirst().first().value<QSslCertificate>(), certificate);

        client->fetchCertificateFromKeyChain(server.account(), QStringLiteral("nobody"));
        QVERIFY(fetched.wait(10000));
        QVERIFY(fetched.takeFirst().first().value<QSslCertificate>().isNull());

        // Another account of the same server shares the entry; another server does not.
        AccountPtr sameServer = server.secondDevice(QStringLiteral("other-account-id"));
        QSignalSpy fetchedSame(sameServer->e2e(),
                               &ClientSideEncryption::certificateFetchedFromKeychain);
        sameServer->e2e()->fetchCertificateFromKeyChain(sameServer, QStringLiteral("bob"));
        QVERIFY(fetchedSame.wait(10000));
        QCOMPARE(fetchedSame.first().first().value<QSslCertificate>(), certificate);
        Server otherServer(false);
        QVERIFY(otherServer.account()->url() != server.account()->url());
        QCOMPARE(readEntry(userCertificateKey(otherServer.account(), QStringLiteral("bob"))).error,
                 QKeychain::EntryNotFound);

        // A stored value that names another user is not taken.
        writeEntry(userCertificateKey(server.account(), QStringLiteral("carol")), pem);
        client->fetchCertificateFromKeyChain(server.account(), QStringLiteral("carol"));
        QVERIFY(fetched.wait(10000));
        QVERIFY(fetched.takeFirst().first().value<QSslCertificate>().isNull());
    }
};

QTEST_GUILESS_MAIN(TestClientSideEncryption)
#include "testclientsideencryption.moc"
