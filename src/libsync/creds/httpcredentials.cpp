#include "creds/httpcredentials.h"

#include "account/account.h"
#include "asserts.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "network/abstractnetworkjob.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace ZAV {

Q_LOGGING_CATEGORY(lcHttpCredentials, "brennicdrive.sync.credentials.http", QtInfoMsg)

namespace {

const char userC[] = "user";
const char clientCertBundleC[] = "clientCertPkcs12";
const char clientCertPasswordC[] = "_clientCertPassword";
const char clientCertificatePEMC[] = "_clientCertificatePEM";
const char clientKeyPEMC[] = "_clientKeyPEM";

QByteArray basicAuthorization(const QString &user, const QString &password)
{
    const QByteArray userInfo = user.toUtf8() + ':' + password.toUtf8();
    return QByteArray("Basic ") + userInfo.toBase64();
}

} // namespace

HttpCredentialsAccessManager::HttpCredentialsAccessManager(const HttpCredentials *cred,
                                                           QObject *parent)
    : AccessManager(parent)
    , _cred(cred)
{ }

bool HttpCredentialsAccessManager::isAccountOrigin(const QUrl &url) const
{
    const Account *account = _cred ? _cred->account() : nullptr;
    if (!account)
        return false;
    return isSameOrigin(account->url(), url);
}

QNetworkReply *HttpCredentialsAccessManager::createRequest(Operation op,
                                                           const QNetworkRequest &request,
                                                           QIODevice *outgoingData)
{
    QNetworkRequest req(request);
    if (!req.attribute(HttpCredentials::DontAddCredentialsAttribute).toBool()) {
        if (_cred && !_cred->_password.isEmpty()) {
            // Links, icons and redirect targets on other servers must never see the password.
            if (isAccountOrigin(req.url()))
                req.setRawHeader("Authorization",
                                 basicAuthorization(_cred->_user, _cred->_password));
        } else if (!req.url().password(QUrl::FullyDecoded).isEmpty()) {
            // The URL's own credentials, meant for the URL's own host.
            req.setRawHeader("Authorization",
                             basicAuthorization(req.url().userName(QUrl::FullyDecoded),
                                                req.url().password(QUrl::FullyDecoded)));
        }
    }

    if (_cred && !_cred->_clientSslKey.isNull() && !_cred->_clientSslCertificate.isNull()) {
        QSslConfiguration sslConfiguration = req.sslConfiguration();
        sslConfiguration.setLocalCertificate(_cred->_clientSslCertificate);
        sslConfiguration.setPrivateKey(_cred->_clientSslKey);
        req.setSslConfiguration(sslConfiguration);
    }

    return AccessManager::createRequest(op, req, outgoingData);
}

HttpCredentials::HttpCredentials() = default;

HttpCredentials::HttpCredentials(const QString &user, const QString &password,
                                 const QByteArray &clientCertBundle,
                                 const QByteArray &clientCertPassword)
    : _user(user)
    , _password(password)
    , _ready(true)
    , _clientCertBundle(clientCertBundle)
    , _clientCertPassword(clientCertPassword)
{
    const bool unpacked = unpackClientCertBundle();
    ASSERT(unpacked, "pkcs12 client cert bundle passed to HttpCredentials must be valid");
}

void HttpCredentials::setAccount(Account *account)
{
    AbstractCredentials::setAccount(account);
    if (_user.isEmpty())
        fetchUser();
}

QString HttpCredentials::authType() const
{
    return QStringLiteral("http");
}

QString HttpCredentials::user() const
{
    return _user;
}

QByteArray HttpCredentials::laneAuthorization() const
{
    if (_password.isEmpty() || !_clientSslKey.isNull())
        return {};
    return basicAuthorization(_user, _password);
}

QString HttpCredentials::password() const
{
    return _password;
}

QNetworkAccessManager *HttpCredentials::createQNAM() const
{
    auto *qnam = new HttpCredentialsAccessManager(this);
    connect(qnam, &QNetworkAccessManager::authenticationRequired,
            const_cast<HttpCredentials *>(this), &HttpCredentials::slotAuthentication);
    return qnam;
}

bool HttpCredentials::ready() const
{
    return _ready;
}

QString HttpCredentials::fetchUser()
{
    _user = _account->credentialSetting(QLatin1String(userC)).toString();
    return _user;
}

QString HttpCredentials::entryKey(const QString &name, bool withId) const
{
    return keychainKey(_account->url().toString(), name, withId ? _account->id() : QString());
}

template<typename StoreJob>
StoreJob *HttpCredentials::makeStoreJob(const QString &key)
{
    const QString service = Theme::instance()->appName();
    auto *job = new StoreJob(service);
    job->setSettings(ConfigFile::settingsWithGroup(service, job).release());
    // The plain-text fallback would leave secrets readable on disk.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

void HttpCredentials::fetchFromKeychain()
{
    _wasFetched = true;

    // User must be fetched from config file
    fetchUser();

    if (_ready) {
        emit fetched();
        return;
    }

    _keychainMigration = false;
    fetchFromKeychainHelper();
}

void HttpCredentials::fetchFromKeychainHelper()
{
    _clientCertBundle = _account->credentialSetting(QLatin1String(clientCertBundleC)).toByteArray();
    if (!_clientCertBundle.isEmpty()) {
        // The bundle password always carried the account id.
        auto *job = makeStoreJob<QKeychain::ReadPasswordJob>(
            entryKey(_user + QLatin1String(clientCertPasswordC), true));
        connect(job, &QKeychain::Job::finished, this,
                &HttpCredentials::slotReadClientCertPasswordJobDone);
        job->start();
        return;
    }

    auto *job = makeStoreJob<QKeychain::ReadPasswordJob>(
        entryKey(_user + QLatin1String(clientCertificatePEMC), !_keychainMigration));
    connect(job, &QKeychain::Job::finished, this, &HttpCredentials::slotReadClientCertPEMJobDone);
    job->start();
}

bool HttpCredentials::keychainUnavailableRetryLater(QKeychain::ReadPasswordJob *)
{
    return false;
}

void HttpCredentials::slotReadClientCertPasswordJobDone(QKeychain::Job *incoming)
{
    auto *job = qobject_cast<QKeychain::ReadPasswordJob *>(incoming);
    if (keychainUnavailableRetryLater(job))
        return;

    if (job->error() == QKeychain::NoError) {
        _clientCertPassword = job->binaryData();
    } else {
        qCWarning(lcHttpCredentials)
            << "Could not retrieve client cert password from keychain" << job->errorString();
    }

    if (!unpackClientCertBundle())
        qCWarning(lcHttpCredentials) << "Could not unpack client cert bundle";
    _clientCertBundle.clear();
    _clientCertPassword.clear();

    slotReadPasswordFromKeychain();
}

void HttpCredentials::slotReadClientCertPEMJobDone(QKeychain::Job *incoming)
{
    auto *job = qobject_cast<QKeychain::ReadPasswordJob *>(incoming);
    if (keychainUnavailableRetryLater(job))
        return;

    if (job->error() == QKeychain::NoError && !job->binaryData().isEmpty()) {
        const QList<QSslCertificate> sslCertificateList
            = QSslCertificate::fromData(job->binaryData(), QSsl::Pem);
        if (!sslCertificateList.isEmpty())
            _clientSslCertificate = sslCertificateList.first();
    }

    auto *keyJob = makeStoreJob<QKeychain::ReadPasswordJob>(
        entryKey(_user + QLatin1String(clientKeyPEMC), !_keychainMigration));
    connect(keyJob, &QKeychain::Job::finished, this, &HttpCredentials::slotReadClientKeyPEMJobDone);
    keyJob->start();
}

void HttpCredentials::slotReadClientKeyPEMJobDone(QKeychain::Job *incoming)
{
    auto *job = qobject_cast<QKeychain::ReadPasswordJob *>(incoming);

    if (job->error() == QKeychain::NoError && !job->binaryData().isEmpty()) {
        const QByteArray clientKeyPEM = job->binaryData();
        // The key's algorithm is not stored; try the ones a client certificate can have.
        for (const auto algorithm : {QSsl::Rsa, QSsl::Dsa, QSsl::Ec}) {
            _clientSslKey = QSslKey(clientKeyPEM, algorithm);
            if (!_clientSslKey.isNull())
                break;
        }
        if (_clientSslKey.isNull())
            qCWarning(lcHttpCredentials) << "Could not load SSL key into Qt!";
    }

    slotReadPasswordFromKeychain();
}

void HttpCredentials::slotReadPasswordFromKeychain()
{
    auto *job = makeStoreJob<QKeychain::ReadPasswordJob>(entryKey(_user, !_keychainMigration));
    connect(job, &QKeychain::Job::finished, this, &HttpCredentials::slotReadJobDone);
    job->start();
}

void HttpCredentials::slotReadJobDone(QKeychain::Job *incoming)
{
    auto *job = qobject_cast<QKeychain::ReadPasswordJob *>(incoming);
    const QKeychain::Error error = job->error();

    // Entries written before account ids were used carry no id.
    if (!_keychainMigration && error == QKeychain::EntryNotFound) {
        qCWarning(lcHttpCredentials)
            << "Could not find keychain entries, attempting to read from legacy locations";
        _keychainMigration = true;
        fetchFromKeychainHelper();
        return;
    }

    _password = job->textData();

    if (_user.isEmpty())
        qCWarning(lcHttpCredentials) << "Strange: User is empty!";

    if (_password.isEmpty() || error != QKeychain::NoError) {
        _fetchErrorString = error == QKeychain::EntryNotFound ? QString() : job->errorString();
        _password = QString();
        _ready = false;
    } else {
        _ready = true;
    }
    emit fetched();

    // Rewrite what was found under the names with the account id, then drop the old ones.
    if (_keychainMigration && _ready) {
        persist();
        deleteOldKeychainEntries();
        qCWarning(lcHttpCredentials) << "Migrated old keychain entries";
    }
}

void HttpCredentials::deleteOldKeychainEntries()
{
    const auto startDeleteJob = [this](const QString &name) {
        auto *job = makeStoreJob<QKeychain::DeletePasswordJob>(entryKey(name, false));
        job->start();
    };
    startDeleteJob(_user);
    startDeleteJob(_user + QLatin1String(clientKeyPEMC));
    startDeleteJob(_user + QLatin1String(clientCertificatePEMC));
}

bool HttpCredentials::stillValid(QNetworkReply *reply)
{
    return !(reply->error() == QNetworkReply::AuthenticationRequiredError
             || (reply->error() == QNetworkReply::OperationCanceledError
                 && reply->property("tessel-authentication-failed").toBool()));
}

void HttpCredentials::invalidateToken()
{
    if (!_password.isEmpty())
        _previousPassword = _password;
    _password = QString();
    _ready = false;

    if (!_account)
        return;

    // User must be fetched from config file to generate a valid key
    fetchUser();

    const QString kck = entryKey(_user, true);
    if (kck.isEmpty()) {
        qCWarning(lcHttpCredentials) << "InvalidateToken: User is empty, bailing out!";
        return;
    }

    // Session cookies could keep the old login alive.
    _account->clearCookieJar();

    auto *job = makeStoreJob<QKeychain::DeletePasswordJob>(kck);
    job->start();

    // The manager may hold authenticated connections; clear them once this call has
    // returned, since it may be made from within a reply's own handling.
    QTimer::singleShot(0, _account, &Account::clearQNAMCache);
}

void HttpCredentials::forgetSensitiveData()
{
    invalidateToken();
    _previousPassword.clear();
}

void HttpCredentials::persist()
{
    if (_user.isEmpty()) {
        // We never connected or fetched the user, there is nothing to save.
        return;
    }

    _account->setCredentialSetting(QLatin1String(userC), _user);
    emit _account->wantsAccountSaved(_account);

    // A bundle given with the credentials was unpacked when they were made: its certificate
    // and key go to the credential store below, like every other secret. The bundle itself is
    // never written to the configuration file, where its key could lie in the clear.
    _clientCertBundle.clear();
    _clientCertPassword.clear();

    // The writes are chained so that the password comes last. An account whose configuration
    // still holds a bundle of an older version reads its certificate from there.
    if (_account->credentialSetting(QLatin1String(clientCertBundleC)).toByteArray().isEmpty()
        && !_clientSslCertificate.isNull()) {
        auto *job = makeStoreJob<QKeychain::WritePasswordJob>(
            entryKey(_user + QLatin1String(clientCertificatePEMC), true));
        job->setBinaryData(_clientSslCertificate.toPem());
        connect(job, &QKeychain::Job::finished, this,
                &HttpCredentials::slotWriteClientCertPEMJobDone);
        job->start();
        return;
    }

    slotWritePasswordToKeychain();
}

void HttpCredentials::slotWriteClientCertPEMJobDone(QKeychain::Job *job)
{
    if (job->error() != QKeychain::NoError) {
        qCWarning(lcHttpCredentials)
            << "Could not write client cert to credentials" << job->error() << job->errorString();
    }

    if (_clientSslKey.isNull()) {
        slotWritePasswordToKeychain();
        return;
    }

    auto *keyJob = makeStoreJob<QKeychain::WritePasswordJob>(
        entryKey(_user + QLatin1String(clientKeyPEMC), true));
    keyJob->setBinaryData(_clientSslKey.toPem());
    connect(keyJob, &QKeychain::Job::finished, this,
            &HttpCredentials::slotWriteClientKeyPEMJobDone);
    keyJob->start();
}

void HttpCredentials::slotWriteClientKeyPEMJobDone(QKeychain::Job *job)
{
    if (job->error() != QKeychain::NoError) {
        qCWarning(lcHttpCredentials)
            << "Could not write client key to credentials" << job->error() << job->errorString();
    }
    slotWritePasswordToKeychain();
}

void HttpCredentials::slotWritePasswordToKeychain()
{
    auto *job = makeStoreJob<QKeychain::WritePasswordJob>(entryKey(_user, true));
    job->setTextData(_password);
    connect(job, &QKeychain::Job::finished, this, &HttpCredentials::slotWriteJobDone);
    job->start();
}

void HttpCredentials::slotWriteJobDone(QKeychain::Job *job)
{
    if (job->error() != QKeychain::NoError) {
        qCWarning(lcHttpCredentials)
            << "Error while writing password" << job->error() << job->errorString();
    }
}

void HttpCredentials::slotAuthentication(QNetworkReply *reply, QAuthenticator *authenticator)
{
    Q_UNUSED(authenticator)
    if (!_ready)
        return;
    // The header went with the request; a challenge means the server refused it. Leaving
    // the authenticator empty ends the request with an authentication error.
    qCWarning(lcHttpCredentials) << "Stop request: Authentication failed for "
                                 << reply->url().toString();
    reply->setProperty("tessel-authentication-failed", true);
}

bool HttpCredentials::retryIfNeeded(AbstractNetworkJob *job)
{
    QNetworkReply *reply = job->reply();
    if (!reply || !reply->property("tessel-need-retry").toBool())
        return false;
    job->retry();
    return true;
}

bool HttpCredentials::unpackClientCertBundle()
{
    if (_clientCertBundle.isEmpty())
        return true;

    QBuffer certBuffer(&_clientCertBundle);
    certBuffer.open(QIODevice::ReadOnly);
    QList<QSslCertificate> clientCaCertificates;
    return QSslCertificate::importPkcs12(&certBuffer, &_clientSslKey, &_clientSslCertificate,
                                         &clientCaCertificates, _clientCertPassword);
}

} // namespace ZAV
