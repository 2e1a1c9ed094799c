/*
 * Picks the folder for local sockets, listens there and identifies the process at the other end of
 * a connection. A missing folder travels as an empty string from socketFolder() through
 * socketPath() to listen(), and the peer checks all rest on one SO_PEERCRED query. The class keeps
 * no state, so the folder is worked out anew on each call.
 */
#include "localsocketguard.h"

#include "usertempdir.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAV::Platform {

namespace {

// The runtime folder is the user's alone only when it is a real folder of ours without any
// access for group or others; otherwise somebody else could place or read sockets there.
bool isPrivateFolder(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    struct stat st
    { };
    // lstat() does not follow a link at the path itself, so a symbolic link fails the S_ISDIR test
    // below even when its target would pass.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::optional<struct ucred> peerCredentials(const QLocalSocket &socket)
{
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return std::nullopt;
    struct ucred credentials
    { };
    socklen_t length = sizeof(credentials);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length)
            != 0
        || length != sizeof(credentials))
        return std::nullopt;
    return credentials;
}

} // namespace

QString LocalSocketGuard::socketFolder()
{
    // Cleaning also drops a trailing slash, with which lstat() would follow a link. An unset
    // variable stays empty and is turned down by isPrivateFolder().
    const QString runtime = QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (isPrivateFolder(runtime))
        return runtime;
    return userTempPath();
}

QString LocalSocketGuard::socketPath(const QString &name)
{
    const QString folder = socketFolder();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + name;
}

bool LocalSocketGuard::listen(QLocalServer &server, const QString &name)
{
    const QString path = socketPath(name);
    if (path.isEmpty())
        return server.listen(QString()); // fails, and leaves the server's error for the caller
    // The access option takes effect when the socket is created, so it has to be set before
    // listen().
    server.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    return server.listen(path);
}

std::optional<uid_t> LocalSocketGuard::peerUid(const QLocalSocket &socket)
{
    const std::optional<struct ucred> credentials = peerCredentials(socket);
    if (!credentials)
        return std::nullopt;
    return credentials->uid;
}

std::optional<pid_t> LocalSocketGuard::peerPid(const QLocalSocket &socket)
{
    const std::optional<struct ucred> credentials = peerCredentials(socket);
    if (!credentials)
        return std::nullopt;
    return credentials->pid;
}

bool LocalSocketGuard::isTrustedPeer(const QLocalSocket &socket, uid_t trustedUid)
{
    const std::optional<uid_t> uid = peerUid(socket);
    // A peer whose credentials cannot be read counts as not trusted.
    return uid && *uid == trustedUid;
}

bool LocalSocketGuard::isTrustedPeer(const QLocalSocket &socket)
{
    return isTrustedPeer(socket, ::geteuid());
}

} // namespace ZAV::Platform
