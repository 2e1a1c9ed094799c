/*
 * Answers certificate errors from the account alone: its trustCertificates() flag first, then its
 * approved certificates. Both ways hand the certificate of each error back to the caller.
 */
#include "simplesslerrorhandler.h"

namespace ZAV {

Q_LOGGING_CATEGORY(lcSimpleSslErrorHandler, "brennicdrive.cmd.sslerrorhandler", QtInfoMsg)

bool SimpleSslErrorHandler::handleErrors(QList<QSslError> errors, const QSslConfiguration &,
                                         QList<QSslCertificate> *certificates, AccountPtr account)
{
    if (!account || !certificates) {
        qCDebug(lcSimpleSslErrorHandler) << "account and certs parameters are required!";
        return false;
    }

    if (account->trustCertificates()) {
        for (const auto &error : std::as_const(errors))
            certificates->append(error.certificate());
        return true;
    }

    // Starts true, so an empty error list passes. With A approved and B unknown the answer is
    // false, yet both are appended.
    bool allApproved = true;
    const QList<QSslCertificate> approved = account->approvedCerts();
    for (const auto &error : std::as_const(errors)) {
        // Every certificate is handed back, also after the first unknown one.
        if (!approved.contains(error.certificate()))
            allApproved = false;
        certificates->append(error.certificate());
    }
    return allApproved;
}

} // namespace ZAV
