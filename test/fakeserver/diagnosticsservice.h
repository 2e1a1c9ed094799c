#pragma once

#include "fakeresponse.h"

#include <QJsonObject>
#include <QList>

#include <optional>

namespace FakeServer {

class FakeServerHandler;

// The security app's diagnostics endpoint, to which clients send their daily summary of sync
// problems: "PUT /ocs/v2.php/apps/security_guard/diagnostics". It keeps what it was sent and
// answers as told, so tests can play a server that accepts or refuses a report.
class DiagnosticsService
{
public:
    static constexpr char path[] = "/ocs/v2.php/apps/security_guard/diagnostics";

    // Adds the endpoint to the handler; the service must outlive it.
    void install(FakeServerHandler &handler);

    // The answer: the HTTP status, and the OCS meta status code in the body (none: the body
    // is an object without "ocs"; 0: the success code of the API version).
    void setAnswer(int httpStatus, std::optional<int> ocsStatusCode)
    {
        _httpStatus = httpStatus;
        _ocsStatusCode = ocsStatusCode;
    }

    // The reports received, oldest first.
    QList<QJsonObject> reports() const { return _reports; }
    void clearReports() { _reports.clear(); }

private:
    FakeResponse respond(const FakeRequest &request);

    int _httpStatus = 200;
    std::optional<int> _ocsStatusCode = 0;
    QList<QJsonObject> _reports;
};

} // namespace FakeServer
