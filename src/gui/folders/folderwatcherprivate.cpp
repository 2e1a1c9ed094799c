#include "folders/folderwatcherprivate.h"

#include "folders/folderwatcher.h"
#include "folders/watcherthread.h"

namespace ZAV {

FolderWatcherPrivate::FolderWatcherPrivate(FolderWatcher *parent, const QString &path)
    : _parent(parent)
    , _thread(std::make_unique<WatcherThread>(path))
{
    connect(_thread.get(), &WatcherThread::changed, _parent,
            qOverload<const QString &>(&FolderWatcher::changeDetected));
    connect(_thread.get(), &WatcherThread::lostChanges, _parent, &FolderWatcher::lostChanges);
    connect(_thread.get(), &WatcherThread::ready, this, [this] { _ready = 1; });
    connect(_thread.get(), &WatcherThread::becameUnreliable, _parent,
            &FolderWatcher::slotBecameUnreliable);
    _thread->start(QThread::InheritPriority);
}

FolderWatcherPrivate::~FolderWatcherPrivate()
{
    _thread->stop();
    _thread->wait();
}

} // namespace ZAV
