/*
 * Uploads one file in chunks to a temporary folder on the server, then has the server assemble it
 * with a MOVE of that folder's .file to the target. doStartUpload resumes a transfer known to the
 * journal or begins a new one; startNextChunk and slotPutFinished then alternate until _sent
 * reaches the file size and finishUpload takes over. The file's PUTs run one after another.
 * _transferId names the folder, while _sent and _currentChunk say where the next chunk begins.
 */
#include "propagateuploadng.h"

#include "account.h"
#include "asserts.h"
#include "deletejob.h"
#include "filesystem.h"
#include "networkjobs.h"
#include "putfilejob.h"
#include "syncjournalfilerecord.h"
#include "tesselpropagator.h"
#include "uploaddevice.h"
#include "uploadreply.h"
#include "utility.h"

#include <QDir>
#include <QHash>

namespace ZAV {

PropagateUploadFileNG::PropagateUploadFileNG(TesselPropagator *propagator,
                                             const SyncFileItemPtr &item)
    : PropagateUploadFileCommon(propagator, item)
{ }

// Pads to five digits, so 7 becomes "00007"; rightJustified does not shorten here, so 123456 stays
// whole. slotPropfindIterate turns the name back into the number, which leading zeros do not
// disturb.
QString PropagateUploadFileNG::chunkName(qint64 chunk)
{
    return QString::number(chunk).rightJustified(5, QLatin1Char('0'));
}

// Estimates the size that would have taken the target time at the speed just measured, and moves
// halfway there from the previous size. With both sizes at 10,000,000, 4,999 ms elapsed and a
// target of 60,000 ms, the prediction is 120,000,000 and the result 65,000,000, or 50,000,000 if
// that is the maximum.
qint64 PropagateUploadFileNG::adaptedChunkSize(qint64 previousChunkSize, qint64 currentChunkSize,
                                               qint64 elapsedMsec, qint64 targetDurationMsec,
                                               qint64 minChunkSize, qint64 maxChunkSize)
{
    const qint64 uploadTime = elapsedMsec + 1; // never 0
    // Multiplied before dividing, because integer division would otherwise drop the fraction:
    // 60,000 / 50,000 would count as 1 instead of 1.2.
    const qint64 predictedGoodSize = (targetDurationMsec * currentChunkSize) / uploadTime;
    // An exponential moving average of the predictions.
    const qint64 targetSize = previousChunkSize / 2 + predictedGoodSize / 2;
    // The outer qMax lets the minimum win should the two limits ever cross.
    return qMax(minChunkSize, qMin(maxChunkSize, targetSize));
}

// _transferId must be set before this is called: for a user "user" and the id 1234 the path ends
// in uploads/user/1234. Resuming relies on the same id giving the same folder again.
QUrl PropagateUploadFileNG::uploadFolderUrl() const
{
    const QString path = QStringLiteral("remote.php/dav/uploads/")
        + propagator()->account()->davUser() + QLatin1Char('/') + QString::number(_transferId);
    return Utility::concatUrlPath(propagator()->account()->url(), path, QUrlQuery());
}

// The target's full URL, sent with the MKCOL and with each chunk. finishUpload builds a separate,
// percent-encoded path for the MOVE.
QByteArray PropagateUploadFileNG::destinationHeader() const
{
    const QString davUrl = Utility::trailingSlashPath(propagator()->account()->davUrl().toString());
    const QString remotePath
        = Utility::noLeadingSlashPath(propagator()->fullRemotePath(_fileToUpload._file));
    return (davUrl + remotePath).toUtf8();
}

// No slot is connected and the job does not enter _jobs, so neither success nor failure changes
// the upload. The callers go on with a new transfer id, which makes the old folder irrelevant to
// them.
void PropagateUploadFileNG::startUntrackedDelete(const QUrl &url)
{
    auto *job = new DeleteJob(propagator()->account(), url, this);
    job->start();
}

void PropagateUploadFileNG::doStartUpload()
{
    // This one entry covers the listing, or the MKCOL when a new transfer starts at once; the slot
    // that handles the reply takes it off.
    propagator()->_activeJobList.append(this);

    const SyncJournalDb::UploadInfo progressInfo
        = propagator()->_journal->getUploadInfo(_item->_file);
    // An encrypted file is encrypted anew with a new IV for every attempt: the chunks of an
    // earlier one belong to another ciphertext.
    if (!_uploadingEncrypted && progressInfo._valid && progressInfo._transferid != 0
        && progressInfo._modtime == _item->_modtime && progressInfo._size == _item->_size) {
        // Taken over before uploadFolderUrl() is called below, which builds the address from it.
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
    // An encrypted upload with an earlier transfer comes here too, even when time and size still
    // match. The old id is set just long enough to address the folder; startNewUpload then
    // replaces it.
    if (progressInfo._valid && progressInfo._transferid != 0) {
        // The file changed since: its old upload folder is of no use.
        _transferId = progressInfo._transferid;
        startUntrackedDelete(uploadFolderUrl());
    }
    startNewUpload();
}

// Only collects: fills _serverChunks, which slotPropfindFinished then uses up. Names that are not
// a number, such as .file, are passed over.
void PropagateUploadFileNG::slotPropfindIterate(const QString &name,
                                                const QMap<QString, QString> &properties)
{
    if (name == uploadFolderUrl().path(QUrl::FullyDecoded))
        return; // the folder itself
    const QString chunkName = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    bool ok = false;
    const qint64 chunkId = chunkName.toLongLong(&ok);
    if (ok) {
        ServerChunkInfo chunkInfo;
        chunkInfo.size = properties.value(QStringLiteral("getcontentlength")).toLongLong();
        // Kept as the server spells it, because the DELETE must address exactly that name while
        // the map key has lost its leading zeros.
        chunkInfo.originalName = chunkName;
        _serverChunks[chunkId] = chunkInfo;
    }
}

// Works out where to go on. With chunks 1, 2 and 4 on the server, each of 10,000,000 bytes,
// _currentChunk ends at 3 and _sent at 20,000,000, and chunk 4 is left to be deleted. With no
// chunks at all the upload starts at chunk 1 in the same folder.
void PropagateUploadFileNG::slotPropfindFinished()
{
    auto *job = qobject_cast<LsColJob *>(sender());
    slotJobDestroyed(job);
    propagator()->_activeJobList.removeOne(this);
    if (_state == Finished || isOwnAbort(job))
        return;

    // Only the gap-free run of chunks from the first one can be used.
    _currentChunk = 1;
    _sent = 0;
    while (_serverChunks.contains(_currentChunk)) {
        _sent += _serverChunks.value(_currentChunk).size;
        // Used chunks are taken out, so that the map ends up holding just those to delete.
        _serverChunks.remove(_currentChunk);
        ++_currentChunk;
    }

    // Chunks that add up to exactly the file size pass this test, and startNextChunk then goes
    // straight to the MOVE.
    if (_sent > _fileToUpload._size) {
        qCCritical(lcPropagateUploadNG).nospace()
            << "Inconsistency while resuming " << _item->_file << ": the size on the server ("
            << _sent << ") is bigger than the size of the file (" << _fileToUpload._size << ")";
        startUntrackedDelete(uploadFolderUrl());
        // startNewUpload does not list this job itself, and slotMkColFinished takes one entry off.
        propagator()->_activeJobList.append(this);
        startNewUpload();
        return;
    }

    qCInfo(lcPropagateUploadNG).nospace()
        << "Resuming " << _item->_file << " from chunk " << _currentChunk << "; sent =" << _sent;

    // No entry is added to the active list here, since startNextChunk adds its own once a request
    // is under way.
    if (_serverChunks.isEmpty()) {
        startNextChunk();
        return;
    }

    qCInfo(lcPropagateUploadNG) << "To Delete" << _serverChunks.keys();
    propagator()->_activeJobList.append(this);
    _removeJobError = false;
    // Chunks behind a gap are not trusted.
    for (auto it = _serverChunks.cbegin(); it != _serverChunks.cend(); ++it) {
        auto *deleteJob
            = new DeleteJob(propagator()->account(),
                            Utility::concatUrlPath(uploadFolderUrl(), it->originalName), this);
        connect(deleteJob, &DeleteJob::finishedSignal, this,
                &PropagateUploadFileNG::slotDeleteJobFinished);
        // Entered before the request starts: slotDeleteJobFinished takes an empty _jobs as the
        // sign that the last DELETE has ended.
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
    // Only a fatal error ends the upload. After any other, the entry in the active list is left in
    // place to cover the MKCOL that follows.
    if (status == SyncFileItem::FatalError) {
        _item->_requestId = job->requestId();
        propagator()->_activeJobList.removeOne(this);
        abortWithError(status, job->errorStringParsingBody());
        return;
    }
    // The folder is gone or cannot be listed: start over.
    startNewUpload();
}

// Runs once for each leftover chunk and moves on only after the last. A single failure, noted in
// _removeJobError, is enough to give up the resumed folder, since a stale chunk left there could
// end up in the assembled file.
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
        // No pointer to _anotherSyncNeeded is passed, so a failed clean-up does not ask for
        // another run by itself.
        const auto status = UploadReply::classifyError(err, httpStatus, nullptr);
        if (status == SyncFileItem::FatalError) {
            _item->_requestId = job->requestId();
            propagator()->_activeJobList.removeOne(this);
            abortWithError(status, job->errorString());
            return;
        }
        qCWarning(lcPropagateUploadNG)
            << "DeleteJob errored out" << job->errorString() << job->reply()->url();
        _removeJobError = true;
    }

    if (!_jobs.isEmpty())
        return; // the other DELETEs are still running
    propagator()->_activeJobList.removeOne(this);
    if (_removeJobError) {
        // What the folder holds is unclear: a new transfer.
        startNewUpload();
        return;
    }
    startNextChunk();
}

// Begins a transfer under a new id with nothing sent. It also serves as the fallback when an
// earlier transfer cannot be resumed.
void PropagateUploadFileNG::startNewUpload()
{
    if (_item->_modtime <= 0)
        qCWarning(lcPropagateUpload) << "invalid modified time" << _item->_file << _item->_modtime;
    // The random part gives a repeated attempt at the same unchanged file a different folder, in
    // all likelihood, so it does not meet the old one, whose DELETE may still be running.
    _transferId = uint(Utility::rand()) ^ uint(_item->_modtime) ^ (uint(_fileToUpload._size) << 16)
        ^ uint(qHash(_fileToUpload._file, 0));
    _sent = 0;
    _currentChunk = 1;
    propagator()->reportProgress(*_item, 0);

    SyncJournalDb::UploadInfo pi;
    pi._valid = true;
    pi._transferid = _transferId;
    pi._modtime = _item->_modtime;
    pi._contentChecksum = _item->_checksumHeader;
    pi._size = _item->_size;
    // Stored and committed before the folder is requested: if the program stops at any later
    // point, the next run finds the id and can resume the transfer or delete its folder.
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

// 201 is the one code that counts as success. Even a reply without a network error, say a 200,
// ends the upload here before any chunk is sent.
void PropagateUploadFileNG::slotMkColFinished()
{
    propagator()->_activeJobList.removeOne(this);
    auto *job = qobject_cast<MkColJob *>(sender());
    slotJobDestroyed(job);
    if (_state == Finished)
        return;
    QNetworkReply::NetworkError err = job->reply()->error();
    _item->_httpErrorCode
        = quint16(job->reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());

    if (err != QNetworkReply::NoError || _item->_httpErrorCode != 201) {
        _item->_requestId = job->requestId();
        const auto status = UploadReply::classifyError(err, _item->_httpErrorCode,
                                                       &propagator()->_anotherSyncNeeded);
        abortWithError(status, job->errorStringParsingBody());
        return;
    }
    startNextChunk();
}

// Sends the next chunk, or calls finishUpload when nothing is left. A file of 25,000,000 bytes
// with a steady chunk size of 10,000,000 goes out as 10, 10 and 5 million bytes, and the fourth
// call leads to the MOVE.
void PropagateUploadFileNG::startNextChunk()
{
    // Returns without completing the item and leaves the journal entry alone, so a later run can
    // still find the transfer.
    if (propagator()->_abortRequested)
        return;

    // More sent than the file holds would make the next chunk size negative.
    ENFORCE(_fileToUpload._size >= _sent, "Sent data exceeds file size");

    _currentChunkSize = qMin(propagator()->_chunkSize, _fileToUpload._size - _sent);
    if (_currentChunkSize == 0) {
        // The MOVE must not overtake a request still under way, so each slot removes its ended job
        // before it comes here.
        ASSERT(_jobs.isEmpty());
        finishUpload();
        return;
    }

    const QString fileName = _fileToUpload._path;
    auto device = std::make_unique<UploadDevice>(fileName, _sent, _currentChunkSize,
                                                 &propagator()->_bandwidthManager);
    if (!device->open(QIODevice::ReadOnly)) {
        qCWarning(lcPropagateUploadNG)
            << "Could not prepare upload device: " << device->errorString();
        if (FileSystem::isFileLocked(fileName))
            emit propagator()->seenLockedFile(fileName);
        abortWithError(SyncFileItem::SoftError, device->errorString());
        return;
    }

    QMap<QByteArray, QByteArray> headers;
    headers[QByteArrayLiteral("TL-Chunk-Offset")] = QByteArray::number(_sent);
    headers[QByteArrayLiteral("Destination")] = destinationHeader();
    // Raised before the PUT has succeeded: the device and the offset header above need the old
    // value, slotPutFinished and slotUploadProgress the new one. For a third chunk of 10,000,000
    // bytes the offset is 20,000,000 and _sent becomes 30,000,000.
    _sent += _currentChunkSize;

    const QUrl url = Utility::concatUrlPath(uploadFolderUrl(), chunkName(_currentChunk));
    // release() empties the unique_ptr as the device passes to the PUT job; the plain pointer is
    // kept for the progress connection below.
    auto *devicePtr = device.get();
    auto *job = new PUTFileJob(propagator()->account(), url, device.release(), headers,
                               int(_currentChunk), this);
    _jobs.append(job);
    connect(job, &PUTFileJob::finishedSignal, this, &PropagateUploadFileNG::slotPutFinished);
    connect(job, &PUTFileJob::uploadProgress, this, &PropagateUploadFileNG::slotUploadProgress);
    connect(job, &PUTFileJob::uploadProgress, devicePtr, &UploadDevice::slotJobUploadProgress);
    connect(job, &QObject::destroyed, this, &PropagateUploadFileNG::slotJobDestroyed);
    job->start();
    propagator()->_activeJobList.append(this);
    _currentChunk++;
}

// Adapts the chunk size to the time this chunk took and checks that the local file is still the
// one the run saw. Only then does startNextChunk send more or go on to the MOVE.
void PropagateUploadFileNG::slotPutFinished()
{
    auto *job = qobject_cast<PUTFileJob *>(sender());
    ASSERT(job);
    slotJobDestroyed(job);
    propagator()->_activeJobList.removeOne(this);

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

    const auto &options = propagator()->syncOptions();
    // A target of 0 or less turns the adaptation off, and _chunkSize stays as it is.
    const qint64 targetDuration = options._targetChunkUploadDuration.count();
    if (targetDuration > 0) {
        // This value and the prediction below serve the log message alone; adaptedChunkSize works
        // out its own.
        const qint64 uploadTime = job->msSinceStart() + 1;
        const qint64 predictedGoodSize = (targetDuration * _currentChunkSize) / uploadTime;
        // The size is kept on the propagator, so what is learned here outlasts this file. The
        // first two arguments differ when a last chunk is shorter than _chunkSize: the speed has
        // to be judged by the bytes really sent.
        propagator()->_chunkSize
            = adaptedChunkSize(propagator()->_chunkSize, _currentChunkSize, job->msSinceStart(),
                               targetDuration, options.minChunkSize(), options.maxChunkSize());
        qCInfo(lcPropagateUploadNG)
            << "Chunked upload of" << _currentChunkSize << "bytes took" << uploadTime
            << "ms, desired is" << targetDuration << "ms, expected good chunk size is"
            << predictedGoodSize << "bytes and nudged next chunk size to "
            << propagator()->_chunkSize << "bytes";
    }

    // _sent has included this chunk since it was started, so equality means that the last one has
    // just arrived.
    const bool finished = _sent == _fileToUpload._size;

    const QString fullFilePath = propagator()->fullLocalPath(_item->_file);
    if (!FileSystem::fileExists(fullFilePath)) {
        if (!finished) {
            abortWithError(SyncFileItem::SoftError, tr("The local file was removed during sync."));
            return;
        }
        propagator()->_anotherSyncNeeded = true;
    }

    // Compared with the item's size and time rather than with _fileToUpload, whose size may be
    // that of the encrypted form. The check runs after the last chunk too, just ahead of the MOVE.
    if (!FileSystem::verifyFileUnchanged(fullFilePath, _item->_size, _item->_modtime)) {
        // The chunks may mix old and new content: the server must not assemble them.
        propagator()->_anotherSyncNeeded = true;
        abortWithError(SyncFileItem::SoftError, tr("Local file changed during sync."));
        return;
    }
    if (!finished) {
        // Clearing the flag along with the entry keeps the journal from being asked for the same
        // deletion after every further chunk.
        if (_item->_hasBlacklistEntry) {
            propagator()->_journal->wipeErrorBlacklistEntry(_item->_file);
            _item->_hasBlacklistEntry = false;
        }
        // A chunk went through: the errors that may reset the transfer start counting anew.
        auto uploadInfo = propagator()->_journal->getUploadInfo(_item->_file);
        // The stored entry is changed rather than built anew, which keeps the transfer id that
        // resuming depends on.
        uploadInfo._errorCount = 0;
        propagator()->_journal->setUploadInfo(_item->_file, uploadInfo);
        propagator()->_journal->commit(QStringLiteral("Upload info"));
    }
    startNextChunk();
}

// Turns the common upload headers into conditions that suit a MOVE, and sends it once all chunks
// are on the server.
void PropagateUploadFileNG::finishUpload()
{
    _finished = true;

    // cleanPath collapses a doubled slash where the two paths meet. The path is fully decoded
    // first, so that the encoding below is applied once and not on top of an existing one.
    const QString destination
        = QDir::cleanPath(propagator()->account()->davUrl().path(QUrl::FullyDecoded)
                          + propagator()->fullRemotePath(_fileToUpload._file));
    const QByteArray encodedDestination = QUrl::toPercentEncoding(destination, "/");

    auto headers = PropagateUploadFileCommon::headers();
    // The condition names the target, not the ".file" being moved.
    const QByteArray ifMatch = headers.take(QByteArrayLiteral("If-Match"));
    // With an If-Match of "abc" and the target /dav/a.txt the header reads </dav/a.txt> (["abc"]).
    // Left as If-Match, the condition would be tested against the source of the MOVE.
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
    propagator()->_activeJobList.append(this);
    adjustLastJobTimeout(job, _fileToUpload._size);
    job->startRequest("MOVE", Utility::concatUrlPath(uploadFolderUrl(), QStringLiteral("/.file")),
                      request);
}

// Completes the item from the reply to the MOVE. The server must send both a file id and an ETag;
// a reply without either fails the item instead of reaching finalize.
void PropagateUploadFileNG::slotMoveJobFinished()
{
    propagator()->_activeJobList.removeOne(this);
    auto *job = qobject_cast<SimpleFileJob *>(sender());
    ASSERT(job);
    slotJobDestroyed(job);
    if (_state == Finished || isOwnAbort(job))
        return;

    if (handleFinalReply(job))
        return;

    // 201 says that the target was created, 204 that an existing one was replaced.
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
    // A different id is logged but accepted, and the new one is stored.
    if (!_item->_fileId.isEmpty() && _item->_fileId != fid)
        qCWarning(lcPropagateUploadNG) << "File ID changed!" << _item->_fileId << fid;
    _item->_fileId = fid;

    // Has to come before the ETag is overwritten below: the journal's record is compared with the
    // ETag the item brought along, not with the new one.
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
    finalize();
}

// sent and total count the current chunk alone, while _sent already includes all of it. With _sent
// at 30,000,000 and 4,000,000 of 10,000,000 bytes gone, the progress is 24,000,000.
void PropagateUploadFileNG::slotUploadProgress(qint64 sent, qint64 total)
{
    // For 0 of 0 the sum would be _sent, as if the whole chunk had already gone out.
    if (sent == 0 && total == 0)
        return;
    propagator()->reportProgress(*_item, _sent + sent - total);
}

// The predicate returns true for a job that may be aborted. Any kind of abort other than the
// asynchronous one takes the MOVE as well.
void PropagateUploadFileNG::abort(PropagatorJob::AbortType abortType)
{
    abortNetworkJobs(abortType, [this, abortType](AbstractNetworkJob *job) {
        // The MOVE is left to complete: the server may already be assembling the file.
        return abortType != AbortType::Asynchronous || job != _moveJob.data();
    });
}

} // namespace ZAV
