/*
 * Requests the encryption metadata stored for one file id and reports the outcome by signal: the
 * parsed JSON document on status 200, otherwise the id and the status.
 */
#include "encryption/getmetadataapijob.h"

#include "encryption/clientsideencryption.h"
#include "encryption/e2eeapicommon.h"

namespace ZAV {

GetMetadataApiJob::GetMetadataApiJob(const AccountPtr &account, const QByteArray &fileId,
                                     QObject *parent)
    : AbstractNetworkJob(
        account, e2eeBaseUrl(account) + QStringLiteral("meta-data/") + QString::fromUtf8(fileId),
        parent)
    , _fileId(fileId)
{ }

void GetMetadataApiJob::start()
{
    const QUrl url = E2eeApi::jsonUrl(account(), path());
    qCInfo(lcCseJob) << "Requesting the metadata for the fileId" << _fileId << "as encrypted";
    sendRequest("GET", url, E2eeApi::ocsRequest());
    AbstractNetworkJob::start();
}

bool GetMetadataApiJob::finished()
{
    const int status = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP response the attribute is unset and converts to 0, so network failures take
    // this branch too.
    if (status != 200) {
        qCInfo(lcCseJob) << "error requesting the metadata" << path() << errorString() << status;
        emit error(_fileId, status);
        return true;
    }
    // Stored before jsonReceived is emitted, so directly connected slots run with the signature
    // already set.
    if (E2eeApi::isVersion2(account()))
        _signature = reply()->rawHeader("X-HX-E2EE-SIGNATURE");
    // A body that does not parse yields a null document, which is still emitted with status 200.
    const auto json = QJsonDocument::fromJson(reply()->readAll());
    emit jsonReceived(json, status);
    return true;
}

} // namespace ZAV
