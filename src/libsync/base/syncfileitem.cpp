/*
 * Builds SyncFileItem objects from two sources, the properties a server reports and the records of
 * the sync journal, and writes items back as journal records. Fields that a source does not fill
 * keep their defaults. The conversions from and to a record have to cover the same fields, or a
 * value is lost on the way through the journal. Items are also ordered by destination path, and
 * the types are registered with Qt during static initialisation.
 */
#include "base/syncfileitem.h"

#include "network/accessmanager.h"

#include "base/filesystem.h"
#include "base/httpdate.h"
#include "checksums.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <optional>

namespace ZAV {

Q_LOGGING_CATEGORY(lcFileItem, "brennicdrive.sync.fileitem", QtInfoMsg)

namespace {

// A property read as an unsigned number; nothing when it is missing or no number.
std::optional<qlonglong> numberProperty(const QMap<QString, QString> &properties,
                                        const QString &name)
{
    bool ok = false;
    // Read as unsigned, so an empty text, a word and a negative number such as "-1" all come back
    // as nothing, which lets the caller choose the fallback.
    const qlonglong value = properties.value(name).toULongLong(&ok);
    return ok ? std::optional<qlonglong>(value) : std::nullopt;
}

// Registration lets these types travel through queued connections. Several are entered both with
// and without the namespace, because a lookup by name goes by the exact text used in a signature.
const bool typesRegistered = [] {
    qRegisterMetaType<SyncFileItemPtr>("SyncFileItemPtr");
    qRegisterMetaType<SyncFileItemPtr>("ZAV::SyncFileItemPtr");
    qRegisterMetaType<SyncFileItemVector>("SyncFileItemVector");
    qRegisterMetaType<SyncFileItemVector>("ZAV::SyncFileItemVector");
    qRegisterMetaType<ErrorCategory>("ErrorCategory");
    qRegisterMetaType<ErrorCategory>("ZAV::ErrorCategory");
    qRegisterMetaType<SyncFileItem::Status>("SyncFileItem::Status");
    qRegisterMetaType<SyncFileItem::Status>("ZAV::SyncFileItem::Status");
    qRegisterMetaType<SyncFileItem::LockStatus>("ZAV::SyncFileItem::LockStatus");
    qRegisterMetaType<SyncFileItem::LockOwnerType>("ZAV::SyncFileItem::LockOwnerType");
    return true;
}();

} // namespace

namespace EncryptionStatusEnums {

ItemEncryptionStatus encryptionStatusFromDbStatus(JournalDbEncryptionStatus dbStatus)
{
    return itemStatusFromJournal(dbStatus);
}

JournalDbEncryptionStatus encryptionStatusToDbStatus(ItemEncryptionStatus status)
{
    return journalStatusFromItem(status);
}

ItemEncryptionStatus encryptionStatusFromApiVersion(double version)
{
    // The thresholds have to be tested from high to low, as 2.0 passes each of them. A version
    // between two steps takes the lower one: 1.1 gives Encrypted, 1.5 gives EncryptedMigratedV1_2,
    // and anything below 1.0 gives NotEncrypted.
    if (version >= 2.0)
        return ItemEncryptionStatus::EncryptedMigratedV2_0;
    if (version >= 1.2)
        return ItemEncryptionStatus::EncryptedMigratedV1_2;
    if (version >= 1.0)
        return ItemEncryptionStatus::Encrypted;
    return ItemEncryptionStatus::NotEncrypted;
}

} // namespace EncryptionStatusEnums

SyncFileItem::SyncFileItem()
    : _type(ItemTypeSkip)
    , _direction(None)
    , _serverHasIgnoredFiles(false)
    , _hasBlacklistEntry(false)
    , _errorMayBeBlacklisted(false)
    , _status(NoStatus)
    , _isRestoration(false)
    , _isSelectiveSync(false)
{ }

SyncFileItem::SyncFileItem(const SyncFileItem &other) = default;
SyncFileItem::SyncFileItem(SyncFileItem &&other) noexcept = default;
SyncFileItem &SyncFileItem::operator=(const SyncFileItem &other) = default;
SyncFileItem &SyncFileItem::operator=(SyncFileItem &&other) noexcept = default;
SyncFileItem::~SyncFileItem() = default;

// Absent properties are tolerated: the lookup then gives an empty text, which reads as a plain
// file of size 0, unlocked and unencrypted. filePath is stored as given, as both the current and
// the original path.
SyncFileItemPtr
SyncFileItem::fromProperties(const QString &filePath, const QMap<QString, QString> &properties,
                             RemotePermissions::MountedPermissionAlgorithm algorithm)
{
    SyncFileItemPtr item(new SyncFileItem);
    item->_file = filePath;
    item->_originalFile = filePath;

    const bool isDirectory
        = properties.value(QStringLiteral("resourcetype")).contains(QStringLiteral("collection"));
    item->_type = isDirectory ? ItemTypeDirectory : ItemTypeFile;

    // Sizes are 64-bit: files of 2 GiB and more are common.
    item->_size = isDirectory ? 0 : properties.value(QStringLiteral("size")).toLongLong();
    item->_fileId = properties.value(QStringLiteral("id")).toUtf8();

    if (properties.contains(QStringLiteral("permissions"))) {
        item->_remotePerm = RemotePermissions::fromServerString(
            properties.value(QStringLiteral("permissions")), algorithm, properties);
    }
    // Any share type marks the item as shared even if the permission text does not say so.
    // _isShared is read back afterwards, so that it agrees with the merged permissions.
    if (!properties.value(QStringLiteral("share-types")).isEmpty())
        item->_remotePerm.setPermission(RemotePermissions::Shared);
    item->_isShared = item->_remotePerm.hasPermission(RemotePermissions::Shared);
    item->_lastShareStateFetchedTimestamp = QDateTime::currentMSecsSinceEpoch();

    item->_e2eEncryptionStatus
        = properties.value(QStringLiteral("is-encrypted")) == QLatin1String("1")
        ? EncryptionStatusEnums::ItemEncryptionStatus::Encrypted
        : EncryptionStatusEnums::ItemEncryptionStatus::NotEncrypted;
    if (item->isEncrypted())
        item->_e2eEncryptionServerCapability = item->_e2eEncryptionStatus;

    item->_locked = properties.value(QStringLiteral("lock")) == QLatin1String("1")
        ? SyncFileItem::LockedItem
        : SyncFileItem::UnlockedItem;
    item->_lockOwnerDisplayName = properties.value(QStringLiteral("lock-owner-displayname"));
    item->_lockOwnerId = properties.value(QStringLiteral("lock-owner"));
    item->_lockEditorApp = properties.value(QStringLiteral("lock-owner-editor"));

    // UserLock stands in when the owner type is missing or no number; time and timeout fall back
    // to 0 in the same way.
    const auto ownerType = numberProperty(properties, QStringLiteral("lock-owner-type"));
    item->_lockOwnerType
        = ownerType ? static_cast<SyncFileItem::LockOwnerType>(*ownerType) : SyncFileItem::UserLock;
    item->_lockTime = numberProperty(properties, QStringLiteral("lock-time")).value_or(0);
    item->_lockTimeout = numberProperty(properties, QStringLiteral("lock-timeout")).value_or(0);
    item->_lockToken = properties.value(QStringLiteral("lock-token"));

    const QDateTime lastModified
        = parseHttpDate(properties.value(QStringLiteral("getlastmodified")));
    // An unreadable date and one at or before the epoch both leave _modtime at its default.
    const qint64 modtime = lastModified.toSecsSinceEpoch();
    if (lastModified.isValid() && modtime > 0)
        item->_modtime = modtime;

    if (properties.contains(QStringLiteral("getetag")))
        item->_etag = parseEtag(properties.value(QStringLiteral("getetag")).toUtf8().constData());
    if (properties.contains(QStringLiteral("checksums"))) {
        item->_checksumHeader
            = findBestChecksum(properties.value(QStringLiteral("checksums")).toUtf8());
    }
    if (properties.contains(QStringLiteral("metadata-files-live-photo"))) {
        item->_isLivePhoto = true;
        item->_livePhotoFile = properties.value(QStringLiteral("metadata-files-live-photo"));
    }

    // The item only describes what the server has: without instruction and direction it asks for
    // no transfer, and ProgressInfo does not count it.
    item->_direction = SyncFileItem::None;
    item->_instruction = TARVO_INSTRUCTION_NONE;
    return item;
}

SyncFileItemPtr SyncFileItem::fromSyncJournalFileRecord(const SyncJournalFileRecord &rec)
{
    // Direction, instruction and _originalFile are not taken from the record and keep their
    // defaults.
    SyncFileItemPtr item(new SyncFileItem);
    item->_file = rec.path();
    item->_inode = rec._inode;
    item->_modtime = rec._modtime;
    item->_type = rec._type;
    item->_etag = rec._etag;
    item->_fileId = rec._fileId;
    item->_size = rec._fileSize;
    item->_remotePerm = rec._remotePerm;
    item->_serverHasIgnoredFiles = rec._serverHasIgnoredFiles;
    item->_checksumHeader = rec._checksumHeader;
    item->_encryptedFileName = rec.e2eMangledName();
    item->_e2eEncryptionStatus
        = EncryptionStatusEnums::encryptionStatusFromDbStatus(rec._e2eEncryptionStatus);
    item->_e2eEncryptionServerCapability = item->_e2eEncryptionStatus;
    item->updateLockStateFromDbRecord(rec);
    item->_sharedByMe = rec._sharedByMe;
    item->_isShared = rec._isShared;
    item->_lastShareStateFetchedTimestamp = rec._lastShareStateFetchedTimestamp;
    item->_isLivePhoto = rec._isLivePhoto;
    item->_livePhotoFile = rec._livePhotoFile;
    item->_recordedAt = rec._recordedAt;
    item->_uploadUnseen = rec._uploadUnseen;
    return item;
}

SyncJournalFileRecord
SyncFileItem::toSyncJournalFileRecordWithInode(const QString &localFileName) const
{
    SyncJournalFileRecord rec;
    // Filed under destination() and not _file, while reading the record back puts this path into
    // _file.
    rec._path = destination().toUtf8();
    rec._modtime = _modtime;

    // Hydration and dehydration requests are passing states; what stays is the result.
    rec._type = _type;
    if (rec._type == ItemTypeVirtualFileDownload) {
        rec._type = ItemTypeFile;
        qCInfo(lcFileItem) << "Changing item type from ItemTypeVirtualFileDownload to normal file "
                              "to avoid wrong record type in database"
                           << rec._path;
    }
    if (rec._type == ItemTypeVirtualFileDehydration)
        rec._type = ItemTypeVirtualFile;

    rec._etag = _etag;
    rec._fileId = _fileId;
    rec._fileSize = _size;
    rec._remotePerm = _remotePerm;
    rec._isShared = _isShared;
    rec._sharedByMe = _sharedByMe;
    rec._lastShareStateFetchedTimestamp = _lastShareStateFetchedTimestamp;
    rec._serverHasIgnoredFiles = _serverHasIgnoredFiles;
    rec._checksumHeader = _checksumHeader;
    rec._e2eMangledName = _encryptedFileName.toUtf8();
    rec._e2eEncryptionStatus
        = EncryptionStatusEnums::encryptionStatusToDbStatus(_e2eEncryptionStatus);

    // The enum is reduced to a flag here and turned back by updateLockStateFromDbRecord, so the
    // two lists of lock fields must stay in step.
    rec._lockstate._locked = _locked == SyncFileItem::LockedItem;
    rec._lockstate._lockOwnerDisplayName = _lockOwnerDisplayName;
    rec._lockstate._lockOwnerId = _lockOwnerId;
    rec._lockstate._lockOwnerType = static_cast<qint64>(_lockOwnerType);
    rec._lockstate._lockEditorApp = _lockEditorApp;
    rec._lockstate._lockTime = _lockTime;
    rec._lockstate._lockTimeout = _lockTimeout;
    rec._lockstate._lockToken = _lockToken;
    rec._isLivePhoto = _isLivePhoto;
    rec._livePhotoFile = _livePhotoFile;
    rec._recordedAt = _recordedAt;
    rec._uploadUnseen = _uploadUnseen;

    // Set first as a fallback: getInode leaves the value untouched when the file cannot be
    // queried, so the record then keeps the item's known index and is still returned.
    rec._inode = _inode;
    if (!FileSystem::getInode(localFileName, &rec._inode))
        qCWarning(lcFileItem) << "Failed to query the 'inode' for file " << localFileName;
    return rec;
}

void SyncFileItem::updateLockStateFromDbRecord(const SyncJournalFileRecord &dbRecord)
{
    // All eight lock fields are overwritten together, so nothing of an earlier lock stays behind
    // in an item that is reused.
    _locked = dbRecord._lockstate._locked ? LockedItem : UnlockedItem;
    _lockOwnerId = dbRecord._lockstate._lockOwnerId;
    _lockOwnerDisplayName = dbRecord._lockstate._lockOwnerDisplayName;
    _lockOwnerType = static_cast<LockOwnerType>(dbRecord._lockstate._lockOwnerType);
    _lockEditorApp = dbRecord._lockstate._lockEditorApp;
    _lockTime = dbRecord._lockstate._lockTime;
    _lockTimeout = dbRecord._lockstate._lockTimeout;
    _lockToken = dbRecord._lockstate._lockToken;
}

// Orders by destination path with '/' before every other character, so a folder is directly
// followed by its contents. By plain character codes "a-b" would come before "a/x" and split the
// folder "a" from its child; here the order is "a", "a/x", "a-b".
bool operator<(const SyncFileItem &item1, const SyncFileItem &item2)
{
    const QString d1 = item1.destination();
    const QString d2 = item2.destination();
    const qsizetype size1 = d1.size();
    const qsizetype size2 = d2.size();
    const QChar *data1 = d1.constData();
    const QChar *data2 = d2.constData();

    qsizetype i = 0;
    while (i < size1 && i < size2 && data1[i] == data2[i])
        ++i;

    // Tested before size1 so that equal paths give false, as sorting requires; a parent and its
    // child, such as "a" and "a/x", are settled by the next test. Past both tests, i lies inside
    // both texts and may be read.
    if (i == size2)
        return false;
    if (i == size1)
        return true;
    if (data1[i] == QLatin1Char('/'))
        return true;
    if (data2[i] == QLatin1Char('/'))
        return false;
    // Compares UTF-16 code units, so "Z" sorts before "a" and no locale plays a part.
    return data1[i].unicode() < data2[i].unicode();
}

} // namespace ZAV
