#include "workerpool.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>

#include <atomic>

namespace ZAV {

namespace {

std::atomic<bool> queued{false};

} // namespace

void WorkerPool::start(QRunnable *runnable)
{
    if (!queued || !QCoreApplication::instance()) {
        QThreadPool::globalInstance()->start(runnable);
        return;
    }
    // A later turn of the main loop runs it, as a worker would report back to it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [runnable] {
            const bool autoDelete = runnable->autoDelete();
            runnable->run();
            if (autoDelete)
                delete runnable;
        },
        Qt::QueuedConnection);
}

bool WorkerPool::queuesOnEventLoop()
{
    return queued;
}

void WorkerPool::setQueuesOnEventLoop(bool queuedOnLoop)
{
    queued = queuedOnLoop;
}

} // namespace ZAV
