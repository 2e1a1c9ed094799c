#include "accounts/userinfo.h"

#include "accounts/accountstate.h"
#include "creds/abstractcredentials.h"
#include "network/jsonapijob.h"
#include "ocs/avatarjob.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>

namespace ZAV {

Q_LOGGING_CATEGORY(lcUserInfo, "brennicdrive.gui.userinfo", QtInfoMsg)

UserInfo::UserInfo(AccountState *accountState, bool allowDisconnectedAccountState,
                   bool fetchAvatarImage, QObject *parent)
    : QObject(parent)
    , _accountState(accountState)
    , _allowDisconnectedAccountState(allowDisconnectedAccountState)
    , _fetchAvatarImage(fetchAvatarImage)
    , _jobRestartTimer(this)
{
    _jobRestartTimer.setObjectName(QStringLiteral("jobRestartTimer"));
    if (accountState)
        connect(accountState, &AccountState::stateChanged, this,
                &UserInfo::slotAccountStateChanged);
    connect(&_jobRestartTimer, &QTimer::timeout, this, &UserInfo::slotFetchInfo);
    _jobRestartTimer.setSingleShot(true);
}

void UserInfo::setActive(bool active)
{
    _active = active;
    slotAccountStateChanged();
}

void UserInfo::slotAccountStateChanged()
{
    if (!canGetInfo()) {
        _jobRestartTimer.stop();
        return;
    }
    const qint64 elapsed = _lastInfoReceived.isNull()
        ? defaultIntervalMs
        : _lastInfoReceived.msecsTo(QDateTime::currentDateTime());
    if (_lastInfoReceived.isNull() || elapsed >= defaultIntervalMs)
        slotFetchInfo();
    else
        _jobRestartTimer.start(int(defaultIntervalMs - elapsed));
}

void UserInfo::slotRequestFailed()
{
    _lastQuotaTotalBytes = 0;
    _lastQuotaUsedBytes = 0;
    _jobRestartTimer.start(failIntervalMs);
}

bool UserInfo::canGetInfo() const
{
    if (!_accountState || !_active)
        return false;
    const AccountPtr account = _accountState->account();
    return (_accountState->isConnected() || _allowDisconnectedAccountState)
        && account->credentials() && account->credentials()->ready();
}

void UserInfo::slotFetchInfo()
{
    if (!canGetInfo())
        return;

    // A running request is replaced, not waited for.
    if (_job)
        _job->deleteLater();

    const AccountPtr account = _accountState->account();
    _job = new JsonApiJob(account, QStringLiteral("ocs/v1.php/cloud/user"), this);
    _job->setTimeout(requestTimeoutMs);
    connect(_job.data(), &JsonApiJob::jsonReceived, this, &UserInfo::slotUpdateLastInfo);
    connect(_job.data(), &JsonApiJob::networkError, this, &UserInfo::slotRequestFailed);
    _job->start();
}

void UserInfo::slotUpdateLastInfo(const QJsonDocument &json)
{
    if (!_accountState)
        return;
    // A failed request also ends here, with an empty document: the failure was handled
    // already (retry in 5 s), it is no record of a user. Whoever waits is still answered.
    const auto *job = qobject_cast<JsonApiJob *>(sender());
    if (job && job->reply() && job->reply()->error() != QNetworkReply::NoError) {
        emit fetchedLastInfo(this);
        return;
    }
    const QJsonObject objData = json.object()
                                    .value(QStringLiteral("ocs"))
                                    .toObject()
                                    .value(QStringLiteral("data"))
                                    .toObject();
    const AccountPtr account = _accountState->account();

    const QString user = objData.value(QStringLiteral("id")).toString();
    if (!user.isEmpty()) {
        if (user.compare(account->davUser(), Qt::CaseInsensitive) != 0) {
            qCWarning(lcUserInfo)
                << "Authenticated with the wrong user! Please login with the account:"
                << account->prettyName();
            if (auto *credentials = account->credentials())
                credentials->askFromUser();
            return;
        }
        // The server's letter case wins.
        account->setDavUser(user);
    }

    const QString displayName = objData.value(QStringLiteral("display-name")).toString();
    if (!displayName.isEmpty())
        account->setDavDisplayName(displayName);

    const QJsonObject objQuota = objData.value(QStringLiteral("quota")).toObject();
    const auto used = static_cast<qint64>(objQuota.value(QStringLiteral("used")).toDouble());
    const auto total = static_cast<qint64>(objQuota.value(QStringLiteral("quota")).toDouble());
    if (_lastInfoReceived.isNull() || _lastQuotaUsedBytes != used
        || _lastQuotaTotalBytes != total) {
        _lastQuotaUsedBytes = used;
        _lastQuotaTotalBytes = total;
        emit quotaUpdated(_lastQuotaTotalBytes, _lastQuotaUsedBytes);
    }

    _jobRestartTimer.start(defaultIntervalMs);
    _lastInfoReceived = QDateTime::currentDateTime();

    if (_fetchAvatarImage) {
        auto *job = new AvatarJob(account, account->davUser(), 128, this);
        job->setTimeout(requestTimeoutMs);
        connect(job, &AvatarJob::avatarPixmap, this, &UserInfo::slotAvatarImage);
        job->start();
    } else {
        emit fetchedLastInfo(this);
    }
}

void UserInfo::slotAvatarImage(const QImage &img)
{
    if (_accountState)
        _accountState->account()->setAvatar(img);
    emit fetchedLastInfo(this);
}

} // namespace ZAV
