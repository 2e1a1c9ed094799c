#include "fakehttpserver.h"

#include "fakeserverhandler.h"
#include "httpconnection.h"

#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace FakeServer {

FakeHttpServer::FakeHttpServer(FakeServerHandler *handler, QObject *parent)
    : QObject(parent)
    , _handler(handler)
{ }

FakeHttpServer::~FakeHttpServer()
{
    stopIoThreads();
}

void FakeHttpServer::setIoThreads(int count)
{
    stopIoThreads();
    for (int i = 0; i < count; ++i) {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("HTTP connections %1").arg(i));
        auto *owner = new QObject;
        owner->moveToThread(thread);
        thread->start();
        _ioThreads.emplace_back(thread, owner);
    }
}

void FakeHttpServer::stopIoThreads()
{
    for (auto &[thread, owner] : _ioThreads) {
        // The connections go with their owner, on their own thread.
        QObject *const object = owner;
        QMetaObject::invokeMethod(
            object, [object] { delete object; }, Qt::BlockingQueuedConnection);
        thread->quit();
        thread->wait();
        delete thread;
    }
    _ioThreads.clear();
}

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
        if (_ioThreads.empty()) {
            new HttpConnection(socket, _handler, _sslConfiguration.has_value(), this);
            continue;
        }
        const auto &[thread, owner] = _ioThreads.at(_nextIoThread++ % _ioThreads.size());
        socket->setParent(nullptr);
        auto *connection
            = new HttpConnection(socket, _handler, _sslConfiguration.has_value(), nullptr, this);
        // Adopted by the owner on its own thread, unless the connection closed there first and
        // deleted itself: from the move on, that thread may do so at any moment. The guard is
        // taken before the move, and read on that thread, where the deletion happens too.
        const QPointer<HttpConnection> adopted(connection);
        connection->moveToThread(thread);
        QObject *ownerObject = owner;
        QMetaObject::invokeMethod(
            owner,
            [adopted, ownerObject] {
                if (adopted)
                    adopted->setParent(ownerObject);
            },
            Qt::QueuedConnection);
    }
}

} // namespace FakeServer
