#pragma once

#include <QtGlobal>

#include <functional>

namespace ZAV {

// The clocks, in milliseconds, that the tray's timed rules read: a steady one for throttles and
// lifetimes (the notification fetch, the notified ids, a lost connection), the wall clock (since
// the epoch) for the times rows show and expire at. Tests put their own in place; an empty
// function brings the real one back.
class TrayClock
{
public:
    static qint64 steadyNowMs();
    static qint64 wallNowMs();

    static void setSteadyClock(std::function<qint64()> clock);
    static void setWallClock(std::function<qint64()> clock);
};

} // namespace ZAV
