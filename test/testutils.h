#pragma once

#include <QByteArray>
#include <QString>

namespace TestUtils {

// Writes the bytes to the file, creating the folders above it; false on any error.
bool writeFile(const QString &path, const QByteArray &content);

// Reads the whole file; an empty array when it cannot be read.
QByteArray readFile(const QString &path);

// True when the tests run with root's rights, where permission checks mean nothing.
bool runningAsRoot();

// The payload behind a 4-byte big-endian length, which may announce more (or less) than follows.
QByteArray lengthPrefixed(quint32 announced, const QByteArray &payload);

} // namespace TestUtils
