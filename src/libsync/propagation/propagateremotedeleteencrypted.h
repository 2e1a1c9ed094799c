#pragma once

#include "propagation/basepropagateremotedeleteencrypted.h"

namespace ZAV {

// Deletes one file or folder inside an end-to-end encrypted folder: its entry leaves the
// folder's metadata, the metadata goes back under the folder's lock, the item is deleted
// under its encrypted name with the lock's token, and the folder is unlocked.
class TAVRELSYNC_EXPORT PropagateRemoteDeleteEncrypted : public BasePropagateRemoteDeleteEncrypted
{
    Q_OBJECT

public:
    PropagateRemoteDeleteEncrypted(TesselPropagator *propagator, SyncFileItemPtr item,
                                   QObject *parent);

    void start() override;

private slots:
    void slotFolderUnLockFinished(const QByteArray &folderId, int statusCode) override;
    void slotFetchMetadataJobFinished(int statusCode, const QString &message) override;
    void slotUpdateMetadataJobFinished(int statusCode, const QString &message) override;
};

} // namespace ZAV
