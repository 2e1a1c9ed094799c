// The desktop program Tavrel as a user starts it: the real program in child processes under
// the offscreen platform, each test in a session of its own (home, data and runtime folders).
// Covered: help, version and command-line errors; a second start that forwards its command
// line or asks for the main window; peers that say nothing or lie; quitting and starting
// after a crash; the move of an old configuration folder and the configuration version check;
// the log set-up and the translation chosen. Against the test server in this process: what a
// failed account set-up says on the terminal, and one that did not get the Cloud Files mode of
// virtual files, the requests of a start, and quitting while a question is open.
#include "fakehttpserver.h"
#include "fakeserverhandler.h"
#include "qtlocalpeer.h"
#include "qtsingleapplication.h"
#include "testcertificate.h"
#include "testutils.h"

#include <QDir>
#include <QDirIterator>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char appIdC[] = "Tavrel";

struct Finished
{
    int exitCode = -1000;
    QByteArray out;
    QByteArray err;
};

// One user session: its own home, data, configuration and runtime folders.
class Session
{
public:
    Session()
    {
        QDir().mkpath(home());
        QDir().mkpath(runtime());
        ::chmod(QFile::encodeName(runtime()).constData(), 0700);
    }
    ~Session()
    {
        for (QProcess *process : std::as_const(_running)) {
            process->kill();
            process->waitForFinished(5000);
            delete process;
        }
    }

    QString home() const { return _dir.filePath(QStringLiteral("home")); }
    QString runtime() const { return _dir.filePath(QStringLiteral("runtime")); }
    QString dataHome() const { return home() + QStringLiteral("/.local/share"); }
    QString configFolder() const { return dataHome() + QStringLiteral("/Tavrel"); }
    QString configFile() const { return configFolder() + QStringLiteral("/Tavrel.cfg"); }
    QString path(const QString &name) const { return _dir.filePath(name); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("TESSEL_PLATFORM_ROOT"),
                   _dir.filePath(QStringLiteral("platform")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("LANGUAGE"));
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        env.remove(QStringLiteral("QT_LOGGING_TO_CONSOLE"));
        for (auto it = _extra.cbegin(); it != _extra.cend(); ++it)
            env.insert(it.key(), it.value());
        return env;
    }
    void setVariable(const QString &name, const QString &value) { _extra.insert(name, value); }
    // A program that run() starts the program with (a command and its arguments).
    void setWrapper(const QStringList &wrapper) { _wrapper = wrapper; }

    static QString program()
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/Tavrel");
    }

    // With serving, the event loop turns meanwhile (for a test server in this process).
    Finished run(const QStringList &arguments, int timeoutMs = 15000, bool serving = false) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(home());
        QStringList command = _wrapper + QStringList{program()} + arguments;
        process.start(command.takeFirst(), command);
        Finished result;
        if (!(serving ? waitTurning(process, timeoutMs)
                      : process.waitForFinished(int(TestUtils::timeBudgetMs(timeoutMs))))) {
            process.kill();
            process.waitForFinished();
            result.err = "did not finish in time";
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -999;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // Starts the program and waits until it listens for later starts.
    QProcess *start(const QStringList &arguments)
    {
        auto *process = new QProcess;
        process->setProcessEnvironment(environment());
        process->setWorkingDirectory(home());
        process->start(program(), arguments);
        _running.append(process);
        if (!process->waitForStarted(int(TestUtils::timeBudgetMs(5000))))
            return nullptr;
        QDeadlineTimer deadline(TestUtils::timeBudgetMs(10000));
        while (!QFile::exists(socketOf(process->processId())) && !deadline.hasExpired()) {
            if (process->state() != QProcess::Running)
                return nullptr;
            QTest::qWait(20);
        }
        return QFile::exists(socketOf(process->processId())) ? process : nullptr;
    }

    // Asks the running instance to quit, as "Tavrel --quit" does; the reason when it fails.
    bool quitRunningInstance() const
    {
        const Finished quit = run({QStringLiteral("--quit")});
        if (quit.exitCode != 0)
            qWarning() << "Tavrel --quit ended with" << quit.exitCode << quit.err;
        return quit.exitCode == 0;
    }

    // A whole start: the program comes up with the arguments and a second start makes it quit.
    int runAndQuit(const QStringList &arguments)
    {
        QProcess *process = start(arguments);
        if (!process)
            return -1000;
        if (!quitRunningInstance())
            return -1000;
        return waitForEnd(process);
    }

    // Waits for the end of a process started with start(); its exit code, or -1000.
    int waitForEnd(QProcess *process, int timeoutMs = 10000)
    {
        if (!waitTurning(*process, timeoutMs))
            return -1000;
        _running.removeAll(process);
        const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -999;
        delete process;
        return code;
    }

    QString socketOf(qint64 pid) const
    {
        return runtime() + QLatin1Char('/')
            + SharedTools::QtLocalPeer::sessionScopedName(
                   SharedTools::QtSingleApplication::peerId(QLatin1String(appIdC), pid));
    }

    QStringList runtimeEntries() const
    {
        return QDir(runtime()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    }

private:
    // Waits for the end with the event loop turning, so that a test server in this process
    // answers the program meanwhile.
    static bool waitTurning(QProcess &process, int timeoutMs)
    {
        QDeadlineTimer deadline(TestUtils::timeBudgetMs(timeoutMs));
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        return process.state() == QProcess::NotRunning;
    }

    QTemporaryDir _dir;
    QHash<QString, QString> _extra;
    QStringList _wrapper;
    QList<QProcess *> _running;
};

QByteArray fileText(const QString &path)
{
    return TestUtils::readFile(path);
}

// Waits until the file holds the text; the program flushes its log on warnings and with
// --logflush on every line.
bool waitForText(const QString &path, const QByteArray &text, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(TestUtils::timeBudgetMs(timeoutMs));
    while (!fileText(path).contains(text)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), fileText(path));
    }
    return files;
}

// The test server in this process over loopback HTTP (or HTTPS), with an app password of its
// user "admin".
class TestServer
{
public:
    explicit TestServer(const std::optional<QSslConfiguration> &tls = std::nullopt)
        : _server(&_handler)
    {
        if (tls)
            _server.setSslConfiguration(*tls);
        if (!_server.listen())
            qFatal("The test server cannot listen: %s", qPrintable(_server.errorString()));
        _appPassword = _handler.addAppPassword(QStringLiteral("admin"));
    }

    FakeServer::FakeServerHandler &handler() { return _handler; }
    QUrl url() const { return _server.url(); }
    QString appPassword() const { return _appPassword; }
    // The requests for the path (or, ending in "/", below it) since the log was last cleared.
    int count(const QByteArray &verb, const QString &path) const
    {
        int n = 0;
        const auto log = _handler.requestLog();
        for (const auto &request : log) {
            if (request.verb == verb
                && (path.endsWith(QLatin1Char('/')) ? request.path.startsWith(path)
                                                    : request.path == path))
                ++n;
        }
        return n;
    }

private:
    FakeServer::FakeServerHandler _handler;
    FakeServer::FakeHttpServer _server;
    QString _appPassword;
};

QStringList accountOptions(const QUrl &url, const QString &appPassword,
                           const QString &localFolder = {})
{
    QStringList options{QStringLiteral("--serverurl"),   url.toString(),
                        QStringLiteral("--userid"),      QStringLiteral("admin"),
                        QStringLiteral("--apppassword"), appPassword};
    if (!localFolder.isEmpty())
        options += {QStringLiteral("--localdirpath"), localFolder};
    return options;
}

bool waitForFiles(const QString &folder, const QStringList &names, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(TestUtils::timeBudgetMs(timeoutMs));
    for (;;) {
        const bool all = std::all_of(names.cbegin(), names.cend(), [&](const QString &name) {
            return QFileInfo::exists(folder + QLatin1Char('/') + name);
        });
        if (all)
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
}

} // namespace

class TestDesktopProgram : public QObject
{
    Q_OBJECT

private slots:
    // --- answers without starting --------------------------------------------------------

    void testHelpAndVersion_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("firstLine");
        QTest::newRow("--help") << QStringList{"--help"}
                                << QByteArray("Tavrel version 3.0.0stable");
        QTest::newRow("-h") << QStringList{"-h"} << QByteArray("Tavrel version 3.0.0stable");
        // Parsing stops at the help option: what follows is never looked at.
        QTest::newRow("-h, then an unknown option")
            << QStringList{"-h", "--no-such-option"} << QByteArray("Tavrel version 3.0.0stable");
        QTest::newRow("--version")
            << QStringList{"--version"} << QByteArray("Tavrel version 3.0.0stable");
        QTest::newRow("-v") << QStringList{"-v"} << QByteArray("Tavrel version 3.0.0stable");
    }

    void testHelpAndVersion()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, firstLine);
        Session session;
        const Finished result = session.run(arguments);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.out.split('\n').first(), firstLine);
        // Nothing was set up: no log folder, nothing left in the runtime folder.
        QVERIFY(!QFileInfo::exists(session.configFolder() + QStringLiteral("/logs")));
        QCOMPARE(session.runtimeEntries(), QStringList());
    }

    void testHelpText()
    {
        Session session;
        const QList<QByteArray> lines = session.run({QStringLiteral("--help")}).out.split('\n');
        QCOMPARE(lines.size(), 28); // 3 lines of heading, 24 of options, the final newline
        QCOMPARE(lines.at(1), QByteArray("File synchronisation desktop utility."));
        QCOMPARE(lines.at(2), QByteArray());
        QCOMPARE(lines.at(3), QByteArray("Options:"));
        QCOMPARE(
            lines.at(9),
            QByteArray("  --logdir <name>            : write each sync log output in a new file"));
        QCOMPARE(lines.at(10), QByteArray("                               in folder <name>."));
        QCOMPARE(lines.at(20),
                 QByteArray("  --apppassword              : appPassword to pass when creating an "
                            "account via command-line."));
        QCOMPARE(lines.at(26),
                 QByteArray("  --reverse            : use a reverse layout direction."));
        QCOMPARE(lines.at(27), QByteArray());
    }

    void testCommandLineErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("hint");
        QTest::newRow("--logfile last")
            << QStringList{"--logfile"} << QByteArray("Log file not specified");
        QTest::newRow("--logfile before an option")
            << QStringList{"--logfile", "--logdir", "/tmp"} << QByteArray("Log file not specified");
        QTest::newRow("--logdir last")
            << QStringList{"--logdir"} << QByteArray("Log dir not specified");
        QTest::newRow("--logexpire last")
            << QStringList{"--logexpire"} << QByteArray("Log expiration not specified");
        QTest::newRow("--confdir last")
            << QStringList{"--confdir"} << QByteArray("Path for confdir not specified");
        QTest::newRow("unknown option, then -h")
            << QStringList{"--no-such-option", "-h"}
            << QByteArray("Unrecognized option '--no-such-option'");
        QTest::newRow("--overrideserverurl with ftp")
            << QStringList{"--overrideserverurl", "ftp://cloud.example.org"}
            << QByteArray("Invalid URL passed to --overrideserverurl");
        QTest::newRow("--overrideserverurl last")
            << QStringList{"--overrideserverurl"}
            << QByteArray("Invalid URL passed to --overrideserverurl");
        QTest::newRow("--overrideserverurl in capitals")
            << QStringList{"--overrideserverurl", "HTTPS://cloud.example.org"}
            << QByteArray("Invalid URL passed to --overrideserverurl");
        QTest::newRow("--overridelocaldir last")
            << QStringList{"--overridelocaldir"}
            << QByteArray("Invalid URL passed to --overridelocaldir");
        QTest::newRow("--userid followed by --serverurl")
            << QStringList{"--userid", "--serverurl", "https://cloud.example.org"}
            << QByteArray("userid not specified");
        QTest::newRow("--apppassword last")
            << QStringList{"--apppassword"} << QByteArray("apppassword not specified");
        QTest::newRow("--isvfsenabled last")
            << QStringList{"--isvfsenabled"} << QByteArray("isvfsenabled not specified");
        QTest::newRow("a case other than the option's")
            << QStringList{"--Help"} << QByteArray("Unrecognized option '--Help'");
    }

    void testCommandLineErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, hint);
        Session session;
        const Finished result = session.run(arguments);
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err, hint + "\nTry 'Tavrel --help' for more information\n");
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(session.runtimeEntries(), QStringList());
    }

    void testConfdirThatIsAFile()
    {
        Session session;
        QVERIFY(TestUtils::writeFile(session.path("plain-file"), "x"));
        const Finished result
            = session.run({QStringLiteral("--confdir"), session.path("plain-file")});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.err.startsWith("Invalid path passed to --confdir\n"));
    }

    void testOverridesAreStoredAndTheProgramEnds()
    {
        Session session;
        const Finished result = session.run(
            {QStringLiteral("--overrideserverurl"), QStringLiteral("https://cloud.example.org"),
             QStringLiteral("--overridelocaldir"), session.path("Cloud")});
        QCOMPARE(result.exitCode, 0);
        QSettings cfg(session.configFile(), QSettings::IniFormat);
        QCOMPARE(cfg.value("overrideServerUrl").toString(),
                 QStringLiteral("https://cloud.example.org"));
        QCOMPARE(cfg.value("overrideLocalDir").toString(), session.path("Cloud"));
        QCOMPARE(session.runtimeEntries(), QStringList());
    }

    void testQuitWithoutRunningInstance()
    {
        Session session;
        QElapsedTimer timer;
        timer.start();
        const Finished result = session.run({QStringLiteral("--quit")});
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(timer.elapsed() < TestUtils::timeBudgetMs(5000),
                 "the program did not quit at once");
        QCOMPARE(session.runtimeEntries(), QStringList());
    }

    // --- a second start ------------------------------------------------------------------

    // "--quit" of the running program: it ends, and the second start prints nothing that reads
    // like a failure; its log line stays off the terminal.
    void testQuitTheRunningInstance()
    {
        Session session;
        const QString log = session.path("first.log");
        QProcess *first = session.start({"--logfile", log, "--logflush"});
        QVERIFY(first);
        const Finished quit = session.run({QStringLiteral("--quit")});
        QCOMPARE(quit.exitCode, 0);
        QVERIFY2(quit.err.isEmpty(), quit.err.constData());
        QVERIFY2(quit.out.isEmpty(), quit.out.constData());
        QCOMPARE(session.waitForEnd(first), 0);
        QCOMPARE(session.runtimeEntries(), QStringList());
    }

    void testSecondStartForwardsItsCommandLine_data()
    {
        QTest::addColumn<QString>("logName");
        QTest::newRow("plain name") << "second.log";
        QTest::newRow("name with a bar") << "one|two.log";
        QTest::newRow("name with an escape look-alike") << "one%7Ctwo %25.log";
        QTest::newRow("non-ASCII name") << "ログ.log";
    }

    void testSecondStartForwardsItsCommandLine()
    {
        QFETCH(QString, logName);
        Session session;
        const QString firstLog = session.path("first.log");
        QProcess *first = session.start({"--logfile", firstLog, "--logflush"});
        QVERIFY(first);

        // The running instance takes the forwarded --logfile: its log moves to that file.
        const QString secondLog = session.path(logName);
        const Finished second = session.run({"--logfile", secondLog});
        QCOMPARE(second.exitCode, 0);
        // A hand-over that worked says nothing on the terminal.
        QVERIFY2(second.err.isEmpty(), second.err.constData());
        QVERIFY(waitForText(secondLog, "##################"));
        QVERIFY(!fileText(firstLog).contains("Ignoring the rest"));

        QVERIFY(session.quitRunningInstance());
        QCOMPARE(session.waitForEnd(first), 0);
        QCOMPARE(session.runtimeEntries(), QStringList());
    }

    void testSecondStartWithoutArguments()
    {
        Session session;
        const QString log = session.path("first.log");
        QProcess *first = session.start({"--logfile", log, "--logflush"});
        QVERIFY(first);

        // In the background a second start has nothing to say.
        QCOMPARE(session.run({"--background"}).exitCode, 0);
        // Otherwise it asks for the main window; so soon after the first start that counts as
        // a double start.
        QCOMPARE(session.run({}).exitCode, 0);
        QVERIFY(waitForText(log, "Ignoring MSG_SHOWMAINDIALOG, possibly double-invocation"));
        QCOMPARE(fileText(log).count("Running for"), 1);

        QVERIFY(session.quitRunningInstance());
        QCOMPARE(session.waitForEnd(first), 0);
    }

    // A second start's command line that does not parse in the running instance (here: a
    // folder for --confdir that is a file by now) is refused there; the instance goes on.
    void testForwardedErrorLeavesTheInstanceRunning()
    {
        Session session;
        const QString log = session.path("first.log");
        QProcess *first = session.start({"--logfile", log, "--logflush"});
        QVERIFY(first);
        QVERIFY(TestUtils::writeFile(session.path("plain-file"), "x"));

        QLocalSocket socket;
        socket.connectToServer(session.socketOf(first->processId()));
        QVERIFY(socket.waitForConnected(2000));
        const QByteArray message = "MSG_PARSEOPTIONS:/usr/bin/Tavrel|--confdir|"
            + QFile::encodeName(session.path("plain-file"));
        socket.write(TestUtils::lengthPrefixed(quint32(message.size()), message));
        QVERIFY(socket.waitForReadyRead(int(TestUtils::timeBudgetMs(5000))));
        QCOMPARE(socket.readAll(), QByteArray("ack"));
        QVERIFY(waitForText(log,
                            "Ignoring the rest of a forwarded command line: Invalid path "
                            "passed to --confdir"));
        QCOMPARE(first->state(), QProcess::Running);

        QVERIFY(session.quitRunningInstance());
        QCOMPARE(session.waitForEnd(first), 0);
    }

    // A peer that connects and says nothing, or announces more than it sends, holds up
    // neither the running instance nor a second start.
    void testSilentAndLyingPeers()
    {
        Session session;
        const QString log = session.path("first.log");
        QProcess *first = session.start({"--logfile", log, "--logflush"});
        QVERIFY(first);
        const QString socketPath = session.socketOf(first->processId());

        QLocalSocket silent;
        silent.connectToServer(socketPath);
        QVERIFY(silent.waitForConnected(2000));
        QLocalSocket liar;
        liar.connectToServer(socketPath);
        QVERIFY(liar.waitForConnected(2000));
        liar.write(
            TestUtils::lengthPrefixed(0xfffffff0u, "MSG_PARSEOPTIONS:/usr/bin/Tavrel|--quit"));
        QVERIFY(liar.waitForBytesWritten(2000));

        QElapsedTimer timer;
        timer.start();
        const QString secondLog = session.path("second.log");
        QCOMPARE(session.run({"--logfile", secondLog}).exitCode, 0);
        QVERIFY(timer.elapsed() < TestUtils::timeBudgetMs(5000));
        QVERIFY(waitForText(secondLog, "##################"));

        // The liar is dropped at once, the silent one after a while; neither message counts.
        QVERIFY(liar.waitForDisconnected(int(TestUtils::timeBudgetMs(5000))));
        QVERIFY(silent.waitForDisconnected(int(TestUtils::timeBudgetMs(10000))));
        // Whichever log was open then has the reasons.
        QTRY_VERIFY(
            QByteArray(fileText(log) + fileText(secondLog)).contains("announced 4294967280 bytes"));
        QTRY_VERIFY(QByteArray(fileText(log) + fileText(secondLog)).contains("no data within"));
        QCOMPARE(first->state(), QProcess::Running);

        QVERIFY(session.quitRunningInstance());
        QCOMPARE(session.waitForEnd(first), 0);
    }

    // On Xfce the program looks for the tray for half a minute; meanwhile it answers.
    void testWaitForTheTrayBlocksNothing()
    {
        Session session;
        session.setVariable(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("XFCE"));
        const QString log = session.path("first.log");
        QProcess *first = session.start({"--logfile", log, "--logflush"});
        QVERIFY(first);
        QVERIFY(waitForText(log, "System tray is not available, waiting..."));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(session.quitRunningInstance());
        QCOMPARE(session.waitForEnd(first), 0);
        QVERIFY(timer.elapsed() < TestUtils::timeBudgetMs(10000));
        QVERIFY(!fileText(log).contains("System tray unavailable (xfce)"));
    }

    void testInstanceThatDoesNotAnswer()
    {
        Session session;
        const QString log = session.path("first.log");
        QProcess *first = session.start({"--logfile", log, "--logflush"});
        QVERIFY(first);
        // Stopped once it runs (not while it holds the instance table's lock).
        QVERIFY(waitForText(log, "System tray is not available, waiting..."));
        ::kill(pid_t(first->processId()), SIGSTOP);
        const Finished second = session.run({"--logdebug"});
        ::kill(pid_t(first->processId()), SIGCONT);
        QCOMPARE(second.exitCode, 255); // -1
        // One that failed says so, and only that.
        QVERIFY2(second.err.contains("was not acknowledged"), second.err.constData());
        QVERIFY(!second.err.contains("Already running"));

        QVERIFY(session.quitRunningInstance());
        QCOMPARE(session.waitForEnd(first), 0);
    }

    void testStartAfterACrash()
    {
        Session session;
        const QString crashedLog = session.path("crashed.log");
        QProcess *crashed = session.start({"--logfile", crashedLog, "--logflush"});
        QVERIFY(crashed);
        // Killed once it runs. (Killed in the moment it writes its settings, it would leave the
        // settings' lock file empty, and the next start would wait for the toolkit to find it
        // stale.)
        QVERIFY(waitForText(crashedLog, "System tray is not available, waiting..."));
        crashed->kill();
        QCOMPARE(session.waitForEnd(crashed), -999);
        // What the dead instance left: its socket, its lock file and the instance table.
        QVERIFY(!session.runtimeEntries().isEmpty());

        const QString log = session.path("next.log");
        QProcess *next = session.start({"--logfile", log, "--logflush"});
        QVERIFY(next);
        QVERIFY(waitForText(log, "##################"));
        QVERIFY(!fileText(log).contains("Already running"));

        QVERIFY(session.quitRunningInstance());
        QCOMPARE(session.waitForEnd(next), 0);
        // The last instance to end tidies up after the dead one too.
        QCOMPARE(session.runtimeEntries(), QStringList());
    }

    // --- configuration folder and version -------------------------------------------------

    void testOldConfigFolderMoves_data()
    {
        QTest::addColumn<QString>("layout");
        // Only the old folder: it becomes the configuration folder.
        QTest::newRow("old folder only") << "old";
        // The configuration folder exists without a configuration file: the plain files move
        // one by one; a sub-folder and a file whose name is taken stay behind.
        QTest::newRow("both folders") << "both";
        // A configuration file exists: nothing moves.
        QTest::newRow("configuration file present") << "current";
    }

    void testOldConfigFolderMoves()
    {
        QFETCH(QString, layout);
        Session session;
        const QString oldFolder = session.dataHome() + QStringLiteral("/data/Tavrel");
        QVERIFY(TestUtils::writeFile(oldFolder + "/Tavrel.cfg",
                                     "[General]\nclientVersion=3.0.0stable\nold=1\n"));
        QVERIFY(TestUtils::writeFile(oldFolder + "/sync-exclude.lst", "*.tmp\n"));
        QVERIFY(TestUtils::writeFile(oldFolder + "/cookies0.db", "cookies"));
        QVERIFY(TestUtils::writeFile(oldFolder + "/logs/old.log", "old log"));
        if (layout == QLatin1String("both"))
            QVERIFY(TestUtils::writeFile(session.configFolder() + "/cookies0.db", "newer cookies"));
        if (layout == QLatin1String("current"))
            QVERIFY(TestUtils::writeFile(session.configFile(),
                                         "[General]\nclientVersion=3.0.0stable\ncurrent=1\n"));
        const QMap<QString, QByteArray> oldFiles = filesBelow(oldFolder);
        const QMap<QString, QByteArray> presentFiles = filesBelow(session.configFolder());

        // The move comes before anything else of the start; even a start that only quits makes it.
        QVERIFY(session.quitRunningInstance());

        const QMap<QString, QByteArray> movedTo = filesBelow(session.configFolder());
        const QMap<QString, QByteArray> leftIn = filesBelow(oldFolder);
        if (layout == QLatin1String("old")) {
            QVERIFY(!QFileInfo::exists(oldFolder));
            QCOMPARE(movedTo, oldFiles);
        } else if (layout == QLatin1String("both")) {
            QCOMPARE(leftIn.keys(), (QStringList{"cookies0.db", "logs/old.log"}));
            QCOMPARE(movedTo.value("cookies0.db"), QByteArray("newer cookies"));
            QCOMPARE(movedTo.value("Tavrel.cfg"), oldFiles.value("Tavrel.cfg"));
            QCOMPARE(movedTo.value("sync-exclude.lst"), oldFiles.value("sync-exclude.lst"));
        } else {
            QCOMPARE(leftIn, oldFiles);
            QCOMPARE(movedTo, presentFiles);
        }
        // Nothing is lost: every old file is in one place or the other, as it was.
        for (auto it = oldFiles.cbegin(); it != oldFiles.cend(); ++it)
            QVERIFY(leftIn.value(it.key()) == it.value() || movedTo.value(it.key()) == it.value());
    }

    void testConfigVersionCheck_data()
    {
        QTest::addColumn<QByteArray>("stored"); // the client version in the file, empty for none
        QTest::addColumn<bool>("backedUp");
        QTest::newRow("same version") << QByteArray("3.0.0stable") << false;
        QTest::newRow("same numbers, other suffix") << QByteArray("3.0.0rc1") << false;
        QTest::newRow("older") << QByteArray("2.9.0") << true;
        QTest::newRow("newer") << QByteArray("3.1.0") << true;
        QTest::newRow("fewer numbers") << QByteArray("3.0") << true;
        QTest::newRow("none") << QByteArray() << true;
    }

    // With the backup warning at its default (off) nothing is asked: the file is backed up,
    // and the new version is stored.
    void testConfigVersionCheck()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, backedUp);
        Session session;
        const QByteArray content = "[General]\n"
            + (stored.isEmpty() ? QByteArray() : "clientVersion=" + stored + "\n") + "kept=1\n";
        QVERIFY(TestUtils::writeFile(session.configFile(), content));
        QCOMPARE(session.runAndQuit({}), 0);

        const QStringList backups
            = QDir(session.configFolder()).entryList({"Tavrel.cfg.backup_*"}, QDir::Files);
        QCOMPARE(backups.size(), backedUp ? 1 : 0);
        QSettings cfg(session.configFile(), QSettings::IniFormat);
        QCOMPARE(cfg.value("kept").toInt(), 1);
        if (!backedUp) {
            QCOMPARE(cfg.value("clientVersion").toByteArray(), stored);
            return;
        }
        QCOMPARE(cfg.value("clientVersion").toString(), QStringLiteral("3.0.0stable"));
        const QString suffix
            = stored.isEmpty() ? QString() : QStringLiteral("_") + QString::fromLatin1(stored);
        QVERIFY2(QRegularExpression(QStringLiteral("^Tavrel\\.cfg\\.backup_\\d{8}_\\d{6}")
                                    + QRegularExpression::escape(suffix) + QLatin1Char('$'))
                     .match(backups.first())
                     .hasMatch(),
                 qPrintable(backups.first()));
        // The backup holds the file as it was (with the start-at-login setting and the
        // switched-off delete prompt already written back).
        const QByteArray backup
            = fileText(session.configFolder() + QLatin1Char('/') + backups.first());
        for (const QByteArray &line : content.split('\n'))
            QVERIFY2(backup.contains(line), line.constData());
    }

    void testOtherConfigurationFilesAtAVersionChange()
    {
        Session session;
        QVERIFY(TestUtils::writeFile(session.configFile(), "[General]\nclientVersion=2.9.0\n"));
        QVERIFY(
            TestUtils::writeFile(session.configFolder() + "/legacy.cfg", "[General]\nlegacy=1\n"));
        const QString log = session.path("run.log");
        QCOMPARE(session.runAndQuit({"--logfile", log, "--logflush"}), 0);

        // Both are backed up; the other file cannot take the configuration file's name.
        const QDir folder(session.configFolder());
        QCOMPARE(folder.entryList({"Tavrel.cfg.backup_*_2.9.0"}, QDir::Files).size(), 1);
        QCOMPARE(folder.entryList({"legacy.cfg.backup_*_2.9.0"}, QDir::Files).size(), 1);
        QVERIFY(QFileInfo::exists(session.configFolder() + "/legacy.cfg"));
        QVERIFY(fileText(log).contains("Failed to rename configuration file from"));
    }

    // --- logging and translations ------------------------------------------------------------

    void testLogFolderAndWhatIsLogged()
    {
        Session session;
        const QString logDir = session.path("logs");
        // The account options start an account set-up, which ends the program once the server
        // answered: this one takes the request and never answers, so the program runs on.
        QTcpServer silentServer;
        QVERIFY(silentServer.listen(QHostAddress::LocalHost));
        const QString serverUrl
            = QStringLiteral("http://127.0.0.1:%1").arg(silentServer.serverPort());
        QProcess *first
            = session.start({"--logdir", logDir, "--logflush", "--logdebug", "--userid", "ana",
                             "--apppassword", "s3cret-app-password", "--serverurl", serverUrl});
        QVERIFY(first);
        QTRY_COMPARE(QDir(logDir).entryList(QDir::Files).size(), 2);
        const QStringList running = QDir(logDir).entryList(QDir::Files, QDir::Name);
        QVERIFY2(QRegularExpression("^\\d{8}_\\d{4}_brennicdrive\\.log\\.0$")
                     .match(running.at(0))
                     .hasMatch(),
                 qPrintable(running.join(' ')));
        QVERIFY2(QRegularExpression("^\\d{8}_\\d{4}_permanent_delete\\.log\\.0$")
                     .match(running.at(1))
                     .hasMatch(),
                 qPrintable(running.join(' ')));
        const QString logPath = logDir + QLatin1Char('/') + running.at(0);
        // --logdebug: debug lines too.
        QVERIFY(waitForText(logPath, "[ debug brennicdrive.gui.application"));
        const QByteArray log = fileText(logPath);
        QVERIFY(
            log.contains("################## \"Tavrel\" locale: \"C\" ui_lang: QVariant(Invalid) "
                         "version: \"3.0.0stable\" os: "));
        const QByteArray arguments
            = "Arguments: QList(\"" + QFile::encodeName(Session::program()) + "\", \"--logdir\"";
        QVERIFY(log.contains(arguments));
        QVERIFY(log.contains("\"--apppassword\", \"***\", \"--serverurl\""));

        QVERIFY(session.quitRunningInstance());
        QCOMPARE(session.waitForEnd(first), 0);

        // The forwarded --quit set the log up again, in a new file; the language is known now.
        QByteArray everything;
        const QStringList logs = QDir(logDir).entryList(QDir::Files, QDir::Name);
        for (const QString &name : logs) {
            QProcess gzip;
            gzip.start(QStringLiteral("gzip"),
                       {QStringLiteral("-dcf"), logDir + QLatin1Char('/') + name});
            QVERIFY(gzip.waitForFinished(5000));
            everything += gzip.readAllStandardOutput();
        }
        QVERIFY(everything.contains("ui_lang: QVariant(QString, \"en\")"));
        QVERIFY(!everything.contains("s3cret-app-password"));
    }

    // --- against the test server ------------------------------------------------------------

    // A set-up that fails says on the standard error what failed and why, naming the server.
    void testAccountSetupFailureOnTheTerminal_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("said"); // %1: the server's address
        QTest::newRow("wrong app password")
            << "wrong password"
            << "Could not fetch username. The server %1 refused the login of admin: the user id "
               "or the app password is wrong.\n";
        QTest::newRow("nothing listening")
            << "nothing listening"
            << "Could not fetch username. The server %1 cannot be reached: Connection refused.\n";
        QTest::newRow("server error")
            << "server error"
            << "Could not fetch username. The server %1 answered 503 Service Unavailable.\n";
        QTest::newRow("local folder not empty")
            << "folder not empty"
            << "Local folder %2 already exists and is non-empty!\n";
    }

    void testAccountSetupFailureOnTheTerminal()
    {
        QFETCH(QString, failure);
        QFETCH(QString, said);
        Session session;
        TestServer server;
        QUrl url = server.url();
        QString password = server.appPassword();
        QString folder;
        if (failure == QLatin1String("wrong password")) {
            password = QStringLiteral("not-it");
        } else if (failure == QLatin1String("nothing listening")) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            url.setPort(closed.serverPort());
        } else if (failure == QLatin1String("server error")) {
            server.handler().injectError("GET", QStringLiteral("/ocs/v1.php/cloud/user"), 503);
        } else {
            folder = session.path("full");
            QVERIFY(TestUtils::writeFile(folder + "/kept.txt", "x"));
        }
        const Finished result = session.run(accountOptions(url, password, folder)
                                                + QStringList{"--logfile", session.path("log")},
                                            30000, true);
        QCOMPARE(result.exitCode, 1);
        said.replace(QLatin1String("%1"), url.toString()).replace(QLatin1String("%2"), folder);
        QCOMPARE(QString::fromLocal8Bit(result.err), said);
        QCOMPARE(result.out, QByteArray());
        QVERIFY(
            QSettings(session.configFile(), QSettings::IniFormat).value("Accounts/0/url").isNull());
        QCOMPARE(session.runtimeEntries(), QStringList());
    }

    // Virtual files asked for with the best mode there is: a program that may ignore file
    // permissions (root, here the root of a user namespace) does not get the Cloud Files mode,
    // and says why on the terminal, not in the log alone; the user's own program gets it and
    // says nothing.
    void testWithheldVirtualFilesModeOnTheTerminal_data()
    {
        QTest::addColumn<bool>("asRoot");
        QTest::addColumn<QString>("mode");
        QTest::newRow("as the user") << false << "wincfapi";
        QTest::newRow("as root") << true << "suffix";
    }

    void testWithheldVirtualFilesModeOnTheTerminal()
    {
        QFETCH(bool, asRoot);
        QFETCH(QString, mode);
        Session session;
        if (asRoot != (::geteuid() == 0)) {
            if (!asRoot)
                QSKIP("Started as root: no program of the user to start");
            const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
            if (unshare.isEmpty())
                QSKIP("No unshare here");
            QProcess probe;
            probe.start(unshare, {"--user", "--map-root-user", "true"});
            if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
                QSKIP("No user namespace here");
            session.setWrapper(
                {unshare, QStringLiteral("--user"), QStringLiteral("--map-root-user")});
        }
        TestServer server;
        const QString folder = session.path("Cloud");
        const Finished result = session.run(
            accountOptions(server.url(), server.appPassword(), folder)
                + QStringList{"--isvfsenabled", "1", "--logfile", session.path("log")},
            30000, true);
        QCOMPARE(result.exitCode, 0);
        QSettings settings(session.configFile(), QSettings::IniFormat);
        QCOMPARE(settings.value("Accounts/0/FoldersWithPlaceholders/0/virtualFilesMode").toString(),
                 mode);
        if (!asRoot) {
            QCOMPARE(result.err, QByteArray());
            return;
        }
        const QString said = QString::fromLocal8Bit(result.err);
        QVERIFY2(said.startsWith(QLatin1String("Virtual files of the Cloud Files mode are not "
                                               "available: the program runs with the right to "
                                               "ignore file permissions")),
                 qPrintable(said));
        QVERIFY2(said.endsWith(QStringLiteral(" The folder %1 has virtual files of the suffix mode "
                                              "instead.\n")
                                   .arg(folder)),
                 qPrintable(said));
        QCOMPARE(said.count(QLatin1Char('\n')), 1);
        QCOMPARE(result.out, QByteArray());
    }

    // A certificate the system does not trust is a question in a window: the terminal says
    // that the set-up waits for it. A quit answers it with "no"; nothing is stored.
    void testUntrustedCertificateWaitsForAnAnswer()
    {
        Session session;
        FakeServer::TestCertificate certificate;
        QVERIFY2(certificate.generate(session.path(QString())),
                 qPrintable(certificate.errorString()));
        TestServer server(certificate.serverConfiguration());
        QVERIFY(server.url().scheme() == QLatin1String("https"));
        QProcess *setup = session.start(accountOptions(server.url(), server.appPassword())
                                        + QStringList{"--logfile", session.path("log")});
        QVERIFY(setup);
        QByteArray err;
        QDeadlineTimer deadline(TestUtils::timeBudgetMs(20000));
        while (!err.contains("Waiting for your answer") && !deadline.hasExpired()) {
            QTest::qWait(50);
            err += setup->readAllStandardError();
        }
        const QByteArray start
            = "The certificate of " + server.url().toString().toUtf8() + " is not trusted (";
        QVERIFY2(err.startsWith(start), err.constData());
        QVERIFY2(err.endsWith(". Waiting for your answer in the window that asks whether to "
                              "trust it...\n"),
                 err.constData());

        QVERIFY(session.quitRunningInstance());
        QCOMPARE(session.waitForEnd(setup), 0);
        QVERIFY(
            QSettings(session.configFile(), QSettings::IniFormat).value("Accounts/0/url").isNull());
        QCOMPARE(session.runtimeEntries(), QStringList());
    }

    // A set-up from the command line and the start after it check the connection once: the
    // set-up proves the login and ends, the start checks the server.
    void testConnectionCheckedOnceAtStart()
    {
        Session session;
        TestServer server;
        server.handler().tree().insertFile(QStringLiteral("welcome.txt"), QByteArray("Welcome\n"));
        const QString folder = session.path("Cloud");
        const Finished setup
            = session.run(accountOptions(server.url(), server.appPassword(), folder)
                              + QStringList{"--logfile", session.path("setup.log")},
                          30000, true);
        QCOMPARE(setup.exitCode, 0);
        QCOMPARE(setup.err, QByteArray());
        QCOMPARE(server.count("GET", QStringLiteral("/ocs/v1.php/cloud/user")), 1);
        QCOMPARE(server.count("GET", QStringLiteral("/status.php")), 0);
        QCOMPARE(server.count("GET", QStringLiteral("/ocs/v1.php/cloud/capabilities")), 0);
        server.handler().clearRequestLog();

        const QString log = session.path("run.log");
        QProcess *program = session.start({"--logfile", log, "--logflush"});
        QVERIFY(program);
        QVERIFY2(waitForFiles(folder, {"welcome.txt"}), fileText(log).constData());
        QVERIFY(waitForText(log, ":  Success"));
        // A second round would follow the first at once; it gets the time to show.
        QTest::qWait(int(TestUtils::timeBudgetMs(2000)));
        QCOMPARE(server.count("GET", QStringLiteral("/status.php")), 1);
        QCOMPARE(server.count("GET", QStringLiteral("/ocs/v1.php/cloud/capabilities")), 1);
        QCOMPARE(server.count("GET", QStringLiteral("/ocs/v1.php/cloud/user")), 1);
        QCOMPARE(server.count("GET", QStringLiteral("/remote.php/dav/avatars/")), 1);

        QVERIFY(session.quitRunningInstance());
        QCOMPARE(session.waitForEnd(program), 0);
    }

    // A renamed folder names itself in the run log: one line for the folder's own rename,
    // then one for each file that moved with it.
    void testFolderRenameInTheRunLog()
    {
        Session session;
        TestServer server;
        for (int i = 1; i <= 10; ++i)
            server.handler().tree().insertFile(QStringLiteral("Album/photo%1.jpg").arg(i), "jpg");
        const QString folder = session.path("Cloud");
        QCOMPARE(
            session.run(accountOptions(server.url(), server.appPassword(), folder), 30000, true)
                .exitCode,
            0);
        const QString log = session.path("run.log");
        QProcess *program = session.start({"--logfile", log, "--logflush"});
        QVERIFY(program);
        QVERIFY2(waitForFiles(folder, {"Album/photo10.jpg"}), fileText(log).constData());
        QVERIFY(waitForText(log, "<========== Sync finished for folder"));
        QTest::qWait(int(TestUtils::timeBudgetMs(3500)));

        QVERIFY(QDir(folder).rename(QStringLiteral("Album"), QStringLiteral("Holiday")));
        QDeadlineTimer deadline(TestUtils::timeBudgetMs(30000));
        while (!server.handler().tree().exists(QStringLiteral("Holiday/photo10.jpg"))
               && !deadline.hasExpired())
            QTest::qWait(50);
        QVERIFY2(server.handler().tree().exists(QStringLiteral("Holiday/photo10.jpg")),
                 fileText(log).constData());
        QVERIFY(!server.handler().tree().exists(QStringLiteral("Album")));
        // One MOVE: the files went with their folder.
        QCOMPARE(server.count("MOVE", QStringLiteral("/remote.php/dav/files/admin/")), 1);
        // The run log gets its lines as the items complete, the folder's first.
        const QString runLogPath = session.configFolder() + "/Cloud_sync.log";
        QTRY_COMPARE_WITH_TIMEOUT(fileText(runLogPath).count("|Holiday/photo"), 10,
                                  int(TestUtils::timeBudgetMs(10000)));
        QCOMPARE(fileText(runLogPath).count("|Album -> Holiday|4|1|"), 1);

        QVERIFY(session.quitRunningInstance());
        QCOMPARE(session.waitForEnd(program), 0);
    }

    // A quit while the program asks whether to go on with a mass deletion answers with the
    // choice that deletes nothing, and the program ends as always.
    void testQuitAnswersTheMassDeletionQuestion_data()
    {
        QTest::addColumn<bool>("onTheServer");
        QTest::newRow("deleted here") << false;
        QTest::newRow("deleted on the server") << true;
    }

    void testQuitAnswersTheMassDeletionQuestion()
    {
        QFETCH(bool, onTheServer);
        Session session;
        TestServer server;
        QStringList names;
        for (int i = 1; i <= 5; ++i) {
            names.append(QStringLiteral("file%1.txt").arg(i));
            server.handler().tree().insertFile(names.last(), "content " + QByteArray::number(i));
        }
        const QString folder = session.path("Cloud");
        QCOMPARE(
            session.run(accountOptions(server.url(), server.appPassword(), folder), 30000, true)
                .exitCode,
            0);
        {
            QSettings cfg(session.configFile(), QSettings::IniFormat);
            cfg.setValue("promptDeleteAllFiles", true);
            cfg.setValue("deleteFilesThreshold", 2);
            cfg.setValue("Tavrel/remotePollInterval", 5000);
        }

        const QString log = session.path("run.log");
        QProcess *program = session.start({"--logfile", log, "--logflush"});
        QVERIFY(program);
        QVERIFY2(waitForFiles(folder, names), fileText(log).constData());
        QVERIFY(waitForText(log, "<========== Sync finished for folder"));
        // A change of a path the run wrote counts only a few seconds later.
        QTest::qWait(int(TestUtils::timeBudgetMs(3500)));

        for (const QString &name : std::as_const(names)) {
            if (onTheServer)
                QVERIFY(server.handler().tree().remove(name));
            else
                QVERIFY(QFile::remove(folder + QLatin1Char('/') + name));
        }
        QVERIFY2(waitForText(log, "Many files are going to be deleted, asking the user", 30000),
                 fileText(log).constData());
        QTest::qWait(200);

        QElapsedTimer timer;
        timer.start();
        QVERIFY(session.quitRunningInstance());
        QCOMPARE(session.waitForEnd(program), 0);
        QVERIFY(timer.elapsed() < TestUtils::timeBudgetMs(10000));
        const QByteArray programLog = fileText(log);
        QVERIFY2(programLog.contains(onTheServer ? "with \"Restore Files to Server\""
                                                 : "with \"Restore Files from Server\""),
                 programLog.constData());
        // Nothing was deleted on the other side.
        for (int i = 1; i <= 5; ++i) {
            const QString &name = names.at(i - 1);
            if (onTheServer)
                QCOMPARE(fileText(folder + QLatin1Char('/') + name),
                         "content " + QByteArray::number(i));
            else
                QVERIFY(server.handler().tree().exists(name));
        }
        QCOMPARE(server.count("DELETE", QStringLiteral("/remote.php/dav/files/admin/")), 0);
        QCOMPARE(session.runtimeEntries(), QStringList());

        // The answer holds at the next start: the files come back where they were deleted.
        const QString nextLog = session.path("next.log");
        program = session.start({"--logfile", nextLog, "--logflush"});
        QVERIFY(program);
        QDeadlineTimer deadline(TestUtils::timeBudgetMs(30000));
        const auto restored = [&] {
            return std::all_of(names.cbegin(), names.cend(), [&](const QString &name) {
                return onTheServer ? server.handler().tree().exists(name)
                                   : QFileInfo::exists(folder + QLatin1Char('/') + name);
            });
        };
        while (!restored() && !deadline.hasExpired())
            QTest::qWait(50);
        QVERIFY2(restored(), fileText(nextLog).constData());
        QVERIFY(!fileText(nextLog).contains("Many files are going to be deleted"));
        QVERIFY(session.quitRunningInstance());
        QCOMPARE(session.waitForEnd(program), 0);
        QCOMPARE(server.count("DELETE", QStringLiteral("/remote.php/dav/files/admin/")), 0);
        for (int i = 1; i <= 5; ++i)
            QCOMPARE(fileText(folder + QLatin1Char('/') + names.at(i - 1)),
                     "content " + QByteArray::number(i));
    }

    void testTranslationChosen_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("German, with a catalogue")
            << "de_DE.UTF-8" << QByteArray("Using \"de_DE\" translation");
        QTest::newRow("British English, without one")
            << "en_GB.UTF-8" << QByteArray("Using \"en_GB\" translation");
        // No language chosen: the English catalogue, not the sources' mixed texts.
        QTest::newRow("no language") << "C.UTF-8" << QByteArray("Using \"en\" translation");
    }

    void testTranslationChosen()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, logged);
        Session session;
        session.setVariable(QStringLiteral("LC_ALL"), language);
        const QString log = session.path("run.log");
        QCOMPARE(session.runAndQuit({"--logfile", log, "--logflush"}), 0);
        QVERIFY2(fileText(log).contains(logged), fileText(log).constData());
    }
};

QTEST_GUILESS_MAIN(TestDesktopProgram)
#include "testdesktopprogram.moc"
