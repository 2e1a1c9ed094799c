#pragma once

#include "tavrelsynclib.h"

#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QUrl>

namespace ZAV {

// Turns the proxy settings of the configuration into the process-wide proxy of the network
// stack, and looks up the system's proxy for a URL off the main thread.
class TAVRELSYNC_EXPORT ClientProxy : public QObject
{
    Q_OBJECT

public:
    explicit ClientProxy(QObject *parent = nullptr);

    // True without a configuration file and when the configured type is the system's proxy.
    static bool isUsingSystemDefault();

    // Looks the proxy of the URL up on the global thread pool and delivers it, once, to the
    // receiver's slot, given as SLOT(name(QNetworkProxy)), queued into the receiver's thread.
    static void lookupSystemProxyAsync(const QUrl &url, QObject *dst, const char *slot);

    // "<type>://<host>:<port>"; user and password are never printed.
    static QString printQNetworkProxy(const QNetworkProxy &proxy);
    static const char *proxyTypeToCStr(QNetworkProxy::ProxyType type);

public slots:
    void setupQtProxyFromConfig();
};

} // namespace ZAV
