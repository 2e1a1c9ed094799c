/*
 * Reads HTTP/1 requests from one socket, passes each to the handler and writes its answer, one
 * request at a time. Incoming bytes drive a state machine: the head decides which way the body is
 * read, a complete body leads to the answer, and a finished answer returns to the next head or
 * closes the connection. The handler may live on another thread; the request is then moved there
 * and the response comes back as a queued call. Bytes that arrive during an answer wait in the
 * buffer, so pipelined requests are answered in order.
 */
#include "httpconnection.h"

#include "chunkplacements.h"
#include "fakeserverhandler.h"

#include <QTcpSocket>

#include <cstring>

namespace FakeServer {

namespace {

constexpr qsizetype maxHeadSize = 64 * 1024;

} // namespace

// Takes the socket over as a child, so both are deleted together. handlerContext names the thread
// the handler runs on; without it the handler is called directly.
HttpConnection::HttpConnection(QTcpSocket *socket, FakeServerHandler *handler, bool secure,
                               QObject *parent, QObject *handlerContext)
    : QObject(parent)
    , _socket(socket)
    , _handler(handler)
    , _secure(secure)
    , _handlerContext(handlerContext)
{
    _socket->setParent(this);
    connect(_socket, &QTcpSocket::readyRead, this, &HttpConnection::slotReadyRead);
    connect(_socket, &QTcpSocket::disconnected, this, &HttpConnection::slotDisconnected);
    // Bytes that came before the connect above will not be signalled again. The call is queued so
    // that the constructor has finished first.
    if (_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::slotReadyRead, Qt::QueuedConnection);
}

void HttpConnection::slotReadyRead()
{
    // A body goes straight from the socket into the request: through the buffer a large
    // upload would be copied several times over.
    if (_state == State::Body && _buffer.isEmpty())
        takeBodyFromSocket();
    // Reading past the buffer is right only when it is empty: bytes in it are older and belong in
    // front. The count stops at the end of this body, so what follows goes to the buffer as the
    // next request.
    if (_state == State::PlacedBody && _buffer.isEmpty()) {
        const qint64 count = qMin(_contentLength - _placedBytes, _socket->bytesAvailable());
        const qint64 read
            = count > 0 ? _socket->read(_request.placedBody->data() + _placedBytes, count) : 0;
        // read answers -1 on an error, which must not move the position back.
        _placedBytes += qMax<qint64>(0, read);
    }
    _buffer += _socket->readAll();
    process();
}

void HttpConnection::takeBodyFromSocket()
{
    const qint64 count = qMin(_contentLength - _request.body.size(), _socket->bytesAvailable());
    if (count <= 0)
        return;
    const qsizetype had = _request.body.size();
    // Grows the body first, so that the socket writes straight into it, then trims it to what was
    // really read.
    _request.body.resize(had + count);
    const qint64 read = _socket->read(_request.body.data() + had, count);
    _request.body.resize(had + qMax<qint64>(0, read));
}

// Runs the readers until one lacks input or an answer is under way. One packet may thus carry a
// head, its body and the start of the next request.
void HttpConnection::process()
{
    for (;;) {
        bool progressed = false;
        switch (_state) {
        case State::Head:
            progressed = readHead();
            break;
        case State::Body:
            progressed = readBody();
            break;
        case State::PlacedBody:
            progressed = readPlacedBody();
            break;
        case State::DiscardedBody:
            progressed = discardBody();
            break;
        case State::ChunkedBody:
            progressed = readChunkedBody();
            break;
        case State::Answering:
        case State::Closing:
            return;
        }
        if (!progressed)
            return;
    }
}

bool HttpConnection::readHead()
{
    // A request begins with the printable name of its method: anything else, a TLS greeting
    // to a plain port above all, is answered at once, as a server does, not waited on.
    if (!_buffer.isEmpty() && !(_buffer.front() > ' ' && _buffer.front() < '\x7f')) {
        refuse(400);
        return false;
    }
    const auto end = _buffer.indexOf("\r\n\r\n");
    // Without an end of head more data is awaited, but only up to the limit, so a client cannot
    // grow the buffer without end.
    if (end < 0) {
        if (_buffer.size() > maxHeadSize)
            refuse(431);
        return false;
    }
    const QByteArray head = _buffer.left(end);
    _buffer.remove(0, end + 4);

    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
        refuse(400);
        return false;
    }
    // A kept connection reuses this object; starting afresh keeps headers and body of the last
    // request out of this one.
    _request = FakeRequest();
    _request.verb = requestLine.at(0);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const auto colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        _request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    const QByteArray target = requestLine.at(1);
    // A client that speaks as to a proxy sends the whole URL; otherwise it is put together from
    // the scheme of this port, the Host header and the path.
    if (target.startsWith("http://") || target.startsWith("https://")) {
        _request.url = QUrl::fromEncoded(target, QUrl::TolerantMode);
    } else {
        const QByteArray scheme = _secure ? "https://" : "http://";
        _request.url
            = QUrl::fromEncoded(scheme + _request.header("Host") + target, QUrl::TolerantMode);
    }

    const QByteArray connection = _request.header("Connection").toLower();
    // HTTP/1.1 keeps the connection unless told to close it; an older version closes it unless
    // asked to keep it.
    _keepAlive = requestLine.at(2) == "HTTP/1.1" ? !connection.contains("close")
                                                 : connection.contains("keep-alive");

    const bool chunked = _request.header("Transfer-Encoding").toLower().contains("chunked");
    bool lengthOk = true;
    _contentLength = _request.hasHeader("Content-Length")
        ? _request.header("Content-Length").trimmed().toLongLong(&lengthOk)
        : 0;
    if (!lengthOk || _contentLength < 0) {
        refuse(400);
        return false;
    }
    if ((chunked || _contentLength > 0)
        && _request.header("Expect").toLower().contains("100-continue"))
        _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    const qint64 retentionLimit = _handler->bodyRetentionLimit();
    // Chunked comes first, as its length is not known yet. A negative limit means no limit; with a
    // limit of 1000, a body of 1000 bytes is kept and one of 1001 is only counted. If placeBody
    // gives no region, the body is read into memory, and an empty body also goes that way and is
    // complete at once.
    if (chunked) {
        _state = State::ChunkedBody;
    } else if (retentionLimit >= 0 && _contentLength > retentionLimit) {
        _state = State::DiscardedBody;
    } else if (_request.verb == "PUT" && _contentLength > 0
               && (_request.placedBody = _handler->placeBody(_request, _contentLength))) {
        _placedBytes = 0;
        _state = State::PlacedBody;
    } else {
        _state = State::Body;
    }
    return true;
}

// Takes what came into the buffer along with the head; later bytes were already put into the
// region by slotReadyRead.
bool HttpConnection::readPlacedBody()
{
    const qint64 fromBuffer = qMin<qint64>(_contentLength - _placedBytes, _buffer.size());
    if (fromBuffer > 0) {
        std::memcpy(_request.placedBody->data() + _placedBytes, _buffer.constData(),
                    size_t(fromBuffer));
        _placedBytes += fromBuffer;
        _buffer.remove(0, fromBuffer);
    }
    if (_placedBytes < _contentLength)
        return false;
    // The body array stays empty for a placed body, so its size is passed on here.
    _request.discardedBodySize = _contentLength;
    answer();
    return true;
}

// Counts the bytes and drops them, so the request can be answered with its true size without
// holding the content.
bool HttpConnection::discardBody()
{
    const qint64 missing = _contentLength - _request.discardedBodySize;
    const qint64 taken = qMin<qint64>(missing, _buffer.size());
    _buffer.remove(0, taken);
    _request.discardedBodySize += taken;
    if (_request.discardedBodySize < _contentLength)
        return false;
    answer();
    return true;
}

bool HttpConnection::readBody()
{
    // Reserves the whole announced size once, so that appending many small pieces does not move
    // the body again and again.
    if (_request.body.capacity() < _contentLength)
        _request.body.reserve(_contentLength);
    const qint64 fromBuffer = qMin<qint64>(_contentLength - _request.body.size(), _buffer.size());
    if (fromBuffer > 0) {
        _request.body.append(_buffer.constData(), fromBuffer);
        _buffer.remove(0, fromBuffer);
    }
    if (_request.body.size() < _contentLength)
        return false;
    answer();
    return true;
}

// Takes whole chunks only. For "5\\r\\nhello\\r\\n" the size line ends at 1, so 1 + 2 + 5 + 2 = 10
// bytes must be there, and the data starts at 3. An incomplete chunk stays in the buffer, and its
// size line is parsed again when more arrives.
bool HttpConnection::readChunkedBody()
{
    for (;;) {
        const auto lineEnd = _buffer.indexOf("\r\n");
        if (lineEnd < 0)
            return false;
        QByteArray sizeLine = _buffer.left(lineEnd);
        const auto extension = sizeLine.indexOf(';');
        if (extension >= 0)
            sizeLine.truncate(extension);
        bool ok = false;
        const qint64 size = sizeLine.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            refuse(400);
            return false;
        }
        if (size == 0) {
            // The last chunk, then trailers up to an empty line.
            const auto trailersEnd = _buffer.indexOf("\r\n\r\n", lineEnd);
            if (_buffer.mid(lineEnd, 4) == "\r\n\r\n" || trailersEnd >= 0) {
                _buffer.remove(0, (trailersEnd >= 0 ? trailersEnd : lineEnd) + 4);
                answer();
                return true;
            }
            return false;
        }
        if (_buffer.size() < lineEnd + 2 + size + 2)
            return false;
        _request.body += _buffer.mid(lineEnd + 2, size);
        _buffer.remove(0, lineEnd + 2 + size + 2);
    }
}

// A handler on another thread may still hold a pointer to this connection for its answer, so
// deletion is then left to deliver.
void HttpConnection::slotDisconnected()
{
    if (_state == State::Answering && _handlerContext)
        _deleteWhenAnswered = true;
    else
        deleteLater();
}

void HttpConnection::answer()
{
    // Set before the handler runs, so data arriving meanwhile is buffered and does not start
    // another request.
    _state = State::Answering;
    if (!_handlerContext || _handlerContext->thread() == thread()) {
        const FakeResponse response = _handler->handle(_request);
        // A region the handler did not take is free again at once.
        _request.placedBody.reset();
        deliver(response);
        return;
    }
    // This connection stays until the answer is delivered: the pointer is good till then.
    // Should the server go first, the queued call goes with its context.
    const QByteArray verb = _request.verb;
    QMetaObject::invokeMethod(
        _handlerContext,
        [handler = _handler, request = std::move(_request), connection = this] {
            const FakeResponse response = handler->handle(request);
            // Queued back to the connection's thread, as the socket may only be used there.
            QMetaObject::invokeMethod(
                connection, [connection, response] { connection->deliver(response); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    // The body is the handler's now; only the verb matters for the answer.
    _request = FakeRequest();
    _request.verb = verb;
}

void HttpConnection::deliver(const FakeResponse &response)
{
    if (_deleteWhenAnswered) {
        deleteLater();
        return;
    }
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, [this, response] { write(response); });
    else
        write(response);
}

void HttpConnection::write(const FakeResponse &response)
{
    if (response.drop == FakeResponse::Drop::BeforeHeaders
        || response.drop == FakeResponse::Drop::Refused) {
        close();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + response.reasonPhrase() + "\r\n";
    for (const auto &header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    if (!_keepAlive)
        head += "Connection: close\r\n";
    head += "\r\n";
    _socket->write(head);

    const QByteArray body = _request.verb == "HEAD" ? QByteArray() : response.body;
    if (response.drop == FakeResponse::Drop::InBody) {
        // The head has gone out as usual, so the client gets these first bytes and then sees the
        // connection end.
        _socket->write(body.left(response.dropAfterBytes));
        close();
        return;
    }
    if (response.trickleIntervalMs > 0 && !body.isEmpty()) {
        // At least one byte goes out per step; with zero the rest would never get shorter.
        trickle(body, response.trickleIntervalMs, qMax<qint64>(1, response.trickleBytes));
        return;
    }
    _socket->write(body);
    answerWritten();
}

// Ten bytes in steps of four go out as 4, 4 and 2. The state is checked at each tick, so a
// connection closed in between gets no further bytes.
void HttpConnection::trickle(const QByteArray &rest, int intervalMs, qint64 bytes)
{
    _socket->write(rest.left(bytes));
    if (rest.size() <= bytes) {
        answerWritten();
        return;
    }
    QTimer::singleShot(intervalMs, this, [this, rest, intervalMs, bytes] {
        if (_state == State::Answering)
            trickle(rest.mid(bytes), intervalMs, bytes);
    });
}

void HttpConnection::answerWritten()
{
    // Out now, not at the next turn of the event loop: the handler's thread may have long work
    // to do before it turns.
    _socket->flush();
    if (!_keepAlive) {
        close();
        return;
    }
    _state = State::Head;
    // A request that is already buffered brings no new readyRead, so it is started from here.
    // Queuing it lets the current call return first.
    if (!_buffer.isEmpty())
        QMetaObject::invokeMethod(this, &HttpConnection::process, Qt::QueuedConnection);
}

// Ends the connection as well: after a head or chunk that cannot be read, the start of the next
// request is unknown. With _keepAlive off, write leads to close.
void HttpConnection::refuse(int status)
{
    FakeResponse response(status);
    response.setHeader("Content-Length", "0");
    _keepAlive = false;
    write(response);
}

void HttpConnection::close()
{
    // Set first, because disconnectFromHost may signal the disconnect at once, and
    // slotDisconnected goes by the state.
    _state = State::Closing;
    // Sends what is written, then closes: the client sees the connection end there.
    _socket->disconnectFromHost();
}

} // namespace FakeServer
