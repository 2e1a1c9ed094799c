#pragma once

#include "tavrelsynclib.h"

#include "network/deletejob.h"
#include "propagation/propagateitemjob.h"

#include <QLoggingCategory>
#include <QPointer>

namespace ZAV {

class BasePropagateRemoteDeleteEncrypted;

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPropagateRemoteDelete)

    // Deletes an item on the server that was removed locally, then its journal record (for a
    // folder, every record below it as well). An item that is already gone counts as deleted.
    class TAVRELSYNC_EXPORT PropagateRemoteDelete : public PropagateItemJob
{
    Q_OBJECT

public:
    PropagateRemoteDelete(TesselPropagator *propagator, const SyncFileItemPtr &item);

    void start() override;
    bool isLikelyFinishedQuickly() override { return !_item->isDirectory(); }

public slots:
    void abort(ZAV::PropagatorJob::AbortType abortType) override;

private slots:
    void slotDeleteJobFinished();

private:
    void createDeleteJob(const QString &filename);
    bool backHereSinceDiscovery() const;

    QPointer<DeleteJob> _job;
    BasePropagateRemoteDeleteEncrypted *_deleteEncryptedHelper = nullptr;
};

} // namespace ZAV
