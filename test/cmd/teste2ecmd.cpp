// The console program end to end: the real Tavrelcmd against the real test server program
// over loopback HTTP and HTTPS (a self-signed certificate, with --trust and without). A first
// sync, changes on both sides, logins from the options, the URL, the console and a netrc
// file, wrong logins, a server that is down, the unsynced-folders and exclude lists, the
// proxy option, and the exit status of each.

#include "testutils.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString user = QStringLiteral("anna");
// Distinctive, so that a test can tell that it shows up nowhere.
const QString password = QStringLiteral("Pa55-e2e-w0rd");

QString binary(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// The folder as "path" for folders ("/" appended) and "path=content" for files, without the
// client's journal and the test server's records of its ids.
QStringList listing(const QString &folder)
{
    QStringList entries;
    const QDir root(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = root.relativeFilePath(info.filePath());
        if (info.fileName().startsWith(QLatin1String(".sync_"))
            || relative == QLatin1String(".tavrel-mirror-ids"))
            continue;
        if (info.isDir())
            entries.append(relative + QLatin1Char('/'));
        else
            entries.append(relative + QLatin1Char('=')
                           + QString::fromUtf8(TestUtils::readFile(info.filePath())));
    }
    entries.sort();
    return entries;
}

// A port on which nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

struct CmdResult
{
    bool finished = false;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool succeeded() const
    {
        return finished && exitStatus == QProcess::NormalExit && exitCode == 0;
    }
};

// The test server program on a folder of its own, with its request log.
class ServerProgram
{
public:
    bool start(const QString &folder, bool tls, const QStringList &extra = {}, quint16 port = 0)
    {
        QStringList args{QStringLiteral("--port"),        QString::number(port),
                         QStringLiteral("--user"),        user,
                         QStringLiteral("--password"),    password,
                         QStringLiteral("--folder"),      folder,
                         QStringLiteral("--max-seconds"), QStringLiteral("120")};
        if (tls)
            args.append(QStringLiteral("--tls"));
        args += extra;
        _process.start(binary("tavrel_test_server"), args);
        if (!_process.waitForStarted(10000))
            return false;
        while (_url.isEmpty() && _process.waitForReadyRead(20000)) {
            while (_process.canReadLine()) {
                const QString line = QString::fromUtf8(_process.readLine()).trimmed();
                if (line.startsWith(QLatin1String("Listening on ")))
                    _url = line.mid(13);
            }
        }
        return !_url.isEmpty();
    }

    // Stops the program as a person would (SIGTERM), so that the sanitizer build checks its
    // memory; true when it ended by itself with status 0.
    bool stop()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            if (!_process.waitForFinished(10000)) {
                _process.kill();
                _process.waitForFinished(5000);
                return false;
            }
        }
        return _process.exitStatus() == QProcess::NormalExit && _process.exitCode() == 0;
    }

    ~ServerProgram() { stop(); }

    QString url() const { return _url; }
    quint16 port() const { return quint16(QUrl(_url).port()); }

    // The "VERB path status" lines since the last call. The server writes a line before its
    // answer leaves, so everything a finished client caused is in the pipe already.
    QStringList takeRequests()
    {
        while (_process.waitForReadyRead(20)) { }
        QStringList requests;
        while (_process.canReadLine()) {
            static const QRegularExpression request(QStringLiteral("^[A-Z]+ /.* \\d{3}$"));
            const QString line = QString::fromUtf8(_process.readLine()).trimmed();
            if (request.match(line).hasMatch())
                requests.append(line);
        }
        return requests;
    }

private:
    QProcess _process;
    QString _url;
};

} // namespace

class TestE2eCmd : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> _dir;

    QString path(const QString &relative) const { return _dir->filePath(relative); }
    QString serverFolder() const { return path(QStringLiteral("server")); }
    QString localFolder() const { return path(QStringLiteral("local")); }
    QString home() const { return path(QStringLiteral("home")); }

    // Runs Tavrelcmd with the arguments and the bytes on standard input (none: end of input
    // at once), in a home folder of the test's own. Waits in an event loop, so that the test
    // server's log and an in-process proxy are served meanwhile.
    CmdResult runCmd(const QStringList &args, const QByteArray &input = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home());
        process.setProcessEnvironment(environment);
        // A fatal message aborts: any core file goes with the test's folder.
        process.setWorkingDirectory(_dir->path());
        if (input.isEmpty())
            process.setStandardInputFile(QProcess::nullDevice());

        QSignalSpy finished(&process, &QProcess::finished);
        process.start(binary("Tavrelcmd"), args);
        CmdResult result;
        if (!process.waitForStarted(10000))
            return result;
        if (!input.isEmpty()) {
            process.write(input);
            process.closeWriteChannel();
        }
        result.finished = finished.wait(30000);
        if (!result.finished)
            process.kill();
        result.exitStatus = process.exitStatus();
        result.exitCode = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // The usual invocation: the login on the command line, nothing asked.
    CmdResult sync(const QString &url, const QStringList &extra = {})
    {
        return runCmd(QStringList{QStringLiteral("-s"), QStringLiteral("--non-interactive"),
                                  QStringLiteral("-u"), user, QStringLiteral("-p"), password}
                      + extra + QStringList{localFolder(), url});
    }

    // A change made on the server by somebody else: one WebDAV request of its own.
    int changeOnServer(const ServerProgram &server, const QByteArray &verb, const QString &file,
                       const QByteArray &content = {})
    {
        return sendToServer(server, verb, QStringLiteral("/remote.php/dav/files/anna/") + file,
                            content);
    }

    // The server's folder, once it has written every change it answered for.
    QStringList serverFiles(const ServerProgram &server)
    {
        if (sendToServer(server, "GET", QStringLiteral("/test-server/written")) != 204)
            return {QStringLiteral("(the server did not report its folder written)")};
        return listing(serverFolder());
    }

    int sendToServer(const ServerProgram &server, const QByteArray &verb, const QString &path,
                     const QByteArray &content = {})
    {
        QNetworkAccessManager manager;
        QObject::connect(&manager, &QNetworkAccessManager::authenticationRequired,
                         [](QNetworkReply *, QAuthenticator *authenticator) {
                             authenticator->setUser(user);
                             authenticator->setPassword(password);
                         });
        QNetworkRequest request(QUrl(server.url() + path));
        request.setRawHeader("Authorization",
                             "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64());
        QNetworkReply *reply = manager.sendCustomRequest(request, verb, content);
        // The test's own request to the server with the throw-away certificate.
        QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                         [reply](const QList<QSslError> &) { reply->ignoreSslErrors(); });
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!done.wait(10000))
            return 0;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

    void writeNetrc(const QByteArray &content, QFile::Permissions permissions)
    {
        const QString file = home() + QStringLiteral("/.netrc");
        QVERIFY(TestUtils::writeFile(file, content));
        QVERIFY(QFile::setPermissions(file, permissions));
    }

    static bool contains(const QStringList &requests, const QString &line)
    {
        return requests.contains(line);
    }

private slots:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        QVERIFY(QDir().mkpath(serverFolder()));
        QVERIFY(QDir().mkpath(localFolder()));
        QVERIFY(QDir().mkpath(home()));
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("server/readme.txt")), "hello\n"));
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("server/docs/notes.md")), "notes\n"));
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("server/old.txt")), "old\n"));
    }

    void cleanup() { _dir.reset(); }

    void testSyncBothWays_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https, certificate trusted") << true;
    }

    void testSyncBothWays()
    {
        QFETCH(bool, tls);
        // A plain WebDAV server, so that every upload is a PUT of its own in the log.
        ServerProgram server;
        QVERIFY(server.start(serverFolder(), tls, {QStringLiteral("--plain-webdav")}));
        const QStringList trust = tls ? QStringList{QStringLiteral("--trust")} : QStringList();
        const QString files = QStringLiteral("/remote.php/dav/files/anna/");

        // First sync: everything comes down.
        CmdResult run = sync(server.url(), trust);
        QVERIFY2(run.succeeded(), run.err);
        QCOMPARE(listing(localFolder()), serverFiles(server));
        QCOMPARE(listing(localFolder()).size(), 4);
        QStringList requests = server.takeRequests();
        QVERIFY2(contains(requests, QStringLiteral("GET /status.php 200")),
                 qPrintable(requests.join('\n')));
        QVERIFY(contains(requests, QStringLiteral("GET /ocs/v1.php/cloud/capabilities 200")));
        QVERIFY(contains(requests, QStringLiteral("GET /ocs/v1.php/cloud/user 200")));
        QVERIFY(contains(requests,
                         QStringLiteral("GET ") + files + QStringLiteral("docs/notes.md 200")));

        // Local changes go up: an edit, a new file, a removal.
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("local/readme.txt")), "hello\nedited\n"));
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("local/docs/new.txt")), "new\n"));
        QVERIFY(QFile::remove(path(QStringLiteral("local/old.txt"))));
        run = sync(server.url(), trust);
        QVERIFY2(run.succeeded(), run.err);
        QCOMPARE(serverFiles(server),
                 QStringList({QStringLiteral("docs/"), QStringLiteral("docs/new.txt=new\n"),
                              QStringLiteral("docs/notes.md=notes\n"),
                              QStringLiteral("readme.txt=hello\nedited\n")}));
        requests = server.takeRequests();
        QVERIFY2(
            contains(requests, QStringLiteral("PUT ") + files + QStringLiteral("readme.txt 204")),
            qPrintable(requests.join('\n')));
        QVERIFY(contains(requests,
                         QStringLiteral("PUT ") + files + QStringLiteral("docs/new.txt 201")));
        QVERIFY(
            contains(requests, QStringLiteral("DELETE ") + files + QStringLiteral("old.txt 204")));

        // Changes on the server come down.
        QCOMPARE(changeOnServer(server, "PUT", QStringLiteral("docs/notes.md"), "changed\n"), 204);
        QCOMPARE(changeOnServer(server, "PUT", QStringLiteral("fromserver.txt"), "hi\n"), 201);
        QCOMPARE(changeOnServer(server, "DELETE", QStringLiteral("docs/new.txt")), 204);
        server.takeRequests();
        run = sync(server.url(), trust);
        QVERIFY2(run.succeeded(), run.err);
        QCOMPARE(listing(localFolder()),
                 QStringList({QStringLiteral("docs/"), QStringLiteral("docs/notes.md=changed\n"),
                              QStringLiteral("fromserver.txt=hi\n"),
                              QStringLiteral("readme.txt=hello\nedited\n")}));
        requests = server.takeRequests();
        QVERIFY(contains(requests,
                         QStringLiteral("GET ") + files + QStringLiteral("docs/notes.md 200")));

        // Nothing changed: nothing moves.
        run = sync(server.url(), trust);
        QVERIFY2(run.succeeded(), run.err);
        for (const QString &request : server.takeRequests()) {
            QVERIFY2(!request.startsWith(QLatin1String("PUT "))
                         && !request.startsWith(QLatin1String("DELETE "))
                         && !request.startsWith(QLatin1String("GET ") + files),
                     qPrintable(request));
        }
        QCOMPARE(listing(localFolder()), serverFiles(server));
    }

    // The server stopped and started again on its folder, as a real server is: files keep
    // their ETags, so nothing comes down again, and a local edit made meanwhile goes up as an
    // edit, not as a conflict with a server change that never happened.
    void testServerRestartedOnItsFolder()
    {
        const QStringList plain{QStringLiteral("--plain-webdav")};
        auto server = std::make_unique<ServerProgram>();
        QVERIFY(server->start(serverFolder(), false, plain));
        const quint16 port = server->port();
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("local/docs/mine.txt")), "mine\n"));
        CmdResult run = sync(server->url());
        QVERIFY2(run.succeeded(), run.err);
        QCOMPARE(listing(localFolder()), listing(serverFolder()));
        QVERIFY(server->stop());

        QVERIFY(TestUtils::writeFile(path(QStringLiteral("local/readme.txt")), "hello\nedited\n"));
        server = std::make_unique<ServerProgram>();
        // The same address, or the client would take it for another server.
        QVERIFY(server->start(serverFolder(), false, plain, port));
        run = sync(server->url());
        QVERIFY2(run.succeeded(), run.err);
        const QString files = QStringLiteral("/remote.php/dav/files/anna/");
        const QStringList requests = server->takeRequests();
        QVERIFY2(
            contains(requests, QStringLiteral("PUT ") + files + QStringLiteral("readme.txt 204")),
            qPrintable(requests.join('\n')));
        for (const QString &request : requests)
            QVERIFY2(!request.startsWith(QLatin1String("GET ") + files), qPrintable(request));
        QCOMPARE(
            listing(localFolder()),
            QStringList({QStringLiteral("docs/"), QStringLiteral("docs/mine.txt=mine\n"),
                         QStringLiteral("docs/notes.md=notes\n"), QStringLiteral("old.txt=old\n"),
                         QStringLiteral("readme.txt=hello\nedited\n")}));
        QCOMPARE(listing(serverFolder()), listing(localFolder()));
    }

    // A self-signed certificate without --trust: the first request fails, nothing is synced.
    void testHttpsUntrusted()
    {
        ServerProgram server;
        QVERIFY(server.start(serverFolder(), true));
        const CmdResult run = sync(server.url());
        QVERIFY(run.finished);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray("Error connecting to server for status\n"));
        QVERIFY(listing(localFolder()).isEmpty());
        const QStringList requests = server.takeRequests();
        QVERIFY2(requests.isEmpty(), qPrintable(requests.join(QLatin1Char('\n'))));

        // The trust of one run is not kept for the next.
        const CmdResult trusted = sync(server.url(), {QStringLiteral("--trust")});
        QVERIFY2(trusted.succeeded(),
                 qPrintable(QStringLiteral("finished %1, exit code %2: %3")
                                .arg(trusted.finished)
                                .arg(trusted.exitCode)
                                .arg(QString::fromLocal8Bit(trusted.out + trusted.err))));
        QCOMPARE(sync(server.url()).exitCode, 1);
    }

    void testLogins_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("netrc");
        QTest::addColumn<bool>("netrcPrivate");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");

        const QString port = QStringLiteral("%PORT%");
        const QStringList quiet{QStringLiteral("-s"), QStringLiteral("--non-interactive")};
        const QStringList options
            = quiet + QStringList{QStringLiteral("-u"), user, QStringLiteral("-p"), password};
        const QStringList wrong = quiet
            + QStringList{QStringLiteral("-u"), user, QStringLiteral("-p"), QStringLiteral("bad")};
        const QByteArray refused("Error connecting to server\n");
        const QByteArray machine = "machine 127.0.0.1\n\tlogin anna\n\tpassword Pa55-e2e-w0rd\n";

        QTest::newRow("options") << options << QByteArray() << QByteArray() << true << 0
                                 << QByteArray();
        QTest::newRow("wrong password")
            << wrong << QByteArray() << QByteArray() << true << 1 << refused;
        QTest::newRow("login in the URL")
            << (quiet + QStringList{QStringLiteral("@userinfo")}) << QByteArray() << QByteArray()
            << true << 0 << QByteArray();
        QTest::newRow("non-interactive without a password")
            << (quiet + QStringList{QStringLiteral("-u"), user}) << QByteArray() << QByteArray()
            << true << 1 << refused;
        QTest::newRow("asked on the console")
            << QStringList{QStringLiteral("-s")} << QByteArray("anna\nPa55-e2e-w0rd\n")
            << QByteArray() << true << 0
            << QByteArray("Please enter username: Password for account with username anna: ");
        QTest::newRow("netrc machine entry")
            << (quiet + QStringList{QStringLiteral("-n")}) << QByteArray() << machine << true << 0
            << QByteArray();
        QTest::newRow("netrc default entry")
            << (quiet + QStringList{QStringLiteral("-n")}) << QByteArray()
            << QByteArray("machine elsewhere login x password y\ndefault login anna password "
                          "Pa55-e2e-w0rd")
            << true << 0 << QByteArray();
        QTest::newRow("netrc wins over the options")
            << (options + QStringList{QStringLiteral("-n")}) << QByteArray()
            << QByteArray("machine 127.0.0.1 login anna password bad") << true << 1 << refused;
        QTest::newRow("netrc without this host empties the login")
            << (options + QStringList{QStringLiteral("-n")}) << QByteArray()
            << QByteArray("machine elsewhere login anna password Pa55-e2e-w0rd") << true << 1
            << refused;
        QTest::newRow("netrc others may read is not used")
            << (wrong + QStringList{QStringLiteral("-n")}) << QByteArray() << machine << false << 1
            << refused;
        QTest::newRow("netrc missing keeps the options")
            << (options + QStringList{QStringLiteral("-n")}) << QByteArray() << QByteArray() << true
            << 0 << QByteArray();
    }

    void testLogins()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, netrc);
        QFETCH(bool, netrcPrivate);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);

        if (!netrc.isEmpty()) {
            writeNetrc(netrc,
                       netrcPrivate ? QFile::ReadOwner | QFile::WriteOwner
                                    : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                               | QFile::ReadOther);
        }
        ServerProgram server;
        QVERIFY(server.start(serverFolder(), false));
        QString url = server.url();
        if (args.removeOne(QStringLiteral("@userinfo")))
            url.replace(QLatin1String("://"), QStringLiteral("://anna:Pa55-e2e-w0rd@"));

        const CmdResult run = runCmd(args + QStringList{localFolder(), url}, input);
        QVERIFY(run.finished);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.out, out);
        const QStringList requests = server.takeRequests();
        if (exitCode == 0) {
            QCOMPARE(listing(localFolder()), serverFiles(server));
        } else {
            QVERIFY(listing(localFolder()).isEmpty());
            QVERIFY2(contains(requests, QStringLiteral("GET /ocs/v1.php/cloud/capabilities 401")),
                     qPrintable(requests.join('\n')));
        }
        // Typed passwords are not echoed by the program.
        QVERIFY(!run.out.contains(password.toUtf8()));
    }

    // Whatever way the password comes, not even the most verbose log shows it.
    void testPasswordNotLogged_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("inUrl");

        QTest::newRow("option") << QStringList{QStringLiteral("-u"), user, QStringLiteral("-p"),
                                               password}
                                << false;
        QTest::newRow("URL") << QStringList() << true;
    }

    void testPasswordNotLogged()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, inUrl);

        ServerProgram server;
        QVERIFY(server.start(serverFolder(), false));
        QString url = server.url();
        if (inUrl)
            url.replace(QLatin1String("://"),
                        QLatin1String("://anna:") + password + QLatin1Char('@'));
        const CmdResult run
            = runCmd(QStringList{QStringLiteral("--logdebug"), QStringLiteral("--non-interactive")}
                     + args + QStringList{localFolder(), url});
        QVERIFY2(run.succeeded(), run.err.right(2000));
        QCOMPARE(listing(localFolder()), serverFiles(server));
        QVERIFY(run.out.contains("Server capabilities"));
        QVERIFY(!run.out.contains(password.toUtf8()));
        QVERIFY(!run.err.contains(password.toUtf8()));
        const QByteArray basic = QByteArray(user.toUtf8() + ':' + password.toUtf8()).toBase64();
        QVERIFY(!run.out.contains(basic) && !run.err.contains(basic));
    }

    // A new file in a server folder that takes none: the console answers the engine's
    // question itself, the run ends, the file stays here and the run counts as failed.
    void testNewFileInReadOnlyFolder()
    {
        ServerProgram server;
        QVERIFY(server.start(serverFolder(), false,
                             {QStringLiteral("--read-only"), QStringLiteral("docs")}));
        QVERIFY(sync(server.url()).succeeded());
        // The client keeps the folder read-only here as well; the user makes it writable.
        QVERIFY(QFile::setPermissions(path(QStringLiteral("local/docs")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ExeOwner));
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("local/docs/mine.txt")), "mine\n"));
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("local/elsewhere.txt")), "else\n"));

        const CmdResult run = sync(server.url());
        QVERIFY2(run.finished, "Tavrelcmd waited for an answer");
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(TestUtils::readFile(path(QStringLiteral("local/docs/mine.txt"))),
                 QByteArray("mine\n"));
        QVERIFY(!QFile::exists(path(QStringLiteral("server/docs/mine.txt"))));
        QCOMPARE(TestUtils::readFile(path(QStringLiteral("server/elsewhere.txt"))),
                 QByteArray("else\n"));
    }

    // A server without the vendor extensions (as Apache's mod_dav answers: no file ids or
    // permissions listed, no ETag for an upload) cannot be synchronised with: the run ends with
    // one error that says what the server lacks, not with a warning per file, and transfers
    // nothing.
    void testBareWebDavServer()
    {
        ServerProgram server;
        QVERIFY(server.start(serverFolder(), false, {QStringLiteral("--bare-webdav")}));
        for (const char *name : {"local/mine.txt", "local/other.txt", "local/sub/deep.txt"})
            QVERIFY(TestUtils::writeFile(path(QLatin1String(name)), "mine\n"));
        const QStringList localBefore = listing(localFolder());
        const QStringList serverBefore = serverFiles(server);
        server.takeRequests();

        const CmdResult run
            = runCmd({QStringLiteral("--non-interactive"), QStringLiteral("-u"), user,
                      QStringLiteral("-p"), password, localFolder(), server.url()});
        QVERIFY(run.finished);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        const QByteArray error = "Sync error: \"The server reports no file ids and no permissions, "
                                 "which synchronisation needs: it offers plain WebDAV only.\"";
        QCOMPARE(run.err.count(error), 1);
        QVERIFY2(!run.err.contains("Could not complete propagation"), run.err.right(3000));
        QVERIFY2(!run.err.contains("acknowledge"), run.err.right(3000));
        const QStringList requests = server.takeRequests();
        for (const QString &request : requests)
            QVERIFY2(request.startsWith(QLatin1String("GET /status.php"))
                         || request.startsWith(QLatin1String("GET /ocs/"))
                         || request.startsWith(QLatin1String("PROPFIND ")),
                     qPrintable(request));
        QCOMPARE(listing(localFolder()), localBefore);
        QCOMPARE(serverFiles(server), serverBefore);
    }

    // A server whose status says it is in maintenance mode is not synced against.
    void testServerInMaintenance()
    {
        ServerProgram server;
        QVERIFY(server.start(serverFolder(), false, {QStringLiteral("--maintenance")}));
        const CmdResult run = sync(server.url());
        QVERIFY(run.finished);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray("Server is in maintenance mode\n"));
        QVERIFY(listing(localFolder()).isEmpty());
        QCOMPARE(server.takeRequests(), QStringList{QStringLiteral("GET /status.php 200")});
    }

    void testServerDown()
    {
        const CmdResult run = sync(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        QVERIFY(run.finished);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray("Error connecting to server for status\n"));
    }

    void testServerUrlForms_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("exitCode");

        QTest::newRow("trailing slash") << "http://127.0.0.1:%1/" << 0;
        QTest::newRow("tessel scheme") << "tessel://127.0.0.1:%1" << 0;
        QTest::newRow("WebDAV URL") << "http://127.0.0.1:%1/remote.php/dav/files/anna" << 1;
        QTest::newRow("WebDAV URL, any case") << "http://127.0.0.1:%1/remote.php/WEBDAV" << 1;
    }

    void testServerUrlForms()
    {
        QFETCH(QString, form);
        QFETCH(int, exitCode);

        ServerProgram server;
        QVERIFY(server.start(serverFolder(), false));
        const CmdResult run = sync(form.arg(server.port()));
        QVERIFY(run.finished);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, exitCode);
        if (exitCode == 0) {
            QCOMPARE(listing(localFolder()), serverFiles(server));
        } else {
            QCOMPARE(run.err,
                     QByteArray("Error! Please specify only the base URL of your host with "
                                "username and password. Example:\n"
                                "https://username:password@cloud.example.com\n"));
            // Refused before anything is sent.
            QVERIFY(server.takeRequests().isEmpty());
        }
    }

    // A run that asks for another one is followed by at most --max-sync-retries more. A file
    // dated a few seconds ahead counts as still being written: its upload waits and asks for
    // a further run, every time.
    void testRestarts_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("runs");

        QTest::newRow("default") << QStringList() << 4;
        QTest::newRow("none") << QStringList{QStringLiteral("--max-sync-retries"),
                                             QStringLiteral("0")}
                              << 1;
        QTest::newRow("one") << QStringList{QStringLiteral("--max-sync-retries"),
                                            QStringLiteral("1")}
                             << 2;
    }

    void testRestarts()
    {
        QFETCH(QStringList, args);
        QFETCH(int, runs);

        ServerProgram server;
        QVERIFY(server.start(serverFolder(), false));
        QVERIFY(sync(server.url()).succeeded());
        server.takeRequests();

        const QString file = path(QStringLiteral("local/ahead.txt"));
        QVERIFY(TestUtils::writeFile(file, "ahead"));
        QFile ahead(file);
        QVERIFY(ahead.open(QIODevice::ReadWrite));
        QVERIFY(ahead.setFileTime(QDateTime::currentDateTimeUtc().addSecs(9),
                                  QFileDevice::FileModificationTime));
        ahead.close();

        const CmdResult run
            = runCmd(QStringList{QStringLiteral("--non-interactive"), QStringLiteral("-u"), user,
                                 QStringLiteral("-p"), password}
                     + args + QStringList{localFolder(), server.url()});
        QVERIFY(run.finished);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        const QByteArray warning = "Another sync is needed, but not done because restart count "
                                   "is exceeded "
            + QByteArray::number(runs - 1);
        QVERIFY2(run.err.contains(warning), run.err.right(2000));
        const QStringList requests = server.takeRequests();
        QCOMPARE(requests.count(QStringLiteral("GET /status.php 200")), 1);
        QCOMPARE(requests.count(QStringLiteral("PROPFIND /remote.php/dav/files/anna/ 207")), runs);
        QVERIFY(!QFile::exists(path(QStringLiteral("server/ahead.txt"))));
    }

    // Folders on the list stay on the server; taking one off the list brings it down.
    void testUnsyncedFolders()
    {
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("server/photos/a.jpg")), "jpg"));
        ServerProgram server;
        QVERIFY(server.start(serverFolder(), false));
        const QString list = path(QStringLiteral("unsynced.lst"));
        const QStringList withList{QStringLiteral("--unsyncedfolders"), list};

        QVERIFY(TestUtils::writeFile(list, "# left out\nphotos\n"));
        QVERIFY(sync(server.url(), withList).succeeded());
        QCOMPARE(
            listing(localFolder()),
            QStringList({QStringLiteral("docs/"), QStringLiteral("docs/notes.md=notes\n"),
                         QStringLiteral("old.txt=old\n"), QStringLiteral("readme.txt=hello\n")}));
        QVERIFY(!server.takeRequests().contains(
            QStringLiteral("PROPFIND /remote.php/dav/files/anna/photos 207")));

        // A list that names nothing leaves the stored one as it was.
        QVERIFY(TestUtils::writeFile(list, "\n"));
        QVERIFY(sync(server.url(), withList).succeeded());
        QVERIFY(!QFile::exists(path(QStringLiteral("local/photos"))));

        QVERIFY(TestUtils::writeFile(list, "docs/\n"));
        QVERIFY(sync(server.url(), withList).succeeded());
        QVERIFY(QFile::exists(path(QStringLiteral("local/photos/a.jpg"))));

        // A list that cannot be read is logged and the run goes on.
        const CmdResult run
            = runCmd({QStringLiteral("--non-interactive"), QStringLiteral("-u"), user,
                      QStringLiteral("-p"), password, QStringLiteral("--unsyncedfolders"),
                      path(QStringLiteral("missing.lst")), localFolder(), server.url()});
        QVERIFY(run.succeeded());
        QVERIFY(run.err.contains("Could not open file containing the list of unsynced folders: "));
    }

    // The list given with --exclude applies to the whole folder, wherever it is stored.
    void testExcludeList()
    {
        ServerProgram server;
        QVERIFY(server.start(serverFolder(), false));
        const QString list = path(QStringLiteral("elsewhere/my-excludes.lst"));
        QVERIFY(TestUtils::writeFile(list, "*.tmp\nbuild/\n"));
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("local/scratch.tmp")), "x"));
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("local/build/out.o")), "x"));
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("local/docs/keep.txt")), "keep"));

        QVERIFY(sync(server.url(), {QStringLiteral("--exclude"), list}).succeeded());
        QVERIFY(QFile::exists(path(QStringLiteral("server/docs/keep.txt"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("server/scratch.tmp"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("server/build"))));
        // The system list beside the program still counts.
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("local/.~lock.doc#")), "x"));
        QVERIFY(sync(server.url(), {QStringLiteral("--exclude"), list}).succeeded());
        QVERIFY(!QFile::exists(path(QStringLiteral("server/.~lock.doc#"))));

        // A list that is not there ends the program before anything is synchronised.
        QVERIFY(TestUtils::writeFile(path(QStringLiteral("local/late.txt")), "x"));
        const CmdResult run
            = runCmd({QStringLiteral("--non-interactive"), QStringLiteral("-u"), user,
                      QStringLiteral("-p"), password, QStringLiteral("--exclude"),
                      path(QStringLiteral("missing.lst")), localFolder(), server.url()});
        QVERIFY(run.finished);
        QVERIFY(!run.succeeded());
        QVERIFY(run.err.contains("Cannot load system exclude list or list supplied via --exclude"));
        QVERIFY(!QFile::exists(path(QStringLiteral("server/late.txt"))));
    }

    // Without the system list beside the program only a list given with --exclude will do.
    void testNoSystemExcludeList()
    {
        const QString program = path(QStringLiteral("bin/Tavrelcmd"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("bin"))));
        QVERIFY(QFile::copy(binary("Tavrelcmd"), program));
        ServerProgram server;
        QVERIFY(server.start(serverFolder(), false));
        const QStringList login{QStringLiteral("--non-interactive"), QStringLiteral("-u"), user,
                                QStringLiteral("-p"), password};

        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.setWorkingDirectory(_dir->path());
        process.start(program, login + QStringList{localFolder(), server.url()});
        QVERIFY(process.waitForFinished(30000));
        QVERIFY(process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0);
        QVERIFY(process.readAllStandardError().contains(
            "Cannot load system exclude list or list supplied via --exclude"));
        QVERIFY(listing(localFolder()).isEmpty());

        const QString list = path(QStringLiteral("only.lst"));
        QVERIFY(TestUtils::writeFile(list, "old.txt\n"));
        process.start(
            program,
            login + QStringList{QStringLiteral("--exclude"), list, localFolder(), server.url()});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(QFile::exists(path(QStringLiteral("local/readme.txt"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("local/old.txt"))));
    }

    // Requests go through the proxy given with --httpproxy; a value not of the form
    // scheme:host:port ends the program.
    void testProxy()
    {
        QTcpServer proxy;
        QVERIFY(proxy.listen(QHostAddress::LocalHost));
        QByteArrayList requestLines;
        QObject::connect(&proxy, &QTcpServer::newConnection, [&] {
            QTcpSocket *socket = proxy.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&requestLines, socket] {
                if (!socket->canReadLine())
                    return;
                requestLines.append(socket->readLine().trimmed());
                socket->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        });

        // Requests to loopback never take a proxy; a name that nothing resolves must.
        const QString target = QStringLiteral("http://tavrel-proxied.invalid");
        CmdResult run = sync(target,
                             {QStringLiteral("--httpproxy"),
                              QStringLiteral("http://127.0.0.1:%1").arg(proxy.serverPort())});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray("Error connecting to server for status\n"));
        QVERIFY(!requestLines.isEmpty());
        QVERIFY2(
            requestLines.first().startsWith(QByteArray("GET " + target.toUtf8() + "/status.php")),
            requestLines.first());

        run = runCmd({QStringLiteral("--non-interactive"), QStringLiteral("--httpproxy"),
                      QStringLiteral("127.0.0.1:3128"), localFolder(), target});
        QVERIFY(run.finished);
        QVERIFY(!run.succeeded());
        QVERIFY(run.err.contains("Could not read httpproxy. The proxy should have the format "
                                 "\"http://hostname:port\"."));
        QVERIFY(run.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestE2eCmd)
#include "teste2ecmd.moc"
