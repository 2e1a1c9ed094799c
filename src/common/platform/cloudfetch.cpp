/*
 * Keeps the state of one fetch: its outcome, those waiting for it, and which bytes of the file
 * have arrived. Waiters block on a condition or leave a callback, and both are served by whoever
 * sets _finished under _mutex. The Locked methods take no lock themselves, so their caller must
 * hold it.
 */
#include "cloudfetch.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

namespace ZAV::Platform {

CloudFetch::CloudFetch(CloudTransferKey transferKey, const QString &path, qint64 fileSize,
                       CloudConnectionKey connectionKey)
    : _transferKey(transferKey)
    , _path(path)
    , _fileSize(fileSize)
    , _connectionKey(connectionKey)
{ }

bool CloudFetch::isFinished() const
{
    QMutexLocker lock(&_mutex);
    return _finished;
}

qint32 CloudFetch::result() const
{
    QMutexLocker lock(&_mutex);
    return _result;
}

bool CloudFetch::waitForFinished(int timeoutMs) const
{
    QMutexLocker lock(&_mutex);
    QDeadlineTimer deadline(timeoutMs);
    while (!_finished) {
        if (!_finishedCondition.wait(&_mutex, deadline))
            return _finished;
    }
    return true;
}

void CloudFetch::onFinished(const std::function<void(qint32)> &callback)
{
    QMutexLocker lock(&_mutex);
    if (!_finished) {
        _finishedCallbacks.append(callback);
        return;
    }
    const qint32 result = _result;
    // Unlocked first, since the callback may call result() and the mutex is not recursive.
    lock.unlock();
    callback(result);
}

QList<CloudFetch::Transfer> CloudFetch::transfers() const
{
    QMutexLocker lock(&_mutex);
    return _transfers;
}

QList<CloudFetch::Progress> CloudFetch::progressReports() const
{
    QMutexLocker lock(&_mutex);
    return _progress;
}

bool CloudFetch::fullyCoveredLocked() const
{
    if (_fileSize == 0)
        return true;
    if (_covered.isEmpty())
        return false;
    return _covered.firstKey() == 0 && _covered.first() >= _fileSize;
}

// Touching ranges become one, which lets fullyCoveredLocked look at the first range only. With
// 0→4096 stored, adding offset 4096 and length 4096 finds that range ending at the new start, and
// stores 0→8192.
void CloudFetch::addCoverageLocked(qint64 offset, qint64 length)
{
    if (length <= 0)
        return;
    qint64 start = offset;
    qint64 end = offset + length;
    // Merge with every range that touches [start, end).
    auto it = _covered.upperBound(start);
    if (it != _covered.begin()) {
        auto previous = std::prev(it);
        if (previous.value() >= start)
            it = previous;
    }
    while (it != _covered.end() && it.key() <= end) {
        start = qMin(start, it.key());
        end = qMax(end, it.value());
        it = _covered.erase(it);
    }
    _covered.insert(start, end);
}

} // namespace ZAV::Platform
