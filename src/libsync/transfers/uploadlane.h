#pragma once

#include "tavrelsynclib.h"

#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QSharedPointer>
#include <QSslCertificate>

class QThread;

namespace ZAV {

class Account;
using AccountPtr = QSharedPointer<Account>;
class UploadLaneSender;

// A PUT of a slice of a file sent from a thread of its own, with a network access manager of
// its own there. The network layer hands a body to its socket in steps of 16 KiB and wakes the
// thread that owns the request for each: on the main thread, beside everything else the run
// does there, that caps a large upload far below what the connection carries. This reply
// stands for the request on the thread that made it, like any other reply: its answer, errors
// and progress arrive here, and abort() ends it at once.
//
// The request stays asynchronous. A synchronous one would have the network layer read the body
// on its own thread without those wake-ups, but the network layer gives up every synchronous
// request after 30 seconds, whatever its transfer timeout: a chunk on a slow line would never
// arrive.
//
// The request must be complete (credentials included); the lane adds the system's fixed
// headers and a request id, as the account's manager does.
class TAVRELSYNC_EXPORT UploadLaneReply : public QNetworkReply
{
    Q_OBJECT

public:
    ~UploadLaneReply() override;

    // The reply of a lane for that slice, or null when the account's requests cannot leave
    // through a lane (another kind of credentials, a client certificate, a proxy): the caller
    // sends the request as usual then.
    static UploadLaneReply *put(const AccountPtr &account, const QNetworkRequest &request,
                                const QString &fileName, qint64 offset, qint64 length,
                                QObject *parent = nullptr);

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
    UploadLaneReply(const QNetworkRequest &request, QObject *parent);

    void slotHeaders(int status, const QByteArray &reason,
                     const QList<QPair<QByteArray, QByteArray>> &headers);
    void slotFinished(int error, const QString &errorString, const QByteArray &body);

    QThread *_thread = nullptr;
    UploadLaneSender *_sender = nullptr;
    QByteArray _body;
    qint64 _bodyRead = 0;
    bool _done = false;
};

} // namespace ZAV
