/*
 * Records the JSON body of each PUT to the diagnostics path and answers with the status that
 * setAnswer chose, either as a bare object or in an OCS envelope.
 */
#include "diagnosticsservice.h"

#include "fakeserverhandler.h"
#include "ocsenvelope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace FakeServer {

void DiagnosticsService::install(FakeServerHandler &handler)
{
    handler.addRoute("PUT", FaultInjection::exactPath(QString::fromLatin1(path)),
                     [this](const FakeRequest &request) { return respond(request); });
}

FakeResponse DiagnosticsService::respond(const FakeRequest &request)
{
    // Stored before the answer is chosen, so refused reports count too; a body that isn't a JSON
    // object is kept as an empty one.
    _reports.append(QJsonDocument::fromJson(request.body).object());

    if (!_ocsStatusCode) {
        FakeResponse response(_httpStatus, "{}", "application/json; charset=utf-8");
        return response;
    }
    return OcsEnvelope::reply(request, QJsonArray(), *_ocsStatusCode, QStringLiteral("OK"),
                              _httpStatus);
}

} // namespace FakeServer
