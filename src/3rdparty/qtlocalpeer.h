#pragma once

#include "qtlockedfile.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace SharedTools {

// One named endpoint of the single-instance channel. The process that holds the name's lock
// file is its owner and listens on the name's socket; everybody else may deliver one message
// per connection to it.
//
// A message travels as a 4-byte big-endian length and that many bytes of UTF-8; the receiver
// answers "ack". Connections are read as their data arrives, so a slow, silent or lying peer
// never holds up the main thread, and only the user's own processes are heard.
class QtLocalPeer : public QObject
{
    Q_OBJECT
public:
    // Longer messages are refused on both ends (a command line never comes near it).
    static constexpr quint32 MaxMessageSize = 2 * 1024 * 1024;
    // A connection that brings no data for this long is dropped.
    static constexpr int DefaultReceiveTimeoutMs = 2000;
    // At most this many connections are read at the same time; more are refused.
    static constexpr int MaxPendingConnections = 8;

    // An empty id stands for the program's file path.
    explicit QtLocalPeer(QObject *parent = nullptr, const QString &appId = QString());
    ~QtLocalPeer() override;

    // True when another process owns this name; false when this peer owns it (and listens).
    bool isClient();
    // True when the message was written and "ack" came back in time.
    bool deliverMessage(const QString &message, int timeout, bool block);

    QString applicationId() const;
    QString socketName() const;

    // "qtsingleapplication-<crc16 of the id>-<user id>", both in lower-case hexadecimal.
    static QString sessionScopedName(const QString &id);
    // The lock file that tells whether the owner of that socket name is alive.
    static QString lockFilePath(const QString &socketName);

    void setReceiveTimeout(int milliseconds);

signals:
    // The socket belongs to the peer and is gone soon after; receivers use only the message.
    void messageReceived(const QString &message, QObject *socket);

protected slots:
    void receiveConnection();

private:
    // True once the connection's message was handled (or refused); false while it is incomplete.
    bool readMessage(QLocalSocket *socket);
    void dropConnection(QLocalSocket *socket, const QString &reason);

    QString _id;
    QString _socketName;
    QLocalServer *_server;
    QtLockedFile _lockFile;
    int _receiveTimeoutMs = DefaultReceiveTimeoutMs;
    int _pendingConnections = 0;
};

} // namespace SharedTools
