#include "discovery/discovery.h"

#include "account/account.h"
#include "account/capabilities.h"
#include "asserts.h"
#include "base/filesystem.h"
#include "checksums.h"
#include "encryption/clientsideencryption.h"
#include "excludedfiles.h"
#include "filesystembase.h"
#include "findfile.h"
#include "network/accessmanager.h"
#include "network/webdavjobs.h"
#include "syncjournaldb.h"
#include "tarvo_vio_local.h"
#include "utility.h"
#include "utilitysystem.h"
#include "webdavnamespaces.h"
#include "workerpool.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QMimeDatabase>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <set>

namespace ZAV {

namespace {

// A server counts the authentication tag of an end-to-end encrypted file in its size.
constexpr qint64 e2eTagSize = 16;

// Lock ends are waited for one second longer, and never for less than five seconds.
constexpr qint64 lockExpiryMargin = 1;
constexpr qint64 lockExpiryMinimumDelay = 5;

// A file kept open by one of these programs is not uploaded; the run looks again later.
constexpr qint64 openInEditorRetrySeconds = 60;

bool isValidModtime(qint64 modtime)
{
    return modtime > 0 && modtime < 4294967295LL;
}

QLatin1String itemTypeName(ItemType type)
{
    return QLatin1String(QMetaEnum::fromType<ItemType>().valueToKey(type));
}

QLatin1String boolText(bool value)
{
    return value ? QLatin1String("true") : QLatin1String("false");
}

bool isServerModification(SyncInstructions instruction)
{
    return instruction == TARVO_INSTRUCTION_NEW || instruction == TARVO_INSTRUCTION_SYNC
        || instruction == TARVO_INSTRUCTION_RENAME || instruction == TARVO_INSTRUCTION_TYPE_CHANGE;
}

// The journal's record of a copy set aside for a case clash.
bool isCaseClashRecord(const ConflictRecord &record)
{
    return record.isValid()
        && QString::fromUtf8(record._path).contains(QStringLiteral("(case clash from"));
}

// The name of a download under way: ".<name>.~<hex>", for an encrypted file with "_dec" after.
bool isPartialDownloadName(const QString &path)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.~[0-9a-f]+(_dec)?$"));
    return pattern.match(QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1)).hasMatch();
}

// A public key without its private key: the account's encrypted folders cannot be read and
// wait on a list of their own until the keys are complete.
bool encryptionKeysHalfSetUp(const AccountPtr &account)
{
    const ClientSideEncryption *e2e = account->e2e();
    return e2e && !e2e->publicKey().isNull() && e2e->privateKey().isEmpty();
}

} // namespace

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

// ---------------------------------------------------------------------------------------
// The merge

void ProcessDirectoryJob::process()
{
    ASSERT(_localQueryDone && _serverQueryDone);

    EntriesMap entries;
    mergeServerEntries(entries);
    if (!mergeJournalRecords(entries)) {
        reportDatabaseError();
        return;
    }
    mergeLocalEntries(entries);
    readForbiddenNames();
    if (_queryLocal == NormalQuery) {
        for (const auto &[key, entry] : entries) {
            if (entry.dbEntry.isValid() && entry.localEntry.isValid()
                && !entry.serverEntry.isValid())
                _namesLeavingHere.insert(key);
        }
    }

    const QString remoteFolderNoSlash = _discoveryData->remoteFolder.mid(1);
    for (const auto &[key, entry] : entries)
        processEntry(key, entry, entries, remoteFolderNoSlash);

    _discoveryData->_listExclusiveFiles.clear();
    scheduleDirectoryJobsLater();
}

void ProcessDirectoryJob::mergeServerEntries(EntriesMap &entries)
{
    for (auto &serverEntry : _serverEntries) {
        auto &entry = entries[serverEntry.name];
        if (entry.serverEntry.isValid()) {
            entry.listedTwice = true;
            entry.listedAsFileAndFolder |= entry.serverEntry.isDirectory != serverEntry.isDirectory;
            continue;
        }
        entry.serverEntry = std::move(serverEntry);
    }
    _serverEntries.clear();
}

void ProcessDirectoryJob::refuseContradictoryListing(const PathTuple &path, const Entries &entry)
{
    qCWarning(lcDiscovery) << "The listing of" << _currentFolder._server << "holds" << path._server
                           << "more than once; nothing is done with it";
    auto item = SyncFileItemPtr::create();
    item->_file = path._target;
    item->_originalFile = path._original;
    item->_instruction = TARVO_INSTRUCTION_ERROR;
    item->_status = SyncFileItem::NormalError;
    item->_type = entry.localEntry.isValid()
        ? (entry.localEntry.isDirectory ? ItemTypeDirectory : ItemTypeFile)
        : entry.dbEntry._type;
    const QString name = QDir::toNativeSeparators(path._target);
    item->_errorString = entry.listedAsFileAndFolder
        ? tr("The server lists \"%1\" both as a file and as a folder.").arg(name)
        : tr("The server lists \"%1\" more than once.").arg(name);
    // The folder is listed again next time, until the server lists the name once.
    _childIgnored = true;
    emit _discoveryData->itemDiscovered(item);
}

bool ProcessDirectoryJob::mergeJournalRecords(EntriesMap &entries)
{
    const QString folderPath = _currentFolder._original;
    const QByteArray folderPathUtf8 = folderPath.toUtf8();
    const bool withSuffix = isVfsWithSuffix();
    return _discoveryData->statedb->listFilesInPath(
        folderPathUtf8, [&](const SyncJournalFileRecord &record) {
            // Every record listed lies in the folder: only the name after it is decoded.
            QString name = QString::fromUtf8(
                QByteArrayView(record._path)
                    .sliced(folderPath.isEmpty() ? 0 : folderPathUtf8.size() + 1));
            if (record.isVirtualFile() && withSuffix)
                chopVirtualFileSuffix(name);
            auto &dbEntry = entries[name].dbEntry;
            dbEntry = record;
            if (withSuffix)
                applyPinStateToRecordType(dbEntry);
        });
}

// What the user pinned decides whether the file is wanted on disk.
void ProcessDirectoryJob::applyPinStateToRecordType(SyncJournalFileRecord &dbEntry) const
{
    auto pinState = _discoveryData->statedb->internalPinStates().rawForPath(dbEntry._path);
    PinState state = _pinState;
    if (pinState && *pinState != PinState::Inherited)
        state = *pinState;
    if (dbEntry._type == ItemTypeFile && state == PinState::OnlineOnly)
        dbEntry._type = ItemTypeVirtualFileDehydration;
    else if (dbEntry._type == ItemTypeVirtualFile && state == PinState::AlwaysLocal)
        dbEntry._type = ItemTypeVirtualFileDownload;
}

void ProcessDirectoryJob::mergeLocalEntries(EntriesMap &entries)
{
    for (const auto &localEntry : std::as_const(_localEntries))
        entries[localEntry.name].localEntry = localEntry;
    if (isVfsWithSuffix())
        pairPlaceholdersWithPlainNames(entries);
    _localEntries.clear();
}

// A placeholder pairs with its plain name; decided after all local entries are in, so that the
// listing's order does not matter.
void ProcessDirectoryJob::pairPlaceholdersWithPlainNames(EntriesMap &entries) const
{
    const QString suffix = vfs()->fileSuffix();
    for (const auto &localEntry : std::as_const(_localEntries)) {
        if (!localEntry.isVirtualFile || !localEntry.name.endsWith(suffix))
            continue;
        const auto suffixedIt = entries.find(localEntry.name);
        if (suffixedIt == entries.end())
            continue;
        auto &suffixedEntry = suffixedIt->second;
        const bool hasOtherData
            = suffixedEntry.serverEntry.isValid() || suffixedEntry.dbEntry.isValid();
        const QString plainName = localEntry.name.chopped(suffix.size());
        auto &plainEntry = entries[plainName];
        if (!plainEntry.localEntry.isValid()) {
            std::swap(plainEntry.localEntry, suffixedEntry.localEntry);
            if (!hasOtherData)
                entries.erase(localEntry.name);
        } else if (!hasOtherData) {
            suffixedEntry.nameOverride = plainName;
        }
    }
}

void ProcessDirectoryJob::readForbiddenNames()
{
    const Capabilities &capabilities = _discoveryData->account->capabilities();
    _forbiddenNames
        = {capabilities.forbiddenFilenames(), capabilities.forbiddenFilenameBasenames(),
           capabilities.forbiddenFilenameExtensions(), capabilities.forbiddenFilenameCharacters()};
}

// One name of the merge table: excluded, not chosen for syncing, or analysed.
void ProcessDirectoryJob::processEntry(const QString &key, const Entries &entry,
                                       const EntriesMap &entries,
                                       const QString &remoteFolderNoSlash)
{
    const auto &localEntry = entry.localEntry;
    const auto &serverEntry = entry.serverEntry;
    const auto &dbEntry = entry.dbEntry;

    PathTuple path
        = _currentFolder.addName(entry.nameOverride.isEmpty() ? key : entry.nameOverride);

    if (!_discoveryData->_listExclusiveFiles.isEmpty()
        && !_discoveryData->_listExclusiveFiles.contains(path._server)) {
        qCInfo(lcDiscovery) << "Skipping a file:" << path._server
                            << "as it is not listed in the _listExclusiveFiles";
        return;
    }

    if (isVfsWithSuffix())
        adjustPathsForSuffix(path, localEntry, dbEntry);
    if (!serverEntry.e2eMangledName.isEmpty())
        path._server = serverEntry.e2eMangledName.mid(remoteFolderNoSlash.size());

    const bool isHidden = localEntry.isHidden
        || (!key.isEmpty() && key.startsWith(QLatin1Char('.'))
            && key != QLatin1String(".sys.admin#recall#"));
    if (handleExcluded(path._target, entry, entries, isHidden))
        return;

    if (entry.listedTwice) {
        refuseContradictoryListing(path, entry);
        return;
    }

    const bool keysHalfSetUp = serverEntry.isValid() && serverEntry.isE2eEncrypted
        && encryptionKeysHalfSetUp(_discoveryData->account);
    if (keysHalfSetUp)
        blacklistEncryptedFolder(path._server + QLatin1Char('/'));

    if (_queryServer == InBlackList || _discoveryData->isInSelectiveSyncBlackList(path._original)
        || keysHalfSetUp) {
        processBlacklisted(path, localEntry, dbEntry);
        return;
    }

    RemoteInfo normalizedServerEntry = serverEntry;
    normalizedServerEntry.etag = Utility::normalizeEtag(serverEntry.etag);
    processFile(std::move(path), localEntry, normalizedServerEntry, dbEntry);
}

// The journal and the disk know a placeholder under its suffixed name.
void ProcessDirectoryJob::adjustPathsForSuffix(PathTuple &path, const LocalInfo &localEntry,
                                               const SyncJournalFileRecord &dbEntry) const
{
    if (dbEntry.isValid()) {
        path._original = dbEntry.path();
    } else if (localEntry.isVirtualFile) {
        path._original = PathTuple::pathAppend(_currentFolder._original, localEntry.name);
    }
    if (localEntry.isValid()) {
        path._local = PathTuple::pathAppend(_currentFolder._local, localEntry.name);
    } else if (dbEntry.isVirtualFile()) {
        addVirtualFileSuffix(path._local);
    }
}

void ProcessDirectoryJob::processFile(PathTuple path, const LocalInfo &localEntry,
                                      const RemoteInfo &serverEntry,
                                      const SyncJournalFileRecord &dbEntry)
{
    const QString log = discoveryLogLine(path, localEntry, serverEntry, dbEntry);
    qCInfo(lcDiscovery).noquote() << log;

    if (_discoveryData->hasRenameEntry(path._original)) {
        qCDebug(lcDiscovery) << "Ignoring renamed";
        if (serverEntry.isValid() && dbEntry.isValid() && !serverEntry.fileId.isEmpty()
            && serverEntry.fileId != dbEntry._fileId) {
            // Another entry than the renamed one stands at its old name on the server. It is
            // left for the next run, whose listings of the folders above must not be skipped
            // for the ETags this run stores.
            qCInfo(lcDiscovery) << "Another entry at the old name of" << path._original
                                << "on the server, left for the next run";
            _discoveryData->statedb->schedulePathForRemoteDiscovery(path._server);
            _discoveryData->anotherSyncNeeded = true;
        }
        return;
    }

    if (isLeftOverOfAnInterruptedMove(localEntry, serverEntry, dbEntry)) {
        // Taken for a folder the server deleted, it would take the local folder with it,
        // which is what the server holds at the new place, or was moved back here since.
        // Without the records the local folder is a move of the one recorded at the new place.
        qCInfo(lcDiscovery) << "Record left by an interrupted move, dropped" << path._original;
        if (!_discoveryData->statedb->deleteFileRecord(path._original, true)) {
            reportDatabaseError();
            return;
        }
        processFile(std::move(path), localEntry, serverEntry, SyncJournalFileRecord());
        return;
    }

    if (isRecordOfAFolderGoneFromBothSides(localEntry, serverEntry, dbEntry)) {
        // Taken for the server's folder, the folder gone here would take that other folder
        // (moved or made there meanwhile) from the server, and a folder the server moved there
        // would not be found as moved. Without the record the server's folder is new here.
        qCInfo(lcDiscovery) << "Record of a folder gone here while the server holds another one "
                               "under its name, dropped"
                            << path._original;
        if (!_discoveryData->statedb->deleteFileRecord(path._original, true)) {
            reportDatabaseError();
            return;
        }
        processFile(std::move(path), localEntry, serverEntry, SyncJournalFileRecord());
        return;
    }

    const SyncFileItemPtr item = itemFromJournal(path, localEntry, dbEntry, log);
    if (refuseReservedSuffix(item, localEntry, serverEntry, dbEntry))
        return;

    if (serverEntry.isValid()) {
        processFileAnalyzeRemoteInfo(item, path, localEntry, serverEntry, dbEntry);
        return;
    }

    if (_queryServer == ParentNotChanged && dbEntry.isValid()
        && (dbEntry._type == ItemTypeVirtualFileDownload
            || localEntry.type == ItemTypeVirtualFileDownload)
        && (localEntry.isValid() || _queryLocal == ParentNotChanged)) {
        item->_direction = SyncFileItem::Down;
        item->_instruction = TARVO_INSTRUCTION_SYNC;
        item->_type = ItemTypeVirtualFileDownload;
    }

    processFileAnalyzeLocalInfo(item, path, localEntry, serverEntry, dbEntry, _queryServer);
}

// The three sides of a name on one line. Built for every entry of every run: appended in
// place, without temporaries.
QString ProcessDirectoryJob::discoveryLogLine(const PathTuple &path, const LocalInfo &localEntry,
                                              const RemoteInfo &serverEntry,
                                              const SyncJournalFileRecord &dbEntry) const
{
    const auto validity = [](bool valid, QueryMode mode) {
        if (valid)
            return QLatin1String("true");
        return mode == ParentNotChanged ? QLatin1String("db") : QLatin1String("false");
    };
    const auto lockText = [](bool locked) {
        return locked ? QLatin1String("locked") : QLatin1String("not locked");
    };
    const QLatin1String serverType
        = itemTypeName(serverEntry.isDirectory ? ItemTypeDirectory : ItemTypeFile);
    const bool dbLocked = dbEntry._lockstate._locked;
    const bool serverLocked = serverEntry.locked == SyncFileItem::LockedItem;

    QString log;
    log += QLatin1String("Processing ") + path._original + QLatin1String(" | (db/local/remote)")
        + QLatin1String(" | valid: ") + boolText(dbEntry.isValid()) + QLatin1Char('/')
        + validity(localEntry.isValid(), _queryLocal) + QLatin1Char('/')
        + validity(serverEntry.isValid(), _queryServer);
    log += QLatin1String(" | mtime: ") + QString::number(dbEntry._modtime) + QLatin1Char('/')
        + QString::number(localEntry.modtime) + QLatin1Char('/')
        + QString::number(serverEntry.modtime);
    log += QLatin1String(" | size: ") + QString::number(dbEntry._fileSize) + QLatin1Char('/')
        + QString::number(localEntry.size) + QLatin1Char('/') + QString::number(serverEntry.size);
    log += QLatin1String(" | etag: ") + QString::fromUtf8(dbEntry._etag) + QLatin1String("//")
        + QString::fromUtf8(serverEntry.etag);
    log += QLatin1String(" | checksum: ") + QString::fromUtf8(dbEntry._checksumHeader)
        + QLatin1String("//") + QString::fromUtf8(serverEntry.checksumHeader);
    log += QLatin1String(" | perm: ") + dbEntry._remotePerm.toString() + QLatin1String("//")
        + serverEntry.remotePerm.toString();
    log += QLatin1String(" | fileid: ") + QString::fromUtf8(dbEntry._fileId) + QLatin1String("//")
        + QString::fromUtf8(serverEntry.fileId);
    log += QLatin1String(" | type: ") + itemTypeName(dbEntry._type) + QLatin1Char('/')
        + itemTypeName(localEntry.type) + QLatin1Char('/') + serverType;
    log += QLatin1String(" | e2ee: ") + boolText(dbEntry.isE2eEncrypted()) + QLatin1Char('/')
        + boolText(serverEntry.isE2eEncrypted);
    log += QLatin1String(" | e2eeMangledName: ") + dbEntry.e2eMangledName() + QLatin1Char('/')
        + serverEntry.e2eMangledName;
    log += QLatin1String(" | file lock: ") + lockText(dbLocked) + QLatin1String("//")
        + (serverEntry.isValid() ? lockText(serverLocked) : QLatin1String());
    log += QLatin1String(" | file lock type: ")
        + (dbLocked ? QString::number(dbEntry._lockstate._lockOwnerType) : QString())
        + QLatin1String("//")
        + (serverEntry.isValid() && serverLocked ? QString::number(serverEntry.lockOwnerType)
                                                 : QString());
    log += QLatin1String(" | live photo: ") + boolText(dbEntry._isLivePhoto) + QLatin1String("//")
        + boolText(serverEntry.isLivePhoto);
    log += QLatin1String(" | metadata missing: /") + boolText(localEntry.isMetadataMissing)
        + QLatin1Char('/');
    return log;
}

// The name's item starts from the journal's record.
SyncFileItemPtr ProcessDirectoryJob::itemFromJournal(const PathTuple &path,
                                                     const LocalInfo &localEntry,
                                                     const SyncJournalFileRecord &dbEntry,
                                                     const QString &log) const
{
    auto item = SyncFileItem::fromSyncJournalFileRecord(dbEntry);
    item->_file = path._target;
    item->_originalFile = path._original;
    item->_previousSize = dbEntry._fileSize;
    item->_previousModtime = dbEntry._modtime;
    item->_discoveryResult = log;

    if (localEntry.modtime == dbEntry._modtime && dbEntry._type == ItemTypeVirtualFile
        && localEntry.type == ItemTypeFile) {
        item->_type = ItemTypeFile;
        qCInfo(lcDiscovery) << "Changing item type from virtual to normal file" << item->_file;
    }
    // Hydration and dehydration requests are taken up again by the analysis below.
    if (item->_type == ItemTypeVirtualFileDownload)
        item->_type = ItemTypeVirtualFile;
    if (item->_type == ItemTypeVirtualFileDehydration) {
        item->_type = ItemTypeFile;
        qCInfo(lcDiscovery) << "Changing item type from virtual to normal file" << item->_file;
    }
    return item;
}

// A name that ends in the placeholders' suffix is no one's to sync in the suffix mode.
bool ProcessDirectoryJob::refuseReservedSuffix(const SyncFileItemPtr &item,
                                               const LocalInfo &localEntry,
                                               const RemoteInfo &serverEntry,
                                               const SyncJournalFileRecord &dbEntry)
{
    if (!isVfsWithSuffix())
        return false;
    const QString suffix = vfs()->fileSuffix();
    if (!serverEntry.name.endsWith(suffix)
        && !(localEntry.isVirtualFile && !dbEntry.isVirtualFile()
             && dbEntry.path().endsWith(suffix))) {
        return false;
    }
    item->_instruction = TARVO_INSTRUCTION_IGNORE;
    item->_errorString = tr("File has extension reserved for virtual files.");
    _childIgnored = true;
    emit _discoveryData->itemDiscovered(item);
    return true;
}

// ---------------------------------------------------------------------------------------
// The server's side of a name

void ProcessDirectoryJob::processFileAnalyzeRemoteInfo(const SyncFileItemPtr &item, PathTuple path,
                                                       const LocalInfo &localEntry,
                                                       const RemoteInfo &serverEntry,
                                                       const SyncJournalFileRecord &dbEntry)
{
    takeServerMetadata(item, serverEntry);
    if (refuseIncompleteServerEntry(item, serverEntry))
        return;
    scheduleSyncAroundServerLock(path, serverEntry, dbEntry);

    if (dbEntry.isValid()) {
        analyzeKnownServerEntry(item, path, localEntry, serverEntry, dbEntry);
        return;
    }
    analyzeNewServerEntry(item, path, localEntry, serverEntry, dbEntry);
}

void ProcessDirectoryJob::takeServerMetadata(const SyncFileItemPtr &item,
                                             const RemoteInfo &serverEntry) const
{
    const AccountPtr &account = _discoveryData->account;

    item->_checksumHeader = serverEntry.checksumHeader;
    item->_fileId = serverEntry.fileId;
    item->_remotePerm = serverEntry.remotePerm;
    item->_isShared
        = serverEntry.remotePerm.hasPermission(RemotePermissions::Shared) || serverEntry.sharedByMe;
    item->_sharedByMe = serverEntry.sharedByMe;
    item->_lastShareStateFetchedTimestamp = QDateTime::currentMSecsSinceEpoch();
    item->_type = serverEntry.isDirectory ? ItemTypeDirectory : ItemTypeFile;
    item->_etag = serverEntry.etag;
    item->_directDownloadUrl = serverEntry.directDownloadUrl;
    item->_directDownloadCookies = serverEntry.directDownloadCookies;
    item->_e2eEncryptionStatus = serverEntry.isE2eEncrypted
        ? EncryptionStatusEnums::ItemEncryptionStatus::Encrypted
        : EncryptionStatusEnums::ItemEncryptionStatus::NotEncrypted;
    if (serverEntry.isE2eEncrypted) {
        item->_e2eEncryptionServerCapability
            = EncryptionStatusEnums::encryptionStatusFromApiVersion(
                account->capabilities().clientSideEncryptionVersion());
    }
    item->_encryptedFileName = serverEntry.e2eMangledName.isEmpty()
        ? QString()
        : serverEntry.e2eMangledName.mid(_discoveryData->remoteFolder.mid(1).size());
    item->_locked = serverEntry.locked;
    item->_lockOwnerDisplayName = serverEntry.lockOwnerDisplayName;
    item->_lockOwnerId = serverEntry.lockOwnerId;
    item->_lockOwnerType = static_cast<SyncFileItem::LockOwnerType>(serverEntry.lockOwnerType);
    item->_lockEditorApp = serverEntry.lockEditorApp;
    item->_lockTime = serverEntry.lockTime;
    item->_lockTimeout = serverEntry.lockTimeout;
    item->_lockToken = serverEntry.lockToken;
    item->_isLivePhoto = serverEntry.isLivePhoto;
    item->_livePhotoFile = serverEntry.livePhotoFile;
}

// An entry without these cannot be compared or transferred safely.
bool ProcessDirectoryJob::refuseIncompleteServerEntry(const SyncFileItemPtr &item,
                                                      const RemoteInfo &serverEntry)
{
    QStringList missingData;
    if (serverEntry.size == -1)
        missingData.append(tr("size"));
    if (serverEntry.remotePerm.isNull())
        missingData.append(tr("permission"));
    if (serverEntry.etag.isEmpty())
        missingData.append(QStringLiteral("ETag"));
    if (serverEntry.fileId.isEmpty())
        missingData.append(tr("file id"));
    if (missingData.isEmpty())
        return false;
    item->_instruction = TARVO_INSTRUCTION_ERROR;
    _childIgnored = true;
    item->_errorString = tr("Server reported no %1").arg(missingData.join(QLatin1String(", ")));
    emit _discoveryData->itemDiscovered(item);
    return true;
}

// A lock that runs out needs a run when it does; one that was lifted needs none any more.
void ProcessDirectoryJob::scheduleSyncAroundServerLock(const PathTuple &path,
                                                       const RemoteInfo &serverEntry,
                                                       const SyncJournalFileRecord &dbEntry)
{
    if (serverEntry.locked == SyncFileItem::LockedItem && serverEntry.lockTimeout > 0) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const qint64 lockEnd = serverEntry.lockTime + serverEntry.lockTimeout;
        const qint64 delay = std::max(lockEnd - now + lockExpiryMargin, lockExpiryMinimumDelay);
        _discoveryData->anotherSyncNeeded = true;
        _discoveryData->filesNeedingScheduledSync.insert(path._original, delay);
    } else if (serverEntry.locked == SyncFileItem::UnlockedItem && dbEntry._lockstate._locked) {
        _discoveryData->filesUnscheduleSync.append(path._original);
    }
}

ProcessDirectoryJob::ServerSize
ProcessDirectoryJob::serverSizeOf(const RemoteInfo &serverEntry,
                                  const SyncJournalFileRecord &dbEntry)
{
    // An encrypted placeholder's size is the plain file's: the server's counts the tag too.
    const bool isVirtualE2eePlaceholder
        = dbEntry.isVirtualFile() && !dbEntry._e2eMangledName.isEmpty();
    ServerSize result{serverEntry.size, false};
    if (isVirtualE2eePlaceholder && serverEntry.size >= e2eTagSize) {
        result.size = serverEntry.size - e2eTagSize;
        result.placeholderNeedsMigration = dbEntry._fileSize == serverEntry.size;
    }
    return result;
}

// The server's entry against the journal's record of it.
void ProcessDirectoryJob::analyzeKnownServerEntry(const SyncFileItemPtr &item,
                                                  const PathTuple &path,
                                                  const LocalInfo &localEntry,
                                                  const RemoteInfo &serverEntry,
                                                  const SyncJournalFileRecord &dbEntry)
{
    const ServerSize sizeOnServer = serverSizeOf(serverEntry, dbEntry);

    if (serverEntry.isDirectory)
        _discoveryData->checkSelectiveSyncExistingFolder(path._server);

    const auto takeServerTimeAndSize = [&] {
        item->_modtime = serverEntry.modtime;
        item->_size = sizeOnServer.size;
    };

    if (serverEntry.isDirectory != dbEntry.isDirectory()) {
        item->_instruction = TARVO_INSTRUCTION_TYPE_CHANGE;
        item->_direction = SyncFileItem::Down;
        takeServerTimeAndSize();
    } else if ((dbEntry._type == ItemTypeVirtualFileDownload
                || localEntry.type == ItemTypeVirtualFileDownload)
               && (localEntry.isValid() || _queryLocal == ParentNotChanged)) {
        // A placeholder the user asked to have on disk.
        item->_direction = SyncFileItem::Down;
        item->_instruction = TARVO_INSTRUCTION_SYNC;
        item->_type = ItemTypeVirtualFileDownload;
    } else if (dbEntry._etag != serverEntry.etag) {
        item->_direction = SyncFileItem::Down;
        takeServerTimeAndSize();
        item->_instruction
            = instructionForChangedServerEntry(item->_file, localEntry, serverEntry, dbEntry);
    } else if (dbEntry._modtime != serverEntry.modtime && serverEntry.size == localEntry.size
               && serverEntry.size == dbEntry._fileSize) {
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        item->_direction = SyncFileItem::Down;
        takeServerTimeAndSize();
    } else if (dbEntry._remotePerm != serverEntry.remotePerm
               || dbEntry._fileId != serverEntry.fileId || sizeOnServer.placeholderNeedsMigration) {
        if (sizeOnServer.placeholderNeedsMigration) {
            qCDebug(lcDiscovery).nospace()
                << "Migrating the E2EE VFS placeholder " << dbEntry.path()
                << " from older version. The old size is " << item->_size << ". The new size is "
                << sizeOnServer.size;
            item->_size = sizeOnServer.size;
        }
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        item->_direction = SyncFileItem::Down;
    } else {
        processFileAnalyzeLocalInfo(item, path, localEntry, serverEntry, dbEntry,
                                    serverQueryModeOfUnchangedEntry(serverEntry, dbEntry));
        return;
    }

    processFileAnalyzeLocalInfo(item, path, localEntry, serverEntry, dbEntry, _queryServer);
}

// A new ETag: a folder's contents changed, a file's own contents did.
SyncInstructions ProcessDirectoryJob::instructionForChangedServerEntry(
    const QString &file, const LocalInfo &localEntry, const RemoteInfo &serverEntry,
    const SyncJournalFileRecord &dbEntry) const
{
    if (serverEntry.isDirectory)
        return TARVO_INSTRUCTION_UPDATE_METADATA;
    // Deleted locally while changed on the server: the server's version wins.
    if (!localEntry.isValid() && _queryLocal != ParentNotChanged)
        return TARVO_INSTRUCTION_NEW;
    qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_SYNC: File" << file
                         << "if (dbEntry._etag != serverEntry.etag)"
                         << "dbEntry._etag:" << dbEntry._etag
                         << "serverEntry.etag:" << serverEntry.etag
                         << "serverEntry.isDirectory:" << serverEntry.isDirectory
                         << "dbEntry.isDirectory:" << dbEntry.isDirectory();
    return TARVO_INSTRUCTION_SYNC;
}

// Nothing changed on the server: its side of the folder is the journal's, unless an encrypted
// folder of an older version must be read again for its sizes.
ProcessDirectoryJob::QueryMode
ProcessDirectoryJob::serverQueryModeOfUnchangedEntry(const RemoteInfo &serverEntry,
                                                     const SyncJournalFileRecord &dbEntry) const
{
    if (vfsMode() == Vfs::Off || !dbEntry.isDirectory() || !dbEntry.isE2eEncrypted())
        return ParentNotChanged;
    qint64 localFolderSize = 0;
    const bool listed = _discoveryData->statedb->listFilesInPath(
        dbEntry._path, [&localFolderSize](const SyncJournalFileRecord &record) {
            if (record._type == ItemTypeFile || record._type == ItemTypeVirtualFileDehydration) {
                localFolderSize += record._fileSize + e2eTagSize;
            } else if (record._type == ItemTypeVirtualFile
                       || record._type == ItemTypeVirtualFileDownload) {
                localFolderSize += record._fileSize;
            }
        });
    if (!listed || localFolderSize == 0 || localFolderSize != serverEntry.sizeOfFolder)
        return ParentNotChanged;
    qCInfo(lcDiscovery).nospace() << "Migration of E2EE folder " << dbEntry.path()
                                  << " from older version to the one, supporting the implicit VFS "
                                     "hydration.";
    return NormalQuery;
}

// Not in the journal: new on the server, or the new place of a moved entry.
void ProcessDirectoryJob::analyzeNewServerEntry(const SyncFileItemPtr &item, PathTuple path,
                                                const LocalInfo &localEntry,
                                                const RemoteInfo &serverEntry,
                                                const SyncJournalFileRecord &dbEntry)
{
    item->_instruction = TARVO_INSTRUCTION_NEW;
    item->_direction = SyncFileItem::Down;
    item->_modtime = serverEntry.modtime;
    item->_size = serverEntry.size;

    if (caseClashKeepsServerEntryIgnored(item->_file, localEntry)) {
        item->_instruction = TARVO_INSTRUCTION_IGNORE;
        if (localEntry.isValid())
            keepSourceOfACaseOnlyRename(localEntry, path._local);
        return;
    }

    if (localEntry.isValid()) {
        postProcessServerNew(item, path, localEntry, serverEntry, dbEntry);
        return;
    }

    RemoteRenameSearch search;
    const auto considerCandidate = [&](const SyncJournalFileRecord &base) {
        considerRemoteRenameCandidate(base, item, path, localEntry, serverEntry, dbEntry, search);
    };
    if (!_discoveryData->statedb->getFileRecordsByFileId(serverEntry.fileId, considerCandidate)) {
        reportDatabaseError();
        return;
    }
    if (search.async)
        return;

    if (item->_instruction == TARVO_INSTRUCTION_NEW) {
        postProcessServerNew(item, path, localEntry, serverEntry, dbEntry);
        return;
    }
    processFileAnalyzeLocalInfo(item, path, localEntry, serverEntry, dbEntry, _queryServer);
}

bool ProcessDirectoryJob::caseClashKeepsServerEntryIgnored(const QString &file,
                                                           const LocalInfo &localEntry) const
{
    if (_discoveryData->noCaseClashConflictRecordsInJournal)
        return false;
    const auto conflictRecord = _discoveryData->statedb->caseConflictRecordByBasePath(file);
    // Only while the name it clashed with is still here: once that has gone, the clash has
    // ended and the server's file comes down, though its copy stays.
    const bool clashStillHere = localEntry.isValid()
        ? !isServerFileHereUnderItsOwnName(file, localEntry)
        : !Platform::findEntryIgnoringCase(_discoveryData->localDir + file).isEmpty();
    // The copy is judged by the listing of a run that finds the server's file here.
    if (!clashStillHere && isCaseClashRecord(conflictRecord))
        _discoveryData->anotherSyncNeeded = true;
    if (!clashStillHere || !isCaseClashRecord(conflictRecord))
        return false;
    // The names it clashes with leave here in this run (the server moved or deleted them): the
    // clash ends with the run, and the next one brings the server's file down.
    const QString ownName = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    const QStringList namesHere
        = Platform::findEntriesIgnoringCase(_discoveryData->localDir + file);
    if (std::all_of(namesHere.cbegin(), namesHere.cend(), [&](const QString &name) {
            return name == ownName || _namesLeavingHere.contains(name);
        }))
        _discoveryData->anotherSyncNeeded = true;
    qCInfo(lcDiscovery) << "should ignore" << file << "has already a case clash conflict record"
                        << conflictRecord._path;
    return true;
}

// A file here under the server entry's own name that is neither its twin renamed here in case
// only nor beside another name of that case: a download of the server's file whose record a
// crash took, once the twin had gone. The clash has ended; ignoring the file would leave it
// without a record for good.
bool ProcessDirectoryJob::isServerFileHereUnderItsOwnName(const QString &file,
                                                          const LocalInfo &localEntry) const
{
    if (localEntry.isDirectory)
        return false;
    const QString ownName = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    const QStringList namesHere
        = Platform::findEntriesIgnoringCase(_discoveryData->localDir + file);
    if (namesHere != QStringList{ownName})
        return false;
    SyncJournalFileRecord base;
    if (!_discoveryData->statedb->getFileRecordByInode(localEntry.inode, &base))
        return false;
    return !base.isValid() || base.path() == file;
}

// One journal record with the server entry's file id: the entry's old place when it moved on
// the server. The first candidate that decides ends the search.
void ProcessDirectoryJob::considerRemoteRenameCandidate(
    const SyncJournalFileRecord &base, const SyncFileItemPtr &item, PathTuple &path,
    const LocalInfo &localEntry, const RemoteInfo &serverEntry,
    const SyncJournalFileRecord &dbEntry, RemoteRenameSearch &search)
{
    if (search.done || !base.isValid())
        return;

    if (base._type == ItemTypeVirtualFileDownload) {
        // The placeholder was to be hydrated anyway: download it as new.
        item->_type = ItemTypeVirtualFileDownload;
        search.done = true;
        return;
    }
    const RenameCandidate candidate = judgeRemoteRenameCandidate(base, item, serverEntry);
    if (candidate == RenameCandidate::Rejected)
        search.done = true;
    if (candidate != RenameCandidate::Accepted)
        return;

    if (base.isVirtualFile())
        item->_type = ItemTypeVirtualFile;

    const QString originalPath = base.path();
    const bool wasDeletedOnClient = _discoveryData->findAndCancelDeletedJob(originalPath).first;
    search.done = true;
    if (wasDeletedOnClient) {
        applyRemoteRename(item, path, base);
        return;
    }
    search.async = true;
    checkRemoteRenameSourceGone(item, path, base, localEntry, serverEntry, dbEntry);
}

ProcessDirectoryJob::RenameCandidate
ProcessDirectoryJob::judgeRemoteRenameCandidate(const SyncJournalFileRecord &base,
                                                const SyncFileItemPtr &item,
                                                const RemoteInfo &serverEntry) const
{
    if (base._type == ItemTypeVirtualFileDehydration)
        return RenameCandidate::Rejected;
    if (base.isDirectory() != item->isDirectory()) {
        qCInfo(lcDiscovery) << "file types different, not a rename";
        return RenameCandidate::Rejected;
    }
    if (!serverEntry.isDirectory
        && (base._modtime != serverEntry.modtime || base._fileSize != serverEntry.size)) {
        qCInfo(lcDiscovery) << "file metadata different, forcing a download of the new file";
        return RenameCandidate::Rejected;
    }

    const QString originalPath = base.path();
    if (_discoveryData->hasRenameEntry(originalPath)) {
        qCInfo(lcDiscovery) << "folder already has a rename entry, skipping";
        return RenameCandidate::Skipped;
    }
    if (base.isDirectory() && _discoveryData->isDeletedDirectoryWalked(originalPath)) {
        qCInfo(lcDiscovery) << "the deletion of the old folder was walked, not a rename"
                            << originalPath;
        return RenameCandidate::Rejected;
    }
    if (!base._e2eMangledName.isEmpty()) {
        qCWarning(lcDiscovery) << "Encrypted file can not rename";
        return RenameCandidate::Rejected;
    }
    return oldPlaceUnchangedOnDisk(base) ? RenameCandidate::Accepted : RenameCandidate::Skipped;
}

// The old place as it is on disk now, after the local folder renames found so far, still
// holds what the journal knows.
bool ProcessDirectoryJob::oldPlaceUnchangedOnDisk(const SyncJournalFileRecord &base) const
{
    const QString originalPath = base.path();
    const QString adjustedOriginalPath
        = _discoveryData->adjustRenamedPath(originalPath, SyncFileItem::Up);
    const QString localOriginalPath = _discoveryData->localDir + adjustedOriginalPath;
    if (base.isDirectory()) {
        if (!QFileInfo(localOriginalPath).isDir()) {
            qCInfo(lcDiscovery) << "Local directory does not exist anymore."
                                << adjustedOriginalPath;
            return false;
        }
        return true;
    }
    tarvo_file_stat_s buf;
    if (tarvo_vio_local_stat(localOriginalPath, &buf) != 0) {
        qCInfo(lcDiscovery) << "Local file does not exist anymore." << adjustedOriginalPath;
        return false;
    }
    if (buf.modtime != base._modtime || buf.size != base._fileSize) {
        qCInfo(lcDiscovery) << "File has changed locally, not a rename." << originalPath;
        return false;
    }
    if (base._type == ItemTypeFile && base.isRacilyClean()
        && !contentAsRecorded(base, localOriginalPath)) {
        // Rewritten within the second of its recorded time: moving it onto the server's new
        // place would record the server's older version for the user's newer one.
        qCInfo(lcDiscovery) << "File has changed locally within the second of its recorded "
                               "time, not a rename."
                            << originalPath;
        return false;
    }
    return true;
}

// Whether the file on disk still holds the content the record's checksum names; without a
// checksum to compare, it may not.
bool ProcessDirectoryJob::contentAsRecorded(const SyncJournalFileRecord &record,
                                            const QString &localPath)
{
    const auto checked = SyncFileItemPtr::create();
    return !record._checksumHeader.isEmpty()
        && computeLocalChecksum(record._checksumHeader, localPath, checked)
        && checked->_checksumHeader == record._checksumHeader;
}

// The item renames the local old place, as it is on disk after the local folder renames found
// so far, to the server's new one.
void ProcessDirectoryJob::applyRemoteRename(const SyncFileItemPtr &item, PathTuple &renamedPath,
                                            const SyncJournalFileRecord &base)
{
    const QString originalPath = base.path();
    const QString adjustedOriginalPath
        = _discoveryData->adjustRenamedPath(originalPath, SyncFileItem::Up);
    _discoveryData->remoteRenames.insert(originalPath, renamedPath._target);
    item->_modtime = base._modtime;
    item->_inode = base._inode;
    // A file recorded within the second of its time stays one whose content the next run
    // compares, wherever it moves.
    item->_recordedAt = base._recordedAt;
    item->_instruction = TARVO_INSTRUCTION_RENAME;
    item->_direction = SyncFileItem::Down;
    item->_renameTarget = renamedPath._target;
    item->_file = adjustedOriginalPath;
    item->_originalFile = originalPath;
    renamedPath._original = originalPath;
    renamedPath._local = adjustedOriginalPath;
    qCInfo(lcDiscovery).nospace() << "Rename detected (down) " << item->_file << " -> "
                                  << item->_renameTarget;
}

// Only a rename when the old place is gone on the server.
void ProcessDirectoryJob::checkRemoteRenameSourceGone(const SyncFileItemPtr &item, PathTuple path,
                                                      const SyncJournalFileRecord &base,
                                                      const LocalInfo &localEntry,
                                                      const RemoteInfo &serverEntry,
                                                      const SyncJournalFileRecord &dbEntry)
{
    const QString originalPath = base.path();
    ++_pendingAsyncJobs;
    _discoveryData->remoteRenameSourcesInCheck.insert(originalPath);
    // The old place as it is on the server now: below a folder the server renamed, the old
    // path is gone with its folder, which says nothing of the entry itself.
    const QString serverOriginalPath
        = _discoveryData->adjustRenamedPath(originalPath, SyncFileItem::Down);
    auto *job = new RequestEtagJob(_discoveryData->account,
                                   _discoveryData->remoteFolder + serverOriginalPath, this);
    connect(job, &RequestEtagJob::finishedWithResult, this,
            [=](const HttpResult<QByteArray> &etag) mutable {
                --_pendingAsyncJobs;
                _discoveryData->remoteRenameSourcesInCheck.remove(originalPath);
                scheduleDirectoryJobsLater();
                if (!etag && etag.error().code == 404
                    && !_discoveryData->hasRenameEntry(originalPath)) {
                    _discoveryData->findAndCancelDeletedJob(originalPath);
                    applyRemoteRename(item, path, base);
                    // Moved here on the server: a change inside this folder, which keeps
                    // it when the other side removed it.
                    _childModified = true;
                    processFileFinalize(item, path, item->isDirectory(), NormalQuery, _queryServer);
                    return;
                }
                if (!etag && etag.error().code != 404) {
                    leaveUncheckedRemoteRename(item, base, etag.error().message);
                    return;
                }
                postProcessServerNew(item, path, localEntry, serverEntry, dbEntry);
            });
    job->start();
}

// The old place of a server move could not be checked (no answer, or an error): whether the
// entry moved is not known. Taken for new, it would come down a second time while its old
// place here went as removed on the server, and a folder kept here for what changed in it
// would go up again beside the moved one. Neither place changes in this run; the next one
// checks again.
void ProcessDirectoryJob::leaveUncheckedRemoteRename(const SyncFileItemPtr &item,
                                                     const SyncJournalFileRecord &base,
                                                     const QString &reason)
{
    const QString originalPath = base.path();
    qCWarning(lcDiscovery) << "Could not check the old place" << originalPath << "of" << item->_file
                           << reason;
    _discoveryData->findAndCancelDeletedJob(originalPath);
    if (base.isDirectory())
        _discoveryData->unreadFolders.append(originalPath);
    item->_instruction = TARVO_INSTRUCTION_ERROR;
    item->_status = SyncFileItem::SoftError;
    item->_errorString
        = tr("Could not check whether %1 was moved on the server: %2").arg(originalPath, reason);
    _childIgnored = true;
    emit _discoveryData->itemDiscovered(item);
}

// ---------------------------------------------------------------------------------------
// The local side of a name

// The synced twin of a case clash renamed here in case only onto the other name, which the
// clash keeps ignored: its old name must not go on the server for that, whichever of the two
// names the walk meets first. The clash keeps both until the user resolves it. A folder's
// removal would take along all it holds.
void ProcessDirectoryJob::keepSourceOfACaseOnlyRename(const LocalInfo &localEntry,
                                                      const QString &localPath)
{
    if (!Utility::fsCasePreserving())
        return;
    SyncJournalFileRecord base;
    if (!_discoveryData->statedb->getFileRecordByInode(localEntry.inode, &base) || !base.isValid()
        || base.isDirectory() != localEntry.isDirectory)
        return;
    const QString originalPath = base.path();
    if (originalPath == localPath || originalPath.compare(localPath, Qt::CaseInsensitive) != 0)
        return;
    qCInfo(lcDiscovery) << "Keeping" << originalPath << "on the server: renamed here in case only to"
                        << localPath << ", which a case clash keeps ignored";
    _discoveryData->localRenames.insert(originalPath, localPath);
    _discoveryData->findAndCancelDeletedJob(originalPath);
}

void ProcessDirectoryJob::processFileAnalyzeLocalInfo(const SyncFileItemPtr &item, PathTuple path,
                                                      const LocalInfo &localEntry,
                                                      const RemoteInfo &serverEntry,
                                                      const SyncJournalFileRecord &dbEntry,
                                                      QueryMode recurseQueryServer)
{
    const bool noServerEntry = (_queryServer != ParentNotChanged && !serverEntry.isValid())
        || (_queryServer == ParentNotChanged && !dbEntry.isValid());
    if (noServerEntry)
        recurseQueryServer = ParentDontExist;
    if (dbEntry._uploadUnseen && serverEntry.isValid())
        markUploadSeen(item, path);

    bool serverModified = isServerModification(item->_instruction);
    qCDebug(lcDiscovery) << "File" << item->_file << "- servermodified:" << serverModified
                         << "noServerEntry:" << noServerEntry;
    serverModified = keepLocalPlaceholder(item, localEntry, dbEntry, serverModified);
    if (serverModified)
        _childModified = true;

    if (!localEntry.isValid()) {
        if (decideLocallyAbsent(item, path, dbEntry, noServerEntry, serverModified))
            finishLocalAnalysis(item, path, localEntry, serverEntry, dbEntry, recurseQueryServer);
        return;
    }

    if (dbEntry.isValid()) {
        decideKnownLocalEntry(item, path, localEntry, serverEntry, dbEntry, noServerEntry,
                              serverModified);
        finishLocalAnalysis(item, path, localEntry, serverEntry, dbEntry, recurseQueryServer);
        return;
    }

    if (localEntry.isVirtualFile && !noServerEntry) {
        // A placeholder made but never recorded: the preamble made it a refresh.
        ASSERT(item->_instruction == TARVO_INSTRUCTION_UPDATE_METADATA);
        ASSERT(item->_type == ItemTypeVirtualFile);
        finishLocalAnalysis(item, path, localEntry, serverEntry, dbEntry, recurseQueryServer);
        return;
    }
    if (serverModified) {
        processFileConflict(item, path, localEntry, serverEntry, dbEntry);
        finishLocalAnalysis(item, path, localEntry, serverEntry, dbEntry, recurseQueryServer);
        return;
    }
    analyzeNewLocalEntry(item, path, localEntry, serverEntry, dbEntry, recurseQueryServer);
}

// A server change only refreshes a placeholder, and a placeholder the journal knows stays one.
// Returns whether the server change still stands.
bool ProcessDirectoryJob::keepLocalPlaceholder(const SyncFileItemPtr &item,
                                               const LocalInfo &localEntry,
                                               const SyncJournalFileRecord &dbEntry,
                                               bool serverModified) const
{
    const ItemType typeOnEntry = item->_type;
    const SyncInstructions instructionOnEntry = item->_instruction;
    const bool localPlaceholder
        = localEntry.isVirtualFile || (_queryLocal == ParentNotChanged && dbEntry.isVirtualFile());

    if (serverModified && item->_instruction != TARVO_INSTRUCTION_TYPE_CHANGE
        && item->_type != ItemTypeVirtualFileDownload && localPlaceholder) {
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        serverModified = false;
        item->_type = ItemTypeVirtualFile;
    }
    if (dbEntry.isVirtualFile() && (!localEntry.isValid() || localEntry.isVirtualFile)
        && typeOnEntry != ItemTypeVirtualFileDownload
        && instructionOnEntry != TARVO_INSTRUCTION_TYPE_CHANGE) {
        item->_type = ItemTypeVirtualFile;
    }
    return serverModified;
}

// Nothing on disk under the name. Returns false when only a stale journal record was left,
// which is gone now and needs no instruction.
bool ProcessDirectoryJob::decideLocallyAbsent(const SyncFileItemPtr &item, const PathTuple &path,
                                              const SyncJournalFileRecord &dbEntry,
                                              bool noServerEntry, bool serverModified)
{
    if (_queryLocal == ParentNotChanged && dbEntry.isValid()) {
        if (noServerEntry) {
            qCInfo(lcDiscovery) << "File" << item->_file
                                << "is not anymore on server. Going to delete it locally.";
            item->_instruction = TARVO_INSTRUCTION_REMOVE;
            item->_direction = SyncFileItem::Down;
        } else if (dbEntry._type == ItemTypeVirtualFileDehydration) {
            item->_instruction = TARVO_INSTRUCTION_SYNC;
            item->_direction = SyncFileItem::Down;
            item->_type = ItemTypeVirtualFileDehydration;
        }
    } else if (noServerEntry) {
        // Gone on both sides: only the journal still knows it.
        qCInfo(lcDiscovery) << "Stale DB entry";
        if (!_discoveryData->statedb->deleteFileRecord(path._original, true)) {
            reportFatalError(
                tr("Error while deleting file record %1 from the database").arg(path._original),
                ErrorCategory::GenericError);
            qCWarning(lcDiscovery)
                << "Failed to delete a file record from the local DB" << path._original;
        }
        if (_queryServer == ParentDontExist) {
            // Gone from the server only with a folder above it, which may have moved there
            // unseen: the folders above must not keep ETags that stand for the record, or what
            // the server still holds of the entry never comes down once the move is seen.
            _discoveryData->statedb->schedulePathForRemoteDiscovery(path._original);
        }
        return false;
    } else if (dbEntry._isLivePhoto
               && QMimeDatabase()
                      .mimeTypeForFile(item->_file, QMimeDatabase::MatchDefault)
                      .inherits(QStringLiteral("video/quicktime"))) {
        // The video half of a live photo is not deleted on the server; fetch it again.
        qCInfo(lcDiscovery) << "Live photo video file deletion detected, redownloading"
                            << item->_file;
        item->_instruction = TARVO_INSTRUCTION_SYNC;
        item->_direction = SyncFileItem::Down;
    } else if (serverModified || dbEntry._serverHasIgnoredFiles) {
        // The server's decision stands.
    } else {
        item->_instruction = TARVO_INSTRUCTION_REMOVE;
        item->_direction = SyncFileItem::Up;
    }
    return true;
}

// On disk and in the journal: what changed here since the last run.
void ProcessDirectoryJob::decideKnownLocalEntry(const SyncFileItemPtr &item, const PathTuple &path,
                                                const LocalInfo &localEntry,
                                                const RemoteInfo &serverEntry,
                                                const SyncJournalFileRecord &dbEntry,
                                                bool noServerEntry, bool serverModified)
{
    item->_inode = localEntry.inode;
    const bool typeChange = localEntry.isDirectory != dbEntry.isDirectory();
    bool localUnchanged
        = (dbEntry._modtime == localEntry.modtime && dbEntry._fileSize == localEntry.size)
        || localEntry.isDirectory;
    if (localUnchanged && !typeChange && !localEntry.isDirectory && !localEntry.isVirtualFile
        && dbEntry._type == ItemTypeFile && dbEntry.isRacilyClean())
        localUnchanged = racilyCleanFileUnchanged(item, path, dbEntry);
    if (localUnchanged && noServerEntry && dbEntry._uploadUnseen && !typeChange
        && !localEntry.isDirectory && !localEntry.isVirtualFile) {
        // Nothing but the answer to a chunk or an assembly said the file arrived: its absence
        // may be the server's loss, and the local file may be the only copy.
        qCWarning(lcDiscovery) << path._local
                               << "went up in chunks in the last run and is not on the server: "
                                  "it goes up again instead of being removed here";
        localUnchanged = false;
        // Unless the server moved it: a rename found for it takes the place of the upload.
        item->_isRestoration = true;
    }

    if (!typeChange && localEntry.isVirtualFile && dbEntry.isVirtualFile()
        && placeholderChangedHere(path, localEntry, dbEntry)) {
        keepChangedPlaceholder(item, localEntry, dbEntry, noServerEntry);
    } else if (!typeChange && localEntry.isVirtualFile) {
        decideKnownLocalPlaceholder(item, localEntry, dbEntry, noServerEntry);
    } else if (!typeChange && localUnchanged) {
        decideUnchangedLocalEntry(item, localEntry, dbEntry, noServerEntry, serverModified);
    } else if (!typeChange && isVfsWithSuffix() && dbEntry.isVirtualFile()
               && !localEntry.isVirtualFile && dbEntry._inode == localEntry.inode
               && dbEntry._modtime == localEntry.modtime && localEntry.size == 1) {
        // The user took the suffix off the placeholder: the file is wanted.
        item->_direction = SyncFileItem::Down;
        if (noServerEntry) {
            item->_instruction = TARVO_INSTRUCTION_REMOVE;
            item->_type = ItemTypeFile;
        } else {
            item->_instruction = TARVO_INSTRUCTION_SYNC;
            item->_type = ItemTypeVirtualFileDownload;
            item->_previousSize = 1;
        }
    } else if (serverModified || (isVfsWithSuffix() && dbEntry.isVirtualFile())) {
        processFileConflict(item, path, localEntry, serverEntry, dbEntry);
    } else if (!typeChange && dbEntry._modtime > 0 && !isValidModtime(localEntry.modtime)
               && localEntry.size == dbEntry._fileSize) {
        restoreLostModtime(item, localEntry, dbEntry);
    } else if (!typeChange) {
        decideLocalChange(item, path, localEntry, dbEntry, noServerEntry);
    } else {
        decideLocalTypeChange(item, localEntry);
    }
}

// A placeholder is what the backend made of the server's file: it carries the journal's time
// and (where it has no suffix) size, and the backend still takes it for a dehydrated one.
bool ProcessDirectoryJob::placeholderChangedHere(const PathTuple &path, const LocalInfo &localEntry,
                                                 const SyncJournalFileRecord &dbEntry) const
{
    if (localEntry.modtime != dbEntry._modtime) {
        // A time set on a placeholder still shut to programs (as `touch` does) changed nothing
        // of the user's: a copy of it would be a file of zeros.
        return isVfsWithSuffix() || localEntry.size != dbEntry._fileSize
            || !FileSystem::isShutPlaceholder(_discoveryData->localDir + path._local);
    }
    if (isVfsWithSuffix())
        return !vfs()->isDehydratedPlaceholder(_discoveryData->localDir + path._local);
    return localEntry.size != dbEntry._fileSize;
}

// A placeholder that a program changed holds the user's data now, not the server's: it is
// never hydrated over, replaced or deleted, nor uploaded. It goes aside as a conflict copy and
// the placeholder is made again; a download that was asked for follows in the next run.
void ProcessDirectoryJob::keepChangedPlaceholder(const SyncFileItemPtr &item,
                                                 const LocalInfo &localEntry,
                                                 const SyncJournalFileRecord &dbEntry,
                                                 bool noServerEntry) const
{
    qCInfo(lcDiscovery) << "Placeholder changed locally, keeping it as a conflict copy:"
                        << item->_file << "size" << localEntry.size << "mtime"
                        << localEntry.modtime;
    const bool downloadAsked = !noServerEntry
        && (item->_type == ItemTypeVirtualFileDownload
            || dbEntry._type == ItemTypeVirtualFileDownload
            || localEntry.type == ItemTypeVirtualFileDownload);
    item->_instruction = TARVO_INSTRUCTION_CONFLICT;
    item->_direction = SyncFileItem::Down;
    item->_type = downloadAsked ? ItemTypeVirtualFileDownload : ItemTypeVirtualFile;
    item->_placeholderChangedHere = true;
}

// Listed since its upload in chunks: from now on its absence from a listing is a removal.
void ProcessDirectoryJob::markUploadSeen(const SyncFileItemPtr &item, const PathTuple &path)
{
    item->_uploadUnseen = false;
    SyncJournalFileRecord record;
    if (!_discoveryData->statedb->getFileRecord(path._original, &record) || !record.isValid())
        return;
    record._uploadUnseen = false;
    const auto written = _discoveryData->statedb->setFileRecord(record);
    if (!written)
        qCWarning(lcDiscovery) << "Could not update the record of" << path._original
                               << written.error();
}

// The file was recorded within the second of its modification time: a rewrite in that same
// second keeps time and size. Only its content tells.
bool ProcessDirectoryJob::racilyCleanFileUnchanged(const SyncFileItemPtr &item,
                                                   const PathTuple &path,
                                                   const SyncJournalFileRecord &dbEntry)
{
    const qint64 checkedAt = QDateTime::currentSecsSinceEpoch();
    const auto checked = SyncFileItemPtr::create();
    if (dbEntry._checksumHeader.isEmpty()
        || !computeLocalChecksum(dbEntry._checksumHeader, _discoveryData->localDir + path._local,
                                 checked)) {
        qCInfo(lcDiscovery) << path._local
                            << "was recorded within the second of its time and has no checksum "
                               "to compare: it goes up again";
        return false;
    }
    if (checked->_checksumHeader != dbEntry._checksumHeader) {
        qCInfo(lcDiscovery) << path._local
                            << "changed within the second of its recorded time: it goes up";
        return false;
    }
    // As recorded: from now on its time tells.
    SyncJournalFileRecord record;
    if (_discoveryData->statedb->getFileRecord(path._original, &record) && record.isValid()) {
        record._recordedAt = checkedAt;
        const auto written = _discoveryData->statedb->setFileRecord(record);
        if (!written)
            qCWarning(lcDiscovery)
                << "Could not update the record of" << path._original << written.error();
    }
    item->_recordedAt = checkedAt;
    return true;
}

// A placeholder on disk where the journal knows the entry.
void ProcessDirectoryJob::decideKnownLocalPlaceholder(const SyncFileItemPtr &item,
                                                      const LocalInfo &localEntry,
                                                      const SyncJournalFileRecord &dbEntry,
                                                      bool noServerEntry) const
{
    if (noServerEntry) {
        item->_instruction = TARVO_INSTRUCTION_REMOVE;
        item->_direction = SyncFileItem::Down;
    } else if (!dbEntry.isVirtualFile() && isVfsWithSuffix()) {
        if (localEntry.modtime == dbEntry._modtime && localEntry.size == dbEntry._fileSize) {
            // The user renamed the file to its placeholder name to free the space.
            qCInfo(lcDiscovery) << "Base file was renamed to virtual file:" << item->_file;
            item->_direction = SyncFileItem::Down;
            item->_instruction = TARVO_INSTRUCTION_SYNC;
            item->_type = ItemTypeVirtualFileDehydration;
            addVirtualFileSuffix(item->_file);
            item->_renameTarget = item->_file;
        } else {
            qCInfo(lcDiscovery) << "Virtual file with non-virtual db entry, ignoring:"
                                << item->_file;
            item->_instruction = TARVO_INSTRUCTION_IGNORE;
        }
    } else if (!isVfsWithSuffix() && localEntry.modtime != dbEntry._modtime
               && (item->_instruction == TARVO_INSTRUCTION_NONE
                   || item->_instruction == TARVO_INSTRUCTION_UPDATE_METADATA)) {
        // Only the time of a shut placeholder moved: it gets the server's back, so that it is
        // in sync and can be opened.
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        item->_direction = SyncFileItem::Down;
        item->_type = ItemTypeVirtualFile;
    }
}

// Contents as the journal knows them: only removals, dehydrations and metadata are left.
void ProcessDirectoryJob::decideUnchangedLocalEntry(const SyncFileItemPtr &item,
                                                    const LocalInfo &localEntry,
                                                    const SyncJournalFileRecord &dbEntry,
                                                    bool noServerEntry, bool serverModified) const
{
    if (noServerEntry) {
        item->_instruction = TARVO_INSTRUCTION_REMOVE;
        item->_direction = SyncFileItem::Down;
    } else if (dbEntry._type == ItemTypeVirtualFileDehydration
               || localEntry.type == ItemTypeVirtualFileDehydration) {
        item->_direction = SyncFileItem::Down;
        item->_instruction = TARVO_INSTRUCTION_SYNC;
        item->_type = ItemTypeVirtualFileDehydration;
    } else if (!serverModified
               && (dbEntry._inode != localEntry.inode
                   || (localEntry.isMetadataMissing && item->_type == ItemTypeFile
                       && !FileSystem::isLnkFile(item->_file))
                   || (vfs() && vfs()->needsMetadataUpdate(*item)))) {
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        item->_direction = SyncFileItem::Down;
    }
}

// A lost modification time: put the journal's back.
void ProcessDirectoryJob::restoreLostModtime(const SyncFileItemPtr &item,
                                             const LocalInfo &localEntry,
                                             const SyncJournalFileRecord &dbEntry)
{
    qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_SYNC: File" << item->_file
                         << "if (dbEntry._modtime > 0 && localEntry.modtime <= 0)"
                         << "dbEntry._modtime:" << dbEntry._modtime
                         << "localEntry.modtime:" << localEntry.modtime;
    item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
    item->_direction = SyncFileItem::Down;
    item->_size = localEntry.size > 0 ? localEntry.size : dbEntry._fileSize;
    item->_modtime = dbEntry._modtime;
    item->_previousModtime = dbEntry._modtime;
    item->_type = localEntry.isDirectory ? ItemTypeDirectory : ItemTypeFile;
    _childModified = true;
}

// Changed contents go up.
void ProcessDirectoryJob::decideLocalChange(const SyncFileItemPtr &item, const PathTuple &path,
                                            const LocalInfo &localEntry,
                                            const SyncJournalFileRecord &dbEntry,
                                            bool noServerEntry)
{
    item->_instruction = noServerEntry ? TARVO_INSTRUCTION_NEW : TARVO_INSTRUCTION_SYNC;
    item->_direction = SyncFileItem::Up;
    item->_checksumHeader.clear();
    item->_size = localEntry.size;
    item->_modtime = localEntry.modtime;
    _childModified = true;
    qCDebug(lcDiscovery) << "Local file was changed: File" << item->_file
                         << "item->_instruction:" << item->_instruction
                         << "noServerEntry:" << noServerEntry
                         << "item->_direction:" << item->_direction << "item->_size:" << item->_size
                         << "item->_modtime:" << item->_modtime;

    // Mail programs rewrite messages without changing them.
    if (path._original.endsWith(QLatin1String(".eml"), Qt::CaseInsensitive)
        && localEntry.size == dbEntry._fileSize && !dbEntry._checksumHeader.isEmpty()) {
        if (computeLocalChecksum(dbEntry._checksumHeader, _discoveryData->localDir + path._local,
                                 item)
            && item->_checksumHeader == dbEntry._checksumHeader) {
            qCInfo(lcDiscovery) << "NOTE: Checksums are identical, file did not actually change: "
                                << path._local;
            item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        }
    }
}

// A file became a folder here, or a folder a file.
void ProcessDirectoryJob::decideLocalTypeChange(const SyncFileItemPtr &item,
                                                const LocalInfo &localEntry)
{
    item->_instruction = TARVO_INSTRUCTION_TYPE_CHANGE;
    item->_direction = SyncFileItem::Up;
    item->_checksumHeader.clear();
    item->_size = localEntry.size;
    item->_modtime = localEntry.modtime;
    item->_type = localEntry.isDirectory ? ItemTypeDirectory : ItemTypeFile;
    // A folder in place of a file does not exist on the server yet: what the old file was
    // allowed says nothing about what the new folder takes in.
    if (localEntry.isDirectory)
        item->_remotePerm = RemotePermissions();
    _childModified = true;
}

// New locally, or the new place of an entry moved here.
void ProcessDirectoryJob::analyzeNewLocalEntry(const SyncFileItemPtr &item, PathTuple path,
                                               const LocalInfo &localEntry,
                                               const RemoteInfo &serverEntry,
                                               const SyncJournalFileRecord &dbEntry,
                                               QueryMode recurseQueryServer)
{
    item->_instruction = TARVO_INSTRUCTION_NEW;
    item->_direction = SyncFileItem::Up;
    item->_checksumHeader.clear();
    item->_size = localEntry.size;
    item->_modtime = localEntry.modtime;
    item->_type = localEntry.isDirectory ? ItemTypeDirectory
        : localEntry.isVirtualFile       ? ItemTypeVirtualFile
                                         : ItemTypeFile;
    _childModified = true;

    const auto conflictRecord = _discoveryData->statedb->caseConflictRecordByBasePath(item->_file);
    if (isCaseClashRecord(conflictRecord)) {
        qCInfo(lcDiscovery) << "should ignore" << item->_file
                            << "has already a case clash conflict record" << conflictRecord._path;
        item->_instruction = TARVO_INSTRUCTION_IGNORE;
        keepSourceOfACaseOnlyRename(localEntry, path._local);
        return;
    }

    // A move keeps the inode: look for the journal's record of it.
    SyncJournalFileRecord base;
    if (!_discoveryData->statedb->getFileRecordByInode(localEntry.inode, &base)) {
        reportDatabaseError();
        return;
    }
    const bool isMove = isLocalMove(item, path, localEntry, base);

    const bool isE2eMove = isMove && (base.isE2eEncrypted() || isInsideEncryptedTree());
    const bool isOnlineOnly = vfsMode() == Vfs::WindowsCfApi
        && (localEntry.isDirectory
            || (vfs() && vfs()->isDehydratedPlaceholder(_discoveryData->localDir + path._local)));
    const bool refusedAsE2eMove = isE2eMove && isOnlineOnly;
    if (refusedAsE2eMove) {
        // The server cannot move the encrypted entry from here: bring the old one back.
        item->_instruction = TARVO_INSTRUCTION_NEW;
        item->_direction = SyncFileItem::Down;
        item->_isRestoration = true;
        item->_errorString = tr("Moved to invalid target, restoring");
    }

    if (!isMove || (isE2eMove && !isOnlineOnly)) {
        if (base.isValid() && base.isE2eEncrypted()) {
            item->_e2eEncryptionStatus
                = EncryptionStatusEnums::encryptionStatusFromDbStatus(base._e2eEncryptionStatus);
            item->_e2eEncryptionServerCapability
                = EncryptionStatusEnums::encryptionStatusFromApiVersion(
                    _discoveryData->account->capabilities().clientSideEncryptionVersion());
        }
        settleLocalNewPlaceholder(item, path, localEntry);
        finishLocalAnalysis(item, path, localEntry, serverEntry, dbEntry, recurseQueryServer);
        return;
    }
    analyzeLocalMove(item, path, localEntry, serverEntry, dbEntry, base, recurseQueryServer,
                     refusedAsE2eMove);
}

// A placeholder without a journal record: wiped when it is a dehydrated one, else left alone.
void ProcessDirectoryJob::settleLocalNewPlaceholder(const SyncFileItemPtr &item,
                                                    const PathTuple &path,
                                                    const LocalInfo &localEntry) const
{
    if (!localEntry.isVirtualFile)
        return;
    if (vfs() && vfs()->isDehydratedPlaceholder(_discoveryData->localDir + path._local)) {
        qCWarning(lcDiscovery) << "Wiping virtual file without db entry for" << path._local;
        item->_instruction = TARVO_INSTRUCTION_REMOVE;
        item->_direction = SyncFileItem::Down;
    } else {
        qCWarning(lcDiscovery) << "Virtual file without db entry for" << path._local
                               << "but looks odd, keeping";
        item->_instruction = TARVO_INSTRUCTION_IGNORE;
    }
}

// A placeholder's record holds the server's size and time, not those of the file on the disk,
// so the inode alone ties a local file to it: an inode that the file system gave a new file
// after the placeholder was deleted would take the server's file for the user's. A local entry
// is that placeholder only while it is one still: marked as a placeholder, a Cloud Files file
// that still carries the placeholder's mark (hydrated meanwhile; a new file never has one), or
// the one-byte suffix placeholder with its time, renamed without its suffix.
bool ProcessDirectoryJob::isStillPlaceholderOf(const LocalInfo &localEntry,
                                               const SyncJournalFileRecord &base) const
{
    if (localEntry.isVirtualFile)
        return true;
    switch (vfsMode()) {
    case Vfs::WindowsCfApi:
        return !localEntry.isMetadataMissing;
    case Vfs::WithSuffix:
        return localEntry.size == 1 && localEntry.modtime == base._modtime;
    default:
        return false;
    }
}

// The journal's record of the inode is the entry's old place when it moved here.
bool ProcessDirectoryJob::isLocalMove(const SyncFileItemPtr &item, const PathTuple &path,
                                      const LocalInfo &localEntry,
                                      const SyncJournalFileRecord &base)
{
    if (!base.isValid()) {
        qCInfo(lcDiscovery) << "Not a move, no item in db with inode" << localEntry.inode;
        return false;
    }
    if (base.isDirectory() != item->isDirectory()) {
        qCInfo(lcDiscovery) << "Not a move, types don't match" << base._type << item->_type
                            << localEntry.type;
        return false;
    }
    if (!localEntry.isDirectory && !base.isVirtualFile()
        && (base._modtime != localEntry.modtime || base._fileSize != localEntry.size)) {
        qCInfo(lcDiscovery) << "Not a move, mtime or size differs, "
                            << "modtime:" << base._modtime << localEntry.modtime << ", "
                            << "size:" << base._fileSize << localEntry.size;
        return false;
    }
    if (!localEntry.isDirectory && base.isVirtualFile()
        && !isStillPlaceholderOf(localEntry, base)) {
        qCInfo(lcDiscovery) << "Not a move, a plain file has the inode of a placeholder"
                            << base.path() << "modtime:" << base._modtime << localEntry.modtime
                            << "size:" << localEntry.size;
        return false;
    }
    const QString originalPath = base.path();
    // A change of case only is a rename on a file system that ignores case.
    const bool caseOnlyRename = Utility::fsCasePreserving()
        && originalPath.compare(path._local, Qt::CaseInsensitive) == 0
        && originalPath != path._local;
    if (FileSystem::fileExists(_discoveryData->localDir + originalPath) && !caseOnlyRename) {
        qCInfo(lcDiscovery) << "Not a move, base file still exists at" << originalPath;
        return false;
    }
    if (!base._checksumHeader.isEmpty() && item->_type == ItemTypeFile
        && base._type == ItemTypeFile) {
        if (computeLocalChecksum(base._checksumHeader, _discoveryData->localDir + path._original,
                                 item)) {
            qCInfo(lcDiscovery) << "checking checksum of potential rename " << path._original
                                << item->_checksumHeader << base._checksumHeader;
            if (item->_checksumHeader != base._checksumHeader) {
                qCInfo(lcDiscovery) << "Not a move, checksums differ";
                return false;
            }
        }
    }
    if (_discoveryData->hasRenameEntry(originalPath)) {
        qCInfo(lcDiscovery) << "Not a move, base path already renamed";
        return false;
    }
    // What the walk of the deleted old place decided for its contents is out already:
    // moving the folder on the server as well would take those decisions along.
    if (base.isDirectory() && _discoveryData->isDeletedDirectoryWalked(originalPath)) {
        qCInfo(lcDiscovery) << "Not a move, the deletion of the base folder was walked"
                            << originalPath;
        return false;
    }
    return true;
}

// The server must allow the move out of the old place and into the new one.
ProcessDirectoryJob::MoveRights
ProcessDirectoryJob::moveRightsOf(const SyncFileItemPtr &item,
                                  const SyncJournalFileRecord &base) const
{
    MoveRights rights;
    RemotePermissions destPerms = _rootPermissions;
    if (destPerms.isNull() && _dirItem)
        destPerms = _dirItem->_remotePerm;
    const RemotePermissions filePerms = base._remotePerm;
    const QString originalPath = base.path();
    const QString &folderOriginal = _currentFolder._original;
    rights.isRenameInPlace = originalPath.startsWith(folderOriginal)
        && originalPath.lastIndexOf(QLatin1Char('/')) == folderOriginal.size();
    rights.destinationNewOk = destPerms.isNull()
        || destPerms.hasPermission(item->isDirectory() ? RemotePermissions::MayAddFolders
                                                       : RemotePermissions::MayAddFiles);
    rights.destinationOk = rights.isRenameInPlace || rights.destinationNewOk;
    rights.sourceOk = filePerms.isNull()
        || filePerms.hasPermission(rights.isRenameInPlace ? RemotePermissions::MayRename
                                                          : RemotePermissions::MayMove);
    rights.isExternalStorage
        = filePerms.hasPermission(RemotePermissions::MountRoot) && base.isDirectory();
    rights.serverHasMountRootProperty = _discoveryData->account->serverHasMountRootProperty();
    return rights;
}

// Moved here from the place the journal knows: renamed on the server when it allows the move
// and its old place still holds what the journal knows.
void ProcessDirectoryJob::analyzeLocalMove(const SyncFileItemPtr &item, PathTuple &path,
                                           const LocalInfo &localEntry,
                                           const RemoteInfo &serverEntry,
                                           const SyncJournalFileRecord &dbEntry,
                                           const SyncJournalFileRecord &base,
                                           QueryMode recurseQueryServer, bool refusedAsE2eMove)
{
    const QString originalPath = base.path();
    const MoveRights rights = moveRightsOf(item, base);
    if (!rights.sourceOk || !rights.destinationOk
        || (rights.serverHasMountRootProperty && rights.isExternalStorage) || refusedAsE2eMove) {
        qCInfo(lcDiscovery) << "Move without permission to rename base file, "
                            << "source:" << rights.sourceOk << ", target:" << rights.destinationOk
                            << ", targetNew:" << rights.destinationNewOk
                            << ", isExternalStorage:" << rights.isExternalStorage
                            << ", serverHasMountRootProperty:" << rights.serverHasMountRootProperty
                            << ", base._remotePerm:" << base._remotePerm.toString()
                            << ", base.path():" << originalPath;

        // The new place is uploaded as new; its own rights are checked with it.
        settleLocalNewPlaceholder(item, path, localEntry);
        finishLocalAnalysis(item, path, localEntry, serverEntry, dbEntry, recurseQueryServer);

        if (rights.destinationNewOk && !rights.isExternalStorage && !refusedAsE2eMove)
            return;
        keepSourceOfRefusedMove(originalPath);
        return;
    }

    const auto [wasDeletedOnServer, deletedEtag]
        = _discoveryData->findAndCancelDeletedJob(originalPath);
    if (wasDeletedOnServer) {
        recurseQueryServer = deletedEtag == base._etag ? ParentNotChanged : NormalQuery;
        applyLocalRename(item, path, base);
        finishLocalAnalysis(item, path, localEntry, serverEntry, dbEntry, recurseQueryServer);
        return;
    }
    checkLocalRenameSourceOnServer(item, path, localEntry, base, rights.isRenameInPlace,
                                   recurseQueryServer);
}

// The old place of a refused move must not be removed on the server.
void ProcessDirectoryJob::keepSourceOfRefusedMove(const QString &originalPath)
{
    const bool wasDeleted = _discoveryData->findAndCancelDeletedJob(originalPath).first;
    if (wasDeleted) {
        qCInfo(lcDiscovery) << "Undid remove instruction on source" << originalPath;
        if (!_discoveryData->statedb->deleteFileRecord(originalPath, true))
            qCWarning(lcDiscovery)
                << "Failed to delete a file record from the local DB" << originalPath;
        _discoveryData->statedb->schedulePathForRemoteDiscovery(originalPath);
        // A folder above it renamed on either side gets its record under the new name in
        // this run (a rename here takes the source along on the server); that record must not
        // keep the ETag, or the source never comes down again.
        for (const auto direction : {SyncFileItem::Down, SyncFileItem::Up}) {
            const QString renamedPath = _discoveryData->adjustRenamedPath(originalPath, direction);
            if (renamedPath != originalPath)
                _discoveryData->statedb->schedulePathForRemoteDiscovery(renamedPath);
        }
        _discoveryData->anotherSyncNeeded = true;
    } else {
        qCInfo(lcDiscovery) << "Preventing future remove on source" << originalPath;
        _discoveryData->noRemoveFolders.insert(originalPath + QLatin1Char('/'), true);
    }
}

// The item renames the server's old place, as it is there after the server folder renames
// found so far, to the new one; it takes the journal's record of the old place.
void ProcessDirectoryJob::applyLocalRename(const SyncFileItemPtr &item, PathTuple &renamedPath,
                                           const SyncJournalFileRecord &base)
{
    const QString originalPath = base.path();
    const QString adjustedOriginalPath
        = _discoveryData->adjustRenamedPath(originalPath, SyncFileItem::Down);
    _discoveryData->localRenames.insert(originalPath, renamedPath._target);
    item->_renameTarget = renamedPath._target;
    renamedPath._server = adjustedOriginalPath;
    item->_file = renamedPath._server;
    renamedPath._original = originalPath;
    item->_originalFile = originalPath;
    item->_modtime = base._modtime;
    item->_inode = base._inode;
    item->_recordedAt = base._recordedAt;
    item->_instruction = TARVO_INSTRUCTION_RENAME;
    item->_direction = SyncFileItem::Up;
    item->_fileId = base._fileId;
    item->_remotePerm = base._remotePerm;
    item->_isShared = base._isShared;
    item->_sharedByMe = base._sharedByMe;
    item->_lastShareStateFetchedTimestamp = base._lastShareStateFetchedTimestamp;
    item->_etag = base._etag;
    item->_type = base._type;
    if (item->_type == ItemTypeVirtualFileDownload)
        item->_type = ItemTypeVirtualFile;
    if (item->_type == ItemTypeVirtualFileDehydration) {
        item->_type = ItemTypeFile;
        qCInfo(lcDiscovery) << "Changing item type from virtual to normal file" << item->_file;
    }
    qCInfo(lcDiscovery).nospace() << "Rename detected (up) " << item->_file << " -> "
                                  << item->_renameTarget;
}

// Only a rename when the old place still holds what the journal knows.
void ProcessDirectoryJob::checkLocalRenameSourceOnServer(
    const SyncFileItemPtr &item, PathTuple path, const LocalInfo &localEntry,
    const SyncJournalFileRecord &base, bool isRenameInPlace, QueryMode recurseQueryServer)
{
    const QString originalPath = base.path();
    ++_pendingAsyncJobs;
    QString serverOriginalPath = _discoveryData->remoteFolder
        + _discoveryData->adjustRenamedPath(originalPath, SyncFileItem::Down);
    if (base.isVirtualFile() && isVfsWithSuffix())
        chopVirtualFileSuffix(serverOriginalPath);
    // For a folder the ETag alone cannot tell: it changes with what the folder holds, so the
    // server's id of what is at the old place must still be the recorded folder's, or the move
    // would carry another entry (a file put there meanwhile) to the new name.
    const auto decide
        = [=](const HttpResult<QByteArray> &etag, const QByteArray &serverFileId) {
              PathTuple itemPath = path;
              QueryMode recurse = recurseQueryServer;
              const bool anotherEntry = !serverFileId.isEmpty() && !base._fileId.isEmpty()
                  && serverFileId != base._fileId;
              if (!etag || anotherEntry || (*etag != base._etag && !item->isDirectory())
                  || _discoveryData->hasRenameEntry(originalPath)
                  || (isAnyParentBeingRestored(originalPath) && !isRenameInPlace)) {
                  qCInfo(lcDiscovery)
                      << "Can't rename because the etag has changed or the directory is gone "
                         "or we are restoring one of the file's parents."
                      << originalPath;
                  settleLocalNewPlaceholder(item, itemPath, localEntry);
              } else {
                  _discoveryData->findAndCancelDeletedJob(originalPath);
                  applyLocalRename(item, itemPath, base);
                  recurse = *etag == base._etag ? ParentNotChanged : NormalQuery;
              }
              processFileFinalize(item, itemPath, item->isDirectory(), NormalQuery, recurse);
              --_pendingAsyncJobs;
              scheduleDirectoryJobsLater();
          };
    if (item->isDirectory()) {
        auto *job = new PropfindJob(_discoveryData->account, serverOriginalPath, this);
        job->setProperties({"getetag", WebDav::tlProperty("id")});
        connect(job, &PropfindJob::result, this, [decide](const QVariantMap &values) {
            const QByteArray text = values.value(QStringLiteral("getetag")).toString().toUtf8();
            const QByteArray parsed = parseEtag(text.constData());
            decide(parsed.isEmpty() ? text : parsed,
                   values.value(QStringLiteral("id")).toString().toUtf8());
        });
        connect(job, &PropfindJob::finishedWithError, this, [decide](QNetworkReply *reply) {
            decide(
                HttpError{reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
                                : 0,
                          reply ? reply->errorString() : QString()},
                {});
        });
        job->start();
        return;
    }
    auto *job = new RequestEtagJob(_discoveryData->account, serverOriginalPath, this);
    connect(job, &RequestEtagJob::finishedWithResult, this,
            [decide](const HttpResult<QByteArray> &etag) { decide(etag, {}); });
    job->start();
}

// The decisions every analysed name ends with, then the name's item goes out.
void ProcessDirectoryJob::finishLocalAnalysis(const SyncFileItemPtr &item, const PathTuple &path,
                                              const LocalInfo &localEntry,
                                              const RemoteInfo &serverEntry,
                                              const SyncJournalFileRecord &dbEntry,
                                              QueryMode recurseQueryServer)
{
    const bool recurse = recursesInto(item, localEntry, serverEntry);
    refuseInvalidModtime(item);
    if (item->_type != ItemTypeVirtualFile)
        refuseFileOpenInEditor(item, path);
    takeFolderEncryptionFromJournal(item, dbEntry, serverEntry);

    if (folderEncryptionUnfinished(item, localEntry, serverEntry, dbEntry)) {
        qCInfo(lcDiscovery) << "Folder" << item->_file
                            << "is not encrypted on the server yet; finishing its encryption";
        item->_instruction = TARVO_INSTRUCTION_NEW;
        item->_direction = SyncFileItem::Up;
    }

    if (localEntry.isPermissionsInvalid && item->_instruction == TARVO_INSTRUCTION_NONE) {
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        item->_direction = SyncFileItem::Down;
    }
    item->_isPermissionsInvalid = localEntry.isPermissionsInvalid;

    QueryMode recurseQueryLocal = ParentDontExist;
    if (_queryLocal == ParentNotChanged) {
        recurseQueryLocal = ParentNotChanged;
    } else if (localEntry.isDirectory || item->_instruction == TARVO_INSTRUCTION_RENAME) {
        recurseQueryLocal = NormalQuery;
    }
    processFileFinalize(item, path, recurse, recurseQueryLocal, recurseQueryServer);
}

bool ProcessDirectoryJob::recursesInto(const SyncFileItemPtr &item, const LocalInfo &localEntry,
                                       const RemoteInfo &serverEntry) const
{
    bool recurse = item->isDirectory() || localEntry.isDirectory || serverEntry.isDirectory;
    if (item->_instruction == TARVO_INSTRUCTION_CONFLICT && !item->isDirectory())
        recurse = false;
    if (_queryLocal != NormalQuery && _queryServer != NormalQuery)
        recurse = false;
    if (localEntry.isPermissionsInvalid)
        recurse = true;
    return recurse;
}

void ProcessDirectoryJob::refuseInvalidModtime(const SyncFileItemPtr &item)
{
    if ((item->_direction == SyncFileItem::Down || item->_instruction == TARVO_INSTRUCTION_CONFLICT
         || item->_instruction == TARVO_INSTRUCTION_NEW
         || item->_instruction == TARVO_INSTRUCTION_SYNC)
        && !isValidModtime(item->_modtime)) {
        item->_instruction = TARVO_INSTRUCTION_ERROR;
        item->_errorString = tr("Cannot sync due to invalid modification time");
        item->_status = SyncFileItem::NormalError;
    }
}

// A program known to block the transfer holds the file open: tried again a little later.
void ProcessDirectoryJob::refuseFileOpenInEditor(const SyncFileItemPtr &item, const PathTuple &path)
{
    const QStringList editors = editorsKeepingFileOpen(item, path);
    if (editors.isEmpty())
        return;
    item->_instruction = TARVO_INSTRUCTION_ERROR;
    const QString editorsText = editors.join(QLatin1String(", "));
    qCInfo(lcDiscovery) << "Failed, because it is open in the editor." << item->_file << "direction"
                        << item->_direction << editorsText;
    item->_errorString
        = tr("Could not upload file, because it is open in \"%1\".").arg(editorsText);
    item->_status = SyncFileItem::SoftError;
    _discoveryData->anotherSyncNeeded = true;
    _discoveryData->filesNeedingScheduledSync.insert(path._original, openInEditorRetrySeconds);
}

void ProcessDirectoryJob::takeFolderEncryptionFromJournal(const SyncFileItemPtr &item,
                                                          const SyncJournalFileRecord &dbEntry,
                                                          const RemoteInfo &serverEntry) const
{
    if (!item->isDirectory() || !dbEntry.isValid())
        return;
    // A folder synced as a plain one that the server now marks encrypted (what a folder
    // encryption that stopped after the flag leaves) is taken as encrypted, as a journal that
    // never knew the folder takes it: otherwise new files would go up into it in clear.
    if (!dbEntry.isE2eEncrypted() && serverEntry.isValid() && serverEntry.isDirectory
        && serverEntry.isE2eEncrypted) {
        qCInfo(lcDiscovery) << "Folder" << item->_file
                            << "is end-to-end encrypted on the server; the journal knew it as a "
                               "plain folder";
        return;
    }
    item->_e2eEncryptionStatus
        = EncryptionStatusEnums::encryptionStatusFromDbStatus(dbEntry._e2eEncryptionStatus);
    if (item->isEncrypted()) {
        item->_e2eEncryptionServerCapability
            = EncryptionStatusEnums::encryptionStatusFromApiVersion(
                _discoveryData->account->capabilities().clientSideEncryptionVersion());
    }
}

// A folder made under its encrypted name whose encryption did not follow: its files would wait
// for it for ever. Made again in place, it keeps its entry in the parent's metadata and gets
// its flag and metadata.
bool ProcessDirectoryJob::folderEncryptionUnfinished(const SyncFileItemPtr &item,
                                                     const LocalInfo &localEntry,
                                                     const RemoteInfo &serverEntry,
                                                     const SyncJournalFileRecord &dbEntry) const
{
    const bool localFolder = localEntry.isDirectory
        || (_queryLocal == ParentNotChanged && dbEntry.isValid() && dbEntry.isDirectory());
    return localFolder && serverEntry.isValid() && serverEntry.isDirectory
        && serverEntry.isE2eFlagMissing
        && (item->_instruction == TARVO_INSTRUCTION_NONE
            || item->_instruction == TARVO_INSTRUCTION_UPDATE_METADATA);
}

// ---------------------------------------------------------------------------------------
// Both sides changed, new on the server, and the end of every item

void ProcessDirectoryJob::processFileConflict(const SyncFileItemPtr &item, const PathTuple &path,
                                              const LocalInfo &localEntry,
                                              const RemoteInfo &serverEntry,
                                              const SyncJournalFileRecord &dbEntry)
{
    item->_previousSize = localEntry.size;
    item->_previousModtime = localEntry.modtime;

    if (serverEntry.isDirectory && localEntry.isDirectory) {
        // Folders do not conflict: only their metadata is recorded.
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        return;
    }

    // A conflict with a placeholder is settled by downloading the server's file.
    if (dbEntry.isVirtualFile() || localEntry.isVirtualFile)
        item->_type = ItemTypeVirtualFileDownload;

    if (serverEntry.checksumHeader.isEmpty()) {
        decideConflictWithoutChecksum(item, localEntry, serverEntry, dbEntry);
        return;
    }

    // An upload that reached the server while its reply was lost leaves the same content.
    const auto up = _discoveryData->statedb->getUploadInfo(path._original);
    if (up._valid && up._contentChecksum == serverEntry.checksumHeader) {
        // A file rewritten in the second of its time keeps its time and size: its content
        // tells whether it is still what went up.
        const auto here = SyncFileItemPtr::create();
        if (up._modtime == localEntry.modtime && up._size == localEntry.size
            && computeLocalChecksum(up._contentChecksum, _discoveryData->localDir + path._local,
                                    here)
            && here->_checksumHeader == up._contentChecksum) {
            item->_instruction = TARVO_INSTRUCTION_NONE;
        } else {
            // Edited again since: what goes up is the file here, not what the server holds,
            // whose checksum the upload would otherwise send along.
            item->_instruction = TARVO_INSTRUCTION_SYNC;
            item->_checksumHeader.clear();
            item->_size = localEntry.size;
            item->_modtime = localEntry.modtime;
        }
        item->_direction = SyncFileItem::Up;
        recordServerEntryOfUpload(item, path, serverEntry);
        qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_SYNC: File" << item->_file
                             << "if (up._valid && up._contentChecksum == "
                                "serverEntry.checksumHeader)";
        qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_SYNC: up._valid:" << up._valid
                             << "up._contentChecksum:" << up._contentChecksum
                             << "serverEntry.checksumHeader:" << serverEntry.checksumHeader;
        return;
    }

    item->_instruction = TARVO_INSTRUCTION_CONFLICT;
    item->_direction = SyncFileItem::None;
    qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_CONFLICT: File" << item->_file
                         << "if (!serverEntry.checksumHeader.isEmpty())";
    qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_SYNC: File" << item->_file
                         << "if (!up._valid && up._contentChecksum != "
                            "serverEntry.checksumHeader)";
    qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_SYNC: up._valid:" << up._valid
                         << "up._contentChecksum:" << up._contentChecksum
                         << "serverEntry.checksumHeader:" << serverEntry.checksumHeader;
}

// Without the server's checksum only size and times tell whether both sides hold the same.
void ProcessDirectoryJob::decideConflictWithoutChecksum(const SyncFileItemPtr &item,
                                                        const LocalInfo &localEntry,
                                                        const RemoteInfo &serverEntry,
                                                        const SyncJournalFileRecord &dbEntry) const
{
    if (serverEntry.size != localEntry.size || serverEntry.modtime != localEntry.modtime
        || (dbEntry.isValid() && dbEntry._modtime != localEntry.modtime)) {
        item->_instruction = TARVO_INSTRUCTION_CONFLICT;
        item->_direction = SyncFileItem::None;
    } else {
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        item->_direction = SyncFileItem::Down;
    }
    qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_CONFLICT: File" << item->_file
                         << "if (serverEntry.checksumHeader.isEmpty())";
    qCDebug(lcDiscovery) << "TARVO_INSTRUCTION_CONFLICT: serverEntry.size:" << serverEntry.size
                         << "localEntry.size:" << localEntry.size
                         << "serverEntry.modtime:" << serverEntry.modtime
                         << "localEntry.modtime:" << localEntry.modtime;
}

// The server holds what this client uploaded: the journal takes the server's entry.
void ProcessDirectoryJob::recordServerEntryOfUpload(const SyncFileItemPtr &item,
                                                    const PathTuple &path,
                                                    const RemoteInfo &serverEntry)
{
    SyncJournalFileRecord rec;
    if (_discoveryData->statedb->getFileRecord(path._original, &rec)) {
        rec._path = path._original.toUtf8();
        rec._etag = serverEntry.etag;
        rec._fileId = serverEntry.fileId;
        rec._modtime = serverEntry.modtime;
        rec._type = item->_type;
        rec._fileSize = serverEntry.size;
        rec._remotePerm = serverEntry.remotePerm;
        rec._isShared = serverEntry.remotePerm.hasPermission(RemotePermissions::Shared)
            || serverEntry.sharedByMe;
        rec._sharedByMe = serverEntry.sharedByMe;
        rec._lastShareStateFetchedTimestamp = QDateTime::currentMSecsSinceEpoch();
        rec._checksumHeader = serverEntry.checksumHeader;
        // The file here goes up again: should the run end before, its record must not pass
        // for it where it kept the time and size of what the server holds.
        rec._recordedAt = item->_instruction == TARVO_INSTRUCTION_SYNC ? rec._modtime : 0;
        const auto written = _discoveryData->statedb->setFileRecord(rec);
        if (!written) {
            qCWarning(lcDiscovery) << "Error when setting the file record to the database"
                                   << rec._path << written.error();
        }
    }
}

void ProcessDirectoryJob::postProcessServerNew(const SyncFileItemPtr &item, PathTuple &path,
                                               const LocalInfo &localEntry,
                                               const RemoteInfo &serverEntry,
                                               const SyncJournalFileRecord &dbEntry)
{
    if (item->isDirectory()) {
        ++_pendingAsyncJobs;
        QPointer<ProcessDirectoryJob> self(this);
        _discoveryData->checkSelectiveSyncNewFolder(
            path._server, serverEntry.remotePerm, [=](bool leftOut) {
                if (!self)
                    return;
                --_pendingAsyncJobs;
                if (!leftOut)
                    processFileAnalyzeLocalInfo(item, path, localEntry, serverEntry, dbEntry,
                                                _queryServer);
                scheduleDirectoryJobsLater();
            });
        return;
    }

    if (!localEntry.isValid() && item->_type == ItemTypeFile && vfsMode() != Vfs::Off
        && _pinState != PinState::AlwaysLocal && !FileSystem::isExcludeFile(item->_file)) {
        item->_type = ItemTypeVirtualFile;
        if (isVfsWithSuffix())
            addVirtualFileSuffix(path._original);
    }
    // A placeholder has the size of the clear content, which hydration does not change.
    if (vfsMode() != Vfs::Off && !item->_encryptedFileName.isEmpty())
        item->_size = serverEntry.size - e2eTagSize;

    processFileAnalyzeLocalInfo(item, path, localEntry, serverEntry, dbEntry, _queryServer);
}

void ProcessDirectoryJob::processFileFinalize(const SyncFileItemPtr &item, PathTuple path,
                                              bool recurse, QueryMode recurseQueryLocal,
                                              QueryMode recurseQueryServer)
{
    if (item->isEncrypted()
        && !_discoveryData->account->capabilities().clientSideEncryptionAvailable()) {
        item->_instruction = TARVO_INSTRUCTION_IGNORE;
        item->_direction = SyncFileItem::None;
        // An entry this client cannot read keeps its folder from being removed, as any
        // ignored entry does.
        _childIgnored = true;
        emit _discoveryData->itemDiscovered(item);
        return;
    }

    if (isVfsWithSuffix())
        addPlaceholderSuffixes(item, path);
    if (Vfs *backend = vfs())
        checkPlaceholderState(item, path, backend);
    followFolderRename(item, path);
    logDiscovered(item);

    if (item->isDirectory() && item->_instruction == TARVO_INSTRUCTION_SYNC)
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;

    const bool removed = item->_instruction == TARVO_INSTRUCTION_REMOVE;
    if (checkPermissions(item) && (recurse || (item->isDirectory() && item->_isRestoration))) {
        auto *job = new ProcessDirectoryJob(path, item, recurseQueryLocal, recurseQueryServer,
                                            _lastSyncTimestamp, this);
        job->setInsideEncryptedTree(isInsideEncryptedTree() || item->isEncrypted());
        if (removed) {
            job->setParent(_discoveryData);
            _discoveryData->enqueueDirectoryToDelete(path._original, job);
        } else {
            connect(job, &ProcessDirectoryJob::finished, this,
                    &ProcessDirectoryJob::subJobFinished);
            _queuedJobs.push_back(job);
        }
        return;
    }

    // A placeholder made again for a deleted file counts as deleted for rename detection, and
    // so does a file that goes up again because the server lost it.
    if (removed
        || (item->_type == ItemTypeVirtualFile && item->_instruction == TARVO_INSTRUCTION_NEW)
        || (item->_isRestoration && item->_instruction == TARVO_INSTRUCTION_NEW
            && item->_direction == SyncFileItem::Up)) {
        _discoveryData->deletedItems[path._original] = item;
    }
    emit _discoveryData->itemDiscovered(item);
}

// In the suffix mode a placeholder's names carry the suffix, a dehydration renames onto it.
void ProcessDirectoryJob::addPlaceholderSuffixes(const SyncFileItemPtr &item, PathTuple &path) const
{
    if (item->_type == ItemTypeVirtualFile) {
        addVirtualFileSuffix(path._target);
        if (item->_instruction == TARVO_INSTRUCTION_RENAME)
            addVirtualFileSuffix(item->_renameTarget);
        else
            addVirtualFileSuffix(item->_file);
    }
    if (item->_type == ItemTypeVirtualFileDehydration
        && item->_instruction == TARVO_INSTRUCTION_SYNC && item->_renameTarget.isEmpty()) {
        item->_renameTarget = item->_file;
        addVirtualFileSuffix(item->_renameTarget);
    }
}

// An unchanged entry whose placeholder state on disk is off is brought in line.
void ProcessDirectoryJob::checkPlaceholderState(const SyncFileItemPtr &item, const PathTuple &path,
                                                Vfs *backend) const
{
    const bool fileOrFolder = item->_type == ItemTypeFile || item->_type == ItemTypeDirectory;
    const QString localPath = _discoveryData->localDir + path._local;
    if (fileOrFolder && item->_instruction == TARVO_INSTRUCTION_NONE
        && !backend->isPlaceHolderInSync(localPath)) {
        item->_instruction = TARVO_INSTRUCTION_UPDATE_VFS_METADATA;
    }
    // Shortcuts are only made placeholders where placeholders exist: without virtual files
    // every unchanged shortcut would be dehydrated again on every run.
    if (backend->mode() != Vfs::Off && fileOrFolder && item->_instruction == TARVO_INSTRUCTION_NONE
        && FileSystem::isLnkFile(localPath)) {
        item->_instruction = TARVO_INSTRUCTION_SYNC;
        item->_direction = SyncFileItem::Down;
        item->_type = ItemTypeVirtualFileDehydration;
    }
}

// Below a folder renamed in this run: the entry moves with it.
void ProcessDirectoryJob::followFolderRename(const SyncFileItemPtr &item, const PathTuple &path)
{
    if (path._original == path._target
        || (item->_instruction != TARVO_INSTRUCTION_NONE
            && item->_instruction != TARVO_INSTRUCTION_UPDATE_METADATA
            && item->_instruction != TARVO_INSTRUCTION_UPDATE_VFS_METADATA)) {
        return;
    }
    if (ASSERT(_dirItem && _dirItem->_instruction == TARVO_INSTRUCTION_RENAME)) {
        if (_dirItem->_direction == SyncFileItem::Down)
            _discoveryData->remoteRenames.insert(path._original, path._target);
        else
            _discoveryData->localRenames.insert(path._original, path._target);
        item->_direction = _dirItem->_direction;
    }
    item->_instruction = TARVO_INSTRUCTION_RENAME;
    item->_renameTarget = path._target;
}

// Entries with nothing to transfer are logged at debug level only.
void ProcessDirectoryJob::logDiscovered(const SyncFileItemPtr &item)
{
    const auto instruction = item->_instruction;
    if (instruction == TARVO_INSTRUCTION_NONE || instruction == TARVO_INSTRUCTION_IGNORE
        || instruction == TARVO_INSTRUCTION_UPDATE_METADATA) {
        qCDebug(lcDiscovery) << "discovered" << item->_file << item->_instruction
                             << item->_direction << item->_type;
    } else {
        qCInfo(lcDiscovery) << "discovered" << item->_file << item->_instruction << item->_direction
                            << item->_type;
    }
}

void ProcessDirectoryJob::refuseNewFolder(const SyncFileItemPtr &item)
{
    qCWarning(lcDiscovery) << "checkForPermission: ERROR" << item->_file;
    item->_instruction = TARVO_INSTRUCTION_ERROR;
    item->_errorString = tr("Not allowed because you don't have permission to add subfolders to "
                            "that folder");
    const QString localPath = _discoveryData->localDir + item->_file;
    qCWarning(lcDiscovery) << "unexpected new folder in a read-only folder will be made read-write"
                           << localPath;
    FileSystem::setFolderPermissions(localPath, FileSystem::FolderPermissions::ReadWrite);
    emit _discoveryData->remnantReadOnlyFolderDiscovered(item);
}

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
// Exclusion, selective sync and permissions

bool ProcessDirectoryJob::handleExcluded(const QString &path, const Entries &entries,
                                         const EntriesMap &allEntries, bool isHidden)
{
    const auto &localEntry = entries.localEntry;
    const bool isDirectory = localEntry.isDirectory || entries.serverEntry.isDirectory;

    auto excluded = excludedByPatternOrSpaces(path, isDirectory);
    // A partial download of this engine goes with its folder, also where its name is another
    // rule's as well (the download of "#notes" is ".#notes.~<hex>", an editor's lock file name).
    if (excluded == TARVO_EXCLUDE_IGNORE_LIST && !isDirectory && isPartialDownloadName(path))
        excluded = TARVO_EXCLUDE_REMOVABLE;
    bool isInvalidPattern = false;
    if (excluded == TARVO_EXCLUDE_NONE
        && !_discoveryData->invalidFilenamePattern.pattern().isEmpty()
        && path.contains(_discoveryData->invalidFilenamePattern)) {
        excluded = TARVO_EXCLUDE_INVALID_CHARS;
        isInvalidPattern = true;
    } else if (excluded == TARVO_EXCLUDE_NONE && _discoveryData->ignoreHiddenFiles && isHidden) {
        excluded = TARVO_EXCLUDE_HIDDEN;
    }

    const QString &localName = localEntry.name;
    const ForbiddenMatch forbidden = forbiddenPartsOf(localName);
    if (excluded == TARVO_EXCLUDE_NONE && !localName.isEmpty()
        && (_discoveryData->serverBlacklistedFiles.contains(localName) || forbidden.any())) {
        excluded = TARVO_EXCLUDE_SERVER_BLACKLISTED;
    }

    if (excluded == TARVO_EXCLUDE_NONE && !localEntry.isSymLink)
        return false;

    if (excluded == TARVO_EXCLUDE_SILENT || excluded == TARVO_EXCLUDE_REMOVABLE) {
        emit _discoveryData->silentlyExcluded(path);
        return true;
    }

    auto item = SyncFileItemPtr::create();
    item->_file = path;
    item->_originalFile = path;
    item->_instruction = TARVO_INSTRUCTION_IGNORE;

    if (excluded == TARVO_EXCLUDE_CASE_CLASH_CONFLICT
        && canRemoveCaseClashConflictedCopy(path, allEntries)) {
        item->_instruction = TARVO_INSTRUCTION_REMOVE;
        item->_direction = SyncFileItem::Down;
        emit _discoveryData->itemDiscovered(item);
        return true;
    }

    if (localEntry.isSymLink) {
        item->_errorString = tr("Symbolic links are not supported in syncing.");
    } else {
        describeExclusion(item, excluded, localName, isDirectory, isInvalidPattern, forbidden);
    }

    if (_dirItem) {
        if (item->_status == SyncFileItem::FileNameInvalid)
            _dirItem->_isAnyInvalidCharChild = true;
        if (item->_status == SyncFileItem::FileNameClash)
            _dirItem->_isAnyCaseClashChild = true;
    }
    _childIgnored = true;
    const bool invalidName = item->_status == SyncFileItem::FileNameInvalid
        || item->_status == SyncFileItem::FileNameInvalidOnServer;
    if (invalidName && !_discoveryData->reportsInvalidName(_currentFolder._original))
        return true;
    emit _discoveryData->itemDiscovered(item);
    return true;
}

// The exclude rules, then spaces at either end of the name, which a user may accept.
TARVO_EXCLUDE_TYPE ProcessDirectoryJob::excludedByPatternOrSpaces(const QString &path,
                                                                  bool isDirectory) const
{
    auto excluded = _discoveryData->excludes ? _discoveryData->excludes->traversalPatternMatch(
                        path, isDirectory ? ItemTypeDirectory : ItemTypeFile)
                                             : TARVO_EXCLUDE_NONE;

    const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (excluded == TARVO_EXCLUDE_NONE) {
        const bool leading = fileName.startsWith(QLatin1Char(' '));
        const bool trailing = fileName.endsWith(QLatin1Char(' '));
        if (leading && trailing) {
            excluded = TARVO_EXCLUDE_LEADING_AND_TRAILING_SPACE;
        } else if (trailing) {
            excluded = TARVO_EXCLUDE_TRAILING_SPACE;
        } else if (leading) {
            excluded = TARVO_EXCLUDE_LEADING_SPACE;
        }
    }

    if ((excluded == TARVO_EXCLUDE_TRAILING_SPACE || excluded == TARVO_EXCLUDE_LEADING_SPACE
         || excluded == TARVO_EXCLUDE_LEADING_AND_TRAILING_SPACE)
        && _discoveryData->acceptedInvalidFileNames.contains(_discoveryData->localDir + path)) {
        excluded = TARVO_EXCLUDE_NONE;
    }
    return excluded;
}

ProcessDirectoryJob::ForbiddenMatch
ProcessDirectoryJob::forbiddenPartsOf(const QString &localName) const
{
    // The name up to its first dot, and after its last dot when it has one.
    const qsizetype firstDot = localName.indexOf(QLatin1Char('.'));
    const QString baseName = firstDot < 0 ? localName : localName.left(firstDot);
    ForbiddenMatch match;
    match.extensionText
        = firstDot < 0 ? QString() : localName.mid(localName.lastIndexOf(QLatin1Char('.')) + 1);

    match.filename = _forbiddenNames.names.contains(localName);
    match.basename = _forbiddenNames.basenames.contains(baseName);
    match.extension = _forbiddenNames.extensions.contains(match.extensionText);
    for (const auto &character : std::as_const(_forbiddenNames.characters)) {
        if (!character.isEmpty() && localName.contains(character)) {
            match.character = character;
            break;
        }
    }
    return match;
}

// The user's text and the item's status for an excluded name.
void ProcessDirectoryJob::describeExclusion(const SyncFileItemPtr &item,
                                            TARVO_EXCLUDE_TYPE excluded, const QString &localName,
                                            bool isDirectory, bool isInvalidPattern,
                                            const ForbiddenMatch &forbidden) const
{
    switch (excluded) {
    case TARVO_EXCLUDE_IGNORE_LIST:
        item->_errorString = tr("File is listed on the ignore list.");
        break;
    case TARVO_EXCLUDE_INVALID_CHARS:
        item->_errorString = invalidNameMessage(item->_file, isDirectory, isInvalidPattern);
        item->_status = SyncFileItem::FileNameInvalid;
        break;
    case TARVO_EXCLUDE_TRAILING_SPACE:
        item->_errorString = tr("Filename contains trailing spaces.");
        item->_status = SyncFileItem::FileNameInvalid;
        break;
    case TARVO_EXCLUDE_LEADING_SPACE:
        item->_errorString = tr("Filename contains leading spaces.");
        item->_status = SyncFileItem::FileNameInvalid;
        break;
    case TARVO_EXCLUDE_LEADING_AND_TRAILING_SPACE:
        item->_errorString = tr("Filename contains leading and trailing spaces.");
        item->_status = SyncFileItem::FileNameInvalid;
        break;
    case TARVO_EXCLUDE_LONG_FILENAME:
        item->_errorString = longNameMessage(item->_file, localName);
        item->_status = SyncFileItem::FileNameInvalid;
        break;
    case TARVO_EXCLUDE_HIDDEN:
        item->_errorString = tr("File/Folder is ignored because it's hidden.");
        break;
    case TARVO_EXCLUDE_CONFLICT_FILE:
        item->_errorString
            = tr("Conflict: Server version downloaded, local copy renamed and not uploaded.");
        item->_status = SyncFileItem::Conflict;
        break;
    case TARVO_EXCLUDE_CASE_CLASH_CONFLICT:
        item->_errorString
            = tr("Case Clash Conflict: Server file downloaded and renamed to avoid clash.");
        item->_status = SyncFileItem::FileNameClash;
        break;
    case TARVO_EXCLUDE_SERVER_BLACKLISTED:
        item->_errorString = serverBlacklistMessage(forbidden);
        item->_status = SyncFileItem::FileNameInvalidOnServer;
        break;
    case TARVO_EXCLUDE_NONE:
    case TARVO_EXCLUDE_SILENT:
    case TARVO_EXCLUDE_REMOVABLE:
    case TARVO_EXCLUDE_STAT_FAILED:
    case TARVO_EXCLUDE_CANNOT_ENCODE:
        break;
    }
}

QString ProcessDirectoryJob::invalidNameMessage(const QString &file, bool isDirectory,
                                                bool isInvalidPattern) const
{
    if (file.endsWith(QLatin1Char('.')))
        return tr("File names ending with a period are not supported on this file system.");
    const QString entityName = isDirectory
        //: name of folder entity to use when warning about invalid name
        ? tr("Folder")
        //: name of folder entity to use when warning about invalid name
        : tr("File");
    static const QString invalidCharacters = QStringLiteral("\\:?*\"<>|");
    const auto found = std::find_if(invalidCharacters.cbegin(), invalidCharacters.cend(),
                                    [&](QChar character) { return file.contains(character); });
    const auto control = std::find_if(file.cbegin(), file.cend(),
                                      [](QChar character) { return character.unicode() < 32; });
    if (found != invalidCharacters.cend()) {
        //: folder or file impossible to sync due to an invalid name, placeholders
        //: will be file or folder and the invalid character
        return tr("%1 name containing the character \"%2\" is not supported on this "
                  "file system.")
            .arg(entityName, QString(*found));
    }
    if (control != file.cend()) {
        // Invisible in the text itself: named by its code.
        //: folder or file impossible to sync due to a control character in its
        //: name, placeholders will be file or folder and the character's code
        return tr("%1 name containing the control character U+%2 is not supported "
                  "on this file system.")
            .arg(entityName,
                 QStringLiteral("%1").arg(control->unicode(), 4, 16, QLatin1Char('0')).toUpper());
    }
    if (isInvalidPattern)
        return tr("%1 name contains at least one invalid character").arg(entityName);
    return tr("%1 name is a reserved name on this file system.").arg(entityName);
}

// Short enough in characters, too long in bytes: say which limit it is.
QString ProcessDirectoryJob::longNameMessage(const QString &path, const QString &localName) const
{
    const qsizetype bytes = localName.isEmpty()
        ? path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8().size()
        : localName.toUtf8().size();
    const int limit = _discoveryData->excludes->maxNameBytes();
    return bytes > limit ? tr("Filename is too long for the local file system: %1 bytes, where "
                              "at most %2 are possible.")
                               .arg(bytes)
                               .arg(limit)
                         : tr("Filename is too long.");
}

QString ProcessDirectoryJob::serverBlacklistMessage(const ForbiddenMatch &forbidden) const
{
    // Later findings name the more specific reason.
    QString reason;
    if (forbidden.filename)
        reason = tr("Reason: the entire filename is forbidden.");
    if (forbidden.basename)
        reason = tr("Reason: the filename has a forbidden base name (filename start).");
    if (forbidden.extension)
        reason
            = tr("Reason: the file has a forbidden extension (.%1).").arg(forbidden.extensionText);
    if (forbidden.hasCharacter())
        reason = tr("Reason: the filename contains a forbidden character (%1).")
                     .arg(forbidden.character);
    const QString text = tr("The filename is blacklisted on the server.");
    return reason.isEmpty() ? text : QStringLiteral("%1 %2").arg(text, reason);
}

bool ProcessDirectoryJob::canRemoveCaseClashConflictedCopy(const QString &path,
                                                           const EntriesMap &allEntries)
{
    const auto conflictRecord
        = _discoveryData->statedb->caseConflictRecordByPath(QString::fromUtf8(path.toUtf8()));
    const QString originalName = QFileInfo(_discoveryData->localDir + QLatin1Char('/')
                                           + QString::fromUtf8(conflictRecord._initialBasePath))
                                     .fileName();

    if (allEntries.find(originalName) == allEntries.end()) {
        qCDebug(lcDiscovery) << "original entry:" << originalName
                             << "is no longer on the server, remove conflicted copy:" << path;
        return true;
    }

    int clashes = 0;
    bool twinLeaving = false;
    for (const auto &[name, entry] : allEntries) {
        if (name.compare(originalName, Qt::CaseInsensitive) != 0)
            continue;
        // The other name, synced and now gone from one side, goes from the other in this run.
        if (name != originalName && _queryLocal == NormalQuery && entry.dbEntry.isValid()
            && entry.localEntry.isValid() != entry.serverEntry.isValid())
            twinLeaving = true;
        // A twin only here (a folder the server removed that stays for what it holds, or one
        // not uploaded yet) still keeps the server's name from being made here.
        const bool onServer = !entry.serverEntry.name.isNull();
        if (onServer || (name != originalName && entry.localEntry.isValid()))
            ++clashes;
    }
    if (clashes >= 2) {
        // The clash ends with this run: the listing of the next one judges the copy.
        if (twinLeaving)
            _discoveryData->anotherSyncNeeded = true;
        return false;
    }
    qCDebug(lcDiscovery) << "original entry:" << originalName
                         << "is present on the server, but there is no case-clas conflict anymore, "
                            "remove conflicted copy:"
                         << path;
    _discoveryData->anotherSyncNeeded = true;
    return true;
}

void ProcessDirectoryJob::processBlacklisted(const PathTuple &path, const LocalInfo &localEntry,
                                             const SyncJournalFileRecord &dbEntry)
{
    if (!localEntry.isValid())
        return;

    auto item = SyncFileItem::fromSyncJournalFileRecord(dbEntry);
    item->_file = path._target;
    item->_originalFile = path._original;
    item->_inode = localEntry.inode;
    item->_isSelectiveSync = true;

    if (dbEntry.isValid()
        && ((dbEntry._modtime == localEntry.modtime && dbEntry._fileSize == localEntry.size)
            || (localEntry.isDirectory && dbEntry.isDirectory()))) {
        // The unchanged local copy of a deselected entry goes.
        item->_instruction = TARVO_INSTRUCTION_REMOVE;
        item->_direction = SyncFileItem::Down;
    } else {
        // Local changes and new local entries are kept.
        item->_instruction = TARVO_INSTRUCTION_IGNORE;
        item->_status = SyncFileItem::FileIgnored;
        item->_errorString = tr("Ignored because of the \"choose what to sync\" blacklist");
        qCInfo(lcDiscovery) << item->_errorString << item->_file << "direction" << item->_direction;
        _childIgnored = true;
    }

    qCInfo(lcDiscovery) << "Discovered (blacklisted) " << item->_file << item->_instruction
                        << item->_direction << item->isDirectory();

    if (item->isDirectory() && item->_instruction != TARVO_INSTRUCTION_IGNORE) {
        auto *job = new ProcessDirectoryJob(path, item, NormalQuery, InBlackList,
                                            _lastSyncTimestamp, this);
        connect(job, &ProcessDirectoryJob::finished, this, &ProcessDirectoryJob::subJobFinished);
        _queuedJobs.push_back(job);
    } else {
        emit _discoveryData->itemDiscovered(item);
    }
}

bool ProcessDirectoryJob::checkPermissions(const SyncFileItemPtr &item)
{
    if (item->_direction != SyncFileItem::Up)
        return true;

    switch (item->_instruction) {
    case TARVO_INSTRUCTION_TYPE_CHANGE:
    case TARVO_INSTRUCTION_NEW:
        return checkMayAdd(item);
    case TARVO_INSTRUCTION_SYNC:
        return checkMayWrite(item);
    case TARVO_INSTRUCTION_REMOVE:
        checkMayRemove(item);
        return true;
    default:
        return true;
    }
}

// The folder's rights on the server take the new entry or refuse it.
bool ProcessDirectoryJob::checkMayAdd(const SyncFileItemPtr &item)
{
    RemotePermissions perms = _rootPermissions;
    if (perms.isNull() && _dirItem)
        perms = _dirItem->_remotePerm;
    if (perms.isNull())
        return true;
    if (item->isDirectory() && !perms.hasPermission(RemotePermissions::MayAddFolders)) {
        refuseNewFolder(item);
        return false;
    }
    if (!item->isDirectory() && !perms.hasPermission(RemotePermissions::MayAddFiles)) {
        qCWarning(lcDiscovery) << "checkForPermission: ERROR" << item->_file;
        item->_instruction = TARVO_INSTRUCTION_ERROR;
        item->_errorString
            = tr("Not allowed because you don't have permission to add files in that folder");
        emit _discoveryData->remnantReadOnlyFolderDiscovered(item);
        return false;
    }
    return true;
}

// A file read-only on the server is not uploaded: the server's version comes back.
bool ProcessDirectoryJob::checkMayWrite(const SyncFileItemPtr &item)
{
    const RemotePermissions perms = item->_remotePerm;
    if (perms.isNull() || perms.hasPermission(RemotePermissions::MayWrite))
        return true;
    item->_instruction = TARVO_INSTRUCTION_CONFLICT;
    item->_errorString = tr("Not allowed to upload this file because it is read-only on the "
                            "server, restoring");
    item->_direction = SyncFileItem::Down;
    item->_isRestoration = true;
    qCWarning(lcDiscovery) << "checkForPermission: RESTORING" << item->_file << item->_errorString;
    // The server's version comes back; the journal's values describe it.
    std::swap(item->_size, item->_previousSize);
    std::swap(item->_modtime, item->_previousModtime);
    return false;
}

// An entry that may not be removed on the server, or lies below a refused move's source, is
// restored instead.
void ProcessDirectoryJob::checkMayRemove(const SyncFileItemPtr &item)
{
    // The sources are kept by their journal paths; a folder above may have a new name on the
    // server.
    const auto &noRemoveFolders = _discoveryData->noRemoveFolders;
    const auto belowRefusedSource = [&noRemoveFolders](const QString &path) {
        const QString fileSlash = path + QLatin1Char('/');
        auto forbiddenIt = noRemoveFolders.upperBound(fileSlash);
        if (forbiddenIt == noRemoveFolders.cbegin())
            return false;
        --forbiddenIt;
        return fileSlash.startsWith(forbiddenIt.key());
    };
    const auto restore = [&item](const QString &why) {
        item->_instruction = TARVO_INSTRUCTION_NEW;
        item->_direction = SyncFileItem::Down;
        item->_isRestoration = true;
        item->_errorString = why;
        qCWarning(lcDiscovery) << "checkForPermission: RESTORING" << item->_file
                               << item->_errorString;
    };
    if (belowRefusedSource(item->_file) || belowRefusedSource(item->_originalFile)) {
        restore(tr("Moved to invalid target, restoring"));
        return;
    }
    const RemotePermissions perms = item->_remotePerm;
    if (perms.isNull())
        return;
    if (!perms.hasPermission(RemotePermissions::MayDelete)
        || isAnyParentBeingRestored(item->_file))
        restore(tr("Not allowed to remove, restoring"));
}

void ProcessDirectoryJob::blacklistEncryptedFolder(const QString &serverPath)
{
    const QString path = Utility::trailingSlashPath(serverPath);
    SyncJournalDb *journal = _discoveryData->statedb;
    for (const auto type :
         {SyncJournalDb::SelectiveSyncBlockList, SyncJournalDb::SelectiveSyncE2eFoldersToUnblock}) {
        bool ok = false;
        const QStringList stored = journal->getSelectiveSyncList(type, &ok);
        std::set<QString> paths(stored.cbegin(), stored.cend());
        paths.insert(path);
        journal->setSelectiveSyncList(type, QStringList(paths.cbegin(), paths.cend()));
    }
}

} // namespace ZAV
