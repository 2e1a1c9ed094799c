#include "transfers/getfilejob.h"

#include "transfers/contentdecoder.h"
#include "transfers/lanereply.h"

#include "backgroundchecksums.h"
#include "creds/httpcredentials.h"
#include "network/accessmanager.h"
#include "utility.h"

#include <QDateTime>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace ZAV {

Q_LOGGING_CATEGORY(lcGetJob, "brennicdrive.sync.networkjob.get", QtInfoMsg)

namespace {

// The reply buffer while a body is accepted, and the pieces it is moved in: a file of any
// size passes with bounded memory. Large pieces keep the wake-ups of the network thread and
// of this one, and the writes, few: in steps of 16 KiB a gigabyte took 65,000 of each and
// twice the time. A body that ends before its announced length is a lost connection
// (transferError), however much of it the buffer held.
constexpr qint64 readBufferSize = 1024 * 1024;
constexpr qint64 readChunkSize = 1024 * 1024;

} // namespace

GETFileJob::GETFileJob(AccountPtr account, const QString &path, QIODevice *device,
                       const QMap<QByteArray, QByteArray> &headers,
                       const QByteArray &expectedEtagForResume, qint64 resumeStart, QObject *parent)
    : AbstractNetworkJob(account, path, parent)
    , _device(device)
    , _headers(headers)
    , _expectedEtagForResume(expectedEtagForResume)
    , _resumeStart(resumeStart)
{ }

GETFileJob::GETFileJob(AccountPtr account, const QUrl &url, QIODevice *device,
                       const QMap<QByteArray, QByteArray> &headers,
                       const QByteArray &expectedEtagForResume, qint64 resumeStart, QObject *parent)
    : AbstractNetworkJob(account, QString::fromUtf8(url.toEncoded()), parent)
    , _device(device)
    , _headers(headers)
    , _expectedEtagForResume(expectedEtagForResume)
    , _resumeStart(resumeStart)
    , _directDownloadUrl(url)
{ }

GETFileJob::~GETFileJob()
{
    unregisterFromBandwidthManager();
}

void GETFileJob::start()
{
    if (_resumeStart > 0) {
        _headers["Range"] = "bytes=" + QByteArray::number(_resumeStart) + '-';
        _headers["Accept-Ranges"] = "bytes";
        qCDebug(lcGetJob) << "Retry with range " << _headers["Range"];
    }

    // Named here, so that the toolkit leaves a compressed body to this job to decode; a
    // resumed part is asked for as it is stored.
    if (!_headers.contains("Accept-Encoding"))
        _headers["Accept-Encoding"] = _resumeStart > 0 ? "identity" : "gzip, deflate";

    QNetworkRequest req;
    for (auto it = _headers.cbegin(); it != _headers.cend(); ++it)
        req.setRawHeader(it.key(), it.value());
    req.setPriority(QNetworkRequest::LowPriority);

    if (_directDownloadUrl.isEmpty()) {
        if (!sendInLane(req))
            sendRequest("GET", makeDavUrl(path()), req);
    } else {
        // A direct link may point anywhere; the account's password stays with the account's
        // own server, and a refusal elsewhere says nothing about the account's credentials.
        if (!isSameOrigin(_directDownloadUrl, account()->url())) {
            req.setAttribute(HttpCredentials::DontAddCredentialsAttribute, true);
            setIgnoreCredentialFailure(true);
        }
        sendRequest("GET", _directDownloadUrl, req);
    }

    qCDebug(lcGetJob) << _bandwidthManager << _bandwidthChoked << _bandwidthLimited;
    if (_bandwidthManager && !_registeredWithBandwidthManager) {
        _registeredWithBandwidthManager = true;
        _bandwidthManager->registerDownloadJob(this);
    }

    connect(this, &AbstractNetworkJob::networkActivity, account().data(),
            &Account::propagatorNetworkActivity);

    AbstractNetworkJob::start();
}

bool GETFileJob::sendInLane(const QNetworkRequest &request)
{
    if (!_lane || _resumeStart > 0)
        return false;
    QNetworkRequest laneRequest(request);
    laneRequest.setUrl(makeDavUrl(path()));
    laneRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
    auto *lane = LaneReply::get(account(), _lane, laneRequest, this);
    if (!lane)
        return false;
    adoptSentRequest(lane, nullptr);
    return true;
}

void GETFileJob::newReplyHook(QNetworkReply *reply)
{
    reply->setReadBufferSize(readBufferSize);

    connect(reply, &QNetworkReply::metaDataChanged, this, &GETFileJob::slotMetaDataChanged);
    connect(reply, &QIODevice::readyRead, this, &GETFileJob::slotReadyRead);
    connect(reply, &QNetworkReply::finished, this, &GETFileJob::slotReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &GETFileJob::downloadProgress);
}

void GETFileJob::setAnnouncedFile(qint64 size, const QByteArray &etag)
{
    _announcedSize = size;
    _announcedEtag = etag;
}

void GETFileJob::sizeLimitExceeded()
{
    qCWarning(lcGetJob) << "The answer goes beyond the announced size" << _sizeLimit << "of"
                        << reply()->request().url();
    refuseBody(
        tr("The server sent more than the %1 bytes the file was listed with. Retrying next time.")
            .arg(_sizeLimit),
        SyncFileItem::SoftError);
}

void GETFileJob::refuseBody(const QString &errorString, SyncFileItem::Status status)
{
    _bodyRefused = true;
    failAcceptance(errorString, status);
}

void GETFileJob::failAcceptance(const QString &errorString, SyncFileItem::Status status)
{
    _errorString = errorString;
    _errorStatus = status;
    _saveBodyToFile = false;
    reply()->abort();
}

void GETFileJob::slotMetaDataChanged()
{
    QNetworkReply *reply = this->reply();
    // A reply that a redirect or a retry has replaced says nothing any more.
    if (!reply || sender() != reply)
        return;

    // The toolkit resets the buffer size when the headers arrive.
    reply->setReadBufferSize(readBufferSize);

    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    if (httpStatus == 301 || httpStatus == 302 || httpStatus == 303 || httpStatus == 307
        || httpStatus == 308 || httpStatus == 401) {
        leaveBodyToNextReply(reply);
        return;
    }

    if (httpStatus / 100 != 2) {
        // The error body is read as a whole at the end.
        reply->setReadBufferSize(0);
        return;
    }

    if (reply->error() != QNetworkReply::NoError)
        return;

    if (!acceptEtag(reply) || !acceptContentLength(reply) || !acceptContentRange(reply))
        return;

    const QDateTime lastModified = reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
    if (!lastModified.isNull())
        _lastModified = Utility::qDateTimeToTime_t(lastModified);

    _bodyBytes = 0;
    const QByteArray encoding = reply->rawHeader("Content-Encoding");
    const bool compressed = !ContentDecoder::isIdentity(encoding);
    if (!setupContentDecoder(encoding, compressed) || !acceptAnnouncedVersion(compressed))
        return;
    _saveBodyToFile = true;
    emit bodyAccepted();
}

// The base job follows the redirect or renews the credentials with a new reply; nothing of
// this one's body goes into the device.
void GETFileJob::leaveBodyToNextReply(QNetworkReply *reply)
{
    const bool ok = disconnect(reply, &QNetworkReply::finished, this, &GETFileJob::slotReadyRead)
        && disconnect(reply, &QIODevice::readyRead, this, &GETFileJob::slotReadyRead);
    if (!ok)
        qCCritical(lcGetJob) << "Failed to disconnect from the reply of" << reply->url();
}

bool GETFileJob::acceptEtag(QNetworkReply *reply)
{
    _etag = getEtagFromReply(reply);

    if (!_directDownloadUrl.isEmpty() && !_etag.isEmpty()) {
        qCInfo(lcGetJob) << "Direct download used, ignoring server ETag" << _etag;
        _etag = QByteArray();
    } else if (_directDownloadUrl.isEmpty()) {
        if (_etag.isEmpty()) {
            qCWarning(lcGetJob) << "No E-Tag reply by server, considering it invalid";
            failAcceptance(tr("No E-Tag received from server, check Proxy/Gateway"));
            return false;
        }
        if (!_expectedEtagForResume.isEmpty() && _expectedEtagForResume != _etag) {
            qCWarning(lcGetJob) << "We received a different E-Tag for resuming!"
                                << _expectedEtagForResume << "vs" << _etag;
            failAcceptance(tr("We received a different E-Tag for resuming. Retrying next time."));
            return false;
        }
    }
    return true;
}

bool GETFileJob::acceptContentLength(QNetworkReply *reply)
{
    bool ok = false;
    _contentLength = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (!ok)
        _contentLength = -1;
    if (ok && _expectedContentLength != -1 && _contentLength != _expectedContentLength) {
        qCWarning(lcGetJob) << "We received a different content length than expected!"
                            << _expectedContentLength << "vs" << _contentLength;
        failAcceptance(tr("We received an unexpected download Content-Length."));
        return false;
    }
    return true;
}

bool GETFileJob::acceptContentRange(QNetworkReply *reply)
{
    qint64 start = 0;
    const QByteArray ranges = reply->rawHeader("Content-Range");
    if (!ranges.isEmpty()) {
        static const QRegularExpression rangePattern(QStringLiteral("bytes (\\d+)-"));
        const auto match = rangePattern.match(QString::fromLatin1(ranges));
        if (match.hasMatch())
            start = match.captured(1).toLongLong();
    }
    if (start == _resumeStart)
        return true;

    qCWarning(lcGetJob) << "Wrong content-range: " << ranges << " while expecting start was"
                        << _resumeStart;
    if (!ranges.isEmpty()) {
        // The server sent a range other than the one asked for: appending it would
        // corrupt the file.
        failAcceptance(tr("Server returned wrong content-range"));
        return false;
    }
    // The server ignored the Range request and sends the whole file: start again.
    const QIODevice::OpenMode keep = _device->openMode() & QIODevice::Unbuffered;
    _device->close();
    if (!_device->open(QIODevice::WriteOnly | QIODevice::Truncate | keep)) {
        failAcceptance(_device->errorString());
        return false;
    }
    _resumeStart = 0;
    return true;
}

bool GETFileJob::setupContentDecoder(const QByteArray &encoding, bool compressed)
{
    _decoder.reset();
    if (!compressed)
        return true;
    // Decoded here rather than by the toolkit, so that the decoded size is known as it
    // grows.
    _decoder = ContentDecoder::create(encoding);
    if (!_decoder) {
        failAcceptance(tr("The server sent the file in an encoding this client cannot "
                          "read (%1).")
                           .arg(QString::fromLatin1(encoding)));
        return false;
    }
    if (_resumeStart > 0) {
        // A range of a compressed body cannot be appended to the part already here.
        failAcceptance(tr("Server returned wrong content-range"));
        return false;
    }
    return true;
}

// The body of the version the listing announced is limited to the announced size.
bool GETFileJob::acceptAnnouncedVersion(bool compressed)
{
    // A direct download has no ETag of its own: it serves what the listing announced.
    const bool announcedVersion
        = _announcedEtag.isEmpty() || _etag.isEmpty() || _etag == _announcedEtag;
    if (!announcedVersion && !_localEtag.isEmpty() && _etag == _localEtag) {
        qCWarning(lcGetJob) << "The answer claims the version" << _etag
                            << "that is here already, not the listed" << _announcedEtag;
        failAcceptance(tr("The server answered with the version of the file that is here "
                          "already instead of the one it listed. Retrying next time."),
                       SyncFileItem::SoftError);
        return false;
    }
    if (_announcedSize >= 0 && announcedVersion) {
        _sizeLimit = _announcedSize;
    } else if (compressed && _announcedSize >= 0) {
        qCWarning(lcGetJob) << "Compressed answer of another version" << _etag << "than listed"
                            << _announcedEtag;
        failAcceptance(tr("The file changed on the server since it was listed. Retrying next "
                          "time."),
                       SyncFileItem::SoftError);
        return false;
    }
    return true;
}

void GETFileJob::addBodyChecksum(const QByteArray &checksumType)
{
    // Bytes before the resume point are in the device already, unseen here.
    if (!_saveBodyToFile || _resumeStart != 0 || checksumType.isEmpty())
        return;
    if (!_bodyChecksums) {
        _bodyChecksums = std::make_unique<BackgroundChecksums>();
        _bodyChecksums->setNotification(this, [this] { slotReadyRead(); });
    }
    _bodyChecksums->addType(checksumType);
}

QByteArray GETFileJob::bodyChecksum(const QByteArray &checksumType)
{
    const QNetworkReply *reply = this->reply();
    if (!_bodyChecksums || !reply || !reply->isFinished()
        || transferError() != QNetworkReply::NoError)
        return {};
    return _bodyChecksums->result(checksumType);
}

bool GETFileJob::waitsForBodyChecksums() const
{
    const QNetworkReply *reply = this->reply();
    // A failed transfer's checksums are of no use.
    return _bodyChecksums && !_bodyChecksums->isCaughtUp() && reply
        && reply->error() == QNetworkReply::NoError && !bodyCutShort();
}

void GETFileJob::setBandwidthLimited(bool limited)
{
    _bandwidthLimited = limited;
    QMetaObject::invokeMethod(this, &GETFileJob::slotReadyRead, Qt::QueuedConnection);
}

void GETFileJob::setChoked(bool choked)
{
    _bandwidthChoked = choked;
    QMetaObject::invokeMethod(this, &GETFileJob::slotReadyRead, Qt::QueuedConnection);
}

void GETFileJob::giveBandwidthQuota(qint64 bytes)
{
    _bandwidthQuota = bytes;
    qCDebug(lcGetJob) << "Got" << bytes << "bytes";
    QMetaObject::invokeMethod(this, &GETFileJob::slotReadyRead, Qt::QueuedConnection);
}

qint64 GETFileJob::currentDownloadPosition()
{
    if (_device && _device->pos() > 0 && _device->pos() > _resumeStart)
        return _device->pos();
    return _resumeStart;
}

qint64 GETFileJob::writeToDevice(const QByteArray &data)
{
    const qint64 written = _device->write(data);
    if (written > 0 && _bodyChecksums)
        _bodyChecksums->addData(written == data.size() ? data : data.left(written));
    return written;
}

bool GETFileJob::decodeWithinLimit(QNetworkReply *reply, QByteArray *data)
{
    const qint64 room
        = _sizeLimit < 0 ? -1 : qMax<qint64>(0, _sizeLimit - _resumeStart - _bodyBytes);
    if (_decoder) {
        QByteArray decoded;
        switch (_decoder->decode(*data, room, &decoded)) {
        case ContentDecoder::Result::Decoded:
            break;
        case ContentDecoder::Result::TooLarge:
            sizeLimitExceeded();
            return false;
        case ContentDecoder::Result::Broken:
            qCWarning(lcGetJob) << "Broken compressed body of" << reply->request().url();
            refuseBody(tr("The server sent broken compressed data."));
            return false;
        }
        *data = decoded;
    } else if (room >= 0 && data->size() > room) {
        sizeLimitExceeded();
        return false;
    }
    return true;
}

void GETFileJob::slotReadyRead()
{
    QNetworkReply *reply = this->reply();
    if (!reply)
        return;

    const qint64 bufferSize = qMin(readChunkSize, reply->bytesAvailable());
    // The pieces a checksum worker holds must stay as they are.
    const bool ownBuffers = _bodyChecksums && !_bodyChecksums->isEmpty() && !_decoder;
    if (!ownBuffers && _readBuffer.size() < bufferSize)
        _readBuffer.resize(bufferSize);

    while (reply->bytesAvailable() > 0 && _saveBodyToFile) {
        if (_bandwidthChoked) {
            qCWarning(lcGetJob) << "Download choked";
            break;
        }
        // The checksums' notification comes back here once they have room again.
        if (_bodyChecksums && _bodyChecksums->isBacklogged())
            break;
        qint64 toRead = bufferSize;
        if (_bandwidthLimited) {
            toRead = qMin(bufferSize, _bandwidthQuota);
            if (toRead == 0) {
                qCDebug(lcGetJob) << "Out of quota";
                break;
            }
        }

        QByteArray ownBuffer;
        if (ownBuffers)
            ownBuffer = _bodyChecksums->takeBuffer(toRead);
        char *buffer = ownBuffers ? ownBuffer.data() : _readBuffer.data();
        const qint64 read = reply->read(buffer, toRead);
        if (read < 0) {
            _errorString = networkReplyErrorString(*reply);
            _errorStatus = SyncFileItem::NormalError;
            qCWarning(lcGetJob) << "Error while reading from device: " << _errorString;
            reply->abort();
            return;
        }
        if (_bandwidthLimited)
            _bandwidthQuota -= read;

        QByteArray data;
        if (ownBuffers) {
            ownBuffer.truncate(read);
            data = ownBuffer;
        } else {
            data = QByteArray::fromRawData(buffer, int(read));
        }
        if (!decodeWithinLimit(reply, &data))
            return;

        const qint64 written = data.isEmpty() ? 0 : writeToDevice(data);
        if (written != data.size()) {
            _errorString = _device->errorString();
            _errorStatus = SyncFileItem::NormalError;
            qCWarning(lcGetJob) << "Error while writing to file" << written << read << _errorString;
            reply->abort();
            return;
        }
        _bodyBytes += data.size();
    }

    if (reply->isFinished() && (reply->bytesAvailable() == 0 || !_saveBodyToFile)) {
        if (waitsForBodyChecksums())
            return; // the checksums' notification ends the job
        unregisterFromBandwidthManager();
        if (!_hasEmittedFinishedSignal) {
            qCInfo(lcGetJob) << "GET of" << reply->request().url() << "FINISHED WITH STATUS"
                             << replyStatusString() << reply->rawHeader("Content-Range")
                             << reply->rawHeader("Content-Length");
        }
        emitFinishedOnce();
        deleteLater();
    }
}

bool GETFileJob::finished()
{
    if ((_saveBodyToFile && reply()->bytesAvailable() > 0) || waitsForBodyChecksums())
        return false; // slotReadyRead moves the rest and ends the job

    unregisterFromBandwidthManager();
    emitFinishedOnce();
    return true;
}

bool GETFileJob::bodyCutShort() const
{
    const QNetworkReply *reply = this->reply();
    // A compressed body has no length to compare with; its decoder and the announced size
    // judge it.
    return reply && reply->isFinished() && reply->error() == QNetworkReply::NoError
        && _saveBodyToFile && !_decoder && _contentLength >= 0 && _bodyBytes < _contentLength;
}

void GETFileJob::emitFinishedOnce()
{
    if (_hasEmittedFinishedSignal)
        return;
    _hasEmittedFinishedSignal = true;
    if (bodyCutShort()) {
        qCWarning(lcGetJob) << "The body of" << reply()->request().url() << "ended after"
                            << _bodyBytes << "of" << _contentLength << "bytes";
        _bodyCutShort = true;
        _errorString = tr("The connection closed after %1 of the %2 bytes of the file.")
                           .arg(_bodyBytes)
                           .arg(_contentLength);
    }
    emit finishedSignal();
}

QNetworkReply::NetworkError GETFileJob::transferError() const
{
    if (_bodyCutShort)
        return QNetworkReply::RemoteHostClosedError;
    const QNetworkReply *reply = this->reply();
    return reply ? reply->error() : QNetworkReply::UnknownNetworkError;
}

void GETFileJob::unregisterFromBandwidthManager()
{
    if (!_registeredWithBandwidthManager)
        return;
    _registeredWithBandwidthManager = false;
    if (_bandwidthManager)
        _bandwidthManager->unregisterDownloadJob(this);
}

void GETFileJob::onTimedOut()
{
    qCWarning(lcGetJob) << "Timeout" << (reply() ? reply()->request().url() : QUrl(path()));
    if (!reply())
        return;
    _errorString = tr("Connection Timeout");
    _errorStatus = SyncFileItem::FatalError;
    reply()->abort();
}

void GETFileJob::cancel()
{
    if (reply() && reply()->isRunning())
        reply()->abort();
    if (_device && _device->isOpen())
        _device->close();
}

QString GETFileJob::errorString() const
{
    if (!_errorString.isEmpty())
        return _errorString;
    return AbstractNetworkJob::errorString();
}

QByteArray getEtagFromReply(QNetworkReply *reply)
{
    const QByteArray tlEtag = parseEtag(reply->rawHeader("TL-ETag").constData());
    const QByteArray etag = parseEtag(reply->rawHeader("ETag").constData());
    QByteArray result = tlEtag;
    if (result.isEmpty())
        result = etag;
    if (!tlEtag.isEmpty() && tlEtag != etag)
        qCDebug(lcGetJob) << "Quite peculiar, we have an etag != TL-Etag [no problem!]" << etag
                          << tlEtag;
    return result;
}

SyncFileItem::Status classifyError(QNetworkReply::NetworkError nerror, int httpCode,
                                   bool *anotherSyncNeeded, const QByteArray &errorBody)
{
    // A server that drops the connection on one file must not stop the whole run.
    if (nerror == QNetworkReply::RemoteHostClosedError)
        return SyncFileItem::NormalError;

    // Connection and proxy failures hit every further request of the run as well.
    if (nerror > QNetworkReply::NoError && nerror <= QNetworkReply::UnknownProxyError)
        return SyncFileItem::FatalError;

    if (httpCode == 503) {
        // Maintenance mode ends the run at once instead of sending every other request
        // into it; a storage that is away for a moment only fails this item.
        const bool maintenance = errorBody.contains(R"(>Sabre\DAV\Exception\ServiceUnavailable<)")
            && !errorBody.contains("Storage is temporarily not available");
        return maintenance ? SyncFileItem::FatalError : SyncFileItem::NormalError;
    }

    // The ETag changed under the request: the next run sees the new state.
    if (httpCode == 412)
        return SyncFileItem::SoftError;

    if (httpCode == 423) {
        if (anotherSyncNeeded)
            *anotherSyncNeeded = true;
        return SyncFileItem::FileLocked;
    }

    return SyncFileItem::NormalError;
}

} // namespace ZAV
