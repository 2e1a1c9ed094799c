#pragma once

#include "network/abstractnetworkjob.h"

namespace ZAV {

// Removes an encrypted folder's metadata from the server, under the folder's lock token.
class TAVRELSYNC_EXPORT DeleteMetadataApiJob : public AbstractNetworkJob
{
    Q_OBJECT
public:
    DeleteMetadataApiJob(const AccountPtr &account, const QByteArray &fileId,
                         const QByteArray &token, QObject *parent = nullptr);

public slots:
    void start() override;

protected:
    bool finished() override;

signals:
    void success(const QByteArray &fileId);
    void error(const QByteArray &fileId, int httpErrorCode);

private:
    QByteArray _fileId;
    QByteArray _token;
};

} // namespace ZAV
