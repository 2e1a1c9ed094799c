#pragma once

#include "ocs/datetimeprovider.h"
#include "ocs/userstatus.h"
#include "ocs/userstatusconnector.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <memory>
#include <vector>

namespace ZAV {

// What the tray's user-status page edits for one account of the account list: the online
// status, the status message with its emoji and clear-after time, the server's predefined
// statuses, and the last error. All server work goes through the account's user-status
// connector; `finished` tells the page that the server took a change.
class UserStatusSelectorModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int userIndex READ userIndex WRITE setUserIndex NOTIFY userIndexChanged)
    Q_PROPERTY(QString userStatusMessage READ userStatusMessage WRITE setUserStatusMessage NOTIFY
                   userStatusChanged)
    Q_PROPERTY(QString userStatusEmoji READ userStatusEmoji WRITE setUserStatusEmoji NOTIFY
                   userStatusChanged)
    Q_PROPERTY(ZAV::UserStatus::OnlineStatus onlineStatus READ onlineStatus WRITE setOnlineStatus
                   NOTIFY userStatusChanged)
    Q_PROPERTY(QList<ZAV::UserStatus> predefinedStatuses READ predefinedStatuses NOTIFY
                   predefinedStatusesChanged)
    Q_PROPERTY(QVariantList clearStageTypes READ clearStageTypes CONSTANT)
    Q_PROPERTY(
        QString clearAtDisplayString READ clearAtDisplayString NOTIFY clearAtDisplayStringChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QUrl onlineIcon READ onlineIcon CONSTANT)
    Q_PROPERTY(QUrl awayIcon READ awayIcon CONSTANT)
    Q_PROPERTY(QUrl dndIcon READ dndIcon CONSTANT)
    Q_PROPERTY(QUrl invisibleIcon READ invisibleIcon CONSTANT)

public:
    enum class ClearStageType {
        DontClear = 0,
        HalfHour = 1,
        OneHour = 2,
        FourHour = 3,
        Today = 4,
        Week = 5,
    };
    Q_ENUM(ClearStageType)

    explicit UserStatusSelectorModel(QObject *parent = nullptr);
    ~UserStatusSelectorModel() override;

    // The clock of the remaining-time texts; tests put a fixed one in.
    void setDateTimeProvider(std::unique_ptr<DateTimeProvider> provider);

    int userIndex() const { return _userIndex; }
    QString userStatusMessage() const { return _userStatus.message(); }
    void setUserStatusMessage(const QString &message);
    QString userStatusEmoji() const { return _userStatus.icon(); }
    void setUserStatusEmoji(const QString &emoji);
    UserStatus::OnlineStatus onlineStatus() const { return _userStatus.state(); }
    void setOnlineStatus(UserStatus::OnlineStatus status);
    QList<UserStatus> predefinedStatuses() const { return _predefinedStatuses; }
    QVariantList clearStageTypes() const;
    QString clearAtDisplayString() const;
    QString errorMessage() const { return _errorMessage; }
    QUrl onlineIcon() const;
    QUrl awayIcon() const;
    QUrl dndIcon() const;
    QUrl invisibleIcon() const;

    Q_INVOKABLE QString clearAtReadable(const ZAV::UserStatus &status) const;

    // The edited status as it stands (for the tests of what the page sends).
    const UserStatus &editedStatus() const { return _userStatus; }

public slots:
    void setUserIndex(int userIndex);
    void setUserStatus();
    void clearUserStatus();
    void setClearAt(ZAV::UserStatusSelectorModel::ClearStageType clearStageType);
    void setPredefinedStatus(const ZAV::UserStatus &predefinedStatus);

signals:
    void userIndexChanged();
    void errorMessageChanged();
    void userStatusChanged();
    void clearAtDisplayStringChanged();
    void predefinedStatusesChanged();
    void finished();

private:
    void init();
    void onUserStatusFetched(const UserStatus &userStatus);
    void onPredefinedStatusesFetched(const QList<UserStatus> &statuses);
    void onError(UserStatusConnector::Error error);
    void clearError();

    QString readableClearAt(const Optional<ClearAt> &clearAt) const;
    QString readableTimeLeft(int seconds) const;

    int _userIndex = -1;
    std::shared_ptr<UserStatusConnector> _userStatusConnector;
    QList<UserStatus> _predefinedStatuses;
    UserStatus _userStatus;
    std::unique_ptr<DateTimeProvider> _dateTimeProvider;
    QString _errorMessage;
    std::vector<ClearStageType> _clearStages = {
        ClearStageType::DontClear, ClearStageType::HalfHour, ClearStageType::OneHour,
        ClearStageType::FourHour,  ClearStageType::Today,    ClearStageType::Week,
    };
};

} // namespace ZAV
