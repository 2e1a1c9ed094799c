/*
 * Serves two millisecond clocks, each from its replacement function if one is set and from Qt
 * otherwise.
 */
#include "tray/trayclock.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace ZAV {

namespace {

// A function-local static is built on first use, whatever the order of static initialisation.
std::function<qint64()> &steadyClock()
{
    static std::function<qint64()> clock;
    return clock;
}

std::function<qint64()> &wallClock()
{
    static std::function<qint64()> clock;
    return clock;
}

} // namespace

qint64 TrayClock::steadyNowMs()
{
    if (steadyClock())
        return steadyClock()();
    // Starts at the first real reading, so only differences between readings carry meaning.
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

qint64 TrayClock::wallNowMs()
{
    return wallClock() ? wallClock()() : QDateTime::currentMSecsSinceEpoch();
}

void TrayClock::setSteadyClock(std::function<qint64()> clock)
{
    steadyClock() = std::move(clock);
}

void TrayClock::setWallClock(std::function<qint64()> clock)
{
    wallClock() = std::move(clock);
}

} // namespace ZAV
