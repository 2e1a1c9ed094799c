#pragma once

#include "account/account.h"

#include <QLoggingCategory>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcSimpleSslErrorHandler)

// Decides about certificate errors without asking anybody: with --trust every error is
// accepted (for this run only, nothing is stored), otherwise only errors of certificates
// the account approved before.
class SimpleSslErrorHandler : public AbstractSslErrorHandler
{
public:
    bool handleErrors(QList<QSslError> errors, const QSslConfiguration &configuration,
                      QList<QSslCertificate> *certificates, AccountPtr account) override;
};

} // namespace ZAV
