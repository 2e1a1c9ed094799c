#include "transfers/movejob.h"

#include <QNetworkRequest>

namespace ZAV {

Q_LOGGING_CATEGORY(lcMoveJob, "brennicdrive.sync.networkjob.move", QtInfoMsg)
// The warnings of the start go where the remote move logs: a category of that name of our own,
// so that this request job needs nothing of propagation.
Q_LOGGING_CATEGORY(lcMoveJobStart, "brennicdrive.sync.propagator.remotemove", QtInfoMsg)

MoveJob::MoveJob(AccountPtr account, const QString &path, const QString &destination,
                 QObject *parent)
    : AbstractNetworkJob(account, path, parent)
    , _destination(destination)
{ }

MoveJob::MoveJob(AccountPtr account, const QUrl &url, const QString &destination,
                 const QMap<QByteArray, QByteArray> &extraHeaders, QObject *parent)
    : AbstractNetworkJob(account, QString(), parent)
    , _destination(destination)
    , _url(url)
    , _extraHeaders(extraHeaders)
{ }

MoveJob::~MoveJob() = default;

void MoveJob::start()
{
    QNetworkRequest req;
    // Slashes stay as they are: the header names a path.
    req.setRawHeader("Destination", QUrl::toPercentEncoding(_destination, "/"));
    for (auto it = _extraHeaders.cbegin(); it != _extraHeaders.cend(); ++it)
        req.setRawHeader(it.key(), it.value());
    if (_keepsExistingDestination)
        req.setRawHeader("Overwrite", "F");

    if (_url.isValid())
        sendRequest("MOVE", _url, req);
    else
        sendRequest("MOVE", makeDavUrl(path()), req);

    if (reply()->error() != QNetworkReply::NoError)
        qCWarning(lcMoveJobStart) << " Network error: " << reply()->errorString();
    AbstractNetworkJob::start();
}

bool MoveJob::finished()
{
    qCInfo(lcMoveJob) << "MOVE of" << reply()->request().url() << "FINISHED WITH STATUS"
                      << replyStatusString();

    emit finishedSignal();
    return true;
}

} // namespace ZAV
