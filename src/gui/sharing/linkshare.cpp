/*
 * Changes a link share on the server and mirrors the outcome locally. Each setter starts a share
 * job and leaves the member untouched; when the job answers, the matching slot stores the value
 * and emits its signal. Until then the getters return the old value.
 */
#include "sharing/linkshare.h"

#include "sharing/ocssharejob.h"

#include <QJsonObject>

namespace ZAV {

// The members not kept here, such as the password state and the permissions, go to the base class.
// The account is moved from, so the parameter must not be used after that.
LinkShare::LinkShare(AccountPtr account, const QString &id, const QString &uidOwner,
                     const QString &ownerDisplayName, const QString &path, const QString &name,
                     const QString &token, Permissions permissions, bool isPasswordSet,
                     const QUrl &url, const QDate &expireDate, const QString &note,
                     const QString &label, bool hideDownload)
    : Share(std::move(account), id, uidOwner, ownerDisplayName, path, TypeLink, isPasswordSet,
            permissions)
    , _name(name)
    , _token(token)
    , _note(note)
    , _expireDate(expireDate)
    , _url(url)
    , _label(label)
    , _hideDownload(hideDownload)
{ }

QUrl LinkShare::getDirectDownloadLink() const
{
    QUrl url = _url;
    // The path is read decoded and set in decoded mode, so escapes are not encoded twice:
    // "/s/a%20b" is read as "/s/a b" and ends as "/s/a%20b/download". A query in the link is kept.
    url.setPath(url.path(QUrl::FullyDecoded) + QStringLiteral("/download"), QUrl::DecodedMode);
    return url;
}

void LinkShare::setName(const QString &name)
{
    createShareJob([this](const QJsonDocument &reply, const QVariant &value) {
        slotNameSet(reply, value);
    })->setName(getId(), name);
}

void LinkShare::setNote(const QString &note)
{
    createShareJob([this](const QJsonDocument &reply, const QVariant &value) {
        slotNoteSet(reply, value);
    })->setNote(getId(), note);
}

void LinkShare::setExpireDate(const QDate &expireDate)
{
    // An invalid date is allowed: the job sends it as an empty value.
    createShareJob([this](const QJsonDocument &reply, const QVariant &value) {
        slotExpireDateSet(reply, value);
    })->setExpireDate(getId(), expireDate);
}

void LinkShare::setLabel(const QString &label)
{
    createShareJob([this](const QJsonDocument &reply, const QVariant &value) {
        slotLabelSet(reply, value);
    })->setLabel(getId(), label);
}

void LinkShare::setHideDownload(bool hideDownload)
{
    createShareJob([this](const QJsonDocument &reply, const QVariant &value) {
        slotHideDownloadSet(reply, value);
    })->setHideDownload(getId(), hideDownload);
}

void LinkShare::slotNoteSet(const QJsonDocument &, const QVariant &value)
{
    _note = value.toString();
    emit noteSet();
}

void LinkShare::slotExpireDateSet(const QJsonDocument &reply, const QVariant &value)
{
    const QJsonValue expiration = reply.object()
                                      .value(QStringLiteral("ocs"))
                                      .toObject()
                                      .value(QStringLiteral("data"))
                                      .toObject()
                                      .value(QStringLiteral("expiration"));
    // A date in the server's reply wins over the requested one. If the reply has no such string,
    // the requested date is stored, so an invalid one leaves the share without a date.
    _expireDate = expiration.isString() ? shareExpiryFromJson(expiration) : value.toDate();
    emit expireDateSet();
}

void LinkShare::slotNameSet(const QJsonDocument &, const QVariant &value)
{
    _name = value.toString();
    emit nameSet();
}

void LinkShare::slotLabelSet(const QJsonDocument &, const QVariant &value)
{
    // An answer that changes nothing emits no signal.
    if (_label == value.toString())
        return;
    _label = value.toString();
    emit labelSet();
}

void LinkShare::slotHideDownloadSet(const QJsonDocument &, const QVariant &value)
{
    // An invalid value carries no setting; toBool() would read it as false and switch the option
    // off.
    if (!value.isValid())
        return;
    _hideDownload = value.toBool();
    emit hideDownloadSet();
}

} // namespace ZAV
