// The context-menu actions on local files: availability, conflicts, moving and deleting,
// locks, encryption of a folder, the activity dialog, copying a path and opening a file.
// Every path a peer names must lie in a synchronised folder before anything acts on it.
#include "socketapi/socketapi.h"

#include "base/filesystem.h"
#include "encryption/clientsideencryption.h"
#include "filedialogs/conflictdialog.h"
#include "filedialogs/conflictsolver.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "propagation/encryptfolderjob.h"
#include "services/accountservices.h"
#include "socketapi/socketapiprompt.h"
#include "socketapi/socketlistener.h"
#include "utility.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace ZAV {

namespace {

// Stands between the paths of a command that takes several files. It is a control character, so
// paths with spaces, colons or "|" need no escaping.
const QChar recordSeparator(0x1E);

// A box without parent that the caller does not wait for.
void showBox(QMessageBox::Icon icon, const QString &objectName, const QString &title,
             const QString &text)
{
    // The box is created on the heap and frees itself on closing, because show() returns at once
    // and a local object would be gone before the user saw it.
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

} // namespace

void SocketApi::command_ACTIVITY(const QString &localFile, SocketListener *)
{
    // Passes on the path as FileData has cleaned it, not the peer's text; whoever is connected to
    // the signal does the rest.
    emit fileActivityCommandReceived(FileData::forPath(localFile).localPath);
}

// ---- availability

void SocketApi::command_MAKE_AVAILABLE_LOCALLY(const QString &filesArg, SocketListener *)
{
    setAvailability(filesArg, true);
}

void SocketApi::command_MAKE_ONLINE_ONLY(const QString &filesArg, SocketListener *)
{
    setAvailability(filesArg, false);
}

// Handles each path by itself: "/a/x" and "/a/y" joined by the separator are two items, possibly
// in different folders. A path outside every folder is skipped and the rest still take effect.
void SocketApi::setAvailability(const QString &filesArg, bool alwaysLocal)
{
    const PinState state = alwaysLocal ? PinState::AlwaysLocal : PinState::OnlineOnly;
    const QStringList files = filesArg.split(recordSeparator);
    for (const QString &file : files) {
        const FileData fileData = FileData::forPath(file);
        if (!fileData.folder)
            continue;
        // A failure is logged and not reported to the peer. The path is scheduled all the same, so
        // the next run looks at the item in whatever state it is.
        if (!fileData.folder->vfs().setPinState(fileData.pathInFolder, state))
            qCWarning(lcSocketApi) << "Could not set pin state of" << fileData.pathInFolder
                                   << (alwaysLocal ? "to always local" : "to online only");
        // The run that follows downloads or frees the files.
        fileData.folder->schedulePathForLocalDiscovery(fileData.pathInFolder);
        fileData.folder->scheduleThisFolderSoon();
    }
}

// ---- conflicts, moving and deleting
//
// These open dialogs. They run from the event loop, after the line that asked for them, so
// that no dialog's loop runs inside the reading of a connection.

void SocketApi::command_RESOLVE_CONFLICT(const QString &localFile, SocketListener *)
{
    // The path is captured by value because the string behind the reference is gone when the timer
    // fires. With this object as the context, the call is dropped if the object is destroyed
    // first.
    QTimer::singleShot(0, this, [this, localFile] { resolveConflict(localFile); });
}

void SocketApi::resolveConflict(const QString &localFile)
{
    const FileData fileData = FileData::forPath(localFile);
    // A path outside every folder, or one without a conflict copy's name, ends here silently,
    // before a dialog is shown.
    if (!fileData.folder || !Utility::isConflictFile(fileData.pathInFolder))
        return;
    // The dialog runs its own event loop, in which the folder may be removed; the QPointer then
    // becomes null, where fileData.folder would dangle.
    const QPointer<Folder> folder = fileData.folder;
    const QString base = QString::fromUtf8(
        folder->journalDb()->conflictFileBaseName(fileData.pathInFolder.toUtf8()));
    const QDir root(folder->path());
    // Both names are relative to the folder's root and are made absolute here: "docs/a.txt" in
    // "/home/ann/Cloud/" becomes "/home/ann/Cloud/docs/a.txt".
    const QString conflictPath = root.filePath(fileData.pathInFolder);
    const QString basePath = root.filePath(base);

    ConflictDialog dialog;
    dialog.setBaseFilename(QFileInfo(basePath).fileName());
    // The conflict copy counts as the local version, and the file under the plain name as the
    // remote one. Swapping the two would turn the user's choice into its opposite.
    dialog.setLocalVersionFilename(conflictPath);
    dialog.setRemoteVersionFilename(basePath);
    // The folder is tested after exec() has returned, since only then is it known whether it
    // outlived the dialog. The run scheduled here picks up what the user decided.
    if (dialog.exec() == QDialog::Accepted && folder)
        folder->scheduleThisFolderSoon();
}

void SocketApi::command_DELETE_ITEM(const QString &localFile, SocketListener *)
{
    QTimer::singleShot(0, this, [this, localFile] { deleteItem(localFile); });
}

void SocketApi::deleteItem(const QString &localFile)
{
    const FileData fileData = FileData::forPath(localFile);
    // Only what the menu offers to delete: a conflict copy, or an item the server never had.
    // A synchronised item deleted here would be deleted on the server by the next run.
    if (!isDeletableLocalItem(fileData, fileData.journalRecord())) {
        qCWarning(lcSocketApi) << "Not deleting" << localFile
                               << ": neither a conflict copy nor a new item of a folder";
        return;
    }
    // Keeping the remote version means dropping the local one. Given only a local file name, the
    // solver therefore carries out the deletion.
    ConflictSolver solver;
    solver.setLocalVersionFilename(fileData.localPath);
    solver.exec(ConflictSolver::KeepRemoteVersion);
}

void SocketApi::command_MOVE_ITEM(const QString &localFile, SocketListener *)
{
    QTimer::singleShot(0, this, [this, localFile] { moveItem(localFile); });
}

// Proposes a target, lets the user change it, checks the answer and only then renames. After the
// dialog, fileData serves just for its strings, and the source folder is reached through the
// QPointer.
void SocketApi::moveItem(const QString &localFile)
{
    const FileData fileData = FileData::forPath(localFile);
    const FileData parentData = fileData.parentData();
    // A folder's root has an empty pathInFolder and cannot be moved, since it is the synchronised
    // folder itself.
    if (!fileData.folder || fileData.pathInFolder.isEmpty())
        return;
    const QPointer<Folder> folder = fileData.folder;

    QString defaultTarget = fileData.pathInFolder;
    // For a conflict copy the proposal is the name of the file it was made from, so that accepting
    // it turns the copy back into an ordinary file.
    if (Utility::isConflictFile(fileData.pathInFolder))
        defaultTarget = QString::fromUtf8(
            folder->journalDb()->conflictFileBaseName(fileData.pathInFolder.toUtf8()));
    // Where the item may not stay, it is proposed for the folder's root.
    const SyncJournalFileRecord parentRecord = parentData.journalRecord();
    // Files and folders need different permissions on the directory that holds them. If "Team"
    // does not allow new files, "Team/a.txt" is cut down to "a.txt" and proposed directly in the
    // root, as "/home/ann/Cloud/a.txt".
    const bool isFile = FileSystem::isFile(fileData.localPath);
    const bool isDirectory = FileSystem::isDir(fileData.localPath);
    if ((isFile && !parentRecord._remotePerm.hasPermission(RemotePermissions::MayAddFiles))
        || (isDirectory
            && !parentRecord._remotePerm.hasPermission(RemotePermissions::MayAddFolders)))
        defaultTarget = QFileInfo(defaultTarget).fileName();
    defaultTarget = QDir(folder->path()).filePath(defaultTarget);

    QFileDialog dialog(nullptr, tr("Select new location …"));
    dialog.setObjectName(QStringLiteral("moveItemDialog"));
    // The save mode accepts a name that does not exist yet, which the target of a move has to be.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setDirectory(QFileInfo(defaultTarget).path());
    dialog.selectFile(QFileInfo(defaultTarget).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Removes "." and ".." parts, so that the folder lookup sees where the path really leads:
    // "/home/ann/Cloud/a/../../b" becomes "/home/ann/b", which is outside "/home/ann/Cloud".
    const QString target = QDir::cleanPath(dialog.selectedFiles().constFirst());
    if (target.isEmpty() || !folder)
        return;

    // The item stays among the synchronised files, and nothing is overwritten.
    const FileData targetData = FileData::forPath(target);
    // The target may lie in another synchronised folder than the source, but not be the root of
    // one. It is resolved only now, after the dialog, against the folders that exist at this
    // point.
    if (!targetData.folder || targetData.pathInFolder.isEmpty()) {
        showBox(QMessageBox::Warning, QStringLiteral("moveItemErrorBox"), tr("Cannot move"),
                tr("\"%1\" is not inside a synchronised folder.")
                    .arg(QDir::toNativeSeparators(target)));
        return;
    }
    // Also covers a proposal accepted unchanged: an item that may stay where it is has its own
    // path proposed, which exists, so the user gets this message and nothing is renamed.
    if (FileSystem::fileExists(target)) {
        showBox(QMessageBox::Warning, QStringLiteral("moveItemErrorBox"), tr("Cannot move"),
                tr("\"%1\" exists already.").arg(QDir::toNativeSeparators(target)));
        return;
    }
    QString error;
    if (!FileSystem::rename(fileData.localPath, target, &error)) {
        showBox(QMessageBox::Warning, QStringLiteral("moveItemErrorBox"), tr("Cannot move"),
                tr("Moving \"%1\" failed:\n\n%2")
                    .arg(QDir::toNativeSeparators(fileData.localPath), error));
        return;
    }
    // The old and the new place are both marked, each in its own folder, because the item has
    // vanished from one and appeared in the other. Marking just one would leave the other for a
    // later full look at the local files.
    folder->schedulePathForLocalDiscovery(fileData.pathInFolder);
    folder->scheduleThisFolderSoon();
    targetData.folder->schedulePathForLocalDiscovery(targetData.pathInFolder);
    targetData.folder->scheduleThisFolderSoon();
}

// ---- locks

void SocketApi::command_LOCK_FILE(const QString &localFile, SocketListener *)
{
    applyFileLock(localFile, true);
}

void SocketApi::command_UNLOCK_FILE(const QString &localFile, SocketListener *)
{
    applyFileLock(localFile, false);
}

// Shared by both lock commands. The lock is kept on the server, so nothing happens without a
// connected account; these early returns are silent, and the peer gets no answer.
void SocketApi::applyFileLock(const QString &localFile, bool lock)
{
    const FileData fileData = FileData::forPath(localFile);
    if (!fileData.folder || !fileData.folder->accountState()
        || !fileData.folder->accountState()->isConnected())
        return;
    const AccountPtr account = fileData.folder->accountState()->account();
    auto *services = AccountServices::of(account.data());
    if (!services)
        return;
    const SyncJournalFileRecord record = fileData.journalRecord();
    SyncJournalDb *journal = fileData.folder->journalDb();
    // Only unlocking is tested beforehand, since a file may be locked in a way this user cannot
    // undo; a lock request goes straight to the server.
    if (!lock && !services->fileCanBeUnlocked(journal, fileData.pathInFolder))
        return;

    // A new lock is a user lock. For unlocking, the owner type comes from the journal record, so
    // that the request names the kind of lock the file was last known to have.
    services->setLockFileState(
        fileData.serverPath, fileData.folder->remotePathTrailingSlash(), fileData.folder->path(),
        QString::fromUtf8(record._etag), journal,
        lock ? SyncFileItem::LockStatus::LockedItem : SyncFileItem::LockStatus::UnlockedItem,
        lock ? SyncFileItem::LockOwnerType::UserLock
             : static_cast<SyncFileItem::LockOwnerType>(record._lockstate._lockOwnerType));
    // Marks the path in the journal so that the following run asks the server about it, as a
    // change of lock alters no local file that a local discovery could notice.
    journal->schedulePathForRemoteDiscovery(fileData.pathInFolder);
    fileData.folder->scheduleThisFolderSoon();
}

// ---- encryption

void SocketApi::command_ENCRYPT(const QString &localFile, SocketListener *)
{
    // Called directly, without a timer as in the dialog commands above, because processLine
    // already defers this command to the event loop.
    encryptFolder(localFile);
}

void SocketApi::encryptFolder(const QString &localFile)
{
    const FileData fileData = FileData::forPath(localFile);
    if (!fileData.folder)
        return;
    const AccountPtr account = fileData.folder->accountState()->account();
    // An empty mnemonic means that encryption is not set up for this account. This is told in a
    // box, as the user can put it right in the settings; the refusals further down are only
    // logged.
    if (!account->e2e() || account->e2e()->mnemonic().isEmpty()) {
        QMessageBox box(QMessageBox::Critical,
                        tr("Failed to encrypt folder at \"%1\"").arg(fileData.pathInFolder),
                        tr("The account %1 does not have end-to-end encryption configured. "
                           "Please configure this in your account settings to enable folder "
                           "encryption.")
                            .arg(account->prettyName()),
                        QMessageBox::Ok);
        box.setObjectName(QStringLiteral("encryptFolderErrorBox"));
        box.exec();
        return;
    }

    // Only what the menu offers: an empty folder the server has, right in the folder's root,
    // not encrypted yet. The encryption cannot be undone, so the user is asked first.
    const SyncJournalFileRecord record = fileData.journalRecord();
    // A valid record shows that the server already has the folder; the job below needs its file
    // id. isEncryptableFolder is the same test the menu uses, repeated because a peer can send the
    // command without having shown the menu.
    if (!record.isValid() || !isEncryptableFolder(fileData, record)) {
        qCWarning(lcSocketApi) << "Not encrypting" << localFile
                               << ": not an empty, unencrypted folder in a folder's root";
        return;
    }
    // The answer comes through a callback at some later time, so it captures a guarded folder
    // pointer and a copy of the path in place of fileData.
    const QPointer<Folder> folder = fileData.folder;
    const QString pathInFolder = fileData.pathInFolder;
    SocketApiPrompt::confirm(
        this, QStringLiteral("encryptFolderQuestion"), tr("Encrypt folder"),
        tr("Encrypt the folder \"%1\"? What is stored in it is then encrypted end to end. This "
           "cannot be undone.")
            .arg(pathInFolder),
        tr("Encrypt"), [this, folder, pathInFolder](bool confirmed) {
            if (!confirmed || !folder)
                return;
            // The record is read again, since a synchronisation may have changed or removed it
            // while the question was open.
            SyncJournalFileRecord record;
            if (!folder->journalDb()->getFileRecord(pathInFolder, &record) || !record.isValid())
                return;
            QString path = record.path();
            // Strips slashes at both ends, so that "/Secret/" reaches the job as "Secret".
            while (path.startsWith(QLatin1Char('/')))
                path.remove(0, 1);
            while (path.endsWith(QLatin1Char('/')))
                path.chop(1);

            auto *job = new EncryptFolderJob(folder->accountState()->account(), folder->journalDb(),
                                             path, path, folder->remotePath(),
                                             record.numericFileId(), nullptr, {}, this);
            job->setProperty("folder", QVariant::fromValue(folder.data()));
            job->setProperty("path", record._path);
            // Connected before start(), so that a job that finishes quickly is not missed.
            connect(job, &EncryptFolderJob::finished, this, [job, pathInFolder](int status) {
                // Only scheduled here, so job->errorString() can still be read below; deleting the
                // job at once would also destroy it within its own signal.
                job->deleteLater();
                if (status == EncryptFolderJob::Error) {
                    showBox(QMessageBox::Critical, QStringLiteral("encryptFolderErrorBox"),
                            tr("Failed to encrypt folder"),
                            tr("Could not encrypt the following folder: \"%1\".\n\nServer "
                               "replied with error: %2")
                                .arg(pathInFolder, job->errorString()));
                } else {
                    showBox(QMessageBox::Information, QStringLiteral("encryptFolderDoneBox"),
                            tr("Folder encrypted successfully"),
                            tr("The following folder was encrypted successfully: \"%1\"")
                                .arg(pathInFolder));
                }
            });
            job->start();
        });
}

// ---- paths

void SocketApi::command_COPYASPATH(const QString &localFile, SocketListener *)
{
    QApplication::clipboard()->setText(localFile);
}

void SocketApi::command_OPENNEWWINDOW(const QString &localFile, SocketListener *listener)
{
    // There is no separate notion of a window here: the command acts exactly like OPEN, including
    // its folder check.
    command_OPEN(localFile, listener);
}

void SocketApi::command_OPEN(const QString &localFile, SocketListener *)
{
    // Opening starts whatever the desktop runs for the file: only synchronised files, not
    // any path a peer names.
    const FileData fileData = FileData::forPath(localFile);
    if (!fileData.folder) {
        qCWarning(lcSocketApi) << "Not opening" << localFile << ": not in a synchronised folder";
        return;
    }
    // fromLocalFile treats the whole text as a path, so that "/a/b#1.txt" keeps its "#1.txt",
    // which parsing it as a URL would split off as a fragment. The cleaned path is opened, not the
    // peer's text.
    QDesktopServices::openUrl(QUrl::fromLocalFile(fileData.localPath));
}

} // namespace ZAV
