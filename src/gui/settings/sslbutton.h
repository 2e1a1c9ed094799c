#pragma once

#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QToolButton>

#include <optional>

class QMenu;

namespace ZAV {

class AccountState;

// The lock button of an account page: its icon and tool tip tell whether the connection to the
// server is encrypted; its menu, built afresh each time it opens, lists the server version, the
// negotiated TLS parameters and the server's certificate chain, each certificate a submenu with
// its details.
class SslButton : public QToolButton
{
    Q_OBJECT

public:
    explicit SslButton(QWidget *parent = nullptr);
    ~SslButton() override;

    // Called by the account page on every change of the account's state.
    void refreshAccountState(AccountState *accountState);

    // The trusted roots the chain is compared with: the system's, unless a test gave others
    // (std::nullopt brings the system's back).
    static void
    setSystemCaCertificatesForTesting(const std::optional<QList<QSslCertificate>> &certificates);

public slots:
    void slotUpdateMenu();

protected:
    void changeEvent(QEvent *event) override;

private:
    // The lock in the colours of the button's palette (white on a dark one).
    void showLock();

    QMenu *makeCertificateMenu(QWidget *parent, const QSslCertificate &cert,
                               const QList<QSslCertificate> &userApproved, int depth,
                               const QList<QSslCertificate> &systemCaCertificates);
    static QString certificateDetailRow(const QString &label, const QString &value);
    static QList<QSslCertificate> systemCaCertificates();

    QPointer<AccountState> _accountState;
    QMenu *_menu;
    QString _lock;
};

} // namespace ZAV
