#pragma once

#include "propagation/propagateupload.h"

#include <QList>
#include <QVariantMap>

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
    // The file is complete on the server: its id and ETag go on the item, then the record.
    bool localFileAsAnswered();
    void completeUpload(const QByteArray &etag, const QByteArray &fileId, bool mtimeAccepted);

    // A chunk's answer that claims the whole file although other chunks of the transfer are
    // still to come: a plain WebDAV server stores the chunk as a file of its own and answers
    // so. Only the target itself, with the file's size and the answer's ETag and id, proves
    // that the file arrived; without that proof the chunks go and the file is sent whole.
    struct EarlyAnswer
    {
        QString path;
        QByteArray etag;
        QByteArray fileId;
        bool mtimeAccepted = false;
    };
    void takeEarlyAnswer(PUTFileJob *job, const QByteArray &etag);
    void checkTargetOfEarlyAnswers();
    void targetChecked(const QVariantMap &properties);
    void removeChunksKeptAsFiles();
    void sendWholeFile();

    int _startChunk = 0;
    int _currentChunk = 0;
    int _chunkCount = 0;
    uint _transferId = 0;
    QList<EarlyAnswer> _earlyAnswers;
    bool _checkingTarget = false;
    // A chunk was refused by the condition on the target (412).
    bool _chunkPreconditionFailed = false;
    QString _chunkPreconditionError;
    int _pendingChunkRemovals = 0;
};

} // namespace ZAV
