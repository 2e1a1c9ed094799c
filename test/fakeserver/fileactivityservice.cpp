/*
 * Answers the activity filter from lists set in advance per user and file id, and keeps a record
 * of the queries for later inspection. Checks run from endpoint to verb to query items, and the
 * first that fails decides the answer.
 */
#include "fileactivityservice.h"

#include "fakerequest.h"
#include "ocsenvelope.h"

#include <QUrlQuery>

namespace FakeServer {

QJsonArray FileActivityService::activities(const QString &userId, quint64 fileId) const
{
    const auto it = _activities.find({userId, fileId});
    // A file without stored activities gives an empty list, so respond() answers it as a success.
    return it == _activities.end() ? QJsonArray() : it->second;
}

std::optional<FakeResponse> FileActivityService::respond(const FakeRequest &request,
                                                         const QString &endpoint)
{
    if (endpoint != QLatin1String("/apps/activity/api/v2/activity/filter"))
        return std::nullopt;
    if (request.verb != "GET")
        return OcsEnvelope::reply(request, QJsonValue(), 405, QStringLiteral("Method not allowed"),
                                  405);

    const QUrlQuery query(request.url);
    const Fetch fetch{query.queryItemValue(QStringLiteral("sort")),
                      query.queryItemValue(QStringLiteral("object_type")),
                      query.queryItemValue(QStringLiteral("object_id"))};
    // Recorded before the checks below, so fetches() also holds queries refused with 400, but none
    // refused with 405.
    _fetches.append(fetch);

    bool idOk = false;
    // A missing id or one like "12a" leaves idOk false.
    const quint64 fileId = fetch.objectId.toULongLong(&idOk);
    if (fetch.objectType != QLatin1String("files") || !idOk)
        return OcsEnvelope::reply(request, QJsonArray(), 400, QStringLiteral("Invalid object"),
                                  400);
    if (!fetch.sort.isEmpty() && fetch.sort != QLatin1String("asc")
        && fetch.sort != QLatin1String("desc"))
        return OcsEnvelope::reply(request, QJsonArray(), 400, QStringLiteral("Invalid sort"), 400);

    QJsonArray answer = activities(request.user, fileId);
    // Stored [3, 2, 1] becomes [1, 2, 3]; "desc" or no sort keeps the stored order.
    if (fetch.sort == QLatin1String("asc")) {
        QJsonArray oldestFirst;
        for (qsizetype i = answer.size() - 1; i >= 0; --i)
            oldestFirst.append(answer.at(i));
        answer = oldestFirst;
    }
    return OcsEnvelope::reply(request, answer);
}

} // namespace FakeServer
