#include "network/abstractnetworkjob.h"

#include "asserts.h"
#include "creds/abstractcredentials.h"
#include "logging/httplogger.h"
#include "utility.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QMetaEnum>
#include <QXmlStreamReader>

#include <limits>
#include <memory>
#include <utility>

namespace ZAV {

Q_LOGGING_CATEGORY(lcNetworkJob, "brennicdrive.sync.networkjob", QtInfoMsg)

int AbstractNetworkJob::httpTimeout = qEnvironmentVariableIntValue("TESSEL_TIMEOUT");
bool AbstractNetworkJob::enableTimeout = true;
// Half the lowest bandwidth limit a user can set, so that a throttled transfer never meets
// its deadline.
qint64 AbstractNetworkJob::minimumTransferRate = 500;
qint64 AbstractNetworkJob::deadlineFloorMsec = 60 * 1000;
// Far below any link worth the name and the lowest bandwidth limit a user can set: 6 KB in a
// minute.
qint64 AbstractNetworkJob::lowSpeedLimit = 100;
qint64 AbstractNetworkJob::lowSpeedWindowMsec = 60 * 1000;

namespace {

constexpr int defaultHttpTimeoutSeconds = 300;
constexpr int maxHttp2Resends = 3;

int clampedMsec(qint64 msec)
{
    return static_cast<int>(qBound<qint64>(0, msec, qint64(std::numeric_limits<int>::max())));
}

QString networkErrorName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(
        QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(static_cast<int>(error)));
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

} // namespace

bool foundNoServer(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

// Gives a job that holds its account weakly the account back for as long as the job's own
// code runs, and lets go of it afterwards.
class AbstractNetworkJob::AccountPin
{
public:
    explicit AccountPin(AbstractNetworkJob *job)
        : _job(job)
    {
        if (job->_pinDepth++ == 0 && !job->_weakAccount.isNull())
            job->_account = job->_weakAccount.toStrongRef();
    }

    ~AccountPin()
    {
        if (!_job)
            return;
        if (_job->_pinDepth == 1 && !_job->_weakAccount.isNull()) {
            // This may be the last reference; the job, still counted as running, then goes
            // later instead of under its caller's feet.
            AccountPtr released = std::move(_job->_account);
            released.reset();
        }
        if (_job)
            --_job->_pinDepth;
    }

    AccountPin(const AccountPin &) = delete;
    AccountPin &operator=(const AccountPin &) = delete;

private:
    QPointer<AbstractNetworkJob> _job;
};

// How long a request may stay silent while its body is on its way. The network layer reports
// the body as it hands it to the socket, and the socket's buffers (and the peer's) take a few
// MiB at once: over a slow line the network layer hands on more only once a good part of them
// has drained, a MiB or so at a time, and after the last of it the answer comes only once all
// has. Meanwhile nothing is heard. So a silence counts as inactivity only once the bytes that
// may still be queued (the body, or as much as buffers hold) have had the time the line needs
// for them: at its rate as measured from a quarter second into the body on (the buffers have
// taken what they take at once by then), or, before it is known, at the rate the deadline
// allows any byte.
class AbstractNetworkJob::BodyDrain
{
public:
    BodyDrain() { _clock.start(); }

    void progress(qint64 sent, qint64 total)
    {
        const qint64 now = _clock.elapsed();
        _lastReport.start();
        if (_firstMsec < 0) {
            _firstMsec = now;
        } else if (_markMsec < 0 && now - _firstMsec >= rateStepMsec) {
            _markMsec = now;
            _markSent = sent;
        } else if (_markMsec >= 0 && now - _markMsec >= rateStepMsec) {
            _rate = (sent - _markSent) * 1000 / (now - _markMsec);
        }
        _total = qMax(_total, total);
    }

    // Whether the body may still be on its way, or its answer on the way back after it,
    // although nothing was heard for that long. Once the answer has begun (the reply has its
    // status), its own silence counts.
    bool mayStillDrain(qint64 silenceMsec, bool answered) const
    {
        if (answered || !_lastReport.isValid() || _total <= 0)
            return false;
        const qint64 rate = qMax(qMax<qint64>(1, minimumTransferRate), _rate);
        const qint64 allowanceMsec = qMin(_total, maximumQueued) * 1000 / rate;
        return _lastReport.elapsed() < allowanceMsec + silenceMsec;
    }

private:
    static constexpr qint64 rateStepMsec = 250;
    // More than the buffers of a connection hold on both ends.
    static constexpr qint64 maximumQueued = 16 * 1024 * 1024;

    QElapsedTimer _clock;
    QElapsedTimer _lastReport;
    qint64 _firstMsec = -1;
    qint64 _markMsec = -1;
    qint64 _markSent = 0;
    qint64 _rate = 0;
    qint64 _total = 0;
};

AbstractNetworkJob::AbstractNetworkJob(const AccountPtr &account, const QString &path,
                                       QObject *parent)
    : QObject(parent)
    , _account(account)
    , _path(path)
{
    // The account lives through shared pointers only; as a parent it would delete the job
    // behind the back of whoever holds it.
    ASSERT(account != parent);

    // A negative value would fire at once; it counts as unset.
    const qint64 seconds = httpTimeout > 0 ? httpTimeout : defaultHttpTimeoutSeconds;
    _timer.setSingleShot(true);
    _timer.setInterval(clampedMsec(seconds * 1000));
    connect(&_timer, &QTimer::timeout, this, &AbstractNetworkJob::slotTimeout);
    _deadline.setSingleShot(true);
    connect(&_deadline, &QTimer::timeout, this, &AbstractNetworkJob::slotDeadline);
    _lowSpeedTimer.setSingleShot(true);
    connect(&_lowSpeedTimer, &QTimer::timeout, this, &AbstractNetworkJob::slotLowSpeedCheck);
    connect(this, &AbstractNetworkJob::networkActivity, this, &AbstractNetworkJob::resetTimeout);

    // Transfers anywhere in the account keep this job's request alive, but must not wake the
    // timer of a job that has nothing in flight.
    if (_account) {
        connect(_account.data(), &Account::propagatorNetworkActivity, this, [this] {
            if (_timer.isActive())
                resetTimeout();
        });
    }
}

AbstractNetworkJob::~AbstractNetworkJob()
{
    delete _reply.data();
    // A job may hold the last reference to its account, and the account may own the job's
    // parent: leave the parent before the account goes, so it cannot delete us a second time.
    setParent(nullptr);
}

void AbstractNetworkJob::holdAccountWeakly()
{
    if (!_weakAccount.isNull() || !_account)
        return;
    _weakAccount = _account;
    connect(_account.data(), &QObject::destroyed, this, &AbstractNetworkJob::slotAccountGone);
    // The caller may be working for the account: should this be its last reference, the
    // account goes once the current event is handled, not in the middle of it.
    QTimer::singleShot(0, this, [this] {
        if (_pinDepth == 0)
            _account.reset();
    });
}

void AbstractNetworkJob::slotAccountGone()
{
    qCInfo(lcNetworkJob) << "Account gone, dropping" << metaObject()->className() << "for"
                         << path();
    _timer.stop();
    _deadline.stop();
    _lowSpeedTimer.stop();
    if (_reply)
        disconnect(_reply, nullptr, this, nullptr);
    // Deleting the reply aborts the request.
    if (_pinDepth > 0)
        deleteLater();
    else
        delete this;
}

void AbstractNetworkJob::setReply(QNetworkReply *reply)
{
    QNetworkReply *old = _reply;
    _reply = reply;
    // Re-sends replace the reply from inside its own finished notification.
    if (old && old != reply)
        old->deleteLater();
}

void AbstractNetworkJob::setPath(const QString &path)
{
    _path = path;
}

void AbstractNetworkJob::setIgnoreCredentialFailure(bool ignore)
{
    _ignoreCredentialFailure = ignore;
}

void AbstractNetworkJob::setFollowRedirects(bool follow)
{
    _followRedirects = follow;
}

void AbstractNetworkJob::setTimeout(qint64 msec)
{
    _timer.start(clampedMsec(msec));
    // The deadline's floor moves with it.
    if (_deadline.isActive())
        updateDeadline(0, 0, true);
}

void AbstractNetworkJob::resetTimeout()
{
    const int interval = _timer.interval();
    _timer.stop();
    _timer.start(interval);
}

QUrl AbstractNetworkJob::makeAccountUrl(const QString &relativePath) const
{
    return Utility::concatUrlPath(_account->url(), relativePath);
}

QUrl AbstractNetworkJob::makeDavUrl(const QString &relativePath) const
{
    return Utility::concatUrlPath(_account->davUrl(), relativePath);
}

void AbstractNetworkJob::prepareRequest(QNetworkRequest &req)
{
    if (!req.attribute(QNetworkRequest::RedirectPolicyAttribute).isValid())
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
}

QNetworkReply *AbstractNetworkJob::sendRequest(const QByteArray &verb, const QUrl &url,
                                               QNetworkRequest req, QIODevice *requestBody)
{
    prepareRequest(req);
    QNetworkReply *reply = _account->sendRawRequest(verb, url, req, requestBody);
    _requestBody = requestBody;
    _requestBodyBytes.clear();
    if (_requestBody)
        _requestBody->setParent(reply);
    adoptRequest(reply);
    return reply;
}

QNetworkReply *AbstractNetworkJob::sendRequest(const QByteArray &verb, const QUrl &url,
                                               QNetworkRequest req, const QByteArray &requestBody)
{
    prepareRequest(req);
    QNetworkReply *reply = _account->sendRawRequest(verb, url, req, requestBody);
    _requestBody = nullptr;
    _requestBodyBytes = requestBody;
    adoptRequest(reply);
    return reply;
}

QNetworkReply *AbstractNetworkJob::sendRequest(const QByteArray &verb, const QUrl &url,
                                               QNetworkRequest req, QHttpMultiPart *requestBody)
{
    prepareRequest(req);
    QNetworkReply *reply = _account->sendRawRequest(verb, url, req, requestBody);
    _requestBody = nullptr;
    _requestBodyBytes.clear();
    adoptRequest(reply);
    return reply;
}

void AbstractNetworkJob::adoptSentRequest(QNetworkReply *reply, QIODevice *requestBody)
{
    _requestBody = requestBody;
    _requestBodyBytes.clear();
    if (_requestBody)
        _requestBody->setParent(reply);
    adoptRequest(reply);
}

QNetworkReply *AbstractNetworkJob::resend(const QByteArray &verb, const QUrl &url,
                                          const QNetworkRequest &req)
{
    // The same request again, with the same body: a re-send without it would be another
    // request (a PROPFIND that loses its property list, a POST that loses its data).
    QNetworkReply *reply = nullptr;
    if (_requestBody) {
        reply = _account->sendRawRequest(verb, url, req, _requestBody.data());
        _requestBody->setParent(reply);
    } else if (QHttpMultiPart *body = multiPartForResend()) {
        // The new document has a boundary of its own.
        QNetworkRequest request(req);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
        reply = _account->sendRawRequest(verb, url, request, body);
        body->setParent(reply);
    } else {
        reply = _account->sendRawRequest(verb, url, req, _requestBodyBytes);
    }
    adoptRequest(reply);
    return reply;
}

void AbstractNetworkJob::rewindRequestBody()
{
    if (!_requestBody)
        return;
    if (!_requestBody->isOpen())
        _requestBody->open(QIODevice::ReadOnly);
    _requestBody->seek(0);
}

void AbstractNetworkJob::adoptRequest(QNetworkReply *reply)
{
    if (_account && reply && reply->manager() == _account->networkAccessManager())
        _replyManager = _account->sharedNetworkAccessManager();
    addTimer(reply);
    setReply(reply);
    setupConnections(reply);
    startDeadline(reply);
    startLowSpeedCheck(reply);
    startBodyDrain(reply);
    newReplyHook(reply);
}

void AbstractNetworkJob::startBodyDrain(QNetworkReply *reply)
{
    _bodyDrain = std::make_unique<BodyDrain>();
    if (!reply)
        return;
    connect(reply, &QNetworkReply::uploadProgress, this, [this, reply](qint64 sent, qint64 total) {
        if (reply == _reply)
            _bodyDrain->progress(sent, total);
    });
}

void AbstractNetworkJob::startLowSpeedCheck(QNetworkReply *reply)
{
    _lowSpeedTimer.stop();
    _receivedBytes = 0;
    _receivedAtWindowStart = 0;
    if (!reply)
        return;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 done, qint64) {
        if (reply == _reply)
            _receivedBytes = qMax(_receivedBytes, done);
    });
    // Before the headers the server may think as long as the inactivity time-out allows.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply != _reply || _lowSpeedTimer.isActive() || lowSpeedLimit <= 0)
            return;
        _receivedAtWindowStart = _receivedBytes;
        _lowSpeedTimer.start(clampedMsec(lowSpeedWindowMsec));
    });
}

void AbstractNetworkJob::slotLowSpeedCheck()
{
    if (!enableTimeout || !_reply || _reply->isFinished() || lowSpeedLimit <= 0)
        return;
    const qint64 received = _receivedBytes - _receivedAtWindowStart;
    const qint64 wanted = lowSpeedLimit * lowSpeedWindowMsec / 1000;
    // A full read buffer: the job itself holds the body back.
    const qint64 bufferSize = _reply->readBufferSize();
    const bool heldBack = bufferSize > 0 && _reply->bytesAvailable() >= bufferSize;
    if (received >= wanted || heldBack) {
        _receivedAtWindowStart = _receivedBytes;
        _lowSpeedTimer.start(clampedMsec(lowSpeedWindowMsec));
        return;
    }
    _timedout = true;
    qCWarning(lcNetworkJob) << "Network job received" << received << "bytes in the last"
                            << lowSpeedWindowMsec << "ms, below" << lowSpeedLimit
                            << "bytes per second:" << _reply->request().url();
    onTimedOut();
}

void AbstractNetworkJob::startDeadline(QNetworkReply *reply)
{
    _requestClock.start();
    _deadlineBytes = 0;
    qint64 body = _requestBodyBytes.size();
    if (_requestBody && !_requestBody->isSequential())
        body = _requestBody->size();
    updateDeadline(0, body);

    // Sent and received bytes together; the totals are what the reply announces.
    auto sent = std::make_shared<std::pair<qint64, qint64>>(0, 0);
    auto received = std::make_shared<std::pair<qint64, qint64>>(0, 0);
    const auto update = [this, sent, received, body] {
        updateDeadline(sent->first + received->first, qMax(body, sent->second) + received->second);
    };
    connect(reply, &QNetworkReply::uploadProgress, this, [sent, update](qint64 done, qint64 total) {
        *sent = {done, qMax<qint64>(0, total)};
        update();
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [received, update](qint64 done, qint64 total) {
                *received = {done, qMax<qint64>(0, total)};
                update();
            });
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, received, update] {
        bool known = false;
        const qint64 length
            = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > received->second) {
            received->second = length;
            update();
        }
    });
}

void AbstractNetworkJob::updateDeadline(qint64 transferred, qint64 expected, bool force)
{
    const qint64 bytes = qMax(transferred, expected);
    if (!force && _deadline.isActive() && bytes <= _deadlineBytes)
        return;
    _deadlineBytes = qMax(_deadlineBytes, bytes);
    // Never below the job's own inactivity time-out, so that no request that may be silent
    // that long is cut short.
    const qint64 floor = qMax<qint64>(deadlineFloorMsec, _timer.interval());
    const qint64 rate = qMax<qint64>(1, minimumTransferRate);
    const qint64 deadlineMsec
        = floor + _deadlineBytes / rate * 1000 + (_deadlineBytes % rate) * 1000 / rate;
    _deadline.start(clampedMsec(qMax<qint64>(0, deadlineMsec - _requestClock.elapsed())));
}

void AbstractNetworkJob::slotDeadline()
{
    if (!enableTimeout || !_reply || _reply->isFinished())
        return;
    _timedout = true;
    qCWarning(lcNetworkJob) << "Network job deadline passed after" << _requestClock.elapsed()
                            << "ms for" << _deadlineBytes << "bytes" << _reply->request().url();
    onTimedOut();
}

void AbstractNetworkJob::addTimer(QNetworkReply *reply)
{
    reply->setProperty("timer", QVariant::fromValue(&_timer));
}

void AbstractNetworkJob::setupConnections(QNetworkReply *reply)
{
    connect(reply, &QNetworkReply::finished, this, &AbstractNetworkJob::slotFinished);
    connect(reply, &QNetworkReply::encrypted, this, &AbstractNetworkJob::networkActivity);
    if (reply->manager()) {
        connect(reply->manager(), &QNetworkAccessManager::proxyAuthenticationRequired, this,
                &AbstractNetworkJob::networkActivity, Qt::UniqueConnection);
    }
    connect(reply, &QNetworkReply::sslErrors, this, &AbstractNetworkJob::networkActivity);
    connect(reply, &QNetworkReply::metaDataChanged, this, &AbstractNetworkJob::networkActivity);
    connect(reply, &QNetworkReply::downloadProgress, this, &AbstractNetworkJob::networkActivity);
    connect(reply, &QNetworkReply::uploadProgress, this, &AbstractNetworkJob::networkActivity);
    connect(reply, &QNetworkReply::redirected, this,
            [reply, this](const QUrl &url) { emit redirected(reply, url, 0); });
}

void AbstractNetworkJob::slotFinished()
{
    _timer.stop();
    _deadline.stop();
    _lowSpeedTimer.stop();

    QNetworkReply *reply = _reply;
    if (!reply || sender() != reply)
        return; // a reply this job has let go of

    const AccountPin pin(this);
    if (!_account) {
        deleteLater(); // the account went while the request waited
        return;
    }

    const QByteArray verb = HttpLogger::requestVerb(reply->operation(), reply->request());

    if (reply->property(sendThroughAccountProperty).toBool() && sendThroughAccount(reply, verb))
        return;

    if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
        qCWarning(lcNetworkJob)
            << "SslHandshakeFailedError: " << errorString()
            << " : can be caused by a webserver wanting SSL client certificates";
    }

    if (reply->error() == QNetworkReply::ContentReSendError
        && reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool()
        && resendHttp2Request(reply, verb))
        return;

    if (reply->error() != QNetworkReply::NoError && !reportNetworkError(reply))
        return;

    _responseTimestamp = reply->rawHeader("Date");
    _redirectRefusal.clear();

    if (_followRedirects && followRedirect(reply, verb))
        return;

    AbstractCredentials *creds = _account->credentials();
    if (creds && !creds->stillValid(reply) && !_ignoreCredentialFailure)
        _account->handleInvalidCredentials();

    if (finished()) {
        qCDebug(lcNetworkJob) << "Network job" << metaObject()->className() << "finished for"
                              << path();
        deleteLater();
    }
}

// True when the request went out again, through the account's own manager.
bool AbstractNetworkJob::sendThroughAccount(QNetworkReply *reply, const QByteArray &verb)
{
    if (verb.isEmpty() || (_requestBody && _requestBody->isSequential()))
        return false;
    qCInfo(lcNetworkJob) << "Sending" << verb << reply->request().url()
                         << "again through the account after" << networkErrorName(reply->error());
    resetTimeout();
    rewindRequestBody();
    resend(verb, reply->request().url(), reply->request());
    return true;
}

// True when the request went out again.
bool AbstractNetworkJob::resendHttp2Request(QNetworkReply *reply, const QByteArray &verb)
{
    const QUrl requestedUrl = reply->request().url();
    if ((_requestBody && _requestBody->isSequential()) || verb.isEmpty()) {
        qCWarning(lcNetworkJob) << "Can't resend HTTP2 request, verb or body not suitable"
                                << requestedUrl << verb << _requestBody.data();
        return false;
    }
    if (_http2ResendCount >= maxHttp2Resends) {
        qCWarning(lcNetworkJob) << "Not resending HTTP2 request, number of resends exhausted"
                                << requestedUrl << _http2ResendCount;
        return false;
    }
    qCInfo(lcNetworkJob) << "HTTP2 resending" << requestedUrl;
    _http2ResendCount++;
    resetTimeout();
    rewindRequestBody();
    resend(verb, requestedUrl, reply->request());
    return true;
}

// False when the credentials took the request over to send it again.
bool AbstractNetworkJob::reportNetworkError(QNetworkReply *reply)
{
    AbstractCredentials *creds = _account->credentials();
    if (creds && creds->retryIfNeeded(this))
        return false;

    if (!_ignoreCredentialFailure || reply->error() != QNetworkReply::AuthenticationRequiredError) {
        qCWarning(lcNetworkJob) << networkErrorName(reply->error()) << errorString()
                                << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (reply->error() == QNetworkReply::ProxyAuthenticationRequiredError) {
            qCWarning(lcNetworkJob) << reply->rawHeader("Proxy-Authenticate");
        }
    }
    if (foundNoServer(reply->error()))
        emit _account->serverUnreachable();
    emit networkError(reply);
    return true;
}

// True when the request went out again to the redirect's target.
bool AbstractNetworkJob::followRedirect(QNetworkReply *reply, const QByteArray &verb)
{
    const QUrl requestedUrl = reply->request().url();
    QUrl redirectUrl = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (redirectUrl.isEmpty())
        return false;
    if (redirectUrl.isRelative())
        redirectUrl = requestedUrl.resolved(redirectUrl);

    if (reply->operation() == QNetworkAccessManager::PostOperation && requestedUrl.hasQuery()
        && !redirectUrl.hasQuery() && !_requestBody) {
        qCWarning(lcNetworkJob)
            << "Redirecting a POST request with an implicit body loses that body";
    }

    _redirectRefusal = refusalOfRedirect(requestedUrl, redirectUrl, verb);
    if (!_redirectRefusal.isEmpty())
        return false;

    emit redirected(reply, redirectUrl, _redirectCount);
    // A receiver may have refused the redirect.
    if (!_followRedirects)
        return false;

    _redirectCount++;
    qCInfo(lcNetworkJob) << "Redirecting" << verb << requestedUrl << redirectUrl;
    resetTimeout();
    rewindRequestBody();

    QNetworkRequest req(reply->request());
    if (!sameOrigin(requestedUrl, redirectUrl)) {
        // Another server gets none of this account's credentials, neither now
        // nor on any later hop of the chain.
        req.setRawHeader("Authorization", QByteArray());
        req.setAttribute(QNetworkRequest::User, true);
    }
    resend(verb, redirectUrl, req);
    return true;
}

// Why the redirect is not followed; empty when it is.
QString AbstractNetworkJob::refusalOfRedirect(const QUrl &requestedUrl, const QUrl &redirectUrl,
                                              const QByteArray &verb) const
{
    if (requestedUrl.scheme() == QLatin1String("https")
        && redirectUrl.scheme() == QLatin1String("http")) {
        qCWarning(lcNetworkJob) << this << "HTTPS->HTTP downgrade detected!";
        return tr("The server redirected to an unencrypted address; the "
                  "redirect was not followed.");
    }
    if (requestedUrl == redirectUrl || _redirectCount + 1 >= maxRedirects()) {
        qCWarning(lcNetworkJob) << this << "Redirect loop detected!";
        return tr("The server redirected the request in a loop.");
    }
    if (_requestBody && _requestBody->isSequential()) {
        qCWarning(lcNetworkJob) << this << "cannot redirect request with sequential body";
        return tr("The server redirected a request whose body cannot be sent "
                  "again.");
    }
    if (verb.isEmpty()) {
        qCWarning(lcNetworkJob) << this
                                << "cannot redirect request: could not detect original verb";
        return tr("The server redirected a request that cannot be repeated.");
    }
    return {};
}

QByteArray AbstractNetworkJob::requestId()
{
    return _reply ? _reply->request().rawHeader("X-Request-ID") : QByteArray();
}

QByteArray AbstractNetworkJob::responseTimestamp()
{
    ASSERT(!_responseTimestamp.isEmpty());
    return _responseTimestamp;
}

void AbstractNetworkJob::abortForBodyError(const QString &error)
{
    if (!_reply || _reply->isFinished())
        return;
    qCWarning(lcNetworkJob) << "Giving up" << _reply->request().url() << ":" << error;
    _bodyError = error;
    _reply->abort();
}

QString AbstractNetworkJob::errorString() const
{
    if (_timedout)
        return tr("Connection timed out");
    if (!_bodyError.isEmpty())
        return _bodyError;
    if (!_reply)
        return tr("Unknown error: network reply was deleted");
    if (_reply->hasRawHeader("TL-ErrorString"))
        return QString::fromUtf8(_reply->rawHeader("TL-ErrorString"));
    if (_reply->error() == QNetworkReply::NoError && !_redirectRefusal.isEmpty())
        return _redirectRefusal;
    return networkReplyErrorString(*_reply);
}

QString AbstractNetworkJob::errorStringParsingBody(QByteArray *body)
{
    const QString base = errorString();
    if (base.isEmpty() || !_reply)
        return {};

    const QByteArray replyBody = _reply->readAll();
    if (body)
        *body = replyBody;

    const QString extra = extractErrorMessage(replyBody);
    // The server's own header text wins over the body.
    if (extra.isEmpty() || _reply->hasRawHeader("TL-ErrorString"))
        return base;
    return extra;
}

QString AbstractNetworkJob::errorStringParsingBodyException(const QByteArray &body) const
{
    return extractException(body);
}

QString AbstractNetworkJob::replyStatusString()
{
    if (!_reply)
        return errorString();
    if (_reply->error() == QNetworkReply::NoError)
        return QStringLiteral("OK");
    return QStringLiteral("%1 %2").arg(networkErrorName(_reply->error()), errorString());
}

void AbstractNetworkJob::start()
{
    _timer.start();

    const QUrl url = _account->url();
    const QString displayUrl
        = QStringLiteral("%1://%2%3").arg(url.scheme(), url.host(), url.path());
    const QString parentName
        = parent() ? QString::fromLatin1(parent()->metaObject()->className()) : QString();
    qCInfo(lcNetworkJob) << metaObject()->className() << "created for" << displayUrl << "+"
                         << path() << parentName;
}

void AbstractNetworkJob::slotTimeout()
{
    if (!enableTimeout)
        return;
    // A pause that ends after the answer came has nothing left to time out.
    if (_reply && _reply->isFinished())
        return;
    if (_reply && _bodyDrain
        && _bodyDrain->mayStillDrain(
            _timer.interval(),
            _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())) {
        qCInfo(lcNetworkJob) << "The body of" << _reply->request().url()
                             << "may still be on its way, waiting on";
        _timer.start();
        return;
    }

    _timedout = true;
    qCWarning(lcNetworkJob) << "Network job timeout"
                            << (_reply ? _reply->request().url() : QUrl(path()));
    onTimedOut();
}

void AbstractNetworkJob::onTimedOut()
{
    if (_reply)
        _reply->abort();
    else
        deleteLater();
}

void AbstractNetworkJob::retry()
{
    ENFORCE(_reply);
    const AccountPin pin(this);
    if (!_account)
        return;
    QNetworkRequest req = _reply->request();
    const QUrl requestedUrl = req.url();
    const QByteArray verb = HttpLogger::requestVerb(_reply->operation(), req);
    qCInfo(lcNetworkJob) << "Restarting" << verb << requestedUrl;
    resetTimeout();
    if (_requestBody)
        _requestBody->seek(0);
    // The jar gives the new request its current cookies.
    req.setRawHeader("cookie", QByteArray());
    resend(verb, requestedUrl, req);
}

QString replyErrorText(const QNetworkReply &reply)
{
    const QString text = reply.errorString();
    if (!text.trimmed().endsWith(QLatin1Char(':')))
        return text;
    const bool compressed = !reply.rawHeader("Content-Encoding").trimmed().isEmpty()
        && reply.rawHeader("Content-Encoding").trimmed().toLower() != "identity";
    // The toolkit has no reason for a damaged stream nor for one it stops as a bomb (far more
    // unpacked than sent): both look the same from here.
    const QString reason = compressed
        ? QCoreApplication::translate("ZAV::AbstractNetworkJob",
                                      "the server's compressed answer is damaged or too large "
                                      "when unpacked")
        : QCoreApplication::translate("ZAV::AbstractNetworkJob", "no reason given");
    return text.trimmed() + QLatin1Char(' ') + reason;
}

QString networkReplyErrorString(const QNetworkReply &reply)
{
    const QString base = replyErrorText(reply);
    const int httpStatus = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString httpReason
        = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();

    // Only rewrite the error when the reply's own text is Qt's wording of the HTTP status.
    if (httpReason.isEmpty() || httpStatus == 0 || !base.contains(httpReason))
        return base;

    return QCoreApplication::translate("ZAV::AbstractNetworkJob",
                                       "Server replied \"%1 %2\" to \"%3 %4\"")
        .arg(QString::number(httpStatus), httpReason,
             QString::fromLatin1(HttpLogger::requestVerb(reply.operation(), reply.request())),
             reply.request().url().toDisplayString());
}

QString extractErrorMessage(const QByteArray &errorResponse)
{
    QXmlStreamReader reader(errorResponse);
    reader.readNextStartElement();
    if (reader.name() != QLatin1String("error"))
        return {};

    QString exception;
    while (!reader.atEnd() && !reader.hasError()) {
        if (!reader.readNextStartElement())
            continue;
        if (reader.name() == QLatin1String("message")) {
            const QString message = reader.readElementText();
            if (!message.isEmpty())
                return message;
        } else if (reader.name() == QLatin1String("exception")) {
            exception = reader.readElementText();
        }
    }
    return exception;
}

QString extractException(const QByteArray &errorResponse)
{
    QXmlStreamReader reader(errorResponse);
    reader.readNextStartElement();
    if (reader.name() != QLatin1String("error"))
        return {};

    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNextStartElement() && reader.name() == QLatin1String("exception"))
            return reader.readElementText();
    }
    return {};
}

QString errorMessage(const QString &baseError, const QByteArray &body)
{
    QString msg = baseError;
    const QString extra = extractErrorMessage(body);
    if (!extra.isEmpty())
        msg += QStringLiteral(" (%1)").arg(extra);
    return msg;
}

} // namespace ZAV
