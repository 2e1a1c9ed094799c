/*
 * Plays the server end of a web socket by hand on a plain local TCP socket. slotNewConnection
 * registers a Client for each socket, and slotReadyRead adds incoming bytes to that client's
 * buffer, then runs readHandshake until the upgrade is done and readFrames from there on. TCP may
 * split or join messages anywhere, so both consume only what is complete and leave the rest
 * buffered. The public counters run across all connections, while text frames are counted per
 * connection.
 */
#include "mutewebsocketserver.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>

namespace FakeServer {

namespace {
// RFC 6455: the accept key is the client's key with this text, hashed.
const char handshakeGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// 0x81 marks a final text frame. The length fits in the second byte only up to 125:
// "authenticated" goes out as 0x81, 13 and its 13 characters.
QByteArray textFrame(const QByteArray &payload)
{
    // Server frames are not masked; these payloads are all short.
    QByteArray frame;
    frame.append(char(0x81));
    frame.append(char(payload.size()));
    frame.append(payload);
    return frame;
}
} // namespace

MuteWebSocketServer::MuteWebSocketServer(QObject *parent)
    : QObject(parent)
    , _server(new QTcpServer(this))
{
    connect(_server, &QTcpServer::newConnection, this, &MuteWebSocketServer::slotNewConnection);
}

// No port is passed, so the system picks a free one; url() gives a usable port only after this has
// succeeded.
bool MuteWebSocketServer::listen()
{
    return _server->listen(QHostAddress::LocalHost);
}

QUrl MuteWebSocketServer::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(_server->serverPort());
    url.setPath(QStringLiteral("/push/ws"));
    return url;
}

void MuteWebSocketServer::slotNewConnection()
{
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        ++_connectionCount;
        _clients.insert(socket, Client());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { slotReadyRead(socket); });
        // The socket is still emitting this signal, so it is deleted later and not on the spot.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            _clients.remove(socket);
            socket->deleteLater();
        });
    }
}

void MuteWebSocketServer::slotReadyRead(QTcpSocket *socket)
{
    auto it = _clients.find(socket);
    if (it == _clients.end())
        return;
    Client &client = it.value();
    client.buffer.append(socket->readAll());
    if (!client.upgraded && !readHandshake(socket, client))
        return;
    // Reached in the same call that finished the handshake too, as the first frames may have
    // arrived along with it.
    readFrames(socket, client);
}

bool MuteWebSocketServer::readHandshake(QTcpSocket *socket, Client &client)
{
    const int end = client.buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QByteArray head = client.buffer.left(end);
    // Bytes after the blank line stay in the buffer for readFrames().
    client.buffer.remove(0, end + 4);

    QByteArray key;
    for (const QByteArray &line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "sec-websocket-key")
            key = line.mid(colon + 1).trimmed();
    }
    const QByteArray accept
        = QCryptographicHash::hash(QByteArray(key + handshakeGuid), QCryptographicHash::Sha1)
              .toBase64();
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Accept: "
                  + accept + "\r\n\r\n");
    client.upgraded = true;
    return true;
}

void MuteWebSocketServer::readFrames(QTcpSocket *socket, Client &client)
{
    for (;;) {
        QByteArray &buffer = client.buffer;
        if (buffer.size() < 2)
            return;
        const int opcode = buffer.at(0) & 0x0f;
        const bool masked = buffer.at(1) & 0x80;
        qint64 length = buffer.at(1) & 0x7f;
        int offset = 2;
        // Lengths up to 125 stand in the second byte itself; 126 and 127 announce a big-endian
        // length in the next two or eight bytes. For example 126, 1, 0 means 256.
        if (length == 126) {
            if (buffer.size() < 4)
                return;
            length = (quint8(buffer.at(2)) << 8) | quint8(buffer.at(3));
            offset = 4;
        } else if (length == 127) {
            if (buffer.size() < 10)
                return;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | quint8(buffer.at(2 + i));
            offset = 10;
        }
        // The four mask bytes are only skipped: payloads are dropped unread, so nothing needs
        // unmasking.
        if (masked)
            offset += 4;
        // Nothing has been removed yet, so an incomplete frame is parsed again from its start when
        // more data arrives.
        if (buffer.size() < offset + length)
            return;
        buffer.remove(0, int(offset + length));

        if (opcode == 0x9) {
            ++_pingCount; // and no pong
        } else if (opcode == 0x1 && ++client.textFrames == 2) {
            ++_loginCount;
            socket->write(textFrame("authenticated"));
        }
    }
}

} // namespace FakeServer
