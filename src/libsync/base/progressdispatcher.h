#pragma once

#include "tavrelsynclib.h"

#include "base/syncfileitem.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace ZAV {

// The progress of one synchronisation run: its phase, the files and bytes to transfer and
// done, the items in flight, and rate and remaining-time estimates smoothed once a second.
class TAVRELSYNC_EXPORT ProgressInfo : public QObject
{
    Q_OBJECT
public:
    ProgressInfo();
    ~ProgressInfo() override;

    enum Status : qint32 {
        Starting = 0,
        Discovery = 1,
        Reconcile = 2,
        Propagation = 3,
        Done = 4,
    };
    Q_ENUM(Status)

    struct Estimates
    {
        // Units per second.
        qint64 estimatedBandwidth = 0;
        // Milliseconds.
        quint64 estimatedEta = 0;
    };

    // One counter of the run (files or bytes) with its smoothed rate.
    struct TAVRELSYNC_EXPORT Progress
    {
        Estimates estimates() const;

        qint64 completed() const { return _completed; }
        qint64 remaining() const { return _total - _completed; }
        // Never above the total.
        void setCompleted(qint64 completed);
        // Once per estimate tick: folds the units done since the last tick into the rate.
        void update();

        double _progressPerSec = 0.0;
        qint64 _prevCompleted = 0;
        // Start of the smoothing ramp: the first tick takes the raw rate.
        double _initialSmoothing = 1.0;
        qint64 _completed = 0;
        qint64 _total = 0;
    };

    struct ProgressItem
    {
        SyncFileItem _item;
        // Bytes.
        Progress _progress;
    };

    // Back to a new run: phase Starting, counters and items cleared, the timer stopped.
    void reset();

    void startEstimateUpdates();
    bool isUpdatingEstimates() const;

    // Creating or replacing a placeholder, and folders, move no bytes.
    static bool isSizeDependent(const SyncFileItem &item);

    void adjustTotalsForFile(const SyncFileItem &item);
    void setProgressItem(const SyncFileItem &item, qint64 completed);
    void setProgressComplete(const SyncFileItem &item);

    Status status() const { return currentStatus; }
    qint64 totalFiles() const { return filesProgress._total; }
    qint64 completedFiles() const { return filesProgress.completed(); }
    qint64 totalSize() const { return sizeProgress._total; }
    qint64 completedSize() const { return sizeProgress.completed(); }
    // The ordinal of the item being worked on.
    qint64 currentFile() const { return completedFiles() + currentItems.size(); }

    Estimates fileProgress(const SyncFileItem &item) const;
    Estimates totalProgress() const;
    // Milliseconds the rest would take at the best rates seen in this run.
    quint64 optimisticEta() const;
    bool trustEta() const;

    Status currentStatus = Starting;
    // Keyed by the item's path.
    QHash<QString, ProgressItem> currentItems;
    SyncFileItem lastCompletedItem;
    // The folders discovery is reading, shown while discovering.
    QString currentDiscoveredRemoteFolder;
    QString currentDiscoveredLocalFolder;

    // Bytes.
    Progress sizeProgress;
    // Files.
    Progress filesProgress;
    // Bytes of the size-dependent items that have finished.
    qint64 completedJobsSize = 0;
    double maxFilesPerSecond = 10.0;
    double maxBytesPerSecond = 2000000.0;

public slots:
    void updateEstimates();

private:
    void recomputeCompletedSize();

    QTimer estimatesTimer;
};

namespace Progress {

// The words for what was done with the item, and for what is being done.
TAVRELSYNC_EXPORT QString asResultString(const SyncFileItem &item);
TAVRELSYNC_EXPORT QString asActionString(const SyncFileItem &item);

// Every status from FatalError to BlacklistedError.
TAVRELSYNC_EXPORT bool isWarningKind(SyncFileItem::Status kind);
TAVRELSYNC_EXPORT bool isIgnoredKind(SyncFileItem::Status kind);

} // namespace Progress

// The process-wide relay through which folders report progress, finished items, errors and
// conflicts to the desktop program's windows. Lives as long as the process.
class TAVRELSYNC_EXPORT ProgressDispatcher : public QObject
{
    Q_OBJECT
public:
    static ProgressDispatcher *instance();
    ~ProgressDispatcher() override;

signals:
    void progressInfo(const QString &folder, const ZAV::ProgressInfo &progress);
    void itemCompleted(const QString &folder, const ZAV::SyncFileItemPtr &item,
                       ZAV::ErrorCategory category);
    void syncError(const QString &folder, const QString &message, ZAV::ErrorCategory category);
    void addErrorToGui(const QString &folder, ZAV::SyncFileItem::Status status,
                       const QString &errorMessage, const QString &subject,
                       ZAV::ErrorCategory category);
    void folderConflicts(const QString &folder, const QStringList &conflictPaths);

public:
    // Nothing is reported for a run without a folder name.
    void setProgressInfo(const QString &folder, const ProgressInfo &progress);

private:
    explicit ProgressDispatcher(QObject *parent = nullptr);
};

} // namespace ZAV
