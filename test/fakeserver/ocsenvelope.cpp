/*
 * Wraps a JSON value and a status in the OCS answer form, written as compact JSON or as XML. The
 * reply method works out a missing status code from the request's path, lets the request choose
 * the form, and hands over to one of the two body builders. Both builders derive the status word
 * from the code, so the two agree. Nothing is kept between calls.
 */
#include "ocsenvelope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QXmlStreamWriter>

namespace FakeServer {

namespace {

// The success codes of both API versions count, so the word needs no version: 100 and 200 read as
// "ok", 404 as "failure".
QString statusWord(int statusCode)
{
    return QLatin1String(statusCode == 100 || statusCode == 200 ? "ok" : "failure");
}

// Calls itself for members and items, one element per value: {"a":[1,2]} becomes an "a" holding
// two "element" children. A null matches no branch and leaves an empty element.
void writeXmlValue(QXmlStreamWriter &writer, const QString &name, const QJsonValue &value)
{
    // Element names cannot start with a digit; lists use "element" as the XML form does.
    const QString element
        = name.isEmpty() || name.at(0).isDigit() ? QStringLiteral("element") : name;
    writer.writeStartElement(element);
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            writeXmlValue(writer, it.key(), it.value());
    } else if (value.isArray()) {
        for (const auto &item : value.toArray())
            writeXmlValue(writer, QStringLiteral("element"), item);
    } else if (value.isBool()) {
        // False becomes an element without text, which in XML looks the same as null or an empty
        // string.
        writer.writeCharacters(QLatin1String(value.toBool() ? "1" : ""));
    } else if (value.isDouble()) {
        // Seventeen significant digits bring a double back exactly, while a whole number such as
        // 42 still goes out as "42".
        writer.writeCharacters(QString::number(value.toDouble(), 'g', 17));
    } else if (value.isString()) {
        writer.writeCharacters(value.toString());
    }
    writer.writeEndElement();
}

} // namespace

// The slash after the script name is part of the match, so "/ocs/v2.php" alone gives 0, which
// successCode treats like version 2.
int OcsEnvelope::apiVersion(const QString &path)
{
    if (path.startsWith(QLatin1String("/ocs/v1.php/")))
        return 1;
    if (path.startsWith(QLatin1String("/ocs/v2.php/")))
        return 2;
    return 0;
}

bool OcsEnvelope::wantsJson(const FakeRequest &request)
{
    const QUrlQuery query(request.url);
    // A POST without a body of its own carries its query as a form body.
    const bool formAsksJson
        = request.header("Content-Type").startsWith("application/x-www-form-urlencoded")
        && QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(QStringLiteral("format"))
            == QLatin1String("json");
    return query.queryItemValue(QStringLiteral("format")) == QLatin1String("json") || formAsksJson
        || request.header("Accept").contains("application/json");
}

QByteArray OcsEnvelope::json(const QJsonValue &data, int statusCode, const QString &message)
{
    const QJsonObject meta{{QStringLiteral("status"), statusWord(statusCode)},
                           {QStringLiteral("statuscode"), statusCode},
                           {QStringLiteral("message"), message}};
    const QJsonObject ocs{{QStringLiteral("meta"), meta}, {QStringLiteral("data"), data}};
    // Compact on purpose: clients find the status code as "statuscode":N, without blanks.
    return QJsonDocument(QJsonObject{{QStringLiteral("ocs"), ocs}}).toJson(QJsonDocument::Compact);
}

QByteArray OcsEnvelope::xml(const QJsonValue &data, int statusCode, const QString &message)
{
    // The declaration is written by hand: clients look for exactly <?xml version="1.0"?>.
    QByteArray body;
    QXmlStreamWriter writer(&body);
    writer.setAutoFormatting(true);
    writer.writeStartElement(QStringLiteral("ocs"));
    writer.writeStartElement(QStringLiteral("meta"));
    writer.writeTextElement(QStringLiteral("status"), statusWord(statusCode));
    writer.writeTextElement(QStringLiteral("statuscode"), QString::number(statusCode));
    writer.writeTextElement(QStringLiteral("message"), message);
    writer.writeEndElement();
    writeXmlValue(writer, QStringLiteral("data"), data);
    writer.writeEndElement();
    writer.writeEndDocument();
    return "<?xml version=\"1.0\"?>\n" + body;
}

FakeResponse OcsEnvelope::reply(const FakeRequest &request, const QJsonValue &data, int statusCode,
                                const QString &message, int httpStatus)
{
    const QString path = request.serverPath.isEmpty() ? request.path() : request.serverPath;
    // Code 0 below "/ocs/v1.php/" goes out as 100, while any other code is kept. The HTTP status
    // is a separate argument, so an error meant for both needs both.
    const int code = statusCode ? statusCode : successCode(apiVersion(path));
    if (wantsJson(request))
        return FakeResponse(httpStatus, json(data, code, message),
                            "application/json; charset=utf-8");
    return FakeResponse(httpStatus, xml(data, code, message), "text/xml; charset=UTF-8");
}

} // namespace FakeServer
