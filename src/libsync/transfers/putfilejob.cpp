/*
 * Sends one body device with PUT, either through the job's usual sendRequest or, for a large
 * enough slice of a file, through a lane reply that is given the file's name, offset and length.
 * Both ways yield one reply pointer, so progress and activity are wired the same afterwards.
 * start() picks the way, finished() closes the device and emits finishedSignal, and
 * getExceptionFromReply picks the server's error name and text out of a reply.
 */
#include "transfers/putfilejob.h"

#include "transfers/lanereply.h"
#include "transfers/uploaddevice.h"

namespace ZAV {

Q_LOGGING_CATEGORY(lcPutJob, "brennicdrive.sync.networkjob.put", QtInfoMsg)

// Below this a lane's thread and connection cost more than the main thread's steps.
qint64 PUTFileJob::laneMinimumBytes = 4 * 1024 * 1024;

PUTFileJob::PUTFileJob(AccountPtr account, const QString &path, QIODevice *device,
                       const QMap<QByteArray, QByteArray> &headers, int chunk, QObject *parent)
    : AbstractNetworkJob(std::move(account), path, parent)
    , _device(device)
    , _headers(headers)
    , _chunk(chunk)
{
    // The device must not be null. As a child it is deleted in the QObject destructor, which runs
    // after this class's destructor has dropped the reply.
    _device->setParent(this);
}

PUTFileJob::PUTFileJob(AccountPtr account, const QUrl &url, QIODevice *device,
                       const QMap<QByteArray, QByteArray> &headers, int chunk, QObject *parent)
    : AbstractNetworkJob(std::move(account), QString(), parent)
    , _device(device)
    , _headers(headers)
    , _url(url)
    , _chunk(chunk)
{
    _device->setParent(this);
}

PUTFileJob::~PUTFileJob()
{
    // The reply still reads from the device: it must go first.
    setReply(nullptr);
}

void PUTFileJob::start()
{
    QNetworkRequest request;
    for (auto it = _headers.cbegin(); it != _headers.cend(); ++it)
        request.setRawHeader(it.key(), it.value());
    request.setPriority(QNetworkRequest::LowPriority);

    // A job made with a path has an empty, hence invalid, _url and gets its address built from
    // that path; one made with a URL uses it unchanged.
    const QUrl url = _url.isValid() ? _url : makeDavUrl(path());
    QNetworkReply *reply = nullptr;
    auto *upload = qobject_cast<UploadDevice *>(_device.data());
    _sentInLane = false;
    // A slice of exactly 4 MiB (4194304 bytes) already qualifies; a body that is no UploadDevice
    // goes the usual way whatever its size.
    if (_mayUseLane && upload && upload->size() >= laneMinimumBytes) {
        // Changed on a copy, so that the usual path below still gets the plain request if no lane
        // takes it.
        QNetworkRequest laneRequest(request);
        laneRequest.setUrl(url);
        laneRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::ManualRedirectPolicy);
        // A null result leaves reply null, and sendRequest below sends the body instead.
        if (auto *lane = LaneReply::put(account(), laneRequest, upload->fileName(), upload->start(),
                                        upload->size(), this)) {
            connect(lane, &LaneReply::bodyReadFailed, this, &PUTFileJob::abortForBodyError,
                    Qt::QueuedConnection);
            adoptSentRequest(lane, _device.data());
            reply = lane;
            _sentInLane = true;
        }
    }
    if (!reply)
        reply = sendRequest("PUT", url, request, _device.data());
    if (reply->error() != QNetworkReply::NoError)
        qCWarning(lcPutJob) << " Network error: " << reply->errorString();

    connect(reply, &QNetworkReply::uploadProgress, this, &PUTFileJob::uploadProgress);
    connect(this, &AbstractNetworkJob::networkActivity, account().data(),
            &Account::propagatorNetworkActivity);
    // Queued: the device fails from inside the network layer's read.
    if (auto *upload = qobject_cast<UploadDevice *>(_device.data())) {
        connect(upload, &UploadDevice::readFailed, this, &PUTFileJob::abortForBodyError,
                Qt::QueuedConnection);
    }
    _requestTimer.start();
    AbstractNetworkJob::start();
}

bool PUTFileJob::finished()
{
    // The guarded pointer may have become null if the device was deleted before the answer came.
    if (_device)
        _device->close();
    qCInfo(lcPutJob) << "PUT of" << reply()->request().url().toString() << "FINISHED WITH STATUS"
                     << replyStatusString()
                     << reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute)
                     << reply()->attribute(QNetworkRequest::HttpReasonPhraseAttribute);
    emit finishedSignal();
    return true;
}

std::pair<QByteArray, QByteArray> getExceptionFromReply(QNetworkReply *reply)
{
    if (!reply) {
        qCDebug(lcPutJob) << "Could not parse null reply";
        return {};
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 400 && status != 415)
        return {};
    // Peeking leaves the body for later readers. It is searched as plain bytes, not parsed as XML,
    // so escaped characters stay escaped.
    const QByteArray body = reply->peek(reply->bytesAvailable());
    const QByteArray exceptionTag = "<s:exception>";
    const auto exceptionStart = body.indexOf(exceptionTag);
    if (exceptionStart < 0) {
        qCDebug(lcPutJob) << "Could not parse exception. No <s:exception> tag.";
        return {};
    }
    const auto nameStart = exceptionStart + exceptionTag.size();
    // The name runs up to the next angle bracket: with the tag at 20 its 13 bytes put nameStart at
    // 33, and a bracket at 41 gives a name of 8 bytes. A name cut off before its end yields
    // nothing.
    const auto nameEnd = body.indexOf('<', nameStart);
    if (nameEnd < 0)
        return {};
    const QByteArray name = body.mid(nameStart, nameEnd - nameStart);

    const QByteArray messageTag = "<s:message>";
    // Searched from the end of the name on; a missing or cut-off message still returns the name
    // alone.
    const auto messageStart = body.indexOf(messageTag, nameEnd);
    if (messageStart < 0) {
        qCDebug(lcPutJob) << "Could not parse exception. No <s:message> tag.";
        return {name, {}};
    }
    const auto textStart = messageStart + messageTag.size();
    const auto textEnd = body.indexOf('<', textStart);
    if (textEnd < 0)
        return {name, {}};
    return {name, body.mid(textStart, textEnd - textStart)};
}

} // namespace ZAV
