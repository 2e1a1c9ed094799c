/*
 * Answers the two wipe requests of a device, using a set of marked tokens and two logs. A token
 * has to be marked before its success report is accepted, and that report takes the mark away
 * again. Whether an unmarked token exists is decided by the caller's function.
 */
#include "remotewipeservice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace FakeServer {

namespace {

FakeResponse json(int status, const QJsonObject &object)
{
    return FakeResponse(status, QJsonDocument(object).toJson(QJsonDocument::Compact),
                        "application/json; charset=utf-8");
}

} // namespace

std::optional<FakeResponse> RemoteWipeService::respond(const FakeRequest &request,
                                                       const TokenKnown &known)
{
    const bool check = request.serverPath == QLatin1String("/index.php/core/wipe/check");
    const bool success = request.serverPath == QLatin1String("/index.php/core/wipe/success");
    if (!check && !success)
        return std::nullopt;
    if (request.verb != "POST")
        return FakeResponse(405, "Method not allowed\n", "text/plain; charset=utf-8");

    const QString token = QUrlQuery(QString::fromLatin1(request.body))
                              .queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    if (check) {
        // Logged before the verdict, so unknown tokens show up among the checked ones too.
        _checked.append(token);
        // The mark is looked up before the caller is asked, so a marked token gets its wipe answer
        // even if the caller no longer knows it.
        if (_marked.contains(token))
            return json(200, QJsonObject{{QStringLiteral("wipe"), true}});
        // The server tells nothing about tokens it does not know.
        if (!known(token))
            return json(404, QJsonObject());
        return json(200, QJsonObject{{QStringLiteral("wipe"), false}});
    }

    if (!_marked.contains(token))
        return json(404, QJsonObject());
    // With the mark gone, a second report of the same token gets 404 and is not logged twice.
    _marked.remove(token);
    _wiped.append(token);
    return json(200, QJsonObject());
}

} // namespace FakeServer
