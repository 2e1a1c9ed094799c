#include "propagation/propagatelocaljobs.h"

#include "propagation/propagateremotemove.h"

#include "base/filesystem.h"
#include "excludedfiles.h"
#include "logging/logger.h"
#include "propagation/tesselpropagator.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "utility.h"
#include "vfs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace ZAV {

Q_LOGGING_CATEGORY(lcPropagateLocalRemove, "brennicdrive.sync.propagator.localremove", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPropagateLocalMkdir, "brennicdrive.sync.propagator.localmkdir", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPropagateLocalRename, "brennicdrive.sync.propagator.localrename", QtInfoMsg)

namespace {

QString parentFolder(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

bool folderIsReadOnly(const QString &path)
{
    return FileSystem::isFolderReadOnly(
        std::filesystem::path(QFile::encodeName(path).toStdString()));
}

// A parent folder made writable for one operation and made read-only again afterwards.
struct ParentFolderAccess
{
    QString path;
    bool wasReadOnly = false;
};

ParentFolderAccess openParentFolder(TesselPropagator *propagator, const QString &path)
{
    ParentFolderAccess access{parentFolder(path), false};
    if (folderIsReadOnly(access.path)) {
        FileSystem::setFolderPermissions(access.path, FileSystem::FolderPermissions::ReadWrite);
        emit propagator->touchedFile(access.path);
        access.wasReadOnly = true;
    }
    return access;
}

void closeParentFolder(TesselPropagator *propagator, ParentFolderAccess &access)
{
    if (!access.wasReadOnly)
        return;
    if (!FileSystem::setFolderPermissions(access.path, FileSystem::FolderPermissions::ReadOnly))
        qCWarning(lcPropagateLocalRename)
            << "exception when checking parent folder access rights" << access.path;
    emit propagator->touchedFile(access.path);
    access.wasReadOnly = false;
}

} // namespace

PropagateLocalRemove::PropagateLocalRemove(TesselPropagator *propagator,
                                           const SyncFileItemPtr &item)
    : PropagateItemJob(propagator, item)
{ }

PropagateLocalRemove::~PropagateLocalRemove() = default;

bool PropagateLocalRemove::removeRecursively(const QString &path)
{
    TesselPropagator *p = propagator();
    const QString absolute = p->fullLocalPath(_item->_file + path);

    const FileSystem::FilePermissionsRestore parentPermissions(
        parentFolder(absolute), FileSystem::FolderPermissions::ReadWrite);
    FileSystem::setFolderPermissions(absolute, FileSystem::FolderPermissions::ReadWrite);

    QStringList errors;
    // Newest first: a folder comes before what was inside it.
    QList<QPair<QString, bool>> deleted;
    const bool success = FileSystem::removeRecursively(
        absolute,
        [&deleted](const QString &removedPath, bool isDir) {
            deleted.prepend(qMakePair(removedPath, isDir));
        },
        &errors);

    if (success)
        return true;

    // What is gone must not come back in the next run, nor be deleted on the server: the
    // journal forgets it. The item's own record stays, since the folder is still there.
    QString deletedDir;
    for (const auto &entry : std::as_const(deleted)) {
        if (!entry.first.startsWith(p->localPath()))
            continue;
        if (!deletedDir.isEmpty() && entry.first.startsWith(deletedDir + QLatin1Char('/')))
            continue;
        if (entry.second)
            deletedDir = entry.first;
        const QString relative = entry.first.mid(p->localPath().size());
        if (!p->_journal->deleteFileRecord(relative, entry.second)) {
            qCWarning(lcPropagateLocalRemove)
                << "Failed to delete file record from local DB" << relative;
        }
    }
    _error = errors.join(QLatin1String(", "));
    return false;
}

void PropagateLocalRemove::start()
{
    qCInfo(lcPropagateLocalRemove) << "Start propagate local remove job";
    qCInfo(lcPermanentLog) << "delete" << _item->_file << _item->_discoveryResult;

    TesselPropagator *p = propagator();
    _moveToTrash = p->syncOptions()._moveFilesToTrash;

    if (p->_abortRequested)
        return;

    const QString filename = p->fullLocalPath(_item->_file);
    qCInfo(lcPropagateLocalRemove) << "Going to delete:" << filename;

    if (!mayRemove(filename))
        return;
    if (!_heldBelow.isEmpty()) {
        keepOnlyHeld(filename);
        return;
    }
    if (!removeFromDisk(filename))
        return;

    p->reportProgress(*_item, 0);
    const QString recordPath = this->recordPath();
    if (!p->_journal->deleteFileRecord(recordPath, _item->isDirectory())) {
        qCWarning(lcPropagateLocalRemove) << "could not delete file from local DB" << recordPath;
        done(SyncFileItem::NormalError,
             tr("Could not delete file record %1 from local DB").arg(recordPath),
             ErrorCategory::GenericError);
        return;
    }

    // At once: a record that a crash leaves behind would read as the user's deletion of what
    // is gone here, and the next run would delete the server's file too.
    p->_journal->commit(QStringLiteral("Local remove"));
    done(SyncFileItem::Success, QString(), ErrorCategory::NoError);
}

// False, with the job ended, when the item must stay for now.
bool PropagateLocalRemove::mayRemove(const QString &filename)
{
    TesselPropagator *p = propagator();
    // What is still to be moved out of the folder would go with it. A move that waits for the
    // user to resolve a case clash keeps the folder only for what it moves.
    if (_item->isDirectory() && p->folderMustStayForNow(*_item)) {
        noteHeld(p->renameSourcesHeldByACaseClash(*_item));
        if (_heldBelow.isEmpty()) {
            p->_anotherSyncNeeded = true;
            done(SyncFileItem::SoftError,
                 tr("The folder %1 is kept for now: not all it holds is synced yet")
                     .arg(QDir::toNativeSeparators(filename)),
                 ErrorCategory::GenericError);
            return false;
        }
    }

    if (p->localFileNameClash(_item->_file)) {
        done(SyncFileItem::FileNameClash,
             tr("Could not remove %1 because of a local file name clash")
                 .arg(QDir::toNativeSeparators(filename)),
             ErrorCategory::GenericError);
        return false;
    }

    // Only what discovery saw may go: what the user changed or added since is newer than the
    // deletion on the server, and the next run keeps it.
    const QString changed = changedSinceDiscovery(filename);
    if (!changed.isEmpty()) {
        p->_anotherSyncNeeded = true;
        done(SyncFileItem::SoftError,
             tr("%1 has changed since discovery").arg(QDir::toNativeSeparators(changed)),
             ErrorCategory::GenericError);
        return false;
    }
    return true;
}

// The file or folder goes, to the trash where the user wants it there; false when it could
// not and the job ended.
bool PropagateLocalRemove::removeFromDisk(const QString &filename)
{
    TesselPropagator *p = propagator();
    const auto availability = p->syncOptions()._vfs->availability(
        _item->_file, Vfs::AvailabilityRecursivity::RecursiveAvailability);
    // Placeholders hold nothing worth keeping in the trash.
    const bool trashable = !availability || *availability == VfsItemAvailability::AlwaysLocal
        || *availability == VfsItemAvailability::AllHydrated;

    if (_moveToTrash && trashable) {
        if (FileSystem::fileExists(filename)) {
            QString removeError;
            if (!FileSystem::moveToTrash(filename, &removeError)) {
                done(SyncFileItem::NormalError, removeError, ErrorCategory::GenericError);
                return false;
            }
        }
    } else if (_item->isDirectory()) {
        if (QDir(filename).exists() && !removeRecursively(QString())) {
            done(SyncFileItem::NormalError, _error, ErrorCategory::GenericError);
            return false;
        }
    } else if (FileSystem::fileExists(filename)) {
        QString removeError;
        bool removed = false;
        {
            const FileSystem::FilePermissionsRestore parentPermissions(
                parentFolder(filename), FileSystem::FolderPermissions::ReadWrite);
            removed = FileSystem::remove(filename, &removeError);
        }
        if (!removed) {
            done(SyncFileItem::NormalError, removeError, ErrorCategory::GenericError);
            return false;
        }
    }
    return true;
}

// The folder stays, with the old places of the moves that wait for a case clash and the
// folders on the way to them; the rest of what the server deleted in it goes now.
void PropagateLocalRemove::keepOnlyHeld(const QString &filename)
{
    if (!removeAllBut(QString(), _heldBelow))
        return;
    TesselPropagator *p = propagator();
    p->_journal->commit(QStringLiteral("Local remove"));
    done(SyncFileItem::FileNameClash,
         tr("The folder %1 is kept while %2 in it waits for a local name clash to be resolved")
             .arg(QDir::toNativeSeparators(filename), QDir::toNativeSeparators(_heldName)),
         ErrorCategory::GenericError);
}

void PropagateLocalRemove::noteHeld(const QStringList &sources)
{
    _heldBelow.clear();
    _heldName = sources.value(0);
    for (const QString &source : sources) {
        for (const QString &folder : {_item->_originalFile, _item->_file}) {
            if (source.startsWith(folder + QLatin1Char('/'))) {
                _heldBelow.append(source.mid(folder.size()));
                break;
            }
        }
    }
}

bool PropagateLocalRemove::isHeld(const QString &below) const
{
    return std::any_of(_heldBelow.cbegin(), _heldBelow.cend(), [&below](const QString &held) {
        return below == held || below.startsWith(held + QLatin1Char('/'));
    });
}

// Removes what the folder's tree holds at `relative` (below the item, with a leading '/'),
// but for the held paths (alike) and the folders above them.
bool PropagateLocalRemove::removeAllBut(const QString &relative, const QStringList &held)
{
    TesselPropagator *p = propagator();
    const QString folder = p->fullLocalPath(_item->_file + relative);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden
                                                             | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString below = relative + QLatin1Char('/') + entry.fileName();
        if (held.contains(below))
            continue;
        const bool holdsHeld = std::any_of(held.cbegin(), held.cend(), [&below](const QString &h) {
            return h.startsWith(below + QLatin1Char('/'));
        });
        const bool isFolder = entry.isDir() && !entry.isSymLink();
        if (holdsHeld && isFolder) {
            if (!removeAllBut(below, held))
                return false;
            continue;
        }
        QString removeError;
        bool removed = false;
        if (_moveToTrash) {
            removed = FileSystem::moveToTrash(entry.absoluteFilePath(), &removeError);
        } else if (isFolder) {
            removed = removeRecursively(below);
            removeError = _error;
        } else {
            const FileSystem::FilePermissionsRestore parentPermissions(
                folder, FileSystem::FolderPermissions::ReadWrite);
            removed = FileSystem::remove(entry.absoluteFilePath(), &removeError);
        }
        if (!removed) {
            done(SyncFileItem::NormalError, removeError, ErrorCategory::GenericError);
            return false;
        }
        const QString record = recordPath() + below;
        if (!p->_journal->deleteFileRecord(record, isFolder))
            qCWarning(lcPropagateLocalRemove) << "could not delete file from local DB" << record;
    }
    return true;
}

// A file without a record that discovery, too, would let go with its folder: partial downloads,
// system files, what the rules mark removable, the copy of a case clash in the folder (its
// twins went with the folder on the server). Anything else the rules keep out (a conflict copy
// kept here, a name the user ignores) keeps a folder the server deleted, so discovery cannot
// have seen it there: it came since, and stays.
bool PropagateLocalRemove::goesWithItsFolder(const QString &path, const QString &recordPath) const
{
    TesselPropagator *p = propagator();
    const ExcludedFiles *excludes = p->excludedFiles();
    if (!excludes || !path.startsWith(p->localPath()))
        return false;
    const QString relative = path.mid(p->localPath().size());
    switch (excludes->fullPatternMatch(relative, ItemTypeFile)) {
    case TARVO_EXCLUDE_SILENT:
    case TARVO_EXCLUDE_REMOVABLE:
        return true;
    case TARVO_EXCLUDE_IGNORE_LIST:
        return ExcludedFiles::isPartialDownloadName(relative);
    case TARVO_EXCLUDE_CASE_CLASH_CONFLICT:
        // One moved here from elsewhere has no record of its clash at this place.
        return p->_journal->caseConflictRecordByPath(recordPath).isValid();
    default:
        return false;
    }
}

QString PropagateLocalRemove::changedSinceDiscovery(const QString &filename) const
{
    const QFileInfo info(filename);
    if (!info.exists() && !info.isSymLink())
        return {};
    if (info.isDir() != _item->isDirectory())
        return _item->_file;
    // A placeholder holds nothing of the user's.
    if (_item->_type == ItemTypeVirtualFile || _item->_type == ItemTypeVirtualFileDownload)
        return {};

    TesselPropagator *p = propagator();
    // Nor does a file that holds only a placeholder's content under another name (a suffix
    // placeholder renamed without its suffix), whatever its time.
    if (!_item->isDirectory() && p->syncOptions()._vfs
        && p->syncOptions()._vfs->holdsPlaceholderContent(filename))
        return {};
    // Discovery removes only what is as the journal knows it.
    const auto unchanged = [this, p, &filename](const QString &path, const QString &recordPath) {
        SyncJournalFileRecord record;
        if (!p->_journal->getFileRecord(recordPath, &record) || !record.isValid()) {
            // A file the rules keep out that discovery chose to remove itself (the copy of a
            // case clash that is over) goes; in a folder, only what would go with it.
            if (path != filename)
                return goesWithItsFolder(path, recordPath);
            const ExcludedFiles *excludes = p->excludedFiles();
            return excludes && excludes->isExcluded(path, p->localPath(), false);
        }
        return !record.isDirectory()
            && FileSystem::verifyFileUnchanged(path, record._fileSize, record._modtime);
    };
    const QString recordPath = this->recordPath();
    if (!_item->isDirectory())
        return unchanged(filename, recordPath) ? QString() : _item->_file;

    const QString folder = Utility::trailingSlashPath(filename);
    QDirIterator it(filename, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString below = path.mid(folder.size());
        // What stays for a move that waits is not removed.
        if (isHeld(QLatin1Char('/') + below))
            continue;
        if (!unchanged(path, recordPath + QLatin1Char('/') + below))
            return _item->_file + QLatin1Char('/') + below;
    }
    return {};
}

QString PropagateLocalRemove::recordPath() const
{
    TesselPropagator *p = propagator();
    const QString renamed = p->adjustRenamedPath(_item->_originalFile);
    if (renamed == _item->_originalFile)
        return renamed;
    SyncJournalFileRecord record;
    if (p->_journal->getFileRecord(renamed, &record) && record.isValid())
        return renamed;
    // A folder moved to the server leaves the records inside to their own items, and a
    // removal has none that moves it: the record discovery saw is still at the old place.
    // Only that very record counts, not another entry's at the same path.
    if (!_item->_fileId.isEmpty() && p->_journal->getFileRecord(_item->_originalFile, &record)
        && record.isValid() && record._fileId == _item->_fileId)
        return _item->_originalFile;
    return renamed;
}

PropagateLocalMkdir::PropagateLocalMkdir(TesselPropagator *propagator, const SyncFileItemPtr &item)
    : PropagateItemJob(propagator, item)
{ }

PropagateLocalMkdir::~PropagateLocalMkdir() = default;

void PropagateLocalMkdir::start()
{
    if (propagator()->_abortRequested)
        return;
    startLocalMkdir();
}

void PropagateLocalMkdir::startLocalMkdir()
{
    TesselPropagator *p = propagator();
    const QString newDirStr
        = QDir::toNativeSeparators(QDir::cleanPath(p->fullLocalPath(_item->_file)));

    // Something that was a file before becomes a folder.
    const QFileInfo existing(newDirStr);
    if (existing.exists() && !existing.isDir() && !clearFileInTheWay(newDirStr))
        return;

    if (Utility::fsCasePreserving() && p->localFileNameClash(_item->_file)) {
        qCWarning(lcPropagateLocalMkdir)
            << "New folder to create locally already exists with different case:" << _item->_file;
        done(SyncFileItem::FileNameClash,
             tr("Folder %1 cannot be created because of a local file or folder name clash!")
                 .arg(newDirStr),
             ErrorCategory::GenericError);
        return;
    }

    // The folders above were made or found by this run: one missing now was moved or renamed
    // away since discovery. Made again, it would stand beside the user's, or beside it in
    // another case only; the next run finds where it went.
    const QString parentPath = QFileInfo(newDirStr).path();
    if (!QFileInfo(parentPath).isDir()) {
        p->_anotherSyncNeeded = true;
        done(SyncFileItem::SoftError,
             tr("The folder %1 is gone since discovery").arg(QDir::toNativeSeparators(parentPath)),
             ErrorCategory::GenericError);
        return;
    }

    ParentFolderAccess parent = openParentFolder(p, newDirStr);

    emit p->touchedFile(newDirStr);
    if (!QDir(p->localPath()).mkpath(_item->_file)) {
        // The parent keeps the read-only state it had.
        closeParentFolder(p, parent);
        done(SyncFileItem::NormalError, tr("Could not create folder %1").arg(newDirStr),
             ErrorCategory::GenericError);
        return;
    }

    const RemotePermissions perms = _item->_remotePerm;
    if (!perms.isNull() && !perms.hasPermission(RemotePermissions::MayAddFiles)
        && !perms.hasPermission(RemotePermissions::MayAddFolders)) {
        FileSystem::setFolderPermissions(newDirStr, FileSystem::FolderPermissions::ReadOnly);
    }

    closeParentFolder(p, parent);

    if (!recordNewFolder())
        return;

    p->commitJournalSoon(QStringLiteral("localMkdir"));
    done(_item->_instruction == TARVO_INSTRUCTION_CONFLICT ? SyncFileItem::Conflict
                                                           : SyncFileItem::Success,
         QString(), ErrorCategory::NoError);
}

// False, with the job ended, when the file cannot make way.
bool PropagateLocalMkdir::clearFileInTheWay(const QString &newDirStr)
{
    TesselPropagator *p = propagator();
    if (_deleteExistingFile) {
        // Only the file the journal knows goes: one written since then is newer than the
        // server's folder, and the next run keeps both.
        SyncJournalFileRecord record;
        if (!p->_journal->getFileRecord(_item->_file, &record) || !record.isValid()
            || !FileSystem::verifyFileUnchanged(newDirStr, record._fileSize, record._modtime)) {
            p->_anotherSyncNeeded = true;
            done(SyncFileItem::SoftError,
                 tr("%1 has changed since discovery").arg(QDir::toNativeSeparators(newDirStr)),
                 ErrorCategory::GenericError);
            return false;
        }
        QString removeError;
        if (!FileSystem::remove(newDirStr, &removeError)) {
            done(SyncFileItem::NormalError,
                 tr("could not delete file %1, error: %2").arg(newDirStr, removeError),
                 ErrorCategory::GenericError);
            return false;
        }
    } else if (_item->_instruction == TARVO_INSTRUCTION_CONFLICT) {
        QString error;
        if (!p->createConflict(_item, associatedComposite(), &error)) {
            done(SyncFileItem::SoftError, error, ErrorCategory::GenericError);
            return false;
        }
    }
    return true;
}

bool PropagateLocalMkdir::recordNewFolder()
{
    TesselPropagator *p = propagator();
    // The real ETag is written once the folder's contents are in: an interrupted run lists
    // the folder again.
    SyncFileItem newItem(*_item);
    newItem._etag = "_invalid_";
    const auto result = p->updateMetadata(newItem);
    if (!result) {
        done(SyncFileItem::FatalError, tr("Error updating metadata: %1").arg(result.error()),
             ErrorCategory::GenericError);
        return false;
    }
    if (*result == Vfs::ConvertToPlaceholderResult::Locked) {
        done(SyncFileItem::SoftError, tr("The file %1 is currently in use").arg(newItem._file),
             ErrorCategory::GenericError);
        return false;
    }
    return true;
}

PropagateLocalRename::PropagateLocalRename(TesselPropagator *propagator,
                                           const SyncFileItemPtr &item)
    : PropagateItemJob(propagator, item)
{
    qCDebug(lcPropagateLocalRename) << _item->_file << _item->_renameTarget << _item->_originalFile;
}

PropagateLocalRename::~PropagateLocalRename() = default;

void PropagateLocalRename::start()
{
    TesselPropagator *p = propagator();
    if (p->_abortRequested)
        return;

    Vfs *vfs = p->syncOptions()._vfs.data();
    const QString previousNameInDb = p->adjustRenamedPath(_item->_file);
    const QString existingFile = p->fullLocalPath(previousNameInDb);
    const QString targetFile = p->fullLocalPath(_item->_renameTarget);

    // A folder renamed earlier in this run has carried the entry along already.
    const bool fileAlreadyMoved = !FileSystem::fileExists(p->fullLocalPath(_item->_originalFile))
        && FileSystem::fileExists(existingFile);
    const PinState pinState
        = fileAlreadyMoved ? PinState::Unspecified : pinStateBeforeRename(vfs, previousNameInDb);

    qCDebug(lcPropagateLocalRename)
        << "path:" << _item->_file << "rename target:" << _item->_renameTarget
        << "original file:" << _item->_originalFile << "previous name:" << previousNameInDb
        << (fileAlreadyMoved ? "original file has already moved" : "original file is still there");

    if (_item->_file != _item->_renameTarget
        && !renameOnDisk(existingFile, targetFile, previousNameInDb))
        return;

    SyncJournalFileRecord oldRecord;
    if (!p->_journal->getFileRecord(fileAlreadyMoved ? previousNameInDb : _item->_originalFile,
                                    &oldRecord)) {
        qCWarning(lcPropagateLocalRename)
            << "Could not get file from local DB" << _item->_originalFile;
        done(SyncFileItem::NormalError,
             tr("Could not get file %1 from local DB").arg(_item->_originalFile),
             ErrorCategory::GenericError);
        return;
    }

    if (fileAlreadyMoved && !deleteOldDbRecord(previousNameInDb))
        return;
    if (!deleteOldDbRecord(_item->_originalFile)) {
        qCWarning(lcPropagateLocalRename)
            << "Could not delete file from local DB" << _item->_originalFile;
        return;
    }

    if (!vfs->setPinState(_item->_renameTarget, pinState)) {
        qCWarning(lcPropagateLocalRename)
            << "Could not set pin state of" << _item->_renameTarget << "to old value" << pinState;
        done(SyncFileItem::NormalError, tr("Error setting pin state"), ErrorCategory::GenericError);
        return;
    }

    const bool recorded
        = _item->isDirectory() ? recordFolderRename(previousNameInDb) : recordFileRename(oldRecord);
    if (!recorded)
        return;

    if (pinState != PinState::Inherited && !vfs->setPinState(_item->_renameTarget, pinState)) {
        done(SyncFileItem::NormalError, tr("Error setting pin state"), ErrorCategory::GenericError);
        return;
    }

    p->commitJournalSoon(QStringLiteral("localRename"));
    done(SyncFileItem::Success, QString(), ErrorCategory::NoError);
}

PinState PropagateLocalRename::pinStateBeforeRename(Vfs *vfs, const QString &previousNameInDb)
{
    const auto state = vfs->pinState(previousNameInDb);
    return state ? *state : PinState::Unspecified;
}

bool PropagateLocalRename::renameOnDisk(const QString &existingFile, const QString &targetFile,
                                        const QString &previousNameInDb)
{
    TesselPropagator *p = propagator();
    p->reportProgress(*_item, 0);
    qCDebug(lcPropagateLocalRename) << "MOVE " << existingFile << " => " << targetFile;

    // A rename that only changes case is no clash, also where a folder renamed earlier in the
    // run took the file along to the target's folder.
    if (QString::compare(previousNameInDb, _item->_renameTarget, Qt::CaseInsensitive) != 0
        && p->localFileNameClash(_item->_renameTarget)) {
        reportCaseClashAtTarget(existingFile);
        return false;
    }

    ParentFolderAccess targetParent = openParentFolder(p, targetFile);
    ParentFolderAccess originParent = openParentFolder(p, existingFile);

    QString renameError;
    bool renamed = false;
    {
        // Moving a folder to another parent needs it writable.
        const FileSystem::FilePermissionsRestore renamedPermissions(
            existingFile, FileSystem::FolderPermissions::ReadWrite);
        emit p->touchedFile(existingFile);
        emit p->touchedFile(targetFile);
        renamed = FileSystem::rename(existingFile, targetFile, &renameError);
    }

    closeParentFolder(p, targetParent);
    closeParentFolder(p, originParent);

    if (!renamed) {
        // The folder it left on the server may have its new ETag already, while the record
        // stays at the old place: that folder is listed again next run.
        p->_journal->schedulePathForRemoteDiscovery(previousNameInDb);
        if (previousNameInDb != _item->_originalFile)
            p->_journal->schedulePathForRemoteDiscovery(_item->_originalFile);
        done(SyncFileItem::NormalError, renameError, ErrorCategory::GenericError);
        return false;
    }
    return true;
}

void PropagateLocalRename::reportCaseClashAtTarget(const QString &existingFile)
{
    qCInfo(lcPropagateLocalRename)
        << "renaming a case clashed item" << _item->_file << _item->_renameTarget;
    if (_item->isDirectory()) {
        done(SyncFileItem::FileNameClash,
             tr("Folder %1 cannot be renamed because of a local file or folder name clash!")
                 .arg(_item->_file),
             ErrorCategory::GenericError);
        return;
    }
    const auto caseClashError = propagator()->createCaseClashConflict(_item, existingFile);
    if (caseClashError) {
        done(SyncFileItem::SoftError, *caseClashError, ErrorCategory::GenericError);
    } else {
        done(SyncFileItem::FileNameClash,
             tr("File %1 downloaded but it resulted in a local file name clash!")
                 .arg(QDir::toNativeSeparators(_item->_file)),
             ErrorCategory::GenericError);
    }
}

bool PropagateLocalRename::recordFileRename(const SyncJournalFileRecord &oldRecord)
{
    SyncFileItem newItem(*_item);
    if (oldRecord.isValid())
        newItem._checksumHeader = oldRecord._checksumHeader;
    const auto result = propagator()->updateMetadata(newItem);
    if (!result) {
        done(SyncFileItem::FatalError, tr("Error updating metadata: %1").arg(result.error()),
             ErrorCategory::GenericError);
        return false;
    }
    if (*result == Vfs::ConvertToPlaceholderResult::Locked) {
        done(SyncFileItem::SoftError, tr("The file %1 is currently in use").arg(newItem._file),
             ErrorCategory::GenericError);
        return false;
    }
    return true;
}

bool PropagateLocalRename::recordFolderRename(const QString &recordsBelow)
{
    TesselPropagator *p = propagator();
    // The folder's own record is written by its folder job once its contents are done.
    // The records below are where the renames of its parents earlier in the run put them.
    QVector<SyncJournalFileRecord> below;
    const bool walked = p->_journal->getFilesBelowPath(
        recordsBelow.toUtf8(),
        [&below](const SyncJournalFileRecord &record) { below.append(record); });
    if (!walked) {
        done(SyncFileItem::FatalError, tr("Failed to propagate directory rename in hierarchy"),
             ErrorCategory::GenericError);
        return false;
    }

    const QString oldPrefix = recordsBelow + QLatin1Char('/');
    for (const SyncJournalFileRecord &record : std::as_const(below)) {
        const QString oldFileName = record.path();
        // Only what lies below the old name by its path can take the new one.
        if (!oldFileName.startsWith(oldPrefix))
            continue;
        const QString newFileName = _item->_renameTarget + oldFileName.mid(recordsBelow.size());
        if (oldFileName != newFileName && !moveRecordBelow(oldFileName, newFileName))
            return false;
    }

    // Until its folder job writes the real one, the folder has a record at its new name that
    // names no version: a run that stops before then lists it again, and the records just
    // moved below it are never left under a name without one.
    SyncFileItem unfinished(*_item);
    unfinished._etag = "_invalid_";
    const auto result = p->updateMetadata(unfinished);
    if (!result) {
        done(SyncFileItem::FatalError, tr("Error updating metadata: %1").arg(result.error()),
             ErrorCategory::GenericError);
        return false;
    }

    const QString oldFile = _item->_file;
    p->_renamedDirectories.insert(oldFile, _item->_renameTarget);
    if (!PropagateRemoteMove::adjustSelectiveSync(p->_journal, oldFile, _item->_renameTarget)) {
        done(SyncFileItem::FatalError, tr("Failed to rename file"), ErrorCategory::GenericError);
        return false;
    }
    return true;
}

bool PropagateLocalRename::moveRecordBelow(const QString &oldFileName, const QString &newFileName)
{
    TesselPropagator *p = propagator();
    SyncJournalFileRecord oldEntry;
    if (!deleteOldDbRecord(oldFileName, &oldEntry))
        return false;

    const SyncFileItemPtr newItem = SyncFileItem::fromSyncJournalFileRecord(oldEntry);
    newItem->_file = newFileName;
    const auto result = p->updateMetadata(*newItem);
    if (!result) {
        done(SyncFileItem::FatalError, tr("Error updating metadata: %1").arg(result.error()),
             ErrorCategory::GenericError);
        return false;
    }
    return true;
}

bool PropagateLocalRename::deleteOldDbRecord(const QString &fileName,
                                             SyncJournalFileRecord *deletedRecord)
{
    TesselPropagator *p = propagator();
    SyncJournalFileRecord oldRecord;
    if (!p->_journal->getFileRecord(fileName, deletedRecord ? deletedRecord : &oldRecord)) {
        qCWarning(lcPropagateLocalRename) << "Could not get file from local DB" << fileName;
        done(SyncFileItem::NormalError, tr("Could not get file %1 from local DB").arg(fileName),
             ErrorCategory::GenericError);
        return false;
    }
    if (!p->_journal->deleteFileRecord(fileName)) {
        qCWarning(lcPropagateLocalRename) << "could not delete file from local DB" << fileName;
        done(SyncFileItem::NormalError,
             tr("Could not delete file record %1 from local DB").arg(fileName),
             ErrorCategory::GenericError);
        return false;
    }
    return true;
}

} // namespace ZAV
