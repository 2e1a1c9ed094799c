/*
 * Declares a share whose fields are readable as properties and whose changes go through the
 * server. A setter only sends a request; the private slot of the same field runs on the answer,
 * updates the member and emits the signal, so listeners should wait for that signal instead of
 * reading the field straight after setting it.
 */
#pragma once

#include "sharing/share.h"

#include <QDate>
#include <QUrl>

namespace ZAV {

// A public link share: its link, name, token, note, label, expiry and hide-download switch.
class LinkShare : public Share
{
    Q_OBJECT
    Q_PROPERTY(QUrl link READ getLink CONSTANT)
    Q_PROPERTY(QUrl directDownloadLink READ getDirectDownloadLink CONSTANT)
    Q_PROPERTY(bool publicCanUpload READ getPublicUpload CONSTANT)
    Q_PROPERTY(bool publicCanReadDirectory READ getShowFileListing CONSTANT)
    Q_PROPERTY(QString name READ getName WRITE setName NOTIFY nameSet)
    Q_PROPERTY(QString note READ getNote WRITE setNote NOTIFY noteSet)
    Q_PROPERTY(QString label READ getLabel WRITE setLabel NOTIFY labelSet)
    Q_PROPERTY(bool hideDownload READ getHideDownload WRITE setHideDownload NOTIFY hideDownloadSet)
    Q_PROPERTY(QDate expireDate READ getExpireDate WRITE setExpireDate NOTIFY expireDateSet)
    Q_PROPERTY(QString token READ getToken CONSTANT)

public:
    LinkShare(AccountPtr account, const QString &id, const QString &uidOwner,
              const QString &ownerDisplayName, const QString &path, const QString &name,
              const QString &token, Permissions permissions, bool isPasswordSet, const QUrl &url,
              const QDate &expireDate, const QString &note, const QString &label,
              bool hideDownload);

    QUrl getLink() const { return _url; }
    // The link with "/download" added to its path.
    QUrl getDirectDownloadLink() const;
    // This and the next getter are worked out from the permission bits held by the base class:
    // with the create bit set and the read bit not, visitors may upload but see no listing.
    bool getPublicUpload() const { return _permissions.testFlag(SharePermissionCreate); }
    bool getShowFileListing() const { return _permissions.testFlag(SharePermissionRead); }
    QString getName() const { return _name; }
    QString getNote() const { return _note; }
    QString getLabel() const { return _label; }
    bool getHideDownload() const { return _hideDownload; }
    QDate getExpireDate() const { return _expireDate; }
    QString getToken() const { return _token; }

public slots:
    // These return before the server has answered.
    void setName(const QString &name);
    void setNote(const QString &note);
    void setExpireDate(const QDate &expireDate);
    void setLabel(const QString &label);
    void setHideDownload(bool hideDownload);

signals:
    void expireDateSet();
    void noteSet();
    void nameSet();
    void labelSet();

private slots:
    // The reply is the server's document and the value is what the setter asked for; only the
    // expiry slot looks into the reply.
    void slotNoteSet(const QJsonDocument &reply, const QVariant &value);
    void slotExpireDateSet(const QJsonDocument &reply, const QVariant &value);
    void slotNameSet(const QJsonDocument &reply, const QVariant &value);
    void slotLabelSet(const QJsonDocument &reply, const QVariant &value);
    void slotHideDownloadSet(const QJsonDocument &reply, const QVariant &value);

private:
    QString _name;
    QString _token;
    QString _note;
    // An invalid date stands for no expiry.
    QDate _expireDate;
    QUrl _url;
    QString _label;
    bool _hideDownload = false;
};

using LinkSharePtr = QSharedPointer<LinkShare>;

} // namespace ZAV

// Lets the shared pointer travel in a QVariant. The macro has to stand outside the namespace, with
// the type's full name.
Q_DECLARE_METATYPE(ZAV::LinkSharePtr)
