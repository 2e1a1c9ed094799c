// Which folder synchronises when: the queue, the start timer, the time scheduler, and the
// reactions to pauses, account changes and released file locks.
#include "folders/folderman.h"

#include "config/configfile.h"
#include "folders/lockwatcher.h"

#include <QtMath>

namespace ZAV {

namespace {

constexpr int minimumStartDelayMs = 100;
constexpr int maximumStartDelayMs = 60000;

} // namespace

void FolderMan::scheduleFolder(Folder *folder)
{
    if (!folder) {
        qCCritical(lcFolderMan) << "slotScheduleSync called with null folder";
        return;
    }
    const QString alias = folder->alias();
    qCInfo(lcFolderMan) << "Schedule folder " << alias << " to sync!";

    if (_syncQueue.contains(folder)) {
        qCInfo(lcFolderMan) << "Sync for folder " << alias << " already scheduled, do not enqueue!";
        startScheduledSyncSoon();
        return;
    }
    if (!folder->canSync()) {
        qCInfo(lcFolderMan) << "Folder is not ready to sync, not scheduled!";
        updateFolderViewInShell(folder);
        return;
    }
    folder->prepareToSync();
    emit folderSyncStateChange(folder);
    _syncQueue.append(folder);
    emit scheduleQueueChanged();
    startScheduledSyncSoon();
}

void FolderMan::scheduleFolderForImmediateSync(Folder *folder)
{
    _startNextImmediately = true;
    scheduleFolder(folder);
}

void FolderMan::scheduleAllFolders()
{
    for (Folder *folder : std::as_const(_folderMap)) {
        if (folder->canSync())
            scheduleFolder(folder);
    }
}

void FolderMan::forceSyncForFolder(Folder *folder)
{
    const Folder::Map folders = _folderMap;
    for (Folder *other : folders) {
        if (other->isBusy()) {
            other->slotTerminateSync();
            scheduleFolder(other);
        }
    }
    folder->slotWipeErrorBlacklist();
    folder->setSyncPaused(false);
    scheduleFolderNext(folder);
}

void FolderMan::scheduleFolderNext(Folder *folder)
{
    qCInfo(lcFolderMan) << "Schedule folder " << folder->alias() << " to sync! Front-of-queue.";
    if (!folder->canSync()) {
        qCInfo(lcFolderMan) << "Folder is not ready to sync, not scheduled!";
        return;
    }
    _syncQueue.removeAll(folder);
    folder->prepareToSync();
    emit folderSyncStateChange(folder);
    _syncQueue.prepend(folder);
    emit scheduleQueueChanged();
    startScheduledSyncSoon();
}

bool FolderMan::isAnySyncRunning() const
{
    if (_runningFolder)
        return true;
    for (const Folder *folder : std::as_const(_folderMap)) {
        if (folder->isBusy())
            return true;
    }
    return false;
}

void FolderMan::setSyncEnabled(bool enabled)
{
    if (!_syncEnabled && enabled && !_syncQueue.isEmpty()) {
        // Set first, so that the start the timer arms is not refused.
        _syncEnabled = true;
        startScheduledSyncSoon();
    }
    _syncEnabled = enabled;
    emit folderSyncStateChange(nullptr);
}

void FolderMan::startScheduledSyncSoon()
{
    if (_startSyncTimer.isActive() || _syncQueue.isEmpty() || isAnySyncRunning())
        return;

    qint64 delay = minimumStartDelayMs;
    qint64 elapsed = 0;
    if (_lastRunFolder) {
        elapsed = _lastRunFolder->msecSinceLastSync();
        const auto pause
            = qint64(std::sqrt(double(_lastRunFolder->msecLastSyncDuration())) / 20.0 * 1000.0);
        delay = qMax<qint64>(minimumStartDelayMs, pause);
    }
    delay = qMin<qint64>(delay, maximumStartDelayMs) - elapsed;
    if (delay < 1)
        delay = 1;

    if (_startNextImmediately) {
        _startNextImmediately = false;
        qCInfo(lcFolderMan)
            << "Next sync is marked to start immediately, so setting the delay to '0'";
        delay = 0;
    }
    qCInfo(lcFolderMan) << "Starting the next scheduled sync in" << delay / 1000 << "seconds";
    _startSyncTimer.start(int(delay));
}

void FolderMan::slotStartScheduledFolderSync()
{
    if (isAnySyncRunning()) {
        for (const Folder *folder : std::as_const(_folderMap)) {
            if (folder->isBusy())
                qCInfo(lcFolderMan) << "Currently folder " << folder->remoteUrl().toString()
                                    << " is running, wait for finish!";
        }
        return;
    }
    if (!_syncEnabled) {
        qCInfo(lcFolderMan) << "FolderMan: Syncing is disabled, no scheduling.";
        return;
    }

    qCDebug(lcFolderMan) << "folderQueue size: " << _syncQueue.size();
    if (_syncQueue.isEmpty())
        return;

    Folder *folder = nullptr;
    while (!_syncQueue.isEmpty()) {
        Folder *candidate = _syncQueue.takeFirst();
        if (candidate->canSync()) {
            folder = candidate;
            break;
        }
    }
    emit scheduleQueueChanged();
    if (!folder)
        return;

    folder->registerFolderWatcher();
    registerFolderWithSocketApi(folder);
    _runningFolder = folder;
    folder->startSync(QStringList());
}

void FolderMan::slotFolderSyncStarted()
{
    auto *folder = qobject_cast<Folder *>(sender());
    if (!folder)
        return;
    qCInfo(lcFolderMan, ">========== Sync started for folder [%s] of account [%s] with remote [%s]",
           qPrintable(folder->shortGuiLocalPath()),
           qPrintable(folder->accountState()->account()->displayName()),
           qPrintable(folder->remoteUrl().toString()));
}

void FolderMan::slotFolderSyncFinished(const SyncResult &result)
{
    Q_UNUSED(result)
    auto *folder = qobject_cast<Folder *>(sender());
    if (folder) {
        qCInfo(lcFolderMan,
               "<========== Sync finished for folder [%s] of account [%s] with remote [%s]",
               qPrintable(folder->shortGuiLocalPath()),
               qPrintable(folder->accountState()->account()->displayName()),
               qPrintable(folder->remoteUrl().toString()));
    }

    if (folder && folder == _runningFolder) {
        // A folder on its way out must not be the one whose last run spaces the next start.
        if (!_foldersAwaitingDeletion.contains(folder))
            _lastRunFolder = folder;
        _runningFolder = nullptr;
    } else if (_runningFolder) {
        return;
    }

    for (const Folder *other : std::as_const(_folderMap)) {
        if (other->isBusy())
            return;
    }
    startScheduledSyncSoon();
}

void FolderMan::slotScheduleFolderByTime()
{
    const auto forceSyncInterval = ConfigFile().forceSyncInterval().count();
    for (Folder *folder : std::as_const(_folderMap)) {
        if (!folder->canSync() || folder->etagJob())
            continue;

        const qint64 elapsed = folder->msecSinceLastSync();
        if (elapsed > forceSyncInterval) {
            qCInfo(lcFolderMan) << "Scheduling folder" << folder->alias() << "because it has been"
                                << elapsed << "ms "
                                << "since the last sync";
            scheduleFolder(folder);
            continue;
        }

        const int failures = folder->consecutiveFailingSyncs();
        const auto anotherSyncNeeded = folder->syncEngine().isAnotherSyncNeeded();
        const bool due = failures == 1 || failures == 2 || anotherSyncNeeded == FollowUpRunLater;
        const qint64 backoffMs = failures < 2 ? 10000 : 60000;
        if (due && elapsed > backoffMs) {
            qCInfo(lcFolderMan) << "Scheduling folder" << folder->alias() << ", the last"
                                << failures << "syncs failed"
                                << ", anotherSyncNeeded" << anotherSyncNeeded
                                << ", last status:" << folder->syncResult().statusString()
                                << ", time since last sync:" << elapsed;
            scheduleFolder(folder);
        }
    }
}

void FolderMan::slotFolderSyncPaused(Folder *folder, bool paused)
{
    if (!folder) {
        qCCritical(lcFolderMan) << "slotFolderSyncPaused called with empty folder";
        return;
    }
    if (paused) {
        _pausedFolders.insert(folder);
    } else {
        _pausedFolders.remove(folder);
        scheduleFolder(folder);
    }
}

void FolderMan::slotFolderCanSyncChanged()
{
    auto *folder = qobject_cast<Folder *>(sender());
    if (!folder)
        return;
    if (folder->canSync())
        registerFolderWithSocketApi(folder);
    else
        unregisterFromShell(folder->alias());
}

void FolderMan::slotForwardFolderSyncStateChange()
{
    if (auto *folder = qobject_cast<Folder *>(sender()))
        emit folderSyncStateChange(folder);
}

void FolderMan::slotAccountStateChanged()
{
    auto *accountState = qobject_cast<AccountState *>(sender());
    if (!accountState)
        return;
    const QString name = accountState->account()->displayName();
    if (accountState->isConnected()) {
        qCInfo(lcFolderMan) << "Account" << name << "connected, scheduling its folders";
        for (Folder *folder : foldersOf(accountState)) {
            if (folder->canSync())
                scheduleFolder(folder);
        }
        return;
    }
    qCInfo(lcFolderMan) << "Account" << name
                        << "disconnected or paused, terminating or descheduling sync folders";
    for (Folder *folder : foldersOf(accountState)) {
        if (folder->isBusy())
            folder->slotTerminateSync();
        _syncQueue.removeAll(folder);
    }
    emit scheduleQueueChanged();
}

void FolderMan::slotServerVersionChanged(Account *account)
{
    if (!account)
        return;
    const bool unsupported = account->serverVersionUnsupported();
    if (unsupported)
        qCWarning(lcFolderMan) << "The server version is unsupported:" << account->serverVersion()
                               << "pausing all folders on the account";
    // Folders paused for the version go on once the server is upgraded; a pause of the
    // user's stays.
    for (Folder *folder : std::as_const(_folderMap)) {
        if (folder->accountState()->account().data() == account)
            folder->setSyncPausedForServerVersion(unsupported);
    }
}

void FolderMan::slotSyncOnceFileUnlocks(const QString &path)
{
    _lockWatcher->addFile(path);
}

void FolderMan::slotWatchedFileUnlocked(const QString &path)
{
    if (Folder *folder = folderForPath(path))
        folder->slotWatchedPathChanged(path, Folder::UnLock);
}

bool FolderMan::dequeue(Folder *folder)
{
    return _syncQueue.removeAll(folder) > 0;
}

} // namespace ZAV
