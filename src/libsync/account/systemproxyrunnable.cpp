#include "account/systemproxyrunnable.h"

#include <QMetaType>

namespace ZAV {

SystemProxyRunnable::SystemProxyRunnable(const QUrl &url)
    : _url(url)
{ }

void SystemProxyRunnable::run()
{
    // The answer travels through a queued connection.
    qRegisterMetaType<QNetworkProxy>("QNetworkProxy");

    const QList<QNetworkProxy> proxies
        = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(_url));
    if (!proxies.isEmpty())
        emit systemProxyLookedUp(proxies.first());
    else
        emit systemProxyLookedUp(QNetworkProxy(QNetworkProxy::NoProxy));
}

} // namespace ZAV
