#pragma once

#include "tavrelsynclib.h"

#include "base/syncfileitem.h"
#include "network/abstractnetworkjob.h"

class QXmlStreamReader;

namespace ZAV {

class SyncJournalDb;
class SyncJournalFileRecord;

// Locks or unlocks one server file through the server's user-lock extension of WebDAV,
// records the lock the server reports in the folder's journal, and makes the local file
// read-only when somebody else (another user, or an application) holds it. The journal
// must outlive the job.
class TAVRELSYNC_EXPORT LockFileJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    // path is relative to the WebDAV root; it starts with remoteSyncPathWithTrailingSlash,
    // the server folder of the synchronised folder, whose length is cut off for the journal
    // path. etag is the file's ETag as the caller knows it, which a lock must match.
    explicit LockFileJob(const AccountPtr account, SyncJournalDb *const journal,
                         const QString &path, const QString &remoteSyncPathWithTrailingSlash,
                         const QString &localSyncPath, const QString &etag,
                         const SyncFileItem::LockStatus requestedLockState,
                         const SyncFileItem::LockOwnerType lockOwnerType,
                         QObject *parent = nullptr);

    void start() override;

signals:
    // lockOwnerName names who holds the lock on a 423: the user for a user lock, else the
    // application; empty otherwise.
    void finishedWithError(int httpErrorCode, const QString &errorString,
                           const QString &lockOwnerName);
    void finishedWithoutError();

private:
    bool finished() override;

    void setFileRecordLocked(SyncJournalFileRecord &record) const;
    SyncJournalFileRecord handleReply();
    void resetState();
    void decodeStartElement(const QString &name, QXmlStreamReader &reader);

    SyncJournalDb *_journal = nullptr;
    SyncFileItem::LockStatus _requestedLockState = SyncFileItem::LockStatus::LockedItem;
    SyncFileItem::LockOwnerType _requestedLockOwnerType = SyncFileItem::LockOwnerType::UserLock;

    // What the reply says, as numbers: the server may send values the enumerations lack.
    int _lockStatus = SyncFileItem::LockStatus::UnlockedItem;
    int _lockOwnerType = SyncFileItem::LockOwnerType::UserLock;
    QString _userDisplayName;
    QString _editorName;
    QString _userId;
    QByteArray _etag;
    qint64 _lockTime = 0;
    qint64 _lockTimeout = 0;
    QString _lockToken;

    QString _remoteSyncPathWithTrailingSlash;
    QString _localSyncPath;
    QString _existingEtag;
};

} // namespace ZAV
