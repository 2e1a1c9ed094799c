/*
 * Builds the form in code, with the password masked on screen, and returns the typed texts
 * unchanged. A caller sets the address, calls reset() to start with empty fields, runs the dialog
 * and reads both texts once it was accepted. OK and Cancel only close the dialog with their
 * result; neither checks nor clears the fields, so what was typed stays in them until the next
 * reset().
 */
#include "proxyauthdialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ZAV {

ProxyAuthDialog::ProxyAuthDialog(QWidget *parent)
    : QDialog(parent)
    , _proxyAddress(new QLabel(this))
    , _usernameEdit(new QLineEdit(this))
    , _passwordEdit(new QLineEdit(this))
{
    setObjectName(QStringLiteral("ZAV__ProxyAuthDialog"));
    setWindowTitle(tr("Proxy authentication required"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    _proxyAddress->setObjectName(QStringLiteral("proxyAddress"));
    _usernameEdit->setObjectName(QStringLiteral("usernameEdit"));
    _passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    _passwordEdit->setEchoMode(QLineEdit::Password);

    // Created without a parent: addLayout() below hands it to the dialog's main layout, which owns
    // it from then on.
    auto *form = new QFormLayout;
    form->addRow(tr("Proxy:"), _proxyAddress);
    form->addRow(tr("Username:"), _usernameEdit);
    form->addRow(tr("Password:"), _passwordEdit);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("The proxy server needs a username and password."), this));
    layout->addLayout(form);
    layout->addWidget(buttons);
}

ProxyAuthDialog::~ProxyAuthDialog() = default;

void ProxyAuthDialog::setProxyAddress(const QString &address)
{
    _proxyAddress->setText(address);
}

QString ProxyAuthDialog::username() const
{
    return _usernameEdit->text();
}

QString ProxyAuthDialog::password() const
{
    return _passwordEdit->text();
}

void ProxyAuthDialog::reset()
{
    _usernameEdit->setFocus();
    _usernameEdit->clear();
    _passwordEdit->clear();
}

} // namespace ZAV
