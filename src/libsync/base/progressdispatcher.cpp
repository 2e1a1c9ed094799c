/*
 * Counts the files and bytes of a synchronisation run, estimates speed and remaining time, and
 * words what happens to an item for display. Totals have to be added with adjustTotalsForFile
 * before work is reported, because completed counts are capped at them. setProgressItem and
 * setProgressComplete then move items through currentItems and rebuild the byte count, while a
 * one-second timer turns the counters into the smoothed rates that the estimates use.
 * ProgressDispatcher hands the whole state to listeners through a signal.
 */
#include "base/progressdispatcher.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace ZAV {

namespace {

// Items that move nothing and change nothing are not part of the run's progress.
bool shouldCountProgress(const SyncFileItem &item)
{
    // The totals and both progress setters share this filter, so they agree on an item as long as
    // its instruction stays the same.
    const SyncInstructions instruction = item._instruction;
    return instruction != TARVO_INSTRUCTION_NONE && instruction != TARVO_INSTRUCTION_IGNORE
        && instruction != TARVO_INSTRUCTION_ERROR
        && instruction != TARVO_INSTRUCTION_UPDATE_METADATA;
}

} // namespace

QString Progress::asResultString(const SyncFileItem &item)
{
    switch (item._instruction) {
    case TARVO_INSTRUCTION_REMOVE:
        return QCoreApplication::translate("progress", "Deleted");
    case TARVO_INSTRUCTION_RENAME:
    case TARVO_INSTRUCTION_EVAL_RENAME:
        return QCoreApplication::translate("progress", "Moved to %1").arg(item._renameTarget);
    case TARVO_INSTRUCTION_NEW:
    case TARVO_INSTRUCTION_SYNC:
    case TARVO_INSTRUCTION_TYPE_CHANGE:
        // The direction is tested first, so an upload reads "Uploaded" whatever its type.
        if (item._direction == SyncFileItem::Up)
            return QCoreApplication::translate("progress", "Uploaded");
        if (item._type == ItemTypeVirtualFile)
            return QCoreApplication::translate("progress", "Virtual file created");
        if (item._type == ItemTypeVirtualFileDehydration)
            return QCoreApplication::translate("progress", "Replaced by virtual file");
        return QCoreApplication::translate("progress", "Downloaded");
    case TARVO_INSTRUCTION_CONFLICT:
        return QCoreApplication::translate(
            "progress", "Server version downloaded, copied changed local file into conflict file");
    case TARVO_INSTRUCTION_IGNORE:
        return QCoreApplication::translate("progress", "Ignored");
    case TARVO_INSTRUCTION_STAT_ERROR:
        return QCoreApplication::translate("progress", "Filesystem access error");
    case TARVO_INSTRUCTION_ERROR:
        return QCoreApplication::translate("progress", "Error");
    case TARVO_INSTRUCTION_UPDATE_METADATA:
        return QCoreApplication::translate("progress", "Updated local metadata");
    case TARVO_INSTRUCTION_CASE_CLASH_CONFLICT:
        return QCoreApplication::translate(
            "progress",
            "Server version downloaded, copied changed local file into case "
            "conflict conflict file");
    case TARVO_INSTRUCTION_UPDATE_VFS_METADATA:
        return QCoreApplication::translate("progress", "Updated local virtual files metadata");
    case TARVO_INSTRUCTION_NONE:
    case TARVO_INSTRUCTION_EVAL:
        break;
    }
    return QCoreApplication::translate("progress", "Unknown");
}

QString Progress::asActionString(const SyncFileItem &item)
{
    switch (item._instruction) {
    case TARVO_INSTRUCTION_REMOVE:
        return QCoreApplication::translate("progress", "Deleting");
    case TARVO_INSTRUCTION_RENAME:
    case TARVO_INSTRUCTION_EVAL_RENAME:
        return QCoreApplication::translate("progress", "Moving");
    case TARVO_INSTRUCTION_NEW:
    case TARVO_INSTRUCTION_CONFLICT:
    case TARVO_INSTRUCTION_SYNC:
    case TARVO_INSTRUCTION_TYPE_CHANGE:
    case TARVO_INSTRUCTION_CASE_CLASH_CONFLICT:
        if (item._direction != SyncFileItem::Up)
            return QCoreApplication::translate("progress", "Downloading");
        return QCoreApplication::translate("progress", "Uploading");
    case TARVO_INSTRUCTION_IGNORE:
        return QCoreApplication::translate("progress", "Ignoring");
    case TARVO_INSTRUCTION_STAT_ERROR:
    case TARVO_INSTRUCTION_ERROR:
        return QCoreApplication::translate("progress", "Error");
    case TARVO_INSTRUCTION_UPDATE_METADATA:
        return QCoreApplication::translate("progress", "Updating local metadata");
    case TARVO_INSTRUCTION_UPDATE_VFS_METADATA:
        return QCoreApplication::translate("progress", "Updating local virtual files metadata");
    case TARVO_INSTRUCTION_NONE:
    case TARVO_INSTRUCTION_EVAL:
        break;
    }
    return QString();
}

bool Progress::isWarningKind(SyncFileItem::Status kind)
{
    // Relies on the order of the enumerators: a status placed between these two becomes a warning
    // too.
    return kind >= SyncFileItem::FatalError && kind <= SyncFileItem::BlacklistedError;
}

bool Progress::isIgnoredKind(SyncFileItem::Status kind)
{
    return kind == SyncFileItem::FileIgnored;
}

ProgressInfo::Estimates ProgressInfo::Progress::estimates() const
{
    Estimates est;
    est.estimatedBandwidth = static_cast<qint64>(_progressPerSec);
    // A rate of 0 leaves the remaining time at 0, so that value does not tell an unmeasured run
    // from a finished one. Otherwise 600 units left at 250 per second give 2.4, rounded to 2
    // seconds and returned as 2000 ms.
    if (_progressPerSec != 0.0) {
        const double seconds
            = std::round(static_cast<double>(_total - _completed) / _progressPerSec);
        est.estimatedEta = static_cast<quint64>(std::max(seconds, 0.0)) * 1000;
    }
    return est;
}

void ProgressInfo::Progress::setCompleted(qint64 completed)
{
    // The total must be set first, since the cap is taken from it: with a total of 0 nothing
    // counts as done.
    _completed = std::min(completed, _total);
    // When the count goes back, say from 500 to 300, the mark of the last tick comes down with it,
    // so update() sees a difference of 0 and not a negative one.
    _prevCompleted = std::min(_prevCompleted, _completed);
}

void ProgressInfo::Progress::update()
{
    // Exponential smoothing whose weight ramps up from nothing, so that the first ticks
    // follow the measured rate and later ones settle.
    const double oldSmoothing = _initialSmoothing;
    // The old value goes in as 1.0, 0.7, 0.49, so the previous rate weighs 0, 0.27, 0.459 and
    // later nearly 0.9. With a first rate of 100 and 200 units done in the second tick, the new
    // rate is 200 * 0.73 + 100 * 0.27 = 173.
    _initialSmoothing *= 0.7;
    const double smoothing = (1.0 - oldSmoothing) * 0.9;

    const qint64 delta = _completed - _prevCompleted;
    _prevCompleted = _completed;

    _progressPerSec = static_cast<double>(delta) * (1.0 - smoothing) + smoothing * _progressPerSec;
}

ProgressInfo::ProgressInfo()
{
    connect(&estimatesTimer, &QTimer::timeout, this, &ProgressInfo::updateEstimates);
    reset();
}

ProgressInfo::~ProgressInfo() = default;

void ProgressInfo::reset()
{
    currentStatus = Starting;
    currentItems.clear();
    currentDiscoveredRemoteFolder.clear();
    currentDiscoveredLocalFolder.clear();
    sizeProgress = Progress();
    filesProgress = Progress();
    completedJobsSize = 0;
    // Starting values for the best rates and also their lower limit, as updateEstimates only
    // raises them; optimisticEta divides by both, so neither may be 0.
    maxBytesPerSecond = 2000000.0;
    maxFilesPerSecond = 10.0;
    estimatesTimer.stop();
    lastCompletedItem = SyncFileItem();
}

void ProgressInfo::startEstimateUpdates()
{
    // update() takes the units of one tick as units per second, which holds only at an interval of
    // 1000 ms.
    estimatesTimer.start(1000);
}

bool ProgressInfo::isUpdatingEstimates() const
{
    return estimatesTimer.isActive();
}

bool ProgressInfo::isSizeDependent(const SyncFileItem &item)
{
    return !item.isDirectory()
        && (item._instruction == TARVO_INSTRUCTION_CONFLICT
            || item._instruction == TARVO_INSTRUCTION_SYNC
            || item._instruction == TARVO_INSTRUCTION_NEW
            || item._instruction == TARVO_INSTRUCTION_TYPE_CHANGE)
        && !(item._type == ItemTypeVirtualFile || item._type == ItemTypeVirtualFileDehydration);
}

void ProgressInfo::adjustTotalsForFile(const SyncFileItem &item)
{
    if (!shouldCountProgress(item))
        return;

    filesProgress._total += item._affectedItems;
    if (isSizeDependent(item))
        sizeProgress._total += item._size;
}

void ProgressInfo::setProgressItem(const SyncFileItem &item, qint64 completed)
{
    if (!shouldCountProgress(item))
        return;

    ProgressItem &entry = currentItems[item._file];
    entry._item = item;
    entry._progress._total = item._size;
    entry._progress.setCompleted(completed);
    recomputeCompletedSize();

    // Something is in flight again: the last finished item is old news.
    lastCompletedItem = SyncFileItem();
}

void ProgressInfo::setProgressComplete(const SyncFileItem &item)
{
    if (!shouldCountProgress(item))
        return;

    // The entry goes before the recount, so the item is not counted twice: with 60 of 100 bytes in
    // flight, those 60 drop out and the full 100 enter through completedJobsSize.
    currentItems.remove(item._file);
    filesProgress.setCompleted(filesProgress._completed + item._affectedItems);
    if (isSizeDependent(item))
        completedJobsSize += item._size;
    recomputeCompletedSize();
    lastCompletedItem = item;
}

void ProgressInfo::recomputeCompletedSize()
{
    qint64 r = completedJobsSize;
    for (const ProgressItem &i : std::as_const(currentItems)) {
        if (isSizeDependent(i._item))
            r += i._progress._completed;
    }
    sizeProgress.setCompleted(r);
}

ProgressInfo::Estimates ProgressInfo::fileProgress(const SyncFileItem &item) const
{
    const auto it = currentItems.constFind(item._file);
    if (it == currentItems.constEnd())
        return Progress().estimates();
    return it->_progress.estimates();
}

ProgressInfo::Estimates ProgressInfo::totalProgress() const
{
    const Estimates file = filesProgress.estimates();
    if (sizeProgress._total == 0)
        return file;

    const Estimates size = sizeProgress.estimates();

    // Many small files going by quickly while few bytes move: the per-file overhead
    // dominates and the byte-based estimate is too pessimistic, so lean on the estimate
    // from the best rates seen.
    const double filesPerSec = filesProgress._progressPerSec;
    const double bytesPerSec = sizeProgress._progressPerSec;
    // Rises from 0 at half the best file rate to 1 at 80 percent of it: with a best of 10 per
    // second, 5 gives 0, 6.5 gives 0.5 and 8 gives 1.
    const double manyFiles = std::clamp(
        (filesPerSec - 0.5 * maxFilesPerSecond) / ((0.8 - 0.5) * maxFilesPerSecond), 0.0, 1.0);
    // Grows with the byte rate, from 0 at 1 percent of the best to 1 at 10 percent; with a best of
    // 2000000, a rate of 110000 gives 0.5. If manyFiles is 1, the result is then the mean of both
    // time estimates.
    const double slowTransfer = std::clamp(
        (bytesPerSec - 0.01 * maxBytesPerSecond) / ((0.1 - 0.01) * maxBytesPerSecond), 0.0, 1.0);
    const double beOptimistic = manyFiles * (1.0 - slowTransfer);

    Estimates result;
    result.estimatedBandwidth = size.estimatedBandwidth;
    result.estimatedEta
        = static_cast<quint64>(static_cast<double>(optimisticEta()) * beOptimistic
                               + (1.0 - beOptimistic) * static_cast<double>(size.estimatedEta));
    return result;
}

quint64 ProgressInfo::optimisticEta() const
{
    // File time and byte time are added up: 50 files at 10 per second and 4000000 bytes at 2000000
    // per second make 5000 + 2000 = 7000 ms.
    const double files = static_cast<double>(filesProgress.remaining()) / maxFilesPerSecond;
    const double bytes = static_cast<double>(sizeProgress.remaining()) / maxBytesPerSecond;
    return static_cast<quint64>(std::max(files * 1000.0 + bytes * 1000.0, 0.0));
}

bool ProgressInfo::trustEta() const
{
    // False once the estimate reaches 100 times the optimistic time. With nothing left both are 0
    // and the answer is false as well.
    return totalProgress().estimatedEta < 100 * optimisticEta();
}

void ProgressInfo::updateEstimates()
{
    sizeProgress.update();
    filesProgress.update();
    for (ProgressItem &item : currentItems)
        item._progress.update();

    // Taken after the counters' update so that the smoothed rate of this tick counts.
    maxFilesPerSecond = std::max(maxFilesPerSecond, filesProgress._progressPerSec);
    maxBytesPerSecond = std::max(maxBytesPerSecond, sizeProgress._progressPerSec);
}

ProgressDispatcher *ProgressDispatcher::instance()
{
    // Never deleted: senders may report until the very end of the process.
    static ProgressDispatcher *const dispatcher = new ProgressDispatcher;
    return dispatcher;
}

ProgressDispatcher::ProgressDispatcher(QObject *parent)
    : QObject(parent)
{ }

ProgressDispatcher::~ProgressDispatcher() = default;

void ProgressDispatcher::setProgressInfo(const QString &folder, const ProgressInfo &progress)
{
    if (folder.isEmpty())
        return;
    // ProgressInfo is a QObject and cannot be copied, so listeners get the caller's own object by
    // reference, not a snapshot.
    emit progressInfo(folder, progress);
}

} // namespace ZAV
