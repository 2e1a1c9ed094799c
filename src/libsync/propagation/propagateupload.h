#pragma once

#include "tavrelsynclib.h"

#include "base/filesystem.h"
#include "propagation/propagateitemjob.h"
#include "syncjournaldb.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QMap>
#include <QVector>

#include <chrono>
#include <functional>

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPropagateUpload) TAVRELSYNC_EXPORT
    Q_DECLARE_LOGGING_CATEGORY(lcPropagateUploadV1) TAVRELSYNC_EXPORT
    Q_DECLARE_LOGGING_CATEGORY(lcPropagateUploadNG)

        class AbstractNetworkJob;
class PropagateUploadEncrypted;

// The upload of one local file, up to the point where the transfer protocol takes over and
// from the point where the server has answered: a pending local rename, the folder quota
// guess, the content and transmission checksums, the check that the file did not change
// meanwhile, the request headers, the answers both protocols share (quota, precondition,
// invalid names, repeated errors, asynchronous processing behind a poll URL), and the record
// of the result in the journal. The subclasses carry the bytes.
class TAVRELSYNC_EXPORT PropagateUploadFileCommon : public PropagateItemJob
{
    Q_OBJECT

public:
    struct UploadFileInfo
    {
        // The remote name, relative to the synchronised folder.
        QString _file;
        // The absolute local path of the bytes to send.
        QString _path;
        qint64 _size = 0;
    };

    PropagateUploadFileCommon(TesselPropagator *propagator, const SyncFileItemPtr &item);
    ~PropagateUploadFileCommon() override;

    // The server item at the target path is deleted before the upload.
    void setDeleteExisting(bool enabled) { _deleteExisting = enabled; }

    // What every upload of one file sends, single or in a bulk: its type, its modification time
    // under the protocol's header name, the server's options, the condition on the server copy
    // the run saw (none when that copy is deleted first; none there at all when only a free
    // path will do) and where a conflict file came from.
    static QMap<QByteArray, QByteArray>
    fileHeaders(const SyncFileItem &item, SyncJournalDb *journal, const QByteArray &mtimeHeader,
                bool deleteExisting, bool onlyWhereNothingStands);

    bool isLikelyFinishedQuickly() override;
    qint64 committedDiskSpace() const override { return 0; }

    void done(ZAV::SyncFileItem::Status status, const QString &errorString = QString(),
              ZAV::ErrorCategory category = ErrorCategory::NoError) override;

    // A file whose modification time lies less than this in the past is still being written
    // and waits for a later run. The engine sets it from its own setting; the console
    // program uses 0.
    static std::chrono::milliseconds minimumFileAgeForUpload;

    // The time-out of the request that carries the last bytes of a file of that size: three
    // minutes per 10^9 bytes, just below 30 minutes at most, never below the current one.
    static qint64 lastJobTimeout(qint64 currentTimeoutMsec, qint64 fileSize);

public slots:
    void start() override;
    void setupEncryptedFile(const QString &path, const QString &filename, quint64 size);

protected slots:
    void slotExistingItemDeleted(QNetworkReply *reply);
    void slotComputeContentChecksum();
    void slotComputeTransmissionChecksum(const QByteArray &contentChecksumType,
                                         const QByteArray &contentChecksum);
    void slotTransmissionChecksumComputed(const QByteArray &transmissionChecksumType,
                                          const QByteArray &transmissionChecksum);
    void slotStartUpload(const QByteArray &transmissionChecksumType,
                         const QByteArray &transmissionChecksum);
    void slotFolderUnlocked(const QByteArray &folderId, int httpReturnCode);
    void slotOnErrorStartFolderUnlock(ZAV::SyncFileItem::Status status, const QString &errorString);
    void slotJobDestroyed(QObject *job);
    void slotPollFinished();

protected:
    // Sends the bytes; called once the checksums are known and the file is found unchanged,
    // or at once when the subclass computes them while it sends.
    virtual void doStartUpload() = 0;
    // A protocol whose final request carries the checksum may send the bytes meanwhile: it
    // calls computeChecksums itself and hears of the result in checksumsComputed.
    virtual bool computesChecksumsWhileSending() const { return false; }
    virtual void checksumsComputed() { }
    // The file changed under the upload: what earlier requests left on the server may hold
    // another content than the file has now, and must not be taken up again.
    virtual void distrustTransferredParts() { }
    // The content checksum, and the transmission checksum where the server takes another
    // type; the item's checksum header and the transmission header hold them afterwards.
    void computeChecksums();

    void startUploadFile();
    QMap<QByteArray, QByteArray> headers();
    void startPollJob(const QString &path);
    // The server has the file: records it and ends the job.
    void finalize();
    // Aborts the upload's requests and fails the item; a failure always carries a category.
    void abortWithError(ZAV::SyncFileItem::Status status, const QString &error,
                        ZAV::ErrorCategory category = ZAV::ErrorCategory::GenericError);
    void commonErrorHandling(AbstractNetworkJob *job);
    // The reply that ends the transfer: its status, time stamp and request id go on the item;
    // a failure goes to the common error handling and a 202 to polling. True when dealt with.
    bool handleFinalReply(AbstractNetworkJob *job);
    void checkResettingErrors();
    static void adjustLastJobTimeout(AbstractNetworkJob *job, qint64 fileSize);
    // Aborts the running requests that the test allows; an asynchronous abort reports
    // abortFinished once they have ended.
    void abortNetworkJobs(AbortType abortType,
                          const std::function<bool(AbstractNetworkJob *job)> &mayAbortJob);
    // Whether the request was cancelled by this job's own abort: its answer means nothing.
    bool isOwnAbort(AbstractNetworkJob *job) const;
    // The lock-token condition of a file locked by a token lock; empty otherwise.
    QByteArray lockTokenCondition() const;
    // Whether the local file is another one, to the nanosecond, than the one its checksum was
    // taken of: a rewrite of the same size within the same second shows here.
    bool localFileChangedSinceChecksum() const;
    // The server holds what was read, the local file has changed since: the record leaves the
    // next run to check the file's content, whatever its time says.
    void recordForContentCheck();

    QVector<AbstractNetworkJob *> _jobs;
    bool _finished = false;
    bool _deleteExisting = false;
    // The DELETE before the upload found another version than the run saw, or none.
    bool _onlyWhereNothingStands = false;
    // The local file as its checksum was taken.
    FileSystem::FileState _stateAtChecksum;
    bool _aborting = false;
    UploadFileInfo _fileToUpload;
    QByteArray _transmissionChecksumHeader;
    bool _checksumsWhileSending = false;
    PropagateUploadEncrypted *_uploadEncryptedHelper = nullptr;
    bool _uploadingEncrypted = false;
    SyncFileItem::Status _pendingStatus = SyncFileItem::NoStatus;
    QString _pendingMessage;
    ErrorCategory _pendingCategory = ErrorCategory::NoError;
    bool _encryptedFolderUnlockEnded = false;

private:
    // After an encrypted upload the folder is unlocked before the journal records the file:
    // a lock that stays is lifted by a later run with what was sent under it rolled back,
    // and the file must then still count as not uploaded.
    void unlockEncryptedFolderAfterUpload();
    void encryptionSetupFailed();
    // The upload failed after the file was rewritten in place: where the journal's record
    // still has the time and size the file shows now, it is marked so that the next
    // comparison reads the content, and the new version passes neither for synced nor for
    // unchanged.
    void keepRewriteForContentCheck();
};

// A new file that was meant to stay online only is here after its upload: its pin is
// released, for single and bulk uploads alike.
void releaseOnlineOnlyPin(const TesselPropagator &propagator, const SyncFileItem &item);

} // namespace ZAV
