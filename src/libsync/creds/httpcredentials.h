#pragma once

#include "creds/abstractcredentials.h"
#include "network/accessmanager.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>

class QAuthenticator;

namespace QKeychain {
class Job;
class ReadPasswordJob;
} // namespace QKeychain

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcHttpCredentials)

    class HttpCredentials;

// The network access manager of HTTP credentials: Basic authentication and the client
// certificate on the account's requests.
class TAVRELSYNC_EXPORT HttpCredentialsAccessManager : public AccessManager
{
    Q_OBJECT

public:
    explicit HttpCredentialsAccessManager(const HttpCredentials *cred, QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    // Only the account's own server gets the account's password.
    bool isAccountOrigin(const QUrl &url) const;

    QPointer<const HttpCredentials> _cred;
};

// A user name and password sent with HTTP Basic authentication, optionally with a TLS client
// certificate. The user name lives in the account settings, the secrets in the credential
// store. The desktop and console programs derive the prompt (askFromUser).
class TAVRELSYNC_EXPORT HttpCredentials : public AbstractCredentials
{
    Q_OBJECT
    friend class HttpCredentialsAccessManager;

public:
    // A request with this attribute set to true gets no "Authorization" header.
    static constexpr QNetworkRequest::Attribute DontAddCredentialsAttribute = QNetworkRequest::User;

    HttpCredentials();
    // Ready at once; the bundle is a PKCS#12 file's contents, unpacked with its password.
    HttpCredentials(const QString &user, const QString &password,
                    const QByteArray &clientCertBundle = QByteArray(),
                    const QByteArray &clientCertPassword = QByteArray());

    void setAccount(Account *account) override;
    QString authType() const override;
    QString user() const override;
    QString password() const override;
    QByteArray laneAuthorization() const override;
    QNetworkAccessManager *createQNAM() const override;
    bool ready() const override;
    void fetchFromKeychain() override;
    bool stillValid(QNetworkReply *reply) override;
    void persist() override;
    void invalidateToken() override;
    void forgetSensitiveData() override;
    bool retryIfNeeded(AbstractNetworkJob *job) override;
    // Whether the user trusts the server's certificate; the console program's prompt knows.
    virtual bool sslIsTrusted() { return false; }

    // Reads the user name from the account settings.
    QString fetchUser();

    QString previousPassword() const { return _previousPassword; }
    QString fetchErrorString() const { return _fetchErrorString; }
    QSslCertificate clientSslCertificate() const { return _clientSslCertificate; }
    QSslKey clientSslKey() const { return _clientSslKey; }

protected:
    void slotAuthentication(QNetworkReply *reply, QAuthenticator *authenticator);

    void fetchFromKeychainHelper();
    void deleteOldKeychainEntries();
    // An unavailable store is never retried later here.
    bool keychainUnavailableRetryLater(QKeychain::ReadPasswordJob *job);
    bool unpackClientCertBundle();

    QString _user;
    QString _password;
    QString _previousPassword;
    QString _fetchErrorString;
    bool _ready = false;
    QByteArray _clientCertBundle;
    QByteArray _clientCertPassword;
    QSslKey _clientSslKey;
    QSslCertificate _clientSslCertificate;
    // True while the store is read under the old entry names, without the account id.
    bool _keychainMigration = false;

private:
    void slotReadClientCertPasswordJobDone(QKeychain::Job *job);
    void slotReadClientCertPEMJobDone(QKeychain::Job *job);
    void slotReadClientKeyPEMJobDone(QKeychain::Job *job);
    void slotReadPasswordFromKeychain();
    void slotReadJobDone(QKeychain::Job *job);
    void slotWriteClientCertPEMJobDone(QKeychain::Job *job);
    void slotWriteClientKeyPEMJobDone(QKeychain::Job *job);
    void slotWritePasswordToKeychain();
    void slotWriteJobDone(QKeychain::Job *job);

    // The store name of one of this account's entries; `withId` false gives the old form.
    QString entryKey(const QString &name, bool withId) const;
    template<typename StoreJob>
    StoreJob *makeStoreJob(const QString &key);
};

} // namespace ZAV
