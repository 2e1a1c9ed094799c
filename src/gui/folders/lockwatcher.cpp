#include "folders/lockwatcher.h"

#include "filesystembase.h"

namespace ZAV {

Q_LOGGING_CATEGORY(lcLockWatcher, "brennicdrive.gui.lockwatcher", QtInfoMsg)

namespace {
constexpr std::chrono::milliseconds checkInterval{20000};
} // namespace

LockWatcher::LockWatcher(QObject *parent)
    : QObject(parent)
{
    connect(&_timer, &QTimer::timeout, this, &LockWatcher::checkFiles);
    _timer.start(checkInterval);
}

void LockWatcher::setCheckInterval(std::chrono::milliseconds interval)
{
    _timer.start(interval);
}

void LockWatcher::addFile(const QString &path)
{
    qCInfo(lcLockWatcher) << "Watching for lock of" << path << "being released";
    _watchedPaths.insert(path);
}

void LockWatcher::checkFiles()
{
    // A receiver may add files while we report: test what was there when the poll began, and
    // forget a released file before it is reported, so that adding it again watches it anew.
    const QSet<QString> watched = _watchedPaths;
    for (const QString &path : watched) {
        if (!FileSystem::isFileLocked(path)) {
            qCInfo(lcLockWatcher) << "Lock of" << path << "was released";
            _watchedPaths.remove(path);
            emit fileUnlocked(path);
        }
    }
}

} // namespace ZAV
