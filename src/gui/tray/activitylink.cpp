/*
 * Reads one action object of the server's JSON into a link value. A missing or mistyped key leaves
 * an empty text or false, so no error is reported.
 */
#include "tray/activitylink.h"

#include <QUrl>

namespace ZAV {

ActivityLink ActivityLink::fromJson(const QJsonObject &json)
{
    ActivityLink link;
    // Servers hand labels out percent-encoded ("Mark%20as%20read").
    link.label = QUrl::fromPercentEncoding(json.value(QLatin1String("label")).toString().toUtf8());
    link.link = json.value(QLatin1String("link")).toString();
    link.verb = json.value(QLatin1String("type")).toString().toUtf8();
    link.primary = json.value(QLatin1String("primary")).toBool(false);
    return link;
}

} // namespace ZAV
