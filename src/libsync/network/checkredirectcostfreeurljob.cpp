#include "network/checkredirectcostfreeurljob.h"

#include "account/account.h"
#include "utility.h"

#include <QLoggingCategory>
#include <QNetworkReply>

namespace ZAV {

Q_LOGGING_CATEGORY(lcCheckRedirectCostFreeUrl,
                   "brennicdrive.sync.networkjob.checkredirectcostfreeurl", QtInfoMsg)

CheckRedirectCostFreeUrlJob::CheckRedirectCostFreeUrlJob(const AccountPtr &account, QObject *parent)
    : AbstractNetworkJob(account, QStringLiteral("status.php"), parent)
{
    setIgnoreCredentialFailure(true);
}

void CheckRedirectCostFreeUrlJob::start()
{
    // The redirect itself is the answer.
    setFollowRedirects(false);
    sendRequest("GET",
                Utility::concatUrlPath(account()->url(), QStringLiteral("/index.php/204"), {}));
    AbstractNetworkJob::start();
}

bool CheckRedirectCostFreeUrlJob::finished()
{
    const int statusCode = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (statusCode >= 301 && statusCode <= 307) {
        const auto redirectionTarget
            = reply()->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        qCDebug(lcCheckRedirectCostFreeUrl)
            << "Redirecting cost-free URL" << reply()->url() << " to" << redirectionTarget;
    }
    emit jobFinished(statusCode);
    return true;
}

void CheckRedirectCostFreeUrlJob::onTimedOut()
{
    qCDebug(lcCheckRedirectCostFreeUrl) << "TIMEOUT";
    if (reply() && reply()->isRunning())
        emit timeout(reply()->url());
    else if (!reply())
        qCDebug(lcCheckRedirectCostFreeUrl) << "Timeout without a reply?";
    AbstractNetworkJob::onTimedOut();
}

} // namespace ZAV
