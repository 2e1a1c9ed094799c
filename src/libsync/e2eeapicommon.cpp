/*
 * Builds the pieces that requests of the encryption API share: the version test, percent-encoded
 * form fields and the OCS header.
 */
#include "e2eeapicommon.h"

namespace ZAV {

Q_LOGGING_CATEGORY(lcCseJob, "brennicdrive.sync.networkjob.clientsideencrypt", QtInfoMsg)

namespace E2eeApi {

bool isVersion2(const AccountPtr &account)
{
    // A null account counts as version 1.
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

} // namespace E2eeApi
} // namespace ZAV
