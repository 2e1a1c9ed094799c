#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace ZAV {

class FolderWatcher;
class WatcherThread;

// The platform part of a folder watcher: it owns the thread that reads the folder's changes
// and hands what the thread reports to the watcher.
class FolderWatcherPrivate : public QObject
{
    Q_OBJECT
public:
    FolderWatcherPrivate(FolderWatcher *parent, const QString &path);
    // Stops the thread and waits for it: the thread only ever blocks where a stop wakes it.
    ~FolderWatcherPrivate() override;

    // 1 once the thread watches the tree, else 0.
    int isReady() const { return _ready; }

    WatcherThread *thread() const { return _thread.get(); }

private:
    FolderWatcher *_parent;
    std::unique_ptr<WatcherThread> _thread;
    int _ready = 0;
};

} // namespace ZAV
