#pragma once

#include "accounts/accountstate.h"
#include "base/syncresult.h"
#include "folders/folder.h"
#include "folders/folderdefinition.h"
#include "folders/foldermaninterface.h"

#include <QList>
#include <QLoggingCategory>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>

class QSettings;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcFolderMan)

class Account;
class LockWatcher;
class NavigationPaneHelper;
class SocketApi;
class ProgressInfo;
class RequestEtagJob;
class UpdateE2eeFolderUsersMetadataJob;
class FolderManAccountAdapter;

// The owner of every synchronised folder of the desktop program: loads them from the
// configuration file (migrating older records), adds and removes them, and decides which of
// them synchronises when, one run at a time, on local changes, server changes, timers and
// account changes. Lives on the main thread; the application makes one.
class FolderMan : public FolderManInterface
{
    Q_OBJECT

public:
    enum PathValidityResult {
        PathIsValid = 0,
        PathIsUnusable = 1,
        PathHoldsSyncedFolder = 2,
        PathInsideSyncedFolder = 3,
        PathAlreadySyncedFromServer = 4,
    };
    Q_ENUM(PathValidityResult)

    enum ExistingPathPolicy {
        RequireNewPath = 0,
        AcceptExistingPath = 1,
    };
    Q_ENUM(ExistingPathPolicy)

    explicit FolderMan(QObject *parent = nullptr);
    ~FolderMan() override;

    static FolderMan *instance();

    const Folder::Map &map() const override { return _folderMap; }

    // ---- set-up and migration
    int setupFolders();
    int setupFoldersMigration();
    static void backwardMigrationSettingsKeys(QStringList *deleteKeys, QStringList *ignoreKeys);

    // ---- registry
    Folder *addFolder(AccountState *accountState, const FolderDefinition &definition);
    static bool ensureJournalGone(const QString &journalDbFile);
    void removeFolder(Folder *folder);
    void unloadFolder(Folder *folder);
    int unloadAndDeleteAllFolders();
    Folder *folder(const QString &alias) const;
    QStringList findFileInLocalFolders(const QString &relPath, const AccountPtr &account) const;
    // The folder that holds the local path puts its folder-relative path on the list. A path
    // that is no folder's, or a folder's root itself, changes nothing.
    void addFolderToSelectiveSyncList(const QString &path,
                                      SyncJournalDb::SelectiveSyncListType type);
    void whitelistFolder(const QString &path);
    void blacklistFolder(const QString &path);
    bool ignoreHiddenFiles() const;
    void setIgnoreHiddenFiles(bool ignore);
    void applyNetworkLimits(const Account *account);
    void applyGlobalProxyToAccounts();

    // The one folder of a command-line account set-up.
    bool addFolderFromCommandLine(AccountState *accountState, const QString &localPath,
                                  const QString &remotePath, Vfs::Mode vfsMode);

    // ---- scheduling
    void scheduleFolder(Folder *folder) override;
    void scheduleFolderForImmediateSync(Folder *folder) override;
    void scheduleAllFolders();
    QList<Folder *> scheduleQueue() const { return _syncQueue; }
    Folder *currentSyncFolder() const { return _runningFolder; }
    bool isAnySyncRunning() const;
    void setSyncEnabled(bool enabled) override;
    bool isSyncEnabled() const { return _syncEnabled; }
    void startScheduledSyncSoon();
    void unregisterFromShell(const QString &alias) override;
    // The wait before the next start as it stands now (for the benchmark and the tests).
    bool startTimerActive() const { return _startSyncTimer.isActive(); }
    int startTimerInterval() const { return _startSyncTimer.interval(); }
    // Changes the period of the time scheduler (5 s) and the ETag poll timer; tests only.
    void setTimerIntervalsForTesting(int timeSchedulerMs, int remotePollMs);

    // ---- remote changes
    bool pushNotificationsFilesReady(const Account *account) const;

    // ---- tray
    static void trayOverallStatus(const QList<Folder *> &folders, SyncResult::Status *status,
                                  bool *unresolvedConflicts, ProgressInfo **progress);
    static QString trayTooltipStatusString(SyncResult::Status syncStatus,
                                           bool hasUnresolvedConflicts, bool paused,
                                           ProgressInfo *progress);

    // ---- new folders
    QPair<PathValidityResult, QString>
    checkPathValidityForNewFolder(const QString &path, const QUrl &serverUrl = QUrl()) const;
    QString findGoodPathForNewSyncFolder(const QString &basePath, const QUrl &serverUrl,
                                         ExistingPathPolicy policy);
    bool startFromScratch(const QString &localFolder);

    // ---- shares and accounts
    void leaveShare(const QString &localFile);
    void removeE2eFiles(const AccountPtr &account) const;

    // ---- shell integration: the shell extensions' socket and the navigation-pane entries,
    // both made with the folder manager and fed by it.
    SocketApi *socketApi() const { return _socketApi; }
    NavigationPaneHelper *navigationPaneHelper() const { return _navigationPaneHelper; }

signals:
    void folderSyncStateChange(ZAV::Folder *folder);
    void folderListChanged(const ZAV::Folder::Map &map);
    void scheduleQueueChanged();
    void wipeDone(ZAV::AccountState *accountState, bool success);

public slots:
    void forceSyncForFolder(ZAV::Folder *folder) override;
    void slotAccountStateChanged();
    void slotServerVersionChanged(ZAV::Account *account);
    void slotScheduleETagJob(const QString &alias, ZAV::RequestEtagJob *job) override;
    void slotSyncOnceFileUnlocks(const QString &path) override;
    void slotScheduleAppRestart();
    void slotSetupPushNotifications(const ZAV::Folder::Map &map);
    void slotLeaveShare(const QString &localFile, const QByteArray &folderToken = QByteArray());
    void slotWipeFolderForAccount(ZAV::AccountState *accountState);
    void slotRemoveFoldersForAccount(ZAV::AccountState *accountState);
    void slotAccountRemoved(ZAV::AccountState *accountState);

private slots:
    void slotFolderSyncStarted();
    void slotFolderSyncFinished(const ZAV::SyncResult &result);
    void slotFolderSyncPaused(ZAV::Folder *folder, bool paused);
    void slotFolderCanSyncChanged();
    void slotForwardFolderSyncStateChange();
    void slotStartScheduledFolderSync();
    void slotScheduleFolderByTime();
    void slotEtagPollTimerTimeout();
    void slotRunOneEtagJob();
    void slotEtagJobDestroyed(QObject *object);
    void slotWatchedFileUnlocked(const QString &path);
    void slotConnectToPushNotifications(ZAV::Account *account);
    void slotProcessFilesPushNotification(ZAV::Account *account);

private:
    void setupFoldersHelper(QSettings &settings, const AccountStatePtr &account,
                            const QStringList &ignoreKeys, bool backwardsCompatible,
                            bool foldersWithPlaceholders);
    // The steps of setupFoldersHelper and setupLegacyFolder.
    void addFolderWithJournalMovedIn(FolderDefinition definition, const QString &defaultJournalPath,
                                     const AccountStatePtr &account);
    void addFolderOfRecord(const QSettings &settings, const FolderDefinition &definition,
                           const AccountStatePtr &account, bool backwardsCompatible,
                           bool foldersWithPlaceholders);
    void setupLegacyFolder(const QString &fileNamePath, AccountState *accountState);
    void migrateLegacyFolder(QSettings &settings, const QString &alias, AccountState *accountState);
    Folder *addFolderInternal(FolderDefinition folderDefinition, AccountState *accountState,
                              std::unique_ptr<Vfs> vfs);
    void scheduleFolderNext(Folder *folder);
    void runEtagJobIfPossible(Folder *folder);
    void registerFolderWithSocketApi(Folder *folder);
    // The shell integration's side of the folder manager (folderman_shell.cpp): made in the
    // constructor; a folder's file states reach the shell extensions while it is loaded.
    void setUpShellIntegration();
    void connectFolderToShell(Folder *folder);
    void disconnectFolderFromShell(Folder *folder);
    void updateFolderViewInShell(Folder *folder);
    void requestNavigationPaneUpdate();
    // Drops the folder from the queue; true when it was queued.
    bool dequeue(Folder *folder);
    // Deletes the folder now, or once the run it was told to abort has reported its end.
    void deleteFolderAfterRun(Folder *folder, bool wasBusy);
    QList<Folder *> foldersOf(const AccountState *accountState) const;

    QSet<Folder *> _pausedFolders;
    Folder::Map _folderMap;
    QString _configDirPath;
    QPointer<Folder> _runningFolder;
    QPointer<Folder> _lastRunFolder;
    bool _syncEnabled = true;
    QSet<QString> _tooNewAliases;
    QTimer _remotePollTimer;
    QPointer<RequestEtagJob> _runningEtagJob;
    std::unique_ptr<LockWatcher> _lockWatcher;
    QTimer _timeSchedulerTimer;
    QList<Folder *> _syncQueue;
    QTimer _startSyncTimer;
    bool _startNextImmediately = false;
    QPointer<UpdateE2eeFolderUsersMetadataJob> _leaveShareJob;
    bool _restartRequested = false;
    std::unique_ptr<FolderManAccountAdapter> _accountAdapter;
    // Folders taken out of the map whose aborted run has not reported its end yet.
    QSet<Folder *> _foldersAwaitingDeletion;
    // Children of the folder manager, so they go after the folders have been unloaded.
    SocketApi *_socketApi = nullptr;
    NavigationPaneHelper *_navigationPaneHelper = nullptr;

    static FolderMan *_instance;
};

} // namespace ZAV
