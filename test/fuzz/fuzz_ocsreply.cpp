// An OCS answer as the request job reads it (the status code, then the JSON document) and as
// the console program takes the user and the capabilities from it; and the same bytes as the
// server's status document.
#include "fuzzsupport.h"

#include "account/capabilities.h"
#include "network/checkserverjob.h"
#include "network/jsonapijob.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

using namespace ZAV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = FuzzSupport::bytes(data, size);

    for (const int httpStatus : {200, 304}) {
        int statusCode = -1;
        const QJsonDocument json = JsonApiJob::readBody(body, httpStatus, &statusCode);
        FUZZ_EXPECT(statusCode >= 0);
        const QJsonObject data = json.object()
                                     .value(QLatin1String("ocs"))
                                     .toObject()
                                     .value(QLatin1String("data"))
                                     .toObject();
        const Capabilities capabilities(
            data.value(QLatin1String("capabilities")).toObject().toVariantMap());
        (void)capabilities.isValid();
        (void)data.value(QLatin1String("id")).toString();
        (void)data.value(QLatin1String("display-name")).toString();
    }

    const QJsonObject status = QJsonDocument::fromJson(body).object();
    (void)CheckServerJob::installed(status);
    (void)CheckServerJob::version(status);
    (void)CheckServerJob::versionString(status);
    return 0;
}
