// Virtual files in a sync folder, with the plug-ins as the loader delivers them: switched on
// and off with nothing lost, a folder whose plug-in is missing, the one-time conversion to
// placeholders, a download the user asks for, hydrations shown as states, and the move of a
// legacy placeholder folder to the Cloud Files mode.

#include "folderfixture.h"

#include "folders/vfsdownloaderrordialog.h"
#include "logging/logger.h"
#include "syncjournalfilerecord.h"
#include "testutils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

const QString suffix = QStringLiteral(".brennicdrive");

QVariant stored(FolderFixture &f, const QString &container, const QString &alias,
                const QString &key)
{
    return f.accountSettings()->value(container + QLatin1Char('/') + alias + QLatin1Char('/')
                                      + key);
}

} // namespace

class TestFolderVfs : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _platformRoot;
    std::unique_ptr<FolderFixture> _f;

    FolderFixture &f() { return *_f; }

    // Every server file is on disk with its content, and the server lost nothing.
    void checkEverythingLocal(Folder *folder)
    {
        for (const QString &path : {QStringLiteral("docs/report.txt"),
                                    QStringLiteral("docs/small.txt"), QStringLiteral("big.bin")}) {
            const ServerItem *item = f().remote().find(path);
            QVERIFY2(item, qPrintable(path));
            QCOMPARE(TestUtils::readFile(folder->path() + path), item->content);
            QVERIFY2(!QFileInfo::exists(folder->path() + path + suffix), qPrintable(path));
        }
        QCOMPARE(f().handler().requests("DELETE").size(), 0);
    }

    Folder *suffixFolderWithPlaceholders()
    {
        Folder *folder = f().addFolder(f().definition(QStringLiteral("v"), QStringLiteral("v"),
                                                      QStringLiteral("/"), Vfs::WithSuffix));
        if (folder->vfs().mode() != Vfs::WithSuffix)
            return nullptr;
        folder->setRootPinState(PinState::OnlineOnly);
        if (!FolderFixture::runFolder(folder)
            || !QFileInfo::exists(folder->path() + "big.bin" + suffix))
            return nullptr;
        return folder;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_platformRoot.isValid());
        qputenv("TESSEL_PLATFORM_ROOT", QFile::encodeName(_platformRoot.path()));
        QCOMPARE(bestAvailableVfsMode(), Vfs::WindowsCfApi);
    }

    void init()
    {
        _f = std::make_unique<FolderFixture>();
        QVERIFY(f().connectAccount());
        f().remote().insertFile(QStringLiteral("docs/report.txt"), QByteArray(10000, 'r'),
                                1600000000);
        f().remote().insertFile(QStringLiteral("docs/small.txt"), "tiny", 1600000100);
        f().remote().insertFile(QStringLiteral("big.bin"), QByteArray(50000, 'b'), 1600000200);
    }

    void cleanup()
    {
        setFilePermissionsOverrideProbe(nullptr);
        _f.reset();
    }

    void testSwitchOnAndOff()
    {
        Folder *folder = f().addFolder(f().definition(QStringLiteral("a"), QStringLiteral("a")));
        QVERIFY(FolderFixture::runFolder(folder));
        checkEverythingLocal(folder);

        // Already off: nothing happens, nothing is written.
        folder->setVirtualFilesEnabled(false);
        QVERIFY(!stored(f(), "Folders", "a", "localPath").isValid());

        folder->setVirtualFilesEnabled(true);
        QCOMPARE(folder->vfs().mode(), Vfs::WindowsCfApi);
        QVERIFY(folder->virtualFilesEnabled());
        QVERIFY(!folder->supportsSelectiveSync());
        QCOMPARE(stored(f(), "FoldersWithPlaceholders", "a", "virtualFilesMode").toString(),
                 QStringLiteral("wincfapi"));
        QCOMPARE(stored(f(), "FoldersWithPlaceholders", "a", "version").toInt(), 3);
        QVERIFY(!stored(f(), "Folders", "a", "localPath").isValid());
        QVERIFY(FolderFixture::runFolder(folder));
        QCOMPARE(folder->syncResult().status(), SyncResult::Success);
        checkEverythingLocal(folder);

        // Free up the space, then switch off: everything comes back as plain files.
        folder->setRootPinState(PinState::OnlineOnly);
        QVERIFY(FolderFixture::runFolder(folder));
        QVERIFY(TestUtils::holdsNoData(folder->path() + QStringLiteral("big.bin")));
        folder->setVirtualFilesEnabled(false);
        QCOMPARE(folder->vfs().mode(), Vfs::Off);
        QCOMPARE(stored(f(), "Folders", "a", "virtualFilesMode").toString(), QStringLiteral("off"));
        QCOMPARE(stored(f(), "Folders", "a", "version").toInt(), 2);
        QVERIFY(!stored(f(), "FoldersWithPlaceholders", "a", "localPath").isValid());
        QVERIFY(FolderFixture::runFolder(folder));
        QCOMPARE(folder->syncResult().status(), SyncResult::Success);
        checkEverythingLocal(folder);
    }

    void testSuffixPlaceholdersSwitchedOff()
    {
        Folder *folder = suffixFolderWithPlaceholders();
        QVERIFY(folder);
        QCOMPARE(FolderFixture::record(folder, "docs/small.txt" + suffix)._type,
                 ItemTypeVirtualFile);

        folder->setVirtualFilesEnabled(false);
        QVERIFY(FolderFixture::runFolder(folder));
        QCOMPARE(folder->syncResult().status(), SyncResult::Success);
        checkEverythingLocal(folder);
    }

    // The plug-in of a folder's mode is gone: the folder holds the "off" backend, says why,
    // keeps its mode in its record and runs nothing, since in mode off its placeholders would
    // pass for the user's own files and go to the server. With the plug-in back, it goes on.
    void testMissingPlugin()
    {
        Folder *folder = suffixFolderWithPlaceholders();
        QVERIFY(folder);
        const FolderDefinition definition = folder->definition();
        f().removeFolder(folder);
        f().handler().clearRequestLog();

        const QStringList libraryPaths = QCoreApplication::libraryPaths();
        QTemporaryDir empty;
        QCoreApplication::setLibraryPaths({empty.path()});
        GuiLogRecorder told;
        folder = f().addFolder(definition);
        const QString why
            = QStringLiteral("The virtual files of the folder %1 cannot be served: the backend "
                             "\"suffix\" is not available. The folder is not synchronized until "
                             "it is available again.")
                  .arg(folder->shortGuiLocalPath());
        QCOMPARE(folder->vfs().mode(), Vfs::Off);
        QCOMPARE(folder->syncResult().status(), SyncResult::SetupError);
        QCOMPARE(folder->syncResult().errorStrings(), QStringList{why});
        QCOMPARE(told.messages(), QStringList{why});

        QVERIFY(FolderFixture::runFolder(folder));
        QCOMPARE(folder->syncResult().status(), SyncResult::Error);
        QCOMPARE(folder->syncResult().errorStrings(), QStringList{why});
        QVERIFY(f().handler().requests("PUT").isEmpty());
        QVERIFY(f().handler().requests("PROPFIND").isEmpty());

        // Neither switch makes the placeholders the user's files.
        folder->setVirtualFilesEnabled(false);
        folder->setVirtualFilesEnabled(true);
        QCOMPARE(folder->vfs().mode(), Vfs::Off);
        // Its record keeps the mode.
        folder->setSyncPaused(true);
        folder->setSyncPaused(false);
        QCOMPARE(stored(f(), "FoldersWithPlaceholders", "v", "virtualFilesMode").toString(),
                 QStringLiteral("suffix"));
        f().removeFolder(folder);
        QCoreApplication::setLibraryPaths(libraryPaths);

        folder = f().addFolder(definition);
        QCOMPARE(folder->vfs().mode(), Vfs::WithSuffix);
        QVERIFY(FolderFixture::runFolder(folder));
        QCOMPARE(folder->syncResult().status(), SyncResult::Success);
        QVERIFY(QFileInfo::exists(folder->path() + "big.bin" + suffix));
        QVERIFY(f().handler().requests("PUT").isEmpty());
        QVERIFY(f().handler().requests("DELETE").isEmpty());
        QVERIFY(!f().remote().exists("big.bin" + suffix));
    }

    void testPlaceholdersConvertedOncePerJournal()
    {
        Folder *folder = f().addFolder(f().definition(QStringLiteral("v"), QStringLiteral("v"),
                                                      QStringLiteral("/"), Vfs::WithSuffix));
        QCOMPARE(
            folder->journalDb()->keyValueStoreGetInt(QStringLiteral("placeholders_corrected"), 0),
            0);
        QVERIFY(FolderFixture::runFolder(folder));
        QVERIFY(
            folder->journalDb()->keyValueStoreGetInt(QStringLiteral("placeholders_corrected"), 0)
            != 0);
        folder->processSwitchedToVirtualFiles();
        QVERIFY(stored(f(), "FoldersWithPlaceholders", "v", "localPath").isValid());

        folder->removeFromSettings();
        QVERIFY(FolderFixture::runFolder(folder));
        folder->processSwitchedToVirtualFiles();
        QVERIFY(!stored(f(), "FoldersWithPlaceholders", "v", "localPath").isValid());
    }

    void testImplicitHydration()
    {
        Folder *folder = suffixFolderWithPlaceholders();
        QVERIFY(folder);
        const QString placeholder = "docs/small.txt" + suffix;
        QCOMPARE(FolderFixture::pinState(folder, placeholder), int(PinState::OnlineOnly));

        QSignalSpy scheduled(&f().folderMan(), &TestFolderManInterface::folderScheduled);
        folder->implicitlyHydrateFile(placeholder);
        QCOMPARE(scheduled.size(), 1);
        QCOMPARE(FolderFixture::record(folder, placeholder)._type, ItemTypeVirtualFileDownload);
        QCOMPARE(FolderFixture::pinState(folder, placeholder), int(PinState::Unspecified));

        QVERIFY(FolderFixture::runFolder(folder));
        QCOMPARE(TestUtils::readFile(folder->path() + QStringLiteral("docs/small.txt")),
                 QByteArray("tiny"));
        QVERIFY(!QFileInfo::exists(folder->path() + placeholder));
        // Its neighbours stay online only.
        QVERIFY(QFileInfo::exists(folder->path() + "docs/report.txt" + suffix));

        // A file that is already local stays as it is.
        const SyncJournalFileRecord before
            = FolderFixture::record(folder, QStringLiteral("docs/small.txt"));
        scheduled.clear();
        folder->implicitlyHydrateFile(QStringLiteral("docs/small.txt"));
        QVERIFY(scheduled.isEmpty());
        QCOMPARE(FolderFixture::record(folder, QStringLiteral("docs/small.txt"))._type,
                 before._type);
        // Nor does one the journal does not know.
        folder->implicitlyHydrateFile(QStringLiteral("nowhere.txt"));
        QVERIFY(scheduled.isEmpty());
    }

    // The user appends a line to a placeholder file and then opens it through the program: the
    // edit is kept as a conflict copy the run reports, the file comes down after it, and the
    // server's file stays as it was.
    void testEditedPlaceholderOpenedThroughTheProgram()
    {
        Folder *folder = suffixFolderWithPlaceholders();
        QVERIFY(folder);
        const QString placeholder = "docs/small.txt" + suffix;
        QFile file(folder->path() + placeholder);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        QCOMPARE(file.write("my line\n"), qint64(8));
        file.close();

        folder->implicitlyHydrateFile(placeholder);
        QVERIFY(FolderFixture::runFolder(folder));
        QCOMPARE(folder->syncResult().numNewConflictItems(), 1);
        QVERIFY(FolderFixture::runFolder(folder));

        QCOMPARE(TestUtils::readFile(folder->path() + QStringLiteral("docs/small.txt")),
                 QByteArray("tiny"));
        QVERIFY(!QFileInfo::exists(folder->path() + placeholder));
        const QStringList copies
            = QDir(folder->path() + QStringLiteral("docs"))
                  .entryList({QStringLiteral("small (conflicted copy *).txt")});
        QCOMPARE(copies.size(), 1);
        QCOMPARE(
            TestUtils::readFile(folder->path() + QStringLiteral("docs/") + copies.constFirst()),
            QByteArray(" my line\n"));
        QCOMPARE(f().remote().find(QStringLiteral("docs/small.txt"))->content, QByteArray("tiny"));
        QVERIFY(f().handler().requests("PUT").isEmpty());
    }

    void testHydrationStates()
    {
        Folder *folder = f().addFolder(f().definition(QStringLiteral("a"), QStringLiteral("a")));
        QSignalSpy stateChange(folder, &Folder::syncStateChange);
        QSignalSpy started(folder, &Folder::syncStarted);
        QSignalSpy finished(folder, &Folder::syncFinished);

        // A hydration that starts in the middle of a run ends the run; the run comes back later
        // and its errors are not shown.
        f().handler().injectDelay("GET", f().handler().davPath(QStringLiteral("big.bin")), 3000);
        folder->prepareToSync();
        folder->startSync();
        QTRY_VERIFY(folder->syncEngine().isSyncRunning());
        QSignalSpy scheduled(&f().folderMan(), &TestFolderManInterface::folderScheduled);
        emit folder->vfs().beginHydrating();
        QCOMPARE(folder->syncResult().status(), SyncResult::SyncRunning);
        QCOMPARE(started.size(), 2);
        QVERIFY(scheduled.wait(5000));
        QVERIFY(finished.wait(30000));
        QCOMPARE(folder->syncResult().status(), SyncResult::Success);
        QVERIFY(folder->syncResult().errorStrings().isEmpty());

        finished.clear();
        stateChange.clear();
        emit folder->vfs().doneHydrating();
        QCOMPARE(folder->syncResult().status(), SyncResult::Success);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(stateChange.size(), 1);

        finished.clear();
        stateChange.clear();
        emit folder->vfs().failureHydrating(5, 404, QStringLiteral("Not found %1"),
                                            QStringLiteral("docs/small.txt"));
        QCOMPARE(folder->syncResult().status(), SyncResult::Error);
        QCOMPARE(folder->syncResult().errorStrings().constLast(),
                 QStringLiteral("Virtual file download failed with code \"5\", status \"404\" and "
                                "error message \"Not found %1\""));
        QVERIFY(stateChange.isEmpty());
        QVERIFY(finished.isEmpty());

        // The user learns of it in a dialog of its own, which goes once closed.
        QPointer<VfsDownloadErrorDialog> dialog;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *candidate = qobject_cast<VfsDownloadErrorDialog *>(widget))
                dialog = candidate;
        }
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->findChildren<QLabel *>().size() > 0);
        bool detailsShown = false;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            detailsShown
                = detailsShown || label->text() == folder->syncResult().errorStrings().constLast();
        QVERIFY(detailsShown);
        dialog->close();
        QTRY_VERIFY(!dialog);
    }

    // A record of an older client that asked for placeholders moves to Cloud Files at once;
    // not where the program may ignore file permissions (the probe stands in for root), which
    // keeps the suffix mode.
    void testLegacyPlaceholdersMoveToCloudFiles_data()
    {
        QTest::addColumn<bool>("privileged");
        QTest::addColumn<Vfs::Mode>("mode");
        QTest::newRow("unprivileged") << false << Vfs::WindowsCfApi;
        QTest::newRow("privileged") << true << Vfs::WithSuffix;
    }

    void testLegacyPlaceholdersMoveToCloudFiles()
    {
        QFETCH(bool, privileged);
        QFETCH(Vfs::Mode, mode);
        setFilePermissionsOverrideProbe(privileged ? +[] { return true; } : +[] { return false; });
        FolderDefinition definition = f().definition(QStringLiteral("old"), QStringLiteral("old"),
                                                     QStringLiteral("/"), Vfs::WithSuffix);
        definition.upgradeVfsMode = true;
        Folder *folder = f().addFolder(definition);
        QCOMPARE(folder->vfs().mode(), mode);
        QCOMPARE(folder->definition().virtualFilesMode, mode);
        QCOMPARE(stored(f(), "FoldersWithPlaceholders", "old", "virtualFilesMode").toString(),
                 Vfs::modeToString(mode));
        QVERIFY(FolderFixture::runFolder(folder));
        QCOMPARE(folder->syncResult().status(), SyncResult::Success);
    }

    // A Cloud Files folder where the program may ignore file permissions (the probe stands in
    // for root): programs would read its placeholders as zeros, so its backend does not start.
    // The folder says why, keeps its mode in its record and runs nothing, and its placeholders
    // stay as they are; run without that right, it goes on.
    void testCloudFilesFolderWherePermissionsAreIgnored()
    {
        Folder *folder = f().addFolder(f().definition(QStringLiteral("c"), QStringLiteral("c"),
                                                      QStringLiteral("/"), Vfs::WindowsCfApi));
        QCOMPARE(folder->vfs().mode(), Vfs::WindowsCfApi);
        folder->setRootPinState(PinState::OnlineOnly);
        QVERIFY(FolderFixture::runFolder(folder));
        const QString placeholder = folder->path() + QStringLiteral("big.bin");
        QVERIFY(folder->vfs().isDehydratedPlaceholder(placeholder));
        const FolderDefinition definition = folder->definition();
        f().removeFolder(folder);
        f().handler().clearRequestLog();

        setFilePermissionsOverrideProbe(+[] { return true; });
        GuiLogRecorder told;
        folder = f().addFolder(definition);
        const QString reason = vfsModeWithheldReason(Vfs::WindowsCfApi);
        QVERIFY(!reason.isEmpty());
        const QString why
            = QStringLiteral("The virtual files of the folder %1 are not served: %2 The folder "
                             "is not synchronized while the program runs with that right; start "
                             "it as a user without it.")
                  .arg(folder->shortGuiLocalPath(), reason);
        QCOMPARE(folder->vfs().mode(), Vfs::Off);
        QCOMPARE(folder->syncResult().status(), SyncResult::SetupError);
        QCOMPARE(folder->syncResult().errorStrings(), QStringList{why});
        QCOMPARE(told.messages(), QStringList{why});
        QVERIFY(FolderFixture::runFolder(folder));
        QCOMPARE(folder->syncResult().status(), SyncResult::Error);
        QVERIFY(f().handler().requests("PROPFIND").isEmpty());
        QVERIFY(f().handler().requests("PUT").isEmpty());
        folder->setSyncPaused(true);
        folder->setSyncPaused(false);
        QCOMPARE(stored(f(), "FoldersWithPlaceholders", "c", "virtualFilesMode").toString(),
                 QStringLiteral("wincfapi"));
        f().removeFolder(folder);

        setFilePermissionsOverrideProbe(nullptr);
        folder = f().addFolder(definition);
        QCOMPARE(folder->vfs().mode(), Vfs::WindowsCfApi);
        QVERIFY(folder->vfs().isDehydratedPlaceholder(placeholder));
        QVERIFY(FolderFixture::runFolder(folder));
        QCOMPARE(folder->syncResult().status(), SyncResult::Success);
        QVERIFY(f().handler().requests("PUT").isEmpty());
        QVERIFY(f().handler().requests("DELETE").isEmpty());
    }
};

QTEST_MAIN(TestFolderVfs)
#include "testfoldervfs.moc"
