#pragma once

#include "fakeresponse.h"

#include <QRegularExpression>

#include <functional>
#include <optional>

namespace FakeServer {

// A fault the handler plays instead of, or on top of, its normal answer: another answer,
// a delay, or a dropped connection, for requests of one verb on matching paths.
struct FaultInjection
{
    QByteArray verb; // empty: every verb
    QRegularExpression path; // against the decoded URL path; an empty pattern matches every path
    int skip = 0; // matching requests that pass untouched first
    int times = -1; // how often it fires after that; negative: always

    std::optional<FakeResponse> response; // answered instead of the normal answer
    // The server does the request's work first (stores the chunk, moves the file, ...); the
    // response above or the drop then replaces its answer, as when a server fails after
    // committing or the connection breaks on the way back.
    bool afterWork = false;
    int delayMs = 0;
    // The answer leaves after this many turns of the event loop, so that later requests
    // overtake it the same way on every machine (in process only; over HTTP it leaves at
    // once).
    int delayTurns = 0;
    FakeResponse::Drop drop = FakeResponse::Drop::None;
    qint64 dropAfterBytes = 0;
    // Called each time it fires: before the work, or after it when afterWork is set.
    std::function<void(const FakeRequest &)> onFire;
    int trickleIntervalMs = 0; // see FakeResponse
    qint64 trickleBytes = 1;
    // The Content-Length the answer announces instead of its body's, when not negative: with a
    // trickle, a body that seems to have no end.
    qint64 announcedLength = -1;

    // A pattern that matches exactly this path.
    static QRegularExpression exactPath(const QString &path)
    {
        return QRegularExpression(
            QRegularExpression::anchoredPattern(QRegularExpression::escape(path)));
    }

    bool matches(const FakeRequest &request) const
    {
        if (!verb.isEmpty() && verb != request.verb)
            return false;
        return path.pattern().isEmpty() || path.match(request.path()).hasMatch();
    }
};

} // namespace FakeServer
