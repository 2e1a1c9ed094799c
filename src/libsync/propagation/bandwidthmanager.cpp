/*
 * Turns the propagator's two limits into flags and byte quotas for the registered transfers,
 * uploads and downloads apart. A limit of 0 means none, a positive one counts bytes per second, a
 * negative one is a percentage. switchingTimerExpired keeps a copy of each limit, and the other
 * timer handlers work from that copy. Absolute limits are served by one periodic timer. Relative
 * limits use two single-shot timers per direction that restart each other: one transfer runs free
 * while the rest are choked, then what it reached sets the quota of all until the next turn.
 */
#include "propagation/bandwidthmanager.h"

#include "propagation/tesselpropagator.h"

#include <cstdlib>

namespace ZAV {

// The threshold is info, so the per-tick debug lines below stay out of the log unless the category
// is switched on; changed limits are logged at info level.
Q_LOGGING_CATEGORY(lcBandwidthManager, "brennicdrive.sync.bandwidthmanager", QtInfoMsg)

namespace {

// A changed limit is noticed at most about this much later, except for the one early check queued
// in the constructor.
constexpr int switchingIntervalMsec = 10 * 1000;
// The quotas are the limit divided by the number of transfers, with no conversion for time. They
// come out as bytes per second only while this is one second.
constexpr int absoluteLimitIntervalMsec = 1000;
// The delay between measuring phases while no relative limit applies.
constexpr int idleDelayMsec = 1000;
// Downloads get this much less than measured: the server keeps sending what is in flight.
constexpr qint64 downloadQuotaReserve = 20 * 1024;

// Matches by address only, so it also works for an object that is already being destroyed. An
// object that is not in the list changes nothing.
template<typename Entries>
void removeAll(Entries &entries, QObject *object)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [object](const auto &entry) { return entry.object == object; }),
                  entries.end());
}

// A limit of 0 clears both flags, which also frees a transfer that an earlier relative limit had
// choked. A positive limit leaves the transfer unchoked but limited, so it depends on the quota of
// the next absolute tick.
template<typename Transfer>
void applyLimit(Transfer *transfer, qint64 limit)
{
    // Relative limits start choked: the measuring cycle frees each transfer in its turn.
    transfer->setBandwidthLimited(limit != 0);
    transfer->setChoked(limit < 0);
}

} // namespace

// The timers are members and also children of this object. They are destroyed as members before
// the QObject base deletes its children, so none is deleted twice.
BandwidthManager::BandwidthManager(TesselPropagator *propagator)
    : _switchingTimer(this)
    , _propagator(propagator)
    , _absoluteLimitTimer(this)
    , _relativeUploadMeasuringTimer(this)
    , _relativeUploadDelayTimer(this)
    , _currentUploadLimit(propagator->_uploadLimit)
    , _relativeDownloadMeasuringTimer(this)
    , _relativeDownloadDelayTimer(this)
    , _currentDownloadLimit(propagator->_downloadLimit)
{
    _switchingTimer.setObjectName(QStringLiteral("switchingTimer"));
    _absoluteLimitTimer.setObjectName(QStringLiteral("absoluteLimitTimer"));
    _relativeUploadMeasuringTimer.setObjectName(QStringLiteral("relativeUploadMeasuringTimer"));
    _relativeUploadDelayTimer.setObjectName(QStringLiteral("relativeUploadDelayTimer"));
    _relativeDownloadMeasuringTimer.setObjectName(QStringLiteral("relativeDownloadMeasuringTimer"));
    _relativeDownloadDelayTimer.setObjectName(QStringLiteral("relativeDownloadDelayTimer"));

    connect(&_switchingTimer, &QTimer::timeout, this, &BandwidthManager::switchingTimerExpired);
    _switchingTimer.setInterval(switchingIntervalMsec);
    _switchingTimer.start();
    // The engine sets the limits right after the propagator is made: read them soon.
    QMetaObject::invokeMethod(this, &BandwidthManager::switchingTimerExpired, Qt::QueuedConnection);

    // This timer runs whatever the limits are; its handler does nothing for a direction without an
    // absolute limit. A limit that becomes absolute later therefore needs no timer to be started.
    connect(&_absoluteLimitTimer, &QTimer::timeout, this,
            &BandwidthManager::absoluteLimitTimerExpired);
    _absoluteLimitTimer.setInterval(absoluteLimitIntervalMsec);
    _absoluteLimitTimer.start();

    connect(&_relativeUploadMeasuringTimer, &QTimer::timeout, this,
            &BandwidthManager::relativeUploadMeasuringTimerExpired);
    _relativeUploadMeasuringTimer.setInterval(relativeLimitMeasuringTimerIntervalMsec);
    // Single-shot, because the measuring and the delay timer of a direction take turns: each
    // handler starts the other timer. A handler that returned without doing so would stop the
    // cycle for the rest of the run.
    _relativeUploadMeasuringTimer.setSingleShot(true);
    // The cycle starts even without a relative limit and idles until there is one. The first
    // expiry finds no measured device, so real measuring begins after an idle delay.
    _relativeUploadMeasuringTimer.start();
    connect(&_relativeUploadDelayTimer, &QTimer::timeout, this,
            &BandwidthManager::relativeUploadDelayTimerExpired);
    // Neither given an interval nor started here: the measuring handler sets the interval anew
    // each time, idle or computed.
    _relativeUploadDelayTimer.setSingleShot(true);

    connect(&_relativeDownloadMeasuringTimer, &QTimer::timeout, this,
            &BandwidthManager::relativeDownloadMeasuringTimerExpired);
    _relativeDownloadMeasuringTimer.setInterval(relativeLimitMeasuringTimerIntervalMsec);
    _relativeDownloadMeasuringTimer.setSingleShot(true);
    _relativeDownloadMeasuringTimer.start();
    connect(&_relativeDownloadDelayTimer, &QTimer::timeout, this,
            &BandwidthManager::relativeDownloadDelayTimerExpired);
    _relativeDownloadDelayTimer.setSingleShot(true);
}

BandwidthManager::~BandwidthManager() = default;

// The manager does not own the device. The destroyed signal takes it out of both lists, so no
// handler calls a transfer that is gone.
void BandwidthManager::registerUploadDevice(ThrottledUpload *device)
{
    const UploadEntry entry{device->transferObject(), device};
    _absoluteUploadDeviceList.append(entry);
    _relativeUploadDeviceList.append(entry);
    connect(entry.object, &QObject::destroyed, this, &BandwidthManager::unregisterUploadDevice);
    // Uses the manager's copy of the limit, not the propagator's value, so a newcomer is treated
    // like the transfers already listed. Under a relative limit it stays choked until quotas are
    // next handed out or its own turn comes.
    applyLimit(device, _currentUploadLimit);
}

void BandwidthManager::unregisterUploadDevice(QObject *device)
{
    removeAll(_absoluteUploadDeviceList, device);
    removeAll(_relativeUploadDeviceList, device);
    // Without this reset the measuring handler would read the byte counts of a destroyed transfer.
    // With it, that handler takes the idle branch and the next device gets its turn a second
    // later.
    if (_relativeLimitCurrentMeasuredDevice.object == device) {
        _relativeLimitCurrentMeasuredDevice = {};
        _relativeUploadLimitProgressAtMeasuringRestart = 0;
    }
}

void BandwidthManager::registerDownloadJob(ThrottledDownload *job)
{
    const DownloadEntry entry{job->transferObject(), job};
    _downloadJobList.append(entry);
    connect(entry.object, &QObject::destroyed, this, &BandwidthManager::unregisterDownloadJob);
    applyLimit(job, _currentDownloadLimit);
}

void BandwidthManager::unregisterDownloadJob(QObject *job)
{
    removeAll(_downloadJobList, job);
    if (_relativeLimitCurrentMeasuredJob.object == job) {
        _relativeLimitCurrentMeasuredJob = {};
        _relativeDownloadLimitProgressAtMeasuringRestart = 0;
    }
}

void BandwidthManager::absoluteLimitTimerExpired()
{
    // The check for an empty list also guards the division below.
    if (usingAbsoluteUploadLimit() && !_absoluteUploadDeviceList.isEmpty()) {
        // Each registered device gets the same share, whether or not it is sending at the moment.
        // With a limit of 300000 and 4 devices, each gets 75000 bytes per tick.
        const qint64 quotaPerDevice = _currentUploadLimit / _absoluteUploadDeviceList.size();
        qCDebug(lcBandwidthManager)
            << quotaPerDevice << _absoluteUploadDeviceList.size() << _currentUploadLimit;
        for (const UploadEntry &entry : std::as_const(_absoluteUploadDeviceList)) {
            entry.transfer->giveBandwidthQuota(quotaPerDevice);
            qCDebug(lcBandwidthManager)
                << "Gave " << quotaPerDevice / 1024.0 << " kB to" << entry.object;
        }
    }
    if (usingAbsoluteDownloadLimit() && !_downloadJobList.isEmpty()) {
        const qint64 quotaPerJob = _currentDownloadLimit / _downloadJobList.size();
        qCDebug(lcBandwidthManager)
            << quotaPerJob << _downloadJobList.size() << _currentDownloadLimit;
        for (const DownloadEntry &entry : std::as_const(_downloadJobList)) {
            entry.transfer->giveBandwidthQuota(quotaPerJob);
            qCDebug(lcBandwidthManager)
                << "Gave " << quotaPerJob / 1024.0 << " kB to" << entry.object;
        }
    }
}

// Flags are touched only when a limit differs from the copy. Applying an unchanged relative limit
// again would choke the transfer that is being measured.
void BandwidthManager::switchingTimerExpired()
{
    const qint64 newUploadLimit = _propagator->_uploadLimit;
    if (newUploadLimit != _currentUploadLimit) {
        qCInfo(lcBandwidthManager)
            << "Upload Bandwidth limit changed" << _currentUploadLimit << newUploadLimit;
        _currentUploadLimit = newUploadLimit;
        // Either upload list would do here, as both hold the same devices; only the order differs.
        for (const UploadEntry &entry : std::as_const(_relativeUploadDeviceList))
            applyLimit(entry.transfer, newUploadLimit);
    }

    const qint64 newDownloadLimit = _propagator->_downloadLimit;
    if (newDownloadLimit != _currentDownloadLimit) {
        qCInfo(lcBandwidthManager)
            << "Download Bandwidth limit changed" << _currentDownloadLimit << newDownloadLimit;
        _currentDownloadLimit = newDownloadLimit;
        for (const DownloadEntry &entry : std::as_const(_downloadJobList))
            applyLimit(entry.transfer, newDownloadLimit);
    }
}

qint64 BandwidthManager::relativeLimitPercent(qint64 limit)
{
    // A limit of -50 gives 50, -5 is raised to 10 and -100 is lowered to 90. The result is never
    // 0, so startRelativeDelay can divide by it.
    return qMax(qint64(10), qMin(qint64(90), -limit));
}

void BandwidthManager::startRelativeDelay(QTimer &delayTimer, qint64 percent)
{
    // The measured transfer ran alone for one phase; the rest of the cycle is stretched so
    // that the share of full speed comes out at the percentage.
    const double measuring = relativeLimitMeasuringTimerIntervalMsec;
    const double wholeTimeMsec = (100.0 / static_cast<double>(percent)) * measuring;
    const double waitTimeMsec = wholeTimeMsec - measuring;
    // With 50 percent the whole time is 4000 msec, the wait 2000 and the delay set here 6000. With
    // 10 percent they are 20000, 18000 and 38000: the lower the percentage, the longer the delay.
    const double realWaitTimeMsec = waitTimeMsec + wholeTimeMsec;
    qCDebug(lcBandwidthManager) << waitTimeMsec << " - " << realWaitTimeMsec << " msec for "
                                << percent << "%";
    delayTimer.setInterval(static_cast<int>(realWaitTimeMsec));
    delayTimer.start();
}

// Ends a measuring phase: the progress of the one free device becomes a quota for all of them,
// which has to last until the delay timer expires.
void BandwidthManager::relativeUploadMeasuringTimerExpired()
{
    if (!usingRelativeUploadLimit() || _relativeUploadDeviceList.isEmpty()) {
        // Nothing to measure: keep the cycle going.
        _relativeUploadDelayTimer.setInterval(idleDelayMsec);
        _relativeUploadDelayTimer.start();
        return;
    }
    // Happens in the first cycle, after the measured device was destroyed, or when a relative
    // limit has only just been set.
    if (!_relativeLimitCurrentMeasuredDevice.transfer) {
        qCDebug(lcBandwidthManager) << "No device set, just waiting 1 sec";
        _relativeUploadDelayTimer.setInterval(idleDelayMsec);
        _relativeUploadDelayTimer.start();
        return;
    }

    qCDebug(lcBandwidthManager) << _relativeUploadDeviceList.size() << "Starting Delay";

    ThrottledUpload *measured = _relativeLimitCurrentMeasuredDevice.transfer;
    const qint64 sent = measured->bandwidthBytesSent();
    const qint64 read = measured->bandwidthBytesRead();
    // Bytes read from the device and bytes sent can differ, so the mean of both is used. The
    // restart value is computed the same way; the difference only makes sense while the two
    // formulas match.
    const qint64 progressMeasured = (sent + read) / 2;
    const qint64 progressDifference
        = progressMeasured - _relativeUploadLimitProgressAtMeasuringRestart;
    qCDebug(lcBandwidthManager) << _relativeUploadLimitProgressAtMeasuringRestart
                                << progressMeasured << progressDifference;
    qCDebug(lcBandwidthManager) << progressDifference / 1024 << "kB =>"
                                << (progressDifference / relativeLimitMeasuringTimerIntervalMsec
                                    * 1000)
            / 1024 << "kB/sec on full speed ("
                                << sent << read << std::llabs(sent - read) << ")";

    const qint64 percent = relativeLimitPercent(_currentUploadLimit);
    startRelativeDelay(_relativeUploadDelayTimer, percent);

    // If the measured device moved 2000000 bytes, 50 percent shared by 4 devices gives 250001
    // each. The added 1 keeps the quota above zero when nothing was sent during the phase.
    const auto quotaPerDevice = static_cast<qint64>(
        (static_cast<double>(percent) / 100.0) * static_cast<double>(progressDifference)
            / static_cast<double>(_relativeUploadDeviceList.size())
        + 1.0);
    // This includes the device just measured, which ran without a limit until now and has to be
    // limited again.
    for (const UploadEntry &entry : std::as_const(_relativeUploadDeviceList)) {
        entry.transfer->setBandwidthLimited(true);
        entry.transfer->setChoked(false);
        entry.transfer->giveBandwidthQuota(quotaPerDevice);
        qCDebug(lcBandwidthManager) << "Gave" << quotaPerDevice / 1024.0 << "kB to" << entry.object;
    }
    // From here until the next phase no device counts as measured, so its destruction only affects
    // the lists.
    _relativeLimitCurrentMeasuredDevice = {};
}

void BandwidthManager::relativeUploadDelayTimerExpired()
{
    // Restarted before the checks, so that the cycle goes on when there is no relative limit or no
    // device.
    _relativeUploadMeasuringTimer.start();

    if (!usingRelativeUploadLimit() || _relativeUploadDeviceList.isEmpty())
        return;

    qCDebug(lcBandwidthManager) << _relativeUploadDeviceList.size() << "Starting measuring";

    // Each device is measured in its turn.
    const UploadEntry measured = _relativeUploadDeviceList.takeFirst();
    // Moving the device to the end makes the turns go round: from A, B, C the first phase measures
    // A and leaves B, C, A. A newly registered device queues behind the others.
    _relativeUploadDeviceList.append(measured);
    _relativeLimitCurrentMeasuredDevice = measured;
    // The counters cover the whole transfer so far, so the starting point is kept and subtracted
    // when the phase ends.
    _relativeUploadLimitProgressAtMeasuringRestart
        = (measured.transfer->bandwidthBytesSent() + measured.transfer->bandwidthBytesRead()) / 2;
    measured.transfer->setBandwidthLimited(false);
    measured.transfer->setChoked(false);

    // The others wait, so that the measured one shows what one transfer reaches alone.
    for (const UploadEntry &entry : std::as_const(_relativeUploadDeviceList)) {
        if (entry.object == measured.object)
            continue;
        entry.transfer->setBandwidthLimited(true);
        entry.transfer->setChoked(true);
    }
}

// The download side of the same cycle, with the position in the download as its only measure of
// progress.
void BandwidthManager::relativeDownloadMeasuringTimerExpired()
{
    if (!usingRelativeDownloadLimit() || _downloadJobList.isEmpty()) {
        _relativeDownloadDelayTimer.setInterval(idleDelayMsec);
        _relativeDownloadDelayTimer.start();
        return;
    }
    if (!_relativeLimitCurrentMeasuredJob.transfer) {
        qCDebug(lcBandwidthManager) << "No job set, just waiting 1 sec";
        _relativeDownloadDelayTimer.setInterval(idleDelayMsec);
        _relativeDownloadDelayTimer.start();
        return;
    }

    qCDebug(lcBandwidthManager) << _downloadJobList.size() << "Starting Delay";

    ThrottledDownload *measured = _relativeLimitCurrentMeasuredJob.transfer;
    const qint64 progressMeasured = measured->currentDownloadPosition();
    const qint64 progressDifference
        = progressMeasured - _relativeDownloadLimitProgressAtMeasuringRestart;
    qCDebug(lcBandwidthManager) << _relativeDownloadLimitProgressAtMeasuringRestart
                                << progressMeasured << progressDifference;
    qCDebug(lcBandwidthManager) << progressDifference / 1024 << "kB =>"
                                << (progressDifference / relativeLimitMeasuringTimerIntervalMsec
                                    * 1000)
            / 1024 << "kB/sec on full speed ("
                                << measured->currentDownloadPosition() << ")";

    const qint64 percent = relativeLimitPercent(_currentDownloadLimit);
    startRelativeDelay(_relativeDownloadDelayTimer, percent);

    auto quota = static_cast<qint64>((static_cast<double>(percent) / 100.0)
                                     * static_cast<double>(progressDifference));
    // At 50 percent, 2000000 measured bytes give a quota of 1000000, reduced to 979520; 4 jobs
    // then get 244881 each. A quota not above the reserve is left whole, since subtracting would
    // bring it to zero or below.
    if (quota > downloadQuotaReserve) {
        qCDebug(lcBandwidthManager)
            << "ADJUSTING QUOTA FROM " << quota << " TO " << quota - downloadQuotaReserve;
        quota -= downloadQuotaReserve;
    }
    // The added 1 keeps the share above zero even if the division gives 0.
    const qint64 quotaPerJob = quota / _downloadJobList.size() + 1;
    for (const DownloadEntry &entry : std::as_const(_downloadJobList)) {
        entry.transfer->setBandwidthLimited(true);
        entry.transfer->setChoked(false);
        entry.transfer->giveBandwidthQuota(quotaPerJob);
        qCDebug(lcBandwidthManager) << "Gave" << quotaPerJob / 1024.0 << "kB to" << entry.object;
    }
    _relativeLimitCurrentMeasuredJob = {};
}

// Starts the next measuring phase for downloads. The list is rotated in place, which the absolute
// limit does not notice because it gives each job the same share.
void BandwidthManager::relativeDownloadDelayTimerExpired()
{
    _relativeDownloadMeasuringTimer.start();

    if (!usingRelativeDownloadLimit())
        return;
    if (_downloadJobList.isEmpty()) {
        qCDebug(lcBandwidthManager) << _downloadJobList.size() << "No jobs?";
        return;
    }

    qCDebug(lcBandwidthManager) << _downloadJobList.size() << "Starting measuring";

    const DownloadEntry measured = _downloadJobList.takeFirst();
    _downloadJobList.append(measured);
    _relativeLimitCurrentMeasuredJob = measured;
    _relativeDownloadLimitProgressAtMeasuringRestart = measured.transfer->currentDownloadPosition();
    measured.transfer->setBandwidthLimited(false);
    measured.transfer->setChoked(false);

    // The measured job is in the list again, at its end, and has to be skipped here or it would be
    // choked in its own phase.
    for (const DownloadEntry &entry : std::as_const(_downloadJobList)) {
        if (entry.object == measured.object)
            continue;
        entry.transfer->setBandwidthLimited(true);
        entry.transfer->setChoked(true);
    }
}

} // namespace ZAV
