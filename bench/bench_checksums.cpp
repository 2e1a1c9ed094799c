// Checksum throughput on a 256 MiB file, beside the two limits it is measured
// against: reading the file alone, and OpenSSL's own digests (zlib's Adler-32) over
// the same reads.
//
//   bench_checksums [--benchmark_filter=...]    TAVREL_BENCH_DIR picks the file's folder.

#include "checksumcalculator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <string>

using namespace ZAV;

namespace {

// A whole multiple of the 1 MiB chunk in writeBenchFile, so its loop ends exactly here, after 256
// writes. The rates in finish assume that each iteration went through all these bytes.
constexpr qint64 FileSize = qint64(256) << 20;
// 268435456 bytes make 524 full chunks and a last one of 147456 bytes, so consumers must go by the
// size they are given.
constexpr qint64 ChunkSize = 512000;

// Set by main before any benchmark runs; readChunks and the calculator benchmark open the file by
// this path.
QString benchFile;

bool writeBenchFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Incompressible, reproducible content; fast enough not to matter.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    // Must not be zero: the shifts and xors below would then yield zeros for ever. It carries on
    // from chunk to chunk, so the chunks differ, while the fixed seed gives each run the same
    // content.
    quint64 state = 0x9e3779b97f4a7c15ULL;
    for (qint64 written = 0; written < FileSize; written += chunk.size()) {
        auto *words = reinterpret_cast<quint64 *>(chunk.data());
        for (qsizetype i = 0; i < chunk.size() / qsizetype(sizeof(quint64)); ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

// Reads the file as the calculator does, in chunks of at most 512000 bytes, and hands
// each chunk to the consumer.
bool readChunks(bool freshBuffer, const std::function<void(const char *, qint64)> &consume)
{
    QFile file(benchFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray buffer;
    while (!file.atEnd()) {
        const qint64 toRead = std::min(file.bytesAvailable(), ChunkSize);
        if (toRead <= 0)
            break;
        // A fresh buffer adds one allocation per chunk to the timing. Otherwise the first chunk
        // sizes the buffer and later ones reuse it; after the shorter last read, its tail still
        // holds old bytes.
        if (freshBuffer)
            buffer = QByteArray(toRead, Qt::Uninitialized);
        else if (buffer.size() < toRead)
            buffer.resize(toRead);
        const qint64 read = file.read(buffer.data(), toRead);
        // Nothing read counts as the end of the file, a negative result as a failure.
        if (read <= 0)
            return read == 0;
        // The pointer holds only during this call, as the next read overwrites or replaces the
        // buffer.
        consume(buffer.constData(), read);
    }
    return true;
}

void finish(benchmark::State &state)
{
    // Called after the timing loop, when the iteration count is final. The counter below uses
    // decimal megabytes: one pass is about 268.4 MB, so a pass of 0.5 s shows as roughly 537 MB/s.
    state.SetBytesProcessed(state.iterations() * FileSize);
    state.counters["MB/s"] = benchmark::Counter(double(state.iterations() * FileSize) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void rawRead(benchmark::State &state, bool freshBuffer)
{
    for (auto _ : state) {
        quint64 sink = 0;
        if (!readChunks(freshBuffer, [&sink](const char *data, qint64 size) {
                // Touches a single byte per chunk, so that the time is almost wholly that of
                // reading. The first byte exists because readChunks passes on no empty chunk.
                sink += quint8(data[0]) + quint64(size);
            })) {
            state.SkipWithError("cannot read the file");
            return;
        }
        benchmark::DoNotOptimize(sink);
    }
    finish(state);
}

void openSslDigest(benchmark::State &state, const char *name)
{
    // Fetched once, outside the timed loop, so that the algorithm lookup is not measured.
    EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    for (auto _ : state) {
        // Starts a new digest in the same context, which spares an allocation per iteration.
        EVP_DigestInit_ex(context, md, nullptr);
        readChunks(false, [context](const char *data, qint64 size) {
            EVP_DigestUpdate(context, data, size_t(size));
        });
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    EVP_MD_free(md);
    finish(state);
}

void zlibAdler32(benchmark::State &state)
{
    for (auto _ : state) {
        // With a null buffer zlib returns the checksum's starting value, which is 1, not 0.
        uLong value = adler32(0L, Z_NULL, 0);
        readChunks(false, [&value](const char *data, qint64 size) {
            value = adler32(value, reinterpret_cast<const Bytef *>(data), uInt(size));
        });
        benchmark::DoNotOptimize(value);
    }
    finish(state);
}

void checksumCalculator(benchmark::State &state, const char *type)
{
    for (auto _ : state) {
        // The calculator is built anew in each iteration, so its construction is part of the time.
        // An empty result ends the benchmark as an error, without a rate.
        const QByteArray value = ChecksumCalculator(benchFile, type).calculate();
        if (value.isEmpty()) {
            state.SkipWithError("no checksum");
            return;
        }
        benchmark::DoNotOptimize(value.constData());
    }
    finish(state);
}

void registerAll()
{
    const auto configure = [](benchmark::internal::Benchmark *b) {
        // Rates are taken from wall time, so that waiting for the disk counts too, and not just
        // processor time.
        b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
    };
    configure(benchmark::RegisterBenchmark("RawRead", rawRead, false));
    configure(benchmark::RegisterBenchmark("RawRead/FreshBufferPerChunk", rawRead, true));

    // The benchmarks run after this array is gone. They keep only the pointers, which stay valid
    // because they point to string literals.
    const struct
    {
        const char *type;
        const char *openssl;
    } digests[] = {
        {"MD5", "MD5"},
        {"SHA1", "SHA1"},
        {"SHA256", "SHA256"},
        {"SHA3-256", "SHA3-256"},
    };
    for (const auto &digest : digests) {
        configure(benchmark::RegisterBenchmark((std::string("OpenSSL/") + digest.type).c_str(),
                                               openSslDigest, digest.openssl));
        configure(
            benchmark::RegisterBenchmark((std::string("ChecksumCalculator/") + digest.type).c_str(),
                                         checksumCalculator, digest.type));
    }
    configure(benchmark::RegisterBenchmark("Zlib/Adler32", zlibAdler32));
    configure(
        benchmark::RegisterBenchmark("ChecksumCalculator/Adler32", checksumCalculator, "Adler32"));
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray dirEnv = qgetenv("TAVREL_BENCH_DIR");
    // Removes the folder and the file in it when main returns, on the error paths too.
    QTemporaryDir dir(dirEnv.isEmpty()
                          ? QDir::tempPath() + QStringLiteral("/bench_checksums-XXXXXX")
                          : QString::fromLocal8Bit(dirEnv)
                              + QStringLiteral("/bench_checksums-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    benchFile = dir.filePath(QStringLiteral("content.bin"));
    if (!writeBenchFile(benchFile)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(benchFile));
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    // Initialize has taken the library's own flags out of argv, so whatever is left is unknown.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
