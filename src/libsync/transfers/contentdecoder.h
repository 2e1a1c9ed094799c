#pragma once

#include "tavrelsynclib.h"

#include <QByteArray>

#include <memory>

namespace ZAV {

// Decodes an HTTP body sent with a content encoding ("gzip" or "deflate") piece by piece,
// as it arrives, so that its caller can count and bound what the body expands to.
class TAVRELSYNC_EXPORT ContentDecoder
{
public:
    // Null for an encoding it does not read; for no encoding or "identity" too, as there
    // is nothing to decode then.
    static std::unique_ptr<ContentDecoder> create(const QByteArray &contentEncoding);
    // Whether the body needs no decoding.
    static bool isIdentity(const QByteArray &contentEncoding);
    ~ContentDecoder();

    ContentDecoder(const ContentDecoder &) = delete;
    ContentDecoder &operator=(const ContentDecoder &) = delete;

    enum class Result { Decoded, TooLarge, Broken };

    // The decoded bytes of the next piece of the body, at most `limit` of them (a negative
    // limit: no limit). Decoding stops as soon as the piece turns out to expand beyond the
    // limit.
    Result decode(const QByteArray &piece, qint64 limit, QByteArray *decoded);
    // Whether the encoded stream has ended.
    bool atEnd() const;

private:
    struct Private;
    explicit ContentDecoder(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace ZAV
