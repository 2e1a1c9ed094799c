// Leaving a share, and the folders of an account that is wiped or removed.
#include "folders/folderman.h"

#include "base/filesystem.h"
#include "encryption/updatee2eefolderusersmetadatajob.h"
#include "network/simpleapijob.h"
#include "utility.h"

#include <QDir>
#include <QFileInfo>

namespace ZAV {

void FolderMan::leaveShare(const QString &localFile)
{
    QString path = localFile;
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    Folder *folder = folderForPath(path);
    if (!folder)
        return;

    const QString relative = Utility::noLeadingSlashPath(path.mid(folder->path().size()));
    SyncJournalFileRecord record;
    if (folder->journalDb()->getFileRecord(relative, &record) && record.isValid()
        && record.isE2eEncrypted()) {
        if (_leaveShareJob)
            _leaveShareJob->deleteLater();
        auto *job = new UpdateE2eeFolderUsersMetadataJob(
            folder->accountState()->account(), folder->journalDb(), folder->remotePath(),
            UpdateE2eeFolderUsersMetadataJob::RemoveUser,
            folder->remotePathTrailingSlash() + relative,
            folder->accountState()->account()->davUser(), QSslCertificate());
        _leaveShareJob = job;
        job->setParent(this);
        connect(job, &UpdateE2eeFolderUsersMetadataJob::finished, this,
                [this, job, path](int code, const QString &message) {
                    if (code != 200) {
                        qCDebug(lcFolderMan)
                            << "Could not remove share from E2EE folder's metadata!" << code
                            << message;
                        return;
                    }
                    slotLeaveShare(path, job->folderToken());
                });
        job->start(true);
        return;
    }
    slotLeaveShare(path);
}

void FolderMan::slotLeaveShare(const QString &localFile, const QByteArray &folderToken)
{
    QPointer<Folder> folder = folderForPath(localFile);
    if (!folder) {
        qCWarning(lcFolderMan) << "Could not find a folder for localFile:" << localFile;
        return;
    }
    const QString relative = Utility::noLeadingSlashPath(localFile.mid(folder->path().size()));
    const AccountPtr account = folder->accountState()->account();
    auto *job = new SimpleApiJob(account, account->davPath() + relative);
    job->setVerb(SimpleApiJob::Verb::Delete);
    job->addRawHeader("e2e-token", folderToken);
    connect(job, &SimpleApiJob::resultReceived, this, [this, folder](int statusCode) {
        qCDebug(lcFolderMan) << "slotLeaveShare callback statusCode" << statusCode;
        if (!folder)
            return;
        if (!_leaveShareJob) {
            scheduleFolder(folder);
            return;
        }
        connect(_leaveShareJob.data(), &UpdateE2eeFolderUsersMetadataJob::folderUnlocked, this,
                [this, folder] {
                    if (folder)
                        scheduleFolder(folder);
                });
        _leaveShareJob->unlockFolder(EncryptedFolderMetadataHandler::Success);
    });
    job->start();
}

void FolderMan::slotWipeFolderForAccount(AccountState *accountState)
{
    const QList<Folder *> folders = foldersOf(accountState);
    bool success = false;
    for (Folder *folder : folders) {
        qCInfo(lcFolderMan) << "Removing " << folder->alias();
        const bool wasRunning = folder == _runningFolder;
        if (wasRunning)
            folder->slotTerminateSync();
        if (dequeue(folder))
            emit scheduleQueueChanged();

        folder->wipeForRemoval();
        const QString path = folder->path();
        if (QFileInfo::exists(path)) {
            success = FileSystem::removeRecursively(path);
            if (success)
                qCInfo(lcFolderMan) << "wipe: Removed  file " << path;
            else
                qCWarning(lcFolderMan) << "Failed to remove existing folder " << path;
        } else {
            success = true;
            qCWarning(lcFolderMan) << "folder does not exist, can not remove.";
        }

        folder->setSyncPaused(true);
        folder->removeFromSettings();
        unloadFolder(folder);
        deleteFolderAfterRun(folder, wasRunning);
        requestNavigationPaneUpdate();
    }
    emit folderListChanged(_folderMap);
    emit wipeDone(accountState, success);
}

void FolderMan::slotRemoveFoldersForAccount(AccountState *accountState)
{
    const QList<Folder *> folders = foldersOf(accountState);
    for (Folder *folder : folders)
        removeFolder(folder);
    emit folderListChanged(_folderMap);
}

void FolderMan::slotAccountRemoved(AccountState *accountState)
{
    const QList<Folder *> folders = foldersOf(accountState);
    for (Folder *folder : folders)
        removeFolder(folder);
}

void FolderMan::removeE2eFiles(const AccountPtr &account) const
{
    for (Folder *folder : std::as_const(_folderMap)) {
        if (folder->accountState()->account()->id() == account->id())
            folder->removeLocalE2eFiles();
    }
}

} // namespace ZAV
