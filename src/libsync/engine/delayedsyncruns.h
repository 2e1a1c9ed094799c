#pragma once

#include "tavrelsynclib.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

namespace ZAV {

// The engine's delayed runs: files that cannot be synchronised now but soon (a server lock
// that expires, a file an editor holds open) get a new run after a delay. Requests that fall
// due within about a minute of each other share one single-shot timer; a timer that fires
// asks for a run through syncRunDue. The engine holds one of these for its whole life and
// feeds it what each run's discovery asked for.
class TAVRELSYNC_EXPORT DelayedSyncRuns : public QObject
{
    Q_OBJECT

public:
    // A single-shot timer and the paths whose delayed run it stands for.
    class ScheduledSyncTimer : public QTimer
    {
    public:
        QSet<QString> filePaths;
    };
    using ScheduledSyncTimerPtr = QSharedPointer<ScheduledSyncTimer>;

    struct ScheduledSyncBucket
    {
        qint64 delaySecs = 0;
        QList<QString> filePaths;
    };

    // Requests due within this many seconds of each other share a timer.
    static constexpr qint64 scheduledSyncInterval = 60;

    explicit DelayedSyncRuns(QObject *parent = nullptr);
    ~DelayedSyncRuns() override;

    // The requests (path to delay in seconds) grouped by interval: each bucket fires at the
    // latest delay among its paths. Paths whose current timer already waits at least as long
    // are left out.
    QHash<qint64, ScheduledSyncBucket>
    groupNeededScheduledSyncRuns(const QHash<QString, qint64> &filesNeedingScheduledSync,
                                 qint64 interval) const;

    // A running timer due within half an interval of the wanted delay; one that would fire
    // too early is pushed back to it. Null when there is none.
    ScheduledSyncTimerPtr nearbyScheduledSyncTimer(qint64 scheduledSyncTimerSecs,
                                                   qint64 intervalSecs) const;

    void scheduleFilesDelayedSync(const QHash<QString, qint64> &filesNeedingScheduledSync);
    void unscheduleFilesDelayedSync(const QList<QString> &filesUnscheduleSync);
    void cleanupScheduledSyncTimers();

    // In creation order.
    QList<ScheduledSyncTimerPtr> timers() const { return _delayedRunTimers; }
    ScheduledSyncTimerPtr timerForFile(const QString &path) const
    {
        return _delayedRunTimerByFile.value(path);
    }

    // How long one second of delay lasts; tests shorten it.
    void setMillisecondsPerSecond(qint64 milliseconds) { _millisecondsPerSecond = milliseconds; }
    qint64 millisecondsPerSecond() const { return _millisecondsPerSecond; }

signals:
    // A timer fired: its paths are worth another run now.
    void syncRunDue();

private:
    void onTimerFired(const QWeakPointer<ScheduledSyncTimer> &weakTimer);

    QList<ScheduledSyncTimerPtr> _delayedRunTimers;
    QHash<QString, ScheduledSyncTimerPtr> _delayedRunTimerByFile;
    qint64 _millisecondsPerSecond = 1000;
};

} // namespace ZAV
