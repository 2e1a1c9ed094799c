#pragma once

#include "propagation/propagateitemjob.h"

#include <QLoggingCategory>

namespace ZAV {

class SyncJournalFileRecord;
class Vfs;

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPropagateLocalRemove) TAVRELSYNC_EXPORT
    Q_DECLARE_LOGGING_CATEGORY(lcPropagateLocalMkdir) TAVRELSYNC_EXPORT
    Q_DECLARE_LOGGING_CATEGORY(lcPropagateLocalRename)

    // The jobs that carry out on the local disk what the server decided. None of them talks to
    // the server; each keeps the journal in step with the disk and finishes within its start.

    // Deletes a file or a folder tree that was deleted on the server, or moves it to the trash.
    class TAVRELSYNC_EXPORT PropagateLocalRemove : public PropagateItemJob
{
    Q_OBJECT

public:
    PropagateLocalRemove(TesselPropagator *propagator, const SyncFileItemPtr &item);
    ~PropagateLocalRemove() override;

public slots:
    void start() override;

private:
    // Removes the item's folder tree (path relative to it); on failure the journal loses the
    // records of what did go, and _error lists what did not.
    bool removeRecursively(const QString &path);
    // The first entry at the item's place that discovery did not see as it is now: a file that
    // changed since its journal record, one the journal does not know that would not go with
    // its folder, or an entry of the other type. Empty when there is none.
    QString changedSinceDiscovery(const QString &filename) const;
    bool goesWithItsFolder(const QString &path, const QString &recordPath) const;
    // Where the item's record is now: where a folder renamed earlier in the run took it, or
    // still at the old place when that folder's move leaves the records inside to their items.
    QString recordPath() const;
    // The steps of start; a step that returns false has ended the job.
    bool mayRemove(const QString &filename);
    bool removeFromDisk(const QString &filename);
    void keepOnlyHeld(const QString &filename);
    bool removeAllBut(const QString &relative, const QStringList &held);
    void noteHeld(const QStringList &sources);
    bool isHeld(const QString &below) const;

    // The old places below the folder (with a leading '/') of moves that wait for a case
    // clash, and the first of them by its journal path: the folder stays for them.
    QStringList _heldBelow;
    QString _heldName;
    QString _error;
    bool _moveToTrash = false;
};

// Creates a folder that appeared on the server.
class TAVRELSYNC_EXPORT PropagateLocalMkdir : public PropagateItemJob
{
    Q_OBJECT

public:
    PropagateLocalMkdir(TesselPropagator *propagator, const SyncFileItemPtr &item);
    ~PropagateLocalMkdir() override;

    // A file at the folder's path (it was a file before) may be deleted first.
    void setFileInTheWay(bool fileInTheWay) { _deleteExistingFile = fileInTheWay; }

public slots:
    void start() override;

private:
    void startLocalMkdir();
    // The steps of startLocalMkdir; a step that returns false has ended the job.
    bool clearFileInTheWay(const QString &newDirStr);
    bool recordNewFolder();

    bool _deleteExistingFile = false;
};

// Renames or moves a local file or folder that was renamed on the server.
class TAVRELSYNC_EXPORT PropagateLocalRename : public PropagateItemJob
{
    Q_OBJECT

public:
    PropagateLocalRename(TesselPropagator *propagator, const SyncFileItemPtr &item);
    ~PropagateLocalRename() override;

    // A folder moves everything below it: nothing else may run meanwhile.
    JobParallelism parallelism() const override
    {
        return _item->isDirectory() ? WaitForFinished : FullParallelism;
    }

public slots:
    void start() override;

private:
    // False, with the job done, when the journal failed; the record deleted goes to
    // deletedRecord when one is given.
    bool deleteOldDbRecord(const QString &fileName, SyncJournalFileRecord *deletedRecord = nullptr);

    // The steps of start; a step that returns false has ended the job.
    static PinState pinStateBeforeRename(Vfs *vfs, const QString &previousNameInDb);
    bool renameOnDisk(const QString &existingFile, const QString &targetFile,
                      const QString &previousNameInDb);
    void reportCaseClashAtTarget(const QString &existingFile);
    bool recordFileRename(const SyncJournalFileRecord &oldRecord);
    bool recordFolderRename(const QString &recordsBelow);
    bool moveRecordBelow(const QString &oldFileName, const QString &newFileName);
};

} // namespace ZAV
