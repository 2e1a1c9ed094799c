#pragma once

#include "tavrelsynclib.h"

#include <QNetworkProxy>
#include <QObject>
#include <QRunnable>
#include <QUrl>

namespace ZAV {

// One look-up of the system's proxy for a URL, run on a worker of a thread pool, which
// deletes it afterwards. A look-up that finds nothing reports "no proxy".
class TAVRELSYNC_EXPORT SystemProxyRunnable : public QObject, public QRunnable
{
    Q_OBJECT

public:
    explicit SystemProxyRunnable(const QUrl &url);

    void run() override;

signals:
    void systemProxyLookedUp(const QNetworkProxy &proxy);

private:
    QUrl _url;
};

} // namespace ZAV
