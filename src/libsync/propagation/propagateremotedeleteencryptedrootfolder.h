#pragma once

#include "propagation/basepropagateremotedeleteencrypted.h"
#include "syncjournalfilerecord.h"

#include <QMap>

namespace ZAV {

// Deletes a top-level end-to-end encrypted folder: empties its metadata, deletes every item
// directly inside it under the lock's token, unlocks it, clears its encryption flag on the
// server and then deletes the folder itself.
class TAVRELSYNC_EXPORT PropagateRemoteDeleteEncryptedRootFolder
    : public BasePropagateRemoteDeleteEncrypted
{
    Q_OBJECT

public:
    PropagateRemoteDeleteEncryptedRootFolder(TesselPropagator *propagator, SyncFileItemPtr item,
                                             QObject *parent);

    void start() override;

private slots:
    void slotFolderUnLockFinished(const QByteArray &folderId, int statusCode) override;
    void slotFetchMetadataJobFinished(int statusCode, const QString &message) override;
    void slotUpdateMetadataJobFinished(int statusCode, const QString &message) override;
    void slotDeleteNestedRemoteItemFinished();

private:
    void deleteNestedRemoteItem(const QString &filename);
    void deleteNestedRemoteItems();
    // The nested phase is over: unlock, then clear the flag and delete the folder.
    void finishNestedPhase();
    void clearEncryptionAndDelete();

    // By encrypted name, the path as the server knows it.
    QMap<QString, SyncJournalFileRecord> _nestedItems;
    // Set once the emptied metadata is on its way: another answer of the fetch then is the
    // refusal of the lock, and the delete ends there instead of asking again.
    bool _metadataUploadRequested = false;
};

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPropagateRemoveEncryptedRootFolder);

} // namespace ZAV
