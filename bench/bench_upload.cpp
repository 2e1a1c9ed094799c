// Uploads through the propagator to the test server over loopback HTTP: many small files with
// and without bulk uploads, and one large file in chunks through an upload folder, each beside
// plain PUTs of the same bytes from a bare network access manager in the same run. The server
// answers on a thread of its own and counts large bodies without keeping them.
//
//   bench_upload [small files] [large file MiB]    defaults 10000 and 1024;
//   TAVREL_BENCH_DIR picks the folder for the local files.

#include "account/account.h"
#include "creds/httpcredentials.h"
#include "fakehttpserver.h"
#include "fakeserverhandler.h"
#include "propagation/propagateupload.h"
#include "syncjournaldb.h"
#include "testuploadfixture.h"
#include "uploadservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace ZAV;
using namespace FakeServer;

namespace {

// Used for the local paths and again for the folders made on the server, so both sides keep the
// same layout.
constexpr int filesPerFolder = 100;
// QNetworkAccessManager runs six HTTP/1.1 requests to one host at a time, so more in flight would
// only wait in its queue.
constexpr int parallelRawRequests = 6;

// Nobody is there to type a password, so a request for one is answered at once with the asked()
// signal and the run cannot hang on a prompt.
class BenchCredentials : public HttpCredentials
{
public:
    using HttpCredentials::HttpCredentials;
    void askFromUser() override { emit asked(); }
};

// The server side, made and used on the server thread only.
struct ServerSide
{
    ServerSide()
        : uploads(handler)
        , server(&handler)
    {
        handler.setRequestLogEnabled(false);
        // Bulk requests and small files stay; chunks and the large PUT are only counted.
        handler.setBodyRetentionLimit(8 * 1024 * 1024);
        // Listening starts in the constructor, so the server's address can be read as soon as the
        // object exists.
        server.listen();
    }

    // The order of these members matters: the other two are built from the handler, so it has to
    // be constructed first and destroyed last.
    FakeServerHandler handler;
    UploadService uploads;
    FakeHttpServer server;
};

struct Result
{
    qint64 files = 0;
    qint64 bytes = 0;
    qint64 msec = 0;
    int failures = 0;
};

// Times below one millisecond count as one, which keeps the divisions away from zero. MB here
// means a million bytes, unlike the MiB of the command line.
void print(const char *name, const Result &result)
{
    const double seconds = qMax<qint64>(result.msec, 1) / 1000.0;
    std::printf("%-44s %8lld files %10.1f MB %8.2f s %10.1f files/s %8.1f MB/s%s\n", name,
                static_cast<long long>(result.files), result.bytes / 1e6, seconds,
                result.files / seconds, result.bytes / 1e6 / seconds,
                result.failures ? qPrintable(QStringLiteral("  (%1 failed)").arg(result.failures))
                                : "");
    std::fflush(stdout);
}

// File 1234 becomes d012/f01234.bin. The d part must match the folder names that main makes on the
// server.
QString smallFile(int i)
{
    return QStringLiteral("d%1/f%2.bin")
        .arg(i / filesPerFolder, 3, 10, QLatin1Char('0'))
        .arg(i, 5, 10, QLatin1Char('0'));
}

// Runs one propagation of the items into the remote folder with a fresh journal.
Result propagate(const AccountPtr &account, const QString &localDir, const QString &remoteFolder,
                 const SyncFileItemVector &items, const SyncOptions &options,
                 const QString &journalPath)
{
    // The caller passes a different path for each run, so no run finds records of an earlier one.
    SyncJournalDb journal(journalPath);
    QSet<QString> blockList;
    UploadPropagator propagator(account, localDir, remoteFolder, &journal, blockList);
    propagator.setSyncOptions(options);
    Result result;
    QObject::connect(&propagator, &TesselPropagator::itemCompleted, &propagator,
                     [&](const SyncFileItemPtr &item, ErrorCategory) {
                         if (item->_status == SyncFileItem::Success) {
                             ++result.files;
                             result.bytes += item->_size;
                         } else {
                             ++result.failures;
                             // Only the first three failures are written out; the rest are just
                             // counted and appear in the printed row.
                             if (result.failures <= 3)
                                 std::fprintf(stderr, "failed: %s %s\n", qPrintable(item->_file),
                                              qPrintable(item->_errorString));
                         }
                     });
    QEventLoop loop;
    // If finished came while start() is still running, a direct quit() would hit a loop that has
    // not begun and be lost. Queued, it is delivered once exec() runs.
    QObject::connect(&propagator, &TesselPropagator::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    // Each run gets its own copies: the propagator writes into them.
    SyncFileItemVector copies;
    copies.reserve(items.size());
    for (const auto &item : items)
        copies.append(SyncFileItemPtr::create(*item));
    // Started after the copying, so the time covers the propagation alone.
    QElapsedTimer timer;
    timer.start();
    propagator.start(std::move(copies));
    loop.exec();
    result.msec = timer.elapsed();
    return result;
}

// The same bytes as plain PUTs, a few in flight at a time.
Result rawPuts(const QUrl &davRoot, const QString &localDir, const QStringList &files,
               const QString &remoteFolder)
{
    QNetworkAccessManager manager;
    const QByteArray authorization = "Basic " + QByteArray("admin:admin").toBase64();
    Result result;
    int next = 0;
    int running = 0;
    QEventLoop loop;
    // Fills the free slots up to the limit, and each finished reply calls it again, so the number
    // in flight stays up until the list runs out. The list must hold at least one file, because
    // only a finished reply ends the event loop. The locals captured by reference live until that
    // loop has returned.
    std::function<void()> startMore = [&] {
        while (running < parallelRawRequests && next < files.size()) {
            const QString file = files.at(next++);
            auto *device = new QFile(localDir + file);
            device->open(QIODevice::ReadOnly);
            QUrl url = davRoot;
            // Nothing puts a slash between folder and file, so the caller's text decides: "raw/"
            // gives a path inside a folder, while "raw-" gives raw-large.bin in the root.
            url.setPath(davRoot.path() + remoteFolder + file);
            QNetworkRequest request(url);
            // Sent with the first attempt, so no request is spent on a 401 answer and a repeat.
            request.setRawHeader("Authorization", authorization);
            request.setHeader(QNetworkRequest::ContentLengthHeader, device->size());
            QNetworkReply *reply = manager.put(request, device);
            // The manager reads from the file while it sends, so the file has to live as long as
            // the reply. As its child it is freed together with it by deleteLater().
            device->setParent(reply);
            ++running;
            const qint64 size = device->size();
            // reply and size are locals of one loop pass and are therefore captured by value; the
            // counters are shared by reference. All handlers run on this thread, so the counters
            // need no lock.
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply, size] {
                if (reply->error() == QNetworkReply::NoError) {
                    ++result.files;
                    result.bytes += size;
                } else {
                    ++result.failures;
                }
                reply->deleteLater();
                --running;
                // Both conditions are needed: the list may be used up while replies are still
                // running, and startMore() then does nothing until the last one arrives.
                if (running == 0 && next == files.size())
                    loop.quit();
                else
                    startMore();
            });
        }
    };
    QElapsedTimer timer;
    timer.start();
    startMore();
    loop.exec();
    result.msec = timer.elapsed();
    return result;
}

// Builds by hand the item for a new local file that goes up to the server. The file must already
// be on disk, since size and modification time, in whole seconds, are read from it; the path is
// relative to localDir.
SyncFileItemPtr uploadItem(const QString &localDir, const QString &file)
{
    auto item = SyncFileItemPtr::create();
    item->_file = file;
    item->_originalFile = file;
    item->_type = ItemTypeFile;
    item->_direction = SyncFileItem::Up;
    item->_instruction = TARVO_INSTRUCTION_NEW;
    item->_size = QFileInfo(localDir + file).size();
    item->_modtime = QFileInfo(localDir + file).lastModified().toSecsSinceEpoch();
    return item;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Thousands of items log a line each; the figures are what counts here.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(
            QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    const int smallCount = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const qint64 largeMiB = argc > 2 ? QByteArray(argv[2]).toLongLong() : 1024;

    QTemporaryDir dir(qEnvironmentVariable("TAVREL_BENCH_DIR", QDir::tempPath())
                      + QStringLiteral("/tavrel-bench-upload-XXXXXX"));
    // The closing slash is needed because relative file names are appended to this text directly.
    const QString localDir = dir.path() + QStringLiteral("/local/");

    std::printf("writing %d small files and one file of %lld MiB...\n", smallCount,
                static_cast<long long>(largeMiB));
    std::fflush(stdout);
    // A fixed seed gives the same sizes and the same order of writes each time, so two runs with
    // equal arguments upload equal amounts.
    QRandomGenerator random(4711);
    QStringList smallFiles;
    qint64 smallBytes = 0;
    for (int i = 0; i < smallCount; ++i) {
        const QString file = smallFile(i);
        QDir().mkpath(QFileInfo(localDir + file).path());
        // bounded() leaves out its upper limit, so it adds 0 to 15360 and the sizes lie between
        // 1024 and 16384 bytes.
        QByteArray content(int(1024 + random.bounded(15 * 1024 + 1)), Qt::Uninitialized);
        // The generator fills whole 32-bit words: of 1027 bytes, 256 words cover the first 1024.
        random.fillRange(reinterpret_cast<quint32 *>(content.data()), content.size() / 4);
        QFile out(localDir + file);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(file));
        smallFiles.append(file);
        smallBytes += content.size();
    }
    {
        // The file lives in a block of its own, so it is closed and its buffer written out before
        // anything is uploaded.
        QFile large(localDir + QStringLiteral("large.bin"));
        if (!large.open(QIODevice::WriteOnly))
            qFatal("cannot write the large file");
        QByteArray block(8 * 1024 * 1024, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        // The same 8 MiB block is written again and again, and the last write is cut to fit: 20
        // MiB are written as 8, 8 and 4.
        for (qint64 written = 0; written < largeMiB * 1024 * 1024; written += block.size())
            large.write(block.constData(),
                        qMin<qint64>(block.size(), largeMiB * 1024 * 1024 - written));
    }

    // The server on a thread of its own, as a real one would be in another process.
    QThread serverThread;
    serverThread.start();
    QObject serverContext;
    // Functions invoked on this object run on the thread it belongs to, which is what carries the
    // calls below over to the server thread.
    serverContext.moveToThread(&serverThread);
    ServerSide *server = nullptr;
    QUrl serverUrl;
    QJsonObject capabilities;
    QString serverVersion;
    // Blocks until the function has run, so it may fill locals of main that are read right
    // afterwards without a lock. Called from the server thread itself it would wait for itself
    // forever.
    const auto onServer = [&](const std::function<void()> &function) {
        QMetaObject::invokeMethod(&serverContext, function, Qt::BlockingQueuedConnection);
    };
    onServer([&] {
        // Made inside the call so that its network objects belong to the server thread, whose
        // event loop then serves them.
        server = new ServerSide;
        serverUrl = server->server.url();
        // The uploads list only files, so their parent folders have to exist beforehand. 250 small
        // files need d000 to d002, since 0, 100 and 200 are below 250.
        for (const QString root : {"raw", "single", "bulk"}) {
            for (int folder = 0; folder * filesPerFolder < smallCount; ++folder)
                server->handler.tree().mkdir(
                    QStringLiteral("%1/d%2").arg(root).arg(folder, 3, 10, QLatin1Char('0')));
        }
        capabilities = server->handler.capabilities();
        serverVersion = server->handler.serverVersion();
    });

    auto account = Account::create();
    account->setUrl(serverUrl);
    account->setDavUser(QStringLiteral("admin"));
    account->setCredentials(new BenchCredentials(QStringLiteral("admin"), QStringLiteral("admin")));
    account->setServerVersion(serverVersion);
    // The files were written only moments ago; with a minimum age of zero they need not grow older
    // before the upload.
    PropagateUploadFileCommon::minimumFileAgeForUpload = std::chrono::milliseconds(0);
    // Starts from the capabilities the server reported and changes the bulk entry in a copy, so
    // the calls do not build on each other. The setting stays on the account until the next call,
    // so the large file runs with bulk uploads on as well.
    const auto setBulk = [&](bool bulk) {
        QJsonObject dav = capabilities.value(QStringLiteral("dav")).toObject();
        dav.insert(QStringLiteral("bulkupload"), bulk ? QStringLiteral("1.0") : QString());
        QJsonObject caps = capabilities;
        caps.insert(QStringLiteral("dav"), dav);
        account->setCapabilities(caps.toVariantMap());
    };
    const QUrl davRoot = account->davUrl();

    SyncFileItemVector smallItems;
    for (const auto &file : smallFiles)
        smallItems.append(uploadItem(localDir, file));
    SyncOptions options;

    std::printf("%d small files, %.1f MB; large file %.1f MB; server at %s\n\n", smallCount,
                smallBytes / 1e6, largeMiB * 1024.0 * 1024 / 1e6, qPrintable(serverUrl.toString()));

    // Each run writes to a place of its own, so every upload creates a new file and none replaces
    // one from an earlier run.
    print("raw PUTs, small files", rawPuts(davRoot, localDir, smallFiles, QStringLiteral("raw/")));
    setBulk(false);
    print("propagator, small files, single PUTs",
          propagate(account, localDir, QStringLiteral("/single/"), smallItems, options,
                    dir.path() + QStringLiteral("/.sync_single.db")));
    setBulk(true);
    print("propagator, small files, bulk",
          propagate(account, localDir, QStringLiteral("/bulk/"), smallItems, options,
                    dir.path() + QStringLiteral("/.sync_bulk.db")));

    print("raw PUT, large file",
          rawPuts(davRoot, localDir, {QStringLiteral("large.bin")}, QStringLiteral("raw-")));
    print("propagator, large file, upload folder",
          propagate(account, localDir, QStringLiteral("/"),
                    {uploadItem(localDir, QStringLiteral("large.bin"))}, options,
                    dir.path() + QStringLiteral("/.sync_large.db")));

    // Printed as a check on the rows above: the sums come from what the server holds, not from
    // what the clients counted. They are read on the server thread, which owns the tree. The large
    // file is the propagator's, not raw-large.bin, and -1 means it did not arrive.
    onServer([&] {
        ServerTree &tree = server->handler.tree();
        std::printf("\nserver: raw %lld, single %lld, bulk %lld bytes; large file %lld bytes\n",
                    static_cast<long long>(tree.totalSize(QStringLiteral("raw"))),
                    static_cast<long long>(tree.totalSize(QStringLiteral("single"))),
                    static_cast<long long>(tree.totalSize(QStringLiteral("bulk"))),
                    static_cast<long long>(tree.exists(QStringLiteral("large.bin"))
                                               ? tree.find(QStringLiteral("large.bin"))->size()
                                               : -1));
        // Deleted on the thread that made it and while that thread still runs, because sockets and
        // their notifiers must be taken down there.
        delete server;
    });
    serverThread.quit();
    // A QThread must not be destroyed while it is running, so main waits until the event loop has
    // ended.
    serverThread.wait();
    return 0;
}
