#pragma once

#include "tavrelsynclib.h"

#include "network/abstractnetworkjob.h"

#include <QElapsedTimer>
#include <QMap>
#include <QPointer>

#include <utility>

namespace ZAV {

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPutJob)

    // One PUT of a file, a chunk of one, or any other body device.
    class TAVRELSYNC_EXPORT PUTFileJob : public AbstractNetworkJob
{
    Q_OBJECT

public:
    // The job takes the device over and deletes it.
    PUTFileJob(AccountPtr account, const QString &path, QIODevice *device,
               const QMap<QByteArray, QByteArray> &headers, int chunk, QObject *parent = nullptr);
    PUTFileJob(AccountPtr account, const QUrl &url, QIODevice *device,
               const QMap<QByteArray, QByteArray> &headers, int chunk, QObject *parent = nullptr);
    ~PUTFileJob() override;

    void start() override;

    QIODevice *device() const { return _device; }
    int chunk() const { return _chunk; }
    // Lets the body go from a thread of its own (LaneReply) when the device is a slice
    // of a file of at least laneMinimumBytes and the account allows it.
    void setMayUseLane(bool may) { _mayUseLane = may; }
    bool sentInLane() const { return _sentInLane; }
    static qint64 laneMinimumBytes;

    // Milliseconds since the request was sent.
    qint64 msSinceStart() const { return _requestTimer.elapsed(); }

signals:
    void finishedSignal();
    void uploadProgress(qint64 sent, qint64 total);

protected:
    bool finished() override;

private:
    QPointer<QIODevice> _device;
    QMap<QByteArray, QByteArray> _headers;
    QUrl _url;
    QElapsedTimer _requestTimer;
    int _chunk = 0;
    bool _mayUseLane = false;
    bool _sentInLane = false;
};

// The WebDAV exception name and message of an error reply; both empty when the reply is
// no 400 or 415 or carries none. The body stays readable.
TAVRELSYNC_EXPORT std::pair<QByteArray, QByteArray> getExceptionFromReply(QNetworkReply *reply);

} // namespace ZAV
