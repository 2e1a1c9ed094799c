#pragma once

#include "account/account.h"
#include "network/abstractnetworkjob.h"
#include "tavrelsynclib.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace ZAV {

namespace E2eeApi {

// Whether the account's server speaks version 2.0 or later of the encryption API, which moves
// the lock token into a header and adds the signature and counter headers.
TAVRELSYNC_EXPORT bool isVersion2(const AccountPtr &account);

// "name=" and the value with every byte but letters, digits, "-", ".", "_" and "~"
// percent-encoded: the form fields of the encryption API.
TAVRELSYNC_EXPORT QByteArray formField(const QByteArray &name, const QByteArray &value);

// A request with the OCS header every call of the API carries.
QNetworkRequest ocsRequest();
// The same for a form body (content type "application/x-www-form-urlencoded").
QNetworkRequest formRequest();
// The account URL with the path and the query "format=json".
QUrl jsonUrl(const AccountPtr &account, const QString &path, QUrlQuery query = {});

// A request that sends metadata under a folder's lock: the token (and the signature, when
// there is one) in headers from version 2 on, the token as a query item before.
QNetworkRequest metadataRequest(const AccountPtr &account, const QString &path,
                                const QByteArray &token, const QByteArray &signature, QUrl *url);

} // namespace E2eeApi

// Sends an encrypted folder's metadata under the folder's lock token with the verb of the
// request: POST creates the metadata, PUT replaces it. HTTP 200 is success, anything else an
// error, each with the folder's file id. After an error the job stays for whoever holds it (its
// parent) to dispose of.
class TAVRELSYNC_EXPORT SendMetadataApiJob : public AbstractNetworkJob
{
    Q_OBJECT
public:
    // `failure` names what failed in the log line of an error ("sending", "updating").
    SendMetadataApiJob(const AccountPtr &account, const QByteArray &fileId,
                       const QByteArray &b64Metadata, const QByteArray &token,
                       const QByteArray &signature, const QByteArray &verb, const char *failure,
                       QObject *parent);

public slots:
    void start() override;

protected:
    bool finished() override;
    QByteArray fileId() const { return _fileId; }

signals:
    void success(const QByteArray &fileId);
    void error(const QByteArray &fileId, int httpReturnCode);

private:
    QByteArray _fileId;
    QByteArray _b64Metadata;
    QByteArray _token;
    QByteArray _signature;
    QByteArray _verb;
    const char *_failure;
};

// Last in the namespace: the formatter takes whatever follows this macro for its continuation.
TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcCseJob)

} // namespace ZAV
