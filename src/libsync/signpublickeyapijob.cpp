#include "signpublickeyapijob.h"

#include "e2eeapicommon.h"
#include "utility.h"

namespace ZAV {

Q_LOGGING_CATEGORY(lcSignPublicKeyApiJob, "brennicdrive.sync.networkjob.sendcsr", QtInfoMsg)

SignPublicKeyApiJob::SignPublicKeyApiJob(const AccountPtr &account, const QString &path,
                                         QObject *parent)
    : AbstractNetworkJob(account, path, parent)
{ }

void SignPublicKeyApiJob::setCsr(const QByteArray &csr)
{
    _body = E2eeApi::formField("csr", csr);
}

void SignPublicKeyApiJob::start()
{
    QNetworkRequest request = E2eeApi::ocsRequest();
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
    const QUrl url = Utility::concatUrlPath(account()->url(), path(), query);
    qCInfo(lcSignPublicKeyApiJob) << "Sending the CSR";
    sendRequest("POST", url, request, _body);
    AbstractNetworkJob::start();
}

bool SignPublicKeyApiJob::finished()
{
    const int status = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qCInfo(lcSignPublicKeyApiJob) << "Sending CSR ended with" << errorString() << status;
    emit jsonReceived(QJsonDocument::fromJson(reply()->readAll()), status);
    return true;
}

} // namespace ZAV
