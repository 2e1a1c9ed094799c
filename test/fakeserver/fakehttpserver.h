#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

class QTcpServer;
class QThread;

namespace FakeServer {

class FakeServerHandler;

// The test server over real sockets: HTTP/1.1 on a loopback port, or HTTPS when given a
// TLS configuration. It answers through the same handler as FakeAccessManager, on the
// thread it lives on, so the test must keep that thread's event loop running while a
// client (also one in another process) waits for it. With I/O threads, connections read
// their requests and write their answers on threads of their own, and only the handler's
// work stays on this thread, one request at a time.
class FakeHttpServer : public QObject
{
    Q_OBJECT

public:
    explicit FakeHttpServer(FakeServerHandler *handler, QObject *parent = nullptr);
    ~FakeHttpServer() override;

    // Serves HTTPS with this configuration's certificate and key; call before listen.
    void setSslConfiguration(const QSslConfiguration &configuration);
    // Connections go to this many threads of their own, in turn; 0 (the default) keeps them
    // on this thread. Call before listen.
    void setIoThreads(int count);

    // Port 0 picks a free one.
    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    void close();
    bool isListening() const;
    QString errorString() const;
    quint16 port() const;
    // The server's base URL: scheme, address, port and the handler's base path.
    QUrl url() const;

    // Connections accepted so far (for keep-alive checks).
    int connectionCount() const { return _connectionCount; }

private:
    void slotPendingConnection();
    void stopIoThreads();

    FakeServerHandler *_handler;
    // Each I/O thread, and the object there that owns its connections.
    std::vector<std::pair<QThread *, QObject *>> _ioThreads;
    int _nextIoThread = 0;
    std::optional<QSslConfiguration> _sslConfiguration;
    QTcpServer *_server = nullptr;
    int _connectionCount = 0;
};

} // namespace FakeServer
