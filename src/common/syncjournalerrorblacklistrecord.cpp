#include "syncjournalerrorblacklistrecord.h"

namespace ZAV {

SyncJournalErrorBlacklistRecord::SyncJournalErrorBlacklistRecord() = default;
SyncJournalErrorBlacklistRecord::SyncJournalErrorBlacklistRecord(
    const SyncJournalErrorBlacklistRecord &other)
    = default;
SyncJournalErrorBlacklistRecord::SyncJournalErrorBlacklistRecord(
    SyncJournalErrorBlacklistRecord &&other) noexcept = default;
SyncJournalErrorBlacklistRecord &
SyncJournalErrorBlacklistRecord::operator=(const SyncJournalErrorBlacklistRecord &other)
    = default;
SyncJournalErrorBlacklistRecord &SyncJournalErrorBlacklistRecord::operator=(
    SyncJournalErrorBlacklistRecord &&other) noexcept = default;
SyncJournalErrorBlacklistRecord::~SyncJournalErrorBlacklistRecord() = default;

bool SyncJournalErrorBlacklistRecord::isValid() const
{
    return !_file.isEmpty() && (!_lastTryEtag.isEmpty() || _lastTryModtime != 0)
        && _lastTryTime > 0;
}

} // namespace ZAV
