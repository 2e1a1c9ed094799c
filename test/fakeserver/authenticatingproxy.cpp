/*
 * Accepts connections on loopback, checks the login of a request and passes it on to a local port.
 * The listening object makes one connection object per socket, which gathers the request, counts
 * it as refused or forwarded in the shared proxy and collects the upstream answer. The upstream's
 * disconnect marks the end of that answer, so both sides are told to close after one exchange.
 * Everything is driven by socket signals, and the client's disconnect deletes the connection
 * object with both of its sockets.
 */
#include "authenticatingproxy.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace FakeServer {

// One client connection: reads one request, refuses it or forwards it and relays the answer.
class ProxyConnection : public QObject
{
public:
    ProxyConnection(QTcpSocket *client, AuthenticatingProxy *proxy)
        : QObject(proxy)
        , _client(client)
        , _proxy(proxy)
    {
        // The server made the socket as its own child; moved here, it goes when this connection
        // goes.
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, &ProxyConnection::readRequest);
        connect(client, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    }

private:
    // Runs anew for each batch of bytes and parses the head from the start, until head and body
    // are complete.
    void readRequest()
    {
        // The request has been passed on by then; later bytes from the client are not read.
        if (_forwarding)
            return;
        _request += _client->readAll();
        const auto headEnd = _request.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // Splitting at the line feed leaves a carriage return on each line, which the trimming
        // below takes off.
        const QList<QByteArray> lines = _request.left(headEnd).split('\n');
        qint64 contentLength = 0;
        QByteArray authorization;
        for (const QByteArray &line : lines.mid(1)) {
            const auto colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                contentLength = value.toLongLong();
            else if (name == "proxy-authorization")
                authorization = value;
        }
        // With the head's end at byte 100 and a content length of 20, this waits for 124 bytes:
        // head, blank line and body. The login is recorded below it, so that a body arriving in
        // parts does not add the same header several times.
        if (_request.size() < headEnd + 4 + contentLength)
            return;

        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        _proxy->_authorizations.append(authorization);
        if (!_proxy->accepts(authorization)) {
            ++_proxy->_refused;
            answer("HTTP/1.1 407 Proxy Authentication Required\r\n"
                   "Proxy-Authenticate: Basic realm=\"Tavrel test proxy\", charset=\"UTF-8\"\r\n"
                   "Content-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        const QUrl target(QString::fromLatin1(requestLine.value(1)));
        if (requestLine.size() < 3 || target.scheme() != QLatin1String("http")) {
            answer("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }

        // The request as the server sees it: its own path, no proxy headers, one exchange.
        QByteArray forwarded = requestLine.at(0) + ' '
            + target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + ' ' + requestLine.at(2)
            + "\r\n";
        for (const QByteArray &line : lines.mid(1)) {
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            if (name.startsWith("proxy-") || name == "connection" || name.isEmpty())
                continue;
            forwarded += line.trimmed() + "\r\n";
        }
        // Asks the server to close after its answer, since it is that disconnect which starts
        // relayAnswer().
        forwarded += "Connection: close\r\n\r\n";
        forwarded += _request.mid(headEnd + 4, contentLength);

        ++_proxy->_forwarded;
        _forwarding = true;
        _upstream = new QTcpSocket(this);
        connect(_upstream, &QTcpSocket::connected, this,
                [this, forwarded] { _upstream->write(forwarded); });
        connect(_upstream, &QTcpSocket::readyRead, this,
                [this] { _response += _upstream->readAll(); });
        connect(_upstream, &QTcpSocket::disconnected, this, &ProxyConnection::relayAnswer);
        // An error before the connection stands, with nothing received, becomes a 502 here. One on
        // a live connection is left to relayAnswer(), which runs on the disconnect.
        connect(_upstream, &QTcpSocket::errorOccurred, this, [this] {
            if (_upstream->state() != QAbstractSocket::ConnectedState && _response.isEmpty())
                answer(
                    "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        });
        _upstream->connectToHost(QHostAddress::LocalHost, quint16(target.port(80)));
    }

    // Picks up bytes still unread, then sends the head on with its Connection header replaced and
    // the body unchanged. An answer that ended inside its head becomes a 502.
    void relayAnswer()
    {
        _response += _upstream->readAll();
        const auto headEnd = _response.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            answer("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        QByteArray head;
        const QList<QByteArray> lines = _response.left(headEnd).split('\n');
        for (const QByteArray &line : lines) {
            if (line.left(line.indexOf(':')).trimmed().toLower() == "connection")
                continue;
            head += line.trimmed() + "\r\n";
        }
        answer(head + "Connection: close\r\n\r\n" + _response.mid(headEnd + 4));
    }

    // The first answer wins, as an error and a disconnect may both lead here. Disconnecting lets
    // the written bytes go out before the socket closes.
    void answer(const QByteArray &bytes)
    {
        if (_answered)
            return;
        _answered = true;
        _client->write(bytes);
        _client->disconnectFromHost();
    }

    QTcpSocket *_client;
    AuthenticatingProxy *_proxy;
    QTcpSocket *_upstream = nullptr;
    QByteArray _request;
    QByteArray _response;
    bool _forwarding = false;
    bool _answered = false;
};

AuthenticatingProxy::AuthenticatingProxy(QObject *parent)
    : QObject(parent)
    , _server(new QTcpServer(this))
{
    // One signal may stand for several waiting sockets, hence the loop. The new object is owned by
    // the proxy and deletes itself earlier if its client leaves.
    connect(_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = _server->nextPendingConnection())
            new ProxyConnection(socket, this);
    });
}

AuthenticatingProxy::~AuthenticatingProxy() = default;

// User "ann" with password "pw" gives "Basic YW5uOnB3", which a request's header must equal byte
// for byte. An empty user switches the check off, and requests pass with or without a header.
void AuthenticatingProxy::setCredentials(const QString &user, const QString &password)
{
    _expected = user.isEmpty()
        ? QByteArray()
        : "Basic " + QByteArray(user.toUtf8() + ':' + password.toUtf8()).toBase64();
}

bool AuthenticatingProxy::accepts(const QByteArray &authorization) const
{
    return _expected.isEmpty() || authorization == _expected;
}

bool AuthenticatingProxy::listen()
{
    // No port is named, so the system picks a free one; port() and proxy() are meaningful only
    // after this has succeeded.
    return _server->listen(QHostAddress::LocalHost);
}

quint16 AuthenticatingProxy::port() const
{
    return _server->serverPort();
}

QNetworkProxy AuthenticatingProxy::proxy() const
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port());
}

} // namespace FakeServer
