#include "accounts/accountstate.h"

#include "accounts/accountapp.h"
#include "accounts/ocsnavigationappsjob.h"
#include "accounts/remotewipe.h"
#include "config/configfile.h"
#include "creds/abstractcredentials.h"
#include "network/webdavjobs.h"
#include "ocs/userstatus.h"
#include "ocs/userstatusconnector.h"
#include "services/accountservices.h"
#include "services/pushnotifications.h"
#include "utility.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <utility>

namespace ZAV {

Q_LOGGING_CATEGORY(lcAccountState, "brennicdrive.gui.account.state", QtInfoMsg)

namespace {

std::function<qint64()> &steadyClock()
{
    static std::function<qint64()> clock;
    return clock;
}

qint64 steadyNow()
{
    if (const auto &clock = steadyClock())
        return clock();
    static QElapsedTimer sinceStart = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return sinceStart.elapsed();
}

constexpr int maintenanceDelayBaseMs = 60000;
constexpr quint32 maintenanceDelaySpreadMs = 240000;

// The states a working push connection cannot end: each waits for the user or for a fix.
bool pushReadyMayConnect(AccountState::State state)
{
    switch (state) {
    case AccountState::SignedOut:
    case AccountState::AskingCredentials:
    case AccountState::ConfigurationError:
    case AccountState::NeedToSignTermsOfService:
        return false;
    default:
        return true;
    }
}

} // namespace

void AccountState::Elapsed::start()
{
    _startedAt = steadyNow();
}

qint64 AccountState::Elapsed::elapsed() const
{
    return isValid() ? steadyNow() - _startedAt : 0;
}

void AccountState::setSteadyClock(std::function<qint64()> clock)
{
    steadyClock() = std::move(clock);
}

AccountState::AccountState(AccountPtr account)
    : QObject()
    , _account(account)
    , _termsOfServiceChecker(_account)
    , _maintenanceToConnectedDelay(
          maintenanceDelayBaseMs
          + int(quint32(QRandomGenerator::global()->generate64() & 0xffffffffu)
                % maintenanceDelaySpreadMs))
    , _remoteWipe(new RemoteWipe(_account))
{
    qRegisterMetaType<AccountState *>("AccountState*");
    qRegisterMetaType<ZAV::AccountState::State>("ZAV::AccountState::State");
    qRegisterMetaType<ZAV::ConnectionValidator::Status>("ZAV::ConnectionValidator::Status");

    connect(_account.data(), &Account::invalidCredentials, this,
            &AccountState::slotHandleRemoteWipeCheck);
    connect(_account.data(), &Account::credentialsFetched, this,
            &AccountState::slotCredentialsFetched);
    connect(_account.data(), &Account::credentialsAsked, this, &AccountState::slotCredentialsAsked);
    connect(_account.data(), &Account::pushNotificationsReady, this,
            &AccountState::slotPushNotificationsReady);
    connect(_account.data(), &Account::serverUserStatusChanged, this,
            &AccountState::slotServerUserStatusChanged);
    // Queued: a check starts after the failure's own handling.
    connect(_account.data(), &Account::serverUnreachable, this,
            &AccountState::checkConnectionAfterAFailure, Qt::QueuedConnection);
    connect(
        _account.data(), &Account::pushNotificationsDisabled, this,
        [this] {
            if (std::exchange(_pushConnectionWorked, false))
                checkConnectionAfterAFailure();
        },
        Qt::QueuedConnection);
    connect(&_termsOfServiceChecker, &TermsOfServiceChecker::done, this, [this] {
        if (_termsOfServiceChecker.needToSign())
            slotConnectionValidatorResult(ConnectionValidator::NeedToSignTermsOfService, {});
    });
    connect(_account.data(), &Account::termsOfServiceNeedToBeChecked, &_termsOfServiceChecker,
            &TermsOfServiceChecker::start);
    connect(this, &AccountState::isConnectedChanged, this, [this] {
        if (_state == Connected)
            fetchNavigationApps();
    });

    connect(&_checkConnectionTimer, &QTimer::timeout, this, &AccountState::slotCheckConnection);
    _checkConnectionTimer.setInterval(connectionCheckIntervalMs);
    _checkConnectionTimer.start();

    connect(&_checkServerAvailibilityTimer, &QTimer::timeout, this,
            &AccountState::slotCheckServerAvailibility);
    _checkServerAvailibilityTimer.setInterval(connectionCheckIntervalMs);
    _checkServerAvailibilityTimer.start();

    QTimer::singleShot(0, this, &AccountState::slotCheckConnection);
}

AccountState::~AccountState()
{
    qDeleteAll(_apps);
    // A wipe that still reports its success to the server finishes on its own.
    _remoteWipe->releaseWhenDone();
}

AccountPtr AccountState::account() const
{
    return _account;
}

AccountState::State AccountState::state() const
{
    return _state;
}

bool AccountState::isConnected() const
{
    return _state == Connected;
}

bool AccountState::isSignedOut() const
{
    return _state == SignedOut;
}

ConnectionValidator::Status AccountState::connectionStatus() const
{
    return _connectionStatus;
}

QStringList AccountState::connectionErrors() const
{
    return _connectionErrors;
}

bool AccountState::isDesktopNotificationsAllowed() const
{
    return _isDesktopNotificationsAllowed;
}

QList<AccountApp *> AccountState::appList() const
{
    return _apps;
}

AccountApp *AccountState::findApp(const QString &appId) const
{
    if (appId.isEmpty())
        return nullptr;
    for (AccountApp *app : _apps) {
        if (app->id() == appId)
            return app;
    }
    return nullptr;
}

QByteArray AccountState::notificationsEtagResponseHeader() const
{
    return _notificationsEtagResponseHeader;
}

void AccountState::setNotificationsEtagResponseHeader(const QByteArray &value)
{
    _notificationsEtagResponseHeader = value;
}

QByteArray AccountState::navigationAppsEtagResponseHeader() const
{
    return _navigationAppsEtagResponseHeader;
}

QString AccountState::stateString(State state)
{
    switch (state) {
    case SignedOut:
        return tr("Signed out");
    case Disconnected:
        return tr("Disconnected");
    case Connected:
        return tr("Connected");
    case ServiceUnavailable:
        return tr("Service unavailable");
    case RedirectDetected:
        return tr("Redirect detected");
    case MaintenanceMode:
        return tr("Maintenance mode");
    case NetworkError:
        return tr("Network error");
    case ConfigurationError:
        return tr("Configuration error");
    case AskingCredentials:
        return tr("Asking Credentials");
    case NeedToSignTermsOfService:
        return tr("Need the user to accept the terms of service");
    }
    return tr("Unknown account state");
}

std::unique_ptr<QSettings> AccountState::settings() const
{
    auto settings = ConfigFile::settingsWithGroup(QStringLiteral("Accounts"));
    settings->beginGroup(_account->id());
    return settings;
}

void AccountState::tagLastSuccessfulEtagRequest(const QDateTime &tp)
{
    _timeOfLastETagCheck = tp;
}

void AccountState::signIn()
{
    if (_state != SignedOut)
        return;
    _waitingForNewCredentials = false;
    setState(Disconnected);
}

void AccountState::signOut()
{
    if (auto *credentials = _account->credentials())
        credentials->forgetSensitiveData();
    if (_account->networkAccessManager())
        _account->clearCookieJar();
    setState(SignedOut);
}

void AccountState::trySignIn()
{
    if (_state != SignedOut)
        return;
    _account->resetRejectedCertificates();
    if (_state == SignedOut) {
        _waitingForNewCredentials = false;
        setState(Disconnected);
    }
}

void AccountState::restartConnectivityCheck()
{
    if (_state == Connected)
        setState(Disconnected);
    checkConnectivity();
}

void AccountState::setState(State state)
{
    if (_state == state) {
        emit stateChanged(_state);
        return;
    }

    qCInfo(lcAccountState).noquote()
        << "AccountState state change: " << stateString(_state) << "->" << stateString(state);
    const State oldState = _state;
    _state = state;

    if (_state == SignedOut) {
        _connectionStatus = ConnectionValidator::Undefined;
    } else if (oldState == SignedOut && _state == Disconnected) {
        checkConnectivity();
    } else if (_state == ServiceUnavailable || _state == RedirectDetected) {
        // The running check finishes and deletes itself; the next one starts now.
        _connectionValidator.clear();
        checkConnectivity();
    }

    if (oldState == Connected || _state == Connected)
        emit isConnectedChanged();
    if (_state == Connected)
        _retryCount = 0;

    emit stateChanged(_state);
}

void AccountState::stopConnectionChecks()
{
    _connectionChecksStopped = true;
    _checkConnectionTimer.stop();
    _checkServerAvailibilityTimer.stop();
}

void AccountState::checkConnectivity()
{
    qCInfo(lcAccountState) << "check connectivity";
    if (isSignedOut() || _waitingForNewCredentials || _connectionChecksStopped)
        return;

    if (_connectionValidator) {
        qCWarning(lcAccountState) << "ConnectionValidator already running, ignoring"
                                  << _account->displayName();
        return;
    }

    AbstractCredentials *credentials = _account->credentials();
    if (credentials && !credentials->wasFetched()) {
        _waitingForNewCredentials = true;
        credentials->fetchFromKeychain();
        return;
    }

    const auto pollInterval = ConfigFile().remotePollInterval();
    const qint64 pollSeconds = pollInterval.count() / 1000;
    const qint64 elapsedSeconds = _timeOfLastETagCheck.isValid()
        ? _timeOfLastETagCheck.secsTo(QDateTime::currentDateTimeUtc())
        : 0;
    if (isConnected() && _timeOfLastETagCheck.isValid() && elapsedSeconds <= pollSeconds) {
        qCDebug(lcAccountState) << _account->displayName()
                                << "The last ETag check succeeded within the last "
                                << elapsedSeconds << "s (" << pollSeconds
                                << "s). No connection check needed!";
        return;
    }

    startConnectionValidator();
}

void AccountState::startConnectionValidator()
{
    auto *validator = new ConnectionValidator(AccountStatePtr(this), _connectionErrors);
    _connectionValidator = validator;
    _connectionErrors.clear();
    connect(validator, &ConnectionValidator::connectionResult, this,
            &AccountState::slotConnectionValidatorResult);
    if (isConnected()) {
        // A small authenticated request as a ping.
        validator->checkAuthentication();
    } else {
        _account->resetNetworkAccessManager();
        _account->setSslConfiguration(QSslConfiguration::defaultConfiguration());
        validator->checkServerAndAuth();
    }
}

// A request found no server, or the push connection that worked broke: a connected account
// checks now, not at its next round, which may be two minutes away while recent ETags skip
// it. Only a connected account: one that is not has its own rounds (the back-off and the
// availability probe), and a running check reports the failure anyway. A healthy account
// never gets here, so its checks stay as often as they were.
void AccountState::checkConnectionAfterAFailure()
{
    if (_state != Connected || _connectionValidator || _waitingForNewCredentials
        || _connectionChecksStopped)
        return;
    qCInfo(lcAccountState) << "The server of" << _account->displayName()
                           << "could not be reached: checking the connection now";
    startConnectionValidator();
}

void AccountState::slotConnectionValidatorResult(ConnectionValidator::Status status,
                                                 const QStringList &errors)
{
    if (isSignedOut()) {
        qCWarning(lcAccountState) << "Signed out, ignoring" << status << _account->url();
        return;
    }

    const ConnectionValidator::Status previousValidatorStatus = _lastConnectionValidatorStatus;
    _lastConnectionValidatorStatus = status;

    if (status == ConnectionValidator::Connected && reconnectionDelayed())
        return;

    if (_connectionStatus != status) {
        qCInfo(lcAccountState) << "AccountState connection status change: " << _connectionStatus
                               << "->" << status;
        _connectionStatus = status;
        emit stateChanged(_state);
    }
    _connectionErrors = errors;

    applyValidatorStatus(status);

    if (status == ConnectionValidator::NeedToSignTermsOfService
        && previousValidatorStatus != ConnectionValidator::NeedToSignTermsOfService) {
        emit termsOfServiceChanged(_account, NeedToSignTermsOfService);
    } else if (status == ConnectionValidator::Connected
               && previousValidatorStatus == ConnectionValidator::NeedToSignTermsOfService) {
        emit termsOfServiceChanged(_account, Connected);
    }
}

// A server back from maintenance is not stormed by all its clients at once: true while the
// reconnection waits.
bool AccountState::reconnectionDelayed()
{
    if (_connectionStatus != ConnectionValidator::StatusRedirect
        && _connectionStatus != ConnectionValidator::ServiceUnavailable
        && _connectionStatus != ConnectionValidator::MaintenanceMode)
        return false;
    if (!_maintenanceTimer.isValid()) {
        qCInfo(lcAccountState) << "AccountState reconnection: delaying for"
                               << _maintenanceToConnectedDelay << "ms";
        _maintenanceTimer.start();
        QTimer::singleShot(_maintenanceToConnectedDelay + 100, this,
                           &AccountState::checkConnectivity);
        return true;
    }
    if (_maintenanceTimer.elapsed() < _maintenanceToConnectedDelay) {
        qCInfo(lcAccountState) << "AccountState reconnection: only" << _maintenanceTimer.elapsed()
                               << "ms have passed";
        return true;
    }
    return false;
}

// A switch over the validator's outcomes: each one's state, and what it starts.
void AccountState::applyValidatorStatus(ConnectionValidator::Status status)
{
    switch (status) {
    case ConnectionValidator::Connected:
        if (_state != Connected) {
            setState(Connected);
            qCInfo(lcAccountState) << "reset retry count";
            _retryCount = 0;
            _backoffTimer.start();
            fetchNavigationApps();
            if (auto *services = AccountServices::of(_account.data()))
                services->trySetupPushNotifications();
        }
        break;
    case ConnectionValidator::ServerVersionMismatch:
        setState(ConfigurationError);
        break;
    case ConnectionValidator::CredentialsNotReady:
    case ConnectionValidator::CredentialsWrong:
        handleInvalidCredentials();
        break;
    case ConnectionValidator::SslError:
        setState(SignedOut);
        break;
    case ConnectionValidator::StatusNotFound:
    case ConnectionValidator::Timeout:
        setState(NetworkError);
        failedAttempt();
        break;
    case ConnectionValidator::StatusRedirect:
        _maintenanceTimer.invalidate();
        setState(RedirectDetected);
        break;
    case ConnectionValidator::ServiceUnavailable:
        _maintenanceTimer.invalidate();
        setState(ServiceUnavailable);
        break;
    case ConnectionValidator::MaintenanceMode:
        _maintenanceTimer.invalidate();
        setState(MaintenanceMode);
        break;
    case ConnectionValidator::NeedToSignTermsOfService:
        setState(NeedToSignTermsOfService);
        break;
    case ConnectionValidator::Undefined:
    case ConnectionValidator::NotConfigured:
    default:
        setState(Disconnected);
        failedAttempt();
        break;
    }
}

void AccountState::failedAttempt()
{
    ++_retryCount;
    qCInfo(lcAccountState) << "connection retry count" << _retryCount;
    _backoffTimer.start();
}

void AccountState::slotCheckConnection()
{
    if (_backoffTimer.isValid()) {
        const qint64 delay
            = qBound(qint64(connectionCheckIntervalMs),
                     qint64(_retryCount) * connectionCheckIntervalMs, qint64(maxBackoffMs));
        if (_backoffTimer.elapsed() < delay) {
            qCInfo(lcAccountState)
                << "timer has not expired: do not check now" << _backoffTimer.elapsed() << delay;
            return;
        }
    }

    const auto *services = AccountServices::of(_account.data());
    const bool pushReady
        = services && services->pushNotifications() && services->pushNotifications()->isReady();

    if (!isSignedOut()) {
        if (_state != ConfigurationError && _state != AskingCredentials && !pushReady)
            checkConnectivity();
    } else if (_lastConnectionValidatorStatus == ConnectionValidator::SslError) {
        qCWarning(lcAccountState) << "Account is signed out due to SSL Handshake error. Going to "
                                     "perform a sign-in attempt...";
        trySignIn();
    }
}

void AccountState::slotCheckServerAvailibility()
{
    if (_state == SignedOut || _state == Connected || _state == MaintenanceMode
        || _state == AskingCredentials) {
        qCInfo(lcAccountState) << "Skipping server availability check for account"
                               << _account->davUser() << "with state" << int(_state);
        return;
    }
    auto *services = AccountServices::of(_account.data());
    if (!services || !_account->networkAccessManager())
        return;

    qCInfo(lcAccountState) << "Checking server availability for account" << _account->davUser();
    const QUrl url = Utility::concatUrlPath(_account->url(), QStringLiteral("/index.php/204"));
    auto *job = services->sendRequest("GET", url);
    connect(job, &SimpleNetworkJob::finishedSignal, this, [this](QNetworkReply *reply) {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 204)
            return;
        qCInfo(lcAccountState) << "Server is now available for account" << _account->davUser();
        _backoffTimer.invalidate();
        _retryCount = 0;
        QMetaObject::invokeMethod(this, "slotCheckConnection", Qt::QueuedConnection);
    });
}

void AccountState::handleInvalidCredentials()
{
    if (isSignedOut() || _waitingForNewCredentials)
        return;

    qCInfo(lcAccountState) << "Invalid credentials for" << _account->url() << "asking user";
    _waitingForNewCredentials = true;
    setState(AskingCredentials);

    AbstractCredentials *credentials = _account->credentials();
    if (!credentials)
        return;
    if (credentials->ready())
        credentials->invalidateToken();
    credentials->askFromUser();
}

void AccountState::slotCredentialsFetched(AbstractCredentials *)
{
    qCInfo(lcAccountState) << "Fetched credentials for" << _account->url()
                           << "attempting to connect";
    _waitingForNewCredentials = false;
    checkConnectivity();
}

void AccountState::slotCredentialsAsked(AbstractCredentials *credentials)
{
    const bool ready = credentials && credentials->ready();
    qCInfo(lcAccountState) << "Credentials asked for" << _account->url() << "are they ready?"
                           << ready;
    _waitingForNewCredentials = false;
    if (!ready) {
        setState(SignedOut);
        return;
    }
    if (_connectionValidator) {
        // The running check still uses the old credentials.
        _connectionValidator->deleteLater();
        _connectionValidator.clear();
    }
    checkConnectivity();
}

void AccountState::slotHandleRemoteWipeCheck()
{
    signOut();
    qCInfo(lcAccountState) << "Invalid credentials for" << _account->url()
                           << "checking for remote wipe request";
    _waitingForNewCredentials = false;
    setState(SignedOut);
}

void AccountState::slotPushNotificationsReady()
{
    _pushConnectionWorked = true;
    if (_state == Connected)
        return;
    // A working push connection proves the server and the login, but not that the user has
    // done what a state of these needs.
    if (!pushReadyMayConnect(_state)) {
        qCInfo(lcAccountState) << "Push notifications ready, staying" << stateString(_state);
        return;
    }
    setState(Connected);
}

void AccountState::slotServerUserStatusChanged()
{
    const auto *services = AccountServices::of(_account.data());
    const auto connector = services ? services->userStatusConnector() : nullptr;
    if (!connector)
        return;
    const bool allowed = connector->userStatus().state() != UserStatus::OnlineStatus::DoNotDisturb;
    if (allowed == _isDesktopNotificationsAllowed)
        return;
    _isDesktopNotificationsAllowed = allowed;
    emit desktopNotificationsAllowedChanged();
}

void AccountState::fetchNavigationApps()
{
    if (!_account->networkAccessManager())
        return;
    auto *job = new OcsNavigationAppsJob(_account);
    // A request still out when the account state goes goes with it.
    job->setParent(this);
    job->addRawHeader("If-None-Match", _navigationAppsEtagResponseHeader);
    connect(job, &OcsNavigationAppsJob::appsJobFinished, this,
            &AccountState::slotNavigationAppsFetched);
    connect(job, &OcsNavigationAppsJob::etagResponseHeaderReceived, this,
            &AccountState::slotEtagResponseHeaderReceived);
    connect(job, &OcsNavigationAppsJob::ocsError, this, &AccountState::slotOcsError);
    job->getNavigationApps();
}

void AccountState::slotEtagResponseHeaderReceived(const QByteArray &value, int statusCode)
{
    if (statusCode != 200)
        return;
    qCDebug(lcAccountState) << "New navigation apps ETag Response Header received " << value;
    _navigationAppsEtagResponseHeader = value;
}

void AccountState::clearNavigationApps()
{
    // Views may still hold an app of the old list for a moment.
    for (AccountApp *app : std::as_const(_apps))
        app->deleteLater();
    _apps.clear();
}

void AccountState::slotNavigationAppsFetched(const QJsonDocument &reply, int statusCode)
{
    if (!_account)
        return;
    if (statusCode == 304) {
        qCWarning(lcAccountState) << "Status code " << statusCode
                                  << " Not Modified - No new navigation apps.";
        return;
    }

    clearNavigationApps();
    if (!reply.isEmpty()) {
        const QJsonArray navLinks = reply.object()
                                        .value(QStringLiteral("ocs"))
                                        .toObject()
                                        .value(QStringLiteral("data"))
                                        .toArray();
        for (const QJsonValue &value : navLinks) {
            const QJsonObject navLink = value.toObject();
            _apps.append(new AccountApp(navLink.value(QStringLiteral("name")).toString(),
                                        QUrl(navLink.value(QStringLiteral("href")).toString()),
                                        navLink.value(QStringLiteral("id")).toString(),
                                        QUrl(navLink.value(QStringLiteral("icon")).toString())));
        }
    }
    emit hasFetchedNavigationApps();
}

void AccountState::slotOcsError(int statusCode, const QString &message)
{
    qCDebug(lcAccountState) << "Error " << statusCode
                            << " while fetching new navigation apps: " << message;
}

} // namespace ZAV
