// Virtual files of the desktop program across a stop and a start: the program Tavrel set up from
// its command line with a folder of suffix placeholders against the test server (in this
// process, so that the test sees every request), started as a user starts it, stopped, the
// folder changed while it was not running, and started again. What the folder holds then must
// reach the server as the user meant it: a placeholder renamed (and touched) is a rename, a
// placeholder of a file gone from the server goes, and a file of the user's that only looks
// like a placeholder stays; no placeholder's byte goes up as a file's content.
#include "base/filesystem.h"
#include "config/configfile.h"
#include "desktopaccountfixture.h"
#include "testutils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString suffix = QStringLiteral(".brennicdrive");
constexpr qint64 serverTime = 1600000000;

QString program()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Tavrel");
}

// Waits with the event loop turning (the test server lives on it).
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(TestUtils::timeBudgetMs(timeoutMs));
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

bool finished(QProcess &process, int timeoutMs)
{
    return waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
}

} // namespace

class TestProgramVirtualFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    int _logs = 0;
    QString _log;

    QString nextLog()
    {
        _log = _dir.filePath(QStringLiteral("tavrel-%1.log").arg(++_logs));
        return _log;
    }
    QByteArray log() const { return TestUtils::readFile(_log); }

    // One start of the program until its first run has ended after the start, then a quit.
    bool runOnce()
    {
        QProcess tavrel;
        tavrel.setProcessChannelMode(QProcess::MergedChannels);
        tavrel.start(program(),
                     {QStringLiteral("--logfile"), nextLog(), QStringLiteral("--logflush")});
        if (!tavrel.waitForStarted(10000))
            return false;
        const bool synced = waitFor(
            [this] { return log().contains("<========== Sync finished for folder"); }, 60000);
        // Whatever the first run left for a follow-up gets its turn.
        QTest::qWait(int(TestUtils::timeBudgetMs(3000)));
        QProcess quit;
        quit.start(program(), {QStringLiteral("--quit")});
        const bool quitted = finished(quit, 20000) && finished(tavrel, 30000);
        if (!quitted) {
            tavrel.kill();
            tavrel.waitForFinished();
        }
        if (!synced)
            qWarning().noquote() << log();
        return synced && quitted && tavrel.exitCode() == 0;
    }

private slots:
    void init()
    {
        QSettings settings(ZAV::ConfigFile().configFile(), QSettings::IniFormat);
        settings.clear();
        settings.sync();
    }

    void testChangesWhileTheProgramWasStopped()
    {
        DesktopAccountServer server;
        auto &tree = server.handler().tree();
        const QByteArray content = QByteArrayLiteral("the server's only copy of s45\n");
        tree.insertFile(QStringLiteral("s45.txt"), content, serverTime);
        tree.insertFile(QStringLiteral("plain.txt"), QByteArrayLiteral("renamed plainly\n"),
                        serverTime);
        tree.insertFile(QStringLiteral("gone.txt"), QByteArrayLiteral("deleted on the server\n"),
                        serverTime);
        const QString folder = _dir.filePath(QStringLiteral("Cloud"));
        const auto local = [&folder](const QString &name) -> QString {
            return folder + QLatin1Char('/') + name;
        };

        // Set up with suffix placeholders, then the first start makes them.
        QProcess setup;
        setup.setProcessChannelMode(QProcess::MergedChannels);
        setup.start(program(),
                    {QStringLiteral("--logfile"), nextLog(), QStringLiteral("--logflush"),
                     QStringLiteral("--serverurl"), server.url().toString(),
                     QStringLiteral("--userid"), server.login(), QStringLiteral("--apppassword"),
                     server.appPassword(), QStringLiteral("--localdirpath"), folder,
                     QStringLiteral("--isvfsenabled"), QStringLiteral("2")});
        QVERIFY(setup.waitForStarted(10000));
        QVERIFY(finished(setup, 60000));
        QVERIFY2(setup.exitCode() == 0, QByteArray(setup.readAll() + log()).constData());
        QVERIFY(runOnce());
        for (const char *name : {"s45.txt", "plain.txt", "gone.txt"}) {
            const QString placeholder = local(QLatin1String(name) + suffix);
            QVERIFY2(QFileInfo::exists(placeholder), log().constData());
            QCOMPARE(TestUtils::readFile(placeholder), QByteArrayLiteral(" "));
        }

        // While the program is not running.
        QVERIFY(QFile::rename(local(QStringLiteral("s45.txt") + suffix),
                              local(QStringLiteral("s45-touched.txt"))));
        QVERIFY(ZAV::FileSystem::setModTime(local(QStringLiteral("s45-touched.txt")),
                                            QDateTime::currentSecsSinceEpoch()));
        QVERIFY(QFile::rename(local(QStringLiteral("plain.txt") + suffix),
                              local(QStringLiteral("plain-renamed.txt"))));
        QVERIFY(TestUtils::writeFile(local(QStringLiteral("notes.txt") + suffix), "7"));
        QVERIFY(tree.remove(QStringLiteral("gone.txt")));
        server.handler().clearRequestLog();

        QVERIFY(runOnce());
        const QByteArray programLog = log();
        // Both renames went to the server as renames; nothing went up as content.
        QVERIFY2(!tree.exists(QStringLiteral("s45.txt")), programLog.constData());
        QVERIFY2(tree.exists(QStringLiteral("s45-touched.txt")), programLog.constData());
        QCOMPARE(tree.find(QStringLiteral("s45-touched.txt"))->content, content);
        QCOMPARE(tree.find(QStringLiteral("plain-renamed.txt"))->content,
                 QByteArrayLiteral("renamed plainly\n"));
        QStringList verbs;
        for (const auto &request : server.handler().requestLog())
            verbs.append(QString::fromLatin1(request.verb));
        QCOMPARE(verbs.count(QStringLiteral("MOVE")), 2);
        QCOMPARE(verbs.count(QStringLiteral("PUT")), 0);
        QCOMPARE(verbs.count(QStringLiteral("DELETE")), 0);
        QCOMPARE(verbs.count(QStringLiteral("POST")), 0);
        QCOMPARE(
            tree.paths(),
            QStringList({QStringLiteral("plain-renamed.txt"), QStringLiteral("s45-touched.txt")}));

        // Here: the renamed placeholders under their new names, the placeholder of the file
        // gone from the server gone too, the user's one byte kept as it was.
        QCOMPARE(TestUtils::readFile(local(QStringLiteral("s45-touched.txt") + suffix)),
                 QByteArrayLiteral(" "));
        QCOMPARE(TestUtils::readFile(local(QStringLiteral("plain-renamed.txt") + suffix)),
                 QByteArrayLiteral(" "));
        QVERIFY(!QFileInfo::exists(local(QStringLiteral("s45-touched.txt"))));
        QVERIFY(!QFileInfo::exists(local(QStringLiteral("gone.txt") + suffix)));
        QCOMPARE(TestUtils::readFile(local(QStringLiteral("notes.txt") + suffix)),
                 QByteArrayLiteral("7"));
        QVERIFY2(!programLog.contains("Wiping virtual file without db entry for"),
                 programLog.constData());
        // Besides the folder's icon file, nothing else.
        QStringList files = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
        files.removeOne(QStringLiteral("Desktop.ini"));
        QCOMPARE(files,
                 QStringList({QStringLiteral("notes.txt") + suffix,
                              QStringLiteral("plain-renamed.txt") + suffix,
                              QStringLiteral("s45-touched.txt") + suffix}));
    }
};

QTEST_GUILESS_MAIN(TestProgramVirtualFiles)
#include "testprogramvirtualfiles.moc"
