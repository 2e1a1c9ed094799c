#pragma once

#include "encryption/halvixsslcertificate.h"
#include "encryption/pkey.h"
#include "tavrelsynclib.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

namespace QKeychain {
class Job;
}

namespace ZAV {

class Account;
using AccountPtr = QSharedPointer<Account>;
class PassphraseProvider;

// The base path of the server's encryption API for the account: "v2" from API version 2.0
// on, "v1" below (and for a null account).
TAVRELSYNC_EXPORT QString e2eeBaseUrl(const AccountPtr &account);

// The end-to-end encryption identity of one account: the RSA key pair, the certificate the
// server issued for the public key, and the mnemonic whose key protects the server's copy of
// the private key. It loads the identity from the credential store, restores it from the
// server with the mnemonic the user types, or creates and registers a new one; it forgets it
// on request and after every failed step. The account holds it by value, so it lives and
// dies with the account and has no parent.
class TAVRELSYNC_EXPORT ClientSideEncryption : public QObject
{
    Q_OBJECT

public:
    // How often one run accepts a certificate that fails the check against the server's key
    // and fetches it again, before it gives up.
    static constexpr int maxServerKeyCheckFailures = 3;

    ClientSideEncryption();
    ~ClientSideEncryption() override;

    QByteArray privateKey() const { return _privateKey; }
    QSslKey publicKey() const { return _publicKey; }
    QSslCertificate certificate() const { return _certificate; }
    QString mnemonic() const { return _mnemonic; }

    // Who asks the user for the passphrase when the private key comes from the server.
    // Without one the user is never asked (as when the account does not allow it).
    void setPassphraseProvider(std::shared_ptr<PassphraseProvider> provider);

    // A detached CMS signature (DER) of the data, made with the own certificate and key;
    // empty on failure.
    QByteArray generateSignatureCryptographicMessageSyntax(const QByteArray &data) const;
    // Whether the signature is valid for the data and was made with the key of one of the
    // certificates (PEM) listed. A signature whose embedded certificate only names a listed
    // one, but carries another key, does not count.
    bool verifySignatureCryptographicMessageSyntax(const QByteArray &cmsContent,
                                                   const QByteArray &data,
                                                   const QList<QByteArray> &certificatePem) const;

    // The server's public key, known once it proved itself on the own certificate (it is the
    // key that signed it); empty before and after the own certificate changed.
    QByteArray serverPublicKey() const;
    // Whether the certificate names the user and was signed with the server's key (known
    // through fetchServerPublicKey); false while that key is not known.
    bool certificateIssuedByServer(const QSslCertificate &certificate, const QString &userId) const;

    // Whether any of the private key, the certificate and the mnemonic is still held.
    bool sensitiveDataRemaining() const;

    // Forgets a public key held without its private key (an identity that could not be
    // restored), so that the account counts as one without keys, not as one whose keys are
    // half there. Owners that never ask for the mnemonic (the console program) use it.
    void forgetPublicKeyWithoutPrivateKey();

public slots:
    // A call while a run goes on does not start a second one (two would each make a key pair):
    // the run ends first and, when it left the account without keys, runs once more for the
    // later call, which may allow what the first did not. One finish is announced for both.
    void initialize(const ZAV::AccountPtr &account);
    void forgetSensitiveData(const ZAV::AccountPtr &account);

    // Makes the server's public key known (serverPublicKey), asking the server unless it is
    // known already. Ends with serverPublicKeyFetched, always from the event loop; calls made
    // while the request runs share its answer.
    void fetchServerPublicKey(const ZAV::AccountPtr &account);

    // Other users' certificates. Each call brings exactly one of the signals below; a
    // certificate is taken only when it names the user and the server's key signed it.
    void getUsersPublicKeyFromServer(const ZAV::AccountPtr &account, const QStringList &userIds);
    void fetchCertificateFromKeyChain(const ZAV::AccountPtr &account, const QString &userId);
    void writeCertificate(const ZAV::AccountPtr &account, const QString &userId,
                          const QSslCertificate &certificate);

signals:
    void initializationFinished(bool isNewMnemonicGenerated = false);
    void sensitiveDataForgotten();
    void privateKeyDeleted();
    void certificateDeleted();
    void mnemonicDeleted();
    void publicKeyDeleted();
    void certificateFetchedFromKeychain(const QSslCertificate &certificate);
    void certificatesFetchedFromServer(const QHash<QString, ZAV::HalvixSslCertificate> &results);
    void certificateWriteComplete(const QSslCertificate &certificate);
    // The server's public key; empty when the server gave none, or one that did not sign the
    // own certificate.
    void serverPublicKeyFetched(const QByteArray &serverPublicKey);

private slots:
    void publicCertificateFetched(QKeychain::Job *incoming);
    void publicKeyFetched(QKeychain::Job *incoming);
    void privateKeyFetched(QKeychain::Job *incoming);
    void mnemonicKeyFetched(QKeychain::Job *incoming);
    void publicKeyFetchedForUserId(QKeychain::Job *incoming);

    void handlePrivateKeyDeleted(const QKeychain::Job *incoming);
    void handleCertificateDeleted(const QKeychain::Job *incoming);
    void handleMnemonicDeleted(const QKeychain::Job *incoming);
    void handlePublicKeyDeleted(const QKeychain::Job *incoming);

private:
    // Loading from the credential store.
    void fetchCertificateFromKeyChain(const AccountPtr &account);
    void fetchPublicKeyFromKeyChain(const AccountPtr &account);
    void fetchPrivateKeyFromKeyChain(const AccountPtr &account);
    void fetchMnemonicFromKeyChain(const AccountPtr &account);
    void checkServerHasSavedKeys(const AccountPtr &account);

    // Writing the own identity.
    void writePrivateKey(const AccountPtr &account);
    void writeCertificate(const AccountPtr &account);
    // Stores the mnemonic; a failed write ends the run, a successful one goes on with next.
    void writeMnemonic(const AccountPtr &account, std::function<void()> next);

    // Forgetting. whenDone runs once every deletion has ended, whatever its outcome, so that a
    // step that goes on from there never sees (or has cleared under it) what was forgotten.
    void forgetSensitiveData(const AccountPtr &account, std::function<void()> whenDone);
    void checkAllSensitiveDataDeleted();
    void failedToInitialize(const AccountPtr &account);
    // Every end of a run comes here.
    void finishInitialization(bool isNewMnemonicGenerated);

    // Restoring from the server.
    void getPublicKeyFromServer(const AccountPtr &account);
    // After a signing request the private key is uploaded; on every other way here it comes
    // from the server, also while a forgotten key is still being deleted from memory.
    enum class AfterKeyCheck { DownloadPrivateKey, UploadPrivateKey };
    void fetchAndValidatePublicKeyFromServer(const AccountPtr &account,
                                             AfterKeyCheck next
                                             = AfterKeyCheck::DownloadPrivateKey);
    bool checkServerPublicKeyValidity(const QByteArray &serverPublicKeyString) const;
    // Keeps the key as the server's when it signed the own certificate; false otherwise.
    bool keepServerPublicKey(const QByteArray &serverPublicKeyString);
    void getPrivateKeyFromServer(const AccountPtr &account);
    void decryptPrivateKey(const AccountPtr &account, const QByteArray &key);
    bool checkPublicKeyValidity(const AccountPtr &account) const;

    // Creating and registering a new identity.
    void generateKeyPair(const AccountPtr &account);
    std::pair<QByteArray, PKey> generateCSR(const AccountPtr &account, PKey keyPair,
                                            PKey privateKey);
    void generateMnemonic();
    void writeKeyPair(const AccountPtr &account, PKey keyPair, const QByteArray &csrContent);
    void sendSignRequestCSR(const AccountPtr &account, PKey keyPair, const QByteArray &csrContent);
    void encryptPrivateKey(const AccountPtr &account);

    // Other users' certificates, once the server's key is known.
    void takeUsersCertificates(const AccountPtr &account, const QStringList &userIds,
                               const QJsonObject &publicKeys);

    QByteArray _privateKey;
    QSslKey _publicKey;
    QSslCertificate _certificate;
    QString _mnemonic;

    std::shared_ptr<PassphraseProvider> _passphraseProvider;
    int _serverKeyCheckFailures = 0;
    // The server's key and the digest of the own certificate it was checked against.
    QByteArray _serverPublicKey;
    QByteArray _serverPublicKeyCheckedFor;
    bool _serverPublicKeyRequested = false;
    bool _initializing = false;
    QWeakPointer<Account> _initializeAgainFor;
};

} // namespace ZAV
