#pragma once

#include "accountstate.h"
#include "fakehttpserver.h"
#include "fakeserverhandler.h"

#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// A desktop account on the test server over loopback HTTP (or HTTPS): the server with its
// default user "admin" and one app password for it, and accounts made by the account manager
// with browser-login credentials. The server answers on the test's thread: keep its event
// loop running (QSignalSpy and QTRY_ waits do).
class DesktopAccountServer
{
public:
    explicit DesktopAccountServer(const std::optional<QSslConfiguration> &tls = std::nullopt);
    ~DesktopAccountServer();

    FakeServer::FakeServerHandler &handler() { return *_handler; }
    FakeServer::FakeHttpServer &server() { return *_server; }
    QUrl url() const { return _server->url(); }
    QString login() const { return QStringLiteral("admin"); }
    QString appPassword() const { return _appPassword; }

    // A new account of the account manager's making, not registered: the server's URL, the
    // user, and ready credentials with the password (the app password when none is given).
    ZAV::AccountPtr makeAccount(const QString &password = {}) const;
    // The same, registered with the account manager; under the given account id when it is
    // free (the manager picks one otherwise).
    ZAV::AccountStatePtr addAccount(const QString &password = {},
                                    const QString &accountId = {}) const;

private:
    std::unique_ptr<FakeServer::FakeServerHandler> _handler;
    std::unique_ptr<FakeServer::FakeHttpServer> _server;
    QString _appPassword;
};

// Waits (with the event loop running) until the state is reached; false after the timeout,
// which is long because a check goes through the credential store over D-Bus, slow on a
// loaded machine.
bool waitForState(const ZAV::AccountStatePtr &accountState, ZAV::AccountState::State state,
                  int timeoutMs = 30000);

// Removes every account from the account manager, as the end of a test.
void removeAllAccounts();

// Lets the requests still under way when the tests end finish (each holds its account), so
// that every account made by a server of this kind is gone before the program ends; warns
// about those still held after the timeout.
void waitForAccountsMadeToGo(int timeoutMs = 10000);
