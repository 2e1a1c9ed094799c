// The server of the file manager's handlers of placeholder files, met as a handler meets it:
// one JSON request and one JSON reply per connection, custom states from the folders'
// journals and the server's listings, thumbnails from the server's previews, and peers that
// say nothing or belong to somebody else.
#include "folders/folderman.h"
#include "localsocketguard.h"
#include "socketapi/shellextensionsserver.h"
#include "socketapi/shellextensionutils.h"
#include "socketapifixture.h"
#include "syncjournaldb.h"
#include "testutils.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTest>
#include <QUrlQuery>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ZAV;

namespace {

// The answer to a request that cannot be served. It differs from no bytes at all, which is what a
// refused peer gets. Replies are compared byte for byte, so spacing and key order count.
const QByteArray emptyReply = R"({"version":"2.0"})";

// Derived from the protocol's default name and not asked of a server object, so it can be used
// before a server exists.
QString serverPath()
{
    return Platform::LocalSocketGuard::socketPath(
        VfsShellExtensions::Protocol::defaultServerName());
}

// One request as a handler sends it; the reply, read to the end of the connection.
class Request : public QObject
{
public:
    // Connects, and sends the message if there is one; an empty message makes a peer that connects
    // and stays silent. The constructor doesn't wait for the reply, so a test can have several
    // requests open at once.
    explicit Request(const QByteArray &message = {})
    {
        // Collects the reply whenever the event loop runs, so a test can look at what has arrived
        // so far while the connection is still open.
        connect(&_socket, &QLocalSocket::readyRead, this, [this] { reply += _socket.readAll(); });
        _socket.connectToServer(serverPath());
        _socket.waitForConnected(5000);
        if (!message.isEmpty()) {
            _socket.write(message);
            // Hands the bytes to the system now, without waiting for the event loop to write them.
            _socket.flush();
        }
    }

    // Waits until the server closes the connection, which marks the end of the reply. False means
    // that it was still open when the time ran out.
    bool waitForEnd(int timeoutMs = 20000)
    {
        // Runs the event loop while waiting, so a server living in this same thread gets to read
        // and answer. A wait that blocked the thread would hold it up.
        return QTest::qWaitFor(
            [this] {
                // Takes what is still buffered before looking at the state, so the last bytes are
                // not missed when the connection has just closed.
                reply += _socket.readAll();
                return _socket.state() == QLocalSocket::UnconnectedState;
            },
            timeoutMs);
    }

    QByteArray reply;

private:
    // Declared after the reply and so destroyed before it: the string that the readyRead handler
    // appends to outlives the socket.
    QLocalSocket _socket;
};

// Sends one request and waits for its end. A connection that stays open gives "(no end)", so a
// hang cannot pass for the empty bytes of a refusal.
QByteArray ask(const QByteArray &message)
{
    Request request(message);
    if (!request.waitForEnd())
        return QByteArrayLiteral("(no end)");
    return request.reply;
}

// QJsonDocument escapes the path, so quotes or backslashes in it cannot break the message. No line
// end or length is sent along; the JSON object is the whole message.
QByteArray customStateRequest(const QString &path)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), QStringLiteral("2.0")},
                                     {QStringLiteral("customStateProviderRequest"),
                                      QJsonObject{{QStringLiteral("filePath"), path}}}})
        .toJson(QJsonDocument::Compact);
}

// Width and height go as JSON numbers in an object of their own, next to the path.
QByteArray thumbnailRequest(const QString &path, int width, int height)
{
    return QJsonDocument(
               QJsonObject{{QStringLiteral("version"), QStringLiteral("2.0")},
                           {QStringLiteral("thumbnailProviderRequest"),
                            QJsonObject{{QStringLiteral("filePath"), path},
                                        {QStringLiteral("fileSize"),
                                         QJsonObject{{QStringLiteral("width"), width},
                                                     {QStringLiteral("height"), height}}}}}})
        .toJson(QJsonDocument::Compact);
}

// Builds the exact bytes expected, with the keys in the sorted order in which QJsonObject writes
// them. {0, 1} becomes {"customStateData":{"states":[0,1]},"version":"2.0"}, and an empty list
// gives "states":[]. In the tests 0 stands for locked and 1 for shared.
QByteArray statesReply(const QList<int> &states)
{
    QStringList numbers;
    for (int state : states)
        numbers.append(QString::number(state));
    return QStringLiteral(R"({"customStateData":{"states":[%1]},"version":"2.0"})")
        .arg(numbers.join(QLatin1Char(',')))
        .toUtf8();
}

// Sets the share and lock state of a file's record, fetched at the given time.
bool setShareState(Folder *folder, const QString &path, bool locked, bool shared, qint64 fetchedAt)
{
    // Starts from the stored record so that its other fields are kept. A file without a record
    // gives false, so it must have been synced before.
    SyncJournalFileRecord record = FolderFixture::record(folder, path);
    if (!record.isValid())
        return false;
    record._lockstate._locked = locked;
    record._isShared = shared;
    // Cleared even for a shared file, so that a later true can only have come from a refresh.
    record._sharedByMe = false;
    // The tests pass the current time for a fresh state and 0 for one that is long out of date.
    record._lastShareStateFetchedTimestamp = fetchedAt;
    return bool(folder->journalDb()->setFileRecord(record));
}

// The server's directory listings. The folder's own etag checks (depth 0) may land at any
// time on a slow machine, so they don't count.
QList<FakeServer::LoggedRequest> listings(SocketApiFixture &f)
{
    // Returns a snapshot of the log at the time of the call, so it has to be called again after
    // further requests.
    QList<FakeServer::LoggedRequest> result;
    for (const FakeServer::LoggedRequest &request : f.handler().requests("PROPFIND")) {
        if (request.header("Depth") == "1")
            result.append(request);
    }
    return result;
}

} // namespace

class TestShellExtensionsServer : public QObject
{
    Q_OBJECT

private slots:
    void testSocketIsOwnerOnlyAndReplacesAStaleOne()
    {
        // A socket file whose server is gone, as a crashed program leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        // Filled with zeros, which also ends the path: the memcpy below copies the name without a
        // terminator.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(serverPath());
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        // Binding creates the socket file and closing the descriptor doesn't remove it. A plain
        // bind to the same path would then fail with "address in use", so the server has to get
        // the old file out of the way.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);

        ShellExtensionsServer server;
        QVERIFY(server.isListening());
        QCOMPARE(server.fullServerName(), serverPath());
        QVERIFY(serverPath().endsWith(QStringLiteral("/Tavrel:VfsShellExtensionsServer")));
        // Masks the permission bits of group and others: 0600 gives 0 and passes, while 0755 would
        // leave 055.
        QCOMPARE(TestUtils::modeOf(serverPath()) & 077, 0u);
        // Shows that a live server is behind the path and not just the old file. "{}" is valid
        // JSON without a version, hence the bare reply.
        QCOMPARE(ask("{}"), emptyReply);
    }

    // Through the server's trusted user: the tests run as one user.
    void testPeerOfAnotherUserIsRefused()
    {
        SocketApiFixture f;
        Folder *folder = f.addFolder(QStringLiteral("a"), QStringLiteral("A"));
        QVERIFY(folder);
        // Written locally and then synced, which gives the file the journal record that the second
        // request is answered from.
        QVERIFY(TestUtils::writeFile(f.pathOf(folder, QStringLiteral("a.txt")), "a"));
        QVERIFY(f.sync(folder));
        ShellExtensionsServer server;
        // Makes the test's own user the wrong one. The same request is refused here and served
        // below, so the user is the sole difference.
        server.setTrustedPeerUid(::geteuid() + 1);
        QCOMPARE(ask(customStateRequest(f.pathOf(folder, QStringLiteral("a.txt")))), QByteArray());
        // Changed on the running server: the user is checked for new connections and not fixed
        // when listening starts.
        server.setTrustedPeerUid(::geteuid());
        QVERIFY(ask(customStateRequest(f.pathOf(folder, QStringLiteral("a.txt"))))
                    .startsWith("{\"customStateData\""));
    }

    void testRequests_data()
    {
        QTest::addColumn<QByteArray>("message"); // "%1" stands for the folder's path
        QTest::addColumn<QByteArray>("reply");
        // Leaves "%1" in the path, because the folder doesn't exist yet when the rows are made. No
        // slash follows it, as the folder's path already ends in one.
        const auto request = [](const char *path) {
            return customStateRequest(QStringLiteral("%1") + QLatin1String(path));
        };
        QTest::newRow("locked and shared") << request("both.txt") << statesReply({0, 1});
        QTest::newRow("locked") << request("locked.txt") << statesReply({0});
        QTest::newRow("shared") << request("shared.txt") << statesReply({1});
        QTest::newRow("neither") << request("plain.txt") << statesReply({});
        // This row and the next two fail on the version alone: the path is that of a file which is
        // served in the first row.
        QTest::newRow("no version")
            << QByteArray(R"({"customStateProviderRequest":{"filePath":"%1both.txt"}})")
            << emptyReply;
        QTest::newRow("another version") << QByteArray(
            R"({"version":"1.0","customStateProviderRequest":{"filePath":"%1both.txt"}})")
                                         << emptyReply;
        // The number 2.0 is not taken for the string "2.0".
        QTest::newRow("version as a number") << QByteArray(
            R"({"version":2.0,"customStateProviderRequest":{"filePath":"%1both.txt"}})")
                                             << emptyReply;
        QTest::newRow("not JSON") << QByteArray("hello") << emptyReply;
        QTest::newRow("an array") << QByteArray(R"(["version","2.0"])") << emptyReply;
        QTest::newRow("neither request") << QByteArray(R"({"version":"2.0"})") << emptyReply;
        QTest::newRow("empty path") << customStateRequest(QString()) << emptyReply;
        QTest::newRow("no folder's path")
            << customStateRequest(QStringLiteral("/nowhere/a.txt")) << emptyReply;
        // Inside the folder, but not known to its journal, unlike the row above, where no folder
        // matches.
        QTest::newRow("no record") << request("unknown.txt") << emptyReply;
        // The expected thumbnailData is the preview that testRequests stores for both.txt, as
        // base64 text. No customStateData comes with it, though the file is locked and shared.
        QTest::newRow("both requests: the thumbnail is served")
            << QByteArray(
                   R"({"version":"2.0","customStateProviderRequest":{"filePath":"%1both.txt"},)"
                   R"("thumbnailProviderRequest":{"filePath":"%1both.txt","fileSize":{"width":32,"height":32}}})")
            << QByteArray(R"({"thumbnailData":"UE5H","version":"2.0"})");
    }

    void testRequests()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, reply);
        SocketApiFixture f;
        // The files are put on the server before the folder is added, so that they have journal
        // records when setShareState looks for them.
        for (const char *name : {"both.txt", "locked.txt", "shared.txt", "plain.txt"})
            f.remote().insertFile(QLatin1String(name), "content");
        const int fileId = int(f.remote().find(QStringLiteral("both.txt"))->fileId);
        f.handler().previews().setPreview(fileId, "PNG", "image/png");
        Folder *folder = f.addFolder(QStringLiteral("r"), QStringLiteral("R"));
        QVERIFY(folder);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(setShareState(folder, QStringLiteral("both.txt"), true, true, now));
        QVERIFY(setShareState(folder, QStringLiteral("locked.txt"), true, false, now));
        QVERIFY(setShareState(folder, QStringLiteral("shared.txt"), false, true, now));
        QVERIFY(setShareState(folder, QStringLiteral("plain.txt"), false, false, now));
        ShellExtensionsServer server;
        // Drops the requests made while setting up, so that what is counted below was caused by
        // the question alone.
        f.handler().clearRequestLog();

        // Puts the real path in place of "%1"; messages without the mark go out unchanged.
        QCOMPARE(ask(message.replace("%1", folder->path().toUtf8())), reply);
        // Fresh share states come from the journal alone.
        QCOMPARE(listings(f).size(), 0);
    }

    // A share state older than two minutes is refreshed for the whole directory first.
    void testStaleShareStatesAreRefreshedFromTheServer()
    {
        SocketApiFixture f;
        // The two files are shared in different ways: mine.txt through a share type, theirs.txt
        // through its permissions with no share type set. The refresh has to recognise both and
        // tell them apart in _sharedByMe.
        f.remote().insertFile(QStringLiteral("dir/mine.txt"), "m").shareTypes = {3};
        f.remote().insertFile(QStringLiteral("dir/theirs.txt"), "t").permissions
            = QStringLiteral("SWDNVR");
        f.remote().insertFile(QStringLiteral("dir/plain.txt"), "p");
        Folder *folder = f.addFolder(QStringLiteral("s"), QStringLiteral("S"));
        QVERIFY(folder);
        // Not shared and fetched at 0: a "shared" in the replies below can then only come from the
        // server.
        for (const char *name : {"dir/mine.txt", "dir/theirs.txt", "dir/plain.txt"})
            QVERIFY(setShareState(folder, QLatin1String(name), false, false, 0));
        ShellExtensionsServer server;
        f.handler().clearRequestLog();

        QCOMPARE(ask(customStateRequest(f.pathOf(folder, QStringLiteral("dir/mine.txt")))),
                 statesReply({1}));
        QCOMPARE(listings(f).size(), 1);
        // The directory is listed, not the file that was asked about.
        QCOMPARE(listings(f).constFirst().path, f.handler().davPath(QStringLiteral("dir")));
        // The one listing refreshed every file of the directory.
        const SyncJournalFileRecord mine
            = FolderFixture::record(folder, QStringLiteral("dir/mine.txt"));
        QVERIFY(mine._isShared && mine._sharedByMe);
        // The refresh also stores its time. Less than a minute old, it is inside the two-minute
        // limit, so the next questions need no listing.
        QVERIFY(QDateTime::currentMSecsSinceEpoch() - mine._lastShareStateFetchedTimestamp < 60000);
        const SyncJournalFileRecord theirs
            = FolderFixture::record(folder, QStringLiteral("dir/theirs.txt"));
        QVERIFY(theirs._isShared && !theirs._sharedByMe);
        QCOMPARE(ask(customStateRequest(f.pathOf(folder, QStringLiteral("dir/theirs.txt")))),
                 statesReply({1}));
        QCOMPARE(ask(customStateRequest(f.pathOf(folder, QStringLiteral("dir/plain.txt")))),
                 statesReply({}));
        // Still the one listing, after questions about two more files of the directory.
        QCOMPARE(listings(f).size(), 1);
    }

    void testFileInTheFoldersRootListsTheRemoteRoot()
    {
        SocketApiFixture f;
        // Share type 0 counts as a share like the others: what matters is that the list has an
        // entry, not that the number is nonzero.
        f.remote().insertFile(QStringLiteral("Sub/top.txt"), "t").shareTypes = {0};
        Folder *folder
            = f.addFolder(QStringLiteral("t"), QStringLiteral("T"), QStringLiteral("/Sub"));
        QVERIFY(folder);
        QVERIFY(setShareState(folder, QStringLiteral("top.txt"), false, false, 0));
        ShellExtensionsServer server;
        f.handler().clearRequestLog();
        QCOMPARE(ask(customStateRequest(f.pathOf(folder, QStringLiteral("top.txt")))),
                 statesReply({1}));
        // The file's path within the folder has no directory part, so what gets listed is the
        // folder's own remote path, "Sub", and not the account's root.
        QCOMPARE(listings(f).constFirst().path, f.handler().davPath(QStringLiteral("Sub")));
    }

    void testRequestDuringAListingIsAnsweredAtOnce()
    {
        SocketApiFixture f;
        f.remote().insertFile(QStringLiteral("dir/one.txt"), "1").shareTypes = {3};
        f.remote().insertFile(QStringLiteral("dir/two.txt"), "2");
        Folder *folder = f.addFolder(QStringLiteral("d"), QStringLiteral("D"));
        QVERIFY(folder);
        QVERIFY(setShareState(folder, QStringLiteral("dir/one.txt"), false, false, 0));
        // As stale as one.txt and in the same directory, so a question about it would call for the
        // same listing.
        QVERIFY(setShareState(folder, QStringLiteral("dir/two.txt"), true, false, 0));
        f.handler().injectDelay("PROPFIND", f.handler().davPath(QStringLiteral("dir")),
                                int(TestUtils::timeBudgetMs(1500)));
        ShellExtensionsServer server;

        Request waiting(customStateRequest(f.pathOf(folder, QStringLiteral("dir/one.txt"))));
        // Lets the server read the first request and start the slow listing before the second
        // request arrives.
        QTest::qWait(200);
        QElapsedTimer timer;
        timer.start();
        // Answered from the record as it is, locked and not shared, without joining the wait for
        // the listing.
        QCOMPARE(ask(customStateRequest(f.pathOf(folder, QStringLiteral("dir/two.txt")))),
                 statesReply({0}));
        // The limit is below the listing's delay of 1500, which is scaled in the same way, so an
        // answer that had waited for the listing would come too late.
        QVERIFY(timer.elapsed() < TestUtils::timeBudgetMs(1000));
        // Shows that the listing was still running when the second answer came.
        QVERIFY(waiting.reply.isEmpty());
        QVERIFY(waiting.waitForEnd());
        QCOMPARE(waiting.reply, statesReply({1}));
    }

    // Each waiting connection is answered when the listing of its own folder's directory
    // ends, from its own folder's journal.
    void testWaitingConnectionsGetTheirOwnFolder()
    {
        SocketApiFixture f;
        f.remote().insertFile(QStringLiteral("A/a.txt"), "a").shareTypes = {3};
        f.remote().insertFile(QStringLiteral("B/b.txt"), "b");
        Folder *a = f.addFolder(QStringLiteral("a"), QStringLiteral("LA"), QStringLiteral("/A"));
        Folder *b = f.addFolder(QStringLiteral("b"), QStringLiteral("LB"), QStringLiteral("/B"));
        QVERIFY(a && b);
        QVERIFY(setShareState(a, QStringLiteral("a.txt"), false, false, 0));
        QVERIFY(setShareState(b, QStringLiteral("b.txt"), true, false, 0));
        f.handler().injectDelay("PROPFIND", f.handler().davPath(QStringLiteral("A")), 300);
        // Far slower than the listing of A, so the first connection can be answered while the
        // second is still waiting.
        f.handler().injectDelay("PROPFIND", f.handler().davPath(QStringLiteral("B")),
                                int(TestUtils::timeBudgetMs(2000)));
        ShellExtensionsServer server;

        // Both are sent before the event loop runs again, so the two waits overlap.
        Request first(customStateRequest(f.pathOf(a, QStringLiteral("a.txt"))));
        Request second(customStateRequest(f.pathOf(b, QStringLiteral("b.txt"))));
        QVERIFY(first.waitForEnd());
        QCOMPARE(first.reply, statesReply({1}));
        // The end of A's listing must not release the connection that waits for B.
        QVERIFY(second.reply.isEmpty());
        QVERIFY(second.waitForEnd());
        // Locked according to B's journal and not shared. An answer taken from the other folder
        // would have been {1}.
        QCOMPARE(second.reply, statesReply({0}));
    }

    // A failed listing answers from the record as it stands.
    void testFailedListingAnswersFromTheJournal()
    {
        SocketApiFixture f;
        // Shared on the server but not in the journal. Had the listing succeeded, the reply would
        // be {0, 1}; the expected {0} shows that the record was left as it was.
        f.remote().insertFile(QStringLiteral("dir/x.txt"), "x").shareTypes = {3};
        Folder *folder = f.addFolder(QStringLiteral("e"), QStringLiteral("E"));
        QVERIFY(folder);
        QVERIFY(setShareState(folder, QStringLiteral("dir/x.txt"), true, false, 0));
        f.handler().injectError("PROPFIND", f.handler().davPath(QStringLiteral("dir")), 500);
        ShellExtensionsServer server;
        QCOMPARE(ask(customStateRequest(f.pathOf(folder, QStringLiteral("dir/x.txt")))),
                 statesReply({0}));
    }

    // Only the folder's path in front is taken off: a path that repeats it below names its
    // own file.
    void testFolderPathRepeatedBelowItself()
    {
        SocketApiFixture f;
        Folder *folder = f.addFolder(QStringLiteral("p"), QStringLiteral("P"));
        QVERIFY(folder);
        // With a folder at /tmp/x/ this is "copy/tmp/x/a.txt", so the full path holds /tmp/x/
        // twice. Taking out both would leave "copya.txt", the name of the decoy below.
        const QString inner = QStringLiteral("copy") + folder->path() + QStringLiteral("a.txt");
        QVERIFY(TestUtils::writeFile(f.pathOf(folder, inner), "deep"));
        QVERIFY(TestUtils::writeFile(f.pathOf(folder, QStringLiteral("copya.txt")), "decoy"));
        QVERIFY(f.sync(folder));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(setShareState(folder, inner, true, false, now));
        // The decoy's state is the opposite of the inner file's, so mixing up the two would show
        // as {1} instead of {0}.
        QVERIFY(setShareState(folder, QStringLiteral("copya.txt"), false, true, now));
        ShellExtensionsServer server;
        QCOMPARE(ask(customStateRequest(f.pathOf(folder, inner))), statesReply({0}));
    }

    void testSilentPeerIsAnsweredLaterAndHoldsUpNobody()
    {
        SocketApiFixture f;
        f.remote().insertFile(QStringLiteral("a.txt"), "a");
        Folder *folder = f.addFolder(QStringLiteral("q"), QStringLiteral("Q"));
        QVERIFY(folder);
        QVERIFY(setShareState(folder, QStringLiteral("a.txt"), true, false,
                              QDateTime::currentMSecsSinceEpoch()));
        ShellExtensionsServer server;
        // Shorter than the default wait of waitForEnd and scaled for slow machines, like the
        // limits it is compared with below.
        server.setConnectionTimeout(int(TestUtils::timeBudgetMs(800)));

        QElapsedTimer timer;
        timer.start();
        // Connected before the other request, so a server that took its peers strictly in turn
        // would be stuck on this one.
        Request silent;
        QCOMPARE(ask(customStateRequest(f.pathOf(folder, QStringLiteral("a.txt")))),
                 statesReply({0}));
        // Under the silent peer's limit of 800, so the answer didn't have to wait for that
        // connection to time out.
        QVERIFY(timer.elapsed() < TestUtils::timeBudgetMs(700));
        QVERIFY(silent.reply.isEmpty());
        QVERIFY(silent.waitForEnd(int(TestUtils::timeBudgetMs(5000))));
        // A peer that times out gets the bare reply before the connection ends, unlike one of
        // another user.
        QCOMPARE(silent.reply, emptyReply);
        // Not cut off early. The bound is a little under the 800 that was set, as timers may fire
        // slightly ahead of time.
        QVERIFY(timer.elapsed() >= TestUtils::timeBudgetMs(700));
    }

    void testThumbnails_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("image") << "photo.jpg" << 64 << QByteArray("image/jpeg")
                               << QByteArray(
                                      R"({"thumbnailData":"SlBFRyBieXRlcw==","version":"2.0"})");
        // The preview's content type decides: the same bytes as in the first row are dropped when
        // they are not marked as an image.
        QTest::newRow("an error page, whatever its status")
            << "photo.jpg" << 64 << QByteArray("text/html") << emptyReply;
        QTest::newRow("no size") << "photo.jpg" << 0 << QByteArray("image/jpeg") << emptyReply;
        // The name exists neither in the folder nor on the server, while the size and the
        // preview's type are fine.
        QTest::newRow("no local file")
            << "missing.jpg" << 64 << QByteArray("image/jpeg") << emptyReply;
    }

    void testThumbnails()
    {
        QFETCH(QString, file);
        QFETCH(int, width);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, reply);
        SocketApiFixture f;
        // The preview is stored under the id that the server gave the file, so the id has to be
        // taken before the preview is set.
        const int fileId = int(f.remote().insertFile(QStringLiteral("photo.jpg"), "jpeg").fileId);
        f.handler().previews().setPreview(fileId, "JPEG bytes", contentType);
        Folder *folder = f.addFolder(QStringLiteral("i"), QStringLiteral("I"));
        QVERIFY(folder);
        ShellExtensionsServer server;
        f.handler().clearRequestLog();
        QCOMPARE(ask(thumbnailRequest(f.pathOf(folder, file), width, width)), reply);
        // True for the first two rows, where the preview is fetched even if its content is then
        // dropped. The rows without a size or a local file skip this part, so nothing is checked
        // about their requests.
        if (reply != emptyReply || contentType != "image/jpeg") {
            const auto previews
                = f.handler().requests("GET", QStringLiteral("/index.php/core/preview"));
            QCOMPARE(previews.size(), 1);
            // The size asked for is passed on to the server as it is: a width of 64 becomes x=64.
            const QUrlQuery query(previews.constFirst().url);
            QCOMPARE(query.queryItemValue(QStringLiteral("x")), QString::number(width));
            QCOMPARE(query.queryItemValue(QStringLiteral("a")), QStringLiteral("true"));
        }
    }
};

// Each test function runs once per row of its _data function, with a new fixture and server for
// each row.
QTEST_MAIN(TestShellExtensionsServer)
#include "testshellextensionsserver.moc"
