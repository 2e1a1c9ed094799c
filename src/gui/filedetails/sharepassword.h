#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <random>

namespace ZAV::SharePassword {

// Fills the buffer with bytes of a cryptographic random source; false when it cannot.
using RandomSource = std::function<bool(unsigned char *buffer, int length)>;

// OpenSSL's generator.
bool openSslRandomBytes(unsigned char *buffer, int length);

// A new share password: a body of 24 random printable ASCII characters, then for each class
// that the body lacks (digits, upper-case, lower-case, special characters) one member of it
// inserted at a random place. When the source fails, the body comes from the operating
// system's random source instead, never from an unfilled buffer.
QString generate(const RandomSource &source = openSslRandomBytes);

// The same steps from a body already drawn, the repairs from the given generator.
QString fromBody(const QByteArray &randomBytes, std::mt19937 &repairs);

// The special characters, in their stored order (some stand twice or more).
const QString &specialCharacters();

} // namespace ZAV::SharePassword
