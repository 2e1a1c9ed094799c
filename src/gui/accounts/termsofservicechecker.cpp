#include "accounts/termsofservicechecker.h"

#include "accounts/connectionvalidator.h"
#include "network/jsonapijob.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

namespace ZAV {

TermsOfServiceChecker::TermsOfServiceChecker(QObject *parent)
    : QObject(parent)
{ }

TermsOfServiceChecker::TermsOfServiceChecker(AccountPtr account, QObject *parent)
    : QObject(parent)
    , _account(account)
{ }

bool TermsOfServiceChecker::needToSign() const
{
    return _needToSign;
}

void TermsOfServiceChecker::start()
{
    checkServerTermsOfService();
}

void TermsOfServiceChecker::checkServerTermsOfService()
{
    if (!_account) {
        qCInfo(lcConnectionValidator) << "done";
        emit done();
        return;
    }

    auto *job
        = new JsonApiJob(_account, QStringLiteral("ocs/v2.php/apps/terms_of_service/terms"), this);
    job->setTimeout(ConnectionValidator::timeoutToUseMsec);
    connect(job, &JsonApiJob::jsonReceived, this,
            &TermsOfServiceChecker::slotServerTermsOfServiceRecieved);
    connect(job, &JsonApiJob::networkError, this, [](QNetworkReply *reply) {
        qCInfo(lcConnectionValidator) << "network error" << reply->error();
    });
    job->start();
}

void TermsOfServiceChecker::slotServerTermsOfServiceRecieved(const QJsonDocument &reply)
{
    qCInfo(lcConnectionValidator) << "Terms of service status" << reply;

    const QJsonObject top = reply.object();
    if (top.contains(QStringLiteral("ocs"))) {
        const bool hasSigned = top.value(QStringLiteral("ocs"))
                                   .toObject()
                                   .value(QStringLiteral("data"))
                                   .toObject()
                                   .value(QStringLiteral("hasSigned"))
                                   .toBool(false);
        const bool needToSign = !hasSigned;
        if (needToSign != _needToSign) {
            qCInfo(lcConnectionValidator)
                << "_needToSign" << (_needToSign ? "need to sign" : "no need to sign");
            _needToSign = needToSign;
            emit needToSignChanged();
        }
    } else if (_needToSign) {
        // A failed request counts as nothing to sign.
        _needToSign = false;
        qCInfo(lcConnectionValidator) << "_needToSign"
                                      << "no need to sign";
        emit needToSignChanged();
    }

    qCInfo(lcConnectionValidator) << "done";
    emit done();
}

} // namespace ZAV
