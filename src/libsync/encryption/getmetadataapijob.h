#pragma once

#include "network/abstractnetworkjob.h"

#include <QJsonDocument>

namespace ZAV {

// Fetches an encrypted folder's metadata; on a version-2 server also the signature the
// server keeps with it.
class TAVRELSYNC_EXPORT GetMetadataApiJob : public AbstractNetworkJob
{
    Q_OBJECT
public:
    GetMetadataApiJob(const AccountPtr &account, const QByteArray &fileId,
                      QObject *parent = nullptr);

    // The signature of the last reply (empty before one arrived and below version 2).
    QByteArray signature() const { return _signature; }

public slots:
    void start() override;

protected:
    bool finished() override;

signals:
    void jsonReceived(const QJsonDocument &json, int statusCode);
    void error(const QByteArray &fileId, int httpReturnCode);

private:
    QByteArray _fileId;
    QByteArray _signature;
};

} // namespace ZAV
