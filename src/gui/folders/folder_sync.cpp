// One run of a folder: what the engine gets before it starts, full or partial local
// discovery, the result of the run, follow-up runs, the activity lines of a run, and the
// root ETag check that finds changes on the server.

#include "folders/folder.h"

#include "config/configfile.h"
#include "config/theme.h"
#include "excludedfiles.h"
#include "folders/foldermaninterface.h"
#include "folders/folderwatcher.h"
#include "folders/syncrunfilelog.h"
#include "logging/logger.h"
#include "network/webdavjobs.h"

#include <QDir>
#include <QFileInfo>
#include <QSslSocket>

namespace ZAV {

namespace {
constexpr int etagRequestTimeoutMs = 60000;
constexpr int maxImmediateFollowUps = 3;
constexpr int finishedSignalDelayMs = 200;
} // namespace

// Clears the result of the last run. startSync does not do this itself, and errors left in the
// result would make slotSyncFinished report the next run as failed.
void Folder::prepareToSync()
{
    _syncResult.reset();
    _syncResult.setFolder(alias());
    _syncResult.setStatus(SyncResult::NotYetStarted);
}

void Folder::scheduleThisFolderSoon()
{
    // A timer that is already running is left alone, so repeated calls end in one run and do not
    // push it back.
    if (!_scheduleSelfTimer.isActive())
        _scheduleSelfTimer.start();
}

void Folder::slotScheduleThisFolder()
{
    if (auto *folderMan = FolderManInterface::instance())
        folderMan->scheduleFolder(this);
}

// Worked out once per process and then shared by all folders, so a later change of the setting has
// no effect until a restart. The environment variable wins over the setting when it is a number. A
// negative value turns the periodic full discovery off, as startSync tests for 0 or more.
qint64 Folder::fullLocalDiscoveryIntervalMsec()
{
    static const qint64 interval = [] {
        qint64 msec = ConfigFile().fullLocalDiscoveryInterval().count();
        const QByteArray fromEnvironment = qgetenv("TESSEL_FULL_LOCAL_DISCOVERY_INTERVAL");
        if (!fromEnvironment.isEmpty()) {
            bool ok = false;
            const qint64 value = fromEnvironment.toLongLong(&ok);
            if (ok)
                msec = value;
            else
                qCWarning(lcFolder) << "Ignoring TESSEL_FULL_LOCAL_DISCOVERY_INTERVAL"
                                    << fromEnvironment << ": not a number of milliseconds";
        }
        return msec;
    }();
    return interval;
}

// Prepares the engine and queues its start; the outcome comes back through slotSyncFinished. The
// order counts: options, limits and discovery style must be set on the engine before the queued
// start runs.
void Folder::startSync(const QStringList &pathList)
{
    Q_UNUSED(pathList)
    _silenceErrorsUntilNextSync = false;

    const SyncEngine::SingleItemDiscoveryOptions singleItem = _engine->singleItemDiscoveryOptions();
    if (singleItem.isValid() && singleItem.directoryItem
        && !singleItem.directoryItem->isDirectory())
        qCCritical(lcFolder) << "startSync only accepts directory SyncFileItem, not a file.";

    if (isBusy()) {
        qCCritical(lcFolder) << "ERROR: the sync engine of" << alias()
                             << "is still running and a new sync was requested";
        return;
    }

    _timeSinceLastSyncStart.start();
    setSyncState(SyncResult::SyncPrepare);
    emit syncStateChange();

    qCInfo(lcFolder) << "*** Start syncing " << remoteUrl().toString() << " -"
                     << Theme::instance()->appName() << "client version"
                     << Theme::instance()->version();
    _fileLog->start(path());

    if (_unavailableVfsMode != Vfs::Off) {
        // The error text has to be recorded first, since slotSyncFinished judges the run by the
        // recorded errors and not by its argument. The silencing flag was cleared above, as
        // slotSyncError would otherwise drop the text. The call is queued, so the finish comes
        // after startSync has returned.
        slotSyncError(unavailableVfsModeText(), ErrorCategory::GenericError);
        QMetaObject::invokeMethod(this, "slotSyncFinished", Qt::QueuedConnection,
                                  Q_ARG(bool, false));
        return;
    }
    if (!_engine->excludedFiles().reloadExcludeFiles()) {
        slotSyncError(tr("Could not read system exclude file"), ErrorCategory::GenericError);
        QMetaObject::invokeMethod(this, "slotSyncFinished", Qt::QueuedConnection,
                                  Q_ARG(bool, false));
        return;
    }

    applyNetworkLimits();
    _engine->setSyncOptions(buildSyncOptions());

    const qint64 fullDiscoveryInterval = fullLocalDiscoveryIntervalMsec();
    const bool hasDoneFullLocalDiscovery = _timeSinceLastFullLocalDiscovery.isValid();
    // Example: with an interval of 3600000 ms and the last full discovery 4000000 ms ago, this run
    // is a full one. At 1000000 ms it may be partial.
    const bool periodicFullLocalDiscoveryNow = fullDiscoveryInterval >= 0
        && hasDoneFullLocalDiscovery
        && _timeSinceLastFullLocalDiscovery.elapsed() > fullDiscoveryInterval;

    // Three ways, from narrow to wide: only the single item's path is read from disk, only the
    // paths the tracker collected are, or the whole folder is. The middle one needs a reliable
    // watcher and an earlier full discovery, as otherwise a local change could go unseen. A single
    // item at "/" falls through to the other two.
    if (singleItem.isValid() && singleItem.directoryPath != QLatin1String("/")) {
        qCInfo(lcFolder) << "Going to sync just one file";
        _engine->setLocalDiscoveryOptions(LocalDiscoveryEnums::DatabaseAndFilesystem,
                                          {singleItem.directoryPath});
        _localDiscoveryTracker->startSyncPartialDiscovery();
    } else if (_folderWatcher && _folderWatcher->isReliable() && hasDoneFullLocalDiscovery
               && !periodicFullLocalDiscoveryNow) {
        qCInfo(lcFolder) << "Allowing local discovery to read from the database";
        _engine->setLocalDiscoveryOptions(LocalDiscoveryEnums::DatabaseAndFilesystem,
                                          _localDiscoveryTracker->localDiscoveryPaths());
        _localDiscoveryTracker->startSyncPartialDiscovery();
    } else {
        qCInfo(lcFolder) << "Forbidding local discovery to read from the database";
        _engine->setLocalDiscoveryOptions(LocalDiscoveryEnums::FilesystemOnly);
        _localDiscoveryTracker->startSyncFullDiscovery();
    }

    _engine->setIgnoreHiddenFiles(_definition.ignoreHiddenFiles);
    correctPlaceholderFiles();

    QMetaObject::invokeMethod(_engine.get(), "startSync", Qt::QueuedConnection);
    emit syncStarted();
}

SyncOptions Folder::buildSyncOptions() const
{
    const ConfigFile cfg;
    SyncOptions options;

    const auto newFolderLimit = cfg.newBigFolderSizeLimit();
    // The setting counts megabytes of 1000000 bytes: 500 becomes 500000000. With the limit
    // switched off, -1 is passed instead.
    options._newBigFolderSizeLimit = newFolderLimit.first ? newFolderLimit.second * 1000000LL : -1;
    options._confirmExternalStorage = cfg.confirmExternalStorage();
    options._moveFilesToTrash = cfg.moveToTrash();
    options._vfs = _vfs;
    options._parallelNetworkJobs = _accountState->account()->isHttp2Supported() ? 20 : 6;

    options.setMinChunkSize(cfg.minChunkSize());
    options.setMaxChunkSize(cfg.maxChunkSize());
    // Keeps the first chunk within the bounds. With bounds of 5 and 100 MB, a setting of 2 gives
    // 5, one of 50 stays 50 and one of 500 gives 100. The bounds must be set on the options before
    // this line.
    options._initialChunkSize
        = qMax(options.minChunkSize(), qMin(cfg.chunkSize(), options.maxChunkSize()));
    options._targetChunkUploadDuration = cfg.targetChunkUploadDuration();

    // Comes after the settings, so that values from the environment replace them, and before the
    // check, so that those values are checked too.
    options.fillFromEnvironmentVariables();
    options.verifyChunkSizes();
    return options;
}

void Folder::applyNetworkLimits()
{
    using LimitSetting = Account::AccountNetworkTransferLimitSetting;
    const ConfigFile cfg;
    const AccountPtr account = _accountState->account();

    // kB/s above 0, none at 0, automatic below it; the global values stand in for the
    // account's where the account follows them.
    const auto limit
        = [](LimitSetting setting, unsigned int accountLimit, int globalUse, int globalLimit) {
              int use = int(setting);
              qint64 amount = accountLimit;
              if (setting == LimitSetting::GlobalLimit) {
                  use = globalUse;
                  amount = globalLimit;
              }
              // Example: an account limit of 200 gives 200000. If the account follows the global
              // values and these are use 1 and limit 80, the result is 80000 whatever the
              // account's own limit says.
              if (use > 0)
                  return int(amount * 1000);
              if (use == 0)
                  return 0;
              return -75;
          };

    const int download = limit(account->downloadLimitSetting(), account->downloadLimit(),
                               cfg.useDownloadLimit(), cfg.downloadLimit());
    const int upload = limit(account->uploadLimitSetting(), account->uploadLimit(),
                             cfg.useUploadLimit(), cfg.uploadLimit());
    // Upload comes first in this call. Both values are plain int, so the compiler would not notice
    // a swap.
    _engine->setNetworkLimits(upload, download);
}

void Folder::slotSyncStarted()
{
    qCInfo(lcFolder)
        << "#### Propagation start ####################################################";
    setSyncState(SyncResult::SyncRunning);
    emit syncStateChange();
}

// Ends a run, also one that startSync gave up before the engine started. The state is chosen
// first, then the failure count and the discovery timer are set from it, and only after that do
// the signals tell others.
void Folder::slotSyncFinished(bool success)
{
    qCInfo(lcFolder) << "Client version" << Theme::instance()->version() << " Qt" << qVersion()
                     << " SSL " << QSslSocket::sslLibraryVersionString().toUtf8().data();

    const bool syncError = !_syncResult.errorStrings().isEmpty();
    if (syncError)
        qCWarning(lcFolder) << "SyncEngine finished with ERROR";
    else
        qCInfo(lcFolder) << "SyncEngine finished without problem.";

    _fileLog->finish();
    showSyncResultPopup();

    const AnotherSyncNeeded anotherSyncNeeded = _engine->isAnotherSyncNeeded();

    // The first match wins: errors, then files left unsynced, then a pause, then success. Errors
    // that were to be silenced show as success.
    if (syncError)
        setSyncState(_silenceErrorsUntilNextSync ? SyncResult::Success : SyncResult::Error);
    else if (_syncResult.foundFilesNotSynced())
        setSyncState(SyncResult::Problem);
    else if (_definition.paused)
        setSyncState(SyncResult::Paused);
    else
        setSyncState(SyncResult::Success);

    const auto status = _syncResult.status();
    const bool succeeded = status == SyncResult::Success || status == SyncResult::Problem;
    if (succeeded) {
        _consecutiveFailingSyncs = 0;
    } else {
        ++_consecutiveFailingSyncs;
        qCInfo(lcFolder) << "the last" << _consecutiveFailingSyncs << "syncs failed";
    }

    // Only a full discovery that went well restarts this timer. After a failed one the old time
    // stays, so a full discovery that was due is still due at the next startSync.
    if (succeeded && success
        && _engine->lastLocalDiscoveryStyle() == LocalDiscoveryEnums::FilesystemOnly)
        _timeSinceLastFullLocalDiscovery.start();

    emit syncStateChange();

    // The folder manager starts the next folder on syncFinished; the short wait lets the
    // engine's own finishing work end first.
    QTimer::singleShot(finishedSignalDelayMs, this, &Folder::slotEmitFinishedDelayed);

    _lastSyncDuration = _timeSinceLastSyncStart.elapsed();
    _timeSinceLastSyncDone.start();

    if (anotherSyncNeeded == FollowUpRunNow) {
        ++_consecutiveFollowUpSyncs;
        qCInfo(lcFolder) << "another sync was requested by the finished sync, this has"
                         << "happened" << _consecutiveFollowUpSyncs << "times";
        // Counts 1, 2 and 3 may start the timer; 4 and above do not, so a folder that asks for
        // another run after each one does not keep restarting itself this way. A run that needs no
        // follow-up sets the count back to 0.
        if (_consecutiveFollowUpSyncs <= maxImmediateFollowUps && !_scheduleSelfTimer.isActive())
            _scheduleSelfTimer.start();
    } else {
        _consecutiveFollowUpSyncs = 0;
    }
}

void Folder::slotEmitFinishedDelayed()
{
    emit syncFinished(_syncResult);

    const auto status = _syncResult.status();
    // Something was synced, so the server may hold further changes made meanwhile; asking for the
    // root ETag at once finds them early. A run without changes asks nothing, which keeps runs and
    // checks from triggering each other without end.
    if ((status == SyncResult::Success || status == SyncResult::Problem)
        && (_syncResult.firstItemNew() || _syncResult.firstItemDeleted()
            || _syncResult.firstItemRenamed() || _syncResult.firstItemUpdated()
            || _syncResult.firstNewConflictItem()))
        slotRunEtagJob();
}

void Folder::slotTerminateSync()
{
    qCInfo(lcFolder) << "folder " << alias() << " Terminating!";
    if (_engine->isSyncRunning()) {
        _engine->abort();
        setSyncState(SyncResult::SyncAbortRequested);
    }
}

void Folder::slotItemCompleted(const SyncFileItemPtr &item, ErrorCategory category)
{
    // Items with nothing to do, or with only metadata to update, are not counted, logged or passed
    // on, so a run of just these adds no activity.
    if (item->_instruction == TARVO_INSTRUCTION_NONE
        || item->_instruction == TARVO_INSTRUCTION_UPDATE_METADATA)
        return;

    if (_silenceErrorsUntilNextSync && item->_status != SyncFileItem::NoStatus
        && item->_status != SyncFileItem::Success) {
        // The item is shared, so the result, the log and the dispatcher below all see this change.
        // It has to come before all three.
        item->_errorString.clear();
        item->_status = SyncFileItem::SoftError;
    }

    _syncResult.processCompletedItem(item);
    _fileLog->logItem(*item);
    emit ProgressDispatcher::instance()->itemCompleted(alias(), item, category);
}

void Folder::slotSyncError(const QString &message, ErrorCategory category)
{
    if (_silenceErrorsUntilNextSync)
        return;
    // This text is what makes slotSyncFinished end the run as an error.
    _syncResult.appendErrorString(message);
    emit ProgressDispatcher::instance()->syncError(alias(), message, category);
}

void Folder::slotAddErrorToGui(SyncFileItem::Status status, const QString &errorMessage,
                               const QString &subject, ErrorCategory category)
{
    // Only passes the message on; the result is not touched, so it does not change how the run
    // ends.
    emit ProgressDispatcher::instance()->addErrorToGui(alias(), status, errorMessage, subject,
                                                       category);
}

void Folder::slotTransmissionProgress(const ProgressInfo &progress)
{
    emit progressInfo(progress);
    ProgressDispatcher::instance()->setProgressInfo(alias(), progress);
}

void Folder::slotFolderConflicts(const QString &folder, const QStringList &conflictPaths)
{
    if (folder != alias())
        return;
    const int known = _syncResult.numNewConflictItems() + _syncResult.numOldConflictItems();
    // Only raises the count. With 5 paths, 2 new conflicts and 1 old one, the known sum is 3, so
    // the old count becomes 5 - 2 = 3. With 3 paths or fewer nothing changes.
    if (conflictPaths.size() > known)
        _syncResult.setNumOldConflictItems(int(conflictPaths.size())
                                           - _syncResult.numNewConflictItems());
}

void Folder::slotLogPropagationStart()
{
    _fileLog->logLap(QStringLiteral("Propagation starts"));
}

// ---- the root ETag

void Folder::slotRunEtagJob()
{
    qCInfo(lcFolder) << "Trying to check" << remoteUrl().toString()
                     << "for changes via ETag check. (time since last sync:"
                     << (_timeSinceLastSyncDone.elapsed() / 1000) << "s)";

    // One check at a time: the pointer is set below and holds back a second job while the first
    // exists.
    if (_requestEtagJob) {
        qCInfo(lcFolder) << remoteUrl().toString() << "has ETag job queued, not trying to sync";
        return;
    }

    if (_definition.paused || !_accountState->isConnected()) {
        qCInfo(lcFolder) << "Not syncing.  :" << remoteUrl().toString() << _definition.paused
                         << AccountState::stateString(_accountState->state());
        return;
    }

    auto *job = new RequestEtagJob(_accountState->account(), _definition.targetPath, this);
    job->setTimeout(etagRequestTimeoutMs);
    connect(job, &RequestEtagJob::etagRetrieved, this, &Folder::etagRetrieved);
    _requestEtagJob = job;
    if (auto *folderMan = FolderManInterface::instance())
        folderMan->slotScheduleETagJob(alias(), job);
    else
        job->start();
}

RequestEtagJob *Folder::etagJob() const
{
    return _requestEtagJob.data();
}

void Folder::etagRetrieved(const QByteArray &etag, const QDateTime &time)
{
    auto *folderMan = FolderManInterface::instance();
    if (folderMan)
        folderMan->setSyncEnabled(true);

    // Also true after the ETag was cleared, as by a restore or the removal of read-only folders,
    // so these lead to a run even if nothing changed on the server.
    if (_lastEtag != etag) {
        qCInfo(lcFolder) << "Compare etag with previous etag: last:" << _lastEtag
                         << ", received:" << etag << "-> CHANGED";
        _lastEtag = etag;
        if (folderMan)
            folderMan->scheduleFolder(this);
    }

    _accountState->tagLastSuccessfulEtagRequest(time);
}

// Takes over the ETag without comparing or scheduling, as the run in progress already works with
// this state. If it were not stored, the next check would see it as a change and start a needless
// run.
void Folder::etagRetrievedFromSyncEngine(const QByteArray &etag, const QDateTime &time)
{
    qCInfo(lcFolder) << "Root etag from during sync:" << etag;
    _accountState->tagLastSuccessfulEtagRequest(time);
    _lastEtag = etag;
}

// ---- activity lines

void Folder::showSyncResultPopup()
{
    // One line per kind: the first item gives the name, the count covers the rest.
    // slotSyncFinished calls this before it sets the final state, so the status logged at the end
    // is not yet the final one.
    const SyncResult &r = _syncResult;
    if (const auto &item = r.firstItemNew())
        createGuiLog(item->destination(), LogStatus::New, r.numNewItems());
    if (const auto &item = r.firstItemDeleted())
        createGuiLog(item->destination(), LogStatus::Remove, r.numRemovedItems());
    if (const auto &item = r.firstItemUpdated())
        createGuiLog(item->destination(), LogStatus::Updated, r.numUpdatedItems());
    if (const auto &item = r.firstItemRenamed()) {
        // Example: docs/a.txt to docs/b.txt has docs on both sides and is a rename; docs/a.txt to
        // old/a.txt is a move.
        const bool sameFolder
            = QFileInfo(item->_file).path() == QFileInfo(item->_renameTarget).path();
        createGuiLog(item->_file, sameFolder ? LogStatus::Rename : LogStatus::Move,
                     r.numRenamedItems(), item->_renameTarget);
    }
    if (const auto &item = r.firstNewConflictItem())
        createGuiLog(item->destination(), LogStatus::Conflict, r.numNewConflictItems());
    if (const auto &item = r.firstItemError())
        createGuiLog(item->_file, LogStatus::Error, r.numErrorItems());
    if (const auto &item = r.firstItemLocked())
        createGuiLog(item->_file, LogStatus::FileLocked, r.numLockedItems());

    qCInfo(lcFolder) << "Folder" << alias() << "sync result: " << r.status();
}

void Folder::createGuiLog(const QString &file, LogStatus status, int count,
                          const QString &renameTarget)
{
    if (count <= 0)
        return;

    const QString shownFile = QDir::toNativeSeparators(file);
    // Example: a count of 5 names one file and speaks of 4 others. A count of 1 needs its own
    // text, as the other would speak of 0 more files.
    const int others = count - 1;
    const bool one = count == 1;
    QString text;
    switch (status) {
    case LogStatus::Remove:
        text = one ? tr("%1 has been removed.")
                   : tr("%1 and %n other file(s) have been removed.", nullptr, others);
        text = text.arg(shownFile);
        break;
    case LogStatus::Rename:
        text = one ? tr("%1 has been renamed to %2.")
                   : tr("%1 has been renamed to %2 and %n other file(s) have been renamed.",
                        nullptr, others);
        // Both names go into one arg() call: in two calls a %2 within the first name would be
        // taken for the place of the second.
        text = text.arg(shownFile, renameTarget);
        break;
    case LogStatus::Move:
        text = one
            ? tr("%1 has been moved to %2.")
            : tr("%1 has been moved to %2 and %n other file(s) have been moved.", nullptr, others);
        text = text.arg(shownFile, renameTarget);
        break;
    case LogStatus::New:
        text = one ? tr("%1 has been added.")
                   : tr("%1 and %n other file(s) have been added.", nullptr, others);
        text = text.arg(shownFile);
        break;
    case LogStatus::Error:
        text = one ? tr("%1 could not be synced due to an error. See the log for details.")
                   : tr("%1 and %n other file(s) could not be synced due to errors. See the log "
                        "for details.",
                        nullptr, others);
        text = text.arg(shownFile);
        break;
    case LogStatus::Conflict:
        text = one ? tr("%1 has a sync conflict. Please check the conflict file!")
                   : tr("%1 has and %n other file(s) have sync conflicts.", nullptr, others);
        text = text.arg(shownFile);
        break;
    case LogStatus::Updated:
        text = one ? tr("%1 has been updated.")
                   : tr("%1 and %n other file(s) have been updated.", nullptr, others);
        text = text.arg(shownFile);
        break;
    case LogStatus::FileLocked:
        text = one ? tr("%1 is currently locked.")
                   : tr("%1 and %n other file(s) are currently locked.", nullptr, others);
        text = text.arg(shownFile);
        break;
    }

    // The other kinds reach the user through the activity list of the tray.
    if (status == LogStatus::Error || status == LogStatus::Conflict)
        Logger::instance()->postGuiLog(tr("Sync Activity"), text);
}

} // namespace ZAV
