/*
 * Turns per-file delays into as few timers as it can and reports a fired timer as a request for a
 * run. scheduleFilesDelayedSync first buckets the requests by delay, then hangs each bucket on a
 * running timer that falls due close by, or creates one. The list holds the timers, and the map
 * leads from a path to the timer now responsible for it; both share strong pointers, so a timer
 * goes once neither holds it. Stopped and emptied timers leave the list in
 * cleanupScheduledSyncTimers, after a timer fires or paths are unscheduled.
 */
#include "engine/delayedsyncruns.h"

#include <QDateTime>
#include <QLoggingCategory>

namespace ZAV {

namespace {
// The engine's own category: these lines belong to its runs.
Q_LOGGING_CATEGORY(lcDelayedSyncRuns, "brennicdrive.sync.engine", QtInfoMsg)
} // namespace

DelayedSyncRuns::DelayedSyncRuns(QObject *parent)
    : QObject(parent)
{ }

DelayedSyncRuns::~DelayedSyncRuns() = default;

QHash<qint64, DelayedSyncRuns::ScheduledSyncBucket> DelayedSyncRuns::groupNeededScheduledSyncRuns(
    const QHash<QString, qint64> &filesNeedingScheduledSync, qint64 interval) const
{
    QHash<qint64, ScheduledSyncBucket> buckets;
    // The interval divides below, so zero must not get past this check; the empty result makes the
    // caller schedule nothing.
    if (filesNeedingScheduledSync.isEmpty() || interval <= 0)
        return buckets;

    for (auto it = filesNeedingScheduledSync.cbegin(); it != filesNeedingScheduledSync.cend();
         ++it) {
        const QString &path = it.key();
        const qint64 delay = it.value();

        // A timer that waits at least as long already covers this request.
        if (const auto timer = _delayedRunTimerByFile.value(path);
            timer && timer->interval() / _millisecondsPerSecond >= delay)
            continue;

        // Whole division makes fixed slots: with an interval of 60, delays of 10 and 50 share key
        // 0, while 59 and 61 get keys 0 and 1. Such neighbours still meet later, when the second
        // bucket finds the first one's timer through nearbyScheduledSyncTimer.
        const qint64 key = delay / interval;
        auto bucket = buckets.find(key);
        if (bucket == buckets.end()) {
            buckets.insert(key, ScheduledSyncBucket{delay, {path}});
        } else {
            // Paths at 10 and 50 seconds leave the bucket at 50, whichever the hash yields first.
            bucket->delaySecs = std::max(bucket->delaySecs, delay);
            bucket->filePaths.append(path);
        }
    }
    return buckets;
}

DelayedSyncRuns::ScheduledSyncTimerPtr
DelayedSyncRuns::nearbyScheduledSyncTimer(qint64 scheduledSyncTimerSecs, qint64 intervalSecs) const
{
    const qint64 scheduledSyncTimerMsecs = scheduledSyncTimerSecs * _millisecondsPerSecond;
    const qint64 halfIntervalMsecs = intervalSecs * _millisecondsPerSecond / 2;

    for (const auto &timer : _delayedRunTimers) {
        // A timer that has fired or stopped has no remaining time to compare.
        if (!timer || !timer->isActive())
            continue;

        const qint64 timerRemainingMsecs = timer->remainingTime();
        const qint64 difference = timerRemainingMsecs - scheduledSyncTimerMsecs;
        // Both bounds are exclusive: with an interval of 60 seconds the timer must be less than
        // half a minute away on either side. The first match in creation order is taken, not the
        // closest one.
        if (difference <= -halfIntervalMsecs || difference >= halfIntervalMsecs)
            continue;

        // Firing early would find the file still blocked; firing a little late is fine.
        if (difference < 0) {
            // A timer with 50 seconds left and a wanted delay of 70 differ by -20 seconds, so it
            // starts again at 70. Paths already on it wait longer too, and its interval becomes
            // the new delay, which groupNeededScheduledSyncRuns compares with.
            timer->start(static_cast<int>(scheduledSyncTimerMsecs));
            qCDebug(lcDelayedSyncRuns) << "Delayed sync timer with remaining time"
                                       << timerRemainingMsecs / _millisecondsPerSecond << "by"
                                       << (-difference) / _millisecondsPerSecond
                                       << "seconds due to nearby new sync run needed.";
        }
        return timer;
    }
    return {};
}

void DelayedSyncRuns::scheduleFilesDelayedSync(
    const QHash<QString, qint64> &filesNeedingScheduledSync)
{
    if (filesNeedingScheduledSync.isEmpty())
        return;

    const auto buckets
        = groupNeededScheduledSyncRuns(filesNeedingScheduledSync, scheduledSyncInterval);
    qCDebug(lcDelayedSyncRuns) << "Active scheduled sync run timers:" << _delayedRunTimers.size();

    for (const auto &bucket : buckets) {
        const qint64 delay = bucket.delaySecs;
        const qint64 dueTime = QDateTime::currentSecsSinceEpoch() + delay;

        if (const auto nearbyTimer = nearbyScheduledSyncTimer(delay, scheduledSyncInterval)) {
            for (const auto &path : bucket.filePaths) {
                nearbyTimer->filePaths.insert(path);
                _delayedRunTimerByFile.insert(path, nearbyTimer);
            }
            qCInfo(lcDelayedSyncRuns)
                << "Using a nearby scheduled sync run at:" << dueTime
                << "for files:" << bucket.filePaths
                << "this timer is now resoponsible for files:" << nearbyTimer->filePaths;
            continue;
        }

        qCInfo(lcDelayedSyncRuns) << "Will have a new sync run in" << delay << "seconds, at"
                                  << dueTime << "for files:" << bucket.filePaths;

        // Deleted later: the last reference may go while the timer emits.
        ScheduledSyncTimerPtr timer(new ScheduledSyncTimer, &QObject::deleteLater);
        timer->setSingleShot(true);
        // A strong pointer captured here would sit in the timer's own connection and keep the
        // timer alive for good.
        const QWeakPointer<ScheduledSyncTimer> weakTimer = timer;
        connect(timer.data(), &QTimer::timeout, this,
                [this, weakTimer] { onTimerFired(weakTimer); });
        for (const auto &path : bucket.filePaths) {
            timer->filePaths.insert(path);
            _delayedRunTimerByFile.insert(path, timer);
        }
        timer->start(static_cast<int>(delay * _millisecondsPerSecond));
        _delayedRunTimers.append(timer);
    }
}

void DelayedSyncRuns::unscheduleFilesDelayedSync(const QList<QString> &filesUnscheduleSync)
{
    if (filesUnscheduleSync.isEmpty())
        return;

    for (const auto &path : filesUnscheduleSync) {
        // The path leaves the map too: a later request for it must not be measured against
        // a timer that no longer runs for it.
        const auto timer = _delayedRunTimerByFile.take(path);
        if (!timer)
            continue;
        timer->filePaths.remove(path);
        const auto elapsingAt = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch()
                                                               + timer->remainingTime());
        qCInfo(lcDelayedSyncRuns) << "Removed" << path << "from sync run timer elapsing at"
                                  << elapsingAt
                                  << "this timer is still running for files:" << timer->filePaths;
    }
    // Runs after the loop, so timers that have just lost their last path are stopped instead of
    // asking for a needless run.
    cleanupScheduledSyncTimers();
}

void DelayedSyncRuns::cleanupScheduledSyncTimers()
{
    qCDebug(lcDelayedSyncRuns) << "Beginning scheduled sync timer cleanup.";

    for (auto it = _delayedRunTimers.begin(); it != _delayedRunTimers.end();) {
        const auto &timer = *it;
        if (!timer) {
            qCInfo(lcDelayedSyncRuns) << "Erasing a null scheduled sync run timer.";
            it = _delayedRunTimers.erase(it);
        } else if (timer->filePaths.isEmpty() || !timer->isActive()) {
            qCInfo(lcDelayedSyncRuns)
                << "Stopping and erasing an expired/empty scheduled sync run timer.";
            // The reference points into the list entry, so the timer must be stopped before erase
            // drops that entry.
            timer->stop();
            it = _delayedRunTimers.erase(it);
        } else {
            ++it;
        }
    }
}

void DelayedSyncRuns::onTimerFired(const QWeakPointer<ScheduledSyncTimer> &weakTimer)
{
    // The strong reference keeps the timer alive while the cleanup below takes it off the list.
    const auto timer = weakTimer.toStrongRef();
    if (!timer)
        return;

    qCInfo(lcDelayedSyncRuns) << "Rescanning now that delayed sync run is scheduled for:"
                              << timer->filePaths;
    // The paths leave the map before the signal: a request made during it would otherwise count as
    // covered by this spent timer. A single-shot timer is inactive once it fires, so the cleanup
    // then removes it.
    for (const auto &path : std::as_const(timer->filePaths))
        _delayedRunTimerByFile.remove(path);
    emit syncRunDue();
    cleanupScheduledSyncTimers();
}

} // namespace ZAV
