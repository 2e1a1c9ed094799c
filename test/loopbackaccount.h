#pragma once

#include "account.h"
#include "fakehttpserver.h"
#include "fakeserverhandler.h"

#include <QSslConfiguration>
#include <QUrl>

#include <memory>
#include <optional>

// A client account on the test server, reached over loopback HTTP through the account's
// own network access manager, so that every request takes the road it takes to a real
// server. The server answers on the test's thread: keep its event loop running (QSignalSpy
// waits do) while a job is under way.
class LoopbackAccount
{
public:
    // The server's default user with its password; an https server when a configuration
    // is given.
    explicit LoopbackAccount(const std::optional<QSslConfiguration> &serverTls = std::nullopt);
    ~LoopbackAccount();

    FakeServer::FakeServerHandler &handler() { return *_handler; }
    FakeServer::FakeHttpServer &server() { return *_server; }
    ZAV::AccountPtr account() const { return _account; }

    // The server's base URL (with the handler's base path at the time of the call).
    QUrl serverUrl() const { return _server->url(); }

    // Hands the server's version and capabilities to the account, as the connection check
    // does, lets the requests the account sends on its own pass (the user's status), and
    // clears the server's request log, so a test sees only its own requests.
    void takeServerState();

    // A further account of a user of this server (the user need not exist).
    ZAV::AccountPtr accountFor(const QString &user, const QString &password) const;

    // An account for a port where nobody listens: every request is refused.
    static ZAV::AccountPtr unreachableAccount();

private:
    std::unique_ptr<FakeServer::FakeServerHandler> _handler;
    std::unique_ptr<FakeServer::FakeHttpServer> _server;
    ZAV::AccountPtr _account;
};
