/*
 * Builds the answers the handler returns: plain ones from a status, body and content type, WebDAV
 * error documents and redirects. Headers are a list whose names compare without regard to case,
 * and setHeader() clears a name before adding it, so that a header set through it occurs once. The
 * reason phrase and the body rule are worked out when asked for, so status and body may still
 * change after construction.
 */
#include "fakeresponse.h"

#include "webdavnamespaces.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>

#include <cstdio>

namespace FakeServer {

FakeResponse::FakeResponse(int status, const QByteArray &body, const QByteArray &contentType)
    : status(status)
    , body(body)
{
    // An empty content type leaves the header out altogether rather than sending it with an empty
    // value.
    if (!contentType.isEmpty())
        setHeader("Content-Type", contentType);
}

void FakeResponse::setHeader(const QByteArray &name, const QByteArray &value)
{
    removeHeader(name);
    // The new header goes to the end of the list, so replacing one also moves it behind the
    // others.
    headers.append({name, value});
}

void FakeResponse::removeHeader(const QByteArray &name)
{
    headers.removeIf([&name](const std::pair<QByteArray, QByteArray> &header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QByteArray FakeResponse::reasonPhrase() const
{
    return reason.isEmpty() ? standardReason(status) : reason;
}

QByteArray FakeResponse::standardReason(int status)
{
    static const QHash<int, QByteArray> phrases = {
        {100, "Continue"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {507, "Insufficient Storage"},
    };
    // A status outside the table, such as 418, still gets a phrase.
    return phrases.value(status, QByteArrayLiteral("Unknown"));
}

bool FakeResponse::statusHasBody() const
{
    return status >= 200 && status != 204 && status != 304;
}

QString FakeResponse::exceptionName(const QString &bareName)
{
    if (bareName.contains(QLatin1Char('\\')))
        return bareName;
    return QStringLiteral("Sabre\\DAV\\Exception\\") + bareName;
}

FakeResponse FakeResponse::davError(int status, const QString &exception, const QString &message)
{
    // The multi-argument arg() replaces all markers in one pass, so a message that itself contains
    // "%1" comes through unchanged. Escaping keeps a "<" or "&" in the texts from breaking the
    // XML.
    const QString body
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                         "<d:error xmlns:d=\"DAV:\" xmlns:s=\"%1\">\n"
                         "  <s:exception>%2</s:exception>\n"
                         "  <s:message>%3</s:message>\n"
                         "</d:error>\n")
              .arg(QLatin1String(ZAV::WebDav::tlNamespace),
                   exceptionName(exception).toHtmlEscaped(), message.toHtmlEscaped());
    return FakeResponse(status, body.toUtf8(), "application/xml; charset=utf-8");
}

FakeResponse FakeResponse::redirect(int status, const QByteArray &location)
{
    FakeResponse response(status);
    response.setHeader("Location", location);
    return response;
}

QByteArray FakeResponse::httpDate(qint64 secondsSinceEpoch)
{
    const auto time = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC);
    const QDate date = time.date();
    // The hand-written form below counts on a four-digit year: its text is then 29 characters long
    // and fits the 32-byte buffer with its terminator. Other years take the slower way through the
    // locale.
    if (date.year() < 1000 || date.year() > 9999) {
        return QLocale::c()
            .toString(time, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
            .toLatin1();
    }
    // Listings give every item's time: formatted by hand, as the C locale writes it.
    static const char days[7][4] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char months[12][4]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QTime clock = time.time();
    char text[32];
    // Qt counts weekdays from 1 (Monday) to 7 and months from 1 to 12, hence the subtractions: 10
    // January 2024 is a Wednesday, day 3, and reads days[2] and months[0].
    const int length
        = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                        days[date.dayOfWeek() - 1], date.day(), months[date.month() - 1],
                        date.year(), clock.hour(), clock.minute(), clock.second());
    return QByteArray(text, length);
}

} // namespace FakeServer
