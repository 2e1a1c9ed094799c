#pragma once

#include "tavrelsynclib.h"

#include "transfers/throttledtransfer.h"

#include <QFile>
#include <QIODevice>
#include <QLoggingCategory>
#include <QPointer>

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcUploadDevice)

    // A read-only window onto a slice of a file, read on demand by the network layer, so that
    // no upload holds its file in memory. The run's bandwidth manager holds it back through
    // quotas and flags: a limited device hands out no more than its quota, a choked one nothing.
    class TAVRELSYNC_EXPORT UploadDevice : public QIODevice,
                                           public ThrottledUpload
{
    Q_OBJECT

public:
    UploadDevice(const QString &fileName, qint64 start, qint64 size,
                 TransferThrottle *bandwidthManager);
    ~UploadDevice() override;

    bool isSequential() const override { return false; }
    bool open(QIODevice::OpenMode mode) override;
    void close() override;
    qint64 size() const override { return _size; }
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    qint64 bytesAvailable() const override;

    // ThrottledUpload
    QObject *transferObject() override { return this; }
    void giveBandwidthQuota(qint64 bandwidthQuota) override;
    void setBandwidthLimited(bool limited) override;
    void setChoked(bool choked) override;
    qint64 bandwidthBytesRead() const override { return _read; }
    qint64 bandwidthBytesSent() const override { return _readWithProgress; }

    bool isChoked() const { return _choked; }
    QString fileName() const { return _fileName; }
    // Where the slice begins in the file.
    qint64 start() const { return _start; }
    bool isBandwidthLimited() const { return _bandwidthLimited; }

    // What the device reads of the file at a time, ahead of the network layer, which asks for
    // a few KiB at a time: a read of the file for each cost a system call per 16 KiB.
    static constexpr qint64 readAheadSize = 1024 * 1024;

signals:
    // The file cannot give the slice any more (it shrank, or a read failed): the request
    // reading from this device can never complete and must be given up.
    void readFailed(const QString &error);

public slots:
    void slotJobUploadProgress(qint64 sent, qint64 t);

protected:
    qint64 readData(char *data, qint64 maxlen) override;
    qint64 writeData(const char *data, qint64 len) override;

private:
    void unregisterFromBandwidthManager();
    void failRead(const QString &error);
    // Reads the block that holds the position _read; false when the file gave nothing.
    bool fillBlock();

    QFile _file;
    // The file's name (an open file keeps none: it is opened by descriptor).
    QString _fileName;
    // What was read ahead of the network layer, from _blockStart (within the slice) on.
    QByteArray _block;
    qint64 _blockStart = 0;
    qint64 _start = 0;
    qint64 _size = 0;
    bool _readFailed = false;
    qint64 _read = 0;
    QPointer<TransferThrottle> _bandwidthManager;
    qint64 _bandwidthQuota = 0;
    qint64 _readWithProgress = 0;
    bool _bandwidthLimited = false;
    bool _choked = false;
};

} // namespace ZAV
