#pragma once

#include "tavrelsynclib.h"

#include "transfers/throttledtransfer.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcBandwidthManager)

    class TesselPropagator;

// Throttles the transfers of one run, per direction, by the propagator's limit: none, an
// absolute byte rate shared evenly, or a percentage of the speed one transfer reaches alone,
// measured again and again. It only sets two flags on each transfer (limited, choked) and
// hands out byte quotas; the transfers hold themselves back.
class TAVRELSYNC_EXPORT BandwidthManager : public TransferThrottle
{
    Q_OBJECT

public:
    // The transfers' side, under the names they had here.
    using ThrottledTransfer = ZAV::ThrottledTransfer;
    using ThrottledUpload = ZAV::ThrottledUpload;
    using ThrottledDownload = ZAV::ThrottledDownload;

    explicit BandwidthManager(TesselPropagator *propagator);
    ~BandwidthManager() override;

    // Each measuring phase of a relative limit lasts this long.
    static constexpr int relativeLimitMeasuringTimerIntervalMsec = 2000;

public slots:
    void registerUploadDevice(ZAV::ThrottledUpload *device) override;
    void unregisterUploadDevice(QObject *device) override;

    void registerDownloadJob(ZAV::ThrottledDownload *job) override;
    void unregisterDownloadJob(QObject *job) override;

    void absoluteLimitTimerExpired();
    void switchingTimerExpired();

    void relativeUploadMeasuringTimerExpired();
    void relativeUploadDelayTimerExpired();

    void relativeDownloadMeasuringTimerExpired();
    void relativeDownloadDelayTimerExpired();

private:
    template<typename Transfer>
    struct Entry
    {
        // Kept apart: once destroyed, the transfer is only compared, never called.
        QObject *object = nullptr;
        Transfer *transfer = nullptr;
    };
    using UploadEntry = Entry<ThrottledUpload>;
    using DownloadEntry = Entry<ThrottledDownload>;

    bool usingAbsoluteUploadLimit() const { return _currentUploadLimit > 0; }
    bool usingRelativeUploadLimit() const { return _currentUploadLimit < 0; }
    bool usingAbsoluteDownloadLimit() const { return _currentDownloadLimit > 0; }
    bool usingRelativeDownloadLimit() const { return _currentDownloadLimit < 0; }

    // A relative limit as a percentage, kept away from the extremes.
    static qint64 relativeLimitPercent(qint64 limit);
    void startRelativeDelay(QTimer &delayTimer, qint64 percent);

    // Switches between no, absolute and relative limits.
    QTimer _switchingTimer;
    TesselPropagator *_propagator;

    // Hands out the quotas of absolute limits every second.
    QTimer _absoluteLimitTimer;

    QList<UploadEntry> _absoluteUploadDeviceList;
    // The same devices, taken in turn for measuring.
    QList<UploadEntry> _relativeUploadDeviceList;
    QTimer _relativeUploadMeasuringTimer;
    // Waits between the measuring phases.
    QTimer _relativeUploadDelayTimer;
    UploadEntry _relativeLimitCurrentMeasuredDevice;
    qint64 _relativeUploadLimitProgressAtMeasuringRestart = 0;
    qint64 _currentUploadLimit = 0;

    QList<DownloadEntry> _downloadJobList;
    QTimer _relativeDownloadMeasuringTimer;
    QTimer _relativeDownloadDelayTimer;
    DownloadEntry _relativeLimitCurrentMeasuredJob;
    qint64 _relativeDownloadLimitProgressAtMeasuringRestart = 0;
    qint64 _currentDownloadLimit = 0;
};

} // namespace ZAV
