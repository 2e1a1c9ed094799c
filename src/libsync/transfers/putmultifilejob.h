#pragma once

#include "tavrelsynclib.h"

#include "network/abstractnetworkjob.h"

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QMap>
#include <QPointer>

#include <memory>
#include <vector>

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPutMultiFileJob)

    class UploadDevice;
class TransferLane;

// One file of a bulk request: its bytes and its part headers.
struct TAVRELSYNC_EXPORT SingleUploadFileData
{
    std::unique_ptr<UploadDevice> _device;
    QMap<QByteArray, QByteArray> _headers;
};

// Several files in one multipart POST, one part each.
class TAVRELSYNC_EXPORT PutMultiFileJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    PutMultiFileJob(AccountPtr account, const QUrl &url, std::vector<SingleUploadFileData> devices,
                    QObject *parent = nullptr);
    ~PutMultiFileJob() override;

    void start() override;
    QString errorString() const override;

    // Lets the body go from that lane's thread when it is of at least laneMinimumBytes and the
    // account allows it; the files are opened there again.
    void setLane(std::shared_ptr<TransferLane> lane) { _lane = std::move(lane); }
    bool sentInLane() const { return _sentInLane; }
    static qint64 laneMinimumBytes;

    // Milliseconds since the request was sent.
    qint64 msSinceStart() const { return _requestTimer.elapsed(); }

signals:
    void finishedSignal();
    void uploadProgress(qint64 sent, qint64 total);

protected:
    bool finished() override;
    // A redirect or a retry sends every file again, as a single PUT does.
    QHttpMultiPart *multiPartForResend() override;

private:
    // The request sent from the lane, or null when it goes the usual way.
    QNetworkReply *sendInLane(const QNetworkRequest &request);
    // One part per file into the body, the devices its children.
    void fillBody();

    struct Part
    {
        QPointer<UploadDevice> device;
        QMap<QByteArray, QByteArray> headers;
    };

    // Goes with the reply once sent, and the devices with it: the reply reads from them
    // until it is gone.
    QPointer<QHttpMultiPart> _body;
    QList<Part> _devices;
    QUrl _url;
    QElapsedTimer _requestTimer;
    std::shared_ptr<TransferLane> _lane;
    bool _sentInLane = false;
};

} // namespace ZAV
