#pragma once

#include "propagation/propagateupload.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QUrl>

namespace ZAV {

// A large file through a server-side upload folder: the folder is created, the file goes
// into it in numbered chunks of one size, several at a time, and a MOVE of the folder's
// ".file" onto the target completes it; the server assembles the chunks by their numbers.
// The content checksum is computed while the chunks go out and travels with the MOVE. An
// interrupted upload resumes in a later run with the chunks the server does not have yet,
// wherever they lie. The chunk size follows the measured speed towards a target duration per
// chunk; it lives in the propagator, so the next chunked upload of the run starts from it.
class TAVRELSYNC_EXPORT PropagateUploadFileNG : public PropagateUploadFileCommon
{
    Q_OBJECT

public:
    PropagateUploadFileNG(TesselPropagator *propagator, const SyncFileItemPtr &item);

    // The chunk size after a chunk of `currentChunkSize` bytes took `elapsedMsec`: halfway
    // from `previousChunkSize` to what would have taken the target duration, within the
    // bounds (the minimum wins when they cross).
    static qint64 adaptedChunkSize(qint64 previousChunkSize, qint64 currentChunkSize,
                                   qint64 elapsedMsec, qint64 targetDurationMsec,
                                   qint64 minChunkSize, qint64 maxChunkSize);

    // "00001" for 1; longer numbers are not cut.
    static QString chunkName(qint64 chunk);

    // At most this many chunks of one file are in flight at once, within the propagator's
    // transfer limit.
    static constexpr int maxParallelChunks = 4;

public slots:
    void abort(ZAV::PropagatorJob::AbortType abortType) override;

private slots:
    void slotPropfindFinished();
    void slotPropfindFinishedWithError();
    void slotPropfindIterate(const QString &name, const QMap<QString, QString> &properties);
    void slotDeleteJobFinished();
    void slotMkColFinished();
    void slotPutFinished();
    void slotMoveJobFinished();
    void slotUploadProgress(qint64 sent, qint64 total);

protected:
    void doStartUpload() override;
    bool computesChecksumsWhileSending() const override { return true; }
    void checksumsComputed() override;
    void distrustTransferredParts() override;

private:
    struct ServerChunkInfo
    {
        qint64 size = 0;
        QString originalName;
    };

    void startNewUpload();
    // The size of the chunks of a new transfer and their number.
    void chooseChunkSize();
    qint64 chunkLength(qint64 chunk) const;
    qint64 chunkOffset(qint64 chunk) const { return (chunk - 1) * _chunkSizeOfTransfer; }
    bool mayStartAnotherChunk() const;
    void startNextChunk();
    // False when the chunk could not be started (the job has failed then).
    bool startChunk(qint64 chunk);
    void reportChunkProgress();
    void finishUpload();
    QUrl uploadFolderUrl() const;
    QByteArray destinationHeader() const;
    // Removes a folder or chunk nobody waits for.
    void startUntrackedDelete(const QUrl &url);

    QMap<qint64, ServerChunkInfo> _serverChunks;
    // Bytes of the chunks that the server has, or that are on their way.
    qint64 _sent = 0;
    // Bytes of the chunks that the server has.
    qint64 _confirmed = 0;
    uint _transferId = 0;
    // Every chunk but the last has this size, so a chunk's place follows from its number.
    qint64 _chunkSizeOfTransfer = 0;
    qint64 _chunkCount = 0;
    // The chunks still to send, in ascending order.
    QList<qint64> _chunksToSend;
    // Bytes sent so far of each chunk request in flight.
    QHash<QObject *, qint64> _chunksInFlight;
    bool _checksumsReady = false;
    // Every chunk is on the server; the MOVE waits for the checksums.
    bool _waitingForChecksums = false;
    bool _removeJobError = false;
    // Chunks of an earlier attempt are part of this upload.
    bool _resumed = false;
    QPointer<AbstractNetworkJob> _moveJob;
};

} // namespace ZAV
