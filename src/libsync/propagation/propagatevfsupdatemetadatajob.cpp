/*
 * Finishes within a single start() call and waits for no network reply: the item's path becomes a
 * local one, and the VFS marks that placeholder using the item's file id.
 */
#include "propagation/propagatevfsupdatemetadatajob.h"

#include "propagation/tesselpropagator.h"
#include "vfs.h"

namespace ZAV {

PropagateVfsUpdateMetadataJob::PropagateVfsUpdateMetadataJob(TesselPropagator *propagator,
                                                             const SyncFileItemPtr &item)
    : PropagateItemJob(propagator, item)
{ }

PropagateVfsUpdateMetadataJob::~PropagateVfsUpdateMetadataJob() = default;

void PropagateVfsUpdateMetadataJob::start()
{
    const QString fullFilePath = propagator()->fullLocalPath(_item->_file);
    // The sync options must hold a VFS by the time this runs, as `_vfs` is used directly.
    const auto result = propagator()->syncOptions()._vfs->updatePlaceholderMarkInSync(
        fullFilePath, _item->_fileId);
    // Goes out before the result is looked at, so listeners hear of the path even when marking
    // failed.
    emit propagator()->touchedFile(fullFilePath);
    // The mark only speeds up the next run: the item is done either way.
    if (!result)
        qCWarning(lcPropagator) << "error when updating VFS metadata" << result.error();
    done(SyncFileItem::Success, {}, ErrorCategory::NoError);
}

} // namespace ZAV
