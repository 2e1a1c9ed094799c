// The desktop program's base of OCS requests; the sync library's own ones run on JsonApiJob.
#pragma once

#include "network/abstractnetworkjob.h"

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QString>
#include <QUrlQuery>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcOcs)

// The base of the desktop program's own OCS requests. A subclass sets verb, path, parameters
// and the extra status codes that count as success, then calls start(); the job sends the
// request in the form the OCS API expects, judges the reply by the OCS status code of its
// envelope, reports once (jobFinished or ocsError) and deletes itself.
class OcsJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    explicit OcsJob(AccountPtr account);
    ~OcsJob() override;

    void setVerb(const QByteArray &verb);
    // A value already there for the same name is replaced.
    void addParam(const QString &name, const QString &value);
    void addPassStatusCode(int code);
    // Goes out with the request that start() sends; "Ocs-APIREQUEST" and "Content-Type" are
    // always the job's own.
    void addRawHeader(const QByteArray &headerName, const QByteArray &value);
    // Appends "/" and the id to the job's path. The id is one path element: in the URL it is
    // percent-encoded in full, so that an id from the server can never point elsewhere.
    void appendPath(const QString &id);

    // The OCS status code of a reply document (0 when it has none); message receives the
    // envelope's message.
    static int getJsonReturnCode(const QJsonDocument &json, QString &message);

public slots:
    void start() override;

signals:
    void jobFinished(const QJsonDocument &reply, int statusCode);
    void ocsError(int statusCode, const QString &message);
    void etagResponseHeaderReceived(const QByteArray &value, int statusCode);

protected slots:
    bool finished() override;

private:
    // "name=value" pairs joined by "&", each part percent-encoded in full.
    QByteArray encodedParameters() const;
    // The parameters for a log line: a password's value is never written.
    QString loggableParameters() const;
    QUrl loggableUrl() const;
    QUrl requestUrl(const QUrlQuery &query) const;

    QByteArray _verb;
    QHash<QString, QString> _params;
    QList<int> _passStatusCodes;
    QNetworkRequest _request;
    // The path before the first appended id, and the appended ids already encoded.
    QString _pathBeforeIds;
    QByteArray _encodedIds;
};

} // namespace ZAV
