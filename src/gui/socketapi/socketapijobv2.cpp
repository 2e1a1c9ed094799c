#include "socketapi/socketapijobv2.h"

#include "asserts.h"
#include "socketapi/socketlistener.h"

#include <QJsonDocument>

namespace ZAV {

SocketApiJobV2::SocketApiJobV2(const QSharedPointer<SocketListener> &listener,
                               const QByteArray &command, const QJsonObject &request)
    : _listener(listener)
    , _command(command)
    , _jobId(request.value(QStringLiteral("id")).toString())
    , _arguments(request.value(QStringLiteral("arguments")).toObject())
{
    ASSERT(!_jobId.isEmpty());
}

void SocketApiJobV2::succeed(const QJsonObject &result)
{
    sendResult(result);
}

void SocketApiJobV2::fail(const QString &error)
{
    sendResult({{QStringLiteral("error"), error}});
}

void SocketApiJobV2::sendResult(const QJsonObject &result)
{
    // QJsonObject keeps its members sorted, so the answer's keys come in alphabetical order.
    const QJsonObject answer{{QStringLiteral("id"), _jobId}, {QStringLiteral("arguments"), result}};
    const QByteArray json = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    _listener->sendMessage(QString::fromUtf8(_command) + QStringLiteral("_RESULT:")
                           + QString::fromUtf8(json));
    emit finished();
}

} // namespace ZAV
