#pragma once

#include "network/abstractnetworkjob.h"

#include <QJsonDocument>

namespace ZAV {

// Hands the server a certificate signing request for the user's public key; the reply holds
// the certificate the server issued.
class TAVRELSYNC_EXPORT SignPublicKeyApiJob : public AbstractNetworkJob
{
    Q_OBJECT
public:
    SignPublicKeyApiJob(const AccountPtr &account, const QString &path, QObject *parent = nullptr);

    // The PEM text of the request.
    void setCsr(const QByteArray &csr);

public slots:
    void start() override;

protected:
    bool finished() override;

signals:
    // With the HTTP status, whatever it is.
    void jsonReceived(const QJsonDocument &json, int statusCode);

private:
    QByteArray _body;
};

} // namespace ZAV
