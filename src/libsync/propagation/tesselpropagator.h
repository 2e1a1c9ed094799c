#pragma once

#include "tavrelsynclib.h"

#include "base/syncfileitem.h"
#include "base/syncoptions.h"
#include "findfile.h"
#include "propagation/bandwidthmanager.h"
#include "result.h"
#include "services/clientstatusreportingcommon.h"
#include "vfs.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QStack>
#include <QString>
#include <QVector>

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>

class ExcludedFiles;

namespace ZAV {

class PropagateDirectory;
class PropagateItemJob;
class PropagateRootDirectory;
class PropagatorCompositeJob;
class PropagatorJob;
class SyncJournalDb;
class TransferLane;

// Carries out what one synchronisation run decided: turns the run's sorted items into a tree
// of jobs that mirrors the folder tree, runs the jobs on the main loop with a bounded number
// in flight, offers the jobs their shared services, reports every finished item and the end
// of the run, and can abort the run. One exists per run.
class TAVRELSYNC_EXPORT TesselPropagator : public QObject
{
    Q_OBJECT

public:
    enum DiskSpaceResult {
        DiskSpaceEnough = 0,
        // Enough for now, but not once the running downloads have written their data and the
        // reserve is kept.
        DiskSpaceBelowLimit = 1,
        DiskSpaceBelowCritical = 2,
    };
    Q_ENUM(DiskSpaceResult)

    // The block list belongs to the engine and outlives the run.
    TesselPropagator(AccountPtr account, const QString &localDir, const QString &remoteFolder,
                     SyncJournalDb *journal, QSet<QString> &bulkUploadBlackList);
    ~TesselPropagator() override;

    // Not owned; the jobs read and write it directly.
    SyncJournalDb *const _journal;

    // Written by the engine after construction; 0 means unlimited, a positive value bytes per
    // second, a negative value the negated percentage of the measured speed.
    int _downloadLimit = 0;
    int _uploadLimit = 0;
    BandwidthManager _bandwidthManager;
    // Where small downloads go from, in turn, each made for the first that takes it: the
    // network layer parses each answer's headers on its manager's thread, a byte at a time,
    // which for small files keeps one such thread as busy as everything else a download does.
    std::array<std::shared_ptr<TransferLane>, 2> _downloadLanes;
    size_t _nextDownloadLane = 0;

    bool _abortRequested = false;

    bool _anotherSyncNeeded = false;

    // Guessed free quota per server folder, lowered by uploads that the server refused.
    QHash<QString, qint64> _folderQuota;

    // Adapted by the chunked upload.
    qint64 _chunkSize = 10 * 1000 * 1000;

    // Journal path of a folder renamed in this run -> its new path.
    QMap<QString, QString> _renamedDirectories;

    // A folder removed or replaced in this run that must stay for now: something in it is
    // still to be moved out, or discovery could not read a folder in it. Its removal would
    // take along what the move was to keep, or what nobody here has seen.
    bool folderMustStayForNow(const SyncFileItem &folder) const;
    // Work on entries of the folder that is still to come when the folder's own job ends: a
    // move out of it (by the old place of its entry) that has not happened, or an upload that
    // waits for the bulk job.
    bool workBelowFolderPending(const SyncFileItem &folder) const;
    // The old places, by their journal paths, of the renames that keep the folder and whose
    // new place clashes here in case only with another name: they wait for the user. Empty
    // when anything else keeps the folder too.
    QStringList renameSourcesHeldByACaseClash(const SyncFileItem &folder);
    // A rename of the run onto a folder above the path has not been carried out: nothing can
    // come down there. True when that rename waits for a case clash at its new place.
    std::optional<bool> renameNotCarriedOutAbove(const QString &path);
    // The folders, by their journal paths, that discovery could not read.
    void setUnreadFolders(const QStringList &folders) { _unreadFolders = folders; }
    // The rename of the item has been carried out.
    void renameCarriedOut(const SyncFileItem &item);
    // The item that was to take its local path away in this run failed: the path stays.
    void localPathStays(const SyncFileItem &item) { _localPathsLeaving.remove(item._file); }

    AccountPtr account() const { return _account; }

    // Both end in '/'.
    const QString &localPath() const { return _localDir; }
    const QString &remotePath() const { return _remoteFolder; }

    // Folder-relative paths carry no leading '/'.
    QString fullLocalPath(const QString &tmp_file_name) const { return _localDir + tmp_file_name; }
    QString fullRemotePath(const QString &tmp_file_name) const
    {
        return _remoteFolder + tmp_file_name;
    }
    // A full server path as the journal knows it: relative to the remote folder.
    QString fulllRemotePathToPathInSyncJournalDb(const QString &fullRemotePath) const;

    const SyncOptions &syncOptions() const { return _syncOptions; }
    void setSyncOptions(const SyncOptions &syncOptions);

    // The folder's exclude rules, which the engine owns; null when the owner gives none.
    const ExcludedFiles *excludedFiles() const { return _excludedFiles; }
    void setExcludedFiles(const ExcludedFiles *excludedFiles) { _excludedFiles = excludedFiles; }

    // Transfers below this size count as likely to finish quickly.
    static constexpr qint64 smallFileSize() { return 100 * 1024; }

    // Passes of the scheduler that are asked for within this time are served by one; 0 (the
    // default): the pass follows on the next turn of the event loop, serving all that asked
    // before it.
    static std::chrono::milliseconds schedulingDelay;

    // The jobs with an asynchronous operation in flight, once per operation; the jobs enter
    // and leave it themselves.
    const QList<PropagateItemJob *> &activeJobs() const { return _activeJobList; }
    int activeJobCount() const { return static_cast<int>(_activeJobList.count()); }

    int hardMaximumActiveJob() const;
    int maximumActiveTransferJob() const;

    // The path after the renames of its folders done earlier in this run.
    QString adjustRenamedPath(const QString &original) const;

    void reportProgress(const SyncFileItem &item, qint64 bytes);

    // Commits the journal shortly, with whatever else asks for it meanwhile, for the records
    // of items that are done: a commit per item wrote the same pages of the journal file
    // again and again. What is written is there for every reader at once; it is on disk at
    // the latest journalCommitDelay later, and when the run ends.
    void commitJournalSoon(const QString &context);
    static constexpr std::chrono::milliseconds journalCommitDelay{100};

    // Counts one occurrence of the problem for the account's client status report.
    void reportClientStatus(ClientStatusReportingStatus status) const;

    // The job of one item, or null when the item needs none.
    virtual PropagateItemJob *createJob(const SyncFileItemPtr &item);

    // One job for all delayed uploads; null when there is no bulk job, and then they go the
    // single-upload way.
    virtual PropagatorJob *createBulkUploadJob(const std::deque<SyncFileItemPtr> &items);

    void start(SyncFileItemVector &&items);

    // Asks for a scheduling pass; requests within a few milliseconds share one.
    void scheduleNextJob();

    void abort();

    // How long an asynchronous abort may take before the tree is stopped synchronously.
    void setAbortTimeout(std::chrono::milliseconds timeout) { _abortTimeout = timeout; }

    bool isDelayedUploadItem(const SyncFileItemPtr &item) const;
    // Whether a folder above the path is end-to-end encrypted, as the journal knows it.
    bool hasEncryptedAncestor(const QString &path) const;
    const std::deque<SyncFileItemPtr> &delayedTasks() const { return _delayedTasks; }
    void setScheduleDelayedTasks(bool active) { _scheduleDelayedTasks = active; }
    void clearDelayedTasks() { _delayedTasks.clear(); }

    void addToBulkUploadBlackList(const QString &file);
    void removeFromBulkUploadBlackList(const QString &file);
    bool isInBulkUploadBlackList(const QString &file) const;

    DiskSpaceResult diskSpaceCheck() const;

    // Moves the local file aside under a conflict name and records where it came from; when
    // the server takes conflict files, the copy is uploaded in this run through `composite`.
    bool createConflict(const SyncFileItemPtr &item, PropagatorCompositeJob *composite,
                        QString *error = nullptr);
    // A placeholder that a program changed here (at `placeholder`, the item's file or its
    // suffixed name) goes aside under a conflict name of `plainName`, the file's name on the
    // server, and becomes a plain file of the user's. Nothing of it is uploaded in this run.
    // The copy's name, or the error text.
    Result<QString, QString> keepChangedPlaceholder(const SyncFileItemPtr &item,
                                                    const QString &placeholder,
                                                    const QString &plainName);

    // Keeps `temporaryDownloadedFile` as the case-clash copy of the item; nothing on success,
    // the error text otherwise.
    Optional<QString> createCaseClashConflict(const SyncFileItemPtr &item,
                                              const QString &temporaryDownloadedFile);

    // Writes the item's journal record, then its placeholder state.
    Result<Vfs::ConvertToPlaceholderResult, QString>
    updateMetadata(const SyncFileItem &item,
                   Vfs::UpdateMetadataTypes updateType = Vfs::AllMetadata);
    static Result<Vfs::ConvertToPlaceholderResult, QString>
    staticUpdateMetadata(const SyncFileItem &item, const QString &localDir, Vfs *vfs,
                         SyncJournalDb *journal, Vfs::UpdateMetadataTypes updateType);

    // The local file system ignores case, and the path names another entry than the one there.
    bool localFileNameClash(const QString &relFile);
    // The path, or a folder above it, clashes so.
    bool clashesOnTheWay(const QString &path);
    // Two entries whose names differ only in case: only one of them is reachable.
    bool hasCaseClashAccessibilityProblem(const QString &relFile);

    // Folders to upload whose parents are to be removed locally get their parents uploaded
    // again instead.
    static void adjustDeletedFoldersWithNewChildren(SyncFileItemVector &items);
    // A folder replaced here by a file while the server brought something new below it (which
    // discovery finds through the folders it removes, after the folder's own item): the file
    // goes aside as a conflict copy and the folder comes down, as when discovery sees the
    // change directly below it. Items in run order.
    static void adjustReplacedFoldersWithNewChildren(SyncFileItemVector &items);

signals:
    void newItem(const ZAV::SyncFileItemPtr &item);
    void itemCompleted(const ZAV::SyncFileItemPtr &item, ZAV::ErrorCategory category);
    void progress(const ZAV::SyncFileItem &item, qint64 bytes);
    void finished(ZAV::SyncFileItem::Status status);
    // A local file that another program holds open.
    void seenLockedFile(const QString &fileName);
    // A local change made by the run itself, announced before it is made.
    void touchedFile(const QString &fileName);
    void insufficientLocalStorage();
    void insufficientRemoteStorage();
    // A local path whose change this run leaves for the next one: that run has to look at it
    // again, also when it reads only the paths that changed.
    void heldForNextRun(const QString &fileName);

protected:
    // The single or chunked upload job for a file.
    PropagateItemJob *createUploadJob(const SyncFileItemPtr &item, bool deleteExisting);

private slots:
    void abortTimeout();
    void emitFinished(ZAV::SyncFileItem::Status status);
    void scheduleNextJobImpl();
    void commitPendingJournalChanges();

private:
    friend class PropagateItemJob;
    QList<PropagateItemJob *> _activeJobList;

    // Moves the local file aside under a conflict name of `baseName` and records where it came
    // from; the copy's name, or empty with the error.
    QString moveAsideAsConflict(const SyncFileItemPtr &item, const QString &localFile,
                                const QString &baseName, QString *error);

    // Whether the jobs in flight leave room for one more (the two parallelism limits).
    bool mayStartAnotherJob() const;

    using DirectoryStack = QStack<QPair<QString, PropagateDirectory *>>;

    // Where the building of the job tree stands while it walks the items in run order.
    struct JobTreeWalk
    {
        DirectoryStack directories;
        // Prepended: removals run in the reverse order of the items, the deepest first.
        QVector<PropagatorJob *> directoriesToRemove;
        QString removedDirectory;
        // The removed folder is one the server replaced by a file.
        bool removedDirectoryReplaced = false;
        QString maybeConflictDirectory;
    };

    // The steps of start, in their order.
    void keepOnlyItemsMatchingFileRegex(SyncFileItemVector &items) const;
    void noteRenamesAndLocalPathsLeaving(const SyncFileItemVector &items);
    void buildJobTree(const SyncFileItemVector &items);
    bool coveredByRemovedDirectory(const SyncFileItemPtr &item, JobTreeWalk &walk);
    bool insideConflictDirectory(const SyncFileItemPtr &item, JobTreeWalk &walk);
    void addFileJob(const SyncFileItemPtr &item, JobTreeWalk &walk);
    void holdForNextRun(const SyncFileItemPtr &item);
    static bool belowFolderMadeHereInThisRun(const DirectoryStack &directories);
    // A folder that this run creates here where nothing of its name stood (nor a folder).
    static bool isFolderNewHere(const SyncFileItemPtr &folder);

    void keepOldRecordsAbove(const DirectoryStack &directories);
    void startDirectoryPropagation(const SyncFileItemPtr &item, DirectoryStack &directories,
                                   QVector<PropagatorJob *> &directoriesToRemove,
                                   QString &removedDirectory, const SyncFileItemVector &items);
    void recordEncryptedFolderBeforeItsContents(const SyncFileItemPtr &item);
    void processE2eeMetadataMigration(const SyncFileItemPtr &item, DirectoryStack &directories);

    void pushDelayedUploadTask(const SyncFileItemPtr &item) { _delayedTasks.push_back(item); }
    void resetDelayedUploadTasks();

    bool _finishedEmited = false;
    AccountPtr _account;
    std::unique_ptr<PropagateRootDirectory> _rootJob;
    SyncOptions _syncOptions;
    const ExcludedFiles *_excludedFiles = nullptr;
    bool _jobScheduled = false;
    bool _journalCommitPending = false;
    const QString _localDir;
    const QString _remoteFolder;
    std::deque<SyncFileItemPtr> _delayedTasks;
    // Where the renames of the run start from, with where each goes, until each has been
    // carried out.
    QHash<QString, QString> _renameSourcesNotMoved;
    // Local paths that this run removes or renames away.
    QSet<QString> _localPathsLeaving;
    // What the local folders hold, for the case-clash checks: each folder read once per run,
    // and the run's own changes noted as it announces them (touchedFile).
    Platform::EntryFinder _localEntries;
    QStringList _unreadFolders;
    bool _scheduleDelayedTasks = false;
    QSet<QString> &_bulkUploadBlackList;
    std::chrono::milliseconds _abortTimeout = std::chrono::milliseconds(5000);
};

// The space kept free on the local disk beyond what running downloads will write, and the
// free space below which nothing more is written; from the environment on first use.
TAVRELSYNC_EXPORT qint64 freeSpaceLimit();
TAVRELSYNC_EXPORT qint64 criticalFreeSpaceLimit();

} // namespace ZAV
