#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace ZAV {

class SocketListener;

// One "V2/" request of a shell extension: a JSON object with an id and arguments, answered
// with the command, "_RESULT:" and a JSON object naming the same id, so that a peer can keep
// several requests open. Emits finished after each answer.
class SocketApiJobV2 : public QObject
{
    Q_OBJECT

public:
    // command is the upper-cased command with its "V2/" prefix; request the parsed line.
    SocketApiJobV2(const QSharedPointer<SocketListener> &listener, const QByteArray &command,
                   const QJsonObject &request);

    void succeed(const QJsonObject &result);
    void fail(const QString &error);

    QByteArray command() const { return _command; }
    QString jobId() const { return _jobId; }
    const QJsonObject &arguments() const { return _arguments; }

signals:
    void finished();

private:
    void sendResult(const QJsonObject &result);

    QSharedPointer<SocketListener> _listener;
    QByteArray _command;
    QString _jobId;
    QJsonObject _arguments;
};

} // namespace ZAV
