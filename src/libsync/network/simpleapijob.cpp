/*
 * Assembles an OCS request from a verb, query parameters, headers and an optional body, and
 * reports the HTTP status of the reply. The setters only store their values; start() turns them
 * into a URL and sends it, so they have to be called before it. Derived jobs adjust the same
 * stored state through the references that body(), request() and additionalParams() return.
 */
#include "network/simpleapijob.h"

#include "account/account.h"
#include "utility.h"

#include <QLoggingCategory>
#include <QNetworkReply>

namespace ZAV {

Q_LOGGING_CATEGORY(lcSimpleApiJob, "brennicdrive.sync.networkjob.simpleapi", QtInfoMsg)

SimpleApiJob::SimpleApiJob(const AccountPtr &account, const QString &path, QObject *parent)
    : AbstractNetworkJob(account, path, parent)
{ }

void SimpleApiJob::setBody(const QByteArray &body)
{
    _body = body;
    // The category starts at info level, so bodies reach the log only when debug output is
    // switched on.
    qCDebug(lcSimpleApiJob) << "Set body for request:" << _body;
}

void SimpleApiJob::setVerb(Verb value)
{
    _verb = value;
}

void SimpleApiJob::addQueryParams(const QUrlQuery &params)
{
    // Replaces the whole set: parameters from an earlier call are dropped.
    _additionalParams = params;
}

void SimpleApiJob::addRawHeader(const QByteArray &headerName, const QByteArray &value)
{
    _request.setRawHeader(headerName, value);
}

QByteArray SimpleApiJob::verbToString() const
{
    switch (_verb) {
    case Verb::Get:
        return QByteArrayLiteral("GET");
    case Verb::Post:
        return QByteArrayLiteral("POST");
    case Verb::Put:
        return QByteArrayLiteral("PUT");
    case Verb::Delete:
        return QByteArrayLiteral("DELETE");
    }
    return QByteArrayLiteral("GET");
}

QByteArray &SimpleApiJob::body()
{
    return _body;
}

QNetworkRequest &SimpleApiJob::request()
{
    return _request;
}

QUrlQuery &SimpleApiJob::additionalParams()
{
    return _additionalParams;
}

void SimpleApiJob::start()
{
    // Set at sending time, so it overrides a value given for this header through addRawHeader().
    _request.setRawHeader("OCS-APIREQUEST", "true");
    const QUrl url = Utility::concatUrlPath(account()->url(), path(), _additionalParams);
    const QByteArray verb = verbToString();
    if (_body.isEmpty())
        sendRequest(verb, url, _request);
    else
        sendRequest(verb, url, _request, _body);
    AbstractNetworkJob::start();
}

bool SimpleApiJob::finished()
{
    const int httpStatus = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qCDebug(lcSimpleApiJob) << "result: " << path() << errorString() << httpStatus;
    // Emitted for failed replies too; 0 means that no HTTP status arrived.
    emit resultReceived(httpStatus);
    return true;
}

} // namespace ZAV
