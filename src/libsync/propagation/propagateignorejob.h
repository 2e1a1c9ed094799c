#pragma once

#include "propagation/propagateitemjob.h"

namespace ZAV {

// Reports an item that discovery decided to leave alone or found in error; nothing is done
// on disk or on the server.
class TAVRELSYNC_EXPORT PropagateIgnoreJob : public PropagateItemJob
{
    Q_OBJECT

public:
    PropagateIgnoreJob(TesselPropagator *propagator, const SyncFileItemPtr &item);
    ~PropagateIgnoreJob() override;

public slots:
    void start() override;
};

} // namespace ZAV
