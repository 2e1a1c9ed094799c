// Files that office programs hold open in a folder: locked on the server while their lock
// file exists locally, unlocked when it goes, with the placeholder marks refreshed.

#include "folders/folder.h"

#include "folders/folderwatcher.h"
#include "services/accountservices.h"
#include "syncjournalfilerecord.h"

namespace ZAV {

// The path must lie below the folder; nothing here checks that. cleanPath() has no trailing "/",
// so one more character is skipped: with "/home/u/Sync" (12 characters), "/home/u/Sync/a/b.odt" is
// cut at 13 and gives "a/b.odt", the form the journal is keyed by.
QString Folder::folderRelativeLockPath(const QString &absolutePath) const
{
    return absolutePath.mid(cleanPath().size() + 1);
}

// Catches up when locks become available after registerFolderWatcher ran: that method leaves the
// released and found reports unconnected while filesLockAvailable() is false.
void Folder::slotCapabilitiesChanged()
{
    if (_folderWatcher && filesLockAvailable())
        connectWatcherLockReports();
}

void Folder::slotFilesLockImposed(const QSet<QString> &files)
{
    qCDebug(lcFolder) << "Lock files detected for office files" << files;
    for (const QString &file : files) {
        SyncJournalFileRecord record;
        // A successful read can still yield an invalid record, so both are tested. A file the
        // journal does not know has no file id to refresh the mark with.
        if (!_journal.getFileRecord(folderRelativeLockPath(file).toUtf8(), &record)
            || !record.isValid())
            continue;
        [[maybe_unused]] const auto marked
            = _vfs->updatePlaceholderMarkInSync(path() + record.path(), record._fileId);
    }
}

void Folder::slotLockedFilesFound(const QSet<QString> &files)
{
    qCDebug(lcFolder) << "Found new lock files" << files;
    const QString davUser = _accountState->account()->davUser();
    for (const QString &file : files) {
        SyncJournalFileRecord record;
        const bool read = _journal.getFileRecord(folderRelativeLockPath(file).toUtf8(), &record);
        // A file the journal shows as locked is left alone, whoever holds the lock, so a repeated
        // report sends no second request.
        if (!read || !record.isValid() || record._lockstate._locked) {
            qCDebug(lcFolder) << "Skipping locking file" << file
                              << "with rec.isValid():" << record.isValid()
                              << "and rec._lockstate._lockOwnerId:"
                              << record._lockstate._lockOwnerId << "and davUser:" << davUser;
            continue;
        }
        // The type matters later: where the server tells lock types apart, slotFilesLockReleased
        // gives back token locks only.
        requestLockState(record, SyncFileItem::LockStatus::LockedItem,
                         SyncFileItem::LockOwnerType::TokenLock);
    }
}

void Folder::slotFilesLockReleased(const QSet<QString> &files)
{
    qCDebug(lcFolder) << "Going to unlock office files" << files;
    const AccountPtr account = _accountState->account();
    const QString davUser = account->davUser();
    const bool lockTypes = account->capabilities().filesLockTypeAvailable();
    for (const QString &file : files) {
        SyncJournalFileRecord record;
        const bool read = _journal.getFileRecord(folderRelativeLockPath(file).toUtf8(), &record);
        // Refreshed before the unlock decision, so a file whose lock stays in place gets its mark
        // too.
        if (read && record.isValid()) {
            [[maybe_unused]] const auto marked
                = _vfs->updatePlaceholderMarkInSync(path() + record.path(), record._fileId);
        }

        // After a failed read this value means nothing; it is used only once mayUnlock has
        // confirmed the record.
        const auto ownerType
            = static_cast<SyncFileItem::LockOwnerType>(record._lockstate._lockOwnerType);
        // Only the account's own lock is released. For user "u1", a lock owned by "u2" stays, and
        // so does a lock of "u1" of another type if the server has lock types; without them the
        // type is not looked at.
        const bool mayUnlock = read && record.isValid() && record._lockstate._locked
            && (!lockTypes || ownerType == SyncFileItem::LockOwnerType::TokenLock)
            && record._lockstate._lockOwnerId == davUser;
        if (!mayUnlock) {
            qCInfo(lcFolder) << "Skipping file" << file << "with rec.isValid():" << record.isValid()
                             << "and rec._lockstate._lockOwnerId:" << record._lockstate._lockOwnerId
                             << "and lock type:" << record._lockstate._lockOwnerType
                             << "and davUser:" << davUser;
            continue;
        }
        requestLockState(record, SyncFileItem::LockStatus::UnlockedItem, ownerType);
    }
}

// Returns before the outcome is known; the result arrives in the answer callback.
void Folder::requestLockState(const SyncJournalFileRecord &record, SyncFileItem::LockStatus status,
                              SyncFileItem::LockOwnerType ownerType)
{
    const bool locking = status == SyncFileItem::LockStatus::LockedItem;
    const QString remoteFilePath = remotePathTrailingSlash() + record.path();
    if (locking)
        qCDebug(lcFolder) << "Automatically locking file on server" << remoteFilePath;
    else
        qCDebug(lcFolder) << "Unlocking an office file" << remoteFilePath;

    auto *services = AccountServices::of(_accountState->account().data());
    if (!services) {
        qCWarning(lcFolder) << "The account cannot send lock requests for" << remoteFilePath;
        return;
    }

    // The answer belongs to this request: the account's own signals tell every request's end
    // and cannot say whose it was.
    const QPointer<Folder> folder(this);
    // Everything is captured by value because the answer can come after this call has returned and
    // the caller's record is gone. The QPointer turns null if the folder is deleted meanwhile.
    const auto answer = [folder, remoteFilePath, locking](bool success, const QString &message) {
        if (!folder)
            return;
        // A failure is only logged: no run starts and nothing is retried here.
        if (!success) {
            qCWarning(lcFolder) << (locking ? "Failed to lock a file:" : "Failed to unlock a file:")
                                << remoteFilePath << message;
            return;
        }
        qCInfo(lcFolder) << (locking ? "Locking file succeeded"
                                     : "Unlocking an office file succeeded")
                         << remoteFilePath;
        folder->startSync();
    };
    services->setLockFileState(remoteFilePath, remotePathTrailingSlash(), path(),
                               QString::fromUtf8(record._etag), &_journal, status, ownerType,
                               answer);
}

} // namespace ZAV
