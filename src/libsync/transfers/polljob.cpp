/*
 * Asks the server repeatedly how the processing of an upload is going, until it reports an end, an
 * error stops the polling or the time runs out. One job object serves all the rounds: start()
 * sends a GET, finished() judges the answer, and pollAgainOrGiveUp() sets a timer that calls
 * start() again. The outcome is written into the sync item before finishedSignal goes out, so a
 * listener finds status, error text and etag there. The journal's poll entry is what lets a later
 * run ask again, so the paths differ in whether they remove it.
 */
#include "transfers/polljob.h"

#include "network/accessmanager.h"
#include "syncjournaldb.h"
#include "transfers/putfilejob.h"
#include "transfers/uploadreply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace ZAV {

Q_LOGGING_CATEGORY(lcPollJob, "brennicdrive.sync.networkjob.poll", QtInfoMsg)

std::chrono::milliseconds PollJob::statusPollInterval = std::chrono::milliseconds(5000);
std::chrono::milliseconds PollJob::errorPollInterval = std::chrono::milliseconds(8000);
std::chrono::milliseconds PollJob::maximumPollDuration = std::chrono::minutes(30);

// The journal must outlive the job: it is used without a null check when an answer arrives, which
// can be many rounds later.
PollJob::PollJob(AccountPtr account, const QString &path, const SyncFileItemPtr &item,
                 SyncJournalDb *journal, const QString &localPath, QObject *parent)
    : AbstractNetworkJob(std::move(account), path, parent)
    , _journal(journal)
    , _localPath(localPath)
    , _item(item)
{ }

void PollJob::start()
{
    // Started in the first round only; restarting it in each round would keep the limit from ever
    // being reached.
    if (!_sincePollingStarted.isValid())
        _sincePollingStarted.start();
    setTimeout(120 * 1000);
    const QUrl accountUrl = account()->url();
    // Only scheme and authority come from the account, its own path is dropped: an account below
    // /cloud that polls "status/7" asks for /status/7 on the same host.
    const QString finalUrl = accountUrl.scheme() + QStringLiteral("://") + accountUrl.authority()
        + (path().startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + path();
    sendRequest("GET", QUrl::fromUserInput(finalUrl));
    // Each round has a new reply, so this is connected again after every sendRequest().
    connect(reply(), &QNetworkReply::downloadProgress, this, &AbstractNetworkJob::resetTimeout,
            Qt::UniqueConnection);
    AbstractNetworkJob::start();
}

// Returns what finished() is to return: false while another round is due, true once the job has
// ended. The coming wait counts towards the limit: with 1800000 ms allowed and a 5000 ms interval,
// a round is still set at 1795000 ms elapsed, but not at 1795001.
bool PollJob::pollAgainOrGiveUp(std::chrono::milliseconds interval)
{
    if (_sincePollingStarted.elapsed() + interval.count() <= maximumPollDuration.count()) {
        QTimer::singleShot(interval, this, &PollJob::start);
        return false;
    }
    qCWarning(lcPollJob) << "Giving up polling for" << _item->_file << "after"
                         << _sincePollingStarted.elapsed() << "ms";
    // The next run sees the file as not uploaded and deals with it afresh.
    _item->_status = SyncFileItem::SoftError;
    _item->_errorString = tr("The server did not finish processing the upload in time.");
    removePollInfo();
    emit finishedSignal();
    return true;
}

void PollJob::removePollInfo()
{
    SyncJournalDb::PollInfo info;
    info._file = _item->_file;
    // An empty URL removes the entry.
    _journal->setPollInfo(info);
    _journal->commit(QStringLiteral("remove poll info"));
}

bool PollJob::finished()
{
    QNetworkReply::NetworkError err = reply()->error();
    if (err != QNetworkReply::NoError) {
        // Without an HTTP answer, as after a dropped connection, the attribute is empty and this
        // is 0, which the test below 400 lets through to another round.
        const int httpCode = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        _item->_httpErrorCode = quint16(httpCode);
        _item->_requestId = requestId();
        _item->_status = UploadReply::classifyError(err, httpCode, nullptr);
        _item->_errorString = errorString();
        const auto exception = getExceptionFromReply(reply());
        _item->_errorExceptionName = QString::fromUtf8(exception.first);
        _item->_errorExceptionMessage = QString::fromUtf8(exception.second);

        if (_item->_status != SyncFileItem::FatalError && httpCode < 400) {
            qCInfo(lcPollJob) << "Poll request failed, asking again:" << _item->_errorString;
            return pollAgainOrGiveUp(errorPollInterval);
        }
        // A fatal error and a 503 keep the entry, so that a later run asks again.
        if (_item->_status != SyncFileItem::FatalError && httpCode != 503)
            removePollInfo();
        emit finishedSignal();
        return true;
    }

    const QByteArray body = reply()->readAll().trimmed();
    QJsonParseError jsonParseError;
    const QJsonObject status = QJsonDocument::fromJson(body, &jsonParseError).object();
    qCInfo(lcPollJob) << ">" << body << "<"
                      << reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
                      << status << jsonParseError.errorString();
    if (jsonParseError.error != QJsonParseError::NoError) {
        _item->_errorString = tr("Invalid JSON reply from the poll URL");
        _item->_status = SyncFileItem::NormalError;
        emit finishedSignal();
        return true;
    }

    // A missing status, or JSON that is no object, gives an empty string here and ends in the
    // failure branch.
    const QString statusString = status.value(QStringLiteral("status")).toString();
    if (statusString == QLatin1String("init") || statusString == QLatin1String("started"))
        return pollAgainOrGiveUp(statusPollInterval);

    _item->_responseTimeStamp = responseTimestamp();
    // This code comes from the JSON body, since the poll request itself succeeded; without the
    // field it is 0.
    _item->_httpErrorCode = quint16(status.value(QStringLiteral("errorCode")).toInt());

    if (statusString == QLatin1String("finished")) {
        _item->_status = SyncFileItem::Success;
        _item->_fileId = status.value(QStringLiteral("fileId")).toString().toUtf8();
        // The comparison needs the etag the item had before this answer, so it has to come before
        // the new one is assigned.
        SyncJournalFileRecord record;
        if (_journal->getFileRecord(_item->destination(), &record) && record.isValid()
            && record._etag != _item->_etag)
            _item->updateLockStateFromDbRecord(record);
        _item->_etag
            = parseEtag(status.value(QStringLiteral("ETag")).toString().toUtf8().constData());
    } else {
        // The reply carries no network error here, so a general content error stands in and the
        // code from the body goes with it.
        _item->_status = UploadReply::classifyError(QNetworkReply::UnknownContentError,
                                                    _item->_httpErrorCode, nullptr);
        _item->_errorString = status.value(QStringLiteral("errorMessage")).toString();
    }
    removePollInfo();
    emit finishedSignal();
    return true;
}

} // namespace ZAV
