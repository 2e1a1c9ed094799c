/*
 * Hashes the pieces of a file in order on the global thread pool, so that the caller hands bytes
 * over without waiting for the hash. add() queues a piece and starts a job when none runs; work()
 * drains the queue into the stream. result() and the destructor sleep on the condition until that
 * job has ended.
 */
#include "assemblychecksum.h"

#include "checksumstream.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QWaitCondition>

#include <deque>

namespace FakeServer {

struct AssemblyChecksum::State
{
    struct Piece
    {
        std::shared_ptr<const QByteArray> buffer;
        qint64 offset = 0;
        qint64 size = 0;
    };

    explicit State(const QByteArray &type)
        : stream(type)
    { }

    QMutex mutex;
    QWaitCondition idle;
    // Touched by the worker while it runs, else by the owner.
    ZAV::ChecksumStream stream;
    std::deque<Piece> pending;
    // Set when add() starts a job and cleared when that job ends, so at most one job feeds the
    // stream and the pieces keep their order.
    bool running = false;
    bool dropped = false;
};

AssemblyChecksum::AssemblyChecksum(const QByteArray &type)
    : _type(type)
    , _state(std::make_shared<State>(type))
{ }

AssemblyChecksum::~AssemblyChecksum()
{
    QMutexLocker locker(&_state->mutex);
    _state->dropped = true;
    _state->pending.clear();
    while (_state->running)
        _state->idle.wait(&_state->mutex);
}

void AssemblyChecksum::add(const std::shared_ptr<const QByteArray> &buffer, qint64 offset,
                           qint64 size)
{
    if (size <= 0 || !_state->stream.isValid())
        return;
    QMutexLocker locker(&_state->mutex);
    _state->pending.push_back({buffer, offset, size});
    if (_state->running)
        return;
    _state->running = true;
    // The job holds its own share of the state, so the mutex stays alive until work() has left it.
    QThreadPool::globalInstance()->start([state = _state] { work(state); });
}

void AssemblyChecksum::work(const std::shared_ptr<State> &state)
{
    for (;;) {
        State::Piece piece;
        {
            QMutexLocker locker(&state->mutex);
            if (state->dropped || state->pending.empty()) {
                // Cleared under the lock that add() queues under: a piece added afterwards sees no
                // job and starts one, so none is left waiting.
                state->running = false;
                state->idle.wakeAll();
                return;
            }
            piece = std::move(state->pending.front());
            state->pending.pop_front();
        }
        state->stream.addData(piece.buffer->constData() + piece.offset, piece.size);
    }
}

QByteArray AssemblyChecksum::result()
{
    QMutexLocker locker(&_state->mutex);
    while (_state->running)
        _state->idle.wait(&_state->mutex);
    return _state->stream.result();
}

} // namespace FakeServer
