#pragma once

#include "faultinjection.h"

#include <QString>

namespace FakeServer {

// Refusals of the user-status app's requests, one per request a client sends: the server
// answers with an OCS failure (HTTP 500, status code 500), every time.
class UserStatusFaults
{
public:
    enum class Call {
        FetchStatus, // GET .../user_status
        FetchPredefinedStatuses, // GET .../predefined_statuses
        SetOnlineStatus, // PUT .../user_status/status
        SetPredefinedMessage, // PUT .../user_status/message/predefined
        SetCustomMessage, // PUT .../user_status/message/custom
        ClearMessage, // DELETE .../user_status/message
    };

    // The refusal of that request on a server installed below basePath ("" for the root).
    static FaultInjection refusal(Call call, const QString &basePath = {});
    // The full URL path of the request.
    static QString path(Call call, const QString &basePath = {});
};

} // namespace FakeServer
