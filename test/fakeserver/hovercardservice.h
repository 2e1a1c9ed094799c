#pragma once

#include "fakeresponse.h"

#include <QJsonArray>

#include <functional>
#include <map>
#include <optional>

namespace FakeServer {

// The hovercard endpoint of the OCS API (the profile actions offered for a user) and the
// action icons it links to, served as static files below "/core/img/actions/" (any name,
// as SVG or PNG, without authentication).
class HovercardService
{
public:
    // The display name of a known user id; nothing for an unknown one.
    using UserLookup = std::function<std::optional<QString>(const QString &userId)>;

    static constexpr char iconRoot[] = "/core/img/actions/";

    // The answer for an OCS endpoint (the path after "/ocs/v2.php"), nothing when it is not
    // a hovercard one. serverUrl is the base for the default actions' links; lookup tells
    // the known users.
    std::optional<FakeResponse> respond(const FakeRequest &request, const QString &endpoint,
                                        const QString &serverUrl, const UserLookup &lookup) const;
    // The answer for a static icon path below the server's base path; nothing for others.
    static std::optional<FakeResponse> respondIcon(const QString &path);

    // The actions of a user's hovercard ({title, icon, hyperlink, appId} objects). Without
    // actions of its own a known user gets the default ones.
    void setActions(const QString &userId, const QJsonArray &actions)
    {
        _actions[userId] = actions;
    }
    void clearActions(const QString &userId) { _actions.erase(userId); }
    static QJsonArray defaultActions(const QString &serverUrl, const QString &userId);

    // What respondIcon serves.
    static QByteArray svgIcon(const QString &name);
    static QByteArray pngIcon(const QString &name);

private:
    std::map<QString, QJsonArray> _actions;
};

} // namespace FakeServer
