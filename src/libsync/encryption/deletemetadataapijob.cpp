#include "encryption/deletemetadataapijob.h"

#include "encryption/clientsideencryption.h"
#include "encryption/e2eeapicommon.h"
#include "utility.h"

namespace ZAV {

DeleteMetadataApiJob::DeleteMetadataApiJob(const AccountPtr &account, const QByteArray &fileId,
                                           const QByteArray &token, QObject *parent)
    : AbstractNetworkJob(
        account, e2eeBaseUrl(account) + QStringLiteral("meta-data/") + QString::fromUtf8(fileId),
        parent)
    , _fileId(fileId)
    , _token(token)
{ }

void DeleteMetadataApiJob::start()
{
    QNetworkRequest request = E2eeApi::ocsRequest();
    request.setRawHeader("e2e-token", _token);
    sendRequest("DELETE", Utility::concatUrlPath(account()->url(), path()), request);
    AbstractNetworkJob::start();
}

bool DeleteMetadataApiJob::finished()
{
    const int status = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        qCInfo(lcCseJob) << "error removing metadata for" << path() << errorString() << status;
        qCInfo(lcCseJob) << "Full Error Log" << reply()->readAll();
        emit error(_fileId, status);
        return true;
    }
    qCInfo(lcCseJob) << "Metadata removed from the server" << _fileId;
    emit success(_fileId);
    return true;
}

} // namespace ZAV
