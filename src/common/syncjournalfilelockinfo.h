#pragma once

#include <QString>

namespace ZAV {

// The server-side lock of a file, as the journal keeps it inside a file record and
// as updateLocalMetadata takes it alone.
struct SyncJournalFileLockInfo
{
    bool _locked = false;
    QString _lockOwnerDisplayName;
    QString _lockOwnerId;
    // SyncFileItem::LockOwnerType: 0 user, 1 app, 2 token lock.
    qint64 _lockOwnerType = 0;
    QString _lockEditorApp;
    qint64 _lockTime = 0;
    // Seconds; the lock expires at _lockTime + _lockTimeout.
    qint64 _lockTimeout = 0;
    QString _lockToken;
};

} // namespace ZAV
