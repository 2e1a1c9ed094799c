#include "e2eemetadatafixture.h"

#include "cryptocheck.h"
#include "e2eeservice.h"
#include "encryption/clientsideencryption.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

using namespace ZAV;

E2eeMetadataFixture::E2eeMetadataFixture()
    : _server(std::make_unique<LoopbackAccount>())
{ }

E2eeMetadataFixture::~E2eeMetadataFixture() = default;

bool E2eeMetadataFixture::setUp()
{
    setApiVersion(QStringLiteral("2.0"));
    // Entries of separate test programs never meet in the credential store.
    account()->setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
    account()->setE2eEncryptionKeysGenerationAllowed(true);
    QSignalSpy finished(account()->e2e(), &ClientSideEncryption::initializationFinished);
    account()->e2e()->initialize(account());
    if (!finished.wait(60000) || !finished.first().first().toBool())
        return false;
    _bob = makeUser(QStringLiteral("bob"));
    _mallory = makeUser(QStringLiteral("mallory"));
    handler().clearRequestLog();
    return !_bob.certificate.isEmpty() && !_mallory.certificate.isEmpty();
}

void E2eeMetadataFixture::setApiVersion(const QString &apiVersion)
{
    handler().mergeCapabilities(FakeServer::E2eeService::capabilities(apiVersion));
    account()->setCapabilities(handler().capabilities().toVariantMap());
}

QString E2eeMetadataFixture::ownCertificate() const
{
    return QString::fromLatin1(account()->e2e()->certificate().toPem());
}

QString E2eeMetadataFixture::ownPublicKey() const
{
    return QString::fromLatin1(account()->e2e()->publicKey().toPem());
}

QString E2eeMetadataFixture::ownPrivateKey() const
{
    return QString::fromLatin1(account()->e2e()->privateKey());
}

QString E2eeMetadataFixture::mnemonic() const
{
    return account()->e2e()->mnemonic();
}

namespace {

E2eeMetadataFixture::OtherUser userWithKey(const QString &userId)
{
    E2eeMetadataFixture::OtherUser user;
    user.userId = userId;
    user.privateKey = QString::fromLatin1(
        CryptoCheck::run(QStringLiteral("openssl"),
                         {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                          QStringLiteral("RSA"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("rsa_keygen_bits:2048")})
            .out);
    user.publicKey
        = QString::fromLatin1(CryptoCheck::run(QStringLiteral("openssl"),
                                               {QStringLiteral("pkey"), QStringLiteral("-pubout")},
                                               user.privateKey.toLatin1())
                                  .out);
    return user;
}

} // namespace

E2eeMetadataFixture::OtherUser E2eeMetadataFixture::makeUser(const QString &userId)
{
    OtherUser user = userWithKey(userId);
    user.certificate
        = QString::fromLatin1(e2ee().issueCertificate(userId, user.publicKey.toLatin1()));
    return user;
}

E2eeMetadataFixture::OtherUser E2eeMetadataFixture::makeSelfSignedUser(const QString &userId)
{
    OtherUser user = userWithKey(userId);
    // The key goes in on standard input, never on the command line.
    user.certificate = QString::fromLatin1(
        CryptoCheck::run(QStringLiteral("openssl"),
                         {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-x509"),
                          QStringLiteral("-key"), QStringLiteral("/dev/stdin"),
                          QStringLiteral("-subj"), QStringLiteral("/CN=") + userId,
                          QStringLiteral("-days"), QStringLiteral("1")},
                         user.privateKey.toLatin1())
            .out);
    return user;
}

QJsonObject E2eeMetadataFixture::userEntry(const QString &userId, const QString &certificate,
                                           const QString &publicKey)
{
    return QJsonObject{{QStringLiteral("userId"), userId},
                       {QStringLiteral("certificate"), certificate},
                       {QStringLiteral("publicKey"), publicKey}};
}

QJsonObject E2eeMetadataFixture::ownUserEntry() const
{
    return userEntry(user(), ownCertificate(), ownPublicKey());
}

QJsonObject E2eeMetadataFixture::signer(const OtherUser &user)
{
    return QJsonObject{{QStringLiteral("certificate"), user.certificate},
                       {QStringLiteral("privateKey"), user.privateKey}};
}

QJsonObject E2eeMetadataFixture::ownSigner() const
{
    return QJsonObject{{QStringLiteral("certificate"), ownCertificate()},
                       {QStringLiteral("privateKey"), ownPrivateKey()}};
}

QJsonObject E2eeMetadataFixture::runDocuments(const QJsonObject &job, QString *error)
{
    const CryptoCheck::ToolResult result
        = CryptoCheck::run(CryptoCheck::python(), {QStringLiteral(TAVREL_E2EE_DOCUMENTS_SCRIPT)},
                           QJsonDocument(job).toJson(QJsonDocument::Compact));
    if (!result.ok()) {
        if (error)
            *error = QString::fromUtf8(result.err);
        return {};
    }
    return QJsonDocument::fromJson(result.out).object();
}

bool E2eeMetadataFixture::opensslVerifies(const QByteArray &signature, const QByteArray &content,
                                          const QString &certificate, QString *error)
{
    QTemporaryDir dir;
    const auto write = [&dir](const QString &name, const QByteArray &data) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(data);
        return file.fileName();
    };
    // Only the listed certificate may have made it: -nointern ignores the one embedded.
    const CryptoCheck::ToolResult result = CryptoCheck::run(
        QStringLiteral("openssl"),
        {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"),
         QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"),
         write(QStringLiteral("signature.der"), QByteArray::fromBase64(signature)),
         QStringLiteral("-content"), write(QStringLiteral("content.txt"), content),
         QStringLiteral("-certfile"), write(QStringLiteral("signer.pem"), certificate.toLatin1()),
         QStringLiteral("-nointern"), QStringLiteral("-noverify"), QStringLiteral("-out"),
         QStringLiteral("/dev/null")});
    if (!result.ok() && error)
        *error = QString::fromUtf8(result.err);
    return result.ok();
}

QJsonObject E2eeMetadataFixture::documents(const QJsonObject &job)
{
    QString error;
    const QJsonObject result = runDocuments(job, &error);
    if (result.isEmpty())
        qWarning("The documents script failed: %s", qPrintable(error));
    return result;
}

QByteArray E2eeMetadataFixture::replyFor(const QByteArray &document)
{
    const QJsonObject reply{
        {QStringLiteral("ocs"),
         QJsonObject{{QStringLiteral("data"),
                      QJsonObject{{QStringLiteral("meta-data"), QString::fromUtf8(document)}}}}}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

QByteArray E2eeMetadataFixture::makeFolder(const QString &path, bool encrypted)
{
    FakeServer::ServerItem &folder = handler().tree().mkdir(path);
    folder.encrypted = encrypted;
    return QByteArray::number(folder.fileId);
}

QString keyChecksum(const QByteArray &key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
}
