#include "ocs/ocsprofileconnector.h"

#include "account/account.h"
#include "config/theme.h"
#include "network/jsonapijob.h"
#include "ocs/iconjob.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <optional>

namespace ZAV {

Q_LOGGING_CATEGORY(lcOcsProfileConnector, "brennicdrive.gui.ocsprofileconnector", QtInfoMsg)

namespace {

HovercardAction jsonToAction(const QJsonObject &jsonActionObject)
{
    const QUrl iconUrl(
        jsonActionObject.value(QStringLiteral("icon")).toString(QStringLiteral("no-icon")));
    HovercardAction hovercardAction(
        jsonActionObject.value(QStringLiteral("title")).toString(QStringLiteral("No title")),
        iconUrl,
        QUrl(jsonActionObject.value(QStringLiteral("hyperlink"))
                 .toString(QStringLiteral("no-link"))));
    QPixmap iconPixmap;
    if (QPixmapCache::find(iconUrl.toString(), &iconPixmap))
        hovercardAction._icon = iconPixmap;
    return hovercardAction;
}

Hovercard jsonToHovercard(const QJsonArray &jsonDataArray)
{
    Hovercard hovercard;
    hovercard._actions.reserve(jsonDataArray.size());
    for (const auto &jsonEntry : jsonDataArray) {
        if (!jsonEntry.isObject())
            continue;
        hovercard._actions.push_back(jsonToAction(jsonEntry.toObject()));
    }
    return hovercard;
}

std::optional<QPixmap> createPixmapFromSvgData(const QByteArray &iconData)
{
    QSvgRenderer svgRenderer;
    if (!iconData.startsWith("<svg") || !svgRenderer.load(iconData))
        return {};
    const int edge = Theme::isHidpi() ? 32 : 16;
    QImage scaledSvg(edge, edge, QImage::Format_ARGB32);
    scaledSvg.fill(Qt::transparent);
    QPainter svgPainter(&scaledSvg);
    svgRenderer.render(&svgPainter);
    svgPainter.end();
    return QPixmap::fromImage(scaledSvg);
}

// A user id names one path segment; one that would step into another path is refused.
bool isPathSegment(const QString &userId)
{
    return !userId.isEmpty() && !userId.contains(QLatin1Char('/'))
        && !userId.contains(QLatin1Char('\\')) && userId != QLatin1String(".")
        && userId != QLatin1String("..");
}

} // namespace

OcsProfileConnector::OcsProfileConnector(AccountPtr account, QObject *parent)
    : QObject(parent)
    , _account(std::move(account))
{ }

void OcsProfileConnector::fetchHovercard(const QString &userId)
{
    if (_account->serverVersionInt() < Account::makeServerVersion(23, 0, 0)) {
        qCInfo(lcOcsProfileConnector)
            << "Server version" << _account->serverVersion() << "does not support profile page";
        emit error();
        return;
    }
    if (!isPathSegment(userId)) {
        qCWarning(lcOcsProfileConnector) << "Not a user id, no hovercard is asked for:" << userId;
        emit error();
        return;
    }
    const QString url = QStringLiteral("/ocs/v2.php/hovercard/v1/%1").arg(userId);
    const auto job = new JsonApiJob(_account, url, this);
    connect(job, &JsonApiJob::jsonReceived, this, &OcsProfileConnector::onHovercardFetched);
    job->start();
}

void OcsProfileConnector::onHovercardFetched(const QJsonDocument &json, int statusCode)
{
    qCDebug(lcOcsProfileConnector) << "Hovercard fetched:" << json;

    if (statusCode != 200) {
        qCInfo(lcOcsProfileConnector)
            << "Fetching of hovercard finished with status code" << statusCode;
        return;
    }
    const auto jsonData = json.object()
                              .value(QStringLiteral("ocs"))
                              .toObject()
                              .value(QStringLiteral("data"))
                              .toObject()
                              .value(QStringLiteral("actions"));
    _currentHovercard = jsonToHovercard(jsonData.toArray());
    fetchIcons();
    emit hovercardFetched();
}

void OcsProfileConnector::fetchIcons()
{
    for (std::size_t i = 0; i < _currentHovercard._actions.size(); ++i)
        startFetchIconJob(i);
}

void OcsProfileConnector::startFetchIconJob(std::size_t hovercardActionIndex)
{
    const QUrl iconUrl = _currentHovercard._actions[hovercardActionIndex]._iconUrl;
    const auto iconJob = new IconJob(_account, iconUrl, this);
    connect(
        iconJob, &IconJob::jobFinished, this,
        [this, hovercardActionIndex, iconUrl](const QByteArray &iconData) {
            // A later fetch may have replaced the hovercard meanwhile: an icon belongs only to
            // an action that still shows the icon it was fetched for.
            if (hovercardActionIndex < _currentHovercard._actions.size()
                && _currentHovercard._actions[hovercardActionIndex]._iconUrl != iconUrl) {
                qCDebug(lcOcsProfileConnector)
                    << "Dropping the icon of a replaced action:" << iconUrl;
                return;
            }
            loadHovercardActionIcon(hovercardActionIndex, iconData);
        },
        Qt::DirectConnection);
    connect(iconJob, &IconJob::error, this, [](QNetworkReply::NetworkError errorType) {
        qCWarning(lcOcsProfileConnector) << "Could not fetch icon:" << errorType;
    });
}

void OcsProfileConnector::loadHovercardActionIcon(std::size_t hovercardActionIndex,
                                                  const QByteArray &iconData)
{
    if (hovercardActionIndex >= _currentHovercard._actions.size())
        return;
    const auto icon = createPixmapFromSvgData(iconData);
    if (!icon) {
        qCWarning(lcOcsProfileConnector) << "Could not load Svg icon from data" << iconData;
        return;
    }
    setHovercardActionIcon(hovercardActionIndex, *icon);
}

void OcsProfileConnector::setHovercardActionIcon(std::size_t index, const QPixmap &pixmap)
{
    auto &hovercardAction = _currentHovercard._actions[index];
    QPixmapCache::insert(hovercardAction._iconUrl.toString(), pixmap);
    hovercardAction._icon = pixmap;
    emit iconLoaded(index);
}

const Hovercard &OcsProfileConnector::hovercard() const
{
    return _currentHovercard;
}

} // namespace ZAV
