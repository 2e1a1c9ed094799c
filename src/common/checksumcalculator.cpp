#include "checksumcalculator.h"

#include "platform/cloudfiles.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>

namespace ZAV {

Q_LOGGING_CATEGORY(lcChecksumCalculator, "halvix.common.checksumcalculator", QtInfoMsg)

namespace {

// Large enough to keep the per-chunk cost (lock, syscall) negligible, small enough
// to keep memory flat and the lock short.
constexpr qint64 ChunkSize = 512000;

} // namespace

ChecksumCalculator::ChecksumCalculator(const QString &filePath, const QByteArray &checksumTypeName)
    : ChecksumCalculator(std::make_unique<QFile>(filePath), checksumTypeName)
{ }

ChecksumCalculator::ChecksumCalculator(std::unique_ptr<QIODevice> device,
                                       const QByteArray &checksumTypeName)
    : _device(std::move(device))
    , _stream(std::make_unique<ChecksumStream>(checksumTypeName))
{
    if (!_stream->isValid())
        qCWarning(lcChecksumCalculator)
            << "Unknown checksum type" << checksumTypeName << ", no checksum can be computed";
}

ChecksumCalculator::~ChecksumCalculator()
{
    QMutexLocker locker(&_deviceMutex);
    if (_device)
        _device->close();
}

ChecksumCalculator::AlgorithmType
ChecksumCalculator::algorithmTypeFromName(const QByteArray &checksumTypeName)
{
    return ChecksumStream::algorithmTypeFromName(checksumTypeName);
}

void ChecksumCalculator::cancel()
{
    // Raised before waiting for the lock, so a reader that takes the lock again right
    // after its chunk still stops at the next pass.
    _cancelled = true;
    QMutexLocker locker(&_deviceMutex);
    _device->close();
}

QByteArray ChecksumCalculator::calculate()
{
    if (!_stream->isValid())
        return {};

    {
        QMutexLocker locker(&_deviceMutex);
        if (_cancelled)
            return {};
        const auto file = qobject_cast<QFile *>(_device.get());
        if (file && !_device->isOpen()
            && Platform::CloudFiles::checkContentReadable(file->fileName()) != 0) {
            // A placeholder without content would be summed as zeros.
            qCWarning(lcChecksumCalculator)
                << "Could not open file" << file->fileName()
                << "for reading to compute a checksum: it is a dehydrated placeholder";
            return {};
        }
        if (_device->isOpen()) {
            qCWarning(lcChecksumCalculator) << "Device already open. Ignoring.";
        } else if (!_device->open(QIODevice::ReadOnly)) {
            if (file) {
                qCWarning(lcChecksumCalculator)
                    << "Could not open file" << file->fileName()
                    << "for reading to compute a checksum" << file->errorString();
            } else {
                qCWarning(lcChecksumCalculator)
                    << "Could not open device" << _device.get()
                    << "for reading to compute a checksum" << _device->errorString();
            }
            return {};
        }
    }

    // One buffer for the whole file: memory stays at one chunk, and a fresh
    // allocation per chunk would only add page faults.
    QByteArray buffer;
    bool failed = false;
    for (;;) {
        if (_cancelled)
            break;
        QMutexLocker locker(&_deviceMutex);
        if (!_device->isOpen() || _device->atEnd())
            break;
        const qint64 available = _device->bytesAvailable();
        if (available <= 0)
            break;
        const qint64 toRead = std::min(available, ChunkSize);
        if (buffer.size() < toRead)
            buffer.resize(toRead);
        const qint64 read = _device->read(buffer.data(), toRead);
        if (read < 0) {
            // A checksum over part of the content would pass for the whole file's.
            qCWarning(lcChecksumCalculator) << "Error reading" << _device.get()
                                            << "to compute a checksum" << _device->errorString();
            failed = true;
            break;
        }
        if (read == 0)
            break;
        if (!_stream->addData(buffer.constData(), read)) {
            failed = true;
            break;
        }
    }

    QMutexLocker locker(&_deviceMutex);
    if (_cancelled || !_device->isOpen())
        return {}; // cancelled meanwhile
    _device->close();
    // The running value is used up; a second call must not continue from it.
    const QByteArray result = _stream->result();
    if (failed)
        return {};
    return result;
}

} // namespace ZAV
