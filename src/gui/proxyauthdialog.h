#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace ZAV {

// Asks for the user name and password a proxy demands.
class ProxyAuthDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProxyAuthDialog(QWidget *parent = nullptr);
    ~ProxyAuthDialog() override;

    void setProxyAddress(const QString &address);
    QString username() const;
    QString password() const;
    // Focus on the user name, both fields empty.
    void reset();

private:
    QLabel *_proxyAddress;
    QLineEdit *_usernameEdit;
    QLineEdit *_passwordEdit;
};

} // namespace ZAV
