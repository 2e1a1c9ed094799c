/*
 * Binds the shared metadata upload to POST and adds a log line before the base class sends.
 */
#include "encryption/storemetadataapijob.h"

namespace ZAV {

// The base call passes metadata before token; both are QByteArray, so a mix-up would still
// compile.
StoreMetaDataApiJob::StoreMetaDataApiJob(const AccountPtr &account, const QByteArray &fileId,
                                         const QByteArray &token, const QByteArray &b64Metadata,
                                         const QByteArray &signature, QObject *parent)
    : SendMetadataApiJob(account, fileId, b64Metadata, token, signature, "POST", "sending", parent)
{ }

void StoreMetaDataApiJob::start()
{
    qCInfo(lcCseJob) << "sending the metadata for the fileId" << fileId() << "as encrypted";
    SendMetadataApiJob::start();
}

} // namespace ZAV
