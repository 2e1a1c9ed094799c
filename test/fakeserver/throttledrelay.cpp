#include "throttledrelay.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace FakeServer {

namespace {

constexpr int tickMsec = 20;
// What the relay takes into its own hands of the client's bytes ahead of the line.
constexpr qint64 clientReadBuffer = 16 * 1024;

} // namespace

// One client connection and its connection to the server.
class RelayConnection : public QObject
{
public:
    RelayConnection(QTcpSocket *client, ThrottledRelay *relay)
        : QObject(relay)
        , _relay(relay)
        , _client(client)
        , _upstream(new QTcpSocket(this))
    {
        client->setParent(this);
        client->setReadBufferSize(clientReadBuffer);
        connect(_upstream, &QTcpSocket::readyRead, this,
                [this] { _client->write(_upstream->readAll()); });
        connect(_upstream, &QTcpSocket::connected, this, [this] { _ticker.start(tickMsec); });
        connect(_upstream, &QTcpSocket::disconnected, this, &RelayConnection::close);
        connect(_client, &QTcpSocket::disconnected, this, &RelayConnection::close);
        connect(&_ticker, &QTimer::timeout, this, &RelayConnection::tick);
        _clock.start();
        _upstream->connectToHost(QHostAddress::LocalHost, relay->_serverPort);
    }

private:
    // Passes on what the line carries in the time since the last tick; an idle line saves up
    // no more than a few ticks' worth.
    void tick()
    {
        const qint64 now = _clock.elapsed();
        _budget = qMin(_budget + (now - _lastTick) * _relay->_rate / 1000,
                       _relay->_rate * tickMsec * 5 / 1000);
        _lastTick = now;
        if (_budget <= 0 || _client->bytesAvailable() == 0)
            return;
        const QByteArray piece = _client->read(_budget);
        _upstream->write(piece);
        _budget -= piece.size();
        _relay->_forwardedUpward += piece.size();
    }

    void close()
    {
        _ticker.stop();
        _client->disconnectFromHost();
        _upstream->disconnectFromHost();
        deleteLater();
    }

    ThrottledRelay *_relay;
    QTcpSocket *_client;
    QTcpSocket *_upstream;
    QTimer _ticker;
    QElapsedTimer _clock;
    qint64 _lastTick = 0;
    qint64 _budget = 0;
};

ThrottledRelay::ThrottledRelay(quint16 serverPort, qint64 upwardBytesPerSecond, QObject *parent)
    : QObject(parent)
    , _server(new QTcpServer(this))
    , _serverPort(serverPort)
    , _rate(upwardBytesPerSecond)
{
    connect(_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *client = _server->nextPendingConnection())
            new RelayConnection(client, this);
    });
}

ThrottledRelay::~ThrottledRelay() = default;

bool ThrottledRelay::listen()
{
    return _server->listen(QHostAddress::LocalHost);
}

QUrl ThrottledRelay::url(const QUrl &serverUrl) const
{
    QUrl url(serverUrl);
    url.setPort(_server->serverPort());
    return url;
}

} // namespace FakeServer
