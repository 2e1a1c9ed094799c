// The tray's summary of the folders, and the checks of a local path for a new folder.
#include "folders/folderman.h"

#include "base/filesystem.h"
#include "base/progressdispatcher.h"
#include "creds/abstractcredentials.h"
#include "utility.h"
#include "utilitysystem.h"

#include <QDir>
#include <QFileInfo>

namespace ZAV {

namespace {

constexpr int maxPathCandidates = 100;

// The reason the path cannot hold a new folder, empty when it can; a missing path is judged
// by its nearest existing ancestor, since it is created later.
QString checkPathUsable(const QString &path)
{
    if (path.isEmpty())
        return FolderMan::tr("No valid folder selected!");
    const QFileInfo info(path);
    if (FileSystem::fileExists(path, info)) {
        if (!FileSystem::isDir(path, info))
            return FolderMan::tr("The selected path is not a folder!");
        if (!FileSystem::isWritable(path, info) && !Utility::canCreateFileInPath(path))
            return FolderMan::tr("You have no permission to write to the selected folder!");
        return QString();
    }
    const QString parent = QFileInfo(QDir::cleanPath(path)).path();
    if (parent == QDir::cleanPath(path))
        return FolderMan::tr("The selected path does not exist!");
    return checkPathUsable(parent);
}

QString canonicalPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString parent = info.path();
    if (parent == path || QDir::cleanPath(parent) == QDir::cleanPath(path))
        return path;
    return canonicalPath(parent) + QLatin1Char('/') + info.fileName();
}

} // namespace

void FolderMan::trayOverallStatus(const QList<Folder *> &folders, SyncResult::Status *status,
                                  bool *unresolvedConflicts, ProgressInfo **progress)
{
    *status = SyncResult::Undefined;
    *unresolvedConflicts = false;

    if (folders.size() == 1) {
        Folder *folder = folders.constFirst();
        if (!folder)
            return;
        const SyncResult result = folder->syncResult();
        if (folder->syncPaused()) {
            *status = SyncResult::Paused;
        } else {
            const auto own = result.status();
            *status = own == SyncResult::Undefined ? SyncResult::Error
                : own == SyncResult::Problem       ? SyncResult::Success
                                                   : own;
        }
        *unresolvedConflicts = result.hasUnresolvedConflicts();
        *progress = folder->syncEngine().progressInfo();
        return;
    }

    int various = 0, running = 0, good = 0, error = 0, paused = 0;
    for (Folder *folder : folders) {
        if (!folder)
            continue;
        const SyncResult result = folder->syncResult();
        if (folder->syncPaused()) {
            ++paused;
        } else {
            switch (result.status()) {
            case SyncResult::Undefined:
            case SyncResult::NotYetStarted:
                ++various;
                break;
            case SyncResult::SyncPrepare:
            case SyncResult::SyncRunning:
                ++running;
                break;
            case SyncResult::Success:
            case SyncResult::Problem:
                ++good;
                break;
            case SyncResult::Error:
            case SyncResult::SetupError:
                ++error;
                break;
            case SyncResult::SyncAbortRequested:
            case SyncResult::Paused:
                ++paused;
                break;
            }
        }
        if (result.hasUnresolvedConflicts())
            *unresolvedConflicts = true;
        if (error > 0)
            break;
    }
    Q_UNUSED(various)
    if (error > 0)
        *status = SyncResult::Error;
    else if (paused > 0)
        *status = SyncResult::Paused;
    else if (running > 0)
        *status = SyncResult::SyncRunning;
    else if (good > 0)
        *status = SyncResult::Success;
}

QString FolderMan::trayTooltipStatusString(SyncResult::Status syncStatus,
                                           bool hasUnresolvedConflicts, bool paused,
                                           ProgressInfo *progress)
{
    QString text;
    switch (syncStatus) {
    case SyncResult::Undefined:
        text = tr("Undefined state.");
        break;
    case SyncResult::NotYetStarted:
        text = tr("Waiting to start syncing.");
        break;
    case SyncResult::SyncPrepare:
        text = tr("Preparing for sync.");
        break;
    case SyncResult::SyncRunning:
        if (!progress || progress->status() != ProgressInfo::Propagation) {
            text = tr("Sync is running.");
            break;
        }
        {
            const quint64 eta = progress->totalProgress().estimatedEta;
            const bool trusted = progress->trustEta();
            if (progress->totalSize() == 0) {
                const qint64 current = progress->currentFile();
                const qint64 total = qMax(progress->totalFiles(), current);
                if (trusted && eta == 0)
                    text = tr("Syncing %1 of %2 (A few seconds left)").arg(current).arg(total);
                else if (trusted)
                    text = tr("Syncing %1 of %2 (%3 left)")
                               .arg(current)
                               .arg(total)
                               .arg(Utility::durationToDescriptiveString1(eta));
                else
                    text = tr("Syncing %1 of %2").arg(current).arg(total);
            } else {
                const QString size = Utility::octetsToString(progress->totalSize());
                if (trusted && eta == 0)
                    text = tr("Syncing %1 (A few seconds left)").arg(size);
                else if (trusted)
                    text = tr("Syncing %1 (%2 left)")
                               .arg(size, Utility::durationToDescriptiveString1(eta));
                else
                    text = tr("Syncing %1").arg(size);
            }
        }
        break;
    case SyncResult::SyncAbortRequested:
        text = tr("Sync request was cancelled.");
        break;
    case SyncResult::Success:
    case SyncResult::Problem:
        text = hasUnresolvedConflicts ? tr("Sync finished with unresolved conflicts.")
                                      : tr("Last sync was successful.");
        break;
    case SyncResult::Error:
        break;
    case SyncResult::SetupError:
        text = tr("Setup error.");
        break;
    case SyncResult::Paused:
        text = tr("Sync is paused.");
        break;
    }
    if (paused)
        text = tr("%1 (Sync is paused)").arg(text);
    return text;
}

QPair<FolderMan::PathValidityResult, QString>
FolderMan::checkPathValidityForNewFolder(const QString &path, const QUrl &serverUrl) const
{
    QString message;
    {
        Utility::NtfsPermissionLookupRAII permissionLookup;
        message = checkPathUsable(path);
    }
    if (!message.isEmpty()) {
        qCDebug(lcFolderMan) << message << path;
        return {PathIsUnusable, message};
    }

    const auto cs = Utility::fsCasePreserving() ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QString wanted = Utility::trailingSlashPath(QDir::cleanPath(canonicalPath(path)));
    for (const Folder *folder : std::as_const(_folderMap)) {
        const QString folderPath
            = Utility::trailingSlashPath(QDir::cleanPath(canonicalPath(folder->path())));
        const bool same = QString::compare(folderPath, wanted, cs) == 0;
        if (!same && folderPath.startsWith(wanted, cs))
            return {PathHoldsSyncedFolder,
                    tr("The local folder %1 already contains a folder used in a folder sync "
                       "connection. Please pick another one!")
                        .arg(QDir::toNativeSeparators(path))};
        if (!same && wanted.startsWith(folderPath, cs))
            return {PathInsideSyncedFolder,
                    tr("The local folder %1 is already contained in a folder used in a folder "
                       "sync connection. Please pick another one!")
                        .arg(QDir::toNativeSeparators(path))};
        if (same && serverUrl.isValid()) {
            const AccountPtr account = folder->accountState()->account();
            QUrl folderUrl = account->url();
            if (account->credentials())
                folderUrl.setUserName(account->credentials()->user());
            if (serverUrl == folderUrl)
                return {PathAlreadySyncedFromServer,
                        tr("There is already a sync from the server to this local folder. "
                           "Please pick another local folder!")};
        }
    }
    return {PathIsValid, QString()};
}

QString FolderMan::findGoodPathForNewSyncFolder(const QString &basePath, const QUrl &serverUrl,
                                                ExistingPathPolicy policy)
{
    const QString parent = QFileInfo(basePath).dir().canonicalPath();
    if (!parent.isEmpty() && folderForPath(parent))
        return basePath;

    for (int attempt = 1; attempt <= maxPathCandidates; ++attempt) {
        const QString candidate = attempt == 1 ? basePath : basePath + QString::number(attempt);
        if (checkPathValidityForNewFolder(candidate, serverUrl).second.isEmpty()
            && (policy == AcceptExistingPath || !QFileInfo::exists(candidate)))
            return candidate;
    }
    return basePath;
}

bool FolderMan::startFromScratch(const QString &localFolder)
{
    if (localFolder.isEmpty())
        return false;

    const QFileInfo info(localFolder);
    const QString folderPath = QDir::cleanPath(localFolder);
    const QString folderName = QFileInfo(folderPath).fileName();
    QDir parentDir(QFileInfo(folderPath).path());

    if (info.exists()) {
        if (info.isDir()
            && QDir(localFolder)
                   .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                            | QDir::System)) {
            qCDebug(lcFolderMan) << "startFromScratch: Directory is empty!";
            return true;
        }
        if (Folder *folder = folderForPath(localFolder)) {
            if (localFolder.startsWith(folder->path()))
                unregisterFromShell(folder->alias());
            folder->journalDb()->close();
            folder->slotTerminateSync();
        }

        const QString absolute = QFileInfo(folderPath).absoluteFilePath();
        QString backup = absolute + tr(" (backup)");
        for (int attempt = 2; QFileInfo::exists(backup); ++attempt)
            backup = absolute + tr(" (backup %1)").arg(attempt);

        QString error;
        if (!FileSystem::rename(folderPath, backup, &error)) {
            qCWarning(lcFolderMan) << "startFromScratch: Could not rename" << localFolder << "to"
                                   << backup << "error:" << error;
            return false;
        }
    }
    if (!parentDir.mkpath(folderName)) {
        qCWarning(lcFolderMan) << "startFromScratch: Could not mkdir" << localFolder;
        return false;
    }
    return true;
}

} // namespace ZAV
