#include "socketapi/socketlistener.h"

#include "socketapi/socketapi.h"

#include <QHash>
#include <QLocalSocket>

namespace ZAV {

namespace {

constexpr qsizetype filterBits = 1024;

} // namespace

SocketListener::SocketListener(QIODevice *socket)
    : _socket(socket)
    , _directoryFilter(filterBits)
{ }

void SocketListener::sendMessage(const QString &message, bool waitForWrite) const
{
    if (!_socket) {
        qCWarning(lcSocketApi) << "Not sending message to dead socket:" << message;
        return;
    }
    qCDebug(lcSocketApi) << "Sending SocketAPI message -->" << message << "to" << _socket.data();

    QString line = message;
    if (!line.endsWith(QLatin1Char('\n')))
        line.append(QLatin1Char('\n'));
    const QByteArray bytes = line.toUtf8();
    const qint64 written = _socket->write(bytes);
    if (waitForWrite) {
        if (auto *local = qobject_cast<QLocalSocket *>(_socket.data()))
            local->flush();
    }
    if (written != bytes.size())
        qCWarning(lcSocketApi) << "Could not send all data on socket for " << message;
}

void SocketListener::markDirectory(size_t hash)
{
    _directoryFilter.setBit(qsizetype(hash % filterBits));
    _directoryFilter.setBit(qsizetype((hash >> 16) % filterBits));
}

bool SocketListener::mayHaveDirectory(size_t hash) const
{
    return _directoryFilter.testBit(qsizetype(hash % filterBits))
        && _directoryFilter.testBit(qsizetype((hash >> 16) % filterBits));
}

size_t SocketListener::directoryHash(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return qHash(QStringView(path).left(qMax<qsizetype>(slash, 0)), size_t(0));
}

} // namespace ZAV
