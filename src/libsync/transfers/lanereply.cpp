#include "transfers/lanereply.h"

#include "account/account.h"
#include "creds/abstractcredentials.h"
#include "logging/httplogger.h"
#include "network/abstractnetworkjob.h"
#include "network/accessmanager.h"
#include "transfers/uploaddevice.h"
#include "utility.h"

#include <QElapsedTimer>
#include <QHttpMultiPart>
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

Q_LOGGING_CATEGORY(lcLane, "brennicdrive.sync.networkjob.lane", QtInfoMsg)

using RawHeaders = QList<QPair<QByteArray, QByteArray>>;

namespace {

// Progress goes to the requesting thread once per this many bytes, or once this much time has
// passed since the last report: each report wakes it, and per 16 KiB that is what the lane is
// there to avoid; but the job's inactivity timer sees nothing else of the body, so a slow line
// must still be heard from every few hundred milliseconds.
constexpr qint64 progressStep = 1024 * 1024;
constexpr qint64 progressIntervalMsec = 250;

// What a download's body may run ahead of the requesting thread: the network layer's own read
// buffer of a download is as large.
constexpr qint64 bodyWindow = 1024 * 1024;
// The requesting thread tells the lane what it took only once this much is out: most lane
// downloads are smaller than the window, and each word wakes the lane's thread.
constexpr qint64 creditStep = bodyWindow / 2;

// Whether the account's manager reaches the server directly, as the lane's does.
bool reachedWithoutProxy(const QNetworkAccessManager &manager, const QUrl &url)
{
    const QNetworkProxy::ProxyType type = manager.proxy().type();
    if (type == QNetworkProxy::NoProxy)
        return true;
    if (type != QNetworkProxy::DefaultProxy || manager.proxyFactory())
        return false;
    const QList<QNetworkProxy> proxies
        = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    return proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy;
}

} // namespace

// Lives on the lane's thread: sends the request there and reports back.
class LaneSender : public QObject
{
    Q_OBJECT

public:
    // A PUT of a slice of a file, with a manager of its own.
    LaneSender(const QNetworkRequest &request, const QString &fileName, qint64 offset,
               qint64 length, const QList<QSslCertificate> &approved)
        : _request(request)
        , _fileName(fileName)
        , _offset(offset)
        , _length(length)
        , _approved(approved)
    { }

    // A multipart POST through the shared lane's manager.
    LaneSender(const QNetworkRequest &request, const QList<LanePart> &parts, TransferLane *lane,
               const QList<QSslCertificate> &approved)
        : _request(request)
        , _parts(parts)
        , _lane(lane)
        , _approved(approved)
    { }

    // A GET through the shared lane's manager.
    LaneSender(const QNetworkRequest &request, TransferLane *lane,
               const QList<QSslCertificate> &approved)
        : _request(request)
        , _lane(lane)
        , _approved(approved)
        , _get(true)
    { }

    ~LaneSender() override { stop(); }

    // The requesting thread has taken that many more bytes of the body.
    void slotTaken(qint64 count)
    {
        _bodyInFlight -= count;
        if (_reply && _bodyInFlight < bodyWindow)
            forwardBody();
    }

    void start()
    {
        if (_lane)
            setParent(_lane->context());
        QNetworkReply *reply = _get ? _lane->manager()->get(_request)
            : _lane                 ? sendParts()
                                    : sendSlice();
        if (!reply)
            return;
        _reply = reply;
        connectReply();
    }

    void stop()
    {
        if (!_reply)
            return;
        QNetworkReply *reply = _reply;
        _reply = nullptr;
        // Nobody waits for its answer any more.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        delete reply;
    }

signals:
    void headers(int status, const QByteArray &reason, const ZAV::RawHeaders &headers);
    void progress(qint64 sent, qint64 total);
    void downloadProgressed(qint64 received, qint64 total);
    void bodyPiece(const QByteArray &piece);
    void readFailed(const QString &error);
    void certificateNotApproved();
    void finished(int error, const QString &errorString, const QByteArray &body);

private:
    // The device of a slice, opened, or null when the file cannot give it.
    UploadDevice *openDevice(const QString &fileName, qint64 offset, qint64 length, QObject *parent)
    {
        auto *device = new UploadDevice(fileName, offset, length, nullptr);
        device->setParent(parent);
        connect(device, &UploadDevice::readFailed, this, [this](const QString &error) {
            if (_reply)
                emit readFailed(error);
        });
        if (device->open(QIODevice::ReadOnly))
            return device;
        qCWarning(lcLane) << "Cannot read" << fileName << device->errorString();
        emit readFailed(device->errorString());
        return nullptr;
    }

    QNetworkReply *sendSlice()
    {
        auto *manager = new QNetworkAccessManager(this);
        manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        UploadDevice *device = openDevice(_fileName, _offset, _length, this);
        return device ? manager->put(_request, device) : nullptr;
    }

    QNetworkReply *sendParts()
    {
        // Goes with this sender, after the reply that reads from it.
        auto *body = new QHttpMultiPart(QHttpMultiPart::RelatedType, this);
        for (const LanePart &part : std::as_const(_parts)) {
            QHttpPart httpPart;
            for (auto it = part.headers.cbegin(); it != part.headers.cend(); ++it)
                httpPart.setRawHeader(it.key(), it.value());
            if (part.size == 0) {
                httpPart.setBody({});
            } else {
                UploadDevice *device = openDevice(part.fileName, 0, part.size, body);
                if (!device)
                    return nullptr;
                httpPart.setBodyDevice(device);
            }
            body->append(httpPart);
        }
        return _lane->manager()->post(_request, body);
    }

    // What arrived of the body goes on, as long as the requesting thread keeps up with a
    // successful answer's body; an error's is read there only once it is complete, and at the
    // end all of it goes.
    void forwardBody(bool atEnd = false)
    {
        const int status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool windowed = !atEnd && status / 100 == 2;
        while (_reply->bytesAvailable() > 0 && (!windowed || _bodyInFlight < bodyWindow)) {
            const QByteArray piece
                = _reply->read(windowed ? bodyWindow - _bodyInFlight : bodyWindow);
            _bodyInFlight += piece.size();
            emit bodyPiece(piece);
        }
    }

    void connectDownload()
    {
        // The toolkit stops reading the socket while its buffer is full: the server is held
        // back instead of this thread's memory growing.
        _reply->setReadBufferSize(bodyWindow);
        connect(_reply, &QIODevice::readyRead, this, [this] { forwardBody(); });
        connect(_reply, &QNetworkReply::downloadProgress, this, &LaneSender::downloadProgressed);
    }

    void connectReply()
    {
        if (_get)
            connectDownload();
        connect(_reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
            // What the user approved for the account holds here too. Anything else is for the
            // account's own handling to judge, which may ask the user: the request goes there.
            for (const QSslError &error : errors) {
                if (!_approved.contains(error.certificate())) {
                    emit certificateNotApproved();
                    return;
                }
            }
            _reply->ignoreSslErrors();
        });
        connect(_reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (sent != total && sent - _reportedSent < progressStep && _sinceReport.isValid()
                && _sinceReport.elapsed() < progressIntervalMsec)
                return;
            _reportedSent = sent;
            _sinceReport.start();
            emit progress(sent, total);
        });
        connect(_reply, &QNetworkReply::metaDataChanged, this, [this] {
            emit headers(
                _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                _reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(),
                _reply->rawHeaderPairs());
        });
        connect(_reply, &QNetworkReply::finished, this, [this] {
            const int error = _reply->error();
            const QString errorString = _reply->errorString();
            // The rest of a download's body went ahead; it arrives before this.
            if (_get)
                forwardBody(true);
            const QByteArray body = _get ? QByteArray() : _reply->readAll();
            _reply->deleteLater();
            _reply = nullptr;
            emit finished(error, errorString, body);
        });
    }

    QNetworkRequest _request;
    QString _fileName;
    qint64 _offset = 0;
    qint64 _length = 0;
    QList<LanePart> _parts;
    TransferLane *_lane = nullptr;
    QList<QSslCertificate> _approved;
    bool _get = false;
    // Body bytes sent on and not yet taken there.
    qint64 _bodyInFlight = 0;
    // Guarded: the shared manager may go before this sender when the lane ends.
    QPointer<QNetworkReply> _reply;
    qint64 _reportedSent = 0;
    QElapsedTimer _sinceReport;
};

TransferLane::TransferLane()
{
    _thread.setObjectName(QStringLiteral("transfer lane"));
    _context = new QObject;
    _context->moveToThread(&_thread);
    // The requests still in the lane and the manager go with the thread.
    QObject::connect(&_thread, &QThread::finished, _context, &QObject::deleteLater);
    _thread.start();
}

TransferLane::~TransferLane()
{
    _thread.quit();
    _thread.wait();
}

QNetworkAccessManager *TransferLane::manager()
{
    Q_ASSERT(QThread::currentThread() == &_thread);
    if (!_manager) {
        _manager = new QNetworkAccessManager(_context);
        _manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    return _manager;
}

LaneReply::LaneReply(const QNetworkRequest &request, const QByteArray &requestId,
                     QNetworkAccessManager::Operation operation, QObject *parent)
    : QNetworkReply(parent)
{
    // The request as its job made it, under the id the lane sends it with: a job that sends it
    // again through the account's manager (a redirect, a retry) gets the account's headers,
    // cookies and credentials there, not the lane's.
    QNetworkRequest shown(request);
    shown.setRawHeader("X-Request-ID", requestId);
    setRequest(shown);
    setUrl(request.url());
    setOperation(operation);
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

LaneReply::~LaneReply()
{
    if (_lane) {
        // Its destructor ends the request; the lane goes on for the others.
        _sender->deleteLater();
        return;
    }
    if (!_thread)
        return;
    // The sender goes with its thread, the request aborted first if it still runs.
    QMetaObject::invokeMethod(_sender, &LaneSender::stop, Qt::QueuedConnection);
    _thread->quit();
    _thread->wait();
    delete _thread;
}

bool LaneReply::canSend(const AccountPtr &account, const QUrl &url)
{
    return account && account->networkAccessManager() && account->credentials()
        && !account->credentials()->laneAuthorization().isEmpty()
        && qobject_cast<AccessManager *>(account->networkAccessManager())
        && isSameOrigin(account->url(), url)
        && reachedWithoutProxy(*account->networkAccessManager(), url);
}

QNetworkRequest LaneReply::laneRequest(const AccountPtr &account, const QNetworkRequest &request)
{
    if (!canSend(account, request.url()))
        return {};

    static const bool registered = [] {
        qRegisterMetaType<RawHeaders>("ZAV::RawHeaders");
        return true;
    }();
    Q_UNUSED(registered);

    QNetworkRequest req(request);
    req.setRawHeader("Authorization", account->credentials()->laneAuthorization());
    if (!req.hasRawHeader("User-Agent"))
        req.setHeader(QNetworkRequest::UserAgentHeader, Utility::userAgentString());
    req.setRawHeader("Accept", "*/*");
    req.setRawHeader("X-Request-ID", AccessManager::generateRequestId());
    req.setSslConfiguration(account->getOrCreateSslConfig());
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The account's cookies go along; what the answer sets comes back to the account's jar.
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (QNetworkCookieJar *jar = account->networkAccessManager()->cookieJar()) {
        const QList<QNetworkCookie> cookies = jar->cookiesForUrl(req.url());
        if (!cookies.isEmpty())
            req.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(cookies));
    }
    return req;
}

void LaneReply::connectSender(const AccountPtr &account)
{
    connect(_sender, &LaneSender::headers, this, &LaneReply::slotHeaders);
    connect(_sender, &LaneSender::progress, this, [this](qint64 sent, qint64 total) {
        if (!_done)
            emit uploadProgress(sent, total);
    });
    connect(_sender, &LaneSender::readFailed, this, [this](const QString &error) {
        if (!_done)
            emit bodyReadFailed(error);
    });
    connect(_sender, &LaneSender::downloadProgressed, this, [this](qint64 received, qint64 total) {
        if (!_done)
            emit downloadProgress(received, total);
    });
    connect(_sender, &LaneSender::certificateNotApproved, this,
            [this] { _certificateNotApproved = true; });
    connect(_sender, &LaneSender::bodyPiece, this, &LaneReply::slotBodyPiece);
    connect(_sender, &LaneSender::finished, this, &LaneReply::slotFinished);
    QPointer<QNetworkCookieJar> jar = account->networkAccessManager()->cookieJar();
    connect(this, &QNetworkReply::metaDataChanged, this, [this, jar] {
        const QVariant cookies = header(QNetworkRequest::SetCookieHeader);
        if (jar && cookies.isValid())
            jar->setCookiesFromUrl(cookies.value<QList<QNetworkCookie>>(), url());
    });
    QMetaObject::invokeMethod(_sender, &LaneSender::start, Qt::QueuedConnection);
    HttpLogger::logRequest(this, operation(), nullptr);
}

LaneReply *LaneReply::put(const AccountPtr &account, const QNetworkRequest &request,
                          const QString &fileName, qint64 offset, qint64 length, QObject *parent)
{
    const QNetworkRequest req = laneRequest(account, request);
    if (!req.url().isValid())
        return nullptr;
    qCInfo(lcLane) << "PUT" << req.url() << "of" << length << "bytes at" << offset
                   << "in a lane, has X-Request-ID" << req.rawHeader("X-Request-ID");

    auto *reply = new LaneReply(request, req.rawHeader("X-Request-ID"),
                                QNetworkAccessManager::PutOperation, parent);
    reply->_thread = new QThread;
    reply->_thread->setObjectName(QStringLiteral("upload lane"));
    reply->_sender = new LaneSender(req, fileName, offset, length, account->approvedCerts());
    reply->_sender->moveToThread(reply->_thread);
    connect(reply->_thread, &QThread::finished, reply->_sender, &QObject::deleteLater);
    reply->_thread->start();
    reply->connectSender(account);
    return reply;
}

LaneReply *LaneReply::post(const AccountPtr &account, const std::shared_ptr<TransferLane> &lane,
                           const QNetworkRequest &request, const QList<LanePart> &parts,
                           QObject *parent)
{
    const QNetworkRequest req = laneRequest(account, request);
    if (!lane || !req.url().isValid())
        return nullptr;
    qCInfo(lcLane) << "POST" << req.url() << "of" << parts.size()
                   << "files in a lane, has X-Request-ID" << req.rawHeader("X-Request-ID");
    return sendFrom(account, lane, QNetworkAccessManager::PostOperation,
                    new LaneSender(req, parts, lane.get(), account->approvedCerts()), request,
                    req.rawHeader("X-Request-ID"), parent);
}

void LaneReply::slotHeaders(int status, const QByteArray &reason, const RawHeaders &headers)
{
    if (_done)
        return;
    for (const auto &header : headers)
        setRawHeader(header.first, header.second);
    if (status > 0) {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, reason);
    }
    const QByteArray location = rawHeader("Location");
    if (status >= 300 && status < 400 && !location.isEmpty())
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, QUrl::fromEncoded(location));
    emit metaDataChanged();
}

void LaneReply::slotFinished(int error, const QString &errorString, const QByteArray &body)
{
    if (_done)
        return;
    _done = true;
    _body.append(body);
    // What only the account's own manager answers: a refused login (it may hold a newer
    // password, or answer the challenge itself) and a certificate nobody approved yet (it asks
    // the user, or trusts it as told).
    const bool forAccount = error == QNetworkReply::AuthenticationRequiredError
        || (error == QNetworkReply::SslHandshakeFailedError && _certificateNotApproved);
    if (forAccount)
        setProperty(AbstractNetworkJob::sendThroughAccountProperty, true);
    if (error != QNetworkReply::NoError)
        setError(static_cast<QNetworkReply::NetworkError>(error), errorString);
    setFinished(true);
    if (!body.isEmpty())
        emit readyRead();
    if (error != QNetworkReply::NoError)
        emit errorOccurred(static_cast<QNetworkReply::NetworkError>(error));
    emit finished();
}

void LaneReply::abort()
{
    if (_done)
        return;
    _done = true;
    if (_sender)
        QMetaObject::invokeMethod(_sender, &LaneSender::stop, Qt::QueuedConnection);
    setError(QNetworkReply::OperationCanceledError, tr("Operation canceled"));
    setFinished(true);
    emit errorOccurred(QNetworkReply::OperationCanceledError);
    emit finished();
}

void LaneReply::close()
{
    abort();
    QNetworkReply::close();
}

qint64 LaneReply::bytesAvailable() const
{
    return _body.size() - _bodyRead + QNetworkReply::bytesAvailable();
}

qint64 LaneReply::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin<qint64>(maxSize, _body.size() - _bodyRead);
    if (count <= 0)
        return _done ? -1 : 0;
    std::memcpy(data, _body.constData() + _bodyRead, size_t(count));
    _bodyRead += count;
    if (_bodyRead == _body.size()) {
        _body.clear();
        _bodyRead = 0;
    }
    _bodyTaken += count;
    creditTaken();
    return count;
}

void LaneReply::creditTaken()
{
    // Until this much is out the lane cannot be waiting; once it is, all that was taken goes
    // back, the reads before included, so that the lane holds exactly its window.
    if (!_sender || _done || _bodyTaken == _bodyCredited
        || _bodyReceived - _bodyCredited < creditStep)
        return;
    const qint64 count = _bodyTaken - _bodyCredited;
    _bodyCredited = _bodyTaken;
    LaneSender *sender = _sender;
    QMetaObject::invokeMethod(
        sender, [sender, count] { sender->slotTaken(count); }, Qt::QueuedConnection);
}

void LaneReply::slotBodyPiece(const QByteArray &piece)
{
    if (_done)
        return;
    _bodyReceived += piece.size();
    _body.append(piece);
    creditTaken();
    emit readyRead();
}

LaneReply *LaneReply::get(const AccountPtr &account, const std::shared_ptr<TransferLane> &lane,
                          const QNetworkRequest &request, QObject *parent)
{
    const QNetworkRequest req = laneRequest(account, request);
    if (!lane || !req.url().isValid())
        return nullptr;
    qCInfo(lcLane) << "GET" << req.url() << "in a lane, has X-Request-ID"
                   << req.rawHeader("X-Request-ID");
    return sendFrom(account, lane, QNetworkAccessManager::GetOperation,
                    new LaneSender(req, lane.get(), account->approvedCerts()), request,
                    req.rawHeader("X-Request-ID"), parent);
}

LaneReply *LaneReply::sendFrom(const AccountPtr &account, const std::shared_ptr<TransferLane> &lane,
                               QNetworkAccessManager::Operation operation, LaneSender *sender,
                               const QNetworkRequest &request, const QByteArray &requestId,
                               QObject *parent)
{
    auto *reply = new LaneReply(request, requestId, operation, parent);
    reply->_lane = lane;
    reply->_sender = sender;
    sender->moveToThread(lane->thread());
    reply->connectSender(account);
    return reply;
}

} // namespace ZAV

#include "lanereply.moc"
