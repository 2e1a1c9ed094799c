/*
 * Turns requests for shares into server jobs and their JSON replies into share objects, which
 * leave through signals. A link takes one request. A recipient share takes two, because the first
 * reads what others shared with the user and so limits the permissions of the second. In an
 * encrypted folder a metadata update runs before both, and its finished slot continues with
 * createShare. Replies to a creation pass through createdShareData, which rejects those without a
 * share id, and each share created is followed by updateFolder for its path.
 */
#include "sharing/sharemanager.h"

#include "accounts/accountstate.h"
#include "encryption/updatee2eefolderusersmetadatajob.h"
#include "folders/folder.h"
#include "folders/foldermaninterface.h"
#include "sharing/ocssharejob.h"
#include "utility.h"

#include <QJsonArray>
#include <QUrlQuery>

namespace ZAV {

namespace {

// A missing level, or one of another type, turns into an empty object on the way down, so callers
// get an empty object and no error. A "data" that is an array also comes out empty.
QJsonObject ocsData(const QJsonDocument &reply)
{
    return reply.object()
        .value(QStringLiteral("ocs"))
        .toObject()
        .value(QStringLiteral("data"))
        .toObject();
}

// Takes an id sent as a number or as a string: 42 and "42" both give "42", while QJsonValue's own
// toString would give an empty string for the number. Null or a missing value gives an empty
// string, which createdShareData relies on.
QString variantText(const QJsonValue &value)
{
    return value.toVariant().toString();
}

} // namespace

ShareManager::ShareManager(AccountPtr account, QObject *parent)
    : QObject(parent)
    , _account(std::move(account))
{ }

Folder *ShareManager::folderForServerPath(const AccountPtr &account, const QString &path)
{
    const FolderManInterface *folderMan = FolderManInterface::instance();
    if (!folderMan)
        return nullptr;
    Folder *best = nullptr;
    for (Folder *folder : folderMan->map()) {
        if (!folder || !folder->accountState() || folder->accountState()->account() != account)
            continue;
        const QString folderPath = folder->remotePath();
        if (!path.startsWith(folderPath))
            continue;
        // The folder must end at a path boundary: "/Photos" holds "/Photos/a" but not
        // "/Photos2/a". The size test guards the index of the last one.
        const bool holds = path.size() == folderPath.size() || folderPath.endsWith(QLatin1Char('/'))
            || path.at(folderPath.size()) == QLatin1Char('/');
        // The longest remote path wins, whatever the order of the map: for "/Photos/a", the folder
        // "/Photos" (7 characters) replaces "/" (1 character). Between equal lengths the first one
        // found stays.
        if (holds && (!best || folderPath.size() > best->remotePath().size()))
            best = folder;
    }
    return best;
}

void ShareManager::createLinkShare(const QString &path, const QString &name,
                                   const QString &password)
{
    auto *job = new OcsShareJob(_account);
    connect(job, &OcsShareJob::shareJobFinished, this, &ShareManager::slotLinkShareCreated);
    connect(job, &OcsJob::ocsError, this, &ShareManager::slotOcsError);
    job->createLinkShare(path, name, password);
}

void ShareManager::createSecureFileDropShare(const QString &path, const QString &name,
                                             const QString &password)
{
    auto *job = new OcsShareJob(_account);
    connect(job, &OcsShareJob::shareJobFinished, this, &ShareManager::slotLinkShareCreated);
    connect(job, &OcsJob::ocsError, this, &ShareManager::slotOcsError);
    job->createSecureFileDropLinkShare(path, name, password);
}

void ShareManager::createShare(const QString &path, Share::ShareType shareType,
                               const QString &shareWith, Share::Permissions permissions,
                               const QString &password)
{
    auto *job = new OcsShareJob(_account);
    connect(job, &OcsJob::ocsError, this, &ShareManager::slotOcsError);
    // The arguments are captured by value, because this runs after createShare has returned. If
    // the first request fails, serverError is emitted and no share is requested.
    connect(job, &OcsShareJob::shareJobFinished, this,
            [this, path, permissions, shareType, shareWith, password](const QJsonDocument &reply) {
                // What the user may pass on of a file someone shared with them.
                int existing = SharePermissionAll;
                const QJsonArray shared = reply.object()
                                              .value(QStringLiteral("ocs"))
                                              .toObject()
                                              .value(QStringLiteral("data"))
                                              .toArray();
                for (const QJsonValue &element : shared) {
                    const QJsonObject entry = element.toObject();
                    // Only an entry whose target equals the path exactly counts, and the last such
                    // entry decides. Without one the limit stays 31; an entry without a numeric
                    // "permissions" lowers it to 0.
                    if (entry.value(QStringLiteral("file_target")) == QJsonValue(path))
                        existing = entry.value(QStringLiteral("permissions")).toInt();
                }
                // Asking for 31 takes the limit itself: with 17 (read and share) the result is 17.
                // A narrower request is masked: 3 (read and update) against 17 leaves 1, read
                // only. With a limit of 31 the 3 passes unchanged.
                int capped = int(permissions) == SharePermissionAll ? existing : int(permissions);
                if (existing != SharePermissionAll)
                    capped &= existing;

                auto *createJob = new OcsShareJob(_account);
                connect(createJob, &OcsShareJob::shareJobFinished, this,
                        &ShareManager::slotShareCreated);
                connect(createJob, &OcsJob::ocsError, this, &ShareManager::slotOcsError);
                createJob->createShare(path, shareType, shareWith, Share::Permissions(capped),
                                       password);
            });
    job->getSharedWithMe();
}

void ShareManager::createE2eeShareJob(const QString &path, const ShareePtr &sharee,
                                      Share::Permissions permissions, const QString &password)
{
    // The folder whose journal and remote root the metadata update works in is the one that
    // holds the path.
    Folder *folder = folderForServerPath(_account, path);
    // Without a sync folder there is neither a journal nor a remote root to work with, so the
    // request ends here with code 0.
    if (!folder) {
        emit serverError(0, QStringLiteral("Failed creating share"));
        return;
    }
    auto *job
        = new UpdateE2eeFolderUsersMetadataJob(_account, folder->journalDb(), folder->remotePath(),
                                               UpdateE2eeFolderUsersMetadataJob::AddUser, path,
                                               sharee->shareWith(), QSslCertificate(), this);
    // The finished signal carries only a status and a message, so the recipient, permissions and
    // password travel with the job until the slot needs them. They have to be set before the
    // start.
    job->setUserData({sharee, int(permissions), password});
    connect(job, &UpdateE2eeFolderUsersMetadataJob::finished, this,
            &ShareManager::slotCreateE2eeShareJobFinised);
    job->start(false);
}

void ShareManager::slotCreateE2eeShareJobFinised(int statusCode, const QString &message)
{
    // The job is found through sender(), which is null when the slot is called directly; it
    // therefore has to be reached through the signal.
    auto *job = qobject_cast<UpdateE2eeFolderUsersMetadataJob *>(sender());
    if (!job) {
        qCWarning(lcUserGroupShare) << "slotCreateE2eeShareJobFinised must be called by "
                                       "UpdateE2eeShareMetadataJob::finished signal!";
        return;
    }
    // One job leads to at most one share: a further finished signal from it would otherwise run
    // the creation again.
    disconnect(job, &UpdateE2eeFolderUsersMetadataJob::finished, this,
               &ShareManager::slotCreateE2eeShareJobFinised);
    const UpdateE2eeFolderUsersMetadataJob::UserData userData = job->userData();
    // Checked before the status, so a job without a recipient reports -1 even if the update itself
    // failed with another code.
    if (!userData.sharee) {
        qCWarning(lcUserGroupShare)
            << "missing userData Map in UpdateE2eeShareMetadataJob instance!";
        emit serverError(-1, tr("Error"));
        return;
    }
    if (statusCode != 200) {
        emit serverError(statusCode, message);
        return;
    }
    // The job hands its path back without the leading "/" that every share request has.
    QString path = job->path();
    // createShare compares this path with each "file_target" character by character, so a missing
    // slash would miss the entry and leave the permissions unlimited by it. "Docs/a" becomes
    // "/Docs/a".
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    // The cast holds because both enums use the same numbers for the kinds they share, such as 6
    // for Federated and TypeRemote. The lookup kinds, 999 and 1000, have no counterpart in
    // ShareType.
    createShare(path, Share::ShareType(userData.sharee->type()), userData.sharee->shareWith(),
                Share::Permissions(userData.permissions), userData.password);
}

void ShareManager::fetchShares(const QString &path)
{
    auto *job = new OcsShareJob(_account);
    connect(job, &OcsShareJob::shareJobFinished, this, &ShareManager::slotSharesFetched);
    connect(job, &OcsJob::ocsError, this, &ShareManager::slotOcsError);
    // The reply may list no shares at all; the slot then emits sharesFetched with an empty list,
    // so a listener still learns that the request is over.
    job->getShares(path);
}

void ShareManager::slotSharesFetched(const QJsonDocument &reply)
{
    // The reply holds every link's token and address: only counts go to the log.
    const QJsonArray data = reply.object()
                                .value(QStringLiteral("ocs"))
                                .toObject()
                                .value(QStringLiteral("data"))
                                .toArray();
    qCDebug(lcSharing) << _account->serverVersion() << "Fetched" << data.count() << "shares";

    QList<SharePtr> shares;
    for (const QJsonValue &element : data) {
        const QJsonObject object = element.toObject();
        // A missing or non-numeric type reads as 0, which is TypeUser, so such an entry is built
        // as a user share.
        const int type = object.value(QStringLiteral("share_type")).toInt();
        // The class built decides what the receiver can use: links and recipient shares get their
        // own types with note and expiry, while the rest, circles among them, become plain Share
        // objects. The list keeps the order of the reply.
        if (type == Share::TypeLink)
            shares.append(parseLinkShare(object));
        else if (Share::isUserGroupShareType(type))
            shares.append(parseUserGroupShare(object));
        else
            shares.append(parseShare(object));
    }
    qCDebug(lcSharing) << "Sending " << shares.count() << "shares";
    emit sharesFetched(shares);
}

QJsonObject ShareManager::createdShareData(const QJsonDocument &reply)
{
    const QJsonObject data = ocsData(reply);
    // The id is the test for a usable reply, since later changes and the deletion of the share are
    // addressed by it.
    if (variantText(data.value(QStringLiteral("id"))).isEmpty()) {
        // An answer that passed but names no share created nothing that can be shown.
        QString message;
        emit serverError(OcsJob::getJsonReturnCode(reply, message),
                         tr("The server's reply could not be read."));
        return {};
    }
    return data;
}

void ShareManager::slotLinkShareCreated(const QJsonDocument &reply)
{
    QString message;
    const int code = OcsJob::getJsonReturnCode(reply, message);
    // The job passes 403 on as an answer, so it has to be caught before the data is read.
    // Otherwise createdShareData would find no id and report a server error instead of asking for
    // a password.
    if (code == 403) {
        emit linkShareRequiresPassword(message);
        return;
    }
    const QJsonObject data = createdShareData(reply);
    // createdShareData has already emitted serverError, so returning quietly keeps it to one
    // signal for the request.
    if (data.isEmpty())
        return;
    const QSharedPointer<LinkShare> share = parseLinkShare(data);
    emit linkShareCreated(share);
    // Uses the path from the server's reply, not the one requested. The local pointer keeps the
    // share alive even if no receiver of the signal holds on to it.
    updateFolder(_account, share->path());
}

void ShareManager::slotShareCreated(const QJsonDocument &reply)
{
    const QJsonObject data = createdShareData(reply);
    if (data.isEmpty())
        return;
    // Builds a plain Share for every recipient kind, so note and expiry are not read here;
    // fetchShares delivers user, group, email, remote and room shares as UserGroupShare objects.
    const SharePtr share = parseShare(data);
    emit shareCreated(share);
    updateFolder(_account, share->path());
}

void ShareManager::slotOcsError(int statusCode, const QString &message)
{
    emit serverError(statusCode, message);
}

QSharedPointer<LinkShare> ShareManager::parseLinkShare(const QJsonObject &data)
{
    QUrl url;
    const QString token = data.value(QStringLiteral("token")).toString();
    // The server's own address comes first. Otherwise it is built from the token by server
    // version: for the token "abc", the older form is public.php with the query
    // service=files&t=abc, the newer one index.php/s/abc.
    if (data.contains(QStringLiteral("url"))) {
        url = QUrl(data.value(QStringLiteral("url")).toString());
    } else if (_account->serverVersionInt() < 0x80000) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("service"), QStringLiteral("files"));
        query.addQueryItem(QStringLiteral("t"), token);
        url = QUrl(Utility::concatUrlPath(_account->url(), QStringLiteral("public.php"), query)
                       .toString());
    } else {
        url = QUrl(Utility::concatUrlPath(_account->url(), QStringLiteral("index.php/s/") + token)
                       .toString());
    }
    const QJsonValue expiration = data.value(QStringLiteral("expiration"));
    const QJsonValue note = data.value(QStringLiteral("note"));
    // In a link's data it only matters whether "share_with" is a string; its text is not kept. A
    // null note becomes an empty string, and only the number 1 in "hide_download" counts as set.
    return QSharedPointer<LinkShare>::create(
        _account, variantText(data.value(QStringLiteral("id"))),
        data.value(QStringLiteral("uid_owner")).toString(),
        data.value(QStringLiteral("displayname_owner")).toString(),
        data.value(QStringLiteral("path")).toString(),
        data.value(QStringLiteral("name")).toString(), token,
        Share::Permissions(data.value(QStringLiteral("permissions")).toInt()),
        data.value(QStringLiteral("share_with")).isString(), url, shareExpiryFromJson(expiration),
        note.isString() ? note.toString() : QString(),
        data.value(QStringLiteral("label")).toString(),
        data.value(QStringLiteral("hide_download")).toInt() == 1);
}

QSharedPointer<UserGroupShare> ShareManager::parseUserGroupShare(const QJsonObject &data)
{
    const int type = data.value(QStringLiteral("share_type")).toInt();
    // The server's type number is used twice, as the recipient's kind here and as the share's type
    // below, so the two agree.
    const auto sharee = ShareePtr::create(
        data.value(QStringLiteral("share_with")).toString(),
        data.value(QStringLiteral("share_with_displayname")).toString(), Sharee::Type(type));
    const QJsonValue note = data.value(QStringLiteral("note"));
    // The password flag is true only for a non-empty string; null or a missing entry reads as no
    // password. Owner id and name go through variantText, so a purely numeric value is not lost.
    return QSharedPointer<UserGroupShare>::create(
        _account, variantText(data.value(QStringLiteral("id"))),
        variantText(data.value(QStringLiteral("uid_owner"))),
        variantText(data.value(QStringLiteral("displayname_owner"))),
        data.value(QStringLiteral("path")).toString(), Share::ShareType(type),
        !data.value(QStringLiteral("password")).toString().isEmpty(),
        Share::Permissions(data.value(QStringLiteral("permissions")).toInt()), sharee,
        shareExpiryFromJson(data.value(QStringLiteral("expiration"))),
        note.isString() ? note.toString() : QString());
}

// Handles the types without a class of their own, and every share just created through
// createShare. It reads the same fields as parseUserGroupShare except note and expiry, which a
// plain Share has no place for.
SharePtr ShareManager::parseShare(const QJsonObject &data)
{
    const int type = data.value(QStringLiteral("share_type")).toInt();
    const auto sharee = ShareePtr::create(
        data.value(QStringLiteral("share_with")).toString(),
        data.value(QStringLiteral("share_with_displayname")).toString(), Sharee::Type(type));
    return SharePtr::create(_account, variantText(data.value(QStringLiteral("id"))),
                            variantText(data.value(QStringLiteral("uid_owner"))),
                            variantText(data.value(QStringLiteral("displayname_owner"))),
                            data.value(QStringLiteral("path")).toString(), Share::ShareType(type),
                            !data.value(QStringLiteral("password")).toString().isEmpty(),
                            Share::Permissions(data.value(QStringLiteral("permissions")).toInt()),
                            sharee);
}

} // namespace ZAV
