#pragma once

#include "account/account.h"

#include <QDialog>
#include <QList>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslError>

class QCheckBox;
class QDialogButtonBox;
class QGridLayout;
class QTextBrowser;
class QTextDocument;

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcSslErrorDialog)

// Lists the certificates of a connection that the account does not trust yet, with their
// errors, subject, fingerprints, validity and issuer, and asks whether to trust them.
class SslErrorDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SslErrorDialog(AccountPtr account, QWidget *parent = nullptr);
    ~SslErrorDialog() override;

    // True when no error needs the user's decision; otherwise the report is ready to show.
    bool checkFailingCertificates(const QList<QSslError> &errors);
    bool trustConnection();
    QList<QSslCertificate> unknownCertificates() const;

    // The HTML block of one certificate in the report.
    QString certificateDetailsHtml(const QSslCertificate &cert) const;

private:
    void keepErrorsReadable(QTextDocument *doc);
    void fitHeightToReport();
    void setupForm();

    bool _allTrusted = false;
    QList<QSslCertificate> _unknownCerts;
    QGridLayout *_gridLayout = nullptr;
    QCheckBox *_cbTrustConnect = nullptr;
    QDialogButtonBox *_dialogButtonBox = nullptr;
    QTextBrowser *_tbErrors = nullptr;
    AccountPtr _account;
};

} // namespace ZAV
