#pragma once

#include "propagateupload.h"

namespace ZAV {

class PUTFileJob;

// A file in one PUT to its final path, or a larger one in numbered chunks to sibling names
// that carry a transfer id; the reply that completes the file carries its ETag. Several
// chunks may be in flight; the last one always goes alone. A later run resumes from the
// journal's upload info.
class TAVRELSYNC_EXPORT PropagateUploadFileV1 : public PropagateUploadFileCommon
{
    Q_OBJECT

public:
    PropagateUploadFileV1(TesselPropagator *propagator, const SyncFileItemPtr &item);

public slots:
    void abort(ZAV::PropagatorJob::AbortType abortType) override;

private slots:
    void startNextChunk();
    void slotPutFinished();
    void slotUploadProgress(qint64 sent, qint64 total);

protected:
    void doStartUpload() override;

private:
    // A part of the file and the name it goes to.
    struct ChunkToSend
    {
        QString path;
        qint64 start = 0;
        qint64 size = 0;
        bool isFinal = false;
    };

    qint64 chunkSize() const;
    bool parallelChunksAllowed() const;
    // The steps of startNextChunk and slotPutFinished.
    ChunkToSend nextChunk(QMap<QByteArray, QByteArray> *headers) const;
    bool sendChunk(const ChunkToSend &chunk, const QMap<QByteArray, QByteArray> &headers);
    void chunkAcknowledged(PUTFileJob *job);

    int _startChunk = 0;
    int _currentChunk = 0;
    int _chunkCount = 0;
    uint _transferId = 0;
};

} // namespace ZAV
