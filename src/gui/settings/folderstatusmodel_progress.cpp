// The texts of a folder row while its folder syncs, and the writing of the check boxes to the
// folders' journals: the block list, the allow list and the new big folders waiting for the
// user, with the changed paths scheduled for a fresh look.
#include "settings/folderstatusmodel.h"

#include "asserts.h"
#include "base/progressdispatcher.h"
#include "folders/folder.h"
#include "folders/folderman.h"
#include "folderwizard/selectivesyncwidget.h"
#include "utility.h"

#include <QFileInfo>
#include <QSet>
#include <QWidget>

#include <cmath>

namespace ZAV {

namespace {

QSet<QString> toSet(const QStringList &list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

// The folder tree as the block list reads it.
struct SubFolderTree
{
    using Node = const FolderStatusModel::SubFolderInfo *;
    static Qt::CheckState checkState(Node node) { return node->_checkState; }
    static QString path(Node node) { return node->_relativePath; }
    static bool listed(Node node) { return node->_listed; }
    static int childCount(Node node) { return int(node->_subs.size()); }
    static Node child(Node node, int i) { return &node->_subs.at(i); }
};

// A changed choice of subfolders: the folder's running run stops, and the paths are looked at
// again on both sides by the next one.
template<typename Paths>
void rediscover(Folder *folder, const Paths &paths)
{
    if (folder->isBusy())
        folder->slotTerminateSync();
    for (const QString &path : paths) {
        folder->journalDb()->schedulePathForRemoteDiscovery(path);
        folder->schedulePathForLocalDiscovery(path);
    }
}

} // namespace

void FolderStatusModel::slotSetProgress(const ProgressInfo &progress)
{
    // Hidden pages leave the texts alone; the next report they see computes them anew.
    auto *page = qobject_cast<QWidget *>(QObject::parent());
    if (!page || !page->isVisible())
        return;
    auto *f = qobject_cast<Folder *>(sender());
    if (!f)
        return;
    const int row = rootRowOf(f);
    if (row < 0)
        return;
    SubFolderInfo::Progress *pi = &_folders[row]._progress;

    if (progress.status() == ProgressInfo::Starting)
        _etaEverShown = false;

    const QList<int> roles{ItemTextRole, WarningCountRole, Qt::ToolTipRole};
    const auto changed = [&] { emit dataChanged(index(row), index(row), roles); };

    if (progress.status() == ProgressInfo::Discovery) {
        if (!progress.currentDiscoveredRemoteFolder.isEmpty()) {
            pi->overallText = tr("Checking for changes in remote \"%1\"")
                                  .arg(progress.currentDiscoveredRemoteFolder);
            changed();
            return;
        }
        if (!progress.currentDiscoveredLocalFolder.isEmpty()) {
            pi->overallText = tr("Checking for changes in local \"%1\"")
                                  .arg(progress.currentDiscoveredLocalFolder);
            changed();
            return;
        }
    }
    if (progress.status() == ProgressInfo::Reconcile) {
        pi->overallText = tr("Syncing local and remote changes");
        changed();
        return;
    }

    if (!progress.lastCompletedItem.isEmpty()
        && Progress::isWarningKind(progress.lastCompletedItem._status))
        pi->warningCount++;

    computeItemText(progress, pi);
    computeOverallText(progress, pi);
    changed();
}

void FolderStatusModel::computeItemText(const ProgressInfo &progress,
                                        SubFolderInfo::Progress *pi) const
{
    SyncFileItem curItem = progress.lastCompletedItem;
    qint64 done = -1;
    qint64 largest = 0;
    qint64 up = 0;
    qint64 down = 0;
    QStringList names;
    for (const ProgressInfo::ProgressItem &item : progress.currentItems) {
        if (done == -1
            || (ProgressInfo::isSizeDependent(item._item) && largest < item._item._size)) {
            done = item._progress.completed();
            curItem = item._item;
            largest = item._item._size;
        }
        const qint64 rate = progress.fileProgress(item._item).estimatedBandwidth;
        if (item._item._direction == SyncFileItem::Up)
            up += rate;
        else
            down += rate;
        if (names.size() < 2)
            names.append(QStringLiteral("\"%1\"").arg(QFileInfo(item._item._file).fileName()));
    }
    if (done == -1)
        done = curItem._size;

    const QString kind = Progress::asActionString(curItem);
    const QString file = curItem._file;
    QString text;
    if (ProgressInfo::isSizeDependent(curItem)) {
        if (up != 0 || down != 0) {
            text = tr("%1 %2 …",
                      "Example text: \"Uploading foobar.png (1MB of 2MB) time left 2 "
                      "minutes at a rate of 24Kb/s\"")
                       .arg(kind, names.join(QStringLiteral(", ")));
            if (down > 0) {
                text += tr(", ")
                    + tr("Download %1/s", "Example text: \"Download 24Kb/s\"")
                          .arg(Utility::octetsToString(down));
            }
            if (up > 0) {
                text += tr(", ")
                    + tr("Upload %1/s", "Example text: \"Upload 24Kb/s\"")
                          .arg(Utility::octetsToString(up));
            }
        } else {
            text = tr("%1 %2 (%3 of %4)", "Example text: \"Uploading foobar.png (2MB of 2MB)\"")
                       .arg(kind, file, Utility::octetsToString(done),
                            Utility::octetsToString(curItem._size));
        }
    } else if (!kind.isEmpty()) {
        text = tr("%1 %2", "Example text: \"Uploading foobar.png\"").arg(kind, file);
    }
    pi->itemText = text;
}

void FolderStatusModel::computeOverallText(const ProgressInfo &progress,
                                           SubFolderInfo::Progress *pi)
{
    const qint64 completedSize = progress.completedSize();
    const qint64 completedFiles = progress.completedFiles();
    const qint64 currentFile = progress.currentFile();
    const qint64 totalFiles = qMax(currentFile, progress.totalFiles());
    const qint64 totalSize = qMax(completedSize, progress.totalSize());

    QString overall;
    if (totalSize > 0 && completedSize > 0) {
        const QString s1 = Utility::octetsToString(completedSize);
        const QString s2 = Utility::octetsToString(totalSize);
        const quint64 eta = progress.totalProgress().estimatedEta;
        if (!progress.trustEta() || (eta == 0 && !_etaEverShown)) {
            overall
                = tr("%1 of %2, file %3 of %4", "Example text: \"12 MB of 345 MB, file 6 of 7\"")
                      .arg(s1, s2)
                      .arg(currentFile)
                      .arg(totalFiles);
        } else {
            _etaEverShown = true;
            if (eta != 0) {
                overall = tr("%5 left, %1 of %2, file %3 of %4",
                             "Example text: \"5 minutes left, 12 MB of 345 MB, file 6 of 7\"")
                              .arg(s1, s2)
                              .arg(currentFile)
                              .arg(totalFiles)
                              .arg(Utility::durationToDescriptiveString1(eta));
            } else {
                overall = tr("A few seconds left, %1 of %2, file %3 of %4",
                             "Example text: \"A few seconds left, 12 MB of 345 MB, file 6 of 7\"")
                              .arg(s1, s2)
                              .arg(currentFile)
                              .arg(totalFiles);
            }
        }
    } else if (totalFiles > 0 && currentFile > 0) {
        overall = tr("File %1 of %2").arg(currentFile).arg(totalFiles);
    }
    pi->overallText = overall;

    // Every file counts as one byte, so that runs of small files move the bar too.
    int percent = 0;
    if (totalFiles > 0) {
        percent = int(std::round(double(completedSize + completedFiles)
                                 / double(totalSize + totalFiles) * 100.0));
    }
    pi->overallPercent = qBound(0, percent, 100);
}

void FolderStatusModel::slotFolderSyncStateChange(Folder *f)
{
    if (!f)
        return;
    const int row = rootRowOf(f);
    if (row < 0)
        return;
    SubFolderInfo::Progress *pi = &_folders[row]._progress;
    const SyncResult::Status state = f->syncResult().status();

    if (!f->canSync() || state == SyncResult::Success || state == SyncResult::Problem
        || state == SyncResult::Error) {
        *pi = SubFolderInfo::Progress();
    } else if (state == SyncResult::NotYetStarted) {
        FolderMan *folderMan = FolderMan::instance();
        int pos = folderMan ? int(folderMan->scheduleQueue().indexOf(f)) : -1;
        if (folderMan) {
            for (const Folder *other : folderMan->map()) {
                if (other != f && other->isBusy())
                    ++pos;
            }
        }
        *pi = SubFolderInfo::Progress();
        pi->overallText = pos > 0 ? tr("Waiting for %n other folder(s) …", "", pos)
                                  : tr("About to start syncing");
    } else if (state == SyncResult::SyncPrepare) {
        *pi = SubFolderInfo::Progress();
        pi->overallText = tr("Preparing to sync …");
    }
    refreshConflictsLeft(f);

    for (int r = 0; r < _folders.size(); ++r) {
        if (_folders.at(r)._folder == f)
            emit dataChanged(index(r), index(r), {});
    }

    if (f->syncResult().folderStructureWasChanged()
        && (state == SyncResult::Success || state == SyncResult::Problem))
        reloadSubfolders(index(row));
}

void FolderStatusModel::slotFolderScheduleQueueChanged()
{
    if (FolderMan *folderMan = FolderMan::instance()) {
        const Folder::Map folders = folderMan->map();
        for (Folder *f : folders)
            slotFolderSyncStateChange(f);
    }
}

void FolderStatusModel::slotNewBigFolder()
{
    auto *folder = qobject_cast<Folder *>(sender());
    if (!ASSERT(folder))
        return;
    const int row = rootRowOf(folder);
    if (row < 0)
        return;
    const QModelIndex rootIndex = index(row);
    reloadSubfolders(rootIndex);
    emit suggestExpand(rootIndex);
    emit dirtyChanged();
}

// ---- applying the check boxes

void FolderStatusModel::slotApplySelectiveSync()
{
    for (const SubFolderInfo &node : std::as_const(_folders)) {
        Folder *f = node._folder;
        SyncJournalDb *journal = f->journalDb();
        if (!node._listed) {
            journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList, {});
            continue;
        }

        bool ok = false;
        const QStringList oldBlockList
            = journal->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok);
        if (!ok) {
            qCWarning(lcFolderStatus) << "Could not read selective sync list from db.";
            continue;
        }
        const QStringList blockList
            = SelectiveSync::blockList(SubFolderTree(), &node, oldBlockList);
        journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, blockList);

        bool undecidedOk = false;
        const QStringList undecided = journal->getSelectiveSyncList(
            SyncJournalDb::SelectiveSyncUndecidedList, &undecidedOk);
        const QSet<QString> blockSet = toSet(blockList);
        const QSet<QString> oldBlockSet = toSet(oldBlockList);
        const QSet<QString> toAllow = (oldBlockSet + toSet(undecided)) - blockSet;
        if (!toAllow.isEmpty()) {
            bool allowOk = false;
            QStringList allowList
                = journal->getSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList, &allowOk);
            if (allowOk) {
                allowList += QStringList(toAllow.cbegin(), toAllow.cend());
                journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList, allowList);
            }
        }
        journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList, {});

        const QSet<QString> changes = (oldBlockSet - blockSet) + (blockSet - oldBlockSet);
        if (!changes.isEmpty()) {
            rediscover(f, changes);
            if (FolderMan *folderMan = FolderMan::instance())
                folderMan->scheduleFolderForImmediateSync(f);
        }
    }
    resetFolders();
}

void FolderStatusModel::slotSyncAllPendingBigFolders()
{
    for (const SubFolderInfo &node : std::as_const(_folders)) {
        Folder *f = node._folder;
        SyncJournalDb *journal = f->journalDb();
        if (!node._listed) {
            journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList, {});
            continue;
        }

        bool ok = false;
        const QStringList undecided
            = journal->getSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList, &ok);
        if (!ok) {
            qCWarning(lcFolderStatus) << "Could not read selective sync list from db.";
            return;
        }
        if (undecided.isEmpty())
            continue;

        QStringList blockList
            = journal->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok);
        if (!ok) {
            qCWarning(lcFolderStatus) << "Could not read selective sync list from db.";
            return;
        }
        for (const QString &path : undecided)
            blockList.removeAll(path);
        journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, blockList);

        QStringList allowList
            = journal->getSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList, &ok);
        if (!ok) {
            qCWarning(lcFolderStatus) << "Could not read selective sync list from db.";
            return;
        }
        allowList += undecided;
        journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList, allowList);

        journal->setSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList, {});
        rediscover(f, undecided);
        if (FolderMan *folderMan = FolderMan::instance())
            folderMan->scheduleFolder(f);
    }
    resetFolders();
}

void FolderStatusModel::slotSyncNoPendingBigFolders()
{
    for (const SubFolderInfo &node : std::as_const(_folders))
        node._folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncUndecidedList,
                                                        {});
    resetFolders();
}

} // namespace ZAV
