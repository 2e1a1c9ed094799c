#pragma once

#include "loggedrequest.h"

#include <QList>

namespace FakeServer {
class FakeServerHandler;
}

// The listings of folders (PROPFIND of depth 1) that the server saw, oldest first. The account's
// own connection checks ask for single entries (depth 0) at times of their own choosing, so a
// test that counts the wizards' listings counts these alone.
QList<FakeServer::LoggedRequest> folderListings(const FakeServer::FakeServerHandler &handler);
