#include "folders/folderwatcher.h"

#include "base/filesystem.h"
#include "fileattributes.h"
#include "folders/folderwatcherprivate.h"
#include "utility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ZAV {

Q_LOGGING_CATEGORY(lcFolderWatcher, "brennicdrive.gui.folderwatcher", QtInfoMsg)

FolderWatcher::FolderWatcher(QObject *folder, const AccountPtr &account)
    : QObject(folder)
    , _account(account.data())
{
    _lockChangeDebouncingTimer.setSingleShot(true);
    connect(&_lockChangeDebouncingTimer, &QTimer::timeout, this,
            &FolderWatcher::lockChangeDebouncingTimerTimedOut);
    if (_account) {
        connect(_account, &Account::capabilitiesChanged, this,
                &FolderWatcher::folderAccountCapabilitiesChanged);
        folderAccountCapabilitiesChanged();
    }
}

FolderWatcher::~FolderWatcher() = default;

void FolderWatcher::init(const QString &path)
{
    // The old thread ends before the new one starts, so that two never report the same tree.
    _d.reset();
    _d = std::make_unique<FolderWatcherPrivate>(this, path);
    _timer.start();
}

void FolderWatcher::setIntervals(const Intervals &intervals)
{
    _intervals = intervals;
}

bool FolderWatcher::isReliable() const
{
    return _isReliable;
}

void FolderWatcher::slotBecameUnreliable(const QString &message)
{
    qCWarning(lcFolderWatcher) << "Changes may go unnoticed:" << message;
    if (!_isReliable)
        return;
    _isReliable = false;
    emit becameUnreliable(message);
}

void FolderWatcher::folderAccountCapabilitiesChanged()
{
    _shouldWatchForFileUnlocking = _account && _account->capabilities().filesLockAvailable();
}

void FolderWatcher::startNotificationTest(const QString &path)
{
    _testNotificationPath = path;
    startNotificationTestWhenReady();
}

void FolderWatcher::startNotificationTestWhenReady()
{
    if (!_d || !_d->isReady()) {
        QTimer::singleShot(_intervals.readyPoll, this,
                           &FolderWatcher::startNotificationTestWhenReady);
        return;
    }

    const QString path = _testNotificationPath;
    if (path.isEmpty())
        return;
    if (QFileInfo::exists(path)) {
        const qint64 modTime = FileSystem::getModTime(path);
        qCDebug(lcFolderWatcher) << "setModTime" << path << modTime + 1;
        FileSystem::setModTime(path, modTime + 1);
    } else {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            qCWarning(lcFolderWatcher)
                << "Could not create the test file" << path << file.errorString();
    }
    FileSystem::setFileHidden(path, true);

    QTimer::singleShot(_intervals.notificationTest, this, [this] {
        if (!_testNotificationPath.isEmpty())
            slotBecameUnreliable(tr("The watcher did not receive a test notification."));
        _testNotificationPath.clear();
    });
}

QStringList FolderWatcher::withEntriesBelow(const QString &path) const
{
    QStringList paths{path};
    if (!FileSystem::isDir(path))
        return paths;

    // Depth first, each folder right before what it holds. Links are listed, not entered:
    // a link to a folder above would never end.
    const auto appendBelow = [&paths](const QString &folder, const auto &self) -> void {
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo &entry : entries) {
            const QString entryPath = entry.filePath();
            if (Platform::hasHiddenAttribute(entryPath))
                continue;
            paths.append(entryPath);
            if (entry.isDir() && !entry.isSymLink())
                self(entryPath, self);
        }
    };
    appendBelow(path, appendBelow);
    return paths;
}

void FolderWatcher::changeDetected(const QString &path)
{
    changeDetected(withEntriesBelow(path));
}

void FolderWatcher::slotLockFileDetectedExternally(const QString &path)
{
    qCInfo(lcFolderWatcher).nospace()
        << "Lock file detected externally, probably a newly-uploaded office file: " << path;
    changeDetected(path);
}

void FolderWatcher::changeDetected(const QStringList &paths)
{
    // A file written several times in a row arrives as the same batch again and again.
    const QSet<QString> pathsSet(paths.cbegin(), paths.cend());
    if (pathsSet == _lastPaths && _timer.isValid()
        && _timer.elapsed() < _intervals.repeatedBatch.count())
        return;
    _lastPaths = pathsSet;
    _timer.start();

    QSet<QString> changedPaths;
    for (const QString &path : paths) {
        if (!_testNotificationPath.isEmpty()
            && Utility::fileNamesEqual(path, _testNotificationPath))
            _testNotificationPath.clear();

        const QString lockFilePattern = FileSystem::filePathLockFilePatternMatch(path);
        const FileSystem::FileLockingInfo lockInfo
            = FileSystem::lockFileTargetFilePath(path, lockFilePattern);
        if (_shouldWatchForFileUnlocking
            && lockInfo.type == FileSystem::FileLockingInfo::Type::Unlocked
            && !lockInfo.path.isEmpty()) {
            _lockedFiles.remove(lockInfo.path);
            _unlockedFiles.insert(lockInfo.path);
        }
        if (lockInfo.type == FileSystem::FileLockingInfo::Type::Locked
            && !lockInfo.path.isEmpty()) {
            _unlockedFiles.remove(lockInfo.path);
            _lockedFiles.insert(lockInfo.path);
        }
        qCDebug(lcFolderWatcher) << "Locked files:" << _lockedFiles.values();

        if (!path.isEmpty())
            changedPaths.insert(path);
    }
    qCDebug(lcFolderWatcher) << "Unlocked files:" << _unlockedFiles.values();
    qCDebug(lcFolderWatcher) << "Locked files:" << _lockedFiles.values();

    // Every batch while lock changes wait pushes their report further.
    if (!_lockedFiles.isEmpty() || !_unlockedFiles.isEmpty()) {
        _lockChangeDebouncingTimer.stop();
        _lockChangeDebouncingTimer.start(_intervals.lockDebounce);
    }

    if (changedPaths.isEmpty())
        return;
    qCInfo(lcFolderWatcher) << "Detected changes in paths:" << changedPaths;
    for (const QString &path : std::as_const(changedPaths))
        emit pathChanged(path);
}

void FolderWatcher::lockChangeDebouncingTimerTimedOut()
{
    if (!_unlockedFiles.isEmpty()) {
        const QSet<QString> unlocked = std::exchange(_unlockedFiles, {});
        emit filesLockReleased(unlocked);
    }
    if (!_lockedFiles.isEmpty()) {
        const QSet<QString> locked = std::exchange(_lockedFiles, {});
        emit filesLockImposed(locked);
        emit lockedFilesFound(locked);
    }
}

} // namespace ZAV
