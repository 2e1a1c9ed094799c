/*
 * Sends the changes of one share to the server and takes a value over only when the answer
 * arrives. A setter creates a job, connects both of its outcomes and starts it last; the success
 * slot then stores the value the job hands back and emits the matching signal. A deletion also
 * calls updateFolder, so that the sync folders holding the path look at it again. The two free
 * functions at the end serve the share manager as well.
 */
#include "sharing/share.h"

#include "accounts/accountstate.h"
#include "folders/folder.h"
#include "folders/foldermaninterface.h"
#include "sharing/ocssharejob.h"

#include <QJsonObject>

namespace ZAV {

Share::Share(AccountPtr account, const QString &id, const QString &uidOwner,
             const QString &ownerDisplayName, const QString &path, ShareType shareType,
             bool isPasswordSet, Permissions permissions, ShareePtr shareWith)
    : _account(std::move(account))
    , _id(id)
    , _uidOwner(uidOwner)
    , _ownerDisplayName(ownerDisplayName)
    , _path(path)
    , _shareType(shareType)
    , _isPasswordSet(isPasswordSet)
    , _permissions(permissions)
    , _shareWith(std::move(shareWith))
{ }

Share::~Share() = default;

bool Share::isUserGroupShareType(int type)
{
    // Links (3), circles (7) and the negative rows fall to false, so the manager builds a circle
    // as a plain Share.
    switch (type) {
    case TypeUser:
    case TypeGroup:
    case TypeEmail:
    case TypeRemote:
    case TypeRoom:
        return true;
    default:
        return false;
    }
}

OcsShareJob *Share::createShareJob(const Answer &answer)
{
    auto *job = new OcsShareJob(_account);
    connect(job, &OcsShareJob::shareJobFinished, this, answer);
    connect(job, &OcsJob::ocsError, this, &Share::slotOcsError);
    return job;
}

void Share::deleteShare()
{
    auto *job = new OcsShareJob(_account);
    connect(job, &OcsShareJob::shareJobFinished, this, &Share::slotDeleted);
    connect(job, &OcsJob::ocsError, this, &Share::slotOcsError);
    job->deleteShare(_id);
}

void Share::setPermissions(Permissions permissions)
{
    auto *job = new OcsShareJob(_account);
    connect(job, &OcsShareJob::shareJobFinished, this, &Share::slotPermissionsSet);
    connect(job, &OcsJob::ocsError, this, &Share::slotOcsError);
    job->setPermissions(_id, permissions);
}

void Share::setPassword(const QString &password)
{
    auto *job = new OcsShareJob(_account);
    connect(job, &OcsShareJob::shareJobFinished, this, &Share::slotPasswordSet);
    // A refused password is announced through passwordSetError, not serverError, so a listener can
    // tell it from the other failures.
    connect(job, &OcsJob::ocsError, this, &Share::slotSetPasswordError);
    job->setPassword(_id, password);
}

void Share::slotDeleted()
{
    // Runs before the signal, while the share's account and path are certainly still there: a
    // receiver of shareDeleted may let go of the share.
    updateFolder(_account, _path);
    emit shareDeleted();
}

void Share::slotPermissionsSet(const QJsonDocument &, const QVariant &value)
{
    _permissions = Permissions(value.toInt());
    emit permissionsSet();
}

void Share::slotPasswordSet(const QJsonDocument &, const QVariant &value)
{
    // The value is the password that was sent. Only whether there is one is kept, and an empty one
    // means the protection is gone.
    _isPasswordSet = !value.toString().isEmpty();
    emit passwordSet();
}

void Share::slotOcsError(int statusCode, const QString &message)
{
    emit serverError(statusCode, message);
}

void Share::slotSetPasswordError(int statusCode, const QString &message)
{
    emit passwordSetError(statusCode, message);
}

void updateFolder(const AccountPtr &account, const QString &path)
{
    const FolderManInterface *folderMan = FolderManInterface::instance();
    if (!folderMan)
        return;
    // A copy: scheduling may change the map.
    const QMap<QString, Folder *> folders = folderMan->map();
    for (Folder *folder : folders) {
        if (!folder || !folder->accountState() || folder->accountState()->account() != account)
            continue;
        const QString folderPath = folder->remotePath();
        if (!path.startsWith(folderPath))
            continue;
        // A common prefix is not enough: "/Photos" is a prefix of "/Photos2/a", but the character
        // at index 7 is "2", so that folder is skipped, while "/Photos/a" has "/" there. The size
        // test must come first, as equal lengths leave no character at that index.
        const bool holds = path.size() == folderPath.size() || folderPath.endsWith(QLatin1Char('/'))
            || path.at(folderPath.size()) == QLatin1Char('/');
        if (!holds)
            continue;
        // For the folder "/Photos" the cut is 8, the length of "/Photos/", so "/Photos/a.txt"
        // becomes "a.txt". The path "/Photos" itself has only 7 characters and gives an empty
        // string, the root of the sync folder.
        const qsizetype cut = folder->remotePathTrailingSlash().size();
        const QString relative = cut < path.size() ? path.mid(cut) : QString();
        folder->journalDb()->schedulePathForRemoteDiscovery(relative);
        folder->scheduleThisFolderSoon();
    }
}

QDate shareExpiryFromJson(const QJsonValue &expiration)
{
    if (!expiration.isString())
        return {};
    // The time part is literal text in a QDate format, so a time other than midnight does not
    // match and gives an invalid date.
    return QDate::fromString(expiration.toString(), QStringLiteral("yyyy-MM-dd 00:00:00"));
}

} // namespace ZAV
