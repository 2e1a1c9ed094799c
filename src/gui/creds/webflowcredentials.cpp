/*
 * Keeps a login name, app password and optional client certificate for an account, puts them on
 * its requests and moves them to and from the credential store. Reading and writing are chains of
 * jobs in which each finished job starts the next: certificate, key, CA certificates by slot,
 * password last. A read chain ends in fetched(), a write chain in persisted(). If the password is
 * not found under the current key, the read chain runs once more with _keychainMigration set, for
 * entries in the older form. A rejected login is renewed through askFromUser(), whose dialog hands
 * over new values that are persisted before asked() is sent.
 */
#include "creds/webflowcredentials.h"

#include "account/account.h"
#include "config/theme.h"
#include "creds/httpcredentials.h"
#include "creds/keychainchunk.h"
#include "creds/webflowcredentialsdialog.h"
#include "network/determineauthtypejob.h"

#include <QAuthenticator>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace ZAV {

// Messages below info level are off by default, so the line slotFinished() logs for each request
// shows only when the category is turned up.
Q_LOGGING_CATEGORY(lcWebFlowCredentials, "brennicdrive.sync.credentials.webflow", QtInfoMsg)

namespace {

// The first is the name of an account setting; the others are appended to the user name to form
// store keys, CA certificates with a slot number as well. User "anna" has "anna_clientKeyPEM" and,
// for the third CA certificate, "anna_clientCaCertificatePEM2". Changing one of these strings
// leaves the entries already stored out of reach.
const char userC[] = "user";
const char clientCertificatePEMC[] = "_clientCertificatePEM";
const char clientKeyPEMC[] = "_clientKeyPEM";
const char clientCaCertificatePEMC[] = "_clientCaCertificatePEM";

// A store job of these credentials. It is nobody's child and keeps the account alive until it
// is done: the store may answer after the account went, and deleting a running job, or
// leaving it with an account that is gone, would crash when the answer comes.
template<typename StoreJob>
StoreJob *detached(StoreJob *job, Account *account)
{
    // The lambda does nothing; its captured pointer is what counts. The connection owns the lambda
    // and goes with the job, which releases the account. A null account is accepted and simply not
    // held.
    if (const AccountPtr keep = account ? account->sharedFromThis() : AccountPtr())
        QObject::connect(job, &StoreJob::finished, job, [keep] {});
    return job;
}

QString networkErrorName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(
        QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

} // namespace

WebFlowCredentialsAccessManager::WebFlowCredentialsAccessManager(const WebFlowCredentials *cred,
                                                                 QObject *parent)
    : AccessManager(parent)
    , _cred(cred)
{ }

// Works on a copy of the request, as the one passed in is const. The password and the client
// certificate are decided on separately: the attribute below holds back only the Authorization
// header.
QNetworkReply *WebFlowCredentialsAccessManager::createRequest(Operation op,
                                                              const QNetworkRequest &request,
                                                              QIODevice *outgoingData)
{
    QNetworkRequest req(request);
    // A request without the attribute yields an invalid variant, which reads as false, so
    // credentials are added unless a caller opts out.
    if (!req.attribute(HttpCredentials::DontAddCredentialsAttribute).toBool()) {
        // Icons, avatars and links on other servers never see the app password.
        const Account *account = _cred ? _cred->account() : nullptr;
        // The credentials are held through a QPointer and can be gone before the manager; then the
        // request leaves without a login.
        if (_cred && !_cred->_password.isEmpty() && account
            && isSameOrigin(account->url(), req.url())) {
            // Basic authorization is the Base64 form of "user:password" in UTF-8: user "u" with
            // password "p" gives "Basic dTpw".
            const QByteArray credHash
                = QByteArray(_cred->_user.toUtf8() + ':' + _cred->_password.toUtf8()).toBase64();
            req.setRawHeader("Authorization", "Basic " + credHash);
        }
    }

    // A TLS client login needs both parts, so a certificate whose key could not be loaded is not
    // offered.
    if (_cred && !_cred->_clientSslKey.isNull() && !_cred->_clientSslCertificate.isNull()) {
        QSslConfiguration sslConfiguration = req.sslConfiguration();
        sslConfiguration.setLocalCertificate(_cred->_clientSslCertificate);
        sslConfiguration.setPrivateKey(_cred->_clientSslKey);
        // setCaCertificates() replaces the whole list. Starting from the system's certificates
        // keeps ordinary servers verifiable next to those signed by the extra ones.
        QList<QSslCertificate> caCertificates = QSslConfiguration::systemCaCertificates();
        caCertificates.append(_cred->_clientSslCaCertificates);
        sslConfiguration.setCaCertificates(caCertificates);
        req.setSslConfiguration(sslConfiguration);
    }

    return AccessManager::createRequest(op, req, outgoingData);
}

WebFlowCredentials::WebFlowCredentials() = default;

// Values handed in count as a finished login: _ready is true from the start, so
// fetchFromKeychain() answers at once and does not overwrite them from the store.
WebFlowCredentials::WebFlowCredentials(const QString &user, const QString &password,
                                       const QSslCertificate &certificate, const QSslKey &key,
                                       const QList<QSslCertificate> &caCertificates)
    : _user(user)
    , _password(password)
    , _clientSslKey(key)
    , _clientSslCertificate(certificate)
    , _clientSslCaCertificates(caCertificates)
    , _ready(true)
    , _credentialsValid(true)
{ }

WebFlowCredentials::~WebFlowCredentials()
{
    if (_askDialog)
        _askDialog->deleteLater();
}

void WebFlowCredentials::setAccount(Account *account)
{
    // The base class goes first, since loadUserSetting() reads the setting through _account.
    AbstractCredentials::setAccount(account);
    if (_user.isEmpty())
        loadUserSetting();
}

QString WebFlowCredentials::authType() const
{
    return QStringLiteral("webflow");
}

QString WebFlowCredentials::user() const
{
    return _user;
}

// The same value that createRequest() puts in the header, for use outside the manager. It is empty
// without a password, and also with a client key, because a header alone cannot carry that part of
// the login.
QByteArray WebFlowCredentials::laneAuthorization() const
{
    if (_password.isEmpty() || !_clientSslKey.isNull())
        return {};
    return "Basic " + QByteArray(_user.toUtf8() + ':' + _password.toUtf8()).toBase64();
}

QString WebFlowCredentials::password() const
{
    return _password;
}

// The manager is made without a parent, so the caller has to take ownership of it. It may outlive
// these credentials: its connections end with them and its pointer to them becomes null.
QNetworkAccessManager *WebFlowCredentials::createQNAM() const
{
    qCInfo(lcWebFlowCredentials) << "Get QNAM";
    auto *qnam = new WebFlowCredentialsAccessManager(this);
    // The slots change _credentialsValid, which a const method could not connect to without the
    // cast.
    auto *self = const_cast<WebFlowCredentials *>(this);
    connect(qnam, &QNetworkAccessManager::authenticationRequired, self,
            &WebFlowCredentials::slotAuthentication);
    connect(qnam, &QNetworkAccessManager::finished, self, &WebFlowCredentials::slotFinished);
    return qnam;
}

bool WebFlowCredentials::ready() const
{
    return _ready;
}

void WebFlowCredentials::loadUserSetting()
{
    if (!_account)
        return;
    // Credentials made with a user keep it until a user is stored: a new account has none
    // in its settings before the first save.
    const QString stored = _account->credentialSetting(QLatin1String(userC)).toString();
    if (!stored.isEmpty())
        _user = stored;
}

// An empty id in place of the account's selects the older form. The key also depends on the URL
// and on _user, so both must be settled before it is built. An account must be set.
QString WebFlowCredentials::passwordKey(bool oldForm) const
{
    return keychainKey(_account->url().toString(), _user, oldForm ? QString() : _account->id());
}

void WebFlowCredentials::fetchFromKeychain()
{
    // Loading the user comes before any read, because the store keys start with the user name.
    _wasFetched = true;
    loadUserSetting();

    // Here fetched() is sent from within the call, while otherwise it comes after the last job. A
    // receiver must be connected before calling.
    if (ready()) {
        emit fetched();
        return;
    }

    qCInfo(lcWebFlowCredentials) << "Fetch from keychain!";
    // Each fetch begins with the current key form, even if the last one ended in the older form
    // without finding a password.
    _keychainMigration = false;
    readClientCertPEM();
}

void WebFlowCredentials::readClientCertPEM()
{
    auto *job
        = detached(new KeychainChunk::ReadJob(
                       _account, _user + QLatin1String(clientCertificatePEMC), _keychainMigration),
                   _account);
    connect(job, &KeychainChunk::ReadJob::finished, this,
            &WebFlowCredentials::slotReadClientCertPEMJobDone);
    job->start();
}

// A missing or unreadable certificate does not stop the chain: a login without one is normal, and
// the password still has to be read.
void WebFlowCredentials::slotReadClientCertPEMJobDone(KeychainChunk::ReadJob *readJob)
{
    if (readJob->error() == QKeychain::NoError && !readJob->binaryData().isEmpty()) {
        const QList<QSslCertificate> sslCertificateList
            = QSslCertificate::fromData(readJob->binaryData(), QSsl::Pem);
        if (!sslCertificateList.isEmpty())
            _clientSslCertificate = sslCertificateList.first();
    }
    readClientKeyPEM();
}

void WebFlowCredentials::readClientKeyPEM()
{
    auto *job = detached(new KeychainChunk::ReadJob(_account, _user + QLatin1String(clientKeyPEMC),
                                                    _keychainMigration),
                         _account);
    connect(job, &KeychainChunk::ReadJob::finished, this,
            &WebFlowCredentials::slotReadClientKeyPEMJobDone);
    job->start();
}

void WebFlowCredentials::slotReadClientKeyPEMJobDone(KeychainChunk::ReadJob *readJob)
{
    if (readJob->error() == QKeychain::NoError && !readJob->binaryData().isEmpty()) {
        QByteArray clientKeyPEM = readJob->binaryData();
        // The key's algorithm is not stored; try the ones a client certificate can have.
        for (const auto algorithm : {QSsl::Rsa, QSsl::Dsa, QSsl::Ec}) {
            // QSslKey is null when the data does not parse with the given algorithm, so the loop
            // stops at the first that fits. If none does, the key stays null and createRequest()
            // leaves the client certificate out.
            _clientSslKey = QSslKey(clientKeyPEM, algorithm);
            if (!_clientSslKey.isNull())
                break;
        }
        if (_clientSslKey.isNull())
            qCWarning(lcWebFlowCredentials) << "Could not load SSL key into Qt!";
        clientKeyPEM.fill('\0');
        clientKeyPEM.clear();
    } else {
        qCWarning(lcWebFlowCredentials) << "Unable to read client key" << readJob->errorString();
    }

    // The chain can pass here twice in one fetch, the second time for the older key form; without
    // clearing, certificates found in the first pass would be listed twice.
    _clientSslCaCertificates.clear();
    _caSlotToRead = 0;
    readSingleClientCaCertPEM();
}

void WebFlowCredentials::readSingleClientCaCertPEM()
{
    // Slots 0 to 9 are read. The limit also bounds the chain if the store goes on answering.
    if (_caSlotToRead >= maxCaCertificates) {
        qCWarning(lcWebFlowCredentials)
            << "Maximum client CA cert count exceeded while reading, ignoring after"
            << maxCaCertificates;
        readPassword();
        return;
    }
    auto *job = detached(new KeychainChunk::ReadJob(_account,
                                                    _user + QLatin1String(clientCaCertificatePEMC)
                                                        + QString::number(_caSlotToRead),
                                                    _keychainMigration),
                         _account);
    connect(job, &KeychainChunk::ReadJob::finished, this,
            &WebFlowCredentials::slotReadClientCaCertsPEMJobDone);
    job->start();
}

// CA certificates are stored without a count, so the slots are read upwards until one gives no
// data. With two stored, slots 0 and 1 are added, slot 2 is not found and the chain moves on to
// the password.
void WebFlowCredentials::slotReadClientCaCertsPEMJobDone(KeychainChunk::ReadJob *readJob)
{
    if (readJob->error() == QKeychain::NoError && !readJob->binaryData().isEmpty()) {
        const QList<QSslCertificate> sslCertificateList
            = QSslCertificate::fromData(readJob->binaryData(), QSsl::Pem);
        if (!sslCertificateList.isEmpty())
            _clientSslCaCertificates.append(sslCertificateList.first());
        // The next slot, also after an entry that does not parse: the same slot read again
        // would give the same answer for ever.
        ++_caSlotToRead;
        readSingleClientCaCertPEM();
        return;
    }

    // Not finding an entry after slot 0 is the regular end of the list and is not logged. Another
    // error ends the list too, but the certificates read so far are kept.
    if (readJob->error() != QKeychain::EntryNotFound || _caSlotToRead == 0) {
        qCWarning(lcWebFlowCredentials)
            << "Unable to read client CA cert slot" << _caSlotToRead << readJob->errorString();
    }
    readPassword();
}

void WebFlowCredentials::readPassword()
{
    auto *job = detached(new QKeychain::ReadPasswordJob(Theme::instance()->appName()), _account);
    // Without a usable credential store the job fails rather than falling back to plain text
    // settings. The write and delete jobs use the same setting.
    job->setInsecureFallback(false);
    job->setKey(passwordKey(_keychainMigration));
    connect(job, &QKeychain::Job::finished, this, &WebFlowCredentials::slotReadPasswordJobDone);
    job->start();
}

// Ends the read chain or sends it round once more. Only a missing entry starts the second pass; a
// locked or failing store is reported as it is. In the second pass _keychainMigration is already
// true, so a second miss falls through and cannot loop.
void WebFlowCredentials::slotReadPasswordJobDone(QKeychain::Job *incomingJob)
{
    auto *job = qobject_cast<QKeychain::ReadPasswordJob *>(incomingJob);
    const QKeychain::Error error = job->error();

    // Entries written before account ids were used carry none: read everything that way.
    if (!_keychainMigration && error == QKeychain::EntryNotFound) {
        _keychainMigration = true;
        readClientCertPEM();
        return;
    }

    if (_user.isEmpty())
        qCWarning(lcWebFlowCredentials) << "Strange: User is empty!";

    if (error == QKeychain::NoError) {
        _password = job->textData();
        _credentialsValid = true;
    }
    // Set before fetched(), since receivers look at ready() to learn the outcome. On failure
    // _password is left untouched.
    _ready = error == QKeychain::NoError;
    emit fetched();

    // Reached only when the password was found in the older form. The password is written back
    // with the account id, which the next fetch finds in its first pass.
    if (_keychainMigration && _ready) {
        _keychainMigration = false;
        persist();
        removeKeychainEntries(true);
        qCInfo(lcWebFlowCredentials) << "Migrated old keychain entries";
    }
}

void WebFlowCredentials::askFromUser()
{
    // Not a child of the credentials: the job holds the account, which owns them. It goes
    // by itself once it has answered.
    auto *job = new DetermineAuthTypeJob(_account->sharedFromThis());
    // The connection is kept so that closeAskDialog() can drop an ask still waiting for the
    // server. The login kind itself is not looked at: whichever it is, the browser login is
    // opened.
    _askConnection = connect(
        job, &DetermineAuthTypeJob::authType, this, [this](DetermineAuthTypeJob::AuthType) {
            if (_askDialog) {
                // One dialog at a time; its answer serves this ask too.
                _askDialog->raise();
                return;
            }
            _askDialog = new WebFlowCredentialsDialog(_account, true);
            _askDialog->setInfoText(
                tr("You have been logged out of your account %1 at %2. Please "
                   "login again.")
                    .arg(_account->prettyName(), _account->url().toDisplayString()));
            _askDialog->show();
            connect(_askDialog, &WebFlowCredentialsDialog::urlCatched, this,
                    &WebFlowCredentials::slotAskFromUserCredentialsProvided);
            connect(_askDialog, &WebFlowCredentialsDialog::onClose, this,
                    &WebFlowCredentials::slotAskFromUserCancelled);
        });
    job->start();
    qCInfo(lcWebFlowCredentials) << "User needs to reauth!";
}

// Takes over the login from the dialog. The state is complete before persist() and asked() run, as
// the first stores these members and receivers of the second may send requests with them.
void WebFlowCredentials::slotAskFromUserCredentialsProvided(const QString &user,
                                                            const QString &pass,
                                                            const QString &host)
{
    Q_UNUSED(host)
    qCInfo(lcWebFlowCredentials) << "Obtained a new password";

    _user = user;
    _password = pass;
    _ready = true;
    _credentialsValid = true;
    persist();
    emit asked();

    // Tested after asked() has been sent: a receiver that calls closeAskDialog() leaves the
    // pointer null.
    if (_askDialog) {
        // Closed with an answer: the close is not a cancel.
        disconnect(_askDialog, nullptr, this, nullptr);
        _askDialog->close();
        _askDialog->deleteLater();
        _askDialog = nullptr;
    }
}

// _ready and the old password stay as they were; asked() only tells the waiting side that the
// round is over. The dialog is still in the middle of its own signal, so it is deleted later and
// not on the spot.
void WebFlowCredentials::slotAskFromUserCancelled()
{
    qCInfo(lcWebFlowCredentials) << "User cancelled reauth!";
    emit asked();
    if (_askDialog) {
        _askDialog->deleteLater();
        _askDialog = nullptr;
    }
}

// Only a refused login (HTTP 401) makes the credentials invalid. A timeout or an unreachable host
// is logged but returns true, so being offline does not lead to a new login.
bool WebFlowCredentials::stillValid(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        qCWarning(lcWebFlowCredentials) << networkErrorName(reply->error()) << reply->errorString();
    }
    return reply->error() != QNetworkReply::AuthenticationRequiredError;
}

void WebFlowCredentials::persist()
{
    // The user name is part of the store keys, so nothing can be stored without it. In this case
    // persisted() is not sent.
    if (_user.isEmpty())
        return;

    // The user name goes to the account's settings and not to the store: loadUserSetting() needs
    // it at the next start to build the keys.
    _account->setCredentialSetting(QLatin1String(userC), _user);
    emit _account->wantsAccountSaved(_account);

    // The writes are chained: certificate, key, CA certificates, then the password.
    if (!_clientSslCertificate.isNull()) {
        auto *job = detached(
            new KeychainChunk::WriteJob(_account, _user + QLatin1String(clientCertificatePEMC),
                                        _clientSslCertificate.toPem()),
            _account);
        connect(job, &KeychainChunk::WriteJob::finished, this,
                &WebFlowCredentials::slotWriteClientCertPEMJobDone);
        job->start();
    } else {
        // With nothing to write, the next step is called directly with a null job. The slots that
        // can get null therefore must not use their argument unchecked.
        slotWriteClientCertPEMJobDone(nullptr);
    }
}

// Runs whether the certificate write succeeded or failed; the outcome is not looked at and the
// chain goes on with the key.
void WebFlowCredentials::slotWriteClientCertPEMJobDone(KeychainChunk::WriteJob *)
{
    if (!_clientSslKey.isNull()) {
        auto *job
            = detached(new KeychainChunk::WriteJob(_account, _user + QLatin1String(clientKeyPEMC),
                                                   _clientSslKey.toPem()),
                       _account);
        connect(job, &KeychainChunk::WriteJob::finished, this,
                &WebFlowCredentials::slotWriteClientKeyPEMJobDone);
        job->start();
    } else {
        slotWriteClientKeyPEMJobDone(nullptr);
    }
}

void WebFlowCredentials::slotWriteClientKeyPEMJobDone(KeychainChunk::WriteJob *)
{
    // A copy is used up while the member list keeps its full size, which the slot number below is
    // computed from.
    _clientSslCaCertificatesWriteQueue = _clientSslCaCertificates;
    writeSingleClientCaCertPEM();
}

void WebFlowCredentials::writeSingleClientCaCertPEM()
{
    if (_clientSslCaCertificatesWriteQueue.isEmpty()) {
        writePassword();
        return;
    }

    const QSslCertificate cert = _clientSslCaCertificatesWriteQueue.takeFirst();
    // The slot follows from how many are left. Of three certificates, the first take leaves two in
    // the queue: 3 - 2 - 1 = slot 0; the last leaves none: 3 - 0 - 1 = slot 2. The slots thus have
    // no gaps, as reading requires.
    const auto index
        = _clientSslCaCertificates.size() - _clientSslCaCertificatesWriteQueue.size() - 1;
    // The eleventh certificate would get slot 10, which is never read back. The rest is dropped,
    // but the password is still written so that the chain reaches persisted().
    if (index >= maxCaCertificates) {
        qCWarning(lcWebFlowCredentials)
            << "Maximum client CA cert count exceeded while writing slot" << index
            << "cutting off after" << maxCaCertificates << "certs";
        _clientSslCaCertificatesWriteQueue.clear();
        writePassword();
        return;
    }

    auto *job = detached(new KeychainChunk::WriteJob(_account,
                                                     _user + QLatin1String(clientCaCertificatePEMC)
                                                         + QString::number(index),
                                                     cert.toPem()),
                         _account);
    connect(job, &KeychainChunk::WriteJob::finished, this,
            &WebFlowCredentials::slotWriteClientCaCertsPEMJobDone);
    job->start();
}

void WebFlowCredentials::slotWriteClientCaCertsPEMJobDone(KeychainChunk::WriteJob *writeJob)
{
    // A failed write is logged and the next certificate follows, so one bad entry does not keep
    // the password from being stored.
    if (writeJob && writeJob->error() != QKeychain::NoError) {
        qCWarning(lcWebFlowCredentials)
            << "Error while writing client CA cert" << writeJob->errorString();
    }
    writeSingleClientCaCertPEM();
}

void WebFlowCredentials::writePassword()
{
    auto *job = detached(new QKeychain::WritePasswordJob(Theme::instance()->appName()), _account);
    job->setInsecureFallback(false);
    // Writing uses the current key form even when the values were read in the older one.
    job->setKey(passwordKey(false));
    job->setTextData(_password);
    connect(job, &QKeychain::Job::finished, this, &WebFlowCredentials::slotWriteJobDone);
    job->start();
}

void WebFlowCredentials::slotWriteJobDone(QKeychain::Job *job)
{
    if (job->error() != QKeychain::NoError)
        qCWarning(lcWebFlowCredentials) << "Error while writing password" << job->errorString();
    emit persisted();
}

// Drops what the network side remembers of the login. The password and _ready are not changed
// here; forgetSensitiveData() does that for a sign-out.
void WebFlowCredentials::invalidateToken()
{
    // Session cookies could keep the old login alive.
    _account->clearCookieJar();
    // The manager may hold authenticated connections; they go once this call has returned,
    // since it may be made from within a reply's own handling.
    QTimer::singleShot(0, _account, &Account::clearQNAMCache);
}

void WebFlowCredentials::closeAskDialog()
{
    // Disconnecting first stops a pending ask from opening a dialog right after this call. A
    // connection never made or already gone is no error.
    disconnect(_askConnection);
    if (!_askDialog)
        return;
    // Closed without an answer, and without a cancel either: nobody waits for one.
    disconnect(_askDialog, nullptr, this, nullptr);
    _askDialog->close();
    _askDialog->deleteLater();
    _askDialog = nullptr;
}

void WebFlowCredentials::forgetSensitiveData()
{
    // A login is no longer wanted (signed out, or the account is removed): a login dialog
    // still open would go on asking the server whether the user has logged in.
    closeAskDialog();
    _password.clear();
    _ready = false;
    // The password key below is built from _user, so the stored name is taken again first; an
    // empty setting leaves the present one.
    loadUserSetting();
    _account->deleteAppPassword();

    const QString kck = passwordKey(false);
    if (kck.isEmpty()) {
        qCWarning(lcWebFlowCredentials) << "InvalidateToken: User is empty, bailing out!";
        return;
    }

    // Nobody waits for the result: the job runs on after this call, held only by itself, and a
    // failure is not reported.
    auto *job = detached(new QKeychain::DeletePasswordJob(Theme::instance()->appName()), _account);
    job->setInsecureFallback(false);
    job->setKey(kck);
    job->start();

    invalidateToken();
    removeKeychainEntries(false);
}

// The flag chooses the key form of the entries to delete: true for the older one after a
// migration, false for the current one.
void WebFlowCredentials::removeKeychainEntries(bool oldKeychainEntries)
{
    const auto deleteEntry = [this, oldKeychainEntries](const QString &keyText) {
        auto *job = detached(new KeychainChunk::DeleteJob(_account, keyText, oldKeychainEntries),
                             _account);
        job->start();
    };
    deleteEntry(_user);

    // The certificate material goes only with a wipe; a new login keeps using it.
    if (!_account->isRemoteWipeRequested_HACK())
        return;
    deleteEntry(_user + QLatin1String(clientKeyPEMC));
    deleteEntry(_user + QLatin1String(clientCertificatePEMC));
    // The number of slots comes from the certificates in memory, so the list must still be filled
    // here: three certificates delete slots 0, 1 and 2.
    for (int slot = 0; slot < _clientSslCaCertificates.count(); ++slot)
        deleteEntry(_user + QLatin1String(clientCaCertificatePEMC) + QString::number(slot));
}

// Answers the server's challenge when the header set in createRequest() was missing or refused.
// Leaving the authenticator untouched makes the reply end with an authentication error, which
// stillValid() recognises.
void WebFlowCredentials::slotAuthentication(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // Answered once per success, and only for the account's own server.
    if (!_ready || !_credentialsValid || !_account || !isSameOrigin(_account->url(), reply->url()))
        return;
    qCInfo(lcWebFlowCredentials) << "Requires authentication";
    authenticator->setUser(_user);
    authenticator->setPassword(_password);
    // Qt asks again when the answer is refused. With the flag down the same password is not
    // offered a second time, which would otherwise repeat without end; a success or a new login
    // raises it again.
    _credentialsValid = false;
}

void WebFlowCredentials::slotFinished(QNetworkReply *reply)
{
    qCDebug(lcWebFlowCredentials) << "request finished";
    if (reply->error() == QNetworkReply::NoError) {
        // A successful reply of this manager allows slotAuthentication() to answer the next
        // challenge.
        _credentialsValid = true;
        _account->writeAppPasswordOnce(_password);
    }
}

} // namespace ZAV
