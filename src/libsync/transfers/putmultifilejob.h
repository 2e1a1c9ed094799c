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

    // Milliseconds since the request was sent.
    qint64 msSinceStart() const { return _requestTimer.elapsed(); }

signals:
    void finishedSignal();
    void uploadProgress(qint64 sent, qint64 total);

protected:
    bool finished() override;

private:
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
};

} // namespace ZAV
