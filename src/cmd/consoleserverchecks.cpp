#include "consoleserverchecks.h"

#include "consolelog.h"
#include "network/checkserverjob.h"
#include "network/jsonapijob.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkReply>

namespace ZAV {

namespace {

// The jobs delete themselves once they have reported, so their replies are read in the
// handlers, while they still exist.
QNetworkReply::NetworkError replyError(const AbstractNetworkJob *job)
{
    return job->reply() ? job->reply()->error() : QNetworkReply::NoError;
}

} // namespace

ServerCheckResult runServerChecks(const AccountPtr &account)
{
    QEventLoop loop;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool maintenance = false;

    auto *status = new CheckServerJob(account);
    status->setIgnoreCredentialFailure(true);
    QObject::connect(status, &CheckServerJob::instanceFound,
                     [&](const QUrl &, const QJsonObject &info) {
                         const QString version = CheckServerJob::version(info);
                         if (!version.isEmpty())
                             account->setServerVersion(version);
                         maintenance = info.value(QLatin1String("maintenance")).toBool();
                         error = replyError(status);
                         loop.quit();
                     });
    QObject::connect(status, &CheckServerJob::instanceNotFound, [&](QNetworkReply *reply) {
        error = reply ? reply->error() : QNetworkReply::UnknownNetworkError;
        loop.quit();
    });
    // The request is still running after a time-out: its reply carries no error yet.
    QObject::connect(status, &CheckServerJob::timeout, [&](const QUrl &) {
        error = QNetworkReply::NoError;
        loop.quit();
    });
    status->start();
    loop.exec();
    if (error != QNetworkReply::NoError)
        return ServerCheckResult::StatusFailed;
    if (maintenance) {
        qCWarning(lcCmd) << "The server is in maintenance mode";
        return ServerCheckResult::Maintenance;
    }

    error = QNetworkReply::NoError;
    auto *capabilities = new JsonApiJob(account, QStringLiteral("ocs/v1.php/cloud/capabilities"));
    QObject::connect(capabilities, &JsonApiJob::jsonReceived, [&](const QJsonDocument &json, int) {
        const QJsonObject caps = json.object()
                                     .value(QLatin1String("ocs"))
                                     .toObject()
                                     .value(QLatin1String("data"))
                                     .toObject()
                                     .value(QLatin1String("capabilities"))
                                     .toObject();
        qCDebug(lcCmd) << "Server capabilities" << caps;
        account->setCapabilities(caps.toVariantMap());
        const QString version = caps.value(QLatin1String("core"))
                                    .toObject()
                                    .value(QLatin1String("status"))
                                    .toObject()
                                    .value(QLatin1String("version"))
                                    .toString();
        if (!version.isEmpty())
            account->setServerVersion(version);
        error = replyError(capabilities);
        loop.quit();
    });
    capabilities->start();
    loop.exec();
    if (error != QNetworkReply::NoError)
        return ServerCheckResult::CapabilitiesFailed;

    auto *user = new JsonApiJob(account, QStringLiteral("ocs/v1.php/cloud/user"));
    QObject::connect(user, &JsonApiJob::jsonReceived, [&](const QJsonDocument &json, int) {
        const QJsonObject data = json.object()
                                     .value(QLatin1String("ocs"))
                                     .toObject()
                                     .value(QLatin1String("data"))
                                     .toObject();
        account->setDavUser(data.value(QLatin1String("id")).toString());
        account->setDavDisplayName(data.value(QLatin1String("display-name")).toString());
        loop.quit();
    });
    user->start();
    loop.exec();
    return ServerCheckResult::Passed;
}

} // namespace ZAV
