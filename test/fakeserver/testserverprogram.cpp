// The test server as a program with a real folder: it serves what the folder holds, writes
// every change a client makes back to it (after answering; a request for its "written" path
// waits for that), logs one line per request, and never writes outside the folder, whatever
// names a client sends.

#include "testutils.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

namespace {

const QByteArray user = "anna";
const QByteArray password = "pw";
const QByteArray filesRoot = "/remote.php/dav/files/anna/";
const char idsFile[] = ".tavrel-mirror-ids";

struct Answer
{
    int status = 0;
    QByteArray body;
};

// One request on a connection of its own, written byte for byte as given, so that names a
// client library would tidy up reach the server unchanged.
Answer send(quint16 port, const QByteArray &verb, const QByteArray &path,
            const QByteArray &body = {}, const QList<QByteArray> &headers = {},
            bool authenticated = true)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    QByteArray request
        = verb + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (authenticated)
        request += "Authorization: Basic " + QByteArray(user + ':' + password).toBase64() + "\r\n";
    for (const QByteArray &header : headers)
        request += header + "\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket.write(request);

    QByteArray received;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        received += socket.readAll();
    received += socket.readAll();

    Answer answer;
    const QList<QByteArray> statusLine = received.left(received.indexOf("\r\n")).split(' ');
    answer.status = statusLine.value(1).toInt();
    answer.body = received.mid(received.indexOf("\r\n\r\n") + 4);
    return answer;
}

// The folder as a listing of "path" for folders ("/" appended) and "path=content" for files;
// the server's own records of the files (its ids and ETags) are no file of the user's.
QStringList listing(const QString &folder)
{
    QStringList entries;
    const QDir root(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = root.relativeFilePath(info.filePath());
        if (relative == QLatin1String(idsFile))
            continue;
        if (info.isSymLink())
            entries.append(relative + QStringLiteral(" -> ") + info.symLinkTarget());
        else if (info.isDir())
            entries.append(relative + QLatin1Char('/'));
        else
            entries.append(relative + QLatin1Char('=')
                           + QString::fromUtf8(TestUtils::readFile(info.filePath())));
    }
    entries.sort();
    return entries;
}

qint64 modificationTime(const QString &path)
{
    return QFileInfo(path).lastModified().toSecsSinceEpoch();
}

bool setModificationTime(const QString &path, qint64 seconds)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds),
                            QFileDevice::FileModificationTime);
}

// ETag and file id of a listed item.
struct Ids
{
    QByteArray etag;
    QByteArray fileId;
    bool operator==(const Ids &other) const { return etag == other.etag && fileId == other.fileId; }
};

// ETags and file ids of the folders below the files root and of everything in them, by path.
QMap<QString, Ids> listedIds(quint16 port, const QList<QByteArray> &folders)
{
    const QByteArray body = "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\" "
                            "xmlns:tl=\"http://tavrel.invalid/ns\"><d:prop><d:getetag/>"
                            "<tl:fileid/></d:prop></d:propfind>";
    QMap<QString, Ids> ids;
    for (const QByteArray &folder : folders) {
        const Answer answer = send(port, "PROPFIND", filesRoot + folder, body, {"Depth: 1"});
        QXmlStreamReader reader(answer.body);
        QString href;
        while (reader.readNextStartElement() || !reader.atEnd()) {
            if (!reader.isStartElement())
                continue;
            const auto name = reader.name();
            if (name == QLatin1String("href"))
                href = reader.readElementText().mid(filesRoot.size());
            else if (name == QLatin1String("getetag"))
                ids[href].etag = reader.readElementText().toLatin1();
            else if (name == QLatin1String("fileid"))
                ids[href].fileId = reader.readElementText().toLatin1();
        }
    }
    return ids;
}

// The server program on a folder, on a free port, stopping by itself after a minute at most.
class ServerProgram
{
public:
    bool start(const QString &folder, const QStringList &moreOptions = {})
    {
        const QString program
            = QCoreApplication::applicationDirPath() + QStringLiteral("/tavrel_test_server");
        _process.start(program,
                       QStringList{QStringLiteral("--folder"), folder, QStringLiteral("--user"),
                                   QString::fromLatin1(user), QStringLiteral("--password"),
                                   QString::fromLatin1(password), QStringLiteral("--max-seconds"),
                                   QStringLiteral("60")}
                           + moreOptions);
        if (!_process.waitForStarted())
            return false;
        const QByteArray listening = "Listening on http://127.0.0.1:";
        if (!QTest::qWaitFor([&] { return readLog().contains("Files in "); }, 10000))
            return false;
        const auto at = _log.indexOf(listening);
        if (at < 0)
            return false;
        _port = quint16(_log.mid(at + listening.size(), 5).split('\n').first().toUInt());
        return _port != 0;
    }

    // Stops the program as a person would (SIGTERM) and answers whether it ended by itself
    // with status 0; the sanitizer build checks its memory on the way out.
    bool stop()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            if (!_process.waitForFinished(10000))
                return false;
        }
        return _process.exitStatus() == QProcess::NormalExit && _process.exitCode() == 0;
    }

    QByteArray errors() { return _process.readAllStandardError(); }

    quint16 port() const { return _port; }

    // Everything the program printed so far.
    QByteArray readLog()
    {
        _log += _process.readAllStandardOutput();
        return _log;
    }

    // The program's output comes in through the event loop.
    bool waitForLog(const QByteArray &text)
    {
        return QTest::qWaitFor([&] { return readLog().contains(text); }, 10000);
    }

    ~ServerProgram() { stop(); }

private:
    QProcess _process;
    QByteArray _log;
    quint16 _port = 0;
};

struct Step
{
    QByteArray verb;
    QByteArray path; // below the user's files root
    QByteArray body;
    QList<QByteArray> headers;
    int status;
};

} // namespace

class TestServerProgram : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> _base;
    std::unique_ptr<ServerProgram> _server;

    QString served() const { return _base->filePath(QStringLiteral("served")); }
    QString outside() const { return _base->filePath(QStringLiteral("outside")); }

    // The request, and then the wait until the server has written what it changed.
    Answer request(const Step &step)
    {
        const Answer answer
            = send(_server->port(), step.verb, filesRoot + step.path, step.body, step.headers);
        waitForWriteBack();
        return answer;
    }

    void waitForWriteBack()
    {
        QCOMPARE(send(_server->port(), "GET", "/test-server/written", {}, {}, false).status, 204);
    }

    static QByteArray authorization(const QByteArray &appPassword)
    {
        return "Authorization: Basic " + QByteArray(user + ':' + appPassword).toBase64();
    }

    int propfindAs(const QByteArray &appPassword)
    {
        return send(_server->port(), "PROPFIND", filesRoot, {},
                    {"Depth: 0", authorization(appPassword)}, false)
            .status;
    }

    // A browser login as a person grants it on the login page, picked up by the client's poll:
    // the new app password (empty when a step failed).
    QByteArray browserLogin()
    {
        const Answer flow = send(_server->port(), "POST", "/index.php/login/v2", {}, {}, false);
        const QJsonObject started = QJsonDocument::fromJson(flow.body).object();
        const QString flowId = QUrl(started.value(QStringLiteral("login")).toString())
                                   .path()
                                   .section(QLatin1Char('/'), -1);
        const QByteArray token = started.value(QStringLiteral("poll"))
                                     .toObject()
                                     .value(QStringLiteral("token"))
                                     .toString()
                                     .toLatin1();
        const QList<QByteArray> form{"Content-Type: application/x-www-form-urlencoded"};
        if (send(_server->port(), "POST", "/index.php/login/v2/grant",
                 "flow=" + flowId.toLatin1() + "&user=" + user + "&password=" + password, form,
                 false)
                .status
            != 200)
            return {};
        const Answer polled = send(_server->port(), "POST", "/index.php/login/v2/poll",
                                   "token=" + token, form, false);
        return QJsonDocument::fromJson(polled.body)
            .object()
            .value(QStringLiteral("appPassword"))
            .toString()
            .toLatin1();
    }

private slots:
    // Every test starts the program on a fresh folder with sample files, and a folder beside
    // it that must stay untouched.
    void init()
    {
        _base = std::make_unique<QTemporaryDir>();
        QVERIFY(_base->isValid());
        QVERIFY(TestUtils::writeFile(served() + QStringLiteral("/a.txt"), "alpha"));
        QVERIFY(TestUtils::writeFile(served() + QStringLiteral("/sub/b.txt"), "beta"));
        QVERIFY(TestUtils::writeFile(served() + QStringLiteral("/.hidden"), "h"));
        QVERIFY(QDir().mkpath(served() + QStringLiteral("/empty")));
        QVERIFY(setModificationTime(served() + QStringLiteral("/a.txt"), 1577934245));
        QVERIFY(TestUtils::writeFile(outside() + QStringLiteral("/target.txt"), "original"));

        _server = std::make_unique<ServerProgram>();
        QVERIFY(_server->start(served()));
    }

    void cleanup()
    {
        if (_server)
            QVERIFY2(_server->stop(), _server->errors().constData());
        _server.reset();
        _base.reset();
    }

    // With --e2ee the program offers the encryption app: announced, with a server key, and
    // without keys of the user yet.
    void testEncryptionApp()
    {
        _server = std::make_unique<ServerProgram>();
        QVERIFY(_server->start(served(), {QStringLiteral("--e2ee"), QStringLiteral("2.0")}));
        const Answer capabilities
            = send(_server->port(), "GET", "/ocs/v2.php/cloud/capabilities?format=json", {},
                   {"OCS-APIREQUEST: true"});
        QCOMPARE(capabilities.status, 200);
        QVERIFY(capabilities.body.contains(
            "\"end-to-end-encryption\":{\"api-version\":\"2.0\",\"enabled\":true}"));
        const QByteArray api = "/ocs/v2.php/apps/end_to_end_encryption/api/v2/";
        const Answer serverKey = send(_server->port(), "GET", api + "server-key?format=json", {},
                                      {"OCS-APIREQUEST: true"});
        QCOMPARE(serverKey.status, 200);
        QVERIFY(serverKey.body.contains("BEGIN PUBLIC KEY"));
        QCOMPARE(send(_server->port(), "GET", api + "public-key?format=json", {},
                      {"OCS-APIREQUEST: true"})
                     .status,
                 404);
    }

    // By default the program offers the upload protocols of a real server: numbered chunks
    // make one file, and the capabilities announce chunked and bulk uploads. As a plain (or
    // bare) WebDAV server it keeps a chunk as a file of its own and announces neither.
    void testUploadProtocols_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("protocols");
        QTest::newRow("default") << QStringList() << true;
        QTest::newRow("plain WebDAV") << QStringList{QStringLiteral("--plain-webdav")} << false;
        QTest::newRow("bare WebDAV") << QStringList{QStringLiteral("--bare-webdav")} << false;
    }

    void testUploadProtocols()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, protocols);
        QVERIFY(_server->stop());
        _server = std::make_unique<ServerProgram>();
        QVERIFY(_server->start(served(), options));

        const Answer capabilities
            = send(_server->port(), "GET", "/ocs/v2.php/cloud/capabilities?format=json", {},
                   {"OCS-APIREQUEST: true"});
        QCOMPARE(capabilities.status, 200);
        QCOMPARE(capabilities.body.contains("\"chunking\":\"1.0\""), protocols);
        QCOMPARE(capabilities.body.contains("\"bulkupload\":\"1.0\""), protocols);

        const QList<QByteArray> chunked{"TL-Chunked: 1", "TL-Total-Length: 6"};
        QVERIFY(request({"PUT", "big.bin-chunking-7-2-0", "abc", chunked, 201}).status / 100 == 2);
        QVERIFY(request({"PUT", "big.bin-chunking-7-2-1", "def", chunked, 201}).status / 100 == 2);
        QCOMPARE(QFile::exists(served() + QStringLiteral("/big.bin")), protocols);
        QCOMPARE(QFile::exists(served() + QStringLiteral("/big.bin-chunking-7-2-0")), !protocols);
        if (protocols)
            QCOMPARE(TestUtils::readFile(served() + QStringLiteral("/big.bin")), "abcdef");
    }

    void testServesTheFolder()
    {
        const Answer root = send(_server->port(), "PROPFIND", filesRoot, {}, {"Depth: 1"});
        QCOMPARE(root.status, 207);
        for (const char *name : {"a.txt", "sub/", "empty/", ".hidden"})
            QVERIFY2(root.body.contains(QByteArray("<d:href>" + filesRoot + name + "</d:href>")),
                     name);

        const Answer file
            = send(_server->port(), "PROPFIND", filesRoot + "a.txt", {}, {"Depth: 0"});
        QVERIFY2(file.body.contains("Thu, 02 Jan 2020 03:04:05 GMT"), file.body);
        QCOMPARE(send(_server->port(), "GET", filesRoot + "sub/b.txt").body, QByteArray("beta"));

        // Reading changes nothing on disk, and neither does stopping.
        const QStringList before = listing(served());
        QVERIFY2(_server->stop(), _server->errors().constData());
        QCOMPARE(listing(served()), before);
        QCOMPARE(modificationTime(served() + QStringLiteral("/a.txt")), 1577934245);
        QCOMPARE(before,
                 QStringList({QStringLiteral(".hidden=h"), QStringLiteral("a.txt=alpha"),
                              QStringLiteral("empty/"), QStringLiteral("sub/"),
                              QStringLiteral("sub/b.txt=beta")}));
    }

    // Each change is on disk once the server says it has written what came before.
    void testChangesReachTheFolder()
    {
        const QByteArray destination
            = "Destination: http://127.0.0.1:" + QByteArray::number(_server->port()) + filesRoot;
        const QList<std::pair<Step, QStringList>> steps = {
            {{"PUT", "new.txt", "fresh content", {"X-TL-Mtime: 1600000000"}, 201},
             {QStringLiteral("new.txt=fresh content")}},
            {{"PUT", "a.txt", "changed", {}, 204}, {QStringLiteral("a.txt=changed")}},
            {{"MKCOL", "folder", {}, {}, 201}, {QStringLiteral("folder/")}},
            {{"PUT", "folder/c.txt", "gamma", {}, 201}, {QStringLiteral("folder/c.txt=gamma")}},
            {{"MOVE", "sub", {}, {destination + "moved"}, 201},
             {QStringLiteral("moved/"), QStringLiteral("moved/b.txt=beta")}},
            {{"COPY", "moved/b.txt", {}, {destination + "copy.txt"}, 201},
             {QStringLiteral("copy.txt=beta")}},
            {{"DELETE", "empty", {}, {}, 204}, {}},
            {{"DELETE", "folder", {}, {}, 204}, {}},
            // A name that turns from file into folder.
            {{"DELETE", "new.txt", {}, {}, 204}, {}},
            {{"MKCOL", "new.txt", {}, {}, 201}, {QStringLiteral("new.txt/")}},
            // Refused requests change nothing.
            {{"PUT", "nowhere/x.txt", "x", {}, 409}, {}},
            {{"GET", "nothing.txt", {}, {}, 404}, {}},
        };

        QStringList expected = listing(served());
        const auto drop = [&expected](const QString &prefix) {
            expected.removeIf([&prefix](const QString &entry) {
                return entry.startsWith(prefix + QLatin1Char('/'))
                    || entry.startsWith(prefix + QLatin1Char('='));
            });
        };
        for (const auto &[step, added] : steps) {
            QCOMPARE(request(step).status, step.status);
            const QString path = QString::fromUtf8(step.path);
            if (step.verb == "DELETE" || step.verb == "MOVE" || step.verb == "PUT")
                drop(path);
            expected += added;
            expected.sort();
            QCOMPARE(listing(served()), expected);
        }
        QCOMPARE(modificationTime(served() + QStringLiteral("/moved/b.txt")),
                 modificationTime(served() + QStringLiteral("/copy.txt")));
        QCOMPARE(listing(outside()), QStringList{QStringLiteral("target.txt=original")});

        // One line per request: verb, path and status, with what was done on disk below it.
        QVERIFY(_server->waitForLog("GET /remote.php/dav/files/anna/nothing.txt 404\n"));
        const QByteArray log = _server->readLog();
        for (const char *line : {"PUT /remote.php/dav/files/anna/new.txt 201\n  written new.txt\n",
                                 "PUT /remote.php/dav/files/anna/a.txt 204\n  written a.txt\n",
                                 "MKCOL /remote.php/dav/files/anna/folder 201\n  created folder/\n",
                                 "DELETE /remote.php/dav/files/anna/empty 204\n  removed empty\n",
                                 "PUT /remote.php/dav/files/anna/nowhere/x.txt 409\n",
                                 "GET /remote.php/dav/files/anna/nothing.txt 404\n"})
            QVERIFY2(log.contains(line), log.constData());
        QCOMPARE(send(_server->port(), "GET", filesRoot + "a.txt", {}, {}, false).status, 401);
        QVERIFY(_server->waitForLog("GET /remote.php/dav/files/anna/a.txt 401\n"));
    }

    // Started again on the same folder, the server gives what did not change the ETags and
    // file ids it had, as a real server does. What changed on disk meanwhile gets a new ETag
    // (a changed file keeps its id), and so does every folder above it.
    void testRestartKeepsIdsAndEtags()
    {
        // Ids and ETags that changes through the server gave, not only those of a start.
        QCOMPARE(request({"PUT", "sub/new.txt", "n", {}, 201}).status, 201);
        QCOMPARE(request({"MKCOL", "other", {}, {}, 201}).status, 201);
        QCOMPARE(request({"PUT", "other/o.txt", "o", {}, 201}).status, 201);
        QCOMPARE(request({"PUT", "a.txt", "changed", {}, 204}).status, 204);
        QCOMPARE(request({"DELETE", "empty", {}, {}, 204}).status, 204);
        // The server's records are neither served nor overwritten by a client.
        QCOMPARE(request({"PUT", idsFile, "forged", {}, 201}).status, 201);
        QVERIFY(_server->waitForLog(QByteArray("  refused ") + idsFile));
        const QList<QByteArray> folders{"", "sub", "other"};
        QMap<QString, Ids> before = listedIds(_server->port(), folders);
        // What a client put under that name never reached the disk, and goes with the run.
        QCOMPARE(before.remove(QString::fromLatin1(idsFile)), 1);
        QCOMPARE(before.size(), 8); // the root, 2 folders, 5 files
        QVERIFY2(_server->stop(), _server->errors().constData());

        _server = std::make_unique<ServerProgram>();
        QVERIFY(_server->start(served()));
        const QMap<QString, Ids> restarted = listedIds(_server->port(), folders);
        QCOMPARE(restarted.keys(), before.keys());
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            QVERIFY2(restarted.value(it.key()) == it.value(),
                     qPrintable(it.key() + QStringLiteral(": ")
                                + QString::fromLatin1(it.value().etag + ' ' + it.value().fileId)
                                + QStringLiteral(" became ")
                                + QString::fromLatin1(restarted.value(it.key()).etag + ' '
                                                      + restarted.value(it.key()).fileId)));
        }
        QVERIFY2(_server->stop(), _server->errors().constData());

        // Changes on disk while the server is stopped.
        QVERIFY(TestUtils::writeFile(served() + QStringLiteral("/sub/b.txt"), "beta, longer"));
        QVERIFY(TestUtils::writeFile(served() + QStringLiteral("/fresh.txt"), "f"));
        QVERIFY(QFile::remove(served() + QStringLiteral("/sub/new.txt")));
        _server = std::make_unique<ServerProgram>();
        QVERIFY(_server->start(served()));
        const QMap<QString, Ids> after = listedIds(_server->port(), folders);

        const auto changed = [&](const char *path) {
            return after.value(QString::fromLatin1(path)).etag
                != restarted.value(QString::fromLatin1(path)).etag;
        };
        for (const char *path : {"", "sub/", "sub/b.txt"})
            QVERIFY2(changed(path), path);
        for (const char *path : {"other/", "other/o.txt", "a.txt", ".hidden"})
            QVERIFY2(!changed(path), path);
        QCOMPARE(after.value(QStringLiteral("sub/b.txt")).fileId,
                 restarted.value(QStringLiteral("sub/b.txt")).fileId);
        QVERIFY(!after.contains(QStringLiteral("sub/new.txt")));
        // A new file gets an id no item ever had.
        const QByteArray freshId = after.value(QStringLiteral("fresh.txt")).fileId;
        QVERIFY(!freshId.isEmpty());
        for (const Ids &ids : restarted)
            QVERIFY(ids.fileId != freshId);
    }

    // Started again on the same folder, the server still takes the logins its browser login
    // granted, as a real server does, until one is revoked; the record beside the files holds
    // no password and is the owner's alone.
    void testRestartKeepsBrowserLogins()
    {
        const QByteArray granted = browserLogin();
        QVERIFY(!granted.isEmpty());
        const QByteArray revoked = browserLogin();
        QVERIFY(!revoked.isEmpty() && revoked != granted);
        QCOMPARE(propfindAs(granted), 207);
        QCOMPARE(propfindAs(revoked), 207);
        QCOMPARE(send(_server->port(), "DELETE", "/ocs/v2.php/core/apppassword", {},
                      {"OCS-APIREQUEST: true", authorization(revoked)}, false)
                     .status,
                 200);
        QCOMPARE(propfindAs(revoked), 401);
        QVERIFY2(_server->stop(), _server->errors().constData());

        const QString record = served() + QStringLiteral("/.tavrel-mirror-logins");
        QVERIFY(QFileInfo::exists(record));
        QCOMPARE(QFileInfo(record).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray kept = TestUtils::readFile(record);
        QVERIFY(!kept.contains(granted) && !kept.contains(revoked));

        _server = std::make_unique<ServerProgram>();
        QVERIFY(_server->start(served()));
        QCOMPARE(propfindAs(granted), 207);
        QCOMPARE(propfindAs(revoked), 401);
        QCOMPARE(propfindAs("a-password-never-granted"), 401);
        // No file of the user's, and none a client may write.
        const Answer root = send(_server->port(), "PROPFIND", filesRoot, {}, {"Depth: 1"});
        QVERIFY(!root.body.contains(".tavrel-mirror-logins"));
        QCOMPARE(request({"PUT", ".tavrel-mirror-logins", "forged", {}, 201}).status, 201);
        QCOMPARE(TestUtils::readFile(record), kept);
    }

    void testTimesReachTheFolder()
    {
        QCOMPARE(request({"PUT", "sub/t.txt", "t", {"X-TL-Mtime: 1234567890"}, 201}).status, 201);
        QCOMPARE(modificationTime(served() + QStringLiteral("/sub/t.txt")), 1234567890);
        // Changed content with a time of its own, then one without: the server's time.
        QCOMPARE(request({"PUT", "a.txt", "new", {"X-TL-Mtime: 1300000000"}, 204}).status, 204);
        QCOMPARE(modificationTime(served() + QStringLiteral("/a.txt")), 1300000000);
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(request({"PUT", "a.txt", "newer", {}, 204}).status, 204);
        QVERIFY(modificationTime(served() + QStringLiteral("/a.txt")) >= before - 1);
    }

    // Names from a client never lead out of the folder: not through "..", not through
    // symbolic links that were in the folder before.
    void testNothingLeavesTheFolder_data()
    {
        QTest::addColumn<QList<QByteArray>>("paths");
        QTest::addColumn<QString>("linkName");

        QTest::newRow("dot-dot") << QList<QByteArray>{"%2E%2E", "%2E%2E/target.txt"} << QString();
        QTest::newRow("dot-dot below a folder")
            << QList<QByteArray>{"sub/%2E%2E", "sub/%2E%2E/%2E%2E", "sub/%2E%2E/%2E%2E/target.txt"}
            << QString();
        QTest::newRow("a link to a folder outside")
            << QList<QByteArray>{"out", "out/target.txt"} << QStringLiteral("out");
        QTest::newRow("a link to a file outside")
            << QList<QByteArray>{"link.txt"} << QStringLiteral("link.txt");
    }

    void testNothingLeavesTheFolder()
    {
        QFETCH(QList<QByteArray>, paths);
        QFETCH(QString, linkName);

        if (!linkName.isEmpty()) {
            // The link is made while the server runs; it found nothing of it at start.
            const QString target = linkName.endsWith(QLatin1String(".txt"))
                ? outside() + QStringLiteral("/target.txt")
                : outside();
            QVERIFY(QFile::link(target, served() + QLatin1Char('/') + linkName));
        }
        const QStringList before = listing(served());

        // Folders first, then the file; what the server answers does not matter here.
        for (const QByteArray &path : paths) {
            const bool isFile = path.endsWith(".txt");
            send(_server->port(), isFile ? "PUT" : "MKCOL", filesRoot + path,
                 isFile ? QByteArray("overwritten") : QByteArray());
        }
        waitForWriteBack();
        QCOMPARE(listing(outside()), QStringList{QStringLiteral("target.txt=original")});
        QVERIFY(!QFileInfo::exists(_base->filePath(QStringLiteral("target.txt"))));
        QCOMPARE(listing(served()), before);
        QVERIFY2(_server->waitForLog("  refused "), _server->readLog().constData());
    }
};

QTEST_GUILESS_MAIN(TestServerProgram)
#include "testserverprogram.moc"
