#pragma once

#include "encryption/e2eeapicommon.h"

namespace ZAV {

// Replaces an encrypted folder's metadata on the server (PUT), under the folder's lock token.
class TAVRELSYNC_EXPORT UpdateMetadataApiJob : public SendMetadataApiJob
{
    Q_OBJECT
public:
    UpdateMetadataApiJob(const AccountPtr &account, const QByteArray &fileId,
                         const QByteArray &b64Metadata, const QByteArray &token,
                         const QByteArray &signature, QObject *parent = nullptr);
};

} // namespace ZAV
