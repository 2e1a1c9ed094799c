#pragma once

#include "tavrelsynclib.h"

#include "base/syncfileitem.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

namespace ZAV {

// The outcome of a folder's synchronisation run: an overall state with its time, the error
// texts, and per-kind counts with the first item of each kind, folded in item by item.
class TAVRELSYNC_EXPORT SyncResult
{
    Q_GADGET
public:
    // The numbers travel in log lines and queued calls; they never change.
    enum Status {
        Undefined = 0,
        NotYetStarted = 1,
        SyncPrepare = 2,
        SyncRunning = 3,
        SyncAbortRequested = 4,
        Success = 5,
        Problem = 6,
        Error = 7,
        SetupError = 8,
        Paused = 9,
    };
    Q_ENUM(Status)

    SyncResult();
    SyncResult(const SyncResult &other);
    SyncResult(SyncResult &&other) noexcept;
    SyncResult &operator=(const SyncResult &other);
    SyncResult &operator=(SyncResult &&other) noexcept;
    ~SyncResult();

    Status status() const { return _status; }
    // Also stamps the result with the current time.
    void setStatus(Status status);
    // UTC time of the last setStatus.
    QDateTime syncTime() const { return _syncTime; }
    // The fixed English name of the status, for logs.
    QString statusString() const;

    void setFolder(const QString &folder);
    QString folder() const { return _folder; }

    void appendErrorString(const QString &error);
    // The first error text, or an empty one.
    QString errorString() const;
    QStringList errorStrings() const { return _errors; }
    void clearErrors();

    // Back to a default-constructed result.
    void reset();

    void processCompletedItem(const SyncFileItemPtr &item);

    bool foundFilesNotSynced() const { return _foundFilesNotSynced; }
    bool folderStructureWasChanged() const { return _folderStructureWasChanged; }

    int numNewItems() const { return _numNewItems; }
    int numRemovedItems() const { return _numRemovedItems; }
    int numUpdatedItems() const { return _numUpdatedItems; }
    int numRenamedItems() const { return _numRenamedItems; }
    int numNewConflictItems() const { return _numNewConflictItems; }
    int numOldConflictItems() const { return _numOldConflictItems; }
    void setNumOldConflictItems(int n) { _numOldConflictItems = n; }
    int numErrorItems() const { return _numErrorItems; }
    int numLockedItems() const { return _numLockedItems; }
    bool hasUnresolvedConflicts() const { return _numNewConflictItems + _numOldConflictItems > 0; }
    bool hasLockedFiles() const { return _numLockedItems > 0; }

    const SyncFileItemPtr &firstItemNew() const { return _firstItemNew; }
    const SyncFileItemPtr &firstItemDeleted() const { return _firstItemDeleted; }
    const SyncFileItemPtr &firstItemUpdated() const { return _firstItemUpdated; }
    const SyncFileItemPtr &firstItemRenamed() const { return _firstItemRenamed; }
    const SyncFileItemPtr &firstNewConflictItem() const { return _firstNewConflictItem; }
    const SyncFileItemPtr &firstItemError() const { return _firstItemError; }
    const SyncFileItemPtr &firstItemLocked() const { return _firstItemLocked; }

private:
    Status _status = Undefined;
    QDateTime _syncTime;
    QString _folder;
    QStringList _errors;
    // Some item ended in a state other than success, or was ignored.
    bool _foundFilesNotSynced = false;
    // A folder was created, removed, moved or changed type.
    bool _folderStructureWasChanged = false;

    int _numNewItems = 0;
    int _numRemovedItems = 0;
    int _numUpdatedItems = 0;
    int _numRenamedItems = 0;
    int _numNewConflictItems = 0;
    int _numOldConflictItems = 0;
    int _numErrorItems = 0;
    int _numLockedItems = 0;

    SyncFileItemPtr _firstItemNew;
    SyncFileItemPtr _firstItemDeleted;
    SyncFileItemPtr _firstItemUpdated;
    SyncFileItemPtr _firstItemRenamed;
    SyncFileItemPtr _firstNewConflictItem;
    SyncFileItemPtr _firstItemError;
    SyncFileItemPtr _firstItemLocked;
};

} // namespace ZAV
