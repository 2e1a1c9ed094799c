#pragma once

#include "tavrelsynclib.h"

#include "base/syncfileitem.h"
#include "base/syncoptions.h"
#include "network/webdavjobs.h"
#include "remotepermissions.h"
#include "syncenums.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QRunnable>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class ExcludedFiles;
class QNetworkReply;
struct tarvo_file_stat_s;

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)

    class Account;
using AccountPtr = QSharedPointer<Account>;
class DiscoveryPhase;
class FolderMetadata;
class ProcessDirectoryJob;
class SyncJournalDb;
class Vfs;

// One entry of a server folder as discovery sees it.
struct TAVRELSYNC_EXPORT RemoteInfo
{
    // The entry's own name: the last segment of its path. Null for an entry the server
    // does not have.
    QString name;
    QByteArray etag;
    QByteArray fileId;
    QByteArray checksumHeader;
    RemotePermissions remotePerm;
    qint64 modtime = 0;
    qint64 size = 0;
    // The bytes below a folder, as the server counts them.
    qint64 sizeOfFolder = 0;
    bool isDirectory = false;
    bool isE2eEncrypted = false;
    // For an entry found in the folder's encrypted metadata: its path as stored on the
    // server, from the server root without the leading "/".
    QString e2eMangledName;
    // A folder that its encrypted parent's metadata names but that the server has not
    // marked encrypted: its encryption stopped after it was made.
    bool isE2eFlagMissing = false;
    bool sharedByMe = false;

    QString directDownloadUrl;
    QString directDownloadCookies;

    SyncFileItem::LockStatus locked = SyncFileItem::LockStatus::UnlockedItem;
    QString lockOwnerDisplayName;
    QString lockOwnerId;
    qint32 lockOwnerType = 0;
    QString lockEditorApp;
    qint64 lockTime = 0;
    qint64 lockTimeout = 0;
    QString lockToken;

    bool isLivePhoto = false;
    QString livePhotoFile;

    bool isValid() const { return !name.isNull(); }
};

// Fills one entry from the properties a listing reported for it, keyed by local name.
// Values that do not parse leave their field at 0 or at its default.
TAVRELSYNC_EXPORT void
propertyMapToRemoteInfo(const QMap<QString, QString> &map,
                        RemotePermissions::MountedPermissionAlgorithm algorithm,
                        RemoteInfo &result);

// One entry of a local folder as discovery sees it.
struct TAVRELSYNC_EXPORT LocalInfo
{
    // Null for an entry that is not there locally.
    QString name;
    qint64 modtime = 0;
    qint64 size = 0;
    quint64 inode = 0;
    ItemType type = ItemTypeSkip;
    bool isDirectory = false;
    bool isHidden = false;
    bool isVirtualFile = false;
    bool isSymLink = false;
    // A placeholder whose metadata the virtual-files backend found incomplete.
    bool isMetadataMissing = false;
    bool isPermissionsInvalid = false;

    bool isValid() const { return !name.isNull(); }
};

// Lists one local folder on a worker of the global thread pool, which deletes the job when
// run() returns. It reports only through its signals; receivers on the main thread get
// them queued. Exactly one of finished, finishedFatalError and finishedNonFatalError ends
// each run.
class TAVRELSYNC_EXPORT DiscoverySingleLocalDirectoryJob : public QObject, public QRunnable
{
    Q_OBJECT

public:
    // localPath is the folder's absolute path: the sync root's local path followed by
    // relativePath, the folder's path below the root ("" for the root itself). Items this
    // job reports carry paths below the root. The backend, when given, classifies
    // placeholders; it is called from the worker thread and kept alive until the listing
    // is done. The account is not needed for a local listing.
    DiscoverySingleLocalDirectoryJob(const AccountPtr &account, const QString &localPath,
                                     const QSharedPointer<Vfs> &vfs, const QString &relativePath);

    void run() override;

signals:
    // An entry reported instead of listed: its name is not valid UTF-8.
    void itemDiscovered(const ZAV::SyncFileItemPtr &item);
    void childIgnored(bool b);
    void finished(const QVector<ZAV::LocalInfo> &result);
    // The folder cannot be listed and the run cannot go on.
    void finishedFatalError(const QString &errorString);
    // The folder cannot be listed; the run can go on without it.
    void finishedNonFatalError(const QString &errorString);

private:
    // Lists the folder and reports the outcome.
    void list();
    void reportOpenError(const QString &localPath, int error);
    void reportUndecodableName(const QString &name);
    static LocalInfo localInfoOf(const QString &name, const tarvo_file_stat_s &dirent);

    QString _localPath;
    QString _relativePath;
    QSharedPointer<Vfs> _vfs;
};

// Lists one server folder for discovery with a PROPFIND of depth 1 and reports its
// entries. Lives on the main thread and deletes itself (deferred) once it has reported.
class TAVRELSYNC_EXPORT DiscoverySingleDirectoryJob : public QObject
{
    Q_OBJECT

public:
    // path is the folder's path below the sync root on the server, remoteRootFolderPath
    // the sync root's server path (ending in "/"), topLevelE2eeFolderPaths the server
    // paths of the top-level encrypted folders met so far in this run.
    explicit DiscoverySingleDirectoryJob(const AccountPtr &account, const QString &path,
                                         const QString &remoteRootFolderPath,
                                         const QSet<QString> &topLevelE2eeFolderPaths,
                                         QObject *parent = nullptr);

    // The sync root's listing also asks for the server's data fingerprint.
    void setIsRootFolder(bool isRootFolder) { _isRootFolder = isRootFolder; }
    // The journal of the run (may stay unset): an encrypted folder's metadata is checked
    // against what it saw before.
    void setJournal(SyncJournalDb *journal);
    // The folder's server path with clear names, for the messages of a folder inside an
    // encrypted folder, whose server path holds encrypted names only.
    void setClearPath(const QString &clearPath) { _clearPath = clearPath; }
    bool isRootFolder() const { return _isRootFolder; }

    void start();
    // Cancels the request in flight; the listing then ends with the reply's error.
    void abort();

    bool isFileDropDetected() const { return _isFileDropDetected; }
    bool encryptedMetadataNeedUpdate() const { return _encryptedMetadataNeedUpdate; }
    EncryptionStatusEnums::ItemEncryptionStatus encryptionStatus() const
    {
        return _encryptionStatus;
    }
    // What the server's end-to-end encryption API version calls for.
    EncryptionStatusEnums::ItemEncryptionStatus serverEncryptionStatus() const
    {
        return _serverEncryptionStatus;
    }
    // The folder's numeric file id, as the end-to-end encryption requests address it.
    QByteArray folderNumericFileId() const { return _folderNumericFileId; }
    // The folder's own entry carried neither a file id nor permissions, as on a server that
    // offers plain WebDAV only.
    bool folderLacksIdAndPermissions() const
    {
        return _folderEntrySeen && !_folderHasIdOrPermissions;
    }

    // The sync root's data fingerprint; "[empty]" when the server sent an empty one.
    QByteArray _dataFingerprint;

    // The code of the error an end-to-end encrypted folder ends with when the account has no
    // keys to read it: such a folder is skipped rather than synced under the names the
    // server stores.
    static constexpr int encryptionKeysMissingCode = 501;

    // Whether a clear name from a folder's metadata can name an entry of the folder: one
    // path component, neither "." nor "..".
    static bool isUsableClearName(const QString &name);

signals:
    void firstDirectoryPermissions(ZAV::RemotePermissions);
    void etag(const QByteArray &etag, const QDateTime &time);
    void finished(const ZAV::HttpResult<QVector<ZAV::RemoteInfo>> &result);

private slots:
    void directoryListingIteratedSlot(const QString &path,
                                      const QMap<QString, QString> &properties);
    void lsJobFinishedWithoutErrorSlot();
    void lsJobFinishedWithErrorSlot(QNetworkReply *reply);
    void fetchE2eMetadata();
    void metadataReceived(const QJsonDocument &json, int statusCode);
    void metadataError(const QByteArray &fileId, int httpReturnCode);
    void metadataSetUp();

private:
    RemotePermissions::MountedPermissionAlgorithm mountedPermissionAlgorithm() const;
    // Emits finished once and schedules the job's deletion, unless a receiver already
    // deleted the job (with its parent).
    void finishWith(const HttpResult<QVector<RemoteInfo>> &result);
    void emitEtag();
    // The path the messages name the folder by.
    QString displayPath() const;
    // Why the folder's metadata cannot be taken for it; empty when it can.
    QString metadataRefusal(const FolderMetadata &metadata);
    // The listed entries under the clear names the metadata (or, for an entry it leaves out,
    // the journal) gives them.
    QVector<RemoteInfo> resultsUnderClearNames(const FolderMetadata &metadata);
    // The folder's server path relative to the synchronised folder.
    QString folderPathInSync() const;

    QVector<RemoteInfo> _results;
    QString _subPath;
    QString _clearPath;
    QString _remoteRootFolderPath;
    QByteArray _folderEtag;
    QByteArray _firstChildEtag;
    QByteArray _folderNumericFileId;
    AccountPtr _account;
    bool _folderEntrySeen = false;
    bool _folderHasIdOrPermissions = false;
    bool _isRootFolder = false;
    EncryptionStatusEnums::ItemEncryptionStatus _encryptionStatus
        = EncryptionStatusEnums::ItemEncryptionStatus::NotEncrypted;
    bool _isFileDropDetected = false;
    bool _encryptedMetadataNeedUpdate = false;
    EncryptionStatusEnums::ItemEncryptionStatus _serverEncryptionStatus
        = EncryptionStatusEnums::ItemEncryptionStatus::NotEncrypted;
    QPointer<LsColJob> _lsColJob;
    QSet<QString> _topLevelE2eeFolderPaths;
    // The folder's metadata while it sets itself up.
    QSharedPointer<FolderMetadata> _metadata;
    QPointer<SyncJournalDb> _journal;
};

// `original` with the folder renames of the map (old path to new path) applied: the
// deepest renamed ancestor wins; the path itself is never looked up.
TAVRELSYNC_EXPORT QString adjustRenamedPath(const QMap<QString, QString> &renamedDirectories,
                                            const QString &original);

// The shared state and the driver of one discovery run: the run's settings, the
// selective-sync lists, the renames and deletions found so far, and the queue of root
// jobs (the tree, then each directory found deleted). Lives on the main thread.
class TAVRELSYNC_EXPORT DiscoveryPhase : public QObject
{
    Q_OBJECT

public:
    // One unit of `currentlyActiveJobs`, held by a directory job for each listing it has in
    // flight. The unit goes back when the listing reports (release) or, at the latest,
    // when the slot is destroyed: a directory job that gives up on its directory while its
    // other listing is still out is deleted by its parent, and that listing's answer never
    // reaches it.
    class TAVRELSYNC_EXPORT ActiveJobSlot
    {
    public:
        ActiveJobSlot() = default;
        // Takes one unit of the phase's budget.
        explicit ActiveJobSlot(DiscoveryPhase *phase);
        ActiveJobSlot(ActiveJobSlot &&other) noexcept;
        ActiveJobSlot &operator=(ActiveJobSlot &&other) noexcept;
        ActiveJobSlot(const ActiveJobSlot &) = delete;
        ActiveJobSlot &operator=(const ActiveJobSlot &) = delete;
        // A unit still held is given back and the phase may start queued jobs with it.
        ~ActiveJobSlot();

        bool isHeld() const { return _held; }
        // Gives the unit back now; nothing when none is held.
        void release();

    private:
        void giveBack(bool scheduleJobs);

        QPointer<DiscoveryPhase> _phase;
        bool _held = false;
    };

    DiscoveryPhase();
    ~DiscoveryPhase() override;

    // Runs the job as the current root job. No root job may be running.
    void startJob(ProcessDirectoryJob *job);

    // Takes back a deletion decided earlier for the path (a file or a folder): whether one
    // was found, and the ETag the deleted entry had.
    std::pair<bool, QByteArray> findAndCancelDeletedJob(const QString &sourcePath);

    // Queues the job of a directory that is to be removed; it runs after the tree.
    void enqueueDirectoryToDelete(const QString &path, ProcessDirectoryJob *job);

    bool hasRenameEntry(const QString &path) const;
    // The path with the folder renames found so far applied: the server's for Down, the
    // local ones otherwise.
    QString adjustRenamedPath(const QString &path, SyncFileItem::Direction direction) const;

    bool isInSelectiveSyncBlackList(const QString &path) const;
    void setSelectiveSyncBlackList(const QStringList &list);
    void setSelectiveSyncWhiteList(const QStringList &list);

    // For a folder new on the server: callback(true) when it is left out (too big, or
    // external storage awaiting confirmation), callback(false) when it is synced. May
    // answer later, after a request.
    void checkSelectiveSyncNewFolder(const QString &path, RemotePermissions remotePerm,
                                     const std::function<void(bool)> &callback);
    // For a folder already synced: emits existingFolderNowBig when it grew past the limit.
    void checkSelectiveSyncExistingFolder(const QString &path);
    // callback(true) when the server folder holds at least the limit's bytes.
    void checkFolderSizeLimit(const QString &path, const std::function<void(bool)> &callback);

    QPointer<ProcessDirectoryJob> _currentRootJob;

    QMap<QString, SyncFileItemPtr> deletedItems;
    QStringList directoriesToRestoreOnPropagation;
    QMap<QString, ProcessDirectoryJob *> queuedDeletedDirectories;
    // Deleted directories already walked whose items wait for the deleted directories below
    // them: what those find may still keep them. Owned by the phase, like the queued ones.
    QMap<QString, ProcessDirectoryJob *> walkedDeletedDirectories;
    QString currentDeletedDirectory;
    // True once the deleted directory's walk has started: the items of its contents are out,
    // so its deletion can no longer be taken back as a whole.
    bool isDeletedDirectoryWalked(const QString &path) const
    {
        return startedDeletedDirectories.contains(path);
    }

    QSet<QString> startedDeletedDirectories;

    QMap<QString, QString> remoteRenames;
    QMap<QString, QString> localRenames;
    // Journal paths a server move is being checked from (is the old place gone?).
    QSet<QString> remoteRenameSourcesInCheck;
    // Folder paths ending in "/" whose removal was prevented.
    QMap<QString, bool> noRemoveFolders;
    // Folders whose listing failed, by their journal paths: nothing of what they hold was seen.
    QStringList unreadFolders;

    // Listings in flight, server and local. Directory jobs count through ActiveJobSlot.
    int currentlyActiveJobs = 0;

    // Both kept sorted.
    QStringList selectiveSyncBlackList;
    QStringList selectiveSyncWhiteList;

    // The local root, ending in "/", and the server root, beginning and ending in "/".
    QString localDir;
    QString remoteFolder;
    SyncJournalDb *statedb = nullptr;
    AccountPtr account;
    SyncOptions syncOptions;
    ExcludedFiles *excludes = nullptr;
    QRegularExpression invalidFilenamePattern;
    QStringList serverBlacklistedFiles;
    QStringList acceptedInvalidFileNames;
    bool ignoreHiddenFiles = false;
    std::function<bool(const QString &)> shouldDiscoverLocally;

    // Names that cannot be synced (invalid here or on the server) get an item each up to this
    // many in a run; the others are counted per folder and reported as a count at the end, so
    // that a listing of 200,000 such names costs neither an item nor a log line each.
    static constexpr int maxReportedInvalidNames = 100;
    // Whether another such name of the folder gets an item; counts it otherwise.
    bool reportsInvalidName(const QString &folder);

    QByteArray dataFingerprint;
    bool anotherSyncNeeded = false;
    QHash<QString, qint64> filesNeedingScheduledSync;
    QStringList filesUnscheduleSync;
    QStringList _listExclusiveFiles;

    bool hasUploadErrorItems = false;
    bool hasDownloadRemovedItems = false;
    bool noCaseClashConflictRecordsInJournal = false;

    QSet<QString> encryptedTopFolderPaths;

public slots:
    // Starts as many queued directory jobs as the parallelism limit allows.
    void scheduleDirectoryJobs();
    void slotItemDiscovered(const ZAV::SyncFileItemPtr &item);

signals:
    void fatalError(const QString &errorString, ZAV::ErrorCategory errorCategory);
    void itemDiscovered(const ZAV::SyncFileItemPtr &item);
    void finished();
    void newBigFolder(const QString &folder, bool isExternal);
    void existingFolderNowBig(const QString &folder);
    void silentlyExcluded(const QString &folderPath);
    void addErrorToGui(ZAV::SyncFileItem::Status status, const QString &errorMessage,
                       const QString &subject, ZAV::ErrorCategory category);
    void remnantReadOnlyFolderDiscovered(const ZAV::SyncFileItemPtr &item);

private:
    void slotRootJobFinished();
    void reportUnlistedInvalidNames();
    // Settles and reports the walked deleted directories that no queued or walked deleted
    // directory lies below any more (all of them with `all`), deepest first, each handing
    // its state to the nearest walked one above it.
    void releaseWalkedDeletedDirectories(bool all);
    // Removes the queued job of the path, deleting it; the ETag of its directory item, or
    // nothing when no job was queued there.
    Optional<QByteArray> takeQueuedDeletedDirectory(const QString &path);
    bool isVfsOff() const;

    int _reportedInvalidNames = 0;
    // Folder (below the sync root) to the number of its names not reported one by one.
    QMap<QString, qint64> _unlistedInvalidNames;
};

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::LocalInfo)
Q_DECLARE_METATYPE(ZAV::RemoteInfo)
