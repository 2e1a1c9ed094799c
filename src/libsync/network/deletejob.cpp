/*
 * Sends one DELETE, to the stored URL if that is valid and otherwise to the job's path, adding the
 * lock token and the ETag condition only when they are set.
 */
#include "network/deletejob.h"

#include <QNetworkRequest>

namespace ZAV {

DeleteJob::DeleteJob(AccountPtr account, const QString &path, QObject *parent)
    : SimpleFileJob(std::move(account), path, parent)
{ }

DeleteJob::DeleteJob(AccountPtr account, const QUrl &url, QObject *parent)
    : SimpleFileJob(std::move(account), QString(), parent)
    , _url(url)
{ }

QByteArray DeleteJob::conditionEtag(const QByteArray &etag)
{
    // Placeholders of the journal name no state of the server.
    if (etag.isEmpty() || etag == "empty_etag" || etag == "_invalid_")
        return {};
    return etag;
}

void DeleteJob::start()
{
    QNetworkRequest request;
    if (!_folderToken.isEmpty())
        request.setRawHeader(QByteArrayLiteral("e2e-token"), _folderToken);
    // The ETag is stored bare and the header needs quotes, so abc goes out as "abc". An empty one,
    // which conditionEtag() also gives for "_invalid_", sends no header and leaves the delete
    // unconditional.
    if (!_ifMatchEtag.isEmpty())
        request.setRawHeader(QByteArrayLiteral("If-Match"), '"' + _ifMatchEtag + '"');

    if (_url.isValid())
        startRequest(QByteArrayLiteral("DELETE"), _url, request);
    else
        startRequest(QByteArrayLiteral("DELETE"), request);
}

} // namespace ZAV
