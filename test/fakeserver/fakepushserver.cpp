/*
 * Runs the login dialogue and keeps the connected sockets in _clients. slotNewConnection takes
 * sockets in and wires their signals; slotTextMessage gathers two messages per socket, records the
 * login and picks the answer. The progress of a login lives in a property on the socket itself, so
 * it ends with the connection.
 */
#include "fakepushserver.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

namespace FakeServer {

FakePushServer::FakePushServer(const std::optional<QSslConfiguration> &tls, QObject *parent)
    : QObject(parent)
    , _server(new QWebSocketServer(
          QStringLiteral("Tavrel test push"),
          tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode, this))
{
    if (tls)
        _server->setSslConfiguration(*tls);
    connect(_server, &QWebSocketServer::newConnection, this, &FakePushServer::slotNewConnection);
}

FakePushServer::~FakePushServer()
{
    _server->close();
}

bool FakePushServer::listen()
{
    return _server->listen(QHostAddress::LocalHost);
}

QUrl FakePushServer::url() const
{
    QUrl url;
    url.setScheme(_server->secureMode() == QWebSocketServer::SecureMode ? QStringLiteral("wss")
                                                                        : QStringLiteral("ws"));
    url.setHost(QStringLiteral("127.0.0.1"));
    // The port is known only once listen() has succeeded; before that it is 0.
    url.setPort(_server->serverPort());
    url.setPath(QStringLiteral("/push/ws"));
    return url;
}

void FakePushServer::slotNewConnection()
{
    while (QWebSocket *client = _server->nextPendingConnection()) {
        ++_connectionCount;
        client->setParent(this);
        _clients.append(client);
        // What the client sent so far on this connection: the user, then the password.
        client->setProperty("received", QStringList());
        connect(client, &QWebSocket::textMessageReceived, this,
                [this, client](const QString &message) { slotTextMessage(client, message); });
        // Out of the list first, so that sendToAll never meets a socket waiting for its deletion.
        connect(client, &QWebSocket::disconnected, this, [this, client]() {
            _clients.removeAll(client);
            client->deleteLater();
        });
    }
}

void FakePushServer::slotTextMessage(QWebSocket *client, const QString &message)
{
    QStringList received = client->property("received").toStringList();
    if (received.size() >= 2)
        return; // after the login the service listens to nothing
    received.append(message);
    client->setProperty("received", received);
    if (received.size() < 2)
        return;

    _logins.append({received.at(0), received.at(1)});
    // A scripted answer comes first and is used up; then the login check decides if there is one,
    // and the default otherwise.
    Answer answer = _defaultAnswer;
    if (!_script.isEmpty())
        answer = _script.takeFirst();
    else if (_loginCheck)
        answer = _loginCheck(received.at(0), received.at(1)) ? Answer::Accept : Answer::Refuse;
    if (answer == Answer::Accept)
        client->sendTextMessage(QStringLiteral("authenticated"));
    else if (answer == Answer::Refuse)
        client->sendTextMessage(QStringLiteral("err: Invalid credentials"));
    // Also emitted for a Silent answer, which sends nothing: a test can still wait for the login.
    emit loginReceived();
}

void FakePushServer::sendToAll(const QString &message)
{
    for (QWebSocket *client : std::as_const(_clients))
        client->sendTextMessage(message);
}

void FakePushServer::abortAll()
{
    // Works on a copy, since abort() can emit disconnected at once and its handler removes the
    // client from _clients during the loop.
    const auto clients = _clients;
    for (QWebSocket *client : clients)
        client->abort();
}

} // namespace FakeServer
