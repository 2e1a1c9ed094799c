/*
 * Posts the encrypted private key as a form field and passes the JSON reply on. The body is built
 * in setPrivateKey(), which therefore has to run before start().
 */
#include "encryption/storeprivatekeyapijob.h"

#include "encryption/e2eeapicommon.h"

namespace ZAV {

Q_LOGGING_CATEGORY(lcStorePrivateKeyApiJob, "brennicdrive.sync.networkjob.storeprivatekey",
                   QtInfoMsg)

StorePrivateKeyApiJob::StorePrivateKeyApiJob(const AccountPtr &account, const QString &path,
                                             QObject *parent)
    : AbstractNetworkJob(account, path, parent)
{ }

void StorePrivateKeyApiJob::setPrivateKey(const QByteArray &privateKey)
{
    _body = E2eeApi::formField("privateKey", privateKey);
}

void StorePrivateKeyApiJob::start()
{
    qCInfo(lcStorePrivateKeyApiJob) << "Sending the private key";
    sendRequest("POST", E2eeApi::jsonUrl(account(), path()), E2eeApi::formRequest(), _body);
    AbstractNetworkJob::start();
}

bool StorePrivateKeyApiJob::finished()
{
    const int status = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status only decides whether a line is logged; the signal below goes out either way.
    if (status != 200)
        qCInfo(lcStorePrivateKeyApiJob)
            << "Sending private key ended with" << errorString() << status;
    // An unparsable reply gives a null document, and the status tells receivers whether the key
    // was stored.
    emit jsonReceived(QJsonDocument::fromJson(reply()->readAll()), status);
    return true;
}

} // namespace ZAV
