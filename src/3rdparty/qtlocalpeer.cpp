#include "qtlocalpeer.h"

#include "localsocketguard.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>

namespace SharedTools {

namespace {

Q_LOGGING_CATEGORY(lcLocalPeer, "brennicdrive.gui.localpeer", QtInfoMsg)

constexpr int HeaderSize = 4;
const char ackC[] = "ack";
constexpr int AckSize = 3;
const char socketNamePrefixC[] = "qtsingleapplication-";

bool connectWithin(QLocalSocket &socket, const QString &path, int timeout)
{
    socket.connectToServer(path, QIODevice::ReadWrite);
    return socket.waitForConnected(timeout);
}

int remaining(const QDeadlineTimer &deadline)
{
    return static_cast<int>(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

QtLocalPeer::QtLocalPeer(QObject *parent, const QString &appId)
    : QObject(parent)
    , _id(appId.isEmpty() ? QCoreApplication::applicationFilePath() : appId)
    , _socketName(sessionScopedName(_id))
    , _server(new QLocalServer(this))
{
    _lockFile.setFileName(lockFilePath(_socketName));
    if (!_lockFile.open(QIODevice::ReadWrite))
        qCWarning(lcLocalPeer) << "QtLocalPeer: could not open the lock file"
                               << _lockFile.fileName() << _lockFile.errorString();
}

QtLocalPeer::~QtLocalPeer() = default;

QString QtLocalPeer::sessionScopedName(const QString &id)
{
    const quint16 crc = qChecksum(QByteArrayView(id.toUtf8()), Qt::ChecksumIso3309);
    // The user's own folder already keeps other users out; the user id in the name keeps the
    // names apart where that folder is shared (a fallback in the temporary folder).
    return QLatin1String(socketNamePrefixC) + QString::number(crc, 16) + QLatin1Char('-')
        + QString::number(::geteuid(), 16);
}

QString QtLocalPeer::lockFilePath(const QString &socketName)
{
    return ZAV::Platform::LocalSocketGuard::socketPath(socketName + QStringLiteral("-lockfile"));
}

QString QtLocalPeer::applicationId() const
{
    return _id;
}

QString QtLocalPeer::socketName() const
{
    return _socketName;
}

void QtLocalPeer::setReceiveTimeout(int milliseconds)
{
    _receiveTimeoutMs = milliseconds;
}

bool QtLocalPeer::isClient()
{
    if (_lockFile.hasLock())
        return false;
    if (!_lockFile.lock(QtLockedFile::LockWrite, false))
        return true;

    if (!ZAV::Platform::LocalSocketGuard::listen(*_server, _socketName)) {
        qCWarning(lcLocalPeer, "QtSingleCoreApplication: listen on local socket failed, %s",
                  qPrintable(_server->errorString()));
        return false;
    }
    connect(_server, &QLocalServer::newConnection, this, &QtLocalPeer::receiveConnection,
            Qt::UniqueConnection);
    return false;
}

bool QtLocalPeer::deliverMessage(const QString &message, int timeout, bool block)
{
    if (!isClient())
        return false;

    const QByteArray payload = message.toUtf8();
    if (payload.size() > qsizetype(MaxMessageSize)) {
        qCWarning(lcLocalPeer) << "QtLocalPeer: message of" << payload.size()
                               << "bytes is too long to send";
        return false;
    }

    const QString path = ZAV::Platform::LocalSocketGuard::socketPath(_socketName);
    QLocalSocket socket;
    if (!connectWithin(socket, path, timeout / 2)) {
        QThread::msleep(250);
        if (!connectWithin(socket, path, timeout / 2)) {
            qCWarning(lcLocalPeer)
                << "QtLocalPeer: could not connect to" << path << socket.errorString();
            return false;
        }
    }
    if (!ZAV::Platform::LocalSocketGuard::isTrustedPeer(socket)) {
        qCWarning(lcLocalPeer) << "QtLocalPeer: the socket" << path
                               << "belongs to another user; nothing sent";
        return false;
    }

    QByteArray frame(HeaderSize, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    frame += payload;
    socket.write(frame);

    QDeadlineTimer deadline(timeout);
    bool written = true;
    while (written && socket.bytesToWrite() > 0)
        written = socket.waitForBytesWritten(remaining(deadline));

    deadline.setRemainingTime(timeout);
    bool answered = written;
    while (answered && socket.bytesAvailable() < AckSize)
        answered = socket.waitForReadyRead(remaining(deadline));
    const bool acknowledged = answered && socket.read(AckSize) == ackC;
    if (!acknowledged)
        qCWarning(lcLocalPeer) << "QtLocalPeer: the message to" << path
                               << (written ? "was not acknowledged" : "could not be written")
                               << socket.errorString();

    if (block)
        socket.waitForDisconnected(-1);
    return acknowledged;
}

void QtLocalPeer::receiveConnection()
{
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        if (!ZAV::Platform::LocalSocketGuard::isTrustedPeer(*socket)) {
            qCWarning(lcLocalPeer)
                << "QtLocalPeer: refused a connection from a process of another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (_pendingConnections >= MaxPendingConnections) {
            qCWarning(lcLocalPeer) << "QtLocalPeer: too many connections at once; one refused";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++_pendingConnections;
        // Not tied to this peer: the conversation's own connections are cut when it ends.
        connect(socket, &QObject::destroyed, _server, [this] { --_pendingConnections; });

        // Whatever a peer announces, no more than one whole frame is ever buffered.
        socket->setReadBufferSize(HeaderSize + MaxMessageSize);

        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(_receiveTimeoutMs);
        connect(idle, &QTimer::timeout, this, [this, socket] {
            dropConnection(socket, QStringLiteral("no data within %1 ms").arg(_receiveTimeoutMs));
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] {
            idle->start();
            readMessage(socket);
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            if (!readMessage(socket))
                dropConnection(socket, QStringLiteral("the sender closed the connection early"));
        });
        idle->start();
        readMessage(socket);
    }
}

bool QtLocalPeer::readMessage(QLocalSocket *socket)
{
    if (socket->bytesAvailable() < HeaderSize)
        return false;
    char header[HeaderSize];
    socket->peek(header, HeaderSize);
    const quint32 length = qFromBigEndian<quint32>(header);
    if (length > MaxMessageSize) {
        dropConnection(socket, QStringLiteral("announced %1 bytes").arg(length));
        return true;
    }
    if (socket->bytesAvailable() < qint64(HeaderSize) + length)
        return false;

    socket->skip(HeaderSize);
    const QString message = QString::fromUtf8(socket->read(length));

    // The conversation is over: nothing the socket does from here on is a failure.
    socket->disconnect(this);
    qDeleteAll(socket->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly));
    socket->write(ackC, AckSize);
    socket->flush();
    if (socket->bytesToWrite() > 0)
        socket->waitForBytesWritten(1000);
    // One message per connection: the answer is out, so the connection ends here.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromServer();

    emit messageReceived(message, socket);
    return true;
}

void QtLocalPeer::dropConnection(QLocalSocket *socket, const QString &reason)
{
    qCWarning(lcLocalPeer).noquote()
        << "QtLocalPeer: Message reception failed" << reason << socket->errorString();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace SharedTools
