#pragma once

#include "fakeresponse.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>

namespace FakeServer {

// The browser login of the server (login flow v2). A client asks for a flow at
// "/index.php/login/v2" and gets a poll token with the poll endpoint and a login page; the
// page ("/index.php/login/v2/flow/<id>") is a real HTML form that a browser fills in, and
// posting it with a user's right password ("/index.php/login/v2/grant") grants a new app
// password; the poll ("/index.php/login/v2/poll", form "token=") answers 404 until then, and
// once with the server, the login name and the app password.
class LoginFlowService
{
public:
    // Checks a login and its password; gives the new app password of a granted login.
    using Authenticator = std::function<bool(const QString &login, const QString &password)>;
    using AppPasswordMaker = std::function<QString(const QString &login)>;

    // The answer for a path below the server's base path; nothing when it is none of the
    // flow's. serverUrl is the base URL the client addressed.
    std::optional<FakeResponse> respond(const FakeRequest &request, const QUrl &serverUrl,
                                        const Authenticator &authenticate,
                                        const AppPasswordMaker &makeAppPassword);

    // Grants a flow as the form would, without a browser; false for an unknown flow.
    bool grant(const QString &flowId, const QString &login, const QString &appPassword);

    // Answers the client with these instead of the real ones (downgrade checks); empty: the
    // real ones.
    void setPollEndpointOverride(const QUrl &url) { _pollEndpointOverride = url; }
    void setServerUrlOverride(const QUrl &url) { _serverUrlOverride = url; }

    // Flows started and not yet picked up by a poll.
    int pendingFlowCount() const { return int(_flows.size()); }
    // The id of the flow whose login page an URL names (empty when none).
    static QString flowIdFromLoginUrl(const QUrl &url);
    int grantedCount() const { return _grantedCount; }

private:
    struct Flow
    {
        QString pollToken;
        QString login;
        QString appPassword;
        bool granted = false;
    };

    FakeResponse start(const QUrl &serverUrl);
    FakeResponse loginPage(const QString &flowId, const QString &error = {}) const;
    FakeResponse submit(const FakeRequest &request, const Authenticator &authenticate,
                        const AppPasswordMaker &makeAppPassword);
    FakeResponse poll(const FakeRequest &request, const QUrl &serverUrl);

    std::map<QString, Flow> _flows; // by flow id
    QUrl _pollEndpointOverride;
    QUrl _serverUrlOverride;
    int _grantedCount = 0;
};

} // namespace FakeServer
