// The signed-in user's record on the server (ids, quota, avatar); the tray's user is tray/user.h.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QJsonDocument;

namespace ZAV {

class AccountState;
class JsonApiJob;

// The signed-in user's record for one account: checks that the server authenticated the
// expected user, takes the user id and display name into the account, reports the quota and
// optionally fetches the avatar. While active it refreshes every 30 seconds, and 5 seconds
// after a failed request.
class UserInfo : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultIntervalMs = 30000;
    static constexpr int failIntervalMs = 5000;
    static constexpr int requestTimeoutMs = 20000;

    UserInfo(ZAV::AccountState *accountState, bool allowDisconnectedAccountState,
             bool fetchAvatarImage, QObject *parent = nullptr);

    qint64 lastQuotaTotalBytes() const { return _lastQuotaTotalBytes; }
    qint64 lastQuotaUsedBytes() const { return _lastQuotaUsedBytes; }

    void setActive(bool active);
    bool canGetInfo() const;

public slots:
    void slotFetchInfo();

signals:
    void quotaUpdated(qint64 total, qint64 used);
    void fetchedLastInfo(ZAV::UserInfo *userInfo);

private slots:
    void slotUpdateLastInfo(const QJsonDocument &json);
    void slotAccountStateChanged();
    void slotRequestFailed();
    void slotAvatarImage(const QImage &img);

private:
    QPointer<AccountState> _accountState;
    bool _allowDisconnectedAccountState;
    bool _fetchAvatarImage;
    qint64 _lastQuotaTotalBytes = 0;
    qint64 _lastQuotaUsedBytes = 0;
    QTimer _jobRestartTimer;
    QDateTime _lastInfoReceived;
    bool _active = false;
    QPointer<JsonApiJob> _job;
};

} // namespace ZAV
