#include "testcertificate.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace FakeServer {

bool TestCertificate::generate(const QString &folder)
{
    const QDir dir(folder);
    _certificatePath = dir.filePath(QStringLiteral("test-server.crt"));
    _keyPath = dir.filePath(QStringLiteral("test-server.key"));

    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), _keyPath, QStringLiteral("-out"), _certificatePath,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    // waitForFinished() is false as well when the program could not be started or ran longer than
    // 60 seconds, so this one test covers a missing openssl too.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        _error = QStringLiteral("openssl failed: %1 %2")
                     .arg(openssl.errorString(), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }

    QFile certificateFile(_certificatePath);
    QFile keyFile(_keyPath);
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        _error = QStringLiteral("cannot read what openssl wrote");
        return false;
    }
    _certificate = QSslCertificate(certificateFile.readAll(), QSsl::Pem);
    _key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    // Text that does not parse as PEM gives null objects, not an error.
    if (_certificate.isNull() || _key.isNull()) {
        _error = QStringLiteral("openssl wrote no usable certificate or key");
        return false;
    }
    return true;
}

QSslConfiguration TestCertificate::serverConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(_certificate);
    configuration.setPrivateKey(_key);
    // No client certificate is asked for.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

} // namespace FakeServer
