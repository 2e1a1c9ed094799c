#pragma once

#include "tarvolib.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>
#include <QString>

namespace ZAV::Utility {

// A lap timer: named laps in milliseconds since the start, with the wall-clock start time
// so that a lap can be turned into a date-time.
class TARVO_EXPORT StopWatch
{
public:
    // Starts (or restarts) the timer and takes the start time.
    void start();
    // Records the lap "_STOPWATCH_END" and stops; starts first when not running.
    quint64 stop();
    // Stops, clears all laps and puts the start time at the epoch.
    void reset();
    // Stores the elapsed time under the name (replacing an earlier lap of that name);
    // starts the watch when it is not running.
    quint64 addLapTime(const QString &lapName);

    QDateTime startTime() const;
    // Start time plus the lap; invalid when the lap took no time or does not exist.
    QDateTime timeOfLap(const QString &lapName) const;
    // 0 when there is no such lap.
    quint64 durationOfLap(const QString &lapName) const;

private:
    QMap<QString, quint64> _lapTimes;
    QDateTime _startTime;
    QElapsedTimer _timer;
};

} // namespace ZAV::Utility
