#pragma once

#include "tavrelsynclib.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

class QIODevice;
class QNetworkReply;

namespace ZAV {

// One log line for every request the network layer sends, and one for its response.
namespace HttpLogger {

// Call right after the request was handed to the network stack; does nothing unless the
// info level of "sync.httplogger" is on.
TAVRELSYNC_EXPORT void logRequest(QNetworkReply *reply, QNetworkAccessManager::Operation operation,
                                  QIODevice *device);

// The text with the credentials that URL paths carry (the edit-locally token) replaced.
TAVRELSYNC_EXPORT QString redactPathSecrets(const QString &text);

TAVRELSYNC_EXPORT QByteArray requestVerb(QNetworkAccessManager::Operation operation,
                                         const QNetworkRequest &request);

} // namespace HttpLogger
} // namespace ZAV
