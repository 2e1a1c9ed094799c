#pragma once

#include "directorychangereader.h"

#include <QString>
#include <QThread>

#include <atomic>

namespace ZAV {

// The thread of one folder watcher: it blocks in reading the changes of the folder's tree and
// reports each changed path. The object lives on the thread that made it; its signals come
// from its own thread, so they reach that thread queued.
class WatcherThread : public QThread
{
    Q_OBJECT
public:
    // The path in slash form; it is watched with a trailing slash.
    explicit WatcherThread(const QString &path);
    ~WatcherThread() override;

    // Ends the thread's watching; wait() then returns promptly.
    void stop();

    // Tests hold off reading so that notifications pile up in the system's queue.
    void setReadsHeld(bool held);

signals:
    void changed(const QString &path);
    void lostChanges();
    void ready();
    // Parts of the tree could not be watched (the system's limit of watches); the message says so.
    void becameUnreliable(const QString &message);

protected:
    void run() override;

private:
    void watchChanges(quint64 bufferSize, bool *increaseBufferSize);
    void reportUnwatchedFolders();
    void reportLimit(const QString &message);
    void reportChange(const Platform::DirectoryChangeReader::Change &change);

    QString _path;
    // Set by the owner before it stops the reader, so a thread that has not read yet ends too.
    std::atomic<int> _done{0};
    Platform::DirectoryChangeReader _reader;
    bool _limitReported = false;
    // A cycle ended without a stop or an overflow: what happened until the next one is unseen.
    bool _watchGap = false;
};

} // namespace ZAV
