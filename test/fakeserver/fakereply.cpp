/*
 * Plays one request against the handler and reports it with the signals of a network reply.
 * slotReadUpload collects the body, sendToHandler builds the request and gets the answer, holdFor
 * delays it, respond publishes status and headers, and slotDeliverNextChunk passes the body on. A
 * followed redirect or a first dropped connection leads back to sendToHandler. Queued calls join
 * many of these steps, so one may still arrive after an abort: _done, set once at the end, makes
 * it do nothing.
 */
#include "fakereply.h"

#include "fakeserverhandler.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace FakeServer {

namespace {

QByteArray verbOf(QNetworkAccessManager::Operation operation, const QNetworkRequest &request)
{
    switch (operation) {
    case QNetworkAccessManager::HeadOperation:
        return "HEAD";
    case QNetworkAccessManager::GetOperation:
        return "GET";
    case QNetworkAccessManager::PutOperation:
        return "PUT";
    case QNetworkAccessManager::PostOperation:
        return "POST";
    case QNetworkAccessManager::DeleteOperation:
        return "DELETE";
    case QNetworkAccessManager::CustomOperation:
        // A custom operation carries its verb, such as PROPFIND, in the request's attribute; an
        // unknown operation gets an empty one.
        return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    case QNetworkAccessManager::UnknownOperation:
        break;
    }
    return {};
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307
        || status == 308;
}

} // namespace

FakeReply::FakeReply(FakeServerHandler *handler, std::weak_ptr<const void> handlerLifetime,
                     QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
                     QIODevice *outgoingData, QObject *parent)
    : QNetworkReply(parent)
    , _handler(handler)
    , _handlerLifetime(std::move(handlerLifetime))
    , _verb(verbOf(operation, request))
    , _outgoing(outgoingData)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    // Unbuffered, so that reads go straight to readData and _readable alone tells how much of the
    // read buffer is taken.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);

    // The announced length wins over the device's size. Otherwise a random-access device counts
    // from its current position: 100 bytes with 40 already read leave 60. For a sequential device
    // without a length the size stays unknown, and the end of its channel ends the upload.
    if (_outgoing) {
        bool known = false;
        const qint64 announced
            = request.header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known)
            _uploadExpected = announced;
        else if (!_outgoing->isSequential())
            _uploadExpected = _outgoing->size() - _outgoing->pos();
    }

    _timer.setSingleShot(true);
    _timer.setInterval(10);
    connect(&_timer, &QTimer::timeout, this, &FakeReply::slotReadUpload);
    connect(this, &QNetworkReply::redirectAllowed, this, [this] {
        if (_redirectTarget.isValid() && !_done) {
            // The target is taken out as it is used, so a second redirectAllowed finds none and
            // sends nothing.
            setUrl(std::exchange(_redirectTarget, QUrl()));
            QMetaObject::invokeMethod(this, &FakeReply::sendToHandler, Qt::QueuedConnection);
        }
    });
    // Nothing happens inside the request call: the caller connects first.
    QMetaObject::invokeMethod(this, &FakeReply::slotReadUpload, Qt::QueuedConnection);
}

FakeReply::~FakeReply() = default;

QNetworkReply::NetworkError FakeReply::errorForStatus(int status)
{
    switch (status) {
    case 400:
    case 418:
        return ProtocolInvalidOperationError;
    case 401:
        return AuthenticationRequiredError;
    case 403:
        return ContentAccessDenied;
    case 404:
        return ContentNotFoundError;
    case 405:
        return ContentOperationNotPermittedError;
    case 407:
        return ProxyAuthenticationRequiredError;
    case 409:
        return ContentConflictError;
    case 410:
        return ContentGoneError;
    case 500:
        return InternalServerError;
    case 501:
        return OperationNotImplementedError;
    case 503:
        return ServiceUnavailableError;
    default:
        break;
    }
    // Codes without an error of their own fall into a class: 507 gives UnknownServerError and 422
    // UnknownContentError, while 304 is no error.
    if (status > 500)
        return UnknownServerError;
    if (status >= 400)
        return UnknownContentError;
    return NoError;
}

void FakeReply::slotReadUpload()
{
    if (_done)
        return;
    if (_outgoing && _outgoing->isReadable()) {
        if (!_watchingUpload) {
            // A device that is choked for now says when it has more, or is polled.
            _watchingUpload = true;
            connect(_outgoing, &QIODevice::readyRead, this, &FakeReply::slotReadUpload);
            connect(_outgoing, &QIODevice::readChannelFinished, this, [this] {
                _uploadChannelFinished = true;
                slotReadUpload();
            });
        }
        // Reads until the expected size is reached or the device has nothing for now. With 150000
        // bytes expected it asks for 65536, 65536 and then 18928, so it never takes more than was
        // announced. A negative size means unknown and sets no bound.
        while (_uploadExpected < 0 || _uploadBody.size() < _uploadExpected) {
            qint64 wanted = 64 * 1024;
            if (_uploadExpected >= 0)
                wanted = qMin(wanted, _uploadExpected - _uploadBody.size());
            const QByteArray piece = _outgoing->read(wanted);
            if (piece.isEmpty())
                break;
            _uploadBody += piece;
            emit uploadProgress(_uploadBody.size(), _uploadExpected);
            // A slot on uploadProgress may have aborted the reply.
            if (_done || !_outgoing)
                return;
        }
        const bool complete
            = _uploadExpected >= 0 ? _uploadBody.size() >= _uploadExpected : _uploadChannelFinished;
        // Not all there yet: the next readyRead, the end of the channel or the 10 ms timer calls
        // this again, and _uploadBody keeps what came so far.
        if (!complete) {
            _timer.start();
            return;
        }
        // The device's later signals would otherwise send the request a second time.
        disconnect(_outgoing, nullptr, this, nullptr);
    }
    _timer.stop();
    sendToHandler();
}

void FakeReply::sendToHandler()
{
    if (_done)
        return;
    // Checked at every send, not just the first: a redirect or a resend arrives in a later turn of
    // the event loop, and the handler may have been destroyed since.
    if (_handlerLifetime.expired()) {
        finishWithError(RemoteHostClosedError, QStringLiteral("The server is gone"));
        return;
    }
    const QNetworkRequest &original = request();
    FakeRequest fake;
    fake.verb = _verb;
    // The current URL, which after a redirect is no longer the one in the original request; the
    // headers still come from that request.
    fake.url = url();
    for (const auto &name : original.rawHeaderList())
        fake.headers.append({name, original.rawHeader(name)});
    // What the toolkit adds on the wire, so that both ways look the same to the handler.
    if (!fake.hasHeader("Host")) {
        QByteArray host = url().host(QUrl::FullyEncoded).toLatin1();
        // The port is named only when the URL has one: "localhost:8080", but plain "localhost"
        // without.
        if (url().port() != -1)
            host += ':' + QByteArray::number(url().port());
        fake.headers.append({"Host", host});
    }
    auto *jar = manager() ? manager()->cookieJar() : nullptr;
    if (jar && !fake.hasHeader("Cookie")
        && original.attribute(QNetworkRequest::CookieLoadControlAttribute).toInt()
            != QNetworkRequest::Manual) {
        QByteArray cookies;
        for (const auto &cookie : jar->cookiesForUrl(url())) {
            if (!cookies.isEmpty())
                cookies += "; ";
            cookies += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
        }
        if (!cookies.isEmpty())
            fake.headers.append({"Cookie", cookies});
    }
    // An upload device with nothing in it still announces a length of 0. A request turned into a
    // GET by a redirect has neither device nor body and gets no length here.
    if ((_outgoing || !_uploadBody.isEmpty()) && !fake.hasHeader("Content-Length"))
        fake.headers.append({"Content-Length", QByteArray::number(_uploadBody.size())});
    fake.body = _uploadBody;

    const FakeResponse response = _handler->handle(fake);
    // The delay works on a copy of the answer and does not need the handler any more. Both delays
    // add up: holdFor counts its turns after the milliseconds have passed.
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, [this, response] { holdFor(response); });
    else
        holdFor(response);
}

void FakeReply::holdFor(const FakeResponse &response)
{
    if (response.delayTurns <= 0) {
        respond(response);
        return;
    }
    _held = response;
    _heldTurns = response.delayTurns;
    QMetaObject::invokeMethod(this, &FakeReply::slotHeldTurn, Qt::QueuedConnection);
}

void FakeReply::slotHeldTurn()
{
    if (_done)
        return;
    // With delayTurns 3 the counter goes 2, 1, 0, so the answer goes out in the third queued call.
    if (--_heldTurns > 0) {
        QMetaObject::invokeMethod(this, &FakeReply::slotHeldTurn, Qt::QueuedConnection);
        return;
    }
    respond(std::exchange(_held, FakeResponse()));
}

void FakeReply::respond(const FakeResponse &response)
{
    if (_done)
        return;
    if (response.drop == FakeResponse::Drop::Refused) {
        finishWithError(ConnectionRefusedError, QStringLiteral("Connection refused"));
        return;
    }
    if (response.drop == FakeResponse::Drop::BeforeHeaders) {
        // The toolkit's HTTP stack sends a request once more when the connection closes
        // before any answer; do the same, so both ways see the same requests.
        if (!_resentAfterDrop) {
            // followRedirect does not reset this, so a reply resends once at most, over all its
            // hops.
            _resentAfterDrop = true;
            QMetaObject::invokeMethod(this, &FakeReply::sendToHandler, Qt::QueuedConnection);
            return;
        }
        finishWithError(RemoteHostClosedError, QStringLiteral("Connection closed"));
        return;
    }

    _response = response;
    // After a redirect this runs again for the next answer: a null value removes each header of
    // the earlier hop, so that none shows up in the final reply.
    for (const auto &name : rawHeaderList())
        setRawHeader(name, QByteArray());
    // setRawHeader replaces a header of the same name, so repeated ones are joined first, whatever
    // their case. Two values "a" and "b" become "a, b"; cookies are joined by a line break
    // instead, because their dates may contain commas and parseCookies splits at line breaks.
    HeaderList joined;
    for (const auto &header : response.headers) {
        auto existing = std::find_if(joined.begin(), joined.end(), [&header](const auto &other) {
            return other.first.compare(header.first, Qt::CaseInsensitive) == 0;
        });
        if (existing == joined.end())
            joined.append(header);
        else
            existing->second
                += (header.first.compare("Set-Cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ")
                + header.second;
    }
    for (const auto &header : joined)
        setRawHeader(header.first, header.second);
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, response.status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute,
                 QString::fromLatin1(response.reasonPhrase()));
    setAttribute(QNetworkRequest::Http2WasUsedAttribute, _http2Used);

    auto *jar = manager() ? manager()->cookieJar() : nullptr;
    const QByteArray setCookie = rawHeader("Set-Cookie");
    // Stored before a redirect is followed, so that the next request can already carry the new
    // cookies. url() is still the address that answered.
    if (jar && !setCookie.isEmpty()
        && request().attribute(QNetworkRequest::CookieSaveControlAttribute).toInt()
            != QNetworkRequest::Manual)
        jar->setCookiesFromUrl(QNetworkCookie::parseCookies(setCookie), url());

    const QByteArray location = response.header("Location");
    if (isRedirect(response.status) && !location.isEmpty()) {
        const QUrl target(QString::fromUtf8(location));
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, target);
        const int policy = request()
                               .attribute(QNetworkRequest::RedirectPolicyAttribute,
                                          manager() ? int(manager()->redirectPolicy())
                                                    : int(QNetworkRequest::ManualRedirectPolicy))
                               .toInt();
        // Under the manual policy the redirect is delivered like any other answer, body included
        // and without an error; the caller finds the target in the attribute.
        if (policy != QNetworkRequest::ManualRedirectPolicy) {
            followRedirect(target, response.status, policy);
            return;
        }
    } else {
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, QVariant());
    }

    // Only noted here and reported by finishNormally, so that the reader gets the body of an error
    // answer first.
    _httpError = errorForStatus(response.status);
    if (_httpError == AuthenticationRequiredError && response.hasHeader("WWW-Authenticate")) {
        _httpErrorText = QStringLiteral("Host requires authentication");
    } else if (_httpError != NoError) {
        _httpErrorText = QStringLiteral("Error transferring %1 - server replied: %2")
                             .arg(url().toString(), QString::fromLatin1(response.reasonPhrase()));
    }

    emit metaDataChanged();
    if (_done)
        return;
    _body = _verb == "HEAD" ? QByteArray() : response.body;
    _delivered = 0;
    // A body of 100 bytes with dropAfterBytes 30 delivers 30 and then fails. A limit beyond the
    // end delivers the whole body and fails all the same.
    _deliverLimit = response.drop == FakeResponse::Drop::InBody
        ? qMin(response.dropAfterBytes, _body.size())
        : _body.size();
    QMetaObject::invokeMethod(this, &FakeReply::slotDeliverNextChunk, Qt::QueuedConnection);
}

void FakeReply::followRedirect(const QUrl &location, int status, int policy)
{
    const QUrl target = url().resolved(location);
    // Counted before the comparison: with a maximum of 2, two redirects are followed and the third
    // ends the reply.
    if (++_redirects > request().maximumRedirectsAllowed()) {
        finishWithError(TooManyRedirectsError, QStringLiteral("Too many redirects"));
        return;
    }
    const bool downgrade
        = url().scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http");
    const bool otherOrigin = url().scheme() != target.scheme() || url().host() != target.host()
        || url().port() != target.port();
    if ((policy == QNetworkRequest::NoLessSafeRedirectPolicy && downgrade)
        || (policy == QNetworkRequest::SameOriginRedirectPolicy && otherOrigin)) {
        finishWithError(InsecureRedirectError, QStringLiteral("Insecure redirect"));
        return;
    }
    // As the toolkit does: only 307 and 308 keep the verb and the body.
    if (status != 307 && status != 308 && _verb != "HEAD") {
        _verb = "GET";
        // Both must go, or sendToHandler would give the new GET a body or a Content-Length.
        _uploadBody.clear();
        _outgoing = nullptr;
        setOperation(QNetworkAccessManager::GetOperation);
    }
    if (policy == QNetworkRequest::UserVerifiedRedirectPolicy) {
        // Goes on when the receiver emits redirectAllowed.
        _redirectTarget = target;
        emit redirected(target);
        return;
    }
    emit redirected(target);
    if (_done)
        return;
    setUrl(target);
    QMetaObject::invokeMethod(this, &FakeReply::sendToHandler, Qt::QueuedConnection);
}

// Hands out one piece per call and queues the next, so the reader can react in between. A body of
// 10 bytes with chunk size 4 comes as 4, 4 and 2; trickling uses its own piece size and waits
// between pieces. The last piece goes on to the finish in the same call, as does an empty body,
// without readyRead.
void FakeReply::slotDeliverNextChunk()
{
    if (_done)
        return;
    _deliveryPaused = false;
    const qint64 remaining = _deliverLimit - _delivered;
    if (remaining > 0) {
        qint64 size = _chunkSize > 0 ? qMin(_chunkSize, remaining) : remaining;
        if (_response.trickleIntervalMs > 0)
            size = qMin(_response.trickleBytes, remaining);
        // As with the toolkit, a limited read buffer holds back the rest until the reader
        // makes room.
        if (readBufferSize() > 0)
            size = qMin(size, readBufferSize() - _readable.size());
        if (size <= 0) {
            // The reader has filled its buffer: no further call is queued here, and readData
            // starts delivery again once it has taken something out.
            _deliveryPaused = true;
            return;
        }
        _readable += _body.mid(_delivered, size);
        _delivered += size;
        emit readyRead();
        if (_done)
            return;
        emit downloadProgress(_delivered, _body.size());
        if (_done)
            return;
        if (_delivered < _deliverLimit) {
            if (_response.trickleIntervalMs > 0)
                QTimer::singleShot(_response.trickleIntervalMs, this,
                                   &FakeReply::slotDeliverNextChunk);
            else
                QMetaObject::invokeMethod(this, &FakeReply::slotDeliverNextChunk,
                                          Qt::QueuedConnection);
            return;
        }
    }
    if (_response.drop == FakeResponse::Drop::InBody) {
        finishWithError(RemoteHostClosedError, QStringLiteral("Connection closed"));
        return;
    }
    finishNormally();
}

void FakeReply::finishWithError(NetworkError error, const QString &text)
{
    if (_done)
        return;
    // Set before any signal, so that a slot calling abort() from errorOccurred changes nothing and
    // finished comes only once.
    _done = true;
    _timer.stop();
    setError(error, text);
    emit errorOccurred(error);
    setFinished(true);
    emit readChannelFinished();
    emit finished();
}

void FakeReply::finishNormally()
{
    if (_done)
        return;
    _done = true;
    if (_httpError != NoError) {
        setError(_httpError, _httpErrorText);
        emit errorOccurred(_httpError);
    }
    // Before the last signals, so that isFinished() is already true in their slots.
    setFinished(true);
    emit readChannelFinished();
    emit finished();
}

void FakeReply::abort()
{
    // Does nothing on a reply that has already finished, which keeps its result.
    finishWithError(OperationCanceledError, QStringLiteral("Operation canceled"));
}

qint64 FakeReply::bytesAvailable() const
{
    // The base class adds what QIODevice itself holds, such as characters put back with ungetChar.
    return _readable.size() + QNetworkReply::bytesAvailable();
}

qint64 FakeReply::readData(char *data, qint64 maxSize)
{
    // 0 means nothing yet, -1 that nothing more will come. What was delivered before the end stays
    // readable after finished.
    if (_readable.isEmpty())
        return _done ? -1 : 0;
    const qint64 size = qMin<qint64>(maxSize, _readable.size());
    memcpy(data, _readable.constData(), size_t(size));
    _readable.remove(0, size);
    if (_deliveryPaused) {
        _deliveryPaused = false;
        // Queued rather than called, so that readyRead is not emitted from within the reader's own
        // read.
        QMetaObject::invokeMethod(this, &FakeReply::slotDeliverNextChunk, Qt::QueuedConnection);
    }
    return size;
}

} // namespace FakeServer
