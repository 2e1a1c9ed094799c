/*
 * Uploads queued files in batches, one multi-file request per batch. scheduleSelfOrChild takes
 * files off the queue, their checksums are computed together on a worker, and slotStartUpload
 * checks them against the disk again before doStartUpload gathers them. When no name of the batch
 * is pending, triggerUpload sends what was gathered, and slotPutFinished matches the JSON reply to
 * the files by remote path. Accepted files are written to the journal in finalize before done
 * reports them, and an item gets one outcome only. preparationEnded and checkPropagationIsDone
 * move the job on, judging by the queue, the pending names, the prepared files and the requests in
 * flight.
 */
#include "propagation/bulkpropagatorjob.h"

#include "asserts.h"
#include "base/filesystem.h"
#include "checksums.h"
#include "network/accessmanager.h"
#include "propagation/propagateupload.h"
#include "propagation/tesselpropagator.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"
#include "transfers/lanereply.h"
#include "transfers/putfilejob.h"
#include "transfers/putmultifilejob.h"
#include "transfers/uploaddevice.h"
#include "utility.h"
#include "workerpool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <memory>

namespace ZAV {

// With QtInfoMsg as threshold, the qCDebug lines of this category stay silent unless logging rules
// turn them on.
Q_LOGGING_CATEGORY(lcBulkPropagatorJob, "brennicdrive.sync.propagator.bulkupload", QtInfoMsg)

namespace {

// A file's part of a bulk request, and the share of it last reported.
struct PartProgress
{
    SyncFileItemPtr item;
    // Where the file's content begins among the contents of the request, laid end to end: files of
    // 10 and 20 bytes start at 0 and 10.
    qint64 offset = 0;
    qint64 size = 0;
    // Starts below any possible share, so that the first progress signal reports even a share of
    // 0.
    qint64 reported = -1;
};

const char bulkUploadPath[] = "/remote.php/dav/bulk";

} // namespace

// Takes the first of TL-ETag, ETag and etag that is not empty after parseEtag. An empty result
// means that the reply names no etag, which slotPutFinishedOneFile reads as an upload that is not
// finished.
QByteArray getEtagFromJsonReply(const QJsonObject &reply)
{
    const auto tlEtag
        = parseEtag(reply.value(QStringLiteral("TL-ETag")).toString().toLatin1().constData());
    const auto etag
        = parseEtag(reply.value(QStringLiteral("ETag")).toString().toLatin1().constData());
    const auto lowerEtag
        = parseEtag(reply.value(QStringLiteral("etag")).toString().toLatin1().constData());
    QByteArray result = tlEtag;
    if (result.isEmpty())
        result = etag;
    if (result.isEmpty())
        result = lowerEtag;
    // Only logged, the result stays TL-ETag. Agreement with one of the other two spellings is
    // enough to keep quiet, since a reply need not carry both.
    if (!tlEtag.isEmpty() && tlEtag != etag && tlEtag != lowerEtag) {
        qCDebug(lcBulkPropagatorJob) << "Quite peculiar, we have an etag != TL-Etag [no problem!]"
                                     << etag << lowerEtag << tlEtag;
    }
    return result;
}

// The queue is the job's own copy and shrinks as batches are taken; the items in it are shared, so
// changes made to them here are seen by the other holders.
BulkPropagatorJob::BulkPropagatorJob(TesselPropagator *propagator,
                                     const std::deque<SyncFileItemPtr> &items)
    : PropagatorJob(propagator)
    , _items(items)
{
    _filesToUpload.reserve(batchSize);
    _pendingChecksumFiles.reserve(batchSize);
}

BulkPropagatorJob::~BulkPropagatorJob() = default;

// Looked up by the item's address and not by its name, because doStartUpload may rename the file
// halfway.
bool BulkPropagatorJob::isCompleted(const SyncFileItemPtr &item) const
{
    return _completed.contains(item.data());
}

// Takes up to batchSize files off the queue and starts preparing them. If batchSize were 100, a
// queue of 250 would go in calls of 100, 100 and 50. True is returned only when this call emptied
// the queue and no prepared file is waiting; triggerUpload and checkPropagationIsDone call it for
// its effect and ignore the result.
bool BulkPropagatorJob::scheduleSelfOrChild()
{
    if (_items.empty())
        return false;
    if (!_pendingChecksumFiles.empty())
        return false; // the previous batch is still being prepared

    _state = Running;
    // Files that fail at once must not start the next batch from inside this one.
    _takingBatch = true;
    for (int i = 0; i < batchSize && !_items.empty(); ++i) {
        // A copy of the shared pointer, not a reference: the next line removes the element it
        // would refer to.
        const SyncFileItemPtr currentItem = _items.front();
        _items.pop_front();
        // Must be in the set before startUploadFile runs, whose refusals take the name out again.
        // The batch counts as prepared once the set is empty.
        _pendingChecksumFiles.insert(currentItem->_file);
        // Kept until done gives the item an outcome; what is left here at the end is failed by
        // checkPropagationIsDone.
        _outstanding.insert(currentItem.data(), currentItem);

        UploadFileInfo fileToUpload;
        fileToUpload._file = currentItem->_file;
        fileToUpload._size = currentItem->_size;
        fileToUpload._path = propagator()->fullLocalPath(fileToUpload._file);
        qCDebug(lcBulkPropagatorJob)
            << "Scheduling bulk propagator job:" << this << "and starting upload of item"
            << "with file:" << fileToUpload._file << "with size:" << fileToUpload._size
            << "with path:" << fileToUpload._path;
        // Either refuses the file at once or adds it to _checksumBatch; no content is read inside
        // this loop.
        startUploadFile(currentItem, fileToUpload);
    }
    // Cleared before the calls below, because preparationEnded and checkPropagationIsDone return
    // at once while it is set.
    _takingBatch = false;
    computeBatchChecksums();
    // Every file of the batch may have been refused, or prepared, already.
    if (_pendingChecksumFiles.empty())
        preparationEnded();

    if (!_items.empty())
        return false;
    // The queue is used up, but prepared files may still be waiting for a free request.
    return _filesToUpload.empty();
}

void BulkPropagatorJob::startUploadFile(SyncFileItemPtr item, UploadFileInfo fileToUpload)
{
    if (propagator()->_abortRequested)
        return;

    if (propagator()->hasCaseClashAccessibilityProblem(fileToUpload._file)) {
        // Removed by the name the file was taken under, before the outcome is reported, so that a
        // refused file does not hold up the rest of its batch.
        _pendingChecksumFiles.remove(item->_file);
        done(item, SyncFileItem::NormalError,
             tr("File %1 cannot be uploaded because another file with the same name, differing "
                "only in case, exists")
                 .arg(QDir::toNativeSeparators(item->_file)),
             ErrorCategory::GenericError);
        // Has no effect while the batch is being taken; scheduleSelfOrChild checks again after its
        // loop.
        preparationEnded();
        return;
    }

    slotComputeTransmissionChecksum(item, fileToUpload);
}

// Computes nothing yet: it notes the time and the state of the file and queues it for
// computeBatchChecksums.
void BulkPropagatorJob::slotComputeTransmissionChecksum(SyncFileItemPtr item,
                                                        UploadFileInfo fileToUpload)
{
    // The moment first, then the state: a later write bears a time of that second or after.
    item->_recordedAt = QDateTime::currentSecsSinceEpoch();
    // Taken before the content is read, so that a write during the checksum or the upload shows up
    // as a difference in changedSinceChecksum.
    _statesAtChecksum.insert(item.data(),
                             FileSystem::fileState(propagator()->fullLocalPath(item->_file)));
    // Computed with the others of its batch, in one task of the thread pool: a task per file
    // cost more in hand-overs between the threads than the checksums of small files take.
    _checksumBatch.push_back({item, fileToUpload});
}

// Compares the file on disk with the state noted before its checksum. A state that is missing or
// invalid, then or now, counts as unchanged, so callers need their own test for a file that has
// gone.
bool BulkPropagatorJob::changedSinceChecksum(const SyncFileItemPtr &item) const
{
    const auto it = _statesAtChecksum.constFind(item.data());
    if (it == _statesAtChecksum.cend() || !it->isValid())
        return false;
    const FileSystem::FileState now
        = FileSystem::fileState(propagator()->fullLocalPath(item->_file));
    return now.isValid() && now != *it;
}

// Reads the files of the batch in one task and passes the results to slotStartUpload, in the order
// the files were taken.
void BulkPropagatorJob::computeBatchChecksums()
{
    // Every file of the batch was refused, so there is no task to start.
    if (_checksumBatch.empty())
        return;
    std::vector<std::pair<SyncFileItemPtr, UploadFileInfo>> batch;
    // Leaves the member empty for the next batch, while the closures below keep their own copy of
    // this one.
    batch.swap(_checksumBatch);
    // With upload checksums switched off the type is empty, and the task returns empty checksums
    // without opening a file.
    const QByteArray type = uploadChecksumEnabled() ? QByteArrayLiteral("MD5") : QByteArray();
    QStringList paths;
    paths.reserve(qsizetype(batch.size()));
    for (const auto &entry : batch)
        paths.append(entry.second._path);

    // Captures copies of the paths and the type but not the job: it may run on a pool thread,
    // where the job's members must not be touched.
    const auto compute = [paths, type] {
        QList<QByteArray> checksums;
        checksums.reserve(paths.size());
        for (const QString &path : paths)
            checksums.append(type.isEmpty() ? QByteArray()
                                            : ComputeChecksum::computeNow(path, type));
        return checksums;
    };
    // Runs on the job's thread, as it changes the items and the job's sets.
    const auto report = [this, batch, type](const QList<QByteArray> &checksums) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // value() gives an empty array beyond the end of the list. A task that ended without a
            // result therefore still sends each file on to slotStartUpload, without a checksum,
            // instead of leaving it pending.
            const QByteArray checksum = checksums.value(qsizetype(i));
            // A checksum that could not be computed is empty, and so is its type.
            slotStartUpload(batch[i].first, batch[i].second,
                            checksum.isEmpty() ? QByteArray() : type, checksum);
        }
    };
    if (WorkerPool::queuesOnEventLoop()) {
        // Runs replayed event by event get the result on a later turn of the loop, as from
        // a worker, in the same order every time.
        QMetaObject::invokeMethod(
            this, [compute, report] { report(compute()); }, Qt::QueuedConnection);
        return;
    }
    // Owned by the job, so that it goes away with it if the task has not ended by then.
    auto *watcher = new QFutureWatcher<QList<QByteArray>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, report] {
        // Deferred deletion: the watcher is still used on the next line and is the sender of the
        // signal being handled.
        watcher->deleteLater();
        const auto future = watcher->future();
        // Asking a future that holds no result for one is not allowed, hence the count first.
        report(future.resultCount() > 0 ? future.result() : QList<QByteArray>());
    });
    // Set after the connection is made, so that a task that ends at once cannot finish unnoticed.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), compute));
}

// The second look at a file, after its checksum: it must still exist, have a valid time, be the
// same as before the checksum and not be freshly written. A file that passes goes on to
// doStartUpload, any other leaves the batch through fail.
void BulkPropagatorJob::slotStartUpload(SyncFileItemPtr item, UploadFileInfo fileToUpload,
                                        const QByteArray &transmissionChecksumType,
                                        const QByteArray &transmissionChecksum)
{
    // Set before doStartUpload, which stores it in the journal as the checksum of the attempt.
    item->_checksumHeader = makeChecksumHeader(transmissionChecksumType, transmissionChecksum);

    // The steps depend on their order: the name leaves the pending set, the item gets its outcome,
    // and only then is the batch checked. With the name still in the set, preparationEnded would
    // go on waiting for this file.
    const auto fail = [this, &item](SyncFileItem::Status status, const QString &error) {
        _pendingChecksumFiles.remove(item->_file);
        slotOnErrorStartFolderUnlock(item, status, error, ErrorCategory::GenericError);
        preparationEnded();
    };

    const QString fullFilePath = fileToUpload._path;
    const QString originalFilePath = propagator()->fullLocalPath(item->_file);
    if (!FileSystem::fileExists(fullFilePath)) {
        fail(SyncFileItem::SoftError, tr("File Removed (start upload) %1").arg(fullFilePath));
        return;
    }
    // The time the item came with, kept for the comparison below because the next line overwrites
    // it with the one on disk.
    const qint64 prevModtime = item->_modtime;
    item->_modtime = FileSystem::getModTime(originalFilePath);
    // Zero and negative times count as unreadable or invalid and are not sent.
    if (item->_modtime <= 0) {
        fail(SyncFileItem::NormalError,
             tr("File %1 has invalid modification time. Do not upload to the server.")
                 .arg(QDir::toNativeSeparators(item->_file)));
        return;
    }
    // The first test finds a change since the item was made, the second one since just before the
    // checksum. Either would pair the checksum or the journal entry with other content than the
    // one sent.
    if (prevModtime != item->_modtime || changedSinceChecksum(item)) {
        propagator()->_anotherSyncNeeded = true;
        qCDebug(lcBulkPropagatorJob)
            << "trigger another sync after checking modified time of item" << item->_file
            << "prevModtime" << prevModtime << "Curr" << item->_modtime;
        fail(SyncFileItem::SoftError, tr("Local file changed during syncing. It will be resumed."));
        return;
    }

    // Read again from disk, because Content-Length, the upload device and the journal entry depend
    // on the present size and not on the queued one.
    fileToUpload._size = FileSystem::getSize(fullFilePath);
    item->_size = FileSystem::getSize(originalFilePath);

    // A file written moments ago is probably still being written.
    const qint64 ageMsec
        = Utility::qDateTimeFromTime_t(item->_modtime).msecsTo(QDateTime::currentDateTimeUtc());
    // If the minimum age were 2000 ms, a file written 500 ms ago would be put off and one of 3000
    // ms would go up. A time ahead of the clock gives a negative age: 5 seconds ahead (-5000)
    // still counts as just written, while a minute ahead (-60000) passes, as such a file would
    // otherwise be put off until the clock caught up.
    if (ageMsec < PropagateUploadFileCommon::minimumFileAgeForUpload.count() && ageMsec > -10000) {
        propagator()->_anotherSyncNeeded = true;
        fail(SyncFileItem::SoftError, tr("Local file changed during sync."));
        return;
    }

    doStartUpload(item, fileToUpload, transmissionChecksum);
}

// Logs the error and hands the item to done; the callers take the name out of the pending set
// themselves.
void BulkPropagatorJob::slotOnErrorStartFolderUnlock(SyncFileItemPtr item,
                                                     SyncFileItem::Status status,
                                                     const QString &errorString,
                                                     ErrorCategory errorCategory)
{
    qCInfo(lcBulkPropagatorJob) << status << errorString << int(errorCategory);
    done(item, status, errorString, errorCategory);
}

// Notes the attempt in the journal, builds the headers, renames the local file where the item asks
// for it, and adds the file to _filesToUpload. Nothing is sent from here directly; that is left to
// preparationEnded.
void BulkPropagatorJob::doStartUpload(SyncFileItemPtr item, UploadFileInfo fileToUpload,
                                      const QByteArray &transmissionChecksum)
{
    if (propagator()->_abortRequested)
        return;

    // The attempt goes into the journal, so that a reply lost after the server stored the
    // file can be matched with what the server then reports.
    SyncJournalDb::UploadInfo pi;
    pi._valid = true;
    pi._chunk = 0;
    pi._transferid = 0;
    pi._modtime = item->_modtime;
    pi._errorCount = 0;
    pi._contentChecksum = item->_checksumHeader;
    pi._size = item->_size;
    // Committed for the whole batch before its request goes out.
    propagator()->_journal->setUploadInfo(item->_file, pi);

    auto currentHeaders = headers(item);
    // The length of this file's part, not of the whole request.
    currentHeaders[QByteArrayLiteral("Content-Length")] = QByteArray::number(fileToUpload._size);

    // The pending set knows the file by this name. The rename below changes item->_file, and
    // removing the new name would leave the old one in the set, so that the batch would never
    // count as prepared.
    const QString takenAs = item->_file;
    if (!item->_renameTarget.isEmpty() && item->_file != item->_renameTarget) {
        // A local name that must change before it goes up.
        const QString originalFilePathAbsolute = propagator()->fullLocalPath(item->_file);
        const QString newFilePathAbsolute = propagator()->fullLocalPath(item->_renameTarget);
        if (!QFile::rename(originalFilePathAbsolute, newFilePathAbsolute)) {
            _pendingChecksumFiles.remove(takenAs);
            done(item, SyncFileItem::NormalError,
                 QStringLiteral("File contains trailing spaces and couldn't be renamed"),
                 ErrorCategory::GenericError);
            preparationEnded();
            return;
        }
        qCWarning(lcBulkPropagatorJob) << item->_file << item->_renameTarget;
        // The item and the upload info change together: the remote path below comes from the one,
        // later checks of the local file from the other.
        fileToUpload._file = item->_file = item->_renameTarget;
        fileToUpload._path = propagator()->fullLocalPath(fileToUpload._file);
        // Read under the new name, so that the checks after the upload compare with the file as it
        // now stands.
        item->_modtime = FileSystem::getModTime(newFilePathAbsolute);
        if (item->_modtime <= 0) {
            _pendingChecksumFiles.remove(takenAs);
            slotOnErrorStartFolderUnlock(
                item, SyncFileItem::NormalError,
                tr("File %1 has invalid modified time. Do not upload to the server.")
                    .arg(QDir::toNativeSeparators(item->_file)),
                ErrorCategory::GenericError);
            preparationEnded();
            return;
        }
    }

    const QString remotePath = propagator()->fullRemotePath(fileToUpload._file);
    // Empty when checksums are switched off or the checksum could not be computed.
    currentHeaders[QByteArrayLiteral("X-File-MD5")] = transmissionChecksum;

    BulkUploadItem newUploadFile{
        propagator()->account(), item,          fileToUpload, remotePath, fileToUpload._path,
        fileToUpload._size,      currentHeaders};
    qCInfo(lcBulkPropagatorJob) << remotePath << "transmission checksum" << transmissionChecksum
                                << fileToUpload._path;
    // Added before the name leaves the pending set: for the last file of a batch, preparationEnded
    // may send _filesToUpload at once.
    _filesToUpload.push_back(std::move(newUploadFile));
    _pendingChecksumFiles.remove(takenAs);
    preparationEnded();
}

// Called whenever a file leaves preparation, prepared or failed, and acts only on the last one. In
// a batch of three whose second file has vanished, the first two calls return and the third sends
// the two that are left.
void BulkPropagatorJob::preparationEnded()
{
    if (_takingBatch || !_pendingChecksumFiles.empty())
        return;
    // Whatever became of the last file, the prepared ones go out now, or as soon as a
    // request in flight leaves room.
    if (!_filesToUpload.empty()) {
        // Without room the files stay in _filesToUpload, and checkPropagationIsDone sends them
        // when a request has ended.
        if (mayStartAnotherRequest())
            triggerUpload();
        return;
    }
    // No file of the batch was left to send, so no reply will come to move the job on.
    checkPropagationIsDone();
}

// Counts this job's own requests: with a limit of 3, two in flight leave room and three do not.
bool BulkPropagatorJob::mayStartAnotherRequest() const
{
    return _jobs.size() < propagator()->maximumActiveTransferJob();
}

// Each file's progress: the bytes of the request that fall into its part. Only the files
// whose share changed are reported: reporting all of them at every step of a request cost
// as much as the request.
void BulkPropagatorJob::reportProgressOfParts(PutMultiFileJob *job,
                                              const std::vector<BulkUploadItem> &batch)
{
    // Shared, because the connected lambda outlives this function and changes the reported values
    // from one signal to the next.
    auto parts = std::make_shared<std::vector<PartProgress>>();
    parts->reserve(batch.size());
    qint64 offset = 0;
    for (const auto &singleFile : batch) {
        parts->push_back({singleFile._item, offset, singleFile._fileSize, -1});
        // Relies on the parts going out in the order of the batch, which triggerUpload keeps.
        offset += singleFile._fileSize;
    }
    connect(job, &PutMultiFileJob::uploadProgress, this, [this, parts](qint64 sent, qint64 total) {
        if (sent == 0 && total == 0)
            return;
        for (PartProgress &part : *parts) {
            // With files of 100 and 50 bytes and 60 bytes sent, the shares are 60 and 0, the
            // second held up from -40. At 120 sent they are 100, held down from 120, and 20.
            const qint64 share = qBound<qint64>(0, sent - part.offset, part.size);
            if (share == part.reported)
                continue;
            part.reported = share;
            slotUploadProgress(part.item, share, part.size);
        }
    });
}

// Sends the prepared files as one request. Callers check mayStartAnotherRequest first; it is not
// tested again here.
void BulkPropagatorJob::triggerUpload()
{
    std::vector<BulkUploadItem> batch;
    // Empties the member, so that the next batch can gather there while this one is in flight.
    batch.swap(_filesToUpload);
    // The attempts of the batch are on disk before the server may store any of its files.
    propagator()->_journal->commit(QStringLiteral("Upload info"));

    std::vector<SingleUploadFileData> uploadParametersData;
    uploadParametersData.reserve(batch.size());
    // Holds bytes, not time, until it is turned into milliseconds further down.
    qint64 timeout = 0;
    // Files that cannot be opened are erased on the way, so the iterator advances only past those
    // kept. The batch and the upload data thus stay in step, entry for entry.
    for (auto it = batch.begin(); it != batch.end();) {
        BulkUploadItem &singleFile = *it;
        auto device = std::make_unique<UploadDevice>(singleFile._localPath, 0, singleFile._fileSize,
                                                     &propagator()->_bandwidthManager);
        if (!device->open(QIODevice::ReadOnly)) {
            // A file that cannot be read fails alone: the others of the batch go out without
            // it, or every run would stop at the same file.
            qCWarning(lcBulkPropagatorJob)
                << "Could not prepare upload device: " << device->errorString();
            if (FileSystem::isFileLocked(singleFile._localPath))
                emit propagator()->seenLockedFile(singleFile._localPath);
            // Reported before the erase, which invalidates the reference singleFile.
            done(singleFile._item, SyncFileItem::NormalError, device->errorString(),
                 ErrorCategory::GenericError);
            it = batch.erase(it);
            continue;
        }
        singleFile._headers[QByteArrayLiteral("X-File-Path")] = singleFile._remotePath.toUtf8();
        // The open device passes to the upload data and from there to the job.
        uploadParametersData.push_back({std::move(device), singleFile._headers});
        timeout += singleFile._fileSize;
        ++it;
    }
    // No request goes out, so there will be no reply to continue from.
    if (batch.empty()) {
        checkPropagationIsDone();
        return;
    }

    const QUrl bulkUploadUrl
        = Utility::concatUrlPath(propagator()->account()->url(), QLatin1String(bulkUploadPath));
    auto *job = new PutMultiFileJob(propagator()->account(), bulkUploadUrl,
                                    std::move(uploadParametersData), this);
    connect(job, &PutMultiFileJob::finishedSignal, this, &BulkPropagatorJob::slotPutFinished);
    // A throttled upload stays with the bandwidth manager, on this thread.
    if (timeout >= PutMultiFileJob::laneMinimumBytes && propagator()->_uploadLimit == 0
        && LaneReply::canSend(propagator()->account(), bulkUploadUrl)) {
        // Created for the first request that qualifies and shared by the later ones of this job.
        if (!_lane)
            _lane = std::make_shared<TransferLane>();
        job->setLane(_lane);
    }
    // Has to come before the batch is moved into _sentBatches, since the offsets are worked out
    // from it.
    reportProgressOfParts(job, batch);
    // Frees the request's place in _jobs also when the job is destroyed without having finished.
    connect(job, &QObject::destroyed, this, &BulkPropagatorJob::slotJobDestroyed);

    // Three minutes per 1e9 bytes: 5e8 bytes give 90000 ms. The next line caps this at 30 minutes,
    // reached at 1e10 bytes, and never goes below the timeout the job already has.
    const qint64 sizeBased = std::llround(double(timeout) * 180000.0 / 1e9);
    job->setTimeout(qMax(job->timeoutMsec(), qMin<qint64>(sizeBased, 30 * 60 * 1000)));

    // Stored before the start, because slotPutFinished looks the batch up by the job.
    _sentBatches.insert(job, std::move(batch));
    _jobs.append(job);
    job->start();

    // The next batch is prepared while this one is on its way.
    if (!_items.empty() && _pendingChecksumFiles.empty())
        scheduleSelfOrChild();
}

// Finds its request through sender(), so it works only when called by the signal. Each file of the
// batch falls into one of three cases: answered in the reply, unanswered after a network error, or
// unanswered although the request went through.
void BulkPropagatorJob::slotPutFinished()
{
    auto *job = qobject_cast<PutMultiFileJob *>(sender());
    ASSERT(job);
    // Done first, so that the request no longer counts as in flight when finalize looks for room
    // to send the next batch.
    slotJobDestroyed(job);
    std::vector<BulkUploadItem> batch = _sentBatches.take(job);

    const QNetworkReply::NetworkError networkReplyError = job->reply()->error();
    const QByteArray replyData = job->reply()->readAll();
    // A body that is not a JSON object gives an empty one, and all files of the batch are then
    // treated as unanswered.
    const QJsonObject fullReplyObject = QJsonDocument::fromJson(replyData).object();

    for (const auto &singleFile : batch) {
        // An answer for the file counts even if the request as a whole ended with a network error.
        if (fullReplyObject.contains(singleFile._remotePath)) {
            slotPutFinishedOneFile(singleFile, job,
                                   fullReplyObject.value(singleFile._remotePath).toObject());
        } else if (networkReplyError != QNetworkReply::NoError) {
            const SyncFileItemPtr &item = singleFile._item;
            if (!FileSystem::verifyFileUnchanged(propagator()->fullLocalPath(item->_file),
                                                 item->_size, item->_modtime)
                || changedSinceChecksum(item)) {
                // The request may have failed because of it: the next run sends the new
                // content.
                propagator()->_anotherSyncNeeded = true;
                done(item, SyncFileItem::SoftError, tr("Local file changed during sync."),
                     ErrorCategory::GenericError);
                continue;
            }
            done(item, SyncFileItem::NormalError, tr("Network error: %1").arg(networkReplyError),
                 ErrorCategory::GenericError);
        } else {
            // Without an answer the server may or may not have the file: the next run sees.
            done(singleFile._item, SyncFileItem::NormalError,
                 tr("The server did not report a result for this file."),
                 ErrorCategory::GenericError);
        }
    }
    // Needed also when no file was accepted, because it is finalize that moves the job on.
    finalize(batch, fullReplyObject);
}

// Takes one file's answer over into its item. A refused file gets its outcome here; an accepted
// one is left without, since finalize must write its record first.
void BulkPropagatorJob::slotPutFinishedOneFile(const BulkUploadItem &singleFile,
                                               PutMultiFileJob *job, const QJsonObject &fileReply)
{
    const SyncFileItemPtr item = singleFile._item;
    qCInfo(lcBulkPropagatorJob) << item->_file << "file headers" << fileReply;

    const QJsonValue error = fileReply.value(QStringLiteral("error"));
    // Only an explicit "no error" means the server took the file.
    item->_httpErrorCode = error.isBool() && !error.toBool() ? 200 : 412;
    if (job->reply() && job->reply()->hasRawHeader("Date"))
        item->_responseTimeStamp = job->responseTimestamp();
    item->_requestId = job->requestId();
    if (item->_httpErrorCode == 412) {
        checkResettingErrors(item);
        const auto exception = getExceptionFromReply(job->reply());
        item->_errorExceptionName = QString::fromUtf8(exception.first);
        item->_errorExceptionMessage = QString::fromUtf8(exception.second);
        done(item, SyncFileItem::NormalError, fileReply.value(QStringLiteral("message")).toString(),
             ErrorCategory::GenericError);
        return;
    }

    item->_status = SyncFileItem::Success;
    const QByteArray etag = getEtagFromJsonReply(fileReply);
    const bool finished = !etag.isEmpty();
    const QString fullFilePath = propagator()->fullLocalPath(item->_file);
    // When this or the next check returns false, the item already has its outcome through
    // abortWithError.
    if (!checkFileStillPresent(item, finished, fullFilePath))
        return;
    if (!checkFileUnchanged(item, finished, fullFilePath))
        return;

    computeFileId(item, fileReply);

    SyncJournalFileRecord record;
    if (propagator()->_journal->getFileRecord(item->destination(), &record) && record.isValid()
        && record._etag != etag)
        item->updateLockStateFromDbRecord(record);

    item->_etag = etag;
    item->_fileId = fileReply.value(QStringLiteral("fileid")).toString().toLatin1();
    item->_remotePerm = RemotePermissions::fromServerString(
        fileReply.value(QStringLiteral("permissions")).toString(),
        RemotePermissions::KeepServerLetters);
    // Either sign is enough: the server's permission letters or the item's own mark.
    item->_isShared
        = item->_remotePerm.hasPermission(RemotePermissions::Shared) || item->_sharedByMe;
    item->_lastShareStateFetchedTimestamp = QDateTime::currentMSecsSinceEpoch();

    const QString mtimeAccepted = fileReply.value(QStringLiteral("X-TL-MTime")).toString();
    // Only logged; the upload still counts as successful.
    if (mtimeAccepted != QLatin1String("accepted"))
        qCWarning(lcBulkPropagatorJob) << "Server does not support X-TL-MTime" << mtimeAccepted;
}

// The second pass over a batch: records first, reports after. It ends by moving the job on,
// whatever became of the files.
void BulkPropagatorJob::finalize(std::vector<BulkUploadItem> &batch, const QJsonObject &fullReply)
{
    qCDebug(lcBulkPropagatorJob) << "Received a full reply" << fullReply;
    // The records of the batch go into the journal, which commits them together; only then
    // is any of them reported.
    std::vector<SyncFileItemPtr> recorded;
    for (const auto &singleFile : batch) {
        // Skips what slotPutFinished has dealt with: files without an answer, and those refused or
        // stopped by a check.
        if (!fullReply.contains(singleFile._remotePath) || isCompleted(singleFile._item))
            continue;
        if (finalizeOneFile(singleFile))
            recorded.push_back(singleFile._item);
    }
    if (!recorded.empty())
        propagator()->commitJournalSoon(QStringLiteral("upload file start"));
    for (const SyncFileItemPtr &item : recorded) {
        if (!isCompleted(item))
            done(item, SyncFileItem::Success, {}, ErrorCategory::GenericError);
    }
    batch.clear();
    checkPropagationIsDone();
}

// Writes the item's record and returns true if it may be reported as a success. On false, done has
// already been called.
bool BulkPropagatorJob::finalizeOneFile(const BulkUploadItem &oneFile)
{
    const SyncFileItemPtr item = oneFile._item;
    const auto result = propagator()->updateMetadata(*item, Vfs::DatabaseMetadata);
    if (!result) {
        // Fatal, and so handleJobDoneErrors aborts the propagation, whereas the locked file below
        // fails alone.
        done(item, SyncFileItem::FatalError, tr("Error updating metadata: %1").arg(result.error()),
             ErrorCategory::GenericError);
        return false;
    }
    if (*result == Vfs::ConvertToPlaceholderResult::Locked) {
        done(item, SyncFileItem::SoftError, tr("The file %1 is currently in use").arg(item->_file),
             ErrorCategory::GenericError);
        return false;
    }

    releaseOnlineOnlyPin(*propagator(), *item);

    // Reached only after the metadata update succeeded, so a failed update leaves the stored
    // attempt in place.
    propagator()->_journal->setUploadInfo(item->_file, SyncJournalDb::UploadInfo());
    return true;
}

void BulkPropagatorJob::slotUploadProgress(SyncFileItemPtr item, qint64 sent, qint64 total)
{
    // An empty file has a share of 0 out of 0 and therefore reports no progress.
    if (sent == 0 && total == 0)
        return;
    propagator()->reportProgress(*item, sent);
}

// Runs for a finished request and again when the object is destroyed; the second time it finds
// nothing to remove. The pointer is only compared, as little more than the QObject is left when
// destroyed is emitted.
void BulkPropagatorJob::slotJobDestroyed(QObject *job)
{
    _jobs.erase(std::remove(_jobs.begin(), _jobs.end(), job), _jobs.end());
}

// Gives an item its final status and reports it. The first outcome stands and later ones are only
// logged, so callers need not know whether another path came first.
void BulkPropagatorJob::done(SyncFileItemPtr item, SyncFileItem::Status status,
                             const QString &errorString, ErrorCategory category)
{
    if (isCompleted(item)) {
        qCWarning(lcBulkPropagatorJob) << "Item completed already" << item->destination();
        return;
    }
    // Marked before anything is emitted, so that a call coming back in from a slot finds the item
    // completed.
    _completed.insert(item.data());
    _outstanding.remove(item.data());

    item->_status = status;
    item->_errorString = errorString;
    qCInfo(lcBulkPropagatorJob) << "Item completed" << item->destination() << item->_status
                                << item->_instruction << item->_errorString;

    if (item->_isRestoration) {
        if (item->_status == SyncFileItem::Success || item->_status == SyncFileItem::Conflict)
            item->_status = SyncFileItem::Restoration;
        else
            item->_errorString += tr("Restoration failed: %1").arg(errorString);
    }

    // Comes before handleJobDoneErrors: a fatal error met after an abort is already softened there
    // and does not call abort again.
    if (propagator()->_abortRequested
        && (item->_status == SyncFileItem::NormalError
            || item->_status == SyncFileItem::FatalError)) {
        // An abort makes the errors of the files it stops less important.
        item->_status = SyncFileItem::SoftError;
    }

    // Soft errors count here too, for instance a file that was still being written.
    if (item->_status != SyncFileItem::Success) {
        propagator()->addToBulkUploadBlackList(item->_file);
        propagator()->_anotherSyncNeeded = true;
    }

    // The job's final status is settled before listeners hear of the item.
    handleJobDoneErrors(item, item->_status);
    emit propagator()->itemCompleted(item, category);
}

// Decides by the item's own status, which done may have changed; the parameter is only logged.
void BulkPropagatorJob::handleJobDoneErrors(SyncFileItemPtr item, SyncFileItem::Status status)
{
    if (item->hasErrorStatus()) {
        qCWarning(lcPropagator) << "Could not complete propagation of" << item->destination()
                                << "by" << this << "with status" << item->_status
                                << "and error:" << item->_errorString;
    } else {
        qCInfo(lcPropagator) << "Completed propagation of" << item->destination() << "by" << this
                             << "with status" << item->_status;
    }

    if (item->_status == SyncFileItem::FatalError)
        propagator()->abort();

    // Success leaves the final status alone, and the last other outcome wins: a SoftError makes it
    // NormalError, a DetailError after that makes it DetailError.
    switch (item->_status) {
    case SyncFileItem::Success:
        break;
    case SyncFileItem::DetailError:
        qCInfo(lcBulkPropagatorJob) << "modify final status DetailError" << _finalStatus << status;
        _finalStatus = SyncFileItem::DetailError;
        break;
    default:
        qCInfo(lcBulkPropagatorJob) << "modify final status NormalError" << _finalStatus << status;
        _finalStatus = SyncFileItem::NormalError;
        break;
    }
}

// Decides what comes next, in this order: send prepared files if there is room, take the next
// batch, wait for what is under way, finish. It may be called at any time, as it changes nothing
// while there is something to wait for.
void BulkPropagatorJob::checkPropagationIsDone()
{
    if (_takingBatch)
        return;
    // Prepared files wait for room beside the requests in flight.
    if (!_filesToUpload.empty() && _pendingChecksumFiles.empty() && mayStartAnotherRequest()) {
        triggerUpload();
        return;
    }
    if (!_items.empty()) {
        // Returns at once if the previous batch is still being prepared; preparationEnded then
        // continues.
        scheduleSelfOrChild();
        return;
    }
    if (!_jobs.empty() || !_pendingChecksumFiles.empty() || !_filesToUpload.empty())
        return;
    // This point can be reached more than once, but finished may be emitted only once.
    if (_finishedEmitted)
        return;

    // Nothing may end without an outcome.
    const auto outstanding = _outstanding;
    // Walks a copy, because done removes the item from _outstanding.
    for (const SyncFileItemPtr &item : outstanding) {
        qCWarning(lcBulkPropagatorJob) << "No outcome for" << item->_file;
        done(item, SyncFileItem::NormalError,
             tr("The server did not report a result for this file."), ErrorCategory::GenericError);
    }

    // Set before the signal, so that a slot calling back into the job cannot make it finish twice.
    _finishedEmitted = true;
    _state = Finished;
    qCInfo(lcBulkPropagatorJob) << "final status" << _finalStatus;
    emit finished(_finalStatus);
    propagator()->scheduleNextJob();
}

// Counts a failure against the stored upload attempt, for status 412 and for the codes the server
// names in its capabilities; other codes leave the journal as it is.
void BulkPropagatorJob::checkResettingErrors(SyncFileItemPtr item) const
{
    const int code = item->_httpErrorCode;
    if (code != 412
        && !propagator()
                ->account()
                ->capabilities()
                .httpErrorCodesThatResetFailingChunkedUploads()
                .contains(code))
        return;
    SyncJournalDb *journal = propagator()->_journal;
    auto uploadInfo = journal->getUploadInfo(item->_file);
    uploadInfo._errorCount += 1;
    // A stored count of 2 becomes 3 and is kept; a stored 3 becomes 4, and the whole entry is
    // replaced by an empty one.
    if (uploadInfo._errorCount > 3) {
        qCInfo(lcBulkPropagatorJob)
            << "Reset transfer of" << item->_file << "due to repeated error" << code;
        uploadInfo = SyncJournalDb::UploadInfo();
    } else {
        qCInfo(lcBulkPropagatorJob) << "Error count for maybe-reset error" << code << "on file"
                                    << item->_file << "is" << uploadInfo._errorCount;
    }
    journal->setUploadInfo(item->_file, uploadInfo);
    journal->commit(QStringLiteral("Upload info"));
}

// A reply without TL-FileID leaves the item's id as it was; an id that differs from the present
// one is logged and taken over.
void BulkPropagatorJob::computeFileId(SyncFileItemPtr item, const QJsonObject &fileReply) const
{
    const auto fid = fileReply.value(QStringLiteral("TL-FileID")).toString().toLatin1();
    if (!fid.isEmpty()) {
        if (!item->_fileId.isEmpty() && item->_fileId != fid)
            qCWarning(lcBulkPropagatorJob) << "File ID changed!" << item->_fileId << fid;
        item->_fileId = fid;
    }
}

// The common headers of one part; doStartUpload adds Content-Length and X-File-MD5, triggerUpload
// adds X-File-Path.
QMap<QByteArray, QByteArray> BulkPropagatorJob::headers(SyncFileItemPtr item) const
{
    // A bulk never deletes a server copy first.
    return PropagateUploadFileCommon::fileHeaders(*item, propagator()->_journal,
                                                  QByteArrayLiteral("X-File-Mtime"), false, false);
}

// True means that the caller may go on, not that the file exists.
bool BulkPropagatorJob::checkFileStillPresent(SyncFileItemPtr item, bool finished,
                                              const QString &fullFilePath)
{
    if (FileSystem::fileExists(fullFilePath))
        return true;
    // The server has the file already, so its result is still recorded and the removal is left to
    // another sync.
    if (finished) {
        propagator()->_anotherSyncNeeded = true;
        return true;
    }
    abortWithError(item, SyncFileItem::SoftError, tr("The local file was removed during sync."));
    return false;
}

// Like checkFileStillPresent, returns true when the caller may go on, which includes a changed
// file whose upload had finished.
bool BulkPropagatorJob::checkFileUnchanged(SyncFileItemPtr item, bool finished,
                                           const QString &fullFilePath)
{
    // Both tests are needed: size and time against the item, then the file's state against the one
    // noted before the checksum.
    if (FileSystem::verifyFileUnchanged(fullFilePath, item->_size, item->_modtime)
        && !changedSinceChecksum(item))
        return true;
    propagator()->_anotherSyncNeeded = true;
    if (finished) {
        // The server has what was read; the journal keeps the time and size the upload
        // started from, and the next run checks the content, so that it uploads the new one
        // also when time and size stayed.
        item->_recordedAt = item->_modtime;
        return true;
    }
    abortWithError(item, SyncFileItem::SoftError, tr("Local file changed during sync."));
    return false;
}

// Unlike a plain call of done, this first aborts the job itself, then gives the item its outcome.
void BulkPropagatorJob::abortWithError(SyncFileItemPtr item, SyncFileItem::Status status,
                                       const QString &error)
{
    abort(AbortType::Synchronous);
    done(item, status, error, ErrorCategory::GenericError);
}

} // namespace ZAV
