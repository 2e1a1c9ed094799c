/*
 * Uploads one file in numbered chunks to a temporary folder on the server and then has the server
 * assemble them with a MOVE onto the destination. The start either lists the folder of an earlier
 * attempt and keeps the chunks that fit, or creates a new one; both ways lead to startNextChunk,
 * which is called again as chunks finish until none is waiting or in flight. The checksum is
 * computed meanwhile, and finishUpload waits for whichever of the two comes last. The transfer id
 * joins these steps: it names the folder, and it is kept in the journal so that a later sync can
 * resume or delete that folder.
 */
#include "propagation/propagateuploadng.h"

#include "account/account.h"
#include "asserts.h"
#include "base/filesystem.h"
#include "network/deletejob.h"
#include "network/webdavjobs.h"
#include "propagation/tesselpropagator.h"
#include "syncjournalfilerecord.h"
#include "transfers/putfilejob.h"
#include "transfers/uploaddevice.h"
#include "transfers/uploadreply.h"
#include "utility.h"

#include <QDir>
#include <QHash>

namespace ZAV {

PropagateUploadFileNG::PropagateUploadFileNG(TesselPropagator *propagator,
                                             const SyncFileItemPtr &item)
    : PropagateUploadFileCommon(propagator, item)
{ }

// Pads to five digits, so chunk 1 becomes 00001. Larger numbers are not cut: 123456 stays as it
// is. slotPropfindIterate turns the name back into the number, so both have to agree on plain
// decimal names.
QString PropagateUploadFileNG::chunkName(qint64 chunk)
{
    return QString::number(chunk).rightJustified(5, QLatin1Char('0'));
}

// Weighs the old size and the size that would have met the target duration equally. With a
// previous and current size of 10000000 bytes, 4999 ms elapsed and a target of 10000 ms, the
// prediction is 20000000 and the result 15000000, before it is clamped to the limits. Should the
// limits contradict each other, the minimum wins.
qint64 PropagateUploadFileNG::adaptedChunkSize(qint64 previousChunkSize, qint64 currentChunkSize,
                                               qint64 elapsedMsec, qint64 targetDurationMsec,
                                               qint64 minChunkSize, qint64 maxChunkSize)
{
    const qint64 uploadTime = elapsedMsec + 1; // never 0
    const qint64 predictedGoodSize = (targetDurationMsec * currentChunkSize) / uploadTime;
    // An exponential moving average of the predictions.
    const qint64 targetSize = previousChunkSize / 2 + predictedGoodSize / 2;
    return qMax(minChunkSize, qMin(maxChunkSize, targetSize));
}

// Built from the current _transferId at each call, so the id has to be set before the URL is asked
// for, and an old folder has to be addressed before a new id replaces its own.
QUrl PropagateUploadFileNG::uploadFolderUrl() const
{
    const QString path = QStringLiteral("remote.php/dav/uploads/")
        + propagator()->account()->davUser() + QLatin1Char('/') + QString::number(_transferId);
    return Utility::concatUrlPath(propagator()->account()->url(), path, QUrlQuery());
}

// The unencoded full URL of the final file, sent with the MKCOL and the chunks. Trimming both
// sides leaves exactly one slash between the two parts. The MOVE does not use this; finishUpload
// builds a percent-encoded path for it.
QByteArray PropagateUploadFileNG::destinationHeader() const
{
    const QString davUrl = Utility::trailingSlashPath(propagator()->account()->davUrl().toString());
    const QString remotePath
        = Utility::noLeadingSlashPath(propagator()->fullRemotePath(_fileToUpload._file));
    return (davUrl + remotePath).toUtf8();
}

// The job is neither put in _jobs nor connected to a slot, so its outcome cannot fail the upload,
// and slotDeleteJobFinished, which waits for _jobs to become empty, does not wait for it.
void PropagateUploadFileNG::startUntrackedDelete(const QUrl &url)
{
    auto *job = new DeleteJob(propagator()->account(), url, this);
    job->start();
}

void PropagateUploadFileNG::doStartUpload()
{
    // The checksums are read from the file while its chunks go out.
    computeChecksums();

    enterActiveJobList();

    // Resuming needs a stored transfer id and the same time and size as the item has now.
    // distrustTransferredParts relies on this comparison: it stores a time of 0, which sends the
    // next attempt past this branch to the deletion below.
    const SyncJournalDb::UploadInfo progressInfo
        = propagator()->_journal->getUploadInfo(_item->_file);
    // An encrypted file is encrypted anew with a new IV for every attempt: the chunks of an
    // earlier one belong to another ciphertext.
    if (!_uploadingEncrypted && progressInfo._valid && progressInfo._transferid != 0
        && progressInfo._modtime == _item->_modtime && progressInfo._size == _item->_size) {
        _transferId = progressInfo._transferid;
        auto *job = new LsColJob(propagator()->account(), uploadFolderUrl());
        job->setParent(this);
        _jobs.append(job);
        job->setProperties(
            {QByteArrayLiteral("resourcetype"), QByteArrayLiteral("getcontentlength")});
        connect(job, &LsColJob::finishedWithoutError, this,
                &PropagateUploadFileNG::slotPropfindFinished);
        connect(job, &LsColJob::finishedWithError, this,
                &PropagateUploadFileNG::slotPropfindFinishedWithError);
        connect(job, &QObject::destroyed, this, &PropagateUploadFileNG::slotJobDestroyed);
        connect(job, &LsColJob::directoryListingIterated, this,
                &PropagateUploadFileNG::slotPropfindIterate);
        job->start();
        return;
    }
    if (progressInfo._valid && progressInfo._transferid != 0) {
        // The file changed since: its old upload folder is of no use.
        _transferId = progressInfo._transferid;
        // This has to come before startNewUpload, which overwrites _transferId and with it the
        // address of the old folder.
        startUntrackedDelete(uploadFolderUrl());
    }
    startNewUpload();
}

void PropagateUploadFileNG::slotPropfindIterate(const QString &name,
                                                const QMap<QString, QString> &properties)
{
    if (name == uploadFolderUrl().path(QUrl::FullyDecoded))
        return; // the folder itself
    const QString chunkName = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    bool ok = false;
    const qint64 chunkId = chunkName.toLongLong(&ok);
    // Entries whose name is not a number are ignored and so are neither reused nor deleted.
    if (ok) {
        ServerChunkInfo chunkInfo;
        chunkInfo.size = properties.value(QStringLiteral("getcontentlength")).toLongLong();
        // The listed name is kept because the number alone does not give it back: 1 and 00001 both
        // parse to 1, and a DELETE must address the name the server has.
        chunkInfo.originalName = chunkName;
        _serverChunks[chunkId] = chunkInfo;
    }
}

// Sorts the listed chunks into those to keep, those to send and those to delete. Take a file of 25
// bytes and chunks 1, 2 and 3 of 10, 10 and 4 bytes on the server: the chunk size is 10, the count
// (25 + 9) / 10 = 3, and chunk 3 should have 5 bytes. So 20 bytes count as sent, the stored chunk
// 3 is deleted, and then chunk 3 is sent again.
void PropagateUploadFileNG::slotPropfindFinished()
{
    auto *job = qobject_cast<LsColJob *>(sender());
    slotJobDestroyed(job);
    leaveActiveJobList();
    if (_state == Finished || isOwnAbort(job))
        return;

    qint64 onServer = 0;
    for (const auto &chunk : std::as_const(_serverChunks))
        onServer += chunk.size;
    if (onServer > _fileToUpload._size) {
        qCCritical(lcPropagateUploadNG).nospace()
            << "Inconsistency while resuming " << _item->_file << ": the size on the server ("
            << onServer << ") is bigger than the size of the file (" << _fileToUpload._size << ")";
        startUntrackedDelete(uploadFolderUrl());
        // The job left the active list at the top of this slot, and slotMkColFinished will leave
        // it again, so it is entered once more for the MKCOL.
        enterActiveJobList();
        startNewUpload();
        return;
    }

    // Every chunk but the last has the size of the first one, which therefore tells where the
    // others belong. Without the first chunk nothing on the server can be placed.
    const auto first = _serverChunks.constFind(1);
    // The size must be above 0 because it becomes the divisor for the chunk count.
    const bool anchored = first != _serverChunks.cend() && first->size > 0;
    if (anchored) {
        _chunkSizeOfTransfer = first->size;
        _chunkCount = (_fileToUpload._size + _chunkSizeOfTransfer - 1) / _chunkSizeOfTransfer;
    } else {
        // With no first chunk to go by, a fresh size is chosen. The loop below then keeps nothing:
        // the whole file is queued and what the server listed is left over for deletion.
        chooseChunkSize();
    }

    // A chunk of the right size in its place is the server's already; the rest is sent.
    _chunksToSend.clear();
    _sent = 0;
    for (qint64 chunk = 1; chunk <= _chunkCount; ++chunk) {
        const auto it = _serverChunks.constFind(chunk);
        if (anchored && it != _serverChunks.cend() && it->size == chunkLength(chunk)) {
            _sent += it->size;
            // Taking out the chunks that are kept leaves in _serverChunks those of the wrong size
            // and those numbered beyond _chunkCount, which are the ones deleted below.
            _serverChunks.erase(it);
        } else {
            _chunksToSend.append(chunk);
        }
    }
    // Progress starts from what the server already holds. _resumed is remembered for the MOVE,
    // whose refusal then casts doubt on the reused chunks.
    _confirmed = _sent;
    _resumed = _sent > 0;

    qCInfo(lcPropagateUploadNG).nospace()
        << "Resuming " << _item->_file << " with " << _chunksToSend.size() << " of " << _chunkCount
        << " chunks to send; sent =" << _sent;

    if (_serverChunks.isEmpty()) {
        startNextChunk();
        return;
    }

    qCInfo(lcPropagateUploadNG) << "To Delete" << _serverChunks.keys();
    // Entered once for the whole batch of DELETEs; slotDeleteJobFinished leaves the list when the
    // last of them has ended.
    enterActiveJobList();
    _removeJobError = false;
    // Chunks that do not fit their place are not trusted; they go before anything is sent, so
    // that no DELETE meets a chunk sent anew.
    for (auto it = _serverChunks.cbegin(); it != _serverChunks.cend(); ++it) {
        auto *deleteJob
            = new DeleteJob(propagator()->account(),
                            Utility::concatUrlPath(uploadFolderUrl(), it->originalName), this);
        connect(deleteJob, &DeleteJob::finishedSignal, this,
                &PropagateUploadFileNG::slotDeleteJobFinished);
        _jobs.append(deleteJob);
        deleteJob->start();
    }
    _serverChunks.clear();
}

void PropagateUploadFileNG::slotPropfindFinishedWithError()
{
    auto *job = qobject_cast<LsColJob *>(sender());
    slotJobDestroyed(job);
    if (_state == Finished || isOwnAbort(job))
        return;
    QNetworkReply::NetworkError err = job->reply()->error();
    const int httpErrorCode
        = job->reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto status
        = UploadReply::classifyError(err, httpErrorCode, &propagator()->_anotherSyncNeeded);
    // A fatal error ends the item, so the list is left here. Otherwise the entry made in
    // doStartUpload stays in place while the new folder is created, and slotMkColFinished gives it
    // up.
    if (status == SyncFileItem::FatalError) {
        _item->_requestId = job->requestId();
        leaveActiveJobList();
        abortWithError(status, job->errorStringParsingBody());
        return;
    }
    // The folder is gone or cannot be listed: start over.
    startNewUpload();
}

// Runs once per DELETE, and the one that empties _jobs decides how to go on. An error that is not
// fatal is only noted in _removeJobError, so that the remaining DELETEs can end before a new
// transfer begins.
void PropagateUploadFileNG::slotDeleteJobFinished()
{
    auto *job = qobject_cast<DeleteJob *>(sender());
    ASSERT(job);
    _jobs.removeAll(job);
    if (_state == Finished || isOwnAbort(job))
        return;

    QNetworkReply::NetworkError err = job->reply()->error();
    // A chunk that is gone already counts as deleted.
    if (err != QNetworkReply::NoError && err != QNetworkReply::ContentNotFoundError) {
        const int httpStatus
            = job->reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const auto status = UploadReply::classifyError(err, httpStatus, nullptr);
        if (status == SyncFileItem::FatalError) {
            _item->_requestId = job->requestId();
            leaveActiveJobList();
            abortWithError(status, job->errorString());
            return;
        }
        qCWarning(lcPropagateUploadNG)
            << "DeleteJob errored out" << job->errorString() << job->reply()->url();
        _removeJobError = true;
    }

    if (!_jobs.isEmpty())
        return; // the other DELETEs are still running
    leaveActiveJobList();
    if (_removeJobError) {
        // What the folder holds is unclear: a new transfer.
        startNewUpload();
        return;
    }
    startNextChunk();
}

// Plans the transfer from nothing: a new id, reset counters, a chunk size and the full list of
// chunks. The folder is created last, and the first chunk goes out once slotMkColFinished has seen
// it succeed.
void PropagateUploadFileNG::startNewUpload()
{
    if (_item->_modtime <= 0)
        qCWarning(lcPropagateUpload) << "invalid modified time" << _item->_file << _item->_modtime;
    // The id is a mix of a random number with the file's time, size and name. The arithmetic is
    // unsigned, so high bits of the size shifted out are simply dropped.
    _transferId = uint(Utility::rand()) ^ uint(_item->_modtime) ^ (uint(_fileToUpload._size) << 16)
        ^ uint(qHash(_fileToUpload._file, 0));
    _sent = 0;
    _confirmed = 0;
    chooseChunkSize();
    _chunksToSend.clear();
    for (qint64 chunk = 1; chunk <= _chunkCount; ++chunk)
        _chunksToSend.append(chunk);
    propagator()->reportProgress(*_item, 0);

    // Written and committed before the MKCOL is sent, so that a sync interrupted at a later point
    // still finds the id of the folder it left behind. The checksum may not be known yet;
    // checksumsComputed adds it to this record when it is.
    SyncJournalDb::UploadInfo pi;
    pi._valid = true;
    pi._transferid = _transferId;
    pi._modtime = _item->_modtime;
    pi._contentChecksum = _item->_checksumHeader;
    pi._size = _item->_size;
    propagator()->_journal->setUploadInfo(_item->_file, pi);
    propagator()->_journal->commit(QStringLiteral("Upload info"));

    QMap<QByteArray, QByteArray> headers;
    headers[QByteArrayLiteral("TL-Total-Length")] = QByteArray::number(_fileToUpload._size);
    headers[QByteArrayLiteral("Destination")] = destinationHeader();
    auto *job = new MkColJob(propagator()->account(), uploadFolderUrl(), headers, this);
    connect(job, &MkColJob::finishedWithError, this, &PropagateUploadFileNG::slotMkColFinished);
    connect(job, &MkColJob::finishedWithoutError, this, &PropagateUploadFileNG::slotMkColFinished);
    connect(job, &QObject::destroyed, this, &PropagateUploadFileNG::slotJobDestroyed);
    job->start();
}

void PropagateUploadFileNG::slotMkColFinished()
{
    leaveActiveJobList();
    auto *job = qobject_cast<MkColJob *>(sender());
    slotJobDestroyed(job);
    if (_state == Finished)
        return;
    QNetworkReply::NetworkError err = job->reply()->error();
    _item->_httpErrorCode
        = quint16(job->reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());

    // Only 201 says that the folder was created. Another status, even one the network layer
    // reports without an error, ends the upload.
    if (err != QNetworkReply::NoError || _item->_httpErrorCode != 201) {
        _item->_requestId = job->requestId();
        const auto status = UploadReply::classifyError(err, _item->_httpErrorCode,
                                                       &propagator()->_anotherSyncNeeded);
        abortWithError(status, job->errorStringParsingBody());
        return;
    }
    startNextChunk();
}

void PropagateUploadFileNG::chooseChunkSize()
{
    // No chunk is to carry most of the file while the others wait: the file is spread over
    // the chunks that may go at once, within the adapted size and above the smallest one.
    const qint64 size = _fileToUpload._size;
    const qint64 spread = (size + maxParallelChunks - 1) / maxParallelChunks;
    const qint64 chunkSize
        = qMin(propagator()->_chunkSize, qMax(spread, propagator()->syncOptions().minChunkSize()));
    // At least 1, since it is a divisor. As an example, suppose maxParallelChunks were 4, the
    // smallest size 5 MB and the adapted size 50 MB: a file of 100 MB gets four chunks of 25 MB,
    // and one of 8 MB gets chunks of 5 and 3 MB. The size then stays fixed for this transfer,
    // because offsets and a later resume depend on equal chunks.
    _chunkSizeOfTransfer = qMax<qint64>(1, chunkSize);
    _chunkCount = (size + _chunkSizeOfTransfer - 1) / _chunkSizeOfTransfer;
}

// The last chunk takes what remains: with 25 bytes and chunks of 10, chunk 3 has 5. A chunk that
// would begin beyond the end gets 0 instead of a negative length.
qint64 PropagateUploadFileNG::chunkLength(qint64 chunk) const
{
    return qMax<qint64>(0, qMin(_chunkSizeOfTransfer, _fileToUpload._size - chunkOffset(chunk)));
}

bool PropagateUploadFileNG::mayStartAnotherChunk() const
{
    // The first chunk is let through whatever the limits say. It is the end of a chunk that calls
    // startNextChunk again, so with none in flight a refusal here would leave the upload standing
    // still.
    if (_chunksInFlight.isEmpty())
        return true;
    // A server that takes chunks of one file only one after the other says so.
    const AccountPtr account = propagator()->account();
    if (account->capabilities().chunkingParallelUploadDisabled())
        return false;
    // Set to false or 0, this environment variable limits the file to one chunk at a time; other
    // values change nothing.
    const QByteArray env = qgetenv("TESSEL_PARALLEL_CHUNK");
    if (!env.isEmpty() && (env == "false" || env == "0"))
        return false;
    return _chunksInFlight.size() < maxParallelChunks
        && propagator()->activeJobCount() < propagator()->maximumActiveTransferJob();
}

// Fills the free slots and, once nothing is queued or in flight, goes on to the assembly. An empty
// file has no chunks and gets there directly after the MKCOL. When startChunk returns false the
// item has already been aborted, so the loop must not fall through to finishUpload.
void PropagateUploadFileNG::startNextChunk()
{
    if (propagator()->_abortRequested)
        return;

    ENFORCE(_fileToUpload._size >= _sent, "Sent data exceeds file size");

    while (!_chunksToSend.isEmpty() && mayStartAnotherChunk()) {
        if (!startChunk(_chunksToSend.takeFirst()))
            return;
    }
    if (_chunksToSend.isEmpty() && _chunksInFlight.isEmpty())
        finishUpload();
}

bool PropagateUploadFileNG::startChunk(qint64 chunk)
{
    const qint64 offset = chunkOffset(chunk);
    const qint64 length = chunkLength(chunk);
    const QString fileName = _fileToUpload._path;
    auto device = std::make_unique<UploadDevice>(fileName, offset, length,
                                                 &propagator()->_bandwidthManager);
    if (!device->open(QIODevice::ReadOnly)) {
        qCWarning(lcPropagateUploadNG)
            << "Could not prepare upload device: " << device->errorString();
        if (FileSystem::isFileLocked(fileName))
            emit propagator()->seenLockedFile(fileName);
        abortWithError(SyncFileItem::SoftError, device->errorString());
        return false;
    }

    QMap<QByteArray, QByteArray> headers;
    headers[QByteArrayLiteral("TL-Chunk-Offset")] = QByteArray::number(offset);
    headers[QByteArrayLiteral("Destination")] = destinationHeader();
    // Counted when the chunk is handed over, not when it arrives; _confirmed follows in
    // slotPutFinished. The check in startNextChunk compares this sum with the file size.
    _sent += length;

    const QUrl url = Utility::concatUrlPath(uploadFolderUrl(), chunkName(chunk));
    // The device is released to the job in the next statement, and the plain pointer is still
    // needed to connect the progress signal to it.
    auto *devicePtr = device.get();
    auto *job
        = new PUTFileJob(propagator()->account(), url, device.release(), headers, int(chunk), this);
    // A throttled upload stays with the bandwidth manager, on this thread.
    job->setMayUseLane(propagator()->_uploadLimit == 0);
    _jobs.append(job);
    // Registered before the job starts, so that mayStartAnotherChunk counts it and
    // slotUploadProgress finds its entry.
    _chunksInFlight.insert(job, 0);
    connect(job, &PUTFileJob::finishedSignal, this, &PropagateUploadFileNG::slotPutFinished);
    connect(job, &PUTFileJob::uploadProgress, this, &PropagateUploadFileNG::slotUploadProgress);
    connect(job, &PUTFileJob::uploadProgress, devicePtr, &UploadDevice::slotJobUploadProgress);
    connect(job, &QObject::destroyed, this, &PropagateUploadFileNG::slotJobDestroyed);
    // Covers a job that goes away without having finished. An entry left behind would keep
    // _chunksInFlight from becoming empty, and the upload would not reach its end. The pointer
    // serves only as a key here and is not dereferenced.
    connect(job, &QObject::destroyed, this,
            [this](QObject *destroyed) { _chunksInFlight.remove(destroyed); });
    job->start();
    // Entered once per chunk, matched by the one leaveActiveJobList in slotPutFinished.
    enterActiveJobList();
    return true;
}

void PropagateUploadFileNG::slotPutFinished()
{
    auto *job = qobject_cast<PUTFileJob *>(sender());
    ASSERT(job);
    slotJobDestroyed(job);
    _chunksInFlight.remove(job);
    leaveActiveJobList();

    if (_finished || isOwnAbort(job))
        return;

    QNetworkReply::NetworkError err = job->reply()->error();
    if (err != QNetworkReply::NoError) {
        _item->_httpErrorCode
            = quint16(job->reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        _item->_requestId = job->requestId();
        // Before the error handling reads the body and completes the item, whose report
        // looks at the exception.
        const auto exception = getExceptionFromReply(job->reply());
        _item->_errorExceptionName = QString::fromUtf8(exception.first);
        _item->_errorExceptionMessage = QString::fromUtf8(exception.second);
        commonErrorHandling(job);
        return;
    }

    const qint64 chunkSize = job->device() ? job->device()->size() : 0;
    _confirmed += chunkSize;
    const auto &options = propagator()->syncOptions();
    const qint64 targetDuration = options._targetChunkUploadDuration.count();
    // A target of 0 turns the adaptation off. The new size is stored in the propagator and is read
    // when a transfer is planned; the chunks still to come here keep the size chosen at the start.
    if (targetDuration > 0) {
        const qint64 uploadTime = job->msSinceStart() + 1;
        const qint64 predictedGoodSize = (targetDuration * chunkSize) / uploadTime;
        propagator()->_chunkSize
            = adaptedChunkSize(propagator()->_chunkSize, chunkSize, job->msSinceStart(),
                               targetDuration, options.minChunkSize(), options.maxChunkSize());
        qCInfo(lcPropagateUploadNG)
            << "Chunked upload of" << chunkSize << "bytes took" << uploadTime << "ms, desired is"
            << targetDuration << "ms, expected good chunk size is" << predictedGoodSize
            << "bytes and nudged next chunk size to " << propagator()->_chunkSize << "bytes";
    }

    // Chunks may end in a different order from the one they started in, so an empty queue alone is
    // not enough: an earlier chunk may still be on its way.
    const bool finished = _chunksToSend.isEmpty() && _chunksInFlight.isEmpty();

    const QString fullFilePath = propagator()->fullLocalPath(_item->_file);
    if (!FileSystem::fileExists(fullFilePath)) {
        if (!finished) {
            abortWithError(SyncFileItem::SoftError, tr("The local file was removed during sync."));
            return;
        }
        propagator()->_anotherSyncNeeded = true;
    }

    if (!FileSystem::verifyFileUnchanged(fullFilePath, _item->_size, _item->_modtime)
        || localFileChangedSinceChecksum()) {
        // The chunks may mix old and new content: the server must not assemble them.
        propagator()->_anotherSyncNeeded = true;
        distrustTransferredParts();
        abortWithError(SyncFileItem::SoftError, tr("Local file changed during sync."));
        return;
    }
    if (!finished) {
        // Progress was made, so the stored error no longer applies. Clearing the flag spares the
        // later chunks the same journal write.
        if (_item->_hasBlacklistEntry) {
            propagator()->_journal->wipeErrorBlacklistEntry(_item->_file);
            _item->_hasBlacklistEntry = false;
        }
        // A chunk went through: the errors that may reset the transfer start counting anew.
        auto uploadInfo = propagator()->_journal->getUploadInfo(_item->_file);
        uploadInfo._errorCount = 0;
        propagator()->_journal->setUploadInfo(_item->_file, uploadInfo);
        propagator()->_journal->commit(QStringLiteral("Upload info"));
    }
    reportChunkProgress();
    startNextChunk();
    // With fewer chunks in flight, another job may fit beside this one.
    if (!_finished)
        propagator()->scheduleNextJob();
}

// The checksum can be ready before or after the last chunk. If it is early, finishUpload finds
// _checksumsReady set and goes straight on; if it is late, finishUpload has left
// _waitingForChecksums behind and is called again from here.
void PropagateUploadFileNG::checksumsComputed()
{
    if (_state == Finished)
        return;
    _checksumsReady = true;
    // A reply lost after the server assembled the file is recognised by this checksum.
    auto uploadInfo = propagator()->_journal->getUploadInfo(_item->_file);
    // The id is compared so that the checksum does not end up in the record of another transfer.
    // If no record of this one exists yet, startNewUpload takes the checksum from the item when it
    // writes it.
    if (uploadInfo._valid && uploadInfo._transferid == _transferId) {
        uploadInfo._contentChecksum = _item->_checksumHeader;
        propagator()->_journal->setUploadInfo(_item->_file, uploadInfo);
        propagator()->_journal->commit(QStringLiteral("Upload info"));
    }
    if (_waitingForChecksums) {
        _waitingForChecksums = false;
        leaveActiveJobList();
        finishUpload();
    }
}

// The record is altered rather than removed: doStartUpload needs the transfer id in it to address
// the old folder and delete it.
void PropagateUploadFileNG::distrustTransferredParts()
{
    // A time that no file has: the next attempt deletes the upload folder and starts anew.
    auto uploadInfo = propagator()->_journal->getUploadInfo(_item->_file);
    if (!uploadInfo._valid || uploadInfo._transferid != _transferId)
        return;
    uploadInfo._modtime = 0;
    propagator()->_journal->setUploadInfo(_item->_file, uploadInfo);
    propagator()->_journal->commit(QStringLiteral("Upload info"));
}

void PropagateUploadFileNG::finishUpload()
{
    if (propagator()->_abortRequested)
        return;
    if (!_checksumsReady) {
        // Listed while it waits: the checksum computation is what is in flight now.
        if (!_waitingForChecksums) {
            // The flag also keeps the job from being entered twice, since checksumsComputed leaves
            // the list just once.
            _waitingForChecksums = true;
            enterActiveJobList();
        }
        return;
    }
    // The checksum was read while the chunks went out: both must be of the same content.
    if (!FileSystem::verifyFileUnchanged(propagator()->fullLocalPath(_item->_file), _item->_size,
                                         _item->_modtime)
        || localFileChangedSinceChecksum()) {
        propagator()->_anotherSyncNeeded = true;
        distrustTransferredParts();
        abortWithError(SyncFileItem::SoftError, tr("Local file changed during sync."));
        return;
    }
    // From here on slotPutFinished returns early and no longer schedules further work for this
    // item.
    _finished = true;

    const QString destination
        = QDir::cleanPath(propagator()->account()->davUrl().path(QUrl::FullyDecoded)
                          + propagator()->fullRemotePath(_fileToUpload._file));
    // The slash is exempt from encoding so that the path keeps its separators: /a b/c becomes
    // /a%20b/c.
    const QByteArray encodedDestination = QUrl::toPercentEncoding(destination, "/");

    auto headers = PropagateUploadFileCommon::headers();
    // The condition names the target, not the ".file" being moved.
    const QByteArray ifMatch = headers.take(QByteArrayLiteral("If-Match"));
    if (!ifMatch.isEmpty())
        headers[QByteArrayLiteral("If")] = "<" + encodedDestination + "> ([" + ifMatch + "])";
    // For a MOVE a target that must not exist yet is said so.
    if (!headers.take(QByteArrayLiteral("If-None-Match")).isEmpty())
        headers[QByteArrayLiteral("Overwrite")] = QByteArrayLiteral("F");
    if (!_transmissionChecksumHeader.isEmpty()) {
        qCInfo(lcPropagateUploadNG) << destination << _transmissionChecksumHeader;
        headers[QByteArrayLiteral("TL-Checksum")] = _transmissionChecksumHeader;
    }
    headers[QByteArrayLiteral("TL-Total-Length")] = QByteArray::number(_fileToUpload._size);
    const QByteArray lockCondition = lockTokenCondition();
    if (!lockCondition.isEmpty())
        headers[QByteArrayLiteral("If")] = lockCondition;
    headers[QByteArrayLiteral("Destination")] = encodedDestination;

    QNetworkRequest request;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key(), it.value());

    auto *job = new SimpleFileJob(propagator()->account(), QString(), this);
    // Remembered so that abort can tell the MOVE from the other jobs.
    _moveJob = job;
    _jobs.append(job);
    connect(job, &SimpleFileJob::finishedSignal, this, &PropagateUploadFileNG::slotMoveJobFinished);
    connect(job, &QObject::destroyed, this, &PropagateUploadFileNG::slotJobDestroyed);
    enterActiveJobList();
    adjustLastJobTimeout(job, _fileToUpload._size);
    job->startRequest("MOVE", Utility::concatUrlPath(uploadFolderUrl(), QStringLiteral("/.file")),
                      request);
}

void PropagateUploadFileNG::slotMoveJobFinished()
{
    leaveActiveJobList();
    auto *job = qobject_cast<SimpleFileJob *>(sender());
    ASSERT(job);
    slotJobDestroyed(job);
    if (_state == Finished || isOwnAbort(job))
        return;

    if (_resumed && job->reply()->error() != QNetworkReply::NoError) {
        // A file rewritten in the second of its time keeps its time and size, and so did
        // not tell its chunks of an earlier attempt from new ones: when the server refuses
        // the whole, the next attempt starts anew.
        propagator()->_anotherSyncNeeded = true;
        distrustTransferredParts();
    }
    if (handleFinalReply(job))
        return;

    // In WebDAV a MOVE answers 201 when it created the target and 204 when it replaced an existing
    // one.
    if (_item->_httpErrorCode != 201 && _item->_httpErrorCode != 204) {
        abortWithError(SyncFileItem::NormalError,
                       tr("Unexpected return code from server (%1)").arg(_item->_httpErrorCode));
        return;
    }

    const QByteArray fid = job->reply()->rawHeader("TL-FileID");
    if (fid.isEmpty()) {
        qCWarning(lcPropagateUploadNG) << "Server did not return a TL-FileID" << _item->_file;
        abortWithError(SyncFileItem::NormalError, tr("Missing File ID from server"));
        return;
    }
    if (!_item->_fileId.isEmpty() && _item->_fileId != fid)
        qCWarning(lcPropagateUploadNG) << "File ID changed!" << _item->_fileId << fid;
    _item->_fileId = fid;

    // This has to happen before the new ETag is assigned below, because the record is compared
    // with the ETag the item had before the upload.
    SyncJournalFileRecord record;
    if (propagator()->_journal->getFileRecord(_item->destination(), &record) && record.isValid()
        && record._etag != _item->_etag)
        _item->updateLockStateFromDbRecord(record);

    _item->_etag = UploadReply::etagFromReply(job->reply());
    if (_item->_etag.isEmpty()) {
        qCWarning(lcPropagateUploadNG) << "Server did not return an ETAG" << _item->_file;
        abortWithError(SyncFileItem::NormalError, tr("Missing ETag from server"));
        return;
    }
    // The answer to the assembly stands for the file until a listing shows it.
    _item->_uploadUnseen = true;
    finalize();
}

void PropagateUploadFileNG::slotUploadProgress(qint64 sent, qint64 total)
{
    if (sent == 0 && total == 0)
        return;
    // A signal that arrives after its chunk was taken out finds no entry and is dropped; its bytes
    // are already in _confirmed and would otherwise count twice.
    const auto it = _chunksInFlight.find(sender());
    if (it == _chunksInFlight.end())
        return;
    *it = sent;
    reportChunkProgress();
}

// With 20 bytes confirmed and two chunks in flight that have sent 4 and 3, this reports 27. The
// entries hold running totals per chunk, which is why slotUploadProgress overwrites them instead
// of adding.
void PropagateUploadFileNG::reportChunkProgress()
{
    // What the server has, and what of the chunks in flight has gone out.
    qint64 progress = _confirmed;
    for (const qint64 sent : std::as_const(_chunksInFlight))
        progress += sent;
    propagator()->reportProgress(*_item, progress);
}

// The function passed on picks the jobs to abort. An asynchronous abort spares the MOVE; for the
// other kinds it is picked like the rest.
void PropagateUploadFileNG::abort(PropagatorJob::AbortType abortType)
{
    abortNetworkJobs(abortType, [this, abortType](AbstractNetworkJob *job) {
        // The MOVE is left to complete: the server may already be assembling the file.
        return abortType != AbortType::Asynchronous || job != _moveJob.data();
    });
}

} // namespace ZAV
