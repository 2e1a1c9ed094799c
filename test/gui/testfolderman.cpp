// The folder manager with real folders of the test server's accounts (in process), real
// journals and a real configuration file: loading, the registry, the scheduler, remote
// changes, the tray summary, new folder paths, shares and account removal.
#include "accounts/accountmanager.h"
#include "config/configfile.h"
#include "creds/abstractcredentials.h"
#include "folderfixture.h"
#include "folders/folderman.h"
#include "network/webdavjobs.h"
#include "testutils.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

// Keeps the account in the account manager while it lives, as the loading reads it there.
class ManagedAccount
{
public:
    // Declare it after the fixture and before the FolderMan: locals are destroyed in reverse
    // order, so the manager goes first, then this guard, then the account state.
    explicit ManagedAccount(AccountState *accountState)
    {
        AccountManager::instance()->addAccountState(AccountStatePtr(accountState));
    }
    // Acts on the one shared account manager as a whole, not just on the account given above, so
    // two of these guards must not live at the same time.
    ~ManagedAccount() { AccountManager::instance()->shutdown(); }
};

// The aliases come in sorted order, not in the order of adding, so expected lists have to be
// sorted too.
QStringList aliases(const Folder::Map &map)
{
    return map.keys();
}

// Keeps the order of the list, which lets the tests compare the schedule queue entry by entry.
QStringList aliasesOf(const QList<Folder *> &folders)
{
    QStringList names;
    for (const Folder *folder : folders)
        names.append(folder->alias());
    return names;
}

} // namespace

// Tests that need folders build their own FolderFixture and then a FolderMan on the stack, so the
// manager is destroyed before the account it works with. Where a test is about the queue, it calls
// setSyncEnabled(false): folders are still queued, but no run takes them off before the check.
// Slots that cannot be called directly are invoked by name through the meta-object.
class TestFolderMan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSignalSpy can record signal arguments of these types once they are registered, and the
        // names must match the spelling with the namespace.
        qRegisterMetaType<ZAV::Folder::Map>("ZAV::Folder::Map");
        qRegisterMetaType<ZAV::AccountState *>("ZAV::AccountState*");
    }

    // ---- registry

    void testUniqueAliases_data()
    {
        // A taken alias moves on to the next free number: with "1" and "2" in use, a third "1"
        // becomes "3". A wanted alias that is no number counts from 0, so the second "docs"
        // becomes "1".
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("given");
        QTest::newRow("numbers") << QStringList{"0", "0"} << QStringList{"0", "1"};
        QTest::newRow("counting on") << QStringList{"1", "1", "1"} << QStringList{"1", "2", "3"};
        QTest::newRow("not a number") << QStringList{"docs", "docs"} << QStringList{"docs", "1"};
        QTest::newRow("empty") << QStringList{QString()} << QStringList{"1"};
    }

    void testUniqueAliases()
    {
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, given);
        FolderFixture f;
        FolderMan folderMan;
        QStringList made;
        for (int i = 0; i < wanted.size(); ++i) {
            // Each folder gets a local directory of its own (f0, f1, f2), so the alias is the one
            // thing that can collide.
            Folder *folder = folderMan.addFolder(
                f.accountState(), f.definition(wanted.at(i), QStringLiteral("f%1").arg(i)));
            QVERIFY(folder);
            // Read back from the folder, since addFolder() may have given another alias than the
            // definition asked for.
            made.append(folder->alias());
        }
        QCOMPARE(made, given);
        // The order of adding was compared above; the map returns its aliases sorted.
        given.sort();
        QCOMPARE(aliases(folderMan.map()), given);
    }

    void testFolderForPath_data()
    {
        // The paths are relative to the fixture's directory. "Docs2/a.txt" begins with the text
        // "Docs" yet lies beside it, so comparing plain prefixes is not enough, and
        // "Docs/../Other/x" has to be resolved before it is compared.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("found");
        QTest::newRow("root") << "Docs" << true;
        QTest::newRow("root with slash") << "Docs/" << true;
        QTest::newRow("inside") << "Docs/a/b.txt" << true;
        QTest::newRow("sibling sharing a prefix") << "Docs2/a.txt" << false;
        QTest::newRow("above") << "" << false;
        QTest::newRow("dot dot out") << "Docs/../Other/x" << false;
    }

    void testFolderForPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, found);
        FolderFixture f;
        FolderMan folderMan;
        Folder *docs = folderMan.addFolder(
            f.accountState(), f.definition(QStringLiteral("d"), QStringLiteral("Docs")));
        QVERIFY(docs);
        // Makes the sibling a real directory. "Docs/a/b.txt" is not created, so its row also shows
        // that a path matches without the file being there.
        QDir().mkpath(f.path(QStringLiteral("Docs2")));
        QCOMPARE(folderMan.folderForPath(f.path(path)), found ? docs : nullptr);
    }

    // A server path with ".." never reaches a file outside the folders.
    void testFindFileInLocalFolders_data()
    {
        // The folder maps "/Sync" on the server to "Local". For "/Sync/sub/a.txt" the remote path
        // is cut off and the remaining "sub/a.txt" is looked up below Local.
        QTest::addColumn<QString>("serverPath");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("file") << "/Sync/sub/a.txt" << QStringList{"Local/sub/a.txt"};
        QTest::newRow("no leading slash") << "Sync/sub/a.txt" << QStringList{"Local/sub/a.txt"};
        QTest::newRow("folder root") << "/Sync/" << QStringList{"Local"};
        QTest::newRow("missing") << "/Sync/none.txt" << QStringList{};
        QTest::newRow("outside the remote path") << "/Other/a.txt" << QStringList{};
        QTest::newRow("dot dot out") << "/Sync/../outside.txt" << QStringList{};
        QTest::newRow("dot dot deeper") << "/Sync/sub/../../outside.txt" << QStringList{};
        QTest::newRow("dot dot inside")
            << "/Sync/sub/../sub/a.txt" << QStringList{"Local/sub/a.txt"};
    }

    void testFindFileInLocalFolders()
    {
        QFETCH(QString, serverPath);
        QFETCH(QStringList, expected);
        FolderFixture f;
        FolderMan folderMan;
        Folder *folder = folderMan.addFolder(
            f.accountState(),
            f.definition(QStringLiteral("s"), QStringLiteral("Local"), QStringLiteral("/Sync")));
        QVERIFY(folder);
        QVERIFY(TestUtils::writeFile(f.path(QStringLiteral("Local/sub/a.txt")), "a"));
        // This file lies right beside Local, so "/Sync/../outside.txt" would hit a real file if
        // the dots were followed. Without it, the empty result of those rows would prove nothing.
        QVERIFY(TestUtils::writeFile(f.path(QStringLiteral("outside.txt")), "secret"));

        QStringList wanted;
        // canonicalFilePath() resolves links in the path of the test directory and returns an
        // empty string for a missing file, so the list is built after the files are written.
        for (const QString &relative : std::as_const(expected))
            wanted.append(QDir::cleanPath(QFileInfo(f.path(relative)).canonicalFilePath()));
        QCOMPARE(folderMan.findFileInLocalFolders(serverPath, f.account()), wanted);
        // Without an account every folder is searched; another account's folders are not.
        QCOMPARE(folderMan.findFileInLocalFolders(serverPath, AccountPtr()), wanted);
        // A newly created account has no folders here, so the result is empty even for a path that
        // was found above.
        QCOMPARE(folderMan.findFileInLocalFolders(serverPath, Account::create()), QStringList());
    }

    // A local path goes on its folder's allow or block list as the folder-relative path; the
    // folder's root never does (blocking it would take every local file away), nor does a path
    // of no folder.
    void testSelectiveSyncListOfLocalPath_data()
    {
        // The listed form is relative to the folder and ends in a slash whether or not the given
        // path did: "Docs/Big" and "Docs/Big/" both give "Big/". "Docs/Big/.." is the root once it
        // is resolved, so nothing is listed.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("block");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("sub-folder, allowed") << "Docs/Big" << false << QStringList{"Big/"};
        QTest::newRow("sub-folder, blocked") << "Docs/Big" << true << QStringList{"Big/"};
        QTest::newRow("with a trailing slash") << "Docs/Big/" << true << QStringList{"Big/"};
        QTest::newRow("deeper") << "Docs/a/Big" << true << QStringList{"a/Big/"};
        QTest::newRow("the root") << "Docs" << true << QStringList{};
        QTest::newRow("the root with a slash") << "Docs/" << true << QStringList{};
        QTest::newRow("the root by dot-dot") << "Docs/Big/.." << true << QStringList{};
        QTest::newRow("no folder's path") << "Other/Big" << true << QStringList{};
    }

    void testSelectiveSyncListOfLocalPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, block);
        QFETCH(QStringList, listed);
        FolderFixture f;
        FolderMan folderMan;
        Folder *docs = folderMan.addFolder(
            f.accountState(), f.definition(QStringLiteral("d"), QStringLiteral("Docs")));
        QVERIFY(docs);
        // None of the sub-folders exists on disk, so the entry is worked out from the path alone.
        if (block)
            folderMan.blacklistFolder(f.path(path));
        else
            folderMan.whitelistFolder(f.path(path));
        // Tells a failed read from a list that is really empty, which matters for the rows that
        // expect no entries.
        bool ok = false;
        QCOMPARE(
            docs->journalDb()->getSelectiveSyncList(block ? SyncJournalDb::SelectiveSyncBlockList
                                                          : SyncJournalDb::SelectiveSyncAllowList,
                                                    &ok),
            listed);
        QVERIFY(ok);
        // The path must go on one list and leave the other one empty.
        QCOMPARE(
            docs->journalDb()->getSelectiveSyncList(block ? SyncJournalDb::SelectiveSyncAllowList
                                                          : SyncJournalDb::SelectiveSyncBlockList,
                                                    &ok),
            QStringList{});
    }

    // Both signals come once even when there is nothing to unload, so listeners can rely on them
    // after each call.
    void testUnloadAndDeleteAllFoldersOnEmptyMap()
    {
        FolderFixture f;
        FolderMan folderMan;
        QSignalSpy listChanged(&folderMan, &FolderMan::folderListChanged);
        QSignalSpy queueChanged(&folderMan, &FolderMan::scheduleQueueChanged);
        QCOMPARE(folderMan.unloadAndDeleteAllFolders(), 0);
        QCOMPARE(listChanged.size(), 1);
        QCOMPARE(queueChanged.size(), 1);
    }

    // A folder of a local folder that another account's folder has is saved apart.
    void testAddFolderSharedLocalPath()
    {
        FolderFixture f;
        FolderMan folderMan;
        Folder *first = folderMan.addFolder(
            f.accountState(), f.definition(QStringLiteral("a"), QStringLiteral("Shared")));
        Folder *second = folderMan.addFolder(
            f.accountState(),
            f.definition(QStringLiteral("b"), QStringLiteral("Shared"), QStringLiteral("/Other")));
        // Sharing the local path does not make addFolder() fail: both folders exist, and the
        // difference lies in where they are stored.
        QVERIFY(first && second);
        // Reads back the account's stored settings. The first folder is in the "Folders" group,
        // while the second, with the same local path, must not be there.
        auto settings = f.accountSettings();
        QVERIFY(settings->childGroups().contains(QStringLiteral("Folders")));
        settings->beginGroup(QStringLiteral("Folders"));
        QVERIFY(settings->childGroups().contains(QStringLiteral("a")));
        QVERIFY(!settings->childGroups().contains(QStringLiteral("b")));
    }

    // ---- loading

    void testSetupFolders()
    {
        // Writes one record for each case that loading has to tell apart, then loads them all in
        // one go and checks the journal paths, the queue and the reserved alias.
        FolderFixture f;
        ManagedAccount managed(f.accountState());
        const QString accountId = f.account()->id();

        // Records as an older or newer program left them.
        const FolderDefinition plain
            = f.definition(QStringLiteral("plain:one"), QStringLiteral("Plain"));
        FolderDefinition renamed
            = f.definition(QStringLiteral("renamed"), QStringLiteral("Renamed"));
        // No file of this name exists, so loading is free to switch the folder to the default
        // journal name.
        renamed.journalPath = QStringLiteral("._sync_old.db");
        FolderDefinition kept = f.definition(QStringLiteral("kept"), QStringLiteral("Kept"));
        kept.journalPath = QStringLiteral("._sync_kept.db");
        // The journal file is there, so its unusual name has to be kept; with a new name, the
        // folder would lose sight of its existing journal.
        QVERIFY(TestUtils::writeFile(f.path(QStringLiteral("Kept/._sync_kept.db")), ""));
        FolderDefinition moved = f.definition(QStringLiteral("moved"), QStringLiteral("Moved"));
        const QString oldJournal = f.path(QStringLiteral("old-journal.db"));
        // An absolute path outside the folder, unlike the bare file names of the other records.
        moved.journalPath = oldJournal;
        {
            // The inner scope closes the database before loading moves its file.
            SyncJournalDb journal(oldJournal);
            QVERIFY(journal.open());
        }
        const FolderDefinition tooNew = f.definition(QStringLiteral("7"), QStringLiteral("TooNew"));
        const FolderDefinition inNewGroup
            = f.definition(QStringLiteral("multi"), QStringLiteral("Multi"));

        {
            auto settings = ConfigFile::settingsWithGroup(QStringLiteral("Accounts"));
            settings->beginGroup(accountId);
            settings->beginGroup(QStringLiteral("Folders"));
            for (const auto &definition : {plain, renamed, kept, moved, tooNew}) {
                settings->beginGroup(FolderManInterface::escapeAlias(definition.alias));
                FolderDefinition::save(*settings, definition);
                settings->endGroup();
            }
            // Set after the record has been saved, so that save() cannot write over it. The record
            // is otherwise complete, which leaves the version as the reason to skip it.
            settings->setValue(QStringLiteral("7/version"), 6);
            settings->endGroup();
            settings->beginGroup(QStringLiteral("Multifolders"));
            // This version belongs to the whole group, not to one folder. The folder stored below
            // it does not appear among the loaded ones.
            settings->setValue(QStringLiteral("version"), 2);
            settings->beginGroup(inNewGroup.alias);
            FolderDefinition::save(*settings, inNewGroup);
            settings->endGroup();
            settings->endGroup();
            // An account the program does not know.
            settings->endGroup();
            settings->setValue(QStringLiteral("99/Folders/x/localPath"),
                               f.path(QStringLiteral("X")));
            // Writes the records to the configuration file, as loading reads them through a
            // settings object of its own.
            settings->sync();
        }
        // Checked before loading, so that the file's absence afterwards means that loading moved
        // it.
        QVERIFY(QFileInfo::exists(oldJournal));

        // Folders of an account that is not connected are not queued, so the queue check below
        // needs this connection.
        QVERIFY(f.connectAccount());
        FolderMan folderMan;
        // Four of the seven records load: plain, renamed, kept and moved. Left out are the too-new
        // "7", "multi" in the newer group and "x" of the unknown account.
        QCOMPARE(folderMan.setupFolders(), 4);
        QCOMPARE(aliases(folderMan.map()), (QStringList{"kept", "moved", "plain:one", "renamed"}));

        const QString defaultName = plain.defaultJournalPath(f.account());
        QCOMPARE(folderMan.folder(QStringLiteral("renamed"))->definition().journalPath,
                 renamed.defaultJournalPath(f.account()));
        QCOMPARE(folderMan.folder(QStringLiteral("kept"))->definition().journalPath,
                 QStringLiteral("._sync_kept.db"));
        // The absolute journal moved into its folder under the default name.
        Folder *movedFolder = folderMan.folder(QStringLiteral("moved"));
        QCOMPARE(movedFolder->definition().journalPath, moved.defaultJournalPath(f.account()));
        QVERIFY(!QFileInfo::exists(oldJournal));
        QVERIFY(QFileInfo::exists(f.path(QStringLiteral("Moved/"))
                                  + moved.defaultJournalPath(f.account())));
        Q_UNUSED(defaultName)

        // Loaded folders wait for their runs, except the one whose journal moved.
        QCOMPARE(aliasesOf(folderMan.scheduleQueue()),
                 (QStringList{"kept", "plain:one", "renamed"}));

        // The too-new alias stays reserved for new folders.
        Folder *added = folderMan.addFolder(
            f.accountState(), f.definition(QStringLiteral("6"), QStringLiteral("New")));
        QVERIFY(added);
        QCOMPARE(added->alias(), QStringLiteral("6"));
        Folder *next = folderMan.addFolder(
            f.accountState(), f.definition(QStringLiteral("6"), QStringLiteral("New2")));
        // "6" was taken a moment ago, and the next number, 7, is held by the record that was not
        // loaded, so the count goes on to 8.
        QCOMPARE(next->alias(), QStringLiteral("8"));
        folderMan.unloadAndDeleteAllFolders();
    }

    // With no folder records in the present configuration, the folders come from the older file in
    // the configuration directory.
    void testSetupFoldersMigration()
    {
        FolderFixture f;
        ManagedAccount managed(f.accountState());
        const QString configDir = ConfigFile().configPath();
        const QString legacyFile = configDir + QStringLiteral("legacy.cfg");
        QDir().mkpath(f.path(QStringLiteral("Legacy")));
        {
            // QSettings writes its values out when it is destroyed at the latest, so the scope
            // must end before setupFolders() reads the file.
            QSettings legacy(legacyFile, QSettings::IniFormat);
            // The group carries the id of the managed account, which is how the old records find
            // their owner.
            const QString group = QStringLiteral("Accounts/%1/Folders/").arg(f.account()->id());
            legacy.setValue(group + QStringLiteral("old/localPath"),
                            f.path(QStringLiteral("Legacy/")));
            legacy.setValue(group + QStringLiteral("old/targetPath"), QStringLiteral("/"));
            legacy.setValue(group + QStringLiteral("old/journalPath"),
                            QStringLiteral(".sync_legacy.db"));
            legacy.setValue(group + QStringLiteral("old/paused"), true);
            legacy.setValue(group + QStringLiteral("old/blackList"),
                            QStringList{QStringLiteral("/Big")});
            // This record has no local path and is skipped, which is why the count below is 1 and
            // not 2.
            legacy.setValue(group + QStringLiteral("nopath/targetPath"), QStringLiteral("/"));
        }
        FolderMan folderMan;
        QCOMPARE(folderMan.setupFolders(), 1);
        // Deleted before the checks, since a failing one ends the test function and would leave
        // the file in the configuration directory for later tests.
        QFile::remove(legacyFile);
        Folder *folder = folderMan.folder(QStringLiteral("old"));
        QVERIFY(folder);
        QVERIFY(folder->syncPaused());
        bool ok = false;
        // The old entry "/Big" arrives in the journal in the present form: no leading slash, but a
        // trailing one.
        QCOMPARE(
            folder->journalDb()->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok),
            QStringList{QStringLiteral("Big/")});
        QVERIFY(ok);
        folderMan.unloadAndDeleteAllFolders();
    }

    // ---- scheduling

    // Queued folders run one after the other in their order; never two at a time.
    void testOneRunAtATime()
    {
        // The folders are made and queued as C, A, B, which differs from the alphabetical order,
        // so a queue sorted by alias would be noticed.
        FolderFixture f;
        QVERIFY(f.connectAccount());
        f.remote().insertFile(QStringLiteral("A/a.txt"), QByteArray("a"));
        f.remote().insertFile(QStringLiteral("B/b.txt"), QByteArray("b"));
        f.remote().insertFile(QStringLiteral("C/c.txt"), QByteArray("c"));
        FolderMan folderMan;
        QList<Folder *> folders;
        for (const QString &name :
             {QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}) {
            Folder *folder = folderMan.addFolder(f.accountState(),
                                                 f.definition(name, name, QLatin1Char('/') + name));
            QVERIFY(folder);
            folders.append(folder);
        }
        QStringList started;
        // The handler counts violations instead of checking them on the spot, because a failing
        // QCOMPARE inside a lambda leaves the lambda and not the test.
        int othersBusy = 0;
        int notTheRunningFolder = 0;
        for (Folder *folder : std::as_const(folders)) {
            // Runs at the moment a folder reports its start, when no other folder may be busy and
            // the manager must already name this one as current.
            connect(folder, &Folder::syncStarted, this, [&, folder] {
                started.append(folder->alias());
                for (Folder *other : std::as_const(folders))
                    othersBusy += other != folder && other->isBusy() ? 1 : 0;
                notTheRunningFolder += folderMan.currentSyncFolder() == folder ? 0 : 1;
            });
        }
        for (Folder *folder : std::as_const(folders))
            folderMan.scheduleFolder(folder);
        // Twice leaves one entry.
        folderMan.scheduleFolder(folders.first());
        // C is still in front: queueing it again neither adds an entry nor moves it to the back.
        QCOMPARE(aliasesOf(folderMan.scheduleQueue()), (QStringList{"C", "A", "B"}));
        // No run before: the first start waits 100 ms.
        QVERIFY(folderMan.startTimerActive());
        QCOMPARE(folderMan.startTimerInterval(), 100);

        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 3, 30000);
        // The third start satisfies the wait above while that run is still going, so its end has
        // to be awaited before the files are looked at.
        QTRY_VERIFY_WITH_TIMEOUT(!folderMan.isAnySyncRunning(), 20000);
        QCOMPARE(started, (QStringList{"C", "A", "B"}));
        QCOMPARE(othersBusy, 0);
        QCOMPARE(notTheRunningFolder, 0);
        // Index 1 is A and index 2 is B, in the order in which the folders were created.
        QVERIFY(QFileInfo::exists(folders.at(1)->path() + QStringLiteral("a.txt")));
        QVERIFY(QFileInfo::exists(folders.at(2)->path() + QStringLiteral("b.txt")));
    }

    // Paused folders and folders of a disconnected account are not queued; disconnecting an
    // account takes its folders off the queue and keeps the others' order.
    void testPauseAndDisconnect()
    {
        FolderFixture f;
        FolderFixture g;
        QVERIFY(f.connectAccount() && g.connectAccount());
        // Runs start only when a test lets them.
        FolderMan folderMan;
        // Switched off before any folder is added, so the queue stays as the test leaves it.
        folderMan.setSyncEnabled(false);
        Folder *f1 = folderMan.addFolder(f.accountState(), f.definition("f1", "f1"));
        Folder *g1 = folderMan.addFolder(g.accountState(), g.definition("g1", "g1"));
        Folder *f2 = folderMan.addFolder(f.accountState(), f.definition("f2", "f2"));
        Folder *g2 = folderMan.addFolder(g.accountState(), g.definition("g2", "g2"));
        Folder *paused = folderMan.addFolder(f.accountState(), f.definition("p", "p"));
        paused->setSyncPaused(true);
        // Adding folders does not queue them by itself.
        QVERIFY(!folderMan.startTimerActive());

        folderMan.scheduleFolder(paused);
        QVERIFY(folderMan.scheduleQueue().isEmpty());
        QVERIFY(!folderMan.startTimerActive());

        // The two accounts alternate, so taking one account's folders out of the middle shows
        // whether the others keep their order.
        for (Folder *folder : {g1, f1, g2, f2})
            folderMan.scheduleFolder(folder);
        QCOMPARE(aliasesOf(folderMan.scheduleQueue()), (QStringList{"g1", "f1", "g2", "f2"}));

        // The test wires the state change to the manager itself; signOut() takes the folders off
        // the queue by way of this connection.
        connect(f.accountState(), &AccountState::stateChanged, &folderMan,
                &FolderMan::slotAccountStateChanged);
        f.accountState()->signOut();
        QCOMPARE(aliasesOf(folderMan.scheduleQueue()), (QStringList{"g1", "g2"}));
        // Asking again for a folder of the signed-out account changes nothing.
        folderMan.scheduleFolder(f1);
        QCOMPARE(aliasesOf(folderMan.scheduleQueue()), (QStringList{"g1", "g2"}));

        // Disabled: the timer fires and the queue stays.
        QTRY_VERIFY(!folderMan.startTimerActive());
        // Gives a run that was wrongly started time to show itself.
        QTest::qWait(150);
        QCOMPARE(aliasesOf(folderMan.scheduleQueue()), (QStringList{"g1", "g2"}));
        QVERIFY(!g1->isBusy());
        // Enabled again: the queue is worked off.
        folderMan.setSyncEnabled(true);
        // Enabling starts the timer for what is already queued, with no new call to
        // scheduleFolder().
        QVERIFY(folderMan.startTimerActive());
        QTRY_VERIFY_WITH_TIMEOUT(
            folderMan.scheduleQueue().isEmpty() && !folderMan.isAnySyncRunning(), 20000);

        // Unpausing queues the folder again.
        paused->setSyncPaused(false);
        // The account is still signed out from above, so lifting the pause leaves the queue empty.
        QVERIFY(!f.accountState()->isConnected());
        QVERIFY(folderMan.scheduleQueue().isEmpty());
        Q_UNUSED(f2)
    }

    // The interval is 0 here instead of the 100 ms that an ordinary first start waits. The event
    // loop does not run between the calls, so the timer is still active when it is checked.
    void testImmediateStart()
    {
        FolderFixture f;
        QVERIFY(f.connectAccount());
        FolderMan folderMan;
        folderMan.setSyncEnabled(false);
        Folder *folder = folderMan.addFolder(f.accountState(), f.definition("i", "i"));
        folderMan.scheduleFolderForImmediateSync(folder);
        QVERIFY(folderMan.startTimerActive());
        QCOMPARE(folderMan.startTimerInterval(), 0);
    }

    // A folder busy on its own (a run the manager did not start, as a hydration is) holds back
    // every start until it is done.
    void testBusyFolderHoldsBackStarts()
    {
        FolderFixture f;
        QVERIFY(f.connectAccount());
        f.remote().insertFile(QStringLiteral("Busy/big.bin"), 64 * 1024, 'b');
        FolderMan folderMan;
        Folder *busy = folderMan.addFolder(f.accountState(), f.definition("busy", "Busy", "/Busy"));
        Folder *waiting = folderMan.addFolder(f.accountState(), f.definition("wait", "Wait"));
        const QString getPath = f.handler().davPath(QStringLiteral("Busy/big.bin"));
        // Delays the download, which keeps the run going long enough to queue the other folder
        // meanwhile.
        f.handler().injectDelay("GET", getPath, 1500);

        QSignalSpy busyFinished(busy, &Folder::syncFinished);
        // Started on the folder directly, past the manager, so the run takes no place in the
        // manager's schedule.
        busy->prepareToSync();
        busy->startSync();
        QTRY_VERIFY(busy->isBusy());
        QSignalSpy waitingStarted(waiting, &Folder::syncStarted);
        folderMan.scheduleFolder(waiting);
        QVERIFY(folderMan.isAnySyncRunning());
        // The waiting folder is queued, but the timer stays off as long as some folder is busy.
        QVERIFY(!folderMan.startTimerActive());
        QVERIFY(busyFinished.wait(20000));
        // Checked right after the busy run ends, so the count covers the whole time it was busy.
        QCOMPARE(waitingStarted.size(), 0);
        // The end of a run the manager did not start does not free a slot it never held; the
        // next trigger starts the waiting folder.
        folderMan.scheduleFolder(waiting);
        QVERIFY(waitingStarted.wait(20000));
    }

    // Forcing a folder aborts the running one, queues it behind the forced one, and starts
    // the forced folder once the aborted run has reported its end.
    void testForceSync()
    {
        FolderFixture f;
        QVERIFY(f.connectAccount());
        f.remote().insertFile(QStringLiteral("Slow/big.bin"), 64 * 1024, 's');
        FolderMan folderMan;
        Folder *slow = folderMan.addFolder(f.accountState(), f.definition("slow", "Slow", "/Slow"));
        Folder *forced = folderMan.addFolder(f.accountState(), f.definition("forced", "Forced"));
        // Forcing has to lift a pause as well, so the folder starts out paused.
        forced->setSyncPaused(true);
        // Without the delay, the slow run could end by itself before it is aborted.
        f.handler().injectDelay("GET", f.handler().davPath(QStringLiteral("Slow/big.bin")), 3000);

        // One shared list for the signals of both folders records their order across the two,
        // which separate spies could not show.
        QStringList events;
        connect(slow, &Folder::syncStarted, this, [&] { events.append("slow started"); });
        connect(slow, &Folder::syncFinished, this, [&] { events.append("slow finished"); });
        connect(forced, &Folder::syncStarted, this, [&] { events.append("forced started"); });
        folderMan.scheduleFolder(slow);
        QTRY_VERIFY_WITH_TIMEOUT(slow->isBusy(), 10000);

        folderMan.forceSyncForFolder(forced);
        QVERIFY(!forced->syncPaused());
        // Holds as soon as the call returns, with no event loop in between: the forced folder is
        // in front and the aborted one queued behind it.
        QCOMPARE(aliasesOf(folderMan.scheduleQueue()), (QStringList{"forced", "slow"}));
        // The fourth event is the second start of the slow folder, so reaching it also shows that
        // the forced run has made way for it.
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 4, 30000);
        QCOMPARE(events,
                 (QStringList{"slow started", "slow finished", "forced started", "slow started"}));
    }

    // ---- remote changes

    void testFilesPushSchedulesTheAccountsFolders()
    {
        FolderFixture f;
        FolderFixture g;
        QVERIFY(f.connectAccount() && g.connectAccount());
        // Runs start only when a test lets them.
        FolderMan folderMan;
        folderMan.setSyncEnabled(false);
        folderMan.addFolder(f.accountState(), f.definition("f1", "f1"));
        folderMan.addFolder(g.accountState(), g.definition("g1", "g1"));
        folderMan.addFolder(f.accountState(), f.definition("f2", "f2"));
        QVERIFY(QMetaObject::invokeMethod(&folderMan, "slotProcessFilesPushNotification",
                                          Q_ARG(ZAV::Account *, f.account().data())));
        // The other account's g1 sits between these two in the order of adding and must not be
        // queued.
        QCOMPARE(aliasesOf(folderMan.scheduleQueue()), (QStringList{"f1", "f2"}));
        // Without files push the account's folders are polled.
        QVERIFY(!folderMan.pushNotificationsFilesReady(f.account().data()));
    }

    // Root ETag requests built at the same time go out one after the other, in alias order.
    void testOneEtagRequestAtATime()
    {
        FolderFixture f;
        QVERIFY(f.connectAccount());
        // Each folder needs an existing remote directory of its own, so that its request can be
        // told from the others by its path.
        for (const char *name : {"A", "B", "C"})
            f.remote().mkdir(QString::fromLatin1(name));
        FolderMan folderMan;
        folderMan.setSyncEnabled(false);
        QList<Folder *> folders;
        for (const QString name : {"C", "A", "B"})
            folders.append(folderMan.addFolder(f.accountState(),
                                               f.definition(name, name, QLatin1Char('/') + name)));
        f.handler().clearRequestLog();
        // With 300 ms for each answer and a probe every 10 ms, requests that overlapped would be
        // seen together many times.
        for (const QString name : {"A", "B", "C"})
            f.handler().injectDelay("PROPFIND", f.handler().davPath(name), 300);

        int maxInFlight = 0;
        // All three are asked within one turn of the event loop, which is what makes them compete.
        for (Folder *folder : std::as_const(folders))
            QMetaObject::invokeMethod(folder, "slotRunEtagJob");
        // Each folder has its job at once, even though the requests have yet to go out one by one.
        for (Folder *folder : std::as_const(folders))
            QVERIFY(folder->etagJob());
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            int running = 0;
            // A job that is still waiting has no reply, so a job with a reply counts as sent.
            for (Folder *folder : std::as_const(folders))
                running += folder->etagJob() && folder->etagJob()->reply() ? 1 : 0;
            maxInFlight = qMax(maxInFlight, running);
        });
        probe.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(folders.begin(), folders.end(),
                                              [](Folder *folder) { return folder->etagJob(); }),
                                 20000);
        // Exactly 1, not at most 1: a result of 0 would mean that the probe missed the requests
        // altogether.
        QCOMPARE(maxInFlight, 1);
        QStringList order;
        // Other PROPFIND requests may be in the log, so just those for the three folder paths are
        // picked out, in the order in which they arrived.
        for (const auto &request : f.handler().requests("PROPFIND")) {
            for (const QString name : {"A", "B", "C"}) {
                if (request.path == f.handler().davPath(name))
                    order.append(name);
            }
        }
        // The jobs were started in the order C, A, B, so this order does not come from the calls.
        QCOMPARE(order, (QStringList{"A", "B", "C"}));
    }

    // Queued and paused folders are not polled, nor those synchronised within the interval.
    void testEtagPollSkips()
    {
        FolderFixture f;
        QVERIFY(f.connectAccount());
        FolderMan folderMan;
        folderMan.setSyncEnabled(false);
        Folder *queued = folderMan.addFolder(f.accountState(), f.definition("q", "q"));
        Folder *paused = folderMan.addFolder(f.accountState(), f.definition("p", "p"));
        Folder *recent = folderMan.addFolder(f.accountState(), f.definition("r", "r"));
        paused->setSyncPaused(true);
        folderMan.scheduleFolder(queued);
        f.handler().clearRequestLog();
        // Calls the slot behind the poll timer directly, so the test need not wait for the timer.
        QVERIFY(QMetaObject::invokeMethod(&folderMan, "slotEtagPollTimerTimeout"));
        QTest::qWait(200);
        // Looks at both ends: no folder holds a job here, and the server has seen no request
        // below.
        QVERIFY(!queued->etagJob() && !paused->etagJob() && !recent->etagJob());
        QCOMPARE(f.handler().requests("PROPFIND").size(), 0);
    }

    // ---- server version

    void testUnsupportedServerVersionPausesUntilUpgrade()
    {
        FolderFixture f;
        FolderMan folderMan;
        Folder *folder = folderMan.addFolder(f.accountState(), f.definition("v", "v"));
        Folder *userPaused = folderMan.addFolder(f.accountState(), f.definition("u", "u"));
        // Paused by the user before the version changes, to tell this kind of pause from the one
        // caused by the server.
        userPaused->setSyncPaused(true);
        f.account()->setServerVersion(QStringLiteral("1.0.0"));
        QVERIFY(f.account()->serverVersionUnsupported());
        // Called by hand after the version is set, as the test makes no connection to the manager
        // for it.
        folderMan.slotServerVersionChanged(f.account().data());
        QVERIFY(folder->syncPaused());
        // Not stored: a restart with a good server does not find it paused.
        {
            auto settings = f.accountSettings();
            // The folder is paused in memory at this point, yet its stored record does not say so.
            QVERIFY(!settings->value(QStringLiteral("Folders/v/paused")).toBool());
        }
        f.account()->setServerVersion(QStringLiteral("99.0.0"));
        QVERIFY(!f.account()->serverVersionUnsupported());
        folderMan.slotServerVersionChanged(f.account().data());
        QVERIFY(!folder->syncPaused());
        // A better server version lifts the pause that the old version caused and leaves the
        // user's own pause alone.
        QVERIFY(userPaused->syncPaused());
    }

    // ---- shutdown

    // A running folder's run ends before its folder is deleted.
    void testShutdownWaitsForTheRun()
    {
        FolderFixture f;
        QVERIFY(f.connectAccount());
        f.remote().insertFile(QStringLiteral("big.bin"), 64 * 1024, 'x');
        FolderMan folderMan;
        Folder *folder = folderMan.addFolder(f.accountState(), f.definition("s", "s"));
        // Keeps the run busy when unloading begins, so there is something to wait for.
        f.handler().injectDelay("GET", f.handler().davPath(QStringLiteral("big.bin")), 1000);
        QSignalSpy engineFinished(&folder->syncEngine(), &SyncEngine::finished);
        folderMan.scheduleFolder(folder);
        QTRY_VERIFY_WITH_TIMEOUT(folder->isBusy(), 10000);
        QCOMPARE(folderMan.unloadAndDeleteAllFolders(), 1);
        // No event loop runs between the two checks, so the end of the run must have come within
        // the call. The spy keeps its record even when its sender is gone.
        QCOMPARE(engineFinished.size(), 1);
    }

    // ---- tray

    void testTrayTooltip_data()
    {
        // The status travels as an int and is cast back in the test. A pause adds " (Sync is
        // paused)" to whatever the status says, so the paused status itself mentions it twice.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("conflicts");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("text");
        QTest::newRow("undefined")
            << int(SyncResult::Undefined) << false << false << "Undefined state.";
        QTest::newRow("waiting") << int(SyncResult::NotYetStarted) << false << false
                                 << "Waiting to start syncing.";
        QTest::newRow("running without progress")
            << int(SyncResult::SyncRunning) << false << false << "Sync is running.";
        QTest::newRow("success") << int(SyncResult::Success) << false << false
                                 << "Last sync was successful.";
        QTest::newRow("problem with conflicts") << int(SyncResult::Problem) << true << false
                                                << "Sync finished with unresolved conflicts.";
        QTest::newRow("error") << int(SyncResult::Error) << false << false << "";
        QTest::newRow("error paused")
            << int(SyncResult::Error) << false << true << " (Sync is paused)";
        QTest::newRow("paused") << int(SyncResult::Paused) << false << true
                                << "Sync is paused. (Sync is paused)";
        QTest::newRow("setup error")
            << int(SyncResult::SetupError) << false << false << "Setup error.";
    }

    void testTrayTooltip()
    {
        QFETCH(int, status);
        QFETCH(bool, conflicts);
        QFETCH(bool, paused);
        QFETCH(QString, text);
        // A static function, so it needs no manager or folder. No progress is passed, and the
        // running status falls back to its general text.
        QCOMPARE(FolderMan::trayTooltipStatusString(SyncResult::Status(status), conflicts, paused,
                                                    nullptr),
                 text);
    }

    void testTrayOverallStatus()
    {
        FolderFixture f;
        FolderMan folderMan;
        Folder *a = folderMan.addFolder(f.accountState(), f.definition("a", "a"));
        Folder *b = folderMan.addFolder(f.accountState(), f.definition("b", "b"));
        // The status and the conflict flag start with values that the empty list must not give, so
        // the checks show that both are overwritten.
        SyncResult::Status status = SyncResult::Success;
        bool conflicts = true;
        ProgressInfo *progress = nullptr;
        FolderMan::trayOverallStatus({}, &status, &conflicts, &progress);
        QCOMPARE(status, SyncResult::Undefined);
        QVERIFY(!conflicts);
        QVERIFY(!progress);

        b->setSyncPaused(true);
        FolderMan::trayOverallStatus({b}, &status, &conflicts, &progress);
        QCOMPARE(status, SyncResult::Paused);
        // For a single folder, the progress comes from that folder's own engine.
        QCOMPARE(progress, b->syncEngine().progressInfo());
        // Several folders: one paused, one not yet started gives paused.
        FolderMan::trayOverallStatus({a, b}, &status, &conflicts, &progress);
        QCOMPARE(status, SyncResult::Paused);
        b->setSyncPaused(false);
        FolderMan::trayOverallStatus({a, b}, &status, &conflicts, &progress);
        // With the pause lifted, neither folder has run yet, and the overall status falls back to
        // undefined.
        QCOMPARE(status, SyncResult::Undefined);
    }

    // ---- new folder paths

    void testPathValidity_data()
    {
        // "<empty>" and "<own>" are markers that the test replaces: the first with a null path
        // that bypasses f.path(), the second with the account's user name, which is not known when
        // the rows are built.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("new below existing") << "new/deeper"
                                            << "" << 0 << "";
        QTest::newRow("a file") << "file.txt"
                                << "" << 1 << "The selected path is not a folder!";
        QTest::newRow("empty") << "<empty>"
                               << "" << 1 << "No valid folder selected!";
        QTest::newRow("holds a synced folder") << ""
                                               << "" << 2 << "";
        QTest::newRow("inside a synced folder") << "Sync/Sub"
                                                << "" << 3 << "";
        QTest::newRow("same path, other user") << "Sync"
                                               << "other" << 0 << "";
        QTest::newRow("same path, same user") << "Sync"
                                              << "<own>" << 4
                                              << "There is already a sync from the server to this "
                                                 "local folder. Please pick another local folder!";
    }

    void testPathValidity()
    {
        QFETCH(QString, path);
        QFETCH(QString, user);
        QFETCH(int, result);
        QFETCH(QString, message);
        FolderFixture f;
        FolderMan folderMan;
        // The one synced folder against which the rows are measured: above it, inside it, or
        // exactly at it.
        QVERIFY(folderMan.addFolder(f.accountState(), f.definition("s", "Sync")));
        QVERIFY(TestUtils::writeFile(f.path(QStringLiteral("file.txt")), "x"));
        const QString full = path == QLatin1String("<empty>") ? QString() : f.path(path);
        QUrl url;
        // Rows without a user pass an empty URL, so no account takes part in the check.
        if (!user.isEmpty()) {
            url = f.account()->url();
            url.setUserName(user == QLatin1String("<own>") ? f.account()->credentials()->user()
                                                           : user);
        }
        const auto answer = folderMan.checkPathValidityForNewFolder(full, url);
        QCOMPARE(int(answer.first), result);
        // The rows for the results 2 and 3 give no text; for them the next line just asks for some
        // message.
        if (!message.isEmpty())
            QCOMPARE(answer.second, message);
        // Ties the two halves of the answer together: a message comes with each refusal and not
        // with a good path.
        QCOMPARE(answer.second.isEmpty(), result == 0);
    }

    void testFindGoodPath()
    {
        FolderFixture f;
        FolderMan folderMan;
        QDir().mkpath(f.path(QStringLiteral("Data")));
        QDir().mkpath(f.path(QStringLiteral("Data2")));
        const QString base = f.path(QStringLiteral("Data"));
        // "Data" and "Data2" are both taken, so the number goes on to 3.
        QCOMPARE(folderMan.findGoodPathForNewSyncFolder(base, QUrl(), FolderMan::RequireNewPath),
                 base + QStringLiteral("3"));
        QCOMPARE(
            folderMan.findGoodPathForNewSyncFolder(base, QUrl(), FolderMan::AcceptExistingPath),
            base);
        // Inside a synced folder the base comes back for the check to report.
        QVERIFY(folderMan.addFolder(f.accountState(), f.definition("s", "Sync")));
        const QString inside = f.path(QStringLiteral("Sync/Inner"));
        QCOMPARE(folderMan.findGoodPathForNewSyncFolder(inside, QUrl(), FolderMan::RequireNewPath),
                 inside);
    }

    void testStartFromScratch()
    {
        FolderFixture f;
        FolderMan folderMan;
        const QString data = f.path(QStringLiteral("Data"));
        QVERIFY(TestUtils::writeFile(data + QStringLiteral("/a.txt"), "a"));
        // Occupies the first backup name, so the move has to take the next one, "(backup 2)".
        QDir().mkpath(data + QStringLiteral(" (backup)"));
        // The path is given with a trailing slash. The backup must still land beside the folder,
        // not inside it.
        QVERIFY(folderMan.startFromScratch(data + QLatin1Char('/')));
        QVERIFY(QFileInfo::exists(data + QStringLiteral(" (backup 2)/a.txt")));
        // The old path is ready for a new start while its file sits in the backup.
        QVERIFY(QDir(data).isEmpty());
        // Empty: nothing moves.
        QVERIFY(folderMan.startFromScratch(data + QLatin1Char('/')));
        QVERIFY(!QFileInfo::exists(data + QStringLiteral(" (backup 3)")));
        // Missing: only made.
        QVERIFY(folderMan.startFromScratch(f.path(QStringLiteral("Fresh"))));
        QVERIFY(QFileInfo(f.path(QStringLiteral("Fresh"))).isDir());
        // A null path names no folder to prepare and is refused.
        QVERIFY(!folderMan.startFromScratch(QString()));
    }

    // ---- shares and accounts

    void testLeaveShare_data()
    {
        // Both spellings must lead to the same DELETE path, without a trailing slash.
        QTest::addColumn<QString>("given");
        QTest::newRow("plain") << "Shared";
        QTest::newRow("trailing slash") << "Shared/";
    }

    void testLeaveShare()
    {
        QFETCH(QString, given);
        FolderFixture f;
        QVERIFY(f.connectAccount());
        f.remote().mkdir(QStringLiteral("Shared"));
        FolderMan folderMan;
        // Keeps the folder in the queue, where the check after the DELETE looks for it.
        folderMan.setSyncEnabled(false);
        Folder *folder = folderMan.addFolder(f.accountState(), f.definition("s", "Local"));
        QDir().mkpath(folder->path() + QStringLiteral("Shared"));
        f.handler().clearRequestLog();
        folderMan.leaveShare(folder->path() + given);
        // The request goes out asynchronously, so the log is polled. The exact count of 1 also
        // rules out a second DELETE at that moment.
        QTRY_COMPARE(f.handler().requests("DELETE").size(), 1);
        const auto request = f.handler().requests("DELETE").constFirst();
        QCOMPARE(request.path, f.handler().davPath(QStringLiteral("Shared")));
        // An unencrypted share has no folder token.
        QVERIFY(request.header("e2e-token").isEmpty());
        // Leaving a share queues its folder again.
        QTRY_COMPARE(aliasesOf(folderMan.scheduleQueue()), QStringList{"s"});

        // Outside every folder nothing is sent.
        f.handler().clearRequestLog();
        folderMan.leaveShare(f.path(QStringLiteral("Elsewhere")));
        // No request is expected, so a fixed wait stands in for a signal.
        QTest::qWait(100);
        QCOMPARE(f.handler().requests("DELETE").size(), 0);
    }

    void testWipe()
    {
        FolderFixture f;
        FolderFixture g;
        FolderMan folderMan;
        folderMan.setSyncEnabled(false);
        QSignalSpy wiped(&folderMan, &FolderMan::wipeDone);
        QSignalSpy listChanged(&folderMan, &FolderMan::folderListChanged);

        // An account without folders.
        folderMan.slotWipeFolderForAccount(g.accountState());
        // The list change and the end of the wipe are reported even when the account had no
        // folder.
        QCOMPARE(listChanged.size(), 1);
        QCOMPARE(wiped.size(), 1);
        // The second argument tells whether the wipe succeeded; with nothing to wipe it is false.
        QCOMPARE(wiped.first().at(1).toBool(), false);

        Folder *folder = folderMan.addFolder(f.accountState(), f.definition("w", "Wiped"));
        Folder *other = folderMan.addFolder(g.accountState(), g.definition("o", "Other"));
        QVERIFY(folder && other);
        // Copied before the wipe, because the folder object must not be used afterwards.
        const QString path = folder->path();
        QVERIFY(TestUtils::writeFile(path + QStringLiteral("a.txt"), "a"));
        folderMan.slotWipeFolderForAccount(f.accountState());
        QCOMPARE(wiped.size(), 2);
        QCOMPARE(wiped.last().at(1).toBool(), true);
        // The whole local directory is gone, not just the file in it.
        QVERIFY(!QFileInfo::exists(path));
        // The folder of the other account is untouched by the wipe.
        QCOMPARE(aliases(folderMan.map()), QStringList{"o"});
    }

    void testRemoveFoldersOfAccount()
    {
        FolderFixture f;
        FolderMan folderMan;
        folderMan.setSyncEnabled(false);
        Folder *folder = folderMan.addFolder(f.accountState(), f.definition("r", "Removed"));
        // This path and the journal's are read while the folder still exists, since removing the
        // account's folders takes it out of the manager.
        const QString path = folder->path();
        QVERIFY(TestUtils::writeFile(path + QStringLiteral("a.txt"), "a"));
        const QString journal = folder->journalDb()->databaseFilePath();
        folderMan.slotRemoveFoldersForAccount(f.accountState());
        QVERIFY(folderMan.map().isEmpty());
        // The files stay; the journal and the record go.
        QVERIFY(QFileInfo::exists(path + QStringLiteral("a.txt")));
        // The journal lies apart from the user's files in this respect: it is deleted while they
        // are kept.
        QVERIFY(!QFileInfo::exists(journal));
        auto settings = f.accountSettings();
        settings->beginGroup(QStringLiteral("Folders"));
        QVERIFY(!settings->childGroups().contains(QStringLiteral("r")));
    }
};

QTEST_MAIN(TestFolderMan)
#include "testfolderman.moc"
