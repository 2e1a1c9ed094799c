#pragma once

#include "network/simpleapijob.h"

#include <QJsonDocument>

namespace ZAV {

// An OCS request answered in JSON. It reports the OCS status code that the body carries,
// not the HTTP status: success codes are the caller's to check.
class TAVRELSYNC_EXPORT JsonApiJob : public SimpleApiJob
{
    Q_OBJECT

public:
    explicit JsonApiJob(const AccountPtr &account, const QString &path, QObject *parent = nullptr);

    // Sent as indented JSON, with the content type "application/json".
    void setBody(const QJsonDocument &body);

    // What jsonReceived reports for a body that arrived with the HTTP status: the document
    // (null when the body is no JSON) and, through statusCode, the OCS status code.
    static QJsonDocument readBody(const QByteArray &body, int httpStatus, int *statusCode);

public slots:
    void start() override;

signals:
    // Once per job. statusCode is the OCS status code of the body (0 when it has none),
    // 304 for an empty not-modified reply, or the HTTP status when the request failed on
    // the network; json is null when the body was not JSON or the request failed.
    void jsonReceived(const QJsonDocument &json, int statusCode);
    // Before jsonReceived, when the reply carries an ETag.
    void etagResponseHeaderReceived(const QByteArray &value, int statusCode);

protected:
    bool finished() override;
};

} // namespace ZAV
