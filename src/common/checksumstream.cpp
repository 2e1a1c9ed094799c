#include "checksumstream.h"

#include <QCryptographicHash>

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVREL_ADLER32_AVX2 1
#endif

namespace ZAV {

namespace {

constexpr quint32 AdlerBase = 65521;

#ifdef TAVREL_ADLER32_AVX2
__attribute__((target("avx2"))) quint64 sumLanes(__m256i v)
{
    alignas(32) quint32 lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), v);
    quint64 sum = 0;
    for (quint32 lane : lanes)
        sum += lane;
    return sum;
}

// Adler-32 over 32-byte blocks; the same value as zlib's adler32, several times faster.
//
// Over a run of n bytes x_1..x_n starting from (a, b):
//   a' = a + sum(x_i),   b' = b + n*a + sum((n - i + 1) * x_i).
// Per block the weights 32..1 give the in-block part of b'; the byte sums of the
// blocks before each block, times 32, give the rest. A run is at most 5536 bytes
// (zlib's NMAX rounded down to whole blocks), so no 32-bit lane can overflow
// before the sums are reduced.
__attribute__((target("avx2"))) quint32 adler32Avx2(quint32 adler, const uchar *data, size_t length)
{
    constexpr size_t BlockSize = 32;
    constexpr size_t MaxRun = 5536;
    quint64 a = adler & 0xffff;
    quint64 b = adler >> 16;

    const __m256i weights
        = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                           14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();

    while (length >= BlockSize) {
        const size_t blocks = std::min(length, MaxRun) / BlockSize;
        length -= blocks * BlockSize;

        __m256i byteSums = zero; // sum of the bytes so far in this run
        __m256i earlierSums = zero; // sum over the blocks of the byte sums before each
        __m256i weighted = zero; // in-block weighted sums
        for (size_t i = 0; i < blocks; ++i) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data));
            earlierSums = _mm256_add_epi32(earlierSums, byteSums);
            byteSums = _mm256_add_epi32(byteSums, _mm256_sad_epu8(bytes, zero));
            weighted = _mm256_add_epi32(
                weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
            data += BlockSize;
        }

        b = (b + blocks * BlockSize * a + BlockSize * sumLanes(earlierSums) + sumLanes(weighted))
            % AdlerBase;
        a = (a + sumLanes(byteSums)) % AdlerBase;
    }

    for (; length > 0; --length) {
        a += *data++;
        b += a;
    }
    a %= AdlerBase;
    b %= AdlerBase;
    return static_cast<quint32>((b << 16) | a);
}
#endif

quint32 updateAdler32(quint32 adler, const char *data, qint64 size)
{
#ifdef TAVREL_ADLER32_AVX2
    static const bool haveAvx2 = __builtin_cpu_supports("avx2");
    if (haveAvx2)
        return adler32Avx2(adler, reinterpret_cast<const uchar *>(data), size_t(size));
#endif
    // zlib takes a 32-bit length.
    while (size > 0) {
        const auto step = static_cast<uInt>(std::min<qint64>(size, 1 << 30));
        adler = static_cast<quint32>(::adler32(adler, reinterpret_cast<const Bytef *>(data), step));
        data += step;
        size -= step;
    }
    return adler;
}

const char *openSslDigestName(ChecksumStream::AlgorithmType type)
{
    switch (type) {
    case ChecksumStream::AlgorithmType::MD5:
        return "MD5";
    case ChecksumStream::AlgorithmType::SHA1:
        return "SHA1";
    case ChecksumStream::AlgorithmType::SHA256:
        return "SHA256";
    case ChecksumStream::AlgorithmType::SHA3_256:
        return "SHA3-256";
    default:
        return nullptr;
    }
}

// Fetching is a locked look-up in OpenSSL's provider store; do it once per digest.
const EVP_MD *fetchOpenSslDigest(ChecksumStream::AlgorithmType type)
{
    static const auto fetch = [](ChecksumStream::AlgorithmType t) -> const EVP_MD * {
        return EVP_MD_fetch(nullptr, openSslDigestName(t), nullptr);
    };
    static const EVP_MD *const digests[] = {
        fetch(ChecksumStream::AlgorithmType::MD5),
        fetch(ChecksumStream::AlgorithmType::SHA1),
        fetch(ChecksumStream::AlgorithmType::SHA256),
        fetch(ChecksumStream::AlgorithmType::SHA3_256),
    };
    const auto index = static_cast<qint32>(type);
    return index >= 0 && index < 4 ? digests[index] : nullptr;
}

QCryptographicHash::Algorithm qtAlgorithm(ChecksumStream::AlgorithmType type)
{
    switch (type) {
    case ChecksumStream::AlgorithmType::MD5:
        return QCryptographicHash::Md5;
    case ChecksumStream::AlgorithmType::SHA1:
        return QCryptographicHash::Sha1;
    case ChecksumStream::AlgorithmType::SHA256:
        return QCryptographicHash::Sha256;
    default:
        return QCryptographicHash::Sha3_256;
    }
}

} // namespace

// The digest behind the four hash types. OpenSSL's implementations use the CPU's
// hash instructions and are several times faster than Qt's; Qt's serve when a
// provider refuses the digest (MD5 under a FIPS-only configuration, say).
class ChecksumStream::Digest
{
public:
    explicit Digest(AlgorithmType type)
    {
        if (const EVP_MD *md = fetchOpenSslDigest(type)) {
            _context = EVP_MD_CTX_new();
            if (_context && EVP_DigestInit_ex(_context, md, nullptr) == 1)
                return;
            EVP_MD_CTX_free(_context);
            _context = nullptr;
        }
        _fallback.emplace(qtAlgorithm(type));
    }
    ~Digest() { EVP_MD_CTX_free(_context); }

    Digest(const Digest &) = delete;
    Digest &operator=(const Digest &) = delete;

    bool addData(const char *data, qint64 size)
    {
        if (_context)
            return EVP_DigestUpdate(_context, data, size_t(size)) == 1;
        _fallback->addData(QByteArrayView(data, size));
        return true;
    }

    QByteArray hexResult()
    {
        if (!_context)
            return _fallback->result().toHex();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(_context, digest, &length) != 1)
            return {};
        return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
    }

private:
    EVP_MD_CTX *_context = nullptr;
    std::optional<QCryptographicHash> _fallback;
};

ChecksumStream::ChecksumStream(const QByteArray &checksumTypeName)
    : _type(checksumTypeName)
    , _algorithmType(algorithmTypeFromName(checksumTypeName))
{
    switch (_algorithmType) {
    case AlgorithmType::Undefined:
        return;
    case AlgorithmType::Adler32:
        _adlerHash = static_cast<quint32>(::adler32(0L, Z_NULL, 0));
        break;
    case AlgorithmType::MD5:
    case AlgorithmType::SHA1:
    case AlgorithmType::SHA256:
    case AlgorithmType::SHA3_256:
        _digest = std::make_unique<Digest>(_algorithmType);
        break;
    }
    _valid = true;
}

ChecksumStream::~ChecksumStream() = default;

ChecksumStream::AlgorithmType
ChecksumStream::algorithmTypeFromName(const QByteArray &checksumTypeName)
{
    if (checksumTypeName == "MD5")
        return AlgorithmType::MD5;
    if (checksumTypeName == "SHA1")
        return AlgorithmType::SHA1;
    if (checksumTypeName == "SHA256")
        return AlgorithmType::SHA256;
    if (checksumTypeName == "SHA3-256")
        return AlgorithmType::SHA3_256;
    if (checksumTypeName == "Adler32")
        return AlgorithmType::Adler32;
    return AlgorithmType::Undefined;
}

bool ChecksumStream::addData(const char *data, qint64 size)
{
    if (!_valid)
        return false;
    _size += size;
    if (_algorithmType == AlgorithmType::Adler32) {
        _adlerHash = updateAdler32(_adlerHash, data, size);
        return true;
    }
    if (!_digest->addData(data, size)) {
        _valid = false;
        return false;
    }
    return true;
}

QByteArray ChecksumStream::result()
{
    if (!_valid)
        return {};
    // The running value is used up; more data must not continue from it.
    _valid = false;
    if (_algorithmType == AlgorithmType::Adler32)
        return QByteArray::number(_adlerHash, 16);
    return _digest->hexResult();
}

} // namespace ZAV
