#pragma once

#include "accounts/accountstate.h"
#include "tray/activity.h"

#include <QAbstractListModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <climits>
#include <functional>

class QWidget;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcActivity)

class CaseClashFilenameDialog;
class ConflictDialog;
class Folder;
class InvalidFilenameDialog;

// The rows of the tray's activity list: server activities fetched page by page, and the
// notifications, file results, sync errors and ignored files the tray user adds. Rows are only
// appended; the order on screen comes from the sort proxy.
class ActivityListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(quint32 maxActionButtons READ maxActionButtons CONSTANT)
    Q_PROPERTY(ZAV::AccountState *accountState READ accountState WRITE setAccountState NOTIFY
                   accountStateChanged)
    Q_PROPERTY(bool hasSyncConflicts READ hasSyncConflicts NOTIFY hasSyncConflictsChanged)
    Q_PROPERTY(ZAV::ActivityList allConflicts READ allConflicts NOTIFY allConflictsChanged)

public:
    enum ErrorType { SyncError = 0, NetworkError = 1 };
    Q_ENUM(ErrorType)

    enum DataRole {
        IconRole = Qt::UserRole + 1,
        AccountRole,
        ObjectTypeRole,
        ObjectIdRole,
        ObjectNameRole,
        ActionsLinksRole,
        ActionsLinksContextMenuRole,
        ActionsLinksForActionButtonsRole,
        ActionTextRole,
        ActionTextColorRole,
        ActionRole,
        MessageRole,
        DisplayPathRole,
        PathRole,
        OpenablePathRole,
        DisplayLocationRole,
        LinkRole,
        PointInTimeRole,
        AccountConnectedRole,
        DisplayActions,
        ShowFileDetailsRole,
        ShareableRole,
        DismissableRole,
        IsCurrentUserFileActivityRole,
        ThumbnailRole,
        TalkNotificationConversationTokenRole,
        TalkNotificationMessageIdRole,
        TalkNotificationMessageSentRole,
        TalkNotificationUserAvatarRole,
        ActivityIndexRole,
        ActivityRole,
    };
    Q_ENUM(DataRole)

    static constexpr int pageSize = 50;
    static constexpr int maxServerActivities = 100;
    static constexpr int oldActivityDays = 30;
    static constexpr qint64 networkErrorAfterMs = 180000;
    static constexpr quint32 maxActionButtonsCount = 3;

    explicit ActivityListModel(QObject *parent = nullptr);
    explicit ActivityListModel(AccountState *accountState, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    void fetchMore(const QModelIndex &parent) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    QHash<int, QByteArray> roleNames() const override;

    quint32 maxActionButtons() const { return maxActionButtonsCount; }
    AccountState *accountState() const { return _accountState; }
    bool hasSyncConflicts() const { return _hasSyncConflicts; }
    ActivityList allConflicts() const;
    bool currentlyFetching() const { return _currentlyFetching; }
    bool doneFetching() const { return _doneFetching; }
    int currentItem() const { return _currentItem; }

    // Whether the tray window is open; the tray window host installs its own answer. Without
    // one the window counts as closed, so scrolling asks for no further page.
    static void setTrayWindowOpenCheck(std::function<bool()> check);
    static bool hasTrayWindowOpenCheck();
    // Brings a dialog the list opened to the front: the GUI object's way, unless a test puts
    // a recorder in its place (an empty function brings the GUI object's way back).
    static void setBringToFront(std::function<void(QWidget *)> bringToFront);

    // Tells every model that the tray window opened or closed. While it is closed the rows'
    // relative times ("now", "5m") are not kept current; when it opens, the rows whose time
    // reads otherwise by then are shown anew at once.
    static void trayWindowOpenChanged();

    // The relative times are brought up to date on this grid of the wall clock, so a shown
    // time is late by less than this, and the timer runs out at most once per step.
    static constexpr qint64 timeTextStepMs = 15000;

    // Runs out at the step of the grid when the relative time of some row reads otherwise;
    // the rows whose time changed are then shown anew. It runs only while the times are shown.
    const QTimer &timeTextTimer() const { return _timeTextTimer; }

    // The record of a row, not copied; null outside the rows.
    const Activity *activityAt(int row) const;

public slots:
    void slotRefreshActivity();
    void slotRefreshActivityInitial();
    void slotRemoveAccount();

    void addNotificationToActivityList(const ZAV::Activity &activity);
    void addErrorToActivityList(const ZAV::Activity &activity,
                                ZAV::ActivityListModel::ErrorType type);
    void addIgnoredFileToList(const ZAV::Activity &newActivity);
    void addSyncFileItemToActivityList(const ZAV::Activity &activity);
    void removeActivityFromActivityList(int row);
    void removeActivityFromActivityList(const ZAV::Activity &activity);
    ZAV::ActivityList errorActivities() const { return _errorActivities; }
    void checkAndRemoveSeenActivities(const ZAV::ActivityList &newActivities);

    void setAccountState(ZAV::AccountState *state);
    void setCurrentItem(int currentItem) { _currentItem = currentItem; }
    void activitiesReceived(const QJsonDocument &json, int statusCode);
    void setAndRefreshCurrentlyFetching(bool value);
    void setDoneFetching(bool value) { _doneFetching = value; }
    void setHideOldActivities(bool value) { _hideOldActivities = value; }
    void setDisplayActions(bool value) { _displayActions = value; }

    // What the user does with a row. Rows are rows of this model (the "activityIndex" role),
    // not of the sort proxy.
    void slotTriggerDefaultAction(int activityIndex);
    void slotTriggerAction(int activityIndex, int actionIndex);
    void slotTriggerDismiss(int activityIndex);
    void triggerCaseClashAction(ZAV::Activity activity);
    void setReplyMessageSent(int activityIndex, const QString &message);
    // The same for the row of this activity wherever it is by now: a chat reply is confirmed
    // later, when rows may have come and gone. Nothing when the row is gone.
    void setReplyMessageSentForActivity(const ZAV::Activity &activity, const QString &message);

signals:
    void accountStateChanged();
    void hasSyncConflictsChanged();
    void allConflictsChanged();
    void activityJobStatusCode(int statusCode);
    // The row travels as its activity, not its number: rows come and go before the answer
    // does, and the answer finds its row again by the activity's identity.
    void sendNotificationRequest(const QString &accountName, const QString &link,
                                 const QByteArray &verb, const ZAV::Activity &activity);
    void interactiveActivityReceived();

protected:
    virtual void startFetchJob();

    void addEntriesToActivityList(const ZAV::ActivityList &activityList);
    void accountStateHasChanged();
    void ingestActivities(const QJsonArray &activities);
    void appendMoreActivitiesAvailableEntry();
    void insertOrRemoveDummyFetchingActivity();
    bool activityFetchPossible() const;
    // Whether someone sees the rows' relative times: the tray's models while the tray window is
    // open (or when nobody says whether it is).
    virtual bool timeTextsShown() const;

private slots:
    // Shows anew the rows whose relative time changed, and sets the timer for the next change.
    void slotTimeTextsChanged();
    void slotTrayWindowOpenChanged();

private:
    // Notes when the relative times of these new rows change next.
    void noteTimeTextChanges(int first, int last);
    void startTimeTextTimer(qint64 nowMs);
    void updateHasSyncConflicts();
    void showConflictResolutionDialog(const Activity &activity);
    void showInvalidFilenameDialog(const Activity &activity);
    void retryUploads(const Activity &activity);
    // The folder the row names, and the row's file inside it; null or empty when the row
    // names no folder or its path would leave the folder.
    Folder *folderOf(const Activity &activity) const;
    static QString pathInFolder(const Folder *folder, const QString &relativePath);

    QVariant displayPath(const Activity &activity, const AccountPtr &account) const;
    QString localPath(const Activity &activity, const AccountPtr &account) const;
    QString iconFor(const Activity &activity) const;
    QString accountDisplayName() const;

    Activity _ignoredFilesActivity;
    Activity _fetchingActivity;
    ActivityList _serverActivities;
    ActivityList _ignoredFileActivities;
    ActivityList _errorActivities;
    ActivityList _rows;
    QSet<qint64> _presentedActivityIds;
    bool _displayActions = true;
    int _currentItem = 0;
    bool _showMoreActivitiesEntry = false;
    AccountState *_accountState = nullptr;
    bool _currentlyFetching = false;
    bool _doneFetching = false;
    bool _hideOldActivities = true;
    bool _hasSyncConflicts = false;
    bool _accountConnected = false;
    // Steady-clock time at which the account was seen to lose its connection; -1 while connected.
    qint64 _disconnectedSinceMs = -1;
    QPointer<ConflictDialog> _conflictDialog;
    QPointer<InvalidFilenameDialog> _invalidFilenameDialog;
    QPointer<CaseClashFilenameDialog> _caseClashDialog;
    // For each row, in wall-clock ms since the epoch: the moment its relative time counts from,
    // and the one at which it reads otherwise than it was last announced (LLONG_MAX: none).
    struct TimeText
    {
        qint64 originMs = LLONG_MAX;
        qint64 changesAtMs = LLONG_MAX;
    };
    QTimer _timeTextTimer;
    QList<TimeText> _timeTexts;
    qint64 _nextTimeTextChangeMs = LLONG_MAX;
};

} // namespace ZAV
