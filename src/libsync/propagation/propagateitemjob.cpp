#include "propagation/propagateitemjob.h"

#include "network/abstractnetworkjob.h"

#include <QNetworkReply>

#include "asserts.h"
#include "propagation/tesselpropagator.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"

#include <QDateTime>

namespace ZAV {

namespace {

std::function<qint64()> &blacklistClock()
{
    static std::function<qint64()> clock;
    return clock;
}

// Delays grow by this factor from one failed run to the next.
constexpr qint64 blacklistGrowthFactor = 5;
constexpr qint64 defaultMinimumDelay = 25;
constexpr qint64 defaultMaximumDelay = 24 * 60 * 60;
// A firewall answers 403 for a while; the path is tried again within the hour.
constexpr qint64 forbiddenMaximumDelay = 60 * 60;

} // namespace

qint64 blacklistMinimumDelay()
{
    static const qint64 value = [] {
        const qint64 fromEnv = qEnvironmentVariable("TESSEL_BLACKLIST_TIME_MIN").toLongLong();
        return qMax(defaultMinimumDelay, fromEnv);
    }();
    return value;
}

qint64 blacklistMaximumDelay()
{
    static const qint64 value = [] {
        const qint64 fromEnv = qEnvironmentVariable("TESSEL_BLACKLIST_TIME_MAX").toLongLong();
        return qMax(blacklistMinimumDelay(), fromEnv > 0 ? fromEnv : defaultMaximumDelay);
    }();
    return value;
}

qint64 blacklistCurrentTime()
{
    const auto &clock = blacklistClock();
    return clock ? clock() : QDateTime::currentSecsSinceEpoch();
}

void setBlacklistClock(std::function<qint64()> clock)
{
    blacklistClock() = std::move(clock);
}

SyncJournalErrorBlacklistRecord createBlacklistEntry(const SyncJournalErrorBlacklistRecord &old,
                                                     const SyncFileItem &item)
{
    SyncJournalErrorBlacklistRecord entry;
    entry._file = item._file;
    entry._errorString = item._errorString;
    entry._lastTryModtime = item._modtime;
    entry._lastTryEtag = item._etag;
    entry._lastTryTime = blacklistCurrentTime();
    entry._renameTarget = item._renameTarget;
    entry._retryCount = (old.isValid() ? old._retryCount : 0) + 1;
    entry._requestId = item._requestId;

    const qint64 minDelay = blacklistMinimumDelay();
    const qint64 maxDelay = blacklistMaximumDelay();

    // From no entry the product is 0, which the bounds raise to the minimum.
    entry._ignoreDuration = (old.isValid() ? old._ignoreDuration : 0) * blacklistGrowthFactor;

    if (item._httpErrorCode == 403) {
        qCWarning(lcPropagator) << "Probably firewall error: " << item._httpErrorCode
                                << ", blacklisting up to 1h only";
        entry._ignoreDuration = qMin(entry._ignoreDuration, forbiddenMaximumDelay);
    } else if (item._httpErrorCode == 413 || item._httpErrorCode == 415) {
        qCWarning(lcPropagator) << "Fatal Error condition" << item._httpErrorCode
                                << ", maximum blacklist ignore time!";
        entry._ignoreDuration = maxDelay;
    }

    entry._ignoreDuration = qBound(minDelay, entry._ignoreDuration, maxDelay);

    // Soft errors are counted, never held back.
    if (item._status == SyncFileItem::SoftError)
        entry._ignoreDuration = 0;

    entry._errorCategory = item._httpErrorCode == 507
        ? SyncJournalErrorBlacklistRecord::ServerStorageFull
        : SyncJournalErrorBlacklistRecord::Normal;

    return entry;
}

void blacklistUpdate(SyncJournalDb *journal, SyncFileItem &item)
{
    const SyncJournalErrorBlacklistRecord oldEntry = journal->errorBlacklistEntry(item._file);

    const bool serverError
        = (item._status == SyncFileItem::NormalError || item._status == SyncFileItem::SoftError
           || item._status == SyncFileItem::DetailError)
        && item._httpErrorCode != 0;
    if (!item._errorMayBeBlacklisted && !serverError) {
        // Nothing to hold back: an entry from earlier failures has served its purpose.
        if (oldEntry.isValid())
            journal->wipeErrorBlacklistEntry(item._file);
        return;
    }

    const SyncJournalErrorBlacklistRecord newEntry = createBlacklistEntry(oldEntry, item);
    journal->setErrorBlacklistEntry(newEntry);

    // Discovery saw the entry: the error happened before and the item now waits.
    if (item._hasBlacklistEntry && newEntry._ignoreDuration > 0) {
        item._status = SyncFileItem::BlacklistedError;
        qCInfo(lcPropagator) << "blacklisting " << item._file << " for " << newEntry._ignoreDuration
                             << ", retry count " << newEntry._retryCount;
        return;
    }

    if (item._status == SyncFileItem::SoftError && newEntry._retryCount > 1) {
        qCWarning(lcPropagator) << "escalating soft error on " << item._file << " to normal error, "
                                << item._httpErrorCode;
        item._status = SyncFileItem::NormalError;
    }
}

PropagateItemJob::PropagateItemJob(TesselPropagator *propagator, const SyncFileItemPtr &item)
    : PropagatorJob(propagator)
    , _item(item)
{
    // Every job inside an encrypted folder runs alone: they share the folder's metadata.
    _parallelism = (_item->isEncrypted() || propagator->hasEncryptedAncestor(_item->_file))
        ? WaitForFinished
        : FullParallelism;
}

PropagateItemJob::~PropagateItemJob()
{
    // A job that dies with an operation in flight must not stay counted by the scheduler.
    leaveActiveJobListEntirely();
}

void PropagateItemJob::enterActiveJobList()
{
    propagator()->_activeJobList.append(this);
    ++_activeJobEntries;
}

void PropagateItemJob::leaveActiveJobList()
{
    if (_activeJobEntries == 0)
        return;
    --_activeJobEntries;
    if (TesselPropagator *p = propagator())
        p->_activeJobList.removeOne(this);
}

void PropagateItemJob::leaveActiveJobListEntirely()
{
    while (_activeJobEntries > 0)
        leaveActiveJobList();
}

bool PropagateItemJob::scheduleSelfOrChild()
{
    if (_state != NotYetStarted)
        return false;

    // An item that only reports (ignored, refused by discovery) gets one line, its outcome:
    // folders of many such names would otherwise fill the log.
    if (_item->_instruction == TARVO_INSTRUCTION_IGNORE
        || _item->_instruction == TARVO_INSTRUCTION_ERROR) {
        qCDebug(lcPropagator) << "Starting" << _item->_instruction << "propagation of"
                              << _item->destination() << "by" << this;
    } else {
        qCInfo(lcPropagator) << "Starting" << _item->_instruction << "propagation of"
                             << _item->destination() << "by" << this;
    }

    _state = Running;
    // May finish the job before it returns.
    start();
    return true;
}

void PropagateItemJob::done(SyncFileItem::Status statusArg, const QString &errorString,
                            ErrorCategory category)
{
    ENFORCE(_state != Finished);
    _state = Finished;
    leaveActiveJobListEntirely();

    _item->_status = statusArg;
    // A failure is never reported as "no error": jobs that name no category get the generic one.
    if (category == ErrorCategory::NoError
        && (statusArg == SyncFileItem::FatalError || statusArg == SyncFileItem::NormalError
            || statusArg == SyncFileItem::SoftError || statusArg == SyncFileItem::DetailError))
        category = ErrorCategory::GenericError;

    reportClientStatus();

    if (_item->_isRestoration) {
        if (_item->_status == SyncFileItem::Success || _item->_status == SyncFileItem::Conflict) {
            _item->_status = SyncFileItem::Restoration;
        } else {
            _item->_errorString += tr("; Restoration Failed: %1").arg(errorString);
        }
    } else if (_item->_errorString.isEmpty()) {
        _item->_errorString = errorString;
    }

    TesselPropagator *p = propagator();

    // What fails while the run is aborted is no real failure: no delay, no further abort.
    if (p->_abortRequested
        && (_item->_status == SyncFileItem::NormalError
            || _item->_status == SyncFileItem::FatalError)) {
        _item->_status = SyncFileItem::SoftError;
    }

    switch (_item->_status) {
    case SyncFileItem::SoftError:
    case SyncFileItem::FatalError:
    case SyncFileItem::NormalError:
    case SyncFileItem::DetailError:
        blacklistUpdate(p->_journal, *_item);
        break;
    case SyncFileItem::FileLocked:
        // A lock is no error of the folder, which takes its new ETag: without this the next
        // run would take the item for settled there and not look at it again.
        p->_journal->schedulePathForRemoteDiscovery(_item->_file);
        break;
    case SyncFileItem::Success:
    case SyncFileItem::Restoration:
        if (_item->_instruction == TARVO_INSTRUCTION_RENAME)
            p->renameCarriedOut(*_item);
        if (_item->_hasBlacklistEntry) {
            p->_journal->wipeErrorBlacklistEntry(_item->_file);
            if (!_item->_originalFile.isEmpty() && _item->_originalFile != _item->_file)
                p->_journal->wipeErrorBlacklistEntry(_item->_originalFile);
        }
        break;
    default:
        break;
    }
    // What was to take its local path away and did not: a name that differs from it in case
    // only may not come here beside it.
    if (_item->_status != SyncFileItem::Success && _item->_status != SyncFileItem::Restoration)
        p->localPathStays(*_item);

    if (_item->hasErrorStatus()) {
        qCWarning(lcPropagator) << "Could not complete propagation of" << _item->destination()
                                << "by" << this << "with status" << _item->_status
                                << "and error:" << _item->_errorString;
    } else {
        qCInfo(lcPropagator) << "Completed propagation of" << _item->destination() << "by" << this
                             << "with status" << _item->_status;
    }

    emit p->itemCompleted(_item, category);
    emit finished(_item->_status);

    if (_item->_status == SyncFileItem::FatalError)
        p->abort();
}

void PropagateItemJob::reportClientStatus() const
{
    const TesselPropagator *p = propagator();
    const SyncFileItem &item = *_item;
    if (item._status == SyncFileItem::FileNameClash) {
        if (item._direction != SyncFileItem::Up)
            p->reportClientStatus(ClientStatusReportingStatus::DownloadCaseClashConflict);
        return;
    }
    if (item._status == SyncFileItem::FileNameInvalid) {
        p->reportClientStatus(ClientStatusReportingStatus::DownloadInvalidCharactersConflict);
        return;
    }

    const int code = item._httpErrorCode;
    if (code == 0 || code == 200 || code == 201 || code == 204)
        return;

    if (item._direction != SyncFileItem::Up) {
        p->reportClientStatus(ClientStatusReportingStatus::DownloadServerError);
        return;
    }

    const bool virusDetected = (code == 400 || code == 415) && !item._errorExceptionName.isEmpty()
        && !item._errorExceptionMessage.isEmpty()
        && item._errorExceptionName.contains(QLatin1String("UnsupportedMediaType"))
        && item._errorExceptionMessage.contains(QLatin1String("virus"), Qt::CaseInsensitive);
    p->reportClientStatus(virusDetected ? ClientStatusReportingStatus::UploadVirusDetected
                                        : ClientStatusReportingStatus::UploadServerError);
}

void PropagateItemJob::slotRestoreJobFinished(SyncFileItem::Status status)
{
    QString msg;
    if (_restoreJob) {
        if (_restoreJob->_item->_isRestoration)
            msg = _restoreJob->_item->_errorString;
        _restoreJob->_item->_isRestoration = true;
        _restoreJob->_item->_errorString.clear();
    }

    if (status == SyncFileItem::Success || status == SyncFileItem::Conflict
        || status == SyncFileItem::Restoration) {
        done(SyncFileItem::SoftError, msg, ErrorCategory::GenericError);
    } else {
        done(status,
             tr("A file or folder was removed from a read only share, but restoring failed: %1")
                 .arg(msg),
             ErrorCategory::GenericError);
    }
}

void PropagateItemJob::takeReplyDetails(AbstractNetworkJob *job)
{
    QNetworkReply *reply = job->reply();
    _item->_httpErrorCode
        = quint16(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    // A connection that closed before the answer brought no time stamp.
    if (reply->hasRawHeader("Date"))
        _item->_responseTimeStamp = job->responseTimestamp();
    _item->_requestId = job->requestId();
}

void PropagateItemJob::abortNetworkJob(AbstractNetworkJob *job, AbortType abortType)
{
    if (job && job->reply())
        job->reply()->abort();
    if (abortType == AbortType::Asynchronous)
        emit abortFinished();
}

} // namespace ZAV
