/*
 * Registers one handler for the echo path of both API versions, which sends a request's verb,
 * query, headers and body back as data. The handler keeps no state: the query of each request
 * alone decides the status codes, the form and the ETag of its answer.
 */
#include "ocstestendpoints.h"

#include "fakeserverhandler.h"
#include "ocsenvelope.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

namespace FakeServer {

namespace {

FakeResponse echo(const FakeRequest &request)
{
    const QUrlQuery query(request.url);
    const int apiVersion = OcsEnvelope::apiVersion(request.serverPath);
    const QByteArray etag = query.queryItemValue(QStringLiteral("etag")).toUtf8();
    // This comes before the status items are read, so a matching ETag gives a 304 whatever
    // "statuscode" or "httpstatus" say. The header must equal the one quoted value: with etag=abc,
    // "abc" in quotes matches, a list of tags does not.
    if (!etag.isEmpty()) {
        const QByteArray quoted = '"' + etag + '"';
        if (request.header("If-None-Match").trimmed() == quoted) {
            FakeResponse notModified(304);
            notModified.setHeader("ETag", quoted);
            return notModified;
        }
    }

    QJsonObject queryItems;
    // Inserting replaces, so of a repeated query name the last value is the one echoed; the same
    // holds for headers, whose names are lower-cased first.
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        queryItems.insert(item.first, item.second);
    QJsonObject headers;
    for (const auto &header : request.headers)
        headers.insert(QString::fromLatin1(header.first.toLower()),
                       QString::fromUtf8(header.second));
    const QJsonObject data{
        {QStringLiteral("verb"), QString::fromLatin1(request.verb)},
        {QStringLiteral("query"), queryItems},
        {QStringLiteral("headers"), headers},
        {QStringLiteral("body"), QString::fromUtf8(request.body)},
    };

    bool ok = false;
    int statusCode = query.queryItemValue(QStringLiteral("statuscode")).toInt(&ok);
    // A missing or non-numeric item fails the conversion and takes the default.
    if (!ok)
        statusCode = OcsEnvelope::successCode(apiVersion);
    int httpStatus = query.queryItemValue(QStringLiteral("httpstatus")).toInt(&ok);
    if (!ok)
        httpStatus = 200;
    const QString message = QStringLiteral("OK");

    FakeResponse response;
    // The XML body is built directly because reply would follow the request's wish for JSON.
    if (query.queryItemValue(QStringLiteral("form")) == QLatin1String("xml"))
        response = FakeResponse(httpStatus, OcsEnvelope::xml(data, statusCode, message),
                                "text/xml; charset=UTF-8");
    else
        response = OcsEnvelope::reply(request, data, statusCode, message, httpStatus);
    if (!etag.isEmpty())
        response.setHeader("ETag", '"' + etag + '"');
    return response;
}

} // namespace

void OcsTestEndpoints::install(FakeServerHandler &handler)
{
    handler.addRoute({}, QRegularExpression(QStringLiteral("^/ocs/v[12]\\.php/tavrel/echo$")),
                     echo);
}

} // namespace FakeServer
