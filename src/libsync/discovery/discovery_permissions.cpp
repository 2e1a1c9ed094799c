// The discovery of one directory, the server's rights: what may be added, written and removed
// there, and encrypted folders that cannot be read.

#include "discovery/discovery.h"

#include "syncjournaldb.h"
#include "utility.h"

#include <set>

namespace ZAV {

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
    if (!perms.hasPermission(RemotePermissions::MayDelete) || isAnyParentBeingRestored(item->_file))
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
