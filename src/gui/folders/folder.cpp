// The folder itself: what it builds and wires, its local path, its record in the
// configuration file, pausing, selective-sync lists and its removal. Runs, local changes,
// prompts, locks and virtual files have files of their own (folder_*.cpp).

#include "folders/folder.h"

#include "config/configfile.h"
#include "config/theme.h"
#include "excludedfiles.h"
#include "filesystembase.h"
#include "folders/foldermaninterface.h"
#include "folders/syncrunfilelog.h"
#include "logging/logger.h"
#include "propagation/propagatedownload.h"
#include "utility.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QUrlQuery>

namespace ZAV {

Q_LOGGING_CATEGORY(lcFolder, "brennicdrive.gui.folder", QtInfoMsg)

namespace {
// A folder's record lives in exactly one of these containers. saveToSettings() picks it and
// removeFromSettings() clears all three, so a further container has to be added to both.
const QString foldersGroup = QStringLiteral("Folders");
const QString multifoldersGroup = QStringLiteral("Multifolders");
const QString foldersWithPlaceholdersGroup = QStringLiteral("FoldersWithPlaceholders");
} // namespace

// The account state must not be null and must already have an account, since the engine and the
// connections use both. _journal takes its path from _definition, so that member has to be
// initialized before it.
Folder::Folder(const FolderDefinition &definition, AccountState *accountState,
               std::unique_ptr<Vfs> vfs, QObject *parent)
    : QObject(parent)
    , _accountState(accountState)
    , _definition(definition)
    , _journal(_definition.absoluteJournalPath())
    , _localDiscoveryTracker(std::make_unique<LocalDiscoveryTracker>())
{
    // Queued connections copy their arguments and need these types to be registered.
    qRegisterMetaType<ZAV::Folder *>("ZAV::Folder*");
    qRegisterMetaType<ZAV::SyncResult>("ZAV::SyncResult");

    _fileLog = std::make_unique<SyncRunFileLog>();
    _scheduleSelfTimer.setSingleShot(true);
    _scheduleSelfTimer.setInterval(SyncEngine::minimumFileAgeForUpload);

    // A caller that lost its backend still gets a folder that runs, without virtual files.
    if (!vfs) {
        qCCritical(lcFolder) << "Folder" << _definition.alias
                             << "was given no virtual files backend; it runs with mode off";
        vfs = createVfsOrFallBackToOff(Vfs::Off);
    }
    // release() hands the backend over to the shared pointer, which from here on is its owner.
    _vfs = QSharedPointer<Vfs>(vfs.release());
    // When the record asks for a mode but the backend runs as Off, the wanted mode moves to
    // _unavailableVfsMode and the definition says Off. The rest of the class thus works with the
    // mode that really runs, while definitionToSave() puts the wanted one back.
    if (_vfs->mode() != _definition.virtualFilesMode) {
        _unavailableVfsMode = _definition.virtualFilesMode;
        _definition.virtualFilesMode = _vfs->mode();
    }

    _timeSinceLastSyncStart.start();
    _timeSinceLastSyncDone.start();

    // Set before checkLocalPath(), whose SetupError would otherwise be overwritten by this status.
    // The check for an unavailable mode follows for the same reason.
    _syncResult.setStatus(_definition.paused ? SyncResult::Paused : SyncResult::NotYetStarted);
    checkLocalPath();
    _syncResult.setFolder(_definition.alias);
    if (_unavailableVfsMode != Vfs::Off) {
        const QString error = unavailableVfsModeText();
        qCWarning(lcFolder) << "Folder" << _definition.alias << "runs nothing: its virtual files"
                            << "mode" << _unavailableVfsMode << "is not available";
        postToUser(error);
        _syncResult.appendErrorString(error);
        _syncResult.setStatus(SyncResult::SetupError);
    }

    // The engine keeps a pointer to the journal, so it has to be gone before the journal is; the
    // destructor sees to that.
    _engine = std::make_unique<SyncEngine>(_accountState->account(), path(), buildSyncOptions(),
                                           _definition.targetPath, &_journal);
    _engine->setIgnoreHiddenFiles(_definition.ignoreHiddenFiles);
    // Exclude files that cannot be read are only logged; the folder is still set up.
    ConfigFile::setupDefaultExcludeFilePaths(_engine->excludedFiles());
    if (!_engine->excludedFiles().reloadExcludeFiles())
        qCWarning(lcFolder) << "Could not read system exclude file";

    // The connections stand before the backend starts, so that signals from then on find their
    // slots.
    connectEngine();
    upgradeVfsModeOnConstruction();
    startVfs();
}

Folder::~Folder()
{
    // The engine may still call into the backend while it winds down.
    if (_vfs)
        _vfs->stop();
    // Disconnected before it is deleted, so that closing the box cannot call a slot of a folder
    // that is half destroyed.
    if (_removeAllFilesBox) {
        _removeAllFilesBox->disconnect(this);
        delete _removeAllFilesBox.data();
    }
    // Freed by hand while the journal and the other members it may use still exist.
    _engine.reset();
}

// Needs _engine and the tracker to exist and is called once, by the constructor; a second call
// would make each slot run twice.
void Folder::connectEngine()
{
    SyncEngine *engine = _engine.get();
    connect(_accountState.data(), &AccountState::termsOfServiceChanged, this,
            &Folder::slotTermsOfServiceChanged);
    connect(_accountState.data(), &AccountState::isConnectedChanged, this, &Folder::canSyncChanged);

    connect(engine, &SyncEngine::rootEtag, this, &Folder::etagRetrievedFromSyncEngine);
    // Queued: the folder's state never changes inside the engine's own call stack.
    connect(engine, &SyncEngine::started, this, &Folder::slotSyncStarted, Qt::QueuedConnection);
    connect(engine, &SyncEngine::finished, this, &Folder::slotSyncFinished, Qt::QueuedConnection);
    connect(engine, &SyncEngine::aboutToRemoveAllFiles, this, &Folder::slotAboutToRemoveAllFiles);
    connect(engine, &SyncEngine::aboutToRemoveRemnantsReadOnlyFolders, this,
            &Folder::slotNeedToRemoveRemnantsReadOnlyFolders);
    connect(engine, &SyncEngine::transmissionProgress, this, &Folder::slotTransmissionProgress);
    connect(engine, &SyncEngine::itemCompleted, this, &Folder::slotItemCompleted);
    connect(engine, &SyncEngine::newBigFolder, this, &Folder::slotNewBigFolderDiscovered);
    connect(engine, &SyncEngine::existingFolderNowBig, this, &Folder::slotExistingFolderNowBig);
    connect(engine, &SyncEngine::seenLockedFile, this, [](const QString &fileName) {
        if (auto *folderMan = FolderManInterface::instance())
            folderMan->slotSyncOnceFileUnlocks(fileName);
    });
    connect(engine, &SyncEngine::aboutToPropagate, this, &Folder::slotLogPropagationStart);
    connect(engine, &SyncEngine::syncError, this, &Folder::slotSyncError);
    connect(engine, &SyncEngine::addErrorToGui, this, &Folder::slotAddErrorToGui);

    connect(&_scheduleSelfTimer, &QTimer::timeout, this, &Folder::slotScheduleThisFolder);
    connect(ProgressDispatcher::instance(), &ProgressDispatcher::folderConflicts, this,
            &Folder::slotFolderConflicts);

    // Not queued, unlike the folder's own slotSyncFinished(). Within one thread the tracker has
    // therefore dealt with the end of the run before the folder's slot reads from it.
    connect(engine, &SyncEngine::finished, _localDiscoveryTracker.get(),
            &LocalDiscoveryTracker::slotSyncFinished);
    connect(engine, &SyncEngine::itemCompleted, _localDiscoveryTracker.get(),
            &LocalDiscoveryTracker::slotItemCompleted);
    // Held back items are never completed: they are touched again for the next run.
    connect(engine, &SyncEngine::heldForNextRun, _localDiscoveryTracker.get(),
            &LocalDiscoveryTracker::addTouchedPath);

    connect(_accountState->account().data(), &Account::capabilitiesChanged, this,
            &Folder::slotCapabilitiesChanged);
}

void Folder::checkLocalPath()
{
    const QFileInfo info(_definition.localPath);
    // Resolves symbolic links: a folder set to "/home/u/Sync" that links to "/data/sync" gets
    // "/data/sync/". The result is empty when the target does not exist, and then the configured
    // path is kept so that later code has a path to work with.
    _canonicalLocalPath = info.canonicalFilePath();
    if (_canonicalLocalPath.isEmpty()) {
        qCWarning(lcFolder) << "Broken symlink:" << _definition.localPath;
        _canonicalLocalPath = _definition.localPath;
    }
    _canonicalLocalPath = Utility::trailingSlashPath(_canonicalLocalPath);

    if (FileSystem::isDir(_definition.localPath) && FileSystem::isReadable(_definition.localPath)) {
        qCDebug(lcFolder) << "Checked local path ok";
        return;
    }

    // The tests go from the broadest cause to the narrowest, so the last message can assume a
    // directory that exists. The status becomes SetupError here and is left alone when the path is
    // fine.
    QString error;
    if (!FileSystem::fileExists(_definition.localPath))
        error = tr("Local folder %1 does not exist.").arg(_definition.localPath);
    else if (!FileSystem::isDir(_definition.localPath))
        error = tr("%1 should be a folder but is not.").arg(_definition.localPath);
    else
        error = tr("%1 is not readable.").arg(_definition.localPath);
    _syncResult.appendErrorString(error);
    _syncResult.setStatus(SyncResult::SetupError);
}

// ---- accessors

QString Folder::cleanPath() const
{
    // cleanPath() drops the trailing "/" except at a root. "C:/" is cut to "C:" here, while "/"
    // stays as it is.
    QString cleaned = QDir::cleanPath(_canonicalLocalPath);
    if (cleaned.size() == 3 && cleaned.endsWith(QLatin1String(":/")))
        cleaned.chop(1);
    return cleaned;
}

QString Folder::shortGuiLocalPath() const
{
    QString shown = _definition.localPath;
    // The "/" at the end keeps "/home/u2/Docs" whole when the home is "/home/u"; "/home/u/Docs/"
    // is shown as "Docs".
    const QString homePrefix = QDir::homePath() + QLatin1Char('/');
    if (shown.startsWith(homePrefix, Qt::CaseSensitive))
        shown = shown.mid(homePrefix.size());
    // The size test keeps a lone "/" from becoming an empty text.
    if (shown.size() > 1 && shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    return QDir::toNativeSeparators(shown);
}

QString Folder::remotePathTrailingSlash() const
{
    return Utility::trailingSlashPath(_definition.targetPath);
}

QUrl Folder::remoteUrl() const
{
    return Utility::concatUrlPath(_accountState->account()->davUrl(), _definition.targetPath,
                                  QUrlQuery());
}

QString Folder::shortGuiRemotePathOrAppName() const
{
    // The server's root has no name of its own, so the program's name stands in; "/Photos" is
    // shown as "Photos".
    const QString &target = _definition.targetPath;
    if (target.isEmpty() || target == QLatin1String("/"))
        return Theme::instance()->appNameGUI();
    return target.startsWith(QLatin1Char('/')) ? target.mid(1) : target;
}

bool Folder::canSync() const
{
    return !syncPaused() && _accountState && _accountState->isConnected();
}

bool Folder::isBusy() const
{
    // A file being hydrated counts as work too, even with no sync running. _vfs is null after
    // wipeForRemoval(), hence the test.
    return _engine->isSyncRunning() || (_vfs && _vfs->isHydrating());
}

void Folder::setIgnoreHiddenFiles(bool ignore)
{
    _definition.ignoreHiddenFiles = ignore;
}

bool Folder::virtualFilesEnabled() const
{
    // Not the opposite of supportsSelectiveSync(): while a switch of the mode is pending, both are
    // false, so neither feature is offered halfway through.
    return _definition.virtualFilesMode != Vfs::Off && !_vfsOnOffSwitchPending;
}

bool Folder::supportsSelectiveSync() const
{
    return _definition.virtualFilesMode == Vfs::Off && !_vfsOnOffSwitchPending;
}

bool Folder::isFileExcludedRelative(const QString &relativePath) const
{
    // relativePath is appended directly, so it must not begin with "/".
    return _engine->excludedFiles().isExcluded(path() + relativePath, path(),
                                               _definition.ignoreHiddenFiles);
}

bool Folder::filesLockAvailable() const
{
    return _accountState->account()->capabilities().filesLockAvailable();
}

void Folder::setSyncState(SyncResult::Status status)
{
    _syncResult.setStatus(status);
}

void Folder::postToUser(const QString &message) const
{
    Logger::instance()->postGuiLog(Theme::instance()->appNameGUI(), message);
}

// ---- the record in the configuration file

FolderDefinition Folder::definitionToSave() const
{
    // Works on a copy; the running folder keeps its state. A pause with another cause than the
    // user, say the server's version, is stored as not paused, so it does not outlast its cause
    // across a restart.
    FolderDefinition stored = _definition;
    if (_pauseCause != PauseCause::User)
        stored.paused = false;
    // The user's mode stays, for the day its backend is there again.
    if (_unavailableVfsMode != Vfs::Off)
        stored.virtualFilesMode = _unavailableVfsMode;
    return stored;
}

QString Folder::unavailableVfsModeText() const
{
    // A reason means that the mode is held back on purpose; an empty one means that the backend is
    // simply not available.
    if (const QString withheld = vfsModeWithheldReason(_unavailableVfsMode); !withheld.isEmpty()) {
        return tr("The virtual files of the folder %1 are not served: %2 The folder is not "
                  "synchronized while the program runs with that right; start it as a user "
                  "without it.")
            .arg(shortGuiLocalPath(), withheld);
    }
    return tr("The virtual files of the folder %1 cannot be served: the backend \"%2\" is not "
              "available. The folder is not synchronized until it is available again.")
        .arg(shortGuiLocalPath(), Vfs::modeToString(_unavailableVfsMode));
}

void Folder::saveToSettings() const
{
    // A record never lives in two containers.
    removeFromSettings();

    const auto settings = _accountState->settings();
    const FolderDefinition stored = definitionToSave();

    QString container;
    // Looks at the stored mode, not the running one. A folder whose backend is unavailable runs as
    // Off but is still saved among the folders with placeholders, where its record belongs.
    const bool withVirtualFiles = stored.virtualFilesMode != Vfs::Off && !_vfsOnOffSwitchPending;
    if (withVirtualFiles || _saveInFoldersWithPlaceholdersGroup) {
        container = foldersWithPlaceholdersGroup;
    } else {
        // Of two folders on the same local path, the one that finds the other in the map goes to
        // Multifolders, unless _saveInFoldersGroup keeps it in Folders. Without a folder manager
        // the path counts as not shared.
        bool pathSharedWithOtherFolder = false;
        if (auto *folderMan = FolderManInterface::instance()) {
            const QString ownPath = cleanPath();
            for (const Folder *other : folderMan->map()) {
                if (other != this && other->cleanPath() == ownPath) {
                    pathSharedWithOtherFolder = true;
                    break;
                }
            }
        }
        container
            = _saveInFoldersGroup || !pathSharedWithOtherFolder ? foldersGroup : multifoldersGroup;
    }

    settings->beginGroup(container);
    // QSettings takes "/" as a separator of groups, so an alias such as "a/b" would end up nested;
    // escaped, it stays one key.
    settings->beginGroup(FolderManInterface::escapeAlias(_definition.alias));
    FolderDefinition::save(*settings, stored);
    settings->sync();
    qCInfo(lcFolder) << "Saved folder" << _definition.alias << "to settings, status"
                     << settings->status();
}

void Folder::removeFromSettings() const
{
    const auto settings = _accountState->settings();
    const QString group = FolderManInterface::escapeAlias(_definition.alias);
    // The container may have changed since the last save, so all three are cleared; removing a
    // group that is not there does nothing.
    for (const QString &container :
         {foldersGroup, multifoldersGroup, foldersWithPlaceholdersGroup}) {
        settings->beginGroup(container);
        settings->remove(group);
        // Without this the next container would be looked up inside the current one.
        settings->endGroup();
    }
    settings->sync();
}

// ---- pausing and the user's decisions

void Folder::setSyncPaused(bool paused)
{
    applySyncPaused(paused, PauseCause::User);
}

void Folder::setSyncPausedForServerVersion(bool unsupported)
{
    // Touches only a pause of its own: a folder that is already paused keeps its cause, and
    // support coming back lifts nothing that the user or another cause has paused.
    if (unsupported) {
        if (!syncPaused())
            applySyncPaused(true, PauseCause::ServerVersion);
    } else if (_pauseCause == PauseCause::ServerVersion) {
        setSyncPaused(false);
    }
}

// Every change of the pause goes through here, with the cause that decides who may lift it.
// Example: the server's version pauses a folder, then the user pauses it too. The flag stays the
// same, but the cause becomes User, the pause is now saved, and a supported server no longer lifts
// it.
void Folder::applySyncPaused(bool paused, PauseCause cause)
{
    if (paused == _definition.paused) {
        // The user pausing a folder that another cause paused makes the pause theirs.
        if (paused && cause == PauseCause::User && _pauseCause != PauseCause::User) {
            _pauseCause = PauseCause::User;
            saveToSettings();
        }
        return;
    }
    // Flag and cause are both set before the save, because definitionToSave() reads both. The
    // signals come last, so that listeners find the new state.
    _definition.paused = paused;
    // Whoever changes the pause owns it from now on.
    _pauseCause = paused ? cause : PauseCause::User;
    saveToSettings();
    setSyncState(paused ? SyncResult::Paused : SyncResult::NotYetStarted);
    emit syncPausedChanged(this, paused);
    emit syncStateChange();
    emit canSyncChanged();
}

void Folder::slotTermsOfServiceChanged(const AccountPtr &account, AccountState::State state)
{
    // The parameters are ignored; the folder's own account state decides.
    Q_UNUSED(account)
    Q_UNUSED(state)
    if (_accountState->state() == AccountState::NeedToSignTermsOfService) {
        // A folder the user paused stays theirs to unpause.
        if (!syncPaused())
            applySyncPaused(true, PauseCause::TermsOfService);
    } else if (_pauseCause == PauseCause::TermsOfService) {
        setSyncPaused(false);
    }
}

void Folder::acceptInvalidFileName(const QString &filePath)
{
    _engine->addAcceptedInvalidFileName(filePath);
}

void Folder::acceptCaseClashConflictFileName(const QString &relativePath)
{
    qCInfo(lcFolder) << "going to delete case clash conflict record" << relativePath;
    _journal.deleteCaseClashConflictByPathRecord(relativePath);
    qCInfo(lcFolder) << "going to delete" << path() + relativePath;
    FileSystem::remove(path() + relativePath);
}

void Folder::blacklistPath(const QString &path)
{
    // The path leaves the other two lists before it joins this one, so that it never counts as
    // blocked and allowed, or decided and undecided, at once.
    removePathFromSelectiveSyncList(path, SyncJournalDb::SelectiveSyncUndecidedList);
    removePathFromSelectiveSyncList(path, SyncJournalDb::SelectiveSyncAllowList);
    appendPathToSelectiveSyncList(path, SyncJournalDb::SelectiveSyncBlockList);
}

void Folder::whitelistPath(const QString &path)
{
    removePathFromSelectiveSyncList(path, SyncJournalDb::SelectiveSyncUndecidedList);
    removePathFromSelectiveSyncList(path, SyncJournalDb::SelectiveSyncBlockList);
    appendPathToSelectiveSyncList(path, SyncJournalDb::SelectiveSyncAllowList);
}

void Folder::migrateBlockListPath(const QString &legacyPath)
{
    // Entries without a leading "/" are already in the current form. "/Photos" is taken off the
    // block list and entered again as "Photos".
    if (!legacyPath.startsWith(QLatin1Char('/')))
        return;
    removePathFromSelectiveSyncList(legacyPath, SyncJournalDb::SelectiveSyncBlockList);
    blacklistPath(legacyPath.mid(1));
}

void Folder::appendPathToSelectiveSyncList(const QString &path,
                                           SyncJournalDb::SelectiveSyncListType type)
{
    bool ok = false;
    QStringList list = _journal.getSelectiveSyncList(type, &ok);
    // After a failed read the list is unknown; writing it back would replace all stored entries
    // with just this path.
    if (!ok)
        return;
    list.append(Utility::trailingSlashPath(path));
    _journal.setSelectiveSyncList(type, list);
}

void Folder::removePathFromSelectiveSyncList(const QString &path,
                                             SyncJournalDb::SelectiveSyncListType type)
{
    bool ok = false;
    QStringList list = _journal.getSelectiveSyncList(type, &ok);
    if (!ok)
        return;
    // Entries are stored with a trailing "/", so the path is compared in that form; "Photos" would
    // not match "Photos/".
    list.removeAll(Utility::trailingSlashPath(path));
    _journal.setSelectiveSyncList(type, list);
}

// ---- the journal's bookkeeping

int Folder::slotDiscardDownloadProgress()
{
    // The journal gives up its records and names the temporary files, which are then deleted. The
    // result counts the records, whether or not a file was still there.
    const auto deleted = _journal.getAndDeleteStaleDownloadInfos({});
    for (const auto &info : deleted) {
        const QString tmpPath = path() + info._tmpfile;
        qCInfo(lcFolder) << "Deleting temporary file: " << tmpPath;
        removeDownloadTmpFiles(tmpPath);
    }
    return int(deleted.size());
}

int Folder::downloadInfoCount()
{
    return _journal.downloadInfoCount();
}

int Folder::errorBlackListEntryCount()
{
    return _journal.errorBlackListEntryCount();
}

void Folder::slotWipeErrorBlacklist()
{
    _journal.wipeErrorBlacklist();
}

// The order matters: discarding the downloads needs the open journal, and the journal has to be
// closed before its file is deleted, which some systems refuse for an open file.
void Folder::wipeForRemoval()
{
    slotDiscardDownloadProgress();
    disconnectFolderWatcher();
    if (auto *folderMan = FolderManInterface::instance())
        folderMan->unregisterFromShell(alias());

    const QString dbPath = _journal.databaseFilePath();
    _journal.close();
    if (!QFileInfo::exists(dbPath)) {
        qCWarning(lcFolder) << "statedb is empty, can not remove.";
    } else if (QFile::remove(dbPath)) {
        qCInfo(lcFolder) << "wipe: Removed tarvo StateDB " << dbPath;
    } else {
        qCWarning(lcFolder) << "Failed to remove existing tarvo StateDB " << dbPath;
    }
    // SQLite may leave files such as "-wal" and "-shm" beside the database. Most runs find only
    // some of them, so the results are not checked.
    for (const char *sideFile : {".ctmp", "-shm", "-wal", "-journal"})
        QFile::remove(dbPath + QLatin1String(sideFile));

    // The backend stops before its registration is removed. Afterwards _vfs is null, which
    // isBusy() and the destructor allow for.
    _vfs->stop();
    _vfs->unregisterFolder();
    _vfs.reset();
}

} // namespace ZAV
