#pragma once

#include "accounts/accountstate.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <memory>

class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;

// What the tray's QML needs from the program to load in a test: the program's QML module with
// the real Theme singleton and the native types of the tray, stand-ins for the tray's account
// list, current user, apps list and tray host (with the members the QML uses of the real ones,
// each call recorded), the import path of the style, and the image providers.
namespace TrayQmlFixture {

// One entry of a user's folder menu.
class TrayFolderInfo
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString parentPath MEMBER parentPath)
    Q_PROPERTY(QString fullPath MEMBER fullPath)
    Q_PROPERTY(bool isGroupFolder READ isGroupFolder CONSTANT)

public:
    QString name;
    QString parentPath;
    QString fullPath;
    bool groupFolder = false;
    bool isGroupFolder() const { return groupFolder; }
};

// The tray's object of one account.
class User : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor accentColor MEMBER accentColor NOTIFY coloursChanged)
    Q_PROPERTY(QColor headerColor MEMBER headerColor NOTIFY coloursChanged)
    Q_PROPERTY(QColor headerTextColor MEMBER headerTextColor NOTIFY coloursChanged)
    Q_PROPERTY(QString name MEMBER name NOTIFY userChanged)
    Q_PROPERTY(QString server MEMBER server NOTIFY userChanged)
    Q_PROPERTY(QString avatar MEMBER avatar NOTIFY userChanged)
    Q_PROPERTY(bool isConnected MEMBER isConnected NOTIFY userChanged)
    Q_PROPERTY(bool serverHasUserStatus MEMBER serverHasUserStatus NOTIFY userChanged)
    Q_PROPERTY(QUrl statusIcon MEMBER statusIcon NOTIFY userChanged)
    Q_PROPERTY(QString statusEmoji MEMBER statusEmoji NOTIFY userChanged)
    Q_PROPERTY(QString statusMessage MEMBER statusMessage NOTIFY userChanged)
    Q_PROPERTY(
        bool desktopNotificationsAllowed MEMBER desktopNotificationsAllowed NOTIFY userChanged)
    Q_PROPERTY(bool hasLocalFolder MEMBER hasLocalFolder NOTIFY userChanged)
    Q_PROPERTY(QVariantList groupFolders MEMBER groupFolders NOTIFY userChanged)
    Q_PROPERTY(QObject *unifiedSearchResultsListModel MEMBER unifiedSearchResultsListModel NOTIFY
                   userChanged)

public:
    QColor accentColor;
    QColor headerColor;
    QColor headerTextColor;
    QString name;
    QString server;
    QString avatar;
    bool isConnected = true;
    bool serverHasUserStatus = false;
    QUrl statusIcon;
    QString statusEmoji;
    QString statusMessage;
    bool desktopNotificationsAllowed = true;
    bool hasLocalFolder = false;
    QVariantList groupFolders;
    QObject *unifiedSearchResultsListModel = nullptr;
    // Not seen by QML: what the sync status strip follows.
    ZAV::AccountStatePtr accountState;
    int forceSyncNowCalls = 0;

    Q_INVOKABLE void forceSyncNow() { ++forceSyncNowCalls; }

signals:
    void coloursChanged();
    void userChanged();
};

// The account list with its current user; the slots record what they were asked.
class UserModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QObject *currentUser READ currentUser NOTIFY currentUserChanged)
    Q_PROPERTY(
        int currentUserId READ currentUserId WRITE setCurrentUserId NOTIFY currentUserChanged)

public:
    enum Roles {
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

    static UserModel *instance();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QObject *currentUser() const;
    int currentUserId() const { return _currentUserId; }
    // Appends the user when it is not in the list and makes it current; null: no account at
    // all (the list is emptied).
    void setCurrentUser(User *user);
    void addUser(User *user);
    void clear();

    Q_INVOKABLE int numUsers() const { return int(_users.size()); }
    Q_INVOKABLE QString currentUserServer() const;
    Q_INVOKABLE bool isUserConnected(int id) const;

    // "slot(argument)" for each call of a slot below.
    QStringList calls;

public slots:
    void fetchCurrentActivityModel() { calls.append(QStringLiteral("fetchCurrentActivityModel")); }
    void openCurrentAccountLocalFolder()
    {
        calls.append(QStringLiteral("openCurrentAccountLocalFolder"));
    }
    void openCurrentAccountServer() { calls.append(QStringLiteral("openCurrentAccountServer")); }
    void openCurrentAccountFolderFromTrayInfo(const QString &fullRemotePath)
    {
        calls.append(
            QStringLiteral("openCurrentAccountFolderFromTrayInfo(%1)").arg(fullRemotePath));
    }
    void openCurrentAccountFeaturedApp()
    {
        calls.append(QStringLiteral("openCurrentAccountFeaturedApp"));
    }
    void setCurrentUserId(int id);
    void login(int id) { calls.append(QStringLiteral("login(%1)").arg(id)); }
    void logout(int id) { calls.append(QStringLiteral("logout(%1)").arg(id)); }
    void removeAccount(int id) { calls.append(QStringLiteral("removeAccount(%1)").arg(id)); }

signals:
    void addAccount();
    void currentUserChanged();

private:
    void refreshRow(User *user);
    void makeCurrent(int id);

    QList<QPointer<User>> _users;
    int _currentUserId = -1;
};

// The current account's apps of the server's navigation.
class UserAppsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    struct App
    {
        QString name;
        QUrl url;
        QString iconUrl;
    };

    static UserAppsModel *instance();
    void setApps(const QList<App> &apps);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QList<QUrl> openedUrls;

public slots:
    void openAppUrl(const QUrl &url) { openedUrls.append(url); }

private:
    QList<App> _apps;
};

// The tray host's share of the tray window: its flags and texts, the signals the window answers
// and emits, and the calls it makes, recorded.
class Systray : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString windowTitle MEMBER windowTitle CONSTANT)
    Q_PROPERTY(bool useNormalWindow MEMBER useNormalWindow CONSTANT)
    Q_PROPERTY(bool isOpen READ isOpen WRITE setIsOpen NOTIFY isOpenChanged)
    Q_PROPERTY(bool syncIsPaused MEMBER syncIsPaused NOTIFY syncIsPausedChanged)
    Q_PROPERTY(bool enableAddAccount MEMBER enableAddAccount CONSTANT)

public:
    enum class FileDetailsPage { Activity, Sharing };
    Q_ENUM(FileDetailsPage)

    static Systray *instance();

    QString windowTitle = QStringLiteral("Brennic Drive");
    bool useNormalWindow = false;
    bool syncIsPaused = false;
    bool enableAddAccount = true;

    bool isOpen() const { return _isOpen; }
    void setIsOpen(bool open);

    QList<QObject *> initialisedWindows;
    int resolveConflictsDialogs = 0;
    QVariantList lastConflicts;

    Q_INVOKABLE void createResolveConflictsDialog(const QVariant &allConflicts)
    {
        ++resolveConflictsDialogs;
        lastConflicts = allConflicts.toList();
    }

public slots:
    void forceWindowInit(QObject *window) { initialisedWindows.append(window); }

signals:
    void openSettings();
    void shutdown();
    void showFileDetailsPage(const QString &fileLocalPath,
                             TrayQmlFixture::Systray::FileDetailsPage page);
    void isOpenChanged();
    void syncIsPausedChanged();
    void showErrorMessageDialog(const QString &error);
    void showFileDetails(QObject *accountState, const QString &localPath,
                         TrayQmlFixture::Systray::FileDetailsPage page);

private:
    bool _isOpen = false;
};

// Registers the module's types once per process.
void registerTypes();

// A fresh engine with the style's import path and the image providers installed.
std::unique_ptr<QQmlApplicationEngine> makeEngine();

// Loads a window from QML text into the engine; null (with a warning) when it fails.
QQuickWindow *loadWindow(QQmlApplicationEngine &engine, const QByteArray &qml);
QQuickWindow *loadWindow(QQmlApplicationEngine &engine, const QUrl &file);

// The item of that object name below the window's content, or null.
QQuickItem *item(QQuickWindow *window, const QString &objectName);

// Back to no account, no apps, a closed tray and nothing recorded.
void resetStandIns();

} // namespace TrayQmlFixture

Q_DECLARE_METATYPE(TrayQmlFixture::TrayFolderInfo)
