#pragma once

#include "tarvolib.h"

#include <QByteArray>

#include <memory>

namespace ZAV {

// One content checksum over bytes given piece by piece, for data that passes by anyway (a
// download on its way to the disk) and for the file reader of ChecksumCalculator.
class TARVO_EXPORT ChecksumStream
{
public:
    enum class AlgorithmType : qint32 {
        Undefined = -1,
        MD5 = 0,
        SHA1 = 1,
        SHA256 = 2,
        SHA3_256 = 3,
        Adler32 = 4,
    };

    // An unknown type gives a stream that is not valid and yields no result.
    explicit ChecksumStream(const QByteArray &checksumTypeName);
    ~ChecksumStream();

    ChecksumStream(const ChecksumStream &) = delete;
    ChecksumStream &operator=(const ChecksumStream &) = delete;

    QByteArray type() const { return _type; }
    bool isValid() const { return _valid; }
    // Bytes given so far.
    qint64 size() const { return _size; }

    bool addData(const char *data, qint64 size);
    // The checksum as lowercase hex, once; null when the stream is not valid (any more).
    QByteArray result();

    // The algorithm a type name stands for (names are compared byte for byte).
    static AlgorithmType algorithmTypeFromName(const QByteArray &checksumTypeName);

private:
    class Digest;

    QByteArray _type;
    AlgorithmType _algorithmType;
    std::unique_ptr<Digest> _digest;
    quint32 _adlerHash = 0;
    qint64 _size = 0;
    bool _valid = false;
};

} // namespace ZAV
