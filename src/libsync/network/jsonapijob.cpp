/*
 * Adds JSON handling to the plain API job. On the way out it serialises the body and asks for a
 * JSON answer before the base class builds the URL. On the way back finished() either reports a
 * network failure with the HTTP status, without reading the body, or hands the body to readBody()
 * and reports the OCS code found there. It replaces the base class's finished(), so resultReceived
 * is not emitted for these jobs.
 */
#include "network/jsonapijob.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QRegularExpression>

namespace ZAV {

Q_LOGGING_CATEGORY(lcJsonApiJob, "brennicdrive.sync.networkjob.jsonapi", QtInfoMsg)

JsonApiJob::JsonApiJob(const AccountPtr &account, const QString &path, QObject *parent)
    : SimpleApiJob(account, path, parent)
{ }

void JsonApiJob::setBody(const QJsonDocument &body)
{
    SimpleApiJob::setBody(body.toJson());
    qCDebug(lcJsonApiJob) << "Set body for request:" << SimpleApiJob::body();
    // A null document serialises to nothing; the request then goes out without a body and without
    // a content type.
    if (!SimpleApiJob::body().isEmpty())
        request().setHeader(QNetworkRequest::ContentTypeHeader,
                            QByteArrayLiteral("application/json"));
}

void JsonApiJob::start()
{
    // Without it the server answers OCS requests in XML.
    additionalParams().addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
    // Has to follow the line above, since the base class builds the URL from the parameters here.
    // Adding the format this late also keeps it from being lost when addQueryParams() replaces the
    // parameters.
    SimpleApiJob::start();
}

QJsonDocument JsonApiJob::readBody(const QByteArray &body, int httpStatus, int *statusCode)
{
    const QString jsonStr = QString::fromUtf8(body);
    *statusCode = 0;
    if (jsonStr.contains(QLatin1String("<?xml version=\"1.0\"?>"))) {
        // An OCS XML answer, typically an error reply that ignored the format request.
        static const QRegularExpression rex(QStringLiteral("<statuscode>(\\d+)</statuscode>"));
        const auto match = rex.match(jsonStr);
        if (match.hasMatch())
            *statusCode = match.captured(1).toInt();
    } else if (jsonStr.isEmpty() && httpStatus == 304) {
        qCWarning(lcJsonApiJob) << "Nothing changed so nothing to retrieve - status code: "
                                << httpStatus;
        *statusCode = httpStatus;
    } else {
        // The meta status code, found without parsing; the first occurrence wins.
        static const QRegularExpression rex(QStringLiteral("\"statuscode\":(\\d+)"));
        // A body with "statuscode":997 gives 997 whatever the HTTP status was; one without the
        // field leaves 0.
        const auto match = rex.match(jsonStr);
        if (match.hasMatch())
            *statusCode = match.captured(1).toInt();
    }

    QJsonParseError error;
    // Runs for XML bodies as well: they fail to parse, so the caller gets a null document together
    // with the code taken from the XML.
    const auto json = QJsonDocument::fromJson(jsonStr.toUtf8(), &error);
    if ((error.error != QJsonParseError::NoError || json.isNull()) && httpStatus != 304)
        qCWarning(lcJsonApiJob) << "invalid JSON!" << jsonStr << error.errorString();
    return json;
}

bool JsonApiJob::finished()
{
    qCInfo(lcJsonApiJob) << "JsonApiJob of" << reply()->request().url() << "FINISHED WITH STATUS"
                         << replyStatusString();

    const int httpStatus = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply()->error() != QNetworkReply::NoError) {
        qCWarning(lcJsonApiJob) << "Network error: " << path() << errorString()
                                << reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // An HTTP error such as 404 also ends here, so its OCS code is not looked up; without an
        // HTTP answer the status is 0.
        emit jsonReceived(QJsonDocument(), httpStatus);
        return true;
    }

    int statusCode = 0;
    const QJsonDocument json = readBody(reply()->readAll(), httpStatus, &statusCode);
    if (reply()->rawHeaderList().contains("ETag"))
        emit etagResponseHeaderReceived(reply()->rawHeader("ETag"), statusCode);

    emit jsonReceived(json, statusCode);
    return true;
}

} // namespace ZAV
