// The console program killed (SIGKILL) while it downloads from the test server over loopback
// HTTP: the next run takes up or removes what the killed one left, and no temporary download
// stays behind in the folder, whatever the moment of the kill.

#include "fakehttpserver.h"
#include "fakeserverhandler.h"
#include "testutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace FakeServer;

namespace {

QByteArray contentOf(int index, int size)
{
    QByteArray content(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        content[i] = char('a' + (i * 7 + index) % 26);
    return content;
}

} // namespace

class TestCmdKill : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<FakeServerHandler> _handler;
    std::unique_ptr<FakeHttpServer> _server;
    std::unique_ptr<QProcess> _cmd;

    QString local() const { return _dir->filePath(QStringLiteral("local")); }

    void startCmd()
    {
        _cmd = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), _dir->filePath(QStringLiteral("home")));
        _cmd->setProcessEnvironment(environment);
        _cmd->setWorkingDirectory(_dir->path());
        _cmd->setStandardInputFile(QProcess::nullDevice());
        _cmd->setProcessChannelMode(QProcess::MergedChannels);
        const auto &user = _handler->users().constFirst();
        _cmd->start(QCoreApplication::applicationDirPath() + QStringLiteral("/Tavrelcmd"),
                    {QStringLiteral("--non-interactive"), QStringLiteral("-u"), user.login,
                     QStringLiteral("-p"), user.password, local(), _server->url().toString()});
    }

    // Waits for the program in an event loop, so that the server in this process answers it.
    bool waitForCmd(int timeoutMs = 60000)
    {
        if (_cmd->state() == QProcess::NotRunning)
            return true;
        QSignalSpy finished(_cmd.get(), &QProcess::finished);
        return finished.wait(timeoutMs);
    }

    // A run from start to end; its exit code.
    int runCmd()
    {
        startCmd();
        if (!waitForCmd()) {
            _cmd->kill();
            return -1;
        }
        return _cmd->exitStatus() == QProcess::NormalExit ? _cmd->exitCode() : -1;
    }

    // Every file in the folder that has the form of a temporary download.
    QStringList temporaryDownloads() const
    {
        static const QRegularExpression form(QStringLiteral("^\\..+\\.~[0-9a-f]+(_dec)?$"));
        QStringList found;
        QDirIterator it(local(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            if (form.match(info.fileName()).hasMatch())
                found.append(QDir(local()).relativeFilePath(info.filePath()));
        }
        return found;
    }

private slots:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        QVERIFY(QDir().mkpath(local()));
        QVERIFY(QDir().mkpath(_dir->filePath(QStringLiteral("home"))));
        _handler = std::make_unique<FakeServerHandler>();
        _server = std::make_unique<FakeHttpServer>(_handler.get());
        QVERIFY2(_server->listen(), qPrintable(_server->errorString()));
    }

    void cleanup()
    {
        if (_cmd && _cmd->state() != QProcess::NotRunning) {
            _cmd->kill();
            _cmd->waitForFinished(10000);
        }
        _cmd.reset();
        _server.reset();
        _handler.reset();
        _dir.reset();
    }

    // A kill in the middle of many downloads, some under way, some done, some not begun: the
    // next run resumes the parts whose version is still the server's and removes the others.
    void testKillDuringManyDownloads_data()
    {
        QTest::addColumn<int>("killAtGet");
        QTest::addColumn<QString>("serverAfterwards");
        QTest::newRow("at the first download") << 1 << QStringLiteral("unchanged");
        QTest::newRow("half way") << 150 << QStringLiteral("unchanged");
        QTest::newRow("near the end") << 290 << QStringLiteral("unchanged");
        QTest::newRow("half way, then changed on the server") << 150 << QStringLiteral("changed");
        QTest::newRow("half way, then removed on the server") << 150 << QStringLiteral("removed");
    }

    void testKillDuringManyDownloads()
    {
        QFETCH(int, killAtGet);
        QFETCH(QString, serverAfterwards);
        constexpr int fileCount = 300;
        const auto name = [](int i) { return QStringLiteral("d%1/f%2.bin").arg(i % 3).arg(i); };
        for (int i = 0; i < fileCount; ++i)
            _handler->tree().insertFile(name(i), contentOf(i, 48 * 1024));

        // Answers leave piece by piece, so that several downloads are under way at the kill.
        FaultInjection slowly;
        slowly.verb = "GET";
        slowly.trickleIntervalMs = 5;
        slowly.trickleBytes = 8 * 1024;
        _handler->inject(slowly);
        const QString files = _handler->davPath();
        int gets = 0;
        _handler->setRequestHook([&](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.verb == "GET" && request.path().startsWith(files) && ++gets == killAtGet)
                _cmd->kill();
            return std::nullopt;
        });
        startCmd();
        QVERIFY(waitForCmd());
        QCOMPARE(_cmd->exitStatus(), QProcess::CrashExit);
        _handler->setRequestHook({});
        _handler->clearInjections();
        // The kill came in the middle: downloads under way left their parts.
        QVERIFY(!temporaryDownloads().isEmpty());

        for (int i = 0; i < fileCount; ++i) {
            if (serverAfterwards == QLatin1String("changed"))
                QVERIFY(_handler->tree().setContent(name(i), contentOf(i + 1, 40 * 1024)));
            else if (serverAfterwards == QLatin1String("removed") && i % 2 == 0)
                QVERIFY(_handler->tree().remove(name(i)));
        }

        QCOMPARE(runCmd(), 0);
        QCOMPARE(temporaryDownloads(), QStringList());
        for (int i = 0; i < fileCount; ++i) {
            const QString file = QDir(local()).filePath(name(i));
            if (serverAfterwards == QLatin1String("removed") && i % 2 == 0) {
                QVERIFY2(!QFile::exists(file), qPrintable(name(i)));
                continue;
            }
            const QByteArray expected = serverAfterwards == QLatin1String("changed")
                ? contentOf(i + 1, 40 * 1024)
                : contentOf(i, 48 * 1024);
            QVERIFY2(TestUtils::readFile(file) == expected, qPrintable(name(i)));
        }
    }
};

QTEST_GUILESS_MAIN(TestCmdKill)
#include "testcmdkill.moc"
