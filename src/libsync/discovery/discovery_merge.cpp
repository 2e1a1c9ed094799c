// The discovery of one directory, the merge: both listings and the journal's records paired by
// name, then each name taken through its analyses.

#include "discovery/discovery.h"

#include "account/account.h"
#include "account/capabilities.h"
#include "asserts.h"
#include "encryption/clientsideencryption.h"
#include "logging/logger.h"
#include "syncjournaldb.h"
#include "utility.h"

#include <QDir>
#include <QMetaEnum>

namespace ZAV {

namespace {

QLatin1String itemTypeName(ItemType type)
{
    return QLatin1String(QMetaEnum::fromType<ItemType>().valueToKey(type));
}

QLatin1String boolText(bool value)
{
    return value ? QLatin1String("true") : QLatin1String("false");
}

// A public key without its private key: the account's encrypted folders cannot be read and
// wait on a list of their own until the keys are complete.
bool encryptionKeysHalfSetUp(const AccountPtr &account)
{
    const ClientSideEncryption *e2e = account->e2e();
    return e2e && !e2e->publicKey().isNull() && e2e->privateKey().isEmpty();
}

} // namespace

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
    // Each side lists its names mostly in the map's order: the place after the last name is
    // tried first, so that a name costs a comparison or two instead of a search.
    auto hint = entries.begin();
    for (auto &serverEntry : _serverEntries) {
        const auto it = entries.try_emplace(hint, serverEntry.name);
        hint = std::next(it);
        auto &entry = it->second;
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
    auto hint = entries.begin();
    return _discoveryData->statedb->listFilesInPath(
        folderPathUtf8, [&](const SyncJournalFileRecord &record) {
            // Every record listed lies in the folder: only the name after it is decoded.
            QString name = QString::fromUtf8(
                QByteArrayView(record._path)
                    .sliced(folderPath.isEmpty() ? 0 : folderPathUtf8.size() + 1));
            if (record.isVirtualFile() && withSuffix)
                chopVirtualFileSuffix(name);
            const auto it = entries.try_emplace(hint, std::move(name));
            hint = std::next(it);
            auto &dbEntry = it->second.dbEntry;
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
    auto hint = entries.begin();
    for (const auto &localEntry : std::as_const(_localEntries)) {
        const auto it = entries.try_emplace(hint, localEntry.name);
        hint = std::next(it);
        it->second.localEntry = localEntry;
    }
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
    // The line is read in the log and, for a removal, in the deletion log: with both off
    // nobody reads it, and building it was a fifth of a run without changes.
    QString log;
    if (lcDiscovery().isInfoEnabled() || lcPermanentLog().isInfoEnabled())
        log = discoveryLogLine(path, localEntry, serverEntry, dbEntry);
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

// The three sides of a name on one line, appended in place, without temporaries.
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

} // namespace ZAV
