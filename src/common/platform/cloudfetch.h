#pragma once

#include "cloudfilestypes.h"
#include "tarvolib.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <functional>

namespace ZAV::Platform {

class CloudFetchDispatcher;

// One request of the system for the content of a dehydrated placeholder, from the moment a
// program wanted the file until the provider delivered it (or failed, or the system gave
// up). The requester holds it to learn the outcome; tests read what the provider sent.
// Thread-safe.
class TARVO_EXPORT CloudFetch
{
public:
    struct Transfer
    {
        qint64 offset = 0;
        qint64 length = 0;
        qint32 status = 0;
    };
    struct Progress
    {
        qint64 total = 0;
        qint64 completed = 0;
    };

    CloudFetch(CloudTransferKey transferKey, const QString &path, qint64 fileSize,
               CloudConnectionKey connectionKey);
    CloudFetch(const CloudFetch &) = delete;
    CloudFetch &operator=(const CloudFetch &) = delete;

    CloudTransferKey transferKey() const { return _transferKey; }
    CloudConnectionKey connectionKey() const { return _connectionKey; }
    QString path() const { return _path; }
    qint64 fileSize() const { return _fileSize; }

    bool isFinished() const;
    // 0 when the file is hydrated; otherwise why not.
    qint32 result() const;
    // Blocks the calling thread. Never call it on the thread the provider answers on.
    bool waitForFinished(int timeoutMs) const;
    // Called once with the result, on the thread that ends the fetch (at once when it has
    // ended already).
    void onFinished(const std::function<void(qint32)> &callback);

    // What the provider sent, in order.
    QList<Transfer> transfers() const;
    QList<Progress> progressReports() const;

private:
    friend class CloudFetchDispatcher;

    // Under the lock. Coverage of [0, size) by successful transfers.
    bool fullyCoveredLocked() const;
    void addCoverageLocked(qint64 offset, qint64 length);

    const CloudTransferKey _transferKey;
    const QString _path;
    const qint64 _fileSize;
    const CloudConnectionKey _connectionKey;

    mutable QMutex _mutex;
    mutable QWaitCondition _finishedCondition;
    bool _finished = false;
    qint32 _result = 0;
    bool _providerFailed = false;
    // The completion status of the provider's (first) failed transfer.
    qint32 _providerStatus = 0;
    QList<Transfer> _transfers;
    QList<Progress> _progress;
    // Start offset → end of each covered range, merged.
    QMap<qint64, qint64> _covered;
    QList<std::function<void(qint32)>> _finishedCallbacks;
    // The file as it was before the fetch, to put back what the fetch changed.
    qint64 _mtimeNs = 0;
    int _fd = -1;
};

} // namespace ZAV::Platform
