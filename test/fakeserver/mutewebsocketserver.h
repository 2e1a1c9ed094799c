#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

namespace FakeServer {

// A push service that has stopped answering pings: it completes the web-socket handshake by
// hand, accepts every login with "authenticated", and then ignores everything, pings too
// (a real web-socket server answers pings by itself, so it cannot play this).
class MuteWebSocketServer : public QObject
{
    Q_OBJECT

public:
    explicit MuteWebSocketServer(QObject *parent = nullptr);

    bool listen();
    QUrl url() const; // ws://127.0.0.1:<port>/push/ws

    int connectionCount() const { return _connectionCount; }
    int loginCount() const { return _loginCount; }
    int pingCount() const { return _pingCount; }

private:
    struct Client
    {
        QByteArray buffer;
        bool upgraded = false;
        int textFrames = 0;
    };

    void slotNewConnection();
    void slotReadyRead(QTcpSocket *socket);
    bool readHandshake(QTcpSocket *socket, Client &client);
    void readFrames(QTcpSocket *socket, Client &client);

    QTcpServer *_server;
    QHash<QTcpSocket *, Client> _clients;
    int _connectionCount = 0;
    int _loginCount = 0;
    int _pingCount = 0;
};

} // namespace FakeServer
