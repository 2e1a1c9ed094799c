/*
 * Checks cryptographic results against an independent implementation, by running short Python
 * scripts as child processes. The AES-GCM and PBKDF2 functions pack their input into a JSON object
 * with the bytes in hex, and run() feeds it to the script's standard input. The script prints its
 * result in hex, which is decoded again here. A failed run comes back as a null byte array.
 */
#include "cryptocheck.h"

#include <QFileInfo>
#include <QProcess>

namespace CryptoCheck {

namespace {

// Reads one JSON object of hex strings from standard input and writes the hex result.
const char aesGcmScript[] = R"(
import json, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.exceptions import InvalidTag
job = json.load(sys.stdin)
key, iv, data = (bytes.fromhex(job[k]) for k in ("key", "iv", "data"))
try:
    if job["op"] == "encrypt":
        out = AESGCM(key).encrypt(iv, data, None)
    else:
        out = AESGCM(key).decrypt(iv, data, None)
except InvalidTag:
    sys.exit(3)
sys.stdout.write(out.hex())
)";

const char pbkdf2Script[] = R"(
import hashlib, json, sys
job = json.load(sys.stdin)
out = hashlib.pbkdf2_hmac("sha1", bytes.fromhex(job["password"]), bytes.fromhex(job["salt"]),
                          job["iterations"], job["length"])
sys.stdout.write(out.hex())
)";

// Hex digits need no JSON escaping, so plain concatenation is enough: the bytes 01 ff become
// "01ff". The operation is inserted as it stands and must not contain quotes or backslashes.
QByteArray hexJob(const QByteArray &operation, const QByteArray &key, const QByteArray &iv,
                  const QByteArray &data)
{
    return "{\"op\":\"" + operation + "\",\"key\":\"" + key.toHex() + "\",\"iv\":\"" + iv.toHex()
        + "\",\"data\":\"" + data.toHex() + "\"}";
}

} // namespace

ToolResult run(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(program, arguments);
    ToolResult result;
    // A program that does not start, or does not finish in time below, yields a result left at its
    // defaults, without any output.
    if (!process.waitForStarted(10000))
        return result;
    if (!input.isEmpty())
        process.write(input);
    // json.load() reads up to the end of the input, so without closing the channel the script
    // would wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        // Waits for the killed process to end before the QProcess is destroyed.
        process.waitForFinished();
        return result;
    }
    // The exit code means nothing after a crash, so that case is reported as -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QString python()
{
    // The bare name is looked up in the PATH when the fixed path does not exist.
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
        ? QStringLiteral("/usr/bin/python3")
        : QStringLiteral("python3");
}

bool havePythonCryptography()
{
    return run(python(),
               {QStringLiteral("-c"),
                QStringLiteral("import cryptography.hazmat.primitives.ciphers.aead")})
        .ok();
}

// The result is the cipher text with the 16-byte tag appended, so 5 clear bytes give 21. Even an
// empty clear text gives 16 bytes, hence an empty result can only mean failure.
QByteArray aesGcmEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &clear)
{
    const ToolResult result = run(python(), {QStringLiteral("-c"), QLatin1String(aesGcmScript)},
                                  hexJob("encrypt", key, iv, clear));
    return result.ok() ? QByteArray::fromHex(result.out) : QByteArray();
}

// Expects the tag at the end, as aesGcmEncrypt() returns it. When the tag does not match, the
// script exits with 3 and the result is null.
QByteArray aesGcmDecrypt(const QByteArray &key, const QByteArray &iv,
                         const QByteArray &cipherWithTag)
{
    const ToolResult result = run(python(), {QStringLiteral("-c"), QLatin1String(aesGcmScript)},
                                  hexJob("decrypt", key, iv, cipherWithTag));
    // An empty clear text is a valid answer, told apart from a refusal by being non-null.
    if (!result.ok())
        return {};
    return result.out.isEmpty() ? QByteArray("") : QByteArray::fromHex(result.out);
}

QByteArray pbkdf2Sha1(const QByteArray &password, const QByteArray &salt, int iterations,
                      int length)
{
    // The iterations and the length in bytes go in as unquoted JSON numbers, because pbkdf2_hmac()
    // takes integers.
    const QByteArray job = "{\"password\":\"" + password.toHex() + "\",\"salt\":\"" + salt.toHex()
        + "\",\"iterations\":" + QByteArray::number(iterations)
        + ",\"length\":" + QByteArray::number(length) + "}";
    const ToolResult result
        = run(python(), {QStringLiteral("-c"), QLatin1String(pbkdf2Script)}, job);
    return result.ok() ? QByteArray::fromHex(result.out) : QByteArray();
}

} // namespace CryptoCheck
