#pragma once

#include "checksumstream.h"
#include "tarvolib.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

class QIODevice;

namespace ZAV {

TARVO_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcChecksumCalculator)

    // Reads a file chunk by chunk and computes one content checksum of it.
    //
    // `calculate` may run on a worker thread while another thread calls `cancel`:
    // the mutex serialises every access to the device, so a cancel lands between two
    // chunks and the worker stops at its next pass.
    class TARVO_EXPORT ChecksumCalculator
{
public:
    using AlgorithmType = ChecksumStream::AlgorithmType;

    // The file is only opened by `calculate`.
    ChecksumCalculator(const QString &filePath, const QByteArray &checksumTypeName);
    // Reads the given device instead of a file; an open device is read as it stands.
    ChecksumCalculator(std::unique_ptr<QIODevice> device, const QByteArray &checksumTypeName);
    ~ChecksumCalculator();

    ChecksumCalculator(const ChecksumCalculator &) = delete;
    ChecksumCalculator &operator=(const ChecksumCalculator &) = delete;

    // The checksum as lowercase hex; a null array when the type is unknown, the device
    // cannot be opened or read, or the calculation was cancelled. Computes once.
    QByteArray calculate();

    // Closes the device, so a running `calculate` gives up at its next chunk and one
    // that has not begun yet does no work.
    void cancel();

    // The algorithm a type name stands for (names are compared byte for byte).
    static AlgorithmType algorithmTypeFromName(const QByteArray &checksumTypeName);

private:
    std::unique_ptr<QIODevice> _device;
    std::unique_ptr<ChecksumStream> _stream;
    std::atomic<bool> _cancelled = false;
    QMutex _deviceMutex;
};

} // namespace ZAV
