#pragma once

#include "conflictrecord.h"
#include "ownsql.h"
#include "preparedsqlquerymanager.h"
#include "result.h"
#include "syncenums.h"
#include "syncjournalerrorblacklistrecord.h"
#include "syncjournalfilerecord.h"
#include "tarvolib.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>

namespace ZAV {

namespace JournalInternal {
enum class ErrorLog;
class QueryResult;
} // namespace JournalInternal

TARVO_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcDb)

    // The journal of one sync folder: a SQLite file in the folder's root that records what
    // the last run saw of every item, and the state that must survive between runs.
    //
    // Every public operation holds a recursive mutex for its whole run: it is the only guard
    // of the connection, which is opened without SQLite's own mutex. The connection is opened,
    // configured, created and upgraded lazily by the first operation that needs it.
    class TARVO_EXPORT SyncJournalDb : public QObject
{
    Q_OBJECT
public:
    explicit SyncJournalDb(const QString &dbFilePath, QObject *parent = nullptr);
    ~SyncJournalDb() override;

    // Fault injection for the connect step: while >= 0 each connect decrements it, and the
    // one that finds 0 fails. -1 disables it.
    int failCountdown = -1;

    using RecordCallback = std::function<void(const SyncJournalFileRecord &)>;

    // ---- naming, migration, opening
    static QString makeDbName(const QString &localPath, const QUrl &remoteUrl,
                              const QString &remotePath, const QString &user);
    static bool maybeMigrateDb(const QString &localPath, const QString &absoluteJournalPath);

    static qint64 getPHash(const QByteArray &path);

    bool open();
    void close();
    bool isOpen();
    bool exists();
    QString databaseFilePath() const;

    // ---- transactions
    void commit(const QString &context, bool startTrans = true);
    void commitIfNeededAndStartNewTransaction(const QString &context);

    // ---- file records
    bool getFileRecord(const QString &filename, SyncJournalFileRecord *rec)
    {
        return getFileRecord(filename.toUtf8(), rec);
    }
    bool getFileRecord(const QByteArray &filename, SyncJournalFileRecord *rec);
    bool getFileRecordByE2eMangledName(const QString &mangledName, SyncJournalFileRecord *rec);
    bool getFileRecordByInode(quint64 inode, SyncJournalFileRecord *rec);
    bool getFileRecordsByFileId(const QByteArray &fileId, const RecordCallback &rowCallback);
    bool getFilesBelowPath(const QByteArray &path, const RecordCallback &rowCallback);
    // The records of encrypted entries whose encrypted name, the last part of their mangled
    // name, is one of the names, wherever they lie.
    bool getFileRecordsByE2eName(const QSet<QString> &encryptedNames,
                                 const RecordCallback &rowCallback);
    bool listFilesInPath(const QByteArray &path, const RecordCallback &rowCallback);
    bool listAllE2eeFoldersWithEncryptionStatusLessThan(int status,
                                                        const RecordCallback &rowCallback);
    Result<void, QString> setFileRecord(const SyncJournalFileRecord &record);
    bool deleteFileRecord(const QString &filename, bool recursively = false);
    bool updateFileRecordChecksum(const QString &filename, const QByteArray &contentChecksum,
                                  const QByteArray &contentChecksumType);
    bool updateLocalMetadata(const QString &filename, qint64 modtime, qint64 size, quint64 inode,
                             const SyncJournalFileLockInfo &lockInfo);
    QByteArray getChecksumType(int checksumTypeId);

    void clearFileTable();
    void clearEtagStorageFilter();
    void forceRemoteDiscoveryNextSync();
    void schedulePathForRemoteDiscovery(const QString &fileName)
    {
        schedulePathForRemoteDiscovery(fileName.toUtf8());
    }
    void schedulePathForRemoteDiscovery(const QByteArray &fileName);
    void avoidRenamesOnNextSync(const QString &path) { avoidRenamesOnNextSync(path.toUtf8()); }
    void avoidRenamesOnNextSync(const QByteArray &path);
    void markVirtualFileForDownloadRecursively(const QByteArray &path);

    struct HasHydratedDehydrated
    {
        bool hasHydrated = false;
        bool hasDehydrated = false;
    };
    Optional<HasHydratedDehydrated> hasHydratedOrDehydratedFiles(const QByteArray &path);
    // Whether a placeholder's record (virtual, or virtual and to be downloaded) other than the
    // one at exceptPath has that size.
    bool hasVirtualFileOfSize(qint64 size, const QByteArray &exceptPath);

    bool findEncryptedAncestorForRecord(const QString &filename, SyncJournalFileRecord *rec);
    bool getRootE2eFolderRecord(const QString &remoteFolderPath, SyncJournalFileRecord *rec);

    void walCheckpoint();

    // ---- key-value store and data fingerprint
    void keyValueStoreSet(const QString &key, QVariant value);
    qint64 keyValueStoreGetInt(const QString &key, qint64 defaultValue);
    void keyValueStoreDelete(const QString &key);
    QByteArray dataFingerprint();
    void setDataFingerprint(const QByteArray &dataFingerprint);

    // ---- transfer state
    struct DownloadInfo
    {
        QString _tmpfile;
        QByteArray _etag;
        int _errorCount = 0;
        bool _valid = false;
    };
    struct UploadInfo
    {
        int _chunk = 0;
        uint _transferid = 0;
        qint64 _size = 0;
        qint64 _modtime = 0;
        int _errorCount = 0;
        bool _valid = false;
        QByteArray _contentChecksum;
    };
    struct PollInfo
    {
        QString _file;
        // An empty URL asks setPollInfo to delete the entry.
        QString _url;
        qint64 _modtime = 0;
        qint64 _fileSize = 0;
    };

    DownloadInfo getDownloadInfo(const QString &file);
    void setDownloadInfo(const QString &file, const DownloadInfo &i);
    QList<DownloadInfo> getAndDeleteStaleDownloadInfos(const QSet<QString> &keep);
    int downloadInfoCount();

    UploadInfo getUploadInfo(const QString &file);
    void setUploadInfo(const QString &file, const UploadInfo &i);
    QList<uint> deleteStaleUploadInfos(const QSet<QString> &keep);

    QList<PollInfo> getPollInfos();
    void setPollInfo(const PollInfo &info);

    // ---- error blacklist
    SyncJournalErrorBlacklistRecord errorBlacklistEntry(const QString &file);
    void setErrorBlacklistEntry(const SyncJournalErrorBlacklistRecord &item);
    int errorBlackListEntryCount();
    bool deleteStaleErrorBlacklistEntries(const QSet<QString> &keep);
    int wipeErrorBlacklist();
    void wipeErrorBlacklistCategory(SyncJournalErrorBlacklistRecord::Category category);
    void wipeErrorBlacklistEntry(const QString &file);

    // ---- conflicts
    ConflictRecord conflictRecord(const QByteArray &path);
    void setConflictRecord(const ConflictRecord &record);
    void deleteConflictRecord(const QByteArray &path);
    QByteArrayList conflictRecordPaths();
    QByteArray conflictFileBaseName(const QByteArray &conflictName);

    ConflictRecord caseConflictRecordByBasePath(const QString &baseNamePath);
    ConflictRecord caseConflictRecordByPath(const QString &path);
    QByteArrayList caseClashConflictRecordPaths();

    // ---- selective sync
    enum SelectiveSyncListType {
        // Remote folders that are not synced.
        SelectiveSyncBlockList = 1,
        // Folders the user confirmed for syncing.
        SelectiveSyncAllowList = 2,
        // New folders that wait for the user's decision.
        SelectiveSyncUndecidedList = 3,
        // Encrypted folders that were blocked only until encryption is available.
        SelectiveSyncE2eFoldersToUnblock = 4,
    };
    QStringList getSelectiveSyncList(SelectiveSyncListType type, bool *ok);
    // Replaces the whole list of that type, or nothing: false when the list could not be
    // written, in which case the stored list is the one from before.
    bool setSelectiveSyncList(SelectiveSyncListType type, const QStringList &list);
    // The list must be sorted and every entry end with '/'.
    static bool findPathInSelectiveSyncList(const QStringList &list, const QString &path);

    // ---- pin states
    class TARVO_EXPORT PinStateInterface
    {
    public:
        PinStateInterface(const PinStateInterface &) = default;
        PinStateInterface &operator=(const PinStateInterface &) = default;

        // The path's own entry: Inherited when there is none; nothing on a database error.
        Optional<PinState> rawForPath(const QByteArray &path);
        // The state that applies to the path: its own or its nearest ancestor's.
        Optional<PinState> effectiveForPath(const QByteArray &path);
        // Like effectiveForPath, but Inherited when something below has another state.
        Optional<PinState> effectiveForPathRecursive(const QByteArray &path);
        void setForPath(const QByteArray &path, PinState state);
        void wipeForPathAndBelow(const QByteArray &path);
        Optional<QList<QPair<QByteArray, PinState>>> rawList();

    private:
        friend class SyncJournalDb;
        explicit PinStateInterface(SyncJournalDb *db)
            : _db(db)
        { }
        SyncJournalDb *_db;
    };

    PinStateInterface internalPinStates() { return PinStateInterface(this); }
    void deleteStaleFlagsEntries();

    // ---- locked end-to-end encrypted folders
    QByteArray e2EeLockedFolder(const QByteArray &folderId);
    QList<QPair<QByteArray, QByteArray>> e2EeLockedFolders();
    void setE2EeLockedFolder(const QByteArray &folderId, const QByteArray &folderToken);
    void deleteE2EeLockedFolder(const QByteArray &folderId);

    // ---- metadata counters of end-to-end encrypted folders (by file id)
    // The highest counter seen in the folder's metadata; 0 when none was seen (or on a
    // database error).
    quint64 e2eMetadataCounter(const QByteArray &folderId);
    // Keeps the counter unless a higher one is known; false on a database error.
    bool raiseE2eMetadataCounter(const QByteArray &folderId, quint64 counter);

public slots:
    void setCaseConflictRecord(const ZAV::ConflictRecord &record);
    void deleteCaseClashConflictByPathRecord(const QString &path);

private:
    bool checkConnect();
    bool sqlFail(const QString &log, const SqlQuery &query);
    // Closes the SQLite connection only; the journal's own state stays.
    void closeConnection();

    // The steps of checkConnect, in their order.
    bool simulatedFailure();
    bool openFileStillExists();
    bool openDatabaseFile();
    bool configureConnection();
    // False with *journalModeChanged set when the connection was closed to leave the WAL mode.
    bool createTables(bool *journalModeChanged);
    bool updateVersion(bool *forceRemoteDiscovery);
    bool prepareQueriesFetchedByKey();
    void hideDatabaseFiles();

    // How the journal runs a statement (definitions in syncjournaldb_p.h). A cached statement
    // of the key is prepared on first use, bound to the values and executed; a failure is
    // logged at the level given.
    template<typename... Values>
    JournalInternal::QueryResult runQuery(PreparedSqlQueryManager::Key key, const QByteArray &sql,
                                          JournalInternal::ErrorLog level, const Values &...values);
    // A statement of its own whose failure leaves the journal in doubt: prepared on the query,
    // bound and executed; a failure goes through sqlFail with the context.
    template<typename... Values>
    bool execOrFail(SqlQuery &query, const QByteArray &sql, const QString &context,
                    const Values &...values);
    // As execOrFail, for a statement that must answer with a row.
    bool firstRowOrFail(SqlQuery &query, const QByteArray &sql, const QString &context);

    QByteArrayList tableColumns(const QByteArray &table);
    bool updateDatabaseStructure();
    bool updateMetadataTableStructure();
    bool addMetadataColumn(const QByteArrayList &existing, const QByteArray &name,
                           const QByteArray &type, bool withIndex = false);
    bool runAndCommit(const QByteArray &sql, const QString &failure, const QString &commitLabel);
    bool updateErrorBlacklistTableStructure();

    void startTransaction();
    void commitTransaction();
    void commitInternal(const QString &context, bool startTrans = true);

    void forceRemoteDiscoveryNextSyncLocked();
    int getFileRecordCount();
    int mapChecksumType(const QByteArray &checksumType);

    SqlDatabase _db;
    QString _dbFile;
    QByteArray _dbFileEncoded;
    QRecursiveMutex _mutex;
    QMap<QByteArray, int> checksumTypeCache;
    int transactionState = 0;
    bool fileTableEmpty = false;
    QList<QByteArray> etagStorageFilter;
    QByteArray journalMode;
    PreparedSqlQueryManager _queryManager;
};

inline bool operator==(const SyncJournalDb::DownloadInfo &lhs,
                       const SyncJournalDb::DownloadInfo &rhs)
{
    return lhs._errorCount == rhs._errorCount && lhs._etag == rhs._etag
        && lhs._tmpfile == rhs._tmpfile && lhs._valid == rhs._valid;
}

inline bool operator==(const SyncJournalDb::UploadInfo &lhs, const SyncJournalDb::UploadInfo &rhs)
{
    return lhs._errorCount == rhs._errorCount && lhs._chunk == rhs._chunk
        && lhs._modtime == rhs._modtime && lhs._valid == rhs._valid && lhs._size == rhs._size
        && lhs._transferid == rhs._transferid && lhs._contentChecksum == rhs._contentChecksum;
}

} // namespace ZAV
