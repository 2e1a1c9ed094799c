#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

namespace FakeServer {

// A throw-away certificate chain as a public server has one: a root (with an organisational
// unit), an intermediate signed by it, and the server's certificate for 127.0.0.1 and localhost
// signed by the intermediate (without an organisational unit). Made at test time with the openssl
// command line, so that no key is ever kept in the sources.
class TestCertificateChain
{
public:
    // Writes the certificates and keys into the folder; false (see errorString) when openssl
    // fails or is missing.
    bool generate(const QString &folder);
    QString errorString() const { return _error; }

    QSslCertificate root() const { return _root; }
    QSslCertificate intermediate() const { return _intermediate; }
    QSslCertificate server() const { return _server; }

    // A server-side configuration that sends the server's certificate and the intermediate,
    // and the root as well when asked to (most servers leave it out).
    QSslConfiguration serverConfiguration(bool sendRoot) const;

private:
    bool run(const QStringList &arguments);
    QSslCertificate read(const QString &path);

    QString _folder;
    QSslCertificate _root;
    QSslCertificate _intermediate;
    QSslCertificate _server;
    QSslKey _serverKey;
    QString _error;
};

} // namespace FakeServer
