/*
 * Decrypts AES-128-GCM input chunk by chunk without holding the whole file. The constructor
 * prepares the cipher context, and each chunkDecryption() call continues from the state the last
 * one left, so chunks must come in order and without gaps. A running byte count compared with the
 * total size shows which chunk is last; that one has its tag split off and checked. Until
 * isFinished() is true, clear bytes already handed out have not been verified.
 */
#include "encryption/streamingdecryptor.h"

#include "encryption/encryptionhelper.h"

#include <openssl/evp.h>

namespace ZAV::EncryptionHelper {

namespace {

constexpr int tagLength = 16;
constexpr int pieceSize = 1024;
constexpr int scratchSize = pieceSize + 16 - 1;
constexpr int keyLength = 16;

} // namespace

StreamingDecryptor::StreamingDecryptor(const QByteArray &key, const QByteArray &iv,
                                       quint64 totalSize)
    : _ctx(EVP_CIPHER_CTX_new())
    , _totalSize(totalSize)
{
    if (!_ctx || key.isEmpty() || iv.isEmpty() || totalSize == 0)
        return;
    // Assumed true from here on; each step that fails clears it again, and chunkDecryption() then
    // refuses to work.
    _isInitialized = true;
    if (!EVP_DecryptInit_ex(_ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr)) {
        qCCritical(lcCse) << "Could not init cipher";
        _isInitialized = false;
    }
    EVP_CIPHER_CTX_set_padding(_ctx, 0);
    // The length must be set after the cipher is chosen and before the IV is passed, as GCM
    // otherwise expects 12 bytes.
    if (!EVP_CIPHER_CTX_ctrl(_ctx, EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr)) {
        qCCritical(lcCse) << "Could not set iv length";
        _isInitialized = false;
    }
    // A shorter key would be read past its end.
    if (key.size() != keyLength
        || !EVP_DecryptInit_ex(_ctx, nullptr, nullptr,
                               reinterpret_cast<const unsigned char *>(key.constData()),
                               reinterpret_cast<const unsigned char *>(iv.constData()))) {
        qCCritical(lcCse) << "Could not set key and iv";
        _isInitialized = false;
    }
}

StreamingDecryptor::~StreamingDecryptor()
{
    EVP_CIPHER_CTX_free(_ctx);
}

QByteArray StreamingDecryptor::chunkDecryption(const char *input, quint64 chunkSize)
{
    if (!_isInitialized) {
        qCCritical(lcCse) << "Decryption failed. Decryptor is not initialized!";
        return {};
    }
    if (!input) {
        qCCritical(lcCse) << "Decryption failed. Incorrect input!";
        return {};
    }
    if (chunkSize == 0) {
        qCCritical(lcCse) << "Decryption failed. Incorrect chunkSize!";
        return {};
    }
    if (_decryptedSoFar == 0)
        qCDebug(lcCse) << "Decryption started";

    const quint64 end = _decryptedSoFar + chunkSize;
    // The second test catches a sum that wrapped around. After the last chunk the count equals the
    // total, so any further chunk is refused here.
    if (end > _totalSize || end < _decryptedSoFar) {
        qCCritical(lcCse) << "Decryption failed. Chunk is out of range!";
        return {};
    }

    // With a total of 3016 and chunks of 2000 and 1016, the first has payload 2000, in pieces of
    // 1024 and 976; the second ends at 3016, so its payload is 1000 and 16 bytes are the tag.
    const bool isLastChunk = end == _totalSize;
    const qint64 payload = isLastChunk ? qint64(chunkSize) - tagLength : qint64(chunkSize);
    // A last chunk of 10 bytes would give -6: the tag was split, which is refused. Exactly 16
    // gives 0 and skips the loop.
    if (payload <= 0 && chunkSize != quint64(tagLength)) {
        qCCritical(lcCse) << "Decryption failed. Invalid input size: " << payload << " !";
        return {};
    }

    // The clear bytes go straight into the result, piece by piece: GCM gives as many bytes as
    // it takes, and a block more of room covers any cipher that holds some back.
    QByteArray output(qsizetype(qMax<qint64>(payload, 0)) + scratchSize - pieceSize,
                      Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    qint64 done = 0;
    qint64 produced = 0;
    while (done < payload) {
        const int piece = int(qMin<qint64>(pieceSize, payload - done));
        int length = 0;
        if (!EVP_DecryptUpdate(_ctx, out + produced, &length,
                               reinterpret_cast<const unsigned char *>(input + done), piece)) {
            qCCritical(lcCse) << "Could not decrypt";
            return {};
        }
        produced += length;
        done += piece;
        _decryptedSoFar += quint64(piece);
    }

    if (isLastChunk) {
        QByteArray tag(input + payload, tagLength);
        // The expected tag has to be set before the final call, which compares it.
        if (!EVP_CIPHER_CTX_ctrl(_ctx, EVP_CTRL_GCM_SET_TAG, tagLength, tag.data())) {
            qCCritical(lcCse) << "Could not set expected e2EeTag";
            return {};
        }
        int length = 0;
        // Fails when the tag does not match; this chunk's clear bytes are then dropped and
        // isFinished() stays false.
        if (EVP_DecryptFinal_ex(_ctx, out + produced, &length) <= 0) {
            qCCritical(lcCse) << "Could finalize decryption";
            return {};
        }
        produced += length;
        _decryptedSoFar += tagLength;
        _isFinished = true;
    }
    output.resize(qsizetype(produced));

    if (_isFinished)
        qCDebug(lcCse) << "Decryption complete";
    return output;
}

} // namespace ZAV::EncryptionHelper
