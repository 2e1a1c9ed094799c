/*
 * Builds the fault that makes one chosen user-status request fail. refusal picks the HTTP verb,
 * asks path for the URL path below the same basePath, and packs both with a ready 500 answer into
 * a FaultInjection. Both methods are static and keep nothing between calls.
 */
#include "userstatusfaults.h"

#include "ocsenvelope.h"

#include <QJsonArray>

namespace FakeServer {

QString UserStatusFaults::path(Call call, const QString &basePath)
{
    const QString app = basePath + QStringLiteral("/ocs/v2.php/apps/user_status/api/v1");
    switch (call) {
    case Call::FetchStatus:
        return app + QStringLiteral("/user_status");
    case Call::FetchPredefinedStatuses:
        return app + QStringLiteral("/predefined_statuses");
    case Call::SetOnlineStatus:
        return app + QStringLiteral("/user_status/status");
    case Call::SetPredefinedMessage:
        return app + QStringLiteral("/user_status/message/predefined");
    case Call::SetCustomMessage:
        return app + QStringLiteral("/user_status/message/custom");
    case Call::ClearMessage:
        return app + QStringLiteral("/user_status/message");
    }
    // No named Call gets this far. An enumerator added without its own case would end up with the
    // bare app path, and refusal would set no verb for it.
    return app;
}

FaultInjection UserStatusFaults::refusal(Call call, const QString &basePath)
{
    FaultInjection injection;
    switch (call) {
    case Call::FetchStatus:
    case Call::FetchPredefinedStatuses:
        injection.verb = "GET";
        break;
    case Call::SetOnlineStatus:
    case Call::SetPredefinedMessage:
    case Call::SetCustomMessage:
        injection.verb = "PUT";
        break;
    case Call::ClearMessage:
        injection.verb = "DELETE";
        break;
    }
    injection.path = FaultInjection::exactPath(path(call, basePath));
    injection.response
        = FakeResponse(500, OcsEnvelope::json(QJsonArray(), 500, QStringLiteral("Internal error")),
                       "application/json; charset=utf-8");
    return injection;
}

} // namespace FakeServer
