#pragma once

#include "account/account.h"
#include "base/syncfileitem.h"
#include "base/syncoptions.h"
#include "fakehttpserver.h"
#include "fakeserverhandler.h"
#include "propagation/propagateitemjob.h"
#include "propagation/tesselpropagator.h"
#include "syncjournaldb.h"
#include "throttledrelay.h"
#include "uploadservice.h"

#include <QHash>
#include <QTemporaryDir>

#include <memory>

// The propagator, with the job it picks for an upload within reach of the tests.
class UploadPropagator : public ZAV::TesselPropagator
{
public:
    using TesselPropagator::TesselPropagator;

    ZAV::PropagateItemJob *createUploadJobFor(const ZAV::SyncFileItemPtr &item, bool deleteExisting)
    {
        return createUploadJob(item, deleteExisting);
    }
};

// A local folder with a real journal, uploading to the test server with its upload service:
// in process (the default) or over loopback HTTP. Each run takes a fresh propagator, as the
// engine does; what the journal and the server hold carries over.
class UploadFixture
{
public:
    enum class Transport { InProcess, Loopback };

    explicit UploadFixture(Transport transport = Transport::InProcess);
    ~UploadFixture();

    FakeServer::FakeServerHandler &handler() { return *_handler; }
    FakeServer::UploadService &uploads() { return *_uploads; }
    FakeServer::ServerTree &tree() { return _handler->tree(); }
    // The HTTP server of a loopback fixture (null in process).
    FakeServer::FakeHttpServer *server() { return _server.get(); }
    // Puts a slow upload line between the account and the server of a loopback fixture.
    FakeServer::ThrottledRelay &throttleUpward(qint64 bytesPerSecond);

    // Takes the server's capabilities (after a test changed them) into the account.
    void refreshCapabilities();

    QString localPath(const QString &relative = QString()) const;
    // Writes the file with a modification time far enough in the past to be uploaded.
    void writeFile(const QString &relative, const QByteArray &content, qint64 mtime = -1);

    // An item as discovery leaves it for a local file: new, or changed from a server version
    // with that ETag.
    ZAV::SyncFileItemPtr uploadItem(const QString &relative, const QByteArray &etag = {});

    // Starts a run with a new propagator and waits for its end; NoStatus after the time-out.
    ZAV::SyncFileItem::Status run(const ZAV::SyncFileItemVector &items, int timeoutMs = 10000);
    // Starts a run without waiting.
    void startRun(const ZAV::SyncFileItemVector &items);
    // The run is aborted shortly after the server received the first request of that verb;
    // abortedAtRequest says whether it came.
    void abortAtFirstRequest(const QByteArray &verb);
    bool abortedAtRequest = false;
    ZAV::SyncFileItem::Status waitForRun(int timeoutMs = 10000);

    ZAV::SyncOptions options;
    QSet<QString> bulkBlockList;
    std::unique_ptr<ZAV::SyncJournalDb> journal;
    ZAV::AccountPtr account;
    std::unique_ptr<UploadPropagator> propagator;

    // Of the last run: the items in the order they completed, and how often each did.
    QList<ZAV::SyncFileItemPtr> completed;
    QHash<QString, int> completionCount;
    ZAV::SyncFileItem::Status finishedStatus = ZAV::SyncFileItem::NoStatus;
    int finishedCount = 0;
    bool anotherSyncNeeded = false;

    ZAV::SyncFileItemPtr completedItem(const QString &path) const;

private:
    QTemporaryDir _dir;
    std::unique_ptr<FakeServer::FakeServerHandler> _handler;
    std::unique_ptr<FakeServer::UploadService> _uploads;
    std::unique_ptr<FakeServer::FakeHttpServer> _server;
    std::unique_ptr<FakeServer::ThrottledRelay> _relay;
};
