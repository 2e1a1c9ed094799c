/*
 * Takes one folder through a complete sync run: checks, discovery, an optional question to the
 * user, propagation and clean-up. startSync prepares the journal and starts a discovery phase,
 * whose signals bring items to slotItemDiscovered; there, metadata changes of files are settled at
 * once and other work is sorted into _syncItems. slotDiscoveryFinished leads, directly or after an
 * answer, to finishSync, which hands the items to the propagator, and slotPropagationFinished
 * closes the run. A run opened by resetRunState must be closed by finalize or the destructor,
 * which lower the process-wide flag that lets one engine run at a time.
 */
#include "engine/syncengine.h"

#include "encryption/clientsideencryption.h"
#include "encryption/encryptionhelper.h"
#include "encryption/unlockencryptfolderapijob.h"

#include "asserts.h"
#include "base/filesystem.h"
#include "config/configfile.h"
#include "conflictrecord.h"
#include "discovery/discovery.h"
#include "discovery/discoveryphase.h"
#include "engine/delayedsyncruns.h"
#include "engine/syncfilestatustracker.h"
#include "excludedfiles.h"
#include "network/deletejob.h"
#include "propagation/cleanuppollsjob.h"
#include "propagation/propagatedownload.h"
#include "propagation/propagateitemjob.h"
#include "propagation/propagateupload.h"
#include "propagation/tesselpropagator.h"
#include "syncfilestatus.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "utility.h"
#include "vfs.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSslSocket>
#include <QUrlQuery>

#include <algorithm>
#include <iterator>
#include <utility>

namespace ZAV {

Q_LOGGING_CATEGORY(lcEngine, "brennicdrive.sync.engine", QtInfoMsg)

bool SyncEngine::s_anySyncRunning = false;
// A reference, so a change made through the engine reaches the value in PropagateUploadFileCommon
// itself.
std::chrono::milliseconds &SyncEngine::minimumFileAgeForUpload
    = PropagateUploadFileCommon::minimumFileAgeForUpload;

namespace {

// Used by slotAddTouchedFile to drop old entries and by wasFileTouched to judge them, so both
// agree on what counts as recent.
constexpr auto touchedFilesWindowMs = 3000;
constexpr auto folderProgressIntervalMs = 200;

// The server does not let the user write the file.
bool isReadOnly(const SyncFileItem &item)
{
    // Null permissions mean that none are known. They count as writable, so a file does not turn
    // read-only merely because the information is absent.
    return !item._remotePerm.isNull()
        && !item._remotePerm.hasPermission(RemotePermissions::MayWrite);
}

// Tells which items keep their stored transfer state when finishSync sweeps out stale records:
// files whose content moves in the given direction. Renames, removals, ignored items and folders
// return false.
bool isPlainFileTransfer(const SyncFileItem &item, SyncFileItem::Direction direction)
{
    if (item._direction != direction || item._type != ItemTypeFile)
        return false;
    switch (item._instruction) {
    case TARVO_INSTRUCTION_NEW:
    case TARVO_INSTRUCTION_CONFLICT:
    case TARVO_INSTRUCTION_SYNC:
    case TARVO_INSTRUCTION_TYPE_CHANGE:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- single-item options

SyncEngine::SingleItemDiscoveryOptions::SingleItemDiscoveryOptions() = default;
SyncEngine::SingleItemDiscoveryOptions::SingleItemDiscoveryOptions(
    const SingleItemDiscoveryOptions &other)
    = default;
SyncEngine::SingleItemDiscoveryOptions::SingleItemDiscoveryOptions(
    SingleItemDiscoveryOptions &&other) noexcept = default;
SyncEngine::SingleItemDiscoveryOptions &
SyncEngine::SingleItemDiscoveryOptions::operator=(const SingleItemDiscoveryOptions &other)
    = default;
SyncEngine::SingleItemDiscoveryOptions &SyncEngine::SingleItemDiscoveryOptions::operator=(
    SingleItemDiscoveryOptions &&other) noexcept = default;
SyncEngine::SingleItemDiscoveryOptions::~SingleItemDiscoveryOptions() = default;

// A request needs its file and its directory, and the directory needs its item unless it is the
// root: "/" with a null item is valid, while "docs" with a null item is not.
bool SyncEngine::SingleItemDiscoveryOptions::isValid() const
{
    return !filePath.isEmpty() && !directoryPath.isEmpty()
        && ((directoryItem && !directoryItem->_file.isEmpty())
            || directoryPath == QLatin1String("/"));
}

// ---- construction

SyncEngine::SyncEngine(AccountPtr account, const QString &localPath, const SyncOptions &options,
                       const QString &remotePath, SyncJournalDb *journal)
    : _account(std::move(account))
    , _localPath(localPath)
    , _remotePath(remotePath)
    , _journal(journal)
    , _progressInfo(std::make_unique<ProgressInfo>())
    , _syncOptions(options)
    , _delayedSyncRuns(new DelayedSyncRuns(this))
{
    // Registration lets these types travel through queued signal connections, where Qt has to copy
    // the arguments by their type.
    qRegisterMetaType<SyncFileItem>("SyncFileItem");
    qRegisterMetaType<SyncFileItemPtr>("SyncFileItemPtr");
    qRegisterMetaType<SyncFileItem::Status>("SyncFileItem::Status");
    qRegisterMetaType<SyncFileStatus>("SyncFileStatus");
    qRegisterMetaType<SyncFileItemVector>("SyncFileItemVector");
    qRegisterMetaType<SyncFileItem::Direction>("SyncFileItem::Direction");

    // Every path below is built by appending to the local path.
    ASSERT(localPath.endsWith(QLatin1Char('/')));

    _excludedFiles = std::make_unique<ExcludedFiles>(localPath);
    _syncFileStatusTracker = std::make_unique<SyncFileStatusTracker>(this);

    // finalize starts this timer and resetRunState stops it, so touched files stay on record for
    // about 30 seconds after a run unless another begins.
    _clearTouchedFilesTimer.setSingleShot(true);
    _clearTouchedFilesTimer.setInterval(30000);
    connect(&_clearTouchedFilesTimer, &QTimer::timeout, this, &SyncEngine::slotClearTouchedFiles);

    // Failed runs count too: the time tells when this folder was last looked at.
    connect(
        this, &SyncEngine::finished, this,
        [this](bool) {
            // createRootDiscoveryJob reads this key in the next run. Because the connection is
            // made here and is direct, the time is stored before slots connected later to finished
            // are called.
            _journal->keyValueStoreSet(QStringLiteral("last_sync"),
                                       QDateTime::currentSecsSinceEpoch());
        },
        Qt::DirectConnection);

    connect(_delayedSyncRuns, &DelayedSyncRuns::syncRunDue, this, &SyncEngine::startSync);
}

SyncEngine::~SyncEngine()
{
    // During discovery or an open question this goes through finalize and still emits finished.
    // During propagation it merely tells the propagator to stop, which leaves the flags to the
    // code below.
    abort();
    // A phase of an ended run is only scheduled for deletion; its queued listings must not
    // reach the exclude rules and the journal after this engine is gone.
    delete _abandonedPhase.data();
    _promptGuard.reset();
    // Destroyed during propagation: the run never reaches finalize, and the process-wide flag
    // would keep every other engine from starting.
    if (_syncRunning) {
        _syncRunning = false;
        s_anySyncRunning = false;
    }
    _excludedFiles.reset();
}

void SyncEngine::emitProgress()
{
    emit transmissionProgress(*_progressInfo);
}

// ---- the start of a run

void SyncEngine::unlockLeftOverEncryptedFolders()
{
    // Locks an earlier run took for an encrypted folder's metadata and did not end. What was
    // sent under them is rolled back: that run never got as far as recording it.
    const auto lockedFolders = _journal->e2EeLockedFolders();
    for (const auto &[folderId, encryptedToken] : lockedFolders) {
        qCInfo(lcEngine) << "start unlock job for folderId:" << folderId;
        const QByteArray token = EncryptionHelper::decryptStringAsymmetric(
            _account->e2e()->privateKey(), QByteArray::fromBase64(encryptedToken));
        // One unreadable token does not hold up the others: the folder is skipped and the loop
        // goes on with the next lock.
        if (token.isEmpty()) {
            qCWarning(lcEngine) << "The lock token of" << folderId << "cannot be read";
            continue;
        }
        auto *job = new UnlockEncryptFolderApiJob(_account, folderId, token, _journal, this);
        job->setShouldRollbackMetadataChanges(true);
        job->start();
    }
}

// Returns without a signal when a run or its poll clean-up is already under way. Otherwise it sets
// up discovery and returns; the rest of the run arrives through the phase's signals. A check that
// fails after resetRunState has already called finalize, so the early returns need no clean-up of
// their own.
void SyncEngine::startSync()
{
    // Neither the clean-up of pending uploads nor the unlock of encrypted folders may act on
    // the state of this engine's own run, nor start a second time while the first clean-up
    // is still under way.
    if (_syncRunning || _cleanupPollsJob)
        return;

    if (_journal->exists()) {
        if (startCleanupOfPollsFirst())
            return;
        unlockLeftOverEncryptedFolders();
    }

    // Another engine in this process may hold the flag; this start is then dropped without
    // emitting finished.
    if (s_anySyncRunning || _syncRunning)
        return;

    scheduleOutdatedEncryptedFoldersForDiscovery();
    resetRunState();

    if (!localFolderReadyForRun() || !openJournalForRun())
        return;

    bool ok = false;
    const auto selectiveSyncBlackList
        = _journal->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok);
    // A failed read must not pass for an empty list, because an empty blacklist would bring
    // folders the user has deselected into the run.
    if (!ok) {
        qCWarning(lcEngine) << "Could not retrieve selective sync list from DB";
        stopBeforeDiscovery(tr("Unable to read the blacklist from the local database"));
        return;
    }
    if (selectiveSyncBlackList.isEmpty())
        qCInfo(lcEngine) << "NOT Using Selective Sync";
    else
        qCInfo(lcEngine) << "Using Selective Sync";

    processCaseClashConflictsBeforeDiscovery();
    reportDiscoveryStart();

    // finalize does not empty this list, so folders found by an earlier run would otherwise be
    // asked about again.
    _remnantReadOnlyFolders.clear();
    _discoveryPhase = std::make_unique<DiscoveryPhase>();
    DiscoveryPhase *phase = _discoveryPhase.get();
    // On failure finalize has already released the phase for deletion, so the local pointer must
    // not be used any more.
    if (!configureDiscoveryPhase(phase, selectiveSyncBlackList))
        return;
    connectDiscoveryPhase(phase);

    ProcessDirectoryJob *rootJob = createRootDiscoveryJob(phase);
    connect(rootJob, &ProcessDirectoryJob::etag, this, &SyncEngine::slotRootEtagReceived);
    connect(phase, &DiscoveryPhase::addErrorToGui, this, &SyncEngine::addErrorToGui);
    phase->startJob(rootJob);
}

bool SyncEngine::startCleanupOfPollsFirst()
{
    // Taking the flag also resets it, so it excuses one start. Without it, polls that survive a
    // clean-up would start clean-up after clean-up: with two entries the first call starts the
    // job, and the call from finished gets true here and goes on to the run even if one entry is
    // left.
    const bool justCleanedUp = std::exchange(_pollsCleanedUp, false);
    const auto pollInfos = _journal->getPollInfos();
    if (pollInfos.isEmpty() || justCleanedUp)
        return false;

    qCInfo(lcEngine) << "Finish Poll jobs before starting a sync";
    auto *job
        = new CleanupPollsJob(pollInfos, _account, _journal, _localPath, _syncOptions._vfs, this);
    _cleanupPollsJob = job;
    connect(job, &CleanupPollsJob::finished, this, [this] {
        // Both handlers clear the pointer first, as startSync returns at once while it is set.
        _cleanupPollsJob = nullptr;
        _pollsCleanedUp = true;
        startSync();
    });
    connect(job, &CleanupPollsJob::aborted, this,
            [this](const QString &error, ErrorCategory category) {
                _cleanupPollsJob = nullptr;
                slotCleanPollsJobAborted(error, category);
            });
    job->start();
    return true;
}

void SyncEngine::scheduleOutdatedEncryptedFoldersForDiscovery()
{
    // Encrypted folders whose metadata is older than the server's encryption API are listed
    // again.
    const auto serverStatus = EncryptionStatusEnums::encryptionStatusFromApiVersion(
        _account->capabilities().clientSideEncryptionVersion());
    const auto dbStatus = EncryptionStatusEnums::encryptionStatusToDbStatus(serverStatus);
    // The paths are gathered first and scheduled after the query, so the journal is not changed
    // while it is still walking its records.
    QList<QByteArray> outdated;
    _journal->listAllE2eeFoldersWithEncryptionStatusLessThan(
        static_cast<int>(dbStatus),
        [&outdated](const SyncJournalFileRecord &record) { outdated.append(record._path); });
    for (const auto &path : std::as_const(outdated))
        _journal->schedulePathForRemoteDiscovery(path);
}

void SyncEngine::resetRunState()
{
    s_anySyncRunning = true;
    _syncRunning = true;
    _anotherSyncNeeded = NoFollowUpRun;
    _clearTouchedFilesTimer.stop();
    // These two feed handleMassDeletion: removals seen and nothing kept is read as a folder about
    // to be emptied. Left over from an earlier run, they would give a wrong verdict.
    _keptItemSeen = false;
    _removalSeen = false;
    _conflictFilesSeen.clear();
    _progressInfo->reset();
}

void SyncEngine::stopBeforeDiscovery(const QString &message)
{
    emit syncError(message, ErrorCategory::GenericError);
    finalize(false);
}

bool SyncEngine::localFolderReadyForRun()
{
    if (!QFileInfo(_localPath).isDir()) {
        // Must be set before stopBeforeDiscovery, which emits finished; slots called directly by
        // that signal run before it returns.
        _anotherSyncNeeded = FollowUpRunLater;
        stopBeforeDiscovery(QStringLiteral("Unable to find local sync folder."));
        return false;
    }

    const qint64 minFree = criticalFreeSpaceLimit();
    const qint64 freeBytes = Utility::freeDiskSpace(_localPath);
    // A negative result means the space is unknown, and the run goes ahead. Otherwise the limit
    // itself is enough: with a limit of 100 bytes, 99 stop the run and 100 do not.
    if (freeBytes < 0) {
        qCWarning(lcEngine) << "Could not determine free space available at" << _localPath;
    } else if (freeBytes < minFree) {
        qCWarning(lcEngine) << "Too little space available at" << _localPath << ". Have"
                            << freeBytes << "bytes and require at least" << minFree << "bytes";
        _anotherSyncNeeded = FollowUpRunLater;
        //: Placeholders are postfixed with file sizes using Utility::octetsToString()
        stopBeforeDiscovery(
            tr("Only %1 are available, need at least %2 to start")
                .arg(Utility::octetsToString(freeBytes), Utility::octetsToString(minFree)));
        return false;
    } else {
        qCInfo(lcEngine) << "There are" << freeBytes << "bytes available at" << _localPath;
    }
    return true;
}

bool SyncEngine::openJournalForRun()
{
    _syncItems.clear();
    _hasItemsToPropagate = false;

    if (_journal->exists())
        qCInfo(lcEngine) << "Sync with existing sync journal";
    else
        qCInfo(lcEngine) << "New sync (no sync journal exists)";
    qCInfo(lcEngine).noquote() << "Using Qt " + QString::fromLatin1(qVersion()) + " SSL library "
            + QSslSocket::sslLibraryVersionString() + " on " + Utility::platformName();

    if (!_journal->open()) {
        qCWarning(lcEngine) << "No way to create a sync journal!";
        stopBeforeDiscovery(tr("Unable to open or create the local sync database. Make sure you "
                               "have write access in the sync folder."));
        return false;
    }

    _journal->clearEtagStorageFilter();
    // Conflict copies stay local unless the server wants them.
    _excludedFiles->setExcludeConflictFiles(!_account->capabilities().uploadConflictFiles());
    // finalize puts the style back to the full listing, so the one this run used is kept apart.
    _lastLocalDiscoveryStyle = _localDiscoveryStyle;

    // Placeholders in this mode are told from real files by their suffix, so an empty one would
    // make the two indistinguishable.
    if (_syncOptions._vfs && _syncOptions._vfs->mode() == Vfs::WithSuffix
        && _syncOptions._vfs->fileSuffix().isEmpty()) {
        stopBeforeDiscovery(tr("Using virtual files with suffix, but suffix is not set"));
        return false;
    }
    return true;
}

void SyncEngine::reportDiscoveryStart()
{
    _stopWatch.start();
    _progressInfo->currentStatus = ProgressInfo::Starting;
    emitProgress();
    qCInfo(lcEngine) << "#### Discovery start ####################################################";
    qCInfo(lcEngine) << "Server" << _account->serverVersion()
                     << (_account->isHttp2Supported() ? "Using HTTP/2" : "");
    _progressInfo->currentStatus = ProgressInfo::Discovery;
    emitProgress();
}

bool SyncEngine::configureDiscoveryPhase(DiscoveryPhase *phase,
                                         const QStringList &selectiveSyncBlackList)
{
    // Acceptance lasts for a single run: finalize empties the list.
    phase->acceptedInvalidFileNames = _acceptedInvalidFileNames;
    phase->account = _account;
    phase->excludes = _excludedFiles.get();
    const QString excludeFilePath = _localPath + QStringLiteral(".sync-exclude.lst");
    // Read again at the start of a run, so edits to the folder's own list take effect without a
    // new engine.
    if (FileSystem::fileExists(excludeFilePath)) {
        _excludedFiles->addExcludeFilePath(excludeFilePath);
        _excludedFiles->reloadExcludeFiles();
    }
    phase->statedb = _journal;
    phase->localDir = Utility::trailingSlashPath(_localPath);
    phase->remoteFolder = Utility::trailingSlashPath(_remotePath);
    phase->syncOptions = _syncOptions;
    phase->shouldDiscoverLocally
        = [this](const QString &path) { return shouldDiscoverLocally(path); };
    phase->setSelectiveSyncBlackList(selectiveSyncBlackList);
    bool ok = false;
    phase->setSelectiveSyncWhiteList(
        _journal->getSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList, &ok));
    if (!ok) {
        qCWarning(lcEngine) << "Unable to read selective sync list, aborting.";
        stopBeforeDiscovery(tr("Unable to read from the sync journal."));
        return false;
    }

    const QString invalidFilenamePattern = invalidFilenamePatternForServer();
    if (!invalidFilenamePattern.isEmpty())
        phase->invalidFilenamePattern = QRegularExpression(invalidFilenamePattern);
    phase->serverBlacklistedFiles = _account->capabilities().blacklistedFiles();
    phase->ignoreHiddenFiles = _ignoreHiddenFiles;

    // createRootDiscoveryJob picks the directory where a single-item run starts; this list narrows
    // the run to the one requested file.
    if (_singleItemDiscoveryOptions.isValid()) {
        phase->_listExclusiveFiles.clear();
        phase->_listExclusiveFiles.append(_singleItemDiscoveryOptions.filePath);
    }
    return true;
}

QString SyncEngine::invalidFilenamePatternForServer() const
{
    // Null and empty differ here. An empty pattern announced by the server stays empty, and
    // configureDiscoveryPhase then sets no pattern; a null one can be replaced by the fallback for
    // older servers.
    QString pattern = _account->capabilities().invalidFilenameRegex();
    // Older servers announce no pattern but refuse these characters.
    if (pattern.isNull() && _account->serverVersionInt() < 0x80100)
        pattern = QStringLiteral("[\\\\:?*\"<>|]");
    return pattern;
}

void SyncEngine::connectDiscoveryPhase(DiscoveryPhase *phase)
{
    connect(phase, &DiscoveryPhase::itemDiscovered, this, &SyncEngine::slotItemDiscovered);
    connect(phase, &DiscoveryPhase::newBigFolder, this, &SyncEngine::newBigFolder);
    connect(phase, &DiscoveryPhase::existingFolderNowBig, this, &SyncEngine::existingFolderNowBig);
    connect(phase, &DiscoveryPhase::fatalError, this,
            [this](const QString &errorString, ErrorCategory errorCategory) {
                emit syncError(errorString, errorCategory);
                // finalize uses deleteLater on the phase, which matters here because the phase is
                // still emitting this signal.
                finalize(false);
            });
    connect(phase, &DiscoveryPhase::finished, this, &SyncEngine::slotDiscoveryFinished);
    connect(phase, &DiscoveryPhase::silentlyExcluded, _syncFileStatusTracker.get(),
            &SyncFileStatusTracker::slotAddSilentlyExcluded);
    connect(phase, &DiscoveryPhase::remnantReadOnlyFolderDiscovered, this,
            &SyncEngine::remnantReadOnlyFolderDiscovered);
}

ProcessDirectoryJob *SyncEngine::createRootDiscoveryJob(DiscoveryPhase *phase)
{
    const qint64 lastSyncTimestamp = _journal->keyValueStoreGetInt(QStringLiteral("last_sync"), 0);
    // A request for a file in the root may have no directory item and then starts at the root like
    // a full run; the exclusive list set earlier still narrows it to its file.
    if (!_singleItemDiscoveryOptions.isValid() || !_singleItemDiscoveryOptions.directoryItem)
        return new ProcessDirectoryJob(phase, PinState::AlwaysLocal, lastSyncTimestamp, phase);

    // The fingerprint is the journal's, so that this partial listing never counts as a
    // restore from backup.
    phase->dataFingerprint = _journal->dataFingerprint();
    const SyncFileItemPtr &directoryItem = _singleItemDiscoveryOptions.directoryItem;
    SyncJournalFileRecord record;
    const bool found = _journal->getFileRecord(directoryItem->_file, &record) && record.isValid();
    // A directory without a valid journal record has no known state to compare with, so it is
    // queried as one whose parent does not exist.
    const auto localQueryMode
        = found ? ProcessDirectoryJob::NormalQuery : ProcessDirectoryJob::ParentDontExist;
    const QString &directoryPath = _singleItemDiscoveryOptions.directoryPath;
    ProcessDirectoryJob::PathTuple path;
    // One path serves all four views: a single-item run assumes that no rename is pending for the
    // directory.
    path._original = path._target = path._server = path._local = directoryPath;
    return new ProcessDirectoryJob(phase, singleItemBasePinState(directoryItem->_file, found), path,
                                   directoryItem, {}, localQueryMode, lastSyncTimestamp, phase);
}

// Picks the pin state the partial listing starts from. Without virtual files everything is local;
// a directory new to the journal starts online-only; a known one uses its own stored state, or
// Unspecified when none is stored.
PinState SyncEngine::singleItemBasePinState(const QString &directory, bool known) const
{
    if (!_syncOptions._vfs || _syncOptions._vfs->mode() == Vfs::Off)
        return PinState::AlwaysLocal;
    if (!known)
        return PinState::OnlineOnly;
    const auto stored = _journal->internalPinStates().rawForPath(directory.toUtf8());
    return stored ? *stored : PinState::Unspecified;
}

void SyncEngine::slotRootEtagReceived(const QByteArray &etag, const QDateTime &time)
{
    if (!_lastRootEtag.isEmpty())
        return;
    qCDebug(lcEngine) << "Root etag:" << etag;
    _lastRootEtag = etag;
    emit rootEtag(_lastRootEtag, time);
}

void SyncEngine::slotFolderDiscovered(bool local, const QString &folder)
{
    // The first folder is reported at once and later ones at most every 200 ms: after a report,
    // folders found 50 and 199 ms later are dropped and one at 200 ms passes. This keeps large
    // trees from flooding listeners with progress signals.
    if (_folderProgressTimer.isValid() && _folderProgressTimer.elapsed() < folderProgressIntervalMs)
        return;
    _folderProgressTimer.start();
    if (local) {
        _progressInfo->currentDiscoveredLocalFolder = folder;
        _progressInfo->currentDiscoveredRemoteFolder.clear();
    } else {
        _progressInfo->currentDiscoveredRemoteFolder = folder;
        _progressInfo->currentDiscoveredLocalFolder.clear();
    }
    emitProgress();
}

void SyncEngine::remnantReadOnlyFolderDiscovered(const SyncFileItemPtr &item)
{
    _remnantReadOnlyFolders.append(item);
}

void SyncEngine::slotCleanPollsJobAborted(const QString &error, ErrorCategory category)
{
    // The clean-up comes before resetRunState, so this engine has not raised its flags; finalize
    // still emits finished(false), which tells listeners that the requested run did not happen.
    emit syncError(error, category);
    finalize(false);
}

// ---- the end of a run

void SyncEngine::finalize(bool success)
{
    // A single-item request holds for one run; the next one covers the whole folder unless the
    // options are set again.
    setSingleItemDiscoveryOptions({});

    qCInfo(lcEngine) << "Sync run took " << _stopWatch.addLapTime(QStringLiteral("Sync Finished"))
                     << "ms";
    _stopWatch.stop();

    if (_discoveryPhase) {
        // finalize can be reached from a signal of the phase, so the phase is not deleted on the
        // spot. The extra pointer lets the destructor delete it should the engine go before the
        // event loop gets there.
        _abandonedPhase = _discoveryPhase.get();
        _discoveryPhase.release()->deleteLater();
    }
    // An answer to a prompt of this run arriving from now on is ignored.
    _promptGuard.reset();

    // Only the flag this engine set: a clean-up that failed before its run started must not
    // let a second engine start beside one that is running.
    if (_syncRunning)
        s_anySyncRunning = false;
    _syncRunning = false;

    // The flags are already down, so listeners find the engine idle. The lines after the emit
    // reset the options for the next run, so discovery options or accepted names set inside a slot
    // called here are wiped; they have to be set after finalize returns.
    emit finished(success);

    _propagator.clear();
    _conflictFilesSeen.clear();
    _reportedSummaryErrors.clear();
    _localDiscoveryPaths.clear();
    // Without a call to setLocalDiscoveryOptions before it, the next run reads the whole folder
    // from disk.
    _localDiscoveryStyle = LocalDiscoveryEnums::FilesystemOnly;
    _clearTouchedFilesTimer.start();
    _acceptedInvalidFileNames.clear();
}

void SyncEngine::abort()
{
    // The propagator is tested first because the discovery phase lives on during propagation and
    // is released only when the run ends. With neither, in an idle engine or during the poll
    // clean-up, nothing happens.
    if (_propagator) {
        qCInfo(lcEngine) << "Aborting sync in propagator...";
        _propagator->abort();
    } else if (_discoveryPhase) {
        // Disconnected by receiver, since the phase reports to the status tracker as well as to
        // the engine. Signals it emits before its deletion must not bring items into a run that is
        // over.
        disconnect(_discoveryPhase.get(), nullptr, this, nullptr);
        disconnect(_discoveryPhase.get(), nullptr, _syncFileStatusTracker.get(), nullptr);
        _abandonedPhase = _discoveryPhase.get();
        _discoveryPhase.release()->deleteLater();
        qCInfo(lcEngine) << "Aborting sync in discovery...";
        finalize(false);
    }
}

// ---- options of the next run

void SyncEngine::setSingleItemDiscoveryOptions(
    const SingleItemDiscoveryOptions &singleItemDiscoveryOptions)
{
    _singleItemDiscoveryOptions.directoryPath = singleItemDiscoveryOptions.directoryPath;
    _singleItemDiscoveryOptions.filePath = singleItemDiscoveryOptions.filePath;
    _singleItemDiscoveryOptions.directoryItem = singleItemDiscoveryOptions.directoryItem;
}

void SyncEngine::addAcceptedInvalidFileName(const QString &filePath)
{
    _acceptedInvalidFileNames.append(filePath);
}

void SyncEngine::setNetworkLimits(int upload, int download)
{
    // The values are remembered because a propagator exists only from the start of propagation;
    // finishSync calls this again with them once it has created one.
    _uploadLimit = upload;
    _downloadLimit = download;
    if (!_propagator)
        return;
    _propagator->_uploadLimit = upload;
    _propagator->_downloadLimit = download;
    if (upload != 0 || download != 0)
        qCInfo(lcEngine) << "Network Limits (down/up) " << download << upload;
}

void SyncEngine::setLocalDiscoveryOptions(LocalDiscoveryStyle style, std::set<QString> paths)
{
    _localDiscoveryStyle = style;
    _localDiscoveryPaths = std::move(paths);

    QString listed;
    for (const auto &path : _localDiscoveryPaths)
        listed += QStringLiteral(", ") + path;
    qCInfo(lcEngine).noquote() << "paths to discover locally" << listed;

    // No path may lie inside another: shouldDiscoverLocally looks at one neighbour only.
    // Characters sorting before '/' (" ", "-", ".") make "foo.bar" follow "foo" directly, so
    // such names go with it; "foobar" stays.
    bool haveKept = false;
    QString kept;
    // The set is sorted, so what lies inside a path comes right after it. With "foo", "foo.bar",
    // "foo/x" and "foobar" listed, "foo" is kept, the next two are erased because "." and "/" do
    // not sort after "/", and "foobar" is kept because "b" does.
    for (auto it = _localDiscoveryPaths.begin(); it != _localDiscoveryPaths.end();) {
        const QString &path = *it;
        // The equality test guards at(): a path that begins with the kept one and differs from it
        // is longer, so the index is valid.
        const bool inside = haveKept && path.startsWith(kept)
            && (kept.endsWith(QLatin1Char('/')) || path == kept
                || path.at(kept.size()) <= QLatin1Char('/'));
        if (inside) {
            it = _localDiscoveryPaths.erase(it);
        } else {
            kept = path;
            haveKept = true;
            ++it;
        }
    }
}

void SyncEngine::setLocalDiscoveryOptions(LocalDiscoveryStyle style)
{
    setLocalDiscoveryOptions(style, {});
}

bool SyncEngine::shouldDiscoverLocally(const QString &path) const
{
    if (_localDiscoveryStyle == LocalDiscoveryEnums::FilesystemOnly)
        return true;

    // Sorted order puts paths inside this folder at or after this position and a path containing
    // it just before. With "a/b" and "c" listed, "a" finds "a/b" here and is read, "a/b/x" finds
    // "c" here and "a/b" before it and is read, and "d" matches neither way.
    auto it = _localDiscoveryPaths.lower_bound(path);
    if (it != _localDiscoveryPaths.end() && it->startsWith(path)) {
        // A requested path is this folder or lies inside it.
        if (*it == path || path.isEmpty())
            return true;
        // Siblings can sort between the folder and its contents: for "foo" with "foo-1" and
        // "foo/x" listed, the first is passed over and the second matches.
        for (; it != _localDiscoveryPaths.end() && it->startsWith(path); ++it) {
            if (it->size() > path.size() && it->at(path.size()) == QLatin1Char('/'))
                return true;
        }
        qCDebug(lcEngine) << path << "no local discovery needed";
        // The entry before need not be tried: had a listed non-empty path contained this one,
        // setLocalDiscoveryOptions would have erased the entries beginning with it.
        return false;
    }

    if (it != _localDiscoveryPaths.begin()) {
        // The folder lies inside a requested path.
        const QString &previous = *std::prev(it);
        // Accepts the same characters up to "/" as the pruning does. "foo.bar" was dropped from
        // the list in favour of "foo", so it has to match "foo" here or its changes would be
        // missed.
        if (path.startsWith(previous)
            && (previous.endsWith(QLatin1Char('/'))
                || (path.size() > previous.size()
                    && path.at(previous.size()) <= QLatin1Char('/')))) {
            return true;
        }
    }
    qCDebug(lcEngine) << path << "no local discovery needed";
    return false;
}

// ---- touched files

void SyncEngine::slotAddTouchedFile(const QString &fn)
{
    // A started timer serves as time stamp and sort key, so the oldest touch comes first and the
    // sweep may stop at the first entry still inside the window. An entry 3000 ms old stays, one
    // of 3001 ms goes.
    QElapsedTimer now;
    now.start();
    const QString file = QDir::cleanPath(fn);

    while (!_touchedFiles.isEmpty()) {
        const auto oldest = _touchedFiles.begin();
        if (now.msecsSinceReference() - oldest.key().msecsSinceReference() <= touchedFilesWindowMs)
            break;
        _touchedFiles.erase(oldest);
    }
    _touchedFiles.insert(now, file);
}

bool SyncEngine::wasFileTouched(const QString &fn) const
{
    // Searched from the newest touch back: for touches at 0 and 2000 ms, a question at 4000 ms
    // finds the second, 2000 ms old, and answers true, where the first alone would answer false.
    // Paths are stored cleaned, so fn must be given in the same form.
    for (auto it = _touchedFiles.cend(); it != _touchedFiles.cbegin();) {
        --it;
        if (it.value() == fn)
            return it.key().elapsed() <= touchedFilesWindowMs;
    }
    return false;
}

void SyncEngine::slotClearTouchedFiles()
{
    _touchedFiles.clear();
}

// ---- virtual-files switching

void SyncEngine::switchToVirtualFiles(const QString &localPath, SyncJournalDb &journal, Vfs &vfs)
{
    qCInfo(lcEngine) << "Convert to virtual files inside" << localPath;
    QList<SyncJournalFileRecord> records;
    const bool listed = journal.getFilesBelowPath(
        {}, [&records](const SyncJournalFileRecord &record) { records.append(record); });
    // Works on what was read even when the listing failed part-way, and a file that cannot be
    // converted is logged without stopping the rest.
    for (const auto &record : std::as_const(records)) {
        const QString path = record.path();
        // With no slash in the path lastIndexOf gives -1 and the whole path is the name: "a/b"
        // gives "b", and "b" stays "b". Exclude files remain ordinary files, so their rules stay
        // readable on disk.
        if (FileSystem::isExcludeFile(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)))
            continue;
        const QString localFile = localPath + path;
        const auto result
            = vfs.convertToPlaceholder(localFile, SyncFileItem(), localFile, Vfs::AllMetadata);
        if (!result)
            qCWarning(lcEngine) << "Could not convert file to placeholder" << result.error();
    }
    if (!listed)
        qCWarning(lcEngine) << "Failed to get files below path" << localPath;
}

void SyncEngine::wipeVirtualFiles(const QString &localPath, SyncJournalDb &journal, Vfs &vfs)
{
    qCInfo(lcEngine) << "Wiping virtual files inside" << localPath;
    QList<SyncJournalFileRecord> records;
    const bool listed
        = journal.getFilesBelowPath({}, [&records](const SyncJournalFileRecord &record) {
              if (record.isVirtualFile())
                  records.append(record);
          });
    for (const auto &record : std::as_const(records)) {
        qCDebug(lcEngine) << "Removing db record for" << record.path();
        if (!journal.deleteFileRecord(record.path()))
            qCWarning(lcEngine) << "Could not update delete file record" << record.path();

        const QString localFile = localPath + record.path();
        // A virtual file may have received its content since the record was written, so the disk
        // decides: a placeholder without content is deleted, a file with content stays.
        if (FileSystem::fileExists(localFile) && vfs.isDehydratedPlaceholder(localFile)) {
            qCDebug(lcEngine) << "Removing local dehydrated placeholder" << record.path();
            FileSystem::remove(localFile);
        }
    }
    if (!listed)
        qCWarning(lcEngine) << "Failed to get files below path" << localPath;

    // Without this the next run could take unchanged folders as already known and not list the
    // files whose records were just dropped.
    journal.forceRemoteDiscoveryNextSync();
}

// ---- delayed runs

void SyncEngine::slotScheduleFilesDelayedSync()
{
    if (!_discoveryPhase || _discoveryPhase->filesNeedingScheduledSync.isEmpty())
        return;
    _delayedSyncRuns->scheduleFilesDelayedSync(_discoveryPhase->filesNeedingScheduledSync);
}

void SyncEngine::slotUnscheduleFilesDelayedSync()
{
    if (!_discoveryPhase || _discoveryPhase->filesUnscheduleSync.isEmpty())
        return;
    _delayedSyncRuns->unscheduleFilesDelayedSync(_discoveryPhase->filesUnscheduleSync);
}

void SyncEngine::slotCleanupScheduledSyncTimers()
{
    _delayedSyncRuns->cleanupScheduledSyncTimers();
}

// ---- items as discovery reports them

void SyncEngine::slotItemDiscovered(const SyncFileItemPtr &item)
{
    emit itemDiscovered(item);

    if (Utility::isConflictFile(item->_file))
        _conflictFilesSeen.insert(item->_file);

    switch (item->_instruction) {
    case TARVO_INSTRUCTION_UPDATE_METADATA:
        if (!item->isDirectory()) {
            // Files end here: they are recorded and completed at once and do not reach the
            // propagator, whereas folders go on to it below.
            handleMetadataOnlyItem(item);
            return;
        }
        break;
    case TARVO_INSTRUCTION_NONE:
        _keptItemSeen = true;
        _syncFileStatusTracker->slotCheckAndRemoveSilentlyExcluded(item->_file);
        if (_account->capabilities().uploadConflictFiles()
            && Utility::isConflictFile(item->_file)) {
            item->_errorString = tr("Unresolved conflict.");
            item->_instruction = TARVO_INSTRUCTION_IGNORE;
            item->_status = SyncFileItem::Conflict;
        }
        return;
    case TARVO_INSTRUCTION_REMOVE:
        // Items removed because the user deselected them are intended, so they are no sign that
        // everything was deleted.
        if (!item->_isSelectiveSync)
            _removalSeen = true;
        break;
    case TARVO_INSTRUCTION_RENAME:
        _keptItemSeen = true;
        break;
    case TARVO_INSTRUCTION_SYNC:
    case TARVO_INSTRUCTION_TYPE_CHANGE:
        // A change going up counts as a sign that something stays, like a rename or an unchanged
        // item; one coming down does not.
        if (item->_direction == SyncFileItem::Up)
            _keptItemSeen = true;
        break;
    default:
        break;
    }

    // Runs before the insertion and the totals, since it may turn the item into an ignored one.
    // The result is not needed: a skipped item goes to the propagator too, with its error text.
    checkErrorBlacklisting(*item);
    _hasItemsToPropagate = true;

    // Kept in propagation order as items arrive; equal items go before their peers.
    const auto place = std::lower_bound(_syncItems.begin(), _syncItems.end(), item);
    _syncItems.insert(place, item);

    _progressInfo->adjustTotalsForFile(*item);

    if (item->isDirectory())
        slotFolderDiscovered(item->_etag.isEmpty(), item->_file);
}

// Settles a metadata change without the propagator, so completion is reported from here. For a
// change from the server the disk is updated first and the journal last: a failure in between
// leaves the old record, and the next run can see the difference again.
void SyncEngine::handleMetadataOnlyItem(const SyncFileItemPtr &item)
{
    if (item->_direction != SyncFileItem::Down) {
        recordLocalMetadata(*item);
        _keptItemSeen = true;
        return;
    }

    // Only metadata changed on the server.
    const QString filePath = _localPath + item->_file;
    SyncJournalFileRecord prev;
    const bool havePrev = _journal->getFileRecord(item->_file, &prev) && prev.isValid();
    bool changed = false;

    // The attribute is touched when the write permission flips, so on an ordinary file a flag set
    // by hand survives metadata changes that have nothing to do with permissions.
    if (havePrev
        && item->_remotePerm.hasPermission(RemotePermissions::MayWrite)
            != prev._remotePerm.hasPermission(RemotePermissions::MayWrite)) {
        changed = FileSystem::setFileReadOnlyWeak(filePath, isReadOnly(*item));
    }
    if (item->_isPermissionsInvalid)
        FileSystem::setFileReadOnly(filePath, isReadOnly(*item));
    if (item->_size != prev._fileSize)
        changed = true;
    // A placeholder whose time was set here takes the server's again.
    if (item->_type == ItemTypeVirtualFile && FileSystem::getModTime(filePath) != item->_modtime)
        changed = true;

    auto record = item->toSyncJournalFileRecordWithInode(filePath);
    // A metadata change leaves the content alone, so the known checksum stays valid when the
    // server sends none.
    if (record._checksumHeader.isEmpty())
        record._checksumHeader = prev._checksumHeader;
    record._serverHasIgnoredFiles |= prev._serverHasIgnoredFiles;

    Vfs *vfs = _syncOptions._vfs.data();
    if (item->_type == ItemTypeFile && vfs && vfs->mode() != Vfs::Off) {
        const auto result = vfs->convertToPlaceholder(filePath, *item, {}, Vfs::DatabaseMetadata);
        if (!result) {
            failMetadataOnlyItem(item, tr("Could not update file: %1").arg(result.error()));
            return;
        }
        changed = true;
    }

    if (item->_type == ItemTypeVirtualFile)
        applyLockToReadOnly(*item, filePath);

    // updateMetadata receives the time as well, which is why the branch below sets it just for the
    // cases that skip this call.
    if (changed && item->_type == ItemTypeVirtualFile && vfs) {
        const auto result
            = vfs->updateMetadata(filePath, item->_modtime, item->_size, item->_fileId);
        if (!result) {
            failMetadataOnlyItem(
                item, tr("Could not update virtual file metadata: %1").arg(result.error()));
            return;
        }
    } else if (item->_modtime != prev._modtime
               && !FileSystem::setModTime(filePath, item->_modtime)) {
        failMetadataOnlyItem(item, tr("Could not update file metadata: %1").arg(filePath));
        return;
    }

    if (!_journal->setFileRecord(record)) {
        qCWarning(lcEngine) << "Could not set file record to local DB" << record.path();
        failMetadataOnlyItem(item,
                             tr("Could not set file record to local DB: %1").arg(record.path()));
    } else {
        emit itemCompleted(item, ErrorCategory::NoError);
    }
    _keptItemSeen = true;
}

// The change came from the local side: only the journal's view of the file moves.
void SyncEngine::recordLocalMetadata(const SyncFileItem &item)
{
    SyncJournalFileLockInfo lockInfo;
    lockInfo._locked = item._locked == SyncFileItem::LockedItem;
    lockInfo._lockOwnerDisplayName = item._lockOwnerDisplayName;
    lockInfo._lockOwnerId = item._lockOwnerId;
    lockInfo._lockOwnerType = static_cast<qint64>(item._lockOwnerType);
    lockInfo._lockEditorApp = item._lockEditorApp;
    lockInfo._lockTime = item._lockTime;
    lockInfo._lockTimeout = item._lockTimeout;
    lockInfo._lockToken = item._lockToken;
    if (!_journal->updateLocalMetadata(item._file, item._modtime, item._size, item._inode,
                                       lockInfo)) {
        qCWarning(lcEngine) << "Could not update local metadata for file" << item._file;
    }
}

// A placeholder locked by someone else is read-only; otherwise it follows the permissions.
void SyncEngine::applyLockToReadOnly(const SyncFileItem &item, const QString &filePath)
{
    const auto lockOwnerTypeToSkipReadonly = _account->capabilities().filesLockTypeAvailable()
        ? SyncFileItem::TokenLock
        : SyncFileItem::UserLock;
    // Type and owner must both match for the file to escape the lock. Where lock types are
    // available, the user's own token lock does, while the user's own plain lock makes the
    // placeholder read-only; elsewhere the own user lock is enough.
    const bool lockedBySomeoneElse = item._locked == SyncFileItem::LockedItem
        && !(item._lockOwnerType == lockOwnerTypeToSkipReadonly
             && item._lockOwnerId == _account->davUser());
    if (lockedBySomeoneElse) {
        qCDebug(lcEngine) << filePath << "file is locked: making it read only";
        FileSystem::setFileReadOnly(filePath, true);
    } else {
        qCDebug(lcEngine) << filePath << "file is not locked: making it"
                          << (isReadOnly(item) ? "read only" : "read write");
        FileSystem::setFileReadOnlyWeak(filePath, isReadOnly(item));
    }
}

// A failure is reported as one, so that the item counts among the run's errors.
void SyncEngine::failMetadataOnlyItem(const SyncFileItemPtr &item, const QString &message)
{
    item->_status = SyncFileItem::NormalError;
    item->_instruction = TARVO_INSTRUCTION_ERROR;
    item->_errorString = message;
    emit itemCompleted(item, ErrorCategory::GenericError);
}

bool SyncEngine::checkErrorBlacklisting(SyncFileItem &item)
{
    if (!_journal) {
        qCCritical(lcEngine) << "Journal is undefined!";
        return false;
    }

    const SyncJournalErrorBlacklistRecord entry = _journal->errorBlacklistEntry(item._file);
    item._hasBlacklistEntry = false;
    if (!entry.isValid())
        return false;
    // Set before the expiry and change checks, so an item that is tried again keeps its entry when
    // deleteStaleErrorBlacklistEntries runs, and with it the retry count.
    item._hasBlacklistEntry = true;

    const qint64 now = blacklistCurrentTime();
    // With a last try at 1000 and a duration of 60, the item is skipped at 1059 and tried again
    // from 1060.
    if (now >= entry._lastTryTime + entry._ignoreDuration) {
        qCInfo(lcEngine) << "blacklist entry for " << item._file << " has expired!";
        return false;
    }

    // A real change lifts the skip early: uploads are judged by modification time and rename
    // target, downloads by etag. An unknown value, 0 or empty, proves nothing and lets the item
    // through. Items without a direction wait for the time to run out.
    switch (item._direction) {
    case SyncFileItem::Up:
        if (item._modtime == 0 || entry._lastTryModtime == 0)
            return false;
        if (item._modtime != entry._lastTryModtime) {
            qCInfo(lcEngine) << item._file << " is blacklisted, but has changed mtime!";
            return false;
        }
        if (item._renameTarget != entry._renameTarget) {
            qCInfo(lcEngine) << item._file << " is blacklisted, but rename target changed from"
                             << entry._renameTarget;
            return false;
        }
        break;
    case SyncFileItem::Down:
        if (item._etag.isEmpty() || entry._lastTryEtag.isEmpty()) {
            qCInfo(lcEngine) << item._file << "one ETag is empty, no blacklisting";
            return false;
        }
        if (item._etag != entry._lastTryEtag) {
            qCInfo(lcEngine) << item._file << " is blacklisted, but has changed etag!";
            return false;
        }
        break;
    case SyncFileItem::None:
        break;
    }

    // Above zero, because the expiry check has passed, so the cast to unsigned below cannot wrap.
    const qint64 remaining = entry._lastTryTime + entry._ignoreDuration - now;
    qCInfo(lcEngine) << "Item is on blacklist: " << entry._file << "retries:" << entry._retryCount
                     << "for another" << remaining << "s";
    item._instruction = TARVO_INSTRUCTION_IGNORE;
    item._status = SyncFileItem::BlacklistedError;
    item._errorString
        = tr("%1 (skipped due to earlier error, trying again in %2)")
              .arg(entry._errorString,
                   Utility::durationToDescriptiveString1(static_cast<quint64>(remaining) * 1000));
    // A skipped upload makes no request that could fail for lack of space, so the full storage is
    // reported from here.
    if (entry._errorCategory == SyncJournalErrorBlacklistRecord::ServerStorageFull)
        slotInsufficientRemoteStorage();
    return true;
}

// Called for each item the propagator completes. An office file created here may already be open
// in an editor that wrote its lock file before the document was on the server, so the lock is
// looked for after the upload.
void SyncEngine::detectFileLock(const SyncFileItemPtr &item)
{
    if (item->isDirectory() || item->_instruction != TARVO_INSTRUCTION_NEW
        || item->_direction != SyncFileItem::Up || item->_status != SyncFileItem::Success
        || item->_locked == SyncFileItem::LockedItem
        || !_account->capabilities().filesLockAvailable()
        || !FileSystem::isMatchingOfficeFileExtension(item->_file)) {
        return;
    }

    SyncJournalFileRecord record;
    if (!_journal->getFileRecord(item->_file, &record) || !record.isValid()) {
        qCWarning(lcEngine) << "Newly-created office file just uploaded but not in sync journal. "
                               "Not going to lock it."
                            << item->_file;
        return;
    }

    const QString full = fullLocalPath(item->_file);
    const QString folder = QFileInfo(full).absolutePath();
    const auto lockFiles = FileSystem::findAllLockFilesInDir(folder);
    for (const auto &lockFile : lockFiles) {
        const auto info = FileSystem::lockFileTargetFilePath(
            lockFile, FileSystem::filePathLockFilePatternMatch(lockFile));
        // The directory may hold lock files of other documents, so only one that resolves to this
        // very path counts.
        if (info.type == FileSystem::FileLockingInfo::Type::Locked && info.path == full) {
            qCInfo(lcEngine) << "Newly-created office file lock detected. Let FolderWatcher take "
                                "it from here..."
                             << item->_file;
            emit lockFileDetected(lockFile);
        }
    }
}

// ---- journal upkeep around a run

void SyncEngine::processCaseClashConflictsBeforeDiscovery()
{
    QSet<QByteArray> parents;
    const auto addParentOf = [&parents](const QByteArray &path) {
        // A clash at "docs/a.txt" schedules "docs". A path without a slash lies in the root, where
        // discovery starts anyway, and adds nothing; the set folds clashes that share a folder.
        const qsizetype slash = path.lastIndexOf('/');
        if (slash >= 0)
            parents.insert(path.left(slash));
    };
    const auto paths = _journal->caseClashConflictRecordPaths();
    for (const auto &path : paths) {
        addParentOf(path);
        // A local move that met the clash keeps its copy at the old place: the name it
        // clashed with lies in another folder, and only a listing of that one sees the clash
        // end.
        addParentOf(_journal->caseConflictRecordByPath(QString::fromUtf8(path))._initialBasePath);
    }
    for (const auto &parent : std::as_const(parents))
        _journal->schedulePathForRemoteDiscovery(parent);
}

void SyncEngine::restoreOldFiles(SyncFileItemVector &syncItems)
{
    // The server went back to a backup: what it lost is uploaded again from here, and what
    // it changed becomes a conflict instead of overwriting local files.
    for (const auto &item : std::as_const(syncItems)) {
        // Changes that start locally and removals by selective sync are wanted, so the restore
        // leaves them alone.
        if (item->_direction != SyncFileItem::Down || item->_isSelectiveSync)
            continue;
        switch (item->_instruction) {
        case TARVO_INSTRUCTION_REMOVE:
            // A virtual file has no local content that could be uploaded, so its removal stands.
            if (item->_type == ItemTypeVirtualFile || item->_type == ItemTypeVirtualFileDownload)
                break;
            qCWarning(lcEngine) << "restoreOldFiles: RESTORING" << item->_file;
            item->_instruction = TARVO_INSTRUCTION_NEW;
            item->_direction = SyncFileItem::Up;
            break;
        case TARVO_INSTRUCTION_SYNC:
            qCWarning(lcEngine) << "restoreOldFiles: RESTORING" << item->_file;
            item->_instruction = TARVO_INSTRUCTION_CONFLICT;
            break;
        default:
            break;
        }
    }
}

void SyncEngine::deleteStaleDownloadInfos(const SyncFileItemVector &syncItems)
{
    // A partial download is worth resuming for files this run downloads; the journal drops the
    // other records and returns them, so their temporary files can go too.
    QSet<QString> downloadFilePaths;
    for (const auto &item : syncItems) {
        if (isPlainFileTransfer(*item, SyncFileItem::Down))
            downloadFilePaths.insert(item->_file);
    }
    const auto deleted = _journal->getAndDeleteStaleDownloadInfos(downloadFilePaths);
    for (const auto &info : deleted) {
        const QString tmpPath = fullLocalPath(info._tmpfile);
        qCInfo(lcEngine) << "Deleting stale temporary file: " << tmpPath;
        removeDownloadTmpFiles(tmpPath);
        // A folder renamed here took the file along; the journal still names its old place.
        const QString moved = _discoveryPhase
            ? _discoveryPhase->adjustRenamedPath(info._tmpfile, SyncFileItem::Up)
            : info._tmpfile;
        if (moved != info._tmpfile) {
            qCInfo(lcEngine) << "Deleting stale temporary file: " << fullLocalPath(moved);
            removeDownloadTmpFiles(fullLocalPath(moved));
        }
    }
}

void SyncEngine::deleteStaleUploadInfos(const SyncFileItemVector &syncItems)
{
    QSet<QString> uploadFilePaths;
    for (const auto &item : syncItems) {
        if (isPlainFileTransfer(*item, SyncFileItem::Up))
            uploadFilePaths.insert(item->_file);
    }
    const auto ids = _journal->deleteStaleUploadInfos(uploadFilePaths);

    // The server keeps the upload folder of an abandoned chunked upload until it is removed.
    if (!_account->capabilities().chunkingNg())
        return;
    for (const uint transferId : ids) {
        if (transferId == 0)
            continue;
        // For transfer 42 the address is the uploads folder, then the user, then 42. Nothing waits
        // for the answer: the job is started and the run goes on.
        const QUrl url
            = Utility::concatUrlPath(_account->url(),
                                     QStringLiteral("remote.php/dav/uploads/") + _account->davUser()
                                         + QLatin1Char('/') + QString::number(transferId),
                                     QUrlQuery());
        (new DeleteJob(_account, url, this))->start();
    }
}

void SyncEngine::deleteStaleErrorBlacklistEntries(const SyncFileItemVector &syncItems)
{
    // Entries are kept for the items that checkErrorBlacklisting flagged in this run, whether they
    // were skipped or are being tried again.
    QSet<QString> blacklistFilePaths;
    for (const auto &item : syncItems) {
        if (item->_hasBlacklistEntry)
            blacklistFilePaths.insert(item->_file);
    }
    if (!_journal->deleteStaleErrorBlacklistEntries(blacklistFilePaths))
        qCWarning(lcEngine) << "Could not delete StaleErrorBlacklistEntries from DB";
}

void SyncEngine::conflictRecordMaintenance()
{
    // Works in two passes: records whose file is gone are dropped, then conflict files met in
    // discovery without a record get one. finalize empties the set of files seen, so this has to
    // run before it.
    const auto paths = _journal->conflictRecordPaths();
    for (const auto &path : paths) {
        if (!FileSystem::fileExists(fullLocalPath(QString::fromUtf8(path))))
            _journal->deleteConflictRecord(path);
    }

    for (const auto &path : std::as_const(_conflictFilesSeen)) {
        ASSERT(Utility::isConflictFile(path));
        const QByteArray bapath = path.toUtf8();
        if (paths.contains(bapath))
            continue;
        ConflictRecord record;
        record._path = bapath;
        record._initialBasePath = Utility::conflictFileBaseNameFromPattern(bapath);
        SyncJournalFileRecord baseRecord;
        if (_journal->getFileRecord(record._initialBasePath, &baseRecord) && baseRecord.isValid())
            record._baseFileId = baseRecord._fileId;
        _journal->setConflictRecord(record);
    }
}

void SyncEngine::caseClashConflictRecordMaintenance()
{
    const auto paths = _journal->caseClashConflictRecordPaths();
    for (const auto &path : paths) {
        const QString filePath = QString::fromUtf8(path);
        if (!FileSystem::fileExists(fullLocalPath(filePath)))
            _journal->deleteCaseClashConflictByPathRecord(filePath);
    }
}

// ---- from the end of discovery to propagation

void SyncEngine::slotDiscoveryFinished()
{
    // A null phase means that finalize has already ended this run, and it must not be carried on
    // or ended twice.
    if (!_discoveryPhase)
        return;

    qCInfo(lcEngine) << "#### Discovery end #################################################### "
                     << _stopWatch.addLapTime(QStringLiteral("Discovery Finished")) << "ms";

    if (!_journal->open()) {
        qCWarning(lcEngine) << "Bailing out, DB failure";
        emit syncError(tr("Cannot open the sync journal"), ErrorCategory::GenericError);
        finalize(false);
        return;
    }
    _journal->commitIfNeededAndStartNewTransaction(QStringLiteral("Post discovery"));

    _progressInfo->currentDiscoveredRemoteFolder.clear();
    _progressInfo->currentDiscoveredLocalFolder.clear();
    _progressInfo->currentStatus = ProgressInfo::Reconcile;
    emitProgress();

    // One question per run: after the mass-deletion prompt the read-only leftovers wait.
    if (handleMassDeletion())
        return;
    if (!_remnantReadOnlyFolders.isEmpty()) {
        handleRemnantReadOnlyFolders();
        return;
    }
    finishSync();
}

// True tells slotDiscoveryFinished to leave the run alone: it waits for an answer, or has already
// gone on or ended with one.
bool SyncEngine::handleMassDeletion()
{
    const ConfigFile config;
    const bool allowAsking = config.promptDeleteFiles() && !_syncOptions.isCmd();
    const bool allFilesDeleted = _removalSeen && !_keptItemSeen;

    int deletionCount = 0;
    for (const auto &item : std::as_const(_syncItems)) {
        if (item->_instruction != TARVO_INSTRUCTION_REMOVE)
            continue;
        if (item->_type != ItemTypeDirectory) {
            ++deletionCount;
            continue;
        }
        // A folder counts the files the journal knows directly inside it.
        const bool listed = _journal->listFilesInPath(
            item->_file.toUtf8(), [&deletionCount](const SyncJournalFileRecord &record) {
                if (record._type == ItemTypeFile || record._type == ItemTypeVirtualFileDehydration)
                    ++deletionCount;
            });
        if (!listed) {
            qCDebug(lcEngine) << "unable to find the number of files within a deleted folder:"
                              << item->_file;
        }
    }

    // The threshold must be exceeded: one deleted file and a folder with 4 known files make 5,
    // which passes a threshold of 5 unasked and triggers one of 4. Losing everything asks however
    // few files there are.
    if (!allowAsking || !(allFilesDeleted || deletionCount > config.deleteFilesThreshold()))
        return false;

    qCWarning(lcEngine) << "Many files are going to be deleted, asking the user";
    // Removals going down add one and those going up subtract one: 3 down and 1 up give 2, so the
    // question names Down. A tie gives 0 and also names Down.
    int side = 0;
    for (const auto &item : std::as_const(_syncItems)) {
        if (item->_instruction == TARVO_INSTRUCTION_REMOVE)
            side += item->_direction == SyncFileItem::Down ? 1 : -1;
    }
    const auto direction = side < 0 ? SyncFileItem::Up : SyncFileItem::Down;
    promptUserBeforePropagation(QMetaMethod::fromSignal(&SyncEngine::aboutToRemoveAllFiles), true,
                                [this, direction](const std::function<void(bool)> &callback) {
                                    emit aboutToRemoveAllFiles(direction, callback);
                                });
    return true;
}

void SyncEngine::handleRemnantReadOnlyFolders()
{
    // Passing false lets the run go on without an answer, where the mass-deletion question cancels
    // it.
    promptUserBeforePropagation(
        QMetaMethod::fromSignal(&SyncEngine::aboutToRemoveRemnantsReadOnlyFolders), false,
        [this](const std::function<void(bool)> &callback) {
            emit aboutToRemoveRemnantsReadOnlyFolders(_remnantReadOnlyFolders, _localPath,
                                                      callback);
        });
}

// Holds the run between discovery and propagation. An answer, the timeout and the lack of a
// listener all lead to cancelSyncOrContinue; unansweredCancels sets the outcome of the last two.
template<typename Emitter>
void SyncEngine::promptUserBeforePropagation(const QMetaMethod &signal, bool unansweredCancels,
                                             Emitter &&emitter)
{
    // A run must never wait for an answer nobody can give.
    if (!isSignalConnected(signal)) {
        qCWarning(lcEngine) << "Nobody to ask" << signal.name() << "- the run"
                            << (unansweredCancels ? "is cancelled" : "goes on");
        cancelSyncOrContinue(unansweredCancels);
        return;
    }

    // The timer goes with the guard: an answer in time stops it.
    auto timer = std::make_shared<QTimer>();
    _promptGuard = timer;
    // The receiver may keep the callback after the run, or even the engine, is gone. The weak
    // references turn such a late call into nothing.
    QPointer<SyncEngine> self(this);
    const std::weak_ptr<QTimer> guard = timer;
    const std::function<void(bool)> callback = [self, guard](bool cancel) {
        if (guard.expired() || !self)
            return;
        // Dropped at once, so that a second answer given before the event loop runs is no
        // answer either.
        self->_promptGuard.reset();
        self->cancelSyncOrContinue(cancel);
    };

    timer->setSingleShot(true);
    connect(timer.get(), &QTimer::timeout, this, [this, callback, unansweredCancels, signal] {
        qCWarning(lcEngine) << "No answer to" << signal.name() << "within" << _promptTimeout.count()
                            << "ms - the run" << (unansweredCancels ? "is cancelled" : "goes on");
        callback(unansweredCancels);
    });
    timer->start(_promptTimeout);
    // The receiver may answer inside the emit, in which case the run has gone on or ended before
    // this call returns.
    emitter(callback);
}

void SyncEngine::cancelSyncOrContinue(bool cancel)
{
    if (cancel) {
        qCInfo(lcEngine) << "User aborted sync";
        finalize(false);
    } else {
        finishSync();
    }
}

void SyncEngine::finishSync()
{
    // An empty stored fingerprint gives nothing to compare with, so a run before the first stored
    // value is not mistaken for a restore.
    if (!_journal->dataFingerprint().isEmpty() && _discoveryPhase
        && _discoveryPhase->dataFingerprint != _journal->dataFingerprint()) {
        qCInfo(lcEngine) << "data fingerprint changed, assume restore from backup"
                         << _journal->dataFingerprint() << _discoveryPhase->dataFingerprint;
        restoreOldFiles(_syncItems);
    }

    if (_discoveryPhase)
        takeFollowUpRunsOfDiscovery();

    qCInfo(lcEngine)
        << "#### Reconcile (aboutToPropagate) #################################################### "
        << _stopWatch.addLapTime(QStringLiteral("Reconcile (aboutToPropagate)")) << "ms";

    _localDiscoveryPaths.clear();

    emit aboutToPropagate(_syncItems);

    qCInfo(lcEngine) << "#### Reconcile (aboutToPropagate OK) "
                        "#################################################### "
                     << _stopWatch.addLapTime(QStringLiteral("Reconcile (aboutToPropagate OK)"))
                     << "ms";

    _progressInfo->currentStatus = ProgressInfo::Propagation;
    emitProgress();
    _progressInfo->startEstimateUpdates();

    if (!qEnvironmentVariableIsEmpty("TESSEL_POST_UPDATE_SCRIPT")) {
        qCWarning(lcEngine)
            << "**** Attention: POST_UPDATE_SCRIPT installed, but not executed because compiled "
               "with NDEBUG";
    }

    _journal->commit(QStringLiteral("post treewalk"));

    TesselPropagator *propagator = createPropagator();

    // Creating the propagator did not pass on the limits that were set earlier, so they are
    // applied to it now.
    setNetworkLimits(_uploadLimit, _downloadLimit);

    // These look at the items to decide what is still in use, so they must run before the list is
    // moved away.
    deleteStaleDownloadInfos(_syncItems);
    deleteStaleUploadInfos(_syncItems);
    deleteStaleErrorBlacklistEntries(_syncItems);
    _journal->commit(QStringLiteral("post stale entry removal"));

    // A run without work emits no started, yet the propagator is started all the same, as its
    // finished signal is what closes the run.
    if (_hasItemsToPropagate)
        emit started();

    // Already in propagation order: discovery inserted each item at its place.
    propagator->start(std::move(_syncItems));
    _syncItems.clear();

    qCInfo(lcEngine)
        << "#### Post-Reconcile end #################################################### "
        << _stopWatch.addLapTime(QStringLiteral("Post-Reconcile Finished")) << "ms";
}

// What discovery found that asks for another run, or for fewer.
void SyncEngine::takeFollowUpRunsOfDiscovery()
{
    if (_discoveryPhase->anotherSyncNeeded) {
        // Files that have to wait get a timer instead of an immediate run, which would find them
        // blocked again. Otherwise a run at once is asked for, unless a follow-up is already
        // noted.
        if (!_discoveryPhase->filesNeedingScheduledSync.isEmpty())
            slotScheduleFilesDelayedSync();
        else if (_anotherSyncNeeded == NoFollowUpRun)
            _anotherSyncNeeded = FollowUpRunNow;
    }
    if (!_discoveryPhase->filesUnscheduleSync.isEmpty())
        slotUnscheduleFilesDelayedSync();

    // A failed upload beside a download removal: the next run sees the outcome of both.
    if (_discoveryPhase->hasUploadErrorItems && _discoveryPhase->hasDownloadRemovedItems)
        _anotherSyncNeeded = FollowUpRunNow;
}

TesselPropagator *SyncEngine::createPropagator()
{
    _propagator = QSharedPointer<TesselPropagator>::create(_account, _localPath, _remotePath,
                                                           _journal, _bulkUploadBlacklist);
    _propagator->setSyncOptions(_syncOptions);
    _propagator->setExcludedFiles(_excludedFiles.get());
    if (_discoveryPhase)
        _propagator->setUnreadFolders(_discoveryPhase->unreadFolders);
    connect(_propagator.data(), &TesselPropagator::itemCompleted, this,
            &SyncEngine::slotItemCompleted);
    connect(_propagator.data(), &TesselPropagator::progress, this, &SyncEngine::slotProgress);
    // finalize clears the propagator, so its finished signal is queued: the emitting method
    // returns before the object can go.
    connect(_propagator.data(), &TesselPropagator::finished, this,
            &SyncEngine::slotPropagationFinished, Qt::QueuedConnection);
    connect(_propagator.data(), &TesselPropagator::seenLockedFile, this,
            &SyncEngine::seenLockedFile);
    connect(_propagator.data(), &TesselPropagator::touchedFile, this,
            &SyncEngine::slotAddTouchedFile);
    connect(_propagator.data(), &TesselPropagator::heldForNextRun, this,
            &SyncEngine::heldForNextRun);
    connect(_propagator.data(), &TesselPropagator::insufficientLocalStorage, this,
            &SyncEngine::slotInsufficientLocalStorage);
    connect(_propagator.data(), &TesselPropagator::insufficientRemoteStorage, this,
            &SyncEngine::slotInsufficientRemoteStorage);
    connect(_propagator.data(), &TesselPropagator::newItem, this, &SyncEngine::slotNewItem);
    return _propagator.data();
}

// ---- during propagation

void SyncEngine::slotItemCompleted(const SyncFileItemPtr &item, ErrorCategory category)
{
    _progressInfo->setProgressComplete(*item);
    emitProgress();
    emit itemCompleted(item, category);
    detectFileLock(item);
}

void SyncEngine::slotProgress(const SyncFileItem &item, qint64 current)
{
    _progressInfo->setProgressItem(item, current);
    emitProgress();
}

void SyncEngine::slotNewItem(const SyncFileItemPtr &item)
{
    // Items the propagator adds by itself did not pass through slotItemDiscovered, so they join
    // the totals here.
    _progressInfo->adjustTotalsForFile(*item);
}

void SyncEngine::slotInsufficientLocalStorage()
{
    slotSummaryError(tr("Disk space is low: Downloads that would reduce free space below %1 "
                        "were skipped.")
                         .arg(Utility::octetsToString(freeSpaceLimit())));
}

void SyncEngine::slotInsufficientRemoteStorage()
{
    const QString message = tr("There is insufficient space available on the server for some "
                               "uploads.");
    // Many uploads can fail for the same reason in one run. The text itself is the key, and
    // finalize empties the set, so the message appears once per run.
    if (_reportedSummaryErrors.contains(message))
        return;
    _reportedSummaryErrors.insert(message);
    emit syncError(message, ErrorCategory::InsufficientRemoteStorage);
}

void SyncEngine::slotSummaryError(const QString &message)
{
    if (_reportedSummaryErrors.contains(message))
        return;
    _reportedSummaryErrors.insert(message);
    emit syncError(message, ErrorCategory::GenericError);
}

void SyncEngine::slotPropagationFinished(SyncFileItem::Status status)
{
    // A follow-up already noted is kept, so a wish for a later run is not turned into an immediate
    // one.
    if (_propagator && _propagator->_anotherSyncNeeded && _anotherSyncNeeded == NoFollowUpRun)
        _anotherSyncNeeded = FollowUpRunNow;

    // Other outcomes keep the old fingerprint, so that the next run acts on a restore again.
    if ((status == SyncFileItem::BlacklistedError || status == SyncFileItem::Success)
        && _discoveryPhase) {
        _journal->setDataFingerprint(_discoveryPhase->dataFingerprint);
    }

    conflictRecordMaintenance();
    caseClashConflictRecordMaintenance();
    _journal->deleteStaleFlagsEntries();
    _journal->commit(QStringLiteral("All Finished."), false);

    _progressInfo->lastCompletedItem = SyncFileItem();
    _progressInfo->currentStatus = ProgressInfo::Done;
    emitProgress();

    // Only Success counts: a run that ends as BlacklistedError stores the fingerprint above but
    // still reports finished(false).
    finalize(status == SyncFileItem::Success);
}

} // namespace ZAV
