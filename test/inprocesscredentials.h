#pragma once

#include "creds/dummycredentials.h"

#include <QByteArray>
#include <QString>

namespace FakeServer {
class FakeServerHandler;
}

// Credentials of a user of the test server in process: every network access manager they
// make answers through the server's handler (no sockets) and sends the user's login with
// every request.
class InProcessCredentials : public ZAV::DummyCredentials
{
public:
    InProcessCredentials(FakeServer::FakeServerHandler *handler, const QString &user,
                         const QString &password);
    QNetworkAccessManager *createQNAM() const override;

private:
    FakeServer::FakeServerHandler *_handler;
    QByteArray _authorization;
};
