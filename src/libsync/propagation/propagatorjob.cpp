/*
 * Gives jobs their shared start, end and default abort handling, with _state as the guard against
 * starting or finishing twice.
 */
#include "propagation/propagatorjob.h"

#include "propagation/tesselpropagator.h"

namespace ZAV {

Q_LOGGING_CATEGORY(lcPropagator, "brennicdrive.sync.propagator", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDirectory, "brennicdrive.sync.propagator.directory", QtInfoMsg)

PropagatorJob::PropagatorJob(TesselPropagator *propagator)
    : QObject(propagator)
{ }

PropagatorJob::~PropagatorJob() = default;

void PropagatorJob::abort(PropagatorJob::AbortType abortType)
{
    // A composite waits for one abortFinished from each running job, so a job with nothing to stop
    // still answers.
    if (abortType == AbortType::Asynchronous)
        emit abortFinished();
}

bool PropagatorJob::scheduleSelfOnce(const std::function<void()> &start)
{
    if (_state != NotYetStarted)
        return false;
    // Set before start(): if start() finishes the job at once, setting it afterwards would
    // overwrite Finished with Running.
    _state = Running;
    start();
    return true;
}

void PropagatorJob::finishOnce(SyncFileItem::Status status)
{
    if (_state == Finished)
        return;
    // Changed before the signal, so a slot that calls back in here returns early.
    _state = Finished;
    emit finished(status);
}

TesselPropagator *PropagatorJob::propagator() const
{
    // Relies on the constructor having made the propagator the QObject parent.
    return qobject_cast<TesselPropagator *>(parent());
}

ErrorCategory PropagatorJob::errorCategoryFromNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return ErrorCategory::NoError;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return ErrorCategory::NetworkError;
    // TimeoutError, for example, ends up here.
    default:
        return ErrorCategory::GenericError;
    }
}

} // namespace ZAV
