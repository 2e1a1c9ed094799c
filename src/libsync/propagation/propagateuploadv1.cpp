#include "propagation/propagateuploadv1.h"

#include "account/account.h"
#include "asserts.h"
#include "base/filesystem.h"
#include "network/accessmanager.h"
#include "network/deletejob.h"
#include "network/webdavjobs.h"
#include "propagation/tesselpropagator.h"
#include "syncjournalfilerecord.h"
#include "transfers/putfilejob.h"
#include "transfers/uploaddevice.h"
#include "transfers/uploadreply.h"
#include "utility.h"
#include "webdavnamespaces.h"

#include <QDir>

#include <cmath>
#include <utility>

namespace ZAV {

PropagateUploadFileV1::PropagateUploadFileV1(TesselPropagator *propagator,
                                             const SyncFileItemPtr &item)
    : PropagateUploadFileCommon(propagator, item)
{ }

qint64 PropagateUploadFileV1::chunkSize() const
{
    return propagator()->syncOptions()._initialChunkSize;
}

void PropagateUploadFileV1::doStartUpload()
{
    _chunkCount = int(std::ceil(double(_fileToUpload._size) / double(chunkSize())));
    if (_chunkCount > 1 && !propagator()->account()->numberedChunksAssembled()) {
        qCInfo(lcPropagateUploadV1) << "The server keeps numbered chunks as files: sending"
                                    << _item->_file << "in one request";
        _chunkCount = 1;
    }
    _startChunk = 0;
    if (_item->_modtime <= 0)
        qCWarning(lcPropagateUpload) << "invalid modified time" << _item->_file << _item->_modtime;
    _transferId = uint(Utility::rand()) ^ uint(_item->_modtime) ^ (uint(_fileToUpload._size) << 16);

    SyncJournalDb *journal = propagator()->_journal;
    const SyncJournalDb::UploadInfo progressInfo = journal->getUploadInfo(_item->_file);
    // An encrypted file is encrypted anew with a new IV for every attempt: the chunks of an
    // earlier one belong to another ciphertext.
    if (!_uploadingEncrypted && _chunkCount > 1 && progressInfo._valid
        && progressInfo._transferid != 0 && progressInfo._modtime == _item->_modtime
        && progressInfo._size == _item->_size
        && (progressInfo._contentChecksum == _item->_checksumHeader
            || progressInfo._contentChecksum.isEmpty() || _item->_checksumHeader.isEmpty())) {
        _startChunk = progressInfo._chunk;
        _transferId = progressInfo._transferid;
        qCInfo(lcPropagateUploadV1) << _item->_file << ": Resuming from chunk " << _startChunk;
    } else if (_chunkCount <= 1 && !_item->_checksumHeader.isEmpty()) {
        // The checksum goes into the journal before the PUT, so that a reply lost after the
        // server stored the file can be matched with what the server then reports.
        SyncJournalDb::UploadInfo pi;
        pi._valid = true;
        pi._chunk = 0;
        pi._transferid = 0;
        pi._modtime = _item->_modtime;
        pi._errorCount = 0;
        pi._contentChecksum = _item->_checksumHeader;
        pi._size = _item->_size;
        journal->setUploadInfo(_item->_file, pi);
        propagator()->commitJournalSoon(QStringLiteral("Upload info"));
    }

    _currentChunk = 0;
    propagator()->reportProgress(*_item, 0);
    startNextChunk();
}

bool PropagateUploadFileV1::parallelChunksAllowed() const
{
    const AccountPtr account = propagator()->account();
    if (account->capabilities().chunkingParallelUploadDisabled())
        return false;
    const QByteArray env = qgetenv("TESSEL_PARALLEL_CHUNK");
    if (!env.isEmpty())
        return env != "false" && env != "0";
    return account->serverVersionInt() > 0x080002;
}

void PropagateUploadFileV1::startNextChunk()
{
    if (propagator()->_abortRequested)
        return;

    if (!_jobs.isEmpty() && _currentChunk + _startChunk >= _chunkCount - 1) {
        // The chunk that may complete the file waits until every other one is acknowledged.
        qCInfo(lcPropagateUploadV1) << "Waiting for the other chunks before the last one"
                                    << _currentChunk << _startChunk << _chunkCount;
        return;
    }

    QMap<QByteArray, QByteArray> headers = PropagateUploadFileCommon::headers();
    headers[QByteArrayLiteral("TL-Total-Length")] = QByteArray::number(_fileToUpload._size);
    headers[QByteArrayLiteral("TL-Chunk-Size")] = QByteArray::number(chunkSize());

    const QByteArray lockCondition = lockTokenCondition();
    if (!lockCondition.isEmpty())
        headers[QByteArrayLiteral("If")] = lockCondition;

    const ChunkToSend chunk = nextChunk(&headers);
    if (chunk.isFinal && !_transmissionChecksumHeader.isEmpty()) {
        qCInfo(lcPropagateUploadV1)
            << propagator()->fullRemotePath(chunk.path) << _transmissionChecksumHeader;
        headers[QByteArrayLiteral("TL-Checksum")] = _transmissionChecksumHeader;
    }

    if (!sendChunk(chunk, headers))
        return;
    _currentChunk++;

    bool parallelChunkUpload = parallelChunksAllowed();
    if (_currentChunk + _startChunk >= _chunkCount - 1) {
        // The next chunk may complete the file: it goes alone.
        parallelChunkUpload = false;
    }

    if (parallelChunkUpload
        && (propagator()->activeJobCount() < propagator()->maximumActiveTransferJob())
        && _currentChunk < _chunkCount) {
        startNextChunk();
    }
    if (!parallelChunkUpload || _chunkCount - _currentChunk <= 0)
        propagator()->scheduleNextJob();
}

// The part of the file that goes next, and where; a chunked upload marks its request so.
PropagateUploadFileV1::ChunkToSend
PropagateUploadFileV1::nextChunk(QMap<QByteArray, QByteArray> *headers) const
{
    ChunkToSend chunk;
    chunk.path = _fileToUpload._file;
    chunk.size = _fileToUpload._size;
    if (_chunkCount <= 1) {
        chunk.isFinal = true;
        return chunk;
    }
    const int sendingChunk = (_currentChunk + _startChunk) % _chunkCount;
    // Another chunk size must not mix its chunks with those of this one.
    const uint transferIdRemote = _transferId ^ uint(chunkSize());
    qCInfo(lcPropagateUploadV1) << "Upload chunk" << sendingChunk << "of" << _chunkCount
                                << "transferid(remote)=" << transferIdRemote;
    chunk.path += QStringLiteral("-chunking-%1-%2-%3")
                      .arg(transferIdRemote)
                      .arg(uint(_chunkCount))
                      .arg(uint(sendingChunk));
    (*headers)[QByteArrayLiteral("TL-Chunked")] = QByteArrayLiteral("1");

    chunk.start = chunkSize() * qint64(sendingChunk);
    chunk.size = chunkSize();
    if (sendingChunk == _chunkCount - 1) {
        chunk.isFinal = true;
        const qint64 remainder = _fileToUpload._size % chunkSize();
        if (remainder != 0)
            chunk.size = remainder;
    }
    return chunk;
}

// False when the file could not be read and the upload ended.
bool PropagateUploadFileV1::sendChunk(const ChunkToSend &chunk,
                                      const QMap<QByteArray, QByteArray> &headers)
{
    const QString fileName = _fileToUpload._path;
    auto device = std::make_unique<UploadDevice>(fileName, chunk.start, chunk.size,
                                                 &propagator()->_bandwidthManager);
    if (!device->open(QIODevice::ReadOnly)) {
        qCWarning(lcPropagateUploadV1)
            << "Could not prepare upload device: " << device->errorString();
        if (FileSystem::isFileLocked(fileName))
            emit propagator()->seenLockedFile(fileName);
        abortWithError(SyncFileItem::SoftError, device->errorString());
        return false;
    }

    auto *devicePtr = device.get();
    auto *job = new PUTFileJob(propagator()->account(), propagator()->fullRemotePath(chunk.path),
                               device.release(), headers, _currentChunk, this);
    // A throttled upload stays with the bandwidth manager, on this thread.
    job->setMayUseLane(propagator()->_uploadLimit == 0);
    _jobs.append(job);
    connect(job, &PUTFileJob::finishedSignal, this, &PropagateUploadFileV1::slotPutFinished);
    connect(job, &PUTFileJob::uploadProgress, this, &PropagateUploadFileV1::slotUploadProgress);
    connect(job, &PUTFileJob::uploadProgress, devicePtr, &UploadDevice::slotJobUploadProgress);
    connect(job, &QObject::destroyed, this, &PropagateUploadFileV1::slotJobDestroyed);
    if (chunk.isFinal)
        adjustLastJobTimeout(job, _fileToUpload._size);
    job->start();
    enterActiveJobList();
    return true;
}

void PropagateUploadFileV1::slotPutFinished()
{
    auto *job = qobject_cast<PUTFileJob *>(sender());
    ASSERT(job);
    slotJobDestroyed(job);
    leaveActiveJobList();

    if (_finished || isOwnAbort(job))
        return;

    // A plain WebDAV server applies the condition on the target to the chunk's own name, where
    // nothing stands: whether the target changed, only the target tells.
    const int status = job->reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (_chunkCount > 1 && status == 412 && (_checkingTarget || !_item->_etag.isEmpty())) {
        if (!_chunkPreconditionFailed) {
            takeReplyDetails(job);
            _chunkPreconditionError = job->errorStringParsingBody();
        }
        _chunkPreconditionFailed = true;
        takeEarlyAnswer(job, {});
        return;
    }

    if (handleFinalReply(job))
        return;

    const QByteArray etag = UploadReply::etagFromReply(job->reply());
    const bool chunksToCome = _currentChunk < _chunkCount || !_jobs.isEmpty();
    if (_checkingTarget || (!etag.isEmpty() && _chunkCount > 1 && chunksToCome)) {
        takeEarlyAnswer(job, etag);
        return;
    }
    _finished = !etag.isEmpty();
    if (!localFileAsAnswered())
        return;
    if (!_finished) {
        chunkAcknowledged(job);
        return;
    }
    completeUpload(etag, job->reply()->rawHeader("TL-FileID"),
                   job->reply()->rawHeader("X-TL-MTime") == "accepted");
}

// False when the upload ended: a file that is gone or changed before the last answer is sent
// again by a later run.
bool PropagateUploadFileV1::localFileAsAnswered()
{
    const QString fullFilePath = propagator()->fullLocalPath(_item->_file);
    if (!FileSystem::fileExists(fullFilePath)) {
        if (!_finished) {
            abortWithError(SyncFileItem::SoftError, tr("The local file was removed during sync."));
            return false;
        }
        propagator()->_anotherSyncNeeded = true;
    }

    if (!FileSystem::verifyFileUnchanged(fullFilePath, _item->_size, _item->_modtime)
        || localFileChangedSinceChecksum()) {
        propagator()->_anotherSyncNeeded = true;
        if (!_finished) {
            abortWithError(SyncFileItem::SoftError, tr("Local file changed during sync."));
            return false;
        }
        // The server has what was read; the journal keeps the time and size the upload
        // started from, and the next run checks the content, so that it uploads the new one
        // also when time and size stayed.
        recordForContentCheck();
    }
    return true;
}

void PropagateUploadFileV1::completeUpload(const QByteArray &etag, const QByteArray &fid,
                                           bool mtimeAccepted)
{
    if (!fid.isEmpty()) {
        if (!_item->_fileId.isEmpty() && _item->_fileId != fid)
            qCWarning(lcPropagateUploadV1) << "File ID changed!" << _item->_fileId << fid;
        _item->_fileId = fid;
    }

    SyncJournalFileRecord record;
    if (propagator()->_journal->getFileRecord(_item->destination(), &record) && record.isValid()
        && record._etag != _item->_etag)
        _item->updateLockStateFromDbRecord(record);
    _item->_etag = etag;
    // The answer to the last chunk stands for the file until a listing shows it.
    _item->_uploadUnseen = _chunkCount > 1;

    if (!mtimeAccepted)
        qCWarning(lcPropagateUploadV1) << "Server does not support X-TL-MTime";
    finalize();
}

void PropagateUploadFileV1::takeEarlyAnswer(PUTFileJob *job, const QByteArray &etag)
{
    if (!_checkingTarget) {
        qCWarning(lcPropagateUploadV1)
            << "The answer to chunk" << job->chunk() << "of" << _item->_file
            << (etag.isEmpty() ? "refuses the condition on the target"
                               : "claims the whole file while other chunks are to come")
            << "; checking the target";
    }
    _checkingTarget = true;
    if (!etag.isEmpty()) {
        _earlyAnswers.append({job->path(), etag, job->reply()->rawHeader("TL-FileID"),
                              job->reply()->rawHeader("X-TL-MTime") == "accepted"});
    }
    // The chunks in flight answer first: one of them may have been stored as a file too.
    if (_jobs.isEmpty())
        checkTargetOfEarlyAnswers();
}

void PropagateUploadFileV1::checkTargetOfEarlyAnswers()
{
    auto *job = new PropfindJob(propagator()->account(),
                                propagator()->fullRemotePath(_fileToUpload._file), this);
    job->setProperties({QByteArrayLiteral("getetag"), QByteArrayLiteral("getcontentlength"),
                        WebDav::tlProperty("id")});
    _jobs.append(job);
    connect(job, &QObject::destroyed, this, &PropagateUploadFileV1::slotJobDestroyed);
    connect(job, &PropfindJob::result, this, [this, job](const QVariantMap &properties) {
        slotJobDestroyed(job);
        leaveActiveJobList();
        targetChecked(properties);
    });
    connect(job, &PropfindJob::finishedWithError, this, [this, job](QNetworkReply *reply) {
        slotJobDestroyed(job);
        leaveActiveJobList();
        if (_state == Finished || _aborting)
            return;
        const int status
            = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
        if (status == 404) {
            targetChecked({});
            return;
        }
        abortWithError(SyncFileItem::NormalError,
                       tr("Could not check whether the server holds all of %1: %2")
                           .arg(QDir::toNativeSeparators(_item->_file), job->errorString()));
    });
    enterActiveJobList();
    job->start();
}

void PropagateUploadFileV1::targetChecked(const QVariantMap &properties)
{
    if (_state == Finished || _aborting)
        return;
    bool sized = false;
    const qint64 size
        = properties.value(QStringLiteral("getcontentlength")).toString().toLongLong(&sized);
    const QByteArray etag
        = parseEtag(properties.value(QStringLiteral("getetag")).toString().toUtf8().constData());
    const QByteArray fileId = properties.value(QStringLiteral("id")).toString().toUtf8();
    for (const auto &answer : std::as_const(_earlyAnswers)) {
        if (sized && size == _fileToUpload._size && !etag.isEmpty() && etag == answer.etag
            && (answer.fileId.isEmpty() || answer.fileId == fileId)) {
            qCInfo(lcPropagateUploadV1) << "The server holds all of" << _item->_file;
            _finished = true;
            if (localFileAsAnswered())
                completeUpload(answer.etag, answer.fileId, answer.mtimeAccepted);
            return;
        }
    }
    if (_earlyAnswers.isEmpty() && etag != _item->_etag) {
        // The target did change: the refusal was the server's own.
        qCInfo(lcPropagateUploadV1)
            << _item->_file << "changed on the server:" << _item->_etag << etag;
        propagator()->_journal->schedulePathForRemoteDiscovery(_item->_file);
        propagator()->_anotherSyncNeeded = true;
        checkResettingErrors();
        abortWithError(SyncFileItem::SoftError, _chunkPreconditionError);
        return;
    }
    qCWarning(lcPropagateUploadV1)
        << "The server kept the chunks of" << _item->_file
        << "as files of their own: it does not put numbered chunks together; the file goes up in "
           "one request";
    propagator()->account()->setNumberedChunksAssembled(false);
    removeChunksKeptAsFiles();
}

// What the server stored under the chunks' names is no file of the user's.
void PropagateUploadFileV1::removeChunksKeptAsFiles()
{
    const auto answers = std::exchange(_earlyAnswers, {});
    _pendingChunkRemovals = int(answers.size());
    for (const auto &answer : answers) {
        auto *job = new DeleteJob(propagator()->account(), answer.path, this);
        job->setIfMatchEtag(answer.etag);
        _jobs.append(job);
        connect(job, &QObject::destroyed, this, &PropagateUploadFileV1::slotJobDestroyed);
        connect(job, &DeleteJob::finishedSignal, this, [this, job](QNetworkReply *reply) {
            slotJobDestroyed(job);
            leaveActiveJobList();
            const int status
                = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
            if (status / 100 != 2)
                qCWarning(lcPropagateUploadV1) << "Could not remove" << job->path() << status;
            if (--_pendingChunkRemovals == 0)
                sendWholeFile();
        });
        enterActiveJobList();
        job->start();
    }
    if (_pendingChunkRemovals == 0)
        sendWholeFile();
}

void PropagateUploadFileV1::sendWholeFile()
{
    if (_state == Finished || _aborting || propagator()->_abortRequested)
        return;
    _checkingTarget = false;
    _chunkCount = 1;
    _startChunk = 0;
    _currentChunk = 0;
    propagator()->_journal->setUploadInfo(_item->_file, SyncJournalDb::UploadInfo());
    propagator()->reportProgress(*_item, 0);
    startNextChunk();
}

// A chunk was acknowledged; more are to come. The journal learns where a later run resumes.
void PropagateUploadFileV1::chunkAcknowledged(PUTFileJob *job)
{
    if (_currentChunk >= _chunkCount) {
        if (!_jobs.empty()) {
            // The last chunk's reply will tell.
            return;
        }
        if (_chunkCount <= 1) {
            // The file went up in one request, and the answer did not say which version the
            // server made of it (a proxy may strip the header): this file is not recorded,
            // the other transfers of the run go on.
            done(SyncFileItem::NormalError,
                 tr("The server did not acknowledge the upload of %1. (No e-tag was present)")
                     .arg(QDir::toNativeSeparators(_item->_file)));
            return;
        }
        done(SyncFileItem::NormalError,
             tr("The server did not acknowledge the last chunk. (No e-tag was present)"));
        return;
    }

    if (_item->_hasBlacklistEntry) {
        propagator()->_journal->wipeErrorBlacklistEntry(_item->_file);
        _item->_hasBlacklistEntry = false;
    }

    SyncJournalDb::UploadInfo pi;
    pi._valid = true;
    // The first chunk that might still be missing on the server.
    int currentChunk = job->chunk();
    for (auto *runningJob : std::as_const(_jobs)) {
        if (auto *putJob = qobject_cast<PUTFileJob *>(runningJob))
            currentChunk = qMin(currentChunk, putJob->chunk() - 1);
    }
    pi._chunk = (currentChunk + _startChunk + 1) % _chunkCount;
    pi._transferid = _transferId;
    pi._modtime = _item->_modtime;
    pi._errorCount = 0;
    pi._contentChecksum = _item->_checksumHeader;
    pi._size = _item->_size;
    propagator()->_journal->setUploadInfo(_item->_file, pi);
    propagator()->_journal->commit(QStringLiteral("Upload info"));
    startNextChunk();
}

void PropagateUploadFileV1::slotUploadProgress(qint64 sent, qint64 total)
{
    // The end signal of a request.
    if (sent == 0 && total == 0)
        return;

    auto *senderObject = sender();
    if (senderObject)
        senderObject->setProperty("byteWritten", sent);

    int progressChunk = _currentChunk + _startChunk - 1;
    if (progressChunk >= _chunkCount)
        progressChunk = _currentChunk - 1;

    qint64 amount = qint64(progressChunk) * chunkSize();
    if (_jobs.count() > 1) {
        amount -= qint64(_jobs.count() - 1) * chunkSize();
        for (auto *job : std::as_const(_jobs))
            amount += job->property("byteWritten").toULongLong();
    } else {
        amount += sent;
    }
    propagator()->reportProgress(*_item, amount);
}

void PropagateUploadFileV1::abort(PropagatorJob::AbortType abortType)
{
    abortNetworkJobs(abortType, [this, abortType](AbstractNetworkJob *job) {
        if (auto *putJob = qobject_cast<PUTFileJob *>(job)) {
            // A final chunk whose bytes have all gone out is left to complete.
            if (abortType == AbortType::Asynchronous && _chunkCount > 0
                && ((_currentChunk + _startChunk) % _chunkCount) == 0 && putJob->device()
                && putJob->device()->atEnd()) {
                return false;
            }
        }
        return true;
    });
}

} // namespace ZAV
