#pragma once

#include "fakeresponse.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace FakeServer {

class FakeServerHandler;

// One client connection of the HTTP front: reads HTTP/1.1 requests (Content-Length and
// chunked bodies, "Expect: 100-continue", keep-alive and pipelining), hands each to the
// handler and writes its answer, acting out delays and dropped connections. A connection on
// a thread other than the handler's passes each request to the handler's thread through the
// event loop and takes the answer back the same way; it lives until that answer is in.
class HttpConnection : public QObject
{
    Q_OBJECT

public:
    // Takes the socket over; the connection deletes itself when the socket closes. The
    // handler runs on the thread of handlerContext; without one, on the connection's own.
    HttpConnection(QTcpSocket *socket, FakeServerHandler *handler, bool secure,
                   QObject *parent = nullptr, QObject *handlerContext = nullptr);

private slots:
    void slotReadyRead();

private:
    enum class State { Head, Body, PlacedBody, DiscardedBody, ChunkedBody, Answering, Closing };

    void process();
    bool readHead();
    bool readBody();
    void takeBodyFromSocket();
    bool readPlacedBody();
    bool discardBody();
    bool readChunkedBody();
    void answer();
    void deliver(const FakeResponse &response);
    void slotDisconnected();
    void write(const FakeResponse &response);
    void trickle(const QByteArray &rest, int intervalMs, qint64 bytes);
    void answerWritten();
    void refuse(int status);
    void close();

    QTcpSocket *_socket;
    FakeServerHandler *_handler;
    bool _secure;
    State _state = State::Head;
    QByteArray _buffer;
    FakeRequest _request;
    qint64 _contentLength = 0;
    // Of a placed body (FakeRequest::placedBody): the bytes in place so far.
    qint64 _placedBytes = 0;
    bool _keepAlive = true;
    QObject *_handlerContext;
    // The socket closed while the handler's thread still had the request.
    bool _deleteWhenAnswered = false;
};

} // namespace FakeServer
