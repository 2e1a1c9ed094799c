#pragma once

#include "fakeresponse.h"

#include <QJsonArray>
#include <QJsonObject>

#include <map>
#include <optional>

namespace FakeServer {

// The OCS endpoints an account reads beside its files: the terms of service it must accept
// ("/apps/terms_of_service/terms", only while the app is installed), and the server's
// navigation apps ("/core/navigation/apps", with an ETag that a matching "If-None-Match"
// answers with 304).
class AccountAppsService
{
public:
    // The answer for an OCS v2 endpoint (the path after "/ocs/v2.php"), nothing when it is
    // none of these. serverUrl is the base URL the client addressed.
    std::optional<FakeResponse> respond(const FakeRequest &request, const QString &endpoint,
                                        const QString &serverUrl);

    void setTermsOfServiceInstalled(bool installed) { _termsInstalled = installed; }
    void setTermsSigned(const QString &userId, bool hasSigned) { _signed[userId] = hasSigned; }
    bool termsSigned(const QString &userId) const;

    // Each app: {"id", "name", "href", "icon", ...}; "href" and "icon" starting with "/" are
    // made absolute when asked for.
    void setNavigationApps(const QJsonArray &apps) { _apps = apps; }
    static QJsonArray defaultNavigationApps();
    // The ETag the current list is answered with (quoted, as in the header).
    QByteArray navigationAppsEtag(const QString &serverUrl) const;

private:
    QJsonArray appsFor(const QString &serverUrl, bool absolute) const;

    bool _termsInstalled = false;
    std::map<QString, bool> _signed;
    QJsonArray _apps = defaultNavigationApps();
};

} // namespace FakeServer
