#pragma once

#include "account/account.h"
#include "accounts/termsofservicechecker.h"

#include <QExplicitlySharedDataPointer>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QJsonDocument;
class QNetworkReply;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcConnectionValidator)

class AccountState;
using AccountStatePtr = QExplicitlySharedDataPointer<AccountState>;
class UserInfo;

// Answers once whether the program can work with an account's server now, and if not, why.
// The full check walks proxy, redirect probe, status document, an authenticated request,
// capabilities, terms of service, the user's record and the encryption set-up; the
// authentication check only the authenticated request. Deletes itself after reporting.
class ConnectionValidator : public QObject
{
    Q_OBJECT

public:
    enum Status {
        Undefined = 0,
        Connected = 1,
        NotConfigured = 2,
        ServerVersionMismatch = 3,
        CredentialsNotReady = 4,
        CredentialsWrong = 5,
        SslError = 6,
        StatusNotFound = 7,
        StatusRedirect = 8,
        ServiceUnavailable = 9,
        MaintenanceMode = 10,
        Timeout = 11,
        NeedToSignTermsOfService = 12,
    };
    Q_ENUM(Status)

    static constexpr int timeoutToUseMsec = 57000;

    explicit ConnectionValidator(AccountStatePtr accountState,
                                 const QStringList &previousErrors = QStringList(),
                                 QObject *parent = nullptr);
    ~ConnectionValidator() override;

    // Whether an account may move from one server URL to another that the server named: the
    // same host, and never from https to http. Credentials follow the account URL.
    static bool isAcceptableUrlMove(const QUrl &from, const QUrl &to);

public slots:
    void checkServerAndAuth();
    void systemProxyLookupDone(const QNetworkProxy &proxy);
    void checkAuthentication();

signals:
    void connectionResult(ZAV::ConnectionValidator::Status status, const QStringList &errors);

protected slots:
    void slotCheckRedirectCostFreeUrl();
    void slotCheckServerAndAuth();
    void slotCheckRedirectCostFreeUrlFinished(int statusCode);
    void slotStatusFound(const QUrl &url, const QJsonObject &info);
    void slotNoStatusFound(QNetworkReply *reply);
    void slotJobTimeout(const QUrl &url);
    void slotAuthFailed(QNetworkReply *reply);
    void slotAuthSuccess();
    void slotCapabilitiesRecieved(const QJsonDocument &json);
    void slotUserFetched(ZAV::UserInfo *userInfo);
    void termsOfServiceCheckDone();

private:
    void reportResult(Status status);
    void reportConnected();
    bool setAndCheckServerVersion(const QString &version);

    QStringList _previousErrors;
    QStringList _errors;
    AccountStatePtr _accountState;
    AccountPtr _account;
    TermsOfServiceChecker _termsOfServiceChecker;
    bool _isCheckingServerAndAuth = false;
    bool _reported = false;
};

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::ConnectionValidator::Status)
