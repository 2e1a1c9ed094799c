#include "encryption/updatemetadataapijob.h"

#include "encryption/clientsideencryption.h"
#include "encryption/e2eeapicommon.h"

namespace ZAV {

UpdateMetadataApiJob::UpdateMetadataApiJob(const AccountPtr &account, const QByteArray &fileId,
                                           const QByteArray &b64Metadata, const QByteArray &token,
                                           const QByteArray &signature, QObject *parent)
    : AbstractNetworkJob(
        account, e2eeBaseUrl(account) + QStringLiteral("meta-data/") + QString::fromUtf8(fileId),
        parent)
    , _fileId(fileId)
    , _b64Metadata(b64Metadata)
    , _token(token)
    , _signature(signature)
{ }

void UpdateMetadataApiJob::start()
{
    QUrl url;
    const QNetworkRequest request
        = E2eeApi::metadataRequest(account(), path(), _token, _signature, &url);
    sendRequest("PUT", url, request, E2eeApi::formField("metaData", _b64Metadata));
    AbstractNetworkJob::start();
}

bool UpdateMetadataApiJob::finished()
{
    const int status = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        qCInfo(lcCseJob) << "error updating the metadata" << path() << errorString() << status;
        emit error(_fileId, status);
        return false;
    }
    qCInfo(lcCseJob) << "Metadata submitted to the server successfully";
    emit success(_fileId);
    return true;
}

} // namespace ZAV
