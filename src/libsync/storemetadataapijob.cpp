#include "storemetadataapijob.h"

#include "clientsideencryption.h"
#include "e2eeapicommon.h"
#include "utility.h"

namespace ZAV {

StoreMetaDataApiJob::StoreMetaDataApiJob(const AccountPtr &account, const QByteArray &fileId,
                                         const QByteArray &token, const QByteArray &b64Metadata,
                                         const QByteArray &signature, QObject *parent)
    : AbstractNetworkJob(account, e2eeBaseUrl(account) + QStringLiteral("meta-data/")
                             + QString::fromUtf8(fileId),
                         parent)
    , _fileId(fileId)
    , _token(token)
    , _b64Metadata(b64Metadata)
    , _signature(signature)
{ }

void StoreMetaDataApiJob::start()
{
    QNetworkRequest request = E2eeApi::ocsRequest();
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
    if (E2eeApi::isVersion2(account())) {
        request.setRawHeader("e2e-token", _token);
        if (!_signature.isEmpty())
            request.setRawHeader("X-HX-E2EE-SIGNATURE", _signature);
    } else {
        query.addQueryItem(QStringLiteral("e2e-token"), QString::fromUtf8(_token));
    }
    const QUrl url = Utility::concatUrlPath(account()->url(), path(), query);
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
