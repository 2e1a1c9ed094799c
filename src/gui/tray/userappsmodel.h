#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QUrl>

namespace ZAV {

class AccountApp;

// The current account's navigation apps, as the tray header's apps menu lists them.
class UserAppsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum UserAppsRoles { NameRole = Qt::UserRole + 1, UrlRole, IconUrlRole };
    Q_ENUM(UserAppsRoles)

    // Process-wide, made on first use; never owned by a QML engine.
    static UserAppsModel *instance();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The current user's apps at this moment; the chat app is left out while it is the
    // featured app (no assistant).
    void rebuildApps();

public slots:
    void openAppUrl(const QUrl &url);

private:
    explicit UserAppsModel(QObject *parent = nullptr);

    // The account state owns the apps and replaces them on every fetch; a guarded pointer
    // keeps a replaced one from being read before the next rebuild.
    QList<QPointer<AccountApp>> _apps;
};

} // namespace ZAV
