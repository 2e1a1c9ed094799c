/*
 * Measures named laps with a monotonic timer and keeps the wall-clock start beside it, so that a
 * lap becomes a date by adding its milliseconds. The validity of _timer is the running state.
 */
#include "stopwatch.h"

namespace ZAV::Utility {

namespace {
const QString stopWatchEndLap = QStringLiteral("_STOPWATCH_END");
}

void StopWatch::start()
{
    _startTime = QDateTime::currentDateTimeUtc();
    _timer.start();
}

quint64 StopWatch::stop()
{
    if (!_timer.isValid())
        start();
    // Must come before invalidate: on a stopped timer addLapTime would start the watch again.
    addLapTime(stopWatchEndLap);
    const auto duration = static_cast<quint64>(_timer.elapsed());
    _timer.invalidate();
    return duration;
}

void StopWatch::reset()
{
    _timer.invalidate();
    _startTime.setMSecsSinceEpoch(0);
    _lapTimes.clear();
}

quint64 StopWatch::addLapTime(const QString &lapName)
{
    if (!_timer.isValid())
        start();
    const auto elapsed = static_cast<quint64>(_timer.elapsed());
    _lapTimes[lapName] = elapsed;
    return elapsed;
}

QDateTime StopWatch::startTime() const
{
    return _startTime;
}

QDateTime StopWatch::timeOfLap(const QString &lapName) const
{
    const quint64 duration = durationOfLap(lapName);
    // A lap stored within the first millisecond has duration 0 and looks the same as a missing
    // one.
    if (duration == 0)
        return {};
    return _startTime.addMSecs(static_cast<qint64>(duration));
}

quint64 StopWatch::durationOfLap(const QString &lapName) const
{
    return _lapTimes.value(lapName, 0);
}

} // namespace ZAV::Utility
