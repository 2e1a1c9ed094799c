/*
 * Wraps a user-metadata job as one step of a sync run: nested folder items are collected first,
 * then start() hands them over, adds the account's own user with its certificate to the top-level
 * folder, and turns the answer into the item's final status. Items have to be added before
 * start(), which passes the collection on once and empties it.
 */
#include "propagation/updatemigratede2eemetadatajob.h"

#include "account/account.h"
#include "encryption/clientsideencryption.h"
#include "encryption/updatee2eefolderusersmetadatajob.h"
#include "propagation/tesselpropagator.h"
#include "utility.h"

namespace ZAV {

UpdateMigratedE2eeMetadataJob::UpdateMigratedE2eeMetadataJob(TesselPropagator *propagator,
                                                             const SyncFileItemPtr &item,
                                                             const QString &path,
                                                             const QString &folderRemotePath)
    : PropagatorJob(propagator)
    , _item(item)
    , _path(path)
    , _folderRemotePath(Utility::noLeadingSlashPath(Utility::noTrailingSlashPath(folderRemotePath)))
{ }

// A second item under the same key replaces the first.
void UpdateMigratedE2eeMetadataJob::addSubJobItem(const QString &key,
                                                  const SyncFileItemPtr &syncFileItem)
{
    _subJobItems.insert(key, syncFileItem);
}

bool UpdateMigratedE2eeMetadataJob::scheduleSelfOrChild()
{
    return scheduleSelfOnce([this] { start(); });
}

void UpdateMigratedE2eeMetadataJob::start()
{
    const AccountPtr account = propagator()->account();
    // The new job is a child of this one, so it cannot outlive it.
    auto *usersJob = new UpdateE2eeFolderUsersMetadataJob(
        account, propagator()->_journal, _folderRemotePath,
        UpdateE2eeFolderUsersMetadataJob::AddUser, _path, account->davUser(),
        account->e2e()->certificate(), this);
    // The collection is cleared after the handover, so this job no longer holds references to the
    // nested items.
    usersJob->setSubJobSyncItems(_subJobItems);
    _subJobItems.clear();
    connect(usersJob, &UpdateE2eeFolderUsersMetadataJob::finished, this,
            [this, usersJob](int code, const QString &message) {
                // The item's encryption status changes only on 200; any other code leaves it as it
                // was and ends in NormalError with the message.
                if (code == 200) {
                    _item->_e2eEncryptionStatus = usersJob->encryptionStatus();
                    _item->_e2eEncryptionStatusRemote = usersJob->encryptionStatus();
                    finishOnce(SyncFileItem::Success);
                    return;
                }
                _item->_errorString = message;
                finishOnce(SyncFileItem::NormalError);
            });
    usersJob->start();
}

} // namespace ZAV
