#pragma once

#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

class QWebSocket;
class QWebSocketServer;

namespace FakeServer {

// The server's push service on a loopback port: a web socket that takes the user name and
// the password as its first two text messages and answers "authenticated" or
// "err: Invalid credentials", then sends change messages when the test says so. The answer
// to each login follows a script, so that tests can refuse some logins and accept others.
// Pings are answered by the socket itself.
class FakePushServer : public QObject
{
    Q_OBJECT

public:
    enum class Answer { Accept, Refuse, Silent };

    // Plain ws://, or wss:// with this configuration.
    explicit FakePushServer(const std::optional<QSslConfiguration> &tls = std::nullopt,
                            QObject *parent = nullptr);
    ~FakePushServer() override;

    bool listen();
    // ws://127.0.0.1:<port>/push/ws (wss:// with TLS).
    QUrl url() const;

    // Answers to the next logins, in order; once used up, every login gets the default.
    void scriptLogins(const QList<Answer> &answers) { _script = answers; }
    void setDefaultAnswer(Answer answer) { _defaultAnswer = answer; }
    // Once the script is used up, logins are judged by the check instead of the default.
    using LoginCheck = std::function<bool(const QString &user, const QString &password)>;
    void setLoginCheck(LoginCheck check) { _loginCheck = std::move(check); }

    // Sends a text message to every connected client.
    void sendToAll(const QString &message);
    // Drops every connection without a closing handshake, as a broken network does.
    void abortAll();

    int connectionCount() const { return _connectionCount; }
    int openConnections() const { return _clients.size(); }
    // (user, password) of every login, oldest first.
    QList<std::pair<QString, QString>> logins() const { return _logins; }

signals:
    void loginReceived();

private:
    void slotNewConnection();
    void slotTextMessage(QWebSocket *client, const QString &message);

    QWebSocketServer *_server;
    QList<QWebSocket *> _clients;
    QList<Answer> _script;
    Answer _defaultAnswer = Answer::Accept;
    LoginCheck _loginCheck;
    int _connectionCount = 0;
    QList<std::pair<QString, QString>> _logins;
};

} // namespace FakeServer
