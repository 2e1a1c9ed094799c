/*
 * Packs and unpacks gzip data with zlib, entirely in memory. Both functions keep their state in a
 * local z_stream and grow the result by one fixed step per zlib call, then trim it to what was
 * really written. Neither shares anything with the other, but what compress() returns is valid
 * input for decompress().
 */
#include "encryption/gzip.h"

#include <zlib.h>

namespace ZAV::Gzip {

namespace {

// zlib's window bits for the gzip wrapper (15 plus 16).
constexpr int gzipWindowBits = 15 + 16;
constexpr int step = 16 * 1024;

} // namespace

// Empty data still gives a gzip stream with header and trailer, so an empty result can only mean
// failure.
QByteArray compress(const QByteArray &data)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzipWindowBits, 8,
                     Z_DEFAULT_STRATEGY)
        != Z_OK)
        return {};
    QByteArray output;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    int result = Z_OK;
    do {
        // The write position is worked out again each round because resize() may move the buffer.
        const auto used = output.size();
        output.resize(used + step);
        stream.next_out = reinterpret_cast<Bytef *>(output.data() + used);
        stream.avail_out = step;
        // With Z_FINISH, a result of Z_OK or Z_BUF_ERROR means the step was too small and more
        // room is needed; Z_STREAM_END ends the loop.
        result = deflate(&stream, Z_FINISH);
        output.resize(used + step - qsizetype(stream.avail_out));
    } while (result == Z_OK || result == Z_BUF_ERROR);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? output : QByteArray();
}

bool decompress(const QByteArray &gzipData, QByteArray *output)
{
    output->clear();
    if (gzipData.isEmpty())
        return false;
    z_stream stream{};
    if (inflateInit2(&stream, gzipWindowBits) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gzipData.constData()));
    stream.avail_in = uInt(gzipData.size());
    int result = Z_OK;
    while (true) {
        const auto used = output->size();
        output->resize(used + step);
        stream.next_out = reinterpret_cast<Bytef *>(output->data() + used);
        stream.avail_out = step;
        result = inflate(&stream, Z_NO_FLUSH);
        // For 40000 clear bytes the size goes 16384, 32768, then 32768 + 16384 - 9152 = 40000.
        output->resize(used + step - qsizetype(stream.avail_out));
        if (result == Z_STREAM_END) {
            // Another member may follow, as gzip writes when streams are concatenated.
            if (stream.avail_in == 0)
                break;
            // The reset keeps the input position, so the next round reads on where this member
            // ended.
            if (inflateReset(&stream) != Z_OK)
                break;
            continue;
        }
        if (result != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) {
            // A damaged stream, or input that ends before the stream does.
            result = result == Z_OK ? Z_DATA_ERROR : result;
            break;
        }
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) {
        // Drops what was unpacked before the error, so the caller never sees partial content.
        output->clear();
        return false;
    }
    return true;
}

} // namespace ZAV::Gzip
