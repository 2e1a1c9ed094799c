// Virtual files in a folder: starting its backend, switching virtual files on and off, the
// one-time conversion of files into placeholders, the root pin state, a download asked for
// by the user, and hydrations shown as sync states.

#include "folders/folder.h"

#include "accounts/accountmanager.h"
#include "asserts.h"
#include "config/theme.h"
#include "engine/syncfilestatustracker.h"
#include "folders/foldermaninterface.h"
#include "folders/vfsdownloaderrordialog.h"
#include "syncjournalfilerecord.h"

namespace ZAV {

namespace {
// Stored in the journal, not in the configuration file, so a folder that gets a new, empty journal
// has its files corrected once more.
const QString placeholdersCorrectedKey = QStringLiteral("placeholders_corrected");
} // namespace

// Applies to a folder whose definition carries both the suffix mode and the upgrade flag.
// FolderDefinition::load sets that pair for a record with no virtualFilesMode text but
// usePlaceholders true; a record that names the suffix mode itself stays on it.
void Folder::upgradeVfsModeOnConstruction()
{
    if (_definition.virtualFilesMode != Vfs::WithSuffix || !_definition.upgradeVfsMode)
        return;

    if (isVfsPluginAvailable(Vfs::WindowsCfApi)) {
        // The new backend is made before the old placeholders are wiped. A null result therefore
        // leaves the folder with its old backend, mode and files.
        if (std::unique_ptr<Vfs> cloudFiles = createVfsFromPlugin(Vfs::WindowsCfApi)) {
            // The wipe works through the old backend, so it has to come before _vfs is replaced.
            SyncEngine::wipeVirtualFiles(path(), _journal, *_vfs);
            _vfs = QSharedPointer<Vfs>(cloudFiles.release());
            // Backend and recorded mode change together, because startVfs enforces that they are
            // equal.
            _definition.virtualFilesMode = Vfs::WindowsCfApi;
        }
    }
    saveToSettings();
}

// Needs a backend in _vfs whose mode equals the recorded one. Connects the signals, starts the
// backend, then opens the journal and reports its side files as excluded. setVirtualFilesEnabled
// calls this again after it has put in another backend.
void Folder::startVfs()
{
    ENFORCE(_vfs);
    // A folder that runs on the "off" backend while its record still names another mode would fail
    // here.
    ENFORCE(_vfs->mode() == _definition.virtualFilesMode);

    VfsSetupParams params;
    params.folderLocalPath = path();
    params.shellDisplayName = shortGuiRemotePathOrAppName();
    params.folderAlias = alias();
    params.navigationPaneClassId = _definition.navigationPaneClsid.toString(QUuid::WithBraces);
    params.folderRemotePath = remotePathTrailingSlash();
    params.account = _accountState->account();
    // The backend gets a pointer to the folder's own journal, not a copy, so it must not use the
    // pointer once the folder is gone.
    params.journal = &_journal;
    params.providerDisplayName = Theme::instance()->appNameGUI();
    params.providerVersionText = Theme::instance()->version();
    params.hasSeveralAccounts = AccountManager::instance()->accounts().size() > 1;

    // Connected before start(), so that a signal sent while the backend starts is not lost.
    connect(_vfs.data(), &Vfs::beginHydrating, this, &Folder::slotHydrationStarts);
    connect(_vfs.data(), &Vfs::doneHydrating, this, &Folder::slotHydrationDone);
    connect(_vfs.data(), &Vfs::failureHydrating, this, &Folder::slotHydrationFailed);
    // The backend learns every file's state, for the shell.
    connect(&_engine->syncFileStatusTracker(), &SyncFileStatusTracker::fileStatusChanged,
            _vfs.data(), &Vfs::fileStatusChanged);

    _vfs->start(params);

    // The database's side files come back whenever it opens; they are never synced.
    const QString dbPath = _journal.databaseFilePath();
    _journal.open();
    // A database at "/data/.sync_1.db" gives "/data/.sync_1.db-wal" here and
    // "/data/.sync_1.db-shm" below, SQLite's write-ahead log and its shared-memory file.
    _vfs->fileStatusChanged(dbPath + QStringLiteral("-wal"),
                            SyncFileStatus(SyncFileStatus::TagExcluded));
    _vfs->fileStatusChanged(dbPath + QStringLiteral("-shm"),
                            SyncFileStatus(SyncFileStatus::TagExcluded));
}

// Works out the target mode, obtains a backend for it, and only then takes the old one down and
// starts the new one. Each early return comes before the wipe, so files, backend and recorded mode
// are still as they were.
void Folder::setVirtualFilesEnabled(bool enabled)
{
    // Without the backend of its mode the folder cannot take its placeholders away.
    if (_unavailableVfsMode != Vfs::Off) {
        qCWarning(lcFolder) << "Virtual files of" << alias()
                            << "cannot be switched:" << _unavailableVfsMode << "is not available";
        postToUser(unavailableVfsModeText());
        return;
    }

    Vfs::Mode newMode = Vfs::Off;
    if (enabled) {
        newMode = _definition.virtualFilesMode;
        // A folder that already has a mode keeps it here, so enabling it again ends at the
        // comparison below. The best mode is looked up just for a folder that is off.
        if (newMode == Vfs::Off)
            newMode = bestAvailableVfsMode();
    }
    if (newMode == _definition.virtualFilesMode)
        return;

    // The new backend first: when its plug-in cannot deliver one, the folder stays as it is
    // and keeps its placeholders.
    QString error;
    std::unique_ptr<Vfs> newVfs = createVfsOrFallBackToOff(newMode, &error);
    // A fallback shows in the mode of the returned backend: asked for WindowsCfApi but handed Off,
    // the two differ and the switch is given up.
    if (newVfs->mode() != newMode) {
        qCWarning(lcFolder) << "Virtual files of" << alias() << "stay in mode"
                            << _definition.virtualFilesMode << ":" << error;
        postToUser(error);
        return;
    }

    // The old backend is still started at this point; the wipe works through it and so precedes
    // stop() and unregisterFolder().
    SyncEngine::wipeVirtualFiles(path(), _journal, *_vfs);
    _vfs->stop();
    _vfs->unregisterFolder();
    // Undoes the connections of startVfs in both directions. _vfs is a shared pointer, so the old
    // backend may outlive the replacement below and would otherwise go on signalling to this
    // folder.
    disconnect(_vfs.data(), nullptr, this, nullptr);
    disconnect(&_engine->syncFileStatusTracker(), nullptr, _vfs.data(), nullptr);

    _vfs = QSharedPointer<Vfs>(newVfs.release());
    // Set before startVfs, which enforces that the backend's mode and this one agree.
    _definition.virtualFilesMode = newMode;
    startVfs();

    _saveInFoldersWithPlaceholdersGroup = newMode != Vfs::Off;
    // The conversion uses the new backend, so it has to follow startVfs.
    if (newMode != Vfs::Off)
        switchToVirtualFiles();
    saveToSettings();
}

// Converts the files through the current backend and leaves a flag behind, which
// processSwitchedToVirtualFiles later turns into one save of the settings.
void Folder::switchToVirtualFiles()
{
    SyncEngine::switchToVirtualFiles(path(), _journal, *_vfs);
    _hasSwitchedToVfs = true;
}

void Folder::processSwitchedToVirtualFiles()
{
    if (!_hasSwitchedToVfs)
        return;
    // Cleared with the save, so a second call without a new switch writes nothing.
    _hasSwitchedToVfs = false;
    saveToSettings();
}

void Folder::correctPlaceholderFiles()
{
    if (_definition.virtualFilesMode == Vfs::Off)
        return;
    // A journal without the key gives 0, meaning not corrected yet; any other value ends the
    // method.
    if (_journal.keyValueStoreGetInt(placeholdersCorrectedKey, 0) != 0)
        return;
    qCDebug(lcFolder) << "Make sure all virtual files are placeholder files";
    switchToVirtualFiles();
    // Recorded after the conversion, so that a program that ends halfway through repeats it the
    // next time.
    _journal.keyValueStoreSet(placeholdersCorrectedKey, true);
}

void Folder::setRootPinState(PinState state)
{
    // The empty path stands for the folder's root. A failure is logged, and the full discovery
    // below is requested all the same.
    if (!_vfs->setPinState(QString(), state))
        qCWarning(lcFolder) << "Could not set root pin state of" << alias();
    // The next run reads the whole tree under the new state.
    _timeSinceLastFullLocalDiscovery.invalidate();
}

// Downloads nothing itself: it marks the journal record for download, lifts an online-only pin and
// queues the folder, so that the next run fetches the file. relativePath is relative to the
// folder's root.
void Folder::implicitlyHydrateFile(const QString &relativePath)
{
    qCInfo(lcFolder) << "Implicitly hydrate virtual file:" << relativePath;

    SyncJournalFileRecord record;
    if (!_journal.getFileRecord(relativePath.toUtf8(), &record)) {
        qCWarning(lcFolder) << "could not get file from local DB" << relativePath;
        return;
    }
    // A successful lookup can still find no record; that shows as an invalid record, not as a
    // failed call.
    if (!record.isValid()) {
        qCInfo(lcFolder) << "Did not find file in db";
        return;
    }
    if (!record.isVirtualFile()) {
        qCInfo(lcFolder) << "The file is not virtual";
        return;
    }

    record._type = ItemTypeVirtualFileDownload;
    const auto written = _journal.setFileRecord(record);
    // Leaves before the pin state is touched, so a failed write does not lift the online-only pin
    // of a file that was not marked.
    if (!written) {
        qCWarning(lcFolder) << "Error when setting the file record to the database" << record._path
                            << written.error();
        return;
    }

    // An online-only file would be dehydrated again by the next run.
    const auto pin = _vfs->pinState(relativePath);
    // The pin state is optional; without a value it is left alone. If the change fails, the
    // download is still scheduled.
    if (pin && *pin == PinState::OnlineOnly) {
        if (!_vfs->setPinState(relativePath, PinState::Unspecified))
            qCWarning(lcFolder) << "Could not set pin state of" << relativePath << "to unspecified";
    }

    _localDiscoveryTracker->addTouchedPath(relativePath);
    // Without a folder manager the record stays marked and the path stays noted, but no run is
    // queued here.
    if (auto *folderMan = FolderManInterface::instance())
        folderMan->scheduleFolder(this);
}

void Folder::slotHydrationStarts()
{
    // A run in the way ends; it is started again later, and its errors are not shown.
    if (_engine->isSyncRunning()) {
        _silenceErrorsUntilNextSync = true;
        slotTerminateSync();
        scheduleThisFolderSoon();
    }

    // Clears the result of the previous run, so that its errors are not shown with this hydration.
    _syncResult.reset();
    _syncResult.setFolder(alias());
    setSyncState(SyncResult::SyncRunning);
    emit syncStarted();
    emit syncStateChange();
}

void Folder::slotHydrationDone()
{
    setSyncState(SyncResult::Success);
    emit syncFinished(_syncResult);
    emit syncStateChange();
}

void Folder::slotHydrationFailed(int errorCode, int statusCode, const QString &errorString,
                                 const QString &fileName)
{
    setSyncState(SyncResult::Error);
    // The three values go in with a single arg() call, so a "%1" inside the server's error text is
    // kept as text and not replaced.
    const QString text
        = tr("Virtual file download failed with code \"%1\", status \"%2\" and "
             "error message \"%3\"")
              .arg(QString::number(errorCode), QString::number(statusCode), errorString);
    _syncResult.appendErrorString(text);
    qCWarning(lcFolder) << "Hydration of" << fileName << "failed:" << text;

    // The dialog has no parent and frees itself when closed. show() does not block, so several
    // failures can each have a window open.
    auto *dialog = new VfsDownloadErrorDialog(fileName, text);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->activateWindow();
    dialog->raise();
}

} // namespace ZAV
