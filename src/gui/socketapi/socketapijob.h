#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace ZAV {

class SocketListener;

// One "ASYNC_" request of a shell extension: its id, its arguments and the connection to
// answer on. This program serves no such command, so its only answer is a rejection.
class SocketApiJob : public QObject
{
    Q_OBJECT

public:
    SocketApiJob(const QString &jobId, const QSharedPointer<SocketListener> &listener,
                 const QJsonObject &arguments);

    const QJsonObject &arguments() const { return _arguments; }

    // "REJECT|<id>|<text>" to the listener.
    void sendReject(const QString &response) const;

private:
    QString _jobId;
    QSharedPointer<SocketListener> _listener;
    QJsonObject _arguments;
};

} // namespace ZAV
