#pragma once

#include "remotepermissions.h"
#include "syncenums.h"
#include "syncjournalfilelockinfo.h"
#include "tarvolib.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace ZAV {

// One row of the journal's metadata table: what the last run saw of one path.
class TARVO_EXPORT SyncJournalFileRecord
{
public:
    SyncJournalFileRecord();
    SyncJournalFileRecord(const SyncJournalFileRecord &other);
    SyncJournalFileRecord(SyncJournalFileRecord &&other) noexcept;
    SyncJournalFileRecord &operator=(const SyncJournalFileRecord &other);
    SyncJournalFileRecord &operator=(SyncJournalFileRecord &&other) noexcept;
    ~SyncJournalFileRecord();

    // A record with an empty path holds no row.
    bool isValid() const { return !_path.isEmpty(); }
    bool isDirectory() const { return _type == ItemTypeDirectory; }
    bool isFile() const { return _type == ItemTypeFile || _type == ItemTypeVirtualFileDehydration; }
    bool isVirtualFile() const
    {
        return _type == ItemTypeVirtualFile || _type == ItemTypeVirtualFileDownload;
    }
    bool isE2eEncrypted() const
    {
        return _e2eEncryptionStatus
            != EncryptionStatusEnums::JournalDbEncryptionStatus::NotEncrypted;
    }

    QString path() const { return QString::fromUtf8(_path); }
    QString e2eMangledName() const { return QString::fromUtf8(_e2eMangledName); }
    QDateTime modDateTime() const;

    // The leading decimal digits of the file id: the server's numeric id.
    QByteArray numericFileId() const;

    QByteArray _path;
    quint64 _inode = 0;
    qint64 _modtime = 0;
    ItemType _type = ItemTypeSkip;
    QByteArray _etag;
    QByteArray _fileId;
    qint64 _fileSize = 0;
    RemotePermissions _remotePerm;
    bool _serverHasIgnoredFiles = false;
    QByteArray _checksumHeader;
    QByteArray _e2eMangledName;
    EncryptionStatusEnums::JournalDbEncryptionStatus _e2eEncryptionStatus
        = EncryptionStatusEnums::JournalDbEncryptionStatus::NotEncrypted;
    SyncJournalFileLockInfo _lockstate;
    bool _isShared = false;
    // Milliseconds since the epoch.
    qint64 _lastShareStateFetchedTimestamp = 0;
    bool _sharedByMe = false;
    bool _isLivePhoto = false;
    QString _livePhotoFile;
    // Seconds since the epoch: when the local file's size and modification time were taken to
    // stand for the recorded content; 0 when unknown. A file whose time is not older than
    // that may have changed again within the same second, unseen by its time: its content is
    // checked before it counts as unchanged.
    qint64 _recordedAt = 0;

    // Uploaded in chunks by the last run, not yet seen in a listing since: the answer that
    // ended the upload came from another request than a whole one onto the file. Missing from
    // the next listing, the file goes up again instead of being removed here.
    bool _uploadUnseen = false;

    // Whether the local file's time alone cannot tell it unchanged.
    bool isRacilyClean() const { return _recordedAt > 0 && _modtime >= _recordedAt; }
};

// Compares what a run decides on; encryption, lock, share and live-photo data are left out.
TARVO_EXPORT bool operator==(const SyncJournalFileRecord &lhs, const SyncJournalFileRecord &rhs);
inline bool operator!=(const SyncJournalFileRecord &lhs, const SyncJournalFileRecord &rhs)
{
    return !(lhs == rhs);
}

} // namespace ZAV
