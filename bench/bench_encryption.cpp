// Throughput of file encryption and decryption (1 GiB by default) through the file path and
// through the streaming decryptor as a download feeds it, beside what OpenSSL's AES-128-GCM
// does raw: the same cipher in this process over memory, and `openssl speed -evp
// aes-128-gcm` run from here at the piece size we use (1024 bytes) and at 16 KiB. A plain
// copy of the file shows what the disk alone allows.
//
//   bench_encryption          TAVREL_BENCH_DIR picks the files' folder,
//                             TAVREL_BENCH_MIB the size (default 1024).

#include "encryption/encryptionhelper.h"
#include "encryption/streamingdecryptor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator64>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <cstdio>
#include <functional>

using namespace ZAV;

namespace {

qint64 fileSize = qint64(1024) << 20;
// What a download hands the decryptor at a time.
constexpr qint64 downloadPiece = 16 * 1024;

double mibPerSecond(qint64 bytes, qint64 nanoseconds)
{
    return nanoseconds > 0 ? double(bytes) / (1 << 20) / (double(nanoseconds) / 1e9) : 0;
}

bool writeClearFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Reproducible content: the cipher does not care what it is.
    QRandomGenerator64 generator(20240611);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < fileSize; written += chunk.size()) {
        generator.fillRange(reinterpret_cast<quint64 *>(chunk.data()),
                            chunk.size() / qsizetype(sizeof(quint64)));
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

// Best of three runs, in nanoseconds; negative when a run failed.
qint64 best(const std::function<bool()> &run)
{
    qint64 fastest = -1;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!run())
            return -1;
        const qint64 elapsed = timer.nsecsElapsed();
        if (fastest < 0 || elapsed < fastest)
            fastest = elapsed;
    }
    return fastest;
}

// AES-128-GCM over a buffer in memory, in updates of the given size.
qint64 rawGcm(const QByteArray &buffer, int updateSize, const QByteArray &key, const QByteArray &iv)
{
    QByteArray out(updateSize + 16, Qt::Uninitialized);
    return best([&] {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr);
        EVP_EncryptInit_ex(ctx, nullptr, nullptr,
                           reinterpret_cast<const unsigned char *>(key.constData()),
                           reinterpret_cast<const unsigned char *>(iv.constData()));
        int length = 0;
        for (qsizetype at = 0; at < buffer.size(); at += updateSize) {
            EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &length,
                              reinterpret_cast<const unsigned char *>(buffer.constData() + at),
                              int(qMin<qsizetype>(updateSize, buffer.size() - at)));
        }
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()), &length);
        EVP_CIPHER_CTX_free(ctx);
        return true;
    });
}

// `openssl speed`'s figure for one block size, in MiB/s (0 when it cannot be run).
double opensslSpeed(int blockSize)
{
    QProcess speed;
    speed.start(QStringLiteral("openssl"),
                {QStringLiteral("speed"), QStringLiteral("-evp"), QStringLiteral("aes-128-gcm"),
                 QStringLiteral("-bytes"), QString::number(blockSize), QStringLiteral("-seconds"),
                 QStringLiteral("3")});
    if (!speed.waitForFinished(60000))
        return 0;
    // The last line: "AES-128-GCM  1234567.89k", thousands of bytes per second.
    const QString out = QString::fromLatin1(speed.readAllStandardOutput());
    static const QRegularExpression figure(QStringLiteral("([0-9.]+)k\\s*$"));
    const auto match = figure.match(out.trimmed());
    return match.hasMatch() ? match.captured(1).toDouble() * 1000 / (1 << 20) : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (const int mib = qEnvironmentVariableIntValue("TAVREL_BENCH_MIB"); mib > 0)
        fileSize = qint64(mib) << 20;
    const QString base = qEnvironmentVariableIsSet("TAVREL_BENCH_DIR")
        ? qEnvironmentVariable("TAVREL_BENCH_DIR")
        : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/tavrel-bench-encryption-XXXXXX"));
    const QString clearPath = dir.filePath(QStringLiteral("clear"));
    const QString encryptedPath = dir.filePath(QStringLiteral("encrypted"));
    const QString decryptedPath = dir.filePath(QStringLiteral("decrypted"));
    if (!dir.isValid() || !writeClearFile(clearPath)) {
        std::fprintf(stderr, "cannot write the test file below %s\n", qPrintable(base));
        return 1;
    }
    const QByteArray key = EncryptionHelper::generateRandom(16);
    const QByteArray iv = EncryptionHelper::generateRandom(16);

    const qint64 encrypt = best([&] {
        QFile input(clearPath);
        QFile output(encryptedPath);
        QByteArray tag;
        return EncryptionHelper::fileEncryption(key, iv, &input, &output, tag);
    });
    const qint64 decrypt = best([&] {
        QFile input(encryptedPath);
        QFile output(decryptedPath);
        return EncryptionHelper::fileDecryption(key, iv, &input, &output);
    });
    // The same reads and writes without the cipher: what the files alone cost.
    const qint64 copy = best([&] {
        QFile input(clearPath);
        QFile output(decryptedPath);
        if (!input.open(QIODevice::ReadOnly) || !output.open(QIODevice::WriteOnly))
            return false;
        // The blocks the file path reads and writes.
        QByteArray data(64 * 1024, Qt::Uninitialized);
        while (!input.atEnd()) {
            const qint64 read = input.read(data.data(), data.size());
            if (read <= 0 || output.write(data.constData(), read) != read)
                return false;
        }
        return true;
    });
    // As a download: pieces read from the file, the clear bytes written out, the last piece
    // joined to the tag.
    const qint64 streaming = best([&] {
        QFile input(encryptedPath);
        QFile output(decryptedPath);
        if (!input.open(QIODevice::ReadOnly) || !output.open(QIODevice::WriteOnly))
            return false;
        const qint64 total = input.size();
        EncryptionHelper::StreamingDecryptor decryptor(key, iv, quint64(total));
        QByteArray piece(downloadPiece + 16, Qt::Uninitialized);
        qint64 done = 0;
        while (done < total) {
            qint64 take = qMin(downloadPiece, total - done);
            if (total - done - take < 16)
                take = total - done;
            if (input.read(piece.data(), take) != take)
                return false;
            output.write(decryptor.chunkDecryption(piece.constData(), quint64(take)));
            done += take;
        }
        return decryptor.isFinished();
    });

    QFile clearFile(clearPath);
    clearFile.open(QIODevice::ReadOnly);
    const qint64 rawSize = qMin<qint64>(fileSize, qint64(256) << 20);
    const QByteArray buffer = clearFile.read(rawSize);
    const qint64 raw1k = rawGcm(buffer, 1024, key, iv);
    const qint64 raw16k = rawGcm(buffer, 16 * 1024, key, iv);
    // The decryptor over memory: its own cost, without the disk.
    QByteArray sealed;
    QByteArray tag;
    EncryptionHelper::dataEncryption(key, iv, buffer, sealed, tag);
    const qint64 streamingMemory = best([&] {
        EncryptionHelper::StreamingDecryptor decryptor(key, iv, quint64(sealed.size()));
        const qint64 total = sealed.size();
        for (qint64 done = 0; done < total;) {
            qint64 take = qMin(downloadPiece, total - done);
            if (total - done - take < 16)
                take = total - done;
            decryptor.chunkDecryption(sealed.constData() + done, quint64(take));
            done += take;
        }
        return decryptor.isFinished();
    });
    const double speed1k = opensslSpeed(1024);
    const double speed16k = opensslSpeed(16 * 1024);

    if (encrypt < 0 || decrypt < 0 || streaming < 0 || copy < 0 || streamingMemory < 0
        || sealed.isEmpty()) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("file of %lld MiB, best of 3 runs\n\n", static_cast<long long>(fileSize >> 20));
    const double raw = mibPerSecond(rawSize, raw16k);
    std::printf("%-46s %8s %18s %16s\n", "", "MiB/s", "of openssl speed", "of EVP in memory");
    const auto row = [&](const char *name, double value) {
        std::printf("%-46s %8.0f %17.0f%% %15.0f%%\n", name, value,
                    speed16k > 0 ? 100 * value / speed16k : 0.0, raw > 0 ? 100 * value / raw : 0.0);
    };
    row("fileEncryption (file to file)", mibPerSecond(fileSize, encrypt));
    row("fileDecryption (file to file)", mibPerSecond(fileSize, decrypt));
    row("StreamingDecryptor (16 KiB pieces, file)", mibPerSecond(fileSize, streaming));
    row("StreamingDecryptor (16 KiB pieces, memory)", mibPerSecond(rawSize, streamingMemory));
    row("file copy in 64 KiB blocks, no cipher", mibPerSecond(fileSize, copy));
    row("EVP AES-128-GCM in memory, 1 KiB updates", mibPerSecond(rawSize, raw1k));
    row("EVP AES-128-GCM in memory, 16 KiB updates", raw);
    row("openssl speed -evp aes-128-gcm, 1 KiB", speed1k);
    row("openssl speed -evp aes-128-gcm, 16 KiB", speed16k);
    return 0;
}
