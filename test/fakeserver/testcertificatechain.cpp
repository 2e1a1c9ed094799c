/*
 * Builds a three-level certificate chain by running openssl several times in one folder, then
 * reads the results back as Qt objects. generate() writes two extension files, makes the root, has
 * it sign the intermediate and has that sign the server certificate; the steps hand their results
 * on as files. The anonymous helpers supply key options, serial numbers and file writing, and
 * errors end up in _error. serverConfiguration() presents what generate() loaded, so it comes
 * after a successful generate().
 */
#include "testcertificatechain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

namespace FakeServer {

namespace {

// Shared by the three commands that make a key. "-nodes" leaves the key file unencrypted, so
// openssl asks for no pass phrase and QSslKey can read it without one.
const QStringList newEcKey
    = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

// False when the file cannot be opened or takes fewer bytes than given. The QFile closes at the
// end of the function, which flushes the text before openssl is started to read it.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The shift drops the lowest bit and leaves the top one clear, so the number has at most 63 bits:
// the largest is 0x7fffffffffffffff. Base 16 matches the "0x" prefix that openssl expects for a
// hexadecimal serial.
QString randomSerial()
{
    return QStringLiteral("0x%1").arg(QRandomGenerator::global()->generate64() >> 1, 0, 16);
}

} // namespace

// Runs one openssl command to its end and reports failure through _error, with the subcommand
// ("req" or "x509") and openssl's own output, which the merged channels bring into readAll().
bool TestCertificateChain::run(const QStringList &arguments)
{
    QProcess openssl;
    // The commands name keys, requests and certificates by bare file name, which resolves in this
    // folder, so _folder must be set before the first run.
    openssl.setWorkingDirectory(_folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        _error = QStringLiteral("openssl %1 failed: %2 %3")
                     .arg(arguments.value(0), openssl.errorString(),
                          QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

// An unreadable file and text that is no certificate both come back as a null certificate, so
// generate() can check its results in one place.
QSslCertificate TestCertificateChain::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSslCertificate();
    return QSslCertificate(file.readAll(), QSsl::Pem);
}

bool TestCertificateChain::generate(const QString &folder)
{
    _folder = folder;
    const QDir dir(folder);
    const QString caExtensions = dir.filePath(QStringLiteral("ca.ext"));
    const QString serverExtensions = dir.filePath(QStringLiteral("server.ext"));
    // "x509 -req" does not take extensions over from the request by default, so they are handed in
    // as files. CA:TRUE with keyCertSign lets the intermediate sign; the server certificate gets
    // CA:FALSE and the names a client checks.
    if (!writeText(caExtensions,
                   "basicConstraints=critical,CA:TRUE\n"
                   "keyUsage=critical,keyCertSign,cRLSign\n"
                   "subjectKeyIdentifier=hash\n"
                   "authorityKeyIdentifier=keyid\n")
        || !writeText(serverExtensions,
                      "basicConstraints=CA:FALSE\n"
                      "keyUsage=critical,digitalSignature\n"
                      "extendedKeyUsage=serverAuth\n"
                      "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                      "subjectKeyIdentifier=hash\n"
                      "authorityKeyIdentifier=keyid\n")) {
        _error = QStringLiteral("cannot write the extension files");
        return false;
    }

    const QString days = QStringLiteral("2");
    // The order is fixed by the files: root.key and root.crt sign intermediate.csr, then
    // intermediate.key and intermediate.crt sign server.csr. The && stops at the first command
    // that fails, so _error keeps that command's message.
    const bool made
        = run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newEcKey
              + QStringList{QStringLiteral("-keyout"), QStringLiteral("root.key"),
                            QStringLiteral("-out"), QStringLiteral("root.crt"),
                            QStringLiteral("-days"), days, QStringLiteral("-subj"),
                            QStringLiteral("/C=DE/O=Tavrel Test/OU=Test Roots/CN=Tavrel Test Root"),
                            QStringLiteral("-addext"),
                            QStringLiteral("basicConstraints=critical,CA:TRUE"),
                            QStringLiteral("-addext"),
                            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
        && run(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + newEcKey
               + QStringList{QStringLiteral("-keyout"), QStringLiteral("intermediate.key"),
                             QStringLiteral("-out"), QStringLiteral("intermediate.csr"),
                             QStringLiteral("-subj"),
                             QStringLiteral("/C=DE/O=Tavrel Test/CN=Tavrel Test Intermediate")})
        && run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                QStringLiteral("intermediate.csr"), QStringLiteral("-CA"),
                QStringLiteral("root.crt"), QStringLiteral("-CAkey"), QStringLiteral("root.key"),
                QStringLiteral("-set_serial"), randomSerial(), QStringLiteral("-days"), days,
                QStringLiteral("-extfile"), caExtensions, QStringLiteral("-out"),
                QStringLiteral("intermediate.crt")})
        && run(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + newEcKey
               + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                             QStringLiteral("-out"), QStringLiteral("server.csr"),
                             QStringLiteral("-subj"),
                             QStringLiteral("/O=Tavrel Test Servers/CN=127.0.0.1")})
        && run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                QStringLiteral("server.csr"), QStringLiteral("-CA"),
                QStringLiteral("intermediate.crt"), QStringLiteral("-CAkey"),
                QStringLiteral("intermediate.key"), QStringLiteral("-set_serial"), randomSerial(),
                QStringLiteral("-days"), days, QStringLiteral("-extfile"), serverExtensions,
                QStringLiteral("-out"), QStringLiteral("server.crt")});
    // run() has already filled _error.
    if (!made)
        return false;

    _root = read(dir.filePath(QStringLiteral("root.crt")));
    _intermediate = read(dir.filePath(QStringLiteral("intermediate.crt")));
    _server = read(dir.filePath(QStringLiteral("server.crt")));
    QFile keyFile(dir.filePath(QStringLiteral("server.key")));
    // When the key file cannot be opened, _serverKey stays as it was, null on a fresh object, and
    // the check below reports it.
    if (keyFile.open(QIODevice::ReadOnly))
        _serverKey = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    if (_root.isNull() || _intermediate.isNull() || _server.isNull() || _serverKey.isNull()) {
        _error = QStringLiteral("openssl wrote no usable certificates or key");
        return false;
    }
    return true;
}

QSslConfiguration TestCertificateChain::serverConfiguration(bool sendRoot) const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // TLS wants the server's own certificate first and each issuer after the one it signed, which
    // is why the root goes last.
    QList<QSslCertificate> chain{_server, _intermediate};
    if (sendRoot)
        chain.append(_root);
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(_serverKey);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

} // namespace FakeServer
