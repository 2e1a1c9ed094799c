/*
 * Builds the requests for listing, creating, changing and deleting shares. The constructor sets
 * the common path and routes the answer to jobDone(); each request method then sets verb and
 * parameters and calls start() last. Changes to one share all pass through update(), which keeps
 * the new value in _value so that jobDone() can hand it out with the reply.
 */
#include "sharing/ocssharejob.h"

#include "accounts/ocsconstants.h"

namespace ZAV {

OcsShareJob::OcsShareJob(AccountPtr account)
    : OcsJob(account)
{
    setPath(sharesPath);
    connect(this, &OcsJob::jobFinished, this, &OcsShareJob::jobDone);
}

void OcsShareJob::getShares(const QString &path, const QMap<QString, QString> &params)
{
    setVerb("GET");
    addParam(QStringLiteral("path"), path);
    addParam(QStringLiteral("reshares"), QStringLiteral("true"));
    addParam(QStringLiteral("shared_with_me"), QStringLiteral("true"));
    // The caller's extra parameters follow the fixed ones, in key order.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        addParam(it.key(), it.value());
    // Has to be registered before the start, like the parameters.
    addPassStatusCode(404);
    start();
}

void OcsShareJob::getSharedWithMe()
{
    setVerb("GET");
    addParam(QStringLiteral("shared_with_me"), QStringLiteral("true"));
    start();
}

void OcsShareJob::createLinkShare(const QString &path, const QString &name, const QString &password)
{
    setVerb("POST");
    addParam(QStringLiteral("path"), path);
    addParam(QStringLiteral("shareType"), QString::number(Share::TypeLink));
    // Empty name and password are left out of the request instead of being sent as empty values.
    if (!name.isEmpty())
        addParam(QStringLiteral("name"), name);
    if (!password.isEmpty())
        addParam(QStringLiteral("password"), password);
    addPassStatusCode(403);
    start();
}

void OcsShareJob::createSecureFileDropLinkShare(const QString &path, const QString &name,
                                                const QString &password)
{
    // Goes first because createLinkShare() ends by starting the job; a parameter added after it
    // would come too late. Only the create permission is asked for, so visitors can drop files in
    // without reading.
    addParam(QStringLiteral("permissions"), QString::number(SharePermissionCreate));
    createLinkShare(path, name, password);
}

void OcsShareJob::createShare(const QString &path, Share::ShareType shareType,
                              const QString &shareWith, Share::Permissions permissions,
                              const QString &password)
{
    setVerb("POST");
    addParam(QStringLiteral("path"), path);
    addParam(QStringLiteral("shareType"), QString::number(int(shareType)));
    addParam(QStringLiteral("shareWith"), shareWith);
    addParam(QStringLiteral("permissions"), QString::number(int(permissions)));
    if (!password.isEmpty())
        addParam(QStringLiteral("password"), password);
    start();
}

void OcsShareJob::deleteShare(const QString &shareId)
{
    // The id extends the path from the constructor so that the request addresses this one share. A
    // second call on the same job would append again, so use a new job for each request.
    appendPath(shareId);
    setVerb("DELETE");
    start();
}

// The value is the text sent to the server, while stored is the same setting in its own type for
// whoever receives the answer. It is kept before start() so that it is there when the reply comes.
void OcsShareJob::update(const QString &shareId, const QString &name, const QString &value,
                         const QVariant &stored)
{
    appendPath(shareId);
    setVerb("PUT");
    addParam(name, value);
    _value = stored;
    start();
}

void OcsShareJob::setExpireDate(const QString &shareId, const QDate &date)
{
    // 5 March 2031 is sent as "2031-03-05". An invalid date is sent as an empty value, and the
    // stored variant holds the date itself.
    update(shareId, QStringLiteral("expireDate"),
           date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString(),
           QVariant(date));
}

void OcsShareJob::setHideDownload(const QString &shareId, bool hideDownload)
{
    // The server gets the word "true" or "false", the receiver of the answer a real bool.
    update(shareId, QStringLiteral("hideDownload"),
           hideDownload ? QStringLiteral("true") : QStringLiteral("false"), QVariant(hideDownload));
}

void OcsShareJob::setLabel(const QString &shareId, const QString &label)
{
    update(shareId, QStringLiteral("label"), label, QVariant(label));
}

void OcsShareJob::setName(const QString &shareId, const QString &name)
{
    update(shareId, QStringLiteral("name"), name, QVariant(name));
}

void OcsShareJob::setNote(const QString &shareId, const QString &note)
{
    update(shareId, QStringLiteral("note"), note, QVariant(note));
}

void OcsShareJob::setPassword(const QString &shareId, const QString &password)
{
    update(shareId, QStringLiteral("password"), password, QVariant(password));
}

void OcsShareJob::setPermissions(const QString &shareId, Share::Permissions permissions)
{
    // The flags are sent as one decimal number and stored as an int, so a receiver reads them with
    // toInt().
    update(shareId, QStringLiteral("permissions"), QString::number(int(permissions)),
           QVariant(int(permissions)));
}

void OcsShareJob::jobDone(const QJsonDocument &reply)
{
    // The signal comes before the clearing, so directly connected receivers still see the value.
    emit shareJobFinished(reply, _value);
    // The value may be a password; it is not kept past its answer.
    _value.clear();
}

} // namespace ZAV
