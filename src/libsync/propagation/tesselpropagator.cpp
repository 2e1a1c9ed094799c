#include "propagation/tesselpropagator.h"

#include "propagation/bulkpropagatorjob.h"
#include "propagation/propagatedownload.h"
#include "propagation/propagateremotedelete.h"
#include "propagation/propagateremotemkdir.h"
#include "propagation/propagateremotemove.h"
#include "propagation/propagateuploadng.h"
#include "propagation/propagateuploadv1.h"
#include "propagation/updatee2eefoldermetadatajob.h"
#include "propagation/updatemigratede2eemetadatajob.h"

#include "account/account.h"
#include "asserts.h"
#include "base/filesystem.h"
#include "conflictrecord.h"
#include "findfile.h"
#include "propagation/propagatedirectory.h"
#include "propagation/propagateignorejob.h"
#include "propagation/propagateitemjob.h"
#include "propagation/propagatelocaljobs.h"
#include "propagation/propagaterootdirectory.h"
#include "propagation/propagatevfsupdatemetadatajob.h"
#include "services/accountservices.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "utility.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>

namespace ZAV {

namespace {

// A pass that starts many jobs which finish at once (local removals, say) gives the event loop
// a turn after this many, so that replies and the user interface are not held up. A count,
// not a time, so that runs replayed event by event start the same jobs in each pass.
constexpr int jobsPerSchedulingPass = 200;

constexpr qint64 defaultFreeSpaceLimit = 250000000;
constexpr qint64 defaultCriticalFreeSpaceLimit = 50000000;

qint64 int64FromEnvironment(const char *name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok ? value : fallback;
}

// A folder-relative path that names something inside the folder: not absolute, and no
// component that climbs out of it.
bool staysInsideFolder(const QString &relativePath)
{
    if (relativePath.startsWith(QLatin1Char('/')))
        return false;
    const auto parts = QStringView(relativePath).split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(),
                        [](QStringView part) { return part == QLatin1String(".."); });
}

// The entry a file system that ignores case finds for the path: the clashing entry when only
// a name that differs in case exists.
QString entryAsFound(const QString &path)
{
    if (path.isEmpty() || !Utility::fsCasePreserving() || FileSystem::fileExists(path))
        return path;
    const QString found = Platform::findEntryIgnoringCase(path);
    if (found.isEmpty())
        return path;
    return QFileInfo(path).path() + QLatin1Char('/') + found;
}

// A copy's name carries its time to the second, so a later conflict of the same entry can come
// to a name already taken: a folder changed again within that second, or a new server version
// beside the same unchanged local file. The next second with a free name keeps both copies;
// `keep` says whether a taken name already holds the very copy to be made.
constexpr int copyNameAttempts = 100;

QString freeCopyName(const std::function<QString(const QDateTime &)> &nameAt, qint64 time,
                     const std::function<QString(const QString &)> &fullPath,
                     const std::function<bool(const QString &)> &keep = {})
{
    QString name;
    for (int step = 0; step < copyNameAttempts; ++step) {
        name = nameAt(Utility::qDateTimeFromTime_t(time + step));
        const QString path = fullPath(name);
        if (!FileSystem::fileExists(entryAsFound(path)) || (keep && keep(path)))
            return name;
    }
    return name;
}

} // namespace

std::chrono::milliseconds TesselPropagator::schedulingDelay(0);

qint64 freeSpaceLimit()
{
    static const qint64 value
        = int64FromEnvironment("TESSEL_FREE_SPACE_BYTES", defaultFreeSpaceLimit);
    return value;
}

qint64 criticalFreeSpaceLimit()
{
    static const qint64 value = qBound(
        qint64(0),
        int64FromEnvironment("TESSEL_CRITICAL_FREE_SPACE_BYTES", defaultCriticalFreeSpaceLimit),
        freeSpaceLimit());
    return value;
}

TesselPropagator::TesselPropagator(AccountPtr account, const QString &localDir,
                                   const QString &remoteFolder, SyncJournalDb *journal,
                                   QSet<QString> &bulkUploadBlackList)
    : _journal(journal)
    , _bandwidthManager(this)
    , _account(std::move(account))
    , _localDir(Utility::trailingSlashPath(localDir))
    , _remoteFolder(Utility::trailingSlashPath(remoteFolder))
    , _bulkUploadBlackList(bulkUploadBlackList)
{
    qRegisterMetaType<PropagatorJob::AbortType>("PropagatorJob::AbortType");
    // Announced before each change of the local folder is made.
    connect(this, &TesselPropagator::touchedFile, this,
            [this](const QString &fileName) { _localEntries.noteEntry(fileName); });
}

TesselPropagator::~TesselPropagator()
{
    commitPendingJournalChanges();
    clearDelayedTasks();
    // The jobs that the tree does not own die with this object, as its children.
    _rootJob.reset();
    _account.reset();
}

QString TesselPropagator::fulllRemotePathToPathInSyncJournalDb(const QString &fullRemotePath) const
{
    QString result = _remoteFolder != QLatin1String("/") ? fullRemotePath.mid(_remoteFolder.size())
                                                         : fullRemotePath;
    if (result.startsWith(QLatin1Char('/')))
        result = result.mid(1);
    return result;
}

void TesselPropagator::setSyncOptions(const SyncOptions &syncOptions)
{
    _syncOptions = syncOptions;
    _chunkSize = syncOptions._initialChunkSize;
}

int TesselPropagator::hardMaximumActiveJob() const
{
    return _syncOptions._parallelNetworkJobs > 0 ? _syncOptions._parallelNetworkJobs : 1;
}

int TesselPropagator::maximumActiveTransferJob() const
{
    // A limited bandwidth is shared best by one transfer at a time.
    if (_downloadLimit != 0 || _uploadLimit != 0 || _syncOptions._parallelNetworkJobs <= 0)
        return 1;
    return qMin(3, static_cast<int>(std::ceil(_syncOptions._parallelNetworkJobs / 2.0)));
}

QString TesselPropagator::adjustRenamedPath(const QString &original) const
{
    qsizetype slashPos = original.size();
    while ((slashPos = original.lastIndexOf(QLatin1Char('/'), slashPos - 1)) > 0) {
        const auto it = _renamedDirectories.constFind(original.left(slashPos));
        if (it != _renamedDirectories.constEnd())
            return *it + original.mid(slashPos);
    }
    return original;
}

namespace {

// A test whether a path is the folder's, by its name in this run or its old one, or below it.
auto atOrBelow(const SyncFileItem &folder)
{
    // Built as strings here: a string-builder expression would refer to the temporaries.
    QString below = folder._file + QLatin1Char('/');
    QString originallyBelow = folder._originalFile + QLatin1Char('/');
    return [below = std::move(below), originallyBelow = std::move(originallyBelow),
            &folder](const QString &path) {
        return path == folder._file || path == folder._originalFile || path.startsWith(below)
            || path.startsWith(originallyBelow);
    };
}

} // namespace

bool TesselPropagator::folderMustStayForNow(const SyncFileItem &folder) const
{
    const auto inside = atOrBelow(folder);
    return std::any_of(_renameSourcesNotMoved.keyBegin(), _renameSourcesNotMoved.keyEnd(), inside)
        || std::any_of(_unreadFolders.cbegin(), _unreadFolders.cend(), inside);
}

bool TesselPropagator::clashesOnTheWay(const QString &path)
{
    for (QString at = path; !at.isEmpty();
         at = at.left(qMax(qsizetype(0), at.lastIndexOf(QLatin1Char('/'))))) {
        if (localFileNameClash(at))
            return true;
    }
    return false;
}

std::optional<bool> TesselPropagator::renameNotCarriedOutAbove(const QString &path)
{
    for (auto it = _renameSourcesNotMoved.cbegin(); it != _renameSourcesNotMoved.cend(); ++it) {
        if (!it.value().isEmpty() && path.startsWith(it.value() + QLatin1Char('/')))
            return clashesOnTheWay(it.value());
    }
    return std::nullopt;
}

QStringList TesselPropagator::renameSourcesHeldByACaseClash(const SyncFileItem &folder)
{
    const auto inside = atOrBelow(folder);
    if (std::any_of(_unreadFolders.cbegin(), _unreadFolders.cend(), inside))
        return {};
    QStringList held;
    for (auto it = _renameSourcesNotMoved.cbegin(); it != _renameSourcesNotMoved.cend(); ++it) {
        if (!inside(it.key()))
            continue;
        if (!clashesOnTheWay(it.value()))
            return {};
        held.append(it.key());
    }
    // A folder before what it holds.
    std::sort(held.begin(), held.end());
    return held;
}

bool TesselPropagator::workBelowFolderPending(const SyncFileItem &folder) const
{
    const QString below = folder._file + QLatin1Char('/');
    const QString originallyBelow = folder._originalFile + QLatin1Char('/');
    const QString destinationBelow = folder.destination() + QLatin1Char('/');
    return std::any_of(_renameSourcesNotMoved.keyBegin(), _renameSourcesNotMoved.keyEnd(),
                       [&](const QString &path) {
                           return path.startsWith(below) || path.startsWith(originallyBelow);
                       })
        || std::any_of(_delayedTasks.cbegin(), _delayedTasks.cend(),
                       [&](const SyncFileItemPtr &item) {
                           return item->destination().startsWith(destinationBelow);
                       });
}

void TesselPropagator::renameCarriedOut(const SyncFileItem &item)
{
    _renameSourcesNotMoved.remove(item._originalFile);
}

void TesselPropagator::reportProgress(const SyncFileItem &item, qint64 bytes)
{
    emit progress(item, bytes);
}

void TesselPropagator::reportClientStatus(ClientStatusReportingStatus status) const
{
    if (!_account)
        return;
    if (const AccountServices *services = AccountServices::of(_account.data()))
        services->reportClientStatus(status);
}

PropagateItemJob *TesselPropagator::createJob(const SyncFileItemPtr &item)
{
    // Names come from the server: one that would lead out of the folder is refused before
    // any job touches the disk (or the server) with it.
    const QString escaping = !staysInsideFolder(item->_file) ? item->_file
        : !item->_renameTarget.isEmpty() && !staysInsideFolder(item->_renameTarget)
        ? item->_renameTarget
        : QString();
    if (!escaping.isEmpty() && item->_instruction != TARVO_INSTRUCTION_NONE
        && item->_instruction != TARVO_INSTRUCTION_UPDATE_METADATA) {
        qCWarning(lcPropagator) << "Refusing a path outside the synchronized folder" << escaping;
        item->_instruction = TARVO_INSTRUCTION_ERROR;
        item->_status = SyncFileItem::NormalError;
        item->_errorString = tr("The path %1 lies outside the synchronized folder")
                                 .arg(QDir::toNativeSeparators(escaping));
        return new PropagateIgnoreJob(this, item);
    }

    // The entry of the other type goes first.
    const bool deleteExisting = item->_instruction == TARVO_INSTRUCTION_TYPE_CHANGE;

    switch (item->_instruction) {
    case TARVO_INSTRUCTION_REMOVE:
        if (item->_direction == SyncFileItem::Down)
            return new PropagateLocalRemove(this, item);
        return new PropagateRemoteDelete(this, item);
    case TARVO_INSTRUCTION_NEW:
    case TARVO_INSTRUCTION_CONFLICT:
    case TARVO_INSTRUCTION_TYPE_CHANGE:
    case TARVO_INSTRUCTION_SYNC:
        if (item->isDirectory()) {
            if (item->_instruction == TARVO_INSTRUCTION_SYNC)
                return nullptr;
            if (item->_direction == SyncFileItem::Up) {
                auto *job = new PropagateRemoteMkdir(this, item);
                job->setDeleteExisting(deleteExisting);
                return job;
            }
            auto *job = new PropagateLocalMkdir(this, item);
            job->setFileInTheWay(deleteExisting);
            return job;
        }
        if (item->_direction != SyncFileItem::Up) {
            auto *job = new PropagateDownloadFile(this, item);
            job->setFolderInTheWay(deleteExisting);
            return job;
        }
        if (!deleteExisting && isDelayedUploadItem(item)) {
            pushDelayedUploadTask(item);
            return nullptr;
        }
        return createUploadJob(item, deleteExisting);
    case TARVO_INSTRUCTION_RENAME:
        if (item->_direction == SyncFileItem::Up)
            return new PropagateRemoteMove(this, item);
        return new PropagateLocalRename(this, item);
    case TARVO_INSTRUCTION_IGNORE:
    case TARVO_INSTRUCTION_ERROR:
        return new PropagateIgnoreJob(this, item);
    case TARVO_INSTRUCTION_UPDATE_VFS_METADATA:
        return new PropagateVfsUpdateMetadataJob(this, item);
    default:
        return nullptr;
    }
}

PropagateItemJob *TesselPropagator::createUploadJob(const SyncFileItemPtr &item,
                                                    bool deleteExisting)
{
    // Files above the first chunk size go up in chunks where the server offers upload folders.
    PropagateUploadFileCommon *job = nullptr;
    if (item->_size > syncOptions()._initialChunkSize && account()->capabilities().chunkingNg())
        job = new PropagateUploadFileNG(this, item);
    else
        job = new PropagateUploadFileV1(this, item);
    job->setDeleteExisting(deleteExisting);
    removeFromBulkUploadBlackList(item->_file);
    return job;
}

PropagatorJob *TesselPropagator::createBulkUploadJob(const std::deque<SyncFileItemPtr> &items)
{
    return new BulkPropagatorJob(this, items);
}

bool TesselPropagator::hasEncryptedAncestor(const QString &path) const
{
    SyncJournalFileRecord record;
    return _journal->findEncryptedAncestorForRecord(path, &record) && record.isValid()
        && record.isE2eEncrypted();
}

bool TesselPropagator::isDelayedUploadItem(const SyncFileItemPtr &item) const
{
    // Any folder above counts, not the parent alone: a folder new on both sides gets its
    // record only after its contents, and its files would go up in clear.
    return _account && _account->capabilities().bulkUpload() && !_scheduleDelayedTasks
        && !item->isEncrypted() && item->_size < _syncOptions.minChunkSize()
        && !isInBulkUploadBlackList(item->_file) && !hasEncryptedAncestor(item->_file);
}

void TesselPropagator::resetDelayedUploadTasks()
{
    _scheduleDelayedTasks = false;
    _delayedTasks.clear();
}

void TesselPropagator::addToBulkUploadBlackList(const QString &file)
{
    qCDebug(lcPropagator) << "black list for bulk upload" << file;
    _bulkUploadBlackList.insert(file);
}

void TesselPropagator::removeFromBulkUploadBlackList(const QString &file)
{
    if (!_bulkUploadBlackList.contains(file))
        return;
    qCDebug(lcPropagator) << "black list for bulk upload" << file;
    _bulkUploadBlackList.remove(file);
}

bool TesselPropagator::isInBulkUploadBlackList(const QString &file) const
{
    return _bulkUploadBlackList.contains(file);
}

void TesselPropagator::adjustDeletedFoldersWithNewChildren(SyncFileItemVector &items)
{
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const SyncFileItemPtr &newDirectory = *it;
        if (!newDirectory->isDirectory() || newDirectory->_instruction != TARVO_INSTRUCTION_NEW
            || newDirectory->_direction != SyncFileItem::Up
            || newDirectory->_file == QLatin1String("/")) {
            continue;
        }

        const QStringList parts = newDirectory->_file.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.isEmpty() || parts.first().isEmpty())
            continue;
        const QString topLevelFolder = parts.first();

        const auto topLevelIt = std::find_if(
            it, items.rend(), [&](const SyncFileItemPtr &i) { return i->_file == topLevelFolder; });
        if (topLevelIt == items.rend())
            continue;

        for (auto fwd = std::prev(topLevelIt.base());
             fwd != items.end() && (*fwd)->_file != newDirectory->_file; ++fwd) {
            const SyncFileItemPtr &candidate = *fwd;
            if (!candidate->isDirectory() || candidate->_instruction != TARVO_INSTRUCTION_REMOVE
                || candidate->_direction != SyncFileItem::Down
                || !newDirectory->_file.startsWith(candidate->_file + QLatin1Char('/'))) {
                continue;
            }
            qCWarning(lcPropagator) << "WARNING: New directory to upload " << newDirectory->_file
                                    << "is in the removed directories tree " << candidate->_file
                                    << " This should not happen! But, we are going to reupload "
                                       "the entire folder structure.";
            candidate->_instruction = TARVO_INSTRUCTION_NEW;
            candidate->_direction = SyncFileItem::Up;
        }
    }
}

void TesselPropagator::adjustReplacedFoldersWithNewChildren(SyncFileItemVector &items)
{
    const auto bringsSomethingDown = [](const SyncFileItem &item) {
        return item._direction == SyncFileItem::Down
            && (item._instruction == TARVO_INSTRUCTION_NEW
                || item._instruction == TARVO_INSTRUCTION_SYNC
                || item._instruction == TARVO_INSTRUCTION_CONFLICT
                || item._instruction == TARVO_INSTRUCTION_RENAME
                || item._instruction == TARVO_INSTRUCTION_TYPE_CHANGE);
    };
    for (auto it = items.begin(); it != items.end(); ++it) {
        SyncFileItem &replaced = **it;
        if (replaced.isDirectory() || replaced._instruction != TARVO_INSTRUCTION_TYPE_CHANGE
            || replaced._direction != SyncFileItem::Up)
            continue;
        const QString below = replaced._file + QLatin1Char('/');
        for (auto child = std::next(it); child != items.end() && (*child)->_file.startsWith(below);
             ++child) {
            if (!bringsSomethingDown(**child))
                continue;
            qCInfo(lcPropagator) << "Folder" << replaced._file
                                 << "replaced by a file here got new contents on the server:"
                                 << (*child)->_file;
            replaced._instruction = TARVO_INSTRUCTION_CONFLICT;
            replaced._type = ItemTypeDirectory;
            replaced._direction = SyncFileItem::Down;
            break;
        }
    }
}

void TesselPropagator::start(SyncFileItemVector &&items)
{
    ASSERT(std::is_sorted(items.begin(), items.end()));

    keepOnlyItemsMatchingFileRegex(items);
    adjustDeletedFoldersWithNewChildren(items);
    adjustReplacedFoldersWithNewChildren(items);
    noteRenamesAndLocalPathsLeaving(items);

    resetDelayedUploadTasks();
    _rootJob.reset(new PropagateRootDirectory(this));
    buildJobTree(items);

    connect(_rootJob.get(), &PropagatorJob::finished, this, &TesselPropagator::emitFinished);

    _jobScheduled = true;
    QTimer::singleShot(schedulingDelay, this, &TesselPropagator::scheduleNextJobImpl);
}

// What the pattern matches, and the folders it lies in.
void TesselPropagator::keepOnlyItemsMatchingFileRegex(SyncFileItemVector &items) const
{
    const QRegularExpression regex = _syncOptions.fileRegex();
    if (!regex.isValid())
        return;
    QSet<QString> names;
    for (const SyncFileItemPtr &item : std::as_const(items)) {
        if (!regex.match(item->_file).hasMatch())
            continue;
        QString path = item->_file;
        names.insert(path);
        qsizetype slash;
        while ((slash = path.lastIndexOf(QLatin1Char('/'))) > 0) {
            path.truncate(slash);
            names.insert(path);
        }
    }
    items.erase(std::remove_if(
                    items.begin(), items.end(),
                    [&names](const SyncFileItemPtr &item) { return !names.contains(item->_file); }),
                items.end());
}

// Before anything below decides that a rename waits for the next run.
void TesselPropagator::noteRenamesAndLocalPathsLeaving(const SyncFileItemVector &items)
{
    _renameSourcesNotMoved.clear();
    _localPathsLeaving.clear();
    for (const SyncFileItemPtr &item : items) {
        if (item->_instruction == TARVO_INSTRUCTION_RENAME)
            _renameSourcesNotMoved.insert(item->_originalFile, item->_renameTarget);
        // A rename whose name stays (a folder above moved) leaves nothing.
        if (item->_direction == SyncFileItem::Down
            && (item->_instruction == TARVO_INSTRUCTION_REMOVE
                || (item->_instruction == TARVO_INSTRUCTION_RENAME
                    && item->_renameTarget != item->_file)))
            _localPathsLeaving.insert(item->_file);
    }
}

void TesselPropagator::buildJobTree(const SyncFileItemVector &items)
{
    JobTreeWalk walk;
    walk.directories.push(qMakePair(QString(), static_cast<PropagateDirectory *>(_rootJob.get())));

    for (const SyncFileItemPtr &item : items) {
        if (coveredByRemovedDirectory(item, walk) || insideConflictDirectory(item, walk))
            continue;

        while (!item->destination().startsWith(walk.directories.top().first))
            walk.directories.pop();

        if (item->isDirectory()) {
            if (item->_instruction == TARVO_INSTRUCTION_REMOVE)
                walk.removedDirectoryReplaced = false;
            startDirectoryPropagation(item, walk.directories, walk.directoriesToRemove,
                                      walk.removedDirectory, items);
            continue;
        }

        // The folder's metadata job takes care of the files dropped into it; what else
        // changed in it follows in the next run.
        if (walk.directories.top().second->_item->_isFileDropDetected) {
            emit heldForNextRun(item->_file);
            continue;
        }
        addFileJob(item, walk);
    }

    for (PropagatorJob *removal : std::as_const(walk.directoriesToRemove))
        _rootJob->appendDirDeletionJob(removal);
}

// True when the item below a folder being removed gets no job of its own.
bool TesselPropagator::coveredByRemovedDirectory(const SyncFileItemPtr &item, JobTreeWalk &walk)
{
    if (walk.removedDirectory.isEmpty() || !item->_file.startsWith(walk.removedDirectory))
        return false;
    const bool isNewDirectory = item->isDirectory()
        && (item->_instruction == TARVO_INSTRUCTION_NEW
            || item->_instruction == TARVO_INSTRUCTION_TYPE_CHANGE);
    if (item->_instruction == TARVO_INSTRUCTION_REMOVE || isNewDirectory) {
        // The removal of the folder covers it.
        if (auto *removal = qobject_cast<PropagateDirectory *>(walk.directoriesToRemove.first()))
            removal->increaseAffectedCount();
        return true;
    }
    if (item->_instruction == TARVO_INSTRUCTION_IGNORE)
        return true;
    if (walk.removedDirectoryReplaced && item->_direction == SyncFileItem::Up) {
        // There is no server folder for it any more: the download that replaces the
        // folder keeps what changed in it aside, under a conflict name.
        item->_instruction = TARVO_INSTRUCTION_NONE;
        return true;
    }
    // A rename out of the folder runs before the folder goes.
    if (item->_instruction != TARVO_INSTRUCTION_RENAME) {
        qCWarning(lcPropagator)
            << "WARNING:  Job within a removed directory?  This should not happen!" << item->_file
            << item->_instruction;
    }
    return false;
}

// True when the item lies in a folder that a conflict moves aside with its contents.
bool TesselPropagator::insideConflictDirectory(const SyncFileItemPtr &item, JobTreeWalk &walk)
{
    if (walk.maybeConflictDirectory.isEmpty())
        return false;
    if (item->destination().startsWith(walk.maybeConflictDirectory)) {
        qCInfo(lcPropagator) << "Skipping job inside CONFLICT directory" << item->_file
                             << item->_instruction;
        item->_instruction = TARVO_INSTRUCTION_NONE;
        return true;
    }
    walk.maybeConflictDirectory.clear();
    return false;
}

void TesselPropagator::addFileJob(const SyncFileItemPtr &item, JobTreeWalk &walk)
{
    if (item->_instruction == TARVO_INSTRUCTION_TYPE_CHANGE && item->_direction == SyncFileItem::Up
        && belowFolderMadeHereInThisRun(walk.directories)) {
        // The removals run whatever became of the folders above: the file here is not at its
        // place before the folder is made or moved here, which a case clash may refuse. It goes
        // up in the next run, from where it is then.
        holdForNextRun(item);
    } else if (item->_instruction == TARVO_INSTRUCTION_TYPE_CHANGE
               && item->_direction == SyncFileItem::Down
               && isFolderNewHere(walk.directories.top().second->_item)) {
        // In a folder that this run makes here no folder of the file's name can stand: the
        // download goes after the folder is made (and not at all when it cannot be made), not
        // with the removals, which run whatever became of the folder.
        walk.directories.top().second->appendTask(item);
    } else if (item->_instruction == TARVO_INSTRUCTION_TYPE_CHANGE) {
        // A folder became a file: the folder goes with the removals, and so does its
        // replacement.
        if (PropagateItemJob *job = createJob(item)) {
            walk.directoriesToRemove.prepend(job);
            keepOldRecordsAbove(walk.directories);
            walk.removedDirectory = item->_file + QLatin1Char('/');
            walk.removedDirectoryReplaced = item->_direction == SyncFileItem::Down;
        }
    } else {
        walk.directories.top().second->appendTask(item);
    }

    if (item->_instruction == TARVO_INSTRUCTION_CONFLICT) {
        // The folder that stood here is moved aside with its contents.
        walk.maybeConflictDirectory = item->_file + QLatin1Char('/');
    }
}

void TesselPropagator::holdForNextRun(const SyncFileItemPtr &item)
{
    item->_instruction = TARVO_INSTRUCTION_NONE;
    _anotherSyncNeeded = true;
    // The item is never completed, so nothing else tells a partial local discovery to look
    // at it again: both ends of a move, as either may have changed.
    emit heldForNextRun(item->_file);
    if (item->destination() != item->_file)
        emit heldForNextRun(item->destination());
}

bool TesselPropagator::belowFolderMadeHereInThisRun(const DirectoryStack &directories)
{
    for (const auto &entry : std::as_const(directories)) {
        const SyncFileItemPtr &folder = entry.second->_item;
        if (folder && folder->_direction == SyncFileItem::Down
            && (folder->_instruction == TARVO_INSTRUCTION_NEW
                || folder->_instruction == TARVO_INSTRUCTION_RENAME
                || folder->_instruction == TARVO_INSTRUCTION_TYPE_CHANGE))
            return true;
    }
    return false;
}

bool TesselPropagator::isFolderNewHere(const SyncFileItemPtr &folder)
{
    return folder && folder->_direction == SyncFileItem::Down
        && (folder->_instruction == TARVO_INSTRUCTION_NEW
            || folder->_instruction == TARVO_INSTRUCTION_TYPE_CHANGE);
}

void TesselPropagator::keepOldRecordsAbove(const DirectoryStack &directories)
{
    // The folders above would get their new records before the removal has run, and a run with
    // an error leaves the removals out: the next run writes them.
    for (const auto &entry : std::as_const(directories)) {
        const SyncFileItemPtr &folder = entry.second->_item;
        if (folder->_instruction == TARVO_INSTRUCTION_UPDATE_METADATA) {
            folder->_instruction = TARVO_INSTRUCTION_NONE;
            _anotherSyncNeeded = true;
        } else if (folder->_instruction == TARVO_INSTRUCTION_RENAME) {
            // A renamed folder needs its record at the new name all the same: one that names
            // no version, so that the next run lists it again if the removal did not happen.
            _journal->schedulePathForRemoteDiscovery(folder->destination());
        }
    }
}

void TesselPropagator::startDirectoryPropagation(const SyncFileItemPtr &item,
                                                 DirectoryStack &directories,
                                                 QVector<PropagatorJob *> &directoriesToRemove,
                                                 QString &removedDirectory,
                                                 const SyncFileItemVector &items)
{
    auto *directoryJob = new PropagateDirectory(this, item);

    if (item->_instruction == TARVO_INSTRUCTION_TYPE_CHANGE
        && item->_direction == SyncFileItem::Up) {
        // The server still has a file here: what goes into the new folder waits for the next
        // run, when the folder exists.
        const QString prefix = item->destination() + QLatin1Char('/');
        for (const SyncFileItemPtr &dirItem : items) {
            if (!dirItem->destination().startsWith(prefix))
                continue;
            // A move into the folder waits as well: where it comes from is listed again next
            // run, also where this run gives that folder its new ETag, or the server's changes
            // the move carries would be taken as seen.
            if (dirItem->_instruction == TARVO_INSTRUCTION_RENAME)
                _journal->schedulePathForRemoteDiscovery(dirItem->_originalFile);
            holdForNextRun(dirItem);
        }
        _anotherSyncNeeded = true;
    }

    if (item->_instruction == TARVO_INSTRUCTION_REMOVE) {
        directoriesToRemove.prepend(directoryJob);
        removedDirectory = item->_file + QLatin1Char('/');

        keepOldRecordsAbove(directories);
    } else {
        directories.top().second->appendJob(directoryJob);
    }
    directories.push(qMakePair(item->destination() + QLatin1Char('/'),
                               static_cast<PropagateDirectory *>(directoryJob)));

    if (item->isEncrypted() && item->_instruction == TARVO_INSTRUCTION_UPDATE_METADATA)
        recordEncryptedFolderBeforeItsContents(item);

    if (item->_isFileDropDetected) {
        // The files dropped into an encrypted folder are merged into its metadata by the
        // folder's metadata job; the files themselves follow in the next run.
        directoryJob->appendJob(new UpdateE2eeFolderMetadataJob(this, item, item->_file));
        item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
        _anotherSyncNeeded = true;
    } else if (item->_isEncryptedMetadataNeedUpdate) {
        processE2eeMetadataMigration(item, directories);
    }
}

void TesselPropagator::recordEncryptedFolderBeforeItsContents(const SyncFileItemPtr &item)
{
    // An encrypted folder that both sides have and the journal does not know yet, knows as a
    // plain folder, or knows under another encrypted name (the server's folder was made anew
    // by another client): the jobs below it take its encrypted name and state from its
    // record, which it gets now, as a new folder does, without its ETag, rather than after its
    // contents. Otherwise they could not send anything into it, or would send it in clear.
    SyncJournalFileRecord existing;
    if (!_journal->getFileRecord(item->_file, &existing))
        return;
    if (existing.isValid() && existing._e2eMangledName == item->_encryptedFileName.toUtf8()
        && existing._fileId == item->_fileId && existing.isE2eEncrypted())
        return;
    SyncFileItem withoutEtag(*item);
    withoutEtag._etag.clear();
    const auto result = updateMetadata(withoutEtag);
    if (!result)
        qCWarning(lcPropagator) << "Could not record the encrypted folder" << item->_file
                                << result.error();
}

void TesselPropagator::processE2eeMetadataMigration(const SyncFileItemPtr &item,
                                                    DirectoryStack &directories)
{
    // The metadata of an encrypted folder in an older format is rewritten by the folder's
    // metadata job; from the newest format on, the whole top-level folder is migrated by one
    // job, which the nested folders below join.
    if (item->_e2eEncryptionServerCapability
        < EncryptionStatusEnums::ItemEncryptionStatus::EncryptedMigratedV2_0) {
        const QString name
            = item->_encryptedFileName.isEmpty() ? item->_file : item->_encryptedFileName;
        directories.top().second->appendJob(new UpdateE2eeFolderMetadataJob(this, item, name));
    } else {
        const QString rootName = item->_file.split(QLatin1Char('/')).constFirst();
        SyncFileItemPtr topLevelItem = item;
        PropagateDirectory *topLevelDirectory = nullptr;
        for (auto it = directories.crbegin(); it != directories.crend(); ++it) {
            if (it->first == rootName + QLatin1Char('/')) {
                topLevelDirectory = it->second;
                topLevelItem = topLevelDirectory->_item;
                break;
            }
        }
        UpdateMigratedE2eeMetadataJob *migration = nullptr;
        if (topLevelDirectory) {
            for (PropagatorJob *job : std::as_const(topLevelDirectory->_subJobs._jobsToDo)) {
                if ((migration = qobject_cast<UpdateMigratedE2eeMetadataJob *>(job)))
                    break;
            }
        }
        if (!migration) {
            migration = new UpdateMigratedE2eeMetadataJob(this, topLevelItem,
                                                          _remoteFolder + rootName, _remoteFolder);
            directories.top().second->appendJob(migration);
        }
        if (item != topLevelItem)
            migration->addSubJobItem(item->_encryptedFileName, item);
    }
    item->_instruction = TARVO_INSTRUCTION_UPDATE_METADATA;
}

void TesselPropagator::scheduleNextJob()
{
    if (_jobScheduled)
        return;
    _jobScheduled = true;
    QTimer::singleShot(schedulingDelay, this, &TesselPropagator::scheduleNextJobImpl);
}

void TesselPropagator::scheduleNextJobImpl()
{
    _jobScheduled = false;

    // Each pass starts jobs up to the limits, one after the other, instead of one job a pass:
    // a pass is cheap, the waits between passes were not.
    for (int started = 0;; ++started) {
        // Once the end of the run is reported (after an abort), nothing more may start.
        if (!_rootJob || _finishedEmited)
            return;
        if (started == jobsPerSchedulingPass) {
            scheduleNextJob();
            return;
        }
        if (!mayStartAnotherJob() || !_rootJob->scheduleSelfOrChild())
            return;
    }
}

bool TesselPropagator::mayStartAnotherJob() const
{
    const int active = activeJobCount();
    const int transfer = maximumActiveTransferJob();
    if (active < transfer)
        return true;
    const int hard = hardMaximumActiveJob();
    if (active >= hard)
        return false;

    // Small transfers, deletions and folder creations leave room for more beside them.
    int likelyFinishedQuicklyCount = 0;
    for (int i = 0; i < qMin(transfer, active); ++i) {
        if (_activeJobList.at(i)->isLikelyFinishedQuickly())
            ++likelyFinishedQuicklyCount;
    }
    if (active < transfer + likelyFinishedQuicklyCount) {
        qCDebug(lcPropagator) << "Can pump in another request! activeJobs =" << active;
        return true;
    }
    return false;
}

void TesselPropagator::abort()
{
    if (_abortRequested)
        return;
    _abortRequested = true;

    if (!_rootJob) {
        emitFinished(SyncFileItem::NormalError);
        return;
    }

    connect(_rootJob.get(), &PropagatorJob::abortFinished, this, &TesselPropagator::emitFinished);

    // From the event loop: the caller may be a job in the middle of its own completion.
    PropagateRootDirectory *root = _rootJob.get();
    QMetaObject::invokeMethod(
        root, [root]() { root->abort(PropagatorJob::AbortType::Asynchronous); },
        Qt::QueuedConnection);

    QTimer::singleShot(_abortTimeout, this, &TesselPropagator::abortTimeout);
}

void TesselPropagator::abortTimeout()
{
    if (_rootJob)
        _rootJob->abort(PropagatorJob::AbortType::Synchronous);
    commitPendingJournalChanges();
    if (!_finishedEmited)
        emit finished(SyncFileItem::NormalError);
    _finishedEmited = true;
    _abortRequested = false;
}

void TesselPropagator::commitJournalSoon(const QString &context)
{
    if (_journalCommitPending)
        return;
    _journalCommitPending = true;
    QTimer::singleShot(journalCommitDelay, this, [this, context] {
        if (_journalCommitPending)
            _journal->commit(context);
        _journalCommitPending = false;
    });
}

void TesselPropagator::commitPendingJournalChanges()
{
    if (!_journalCommitPending)
        return;
    _journalCommitPending = false;
    _journal->commit(QStringLiteral("end of propagation"));
}

void TesselPropagator::emitFinished(SyncFileItem::Status status)
{
    commitPendingJournalChanges();
    if (!_finishedEmited)
        emit finished(status);
    _abortRequested = false;
    _finishedEmited = true;
}

TesselPropagator::DiskSpaceResult TesselPropagator::diskSpaceCheck() const
{
    const qint64 freeBytes = Utility::freeDiskSpace(_localDir);
    if (freeBytes < 0)
        return DiskSpaceEnough;

    if (freeBytes < criticalFreeSpaceLimit())
        return DiskSpaceBelowCritical;

    const qint64 committed = _rootJob ? _rootJob->committedDiskSpace() : 0;
    if (freeBytes - committed < freeSpaceLimit())
        return DiskSpaceBelowLimit;

    return DiskSpaceEnough;
}

bool TesselPropagator::createConflict(const SyncFileItemPtr &item,
                                      PropagatorCompositeJob *composite, QString *error)
{
    const QString conflictFileName = moveAsideAsConflict(item, item->_file, item->_file, error);
    if (conflictFileName.isEmpty())
        return false;
    const QString conflictFilePath = fullLocalPath(conflictFileName);

    const bool uploadConflictFiles = _account && _account->capabilities().uploadConflictFiles();
    if (uploadConflictFiles && composite && !QFileInfo(conflictFilePath).isDir()) {
        auto conflictItem = SyncFileItemPtr::create();
        conflictItem->_file = conflictFileName;
        conflictItem->_type = ItemTypeFile;
        conflictItem->_direction = SyncFileItem::Up;
        conflictItem->_instruction = TARVO_INSTRUCTION_NEW;
        conflictItem->_modtime = FileSystem::getModTime(conflictFilePath);
        conflictItem->_size = item->_previousSize;
        emit newItem(conflictItem);
        composite->appendTask(conflictItem);
    }

    // The server learns of the copy (and the journal of its record) in the next run.
    _anotherSyncNeeded = true;
    return true;
}

Result<QString, QString> TesselPropagator::keepChangedPlaceholder(const SyncFileItemPtr &item,
                                                                  const QString &placeholder,
                                                                  const QString &plainName)
{
    QString error;
    const QString conflictFileName = moveAsideAsConflict(item, placeholder, plainName, &error);
    if (conflictFileName.isEmpty())
        return error;
    // The copy holds what the user made of the placeholder: a file of the user's from now on.
    if (Vfs *vfs = _syncOptions._vfs.data()) {
        const auto reverted = vfs->revertPlaceholder(fullLocalPath(conflictFileName));
        if (!reverted) {
            qCWarning(lcPropagator) << "The conflict copy" << conflictFileName
                                    << "stays a placeholder:" << reverted.error();
        }
    }
    _anotherSyncNeeded = true;
    return conflictFileName;
}

QString TesselPropagator::moveAsideAsConflict(const SyncFileItemPtr &item, const QString &localFile,
                                              const QString &baseName, QString *error)
{
    const QString fn = fullLocalPath(localFile);
    const qint64 conflictModTime = FileSystem::getModTime(fn);
    if (conflictModTime <= 0) {
        if (error)
            *error = tr("Impossible to get modification time for file in conflict %1").arg(fn);
        return {};
    }

    const bool uploadConflictFiles = _account && _account->capabilities().uploadConflictFiles();
    const QString conflictUserName = uploadConflictFiles ? _account->davDisplayName() : QString();
    const QString conflictFileName = freeCopyName(
        [&](const QDateTime &time) {
            return Utility::makeConflictFileName(baseName, time, conflictUserName);
        },
        conflictModTime, [this](const QString &name) { return fullLocalPath(name); });
    const QString conflictFilePath = fullLocalPath(conflictFileName);

    emit touchedFile(fn);
    emit touchedFile(conflictFilePath);

    QString renameError;
    if (!FileSystem::rename(fn, conflictFilePath, &renameError)) {
        if (FileSystem::isFileLocked(fn))
            emit seenLockedFile(fn);
        if (error)
            *error = renameError;
        return {};
    }
    qCInfo(lcPropagator) << "Created conflict file" << fn << "->" << conflictFileName;

    ConflictRecord conflictRecord;
    conflictRecord._path = conflictFileName.toUtf8();
    conflictRecord._baseModtime = item->_previousModtime;
    conflictRecord._initialBasePath = baseName.toUtf8();
    SyncJournalFileRecord baseRecord;
    if (_journal->getFileRecord(item->_originalFile, &baseRecord) && baseRecord.isValid()) {
        conflictRecord._baseEtag = baseRecord._etag;
        conflictRecord._baseFileId = baseRecord._fileId;
    }
    _journal->setConflictRecord(conflictRecord);
    return conflictFileName;
}

Optional<QString> TesselPropagator::createCaseClashConflict(const SyncFileItemPtr &item,
                                                            const QString &temporaryDownloadedFile)
{
    QString filename;
    if (item->_type == ItemTypeFile)
        filename = fullLocalPath(item->_file);
    else if (item->_type == ItemTypeVirtualFileDownload)
        filename = fullLocalPath(item->_file + _syncOptions._vfs->fileSuffix());
    filename = entryAsFound(filename);

    const qint64 conflictModTime = FileSystem::getModTime(filename);
    if (conflictModTime <= 0)
        return tr("Impossible to get modification time for file in conflict %1").arg(filename);

    // A run that stopped after the rename, before its record was kept, made this very copy
    // already: it stays, and only the record is missing.
    const auto madeBefore = [&](const QString &copyPath) {
        return QFileInfo(copyPath).isFile()
            && FileSystem::fileEquals(copyPath, temporaryDownloadedFile);
    };
    const QString conflictFileName = freeCopyName(
        [&](const QDateTime &time) {
            return Utility::makeCaseClashConflictFileName(item->_file, time);
        },
        conflictModTime, [this](const QString &name) { return fullLocalPath(name); }, madeBefore);
    const QString conflictFilePath = fullLocalPath(conflictFileName);

    emit touchedFile(filename);
    emit touchedFile(conflictFilePath);

    qCInfo(lcPropagator) << "rename from" << temporaryDownloadedFile << "to" << conflictFilePath;
    QString renameError;
    if (!FileSystem::rename(temporaryDownloadedFile, conflictFilePath, &renameError)) {
        if (!madeBefore(conflictFilePath)) {
            if (FileSystem::isFileLocked(filename))
                emit seenLockedFile(filename);
            return renameError;
        }
        QFile::remove(temporaryDownloadedFile);
    }

    FileSystem::setFileHidden(conflictFilePath, false);
    qCInfo(lcPropagator) << "Created case clash conflict file" << filename << "->"
                         << conflictFilePath;

    ConflictRecord conflictRecord;
    conflictRecord._path = conflictFileName.toUtf8();
    conflictRecord._baseModtime = item->_previousModtime;
    conflictRecord._initialBasePath
        = (item->_renameTarget.isEmpty() ? item->_file : item->_renameTarget).toUtf8();
    SyncJournalFileRecord baseRecord;
    if (_journal->getFileRecord(item->_originalFile, &baseRecord) && baseRecord.isValid()) {
        conflictRecord._baseEtag = baseRecord._etag;
        conflictRecord._baseFileId = baseRecord._fileId;
    }
    _journal->setCaseConflictRecord(conflictRecord);

    reportClientStatus(ClientStatusReportingStatus::DownloadCaseClashConflict);

    _anotherSyncNeeded = true;
    return {};
}

Result<Vfs::ConvertToPlaceholderResult, QString>
TesselPropagator::updateMetadata(const SyncFileItem &item, Vfs::UpdateMetadataTypes updateType)
{
    return staticUpdateMetadata(item, _localDir, _syncOptions._vfs.data(), _journal, updateType);
}

Result<Vfs::ConvertToPlaceholderResult, QString>
TesselPropagator::staticUpdateMetadata(const SyncFileItem &item, const QString &localDir, Vfs *vfs,
                                       SyncJournalDb *journal, Vfs::UpdateMetadataTypes updateType)
{
    const QString fsPath = localDir + item.destination();
    const SyncJournalFileRecord record = item.toSyncJournalFileRecordWithInode(fsPath);
    // The record first: a placeholder that cannot be updated leaves it in place.
    const auto dbResult = journal->setFileRecord(record);
    if (!dbResult)
        return dbResult.error();

    if (!vfs)
        return Vfs::ConvertToPlaceholderResult::Ok;
    const auto result = vfs->convertToPlaceholder(fsPath, item, QString(), updateType);
    if (!result)
        return result.error();
    if (*result == Vfs::ConvertToPlaceholderResult::Locked)
        return Vfs::ConvertToPlaceholderResult::Locked;
    return Vfs::ConvertToPlaceholderResult::Ok;
}

bool TesselPropagator::localFileNameClash(const QString &relFile)
{
    const QString file = _localDir + relFile;
    if (file.isEmpty() || !Utility::fsCasePreserving())
        return false;

    const QString foundName = _localEntries.findEntry(file);
    if (!foundName.isEmpty() && !file.endsWith(foundName, Qt::CaseSensitive)) {
        // The other name goes in this run: no clash to keep apart.
        const qsizetype slash = relFile.lastIndexOf(QLatin1Char('/'));
        const QString found = slash < 0 ? foundName : relFile.left(slash + 1) + foundName;
        if (_localPathsLeaving.contains(found)) {
            qCInfo(lcPropagator) << "No case clash between" << relFile << "and" << found
                                 << ", which this run takes away";
            return false;
        }
        qCWarning(lcPropagator) << "Detected case clash between" << file << "and" << foundName;
        return true;
    }
    return false;
}

bool TesselPropagator::hasCaseClashAccessibilityProblem(const QString &relFile)
{
    const QString file = _localDir + relFile;
    const QStringList names = Platform::findEntriesIgnoringCase(file);
    if (names.size() >= 2 && names.at(0) != names.at(1)
        && names.at(0).compare(names.at(1), Qt::CaseInsensitive) == 0) {
        qCWarning(lcPropagator) << "Found two filepaths that only differ in case: " << names.at(0)
                                << names.at(1);
        return true;
    }
    return false;
}

} // namespace ZAV
