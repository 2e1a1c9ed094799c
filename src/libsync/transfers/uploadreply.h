#pragma once

#include "base/syncfileitem.h"

#include <QByteArray>
#include <QNetworkReply>

namespace ZAV {

// How the uploads read the outcome of a reply: the same rules the downloads apply.
namespace UploadReply {

// The ETag of a reply: the server's own header when it has one, else the standard one.
QByteArray etagFromReply(QNetworkReply *reply);

// The item status of a failed request. A locked file (423) also asks for another run
// through anotherSyncNeeded.
SyncFileItem::Status classifyError(QNetworkReply::NetworkError error, int httpCode,
                                   bool *anotherSyncNeeded,
                                   const QByteArray &errorBody = QByteArray());

} // namespace UploadReply

} // namespace ZAV
