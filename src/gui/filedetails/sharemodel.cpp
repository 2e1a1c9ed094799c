/*
 * Lists the shares of one local item, adding rows for the internal link and for a link that
 * doesn't exist yet. slotAddShare and slotRemoveShareWithId change the rows; both finish with
 * handleLinkShare, which adds or removes the placeholder and may call them again.
 * _shareIdIndexHash leads from a share's id to its row through persistent indexes, which follow
 * their rows when others move. Signals from the share objects come back by id, and data computes
 * each role from the share, the account's capabilities and the state kept here. Rows whose
 * recipients read alike are grouped so that their display text can add the id.
 */
#include "filedetails/sharemodel.h"

#include "account/capabilities.h"
#include "accounts/ocsconstants.h"
#include "config/theme.h"
#include "filedetails/sharepassword.h"
#include "folders/folder.h"
#include "utility.h"

#include <QTimeZone>

namespace ZAV {

Q_LOGGING_CATEGORY(lcShareModel, "brennicdrive.gui.sharemodel", QtInfoMsg)

namespace {

// No date has no start: an invalid value rather than a number of the toolkit's choosing.
QVariant utcDayStartMsecs(const QDate &date)
{
    // The day after the Unix epoch gives 86400000. UTC keeps the number independent of the
    // computer's time zone.
    if (!date.isValid())
        return {};
    return date.startOfDay(Qt::UTC).toMSecsSinceEpoch();
}

} // namespace

ShareModel::ShareModel(QObject *parent)
    : QAbstractListModel(parent)
    , _dateTimeProvider(std::make_unique<DateTimeProvider>())
{ }

ShareModel::~ShareModel() = default;

void ShareModel::setDateTimeProvider(std::unique_ptr<DateTimeProvider> provider)
{
    // A null provider brings back the default one, so today can use the pointer without a check.
    _dateTimeProvider = provider ? std::move(provider) : std::make_unique<DateTimeProvider>();
}

QString ShareModel::generatePassword()
{
    return SharePassword::generate();
}

QDate ShareModel::today() const
{
    return _dateTimeProvider->currentDate();
}

// ---- state

AccountState *ShareModel::accountState() const
{
    return _accountState.data();
}

bool ShareModel::accountStateUsable() const
{
    // Both the state and its account are needed. Callers rely on this before they dereference
    // _accountState->account().
    return _accountState && _accountState->account();
}

bool ShareModel::validCapabilities() const
{
    return accountStateUsable() && _accountState->account()->capabilities().isValid();
}

bool ShareModel::isEncryptedItem() const
{
    // One comparison tests both ends of the range. A value below SharedItemTypeEncryptedFile gives
    // a negative difference, which as unsigned becomes huge: -1 turns into 4294967295 and fails.
    // This relies on the encrypted types being consecutive in the enum, with the file first and
    // the top-level folder last.
    return unsigned(_sharedItemType - SharedItemTypeEncryptedFile)
        <= unsigned(SharedItemTypeEncryptedTopLevelFolder - SharedItemTypeEncryptedFile);
}

bool ShareModel::isSecureFileDropSupportedFolder() const
{
    // Only the top-level encrypted folder qualifies, and only if the account supports it; other
    // encrypted items get no link placeholder from handleLinkShare.
    return _sharedItemType == SharedItemTypeEncryptedTopLevelFolder && accountStateUsable()
        && _accountState->account()->secureFileDropSupported();
}

bool ShareModel::accountConnected() const
{
    return _accountState && _accountState->isConnected();
}

bool ShareModel::sharingEnabled() const
{
    return validCapabilities() && _accountState->account()->capabilities().shareAPI();
}

bool ShareModel::publicLinkSharesEnabled() const
{
    // The theme and the server both have to allow links; the theme is asked first, which needs no
    // account.
    return Theme::instance()->linkSharing() && validCapabilities()
        && _accountState->account()->capabilities().sharePublicLink();
}

bool ShareModel::userGroupSharingEnabled() const
{
    // Only the theme decides here, so the answer doesn't change with the account.
    return Theme::instance()->userGroupSharing();
}

bool ShareModel::canShare() const
{
    // Tests the item's maximum permissions, not those of a single share, which
    // ResharingAllowedRole reports.
    return _maxSharingPermissions.testFlag(SharePermissionShare);
}

bool ShareModel::serverAllowsResharing() const
{
    return validCapabilities() && _accountState->account()->capabilities().shareResharing();
}

QVariantList ShareModel::sharees() const
{
    QVariantList list;
    for (const ShareePtr &sharee : _sharees)
        list.append(QVariant::fromValue(sharee));
    return list;
}

// ---- rows

int ShareModel::rowCount(const QModelIndex &parent) const
{
    // An account state and a local path are both required. Without them index() gives invalid
    // indexes even while _shares has entries.
    if (parent.isValid() || !_accountState || _localPath.isEmpty())
        return 0;
    return int(_shares.size());
}

QHash<int, QByteArray> ShareModel::roleNames() const
{
    // These names are what QML delegates bind to, so renaming one breaks them without a compile
    // error.
    QHash<int, QByteArray> roles = QAbstractListModel::roleNames();
    roles[ShareRole] = "share";
    roles[ShareTypeRole] = "shareType";
    roles[ShareIdRole] = "shareId";
    roles[IconUrlRole] = "iconUrl";
    roles[AvatarUrlRole] = "avatarUrl";
    roles[LinkRole] = "link";
    roles[LinkShareNameRole] = "linkShareName";
    roles[LinkShareLabelRole] = "linkShareLabel";
    roles[NoteEnabledRole] = "noteEnabled";
    roles[NoteRole] = "note";
    roles[ExpireDateEnabledRole] = "expireDateEnabled";
    roles[ExpireDateEnforcedRole] = "expireDateEnforced";
    roles[ExpireDateRole] = "expireDate";
    roles[EnforcedMaximumExpireDateRole] = "enforcedMaximumExpireDate";
    roles[PasswordProtectEnabledRole] = "passwordProtectEnabled";
    roles[PasswordRole] = "password";
    roles[PasswordEnforcedRole] = "passwordEnforced";
    roles[EditingAllowedRole] = "editingAllowed";
    roles[CurrentPermissionModeRole] = "currentPermissionMode";
    roles[SharedItemTypeRole] = "sharedItemType";
    roles[IsSharePermissionsChangeInProgress] = "isSharePermissionChangeInProgress";
    roles[HideDownloadEnabledRole] = "hideDownload";
    roles[IsHideDownloadEnabledChangeInProgress] = "isHideDownloadInProgress";
    roles[ResharingAllowedRole] = "resharingAllowed";
    return roles;
}

// Long as a table is: one case per role of the list, most of them a line or two.
QVariant ShareModel::data(const QModelIndex &index, int role) const
{
    // checkIndex applies rowCount's conditions, and the size test guards the at() below.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || index.row() >= _shares.size())
        return {};
    const SharePtr share = _shares.at(index.row());
    if (!share)
        return {};
    // At most one of the two casts is set. Both are null for a share that is of neither class, so
    // each role below needs an answer for that case.
    const auto linkShare = qSharedPointerObjectCast<LinkShare>(share);
    const auto userGroupShare = linkShare ? QSharedPointer<UserGroupShare>()
                                          : qSharedPointerObjectCast<UserGroupShare>(share);
    const Share::Permissions permissions = share->getPermissions();

    switch (role) {
    case Qt::DisplayRole:
        // Being a key of the hash is enough to mark a row as a duplicate; the set stored with it
        // isn't needed here.
        return displayStringForShare(share,
                                     _duplicateDisplayNameShareIndices.contains(index.row()));
    case ShareRole:
        return QVariant::fromValue(share);
    case ShareTypeRole:
        return int(share->getShareType());
    case ShareIdRole:
        return share->getId();
    case IconUrlRole:
        return iconUrlForShare(share);
    case AvatarUrlRole:
        return avatarUrlForShare(share);
    case LinkRole:
        if (linkShare)
            return linkShare->getLink();
        // The internal link has no address of its own as a LinkShare would; the model supplies the
        // item's private link.
        if (share->getShareType() == Share::TypeInternalLink && !userGroupShare)
            return _privateLinkUrl;
        return {};
    case LinkShareNameRole:
        // An invalid QVariant tells QML that the share has no such property, as opposed to a name
        // that is empty.
        return linkShare ? QVariant(linkShare->getName()) : QVariant();
    case LinkShareLabelRole:
        return linkShare ? QVariant(linkShare->getLabel()) : QVariant();
    case NoteEnabledRole:
        if (linkShare)
            return !linkShare->getNote().isEmpty();
        if (userGroupShare)
            return !userGroupShare->getNote().isEmpty();
        return false;
    case NoteRole:
        if (linkShare)
            return linkShare->getNote();
        if (userGroupShare)
            return userGroupShare->getNote();
        return {};
    case ExpireDateEnabledRole:
        if (linkShare)
            return linkShare->getExpireDate().isValid();
        if (userGroupShare)
            return userGroupShare->getExpireDate().isValid();
        return false;
    case ExpireDateEnforcedRole:
        return expireDateEnforcedForShare(share);
    case ExpireDateRole:
        // A share that has no date gives an invalid value, not 0, which would read as the epoch.
        if (linkShare)
            return utcDayStartMsecs(linkShare->getExpireDate());
        if (userGroupShare)
            return utcDayStartMsecs(userGroupShare->getExpireDate());
        return {};
    case EnforcedMaximumExpireDateRole:
        return enforcedMaxExpireDateForShare(share);
    case PasswordProtectEnabledRole:
        return share->isPasswordSet();
    case PasswordRole:
        // Only a password remembered in this model under the share's id can be shown. A protected
        // share without an entry gives an invalid value although PasswordProtectEnabledRole is
        // true.
        if (share->isPasswordSet() && _sharePasswords.contains(share->getId()))
            return _sharePasswords.value(share->getId());
        return {};
    case PasswordEnforcedRole: {
        if (!validCapabilities())
            return false;
        const Capabilities capabilities = _accountState->account()->capabilities();
        // An email share for which the server enforces no password ends up at the final false,
        // since the public link rule below applies to TypeLink alone.
        if (share->getShareType() == Share::TypeEmail && capabilities.shareEmailPasswordEnforced())
            return true;
        if (share->getShareType() == Share::TypeLink)
            return capabilities.sharePublicLinkEnforcePassword();
        return false;
    }
    case EditingAllowedRole:
        return permissions.testFlag(SharePermissionUpdate);
    case CurrentPermissionModeRole: {
        const int bits = int(permissions);
        // The comparison is exact: create alone means file drop, while create together with read
        // does not.
        if (bits == SharePermissionCreate)
            return QVariant::fromValue(ModeFileDropOnly);
        const int editing = SharePermissionRead | SharePermissionUpdate | SharePermissionCreate
            | SharePermissionDelete;
        // All four bits have to be set and others are masked out, so read, update, create and
        // delete plus share still count as editing. Read and update without create and delete give
        // ModeViewOnly.
        if ((bits & editing) == editing)
            return QVariant::fromValue(ModeUploadAndEditing);
        return QVariant::fromValue(ModeViewOnly);
    }
    case SharedItemTypeRole:
        // This describes the shared item, not the share, so every row gives the same answer.
        return int(_sharedItemType);
    case IsSharePermissionsChangeInProgress:
        // One flag serves the whole model, so all rows report a change while one is under way.
        return _sharePermissionChangeInProgress;
    case HideDownloadEnabledRole:
        return linkShare ? linkShare->getHideDownload() : false;
    case IsHideDownloadEnabledChangeInProgress:
        return _hideDownloadEnabledChangeInProgress;
    case ResharingAllowedRole:
        return permissions.testFlag(SharePermissionShare);
    default:
        return {};
    }
}

QString ShareModel::displayStringForShare(const SharePtr &share, bool isDuplicate) const
{
    // Link shares are handled before the switch, so the types there that mention links are the
    // placeholder and internal rows.
    if (const auto linkShare = qSharedPointerObjectCast<LinkShare>(share)) {
        // In a supported encrypted folder a link with the create permission is named as a file
        // drop. With the label "Team" it reads "Secure file drop link (Team)".
        const QString base = isSecureFileDropSupportedFolder()
                && linkShare->getPermissions().testFlag(SharePermissionCreate)
            ? tr("Secure file drop link")
            : tr("Share link");
        if (linkShare->getLabel().isEmpty())
            return base;
        return QStringLiteral("%1 (%2)").arg(base, linkShare->getLabel());
    }
    switch (share->getShareType()) {
    case Share::TypePlaceholderLink:
        return tr("Link share");
    case Share::TypeInternalLink:
        return tr("Internal link");
    case Share::TypeSecureFileDropPlaceholderLink:
        return tr("Secure file drop");
    default:
        break;
    }
    const ShareePtr sharee = share->getShareWith();
    // Without a recipient there is nothing to name, so a fixed word is shown and the case is
    // logged.
    if (!sharee) {
        qCWarning(lcShareModel) << "Unable to provide good display string for share";
        return QStringLiteral("Share");
    }
    // Two recipients that both read "Ann" become "Ann (ann1)" and "Ann (ann2)".
    if (isDuplicate)
        return QStringLiteral("%1 (%2)").arg(sharee->format(), sharee->shareWith());
    return sharee->format();
}

QString ShareModel::iconUrlForShare(const SharePtr &share) const
{
    const QString prefix = QStringLiteral("image://svgimage-custom-color/");
    switch (share->getShareType()) {
    case Share::TypeUser:
        return prefix + QStringLiteral("user.svg");
    case Share::TypeGroup:
        return prefix + QStringLiteral("wizard-groupware.svg");
    case Share::TypeLink:
    case Share::TypePlaceholderLink:
    case Share::TypeSecureFileDropPlaceholderLink:
        return prefix + QStringLiteral("public.svg");
    case Share::TypeEmail:
        return prefix + QStringLiteral("email.svg");
    case Share::TypeRoom:
        return prefix + QStringLiteral("wizard-talk.svg");
    case Share::TypeInternalLink:
        return prefix + QStringLiteral("external.svg");
    default:
        // A share type with no case above gets an empty string, so the view has to cope with a row
        // that has no icon.
        return {};
    }
}

QString ShareModel::avatarUrlForShare(const SharePtr &share) const
{
    const ShareePtr sharee = share->getShareWith();
    // Only users have an avatar address here; other recipients give an empty string, as do shares
    // without one.
    if (!sharee || sharee->type() != Sharee::User || !accountStateUsable())
        return {};
    // The user id is one path element of the server's URL, encoded as such.
    QUrl url = Utility::concatUrlPath(_accountState->account()->url(),
                                      QStringLiteral("remote.php/dav/avatars"), QUrlQuery());
    // The path so far is taken fully encoded because setPath parses the whole string again. The id
    // "a/b" becomes "a%2Fb", so its slash doesn't split the path into another element.
    url.setPath(url.path(QUrl::FullyEncoded) + QLatin1Char('/')
                    + QString::fromLatin1(QUrl::toPercentEncoding(sharee->shareWith()))
                    + QStringLiteral("/64.png"),
                QUrl::TolerantMode);
    return QStringLiteral("image://tray-image-provider/") + url.toString(QUrl::FullyEncoded);
}

bool ShareModel::expireDateEnforcedForShare(const SharePtr &share) const
{
    if (!validCapabilities())
        return false;
    const Capabilities capabilities = _accountState->account()->capabilities();
    switch (share->getShareType()) {
    case Share::TypeLink:
    case Share::TypeEmail:
        // Email shares follow the public link rule, and enforcedMaxExpireDateForShare takes their
        // number of days from the same place.
        return capabilities.sharePublicLinkEnforceExpireDate();
    case Share::TypeRemote:
        return capabilities.shareRemoteEnforceExpireDate();
    case Share::TypeUser:
    case Share::TypeGroup:
    case Share::TypeCircle:
    case Share::TypeRoom:
        return capabilities.shareInternalEnforceExpireDate();
    default:
        return false;
    }
}

qint64 ShareModel::enforcedMaxExpireDateForShare(const SharePtr &share) const
{
    // 0 means that no latest date is enforced. Past this check the capabilities are known to be
    // valid, because expireDateEnforcedForShare answers false without them.
    if (!expireDateEnforcedForShare(share))
        return 0;
    const Capabilities capabilities = _accountState->account()->capabilities();
    int days = 0;
    switch (share->getShareType()) {
    case Share::TypeLink:
    case Share::TypeEmail:
        days = capabilities.sharePublicLinkExpireDateDays();
        break;
    case Share::TypeRemote:
        days = capabilities.shareRemoteExpireDateDays();
        break;
    default:
        // The types left over are the internal ones, since the check above has already returned
        // for types without a rule.
        days = capabilities.shareInternalExpireDateDays();
        break;
    }
    // With 7 days and today the 10th, this is midnight UTC at the start of the 17th, the same form
    // in which ExpireDateRole gives its dates.
    return today().addDays(days).startOfDay(Qt::UTC).toMSecsSinceEpoch();
}

QModelIndex ShareModel::indexOfShareId(const QString &shareId) const
{
    const auto found = _shareIdIndexHash.constFind(shareId);
    // A stored index can have become invalid, for instance after a model reset, so it is checked
    // before its row is used. Callers get an invalid index both for that and for an unknown id.
    if (found == _shareIdIndexHash.constEnd() || !found->isValid() || found->model() != this
        || found->parent().isValid())
        return {};
    return index(found->row(), 0);
}

void ShareModel::slotAddShare(const SharePtr &share)
{
    if (!share)
        return;
    const QString shareId = share->getId();

    const QModelIndex existing = indexOfShareId(shareId);
    if (existing.isValid()) {
        // The object being replaced must stop reporting, or its signals would still act on the row
        // under the same id.
        if (const SharePtr previous = _shares.at(existing.row()); previous && previous != share)
            disconnect(previous.data(), nullptr, this, nullptr);
        _shares[existing.row()] = share;
        // Without a list of roles the signal means that every role may have changed, which fits a
        // wholly new share object.
        emit dataChanged(existing, existing);
    } else {
        const int row = int(_shares.size());
        beginInsertRows(QModelIndex(), row, row);
        _shares.append(share);
        endInsertRows();
        if (const ShareePtr sharee = share->getShareWith()) {
            _sharees.append(sharee);
            emit shareesChanged();
        }
        // The index can be made only once the share is in _shares, because index() checks the row
        // against rowCount. Being persistent, it moves along when an earlier row is removed.
        _shareIdIndexHash.insert(shareId, QPersistentModelIndex(index(row)));
    }

    // The share may have had a row before: its connections are made once.
    disconnect(share.data(), nullptr, this, nullptr);
    Share *object = share.data();
    // The lambdas capture the id and not the SharePtr; a captured pointer would make the share
    // keep itself alive through its own connection.
    connect(object, &Share::serverError, this, [this, shareId](int code, const QString &message) {
        releaseFlagsOf(shareId);
        slotServerError(code, message);
    });
    connect(object, &Share::passwordSetError, this,
            [this, shareId](int code, const QString &message) {
                // The rejected password is dropped first, so whoever handles the signals that
                // follow no longer gets it from PasswordRole.
                forgetPassword(shareId);
                slotSharePasswordSet(shareId);
                emit passwordSetError(shareId, code, message);
            });
    connect(object, &Share::shareDeleted, this,
            [this, shareId] { slotRemoveShareWithId(shareId); });
    connect(object, &Share::permissionsSet, this,
            [this, shareId] { slotSharePermissionsSet(shareId); });
    connect(object, &Share::passwordSet, this, [this, shareId] { slotSharePasswordSet(shareId); });
    // Notes and expiry dates are declared separately in the two classes, so each needs its own
    // connections; name, label and hidden download are connected for links alone.
    if (auto *linkShare = qobject_cast<LinkShare *>(object)) {
        connect(linkShare, &LinkShare::noteSet, this,
                [this, shareId] { slotShareNoteSet(shareId); });
        connect(linkShare, &LinkShare::nameSet, this,
                [this, shareId] { slotShareNameSet(shareId); });
        connect(linkShare, &LinkShare::labelSet, this,
                [this, shareId] { slotShareLabelSet(shareId); });
        connect(linkShare, &LinkShare::expireDateSet, this,
                [this, shareId] { slotShareExpireDateSet(shareId); });
        connect(linkShare, &Share::hideDownloadSet, this,
                [this, shareId] { slotHideDownloadSet(shareId); });
    } else if (auto *userGroupShare = qobject_cast<UserGroupShare *>(object)) {
        connect(userGroupShare, &UserGroupShare::noteSet, this,
                [this, shareId] { slotShareNoteSet(shareId); });
        connect(userGroupShare, &UserGroupShare::expireDateSet, this,
                [this, shareId] { slotShareExpireDateSet(shareId); });
    }
    // The manager's own errors were connected once, when it was made: connecting them here as
    // well would report one error once per share.

    handleLinkShare();
    emit sharesChanged();
}

void ShareModel::slotRemoveShareWithId(const QString &shareId)
{
    // Callers may pass an id without a row, for instance that of an absent placeholder; nothing
    // happens then.
    if (_shares.isEmpty() || shareId.isEmpty() || !_shareIdIndexHash.contains(shareId))
        return;
    forgetPassword(shareId);
    releaseFlagsOf(shareId);
    // take removes the entry even if the index proves unusable, so a second call for the same id
    // returns at the check above.
    const QPersistentModelIndex stored = _shareIdIndexHash.take(shareId);
    if (!stored.isValid() || stored.model() != this || stored.parent().isValid()) {
        qCWarning(lcShareModel) << "Won't remove share with id:" << shareId
                                << ", invalid share index: " << stored;
        return;
    }
    const int row = stored.row();
    // This copy keeps the share alive after its row is gone, for the disconnect further down.
    const SharePtr share = _shares.at(row);
    if (const ShareePtr sharee = share ? share->getShareWith() : ShareePtr()) {
        _sharees.removeAll(sharee);
        emit shareesChanged();
    }
    // The groups are worked out anew before the views look at the rows that moved up, and the
    // rows that left or joined one are announced.
    const QHash<int, QSharedPointer<QSet<int>>> before = _duplicateDisplayNameShareIndices;
    beginRemoveRows(QModelIndex(), row, row);
    _shares.removeAt(row);
    _duplicateDisplayNameShareIndices = duplicateGroups();
    endRemoveRows();
    for (int moved = 0; moved < _shares.size(); ++moved) {
        // Maps a row's new number to its old one. With row 1 of 4 removed, rows 0, 1 and 2 were 0,
        // 2 and 3. If old rows 1 and 3 read alike, new row 2 has lost its partner, and its display
        // text is announced as changed.
        const bool was = before.contains(moved < row ? moved : moved + 1);
        if (was != _duplicateDisplayNameShareIndices.contains(moved))
            emit dataChanged(index(moved), index(moved), {Qt::DisplayRole});
    }
    if (share)
        disconnect(share.data(), nullptr, this, nullptr);

    handleLinkShare();
    emit sharesChanged();
}

QHash<int, QSharedPointer<QSet<int>>> ShareModel::duplicateGroups() const
{
    QHash<int, QSharedPointer<QSet<int>>> groups;
    for (int i = 0; i < _shares.size(); ++i) {
        // A row that an earlier one has already claimed is in its complete group and needs no
        // second search.
        if (groups.contains(i))
            continue;
        const SharePtr share = _shares.at(i);
        const ShareePtr sharee = share ? share->getShareWith() : ShareePtr();
        if (!sharee)
            continue;
        // All members point to one shared set. For recipients reading A, B, A, A, the pass for row
        // 0 collects 2 and 3, then adds 0, and the keys 0, 2 and 3 lead to the same set.
        auto group = QSharedPointer<QSet<int>>::create();
        for (int j = i + 1; j < _shares.size(); ++j) {
            const SharePtr other = _shares.at(j);
            const ShareePtr otherSharee = other ? other->getShareWith() : ShareePtr();
            if (otherSharee && otherSharee->format() == sharee->format()) {
                group->insert(j);
                groups.insert(j, group);
            }
        }
        // A row without a partner gets no entry, so contains() alone answers whether a row is a
        // duplicate; B in the example is absent.
        if (!group->isEmpty()) {
            group->insert(i);
            groups.insert(i, group);
        }
    }
    return groups;
}

void ShareModel::rebuildDuplicateGroups()
{
    _duplicateDisplayNameShareIndices = duplicateGroups();
    // The hash is replaced before the signals go out, because views answer them by calling data,
    // which reads it.
    for (auto it = _duplicateDisplayNameShareIndices.cbegin();
         it != _duplicateDisplayNameShareIndices.cend(); ++it)
        emit dataChanged(index(it.key()), index(it.key()), {Qt::DisplayRole});
}

void ShareModel::slotAddSharee(const ShareePtr &sharee)
{
    if (!sharee)
        return;
    // Adds the recipient without a share or a row and without checking whether it is already in
    // the list.
    _sharees.append(sharee);
    emit shareesChanged();
}

void ShareModel::slotRemoveSharee(const ShareePtr &sharee)
{
    // Removes each entry that is this same object; an equal recipient held by another pointer
    // stays.
    _sharees.removeAll(sharee);
    emit shareesChanged();
}

void ShareModel::slotServerError(int code, const QString &message)
{
    qCWarning(lcShareModel) << "Error from server" << code << message;
    emit serverError(code, message);
}

void ShareModel::handleLinkShare()
{
    // An encrypted item that isn't a supported file drop folder matches neither branch and gets no
    // placeholder.
    if (!isEncryptedItem())
        handlePlaceholderLinkShare();
    else if (isSecureFileDropSupportedFolder())
        handleSecureFileDropLinkShare();
}

void ShareModel::handlePlaceholderLinkShare()
{
    bool linkShareFound = false;
    bool placeholderFound = false;
    // The loop only gathers the two flags. Adding or removing a row changes _shares, which must
    // not happen while it is being iterated.
    for (const SharePtr &share : std::as_const(_shares)) {
        if (!share)
            continue;
        linkShareFound |= share->getShareType() == Share::TypeLink;
        placeholderFound |= share->getShareType() == Share::TypePlaceholderLink;
    }
    // A real link replaces the placeholder, and the placeholder returns when the last link goes.
    // With both or neither flag unset as needed, as when one link stands alone, the rows stay as
    // they are.
    if (linkShareFound && placeholderFound)
        slotRemoveShareWithId(placeholderLinkShareId);
    else if (!linkShareFound && !placeholderFound && Theme::instance()->linkSharing()
             && validCapabilities() && _accountState->account()->capabilities().sharePublicLink()
             && _placeholderLinkShare)
        slotAddShare(_placeholderLinkShare);
    emit sharesChanged();
}

void ShareModel::handleSecureFileDropLinkShare()
{
    bool linkShareFound = false;
    bool placeholderFound = false;
    for (const SharePtr &share : std::as_const(_shares)) {
        if (!share)
            continue;
        linkShareFound |= share->getShareType() == Share::TypeLink;
        placeholderFound |= share->getShareType() == Share::TypeSecureFileDropPlaceholderLink;
    }
    // Follows the same pattern with a different placeholder; that the folder and the account
    // support file drop was settled in handleLinkShare.
    if (linkShareFound && placeholderFound)
        slotRemoveShareWithId(secureFileDropPlaceholderLinkShareId);
    else if (!linkShareFound && !placeholderFound && _secureFileDropPlaceholderLinkShare)
        slotAddShare(_secureFileDropPlaceholderLinkShare);
}

void ShareModel::setupInternalLinkShare()
{
    // All of these have to be in place first, above all the private link, which LinkRole returns
    // for this row. An encrypted item gets no internal link.
    if (!accountStateUsable() || _localPath.isEmpty() || _privateLinkUrl.isEmpty()
        || isEncryptedItem() || !_internalLinkShare)
        return;
    // Once per load: a second answer of the property request finds the row there.
    if (_shares.contains(_internalLinkShare))
        return;
    const int row = int(_shares.size());
    beginInsertRows(QModelIndex(), row, row);
    // The row is added directly and not through slotAddShare, so it has no entry in
    // _shareIdIndexHash and no signal connections; indexOfShareId doesn't find it.
    _shares.append(_internalLinkShare);
    endInsertRows();
    emit internalLinkReady();
}

} // namespace ZAV
