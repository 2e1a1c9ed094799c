#pragma once

#include "tavrelsynclib.h"

#include "checksums.h"
#include "conflictrecord.h"
#include "propagation/propagateitemjob.h"
#include "transfers/getfilejob.h"

#include <QElapsedTimer>
#include <QFile>

#include <QLoggingCategory>
#include <QPointer>
#include <optional>

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPropagateDownload)

    class SyncJournalDb;
class PropagateDownloadEncrypted;
class Vfs;

// Brings one server file to the local disk. It never writes into the user's file: the body
// goes into a hidden temporary file beside it, which survives a failed run so that the next
// one resumes it (the journal's download info names it). The received bytes are checked
// against the server's checksum, the old file is moved aside as a conflict copy when both
// sides changed, is checked for changes since discovery, and is replaced in one rename. The
// same job creates, dehydrates and hydrates placeholders of virtual files.
class TAVRELSYNC_EXPORT PropagateDownloadFile : public PropagateItemJob
{
    Q_OBJECT

public:
    // Downloads up to this size go from the propagator's download lane when they may.
    static qint64 laneMaximumBytes;

    PropagateDownloadFile(TesselPropagator *propagator, const SyncFileItemPtr &item);
    ~PropagateDownloadFile() override;

    void start() override;
    qint64 committedDiskSpace() const override;
    bool isLikelyFinishedQuickly() override;

    // An existing local folder at the target may be removed (or moved aside) first.
    void setFolderInTheWay(bool folderInTheWay) { _deleteExisting = folderInTheWay; }

public slots:
    void abort(ZAV::PropagatorJob::AbortType abortType) override;

private slots:
    void conflictChecksumComputed(const QByteArray &checksumType, const QByteArray &checksum);
    void startDownload();
    void slotBodyAccepted();
    void slotGetFinished();
    void transmissionChecksumValidated(const QByteArray &checksumType, const QByteArray &checksum);
    void contentChecksumComputed(const QByteArray &checksumType, const QByteArray &checksum);
    void localFileContentChecksumComputed(const QByteArray &checksumType,
                                          const QByteArray &checksum);
    void finalizeDownload();
    void downloadFinished();
    void updateMetadata(bool isConflict);
    void slotDownloadProgress(qint64 received, qint64 total);
    void slotChecksumFail(const QString &errMsg, const QByteArray &calculatedChecksumType,
                          const QByteArray &calculatedChecksum,
                          ZAV::ValidateChecksumHeader::FailureReason reason);
    void processChecksumRecalculate(QNetworkReply *reply, const QByteArray &originalChecksumHeader,
                                    const QString &errorMessage);
    void checksumValidateFailedAbortDownload(const QString &errMsg);

private:
    // Removes below the local folder (a path below the sync root) what the journal knows
    // and what is unchanged since: the server's side of it is gone, as for any deletion on
    // the server. What changed locally stays. True when the folder itself is gone too.
    bool removeUnchangedContents(const QString &folder);
    void startAfterIsEncryptedIsChecked();
    // The steps of startAfterIsEncryptedIsChecked; a step that returns false has ended the job.
    void dehydrateFile(Vfs *vfs, const QString &fsPath);
    void createVirtualFile(Vfs *vfs, const QString &fsPath);
    void replaceChangedPlaceholder(Vfs *vfs);
    bool removeFolderInTheWay(const QString &fsPath);
    bool startConflictChecksum(const QString &fsPath);
    void makeReadOnlyIfNotWritable();
    void removeTemporaryFile();

    // The steps of startDownload; a step that returns false has ended the job.
    void markCaseClashConflict();
    QString temporaryFileToWrite(QByteArray *expectedEtagForResume);
    bool openTemporaryFile();
    void makeParentFolderWritable();
    bool enoughDiskSpaceForDownload();
    void recordDownloadStart(const QString &tmpFileName);
    void startGetJob(const QByteArray &expectedEtagForResume);
    // A temporary file of the listed size, left by an earlier attempt, is taken once its
    // content is found to be the listed one.
    void checkCompleteTemporaryFile();

    // The steps of slotGetFinished; a step that returns false has ended the job.
    void getFailed(GETFileJob *job, QNetworkReply::NetworkError err);
    bool setOwnErrorOfFailedGet(GETFileJob *job, QNetworkReply::NetworkError err,
                                bool badRangeHeader, bool fileNotFound);
    bool receivedSizeIsSound(GETFileJob *job, qint64 announcedSize, const QByteArray &listedEtag);
    void takeConflictHeaders(const QNetworkReply &reply);
    void validateTransmissionChecksum(GETFileJob *job);

    // The steps of downloadFinished, in their order; a step that returns false has ended the
    // job.
    bool applyServerModTime();
    bool takeOverFromPreviousFile(const QString &filename, Vfs *vfs);
    void applyReadOnlyOfDownload();
    void askForARunAfterAnEndedCaseClash();
    bool downloadIsConflict(const QString &filename) const;
    bool setConflictAside(const QString &filename, bool *isConflict);
    bool previousFileUnchangedSinceDiscovery(const QString &filename);
    bool moveDownloadIntoPlace(const QString &filename, bool previousFileExists);
    void restoreParentFolderPermissions();
    bool replaceSuffixPlaceholder(Vfs *vfs);

    qint64 _resumeStart = 0;
    qint64 _downloadProgress = 0;
    QPointer<GETFileJob> _job;
    QFile _tmpFile;
    bool _deleteExisting = false;
    bool _isEncrypted = false;
    PropagateDownloadEncrypted *_downloadEncryptedHelper = nullptr;
    ConflictRecord _conflictRecord;
    QElapsedTimer _stopwatch;
    QString _parentFolderPath;
    // What the downloaded file was given by its weak read-only rule before it went into place.
    std::optional<bool> _readOnlyWeakOfDownload;
    // The temporary file's name was just drawn and nothing had it: nothing to resume.
    bool _tmpFileDrawnFree = false;
    bool _needParentFolderRestorePermissions = false;
    bool _downloadAskedOfNewPlaceholder = false;
    // The content checksum computed while the body was written; empty when there is none.
    QByteArray _contentChecksumType;
    QByteArray _contentChecksum;
};

// The hidden name a download is written under, in the folder of the path: ".", the file
// name (cut to keep the whole name within 254 characters), ".~" and a random hex number.
TAVRELSYNC_EXPORT QString createDownloadTmpFileName(const QString &previous);

// What an encrypted download is decrypted into, beside its temporary file: the same name with
// "_dec", so that the journal's record of the one names the other as well.
TAVRELSYNC_EXPORT QString decryptedDownloadTmpFileName(const QString &tmpFileName);

// Removes the temporary file of a download (its full path) and what a decryption of it may
// have left beside it.
TAVRELSYNC_EXPORT void removeDownloadTmpFiles(const QString &tmpPath);

// Copies the files that a recall file lists, each beside itself under a recall name. Only
// paths inside both the sync folder (folderPath, ending in "/") and the recall file's own
// folder that the journal knows are recalled.
TAVRELSYNC_EXPORT void handleRecallFile(const QString &filePath, const QString &folderPath,
                                        SyncJournalDb &journal);

// The copy name of a recalled file: "_.sys.admin#recall#-" and the UTC time before the
// extension.
TAVRELSYNC_EXPORT QString makeRecallFileName(const QString &fn, const QDateTime &now);

} // namespace ZAV
