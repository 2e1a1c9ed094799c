#pragma once

#include "tarvolib.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstddef>

namespace ZAV::Platform {

// Reading the changes below a folder, subtree included, the way the Windows directory-change
// call delivers them: records of an action and a name relative to the folder. Here every
// folder of the tree carries an inotify watch of its own; folders that appear (made, or moved
// in) get theirs before their change is handed out, folders that move within the tree keep
// theirs under the new name, and folders that move out lose them. Links are not followed.
//
// One thread reads (open, read, close); stop() and setReadsHeld() may come from any thread.
class TARVO_EXPORT DirectoryChangeReader
{
public:
    // The numbers of the Windows records.
    enum class Action {
        Added = 1,
        Removed = 2,
        Modified = 3,
        RenamedOldName = 4,
        RenamedNewName = 5,
    };

    struct Change
    {
        Action action = Action::Modified;
        // Relative to the watched folder, '/' separated, never empty.
        QString name;
        bool isDirectory = false;
    };

    enum class ReadResult {
        // At least one change was appended.
        Changes,
        // The system dropped notifications: whatever happened since the last read is unknown.
        Overflow,
        // stop() was called.
        Stopped,
        // The watched folder itself was removed, moved away or unmounted.
        FolderLost,
        // Reading failed; the error number says why.
        Failed,
        // The time given to read() passed without a change.
        TimedOut,
    };

    DirectoryChangeReader();
    ~DirectoryChangeReader();
    DirectoryChangeReader(const DirectoryChangeReader &) = delete;
    DirectoryChangeReader &operator=(const DirectoryChangeReader &) = delete;

    // Watches the tree below the folder; a reader that was open is closed first. False, with
    // the error number, when the folder itself cannot be watched. Folders below it that cannot
    // be read are left out; those that hit the system's limit are in unwatchedFolders().
    bool open(const QString &folder, int *error);
    bool isOpen() const;
    void close();

    // Blocks until there are changes, an overflow, a stop or an error, or for at most timeoutMs
    // when that is not negative. Fetches at most bufferSize bytes of notifications at a time
    // (at least one record always fits).
    ReadResult read(std::size_t bufferSize, QVector<Change> *changes, int *error,
                    int timeoutMs = -1);

    // Ends a read that blocks, and every later one, at once. Sticky.
    void stop();
    bool isStopRequested() const;
    // Sleeps for the time or until stop(); true when stopped.
    bool waitForStop(int msecs);

    // While held, read() does not fetch: notifications pile up in the system's queue as they
    // would behind a busy reader. For tests of the overflow.
    void setReadsHeld(bool held);

    // Folders (absolute) that got no watch because the limit of watches was reached, since the
    // last call. Changes inside them are not seen.
    QStringList takeUnwatchedFolders();
    int watchedFolderCount() const;

    // A limit of watches per reader below the system's, for tests of an exhausted limit; 0 (the
    // default) leaves only the system's. Applies to readers opened afterwards.
    static void setWatchLimitForTesting(int limit);

private:
    int addWatch(const QByteArray &relativePath);
    void watchTree(const QByteArray &relativePath, bool topWatched);
    void forgetTree(const QByteArray &relativePath);
    void renameTree(const QByteArray &from, const QByteArray &to);
    void forgetWatch(int wd);
    QByteArray absolutePath(const QByteArray &relativePath) const;
    // Turns the records of one fetch into changes; false on an overflow or a lost folder.
    bool process(const char *buffer, std::size_t length, QVector<Change> *changes,
                 ReadResult *stopResult);
    void settleMovesOut();
    void settleMoveOut(int wd);
    bool makeWakeEvent();
    bool wakeUp();
    void drainWakeUps();

    QByteArray _root;
    int _inotify = -1;
    // Made with the reader, or at the next open() when descriptors ran out then.
    std::atomic<int> _wakeEvent{-1};
    int _rootWatch = -1;
    int _watchLimit = 0;
    std::atomic<bool> _stopped{false};
    std::atomic<bool> _held{false};
    QHash<int, QByteArray> _pathOfWatch;
    QHash<QByteArray, int> _watchOfPath;
    // First halves of folder renames (cookie to old name) waiting for their second half.
    QHash<quint32, QByteArray> _folderMovesFrom;
    QStringList _unwatched;
    QVector<char> _buffer;
};

} // namespace ZAV::Platform
