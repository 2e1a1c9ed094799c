#pragma once

#include "account/account.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

class QNetworkReply;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcRemoteWipe)

class AccountState;

// Lets the server's administrator order this device to remove an account and its local data.
// When the server refuses the account's login, the credentials hand over the app password,
// and the checker asks the server whether this device is to be wiped. If so, the folder
// manager wipes the account's folders, the account is removed, and once both happened the
// server learns that the wipe succeeded. If not, the user is asked to log in again.
class RemoteWipe : public QObject
{
    Q_OBJECT

public:
    explicit RemoteWipe(AccountPtr account, QObject *parent = nullptr);
    ~RemoteWipe() override;

    // The account state that owns the checker goes: deleted now, or once the report of a
    // wipe has gone out.
    void releaseWhenDone();

    // Replies are given up after this many milliseconds without an answer.
    static constexpr int transferTimeoutMs = 30000;

signals:
    void authorized(ZAV::AccountState *accountState);

public slots:
    void startCheckJobWithAppPassword(const QString &appPassword);

private slots:
    void checkJobSlot();
    void notifyServerSuccessJob(ZAV::AccountState *accountState, bool dataWiped);
    void notifyServerSuccessJobSlot();

private:
    QNetworkReply *post(const QString &path);
    void slotAccountRemoved(ZAV::AccountState *accountState);
    void trySendSuccess();
    bool successReportPending() const;

    AccountPtr _account;
    QString _appPassword;
    bool _accountRemoved = false;
    QNetworkAccessManager _networkManager;
    QPointer<QNetworkReply> _networkReplyCheck;
    QPointer<QNetworkReply> _networkReplySuccess;
    // A wipe was ordered, the account's data wiped, the report of it sent.
    bool _wipeOrdered = false;
    bool _dataWiped = false;
    bool _successSent = false;
    bool _released = false;
    bool _checking = false;
};

} // namespace ZAV
