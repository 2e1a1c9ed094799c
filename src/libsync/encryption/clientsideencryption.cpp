/*
 * Sets up an account's encryption identity, which is a certificate, an RSA private key and a
 * mnemonic, held in memory and in the system credential store. A run starts in initialize(), reads
 * the store entry by entry and, when something is missing, turns to the server, which returns the
 * encrypted private key or signs a new one. The steps are asynchronous jobs whose handlers start
 * the next step, so the fields carry the state between them. finishInitialization() closes a run,
 * after failedToInitialize() when a step failed. The rest checks other users' certificates against
 * the server's key and makes and verifies CMS signatures.
 */
#include "encryption/clientsideencryption.h"

#include "account/account.h"
#include "config/theme.h"
#include "creds/abstractcredentials.h"
#include "encryption/bio.h"
#include "encryption/encryptionhelper.h"
#include "encryption/passphraseprovider.h"
#include "encryption/pkeyctx.h"
#include "encryption/signpublickeyapijob.h"
#include "encryption/storeprivatekeyapijob.h"
#include "encryption/wordlist.h"
#include "network/jsonapijob.h"
#include "utility.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrlQuery>

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <qt6keychain/keychain.h>

namespace ZAV {

namespace {

// The suffixes follow the user name and keep the entries of one identity apart. Another user's
// certificate takes the certificate suffix too, with that user's id in front.
const QString e2eCertificateSuffix = QStringLiteral("_e2e-certificate");
const QString e2ePublicKeySuffix = QStringLiteral("_e2e-public");
const QString e2ePrivateKeySuffix = QStringLiteral("_e2e-private");
const QString e2eMnemonicSuffix = QStringLiteral("_e2e-mnemonic");

constexpr int keySizeBits = 2048;
constexpr int privateKeySaltLength = 40;
constexpr int keyPairProofLength = 64;
constexpr int mnemonicWordCount = 12;

// The subject of every signing request. The organisation names us; the place is where it
// sits, the same for every user.
constexpr char csrCountry[] = "NL";
constexpr char csrState[] = "Utrecht";
constexpr char csrCity[] = "Utrecht";
constexpr char csrOrganisation[] = "Halvix";

// These deleters let std::unique_ptr release OpenSSL objects through their own free functions, so
// the early returns further down need no clean-up code.
struct X509Free
{
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct X509ReqFree
{
    void operator()(X509_REQ *request) const { X509_REQ_free(request); }
};

struct CmsFree
{
    void operator()(CMS_ContentInfo *cms) const { CMS_ContentInfo_free(cms); }
};

// Frees the stack together with the certificates in it, so a certificate pushed on the stack must
// no longer be owned elsewhere.
struct X509StackFree
{
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

// Null when the text is empty, cannot be buffered or holds no readable certificate. A failed parse
// leaves entries in OpenSSL's error queue, which the callers clear.
X509Ptr readCertificate(const QByteArray &pem)
{
    Bio bio;
    if (pem.isEmpty() || !bio.write(pem))
        return {};
    return X509Ptr(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
}

// No cipher is passed, so the PEM text is unencrypted key material. Empty for a null key or a
// failed write, which callers test instead of an error code.
QByteArray privateKeyToPem(EVP_PKEY *key)
{
    Bio bio;
    if (!key || PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) <= 0)
        return {};
    return bio.readAll();
}

// The value of "ocs" → "data" → name of an OCS reply; empty when it is missing.
QJsonValue ocsData(const QJsonDocument &json, const QString &name)
{
    // Each toObject() gives an empty object when its level is absent or of another type, so a
    // malformed reply needs no checks in between and ends as an undefined value.
    return json.object()
        .value(QStringLiteral("ocs"))
        .toObject()
        .value(QStringLiteral("data"))
        .toObject()
        .value(name);
}

// The name goes into the store key of the own entries, so reading, writing and deleting must all
// take it from here. davUser() serves while the account has no credentials.
QString keychainUser(const AccountPtr &account)
{
    return account->credentials() ? account->credentials()->user() : account->davUser();
}

// The entry of the own identity for the suffix.
QString ownEntryKey(const AccountPtr &account, const QString &suffix)
{
    return AbstractCredentials::keychainKey(account->url().toString(),
                                            keychainUser(account) + suffix, account->id());
}

// Another user's certificate: named after the server and the user, not the account.
QString userCertificateEntryKey(const AccountPtr &account, const QString &userId)
{
    return AbstractCredentials::keychainKey(account->url().toString(),
                                            userId + e2eCertificateSuffix, userId);
}

// Makes a read, write or delete job for one entry, depending on the template argument. With the
// insecure fallback off, QtKeychain reports an error when it finds no credential store instead of
// keeping the secret in plain settings. The caller connects to finished and then calls start();
// the job deletes itself afterwards.
template<typename StoreJob>
StoreJob *makeStoreJob(const QString &key)
{
    auto *job = new StoreJob(Theme::instance()->appName());
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// The finished handlers receive just the job, so the account travels along as a property and
// accountOf() reads it back. The shared pointer also keeps the account alive until the job is
// gone.
QKeychain::ReadPasswordJob *makeReadJob(const AccountPtr &account, const QString &key)
{
    auto *job = makeStoreJob<QKeychain::ReadPasswordJob>(key);
    job->setProperty("account", QVariant::fromValue(account));
    return job;
}

// Null when the job is not a read job or carries no account; the handlers then return without a
// further step.
AccountPtr accountOf(QKeychain::Job *incoming)
{
    auto *readJob = qobject_cast<QKeychain::ReadPasswordJob *>(incoming);
    return readJob ? readJob->property("account").value<AccountPtr>() : AccountPtr();
}

// A read error, an absent entry and an empty one count alike, so callers have a single fallback.
// When this returns false the job is known to be a read job, which the static_casts in the
// handlers rely on.
bool entryMissing(QKeychain::Job *incoming)
{
    auto *readJob = qobject_cast<QKeychain::ReadPasswordJob *>(incoming);
    return !readJob || readJob->error() != QKeychain::NoError || readJob->binaryData().isEmpty();
}

// Whether the certificate names the user and was signed with the server's key.
bool certificateIssuedFor(const QSslCertificate &certificate, const QString &userId,
                          const QByteArray &serverPublicKey)
{
    // The whole list of common names is compared, so a certificate with none or with several is
    // rejected: for the user "u1" the list {"u1"} passes and {"u1", "u2"} does not.
    if (certificate.isNull()
        || certificate.subjectInfo(QSslCertificate::CommonName) != QStringList{userId})
        return false;
    const X509Ptr x509 = readCertificate(certificate.toPem());
    PKey serverKey = PKey::readPublicKey(serverPublicKey);
    // X509_verify() returns 1 for a match, 0 for a mismatch and a negative value for an error,
    // hence the comparison with 1 and not a test for non-zero.
    const bool signedByServer
        = x509 && !serverKey.isNull() && X509_verify(x509.get(), serverKey) == 1;
    // Failed parsing or checking leaves entries in the thread's OpenSSL error queue, where a later
    // reader of the queue would take them for its own.
    ERR_clear_error();
    return signedByServer;
}

// Spaces and letter case do not count: "Apple Tree" and "appletree" both give "appletree". Upload
// and restore derive the secret key from this form, so changing it would make private keys already
// on the server undecryptable with their mnemonic.
QString passphraseFromMnemonic(QString mnemonic)
{
    return mnemonic.remove(QLatin1Char(' ')).toLower();
}

} // namespace

// The path is relative and ends in a slash, so callers append the endpoint name directly. Version
// 2.0 gives ".../api/v2/" and 1.2 gives ".../api/v1/".
QString e2eeBaseUrl(const AccountPtr &account)
{
    if (!account) {
        qCWarning(lcCse) << "Account must be not null!";
        return QStringLiteral("ocs/v2.php/apps/end_to_end_encryption/api/v1/");
    }
    const bool version2 = account->capabilities().clientSideEncryptionVersion() >= 2.0;
    return QStringLiteral("ocs/v2.php/apps/end_to_end_encryption/api/%1/")
        .arg(QLatin1String(version2 ? "v2" : "v1"));
}

ClientSideEncryption::ClientSideEncryption() = default;

ClientSideEncryption::~ClientSideEncryption() = default;

// Without a provider decryptPrivateKey() ends the run instead of asking. The pointer is shared, so
// replacing it during a prompt does not destroy the provider that is still asking.
void ClientSideEncryption::setPassphraseProvider(std::shared_ptr<PassphraseProvider> provider)
{
    _passphraseProvider = std::move(provider);
}

// --- a run: start and loading from the credential store -------------------------------------

void ClientSideEncryption::initialize(const AccountPtr &account)
{
    // Runs share the identity fields and must not overlap. A request made during a run is
    // remembered, a later one replacing an earlier one, and finishInitialization() decides whether
    // it still has to start. The weak reference does not keep a removed account alive.
    if (_initializing) {
        qCInfo(lcCse) << "Initializing already; once more when that ends";
        _initializeAgainFor = account.toWeakRef();
        return;
    }
    qCInfo(lcCse) << "Initializing";
    _initializing = true;
    // A server without the capability ends the run at once, yet listeners still get
    // initializationFinished.
    if (!account->capabilities().clientSideEncryptionAvailable()) {
        qCInfo(lcCse) << "No Client side encryption available on server.";
        finishInitialization(false);
        return;
    }
    // Counts within one run, so a new run gets its full number of attempts.
    _serverKeyCheckFailures = 0;
    fetchCertificateFromKeyChain(account);
}

// First of the chained store reads: certificate, private key, mnemonic. The separate public key
// entry is read just when the certificate is missing or unreadable.
void ClientSideEncryption::fetchCertificateFromKeyChain(const AccountPtr &account)
{
    auto *job = makeReadJob(account, ownEntryKey(account, e2eCertificateSuffix));
    connect(job, &QKeychain::Job::finished, this, &ClientSideEncryption::publicCertificateFetched);
    job->start();
}

void ClientSideEncryption::fetchPublicKeyFromKeyChain(const AccountPtr &account)
{
    auto *job = makeReadJob(account, ownEntryKey(account, e2ePublicKeySuffix));
    connect(job, &QKeychain::Job::finished, this, &ClientSideEncryption::publicKeyFetched);
    job->start();
}

void ClientSideEncryption::fetchPrivateKeyFromKeyChain(const AccountPtr &account)
{
    auto *job = makeReadJob(account, ownEntryKey(account, e2ePrivateKeySuffix));
    connect(job, &QKeychain::Job::finished, this, &ClientSideEncryption::privateKeyFetched);
    job->start();
}

void ClientSideEncryption::fetchMnemonicFromKeyChain(const AccountPtr &account)
{
    auto *job = makeReadJob(account, ownEntryKey(account, e2eMnemonicSuffix));
    connect(job, &QKeychain::Job::finished, this, &ClientSideEncryption::mnemonicKeyFetched);
    job->start();
}

// Falls back to the public key entry, which can exist without a certificate because writeKeyPair()
// stores it before the server has signed anything.
void ClientSideEncryption::publicCertificateFetched(QKeychain::Job *incoming)
{
    const AccountPtr account = accountOf(incoming);
    if (!account)
        return;
    if (entryMissing(incoming)) {
        fetchPublicKeyFromKeyChain(account);
        return;
    }
    _certificate = QSslCertificate(
        static_cast<QKeychain::ReadPasswordJob *>(incoming)->binaryData(), QSsl::Pem);
    if (_certificate.isNull()) {
        fetchPublicKeyFromKeyChain(account);
        return;
    }
    // The certificate already contains the public key, so the separate entry is skipped on this
    // path.
    _publicKey = _certificate.publicKey();
    qCInfo(lcCse) << "Public key fetched from keychain";
    fetchPrivateKeyFromKeyChain(account);
}

// Reached when the store gave no usable certificate. A readable key leads on to the private key
// without setting _certificate; a missing or unreadable one sends the run to the server.
void ClientSideEncryption::publicKeyFetched(QKeychain::Job *incoming)
{
    const AccountPtr account = accountOf(incoming);
    if (!account)
        return;
    if (entryMissing(incoming)) {
        getPublicKeyFromServer(account);
        return;
    }
    const QSslKey key(static_cast<QKeychain::ReadPasswordJob *>(incoming)->binaryData(), QSsl::Rsa,
                      QSsl::Pem, QSsl::PublicKey);
    if (key.isNull()) {
        getPublicKeyFromServer(account);
        return;
    }
    _publicKey = key;
    qCInfo(lcCse) << "Public key fetched from keychain";
    fetchPrivateKeyFromKeyChain(account);
}

void ClientSideEncryption::privateKeyFetched(QKeychain::Job *incoming)
{
    const AccountPtr account = accountOf(incoming);
    if (!account)
        return;
    if (entryMissing(incoming)) {
        // An identity without its private key is of no use, so the rest is deleted before the
        // server is asked. The restore waits for the deletions to end, because a late deletion
        // handler would clear fields that had just been filled again.
        forgetSensitiveData(account, [this, account] { getPublicKeyFromServer(account); });
        return;
    }
    _privateKey = static_cast<QKeychain::ReadPasswordJob *>(incoming)->binaryData();
    qCInfo(lcCse) << "Private key fetched from keychain";
    fetchMnemonicFromKeyChain(account);
}

void ClientSideEncryption::mnemonicKeyFetched(QKeychain::Job *incoming)
{
    const AccountPtr account = accountOf(incoming);
    if (!account)
        return;
    auto *readJob = qobject_cast<QKeychain::ReadPasswordJob *>(incoming);
    // Tests textData() instead of calling entryMissing(), because writeMnemonic() stores text
    // while the certificate and the keys are stored as binary data.
    if (!readJob || readJob->error() != QKeychain::NoError || readJob->textData().isEmpty()) {
        forgetSensitiveData(account, [this, account] { getPublicKeyFromServer(account); });
        return;
    }
    _mnemonic = readJob->textData();
    qCInfo(lcCse) << "Mnemonic key fetched from keychain";
    checkServerHasSavedKeys(account);
}

// Last step of a run that found its identity in the store. It asks the server for the public key
// and then for the private key and looks at the status alone. A status other than 200 for either
// one ends in failedToInitialize(), which deletes the local identity.
void ClientSideEncryption::checkServerHasSavedKeys(const AccountPtr &account)
{
    const auto keyIsMissing = [this, account] {
        qCInfo(lcCse) << "server is missing keys. deleting local keys";
        failedToInitialize(account);
    };

    auto *publicKeyJob
        = new JsonApiJob(account, e2eeBaseUrl(account) + QStringLiteral("public-key"), this);
    connect(publicKeyJob, &JsonApiJob::jsonReceived, this,
            [this, account, keyIsMissing](const QJsonDocument &, int status) {
                if (status != 200) {
                    keyIsMissing();
                    return;
                }
                auto *privateKeyJob = new JsonApiJob(
                    account, e2eeBaseUrl(account) + QStringLiteral("private-key"), this);
                connect(privateKeyJob, &JsonApiJob::jsonReceived, this,
                        [this, keyIsMissing](const QJsonDocument &, int status) {
                            if (status != 200) {
                                keyIsMissing();
                                return;
                            }
                            // False, because the mnemonic was read from the store and not made in
                            // this run.
                            finishInitialization(false);
                        });
                privateKeyJob->start();
            });
    publicKeyJob->start();
}

// --- writing the own identity ---------------------------------------------------------------

void ClientSideEncryption::writePrivateKey(const AccountPtr &account)
{
    // The run does not wait for this write, in contrast to the private key write in
    // writeKeyPair().
    auto *job
        = makeStoreJob<QKeychain::WritePasswordJob>(ownEntryKey(account, e2ePrivateKeySuffix));
    job->setBinaryData(_privateKey);
    connect(job, &QKeychain::Job::finished,
            [](QKeychain::Job *) { qCInfo(lcCse) << "Private key stored in keychain"; });
    job->start();
}

void ClientSideEncryption::writeCertificate(const AccountPtr &account)
{
    auto *job
        = makeStoreJob<QKeychain::WritePasswordJob>(ownEntryKey(account, e2eCertificateSuffix));
    // PEM is the format publicCertificateFetched() parses on the next start.
    job->setBinaryData(_certificate.toPem());
    connect(job, &QKeychain::Job::finished,
            [](QKeychain::Job *) { qCInfo(lcCse) << "Certificate stored in keychain"; });
    job->start();
}

// This write steers the run: next is called after the mnemonic is stored, and a failed write ends
// in failedToInitialize(). For a new identity this means that the signing request is not sent
// before the mnemonic has been stored.
void ClientSideEncryption::writeMnemonic(const AccountPtr &account, std::function<void()> next)
{
    auto *job = makeStoreJob<QKeychain::WritePasswordJob>(ownEntryKey(account, e2eMnemonicSuffix));
    job->setTextData(_mnemonic);
    connect(job, &QKeychain::Job::finished, this,
            [this, account, next = std::move(next)](QKeychain::Job *incoming) {
                if (incoming->error() != QKeychain::NoError) {
                    qCWarning(lcCse) << "Could not store the mnemonic:" << incoming->errorString();
                    failedToInitialize(account);
                    return;
                }
                next();
            });
    job->start();
}

// --- forgetting -----------------------------------------------------------------------------

void ClientSideEncryption::forgetSensitiveData(const AccountPtr &account)
{
    forgetSensitiveData(account, {});
}

// Three independent jobs delete the entries of private key, certificate and mnemonic, and each
// handler clears its own field. whenDone runs once all three have ended, successful or not, so it
// can find fields that are still set. The public key and its entry are left alone.
void ClientSideEncryption::forgetSensitiveData(const AccountPtr &account,
                                               std::function<void()> whenDone)
{
    // With nothing held in memory no job is started, and the signal and the callback come before
    // this method returns. Callers must be ready for whenDone running synchronously.
    if (!sensitiveDataRemaining()) {
        checkAllSensitiveDataDeleted();
        if (whenDone)
            whenDone();
        return;
    }

    auto *privateKeyJob
        = makeStoreJob<QKeychain::DeletePasswordJob>(ownEntryKey(account, e2ePrivateKeySuffix));
    auto *certificateJob
        = makeStoreJob<QKeychain::DeletePasswordJob>(ownEntryKey(account, e2eCertificateSuffix));
    auto *mnemonicJob
        = makeStoreJob<QKeychain::DeletePasswordJob>(ownEntryKey(account, e2eMnemonicSuffix));
    connect(privateKeyJob, &QKeychain::Job::finished, this,
            &ClientSideEncryption::handlePrivateKeyDeleted);
    connect(certificateJob, &QKeychain::Job::finished, this,
            &ClientSideEncryption::handleCertificateDeleted);
    connect(mnemonicJob, &QKeychain::Job::finished, this,
            &ClientSideEncryption::handleMnemonicDeleted);
    if (whenDone) {
        // Connected after the handlers: the fields are cleared before it runs.
        auto remaining = std::make_shared<int>(3);
        // The connections hold copies of this lambda that share one counter. It falls from 3 to 2,
        // 1 and 0, so whenDone runs once, after the last job.
        const auto oneEnded = [remaining, whenDone = std::move(whenDone)](QKeychain::Job *) {
            if (--*remaining == 0)
                whenDone();
        };
        for (QKeychain::Job *job : {static_cast<QKeychain::Job *>(privateKeyJob),
                                    static_cast<QKeychain::Job *>(certificateJob),
                                    static_cast<QKeychain::Job *>(mnemonicJob)})
            connect(job, &QKeychain::Job::finished, this, oneEnded);
    }
    // Started after the connections are made, so that no result can be missed.
    privateKeyJob->start();
    certificateJob->start();
    mnemonicJob->start();
}

namespace {

// An entry that was never stored counts as deleted; otherwise forgetting a partly stored identity
// would leave its fields set.
bool deletionDone(const QKeychain::Job *incoming)
{
    return incoming->error() == QKeychain::NoError || incoming->error() == QKeychain::EntryNotFound;
}

} // namespace

// The field is cleared after the store entry is gone. If the deletion fails it stays set,
// sensitiveDataRemaining() goes on reporting it and a later forgetSensitiveData() tries again.
void ClientSideEncryption::handlePrivateKeyDeleted(const QKeychain::Job *incoming)
{
    if (!deletionDone(incoming)) {
        qCWarning(lcCse) << "Private key could not be deleted:" << incoming->errorString();
        return;
    }
    qCDebug(lcCse) << "Private key successfully deleted from keychain. Clearing.";
    _privateKey = QByteArray();
    // Emitted before the check, so that the signal of the last deletion comes ahead of
    // sensitiveDataForgotten.
    emit privateKeyDeleted();
    checkAllSensitiveDataDeleted();
}

void ClientSideEncryption::handleCertificateDeleted(const QKeychain::Job *incoming)
{
    if (!deletionDone(incoming)) {
        qCWarning(lcCse) << "Certificate could not be deleted:" << incoming->errorString();
        return;
    }
    qCDebug(lcCse) << "Certificate successfully deleted from keychain. Clearing.";
    // _publicKey stays as it is, although it may have been taken from this certificate.
    _certificate = QSslCertificate();
    emit certificateDeleted();
    checkAllSensitiveDataDeleted();
}

void ClientSideEncryption::handleMnemonicDeleted(const QKeychain::Job *incoming)
{
    if (!deletionDone(incoming)) {
        qCWarning(lcCse) << "Mnemonic could not be deleted:" << incoming->errorString();
        return;
    }
    qCDebug(lcCse) << "Mnemonic successfully deleted from keychain. Clearing.";
    _mnemonic = QString();
    emit mnemonicDeleted();
    checkAllSensitiveDataDeleted();
}

void ClientSideEncryption::handlePublicKeyDeleted(const QKeychain::Job *incoming)
{
    if (!deletionDone(incoming)) {
        qCWarning(lcCse) << "Public key could not be deleted:" << incoming->errorString();
        return;
    }
    _publicKey = QSslKey();
    emit publicKeyDeleted();
    checkAllSensitiveDataDeleted();
}

// Runs after each successful deletion, so the warning is normal while others are pending. With all
// three fields set, the first two calls log and the third emits the signal. With fields that were
// empty from the start, the signal can come more than once.
void ClientSideEncryption::checkAllSensitiveDataDeleted()
{
    if (!sensitiveDataRemaining()) {
        emit sensitiveDataForgotten();
        return;
    }
    qCWarning(lcCse) << "Some sensitive data emaining:"
                     << "Private key:" << (_privateKey.isEmpty() ? "is empty" : "is not empty")
                     << "Certificate is null:" << (_certificate.isNull() ? "true" : "false")
                     << "Mnemonic:" << (_mnemonic.isEmpty() ? "is empty" : "is not empty");
}

// _publicKey does not count: holding nothing but a public key starts no deletions.
bool ClientSideEncryption::sensitiveDataRemaining() const
{
    return !_privateKey.isEmpty() || !_certificate.isNull() || !_mnemonic.isEmpty();
}

// Drops a public key and certificate that have no private key beside them, as after a failed
// request for the private key. Memory alone is changed, not the store.
void ClientSideEncryption::forgetPublicKeyWithoutPrivateKey()
{
    if (!_privateKey.isEmpty())
        return;
    _publicKey = QSslKey();
    _certificate = QSslCertificate();
}

// Deletes the identity and ends the run. With no further run waiting, the deletions go on in the
// background and initializationFinished can come before they end. With one waiting, the run ends
// after them.
void ClientSideEncryption::failedToInitialize(const AccountPtr &account)
{
    // A run that follows must not read what is still being deleted.
    if (!_initializeAgainFor.isNull()) {
        forgetSensitiveData(account, [this] { finishInitialization(false); });
        return;
    }
    forgetSensitiveData(account);
    finishInitialization(false);
}

void ClientSideEncryption::finishInitialization(bool isNewMnemonicGenerated)
{
    // Must be reset before initialize() is called below, which would otherwise see an active run
    // and just queue the request again.
    _initializing = false;
    // Null when no run was requested meanwhile or when that account no longer exists; both cases
    // go on to the signal.
    const AccountPtr again = _initializeAgainFor.toStrongRef();
    _initializeAgainFor.clear();
    const bool identity = !_privateKey.isEmpty() && !_mnemonic.isEmpty() && !_certificate.isNull();
    // A waiting run is dropped when this one left a complete identity. If it does start, the
    // signal is held back until that run ends, so two overlapping requests give one
    // initializationFinished.
    if (again && !identity) {
        initialize(again);
        return;
    }
    emit initializationFinished(isNewMnemonicGenerated);
}

// --- restoring from the server --------------------------------------------------------------

void ClientSideEncryption::getPublicKeyFromServer(const AccountPtr &account)
{
    // The status decides the course: 200 means an identity exists and is restored, 404 means there
    // is none and a new one is generated if the account allows it. Other values end the run, so
    // that a server error does not lead to a second identity.
    auto *job = new JsonApiJob(account, e2eeBaseUrl(account) + QStringLiteral("public-key"), this);
    connect(job, &JsonApiJob::jsonReceived, this,
            [this, account](const QJsonDocument &json, int status) {
                if (status == 200) {
                    const QString text = ocsData(json, QStringLiteral("public-keys"))
                                             .toObject()
                                             .value(account->davUser())
                                             .toString();
                    // A reply without this user's entry gives an empty text and thus a null
                    // certificate, which the check against the server key rejects.
                    _certificate = QSslCertificate(text.toLocal8Bit(), QSsl::Pem);
                    _publicKey = _certificate.publicKey();
                    fetchAndValidatePublicKeyFromServer(account);
                    return;
                }
                if (status == 404) {
                    qCDebug(lcCse) << "No public key on the server";
                    if (account->e2eEncryptionKeysGenerationAllowed()) {
                        generateKeyPair(account);
                        return;
                    }
                    qCDebug(lcCse) << "User did not allow E2E keys generation.";
                    failedToInitialize(account);
                    return;
                }
                qCWarning(lcCse) << "Error while requesting public key: " << status;
                failedToInitialize(account);
            });
    job->start();
}

// Fetches the server's key and tests whether it signed the own certificate. After that, next tells
// whether the private key is downloaded or uploaded; an empty private key leads to the download
// either way. A failed request ends the run, while a failed check starts the restore again, a
// limited number of times.
void ClientSideEncryption::fetchAndValidatePublicKeyFromServer(const AccountPtr &account,
                                                               AfterKeyCheck next)
{
    auto *job = new JsonApiJob(account, e2eeBaseUrl(account) + QStringLiteral("server-key"), this);
    connect(job, &JsonApiJob::jsonReceived, this,
            [this, account, next](const QJsonDocument &json, int status) {
                if (status != 200) {
                    qCWarning(lcCse) << "Error while requesting server public key: " << status;
                    failedToInitialize(account);
                    return;
                }
                const QByteArray serverKey
                    = ocsData(json, QStringLiteral("public-key")).toString().toLatin1();
                if (keepServerPublicKey(serverKey)) {
                    // The forgetting that led here may not have cleared the old key yet:
                    // uploading it would replace the server's copy with a new mnemonic.
                    if (_privateKey.isEmpty() || next == AfterKeyCheck::DownloadPrivateKey)
                        getPrivateKeyFromServer(account);
                    else
                        encryptPrivateKey(account);
                    return;
                }
                qCWarning(lcCse) << "Error invalid server public key";
                // A certificate that keeps failing (a reply without the user's entry, a
                // server whose key changed) would otherwise be fetched for ever.
                if (++_serverKeyCheckFailures >= maxServerKeyCheckFailures) {
                    qCWarning(lcCse) << "The certificate failed the check against the server key"
                                     << _serverKeyCheckFailures << "times, giving up";
                    failedToInitialize(account);
                    return;
                }
                // The deletions come first, so the new request does not work on the rejected
                // certificate; its reply leads back to this check.
                forgetSensitiveData(account, [this, account] { getPublicKeyFromServer(account); });
            });
    job->start();
}

// Tests the own certificate without changing a field; keepServerPublicKey() is the caller that
// remembers the key. An unreadable key and a wrong signature both give false, and the error queue
// is emptied in those cases.
bool ClientSideEncryption::checkServerPublicKeyValidity(
    const QByteArray &serverPublicKeyString) const
{
    PKey serverPublicKey = PKey::readPublicKey(serverPublicKeyString);
    const X509Ptr certificate = readCertificate(_certificate.toPem());
    if (!certificate) {
        qCInfo(lcCse)
            << "Client certificate is invalid. Could not check it against the server public key";
        ERR_clear_error();
        return false;
    }
    if (serverPublicKey.isNull() || X509_verify(certificate.get(), serverPublicKey) != 1) {
        qCInfo(lcCse) << "Client certificate is not valid against the server public key";
        ERR_clear_error();
        return false;
    }
    qCDebug(lcCse) << "Client certificate is valid against server public key";
    return true;
}

// Remembers the key together with the digest of the certificate it was checked against, which lets
// serverPublicKey() notice a changed certificate. After a failed check an earlier key stays, still
// tied to its own digest.
bool ClientSideEncryption::keepServerPublicKey(const QByteArray &serverPublicKeyString)
{
    if (!checkServerPublicKeyValidity(serverPublicKeyString))
        return false;
    _serverPublicKey = serverPublicKeyString;
    _serverPublicKeyCheckedFor = _certificate.digest(QCryptographicHash::Sha256);
    return true;
}

// The remembered key counts just for the certificate it was checked against. When the certificate
// is replaced or forgotten, this returns an empty array although nobody cleared _serverPublicKey.
QByteArray ClientSideEncryption::serverPublicKey() const
{
    if (_serverPublicKey.isEmpty() || _certificate.isNull()
        || _certificate.digest(QCryptographicHash::Sha256) != _serverPublicKeyCheckedFor)
        return {};
    return _serverPublicKey;
}

// Uses the key already known and sends no request. Until fetchServerPublicKey() or a run has
// obtained and checked the key, the answer is false.
bool ClientSideEncryption::certificateIssuedByServer(const QSslCertificate &certificate,
                                                     const QString &userId) const
{
    const QByteArray serverKey = serverPublicKey();
    return !serverKey.isEmpty() && certificateIssuedFor(certificate, userId, serverKey);
}

// The answer comes through serverPublicKeyFetched, with an empty key if none could be confirmed.
void ClientSideEncryption::fetchServerPublicKey(const AccountPtr &account)
{
    if (!serverPublicKey().isEmpty()) {
        // Goes through the event loop, so listeners are not called from inside this method. The
        // key is read again when the timer fires, because the certificate may have changed by
        // then.
        QTimer::singleShot(0, this, [this] { emit serverPublicKeyFetched(serverPublicKey()); });
        return;
    }
    // The reply to the request already under way answers this caller too.
    if (_serverPublicKeyRequested)
        return;
    _serverPublicKeyRequested = true;
    auto *job = new JsonApiJob(account, e2eeBaseUrl(account) + QStringLiteral("server-key"), this);
    connect(job, &JsonApiJob::jsonReceived, this, [this](const QJsonDocument &json, int status) {
        // Reset ahead of the signal, so that a slot may ask again and get a new request.
        _serverPublicKeyRequested = false;
        // Any key the server names would check its own certificates: only the one that
        // signed the own certificate is the server's.
        if (status != 200)
            qCWarning(lcCse) << "Error while requesting server public key: " << status;
        else if (!keepServerPublicKey(
                     ocsData(json, QStringLiteral("public-key")).toString().toLatin1()))
            qCWarning(lcCse) << "The server's public key did not sign the own certificate";
        // Also emitted after a failure, since takeUsersCertificates() waits for this signal before
        // it reports its result.
        emit serverPublicKeyFetched(serverPublicKey());
    });
    job->start();
}

void ClientSideEncryption::getPrivateKeyFromServer(const AccountPtr &account)
{
    auto *job = new JsonApiJob(account, e2eeBaseUrl(account) + QStringLiteral("private-key"), this);
    connect(job, &JsonApiJob::jsonReceived, this,
            [this, account](const QJsonDocument &json, int status) {
                if (status == 200) {
                    const QString key = ocsData(json, QStringLiteral("private-key")).toString();
                    decryptPrivateKey(account, key.toLocal8Bit());
                    return;
                }
                if (status == 404)
                    qCWarning(lcCse) << "No private key on the server: setup is incomplete.";
                else
                    qCWarning(lcCse) << "Error while requesting the private key: " << status;
                // The failure path here deletes nothing: the certificate taken from the server
                // stays in memory without a private key, and forgetPublicKeyWithoutPrivateKey()
                // can drop it later.
                finishInitialization(false);
            });
    job->start();
}

// Asks for the mnemonic until it decrypts the server's copy and the result fits the certificate's
// public key, or until the user cancels. Cancelling deletes the local identity through
// failedToInitialize(). The keys are written to the store after a successful check and not before.
void ClientSideEncryption::decryptPrivateKey(const AccountPtr &account, const QByteArray &key)
{
    if (!account->askUserForMnemonic()) {
        qCDebug(lcCse) << "Not allowed to ask user for mnemonic";
        failedToInitialize(account);
        return;
    }
    // The console program hands in none: it never asks.
    if (!_passphraseProvider) {
        qCDebug(lcCse) << "Nobody to ask the user for the mnemonic";
        failedToInitialize(account);
        return;
    }

    PassphraseProvider::Request request;
    request.title = tr("Enter E2E passphrase");
    // arg() fills the lowest-numbered markers first, so the user name lands in %2 and the account
    // name in %3. Both are escaped because the label contains HTML.
    request.label
        = tr("Please enter your end-to-end encryption passphrase:<br><br>"
             "Username: %2<br>Account: %3<br>")
              .arg(Utility::escape(keychainUser(account)), Utility::escape(account->displayName()));
    // The provider may run a nested event loop: it must not outlive this object's run.
    const std::shared_ptr<PassphraseProvider> provider = _passphraseProvider;
    while (true) {
        const std::optional<QString> entered = provider->askForPassphrase(request);
        if (!entered) {
            qCDebug(lcCse) << "Cancelled";
            failedToInitialize(account);
            return;
        }
        _mnemonic = *entered;
        const QString passphrase = passphraseFromMnemonic(_mnemonic);
        // The salt is taken from the server's copy, so the same mnemonic gives the secret key that
        // was used for the upload.
        const QByteArray salt = EncryptionHelper::extractPrivateKeySalt(key);
        const QByteArray secretKey = EncryptionHelper::generatePassword(passphrase, salt);
        // Must be assigned before the check, which reads the key from the field and takes no key
        // as a parameter. If no secret key could be derived, the entry is treated like a wrong
        // mnemonic.
        _privateKey = secretKey.isEmpty() ? QByteArray()
                                          : EncryptionHelper::decryptPrivateKey(secretKey, key);
        if (!_privateKey.isEmpty() && checkPublicKeyValidity(account)) {
            writePrivateKey(account);
            writeCertificate(account);
            writeMnemonic(account, [] {});
            break;
        }
        // The next prompt gets the rejected text, so that it can be corrected instead of typed
        // again.
        request.previousEntry = *entered;
    }
    finishInitialization(false);
}

// Tests whether the two keys belong together with a round trip: a random value encrypted with the
// public key must come back unchanged through the private key. The fields are read through
// account->e2e(), so the pair tested is the one that instance holds.
bool ClientSideEncryption::checkPublicKeyValidity(const AccountPtr &account) const
{
    const ClientSideEncryption *identity = account->e2e();
    const QByteArray data = EncryptionHelper::generateRandom(keyPairProofLength);
    if (data.isEmpty()) {
        qCInfo(lcCse) << "invalid private key";
        return false;
    }
    PKey publicKey = PKey::readPublicKey(identity->_publicKey.toPem());
    const QByteArray encrypted
        = EncryptionHelper::encryptStringAsymmetric(publicKey, data.toBase64());
    PKey privateKey = PKey::readPrivateKey(identity->_privateKey);
    const QByteArray decrypted = encrypted.isEmpty()
        ? QByteArray()
        : EncryptionHelper::decryptStringAsymmetric(privateKey, encrypted);
    // A failed encryption or decryption gives an empty array, which cannot equal data because that
    // was tested above to be non-empty.
    if (QByteArray::fromBase64(decrypted) != data) {
        qCInfo(lcCse) << "invalid private key";
        return false;
    }
    return true;
}

// --- creating and registering a new identity ------------------------------------------------

void ClientSideEncryption::generateKeyPair(const AccountPtr &account)
{
    // The order from here on is: generate the pair, build the signing request, store the mnemonic,
    // the private key and the public key, then send the request. The server thus registers nothing
    // before the local copies exist.
    qCInfo(lcCse) << "No public key, generating a pair.";
    PKeyCtx ctx(EVP_PKEY_RSA);
    if (!ctx || EVP_PKEY_keygen_init(ctx) <= 0) {
        qCInfo(lcCse) << "Couldn't initialize the key generator";
        failedToInitialize(account);
        return;
    }
    // OpenSSL accepts the key size after EVP_PKEY_keygen_init() and before the generation itself,
    // so this cannot move.
    if (EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, keySizeBits) <= 0) {
        qCInfo(lcCse) << "Couldn't initialize the key generator bits";
        failedToInitialize(account);
        return;
    }
    PKey localKeyPair = PKey::generate(ctx);
    if (localKeyPair.isNull()) {
        qCInfo(lcCse) << "Could not generate the key";
        failedToInitialize(account);
        return;
    }

    const QByteArray privateKeyPem = privateKeyToPem(localKeyPair);
    if (privateKeyPem.isEmpty()) {
        qCWarning(lcCse) << "Could not read private key from bio.";
        failedToInitialize(account);
        return;
    }
    // Kept for encryptPrivateKey(), which uploads from this field. A non-empty field is also what
    // makes the key check continue with the upload.
    _privateKey = privateKeyPem;

    // The pair is exported once more and read back to get a second key object, since generateCSR()
    // takes both the pair and the signing key by value.
    const QByteArray signingKeyPem = privateKeyToPem(localKeyPair);
    if (signingKeyPem.isEmpty()) {
        qCInfo(lcCse) << "Could not read private key from bio.";
        failedToInitialize(account);
        return;
    }
    qCDebug(lcCse) << "Key correctly generated";
    PKey signingKey = PKey::readPrivateKey(signingKeyPem);

    auto [csrContent, keyPair]
        = generateCSR(account, std::move(localKeyPair), std::move(signingKey));
    // std::function needs a copyable callable, so the key sits in a shared holder. It is moved out
    // when the callback runs, which therefore must happen once at most.
    auto keyPairHolder = std::make_shared<PKey>(std::move(keyPair));
    writeMnemonic(account, [this, account, keyPairHolder, csrContent = csrContent] {
        writeKeyPair(account, std::move(*keyPairHolder), csrContent);
    });
}

// Returns the request as PEM and hands the key pair back, since the caller still needs it; an
// empty request marks a failure. On success a mnemonic is also made if there is none, which
// generateKeyPair() stores right afterwards.
std::pair<QByteArray, PKey> ClientSideEncryption::generateCSR(const AccountPtr &account,
                                                              PKey keyPair, PKey privateKey)
{
    std::unique_ptr<X509_REQ, X509ReqFree> request(X509_REQ_new());
    if (!request)
        return {QByteArray(), std::move(keyPair)};
    // The version the request announces; OpenSSL may refuse the value, which changes nothing.
    X509_REQ_set_version(request.get(), 1);
    ERR_clear_error();

    // The common name has to be the user id: certificateIssuedFor() accepts a certificate for a
    // user just when the two are equal.
    const QByteArray commonName = account->davUser().toLocal8Bit();
    const std::pair<const char *, QByteArray> subject[] = {
        {"C", csrCountry},      {"ST", csrState},   {"L", csrCity},
        {"O", csrOrganisation}, {"CN", commonName},
    };
    X509_NAME *name = X509_REQ_get_subject_name(request.get());
    for (const auto &[field, value] : subject) {
        // The first -1 lets OpenSSL measure the null-terminated value. The second appends the
        // entry, so the subject keeps the order of the table.
        if (X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char *>(value.constData()),
                                       -1, -1, 0)
            != 1) {
            qCWarning(lcCse) << "Error Generating the Certificate while adding" << field << value;
            return {QByteArray(), std::move(keyPair)};
        }
    }
    if (X509_REQ_set_pubkey(request.get(), keyPair) != 1) {
        qCWarning(lcCse) << "Error setting the public key on the csr";
        return {QByteArray(), std::move(keyPair)};
    }
    // Signing with the private half of the key set above shows the server that the requester holds
    // it.
    if (X509_REQ_sign(request.get(), privateKey, EVP_sha1()) <= 0) {
        qCWarning(lcCse) << "Error signing the csr with the private key";
        return {QByteArray(), std::move(keyPair)};
    }
    Bio out;
    if (PEM_write_bio_X509_REQ(out, request.get()) <= 0) {
        qCWarning(lcCse) << "Error exporting the csr to the BIO";
        return {QByteArray(), std::move(keyPair)};
    }
    qCDebug(lcCse) << "CSR generated";
    if (_mnemonic.isEmpty())
        generateMnemonic();
    return {out.readAll(), std::move(keyPair)};
}

// The words are joined by single spaces, which passphraseFromMnemonic() removes again. If the word
// list returns nothing the mnemonic stays empty, a case encryptPrivateKey() tests for.
void ClientSideEncryption::generateMnemonic()
{
    _mnemonic = WordList::getRandomWords(mnemonicWordCount).join(QLatin1Char(' '));
}

// Stores the private key, then the public key, and sends the signing request after both writes
// succeeded. An error on the way ends the run, so no certificate is requested for a key that could
// not be stored.
void ClientSideEncryption::writeKeyPair(const AccountPtr &account, PKey keyPair,
                                        const QByteArray &csrContent)
{
    const QByteArray privateKeyPem = privateKeyToPem(keyPair);
    if (privateKeyPem.isEmpty()) {
        qCWarning(lcCse) << "Could not read private key from bio.";
        failedToInitialize(account);
        return;
    }
    auto keyPairHolder = std::make_shared<PKey>(std::move(keyPair));
    // writePrivateKey() would not do here, because nothing waits for its result and the next step
    // depends on this one.
    auto *privateKeyJob
        = makeStoreJob<QKeychain::WritePasswordJob>(ownEntryKey(account, e2ePrivateKeySuffix));
    privateKeyJob->setBinaryData(privateKeyPem);
    connect(privateKeyJob, &QKeychain::Job::finished, this,
            [this, account, keyPairHolder, csrContent](QKeychain::Job *incoming) {
                if (incoming->error() != QKeychain::NoError) {
                    qCWarning(lcCse)
                        << "Could not store the private key:" << incoming->errorString();
                    failedToInitialize(account);
                    return;
                }
                Bio publicKeyBio;
                // Writes the "PUBLIC KEY" form of PEM, which QSslKey can read back in
                // publicKeyFetched().
                if (PEM_write_bio_PUBKEY(publicKeyBio, *keyPairHolder) <= 0) {
                    qCWarning(lcCse) << "Could not read public key from bio.";
                    failedToInitialize(account);
                    return;
                }
                auto *publicKeyJob = makeStoreJob<QKeychain::WritePasswordJob>(
                    ownEntryKey(account, e2ePublicKeySuffix));
                publicKeyJob->setBinaryData(publicKeyBio.readAll());
                connect(publicKeyJob, &QKeychain::Job::finished, this,
                        [this, account, keyPairHolder, csrContent](QKeychain::Job *incoming) {
                            if (incoming->error() != QKeychain::NoError) {
                                qCWarning(lcCse)
                                    << "Could not store the public key:" << incoming->errorString();
                                failedToInitialize(account);
                                return;
                            }
                            // A job finishes once, so the holder can give its key away here.
                            sendSignRequestCSR(account, std::move(*keyPairHolder), csrContent);
                        });
                publicKeyJob->start();
            });
    privateKeyJob->start();
}

// Accepts the reply when the returned certificate belongs to the local key pair, and goes on to
// the server key check and the upload. The holder keeps the pair alive until the reply arrives.
void ClientSideEncryption::sendSignRequestCSR(const AccountPtr &account, PKey keyPair,
                                              const QByteArray &csrContent)
{
    auto *job = new SignPublicKeyApiJob(account,
                                        e2eeBaseUrl(account) + QStringLiteral("public-key"), this);
    job->setCsr(csrContent);
    auto keyPairHolder = std::make_shared<PKey>(std::move(keyPair));
    connect(job, &SignPublicKeyApiJob::jsonReceived, this,
            [this, account, keyPairHolder](const QJsonDocument &json, int status) {
                if (status != 200) {
                    qCWarning(lcCse) << status;
                    failedToInitialize(account);
                    return;
                }
                const QString text = ocsData(json, QStringLiteral("public-key")).toString();
                _certificate = QSslCertificate(text.toLocal8Bit(), QSsl::Pem);
                _publicKey = _certificate.publicKey();
                const X509Ptr certificate = readCertificate(_certificate.toPem());
                // Empties the queue, so that the loop below logs the errors of the key comparison
                // and no older ones.
                ERR_clear_error();
                // With a certificate for some other key, the private key stored here could not
                // decrypt what is encrypted for this user.
                if (certificate && X509_check_private_key(certificate.get(), *keyPairHolder) == 1) {
                    fetchAndValidatePublicKeyFromServer(account, AfterKeyCheck::UploadPrivateKey);
                    return;
                }
                if (!certificate)
                    qCWarning(lcCse)
                        << "The server answered the signing request without a certificate";
                while (const unsigned long error = ERR_get_error())
                    qCWarning(lcCse) << ERR_lib_error_string(error);
                failedToInitialize(account);
            });
    job->start();
}

// Encrypts the private key with a secret key derived from the mnemonic, uploads it and, after the
// server accepted it, writes the identity to the store. This is where a run ends with true, which
// stands for a newly generated mnemonic.
void ClientSideEncryption::encryptPrivateKey(const AccountPtr &account)
{
    if (_mnemonic.isEmpty())
        generateMnemonic();
    // An empty passphrase would protect the server's copy with a key anybody can derive.
    if (_mnemonic.isEmpty()) {
        qCWarning(lcCse) << "No mnemonic to protect the private key with";
        failedToInitialize(account);
        return;
    }
    const QString passphrase = passphraseFromMnemonic(_mnemonic);
    qCDebug(lcCse) << "Passphrase Generated";

    // A new salt for each upload, so the same mnemonic does not give the same secret key twice. It
    // is handed to the encryption as well, because a restore has to extract it from the server's
    // copy.
    const QByteArray salt = EncryptionHelper::generateRandom(privateKeySaltLength);
    const QByteArray secretKey
        = salt.isEmpty() ? QByteArray() : EncryptionHelper::generatePassword(passphrase, salt);
    // Parsing the field and exporting it again catches damaged content: an unreadable key gives an
    // empty PEM text, and nothing is uploaded.
    PKey key = PKey::readPrivateKey(_privateKey);
    const QByteArray privateKeyPem = privateKeyToPem(key);
    // A failure in an earlier step has left an empty array, so the one test below covers salt,
    // derivation, key and encryption.
    const QByteArray encrypted = secretKey.isEmpty() || privateKeyPem.isEmpty()
        ? QByteArray()
        : EncryptionHelper::encryptPrivateKey(secretKey, privateKeyPem, salt);
    if (encrypted.isEmpty()) {
        qCWarning(lcCse) << "Could not encrypt the private key for the server";
        failedToInitialize(account);
        return;
    }

    auto *job = new StorePrivateKeyApiJob(
        account, e2eeBaseUrl(account) + QStringLiteral("private-key"), this);
    job->setPrivateKey(encrypted);
    connect(job, &StorePrivateKeyApiJob::jsonReceived, this,
            [this, account](const QJsonDocument &, int status) {
                if (status != 200) {
                    qCWarning(lcCse) << "Store private key failed, return code:" << status;
                    failedToInitialize(account);
                    return;
                }
                writePrivateKey(account);
                writeCertificate(account);
                // The run ends when the mnemonic is stored; the two writes above go on by
                // themselves.
                writeMnemonic(account, [this] { finishInitialization(true); });
            });
    job->start();
}

// --- other users' certificates --------------------------------------------------------------

void ClientSideEncryption::getUsersPublicKeyFromServer(const AccountPtr &account,
                                                       const QStringList &userIds)
{
    qCInfo(lcCse) << "Retrieving public keys from server, for users:" << userIds;
    auto *job = new JsonApiJob(account, e2eeBaseUrl(account) + QStringLiteral("public-key"), this);
    // The ids travel as one JSON array in one parameter: u1 and u2 become ["u1","u2"] and,
    // encoded, %5B%22u1%22%2C%22u2%22%5D. Encoding also keeps an "&" in an id from ending the
    // parameter.
    const QByteArray users
        = QJsonDocument(QJsonArray::fromStringList(userIds)).toJson(QJsonDocument::Compact);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("users"), QString::fromLatin1(users.toPercentEncoding()));
    job->addQueryParams(query);
    connect(job, &JsonApiJob::jsonReceived, this,
            [this, account, userIds](const QJsonDocument &json, int status) {
                if (status == 200) {
                    takeUsersCertificates(account, userIds,
                                          ocsData(json, QStringLiteral("public-keys")).toObject());
                    return;
                }
                if (status == 404)
                    qCInfo(lcCse) << "No public key on the server";
                else
                    qCInfo(lcCse) << "Error while requesting public keys for users: " << status;
                // A failure is reported as an empty result, so that the caller is not left
                // waiting.
                emit certificatesFetchedFromServer({});
            });
    job->start();
}

// Keeps the reply in a single-shot connection until the server's key is known, then filters it and
// reports what is left.
void ClientSideEncryption::takeUsersCertificates(const AccountPtr &account,
                                                 const QStringList &userIds,
                                                 const QJsonObject &publicKeys)
{
    // Another user's certificate decides who can read a folder: it must be one the server
    // issued for that user, as the own certificate is.
    connect(
        this, &ClientSideEncryption::serverPublicKeyFetched, this,
        [this, userIds, publicKeys](const QByteArray &serverKey) {
            QHash<QString, HalvixSslCertificate> results;
            if (serverKey.isEmpty()) {
                qCWarning(lcCse) << "Without the server's key no certificate of" << userIds
                                 << "is taken";
                emit certificatesFetchedFromServer(results);
                return;
            }
            for (auto it = publicKeys.constBegin(); it != publicKeys.constEnd(); ++it) {
                // Entries nobody asked for are ignored, whatever the server adds.
                if (!userIds.contains(it.key()))
                    continue;
                const QSslCertificate certificate(it.value().toString().toLocal8Bit(), QSsl::Pem);
                if (!certificateIssuedFor(certificate, it.key(), serverKey)) {
                    qCWarning(lcCse)
                        << "The server's certificate for" << it.key()
                        << "does not name that user or was not signed by the server key";
                    // A rejected certificate costs that user's entry alone, so the result can hold
                    // fewer users than were requested.
                    continue;
                }
                results.insert(it.key(), certificate);
            }
            emit certificatesFetchedFromServer(results);
        },
        Qt::SingleShotConnection);
    // Called after connecting, so the signal cannot be missed; it comes whether or not the key is
    // known already.
    fetchServerPublicKey(account);
}

// Reads another user's certificate and, unlike the overload without a user, takes no part in a
// run. The id goes along as a property for the handler to compare.
void ClientSideEncryption::fetchCertificateFromKeyChain(const AccountPtr &account,
                                                        const QString &userId)
{
    auto *job = makeReadJob(account, userCertificateEntryKey(account, userId));
    job->setProperty("userId", userId);
    connect(job, &QKeychain::Job::finished, this, &ClientSideEncryption::publicKeyFetchedForUserId);
    job->start();
}

// Answers with certificateFetchedFromKeychain in each case; a null certificate means that the
// entry is missing, unreadable or names somebody else.
void ClientSideEncryption::publicKeyFetchedForUserId(QKeychain::Job *incoming)
{
    if (entryMissing(incoming)) {
        emit certificateFetchedFromKeychain(QSslCertificate());
        return;
    }
    const QString userId = incoming->property("userId").toString();
    const QSslCertificate certificate(
        static_cast<QKeychain::ReadPasswordJob *>(incoming)->binaryData(), QSsl::Pem);
    // An unreadable entry gives a null certificate without a common name, so this comparison
    // catches it too.
    if (certificate.subjectInfo(QSslCertificate::CommonName) != QStringList{userId}) {
        qCWarning(lcCse) << "The stored certificate of" << userId << "does not name that user";
        emit certificateFetchedFromKeychain(QSslCertificate());
        return;
    }
    emit certificateFetchedFromKeychain(certificate);
}

// Uses the entry key that the fetch with a user id reads, and passes the certificate on in the
// signal so that listeners can tell several writes apart.
void ClientSideEncryption::writeCertificate(const AccountPtr &account, const QString &userId,
                                            const QSslCertificate &certificate)
{
    auto *job = makeStoreJob<QKeychain::WritePasswordJob>(userCertificateEntryKey(account, userId));
    job->setBinaryData(certificate.toPem());
    connect(job, &QKeychain::Job::finished, this, [this, certificate](QKeychain::Job *) {
        qCInfo(lcCse) << "Certificate stored in keychain";
        emit certificateWriteComplete(certificate);
    });
    job->start();
}

// --- signatures -----------------------------------------------------------------------------

QByteArray
ClientSideEncryption::generateSignatureCryptographicMessageSyntax(const QByteArray &data) const
{
    // The certificate goes into the signature to identify the signer, so without a readable one
    // there is nothing to sign with.
    const X509Ptr certificate = readCertificate(_certificate.toPem());
    if (!certificate) {
        qCInfo(lcCse)
            << "Client certificate is invalid. Could not check it against the server public key";
        ERR_clear_error();
        return {};
    }
    PKey privateKey = PKey::readPrivateKey(_privateKey);
    Bio dataBio;
    if (privateKey.isNull() || !dataBio.write(data)) {
        ERR_clear_error();
        return {};
    }
    // CMS_DETACHED leaves the data out of the structure, so the verifying side has to supply the
    // same data separately.
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(
        CMS_sign(certificate.get(), privateKey, nullptr, dataBio, CMS_DETACHED));
    if (!cms) {
        ERR_clear_error();
        return {};
    }
    Bio out;
    // Written as DER, the form d2i_CMS_bio() reads when verifying.
    if (i2d_CMS_bio(out, cms.get()) != 1) {
        ERR_clear_error();
        return {};
    }
    return out.readAll();
}

// True when the detached signature fits the data and comes from one of the listed certificates.
// Unreadable list entries are skipped, and a list with none left gives false.
bool ClientSideEncryption::verifySignatureCryptographicMessageSyntax(
    const QByteArray &cmsContent, const QByteArray &data,
    const QList<QByteArray> &certificatePem) const
{
    Bio cmsBio;
    if (!cmsBio.write(cmsContent))
        return false;
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(d2i_CMS_bio(cmsBio, nullptr));
    if (!cms) {
        ERR_clear_error();
        return false;
    }

    std::unique_ptr<STACK_OF(X509), X509StackFree> listed(sk_X509_new_null());
    for (const QByteArray &pem : certificatePem) {
        X509Ptr certificate = readCertificate(pem);
        // After a successful push the stack owns the certificate and the unique_ptr must let go,
        // or it would be freed twice. After a failed push the unique_ptr still frees it.
        if (certificate && sk_X509_push(listed.get(), certificate.get()) > 0)
            certificate.release();
    }
    ERR_clear_error();
    if (sk_X509_num(listed.get()) == 0)
        return false;

    // The signature is checked with a listed certificate's key only, never with the
    // certificate the structure carries: that one anybody can make with the same issuer and
    // serial number as a listed one.
    Bio dataBio;
    if (!dataBio.write(data))
        return false;
    // CMS_NOINTERN keeps OpenSSL from looking for the signer inside the structure.
    // CMS_NO_SIGNER_CERT_VERIFY skips the chain check, for which no store is passed: the list
    // itself says who is accepted. CMS_DETACHED says that the data comes from dataBio.
    const unsigned int flags = CMS_DETACHED | CMS_NO_SIGNER_CERT_VERIFY | CMS_NOINTERN;
    if (CMS_verify(cms.get(), listed.get(), nullptr, dataBio, nullptr, flags) != 1) {
        ERR_clear_error();
        return false;
    }

    // The stack belongs to cms, so it is not freed here and must not be used after cms is gone.
    STACK_OF(CMS_SignerInfo) *signerInfos = CMS_get0_SignerInfos(cms.get());
    if (!signerInfos || sk_CMS_SignerInfo_num(signerInfos) == 0)
        return false;
    for (int c = 0; c < sk_X509_num(listed.get()); ++c) {
        X509 *certificate = sk_X509_value(listed.get(), c);
        for (int s = 0; s < sk_CMS_SignerInfo_num(signerInfos); ++s) {
            // Compares the signer's identifier with the certificate and returns 0 for a match; one
            // match is enough.
            if (CMS_SignerInfo_cert_cmp(sk_CMS_SignerInfo_value(signerInfos, s), certificate) == 0)
                return true;
        }
    }
    return false;
}

} // namespace ZAV
