/*
 * Takes the ETag and the item status from an upload's reply, leaving parsing and classification to
 * shared functions.
 */
#include "transfers/uploadreply.h"

#include "network/accessmanager.h"
#include "transfers/getfilejob.h"

namespace ZAV {

namespace UploadReply {

QByteArray etagFromReply(QNetworkReply *reply)
{
    const QByteArray serverEtag = parseEtag(reply->rawHeader("TL-ETag").constData());
    return serverEtag.isEmpty() ? parseEtag(reply->rawHeader("ETag").constData()) : serverEtag;
}

SyncFileItem::Status classifyError(QNetworkReply::NetworkError error, int httpCode,
                                   bool *anotherSyncNeeded, const QByteArray &errorBody)
{
    // The qualifier is needed: the bare name would find this very function and recurse.
    return ZAV::classifyError(error, httpCode, anotherSyncNeeded, errorBody);
}

} // namespace UploadReply

} // namespace ZAV
