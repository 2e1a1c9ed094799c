/*
 * Takes one file from its server path to an open local copy, as a chain of steps joined by
 * signals. startSetup finds the sync folder and, for a nested file, lists the parent on the
 * server; startEditLocally waits out a running sync; startSyncBeforeOpening syncs the one file;
 * processLocalItem locks it where possible and openFile opens it. _syncSignalConnections belongs
 * to the wait for the sync, _folderSignalConnections to the wait for the lock, and both are cut
 * before the chain goes on, so that a step does not run twice. The folder is held by a QPointer
 * because it can vanish between steps.
 */
#include "editlocally/editlocallyjob.h"

#include "account/account.h"
#include "account/capabilities.h"
#include "desktop/systray.h"
#include "editlocally/editlocallymanager.h"
#include "engine/syncengine.h"
#include "folders/folder.h"
#include "folders/foldermaninterface.h"
#include "network/webdavjobs.h"
#include "services/accountservices.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "webdavnamespaces.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkReply>
#include <QTimer>
#include <QtConcurrent>

#include <memory>

namespace ZAV {

// The QtInfoMsg threshold leaves this category's debug lines, such as the one for a successful
// lock, out of the log unless logging rules turn them on.
Q_LOGGING_CATEGORY(lcEditLocallyJob, "brennicdrive.gui.editlocallyjob", QtInfoMsg)

EditLocallyJob::EditLocallyJob(const AccountStatePtr &accountState, const QString &relPath,
                               QObject *parent)
    : QObject(parent)
    , _accountState(accountState)
    , _relPath(relPath)
{
    connect(this, &EditLocallyJob::callShowError, this, &EditLocallyJob::showError,
            Qt::QueuedConnection);
}

// QObject would drop these connections as well, but only after this class's members are destroyed.
// Cutting them here keeps the lambdas, which use those members, from running in between.
EditLocallyJob::~EditLocallyJob()
{
    for (const auto &connection : std::as_const(_syncSignalConnections))
        disconnect(connection);
    disconnectFolderSignals();
    disconnect(_syncFinishedConnection);
}

void EditLocallyJob::startSetup()
{
    if (_relPath.isEmpty() || !_accountState) {
        qCWarning(lcEditLocallyJob)
            << "Could not start setup."
            << "relPath:" << _relPath << "accountState:" << bool(_accountState);
        showError(tr("Could not start editing locally."), tr("An error occurred during setup."));
        return;
    }
    // The last segment is the name shown to the user: "a/b/c.txt" gives "c.txt". A path that ends
    // in "/" gives an empty name, which startEditLocally refuses later.
    _fileName = _relPath.split(QLatin1Char('/')).constLast();
    Systray::instance()->createEditFileLocallyLoadingDialog(_fileName);
    findAfolderAndConstructPaths();
}

// Goes through the folders in the map's order and returns the first that belongs to the user,
// covers the path and does not exclude it. A folder that fails one of these tests is passed over,
// so a later one can still match.
Folder *EditLocallyJob::folderForServerPath(const QString &path, const QString &userId)
{
    FolderManInterface *folderMan = FolderManInterface::instance();
    if (path.isEmpty() || !folderMan)
        return nullptr;

    // A folder may have no account state or no account; it then counts as not owned, and the user
    // id is not read.
    const auto ownedByUser = [&userId](const Folder *folder) {
        return folder->accountState() && folder->accountState()->account()
            && folder->accountState()->account()->userIdAtHostWithPort() == userId;
    };

    const QStringList segments = path.split(QLatin1Char('/'));
    // A path of one segment lies directly in the server root, so only a folder that syncs "/" can
    // hold it. The block list is not consulted in this branch.
    if (segments.size() == 1) {
        for (Folder *folder : folderMan->map()) {
            if (folder->remotePath() == QLatin1String("/") && ownedByUser(folder))
                return folder;
        }
        return nullptr;
    }

    const QString serverPath = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    for (Folder *folder : folderMan->map()) {
        if (!ownedByUser(folder))
            continue;
        // The folder's server path must end at a segment: "/Doc" holds nothing of
        // "/Documents".
        QString inFolder;
        // Turns the server path into one inside the folder. With the folder "/Documents",
        // "Documents/a/b.txt" becomes "/Documents/a/b.txt", matches "/Documents/" and leaves
        // "a/b.txt". The root folder needs its own case, where just the leading slash is cut.
        if (folder->remotePath() == QLatin1String("/")) {
            inFolder = serverPath.mid(1);
        } else if (serverPath.startsWith(folder->remotePathTrailingSlash())) {
            inFolder = serverPath.mid(folder->remotePathTrailingSlash().size());
        } else {
            continue;
        }

        // The block list holds paths inside the folder, each for a folder and what it holds.
        bool ok = false;
        const QStringList blockList
            = folder->journalDb()->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok);
        const bool excluded
            = std::any_of(blockList.cbegin(), blockList.cend(), [&inFolder](QString entry) {
                  if (entry.isEmpty())
                      return false;
                  // Both sides end in a slash before they are compared, so an entry matches whole
                  // segments. The entry "a" becomes "a/" and excludes "a/b.txt" as well as "a"
                  // itself, but not "ab.txt".
                  if (!entry.endsWith(QLatin1Char('/')))
                      entry += QLatin1Char('/');
                  return QString(inFolder + QLatin1Char('/')).startsWith(entry);
              });
        if (excluded) {
            qCInfo(lcEditLocallyJob) << path << "is excluded from folder" << folder->alias();
            continue;
        }
        return folder;
    }
    return nullptr;
}

// Cuts the folder's server path off _relPath. The root is stored with a leading slash and _relPath
// without one, so that slash goes first: "/Documents/" becomes "Documents/", and
// "Documents/a/b.txt" gives "a/b.txt". For a folder that syncs "/" the path stays as it is.
QString EditLocallyJob::pathRelativeToFolderRoot() const
{
    if (!_folderForFile)
        return {};
    const QString root = _folderForFile->remotePathTrailingSlash();
    if (root == QLatin1String("/"))
        return _relPath;
    const QString rootWithoutSlash = root.mid(1);
    if (_relPath.startsWith(rootWithoutSlash))
        return _relPath.mid(rootWithoutSlash.size());
    return _relPath;
}

// Sets the folder, the path inside it and the parent's path, which the later steps read. It then
// branches: a file directly in the folder goes straight to proceedWithSetup, a nested one needs
// its parent's server data first.
void EditLocallyJob::findAfolderAndConstructPaths()
{
    const QString notFound = tr("Could not find a file for local editing. Make sure it is not "
                                "excluded via selective sync.");
    _folderForFile
        = folderForServerPath(_relPath, _accountState->account()->userIdAtHostWithPort());
    if (!_folderForFile) {
        showError(notFound, _relPath);
        return;
    }

    _relativePathToRemoteRoot = pathRelativeToFolderRoot();
    if (_relativePathToRemoteRoot.isEmpty()) {
        qCWarning(lcEditLocallyJob) << "_relativePathToRemoteRoot is empty for" << _relPath;
        showError(notFound, _relPath);
        return;
    }

    // "a/b/c.txt" gives the parent "a/b". A lone "c.txt" gives "/", the mark used throughout the
    // job for the folder's own root. "/c.txt" would give an empty parent and is refused below.
    const QStringList segments = _relativePathToRemoteRoot.split(QLatin1Char('/'));
    _parentRelativePath = segments.size() < 2
        ? QStringLiteral("/")
        : segments.mid(0, segments.size() - 1).join(QLatin1Char('/'));
    if (_parentRelativePath.isEmpty()) {
        showError(notFound, _relPath);
        return;
    }

    if (_parentRelativePath == QLatin1String("/"))
        proceedWithSetup();
    else
        fetchRemoteFileParentInfo();
}

// Asks the server for the parent directory's properties, from which slotDirectoryListingIterated
// builds _fileParentItem. The call returns at once; the chain goes on from proceedWithSetup when
// the listing ends without error, and stops with an error otherwise.
void EditLocallyJob::fetchRemoteFileParentInfo()
{
    if (_parentRelativePath == QLatin1String("/")) {
        qCWarning(lcEditLocallyJob) << "LsColJob must only be used for nested folders.";
        showError(tr("Could not start editing locally."),
                  tr("An error occurred during data retrieval."));
        return;
    }

    const QString path
        = QDir::cleanPath(_folderForFile->remotePathTrailingSlash() + _parentRelativePath);
    auto *job = new LsColJob(_accountState->account(), path);
    job->setProperties({
        "resourcetype",
        "getlastmodified",
        "getetag",
        WebDav::tlProperty("size"),
        WebDav::tlProperty("id"),
        WebDav::tlProperty("permissions"),
        WebDav::tlProperty("checksums"),
        WebDav::hxProperty("is-mount-root"),
    });
    connect(job, &LsColJob::directoryListingIterated, this,
            &EditLocallyJob::slotDirectoryListingIterated);
    connect(job, &LsColJob::finishedWithoutError, this, &EditLocallyJob::proceedWithSetup);
    connect(job, &LsColJob::finishedWithError, this,
            &EditLocallyJob::slotLsColJobFinishedWithError);
    job->start();
}

void EditLocallyJob::slotDirectoryListingIterated(const QString &name,
                                                  const QMap<QString, QString> &properties)
{
    if (_parentRelativePath == QLatin1String("/")) {
        qCWarning(lcEditLocallyJob) << "LsColJob must only be used for nested folders.";
        showError(tr("Could not start editing locally."),
                  tr("An error occurred during data retrieval."));
        return;
    }
    // sender() is set only while a signal is being delivered to this object, so a direct call of
    // this slot ends here with an error.
    auto *job = qobject_cast<LsColJob *>(sender());
    if (!job) {
        qCWarning(lcEditLocallyJob) << "Must call slotDirectoryListingIterated from a signal.";
        showError(tr("Could not start editing locally."),
                  tr("An error occurred during data retrieval."));
        return;
    }
    // The listing can report other entries too; only the one whose name ends with the parent's
    // path is wanted.
    if (!name.endsWith(_parentRelativePath))
        return;

    // Two prefixes are removed in turn: the account's DAV path by its length, then the folder's
    // server path if it is there. What is left is relative to the folder, the form in which the
    // journal is asked for the parent later. For a folder that syncs "/", root is empty and the
    // second cut is left out.
    QString folderRelativePath = name.mid(_accountState->account()->davPath().size());
    const QString root
        = _folderForFile ? _folderForFile->remotePathTrailingSlash().mid(1) : QString();
    if (!root.isEmpty() && folderRelativePath.startsWith(root))
        folderRelativePath = folderRelativePath.mid(root.size());

    // The parent has been found, so further entries of this listing are not looked at and cannot
    // replace it.
    disconnect(job, &LsColJob::directoryListingIterated, this,
               &EditLocallyJob::slotDirectoryListingIterated);
    _fileParentItem
        = SyncFileItem::fromProperties(folderRelativePath, properties,
                                       _accountState->account()->serverHasMountRootProperty()
                                           ? RemotePermissions::KeepServerLetters
                                           : RemotePermissions::DeriveInsideMount);
}

// The detailed reason goes to the log, while the user sees one fixed text with the path. A null
// reply is allowed for: it counts as status 0 and an unknown network error.
void EditLocallyJob::slotLsColJobFinishedWithError(QNetworkReply *reply)
{
    const QByteArray contentType = reply
        ? reply->header(QNetworkRequest::ContentTypeHeader).toString().toUtf8()
        : QByteArray();
    const bool isXml = contentType.contains("application/xml; charset=utf-8")
        || contentType.contains("application/xml; charset=\"utf-8\"")
        || contentType.contains("text/xml; charset=utf-8")
        || contentType.contains("text/xml; charset=\"utf-8\"");
    const int status
        = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    const auto networkError = reply ? reply->error() : QNetworkReply::UnknownNetworkError;
    qCWarning(lcEditLocallyJob) << "LSCOL job error" << (reply ? reply->errorString() : QString())
                                << status << networkError;
    // A request can fail without a network error when the answer is not XML. The reply's own error
    // text would say nothing useful then, so this case gets its own wording.
    const QString reason = networkError == QNetworkReply::NoError && !isXml
        ? tr("Server error: PROPFIND reply is not XML formatted!")
        : (reply ? reply->errorString() : QString());
    qCWarning(lcEditLocallyJob) << "Could not proceed with setup as file PROPFIND job has failed."
                                << status << reason;
    showError(tr("Could not find a remote file info for local editing. Make sure its path is "
                 "valid."),
              _relPath);
}

// A file directly in the folder has no parent item, and that is valid. For a nested file, a
// missing or empty item means that the listing did not report the parent.
bool EditLocallyJob::hasValidParentItem() const
{
    if (_fileParentItem && !_fileParentItem->isEmpty())
        return true;
    return _parentRelativePath == QLatin1String("/");
}

void EditLocallyJob::proceedWithSetup()
{
    // The folder is looked up again because the listing took time: meanwhile the folder may have
    // been removed or the path put on the block list.
    _folderForFile
        = folderForServerPath(_relPath, _accountState->account()->userIdAtHostWithPort());
    if (!_folderForFile) {
        showError(tr("Could not find a file for local editing. Make sure it is not excluded via "
                     "selective sync."),
                  _relPath);
        return;
    }
    if (!hasValidParentItem()) {
        showError(tr("Could not find a file for local editing. Make sure its path is valid and "
                     "it is synced locally."),
                  _relPath);
        return;
    }
    // The two parts are joined without a separator, so this relies on the folder's path() ending
    // in one.
    _localFilePath = _folderForFile->path() + _relativePathToRemoteRoot;
    startEditLocally();
}

// The limited sync needs an idle folder. If a run is under way, it is told to stop, and its
// syncFinished leads to startSyncBeforeOpening.
void EditLocallyJob::startEditLocally()
{
    if (_fileName.isEmpty() || _localFilePath.isEmpty() || !_folderForFile) {
        qCWarning(lcEditLocallyJob)
            << "Could not start to edit locally."
            << "fileName:" << _fileName << "localFilePath:" << _localFilePath
            << "folderForFile:" << (_folderForFile ? _folderForFile->alias() : QString());
        showError(tr("Could not start editing locally."), tr("An error occurred during setup."));
        return;
    }

    if (!_folderForFile->isBusy()) {
        startSyncBeforeOpening();
        return;
    }

    // Connected before the run is told to stop, so that its end cannot be missed. The handler cuts
    // its own connection first; otherwise the end of the limited sync would start the whole step
    // again.
    _syncFinishedConnection = connect(_folderForFile, &Folder::syncFinished, this, [this] {
        disconnect(_syncFinishedConnection);
        _syncFinishedConnection = {};
        startSyncBeforeOpening();
    });
    _folderForFile->setSilenceErrorsUntilNextSync(true);
    _folderForFile->slotTerminateSync();
    // The run stopped here may have left work undone, so finishOpening starts an ordinary one for
    // the folder afterwards.
    _syncFolderAfterOpening = true;
}

// Removes the error entry that the journal holds for the parent directory, not for the file. True
// means the sync may go ahead, which includes a file in the folder's root, where there is no
// parent item to look up. A busy folder gives false, and the caller ends the job with an error.
bool EditLocallyJob::eraseBlacklistRecordForItem()
{
    if (!_folderForFile || !hasValidParentItem()) {
        qCWarning(lcEditLocallyJob) << "_folderForFile or _fileParentItem is invalid!";
        return false;
    }
    if (!_fileParentItem)
        return true;
    if (_folderForFile->isBusy()) {
        qCWarning(lcEditLocallyJob) << "_folderForFile is syncing";
        return false;
    }
    SyncJournalDb *journal = _folderForFile->journalDb();
    if (journal->errorBlacklistEntry(_fileParentItem->_file).isValid())
        journal->wipeErrorBlacklistEntry(_fileParentItem->_file);
    return true;
}

// Tells whether a sync is needed before opening, and on the way sets direction and instruction on
// the parent item, which is passed to the engine later. The method can be const because it changes
// the shared item and not the pointer to it. The answer is false only when the parent is known to
// the journal, does not differ in both etag and modification time, and the file has a valid
// record.
bool EditLocallyJob::prepareParentItemForSync() const
{
    if (_parentRelativePath == QLatin1String("/"))
        return true;
    if (!_fileParentItem || _fileParentItem->isEmpty())
        return true;

    SyncJournalDb *journal = _folderForFile->journalDb();
    SyncJournalFileRecord parentRecord;
    // The journal does not know the parent yet, so it is marked as new and to be brought down from
    // the server.
    if (!journal->getFileRecord(_fileParentItem->_file, &parentRecord) || !parentRecord.isValid()) {
        _fileParentItem->_direction = SyncFileItem::Down;
        _fileParentItem->_instruction = TARVO_INSTRUCTION_NEW;
        return true;
    }
    if (parentRecord._etag != _fileParentItem->_etag
        && parentRecord._modtime != _fileParentItem->_modtime) {
        // The later modification time wins. With 100 in the journal and 200 on the server the
        // direction is Down; with 300 in the journal and 200 on the server it is Up.
        _fileParentItem->_direction = parentRecord._modtime < _fileParentItem->_modtime
            ? SyncFileItem::Down
            : SyncFileItem::Up;
        _fileParentItem->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        return true;
    }
    _fileParentItem->_direction = SyncFileItem::Down;
    _fileParentItem->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
    // The parent counts as unchanged here, so the file's own record decides: if the journal has
    // one, the local copy is used without another sync.
    SyncJournalFileRecord fileRecord;
    return !(journal->getFileRecord(_relativePathToRemoteRoot, &fileRecord)
             && fileRecord.isValid());
}

void EditLocallyJob::startSyncBeforeOpening()
{
    if (!eraseBlacklistRecordForItem()) {
        showError(tr("Could not start editing locally."),
                  tr("An error occurred trying to synchronise the file to edit locally."));
        return;
    }
    // No sync is needed, so the job goes directly to the lock step without connecting to the
    // engine.
    if (!prepareParentItemForSync()) {
        processLocalItem();
        return;
    }

    SyncEngine &engine = _folderForFile->syncEngine();
    // The listeners and the options below must be in place before the run is forced, or the run
    // could report the file unheard or cover more than this file.
    _syncSignalConnections << connect(&engine, &SyncEngine::itemDiscovered, this,
                                      &EditLocallyJob::slotItemDiscovered);
    // A run that ends without reporting the file does not leave the job waiting: the file is
    // opened when it is here.
    _syncSignalConnections << connect(_folderForFile, &Folder::syncFinished, this, [this] {
        // The connections go first, so that this run's end is handled once and a later run of the
        // folder does not lead back here.
        for (const auto &connection : std::as_const(_syncSignalConnections))
            disconnect(connection);
        _syncSignalConnections.clear();
        qCWarning(lcEditLocallyJob) << "The sync ended without reporting" << _relPath;
        if (!QFileInfo::exists(_localFilePath)) {
            showError(tr("Could not start editing locally."),
                      tr("An error occurred trying to synchronise the file to edit locally."));
            return;
        }
        processLocalItem();
    });
    SyncEngine::SingleItemDiscoveryOptions options;
    options.directoryPath = _parentRelativePath;
    options.filePath = _relativePathToRemoteRoot;
    options.directoryItem = _fileParentItem;
    engine.setSingleItemDiscoveryOptions(options);
    if (FolderManInterface *folderMan = FolderManInterface::instance())
        folderMan->forceSyncForFolder(_folderForFile);
}

// Waits for the engine to come across the job's file and then decides whether there is a transfer
// to wait for. The run can report other items as well, such as the parent directory; they are
// ignored.
void EditLocallyJob::slotItemDiscovered(const SyncFileItemPtr &item)
{
    if (!item || item->isEmpty()) {
        qCWarning(lcEditLocallyJob) << "invalid item";
        showError(tr("Could not start editing locally."),
                  tr("An error occurred trying to synchronise the file to edit locally."));
        return;
    }
    if (item->_file != _relativePathToRemoteRoot)
        return;

    SyncEngine &engine = _folderForFile->syncEngine();
    disconnect(&engine, &SyncEngine::itemDiscovered, this, &EditLocallyJob::slotItemDiscovered);
    // With no instruction there is nothing to transfer, so the file is treated as completed at
    // once instead of waiting for itemCompleted.
    if (item->_instruction == TARVO_INSTRUCTION_NONE) {
        slotItemCompleted(item);
        return;
    }
    _syncSignalConnections << connect(
        &engine, &SyncEngine::itemCompleted, this,
        [this](const SyncFileItemPtr &completed) { slotItemCompleted(completed); });
}

void EditLocallyJob::slotItemCompleted(const SyncFileItemPtr &item)
{
    if (!item || item->isEmpty()) {
        qCWarning(lcEditLocallyJob) << "invalid item";
        return;
    }
    if (item->_file != _relativePathToRemoteRoot)
        return;
    // The syncFinished fallback is in this list too. Left connected, it would process the file a
    // second time when the run ends.
    for (const auto &connection : std::as_const(_syncSignalConnections))
        disconnect(connection);
    _syncSignalConnections.clear();
    processLocalItem();
}

// Reads the record afresh, since the sync may just have written it. Directories are opened without
// a lock, and so are files whose server offers none; otherwise the record's etag goes along with
// the lock request.
void EditLocallyJob::processLocalItem()
{
    SyncJournalFileRecord record;
    _folderForFile->journalDb()->getFileRecord(_relativePathToRemoteRoot, &record);
    if (record._type == ItemTypeDirectory
        || !_accountState->account()->capabilities().filesLockAvailable()) {
        openFile();
        return;
    }
    lockFile(QString::fromUtf8(record._etag));
}

// Ends in openFile whether or not the lock is obtained. After the server accepts the request,
// another limited sync fetches the lock state, and the first of three reports ends the wait: the
// item discovered as locked, the item completed as locked, or the end of the run.
void EditLocallyJob::lockFile(const QString &etag)
{
    const AccountPtr account = _accountState->account();
    auto *services = AccountServices::of(account.data());
    SyncJournalDb *journal = _folderForFile->journalDb();
    // The journal already shows the file as locked, so no request is sent and the user is told how
    // long that lock lasts.
    if (services
        && services->fileLockStatus(journal, _relativePathToRemoteRoot)
            == SyncFileItem::LockStatus::LockedItem) {
        fileAlreadyLocked();
        return;
    }
    if (!services) {
        fileLockError(tr("The account cannot send lock requests."));
        return;
    }

    SyncEngine &engine = _folderForFile->syncEngine();
    const auto onItem = [this](const SyncFileItemPtr &item) {
        if (item && item->_file == _relativePathToRemoteRoot
            && item->_locked == SyncFileItem::LockStatus::LockedItem) {
            fileLockSuccess(item);
        }
    };
    _folderSignalConnections << connect(&engine, &SyncEngine::itemCompleted, this,
                                        [onItem](const SyncFileItemPtr &item) { onItem(item); });
    _folderSignalConnections << connect(&engine, &SyncEngine::itemDiscovered, this, onItem);

    // The account's own lock signals tell of every lock request and name no file; the answer
    // belongs to this job's request alone.
    const QPointer<EditLocallyJob> job(this);
    const auto answer = [job](bool success, const QString &message) {
        // The answer may come after the job has been destroyed; the QPointer is null then and
        // nothing is done.
        if (!job)
            return;
        if (!success) {
            job->fileLockError(message);
            return;
        }
        // A run brings the file's new lock state.
        SyncEngine::SingleItemDiscoveryOptions options;
        options.directoryPath = job->_parentRelativePath;
        options.filePath = job->_relativePathToRemoteRoot;
        options.directoryItem = job->_fileParentItem;
        if (!job->_folderForFile) {
            job->fileLockError(tr("The folder of the file is gone."));
            return;
        }
        job->_folderForFile->syncEngine().setSingleItemDiscoveryOptions(options);
        // The lock's answer is in the journal already; a run that ends without reporting the
        // file does not leave the job waiting.
        job->_folderSignalConnections
            << connect(job->_folderForFile, &Folder::syncFinished, job, [job = job.data()] {
                   SyncJournalFileRecord record;
                   job->_folderForFile->journalDb()->getFileRecord(job->_relativePathToRemoteRoot,
                                                                   &record);
                   job->fileLockSuccess(SyncFileItem::fromSyncJournalFileRecord(record));
               });
        if (FolderManInterface *folderMan = FolderManInterface::instance())
            folderMan->forceSyncForFolder(job->_folderForFile);
    };
    // The leading slash is added because _relPath is stored without one. A false return means that
    // the request was not taken and that answer cannot be waited for, so the job reports it and
    // opens the file.
    if (!services->setLockFileState(
            QLatin1Char('/') + _relPath, _folderForFile->remotePathTrailingSlash(),
            _folderForFile->path(), etag, journal, SyncFileItem::LockStatus::LockedItem,
            SyncFileItem::LockOwnerType::TokenLock, answer)) {
        fileLockError(tr("A lock request for this file is already under way."));
    }
}

// The division rounds down. A lock taken at 1000 for 1800 seconds ends at 2800: at 1100 there are
// 1700 seconds left, which gives 28 minutes; at 2750 there are 50 seconds left, which already
// gives 0.
int EditLocallyJob::remainingLockMinutes(qint64 lockTime, qint64 lockTimeout)
{
    const qint64 seconds = lockTime + lockTimeout - QDateTime::currentSecsSinceEpoch();
    return seconds <= 0 ? 0 : int(seconds / 60);
}

// Takes the lock's times from the journal and counts as a success: the notice is informative and
// the file is opened.
void EditLocallyJob::fileAlreadyLocked()
{
    SyncJournalFileRecord record;
    _folderForFile->journalDb()->getFileRecord(_relativePathToRemoteRoot, &record);
    const int minutes
        = remainingLockMinutes(record._lockstate._lockTime, record._lockstate._lockTimeout);
    fileLockProcedureComplete(tr("File %1 already locked.").arg(_fileName),
                              tr("Lock will last for %1 minutes. You can also unlock this file "
                                 "manually once you are finished editing.")
                                  .arg(minutes),
                              true);
}

void EditLocallyJob::fileLockSuccess(const SyncFileItemPtr &item)
{
    qCDebug(lcEditLocallyJob) << "File lock succeeded, showing notification" << _relPath;
    const int minutes = remainingLockMinutes(item->_lockTime, item->_lockTimeout);
    Systray::instance()->showMessage(
        tr("File %1 now locked.").arg(_fileName),
        tr("Lock will last for %1 minutes. You can also unlock this file "
           "manually once you are finished editing.")
            .arg(minutes),
        QSystemTrayIcon::Information);
    // Cut before opening, because the other reports of the same run lead here as well and would
    // open the file again.
    disconnectFolderSignals();
    openFile();
}

// A failed lock does not end the job, unlike a failed setup or sync: the user gets a warning and
// the file is opened without the lock.
void EditLocallyJob::fileLockError(const QString &errorMessage)
{
    qCWarning(lcEditLocallyJob) << "File lock failed, showing notification" << _relPath
                                << errorMessage;
    Systray::instance()->showMessage(tr("File %1 could not be locked.").arg(_fileName),
                                     errorMessage, QSystemTrayIcon::Warning);
    disconnectFolderSignals();
    openFile();
}

void EditLocallyJob::fileLockProcedureComplete(const QString &notificationTitle,
                                               const QString &notificationMessage, bool success)
{
    Systray::instance()->showMessage(notificationTitle, notificationMessage,
                                     success ? QSystemTrayIcon::Information
                                             : QSystemTrayIcon::Warning);
    disconnectFolderSignals();
    openFile();
}

// The list keeps its handles after this. Calling it again, as the destructor does, is harmless,
// because disconnecting a connection that is already gone has no effect.
void EditLocallyJob::disconnectFolderSignals()
{
    for (const auto &connection : std::as_const(_folderSignalConnections))
        disconnect(connection);
}

void EditLocallyJob::openFile()
{
    if (_localFilePath.isEmpty()) {
        qCWarning(lcEditLocallyJob) << "Could not edit locally. Invalid local file path.";
        showError(tr("Could not start editing locally."), tr("Invalid local file path."));
        return;
    }

    // The desktop's handler may take its time; the worker knows the URL and nothing else.
    const QUrl url = QUrl::fromLocalFile(_localFilePath);
    auto *watcher = new QFutureWatcher<bool>(this);
    // Connected before setFuture, so that a quick result is not missed. deleteLater waits for the
    // event loop, which is why the result can still be read on the next line.
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        watcher->deleteLater();
        finishOpening(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([url] { return QDesktopServices::openUrl(url); }));
}

void EditLocallyJob::finishOpening(bool opened)
{
    if (!opened)
        showError(tr("Could not open %1").arg(_fileName), tr("Please try again."));
    Systray::instance()->destroyEditFileLocallyLoadingDialog();
    // Makes up for the run that startEditLocally stopped. The folder may have been removed
    // meanwhile, hence the second test.
    if (_syncFolderAfterOpening && _folderForFile)
        startSyncWhenIdle(_folderForFile);
    emit finished();
}

void EditLocallyJob::startSyncWhenIdle(Folder *folder)
{
    if (!folder->isBusy()) {
        folder->startSync();
        return;
    }
    // The run that brought the file or its lock may still be winding down; the folder's own
    // run follows it, also when the job is gone by then.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(folder, &Folder::syncFinished, folder, [folder, connection] {
        disconnect(*connection);
        // The zero timer lets the other handlers of syncFinished return before the next run
        // begins.
        QTimer::singleShot(0, folder, [folder] { folder->startSync(); });
    });
}

// The way out for failures that end the job. The loading dialog is closed before the message
// appears, and error is emitted last because the manager then lets go of the job.
void EditLocallyJob::showError(const QString &message, const QString &informativeText)
{
    Systray::instance()->destroyEditFileLocallyLoadingDialog();
    EditLocallyManager::showError(message, informativeText);
    emit error(message, informativeText);
}

} // namespace ZAV
