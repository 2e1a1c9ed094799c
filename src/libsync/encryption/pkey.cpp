/*
 * Manages the lifetime of one EVP_PKEY and the ways to get one. PEM bytes are written into a
 * temporary Bio and parsed from there, while generate() takes its key from a prepared context.
 * Each way ends in the private constructor, which takes ownership, or in a null key.
 */
#include "encryption/pkey.h"

#include "encryption/bio.h"
#include "encryption/pkeyctx.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <utility>

namespace ZAV {

PKey::~PKey()
{
    EVP_PKEY_free(_pkey);
}

PKey::PKey(PKey &&other) noexcept
    : _pkey(std::exchange(other._pkey, nullptr))
{ }

PKey &PKey::operator=(PKey &&other) noexcept
{
    if (this != &other) {
        // The old key must go first, or taking over the other pointer would leak it.
        EVP_PKEY_free(_pkey);
        _pkey = std::exchange(other._pkey, nullptr);
    }
    return *this;
}

PKey PKey::readPrivateKey(Bio &bio)
{
    return PKey(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
}

PKey PKey::readPublicKey(Bio &bio)
{
    return PKey(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
}

PKey PKey::readPrivateKey(const QByteArray &pem)
{
    Bio bio;
    if (pem.isEmpty() || !bio.write(pem))
        return {};
    return readPrivateKey(bio);
}

PKey PKey::readPublicKey(const QByteArray &pem)
{
    Bio bio;
    if (pem.isEmpty() || !bio.write(pem))
        return {};
    return readPublicKey(bio);
}

PKey PKey::generate(PKeyCtx &ctx)
{
    EVP_PKEY *pkey = nullptr;
    if (!ctx || EVP_PKEY_keygen(ctx, &pkey) <= 0) {
        EVP_PKEY_free(pkey);
        return {};
    }
    return PKey(pkey);
}

} // namespace ZAV
