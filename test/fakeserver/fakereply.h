#pragma once

#include "fakeresponse.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace FakeServer {

class FakeServerHandler;

// A network reply answered by the test server's handler. Like the toolkit's own replies it
// works from the event loop only: the upload body is read, the handler asked and the
// answer delivered after the request call has returned, with metaDataChanged, readyRead,
// downloadProgress, errorOccurred and finished in the usual order, the read buffer size
// honoured, and redirects followed per the request's redirect policy.
class FakeReply : public QNetworkReply
{
    Q_OBJECT

public:
    // The handler is touched only while its lifetime lasts: a request sent after the handler
    // went (an account that outlives its test's server) ends as a closed connection would.
    FakeReply(FakeServerHandler *handler, std::weak_ptr<const void> handlerLifetime,
              QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
              QIODevice *outgoingData, QObject *parent = nullptr);
    ~FakeReply() override;

    // Bodies arrive in pieces of at most this many bytes, one per event-loop pass; 0
    // delivers the body at once.
    void setDownloadChunkSize(qint64 size) { _chunkSize = size; }
    void setHttp2Used(bool used) { _http2Used = used; }

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

    // The network error the toolkit reports for an HTTP status (NoError below 400).
    static NetworkError errorForStatus(int status);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private slots:
    void slotReadUpload();
    void slotDeliverNextChunk();
    void slotHeldTurn();

private:
    void sendToHandler();
    // Answers once the response's turns of the event loop have passed.
    void holdFor(const FakeResponse &response);
    void respond(const FakeResponse &response);
    void followRedirect(const QUrl &location, int status, int policy);
    void finishWithError(NetworkError error, const QString &text);
    void finishNormally();

    FakeServerHandler *_handler;
    std::weak_ptr<const void> _handlerLifetime;
    QByteArray _verb;
    QPointer<QIODevice> _outgoing;
    qint64 _uploadExpected = -1;
    bool _uploadChannelFinished = false;
    bool _watchingUpload = false;
    QByteArray _uploadBody;

    FakeResponse _response;
    FakeResponse _held;
    int _heldTurns = 0;
    QByteArray _body;
    QByteArray _readable;
    qint64 _delivered = 0;
    qint64 _deliverLimit = 0;
    bool _deliveryPaused = false;
    NetworkError _httpError = NoError;
    QString _httpErrorText;

    qint64 _chunkSize = 0;
    bool _http2Used = false;
    int _redirects = 0;
    bool _resentAfterDrop = false;
    QUrl _redirectTarget;
    bool _done = false;
    QTimer _timer;
};

} // namespace FakeServer
