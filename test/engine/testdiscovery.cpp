// Discovery's decisions: a server tree, a local folder and the journal go in, one item per
// path with its instruction and direction comes out. Every run is a real DiscoveryPhase
// over the test server in process, a real temporary folder and a real journal.

#include "config/configfile.h"
#include "davfaults.h"
#include "discovery/discovery.h"
#include "discoveryscenario.h"
#include "testutils.h"
#include "webdavnamespaces.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

using Setup = std::function<void(DiscoveryScenario &)>;

// Folder permissions without the rights to add files and folders.
const QString noAdding = QStringLiteral("WDNV");

// Changes the permission string on the server's entry, then records the path as synced, in that
// order, so that the record already holds the new permissions and the row tests what they forbid
// rather than a change of permissions. The path must exist on the server already, because the
// result of find is dereferenced straight away.
void setPermissions(DiscoveryScenario &s, const QString &path, const QString &permissions)
{
    s.remote().find(path)->permissions = permissions;
    s.recordSynced(path);
}

// Merging changes what the server offers; the reload afterwards brings the scenario's own copy up
// to date. A setup that leaves this helper out runs against a server without end-to-end
// encryption, which several rows rely on.
void enableEncryption(DiscoveryScenario &s)
{
    s.server().mergeCapabilities(
        QJsonObject{{QStringLiteral("end-to-end-encryption"),
                     QJsonObject{{QStringLiteral("enabled"), true},
                                 {QStringLiteral("api-version"), QStringLiteral("2.0")}}}});
    s.reloadCapabilities();
}

// An encrypted folder E, synced, whose server listing has changed since: on the server it
// holds an entry under a stored (mangled) name.
void encryptedFolderChangedOnServer(DiscoveryScenario &s)
{
    // Syncing the file first creates E along with it. The encrypted flag is set before E is
    // recorded, so it is part of the synced state, and the removal and insertion follow the
    // record, so they count as server changes made since.
    s.syncedFile(QStringLiteral("E/clear.txt"));
    s.remote().find(QStringLiteral("E"))->encrypted = true;
    s.recordSynced(QStringLiteral("E"));
    s.remote().remove(QStringLiteral("E/clear.txt"));
    s.remote().insertFile(QStringLiteral("E/9f1c2e4b"), "cipher");
}

// Makes the server answer the PROPFIND for this folder with the given HTTP status. An empty folder
// name stands for the sync root, as testRootListingFailure_data uses it.
void refuseListing(DiscoveryScenario &s, const QString &folder, int status)
{
    s.server().injectError("PROPFIND", s.server().davPath(folder), status);
}

} // namespace

// Most tests here follow one pattern: fill a fresh DiscoveryScenario, run it once, then compare
// the outcome. The two large tables hold their setups as functions, which the test calls on a
// scenario of its own, so no row sees the files or journal of another.
class TestDiscovery : public QObject
{
    Q_OBJECT

    QTemporaryDir _configDir;

private slots:
    void initTestCase()
    {
        // The configuration directory is redirected before the first scenario exists, so the tests
        // neither read nor write the user's own settings. The temporary directory is a member
        // because it has to outlive every test function.
        QVERIFY(_configDir.isValid());
        QVERIFY(ConfigFile::setConfDir(_configDir.path()));
    }

    // An expected entry reads "path INSTRUCTION Direction", with "old -> new" as the path of a
    // rename. Entries are sorted by path, so a folder stands before its contents, although the
    // items themselves arrive the other way round (see testFolderItemFollowsItsContents). Paths
    // without anything to do are left out, so an empty list means that the run decided nothing.
    void testDecisions_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("nothing changed") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("a.txt"));
            s.syncedFile(QStringLiteral("A/b.txt"));
        }) << QStringList();

        // New on one side.
        QTest::newRow("new on the server") << Setup([](DiscoveryScenario &s) {
            s.remote().insertFile(QStringLiteral("new.txt"), "x");
        }) << QStringList{"new.txt NEW Down"};
        QTest::newRow("new folder on the server") << Setup([](DiscoveryScenario &s) {
            // Inserting the file also creates its folder N on the server, which is why two entries
            // are expected from one call.
            s.remote().insertFile(QStringLiteral("N/f.txt"), "x");
        }) << QStringList{"N NEW Down", "N/f.txt NEW Down"};
        QTest::newRow("new locally") << Setup([](DiscoveryScenario &s) {
            s.writeLocal(QStringLiteral("new.txt"), "x");
            s.writeLocal(QStringLiteral("L/f.txt"), "x");
        }) << QStringList{"L NEW Up", "L/f.txt NEW Up", "new.txt NEW Up"};

        // Changed on one side or both.
        QTest::newRow("changed on the server") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("a.txt"), "one");
            s.remote().setContent(QStringLiteral("a.txt"), "two!");
        }) << QStringList{"a.txt SYNC Down"};
        QTest::newRow("changed on the server below a folder") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("A/b.txt"), "one");
            // The change below A also changes what the server reports for A, so the folder gets an
            // entry of its own. It has nothing to transfer and is merely brought up to date in the
            // journal.
            s.remote().setContent(QStringLiteral("A/b.txt"), "two!");
        }) << QStringList{"A UPDATE_METADATA Down", "A/b.txt SYNC Down"};
        QTest::newRow("changed locally") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("a.txt"), "one");
            // The modification time moves by 60 seconds and the size from 3 to 7 bytes, so the
            // file differs from its journal record in both respects.
            s.writeLocal(QStringLiteral("a.txt"), "changed", DiscoveryScenario::baseTime + 60);
        }) << QStringList{"a.txt SYNC Up"};
        QTest::newRow("changed on both sides") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("a.txt"), "one");
            s.remote().setContent(QStringLiteral("a.txt"), "server");
            // "server" and "local!" are both 6 bytes long, so size alone cannot tell the two sides
            // apart; the local time, 60 seconds on, differs. Neither side may win unasked, hence a
            // conflict without a direction.
            s.writeLocal(QStringLiteral("a.txt"), "local!", DiscoveryScenario::baseTime + 60);
        }) << QStringList{"a.txt CONFLICT None"};
        QTest::newRow("new on both sides, alike") << Setup([](DiscoveryScenario &s) {
            // The journal knows nothing of the file, yet both sides agree on it. Only the missing
            // record has to be written, so the expected result is a metadata update and not a
            // conflict or a transfer.
            s.remote().insertFile(QStringLiteral("a.txt"), "same");
            s.writeLocal(QStringLiteral("a.txt"), "same");
        }) << QStringList{"a.txt UPDATE_METADATA Down"};
        QTest::newRow("new on both sides, different") << Setup([](DiscoveryScenario &s) {
            s.remote().insertFile(QStringLiteral("a.txt"), "server");
            // Differs from the row above in size (6 bytes against 5) and in time (5 seconds),
            // which is enough to turn the metadata update into a conflict.
            s.writeLocal(QStringLiteral("a.txt"), "local", DiscoveryScenario::baseTime + 5);
        }) << QStringList{"a.txt CONFLICT None"};

        // Deleted on one side.
        QTest::newRow("deleted on the server") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("a.txt"));
            s.remote().remove(QStringLiteral("a.txt"));
        }) << QStringList{"a.txt REMOVE Down"};
        QTest::newRow("deleted locally") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("a.txt"));
            s.removeLocal(QStringLiteral("a.txt"));
        }) << QStringList{"a.txt REMOVE Up"};
        QTest::newRow("deleted locally, changed on the server") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("a.txt"), "one");
            // A deletion gives way to a change on the other side: the file comes back as a new
            // download, so the server's edit is not lost. The next row holds the same rule in the
            // other direction.
            s.removeLocal(QStringLiteral("a.txt"));
            s.remote().setContent(QStringLiteral("a.txt"), "two!");
        }) << QStringList{"a.txt NEW Down"};
        QTest::newRow("deleted on the server, changed locally") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("a.txt"), "one");
            s.remote().remove(QStringLiteral("a.txt"));
            s.writeLocal(QStringLiteral("a.txt"), "changed", DiscoveryScenario::baseTime + 60);
        }) << QStringList{"a.txt NEW Up"};
        QTest::newRow("folder deleted locally") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("A/b.txt"));
            s.removeLocal(QStringLiteral("A"));
        }) << QStringList{"A REMOVE Up", "A/b.txt REMOVE Up"};
        QTest::newRow("folder deleted on the server") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("A/b.txt"));
            s.remote().remove(QStringLiteral("A"));
        }) << QStringList{"A REMOVE Down", "A/b.txt REMOVE Down"};
        QTest::newRow("folder deleted locally, changed inside on the server")
            << Setup([](DiscoveryScenario &s) {
                   // The file that survives needs its folder, so A turns from a removal into a new
                   // folder as well. If A were still removed, A/b.txt would have nowhere to go.
                   s.syncedFile(QStringLiteral("A/b.txt"), "one");
                   s.removeLocal(QStringLiteral("A"));
                   s.remote().setContent(QStringLiteral("A/b.txt"), "two!");
               })
            << QStringList{"A NEW Down", "A/b.txt NEW Down"};
        QTest::newRow("folder deleted on the server, changed inside locally")
            << Setup([](DiscoveryScenario &s) {
                   s.syncedFile(QStringLiteral("A/b.txt"), "one");
                   s.remote().remove(QStringLiteral("A"));
                   s.writeLocal(QStringLiteral("A/b.txt"), "changed",
                                DiscoveryScenario::baseTime + 60);
               })
            << QStringList{"A NEW Up", "A/b.txt NEW Up"};
        QTest::newRow("folder deleted on the server, holding an ignored file")
            << Setup([](DiscoveryScenario &s) {
                   // The ignored x.tmp exists on this side alone and must not be deleted with the
                   // folder. So A itself gets no REMOVE entry, while the synced b.txt inside it is
                   // still removed.
                   s.excludes().addManualExclude(QStringLiteral("*.tmp"));
                   s.syncedFile(QStringLiteral("A/b.txt"));
                   s.writeLocal(QStringLiteral("A/x.tmp"), "scratch");
                   s.remote().remove(QStringLiteral("A"));
               })
            << QStringList{"A/b.txt REMOVE Down", "A/x.tmp IGNORE None"};
        QTest::newRow("gone on the server, folder not read locally")
            << Setup([](DiscoveryScenario &s) {
                   s.syncedFile(QStringLiteral("A/b.txt"));
                   s.remote().remove(QStringLiteral("A/b.txt"));
                   // The predicate answers false for A and true for every other path, so the
                   // contents of A are not read from disk. That the file was there locally has to
                   // come from the journal, and the server's removal must still be found.
                   s.phaseSetup = [](DiscoveryPhase &phase) {
                       phase.shouldDiscoverLocally
                           = [](const QString &path) { return path != QLatin1String("A"); };
                   };
               })
            << QStringList{"A UPDATE_METADATA Down", "A/b.txt REMOVE Down"};

        // Renames: on the server by file id, locally by inode; the old name sorting before
        // and after the new one (the removal is then found first or later).
        QTest::newRow("renamed on the server") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("a.txt"));
            // The names are handled in order, so a.txt is found missing first and b.txt, met later
            // with the same file id, completes the rename. One entry replaces what would otherwise
            // be a removal and a download.
            s.remote().move(QStringLiteral("a.txt"), QStringLiteral("b.txt"));
        }) << QStringList{"a.txt -> b.txt RENAME Down"};
        QTest::newRow("renamed on the server, confirmed by the server")
            << Setup([](DiscoveryScenario &s) {
                   s.syncedFile(QStringLiteral("z.txt"));
                   // Here the new name a.txt comes up before the old name z.txt, so at that moment
                   // nothing in the listing has yet shown that z.txt is gone. The rename has to be
                   // confirmed before it can be decided.
                   s.remote().move(QStringLiteral("z.txt"), QStringLiteral("a.txt"));
               })
            << QStringList{"z.txt -> a.txt RENAME Down"};
        QTest::newRow("folder renamed on the server") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("A/x.txt"));
            // The file inside gets a rename of its own with both full paths, although only the
            // folder was moved on the server.
            s.remote().move(QStringLiteral("A"), QStringLiteral("B"));
        }) << QStringList{"A -> B RENAME Down", "A/x.txt -> B/x.txt RENAME Down"};
        QTest::newRow("moved on the server, edited locally") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("a.txt"), "one");
            s.remote().move(QStringLiteral("a.txt"), QStringLiteral("b.txt"));
            // The local edit rules out a plain rename, since moving the file would mix the edited
            // content with the server's. Both versions are kept instead: the edit goes up under
            // the old name and the server's copy comes down under the new one.
            s.writeLocal(QStringLiteral("a.txt"), "edited", DiscoveryScenario::baseTime + 60);
        }) << QStringList{"a.txt NEW Up", "b.txt NEW Down"};
        QTest::newRow("renamed locally") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("a.txt"));
            // Moving keeps the inode, and that ties b.txt to the journal record of a.txt. Deleting
            // the file and writing it again under the new name would not be a reliable way to set
            // up this case.
            s.moveLocal(QStringLiteral("a.txt"), QStringLiteral("b.txt"));
        }) << QStringList{"a.txt -> b.txt RENAME Up"};
        QTest::newRow("renamed locally, confirmed by the server")
            << Setup([](DiscoveryScenario &s) {
                   s.syncedFile(QStringLiteral("z.txt"));
                   s.moveLocal(QStringLiteral("z.txt"), QStringLiteral("a.txt"));
               })
            << QStringList{"z.txt -> a.txt RENAME Up"};
        QTest::newRow("folder renamed locally") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("A/x.txt"));
            s.moveLocal(QStringLiteral("A"), QStringLiteral("B"));
        }) << QStringList{"A -> B RENAME Up", "A/x.txt -> B/x.txt RENAME Up"};
        QTest::newRow("moved locally and edited") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("a.txt"), "one");
            s.moveLocal(QStringLiteral("a.txt"), QStringLiteral("b.txt"));
            // Written after the move, so b.txt no longer matches the record of a.txt: 6 bytes
            // instead of 3, and 60 seconds later. The move is then treated as a removal and a new
            // upload, which sends the edited content.
            s.writeLocal(QStringLiteral("b.txt"), "edited", DiscoveryScenario::baseTime + 60);
        }) << QStringList{"a.txt REMOVE Up", "b.txt NEW Up"};

        // Type changes.
        QTest::newRow("file replaced by a folder locally") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("a"));
            // The file has to go first, because a folder cannot be created under a name that is
            // taken. The exchange comes out as one TYPE_CHANGE entry, not as a removal and a new
            // folder.
            s.removeLocal(QStringLiteral("a"));
            s.mkdirLocal(QStringLiteral("a"));
        }) << QStringList{"a TYPE_CHANGE Up"};
        QTest::newRow("folder replaced by a file on the server") << Setup([](DiscoveryScenario &s) {
            s.syncedFolder(QStringLiteral("a"));
            s.remote().remove(QStringLiteral("a"));
            s.remote().insertFile(QStringLiteral("a"), "x");
        }) << QStringList{"a TYPE_CHANGE Down"};

        // What the server forbids is refused or put back.
        QTest::newRow("moved locally into a folder that takes no new files")
            << Setup([](DiscoveryScenario &s) {
                   // The folder is synced and restricted before the local move, so its permissions
                   // are known when the move is judged. The source a.txt does not appear in the
                   // expected list because its item ends with nothing to do;
                   // testRefusedMoveKeepsTheSource checks that item.
                   s.syncedFolder(QStringLiteral("R"));
                   setPermissions(s, QStringLiteral("R"), noAdding);
                   s.syncedFile(QStringLiteral("a.txt"));
                   s.moveLocal(QStringLiteral("a.txt"), QStringLiteral("R/a.txt"));
               })
            << QStringList{"R/a.txt ERROR Up"};
        QTest::newRow("new locally where the server takes nothing new")
            << Setup([](DiscoveryScenario &s) {
                   s.syncedFolder(QStringLiteral("R"));
                   // The restriction covers files and folders alike, so the row creates one of
                   // each and expects both uploads to be refused.
                   setPermissions(s, QStringLiteral("R"), noAdding);
                   s.writeLocal(QStringLiteral("R/new.txt"), "x");
                   s.mkdirLocal(QStringLiteral("R/sub"));
               })
            << QStringList{"R/new.txt ERROR Up", "R/sub ERROR Up"};
        QTest::newRow("deleted locally without the right to delete")
            << Setup([](DiscoveryScenario &s) {
                   s.syncedFile(QStringLiteral("a.txt"));
                   // Against the permissions of noAdding this string lacks the D, the right to
                   // delete. The local deletion is therefore undone by downloading the file again.
                   setPermissions(s, QStringLiteral("a.txt"), QStringLiteral("WNV"));
                   s.removeLocal(QStringLiteral("a.txt"));
               })
            << QStringList{"a.txt NEW Down"};
        QTest::newRow("changed locally, read-only on the server") << Setup(
            [](DiscoveryScenario &s) {
                s.syncedFile(QStringLiteral("a.txt"), "one");
                // Without the W the edit may not be uploaded. The conflict points Down, unlike the
                // one for a file changed on both sides, because the server's version is put back
                // here.
                setPermissions(s, QStringLiteral("a.txt"), QStringLiteral("DNV"));
                s.writeLocal(QStringLiteral("a.txt"), "changed", DiscoveryScenario::baseTime + 60);
            }) << QStringList{"a.txt CONFLICT Down"};

        // Names that are excluded or invalid.
        QTest::newRow("on the ignore list") << Setup([](DiscoveryScenario &s) {
            s.excludes().addManualExclude(QStringLiteral("*.tmp"));
            s.writeLocal(QStringLiteral("x.tmp"), "x");
        }) << QStringList{"x.tmp IGNORE None"};
        QTest::newRow("invalid names")
            << Setup([](DiscoveryScenario &s) {
                   // Four different reasons with one decision; testItemDetails_data checks the
                   // text for each kind. In the expected list the entry for "trail.txt " shows two
                   // spaces before IGNORE, as the first of them belongs to the name.
                   s.writeLocal(QStringLiteral("bad:name.txt"), "x");
                   s.writeLocal(QStringLiteral(" lead.txt"), "x");
                   s.writeLocal(QStringLiteral("trail.txt "), "x");
                   s.writeLocal(QStringLiteral(".htaccess"), "x");
               })
            << QStringList{" lead.txt IGNORE None", ".htaccess IGNORE None",
                           "bad:name.txt IGNORE None", "trail.txt  IGNORE None"};
        // Unlike a name on the ignore list, this one yields no item at all. That it is still
        // reported, by another way, is the subject of testSilentlyExcludedNamesAreReported.
        QTest::newRow("silently excluded")
            << Setup([](DiscoveryScenario &s) { s.writeLocal(QStringLiteral("desktop.ini"), "x"); })
            << QStringList();

        // Selective sync.
        QTest::newRow("deselected folder, unchanged locally") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("S/f.txt"));
            // The list names folders with a trailing slash. The server still has S, so REMOVE Down
            // means here that the local copy goes because the user no longer wants it.
            s.journal().setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, {"S/"});
        }) << QStringList{"S REMOVE Down", "S/f.txt REMOVE Down"};
        QTest::newRow("deselected folder, changed locally") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("S/f.txt"), "one");
            // The edit exists nowhere else, so the file is ignored instead of removed. S has no
            // entry either, which leaves the folder that holds the file in place.
            s.writeLocal(QStringLiteral("S/f.txt"), "changed", DiscoveryScenario::baseTime + 60);
            s.journal().setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, {"S/"});
        }) << QStringList{"S/f.txt IGNORE None"};
        QTest::newRow("deselected folder only on the server") << Setup([](DiscoveryScenario &s) {
            s.remote().insertFile(QStringLiteral("S/f.txt"), "x");
            s.journal().setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, {"S/"});
        }) << QStringList();
        QTest::newRow("new folder on the server over the size limit") << Setup(
            [](DiscoveryScenario &s) {
                // The size of 100 exceeds the limit of 10 set on the phase, so the new folder is
                // not taken up: neither it nor the file inside it gets an item.
                s.remote().insertFile(QStringLiteral("Big/f.bin"), 100);
                s.phaseSetup
                    = [](DiscoveryPhase &phase) { phase.syncOptions._newBigFolderSizeLimit = 10; };
            }) << QStringList();

        // Missing server data.
        QTest::newRow("server reported no ETag") << Setup([](DiscoveryScenario &s) {
            s.remote().insertFile(QStringLiteral("a.txt"), "x");
            // The empty path places the fault in the listing of the sync root. Without an ETag a
            // later change could not be recognised, so the file is an error rather than a new
            // download.
            DavFaults::injectPropfindFault(s.server(), QString(), DavFaults::Fault::MissingProperty,
                                           QStringLiteral("getetag"));
        }) << QStringList{"a.txt ERROR None"};
        QTest::newRow("server reported no file id, folder kept") << Setup([](DiscoveryScenario &s) {
            // The folder is gone locally; an entry it holds that cannot be judged keeps
            // it from being removed on the server.
            s.syncedFile(QStringLiteral("A/b.txt"));
            // A is recorded after c.txt was added. Touching A further down then makes it newer
            // than its record, so its listing is fetched and the fault in that listing takes
            // effect.
            s.remote().insertFile(QStringLiteral("A/c.txt"), "x");
            s.recordSynced(QStringLiteral("A"));
            s.removeLocal(QStringLiteral("A"));
            s.remote().touch(QStringLiteral("A"));
            // With the file id missing from A's listing, the known b.txt and the unknown c.txt
            // both become errors. The point of the row is the entry that is absent: there is no
            // REMOVE for A.
            DavFaults::injectPropfindFault(s.server(), QStringLiteral("A"),
                                           DavFaults::Fault::MissingProperty,
                                           QString::fromLatin1(WebDav::tlProperty("id")));
        }) << QStringList{"A/b.txt ERROR None", "A/c.txt ERROR None"};

        // A listing that fails is never read as "everything deleted".
        for (const int status : {403, 404, 503}) {
            // The status is captured by value, since the setup runs long after the loop has ended.
            // Even 404 must not pass for a deleted folder. The expected removal of c.txt shows
            // that the failure stays confined to A and the rest of the run goes on.
            QTest::addRow("subfolder listing answered %d", status)
                << Setup([status](DiscoveryScenario &s) {
                       s.syncedFile(QStringLiteral("A/b.txt"));
                       s.syncedFile(QStringLiteral("c.txt"));
                       s.remote().remove(QStringLiteral("c.txt"));
                       // Local changes below the folder are not looked at either.
                       s.removeLocal(QStringLiteral("A/b.txt"));
                       // Makes A differ from its journal record, so that discovery asks for its
                       // listing and meets the refusal.
                       s.remote().touch(QStringLiteral("A"));
                       refuseListing(s, QStringLiteral("A"), status);
                   })
                << QStringList{"A IGNORE Down", "c.txt REMOVE Down"};
        }
        QTest::newRow("encrypted folder, server with encryption")
            << Setup([](DiscoveryScenario &s) {
                   // This row and the next share the same encrypted folder and differ in the
                   // server's capability alone, which turns the direction from Down to None. In
                   // neither does the stored name inside E show up as an item.
                   enableEncryption(s);
                   encryptedFolderChangedOnServer(s);
               })
            << QStringList{"E IGNORE Down"};
        QTest::newRow("encrypted folder, server without encryption")
            << Setup(encryptedFolderChangedOnServer) << QStringList{"E IGNORE None"};
        QTest::newRow("folder deleted locally, holding an encrypted folder")
            << Setup([](DiscoveryScenario &s) {
                   // Synced while the server offered encryption; now it does not: the
                   // encrypted folder is skipped and keeps its parent on the server.
                   s.syncedFile(QStringLiteral("P/x.txt"));
                   // This setup leaves out enableEncryption, so the server offers no encryption
                   // during the run. P is missing from the expected list because the skipped P/E
                   // still needs it, while x.txt beside it is removed on the server as usual.
                   s.syncedFolder(QStringLiteral("P/E"));
                   s.remote().find(QStringLiteral("P/E"))->encrypted = true;
                   s.recordSynced(QStringLiteral("P/E"));
                   s.removeLocal(QStringLiteral("P"));
               })
            << QStringList{"P/E IGNORE None", "P/x.txt REMOVE Up"};

        QTest::newRow("one listing at a time") << Setup([](DiscoveryScenario &s) {
            // Three trees of two levels share a single slot for network jobs. If a folder held on
            // to the slot while waiting for its subfolder, the run would never end; the nine
            // entries show that each listing got its turn.
            for (const char *folder : {"A", "B", "C"})
                s.remote().insertFile(QString::fromLatin1(folder) + QStringLiteral("/D/f.txt"),
                                      "x");
            s.phaseSetup
                = [](DiscoveryPhase &phase) { phase.syncOptions._parallelNetworkJobs = 1; };
        }) << QStringList{"A NEW Down", "A/D NEW Down", "A/D/f.txt NEW Down",
                          "B NEW Down", "B/D NEW Down", "B/D/f.txt NEW Down",
                          "C NEW Down", "C/D NEW Down", "C/D/f.txt NEW Down"};

        // A listing that names one entry twice, as a file and as a folder, is wrong about that
        // name: nothing is decided for it (and nothing below it), however it stands here.
        const auto listedTwice = [](const QString &name) {
            // Returns a function that owns a copy of the name, because it is called when the row
            // runs and not when the table is built. For the same reason the rows below capture
            // listedTwice by value. The empty path aims the fault at the listing of the root.
            return [name](DiscoveryScenario &s) {
                DavFaults::injectPropfindFault(s.server(), {}, DavFaults::Fault::NameTwice, name);
            };
        };
        QTest::newRow("synced folder listed also as a file")
            << Setup([listedTwice](DiscoveryScenario &s) {
                   s.syncedFile(QStringLiteral("sub/f.txt"));
                   s.syncedFile(QStringLiteral("other.txt"));
                   // Nothing was changed on either side, so without the fault this row would
                   // expect an empty list. sub/f.txt gets no entry: its folder is in doubt, and
                   // its absence must not be taken for a deletion.
                   listedTwice(QStringLiteral("sub"))(s);
               })
            << QStringList{"sub ERROR None"};
        QTest::newRow("synced file listed also as a folder")
            << Setup([listedTwice](DiscoveryScenario &s) {
                   s.syncedFile(QStringLiteral("f.txt"));
                   listedTwice(QStringLiteral("f.txt"))(s);
               })
            << QStringList{"f.txt ERROR None"};
        QTest::newRow("new folder listed also as a file")
            << Setup([listedTwice](DiscoveryScenario &s) {
                   s.remote().insertFile(QStringLiteral("sub/f.txt"), "x");
                   listedTwice(QStringLiteral("sub"))(s);
               })
            << QStringList{"sub ERROR None"};
        QTest::newRow("new file listed also as a folder, a local file of that name")
            << Setup([listedTwice](DiscoveryScenario &s) {
                   // Without the double entry these two files, 6 bytes on the server and 5 here,
                   // would be a conflict. The error takes precedence, so the local file is neither
                   // renamed nor overwritten.
                   s.remote().insertFile(QStringLiteral("f.txt"), "server");
                   s.writeLocal(QStringLiteral("f.txt"), "local");
                   listedTwice(QStringLiteral("f.txt"))(s);
               })
            << QStringList{"f.txt ERROR None"};

        // Without virtual files a shortcut is an ordinary file.
        QTest::newRow("unchanged shortcut")
            << Setup([](DiscoveryScenario &s) { s.syncedFile(QStringLiteral("link.lnk")); })
            << QStringList();
    }

    // Runs one row: the setup fills the scenario, the run follows, and the decisions are compared
    // as a whole, so an extra entry fails the test just as a missing one does.
    void testDecisions()
    {
        QFETCH(Setup, setup);
        QFETCH(QStringList, expected);

        DiscoveryScenario scenario;
        setup(scenario);
        // A check that fails inside the setup leaves only the setup function, not this one.
        // Without this test the run would go ahead on a half-built scenario and report a
        // misleading second failure.
        if (QTest::currentTestFailed())
            return;
        const auto outcome = scenario.run();
        // Checked before the decisions, because a run that broke off has an incomplete list; the
        // fatal error then says more than a comparison would.
        QVERIFY2(outcome.finished, qPrintable(outcome.fatalError));
        // Joined, so that a failure shows both lists whole.
        QCOMPARE(outcome.decisions().join(QLatin1String("; ")), expected.join(QLatin1String("; ")));
    }

    // What the user reads about an item, and how it is marked.
    void testItemDetails_data()
    {
        // Each row looks at a single path and ignores the other items. Instruction and status are
        // int columns, so the enum values in the rows are cast: a value whose type differs from
        // its column is rejected by the test data.
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("instruction");
        QTest::addColumn<QString>("errorString");
        QTest::addColumn<int>("status");

        // Builds the setup for a row that needs just one new local file. Keeping the bare pointer
        // to the name is fine as long as callers pass string literals, which live as long as the
        // program. The time can be overridden, as the row for an invalid modification time does
        // with 0.
        const auto newLocal = [](const char *name, qint64 mtime = DiscoveryScenario::baseTime) {
            return Setup([name, mtime](DiscoveryScenario &s) {
                s.writeLocal(QString::fromUtf8(name), "x", mtime);
            });
        };
        const int ignore = TARVO_INSTRUCTION_IGNORE;

        QTest::newRow("invalid character")
            << newLocal("bad:name.txt") << "bad:name.txt" << ignore
            << "File name containing the character \":\" is not supported on the systems of "
               "other clients (Windows)."
            << int(SyncFileItem::FileNameInvalid);
        QTest::newRow("invalid character in a folder name")
            << Setup([](DiscoveryScenario &s) { s.mkdirLocal(QStringLiteral("a|b")); }) << "a|b"
            << ignore
            << "Folder name containing the character \"|\" is not supported on the systems of "
               "other clients (Windows)."
            << int(SyncFileItem::FileNameInvalid);
        // The escape \a is the character with code 7, which the message can give only as a code
        // point, U+0007, since it has no printable form.
        QTest::newRow("control character")
            << newLocal("bell\aname.txt") << "bell\aname.txt" << ignore
            << "File name containing the control character U+0007 is not supported on the systems "
               "of other clients (Windows)."
            << int(SyncFileItem::FileNameInvalid);
        // 130 characters, 260 bytes: too long for the local file system, which counts bytes.
        const QByteArray longInBytes = QString(130, QChar(0xe9)).toUtf8();
        // The file is placed on the server, because a local file system that takes at most 255
        // bytes per name could not hold it. Each character takes two bytes in UTF-8, hence the 260
        // in the message.
        QTest::newRow("name longer than the file system's byte limit")
            << Setup([longInBytes](DiscoveryScenario &s) {
                   s.remote().insertFile(QString::fromUtf8(longInBytes), "x");
               })
            << QString::fromUtf8(longInBytes) << ignore
            << "Filename is too long for the local file system: 260 bytes, where at most 255 are "
               "possible."
            << int(SyncFileItem::FileNameInvalid);
        QTest::newRow("leading space")
            << newLocal(" lead.txt") << " lead.txt" << ignore << "Filename contains leading spaces."
            << int(SyncFileItem::FileNameInvalid);
        QTest::newRow("trailing space")
            << newLocal("trail.txt ") << "trail.txt " << ignore
            << "Filename contains trailing spaces." << int(SyncFileItem::FileNameInvalid);
        // Both faults in one name give a message of their own; the check must not stop at the
        // leading space.
        QTest::newRow("leading and trailing space")
            << newLocal(" both ") << " both " << ignore
            << "Filename contains leading and trailing spaces."
            << int(SyncFileItem::FileNameInvalid);
        QTest::newRow("leading space accepted by the user") << Setup([](DiscoveryScenario &s) {
            s.writeLocal(QStringLiteral(" lead.txt"), "x");
            // Accepted names are given as full local paths, not relative to the sync root. The
            // path is worked out here and captured by value, because the phase does not exist yet
            // while the setup runs.
            const QString accepted = s.localPath(QStringLiteral(" lead.txt"));
            s.phaseSetup = [accepted](DiscoveryPhase &phase) {
                phase.acceptedInvalidFileNames = {accepted};
            };
        }) << " lead.txt" << int(TARVO_INSTRUCTION_NEW) << QString()
                                                            << int(SyncFileItem::NoStatus);
        // The status sets this apart from the rows above: the name is fine on every client and is
        // refused by the server, so it is FileNameInvalidOnServer and not FileNameInvalid.
        QTest::newRow("blacklisted on the server") << newLocal(".htaccess") << ".htaccess" << ignore
                                                   << "The filename is blacklisted on the server."
                                                   << int(SyncFileItem::FileNameInvalidOnServer);

        // Declares a forbidden extension, written without its dot, and a forbidden base name. As
        // in enableEncryption, the capabilities must be reloaded after the merge or the run would
        // still follow the old ones.
        const auto forbiddingExe = [](const char *name) {
            return Setup([name](DiscoveryScenario &s) {
                s.server().mergeCapabilities(
                    QJsonObject{{QStringLiteral("files"),
                                 QJsonObject{{QStringLiteral("forbidden_filename_extensions"),
                                              QJsonArray{QStringLiteral("exe")}},
                                             {QStringLiteral("forbidden_filename_basenames"),
                                              QJsonArray{QStringLiteral("setup")}}}}});
                s.reloadCapabilities();
                s.writeLocal(QString::fromUtf8(name), "x");
            });
        };
        // The name breaks both rules, "setup" as base name and "exe" as extension, but the message
        // gives one reason. This row fixes which one: the extension.
        QTest::newRow("forbidden base name and extension")
            << forbiddingExe("setup.exe") << "setup.exe" << ignore
            << "The filename is blacklisted on the server. Reason: the file has a forbidden "
               "extension (.exe)."
            << int(SyncFileItem::FileNameInvalidOnServer);
        // The list says "exe" and the file ends in "EXE", so the rule does not match. The base
        // name "tool" is not forbidden either, and the file is uploaded as new.
        QTest::newRow("forbidden extension compared with case")
            << forbiddingExe("tool.EXE") << "tool.EXE" << int(TARVO_INSTRUCTION_NEW) << QString()
            << int(SyncFileItem::NoStatus);
        // Same name as in the blacklist row above, but now it comes from the server. What the
        // server already stores cannot be a name it refuses, so the file is downloaded.
        QTest::newRow("name only on the server is never server-forbidden")
            << Setup([](DiscoveryScenario &s) {
                   s.remote().insertFile(QStringLiteral(".htaccess"), "x");
               })
            << ".htaccess" << int(TARVO_INSTRUCTION_NEW) << QString()
            << int(SyncFileItem::NoStatus);
        QTest::newRow("hidden, hidden files ignored") << Setup([](DiscoveryScenario &s) {
            s.writeLocal(QStringLiteral(".hidden"), "x");
            s.phaseSetup = [](DiscoveryPhase &phase) { phase.ignoreHiddenFiles = true; };
        }) << ".hidden" << ignore << "File/Folder is ignored because it's hidden."
                                                      << int(SyncFileItem::NoStatus);
        QTest::newRow("symbolic link") << Setup([](DiscoveryScenario &s) {
            // If the link cannot be created, this check ends the setup function only;
            // testItemDetails notices the failure and stops before the run.
            QVERIFY(QFile::link(QStringLiteral("/tmp"), s.localPath(QStringLiteral("ln"))));
        }) << "ln" << ignore << "Symbolic links are not supported in syncing."
                                       << int(SyncFileItem::NoStatus);
        // A time of 0 is the start of 1970 and counts as no valid time. This is an error with a
        // status, not an ignored name, as there is nothing wrong with the name itself.
        QTest::newRow("invalid modification time")
            << newLocal("old.txt", 0) << "old.txt" << int(TARVO_INSTRUCTION_ERROR)
            << "Cannot sync due to invalid modification time" << int(SyncFileItem::NormalError);
        // Shared by the three rows that follow, each leaving one property out of the root's
        // listing. The instruction is an error each time while the status stays NoStatus, unlike
        // the row with the invalid time.
        const auto missing = [](const QString &property) {
            return Setup([property](DiscoveryScenario &s) {
                s.remote().insertFile(QStringLiteral("a.txt"), "x");
                DavFaults::injectPropfindFault(s.server(), QString(),
                                               DavFaults::Fault::MissingProperty, property);
            });
        };
        QTest::newRow("no ETag from the server")
            << missing(QStringLiteral("getetag")) << "a.txt" << int(TARVO_INSTRUCTION_ERROR)
            << "Server reported no ETag" << int(SyncFileItem::NoStatus);
        QTest::newRow("no file id from the server")
            << missing(QString::fromLatin1(WebDav::tlProperty("id"))) << "a.txt"
            << int(TARVO_INSTRUCTION_ERROR) << "Server reported no file id"
            << int(SyncFileItem::NoStatus);
        QTest::newRow("no permissions from the server")
            << missing(QString::fromLatin1(WebDav::tlProperty("permissions"))) << "a.txt"
            << int(TARVO_INSTRUCTION_ERROR) << "Server reported no permission"
            << int(SyncFileItem::NoStatus);
        // The decision is the one from testDecisions_data; what matters here is the text the user
        // sees and the status FileIgnored, which sets a deselected file apart from an invalid
        // name.
        QTest::newRow("deselected, changed locally") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("S/f.txt"), "one");
            s.writeLocal(QStringLiteral("S/f.txt"), "changed", DiscoveryScenario::baseTime + 60);
            s.journal().setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, {"S/"});
        }) << "S/f.txt" << ignore << "Ignored because of the \"choose what to sync\" blacklist"
                                                     << int(SyncFileItem::FileIgnored);
        QTest::newRow("no right to delete") << Setup([](DiscoveryScenario &s) {
            s.syncedFile(QStringLiteral("a.txt"));
            setPermissions(s, QStringLiteral("a.txt"), QStringLiteral("WNV"));
            // The removal must come after the permissions were recorded, as the file has to be
            // known and synced without the right to delete. The text tells the user why the file
            // reappears.
            s.removeLocal(QStringLiteral("a.txt"));
        }) << "a.txt" << int(TARVO_INSTRUCTION_NEW)
                                            << "Not allowed to remove, restoring"
                                            << int(SyncFileItem::NoStatus);
        QTest::newRow("read-only on the server")
            << Setup([](DiscoveryScenario &s) {
                   s.syncedFile(QStringLiteral("a.txt"), "one");
                   setPermissions(s, QStringLiteral("a.txt"), QStringLiteral("DNV"));
                   s.writeLocal(QStringLiteral("a.txt"), "changed",
                                DiscoveryScenario::baseTime + 60);
               })
            << "a.txt" << int(TARVO_INSTRUCTION_CONFLICT)
            << "Not allowed to upload this file because it is read-only on the server, restoring"
            << int(SyncFileItem::NoStatus);
        QTest::newRow("no right to add files")
            << Setup([](DiscoveryScenario &s) {
                   s.syncedFolder(QStringLiteral("R"));
                   setPermissions(s, QStringLiteral("R"), noAdding);
                   s.writeLocal(QStringLiteral("R/new.txt"), "x");
               })
            << "R/new.txt" << int(TARVO_INSTRUCTION_ERROR)
            << "Not allowed because you don't have permission to add files in that folder"
            << int(SyncFileItem::NoStatus);
        QTest::newRow("listing refused")
            << Setup([](DiscoveryScenario &s) {
                   // A exists on the server only, whereas the rows for refused listings in
                   // testDecisions_data use a folder that was synced before. The error from the
                   // network request is passed on to the folder's item word for word.
                   s.remote().insertFile(QStringLiteral("A/b.txt"), "x");
                   refuseListing(s, QStringLiteral("A"), 403);
               })
            << "A" << ignore
            << "Error transferring http://cloud.test/remote.php/dav/files/admin/A - server "
               "replied: Forbidden"
            << int(SyncFileItem::NormalError);
    }

    // Works like testDecisions up to the run, then picks out one item and checks the three things
    // a user notices: what happens to it, the text and the mark.
    void testItemDetails()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, path);
        QFETCH(int, instruction);
        QFETCH(QString, errorString);
        QFETCH(int, status);

        DiscoveryScenario scenario;
        setup(scenario);
        // Needed because a failed check in a setup, such as the one that creates the symbolic
        // link, returns from that function alone.
        if (QTest::currentTestFailed())
            return;
        const auto outcome = scenario.run();
        QVERIFY2(outcome.finished, qPrintable(outcome.fatalError));
        const auto item = outcome.item(path);
        // A row whose path got no item stops here instead of dereferencing null, and the failure
        // message lists what was decided instead.
        QVERIFY2(item, qPrintable(outcome.decisions().join(QLatin1String("; "))));
        QCOMPARE(int(item->_instruction), instruction);
        QCOMPARE(item->_errorString, errorString);
        QCOMPARE(int(item->_status), status);
    }

    void testSilentlyExcludedNamesAreReported()
    {
        DiscoveryScenario scenario;
        scenario.writeLocal(QStringLiteral("desktop.ini"), "x");
        const auto outcome = scenario.run();
        QVERIFY(outcome.finished);
        // The name must turn up in this list and must not have an item, so both halves are
        // checked. An empty list of decisions alone would not show that the file was noticed.
        QCOMPARE(outcome.silentlyExcluded, QStringList{QStringLiteral("desktop.ini")});
        QVERIFY(!outcome.item(QStringLiteral("desktop.ini")));
    }

    // What discovery found of a name goes to the log and, for a removal, to the deletion log;
    // with neither taking it, it is not made at all.
    void testDiscoveryLineOfARemoval_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("lineKept");
        // Each rule switches off the info level of one logging category. The last row joins both
        // with a line break, since the filter rules are read one per line.
        const QString discoveryOff = QStringLiteral("brennicdrive.sync.discovery.info=false");
        const QString deletionLogOff = QStringLiteral("halvix.log.permanent.info=false");
        QTest::newRow("both logs") << QString() << true;
        QTest::newRow("deletion log only") << discoveryOff << true;
        QTest::newRow("discovery log only") << deletionLogOff << true;
        QTest::newRow("neither") << discoveryOff + QLatin1Char('\n') + deletionLogOff << false;
    }

    void testDiscoveryLineOfARemoval()
    {
        QFETCH(QString, rules);
        QFETCH(bool, lineKept);
        // Set before the run, because the line is made or skipped while discovery works on the
        // name.
        QLoggingCategory::setFilterRules(rules);
        // Filter rules apply to the whole process. The guard clears them even when a check below
        // returns early, so no other row or test runs with logging switched off.
        const auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });

        DiscoveryScenario scenario;
        scenario.syncedFile(QStringLiteral("A/b.txt"), "one");
        QVERIFY(scenario.remote().remove(QStringLiteral("A/b.txt")));
        const auto outcome = scenario.run();
        QVERIFY(outcome.finished);
        const auto item = outcome.item(QStringLiteral("A/b.txt"));
        QVERIFY(item);
        QCOMPARE(int(item->_instruction), int(TARVO_INSTRUCTION_REMOVE));
        if (lineKept) {
            // Only the beginning is compared. The three values follow the order db/local/remote:
            // the file is in the journal and on disk but gone from the server, which is the state
            // that leads to the removal.
            QVERIFY2(item->_discoveryResult.startsWith(QLatin1String(
                         "Processing A/b.txt | (db/local/remote) | valid: true/true/false")),
                     qPrintable(item->_discoveryResult));
        } else {
            QVERIFY(item->_discoveryResult.isEmpty());
        }
    }

    // The items of a folder come before the folder's own item, all the way up.
    void testFolderItemFollowsItsContents()
    {
        DiscoveryScenario scenario;
        scenario.syncedFile(QStringLiteral("A/B/c.txt"), "one");
        // One change at the bottom gives all three levels an item: a download for the file and an
        // update for each of the two folders above it.
        scenario.remote().setContent(QStringLiteral("A/B/c.txt"), "two!");
        const auto outcome = scenario.run();
        QVERIFY(outcome.finished);

        QStringList order;
        for (const auto &item : outcome.items)
            order.append(item->_file);
        // Compares the items as they arrived, not decisions(), which sorts the parent first. The
        // extra parentheses keep the commas of the list from splitting the macro's arguments.
        QCOMPARE(order, (QStringList{"A/B/c.txt", "A/B", "A"}));
    }

    // A run for one file looks at that name only, in the folder that holds it.
    void testSingleItemRun()
    {
        DiscoveryScenario scenario;
        scenario.syncedFile(QStringLiteral("A/b.txt"), "one");
        scenario.syncedFile(QStringLiteral("A/c.txt"), "one");
        scenario.remote().setContent(QStringLiteral("A/b.txt"), "two!");
        // c.txt is changed in the same way as b.txt, so that its absence from the result shows the
        // restriction at work and not merely a file without changes.
        scenario.remote().setContent(QStringLiteral("A/c.txt"), "two!");
        scenario.phaseSetup = [](DiscoveryPhase &phase) {
            phase._listExclusiveFiles = {QStringLiteral("A/b.txt")};
        };
        // Starts the run in folder A instead of at the sync root. The item for A is built from its
        // journal record, so A must have been synced before.
        scenario.rootJob = [](DiscoveryPhase &phase) {
            SyncJournalFileRecord record;
            phase.statedb->getFileRecord(QStringLiteral("A"), &record);
            auto dirItem = SyncFileItem::fromSyncJournalFileRecord(record);
            // The four paths are equal because A has the same name everywhere; they would differ
            // only if the folder had been renamed on one side.
            const ProcessDirectoryJob::PathTuple path{QStringLiteral("A"), QStringLiteral("A"),
                                                      QStringLiteral("A"), QStringLiteral("A")};
            return new ProcessDirectoryJob(&phase, PinState::AlwaysLocal, path, dirItem, {},
                                           ProcessDirectoryJob::NormalQuery, 0, &phase);
        };
        const auto outcome = scenario.run();
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.decisions(), QStringList{"A/b.txt SYNC Down"});
        // The restriction holds for one run and is gone afterwards; left in place, it would narrow
        // later listings to the same file.
        QVERIFY(outcome.phase->_listExclusiveFiles.isEmpty());
    }

    // Renames found are kept for the propagator; a refused move keeps the old place.
    void testRenamesAreRecorded()
    {
        DiscoveryScenario scenario;
        scenario.syncedFile(QStringLiteral("A/x.txt"));
        scenario.syncedFile(QStringLiteral("b.txt"));
        // One rename on each side, because they are kept in separate maps: remoteRenames for what
        // moved on the server and localRenames for what moved here, both from the old path to the
        // new one.
        scenario.remote().move(QStringLiteral("A"), QStringLiteral("B"));
        scenario.moveLocal(QStringLiteral("b.txt"), QStringLiteral("c.txt"));
        const auto outcome = scenario.run();
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.phase->remoteRenames.value(QStringLiteral("A")), QStringLiteral("B"));
        // The file was not moved by itself, yet it has an entry with its full old and new path, so
        // a lookup for it does not have to go through its parent folder.
        QCOMPARE(outcome.phase->remoteRenames.value(QStringLiteral("A/x.txt")),
                 QStringLiteral("B/x.txt"));
        QCOMPARE(outcome.phase->localRenames.value(QStringLiteral("b.txt")),
                 QStringLiteral("c.txt"));
    }

    void testRefusedMoveKeepsTheSource()
    {
        DiscoveryScenario scenario;
        scenario.syncedFolder(QStringLiteral("R"));
        setPermissions(scenario, QStringLiteral("R"), noAdding);
        scenario.syncedFile(QStringLiteral("a.txt"));
        scenario.moveLocal(QStringLiteral("a.txt"), QStringLiteral("R/a.txt"));
        const auto outcome = scenario.run();
        QVERIFY(outcome.finished);

        // The deletion found first is taken back; the next run downloads the file again.
        const auto source = outcome.item(QStringLiteral("a.txt"));
        // The item exists although it has nothing to do. That is why the matching row in
        // testDecisions_data does not list a.txt.
        QVERIFY(source);
        QCOMPARE(source->_instruction, TARVO_INSTRUCTION_NONE);
        SyncJournalFileRecord record;
        // A successful call says that the journal could be read, not that there is a record;
        // whether there is one shows in isValid. With the record gone, the a.txt still on the
        // server looks new to the next run, which this run has to ask for.
        QVERIFY(scenario.journal().getFileRecord(QStringLiteral("a.txt"), &record));
        QVERIFY(!record.isValid());
        QVERIFY(outcome.phase->anotherSyncNeeded);
    }

    // A server lock arranges a run for when it ends: one second after, five at the least.
    void testLockExpiry_data()
    {
        QTest::addColumn<qint64>("timeout");
        QTest::addColumn<qint64>("expectedDelay");

        // The rule with numbers: 2 + 1 = 3 is below the minimum and becomes 5, while 100 + 1 = 101
        // stands as it is. The -1 in the last row means that no run is expected, since a lock
        // without a timeout has no known end.
        QTest::newRow("ends in 2 seconds") << qint64(2) << qint64(5);
        QTest::newRow("ends in 100 seconds") << qint64(100) << qint64(101);
        QTest::newRow("no timeout") << qint64(0) << qint64(-1);
    }

    void testLockExpiry()
    {
        QFETCH(qint64, timeout);
        QFETCH(qint64, expectedDelay);

        DiscoveryScenario scenario;
        scenario.syncedFile(QStringLiteral("a.txt"));
        // A reference to the server's own entry, so the assignments below change the server
        // directly. They come after the file was synced, and the journal therefore knows nothing
        // of the lock.
        ServerLock &lock = scenario.remote().find(QStringLiteral("a.txt"))->lock;
        lock.locked = true;
        lock.owner = QStringLiteral("bob");
        lock.time = QDateTime::currentSecsSinceEpoch();
        lock.timeout = timeout;

        const auto outcome = scenario.run();
        QVERIFY(outcome.finished);
        const auto &scheduled = outcome.phase->filesNeedingScheduledSync;
        // Without a timeout the list of scheduled files must stay empty, and the remaining checks,
        // which need an entry, are skipped.
        if (expectedDelay < 0) {
            QVERIFY(scheduled.isEmpty());
            return;
        }
        QVERIFY(scheduled.contains(QStringLiteral("a.txt")));
        // A second may pass between setting the lock and reading it.
        QVERIFY2(qAbs(scheduled.value(QStringLiteral("a.txt")) - expectedDelay) <= 1,
                 qPrintable(QString::number(scheduled.value(QStringLiteral("a.txt")))));
        QVERIFY(outcome.phase->anotherSyncNeeded);
    }

    // What one folder asks for is not taken back by the listing of another.
    void testFollowUpWishSurvivesAnEncryptedFolder()
    {
        // The lock on a.txt in the root asks for another run; the encrypted folder E is then
        // listed and skipped in the same phase. The wish is a single flag shared by every folder
        // of the run, so E must leave it as it is.
        DiscoveryScenario scenario;
        enableEncryption(scenario);
        scenario.syncedFile(QStringLiteral("a.txt"));
        ServerLock &lock = scenario.remote().find(QStringLiteral("a.txt"))->lock;
        lock.locked = true;
        lock.time = QDateTime::currentSecsSinceEpoch();
        lock.timeout = 60;
        encryptedFolderChangedOnServer(scenario);

        const auto outcome = scenario.run();
        QVERIFY(outcome.finished);
        // Confirms that the run really went through the encrypted folder; otherwise the flag would
        // prove nothing.
        QCOMPARE(outcome.item(QStringLiteral("E"))->_instruction, TARVO_INSTRUCTION_IGNORE);
        QVERIFY(outcome.phase->anotherSyncNeeded);
    }

    void testLockReleasedOnTheServer()
    {
        DiscoveryScenario scenario;
        scenario.syncedFile(QStringLiteral("a.txt"));
        SyncJournalFileRecord record;
        QVERIFY(scenario.journal().getFileRecord(QStringLiteral("a.txt"), &record));
        // The lock is entered in the journal alone, while the server's file is unlocked. That
        // difference is what a lock released since the last run looks like.
        record._lockstate._locked = true;
        QVERIFY(scenario.journal().setFileRecord(record));

        const auto outcome = scenario.run();
        QVERIFY(outcome.finished);
        // The file is named so that a run planned for the end of its lock can be called off.
        QCOMPARE(outcome.phase->filesUnscheduleSync, QStringList{QStringLiteral("a.txt")});
    }

    // A sync root that cannot be listed ends the run; nothing is decided from it.
    void testRootListingFailure_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("category");

        QTest::newRow("root answered 503")
            << Setup([](DiscoveryScenario &s) { refuseListing(s, QString(), 503); })
            << int(ErrorCategory::NetworkError);
        QTest::newRow("root answered 403")
            << Setup([](DiscoveryScenario &s) { refuseListing(s, QString(), 403); })
            << int(ErrorCategory::NetworkError);
        QTest::newRow("connection lost below the root") << Setup([](DiscoveryScenario &s) {
            // A has to look changed, or its listing would not be requested and the dropped
            // connection would never occur.
            s.remote().touch(QStringLiteral("A"));
            // The connection ends before any header, so there is no HTTP status to judge. Unlike a
            // subfolder answered with 403, 404 or 503, which is skipped, this ends the whole run.
            s.server().injectDrop("PROPFIND", s.server().davPath(QStringLiteral("A")),
                                  FakeResponse::Drop::BeforeHeaders);
        }) << int(ErrorCategory::NetworkError);
    }

    void testRootListingFailure()
    {
        QFETCH(Setup, setup);
        QFETCH(int, category);

        DiscoveryScenario scenario;
        // Both files are synced and unchanged, so that any REMOVE in the outcome could come only
        // from taking the failed listing for an empty one.
        scenario.syncedFile(QStringLiteral("A/b.txt"));
        scenario.syncedFile(QStringLiteral("c.txt"));
        setup(scenario);
        const auto outcome = scenario.run();
        QVERIFY(!outcome.finished);
        // Only the start of the text is compared, since the rest depends on the kind of failure.
        QVERIFY(outcome.fatalError.startsWith(
            QStringLiteral("Server replied with an error while reading directory")));
        QCOMPARE(int(outcome.fatalCategory), category);
        // Items found before the run broke off are allowed, removals are not: acting on one would
        // delete files because of a network error.
        for (const auto &item : outcome.items)
            QVERIFY2(item->_instruction != TARVO_INSTRUCTION_REMOVE, qPrintable(item->_file));
    }

    // A local folder that cannot be read is skipped: its journal rows are not taken for
    // local deletions.
    void testUnreadableLocalFolderIsSkipped()
    {
        // Permission bits do not keep root from reading a folder, so the situation cannot be set
        // up for that user.
        if (TestUtils::runningAsRoot())
            QSKIP("root reads every folder");

        DiscoveryScenario scenario;
        scenario.syncedFile(QStringLiteral("A/b.txt"));
        scenario.syncedFile(QStringLiteral("c.txt"));
        const QString folder = scenario.localPath(QStringLiteral("A"));
        const auto permissions = QFile::permissions(folder);
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions()));
        // Declared after the scenario, so it runs before the scenario is destroyed, and the folder
        // is accessible again when the temporary files are cleaned up. It also covers a check that
        // fails early.
        const auto restore = qScopeGuard([&] { QFile::setPermissions(folder, permissions); });

        const auto outcome = scenario.run();
        QVERIFY2(outcome.finished, qPrintable(outcome.fatalError));
        // A/b.txt has no entry, above all no REMOVE Up, which would delete the server's copy of a
        // file that is still there. The run itself finishes, as one closed folder is no reason to
        // give up the others.
        QCOMPARE(outcome.decisions(), (QStringList{"A IGNORE None"}));
        QCOMPARE(outcome.item(QStringLiteral("A"))->_errorString,
                 QStringLiteral("Directory not accessible on client, permission denied"));
        QCOMPARE(outcome.item(QStringLiteral("A"))->_status, SyncFileItem::NormalError);
    }
};

// Provides a main function with a QCoreApplication, so the tests have an event loop but need no
// display.
QTEST_GUILESS_MAIN(TestDiscovery)
#include "testdiscovery.moc"
