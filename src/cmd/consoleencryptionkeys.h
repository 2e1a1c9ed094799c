#pragma once

#include "account/account.h"

#include <chrono>

namespace ZAV {

// Loads the account's end-to-end encryption identity from the credential store, awaited in a
// nested event loop, when the server offers end-to-end encryption. The console never creates
// an identity and never asks for the mnemonic: without a stored identity the account has no
// keys, and its encrypted folders are left out of the runs with a clear error. True when the
// account holds its keys afterwards.
bool loadConsoleEncryptionKeys(const AccountPtr &account,
                               std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace ZAV
