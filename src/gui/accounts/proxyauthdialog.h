#pragma once

#include <QDialog>

#include <memory>

namespace ZAV {

namespace Ui {
class ProxyAuthDialog;
}

// Asks for the user name and password a proxy demands. The proxy authentication handler owns
// the one instance, fills in the proxy's address, opens it and reads the two fields.
class ProxyAuthDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProxyAuthDialog(QWidget *parent = nullptr);
    ~ProxyAuthDialog() override;

    // Shown as plain text: the address comes from the network, not from us.
    void setProxyAddress(const QString &address);
    QString username() const;
    QString password() const;
    // Focus on the user name, both fields empty.
    void reset();

private:
    std::unique_ptr<Ui::ProxyAuthDialog> _ui;
};

} // namespace ZAV
