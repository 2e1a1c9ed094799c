#pragma once

#include "tavrelsynclib.h"

#include <openssl/types.h>

namespace ZAV {

// Owns one OpenSSL public-key context, made for an algorithm (key generation) or for an
// existing key (encryption, decryption). Move-only; null when OpenSSL refused to make it.
class TAVRELSYNC_EXPORT PKeyCtx
{
public:
    explicit PKeyCtx(int id, ENGINE *engine = nullptr);
    // The key is used, not owned: it must outlive the context.
    explicit PKeyCtx(EVP_PKEY *key, ENGINE *engine = nullptr);
    ~PKeyCtx();
    PKeyCtx(PKeyCtx &&other) noexcept;
    PKeyCtx &operator=(PKeyCtx &&other) noexcept;
    PKeyCtx(const PKeyCtx &) = delete;
    PKeyCtx &operator=(const PKeyCtx &) = delete;

    operator EVP_PKEY_CTX *() const { return _ctx; }

private:
    EVP_PKEY_CTX *_ctx = nullptr;
};

} // namespace ZAV
