#include "fakehttpserver.h"

#include "fakeserverhandler.h"
#include "httpconnection.h"

#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

namespace FakeServer {

FakeHttpServer::FakeHttpServer(FakeServerHandler *handler, QObject *parent)
    : QObject(parent)
    , _handler(handler)
{ }

FakeHttpServer::~FakeHttpServer() = default;

void FakeHttpServer::setSslConfiguration(const QSslConfiguration &configuration)
{
    _sslConfiguration = configuration;
}

bool FakeHttpServer::listen(const QHostAddress &address, quint16 port)
{
    close();
    if (_sslConfiguration) {
        auto *server = new QSslServer(this);
        server->setSslConfiguration(*_sslConfiguration);
        _server = server;
    } else {
        _server = new QTcpServer(this);
    }
    // Also QSslServer reports a connection here only once its handshake is done.
    connect(_server, &QTcpServer::pendingConnectionAvailable, this,
            &FakeHttpServer::slotPendingConnection);
    return _server->listen(address, port);
}

void FakeHttpServer::close()
{
    if (!_server)
        return;
    _server->close();
    _server->deleteLater();
    _server = nullptr;
}

bool FakeHttpServer::isListening() const
{
    return _server && _server->isListening();
}

QString FakeHttpServer::errorString() const
{
    return _server ? _server->errorString() : QString();
}

quint16 FakeHttpServer::port() const
{
    return _server ? _server->serverPort() : 0;
}

QUrl FakeHttpServer::url() const
{
    QUrl url;
    url.setScheme(QLatin1String(_sslConfiguration ? "https" : "http"));
    url.setHost(_server ? _server->serverAddress().toString() : QStringLiteral("127.0.0.1"));
    url.setPort(port());
    url.setPath(_handler->basePath());
    return url;
}

void FakeHttpServer::slotPendingConnection()
{
    while (_server && _server->hasPendingConnections()) {
        QTcpSocket *socket = _server->nextPendingConnection();
        ++_connectionCount;
        // Answers go out in several writes: without this, Nagle's algorithm meeting the
        // peer's delayed acknowledgement stalls each answer for tens of milliseconds.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        new HttpConnection(socket, _handler, _sslConfiguration.has_value(), this);
    }
}

} // namespace FakeServer
