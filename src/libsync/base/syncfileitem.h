#pragma once

#include "tavrelsynclib.h"

#include "remotepermissions.h"
#include "syncenums.h"
#include "syncjournalfilerecord.h"

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

namespace ZAV {

namespace EncryptionStatusEnums {

TAVRELSYNC_EXPORT ItemEncryptionStatus
encryptionStatusFromDbStatus(JournalDbEncryptionStatus dbStatus);
TAVRELSYNC_EXPORT JournalDbEncryptionStatus encryptionStatusToDbStatus(ItemEncryptionStatus status);
// The state that the server's end-to-end encryption API version calls for.
TAVRELSYNC_EXPORT ItemEncryptionStatus encryptionStatusFromApiVersion(double version);

} // namespace EncryptionStatusEnums

// Why an item or a run failed, as the engine's and the propagator's signals carry it.
enum class ErrorCategory {
    NoError = 0,
    GenericError = 1,
    NetworkError = 2,
    InsufficientRemoteStorage = 3,
};

class SyncFileItem;
using SyncFileItemPtr = QSharedPointer<SyncFileItem>;
using SyncFileItemVector = QVector<SyncFileItemPtr>;

// One path of one synchronisation run: what discovery found and decided, and how
// propagation went. Shared between discovery, propagation, the status tracker and the GUI
// through SyncFileItemPtr.
class TAVRELSYNC_EXPORT SyncFileItem
{
    Q_GADGET
public:
    enum Direction {
        None = 0,
        Up, // local to server
        Down, // server to local
    };
    Q_ENUM(Direction)

    enum Status {
        NoStatus = 0,
        FatalError,
        NormalError,
        SoftError,
        Conflict,
        FileIgnored,
        FileLocked,
        Restoration,
        FileNameInvalid,
        FileNameInvalidOnServer,
        FileNameClash,
        DetailError,
        BlacklistedError,
        Success,
    };
    Q_ENUM(Status)

    enum LockStatus {
        UnlockedItem = 0,
        LockedItem = 1,
    };
    Q_ENUM(LockStatus)

    // Stored as a 64-bit number in the journal; the fixed type keeps any stored value
    // representable.
    enum LockOwnerType : int {
        UserLock = 0,
        AppLock = 1,
        TokenLock = 2,
    };
    Q_ENUM(LockOwnerType)

    SyncFileItem();
    SyncFileItem(const SyncFileItem &other);
    SyncFileItem(SyncFileItem &&other) noexcept;
    SyncFileItem &operator=(const SyncFileItem &other);
    SyncFileItem &operator=(SyncFileItem &&other) noexcept;
    ~SyncFileItem();

    // One entry of a server listing, keyed by local property names.
    static SyncFileItemPtr fromProperties(const QString &filePath,
                                          const QMap<QString, QString> &properties,
                                          RemotePermissions::MountedPermissionAlgorithm algorithm);
    static SyncFileItemPtr fromSyncJournalFileRecord(const SyncJournalFileRecord &rec);

    // The record to store for this item; the inode is read from the file at localFileName.
    SyncJournalFileRecord toSyncJournalFileRecordWithInode(const QString &localFileName) const;

    void updateLockStateFromDbRecord(const SyncJournalFileRecord &dbRecord);

    // Where the item is after the run: the rename target when it moves.
    QString destination() const { return _renameTarget.isEmpty() ? _file : _renameTarget; }

    bool isEmpty() const { return _file.isEmpty(); }
    bool isDirectory() const { return _type == ItemTypeDirectory; }
    bool isEncrypted() const
    {
        return _e2eEncryptionStatus != EncryptionStatusEnums::ItemEncryptionStatus::NotEncrypted;
    }

    bool hasErrorStatus() const
    {
        return _status == SyncFileItem::SoftError || _status == SyncFileItem::NormalError
            || _status == SyncFileItem::FatalError || !_errorString.isEmpty();
    }
    bool showInIssuesTab() const { return hasErrorStatus() || _status == SyncFileItem::Conflict; }
    // A conflict that turned out to be none is listed nowhere.
    bool showInProtocolTab() const
    {
        return (!showInIssuesTab() || _status == SyncFileItem::Restoration)
            && !(_instruction == TARVO_INSTRUCTION_CONFLICT && _status == SyncFileItem::Success);
    }

    // Relative to the folder root, '/'-separated.
    QString _file;
    // Empty unless the item moves.
    QString _renameTarget;
    // Where discovery found the item: the source of a move.
    QString _originalFile;
    // The server-side (mangled) path of an encrypted item.
    QString _encryptedFileName;

    ItemType _type : 4;
    Direction _direction : 4;
    bool _serverHasIgnoredFiles : 1;
    bool _hasBlacklistEntry : 1;
    // A local error may go to the error blacklist without an HTTP code.
    bool _errorMayBeBlacklisted : 1;
    Status _status : 5;
    // The operation restores what the server refused.
    bool _isRestoration : 1;
    // Ignored or removed because the path is not chosen for syncing.
    bool _isSelectiveSync : 1;

    EncryptionStatusEnums::ItemEncryptionStatus _e2eEncryptionStatus
        = EncryptionStatusEnums::ItemEncryptionStatus::NotEncrypted;
    EncryptionStatusEnums::ItemEncryptionStatus _e2eEncryptionServerCapability
        = EncryptionStatusEnums::ItemEncryptionStatus::NotEncrypted;
    EncryptionStatusEnums::ItemEncryptionStatus _e2eEncryptionStatusRemote
        = EncryptionStatusEnums::ItemEncryptionStatus::NotEncrypted;

    quint16 _httpErrorCode = 0;
    RemotePermissions _remotePerm;
    QString _errorString;
    QString _errorExceptionName;
    QString _errorExceptionMessage;
    QByteArray _responseTimeStamp;
    QByteArray _requestId;
    // Progress totals count files by this; a directory's count grows with its contents.
    int _affectedItems = 1;

    SyncInstructions _instruction = TARVO_INSTRUCTION_NONE;
    // Seconds since the epoch.
    qint64 _modtime = 0;
    // Without quotes.
    QByteArray _etag;
    qint64 _size = 0;
    quint64 _inode = 0;
    QByteArray _fileId;
    // Checksum type, ':', value.
    QByteArray _checksumHeader;

    // What the journal held before this run.
    qint64 _previousSize = 0;
    qint64 _previousModtime = 0;
    // For the journal: when the local file's size and time were taken to stand for the
    // content the item records (seconds since the epoch); 0 when that is not known.
    qint64 _recordedAt = 0;
    // For the journal: uploaded in chunks, not yet seen in a listing.
    bool _uploadUnseen = false;

    QString _directDownloadUrl;
    QString _directDownloadCookies;

    LockStatus _locked = UnlockedItem;
    QString _lockOwnerId;
    QString _lockOwnerDisplayName;
    LockOwnerType _lockOwnerType = UserLock;
    QString _lockEditorApp;
    qint64 _lockTime = 0;
    qint64 _lockTimeout = 0;
    QString _lockToken;

    bool _isShared = false;
    // Milliseconds since the epoch.
    qint64 _lastShareStateFetchedTimestamp = 0;
    bool _sharedByMe = false;

    bool _isFileDropDetected = false;
    bool _isEncryptedMetadataNeedUpdate = false;
    bool _isAnyInvalidCharChild = false;
    bool _isAnyCaseClashChild = false;

    bool _isLivePhoto = false;
    QString _livePhotoFile;

    // The local read-only state must be applied again.
    bool _isPermissionsInvalid = false;

    // A placeholder that a program changed here: it goes aside as a conflict copy of the
    // user's, and the placeholder is made again.
    bool _placeholderChangedHere = false;

    // Kept for the deletion log line of removals.
    QString _discoveryResult;
};

// The run's order: by destination, with '/' before every other character, so that a
// folder's contents follow it directly.
TAVRELSYNC_EXPORT bool operator<(const SyncFileItem &item1, const SyncFileItem &item2);

inline bool operator<(const SyncFileItemPtr &item1, const SyncFileItemPtr &item2)
{
    return *item1 < *item2;
}

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::SyncFileItemPtr)
Q_DECLARE_METATYPE(ZAV::SyncFileItemVector)
Q_DECLARE_METATYPE(ZAV::ErrorCategory)
