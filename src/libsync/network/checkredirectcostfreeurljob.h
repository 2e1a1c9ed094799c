#pragma once

#include "network/abstractnetworkjob.h"
#include "tavrelsynclib.h"

namespace ZAV {

// Asks for the server's "/index.php/204" without following redirects and reports the
// status, so that a redirect shows whether requests reach the server directly.
class TAVRELSYNC_EXPORT CheckRedirectCostFreeUrlJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    explicit CheckRedirectCostFreeUrlJob(const AccountPtr &account, QObject *parent = nullptr);

    void start() override;

signals:
    // 0 when there was no HTTP reply.
    void jobFinished(int statusCode);
    // Before the aborted reply is reported through jobFinished.
    void timeout(const QUrl &url);

protected:
    bool finished() override;
    void onTimedOut() override;
};

} // namespace ZAV
