#pragma once

#include "tavrelsynclib.h"

#include <QAbstractSocket>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QSslError>
#include <QTimer>
#include <QUrl>

class QWebSocket;

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPushNotifications)

    class Account;

// The account's web-socket connection to the server's push service: it logs in with the
// account's user and password, turns the server's change messages into signals, keeps the
// connection alive with pings, retries a refused login a few times, and says when it gave
// up. It never reconnects after a lost connection by itself; the account retries later.
class TAVRELSYNC_EXPORT PushNotifications : public QObject
{
    Q_OBJECT

public:
    explicit PushNotifications(Account *account, QObject *parent = nullptr);
    ~PushNotifications() override;

    // (Re)starts the connection with a fresh count of refused logins.
    void setup();

    bool isReady() const { return _isReady; }

    // Time until the next ping, and time the server has to answer it (ms).
    void setPingInterval(int timeoutInterval);
    // Wait before a new login after a refused one (ms), from the next reconnect on.
    void setReconnectTimerInterval(uint32_t interval);

    // Whether the push service at `url` may be given the credentials of the account at
    // `accountUrl`: only the account's own host, over TLS unless the account itself is plain
    // HTTP. The server names the URL, so it must not be able to send the password elsewhere.
    static bool isAcceptableWebSocketUrl(const QUrl &url, const QUrl &accountUrl);

signals:
    void ready();
    void filesChanged(ZAV::Account *account);
    void activitiesChanged(ZAV::Account *account);
    void notificationsChanged(ZAV::Account *account);
    void authenticationFailed();
    void connectionLost();

private slots:
    void onWebSocketConnected();
    void onWebSocketDisconnected();
    void onWebSocketTextMessageReceived(const QString &message);
    void onWebSocketError(QAbstractSocket::SocketError error);
    void onWebSocketSslErrors(const QList<QSslError> &errors);
    void onWebSocketPongReceived(quint64 elapsedTime, const QByteArray &payload);
    void onPingTimedOut();

private:
    void openWebSocket();
    void reconnectToWebSocket();
    void closeWebSocket();
    void connectErrorSignals();
    void authenticateOnWebSocket();
    bool tryReconnectToWebSocket();
    void initReconnectTimer();
    void pingWebSocketServer();
    void startPingTimer();
    void startPingTimedOutTimer();

    void handleAuthenticated();
    void handleNotifyFile();
    void handleInvalidCredentials();
    void handleNotifyNotification();
    void handleNotifyActivity();

    Account *_account = nullptr;
    QWebSocket *_webSocket = nullptr;
    uint8_t _failedAuthenticationAttemptsCount = 0;
    QTimer *_reconnectTimer = nullptr;
    uint32_t _reconnectTimerInterval = 20 * 1000;
    bool _isReady = false;

    QTimer _pingTimer;
    QTimer _pingTimedOutTimer;
    bool _pongReceivedFromWebSocketServer = false;
};

} // namespace ZAV
