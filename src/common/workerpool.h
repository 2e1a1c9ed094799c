#pragma once

#include "tarvolib.h"

class QRunnable;

namespace ZAV {

// Where the background work of a run goes (local folder listings, checksums): the
// process-wide thread pool. A test that replays runs event by event queues that work on the
// event loop of the thread that asked for it instead, so that its results arrive in the same
// order every time.
class TARVO_EXPORT WorkerPool
{
public:
    // Runs the runnable and deletes it afterwards when it is set to delete itself.
    static void start(QRunnable *runnable);

    static bool queuesOnEventLoop();
    static void setQueuesOnEventLoop(bool queued);
};

} // namespace ZAV
