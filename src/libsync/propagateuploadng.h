#pragma once

#include "propagateupload.h"

#include <QMap>
#include <QPointer>
#include <QUrl>

namespace ZAV {

// A large file through a server-side upload folder: the folder is created, the file goes
// into it in numbered chunks one after the other, and a MOVE of the folder's ".file" onto
// the target completes it. An interrupted upload resumes in a later run behind the chunks
// the server already has. The chunk size follows the measured speed towards a target
// duration per chunk; it lives in the propagator, so the next chunked upload of the run
// starts from it.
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

private:
    struct ServerChunkInfo
    {
        qint64 size = 0;
        QString originalName;
    };

    void startNewUpload();
    void startNextChunk();
    void finishUpload();
    QUrl uploadFolderUrl() const;
    QByteArray destinationHeader() const;
    // Removes a folder or chunk nobody waits for.
    void startUntrackedDelete(const QUrl &url);

    QMap<qint64, ServerChunkInfo> _serverChunks;
    qint64 _sent = 0;
    uint _transferId = 0;
    uint _currentChunk = 1;
    qint64 _currentChunkSize = 0;
    bool _removeJobError = false;
    QPointer<AbstractNetworkJob> _moveJob;
};

} // namespace ZAV
