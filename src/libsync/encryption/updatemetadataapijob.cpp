/*
 * Passes its arguments on to SendMetadataApiJob, adding PUT as the verb and "updating" as the
 * word, and leaves the rest to that base class.
 */
#include "encryption/updatemetadataapijob.h"

namespace ZAV {

UpdateMetadataApiJob::UpdateMetadataApiJob(const AccountPtr &account, const QByteArray &fileId,
                                           const QByteArray &b64Metadata, const QByteArray &token,
                                           const QByteArray &signature, QObject *parent)
    : SendMetadataApiJob(account, fileId, b64Metadata, token, signature, "PUT", "updating", parent)
{ }

} // namespace ZAV
