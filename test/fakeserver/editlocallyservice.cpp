/*
 * Keeps each issued token with the user and path it was granted for, and judges requests against
 * that. issueToken and respond meet in _tokens: a request passes only when its token is there and
 * its user and decoded path equal the stored ones. A POST below the prefix is recorded in _checks
 * whether it passes or not.
 */
#include "editlocallyservice.h"

#include "fakerequest.h"
#include "ocsenvelope.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace FakeServer {

namespace {

// Grants hold one form of a path, whichever the caller gave: "a.txt" and "/a.txt" both become
// "/a.txt".
QString withLeadingSlash(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

} // namespace

QString EditLocallyService::issueToken(const QString &userId, const QString &path)
{
    static const QLatin1String alphabet(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString token;
    do {
        token.clear();
        for (int i = 0; i < 128; ++i)
            token += alphabet[QRandomGenerator::global()->bounded(int(alphabet.size()))];
    } while (_tokens.contains(token));
    _tokens.insert(token, Grant{userId, withLeadingSlash(path)});
    return token;
}

std::optional<FakeResponse> EditLocallyService::respond(const FakeRequest &request,
                                                        const QString &endpoint)
{
    static const QLatin1String prefix("/apps/files/api/v1/openlocaleditor/");
    if (!endpoint.startsWith(prefix))
        return std::nullopt;
    if (request.verb != "POST")
        return OcsEnvelope::reply(request, QJsonArray(), 405, QStringLiteral("Method not allowed"),
                                  405);

    Check check;
    check.user = request.user;
    check.token = endpoint.mid(prefix.size());
    // The raw query: the path item stays as the client encoded it.
    const QByteArray query = request.url.query(QUrl::FullyEncoded).toUtf8();
    // The last "path=" item wins. Without one rawPath stays empty and the check fails, as a stored
    // path has at least its "/".
    for (const QByteArray &item : query.split('&')) {
        if (item.startsWith("path="))
            check.rawPath = item.mid(5);
    }
    // "/a%20b.txt" becomes "/a b.txt", the form in which grants are compared; a "+" stays a plus.
    check.path = QUrl::fromPercentEncoding(check.rawPath);

    const auto grant = _tokens.constFind(check.token);
    const bool valid
        = grant != _tokens.constEnd() && grant->user == request.user && grant->path == check.path;
    check.status = valid ? 200 : 404;
    _checks.append(check);
    if (!valid) {
        return OcsEnvelope::reply(request, QJsonArray(), 404,
                                  QStringLiteral("Invalid token or path"), 404);
    }
    return OcsEnvelope::reply(request, QJsonArray());
}

} // namespace FakeServer
