// The tray's user of one account (its activities and apps); the server's record is userinfo.h.
#pragma once

#include "accounts/accountstate.h"
#include "base/progressdispatcher.h"
#include "base/syncfileitem.h"
#include "tray/activity.h"
#include "tray/activitylistmodel.h"
#include "tray/trayfolderinfo.h"

#include <QColor>
#include <QHash>
#include <QMimeDatabase>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkReply;

namespace ZAV {

class AccountApp;
class AccountState;
class Folder;
class UnifiedSearchResultsListModel;

// The tray window's object for one account: its activity list and search model, the refresh of
// the server's notifications and activities (timer, push, on demand) with desktop notices for
// new ones, call notices, notification actions, the rows its folders' sync results make, and
// the entries of the folder menu.
class User : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QString server READ server CONSTANT)
    Q_PROPERTY(QColor headerColor READ headerColor NOTIFY headerColorChanged)
    Q_PROPERTY(QColor headerTextColor READ headerTextColor NOTIFY headerTextColorChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY accentColorChanged)
    Q_PROPERTY(bool serverHasUserStatus READ serverHasUserStatus CONSTANT)
    Q_PROPERTY(QUrl statusIcon READ statusIcon NOTIFY statusChanged)
    Q_PROPERTY(QString statusEmoji READ statusEmoji NOTIFY statusChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)
    Q_PROPERTY(bool desktopNotificationsAllowed READ isDesktopNotificationsAllowed NOTIFY
                   desktopNotificationsAllowedChanged)
    Q_PROPERTY(bool hasLocalFolder READ hasLocalFolder NOTIFY hasLocalFolderChanged)
    Q_PROPERTY(bool isFeaturedAppEnabled READ isFeaturedAppEnabled NOTIFY featuredAppChanged)
    Q_PROPERTY(QString featuredAppIcon READ featuredAppIcon NOTIFY featuredAppChanged)
    Q_PROPERTY(
        QString featuredAppAccessibleName READ featuredAppAccessibleName NOTIFY featuredAppChanged)
    Q_PROPERTY(QString avatar READ avatarUrl NOTIFY avatarChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY accountStateChanged)
    Q_PROPERTY(ZAV::UnifiedSearchResultsListModel *unifiedSearchResultsListModel READ
                   getUnifiedSearchResultsListModel CONSTANT)
    Q_PROPERTY(QVariantList groupFolders READ groupFolders NOTIFY groupFoldersChanged)

public:
    static constexpr int fetchThrottleMs = 15000;
    static constexpr qint64 notifiedIdsLifetimeMs = 3600000;
    static constexpr qint64 errorRowLifetimeMs = 600000;
    static constexpr int expiryCheckIntervalMs = 60000;
    static constexpr int summaryThreshold = 2;

    // What the user asks of the tray host. Unset members mean "no tray": the window counts as
    // closed and no call notice or chat message appears.
    struct TrayHooks
    {
        std::function<bool()> isOpen;
        std::function<void(const Activity &callNotification, const AccountStatePtr &)>
            createCallDialog;
        std::function<void(const QString &subject, const QString &message,
                           const QString &conversationToken, const QString &messageId,
                           const AccountStatePtr &)>
            showTalkMessage;
        // Sends a chat reply; done is called with the text once the server took it, failed
        // once it refused it or could not be reached (exactly one of the two).
        std::function<void(const AccountStatePtr &, const QString &conversationToken,
                           const QString &message, const QString &replyTo,
                           std::function<void(const QString &sentMessage)> done,
                           std::function<void()> failed)>
            sendTalkReply;
    };
    // The tray host installs its answers once; tests install recorders.
    static void setTrayHooks(TrayHooks hooks);
    static const TrayHooks &installedTrayHooks();

    User(AccountStatePtr accountState, bool isCurrent = false, QObject *parent = nullptr);
    ~User() override;

    AccountStatePtr accountState() const;
    AccountPtr account() const;

    bool isCurrentUser() const { return _isCurrentUser; }
    void setCurrentUser(bool isCurrent) { _isCurrentUser = isCurrent; }

    ActivityListModel *getActivityModel() const { return _activityModel; }
    UnifiedSearchResultsListModel *getUnifiedSearchResultsListModel() const
    {
        return _unifiedSearchListModel;
    }

    QString name() const;
    QString server() const { return serverText(true); }
    QString serverText(bool strip) const;
    QColor headerColor() const;
    QColor headerTextColor() const;
    QColor accentColor() const;
    bool serverHasUserStatus() const;
    QUrl statusIcon() const;
    QString statusEmoji() const;
    QString statusMessage() const;
    bool isDesktopNotificationsAllowed() const;
    bool hasLocalFolder() const { return accountFolder() != nullptr; }
    bool isFeaturedAppEnabled() const;
    QString featuredAppIcon() const;
    QString featuredAppAccessibleName() const;
    QString avatarUrl() const;
    bool isConnected() const;
    QVariantList groupFolders() const { return _trayFolderInfos; }

    AccountApp *chatApp() const;
    bool assistantEnabled() const;
    Folder *accountFolder() const;
    bool notificationAllowed(qint32 id);

    void processCompletedSyncItem(const Folder *folder, const SyncFileItemPtr &item);
    // The steps of a finished item's row.
    Activity activityOfSyncItem(const Folder *folder, const SyncFileItemPtr &item) const;
    void addSyncItemError(Activity &activity, const SyncFileItemPtr &item);
    void addLocalFilePreview(Activity &activity, const Folder *folder, const SyncFileItemPtr &item,
                             const QString &fileName);
    void openFolderLocallyOrInBrowser(const QString &fullRemotePath);

    // Whether the tray window is open now, as the tray host answers.
    static bool trayWindowIsOpen();

    const QTimer &expiryTimer() const { return _expiredActivitiesCheckTimer; }
    const QTimer &refreshTimer() const { return _notificationCheckTimer; }
    int pendingNotificationRequests() const { return _notificationRequestsRunning; }
    bool isNotificationFetchRunning() const { return _isNotificationFetchRunning; }

signals:
    void nameChanged();
    void hasLocalFolderChanged();
    void featuredAppChanged();
    void avatarChanged();
    void accountStateChanged();
    void statusChanged();
    void desktopNotificationsAllowedChanged();
    void headerColorChanged();
    void headerTextColorChanged();
    void accentColorChanged();
    void sendReplyMessage(int activityIndex, const QString &conversationToken,
                          const QString &message, const QString &replyTo);
    // A reply did not reach the room: named by the room and the message it answered, which
    // find the row whatever the list holds by then.
    void replyMessageFailed(const QString &conversationToken, const QString &replyTo);
    void groupFoldersChanged();

public slots:
    void slotItemCompleted(const QString &folder, const ZAV::SyncFileItemPtr &item);
    void slotProgressInfo(const QString &folder, const ZAV::ProgressInfo &progress);
    void slotAddError(const QString &folderAlias, const QString &message,
                      ZAV::ErrorCategory category);
    void slotAddErrorToGui(const QString &folderAlias, ZAV::SyncFileItem::Status status,
                           const QString &errorMessage, const QString &subject,
                           ZAV::ErrorCategory category);
    void slotAddNotification(const ZAV::Folder *folder, const ZAV::Activity &activity);
    void slotNotificationRequestFinished(int statusCode);
    void slotNotifyNetworkError(QNetworkReply *reply);
    void slotEndNotificationRequest(int replyCode);
    void slotNotifyServerFinished(const QString &reply, int replyCode);
    void slotSendNotificationRequest(const QString &accountName, const QString &link,
                                     const QByteArray &verb, const ZAV::Activity &activity);
    void slotBuildNotificationDisplay(const ZAV::ActivityList &list);
    void slotNotificationFetchFinished();
    void slotBuildIncomingCallDialogs(const ZAV::ActivityList &list);
    void slotRefreshNotifications();
    void slotRefreshActivitiesInitial();
    void slotRefreshActivities();
    void slotRefresh();
    void slotRefreshUserStatus();
    void slotRefreshImmediately();
    void setNotificationRefreshInterval(std::chrono::milliseconds interval);
    void slotRebuildNavigationAppList();
    void slotSendReplyMessage(int activityIndex, const QString &conversationToken,
                              const QString &message, const QString &replyTo);
    void forceSyncNow() const;
    void slotAccountCapabilitiesChangedRefreshGroupFolders();
    void slotFetchGroupFolders();

private slots:
    void slotPushNotificationsReady();
    void slotDisconnectPushNotifications();
    void slotReceivedPushNotification(ZAV::Account *account);
    void slotReceivedPushActivity(ZAV::Account *account);
    void slotCheckExpiredActivities();
    void slotGroupFoldersFetched(QNetworkReply *reply);
    void checkNotifiedNotifications();
    void showDesktopNotification(const QString &title, const QString &message,
                                 qint32 notificationId);
    void showDesktopNotification(const ZAV::Activity &activity);
    void showDesktopNotification(const ZAV::ActivityList &activityList);
    void showDesktopTalkNotification(const ZAV::Activity &activity);

private:
    bool isUsingPushNotifications();
    bool canShowNotifications() const;
    void postDesktopNotice(const QString &title, const QString &message, qint32 id);
    Folder *folderOfThisAccount(const QString &alias) const;
    void addGroupFolder(const QString &mountPoint);
    void prependLocalFolderEntry();
    // The activity in the model's row, when the row holds one.
    std::optional<Activity> activityAtRow(int row) const;

    AccountStatePtr _accountState;
    bool _isCurrentUser = false;
    ActivityListModel *_activityModel = nullptr;
    UnifiedSearchResultsListModel *_unifiedSearchListModel = nullptr;
    QVariantList _trayFolderInfos;
    QTimer _expiredActivitiesCheckTimer;
    QTimer _notificationCheckTimer;
    // Steady-clock times of the last notification fetch per account state and of the last
    // desktop notice; -1 (or no entry) until the first.
    QHash<AccountState *, qint64> _lastCheckAtMs;
    qint64 _lastNoticeAtMs = -1;
    QSet<qint32> _notifiedNotifications;
    QMimeDatabase _mimeDb;
    int _notificationRequestsRunning = 0;
    int _lastChatNotificationsReceivedCount = 0;
    bool _isNotificationFetchRunning = false;
    QList<QMetaObject::Connection> _pushConnections;
    QMetaObject::Connection _pushReadyConnection;
};

} // namespace ZAV
