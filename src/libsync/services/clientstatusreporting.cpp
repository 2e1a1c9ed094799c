/*
 * Takes in an account's problem reports, checks them and passes each valid one to the database as
 * one more occurrence, while a sender working on the same database delivers the summary on its own
 * timer. Set-up goes through names, database and sender in that order and raises the ready flag
 * last, so a failure at one step leaves reporting switched off.
 */
#include "services/clientstatusreporting.h"

#include "account/account.h"
#include "services/clientstatusreportingdatabase.h"
#include "services/clientstatusreportingnetwork.h"
#include "services/clientstatusreportingrecord.h"

namespace ZAV {

Q_LOGGING_CATEGORY(lcClientStatusReporting, "brennicdrive.sync.clientstatusreporting", QtInfoMsg)

namespace {
constexpr int statusCount = static_cast<int>(ClientStatusReportingStatus::StatusCount);
}

ClientStatusReporting::ClientStatusReporting(Account *account)
{
    for (int i = 0; i < statusCount; ++i) {
        const auto statusString
            = clientStatusstatusStringFromNumber(static_cast<ClientStatusReportingStatus>(i));
        if (!statusString.isEmpty())
            _statusNamesAndHashes[i] = statusString;
    }

    // An empty name is not stored, so a single status without a name leaves the table short of its
    // seven entries and no database is opened.
    if (_statusNamesAndHashes.size() < statusCount)
        return;

    _database = QSharedPointer<ClientStatusReportingDatabase>::create(account);
    if (!_database->isInitialized())
        return;

    _reporter = std::make_unique<ClientStatusReportingNetwork>(account, _database);
    if (!_reporter->isInitialized())
        return;

    _isInitialized = true;
}

ClientStatusReporting::~ClientStatusReporting()
{
    _reporter.reset();
    _database.reset();
}

void ClientStatusReporting::reportClientStatus(ClientStatusReportingStatus status) const
{
    if (!_isInitialized)
        return;

    const int statusValue = static_cast<int>(status);
    if (statusValue < 0 || statusValue >= statusCount) {
        qCDebug(lcClientStatusReporting) << "Trying to report invalid status:" << statusValue;
        return;
    }

    // The record's count is not filled in here: the database starts it at 1 or adds 1 itself.
    ClientStatusReportingRecord record;
    record._name = _statusNamesAndHashes[statusValue];
    record._status = statusValue;
    record._lastOccurence = clientStatusReportingCurrentTimeMs();
    const auto result = _database->setClientStatusReportingRecord(record);
    if (!result)
        qCDebug(lcClientStatusReporting) << "Could not report client status:" << result.error();
}

} // namespace ZAV
