/*
 * Shows a proxy's address and takes a user name and password for it. The caller sets the address,
 * and after the dialog is accepted reads the two entries, which stay in the fields until reset()
 * or the next edit.
 */
#include "accounts/proxyauthdialog.h"
#include "ui_proxyauthdialog.h"

#include <QPushButton>

namespace ZAV {

ProxyAuthDialog::ProxyAuthDialog(QWidget *parent)
    : QDialog(parent)
    , _ui(std::make_unique<Ui::ProxyAuthDialog>())
{
    _ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The button box creates these buttons itself, so their object names are set here, after
    // setupUi().
    _ui->buttonBox->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    _ui->buttonBox->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(_ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

ProxyAuthDialog::~ProxyAuthDialog() = default;

void ProxyAuthDialog::setProxyAddress(const QString &address)
{
    _ui->proxyAddress->setText(address);
}

QString ProxyAuthDialog::username() const
{
    return _ui->usernameEdit->text();
}

QString ProxyAuthDialog::password() const
{
    return _ui->passwordEdit->text();
}

// Readies the same dialog for another round; the proxy address stays as it was.
void ProxyAuthDialog::reset()
{
    _ui->usernameEdit->setFocus();
    _ui->usernameEdit->clear();
    _ui->passwordEdit->clear();
}

} // namespace ZAV
