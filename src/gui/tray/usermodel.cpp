#include "tray/usermodel.h"

#include "account/capabilities.h"
#include "accounts/accountapp.h"
#include "accounts/accountmanager.h"
#include "base/guiutility.h"
#include "config/configfile.h"
#include "folders/folder.h"
#include "ocs/userstatusconnector.h"
#include "services/accountservices.h"
#include "tray/user.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace ZAV {

UserModel *UserModel::instance()
{
    static UserModel *model = [] {
        auto *made = new UserModel;
        if (!AccountManager::instance()->accounts().isEmpty())
            made->rebuildUsers();
        connect(AccountManager::instance(), &AccountManager::accountAdded, made,
                [made](AccountState *) { made->rebuildUsers(); });
        return made;
    }();
    return model;
}

UserModel::UserModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // An account can leave the account manager without the tray (a remote wipe, the settings
    // window): its row goes with it all the same.
    connect(AccountManager::instance(), &AccountManager::accountRemoved, this,
            &UserModel::removeUserOf);
}

UserModel::~UserModel()
{
    qDeleteAll(_users);
}

int UserModel::rowCount(const QModelIndex &) const
{
    return int(_users.size());
}

QVariant UserModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !isValidRow(index.row()))
        return {};
    const User *user = _users.at(index.row());
    switch (role) {
    case NameRole:
        return user->name();
    case ServerRole:
        return user->server();
    case ServerHasUserStatusRole:
        return user->serverHasUserStatus();
    case StatusIconRole:
        return user->statusIcon();
    case StatusEmojiRole:
        return user->statusEmoji();
    case StatusMessageRole:
        return user->statusMessage();
    case DesktopNotificationsAllowedRole:
        return user->isDesktopNotificationsAllowed();
    case AvatarRole:
        return user->avatarUrl();
    case IsCurrentUserRole:
        return user->isCurrentUser();
    case IsConnectedRole:
        return user->isConnected();
    case IdRole:
        return index.row();
    default:
        return {};
    }
}

QHash<int, QByteArray> UserModel::roleNames() const
{
    return {
        {NameRole, "name"},
        {ServerRole, "server"},
        {ServerHasUserStatusRole, "serverHasUserStatus"},
        {StatusIconRole, "statusIcon"},
        {StatusEmojiRole, "statusEmoji"},
        {StatusMessageRole, "statusMessage"},
        {DesktopNotificationsAllowedRole, "desktopNotificationsAllowed"},
        {AvatarRole, "avatar"},
        {IsCurrentUserRole, "isCurrentUser"},
        {IsConnectedRole, "isConnected"},
        {IdRole, "id"},
    };
}

int UserModel::numUsers() const
{
    return int(_users.size());
}

QString UserModel::currentUserServer() const
{
    const User *user = currentUser();
    return user ? user->server() : QString();
}

bool UserModel::isUserConnected(int id) const
{
    return isValidRow(id) && _users.at(id)->isConnected();
}

std::shared_ptr<UserStatusConnector> UserModel::userStatusConnector(int id) const
{
    if (!isValidRow(id))
        return nullptr;
    const auto *services = AccountServices::of(_users.at(id)->account().data());
    return services ? services->userStatusConnector() : nullptr;
}

ActivityListModel *UserModel::activityModelOfCurrentUser() const
{
    const User *user = currentUser();
    return user ? user->getActivityModel() : nullptr;
}

User *UserModel::currentUser() const
{
    return isValidRow(_currentUserId) ? _users.at(_currentUserId) : nullptr;
}

User *UserModel::userAt(int row) const
{
    return isValidRow(row) ? _users.at(row) : nullptr;
}

User *UserModel::userForAccountState(AccountState *accountState) const
{
    if (!accountState)
        return nullptr;
    // The user of this very account first: a row an account left behind can carry the id the
    // account manager has since given to another account.
    for (User *user : _users) {
        if (user->accountState().data() == accountState)
            return user;
    }
    const QString id = accountState->account()->id();
    for (User *user : _users) {
        if (user->account()->id() == id)
            return user;
    }
    return nullptr;
}

int UserModel::indexOfAccountState(AccountState *accountState) const
{
    return int(_users.indexOf(userForAccountState(accountState)));
}

void UserModel::rebuildUsers()
{
    const auto accounts = AccountManager::instance()->accounts();
    for (const AccountStatePtr &state : accounts)
        addUser(state, false);
    if (_init) {
        if (!_users.isEmpty())
            _users.constFirst()->setCurrentUser(true);
        _init = false;
    }
}

void UserModel::emitRowChanged(User *user, const QList<int> &roles)
{
    // Looked up at the time of the change: rows above may have gone since.
    const int row = int(_users.indexOf(user));
    if (row >= 0)
        emit dataChanged(index(row), index(row), roles);
}

void UserModel::addUser(const AccountStatePtr &user, bool isCurrent)
{
    if (!user)
        return;
    for (const User *existing : std::as_const(_users)) {
        if (existing->account() == user->account())
            return;
    }
    const int row = int(_users.size());
    beginInsertRows({}, row, row);
    auto *made = new User(user, isCurrent);
    connect(made, &User::avatarChanged, this, [this, made] { emitRowChanged(made, {AvatarRole}); });
    connect(made, &User::statusChanged, this, [this, made] {
        emitRowChanged(made, {StatusIconRole, StatusEmojiRole, StatusMessageRole});
    });
    connect(made, &User::desktopNotificationsAllowedChanged, this,
            [this, made] { emitRowChanged(made, {DesktopNotificationsAllowedRole}); });
    connect(made, &User::accountStateChanged, this,
            [this, made] { emitRowChanged(made, {IsConnectedRole}); });
    _users.append(made);
    if (isCurrent || _currentUserId < 0)
        setCurrentUserId(row);
    endInsertRows();
    made->setNotificationRefreshInterval(ConfigFile().notificationRefreshInterval());
    emit currentUserChanged();
}

void UserModel::setCurrentUserId(int id)
{
    if (id < 0) {
        if (id != _currentUserId) {
            _currentUserId = id;
            emit currentUserChanged();
        }
        return;
    }
    if (id >= _users.size())
        return;
    User *user = _users.at(id);
    const bool flagSet = !user->isCurrentUser();
    if (flagSet) {
        for (User *other : std::as_const(_users))
            other->setCurrentUser(false);
        user->setCurrentUser(true);
    }
    if (id != _currentUserId) {
        _currentUserId = id;
        emit currentUserChanged();
    } else if (flagSet) {
        emit currentUserChanged();
    }
}

void UserModel::login(int id)
{
    if (!isValidRow(id))
        return;
    User *user = _users.at(id);
    user->account()->resetRejectedCertificates();
    user->accountState()->signIn();
}

void UserModel::logout(int id)
{
    if (isValidRow(id))
        _users.at(id)->accountState()->signOut();
}

void UserModel::removeAccount(int id)
{
    if (!isValidRow(id))
        return;
    User *user = _users.at(id);

    QMessageBox box(QMessageBox::Question, tr("Confirm Account Removal"),
                    tr("<p>Do you really want to remove the connection to the account "
                       "<i>%1</i>?</p><p><b>Note:</b> This will <b>not</b> delete any files.</p>")
                        .arg(user->name().toHtmlEscaped()),
                    QMessageBox::NoButton);
    QPushButton *yes = box.addButton(tr("Remove connection"), QMessageBox::YesRole);
    yes->setObjectName(QStringLiteral("removeConnectionButton"));
    box.addButton(tr("Cancel"), QMessageBox::NoRole)->setObjectName(QStringLiteral("cancelButton"));
    // The account may leave by another way while the box is open.
    const QPointer<User> asked(user);
    box.exec();
    if (box.clickedButton() != yes || !asked)
        return;

    const AccountStatePtr state = user->accountState();
    state->signOut();
    // The account manager's announcement takes the row away.
    AccountManager::instance()->deleteAccount(state.data());
    AccountManager::instance()->save(true);
    removeUserOf(state.data());
}

void UserModel::removeUserOf(AccountState *accountState)
{
    const auto found = std::find_if(_users.cbegin(), _users.cend(), [accountState](User *user) {
        return user->accountState().data() == accountState;
    });
    if (found == _users.cend())
        return;
    User *user = *found;
    const int id = int(found - _users.cbegin());

    beginRemoveRows({}, id, id);
    _users.removeAt(id);
    endRemoveRows();
    // Goes once the events under way, which may still reach it, are handled; with it go its
    // timers and requests and its hold on the account.
    user->disconnect(this);
    user->deleteLater();

    const int left = int(_users.size());
    int chosen = _currentUserId;
    if (left <= 1) {
        chosen = left - 1;
    } else if (_currentUserId > id) {
        chosen = _currentUserId - 1;
    } else if (_currentUserId == id) {
        chosen = id == left ? id - 1 : id;
    } else {
        return;
    }
    setCurrentUserId(chosen);
}

void UserModel::fetchCurrentActivityModel()
{
    if (User *user = currentUser())
        user->slotRefresh();
}

void UserModel::openCurrentAccountLocalFolder()
{
    const User *user = currentUser();
    if (!user)
        return;
    if (const Folder *folder = user->accountFolder())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder->path()));
}

void UserModel::openCurrentAccountServer()
{
    const User *user = currentUser();
    if (!user)
        return;
    QString url = user->serverText(false);
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")))
        url.prepend(QLatin1String("https://"));
    QDesktopServices::openUrl(QUrl(url));
}

void UserModel::openCurrentAccountFolderFromTrayInfo(const QString &fullRemotePath)
{
    if (User *user = currentUser())
        user->openFolderLocallyOrInBrowser(fullRemotePath);
}

void UserModel::openCurrentAccountFeaturedApp()
{
    const User *user = currentUser();
    if (!user)
        return;
    if (user->assistantEnabled()) {
        QDesktopServices::openUrl(
            QUrl::fromUserInput(user->serverText(false) + QStringLiteral("/apps/assistant/")));
    } else if (const AccountApp *app = user->chatApp()) {
        Utility::openBrowser(app->url());
    } else {
        qCWarning(lcActivity) << "There is no feature app enabled on" << user->server();
    }
}

} // namespace ZAV
