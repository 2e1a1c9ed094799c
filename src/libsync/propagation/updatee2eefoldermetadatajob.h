#pragma once

#include "encryption/encryptedfoldermetadatahandler.h"
#include "propagation/propagatorjob.h"

#include <QLoggingCategory>
#include <QString>

#include <memory>

namespace ZAV {

class FolderMetadata;
class SyncJournalFileRecord;

// A run's rewrite of one encrypted folder's metadata without any transfer: merges the
// entries others dropped into the folder into its entries, or writes metadata that discovery
// found outdated again, under a folder lock. The folder is listed again by the next run,
// which the job asks for.
class TAVRELSYNC_EXPORT UpdateE2eeFolderMetadataJob : public PropagatorJob
{
    Q_OBJECT

public:
    // path is the folder's path below the synchronised folder, as the server knows it.
    UpdateE2eeFolderMetadataJob(TesselPropagator *propagator, const SyncFileItemPtr &item,
                                const QString &path);
    ~UpdateE2eeFolderMetadataJob() override;

    JobParallelism parallelism() const override { return WaitForFinished; }

public slots:
    bool scheduleSelfOrChild() override;
    void start();
    void unlockFolder(ZAV::EncryptedFolderMetadataHandler::UnlockFolderWithResult result);

signals:
    void fileDropMetadataParsedAndAdjusted(const ZAV::FolderMetadata *metadata);

private slots:
    void slotFetchMetadataJobFinished(int httpReturnCode, const QString &message);
    void slotUpdateMetadataFinished(int httpReturnCode, const QString &message);

private:
    SyncJournalFileRecord rootRecordOfFolder() const;

    SyncFileItemPtr _item;
    QString _encryptedRemotePath;
    std::unique_ptr<EncryptedFolderMetadataHandler> _encryptedFolderMetadataHandler;
};

// Last in the namespace, with a semicolon: the formatter takes whatever follows the macro for
// its continuation.
TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcUpdateFileDropMetadataJob);

} // namespace ZAV
