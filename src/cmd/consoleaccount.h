#pragma once

#include "account/account.h"
#include "consoleoptions.h"

#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <optional>

namespace ZAV {

// The server URL as given on the command line: one trailing "/" or "\" dropped, then read
// the way a user types an address.
QUrl consoleServerUrl(const QString &text);

// Whether the URL's path names a WebDAV folder ("/dav" or "/webdav" anywhere, in any case):
// the program wants the server's base address, not a WebDAV URL.
bool namesWebDavPath(const QUrl &url);

// The URL with "tessel" in its scheme read as "http", so "tessels" means "https".
QUrl withConsoleScheme(QUrl url);

// A "scheme:host:port" proxy value as an HTTP proxy; nothing unless it has exactly three
// parts.
std::optional<QNetworkProxy> parseConsoleProxy(const QString &value);

struct ConsoleLogin
{
    QString user;
    QString password;
};

// The login for the server: the URL's own user information, then the options, then the
// netrc file (with -n; an empty name is the one in the home folder), then, when the
// options allow it, the console for whatever is still missing.
ConsoleLogin resolveConsoleLogin(const QUrl &url, const ConsoleOptions &options,
                                 const QString &netrcFileName = QString());

// The account the console program synchronises with, set up from the options.
struct ConsoleAccount
{
    enum Status {
        Ready,
        // The URL names a WebDAV path; the refusal is written already.
        WebDavUrlRefused,
    };

    Status status = Ready;
    AccountPtr account;
    // Without user name and password: the account's URL and part of the journal's name.
    QUrl url;
    QString user;
};

// Builds the account, its console credentials and certificate decisions, and the proxy.
// A proxy value it cannot read ends the process.
ConsoleAccount setUpConsoleAccount(const ConsoleOptions &options);

// The lines written to standard error when the server URL names a WebDAV path.
QByteArray webDavUrlRefusalText();

} // namespace ZAV
