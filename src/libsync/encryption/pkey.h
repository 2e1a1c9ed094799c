#pragma once

#include "tavrelsynclib.h"

#include <QByteArray>

#include <openssl/types.h>

namespace ZAV {

class Bio;
class PKeyCtx;

// Owns one OpenSSL key. Move-only: a move hands the key over and leaves the source null.
// A null key stays null; the conversion then gives null and nothing is freed.
class TAVRELSYNC_EXPORT PKey
{
public:
    PKey() = default;
    ~PKey();
    PKey(PKey &&other) noexcept;
    PKey &operator=(PKey &&other) noexcept;
    PKey(const PKey &) = delete;
    PKey &operator=(const PKey &) = delete;

    // A PEM private key (no password); null when the text is not one.
    static PKey readPrivateKey(Bio &bio);
    // A PEM public key (SubjectPublicKeyInfo); null when the text is not one.
    static PKey readPublicKey(Bio &bio);
    // The same from bytes.
    static PKey readPrivateKey(const QByteArray &pem);
    static PKey readPublicKey(const QByteArray &pem);
    // A new key from a key-generation context that is set up; null when generation fails.
    static PKey generate(PKeyCtx &ctx);

    bool isNull() const { return _pkey == nullptr; }
    operator EVP_PKEY *() const { return _pkey; }

private:
    explicit PKey(EVP_PKEY *pkey)
        : _pkey(pkey)
    { }

    EVP_PKEY *_pkey = nullptr;
};

} // namespace ZAV
