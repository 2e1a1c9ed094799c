#pragma once

#include <QMap>
#include <QObject>
#include <QString>

namespace ZAV {

class Folder;
class RequestEtagJob;

// What a folder asks of the folder manager that holds it: the other folders, the sync queue,
// the one root ETag request at a time, the lock watcher, the shell integration, and the
// escaping of aliases into settings group names. The folder manager registers itself as the
// one instance while it exists; without one, a folder sees no other folder and nothing it
// asks to be scheduled is scheduled.
class FolderManInterface : public QObject
{
    Q_OBJECT

public:
    explicit FolderManInterface(QObject *parent = nullptr);
    ~FolderManInterface() override;

    // The registered instance, or null.
    static FolderManInterface *instance();

    // An alias as a settings group name and back: the characters a group name cannot hold
    // become tokens ("/" is "__SLASH__", ...), and so does "__", so that every alias reads
    // back as itself.
    static QString escapeAlias(const QString &alias);
    static QString unescapeAlias(const QString &alias);

    // Every folder by alias, in alias order.
    virtual const QMap<QString, Folder *> &map() const = 0;

    // The folder whose local folder holds the path (its root included), or null. A folder
    // whose path matches exactly wins; letter case is ignored only where the file system
    // ignores it, so that "Docs" and "docs" stay two folders where they are two folders.
    Folder *folderForPath(const QString &path) const;

    // Queues the folder for a run when it can sync.
    virtual void scheduleFolder(ZAV::Folder *folder) = 0;
    // The same, with no wait before the run starts.
    virtual void scheduleFolderForImmediateSync(ZAV::Folder *folder) = 0;
    // The global switch of all runs.
    virtual void setSyncEnabled(bool enabled) = 0;
    // The folder runs next and soon, whatever it waited for: busy folders end their runs and
    // queue again, the folder's error blacklist is wiped and it is no longer paused. This one
    // only un-pauses the folder and queues it for an immediate run.
    virtual void forceSyncForFolder(ZAV::Folder *folder);
    // Takes the folder off the shell integration's list of synchronised paths.
    virtual void unregisterFromShell(const QString &alias) = 0;

public slots:
    // Runs the folder's root ETag request when no other is under way; the manager starts it.
    virtual void slotScheduleETagJob(const QString &alias, ZAV::RequestEtagJob *job) = 0;
    // Watches a file that a run met locked, and reports it to its folder once it is free.
    virtual void slotSyncOnceFileUnlocks(const QString &path) = 0;
};

} // namespace ZAV
