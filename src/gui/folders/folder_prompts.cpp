// What a folder decides or tells the user when a run meets something that needs a person:
// a mass deletion, read-only folders left on disk, new or grown folders above the size
// limit; and the removal of the local copies of end-to-end encrypted folders.

#include "folders/folder.h"

#include "base/filesystem.h"
#include "base/guiutility.h"
#include "config/configfile.h"
#include "filesystembase.h"
#include "folders/foldermaninterface.h"
#include "syncjournalfilerecord.h"
#include "tray/user.h"
#include "tray/usermodel.h"
#include "utility.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>

namespace ZAV {

namespace {

// The size limit of new folders in megabytes, as the user set it.
qint64 folderSizeLimitMb()
{
    return ConfigFile().newBigFolderSizeLimit().second;
}

// The selective sync lists are matched as plain strings, so the entries built here get their slash
// first. With "Photos" in one place and "Photos/" in another, contains() would miss the match and
// the folder would be listed twice.
QString withTrailingSlash(const QString &path)
{
    return Utility::trailingSlashPath(path);
}

} // namespace

// Asks without blocking: the box is shown, the folder is paused and the method returns, while the
// callback waits for the answer. It then gets true for the restore button and false for any other
// way the box finishes.
void Folder::slotAboutToRemoveAllFiles(SyncFileItem::Direction direction,
                                       const std::function<void(bool)> &callback)
{
    const bool deletedOnServer = direction == SyncFileItem::Down;
    const QString text = deletedOnServer
        ? tr("A large number of files in the server have been deleted.\nPlease confirm if you'd "
             "like to proceed with these deletions.\nAlternatively, you can restore all deleted "
             "files by uploading from '%1' folder to the server.")
              .arg(shortGuiLocalPath())
        : tr("A large number of files in your local '%1' folder have been deleted.\nPlease "
             "confirm if you'd like to proceed with these deletions.\nAlternatively, you can "
             "restore all deleted files by downloading them from the server.")
              .arg(shortGuiLocalPath());

    auto *box = new QMessageBox(QMessageBox::Warning, tr("Remove all files?"), text,
                                QMessageBox::NoButton);
    box->setObjectName(QStringLiteral("removeAllFilesBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlags(box->windowFlags() | Qt::WindowStaysOnTopHint);
    QPushButton *proceed
        = box->addButton(tr("Proceed with Deletion"), QMessageBox::DestructiveRole);
    proceed->setObjectName(QStringLiteral("proceedWithDeletionButton"));
    QPushButton *restore = box->addButton(deletedOnServer ? tr("Restore Files to Server")
                                                          : tr("Restore Files from Server"),
                                          QMessageBox::AcceptRole);
    restore->setObjectName(QStringLiteral("restoreFilesButton"));
    // A quit meanwhile keeps the files.
    Utility::markAsAnswerOnQuit(restore);
    _removeAllFilesBox = box;

    const bool wasPaused = syncPaused();
    if (!wasPaused)
        setSyncPaused(true);

    // With this as the context object Qt drops the connection when the folder is destroyed, so the
    // handler cannot run on a folder that is gone.
    connect(box, &QMessageBox::finished, this, [this, box, restore, callback, wasPaused] {
        const bool restoreFiles = box->clickedButton() == restore;
        callback(restoreFiles);
        if (restoreFiles) {
            // Restoring works by forgetting. Without file records the next run cannot tell a
            // deleted file from one that is new on the side that still has it, so it copies the
            // file across instead of deleting it. The emptied ETag makes the next server check
            // count as a change.
            FileSystem::setFolderMinimumPermissions(path());
            _journal.clearFileTable();
            _lastEtag.clear();
            if (auto *folderMan = FolderManInterface::instance())
                folderMan->scheduleFolder(this);
        }
        setSyncPaused(wasPaused);
    });
    box->open();
}

// Puts no question to the user: the folders are removed, the callback gets true and a new run is
// requested before the method returns.
void Folder::slotNeedToRemoveRemnantsReadOnlyFolders(const QList<SyncFileItemPtr> &folders,
                                                     const QString &localPath,
                                                     const std::function<void(bool)> &callback)
{
    QStringList files;
    for (const auto &item : folders)
        files.append(item->_file);
    qCInfo(lcFolder) << "will delete invalid read-only folders:"
                     << files.join(QStringLiteral(", "));

    // Paused only for the removal itself: a pause the user had chosen stays.
    const bool wasPaused = syncPaused();
    if (!wasPaused)
        setSyncPaused(true);
    // Item paths are relative and are appended as they are, so localPath has to end with a slash.
    for (const auto &item : folders)
        FileSystem::removeRecursively(localPath + item->_file);
    callback(true);
    if (!wasPaused)
        setSyncPaused(false);

    _lastEtag.clear();
    if (auto *folderMan = FolderManInterface::instance())
        folderMan->scheduleFolder(this);
}

// Returns false only when the list could not be read, and then writes nothing. An entry already
// listed also gives true, but is neither stored nor announced again.
bool Folder::addToUndecidedList(const QString &entry)
{
    bool ok = false;
    QStringList undecided
        = _journal.getSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList, &ok);
    if (!ok)
        return false;
    if (!undecided.contains(entry)) {
        undecided.append(entry);
        _journal.setSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList, undecided);
        emit newBigFolderDiscovered(entry);
    }
    return true;
}

// Puts the folder on two lists: the block list keeps it from syncing, the undecided list marks the
// question as open. An entry already blocked or allowed leaves the block list as it is, yet still
// goes on to the undecided list and the message.
void Folder::slotNewBigFolderDiscovered(const QString &path, bool isExternal)
{
    const QString entry = withTrailingSlash(path);

    bool blockOk = false;
    bool allowOk = false;
    QStringList blockList
        = _journal.getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &blockOk);
    const QStringList allowList
        = _journal.getSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList, &allowOk);
    // Not synced until the user decides.
    if (blockOk && allowOk && !blockList.contains(entry) && !allowList.contains(entry)) {
        // Both lists must have been read by now: after a failed read, writing the list back could
        // replace the stored entries with just this one.
        blockList.append(entry);
        _journal.setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, blockList);
    }

    if (!addToUndecidedList(entry))
        return;

    const QString message = isExternal ? tr("A folder from an external storage has been added.\n")
                                       : tr("A new folder larger than %1 MB has been added: %2.\n")
                                             .arg(QString::number(folderSizeLimitMb()), path);
    postToUser(message + tr("Please go in the settings to select it if you wish to download it."));
}

// Handles a folder that is already synced and has grown. The user's setting picks the list: the
// block list stops it, the allow list keeps it syncing. Either entry also makes later calls for
// the same folder return early, so the message and the activity are not repeated.
void Folder::slotExistingFolderNowBig(const QString &path)
{
    const QString entry = withTrailingSlash(path);
    const bool stopSyncing = ConfigFile().stopSyncingExistingFoldersOverLimit();

    bool blockOk = false;
    bool allowOk = false;
    QStringList blockList
        = _journal.getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &blockOk);
    QStringList allowList
        = _journal.getSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList, &allowOk);
    // The user has decided already.
    if (blockList.contains(entry) || allowList.contains(entry))
        return;

    // If either list could not be read, neither is changed, but the folder can still become
    // undecided and the user can still be told.
    if (blockOk && allowOk) {
        if (stopSyncing) {
            // The block list is written before the running sync is stopped, so the run scheduled
            // after it starts with the folder already excluded.
            blockList.append(entry);
            _journal.setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, blockList);
            slotTerminateSync();
            scheduleThisFolderSoon();
        } else {
            allowList.append(entry);
            _journal.setSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList, allowList);
        }
    }

    if (!addToUndecidedList(entry))
        return;

    const QString limit = QString::number(folderSizeLimitMb());
    const QString consequence = stopSyncing
        ? QStringLiteral("Synchronisation of this folder has been disabled.")
        : QStringLiteral("Synchronisation of this folder can be disabled in the settings window.");
    postToUser(tr("A folder has surpassed the set folder size limit of %1MB: %2.\n%3")
                   .arg(limit, path, consequence));

    // The account's tray user shows the question in its activity list, once per folder path.
    User *user = UserModel::instance()->userForAccountState(accountState());
    if (!user)
        return;
    Activity activity;
    activity.type = Activity::NotificationType;
    activity.dateTime = QDateTime::currentDateTime();
    activity.subject
        = tr("The folder %1 has surpassed the set folder size limit of %2MB.").arg(path, limit);
    activity.message = tr("Would you like to stop syncing this folder?");
    activity.accountName = accountState()->account()->displayName();
    activity.folderAlias = alias();
    activity.filePath = cleanPath() + QLatin1Char('/') + entry;
    // The fixed seed 0 makes the same path give the same id each time, so a repeated activity can
    // be recognised by it.
    activity.id = qint64(qHash(activity.filePath, 0));
    ActivityLink keep;
    keep.label = tr("Keep syncing");
    keep.verb = "WHITELIST_FOLDER";
    activity.links.append(keep);
    // With the setting on, the folder has been put on the block list, so the only choice left to
    // offer is to keep it.
    if (!stopSyncing) {
        ActivityLink stop;
        stop.label = tr("Stop syncing");
        stop.verb = "BLACKLIST_FOLDER";
        stop.primary = true;
        activity.links.append(stop);
    }
    user->slotAddNotification(this, activity);
}

// Only the top-most encrypted folders: the block list covers what lies below them. False in
// `listed` when the journal could not be read.
QStringList Folder::topMostEncryptedFolders(bool *listed)
{
    QList<SyncJournalFileRecord> encryptedFolders;
    *listed = _journal.getFilesBelowPath(
        QByteArray(), [&encryptedFolders](const SyncJournalFileRecord &record) {
            if (record.isValid() && record.isE2eEncrypted() && record.isDirectory())
                encryptedFolders.append(record);
        });
    if (!*listed) {
        qCWarning(lcFolder) << "Could not fetch E2EE folders to blacklist in this folder:"
                            << path();
        return {};
    }

    QStringList topMost;
    // Example: with A, A/B and C/D encrypted and C plain, A has no ancestor and is kept, A/B meets
    // A and is dropped, C/D finds C plain and is kept. The result is A/ and C/D/.
    for (const auto &record : std::as_const(encryptedFolders)) {
        bool encryptedAncestor = false;
        QString ancestor = record.path();
        for (qsizetype slash = ancestor.lastIndexOf(QLatin1Char('/')); slash > 0;
             slash = ancestor.lastIndexOf(QLatin1Char('/'))) {
            ancestor.truncate(slash);
            SyncJournalFileRecord parent;
            if (!_journal.getFileRecord(ancestor.toUtf8(), &parent)) {
                qCWarning(lcFolder) << "Failed to get file record for" << ancestor;
                // Moves on to the next ancestor up, so an unreadable record counts as not
                // encrypted and the folder may still be kept.
                continue;
            }
            if (parent.isValid() && parent.isE2eEncrypted()) {
                encryptedAncestor = true;
                break;
            }
        }
        if (!encryptedAncestor)
            topMost.append(withTrailingSlash(record.path()));
    }
    return topMost;
}

// Deletes nothing itself. It puts the encrypted folders on the block list and requests a run,
// which then drops the local copies. The lists have to be written first, as that run works from
// them.
void Folder::removeLocalE2eFiles()
{
    qCDebug(lcFolder) << "Removing local E2EE files";

    bool listed = false;
    const QStringList topMost = topMostEncryptedFolders(&listed);
    if (!listed)
        return;

    if (topMost.isEmpty()) {
        qCWarning(lcFolder) << "No E2EE folders found at path" << path();
        return;
    }
    qCInfo(lcFolder) << "About to blacklist: " << topMost;

    // A list that cannot be read is never rewritten.
    bool blockOk = false;
    const QStringList oldBlockList
        = _journal.getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &blockOk);
    bool unblockOk = false;
    const QStringList oldToUnblock = _journal.getSelectiveSyncList(
        SyncJournalDb::SelectiveSyncE2eFoldersToUnblock, &unblockOk);
    if (!blockOk || !unblockOk) {
        qCWarning(lcFolder) << "Could not read the selective sync lists of" << path();
        return;
    }
    const QSet<QString> oldBlocked(oldBlockList.cbegin(), oldBlockList.cend());
    QSet<QString> newBlocked = oldBlocked;
    QSet<QString> changes;
    for (const QString &folder : std::as_const(topMost)) {
        if (!oldBlocked.contains(folder)) {
            newBlocked.insert(folder);
            changes.insert(folder);
        }
    }

    _journal.setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, newBlocked.values());
    // The folders put on the block list earlier stay listed for their later unblocking.
    QSet<QString> toUnblock(oldToUnblock.cbegin(), oldToUnblock.cend());
    // Only folders blocked by this call are added. One that was blocked already is left out, so
    // that its block is not taken for one made here.
    toUnblock.unite(changes);
    _journal.setSelectiveSyncList(SyncJournalDb::SelectiveSyncE2eFoldersToUnblock,
                                  toUnblock.values());

    if (changes.isEmpty())
        return;

    // Empties the whole undecided list, not just the entries of these folders.
    _journal.setSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList, {});
    if (isBusy())
        slotTerminateSync();
    // Both sides are marked for a fresh look: the remote one through the journal, the local one
    // through the tracker, whose paths startSync hands to the engine for a partial discovery.
    for (const QString &folder : std::as_const(changes)) {
        _journal.schedulePathForRemoteDiscovery(folder);
        _localDiscoveryTracker->addTouchedPath(folder);
    }
    if (auto *folderMan = FolderManInterface::instance())
        folderMan->scheduleFolderForImmediateSync(this);
}

} // namespace ZAV
