#include "tray/userappsmodel.h"

#include "accounts/accountapp.h"
#include "accounts/accountstate.h"
#include "base/guiutility.h"
#include "tray/user.h"
#include "tray/usermodel.h"

namespace ZAV {

UserAppsModel *UserAppsModel::instance()
{
    static auto *model = new UserAppsModel;
    return model;
}

UserAppsModel::UserAppsModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

int UserAppsModel::rowCount(const QModelIndex &) const
{
    return int(_apps.size());
}

QVariant UserAppsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _apps.size())
        return {};
    const AccountApp *app = _apps.at(index.row());
    if (!app)
        return {};
    switch (role) {
    case NameRole:
        return app->name();
    case UrlRole:
        return app->url();
    case IconUrlRole:
        return app->iconUrl().toString();
    default:
        return {};
    }
}

QHash<int, QByteArray> UserAppsModel::roleNames() const
{
    return {{NameRole, "appName"}, {UrlRole, "appUrl"}, {IconUrlRole, "appIconUrl"}};
}

void UserAppsModel::rebuildApps()
{
    if (!_apps.isEmpty()) {
        beginRemoveRows({}, 0, int(_apps.size()) - 1);
        _apps.clear();
        endRemoveRows();
    }
    const User *user = UserModel::instance()->currentUser();
    if (!user)
        return;
    const auto apps = user->accountState()->appList();
    if (apps.isEmpty())
        return;
    const AccountApp *chat = user->chatApp();
    const bool assistant = user->assistantEnabled();
    for (AccountApp *app : apps) {
        // Without the assistant the chat app is the header's featured app already.
        if (chat && app->id() == chat->id() && !assistant)
            continue;
        const int row = int(_apps.size());
        beginInsertRows({}, row, row);
        _apps.append(app);
        endInsertRows();
    }
}

void UserAppsModel::openAppUrl(const QUrl &url)
{
    Utility::openBrowser(url);
}

} // namespace ZAV
