#pragma once

#include "tavrelsynclib.h"

#include "ocs/userstatus.h"

#include <QList>
#include <QObject>

namespace ZAV {

// Reads and changes the account user's online status and status message on the server.
// Every operation returns at once; the outcome arrives as one of the signals.
class TAVRELSYNC_EXPORT UserStatusConnector : public QObject
{
    Q_OBJECT

public:
    enum class Error {
        CouldNotFetchUserStatus = 0,
        CouldNotFetchPredefinedUserStatuses = 1,
        UserStatusNotSupported = 2,
        EmojisNotSupported = 3,
        CouldNotSetUserStatus = 4,
        CouldNotClearMessage = 5,
    };
    Q_ENUM(Error)

    explicit UserStatusConnector(QObject *parent = nullptr);
    ~UserStatusConnector() override;

    virtual void fetchUserStatus() = 0;
    virtual void fetchPredefinedStatuses() = 0;
    virtual void setUserStatus(const UserStatus &userStatus) = 0;
    virtual void clearMessage() = 0;
    // The status as last heard from the server.
    virtual UserStatus userStatus() const = 0;

signals:
    void userStatusFetched(const ZAV::UserStatus &userStatus);
    void predefinedStatusesFetched(const QList<ZAV::UserStatus> &statuses);
    void userStatusSet();
    void serverUserStatusChanged();
    void messageCleared();
    void error(ZAV::UserStatusConnector::Error error);
};

} // namespace ZAV
