#include "syncjournaldb.h"
#include "syncjournaldb_p.h"

#include <sqlite3.h>

// The path hash: Bob Jenkins' published 64-bit hash for byte strings (lookup8), level 0.
// Journal rows are keyed by it, so its values are a file format.

namespace ZAV {

namespace {

// clang-format off
inline void mix64(quint64 &a, quint64 &b, quint64 &c)
{
    a -= b; a -= c; a ^= (c >> 43);
    b -= c; b -= a; b ^= (a << 9);
    c -= a; c -= b; c ^= (b >> 8);
    a -= b; a -= c; a ^= (c >> 38);
    b -= c; b -= a; b ^= (a << 23);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 35);
    b -= c; b -= a; b ^= (a << 49);
    c -= a; c -= b; c ^= (b >> 11);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 18);
    c -= a; c -= b; c ^= (b >> 22);
}
// clang-format on

// Little-endian word of up to eight bytes, each placed `shift` bits higher.
inline quint64 word(const unsigned char *k, int count, int shift = 0)
{
    quint64 value = 0;
    for (int i = 0; i < count; ++i)
        value += quint64(k[i]) << (8 * i + shift);
    return value;
}

void parentHash(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (argc != 1) {
        sqlite3_result_null(ctx);
        return;
    }
    // A NULL path hashes like the empty one: a top-level entry's parent.
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int length = text ? sqlite3_value_bytes(argv[0]) : 0;
    int parentLength = 0;
    for (int i = length - 1; i >= 0; --i) {
        if (text[i] == '/') {
            parentLength = i;
            break;
        }
    }
    const quint64 hash = JournalInternal::pathHash(text, parentLength);
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(hash));
}

} // namespace

quint64 JournalInternal::pathHash(const char *data, qsizetype length)
{
    const auto *k = reinterpret_cast<const unsigned char *>(data);
    quint64 a = 0; // level
    quint64 b = 0;
    quint64 c = 0x9e3779b97f4a7c13ULL; // golden ratio
    qsizetype len = length;

    while (len >= 24) {
        a += word(k, 8);
        b += word(k + 8, 8);
        c += word(k + 16, 8);
        mix64(a, b, c);
        k += 24;
        len -= 24;
    }

    // The low byte of c is taken by the length; the last bytes of c sit above it.
    c += quint64(length);
    const int rest = int(len);
    a += word(k, qMin(rest, 8));
    if (rest > 8)
        b += word(k + 8, qMin(rest - 8, 8));
    if (rest > 16)
        c += word(k + 16, rest - 16, 8);
    mix64(a, b, c);
    return c;
}

bool JournalInternal::registerParentHashFunction(sqlite3 *db)
{
    return sqlite3_create_function(db, "parent_hash", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, &parentHash, nullptr, nullptr)
        == SQLITE_OK;
}

qint64 SyncJournalDb::getPHash(const QByteArray &path)
{
    return static_cast<qint64>(JournalInternal::pathHash(path.constData(), path.size()));
}

} // namespace ZAV
