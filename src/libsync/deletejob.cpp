#include "deletejob.h"

#include <QNetworkRequest>

namespace ZAV {

DeleteJob::DeleteJob(AccountPtr account, const QString &path, QObject *parent)
    : SimpleFileJob(std::move(account), path, parent)
{ }

DeleteJob::DeleteJob(AccountPtr account, const QUrl &url, QObject *parent)
    : SimpleFileJob(std::move(account), QString(), parent)
    , _url(url)
{ }

void DeleteJob::start()
{
    QNetworkRequest request;
    if (!_folderToken.isEmpty())
        request.setRawHeader(QByteArrayLiteral("e2e-token"), _folderToken);

    if (_url.isValid())
        startRequest(QByteArrayLiteral("DELETE"), _url, request);
    else
        startRequest(QByteArrayLiteral("DELETE"), request);
}

} // namespace ZAV
