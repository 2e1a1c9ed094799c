// The test server as a program of its own, for end-to-end runs of the console and desktop
// programs from outside a test, and for trying the client by hand.
#include "apppasswordrecord.h"
#include "fakehttpserver.h"
#include "fakepushserver.h"
#include "fakeserverhandler.h"
#include "foldermirror.h"
#include "testcertificate.h"
#include "uploadservice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using namespace FakeServer;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVREL_TEST_SERVER_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TAVREL_TEST_SERVER_UNDER_ASAN 1
#endif

#ifdef TAVREL_TEST_SERVER_UNDER_ASAN
// The leak checker asks for these at start. OpenSSL's per-thread state of a connection thread
// that ends while the program exits is, rarely, still unfreed when the check runs; its stack
// ends in libcrypto's allocator. This program is test tooling only.
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:CRYPTO_zalloc\n";
}

// A used suppression is otherwise listed in a report file, which fails the test.
extern "C" const char *__lsan_default_options();
extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0";
}
#endif

namespace {

// Answered once the folder holds every change made before; not part of any server's API.
constexpr char writtenPath[] = "/test-server/written";

int signalPipe[2] = {-1, -1};

void writeSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so that the program stops as after --max-seconds:
// with its last changes on disk and everything it holds released (which the sanitizer build
// checks for leaks), not in the middle of an answer.
bool quitOnTerminationSignals(QCoreApplication &app)
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0
        && ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrel_test_server"));
    if (!quitOnTerminationSignals(app))
        QTextStream(stderr) << "cannot handle termination signals" << Qt::endl;

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves an in-memory file tree over WebDAV and OCS on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption userOption(QStringLiteral("user"),
                                        QStringLiteral("Login of the one user."),
                                        QStringLiteral("name"), QStringLiteral("admin"));
    const QCommandLineOption passwordOption(QStringLiteral("password"),
                                            QStringLiteral("Password of the user."),
                                            QStringLiteral("password"), QStringLiteral("admin"));
    const QCommandLineOption basePathOption(QStringLiteral("base-path"),
                                            QStringLiteral("URL path the server sits below."),
                                            QStringLiteral("path"));
    const QCommandLineOption seedOption(
        QStringLiteral("seed"),
        QStringLiteral("Local folder whose contents the user's files start with."),
        QStringLiteral("folder"));
    const QCommandLineOption folderOption(
        QStringLiteral("folder"),
        QStringLiteral("Local folder that holds the user's files: read at start, and every change "
                       "a client makes is written back to it. The app passwords the server "
                       "holds (those its browser login granted too) are kept beside them."),
        QStringLiteral("folder"));
    const QCommandLineOption versionOption(QStringLiteral("server-version"),
                                           QStringLiteral("Version status.php reports."),
                                           QStringLiteral("version"));
    const QCommandLineOption tlsOption(
        QStringLiteral("tls"), QStringLiteral("Serve HTTPS with a fresh self-signed certificate."));
    const QCommandLineOption maxSecondsOption(
        QStringLiteral("max-seconds"), QStringLiteral("Stop after this many seconds (0: never)."),
        QStringLiteral("seconds"), QStringLiteral("0"));
    const QCommandLineOption maxRequestsOption(
        QStringLiteral("max-requests"),
        QStringLiteral("Stop after answering this many requests (0: never)."),
        QStringLiteral("count"), QStringLiteral("0"));
    // A real server offers its upload protocols: a client that meets a server without them
    // by chance (a test of the plain mode) must not lose a file to chunks kept as files.
    const QCommandLineOption uploadsOption(
        QStringLiteral("upload-protocols"),
        QStringLiteral("Offer chunked uploads through upload folders, numbered chunks and bulk "
                       "uploads, with checksum checks (the default)."));
    const QCommandLineOption plainOption(
        QStringLiteral("plain-webdav"),
        QStringLiteral("Answer uploads as a plain WebDAV server: one PUT per file, no chunked or "
                       "bulk uploads (a numbered chunk is kept as a file of its own)."));
    const QCommandLineOption bareOption(
        QStringLiteral("bare-webdav"),
        QStringLiteral("Answer WebDAV as a server without the vendor extensions (such as "
                       "Apache's mod_dav): the uploads of --plain-webdav, listings without file "
                       "ids, permissions or checksums, and uploads answered without an ETag."));
    const QCommandLineOption e2eeOption(
        QStringLiteral("e2ee"),
        QStringLiteral("Offer the end-to-end encryption app with this API version (1.2, 2.0)."),
        QStringLiteral("version"));
    const QCommandLineOption readOnlyOption(
        QStringLiteral("read-only"),
        QStringLiteral("A folder of the user's files (relative path) that takes no new files or "
                       "folders, as a share given read-only; may be repeated."),
        QStringLiteral("folder"));
    const QCommandLineOption maintenanceOption(
        QStringLiteral("maintenance"),
        QStringLiteral("status.php says that the server is in maintenance mode (the rest "
                       "answers as usual)."));
    const QCommandLineOption appPasswordOption(
        QStringLiteral("app-password"),
        QStringLiteral("An app password of the user, as the browser login grants them."),
        QStringLiteral("password"));
    const QCommandLineOption pushOption(
        QStringLiteral("push"),
        QStringLiteral("Offer push notifications on a web socket: every change of the user's "
                       "files is announced to the logged-in clients."));
    const QCommandLineOption sharingOption(
        QStringLiteral("sharing"),
        QStringLiteral("Offer the sharing API: links, shares with users, groups and e-mail "
                       "addresses, and the sharee search."));
    parser.addOptions({portOption, userOption, passwordOption, basePathOption, seedOption,
                       folderOption, versionOption, tlsOption, maxSecondsOption, maxRequestsOption,
                       uploadsOption, plainOption, bareOption, e2eeOption, readOnlyOption,
                       maintenanceOption, appPasswordOption, pushOption, sharingOption});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    FakeServerHandler handler(parser.value(userOption), parser.value(passwordOption));
    handler.setBasePath(parser.value(basePathOption));
    for (const QString &appPassword : parser.values(appPasswordOption))
        handler.addAppPassword(parser.value(userOption), appPassword);
    if (parser.isSet(versionOption))
        handler.setServerVersion(parser.value(versionOption));
    if (parser.isSet(e2eeOption))
        handler.mergeCapabilities(E2eeService::capabilities(parser.value(e2eeOption)));
    if (parser.isSet(sharingOption))
        handler.mergeCapabilities(handler.sharing().capabilities());
    if (parser.isSet(maintenanceOption)) {
        QJsonObject status = handler.statusObject();
        status.insert(QStringLiteral("maintenance"), true);
        handler.setStatusObject(status);
    }
    const bool plainUploads = parser.isSet(plainOption) || parser.isSet(bareOption);
    if (parser.isSet(uploadsOption) && plainUploads) {
        err << "--upload-protocols excludes --plain-webdav and --bare-webdav" << Qt::endl;
        return 1;
    }
    handler.setBareWebDav(parser.isSet(bareOption));
    if (parser.isSet(seedOption) && parser.isSet(folderOption)) {
        err << "--seed and --folder exclude each other" << Qt::endl;
        return 1;
    }
    if (parser.isSet(seedOption) && !handler.tree().importLocalFolder(parser.value(seedOption))) {
        err << "cannot read the seed folder " << parser.value(seedOption) << Qt::endl;
        return 1;
    }
    std::unique_ptr<FolderMirror> mirror;
    std::unique_ptr<AppPasswordRecord> logins;
    if (parser.isSet(folderOption)) {
        mirror = std::make_unique<FolderMirror>(handler.tree(), parser.value(folderOption));
        if (!mirror->load()) {
            err << "cannot read the folder " << mirror->folder() << Qt::endl;
            return 1;
        }
        logins = std::make_unique<AppPasswordRecord>(mirror->folder());
        const QMap<QByteArray, QString> kept = logins->load();
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            handler.addAppPasswordDigest(it.value(), it.key());
    }
    // A login granted or revoked is on disk before its answer leaves.
    const auto recordLogins = [&] {
        if (logins && !logins->save(handler.appPasswordDigests()))
            err << "cannot keep the logins in " << mirror->folder() << ": " << logins->errorString()
                << Qt::endl;
    };
    recordLogins();

    for (const QString &folder : parser.values(readOnlyOption)) {
        ServerItem *item = handler.tree().find(ServerTree::normalizedPath(folder));
        if (!item || !item->isDirectory) {
            err << "no folder " << folder << " to make read-only" << Qt::endl;
            return 1;
        }
        item->permissions = QStringLiteral("WDNVR");
    }

    std::unique_ptr<UploadService> uploads;
    if (!plainUploads)
        uploads = std::make_unique<UploadService>(handler);

    // The push service answers logins as the server does, and hears of every change.
    std::unique_ptr<FakePushServer> push;
    if (parser.isSet(pushOption)) {
        if (parser.isSet(tlsOption)) {
            err << "--push and --tls cannot be combined" << Qt::endl;
            return 1;
        }
        push = std::make_unique<FakePushServer>();
        if (!push->listen()) {
            err << "cannot listen for push notifications" << Qt::endl;
            return 1;
        }
        push->setLoginCheck([&handler](const QString &user, const QString &password) {
            return handler.acceptsLogin(user, password);
        });
        handler.mergeCapabilities(QJsonObject{
            {QStringLiteral("notify_push"),
             QJsonObject{{QStringLiteral("type"),
                          QJsonArray{QStringLiteral("files"), QStringLiteral("activities"),
                                     QStringLiteral("notifications")}},
                         {QStringLiteral("endpoints"),
                          QJsonObject{{QStringLiteral("websocket"), push->url().toString()}}}}}});
    }
    QByteArray lastRootEtag = handler.tree().find(QString())->etag;

    // What the folder's writer has done, below the requests it belongs to.
    const auto printWritten = [&] {
        if (!mirror)
            return;
        for (const QString &change : mirror->takeReport())
            out << "  " << change << Qt::endl;
    };
    QTimer reportTimer;
    QObject::connect(&reportTimer, &QTimer::timeout, &app, printWritten);
    reportTimer.start(200);

    // The hook answers each request through the handler itself, so that it sees the status
    // and can hand the changes to the folder's writer. The answer leaves before they are on
    // disk (a large file took seconds); a request for writtenPath is answered once everything
    // before it is written, for whoever looks at the folder next.
    const int maxRequests = parser.value(maxRequestsOption).toInt();
    int answered = 0;
    bool answering = false;
    handler.setRequestHook([&](const FakeRequest &request) -> std::optional<FakeResponse> {
        if (answering)
            return std::nullopt;
        if (request.path() == QLatin1String(writtenPath)) {
            if (mirror)
                mirror->waitForWrites();
            printWritten();
            FakeResponse written(204);
            written.setHeader("Content-Length", "0");
            return written;
        }
        answering = true;
        const FakeResponse response = handler.handle(request);
        answering = false;
        recordLogins();
        // Nobody reads the handler's log here; uploads would only pile up in it.
        handler.clearRequestLog();

        printWritten();
        out << request.verb << ' ' << request.path() << ' ' << response.status << Qt::endl;
        if (mirror)
            mirror->writeBackLater();
        // Every change gives the root a new ETag: then the clients hear of it.
        if (push && handler.tree().find(QString())->etag != lastRootEtag) {
            lastRootEtag = handler.tree().find(QString())->etag;
            out << "  push notify_file" << Qt::endl;
            push->sendToAll(QStringLiteral("notify_file"));
        }
        // Leave time for the last answer to go out.
        if (maxRequests > 0 && ++answered == maxRequests)
            QTimer::singleShot(200, &app, &QCoreApplication::quit);
        return response;
    });

    FakeHttpServer server(&handler);
    // Reading requests and writing answers go beside the handler's work, on threads of their
    // own: a client's large body or many connections no longer wait for one thread.
    server.setIoThreads(qBound(2, QThread::idealThreadCount(), 8));
    QTemporaryDir certificateFolder;
    if (parser.isSet(tlsOption)) {
        TestCertificate certificate;
        if (!certificate.generate(certificateFolder.path())) {
            err << certificate.errorString() << Qt::endl;
            return 1;
        }
        server.setSslConfiguration(certificate.serverConfiguration());
        out << "Certificate " << certificate.certificatePath() << Qt::endl;
    }
    if (!server.listen(QHostAddress::LocalHost, quint16(parser.value(portOption).toUInt()))) {
        err << "cannot listen: " << server.errorString() << Qt::endl;
        return 1;
    }
    out << "Listening on " << server.url().toString() << Qt::endl;
    if (mirror)
        out << "Files in " << mirror->folder() << Qt::endl;

    const int maxSeconds = parser.value(maxSecondsOption).toInt();
    if (maxSeconds > 0)
        QTimer::singleShot(maxSeconds * 1000, &app, &QCoreApplication::quit);
    const int status = app.exec();
    if (mirror) {
        mirror->waitForWrites();
        printWritten();
    }
    return status;
}
