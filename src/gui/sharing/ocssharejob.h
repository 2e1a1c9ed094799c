#pragma once

#include "accounts/ocsjob.h"
#include "sharing/share.h"

#include <QDate>
#include <QMap>
#include <QVariant>

namespace ZAV {

// The shares endpoint of the server's file-sharing API: the shares of a path, what others
// shared with the user, new link, secure file-drop and recipient shares, deleting a share, and
// changing one property of a share. One job serves one request and reports once: through
// shareJobFinished (with the value an update carried) or the base's ocsError.
class OcsShareJob : public OcsJob
{
    Q_OBJECT

public:
    explicit OcsShareJob(AccountPtr account);

    // The path's own shares and the ones shared with the user; a params entry replaces a
    // default of the same name. OCS 404 (no shares) is an answer, not an error.
    void getShares(const QString &path, const QMap<QString, QString> &params = {});
    void getSharedWithMe();
    // An empty name or password is left out. OCS 403 (a password is required) is an answer.
    void createLinkShare(const QString &path, const QString &name, const QString &password);
    void createSecureFileDropLinkShare(const QString &path, const QString &name,
                                       const QString &password);
    void createShare(const QString &path, Share::ShareType shareType, const QString &shareWith,
                     Share::Permissions permissions, const QString &password = {});
    void deleteShare(const QString &shareId);

    // An invalid date removes the expiry.
    void setExpireDate(const QString &shareId, const QDate &date);
    void setHideDownload(const QString &shareId, bool hideDownload);
    void setLabel(const QString &shareId, const QString &label);
    void setName(const QString &shareId, const QString &name);
    void setNote(const QString &shareId, const QString &note);
    // An empty password removes the protection.
    void setPassword(const QString &shareId, const QString &password);
    void setPermissions(const QString &shareId, Share::Permissions permissions);

signals:
    void shareJobFinished(const QJsonDocument &reply, const QVariant &value);

private slots:
    void jobDone(const QJsonDocument &reply);

private:
    void update(const QString &shareId, const QString &name, const QString &value,
                const QVariant &stored);

    QVariant _value;
};

} // namespace ZAV
