/*
 * Holds the state of one server account and is the place where its network requests start.
 * Credentials come first: setting them creates the network access manager, and requests cannot be
 * sent before that. When the manager is replaced, the cookie jar and proxy move to the new one and
 * its signals are connected again. TLS errors pass through the remembered rejections, then the
 * handler, and end as approved or rejected certificates. Server version and capabilities answer
 * what the server supports, while the app password lives in the system keychain and is reached by
 * asynchronous jobs. Changes are announced by signals, some of which ask for the account to be
 * saved.
 */
#include "account/account.h"

#include "services/accountservices.h"

#include "asserts.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "creds/abstractcredentials.h"
#include "network/cookiejar.h"
#include "utility.h"

#include <QDebug>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QStandardPaths>

#include <qt6keychain/keychain.h>

#include <algorithm>

namespace ZAV {

// The threshold is info, so the debug messages below, such as the one about resetting the manager,
// appear only when the category is turned up.
Q_LOGGING_CATEGORY(lcAccount, "brennicdrive.sync.account", QtInfoMsg)

namespace {

// Appended to the user name in the keychain key, which keeps the app password apart from an entry
// made with the plain name: "anna" becomes "anna_app-password".
const char appPasswordSuffix[] = "_app-password";

QString sslErrorsText(QNetworkReply *reply, const QList<QSslError> &errors)
{
    QString out;
    QDebug stream(&out);
    stream.noquote().nospace() << "SSL-Errors happened for url " << reply->url().toString();
    for (const auto &error : errors) {
        stream << "\tError in " << error.certificate() << ":" << error.errorString() << "("
               << error.error() << ")"
               << "\n";
    }
    return out;
}

} // namespace

AbstractSslErrorHandler::~AbstractSslErrorHandler() = default;

// Looks up the timer that the reply carries in its "timer" property and stops it. A null reply, or
// one without such a timer, makes the whole object do nothing.
ReplyTimerPause::ReplyTimerPause(QNetworkReply *reply)
{
    if (!reply)
        return;
    _timer = reply->property("timer").value<QTimer *>();
    if (_timer)
        _timer->stop();
}

ReplyTimerPause::~ReplyTimerPause()
{
    // The timer starts again with its full interval, not with what was left when it was stopped.
    if (_timer)
        _timer->start(_timer->interval());
}

Account::Account(QObject *parent)
    : QObject(parent)
    , _capabilities(QVariantMap())
    , _serverColor(Theme::defaultColor())
{
    // Queued connections and QVariant find these types by their registered names, so registration
    // comes before anything else the account does.
    qRegisterMetaType<AccountPtr>("AccountPtr");
    qRegisterMetaType<Account *>("Account*");

    // The services (push notifications, user status, status reports, locks) are a child
    // of the account.
    _services = std::make_unique<AccountServices>(this);
}

// Accounts are to be made here rather than with a bare constructor call, because sharedFromThis()
// gives null until setSharedThis() has run.
AccountPtr Account::create()
{
    AccountPtr acc = AccountPtr(new Account);
    acc->setSharedThis(acc);
    return acc;
}

// The services go first, while the account is still whole: they log its URL while closing.
Account::~Account() = default;

void Account::setSharedThis(AccountPtr sharedThis)
{
    // Only a weak reference is kept, since a strong one would make the account hold itself alive
    // for ever. It is set before the services are told, so that they can already get a shared
    // pointer to the account.
    _sharedThis = sharedThis.toWeakRef();
    _services->accountCreated();
}

AccountPtr Account::sharedFromThis()
{
    return _sharedThis.toStrongRef();
}

QString Account::id() const
{
    return _id;
}

void Account::setId(const QString &id)
{
    _id = id;
}

// Falls back to the login name of the credentials as long as no user id has been set, so the DAV
// paths built from it work before the id is known. The result is empty when neither exists.
QString Account::davUser() const
{
    if (_davUser.isEmpty() && _credentials)
        return _credentials->user();
    return _davUser;
}

void Account::setDavUser(const QString &newDavUser)
{
    if (_davUser == newDavUser)
        return;
    // The user id is also what prettyName() shows when there is no display name, hence the second
    // signal.
    _davUser = newDavUser;
    emit wantsAccountSaved(this);
    emit prettyNameChanged();
}

QString Account::davDisplayName() const
{
    return _displayName;
}

// Signals on each call, even when the name stays the same, and does not ask for the account to be
// saved.
void Account::setDavDisplayName(const QString &newDisplayName)
{
    _displayName = newDisplayName;
    emit accountChangedDisplayName();
    emit prettyNameChanged();
}

QString Account::prettyName() const
{
    const QString name = davDisplayName();
    return name.isEmpty() ? davUser() : name;
}

namespace {

// Builds the "user at host" label. User "anna" on host "cloud" with port 8443 gives
// "anna@cloud:8443"; with port 443 it gives "anna@cloud".
QString userAtHost(const QString &user, const QUrl &url)
{
    QString result = QStringLiteral("%1@%2").arg(user, url.host(QUrl::FullyDecoded));
    const int port = url.port();
    // QUrl reports -1 when the address names no port, so the first test leaves that case out. 80
    // and 443 are dropped whatever the scheme is.
    if (port > 0 && port != 80 && port != 443)
        result += QLatin1Char(':') + QString::number(port);
    return result;
}

} // namespace

// Prefers the login name of the credentials and takes the stored user id only when there is none,
// the reverse of davUser(). The two names can differ for the same account.
QString Account::displayName() const
{
    QString user;
    if (_credentials && !_credentials->user().isEmpty())
        user = _credentials->user();
    else
        user = _davUser;
    return userAtHost(user, _url);
}

QString Account::userIdAtHostWithPort() const
{
    // Uses the stored id directly, without the fallback of davUser(), so the part before the "@"
    // is empty until an id is set.
    return userAtHost(_davUser, _url);
}

QImage Account::avatar() const
{
    return _avatarImg;
}

void Account::setAvatar(const QImage &img)
{
    _avatarImg = img;
    emit accountChangedAvatar();
}

QUrl Account::url() const
{
    return _url;
}

// Sets both addresses. A separate host for display must therefore be given with
// setUserVisibleHost() after this call, or it is overwritten.
void Account::setUrl(const QUrl &url)
{
    _url = url;
    _userVisibleUrl = url;
}

QUrl Account::userVisibleUrl() const
{
    return _userVisibleUrl;
}

void Account::setUserVisibleHost(const QString &host)
{
    // Changes only the host of the address meant for display; requests built from url() still go
    // to the real one.
    _userVisibleUrl.setHost(host, QUrl::DecodedMode);
}

QString Account::davPathBase()
{
    return QStringLiteral("/remote.php/dav/files");
}

QString Account::davPathRoot() const
{
    return davPathBase() + QLatin1Char('/') + davUser();
}

// The root with a closing slash: for user "anna" it is "/remote.php/dav/files/anna/". Callers that
// append a relative path need no slash of their own.
QString Account::davPath() const
{
    return davPathRoot() + QLatin1Char('/');
}

QUrl Account::davUrl() const
{
    return Utility::concatUrlPath(url(), davPath());
}

QUrl Account::deprecatedPrivateLinkUrl(const QByteArray &numericFileId) const
{
    // The id goes in already percent-encoded, so that characters outside the unreserved set
    // stay encoded whatever the path's own rules would leave.
    QUrl link = Utility::concatUrlPath(_userVisibleUrl, QStringLiteral("/index.php/f/"));
    // An id such as "a/b" turns into "a%2Fb" and so remains one path segment instead of becoming
    // two.
    const QByteArray encodedId = QUrl::toPercentEncoding(QString::fromLatin1(numericFileId));
    // The existing path is read in encoded form because the id is encoded as well. Tolerant mode
    // takes the joined text as already encoded and does not turn its percent signs into "%25".
    link.setPath(link.path(QUrl::FullyEncoded) + QString::fromLatin1(encodedId),
                 QUrl::TolerantMode);
    return link;
}

// The account id is part of the file name, so accounts do not share cookies: id "2" gives
// "cookies2.db". The id must be set before the path is used, or the name has no number in it.
QString Account::cookieJarPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
        + QStringLiteral("/cookies") + id() + QStringLiteral(".db");
}

QColor Account::headerColor() const
{
    return _serverColor;
}

QColor Account::headerTextColor() const
{
    return _serverTextColor;
}

// Gives a colour that stands out on a light background. A dark server colour is returned as it is;
// a light one is darkened, and the more so the lighter it is.
QColor Account::accentColor() const
{
    const double darkness = Theme::getColorDarkness(_serverColor);
    // With a darkness of 0.25 this is 0.75 * 8 = 6, and the factor below becomes 6 * 6 + 125 =
    // 161, which divides the brightness by 1.61. The smallest factor is 125, so a light colour is
    // always darkened somewhat.
    const int adjust = static_cast<int>((1.0 - darkness) * 8.0);
    if (Theme::isDarkColor(_serverColor))
        return _serverColor;
    return _serverColor.darker(adjust * adjust + 125);
}

AbstractCredentials *Account::credentials() const
{
    return _credentials.get();
}

// Takes ownership of the credentials and builds a new manager from them. The pointer must not be
// null, as it is used right after being stored. Passing the present credentials again is allowed
// and just renews the manager.
void Account::setCredentials(AbstractCredentials *cred)
{
    // The cookies and an explicit proxy outlive the manager they were set on.
    QNetworkCookieJar *jar = nullptr;
    QNetworkProxy proxy;
    if (_networkAccessManager) {
        jar = _networkAccessManager->cookieJar();
        // The manager owns its jar as a child. Without this the cookies would be deleted together
        // with the old manager.
        jar->setParent(nullptr);
        proxy = _networkAccessManager->proxy();
        _networkAccessManager.reset();
    }

    // The present object must not be reset onto itself, as that could delete credentials still in
    // use.
    if (cred != _credentials.get())
        _credentials.reset(cred);

    // The credentials learn their account before they are asked for a manager, so that
    // createQNAM() can already rely on it.
    _credentials->setAccount(this);

    // deleteLater instead of plain deletion lets the manager be released from within one of its
    // own signals.
    _networkAccessManager
        = QSharedPointer<QNetworkAccessManager>(_credentials->createQNAM(), &QObject::deleteLater);
    // The new manager becomes the owner of the jar. On the very first call there is none to carry
    // over, and the manager keeps the one it came with.
    if (jar)
        _networkAccessManager->setCookieJar(jar);
    // A default proxy is not copied, so the manager goes on following the proxy of the
    // application.
    if (proxy.type() != QNetworkProxy::DefaultProxy)
        _networkAccessManager->setProxy(proxy);

    connectNetworkAccessManager();
    connect(_credentials.get(), &AbstractCredentials::asked, this, &Account::slotCredentialsAsked);
    // Told last, when the new manager is complete with cookies, proxy and connections.
    _services->credentialsChanged();
}

// The connections belong to one manager and vanish with it, so this must run after each
// replacement; otherwise TLS errors and proxy log-ins of the new manager would reach nobody.
void Account::connectNetworkAccessManager()
{
    connect(_networkAccessManager.data(), &QNetworkAccessManager::sslErrors, this,
            &Account::slotHandleSslErrors);
    connect(_networkAccessManager.data(), &QNetworkAccessManager::proxyAuthenticationRequired, this,
            &Account::proxyAuthenticationRequired);
}

QNetworkAccessManager *Account::networkAccessManager() const
{
    // The raw pointer is valid only until the manager is replaced. Code that keeps it across an
    // event loop should hold the shared pointer from the next method instead.
    return _networkAccessManager.data();
}

QSharedPointer<QNetworkAccessManager> Account::sharedNetworkAccessManager() const
{
    return _networkAccessManager;
}

// Replaces the manager but keeps the credentials, cookies and proxy. Does nothing before
// credentials are set.
void Account::resetNetworkAccessManager()
{
    if (!_credentials || !_networkAccessManager)
        return;

    qCDebug(lcAccount) << "Resetting QNAM";
    QNetworkCookieJar *jar = _networkAccessManager->cookieJar();
    const QNetworkProxy proxy = _networkAccessManager->proxy();

    // The old manager goes later, once the jar has moved over.
    _networkAccessManager
        = QSharedPointer<QNetworkAccessManager>(_credentials->createQNAM(), &QObject::deleteLater);
    // This makes the new manager the parent of the jar. The old one, already waiting for its
    // deferred deletion, no longer owns it and cannot delete it.
    _networkAccessManager->setCookieJar(jar);
    _networkAccessManager->setProxy(proxy);
    connectNetworkAccessManager();
}

void Account::clearQNAMCache()
{
    // Drops cached log-in data and open connections, so the next request has to authenticate and
    // connect anew. Cookies are kept.
    if (_networkAccessManager)
        _networkAccessManager->clearAccessCache();
}

// Lets a second manager use the same cookies without owning them. The guest must not be used after
// the jar is gone, and the account needs its own manager before this call.
void Account::lendCookieJarTo(QNetworkAccessManager *guest)
{
    QNetworkCookieJar *jar = _networkAccessManager->cookieJar();
    QObject *oldParent = jar->parent();
    guest->setCookieJar(jar); // takes the jar as its child...
    jar->setParent(oldParent); // ...so give it back to its owner
}

void Account::clearCookieJar()
{
    auto *jar = qobject_cast<CookieJar *>(_networkAccessManager->cookieJar());
    if (!ASSERT(jar))
        return;
    // The jar object stays in place, which matters because a guest manager may be using it as
    // well; only its contents go.
    jar->setAllCookies(QList<QNetworkCookie>());
}

// The request is taken by value, so the address and TLS settings written here do not reach the
// caller's copy. A device passed as data must stay open and valid until the reply has finished.
QNetworkReply *Account::sendRawRequest(const QByteArray &verb, const QUrl &url, QNetworkRequest req,
                                       QIODevice *data)
{
    ENFORCE(_networkAccessManager, "no network access manager before credentials are set");
    req.setUrl(url);
    req.setSslConfiguration(getOrCreateSslConfig());
    QNetworkAccessManager *nam = _networkAccessManager.data();
    // The calls used for HEAD, GET and DELETE carry no body. With one, the request falls through
    // to the custom request at the end, as do other verbs such as PROPFIND.
    if (verb == "HEAD" && !data)
        return nam->head(req);
    if (verb == "GET" && !data)
        return nam->get(req);
    if (verb == "POST")
        return nam->post(req, data);
    if (verb == "PUT")
        return nam->put(req, data);
    if (verb == "DELETE" && !data)
        return nam->deleteResource(req);
    return nam->sendCustomRequest(req, verb, data);
}

QNetworkReply *Account::sendRawRequest(const QByteArray &verb, const QUrl &url, QNetworkRequest req,
                                       const QByteArray &data)
{
    ENFORCE(_networkAccessManager, "no network access manager before credentials are set");
    req.setUrl(url);
    req.setSslConfiguration(getOrCreateSslConfig());
    QNetworkAccessManager *nam = _networkAccessManager.data();
    // An empty array counts as no body here, as a null device does in the overload above.
    if (verb == "HEAD" && data.isEmpty())
        return nam->head(req);
    if (verb == "GET" && data.isEmpty())
        return nam->get(req);
    if (verb == "POST")
        return nam->post(req, data);
    if (verb == "PUT")
        return nam->put(req, data);
    if (verb == "DELETE" && data.isEmpty())
        return nam->deleteResource(req);
    return nam->sendCustomRequest(req, verb, data);
}

// The multipart object is read while the request is being sent, so it must live until the reply
// has finished. With a body always expected, there is no branch for GET, HEAD or DELETE.
QNetworkReply *Account::sendRawRequest(const QByteArray &verb, const QUrl &url, QNetworkRequest req,
                                       QHttpMultiPart *data)
{
    ENFORCE(_networkAccessManager, "no network access manager before credentials are set");
    req.setUrl(url);
    req.setSslConfiguration(getOrCreateSslConfig());
    QNetworkAccessManager *nam = _networkAccessManager.data();
    if (verb == "PUT")
        return nam->put(req, data);
    if (verb == "POST")
        return nam->post(req, data);
    return nam->sendCustomRequest(req, verb, data);
}

// Looks for the setting under the name of the credentials type first and then under the bare key.
// With type "http" and key "user" it tries "http_user", then "user". Without credentials the
// result is an invalid value.
QVariant Account::credentialSetting(const QString &key) const
{
    if (!_credentials)
        return {};
    const QString prefix = _credentials->authType();
    QVariant value = _settingsMap.value(prefix + QLatin1Char('_') + key);
    if (value.isNull())
        value = _settingsMap.value(key);
    return value;
}

void Account::setCredentialSetting(const QString &key, const QVariant &value)
{
    if (!_credentials)
        return;
    const QString prefix = _credentials->authType();
    // Writes only the prefixed name, which credentialSetting() reads first, so a new value hides
    // one stored under the bare key.
    _settingsMap.insert(prefix + QLatin1Char('_') + key, value);
}

void Account::handleInvalidCredentials()
{
    // The keychain answer arrives later through appPasswordRetrieved, after the signal on the next
    // line has already gone out.
    retrieveAppPassword();
    emit invalidCredentials();
}

void Account::slotCredentialsAsked()
{
    emit credentialsAsked(_credentials.get());
}

QList<QSslCertificate> Account::approvedCerts() const
{
    return _approvedCerts;
}

void Account::setApprovedCerts(const QList<QSslCertificate> &certs)
{
    _approvedCerts = certs;
}

void Account::addApprovedCerts(const QList<QSslCertificate> &certs)
{
    _approvedCerts += certs;
}

// Forgets the certificates the user turned down, so that the next error about one of them leads to
// a question again.
void Account::resetRejectedCertificates()
{
    _rejectedCertificates.clear();
}

QSslConfiguration Account::sslConfiguration() const
{
    return _sslConfiguration;
}

void Account::setSslConfiguration(const QSslConfiguration &config)
{
    _sslConfiguration = config;
}

// Settings stored with setSslConfiguration() win. Otherwise a configuration is built from the
// defaults on each call and not kept, so later changes to the defaults still take effect.
QSslConfiguration Account::getOrCreateSslConfig() const
{
    if (!_sslConfiguration.isNull())
        return _sslConfiguration;

    // Resumed TLS sessions spare the server a full handshake per connection.
    QSslConfiguration sslConfig = QSslConfiguration::defaultConfiguration();
    // These options are named for what they disable, so false switches tickets, session sharing
    // and session persistence on.
    sslConfig.setSslOption(QSsl::SslOptionDisableSessionTickets, false);
    sslConfig.setSslOption(QSsl::SslOptionDisableSessionSharing, false);
    sslConfig.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    sslConfig.setOcspStaplingEnabled(Theme::instance()->enableStaplingOCSP());
    return sslConfig;
}

// Takes ownership of the handler and deletes the previous one; passing the current handler again
// changes nothing.
void Account::setSslErrorHandler(AbstractSslErrorHandler *handler)
{
    if (handler != _sslErrorHandler.get())
        _sslErrorHandler.reset(handler);
}

bool Account::trustCertificates() const
{
    return _trustCertificates;
}

void Account::setTrustCertificates(bool trustCertificates)
{
    _trustCertificates = trustCertificates;
}

// Decides whether a reply may go on in spite of its TLS errors. Returning without
// ignoreSslErrors() lets Qt fail the connection, which is how every refusal below works.
void Account::slotHandleSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    // The handler may ask the user and run a nested event loop meanwhile: the wait must not
    // count as inactivity, and the reply may be gone when it returns.
    ReplyTimerPause pause(reply);
    QPointer<QNetworkReply> guardedReply(reply);

    const QString out = sslErrorsText(reply, errors);
    qCInfo(lcAccount) << "ssl errors" << out;
    qCInfo(lcAccount) << reply->sslConfiguration().peerCertificateChain();

    // The question is skipped only if all certificates were turned down before. One new
    // certificate among several is enough to ask again about the whole list.
    const bool allPreviouslyRejected
        = std::all_of(errors.cbegin(), errors.cend(), [this](const QSslError &error) {
              return _rejectedCertificates.contains(error.certificate());
          });
    if (allPreviouslyRejected) {
        qCInfo(lcAccount) << out << "Certs not trusted by user decision, returning.";
        return;
    }

    if (!_sslErrorHandler) {
        qCWarning(lcAccount) << out << "called without valid SSL error handler for account"
                             << url();
        return;
    }

    // The manager must outlive the handler's event loop even if the credentials change.
    const QSharedPointer<QNetworkAccessManager> keepNam = _networkAccessManager;

    QList<QSslCertificate> approved;
    // The shared pointer handed over keeps the account alive while the handler runs.
    const bool accepted = _sslErrorHandler->handleErrors(errors, reply->sslConfiguration(),
                                                         &approved, sharedFromThis());
    if (!guardedReply)
        return;

    if (accepted) {
        // The handler can accept without naming certificates. The errors are then ignored for this
        // reply alone, and nothing is added to the approved list or saved.
        if (!approved.isEmpty()) {
            addApprovedCerts(approved);
            emit wantsAccountSaved(this);
            qCInfo(lcAccount) << out << "Certs are known and trusted! This is not an actual error.";
        }
        // Only the reported errors are ignored, so a different one on the same reply would still
        // stop it.
        guardedReply->ignoreSslErrors(errors);
    } else {
        // Several errors may concern one certificate, for example self-signed and expired; the
        // test stores it once.
        for (const auto &error : errors) {
            if (!_rejectedCertificates.contains(error.certificate()))
                _rejectedCertificates.append(error.certificate());
        }
    }
}

QString Account::serverVersion() const
{
    return _serverVersion;
}

void Account::setServerVersion(const QString &version)
{
    if (version == _serverVersion)
        return;
    // The old version is kept aside because the signal reports both, and listeners asking the
    // account must already see the new one.
    const QString oldServerVersion = _serverVersion;
    _serverVersion = version;
    emit serverVersionChanged(this, version, oldServerVersion);
}

int Account::serverVersionInt() const
{
    const QStringList components = _serverVersion.split(QLatin1Char('.'));
    // A missing part yields an empty string and a part that is not a number fails to convert; both
    // count as 0. An empty version is therefore built from three zeros, which the checks below
    // take as unknown.
    const auto part
        = [&components](int index) { return components.value(index).toInt(nullptr, 10); };
    return makeServerVersion(part(0), part(1), part(2));
}

bool Account::serverVersionUnsupported() const
{
    if (serverVersionInt() == 0)
        return false; // unknown: not judged
    // The limit itself is still supported: 15.0.9 is refused and 16.0.0 is not.
    return serverVersionInt() < makeServerVersion(16, 0, 0);
}

bool Account::serverHasMountRootProperty() const
{
    // An unknown version counts as lacking the property, so it is not relied on before the server
    // has told its version.
    if (serverVersionInt() == 0)
        return false;
    return serverVersionInt() >= makeServerVersion(28, 0, 3);
}

bool Account::secureFileDropSupported() const
{
    // Here an unknown version counts as supporting the feature, unlike in the check above.
    if (serverVersionInt() == 0)
        return true;
    return serverVersionInt() >= makeServerVersion(26, 0, 0);
}

bool Account::isChecksumRecalculateRequestSupported() const
{
    return serverVersionInt()
        >= makeServerVersion(checksumRecalculateServerVersionMinSupportedMajor(), 0, 0);
}

bool Account::isUsernamePrefillSupported() const
{
    return serverVersionInt() >= makeServerVersion(24, 0, 0);
}

const Capabilities &Account::capabilities() const
{
    return _capabilities;
}

// Takes over a new set of capabilities and spreads what depends on it: colours, subscription state
// and update channel.
void Account::setCapabilities(const QVariantMap &caps)
{
    _capabilities = Capabilities(caps);

    // An invalid colour means the server named none. The previous one is kept, at first the
    // default of the theme.
    if (_capabilities.serverColor().isValid())
        _serverColor = _capabilities.serverColor();
    if (_capabilities.serverTextColor().isValid())
        _serverTextColor = _capabilities.serverTextColor();

    // Both run before the signal, so its listeners find the account and the configuration already
    // up to date.
    updateServerSubcription();
    updateDesktopEnterpriseChannel();

    emit capabilitiesChanged();
    _services->capabilitiesChanged();
}

bool Account::serverHasValidSubscription() const
{
    return _serverHasValidSubscription;
}

void Account::setServerHasValidSubscription(bool valid)
{
    _serverHasValidSubscription = valid;
}

void Account::updateServerSubcription()
{
    ConfigFile currentConfig;
    const bool serverHasValidSubscription = _capabilities.serverHasValidSubscription();
    // The configuration is written only when the value differs, which spares a write each time
    // capabilities arrive. The account's own copy is set in either case.
    if (serverHasValidSubscription != currentConfig.serverHasValidSubscription())
        currentConfig.setServerHasValidSubscription(serverHasValidSubscription);
    setServerHasValidSubscription(serverHasValidSubscription);
}

void Account::updateDesktopEnterpriseChannel()
{
    ConfigFile currentConfig;
    const QString channel = _capabilities.desktopEnterpriseChannel();
    if (channel != currentConfig.desktopEnterpriseChannel())
        currentConfig.setDesktopEnterpriseChannel(channel);
}

QString Account::appPasswordUser() const
{
    // Written, read and deleted under the same name, or the entry would be left behind
    // when the login name and the user id differ.
    if (_credentials && !_credentials->user().isEmpty())
        return _credentials->user();
    return _davUser;
}

// The single source of the keychain key for reading, writing and deleting. It is made of the
// address, the suffixed user and the account id, so a change to one of them leads to a different
// entry.
QString Account::appPasswordKey() const
{
    const QString user = appPasswordUser();
    // Without a user there is no meaningful entry; the three callers take the empty key as a sign
    // not to start a job.
    if (user.isEmpty())
        return {};
    return AbstractCredentials::keychainKey(url().toString(),
                                            user + QLatin1String(appPasswordSuffix), id());
}

// Starts the reading and returns at once. Each call leads to one appPasswordRetrieved signal from
// the event loop, never from within the call, so callers may connect right afterwards.
void Account::retrieveAppPassword()
{
    const QString key = appPasswordKey();
    if (key.isEmpty()) {
        // Nothing can be stored under an empty name; answer as the store would, later.
        QMetaObject::invokeMethod(
            this, [this] { emit appPasswordRetrieved(QString()); }, Qt::QueuedConnection);
        return;
    }

    auto *job = new QKeychain::ReadPasswordJob(Theme::instance()->appName());
    // Without a secure store the job fails instead of turning to unencrypted storage.
    job->setInsecureFallback(false);
    job->setKey(key);
    // The account is the context of the connection, so the function is not called if the account
    // is gone before the job ends. The job deletes itself after finishing.
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job *incoming) {
        auto *readJob = static_cast<QKeychain::ReadPasswordJob *>(incoming);
        QString password;
        // Errors, a missing entry and an empty one look the same to the receiver: an empty
        // password.
        if (readJob->error() == QKeychain::NoError && !readJob->binaryData().isEmpty())
            password = QString::fromUtf8(readJob->binaryData());
        emit appPasswordRetrieved(password);
    });
    job->start();
}

void Account::writeAppPasswordOnce(const QString &appPassword)
{
    // The flag is set when a write job ends and cleared when a delete job ends, so a password can
    // be stored again after a deletion.
    if (_wroteAppPassword)
        return;
    // The id is part of the key. An entry written before the account has one would not be found
    // once the id is set.
    if (id().isEmpty() || appPassword.isEmpty())
        return;
    const QString key = appPasswordKey();
    if (key.isEmpty())
        return;

    auto *job = new QKeychain::WritePasswordJob(Theme::instance()->appName());
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setBinaryData(appPassword.toUtf8());
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job *incoming) {
        if (incoming->error() == QKeychain::NoError)
            qCInfo(lcAccount) << "appPassword stored in keychain";
        else
            qCWarning(lcAccount) << "Unable to store appPassword in keychain"
                                 << incoming->errorString();
        _wroteAppPassword = true;
    });
    job->start();
}

void Account::deleteAppPassword()
{
    const QString key = appPasswordKey();
    if (key.isEmpty()) {
        qCDebug(lcAccount) << "appPassword is empty";
        return;
    }

    auto *job = new QKeychain::DeletePasswordJob(Theme::instance()->appName());
    job->setInsecureFallback(false);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job *incoming) {
        if (incoming->error() == QKeychain::NoError)
            qCInfo(lcAccount) << "appPassword deleted from keychain";
        else if (incoming->error() == QKeychain::EntryNotFound)
            qCInfo(lcAccount) << "no appPassword entry found";
        else
            qCWarning(lcAccount) << "Unable to delete appPassword from keychain"
                                 << incoming->errorString();
        _wroteAppPassword = false;
    });
    job->start();
}

ClientSideEncryption *Account::e2e()
{
    // Points to a member of the account: it lives as long as the account does and must not be
    // deleted by the caller.
    return &_e2e;
}

bool Account::askUserForMnemonic() const
{
    return _askUserForMnemonic;
}

void Account::setAskUserForMnemonic(bool ask)
{
    _askUserForMnemonic = ask;
    // Sent on each call, even if the value has not changed.
    emit askUserForMnemonicChanged();
}

bool Account::e2eEncryptionKeysGenerationAllowed() const
{
    return _e2eEncryptionKeysGenerationAllowed;
}

void Account::setE2eEncryptionKeysGenerationAllowed(bool allowed)
{
    _e2eEncryptionKeysGenerationAllowed = allowed;
}

bool Account::shouldSkipE2eeMetadataChecksumValidation() const
{
    return false;
}

void Account::resetShouldSkipE2eeMetadataChecksumValidation()
{
    _skipE2eeMetadataChecksumValidation = false;
    emit wantsAccountSaved(this);
}

Account::AccountNetworkProxySetting Account::networkProxySetting() const
{
    return _networkProxySetting;
}

// Switches between the account's own proxy and that of the application. The first applies the
// stored fields to the manager, the second overwrites those fields with the application's values.
void Account::setNetworkProxySetting(AccountNetworkProxySetting setting)
{
    if (setting == _networkProxySetting)
        return;
    // Stored before the setters below are called: they read it, and with the global setting they
    // leave the manager alone.
    _networkProxySetting = setting;

    if (setting == AccountNetworkProxySetting::AccountSpecificProxy) {
        if (_networkAccessManager) {
            // Starts from the manager's current proxy, so that attributes the account has no field
            // for are preserved.
            QNetworkProxy proxy = _networkAccessManager->proxy();
            proxy.setType(_proxyType);
            proxy.setHostName(_proxyHostName);
            proxy.setPort(static_cast<quint16>(_proxyPort));
            proxy.setUser(_proxyUser);
            proxy.setPassword(_proxyPassword);
            _networkAccessManager->setProxy(proxy);
        }
    } else {
        const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
        if (_networkAccessManager)
            _networkAccessManager->setProxy(proxy);
        if (proxy.type() != _proxyType) {
            _proxyType = proxy.type();
            emit proxyTypeChanged();
        }
        // These setters update the field and send the signal. The manager received the whole proxy
        // above, and is not changed again.
        setProxyHostName(proxy.hostName());
        if (proxy.port() != _proxyPort) {
            _proxyPort = proxy.port();
            emit proxyPortChanged();
        }
        setProxyUser(proxy.user());
        setProxyPassword(proxy.password());
    }
    emit networkProxySettingChanged();
}

namespace {

// Changes one attribute of the manager's proxy, when the account's own proxy is in effect.
template<typename Change>
void changeAccountProxy(Account::AccountNetworkProxySetting setting, QNetworkAccessManager *nam,
                        Change change)
{
    // With the application's proxy in effect, or without a manager, only the account's field
    // changes.
    if (setting != Account::AccountNetworkProxySetting::AccountSpecificProxy || !nam)
        return;
    // The manager returns a copy, so the changed proxy has to be set again to take effect.
    QNetworkProxy proxy = nam->proxy();
    change(proxy);
    nam->setProxy(proxy);
}

} // namespace

QNetworkProxy::ProxyType Account::proxyType() const
{
    return _proxyType;
}

void Account::setProxyType(QNetworkProxy::ProxyType proxyType)
{
    if (_proxyType == proxyType)
        return;
    _proxyType = proxyType;
    changeAccountProxy(_networkProxySetting, networkAccessManager(),
                       [proxyType](QNetworkProxy &proxy) { proxy.setType(proxyType); });
    emit proxyTypeChanged();
}

QString Account::proxyHostName() const
{
    return _proxyHostName;
}

void Account::setProxyHostName(const QString &hostName)
{
    if (_proxyHostName == hostName)
        return;
    _proxyHostName = hostName;
    changeAccountProxy(_networkProxySetting, networkAccessManager(),
                       [&hostName](QNetworkProxy &proxy) { proxy.setHostName(hostName); });
    emit proxyHostNameChanged();
}

int Account::proxyPort() const
{
    return _proxyPort;
}

void Account::setProxyPort(int port)
{
    if (_proxyPort == port)
        return;
    _proxyPort = port;
    // The port is cut to 16 bits for Qt, so it has to lie between 0 and 65535; the field itself
    // keeps the full number.
    changeAccountProxy(_networkProxySetting, networkAccessManager(),
                       [port](QNetworkProxy &proxy) { proxy.setPort(static_cast<quint16>(port)); });
    emit proxyPortChanged();
}

bool Account::proxyNeedsAuth() const
{
    return _proxyNeedsAuth;
}

void Account::setProxyNeedsAuth(bool needsAuth)
{
    if (_proxyNeedsAuth == needsAuth)
        return;
    // Kept and signalled only. Unlike the other proxy fields it has no counterpart in
    // QNetworkProxy, so the manager is not touched.
    _proxyNeedsAuth = needsAuth;
    emit proxyNeedsAuthChanged();
}

QString Account::proxyUser() const
{
    return _proxyUser;
}

void Account::setProxyUser(const QString &user)
{
    if (_proxyUser == user)
        return;
    _proxyUser = user;
    changeAccountProxy(_networkProxySetting, networkAccessManager(),
                       [&user](QNetworkProxy &proxy) { proxy.setUser(user); });
    emit proxyUserChanged();
}

QString Account::proxyPassword() const
{
    return _proxyPassword;
}

void Account::setProxyPassword(const QString &password)
{
    if (_proxyPassword == password)
        return;
    _proxyPassword = password;
    changeAccountProxy(_networkProxySetting, networkAccessManager(),
                       [&password](QNetworkProxy &proxy) { proxy.setPassword(password); });
    emit proxyPasswordChanged();
}

void Account::setProxySettings(AccountNetworkProxySetting proxySetting,
                               QNetworkProxy::ProxyType proxyType, const QString &hostName,
                               int port, bool needsAuth, const QString &user,
                               const QString &password)
{
    // For the global proxy the other arguments are ignored, as the fields are filled from the
    // application's proxy instead.
    if (proxySetting != AccountNetworkProxySetting::GlobalProxy) {
        setProxyType(proxyType);
        setProxyHostName(hostName);
        setProxyPort(port);
        setProxyNeedsAuth(needsAuth);
        setProxyUser(user);
        setProxyPassword(password);
    }
    // Comes last, so that a switch to the account's own proxy applies the complete set of fields
    // in one step. If that proxy was already in use, the setters have updated the manager and this
    // call returns early.
    setNetworkProxySetting(proxySetting);
}

Account::AccountNetworkTransferLimitSetting Account::uploadLimitSetting() const
{
    return _uploadLimitSetting;
}

void Account::setUploadLimitSetting(AccountNetworkTransferLimitSetting setting)
{
    // Like the three setters that follow, this signals only a real change, so writing back the
    // same value causes no further notification.
    if (setting == _uploadLimitSetting)
        return;
    _uploadLimitSetting = setting;
    emit uploadLimitSettingChanged();
}

Account::AccountNetworkTransferLimitSetting Account::downloadLimitSetting() const
{
    return _downloadLimitSetting;
}

void Account::setDownloadLimitSetting(AccountNetworkTransferLimitSetting setting)
{
    if (setting == _downloadLimitSetting)
        return;
    _downloadLimitSetting = setting;
    emit downloadLimitSettingChanged();
}

unsigned int Account::uploadLimit() const
{
    return _uploadLimit;
}

void Account::setUploadLimit(unsigned int limit)
{
    if (limit == _uploadLimit)
        return;
    _uploadLimit = limit;
    emit uploadLimitChanged();
}

unsigned int Account::downloadLimit() const
{
    return _downloadLimit;
}

void Account::setDownloadLimit(unsigned int limit)
{
    if (limit == _downloadLimit)
        return;
    _downloadLimit = limit;
    emit downloadLimitChanged();
}

bool Account::isHttp2Supported() const
{
    return _http2Supported;
}

void Account::setHttp2Supported(bool value)
{
    _http2Supported = value;
}

bool Account::isRemoteWipeRequested_HACK() const
{
    return _isRemoteWipeRequested;
}

void Account::setRemoteWipeRequested_HACK()
{
    // Takes no argument: the request can be raised here but not withdrawn.
    _isRemoteWipeRequested = true;
}

} // namespace ZAV
