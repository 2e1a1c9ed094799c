#include "services/pushnotifications.h"

#include "account/account.h"
#include "account/capabilities.h"
#include "creds/abstractcredentials.h"

#include <QWebSocket>

namespace ZAV {

Q_LOGGING_CATEGORY(lcPushNotifications, "brennicdrive.sync.pushnotifications", QtInfoMsg)

namespace {
constexpr int maxAllowedFailedAuthenticationAttempts = 3;
constexpr int pingTimeoutInterval = 30 * 1000;
} // namespace

PushNotifications::PushNotifications(Account *account, QObject *parent)
    : QObject(parent)
    , _account(account)
    , _webSocket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
{
    connectErrorSignals();
    connect(_webSocket, &QWebSocket::connected, this, &PushNotifications::onWebSocketConnected);
    connect(_webSocket, &QWebSocket::disconnected, this,
            &PushNotifications::onWebSocketDisconnected);
    connect(_webSocket, &QWebSocket::pong, this, &PushNotifications::onWebSocketPongReceived);

    connect(&_pingTimer, &QTimer::timeout, this, &PushNotifications::pingWebSocketServer);
    _pingTimer.setSingleShot(true);
    _pingTimer.setInterval(pingTimeoutInterval);

    connect(&_pingTimedOutTimer, &QTimer::timeout, this, &PushNotifications::onPingTimedOut);
    _pingTimedOutTimer.setSingleShot(true);
    _pingTimedOutTimer.setInterval(pingTimeoutInterval);
}

PushNotifications::~PushNotifications()
{
    closeWebSocket();
}

void PushNotifications::setup()
{
    qCInfo(lcPushNotifications) << "Setup push notifications";
    _failedAuthenticationAttemptsCount = 0;
    reconnectToWebSocket();
}

void PushNotifications::reconnectToWebSocket()
{
    closeWebSocket();
    openWebSocket();
}

void PushNotifications::closeWebSocket()
{
    qCInfo(lcPushNotifications) << "Close websocket for account" << _account->url();

    _pingTimer.stop();
    _pingTimedOutTimer.stop();
    _isReady = false;

    if (_reconnectTimer)
        _reconnectTimer->stop();

    // The close itself may raise errors; they must not read as a lost connection.
    disconnect(_webSocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
               &PushNotifications::onWebSocketError);
    disconnect(_webSocket, &QWebSocket::sslErrors, this, &PushNotifications::onWebSocketSslErrors);

    _webSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void PushNotifications::connectErrorSignals()
{
    connect(_webSocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &PushNotifications::onWebSocketError, Qt::UniqueConnection);
    connect(_webSocket, &QWebSocket::sslErrors, this, &PushNotifications::onWebSocketSslErrors,
            Qt::UniqueConnection);
}

bool PushNotifications::isAcceptableWebSocketUrl(const QUrl &url, const QUrl &accountUrl)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.host().compare(accountUrl.host(), Qt::CaseInsensitive) != 0)
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("wss"))
        return true;
    return scheme == QLatin1String("ws") && accountUrl.scheme().toLower() == QLatin1String("http");
}

void PushNotifications::openWebSocket()
{
    const QUrl webSocketUrl = _account->capabilities().pushNotificationsWebSocketUrl();

    qCInfo(lcPushNotifications) << "Open connection to websocket on" << webSocketUrl
                                << "for account" << _account->url();

    if (!isAcceptableWebSocketUrl(webSocketUrl, _account->url())) {
        qCWarning(lcPushNotifications)
            << "Refusing to send the credentials of account" << _account->url()
            << "to the websocket" << webSocketUrl
            << ": it must be on the account's host and encrypted unless the account is not";
        emit connectionLost();
        return;
    }

    connectErrorSignals();
    _webSocket->open(webSocketUrl);
}

void PushNotifications::onWebSocketConnected()
{
    qCInfo(lcPushNotifications) << "Connected to websocket for account" << _account->url();

    connect(_webSocket, &QWebSocket::textMessageReceived, this,
            &PushNotifications::onWebSocketTextMessageReceived, Qt::UniqueConnection);

    authenticateOnWebSocket();
}

void PushNotifications::authenticateOnWebSocket()
{
    const auto credentials = _account->credentials();
    if (!credentials)
        return;
    _webSocket->sendTextMessage(credentials->user());
    _webSocket->sendTextMessage(credentials->password());
}

void PushNotifications::onWebSocketDisconnected()
{
    qCInfo(lcPushNotifications) << "Disconnected from websocket for account" << _account->url();
}

void PushNotifications::onWebSocketTextMessageReceived(const QString &message)
{
    qCInfo(lcPushNotifications) << "Received push notification:" << message;

    if (message == QLatin1String("notify_file"))
        handleNotifyFile();
    else if (message == QLatin1String("notify_activity"))
        handleNotifyActivity();
    else if (message == QLatin1String("notify_notification"))
        handleNotifyNotification();
    else if (message == QLatin1String("authenticated"))
        handleAuthenticated();
    else if (message == QLatin1String("err: Invalid credentials"))
        handleInvalidCredentials();
}

void PushNotifications::onWebSocketError(QAbstractSocket::SocketError error)
{
    // Raised while an operation is still under way; not a failure of the connection.
    if (error == QAbstractSocket::UnfinishedSocketOperationError)
        return;

    qCWarning(lcPushNotifications) << "Websocket error on with account" << _account->url() << error;
    closeWebSocket();
    emit connectionLost();
}

void PushNotifications::onWebSocketSslErrors(const QList<QSslError> &errors)
{
    qCWarning(lcPushNotifications)
        << "Websocket ssl errors on with account" << _account->url() << errors;
    closeWebSocket();
    emit authenticationFailed();
}

bool PushNotifications::tryReconnectToWebSocket()
{
    ++_failedAuthenticationAttemptsCount;
    if (_failedAuthenticationAttemptsCount >= maxAllowedFailedAuthenticationAttempts) {
        qCInfo(lcPushNotifications) << "Max authentication attempts reached";
        return false;
    }

    initReconnectTimer();
    _reconnectTimer->setInterval(static_cast<int>(_reconnectTimerInterval));
    _reconnectTimer->start();
    return true;
}

void PushNotifications::initReconnectTimer()
{
    if (_reconnectTimer)
        return;
    _reconnectTimer = new QTimer(this);
    _reconnectTimer->setSingleShot(true);
    connect(_reconnectTimer, &QTimer::timeout, this, &PushNotifications::reconnectToWebSocket);
}

void PushNotifications::onWebSocketPongReceived(quint64 /*elapsedTime*/,
                                                const QByteArray & /*payload*/)
{
    qCDebug(lcPushNotifications) << "Pong received in time";
    _pongReceivedFromWebSocketServer = true;
    _pingTimedOutTimer.stop();
    startPingTimer();
}

void PushNotifications::onPingTimedOut()
{
    if (_pongReceivedFromWebSocketServer) {
        qCDebug(lcPushNotifications) << "Websocket respond with a pong in time.";
        return;
    }

    qCInfo(lcPushNotifications)
        << "Websocket did not respond with a pong in time. Try to reconnect.";
    setup();
}

void PushNotifications::pingWebSocketServer()
{
    qCDebug(lcPushNotifications) << "Ping websocket server";

    _pongReceivedFromWebSocketServer = false;
    _webSocket->ping({});
    startPingTimedOutTimer();
}

void PushNotifications::startPingTimer()
{
    _pingTimer.start();
}

void PushNotifications::startPingTimedOutTimer()
{
    _pingTimedOutTimer.start();
}

void PushNotifications::setPingInterval(int timeoutInterval)
{
    _pingTimer.setInterval(timeoutInterval);
    _pingTimedOutTimer.setInterval(timeoutInterval);
}

void PushNotifications::setReconnectTimerInterval(uint32_t interval)
{
    _reconnectTimerInterval = interval;
}

void PushNotifications::handleAuthenticated()
{
    qCInfo(lcPushNotifications) << "Authenticated successful on websocket";
    _failedAuthenticationAttemptsCount = 0;
    _isReady = true;
    _pingTimedOutTimer.stop();
    startPingTimer();
    emit ready();

    // We were not connected for a while: anything may have changed meanwhile.
    emit filesChanged(_account);
    emit notificationsChanged(_account);
    emit activitiesChanged(_account);
}

void PushNotifications::handleNotifyFile()
{
    qCInfo(lcPushNotifications) << "Files push notification arrived";
    emit filesChanged(_account);
}

void PushNotifications::handleInvalidCredentials()
{
    qCInfo(lcPushNotifications) << "Invalid credentials submitted to websocket";
    if (!tryReconnectToWebSocket()) {
        closeWebSocket();
        emit authenticationFailed();
    }
}

void PushNotifications::handleNotifyNotification()
{
    qCInfo(lcPushNotifications) << "Push notification arrived";
    emit notificationsChanged(_account);
}

void PushNotifications::handleNotifyActivity()
{
    qCInfo(lcPushNotifications) << "Push activity arrived";
    emit activitiesChanged(_account);
}

} // namespace ZAV
