// A folder's reactions to local changes: its directory watcher, the filter of reported
// paths (outside the folder, ignored, written by the engine, unchanged), the pin state of
// ignored paths, and the paths that the next partial local discovery reads.

#include "folders/folder.h"

#include "base/filesystem.h"
#include "excludedfiles.h"
#include "filesystembase.h"
#include "folders/folderwatcher.h"
#include "syncjournalfilerecord.h"
#include "utility.h"

#include <QFileInfo>

namespace ZAV {

namespace {

bool isVirtualFileType(ItemType type)
{
    return type == ItemTypeVirtualFile || type == ItemTypeVirtualFileDownload;
}

bool isFileType(ItemType type)
{
    return type == ItemTypeFile || type == ItemTypeVirtualFileDehydration;
}

} // namespace

void Folder::registerFolderWatcher()
{
    if (_folderWatcher || !QFileInfo(path()).isDir())
        return;

    _folderWatcher = new FolderWatcher(this, _accountState->account());
    connect(_folderWatcher, &FolderWatcher::pathChanged, this,
            [this](const QString &changedPath) { slotWatchedPathChanged(changedPath, Other); });
    connect(_folderWatcher, &FolderWatcher::lostChanges, this,
            &Folder::slotNextSyncFullLocalDiscovery);
    connect(_folderWatcher, &FolderWatcher::becameUnreliable, this, &Folder::slotWatcherUnreliable);
    if (filesLockAvailable())
        connectWatcherLockReports();
    connect(_folderWatcher, &FolderWatcher::filesLockImposed, this, &Folder::slotFilesLockImposed,
            Qt::UniqueConnection);

    _folderWatcher->init(path());
    _folderWatcher->startNotificationTest(path() + QStringLiteral(".brennicdrive.log"));

    connect(_engine.get(), &SyncEngine::lockFileDetected, _folderWatcher,
            &FolderWatcher::slotLockFileDetectedExternally);
}

void Folder::connectWatcherLockReports()
{
    // Each at most once, however often the capabilities change.
    connect(_folderWatcher, &FolderWatcher::filesLockReleased, this, &Folder::slotFilesLockReleased,
            Qt::UniqueConnection);
    connect(_folderWatcher, &FolderWatcher::lockedFilesFound, this, &Folder::slotLockedFilesFound,
            Qt::UniqueConnection);
}

void Folder::disconnectFolderWatcher()
{
    if (!_folderWatcher)
        return;
    disconnect(_folderWatcher, &FolderWatcher::pathChanged, nullptr, nullptr);
    disconnect(_folderWatcher, &FolderWatcher::lostChanges, this, nullptr);
    disconnect(_folderWatcher, &FolderWatcher::becameUnreliable, this, nullptr);
    // The lock reports too, whether the server still offers locks or not.
    disconnect(_folderWatcher, &FolderWatcher::filesLockReleased, this, nullptr);
    disconnect(_folderWatcher, &FolderWatcher::lockedFilesFound, this, nullptr);
    disconnect(_folderWatcher, &FolderWatcher::filesLockImposed, this, nullptr);
}

void Folder::slotWatchedPathChanged(QStringView path, ChangeReason reason)
{
    if (!path.startsWith(this->path(), Qt::CaseSensitive)) {
        qCDebug(lcFolder) << "Changed path is not contained in folder, ignoring:" << path;
        return;
    }

    const QString fullPath = path.toString();
    const QString relativePath = fullPath.mid(this->path().size());

    // An ignored path keeps the pin state "excluded" and starts no run.
    const bool ignored = fullPath.isEmpty()
        || (_engine->excludedFiles().isExcluded(fullPath, this->path(),
                                                _definition.ignoreHiddenFiles)
            && !Utility::isConflictFile(fullPath));
    if (ignored) {
        qCDebug(lcFolder) << "* Ignoring file" << fullPath;
        const auto pinState = _vfs->pinState(relativePath);
        if (!pinState || *pinState != PinState::Excluded) {
            if (!_vfs->setPinState(relativePath, PinState::Excluded))
                qCWarning(lcFolder)
                    << "Could not set pin state of" << relativePath << "to excluded";
        }
        return;
    }
    const auto pinState = _vfs->pinState(relativePath);
    if (pinState && *pinState == PinState::Excluded) {
        if (!_vfs->setPinState(relativePath, PinState::Inherited))
            qCWarning(lcFolder) << "Could not switch pin state of" << relativePath << "from"
                                << *pinState << "to inherited";
    }

    // Recorded before any further filter: a change is never lost for the next partial
    // discovery.
    _localDiscoveryTracker->addTouchedPath(relativePath);

    if (_engine->wasFileTouched(fullPath)) {
        qCDebug(lcFolder) << "Changed path was touched by SyncEngine, ignoring:" << fullPath;
        return;
    }

    SyncJournalFileRecord record;
    if (!_journal.getFileRecord(relativePath.toUtf8(), &record)) {
        qCWarning(lcFolder) << "could not get file from local DB" << relativePath;
        record = SyncJournalFileRecord();
    }

    if (reason != UnLock) {
        const auto currentPin = _vfs->pinState(relativePath);
        const bool spurious = record.isValid()
            && !FileSystem::fileChanged(fullPath, record._fileSize, record._modtime) && currentPin
            && !(*currentPin == PinState::AlwaysLocal && isVirtualFileType(record._type))
            && !(*currentPin == PinState::OnlineOnly && isFileType(record._type))
            && _vfs->isPlaceHolderInSync(fullPath);
        if (spurious) {
            qCInfo(lcFolder) << "Ignoring spurious notification for file" << relativePath;
            return;
        }
    }

    warnOnNewExcludedItem(record, relativePath);
    emit watchedFileChangedExternally(fullPath);
    // A change from outside ends a row of follow-up runs: the cap is for runs that keep
    // asking for another one by themselves. A file still being written is too young for its
    // upload in every run; its last write may be the last report too (repeated reports are
    // dropped), and only the follow-ups bring that version up.
    _consecutiveFollowUpSyncs = 0;
    scheduleThisFolderSoon();
}

void Folder::warnOnNewExcludedItem(const SyncJournalFileRecord &record, const QString &relativePath)
{
    if (record.isValid())
        return;

    const QString fullPath = path() + relativePath;
    if (!FileSystem::fileExists(fullPath))
        return;

    bool ok = false;
    const QStringList blockList
        = _journal.getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok);
    if (!ok || !blockList.contains(relativePath + QLatin1Char('/')))
        return;

    const QString message = FileSystem::isDir(fullPath)
        ? tr("The folder %1 was created but was excluded from synchronization previously. Data "
             "inside it will not be synchronized.")
              .arg(fullPath)
        : tr("The file %1 was created but was excluded from synchronization previously. It will "
             "not be synchronized.")
              .arg(fullPath);
    postToUser(message);
}

void Folder::slotWatcherUnreliable(const QString &message)
{
    qCWarning(lcFolder) << "Folder watcher for" << path() << "became unreliable:" << message;
    postToUser(tr("Changes in synchronized folders could not be tracked reliably.\n\nThis means "
                  "that the synchronization client might not upload local changes immediately "
                  "and will instead only scan for local changes and upload them occasionally "
                  "(every two hours by default).\n\n%1")
                   .arg(message));
}

void Folder::schedulePathForLocalDiscovery(const QString &relativePath)
{
    _localDiscoveryTracker->addTouchedPath(relativePath);
}

void Folder::slotNextSyncFullLocalDiscovery()
{
    _timeSinceLastFullLocalDiscovery.invalidate();
}

} // namespace ZAV
