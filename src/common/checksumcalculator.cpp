#include "checksumcalculator.h"

#include "platform/cloudfiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutexLocker>

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVREL_ADLER32_AVX2 1
#endif

namespace ZAV {

Q_LOGGING_CATEGORY(lcChecksumCalculator, "halvix.common.checksumcalculator", QtInfoMsg)

namespace {

// Large enough to keep the per-chunk cost (lock, syscall) negligible, small enough
// to keep memory flat and the lock short.
constexpr qint64 ChunkSize = 512000;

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
        adler
            = static_cast<quint32>(::adler32(adler, reinterpret_cast<const Bytef *>(data), step));
        data += step;
        size -= step;
    }
    return adler;
}

const char *openSslDigestName(ChecksumCalculator::AlgorithmType type)
{
    switch (type) {
    case ChecksumCalculator::AlgorithmType::MD5:
        return "MD5";
    case ChecksumCalculator::AlgorithmType::SHA1:
        return "SHA1";
    case ChecksumCalculator::AlgorithmType::SHA256:
        return "SHA256";
    case ChecksumCalculator::AlgorithmType::SHA3_256:
        return "SHA3-256";
    default:
        return nullptr;
    }
}

// Fetching is a locked look-up in OpenSSL's provider store; do it once per digest.
const EVP_MD *fetchOpenSslDigest(ChecksumCalculator::AlgorithmType type)
{
    static const auto fetch = [](ChecksumCalculator::AlgorithmType t) -> const EVP_MD * {
        return EVP_MD_fetch(nullptr, openSslDigestName(t), nullptr);
    };
    static const EVP_MD *const digests[] = {
        fetch(ChecksumCalculator::AlgorithmType::MD5),
        fetch(ChecksumCalculator::AlgorithmType::SHA1),
        fetch(ChecksumCalculator::AlgorithmType::SHA256),
        fetch(ChecksumCalculator::AlgorithmType::SHA3_256),
    };
    const auto index = static_cast<qint32>(type);
    return index >= 0 && index < 4 ? digests[index] : nullptr;
}

QCryptographicHash::Algorithm qtAlgorithm(ChecksumCalculator::AlgorithmType type)
{
    switch (type) {
    case ChecksumCalculator::AlgorithmType::MD5:
        return QCryptographicHash::Md5;
    case ChecksumCalculator::AlgorithmType::SHA1:
        return QCryptographicHash::Sha1;
    case ChecksumCalculator::AlgorithmType::SHA256:
        return QCryptographicHash::Sha256;
    default:
        return QCryptographicHash::Sha3_256;
    }
}

} // namespace

// The digest behind the four hash types. OpenSSL's implementations use the CPU's
// hash instructions and are several times faster than Qt's; Qt's serve when a
// provider refuses the digest (MD5 under a FIPS-only configuration, say).
class ChecksumCalculator::Digest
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

ChecksumCalculator::ChecksumCalculator(const QString &filePath, const QByteArray &checksumTypeName)
    : ChecksumCalculator(std::make_unique<QFile>(filePath), checksumTypeName)
{ }

ChecksumCalculator::ChecksumCalculator(std::unique_ptr<QIODevice> device,
                                       const QByteArray &checksumTypeName)
    : _device(std::move(device))
    , _algorithmType(algorithmTypeFromName(checksumTypeName))
{
    initChecksumAlgorithm();
}

ChecksumCalculator::~ChecksumCalculator()
{
    QMutexLocker locker(&_deviceMutex);
    if (_device)
        _device->close();
}

ChecksumCalculator::AlgorithmType
ChecksumCalculator::algorithmTypeFromName(const QByteArray &checksumTypeName)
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

void ChecksumCalculator::initChecksumAlgorithm()
{
    switch (_algorithmType) {
    case AlgorithmType::Undefined:
        qCWarning(lcChecksumCalculator)
            << "_algorithmType is Undefined, impossible to init Checksum Algorithm";
        return;
    case AlgorithmType::Adler32:
        _adlerHash = static_cast<quint32>(::adler32(0L, Z_NULL, 0));
        break;
    case AlgorithmType::MD5:
    case AlgorithmType::SHA1:
    case AlgorithmType::SHA256:
    case AlgorithmType::SHA3_256:
        _cryptographicHash = std::make_unique<Digest>(_algorithmType);
        break;
    default:
        qCWarning(lcChecksumCalculator)
            << "Invalid algorithm type" << static_cast<qint32>(_algorithmType);
        return;
    }
    _isInitialized = true;
}

bool ChecksumCalculator::addChunk(const QByteArray &chunk, qint64 size)
{
    if (_algorithmType == AlgorithmType::Undefined) {
        qCWarning(lcChecksumCalculator)
            << "_algorithmType is Undefined, impossible to add a chunk!";
        return false;
    }
    if (_algorithmType == AlgorithmType::Adler32) {
        _adlerHash = updateAdler32(_adlerHash, chunk.constData(), size);
        return true;
    }
    if (!_cryptographicHash)
        return false;
    return _cryptographicHash->addData(chunk.constData(), size);
}

void ChecksumCalculator::cancel()
{
    // Raised before waiting for the lock, so a reader that takes the lock again right
    // after its chunk still stops at the next pass.
    _cancelled = true;
    QMutexLocker locker(&_deviceMutex);
    _device->close();
}

QByteArray ChecksumCalculator::calculate()
{
    if (!_isInitialized)
        return {};

    {
        QMutexLocker locker(&_deviceMutex);
        if (_cancelled)
            return {};
        const auto file = qobject_cast<QFile *>(_device.get());
        if (file && !_device->isOpen()
            && Platform::CloudFiles::checkContentReadable(file->fileName()) != 0) {
            // A placeholder without content would be summed as zeros.
            qCWarning(lcChecksumCalculator)
                << "Could not open file" << file->fileName()
                << "for reading to compute a checksum: it is a dehydrated placeholder";
            return {};
        }
        if (_device->isOpen()) {
            qCWarning(lcChecksumCalculator) << "Device already open. Ignoring.";
        } else if (!_device->open(QIODevice::ReadOnly)) {
            if (file) {
                qCWarning(lcChecksumCalculator)
                    << "Could not open file" << file->fileName()
                    << "for reading to compute a checksum" << file->errorString();
            } else {
                qCWarning(lcChecksumCalculator)
                    << "Could not open device" << _device.get()
                    << "for reading to compute a checksum" << _device->errorString();
            }
            return {};
        }
    }

    // One buffer for the whole file: memory stays at one chunk, and a fresh
    // allocation per chunk would only add page faults.
    QByteArray buffer;
    bool failed = false;
    for (;;) {
        if (_cancelled)
            break;
        QMutexLocker locker(&_deviceMutex);
        if (!_device->isOpen() || _device->atEnd())
            break;
        const qint64 available = _device->bytesAvailable();
        if (available <= 0)
            break;
        const qint64 toRead = std::min(available, ChunkSize);
        if (buffer.size() < toRead)
            buffer.resize(toRead);
        const qint64 read = _device->read(buffer.data(), toRead);
        if (read < 0) {
            // A checksum over part of the content would pass for the whole file's.
            qCWarning(lcChecksumCalculator) << "Error reading" << _device.get()
                                            << "to compute a checksum" << _device->errorString();
            failed = true;
            break;
        }
        if (read == 0)
            break;
        if (!addChunk(buffer, read)) {
            failed = true;
            break;
        }
    }

    QMutexLocker locker(&_deviceMutex);
    if (_cancelled || !_device->isOpen())
        return {}; // cancelled meanwhile
    _device->close();
    // The running value is used up; a second call must not continue from it.
    _isInitialized = false;
    if (failed)
        return {};
    if (_algorithmType == AlgorithmType::Adler32)
        return QByteArray::number(_adlerHash, 16);
    return _cryptographicHash->hexResult();
}

} // namespace ZAV
