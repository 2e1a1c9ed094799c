#pragma once

#include "accounts/accountstate.h"

#include <QAbstractListModel>
#include <QList>

#include <memory>

namespace ZAV {

class ActivityListModel;
class User;
class UserStatusConnector;

// The tray's account list: one User per account, the current one, and the account menu's
// actions on it.
class UserModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(ZAV::User *currentUser READ currentUser NOTIFY currentUserChanged)
    Q_PROPERTY(
        int currentUserId READ currentUserId WRITE setCurrentUserId NOTIFY currentUserChanged)

public:
    enum UserRoles {
        NameRole = Qt::UserRole + 1,
        ServerRole,
        ServerHasUserStatusRole,
        StatusIconRole,
        StatusEmojiRole,
        StatusMessageRole,
        DesktopNotificationsAllowedRole,
        AvatarRole,
        IsCurrentUserRole,
        IsConnectedRole,
        IdRole,
    };
    Q_ENUM(UserRoles)

    // Process-wide, made on first use; never owned by a QML engine.
    static UserModel *instance();
    // A model of its own, filled by addUser; the process-wide one is made with it.
    explicit UserModel(QObject *parent = nullptr);
    ~UserModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE int numUsers() const;
    Q_INVOKABLE QString currentUserServer() const;
    Q_INVOKABLE bool isUserConnected(int id) const;
    Q_INVOKABLE std::shared_ptr<ZAV::UserStatusConnector> userStatusConnector(int id) const;

    ActivityListModel *activityModelOfCurrentUser() const;
    User *currentUser() const;
    int currentUserId() const { return _currentUserId; }
    User *userForAccountState(AccountState *accountState) const;
    int indexOfAccountState(AccountState *accountState) const;
    User *userAt(int row) const;

    void addUser(const AccountStatePtr &user, bool isCurrent = false);
    void rebuildUsers();

signals:
    void addAccount();
    void currentUserChanged();

public slots:
    void fetchCurrentActivityModel();
    void openCurrentAccountLocalFolder();
    void openCurrentAccountServer();
    void openCurrentAccountFolderFromTrayInfo(const QString &fullRemotePath);
    void openCurrentAccountFeaturedApp();
    void setCurrentUserId(int id);
    void login(int id);
    void logout(int id);
    void removeAccount(int id);

private slots:
    // Takes the user of a removed account off the list.
    void removeUserOf(ZAV::AccountState *accountState);

private:
    bool isValidRow(int id) const { return id >= 0 && id < _users.size(); }
    void emitRowChanged(User *user, const QList<int> &roles);

    QList<User *> _users;
    int _currentUserId = -1;
    bool _init = true;
};

} // namespace ZAV
