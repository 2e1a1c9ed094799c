#pragma once

#include "tavrelsynclib.h"

#include <QObject>

namespace ZAV {

// What a throttle asks of a transfer. A limited transfer moves no more than its quota, a choked
// one moves nothing, and one that is neither moves freely. The transfer jobs know only these
// interfaces, never who throttles them.
class TAVRELSYNC_EXPORT ThrottledTransfer
{
public:
    virtual ~ThrottledTransfer();
    // Its destruction takes the transfer off the throttle's lists.
    virtual QObject *transferObject() = 0;
    virtual void setBandwidthLimited(bool limited) = 0;
    virtual void setChoked(bool choked) = 0;
    virtual void giveBandwidthQuota(qint64 bytes) = 0;
};

// An upload device: how far it has read its file, and how much the network job reported as sent.
class TAVRELSYNC_EXPORT ThrottledUpload : public ThrottledTransfer
{
public:
    ~ThrottledUpload() override;
    virtual qint64 bandwidthBytesRead() const = 0;
    virtual qint64 bandwidthBytesSent() const = 0;
};

// A download job: the position it has written up to.
class TAVRELSYNC_EXPORT ThrottledDownload : public ThrottledTransfer
{
public:
    ~ThrottledDownload() override;
    virtual qint64 currentDownloadPosition() = 0;
};

// Where transfers sign on and off to be throttled. A QObject, so that a transfer can tell
// whether its throttle is still there.
class TAVRELSYNC_EXPORT TransferThrottle : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~TransferThrottle() override;

public slots:
    virtual void registerUploadDevice(ZAV::ThrottledUpload *device) = 0;
    virtual void unregisterUploadDevice(QObject *device) = 0;

    virtual void registerDownloadJob(ZAV::ThrottledDownload *job) = 0;
    virtual void unregisterDownloadJob(QObject *job) = 0;
};

} // namespace ZAV
