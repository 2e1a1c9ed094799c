#include "transfers/contentdecoder.h"

#include <zlib.h>

namespace ZAV {

namespace {

// 15 window bits; 16 more read a gzip wrapper, 32 more detect gzip or zlib by the header,
// the negative form reads a bare deflate stream.
constexpr int gzipWindow = 15 + 16;
constexpr int zlibOrGzipWindow = 15 + 32;
constexpr int rawDeflateWindow = -15;

} // namespace

struct ContentDecoder::Private
{
    z_stream stream{};
    bool initialised = false;
    bool ended = false;
    // "deflate" is sent both with and without the zlib wrapper: the first bytes tell.
    bool mayBeRaw = false;
    bool anyOutput = false;

    bool init(int windowBits)
    {
        if (initialised)
            inflateEnd(&stream);
        stream = z_stream{};
        initialised = inflateInit2(&stream, windowBits) == Z_OK;
        return initialised;
    }

    ~Private()
    {
        if (initialised)
            inflateEnd(&stream);
    }
};

bool ContentDecoder::isIdentity(const QByteArray &contentEncoding)
{
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    return encoding.isEmpty() || encoding == "identity";
}

std::unique_ptr<ContentDecoder> ContentDecoder::create(const QByteArray &contentEncoding)
{
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    auto d = std::make_unique<Private>();
    if (encoding == "gzip" || encoding == "x-gzip") {
        if (!d->init(gzipWindow))
            return nullptr;
    } else if (encoding == "deflate") {
        if (!d->init(zlibOrGzipWindow))
            return nullptr;
        d->mayBeRaw = true;
    } else {
        return nullptr;
    }
    return std::unique_ptr<ContentDecoder>(new ContentDecoder(std::move(d)));
}

ContentDecoder::ContentDecoder(std::unique_ptr<Private> d)
    : d(std::move(d))
{ }

ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::atEnd() const
{
    return d->ended;
}

ContentDecoder::Result ContentDecoder::decode(const QByteArray &piece, qint64 limit,
                                              QByteArray *decoded)
{
    decoded->clear();
    if (piece.isEmpty())
        return Result::Decoded;
    if (d->ended)
        return Result::Broken; // bytes after the end of the stream

    d->stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.constData()));
    d->stream.avail_in = uInt(piece.size());
    char buffer[16 * 1024];
    do {
        d->stream.next_out = reinterpret_cast<Bytef *>(buffer);
        d->stream.avail_out = sizeof(buffer);
        const int result = inflate(&d->stream, Z_NO_FLUSH);
        if (result == Z_DATA_ERROR && d->mayBeRaw && !d->anyOutput) {
            // Not wrapped after all: read the piece again as a bare deflate stream.
            d->mayBeRaw = false;
            if (!d->init(rawDeflateWindow))
                return Result::Broken;
            return decode(piece, limit, decoded);
        }
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return Result::Broken;
        const qsizetype produced = qsizetype(sizeof(buffer) - d->stream.avail_out);
        if (produced > 0) {
            d->anyOutput = true;
            d->mayBeRaw = false;
            // Stops as soon as it is too much: a small piece may expand without end.
            if (limit >= 0 && decoded->size() + produced > limit)
                return Result::TooLarge;
            decoded->append(buffer, produced);
        }
        if (result == Z_STREAM_END)
            d->ended = true;
        else if (result == Z_BUF_ERROR && produced == 0)
            break; // it needs more of the body
    } while (!d->ended && (d->stream.avail_in > 0 || d->stream.avail_out == 0));
    return Result::Decoded;
}

} // namespace ZAV
