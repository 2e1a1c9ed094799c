/*
 * Turns a verb, a path and parameters into an OCS request and its reply into one outcome signal.
 * Verb, parameters, headers and appended ids are only collected until start() builds the URL and
 * body from them, so they have to be set before. When the reply is in, finished() takes the status
 * code from the JSON envelope, or from HTTP if the body is not JSON, and compares it with
 * _passStatusCodes.
 */
#include "accounts/ocsjob.h"

#include "utility.h"

#include <QBuffer>
#include <QJsonObject>
#include <QUrlQuery>

namespace ZAV {

Q_LOGGING_CATEGORY(lcOcs, "brennicdrive.gui.sharing.ocs", QtInfoMsg)

namespace {

// Every byte but the unreserved characters percent-encoded, a space as %20.
QByteArray fullyEncoded(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

} // namespace

OcsJob::OcsJob(AccountPtr account)
    : AbstractNetworkJob(account, QString())
    , _passStatusCodes{100, 200, 304}
{
    setIgnoreCredentialFailure(true);
}

OcsJob::~OcsJob() = default;

void OcsJob::setVerb(const QByteArray &verb)
{
    _verb = verb;
}

void OcsJob::addParam(const QString &name, const QString &value)
{
    _params.insert(name, value);
}

void OcsJob::addPassStatusCode(int code)
{
    _passStatusCodes.append(code);
}

void OcsJob::addRawHeader(const QByteArray &headerName, const QByteArray &value)
{
    _request.setRawHeader(headerName, value);
}

// The path is kept in two forms: path() with the plain id, which loggableUrl() uses, and the
// prefix plus encoded ids, from which requestUrl() builds the URL. The prefix is saved at the
// first id only, so setPath() has to be called before any appendPath().
void OcsJob::appendPath(const QString &id)
{
    if (_encodedIds.isEmpty())
        _pathBeforeIds = path();
    _encodedIds += '/' + fullyEncoded(id);
    setPath(path() + QLatin1Char('/') + id);
}

QUrl OcsJob::requestUrl(const QUrlQuery &query) const
{
    if (_encodedIds.isEmpty())
        return Utility::concatUrlPath(account()->url(), path(), query);
    // The ids go in encoded: a "/" or ".." of an id stays inside its one path element.
    QUrl url = Utility::concatUrlPath(account()->url(), _pathBeforeIds, query);
    // The prefix is read in encoded form, so that both halves match. An id "a/b" was stored as
    // "/a%2Fb", and its %2F is kept as it is and not turned into a separator.
    url.setPath(url.path(QUrl::FullyEncoded) + QString::fromLatin1(_encodedIds),
                QUrl::TolerantMode);
    return url;
}

void OcsJob::start()
{
    _request.setRawHeader("Ocs-APIREQUEST", "true");
    _request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");

    auto *buffer = new QBuffer;
    QByteArray encodedQuery;
    // GET carries the parameters in the URL, POST and PUT in the body. With a=1 a GET query
    // becomes "a=1&format=json"; without parameters the lone "&" is removed and "format=json"
    // remains.
    if (_verb == "GET")
        encodedQuery = encodedParameters() + '&';
    else if (_verb == "POST" || _verb == "PUT")
        buffer->setData(encodedParameters());
    if (encodedQuery == "&")
        encodedQuery.clear();
    encodedQuery += "format=json";
    // Parsed from its encoded form, so that the encoding is kept as it is.
    const QUrlQuery query(QString::fromLatin1(encodedQuery));

    const QUrl url = requestUrl(query);
    // The access manager reads the body only from an open device.
    buffer->open(QIODevice::ReadOnly);
    sendRequest(_verb, url, _request, buffer);
    AbstractNetworkJob::start();
}

QByteArray OcsJob::encodedParameters() const
{
    // QHash has no fixed order, so the pairs may come in a different order from one run to the
    // next.
    QByteArray encoded;
    for (auto it = _params.cbegin(); it != _params.cend(); ++it) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += fullyEncoded(it.key()) + '=' + fullyEncoded(it.value());
    }
    return encoded;
}

QUrl OcsJob::loggableUrl() const
{
    return Utility::concatUrlPath(account()->url(), path());
}

QString OcsJob::loggableParameters() const
{
    QStringList pairs;
    for (auto it = _params.cbegin(); it != _params.cend(); ++it) {
        if (it.key() == QLatin1String("password"))
            pairs.append(it.key());
        else
            pairs.append(it.key() + QLatin1Char('=') + it.value());
    }
    return QLatin1Char('{') + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// A 304 with an empty body fails to parse, takes its code from HTTP and still passes, with a null
// document. A 200 with a truncated body becomes an ocsError, and so does a well-formed reply whose
// envelope says 404, whatever the HTTP status was.
bool OcsJob::finished()
{
    const QByteArray replyData = reply()->readAll();

    QJsonParseError error;
    QString message;
    int statusCode = 0;
    const QJsonDocument json = QJsonDocument::fromJson(replyData, &error);
    bool unreadable = false;
    if (error.error != QJsonParseError::NoError) {
        statusCode = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        qCWarning(lcOcs) << "Could not parse reply to" << _verb << loggableUrl()
                         << loggableParameters() << error.errorString() << ":" << replyData;
        // Only "not modified" comes without a body; any other passing answer that cannot be
        // read (cut short, a proxy's page) tells nothing about the outcome, so it is no success.
        unreadable = statusCode != 304 && _passStatusCodes.contains(statusCode);
    } else {
        statusCode = getJsonReturnCode(json, message);
    }

    if (unreadable) {
        emit ocsError(statusCode, tr("The server's reply could not be read."));
    } else if (_passStatusCodes.contains(statusCode)) {
        // Sent before jobFinished, so that a receiver already has the ETag when it handles the
        // document.
        if (reply()->hasRawHeader("ETag"))
            emit etagResponseHeaderReceived(reply()->rawHeader("ETag"), statusCode);
        emit jobFinished(json, statusCode);
    } else {
        qCWarning(lcOcs) << "Reply to" << _verb << loggableUrl() << loggableParameters()
                         << "has unexpected status code:" << statusCode << replyData;
        emit ocsError(statusCode, message);
    }
    return true;
}

// Only a JSON number counts as a code: 200 gives 200, while the string "200" or a missing envelope
// gives 0, which is not among the default passing codes. The message is overwritten in each case,
// with an empty string if there is none.
int OcsJob::getJsonReturnCode(const QJsonDocument &json, QString &message)
{
    const QJsonObject meta = json.object()
                                 .value(QStringLiteral("ocs"))
                                 .toObject()
                                 .value(QStringLiteral("meta"))
                                 .toObject();
    const QJsonValue code = meta.value(QStringLiteral("statuscode"));
    message = meta.value(QStringLiteral("message")).toString();
    return code.isDouble() ? code.toInt() : 0;
}

} // namespace ZAV
