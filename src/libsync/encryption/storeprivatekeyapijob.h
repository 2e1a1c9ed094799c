#pragma once

#include "network/abstractnetworkjob.h"

#include <QJsonDocument>

namespace ZAV {

// Stores the server's copy of the user's private key, encrypted with the mnemonic's key.
class TAVRELSYNC_EXPORT StorePrivateKeyApiJob : public AbstractNetworkJob
{
    Q_OBJECT
public:
    StorePrivateKeyApiJob(const AccountPtr &account, const QString &path,
                          QObject *parent = nullptr);

    // The encrypted private key text.
    void setPrivateKey(const QByteArray &privateKey);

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
