#pragma once

#include <QObject>
#include <QUrl>

class QTcpServer;

namespace FakeServer {

// A slow line between a client and a server on loopback: it passes every connection on to the
// server's port, the answers at once, but what the client sends no faster than the rate asked
// for. It reads the client no faster either, so the client's socket fills up and holds back
// the rest, as a slow upload line does. Lives on the test's thread, like the test server.
class ThrottledRelay : public QObject
{
    Q_OBJECT

public:
    ThrottledRelay(quint16 serverPort, qint64 upwardBytesPerSecond, QObject *parent = nullptr);
    ~ThrottledRelay() override;

    bool listen();
    // The relay's address in the form of the server's: the same scheme and path.
    QUrl url(const QUrl &serverUrl) const;

    qint64 upwardBytesPerSecond() const { return _rate; }
    // What has passed upward so far, on every connection together.
    qint64 forwardedUpward() const { return _forwardedUpward; }

private:
    friend class RelayConnection;

    QTcpServer *_server;
    quint16 _serverPort;
    qint64 _rate;
    qint64 _forwardedUpward = 0;
};

} // namespace FakeServer
