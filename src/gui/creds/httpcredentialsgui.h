#pragma once

#include "creds/httpcredentials.h"

#include <QLoggingCategory>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcHttpCredentialsGui)

// User name and password credentials of the desktop program: a new password is asked for in
// a dialog that links to the server's page for app passwords.
class HttpCredentialsGui : public HttpCredentials
{
    Q_OBJECT

public:
    HttpCredentialsGui();
    HttpCredentialsGui(const QString &user, const QString &password,
                       const QByteArray &clientCertBundle = QByteArray(),
                       const QByteArray &clientCertPassword = QByteArray());

    void askFromUser() override;

    // The link to the server's page where app passwords are made; empty for servers before
    // version 11.
    static QString requestAppPasswordText(const Account *account);

private slots:
    void askFromUserAsync();
    void showDialog();
};

} // namespace ZAV
