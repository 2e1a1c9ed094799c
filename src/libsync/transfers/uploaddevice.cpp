#include "transfers/uploaddevice.h"

#include "asserts.h"
#include "base/filesystem.h"

#include <cstring>

namespace ZAV {

Q_LOGGING_CATEGORY(lcUploadDevice, "brennicdrive.sync.uploaddevice", QtInfoMsg)

UploadDevice::UploadDevice(const QString &fileName, qint64 start, qint64 size,
                           TransferThrottle *bandwidthManager)
    : _file(fileName)
    , _fileName(fileName)
    , _start(start)
    , _size(size)
    , _bandwidthManager(bandwidthManager)
{
    if (_bandwidthManager)
        _bandwidthManager->registerUploadDevice(this);
}

UploadDevice::~UploadDevice()
{
    unregisterFromBandwidthManager();
}

void UploadDevice::unregisterFromBandwidthManager()
{
    if (_bandwidthManager)
        _bandwidthManager->unregisterUploadDevice(this);
}

bool UploadDevice::open(QIODevice::OpenMode mode)
{
    if (mode & QIODevice::WriteOnly)
        return false;

    // A file opened by descriptor forgets its name: a device opened again (a request sent
    // once more) names it anew.
    _file.setFileName(_fileName);
    const qint64 fileSize = FileSystem::getSize(_fileName);
    QString openError;
    if (!FileSystem::openAndSeekFileSharedRead(&_file, &openError, _start)) {
        setErrorString(openError);
        return false;
    }
    // A file that shrank since the slice was planned exposes only what is left of it.
    _size = qMax<qint64>(0, qMin(_size, fileSize - _start));
    _read = 0;
    _readFailed = false;
    _block.clear();
    _blockStart = 0;
    return QIODevice::open(mode);
}

void UploadDevice::close()
{
    _file.close();
    _block = QByteArray();
    QIODevice::close();
}

qint64 UploadDevice::writeData(const char *, qint64)
{
    ASSERT(false, "write to read only device");
    return 0;
}

qint64 UploadDevice::readData(char *data, qint64 maxlen)
{
    const qint64 remaining = _size - _read;
    if (remaining <= 0) {
        // The slice is done: nothing left for the bandwidth manager to throttle.
        unregisterFromBandwidthManager();
        return -1;
    }
    qint64 length = qMin(maxlen, remaining);
    if (length <= 0 || _choked)
        return 0;
    if (_bandwidthLimited) {
        length = qMin(length, _bandwidthQuota);
        if (length <= 0)
            return 0;
        _bandwidthQuota -= length;
    }

    if (_readFailed)
        return -1;
    const bool inBlock = _read >= _blockStart && _read < _blockStart + _block.size();
    if (!inBlock && !fillBlock())
        return -1;
    const qint64 count = qMin(length, _blockStart + _block.size() - _read);
    std::memcpy(data, _block.constData() + (_read - _blockStart), size_t(count));
    _read += count;
    return count;
}

bool UploadDevice::fillBlock()
{
    const qint64 want = qMin(readAheadSize, _size - _read);
    if (_file.pos() != _start + _read && !_file.seek(_start + _read)) {
        failRead(_file.errorString());
        return false;
    }
    if (_block.capacity() < want)
        _block = QByteArray(want, Qt::Uninitialized);
    else
        _block.resize(want);
    const qint64 count = _file.read(_block.data(), want);
    if (count == 0) {
        // A plain file has no data "not yet": it ended before the slice did, so it shrank
        // since the upload began. Waiting for more would wait for ever.
        qCWarning(lcUploadDevice) << "File" << _file.fileName() << "ended after" << _start + _read
                                  << "of" << _start + _size << "bytes";
        failRead(tr("The file became shorter while it was uploaded."));
        return false;
    }
    if (count < 0) {
        failRead(_file.errorString());
        return false;
    }
    _block.resize(count);
    _blockStart = _read;
    return true;
}

void UploadDevice::failRead(const QString &error)
{
    _readFailed = true;
    setErrorString(error);
    emit readFailed(error);
}

bool UploadDevice::seek(qint64 pos)
{
    if (!QIODevice::seek(pos))
        return false;
    if (pos < 0 || pos > _size)
        return false;
    _read = pos;
    return true;
}

bool UploadDevice::atEnd() const
{
    return _read >= _size;
}

qint64 UploadDevice::bytesAvailable() const
{
    // For a random-access device the toolkit counts from the position to the size already,
    // buffered bytes included; adding the rest again would announce it twice.
    return QIODevice::bytesAvailable();
}

void UploadDevice::slotJobUploadProgress(qint64 sent, qint64 t)
{
    if (sent == 0 || t == 0)
        return;
    _readWithProgress = sent;
}

void UploadDevice::giveBandwidthQuota(qint64 bandwidthQuota)
{
    if (atEnd())
        return;
    _bandwidthQuota = bandwidthQuota;
    QMetaObject::invokeMethod(this, &QIODevice::readyRead, Qt::QueuedConnection);
}

void UploadDevice::setBandwidthLimited(bool limited)
{
    _bandwidthLimited = limited;
    QMetaObject::invokeMethod(this, &QIODevice::readyRead, Qt::QueuedConnection);
}

void UploadDevice::setChoked(bool choked)
{
    _choked = choked;
    if (!_choked)
        QMetaObject::invokeMethod(this, &QIODevice::readyRead, Qt::QueuedConnection);
}

} // namespace ZAV
