#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QString>

class QTcpServer;

namespace FakeServer {

// A small HTTP proxy on loopback that demands a login (407 with a Basic challenge) before it
// forwards a request. Every server it forwards to is on loopback: the host name of a request
// is not looked up, only its port is used, so that clients may name hosts that only "the
// proxy knows" (requests to loopback addresses never take a proxy). One request per
// connection: each answer closes it. Lives on the test's thread, like the test server.
class AuthenticatingProxy : public QObject
{
    Q_OBJECT

public:
    explicit AuthenticatingProxy(QObject *parent = nullptr);
    ~AuthenticatingProxy() override;

    // The login it asks for.
    void setCredentials(const QString &user, const QString &password);

    bool listen();
    quint16 port() const;
    // An HTTP proxy on 127.0.0.1 at the port, without a login of its own.
    QNetworkProxy proxy() const;

    // Requests refused for want of the right login, and requests forwarded.
    int refusedCount() const { return _refused; }
    int forwardedCount() const { return _forwarded; }
    // The Proxy-Authorization headers that came, in order (empty for none).
    QList<QByteArray> authorizations() const { return _authorizations; }

private:
    friend class ProxyConnection;
    bool accepts(const QByteArray &authorization) const;

    QTcpServer *_server;
    QByteArray _expected;
    int _refused = 0;
    int _forwarded = 0;
    QList<QByteArray> _authorizations;
};

} // namespace FakeServer
