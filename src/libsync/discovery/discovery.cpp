// The discovery of one directory: construction, the two listings, the subtree of jobs and the
// helpers the analyses share. The analyses of a name are in discovery_*.cpp, by phase.

#include "discovery/discovery.h"

#include "asserts.h"
#include "base/filesystem.h"
#include "checksums.h"
#include "filesystembase.h"
#include "network/webdavjobs.h"
#include "syncjournaldb.h"
#include "utility.h"
#include "utilitysystem.h"
#include "workerpool.h"

#include <QTimer>

#include <algorithm>

namespace ZAV {

// ---------------------------------------------------------------------------------------
// Construction and the two listings

ProcessDirectoryJob::ProcessDirectoryJob(DiscoveryPhase *data, PinState basePinState,
                                         qint64 lastSyncTimestamp, QObject *parent)
    : QObject(parent)
    , _lastSyncTimestamp(lastSyncTimestamp)
    , _discoveryData(data)
{
    qCDebug(lcDiscovery) << data;
    computePinState(basePinState);
}

ProcessDirectoryJob::ProcessDirectoryJob(const PathTuple &path, const SyncFileItemPtr &dirItem,
                                         QueryMode queryLocal, QueryMode queryServer,
                                         qint64 lastSyncTimestamp, ProcessDirectoryJob *parent)
    : QObject(parent)
    , _dirItem(dirItem)
    , _parentDirItem(parent->_dirItem)
    , _lastSyncTimestamp(lastSyncTimestamp)
    , _queryServer(queryServer)
    , _queryLocal(queryLocal)
    , _discoveryData(parent->_discoveryData)
    , _currentFolder(path)
{
    qCDebug(lcDiscovery) << "PREPARING" << _currentFolder._server << _queryServer
                         << _currentFolder._local << _queryLocal;
    computePinState(parent->_pinState);
}

ProcessDirectoryJob::ProcessDirectoryJob(DiscoveryPhase *data, PinState basePinState,
                                         const PathTuple &path, const SyncFileItemPtr &dirItem,
                                         const SyncFileItemPtr &parentDirItem, QueryMode queryLocal,
                                         qint64 lastSyncTimestamp, QObject *parent)
    : QObject(parent)
    , _dirItem(dirItem)
    , _parentDirItem(parentDirItem)
    , _lastSyncTimestamp(lastSyncTimestamp)
    , _queryServer(NormalQuery)
    , _queryLocal(queryLocal)
    , _discoveryData(data)
    , _currentFolder(path)
{
    qCDebug(lcDiscovery) << "PREPARING" << _currentFolder._server << _queryServer
                         << _currentFolder._local << _queryLocal;
    computePinState(basePinState);
}

ProcessDirectoryJob::~ProcessDirectoryJob() = default;

Vfs *ProcessDirectoryJob::vfs() const
{
    return _discoveryData->syncOptions._vfs.data();
}

Vfs::Mode ProcessDirectoryJob::vfsMode() const
{
    Vfs *backend = vfs();
    return backend ? backend->mode() : Vfs::Off;
}

void ProcessDirectoryJob::scheduleDirectoryJobsLater() const
{
    QTimer::singleShot(0, _discoveryData, &DiscoveryPhase::scheduleDirectoryJobs);
}

void ProcessDirectoryJob::start()
{
    qCInfo(lcDiscovery) << "STARTING" << _currentFolder._server << _queryServer
                        << _currentFolder._local << _queryLocal;

    _discoveryData->noCaseClashConflictRecordsInJournal
        = _discoveryData->statedb->caseClashConflictRecordPaths().isEmpty();

    if (_queryServer == NormalQuery) {
        _serverJob = startAsyncServerQuery();
    } else {
        _serverQueryDone = true;
    }

    // A folder the engine knows to be unchanged on disk is taken from the journal, unless it
    // is being renamed from a place that must be read, or it is deselected and must be
    // cleaned up.
    if (_queryLocal == NormalQuery && _discoveryData->shouldDiscoverLocally) {
        const auto &shouldDiscover = _discoveryData->shouldDiscoverLocally;
        if (!shouldDiscover(_currentFolder._local)
            && (_currentFolder._local == _currentFolder._original
                || !shouldDiscover(_currentFolder._original))
            && !_discoveryData->isInSelectiveSyncBlackList(_currentFolder._original)) {
            _queryLocal = ParentNotChanged;
            qCDebug(lcDiscovery) << "adjusted discovery policy" << _currentFolder._server
                                 << _queryServer << _currentFolder._local << _queryLocal;
        }
    }

    if (_queryLocal == NormalQuery) {
        startAsyncLocalQuery();
    } else {
        _localQueryDone = true;
    }

    if (_localQueryDone && _serverQueryDone)
        process();
}

void ProcessDirectoryJob::startAsyncLocalQuery()
{
    const QString localPath = _discoveryData->localDir + _currentFolder._local;
    auto *localJob = new DiscoverySingleLocalDirectoryJob(_discoveryData->account, localPath,
                                                          _discoveryData->syncOptions._vfs,
                                                          _currentFolder._local);

    _localSlot = DiscoveryPhase::ActiveJobSlot(_discoveryData);
    ++_pendingAsyncJobs;

    connect(localJob, &DiscoverySingleLocalDirectoryJob::itemDiscovered, _discoveryData,
            &DiscoveryPhase::itemDiscovered);
    connect(localJob, &DiscoverySingleLocalDirectoryJob::childIgnored, this,
            [this](bool b) { _childIgnored = b; });
    connect(localJob, &DiscoverySingleLocalDirectoryJob::finishedFatalError, this,
            [this](const QString &msg) {
                if (_pendingAsyncJobs < 0)
                    return;
                _localSlot.release();
                --_pendingAsyncJobs;
                if (_serverJob)
                    _serverJob->abort();
                reportFatalError(msg, ErrorCategory::NetworkError);
            });
    connect(localJob, &DiscoverySingleLocalDirectoryJob::finishedNonFatalError, this,
            [this](const QString &msg) {
                if (_pendingAsyncJobs < 0)
                    return;
                _localSlot.release();
                --_pendingAsyncJobs;
                if (_dirItem) {
                    giveUpDirectory(msg);
                } else {
                    reportFatalError(msg, ErrorCategory::GenericError);
                }
            });
    connect(localJob, &DiscoverySingleLocalDirectoryJob::finished, this,
            [this](const QVector<LocalInfo> &results) {
                if (_pendingAsyncJobs < 0)
                    return;
                _localSlot.release();
                --_pendingAsyncJobs;
                _localEntries = results;
                _localQueryDone = true;
                if (_serverQueryDone)
                    process();
            });

    WorkerPool::start(localJob);
}

DiscoverySingleDirectoryJob *ProcessDirectoryJob::startAsyncServerQuery()
{
    if (_dirItem && _dirItem->isEncrypted() && _dirItem->_encryptedFileName.isEmpty())
        _discoveryData->encryptedTopFolderPaths.insert(_discoveryData->remoteFolder
                                                       + _dirItem->_file);

    auto *serverJob = new DiscoverySingleDirectoryJob(
        _discoveryData->account, _currentFolder._server, _discoveryData->remoteFolder,
        _discoveryData->encryptedTopFolderPaths, this);
    if (!_dirItem)
        serverJob->setIsRootFolder(true);
    serverJob->setJournal(_discoveryData->statedb);
    if (isInsideEncryptedTree())
        serverJob->setClearPath(_discoveryData->remoteFolder + _currentFolder._target);

    connect(serverJob, &DiscoverySingleDirectoryJob::etag, this, &ProcessDirectoryJob::etag);
    _serverSlot = DiscoveryPhase::ActiveJobSlot(_discoveryData);
    ++_pendingAsyncJobs;
    connect(serverJob, &DiscoverySingleDirectoryJob::finished, this,
            [this, serverJob](const HttpResult<QVector<RemoteInfo>> &serverResult) {
                serverListingFinished(serverJob, serverResult);
            });
    connect(serverJob, &DiscoverySingleDirectoryJob::firstDirectoryPermissions, this,
            [this](const RemotePermissions &perms) { _rootPermissions = perms; });
    serverJob->start();
    return serverJob;
}

void ProcessDirectoryJob::serverListingFinished(DiscoverySingleDirectoryJob *serverJob,
                                                const HttpResult<QVector<RemoteInfo>> &serverResult)
{
    if (_pendingAsyncJobs < 0)
        return;

    if (_dirItem && _dirItem->isEncrypted()) {
        _dirItem->_isFileDropDetected = serverJob->isFileDropDetected();

        SyncJournalFileRecord record;
        const bool alreadyDownloaded
            = _discoveryData->statedb->getFileRecord(_dirItem->_file, &record) && record.isValid();
        _dirItem->_isEncryptedMetadataNeedUpdate
            = alreadyDownloaded && serverJob->encryptedMetadataNeedUpdate();
        _dirItem->_e2eEncryptionStatus = serverJob->encryptionStatus();
        _dirItem->_e2eEncryptionStatusRemote = serverJob->encryptionStatus();
        _dirItem->_e2eEncryptionServerCapability = serverJob->serverEncryptionStatus();
        // Only ever asks for a follow-up run: what another folder asked for stays asked.
        if (!alreadyDownloaded && serverJob->encryptedMetadataNeedUpdate())
            _discoveryData->anotherSyncNeeded = true;
    }

    if (_dirItem) {
        qCInfo(lcDiscovery) << "serverJob has finished for folder:" << _dirItem->_file
                            << " and it has _isFileDropDetected:" << _dirItem->_isFileDropDetected;
    }

    _serverSlot.release();
    --_pendingAsyncJobs;

    if (serverResult && !_dirItem && serverJob->folderLacksIdAndPermissions()) {
        // Every entry of such a server would fail on its own for the same reason, and
        // uploads to it cannot be recorded: one error says it for the whole run.
        reportFatalError(tr("The server reports no file ids and no permissions, which "
                            "synchronisation needs: it offers plain WebDAV only."),
                         ErrorCategory::GenericError);
        return;
    }

    if (serverResult) {
        _serverEntries = *serverResult;
        _serverQueryDone = true;
        if (!serverJob->_dataFingerprint.isEmpty() && _discoveryData->dataFingerprint.isEmpty())
            _discoveryData->dataFingerprint = serverJob->_dataFingerprint;
        if (_localQueryDone)
            process();
        return;
    }

    const HttpError &error = serverResult.error();
    qCWarning(lcDiscovery) << "Server error in directory" << _currentFolder._server << error.code;
    if (_dirItem && error.code >= 403) {
        // The directory is skipped; the run goes on.
        giveUpDirectory(error.message);
        return;
    }
    // Inside an encrypted folder the server path holds only encrypted names.
    reportFatalError(
        tr("Server replied with an error while reading directory \"%1\" : %2")
            .arg(isInsideEncryptedTree() ? _currentFolder._target : _currentFolder._server,
                 error.message),
        ErrorCategory::NetworkError);
}

void ProcessDirectoryJob::giveUpDirectory(const QString &reason)
{
    _discoveryData->unreadFolders.append(_currentFolder._original);
    // The folder is listed again next run where the server holds it. The error item keeps
    // only the folders above its own place from taking their new ETags, and for a folder moved
    // on either side it lies elsewhere (or goes with a folder removed here): what changed
    // inside would pass for seen.
    _discoveryData->statedb->schedulePathForRemoteDiscovery(_currentFolder._server);
    // A server move given up with it leaves the folder and its record at the old place, which
    // the folders above must not pass over as listed: they hold it no longer.
    if (_currentFolder._original != _currentFolder._server)
        _discoveryData->statedb->schedulePathForRemoteDiscovery(_currentFolder._original);
    _dirItem->_instruction = TARVO_INSTRUCTION_IGNORE;
    _dirItem->_errorString = reason;
    // Nothing below the folder was synced: the run has failed, even though it goes on.
    _dirItem->_status = SyncFileItem::NormalError;
    _pendingAsyncJobs = -1;
    emit finished();
}

void ProcessDirectoryJob::reportFatalError(const QString &message, ErrorCategory category)
{
    // The run ends; answers still on their way change nothing any more.
    _pendingAsyncJobs = -1;
    emit _discoveryData->fatalError(message, category);
}

void ProcessDirectoryJob::subJobFinished()
{
    auto *job = qobject_cast<ProcessDirectoryJob *>(sender());
    if (!ASSERT(job))
        return;

    _childIgnored |= job->_childIgnored;
    _childModified |= job->_childModified;

    if (job->_dirItem)
        emit _discoveryData->itemDiscovered(job->_dirItem);

    const auto count = _runningJobs.removeAll(job);
    ASSERT(count == 1);
    job->deleteLater();
    scheduleDirectoryJobsLater();
}

// ---------------------------------------------------------------------------------------
// The subtree: directories settled once their contents are known, and the queue of jobs

void ProcessDirectoryJob::settleDirectoryItem()
{
    if (!_dirItem)
        return;
    if (_childModified && _dirItem->_instruction == TARVO_INSTRUCTION_REMOVE) {
        // Removed on one side while its contents changed on the other: keep it.
        _dirItem->_instruction = TARVO_INSTRUCTION_NEW;
        RemotePermissions perms = _rootPermissions;
        if (perms.isNull() && _parentDirItem)
            perms = _parentDirItem->_remotePerm;
        if (!perms.isNull() && _dirItem->isDirectory()
            && !perms.hasPermission(RemotePermissions::MayAddFolders)) {
            refuseNewFolder(_dirItem);
        }
        _dirItem->_direction
            = _dirItem->_direction == SyncFileItem::Up ? SyncFileItem::Down : SyncFileItem::Up;
    }
    if (_childModified && _dirItem->_instruction == TARVO_INSTRUCTION_TYPE_CHANGE
        && !_dirItem->isDirectory()) {
        // A folder replaced by a file while its contents changed.
        _dirItem->_instruction = TARVO_INSTRUCTION_CONFLICT;
        if (_dirItem->_direction == SyncFileItem::Up) {
            _dirItem->_type = ItemTypeDirectory;
            _dirItem->_direction = SyncFileItem::Down;
        }
    }
    if (_childIgnored && _dirItem->_instruction == TARVO_INSTRUCTION_REMOVE) {
        qCInfo(lcDiscovery) << "Child ignored for a folder to remove" << _dirItem->_file
                            << "direction" << _dirItem->_direction;
        // Kept here while the server has it no more: the folders above are listed again next
        // run, or the folder's record would pass for one the server holds, and what is written
        // into it meanwhile would go up into a folder that does not exist.
        if (_dirItem->_direction == SyncFileItem::Down)
            _discoveryData->statedb->schedulePathForRemoteDiscovery(_dirItem->_file);
        // Below a folder renamed in this run its record stays at the old place, which goes
        // with the rename: the folder is new here for the next run, which must come.
        if (_dirItem->_originalFile != _dirItem->_file)
            _discoveryData->anotherSyncNeeded = true;
        _dirItem->_instruction = TARVO_INSTRUCTION_NONE;
    }
}

void ProcessDirectoryJob::takeOverChildState(const ProcessDirectoryJob &child)
{
    _childIgnored |= child._childIgnored;
    _childModified |= child._childModified;
}

int ProcessDirectoryJob::processSubJobs(int nbJobs)
{
    if (_queuedJobs.empty() && _runningJobs.empty() && _pendingAsyncJobs == 0) {
        _pendingAsyncJobs = -1;
        if (!_settlementDeferred)
            settleDirectoryItem();
        emit finished();
    }

    int started = 0;
    // A child that completes takes itself out of the list: walk a copy.
    const auto runningJobs = _runningJobs;
    for (auto *runningJob : runningJobs) {
        started += runningJob->processSubJobs(nbJobs - started);
        if (started >= nbJobs)
            return started;
    }

    while (started < nbJobs && !_queuedJobs.empty()) {
        auto *job = _queuedJobs.dequeue();
        _runningJobs.push_back(job);
        job->start();
        ++started;
    }
    return started;
}

// ---------------------------------------------------------------------------------------
// Helpers of the analyses

void ProcessDirectoryJob::computePinState(PinState parentState)
{
    _pinState = parentState;
    if (_queryLocal != ParentDontExist
        && FileSystem::fileExists(_discoveryData->localDir + _currentFolder._local)) {
        if (Vfs *backend = vfs()) {
            if (auto state = backend->pinState(_currentFolder._local))
                _pinState = *state;
        }
    }
}

void ProcessDirectoryJob::reportDatabaseError()
{
    reportFatalError(tr("Error while reading the database"), ErrorCategory::GenericError);
}

bool ProcessDirectoryJob::computeLocalChecksum(const QByteArray &header, const QString &path,
                                               const SyncFileItemPtr &item)
{
    const QByteArray type = parseChecksumHeaderType(header);
    if (type.isEmpty())
        return false;
    const QByteArray checksum = ComputeChecksum::computeNowOnFile(path, type);
    if (checksum.isEmpty())
        return false;
    item->_checksumHeader = makeChecksumHeader(type, checksum);
    return true;
}

QStringList ProcessDirectoryJob::editorsKeepingFileOpen(const SyncFileItemPtr &item,
                                                        const PathTuple &path) const
{
    static const QStringList watchedExtensions{QStringLiteral(".pdf")};
    static const QStringList watchedEditors{QStringLiteral("PowerPDF")};

    QStringList result;
    if (item->isDirectory() || item->_direction != SyncFileItem::Up)
        return result;
    const bool watched = std::any_of(
        watchedExtensions.cbegin(), watchedExtensions.cend(), [&](const QString &extension) {
            return path._local.endsWith(extension, Qt::CaseInsensitive);
        });
    if (!watched)
        return result;

    const auto processes
        = Utility::queryProcessInfosKeepingFileOpen(_discoveryData->localDir + path._local);
    for (const auto &process : processes) {
        for (const auto &editor : watchedEditors) {
            if (process.processName.startsWith(editor, Qt::CaseInsensitive))
                result.append(process.processName);
        }
    }
    if (!result.isEmpty())
        result.append(QStringLiteral("PowerPDF.exe"));
    return result;
}

bool ProcessDirectoryJob::isLeftOverOfAnInterruptedMove(const LocalInfo &localEntry,
                                                        const RemoteInfo &serverEntry,
                                                        const SyncJournalFileRecord &dbEntry) const
{
    if (!dbEntry.isValid() || !dbEntry.isDirectory() || dbEntry._fileId.isEmpty()
        || serverEntry.isValid() || _queryServer != NormalQuery || !localEntry.isValid())
        return false;
    // The server moved this very folder on: the record is the source of that move, and the
    // other one with its id is the leftover.
    if (_discoveryData->remoteRenameSourcesInCheck.contains(dbEntry.path()))
        return false;
    // A local folder that is still the one this record describes, beside another one recorded
    // at the new place, was never moved here: it is what stayed when the server moved the
    // folder onto a folder made here (kept for what is only here), not a leftover.
    const bool sameLocalFolder = dbEntry._inode != 0 && dbEntry._inode == localEntry.inode;
    bool recordedElsewhere = false;
    const QByteArray &path = dbEntry._path;
    const quint64 localInode = localEntry.inode;
    _discoveryData->statedb->getFileRecordsByFileId(
        dbEntry._fileId, [&](const SyncJournalFileRecord &record) {
            if (record._path == path || !record.isDirectory())
                return;
            if (sameLocalFolder && record._inode != 0 && record._inode != localInode)
                return;
            recordedElsewhere = true;
        });
    return recordedElsewhere;
}

bool ProcessDirectoryJob::isRecordOfAFolderGoneFromBothSides(
    const LocalInfo &localEntry, const RemoteInfo &serverEntry,
    const SyncJournalFileRecord &dbEntry) const
{
    return dbEntry.isValid() && dbEntry.isDirectory() && !dbEntry._fileId.isEmpty()
        && serverEntry.isValid() && serverEntry.isDirectory && !serverEntry.fileId.isEmpty()
        && serverEntry.fileId != dbEntry._fileId && !localEntry.isValid()
        && _queryLocal == NormalQuery;
}

void ProcessDirectoryJob::chopVirtualFileSuffix(QString &name) const
{
    if (!isVfsWithSuffix())
        return;
    const QString suffix = vfs()->fileSuffix();
    const bool hasSuffix = name.endsWith(suffix);
    if (ASSERT(hasSuffix))
        name.chop(suffix.size());
}

void ProcessDirectoryJob::addVirtualFileSuffix(QString &name) const
{
    if (Vfs *backend = vfs())
        name.append(backend->fileSuffix());
}

bool ProcessDirectoryJob::isAnyParentBeingRestored(const QString &file) const
{
    for (const auto &directory : std::as_const(_discoveryData->directoriesToRestoreOnPropagation)) {
        if (file.startsWith(directory + QLatin1Char('/'))) {
            qCWarning(lcDiscovery)
                << "File" << file << " is within the tree that's being restored" << directory;
            return true;
        }
    }
    return false;
}

} // namespace ZAV
