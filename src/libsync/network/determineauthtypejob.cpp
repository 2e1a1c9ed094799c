/*
 * Sends three requests without credentials and derives one login type from how the server reacts.
 * start() launches the probes together; each one's handler stores its result, raises its done flag
 * and calls checkAllDone(), which does nothing until the third flag is up. The verdict then
 * combines the PROPFIND result, the account's server version and the GET result, with the later
 * ones overriding the earlier. The handlers also run for failed requests, so an unreachable server
 * still leads to a verdict.
 */
#include "network/determineauthtypejob.h"

#include "account/account.h"
#include "creds/httpcredentials.h"
#include "network/jsonapijob.h"
#include "network/webdavjobs.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>

namespace ZAV {

Q_LOGGING_CATEGORY(lcDetermineAuthTypeJob, "brennicdrive.sync.networkjob.determineauthtype",
                   QtInfoMsg)

namespace {

constexpr int probeTimeoutMsec = 30 * 1000;

} // namespace

DetermineAuthTypeJob::DetermineAuthTypeJob(AccountPtr account, QObject *parent)
    : QObject(parent)
    , _account(account)
{ }

void DetermineAuthTypeJob::start()
{
    qCInfo(lcDetermineAuthTypeJob) << "Determining auth type for" << _account->davUrl();

    // The probes must see what a client without credentials sees.
    QNetworkRequest request;
    request.setAttribute(HttpCredentials::DontAddCredentialsAttribute, true);
    // Keeps Qt from answering with credentials it cached from earlier requests; the server would
    // then accept the probe and send no challenge to judge.
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

    // Sent at once, as the account's own simple requests are.
    auto *get = new SimpleNetworkJob(_account);
    get->startRequest("GET", _account->url(), request);
    auto *propfind = new SimpleNetworkJob(_account);
    propfind->startRequest("PROPFIND", _account->davUrl(), request);
    auto *oldFlowRequired
        = new JsonApiJob(_account, QStringLiteral("/ocs/v2.php/cloud/capabilities"), this);

    for (AbstractNetworkJob *job :
         {static_cast<AbstractNetworkJob *>(get), static_cast<AbstractNetworkJob *>(propfind),
          static_cast<AbstractNetworkJob *>(oldFlowRequired)}) {
        // Bounds the wait: the verdict needs all three answers, so a single silent probe would
        // hold it up.
        job->setTimeout(probeTimeoutMsec);
        job->setIgnoreCredentialFailure(true);
    }

    // Only a refused login whose challenge is Basic or Bearer yields Basic. A page served
    // normally, another scheme or a network error all yield LoginFlowV2.
    connect(get, &SimpleNetworkJob::finishedSignal, this, [this](QNetworkReply *reply) {
        const QByteArray authChallenge = reply->rawHeader("WWW-Authenticate");
        if (reply->error() == QNetworkReply::AuthenticationRequiredError
            && (authChallenge.startsWith("Basic") || authChallenge.startsWith("Bearer"))) {
            _resultGet = Basic;
        } else {
            _resultGet = LoginFlowV2;
        }
        _getDone = true;
        checkAllDone();
    });
    connect(propfind, &SimpleNetworkJob::finishedSignal, this, [this](QNetworkReply *reply) {
        const QByteArray authChallenge = reply->rawHeader("WWW-Authenticate").toLower();
        if (authChallenge.isEmpty()) {
            qCWarning(lcDetermineAuthTypeJob)
                << "Did not receive WWW-Authenticate reply to auth-test PROPFIND";
        } else {
            qCWarning(lcDetermineAuthTypeJob)
                << "Unknown WWW-Authenticate reply to auth-test PROPFIND:" << authChallenge;
        }
        // The challenge decides only which warning is logged; the result is Basic either way, and
        // serves as the starting value in checkAllDone().
        _resultPropfind = Basic;
        _propfindDone = true;
        checkAllDone();
    });
    // A failed request arrives here too, with a null document and the HTTP status, so this probe
    // always gets marked as done.
    connect(oldFlowRequired, &JsonApiJob::jsonReceived, this,
            [this](const QJsonDocument &json, int statusCode) {
                if (statusCode == 200) {
                    // A missing key gives an undefined value whose toObject() is empty, so the
                    // chain needs no check at each level: a reply without "capabilities" simply
                    // ends up undefined.
                    const auto globalscale = json.object()
                                                 .value(QLatin1String("ocs"))
                                                 .toObject()
                                                 .value(QLatin1String("data"))
                                                 .toObject()
                                                 .value(QLatin1String("capabilities"))
                                                 .toObject()
                                                 .value(QLatin1String("globalscale"));
                    if (!globalscale.isUndefined()) {
                        const auto flow
                            = globalscale.toObject().value(QLatin1String("desktoplogin"));
                        if (!flow.isUndefined() && flow.toInt() == 1) {
                            qCWarning(lcDetermineAuthTypeJob)
                                << "Server does only support flow1, but this client was "
                                   "compiled without support for flow1";
                        }
                    }
                }
                _resultOldFlow = LoginFlowV2;
                _oldFlowDone = true;
                checkAllDone();
            });

    // Started last, once its timeout and its handler are in place.
    oldFlowRequired->start();
}

void DetermineAuthTypeJob::checkAllDone()
{
    // Each probe's handler calls this, and only the last one gets past the check, so authType is
    // emitted once.
    if (!_getDone || !_propfindDone || !_oldFlowDone)
        return;

    // The order of the overrides matters. A version 15 server with an open root stays Basic; a
    // version 20 server with an open root becomes LoginFlowV2; the same server answering the GET
    // with a Basic challenge goes back to Basic. In the version number the major part sits above
    // the low 16 bits, so 16.0.0 is 0x100000.
    auto result = _resultPropfind;
    // Servers from 16.0.0 on log in through the browser...
    if (_account->serverVersionInt() >= 0x100000)
        result = LoginFlowV2;
    // ...unless their root demands a password.
    if (_resultGet == Basic)
        result = Basic;

    qCInfo(lcDetermineAuthTypeJob) << "Auth type for" << _account->davUrl() << "is" << result;
    emit authType(result);
    // Deferred to the event loop, because the probe's handler that called this is still running on
    // the object.
    deleteLater();
}

} // namespace ZAV
