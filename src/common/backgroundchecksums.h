#pragma once

#include "tarvolib.h"

#include <QByteArray>

#include <functional>
#include <memory>

class QObject;

namespace ZAV {

// Content checksums of bytes that pass by anyway (a download on its way to the disk), of one
// or more types. The first bytes are hashed at once by the caller; from then on the pieces
// go to a worker of the global thread pool, which hashes them while the caller goes on
// moving the next ones: hashing a large file in line took as long as its transfer.
//
// The pieces are shared, not copied: the caller must not write into a piece it has given.
// At most backlogLimit bytes wait for the worker; the caller holds back further pieces
// while isBacklogged() is true, and hears through the notification once the worker has made
// room again or has caught up with everything.
class TARVO_EXPORT BackgroundChecksums
{
public:
    BackgroundChecksums();
    // Drops what is still waiting; a worker still hashing ends by itself.
    ~BackgroundChecksums();

    BackgroundChecksums(const BackgroundChecksums &) = delete;
    BackgroundChecksums &operator=(const BackgroundChecksums &) = delete;

    // Adds a checksum of the type before the first bytes; false for a type no checksum is
    // known for, or after bytes were given.
    bool addType(const QByteArray &type);
    bool hasType(const QByteArray &type) const;
    bool isEmpty() const;

    // The next bytes for every checksum.
    void addData(const QByteArray &data);

    // A buffer of the size for the next piece: one the worker is through with when there is
    // one, so that a long transfer does not allocate (and fault in) fresh memory per piece.
    QByteArray takeBuffer(qint64 size);

    // Whether more than the backlog limit waits for the worker.
    bool isBacklogged() const;
    // Whether every byte given so far went into the checksums.
    bool isCaughtUp() const;

    // Called on the receiver's thread (through its event loop) when the worker has made room
    // below half the limit or has caught up; never after this object went. The receiver
    // outlives this object (its owner, say) or is set to null before it goes.
    void setNotification(QObject *receiver, std::function<void()> notification);

    // The checksum of the type over all bytes given, once caught up; empty for a type not
    // added, or when not caught up.
    QByteArray result(const QByteArray &type);

    static constexpr qint64 backlogLimit = 16 * 1024 * 1024;
    // Bytes hashed in the caller's thread before the worker takes over: small files never
    // wait for a thread.
    static constexpr qint64 inlineLimit = 1024 * 1024;

private:
    struct State;
    static void work(const std::shared_ptr<State> &state);

    std::shared_ptr<State> _state;
};

} // namespace ZAV
