/*
 * Turns each request into a FakeReply that gets its answer from the handler. The setters take
 * effect in time because the reply only queues its first step, which runs after createRequest has
 * returned.
 */
#include "fakeaccessmanager.h"

#include "fakereply.h"
#include "fakeserverhandler.h"

namespace FakeServer {

FakeAccessManager::FakeAccessManager(FakeServerHandler *handler, QObject *parent)
    : QNetworkAccessManager(parent)
    , _handler(handler)
    , _handlerLifetime(handler->lifetime())
{ }

QNetworkReply *FakeAccessManager::createRequest(Operation operation, const QNetworkRequest &request,
                                                QIODevice *outgoingData)
{
    auto *reply = new FakeReply(_handler, _handlerLifetime, operation, request, outgoingData, this);
    reply->setDownloadChunkSize(_downloadChunkSize);
    reply->setHttp2Used(_http2Used);
    return reply;
}

} // namespace FakeServer
