#pragma once

#include <QByteArray>

namespace ZAV::Gzip {

// The bytes as one gzip stream (RFC 1952); empty when zlib fails.
QByteArray compress(const QByteArray &data);
// The content of a gzip stream, members written one after the other included; false when the
// stream is damaged or ends early.
bool decompress(const QByteArray &gzipData, QByteArray *output);

} // namespace ZAV::Gzip
