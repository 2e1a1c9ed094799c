#pragma once

#include "accounts/accountstate.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcCallStateChecker)

class JsonApiJob;

// Watches a ringing call on the server and says when the ringing should end: the user's own
// account joined the call from elsewhere, nobody is left in it, or it rang for a minute.
class CallStateChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(ZAV::AccountState *accountState READ accountState WRITE setAccountState NOTIFY
                   accountStateChanged)
    Q_PROPERTY(bool checking READ checking WRITE setChecking NOTIFY checkingChanged)

public:
    static constexpr int statusCheckIntervalMs = 5000;
    static constexpr int notificationTimeoutMs = 60000;

    explicit CallStateChecker(QObject *parent = nullptr);

    QString token() const { return _token; }
    AccountState *accountState() const { return _accountState; }
    bool checking() const { return _checking; }

    // The two intervals of checkers made from now on (tests shorten them); zero or less brings
    // the default back.
    static void setIntervals(int statusCheckMs, int notificationMs);

signals:
    void tokenChanged();
    void accountStateChanged();
    void checkingChanged();
    void stopNotifying();

public slots:
    void setToken(const QString &token);
    void setAccountState(ZAV::AccountState *state);
    void setChecking(bool checking);
    void slotStatusCheckTimerElapsed();
    void slotNotificationTimerElapsed();
    void slotCallStateReceived(const QJsonDocument &json, int statusCode);
    void reset();

private:
    void startCallStateCheck();
    void stopCallStateCheck();
    bool isAccountServerVersion22OrLater() const;

    QPointer<AccountState> _accountState;
    QString _token;
    QTimer _statusCheckTimer;
    QTimer _notificationTimer;
    QPointer<JsonApiJob> _stateCheckJob;
    bool _checking = false;
};

} // namespace ZAV
