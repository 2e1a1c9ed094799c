#include "accounts/ssldialogerrorhandler.h"

#include "accounts/sslerrordialog.h"

namespace ZAV {

SslDialogErrorHandler::~SslDialogErrorHandler() = default;

void SslDialogErrorHandler::aboutToAsk(const QList<QSslError> &, const AccountPtr &) { }

bool SslDialogErrorHandler::handleErrors(QList<QSslError> errors, const QSslConfiguration &conf,
                                         QList<QSslCertificate> *certs, AccountPtr account)
{
    Q_UNUSED(conf)
    if (!certs) {
        qCCritical(lcSslErrorDialog) << "Certs parameter required but is NULL!";
        return false;
    }

    SslErrorDialog dialog(account);
    if (dialog.checkFailingCertificates(errors)) {
        *certs = dialog.unknownCertificates();
        return true;
    }
    aboutToAsk(errors, account);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (!dialog.trustConnection())
        return false;
    *certs = dialog.unknownCertificates();
    return true;
}

} // namespace ZAV
