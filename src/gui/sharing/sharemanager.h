#pragma once

#include "sharing/linkshare.h"
#include "sharing/share.h"
#include "sharing/sharee.h"
#include "sharing/usergroupshare.h"

#include <QJsonObject>
#include <QList>
#include <QObject>

namespace ZAV {

class Folder;

// Creates and lists the shares of one account: public links, secure file-drop links, shares
// with recipients (capped to what the user may pass on of a file shared with them), shares in
// end-to-end encrypted folders (the recipient first added to the folder's metadata), and all
// shares of a server path. Keeps nothing between requests; every outcome is a signal.
class ShareManager : public QObject
{
    Q_OBJECT

public:
    explicit ShareManager(AccountPtr account, QObject *parent = nullptr);

    // Each ends in exactly one linkShareCreated, linkShareRequiresPassword or serverError.
    void createLinkShare(const QString &path, const QString &name, const QString &password);
    void createSecureFileDropShare(const QString &path, const QString &name,
                                   const QString &password);
    // Permissions 31 ask for whatever the user may give.
    void createShare(const QString &path, Share::ShareType shareType, const QString &shareWith,
                     Share::Permissions permissions, const QString &password = {});
    void createE2eeShareJob(const QString &path, const ShareePtr &sharee,
                            Share::Permissions permissions, const QString &password = {});
    // Ends in exactly one sharesFetched or serverError.
    void fetchShares(const QString &path);

    // The sync folder of the account whose remote folder holds the server path most closely,
    // or null.
    static Folder *folderForServerPath(const AccountPtr &account, const QString &path);

signals:
    void shareCreated(const ZAV::SharePtr &share);
    void linkShareCreated(const QSharedPointer<ZAV::LinkShare> &share);
    void sharesFetched(const QList<ZAV::SharePtr> &shares);
    void serverError(int code, const QString &message);
    void linkShareRequiresPassword(const QString &message);

private slots:
    void slotSharesFetched(const QJsonDocument &reply);
    void slotLinkShareCreated(const QJsonDocument &reply);
    void slotShareCreated(const QJsonDocument &reply);
    void slotOcsError(int statusCode, const QString &message);
    void slotCreateE2eeShareJobFinised(int statusCode, const QString &message);

private:
    QSharedPointer<LinkShare> parseLinkShare(const QJsonObject &data);
    QSharedPointer<UserGroupShare> parseUserGroupShare(const QJsonObject &data);
    SharePtr parseShare(const QJsonObject &data);
    // The reply's share object, or an empty object (and serverError) when it holds none.
    QJsonObject createdShareData(const QJsonDocument &reply);

    AccountPtr _account;
};

} // namespace ZAV
