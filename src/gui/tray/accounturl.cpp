#include "tray/accounturl.h"

namespace ZAV {

namespace {

QString withoutTrailingSlash(QString path)
{
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

int defaultPort(const QString &scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80 : 443;
}

} // namespace

bool urlIsOnAccountServer(const QUrl &url, const QUrl &accountUrl)
{
    if (!url.isValid() || !accountUrl.isValid() || url.host().isEmpty())
        return false;
    if (accountUrl.scheme().compare(url.scheme(), Qt::CaseInsensitive) != 0)
        return false;
    if (accountUrl.host(QUrl::FullyDecoded)
            .compare(url.host(QUrl::FullyDecoded), Qt::CaseInsensitive)
        != 0)
        return false;
    const int port = defaultPort(accountUrl.scheme());
    if (accountUrl.port(port) != url.port(port))
        return false;
    // "/sub/../elsewhere" is not inside "/sub".
    const QString path = url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyDecoded);
    const QString serverPath = withoutTrailingSlash(
        accountUrl.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyDecoded));
    return serverPath.isEmpty() || path == serverPath
        || path.startsWith(serverPath + QLatin1Char('/'));
}

} // namespace ZAV
