#include "ssldialogerrorhandler.h"

#include "sslerrordialog.h"

namespace ZAV {

SslDialogErrorHandler::~SslDialogErrorHandler() = default;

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
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (!dialog.trustConnection())
        return false;
    *certs = dialog.unknownCertificates();
    return true;
}

} // namespace ZAV
