#include "tray/callstatechecker.h"

#include "account/account.h"
#include "creds/abstractcredentials.h"
#include "network/jsonapijob.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ZAV {

Q_LOGGING_CATEGORY(lcCallStateChecker, "brennicdrive.gui.callstatechecker", QtInfoMsg)

namespace {

int statusCheckInterval = CallStateChecker::statusCheckIntervalMs;
int notificationTimeout = CallStateChecker::notificationTimeoutMs;

} // namespace

void CallStateChecker::setIntervals(int statusCheckMs, int notificationMs)
{
    statusCheckInterval = statusCheckMs > 0 ? statusCheckMs : statusCheckIntervalMs;
    notificationTimeout = notificationMs > 0 ? notificationMs : notificationTimeoutMs;
}

CallStateChecker::CallStateChecker(QObject *parent)
    : QObject(parent)
{
    _statusCheckTimer.setInterval(statusCheckInterval);
    connect(&_statusCheckTimer, &QTimer::timeout, this,
            &CallStateChecker::slotStatusCheckTimerElapsed);
    _notificationTimer.setInterval(notificationTimeout);
    _notificationTimer.setSingleShot(true);
    connect(&_notificationTimer, &QTimer::timeout, this,
            &CallStateChecker::slotNotificationTimerElapsed);
}

void CallStateChecker::setToken(const QString &token)
{
    // Every assignment restarts the check, also of the same token.
    _token = token;
    emit tokenChanged();
    reset();
}

void CallStateChecker::setAccountState(AccountState *state)
{
    _accountState = state;
    emit accountStateChanged();
    reset();
}

void CallStateChecker::setChecking(bool checking)
{
    if (checking) {
        qCInfo(lcCallStateChecker) << "Starting to check state of call with token:" << _token;
        startCallStateCheck();
    } else {
        qCInfo(lcCallStateChecker)
            << "Stopping checking of call state for call with token:" << _token;
        stopCallStateCheck();
    }
    _checking = checking;
    emit checkingChanged();
}

void CallStateChecker::reset()
{
    qCInfo(lcCallStateChecker) << "Resetting call check";
    setChecking(false);
    setChecking(true);
}

void CallStateChecker::startCallStateCheck()
{
    _statusCheckTimer.start();
    _notificationTimer.start();
}

void CallStateChecker::stopCallStateCheck()
{
    _statusCheckTimer.stop();
    _notificationTimer.stop();
    // A request under way runs to its end; its answer is no longer heard.
    if (_stateCheckJob)
        disconnect(_stateCheckJob, nullptr, this, nullptr);
    _stateCheckJob.clear();
}

bool CallStateChecker::isAccountServerVersion22OrLater() const
{
    return _accountState && _accountState->account()
        && _accountState->account()->serverVersionInt()
        > Account::makeServerVersion(21, 0xFF, 0xFF);
}

void CallStateChecker::slotStatusCheckTimerElapsed()
{
    // One request at a time; a job goes away once it has reported.
    if (_stateCheckJob)
        return;

    const AccountPtr account = _accountState ? _accountState->account() : AccountPtr();
    if (!_accountState || !_accountState->isConnected() || !account || !account->credentials()
        || !account->credentials()->ready()) {
        qCInfo(lcCallStateChecker) << "Could not connect, can't check call state.";
        return;
    }
    if (_token.isEmpty()) {
        qCInfo(lcCallStateChecker) << "No call token set, can't check without it.";
        return;
    }

    qCInfo(lcCallStateChecker) << "Checking state of call with token: " << _token;
    const QString path = QStringLiteral("ocs/v2.php/apps/murmel/")
        + (isAccountServerVersion22OrLater() ? QStringLiteral("api/v4/call/")
                                             : QStringLiteral("api/v1/call/"))
        + _token;
    _stateCheckJob = new JsonApiJob(account, path, this);
    connect(_stateCheckJob, &JsonApiJob::jsonReceived, this,
            &CallStateChecker::slotCallStateReceived);
    _stateCheckJob->setVerb(SimpleApiJob::Verb::Get);
    _stateCheckJob->start();
}

void CallStateChecker::slotCallStateReceived(const QJsonDocument &json, int statusCode)
{
    if (statusCode != 200) {
        qCInfo(lcCallStateChecker)
            << "Failed to retrieve call state data. Server returned status code: " << statusCode;
        return;
    }

    const QJsonArray participants = json.object()
                                        .value(QStringLiteral("ocs"))
                                        .toObject()
                                        .value(QStringLiteral("data"))
                                        .toArray();
    if (participants.isEmpty()) {
        qCInfo(lcCallStateChecker) << "Call has no participants and has therefore been abandoned.";
        emit stopNotifying();
        setChecking(false);
        return;
    }

    const QString idKey
        = isAccountServerVersion22OrLater() ? QStringLiteral("actorId") : QStringLiteral("userId");
    const QString ownId = _accountState && _accountState->account()
        ? _accountState->account()->davUser()
        : QString();
    for (const auto &participant : participants) {
        if (participant.toObject().value(idKey).toString() == ownId) {
            qCInfo(lcCallStateChecker)
                << "Found own account ID in participants list, meaning call has been joined.";
            emit stopNotifying();
            setChecking(false);
            return;
        }
    }
}

void CallStateChecker::slotNotificationTimerElapsed()
{
    qCInfo(lcCallStateChecker)
        << "Notification timer elapsed, stopping call checking of call with token:" << _token;
    setChecking(false);
    emit stopNotifying();
}

} // namespace ZAV
