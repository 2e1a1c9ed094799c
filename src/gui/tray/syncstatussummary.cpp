/*
 * Condenses the sync states of one account's folders into a title, a detail line, an icon, a
 * progress value and a few flags. load() takes the account from an installed source function,
 * binds this object to it and replays the state of each of its folders. From then on, signals of
 * the folder manager, the folders and the account drive the updates, whose results go through
 * setters that emit only on a change. A missing connection overrides the folder states. Folders
 * whose run ended with problems are remembered by alias, so that a success elsewhere does not
 * cover them.
 */
#include "tray/syncstatussummary.h"

#include "base/progressdispatcher.h"
#include "base/syncresult.h"
#include "config/theme.h"
#include "folders/folderman.h"
#include "utility.h"

#include <cmath>

namespace ZAV {

namespace {

// Shared by all instances and built on first use, so installing a source does not depend on the
// order in which static objects are set up. It stays empty until one is installed.
SyncStatusSummary::CurrentAccountStateSource &currentAccountStateSource()
{
    static SyncStatusSummary::CurrentAccountStateSource source;
    return source;
}

// Successes with conflicts left count as warnings, warnings without any as successes; a run
// that is about to start counts as running.
SyncResult::Status determineSyncStatus(const SyncResult &result)
{
    const SyncResult::Status status = result.status();
    switch (status) {
    case SyncResult::Success:
    case SyncResult::Problem:
        return result.hasUnresolvedConflicts() ? SyncResult::Problem : SyncResult::Success;
    case SyncResult::Undefined:
    case SyncResult::SyncPrepare:
        return SyncResult::SyncRunning;
    // The rest, such as Error, SetupError and Paused, pass through unchanged for the caller's own
    // switch.
    default:
        return status;
    }
}

} // namespace

bool SyncStatusSummary::hasCurrentAccountStateSource()
{
    return bool(currentAccountStateSource());
}

// Takes effect at the next load(); an instance already loaded keeps its account until then.
// Installing an empty function makes load() return without doing anything.
void SyncStatusSummary::setCurrentAccountStateSource(CurrentAccountStateSource source)
{
    currentAccountStateSource() = std::move(source);
}

SyncStatusSummary::SyncStatusSummary(QObject *parent)
    : QObject(parent)
    , _syncIcon(Theme::instance()->syncStatusOk())
    , _syncStatusString(tr("All synced!"))
{
    // The folder manager has to exist before this object is created for its signals to arrive
    // here.
    if (FolderMan *folderMan = FolderMan::instance()) {
        connect(folderMan, &FolderMan::folderListChanged, this,
                &SyncStatusSummary::slotFolderListChanged);
        connect(folderMan, &FolderMan::folderSyncStateChange, this,
                &SyncStatusSummary::slotFolderSyncStateChange);
    }
}

SyncStatusSummary::~SyncStatusSummary() = default;

void SyncStatusSummary::load()
{
    // Without a source or an account, whatever is shown now stays.
    const auto &source = currentAccountStateSource();
    const AccountStatePtr accountState = source ? source() : AccountStatePtr();
    if (!accountState)
        return;
    // The account has to be set first, because belongsToHeldAccount() compares against it. The old
    // error marks go before the folders below set new ones.
    setAccountState(accountState);
    _foldersWithErrors.clear();

    FolderMan *folderMan = FolderMan::instance();
    if (!folderMan) {
        initSyncState();
        return;
    }
    const Folder::Map &map = folderMan->map();
    // Called directly because the signal reports only later changes of the list; this links the
    // progress of folders that exist already.
    slotFolderListChanged(map);
    if (map.isEmpty()) {
        initSyncState();
        return;
    }
    // Each folder writes to the same strip, so a later one replaces an earlier one, except that a
    // success gives way to a marked failure: if A failed and B succeeded, A's failure is what
    // remains.
    for (const Folder *folder : map) {
        if (belongsToHeldAccount(folder))
            setSyncStateForFolder(folder);
    }
}

// Moves both connections from the old account to the new one; one left behind would let the old
// account go on changing the strip. The new account must not be null, which load() checks.
void SyncStatusSummary::setAccountState(const AccountStatePtr &accountState)
{
    // Returning here also keeps the same account from being connected twice when load() runs
    // again.
    if (_accountState == accountState)
        return;
    if (_accountState)
        disconnect(_accountState.data(), &AccountState::isConnectedChanged, this,
                   &SyncStatusSummary::slotConnectionStateChanged);
    if (_accountState)
        disconnect(_accountState.data(), &AccountState::stateChanged, this,
                   &SyncStatusSummary::slotAccountStateChanged);
    _accountState = accountState;
    connect(_accountState.data(), &AccountState::isConnectedChanged, this,
            &SyncStatusSummary::slotConnectionStateChanged);
    connect(_accountState.data(), &AccountState::stateChanged, this,
            &SyncStatusSummary::slotAccountStateChanged);
    // The signals report only later changes, so the present value is read once by hand.
    setSignedOut(_accountState->isSignedOut());
}

// A null folder belongs to no account, so the result of a lookup can be passed in unchecked.
bool SyncStatusSummary::belongsToHeldAccount(const Folder *folder) const
{
    return folder && _accountState && folder->accountState() == _accountState.data();
}

// Runs over the whole list at each change. Qt::UniqueConnection keeps a folder linked earlier from
// reporting twice, and the disconnect cuts off folders linked while another account was held.
void SyncStatusSummary::slotFolderListChanged(const Folder::Map &folderMap)
{
    for (Folder *folder : folderMap) {
        if (belongsToHeldAccount(folder))
            connect(folder, &Folder::progressInfo, this, &SyncStatusSummary::slotProgressInfo,
                    Qt::UniqueConnection);
        else
            disconnect(folder, &Folder::progressInfo, this, &SyncStatusSummary::slotProgressInfo);
    }
}

void SyncStatusSummary::slotFolderSyncStateChange(Folder *folder)
{
    if (belongsToHeldAccount(folder))
        setSyncStateForFolder(folder);
}

bool SyncStatusSummary::folderError(const Folder *folder) const
{
    return _foldersWithErrors.count(folder->alias()) > 0;
}

// Marks go by alias and not by pointer, so they hold no reference to a folder that may be deleted.
void SyncStatusSummary::markFolderAsError(const Folder *folder)
{
    _foldersWithErrors.insert(folder->alias());
}

void SyncStatusSummary::markFolderAsSuccess(const Folder *folder)
{
    _foldersWithErrors.erase(folder->alias());
}

// Puts one folder's state on the strip and updates its error mark. The connection is tested first:
// without one the offline view replaces any folder state, and the marks stay as they were.
void SyncStatusSummary::setSyncStateForFolder(const Folder *folder)
{
    if (_accountState && !_accountState->isConnected()) {
        showOffline();
        return;
    }

    switch (determineSyncStatus(folder->syncResult())) {
    case SyncResult::NotYetStarted:
    case SyncResult::SyncRunning:
        setSyncing(true);
        setSyncStatusString(_totalFiles > 0 ? tr("Syncing changes")
                                            : tr("Checking folder changes"));
        setSyncStatusDetailString(QString());
        setSyncIcon(Theme::instance()->syncStatusRunning());
        break;
    case SyncResult::Success:
        // Another folder's success does not hide a folder that failed; only its own does. Its
        // run is over all the same: what its start and progress put up goes, and the failure
        // shows again.
        if (folderErrors() && !folderError(folder)) {
            showFailedFolders();
            break;
        }
        // Reached when no folder is marked or this one is; in the second case its own success now
        // lifts the mark.
        setSyncing(false);
        setTotalFiles(0);
        setSyncStatusString(tr("All synced!"));
        setSyncStatusDetailString(QString());
        setSyncIcon(Theme::instance()->syncStatusOk());
        markFolderAsSuccess(folder);
        break;
    case SyncResult::Problem:
        setSyncing(false);
        setTotalFiles(0);
        setSyncStatusString(tr("Some files could not be synced!"));
        setSyncStatusDetailString(tr("See below for warnings"));
        setSyncIcon(Theme::instance()->syncStatusWarning());
        // Warnings mark the folder just as errors do, so another folder's success hides neither.
        markFolderAsError(folder);
        break;
    case SyncResult::Error:
    case SyncResult::SetupError:
        setSyncing(false);
        setTotalFiles(0);
        setSyncStatusString(tr("Some files couldn't be synced!"));
        setSyncStatusDetailString(tr("See below for errors"));
        setSyncIcon(Theme::instance()->syncStatusError());
        markFolderAsError(folder);
        break;
    // A pause neither sets nor lifts a mark, so a failure from before it is still known
    // afterwards.
    case SyncResult::SyncAbortRequested:
    case SyncResult::Paused:
        setSyncing(false);
        setTotalFiles(0);
        setSyncStatusString(tr("Sync paused"));
        setSyncStatusDetailString(QString());
        setSyncIcon(Theme::instance()->syncStatusPause());
        break;
    default:
        break;
    }
}

// Shows the first marked folder of the held account whose result is still a failure. Testing the
// result matters: setSyncStateForFolder() calls this method for a success, so handing it failures
// only keeps the two from calling each other without end.
void SyncStatusSummary::showFailedFolders()
{
    FolderMan *folderMan = FolderMan::instance();
    if (!folderMan)
        return;
    for (const QString &alias : _foldersWithErrors) {
        // A mark can outlast its folder or the folder's failure, so both are looked up afresh.
        const Folder *failed = folderMan->folder(alias);
        if (!belongsToHeldAccount(failed))
            continue;
        switch (determineSyncStatus(failed->syncResult())) {
        case SyncResult::Problem:
        case SyncResult::Error:
        case SyncResult::SetupError:
            setSyncStateForFolder(failed);
            return;
        default:
            break;
        }
    }
}

// Sets the strip to its resting view, or to the offline one. The error marks are left alone, so a
// later success of another folder can still bring a failure back.
void SyncStatusSummary::initSyncState()
{
    if (_accountState && !_accountState->isConnected()) {
        showOffline();
        return;
    }
    setSyncing(false);
    setTotalFiles(0);
    setSyncStatusDetailString(QString());
    setSyncStatusString(tr("All synced!"));
    setSyncIcon(Theme::instance()->syncStatusOk());
}

// Needs a held account. Two callers test for one, and the third is a slot connected to that
// account's own signal.
void SyncStatusSummary::showOffline()
{
    setSyncing(false);
    setTotalFiles(0);
    const AccountState::State state = _accountState->state();
    // Signed out (by the user, or by a login the server refused) or asked for a new login, the
    // account is not off line, and its server may well be up: the title names the state, which
    // the log-in button goes with, and nothing is left to say below it.
    if (state == AccountState::SignedOut || state == AccountState::AskingCredentials) {
        setSyncStatusString(AccountState::stateString(state));
        setSyncStatusDetailString(QString());
    } else {
        setSyncStatusString(tr("Offline"));
        setSyncStatusDetailString(offlineReason());
    }
    setSyncIcon(Theme::instance()->folderOffline());
}

QString SyncStatusSummary::offlineReason() const
{
    const AccountState::State state = _accountState->state();
    const QString text = AccountState::stateString(state);
    // The states whose checks failed with a reason; the others' old errors say nothing now.
    const QStringList errors
        = state == AccountState::NetworkError || state == AccountState::ConfigurationError
        ? _accountState->connectionErrors()
        : QStringList();
    if (errors.isEmpty())
        return text;
    // Text "T" with errors "a" and "b" gives "T: a b". Passing both arguments in one call fills
    // both places at once, so a "%2" inside the text is not taken for a placeholder.
    return tr("%1: %2").arg(text, errors.join(QLatin1Char(' ')));
}

// Serves gaining and losing the connection alike; initSyncState() tells the two apart.
void SyncStatusSummary::slotConnectionStateChanged()
{
    initSyncState();
}

void SyncStatusSummary::slotAccountStateChanged()
{
    setSignedOut(_accountState->isSignedOut());
    // From one state without connection to another: the strip names the new one.
    if (!_accountState->isConnected())
        showOffline();
}

void SyncStatusSummary::slotProgressInfo(const ProgressInfo &progress)
{
    const qint64 completedSize = progress.completedSize();
    const qint64 currentFile = progress.currentFile();
    const qint64 completedFiles = progress.completedFiles();
    // Keeps the title from counting past its own total: with current file 5 and an announced total
    // of 3, it reads 5 of 5. The next line does the same for bytes.
    const qint64 files = std::max(currentFile, progress.totalFiles());
    const qint64 size = std::max(completedSize, progress.totalSize());

    setTotalFiles(files);

    double percent = 0;
    if (files >= 1) {
        // Files and bytes are summed into one ratio, so empty files move it too: 2 of 4 files and
        // 300 of 996 bytes give 302 / 1000, rounded to 30 percent. Requiring at least one file
        // also rules out a division by zero.
        percent = std::round(double(completedFiles + completedSize) / double(files + size) * 100.0);
        // completedFiles is not covered by the maxima above, so the ratio could pass 1 without
        // this.
        percent = std::clamp(percent, 0.0, 100.0);
    }
    setSyncProgress(percent / 100.0);

    // With no bytes to move the detail line keeps its last text.
    if (size > 0) {
        const QString completedText = Utility::octetsToString(completedSize);
        const QString totalText = Utility::octetsToString(size);
        if (progress.trustEta()) {
            setSyncStatusDetailString(tr("%1 of %2 · %3 left")
                                          .arg(completedText, totalText,
                                               Utility::durationToDescriptiveString1(
                                                   progress.totalProgress().estimatedEta)));
        } else {
            setSyncStatusDetailString(tr("%1 of %2").arg(completedText, totalText));
        }
    }

    if (files > 0)
        setSyncStatusString(tr("Syncing file %1 of %2").arg(currentFile).arg(files));
}

// Exact comparison works because the values are whole percents divided by 100: steps within one
// percent give the same double and stay silent. As in the setters below, the value is stored
// before the signal, so a handler that reads it back gets the new one.
void SyncStatusSummary::setSyncProgress(double value)
{
    if (_progress == value)
        return;
    _progress = value;
    emit syncProgressChanged();
}

void SyncStatusSummary::setSyncing(bool value)
{
    if (_isSyncing == value)
        return;
    _isSyncing = value;
    emit syncingChanged();
}

void SyncStatusSummary::setSyncStatusString(const QString &value)
{
    if (_syncStatusString == value)
        return;
    _syncStatusString = value;
    emit syncStatusStringChanged();
}

void SyncStatusSummary::setSyncStatusDetailString(const QString &value)
{
    if (_syncStatusDetailString == value)
        return;
    _syncStatusDetailString = value;
    emit syncStatusDetailStringChanged();
}

void SyncStatusSummary::setSyncIcon(const QUrl &value)
{
    if (_syncIcon == value)
        return;
    _syncIcon = value;
    emit syncIconChanged();
}

void SyncStatusSummary::setSignedOut(bool value)
{
    if (_signedOut == value)
        return;
    _signedOut = value;
    emit signedOutChanged();
}

// The count also picks the title of a running sync in setSyncStateForFolder(). Finished and paused
// states set it to 0, so the next run starts with "Checking folder changes" until progress reports
// files.
void SyncStatusSummary::setTotalFiles(qint64 value)
{
    if (_totalFiles == value)
        return;
    _totalFiles = value;
    emit totalFilesChanged();
}

} // namespace ZAV
