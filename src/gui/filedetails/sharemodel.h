/*
 * Declares the Qt list model through which QML shows and edits the shares of one item. Edits
 * arrive at the slots: the FromQml ones unwrap a QVariant into a shared pointer and the rest work
 * on that pointer. Requests leave through _manager or the share object itself, and the answer
 * slots take a share id, look up its row and emit dataChanged for the roles concerned. The two
 * in-progress flags belong to the whole model, so a second permission or hide-download change is
 * ignored while one is under way. Without a manager no creation request is sent.
 */
#pragma once

#include "accounts/accountstate.h"
#include "ocs/datetimeprovider.h"
#include "sharing/linkshare.h"
#include "sharing/share.h"
#include "sharing/sharee.h"
#include "sharing/sharemanager.h"
#include "sharing/usergroupshare.h"

#include <QAbstractListModel>
#include <QHash>
#include <QLoggingCategory>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QVariant>

#include <memory>

namespace ZAV {

// The name is enough here because the header holds the folder only through a QPointer; code that
// calls into it includes folders/folder.h.
class Folder;

// Declares the category only; exactly one source file has to define it with Q_LOGGING_CATEGORY.
Q_DECLARE_LOGGING_CATEGORY(lcShareModel)

// The shares of one local file or folder of one account, one row per share, with the rows the
// client makes itself: a placeholder that offers a public link, one that offers a secure
// file-drop link (top-level folders of an encrypted tree), and the item's internal link. QML
// sets the account state and the local path; everything else comes from the folder, its
// journal and the server. Every change goes to the server through the share objects or the
// share manager, and a row changes only once the server has accepted it.
class ShareModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(ZAV::AccountState *accountState READ accountState WRITE setAccountState NOTIFY
                   accountStateChanged)
    Q_PROPERTY(QString localPath READ localPath WRITE setLocalPath NOTIFY localPathChanged)
    Q_PROPERTY(bool accountConnected READ accountConnected NOTIFY accountConnectedChanged)
    Q_PROPERTY(bool sharingEnabled READ sharingEnabled NOTIFY sharingEnabledChanged)
    Q_PROPERTY(bool publicLinkSharesEnabled READ publicLinkSharesEnabled NOTIFY
                   publicLinkSharesEnabledChanged)
    Q_PROPERTY(bool userGroupSharingEnabled READ userGroupSharingEnabled NOTIFY
                   userGroupSharingEnabledChanged)
    Q_PROPERTY(bool canShare READ canShare NOTIFY sharePermissionsChanged)
    Q_PROPERTY(bool isShareDisabledEncryptedFolder READ isShareDisabledEncryptedFolder NOTIFY
                   isShareDisabledEncryptedFolderChanged)
    Q_PROPERTY(bool fetchOngoing READ fetchOngoing NOTIFY fetchOngoingChanged)
    Q_PROPERTY(bool hasInitialShareFetchCompleted READ hasInitialShareFetchCompleted NOTIFY
                   hasInitialShareFetchCompletedChanged)
    Q_PROPERTY(
        bool serverAllowsResharing READ serverAllowsResharing NOTIFY serverAllowsResharingChanged)
    Q_PROPERTY(QVariantList sharees READ sharees NOTIFY shareesChanged)
    Q_PROPERTY(bool displayShareOwner READ displayShareOwner NOTIFY displayShareOwnerChanged)
    Q_PROPERTY(QString shareOwnerDisplayName READ shareOwnerDisplayName NOTIFY
                   shareOwnerDisplayNameChanged)
    Q_PROPERTY(QString shareOwnerAvatar READ shareOwnerAvatar NOTIFY shareOwnerAvatarChanged)
    Q_PROPERTY(bool sharedWithMeExpires READ sharedWithMeExpires NOTIFY sharedWithMeExpiresChanged)
    Q_PROPERTY(QString sharedWithMeRemainingTimeString READ sharedWithMeRemainingTimeString NOTIFY
                   sharedWithMeRemainingTimeStringChanged)

public:
    // Custom roles start one above Qt::UserRole so that they never collide with Qt's own, such as
    // Qt::DisplayRole, which this model also announces when a label changes. Later values follow
    // from their position, so inserting a role in the middle renumbers those after it.
    enum Roles {
        ShareRole = Qt::UserRole + 1,
        ShareTypeRole,
        ShareIdRole,
        IconUrlRole,
        AvatarUrlRole,
        LinkRole,
        LinkShareNameRole,
        LinkShareLabelRole,
        NoteEnabledRole,
        NoteRole,
        ExpireDateEnabledRole,
        ExpireDateEnforcedRole,
        ExpireDateRole,
        EnforcedMaximumExpireDateRole,
        PasswordProtectEnabledRole,
        PasswordRole,
        PasswordEnforcedRole,
        EditingAllowedRole,
        CurrentPermissionModeRole,
        SharedItemTypeRole,
        IsSharePermissionsChangeInProgress,
        HideDownloadEnabledRole,
        IsHideDownloadEnabledChangeInProgress,
        ResharingAllowedRole,
    };
    Q_ENUM(Roles)

    enum ShareType {
        // Each value is taken from the Share enumerator of the same meaning, so a share's type and
        // the number QML compares with agree without a translation table.
        ShareTypeUser = Share::TypeUser,
        ShareTypeGroup = Share::TypeGroup,
        ShareTypeLink = Share::TypeLink,
        ShareTypeEmail = Share::TypeEmail,
        ShareTypeRemote = Share::TypeRemote,
        ShareTypeCircle = Share::TypeCircle,
        ShareTypeRoom = Share::TypeRoom,
        ShareTypePlaceholderLink = Share::TypePlaceholderLink,
        ShareTypeInternalLink = Share::TypeInternalLink,
        ShareTypeSecureFileDropPlaceholderLink = Share::TypeSecureFileDropPlaceholderLink,
    };
    Q_ENUM(ShareType)

    enum SharedItemType {
        // Set to -1 so that the real types count from 0: SharedItemTypeFile is 0 and
        // SharedItemTypeEncryptedTopLevelFolder is 4.
        SharedItemTypeUndefined = -1,
        SharedItemTypeFile,
        SharedItemTypeFolder,
        SharedItemTypeEncryptedFile,
        SharedItemTypeEncryptedFolder,
        SharedItemTypeEncryptedTopLevelFolder,
    };
    Q_ENUM(SharedItemType)

    // Of a fixed type: QML may hand in any number, which then means view only.
    enum SharePermissionsMode : int {
        // permissionsOfMode turns a mode into permission bits: view only gives read, upload and
        // editing gives read, update, create and delete, and file drop gives create alone.
        // CurrentPermissionModeRole is compared with these numbers, so both sides must use the
        // same values.
        ModeViewOnly,
        ModeUploadAndEditing,
        ModeFileDropOnly,
    };
    Q_ENUM(SharePermissionsMode)

    explicit ShareModel(QObject *parent = nullptr);
    ~ShareModel() override;

    QVariant data(const QModelIndex &index, int role) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // QML delegates reach a role by the name given here, so a role added to Roles needs an entry
    // as well before QML can read it.
    QHash<int, QByteArray> roleNames() const override;

    AccountState *accountState() const;
    // The inline getters hand out stored fields. Code that changes such a field must also emit the
    // property's NOTIFY signal, or QML bindings keep showing the old value.
    QString localPath() const { return _localPath; }
    bool accountConnected() const;
    bool sharingEnabled() const;
    bool publicLinkSharesEnabled() const;
    bool userGroupSharingEnabled() const;
    bool canShare() const;
    bool isShareDisabledEncryptedFolder() const { return _isShareDisabledEncryptedFolder; }
    bool fetchOngoing() const { return _fetchOngoing; }
    bool hasInitialShareFetchCompleted() const { return _hasInitialShareFetchCompleted; }
    bool serverAllowsResharing() const;
    QVariantList sharees() const;
    bool displayShareOwner() const { return _displayShareOwner; }
    QString shareOwnerDisplayName() const { return _shareOwnerDisplayName; }
    QString shareOwnerAvatar() const { return _shareOwnerAvatar; }
    bool sharedWithMeExpires() const { return _sharedWithMeExpires; }
    QString sharedWithMeRemainingTimeString() const { return _sharedWithMeRemainingTimeString; }

    // A password of 24 to 28 characters with digits, upper- and lower-case letters and special
    // characters.
    Q_INVOKABLE static QString generatePassword();

    // The clock of today's and tomorrow's dates; the system's local one unless a test sets its
    // own.
    void setDateTimeProvider(std::unique_ptr<DateTimeProvider> provider);

public slots:
    void setAccountState(ZAV::AccountState *accountState);
    void setLocalPath(const QString &localPath);

    void createNewLinkShare();
    void createNewLinkShareWithPassword(const QString &password);
    void createNewUserGroupShare(const ZAV::ShareePtr &sharee);
    // The FromQml slots take a QVariant because QML holds shares and sharees as opaque values. A
    // variant of another type unwraps to a null pointer, and the editing code ignores null, so a
    // stale or wrong value from QML sends nothing.
    void createNewUserGroupShareFromQml(const QVariant &sharee);
    void createNewUserGroupShareWithPassword(const ZAV::ShareePtr &sharee, const QString &password);
    void createNewUserGroupShareWithPasswordFromQml(const QVariant &sharee,
                                                    const QString &password);
    void deleteShare(const ZAV::SharePtr &share);
    void deleteShareFromQml(const QVariant &share);
    void slotDeleteE2EeShare(const ZAV::SharePtr &share);

    // The enum is written with its full scope because moc records parameter types as text, and QML
    // and string-based connections look them up by that text.
    void changePermissionModeFromQml(const QVariant &share,
                                     ZAV::ShareModel::SharePermissionsMode permissionMode);
    void toggleShareAllowEditing(const ZAV::SharePtr &share, bool enable);
    void toggleShareAllowEditingFromQml(const QVariant &share, bool enable);
    void toggleShareAllowResharing(const ZAV::SharePtr &share, bool enable);
    void toggleShareAllowResharingFromQml(const QVariant &share, bool enable);
    void toggleHideDownloadFromQml(const QVariant &share, bool enable);
    void toggleSharePasswordProtect(const ZAV::SharePtr &share, bool enable);
    void toggleSharePasswordProtectFromQml(const QVariant &share, bool enable);
    void setSharePassword(const ZAV::SharePtr &share, const QString &password);
    void setSharePasswordFromQml(const QVariant &share, const QString &password);
    void toggleShareExpirationDate(const ZAV::SharePtr &share, bool enable);
    void toggleShareExpirationDateFromQml(const QVariant &share, bool enable);
    // Milliseconds count from the epoch and are read as a UTC date; the time of day is dropped.
    void setShareExpireDate(const ZAV::SharePtr &share, qint64 milliseconds);
    void setShareExpireDateFromQml(const QVariant &share, const QVariant &milliseconds);
    void toggleShareNoteToRecipient(const ZAV::SharePtr &share, bool enable);
    void toggleShareNoteToRecipientFromQml(const QVariant &share, bool enable);
    void setShareNote(const ZAV::SharePtr &share, const QString &note);
    void setShareNoteFromQml(const QVariant &share, const QString &note);
    void setLinkShareLabel(const QSharedPointer<ZAV::LinkShare> &linkShare, const QString &label);
    void setLinkShareLabelFromQml(const QVariant &share, const QString &label);

    void setSharePermissionChangeInProgress(const QString &shareId, bool isInProgress);
    void setHideDownloadEnabledChangeInProgress(const QString &shareId, bool isInProgress);

signals:
    void localPathChanged();
    void accountStateChanged();
    void accountConnectedChanged();
    void sharingEnabledChanged();
    void publicLinkSharesEnabledChanged();
    void userGroupSharingEnabledChanged();
    void sharePermissionsChanged();
    void isShareDisabledEncryptedFolderChanged();
    void fetchOngoingChanged();
    void hasInitialShareFetchCompletedChanged();
    void shareesChanged();
    void internalLinkReady();
    void serverAllowsResharingChanged();
    void displayShareOwnerChanged();
    void shareOwnerDisplayNameChanged();
    void shareOwnerAvatarChanged();
    void sharedWithMeExpiresChanged();
    void sharedWithMeRemainingTimeStringChanged();

    // The code is the one the failed request reported, or 404 raised by the model itself when no
    // local folder holds the path of an encrypted share that is to be deleted.
    void serverError(int code, const QString &message);
    void passwordSetError(const QString &shareId, int code, const QString &message);
    void requestPasswordForLinkShare();
    // Emitted in place of a creation request when the server insists on passwords for email
    // shares. Nothing has been created at this point; the receiver has to call
    // createNewUserGroupShareWithPassword with the same sharee to go on.
    void requestPasswordForEmailSharee(const ZAV::ShareePtr &sharee);
    void sharesChanged();

private slots:
    void resetData();
    void updateData();
    void initShareManager();
    void slotPropfindReceived(const QVariantMap &result);
    void slotSharesFetched(const QList<ZAV::SharePtr> &shares);

    void slotAddShare(const ZAV::SharePtr &share);
    void slotRemoveShareWithId(const QString &shareId);
    void slotAddSharee(const ZAV::ShareePtr &sharee);
    void slotRemoveSharee(const ZAV::ShareePtr &sharee);
    void slotServerError(int code, const QString &message);
    void handleLinkShare();
    void handlePlaceholderLinkShare();
    void handleSecureFileDropLinkShare();
    void setupInternalLinkShare();

    // The answer slots are given an id and not a row, because rows can move or vanish between a
    // request and its answer. An id without a row is normal here and announces nothing.
    void slotSharePermissionsSet(const QString &shareId);
    void slotSharePasswordSet(const QString &shareId);
    void slotShareNoteSet(const QString &shareId);
    void slotShareNameSet(const QString &shareId);
    void slotShareLabelSet(const QString &shareId);
    void slotShareExpireDateSet(const QString &shareId);
    void slotHideDownloadSet(const QString &shareId);

private:
    bool accountStateUsable() const;
    bool validCapabilities() const;
    bool isEncryptedItem() const;
    bool isSecureFileDropSupportedFolder() const;
    QDate today() const;

    QString displayStringForShare(const SharePtr &share, bool isDuplicate) const;
    QString iconUrlForShare(const SharePtr &share) const;
    QString avatarUrlForShare(const SharePtr &share) const;
    bool expireDateEnforcedForShare(const SharePtr &share) const;
    qint64 enforcedMaxExpireDateForShare(const SharePtr &share) const;

    // Rows whose recipients print alike, each mapped to its group.
    QHash<int, QSharedPointer<QSet<int>>> duplicateGroups() const;
    // The groups of a fetched list, every member announced.
    void rebuildDuplicateGroups();
    // The row of an id added through slotAddShare, or an invalid index.
    QModelIndex indexOfShareId(const QString &shareId) const;
    // Emits dataChanged for one row, limited to the given roles, and does nothing when the id has
    // no row.
    void announceRoles(const QString &shareId, const QList<int> &roles);
    void forgetPassword(const QString &shareId);
    // A refused change of the share that holds a flag releases it.
    void releaseFlagsOf(const QString &shareId);
    void makeClientShares();
    // The share permissions, file id, private link and owner of the shared item.
    void fetchFileProperties();

    // The account state is not owned. The QPointer turns null when it is destroyed, so code asks
    // accountStateUsable before it goes through this pointer.
    QPointer<AccountState> _accountState;
    QString _localPath;
    // Also not owned and null once the folder is destroyed; test it before use.
    QPointer<Folder> _folder;
    // The path handed to the manager with every creation request.
    QString _sharePath;
    // The permissions requested for each new user or group share.
    Share::Permissions _maxSharingPermissions;
    QByteArray _numericFileId;
    QString _privateLinkUrl;
    SharedItemType _sharedItemType = SharedItemTypeUndefined;
    bool _isShareDisabledEncryptedFolder = false;
    bool _fetchOngoing = false;
    bool _hasInitialShareFetchCompleted = false;
    // While this is true, changes of permission mode, editing and resharing are ignored for every
    // row, not just for the share that started one.
    bool _sharePermissionChangeInProgress = false;
    bool _hideDownloadEnabledChangeInProgress = false;
    // The shares whose request holds each flag.
    QString _permissionChangeShareId;
    QString _hideDownloadChangeShareId;
    SharePtr _placeholderLinkShare;
    SharePtr _internalLinkShare;
    SharePtr _secureFileDropPlaceholderLinkShare;
    bool _displayShareOwner = false;
    QString _shareOwnerDisplayName;
    QString _shareOwnerAvatar;
    bool _sharedWithMeExpires = false;
    QString _sharedWithMeRemainingTimeString;
    // Null until a manager is set up, so every creator tests it first. Jobs that update encrypted
    // metadata are made its children and are destroyed with it.
    QSharedPointer<ShareManager> _manager;

    // Position in this list is the row number: the share of row 3 is _shares[3]. The list and the
    // rows announced to views must change together.
    QList<SharePtr> _shares;
    // Persistent indexes follow their rows when others are inserted or removed, provided those
    // changes go through the begin and end calls of QAbstractItemModel.
    QHash<QString, QPersistentModelIndex> _shareIdIndexHash;
    // Plain passwords by share id, stored when a password is sent and before the server has
    // answered. An entry goes when protection is switched off or when an answer shows the share
    // without a password.
    QHash<QString, QString> _sharePasswords;
    // The password a link share now being created carries, until its answer.
    QString _pendingLinkSharePassword;
    QList<ShareePtr> _sharees;
    // The keys and set members are plain row numbers, which do not follow insertions or removals.
    // If rows 3 and 5 form a group and row 1 is removed, the same shares sit in rows 2 and 4, so
    // the groups have to be brought up to date whenever rows shift.
    QHash<int, QSharedPointer<QSet<int>>> _duplicateDisplayNameShareIndices;

    // Owned by the model. toggleShareExpirationDate depends on it through today, so a replaced
    // clock also changes which day counts as tomorrow.
    std::unique_ptr<DateTimeProvider> _dateTimeProvider;
};

} // namespace ZAV
