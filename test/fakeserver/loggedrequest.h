#pragma once

#include "fakerequest.h"

namespace FakeServer {

// What the request log keeps of every request the handler saw.
struct LoggedRequest
{
    QByteArray verb;
    QUrl url;
    QString path; // decoded URL path
    HeaderList headers;
    QByteArray body;
    int status = 0; // of the answer
    qint64 discardedBodySize = 0; // body bytes that were not kept

    QByteArray header(const QByteArray &name) const { return headerValue(headers, name); }
    bool hasHeader(const QByteArray &name) const { return FakeServer::hasHeader(headers, name); }
    qint64 bodySize() const { return body.size() + discardedBodySize; }
};

} // namespace FakeServer
