/*
 * Answers hovercard requests with a user's actions and serves the icons those actions link to. The
 * caller supplies the user lookup and the base address, and the only stored state is the actions
 * set per user. Icons are drawn from their names on request, so the links in the default actions
 * work without files on disk.
 */
#include "hovercardservice.h"

#include "ocsenvelope.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonObject>

namespace FakeServer {

namespace {

const QString hovercardBase = QStringLiteral("/hovercard/v1/");

// A colour of its own for each name, so that tests can tell icons apart.
QColor colourOf(const QString &name)
{
    // The first three hash bytes become red, green and blue, so a name keeps its colour from run
    // to run. The casts matter where char is signed: a byte above 127 would otherwise be a
    // negative, invalid colour value.
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1);
    return QColor(quint8(hash.at(0)), quint8(hash.at(1)), quint8(hash.at(2)));
}

} // namespace

QJsonArray HovercardService::defaultActions(const QString &serverUrl, const QString &userId)
{
    const QString icons = serverUrl + QLatin1String(iconRoot);
    return QJsonArray{
        QJsonObject{
            {QStringLiteral("title"), QStringLiteral("View profile")},
            {QStringLiteral("icon"), QString(icons + QStringLiteral("profile.svg"))},
            {QStringLiteral("hyperlink"), QString(serverUrl + QStringLiteral("/u/") + userId)},
            {QStringLiteral("appId"), QStringLiteral("core")}},
        QJsonObject{{QStringLiteral("title"), QStringLiteral("Talk to %1").arg(userId)},
                    {QStringLiteral("icon"), QString(icons + QStringLiteral("talk.svg"))},
                    {QStringLiteral("hyperlink"),
                     QString(serverUrl + QStringLiteral("/apps/talk/?callUser=") + userId)},
                    {QStringLiteral("appId"), QStringLiteral("talk")}},
    };
}

std::optional<FakeResponse> HovercardService::respond(const FakeRequest &request,
                                                      const QString &endpoint,
                                                      const QString &serverUrl,
                                                      const UserLookup &lookup) const
{
    if (!endpoint.startsWith(hovercardBase))
        return std::nullopt;
    const QString userId = endpoint.mid(hovercardBase.size());
    // "/hovercard/v1/alice" asks for "alice". An id with a slash counts as unknown without asking
    // lookup.
    const auto displayName = userId.contains(QLatin1Char('/')) ? std::nullopt : lookup(userId);
    // A known user asked for with another method than GET gets the same 404.
    if (request.verb != "GET" || !displayName)
        return OcsEnvelope::reply(request, QJsonArray(), 404, QStringLiteral("User not found"),
                                  404);
    // An empty array that was set still counts as the user's own, so the card then has no actions;
    // the defaults need a missing entry.
    const auto own = _actions.find(userId);
    const QJsonObject data{
        {QStringLiteral("userId"), userId},
        {QStringLiteral("displayName"), *displayName},
        {QStringLiteral("actions"),
         own != _actions.end() ? own->second : defaultActions(serverUrl, userId)},
    };
    return OcsEnvelope::reply(request, data);
}

QByteArray HovercardService::svgIcon(const QString &name)
{
    // QColor::name gives "#rrggbb", which fits the fill attribute as it is.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" "
                          "viewBox=\"0 0 16 16\"><rect width=\"16\" height=\"16\" "
                          "fill=\"%1\"/></svg>\n")
        .arg(colourOf(name).name())
        .toUtf8();
}

QByteArray HovercardService::pngIcon(const QString &name)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    // The same colour as svgIcon gives for this name, so the two formats of an icon match.
    image.fill(colourOf(name));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

std::optional<FakeResponse> HovercardService::respondIcon(const QString &path)
{
    if (!path.startsWith(QLatin1String(iconRoot)))
        return std::nullopt;
    // "/core/img/actions/talk.svg" leaves "talk.svg", and dropping the last four characters gives
    // the icon name "talk". A further slash or another ending is not answered here.
    const QString file = path.mid(int(qstrlen(iconRoot)));
    if (file.contains(QLatin1Char('/')))
        return std::nullopt;
    if (file.endsWith(QLatin1String(".svg")))
        return FakeResponse(200, svgIcon(file.chopped(4)), "image/svg+xml");
    if (file.endsWith(QLatin1String(".png")))
        return FakeResponse(200, pngIcon(file.chopped(4)), "image/png");
    return std::nullopt;
}

} // namespace FakeServer
