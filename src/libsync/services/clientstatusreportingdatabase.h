#pragma once

#include "result.h"
#include "services/clientstatusreportingrecord.h"
#include "tavrelsynclib.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QRecursiveMutex>
#include <QSqlDatabase>
#include <QString>

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcClientStatusReportingDatabase)

    class Account;

// The per-account SQLite file of problem counters and the time of the last report sent. It
// lives in the configuration folder and survives restarts. Every table operation runs under
// the object's own lock.
class TAVRELSYNC_EXPORT ClientStatusReportingDatabase
{
public:
    explicit ClientStatusReportingDatabase(const Account *account);
    ~ClientStatusReportingDatabase();

    ClientStatusReportingDatabase(const ClientStatusReportingDatabase &) = delete;
    ClientStatusReportingDatabase &operator=(const ClientStatusReportingDatabase &) = delete;

    bool isInitialized() const { return _isInitialized; }

    // Counts one more occurrence of the record's name (the record's own count is not used).
    Result<void, QString>
    setClientStatusReportingRecord(const ClientStatusReportingRecord &record) const;
    QList<ClientStatusReportingRecord> getClientStatusReportingRecords() const;
    Result<void, QString> deleteClientStatusReportingRecords() const;

    void setLastSentReportTimestamp(quint64 timestamp) const;
    quint64 getLastSentReportTimestamp() const;

    Result<void, QString> setStatusNamesHash(const QByteArray &hash) const;
    QByteArray getStatusNamesHash() const;

    // The file of an account: ".userdata_<12 hex>.db" in the configuration folder.
    static QString makeDbPath(const Account *account);

    // Replaces the computed path for every account when not empty.
    static QString dbPathForTesting;

private:
    bool updateStatusNamesHash() const;

    QSqlDatabase _database;
    QString _connectionName;
    bool _isInitialized = false;
    mutable QRecursiveMutex _mutex;
};

} // namespace ZAV
