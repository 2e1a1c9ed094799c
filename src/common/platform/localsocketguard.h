#pragma once

#include "tarvolib.h"

#include <QString>

#include <optional>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace ZAV::Platform {

// The program's local sockets (single instance, shell extensions, hydration) stand in for
// named pipes that only the user's own session reaches. Here they live in a folder that only
// the user can enter, the socket file itself is owner-only, and each end checks that the
// process at the other end runs as the same user.
class TARVO_EXPORT LocalSocketGuard
{
public:
    // $XDG_RUNTIME_DIR when it is a folder of ours that nobody else may enter, else the
    // user's private temporary folder. Empty when neither can be had.
    static QString socketFolder();

    // The full path of a socket of that name in socketFolder(); empty without a folder.
    static QString socketPath(const QString &name);

    // Listens on socketPath(name) with an owner-only socket file; a stale socket of that name
    // (left by a process that died) is removed first. False when the server cannot listen;
    // the server's error string says why.
    static bool listen(QLocalServer &server, const QString &name);

    // The user id of the process at the other end of a connected socket.
    static std::optional<uid_t> peerUid(const QLocalSocket &socket);
    // Its process id, for sockets that only another thread of this process may use.
    static std::optional<pid_t> peerPid(const QLocalSocket &socket);

    // True when the other end of the connected socket runs as that user.
    static bool isTrustedPeer(const QLocalSocket &socket, uid_t trustedUid);
    // ... as the user of this process.
    static bool isTrustedPeer(const QLocalSocket &socket);
};

} // namespace ZAV::Platform
