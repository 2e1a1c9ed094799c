/*
 * Ties the lifetime of one EVP_PKEY_CTX to an object; a move leaves null behind, which the
 * destructor may free without effect.
 */
#include "encryption/pkeyctx.h"

#include <openssl/evp.h>

#include <utility>

namespace ZAV {

PKeyCtx::PKeyCtx(int id, ENGINE *engine)
    : _ctx(EVP_PKEY_CTX_new_id(id, engine))
{ }

// A null key gives a null context without calling OpenSSL.
PKeyCtx::PKeyCtx(EVP_PKEY *key, ENGINE *engine)
    : _ctx(key ? EVP_PKEY_CTX_new(key, engine) : nullptr)
{ }

PKeyCtx::~PKeyCtx()
{
    EVP_PKEY_CTX_free(_ctx);
}

PKeyCtx::PKeyCtx(PKeyCtx &&other) noexcept
    : _ctx(std::exchange(other._ctx, nullptr))
{ }

PKeyCtx &PKeyCtx::operator=(PKeyCtx &&other) noexcept
{
    if (this != &other) {
        EVP_PKEY_CTX_free(_ctx);
        _ctx = std::exchange(other._ctx, nullptr);
    }
    return *this;
}

} // namespace ZAV
