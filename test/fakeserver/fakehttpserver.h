#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>

#include <optional>

class QTcpServer;

namespace FakeServer {

class FakeServerHandler;

// The test server over real sockets: HTTP/1.1 on a loopback port, or HTTPS when given a
// TLS configuration. It answers through the same handler as FakeAccessManager, on the
// thread it lives on, so the test must keep that thread's event loop running while a
// client (also one in another process) waits for it.
class FakeHttpServer : public QObject
{
    Q_OBJECT

public:
    explicit FakeHttpServer(FakeServerHandler *handler, QObject *parent = nullptr);
    ~FakeHttpServer() override;

    // Serves HTTPS with this configuration's certificate and key; call before listen.
    void setSslConfiguration(const QSslConfiguration &configuration);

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

    FakeServerHandler *_handler;
    std::optional<QSslConfiguration> _sslConfiguration;
    QTcpServer *_server = nullptr;
    int _connectionCount = 0;
};

} // namespace FakeServer
