#include "wizard/addcertificatedialog.h"
#include "ui_addcertificatedialog.h"

#include <QFileDialog>

namespace ZAV {

AddCertificateDialog::AddCertificateDialog(QWidget *parent)
    : QDialog(parent)
    , _ui(std::make_unique<Ui::AddCertificateDialog>())
{
    // setupUi connects the browse button by its name.
    _ui->setupUi(this);
    connect(_ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    _ui->labelErrorCertif->setText(QString());
}

AddCertificateDialog::~AddCertificateDialog() = default;

QString AddCertificateDialog::certificatePath() const
{
    return _ui->lineEditCertificatePath->text();
}

QString AddCertificateDialog::certificatePassword() const
{
    return _ui->lineEditPWDCertificate->text();
}

void AddCertificateDialog::resetFields()
{
    _ui->labelErrorCertif->clear();
    _ui->lineEditCertificatePath->clear();
    _ui->lineEditPWDCertificate->clear();
}

void AddCertificateDialog::showErrorMessage(const QString &message)
{
    _ui->labelErrorCertif->setText(message);
}

void AddCertificateDialog::on_pushButtonBrowseCertificate_clicked()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, tr("Select a certificate"), QString(), tr("Certificate files (*.p12 *.pfx)"));
    _ui->lineEditCertificatePath->setText(fileName);
}

} // namespace ZAV
