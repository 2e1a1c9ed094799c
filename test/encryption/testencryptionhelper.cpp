// The cryptographic primitives of end-to-end encryption, each checked against an
// implementation that is not ours: Python's cryptography package for AES-GCM (with the 16-byte
// IVs of strings and files and the 12-byte IV of the wrapped private key), the openssl command
// line for PBKDF2 and RSA-OAEP, gzip for compressed data; and what happens when the random
// source fails.

#define OPENSSL_SUPPRESS_DEPRECATED

#include "cryptocheck.h"
#include "encryption/encryptionhelper.h"
#include "encryption/pkey.h"
#include "encryption/streamingdecryptor.h"
#include "encryption/wordlist.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/rand.h>

using namespace ZAV;
using CryptoCheck::run;

namespace {

// Builds repeatable test data: the bytes start 7, 138, 18 (2 * 131 + 7 = 269, and 269 - 251 = 18).
// As 251 is prime, the sequence repeats only after 251 bytes, which never lines up with 16-byte
// blocks, so swapped, dropped or repeated blocks show up in a comparison.
QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + 7) % 251);
    return data;
}

// A random source that always fails, installed for the length of a scope.
int failingBytes(unsigned char *, int)
{
    // OpenSSL's convention for this callback is 1 for success, so 0 reports a failure. The buffer
    // is left untouched, so code that ignored the result would go on with whatever was in it.
    return 0;
}
int failingStatus()
{
    return 0;
}

// The random method is global to the process, so while an object of this class lives, all code
// that draws through OpenSSL's installed method fails, test code included. Anything random a test
// needs must be drawn before the object is declared. The destructor puts the saved method back,
// even when a failed check returns early from the test.
class FailingRandomSource
{
public:
    FailingRandomSource()
        : _previous(RAND_get_rand_method())
    {
        _method.bytes = failingBytes;
        _method.pseudorand = failingBytes;
        _method.status = failingStatus;
        RAND_set_rand_method(&_method);
    }
    ~FailingRandomSource() { RAND_set_rand_method(_previous); }

private:
    // OpenSSL keeps the pointer it is given, not a copy, so the table has to live as long as it is
    // installed; as a member it does. The braces leave the callbacks that are not set as null.
    RAND_METHOD _method{};
    const RAND_METHOD *_previous;
};

// Flips one bit of the byte at index (negative: from the end).
QByteArray flipped(QByteArray data, int index)
{
    // With 20 bytes, index -1 becomes 19, the last byte. The index must fall inside the data. The
    // array is taken by value, so the caller's copy stays intact and can serve as the good
    // version.
    const int at = index < 0 ? int(data.size()) + index : index;
    data[at] = char(data.at(at) ^ 0x01);
    return data;
}

} // namespace

// Qt Test runs initTestCase first and then the other private slots; a slot whose name ends in
// _data supplies the rows for the test of the same name, which runs once per row. The RSA key pair
// made at the start is shared and only read afterwards, while each test draws or fixes its own
// symmetric keys and IVs.
class TestEncryptionHelper : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QByteArray _privateKeyPem; // made by the openssl command line
    QByteArray _publicKeyPem;
    // The public key is also kept as a file because openssl pkeyutl reads the data to encrypt from
    // standard input, which leaves no room there for the key.
    QString _publicKeyPath;

    // Returns the path, or an empty string if the file cannot be opened. The local QFile is closed
    // on return, so the bytes are flushed before another process or a second QFile opens the path.
    // Truncating matters because data rows reuse the same names: a short row must not keep the end
    // of a longer one.
    QString writeTemp(const QString &name, const QByteArray &data)
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        // The permissions are narrowed before the first byte is written, so the content never sits
        // in the file under wider default permissions.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(data);
        return path;
    }

private slots:
    // A failure here makes Qt Test skip all the test functions, so they can rely on the keys and
    // the Python package being there.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        if (!CryptoCheck::havePythonCryptography())
            QFAIL("Python's cryptography package is missing (Debian package python3-cryptography)");
        const auto key
            = run(QStringLiteral("openssl"),
                  {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048")});
        QVERIFY2(key.ok(), key.err.constData());
        _privateKeyPem = key.out;
        // The public key is derived from the private key passed on standard input, so the two are
        // certain to match.
        const auto pub = run(QStringLiteral("openssl"),
                             {QStringLiteral("pkey"), QStringLiteral("-pubout")}, _privateKeyPem);
        QVERIFY2(pub.ok(), pub.err.constData());
        _publicKeyPem = pub.out;
        _publicKeyPath = writeTemp(QStringLiteral("public.pem"), _publicKeyPem);
    }

    void testRandom()
    {
        // Two draws of 40 bytes are equal by chance once in 2^320, so a match means a constant or
        // repeating source. The comparison with zeros catches a buffer that was sized but never
        // filled.
        const QByteArray a = EncryptionHelper::generateRandom(40);
        const QByteArray b = EncryptionHelper::generateRandom(40);
        QCOMPARE(a.size(), 40);
        QVERIFY(a != b);
        QVERIFY(a != QByteArray(40, '\0'));

        // 32 lowercase hex digits stand for 16 bytes. The set below drops duplicates, so its size
        // reaches 200 only if no name came up twice.
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
        QSet<QByteArray> names;
        for (int i = 0; i < 200; ++i) {
            const QByteArray name = EncryptionHelper::generateRandomFilename();
            QVERIFY2(hex.match(QString::fromLatin1(name)).hasMatch(), name.constData());
            names.insert(name);
        }
        QCOMPARE(names.size(), 200);
    }

    // A random source that fails must never give zeros, or keys, IVs, salts and words that
    // anybody can guess.
    void testRandomSourceFailure()
    {
        // Drawn while the random source still works; one line later this call would return an
        // empty key, and the encryption below would be refused for its key instead of its IV.
        const QByteArray key = EncryptionHelper::generateRandom(16);
        FailingRandomSource failing;
        // QByteArray's comparison treats null and empty as equal, so here and in the other refusal
        // checks the expectation is "no bytes", not specifically a null array.
        QCOMPARE(EncryptionHelper::generateRandom(16), QByteArray());
        QCOMPARE(EncryptionHelper::encryptStringSymmetric(key, "data"), QByteArray());
        // Key and salt are fixed values here, so what is left to draw is the IV, and its failure
        // alone has to stop the wrapping.
        QCOMPARE(EncryptionHelper::encryptPrivateKey(QByteArray(32, 'k'), _privateKeyPem, "salt"),
                 QByteArray());
        QCOMPARE(WordList::getRandomWords(12), QStringList());
    }

    void testStringSymmetric_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("a metadata key");
        QTest::newRow("binary") << pattern(16);
        QTest::newRow("long") << pattern(5000);
    }

    void testStringSymmetric()
    {
        QFETCH(QByteArray, data);
        const QByteArray key = EncryptionHelper::generateRandom(16);

        // Ours to theirs: the clear text of the cipher is the base64 text of the data.
        const QByteArray text = EncryptionHelper::encryptStringSymmetric(key, data);
        QVERIFY(!text.isEmpty());
        const QList<QByteArray> parts = text.split('|');
        // The text is the ciphertext with its tag, then the IV, each in base64 and joined by "|".
        // That character is not in the base64 alphabet, so the split is unambiguous.
        QCOMPARE(parts.size(), 2);
        const QByteArray iv = QByteArray::fromBase64(parts.at(1));
        QCOMPARE(iv.size(), 16);
        const QByteArray clear
            = CryptoCheck::aesGcmDecrypt(key, iv, QByteArray::fromBase64(parts.at(0)));
        // Checks for null and not for empty, because the "empty" row rightly decrypts to zero
        // bytes.
        QVERIFY(!clear.isNull());
        QCOMPARE(QByteArray::fromBase64(clear), data);
        QCOMPARE(EncryptionHelper::decryptStringSymmetric(key, text), data);

        // Theirs to ours, with the separator of today and the one of earlier versions.
        const QByteArray theirIv = EncryptionHelper::generateRandom(16);
        // The data is turned into base64 before sealing, to match the inner encoding our side
        // expects; sealing the raw bytes would give a text that authenticates but decodes to
        // something else.
        const QByteArray sealed = CryptoCheck::aesGcmEncrypt(key, theirIv, data.toBase64());
        QVERIFY(!sealed.isEmpty());
        QCOMPARE(EncryptionHelper::decryptStringSymmetric(
                     key, sealed.toBase64() + '|' + theirIv.toBase64()),
                 data);
        QCOMPARE(EncryptionHelper::decryptStringSymmetric(
                     key, sealed.toBase64() + "fA==" + theirIv.toBase64()),
                 data);
    }

    // The separator of earlier versions is also the last base64 group of a part that ends in a
    // "|" byte; such texts must still split where the writer joined them.
    void testOldSeparatorEndingAPart_data()
    {
        // The index of the part, after splitting at "|", that has to end in the confusing group: 0
        // is the ciphertext with its tag, 1 is the IV.
        QTest::addColumn<int>("part");
        QTest::newRow("ciphertext ends in |") << 0;
        QTest::newRow("iv ends in |") << 1;
    }

    void testOldSeparatorEndingAPart()
    {
        QFETCH(int, part);
        const QByteArray key = EncryptionHelper::generateRandom(16);
        // Nine bytes: their base64 text and the tag make 28 bytes, so a final "|" byte of the
        // ciphertext is written as the group "fA==".
        const QByteArray data("nine byte");
        QByteArray text;
        // Each encryption draws a new IV, so the last byte of either part is "|" about once in 256
        // tries. Both lengths, 28 and 16 bytes, leave one byte over when divided by 3, so that
        // byte gets a base64 group of its own. The limit only keeps a broken encryption from
        // looping forever; 100000 tries without a hit are practically impossible by chance.
        for (int attempt = 0; attempt < 100000 && text.isEmpty(); ++attempt) {
            const QByteArray candidate = EncryptionHelper::encryptStringSymmetric(key, data);
            if (candidate.split('|').at(part).endsWith("fA=="))
                text = candidate;
        }
        QVERIFY(!text.isEmpty());
        QCOMPARE(EncryptionHelper::decryptStringSymmetric(key, text), data);
        QByteArray old = text;
        // If the ciphertext ends in the group, the old text holds "fA==fA==" and must split at the
        // second one. If the IV ends in it, the group stands in the middle and again at the end,
        // and the first is the separator. Always taking the first or always taking the last match
        // would therefore fail one of the two rows.
        old.replace('|', "fA==");
        QCOMPARE(EncryptionHelper::decryptStringSymmetric(key, old), data);
    }

    void testStringSymmetricRefusals_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("ciphertext byte") << 0;
        QTest::newRow("tag byte") << 1;
        QTest::newRow("iv byte") << 2;
        QTest::newRow("other key") << 3;
        QTest::newRow("one part") << 4;
        QTest::newRow("short key") << 5;
        QTest::newRow("tag cut short") << 6;
    }

    // Each row spoils one thing in an otherwise valid text or key and expects no clear text at
    // all, since GCM must reject the whole message when its tag does not fit.
    void testStringSymmetricRefusals()
    {
        QFETCH(int, damage);
        QByteArray key = EncryptionHelper::generateRandom(16);
        const QByteArray text
            = EncryptionHelper::encryptStringSymmetric(key, "secret metadata key");
        const QList<QByteArray> parts = text.split('|');
        // The 19 bytes of clear text become 28 in base64, and the tag adds 16, so this holds 44
        // bytes: index 0 is ciphertext and index -1 is the last byte of the tag.
        QByteArray cipher = QByteArray::fromBase64(parts.at(0));
        QByteArray iv = QByteArray::fromBase64(parts.at(1));
        QByteArray damaged;
        switch (damage) {
        case 0:
            damaged = flipped(cipher, 0).toBase64() + '|' + parts.at(1);
            break;
        case 1:
            damaged = flipped(cipher, -1).toBase64() + '|' + parts.at(1);
            break;
        case 2:
            damaged = parts.at(0) + '|' + flipped(iv, 3).toBase64();
            break;
        case 3:
            damaged = text;
            key = EncryptionHelper::generateRandom(16);
            break;
        case 4:
            damaged = parts.at(0);
            // Has to be registered before the decryption that logs it. Qt Test also fails the test
            // if the message never comes, so this checks the reason for the refusal too.
            QTest::ignoreMessage(QtInfoMsg, "Not enough parts found");
            break;
        case 5:
            damaged = text;
            // Leaves 15 bytes, which is no AES key length. The text itself is intact, so the
            // refusal can only come from the key.
            key.chop(1);
            break;
        case 6:
            // Only the last tag bytes left: a shorter tag must not be checked as far as it goes.
            damaged = cipher.right(8).toBase64() + '|' + parts.at(1);
            break;
        }
        QCOMPARE(EncryptionHelper::decryptStringSymmetric(key, damaged), QByteArray());
    }

    // The wrapped private key against Python's AES-256-GCM with the key from openssl kdf.
    void testPrivateKeyWrapping()
    {
        // The salt is arbitrary binary data, so it goes to openssl in hex and not as plain text.
        const QByteArray salt = EncryptionHelper::generateRandom(40);
        // A fixed test passphrase, not a secret: it may go on the command line of openssl kdf.
        const QByteArray passphrase = "testpassphrasewordsruntogether";
        const auto kdf = run(
            QStringLiteral("openssl"),
            {QStringLiteral("kdf"), QStringLiteral("-keylen"), QStringLiteral("32"),
             QStringLiteral("-kdfopt"), QStringLiteral("digest:SHA1"), QStringLiteral("-kdfopt"),
             QStringLiteral("pass:") + QString::fromLatin1(passphrase), QStringLiteral("-kdfopt"),
             QStringLiteral("hexsalt:") + QString::fromLatin1(salt.toHex()),
             QStringLiteral("-kdfopt"), QStringLiteral("iter:1024"), QStringLiteral("PBKDF2")});
        QVERIFY2(kdf.ok(), kdf.err.constData());
        // openssl kdf prints the key as hex pairs separated by colons and ends with a newline;
        // both go before decoding, and the size check that follows catches any other output
        // format.
        const QByteArray key = QByteArray::fromHex(kdf.out.trimmed().replace(':', ""));
        QCOMPARE(key.size(), 32);
        QCOMPARE(CryptoCheck::pbkdf2Sha1(passphrase, salt, 1024, 32), key);

        const QByteArray text = EncryptionHelper::encryptPrivateKey(key, _privateKeyPem, salt);
        const QList<QByteArray> parts = text.split('|');
        // A wrapped key has a third part, the salt, so that the same wrapping key can be derived
        // again from the passphrase. The salt is readable without any key, as the call to
        // extractPrivateKeySalt shows.
        QCOMPARE(parts.size(), 3);
        QCOMPARE(QByteArray::fromBase64(parts.at(2)), salt);
        QCOMPARE(EncryptionHelper::extractPrivateKeySalt(text), salt);
        const QByteArray iv = QByteArray::fromBase64(parts.at(1));
        QCOMPARE(iv.size(), 12);
        const QByteArray clear
            = CryptoCheck::aesGcmDecrypt(key, iv, QByteArray::fromBase64(parts.at(0)));
        QCOMPARE(QByteArray::fromBase64(clear), _privateKeyPem);
        // openssl also has to accept the unwrapped bytes as a consistent RSA key; -noout keeps it
        // from printing the key.
        const auto check
            = run(QStringLiteral("openssl"),
                  {QStringLiteral("pkey"), QStringLiteral("-check"), QStringLiteral("-noout")},
                  QByteArray::fromBase64(clear));
        QVERIFY2(check.ok(), check.err.constData());
        QCOMPARE(EncryptionHelper::decryptPrivateKey(key, text), _privateKeyPem);

        // Made elsewhere; without its salt part it still decrypts, but has no salt to read.
        const QByteArray theirIv = EncryptionHelper::generateRandom(12);
        const QByteArray sealed
            = CryptoCheck::aesGcmEncrypt(key, theirIv, _privateKeyPem.toBase64());
        const QByteArray twoParts = sealed.toBase64() + '|' + theirIv.toBase64();
        QCOMPARE(EncryptionHelper::decryptPrivateKey(key, twoParts), _privateKeyPem);
        QCOMPARE(EncryptionHelper::extractPrivateKeySalt(twoParts), QByteArray());
        // One wrong bit in the key makes the tag check fail, so a wrong passphrase gives an empty
        // result instead of a garbled key.
        QCOMPARE(EncryptionHelper::decryptPrivateKey(flipped(key, 0), text), QByteArray());
    }

    void testAsymmetric()
    {
        const QByteArray data = "a lock token or a metadata key";
        const QSslKey publicKey(_publicKeyPem, QSsl::Rsa, QSsl::Pem, QSsl::PublicKey);
        QVERIFY(!publicKey.isNull());

        // Ours to openssl: the private key reaches it on its standard input.
        const QByteArray cipher = EncryptionHelper::encryptStringAsymmetric(publicKey, data);
        // An RSA ciphertext is as long as the modulus, whatever the length of the data: 2048 bits
        // are 256 bytes.
        QCOMPARE(cipher.size(), 256);
        const QString cipherPath = writeTemp(QStringLiteral("cipher.bin"), cipher);
        // Both digests are named because openssl uses SHA-1 for OAEP when none is given; the
        // refusal case further down relies on that default.
        const QStringList oaep256
            = {QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:oaep"),
               QStringLiteral("-pkeyopt"), QStringLiteral("rsa_oaep_md:sha256"),
               QStringLiteral("-pkeyopt"), QStringLiteral("rsa_mgf1_md:sha256")};
        const auto decrypted
            = run(QStringLiteral("openssl"),
                  QStringList{QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"),
                              QStringLiteral("-inkey"), QStringLiteral("/dev/stdin"),
                              QStringLiteral("-in"), cipherPath}
                      + oaep256,
                  _privateKeyPem);
        QVERIFY2(decrypted.ok(), decrypted.err.constData());
        QCOMPARE(decrypted.out, data);

        // Openssl to ours, with both overloads.
        const auto sealed
            = run(QStringLiteral("openssl"),
                  QStringList{QStringLiteral("pkeyutl"), QStringLiteral("-encrypt"),
                              QStringLiteral("-pubin"), QStringLiteral("-inkey"), _publicKeyPath}
                      + oaep256,
                  data);
        QVERIFY2(sealed.ok(), sealed.err.constData());
        QCOMPARE(EncryptionHelper::decryptStringAsymmetric(_privateKeyPem, sealed.out), data);
        PKey privateKey = PKey::readPrivateKey(_privateKeyPem);
        QCOMPARE(EncryptionHelper::decryptStringAsymmetric(privateKey, sealed.out), data);

        // OAEP with SHA-1 is another padding: refused.
        const auto sha1 = run(QStringLiteral("openssl"),
                              {QStringLiteral("pkeyutl"), QStringLiteral("-encrypt"),
                               QStringLiteral("-pubin"), QStringLiteral("-inkey"), _publicKeyPath,
                               QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:oaep")},
                              data);
        // Shows that openssl did produce a ciphertext, so the empty result in the next check comes
        // from the padding and not from empty input.
        QVERIFY2(sha1.ok(), sha1.err.constData());
        QCOMPARE(EncryptionHelper::decryptStringAsymmetric(_privateKeyPem, sha1.out), QByteArray());

        QCOMPARE(EncryptionHelper::encryptStringAsymmetric(QSslKey(), data), QByteArray());
        QCOMPARE(EncryptionHelper::decryptStringAsymmetric(QByteArray(), sealed.out), QByteArray());
    }

    void testFileAndBuffer_data()
    {
        QTest::addColumn<int>("size");
        // The sizes lie on either side of the 16-byte AES block and of 1024 bytes, where a loop
        // over blocks or buffers is most easily off by one. Zero must still give a tag, and 100000
        // takes many rounds.
        for (int size : {0, 1, 15, 16, 17, 1023, 1024, 1025, 4096, 100000})
            QTest::addRow("%d bytes", size) << size;
    }

    void testFileAndBuffer()
    {
        QFETCH(int, size);
        const QByteArray clear = pattern(size);
        const QByteArray key = EncryptionHelper::generateRandom(16);
        const QByteArray iv = EncryptionHelper::generateRandom(16);

        QFile input(writeTemp(QStringLiteral("clear"), clear));
        QFile output(_dir.filePath(QStringLiteral("encrypted")));
        QByteArray tag;
        // Both files are handed over closed: fileEncryption opens them itself and closes them
        // again, which the next check confirms. The output is then read through a fresh QFile.
        QVERIFY(EncryptionHelper::fileEncryption(key, iv, &input, &output, tag));
        QVERIFY(!input.isOpen() && !output.isOpen());
        QFile encryptedFile(output.fileName());
        QVERIFY(encryptedFile.open(QIODevice::ReadOnly));
        const QByteArray encrypted = encryptedFile.readAll();
        // GCM adds no padding, so the output is the length of the clear text plus the 16-byte tag:
        // 17 bytes become 33, and an empty file becomes 16.
        QCOMPARE(encrypted.size(), size + 16);
        QCOMPARE(encrypted.right(16), tag);
        QCOMPARE(CryptoCheck::aesGcmDecrypt(key, iv, encrypted), clear);

        QByteArray buffer;
        QByteArray bufferTag;
        QVERIFY(EncryptionHelper::dataEncryption(key, iv, clear, buffer, bufferTag));
        // With the same key, IV and clear text, GCM gives the same bytes, so the file, buffer and
        // Python versions can be compared directly. A fresh IV per call would make these
        // comparisons fail.
        QCOMPARE(buffer, encrypted);
        QCOMPARE(bufferTag, tag);

        // Theirs to ours.
        const QByteArray theirs = CryptoCheck::aesGcmEncrypt(key, iv, clear);
        QCOMPARE(theirs, encrypted);
        QFile theirFile(writeTemp(QStringLiteral("theirs"), theirs));
        QFile decryptedFile(_dir.filePath(QStringLiteral("decrypted")));
        QVERIFY(EncryptionHelper::fileDecryption(key, iv, &theirFile, &decryptedFile));
        // QFile refuses to open a file that is already open, so this also shows that
        // fileDecryption closed its output.
        QVERIFY(decryptedFile.open(QIODevice::ReadOnly));
        QCOMPARE(decryptedFile.readAll(), clear);
        QByteArray decrypted;
        QVERIFY(EncryptionHelper::dataDecryption(key, iv, theirs, decrypted));
        QCOMPARE(decrypted, clear);
    }

    void testFileAndBufferRefusals_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("otherIv");
        // Fixed values, because this function and the test cannot share local variables: the test
        // builds the same key and IV again from 'k' and 'i'. Change them in both places.
        const QByteArray key(16, 'k');
        const QByteArray iv(16, 'i');
        // 3000 bytes of ciphertext and 16 of tag make 3016, so index 1500 hits the ciphertext and
        // -3, which is 3013, hits the tag.
        const QByteArray good = CryptoCheck::aesGcmEncrypt(key, iv, pattern(3000));
        QTest::newRow("shorter than a tag") << good.left(15) << false;
        QTest::newRow("nothing") << QByteArray() << false;
        QTest::newRow("ciphertext byte") << flipped(good, 1500) << false;
        QTest::newRow("tag byte") << flipped(good, -3) << false;
        // With one byte gone, the last 16 bytes are one byte of ciphertext and 15 of the tag, so
        // the wrong bytes are taken for the tag.
        QTest::newRow("cut short") << good.left(good.size() - 1) << false;
        QTest::newRow("other iv") << good << true;
    }

    void testFileAndBufferRefusals()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, otherIv);
        const QByteArray key(16, 'k');
        const QByteArray iv(16, otherIv ? 'j' : 'i');
        QFile in(writeTemp(QStringLiteral("refused"), input));
        QFile out(_dir.filePath(QStringLiteral("refused.out")));
        QVERIFY(!EncryptionHelper::fileDecryption(key, iv, &in, &out));
        QByteArray output;
        QVERIFY(!EncryptionHelper::dataDecryption(key, iv, input, output));
        // A key of the wrong length is refused before it is read.
        QByteArray tag;
        QVERIFY(!EncryptionHelper::dataEncryption(key.left(15), iv, input, output, tag));
    }

    // The decryptor fed the way a download feeds it: pieces as they arrive, the last one with
    // the whole tag, after a tail of 0 to 15 bytes was held back from the piece before.
    void testStreamingDecryptor_data()
    {
        QTest::addColumn<int>("clearSize");
        // A pieceSize of 0 means the whole message in one piece, and tail is then not used.
        // Otherwise a tail of -1 means that the last piece is the bare tag.
        QTest::addColumn<int>("pieceSize");
        QTest::addColumn<int>("tail");
        QTest::newRow("all at once") << 5000 << 0 << 0;
        QTest::newRow("last piece is the tag") << 5000 << 1000 << -1;
        // The encrypted size is 4099 + 16 = 4115. With a tail of 1 the last piece has 17 bytes,
        // and the other 4098 arrive as four pieces of 997 and one of 110. As 997 is not a multiple
        // of 16, the pieces also end in the middle of AES blocks.
        for (int tail = 1; tail <= 15; ++tail)
            QTest::addRow("tail of %d", tail) << 4099 << 997 << tail;
        QTest::newRow("tiny file") << 3 << 0 << 0;
        QTest::newRow("empty file, tag only") << 0 << 0 << 0;
    }

    void testStreamingDecryptor()
    {
        QFETCH(int, clearSize);
        QFETCH(int, pieceSize);
        QFETCH(int, tail);
        const QByteArray key = EncryptionHelper::generateRandom(16);
        const QByteArray iv = EncryptionHelper::generateRandom(16);
        const QByteArray clear = pattern(clearSize);
        const QByteArray encrypted = CryptoCheck::aesGcmEncrypt(key, iv, clear);

        QList<QByteArray> pieces;
        if (pieceSize == 0) {
            pieces.append(encrypted);
        } else {
            // The last piece: the tag alone (-1), or the tag with the tail held back before it.
            const int last = tail < 0 ? 16 : 16 + tail;
            const int body = int(encrypted.size()) - last;
            for (int at = 0; at < body; at += pieceSize)
                pieces.append(encrypted.mid(at, qMin(pieceSize, body - at)));
            pieces.append(encrypted.right(last));
        }

        // The size given is that of the encrypted data with its tag. The decryptor needs it to
        // tell which piece is the last, so an empty file is announced as 16 bytes, not 0.
        EncryptionHelper::StreamingDecryptor decryptor(key, iv, quint64(encrypted.size()));
        QVERIFY(decryptor.isInitialized());
        QByteArray result;
        for (int i = 0; i < pieces.size(); ++i) {
            const QByteArray out
                = decryptor.chunkDecryption(pieces.at(i).constData(), quint64(pieces.at(i).size()));
            const bool last = i == pieces.size() - 1;
            // It must count as finished after the last piece and not before, because only then has
            // the tag been checked.
            QCOMPARE(decryptor.isFinished(), last);
            if (last && tail < 0)
                QCOMPARE(out, QByteArray());
            result += out;
        }
        QCOMPARE(result, clear);

        // Finished: anything more is out of range.
        QTest::ignoreMessage(QtCriticalMsg, "Decryption failed. Chunk is out of range!");
        QCOMPARE(decryptor.chunkDecryption("x", 1), QByteArray());
    }

    void testStreamingDecryptorRefusals()
    {
        const QByteArray key = EncryptionHelper::generateRandom(16);
        const QByteArray iv = EncryptionHelper::generateRandom(16);
        const QByteArray encrypted = CryptoCheck::aesGcmEncrypt(key, iv, pattern(100));
        const auto size = quint64(encrypted.size());

        // A last piece shorter than the tag.
        {
            EncryptionHelper::StreamingDecryptor decryptor(key, iv, size);
            // 106 of the 116 bytes go in first: all 100 of ciphertext and 6 of the tag. Clear text
            // comes out at this point, before any tag check, so a caller has to wait for
            // isFinished before relying on what it received.
            QVERIFY(!decryptor.chunkDecryption(encrypted.constData(), size - 10).isEmpty());
            QTest::ignoreMessage(
                QtCriticalMsg,
                QRegularExpression(QStringLiteral("^Decryption failed. Invalid input size: ")));
            QCOMPARE(decryptor.chunkDecryption(encrypted.constData() + size - 10, 10),
                     QByteArray());
            QVERIFY(!decryptor.isFinished());
        }
        // Past the end.
        {
            EncryptionHelper::StreamingDecryptor decryptor(key, iv, size);
            QTest::ignoreMessage(QtCriticalMsg, "Decryption failed. Chunk is out of range!");
            // The announced total is 116 bytes and this piece claims 117, so it is refused by its
            // length.
            QCOMPARE(decryptor.chunkDecryption(encrypted.constData(), size + 1), QByteArray());
        }
        // A damaged tag.
        {
            const QByteArray damaged = flipped(encrypted, -1);
            EncryptionHelper::StreamingDecryptor decryptor(key, iv, size);
            QTest::ignoreMessage(QtCriticalMsg, "Could finalize decryption");
            // When the last piece also carries ciphertext, its clear text is withheld if the tag
            // does not fit.
            QCOMPARE(decryptor.chunkDecryption(damaged.constData(), size), QByteArray());
            QVERIFY(!decryptor.isFinished());
        }
        // Not set up: an empty key, an empty IV, nothing to decrypt.
        for (const auto &[k, i, s] :
             {std::make_tuple(QByteArray(), iv, size), std::make_tuple(key, QByteArray(), size),
              std::make_tuple(key, iv, quint64(0))}) {
            EncryptionHelper::StreamingDecryptor decryptor(k, i, s);
            // A failed setup is reported by isInitialized and not by an exception, and a later
            // call on the object must still return nothing.
            QVERIFY(!decryptor.isInitialized());
            QTest::ignoreMessage(QtCriticalMsg, "Decryption failed. Decryptor is not initialized!");
            QCOMPARE(decryptor.chunkDecryption(encrypted.constData(), size), QByteArray());
        }
    }

    // The compressed metadata: gzip's own tool reads what we write and the other way round.
    void testGzipThenEncrypt()
    {
        const QByteArray key = EncryptionHelper::generateRandom(16);
        const QByteArray iv = EncryptionHelper::generateRandom(16);
        const QByteArray document = QByteArray("{\"counter\":1,\"files\":{}}").repeated(200);

        QByteArray tag;
        // The IV comes after the data here, while dataEncryption takes it before. Both are
        // QByteArray, so swapped arguments would still compile.
        const QByteArray sealed = EncryptionHelper::gzipThenEncryptData(key, document, iv, tag);
        QVERIFY(!sealed.isEmpty());
        QCOMPARE(sealed.right(16), tag);
        const QByteArray compressed = CryptoCheck::aesGcmDecrypt(key, iv, sealed);
        // The document is 24 bytes repeated 200 times, 4800 in all, so real compression has to
        // make it smaller; data that was merely stored would not pass.
        QVERIFY(compressed.size() < document.size());
        const auto gunzip = run(QStringLiteral("gzip"), {QStringLiteral("-dc")}, compressed);
        QVERIFY2(gunzip.ok(), gunzip.err.constData());
        QCOMPARE(gunzip.out, document);

        const auto gzip = run(QStringLiteral("gzip"), {QStringLiteral("-c")}, document);
        QVERIFY(gzip.ok());
        const QByteArray theirs = CryptoCheck::aesGcmEncrypt(key, iv, gzip.out);
        QCOMPARE(EncryptionHelper::decryptThenUnGzipData(key, theirs, iv), document);

        // Two gzip members one after the other read as one stream, as gunzip reads them.
        const QByteArray twice = CryptoCheck::aesGcmEncrypt(key, iv, gzip.out + gzip.out);
        // A reader that stopped at the end of the first member would return the document once and
        // silently lose the rest.
        QCOMPARE(EncryptionHelper::decryptThenUnGzipData(key, twice, iv), document + document);

        // A changed ciphertext byte fails the tag check, so nothing is decompressed or returned.
        QCOMPARE(EncryptionHelper::decryptThenUnGzipData(key, flipped(theirs, 5), iv),
                 QByteArray());
        // Encrypted well, but not gzip, or gzip cut short.
        QCOMPARE(EncryptionHelper::decryptThenUnGzipData(
                     key, CryptoCheck::aesGcmEncrypt(key, iv, document), iv),
                 QByteArray());
        // A gzip member ends with a 4-byte checksum and a 4-byte length. Cutting 4 bytes removes
        // only the length: the compressed data is complete, yet the result must be empty because
        // the stream never reached its end.
        QCOMPARE(
            EncryptionHelper::decryptThenUnGzipData(
                key, CryptoCheck::aesGcmEncrypt(key, iv, gzip.out.left(gzip.out.size() - 4)), iv),
            QByteArray());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEncryptionHelper)
#include "testencryptionhelper.moc"
