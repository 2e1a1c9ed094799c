// Whole runs of the engine with the suffix plug-in against the test server in process:
// one-byte placeholder files with the server's time, downloads and "free up space" through pin
// states, placeholders renamed, deleted and unsuffixed by the user, and the switch of a folder
// between the modes (off, suffix, Cloud Files) with nothing lost.

#include "filesystem.h"
#include "syncenginefixture.h"
#include "syncjournalfilerecord.h"
#include "testutils.h"
#include "vfsoff.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

const QString suffix = QStringLiteral(".brennicdrive");

} // namespace

class TestSyncVfsSuffix : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _platformRoot;
    std::unique_ptr<SyncEngineFixture> _f;
    QSharedPointer<Vfs> _vfs;

    SyncEngineFixture &f() { return *_f; }

    void checkPlaceholder(const QString &path)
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

    void checkDownloaded(const QString &path)
    {
        QCOMPARE(f().readLocal(path), f().remote().find(path)->content);
        QVERIFY(!f().existsLocal(path + suffix));
        QCOMPARE(f().record(path)._type, ItemTypeFile);
        QVERIFY(!f().record(path + suffix).isValid());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_platformRoot.isValid());
        qputenv("TESSEL_PLATFORM_ROOT", QFile::encodeName(_platformRoot.path()));
    }

    void init()
    {
        _f = std::make_unique<SyncEngineFixture>();
        f().remote().mkdir(QStringLiteral("docs"));
        f().remote().insertFile(QStringLiteral("docs/report.txt"), QByteArray(10000, 'r'),
                                1600000000);
        f().remote().insertFile(QStringLiteral("docs/small.txt"), QByteArrayLiteral("tiny"),
                                1600000100);
        f().remote().insertFile(QStringLiteral("big.bin"), QByteArray(50000, 'b'), 1600000200);
        _vfs = f().startVfs(Vfs::WithSuffix);
        QVERIFY(_vfs);
        // A folder set up with virtual files keeps its files online.
        QVERIFY(_vfs->setPinState(QString(), PinState::OnlineOnly));
    }

    void cleanup()
    {
        _vfs.reset();
        _f.reset();
    }

    void testNewServerFilesBecomePlaceholderFiles()
    {
        QVERIFY(f().run());
        QVERIFY(f().requestPaths("GET").isEmpty());
        checkPlaceholder(QStringLiteral("docs/report.txt"));
        checkPlaceholder(QStringLiteral("docs/small.txt"));
        checkPlaceholder(QStringLiteral("big.bin"));
        QVERIFY(QFileInfo(f().localPath(QStringLiteral("docs"))).isDir());
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
    }

    void testDownloadAndFreeUpSpaceThroughPinStates()
    {
        QVERIFY(f().run());
        // "Always keep on this device" on the placeholder: the file replaces it.
        QVERIFY(_vfs->setPinState(QStringLiteral("big.bin") + suffix, PinState::AlwaysLocal));
        QVERIFY(f().run());
        checkDownloaded(QStringLiteral("big.bin"));
        QCOMPARE(*_vfs->pinState(QStringLiteral("big.bin")), PinState::AlwaysLocal);
        QCOMPARE(f().requestPaths("GET"),
                 QStringList{f().handler().davPath(QStringLiteral("big.bin"))});

        // "Free up space": the placeholder replaces the file, and nothing goes to the server.
        f().takeRequests();
        QVERIFY(_vfs->setPinState(QStringLiteral("big.bin"), PinState::OnlineOnly));
        QVERIFY(f().run());
        checkPlaceholder(QStringLiteral("big.bin"));
        QCOMPARE(*_vfs->pinState(QStringLiteral("big.bin") + suffix), PinState::OnlineOnly);
        QVERIFY(f().requestPaths("PUT").isEmpty());
        QVERIFY(f().requestPaths("DELETE").isEmpty());
        QCOMPARE(f().remote().find(QStringLiteral("big.bin"))->content, QByteArray(50000, 'b'));
        QVERIFY(f().run());
        QVERIFY(f().report.changedPaths().isEmpty());
    }

    void testPinStatesInherited()
    {
        QVERIFY(f().run());
        // A folder kept on this device: what is below it and what comes new is downloaded.
        QVERIFY(_vfs->setPinState(QStringLiteral("docs"), PinState::AlwaysLocal));
        f().remote().insertFile(QStringLiteral("docs/new.txt"), QByteArrayLiteral("new"));
        QVERIFY(f().run());
        checkDownloaded(QStringLiteral("docs/new.txt"));
        checkDownloaded(QStringLiteral("docs/report.txt"));
        checkDownloaded(QStringLiteral("docs/small.txt"));
        checkPlaceholder(QStringLiteral("big.bin"));
        QCOMPARE(*_vfs->availability(QStringLiteral("docs"),
                                     Vfs::AvailabilityRecursivity::RecursiveAvailability),
                 VfsItemAvailability::AlwaysLocal);
    }

    void testUserTakesTheSuffixOff()
    {
        QVERIFY(f().run());
        QVERIFY(f().moveLocal(QStringLiteral("docs/small.txt") + suffix,
                              QStringLiteral("docs/small.txt")));
        QVERIFY(f().run());
        checkDownloaded(QStringLiteral("docs/small.txt"));
        QVERIFY(f().requestPaths("PUT").isEmpty());
    }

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
        checkPlaceholder(QStringLiteral("moved.bin"));
    }

    void testServerChangeMovesThePlaceholderTime()
    {
        QVERIFY(f().run());
        f().remote().setContent(QStringLiteral("docs/small.txt"), QByteArrayLiteral("grown"),
                                1650000000);
        QVERIFY(f().run());
        QVERIFY(f().requestPaths("GET").isEmpty());
        checkPlaceholder(QStringLiteral("docs/small.txt"));
        QCOMPARE(FileSystem::getModTime(f().localPath(QStringLiteral("docs/small.txt") + suffix)),
                 qint64(1650000000));
    }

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

    void testSwitchBetweenModesLosesNothing()
    {
        // Off: everything downloaded, and a local edit waiting.
        _vfs.reset();
        f().recreateEngine(SyncOptions());
        QVERIFY(f().run());
        QVERIFY(f().differences().isEmpty());
        f().writeLocal(QStringLiteral("local.txt"), QByteArrayLiteral("written here"));

        const auto switchTo = [this](Vfs::Mode mode) {
            // As a folder switches: the old placeholders go, the old backend stops and
            // unregisters, the new one starts and converts what the journal knows.
            Vfs *old = f().vfs() ? f().vfs().data() : nullptr;
            if (old) {
                SyncEngine::wipeVirtualFiles(f().localPath(), f().journal(), *old);
                old->stop();
                old->unregisterFolder();
            }
            if (mode == Vfs::Off) {
                f().recreateEngine(SyncOptions());
                return;
            }
            const auto vfs = f().startVfs(mode);
            QVERIFY(vfs);
            SyncEngine::switchToVirtualFiles(f().localPath(), f().journal(), *vfs);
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
        checkPlaceholder(QStringLiteral("later.txt"));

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

QTEST_GUILESS_MAIN(TestSyncVfsSuffix)
#include "testsyncvfssuffix.moc"
