// How the share list learns about its item: the sync folder, the server path and the journal
// record, the kind of item and whether it may be shared, the property request for its sharing
// permissions and private link, and the share manager's list.
#include "filedetails/sharemodel.h"

#include "account/capabilities.h"
#include "accounts/ocsconstants.h"
#include "folders/folder.h"
#include "folders/foldermaninterface.h"
#include "network/webdavjobs.h"
#include "vfs.h"
#include "webdavnamespaces.h"

#include <QDir>

namespace ZAV {

namespace {

// What the shared item is, by its journal record: a file or a folder, encrypted or not, and an
// encrypted folder at the top of its encrypted tree (it has no mangled name).
ShareModel::SharedItemType sharedItemTypeOf(const SyncJournalFileRecord &record)
{
    using Status = EncryptionStatusEnums::JournalDbEncryptionStatus;
    const bool encrypted = record._e2eEncryptionStatus != Status::NotEncrypted;
    if (!record.isDirectory())
        return encrypted ? ShareModel::SharedItemTypeEncryptedFile : ShareModel::SharedItemTypeFile;
    // This test has to come before the plain folder results, because line order decides: an
    // encrypted folder without a mangled name would otherwise count as
    // SharedItemTypeEncryptedFolder, and updateData disables sharing for that kind whatever its
    // encryption version.
    if (encrypted && record.e2eMangledName().isEmpty())
        return ShareModel::SharedItemTypeEncryptedTopLevelFolder;
    return encrypted ? ShareModel::SharedItemTypeEncryptedFolder : ShareModel::SharedItemTypeFolder;
}

} // namespace

// Moves the model to another account, or to none when null is passed. The new pointer is stored
// before any signal goes out, so a slot that reads the model back sees the new account; the reload
// comes last.
void ShareModel::setAccountState(AccountState *accountState)
{
    if (accountState == _accountState.data())
        return;
    // The null signal and slot act as wildcards: every connection from the old account state to
    // this model goes, including the destroyed handler below. Without this, state changes of the
    // old account would still be announced as changes of the new one.
    if (_accountState)
        disconnect(_accountState.data(), nullptr, this, nullptr);
    _accountState = accountState;
    if (accountState) {
        connect(accountState, &AccountState::stateChanged, this,
                &ShareModel::accountConnectedChanged);
        connect(accountState, &AccountState::stateChanged, this,
                &ShareModel::sharingEnabledChanged);
        connect(accountState, &AccountState::stateChanged, this,
                &ShareModel::publicLinkSharesEnabledChanged);
        connect(accountState, &AccountState::stateChanged, this,
                &ShareModel::userGroupSharingEnabledChanged);
        // Rows of an account that is gone are of no use; the views hear that they went.
        connect(accountState, &QObject::destroyed, this, [this] {
            // Only a reset, not updateData(), since no account is left to load from.
            resetData();
            emit accountStateChanged();
        });
    }
    emit accountStateChanged();
    emit accountConnectedChanged();
    emit sharingEnabledChanged();
    emit publicLinkSharesEnabledChanged();
    emit userGroupSharingEnabledChanged();
    emit serverAllowsResharingChanged();
    updateData();
}

// Setting the path that is already set does nothing, so this is no way to force a reload. Any
// other path, an empty one included, goes through updateData(), which clears the old rows even if
// it then loads nothing.
void ShareModel::setLocalPath(const QString &localPath)
{
    if (localPath == _localPath)
        return;
    _localPath = localPath;
    emit localPathChanged();
    updateData();
}

// Returns the model to its state before any load, but keeps _localPath and _accountState, which
// are the inputs of the next updateData(). The clearing and the change signals all sit between
// beginResetModel() and endResetModel(), so views drop their indexes and read the rows again only
// after the end.
void ShareModel::resetData()
{
    beginResetModel();
    _folder.clear();
    _sharePath.clear();
    _maxSharingPermissions = {};
    _privateLinkUrl.clear();
    // Dropping the manager also makes room for the next one: initShareManager() does nothing while
    // _manager is set, so a manager left here would keep the new item's shares from being fetched.
    _manager.reset();
    _shares.clear();
    _fetchOngoing = false;
    _hasInitialShareFetchCompleted = false;
    _sharees.clear();
    _displayShareOwner = false;
    _shareOwnerDisplayName.clear();
    _shareOwnerAvatar.clear();
    _sharedWithMeExpires = false;
    _sharedWithMeRemainingTimeString.clear();
    // The rows these name are gone, and so are the share objects whose answers would clear the
    // flags; the passwords were those of another item.
    _shareIdIndexHash.clear();
    _duplicateDisplayNameShareIndices.clear();
    _sharePasswords.clear();
    _pendingLinkSharePassword.clear();
    _sharePermissionChangeInProgress = false;
    _hideDownloadEnabledChangeInProgress = false;
    _permissionChangeShareId.clear();
    _hideDownloadChangeShareId.clear();
    emit sharePermissionsChanged();
    emit fetchOngoingChanged();
    emit hasInitialShareFetchCompletedChanged();
    emit shareesChanged();
    emit displayShareOwnerChanged();
    emit shareOwnerDisplayNameChanged();
    emit shareOwnerAvatarChanged();
    emit sharedWithMeExpiresChanged();
    emit sharedWithMeRemainingTimeStringChanged();
    endResetModel();
}

// Builds the shares that exist only in the client, each with a fixed id instead of one from the
// server. They take a copy of _sharePath as it stands, so updateData() calls this only after the
// path is final, with any virtual file suffix cut off.
void ShareModel::makeClientShares()
{
    const AccountPtr account = _accountState->account();
    auto clientShare = [&](const QString &id, Share::ShareType type) {
        return SharePtr::create(account, id, account->id(), account->davDisplayName(), _sharePath,
                                type, false, Share::Permissions(SharePermissionAll));
    };
    _placeholderLinkShare = clientShare(placeholderLinkShareId, Share::TypePlaceholderLink);
    _internalLinkShare = clientShare(internalLinkShareId, Share::TypeInternalLink);
    _secureFileDropPlaceholderLinkShare = clientShare(secureFileDropPlaceholderLinkShareId,
                                                      Share::TypeSecureFileDropPlaceholderLink);
}

// Loads everything for the current path and account. The order matters: reset, checks, server
// path, journal record, provisional permissions, client shares, and then the two network requests,
// which need all of the former. Each early return leaves the model empty, because the reset has
// already run.
void ShareModel::updateData()
{
    resetData();

    if (_localPath.isEmpty() || !accountStateUsable()) {
        qCWarning(lcShareModel) << "Not updating share model data. Local path is:" << _localPath
                                << "Is account state null:" << !_accountState;
        return;
    }
    if (!validCapabilities() || !_accountState->account()->capabilities().shareAPI()) {
        qCWarning(lcShareModel) << "Server does not support sharing";
        return;
    }

    const FolderManInterface *folders = FolderManInterface::instance();
    _folder = folders ? folders->folderForPath(_localPath) : nullptr;
    if (!_folder) {
        qCWarning(lcShareModel) << "Could not update share model data for" << _localPath
                                << "no responsible folder found";
        resetData();
        return;
    }
    qCDebug(lcShareModel) << "Updating share model data now.";

    // Cut from the clean form of the path, so that "./" or "//" in it cannot shift the cut.
    const QString cleanLocalPath = QDir::cleanPath(_localPath);
    // The extra 1 skips the slash after the folder's path. With a folder at "/sync" and the item
    // "/sync/Docs/a.txt", mid(6) gives "Docs/a.txt"; with the remote root "/" the share path
    // becomes "/Docs/a.txt". For the sync folder itself nothing is left and the share path is the
    // remote root of the folder.
    const QString relativePath = cleanLocalPath.mid(_folder->cleanPath().size() + 1);
    _sharePath = _folder->remotePathTrailingSlash() + relativePath;

    SyncJournalFileRecord record;
    // Resharing counts as allowed unless the journal clearly denies it. A missing or invalid
    // record, or one with null permissions, says nothing either way, so the decision is then left
    // to the server's answer in slotPropfindReceived().
    bool resharingAllowed = true;
    if (_folder->journalDb()->getFileRecord(relativePath, &record) && record.isValid()
        && !record._remotePerm.isNull()
        && !record._remotePerm.hasPermission(RemotePermissions::MayReshare)) {
        qCInfo(lcShareModel) << "File record says resharing not allowed";
        resharingAllowed = false;
    }

    // A placeholder file carries a suffix on disk that the server does not know. It is cut from
    // _sharePath only, and after the journal lookup above, which uses the local name with the
    // suffix.
    if (record.isVirtualFile() && _folder->vfs().mode() == Vfs::WithSuffix) {
        const QString suffix = _folder->vfs().fileSuffix();
        if (!suffix.isEmpty() && _sharePath.endsWith(suffix))
            _sharePath.chop(suffix.size());
    }

    const Capabilities capabilities = _accountState->account()->capabilities();
    // A provisional value, so that sharing can start before the server has answered.
    // slotPropfindReceived() replaces it with the item's own permissions if the reply has them.
    _maxSharingPermissions = resharingAllowed
        ? Share::Permissions(capabilities.shareDefaultPermissions())
        : Share::Permissions();
    emit sharePermissionsChanged();

    using Status = EncryptionStatusEnums::JournalDbEncryptionStatus;
    const Status status = record._e2eEncryptionStatus;
    const bool encrypted = status != Status::NotEncrypted;
    _sharedItemType = sharedItemTypeOf(record);

    // An encrypted item can be shared only as the top folder of its tree and only from encryption
    // status EncryptedMigratedV2_0 upwards. An encrypted file, a nested encrypted folder and a top
    // folder with a lower status are all disabled. The comparison relies on the numeric order of
    // the status values.
    const bool disabled = encrypted
        && !(_sharedItemType == SharedItemTypeEncryptedTopLevelFolder
             && int(status) >= int(Status::EncryptedMigratedV2_0));
    // resetData() leaves this flag alone, so the comparison is with the previous item and the
    // signal goes out only on a real change.
    if (disabled != _isShareDisabledEncryptedFolder) {
        _isShareDisabledEncryptedFolder = disabled;
        emit isShareDisabledEncryptedFolderChanged();
    }

    makeClientShares();

    // Neither call waits for the other's reply. If the provisional permissions forbid sharing,
    // initShareManager() returns without a manager, and the property reply may call it a second
    // time.
    fetchFileProperties();
    initShareManager();
}

// Asks the server for the item's properties. Either the result or the error handler ends the
// request and lowers _fetchOngoing; both are connected before the job starts.
void ShareModel::fetchFileProperties()
{
    auto *job = new PropfindJob(_accountState->account(), _sharePath);
    job->setProperties({WebDav::ocsProperty("share-permissions"), WebDav::tlProperty("fileid"),
                        WebDav::tlProperty("privatelink"), WebDav::tlProperty("owner-id"),
                        WebDav::tlProperty("owner-display-name")});
    job->setTimeout(10000);
    connect(job, &PropfindJob::result, this, &ShareModel::slotPropfindReceived);
    connect(job, &PropfindJob::finishedWithError, this, [this](QNetworkReply *reply) {
        qCWarning(lcShareModel) << "Propfind for" << _sharePath << "failed";
        _fetchOngoing = false;
        emit fetchOngoingChanged();
        // Without a reply object there is no network error to pass on, so listeners get code 0 and
        // an empty text.
        emit serverError(reply ? int(reply->error()) : 0, reply ? reply->errorString() : QString());
    });
    _fetchOngoing = true;
    emit fetchOngoingChanged();
    job->start();
}

void ShareModel::slotPropfindReceived(const QVariantMap &result)
{
    _fetchOngoing = false;
    emit fetchOngoingChanged();

    const QString sharePermissions = result.value(QStringLiteral("share-permissions")).toString();
    // An empty value means the server sent no permissions, and the provisional ones stay.
    // Otherwise the text is a sum of OCS permission bits: "19" is 16 + 2 + 1, which is share,
    // update and read, so the share flag is set.
    if (!sharePermissions.isEmpty()) {
        const Share::Permissions before = _maxSharingPermissions;
        _maxSharingPermissions = Share::Permissions(sharePermissions.toInt());
        emit sharePermissionsChanged();
        qCInfo(lcShareModel) << "Received sharing permissions for" << _sharePath
                             << _maxSharingPermissions;
        // Only the step from not shareable to shareable needs a new attempt, because that is the
        // case in which initShareManager() had refused during updateData().
        if (!before.testFlag(SharePermissionShare)
            && _maxSharingPermissions.testFlag(SharePermissionShare)) {
            qCInfo(lcShareModel)
                << "Received updated sharing data that says we have permission to share now."
                << "Trying to init share manager again.";
            initShareManager();
        }
    }

    _numericFileId = result.value(QStringLiteral("fileid")).toByteArray();
    const QString privateLink = result.value(QStringLiteral("privatelink")).toString();
    // The server's own link wins. Failing that, one is built from the numeric file id, which needs
    // a usable account. With neither, _privateLinkUrl stays empty from the reset.
    if (!privateLink.isEmpty()) {
        qCInfo(lcShareModel) << "Received private link url for" << _sharePath << privateLink;
        _privateLinkUrl = privateLink;
    } else if (!_numericFileId.isEmpty() && accountStateUsable()) {
        qCInfo(lcShareModel) << "Received numeric file id for" << _sharePath << _numericFileId;
        _privateLinkUrl = _accountState->account()
                              ->deprecatedPrivateLinkUrl(_numericFileId)
                              .toString(QUrl::FullyEncoded);
    }
    // Comes after the link is settled, since the internal link share is the row that presents it.
    setupInternalLinkShare();
}

// Creates the share manager and starts the first fetch. It may be called twice for one item, from
// updateData() and from slotPropfindReceived(), and the check on _manager keeps the second call
// from making another manager and fetching again.
void ShareModel::initShareManager()
{
    if (!accountStateUsable())
        return;
    if (!canShare()) {
        qCWarning(lcSharing) << "The file cannot be shared because it does not have sharing "
                                "permission.";
        return;
    }
    if (_manager)
        return;

    // Held by the model alone (no parent besides): a reset drops it, and its jobs with it.
    _manager = QSharedPointer<ShareManager>::create(_accountState->account());
    ShareManager *manager = _manager.data();
    connect(manager, &ShareManager::sharesFetched, this, &ShareModel::slotSharesFetched);
    // This signal leads to a fresh fetch of the whole list, whereas a new link share is added
    // directly by the handler below.
    connect(manager, &ShareManager::shareCreated, this, [this] {
        if (_manager)
            _manager->fetchShares(_sharePath);
    });
    connect(manager, &ShareManager::linkShareCreated, this,
            [this](const QSharedPointer<LinkShare> &share) {
                // The password the new link was created with is one the user has seen (the
                // dialog) or must be able to see (one made up for an optional password).
                if (share && share->isPasswordSet() && !_pendingLinkSharePassword.isEmpty())
                    _sharePasswords.insert(share->getId(), _pendingLinkSharePassword);
                _pendingLinkSharePassword.clear();
                slotAddShare(share);
            });
    connect(manager, &ShareManager::linkShareRequiresPassword, this, [this](const QString &) {
        _pendingLinkSharePassword.clear();
        emit requestPasswordForLinkShare();
    });
    // A failed fetch also counts as the completed first one; otherwise whoever waits for that flag
    // would wait on. The pending password is dropped so that it cannot be stored for a later link.
    connect(manager, &ShareManager::serverError, this, [this](int code, const QString &message) {
        _pendingLinkSharePassword.clear();
        _hasInitialShareFetchCompleted = true;
        emit hasInitialShareFetchCompletedChanged();
        emit serverError(code, message);
    });
    manager->fetchShares(_sharePath);
}

// Sorts the fetched shares into two groups: those owned by this account's user become rows, the
// others only fill the owner and expiry fields. If several come from other users, the last one in
// the list sets those fields.
void ShareModel::slotSharesFetched(const QList<SharePtr> &shares)
{
    if (!_hasInitialShareFetchCompleted) {
        _hasInitialShareFetchCompleted = true;
        emit hasInitialShareFetchCompletedChanged();
    }
    qCInfo(lcSharing) << "Fetched" << shares.count() << "shares";

    for (const SharePtr &share : shares) {
        if (!share)
            continue;
        const AccountPtr account = share->account();
        if (account && share->getUidOwner() == account->davUser()) {
            slotAddShare(share);
            continue;
        }
        // Shared with this user by someone else: no row, but who and until when.
        _displayShareOwner = true;
        emit displayShareOwnerChanged();
        _shareOwnerDisplayName = share->getOwnerDisplayName();
        emit shareOwnerDisplayNameChanged();
        _shareOwnerAvatar = QStringLiteral("image://avatars/user-id=") + share->getUidOwner()
            + QStringLiteral("/local-account:") + (account ? account->displayName() : QString());
        emit shareOwnerAvatarChanged();

        const ShareePtr sharee = share->getShareWith();
        // The expiry matters only for a share made out to this very user, not for one that reached
        // them through a group, for example.
        if (share->getShareType() == Share::TypeUser && sharee && account
            && sharee->shareWith() == account->davUser()) {
            const auto userGroupShare = qSharedPointerObjectCast<UserGroupShare>(share);
            const QDate expiry = userGroupShare ? userGroupShare->getExpireDate() : QDate();
            _sharedWithMeExpires = expiry.isValid();
            emit sharedWithMeExpiresChanged();
            // With today the 8th and expiry on the 10th, days is 2 and the text is "2 days"; the
            // 9th gives "1 day", and 0 or less gives "Today". A share without expiry also ends up
            // at 0, so _sharedWithMeExpires has to be read along with the text.
            const qint64 days = expiry.isValid() ? today().daysTo(expiry) : 0;
            if (days < 1)
                _sharedWithMeRemainingTimeString = tr("Today");
            else if (days < 2)
                _sharedWithMeRemainingTimeString = tr("1 day");
            else
                _sharedWithMeRemainingTimeString = tr("%n days", nullptr, int(days));
            emit sharedWithMeRemainingTimeStringChanged();
        }
    }

    // Both steps look at the list as a whole, so they run once after the loop rather than for each
    // share.
    rebuildDuplicateGroups();
    handleLinkShare();
}

} // namespace ZAV
