#pragma once

#include "tavrelsynclib.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcCredentials)

    class Account;
class AbstractNetworkJob;

// How an account authenticates: the kind of authentication, the user and the secret, the
// network access manager that puts them on every request, and the secret's life in the
// credential store. An account owns exactly one credentials object at a time.
class TAVRELSYNC_EXPORT AbstractCredentials : public QObject
{
    Q_OBJECT

public:
    explicit AbstractCredentials(QObject *parent = nullptr);

    // Binds the credentials to their account; allowed once per object.
    virtual void setAccount(Account *account);

    // The short name of the authentication kind; credential settings are prefixed with it.
    virtual QString authType() const = 0;
    virtual QString user() const = 0;
    virtual QString password() const = 0;
    // A new manager without parent; the caller owns it from then on.
    virtual QNetworkAccessManager *createQNAM() const = 0;
    // True when the secret is known and requests can be sent.
    virtual bool ready() const = 0;
    // Loads the secret asynchronously; fetched() follows whatever the outcome.
    virtual void fetchFromKeychain() = 0;
    // Asks the user; asked() follows once the user answered.
    virtual void askFromUser() = 0;
    // False when the finished reply shows that the server refused the credentials.
    virtual bool stillValid(QNetworkReply *reply) = 0;
    // Writes the credentials to the account settings and the credential store.
    virtual void persist() = 0;
    // Forgets the secret and removes it from the store, so it must be fetched or asked again.
    virtual void invalidateToken() = 0;
    // Forgets everything secret (signing out).
    virtual void forgetSensitiveData() = 0;
    // True when the credentials re-sent the failed job themselves.
    virtual bool retryIfNeeded(AbstractNetworkJob *job);
    // The Authorization header with which another manager (a transfer lane) may send the
    // account's requests to its server; empty where only the account's own manager can (other
    // kinds of credentials, a client certificate, no secret yet).
    virtual QByteArray laneAuthorization() const { return {}; }

    bool wasFetched() const { return _wasFetched; }
    Account *account() const { return _account; }

    // The name of a credential-store entry of an account: "<app>_<user>:<url>/[:<id>]".
    // Empty (with a warning) when the URL or the user is empty.
    static QString keychainKey(const QString &url, const QString &user, const QString &accountId);

signals:
    void fetched();
    void asked();

protected:
    Account *_account = nullptr;
    bool _wasFetched = false;
};

} // namespace ZAV
