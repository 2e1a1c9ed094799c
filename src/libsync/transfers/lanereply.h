#pragma once

#include "tavrelsynclib.h"

#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QPair>
#include <QSharedPointer>
#include <QSslCertificate>
#include <QThread>

#include <memory>

class QNetworkAccessManager;

namespace ZAV {

class Account;
using AccountPtr = QSharedPointer<Account>;
class LaneSender;

// A thread with a network access manager of its own that several requests share, one after
// the other or at once, so that they reuse its connections (a bulk POST each few hundred
// milliseconds would otherwise open a connection, and on TLS shake hands, every time). The
// replies hold it; the last one to go ends the thread, and the requests still in it.
class TAVRELSYNC_EXPORT TransferLane
{
public:
    TransferLane();
    ~TransferLane();
    TransferLane(const TransferLane &) = delete;
    TransferLane &operator=(const TransferLane &) = delete;

    QThread *thread() { return &_thread; }
    // The lane's manager, made on first use; only on the lane's thread.
    QNetworkAccessManager *manager();
    // What a request sent from the lane's thread is a child of.
    QObject *context() { return _context; }

private:
    QThread _thread;
    QObject *_context = nullptr;
    QNetworkAccessManager *_manager = nullptr;
};

// One file of a multipart request sent from a lane: the lane opens the file itself.
struct LanePart
{
    QString fileName;
    qint64 size = 0;
    QMap<QByteArray, QByteArray> headers;
};

// A request sent from another thread than the one that made it: a PUT of a slice of a file
// from a thread and a network access manager of its own, a bulk POST or a small download from
// a shared lane. The network layer hands a body to its socket in steps of 16 KiB and wakes the
// thread that owns the request for each: on the main thread, beside everything else the run
// does there, that caps a large upload far below what the connection carries. For many small
// downloads its work per reply (making the request, the reply's signals) and its parsing of
// each answer's headers on its own thread cost as much as the rest of the run. This reply
// stands for the request on the thread that made it, like any other reply: its answer, errors
// and progress arrive here, and abort() ends it at once.
//
// The request stays asynchronous. A synchronous one would have the network layer read the body
// on its own thread without those wake-ups, but the network layer gives up every synchronous
// request after 30 seconds, whatever its transfer timeout: a chunk on a slow line would never
// arrive.
//
// The lane adds the credentials, the account's cookies, the system's fixed headers and a
// request id, as the account's manager does; request() is the caller's request with that id.
// What only the account's manager can answer (a refused login, a certificate the account has
// not approved) ends the reply with sendThroughAccountProperty set: the job sends the request
// again through that manager.
class TAVRELSYNC_EXPORT LaneReply : public QNetworkReply
{
    Q_OBJECT

public:
    ~LaneReply() override;

    // The reply of a lane for that slice, or null when the account's requests cannot leave
    // through a lane (another kind of credentials, a client certificate, a proxy): the caller
    // sends the request as usual then.
    static LaneReply *put(const AccountPtr &account, const QNetworkRequest &request,
                          const QString &fileName, qint64 offset, qint64 length,
                          QObject *parent = nullptr);
    // Whether a lane can send the account's requests to that address.
    static bool canSend(const AccountPtr &account, const QUrl &url);
    // A multipart POST ("multipart/related", one part per file, empty files without a body)
    // sent from the shared lane; null as for put().
    static LaneReply *post(const AccountPtr &account, const std::shared_ptr<TransferLane> &lane,
                           const QNetworkRequest &request, const QList<LanePart> &parts,
                           QObject *parent = nullptr);

    // A GET from the shared lane, its body handed on as it arrives (no further than a window
    // ahead of what was read here); null as for put().
    static LaneReply *get(const AccountPtr &account, const std::shared_ptr<TransferLane> &lane,
                          const QNetworkRequest &request, QObject *parent = nullptr);

    void abort() override;
    void close() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

signals:
    // The file cannot give the slice any more: the request can never complete.
    void bodyReadFailed(const QString &error);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    LaneReply(const QNetworkRequest &request, const QByteArray &requestId,
              QNetworkAccessManager::Operation operation, QObject *parent);
    // The request as the account's manager would send it, or an invalid one when a lane
    // cannot send it.
    static QNetworkRequest laneRequest(const AccountPtr &account, const QNetworkRequest &request);
    void connectSender(const AccountPtr &account);
    // The reply of a request that sender sends from the shared lane.
    static LaneReply *sendFrom(const AccountPtr &account, const std::shared_ptr<TransferLane> &lane,
                               QNetworkAccessManager::Operation operation, LaneSender *sender,
                               const QNetworkRequest &request, const QByteArray &requestId,
                               QObject *parent);

    void slotHeaders(int status, const QByteArray &reason,
                     const QList<QPair<QByteArray, QByteArray>> &headers);
    void slotFinished(int error, const QString &errorString, const QByteArray &body);
    void slotBodyPiece(const QByteArray &piece);
    // Tells the lane what the job took of the body, once that matters to it.
    void creditTaken();

    // A thread of its own, or a share of a lane.
    QThread *_thread = nullptr;
    std::shared_ptr<TransferLane> _lane;
    LaneSender *_sender = nullptr;
    QByteArray _body;
    qint64 _bodyRead = 0;
    // Of the whole body: arrived here, read by the job, and told to the lane as read.
    qint64 _bodyReceived = 0;
    qint64 _bodyTaken = 0;
    qint64 _bodyCredited = 0;
    bool _certificateNotApproved = false;
    bool _done = false;
};

} // namespace ZAV
