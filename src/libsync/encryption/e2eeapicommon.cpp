#include "encryption/e2eeapicommon.h"

#include "encryption/clientsideencryption.h"
#include "utility.h"

namespace ZAV {

Q_LOGGING_CATEGORY(lcCseJob, "brennicdrive.sync.networkjob.clientsideencrypt", QtInfoMsg)

namespace E2eeApi {

bool isVersion2(const AccountPtr &account)
{
    return account && account->capabilities().clientSideEncryptionVersion() >= 2.0;
}

QByteArray formField(const QByteArray &name, const QByteArray &value)
{
    return name + '=' + value.toPercentEncoding();
}

QNetworkRequest ocsRequest()
{
    QNetworkRequest request;
    request.setRawHeader("OCS-APIREQUEST", "true");
    return request;
}

QNetworkRequest formRequest()
{
    QNetworkRequest request = ocsRequest();
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    return request;
}

QUrl jsonUrl(const AccountPtr &account, const QString &path, QUrlQuery query)
{
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
    return Utility::concatUrlPath(account->url(), path, query);
}

QNetworkRequest metadataRequest(const AccountPtr &account, const QString &path,
                                const QByteArray &token, const QByteArray &signature, QUrl *url)
{
    QNetworkRequest request = formRequest();
    QUrlQuery query;
    if (isVersion2(account)) {
        request.setRawHeader("e2e-token", token);
        if (!signature.isEmpty())
            request.setRawHeader("X-HX-E2EE-SIGNATURE", signature);
    } else {
        query.addQueryItem(QStringLiteral("e2e-token"), QString::fromUtf8(token));
    }
    *url = jsonUrl(account, path, query);
    return request;
}

} // namespace E2eeApi
SendMetadataApiJob::SendMetadataApiJob(const AccountPtr &account, const QByteArray &fileId,
                                       const QByteArray &b64Metadata, const QByteArray &token,
                                       const QByteArray &signature, const QByteArray &verb,
                                       const char *failure, QObject *parent)
    : AbstractNetworkJob(
        account, e2eeBaseUrl(account) + QStringLiteral("meta-data/") + QString::fromUtf8(fileId),
        parent)
    , _fileId(fileId)
    , _b64Metadata(b64Metadata)
    , _token(token)
    , _signature(signature)
    , _verb(verb)
    , _failure(failure)
{ }

void SendMetadataApiJob::start()
{
    QUrl url;
    const QNetworkRequest request
        = E2eeApi::metadataRequest(account(), path(), _token, _signature, &url);
    sendRequest(_verb, url, request, E2eeApi::formField("metaData", _b64Metadata));
    AbstractNetworkJob::start();
}

bool SendMetadataApiJob::finished()
{
    const int status = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        qCInfo(lcCseJob) << "error" << _failure << "the metadata" << path() << errorString()
                         << status;
        emit error(_fileId, status);
        return false;
    }
    qCInfo(lcCseJob) << "Metadata submitted to the server successfully";
    emit success(_fileId);
    return true;
}

} // namespace ZAV
