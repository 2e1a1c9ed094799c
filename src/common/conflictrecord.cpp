/*
 * Gives the record its defaulted special members out of line, so that users of the exported class
 * link to them here.
 */
#include "conflictrecord.h"

namespace ZAV {

ConflictRecord::ConflictRecord() = default;
ConflictRecord::ConflictRecord(const ConflictRecord &other) = default;
ConflictRecord::ConflictRecord(ConflictRecord &&other) noexcept = default;
ConflictRecord &ConflictRecord::operator=(const ConflictRecord &other) = default;
ConflictRecord &ConflictRecord::operator=(ConflictRecord &&other) noexcept = default;
ConflictRecord::~ConflictRecord() = default;

} // namespace ZAV
