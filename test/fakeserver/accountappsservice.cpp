/*
 * Answers the terms and navigation endpoints from state held in memory, and returns nothing for
 * other endpoints. The navigation list passes through appsFor(), which also feeds the ETag, so
 * replacing the apps with different ones changes the tag without a version being kept.
 */
#include "accountappsservice.h"

#include "ocsenvelope.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUrlQuery>

namespace FakeServer {

QJsonArray AccountAppsService::defaultNavigationApps()
{
    // The id is used in both paths: "files" gives "/index.php/apps/files/" and
    // "/apps/files/img/app.svg".
    const auto app = [](const char *id, const char *name, int order) {
        const QString idText = QString::fromLatin1(id);
        return QJsonObject{
            {QStringLiteral("id"), idText},
            {QStringLiteral("order"), order},
            {QStringLiteral("href"), QStringLiteral("/index.php/apps/%1/").arg(idText)},
            {QStringLiteral("icon"), QStringLiteral("/apps/%1/img/app.svg").arg(idText)},
            {QStringLiteral("type"), QStringLiteral("link")},
            {QStringLiteral("name"), QString::fromLatin1(name)},
            {QStringLiteral("active"), false},
        };
    };
    return QJsonArray{app("files", "Files", 0), app("calendar", "Calendar", 1)};
}

bool AccountAppsService::termsSigned(const QString &userId) const
{
    // A user without an entry counts as not having signed, and the lookup adds none.
    const auto it = _signed.find(userId);
    return it != _signed.end() && it->second;
}

QJsonArray AccountAppsService::appsFor(const QString &serverUrl, bool absolute) const
{
    QJsonArray apps;
    for (const auto &value : _apps) {
        QJsonObject app = value.toObject();
        if (absolute) {
            for (const char *key : {"href", "icon"}) {
                // A missing key reads as an empty string and is not inserted, and a link without a
                // leading slash stays as it is. serverUrl should not end in a slash, or the joined
                // link has two.
                const QString link = app.value(QLatin1String(key)).toString();
                if (link.startsWith(QLatin1Char('/')))
                    app.insert(QLatin1String(key), QString(serverUrl + link));
            }
        }
        apps.append(app);
    }
    return apps;
}

QByteArray AccountAppsService::navigationAppsEtag(const QString &serverUrl) const
{
    // The absolute form is hashed whichever form was asked for, so both share one tag, while the
    // same list reached through another base URL has a different one. QJsonObject keeps its keys
    // sorted, so equal lists give equal bytes.
    const QByteArray content
        = QJsonDocument(appsFor(serverUrl, true)).toJson(QJsonDocument::Compact);
    return '"' + QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex() + '"';
}

std::optional<FakeResponse> AccountAppsService::respond(const FakeRequest &request,
                                                        const QString &endpoint,
                                                        const QString &serverUrl)
{
    if (endpoint == QLatin1String("/apps/terms_of_service/terms")) {
        // This precedes the verb check, so without the app even a POST is treated like an unknown
        // endpoint and gets no 405.
        if (!_termsInstalled)
            return std::nullopt;
        if (request.verb != "GET")
            return OcsEnvelope::reply(request, QJsonObject(), 998,
                                      QStringLiteral("Method not allowed"), 405);
        return OcsEnvelope::reply(
            request,
            QJsonObject{{QStringLiteral("hasSigned"), termsSigned(request.user)},
                        {QStringLiteral("terms"), QJsonArray()}});
    }

    // Other verbs fall through to the empty result here, unlike the terms endpoint, which refuses
    // them itself.
    if (endpoint == QLatin1String("/core/navigation/apps") && request.verb == "GET") {
        const bool absolute = QUrlQuery(request.url).queryItemValue(QStringLiteral("absolute"))
            == QLatin1String("true");
        const QByteArray etag = navigationAppsEtag(serverUrl);
        // The header is compared as a whole, quotes included, with the tag computed for this
        // request's serverUrl.
        if (request.header("If-None-Match").trimmed() == etag) {
            FakeResponse notModified(304);
            notModified.setHeader("ETag", etag);
            return notModified;
        }
        FakeResponse response = OcsEnvelope::reply(request, appsFor(serverUrl, absolute));
        response.setHeader("ETag", etag);
        return response;
    }
    return std::nullopt;
}

} // namespace FakeServer
