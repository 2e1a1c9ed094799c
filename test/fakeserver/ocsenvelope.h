#pragma once

#include "fakeresponse.h"

#include <QJsonValue>

namespace FakeServer {

// The OCS answer form: {"ocs":{"meta":{...},"data":...}} as compact JSON, or the same in
// XML when the request does not ask for JSON.
class OcsEnvelope
{
public:
    // 1 for paths below "/ocs/v1.php/", 2 below "/ocs/v2.php/", 0 otherwise.
    static int apiVersion(const QString &path);
    // What "success" reads as in the meta status code: 100 in version 1, 200 in version 2.
    static int successCode(int apiVersion) { return apiVersion == 1 ? 100 : 200; }
    static bool wantsJson(const FakeRequest &request);

    // A statusCode of 0 means success for the request's API version.
    static FakeResponse reply(const FakeRequest &request, const QJsonValue &data,
                              int statusCode = 0, const QString &message = QStringLiteral("OK"),
                              int httpStatus = 200);

    static QByteArray json(const QJsonValue &data, int statusCode, const QString &message);
    static QByteArray xml(const QJsonValue &data, int statusCode, const QString &message);
};

} // namespace FakeServer
