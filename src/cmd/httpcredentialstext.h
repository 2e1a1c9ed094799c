#pragma once

#include "creds/httpcredentials.h"

// The console program's credentials: a user name and password from the command line, a
// netrc file or the console, asking again on the console when the server refuses them.
class HttpCredentialsText : public ZAV::HttpCredentials
{
    Q_OBJECT

public:
    HttpCredentialsText(const QString &user, const QString &password);

    // Reads a new password from the console for the same user and stores it.
    void askFromUser() override;

    bool sslIsTrusted() override { return _sslTrusted; }
    // Set when the user trusts the server's certificate (--trust).
    void setSslTrusted(bool isTrusted) { _sslTrusted = isTrusted; }

private:
    bool _sslTrusted = false;
};
