// Adding, removing and finding folders, and the settings that apply to all of them.
#include "folders/folderman.h"

#include "base/filesystem.h"
#include "engine/syncfilestatustracker.h"
#include "network/accessmanager.h"
#include "utility.h"
#include "utilitysystem.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTimer>

namespace ZAV {

namespace {

// How long the shutdown waits for an aborted run to wind down before it deletes the folder.
constexpr int shutdownRunWaitMs = 10000;

} // namespace

Folder *FolderMan::addFolder(AccountState *accountState, const FolderDefinition &folderDefinition)
{
    FolderDefinition definition = folderDefinition;
    definition.journalPath = definition.defaultJournalPath(accountState->account());

    if (!ensureJournalGone(definition.absoluteJournalPath()))
        return nullptr;

    auto vfs = createVfsFromPlugin(definition.virtualFilesMode);
    if (!vfs) {
        qCWarning(lcFolderMan) << "Could not load plugin for mode"
                               << Vfs::modeToString(definition.virtualFilesMode);
        return nullptr;
    }

    Folder *folder = addFolderInternal(definition, accountState, std::move(vfs));
    if (!folder)
        return nullptr;

    bool sharedPath = false;
    for (const Folder *other : std::as_const(_folderMap)) {
        if (other != folder && other->cleanPath() == folder->cleanPath())
            sharedPath = true;
    }
    if (!sharedPath)
        folder->setSaveInFoldersGroup();
    folder->saveToSettings();

    emit folderSyncStateChange(folder);
    emit folderListChanged(_folderMap);
    requestNavigationPaneUpdate();
    return folder;
}

Folder *FolderMan::addFolderInternal(FolderDefinition folderDefinition, AccountState *accountState,
                                     std::unique_ptr<Vfs> vfs)
{
    const QString wanted = folderDefinition.alias;
    bool isNumber = false;
    const int base = wanted.toInt(&isNumber, 10);
    int count = 0;
    while (folderDefinition.alias.isEmpty() || _folderMap.contains(folderDefinition.alias)
           || _tooNewAliases.contains(folderDefinition.alias)) {
        ++count;
        folderDefinition.alias = QString::number((isNumber ? base : 0) + count);
    }

    auto *folder = new Folder(folderDefinition, accountState, std::move(vfs), this);

    qCInfo(lcFolderMan) << "Adding folder to Folder Map " << folder << folder->alias();
    _folderMap.insert(folder->alias(), folder);
    if (folder->syncPaused())
        _pausedFolders.insert(folder);

    connect(folder, &Folder::syncStarted, this, &FolderMan::slotFolderSyncStarted);
    connect(folder, &Folder::syncFinished, this, &FolderMan::slotFolderSyncFinished);
    connect(folder, &Folder::syncStateChange, this, &FolderMan::slotForwardFolderSyncStateChange);
    connect(folder, &Folder::syncPausedChanged, this, &FolderMan::slotFolderSyncPaused);
    connect(folder, &Folder::canSyncChanged, this, &FolderMan::slotFolderCanSyncChanged);
    connect(folder, &Folder::watchedFileChangedExternally,
            &folder->syncEngine().syncFileStatusTracker(), &SyncFileStatusTracker::slotPathTouched);
    connectFolderToShell(folder);

    folder->registerFolderWatcher();
    registerFolderWithSocketApi(folder);
    return folder;
}

bool FolderMan::ensureJournalGone(const QString &journalDbFile)
{
    while (QFile::exists(journalDbFile) && !QFile::remove(journalDbFile)) {
        qCWarning(lcFolderMan) << "Could not remove old db file at" << journalDbFile;
        QMessageBox box(QMessageBox::Warning, tr("Could not reset folder state"),
                        tr("An old sync journal \"%1\" was found, but could not be removed. "
                           "Please make sure that no application is currently using it.")
                            .arg(QDir::fromNativeSeparators(QDir::cleanPath(journalDbFile))),
                        QMessageBox::Retry | QMessageBox::Abort);
        box.setObjectName(QStringLiteral("journalGoneBox"));
        box.setDefaultButton(QMessageBox::NoButton);
        if (box.exec() == QMessageBox::Abort)
            return false;
    }
    return true;
}

void FolderMan::removeFolder(Folder *folder)
{
    if (!folder) {
        qCCritical(lcFolderMan) << "Can not remove null folder";
        return;
    }
    qCInfo(lcFolderMan) << "Removing " << folder->alias();

    const bool wasBusy = folder->isBusy();
    if (wasBusy)
        folder->slotTerminateSync();
    if (dequeue(folder))
        emit scheduleQueueChanged();

    folder->setSyncPaused(true);
    folder->wipeForRemoval();
    folder->removeFromSettings();
    Utility::removeFavLink(folder->path());

    unloadFolder(folder);
    deleteFolderAfterRun(folder, wasBusy);

    requestNavigationPaneUpdate();
    emit folderListChanged(_folderMap);
}

void FolderMan::deleteFolderAfterRun(Folder *folder, bool wasBusy)
{
    // The folder that holds the running slot still reports the end of its run.
    if (!wasBusy && folder != _runningFolder) {
        delete folder;
        return;
    }
    // The end of the aborted run frees the running slot, then the folder goes.
    _foldersAwaitingDeletion.insert(folder);
    connect(folder, &Folder::syncFinished, this, &FolderMan::slotFolderSyncFinished,
            Qt::UniqueConnection);
    connect(folder, &Folder::syncFinished, this, [this, folder] {
        _foldersAwaitingDeletion.remove(folder);
        folder->deleteLater();
    });
}

void FolderMan::unloadFolder(Folder *folder)
{
    if (!folder)
        return;
    unregisterFromShell(folder->alias());
    _folderMap.remove(folder->alias());
    _pausedFolders.remove(folder);
    disconnect(folder, nullptr, this, nullptr);
    disconnect(folder, &Folder::watchedFileChangedExternally,
               &folder->syncEngine().syncFileStatusTracker(),
               &SyncFileStatusTracker::slotPathTouched);
    disconnectFolderFromShell(folder);
}

int FolderMan::unloadAndDeleteAllFolders()
{
    const Folder::Map folders = _folderMap;
    int count = 0;
    for (Folder *folder : folders) {
        unloadFolder(folder);
        // A run under way is aborted and given a little while to end, so that its journal
        // and files are left in a state the next start builds on.
        if (folder->isBusy()) {
            folder->slotTerminateSync();
            const QDeadlineTimer deadline(shutdownRunWaitMs);
            while (folder->syncEngine().isSyncRunning() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (folder->syncEngine().isSyncRunning())
                qCWarning(lcFolderMan) << "The run of folder" << folder->alias()
                                       << "did not end in time; deleting it anyway";
        }
        _foldersAwaitingDeletion.remove(folder);
        delete folder;
        ++count;
    }
    if (!_folderMap.isEmpty())
        qCCritical(lcFolderMan) << "ASSERT: \"_folderMap.isEmpty()\"";
    _lastRunFolder = nullptr;
    _runningFolder = nullptr;
    _syncQueue.clear();
    _pausedFolders.clear();

    emit folderListChanged(_folderMap);
    emit scheduleQueueChanged();
    return count;
}

Folder *FolderMan::folder(const QString &alias) const
{
    if (alias.isEmpty())
        return nullptr;
    return _folderMap.value(alias, nullptr);
}

QStringList FolderMan::findFileInLocalFolders(const QString &relPath,
                                              const AccountPtr &account) const
{
    QStringList result;
    QString serverPath = relPath;
    if (!serverPath.startsWith(QLatin1Char('/')))
        serverPath.prepend(QLatin1Char('/'));

    for (Folder *folder : std::as_const(_folderMap)) {
        if (account && folder->accountState()->account() != account)
            continue;
        const QString remotePrefix = folder->remotePathTrailingSlash();
        if (!serverPath.startsWith(remotePrefix, Qt::CaseSensitive))
            continue;
        // The rest of the server path comes from outside: ".." must not lead out of the folder.
        const QString root = folder->cleanPath();
        const QString localPath
            = QDir::cleanPath(root + QLatin1Char('/') + serverPath.mid(remotePrefix.size()));
        if (localPath != root && !localPath.startsWith(Utility::trailingSlashPath(root)))
            continue;
        if (FileSystem::fileExists(localPath))
            result.append(localPath);
    }
    return result;
}

void FolderMan::addFolderToSelectiveSyncList(const QString &path,
                                             SyncJournalDb::SelectiveSyncListType type)
{
    Folder *folder = folderForPath(path);
    if (!folder)
        return;
    // Block-listing the root would take every local file of the folder away.
    const QString relative = QDir::cleanPath(path).mid(folder->cleanPath().size() + 1);
    if (relative.isEmpty()) {
        qCWarning(lcFolderMan) << "Not putting the root of" << folder->alias()
                               << "on a selective-sync list";
        return;
    }
    if (type == SyncJournalDb::SelectiveSyncBlockList)
        folder->blacklistPath(relative);
    else
        folder->whitelistPath(relative);
}

void FolderMan::whitelistFolder(const QString &path)
{
    addFolderToSelectiveSyncList(path, SyncJournalDb::SelectiveSyncAllowList);
}

void FolderMan::blacklistFolder(const QString &path)
{
    addFolderToSelectiveSyncList(path, SyncJournalDb::SelectiveSyncBlockList);
}

bool FolderMan::ignoreHiddenFiles() const
{
    if (_folderMap.isEmpty())
        return false;
    return _folderMap.first()->ignoreHiddenFiles();
}

void FolderMan::setIgnoreHiddenFiles(bool ignore)
{
    for (Folder *folder : std::as_const(_folderMap)) {
        folder->setIgnoreHiddenFiles(ignore);
        folder->saveToSettings();
    }
}

void FolderMan::applyNetworkLimits(const Account *account)
{
    for (Folder *folder : std::as_const(_folderMap)) {
        if (folder->accountState()->account().data() == account && folder->isBusy())
            folder->applyNetworkLimits();
    }
}

void FolderMan::applyGlobalProxyToAccounts()
{
    for (Folder *folder : std::as_const(_folderMap)) {
        const AccountPtr account = folder->accountState()->account();
        if (!account || !account->networkAccessManager())
            continue;
        if (account->networkProxySetting() != Account::AccountNetworkProxySetting::GlobalProxy)
            continue;
        account->networkAccessManager()->setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    }
}

bool FolderMan::addFolderFromCommandLine(AccountState *accountState, const QString &localPath,
                                         const QString &remotePath, Vfs::Mode vfsMode)
{
    FolderDefinition definition;
    definition.localPath = FolderDefinition::prepareLocalPath(localPath);
    definition.targetPath = FolderDefinition::prepareTargetPath(
        remotePath.isEmpty() ? QStringLiteral("/") : remotePath);
    definition.virtualFilesMode = vfsMode;
    definition.ignoreHiddenFiles = ignoreHiddenFiles();
    definition.alias = QString::number(_folderMap.size());

    setSyncEnabled(false);
    Folder *folder = addFolder(accountState, definition);
    if (!folder)
        return false;
    if (definition.virtualFilesMode != Vfs::Off)
        folder->setRootPinState(PinState::OnlineOnly);
    folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList,
                                              {QStringLiteral("/")});
    return true;
}

QList<Folder *> FolderMan::foldersOf(const AccountState *accountState) const
{
    QList<Folder *> folders;
    for (Folder *folder : std::as_const(_folderMap)) {
        if (folder->accountState() == accountState)
            folders.append(folder);
    }
    return folders;
}

} // namespace ZAV
