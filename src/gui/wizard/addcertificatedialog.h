#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace ZAV {

namespace Ui {
class AddCertificateDialog;
}

// Asks for a PKCS#12 file with a client certificate and its key, and the file's password.
class AddCertificateDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AddCertificateDialog(QWidget *parent = nullptr);
    ~AddCertificateDialog() override;

    QString certificatePath() const;
    QString certificatePassword() const;
    void resetFields();
    void showErrorMessage(const QString &message);

private slots:
    void on_pushButtonBrowseCertificate_clicked();

private:
    std::unique_ptr<Ui::AddCertificateDialog> _ui;
};

} // namespace ZAV
