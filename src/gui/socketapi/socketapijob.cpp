#include "socketapi/socketapijob.h"

#include "socketapi/socketlistener.h"

namespace ZAV {

SocketApiJob::SocketApiJob(const QString &jobId, const QSharedPointer<SocketListener> &listener,
                           const QJsonObject &arguments)
    : _jobId(jobId)
    , _listener(listener)
    , _arguments(arguments)
{ }

void SocketApiJob::sendReject(const QString &response) const
{
    _listener->sendMessage(QStringLiteral("REJECT|") + _jobId + QLatin1Char('|') + response);
}

} // namespace ZAV
