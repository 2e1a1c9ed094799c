#pragma once

#include "encryption/e2eeapicommon.h"

namespace ZAV {

// Creates an encrypted folder's metadata on the server (POST), under the folder's lock token.
class TAVRELSYNC_EXPORT StoreMetaDataApiJob : public SendMetadataApiJob
{
    Q_OBJECT
public:
    StoreMetaDataApiJob(const AccountPtr &account, const QByteArray &fileId,
                        const QByteArray &token, const QByteArray &b64Metadata,
                        const QByteArray &signature, QObject *parent = nullptr);

public slots:
    void start() override;
};

} // namespace ZAV
