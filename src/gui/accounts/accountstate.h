#pragma once

#include "account/account.h"
#include "accounts/connectionvalidator.h"
#include "accounts/termsofservicechecker.h"

#include <QByteArray>
#include <QDateTime>
#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>
#include <QSharedData>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QJsonDocument;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcAccountState)

class AbstractCredentials;
class AccountApp;
class RemoteWipe;

// One account of the desktop program and whether it can talk to its server now. It runs a
// connection check at start, every 62 seconds, after credential events and, while connected,
// as soon as a request finds no server or the push connection breaks; it turns each result
// into a state, backs off after failures, waits a random time before reconnecting after a
// maintenance window, probes the server while it is offline, and keeps the server's
// navigation apps. Held through AccountStatePtr only.
class AccountState : public QObject, public QSharedData
{
    Q_OBJECT
    Q_PROPERTY(ZAV::AccountPtr account READ account CONSTANT)
    Q_PROPERTY(State state READ state)

public:
    // Of a fixed type: a stored or forwarded number outside the list stays a valid value.
    enum State : int {
        SignedOut = 0,
        Disconnected = 1,
        Connected = 2,
        ServiceUnavailable = 3,
        RedirectDetected = 4,
        MaintenanceMode = 5,
        NetworkError = 6,
        ConfigurationError = 7,
        AskingCredentials = 8,
        NeedToSignTermsOfService = 9,
    };
    Q_ENUM(State)

    static constexpr int connectionCheckIntervalMs = 62000;
    static constexpr int maxBackoffMs = 496000;

    // Made by the account manager only.
    explicit AccountState(AccountPtr account);
    ~AccountState() override;

    AccountPtr account() const;
    State state() const;
    bool isConnected() const;
    bool isSignedOut() const;
    ConnectionValidator::Status connectionStatus() const;
    QStringList connectionErrors() const;
    bool isDesktopNotificationsAllowed() const;
    QList<AccountApp *> appList() const;
    AccountApp *findApp(const QString &appId) const;
    QByteArray notificationsEtagResponseHeader() const;
    void setNotificationsEtagResponseHeader(const QByteArray &value);
    QByteArray navigationAppsEtagResponseHeader() const;
    static QString stateString(State state);

    // The settings with this account's group begun; the caller owns them.
    std::unique_ptr<QSettings> settings() const;

    // The folders of the account report the time of their last successful ETag request.
    void tagLastSuccessfulEtagRequest(const QDateTime &tp);

    void signIn();
    void signOut();
    void trySignIn();
    void restartConnectivityCheck();
    // No connection check runs for this account any more, neither the first nor a periodic
    // one (an account that was just checked in a process that ends with it).
    void stopConnectionChecks();
    void handleInvalidCredentials();

    int retryCount() const { return _retryCount; }
    bool isWaitingForNewCredentials() const { return _waitingForNewCredentials; }
    RemoteWipe *remoteWipe() const { return _remoteWipe; }
    TermsOfServiceChecker *termsOfServiceChecker() { return &_termsOfServiceChecker; }

    // The wait before a reconnection after a maintenance window, drawn once per account.
    int maintenanceToConnectedDelay() const { return _maintenanceToConnectedDelay; }
    void setMaintenanceToConnectedDelay(int msec) { _maintenanceToConnectedDelay = msec; }
    // The steady clock of the back-off and of that wait, in milliseconds. Tests put their own
    // in its place; an empty function brings the real one back.
    static void setSteadyClock(std::function<qint64()> clock);

public slots:
    virtual void checkConnectivity();
    void slotConnectionValidatorResult(ZAV::ConnectionValidator::Status status,
                                       const QStringList &errors);
    void slotHandleRemoteWipeCheck();
    void slotCredentialsFetched(ZAV::AbstractCredentials *credentials);
    void slotCredentialsAsked(ZAV::AbstractCredentials *credentials);
    void slotNavigationAppsFetched(const QJsonDocument &reply, int statusCode);
    void slotEtagResponseHeaderReceived(const QByteArray &value, int statusCode);
    void slotOcsError(int statusCode, const QString &message);
    void slotCheckConnection();
    void slotCheckServerAvailibility();
    void slotPushNotificationsReady();
    void slotServerUserStatusChanged();

signals:
    void stateChanged(ZAV::AccountState::State state);
    void isConnectedChanged();
    void hasFetchedNavigationApps();
    void desktopNotificationsAllowedChanged();
    void termsOfServiceChanged(ZAV::AccountPtr account, ZAV::AccountState::State state);

protected:
    virtual void setState(State state);

private:
    // The steps of slotConnectionValidatorResult.
    bool reconnectionDelayed();
    void applyValidatorStatus(ZAV::ConnectionValidator::Status status);

    // A running time on the steady clock; invalid until started.
    class Elapsed
    {
    public:
        void start();
        void invalidate() { _startedAt = -1; }
        bool isValid() const { return _startedAt >= 0; }
        qint64 elapsed() const;

    private:
        qint64 _startedAt = -1;
    };

    void startConnectionValidator();
    void checkConnectionAfterAFailure();
    void fetchNavigationApps();
    void failedAttempt();
    void clearNavigationApps();

    AccountPtr _account;
    State _state = Disconnected;
    ConnectionValidator::Status _connectionStatus = ConnectionValidator::Undefined;
    ConnectionValidator::Status _lastConnectionValidatorStatus = ConnectionValidator::Undefined;
    QStringList _connectionErrors;
    bool _waitingForNewCredentials = false;
    bool _connectionChecksStopped = false;
    QDateTime _timeOfLastETagCheck;
    QPointer<ConnectionValidator> _connectionValidator;
    TermsOfServiceChecker _termsOfServiceChecker;
    QByteArray _notificationsEtagResponseHeader;
    QByteArray _navigationAppsEtagResponseHeader;
    Elapsed _maintenanceTimer;
    int _maintenanceToConnectedDelay;
    RemoteWipe *_remoteWipe;
    QList<AccountApp *> _apps;
    bool _isDesktopNotificationsAllowed = true;
    // The push connection was ready since it was last lost.
    bool _pushConnectionWorked = false;
    int _retryCount = 0;
    QTimer _checkConnectionTimer;
    Elapsed _backoffTimer;
    QTimer _checkServerAvailibilityTimer;
};

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::AccountState *)
Q_DECLARE_METATYPE(ZAV::AccountStatePtr)
