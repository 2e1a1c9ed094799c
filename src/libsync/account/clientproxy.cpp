#include "account/clientproxy.h"

#include "account/systemproxyrunnable.h"
#include "config/configfile.h"

#include <QLoggingCategory>
#include <QThreadPool>

namespace ZAV {

Q_LOGGING_CATEGORY(lcClientProxy, "brennicdrive.sync.clientproxy", QtInfoMsg)

namespace {

// The configured host and port, and the credentials only when the proxy asks for them. The
// type is left for the caller to set.
QNetworkProxy proxyFromConfig(const ConfigFile &cfg)
{
    QNetworkProxy proxy;
    const QString host = cfg.proxyHostName();
    if (host.isEmpty())
        return proxy;

    proxy.setHostName(host);
    proxy.setPort(static_cast<quint16>(cfg.proxyPort()));
    if (cfg.proxyNeedsAuth()) {
        proxy.setUser(cfg.proxyUser());
        proxy.setPassword(cfg.proxyPassword());
    }
    return proxy;
}

} // namespace

ClientProxy::ClientProxy(QObject *parent)
    : QObject(parent)
{ }

bool ClientProxy::isUsingSystemDefault()
{
    const ConfigFile cfg;
    if (!cfg.exists())
        return true;
    return cfg.proxyType() == QNetworkProxy::DefaultProxy;
}

const char *ClientProxy::proxyTypeToCStr(QNetworkProxy::ProxyType type)
{
    switch (type) {
    case QNetworkProxy::DefaultProxy:
        return "DefaultProxy";
    case QNetworkProxy::Socks5Proxy:
        return "Socks5Proxy";
    case QNetworkProxy::NoProxy:
        return "NoProxy";
    case QNetworkProxy::HttpProxy:
        return "HttpProxy";
    case QNetworkProxy::HttpCachingProxy:
        return "HttpCachingProxy";
    case QNetworkProxy::FtpCachingProxy:
        return "FtpCachingProxy";
    }
    return "NoProxy";
}

QString ClientProxy::printQNetworkProxy(const QNetworkProxy &proxy)
{
    return QStringLiteral("%1://%2:%3")
        .arg(QString::fromLatin1(proxyTypeToCStr(proxy.type())), proxy.hostName(),
             QString::number(proxy.port()));
}

void ClientProxy::setupQtProxyFromConfig()
{
    const ConfigFile cfg;
    const int proxyType = cfg.exists() ? cfg.proxyType() : int(QNetworkProxy::DefaultProxy);

    QNetworkProxy proxy;
    switch (proxyType) {
    case QNetworkProxy::DefaultProxy: {
        qCInfo(lcClientProxy)
            << "Set proxy configuration to use the preferred system proxy for http tcp connections";
        // Asked of the system itself: once a proxy of ours is applied, the process-wide factory
        // answers with that one, and a switch back to the system proxy would not take.
        const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(
            QNetworkProxyQuery(QNetworkProxyQuery::TcpSocket, QStringLiteral("http")));
        proxy = proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
        break;
    }
    case QNetworkProxy::Socks5Proxy:
        proxy = proxyFromConfig(cfg);
        proxy.setType(QNetworkProxy::Socks5Proxy);
        qCInfo(lcClientProxy).noquote()
            << "Set proxy configuration to SOCKS5" << printQNetworkProxy(proxy);
        break;
    case QNetworkProxy::NoProxy:
        qCInfo(lcClientProxy) << "Set proxy configuration to use NO proxy";
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    case QNetworkProxy::HttpProxy:
        proxy = proxyFromConfig(cfg);
        proxy.setType(QNetworkProxy::HttpProxy);
        qCInfo(lcClientProxy).noquote()
            << "Set proxy configuration to HTTP" << printQNetworkProxy(proxy);
        break;
    default:
        return;
    }

    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(proxy);
}

void ClientProxy::lookupSystemProxyAsync(const QUrl &url, QObject *dst, const char *slot)
{
    auto *runnable = new SystemProxyRunnable(url);
    QObject::connect(runnable, SIGNAL(systemProxyLookedUp(QNetworkProxy)), dst, slot);
    QThreadPool::globalInstance()->start(runnable);
}

} // namespace ZAV
