#include "uploadreply.h"

#include "accessmanager.h"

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
    // A server that drops the connection on one file must not stop the whole run.
    if (error == QNetworkReply::RemoteHostClosedError)
        return SyncFileItem::NormalError;
    // Connection and proxy failures hit every further request of the run as well.
    if (error > QNetworkReply::NoError && error <= QNetworkReply::UnknownProxyError)
        return SyncFileItem::FatalError;
    if (httpCode == 503) {
        // Maintenance ends the run; a storage that is away for a moment fails this item.
        const bool maintenance = errorBody.contains(R"(>Sabre\DAV\Exception\ServiceUnavailable<)")
            && !errorBody.contains("Storage is temporarily not available");
        return maintenance ? SyncFileItem::FatalError : SyncFileItem::NormalError;
    }
    if (httpCode == 412)
        return SyncFileItem::SoftError;
    if (httpCode == 423) {
        if (anotherSyncNeeded)
            *anotherSyncNeeded = true;
        return SyncFileItem::FileLocked;
    }
    return SyncFileItem::NormalError;
}

} // namespace UploadReply

} // namespace ZAV
