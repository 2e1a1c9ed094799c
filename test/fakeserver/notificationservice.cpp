/*
 * Keeps a list of notifications per user in memory and answers requests to list them, delete one
 * or run an action on one. Callers fill the lists directly, and respond() reads or shrinks the
 * list of the user named in the request. Wherever a list is modified, changed() is called for that
 * user afterwards.
 */
#include "notificationservice.h"

#include "fakerequest.h"
#include "ocsenvelope.h"

#include <QRegularExpression>
#include <QUrl>

namespace FakeServer {

namespace {

// Without the /ocs/v2.php prefix, since respond() compares it with the endpoint alone;
// actionPath() puts the prefix in front.
const QString listEndpoint = QStringLiteral("/apps/notifications/api/v2/notifications");

} // namespace

void NotificationService::setNotifications(const QString &userId, const QJsonArray &notifications)
{
    _notifications[userId] = notifications;
    changed(userId);
}

void NotificationService::addNotification(const QString &userId, const QJsonObject &notification)
{
    _notifications[userId].append(notification);
    changed(userId);
}

QJsonArray NotificationService::notifications(const QString &userId) const
{
    // Looking up with find() keeps a read from creating an entry; an unknown user has an empty
    // list.
    const auto it = _notifications.find(userId);
    return it == _notifications.end() ? QJsonArray() : it->second;
}

QList<qint64> NotificationService::notificationIds(const QString &userId) const
{
    QList<qint64> ids;
    // Keeps the order of the list; an entry without an id yields 0.
    for (const QJsonValue &value : notifications(userId))
        ids.append(value.toObject().value(QStringLiteral("notification_id")).toInteger());
    return ids;
}

// With an empty subject, id 7 gets "Notification 7". The user field is admin regardless of whose
// list the object is added to.
QJsonObject NotificationService::notification(qint64 id, const QDateTime &when,
                                              const QString &objectType, const QString &objectId,
                                              const QString &subject)
{
    return QJsonObject{
        {QStringLiteral("notification_id"), id},
        {QStringLiteral("app"), QStringLiteral("files_sharing")},
        {QStringLiteral("user"), QStringLiteral("admin")},
        {QStringLiteral("datetime"), when.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("object_type"), objectType},
        {QStringLiteral("object_id"), objectId},
        {QStringLiteral("subject"),
         subject.isEmpty() ? QStringLiteral("Notification %1").arg(id) : subject},
        {QStringLiteral("message"), QString()},
        {QStringLiteral("link"), QString()},
        {QStringLiteral("icon"), QString()},
        {QStringLiteral("actions"), QJsonArray()},
    };
}

QJsonObject NotificationService::action(const QString &label, const QString &link,
                                        const QByteArray &verb, bool primary)
{
    // The label is percent-encoded, so "Accept all" is sent as Accept%20all.
    return QJsonObject{
        {QStringLiteral("label"), QString::fromLatin1(QUrl::toPercentEncoding(label))},
        {QStringLiteral("link"), link},
        {QStringLiteral("type"), QString::fromLatin1(verb)},
        {QStringLiteral("primary"), primary},
    };
}

// The name must not contain a slash, because respond() accepts a single path segment after
// /actions/.
QString NotificationService::actionPath(qint64 notificationId, const QString &name)
{
    return QStringLiteral("/ocs/v2.php") + listEndpoint
        + QStringLiteral("/%1/actions/%2").arg(notificationId).arg(name);
}

// A user without a recorded generation counts as generation 0. The double quotes belong to the
// tag, as respond() compares it with the header as sent.
QByteArray NotificationService::etag(const QString &userId) const
{
    const auto it = _generation.find(userId);
    const int generation = it == _generation.end() ? 0 : it->second;
    return QStringLiteral("\"notifications-%1-%2\"").arg(userId).arg(generation).toUtf8();
}

// Finds the first entry with the id, or gives -1; of several entries with the same id only that
// one is removed by a request.
qsizetype NotificationService::indexOf(const QString &userId, qint64 id) const
{
    const QJsonArray list = notifications(userId);
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).toObject().value(QStringLiteral("notification_id")).toInteger() == id)
            return i;
    }
    return -1;
}

std::optional<FakeResponse> NotificationService::respond(const FakeRequest &request,
                                                         const QString &endpoint)
{
    // No value tells the caller that the endpoint is not handled here. The added slash keeps out
    // paths that merely begin with the same letters, such as .../notifications2.
    if (endpoint != listEndpoint && !endpoint.startsWith(listEndpoint + QLatin1Char('/')))
        return std::nullopt;
    // Recorded before any check, so refused requests are in the log as well.
    _requests.append(Request{request.verb, endpoint, request.headers, request.body});

    if (endpoint == listEndpoint) {
        if (request.verb != "GET")
            return OcsEnvelope::reply(request, QJsonValue(), 405,
                                      QStringLiteral("Method not allowed"), 405);
        const QByteArray tag = etag(request.user);
        // The whole header value has to equal the tag; a list of tags does not match and gets the
        // full answer.
        if (_etagsEnabled && request.header("If-None-Match").trimmed() == tag) {
            FakeResponse notModified(304);
            notModified.setHeader("ETag", tag);
            return notModified;
        }
        FakeResponse answer = OcsEnvelope::reply(request, notifications(request.user));
        if (_etagsEnabled)
            answer.setHeader("ETag", tag);
        return answer;
    }

    // "/12" captures the id alone and "/12/actions/accept" the id and the action name, while
    // "/12/actions" does not match and is answered with 998.
    static const QRegularExpression item(QStringLiteral("^/(\\d+)(/actions/([^/]+))?$"));
    const auto match = item.match(endpoint.mid(listEndpoint.size()));
    if (!match.hasMatch())
        return OcsEnvelope::reply(request, QJsonValue(), 998, QStringLiteral("Not found"), 404);
    const qint64 id = match.captured(1).toLongLong();
    const qsizetype index = indexOf(request.user, id);
    if (index < 0)
        return OcsEnvelope::reply(request, QJsonValue(), 404, QStringLiteral("Not found"), 404);
    // An action is accepted with any name and any verb, and removes the notification just as
    // DELETE does.
    const bool isAction = match.hasCaptured(3);
    if (!isAction && request.verb != "DELETE")
        return OcsEnvelope::reply(request, QJsonValue(), 405, QStringLiteral("Method not allowed"),
                                  405);
    // The index is still valid, as the list has not been touched since indexOf().
    _notifications[request.user].removeAt(index);
    changed(request.user);
    return OcsEnvelope::reply(request, QJsonValue());
}

} // namespace FakeServer
