/*
 * Answers the group folder list from a set of mount points or with one fixed response, and builds
 * the capability object that announces the app.
 */
#include "groupfolderservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace FakeServer {

std::optional<FakeResponse> GroupFolderService::respond(const FakeRequest &request) const
{
    // Nothing is returned for other paths, so the caller can tell "not mine" from an error answer.
    if (request.serverPath != QLatin1String(path))
        return std::nullopt;
    if (request.verb != "GET")
        return FakeResponse(405);
    if (request.header("OCS-APIREQUEST") != "true")
        return FakeResponse(412, R"({"message":"CSRF check failed"})", "application/json");
    // The fixed answer comes after the method and header checks, so a wrong request still gets 405
    // or 412.
    if (_answer)
        return *_answer;
    QJsonObject folders;
    for (int i = 0; i < _mountPoints.size(); ++i) {
        // Ids follow from the position: mount points "x" and "y" become the entries "1" and "2".
        // Setting a shorter or reordered list therefore renumbers them.
        const int id = i + 1;
        folders.insert(QString::number(id),
                       QJsonObject{{QStringLiteral("id"), id},
                                   {QStringLiteral("mount_point"), _mountPoints.at(i)},
                                   {QStringLiteral("permissions"), 31},
                                   {QStringLiteral("quota"), -3}});
    }
    const QJsonObject meta{{QStringLiteral("status"), QStringLiteral("ok")},
                           {QStringLiteral("statuscode"), 100},
                           {QStringLiteral("message"), QStringLiteral("OK")}};
    // The app writes an empty list as a JSON array, as PHP does.
    const QJsonValue data = folders.isEmpty() ? QJsonValue(QJsonArray()) : QJsonValue(folders);
    // The folder list goes out in the OCS form, with meta and data side by side under "ocs".
    const QJsonObject body{
        {QStringLiteral("ocs"),
         QJsonObject{{QStringLiteral("meta"), meta}, {QStringLiteral("data"), data}}}};
    return FakeResponse(200, QJsonDocument(body).toJson(QJsonDocument::Compact),
                        "application/json; charset=utf-8");
}

QJsonObject GroupFolderService::capabilities(bool hasGroupFolders)
{
    return QJsonObject{{QStringLiteral("groupfolders"),
                        QJsonObject{{QStringLiteral("hasGroupFolders"), hasGroupFolders}}}};
}

} // namespace FakeServer
