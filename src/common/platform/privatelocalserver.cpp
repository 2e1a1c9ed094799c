#include "privatelocalserver.h"

#include "usertempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLoggingCategory>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAV::Platform {

Q_LOGGING_CATEGORY(lcPrivateLocalServer, "brennicdrive.sync.platform.localserver", QtInfoMsg)

namespace {

// How long a probe of a left-over socket file may take before it counts as dead.
constexpr int staleProbeMs = 500;

bool isPrivateFolderOfUser(const QString &path)
{
    struct stat st
    { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

QString privateSocketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolderOfUser(runtime))
        return QDir::cleanPath(runtime);
    return userTempPath();
}

PrivateLocalServer::PrivateLocalServer(QObject *parent)
    : QLocalServer(parent)
{
    setSocketOptions(QLocalServer::UserAccessOption);
}

PrivateLocalServer::~PrivateLocalServer() = default;

QString PrivateLocalServer::socketPath(const QString &name)
{
    const QString folder = privateSocketFolder();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + name;
}

bool PrivateLocalServer::listenPrivately(const QString &name)
{
    const QString path = socketPath(name);
    if (path.isEmpty()) {
        qCWarning(lcPrivateLocalServer) << "No private folder for the local socket" << name;
        return false;
    }
    // With owner-only access the toolkit puts the new socket in place of whatever file has the
    // name, so a live server would lose its name without noticing: ask first. A socket file of
    // a server that is gone would block the name for ever, so that one is replaced.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(staleProbeMs)) {
            probe.abort();
            qCWarning(lcPrivateLocalServer) << "Another server listens on" << path;
            return false;
        }
        QLocalServer::removeServer(path);
    }
    return listen(path);
}

bool PrivateLocalServer::peerCredentials(qintptr socketDescriptor, uid_t *uid, pid_t *pid)
{
    struct ucred credentials
    { };
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof(credentials)) {
        return false;
    }
    if (uid)
        *uid = credentials.uid;
    if (pid)
        *pid = credentials.pid;
    return true;
}

bool PrivateLocalServer::peerIsAllowed(qintptr socketDescriptor, AllowedPeers peers)
{
    uid_t uid = 0;
    pid_t pid = 0;
    if (!peerCredentials(socketDescriptor, &uid, &pid))
        return false;
    if (uid != ::geteuid())
        return false;
    return peers == AllowedPeers::SameUser || pid == ::getpid();
}

void PrivateLocalServer::incomingConnection(quintptr socketDescriptor)
{
    if (!peerIsAllowed(qintptr(socketDescriptor), _allowedPeers)) {
        uid_t uid = 0;
        pid_t pid = 0;
        peerCredentials(qintptr(socketDescriptor), &uid, &pid);
        qCWarning(lcPrivateLocalServer)
            << "Refused a connection to" << fullServerName() << "from uid" << uid << "pid" << pid;
        ++_refusedPeers;
        ::close(int(socketDescriptor));
        return;
    }
    QLocalServer::incomingConnection(socketDescriptor);
}

} // namespace ZAV::Platform
