// The shared state of one discovery: renames, deletions taken back, the selective-sync
// decisions with their folder-size requests, the engine's flags, and the budget of
// listings in flight when a directory gives up.

#include "account/account.h"
#include "config/configfile.h"
#include "discovery/discoveryphase.h"
#include "loopbackaccount.h"
#include "testutils.h"
#include "vfsoff.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <optional>

using namespace ZAV;
using namespace FakeServer;

namespace {

using RenameMap = QMap<QString, QString>;

// A backend in a mode other than off; nothing else of it is used.
class SuffixModeVfs : public VfsOff
{
public:
    // Every other call still goes to VfsOff, so the mode alone sets this backend apart.
    // testNewFolderSize installs it for the row with a limit of 10 bytes: the folder's 1000 bytes
    // would exceed that limit, yet no size request may go out.
    Mode mode() override { return WithSuffix; }
};

// Builds an entry for the phase's deletedItems map. The fixed ETag is the mark by which
// testFindAndCancelDeletedJob sees that the ETag handed back came from this very item.
SyncFileItemPtr deletedItem(SyncInstructions instruction, ItemType type = ItemTypeFile,
                            bool isRestoration = false)
{
    auto item = SyncFileItemPtr::create();
    item->_instruction = instruction;
    item->_type = type;
    item->_isRestoration = isRestoration;
    item->_etag = "etag-of-the-deleted";
    return item;
}

// The answer of a selective-sync check, once it came.
struct Decision
{
    // Empty until the callback ran, so that "no answer yet" is distinct from the answer false.
    // True means that the folder stays out of the sync.
    std::optional<bool> leftOut;
    // The returned function writes through this object's address, so a Decision must stay alive
    // and in its place until the answer has come; the tests keep it as a local variable beside the
    // phase.
    std::function<void(bool)> callback()
    {
        return [this](bool value) { leftOut = value; };
    }
    // Runs the event loop while it waits, since an answer that depends on a server reply can only
    // arrive there. An answer given during the check itself returns at once; one that is missing
    // after 10 seconds gives false.
    bool waitFor()
    {
        return QTest::qWaitFor([this] { return leftOut.has_value(); }, 10000);
    }
};

// Stands for a directory job: it holds one budget unit per listing it started and may
// give up on its directory before the listings report.
class GivingUpDirectoryJob : public QObject
{
public:
    // No parent is passed on, so whoever creates the job deletes it. The phase is only borrowed,
    // for starting listings and taking budget units.
    explicit GivingUpDirectoryJob(DiscoveryPhase *phase)
        : _phase(phase)
    { }

    // The listing runs on a pool thread and emits from there. Because this job is the context
    // object of the connection, the release is queued to the job's own thread, and it is dropped
    // altogether once the job is destroyed.
    void startLocalListing(const QString &path)
    {
        // The unit is taken before the listing is handed to the pool, so the phase's count is
        // already right when this method returns. The temporary slot takes the unit and the move
        // passes it to the member, so the count rises by one, not two.
        _localSlot = DiscoveryPhase::ActiveJobSlot(_phase);
        auto *listing = new DiscoverySingleLocalDirectoryJob(_phase->account, path,
                                                             _phase->syncOptions._vfs, QString());
        connect(listing, &DiscoverySingleLocalDirectoryJob::finished, this,
                [this] { _localSlot.release(); });
        QThreadPool::globalInstance()->start(listing);
    }

    // Here the listing is a child of this job, unlike the local one. Deleting the job deletes a
    // listing that is still waiting too, so its finished signal cannot be what returns the unit.
    void startServerListing(const QString &path)
    {
        _serverSlot = DiscoveryPhase::ActiveJobSlot(_phase);
        auto *listing = new DiscoverySingleDirectoryJob(_phase->account, path, _phase->remoteFolder,
                                                        {}, this);
        connect(listing, &DiscoverySingleDirectoryJob::finished, this,
                [this] { _serverSlot.release(); });
        listing->start();
    }

    // Destroying the job destroys these slots, and with them goes any unit they still hold. That
    // is the only way back for the unit of a listing that never reported to the job.
    DiscoveryPhase::ActiveJobSlot _localSlot;
    DiscoveryPhase::ActiveJobSlot _serverSlot;

private:
    DiscoveryPhase *_phase;
};

} // namespace

// Apart from the config directory the cases share nothing: each builds its own DiscoveryPhase, and
// a loopback server where the phase has to ask for something. Most are tables of rows whose last
// columns give the expected outcome. Signals are counted with spies created before the call, since
// a phase may emit while the call still runs.
class TestDiscoveryPhase : public QObject
{
    Q_OBJECT

    QTemporaryDir _configDir;

private slots:
    // Has to come before any case, because testExistingFolderNowBig writes a setting through
    // ConfigFile. Without the redirection that write would go to the configuration of whoever runs
    // the test.
    void initTestCase()
    {
        QVERIFY(_configDir.isValid());
        QVERIFY(ConfigFile::setConfDir(_configDir.path()));
    }

    // The map leads from old to new names. Only a folder strictly above the path counts, found at
    // a slash, so the path's own last component is kept as it is.
    void testAdjustRenamedPath_data()
    {
        QTest::addColumn<RenameMap>("renames");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        const RenameMap one{{"A", "B"}};
        QTest::newRow("below a renamed folder") << one << "A/x/y"
                                                << "B/x/y";
        // "A" has no slash and so no folder above it. Its own entry in the map is not applied,
        // which leaves the decision about the renamed item itself to the caller.
        QTest::newRow("the folder itself") << one << "A"
                                           << "A";
        QTest::newRow("a name that only begins alike") << one << "AB/x"
                                                       << "AB/x";
        QTest::newRow("direct child") << one << "A/x"
                                      << "B/x";
        QTest::newRow("leading slash is no folder") << RenameMap{{"", "Z"}} << "/x"
                                                    << "/x";
        // For "A/x/y" both "A/x" and "A" are renamed folders above it. The search takes the longer
        // one, so the result is "D" plus "/y", and not "B/x/y".
        const RenameMap nested{{"A", "B"}, {"A/x", "D"}};
        QTest::newRow("deepest rename wins") << nested << "A/x/y"
                                             << "D/y";
        // The entry for "A/x" names the path itself and is passed over; the nearest folder above
        // it is "A", which gives "B/x".
        QTest::newRow("the nested folder itself") << nested << "A/x"
                                                  << "B/x";
        QTest::newRow("no renames") << RenameMap() << "A/x"
                                    << "A/x";
        QTest::newRow("empty path") << one << ""
                                    << "";
    }

    void testAdjustRenamedPath()
    {
        QFETCH(RenameMap, renames);
        QFETCH(QString, path);
        QFETCH(QString, expected);

        QCOMPARE(adjustRenamedPath(renames, path), expected);

        // The phase picks the map by direction.
        DiscoveryPhase phase;
        phase.localRenames = renames;
        QCOMPARE(phase.adjustRenamedPath(path, SyncFileItem::Up), expected);
        // remoteRenames is still empty here, so an unchanged path shows that the local renames are
        // not consulted for this direction.
        QCOMPARE(phase.adjustRenamedPath(path, SyncFileItem::Down), path);
        phase.remoteRenames = renames;
        // With the local map emptied, the expected path can only come from remoteRenames.
        phase.localRenames.clear();
        QCOMPARE(phase.adjustRenamedPath(path, SyncFileItem::Down), expected);
    }

    // The question is whether a path is the old name of a rename on either side. It is an exact
    // lookup: neither the new name "L2" nor a path below the renamed folder, "L/x", counts.
    void testHasRenameEntry()
    {
        DiscoveryPhase phase;
        phase.localRenames.insert(QStringLiteral("L"), QStringLiteral("L2"));
        phase.remoteRenames.insert(QStringLiteral("R"), QStringLiteral("R2"));
        QVERIFY(phase.hasRenameEntry(QStringLiteral("L")));
        QVERIFY(phase.hasRenameEntry(QStringLiteral("R")));
        QVERIFY(!phase.hasRenameEntry(QStringLiteral("L2")));
        QVERIFY(!phase.hasRenameEntry(QStringLiteral("L/x")));
    }

    void testFindAndCancelDeletedJob_data()
    {
        QTest::addColumn<SyncFileItemPtr>("item");
        QTest::addColumn<SyncInstructions>("instructionAfter");
        QTest::addColumn<bool>("fatal");

        QTest::newRow("removal") << deletedItem(TARVO_INSTRUCTION_REMOVE) << TARVO_INSTRUCTION_NONE
                                 << false;
        // An item to be created may be taken back in two cases only: as a placeholder, or, in the
        // next row, as a restoration. The last row shows the same instruction on a plain file,
        // which is an error.
        QTest::newRow("new placeholder") << deletedItem(TARVO_INSTRUCTION_NEW, ItemTypeVirtualFile)
                                         << TARVO_INSTRUCTION_NONE << false;
        QTest::newRow("restoration") << deletedItem(TARVO_INSTRUCTION_NEW, ItemTypeDirectory, true)
                                     << TARVO_INSTRUCTION_NONE << false;
        // The one row whose instruction survives. The entry is still found and removed from the
        // map, but the item goes on being ignored and is not reset to none.
        QTest::newRow("ignored placeholder stays ignored")
            << deletedItem(TARVO_INSTRUCTION_IGNORE, ItemTypeVirtualFile)
            << TARVO_INSTRUCTION_IGNORE << false;
        // Even in the fatal rows the deletion counts as taken back: the call reports it found,
        // returns the ETag and sets the instruction to none, besides raising both errors.
        QTest::newRow("unexpected instruction")
            << deletedItem(TARVO_INSTRUCTION_SYNC) << TARVO_INSTRUCTION_NONE << true;
        QTest::newRow("new plain file")
            << deletedItem(TARVO_INSTRUCTION_NEW) << TARVO_INSTRUCTION_NONE << true;
    }

    void testFindAndCancelDeletedJob()
    {
        QFETCH(SyncFileItemPtr, item);
        QFETCH(SyncInstructions, instructionAfter);
        QFETCH(bool, fatal);

        DiscoveryPhase phase;
        phase.deletedItems.insert(QStringLiteral("A/old"), item);
        // A second deletion beside the first shows that only the path asked for leaves the map.
        phase.deletedItems.insert(QStringLiteral("A/other"), deletedItem(TARVO_INSTRUCTION_REMOVE));
        QSignalSpy guiErrors(&phase, &DiscoveryPhase::addErrorToGui);
        QSignalSpy fatalErrors(&phase, &DiscoveryPhase::fatalError);

        const auto [found, etag] = phase.findAndCancelDeletedJob(QStringLiteral("A/old"));
        QVERIFY(found);
        QCOMPARE(etag, QByteArray("etag-of-the-deleted"));
        // The fetched pointer shares its item with the map entry, so the change made by the call
        // can be read here although the entry itself is gone.
        QCOMPARE(item->_instruction, instructionAfter);
        QVERIFY(!phase.deletedItems.contains(QStringLiteral("A/old")));
        QVERIFY(phase.deletedItems.contains(QStringLiteral("A/other")));

        // The two signals go together: one for the item shown to the user, with status, text and
        // path, the other for ending the run, with the path inside the text and an error category.
        QCOMPARE(guiErrors.size(), fatal ? 1 : 0);
        QCOMPARE(fatalErrors.size(), fatal ? 1 : 0);
        if (fatal) {
            QCOMPARE(guiErrors.first().at(0).value<SyncFileItem::Status>(),
                     SyncFileItem::FatalError);
            QCOMPARE(guiErrors.first().at(1).toString(),
                     QStringLiteral("Error while canceling deletion of a file"));
            QCOMPARE(guiErrors.first().at(2).toString(), QStringLiteral("A/old"));
            QCOMPARE(fatalErrors.first().at(0).toString(),
                     QStringLiteral("Error while canceling deletion of A/old"));
            QCOMPARE(fatalErrors.first().at(1).value<ErrorCategory>(), ErrorCategory::GenericError);
        }

        // Taken back once.
        const auto again = phase.findAndCancelDeletedJob(QStringLiteral("A/old"));
        // The first call removed the entry, so the same path is unknown now. Callers can rely on
        // the pair: not found comes with no ETag.
        QVERIFY(!again.first);
        QVERIFY(again.second.isEmpty());
    }

    void testSelectiveSyncLists()
    {
        DiscoveryPhase phase;
        QVERIFY(!phase.isInSelectiveSyncBlackList(QStringLiteral("A")));
        phase.setSelectiveSyncBlackList(
            {QStringLiteral("b/"), QStringLiteral("B/"), QStringLiteral("a/x/")});
        // The setter sorts its list, and the order is that of the characters' codes: "B/" comes
        // first because capitals lie before small letters. Code that searches the list by halves
        // depends on this order.
        QCOMPARE(phase.selectiveSyncBlackList, QStringList({"B/", "a/x/", "b/"}));
        // Entries end in a slash while queried paths do not. "a/x" and all below it match the
        // entry "a/x/"; the parent "a" does not, and neither does "a/xy", which merely begins with
        // the same letters.
        QVERIFY(phase.isInSelectiveSyncBlackList(QStringLiteral("a/x")));
        QVERIFY(phase.isInSelectiveSyncBlackList(QStringLiteral("a/x/deeper")));
        QVERIFY(!phase.isInSelectiveSyncBlackList(QStringLiteral("a")));
        QVERIFY(!phase.isInSelectiveSyncBlackList(QStringLiteral("a/xy")));
        phase.setSelectiveSyncWhiteList({QStringLiteral("z/"), QStringLiteral("c/")});
        QCOMPARE(phase.selectiveSyncWhiteList, QStringList({"c/", "z/"}));
    }

    // Only two combinations raise a flag: an error on the way up and a removal on the way down.
    // The same instructions in the other direction leave both flags alone.
    void testItemFlags_data()
    {
        QTest::addColumn<SyncInstructions>("instruction");
        QTest::addColumn<SyncFileItem::Direction>("direction");
        QTest::addColumn<bool>("uploadError");
        QTest::addColumn<bool>("downloadRemoved");

        QTest::newRow("upload error")
            << TARVO_INSTRUCTION_ERROR << SyncFileItem::Up << true << false;
        QTest::newRow("error going down")
            << TARVO_INSTRUCTION_ERROR << SyncFileItem::Down << false << false;
        QTest::newRow("removal going down")
            << TARVO_INSTRUCTION_REMOVE << SyncFileItem::Down << false << true;
        QTest::newRow("removal going up")
            << TARVO_INSTRUCTION_REMOVE << SyncFileItem::Up << false << false;
        QTest::newRow("new file") << TARVO_INSTRUCTION_NEW << SyncFileItem::Up << false << false;
    }

    void testItemFlags()
    {
        QFETCH(SyncInstructions, instruction);
        QFETCH(SyncFileItem::Direction, direction);
        QFETCH(bool, uploadError);
        QFETCH(bool, downloadRemoved);

        DiscoveryPhase phase;
        auto item = SyncFileItemPtr::create();
        item->_instruction = instruction;
        item->_direction = direction;
        phase.slotItemDiscovered(item);
        QCOMPARE(phase.hasUploadErrorItems, uploadError);
        QCOMPARE(phase.hasDownloadRemovedItems, downloadRemoved);

        // Flags only go on; a later plain item leaves them.
        auto plain = SyncFileItemPtr::create();
        plain->_instruction = TARVO_INSTRUCTION_NONE;
        phase.slotItemDiscovered(plain);
        QCOMPARE(phase.hasUploadErrorItems, uploadError);
        QCOMPARE(phase.hasDownloadRemovedItems, downloadRemoved);
    }

    void testNewFolderSize_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("virtualFiles");
        QTest::addColumn<bool>("requested");
        QTest::addColumn<bool>("leftOut");

        // The folder holds 1000 bytes.
        QTest::newRow("no limit") << qint64(-1) << false << false << false;
        // Zero switches the check off just as a negative limit does. Taken literally, 1000 bytes
        // would reach a limit of 0 and each new folder would be left out.
        QTest::newRow("zero limit") << qint64(0) << false << false << false;
        QTest::newRow("virtual files") << qint64(10) << true << false << false;
        // Reaching the limit is enough: 1000 bytes at a limit of 1000 are left out, while at 1001
        // the folder is accepted, though in both rows the server had to be asked.
        QTest::newRow("exactly the limit") << qint64(1000) << false << true << true;
        QTest::newRow("a byte below the limit") << qint64(1001) << false << true << false;
    }

    void testNewFolderSize()
    {
        QFETCH(qint64, limit);
        QFETCH(bool, virtualFiles);
        QFETCH(bool, requested);
        QFETCH(bool, leftOut);

        LoopbackAccount server;
        // The 1000 bytes are split into 600 directly in the folder and 400 one level below, so the
        // answer is right only if subfolders count towards the size.
        server.handler().tree().insertFile(QStringLiteral("root/New/a.bin"), 600);
        server.handler().tree().insertFile(QStringLiteral("root/New/b/c.bin"), 400);

        DiscoveryPhase phase;
        phase.account = server.account();
        phase.remoteFolder = QStringLiteral("/root/");
        phase.syncOptions._newBigFolderSizeLimit = limit;
        if (virtualFiles)
            phase.syncOptions._vfs = QSharedPointer<SuffixModeVfs>::create();
        // Entries on both sides of "New/" in the alphabet show that an accepted folder is inserted
        // at its sorted place and not just appended.
        phase.setSelectiveSyncWhiteList({QStringLiteral("A/"), QStringLiteral("Z/")});
        QSignalSpy bigFolders(&phase, &DiscoveryPhase::newBigFolder);

        Decision decision;
        phase.checkSelectiveSyncNewFolder(QStringLiteral("New"), RemotePermissions(),
                                          decision.callback());
        QVERIFY(decision.waitFor());
        QCOMPARE(*decision.leftOut, leftOut);

        const auto propfinds = server.handler().requests("PROPFIND");
        QCOMPARE(propfinds.size(), requested ? 1 : 0);
        if (requested) {
            QCOMPARE(propfinds.first().path, server.handler().davPath(QStringLiteral("root/New")));
            // Depth 0 asks about the folder alone. Its total has to be in that one answer, without
            // a listing of what lies below.
            QCOMPARE(headerValue(propfinds.first().headers, "Depth"), QByteArray("0"));
        }
        QCOMPARE(bigFolders.size(), leftOut ? 1 : 0);
        if (leftOut) {
            QCOMPARE(bigFolders.first().at(0).toString(), QStringLiteral("New"));
            // The second argument tells external storage from a folder that is merely big;
            // testExternalStorage expects true in the same place.
            QCOMPARE(bigFolders.first().at(1).toBool(), false);
            QCOMPARE(phase.selectiveSyncWhiteList, QStringList({"A/", "Z/"}));
        } else {
            // Accepted once, its subfolders are not asked about again.
            QCOMPARE(phase.selectiveSyncWhiteList, QStringList({"A/", "New/", "Z/"}));
            server.handler().clearRequestLog();
            Decision below;
            phase.checkSelectiveSyncNewFolder(QStringLiteral("New/b"), RemotePermissions(),
                                              below.callback());
            // There is no waiting here on purpose: the parent is on the white list now, so the
            // answer has to be there when the call returns.
            QVERIFY(below.leftOut.has_value());
            QVERIFY(!*below.leftOut);
            QVERIFY(server.handler().requests("PROPFIND").isEmpty());
        }
    }

    // A folder whose size cannot be read is synced.
    void testNewFolderSizeRequestFails()
    {
        // An error reply still has to lead to an answer. If the callback were not run on a
        // failure, the discovery of this folder would wait for ever, which waitFor would show by
        // its time limit.
        LoopbackAccount server;
        server.handler().tree().mkdir(QStringLiteral("New"));
        server.handler().injectError("PROPFIND", server.handler().davPath(QStringLiteral("New")),
                                     500);
        DiscoveryPhase phase;
        phase.account = server.account();
        phase.remoteFolder = QStringLiteral("/");
        phase.syncOptions._newBigFolderSizeLimit = 1;
        QSignalSpy bigFolders(&phase, &DiscoveryPhase::newBigFolder);

        Decision decision;
        phase.checkSelectiveSyncNewFolder(QStringLiteral("New"), RemotePermissions(),
                                          decision.callback());
        QVERIFY(decision.waitFor());
        QVERIFY(!*decision.leftOut);
        QVERIFY(bigFolders.isEmpty());
    }

    void testExternalStorage_data()
    {
        QTest::addColumn<QStringList>("whiteList");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<bool>("leftOut");
        QTest::addColumn<bool>("reported");

        QTest::newRow("needs confirmation") << QStringList() << true << true << true << true;
        QTest::newRow("accepted before") << QStringList{"Ext/"} << true << true << false << false;
        // "E/" must not cover "Ext": the entry is compared with its slash, so sharing the first
        // letter is not enough to count as accepted.
        QTest::newRow("accepted parent only") << QStringList{"E/"} << true << true << true << true;
        QTest::newRow("confirmation off") << QStringList() << false << true << false << false;
        QTest::newRow("not mounted") << QStringList() << true << false << false << false;
    }

    void testExternalStorage()
    {
        QFETCH(QStringList, whiteList);
        QFETCH(bool, confirm);
        QFETCH(bool, mounted);
        QFETCH(bool, leftOut);
        QFETCH(bool, reported);

        DiscoveryPhase phase;
        phase.syncOptions._confirmExternalStorage = confirm;
        phase.setSelectiveSyncWhiteList(whiteList);
        QSignalSpy bigFolders(&phase, &DiscoveryPhase::newBigFolder);
        // The letter M marks the folder as mounted from elsewhere; the permissions of the two
        // kinds of row differ in nothing else.
        RemotePermissions permissions = RemotePermissions::fromServerString(
            QLatin1String(mounted ? "RM" : "R"), RemotePermissions::KeepServerLetters);

        // No size limit: nothing is asked of the server in any case.
        Decision decision;
        phase.checkSelectiveSyncNewFolder(QStringLiteral("Ext"), permissions, decision.callback());
        // The phase has no account in this case, so the decision has to be made from the
        // permissions, the option and the white list alone, before the call returns.
        QVERIFY(decision.leftOut.has_value());
        QCOMPARE(*decision.leftOut, leftOut);
        QCOMPARE(bigFolders.size(), reported ? 1 : 0);
        if (reported)
            QCOMPARE(bigFolders.first().at(1).toBool(), true);
    }

    void testExistingFolderNowBig_data()
    {
        QTest::addColumn<bool>("notify");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("requested");
        QTest::addColumn<bool>("big");

        QTest::newRow("grown past the limit") << true << qint64(100) << "Old" << true << true;
        // The server is asked, but 1000 bytes stay below 5000, so no signal may follow. In the
        // four rows after it the question itself is pointless and no request may go out.
        QTest::newRow("below the limit") << true << qint64(5000) << "Old" << true << false;
        QTest::newRow("notifications off") << false << qint64(100) << "Old" << false << false;
        QTest::newRow("no limit") << true << qint64(0) << "Old" << false << false;
        QTest::newRow("whitelisted") << true << qint64(100) << "White/Old" << false << false;
        QTest::newRow("blacklisted") << true << qint64(100) << "Black/Old" << false << false;
    }

    void testExistingFolderNowBig()
    {
        QFETCH(bool, notify);
        QFETCH(qint64, limit);
        QFETCH(QString, path);
        QFETCH(bool, requested);
        QFETCH(bool, big);

        // The setting is stored in the config directory and would last into the next row, so each
        // row writes its own value.
        ConfigFile().setNotifyExistingFoldersOverLimit(notify);
        LoopbackAccount server;
        server.handler().tree().insertFile(path + QStringLiteral("/data.bin"), 1000);

        DiscoveryPhase phase;
        phase.account = server.account();
        phase.remoteFolder = QStringLiteral("/");
        phase.syncOptions._newBigFolderSizeLimit = limit;
        phase.setSelectiveSyncWhiteList({QStringLiteral("White/")});
        phase.setSelectiveSyncBlackList({QStringLiteral("Black/")});
        QSignalSpy nowBig(&phase, &DiscoveryPhase::existingFolderNowBig);

        // Unlike the check for new folders this one takes no callback. An existing folder goes on
        // syncing whatever its size, and the result shows only as a signal.
        phase.checkSelectiveSyncExistingFolder(path);
        if (requested)
            QTRY_COMPARE_WITH_TIMEOUT(server.handler().requests("PROPFIND").size(), 1,
                                      TestUtils::roundTripWaitMs());
        if (big)
            QTRY_COMPARE_WITH_TIMEOUT(nowBig.size(), 1, TestUtils::roundTripWaitMs());
        // Let an answer come that must not be there.
        QTest::qWait(200);
        QCOMPARE(server.handler().requests("PROPFIND").size(), requested ? 1 : 0);
        QCOMPARE(nowBig.size(), big ? 1 : 0);
        if (big)
            QCOMPARE(nowBig.first().at(0).toString(), path);
    }

    // Each listing in flight holds one unit of the budget. A directory that gives up while
    // one of its listings is still out must give that unit back, or the run's parallel
    // listings shrink with every such directory until discovery stalls.
    void testBudgetOfAJobThatGivesUp_data()
    {
        QTest::addColumn<bool>("serverListingOut");
        QTest::addColumn<bool>("localListingOut");
        QTest::newRow("local listing still out") << false << true;
        QTest::newRow("server listing still out") << true << false;
        QTest::newRow("both out") << true << true;
    }

    void testBudgetOfAJobThatGivesUp()
    {
        QFETCH(bool, serverListingOut);
        QFETCH(bool, localListingOut);

        LoopbackAccount server;
        server.handler().tree().mkdir(QStringLiteral("gone"));
        // The delay keeps the server's answer out until well after the job is deleted. The number
        // returned identifies this injection, so that the test can later see that it really fired.
        const int serverDelay = server.handler().injectDelay(
            "PROPFIND", server.handler().davPath(QStringLiteral("gone")), 300);
        QTemporaryDir local;

        DiscoveryPhase phase;
        phase.account = server.account();
        phase.remoteFolder = QStringLiteral("/");
        phase.localDir = local.path() + QLatin1Char('/');

        // The QPointer turns null when the job is destroyed, which is how the test learns that the
        // deferred deletion has happened.
        QPointer<GivingUpDirectoryJob> job = new GivingUpDirectoryJob(&phase);
        if (serverListingOut)
            job->startServerListing(QStringLiteral("gone"));
        // Keeps the worker busy until the job has given up, so that the listing's answer
        // comes after.
        QSemaphore workerMayGo;
        // Also when a check below fails, or the pool would wait for the worker for ever.
        const auto releaseWorker = qScopeGuard([&workerMayGo] {
            // A second release after the one in the body does no harm, as it merely raises the
            // semaphore's count. The guard is declared after the semaphore and so runs before it
            // is destroyed, while the worker may still hold a reference to it.
            workerMayGo.release();
            QThreadPool::globalInstance()->waitForDone(5000);
            QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
        });
        if (localListingOut) {
            QThreadPool::globalInstance()->start([&workerMayGo] { workerMayGo.acquire(); });
            // With a single thread, and that one blocked on the semaphore, the listing started
            // next can only queue. The guard restores the pool's size for the cases that follow.
            QThreadPool::globalInstance()->setMaxThreadCount(1);
            job->startLocalListing(local.path());
        }
        QCOMPARE(phase.currentlyActiveJobs, int(serverListingOut) + int(localListingOut));

        // The directory gives up and its parent deletes it.
        job->deleteLater();
        QTRY_VERIFY(!job);
        // Neither listing has reported yet, so both units can only have come back through the
        // destruction of the job's slots.
        QCOMPARE(phase.currentlyActiveJobs, 0);

        // The late answers reach nobody and change nothing.
        workerMayGo.release();
        QThreadPool::globalInstance()->waitForDone(5000);
        if (serverListingOut)
            QTRY_VERIFY_WITH_TIMEOUT(server.handler().firedCount(serverDelay) == 1, 3000);
        QTest::qWait(400);
        // A late answer that released a unit once more would take the count below zero, and the
        // budget would then allow more listings than intended.
        QCOMPARE(phase.currentlyActiveJobs, 0);
    }

    // Walks one unit through release, move and destruction. The phase lives on the heap so that
    // the end of the case can delete it while a slot still refers to it.
    void testBudgetSlot()
    {
        auto *phase = new DiscoveryPhase;
        {
            DiscoveryPhase::ActiveJobSlot first(phase);
            DiscoveryPhase::ActiveJobSlot second(phase);
            QCOMPARE(phase->currentlyActiveJobs, 2);

            first.release();
            // The second release finds nothing held and must not count: two units minus one is
            // one. Counted twice, it would give away the unit that the other slot still holds.
            first.release();
            QVERIFY(!first.isHeld());
            QCOMPARE(phase->currentlyActiveJobs, 1);

            DiscoveryPhase::ActiveJobSlot moved(std::move(second));
            // Reading the moved-from slot is intended. Moving has to leave it empty, or its
            // destructor would return the same unit a second time.
            QVERIFY(!second.isHeld());
            QVERIFY(moved.isHeld());
            QCOMPARE(phase->currentlyActiveJobs, 1);

            // The target is empty at this point and takes over the unit, so the count stays at
            // one. At the end of the block only this slot holds anything, which brings the count
            // to zero.
            first = std::move(moved);
            QCOMPARE(phase->currentlyActiveJobs, 1);
        }
        QCOMPARE(phase->currentlyActiveJobs, 0);

        // A slot may outlive the run.
        std::optional<DiscoveryPhase::ActiveJobSlot> late;
        late.emplace(phase);
        delete phase;
        // The slot is destroyed after its phase. It has to notice that the phase is gone instead
        // of lowering a counter in freed memory.
        late.reset();

        DiscoveryPhase::ActiveJobSlot none;
        QVERIFY(!none.isHeld());
    }
};

QTEST_GUILESS_MAIN(TestDiscoveryPhase)
#include "testdiscoveryphase.moc"
