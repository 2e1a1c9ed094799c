#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <utility>

namespace FakeServer {

class ChunkRegion;

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// The first value of a header, the name compared without regard to case; a null array
// when there is none.
inline QByteArray headerValue(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

inline bool hasHeader(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// One request as both ways of reaching the server hand it to the handler.
struct FakeRequest
{
    QByteArray verb;
    QUrl url; // scheme, host and port as the client addressed them
    HeaderList headers;
    QByteArray body;
    // Bytes of the body that arrived but were not kept (see
    // FakeServerHandler::setBodyRetentionLimit); the body is then empty.
    qint64 discardedBodySize = 0;
    // Where the body went instead of `body` when the connection placed it at once (the chunk
    // of an upload folder, FakeServerHandler::setBodyPlacer); its size then counts as
    // discarded.
    std::shared_ptr<ChunkRegion> placedBody;

    // Filled in by the handler: the decoded path below the server's base path, and the
    // user id the request authenticated as.
    QString serverPath;
    QString user;

    QByteArray header(const QByteArray &name) const { return headerValue(headers, name); }
    bool hasHeader(const QByteArray &name) const { return FakeServer::hasHeader(headers, name); }
    qint64 bodySize() const { return body.size() + discardedBodySize; }
    QString path() const { return url.path(QUrl::FullyDecoded); }
};

} // namespace FakeServer
