// The answer to a bulk upload: one object per file path, read field by field as the bulk job
// reads it (error flag, message, ETags, file ids, permissions, the time's acceptance).
#include "fuzzsupport.h"

#include "propagation/bulkpropagatorjob.h"
#include "remotepermissions.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

using namespace ZAV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = FuzzSupport::bytes(data, size);
    const QJsonObject reply = QJsonDocument::fromJson(body).object();
    for (auto it = reply.constBegin(); it != reply.constEnd(); ++it) {
        const QJsonObject fileReply = it.value().toObject();
        const QJsonValue error = fileReply.value(QStringLiteral("error"));
        (void)(error.isBool() && !error.toBool());
        (void)fileReply.value(QStringLiteral("message")).toString();
        (void)getEtagFromJsonReply(fileReply);
        (void)fileReply.value(QStringLiteral("fileid")).toString().toLatin1();
        (void)fileReply.value(QStringLiteral("TL-FileID")).toString().toLatin1();
        const RemotePermissions permissions = RemotePermissions::fromServerString(
            fileReply.value(QStringLiteral("permissions")).toString(),
            RemotePermissions::KeepServerLetters);
        (void)permissions.hasPermission(RemotePermissions::Shared);
        (void)permissions.toDbValue();
        (void)fileReply.value(QStringLiteral("X-TL-MTime")).toString();
    }
    return 0;
}
