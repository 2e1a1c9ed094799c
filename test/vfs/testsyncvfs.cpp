// Whole runs of the engine with each virtual-files plug-in against the test server in process.
// A test that runs with both plug-ins, or with the suffix plug-in alone, names them in its table
// (column "backend"); the others run with Cloud Files. Cloud Files (over the platform layer's
// stand-in): placeholders for new server files, hydration when a program opens one (through the
// stand-in's fetch dispatcher and the plug-in's callbacks), dehydration and re-hydration through
// pin states, local renames and deletions of placeholders, and the guard that keeps dehydrated
// content from being read as zeros. Suffix: one-byte placeholder files with the server's time,
// downloads and "free up space" through pin states, placeholders renamed, deleted and
// unsuffixed by the user, files of the user's that only look like placeholders, and the switch
// of a folder between the modes (off, suffix, Cloud Files) with nothing lost. Both: placeholders
// renamed and touched, renamed where the server cannot follow, moved over other files, and
// found without a record: no placeholder's content goes up, no server file is lost.

#include "base/filesystem.h"
#include "cfapiwrapper.h"
#include "fakeresponse.h"
#include "hydrationjob.h"
#include "platform/cloudfiles.h"
#include "platform/localsocketguard.h"
#include "syncenginefixture.h"
#include "syncjournalfilerecord.h"
#include "testutils.h"
#include "utility.h"
#include "vfs_cfapi.h"
#include "vfsoff.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZAV;
using namespace ZAV::Platform;
using namespace FakeServer;

namespace {

// A program of the user that is not the client.
constexpr quint32 otherProgram = 4711;

QByteArray patterned(int size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + (i * 7) % 61);
    return data;
}

const QString suffix = QStringLiteral(".brennicdrive");

quint64 inodeOf(const QString &path)
{
    struct stat st
    { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// The plug-ins a test runs with, one row each; init() starts the row's plug-in.
void backendRows(const QStringList &backends)
{
    QTest::addColumn<QString>("backend");
    for (const QString &backend : backends)
        QTest::newRow(qPrintable(backend)) << backend;
}

bool suffixRow()
{
    // "suffix", or "suffix: <case>" in a suffix test's own table.
    const char *tag = QTest::currentDataTag();
    return tag && (qstrcmp(tag, "suffix") == 0 || qstrncmp(tag, "suffix: ", 8) == 0);
}

} // namespace

class TestSyncVfs : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _platformRoot;
    std::unique_ptr<SyncEngineFixture> _f;
    VfsCfApi *_vfs = nullptr;
    QSharedPointer<Vfs> _suffixVfs;

    SyncEngineFixture &f() { return *_f; }

    void startCfApi()
    {
        const auto vfs = f().startVfs(Vfs::WindowsCfApi);
        QVERIFY(vfs);
        _vfs = qobject_cast<VfsCfApi *>(vfs.data());
        QVERIFY(_vfs);
        QVERIFY(CloudFiles::isSyncRootConnected(f().localPath()));
    }

    // Opens the file as a program would and waits (with the main loop running) for the end.
    std::shared_ptr<CloudFetch> open(const QString &relative, quint32 requester = otherProgram)
    {
        CloudProcessInfo process;
        process.processId = requester;
        process.applicationId = QStringLiteral("editor");
        auto fetch = CloudFiles::requestFetch(f().localPath(relative), process);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(fetch->isFinished(), 20000); }();
        return fetch;
    }

    ItemType recordType(const QString &path) { return f().record(path)._type; }

    // What the user does while the client is not running: no provider is connected to the
    // folder, and nothing keeps its placeholders shut. The client comes back afterwards.
    void whileTheClientIsAway(const std::function<void()> &change)
    {
        _vfs->stop();
        QVERIFY(!CloudFiles::isSyncRootConnected(f().localPath()));
        change();
        _vfs->start(_vfs->params());
        QVERIFY(CloudFiles::isSyncRootConnected(f().localPath()));
    }

    // Gives the file the bits and writes the bytes at its end, as a program of the user does.
    static void appendAsTheUser(const QString &local, QFile::Permissions permissions,
                                const QByteArray &bytes)
    {
        QVERIFY(QFile::setPermissions(local, permissions));
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }

    // The exit code of the program, run to its end; -1 when it is not there or did not end.
    int runProgram(const QStringList &command)
    {
        const QString program = QStandardPaths::findExecutable(command.constFirst());
        if (program.isEmpty())
            return -1;
        QProcess process;
        process.start(program, command.mid(1));
        if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    void checkSuffixPlaceholder(const QString &path)
    {
        const QString placeholder = path + suffix;
        const QString local = f().localPath(placeholder);
        QVERIFY2(QFileInfo(local).isFile(), qPrintable(placeholder));
        QCOMPARE(f().readLocal(placeholder), QByteArrayLiteral(" "));
        QCOMPARE(FileSystem::getModTime(local), f().remote().find(path)->mtime);
        QVERIFY(!f().existsLocal(path));
        QCOMPARE(f().record(placeholder)._type, ItemTypeVirtualFile);
        QVERIFY(!f().record(path).isValid());
    }

    void checkSuffixDownloaded(const QString &path)
    {
        QCOMPARE(f().readLocal(path), f().remote().find(path)->content);
        QVERIFY(!f().existsLocal(path + suffix));
        QCOMPARE(f().record(path)._type, ItemTypeFile);
        QVERIFY(!f().record(path + suffix).isValid());
    }

    // The suffix plug-in's runs of the behaviours that both plug-ins have.
    void suffixNewServerFilesBecomePlaceholderFiles()
    {
        QVERIFY(f().run());
        QVERIFY(f().requestPaths("GET").isEmpty());
        checkSuffixPlaceholder(QStringLiteral("docs/report.txt"));
        checkSuffixPlaceholder(QStringLiteral("docs/small.txt"));
        checkSuffixPlaceholder(QStringLiteral("big.bin"));
        QVERIFY(QFileInfo(f().localPath(QStringLiteral("docs"))).isDir());
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
    }

    void suffixDownloadAndFreeUpSpaceThroughPinStates()
    {
        QVERIFY(f().run());
        // "Always keep on this device" on the placeholder: the file replaces it.
        QVERIFY(_suffixVfs->setPinState(QStringLiteral("big.bin") + suffix, PinState::AlwaysLocal));
        QVERIFY(f().run());
        checkSuffixDownloaded(QStringLiteral("big.bin"));
        QCOMPARE(*_suffixVfs->pinState(QStringLiteral("big.bin")), PinState::AlwaysLocal);
        QCOMPARE(f().requestPaths("GET"),
                 QStringList{f().handler().davPath(QStringLiteral("big.bin"))});

        // "Free up space": the placeholder replaces the file, and nothing goes to the server.
        f().takeRequests();
        QVERIFY(_suffixVfs->setPinState(QStringLiteral("big.bin"), PinState::OnlineOnly));
        QVERIFY(f().run());
        checkSuffixPlaceholder(QStringLiteral("big.bin"));
        QCOMPARE(*_suffixVfs->pinState(QStringLiteral("big.bin") + suffix), PinState::OnlineOnly);
        QVERIFY(f().requestPaths("PUT").isEmpty());
        QVERIFY(f().requestPaths("DELETE").isEmpty());
        QCOMPARE(f().remote().find(QStringLiteral("big.bin"))->content, QByteArray(50000, 'b'));
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
    }

    void suffixPinStatesInherited()
    {
        QVERIFY(f().run());
        // A folder kept on this device: what is below it and what comes new is downloaded.
        QVERIFY(_suffixVfs->setPinState(QStringLiteral("docs"), PinState::AlwaysLocal));
        f().remote().insertFile(QStringLiteral("docs/new.txt"), QByteArrayLiteral("new"));
        QVERIFY(f().run());
        checkSuffixDownloaded(QStringLiteral("docs/new.txt"));
        checkSuffixDownloaded(QStringLiteral("docs/report.txt"));
        checkSuffixDownloaded(QStringLiteral("docs/small.txt"));
        checkSuffixPlaceholder(QStringLiteral("big.bin"));
        QCOMPARE(*_suffixVfs->availability(QStringLiteral("docs"),
                                           Vfs::AvailabilityRecursivity::RecursiveAvailability),
                 VfsItemAvailability::AlwaysLocal);
    }

    void suffixServerChangeMovesThePlaceholderTime()
    {
        QVERIFY(f().run());
        f().remote().setContent(QStringLiteral("docs/small.txt"), QByteArrayLiteral("grown"),
                                1650000000);
        QVERIFY(f().run());
        QVERIFY(f().requestPaths("GET").isEmpty());
        checkSuffixPlaceholder(QStringLiteral("docs/small.txt"));
        QCOMPARE(FileSystem::getModTime(f().localPath(QStringLiteral("docs/small.txt") + suffix)),
                 qint64(1650000000));
    }

    int runExitCode = -1;

private slots:
    void initTestCase()
    {
        QVERIFY(_platformRoot.isValid());
        qputenv("TESSEL_PLATFORM_ROOT", QFile::encodeName(_platformRoot.path()));
    }

    void init()
    {
        _f = std::make_unique<SyncEngineFixture>();
        if (suffixRow()) {
            f().remote().mkdir(QStringLiteral("docs"));
            f().remote().insertFile(QStringLiteral("docs/report.txt"), QByteArray(10000, 'r'),
                                    1600000000);
            f().remote().insertFile(QStringLiteral("docs/small.txt"), QByteArrayLiteral("tiny"),
                                    1600000100);
            f().remote().insertFile(QStringLiteral("big.bin"), QByteArray(50000, 'b'), 1600000200);
            _suffixVfs = f().startVfs(Vfs::WithSuffix);
            QVERIFY(_suffixVfs);
            // A folder set up with virtual files keeps its files online.
            QVERIFY(_suffixVfs->setPinState(QString(), PinState::OnlineOnly));
            return;
        }
        f().remote().mkdir(QStringLiteral("docs"));
        f().remote().insertFile(QStringLiteral("docs/report.txt"), patterned(10000, 'a'),
                                1600000000);
        f().remote().insertFile(QStringLiteral("docs/small.txt"), QByteArrayLiteral("tiny"),
                                1600000100);
        f().remote().insertFile(QStringLiteral("big.bin"), patterned(3 * 4096, 'b'), 1600000200);
        f().remote().insertFile(QStringLiteral("empty.txt"), QByteArray(), 1600000300);
        startCfApi();
        CloudFiles::setFetchTimeout(15000);
    }

    void cleanup()
    {
        _suffixVfs.reset();
        if (_vfs)
            _vfs->unregisterFolder();
        _vfs = nullptr;
        _f.reset();
    }

    void testNewServerFilesBecomePlaceholders_data()
    {
        backendRows({QStringLiteral("suffix"), QStringLiteral("cfapi")});
    }

    void testNewServerFilesBecomePlaceholders()
    {
        QFETCH(QString, backend);
        if (backend == QLatin1String("suffix"))
            return suffixNewServerFilesBecomePlaceholderFiles();
        QVERIFY(f().run());
        QVERIFY(f().requestPaths("GET").isEmpty());
        for (const QString &path : {QStringLiteral("docs/report.txt"),
                                    QStringLiteral("docs/small.txt"), QStringLiteral("big.bin")}) {
            const QString local = f().localPath(path);
            const ServerItem *item = f().remote().find(path);
            QVERIFY2(QFileInfo(local).isFile(), qPrintable(path));
            QCOMPARE(QFileInfo(local).size(), qint64(item->content.size()));
            QCOMPARE(QFileInfo(local).lastModified().toSecsSinceEpoch(), item->mtime);
            QVERIFY(_vfs->isDehydratedPlaceholder(local));
            QVERIFY(TestUtils::holdsNoData(local));
            QCOMPARE(recordType(path), ItemTypeVirtualFile);
            QCOMPARE(*_vfs->pinState(path), PinState::Inherited);
        }
        QVERIFY(QFileInfo(f().localPath(QStringLiteral("docs"))).isDir());
        QCOMPARE(recordType(QStringLiteral("docs")), ItemTypeDirectory);
        QVERIFY(f().journalMismatches().isEmpty());

        // A second run finds nothing to do.
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
        QVERIFY(f().requestPaths("GET").isEmpty());
    }

    void testHydrationOnOpen_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("chunkSize");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("odd pieces") << QStringLiteral("docs/report.txt") << 1000 << 0;
        QTest::newRow("whole blocks") << QStringLiteral("big.bin") << 0 << 0;
        QTest::newRow("small") << QStringLiteral("docs/small.txt") << 0 << 0;
        QTest::newRow("slow server") << QStringLiteral("docs/report.txt") << 333 << 1500;
    }

    void testHydrationOnOpen()
    {
        QFETCH(QString, path);
        QFETCH(int, chunkSize);
        QFETCH(int, delayMs);
        QVERIFY(f().run());
        f().takeRequests();
        f().setDownloadChunkSize(chunkSize);
        if (delayMs)
            f().handler().injectDelay("GET", f().handler().davPath(path), delayMs);

        QSignalSpy begin(_vfs, &Vfs::beginHydrating);
        QSignalSpy done(_vfs, &Vfs::doneHydrating);
        QSignalSpy failure(_vfs, &Vfs::failureHydrating);
        const auto fetch = open(path);
        QCOMPARE(fetch->result(), 0);

        const ServerItem *item = f().remote().find(path);
        QCOMPARE(f().readLocal(path), item->content);
        QVERIFY(!_vfs->isDehydratedPlaceholder(f().localPath(path)));
        QCOMPARE(QFileInfo(f().localPath(path)).lastModified().toSecsSinceEpoch(), item->mtime);
        QCOMPARE(recordType(path), ItemTypeFile);
        QCOMPARE(f().record(path)._fileSize, qint64(item->content.size()));
        QCOMPARE(f().requestPaths("GET"), QStringList{f().handler().davPath(path)});
        QCOMPARE(begin.count(), 1);
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(failure.count(), 0);
        QVERIFY(!_vfs->isHydrating());

        // Sent to the platform in whole blocks from 0, the rest at the end, without progress
        // for the block that ends the file.
        qint64 expectedOffset = 0;
        const auto transfers = fetch->transfers();
        for (int i = 0; i < transfers.size(); ++i) {
            QCOMPARE(transfers.at(i).offset, expectedOffset);
            QCOMPARE(transfers.at(i).status, 0);
            if (i + 1 < transfers.size())
                QCOMPARE(transfers.at(i).length % 4096, qint64(0));
            expectedOffset += transfers.at(i).length;
        }
        QCOMPARE(expectedOffset, qint64(item->content.size()));
        for (const auto &progress : fetch->progressReports()) {
            QCOMPARE(progress.total, qint64(item->content.size()));
            QVERIFY(progress.completed < qint64(item->content.size()));
        }

        // The hydrated file is a plain file to the next run: nothing moves.
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
    }

    void testHydrationFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not found") << 404 << QByteArray();
        QTest::newRow("partial content") << 206 << QByteArray("part of it");
        QTest::newRow("range reply of all") << 206 << QByteArray(10000, 'a');
        // The whole file announced, its start sent, and the reply ended as if complete: as the
        // network layer may take a connection closed in the middle of a body for its end.
        QTest::newRow("body shorter than announced") << 200 << QByteArray(1000, 'a');
        QTest::newRow("server error") << 500 << QByteArray();
    }

    void testHydrationFailure()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QVERIFY(f().run());
        const QString path = QStringLiteral("docs/report.txt");
        HeaderList headers;
        if (status == 206) {
            headers.append(
                {"Content-Range", "bytes 0-" + QByteArray::number(body.size() - 1) + "/10000"});
            headers.append({"ETag", "\"" + f().remote().find(path)->etag + "\""});
        } else if (status == 200) {
            headers.append({QByteArray("Content-Length"), QByteArray("10000")});
            headers.append({"ETag", "\"" + f().remote().find(path)->etag + "\""});
        }
        f().handler().injectError("GET", f().handler().davPath(path), status, body, headers);

        QSignalSpy failure(_vfs, &Vfs::failureHydrating);
        const auto fetch = open(path);
        QVERIFY(fetch->result() != 0);
        // Nothing of the answer stays: the file is the placeholder it was.
        QVERIFY(_vfs->isDehydratedPlaceholder(f().localPath(path)));
        QVERIFY(TestUtils::holdsNoData(f().localPath(path)));
        QCOMPARE(QFileInfo(f().localPath(path)).size(), qint64(10000));
        QCOMPARE(recordType(path), ItemTypeVirtualFile);
        QTRY_COMPARE(failure.count(), 1);
        QCOMPARE(failure.constFirst().at(1).toInt(), status);
        QCOMPARE(failure.constFirst().at(3).toString(), path);
        QVERIFY(!_vfs->isHydrating());

        // Once the server answers again, the next open succeeds.
        f().handler().clearInjections();
        const auto again = open(path);
        QCOMPARE(again->result(), 0);
        QCOMPARE(f().readLocal(path), f().remote().find(path)->content);
    }

    void testCancelMidway()
    {
        QVERIFY(f().run());
        const QString path = QStringLiteral("docs/report.txt");
        f().handler().injectDelay("GET", f().handler().davPath(path), 3000);

        CloudProcessInfo process;
        process.processId = otherProgram;
        const auto fetch = CloudFiles::requestFetch(f().localPath(path), process);
        QTRY_VERIFY(_vfs->isHydrating());
        QTRY_VERIFY(!f().requestPaths("GET").isEmpty());
        QCOMPARE(CloudFiles::cancelFetch(fetch->transferKey()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(fetch->isFinished(), 10000);
        QVERIFY(fetch->result() != 0);
        QTRY_VERIFY(!_vfs->isHydrating());

        // The placeholder is made anew, the record untouched.
        QVERIFY(_vfs->isDehydratedPlaceholder(f().localPath(path)));
        QCOMPARE(QFileInfo(f().localPath(path)).size(), qint64(10000));
        QCOMPARE(recordType(path), ItemTypeVirtualFile);
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
    }

    void testPlatformTimeoutEndsAHangingFetch()
    {
        QVERIFY(f().run());
        const QString path = QStringLiteral("big.bin");
        f().handler().injectDelay("GET", f().handler().davPath(path), 5000);
        CloudFiles::setFetchTimeout(300);
        const auto fetch = open(path);
        QCOMPARE(fetch->result(), qint32(CloudTransferTimedOut));
        // The platform's cancel reached the job: nothing is left running.
        QTRY_VERIFY_WITH_TIMEOUT(!_vfs->isHydrating(), 10000);
        QVERIFY(_vfs->isDehydratedPlaceholder(f().localPath(path)));
        QCOMPARE(recordType(path), ItemTypeVirtualFile);
    }

    // The platform may cancel before its callback has connected to the job: the late
    // connection is refused, and nothing waits for content that never comes.
    void testCancelBeforeTheFetchConnects()
    {
        QVERIFY(f().run());
        f().takeRequests();
        const QString path = QStringLiteral("docs/report.txt");
        QObject context;
        // Direct: on the backend's thread, before the callback thread hears of the job.
        connect(_vfs, &VfsCfApi::hydrationRequestReady, &context,
                [this](const QString &id) { _vfs->cancelHydration(id, QString()); });
        QElapsedTimer clock;
        clock.start();
        CloudProcessInfo process;
        process.processId = otherProgram;
        const auto fetch = CloudFiles::requestFetch(f().localPath(path), process);
        QTRY_VERIFY_WITH_TIMEOUT(fetch->isFinished() && !_vfs->isHydrating(), 40000);
        QVERIFY2(clock.elapsed() < TestUtils::timeBudgetMs(5000),
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY(fetch->result() != 0);
        QVERIFY(_vfs->isDehydratedPlaceholder(f().localPath(path)));
        QCOMPARE(recordType(path), ItemTypeVirtualFile);
        QVERIFY(f().requestPaths("GET").isEmpty());
    }

    // The fetch callback's thread, held back by load, connects to the job's cancellation
    // server only after a quick download has ended: the job still takes the connection, and
    // the program gets the file. A callback that cannot reach the job at all (its server
    // gone) gives up on it: the job's download never reached the file, which stays a
    // placeholder, and so its record says, in this run and the next.
    void testHydrationWithALateSecondConnection_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("serverGone");
        QTest::newRow("small") << QStringLiteral("docs/small.txt") << 0 << false;
        QTest::newRow("whole blocks") << QStringLiteral("big.bin") << 0 << false;
        QTest::newRow("empty") << QStringLiteral("empty.txt") << 0 << false;
        QTest::newRow("not found") << QStringLiteral("docs/small.txt") << 404 << false;
        QTest::newRow("cancellation server gone") << QStringLiteral("docs/small.txt") << 0 << true;
    }

    void testHydrationWithALateSecondConnection()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(bool, serverGone);
        QVERIFY(f().run());
        if (status)
            f().handler().injectError("GET", f().handler().davPath(path), status);
        // The second connection waits until the job has ended.
        auto jobEnded = std::make_shared<std::atomic<bool>>(false);
        QObject context;
        connect(
            _vfs, &VfsCfApi::hydrationRequestFinished, &context, [jobEnded] { *jobEnded = true; },
            Qt::DirectConnection);
        CfApiWrapper::setBeforeCancellationConnectForTesting(
            [jobEnded, serverGone](const QString &name) {
                QDeadlineTimer deadline(20000);
                while (!*jobEnded && !deadline.hasExpired())
                    QThread::msleep(10);
                if (serverGone)
                    QFile::remove(LocalSocketGuard::socketPath(name));
            });
        const auto restore
            = qScopeGuard([] { CfApiWrapper::setBeforeCancellationConnectForTesting({}); });

        QElapsedTimer clock;
        clock.start();
        const auto fetch = open(path);
        QVERIFY(*jobEnded);
        // Nobody waited for a connection that could not come.
        QVERIFY2(clock.elapsed() < TestUtils::timeBudgetMs(10000),
                 qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY(!_vfs->isHydrating());
        const QString local = f().localPath(path);
        const bool hydrated = status == 0 && !serverGone;
        if (hydrated) {
            QCOMPARE(fetch->result(), 0);
            QCOMPARE(f().readLocal(path), f().remote().find(path)->content);
            QCOMPARE(recordType(path), ItemTypeFile);
        } else {
            QCOMPARE(fetch->result(), qint32(CloudFetchUnsuccessful));
            QVERIFY(_vfs->isDehydratedPlaceholder(local));
            QVERIFY(TestUtils::isShut(local) || TestUtils::runningAsRoot());
            QCOMPARE(recordType(path), ItemTypeVirtualFile);
        }
        f().takeRequests();
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
        QCOMPARE(recordType(path), hydrated ? ItemTypeFile : ItemTypeVirtualFile);
        QCOMPARE(_vfs->isDehydratedPlaceholder(local), !hydrated);
        for (const QString &request : f().takeRequests())
            QVERIFY2(request.startsWith(QLatin1String("PROPFIND")), qPrintable(request));

        // A placeholder still, it comes down once it is to be kept on this device.
        f().handler().clearInjections();
        if (!hydrated) {
            QVERIFY(_vfs->setPinState(path, PinState::AlwaysLocal));
            QVERIFY(f().run());
            QCOMPARE(f().requestPaths("GET"), QStringList{f().handler().davPath(path)});
            QCOMPARE(f().readLocal(path), f().remote().find(path)->content);
            QCOMPARE(recordType(path), ItemTypeFile);
        }
    }

    // A program that opens a placeholder while the server cannot be reached hears that, not
    // that the provider broke down; a server that answers with an error is another failure.
    void testHydrationWhileTheServerIsDown_data()
    {
        QTest::addColumn<bool>("down");
        QTest::addColumn<qint32>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("server down") << true << qint32(CloudFetchServerUnreachable)
                                     << QStringLiteral("could not reach the server");
        QTest::newRow("server error")
            << false << qint32(CloudFetchUnsuccessful) << QStringLiteral("exited unexpectedly");
    }

    void testHydrationWhileTheServerIsDown()
    {
        QFETCH(bool, down);
        QFETCH(qint32, result);
        QFETCH(QString, message);
        QVERIFY(f().run());
        const QString path = QStringLiteral("docs/report.txt");
        if (down)
            f().handler().injectDrop("GET", f().handler().davPath(path),
                                     FakeResponse::Drop::Refused);
        else
            f().handler().injectError("GET", f().handler().davPath(path), 503);
        QCOMPARE(open(path)->result(), result);
        QVERIFY(CloudFiles::errorText(result).contains(message));

        QProcess reader;
        reader.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tavrel_cf_reader"),
                     {f().localPath(path)});
        QVERIFY(reader.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(reader.state() == QProcess::NotRunning, 20000);
        QCOMPARE(reader.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(reader.readAllStandardError());
        QVERIFY2(said.contains(message), qPrintable(said));
        QVERIFY(_vfs->isDehydratedPlaceholder(f().localPath(path)));
        QCOMPARE(recordType(path), ItemTypeVirtualFile);
        QTRY_VERIFY(!_vfs->isHydrating());
    }

    void testOwnRequestIsRefused()
    {
        QVERIFY(f().run());
        f().takeRequests();
        const auto fetch
            = open(QStringLiteral("big.bin"), quint32(QCoreApplication::applicationPid()));
        QVERIFY(fetch->result() != 0);
        QVERIFY(f().requestPaths("GET").isEmpty());
        QVERIFY(!_vfs->isHydrating());
        QVERIFY(_vfs->isDehydratedPlaceholder(f().localPath(QStringLiteral("big.bin"))));
    }

    void testFileNotVirtualInJournalIsRefusedOrFixed()
    {
        QVERIFY(f().run());
        // A plain file with content is never fetched.
        const auto first = open(QStringLiteral("big.bin"));
        QCOMPARE(first->result(), 0);
        QSignalSpy failed(_vfs, &VfsCfApi::hydrationRequestFailed);
        _vfs->requestHydration(QStringLiteral("feed"), f().localPath(QStringLiteral("big.bin")));
        QCOMPARE(failed.count(), 1);
        // Unknown to the journal: refused.
        _vfs->requestHydration(QStringLiteral("beef"), f().localPath(QStringLiteral("nothing")));
        QCOMPARE(failed.count(), 2);

        // Recorded as a plain file but dehydrated on the disk: the record is mended first.
        SyncJournalFileRecord record = f().record(QStringLiteral("docs/small.txt"));
        record._type = ItemTypeFile;
        QVERIFY(f().journal().setFileRecord(record));
        const auto fetch = open(QStringLiteral("docs/small.txt"));
        QCOMPARE(fetch->result(), 0);
        QCOMPARE(f().readLocal(QStringLiteral("docs/small.txt")), QByteArrayLiteral("tiny"));
        QCOMPARE(recordType(QStringLiteral("docs/small.txt")), ItemTypeFile);
    }

    // A placeholder recorded as a plain file (a download that never reached it left such a
    // record) is recorded as a placeholder by the next run, which downloads nothing.
    void testPlaceholderRecordedAsAPlainFileIsMended()
    {
        QVERIFY(f().run());
        const QString path = QStringLiteral("docs/report.txt");
        SyncJournalFileRecord record = f().record(path);
        record._type = ItemTypeFile;
        QVERIFY(f().journal().setFileRecord(record));
        f().takeRequests();
        QVERIFY(f().run());
        QCOMPARE(recordType(path), ItemTypeVirtualFile);
        for (const QString &request : f().takeRequests())
            QVERIFY2(request.startsWith(QLatin1String("PROPFIND")), qPrintable(request));
        const QString local = f().localPath(path);
        QVERIFY(_vfs->isDehydratedPlaceholder(local));
        QVERIFY(TestUtils::isShut(local) || TestUtils::runningAsRoot());
        QCOMPARE(FileSystem::getModTime(local), f().remote().find(path)->mtime);
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
    }

    void testConcurrentHydrations()
    {
        QVERIFY(f().run());
        // Two programs open two files at once; each fetch listens only to its own job.
        f().handler().injectDelay("GET", f().handler().davPath(QStringLiteral("docs/report.txt")),
                                  800);
        f().setDownloadChunkSize(777);
        CloudProcessInfo process;
        process.processId = otherProgram;
        const auto slow
            = CloudFiles::requestFetch(f().localPath(QStringLiteral("docs/report.txt")), process);
        const auto quick
            = CloudFiles::requestFetch(f().localPath(QStringLiteral("big.bin")), process);
        QTRY_VERIFY_WITH_TIMEOUT(slow->isFinished() && quick->isFinished(), 20000);
        QCOMPARE(slow->result(), 0);
        QCOMPARE(quick->result(), 0);
        QCOMPARE(f().readLocal(QStringLiteral("docs/report.txt")), patterned(10000, 'a'));
        QCOMPARE(f().readLocal(QStringLiteral("big.bin")), patterned(3 * 4096, 'b'));
        QTRY_VERIFY(!_vfs->isHydrating());
    }

    void testSecondRequestWhileRunningIsRefused()
    {
        QVERIFY(f().run());
        const QString path = QStringLiteral("docs/report.txt");
        f().handler().injectDelay("GET", f().handler().davPath(path), 1000);
        CloudProcessInfo process;
        process.processId = otherProgram;
        const auto fetch = CloudFiles::requestFetch(f().localPath(path), process);
        QTRY_VERIFY(_vfs->isHydrating());
        const QString runningId = _vfs->hydrationJobs().constFirst()->requestId();

        QSignalSpy failed(_vfs, &VfsCfApi::hydrationRequestFailed);
        _vfs->requestHydration(QStringLiteral("1234"), f().localPath(path));
        _vfs->requestHydration(runningId, f().localPath(QStringLiteral("big.bin")));
        QCOMPARE(failed.count(), 2);
        QCOMPARE(_vfs->hydrationJobs().size(), 1);
        // Unknown ids are answered with an error and change nothing.
        QCOMPARE(_vfs->finalizeHydrationJob(QStringLiteral("abcdef")), int(HydrationJob::Error));
        QCOMPARE(_vfs->hydrationJobs().size(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(fetch->isFinished(), 10000);
        QCOMPARE(fetch->result(), 0);
    }

    void testDehydrateAndRehydrateThroughPinStates_data()
    {
        backendRows({QStringLiteral("suffix"), QStringLiteral("cfapi")});
    }

    void testDehydrateAndRehydrateThroughPinStates()
    {
        QFETCH(QString, backend);
        if (backend == QLatin1String("suffix"))
            return suffixDownloadAndFreeUpSpaceThroughPinStates();
        QVERIFY(f().run());
        const QString path = QStringLiteral("big.bin");
        QCOMPARE(open(path)->result(), 0);
        QCOMPARE(recordType(path), ItemTypeFile);

        // "Free up space": online only, and the next run gives the content back.
        QVERIFY(_vfs->setPinState(path, PinState::OnlineOnly));
        QVERIFY(f().run());
        QVERIFY(_vfs->isDehydratedPlaceholder(f().localPath(path)));
        QVERIFY(TestUtils::holdsNoData(f().localPath(path)));
        QCOMPARE(QFileInfo(f().localPath(path)).size(), qint64(3 * 4096));
        QCOMPARE(recordType(path), ItemTypeVirtualFile);
        QVERIFY(f().requestPaths("PUT").isEmpty());
        QVERIFY(f().requestPaths("DELETE").isEmpty());

        // "Always keep on this device": the next run downloads it.
        f().takeRequests();
        QVERIFY(_vfs->setPinState(path, PinState::AlwaysLocal));
        QVERIFY(f().run());
        QCOMPARE(f().requestPaths("GET"), QStringList{f().handler().davPath(path)});
        QCOMPARE(f().readLocal(path), f().remote().find(path)->content);
        QVERIFY(!_vfs->isDehydratedPlaceholder(f().localPath(path)));
        QCOMPARE(recordType(path), ItemTypeFile);
        QCOMPARE(*_vfs->pinState(path), PinState::AlwaysLocal);
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
    }

    void testPinStatesInheritedAndRecursive_data()
    {
        backendRows({QStringLiteral("suffix"), QStringLiteral("cfapi")});
    }

    void testPinStatesInheritedAndRecursive()
    {
        QFETCH(QString, backend);
        if (backend == QLatin1String("suffix"))
            return suffixPinStatesInherited();
        QVERIFY(f().run());
        // Pinned recursively: what is below is downloaded, and what comes new is too.
        QVERIFY(_vfs->setPinState(QStringLiteral("docs"), PinState::AlwaysLocal));
        QCOMPARE(*_vfs->pinState(QStringLiteral("docs/report.txt")), PinState::AlwaysLocal);
        QVERIFY(f().run());
        QCOMPARE(*_vfs->availability(QStringLiteral("docs"),
                                     Vfs::AvailabilityRecursivity::RecursiveAvailability),
                 VfsItemAvailability::AlwaysLocal);
        f().remote().insertFile(QStringLiteral("docs/new.txt"), QByteArrayLiteral("new"));
        QVERIFY(f().run());
        for (const QString &path :
             {QStringLiteral("docs/report.txt"), QStringLiteral("docs/small.txt"),
              QStringLiteral("docs/new.txt")}) {
            QCOMPARE(f().readLocal(path), f().remote().find(path)->content);
            QCOMPARE(recordType(path), ItemTypeFile);
        }
        // The new file inherits rather than carrying the folder's pin: all there, but no longer
        // pinned throughout.
        QCOMPARE(*_vfs->pinState(QStringLiteral("docs/new.txt")), PinState::Inherited);
        QCOMPARE(*_vfs->availability(QStringLiteral("docs"),
                                     Vfs::AvailabilityRecursivity::RecursiveAvailability),
                 VfsItemAvailability::AllHydrated);
        // The rest of the folder stays online.
        QVERIFY(_vfs->isDehydratedPlaceholder(f().localPath(QStringLiteral("big.bin"))));

        // An online-only folder: a new server file below it is a placeholder that inherits the
        // folder's state.
        f().remote().mkdir(QStringLiteral("archive"));
        QVERIFY(f().run());
        QVERIFY(_vfs->setPinState(QStringLiteral("archive"), PinState::OnlineOnly));
        f().remote().insertFile(QStringLiteral("archive/old.txt"), QByteArrayLiteral("old"));
        QVERIFY(f().run());
        QVERIFY(_vfs->isDehydratedPlaceholder(f().localPath(QStringLiteral("archive/old.txt"))));
        QCOMPARE(*_vfs->pinState(QStringLiteral("archive/old.txt")), PinState::OnlineOnly);
        QCOMPARE(*_vfs->availability(QStringLiteral("archive"),
                                     Vfs::AvailabilityRecursivity::RecursiveAvailability),
                 VfsItemAvailability::OnlineOnly);
    }

    void testPlaceholderRenamedLocally()
    {
        QVERIFY(f().run());
        f().takeRequests();
        QVERIFY(f().moveLocal(QStringLiteral("docs/report.txt"), QStringLiteral("renamed.txt")));
        QVERIFY(f().run());
        QCOMPARE(f().requestPaths("MOVE").size(), 1);
        QVERIFY(f().requestPaths("PUT").isEmpty());
        QVERIFY(f().requestPaths("GET").isEmpty());
        QVERIFY(f().remote().exists(QStringLiteral("renamed.txt")));
        QVERIFY(!f().remote().exists(QStringLiteral("docs/report.txt")));
        QCOMPARE(f().remote().find(QStringLiteral("renamed.txt"))->content, patterned(10000, 'a'));
        QVERIFY(_vfs->isDehydratedPlaceholder(f().localPath(QStringLiteral("renamed.txt"))));
        QCOMPARE(recordType(QStringLiteral("renamed.txt")), ItemTypeVirtualFile);
        // It opens under its new name.
        QCOMPARE(open(QStringLiteral("renamed.txt"))->result(), 0);
        QCOMPARE(f().readLocal(QStringLiteral("renamed.txt")), patterned(10000, 'a'));
    }

    void testPlaceholderDeletedLocally()
    {
        QVERIFY(f().run());
        f().takeRequests();
        QVERIFY(f().removeLocal(QStringLiteral("docs/small.txt")));
        QVERIFY(f().run());
        QCOMPARE(f().requestPaths("DELETE"),
                 QStringList{f().handler().davPath(QStringLiteral("docs/small.txt"))});
        QVERIFY(!f().remote().exists(QStringLiteral("docs/small.txt")));
        SyncJournalFileRecord record;
        QVERIFY(f().journal().getFileRecord(QStringLiteral("docs/small.txt"), &record));
        QVERIFY(!record.isValid());
    }

    // The user deletes a placeholder and writes a new file, which the file system gives the
    // freed inode (ext4 hands it out again at once). The journal knows that inode as the
    // placeholder's, but the new file is no placeholder: it is no rename, and the run does
    // what it does without virtual files, a delete on the server and an upload.
    // The new name comes before the deleted one (the move check asks the server) or after it
    // (the deletion is known already).
    void testReusedInodeOfAPlaceholderIsNoRename_data()
    {
        QTest::addColumn<QString>("created");
        for (const char *backend : {"suffix", "cfapi"}) {
            for (const char *name : {"docs/new-local.txt", "docs/zz-local.txt"}) {
                QTest::addRow("%s: %s", backend, name) << QString::fromLatin1(name);
            }
        }
    }

    void testReusedInodeOfAPlaceholderIsNoRename()
    {
        QFETCH(QString, created);
        const QString deleted = QStringLiteral("docs/report.txt");
        const QString placeholder = suffixRow() ? deleted + suffix : deleted;
        const QByteArray content = QByteArrayLiteral("seventeen bytes!\n");
        QVERIFY(f().run());
        const QByteArray serverContent = f().remote().find(deleted)->content;
        const quint64 serverFileId = f().remote().find(deleted)->fileId;
        const quint64 inode = f().record(placeholder)._inode;
        QCOMPARE(inode, inodeOf(f().localPath(placeholder)));

        QVERIFY(f().removeLocal(placeholder));
        f().writeLocal(created, content);
        const quint64 newInode = inodeOf(f().localPath(created));
        if (newInode != inode) {
            QSKIP(qPrintable(
                QStringLiteral("The file system of %1 did not give the new file the "
                               "freed inode %2 (it got %3): nothing to test here")
                    .arg(f().localPath(), QString::number(inode), QString::number(newInode))));
        }

        f().takeRequests();
        QVERIFY(f().run());
        QVERIFY(f().requestPaths("MOVE").isEmpty());
        QCOMPARE(f().requestPaths("DELETE"), QStringList{f().handler().davPath(deleted)});
        QVERIFY(!f().remote().exists(deleted));
        // Uploaded as a new file, not the server's file under a new name.
        QVERIFY(f().remote().exists(created));
        QCOMPARE(f().remote().find(created)->content, content);
        QVERIFY(f().remote().find(created)->fileId != serverFileId);
        QVERIFY(serverContent != content);
        QCOMPARE(f().readLocal(created), content);
        for (const QString &entry : f().localPaths())
            QVERIFY2(!Utility::isConflictFile(entry), qPrintable(entry));
        QCOMPARE(f().record(created)._type, ItemTypeFile);
        QCOMPARE(f().record(created)._inode, inode);
        QVERIFY(!f().record(placeholder).isValid());

        f().takeRequests();
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
        for (const QString &request : f().takeRequests())
            QVERIFY2(request.startsWith(QLatin1String("PROPFIND")), qPrintable(request));
    }

    // A placeholder that the user renames is still the same file: moved on the server, whatever
    // its new name and whatever time a program set on it afterwards (`mv` then `touch`), and
    // nothing uploaded. A suffix placeholder renamed without its suffix gets the suffix back
    // under its new name; a time set gets the server's back.
    void testPlaceholderRenamedIsARename_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("touched");
        for (const bool touched : {false, true}) {
            const char *time = touched ? ", time set" : "";
            QTest::addRow("suffix: with the suffix%s", time)
                << QStringLiteral("docs/report.txt") + suffix
                << QStringLiteral("docs/renamed.txt") + suffix << touched;
            QTest::addRow("suffix: without the suffix%s", time)
                << QStringLiteral("docs/report.txt") + suffix << QStringLiteral("docs/renamed.txt")
                << touched;
            QTest::addRow("suffix: into another folder, without the suffix%s", time)
                << QStringLiteral("docs/report.txt") + suffix << QStringLiteral("renamed.txt")
                << touched;
            QTest::addRow("cfapi: dehydrated%s", time)
                << QStringLiteral("docs/report.txt") << QStringLiteral("docs/renamed.txt")
                << touched;
        }
    }

    void testPlaceholderRenamedIsARename()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, touched);
        const QString renamed = QFileInfo(to).path() == QLatin1String("docs")
            ? QStringLiteral("docs/renamed.txt")
            : QStringLiteral("renamed.txt");
        QVERIFY(f().run());
        const QByteArray content = f().remote().find(QStringLiteral("docs/report.txt"))->content;
        f().takeRequests();
        QVERIFY(f().moveLocal(from, to));
        if (touched)
            QVERIFY(FileSystem::setModTime(f().localPath(to), 1700000000));
        QVERIFY(f().run());
        QCOMPARE(f().requestPaths("MOVE").size(), 1);
        QVERIFY(f().requestPaths("PUT").isEmpty());
        QVERIFY(f().requestPaths("DELETE").isEmpty());
        QVERIFY(!f().remote().exists(QStringLiteral("docs/report.txt")));
        QCOMPARE(f().remote().find(renamed)->content, content);

        // A run that gives the placeholder the server's time again, if it has not got it yet:
        // nothing goes to the server.
        f().takeRequests();
        QVERIFY(f().run());
        for (const QString &request : f().takeRequests())
            QVERIFY2(request.startsWith(QLatin1String("PROPFIND")), qPrintable(request));
        if (suffixRow()) {
            checkSuffixPlaceholder(renamed);
        } else {
            QVERIFY(_vfs->isDehydratedPlaceholder(f().localPath(to)));
            QCOMPARE(FileSystem::getModTime(f().localPath(to)), f().remote().find(renamed)->mtime);
        }
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
        for (const QString &request : f().takeRequests())
            QVERIFY2(request.startsWith(QLatin1String("PROPFIND")), qPrintable(request));
        for (const QString &entry : f().localPaths())
            QVERIFY2(!Utility::isConflictFile(entry), qPrintable(entry));
        QCOMPARE(f().remote().find(renamed)->content, content);
    }

    // A placeholder moved over another file of the folder (`mv a b`): its file is on the
    // server alone, so the server keeps it, and no placeholder's byte goes up as the other
    // file's content; both come back as placeholders. A downloaded file moved over a Cloud
    // Files placeholder is the user's content and replaces it, as an editor's save does (over a
    // suffix placeholder it is kept as a conflict copy, see below).
    void testPlaceholderMovedOverAnotherFile_data()
    {
        QTest::addColumn<bool>("sourceDownloaded");
        QTest::addColumn<bool>("targetDownloaded");
        QTest::newRow("suffix: over another placeholder") << false << false;
        QTest::newRow("suffix: over a downloaded file") << false << true;
        QTest::newRow("cfapi: over another placeholder") << false << false;
        QTest::newRow("cfapi: over a downloaded file") << false << true;
        QTest::newRow("cfapi: a downloaded file over a placeholder") << true << false;
    }

    void testPlaceholderMovedOverAnotherFile()
    {
        QFETCH(bool, sourceDownloaded);
        QFETCH(bool, targetDownloaded);
        const QString source = QStringLiteral("big.bin");
        const QString target = QStringLiteral("docs/small.txt");
        const auto onDisk = [](const QString &path, bool downloaded) {
            return suffixRow() && !downloaded ? path + suffix : path;
        };
        QVERIFY(f().run());
        for (const auto &[path, downloaded] :
             {std::pair{source, sourceDownloaded}, std::pair{target, targetDownloaded}}) {
            if (downloaded) {
                QVERIFY(f().vfs()->setPinState(onDisk(path, false), PinState::AlwaysLocal));
                QVERIFY(f().vfs()->setPinState(onDisk(path, true), PinState::AlwaysLocal));
            }
        }
        QVERIFY(f().run());
        const QByteArray sourceContent = f().remote().find(source)->content;
        const QByteArray targetContent = f().remote().find(target)->content;
        QCOMPARE(
            ::rename(
                QFile::encodeName(f().localPath(onDisk(source, sourceDownloaded))).constData(),
                QFile::encodeName(f().localPath(onDisk(target, targetDownloaded))).constData()),
            0);
        f().takeRequests();
        f().run();
        QVERIFY(f().run());
        for (const QString &entry : f().localPaths())
            QVERIFY2(!Utility::isConflictFile(entry), qPrintable(entry));

        if (sourceDownloaded) {
            // The user's content replaced the other file.
            QCOMPARE(f().remote().find(target)->content, sourceContent);
            QVERIFY(!f().remote().exists(source));
            QCOMPARE(f().readLocal(target), sourceContent);
            return;
        }
        for (const QString &request : f().takeRequests())
            QVERIFY2(request.startsWith(QLatin1String("PROPFIND")), qPrintable(request));
        QCOMPARE(f().remote().find(source)->content, sourceContent);
        QCOMPARE(f().remote().find(target)->content, targetContent);
        if (suffixRow()) {
            checkSuffixPlaceholder(source);
            checkSuffixPlaceholder(target);
        } else {
            for (const QString &path : {source, target}) {
                QVERIFY2(_vfs->isDehydratedPlaceholder(f().localPath(path)), qPrintable(path));
                QCOMPARE(open(path)->result(), 0);
                QCOMPARE(f().readLocal(path), f().remote().find(path)->content);
            }
        }
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
    }

    // A renamed placeholder that cannot be moved on the server (the server's file changed
    // since, or the server does not let it move) holds nothing to upload: it goes, and the
    // server's file stays a placeholder under its old name. Nothing of it is lost on the
    // server, and no placeholder's byte, nor zeros, go up as a file's content.
    void testRenamedPlaceholderThatCannotMove_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("obstacle");
        for (const char *obstacle :
             {"changed on the server", "no right to rename", "no answer about the old place"}) {
            QTest::addRow("suffix: without the suffix, time set, %s", obstacle)
                << QStringLiteral("docs/report.txt") + suffix << QStringLiteral("docs/renamed.txt")
                << QString::fromLatin1(obstacle);
            QTest::addRow("suffix: with the suffix, %s", obstacle)
                << QStringLiteral("docs/report.txt") + suffix
                << QStringLiteral("docs/renamed.txt") + suffix << QString::fromLatin1(obstacle);
            QTest::addRow("cfapi: time set, %s", obstacle)
                << QStringLiteral("docs/report.txt") << QStringLiteral("docs/renamed.txt")
                << QString::fromLatin1(obstacle);
        }
    }

    void testRenamedPlaceholderThatCannotMove()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, obstacle);
        const QString path = QStringLiteral("docs/report.txt");
        QVERIFY(f().run());
        QByteArray content = f().remote().find(path)->content;
        if (obstacle == QLatin1String("changed on the server")) {
            content = QByteArrayLiteral("written on the server meanwhile");
            f().remote().setContent(path, content, 1650000000);
        } else if (obstacle == QLatin1String("no answer about the old place")) {
            // The server cannot say whether the old place still holds the file.
            f().handler().injectError("PROPFIND", f().handler().davPath(path), 503);
        } else {
            f().remote().find(path)->permissions = QStringLiteral("WDR");
            f().remote().touch(QStringLiteral("docs"));
            // The journal learns the rights of the file first.
            QVERIFY(f().run());
        }
        f().takeRequests();
        QVERIFY(f().moveLocal(from, to));
        QVERIFY(FileSystem::setModTime(f().localPath(to), 1700000000));
        f().run();
        QVERIFY(f().run());
        QVERIFY(f().requestPaths("PUT").isEmpty());
        QVERIFY(f().requestPaths("POST").isEmpty());
        QVERIFY(f().requestPaths("MOVE").isEmpty());
        QVERIFY(f().requestPaths("DELETE").isEmpty());
        QCOMPARE(f().remote().find(path)->content, content);
        QVERIFY(!f().remote().exists(QStringLiteral("docs/renamed.txt")));
        QVERIFY(!f().remote().exists(QStringLiteral("docs/renamed.txt") + suffix));
        QVERIFY(!f().existsLocal(to));
        if (suffixRow()) {
            checkSuffixPlaceholder(path);
        } else {
            QVERIFY(_vfs->isDehydratedPlaceholder(f().localPath(path)));
            QCOMPARE(open(path)->result(), 0);
            QCOMPARE(f().readLocal(path), content);
        }
        for (const QString &entry : f().localPaths())
            QVERIFY2(!Utility::isConflictFile(entry), qPrintable(entry));
    }

    void testServerChangeRefreshesThePlaceholder_data()
    {
        backendRows({QStringLiteral("suffix"), QStringLiteral("cfapi")});
    }

    void testServerChangeRefreshesThePlaceholder()
    {
        QFETCH(QString, backend);
        if (backend == QLatin1String("suffix"))
            return suffixServerChangeMovesThePlaceholderTime();
        QVERIFY(f().run());
        f().takeRequests();
        f().remote().setContent(QStringLiteral("docs/report.txt"), patterned(20000, 'z'),
                                1650000000);
        QVERIFY(f().run());
        QVERIFY(f().requestPaths("GET").isEmpty());
        const QString local = f().localPath(QStringLiteral("docs/report.txt"));
        QVERIFY(_vfs->isDehydratedPlaceholder(local));
        QCOMPARE(QFileInfo(local).size(), qint64(20000));
        QCOMPARE(QFileInfo(local).lastModified().toSecsSinceEpoch(), qint64(1650000000));
        QCOMPARE(open(QStringLiteral("docs/report.txt"))->result(), 0);
        QCOMPARE(f().readLocal(QStringLiteral("docs/report.txt")), patterned(20000, 'z'));
    }

    // Ordinary programs of the user on a dehydrated placeholder: none of them gets at its
    // content (there is none), so none works on zeros, and the next run finds nothing to do.
    // Once the placeholder is opened through the provider, the same program works on the
    // server's content. In the command, %1 stands for the placeholder, %2 for a new file.
    void testProgramsOnADehydratedPlaceholder_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QByteArray>("added");
        QTest::newRow("cat") << QStringList{QStringLiteral("cat"), QStringLiteral("%1")}
                             << QString() << QByteArray();
        QTest::newRow("cp") << QStringList{QStringLiteral("cp"), QStringLiteral("%1"),
                                           QStringLiteral("%2")}
                            << QStringLiteral("docs/copy.txt") << QByteArray();
        QTest::newRow("python open")
            << QStringList{QStringLiteral("python3"), QStringLiteral("-c"),
                           QStringLiteral("import sys; open(sys.argv[1], 'rb').read()"),
                           QStringLiteral("%1")}
            << QString() << QByteArray();
        QTest::newRow("append") << QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                               QStringLiteral("printf 'my line\\n' >> \"$1\""),
                                               QStringLiteral("sh"), QStringLiteral("%1")}
                                << QStringLiteral("docs/report.txt")
                                << QByteArrayLiteral("my line\n");
    }

    void testProgramsOnADehydratedPlaceholder()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, changed);
        QFETCH(QByteArray, added);
        const QString path = QStringLiteral("docs/report.txt");
        const QString copy = QStringLiteral("docs/copy.txt");
        const QByteArray content = f().remote().find(path)->content;
        QVERIFY(f().run());
        f().takeRequests();

        const auto runCommand = [&] {
            QStringList arguments = command;
            for (QString &argument : arguments) {
                argument.replace(QLatin1String("%1"), f().localPath(path));
                argument.replace(QLatin1String("%2"), f().localPath(copy));
            }
            runExitCode = runProgram(arguments);
            QVERIFY2(runExitCode >= 0, qPrintable(command.join(QLatin1Char(' '))));
        };

        runCommand();
        QVERIFY(runExitCode != 0);
        QVERIFY(!f().existsLocal(copy));
        const QString local = f().localPath(path);
        QVERIFY(_vfs->isDehydratedPlaceholder(local));
        QVERIFY(TestUtils::holdsNoData(local));
        QCOMPARE(QFileInfo(local).size(), qint64(content.size()));
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
        for (const QString &request : f().takeRequests())
            QVERIFY2(request.startsWith(QLatin1String("PROPFIND")), qPrintable(request));
        QCOMPARE(f().remote().find(path)->content, content);

        // Through the provider's socket, as a program that asks for the file does.
        QProcess reader;
        reader.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tavrel_cf_reader"),
                     {local});
        QVERIFY(reader.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(reader.state() == QProcess::NotRunning, 20000);
        QCOMPARE(reader.exitCode(), 0);
        QCOMPARE(reader.readAllStandardOutput(), content);

        runCommand();
        QCOMPARE(runExitCode, 0);
        QVERIFY(f().run());
        QCOMPARE(f().remote().find(path)->content, changed == path ? content + added : content);
        if (!changed.isEmpty())
            QCOMPARE(f().remote().find(changed)->content, content + added);
        QCOMPARE(f().readLocal(path), f().remote().find(path)->content);
    }

    // A placeholder that a program changed holds the user's data now: a program that opens it
    // is refused (the fetch would write over it), and the run keeps it aside as a conflict
    // copy, a plain file as the user left it, makes the placeholder again with its pin state,
    // and uploads nothing.
    void testChangedPlaceholderIsKeptAsConflictCopy_data()
    {
        QTest::addColumn<QByteArray>("appended");
        QTest::addColumn<bool>("serverChanged");
        QTest::addColumn<bool>("pinned");
        QTest::newRow("appended by hand") << QByteArrayLiteral("my line\n") << false << false;
        QTest::newRow("appended, changed on the server too")
            << QByteArrayLiteral("my line\n") << true << false;
        QTest::newRow("appended while kept on this device")
            << QByteArrayLiteral("my line\n") << false << true;
    }

    void testChangedPlaceholderIsKeptAsConflictCopy()
    {
        QFETCH(QByteArray, appended);
        QFETCH(bool, serverChanged);
        QFETCH(bool, pinned);
        const QString path = QStringLiteral("docs/report.txt");
        const QString local = f().localPath(path);
        QVERIFY(f().run());
        if (pinned) {
            // Not downloaded yet: the run that would bring it finds it changed.
            QVERIFY(CfApiWrapper::setPinState(QDir::toNativeSeparators(local),
                                              PinState::AlwaysLocal, CfApiWrapper::NoRecurse));
        }

        // The user gives the placeholder permissions by hand and writes into it, while the client
        // is away (while it runs, the placeholder is shut again at once).
        QByteArray onDisk(10000, '\0');
        whileTheClientIsAway(
            [&] { appendAsTheUser(local, QFile::ReadOwner | QFile::WriteOwner, appended); });
        onDisk += appended;
        const qint64 changedTime = FileSystem::getModTime(local);
        QVERIFY(open(path)->result() != 0);
        QCOMPARE(QFileInfo(local).size(), qint64(onDisk.size()));
        QCOMPARE(FileSystem::getModTime(local), changedTime);

        QByteArray serverContent = f().remote().find(path)->content;
        if (serverChanged) {
            serverContent = patterned(12000, 'z');
            f().remote().setContent(path, serverContent, 1650000000);
        }
        f().takeRequests();
        QVERIFY(f().run());
        const auto item = f().report.completedItem(path);
        QVERIFY(item);
        QCOMPARE(item->_status, SyncFileItem::Conflict);
        for (const QString &request : f().takeRequests())
            QVERIFY2(request.startsWith(QLatin1String("PROPFIND")), qPrintable(request));
        QCOMPARE(f().remote().find(path)->content, serverContent);

        QStringList copies;
        for (const QString &entry : f().localPaths()) {
            if (Utility::isConflictFile(entry))
                copies.append(entry);
        }
        QCOMPARE(copies.size(), 1);
        QVERIFY2(copies.constFirst().startsWith(QLatin1String("docs/report (conflicted copy ")),
                 qPrintable(copies.constFirst()));
        const QString copy = f().localPath(copies.constFirst());
        QVERIFY(!_vfs->isDehydratedPlaceholder(copy));
        QCOMPARE(f().readLocal(copies.constFirst()), onDisk);
        QCOMPARE(FileSystem::getModTime(copy), changedTime);

        // The placeholder again, of the server's file.
        QVERIFY(_vfs->isDehydratedPlaceholder(local));
        QVERIFY(TestUtils::isShut(local));
        QCOMPARE(QFileInfo(local).size(), qint64(serverContent.size()));
        QCOMPARE(*_vfs->pinState(path), pinned ? PinState::AlwaysLocal : PinState::Inherited);

        // A pinned file comes down in the next run; the copy stays as it is, never uploaded.
        QVERIFY(f().run());
        QVERIFY(f().run());
        QCOMPARE(f().requestPaths("GET").size(), pinned ? 1 : 0);
        QVERIFY(f().requestPaths("PUT").isEmpty());
        QVERIFY(f().requestPaths("POST").isEmpty());
        QCOMPARE(f().readLocal(copies.constFirst()), onDisk);
        QCOMPARE(open(path)->result(), 0);
        QCOMPARE(f().readLocal(path), serverContent);
    }

    // A program that only sets the time of a placeholder (as `touch` does) leaves none of the
    // user's bytes in it: it stays a placeholder, no copy of zeros (or of the suffix
    // placeholder's byte) is made, nothing goes up, and it gets the server's time back.
    void testTimeSetOnAPlaceholderKeepsIt_data()
    {
        backendRows({QStringLiteral("suffix"), QStringLiteral("cfapi")});
    }

    void testTimeSetOnAPlaceholderKeepsIt()
    {
        const QString path = QStringLiteral("docs/report.txt");
        const QString placeholder = suffixRow() ? path + suffix : path;
        const QString local = f().localPath(placeholder);
        QVERIFY(f().run());
        QVERIFY(FileSystem::setModTime(local, 1700000000));
        f().takeRequests();
        QVERIFY(f().run());
        for (const QString &request : f().takeRequests())
            QVERIFY2(request.startsWith(QLatin1String("PROPFIND")), qPrintable(request));
        for (const QString &entry : f().localPaths())
            QVERIFY2(!Utility::isConflictFile(entry), qPrintable(entry));
        QVERIFY(f().vfs()->isDehydratedPlaceholder(local));
        QCOMPARE(recordType(placeholder), ItemTypeVirtualFile);
        QCOMPARE(FileSystem::getModTime(local), f().remote().find(path)->mtime);
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
        QVERIFY(f().requestPaths("PUT").isEmpty());
        if (suffixRow()) {
            checkSuffixPlaceholder(path);
            return;
        }
        QVERIFY(TestUtils::holdsNoData(local));
        QCOMPARE(open(path)->result(), 0);
        QCOMPARE(f().readLocal(path), f().remote().find(path)->content);
    }

    // A placeholder without a record under its name (the journal lost it, the server's file is
    // gone) is wiped when it holds nothing but what the backend put there. A file of the
    // user's that only looks like one (one byte under the suffix, or a placeholder the user
    // gave its permissions back and wrote into) stays as it is: not deleted, not copied, not
    // uploaded.
    void testPlaceholderWithoutRecord_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<bool>("wiped");
        QTest::newRow("suffix: a placeholder of ours") << QByteArray(" ") << true;
        QTest::newRow("suffix: the user's one byte") << QByteArray("7") << false;
        QTest::newRow("suffix: the user's other byte") << QByteArray("\n") << false;
        QTest::newRow("cfapi: a placeholder of ours") << QByteArray() << true;
        QTest::newRow("cfapi: written into by the user") << QByteArray("my line\n") << false;
    }

    void testPlaceholderWithoutRecord()
    {
        QFETCH(QByteArray, written);
        QFETCH(bool, wiped);
        QVERIFY(f().run());
        QString name;
        QByteArray onDisk = written;
        if (suffixRow()) {
            // Written by whoever: a placeholder that lost its record, or the user's note.
            name = QStringLiteral("docs/notes.txt") + suffix;
            f().writeLocal(name, written, 1600000400);
        } else {
            // The client's placeholder, whose record and server file went.
            name = QStringLiteral("docs/small.txt");
            QVERIFY(f().journal().deleteFileRecord(name));
            QVERIFY(f().remote().remove(name));
            const QString local = f().localPath(name);
            onDisk = QByteArray(4, '\0');
            if (!written.isEmpty()) {
                whileTheClientIsAway(
                    [&] { appendAsTheUser(local, QFile::ReadOwner | QFile::WriteOwner, written); });
                onDisk += written;
            }
        }
        f().takeRequests();
        f().run();
        QVERIFY(f().run());
        for (const QString &request : f().takeRequests())
            QVERIFY2(request.startsWith(QLatin1String("PROPFIND")), qPrintable(request));
        for (const QString &entry : f().localPaths())
            QVERIFY2(!Utility::isConflictFile(entry), qPrintable(entry));
        QCOMPARE(f().existsLocal(name), !wiped);
        if (!wiped)
            QCOMPARE(f().readLocal(name), onDisk);
        QVERIFY(!f().remote().exists(QStringLiteral("docs/notes.txt")));
        QVERIFY(!f().remote().exists(QStringLiteral("docs/notes.txt") + suffix));
        QCOMPARE(f().remote().exists(QStringLiteral("docs/small.txt")), suffixRow());
        // Nothing came back to the server, and the rest of the folder is untouched.
        QVERIFY(f().existsLocal(suffixRow() ? QStringLiteral("big.bin") + suffix
                                            : QStringLiteral("big.bin")));
    }

    // Pin states live in the journal too, where the suffix backend reads them: a folder that
    // moves to it (by its own switch, or by a changed configuration that names the other
    // backend) keeps its online-only choice instead of downloading everything, and a file kept
    // on this device stays so; back in this backend, the placeholders take the choices over.
    void testPinStatesSurviveASwitchOfBackend_data()
    {
        QTest::addColumn<bool>("folderSwitch");
        QTest::newRow("the folder's switch") << true;
        QTest::newRow("a changed configuration") << false;
    }

    void testPinStatesSurviveASwitchOfBackend()
    {
        QFETCH(bool, folderSwitch);
        const QString kept = QStringLiteral("docs/small.txt");
        QVERIFY(_vfs->setPinState(QString(), PinState::OnlineOnly));
        QVERIFY(f().run());
        QVERIFY(_vfs->setPinState(kept, PinState::AlwaysLocal));
        QVERIFY(f().run());
        QCOMPARE(f().readLocal(kept), QByteArrayLiteral("tiny"));
        auto pinStates = f().journal().internalPinStates();
        QCOMPARE(*pinStates.rawForPath(QByteArray()), PinState::OnlineOnly);
        QCOMPARE(*pinStates.rawForPath(kept.toUtf8()), PinState::AlwaysLocal);

        f().takeRequests();
        _vfs = nullptr;
        const auto suffixVfs
            = folderSwitch ? f().switchVfs(Vfs::WithSuffix) : f().startVfs(Vfs::WithSuffix);
        QVERIFY(suffixVfs);
        QCOMPARE(*suffixVfs->pinState(QString()), PinState::OnlineOnly);
        QCOMPARE(*suffixVfs->pinState(kept), PinState::AlwaysLocal);
        QVERIFY(f().run());
        QVERIFY(f().requestPaths("GET").isEmpty());
        QCOMPARE(f().readLocal(kept), QByteArrayLiteral("tiny"));
        if (folderSwitch) {
            QVERIFY(f().existsLocal(QStringLiteral("big.bin.brennicdrive")));
            QVERIFY(!f().existsLocal(QStringLiteral("big.bin")));
        }

        if (!folderSwitch)
            return;
        const auto cfApi = f().switchVfs(Vfs::WindowsCfApi);
        QVERIFY(cfApi);
        _vfs = qobject_cast<VfsCfApi *>(cfApi.data());
        QCOMPARE(*_vfs->pinState(QString()), PinState::OnlineOnly);
        QCOMPARE(*_vfs->pinState(kept), PinState::AlwaysLocal);
        QVERIFY(f().run());
        QVERIFY(f().requestPaths("GET").isEmpty());
        QVERIFY(_vfs->isDehydratedPlaceholder(f().localPath(QStringLiteral("big.bin"))));
        QCOMPARE(f().readLocal(kept), QByteArrayLiteral("tiny"));
    }

    // A folder whose root placeholder alone knew its pin state (made before the journal kept
    // pin states) gives it to the journal when its backend starts.
    void testRootPinOfAnOlderFolderMovesToTheJournal()
    {
        QVERIFY(CfApiWrapper::setPinState(QDir::toNativeSeparators(f().localPath()),
                                          PinState::OnlineOnly, CfApiWrapper::NoRecurse));
        f().journal().internalPinStates().wipeForPathAndBelow(QByteArray());
        QCOMPARE(*f().journal().internalPinStates().rawForPath(QByteArray()), PinState::Inherited);
        const auto restarted = f().startVfs(Vfs::WindowsCfApi);
        QVERIFY(restarted);
        _vfs = qobject_cast<VfsCfApi *>(restarted.data());
        QCOMPARE(*f().journal().internalPinStates().rawForPath(QByteArray()), PinState::OnlineOnly);
        QCOMPARE(*_vfs->pinState(QString()), PinState::OnlineOnly);
    }

    // An editor saves by writing a new file and renaming it over the old one: over a
    // placeholder, that is a new version of the file, and a plain file from then on in the
    // journal too: also in a folder whose listing the run takes from the journal (nothing
    // changed in it on the server), and in a folder kept online only (as one set up with
    // virtual files is).
    // A placeholder given permissions by hand is shut again at once, before a program can read
    // its zeros; the permissions are the ones it gets with its content. One given permissions
    // while the client was away is shut when the client comes back.
    void testPlaceholderGivenPermissionsIsShutAgain_data()
    {
        QTest::addColumn<bool>("away");
        QTest::newRow("while the client runs") << false;
        QTest::newRow("while the client was away") << true;
    }

    void testPlaceholderGivenPermissionsIsShutAgain()
    {
        QFETCH(bool, away);
        QVERIFY(f().run());
        const QString path = QStringLiteral("docs/report.txt");
        const QString local = f().localPath(path);
        QVERIFY(TestUtils::isShut(local));
        const auto giveBits = [&] {
            QVERIFY(QFile::setPermissions(local,
                                          QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        };
        if (away)
            whileTheClientIsAway(giveBits);
        else
            giveBits();
        QTRY_VERIFY(TestUtils::isShut(local));
        QVERIFY(_vfs->isDehydratedPlaceholder(local));
        QVERIFY(TestUtils::holdsNoData(local));
        if (!TestUtils::runningAsRoot())
            QVERIFY(runProgram({QStringLiteral("cat"), local}) != 0);

        QCOMPARE(open(path)->result(), 0);
        QCOMPARE(f().readLocal(path), f().remote().find(path)->content);
        QCOMPARE(TestUtils::modeOf(local) & 07777, 0444u);
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
    }

    // A copy of a placeholder that a program made all the same (of a placeholder given
    // permissions and copied at once, quicker than the client shuts it again, or while the
    // client was away) holds its zeros, or the suffix placeholder's byte: it never goes up,
    // under its own name or over a file of the user's. The user's own zeros of a size no
    // placeholder has, and the user's own byte, do.
    void testCopyOfAPlaceholderIsNeverUploaded_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("uploaded");
        QTest::newRow("cfapi: copied at once")
            << QStringLiteral("at once") << QStringLiteral("docs/copy.txt") << false;
        QTest::newRow("cfapi: copied while the client was away")
            << QStringLiteral("away") << QStringLiteral("docs/copy.txt") << false;
        QTest::newRow("cfapi: copied over a file of the user's")
            << QStringLiteral("away") << QStringLiteral("big.bin") << false;
        QTest::newRow("cfapi: the user's own zeros")
            << QStringLiteral("zeros") << QStringLiteral("docs/zeros.bin") << true;
        QTest::newRow("suffix: copied under a plain name")
            << QStringLiteral("copy") << QStringLiteral("docs/copy.txt") << false;
        QTest::newRow("suffix: the user's own byte")
            << QStringLiteral("byte") << QStringLiteral("docs/seven.txt") << true;
    }

    void testCopyOfAPlaceholderIsNeverUploaded()
    {
        QFETCH(QString, how);
        QFETCH(QString, target);
        QFETCH(bool, uploaded);
        QVERIFY(f().run());
        const QString placeholder = suffixRow() ? QStringLiteral("docs/small.txt") + suffix
                                                : QStringLiteral("docs/report.txt");
        const QString source = f().localPath(placeholder);
        const QString copy = f().localPath(target);
        const bool existed = f().remote().exists(target);
        if (existed)
            QCOMPARE(open(target)->result(), 0);
        const QByteArray serverContent
            = existed ? f().remote().find(target)->content : QByteArray();
        const QStringList copyCommand{QStringLiteral("cp"), source, copy};

        QByteArray expected;
        if (how == QLatin1String("at once")) {
            // Whoever is quicker: the copy fails, or it holds zeros.
            runProgram({QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("chmod 0444 \"$1\" && cp \"$1\" \"$2\""),
                        QStringLiteral("sh"), source, copy});
        } else if (how == QLatin1String("away")) {
            whileTheClientIsAway([&] {
                QVERIFY(QFile::setPermissions(source, QFile::ReadOwner | QFile::ReadGroup));
                QCOMPARE(runProgram(copyCommand), 0);
            });
            QTRY_VERIFY(TestUtils::isShut(source));
        } else if (how == QLatin1String("copy")) {
            QCOMPARE(runProgram(copyCommand), 0);
        } else {
            expected = how == QLatin1String("zeros") ? QByteArray(5000, '\0') : QByteArray("7");
            QVERIFY(TestUtils::writeFile(copy, expected));
        }
        if (!uploaded && f().existsLocal(target)) {
            // What the copy took: the placeholder's content.
            QCOMPARE(f().readLocal(target),
                     suffixRow() ? QByteArray(" ") : QByteArray(10000, '\0'));
        }

        f().takeRequests();
        f().run();
        if (uploaded) {
            QVERIFY(f().remote().exists(target));
            QCOMPARE(f().remote().find(target)->content, expected);
            return;
        }
        for (const QString &request : f().takeRequests())
            QVERIFY2(request.startsWith(QLatin1String("PROPFIND")), qPrintable(request));
        QCOMPARE(f().remote().exists(target), existed);
        if (existed)
            QCOMPARE(f().remote().find(target)->content, serverContent);
        if (f().existsLocal(target)) {
            const auto item = f().report.completedItem(target);
            QVERIFY(item);
            QCOMPARE(item->_status, SyncFileItem::NormalError);
            QVERIFY2(item->_errorString.contains(QLatin1String("content of a placeholder")),
                     qPrintable(item->_errorString));
        }
        // The placeholder is one still, and the next run uploads nothing either.
        QVERIFY(suffixRow() ? _suffixVfs->isDehydratedPlaceholder(source)
                            : _vfs->isDehydratedPlaceholder(source));
        f().run();
        QVERIFY(f().requestPaths("PUT").isEmpty());
        QVERIFY(f().requestPaths("POST").isEmpty());
        QCOMPARE(f().remote().exists(target), existed);
    }

    void testEditorSaveOverAPlaceholder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("onlineOnly");
        QTest::newRow("in the root") << QStringLiteral("big.bin") << false;
        QTest::newRow("in a folder") << QStringLiteral("docs/report.txt") << false;
        QTest::newRow("in a folder online only") << QStringLiteral("docs/report.txt") << true;
    }

    void testEditorSaveOverAPlaceholder()
    {
        QFETCH(QString, path);
        QFETCH(bool, onlineOnly);
        if (onlineOnly)
            QVERIFY(_vfs->setPinState(QString(), PinState::OnlineOnly));
        QVERIFY(f().run());
        const QString saved = f().localPath(path + QStringLiteral(".swp"));
        QVERIFY(TestUtils::writeFile(saved, QByteArrayLiteral("saved by an editor")));
        QCOMPARE(::rename(QFile::encodeName(saved).constData(),
                          QFile::encodeName(f().localPath(path)).constData()),
                 0);
        QVERIFY(f().run());
        QCOMPARE(f().remote().find(path)->content, QByteArrayLiteral("saved by an editor"));
        QCOMPARE(recordType(path), ItemTypeFile);
        QVERIFY(!_vfs->isDehydratedPlaceholder(f().localPath(path)));
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
        QCOMPARE(recordType(path), ItemTypeFile);
        QCOMPARE(f().readLocal(path), QByteArrayLiteral("saved by an editor"));
    }

    void testDehydratedContentIsNeverUploaded()
    {
        QVERIFY(f().run());
        f().takeRequests();
        // The plug-in is gone (a folder falls back to "off"): the placeholders look like plain
        // files of zeros. A changed time makes the engine want to upload one.
        f().recreateEngine(SyncOptions());
        const QString path = QStringLiteral("big.bin");
        QVERIFY(FileSystem::setModTime(f().localPath(path), 1700000000));
        f().run();
        QVERIFY(f().requestPaths("PUT").isEmpty());
        QCOMPARE(f().remote().find(path)->content, patterned(3 * 4096, 'b'));
        const auto item = f().report.completedItem(path);
        QVERIFY(item);
        QVERIFY(item->_status != SyncFileItem::Success);
    }

    void testAnotherProgramOpensThePlaceholder()
    {
        QVERIFY(f().run());
        QProcess reader;
        reader.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tavrel_cf_reader"),
                     {f().localPath(QStringLiteral("docs/report.txt"))});
        QVERIFY(reader.waitForStarted());
        // The main loop keeps running: the hydration job lives on it.
        QTRY_VERIFY_WITH_TIMEOUT(reader.state() == QProcess::NotRunning, 20000);
        QCOMPARE(reader.exitCode(), 0);
        QCOMPARE(reader.readAllStandardOutput(), patterned(10000, 'a'));
        QCOMPARE(recordType(QStringLiteral("docs/report.txt")), ItemTypeFile);
    }

    void testBackendGoneDuringHydration()
    {
        QVERIFY(f().run());
        const QString path = QStringLiteral("docs/report.txt");
        f().handler().injectDelay("GET", f().handler().davPath(path), 2000);
        CloudProcessInfo process;
        process.processId = otherProgram;
        const auto fetch = CloudFiles::requestFetch(f().localPath(path), process);
        QTRY_VERIFY(_vfs->isHydrating());
        // The folder goes away with the program still waiting for the file.
        _f.reset();
        _vfs = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(fetch->isFinished(), 10000);
        QVERIFY(fetch->result() != 0);
    }

    // The suffix plug-in alone.
    // The suffix taken off a placeholder asks for the file, also when a program set the
    // placeholder's time afterwards: no conflict copy of its byte, nothing uploaded.
    void testUserTakesTheSuffixOff_data()
    {
        QTest::addColumn<bool>("touched");
        QTest::newRow("suffix") << false;
        QTest::newRow("suffix: time set") << true;
    }

    void testUserTakesTheSuffixOff()
    {
        QFETCH(bool, touched);
        QVERIFY(f().run());
        QVERIFY(f().moveLocal(QStringLiteral("docs/small.txt") + suffix,
                              QStringLiteral("docs/small.txt")));
        if (touched)
            QVERIFY(FileSystem::setModTime(f().localPath(QStringLiteral("docs/small.txt")),
                                           1700000000));
        f().takeRequests();
        QVERIFY(f().run());
        checkSuffixDownloaded(QStringLiteral("docs/small.txt"));
        QVERIFY(f().requestPaths("PUT").isEmpty());
        QVERIFY(f().requestPaths("POST").isEmpty());
        for (const QString &entry : f().localPaths())
            QVERIFY2(!Utility::isConflictFile(entry), qPrintable(entry));
    }

    void testPlaceholderRenamedAndDeleted_data() { backendRows({QStringLiteral("suffix")}); }

    void testPlaceholderRenamedAndDeleted()
    {
        QVERIFY(f().run());
        f().takeRequests();
        QVERIFY(f().moveLocal(QStringLiteral("big.bin") + suffix,
                              QStringLiteral("moved.bin") + suffix));
        QVERIFY(f().removeLocal(QStringLiteral("docs/report.txt") + suffix));
        QVERIFY(f().run());
        QCOMPARE(f().requestPaths("MOVE").size(), 1);
        QVERIFY(f().requestPaths("PUT").isEmpty());
        QVERIFY(f().remote().exists(QStringLiteral("moved.bin")));
        QCOMPARE(f().remote().find(QStringLiteral("moved.bin"))->content, QByteArray(50000, 'b'));
        QVERIFY(!f().remote().exists(QStringLiteral("big.bin")));
        QVERIFY(!f().remote().exists(QStringLiteral("docs/report.txt")));
        checkSuffixPlaceholder(QStringLiteral("moved.bin"));
    }

    void testReservedNameIsNotUploaded_data() { backendRows({QStringLiteral("suffix")}); }

    void testReservedNameIsNotUploaded()
    {
        QVERIFY(f().run());
        f().takeRequests();
        // A file of the user's that carries the suffix but is no placeholder.
        f().writeLocal(QStringLiteral("mine") + suffix, QByteArrayLiteral("my own content"));
        f().run();
        QVERIFY(f().requestPaths("PUT").isEmpty());
        QVERIFY(!f().remote().exists(QStringLiteral("mine")));
        QVERIFY(!f().remote().exists(QStringLiteral("mine") + suffix));
        QCOMPARE(f().readLocal(QStringLiteral("mine") + suffix),
                 QByteArrayLiteral("my own content"));
    }

    // Programs that read a placeholder file get its one-byte marker, never the server's
    // content nor zeros, and the next run finds nothing to do.
    void testProgramsReadASuffixPlaceholder_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("suffix: cat") << QStringList{QStringLiteral("cat"), QStringLiteral("%1")};
        QTest::newRow("suffix: python open")
            << QStringList{QStringLiteral("python3"), QStringLiteral("-c"),
                           QStringLiteral("import sys; sys.stdout.write(open(sys.argv[1]).read())"),
                           QStringLiteral("%1")};
    }

    void testProgramsReadASuffixPlaceholder()
    {
        QFETCH(QStringList, command);
        QVERIFY(f().run());
        f().takeRequests();
        const QString program = QStandardPaths::findExecutable(command.constFirst());
        QVERIFY2(!program.isEmpty(), qPrintable(command.constFirst()));
        QStringList arguments = command.mid(1);
        arguments.replaceInStrings(QStringLiteral("%1"),
                                   f().localPath(QStringLiteral("docs/report.txt") + suffix));
        QProcess process;
        process.start(program, arguments);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardOutput(), QByteArrayLiteral(" "));
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
        for (const QString &request : f().takeRequests())
            QVERIFY2(request.startsWith(QLatin1String("PROPFIND")), qPrintable(request));
        checkSuffixPlaceholder(QStringLiteral("docs/report.txt"));
    }

    // A placeholder file that a program changed holds the user's data: it is kept as a conflict
    // copy under the file's plain name (never deleted, not even when the user then opens the
    // placeholder through the program), the placeholder is made again, and nothing of it goes
    // to the server. A download asked for comes in the next run.
    void testChangedSuffixPlaceholderIsKeptAsConflictCopy_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<bool>("editorSave");
        QTest::addColumn<bool>("openedThroughProgram");
        QTest::newRow("suffix: appended") << QByteArrayLiteral(" my line\n") << false << false;
        QTest::newRow("suffix: appended, then opened through the program")
            << QByteArrayLiteral(" my line\n") << false << true;
        QTest::newRow("suffix: saved by an editor")
            << QByteArrayLiteral("my text") << true << false;
        QTest::newRow("suffix: one other byte written in place")
            << QByteArrayLiteral("7") << false << false;
    }

    void testChangedSuffixPlaceholderIsKeptAsConflictCopy()
    {
        QFETCH(QByteArray, written);
        QFETCH(bool, editorSave);
        QFETCH(bool, openedThroughProgram);
        const QString path = QStringLiteral("docs/report.txt");
        const QString placeholder = path + suffix;
        const QString local = f().localPath(placeholder);
        QVERIFY(f().run());

        if (written.size() == 1) {
            // One byte of the user's in place of the placeholder's, in the same second.
            QFile file(local);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(written), qint64(1));
            file.close();
            QVERIFY(FileSystem::setModTime(local, f().record(placeholder)._modtime));
        } else if (editorSave) {
            const QString saved = f().localPath(QStringLiteral("docs/.report.swp"));
            QVERIFY(TestUtils::writeFile(saved, written));
            QCOMPARE(::rename(QFile::encodeName(saved).constData(),
                              QFile::encodeName(local).constData()),
                     0);
        } else {
            QFile file(local);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
            file.write(written.mid(1));
        }
        const qint64 changedTime = FileSystem::getModTime(local);
        if (openedThroughProgram) {
            // What the folder writes when the user opens the placeholder through the program.
            SyncJournalFileRecord record = f().record(placeholder);
            record._type = ItemTypeVirtualFileDownload;
            QVERIFY(f().journal().setFileRecord(record));
        }

        f().takeRequests();
        QVERIFY(f().run());
        const auto item = f().report.completedItem(placeholder);
        QVERIFY(item);
        QCOMPARE(item->_status, SyncFileItem::Conflict);
        for (const QString &request : f().takeRequests())
            QVERIFY2(request.startsWith(QLatin1String("PROPFIND")), qPrintable(request));
        QCOMPARE(f().remote().find(path)->content, QByteArray(10000, 'r'));
        QStringList copies;
        for (const QString &entry : f().localPaths()) {
            if (Utility::isConflictFile(entry))
                copies.append(entry);
        }
        QCOMPARE(copies.size(), 1);
        QVERIFY2(copies.constFirst().startsWith(QLatin1String("docs/report (conflicted copy ")),
                 qPrintable(copies.constFirst()));
        QVERIFY(copies.constFirst().endsWith(QLatin1String(".txt")));
        QCOMPARE(f().readLocal(copies.constFirst()), written);
        QCOMPARE(FileSystem::getModTime(f().localPath(copies.constFirst())), changedTime);
        QCOMPARE(f().readLocal(placeholder), QByteArrayLiteral(" "));
        QCOMPARE(f().record(placeholder)._type,
                 openedThroughProgram ? ItemTypeVirtualFileDownload : ItemTypeVirtualFile);

        QVERIFY(f().run());
        if (openedThroughProgram)
            checkSuffixDownloaded(path);
        else
            checkSuffixPlaceholder(path);
        QVERIFY(f().requestPaths("PUT").isEmpty());
        QVERIFY(f().requestPaths("POST").isEmpty());
        QCOMPARE(f().readLocal(copies.constFirst()), written);
    }

    void testSwitchBetweenModesLosesNothing_data() { backendRows({QStringLiteral("suffix")}); }

    void testSwitchBetweenModesLosesNothing()
    {
        // Off: everything downloaded, and a local edit waiting.
        _suffixVfs.reset();
        f().recreateEngine(SyncOptions());
        QVERIFY(f().run());
        QVERIFY(f().differences().isEmpty());
        f().writeLocal(QStringLiteral("local.txt"), QByteArrayLiteral("written here"));

        const auto switchTo = [this](Vfs::Mode mode) {
            const auto vfs = f().switchVfs(mode);
            if (mode == Vfs::Off)
                return;
            QVERIFY(vfs);
            // What the settings do with the switch: new files are no longer kept here.
            QVERIFY(vfs->setPinState(QString(), PinState::Unspecified));
        };

        // To suffix: the files stay; the local edit goes up; a new server file is a placeholder.
        switchTo(Vfs::WithSuffix);
        f().remote().insertFile(QStringLiteral("later.txt"), QByteArrayLiteral("later"),
                                1600000500);
        QVERIFY(f().run());
        QCOMPARE(f().remote().find(QStringLiteral("local.txt"))->content,
                 QByteArrayLiteral("written here"));
        QCOMPARE(f().readLocal(QStringLiteral("big.bin")), QByteArray(50000, 'b'));
        checkSuffixPlaceholder(QStringLiteral("later.txt"));

        // To Cloud Files: the suffix placeholder becomes a platform placeholder, the files stay.
        switchTo(Vfs::WindowsCfApi);
        QVERIFY(f().run());
        QVERIFY(!f().existsLocal(QStringLiteral("later.txt") + suffix));
        QVERIFY(f().existsLocal(QStringLiteral("later.txt")));
        QVERIFY(f().vfs()->isDehydratedPlaceholder(f().localPath(QStringLiteral("later.txt"))));
        QCOMPARE(f().readLocal(QStringLiteral("docs/report.txt")), QByteArray(10000, 'r'));
        QVERIFY(
            !f().vfs()->isDehydratedPlaceholder(f().localPath(QStringLiteral("docs/report.txt"))));

        // Back to off: the placeholder goes and the file comes down.
        f().takeRequests();
        switchTo(Vfs::Off);
        QVERIFY(f().run());
        QVERIFY(f().differences().isEmpty());
        QVERIFY(f().journalMismatches().isEmpty());
        QCOMPARE(f().requestPaths("GET"),
                 QStringList{f().handler().davPath(QStringLiteral("later.txt"))});
        QVERIFY(f().requestPaths("DELETE").isEmpty());
        QVERIFY(f().requestPaths("PUT").isEmpty());
        QCOMPARE(f().remote().find(QStringLiteral("big.bin"))->content, QByteArray(50000, 'b'));
    }
};

QTEST_GUILESS_MAIN(TestSyncVfs)
#include "testsyncvfs.moc"
