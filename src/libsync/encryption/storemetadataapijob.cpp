#include "encryption/storemetadataapijob.h"

#include "encryption/clientsideencryption.h"
#include "encryption/e2eeapicommon.h"

namespace ZAV {

StoreMetaDataApiJob::StoreMetaDataApiJob(const AccountPtr &account, const QByteArray &fileId,
                                         const QByteArray &token, const QByteArray &b64Metadata,
                                         const QByteArray &signature, QObject *parent)
    : AbstractNetworkJob(
        account, e2eeBaseUrl(account) + QStringLiteral("meta-data/") + QString::fromUtf8(fileId),
        parent)
    , _fileId(fileId)
    , _token(token)
    , _b64Metadata(b64Metadata)
    , _signature(signature)
{ }

void StoreMetaDataApiJob::start()
{
    QUrl url;
    const QNetworkRequest request
        = E2eeApi::metadataRequest(account(), path(), _token, _signature, &url);
    qCInfo(lcCseJob) << "sending the metadata for the fileId" << _fileId << "as encrypted";
    sendRequest("POST", url, request, E2eeApi::formField("metaData", _b64Metadata));
    AbstractNetworkJob::start();
}

bool StoreMetaDataApiJob::finished()
{
    const int status = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        qCInfo(lcCseJob) << "error sending the metadata" << path() << errorString() << status;
        emit error(_fileId, status);
        return false;
    }
    qCInfo(lcCseJob) << "Metadata submitted to the server successfully";
    emit success(_fileId);
    return true;
}

} // namespace ZAV
