#pragma once

#include "tavrelsynclib.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <openssl/types.h>

class QFile;
class QSslKey;

namespace ZAV {

// The stateless cryptography of end-to-end encryption: AES-GCM strings, files and buffers,
// the wrapped private key, RSA-OAEP, random bytes and names, and gzip-then-encrypt. Nothing
// throws: a byte array result reports failure as empty, a boolean one as false.
namespace EncryptionHelper {

// count bytes from the random source; empty (never zeros) when the source fails.
TAVRELSYNC_EXPORT QByteArray generateRandom(int count);
// A random UUID as 32 lower-case hexadecimal characters: the encrypted name of an entry.
TAVRELSYNC_EXPORT QByteArray generateRandomFilename();
// The 32-byte key of the wrapped private key, derived from the passphrase; empty when the
// derivation fails.
QByteArray generatePassword(const QString &passphrase, const QByteArray &salt);

// "base64(ciphertext + tag)|base64(iv)" of the base64 text of data, AES-128-GCM, 16-byte IV.
TAVRELSYNC_EXPORT QByteArray encryptStringSymmetric(const QByteArray &key, const QByteArray &data);
TAVRELSYNC_EXPORT QByteArray decryptStringSymmetric(const QByteArray &key, const QByteArray &text);

// "base64(ciphertext + tag)|base64(iv)|base64(salt)" of the base64 text of the PEM private
// key, AES-256-GCM with a 12-byte IV.
TAVRELSYNC_EXPORT QByteArray encryptPrivateKey(const QByteArray &key, const QByteArray &privateKey,
                                               const QByteArray &salt);
TAVRELSYNC_EXPORT QByteArray decryptPrivateKey(const QByteArray &key, const QByteArray &text);
TAVRELSYNC_EXPORT QByteArray extractPrivateKeySalt(const QByteArray &text);

// RSA with OAEP padding, SHA-256 as OAEP and MGF1 digest; raw bytes in and out.
TAVRELSYNC_EXPORT QByteArray encryptStringAsymmetric(const QSslKey &publicKey,
                                                     const QByteArray &data);
TAVRELSYNC_EXPORT QByteArray encryptStringAsymmetric(EVP_PKEY *publicKey, const QByteArray &data);
TAVRELSYNC_EXPORT QByteArray decryptStringAsymmetric(const QByteArray &privateKeyPem,
                                                     const QByteArray &data);
TAVRELSYNC_EXPORT QByteArray decryptStringAsymmetric(EVP_PKEY *privateKey, const QByteArray &data);

// AES-128-GCM over a file: the output holds the ciphertext followed by the 16-byte tag. Both
// files are opened here (the output truncated) and closed on success.
TAVRELSYNC_EXPORT bool fileEncryption(const QByteArray &key, const QByteArray &iv, QFile *input,
                                      QFile *output, QByteArray &returnTag);
// On false the output may hold clear bytes already: the caller discards it.
TAVRELSYNC_EXPORT bool fileDecryption(const QByteArray &key, const QByteArray &iv, QFile *input,
                                      QFile *output);

// The same over buffers in memory.
TAVRELSYNC_EXPORT bool dataEncryption(const QByteArray &key, const QByteArray &iv,
                                      const QByteArray &input, QByteArray &output,
                                      QByteArray &returnTag);
TAVRELSYNC_EXPORT bool dataDecryption(const QByteArray &key, const QByteArray &iv,
                                      const QByteArray &input, QByteArray &output);

// The gzip stream of the input, encrypted as a buffer; the tag ends the result and is also
// returned in returnTag.
TAVRELSYNC_EXPORT QByteArray gzipThenEncryptData(const QByteArray &key, const QByteArray &input,
                                                 const QByteArray &iv, QByteArray &returnTag);
TAVRELSYNC_EXPORT QByteArray decryptThenUnGzipData(const QByteArray &key, const QByteArray &input,
                                                   const QByteArray &iv);

} // namespace EncryptionHelper

// Last in the namespace, with a semicolon: the formatter takes whatever follows the macro for
// its continuation.
TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcCse);
TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcCseDecryption);

} // namespace ZAV
