#pragma once

#include "accounts/accountstate.h"
#include "base/progressdispatcher.h"
#include "base/syncfileitem.h"
#include "base/syncresult.h"
#include "engine/localdiscoverytracker.h"
#include "engine/syncengine.h"
#include "folders/folderdefinition.h"
#include "folders/folderwatcher.h"
#include "syncjournaldb.h"
#include "vfs.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QMessageBox;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcFolder)

class RequestEtagJob;
class SyncRunFileLog;

// One synchronised folder of the desktop program: a local folder bound to a server folder of
// one account, with its journal, its sync engine and its virtual-files backend. It runs one
// synchronisation after the other when its folder manager asks, turns each run into a result,
// reacts to local changes and to the engine's questions, locks files that office programs
// hold open, and switches virtual files on and off. Lives on the main thread; the folder
// manager makes and deletes it, everybody else keeps a pointer.
class Folder : public QObject
{
    Q_OBJECT

public:
    using Map = QMap<QString, Folder *>;

    enum ChangeReason {
        Other = 0,
        // A file that another program held locked became free.
        UnLock = 1,
    };
    Q_ENUM(ChangeReason)

    // The kinds of the activity lines a run leaves.
    enum class LogStatus {
        Remove = 0,
        Rename = 1,
        Move = 2,
        New = 3,
        Error = 4,
        Conflict = 5,
        Updated = 6,
        FileLocked = 7,
    };

    // Builds and wires everything a run needs. The backend must be there: callers make it
    // with createVfsOrFallBackToOff, so a missing plug-in arrives here as "off".
    Folder(const FolderDefinition &definition, AccountState *accountState, std::unique_ptr<Vfs> vfs,
           QObject *parent = nullptr);
    ~Folder() override;

    // ---- what the folder is
    AccountState *accountState() const { return _accountState.data(); }
    const FolderDefinition &definition() const { return _definition; }
    // The folder's entry in the file manager's navigation pane; saved with the definition.
    void setNavigationPaneClsid(const QUuid &clsid) { _definition.navigationPaneClsid = clsid; }
    QString alias() const { return _definition.alias; }
    // The canonical local path, ending in "/".
    QString path() const { return _canonicalLocalPath; }
    // The local path without its trailing "/" (a drive root keeps "C:").
    QString cleanPath() const;
    // The local path as the user reads it: below the home folder without it, native separators.
    QString shortGuiLocalPath() const;
    // The server folder below the account's WebDAV root: "/" or "/a/b".
    QString remotePath() const { return _definition.targetPath; }
    QString remotePathTrailingSlash() const;
    QUrl remoteUrl() const;
    // The server folder without its leading "/", or the application's name for the root.
    QString shortGuiRemotePathOrAppName() const;

    bool syncPaused() const { return _definition.paused; }
    // Not paused, and the account is connected.
    bool canSync() const;
    // The engine runs, or the backend hydrates a file.
    virtual bool isBusy() const;
    SyncResult syncResult() const { return _syncResult; }

    bool ignoreHiddenFiles() const { return _definition.ignoreHiddenFiles; }
    // Not saved here: the folder manager saves the record afterwards.
    void setIgnoreHiddenFiles(bool ignore);
    bool virtualFilesEnabled() const;
    bool supportsSelectiveSync() const;
    bool isFileExcludedRelative(const QString &relativePath) const;

    SyncJournalDb *journalDb() { return &_journal; }
    // The root ETag request of the folder while it exists.
    RequestEtagJob *etagJob() const;
    SyncEngine &syncEngine() { return *_engine; }
    Vfs &vfs() { return *_vfs; }

    // The settings window waits with a switch of virtual files until a run has ended.
    bool isVfsOnOffSwitchPending() const { return _vfsOnOffSwitchPending; }
    void setVfsOnOffSwitchPending(bool pending) { _vfsOnOffSwitchPending = pending; }

    // ---- the record in the configuration file
    void saveToSettings() const;
    void removeFromSettings() const;
    void setSaveInFoldersGroup() { _saveInFoldersGroup = true; }
    void setSaveInFoldersWithPlaceholdersGroup() { _saveInFoldersWithPlaceholdersGroup = true; }

    // ---- state the user changes
    void setSyncPaused(bool paused);
    // The server's version is not supported: the folder pauses until it is again. A folder
    // the user paused stays paused either way; this pause is never stored.
    void setSyncPausedForServerVersion(bool unsupported);
    void acceptInvalidFileName(const QString &filePath);
    void acceptCaseClashConflictFileName(const QString &relativePath);

    // Selective sync: folder-relative paths; the lists hold them with one trailing "/".
    void blacklistPath(const QString &path);
    void whitelistPath(const QString &path);
    // An older block list held paths with a leading "/".
    void migrateBlockListPath(const QString &legacyPath);
    void appendPathToSelectiveSyncList(const QString &path,
                                       SyncJournalDb::SelectiveSyncListType type);
    void removePathFromSelectiveSyncList(const QString &path,
                                         SyncJournalDb::SelectiveSyncListType type);

    // Removes the journal, its side files and the backend's registration, when the folder
    // goes together with its data.
    virtual void wipeForRemoval();

    // ---- runs
    // The scheduler queued the folder.
    void prepareToSync();
    // Asks the scheduler for a run in a little while (the age a file needs for its upload).
    void scheduleThisFolderSoon();
    SyncOptions buildSyncOptions() const;
    void applyNetworkLimits();

    // What the scheduler reads of past runs.
    int consecutiveFailingSyncs() const { return _consecutiveFailingSyncs; }
    int consecutiveFollowUpSyncs() const { return _consecutiveFollowUpSyncs; }
    qint64 msecSinceLastSync() const { return _timeSinceLastSyncDone.elapsed(); }
    qint64 msecLastSyncDuration() const { return _lastSyncDuration; }

    // The time between periodic full readings of the local folder, read once per process;
    // negative: none.
    static qint64 fullLocalDiscoveryIntervalMsec();

    // ---- local changes
    // Makes the directory watcher of the local folder and binds it, unless the folder has one
    // or its local folder does not exist.
    void registerFolderWatcher();
    // Null until registered.
    FolderWatcher *folderWatcher() const { return _folderWatcher.data(); }

    // ---- virtual files
    void setVirtualFilesEnabled(bool enabled);
    void switchToVirtualFiles();
    // After loading: the record learns of a conversion to placeholders made at start.
    void processSwitchedToVirtualFiles();
    void setRootPinState(PinState state);

public slots:
    // The scheduler starts a run; the paths are not used.
    void startSync(const QStringList &pathList = QStringList());
    void slotTerminateSync();
    void setSilenceErrorsUntilNextSync(bool silence) { _silenceErrorsUntilNextSync = silence; }

    void slotRunEtagJob();
    void etagRetrieved(const QByteArray &etag, const QDateTime &time);
    void etagRetrievedFromSyncEngine(const QByteArray &etag, const QDateTime &time);

    int slotDiscardDownloadProgress();
    int downloadInfoCount();
    int errorBlackListEntryCount();
    void slotWipeErrorBlacklist();

    void slotWatchedPathChanged(QStringView path, ZAV::Folder::ChangeReason reason);
    void disconnectFolderWatcher();
    void schedulePathForLocalDiscovery(const QString &relativePath);
    void slotNextSyncFullLocalDiscovery();
    void slotWatcherUnreliable(const QString &message);

    // Office programs' lock files appeared or went; the paths are absolute.
    void slotFilesLockImposed(const QSet<QString> &files);
    void slotLockedFilesFound(const QSet<QString> &files);
    void slotFilesLockReleased(const QSet<QString> &files);

    // The user opened a placeholder through the program: the next run downloads it.
    void implicitlyHydrateFile(const QString &relativePath);

    // Keeps the local copies of end-to-end encrypted folders off the disk.
    void removeLocalE2eFiles();

signals:
    void syncStateChange();
    void syncStarted();
    void syncFinished(const ZAV::SyncResult &result);
    void progressInfo(const ZAV::ProgressInfo &progress);
    void newBigFolderDiscovered(const QString &path);
    void syncPausedChanged(ZAV::Folder *folder, bool paused);
    void canSyncChanged();
    void watchedFileChangedExternally(const QString &path);

private slots:
    void slotSyncStarted();
    void slotSyncFinished(bool success);
    void slotEmitFinishedDelayed();
    void slotScheduleThisFolder();
    void slotItemCompleted(const ZAV::SyncFileItemPtr &item, ZAV::ErrorCategory category);
    void slotSyncError(const QString &message, ZAV::ErrorCategory category);
    void slotAddErrorToGui(ZAV::SyncFileItem::Status status, const QString &errorMessage,
                           const QString &subject, ZAV::ErrorCategory category);
    void slotTransmissionProgress(const ZAV::ProgressInfo &progress);
    void slotFolderConflicts(const QString &folder, const QStringList &conflictPaths);
    void slotLogPropagationStart();

    void slotAboutToRemoveAllFiles(ZAV::SyncFileItem::Direction direction,
                                   const std::function<void(bool)> &callback);
    void slotNeedToRemoveRemnantsReadOnlyFolders(const QList<ZAV::SyncFileItemPtr> &folders,
                                                 const QString &localPath,
                                                 const std::function<void(bool)> &callback);
    void slotNewBigFolderDiscovered(const QString &path, bool isExternal);
    void slotExistingFolderNowBig(const QString &path);

    void slotCapabilitiesChanged();
    void slotTermsOfServiceChanged(const ZAV::AccountPtr &account, ZAV::AccountState::State state);

    void slotHydrationStarts();
    void slotHydrationDone();
    void slotHydrationFailed(int errorCode, int statusCode, const QString &errorString,
                             const QString &fileName);

private:
    // The step of removeLocalE2eFiles that finds the folders to keep off the disk.
    QStringList topMostEncryptedFolders(bool *listed);
    void checkLocalPath();
    // Who paused the folder: only the user's pause is stored, the others are lifted with
    // their cause.
    enum class PauseCause { User, TermsOfService, ServerVersion };
    void applySyncPaused(bool paused, PauseCause cause);
    void connectEngine();
    void upgradeVfsModeOnConstruction();
    void startVfs();
    void correctPlaceholderFiles();
    void setSyncState(SyncResult::Status status);
    bool filesLockAvailable() const;
    void connectWatcherLockReports();
    FolderDefinition definitionToSave() const;
    QString unavailableVfsModeText() const;
    QString folderRelativeLockPath(const QString &absolutePath) const;

    void showSyncResultPopup();
    void createGuiLog(const QString &file, LogStatus status, int count,
                      const QString &renameTarget = QString());
    void postToUser(const QString &message) const;
    // Lists a big folder for the user's decision; false when the list cannot be read.
    bool addToUndecidedList(const QString &entry);
    void warnOnNewExcludedItem(const SyncJournalFileRecord &record, const QString &relativePath);

    // One lock or unlock request for a file; its own answer, not another file's, ends it.
    void requestLockState(const SyncJournalFileRecord &record, SyncFileItem::LockStatus status,
                          SyncFileItem::LockOwnerType ownerType);

    AccountStatePtr _accountState;
    FolderDefinition _definition;
    QString _canonicalLocalPath;

    SyncResult _syncResult;
    SyncJournalDb _journal;
    std::unique_ptr<SyncEngine> _engine;
    QPointer<RequestEtagJob> _requestEtagJob;
    QByteArray _lastEtag;
    QElapsedTimer _timeSinceLastSyncDone;
    QElapsedTimer _timeSinceLastSyncStart;
    QElapsedTimer _timeSinceLastFullLocalDiscovery;
    qint64 _lastSyncDuration = 0;
    int _consecutiveFailingSyncs = 0;
    int _consecutiveFollowUpSyncs = 0;

    QTimer _scheduleSelfTimer;
    bool _saveInFoldersGroup = false;
    bool _saveInFoldersWithPlaceholdersGroup = false;
    bool _vfsOnOffSwitchPending = false;
    bool _hasSwitchedToVfs = false;
    bool _silenceErrorsUntilNextSync = false;
    PauseCause _pauseCause = PauseCause::User;
    // The stored mode whose backend could not be made (Off when there is none): the folder
    // holds the "off" backend, keeps the mode in its record and runs nothing, since its
    // placeholders would pass for the user's own files.
    Vfs::Mode _unavailableVfsMode = Vfs::Off;

    std::unique_ptr<SyncRunFileLog> _fileLog;
    QPointer<FolderWatcher> _folderWatcher;
    std::unique_ptr<LocalDiscoveryTracker> _localDiscoveryTracker;
    QSharedPointer<Vfs> _vfs;
    // The open mass-deletion question; it goes with the folder.
    QPointer<QMessageBox> _removeAllFilesBox;
};

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::Folder *)
