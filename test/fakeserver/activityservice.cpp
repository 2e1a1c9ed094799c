/*
 * Serves each user's activities page by page and logs the queries it receives. respond() turns
 * "since" into a start index in the stored feed and copies entries from there up to the limit.
 * Nothing here sorts the feed, so the search relies on setActivities() being given descending ids.
 */
#include "activityservice.h"

#include "fakerequest.h"
#include "ocsenvelope.h"

#include <QDateTime>
#include <QUrlQuery>

namespace FakeServer {

QJsonArray ActivityService::activities(const QString &userId) const
{
    const auto it = _activities.find(userId);
    return it == _activities.end() ? QJsonArray() : it->second;
}

QJsonObject ActivityService::activity(qint64 id, const QDateTime &when, const QString &type,
                                      const QString &subject)
{
    // The id shapes several fields: 7 gives the object name "/file7.txt" and, when the subject is
    // empty, "Activity 7".
    return QJsonObject{
        {QStringLiteral("activity_id"), id},
        {QStringLiteral("app"), QStringLiteral("files")},
        {QStringLiteral("type"), type},
        {QStringLiteral("user"), QStringLiteral("admin")},
        {QStringLiteral("subject"),
         subject.isEmpty() ? QStringLiteral("Activity %1").arg(id) : subject},
        {QStringLiteral("message"), QString()},
        {QStringLiteral("object_type"), QStringLiteral("files")},
        {QStringLiteral("object_id"), id},
        {QStringLiteral("object_name"), QStringLiteral("/file%1.txt").arg(id)},
        {QStringLiteral("datetime"), when.toUTC().toString(Qt::ISODate)},
    };
}

std::optional<FakeResponse> ActivityService::respond(const FakeRequest &request,
                                                     const QString &endpoint)
{
    if (endpoint != QLatin1String("/apps/activity/api/v2/activity"))
        return std::nullopt;
    if (request.verb != "GET")
        return OcsEnvelope::reply(request, QJsonValue(), 405, QStringLiteral("Method not allowed"),
                                  405);

    const QUrlQuery query(request.url);
    const Fetch fetch{query.queryItemValue(QStringLiteral("since")),
                      query.queryItemValue(QStringLiteral("limit")),
                      query.queryItemValue(QStringLiteral("previews"))};
    // Logged as text before any parsing, so tests can see missing or malformed values too.
    // Requests refused with 405 have already returned and are not logged.
    _fetches.append(fetch);

    bool limitOk = false;
    int limit = fetch.limit.toInt(&limitOk);
    // A missing, non-numeric, zero or negative limit becomes 50.
    if (!limitOk || limit <= 0)
        limit = 50;
    // Missing or malformed text converts to 0, which starts the page at the newest activity.
    const qint64 since = fetch.since.toLongLong();

    const QJsonArray feed = activities(request.user);
    qsizetype start = 0;
    if (since > 0) {
        // After the activity named; when it is gone, after every newer one.
        start = feed.size();
        // With ids 9, 7, 5: since 7 matches at index 1 and starts at 2, giving 5; since 8 stops at
        // the smaller 7 and gives 7, 5; since 3 finds neither, so start stays at the end and the
        // page is empty.
        for (qsizetype i = 0; i < feed.size(); ++i) {
            const qint64 id
                = feed.at(i).toObject().value(QStringLiteral("activity_id")).toInteger();
            if (id == since) {
                start = i + 1;
                break;
            }
            if (id < since) {
                start = i;
                break;
            }
        }
    }
    QJsonArray page;
    for (qsizetype i = start; i < feed.size() && page.size() < limit; ++i)
        page.append(feed.at(i));
    return OcsEnvelope::reply(request, page);
}

} // namespace FakeServer
