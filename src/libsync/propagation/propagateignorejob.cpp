/*
 * Ends the job at once with the status and error text already on the item, deriving a status from
 * the instruction when none was set.
 */
#include "propagation/propagateignorejob.h"

#include "asserts.h"
#include "conflictrecord.h"
#include "propagation/tesselpropagator.h"
#include "syncjournaldb.h"

namespace ZAV {

PropagateIgnoreJob::PropagateIgnoreJob(TesselPropagator *propagator, const SyncFileItemPtr &item)
    : PropagateItemJob(propagator, item)
{ }

PropagateIgnoreJob::~PropagateIgnoreJob() = default;

void PropagateIgnoreJob::start()
{
    SyncFileItem::Status status = _item->_status;
    if (status == SyncFileItem::NoStatus) {
        if (_item->_instruction == TARVO_INSTRUCTION_ERROR) {
            status = SyncFileItem::NormalError;
        } else {
            status = SyncFileItem::FileIgnored;
            ASSERT(_item->_instruction == TARVO_INSTRUCTION_IGNORE);
        }
    } else if (status == SyncFileItem::FileNameClash) {
        // A case-clash copy is reported under the name of the file it was made from.
        const ConflictRecord conflictRecord
            = propagator()->_journal->caseConflictRecordByPath(_item->_file);
        // Must happen before done(), which passes the item on to the propagator and its listeners.
        // Without a valid record the item keeps its own path.
        if (conflictRecord.isValid())
            _item->_file = QString::fromUtf8(conflictRecord._initialBasePath);
    }
    // NoError is safe to pass for failures too: done() turns it into GenericError for a status
    // such as NormalError.
    done(status, _item->_errorString, ErrorCategory::NoError);
}

} // namespace ZAV
