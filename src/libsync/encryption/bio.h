#pragma once

#include "tavrelsynclib.h"

#include <QByteArray>

#include <openssl/types.h>

namespace ZAV {

// Owns one OpenSSL memory buffer, created empty; frees it and all it holds when destroyed.
// Move-only; converts to the raw handle wherever OpenSSL wants one.
class TAVRELSYNC_EXPORT Bio
{
public:
    Bio();
    ~Bio();
    Bio(Bio &&other) noexcept;
    Bio &operator=(Bio &&other) noexcept;
    Bio(const Bio &) = delete;
    Bio &operator=(const Bio &) = delete;

    operator BIO *() const { return _bio; }

    // All bytes waiting in the buffer; they are consumed.
    QByteArray readAll();
    // false when not all bytes went in.
    bool write(const QByteArray &data);

private:
    BIO *_bio = nullptr;
};

} // namespace ZAV
