#pragma once

#include <QBitArray>
#include <QIODevice>
#include <QPointer>
#include <QString>

namespace ZAV {

// One connected shell extension: its connection and the directories it asked about, so that
// state changes reach only the connections that show them. Always held through a shared
// pointer: a job that answers later keeps it alive after its connection has gone, and its
// answer is then dropped.
class SocketListener
{
public:
    explicit SocketListener(QIODevice *socket);

    // Null once the connection's device has been destroyed.
    QIODevice *socket() const { return _socket.data(); }

    // Writes the message as one line. waitForWrite asks the device to hand the bytes on now;
    // it never blocks, so a stalled peer cannot hold up the program.
    void sendMessage(const QString &message, bool waitForWrite = false) const;
    void reportError(const QString &message) const
    {
        sendMessage(QStringLiteral("ERROR:") + message);
    }

    // The directory filter: a directory is marked by two bits of its hash; it may report a
    // directory that was never marked, never the other way round.
    void markDirectory(size_t hash);
    bool mayHaveDirectory(size_t hash) const;

    // The hash of the directory that holds a path ("/" separators).
    static size_t directoryHash(const QString &path);

private:
    QPointer<QIODevice> _socket;
    QBitArray _directoryFilter;
};

} // namespace ZAV
