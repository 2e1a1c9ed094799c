#include "network/accessmanager.h"

#include "logging/httplogger.h"
#include "network/cookiejar.h"
#include "utility.h"

#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QUuid>

namespace ZAV {

Q_LOGGING_CATEGORY(lcAccessManager, "brennicdrive.sync.accessmanager", QtInfoMsg)

namespace {

// Decided once per process, at the first https request; only the integer 1 allows HTTP/2.
bool http2EnabledByEnvironment()
{
    static const bool enabled = [] {
        bool ok = false;
        const int value = qgetenv("TESSEL_HTTP2_ENABLED").toInt(&ok);
        return ok && value == 1;
    }();
    return enabled;
}

} // namespace

AccessManager::AccessManager(QObject *parent)
    : QNetworkAccessManager(parent)
{
    setCookieJar(new CookieJar);
}

AccessManager::~AccessManager() = default;

QByteArray AccessManager::generateRequestId()
{
    return QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

QNetworkReply *AccessManager::createRequest(QNetworkAccessManager::Operation op,
                                            const QNetworkRequest &request, QIODevice *outgoingData)
{
    QNetworkRequest newRequest(request);

    if (!newRequest.hasRawHeader("User-Agent"))
        newRequest.setHeader(QNetworkRequest::UserAgentHeader, Utility::userAgentString());

    newRequest.setRawHeader("Accept", "*/*");

    const QByteArray verb
        = newRequest.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    if (verb == "PROPFIND")
        newRequest.setHeader(QNetworkRequest::ContentTypeHeader,
                             QByteArrayLiteral("text/xml; charset=utf-8"));

    // The server logs the same id, so one request can be followed on both sides.
    const QByteArray requestId = generateRequestId();
    qCInfo(lcAccessManager) << int(op) << verb << newRequest.url() << "has X-Request-ID"
                            << requestId;
    newRequest.setRawHeader("X-Request-ID", requestId);

    if (newRequest.url().scheme() == QLatin1String("https"))
        newRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute,
                                http2EnabledByEnvironment());

    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, newRequest, outgoingData);
    HttpLogger::logRequest(reply, op, outgoingData);
    return reply;
}

QByteArray parseEtag(const char *header)
{
    if (!header)
        return QByteArray();

    QByteArray etag(header);
    if (etag.startsWith("W/"))
        etag.remove(0, 2);
    etag.replace("-gzip", "");
    if (etag.size() >= 2 && etag.startsWith('"') && etag.endsWith('"')) {
        etag.chop(1);
        etag.remove(0, 1);
    }
    return etag;
}

namespace {

int defaultPort(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return 443;
    if (url.scheme() == QLatin1String("http"))
        return 80;
    return -1;
}

} // namespace

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    return !a.host().isEmpty() && a.scheme() == b.scheme()
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

} // namespace ZAV
