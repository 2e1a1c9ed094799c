#pragma once

#include <QNetworkAccessManager>

#include <memory>

namespace FakeServer {

class FakeServerHandler;

// A network access manager whose every request the test server's handler answers in
// process, through FakeReply: fast and deterministic, with no sockets. Cookies go through
// the manager's cookie jar as on the wire.
class FakeAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit FakeAccessManager(FakeServerHandler *handler, QObject *parent = nullptr);

    FakeServerHandler *handler() const { return _handler; }

    // Replies hand out their bodies in pieces of this size (0: at once).
    void setDownloadChunkSize(qint64 size) { _downloadChunkSize = size; }
    // The value of the HTTP/2 attribute on replies.
    void setHttp2Used(bool used) { _http2Used = used; }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    FakeServerHandler *_handler;
    // Taken while the handler lives; an account may keep this manager longer than that.
    std::weak_ptr<const void> _handlerLifetime;
    qint64 _downloadChunkSize = 0;
    bool _http2Used = false;
};

} // namespace FakeServer
