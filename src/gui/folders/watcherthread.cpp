#include "folders/watcherthread.h"

#include "folders/folderwatcher.h"
#include "systemerror.h"
#include "utility.h"

#include <QCoreApplication>
#include <QDir>

#include <cerrno>

namespace ZAV {

namespace {
constexpr quint64 initialBufferSize = 40960;
constexpr quint64 largestBufferSize = 65536;
constexpr int retryDelayMs = 2000;

QString watchLimitMessage(int folders, const QString &example)
{
    return QCoreApplication::translate(
               "ZAV::FolderWatcher",
               "The system's limit of watched folders (fs.inotify.max_user_watches) was reached: "
               "changes in %n folder(s), such as %1, are only found by a full scan.",
               nullptr, folders)
        .arg(QDir::toNativeSeparators(example));
}
} // namespace

WatcherThread::WatcherThread(const QString &path)
    : _path(Utility::trailingSlashPath(path))
{ }

WatcherThread::~WatcherThread()
{
    stop();
    wait();
}

void WatcherThread::stop()
{
    _done = 1;
    _reader.stop();
}

void WatcherThread::setReadsHeld(bool held)
{
    _reader.setReadsHeld(held);
}

void WatcherThread::run()
{
    quint64 bufferSize = initialBufferSize;
    while (!_done) {
        bool increaseBufferSize = false;
        watchChanges(bufferSize, &increaseBufferSize);
        if (increaseBufferSize)
            bufferSize = std::min(bufferSize * 2, largestBufferSize);
        else if (!_done)
            _reader.waitForStop(retryDelayMs);
    }
}

void WatcherThread::watchChanges(quint64 bufferSize, bool *increaseBufferSize)
{
    using Reader = Platform::DirectoryChangeReader;
    *increaseBufferSize = false;

    int error = 0;
    if (!_reader.open(_path, &error)) {
        qCWarning(lcFolderWatcher) << "Failed to create handle for" << _path
                                   << ", error:" << Platform::systemErrorText(error);
        // Out of descriptors or notification instances, nothing of the folder is seen until a
        // later cycle gets them.
        if (error == ENOSPC) {
            emit lostChanges();
            reportLimit(watchLimitMessage(1, _path));
        } else if (error == EMFILE || error == ENFILE || error == ENOMEM) {
            emit lostChanges();
            reportLimit(QCoreApplication::translate(
                            "ZAV::FolderWatcher",
                            "The folder cannot be watched for changes: %1. Changes are only "
                            "found by a full scan until it can.")
                            .arg(Platform::systemErrorText(error)));
        }
        _watchGap = true;
        return;
    }
    if (_watchGap) {
        _watchGap = false;
        emit lostChanges();
    }
    reportUnwatchedFolders();
    emit ready();

    QVector<Reader::Change> changes;
    while (!_done) {
        changes.clear();
        const Reader::ReadResult result = _reader.read(bufferSize, &changes, &error);
        if (result == Reader::ReadResult::Stopped) {
            qCDebug(lcFolderWatcher) << "Received stop event, aborting folder watcher thread";
            break;
        }
        if (result == Reader::ReadResult::Overflow) {
            // What the system dropped is unknown: the whole tree counts as changed, and the
            // watches are made anew, since folders made meanwhile have none yet.
            qCDebug(lcFolderWatcher)
                << "The buffer for changes overflowed! Triggering a generic change and resizing";
            emit lostChanges();
            emit changed(_path);
            *increaseBufferSize = true;
            break;
        }
        if (result == Reader::ReadResult::FolderLost) {
            qCWarning(lcFolderWatcher) << "The watched folder was removed or moved away:" << _path;
            _watchGap = true;
            break;
        }
        if (result == Reader::ReadResult::Failed) {
            qCWarning(lcFolderWatcher)
                << "GetOverlappedResult error" << Platform::systemErrorText(error);
            _watchGap = true;
            break;
        }
        reportUnwatchedFolders();
        for (const Reader::Change &change : std::as_const(changes))
            reportChange(change);
    }
    _reader.close();
}

void WatcherThread::reportChange(const Platform::DirectoryChangeReader::Change &change)
{
    const QString path = QDir::cleanPath(_path + change.name);
    // A folder's own times change with everything inside it; its entries report themselves.
    if (change.action == Platform::DirectoryChangeReader::Action::Modified && change.isDirectory) {
        qCDebug(lcFolderWatcher) << "Skipping syncing of" << path;
        return;
    }
    emit changed(path);
}

void WatcherThread::reportUnwatchedFolders()
{
    const QStringList unwatched = _reader.takeUnwatchedFolders();
    if (unwatched.isEmpty())
        return;
    // Nothing inside those folders will be reported: the next run must read the whole tree,
    // and runs after it may not trust the journal for what is on disk.
    qCWarning(lcFolderWatcher) << "The system's limit of watched folders was reached;"
                               << unwatched.size() << "folders below" << _path
                               << "are not watched, the first one:" << unwatched.constFirst();
    emit lostChanges();
    reportLimit(watchLimitMessage(static_cast<int>(unwatched.size()), unwatched.constFirst()));
}

void WatcherThread::reportLimit(const QString &message)
{
    // The user hears of it once per watcher; the folder's next run reads the whole tree anyway.
    if (_limitReported)
        return;
    _limitReported = true;
    emit becameUnreliable(message);
}

} // namespace ZAV
