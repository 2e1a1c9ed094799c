#pragma once

#include "tavrelsynclib.h"

#include "base/syncfileitem.h"
#include "network/abstractnetworkjob.h"
#include "transfers/throttledtransfer.h"

#include <QByteArray>
#include <QIODevice>
#include <QLoggingCategory>
#include <QMap>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace ZAV {

class BackgroundChecksums;
class ContentDecoder;
class TransferLane;

TAVRELSYNC_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcGetJob)

    // Fetches one file with a GET and streams its body into a device the caller owns: the
    // temporary file of a download, or a socket of a placeholder being hydrated. It can resume
    // a partial file with a Range request, refuses a reply whose ETag or length is not the
    // expected one, writes nothing before the reply's headers were accepted, reads no faster
    // than the bandwidth manager allows and deletes itself once the body is fully written.
    class TAVRELSYNC_EXPORT GETFileJob : public AbstractNetworkJob,
                                         public ThrottledDownload
{
    Q_OBJECT

public:
    // The request goes to the WebDAV URL of the path.
    GETFileJob(AccountPtr account, const QString &path, QIODevice *device,
               const QMap<QByteArray, QByteArray> &headers, const QByteArray &expectedEtagForResume,
               qint64 resumeStart, QObject *parent = nullptr);
    // The request goes to this absolute URL (a direct download): no ETag is required then.
    GETFileJob(AccountPtr account, const QUrl &url, QIODevice *device,
               const QMap<QByteArray, QByteArray> &headers, const QByteArray &expectedEtagForResume,
               qint64 resumeStart, QObject *parent = nullptr);
    ~GETFileJob() override;

    void start() override;

    // Stops the transfer and closes the device.
    void cancel();

    QString errorString() const override;
    void setErrorString(const QString &errorString) { _errorString = errorString; }

    // The outcome of the transfer: the reply's error, or a lost connection when a plain body
    // ended before the length its headers announced, which the network layer can take for
    // the body's end. Callers read this rather than the reply's own error.
    QNetworkReply::NetworkError transferError() const;

    SyncFileItem::Status errorStatus() const { return _errorStatus; }
    void setErrorStatus(SyncFileItem::Status status) { _errorStatus = status; }

    // The job refused the body for what it held (more than the listed size, broken or
    // unreadable compressed data): what reached the device is none of the file's.
    bool bodyRefused() const { return _bodyRefused; }

    // Computes a checksum of this type over the body as it goes to the device, so that the
    // file need not be read again; a large body is hashed beside the transfer, and the job
    // ends once its checksums have caught up. Asked for from a receiver of bodyAccepted; a
    // body that continues a partial file (a resumed download) gets none.
    void addBodyChecksum(const QByteArray &checksumType);
    // That checksum once the body is complete; empty when none was computed.
    QByteArray bodyChecksum(const QByteArray &checksumType);

    QByteArray etag() const { return _etag; }
    qint64 resumeStart() const { return _resumeStart; }
    qint64 lastModified() const { return _lastModified; }
    qint64 contentLength() const { return _contentLength; }
    qint64 expectedContentLength() const { return _expectedContentLength; }
    void setExpectedContentLength(qint64 size) { _expectedContentLength = size; }

    // What the server's listing said of the file: its size and ETag. A reply of that version
    // never writes more than that size (a compressed answer could expand without end); a
    // compressed reply of another version is refused, as nothing bounds it. Both failures
    // are soft: the next run lists the file again.
    void setAnnouncedFile(qint64 size, const QByteArray &etag);
    // The ETag of the version the local file holds. A reply that claims to be that version
    // while the listing announced another one is refused (softly): it is either what is here
    // already or, with a body of another size, not that version at all.
    void setEtagOfLocalVersion(const QByteArray &etag) { _localEtag = etag; }

    // For the bandwidth manager.
    void setBandwidthManager(TransferThrottle *manager) { _bandwidthManager = manager; }
    // Lets the request go from that lane's thread when the account allows it (not for a
    // resumed part or a direct link): what the network layer does for each reply then stays
    // off this thread.
    void setLane(std::shared_ptr<TransferLane> lane) { _lane = std::move(lane); }
    QObject *transferObject() override { return this; }
    void setBandwidthLimited(bool limited) override;
    void setChoked(bool choked) override;
    void giveBandwidthQuota(qint64 bytes) override;
    qint64 currentDownloadPosition() override;

signals:
    // The reply's headers were accepted: what follows of its body goes to the device.
    void bodyAccepted();
    void finishedSignal();
    void downloadProgress(qint64 received, qint64 total);

protected:
    void newReplyHook(QNetworkReply *reply) override;
    bool finished() override;
    void onTimedOut() override;

    // Takes bytes of the body; the number of bytes consumed, fewer (or -1) on failure.
    // Subclasses that transform the stream (decryption) override it.
    virtual qint64 writeToDevice(const QByteArray &data);

    QIODevice *device() const { return _device; }

private slots:
    void slotReadyRead();
    void slotMetaDataChanged();

private:
    // True when the request went out from the lane.
    bool sendInLane(const QNetworkRequest &request);
    // The steps of slotMetaDataChanged; a step that returns false has failed the job.
    void leaveBodyToNextReply(QNetworkReply *reply);
    bool acceptEtag(QNetworkReply *reply);
    bool acceptContentLength(QNetworkReply *reply);
    bool acceptContentRange(QNetworkReply *reply);
    bool setupContentDecoder(const QByteArray &encoding, bool compressed);
    bool acceptAnnouncedVersion(bool compressed);

    // Fails the job from the header check: the reply is aborted and ends the job.
    void failAcceptance(const QString &errorString,
                        SyncFileItem::Status status = SyncFileItem::NormalError);
    void refuseBody(const QString &errorString,
                    SyncFileItem::Status status = SyncFileItem::NormalError);
    void sizeLimitExceeded();
    // A piece of the body as it goes to the device: decoded when the body is compressed, and
    // within the size limit. False when it failed the job.
    bool decodeWithinLimit(QNetworkReply *reply, QByteArray *data);
    void unregisterFromBandwidthManager();
    // Emits finishedSignal at most once.
    void emitFinishedOnce();
    // Whether the finished reply brought less of a plain body than it announced.
    bool bodyCutShort() const;
    // Whether the body is complete but its checksums are still being computed.
    bool waitsForBodyChecksums() const;

    QIODevice *_device;
    QMap<QByteArray, QByteArray> _headers;
    QString _errorString;
    QByteArray _expectedEtagForResume;
    qint64 _expectedContentLength = -1;
    qint64 _resumeStart = 0;
    SyncFileItem::Status _errorStatus = SyncFileItem::NoStatus;
    QUrl _directDownloadUrl;
    std::shared_ptr<TransferLane> _lane;
    QByteArray _etag;
    bool _bandwidthLimited = false;
    bool _bandwidthChoked = false;
    qint64 _bandwidthQuota = 0;
    QPointer<TransferThrottle> _bandwidthManager;
    bool _hasEmittedFinishedSignal = false;
    bool _bodyCutShort = false;
    qint64 _lastModified = 0;
    bool _saveBodyToFile = false;
    qint64 _contentLength = -1;
    bool _registeredWithBandwidthManager = false;
    bool _bodyRefused = false;
    qint64 _announcedSize = -1;
    QByteArray _announcedEtag;
    QByteArray _localEtag;
    // The most the device may hold, counted from its start; -1 when nothing bounds it.
    qint64 _sizeLimit = -1;
    // Of the body of the accepted reply, written to the device.
    qint64 _bodyBytes = 0;
    // For a body sent with a content encoding.
    std::unique_ptr<ContentDecoder> _decoder;
    // Reused for every read, so that large reads cost no allocation each; while checksums are
    // computed beside the transfer, each read gets a buffer of its own.
    QByteArray _readBuffer;
    std::unique_ptr<BackgroundChecksums> _bodyChecksums;
};

// The ETag of a reply: the server's own header when it has one, else the standard one.
TAVRELSYNC_EXPORT QByteArray getEtagFromReply(QNetworkReply *reply);

// The item status of a failed transfer. A locked file (423) also asks for another run
// through anotherSyncNeeded.
TAVRELSYNC_EXPORT SyncFileItem::Status classifyError(QNetworkReply::NetworkError nerror,
                                                     int httpCode, bool *anotherSyncNeeded,
                                                     const QByteArray &errorBody = QByteArray());

} // namespace ZAV
