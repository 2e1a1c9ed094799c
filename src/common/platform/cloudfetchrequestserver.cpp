/*
 * Runs both ends of a local-socket exchange in which a sync root's provider fills in a placeholder
 * for another process. On the server side a new connection passes the peer check, its bytes are
 * gathered until a whole request is there, and the path goes to CloudFiles::requestFetch(); the
 * fetch's callback sends the status back and closes the connection. On the client side
 * requestFromProvider() finds the root, derives the same socket name from it and blocks until the
 * status arrives or the time is up.
 */
#include "cloudfetchrequestserver.h"

#include "cloudfiles.h"
#include "cloudsyncroottable.h"
#include "localsocketguard.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QVariant>
#include <QtEndian>

namespace ZAV::Platform {

Q_LOGGING_CATEGORY(lcCloudRequests, "brennicdrive.sync.platform.cloudfiles.requests", QtInfoMsg)

namespace {

// A path longer than this is no request.
constexpr quint32 maxRequestSize = 64 * 1024;

QByteArray encodeStatus(qint32 status)
{
    QByteArray data(4, Qt::Uninitialized);
    qToBigEndian(status, data.data());
    return data;
}

} // namespace

CloudFetchRequestServer::CloudFetchRequestServer(const QString &rootPath, QObject *parent)
    : QObject(parent)
    , _rootPath(rootPath)
    , _server(new QLocalServer(this))
{
    connect(_server, &QLocalServer::newConnection, this,
            &CloudFetchRequestServer::slotNewConnection);
}

CloudFetchRequestServer::~CloudFetchRequestServer() = default;

QString CloudFetchRequestServer::serverName(const QString &rootPath)
{
    // Root paths may be long and hold slashes, so a digest stands in for them: 24 hex digits,
    // whatever the path's length. Both ends must hash the same spelling of the root, or they look
    // for different sockets.
    return QStringLiteral("tavrel-cloudfiles-")
        + QString::fromLatin1(
               QCryptographicHash::hash(rootPath.toUtf8(), QCryptographicHash::Sha256)
                   .toHex()
                   .left(24));
}

bool CloudFetchRequestServer::start()
{
    if (LocalSocketGuard::listen(*_server, serverName(_rootPath)))
        return true;
    qCWarning(lcCloudRequests) << "Other programs cannot open placeholders of" << _rootPath << ":"
                               << _server->errorString();
    return false;
}

void CloudFetchRequestServer::slotNewConnection()
{
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Only the user's own programs may have files fetched.
        if (!LocalSocketGuard::isTrustedPeer(*socket)) {
            qCWarning(lcCloudRequests) << "Refused a request of another user for" << _rootPath;
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        // Bytes may have come in before readyRead was connected, and no signal would tell of them
        // again.
        readRequest(socket);
    }
}

void CloudFetchRequestServer::readRequest(QLocalSocket *socket)
{
    if (socket->property("tavrelRequestTaken").toBool() || socket->bytesAvailable() < 4)
        return;
    const QByteArray header = socket->peek(4);
    const quint32 length = qFromBigEndian<quint32>(header.constData());
    if (length == 0 || length > maxRequestSize) {
        socket->abort();
        return;
    }
    // A request may come in pieces. The header was only peeked at, so the next readyRead starts
    // over: a 10-byte path is read once 14 bytes are there.
    if (socket->bytesAvailable() < qint64(4 + length))
        return;
    socket->read(4);
    const QString path = CloudSyncRootTable::cleanPath(QString::fromUtf8(socket->read(length)));
    socket->setProperty("tavrelRequestTaken", true);

    // The slash matters: for the root /home/u/Drive it turns away /home/u/Drive2/a, which shares
    // the bare prefix.
    if (!(path == _rootPath || path.startsWith(_rootPath + QLatin1Char('/')))) {
        socket->write(encodeStatus(CloudNotUnderSyncRoot));
        socket->disconnectFromServer();
        return;
    }

    const pid_t pid = LocalSocketGuard::peerPid(*socket).value_or(0);
    CloudProcessInfo requester;
    requester.processId = quint32(pid);
    qCInfo(lcCloudRequests) << "Process" << pid << "opens" << path;

    const auto fetch = CloudFiles::requestFetch(path, requester);
    // The client may hang up while the fetch runs, and the socket then deletes itself; the
    // QPointer turns null instead of dangling.
    QPointer<QLocalSocket> guarded(socket);
    fetch->onFinished([guarded](qint32 result) {
        // Ends on the fetch's thread; the answer goes out on the socket's own.
        QMetaObject::invokeMethod(guarded, [guarded, result] {
            if (!guarded)
                return;
            guarded->write(encodeStatus(result));
            guarded->disconnectFromServer();
        });
    });
}

qint32 CloudFetchRequestServer::requestFromProvider(const QString &path, int timeoutMs)
{
    const QString cleanPath = CloudSyncRootTable::cleanPath(path);
    CloudSyncRootEntry root;
    if (!CloudSyncRootTable::instance().findRoot(cleanPath, &root))
        return CloudNotUnderSyncRoot;

    // One deadline spans all the steps: of 5000 ms, a connect that took 1000 leaves 4000 for the
    // write and the answer.
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(LocalSocketGuard::socketPath(serverName(root.path)));
    if (!socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime()))))
        return CloudProviderNotConnected;
    // Only a provider of this user may tell us what the file holds.
    if (!LocalSocketGuard::isTrustedPeer(socket))
        return CloudProviderNotConnected;
    const QByteArray encoded = cleanPath.toUtf8();
    QByteArray request(4, Qt::Uninitialized);
    qToBigEndian(quint32(encoded.size()), request.data());
    request += encoded;
    socket.write(request);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return CloudProviderNotConnected;
    while (socket.bytesAvailable() < 4) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            // A connection still open means the provider is slow; a closed one means it ended the
            // exchange without a status.
            return socket.state() == QLocalSocket::ConnectedState ? qint32(CloudTransferTimedOut)
                                                                  : qint32(CloudFetchUnsuccessful);
        }
    }
    const QByteArray answer = socket.read(4);
    return qFromBigEndian<qint32>(answer.constData());
}

} // namespace ZAV::Platform
