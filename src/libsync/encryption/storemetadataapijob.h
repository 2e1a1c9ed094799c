#pragma once

#include "network/abstractnetworkjob.h"

namespace ZAV {

// Creates an encrypted folder's metadata on the server, under the folder's lock token.
// After an error the job stays for whoever holds it (its parent) to dispose of.
class TAVRELSYNC_EXPORT StoreMetaDataApiJob : public AbstractNetworkJob
{
    Q_OBJECT
public:
    StoreMetaDataApiJob(const AccountPtr &account, const QByteArray &fileId,
                        const QByteArray &token, const QByteArray &b64Metadata,
                        const QByteArray &signature, QObject *parent = nullptr);

public slots:
    void start() override;

protected:
    bool finished() override;

signals:
    void success(const QByteArray &fileId);
    void error(const QByteArray &fileId, int httpReturnCode);

private:
    QByteArray _fileId;
    QByteArray _token;
    QByteArray _b64Metadata;
    QByteArray _signature;
};

} // namespace ZAV
