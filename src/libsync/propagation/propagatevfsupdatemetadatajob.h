#pragma once

#include "propagation/propagateitemjob.h"

namespace ZAV {

// Marks a placeholder in sync with the server again, for items whose only change is the
// virtual-files state.
class TAVRELSYNC_EXPORT PropagateVfsUpdateMetadataJob : public PropagateItemJob
{
    Q_OBJECT

public:
    PropagateVfsUpdateMetadataJob(TesselPropagator *propagator, const SyncFileItemPtr &item);
    ~PropagateVfsUpdateMetadataJob() override;

public slots:
    void start() override;
};

} // namespace ZAV
