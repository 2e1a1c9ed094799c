#pragma once

#include "sharing/share.h"

#include <QDate>

namespace ZAV {

// The log of recipient shares in encrypted folders.
Q_DECLARE_LOGGING_CATEGORY(lcUserGroupShare)

// A share with a recipient that carries a note and an expiry date: user, group, e-mail,
// remote and room shares.
class UserGroupShare : public Share
{
    Q_OBJECT
    Q_PROPERTY(QString note READ getNote WRITE setNote NOTIFY noteSet)
    Q_PROPERTY(QDate expireDate READ getExpireDate WRITE setExpireDate NOTIFY expireDateSet)

public:
    UserGroupShare(AccountPtr account, const QString &id, const QString &uidOwner,
                   const QString &ownerDisplayName, const QString &path, ShareType shareType,
                   bool isPasswordSet, Permissions permissions, ShareePtr shareWith,
                   const QDate &expireDate, const QString &note);

    QString getNote() const { return _note; }
    QDate getExpireDate() const { return _expireDate; }

public slots:
    void setNote(const QString &note);
    // The date the share has already is confirmed at once, without a request.
    void setExpireDate(const QDate &date);

signals:
    void noteSet();
    void noteSetError();
    void expireDateSet();

private slots:
    void slotNoteSet(const QJsonDocument &reply, const QVariant &value);
    void slotExpireDateSet(const QJsonDocument &reply, const QVariant &value);

private:
    QString _note;
    QDate _expireDate;
};

} // namespace ZAV
