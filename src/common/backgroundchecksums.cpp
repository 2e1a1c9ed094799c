/*
 * Hashes a stream of byte pieces for several checksum types, first in the calling thread, later in
 * a thread pool worker. addData() queues pieces and starts a worker when none runs; work() drains
 * the queue, leaves used buffers for takeBuffer() and ends when nothing waits. Owner and worker
 * share one State under its mutex. Types have to be added before the first bytes, and result()
 * answers only while no worker runs.
 */
#include "backgroundchecksums.h"

#include "checksumstream.h"

#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

#include <deque>
#include <vector>

namespace ZAV {

namespace {

constexpr size_t maxSpareBuffers = 8;

} // namespace

struct BackgroundChecksums::State
{
    mutable QMutex mutex;
    // Touched by the worker while it runs, else by the owner's thread; only the owner starts
    // a worker.
    std::vector<std::unique_ptr<ChecksumStream>> streams;
    // Checksums already fetched: their streams are gone, so repeated calls of result() are
    // answered from here.
    QHash<QByteArray, QByteArray> results;
    std::deque<QByteArray> pending;
    // Pieces the worker is through with, for takeBuffer.
    std::vector<QByteArray> spare;
    // Includes the piece being hashed, as it is subtracted only afterwards.
    qint64 pendingBytes = 0;
    qint64 givenBytes = 0;
    bool running = false;
    bool dropped = false;
    bool wasBacklogged = false;
    QObject *receiver = nullptr;
    std::function<void()> notification;

    // With the mutex held: the receiver cannot go while the call is posted, and a posted
    // call goes with it.
    void notifyLocked()
    {
        if (receiver && notification)
            QMetaObject::invokeMethod(receiver, notification, Qt::QueuedConnection);
    }
};

BackgroundChecksums::BackgroundChecksums()
    : _state(std::make_shared<State>())
{ }

BackgroundChecksums::~BackgroundChecksums()
{
    // A busy worker finishes its current piece, then sees dropped and ends; with the receiver
    // cleared its last notification does nothing.
    QMutexLocker locker(&_state->mutex);
    _state->dropped = true;
    _state->pending.clear();
    _state->receiver = nullptr;
    _state->notification = nullptr;
}

bool BackgroundChecksums::addType(const QByteArray &type)
{
    QMutexLocker locker(&_state->mutex);
    // A type added later would miss the bytes already hashed.
    if (_state->givenBytes > 0 || type.isEmpty())
        return false;
    for (const auto &stream : _state->streams) {
        if (stream->type() == type)
            return true;
    }
    auto stream = std::make_unique<ChecksumStream>(type);
    if (!stream->isValid())
        return false;
    _state->streams.push_back(std::move(stream));
    return true;
}

bool BackgroundChecksums::hasType(const QByteArray &type) const
{
    QMutexLocker locker(&_state->mutex);
    for (const auto &stream : _state->streams) {
        if (stream->type() == type)
            return true;
    }
    return _state->results.contains(type);
}

bool BackgroundChecksums::isEmpty() const
{
    QMutexLocker locker(&_state->mutex);
    return _state->streams.empty() && _state->results.isEmpty();
}

void BackgroundChecksums::addData(const QByteArray &data)
{
    if (data.isEmpty())
        return;
    QMutexLocker locker(&_state->mutex);
    // Without a stream nothing is counted, so addType() still works afterwards.
    if (_state->streams.empty())
        return;
    _state->givenBytes += data.size();
    // The total counts, this piece included: of two 600 KiB pieces the first is hashed here, the
    // second goes to the worker. The total never shrinks, so no later piece is hashed here ahead
    // of queued ones.
    if (!_state->running && _state->givenBytes <= inlineLimit) {
        // No worker runs and only this thread starts one, so the streams need no lock.
        locker.unlock();
        for (const auto &stream : _state->streams)
            stream->addData(data.constData(), data.size());
        return;
    }
    _state->pending.push_back(data);
    _state->pendingBytes += data.size();
    if (_state->pendingBytes > backlogLimit)
        _state->wasBacklogged = true;
    if (_state->running)
        return;
    _state->running = true;
    // The captured shared pointer keeps the State alive when the owner goes before the worker
    // ends.
    QThreadPool::globalInstance()->start([state = _state] { work(state); });
}

void BackgroundChecksums::work(const std::shared_ptr<State> &state)
{
    for (;;) {
        QByteArray piece;
        {
            QMutexLocker locker(&state->mutex);
            // The empty queue and the end of running are settled under one lock: addData() either
            // queues in time for this worker or starts a new one, and no piece is stranded.
            if (state->dropped || state->pending.empty()) {
                state->running = false;
                state->wasBacklogged = false;
                state->notifyLocked();
                return;
            }
            piece = state->pending.front();
            state->pending.pop_front();
        }
        // Hashed without the mutex, so the owner can queue further pieces meanwhile.
        for (const auto &stream : state->streams)
            stream->addData(piece.constData(), piece.size());
        QMutexLocker locker(&state->mutex);
        state->pendingBytes -= piece.size();
        // Moved, not copied: the list's copy is then the worker's only one.
        if (state->spare.size() < maxSpareBuffers)
            state->spare.push_back(std::move(piece));
        // Once more than 16 MiB waited, the owner is told a single time when 8 MiB or less remain,
        // not after each piece.
        if (state->wasBacklogged && state->pendingBytes <= backlogLimit / 2) {
            state->wasBacklogged = false;
            state->notifyLocked();
        }
    }
}

QByteArray BackgroundChecksums::takeBuffer(qint64 size)
{
    QMutexLocker locker(&_state->mutex);
    // A spare piece the caller still holds a copy of is not free yet; the caller's own copies
    // are gone by the time it asks for the next buffer.
    for (auto it = _state->spare.begin(); it != _state->spare.end(); ++it) {
        // Enough capacity means that the resize below does not allocate.
        if (it->isDetached() && it->capacity() >= size) {
            QByteArray buffer = std::move(*it);
            _state->spare.erase(it);
            locker.unlock();
            // The buffer still holds bytes of an earlier piece, and a fresh one is uninitialised:
            // the caller has to overwrite all of it.
            buffer.resize(size);
            return buffer;
        }
    }
    locker.unlock();
    return QByteArray(size, Qt::Uninitialized);
}

bool BackgroundChecksums::isBacklogged() const
{
    QMutexLocker locker(&_state->mutex);
    return _state->pendingBytes > backlogLimit;
}

bool BackgroundChecksums::isCaughtUp() const
{
    QMutexLocker locker(&_state->mutex);
    return !_state->running && _state->pending.empty();
}

void BackgroundChecksums::setNotification(QObject *receiver, std::function<void()> notification)
{
    QMutexLocker locker(&_state->mutex);
    _state->receiver = receiver;
    _state->notification = std::move(notification);
}

QByteArray BackgroundChecksums::result(const QByteArray &type)
{
    QMutexLocker locker(&_state->mutex);
    // Asking too early leaves the streams untouched, so a later call can still succeed.
    if (_state->running || !_state->pending.empty())
        return {};
    for (auto it = _state->streams.begin(); it != _state->streams.end(); ++it) {
        if ((*it)->type() == type) {
            _state->results.insert(type, (*it)->result());
            _state->streams.erase(it);
            break;
        }
    }
    return _state->results.value(type);
}

} // namespace ZAV
