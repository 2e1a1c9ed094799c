/*
 * Changes the note and the expiry date of one share on the server and keeps the confirmed values.
 * Each setter hands its change to a new OcsShareJob and leaves the stored value alone; the
 * matching slot stores it when the job reports success and only then tells listeners. After a
 * refusal the old value therefore stays readable.
 */
#include "sharing/usergroupshare.h"

#include "sharing/ocssharejob.h"

#include <QJsonObject>

namespace ZAV {

Q_LOGGING_CATEGORY(lcUserGroupShare, "brennicdrive.gui.usergroupshare", QtInfoMsg)

UserGroupShare::UserGroupShare(AccountPtr account, const QString &id, const QString &uidOwner,
                               const QString &ownerDisplayName, const QString &path,
                               ShareType shareType, bool isPasswordSet, Permissions permissions,
                               ShareePtr shareWith, const QDate &expireDate, const QString &note)
    : Share(std::move(account), id, uidOwner, ownerDisplayName, path, shareType, isPasswordSet,
            permissions, std::move(shareWith))
    , _note(note)
    , _expireDate(expireDate)
{ }

// Sends the note even when it equals the stored one, unlike setExpireDate.
void UserGroupShare::setNote(const QString &note)
{
    auto *job = new OcsShareJob(_account);
    connect(job, &OcsShareJob::shareJobFinished, this, &UserGroupShare::slotNoteSet);
    // A refused note is reported like every other refused change as well, so that whoever
    // waits for the note hears of it.
    connect(job, &OcsJob::ocsError, this, [this](int statusCode, const QString &message) {
        emit noteSetError();
        emit serverError(statusCode, message);
    });
    job->setNote(getId(), note);
}

void UserGroupShare::setExpireDate(const QDate &date)
{
    // Two null dates compare equal too, so clearing a date that was not set is confirmed here.
    if (date == _expireDate) {
        emit expireDateSet();
        return;
    }
    auto *job = new OcsShareJob(_account);
    connect(job, &OcsShareJob::shareJobFinished, this, &UserGroupShare::slotExpireDateSet);
    connect(job, &OcsJob::ocsError, this, &UserGroupShare::slotOcsError);
    job->setExpireDate(getId(), date);
}

void UserGroupShare::slotNoteSet(const QJsonDocument &, const QVariant &value)
{
    _note = value.toString();
    emit noteSet();
}

void UserGroupShare::slotExpireDateSet(const QJsonDocument &reply, const QVariant &value)
{
    // A missing level turns into an empty object, so a reply without this path ends as an
    // undefined value instead of failing.
    const QJsonValue expiration = reply.object()
                                      .value(QStringLiteral("ocs"))
                                      .toObject()
                                      .value(QStringLiteral("data"))
                                      .toObject()
                                      .value(QStringLiteral("expiration"));
    // The date in the reply wins over the requested one, which serves only when the reply holds no
    // string, for instance null.
    _expireDate = expiration.isString() ? shareExpiryFromJson(expiration) : value.toDate();
    emit expireDateSet();
}

} // namespace ZAV
