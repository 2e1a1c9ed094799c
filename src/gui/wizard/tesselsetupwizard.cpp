/*
 * Drives the account set-up behind the wizard window, from the typed address to a stored account
 * with its first sync folder. Each step starts a network job and returns; the job's signal starts
 * the next one: server check, login type, user id, authenticated WebDAV access, then the local and
 * remote folders. The steps share the account held by the wizard, which they change in place, and
 * _remoteFolder. Failures go back to the window through showError(), so the user can try again.
 * The account reaches the AccountManager only at the end, in registerNewAccount().
 */
#include "wizard/tesselsetupwizard.h"

#include "account/clientproxy.h"
#include "accounts/accountmanager.h"
#include "accounts/connectionvalidator.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "creds/abstractcredentials.h"
#include "creds/credentialsfactory.h"
#include "desktop/tesselgui.h"
#include "folders/folderman.h"
#include "network/checkserverjob.h"
#include "network/determineauthtypejob.h"
#include "network/jsonapijob.h"
#include "network/webdavjobs.h"
#include "utility.h"
#include "utilitysystem.h"
#include "vfs.h"
#include "wizard/tesselwizard.h"

#include <QDir>
#include <QJsonDocument>
#include <QMessageBox>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QUuid>

#include <memory>
#include <tuple>

namespace ZAV {

namespace {

// The one set-up that may run at a time. The QPointer turns null by itself when the controller is
// deleted, and runWizard() also clears it as soon as the window closes, so a new set-up need not
// wait for that deletion.
QPointer<TesselSetupWizard> &runningSetup()
{
    static QPointer<TesselSetupWizard> setup;
    return setup;
}

// An address as the logs and the set-up log may show it: never with a user name or password.
QString loggable(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

QString loggable(const QString &url)
{
    return loggable(QUrl(url));
}

constexpr int httpsCheckTimeoutMs = 30 * 1000;
constexpr int httpCheckTimeoutMs = 10 * 1000;
// An upper limit for the redirect probe; a job whose own timeout is shorter keeps it.
constexpr int redirectProbeTimeoutMs = 2 * 1000;

// Zero stands for no override, and startCheckServerJob() then picks the timeout by scheme.
int &serverCheckTimeoutOverrideMs()
{
    static int milliseconds = 0;
    return milliseconds;
}

} // namespace

// The window has no parent, so the controller owns it and deletes it in its destructor. The
// window's signals are the entry points of the steps below.
TesselSetupWizard::TesselSetupWizard(QObject *parent)
    : QObject(parent)
    , _tesselWizard(new TesselWizard)
{
    connect(_tesselWizard, &TesselWizard::determineAuthType, this,
            &TesselSetupWizard::slotCheckServer);
    connect(_tesselWizard, &TesselWizard::connectToTLUrl, this,
            &TesselSetupWizard::slotConnectToTLUrl);
    connect(_tesselWizard, &TesselWizard::createLocalAndRemoteFolders, this,
            &TesselSetupWizard::slotCreateLocalAndRemoteFolders);
    // Queued: the wizard's own handling of its end must be over before the controller goes.
    connect(_tesselWizard, &TesselWizard::basicSetupFinished, this,
            &TesselSetupWizard::slotAssistantFinished, Qt::QueuedConnection);
    // The end of the window ends the controller too. deleteLater() waits for the event loop, so a
    // slot that calls done() can still finish its work on this object.
    connect(_tesselWizard, &QDialog::finished, this, &QObject::deleteLater);
    connect(_tesselWizard, &TesselWizard::skipFolderConfiguration, this,
            &TesselSetupWizard::slotSkipFolderConfiguration);
}

TesselSetupWizard::~TesselSetupWizard()
{
    _tesselWizard->deleteLater();
}

// The parent becomes that of the controller, not of the window. finishSlot is connected by the
// string syntax, so it must come from the SLOT() macro and take an int or no argument.
void TesselSetupWizard::runWizard(QObject *receiver, const char *finishSlot, QWidget *parent)
{
    ConfigFile cfg;
    // An address in the configuration file overrides the theme for the rest of the program's run.
    // It counts as forced and lets beginSetup() go straight to the address page. This happens even
    // if a wizard is already open.
    if (!cfg.overrideServerUrl().isEmpty()) {
        Theme *theme = Theme::instance();
        theme->setOverrideServerUrl(cfg.overrideServerUrl());
        theme->setForceOverrideServerUrl(true);
        theme->setVfsEnabled(cfg.isVfsEnabled());
        theme->setStartLoginFlowAutomatically(true);
    }

    // A second call only raises the open window. It returns before the connections are made, so
    // its receiver hears nothing of how the running set-up ends.
    if (runningSetup()) {
        tesselGui::bringToFront(runningSetup()->_tesselWizard);
        return;
    }

    auto *setup = new TesselSetupWizard(parent);
    runningSetup() = setup;
    if (receiver && finishSlot)
        connect(setup, SIGNAL(tesselWizardDone(int)), receiver, finishSlot);
    // The receiver, if there is one, is the context of the connection, so the lambda goes with it.
    connect(setup->_tesselWizard, &TesselWizard::wizardClosed, receiver ? receiver : setup,
            [] { runningSetup().clear(); });

    // Nothing in this class turns syncing on again after this.
    if (FolderMan *folderMan = FolderMan::instance())
        folderMan->setSyncEnabled(false);
    setup->beginSetup();
}

// A value of zero or less brings back the normal timeouts.
void TesselSetupWizard::setServerCheckTimeoutForTesting(int milliseconds)
{
    serverCheckTimeoutOverrideMs() = milliseconds;
}

bool TesselSetupWizard::raiseWizardIfOpen()
{
    if (!runningSetup())
        return false;
    tesselGui::bringToFront(runningSetup()->_tesselWizard);
    return true;
}

// Null when no set-up runs. The window belongs to the controller and goes with it, so callers
// should not keep the pointer.
TesselWizard *TesselSetupWizard::runningWizard()
{
    return runningSetup() ? runningSetup()->_tesselWizard : nullptr;
}

// Prepares the account, the folders and the start page, then opens the window. The account has to
// be in the wizard before restart(), because a page with a forced address starts its server check
// as soon as it is initialized.
void TesselSetupWizard::beginSetup()
{
    Theme *theme = Theme::instance();
    const AccountPtr account = AccountManager::createAccount();
    account->setCredentials(CredentialsFactory::create(QStringLiteral("dummy")));

    // With several servers the override is a JSON list and not an address. The URL then starts
    // empty and the user picks one on the page.
    QUrl serverUrl(theme->multipleOverrideServers() ? QString() : theme->overrideServerUrl(),
                   QUrl::TolerantMode);
    _tesselWizard->takeUrlUserInfo(&serverUrl);
    account->setUrl(serverUrl);

    _tesselWizard->setAccount(account);
    _tesselWizard->presetServerUrl(account->url().toString());

    _remoteFolder = theme->defaultServerFolder();

    QString localFolder = theme->defaultClientFolder();
    // A relative name is put below the home directory: "Files" becomes the home path followed by
    // "/Files". An absolute path stays as it is.
    if (QDir(localFolder).isRelative())
        localFolder = QDir::homePath() + QLatin1Char('/') + localFolder;
    _tesselWizard->setProperty("localFolder", localFolder);
    // A directory from the configuration wins over the theme's and is taken as written.
    const QString overrideLocalDir = ConfigFile().overrideLocalDir();
    if (!overrideLocalDir.isEmpty())
        _tesselWizard->setProperty("localFolder", overrideLocalDir);

    _tesselWizard->setRemoteFolder(_remoteFolder);

    // The welcome page is skipped only if there is one forced address to begin with. For a list of
    // servers the account's URL is empty here, so the welcome page is shown.
    const bool skipWelcome = theme->startLoginFlowAutomatically() && theme->forceOverrideServerUrl()
        && !account->url().isEmpty();
    // The start page must be set before restart(), which goes to it.
    _tesselWizard->setStartId(skipWelcome ? TesselWizard::Page_ServerSetup
                                          : TesselWizard::Page_Welcome);
    _tesselWizard->restart();
    _tesselWizard->adjustWizardSize();
    // open() returns at once; from here on the window's signals drive the set-up.
    _tesselWizard->open();
    _tesselWizard->raise();
}

// Begins a server check, also for a repeated attempt, so everything an earlier attempt left on the
// account (address, proxy, TLS settings, open connections) is set anew before a request goes out.
void TesselSetupWizard::slotCheckServer(const QString &urlString)
{
    QUrl url = QUrl::fromUserInput(urlString);
    if (!urlString.startsWith(QLatin1String("http://"))
        && !urlString.startsWith(QLatin1String("https://")))
        url.setScheme(QStringLiteral("https"));
    // The credentials page gets what was typed as user and password; the account never does.
    _tesselWizard->takeUrlUserInfo(&url);

    const AccountPtr account = _tesselWizard->account();
    account->setUrl(url);

    // Probe with no proxy at first: the right one is set below.
    account->networkAccessManager()->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));

    // The settings of the last attempt are dropped first, so that a client certificate used then
    // does not stay behind.
    account->setSslConfiguration(QSslConfiguration());
    QSslConfiguration sslConfiguration = account->getOrCreateSslConfig();
    if (!_tesselWizard->clientSslCertificate().isNull()) {
        sslConfiguration.setLocalCertificate(_tesselWizard->clientSslCertificate());
        sslConfiguration.setPrivateKey(_tesselWizard->clientSslKey());
    }
    // The authorities from the client's PKCS#12 file are added to those of the system; setting
    // them alone would make servers with an ordinary certificate fail.
    QList<QSslCertificate> caCertificates = QSslConfiguration::systemCaCertificates();
    caCertificates += _tesselWizard->clientSslCaCertificates();
    sslConfiguration.setCaCertificates(caCertificates);
    account->setSslConfiguration(sslConfiguration);
    // Connections that are still open were made with the old TLS settings and would otherwise be
    // used again.
    account->networkAccessManager()->clearConnectionCache();

    // The system proxy is looked up in two cases: the account follows the global setting and that
    // is the system's, or the account itself asks for the default proxy. The lookup is
    // asynchronous, and the check goes on in slotSystemProxyLookupDone().
    if ((ClientProxy::isUsingSystemDefault()
         && account->networkProxySetting() == Account::AccountNetworkProxySetting::GlobalProxy)
        || account->proxyType() == QNetworkProxy::DefaultProxy) {
        qCDebug(lcWizard) << "Trying to look up system proxy";
        ClientProxy::lookupSystemProxyAsync(account->url(), this,
                                            SLOT(slotSystemProxyLookupDone(QNetworkProxy)));
    } else {
        // The DefaultProxy type makes the access manager follow the proxy set for the whole
        // application, in place of the NoProxy set above.
        account->networkAccessManager()->setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
        // Queued, so that the check starts after the page's validatePage(), which led here by a
        // signal, has returned.
        QMetaObject::invokeMethod(this, &TesselSetupWizard::slotFindServer, Qt::QueuedConnection);
    }
}

// The answer is applied even if it is NoProxy, which then means a direct connection.
void TesselSetupWizard::slotSystemProxyLookupDone(const QNetworkProxy &proxy)
{
    if (proxy.type() != QNetworkProxy::NoProxy) {
        qCInfo(lcWizard) << "Setting QNAM proxy to be system proxy"
                         << ClientProxy::printQNetworkProxy(proxy);
    } else {
        qCInfo(lcWizard) << "No system proxy set by OS";
    }
    _tesselWizard->account()->networkAccessManager()->setProxy(proxy);
    slotFindServer();
}

// behindRedirect tells the second check from the first. If the first finds no server, the redirect
// probe follows; if the second finds none, the error is shown. So the probe runs at most once per
// attempt. A timeout ends the attempt in both cases.
void TesselSetupWizard::startCheckServerJob(bool behindRedirect)
{
    const AccountPtr account = _tesselWizard->account();
    auto *job = new CheckServerJob(account, this);
    // The account still has its placeholder credentials, so a refused login says nothing about
    // whether a server is there.
    job->setIgnoreCredentialFailure(true);
    connect(job, &CheckServerJob::instanceFound, this, &TesselSetupWizard::slotFoundServer);
    if (behindRedirect)
        connect(job, &CheckServerJob::instanceNotFound, this,
                &TesselSetupWizard::slotNoServerFound);
    else
        connect(job, &CheckServerJob::instanceNotFound, this,
                &TesselSetupWizard::slotFindServerBehindRedirect);
    connect(job, &CheckServerJob::timeout, this, &TesselSetupWizard::slotNoServerFoundTimeout);
    if (serverCheckTimeoutOverrideMs() > 0)
        job->setTimeout(serverCheckTimeoutOverrideMs());
    else
        job->setTimeout(account->url().scheme() == QLatin1String("https") ? httpsCheckTimeoutMs
                                                                          : httpCheckTimeoutMs);
    job->start();
}

void TesselSetupWizard::slotFindServer()
{
    // The real credentials come with the credentials page.
    _tesselWizard->account()->setCredentials(CredentialsFactory::create(QStringLiteral("dummy")));
    startCheckServerJob(false);
}

void TesselSetupWizard::slotFindServerBehindRedirect()
{
    const AccountPtr account = _tesselWizard->account();

    // The server may sit behind a redirect of its root: only permanent ones, from the start of
    // the chain, move the account.
    auto *job = new SimpleNetworkJob(account, this);
    job->startRequest("GET", account->url(), QNetworkRequest());
    // The cast gives both arguments of qMin() the same type, which the template requires.
    job->setTimeout(qMin(static_cast<qint64>(redirectProbeTimeoutMs), job->timeoutMsec()));

    // Shared because the lambda must change the count and find it again at the next redirect,
    // while what it captures by value is constant.
    auto permanentRedirects = std::make_shared<int>(0);
    connect(
        job, &AbstractNetworkJob::redirected, this,
        [this, permanentRedirects](QNetworkReply *reply, const QUrl &targetUrl, int redirectCount) {
            const int httpCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // The count of moves made so far must equal the number of the redirect. With a chain
            // of 301, 302 and 301, the first moves the account and makes the count 1. The second
            // has the number 1 but is temporary, so the count stays. The third has the number 2,
            // which no longer matches, and is ignored too.
            if (redirectCount != *permanentRedirects || (httpCode != 301 && httpCode != 308))
                return;
            const AccountPtr account = _tesselWizard->account();
            qCInfo(lcWizard) << loggable(account->url()) << " was redirected to"
                             << loggable(targetUrl);
            account->setUrl(targetUrl);
            ++*permanentRedirects;
        });
    // The second check runs however the probe ended. If no permanent redirect was seen, it asks
    // the same address once more.
    connect(job, &SimpleNetworkJob::finishedSignal, this, [this] { startCheckServerJob(true); });
}

// The job reports the address at which it found the server. If that differs from the account's,
// the account takes it over before the login type is asked, so the later requests go to the right
// place. The log is rich text, hence the escaping of what the server sent.
void TesselSetupWizard::slotFoundServer(const QUrl &url, const QJsonObject &info)
{
    const QString serverVersion = CheckServerJob::version(info);
    _tesselWizard->appendToConfigurationLog(
        tr("<font color=\"green\">Successfully connected to %1: %2 version %3 "
           "(%4)</font><br/><br/>")
            .arg(Utility::escape(loggable(url)), Utility::escape(Theme::instance()->appNameGUI()),
                 Utility::escape(CheckServerJob::versionString(info)),
                 Utility::escape(serverVersion)));

    const AccountPtr account = _tesselWizard->account();
    account->setServerVersion(serverVersion);

    if (url != account->url()) {
        account->setUrl(url);
        qCInfo(lcWizard) << " was redirected to" << loggable(url);
    }

    slotDetermineAuthType();
}

// The answer goes straight to the wizard. The controller takes part again when a credentials page
// asks to connect.
void TesselSetupWizard::slotDetermineAuthType()
{
    auto *job = new DetermineAuthTypeJob(_tesselWizard->account(), this);
    connect(job, &DetermineAuthTypeJob::authType, _tesselWizard, &TesselWizard::setAuthType);
    job->start();
}

// Connected to the job directly because sender() must give the job for its error text. Without
// one, the reply's own text is used.
void TesselSetupWizard::slotNoServerFound(QNetworkReply *reply)
{
    auto *job = qobject_cast<CheckServerJob *>(sender());
    const AccountPtr account = _tesselWizard->account();

    QString msg;
    if (account->url().isValid()) {
        msg = tr("Failed to connect to %1 at %2:<br/>%3")
                  .arg(Utility::escape(Theme::instance()->appNameGUI()),
                       Utility::escape(loggable(account->url())),
                       Utility::escape(job ? job->errorString() : reply->errorString()));
    } else {
        msg = tr("Invalid URL");
    }
    _tesselWizard->showError(msg, plainHttpRetryAdvised(reply));

    // The next attempt asks again about the certificates the user turned down.
    account->resetRejectedCertificates();
}

// Plain http is not offered after a timeout.
void TesselSetupWizard::slotNoServerFoundTimeout(const QUrl &url)
{
    _tesselWizard->showError(
        tr("Timeout while trying to connect to %1 at %2.")
            .arg(Utility::escape(Theme::instance()->appNameGUI()), Utility::escape(loggable(url))),
        false);
}

// Decides whether trying plain http could help after a failed https request. A failed TLS
// handshake says yes. An unknown host says no, and so do a missing page or a demand for a login,
// since in those two cases the server did answer over https.
bool TesselSetupWizard::plainHttpRetryAdvised(QNetworkReply *reply)
{
    if (reply->url().scheme() != QLatin1String("https"))
        return false;
    switch (reply->error()) {
    case QNetworkReply::NoError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
        return false;
    default:
        break;
    }
    // With this header the server demands https for its host, so no downgrade is offered.
    return !reply->hasRawHeader("Strict-Transport-Security");
}

// The step after the credentials page: the login data replace the placeholder credentials, and the
// server is asked which user they belong to. The id is needed before anything else, both for
// WebDAV and to find out whether the account is set up already.
void TesselSetupWizard::slotConnectToTLUrl(const QString &url)
{
    qCInfo(lcWizard) << "Connect to url: " << loggable(url);
    const AccountPtr account = _tesselWizard->account();
    // If the page offers no credentials, the account keeps those it has.
    if (AbstractCredentials *credentials = _tesselWizard->credentials())
        account->setCredentials(credentials);

    // The job gets no parent, so the lambda deletes it once the answer is there.
    auto *fetchUserNameJob
        = new JsonApiJob(account->sharedFromThis(), QStringLiteral("/ocs/v1.php/cloud/user"));
    connect(fetchUserNameJob, &JsonApiJob::jsonReceived, this,
            [this, url, fetchUserNameJob](const QJsonDocument &json, int statusCode) {
                // OCS version 1 reports success as 100. Any other code is just logged: the id then
                // stays empty if the answer has no data, and the WebDAV request that follows
                // decides whether the login works.
                if (statusCode != 100)
                    qCWarning(lcWizard) << "Could not fetch username.";
                fetchUserNameJob->deleteLater();

                // Missing keys give empty objects at each stage, so an answer of another shape
                // ends in an empty id, not in a crash.
                const QJsonObject data = json.object()
                                             .value(QLatin1String("ocs"))
                                             .toObject()
                                             .value(QLatin1String("data"))
                                             .toObject();
                const AccountPtr account = _tesselWizard->account();
                account->setDavUser(data.value(QLatin1String("id")).toString());
                account->setDavDisplayName(data.value(QLatin1String("display-name")).toString());
                // Tested before the next request, so a duplicate ends the attempt here.
                if (const AccountStatePtr existing = sameAccountAlreadySetUp(account)) {
                    refuseAccountAlreadySetUp(existing);
                    return;
                }

                _tesselWizard->setField(QStringLiteral("TLUrl"), url);
                _tesselWizard->appendToConfigurationLog(
                    tr("Trying to connect to %1 at %2 …")
                        .arg(Theme::instance()->appNameGUI(), loggable(url)));
                checkAuthenticatedAccess();
            });
    fetchUserNameJob->start();
}

// Returns the state of an existing account with the same user on the same server, or null. Without
// a user id there is nothing to compare, and the account counts as new.
AccountStatePtr TesselSetupWizard::sameAccountAlreadySetUp(const AccountPtr &account)
{
    if (account->davUser().isEmpty())
        return {};
    // The scheme may differ (a server moved to https is the same server); host, port and path
    // name the server, the user id the account on it.
    const auto serverOf = [](const QUrl &url) {
        const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
        return std::make_tuple(url.host().toLower(), url.port(defaultPort),
                               QDir::cleanPath(QLatin1Char('/') + url.path()));
    };
    const auto accounts = AccountManager::instance()->accounts();
    for (const AccountStatePtr &state : accounts) {
        const AccountPtr existing = state->account();
        if (existing != account && existing->davUser() == account->davUser()
            && serverOf(existing->url()) == serverOf(account->url()))
            return state;
    }
    return {};
}

void TesselSetupWizard::refuseAccountAlreadySetUp(const AccountStatePtr &existing)
{
    qCInfo(lcWizard) << "The account" << existing->account()->displayName() << "is set up already";
    // A second copy of the account would sync the same server folders twice and show twice
    // in every menu: the user hears of it before anything is added.
    _tesselWizard->raiseToFront();
    // Going back comes first, so that the error is shown on the page the user then sees.
    if (_tesselWizard->currentId() == TesselWizard::Page_Flow2AuthCreds)
        _tesselWizard->back();
    _tesselWizard->showError(
        tr("The account %1 is already set up in this program. Open the settings to add a "
           "folder to it, or log in as another user.")
            .arg(Utility::escape(existing->account()->displayName())),
        false);
}

// Tests the login with a PROPFIND on the WebDAV root. Success moves the wizard on; everything
// else, redirects included, goes to slotAuthError(), which may move the account and call this
// again.
void TesselSetupWizard::checkAuthenticatedAccess()
{
    auto *job = new PropfindJob(_tesselWizard->account(), QStringLiteral("/"), this);
    // A refused login is to arrive in slotAuthError() like other errors, where it gets its
    // message.
    job->setIgnoreCredentialFailure(true);
    // Redirects are judged here: a WebDAV root found elsewhere may move the account.
    job->setFollowRedirects(false);
    job->setProperties({QByteArrayLiteral("getlastmodified")});
    connect(job, &PropfindJob::result, _tesselWizard, &TesselWizard::successfulStep);
    connect(job, &PropfindJob::finishedWithError, this, &TesselSetupWizard::slotAuthError);
    job->start();
}

// Sorts out a failed PROPFIND in a fixed order. A redirect comes first, since its reply need not
// carry an error. A 404 counts as success, other errors get a message, and a reply without an
// error was no proper WebDAV answer. It must be connected to the job directly, because it takes
// the job from sender().
void TesselSetupWizard::slotAuthError()
{
    QString errorMsg;

    auto *job = qobject_cast<PropfindJob *>(sender());
    if (!job) {
        qCWarning(lcWizard)
            << "Cannot check for authed redirects. This slot should be invoked from PropfindJob!";
        return;
    }
    QNetworkReply *reply = job->reply();
    const AccountPtr account = _tesselWizard->account();

    QUrl redirectUrl = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!redirectUrl.isEmpty()) {
        // The target may be relative, so it is resolved against the address that was asked.
        redirectUrl = reply->url().resolved(redirectUrl);
        qCInfo(lcWizard) << "Authed request was redirected to" << loggable(redirectUrl);

        // A WebDAV root found below another path moves the account there. The credentials
        // went to the account's server: the move stays on that host, and never from https
        // to http.
        // The WebDAV path begins with its own "/".
        QString path = redirectUrl.path(QUrl::FullyDecoded);
        const QString expectedPath = account->davPath();
        if (path.endsWith(expectedPath)) {
            // With the WebDAV path "/dav/", a redirect to "/cloud/dav/" leaves "/cloud", which
            // becomes the path of the account's new address. The path was read decoded and is set
            // as decoded, so that a percent sign in it is not taken for an escape.
            path.chop(expectedPath.size());
            QUrl newUrl = redirectUrl;
            newUrl.setPath(path, QUrl::DecodedMode);
            newUrl.setQuery(QString());
            newUrl.setFragment(QString());
            if (ConnectionValidator::isAcceptableUrlMove(account->url(), newUrl)) {
                qCInfo(lcWizard) << "Setting account url to" << loggable(newUrl);
                account->setUrl(newUrl);
                // The new address is tested from the start. If the move is not acceptable, the
                // code falls through to the error message below.
                checkAuthenticatedAccess();
                return;
            }
        }
        errorMsg = tr("The authenticated request to the server was redirected to \"%1\". The URL "
                      "is bad, the server is misconfigured.")
                       .arg(Utility::escape(loggable(redirectUrl)));
    } else if (reply->error() == QNetworkReply::ContentNotFoundError) {
        // The credentials work; only the folder is missing, it is created later.
        _tesselWizard->successfulStep();
        return;
    } else if (reply->error() != QNetworkReply::NoError) {
        // As long as the credentials still hold, the server's own message tells most. Otherwise
        // the user gets a link to try the access in the browser.
        if (account->credentials()->stillValid(reply)) {
            // The server's own words go into a rich text: no markup or link of its own.
            errorMsg = Utility::escape(job->errorStringParsingBody());
        } else {
            errorMsg = tr("Access forbidden by server. To verify that you have proper access, "
                          "<a href=\"%1\">click here</a> to access the service with your "
                          "browser.")
                           .arg(Utility::escape(loggable(account->url())));
        }
    } else {
        errorMsg = tr("There was an invalid response to an authenticated WebDAV request");
    }

    // The browser login page shows no errors: the user gets the credentials page before it.
    _tesselWizard->raiseToFront();
    if (_tesselWizard->currentId() == TesselWizard::Page_Flow2AuthCreds)
        _tesselWizard->back();
    // The page is asked for after back(), since going back may have changed it. The http retry is
    // offered only on the address page, where the user can change the scheme.
    _tesselWizard->showError(errorMsg,
                             _tesselWizard->currentId() == TesselWizard::Page_ServerSetup
                                 && plainHttpRetryAdvised(reply));
}

// Makes sure that the local folder exists, then asks the server for the remote one. The remote
// name comes from _remoteFolder, which beginSetup() took from the theme, and not from the
// argument.
void TesselSetupWizard::slotCreateLocalAndRemoteFolders(const QString &localFolder,
                                                        const QString &remoteFolder)
{
    Q_UNUSED(remoteFolder)
    qCInfo(lcWizard) << "Setup local sync folder for new tL connection " << localFolder;
    const QDir fi(localFolder);

    // The flag postpones the exit, so that a failed creation still gets its line in the log.
    bool nextStep = true;
    if (fi.exists()) {
        Utility::setupFavLink(localFolder);
        _tesselWizard->appendToConfigurationLog(
            tr("Local sync folder %1 already exists, setting it up for sync.<br/><br/>")
                .arg(Utility::escape(localFolder)));
    } else {
        QString res = tr("Creating local sync folder %1 …").arg(localFolder);
        if (fi.mkpath(localFolder)) {
            Utility::setupFavLink(localFolder);
            res += tr("OK");
        } else {
            res += tr("failed.");
            qCWarning(lcWizard) << "Failed to create " << fi.path();
            _tesselWizard->showError(
                tr("Could not create local folder %1").arg(Utility::escape(localFolder)), false);
            nextStep = false;
        }
        _tesselWizard->appendToConfigurationLog(res);
    }
    if (!nextStep) {
        completeFolderSetup(false);
        return;
    }

    const AccountPtr account = _tesselWizard->account();
    qCInfo(lcWizard) << "Sanitize got URL path:"
                     << QString(loggable(account->url()) + QLatin1Char('/') + account->davPath()
                                + _remoteFolder);

    // The slashes are trimmed on copies, and _remoteFolder keeps its form. "/dav/" and "/Docs/"
    // give "dav/Docs"; a remote folder of "/" leaves "dav/", the WebDAV root itself.
    QString newDavPath = account->davPath();
    QString newRemoteFolder = _remoteFolder;
    while (newDavPath.startsWith(QLatin1Char('/')))
        newDavPath.remove(0, 1);
    while (newDavPath.endsWith(QLatin1Char('/')))
        newDavPath.chop(1);
    while (newRemoteFolder.startsWith(QLatin1Char('/')))
        newRemoteFolder.remove(0, 1);
    while (newRemoteFolder.endsWith(QLatin1Char('/')))
        newRemoteFolder.chop(1);
    const QString newUrlPath = newDavPath + QLatin1Char('/') + newRemoteFolder;

    qCInfo(lcWizard) << "Sanitized to URL path:"
                     << QString(loggable(account->url()) + QLatin1Char('/') + newUrlPath);

    auto *job = new EntityExistsJob(account, newUrlPath, this);
    connect(job, &EntityExistsJob::exists, this, &TesselSetupWizard::slotRemoteFolderExists);
    job->start();
}

// Called for a missing folder too, so the reply decides: no error means the folder is there, a 404
// starts its creation, anything else ends the step with an error.
void TesselSetupWizard::slotRemoteFolderExists(QNetworkReply *reply)
{
    auto *job = qobject_cast<EntityExistsJob *>(sender());
    const QNetworkReply::NetworkError errId = reply->error();

    if (errId == QNetworkReply::NoError) {
        qCInfo(lcWizard) << "Remote folder found, all cool!";
    } else if (errId == QNetworkReply::ContentNotFoundError) {
        // Without a name there is nothing to create, so the step fails.
        if (_remoteFolder.isEmpty()) {
            _tesselWizard->showError(Utility::escape(tr("No remote folder specified!")), false);
            completeFolderSetup(false);
        } else {
            startRemoteFolderCreation();
        }
        return;
    } else {
        _tesselWizard->showError(
            Utility::escape(tr("Error: %1").arg(job ? job->errorString() : reply->errorString())),
            false);
        completeFolderSetup(false);
        return;
    }
    completeFolderSetup(true);
}

// The two signals of the job lead to different ends: errors to slotCreateRemoteFolderFinished(),
// answers without an error to the lambda, which looks at the status itself. Both finish in
// completeFolderSetup().
void TesselSetupWizard::startRemoteFolderCreation()
{
    _tesselWizard->appendToConfigurationLog(
        tr("creating folder on Brennic Drive: %1").arg(_remoteFolder));

    auto *job = new MkColJob(_tesselWizard->account(), _remoteFolder, this);
    connect(job, &MkColJob::finishedWithError, this,
            &TesselSetupWizard::slotCreateRemoteFolderFinished);
    connect(job, &MkColJob::finishedWithoutError, this, [this, job] {
        // Only 201 says the folder was made; any other answer of success leaves that open.
        QNetworkReply *reply = job->reply();
        const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (httpStatus != 201) {
            const QString text = tr("The folder creation resulted in HTTP error code %1")
                                     .arg(QString::number(httpStatus));
            _tesselWizard->appendToConfigurationLog(text);
            _tesselWizard->showError(text, false);
            // The name is dropped after a failure, so that no later step connects a folder that
            // may not exist.
            _remoteFolder.clear();
            completeFolderSetup(false);
            return;
        }
        _tesselWizard->appendToConfigurationLog(
            tr("Remote folder %1 created successfully.").arg(_remoteFolder));
        completeFolderSetup(true);
    });
    job->start();
}

// Handles the errors of the MKCOL request. One of them, an existing folder, is a success. The
// others show a message, clear _remoteFolder and end the step as failed.
void TesselSetupWizard::slotCreateRemoteFolderFinished(QNetworkReply *reply)
{
    const auto error = reply->error();
    qCDebug(lcWizard) << "** webdav mkdir request finished "
                      << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);

    bool success = true;
    if (error == QNetworkReply::ContentOperationNotPermittedError) {
        // 405: the folder is there already.
        _tesselWizard->appendToConfigurationLog(
            tr("The remote folder %1 already exists. Connecting it for syncing.")
                .arg(_remoteFolder));
    } else if (error > QNetworkReply::ContentOperationNotPermittedError
               && error <= QNetworkReply::UnknownContentError) {
        // Authentication, a conflict (a missing parent), a gone folder: nothing was made.
        const QString text
            = tr("The folder creation resulted in HTTP error code %1").arg(static_cast<int>(error));
        _tesselWizard->appendToConfigurationLog(text);
        _tesselWizard->showError(text, false);
        _remoteFolder.clear();
        success = false;
    } else if (error == QNetworkReply::OperationCanceledError) {
        _tesselWizard->showError(tr("The remote folder creation failed because the provided "
                                    "credentials are wrong!<br/>Please go back and check your "
                                    "credentials.</p>"),
                                 false);
        _tesselWizard->appendToConfigurationLog(
            tr("<p><font color=\"red\">Remote folder creation failed probably because the "
               "provided credentials are wrong.</font><br/>Please go back and check your "
               "credentials.</p>"));
        _remoteFolder.clear();
        success = false;
    } else {
        const QString text = tr("Remote folder %1 creation failed with error <tt>%2</tt>.")
                                 .arg(Utility::escape(_remoteFolder))
                                 .arg(static_cast<int>(error));
        _tesselWizard->appendToConfigurationLog(text);
        _tesselWizard->showError(text, false);
        _remoteFolder.clear();
        success = false;
    }

    completeFolderSetup(success);
}

// The common end of the folder step. Success takes the wizard on. Failure just writes to the log
// and stays on the page, so callers must have shown the error before they pass false.
void TesselSetupWizard::completeFolderSetup(bool success)
{
    if (success) {
        const QString localFolder = _tesselWizard->property("localFolder").toString();
        if (!localFolder.isEmpty() && !_remoteFolder.isEmpty()) {
            _tesselWizard->appendToConfigurationLog(
                tr("A sync connection from %1 to remote directory %2 was set up.")
                    .arg(localFolder, _remoteFolder));
        }
        _tesselWizard->appendToConfigurationLog(QStringLiteral(" "));
        _tesselWizard->appendToConfigurationLog(
            QStringLiteral("<p><font color=\"green\"><b>")
            + tr("Successfully connected to %1!").arg(Theme::instance()->appNameGUI())
            + QStringLiteral("</b></font></p>"));
        _tesselWizard->successfulStep();
    } else {
        _tesselWizard->appendToConfigurationLog(
            QStringLiteral("<p><font color=\"red\">")
            + tr("Connection to %1 could not be established. Please check again.")
                  .arg(Theme::instance()->appNameGUI())
            + QStringLiteral("</font></p>"));
    }
}

// Turns the wizard's account into a stored one. The shared pointer is taken first, because
// setAccount() then puts a fresh account in its place. The secrets are persisted before
// saveAccount() writes the account.
AccountState *TesselSetupWizard::registerNewAccount()
{
    const AccountPtr newAccount = _tesselWizard->account();

    // The pages may clean up what they hold of the account: give them one of their own.
    _tesselWizard->setAccount(AccountManager::createAccount());

    AccountManager *manager = AccountManager::instance();
    const AccountStatePtr newAccountState = manager->addAccount(newAccount);
    // The secrets go to the credential store now, not only when the program ends.
    if (AbstractCredentials *credentials = newAccount->credentials())
        credentials->persist();
    manager->saveAccount(newAccount.data());
    // The raw pointer does not keep the state alive; it is meant for use straight away, as in
    // slotAssistantFinished().
    return newAccountState.data();
}

// Adds the sync folder to the account just registered. On false the account stays registered, only
// without a folder.
bool TesselSetupWizard::addFirstFolder(AccountState *accountState)
{
    const QString localFolder = FolderDefinition::prepareLocalPath(_tesselWizard->localFolder());

    FolderMan *folderMan = FolderMan::instance();
    if (!folderMan) {
        qCWarning(lcWizard) << "No folder manager to add the folder to";
        return false;
    }

    if (_tesselWizard->field(QStringLiteral("TLSyncFromScratch")).toBool()) {
        // Tries until the old folder could be moved away or the user gives up. Nothing has been
        // added to the folder manager by then, so aborting leaves no half-made folder.
        while (!folderMan->startFromScratch(localFolder)) {
            const auto button = QMessageBox::question(
                nullptr, tr("Folder rename failed"),
                tr("Cannot remove and back up the folder because the folder or a file in it is "
                   "open in another program. Please close the folder or file and hit retry or "
                   "cancel the setup."),
                QMessageBox::Retry | QMessageBox::Abort, QMessageBox::Retry);
            if (button != QMessageBox::Retry)
                return false;
        }
    }

    qCInfo(lcWizard) << "Adding folder definition for" << localFolder << _remoteFolder;
    FolderDefinition folderDefinition;
    folderDefinition.localPath = localFolder;
    folderDefinition.targetPath = FolderDefinition::prepareTargetPath(_remoteFolder);
    folderDefinition.ignoreHiddenFiles = folderMan->ignoreHiddenFiles();
    // The mode must be in the definition before addFolder() gets it, while pin state and selective
    // sync lists need the finished folder and are set after it.
    if (_tesselWizard->virtualFilesChosen())
        folderDefinition.virtualFilesMode = bestAvailableVfsMode();
    // Each folder gets an id of its own for the navigation pane, and only if the pane is to show
    // it.
    if (ConfigFile().showInExplorerNavigationPane())
        folderDefinition.navigationPaneClsid = QUuid::createUuid();

    Folder *folder = folderMan->addFolder(accountState, folderDefinition);
    if (!folder) {
        qCWarning(lcWizard) << "Could not add the folder" << localFolder << "of the new account";
        return false;
    }
    // The best available mode can still be Off, and then there are no placeholders to keep
    // online-only, hence the test of the mode as well as of the choice.
    if (folderDefinition.virtualFilesMode != Vfs::Off && _tesselWizard->virtualFilesChosen())
        folder->setRootPinState(PinState::OnlineOnly);
    folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                              _tesselWizard->selectiveSyncBlockList());
    // If large folders need no confirmation, the root goes on the allow list, which covers
    // everything below it.
    if (!_tesselWizard->confirmLargeFolders()) {
        folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList,
                                                  {QStringLiteral("/")});
    }
    _tesselWizard->appendToConfigurationLog(
        tr("<font color=\"green\"><b>Local sync folder %1 successfully created!</b></font>")
            .arg(localFolder));
    return true;
}

// The account is registered first because the folder needs its AccountState. A folder that could
// not be added does not undo the account, and the set-up still ends as accepted. On a rejection
// nothing is registered.
void TesselSetupWizard::slotAssistantFinished(int result)
{
    if (result == QDialog::Rejected) {
        qCInfo(lcWizard) << "Rejected the new config, use the old!";
    } else if (result == QDialog::Accepted) {
        AccountState *accountState = registerNewAccount();
        addFirstFolder(accountState);
    }

    // done() finishes the window once more, which would come back here as a new end, turn
    // after turn until the controller is gone: the set-up ends once.
    disconnect(_tesselWizard, &TesselWizard::basicSetupFinished, this,
               &TesselSetupWizard::slotAssistantFinished);
    _tesselWizard->done(result);
    // Sent after done(). The controller still exists here, as its deletion waits for the event
    // loop.
    emit tesselWizardDone(result);
}

// Ends the set-up with an account but no folder. The window closes as rejected, while the receiver
// is told Accepted because an account was added.
void TesselSetupWizard::slotSkipFolderConfiguration()
{
    registerNewAccount();
    // Without this, done() would lead to slotAssistantFinished() with Rejected, and the receiver
    // would get a second, contrary result.
    disconnect(_tesselWizard, &TesselWizard::basicSetupFinished, this,
               &TesselSetupWizard::slotAssistantFinished);
    _tesselWizard->done(QDialog::Rejected);
    emit tesselWizardDone(QDialog::Accepted);
}

} // namespace ZAV
