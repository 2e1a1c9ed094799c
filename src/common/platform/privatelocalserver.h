#pragma once

#include "tarvolib.h"

#include <QLocalServer>
#include <QString>

#include <sys/types.h>

namespace ZAV::Platform {

// The folder the program's local sockets live in: $XDG_RUNTIME_DIR when it is a folder of the
// calling user that nobody else may enter, else the user's private temporary folder. Empty
// when neither can be had.
TARVO_EXPORT QString privateSocketFolder();

// A local server that only the calling user can reach: its socket lies in the private socket
// folder, the socket file is owner-only, and every peer's credentials (SO_PEERCRED) are checked
// before a connection is handed out. A peer of another user, or of another process where only
// this process may connect, is closed at once and never seen by the owner.
class TARVO_EXPORT PrivateLocalServer : public QLocalServer
{
    Q_OBJECT

public:
    enum class AllowedPeers {
        SameUser, // any process of the calling user
        SameProcess, // only this process (its other threads)
    };

    explicit PrivateLocalServer(QObject *parent = nullptr);
    ~PrivateLocalServer() override;

    void setAllowedPeers(AllowedPeers peers) { _allowedPeers = peers; }
    AllowedPeers allowedPeers() const { return _allowedPeers; }

    // Listens on the name inside the private socket folder. A socket file of that name that no
    // server answers on any more (a crashed owner) is replaced; a live one is not.
    bool listenPrivately(const QString &name);

    // Where a client connects to for a server of that name; empty without a private folder.
    static QString socketPath(const QString &name);

    // The credentials of the other end of a connected local socket; false when the system
    // does not tell them.
    static bool peerCredentials(qintptr socketDescriptor, uid_t *uid, pid_t *pid);
    // Whether the other end of a connected socket runs as the calling user (and, when asked,
    // in this process). Clients use it to check the server they reached.
    static bool peerIsAllowed(qintptr socketDescriptor, AllowedPeers peers);

    // How many connections were refused for their peer.
    int refusedPeerCount() const { return _refusedPeers; }

protected:
    void incomingConnection(quintptr socketDescriptor) override;

private:
    AllowedPeers _allowedPeers = AllowedPeers::SameUser;
    int _refusedPeers = 0;
};

} // namespace ZAV::Platform
