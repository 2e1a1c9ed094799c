/*
 * Sends a DELETE for the job's path under the WebDAV root and emits result with the HTTP status
 * when the reply ends, on failure as well as on success.
 */
#include "network/deleteapijob.h"

#include <QLoggingCategory>
#include <QNetworkReply>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcJsonApiJob)

DeleteApiJob::DeleteApiJob(AccountPtr account, const QString &path, QObject *parent)
    : SimpleFileJob(account, path, parent)
{ }

void DeleteApiJob::start()
{
    QNetworkRequest request;
    request.setRawHeader("OCS-APIREQUEST", "true");
    startRequest("DELETE", makeDavUrl(path()), request, nullptr);
}

bool DeleteApiJob::finished()
{
    const auto error = reply()->error();
    qCInfo(lcJsonApiJob) << "DeleteApiJob of" << reply()->request().url() << "FINISHED WITH STATUS"
                         << error << (error == QNetworkReply::NoError ? QString() : errorString());

    const int httpStatus = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (error != QNetworkReply::NoError) {
        qCWarning(lcJsonApiJob) << "Network error: " << path() << errorString() << httpStatus;
        // Without an HTTP answer the status attribute is unset and toInt() gives 0, so a failed
        // connection reports 0, while a refused delete such as a 404 reports 404.
        emit result(httpStatus);
        return true;
    }

    const auto replyData = QString::fromUtf8(reply()->readAll());
    qCInfo(lcJsonApiJob) << "TMX Delete Job" << replyData;
    emit result(httpStatus);
    return SimpleFileJob::finished();
}

} // namespace ZAV
