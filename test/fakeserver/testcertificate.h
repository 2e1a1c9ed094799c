#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

namespace FakeServer {

// A throw-away self-signed certificate for 127.0.0.1 and localhost, made at test time
// with the openssl command line, so that no key is ever kept in the sources.
class TestCertificate
{
public:
    // Writes the certificate and its key into the folder; false (see errorString) when
    // openssl fails or is missing.
    bool generate(const QString &folder);
    QString errorString() const { return _error; }

    QSslCertificate certificate() const { return _certificate; }
    QSslKey privateKey() const { return _key; }
    QString certificatePath() const { return _certificatePath; }
    QString keyPath() const { return _keyPath; }

    // A server-side configuration with this certificate and key.
    QSslConfiguration serverConfiguration() const;

private:
    QSslCertificate _certificate;
    QSslKey _key;
    QString _certificatePath;
    QString _keyPath;
    QString _error;
};

} // namespace FakeServer
