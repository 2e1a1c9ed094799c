#pragma once

#include "tavrelsynclib.h"

#include "ocs/userstatusconnector.h"
#include "synclibfwd.h"

#include <QPointer>

class QDateTime;
class QJsonDocument;

namespace ZAV {

class JsonApiJob;

// The user-status connector of the server's user-status OCS app. What the server supports
// is read from the account's capabilities once, at construction. At most one request of
// each kind runs at a time; a clear request may run beside anything.
class TAVRELSYNC_EXPORT OcsUserStatusConnector : public UserStatusConnector
{
    Q_OBJECT

public:
    explicit OcsUserStatusConnector(AccountPtr account, QObject *parent = nullptr);
    ~OcsUserStatusConnector() override;

    void fetchUserStatus() override;
    void fetchPredefinedStatuses() override;
    void setUserStatus(const UserStatus &userStatus) override;
    void clearMessage() override;
    UserStatus userStatus() const override;

    // The time, in seconds since 1970, at which a message with this rule clears itself when
    // set at `now` (local time).
    static qint64 clearAtToTimestamp(const ClearAt &clearAt, const QDateTime &now);
    // The start of the next day ("day") or of the next Monday ("week"); `now` for anything
    // else.
    static qint64 clearAtEndOfToTimestamp(const QString &endOf, const QDateTime &now);

private:
    void startFetchUserStatusJob();
    void startFetchPredefinedStatuses();
    void setUserStatusOnlineStatus(UserStatus::OnlineStatus onlineStatus);
    void setUserStatusMessage(const UserStatus &userStatus);
    void setUserStatusMessagePredefined(const UserStatus &userStatus);
    void setUserStatusMessageCustom(const UserStatus &userStatus);

    void onUserStatusFetched(const QJsonDocument &json, int statusCode);
    void onPredefinedStatusesFetched(const QJsonDocument &json, int statusCode);
    void onUserStatusOnlineStatusSet(const QJsonDocument &json, int statusCode);
    void onUserStatusMessageSet(const QJsonDocument &json, int statusCode);
    void onMessageCleared(const QJsonDocument &json, int statusCode);

    void logResponse(const QString &message, const QJsonDocument &json, int statusCode) const;

    // Weak: the account holds the connector, and a strong pointer back would keep a
    // removed account alive for ever.
    QWeakPointer<Account> _account;
    bool _userStatusSupported = false;
    bool _userStatusEmojisSupported = false;

    QPointer<JsonApiJob> _clearMessageJob;
    QPointer<JsonApiJob> _setMessageJob;
    QPointer<JsonApiJob> _setOnlineStatusJob;
    QPointer<JsonApiJob> _getPredefinedStatusesJob;
    QPointer<JsonApiJob> _getUserStatusJob;

    UserStatus _userStatus;
};

} // namespace ZAV
