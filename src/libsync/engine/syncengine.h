#pragma once

#include "tavrelsynclib.h"

#include "account/account.h"
#include "base/progressdispatcher.h"
#include "base/syncfileitem.h"
#include "base/syncoptions.h"
#include "stopwatch.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QMultiMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <set>

class ExcludedFiles;

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcEngine)

    class CleanupPollsJob;
class DelayedSyncRuns;
class DiscoveryPhase;
class ProcessDirectoryJob;
class SyncFileStatusTracker;
class SyncJournalDb;
class TesselPropagator;
class Vfs;

// What a run leaves for its owner: whether another run should follow.
enum AnotherSyncNeeded {
    NoFollowUpRun = 0,
    // Soon after this one.
    FollowUpRunNow = 1,
    // The run did not start; try again later.
    FollowUpRunLater = 2,
};

namespace LocalDiscoveryEnums {
Q_NAMESPACE_EXPORT(TAVRELSYNC_EXPORT)

// How the next run reads the local tree.
enum LocalDiscoveryStyle {
    // The whole tree from the disk.
    FilesystemOnly = 0,
    // Only the folders shouldDiscoverLocally() names; the rest from the journal.
    DatabaseAndFilesystem = 1,
};
Q_ENUM_NS(LocalDiscoveryStyle)
} // namespace LocalDiscoveryEnums

using LocalDiscoveryStyle = LocalDiscoveryEnums::LocalDiscoveryStyle;

// One synchronisation run after the other of one local folder against one server folder,
// with one journal: discovery of what changed on both sides, one instruction per changed
// path, the hand-over to the propagator, and the reports of items, progress, per-file shell
// states and the end of each run. Lives on the main thread; owners start a run with a queued
// invocation of startSync. Only one engine of a process runs at a time.
class TAVRELSYNC_EXPORT SyncEngine : public QObject
{
    Q_OBJECT

public:
    // Restricts a run to one file, listed in its own folder.
    struct TAVRELSYNC_EXPORT SingleItemDiscoveryOptions
    {
        SingleItemDiscoveryOptions();
        SingleItemDiscoveryOptions(const SingleItemDiscoveryOptions &other);
        SingleItemDiscoveryOptions(SingleItemDiscoveryOptions &&other) noexcept;
        SingleItemDiscoveryOptions &operator=(const SingleItemDiscoveryOptions &other);
        SingleItemDiscoveryOptions &operator=(SingleItemDiscoveryOptions &&other) noexcept;
        ~SingleItemDiscoveryOptions();

        bool isValid() const;

        // Relative to the folder's root; "/" for the root itself.
        QString directoryPath;
        QString filePath;
        // May be null when the folder is the root.
        SyncFileItemPtr directoryItem;
    };

    // localPath must end with '/'; remotePath is relative to the account's WebDAV root. The
    // journal is not owned and must outlive the engine.
    SyncEngine(AccountPtr account, const QString &localPath, const SyncOptions &options,
               const QString &remotePath, SyncJournalDb *journal);
    ~SyncEngine() override;

    bool isSyncRunning() const { return _syncRunning; }
    SyncOptions syncOptions() const { return _syncOptions; }
    bool ignoreHiddenFiles() const { return _ignoreHiddenFiles; }

    ExcludedFiles &excludedFiles() { return *_excludedFiles; }
    SyncFileStatusTracker &syncFileStatusTracker() { return *_syncFileStatusTracker; }
    ProgressInfo *progressInfo() const { return _progressInfo.get(); }

    AccountPtr account() const { return _account; }
    QString localPath() const { return _localPath; }
    SyncJournalDb *journal() const { return _journal; }
    // The propagator of the current or the last run, until the next run or finalize.
    QSharedPointer<TesselPropagator> getPropagator() const { return _propagator; }

    AnotherSyncNeeded isAnotherSyncNeeded() const { return _anotherSyncNeeded; }
    LocalDiscoveryStyle lastLocalDiscoveryStyle() const { return _lastLocalDiscoveryStyle; }
    const SingleItemDiscoveryOptions &singleItemDiscoveryOptions() const
    {
        return _singleItemDiscoveryOptions;
    }

    // Whether discovery reads the folder (relative path, "" for the root) from the disk.
    bool shouldDiscoverLocally(const QString &path) const;
    // Whether the path was written by the propagator during the last three seconds.
    bool wasFileTouched(const QString &fn) const;

    // The delayed runs for files that cannot be synchronised yet.
    DelayedSyncRuns &delayedSyncRuns() { return *_delayedSyncRuns; }

    // Converts every recorded file of the folder to a placeholder.
    static void switchToVirtualFiles(const QString &localPath, SyncJournalDb &journal, Vfs &vfs);
    // Forgets the folder's virtual files and removes the dehydrated ones from the disk.
    static void wipeVirtualFiles(const QString &localPath, SyncJournalDb &journal, Vfs &vfs);

    // A file modified more recently than this is still being written and waits for a later
    // upload; the console program sets it to 0. The very setting the upload jobs read.
    static std::chrono::milliseconds &minimumFileAgeForUpload;

    // How long a question to the owner before propagation waits for its answer; the run then
    // goes on as if nobody had been asked (see the two prompt signals).
    void setPromptTimeout(std::chrono::milliseconds timeout) { _promptTimeout = timeout; }
    std::chrono::milliseconds promptTimeout() const { return _promptTimeout; }

signals:
    // The server folder's ETag, once in the engine's life.
    void rootEtag(const QByteArray &etag, const QDateTime &time);
    // Receivers may change the list; what they leave is propagated.
    void aboutToPropagate(ZAV::SyncFileItemVector &items);
    void itemCompleted(const ZAV::SyncFileItemPtr &item, ZAV::ErrorCategory category);
    // The progress object lives in the engine: receivers read it during the call.
    void transmissionProgress(const ZAV::ProgressInfo &progress);
    void itemDiscovered(const ZAV::SyncFileItemPtr &item);
    void syncError(const QString &message,
                   ZAV::ErrorCategory category = ZAV::ErrorCategory::GenericError);
    void addErrorToGui(ZAV::SyncFileItem::Status status, const QString &errorMessage,
                       const QString &subject, ZAV::ErrorCategory category);
    void finished(bool success);
    void started();
    // The owner answers through f: true cancels the run, false goes on. It may answer later;
    // the run waits until then, at most promptTimeout(). Unconnected, or unanswered in time,
    // each question takes the answer that deletes nothing: a mass deletion cancels the run,
    // the read-only leftovers stay and the run goes on.
    void aboutToRemoveAllFiles(ZAV::SyncFileItem::Direction direction,
                               const std::function<void(bool)> &f);
    void aboutToRemoveRemnantsReadOnlyFolders(const QList<ZAV::SyncFileItemPtr> &folders,
                                              const QString &localPath,
                                              const std::function<void(bool)> &f);
    void newBigFolder(const QString &folder, bool isExternal);
    void existingFolderNowBig(const QString &folder);
    void seenLockedFile(const QString &fileName);
    void lockFileDetected(const QString &lockFile);
    // A local path this run left for the next one, which must look at it again.
    void heldForNextRun(const QString &fileName);

public slots:
    void setSingleItemDiscoveryOptions(
        const ZAV::SyncEngine::SingleItemDiscoveryOptions &singleItemDiscoveryOptions);
    void startSync();
    void abort();
    void setNetworkLimits(int upload, int download);
    void setSyncOptions(const ZAV::SyncOptions &options) { _syncOptions = options; }
    void setIgnoreHiddenFiles(bool ignore) { _ignoreHiddenFiles = ignore; }
    void setLocalDiscoveryOptions(ZAV::LocalDiscoveryEnums::LocalDiscoveryStyle style,
                                  std::set<QString> paths);
    void setLocalDiscoveryOptions(ZAV::LocalDiscoveryEnums::LocalDiscoveryStyle style);
    void addAcceptedInvalidFileName(const QString &filePath);

private slots:
    void slotFolderDiscovered(bool local, const QString &folder);
    void slotRootEtagReceived(const QByteArray &etag, const QDateTime &time);
    void slotItemDiscovered(const ZAV::SyncFileItemPtr &item);
    void slotNewItem(const ZAV::SyncFileItemPtr &item);
    void slotItemCompleted(const ZAV::SyncFileItemPtr &item, ZAV::ErrorCategory category);
    void slotDiscoveryFinished();
    void slotPropagationFinished(ZAV::SyncFileItem::Status status);
    void slotProgress(const ZAV::SyncFileItem &item, qint64 current);
    void slotCleanPollsJobAborted(const QString &error, ZAV::ErrorCategory category);
    void detectFileLock(const ZAV::SyncFileItemPtr &item);
    void slotAddTouchedFile(const QString &fn);
    void slotClearTouchedFiles();
    void slotSummaryError(const QString &message);
    void slotInsufficientLocalStorage();
    void slotInsufficientRemoteStorage();
    void slotScheduleFilesDelayedSync();
    void slotUnscheduleFilesDelayedSync();
    void slotCleanupScheduledSyncTimers();
    void remnantReadOnlyFolderDiscovered(const ZAV::SyncFileItemPtr &item);

private:
    // The steps of startSync, in their order; a step that returns false has ended the run.
    bool startCleanupOfPollsFirst();
    void scheduleOutdatedEncryptedFoldersForDiscovery();
    void resetRunState();
    void stopBeforeDiscovery(const QString &message);
    bool localFolderReadyForRun();
    bool openJournalForRun();
    void reportDiscoveryStart();
    bool configureDiscoveryPhase(DiscoveryPhase *phase, const QStringList &selectiveSyncBlackList);
    QString invalidFilenamePatternForServer() const;
    void connectDiscoveryPhase(DiscoveryPhase *phase);
    ProcessDirectoryJob *createRootDiscoveryJob(DiscoveryPhase *phase);
    PinState singleItemBasePinState(const QString &directory, bool known) const;

    void unlockLeftOverEncryptedFolders();
    void finalize(bool success);
    void emitProgress();
    // The steps of finishSync.
    void takeFollowUpRunsOfDiscovery();
    TesselPropagator *createPropagator();
    void handleMetadataOnlyItem(const SyncFileItemPtr &item);
    // The steps of handleMetadataOnlyItem.
    void recordLocalMetadata(const SyncFileItem &item);
    void applyLockToReadOnly(const SyncFileItem &item, const QString &filePath);
    void failMetadataOnlyItem(const SyncFileItemPtr &item, const QString &message);
    bool checkErrorBlacklisting(SyncFileItem &item);
    void processCaseClashConflictsBeforeDiscovery();
    void restoreOldFiles(SyncFileItemVector &syncItems);
    void deleteStaleDownloadInfos(const SyncFileItemVector &syncItems);
    void deleteStaleUploadInfos(const SyncFileItemVector &syncItems);
    void deleteStaleErrorBlacklistEntries(const SyncFileItemVector &syncItems);
    void conflictRecordMaintenance();
    void caseClashConflictRecordMaintenance();
    QString fullLocalPath(const QString &relativePath) const { return _localPath + relativePath; }

    void finishSync();
    bool handleMassDeletion();
    void handleRemnantReadOnlyFolders();
    void cancelSyncOrContinue(bool cancel);
    // Asks through the emitter when the signal has a receiver; without one, or without an
    // answer in time, goes on with unansweredCancels as the answer.
    template<typename Emitter>
    void promptUserBeforePropagation(const QMetaMethod &signal, bool unansweredCancels,
                                     Emitter &&emitter);

    static bool s_anySyncRunning;

    SyncFileItemVector _syncItems;
    AccountPtr _account;
    bool _hasItemsToPropagate = false;
    bool _syncRunning = false;
    QString _localPath;
    QString _remotePath;
    QByteArray _lastRootEtag;
    SyncJournalDb *_journal;
    std::unique_ptr<DiscoveryPhase> _discoveryPhase;
    QSharedPointer<TesselPropagator> _propagator;
    QSet<QString> _bulkUploadBlacklist;
    QSet<QString> _conflictFilesSeen;
    std::unique_ptr<ProgressInfo> _progressInfo;
    std::unique_ptr<ExcludedFiles> _excludedFiles;
    std::unique_ptr<SyncFileStatusTracker> _syncFileStatusTracker;
    Utility::StopWatch _stopWatch;
    bool _keptItemSeen = false;
    bool _removalSeen = false;
    bool _ignoreHiddenFiles = false;
    int _uploadLimit = 0;
    int _downloadLimit = 0;
    SyncOptions _syncOptions;
    AnotherSyncNeeded _anotherSyncNeeded = NoFollowUpRun;
    QMultiMap<QElapsedTimer, QString> _touchedFiles;
    QElapsedTimer _folderProgressTimer;
    QTimer _clearTouchedFilesTimer;
    QSet<QString> _reportedSummaryErrors;
    LocalDiscoveryStyle _lastLocalDiscoveryStyle = LocalDiscoveryEnums::FilesystemOnly;
    LocalDiscoveryStyle _localDiscoveryStyle = LocalDiscoveryEnums::FilesystemOnly;
    std::set<QString> _localDiscoveryPaths;
    QStringList _acceptedInvalidFileNames;
    // Owned through the QObject tree.
    DelayedSyncRuns *_delayedSyncRuns;
    SingleItemDiscoveryOptions _singleItemDiscoveryOptions;
    QList<SyncFileItemPtr> _remnantReadOnlyFolders;

    // The clean-up of pending uploads before a run, while it is under way.
    QPointer<CleanupPollsJob> _cleanupPollsJob;
    // Set when a clean-up has just ended, so that the start it leads to does not clean up
    // again: an entry that the clean-up had to keep would otherwise start it over and over.
    bool _pollsCleanedUp = false;
    // Held while the owner is asked before propagation; dropped once answered or the run
    // ended. The answer only counts while it is held; its timer, the answer's deadline, goes
    // with it.
    std::shared_ptr<QTimer> _promptGuard;
    std::chrono::milliseconds _promptTimeout = std::chrono::minutes(10);
    // The phase of the last run, until its deferred deletion.
    QPointer<DiscoveryPhase> _abandonedPhase;
};

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::SyncEngine::SingleItemDiscoveryOptions)
