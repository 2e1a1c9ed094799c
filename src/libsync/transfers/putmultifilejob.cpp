/*
 * Uploads several files with one multipart POST. The constructor takes the devices over and keeps
 * guarded pointers to them, because their owner changes: first the multipart body, then, through
 * it, the reply. start() tries the lane first and fills the body only if that declines.
 * multiPartForResend() builds a fresh body from the same devices when the request must go again,
 * and finished() closes what is still open.
 */
#include "transfers/putmultifilejob.h"

#include "transfers/lanereply.h"
#include "transfers/uploaddevice.h"

namespace ZAV {

Q_LOGGING_CATEGORY(lcPutMultiFileJob, "brennicdrive.sync.networkjob.put.multi", QtInfoMsg)

// Below this the few pieces the main thread hands on cost less than a lane's steps.
qint64 PutMultiFileJob::laneMinimumBytes = 256 * 1024;

PutMultiFileJob::PutMultiFileJob(AccountPtr account, const QUrl &url,
                                 std::vector<SingleUploadFileData> devices, QObject *parent)
    : AbstractNetworkJob(std::move(account), QString(), parent)
    , _body(new QHttpMultiPart(QHttpMultiPart::RelatedType, this))
    , _url(url)
{
    for (auto &oneDevice : devices) {
        // From here on the body owns the device instead of the unique_ptr, so an entry without a
        // device is not allowed.
        UploadDevice *device = oneDevice._device.release();
        device->setParent(_body);
        // The job's progress counts the whole request, and each device gets that same total as its
        // sent figure.
        connect(this, &PutMultiFileJob::uploadProgress, device,
                &UploadDevice::slotJobUploadProgress);
        // Queued: the device fails from inside the network layer's read.
        connect(device, &UploadDevice::readFailed, this, &PutMultiFileJob::abortForBodyError,
                Qt::QueuedConnection);
        _devices.append({device, oneDevice._headers});
    }
}

PutMultiFileJob::~PutMultiFileJob()
{
    // The reply reads from the body: it must go first.
    setReply(nullptr);
}

void PutMultiFileJob::start()
{
    QNetworkRequest request;
    request.setPriority(QNetworkRequest::LowPriority);
    QNetworkReply *reply = sendInLane(request);
    if (!reply) {
        // Filled only now, since a request sent from the lane needs no multipart document on this
        // thread.
        fillBody();
        reply = sendRequest("POST", _url, request, _body.data());
        _body->setParent(reply);
    }
    if (reply->error() != QNetworkReply::NoError)
        qCWarning(lcPutMultiFileJob) << " Network error: " << reply->errorString();

    connect(reply, &QNetworkReply::uploadProgress, this, &PutMultiFileJob::uploadProgress);
    connect(this, &AbstractNetworkJob::networkActivity, account().data(),
            &Account::propagatorNetworkActivity);
    _requestTimer.start();
    AbstractNetworkJob::start();
}

QNetworkReply *PutMultiFileJob::sendInLane(const QNetworkRequest &request)
{
    _sentInLane = false;
    if (!_lane)
        return nullptr;
    QList<LanePart> parts;
    qint64 total = 0;
    for (const auto &oneDevice : std::as_const(_devices)) {
        parts.append({oneDevice.device->fileName(), oneDevice.device->size(), oneDevice.headers});
        total += oneDevice.device->size();
    }
    // The sum of the files decides, not the single file: three of 100 KiB make 300 KiB and
    // qualify, two make 200 KiB and fall short of the 256 KiB.
    if (total < laneMinimumBytes)
        return nullptr;
    QNetworkRequest laneRequest(request);
    laneRequest.setUrl(_url);
    // A redirect comes back as the answer instead of being followed inside the lane.
    laneRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
    auto *lane = LaneReply::post(account(), _lane, laneRequest, parts, this);
    if (!lane)
        return nullptr;
    // The lane reads the files itself; these only showed that each could be opened.
    for (const auto &oneDevice : std::as_const(_devices))
        oneDevice.device->close();
    connect(lane, &LaneReply::bodyReadFailed, this, &PutMultiFileJob::abortForBodyError,
            Qt::QueuedConnection);
    // No body device is passed on: the devices were closed just above, and the lane has its own.
    adoptSentRequest(lane, nullptr);
    _sentInLane = true;
    return lane;
}

void PutMultiFileJob::fillBody()
{
    for (const auto &oneDevice : std::as_const(_devices)) {
        if (!oneDevice.device)
            continue;
        // The bulk request is not throttled.
        oneDevice.device->setChoked(false);
        oneDevice.device->setBandwidthLimited(false);
        oneDevice.device->setParent(_body);

        QHttpPart part;
        for (auto it = oneDevice.headers.cbegin(); it != oneDevice.headers.cend(); ++it)
            part.setRawHeader(it.key(), it.value());
        // An empty file gets an empty body instead of a device, but keeps its part and headers, so
        // the request still names it.
        if (oneDevice.device->size() == 0)
            part.setBody({});
        else
            part.setBodyDevice(oneDevice.device);
        _body->append(part);
    }
}

QHttpMultiPart *PutMultiFileJob::multiPartForResend()
{
    // The document that went has been read to its end and goes with its reply; the files are
    // read again from their start (a body that went from the lane was never opened here).
    QHttpMultiPart *sent = _body;
    // Parts cannot be taken out of a QHttpMultiPart again, so sending once more needs a new one.
    _body = new QHttpMultiPart(QHttpMultiPart::RelatedType, this);
    for (const auto &oneDevice : std::as_const(_devices)) {
        UploadDevice *device = oneDevice.device;
        if (!device)
            continue;
        // Devices that fed the first request are still open and are rewound; those closed for the
        // lane are opened again, which also starts them at 0.
        const bool rewound = device->isOpen() ? device->seek(0) : device->open(QIODevice::ReadOnly);
        if (!rewound) {
            const QString error = device->errorString();
            // Queued, so the abort runs from the event loop after this method has returned its
            // body to the caller.
            QMetaObject::invokeMethod(
                this, [this, error] { abortForBodyError(error); }, Qt::QueuedConnection);
        }
    }
    // This also moves the devices to the new body. It must come before the old one goes, which
    // would otherwise delete them as its children.
    fillBody();
    // A body still owned by the job was never handed to a reply, as after a lane request, and has
    // to be deleted here; one that was sent is deleted with its reply.
    if (sent && sent->parent() == this)
        sent->deleteLater();
    return _body;
}

QString PutMultiFileJob::errorString() const
{
    return AbstractNetworkJob::errorString();
}

bool PutMultiFileJob::finished()
{
    qCInfo(lcPutMultiFileJob) << "POST of" << reply()->request().url().toString() << path()
                              << "FINISHED WITH STATUS" << replyStatusString()
                              << reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute)
                              << reply()->attribute(QNetworkRequest::HttpReasonPhraseAttribute);
    for (const auto &oneDevice : std::as_const(_devices)) {
        // The lane read the files itself; a re-send through the account opened them again.
        if (!oneDevice.device || (_sentInLane && !oneDevice.device->isOpen()))
            continue;
        // "Unknown error" is the text QIODevice gives when no error was set, so it does not count
        // as one.
        if (!oneDevice.device->errorString().isEmpty()
            && oneDevice.device->errorString() != QLatin1String("Unknown error"))
            qCWarning(lcPutMultiFileJob)
                << "oneDevice has error:" << oneDevice.device->errorString();
        if (oneDevice.device->isOpen())
            oneDevice.device->close();
        else
            qCWarning(lcPutMultiFileJob)
                << "Did not close device" << oneDevice.device.data() << "as it was not open";
    }
    emit finishedSignal();
    return true;
}

} // namespace ZAV
