// The desktop program keeping a folder in sync on its own, end to end: the test server program
// over loopback HTTP with its files in a folder, the program Tavrel set up from its command
// line and then started as a user starts it; a local edit reaches the server, and a change on
// the server reaches the local folder, announced by push notifications or found by polling.
#include "config/configfile.h"
#include "testutils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

namespace {

const QString appPassword = QStringLiteral("desktop-sync-app-password");

QString binary(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// Waits with the event loop running until the file holds the content; false after the time.
bool waitForContent(const QString &path, const QByteArray &content, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (QFileInfo::exists(path) && TestUtils::readFile(path) == content)
            return true;
        QTest::qWait(50);
    }
    return false;
}

// The test server program on a folder of its own, until the object goes.
class ServerProgram
{
public:
    explicit ServerProgram(const QString &folder, bool push)
    {
        QStringList arguments{QStringLiteral("--folder"),       folder,
                              QStringLiteral("--app-password"), appPassword,
                              QStringLiteral("--max-seconds"),  QStringLiteral("300")};
        if (push)
            arguments.append(QStringLiteral("--push"));
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        _process.start(binary(QStringLiteral("tavrel_test_server")), arguments);
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && _url.isEmpty()) {
            _process.waitForReadyRead(100);
            _output += _process.readAllStandardOutput();
            for (const QByteArray &line : _output.split('\n')) {
                if (line.startsWith("Listening on "))
                    _url = QUrl(QString::fromUtf8(line.mid(13)).trimmed());
            }
        }
    }
    ~ServerProgram()
    {
        _process.terminate();
        if (!_process.waitForFinished(10000))
            _process.kill();
        _process.waitForFinished();
    }

    QUrl url() const { return _url; }
    QByteArray output()
    {
        _output += _process.readAllStandardOutput();
        return _output;
    }

private:
    QProcess _process;
    QByteArray _output;
    QUrl _url;
};

} // namespace

class TestDesktopSync : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    int _runs = 0;

    QString logFile() { return _dir.filePath(QStringLiteral("tavrel-%1.log").arg(++_runs)); }

    // Sets the account and its folder up from the command line; the program then ends.
    bool setUp(const ServerProgram &server, const QString &localFolder)
    {
        const QString log = logFile();
        QProcess setup;
        setup.start(binary(QStringLiteral("Tavrel")),
                    {QStringLiteral("--logfile"), log, QStringLiteral("--logflush"),
                     QStringLiteral("--serverurl"), server.url().toString(),
                     QStringLiteral("--userid"), QStringLiteral("admin"),
                     QStringLiteral("--apppassword"), appPassword, QStringLiteral("--localdirpath"),
                     localFolder});
        if (!setup.waitForFinished(60000)) {
            setup.kill();
            setup.waitForFinished();
            return false;
        }
        if (setup.exitStatus() != QProcess::NormalExit || setup.exitCode() != 0) {
            qWarning().noquote() << TestUtils::readFile(log);
            return false;
        }
        return true;
    }

    // A change on the server, made by another client.
    bool serverPut(const ServerProgram &server, const QString &path, const QByteArray &content)
    {
        QNetworkAccessManager manager;
        QUrl url = server.url();
        url.setPath(QStringLiteral("/remote.php/dav/files/admin/") + path);
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "Basic " + QByteArray("admin:admin").toBase64());
        QNetworkReply *reply = manager.put(request, content);
        QDeadlineTimer deadline(10000);
        while (!reply->isFinished() && !deadline.hasExpired())
            QTest::qWait(10);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        delete reply;
        return status == 201 || status == 204;
    }

    void quitProgram(QProcess &program)
    {
        QProcess quit;
        quit.start(binary(QStringLiteral("Tavrel")), {QStringLiteral("--quit")});
        quit.waitForFinished(15000);
        if (!program.waitForFinished(20000)) {
            program.kill();
            program.waitForFinished();
        }
    }

private slots:
    void init()
    {
        QSettings settings(ZAV::ConfigFile().configFile(), QSettings::IniFormat);
        settings.clear();
        settings.sync();
    }

    void testBothWays_data()
    {
        QTest::addColumn<bool>("push");
        QTest::newRow("push notifications") << true;
        QTest::newRow("polling") << false;
    }

    void testBothWays()
    {
        QFETCH(bool, push);
        const QString serverFolder = _dir.filePath(QStringLiteral("server-%1").arg(_runs));
        const QString localFolder = _dir.filePath(QStringLiteral("local-%1").arg(_runs));
        QVERIFY(TestUtils::writeFile(serverFolder + QStringLiteral("/welcome.txt"), "Welcome\n"));
        QVERIFY(TestUtils::writeFile(serverFolder + QStringLiteral("/docs/notes.md"), "# Notes\n"));

        ServerProgram server(serverFolder, push);
        QVERIFY2(server.url().isValid(), server.output().constData());
        QVERIFY(setUp(server, localFolder));
        // The shortest poll interval the program takes; push needs none.
        ZAV::ConfigFile().setRemotePollInterval(std::chrono::milliseconds(5000));

        const QString log = logFile();
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(binary(QStringLiteral("Tavrel")),
                      {QStringLiteral("--logfile"), log, QStringLiteral("--logflush")});
        QVERIFY(program.waitForStarted(10000));
        auto failure = [&]() -> QByteArray {
            return QByteArray("program log:\n") + TestUtils::readFile(log) + "\nserver output:\n"
                + server.output();
        };

        // The first run brings the server's files down.
        QVERIFY2(waitForContent(localFolder + QStringLiteral("/docs/notes.md"), "# Notes\n", 30000),
                 failure().constData());

        // A local edit is on the server within seconds.
        QElapsedTimer upload;
        upload.start();
        QVERIFY(TestUtils::writeFile(localFolder + QStringLiteral("/todo.txt"), "Call the bank\n"));
        QVERIFY2(
            waitForContent(serverFolder + QStringLiteral("/todo.txt"), "Call the bank\n", 20000),
            failure().constData());
        qInfo() << "local write to the end of its upload:" << upload.elapsed() << "ms";

        // A change on the server arrives, announced or found by the poll.
        QElapsedTimer download;
        download.start();
        QVERIFY(serverPut(server, QStringLiteral("docs/notes.md"), "# Notes\n- milk\n"));
        QVERIFY2(waitForContent(localFolder + QStringLiteral("/docs/notes.md"), "# Notes\n- milk\n",
                                push ? 15000 : 30000),
                 failure().constData());
        qInfo() << "server change to its arrival:" << download.elapsed() << "ms";

        const QByteArray programLog = TestUtils::readFile(log);
        if (push) {
            QVERIFY2(programLog.contains("Got files push notification for account"),
                     failure().constData());
        } else {
            QVERIFY(!programLog.contains("Got files push notification for account"));
            QVERIFY2(programLog.contains("Compare etag with previous etag"), failure().constData());
        }

        quitProgram(program);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void testSlowlyWrittenFile_data()
    {
        QTest::addColumn<int>("writeSeconds");
        QTest::newRow("written over 10 s") << 10;
        QTest::newRow("written over 60 s") << 60;
    }

    // A file that grows for a while (a download into the folder, a program that logs) is too
    // young for an upload in every run while it grows; its last version is on the server a
    // few seconds after the writing ends, with push notifications and no other change.
    void testSlowlyWrittenFile()
    {
        QFETCH(int, writeSeconds);
        const QString serverFolder = _dir.filePath(QStringLiteral("server-%1").arg(_runs));
        const QString localFolder = _dir.filePath(QStringLiteral("local-%1").arg(_runs));
        QVERIFY(TestUtils::writeFile(serverFolder + QStringLiteral("/welcome.txt"), "Welcome\n"));

        ServerProgram server(serverFolder, true);
        QVERIFY2(server.url().isValid(), server.output().constData());
        QVERIFY(setUp(server, localFolder));

        const QString log = logFile();
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(binary(QStringLiteral("Tavrel")),
                      {QStringLiteral("--logfile"), log, QStringLiteral("--logflush")});
        QVERIFY(program.waitForStarted(10000));
        auto failure = [&]() -> QByteArray {
            return QByteArray("program log:\n") + TestUtils::readFile(log) + "\nserver output:\n"
                + server.output();
        };
        QVERIFY2(waitForContent(localFolder + QStringLiteral("/welcome.txt"), "Welcome\n", 30000),
                 failure().constData());

        // 50 kB every half second, appended as a program writes a file it keeps open.
        const QString name = QStringLiteral("growing.log");
        QFile file(localFolder + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray content;
        for (int step = 0; step < writeSeconds * 2; ++step) {
            if (step > 0)
                QTest::qWait(500);
            const QByteArray piece = QByteArray::number(step).rightJustified(6, '0')
                + QByteArray(50 * 1000 - 6, char('a' + step % 26));
            QCOMPARE(file.write(piece), qint64(piece.size()));
            QVERIFY(file.flush());
            content += piece;
        }
        file.close();
        QElapsedTimer sinceLastWrite;
        sinceLastWrite.start();

        // The file's age an upload needs, the start of a run and the upload: seconds.
        const bool uploaded = waitForContent(serverFolder + QLatin1Char('/') + name, content,
                                             int(TestUtils::timeBudgetMs(15000)));
        if (!uploaded)
            qWarning().noquote() << failure(); // whole, where a test message is cut short
        QVERIFY(uploaded);
        qInfo() << "last write to the end of its upload:" << sinceLastWrite.elapsed() << "ms";

        quitProgram(program);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDesktopSync)
#include "testdesktopsync.moc"
