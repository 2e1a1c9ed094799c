// The share list's editing side: creating and deleting shares, changing one share's
// permissions, password, expiry, note, label and hide-download switch, the two in-progress
// flags, and the answers that refresh a row once the server has accepted a change.
#include "filedetails/sharemodel.h"

#include "account/capabilities.h"
#include "encryption/updatee2eefolderusersmetadatajob.h"
#include "folders/folder.h"
#include "folders/foldermaninterface.h"

namespace ZAV {

namespace {

// A variant that does not hold a SharePtr gives a null pointer, which the callers test for; there
// is no other sign that the conversion failed.
SharePtr shareFromVariant(const QVariant &value)
{
    return value.value<SharePtr>();
}

ShareePtr shareeFromVariant(const QVariant &value)
{
    return value.value<ShareePtr>();
}

// Builds a complete permission set from nothing, which then replaces the share's old one.
// SharePermissionShare is in none of the sets, so a change of mode does not carry it over. The
// parameter is a plain int because the value can lie outside the enumerators.
Share::Permissions permissionsOfMode(int mode)
{
    switch (mode) {
    case ShareModel::ModeUploadAndEditing:
        return SharePermissionRead | SharePermissionUpdate | SharePermissionCreate
            | SharePermissionDelete;
    case ShareModel::ModeFileDropOnly:
        return SharePermissionCreate;
    // Catches ModeViewOnly and every unknown number alike, so a mode of 7 grants read access and
    // nothing more.
    default:
        return SharePermissionRead;
    }
}

} // namespace

// ---- creating and deleting

void ShareModel::createNewLinkShare()
{
    // Within an encrypted tree a link can only be a secure file drop, which needs a supported
    // folder; any other encrypted item is turned away before a request is made.
    if (isEncryptedItem() && !isSecureFileDropSupportedFolder()) {
        qCWarning(lcShareModel)
            << "Attempt to create a link share for non-root encrypted folder or a file.";
        return;
    }
    if (!_manager || !accountStateUsable())
        return;
    // A password is generated only when the server's capabilities say it asks for an optional one.
    // The account is read here, which is why the usable state is tested first.
    const QString password
        = _accountState->account()->capabilities().sharePublicLinkAskOptionalPassword()
        ? generatePassword()
        : QString();
    // Stored before the request goes out so that it is in place when the answer arrives. It is
    // overwritten even when no password was generated, so one left from an earlier link cannot be
    // taken for this link's.
    _pendingLinkSharePassword = password;
    if (isSecureFileDropSupportedFolder())
        _manager->createSecureFileDropShare(_sharePath, QString(), password);
    else
        _manager->createLinkShare(_sharePath, QString(), password);
}

void ShareModel::createNewLinkShareWithPassword(const QString &password)
{
    if (!_manager)
        return;
    _pendingLinkSharePassword = password;
    // A folder that takes secure file drops gets one also when the server wanted a password.
    if (isSecureFileDropSupportedFolder())
        _manager->createSecureFileDropShare(_sharePath, QString(), password);
    else
        _manager->createLinkShare(_sharePath, QString(), password);
}

void ShareModel::createNewUserGroupShare(const ShareePtr &sharee)
{
    if (!sharee)
        return;
    qCInfo(lcShareModel) << "Creating new user/group share for sharee: " << sharee->format();
    // Email recipients take a detour when the server enforces passwords: the method only asks for
    // one and returns, and createNewUserGroupShareWithPassword makes the share later. The order of
    // the tests matters, since the capabilities are reached through the account state.
    if (sharee->type() == Sharee::Email && accountStateUsable()
        && _accountState->account()->capabilities().isValid()
        && _accountState->account()->capabilities().shareEmailPasswordEnforced()) {
        emit requestPasswordForEmailSharee(sharee);
        return;
    }
    if (!_manager)
        return;
    // Sharing an encrypted folder runs as a job of its own in the manager, and the return keeps
    // the plain request below from being sent as well.
    if (isSecureFileDropSupportedFolder()) {
        // The folder is only tested here, not passed on. The QPointer is null when no sync folder
        // is set or the one that was set has been destroyed.
        if (!_folder) {
            qCWarning(lcShareModel)
                << "Could not share an E2EE folder" << _localPath << "no responsible folder found";
            return;
        }
        _manager->createE2eeShareJob(_sharePath, sharee, _maxSharingPermissions, QString());
        return;
    }
    // The cast works only as long as Sharee and Share number their types alike; a recipient type
    // added to one enum needs the same number in the other.
    _manager->createShare(_sharePath, Share::ShareType(sharee->type()), sharee->shareWith(),
                          _maxSharingPermissions, QString());
}

void ShareModel::createNewUserGroupShareFromQml(const QVariant &sharee)
{
    createNewUserGroupShare(shareeFromVariant(sharee));
}

void ShareModel::createNewUserGroupShareWithPassword(const ShareePtr &sharee,
                                                     const QString &password)
{
    if (!sharee || !_manager)
        return;
    _manager->createShare(_sharePath, Share::ShareType(sharee->type()), sharee->shareWith(),
                          _maxSharingPermissions, password);
}

void ShareModel::createNewUserGroupShareWithPasswordFromQml(const QVariant &sharee,
                                                            const QString &password)
{
    createNewUserGroupShareWithPassword(shareeFromVariant(sharee), password);
}

// Shares with users or groups on an encrypted item take the longer way through
// slotDeleteE2EeShare, because the recipient must leave the folder's metadata too. Link shares,
// and shares of unencrypted items, are deleted directly.
void ShareModel::deleteShare(const SharePtr &share)
{
    if (!share)
        return;
    if (isEncryptedItem() && Share::isUserGroupShareType(share->getShareType())) {
        slotDeleteE2EeShare(share);
        return;
    }
    share->deleteShare();
}

void ShareModel::deleteShareFromQml(const QVariant &share)
{
    deleteShare(shareFromVariant(share));
}

// Works in two steps: a job removes the recipient from the encrypted folder's metadata, and only
// its success deletes the share on the server. If the first step fails the share stays, so it does
// not vanish from the list while the recipient is still in the metadata.
void ShareModel::slotDeleteE2EeShare(const SharePtr &share)
{
    if (!share || !accountStateUsable())
        return;
    const AccountPtr account = _accountState->account();
    // Of the account's folders that hold the share's path, the one last in alias order.
    const QString sharePath = share->path();
    Folder *folder = nullptr;
    if (const FolderManInterface *folderMan = FolderManInterface::instance()) {
        for (Folder *candidate : folderMan->map()) {
            // Folders of other accounts are skipped, since two accounts can sync the same remote
            // path.
            if (!candidate || !candidate->accountState()
                || candidate->accountState()->account() != account)
                continue;
            const QString folderPath = candidate->remotePath();
            if (!sharePath.startsWith(folderPath))
                continue;
            // A common prefix alone is not enough; it has to end at a path boundary. With the
            // folder /Docs, the share /Docs/a matches because a slash follows the prefix, while
            // /Docs2/a is rejected because a 2 does. Equal paths match, and so does a folder path
            // that itself ends in a slash, such as the root. The size test comes first because
            // at() must not be called past the end.
            if (sharePath.size() == folderPath.size() || folderPath.endsWith(QLatin1Char('/'))
                || sharePath.at(folderPath.size()) == QLatin1Char('/'))
                folder = candidate;
        }
    }
    if (!folder) {
        emit serverError(404, tr("Could not find local folder for %1").arg(share->path()));
        return;
    }
    const ShareePtr sharee = share->getShareWith();
    auto *job = new UpdateE2eeFolderUsersMetadataJob(
        account, folder->journalDb(), folder->remotePath(),
        UpdateE2eeFolderUsersMetadataJob::RemoveUser, share->path(),
        sharee ? sharee->shareWith() : QString(), QSslCertificate());
    // Ties the job's life to the manager, so replacing or destroying the manager ends a job still
    // running.
    job->setParent(_manager.data());
    // The lambda holds its own reference to the share, which keeps it alive until the job is done
    // even if its row goes in the meantime. With this model as context, the connection ends when
    // the model is destroyed.
    connect(job, &UpdateE2eeFolderUsersMetadataJob::finished, this,
            [this, share](int code, const QString &message) {
                if (code == 200) {
                    share->deleteShare();
                    return;
                }
                qCWarning(lcShareModel) << "Could not remove share from E2EE folder's metadata!";
                emit serverError(code, message);
            });
    // Started only after the connection is made, so that an early result is not missed.
    job->start(false);
}

// ---- changing one share

void ShareModel::changePermissionModeFromQml(const QVariant &shareValue,
                                             SharePermissionsMode permissionMode)
{
    const SharePtr share = shareFromVariant(shareValue);
    if (!share || _sharePermissionChangeInProgress)
        return;
    // The row is needed to learn the current mode, so a share that is no longer listed cannot be
    // changed this way.
    const QModelIndex row = indexOfShareId(share->getId());
    if (!row.isValid()) {
        qCWarning(lcShareModel) << "Can't change permission mode for:" << share->getId()
                                << ", invalid share index: " << row;
        return;
    }
    // Choosing the mode already in force must stop here, before the flag is raised, and saves a
    // request that would change nothing.
    if (row.data(CurrentPermissionModeRole).toInt() == int(permissionMode))
        return;
    // The flag goes up before the request so that the answer, however fast, finds it set and can
    // release it.
    setSharePermissionChangeInProgress(share->getId(), true);
    share->setPermissions(permissionsOfMode(permissionMode));
}

void ShareModel::toggleShareAllowEditing(const SharePtr &share, bool enable)
{
    if (!share || _sharePermissionChangeInProgress)
        return;
    // Starts from the share's present permissions and changes a single bit. Read, update and share
    // with editing switched off become read and share, whereas choosing a mode would replace the
    // whole set.
    Share::Permissions permissions = share->getPermissions();
    permissions.setFlag(SharePermissionUpdate, enable);
    setSharePermissionChangeInProgress(share->getId(), true);
    share->setPermissions(permissions);
}

void ShareModel::toggleShareAllowEditingFromQml(const QVariant &share, bool enable)
{
    toggleShareAllowEditing(shareFromVariant(share), enable);
}

void ShareModel::toggleShareAllowResharing(const SharePtr &share, bool enable)
{
    // Shares its flag with the mode and editing changes. All three send a full permission set, so
    // two running at once could overwrite each other's result.
    if (!share || _sharePermissionChangeInProgress)
        return;
    Share::Permissions permissions = share->getPermissions();
    permissions.setFlag(SharePermissionShare, enable);
    setSharePermissionChangeInProgress(share->getId(), true);
    share->setPermissions(permissions);
}

void ShareModel::toggleShareAllowResharingFromQml(const QVariant &share, bool enable)
{
    toggleShareAllowResharing(shareFromVariant(share), enable);
}

void ShareModel::toggleHideDownloadFromQml(const QVariant &shareValue, bool enable)
{
    // The cast gives null for a share that is not a link as well as for a null share, so other
    // kinds are ignored without raising the flag.
    const auto linkShare = qSharedPointerObjectCast<LinkShare>(shareFromVariant(shareValue));
    if (!linkShare || _hideDownloadEnabledChangeInProgress)
        return;
    setHideDownloadEnabledChangeInProgress(linkShare->getId(), true);
    linkShare->setHideDownload(enable);
}

void ShareModel::toggleSharePasswordProtect(const SharePtr &share, bool enable)
{
    if (!share)
        return;
    if (!enable) {
        // A password that no longer protects anything is not kept.
        forgetPassword(share->getId());
        share->setPassword(QString());
        return;
    }
    // Every switch to on makes a new password, also when the share already had one; the old one is
    // then replaced here and on the server.
    const QString password = generatePassword();
    _sharePasswords.insert(share->getId(), password);
    share->setPassword(password);
}

void ShareModel::toggleSharePasswordProtectFromQml(const QVariant &share, bool enable)
{
    toggleSharePasswordProtect(shareFromVariant(share), enable);
}

void ShareModel::setSharePassword(const SharePtr &share, const QString &password)
{
    if (!share)
        return;
    // Remembered before the server has accepted it. slotSharePasswordSet drops it again if the
    // share turns out to have no password.
    _sharePasswords.insert(share->getId(), password);
    share->setPassword(password);
}

void ShareModel::setSharePasswordFromQml(const QVariant &share, const QString &password)
{
    setSharePassword(shareFromVariant(share), password);
}

void ShareModel::toggleShareExpirationDate(const SharePtr &share, bool enable)
{
    if (!share)
        return;
    // Switching on proposes tomorrow by the model's clock, so the share is still valid for the
    // rest of today. A null date stands for no expiry.
    const QDate date = enable ? today().addDays(1) : QDate();
    // Only these two classes are given an expiry date; a share of any other class passes through
    // both casts as null and nothing is sent.
    if (const auto linkShare = qSharedPointerObjectCast<LinkShare>(share))
        linkShare->setExpireDate(date);
    else if (const auto userGroupShare = qSharedPointerObjectCast<UserGroupShare>(share))
        userGroupShare->setExpireDate(date);
}

void ShareModel::toggleShareExpirationDateFromQml(const QVariant &share, bool enable)
{
    toggleShareExpirationDate(shareFromVariant(share), enable);
}

void ShareModel::setShareExpireDate(const SharePtr &share, qint64 milliseconds)
{
    if (!share)
        return;
    // Read in UTC so that the day does not depend on the local time zone: 86399999 is still the
    // first day of the epoch and 86400000 is the second. In local time, a zone west of Greenwich
    // would turn midnight UTC into the day before.
    const QDate date = QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC).date();
    if (const auto linkShare = qSharedPointerObjectCast<LinkShare>(share))
        linkShare->setExpireDate(date);
    else if (const auto userGroupShare = qSharedPointerObjectCast<UserGroupShare>(share))
        userGroupShare->setExpireDate(date);
}

void ShareModel::setShareExpireDateFromQml(const QVariant &share, const QVariant &milliseconds)
{
    // A variant that is not a number converts to 0, which is the first day of the epoch and not a
    // cleared date.
    setShareExpireDate(shareFromVariant(share), milliseconds.toLongLong());
}

void ShareModel::toggleShareNoteToRecipient(const SharePtr &share, bool enable)
{
    if (!share)
        return;
    // Switching on sends this translated text to the server as the actual note, so recipients can
    // see it until setShareNote replaces it. Switching off sends an empty note.
    const QString note = enable ? tr("Enter a note for the recipient") : QString();
    if (const auto linkShare = qSharedPointerObjectCast<LinkShare>(share))
        linkShare->setNote(note);
    else if (const auto userGroupShare = qSharedPointerObjectCast<UserGroupShare>(share))
        userGroupShare->setNote(note);
}

void ShareModel::toggleShareNoteToRecipientFromQml(const QVariant &share, bool enable)
{
    toggleShareNoteToRecipient(shareFromVariant(share), enable);
}

void ShareModel::setShareNote(const SharePtr &share, const QString &note)
{
    if (!share)
        return;
    if (const auto linkShare = qSharedPointerObjectCast<LinkShare>(share))
        linkShare->setNote(note);
    else if (const auto userGroupShare = qSharedPointerObjectCast<UserGroupShare>(share))
        userGroupShare->setNote(note);
}

void ShareModel::setShareNoteFromQml(const QVariant &share, const QString &note)
{
    setShareNote(shareFromVariant(share), note);
}

void ShareModel::setLinkShareLabel(const QSharedPointer<LinkShare> &linkShare, const QString &label)
{
    if (!linkShare)
        return;
    linkShare->setLabel(label);
}

void ShareModel::setLinkShareLabelFromQml(const QVariant &share, const QString &label)
{
    // A null share and one that is not a link both come out of the cast as null, which
    // setLinkShareLabel ignores.
    setLinkShareLabel(qSharedPointerObjectCast<LinkShare>(shareFromVariant(share)), label);
}

// ---- flags

void ShareModel::setSharePermissionChangeInProgress(const QString &shareId, bool isInProgress)
{
    // Raising a raised flag changes nothing, so the share that first took it stays its holder even
    // when another id is passed.
    if (isInProgress == _sharePermissionChangeInProgress)
        return;
    _sharePermissionChangeInProgress = isInProgress;
    // The holder is recorded along with the flag and cleared with it, and both are set before the
    // row is announced, because views may read the role again during the signal.
    _permissionChangeShareId = isInProgress ? shareId : QString();
    announceRoles(shareId, {IsSharePermissionsChangeInProgress});
}

void ShareModel::setHideDownloadEnabledChangeInProgress(const QString &shareId, bool isInProgress)
{
    if (isInProgress == _hideDownloadEnabledChangeInProgress)
        return;
    _hideDownloadEnabledChangeInProgress = isInProgress;
    _hideDownloadChangeShareId = isInProgress ? shareId : QString();
    announceRoles(shareId, {IsHideDownloadEnabledChangeInProgress});
}

// Releases only what the given share holds. If share 12 holds the permission flag, a call for
// share 15 leaves it alone. The ids are compared and not the rows, so this also works for a share
// whose row has gone.
void ShareModel::releaseFlagsOf(const QString &shareId)
{
    if (_sharePermissionChangeInProgress && _permissionChangeShareId == shareId)
        setSharePermissionChangeInProgress(shareId, false);
    if (_hideDownloadEnabledChangeInProgress && _hideDownloadChangeShareId == shareId)
        setHideDownloadEnabledChangeInProgress(shareId, false);
}

void ShareModel::forgetPassword(const QString &shareId)
{
    _sharePasswords.remove(shareId);
}

void ShareModel::announceRoles(const QString &shareId, const QList<int> &roles)
{
    // Looked up anew each time, since an index kept from the request could point to another share
    // by now.
    const QModelIndex row = indexOfShareId(shareId);
    if (row.isValid())
        emit dataChanged(row, row, roles);
}

// ---- answers

void ShareModel::slotSharePermissionsSet(const QString &shareId)
{
    // One set of permissions decides all three roles, so they are announced together whichever of
    // them was changed.
    announceRoles(shareId, {EditingAllowedRole, CurrentPermissionModeRole, ResharingAllowedRole});
    // Also when the row has gone meanwhile: the flag is this share's.
    releaseFlagsOf(shareId);
    if (_sharePermissionChangeInProgress && indexOfShareId(shareId).isValid())
        setSharePermissionChangeInProgress(shareId, false);
}

void ShareModel::slotSharePasswordSet(const QString &shareId)
{
    // Looks the row up itself instead of using announceRoles, because its number also leads to the
    // share in _shares.
    const QModelIndex row = indexOfShareId(shareId);
    if (!row.isValid())
        return;
    const SharePtr share = _shares.value(row.row());
    // The share's state after the answer decides, not what was asked for: a password that is not
    // in force must not stay stored.
    if (share && !share->isPasswordSet())
        forgetPassword(shareId);
    emit dataChanged(row, row, {PasswordProtectEnabledRole, PasswordRole});
}

void ShareModel::slotShareNoteSet(const QString &shareId)
{
    announceRoles(shareId, {NoteEnabledRole, NoteRole});
}

void ShareModel::slotShareNameSet(const QString &shareId)
{
    announceRoles(shareId, {LinkShareNameRole});
}

void ShareModel::slotShareLabelSet(const QString &shareId)
{
    // The label is part of the displayed name, so the display role has to be refreshed with it.
    announceRoles(shareId, {Qt::DisplayRole, LinkShareLabelRole});
}

void ShareModel::slotShareExpireDateSet(const QString &shareId)
{
    // Setting or clearing a date can change both roles, since whether expiry is enabled depends on
    // there being a date.
    announceRoles(shareId, {ExpireDateEnabledRole, ExpireDateRole});
}

void ShareModel::slotHideDownloadSet(const QString &shareId)
{
    // The new value is announced before the flag is released, so the row shows the result by the
    // time it accepts another change.
    announceRoles(shareId, {HideDownloadEnabledRole});
    releaseFlagsOf(shareId);
    if (_hideDownloadEnabledChangeInProgress && indexOfShareId(shareId).isValid())
        setHideDownloadEnabledChangeInProgress(shareId, false);
}

} // namespace ZAV
