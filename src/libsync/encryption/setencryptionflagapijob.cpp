/*
 * Sets or clears a folder's encryption mark with a single request. The action given to the
 * constructor picks only the HTTP method, as the URL with the file id is the same for both.
 * start() sends the request, and finished() turns the reply into either success or error.
 */
#include "encryption/setencryptionflagapijob.h"

#include "encryption/clientsideencryption.h"
#include "encryption/e2eeapicommon.h"
#include "utility.h"

namespace ZAV {

SetEncryptionFlagApiJob::SetEncryptionFlagApiJob(const AccountPtr &account,
                                                 const QByteArray &fileId, FlagAction flagAction,
                                                 QObject *parent)
    : AbstractNetworkJob(
        account, e2eeBaseUrl(account) + QStringLiteral("encrypted/") + QString::fromUtf8(fileId),
        parent)
    , _fileId(fileId)
    , _flagAction(flagAction)
{ }

void SetEncryptionFlagApiJob::start()
{
    const bool set = _flagAction == Set;
    qCInfo(lcCseJob) << "marking the file with id" << _fileId << "as"
                     << (set ? "encrypted" : "non-encrypted") << ".";
    // PUT sets the mark and DELETE clears it; neither request carries a body.
    sendRequest(set ? "PUT" : "DELETE", Utility::concatUrlPath(account()->url(), path()),
                E2eeApi::ocsRequest());
    AbstractNetworkJob::start();
}

bool SetEncryptionFlagApiJob::finished()
{
    const int status = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only 200 counts as success, so even another 2xx status such as 204 is reported as an error.
    if (status != 200) {
        qCInfo(lcCseJob) << "Setting the encrypted flag failed with" << path() << errorString()
                         << status;
        emit error(_fileId, status, errorString());
        return true;
    }
    qCInfo(lcCseJob) << "Encryption Flag Return" << reply()->readAll();
    emit success(_fileId);
    return true;
}

} // namespace ZAV
