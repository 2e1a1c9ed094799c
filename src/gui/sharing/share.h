#pragma once

#include "account/account.h"
#include "sharing/sharee.h"

#include <QDate>
#include <QFlags>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <functional>

namespace ZAV {

class OcsShareJob;

// The permission bits of the share API, as the server sends them and takes them back.
enum SharePermission {
    SharePermissionRead = 1,
    SharePermissionUpdate = 2,
    SharePermissionCreate = 4,
    SharePermissionDelete = 8,
    SharePermissionShare = 16,
    SharePermissionAll = 31,
};
Q_DECLARE_FLAGS(SharePermissions, SharePermission)
Q_DECLARE_OPERATORS_FOR_FLAGS(SharePermissions)

// One share on the server: a public link or a share with a recipient. The fields are the
// server's; every setter sends one request, and only the server's acceptance stores the new
// value and announces it, so the getters keep the old value until then and after a refusal.
class Share : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ZAV::AccountPtr account READ account CONSTANT)
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(QString id READ getId CONSTANT)
    Q_PROPERTY(QString uidOwner READ getUidOwner CONSTANT)
    Q_PROPERTY(QString ownerDisplayName READ getOwnerDisplayName CONSTANT)
    Q_PROPERTY(ShareType shareType READ getShareType CONSTANT)
    Q_PROPERTY(ZAV::ShareePtr shareWith READ getShareWith CONSTANT)
    Q_PROPERTY(
        Permissions permissions READ getPermissions WRITE setPermissions NOTIFY permissionsSet)
    Q_PROPERTY(bool isPasswordSet READ isPasswordSet NOTIFY passwordSet)

public:
    // The server's share types; the negative ones are the share list's own rows.
    enum ShareType {
        TypeSecureFileDropPlaceholderLink = -3,
        TypeInternalLink = -2,
        TypePlaceholderLink = -1,
        TypeUser = 0,
        TypeGroup = 1,
        TypeLink = 3,
        TypeEmail = 4,
        TypeRemote = 6,
        TypeCircle = 7,
        TypeRoom = 10,
    };
    Q_ENUM(ShareType)

    using Permissions = SharePermissions;

    Share(AccountPtr account, const QString &id, const QString &uidOwner,
          const QString &ownerDisplayName, const QString &path, ShareType shareType,
          bool isPasswordSet = false, Permissions permissions = {},
          ShareePtr shareWith = ShareePtr());
    ~Share() override;

    AccountPtr account() const { return _account; }
    QString path() const { return _path; }
    QString getId() const { return _id; }
    QString getUidOwner() const { return _uidOwner; }
    QString getOwnerDisplayName() const { return _ownerDisplayName; }
    ShareType getShareType() const { return _shareType; }
    ShareePtr getShareWith() const { return _shareWith; }
    Permissions getPermissions() const { return _permissions; }
    bool isPasswordSet() const { return _isPasswordSet; }

    // User, group, e-mail, remote and room shares: the kinds with a recipient, a note and an
    // expiry date of their own.
    static bool isUserGroupShareType(int type);

public slots:
    void deleteShare();
    void setPermissions(ZAV::Share::Permissions permissions);
    void setPassword(const QString &password);

signals:
    void permissionsSet();
    void shareDeleted();
    void serverError(int code, const QString &message);
    void passwordSet();
    void hideDownloadSet();
    void passwordSetError(int statusCode, const QString &message);

protected:
    using Answer = std::function<void(const QJsonDocument &reply, const QVariant &value)>;
    // Makes no share, despite the name: the request of one change of this share (a setter's),
    // on the share's account, whose answer goes to the function (while this share lives) and
    // whose failure to slotOcsError; the caller starts it.
    OcsShareJob *createShareJob(const Answer &answer);

protected slots:
    void slotOcsError(int statusCode, const QString &message);
    void slotPasswordSet(const QJsonDocument &reply, const QVariant &value);
    void slotSetPasswordError(int statusCode, const QString &message);

private slots:
    void slotDeleted();
    void slotPermissionsSet(const QJsonDocument &reply, const QVariant &value);

protected:
    AccountPtr _account;
    QString _id;
    QString _uidOwner;
    QString _ownerDisplayName;
    QString _path;
    ShareType _shareType;
    bool _isPasswordSet;
    Permissions _permissions;
    ShareePtr _shareWith;
};

using SharePtr = QSharedPointer<Share>;

// Makes the sync folders of the account that hold the server path see a change of its
// sharing state: the path is listed on the server again in their next run, which comes soon.
void updateFolder(const AccountPtr &account, const QString &path);

// The expiry of a share reply's "expiration": "yyyy-MM-dd 00:00:00"; anything else is no date.
QDate shareExpiryFromJson(const QJsonValue &expiration);

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::SharePtr)
