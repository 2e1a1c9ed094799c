/*
 * Posts a signing request as a form field and passes the JSON reply on. setCsr() has to come
 * before start(), which sends whatever body is stored by then.
 */
#include "encryption/signpublickeyapijob.h"

#include "encryption/e2eeapicommon.h"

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
    qCInfo(lcSignPublicKeyApiJob) << "Sending the CSR";
    sendRequest("POST", E2eeApi::jsonUrl(account(), path()), E2eeApi::formRequest(), _body);
    AbstractNetworkJob::start();
}

bool SignPublicKeyApiJob::finished()
{
    const int status = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qCInfo(lcSignPublicKeyApiJob) << "Sending CSR ended with" << errorString() << status;
    // A reply that is not JSON arrives as a null document, so receivers need to check both the
    // status and the content.
    emit jsonReceived(QJsonDocument::fromJson(reply()->readAll()), status);
    return true;
}

} // namespace ZAV
