#pragma once

#include "fakerequest.h"

namespace FakeServer {

// The answer of the handler, with the faults the transports act out.
struct FakeResponse
{
    // How the connection ends when the answer is not delivered whole.
    enum class Drop {
        None,
        BeforeHeaders, // the connection closes before anything is sent
        InBody, // the headers and the first dropAfterBytes bytes of the body are sent
        // No connection at all, as to a server that is down. Over HTTP, where a server is up
        // to refuse nothing, the connection closes before anything is sent.
        Refused,
    };

    int status = 200;
    QByteArray reason; // empty: the standard phrase of the status
    HeaderList headers;
    QByteArray body;

    int delayMs = 0; // the answer leaves this much later
    int delayTurns = 0; // ... and this many turns of the event loop later (in process only)
    Drop drop = Drop::None;
    qint64 dropAfterBytes = 0;
    // The body leaves in pieces of trickleBytes, one every trickleIntervalMs (0: at once), as
    // from a server that keeps a connection alive without getting anywhere.
    int trickleIntervalMs = 0;
    qint64 trickleBytes = 1;

    FakeResponse() = default;
    explicit FakeResponse(int status, const QByteArray &body = {},
                          const QByteArray &contentType = {});

    QByteArray header(const QByteArray &name) const { return headerValue(headers, name); }
    bool hasHeader(const QByteArray &name) const { return FakeServer::hasHeader(headers, name); }
    // Replaces every header of that name.
    void setHeader(const QByteArray &name, const QByteArray &value);
    void removeHeader(const QByteArray &name);

    QByteArray reasonPhrase() const;
    static QByteArray standardReason(int status);

    // Whether the status allows a body (1xx, 204 and 304 do not).
    bool statusHasBody() const;

    // A WebDAV error answer in the XML form clients parse for exception and message. The
    // exception is the bare class name (e.g. "NotFound"); the answer carries it with its
    // class path, so that clients can match the path's end; a name that already holds a
    // class path is kept.
    static FakeResponse davError(int status, const QString &exception, const QString &message);
    static QString exceptionName(const QString &bareName);

    static FakeResponse redirect(int status, const QByteArray &location);

    // A time in the form of HTTP headers and WebDAV dates: "Wed, 10 Jan 2024 08:00:00 GMT".
    static QByteArray httpDate(qint64 secondsSinceEpoch);
};

} // namespace FakeServer
