#pragma once

#include "tavrelsynclib.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QUrl>

namespace ZAV {

// The network access manager every request of the system leaves through. It stamps each
// request with the system's fixed headers, a fresh request id and the HTTP/2 policy, and
// hands the reply to the HTTP logger. Subclasses add their own headers in createRequest and
// then call this one.
class TAVRELSYNC_EXPORT AccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    // Starts with its own cookie jar, which it owns.
    explicit AccessManager(QObject *parent = nullptr);
    ~AccessManager() override;

    // A new random UUID without braces, the form of the "X-Request-ID" header.
    static QByteArray generateRequestId();

protected:
    QNetworkReply *createRequest(QNetworkAccessManager::Operation op,
                                 const QNetworkRequest &request,
                                 QIODevice *outgoingData = nullptr) override;
};

// Whether both URLs name the same server: scheme, host (letter case aside) and port, a
// missing port counting as the scheme's default.
TAVRELSYNC_EXPORT bool isSameOrigin(const QUrl &a, const QUrl &b);

// Normalises an ETag from an HTTP header or a WebDAV property: drops a weak validator's
// "W/", every "-gzip" a compressing proxy added, and the surrounding double quotes. A null
// pointer gives an empty value.
TAVRELSYNC_EXPORT QByteArray parseEtag(const char *header);

} // namespace ZAV
