#pragma once

#include "creds/abstractcredentials.h"
#include "network/accessmanager.h"

#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>

class QAuthenticator;
class QNetworkReply;

namespace QKeychain {
class Job;
}

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcWebFlowCredentials)

namespace KeychainChunk {
class ReadJob;
class WriteJob;
} // namespace KeychainChunk

class WebFlowCredentials;
class WebFlowCredentialsDialog;

// The network access manager of web-flow credentials: the app password as Basic
// authorization, and the client certificate, on the account's requests.
class WebFlowCredentialsAccessManager : public AccessManager
{
    Q_OBJECT

public:
    explicit WebFlowCredentialsAccessManager(const WebFlowCredentials *cred,
                                             QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    QPointer<const WebFlowCredentials> _cred;
};

// The credentials of an account connected through the browser login: the login name and the
// app password the server gave out, and an optional client certificate with its key and extra
// CA certificates. Everything secret lives in the credential store; entries of the older key
// form (without the account id) are moved to the current one when found.
class WebFlowCredentials : public AbstractCredentials
{
    Q_OBJECT
    friend class WebFlowCredentialsAccessManager;

public:
    static constexpr int maxCaCertificates = 10;

    WebFlowCredentials();
    WebFlowCredentials(const QString &user, const QString &password,
                       const QSslCertificate &certificate = QSslCertificate(),
                       const QSslKey &key = QSslKey(),
                       const QList<QSslCertificate> &caCertificates = QList<QSslCertificate>());
    ~WebFlowCredentials() override;

    void setAccount(Account *account) override;
    QString authType() const override;
    QString user() const override;
    QString password() const override;
    QByteArray laneAuthorization() const override;
    QNetworkAccessManager *createQNAM() const override;
    bool ready() const override;
    void fetchFromKeychain() override;
    void askFromUser() override;
    bool stillValid(QNetworkReply *reply) override;
    void persist() override;
    void invalidateToken() override;
    void forgetSensitiveData() override;

    QSslCertificate clientCertificate() const { return _clientSslCertificate; }
    QSslKey clientKey() const { return _clientSslKey; }
    QList<QSslCertificate> caCertificates() const { return _clientSslCaCertificates; }
    // The re-login dialog while one is open.
    WebFlowCredentialsDialog *askDialog() const { return _askDialog; }
    // Closes it without an answer, and drops an ask that has not opened it yet.
    void closeAskDialog();

signals:
    // The writes that persist() started have ended (the password write last), whatever
    // their outcome: a program that ends now loses nothing it stored.
    void persisted();

private slots:
    void slotAuthentication(QNetworkReply *reply, QAuthenticator *authenticator);
    void slotFinished(QNetworkReply *reply);
    void slotAskFromUserCredentialsProvided(const QString &user, const QString &pass,
                                            const QString &host);
    void slotAskFromUserCancelled();
    void slotReadClientCertPEMJobDone(ZAV::KeychainChunk::ReadJob *readJob);
    void slotReadClientKeyPEMJobDone(ZAV::KeychainChunk::ReadJob *readJob);
    void slotReadClientCaCertsPEMJobDone(ZAV::KeychainChunk::ReadJob *readJob);
    void slotReadPasswordJobDone(QKeychain::Job *incomingJob);
    void slotWriteClientCertPEMJobDone(ZAV::KeychainChunk::WriteJob *writeJob);
    void slotWriteClientKeyPEMJobDone(ZAV::KeychainChunk::WriteJob *writeJob);
    void slotWriteClientCaCertsPEMJobDone(ZAV::KeychainChunk::WriteJob *writeJob);
    void slotWriteJobDone(QKeychain::Job *job);

private:
    void loadUserSetting();
    void readClientCertPEM();
    void readClientKeyPEM();
    void readSingleClientCaCertPEM();
    void readPassword();
    void writeSingleClientCaCertPEM();
    void writePassword();
    // The user's entry with the account id, or in the older form without it.
    QString passwordKey(bool oldForm) const;
    void removeKeychainEntries(bool oldKeychainEntries);

    QList<QSslCertificate> _clientSslCaCertificatesWriteQueue;
    QString _user;
    QString _password;
    QSslKey _clientSslKey;
    QSslCertificate _clientSslCertificate;
    QList<QSslCertificate> _clientSslCaCertificates;
    bool _ready = false;
    bool _credentialsValid = false;
    bool _keychainMigration = false;
    int _caSlotToRead = 0;
    WebFlowCredentialsDialog *_askDialog = nullptr;
    // The ask that waits for the server's login kind before it opens the dialog.
    QMetaObject::Connection _askConnection;
};

} // namespace ZAV
