#pragma once

#include "account/account.h"
#include "encryption/rootencryptedfolderinfo.h"
#include "tavrelsynclib.h"

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class QNetworkReply;

namespace ZAV {

class FolderMetadata;
class SyncJournalDb;
class SyncJournalFileRecord;

// The journal record of the top-level encrypted folder above (or of) the path, relative to
// the synchronised folder; an invalid record when the journal knows none.
TAVRELSYNC_EXPORT SyncJournalFileRecord rootEncryptedFolderRecord(SyncJournalDb *journal,
                                                                  const QString &path);

// Whether metadata read for the folder (by file id) may be used: a counter below the highest
// the journal saw for the folder marks an older document handed out again. The highest counter
// is kept. True without a journal or folder id.
TAVRELSYNC_EXPORT bool metadataCounterAccepted(SyncJournalDb *journal, const QByteArray &folderId,
                                               const FolderMetadata &metadata);

// Whether metadata read for a folder can be the folder's own. Neither generation of the
// document names the folder it describes, so this is told from the entries. Metadata that
// names none of the entries the journal keeps as synchronised in the folder, while the folder
// lists some of them, is another folder's when it names nothing else the folder lists, or
// entries the journal keeps synchronised in another folder (a server can move those in with
// their objects): taken, it would bring that folder's entries in and, written back, replace
// this folder's names and keys. Naming only entries new to the journal, it is what another
// client writes while it removes the last of them (those left out stay: see
// synchronizedEntriesLeftOut). Metadata whose entries the folder lists as server objects other
// than the ones the journal keeps synchronised under the same encrypted names in another
// folder names copies of that folder's entries (encrypted names are random, and a move keeps
// the object): taken, it would bring the other folder's files into this one. (A listed entry
// that the metadata no longer names is what a change rolled back or a removal cut short left;
// metadata that names nothing is that of a folder whose last entry was removed.) folderPath is
// the folder's server path relative to the synchronised folder, listedEntries the names the
// server lists in it with the file id of each.
enum class MetadataFolderMatch {
    // The folder's own, as far as the journal can tell (always without a journal).
    Own,
    MissesSynchronizedEntries,
    NamesCopiedEntries,
};
TAVRELSYNC_EXPORT MetadataFolderMatch matchMetadataToListedFolder(
    SyncJournalDb *journal, const QString &folderPath,
    const QHash<QString, QByteArray> &listedEntries, const FolderMetadata &metadata);

// The entries the folder lists that metadata taken for it leaves out while the journal keeps
// them as synchronised there, by encrypted name, with the clear name the journal knows each
// by. Another client's removal leaves one such entry until it has deleted the entry too (or
// for good, when it stopped in between); a document not the folder's own leaves out more.
// Either way the entry is not a deletion while the server still has it. Entries whose clear
// name the metadata gives to an entry of its own are not among them: that one stands for the
// name now.
TAVRELSYNC_EXPORT QHash<QString, QString>
synchronizedEntriesLeftOut(SyncJournalDb *journal, const QString &folderPath,
                           const QStringList &listedNames, const FolderMetadata &metadata);

// The one way to the metadata of an encrypted folder on the server: finds the folder's file
// id, fetches and decrypts its metadata, locks the folder, sends the changed metadata under
// the lock token and unlocks the folder again. What goes into the metadata is the caller's
// business: it changes the object fetched here and then asks for the upload. Every outcome
// comes as a signal; the owner destroys the handler.
class TAVRELSYNC_EXPORT EncryptedFolderMetadataHandler : public QObject
{
    Q_OBJECT

public:
    enum FetchMode {
        NonEmptyMetadata = 0,
        // A folder without metadata (404) counts as one with new, empty metadata.
        AllowEmptyMetadata = 1,
    };
    Q_ENUM(FetchMode)

    enum UploadMode {
        DoNotKeepLock = 0,
        KeepLock = 1,
    };
    Q_ENUM(UploadMode)

    enum UnlockFolderWithResult {
        Success = 0,
        Failure = 1,
    };
    Q_ENUM(UnlockFolderWithResult)

    // folderPath is the folder's path below the WebDAV root, remoteFolderRoot the remote root
    // of the synchronised folder, rootEncryptedFolderPath the journal path of the top-level
    // encrypted folder above (or of) this one. The journal may be null.
    EncryptedFolderMetadataHandler(const AccountPtr &account, const QString &folderPath,
                                   const QString &remoteFolderRoot, SyncJournalDb *journal,
                                   const QString &rootEncryptedFolderPath,
                                   QObject *parent = nullptr);
    ~EncryptedFolderMetadataHandler() override;

    void fetchMetadata(FetchMode fetchMode = NonEmptyMetadata);
    void fetchMetadata(const RootEncryptedFolderInfo &rootEncryptedFolderInfo,
                       FetchMode fetchMode = NonEmptyMetadata);
    // Metadata and folder id the caller already holds, instead of a fetch.
    void setPrefetchedMetadataAndId(const QSharedPointer<FolderMetadata> &metadata,
                                    const QByteArray &id);

    void uploadMetadata(UploadMode uploadMode = DoNotKeepLock);
    void unlockFolder(UnlockFolderWithResult result = Success);
    // A lock token taken elsewhere (the top-level folder's); uploads then skip the lock.
    void setFolderToken(const QByteArray &token) { _folderToken = token; }

    QSharedPointer<FolderMetadata> folderMetadata() const { return _folderMetadata; }
    const QByteArray &folderId() const { return _folderId; }
    const QByteArray &folderToken() const { return _folderToken; }
    bool isFolderLocked() const { return _isFolderLocked; }
    bool isUnlockRunning() const { return _isUnlockRunning; }

signals:
    void fetchFinished(int code, const QString &message = {});
    void uploadFinished(int code, const QString &message = {});
    void folderUnlocked(const QByteArray &folderId, int httpStatus);

private slots:
    void slotFolderEncryptedIdReceived(const QStringList &list);
    void slotFolderEncryptedIdError(QNetworkReply *reply);
    void slotMetadataReceived(const QJsonDocument &json, int statusCode);
    void slotMetadataReceivedError(const QByteArray &folderId, int httpReturnCode);
    void slotFolderLockedSuccessfully(const QByteArray &folderId, const QByteArray &token);
    void slotFolderLockedError(const QByteArray &folderId, int httpErrorCode);
    void slotUploadMetadataSuccess(const QByteArray &folderId);
    void slotUploadMetadataError(const QByteArray &folderId, int httpReturnCode);
    void slotEmitUploadSuccess();
    void slotEmitUploadError();

private:
    void fetchFolderEncryptedId();
    void startFetchMetadata();
    bool validateBeforeLock();
    void lockFolder();
    void startUploadMetadata();
    // Sends the store or update request and wires its outcome to the upload's slots.
    template<typename Job>
    void sendMetadata(Job *job);
    void metadataSetUp(const QSharedPointer<FolderMetadata> &metadata);

    AccountPtr _account;
    QPointer<SyncJournalDb> _journalDb;
    QString _folderFullRemotePath;
    QString _remoteFolderRoot;
    QByteArray _folderId;
    QByteArray _folderToken;
    QSharedPointer<FolderMetadata> _folderMetadata;
    RootEncryptedFolderInfo _rootEncryptedFolderInfo;
    int _uploadErrorCode = 200;
    FetchMode _fetchMode = NonEmptyMetadata;
    bool _isFolderLocked = false;
    bool _isUnlockRunning = false;
    bool _isNewMetadataCreated = false;
    UploadMode _uploadMode = DoNotKeepLock;
    // The counter of the metadata stored under the lock held, until the lock is released
    // after a success: only then is it the folder's for good (a failure rolls it back).
    quint64 _storedCounter = 0;
    // The metadata being set up from the last reply, until it reports its set-up.
    QSharedPointer<FolderMetadata> _pendingMetadata;
    // The entries the folder's listing holds (name to file id), which its metadata must
    // describe.
    QHash<QString, QByteArray> _listedEntries;
    // The listing's entries by href with their file ids, while it runs.
    QHash<QString, QByteArray> _listedHrefs;
};

// Last in the namespace, with a semicolon: the formatter takes whatever follows the macro for
// its continuation.
TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcFetchAndUploadE2eeFolderMetadataJob);

} // namespace ZAV
