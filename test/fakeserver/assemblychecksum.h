#pragma once

#include <QByteArray>

#include <memory>

namespace FakeServer {

// The checksum of the file an upload folder puts together, computed on a worker thread while
// its chunks arrive, as a real server checks them away from the threads that answer requests:
// hashed on the handler's thread, each chunk of a large upload held up the answers to every
// other connection (and so the client's next chunks) for as long as it took.
//
// The bytes are given in the file's order; they are read from the shared buffer, which the
// caller must not write into where it has given bytes until result() or destruction.
class AssemblyChecksum
{
public:
    // An unknown type hashes nothing and gives no result.
    explicit AssemblyChecksum(const QByteArray &type);
    // Drops what waits and returns once the worker no longer reads the buffer.
    ~AssemblyChecksum();

    AssemblyChecksum(const AssemblyChecksum &) = delete;
    AssemblyChecksum &operator=(const AssemblyChecksum &) = delete;

    QByteArray type() const { return _type; }
    // The next size bytes of the file, at offset in buffer.
    void add(const std::shared_ptr<const QByteArray> &buffer, qint64 offset, qint64 size);
    // The checksum (lowercase hex) over every byte given, once the worker has hashed them; null
    // for an unknown type. Blocks until then.
    QByteArray result();

private:
    struct State;
    static void work(const std::shared_ptr<State> &state);

    QByteArray _type;
    std::shared_ptr<State> _state;
};

} // namespace FakeServer
