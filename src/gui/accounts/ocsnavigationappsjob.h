#pragma once

#include "accounts/ocsjob.h"

namespace ZAV {

// The list of the server's navigation apps, for the account state, which keeps it and sends
// the ETag of the last answer with each new request.
class OcsNavigationAppsJob : public OcsJob
{
    Q_OBJECT

public:
    explicit OcsNavigationAppsJob(AccountPtr account);

    // GET with absolute=true, so that the links are whole URLs.
    void getNavigationApps();

signals:
    void appsJobFinished(const QJsonDocument &reply, int statusCode);

private slots:
    void jobDone(const QJsonDocument &reply, int statusCode);
};

} // namespace ZAV
