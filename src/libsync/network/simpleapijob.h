#pragma once

#include "network/abstractnetworkjob.h"
#include "tavrelsynclib.h"

#include <QNetworkRequest>
#include <QUrlQuery>

namespace ZAV {

// One OCS request with a chosen verb, query, headers and body; reports the HTTP status.
class TAVRELSYNC_EXPORT SimpleApiJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    enum class Verb {
        Get,
        Post,
        Put,
        Delete,
    };
    Q_ENUM(Verb)

    // path is relative to the account's server URL, e.g. "/ocs/v2.php/cloud/capabilities".
    explicit SimpleApiJob(const AccountPtr &account, const QString &path,
                          QObject *parent = nullptr);

    void setBody(const QByteArray &body);
    void setVerb(Verb value);
    // Replaces the query items of an earlier call.
    void addQueryParams(const QUrlQuery &params);
    void addRawHeader(const QByteArray &headerName, const QByteArray &value);

public slots:
    void start() override;

signals:
    // 0 when there was no HTTP reply.
    void resultReceived(int statusCode);

protected:
    bool finished() override;

    QByteArray verbToString() const;
    QByteArray &body();
    QNetworkRequest &request();
    QUrlQuery &additionalParams();

private:
    QByteArray _body;
    QUrlQuery _additionalParams;
    QNetworkRequest _request;
    Verb _verb = Verb::Get;
};

} // namespace ZAV
