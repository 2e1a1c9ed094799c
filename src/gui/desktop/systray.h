#pragma once

#include "accounts/accountstate.h"
#include "tray/activity.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QQmlNetworkAccessManagerFactory>
#include <QSet>
#include <QStringListModel>
#include <QSystemTrayIcon>
#include <QUrl>

#include <functional>

#include <QAction>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

class QAbstractItemModel;
class QMenu;
class QQmlImageProviderBase;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcSystray)

class DesktopNotifier;

// Network access of the tray's QML: the sync library's access manager with a disk cache in the
// per-user cache folder.
class AccessManagerFactory : public QQmlNetworkAccessManagerFactory
{
public:
    ~AccessManagerFactory() override;
    QNetworkAccessManager *create(QObject *parent) override;
};

// The program's tray icon with its menu, and the host of everything written in QML: the one
// engine, the tray window, and the dialogs created in that engine (call notices, the loading
// dialog of edit locally, the sync-conflicts dialog, file-details windows). One per process.
class Systray : public QSystemTrayIcon
{
    Q_OBJECT
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(bool useNormalWindow READ useNormalWindow CONSTANT)
    Q_PROPERTY(bool syncIsPaused READ syncIsPaused WRITE setSyncIsPaused NOTIFY syncIsPausedChanged)
    Q_PROPERTY(bool isOpen READ isOpen WRITE setIsOpen NOTIFY isOpenChanged)
    Q_PROPERTY(bool enableAddAccount READ enableAddAccount CONSTANT)

public:
    enum TaskBarPosition { Bottom = 0, Left = 1, Top = 2, Right = 3 };
    Q_ENUM(TaskBarPosition)
    enum NotificationPosition {
        Default = 0,
        TopLeft = 1,
        TopRight = 2,
        BottomLeft = 3,
        BottomRight = 4
    };
    Q_ENUM(NotificationPosition)
    enum class WindowPosition { Default = 0, Center = 1 };
    Q_ENUM(WindowPosition)
    enum class FileDetailsPage { Activity = 0, Sharing = 1 };
    Q_ENUM(FileDetailsPage)

    // What the tray asks of the account list and apps models. Plugged in by whoever builds
    // them; every member may stay empty. The user model's signals "currentUserChanged()" and
    // "addAccount()" are connected by name.
    struct UserModelHooks
    {
        QObject *userModel = nullptr; // also the QML singleton "UserModel"
        QObject *userAppsModel = nullptr; // the QML singleton "UserAppsModel"
        std::function<QAbstractItemModel *()> activityModelOfCurrentUser;
        std::function<void()> fetchCurrentActivityModel;
        std::function<void()> rebuildApps;
        // The "avatars" image provider, owned by the engine it is installed in.
        std::function<QQmlImageProviderBase *()> makeAvatarProvider;
    };

    static Systray *instance();
    ~Systray() override;

    void setUserModelHooks(const UserModelHooks &hooks);
    const UserModelHooks &userModelHooks() const { return _hooks; }

    QString windowTitle() const;
    bool useNormalWindow() const;
    bool syncIsPaused() const { return _syncIsPaused; }
    bool isOpen() const { return _isOpen; }
    bool enableAddAccount() const { return true; }

    // Raises the file-details windows (those of the path, or all for an empty path) and drops
    // the hidden ones; true when one is left.
    bool raiseFileDetailsWindows(const QString &localPath = QString());

    QQmlApplicationEngine *trayEngine() const { return _trayEngine; }
    QQuickWindow *trayWindow() const { return _trayWindow; }
    QObject *editFileLocallyLoadingDialog() const { return _editFileLocallyLoadingDialog; }
    QList<QQuickWindow *> fileDetailsWindows() const;

    // The QML file the tray loads for a path below "src/gui/" (such as "tray/MainWindow.qml").
    static QUrl qmlFile(const QString &path);
    // Tests load stand-ins of windows that are not there yet; an empty URL undoes it.
    static void setQmlFileForTesting(const QString &path, const QUrl &url);

signals:
    void openAccountWizard();
    void openSettings();
    void openHelp();
    void shutdown();
    void showFileDetailsPage(const QString &fileLocalPath, ZAV::Systray::FileDetailsPage page);
    void showFileDetails(QObject *accountState, const QString &localPath,
                         ZAV::Systray::FileDetailsPage fileDetailsPage);
    void showErrorMessageDialog(const QString &error);
    void syncIsPausedChanged();
    void isOpenChanged();
    // Every message shown, as it was asked for (for those that follow what the user was told).
    void messageShown(const QString &title, const QString &message,
                      QSystemTrayIcon::MessageIcon icon);

public slots:
    void setTrayEngine(QQmlApplicationEngine *trayEngine);
    void create();
    void showMessage(const QString &title, const QString &message,
                     QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information);
    void showUpdateMessage(const QString &title, const QString &message, const QUrl &webUrl);
    void showTalkMessage(const QString &title, const QString &message, const QString &replyTo,
                         const QString &token, const ZAV::AccountStatePtr &accountState);
    void createCallDialog(const ZAV::Activity &callNotification,
                          const ZAV::AccountStatePtr &accountState);
    void createEditFileLocallyLoadingDialog(const QString &fileName);
    void destroyEditFileLocallyLoadingDialog();
    void createResolveConflictsDialog(const ZAV::ActivityList &allConflicts);
    void slotCurrentUserChanged();

    void forceWindowInit(QQuickWindow *window) const;
    void positionWindowAtTray(QQuickWindow *window) const;
    void positionWindowAtScreenCenter(QQuickWindow *window) const;
    void positionNotificationWindow(QQuickWindow *window) const;
    void destroyDialog(QQuickWindow *window) const;

    void showWindow(ZAV::Systray::WindowPosition position = WindowPosition::Default);
    void hideWindow();

    void setSyncIsPaused(bool syncIsPaused);
    void setIsOpen(bool isOpen);

    void createShareDialog(const QString &localPath);
    void createFileActivityDialog(const QString &localPath);
    void presentShareViewInTray(const QString &localPath);

protected:
    // The tray icon's menu as it is shown: moved off the panel.
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void slotUpdateSyncPausedState();
    void slotUnpauseAllFolders();
    void slotPauseAllFolders();

private:
    Systray();

    void buildContextMenu();
    void updatePauseEntries();
    void setPausedForAllFolders(bool paused);
    void createFileDetailsDialog(const QString &localPath);

    bool _isOpen = false;
    bool _syncIsPaused = true;
    QPointer<QQmlApplicationEngine> _trayEngine;
    QPointer<QMenu> _contextMenu;
    QPointer<QQuickWindow> _trayWindow;
    AccessManagerFactory _accessManagerFactory;
    QSet<qint64> _callsAlreadyNotified;
    QPointer<QObject> _editFileLocallyLoadingDialog;
    QList<QPointer<QQuickWindow>> _fileDetailsWindows;
    QStringListModel _emptyActivityModel;
    UserModelHooks _hooks;
    DesktopNotifier *_notifier = nullptr;
    QPointer<QAction> _pauseAction;
    QPointer<QAction> _resumeAction;
};

} // namespace ZAV
