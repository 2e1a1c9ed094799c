#pragma once

#include "account/account.h"

namespace ZAV {

// The desktop program's answer to TLS errors of an account's requests: certificates the
// account approved pass silently; others are shown to the user, who may trust them.
class SslDialogErrorHandler : public AbstractSslErrorHandler
{
public:
    ~SslDialogErrorHandler() override;
    bool handleErrors(QList<QSslError> errors, const QSslConfiguration &conf,
                      QList<QSslCertificate> *certs, AccountPtr account) override;

protected:
    // Called when the user is about to be asked, before the window shows.
    virtual void aboutToAsk(const QList<QSslError> &errors, const AccountPtr &account);
};

} // namespace ZAV
