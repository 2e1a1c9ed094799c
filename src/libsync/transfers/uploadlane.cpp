/*
 * Sends a slice of a file with PUT from a thread of its own, while the requesting thread handles
 * what looks like an ordinary QNetworkReply. UploadLaneReply::put checks whether account and URL
 * allow this, completes the request with credentials, TLS settings and cookies, and starts the
 * thread. UploadLaneSender lives there, owns the real network objects and reports by signals,
 * which reach the reply queued on the requesting thread. The reply's _done flag lets it end once,
 * by answer or by abort, and shuts out reports that arrive later.
 */
#include "transfers/uploadlane.h"

#include "account/account.h"
#include "creds/httpcredentials.h"
#include "logging/httplogger.h"
#include "network/accessmanager.h"
#include "transfers/uploaddevice.h"
#include "utility.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QSslError>
#include <QThread>

#include <cstring>

namespace ZAV {

Q_LOGGING_CATEGORY(lcUploadLane, "brennicdrive.sync.networkjob.uploadlane", QtInfoMsg)

using RawHeaders = QList<QPair<QByteArray, QByteArray>>;

namespace {

// Progress goes to the requesting thread at most once per this many bytes: each report wakes
// it, and per 16 KiB that is what the lane is there to avoid.
constexpr qint64 progressStep = 1024 * 1024;

// Whether the account's manager reaches the server directly, as the lane's does.
bool reachedWithoutProxy(const QNetworkAccessManager &manager, const QUrl &url)
{
    // DefaultProxy means that the manager has no proxy of its own and the application's setting
    // applies. Another type, or a proxy factory on the manager, counts as not direct.
    const QNetworkProxy::ProxyType type = manager.proxy().type();
    if (type == QNetworkProxy::NoProxy)
        return true;
    if (type != QNetworkProxy::DefaultProxy || manager.proxyFactory())
        return false;
    // Only the first proposal counts: a list that starts with a proxy is refused even if a direct
    // connection follows as fallback.
    const QList<QNetworkProxy> proxies
        = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    return proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy;
}

} // namespace

// Lives on the lane's thread: sends the request there and reports back.
class UploadLaneSender : public QObject
{
    Q_OBJECT

public:
    // Runs on the requesting thread, so it merely stores values; the network objects have to wait
    // for start().
    UploadLaneSender(const QNetworkRequest &request, const QString &fileName, qint64 offset,
                     qint64 length, const QList<QSslCertificate> &approved)
        : _request(request)
        , _fileName(fileName)
        , _offset(offset)
        , _length(length)
        , _approved(approved)
    { }

    // Runs on the lane's thread. The reply must go before the children are deleted, because it
    // reads from _device.
    ~UploadLaneSender() override { stop(); }

    void start()
    {
        // A network manager must be used on the thread it was created on, hence not in the
        // constructor.
        _manager = new QNetworkAccessManager(this);
        _manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        // Without a bandwidth manager nothing sets a quota or chokes the device, so it hands out
        // data as fast as it is asked.
        _device = new UploadDevice(_fileName, _offset, _length, nullptr);
        _device->setParent(this);
        connect(_device, &UploadDevice::readFailed, this, [this](const QString &error) {
            if (_reply)
                emit readFailed(error);
        });
        if (!_device->open(QIODevice::ReadOnly)) {
            qCWarning(lcUploadLane) << "Cannot read" << _fileName << _device->errorString();
            // No request exists yet, so no finished signal follows. The reply stays unfinished
            // until whoever listens to bodyReadFailed aborts it.
            emit readFailed(_device->errorString());
            return;
        }
        _reply = _manager->put(_request, _device);
        connect(_reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
            // What the user approved for the account holds here too; nothing more is asked.
            for (const QSslError &error : errors) {
                // One error whose certificate was not approved is enough to leave the whole list
                // unignored, and the connection then fails.
                if (!_approved.contains(error.certificate()))
                    return;
            }
            _reply->ignoreSslErrors();
        });
        connect(_reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            // After a report at 1 MiB, 1.9 MiB is dropped and 2 MiB goes out. The last report,
            // with sent equal to total, passes however small the step, so the receiver sees the
            // end.
            if (sent - _reportedSent < progressStep && sent != total)
                return;
            _reportedSent = sent;
            emit progress(sent, total);
        });
        // The signal carries copies of status, reason and headers, as the requesting thread must
        // not touch this thread's reply.
        connect(_reply, &QNetworkReply::metaDataChanged, this, [this] {
            emit headers(
                _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                _reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(),
                _reply->rawHeaderPairs());
        });
        connect(_reply, &QNetworkReply::finished, this, [this] {
            const int error = _reply->error();
            const QString errorString = _reply->errorString();
            const QByteArray body = _reply->readAll();
            // Deleted later because this runs inside the reply's own signal. Clearing _reply turns
            // a stop() that comes afterwards into a no-op.
            _reply->deleteLater();
            _reply = nullptr;
            emit finished(error, errorString, body);
        });
    }

    void stop()
    {
        if (!_reply)
            return;
        QNetworkReply *reply = _reply;
        _reply = nullptr;
        // Nobody waits for its answer any more.
        disconnect(reply, nullptr, this, nullptr);
        // abort() emits finished at once. Had the handlers not been disconnected, the one from
        // start() would run here with _reply already null.
        reply->abort();
        delete reply;
    }

signals:
    // The type is spelled with its namespace to match the name under which put() registers it.
    void headers(int status, const QByteArray &reason, const ZAV::RawHeaders &headers);
    void progress(qint64 sent, qint64 total);
    void readFailed(const QString &error);
    void finished(int error, const QString &errorString, const QByteArray &body);

private:
    QNetworkRequest _request;
    QString _fileName;
    qint64 _offset;
    qint64 _length;
    QList<QSslCertificate> _approved;
    QNetworkAccessManager *_manager = nullptr;
    UploadDevice *_device = nullptr;
    QNetworkReply *_reply = nullptr;
    qint64 _reportedSent = 0;
};

UploadLaneReply::UploadLaneReply(const QNetworkRequest &request, QObject *parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::PutOperation);
    // Unbuffered, so that reads go straight to readData() and QIODevice does not read ahead of it.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

UploadLaneReply::~UploadLaneReply()
{
    if (!_thread)
        return;
    // The sender goes with its thread, the request aborted first if it still runs.
    QMetaObject::invokeMethod(_sender, &UploadLaneSender::stop, Qt::QueuedConnection);
    // If the loop ends before the queued stop runs, the request is aborted all the same: the
    // thread's finished signal deletes the sender, whose destructor calls stop().
    _thread->quit();
    // Blocks the requesting thread until the lane has ended, since Qt does not allow a running
    // QThread to be deleted.
    _thread->wait();
    delete _thread;
}

UploadLaneReply *UploadLaneReply::put(const AccountPtr &account, const QNetworkRequest &request,
                                      const QString &fileName, qint64 offset, qint64 length,
                                      QObject *parent)
{
    // A null result, here and below, means that nothing was started and the caller has to send the
    // request another way.
    if (!account || !account->networkAccessManager())
        return nullptr;
    // The credentials a lane can add itself: a user and a password, sent as the account's
    // manager sends them.
    const auto *credentials = dynamic_cast<const HttpCredentials *>(account->credentials());
    // Each condition rules out something the lane cannot take over: a login without a password, a
    // client certificate key, another kind of manager, or a proxy. The same-origin check keeps the
    // password, which is put into a header below, from going to another server.
    if (!credentials || credentials->password().isEmpty() || !credentials->clientSslKey().isNull()
        || !qobject_cast<AccessManager *>(account->networkAccessManager())
        || !isSameOrigin(account->url(), request.url())
        || !reachedWithoutProxy(*account->networkAccessManager(), request.url()))
        return nullptr;

    // The static initializer registers the type once per process, however many lanes start.
    static const bool registered = [] {
        qRegisterMetaType<RawHeaders>("ZAV::RawHeaders");
        return true;
    }();
    Q_UNUSED(registered);

    QNetworkRequest req(request);
    const QByteArray userInfo
        = credentials->user().toUtf8() + ':' + credentials->password().toUtf8();
    // User a with password b gives a:b and thus the header value Basic YTpi. A value the caller
    // had set is replaced.
    req.setRawHeader("Authorization", QByteArray("Basic ") + userInfo.toBase64());
    if (!req.hasRawHeader("User-Agent"))
        req.setHeader(QNetworkRequest::UserAgentHeader, Utility::userAgentString());
    req.setRawHeader("Accept", "*/*");
    const QByteArray requestId = AccessManager::generateRequestId();
    req.setRawHeader("X-Request-ID", requestId);
    req.setSslConfiguration(account->getOrCreateSslConfig());
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The account's cookies go along; what the answer sets comes back to the account's jar.
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The cookies are set as a header because the lane's own manager starts with an empty jar.
    if (QNetworkCookieJar *jar = account->networkAccessManager()->cookieJar()) {
        const QList<QNetworkCookie> cookies = jar->cookiesForUrl(req.url());
        if (!cookies.isEmpty())
            req.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(cookies));
    }
    qCInfo(lcUploadLane) << "PUT" << req.url() << "of" << length << "bytes at" << offset
                         << "in a lane, has X-Request-ID" << requestId;

    auto *reply = new UploadLaneReply(req, parent);
    reply->_thread = new QThread;
    reply->_thread->setObjectName(QStringLiteral("upload lane"));
    // Created without a parent, as Qt does not move an object that has one to another thread.
    reply->_sender = new UploadLaneSender(req, fileName, offset, length, account->approvedCerts());
    reply->_sender->moveToThread(reply->_thread);
    // The deferred deletion is carried out as the thread ends, so the sender is destroyed on its
    // own thread.
    connect(reply->_thread, &QThread::finished, reply->_sender, &QObject::deleteLater);
    connect(reply->_sender, &UploadLaneSender::headers, reply, &UploadLaneReply::slotHeaders);
    // Reports already queued when the reply was aborted still arrive afterwards; _done filters
    // them out.
    connect(reply->_sender, &UploadLaneSender::progress, reply, [reply](qint64 sent, qint64 total) {
        if (!reply->_done)
            emit reply->uploadProgress(sent, total);
    });
    connect(reply->_sender, &UploadLaneSender::readFailed, reply, [reply](const QString &error) {
        if (!reply->_done)
            emit reply->bodyReadFailed(error);
    });
    connect(reply->_sender, &UploadLaneSender::finished, reply, &UploadLaneReply::slotFinished);
    // Guarded, since the account's jar may be deleted while the request is still running.
    QPointer<QNetworkCookieJar> jar = account->networkAccessManager()->cookieJar();
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, jar] {
        const QVariant cookies = reply->header(QNetworkRequest::SetCookieHeader);
        if (jar && cookies.isValid())
            jar->setCookiesFromUrl(cookies.value<QList<QNetworkCookie>>(), reply->url());
    });
    reply->_thread->start();
    // Queued to the sender's thread; a direct call would create the manager on the requesting
    // thread.
    QMetaObject::invokeMethod(reply->_sender, &UploadLaneSender::start, Qt::QueuedConnection);
    HttpLogger::logRequest(reply, QNetworkAccessManager::PutOperation, nullptr);
    return reply;
}

void UploadLaneReply::slotHeaders(int status, const QByteArray &reason, const RawHeaders &headers)
{
    if (_done)
        return;
    for (const auto &header : headers)
        setRawHeader(header.first, header.second);
    // Without an HTTP status the sender passes 0, and both attributes stay unset.
    if (status > 0) {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, reason);
    }
    // The real reply stays in the lane, so the redirect target is derived again here: a 307 with a
    // Location sets it, a 304 without one does not.
    const QByteArray location = rawHeader("Location");
    if (status >= 300 && status < 400 && !location.isEmpty())
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, QUrl::fromEncoded(location));
    emit metaDataChanged();
}

void UploadLaneReply::slotFinished(int error, const QString &errorString, const QByteArray &body)
{
    if (_done)
        return;
    // Set before the signals below, so that a handler calling abort() or close() does not end the
    // reply a second time.
    _done = true;
    _body = body;
    if (error != QNetworkReply::NoError)
        setError(static_cast<QNetworkReply::NetworkError>(error), errorString);
    // State, error and body are complete before the first signal, so a handler can read them at
    // once; finished comes last.
    setFinished(true);
    if (!_body.isEmpty())
        emit readyRead();
    if (error != QNetworkReply::NoError)
        emit errorOccurred(static_cast<QNetworkReply::NetworkError>(error));
    emit finished();
}

void UploadLaneReply::abort()
{
    if (_done)
        return;
    _done = true;
    // The running request belongs to the lane's thread and is stopped there. This method does not
    // wait for it: the caller gets its signals before abort() returns.
    if (_sender)
        QMetaObject::invokeMethod(_sender, &UploadLaneSender::stop, Qt::QueuedConnection);
    setError(QNetworkReply::OperationCanceledError, tr("Operation canceled"));
    setFinished(true);
    emit errorOccurred(QNetworkReply::OperationCanceledError);
    emit finished();
}

void UploadLaneReply::close()
{
    // Does nothing once the answer is in, so closing a finished reply emits no error.
    abort();
    QNetworkReply::close();
}

qint64 UploadLaneReply::bytesAvailable() const
{
    // The base class adds bytes that QIODevice holds itself, such as those kept after a peek.
    return _body.size() - _bodyRead + QNetworkReply::bytesAvailable();
}

qint64 UploadLaneReply::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin<qint64>(maxSize, _body.size() - _bodyRead);
    // Before the end 0 says that data may still come; afterwards -1 marks the end. A body of 10
    // bytes read 4 at a time gives 4, 4, 2 and then -1.
    if (count <= 0)
        return _done ? -1 : 0;
    std::memcpy(data, _body.constData() + _bodyRead, size_t(count));
    _bodyRead += count;
    return count;
}

} // namespace ZAV

#include "uploadlane.moc"
