#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Cross-checks against cryptography that is not ours: the openssl command line, Python's
// "cryptography" package (Debian's python3-cryptography) and gzip. Secrets go to the child
// on its standard input, never in its arguments.
namespace CryptoCheck {

struct ToolResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool ok() const { return exitCode == 0; }
};

// Runs the program with the bytes on its standard input and waits for it (30 s at most).
ToolResult run(const QString &program, const QStringList &arguments, const QByteArray &input = {});

// Debian's own interpreter: python3-cryptography belongs to it.
QString python();
// Whether Python's cryptography package can be imported.
bool havePythonCryptography();

// AES-GCM as Python's AESGCM does it: the ciphertext followed by the tag, or the clear bytes
// of such input; a null array when it refuses (a tag that does not match).
QByteArray aesGcmEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &clear);
QByteArray aesGcmDecrypt(const QByteArray &key, const QByteArray &iv,
                         const QByteArray &cipherWithTag);
// PBKDF2-HMAC-SHA1 through Python's hashlib.
QByteArray pbkdf2Sha1(const QByteArray &password, const QByteArray &salt, int iterations,
                      int length);

} // namespace CryptoCheck
