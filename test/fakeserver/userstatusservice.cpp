/*
 * Plays the user-status app from memory: it routes a request by verb and endpoint, changes or
 * reads the Status of the requesting user, and answers in an OCS envelope. respond parses the body
 * once and hands the JSON object to the setters, which check all their input before they touch the
 * stored status, so a refused request changes nothing. The status word and the message are
 * independent parts of one Status: setting one leaves the other alone. Expiry has no timer; it
 * happens when the status is fetched through respond.
 */
#include "userstatusservice.h"

#include "ocsenvelope.h"

#include <QDateTime>
#include <QJsonDocument>

namespace FakeServer {

namespace {

const QString appBase = QStringLiteral("/apps/user_status/api/v1");

FakeResponse badRequest(const FakeRequest &request, const QString &message)
{
    return OcsEnvelope::reply(request, QJsonArray(), 400, message, 400);
}

// A clear-at time is a whole number of seconds or null.
bool isClearAt(const QJsonValue &value)
{
    // An absent key reads as undefined and passes like null. For numbers, toInteger gives 0 when
    // the value has a fraction, so 3600 equals itself and passes, while 3600.5 is compared with 0
    // and fails.
    return value.isNull() || value.isUndefined()
        || (value.isDouble() && value.toDouble() == double(value.toInteger()));
}

} // namespace

UserStatusService::UserStatusService()
    : _predefined(defaultPredefinedStatuses())
{ }

QJsonArray UserStatusService::defaultPredefinedStatuses()
{
    // Each entry has the same four keys, and setPredefinedMessage relies on id, message and icon.
    // Its clearAt is a rule, either a period in seconds or the end of something, not a point in
    // time as in a user's Status.
    auto entry
        = [](const char *id, const QString &icon, const char *message, const QJsonValue &clearAt) {
              return QJsonObject{{QStringLiteral("id"), QLatin1String(id)},
                                 {QStringLiteral("icon"), icon},
                                 {QStringLiteral("message"), QLatin1String(message)},
                                 {QStringLiteral("clearAt"), clearAt}};
          };
    auto period = [](int seconds) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("period")},
                           {QStringLiteral("time"), seconds}};
    };
    auto endOf = [](const char *what) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("end-of")},
                           {QStringLiteral("time"), QLatin1String(what)}};
    };
    return QJsonArray{
        entry("meeting", QStringLiteral("\U0001F4C5"), "In a meeting", period(3600)),
        entry("commuting", QStringLiteral("\U0001F68C"), "On the way", period(1800)),
        entry("remote-work", QStringLiteral("\U0001F3E1"), "Working from home", endOf("day")),
        entry("sick-leave", QStringLiteral("\U0001F912"), "Off sick", endOf("day")),
        entry("vacationing", QStringLiteral("\U0001F334"), "On holiday", QJsonValue::Null),
    };
}

bool UserStatusService::isStatusType(const QString &word)
{
    static const QStringList words
        = {QStringLiteral("online"), QStringLiteral("away"), QStringLiteral("dnd"),
           QStringLiteral("invisible"), QStringLiteral("offline")};
    // The comparison is case-sensitive, so "Away" from a client is refused. setStatus does not
    // pass through here and can store such a word.
    return words.contains(word);
}

QJsonObject UserStatusService::toJson(const QString &userId, const Status &status)
{
    // Empty texts go out as JSON null, not as "". An undefined clearAt is turned into null too,
    // because an undefined value would drop the key from the object.
    return QJsonObject{
        {QStringLiteral("userId"), userId},
        {QStringLiteral("message"), status.message.isEmpty() ? QJsonValue() : status.message},
        {QStringLiteral("messageId"), status.messageId.isEmpty() ? QJsonValue() : status.messageId},
        {QStringLiteral("messageIsPredefined"), status.messageIsPredefined},
        {QStringLiteral("icon"), status.icon.isEmpty() ? QJsonValue() : status.icon},
        {QStringLiteral("clearAt"), status.clearAt.isUndefined() ? QJsonValue() : status.clearAt},
        {QStringLiteral("status"), status.status},
        {QStringLiteral("statusIsUserDefined"), status.statusIsUserDefined},
    };
}

std::optional<FakeResponse> UserStatusService::respond(const FakeRequest &request,
                                                       const QString &endpoint)
{
    // The slash belongs to the test: a longer name such as "/apps/user_status/api/v10" must not
    // count as this app's. Returning nothing leaves the endpoint to the caller, whereas an unknown
    // path below the prefix gets the 404 at the end.
    if (!endpoint.startsWith(appBase + QLatin1Char('/')))
        return std::nullopt;
    // The leading slash stays, so "/apps/user_status/api/v1/user_status" becomes "/user_status".
    const QString call = endpoint.mid(appBase.size());
    const QByteArray &verb = request.verb;

    QJsonObject body;
    if (verb == "PUT" || verb == "POST") {
        QJsonParseError error;
        const auto document = QJsonDocument::fromJson(request.body, &error);
        // An empty body also makes the parser report an error, so it is let through first and
        // counts as an object without keys. The setters then judge what is missing. A JSON array
        // is well-formed but still refused.
        if (!request.body.trimmed().isEmpty()
            && (error.error != QJsonParseError::NoError || !document.isObject()))
            return badRequest(request, QStringLiteral("The body is not a JSON object"));
        body = document.object();
    }

    if (verb == "GET" && call == QLatin1String("/predefined_statuses"))
        return OcsEnvelope::reply(request, _predefined);
    if (verb == "GET" && call == QLatin1String("/user_status"))
        return current(request);
    if (verb == "PUT" && call == QLatin1String("/user_status/status"))
        return setStatusType(request, body);
    if (verb == "PUT" && call == QLatin1String("/user_status/message/predefined"))
        return setPredefinedMessage(request, body);
    if (verb == "PUT" && call == QLatin1String("/user_status/message/custom"))
        return setCustomMessage(request, body);
    if (verb == "DELETE" && call == QLatin1String("/user_status/message"))
        return clearMessage(request);
    return OcsEnvelope::reply(request, QJsonArray(), 998,
                              QStringLiteral("The requested endpoint does not exist"), 404);
}

FakeResponse UserStatusService::current(const FakeRequest &request)
{
    // A user not seen before gets a default entry here: online, not user-defined, no message.
    Status &status = _statuses[request.user];
    // A message whose time has come is gone.
    if (status.clearAt.isDouble()
        && status.clearAt.toInteger() <= QDateTime::currentSecsSinceEpoch()) {
        // The word and its flag are saved across the reset, since only the message expires. A
        // clearAt equal to the current second already counts as past.
        const QString word = status.status;
        const bool userDefined = status.statusIsUserDefined;
        status = Status();
        status.status = word;
        status.statusIsUserDefined = userDefined;
    }
    return OcsEnvelope::reply(request, toJson(request.user, status));
}

FakeResponse UserStatusService::setStatusType(const FakeRequest &request, const QJsonObject &body)
{
    const QString word = body.value(QStringLiteral("statusType")).toString();
    if (!isStatusType(word))
        return badRequest(request, QStringLiteral("Status-type \"%1\" is not supported").arg(word));
    // Taken only after the word is accepted, so a refused request creates no entry for an unknown
    // user.
    Status &status = _statuses[request.user];
    status.status = word;
    status.statusIsUserDefined = true;
    return OcsEnvelope::reply(request, toJson(request.user, status));
}

FakeResponse UserStatusService::setPredefinedMessage(const FakeRequest &request,
                                                     const QJsonObject &body)
{
    const QString id = body.value(QStringLiteral("messageId")).toString();
    const QJsonValue clearAt = body.value(QStringLiteral("clearAt"));
    // Checked before the id, so a request with both values wrong is told about clearAt.
    if (!isClearAt(clearAt))
        return badRequest(request, QStringLiteral("Invalid clearAt value"));
    for (const auto &entry : std::as_const(_predefined)) {
        const QJsonObject predefined = entry.toObject();
        if (predefined.value(QStringLiteral("id")).toString() != id)
            continue;
        // The text and icon are copied into the status, so replacing the predefined list later
        // does not alter messages already set.
        Status &status = _statuses[request.user];
        status.messageId = id;
        status.messageIsPredefined = true;
        status.message = predefined.value(QStringLiteral("message")).toString();
        status.icon = predefined.value(QStringLiteral("icon")).toString();
        // Only the request decides when the message ends. Picking "meeting" without a clearAt
        // stores null, not one hour from now, although the entry carries a period of 3600.
        status.clearAt = clearAt.isUndefined() ? QJsonValue() : clearAt;
        return OcsEnvelope::reply(request, toJson(request.user, status));
    }
    return badRequest(request, QStringLiteral("Message-Id \"%1\" is not supported").arg(id));
}

FakeResponse UserStatusService::setCustomMessage(const FakeRequest &request,
                                                 const QJsonObject &body)
{
    const QJsonValue clearAt = body.value(QStringLiteral("clearAt"));
    if (!isClearAt(clearAt))
        return badRequest(request, QStringLiteral("Invalid clearAt value"));
    const QJsonValue message = body.value(QStringLiteral("message"));
    const QJsonValue icon = body.value(QStringLiteral("statusIcon"));
    // Null is accepted and means no text, but a missing key is undefined, not null, and is
    // refused. A client must therefore send both keys.
    if (!(message.isString() || message.isNull()) || !(icon.isString() || icon.isNull()))
        return badRequest(request, QStringLiteral("Message and icon must be texts"));
    Status &status = _statuses[request.user];
    status.messageId.clear();
    status.messageIsPredefined = false;
    // toString turns null into an empty string, which toJson hands out as null again.
    status.message = message.toString();
    status.icon = icon.toString();
    status.clearAt = clearAt.isUndefined() ? QJsonValue() : clearAt;
    return OcsEnvelope::reply(request, toJson(request.user, status));
}

FakeResponse UserStatusService::clearMessage(const FakeRequest &request)
{
    // Clears field by field instead of assigning a new Status, so the online status and its
    // user-defined flag survive. The answer carries an empty array, not the status.
    Status &status = _statuses[request.user];
    status.message.clear();
    status.icon.clear();
    status.messageId.clear();
    status.messageIsPredefined = false;
    status.clearAt = QJsonValue::Null;
    return OcsEnvelope::reply(request, QJsonArray());
}

} // namespace FakeServer
