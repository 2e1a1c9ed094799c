#pragma once

#include "tavrelsynclib.h"

#include "account/account.h"
#include "base/filesystem.h"
#include "base/syncfileitem.h"
#include "propagation/propagatorjob.h"

#include <QHash>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMap>
#include <QSet>
#include <QVector>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcBulkPropagatorJob)

    class AbstractNetworkJob;
class PutMultiFileJob;
class TransferLane;

// The small uploads of a run, up to 100 files per multipart POST. The reply carries one
// result per file; a file that does not end in success goes on the engine's bulk-upload
// block list, so that later runs upload it alone. Every file the job is given completes
// exactly once, and the job finishes only when all of them have.
class TAVRELSYNC_EXPORT BulkPropagatorJob : public PropagatorJob
{
    Q_OBJECT

public:
    static constexpr int batchSize = 100;

    struct UploadFileInfo
    {
        // Relative to the synchronised folder.
        QString _file;
        // The absolute local path.
        QString _path;
        qint64 _size = 0;
    };

    struct BulkUploadItem
    {
        AccountPtr _account;
        SyncFileItemPtr _item;
        UploadFileInfo _fileToUpload;
        // Also the key of the file's entry in the reply.
        QString _remotePath;
        QString _localPath;
        qint64 _fileSize = 0;
        QMap<QByteArray, QByteArray> _headers;
    };

    BulkPropagatorJob(TesselPropagator *propagator, const std::deque<SyncFileItemPtr> &items);
    ~BulkPropagatorJob() override;

    bool isLikelyFinishedQuickly() override { return false; }

public slots:
    bool scheduleSelfOrChild() override;

private slots:
    void startUploadFile(ZAV::SyncFileItemPtr item,
                         ZAV::BulkPropagatorJob::UploadFileInfo fileToUpload);
    void slotComputeTransmissionChecksum(ZAV::SyncFileItemPtr item,
                                         ZAV::BulkPropagatorJob::UploadFileInfo fileToUpload);
    void slotStartUpload(ZAV::SyncFileItemPtr item,
                         ZAV::BulkPropagatorJob::UploadFileInfo fileToUpload,
                         const QByteArray &transmissionChecksumType,
                         const QByteArray &transmissionChecksum);
    void slotOnErrorStartFolderUnlock(ZAV::SyncFileItemPtr item, ZAV::SyncFileItem::Status status,
                                      const QString &errorString, ZAV::ErrorCategory errorCategory);
    void slotPutFinished();
    void slotUploadProgress(ZAV::SyncFileItemPtr item, qint64 sent, qint64 total);
    void slotJobDestroyed(QObject *job);

private:
    void doStartUpload(SyncFileItemPtr item, UploadFileInfo fileToUpload,
                       const QByteArray &transmissionChecksum);
    // The checksums of the files taken into a batch, in one task of the thread pool.
    void computeBatchChecksums();
    // A taken file's preparation has ended, one way or the other.
    void preparationEnded();
    // Within the propagator's transfer limit, as requests of their own would be.
    bool mayStartAnotherRequest() const;
    void triggerUpload();
    void reportProgressOfParts(PutMultiFileJob *job, const std::vector<BulkUploadItem> &batch);
    void finalize(std::vector<BulkUploadItem> &batch, const QJsonObject &fullReply);
    // Writes the file's record; false when that failed and the file completed with an error.
    bool finalizeOneFile(const BulkUploadItem &oneFile);
    void slotPutFinishedOneFile(const BulkUploadItem &singleFile, PutMultiFileJob *job,
                                const QJsonObject &fileReply);
    void done(SyncFileItemPtr item, SyncFileItem::Status status, const QString &errorString,
              ErrorCategory category);
    void handleJobDoneErrors(SyncFileItemPtr item, SyncFileItem::Status status);
    void checkPropagationIsDone();
    void checkResettingErrors(SyncFileItemPtr item) const;
    void computeFileId(SyncFileItemPtr item, const QJsonObject &fileReply) const;
    QMap<QByteArray, QByteArray> headers(SyncFileItemPtr item) const;
    bool checkFileStillPresent(SyncFileItemPtr item, bool finished, const QString &fullFilePath);
    bool checkFileUnchanged(SyncFileItemPtr item, bool finished, const QString &fullFilePath);
    void abortWithError(SyncFileItemPtr item, SyncFileItem::Status status, const QString &error);
    bool isCompleted(const SyncFileItemPtr &item) const;

    std::deque<SyncFileItemPtr> _items;
    QVector<AbstractNetworkJob *> _jobs;
    QSet<QString> _pendingChecksumFiles;
    // Each file as its checksum was taken: a rewrite of the same size within the same second
    // shows against it.
    QHash<const SyncFileItem *, FileSystem::FileState> _statesAtChecksum;
    bool changedSinceChecksum(const SyncFileItemPtr &item) const;
    // Taken into the batch, waiting for the batch's checksum task.
    std::vector<std::pair<SyncFileItemPtr, UploadFileInfo>> _checksumBatch;
    // Prepared, not yet sent.
    std::vector<BulkUploadItem> _filesToUpload;
    // What each request in flight carries.
    QHash<PutMultiFileJob *, std::vector<BulkUploadItem>> _sentBatches;
    // Where the bodies of the requests go from, so that the run's work here does not hold
    // them up; made for the first request that takes it.
    std::shared_ptr<TransferLane> _lane;
    qint64 _sentTotal = 0;
    SyncFileItem::Status _finalStatus = SyncFileItem::NoStatus;

    // Taken from the queue and not yet completed.
    QHash<SyncFileItem *, SyncFileItemPtr> _outstanding;
    QSet<SyncFileItem *> _completed;
    bool _takingBatch = false;
    bool _finishedEmitted = false;
};

// The ETag of one file's entry in a bulk reply.
TAVRELSYNC_EXPORT QByteArray getEtagFromJsonReply(const QJsonObject &reply);

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::BulkPropagatorJob::UploadFileInfo)
