#pragma once

#include "account/account.h"

namespace ZAV {

// What the three requests before a run found out.
enum class ServerCheckResult {
    Passed,
    // The status request failed on the network.
    StatusFailed,
    // The server says it is in maintenance mode.
    Maintenance,
    // The capabilities request failed on the network.
    CapabilitiesFailed,
};

// Asks the server for its status, its capabilities and the user, one after the other, each
// awaited in a nested event loop, and stores the answers in the account: server version,
// capabilities, user id and display name. A status request that times out counts as
// passed; the user request never fails the checks. A server whose status says it is in
// maintenance mode is not asked further: nothing is to be synced against it now.
ServerCheckResult runServerChecks(const AccountPtr &account);

} // namespace ZAV
