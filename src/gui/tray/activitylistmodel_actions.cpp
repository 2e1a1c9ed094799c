// What the user does with a row of the activity list: a click, an action, a dismissal, and the
// display of a chat reply sent from the tray.
#include "tray/activitylistmodel.h"

#include "accounts/accountstate.h"
#include "base/guiutility.h"
#include "desktop/tesselgui.h"
#include "filedialogs/caseclashfilenamedialog.h"
#include "filedialogs/conflictdialog.h"
#include "filedialogs/invalidfilenamedialog.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "syncjournaldb.h"
#include "utility.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QUrlQuery>

namespace ZAV {

namespace {

// Holds the one replacement for raising dialogs, shared by the whole process. Being a
// function-local static, it is built on first use, and the returned reference lets setBringToFront
// overwrite it in place.
std::function<void(QWidget *)> &bringToFrontHook()
{
    static std::function<void(QWidget *)> hook;
    return hook;
}

void bringToFront(QWidget *widget)
{
    if (bringToFrontHook())
        bringToFrontHook()(widget);
    else
        tesselGui::bringToFront(widget);
}

// Rows the client made itself: file results and sync errors, and the notices of the folder
// code, which name their folder. Server JSON never names a folder alias, so a server row can
// never pass for one of these.
bool isClientRow(const Activity &activity)
{
    return activity.type == Activity::SyncResultType || activity.type == Activity::SyncFileItemType
        || !activity.folderAlias.isEmpty();
}

// The verbs that slotTriggerAction carries out locally and refuses from a server row. A further
// local verb has to be listed here too; otherwise a server row offering it would have it sent out
// as a notification request instead of being refused. The match is exact, including case.
bool isClientVerb(const QByteArray &verb)
{
    return verb == "WHITELIST_FOLDER" || verb == "BLACKLIST_FOLDER"
        || verb == "FIX_CONFLICT_LOCALLY" || verb == "RENAME_LOCAL_FILE";
}

// Takes what a QPointer member holds, which is null once the dialog has been closed and deleted,
// so a first opening and a repeated one go through the same call.
void closeHeld(QWidget *dialog)
{
    if (dialog)
        dialog->close();
}

} // namespace

void ActivityListModel::setBringToFront(std::function<void(QWidget *)> hook)
{
    bringToFrontHook() = std::move(hook);
}

// Null when there is no folder manager or it knows no folder of that alias, so callers test the
// result before using it.
Folder *ActivityListModel::folderOf(const Activity &activity) const
{
    auto *folderMan = FolderMan::instance();
    return folderMan ? folderMan->folder(activity.folderAlias) : nullptr;
}

QString ActivityListModel::pathInFolder(const Folder *folder, const QString &relativePath)
{
    // An empty path would stand for the folder itself, and ".." could lead out of it: what
    // the dialogs do with their files (delete, rename) must stay inside the folder.
    const QString root = folder->cleanPath();
    // The path is cleaned before the comparison, so ".." is already resolved in the text. With the
    // root "/home/u/Sync", "a/../b.txt" gives "/home/u/Sync/b.txt" and passes, while
    // "../Sync2/b.txt" gives "/home/u/Sync2/b.txt" and is turned away: the slash added to the root
    // keeps a sibling with the same beginning from matching. "." cleans to the root itself and is
    // refused by the equality test.
    const QString path = QDir::cleanPath(folder->path() + relativePath);
    if (relativePath.isEmpty() || path == root
        || !path.startsWith(Utility::trailingSlashPath(root)))
        return {};
    return path;
}

void ActivityListModel::slotTriggerDefaultAction(int activityIndex)
{
    if (activityIndex < 0 || activityIndex >= _rows.size()) {
        qCWarning(lcActivity) << "Couldn't trigger default action at index" << activityIndex
                              << "/ final list size:" << _rows.size();
        return;
    }
    const QModelIndex modelIndex = index(activityIndex);
    const QString path = data(modelIndex, PathRole).toString();
    const Activity activity = _rows.at(activityIndex);

    // These states need a decision from the user, so they open a dialog even when the row has a
    // path that could be opened. Other rows go on to their local file, or to their link if they
    // have no path; with neither, the click does nothing.
    switch (activity.syncItemStatus) {
    case SyncFileItem::Conflict:
        showConflictResolutionDialog(activity);
        return;
    case SyncFileItem::FileNameClash:
        triggerCaseClashAction(activity);
        return;
    case SyncFileItem::FileNameInvalid:
    case SyncFileItem::FileNameInvalidOnServer:
        showInvalidFilenameDialog(activity);
        return;
    default:
        break;
    }

    if (path.isEmpty()) {
        const QString link = data(modelIndex, LinkRole).toString();
        if (!link.isEmpty())
            Utility::openBrowser(QUrl(link));
        return;
    }
    // Built as a local file URL, so characters such as "#" or "%" in a file name stay part of the
    // name instead of being read as URL syntax.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void ActivityListModel::slotTriggerAction(int activityIndex, int actionIndex)
{
    if (activityIndex < 0 || activityIndex >= _rows.size()) {
        qCWarning(lcActivity) << "Couldn't trigger action on activity at index" << activityIndex
                              << "/ final list size:" << _rows.size();
        return;
    }
    // A copy, not a reference into the rows: branches below remove this row and still use the
    // activity while doing so.
    const Activity activity = _rows.at(activityIndex);
    if (actionIndex < 0 || actionIndex >= activity.links.size()) {
        qCWarning(lcActivity) << "Couldn't trigger action at index" << actionIndex
                              << "/ actions list size:" << activity.links.size();
        return;
    }
    const ActivityLink action = activity.links.at(actionIndex);

    // Handled before the rows are told apart, so a web link works the same for client and server
    // rows and sends no notification request.
    if (action.verb == "WEB") {
        Utility::openBrowser(QUrl(action.link));
        return;
    }

    // The client's own verbs change local state (a block-listed folder loses its local
    // contents): a server row offering one is not obeyed.
    if (isClientRow(activity)) {
        // The verb only lets the action through; which dialog opens is decided by the row's status
        // in slotTriggerDefaultAction. The states listed here must therefore match the cases of
        // its switch: one without a case there would open the file instead of a dialog.
        const auto status = activity.syncItemStatus;
        if ((action.verb == "FIX_CONFLICT_LOCALLY" || action.verb == "RENAME_LOCAL_FILE")
            && activity.type == Activity::SyncFileItemType
            && (status == SyncFileItem::Conflict || status == SyncFileItem::FileNameInvalid
                || status == SyncFileItem::FileNameInvalidOnServer
                || status == SyncFileItem::FileNameClash)) {
            slotTriggerDefaultAction(activityIndex);
            return;
        }
        if ((action.verb == "WHITELIST_FOLDER" || action.verb == "BLACKLIST_FOLDER")
            && !activity.filePath.isEmpty()) {
            if (auto *folderMan = FolderMan::instance()) {
                if (action.verb == "WHITELIST_FOLDER")
                    folderMan->whitelistFolder(activity.filePath);
                else
                    folderMan->blacklistFolder(activity.filePath);
            }
            // Removed by activity and not by activityIndex, so the right row goes even if the rows
            // have shifted during the folder call.
            removeActivityFromActivityList(activity);
            return;
        }
        // "Retry all uploads" of a folder the server had no room for: its action carries no
        // verb, only the folder's local path.
        if (action.verb.isEmpty() && activity.type == Activity::SyncResultType) {
            retryUploads(activity);
            return;
        }
    } else if (isClientVerb(action.verb)) {
        qCWarning(lcActivity) << "Refusing the client action" << action.verb
                              << "offered by a server row" << activity.id;
        return;
    }

    // What was neither handled nor refused above goes out with its link and verb unchanged. The
    // row stays in the list here.
    emit sendNotificationRequest(activity.accountName, action.link, action.verb, activity);
}

// Reached from a sync result row whose action has an empty verb. If the folder is not found the
// row stays, so the action remains on offer.
void ActivityListModel::retryUploads(const Activity &activity)
{
    Folder *folder = folderOf(activity);
    if (!folder) {
        qCWarning(lcActivity) << "No folder" << activity.folderAlias << "to retry the uploads of";
        return;
    }
    qCInfo(lcActivity) << "Retrying the uploads of" << folder->alias()
                       << "that the server had no room for";
    // Uploads refused for want of space wait out their block-list entries; without them the
    // next run tries them again at once.
    folder->journalDb()->wipeErrorBlacklistCategory(
        SyncJournalErrorBlacklistRecord::ServerStorageFull);
    // Scheduled after the entries are wiped, so that the run finds them gone. Entries of other
    // categories are left to wait out their time.
    folder->scheduleThisFolderSoon();
    removeActivityFromActivityList(activity);
}

// Only asks for the deletion; the row is not removed here. The address ends in the activity's id,
// so a row with id 42 sends DELETE to ".../notifications/42".
void ActivityListModel::slotTriggerDismiss(int activityIndex)
{
    if (activityIndex < 0 || activityIndex >= _rows.size()) {
        qCWarning(lcActivity) << "Couldn't trigger action on activity at index" << activityIndex
                              << "/ final list size:" << _rows.size();
        return;
    }
    const Activity activity = _rows.at(activityIndex);
    // A model without an account state gives a null account here and ends at the check below,
    // since the address is built from the account's URL.
    const AccountPtr account = _accountState ? _accountState->account() : AccountPtr();
    if (!account) {
        qCWarning(lcActivity) << "No account to dismiss notification" << activity.id << "on";
        return;
    }
    const QUrl url = Utility::concatUrlPath(
        account->url(),
        QStringLiteral("ocs/v2.php/apps/notifications/api/v2/notifications/")
            + QString::number(activity.id),
        QUrlQuery());
    emit sendNotificationRequest(activity.accountName, url.toString(), QByteArrayLiteral("DELETE"),
                                 activity);
}

void ActivityListModel::setReplyMessageSent(int activityIndex, const QString &message)
{
    if (activityIndex < 0 || activityIndex >= _rows.size()) {
        qCWarning(lcActivity) << "Couldn't trigger action on activity at index" << activityIndex
                              << "/ final list size:" << _rows.size();
        return;
    }
    _rows[activityIndex].talkNotificationData.messageSent = message;
    const QModelIndex changed = index(activityIndex);
    // Names the single role that changed, so views need not read the rest of the row again.
    emit dataChanged(changed, changed, {TalkNotificationMessageSentRole});
}

void ActivityListModel::setReplyMessageSentForActivity(const Activity &activity,
                                                       const QString &message)
{
    // The search compares with the equality of Activity and gives -1 when nothing matches. The row
    // number is used at once, before rows can move again.
    const auto row = _rows.indexOf(activity);
    if (row < 0) {
        qCInfo(lcActivity) << "The row of the chat reply is gone:" << activity.id;
        return;
    }
    setReplyMessageSent(int(row), message);
}

// The row's filePath is the conflict copy, and the journal gives the name it was derived from. The
// copy is shown as the local version and the file under the base name as the remote one.
void ActivityListModel::showConflictResolutionDialog(const Activity &activity)
{
    Folder *folder = folderOf(activity);
    if (!folder) {
        qCWarning(lcActivity) << "No folder" << activity.folderAlias << "for the conflict of"
                              << activity.filePath;
        return;
    }
    const QString conflictFile = pathInFolder(folder, activity.filePath);
    const QString base
        = QString::fromUtf8(folder->journalDb()->conflictFileBaseName(activity.filePath.toUtf8()));
    const QString baseFile = pathInFolder(folder, base);
    // An empty base name from the journal also ends here, because pathInFolder refuses empty
    // paths. The check comes before closeHeld, so a row that cannot be resolved leaves an already
    // open dialog alone.
    if (conflictFile.isEmpty() || baseFile.isEmpty()) {
        qCWarning(lcActivity) << "Conflict row without a file inside its folder:"
                              << activity.filePath;
        return;
    }

    // The previous dialog is closed before the pointer is overwritten; otherwise it would stay on
    // screen with nothing here referring to it. Each of the three dialog kinds is held this way,
    // one at a time per model.
    closeHeld(_conflictDialog);
    _conflictDialog = new ConflictDialog;
    // The dialog has no parent, so this attribute is what frees it. The QPointer then turns null
    // by itself.
    _conflictDialog->setAttribute(Qt::WA_DeleteOnClose);
    _conflictDialog->setBaseFilename(QFileInfo(baseFile).fileName());
    _conflictDialog->setLocalVersionFilename(conflictFile);
    _conflictDialog->setRemoteVersionFilename(baseFile);
    connect(_conflictDialog, &ConflictDialog::accepted, folder, &Folder::scheduleThisFolderSoon);
    // Returns at once instead of waiting for the user, which is why the outcome arrives through
    // the signal connected above.
    _conflictDialog->open();
    bringToFront(_conflictDialog);
}

void ActivityListModel::showInvalidFilenameDialog(const Activity &activity)
{
    Folder *folder = folderOf(activity);
    if (!folder || !folder->accountState()) {
        qCWarning(lcActivity) << "No folder" << activity.folderAlias << "for the invalid name"
                              << activity.filePath;
        return;
    }
    const QString filePath = pathInFolder(folder, activity.filePath);
    if (filePath.isEmpty()) {
        qCWarning(lcActivity) << "Invalid-name row without a file inside its folder:"
                              << activity.filePath;
        return;
    }

    closeHeld(_invalidFilenameDialog);
    // Only FileNameInvalidOnServer blames the server; any other status that gets here is put down
    // to the local system.
    const auto side = activity.syncItemStatus == SyncFileItem::FileNameInvalidOnServer
        ? InvalidFilenameDialog::RejectingSide::Server
        : InvalidFilenameDialog::RejectingSide::LocalSystem;
    _invalidFilenameDialog
        = new InvalidFilenameDialog(folder->accountState()->account(), folder, filePath, side);
    _invalidFilenameDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(_invalidFilenameDialog, &InvalidFilenameDialog::accepted, folder,
            &Folder::scheduleThisFolderSoon);
    // The folder is the connection's context as well as the captured pointer, so the lambda cannot
    // run once the folder is destroyed. The name is accepted before the sync is scheduled, so that
    // the run already knows of it.
    connect(_invalidFilenameDialog, &InvalidFilenameDialog::acceptedInvalidName, folder,
            [folder](const QString &path) {
                folder->acceptInvalidFileName(path);
                folder->scheduleThisFolderSoon();
            });
    _invalidFilenameDialog->open();
    bringToFront(_invalidFilenameDialog);
}

void ActivityListModel::triggerCaseClashAction(Activity activity)
{
    qCInfo(lcActivity) << "case clash conflict" << activity.filePath
                       << QMetaEnum::fromType<SyncFileItem::Status>().valueToKey(
                              activity.syncItemStatus);
    Folder *folder = folderOf(activity);
    if (!folder || !folder->accountState())
        return;
    // The lookup runs opposite to the one for ordinary conflicts: here filePath is the base name
    // and the record supplies the conflict copy. A record with an empty path is stopped by the
    // check below.
    const ConflictRecord record
        = folder->journalDb()->caseConflictRecordByBasePath(activity.filePath);
    const QString filePath = pathInFolder(folder, activity.filePath);
    const QString conflictFilePath = pathInFolder(folder, QString::fromUtf8(record._path));
    if (filePath.isEmpty() || conflictFilePath.isEmpty()) {
        qCWarning(lcActivity) << "No case-clash record inside the folder for" << activity.filePath;
        return;
    }

    closeHeld(_caseClashDialog);
    _caseClashDialog = new CaseClashFilenameDialog(folder->accountState()->account(), folder,
                                                   filePath, conflictFilePath);
    _caseClashDialog->setAttribute(Qt::WA_DeleteOnClose);
    const QString original = activity.message;
    // Nothing of the model is captured: the dialog has no parent and can outlive it, and
    // pathInFolder is static. The name to accept comes from the row's message, copied here; the
    // path the signal brings is only logged.
    connect(_caseClashDialog, &CaseClashFilenameDialog::successfulRename, folder,
            [folder, original](const QString &path) {
                qCInfo(lcActivity) << "successfulRename" << path << original;
                // The folder deletes the file of that name: only ever one inside it.
                if (!pathInFolder(folder, original).isEmpty())
                    folder->acceptCaseClashConflictFileName(original);
                folder->scheduleThisFolderSoon();
            });
    _caseClashDialog->open();
    bringToFront(_caseClashDialog);
}

} // namespace ZAV
