/*
 * Serves two kinds of endpoint, posting a chat message and listing a call's participants, from
 * rooms held in memory by token. respond() matches the endpoint, looks the room up and then checks
 * the verb, so a wrong verb on an unknown room gives 404 and on a known one 405. Posted messages
 * stay in their room for messages() to return, and call requests are counted by version on the
 * way. Other endpoints yield nothing.
 */
#include "chatservice.h"

#include "fakerequest.h"
#include "ocsenvelope.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

namespace FakeServer {

QUrlQuery ChatService::parameters(const FakeRequest &request)
{
    // As the server reads them: the URL's query items, then those of a form body (a POST
    // without a body of its own carries its query there).
    QUrlQuery parameters(request.url);
    // Compared by prefix, because the header may go on with a charset.
    if (request.header("Content-Type").startsWith("application/x-www-form-urlencoded")) {
        const QUrlQuery form(QString::fromUtf8(request.body));
        // Taken over still encoded, so that a "%26" inside a value stays part of it. Form items
        // come after those of the URL, and queryItemValue() returns the first match: with
        // "message" in both places, the URL's value is used.
        for (const auto &item : form.queryItems(QUrl::FullyEncoded))
            parameters.addQueryItem(item.first, item.second);
    }
    return parameters;
}

std::optional<FakeResponse> ChatService::respond(const FakeRequest &request,
                                                 const QString &endpoint)
{
    // The token is a single path segment; a longer path below it does not match.
    static const QRegularExpression chat(QStringLiteral("^/apps/murmel/api/v1/chat/([^/]+)$"));
    static const QRegularExpression call(QStringLiteral("^/apps/murmel/api/(v1|v4)/call/([^/]+)$"));

    if (const auto match = chat.match(endpoint); match.hasMatch()) {
        const QString token = match.captured(1);
        if (!_rooms.contains(token))
            return OcsEnvelope::reply(request, QJsonArray(), 404, QStringLiteral("Room not found"),
                                      404);
        if (request.verb != "POST")
            return OcsEnvelope::reply(request, QJsonArray(), 405,
                                      QStringLiteral("Method not allowed"), 405);
        const QUrlQuery query = parameters(request);
        Message message;
        // The counter is shared by all rooms and starts at 100, so the first message gets 101. It
        // moves before the text is checked: an empty message uses up a number, and ids may have
        // gaps.
        message.id = ++_lastMessageId;
        message.author = request.user;
        message.text = query.queryItemValue(QStringLiteral("message"), QUrl::FullyDecoded);
        message.replyTo = query.queryItemValue(QStringLiteral("replyTo"), QUrl::FullyDecoded);
        if (message.text.isEmpty())
            return OcsEnvelope::reply(request, QJsonArray(), 400,
                                      QStringLiteral("Message is empty"), 400);
        // The room is known to exist here, so the lookup does not create one.
        _rooms[token].messages.append(message);
        return OcsEnvelope::reply(
            request,
            QJsonObject{{QStringLiteral("id"), message.id},
                        {QStringLiteral("token"), token},
                        {QStringLiteral("actorType"), QStringLiteral("users")},
                        {QStringLiteral("actorId"), message.author},
                        {QStringLiteral("message"), message.text},
                        {QStringLiteral("parent"), message.replyTo}},
            0, QStringLiteral("OK"), 201);
    }

    if (const auto match = call.match(endpoint); match.hasMatch()) {
        const QString version = match.captured(1);
        const QString token = match.captured(2);
        // Counted before the checks below, so requests for unknown rooms or with a wrong verb
        // count as well.
        ++_callStateRequests[version];
        if (!_rooms.contains(token))
            return OcsEnvelope::reply(request, QJsonArray(), 404, QStringLiteral("Room not found"),
                                      404);
        if (request.verb != "GET")
            return OcsEnvelope::reply(request, QJsonArray(), 405,
                                      QStringLiteral("Method not allowed"), 405);
        // The two versions differ in this key alone; the rest of a participant's entry is the
        // same.
        const QString idKey
            = version == QLatin1String("v4") ? QStringLiteral("actorId") : QStringLiteral("userId");
        QJsonArray participants;
        for (const QString &user : _rooms.value(token).participants) {
            participants.append(QJsonObject{{idKey, user},
                                            {QStringLiteral("displayName"), user},
                                            {QStringLiteral("inCall"), 7}});
        }
        return OcsEnvelope::reply(request, participants);
    }
    return std::nullopt;
}

} // namespace FakeServer
