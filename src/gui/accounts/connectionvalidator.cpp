/*
 * Runs the connection check as a chain in which the result of one step, arriving by signal or
 * timer, starts the next. The steps share _errors, which collects the texts sent with the answer,
 * and _reported, which marks the check as over. Each way out goes through reportResult(), so code
 * that calls it has to return without starting another step. checkAuthentication() is both a link
 * of the full chain and an entry of its own; _isCheckingServerAndAuth tells the two apart once the
 * authenticated request has succeeded.
 */
#include "accounts/connectionvalidator.h"

#include "account/clientproxy.h"
#include "accounts/accountstate.h"
#include "accounts/userinfo.h"
#include "creds/abstractcredentials.h"
#include "encryption/clientsideencryption.h"
#include "network/checkredirectcostfreeurljob.h"
#include "network/checkserverjob.h"
#include "network/jsonapijob.h"
#include "network/webdavjobs.h"
#include "services/accountservices.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace ZAV {

Q_LOGGING_CATEGORY(lcConnectionValidator, "brennicdrive.sync.connectionvalidator", QtInfoMsg)

namespace {

// Servers below this version are refused.
constexpr int minimumServerVersion = 0x70000;

// A missing key or a value that is not an object gives an empty object, so lookups can be nested
// without checks: in a reply without "ocs", each further level is simply empty too.
QJsonObject objectAt(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toObject();
}

} // namespace

// A null account state is allowed and leaves _account null, which checkServerAndAuth() answers
// with NotConfigured. The terms checker is built from _account, so _account has to stay declared
// before it in the class.
ConnectionValidator::ConnectionValidator(AccountStatePtr accountState,
                                         const QStringList &previousErrors, QObject *parent)
    : QObject(parent)
    , _previousErrors(previousErrors)
    , _accountState(accountState)
    , _account(accountState ? accountState->account() : AccountPtr())
    , _termsOfServiceChecker(_account)
{
    connect(&_termsOfServiceChecker, &TermsOfServiceChecker::done, this,
            &ConnectionValidator::termsOfServiceCheckDone);
}

ConnectionValidator::~ConnectionValidator() = default;

bool ConnectionValidator::isAcceptableUrlMove(const QUrl &from, const QUrl &to)
{
    if (!to.isValid() || to.host().isEmpty())
        return false;
    if (to.host().compare(from.host(), Qt::CaseInsensitive) != 0)
        return false;
    const bool fromHttps = from.scheme() == QLatin1String("https");
    if (fromHttps)
        return to.scheme() == QLatin1String("https");
    return to.scheme() == QLatin1String("http") || to.scheme() == QLatin1String("https");
}

// Can report before it returns, when there is no account or no access manager, so connectionResult
// has to be connected before this is called.
void ConnectionValidator::checkServerAndAuth()
{
    if (!_account) {
        _errors << tr("No Brennic Drive account configured");
        reportResult(NotConfigured);
        return;
    }
    // Requests go through the manager that the credentials make: without credentials there is
    // none yet, and nothing to check with.
    if (!_account->networkAccessManager()) {
        reportResult(CredentialsNotReady);
        return;
    }
    qCDebug(lcConnectionValidator) << "Checking server and authentication";
    // Makes slotAuthSuccess() go on to the capabilities instead of reporting Connected right after
    // the authenticated request.
    _isCheckingServerAndAuth = true;

    // The system is asked in two cases: the program uses the system proxy and the account follows
    // the global setting, or the account's own proxy type is DefaultProxy. An account with its own
    // HTTP proxy meets neither and goes to the else branch.
    if ((ClientProxy::isUsingSystemDefault()
         && _account->networkProxySetting() == Account::AccountNetworkProxySetting::GlobalProxy)
        || _account->proxyType() == QNetworkProxy::DefaultProxy) {
        qCDebug(lcConnectionValidator) << "Trying to look up system proxy";
        // The slot is named by string, so renaming it or changing its parameter type breaks this
        // at run time and not when compiling.
        ClientProxy::lookupSystemProxyAsync(_account->url(), this,
                                            SLOT(systemProxyLookupDone(QNetworkProxy)));
    } else {
        // An account with a proxy of its own keeps it; the others take the application-wide
        // proxy of the configuration.
        if (_account->networkProxySetting()
            == Account::AccountNetworkProxySetting::AccountSpecificProxy) {
            _account->networkAccessManager()->setProxy(QNetworkProxy(
                _account->proxyType(), _account->proxyHostName(), quint16(_account->proxyPort()),
                _account->proxyUser(), _account->proxyPassword()));
        } else {
            _account->networkAccessManager()->setProxy(
                QNetworkProxy(QNetworkProxy::DefaultProxy, QString(), 0, QString(), QString()));
        }
        // Looked up by name at run time, so the method has to stay a slot or be invokable. Queuing
        // it lets checkServerAndAuth() return before the probe starts.
        QMetaObject::invokeMethod(this, "slotCheckRedirectCostFreeUrl", Qt::QueuedConnection);
    }
}

void ConnectionValidator::systemProxyLookupDone(const QNetworkProxy &proxy)
{
    // The lookup runs on a thread of its own; the account may have been taken down meanwhile.
    if (!_account || !_account->networkAccessManager()) {
        qCWarning(lcConnectionValidator) << "Bailing out, Account had been deleted";
        // Still one answer: until it comes, the account state starts no other check and the
        // check holds on to the account state.
        reportResult(_account ? CredentialsNotReady : NotConfigured);
        return;
    }
    if (proxy.type() != QNetworkProxy::NoProxy) {
        qCInfo(lcConnectionValidator)
            << "Setting QNAM proxy to be system proxy" << ClientProxy::printQNetworkProxy(proxy);
    } else {
        qCInfo(lcConnectionValidator) << "No system proxy set by OS";
    }
    // Set before the probe starts, so that the probe and the steps after it already use this
    // proxy.
    _account->networkAccessManager()->setProxy(proxy);
    slotCheckRedirectCostFreeUrl();
}

// The time limit applies to this job alone; the following jobs get the same 57000 ms afresh, so a
// full check may take longer than that in total. Credential failures are ignored here because the
// authenticated request is the step that judges the credentials.
void ConnectionValidator::slotCheckRedirectCostFreeUrl()
{
    auto *job = new CheckRedirectCostFreeUrlJob(_account, this);
    job->setTimeout(timeoutToUseMsec);
    job->setIgnoreCredentialFailure(true);
    connect(job, &CheckRedirectCostFreeUrlJob::timeout, this, &ConnectionValidator::slotJobTimeout);
    connect(job, &CheckRedirectCostFreeUrlJob::jobFinished, this,
            &ConnectionValidator::slotCheckRedirectCostFreeUrlFinished);
    job->start();
}

void ConnectionValidator::slotCheckRedirectCostFreeUrlFinished(int statusCode)
{
    // After a timeout the object lives on until its deferred deletion runs. Without this test, a
    // late finish would start another job for a check that has already answered.
    if (_reported)
        return;
    // A redirect ends the check: 302 gives StatusRedirect, whereas 200 or 404 lets it go on to the
    // status document.
    if (statusCode >= 301 && statusCode <= 307) {
        reportResult(StatusRedirect);
        return;
    }
    slotCheckServerAndAuth();
}

void ConnectionValidator::slotCheckServerAndAuth()
{
    auto *checkJob = new CheckServerJob(_account, this);
    checkJob->setTimeout(timeoutToUseMsec);
    checkJob->setIgnoreCredentialFailure(true);
    connect(checkJob, &CheckServerJob::instanceFound, this, &ConnectionValidator::slotStatusFound);
    connect(checkJob, &CheckServerJob::instanceNotFound, this,
            &ConnectionValidator::slotNoStatusFound);
    connect(checkJob, &CheckServerJob::timeout, this, &ConnectionValidator::slotJobTimeout);
    checkJob->start();
}

void ConnectionValidator::slotStatusFound(const QUrl &url, const QJsonObject &info)
{
    const QString version = CheckServerJob::version(info);
    qCInfo(lcConnectionValidator) << "** Application: Halvix found: " << url << " with version "
                                  << CheckServerJob::versionString(info) << "(" << version << ")";

    if (url != _account->url()) {
        // The credentials follow the account URL: it moves only within the same host, and
        // never from https to http.
        if (!isAcceptableUrlMove(_account->url(), url)) {
            qCWarning(lcConnectionValidator) << "status.php was redirected to" << url
                                             << "which is not accepted for" << _account->url();
            _errors << tr("The server's address moved to %1, which is not on the same host or is "
                          "not secure. The account stays with %2.")
                           .arg(url.toDisplayString(), _account->url().toDisplayString());
            reportResult(StatusNotFound);
            return;
        }
        qCInfo(lcConnectionValidator) << "status.php was redirected to" << url.toString();
        // The later jobs are given the account and not this URL, so the account has to be moved
        // before they are created. The signal then asks for the new URL to be saved.
        _account->setUrl(url);
        emit _account->wantsAccountSaved(_account.data());
    }

    // A status document without a version skips the test. When the test fails it has already
    // reported, so nothing is left to do but return.
    if (!version.isEmpty() && !setAndCheckServerVersion(version))
        return;

    // Comes after the version test, so a server that is both too old and in maintenance is
    // reported as ServerVersionMismatch. A missing entry counts as no maintenance.
    if (info.value(QStringLiteral("maintenance")).toBool()) {
        reportResult(MaintenanceMode);
        return;
    }

    // Started from the event loop, so that the handling of the finished status job unwinds first.
    QTimer::singleShot(0, this, &ConnectionValidator::checkAuthentication);
}

// The TLS failure is tested first and reported without a text of its own. For other errors the
// credentials look at the reply: if they still hold, or there are none, the job's own error text
// is used. The status is StatusNotFound either way; only the text differs.
void ConnectionValidator::slotNoStatusFound(QNetworkReply *reply)
{
    auto *job = qobject_cast<CheckServerJob *>(sender());
    qCWarning(lcConnectionValidator) << reply->error() << reply->errorString()
                                     << (job ? job->errorString() : QString()) << reply->peek(1024);
    if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
        reportResult(SslError);
        return;
    }

    AbstractCredentials *credentials = _account->credentials();
    if (!credentials || credentials->stillValid(reply))
        _errors.append(job ? job->errorString() : reply->errorString());
    else
        _errors.append(tr("Authentication error: Either username or password are wrong."));
    reportResult(StatusNotFound);
}

void ConnectionValidator::slotJobTimeout(const QUrl &url)
{
    Q_UNUSED(url)
    if (_reported)
        return;
    _errors.append(tr("Timeout"));
    reportResult(Timeout);
}

// When called directly, without checkServerAndAuth(), success here already means Connected. The
// _reported test is for the timer in slotStatusFound(), which may fire after the check has ended.
void ConnectionValidator::checkAuthentication()
{
    if (_reported)
        return;
    AbstractCredentials *credentials = _account ? _account->credentials() : nullptr;
    if (!credentials || !credentials->ready()) {
        reportResult(CredentialsNotReady);
        return;
    }

    qCDebug(lcConnectionValidator) << "# Check whether authenticated propfind works.";
    auto *job = new PropfindJob(_account, QStringLiteral("/"), this);
    job->setTimeout(timeoutToUseMsec);
    job->setProperties({QByteArrayLiteral("getlastmodified")});
    connect(job, &PropfindJob::result, this, &ConnectionValidator::slotAuthSuccess);
    connect(job, &PropfindJob::finishedWithError, this, &ConnectionValidator::slotAuthFailed);
    job->start();
}

// Sorts the failure in a fixed order: TLS handshake, credentials, then other network errors.
// Timeout is the starting value, so an error outside the first two groups keeps it unless the HTTP
// status is 503. A refused connection, for example, is reported as Timeout with the job's error
// text.
void ConnectionValidator::slotAuthFailed(QNetworkReply *reply)
{
    auto *job = qobject_cast<PropfindJob *>(sender());
    const QString jobError = job ? job->errorStringParsingBody() : QString();
    Status stat = Timeout;

    if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
        _errors << jobError;
        stat = SslError;
    } else if (reply->error() == QNetworkReply::AuthenticationRequiredError
               || (_account->credentials() && !_account->credentials()->stillValid(reply))) {
        qCWarning(lcConnectionValidator) << "******** Password is wrong!" << reply->error()
                                         << (job ? job->errorString() : QString());
        _errors << tr("The provided credentials are not correct");
        stat = CredentialsWrong;
    } else if (reply->error() != QNetworkReply::NoError) {
        _errors << jobError;
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 503) {
            // Drops the text added just above, so ServiceUnavailable goes out with an empty list.
            _errors.clear();
            stat = ServiceUnavailable;
        }
    }
    reportResult(stat);
}

void ConnectionValidator::slotAuthSuccess()
{
    _errors.clear();
    if (!_isCheckingServerAndAuth) {
        reportResult(Connected);
        return;
    }

    auto *job = new JsonApiJob(_account, QStringLiteral("ocs/v1.php/cloud/capabilities"), this);
    job->setTimeout(timeoutToUseMsec);
    connect(job, &JsonApiJob::jsonReceived, this, &ConnectionValidator::slotCapabilitiesRecieved);
    job->start();
}

// Stores the capabilities before anything else uses them. The version is then tested a second
// time, because the capabilities may carry one where the status document had none; an empty
// version is skipped here too.
void ConnectionValidator::slotCapabilitiesRecieved(const QJsonDocument &json)
{
    const QJsonObject caps
        = objectAt(objectAt(objectAt(json.object(), "ocs"), "data"), "capabilities");
    qCInfo(lcConnectionValidator) << "Server capabilities" << caps;
    _account->setCapabilities(caps.toVariantMap());

    const QString serverVersion
        = objectAt(objectAt(caps, "core"), "status").value(QStringLiteral("version")).toString();
    if (!serverVersion.isEmpty() && !setAndCheckServerVersion(serverVersion))
        return;

    const QJsonObject directEditing = objectAt(objectAt(caps, "files"), "directEditing");
    if (auto *services = AccountServices::of(_account.data()))
        services->fetchDirectEditors(QUrl(directEditing.value(QStringLiteral("url")).toString()),
                                     directEditing.value(QStringLiteral("etag")).toString());

    _termsOfServiceChecker.start();
}

// Needed terms end the check before the user's record is fetched. Otherwise the UserInfo made here
// is a child of the validator and is deleted with it at the latest.
void ConnectionValidator::termsOfServiceCheckDone()
{
    if (_reported)
        return;
    if (_termsOfServiceChecker.needToSign()) {
        reportResult(NeedToSignTermsOfService);
        return;
    }
    auto *userInfo = new UserInfo(_accountState.data(), true, true, this);
    connect(userInfo, &UserInfo::fetchedLastInfo, this, &ConnectionValidator::slotUserFetched);
    userInfo->setActive(true);
}

// Deactivates the fetcher first, so that it stops asking once its answer is here, and deletes it
// later because it may be the sender of the running signal.
void ConnectionValidator::slotUserFetched(UserInfo *userInfo)
{
    if (userInfo) {
        userInfo->setActive(false);
        userInfo->deleteLater();
    }
    // Connected before initialize() is called, so that a signal emitted during that call is not
    // missed. The connection is single-shot because the encryption object belongs to the account
    // and may signal again later.
    connect(_account->e2e(), &ClientSideEncryption::initializationFinished, this,
            &ConnectionValidator::reportConnected, Qt::SingleShotConnection);
    _account->e2e()->initialize(_account);
}

void ConnectionValidator::reportConnected()
{
    reportResult(Connected);
}

// Returns false only after having reported ServerVersionMismatch, so callers must just return. The
// version is stored first because the number compared is read back from the account. A number of 0
// passes the test, while 0x60000 lies below the minimum of 0x70000 and is refused.
bool ConnectionValidator::setAndCheckServerVersion(const QString &version)
{
    qCInfo(lcConnectionValidator) << _account->url() << "has server version" << version;
    _account->setServerVersion(version);

    const int versionNumber = _account->serverVersionInt();
    if (versionNumber != 0 && versionNumber < minimumServerVersion) {
        _errors.append(tr("The configured server for this client is too old"));
        _errors.append(tr("Please update to the latest server and restart the client."));
        reportResult(ServerVersionMismatch);
        return false;
    }

    // sender() is valid only while a slot runs for a signal, so this has to be called directly
    // from a job's slot; from a timer or a queued call no HTTP/2 support would be recorded.
    if (auto *job = qobject_cast<AbstractNetworkJob *>(sender())) {
        if (auto *reply = job->reply())
            _account->setHttp2Supported(
                reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool());
    }
    return true;
}

void ConnectionValidator::reportResult(Status status)
{
    // One check, one answer: a late signal of a step that already ended the check is ignored.
    if (_reported)
        return;
    // Set before the signal goes out, so that a receiver which causes another report from within
    // its slot cannot produce a second answer.
    _reported = true;
    emit connectionResult(status, _errors);

    // Logged only when the errors differ from those of the previous check, which keeps repeated
    // checks of an unreachable server from filling the log.
    if (!_errors.isEmpty() && _errors != _previousErrors)
        qCWarning(lcConnectionValidator) << "Connection issues:" << _errors;
    // Deferred, because the callers further up the stack are still running methods of this object.
    deleteLater();
}

} // namespace ZAV
