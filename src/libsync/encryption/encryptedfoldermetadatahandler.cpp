/*
 * Takes an encrypted folder's metadata from the server to the caller and back, and judges
 * beforehand whether the document handed out may be used for that folder. A fetch runs as a chain
 * of asynchronous steps: list the folder for its file id and entries, request the metadata, set it
 * up, then compare it with the journal before it is published. An upload takes the lock unless a
 * token is already there, sends the document as new or as a replacement, and releases the lock or
 * keeps it as the upload mode says. The steps share the folder id, the token and the metadata
 * object, so an upload needs a finished fetch or prefetched values first. The free functions hold
 * the journal checks and need no handler.
 */
#include "encryption/encryptedfoldermetadatahandler.h"

#include "encryption/clientsideencryption.h"
#include "encryption/foldermetadata.h"
#include "encryption/getmetadataapijob.h"
#include "encryption/lockencryptfolderapijob.h"
#include "encryption/storemetadataapijob.h"
#include "encryption/unlockencryptfolderapijob.h"
#include "encryption/updatemetadataapijob.h"
#include "network/webdavjobs.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "utility.h"
#include "webdavnamespaces.h"

namespace ZAV {

// With QtInfoMsg as the threshold, the debug lines below appear only when a logging rule turns
// them on, while warnings show by default.
Q_LOGGING_CATEGORY(lcFetchAndUploadE2eeFolderMetadataJob,
                   "brennicdrive.sync.propagator.encryptedfoldermetadatahandler", QtInfoMsg)

SyncJournalFileRecord rootEncryptedFolderRecord(SyncJournalDb *journal, const QString &path)
{
    SyncJournalFileRecord record;
    // The lookup ends on the last record it read when no folder above is the top-level one.
    if (!journal || !journal->getRootE2eFolderRecord(path, &record) || !record.isValid()
        || !record.isE2eEncrypted())
        return {};
    return record;
}

// Besides judging, an accepting call can write to the journal. With 7 seen before, a counter of 6
// is refused, 7 is accepted and changes nothing, and 9 is accepted and becomes the new mark, after
// which 7 would be refused. Call it only for metadata that has passed the other checks, or a
// rejected document could raise the mark and shut out the right one.
bool metadataCounterAccepted(SyncJournalDb *journal, const QByteArray &folderId,
                             const FolderMetadata &metadata)
{
    if (!journal || folderId.isEmpty())
        return true;
    const quint64 seen = journal->e2eMetadataCounter(folderId);
    if (metadata.counter() < seen) {
        qCWarning(lcFetchAndUploadE2eeFolderMetadataJob)
            << "The metadata of folder" << folderId << "has the counter" << metadata.counter()
            << "below the" << seen << "seen before: an older document, refused";
        return false;
    }
    if (metadata.counter() > seen)
        journal->raiseE2eMetadataCounter(folderId, metadata.counter());
    return true;
}

namespace {

// Whether the journal keeps the entry as synchronised in the folder (folderPrefix ends with
// "/"), and its record.
bool synchronizedHere(SyncJournalDb *journal, const QString &folderPrefix, const QString &name,
                      SyncJournalFileRecord *record)
{
    // The lookup uses the whole encrypted path, so the same encrypted name kept in another folder
    // does not count here. Both the query and the record it filled must be good.
    return journal->getFileRecordByE2eMangledName(folderPrefix + name, record) && record->isValid();
}

// The named entries the folder lists that the journal keeps synchronised, under the same
// encrypted names, in another folder: copies are new server objects, moved entries the same
// object under the file id the journal has for it.
struct EntriesOfOtherFolders
{
    QStringList copies;
    QStringList moved;
};

// Splits each journal path at its last slash: "other/b2" gives the folder "other" and the name
// "b2", and a path without a slash belongs to the folder with the empty path. Records of
// folderPath itself are passed over. If the journal has b2 with file id 10 and the folder lists it
// with 11, it is a copy; with 10 on both sides it was moved. A name the journal keeps in several
// other folders can be added more than once.
EntriesOfOtherFolders entriesOfOtherFolders(SyncJournalDb *journal, const QString &folderPath,
                                            const QHash<QString, QByteArray> &namedAndListed)
{
    EntriesOfOtherFolders found;
    const auto names = namedAndListed.keys();
    journal->getFileRecordsByE2eName(
        {names.cbegin(), names.cend()}, [&](const SyncJournalFileRecord &record) {
            const QString mangledName = record.e2eMangledName();
            const qsizetype slash = mangledName.lastIndexOf(QLatin1Char('/'));
            const auto listed = namedAndListed.constFind(mangledName.mid(slash + 1));
            if (listed == namedAndListed.constEnd()
                || (slash < 0 ? QString() : mangledName.left(slash)) == folderPath)
                return;
            // A copy needs proof, namely two known ids that differ. When either id is missing the
            // entry counts as moved, which leads to a refusal only if the folder also lists
            // synchronized entries the metadata does not name.
            if (!record._fileId.isEmpty() && !listed->isEmpty() && record._fileId != *listed)
                found.copies.append(listed.key());
            else
                found.moved.append(listed.key());
        });
    return found;
}

} // namespace

// Say the folder lists a1 and b2, the journal keeps a1 here, and the metadata names only b2. If
// the journal does not know b2 at all, the result is Own. If it keeps b2 in another folder under
// the same file id, the result is MissesSynchronizedEntries; under a different id it is
// NamesCopiedEntries. Had the metadata named a1 as well, the result would be Own whatever is known
// of b2.
MetadataFolderMatch matchMetadataToListedFolder(SyncJournalDb *journal, const QString &folderPath,
                                                const QHash<QString, QByteArray> &listedEntries,
                                                const FolderMetadata &metadata)
{
    const QVector<FolderMetadata::EncryptedFile> files = metadata.files();
    // Metadata without entries is accepted here before the listing is looked at, so a folder that
    // was emptied, or whose metadata is new, is not refused.
    if (!journal || files.isEmpty())
        return MetadataFolderMatch::Own;
    QSet<QString> named;
    for (const FolderMetadata::EncryptedFile &file : files)
        named.insert(file.encryptedName);

    const QString folderPrefix = Utility::trailingSlashPath(folderPath);
    bool listsSynchronizedEntries = false;
    // Gathers the entries that are both named and listed but not synchronized here. They are the
    // ones whose origin has to be looked up in other folders.
    QHash<QString, QByteArray> namedAndListed;
    for (auto it = listedEntries.constBegin(); it != listedEntries.constEnd(); ++it) {
        SyncJournalFileRecord record;
        const bool synchronized = synchronizedHere(journal, folderPrefix, it.key(), &record);
        // A listed entry the metadata does not name is only remembered as a sign against the
        // document. It cannot decide alone, since entries seen later in the loop may still speak
        // for it.
        if (!named.contains(it.key())) {
            listsSynchronizedEntries |= synchronized;
            continue;
        }
        // One synchronized entry that the metadata names settles the matter, so the order in which
        // the hash is walked does not change the result, and the search through other folders is
        // spared.
        if (synchronized)
            return MetadataFolderMatch::Own;
        namedAndListed.insert(it.key(), it.value());
    }
    const EntriesOfOtherFolders others = namedAndListed.isEmpty()
        ? EntriesOfOtherFolders()
        : entriesOfOtherFolders(journal, folderPath, namedAndListed);
    // Copies are refused even when the folder lists no synchronized entry, so this also covers a
    // folder the journal knows nothing of yet.
    if (!others.copies.isEmpty()) {
        qCWarning(lcFetchAndUploadE2eeFolderMetadataJob)
            << "The metadata of" << folderPath << "names" << others.copies.size()
            << "entries listed there as copies of entries synchronized in another folder, such as"
            << others.copies.constFirst();
        return MetadataFolderMatch::NamesCopiedEntries;
    }
    // Entries new to the journal are what another client added while it removed the last of
    // the folder's synchronized entries. Entries the journal keeps in another folder prove
    // nothing, as a server can move them in with their objects.
    if (listsSynchronizedEntries && (namedAndListed.isEmpty() || !others.moved.isEmpty())) {
        qCWarning(lcFetchAndUploadE2eeFolderMetadataJob)
            << "The metadata of" << folderPath
            << "names none of the synchronized entries listed there, only entries elsewhere";
        return MetadataFolderMatch::MissesSynchronizedEntries;
    }
    return MetadataFolderMatch::Own;
}

// For example, the folder lists a1, the journal keeps a1 here as "docs/report.txt", and the
// metadata does not name a1: the result maps a1 to "report.txt". If the metadata has "report.txt"
// under another encrypted name, a1 is left out of the result. Without a journal the result is
// empty.
QHash<QString, QString> synchronizedEntriesLeftOut(SyncJournalDb *journal,
                                                   const QString &folderPath,
                                                   const QStringList &listedNames,
                                                   const FolderMetadata &metadata)
{
    QHash<QString, QString> leftOut;
    if (!journal)
        return leftOut;
    QSet<QString> named;
    QSet<QString> clearNames;
    for (const FolderMetadata::EncryptedFile &file : metadata.files()) {
        named.insert(file.encryptedName);
        clearNames.insert(file.plainName);
    }
    const QString folderPrefix = Utility::trailingSlashPath(folderPath);
    for (const QString &name : listedNames) {
        SyncJournalFileRecord record;
        if (named.contains(name) || !synchronizedHere(journal, folderPrefix, name, &record))
            continue;
        // The clear name is the last part of the journal path, as the names in the metadata are
        // compared without their folder.
        const QString clearName = record.path().section(QLatin1Char('/'), -1);
        // An entry the metadata names under the same clear name stands for it now.
        if (clearNames.contains(clearName))
            continue;
        leftOut.insert(name, clearName);
    }
    return leftOut;
}

// Only stores paths and sends nothing. Both remote paths lose their outer slashes, so the later
// prefix test and the conversion to a path relative to the sync root work on one form.
EncryptedFolderMetadataHandler::EncryptedFolderMetadataHandler(
    const AccountPtr &account, const QString &folderPath, const QString &remoteFolderRoot,
    SyncJournalDb *journal, const QString &rootEncryptedFolderPath, QObject *parent)
    : QObject(parent)
    , _account(account)
    , _journalDb(journal)
    , _folderFullRemotePath(Utility::noLeadingSlashPath(Utility::noTrailingSlashPath(folderPath)))
    , _remoteFolderRoot(Utility::noLeadingSlashPath(Utility::noTrailingSlashPath(remoteFolderRoot)))
{
    // Only the path of the top-level folder is known at this point; the other values stay empty.
    // The fetchMetadata() overload that takes such an object replaces this one, and the overload
    // without it uses whatever is stored.
    _rootEncryptedFolderInfo = RootEncryptedFolderInfo(
        RootEncryptedFolderInfo::createRootPath(Utility::fullRemotePathToRemoteSyncRootRelative(
                                                    _folderFullRemotePath, _remoteFolderRoot),
                                                rootEncryptedFolderPath),
        {}, {}, {}, 0);
}

EncryptedFolderMetadataHandler::~EncryptedFolderMetadataHandler() = default;

// ---- fetching -------------------------------------------------------------------------------

void EncryptedFolderMetadataHandler::fetchMetadata(FetchMode fetchMode)
{
    // The mode is stored because it is needed only two replies later, when the metadata request
    // has failed.
    _fetchMode = fetchMode;
    fetchFolderEncryptedId();
}

void EncryptedFolderMetadataHandler::fetchMetadata(
    const RootEncryptedFolderInfo &rootEncryptedFolderInfo, FetchMode fetchMode)
{
    // Reports the failure through the signal before any request is started, so fetchFinished can
    // arrive while the caller is still inside fetchMetadata(). Connect to it first.
    if (rootEncryptedFolderInfo.path.isEmpty()) {
        qCWarning(lcFetchAndUploadE2eeFolderMetadataJob)
            << "Error fetching metadata for" << _folderFullRemotePath
            << ". Invalid rootEncryptedFolderInfo!";
        emit fetchFinished(-1, tr("Error fetching metadata."));
        return;
    }
    _rootEncryptedFolderInfo = rootEncryptedFolderInfo;
    // With the root "team/docs" the folder "team/docs/plans" passes and "other/plans" does not.
    // The root "/" is exempt because the folder path is kept without its leading slash and could
    // never start with it.
    if (_remoteFolderRoot != QLatin1String("/")
        && !_folderFullRemotePath.startsWith(_remoteFolderRoot)) {
        qCWarning(lcFetchAndUploadE2eeFolderMetadataJob)
            << "Error fetching metadata for" << _folderFullRemotePath << " and remote root"
            << _remoteFolderRoot << ". Invalid _remoteFolderRoot or _folderFullRemotePath!";
        emit fetchFinished(-1, tr("Error fetching metadata."));
        return;
    }
    _fetchMode = fetchMode;
    fetchFolderEncryptedId();
}

void EncryptedFolderMetadataHandler::fetchFolderEncryptedId()
{
    qCDebug(lcFetchAndUploadE2eeFolderMetadataJob)
        << "Folder is encrypted, let's get the Id from it.";
    auto *job = new LsColJob(_account, _folderFullRemotePath);
    job->setProperties({"resourcetype", WebDav::tlProperty("fileid"), WebDav::tlProperty("id")});
    // Empties what an earlier fetch collected, as the metadata must be compared with the entries
    // of this listing alone.
    _listedHrefs.clear();
    _listedEntries.clear();
    // Collects the id of each entry as the listing is read. slotFolderEncryptedIdReceived() relies
    // on this map being filled by the time it runs.
    connect(job, &LsColJob::directoryListingIterated, this,
            [this](const QString &href, const QMap<QString, QString> &properties) {
                _listedHrefs.insert(href, properties.value(QStringLiteral("id")).toUtf8());
            });
    connect(job, &LsColJob::directoryListingSubfolders, this,
            &EncryptedFolderMetadataHandler::slotFolderEncryptedIdReceived);
    connect(job, &LsColJob::finishedWithError, this,
            &EncryptedFolderMetadataHandler::slotFolderEncryptedIdError);
    job->start();
}

void EncryptedFolderMetadataHandler::slotFolderEncryptedIdReceived(const QStringList &list)
{
    qCDebug(lcFetchAndUploadE2eeFolderMetadataJob) << "Received id of folder. Fetching metadata...";
    // The job is found through sender(), so this slot works only when the listing's signal invokes
    // it. A direct call would end in the error branch below.
    const auto *job = qobject_cast<LsColJob *>(sender());
    const QByteArray folderId
        = job && !list.isEmpty() ? job->folderInfos.value(list.constFirst()).fileId : QByteArray();
    // Without an id the metadata request would name no folder at all.
    if (folderId.isEmpty()) {
        qCWarning(lcFetchAndUploadE2eeFolderMetadataJob)
            << "The listing of" << _folderFullRemotePath << "gave no file id";
        emit fetchFinished(-1, tr("Error fetching encrypted folder ID."));
        return;
    }
    _folderId = folderId;
    // Every entry of the listing but the folder itself, by name, with its file id.
    const QString folderHref = Utility::noTrailingSlashPath(list.constFirst());
    for (auto it = _listedHrefs.constBegin(); it != _listedHrefs.constEnd(); ++it) {
        // The trailing slash has to go before the last section is taken: "/dav/docs/sub/" would
        // otherwise give an empty name instead of "sub". It also lets the folder's own href
        // compare equal however it was written.
        const QString href = Utility::noTrailingSlashPath(it.key());
        if (href != folderHref)
            _listedEntries.insert(href.section(QLatin1Char('/'), -1), it.value());
    }
    _listedHrefs.clear();
    startFetchMetadata();
}

void EncryptedFolderMetadataHandler::slotFolderEncryptedIdError(QNetworkReply *reply)
{
    qCDebug(lcFetchAndUploadE2eeFolderMetadataJob)
        << "Error retrieving the Id of the encrypted folder.";
    if (!reply) {
        emit fetchFinished(-1, tr("Error fetching encrypted folder ID."));
        return;
    }
    // The attribute is unset when no HTTP response came, and toInt() then gives 0, so listeners
    // can get 0 here as well as real status codes and the -1 used for failures found locally.
    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    emit fetchFinished(httpStatus, reply->errorString());
}

void EncryptedFolderMetadataHandler::startFetchMetadata()
{
    auto *job = new GetMetadataApiJob(_account, _folderId);
    connect(job, &GetMetadataApiJob::jsonReceived, this,
            &EncryptedFolderMetadataHandler::slotMetadataReceived);
    connect(job, &GetMetadataApiJob::error, this,
            &EncryptedFolderMetadataHandler::slotMetadataReceivedError);
    job->start();
}

void EncryptedFolderMetadataHandler::slotMetadataReceivedError(const QByteArray &folderId,
                                                               int httpReturnCode)
{
    Q_UNUSED(folderId)
    if (_fetchMode == AllowEmptyMetadata) {
        qCDebug(lcFetchAndUploadE2eeFolderMetadataJob)
            << "Error Getting the encrypted metadata. Pretend we got empty metadata. In case "
               "when posting it for the first time.";
        // Makes startUploadMetadata() create the metadata with the store job instead of updating a
        // document that does not exist.
        _isNewMetadataCreated = true;
        // Called directly and still inside the job's signal, so sender() in there finds the same
        // job. Deferring this call would lose it.
        slotMetadataReceived({}, httpReturnCode);
        return;
    }
    qCDebug(lcFetchAndUploadE2eeFolderMetadataJob) << "Error Getting the encrypted metadata.";
    emit fetchFinished(httpReturnCode, tr("Error fetching metadata."));
}

void EncryptedFolderMetadataHandler::slotMetadataReceived(const QJsonDocument &json, int statusCode)
{
    qCDebug(lcFetchAndUploadE2eeFolderMetadataJob)
        << "Metadata Received, parsing it and decrypting" << json.toVariant();

    const auto *job = qobject_cast<GetMetadataApiJob *>(sender());
    if (!job) {
        qCCritical(lcFetchAndUploadE2eeFolderMetadataJob)
            << "slotMetadataReceived must be called from GetMetadataApiJob's signal";
        emit fetchFinished(statusCode, tr("Error fetching metadata."));
        return;
    }
    // Permission to start from empty metadata ends with the fetch it was given for.
    _fetchMode = NonEmptyMetadata;

    // A 404 gets this far only by way of slotMetadataReceivedError() in AllowEmptyMetadata mode,
    // or if the job itself passes that code on with its reply. Other codes end the fetch even in
    // that mode.
    if (statusCode != 200 && statusCode != 404) {
        qCDebug(lcFetchAndUploadE2eeFolderMetadataJob)
            << "Error fetching metadata for folder" << _folderFullRemotePath;
        emit fetchFinished(statusCode, tr("Error fetching metadata."));
        return;
    }

    // Empty bytes, not an empty JSON document written out, stand for a folder that has no metadata
    // yet.
    const QByteArray rawMetadata
        = statusCode == 404 ? QByteArray() : json.toJson(QJsonDocument::Compact);
    // This member keeps the object alive until its set-up reports back. A further reply replaces
    // it, and an object dropped that way no longer delivers its result.
    _pendingMetadata = QSharedPointer<FolderMetadata>::create(
        _account, _remoteFolderRoot, rawMetadata, _rootEncryptedFolderInfo, job->signature(),
        nullptr, _journalDb.data());
    // The set-up always ends from the event loop, never inside the constructor.
    connect(_pendingMetadata.data(), &FolderMetadata::setupComplete, this,
            [this, metadata = _pendingMetadata.toWeakRef()] {
                // The lambda holds a weak reference because the connection belongs to the metadata
                // object itself: a strong one would make the object keep itself alive for good.
                if (const auto strong = metadata.toStrongRef())
                    metadataSetUp(strong);
            });
}

// The last gate of a fetch: the document must be valid, fit the listing and not be older than what
// was seen. Until all three hold, _folderMetadata keeps its former value, so after a failed fetch
// folderMetadata() may still return an earlier document, or null if there was none.
void EncryptedFolderMetadataHandler::metadataSetUp(const QSharedPointer<FolderMetadata> &metadata)
{
    // The comparison leaves a newer pending object in place. The reset cannot destroy the object
    // in the middle of its own signal, as the caller holds a strong reference.
    if (metadata == _pendingMetadata)
        _pendingMetadata.reset();
    if (!metadata->isValid()) {
        qCDebug(lcFetchAndUploadE2eeFolderMetadataJob)
            << "Error parsing or decrypting metadata for folder" << _folderFullRemotePath;
        QString message = tr("Error parsing or decrypting metadata.");
        if (!metadata->setupError().isEmpty())
            message += QLatin1Char(' ') + metadata->setupError();
        emit fetchFinished(-1, message);
        return;
    }
    switch (matchMetadataToListedFolder(
        _journalDb.data(),
        Utility::fullRemotePathToRemoteSyncRootRelative(_folderFullRemotePath, _remoteFolderRoot),
        _listedEntries, *metadata)) {
    case MetadataFolderMatch::Own:
        break;
    case MetadataFolderMatch::MissesSynchronizedEntries:
        emit fetchFinished(-1, tr("The server handed out the metadata of another folder."));
        return;
    case MetadataFolderMatch::NamesCopiedEntries:
        emit fetchFinished(-1,
                           tr("The server handed out the metadata of another folder, with "
                              "copies of that folder's files."));
        return;
    }
    // Checked last: the counter of metadata taken is kept.
    if (!metadataCounterAccepted(_journalDb.data(), _folderId, *metadata)) {
        emit fetchFinished(-1, tr("The server handed out older metadata than before."));
        return;
    }
    _folderMetadata = metadata;
    emit fetchFinished(200);
}

// Skips the listing and counter checks that a fetch makes. Invalid arguments are only logged: the
// former values stay and no signal is sent, so compare folderId() or folderMetadata() afterwards
// if that matters.
void EncryptedFolderMetadataHandler::setPrefetchedMetadataAndId(
    const QSharedPointer<FolderMetadata> &metadata, const QByteArray &id)
{
    if (!metadata || !metadata->isValid()) {
        qCDebug(lcFetchAndUploadE2eeFolderMetadataJob) << "invalid metadata argument";
        return;
    }
    if (id.isEmpty()) {
        qCDebug(lcFetchAndUploadE2eeFolderMetadataJob) << "invalid id argument";
        return;
    }
    _folderId = id;
    _folderMetadata = metadata;
    // Metadata that did not start from a server document has to be created by the upload, not
    // updated.
    _isNewMetadataCreated = metadata->initialMetadata().isEmpty();
}

// ---- locking and sending --------------------------------------------------------------------

void EncryptedFolderMetadataHandler::uploadMetadata(UploadMode uploadMode)
{
    _uploadMode = uploadMode;
    // A token is present after an upload with KeepLock or after setFolderToken(). In both cases
    // the upload goes out under it without a new lock request.
    if (_folderToken.isEmpty()) {
        lockFolder();
        return;
    }
    startUploadMetadata();
}

// Reports its own failures through uploadFinished, so lockFolder() just returns. The metadata is
// checked before locking because its counter goes into the lock request, and because a lock taken
// for nothing would have to be released again.
bool EncryptedFolderMetadataHandler::validateBeforeLock()
{
    if (_isFolderLocked) {
        qCDebug(lcFetchAndUploadE2eeFolderMetadataJob)
            << "Error locking folder" << _folderId << "already locked";
        emit uploadFinished(-1, tr("Error locking folder."));
        return false;
    }
    if (!_folderMetadata || !_folderMetadata->isValid()) {
        qCDebug(lcFetchAndUploadE2eeFolderMetadataJob)
            << "Error locking folder" << _folderId << "invalid or null metadata";
        emit uploadFinished(-1, tr("Error locking folder."));
        return false;
    }
    return true;
}

void EncryptedFolderMetadataHandler::lockFolder()
{
    if (!validateBeforeLock())
        return;
    auto *job = new LockEncryptFolderApiJob(_account, _folderId, _journalDb.data(),
                                            _account->e2e()->publicKey(), this);
    connect(job, &LockEncryptFolderApiJob::success, this,
            &EncryptedFolderMetadataHandler::slotFolderLockedSuccessfully);
    connect(job, &LockEncryptFolderApiJob::error, this,
            &EncryptedFolderMetadataHandler::slotFolderLockedError);
    // The counter has to be set before the job starts. It is the one the metadata sent under this
    // lock will have.
    if (_account->capabilities().clientSideEncryptionVersion() >= 2.0)
        job->setCounter(_folderMetadata->newCounter());
    job->start();
}

void EncryptedFolderMetadataHandler::slotFolderLockedSuccessfully(const QByteArray &folderId,
                                                                  const QByteArray &token)
{
    qCDebug(lcFetchAndUploadE2eeFolderMetadataJob)
        << "Folder" << folderId << "Locked Successfully for Upload, Fetching Metadata";
    // Only this path sets _isFolderLocked; a token given through setFolderToken() does not. The
    // flag therefore tells whether this handler took the lock and is the one to release it.
    _folderToken = token;
    _isFolderLocked = true;
    startUploadMetadata();
}

void EncryptedFolderMetadataHandler::slotFolderLockedError(const QByteArray &folderId,
                                                           int httpErrorCode)
{
    qCDebug(lcFetchAndUploadE2eeFolderMetadataJob) << "Error locking folder" << folderId;
    emit fetchFinished(httpErrorCode, tr("Error locking folder."));
}

void EncryptedFolderMetadataHandler::startUploadMetadata()
{
    qCDebug(lcFetchAndUploadE2eeFolderMetadataJob) << "Metadata created, sending to the server.";
    // Clears the code of an earlier failed upload, which the success path would otherwise report
    // again.
    _uploadErrorCode = 200;

    if (!_folderMetadata || !_folderMetadata->isValid()) {
        // Local failures take the same way as a refused request, so a lock already taken is
        // released here too.
        slotUploadMetadataError(_folderId, -1);
        return;
    }
    const QByteArray encryptedMetadata = _folderMetadata->encryptedMetadata();
    // The writer refused: sending nothing beats replacing the folder's metadata with it.
    if (encryptedMetadata.isEmpty()) {
        qCWarning(lcFetchAndUploadE2eeFolderMetadataJob)
            << "The metadata of" << _folderId << "could not be written; nothing is sent";
        slotUploadMetadataError(_folderId, -1);
        return;
    }
    const QByteArray signature = _folderMetadata->metadataSignature();

    // The two constructors take the token and the metadata in opposite order. Both are QByteArray,
    // so the compiler would not notice them being swapped.
    if (_isNewMetadataCreated)
        sendMetadata(new StoreMetaDataApiJob(_account, _folderId, _folderToken, encryptedMetadata,
                                             signature, this));
    else
        sendMetadata(new UpdateMetadataApiJob(_account, _folderId, encryptedMetadata, _folderToken,
                                              signature, this));
}

// The template can be defined in this source file because it is private and both calls to it are
// here. The job type must offer success and error signals that fit the two slots.
template<typename Job>
void EncryptedFolderMetadataHandler::sendMetadata(Job *job)
{
    // Parented here: after an error the request jobs stay for their owner to dispose of.
    connect(job, &Job::success, this, &EncryptedFolderMetadataHandler::slotUploadMetadataSuccess);
    connect(job, &Job::error, this, &EncryptedFolderMetadataHandler::slotUploadMetadataError);
    connect(job, &Job::error, job, &QObject::deleteLater);
    job->start();
}

void EncryptedFolderMetadataHandler::slotUploadMetadataSuccess(const QByteArray &folderId)
{
    Q_UNUSED(folderId)
    qCDebug(lcFetchAndUploadE2eeFolderMetadataJob) << "Uploading of the metadata success.";
    // Only version 2.0 documents carry their counter.
    if (_isFolderLocked
        && _folderMetadata->encryptedMetadataEncryptionStatus()
            == EncryptionStatusEnums::ItemEncryptionStatus::EncryptedMigratedV2_0)
        _storedCounter = _folderMetadata->newCounter();
    // With DoNotKeepLock the caller hears of the success only after the unlock request has ended.
    // With KeepLock, or under a token from elsewhere, it hears at once and the lock stays.
    if (_uploadMode == DoNotKeepLock && _isFolderLocked) {
        // unlockFolder() makes the same connection with Qt::UniqueConnection, which adds nothing
        // when this one exists, so uploadFinished is sent once.
        connect(this, &EncryptedFolderMetadataHandler::folderUnlocked, this,
                &EncryptedFolderMetadataHandler::slotEmitUploadSuccess);
        unlockFolder(Success);
        return;
    }
    // A connection left from before would send a second uploadFinished when the kept lock is
    // released later.
    disconnect(this, &EncryptedFolderMetadataHandler::folderUnlocked, this,
               &EncryptedFolderMetadataHandler::slotEmitUploadSuccess);
    emit uploadFinished(_uploadErrorCode);
}

void EncryptedFolderMetadataHandler::slotUploadMetadataError(const QByteArray &folderId,
                                                             int httpReturnCode)
{
    qCDebug(lcFetchAndUploadE2eeFolderMetadataJob)
        << "Update metadata error for folder" << folderId << "with error" << httpReturnCode;
    qCDebug(lcFetchAndUploadE2eeFolderMetadataJob) << "Unlocking the folder.";
    // Stored because the unlock in between is asynchronous, and slotEmitUploadError() reports this
    // code afterwards, not the status of the unlock.
    _uploadErrorCode = httpReturnCode;
    if (_isFolderLocked && _uploadMode == DoNotKeepLock) {
        connect(this, &EncryptedFolderMetadataHandler::folderUnlocked, this,
                &EncryptedFolderMetadataHandler::slotEmitUploadError);
        unlockFolder(Failure);
        return;
    }
    // A lock kept with KeepLock is still held after the error. The caller has to end it with
    // unlockFolder(Failure), which also rolls back what was sent under it.
    emit uploadFinished(_uploadErrorCode);
}

// Serves one unlock only: it disconnects itself before emitting, so later unlocks do not repeat
// the report. It ignores the status folderUnlocked carries, so metadata that was stored counts as
// success even if the unlock failed.
void EncryptedFolderMetadataHandler::slotEmitUploadSuccess()
{
    disconnect(this, &EncryptedFolderMetadataHandler::folderUnlocked, this,
               &EncryptedFolderMetadataHandler::slotEmitUploadSuccess);
    emit uploadFinished(_uploadErrorCode);
}

void EncryptedFolderMetadataHandler::slotEmitUploadError()
{
    disconnect(this, &EncryptedFolderMetadataHandler::folderUnlocked, this,
               &EncryptedFolderMetadataHandler::slotEmitUploadError);
    emit uploadFinished(_uploadErrorCode, tr("Failed to upload metadata"));
}

// ---- unlocking ------------------------------------------------------------------------------

void EncryptedFolderMetadataHandler::unlockFolder(UnlockFolderWithResult result)
{
    if (_isUnlockRunning) {
        qCWarning(lcFetchAndUploadE2eeFolderMetadataJob) << "Double-call to unlockFolder.";
        return;
    }
    if (!_isFolderLocked) {
        qCWarning(lcFetchAndUploadE2eeFolderMetadataJob) << "Folder is not locked.";
        // Whoever waits for the unlock still gets an answer, at once and with 204, though no
        // request was sent.
        emit folderUnlocked(_folderId, 204);
        return;
    }
    // Covers callers that unlock directly instead of through an upload slot; the unique connection
    // keeps the outcome from being reported twice. In KeepLock mode nothing is connected, as the
    // upload was already reported.
    if (_uploadMode == DoNotKeepLock) {
        if (result == Failure)
            connect(this, &EncryptedFolderMetadataHandler::folderUnlocked, this,
                    &EncryptedFolderMetadataHandler::slotEmitUploadError, Qt::UniqueConnection);
        else
            connect(this, &EncryptedFolderMetadataHandler::folderUnlocked, this,
                    &EncryptedFolderMetadataHandler::slotEmitUploadSuccess, Qt::UniqueConnection);
    }
    if (_folderToken.isEmpty()) {
        emit folderUnlocked(_folderId, 200);
        return;
    }

    _isUnlockRunning = true;
    qCDebug(lcFetchAndUploadE2eeFolderMetadataJob) << "Calling Unlock";
    auto *job
        = new UnlockEncryptFolderApiJob(_account, _folderId, _folderToken, _journalDb.data(), this);
    // A change that failed leaves nothing behind on the server: what was sent under this
    // lock before the failure is dropped with it.
    job->setShouldRollbackMetadataChanges(result == Failure);
    // The job is the context and a child of the handler, so the connection ends with the job. The
    // direct connection runs the lambda while the job is still emitting.
    connect(
        job, &UnlockEncryptFolderApiJob::success, job,
        [this, result](const QByteArray &folderId) {
            qCDebug(lcFetchAndUploadE2eeFolderMetadataJob) << "Successfully Unlocked";
            // What this client stored is the newest the folder had: the server handing out
            // what came before it is an older document again.
            if (result == Success && _storedCounter > 0 && _journalDb)
                _journalDb->raiseE2eMetadataCounter(_folderId, _storedCounter);
            // The lock state is cleared before the signal, so a slot that reacts to folderUnlocked
            // sees the folder as unlocked, and an upload started there takes a new lock instead of
            // using the spent token.
            _storedCounter = 0;
            _isFolderLocked = false;
            _folderToken.clear();
            emit folderUnlocked(folderId, 200);
            // Cleared after the signal: a call to unlockFolder() from a slot connected directly to
            // folderUnlocked is turned away as a double call.
            _isUnlockRunning = false;
        },
        Qt::DirectConnection);
    connect(
        job, &UnlockEncryptFolderApiJob::error, job,
        [this](const QByteArray &folderId, int httpStatus) {
            // The token and _isFolderLocked stay as they are, since the lock was not released, so
            // a later unlockFolder() can try again with the same token.
            qCDebug(lcFetchAndUploadE2eeFolderMetadataJob) << "Unlock Error";
            if (_uploadErrorCode == 200)
                qCWarning(lcFetchAndUploadE2eeFolderMetadataJob)
                    << "The metadata of" << folderId << "was stored, but the folder stays locked"
                    << httpStatus << "until the next sync lifts the lock";
            // The same signal as on success, told apart only by the status, so the connected
            // upload slots run and the caller is not left waiting.
            emit folderUnlocked(folderId, httpStatus);
            _isUnlockRunning = false;
        },
        Qt::DirectConnection);
    job->start();
}

} // namespace ZAV
