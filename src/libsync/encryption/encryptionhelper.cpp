/*
 * Encrypts and authenticates data with AES-GCM and wraps short data with RSA-OAEP, all through
 * OpenSSL. Strings and the private key pass through encryptText and decryptText, which handle one
 * base64 text in memory, while files and buffers are opened by their own functions and streamed by
 * encryptDevice and decryptDevice. Both routes take their context from makeCipher, which checks
 * key and IV. The text results carry their IV, whereas a caller of the file and buffer functions
 * has to keep it. A wrapped private key is opened in three steps: extractPrivateKeySalt,
 * generatePassword with that salt, then decryptPrivateKey.
 */
#include "encryption/encryptionhelper.h"

#include "encryption/bio.h"
#include "encryption/gzip.h"
#include "encryption/pkey.h"
#include "encryption/pkeyctx.h"

#include <QBuffer>
#include <QFile>
#include <QSslKey>
#include <QUuid>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>

namespace ZAV {

Q_LOGGING_CATEGORY(lcCse, "brennicdrive.sync.clientsideencryption", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCseDecryption, "halvix.e2e", QtInfoMsg)

namespace EncryptionHelper {

namespace {

constexpr int tagLength = 16;
constexpr int chunkSize = 1024;
// One chunk plus the cipher's largest block less one.
constexpr int scratchSize = chunkSize + 16 - 1;
// These two lengths matter for encryption only. Decryption takes the IV length from the text it is
// given, so changing one of them leaves older texts readable.
constexpr int stringIvLength = 16;
constexpr int privateKeyIvLength = 12;
// The derived key is used with AES-256, whose 32-byte key length makeCipher insists on. A
// different length or iteration count gives a different key, so private keys wrapped before such a
// change would no longer open.
constexpr int passwordLength = 32;
constexpr int passwordIterations = 1024;

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Empties OpenSSL's error queue, so that a failure here does not show up in a later,
// unrelated check.
void drainErrors()
{
    // Printing removes the entries from the queue; the text lands in this local Bio and is not
    // read.
    Bio bio;
    ERR_print_errors(bio);
}

QString openSslErrorText()
{
    Bio bio;
    ERR_print_errors(bio);
    return QString::fromUtf8(bio.readAll());
}

// The mutable overload detaches an implicitly shared array first, so OpenSSL writes into this
// array alone and not into its copies. The pointer holds until the array is next resized or
// detached.
unsigned char *bytes(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

// RSA-OAEP with SHA-256 as the OAEP and the MGF1 digest, on a context set up for encryption or
// decryption; each failure is logged to the category of the operation.
bool setUpOaep(EVP_PKEY_CTX *ctx, const QLoggingCategory &category)
{
    // Padding comes first, since the two digests are settings of the OAEP mode chosen here. OAEP
    // can be undone only with the digests it was applied with, which is why both directions go
    // through this function: altering a digest makes earlier ciphertexts undecryptable.
    if (EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) <= 0) {
        qCInfo(category) << "Error setting the encryption padding.";
        return false;
    }
    if (EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) <= 0) {
        qCInfo(category) << "Error setting OAEP SHA 256";
        return false;
    }
    if (EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) <= 0) {
        qCInfo(category) << "Error setting MGF1 padding";
        return false;
    }
    return true;
}

QList<QByteArray> splitCipherParts(const QByteArray &text)
{
    // Base64 text has no "|" in it, so a single one is enough to mark the current format. A text
    // without separators comes back as one part, which the callers reject by counting.
    const bool oldFormat = !text.contains('|');
    QList<QByteArray> parts;
    if (!oldFormat) {
        parts = text.split('|');
    } else {
        // Earlier versions joined the parts with the base64 form of "|". That form is also the
        // last group of any part whose final byte is "|": such a group ends its part (padding
        // closes base64), so it is data when it ends the text or when the separator follows it.
        static const QByteArray oldSeparator = QByteArrayLiteral("fA==");
        const qsizetype sepSize = oldSeparator.size();
        qsizetype from = 0;
        qsizetype search = 0;
        while (true) {
            // Example: "QUJDfA==fA==SVY=" has a match at 4. The text does not end at 8 and another
            // separator starts there, so the first match belongs to the data: the part is the
            // first 8 characters and the search resumes at 12. No match follows, so "SVY=" is the
            // last part.
            const auto at = text.indexOf(oldSeparator, search);
            if (at < 0 || at + sepSize == text.size()) {
                parts.append(text.mid(from));
                break;
            }
            // Without this look-ahead the example would split into "QUJD", an empty part and
            // "SVY=", and the empty part would be taken for the IV.
            if (QByteArrayView(text).sliced(at + sepSize).startsWith(oldSeparator)) {
                parts.append(text.mid(from, at + sepSize - from));
                from = search = at + 2 * sepSize;
                continue;
            }
            parts.append(text.mid(from, at - from));
            from = search = at + sepSize;
        }
    }
    qCInfo(lcCse) << "found parts:" << parts << "old format?" << oldFormat;
    return parts;
}

// The cipher set up for one operation; the key length is checked here so that a short key
// is never read past its end.
CipherCtx makeCipher(const EVP_CIPHER *cipher, bool encrypt, const QByteArray &key,
                     const QByteArray &iv, const char *initMessage, const char *ivMessage,
                     const char *keyMessage, const char *createMessage)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        qCInfo(lcCse) << createMessage;
        return {};
    }
    // The cipher is chosen first without key or IV, because the IV length has to be set between
    // that and loading them. GCM assumes 12 bytes by default, so a 16-byte IV given in one go
    // would be used only up to its twelfth byte.
    const int initialised = encrypt
        ? EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr)
        : EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr);
    if (!initialised) {
        qCInfo(lcCse) << initMessage;
        return {};
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    if (iv.isEmpty()
        || !EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr)) {
        qCInfo(lcCse) << ivMessage;
        return {};
    }
    // The comparison is exact, so a key that is too long is refused as well: 16 bytes for AES-128,
    // 32 for AES-256. OpenSSL receives just a pointer and cannot check this itself.
    const bool keyFits = key.size() == EVP_CIPHER_get_key_length(cipher);
    const int keyed = !keyFits ? 0
        : encrypt ? EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(iv))
                  : EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(iv));
    if (!keyed) {
        qCInfo(lcCse) << keyMessage;
        return {};
    }
    return ctx;
}

// Format 1 and 2 encryption: the base64 text of the data, sealed in one update.
QByteArray encryptText(const EVP_CIPHER *cipher, const QByteArray &key, const QByteArray &iv,
                       const QByteArray &data, int spare, const char *initMessage,
                       QByteArray *cipherWithTag)
{
    if (iv.isEmpty()) {
        drainErrors();
        return {};
    }
    CipherCtx ctx = makeCipher(cipher, true, key, iv, initMessage, "Error setting iv length",
                               "Error initialising key and iv", "Error creating cipher");
    if (!ctx) {
        drainErrors();
        return {};
    }
    // GCM output is as long as its input: "abc" becomes the 4 characters "YWJj", then 4 bytes of
    // ciphertext, and with the tag 20 bytes. The room added by spare is therefore cut off again by
    // the resize.
    const QByteArray plain = data.toBase64();
    QByteArray ciphertext(plain.size() + spare, Qt::Uninitialized);
    int length = 0;
    if (!EVP_EncryptUpdate(ctx.get(), bytes(ciphertext), &length, bytes(plain),
                           int(plain.size()))) {
        qCInfo(lcCse) << "Error encrypting";
        drainErrors();
        return {};
    }
    int finalLength = 0;
    if (!EVP_EncryptFinal_ex(ctx.get(), bytes(ciphertext) + length, &finalLength)) {
        qCInfo(lcCse) << "Error finalizing encryption";
        drainErrors();
        return {};
    }
    length += finalLength;
    QByteArray tag(tagLength, Qt::Uninitialized);
    // The tag exists only after the final call, hence the order.
    if (!EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagLength, tag.data())) {
        qCInfo(lcCse) << "Error getting the e2EeTag";
        drainErrors();
        return {};
    }
    ciphertext.resize(length);
    *cipherWithTag = ciphertext + tag;
    // A successful result has at least the 16 tag bytes, which is what lets the callers read an
    // empty return value as failure.
    return *cipherWithTag;
}

// Format 1 and 2 decryption: the clear bytes, base64-decoded once more.
QByteArray decryptText(const EVP_CIPHER *cipher, const QByteArray &key, const QByteArray &text,
                       const char *initMessage)
{
    // A wrapped private key has the salt as a third part; it is ignored here, so both text formats
    // share this path.
    const QList<QByteArray> parts = splitCipherParts(text);
    if (parts.size() < 2) {
        qCInfo(lcCse) << "Not enough parts found";
        return {};
    }
    qCInfo(lcCse) << "decryptStringSymmetric cipherTXT: " << parts.at(0);
    qCInfo(lcCse) << "decryptStringSymmetric IV: " << parts.at(1);
    const QByteArray cipherWithTag = QByteArray::fromBase64(parts.at(0));
    const QByteArray iv = QByteArray::fromBase64(parts.at(1));

    CipherCtx ctx = makeCipher(cipher, false, key, iv, initMessage, "Error setting IV size",
                               "Error initialising key and iv", "Error creating cipher");
    if (!ctx) {
        drainErrors();
        return {};
    }
    // A text too short for a whole tag would otherwise be checked against a shorter one.
    if (cipherWithTag.size() < tagLength) {
        qCInfo(lcCse) << "Could not set e2EeTag";
        return {};
    }
    // Of a 20-byte value, the first 4 bytes are ciphertext and the last 16 the tag. The tag copy
    // is non-const because the OpenSSL control call takes a mutable pointer.
    const QByteArray ciphertext = cipherWithTag.left(cipherWithTag.size() - tagLength);
    QByteArray tag = cipherWithTag.right(tagLength);

    QByteArray plain(ciphertext.size() + tagLength, Qt::Uninitialized);
    int length = 0;
    if (!EVP_DecryptUpdate(ctx.get(), bytes(plain), &length, bytes(ciphertext),
                           int(ciphertext.size()))) {
        qCInfo(lcCse) << "Could not decrypt";
        drainErrors();
        return {};
    }
    if (!EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagLength, tag.data())) {
        qCInfo(lcCse) << "Could not set e2EeTag";
        drainErrors();
        return {};
    }
    int finalLength = 0;
    // The clear bytes already sit in plain, but only this call compares the tag, which has to be
    // set before it. A wrong key, a changed IV or an altered ciphertext ends here, and nothing of
    // plain is returned.
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + length, &finalLength) <= 0) {
        qCInfo(lcCse) << "Tag did not match!";
        drainErrors();
        return {};
    }
    plain.resize(length);
    return QByteArray::fromBase64(plain);
}

// Files and buffers are read and written in blocks of this many bytes; the cipher still takes
// them in pieces of at most chunkSize. Fewer device calls, the same constant memory.
constexpr int blockSize = 64 * chunkSize;

// Runs the cipher over one block in pieces of at most chunkSize bytes, writing what it gives
// into out; the number of bytes produced, or -1.
int cipherBlock(EVP_CIPHER_CTX *ctx, bool encrypt, const char *in, int length, unsigned char *out)
{
    // A length of 2500 runs as pieces of 1024, 1024 and 452 bytes, each appended where the last
    // output stopped. Piece borders do not affect the result, since the context carries the state
    // from call to call.
    int produced = 0;
    for (int at = 0; at < length; at += chunkSize) {
        const int piece = qMin(chunkSize, length - at);
        int written = 0;
        const auto *source = reinterpret_cast<const unsigned char *>(in + at);
        const int ok = encrypt ? EVP_EncryptUpdate(ctx, out + produced, &written, source, piece)
                               : EVP_DecryptUpdate(ctx, out + produced, &written, source, piece);
        if (!ok)
            return -1;
        produced += written;
    }
    return produced;
}

// Runs the cipher over the input from where it stands up to the position end (negative: up to
// its end), writing what it gives; produced is the room for one block's output.
bool cipherDevice(EVP_CIPHER_CTX *ctx, bool encrypt, QIODevice *input, qint64 end,
                  QIODevice *output, QByteArray &produced)
{
    QByteArray data(blockSize, Qt::Uninitialized);
    while (end < 0 ? !input->atEnd() : input->pos() < end) {
        const qint64 toRead = end < 0 ? blockSize : qMin<qint64>(blockSize, end - input->pos());
        const qint64 read = input->read(data.data(), toRead);
        // Zero counts as failure too: the loop condition still expects data, and going on could
        // repeat the same read forever.
        if (read <= 0) {
            qCInfo(lcCse) << "Could not read data from file";
            return false;
        }
        const int length = cipherBlock(ctx, encrypt, data.constData(), int(read), bytes(produced));
        if (length < 0) {
            qCInfo(lcCse) << (encrypt ? "Could not encrypt" : "Could not decrypt");
            return false;
        }
        // A short write ends the run, because the tag would otherwise cover bytes that the output
        // does not hold.
        if (output->write(produced.constData(), length) != length)
            return false;
    }
    return true;
}

// Format 4 over devices that are open already: ciphertext, then the tag.
bool encryptDevice(const QByteArray &key, const QByteArray &iv, QIODevice *input, QIODevice *output,
                   QByteArray &returnTag)
{
    CipherCtx ctx = makeCipher(EVP_aes_128_gcm(), true, key, iv, "Could not init cipher",
                               "Could not set iv length", "Could not set key and iv",
                               "Could not create context");
    if (!ctx)
        return false;

    // The room exceeds a full block, 65536 + 1039 bytes, and the same buffer serves each block and
    // the final call, so memory does not grow with the input. An empty input skips the loop and
    // leaves the output with the tag alone.
    QByteArray produced(blockSize + scratchSize, Qt::Uninitialized);
    unsigned char *out = bytes(produced);
    if (!cipherDevice(ctx.get(), true, input, -1, output, produced))
        return false;

    int length = 0;
    if (!EVP_EncryptFinal_ex(ctx.get(), out, &length)) {
        qCInfo(lcCse) << "Could finalize encryption";
        return false;
    }
    if (length > 0 && output->write(produced.constData(), length) != length)
        return false;

    QByteArray tag(tagLength, Qt::Uninitialized);
    if (!EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagLength, tag.data())) {
        qCInfo(lcCse) << "Could not get e2EeTag";
        return false;
    }
    returnTag = tag;
    return output->write(tag) == tagLength;
}

bool decryptDevice(const QByteArray &key, const QByteArray &iv, QIODevice *input, QIODevice *output)
{
    CipherCtx ctx = makeCipher(EVP_aes_128_gcm(), false, key, iv, "Could not init cipher",
                               "Could not set iv length", "Could not set key and iv",
                               "Could not create context");
    if (!ctx)
        return false;

    QByteArray produced(blockSize + scratchSize, Qt::Uninitialized);
    unsigned char *out = bytes(produced);
    // Stops 16 bytes before the end so that the tag is left for the read below: an input of 100016
    // bytes is deciphered in blocks of 65536 and 34464. An input under 16 bytes gives a negative
    // end, so it is consumed whole, the tag read comes up empty and the result is false.
    if (!cipherDevice(ctx.get(), false, input, input->size() - tagLength, output, produced))
        return false;

    QByteArray tag = input->read(tagLength);
    // A shorter tag would be checked as far as it goes only.
    if (tag.size() != tagLength
        || !EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagLength, tag.data())) {
        qCInfo(lcCse) << "Could not set expected e2EeTag";
        return false;
    }
    int length = 0;
    // Output was written before this check, which is the first point where the data is known to be
    // authentic.
    if (EVP_DecryptFinal_ex(ctx.get(), out, &length) <= 0) {
        qCInfo(lcCse) << "Could finalize decryption";
        return false;
    }
    return length <= 0 || output->write(produced.constData(), length) == length;
}

} // namespace

QByteArray generateRandom(int count)
{
    if (count <= 0)
        return {};
    QByteArray result(count, '\0');
    if (RAND_bytes(bytes(result), count) != 1) {
        qCWarning(lcCse) << "Random byte generation failed!";
        drainErrors();
        // The callers take the result as keys, IVs and salts: nothing predictable goes out.
        return {};
    }
    return result;
}

QByteArray generateRandomFilename()
{
    return QUuid::createUuid().toRfc4122().toHex();
}

QByteArray generatePassword(const QString &passphrase, const QByteArray &salt)
{
    qCInfo(lcCse) << "Start encryption key generation!";
    const QByteArray password = passphrase.toLocal8Bit();
    QByteArray key(passwordLength, '\0');
    // The derivation is deterministic, so opening a wrapped key takes the same passphrase and the
    // same salt as wrapping it. An empty salt is refused before OpenSSL is called.
    if (salt.isEmpty()
        || PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()), bytes(salt),
                                  int(salt.size()), passwordIterations, passwordLength, bytes(key))
            != 1) {
        qCInfo(lcCse) << "Failed to generate encryption key";
        drainErrors();
        // An unfilled key would be a known one.
        return {};
    }
    qCInfo(lcCse) << "Encryption key generated!";
    return key;
}

QByteArray encryptStringSymmetric(const QByteArray &key, const QByteArray &data)
{
    // A fresh IV for each call, because GCM loses its protection when one key meets the same IV
    // twice. Encrypting equal data twice thus gives different texts.
    const QByteArray iv = generateRandom(stringIvLength);
    QByteArray cipherWithTag;
    if (encryptText(EVP_aes_128_gcm(), key, iv, data, tagLength,
                    "Error initializing context with aes_128", &cipherWithTag)
            .isEmpty())
        return {};
    return cipherWithTag.toBase64() + '|' + iv.toBase64();
}

QByteArray decryptStringSymmetric(const QByteArray &key, const QByteArray &text)
{
    qCInfo(lcCse) << "decryptStringSymmetric data: " << text;
    return decryptText(EVP_aes_128_gcm(), key, text, "Error initialising context with aes 128");
}

QByteArray encryptPrivateKey(const QByteArray &key, const QByteArray &privateKey,
                             const QByteArray &salt)
{
    const QByteArray iv = generateRandom(privateKeyIvLength);
    QByteArray cipherWithTag;
    // Needs a 32-byte key, the size generatePassword returns; the empty array it gives on failure
    // is refused by makeCipher.
    if (encryptText(EVP_aes_256_gcm(), key, iv, privateKey, 2 * tagLength,
                    "Error initializing context with aes_256", &cipherWithTag)
            .isEmpty())
        return {};
    // The salt is stored unencrypted, since it is needed to derive the key before anything can be
    // decrypted. It plays no other part here, so it has to be the one the key was derived with: a
    // different one would go unnoticed until the private key is next opened.
    return cipherWithTag.toBase64() + '|' + iv.toBase64() + '|' + salt.toBase64();
}

QByteArray decryptPrivateKey(const QByteArray &key, const QByteArray &text)
{
    return decryptText(EVP_aes_256_gcm(), key, text, "Error initialising context with aes 256");
}

QByteArray extractPrivateKeySalt(const QByteArray &text)
{
    const QList<QByteArray> parts = splitCipherParts(text);
    if (parts.size() < 3) {
        qCInfo(lcCse) << "Not enough parts found";
        return {};
    }
    return QByteArray::fromBase64(parts.at(2));
}

QByteArray encryptStringAsymmetric(const QSslKey &publicKey, const QByteArray &data)
{
    if (publicKey.isNull()) {
        qCDebug(lcCse) << "Public key is null. Could not encrypt.";
        return {};
    }
    PKey key = PKey::readPublicKey(publicKey.toPem());
    return encryptStringAsymmetric(key, data);
}

QByteArray encryptStringAsymmetric(EVP_PKEY *publicKey, const QByteArray &data)
{
    PKeyCtx ctx(publicKey);
    if (!ctx) {
        qCInfo(lcCse) << "Could not initialize the pkey context.";
        drainErrors();
        return {};
    }
    if (EVP_PKEY_encrypt_init(ctx) != 1) {
        qCInfo(lcCse) << "Error initilaizing the encryption.";
        drainErrors();
        return {};
    }
    if (!setUpOaep(ctx, lcCse())) {
        drainErrors();
        return {};
    }
    size_t outLength = 0;
    // With a null output this call only reports the room needed, which for RSA is the modulus
    // size: 256 bytes for a 2048-bit key. OAEP with SHA-256 takes 66 bytes of that, so such a key
    // encrypts at most 190 bytes of data; longer data gives an empty result.
    if (EVP_PKEY_encrypt(ctx, nullptr, &outLength, bytes(data), size_t(data.size())) != 1) {
        qCInfo(lcCse) << "Error retrieving the size of the encrypted data";
        drainErrors();
        return {};
    }
    qCInfo(lcCse) << "Encryption Length:" << outLength;
    QByteArray out(qsizetype(outLength), '\0');
    if (EVP_PKEY_encrypt(ctx, bytes(out), &outLength, bytes(data), size_t(data.size())) != 1) {
        qCInfo(lcCse) << "Could not encrypt key.";
        drainErrors();
        return {};
    }
    out.resize(qsizetype(outLength));
    qCInfo(lcCse) << out.toBase64();
    return out;
}

QByteArray decryptStringAsymmetric(const QByteArray &privateKeyPem, const QByteArray &data)
{
    if (privateKeyPem.isEmpty()) {
        qCDebug(lcCse) << "Private key is empty. Could not decrypt.";
        return {};
    }
    PKey key = PKey::readPrivateKey(privateKeyPem);
    const QByteArray plain = decryptStringAsymmetric(key, data);
    if (plain.isEmpty()) {
        qCDebug(lcCse) << "ERROR. Could not decrypt data";
        return {};
    }
    return plain;
}

QByteArray decryptStringAsymmetric(EVP_PKEY *privateKey, const QByteArray &data)
{
    qCInfo(lcCseDecryption) << "Start to work the decryption.";
    PKeyCtx ctx(privateKey);
    if (!ctx) {
        qCInfo(lcCseDecryption) << "Could not create the PKEY context.";
        drainErrors();
        return {};
    }
    if (EVP_PKEY_decrypt_init(ctx) <= 0) {
        qCInfo(lcCseDecryption) << "Could not init the decryption of the metadata";
        drainErrors();
        return {};
    }
    if (!setUpOaep(ctx, lcCseDecryption())) {
        drainErrors();
        return {};
    }
    size_t outLength = 0;
    // The size reported first is an upper bound, not the length of the plaintext. With a 2048-bit
    // key, a 16-byte secret may be announced as 256 bytes; the second call sets the true 16, to
    // which out is cut so that no zeros trail the data.
    if (EVP_PKEY_decrypt(ctx, nullptr, &outLength, bytes(data), size_t(data.size())) <= 0) {
        qCInfo(lcCseDecryption) << "Could not determine the buffer length";
        drainErrors();
        return {};
    }
    qCInfo(lcCseDecryption) << "Size of output is: " << outLength;
    qCInfo(lcCseDecryption) << "Size of data is: " << data.size();
    QByteArray out(qsizetype(outLength), '\0');
    if (EVP_PKEY_decrypt(ctx, bytes(out), &outLength, bytes(data), size_t(data.size())) <= 0) {
        // openSslErrorText empties the error queue while collecting the message, so this path
        // needs no drainErrors.
        qCCritical(lcCseDecryption) << "Could not decrypt the data." << openSslErrorText();
        return {};
    }
    qCInfo(lcCseDecryption) << "data decrypted successfully";
    out.resize(qsizetype(outLength));
    return out;
}

bool fileEncryption(const QByteArray &key, const QByteArray &iv, QFile *input, QFile *output,
                    QByteArray &returnTag)
{
    // Both files must arrive closed, since QFile refuses to open one that is open already. The
    // input goes first: if it cannot be read, the output has not been truncated yet.
    if (!input->open(QIODevice::ReadOnly)) {
        qCDebug(lcCse) << "Could not open input file for reading" << input->errorString();
        return false;
    }
    if (!output->open(QIODevice::WriteOnly)) {
        qCDebug(lcCse) << "Could not oppen output file for writing" << output->errorString();
        return false;
    }
    qCDebug(lcCse) << "Starting to encrypt the file" << input->fileName() << input->atEnd();
    // The IV must differ for each encryption under the same key, and the caller has to keep it,
    // since the output holds just ciphertext and tag.
    if (!encryptDevice(key, iv, input, output, returnTag)) {
        drainErrors();
        return false;
    }
    input->close();
    output->close();
    qCDebug(lcCse) << "File Encrypted Successfully";
    return true;
}

bool fileDecryption(const QByteArray &key, const QByteArray &iv, QFile *input, QFile *output)
{
    if (!input->open(QIODevice::ReadOnly)) {
        qCDebug(lcCse) << "Could not open input file for reading" << input->errorString();
        return false;
    }
    if (!output->open(QIODevice::WriteOnly)) {
        qCDebug(lcCse) << "Could not oppen output file for writing" << output->errorString();
        return false;
    }
    if (!decryptDevice(key, iv, input, output)) {
        drainErrors();
        return false;
    }
    input->close();
    output->close();
    return true;
}

bool dataEncryption(const QByteArray &key, const QByteArray &iv, const QByteArray &input,
                    QByteArray &output, QByteArray &returnTag)
{
    if (input.isEmpty())
        qCDebug(lcCse) << "Could not use empty input data";
    // QBuffer needs a mutable array, and the copy is cheap through implicit sharing. It also keeps
    // the input intact when the caller passes the same array as output, which is cleared below.
    QByteArray inputCopy = input;
    QBuffer inputBuffer(&inputCopy);
    if (!inputBuffer.open(QIODevice::ReadOnly)) {
        qCDebug(lcCse) << "Could not open input buffer for reading" << inputBuffer.errorString();
        return false;
    }
    // Cleared first because the buffer is written from its start without truncating: a longer
    // earlier value would leave its tail after the tag.
    output.clear();
    // The whole result at once, instead of growing with every piece.
    output.reserve(input.size() + tagLength);
    QBuffer outputBuffer(&output);
    if (!outputBuffer.open(QIODevice::WriteOnly)) {
        qCDebug(lcCse) << "Could not oppen output buffer for writing" << outputBuffer.errorString();
        return false;
    }
    qCDebug(lcCse) << "Starting to encrypt a buffer";
    if (!encryptDevice(key, iv, &inputBuffer, &outputBuffer, returnTag)) {
        drainErrors();
        return false;
    }
    qCDebug(lcCse) << "Buffer Encrypted Successfully";
    return true;
}

bool dataDecryption(const QByteArray &key, const QByteArray &iv, const QByteArray &input,
                    QByteArray &output)
{
    if (input.isEmpty())
        qCDebug(lcCse) << "Could not use empty input data";
    QByteArray inputCopy = input;
    QBuffer inputBuffer(&inputCopy);
    if (!inputBuffer.open(QIODevice::ReadOnly)) {
        qCDebug(lcCse) << "Could not open input buffer for reading" << inputBuffer.errorString();
        return false;
    }
    output.clear();
    // Enough for the whole result, which is 16 bytes shorter than the input because the tag is not
    // part of the clear data.
    output.reserve(input.size());
    QBuffer outputBuffer(&output);
    if (!outputBuffer.open(QIODevice::WriteOnly)) {
        qCDebug(lcCse) << "Could not oppen output buffer for writing" << outputBuffer.errorString();
        return false;
    }
    if (!decryptDevice(key, iv, &inputBuffer, &outputBuffer)) {
        drainErrors();
        return false;
    }
    return true;
}

QByteArray gzipThenEncryptData(const QByteArray &key, const QByteArray &input, const QByteArray &iv,
                               QByteArray &returnTag)
{
    // Compression has to come before encryption, as ciphertext has no patterns left to compress.
    const QByteArray compressed = Gzip::compress(input);
    if (compressed.isEmpty())
        return {};
    returnTag.clear();
    QByteArray output;
    // The argument order differs from this function's own, with the IV before the input. All of
    // them are QByteArray, so the compiler would accept a swap.
    if (!dataEncryption(key, iv, compressed, output, returnTag))
        return {};
    return output;
}

QByteArray decryptThenUnGzipData(const QByteArray &key, const QByteArray &input,
                                 const QByteArray &iv)
{
    QByteArray compressed;
    // On failure the bytes already written to compressed stay in this local array, so
    // unauthenticated data is neither decompressed nor returned.
    if (!dataDecryption(key, iv, input, compressed)) {
        qCDebug(lcCse) << "Could not decrypt";
        return {};
    }
    QByteArray clear;
    if (!Gzip::decompress(compressed, &clear))
        return {};
    return clear;
}

} // namespace EncryptionHelper
} // namespace ZAV
