#pragma once

#include "tavrelsynclib.h"

#include "base/syncfileitem.h"
#include "discovery/discoveryphase.h"
#include "excludedfiles.h"
#include "remotepermissions.h"
#include "syncenums.h"
#include "syncjournalfilerecord.h"
#include "vfs.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QVector>

#include <map>

namespace ZAV {

// The discovery of one directory: it lists the directory on the server and locally, pairs
// the entries of both listings with the journal's records by name, decides one instruction
// per name and queues one child job per subdirectory that must be walked. The jobs form a
// tree below the root job that the engine creates; the run's shared state lives in the
// DiscoveryPhase. Main thread only; only the local listing runs on a worker.
class TAVRELSYNC_EXPORT ProcessDirectoryJob : public QObject
{
    Q_OBJECT

public:
    // How one side's listing of a directory is obtained.
    enum QueryMode {
        NormalQuery = 0,
        // Not listed: the directory does not exist on that side.
        ParentDontExist = 1,
        // Not listed: the journal's records stand for the listing.
        ParentNotChanged = 2,
        // Not listed: the directory is not chosen for syncing (server side).
        InBlackList = 3,
    };
    Q_ENUM(QueryMode)

    // The four relative paths of one entry ('/'-separated, no leading '/', "" for the sync
    // root); they differ while a rename is being discovered.
    struct PathTuple
    {
        // As the journal knows it.
        QString _original;
        // Where the entry will be after the run.
        QString _target;
        // Where it is on the server now.
        QString _server;
        // Where it is on disk now.
        QString _local;

        static QString pathAppend(const QString &base, const QString &name)
        {
            return base.isEmpty() ? name : base + QLatin1Char('/') + name;
        }

        // The paths of a child entry; paths equal to _original share the child's string.
        PathTuple addName(const QString &name) const
        {
            PathTuple result;
            result._original = pathAppend(_original, name);
            auto buildString = [&](const QString &other) {
                return other == _original ? result._original : pathAppend(other, name);
            };
            result._target = buildString(_target);
            result._server = buildString(_server);
            result._local = buildString(_local);
            return result;
        }
    };

    // The sync root.
    explicit ProcessDirectoryJob(DiscoveryPhase *data, PinState basePinState,
                                 qint64 lastSyncTimestamp, QObject *parent);

    // A subdirectory found by the parent job.
    explicit ProcessDirectoryJob(const PathTuple &path, const SyncFileItemPtr &dirItem,
                                 QueryMode queryLocal, QueryMode queryServer,
                                 qint64 lastSyncTimestamp, ProcessDirectoryJob *parent);

    // The directory of a run restricted to one item: the server side is always listed.
    explicit ProcessDirectoryJob(DiscoveryPhase *data, PinState basePinState, const PathTuple &path,
                                 const SyncFileItemPtr &dirItem,
                                 const SyncFileItemPtr &parentDirItem, QueryMode queryLocal,
                                 qint64 lastSyncTimestamp, QObject *parent);

    ~ProcessDirectoryJob() override;

    // Starts the listings; called once.
    void start();

    // Why the sync leaves out a local name that its built-in rules refuse (a character or a
    // name that Windows does not take, a final period): the dialogs in which a user types a
    // new name give the same reason. file is the name or its path relative to the folder.
    static QString invalidNameMessage(const QString &file, bool isDirectory, bool isInvalidPattern);

    // Starts up to nbJobs queued jobs of this subtree, deepest first, and completes this job
    // when nothing is left. Returns how many were started.
    int processSubJobs(int nbJobs);

    // The job of a deleted directory: its item is settled by the discovery phase once the
    // deleted directories below it, which run as root jobs of their own, are done.
    void deferSettlement() { _settlementDeferred = true; }
    bool isSettlementDeferred() const { return _settlementDeferred; }
    // The subtree is known: a directory removed on one side is kept when its contents
    // changed on the other or hold ignored entries.
    void settleDirectoryItem();
    // What a deleted directory below this one found: changed or ignored contents there keep
    // this directory as well.
    void takeOverChildState(const ProcessDirectoryJob &child);

    bool isInsideEncryptedTree() const { return _isInsideEncryptedTree; }
    void setInsideEncryptedTree(bool isInsideEncryptedTree)
    {
        _isInsideEncryptedTree = isInsideEncryptedTree;
    }

    // The item of this directory; null for the sync root. Emitted after the whole subtree.
    SyncFileItemPtr _dirItem;

signals:
    // This job and its whole subtree are done, or the job gave up on its directory.
    void finished();
    // The server listing's ETag of this directory, with the server's time of the reply.
    void etag(const QByteArray &etag, const QDateTime &time);

private slots:
    void subJobFinished();

private:
    // A folder new here inside a server folder that takes no new folders: an error item, and
    // the local folder made read-write again.
    void refuseNewFolder(const SyncFileItemPtr &item);

    // The merge table's record of one name.
    struct Entries
    {
        // Set when the entry is processed under another name than its key.
        QString nameOverride;
        SyncJournalFileRecord dbEntry;
        RemoteInfo serverEntry;
        LocalInfo localEntry;
        // The listing named it more than once: whatever it holds there is unknown.
        bool listedTwice = false;
        bool listedAsFileAndFolder = false;
    };
    using EntriesMap = std::map<QString, Entries>;

    void startAsyncLocalQuery();
    DiscoverySingleDirectoryJob *startAsyncServerQuery();
    void serverListingFinished(DiscoverySingleDirectoryJob *serverJob,
                               const HttpResult<QVector<RemoteInfo>> &serverResult);
    // Marks the directory item ignored with the reason and ends the job: its contents are
    // not looked at, so nothing below it may be taken for deleted.
    void giveUpDirectory(const QString &reason);
    void reportFatalError(const QString &message, ErrorCategory category);

    // Both listings are in: pairs them with the journal and decides every name.
    void process();
    void mergeServerEntries(EntriesMap &entries);
    bool mergeJournalRecords(EntriesMap &entries);
    void applyPinStateToRecordType(SyncJournalFileRecord &dbEntry) const;
    void mergeLocalEntries(EntriesMap &entries);
    void pairPlaceholdersWithPlainNames(EntriesMap &entries) const;
    void readForbiddenNames();
    // The name has no one entry on the server: an error of its own, and nothing else is done
    // with it here or on the server.
    void refuseContradictoryListing(const PathTuple &path, const Entries &entry);
    void processEntry(const QString &key, const Entries &entry, const EntriesMap &entries,
                      const QString &remoteFolderNoSlash);
    void adjustPathsForSuffix(PathTuple &path, const LocalInfo &localEntry,
                              const SyncJournalFileRecord &dbEntry) const;
    void processFile(PathTuple path, const LocalInfo &localEntry, const RemoteInfo &serverEntry,
                     const SyncJournalFileRecord &dbEntry);
    QString discoveryLogLine(const PathTuple &path, const LocalInfo &localEntry,
                             const RemoteInfo &serverEntry,
                             const SyncJournalFileRecord &dbEntry) const;
    SyncFileItemPtr itemFromJournal(const PathTuple &path, const LocalInfo &localEntry,
                                    const SyncJournalFileRecord &dbEntry, const QString &log) const;
    bool refuseReservedSuffix(const SyncFileItemPtr &item, const LocalInfo &localEntry,
                              const RemoteInfo &serverEntry, const SyncJournalFileRecord &dbEntry);
    void processFileAnalyzeRemoteInfo(const SyncFileItemPtr &item, PathTuple path,
                                      const LocalInfo &localEntry, const RemoteInfo &serverEntry,
                                      const SyncJournalFileRecord &dbEntry);
    void processFileAnalyzeLocalInfo(const SyncFileItemPtr &item, PathTuple path,
                                     const LocalInfo &localEntry, const RemoteInfo &serverEntry,
                                     const SyncJournalFileRecord &dbEntry,
                                     QueryMode recurseQueryServer);
    void keepSourceOfACaseOnlyRename(const LocalInfo &localEntry, const QString &localPath);

    // The steps of the server's side of a name.
    // An encrypted placeholder's size, and whether the journal still holds the older one.
    struct ServerSize
    {
        qint64 size = 0;
        bool placeholderNeedsMigration = false;
    };
    // What one journal record with the server entry's file id says about a move on the
    // server: not a move (the search ends), not this record (the next one is looked at), or
    // the old place.
    enum class RenameCandidate { Rejected, Skipped, Accepted };
    // The search of the journal for the old place of an entry moved on the server.
    struct RemoteRenameSearch
    {
        // A record decided; the others are not looked at.
        bool done = false;
        // The old place is being asked for on the server; the answer goes on with the name.
        bool async = false;
    };
    void takeServerMetadata(const SyncFileItemPtr &item, const RemoteInfo &serverEntry) const;
    bool refuseIncompleteServerEntry(const SyncFileItemPtr &item, const RemoteInfo &serverEntry);
    void scheduleSyncAroundServerLock(const PathTuple &path, const RemoteInfo &serverEntry,
                                      const SyncJournalFileRecord &dbEntry);
    static ServerSize serverSizeOf(const RemoteInfo &serverEntry,
                                   const SyncJournalFileRecord &dbEntry);
    void analyzeKnownServerEntry(const SyncFileItemPtr &item, const PathTuple &path,
                                 const LocalInfo &localEntry, const RemoteInfo &serverEntry,
                                 const SyncJournalFileRecord &dbEntry);
    SyncInstructions instructionForChangedServerEntry(const QString &file,
                                                      const LocalInfo &localEntry,
                                                      const RemoteInfo &serverEntry,
                                                      const SyncJournalFileRecord &dbEntry) const;
    QueryMode serverQueryModeOfUnchangedEntry(const RemoteInfo &serverEntry,
                                              const SyncJournalFileRecord &dbEntry) const;
    void analyzeNewServerEntry(const SyncFileItemPtr &item, PathTuple path,
                               const LocalInfo &localEntry, const RemoteInfo &serverEntry,
                               const SyncJournalFileRecord &dbEntry);
    bool caseClashKeepsServerEntryIgnored(const QString &file, const LocalInfo &localEntry) const;
    bool isServerFileHereUnderItsOwnName(const QString &file, const LocalInfo &localEntry) const;
    void considerRemoteRenameCandidate(const SyncJournalFileRecord &base,
                                       const SyncFileItemPtr &item, PathTuple &path,
                                       const LocalInfo &localEntry, const RemoteInfo &serverEntry,
                                       const SyncJournalFileRecord &dbEntry,
                                       RemoteRenameSearch &search);
    RenameCandidate judgeRemoteRenameCandidate(const SyncJournalFileRecord &base,
                                               const SyncFileItemPtr &item,
                                               const RemoteInfo &serverEntry) const;
    bool oldPlaceUnchangedOnDisk(const SyncJournalFileRecord &base) const;
    static bool contentAsRecorded(const SyncJournalFileRecord &record, const QString &localPath);
    void applyRemoteRename(const SyncFileItemPtr &item, PathTuple &renamedPath,
                           const SyncJournalFileRecord &base);
    void checkRemoteRenameSourceGone(const SyncFileItemPtr &item, PathTuple path,
                                     const SyncJournalFileRecord &base, const LocalInfo &localEntry,
                                     const RemoteInfo &serverEntry,
                                     const SyncJournalFileRecord &dbEntry);
    void leaveUncheckedRemoteRename(const SyncFileItemPtr &item, const SyncJournalFileRecord &base,
                                    const QString &reason);

    // The steps of the local side of a name.
    // What the server allows of a move found here.
    struct MoveRights
    {
        bool isRenameInPlace = false;
        bool destinationNewOk = false;
        bool destinationOk = false;
        bool sourceOk = false;
        bool isExternalStorage = false;
        bool serverHasMountRootProperty = false;
    };
    bool keepLocalPlaceholder(const SyncFileItemPtr &item, const LocalInfo &localEntry,
                              const SyncJournalFileRecord &dbEntry, bool serverModified) const;
    bool decideLocallyAbsent(const SyncFileItemPtr &item, const PathTuple &path,
                             const SyncJournalFileRecord &dbEntry, bool noServerEntry,
                             bool serverModified);
    void decideKnownLocalEntry(const SyncFileItemPtr &item, const PathTuple &path,
                               const LocalInfo &localEntry, const RemoteInfo &serverEntry,
                               const SyncJournalFileRecord &dbEntry, bool noServerEntry,
                               bool serverModified);
    bool racilyCleanFileUnchanged(const SyncFileItemPtr &item, const PathTuple &path,
                                  const SyncJournalFileRecord &dbEntry);
    void markUploadSeen(const SyncFileItemPtr &item, const PathTuple &path);
    void decideKnownLocalPlaceholder(const SyncFileItemPtr &item, const LocalInfo &localEntry,
                                     const SyncJournalFileRecord &dbEntry,
                                     bool noServerEntry) const;
    bool isPlaceholderMovedOver(const PathTuple &path, const LocalInfo &localEntry,
                                const SyncJournalFileRecord &dbEntry,
                                SyncJournalFileRecord *movedHere) const;
    void takePlaceholderMovedOver(const SyncFileItemPtr &item, const LocalInfo &localEntry,
                                  const SyncJournalFileRecord &movedHere, bool noServerEntry);
    bool placeholderChangedHere(const PathTuple &path, const LocalInfo &localEntry,
                                const SyncJournalFileRecord &dbEntry) const;
    void keepChangedPlaceholder(const SyncFileItemPtr &item, const LocalInfo &localEntry,
                                const SyncJournalFileRecord &dbEntry, bool noServerEntry) const;
    void decideUnchangedLocalEntry(const SyncFileItemPtr &item, const LocalInfo &localEntry,
                                   const SyncJournalFileRecord &dbEntry, bool noServerEntry,
                                   bool serverModified) const;
    void restoreLostModtime(const SyncFileItemPtr &item, const LocalInfo &localEntry,
                            const SyncJournalFileRecord &dbEntry);
    void decideLocalChange(const SyncFileItemPtr &item, const PathTuple &path,
                           const LocalInfo &localEntry, const SyncJournalFileRecord &dbEntry,
                           bool noServerEntry);
    void decideLocalTypeChange(const SyncFileItemPtr &item, const LocalInfo &localEntry);
    void analyzeNewLocalEntry(const SyncFileItemPtr &item, PathTuple path,
                              const LocalInfo &localEntry, const RemoteInfo &serverEntry,
                              const SyncJournalFileRecord &dbEntry, QueryMode recurseQueryServer);
    bool settleLocalNewPlaceholder(const SyncFileItemPtr &item, const PathTuple &path,
                                   const LocalInfo &localEntry,
                                   const SyncJournalFileRecord &base) const;
    bool isLocalMove(const SyncFileItemPtr &item, const PathTuple &path,
                     const LocalInfo &localEntry, const SyncJournalFileRecord &base);
    bool isStillPlaceholderOf(const LocalInfo &localEntry, const PathTuple &path) const;
    MoveRights moveRightsOf(const SyncFileItemPtr &item, const SyncJournalFileRecord &base) const;
    void analyzeLocalMove(const SyncFileItemPtr &item, PathTuple &path, const LocalInfo &localEntry,
                          const RemoteInfo &serverEntry, const SyncJournalFileRecord &dbEntry,
                          const SyncJournalFileRecord &base, QueryMode recurseQueryServer,
                          bool refusedAsE2eMove);
    void keepSourceOfRefusedMove(const QString &originalPath);
    void applyLocalRename(const SyncFileItemPtr &item, PathTuple &renamedPath,
                          const SyncJournalFileRecord &base);
    void checkLocalRenameSourceOnServer(const SyncFileItemPtr &item, PathTuple path,
                                        const LocalInfo &localEntry,
                                        const SyncJournalFileRecord &base, bool isRenameInPlace,
                                        QueryMode recurseQueryServer);
    void finishLocalAnalysis(const SyncFileItemPtr &item, const PathTuple &path,
                             const LocalInfo &localEntry, const RemoteInfo &serverEntry,
                             const SyncJournalFileRecord &dbEntry, QueryMode recurseQueryServer);
    bool recursesInto(const SyncFileItemPtr &item, const LocalInfo &localEntry,
                      const RemoteInfo &serverEntry) const;
    void refuseInvalidModtime(const SyncFileItemPtr &item);
    void refuseFileOpenInEditor(const SyncFileItemPtr &item, const PathTuple &path);
    void refuseCopiedPlaceholderContent(const SyncFileItemPtr &item, const PathTuple &path);
    void takeFolderEncryptionFromJournal(const SyncFileItemPtr &item,
                                         const SyncJournalFileRecord &dbEntry,
                                         const RemoteInfo &serverEntry) const;
    // A folder the server marks encrypted that the journal knows as a plain one.
    static bool isFolderNewlyFlaggedEncrypted(const RemoteInfo &serverEntry,
                                              const SyncJournalFileRecord &dbEntry);
    bool folderEncryptionUnfinished(const SyncFileItemPtr &item, const LocalInfo &localEntry,
                                    const RemoteInfo &serverEntry,
                                    const SyncJournalFileRecord &dbEntry) const;

    void processFileConflict(const SyncFileItemPtr &item, const PathTuple &path,
                             const LocalInfo &localEntry, const RemoteInfo &serverEntry,
                             const SyncJournalFileRecord &dbEntry);
    void decideConflictWithoutChecksum(const SyncFileItemPtr &item, const LocalInfo &localEntry,
                                       const RemoteInfo &serverEntry,
                                       const SyncJournalFileRecord &dbEntry) const;
    void recordServerEntryOfUpload(const SyncFileItemPtr &item, const PathTuple &path,
                                   const RemoteInfo &serverEntry);
    void postProcessServerNew(const SyncFileItemPtr &item, PathTuple &path,
                              const LocalInfo &localEntry, const RemoteInfo &serverEntry,
                              const SyncJournalFileRecord &dbEntry);
    void processFileFinalize(const SyncFileItemPtr &item, PathTuple path, bool recurse,
                             QueryMode recurseQueryLocal, QueryMode recurseQueryServer);
    void addPlaceholderSuffixes(const SyncFileItemPtr &item, PathTuple &path) const;
    void checkPlaceholderState(const SyncFileItemPtr &item, const PathTuple &path,
                               Vfs *backend) const;
    void followFolderRename(const SyncFileItemPtr &item, const PathTuple &path);
    static void logDiscovered(const SyncFileItemPtr &item);

    // Exclusion, selective sync and permissions.
    // The server's rules for names, read from the capabilities once per folder.
    struct ForbiddenNames
    {
        QStringList names;
        QStringList basenames;
        QStringList extensions;
        QStringList characters;
    };
    // Which of the server's rules for names a name breaks.
    struct ForbiddenMatch
    {
        bool filename = false;
        bool basename = false;
        bool extension = false;
        // The name after its last dot, when it has one.
        QString extensionText;
        // The first forbidden character found; null when none.
        QString character;
        bool hasCharacter() const { return !character.isNull(); }
        bool any() const { return filename || basename || extension || hasCharacter(); }
    };
    bool handleExcluded(const QString &path, const Entries &entries, const EntriesMap &allEntries,
                        bool isHidden);
    TARVO_EXCLUDE_TYPE excludedByPatternOrSpaces(const QString &path, bool isDirectory) const;
    ForbiddenMatch forbiddenPartsOf(const QString &localName) const;
    void describeExclusion(const SyncFileItemPtr &item, TARVO_EXCLUDE_TYPE excluded,
                           const QString &localName, bool isDirectory, bool isInvalidPattern,
                           const ForbiddenMatch &forbidden) const;
    QString longNameMessage(const QString &path, const QString &localName) const;
    QString serverBlacklistMessage(const ForbiddenMatch &forbidden) const;
    bool canRemoveCaseClashConflictedCopy(const QString &path, const EntriesMap &allEntries);
    void processBlacklisted(const PathTuple &path, const LocalInfo &localEntry,
                            const SyncJournalFileRecord &dbEntry);
    bool checkPermissions(const SyncFileItemPtr &item);
    bool checkMayAdd(const SyncFileItemPtr &item);
    bool checkMayWrite(const SyncFileItemPtr &item);
    void checkMayRemove(const SyncFileItemPtr &item);
    void blacklistEncryptedFolder(const QString &serverPath);
    bool isAnyParentBeingRestored(const QString &file) const;
    // A folder's record that a MOVE interrupted after the server had done it left at the old
    // place: the server has nothing there, and the folder's file id is recorded elsewhere.
    bool isLeftOverOfAnInterruptedMove(const LocalInfo &localEntry, const RemoteInfo &serverEntry,
                                       const SyncJournalFileRecord &dbEntry) const;
    // A folder's record whose folder has gone here while the server holds another folder (of
    // another file id) under the name: the record describes neither side any more.
    bool isRecordOfAFolderGoneFromBothSides(const LocalInfo &localEntry,
                                            const RemoteInfo &serverEntry,
                                            const SyncJournalFileRecord &dbEntry) const;

    // Placeholder names of the suffix mode.
    void chopVirtualFileSuffix(QString &name) const;
    void addVirtualFileSuffix(QString &name) const;

    void computePinState(PinState parentState);
    void reportDatabaseError();
    static bool computeLocalChecksum(const QByteArray &header, const QString &path,
                                     const SyncFileItemPtr &item);
    // The programs known to block an upload that hold the file open.
    QStringList editorsKeepingFileOpen(const SyncFileItemPtr &item, const PathTuple &path) const;

    Vfs *vfs() const;
    Vfs::Mode vfsMode() const;
    bool isVfsWithSuffix() const { return vfsMode() == Vfs::WithSuffix; }
    void scheduleDirectoryJobsLater() const;

    SyncFileItemPtr _parentDirItem;
    ForbiddenNames _forbiddenNames;
    qint64 _lastSyncTimestamp = 0;

    QueryMode _queryServer = NormalQuery;
    QueryMode _queryLocal = NormalQuery;

    QVector<RemoteInfo> _serverEntries;
    // Names of this folder that were synced and that the server has no more: they leave here
    // in this run.
    QSet<QString> _namesLeavingHere;
    QVector<LocalInfo> _localEntries;
    bool _serverQueryDone = false;
    bool _localQueryDone = false;

    RemotePermissions _rootPermissions;
    QPointer<DiscoverySingleDirectoryJob> _serverJob;
    // One unit of the phase's listing budget per listing in flight; given back when the
    // listing reports or, at the latest, with this job.
    DiscoveryPhase::ActiveJobSlot _serverSlot;
    DiscoveryPhase::ActiveJobSlot _localSlot;

    // Listings and checks still outstanding; -1 once finished() was emitted.
    int _pendingAsyncJobs = 0;
    QQueue<ProcessDirectoryJob *> _queuedJobs;
    QVector<ProcessDirectoryJob *> _runningJobs;

    DiscoveryPhase *_discoveryData = nullptr;

    PathTuple _currentFolder;
    bool _childModified = false;
    bool _childIgnored = false;
    bool _settlementDeferred = false;
    PinState _pinState = PinState::Unspecified;
    bool _isInsideEncryptedTree = false;
};

} // namespace ZAV
