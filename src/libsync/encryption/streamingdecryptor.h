#pragma once

#include "tavrelsynclib.h"

#include <QByteArray>

#include <openssl/types.h>

namespace ZAV::EncryptionHelper {

// Decrypts an encrypted file (AES-128-GCM, the 16-byte tag at its end) that arrives in
// consecutive pieces. The last piece must carry the whole tag; the caller holds back a short
// tail until it has it. Never copied: its owner shares it.
class TAVRELSYNC_EXPORT StreamingDecryptor
{
public:
    // totalSize is the size of the whole encrypted input, tag included.
    StreamingDecryptor(const QByteArray &key, const QByteArray &iv, quint64 totalSize);
    ~StreamingDecryptor();
    StreamingDecryptor(const StreamingDecryptor &) = delete;
    StreamingDecryptor &operator=(const StreamingDecryptor &) = delete;

    // The clear bytes of this piece. Empty on failure, and also, as success, for a last piece
    // that is the tag alone: isFinished() tells the two apart.
    QByteArray chunkDecryption(const char *input, quint64 chunkSize);

    bool isInitialized() const { return _isInitialized; }
    bool isFinished() const { return _isFinished; }

private:
    EVP_CIPHER_CTX *_ctx = nullptr;
    bool _isInitialized = false;
    bool _isFinished = false;
    quint64 _decryptedSoFar = 0;
    quint64 _totalSize = 0;
};

} // namespace ZAV::EncryptionHelper
