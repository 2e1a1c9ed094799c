#pragma once

#include "tarvolib.h"

#include <QByteArray>
#include <QString>

namespace ZAV {

// One row of the journal's blacklist table: a path whose last transfer failed and that
// is left alone for a while. The retry policy belongs to the callers.
class TARVO_EXPORT SyncJournalErrorBlacklistRecord
{
public:
    enum Category {
        Normal = 0,
        // The server refused the transfer with 507 (insufficient storage).
        ServerStorageFull = 1,
    };

    SyncJournalErrorBlacklistRecord();
    SyncJournalErrorBlacklistRecord(const SyncJournalErrorBlacklistRecord &other);
    SyncJournalErrorBlacklistRecord(SyncJournalErrorBlacklistRecord &&other) noexcept;
    SyncJournalErrorBlacklistRecord &operator=(const SyncJournalErrorBlacklistRecord &other);
    SyncJournalErrorBlacklistRecord &operator=(SyncJournalErrorBlacklistRecord &&other) noexcept;
    ~SyncJournalErrorBlacklistRecord();

    bool isValid() const;

    int _retryCount = 0;
    QString _errorString;
    Category _errorCategory = Normal;
    qint64 _lastTryModtime = 0;
    QByteArray _lastTryEtag;
    // Seconds since the epoch (UTC).
    qint64 _lastTryTime = 0;
    // Seconds after _lastTryTime during which the item is not retried.
    qint64 _ignoreDuration = 0;
    QString _file;
    QString _renameTarget;
    QByteArray _requestId;
};

} // namespace ZAV
