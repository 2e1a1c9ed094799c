// What a shell extension reads before the user acts: the state word of files in each state,
// the fixed strings, and the context menu of each kind of path, from real folders, journals
// and runs against the test server.
#include "base/guiutility.h"
#include "e2eeservice.h"
#include "engine/syncfilestatustracker.h"
#include "folders/folderman.h"
#include "socketapi/socketapi.h"
#include "socketapifixture.h"
#include "syncjournaldb.h"
#include "testutils.h"

#include <QDateTime>
#include <QDir>
#include <QTest>

using namespace ZAV;

namespace {

// Joins the paths of a GET_MENU_ITEMS argument that asks about several items at once. 0x1E is the
// ASCII record separator, a control character, so spaces, commas and colons in a path do not split
// it. A single path is sent without any separator.
const QChar separator(0x1E);

} // namespace

// Builds one expensive scene in initTestCase and lets the tests question it over one client
// connection. Most rows only read, so they can share the scene. Qt Test runs the slots in
// declaration order, and this matters at the end: testDisconnectedAccount signs the account out
// and does not sign it in again, so a test that needs a connected account belongs above it. A new
// file, pin or journal record in the scene can change the expected lines of several rows at once.
class TestSocketApiStates : public QObject
{
    Q_OBJECT

    std::unique_ptr<SocketApiFixture> _f;
    // Declared after the fixture, so even without cleanupTestCase the connection would be
    // destroyed before the fixture.
    std::unique_ptr<LineClient> _client;
    // Plain pointers filled in by the fixture's addFolder. This class never deletes them, and they
    // must not be used once _f has been reset.
    Folder *_folder = nullptr;
    // The folder synced with the server's /Virtual, whose files appear as placeholders with a name
    // suffix. Rows reach it through the "V:" prefix that local() understands.
    Folder *_virtual = nullptr;
    // The run names the conflict copy after the moment it made it.
    QString conflictName;

    // Turns a row's short path into an absolute one. "V:v2.txt.brennicdrive" loses its first two
    // characters and lands in the virtual folder, while "synced.txt" lands in the ordinary one.
    // The folder path is expected to end in a slash, so "" and "V:" give the roots with that slash
    // still on them.
    QString local(const QString &relative) const
    {
        return relative.startsWith(QLatin1String("V:")) ? _virtual->path() + relative.mid(2)
                                                        : _folder->path() + relative;
    }

    // Sends "command:argument" as one line and returns the lines of the answer, up to and
    // including the one that begins with end. For a one-line answer, end is its prefix, such as
    // "STATUS:"; for a block it is the closing line, such as "GET_MENU_ITEMS:END".
    QStringList ask(const QString &command, const QString &argument, const QString &end)
    {
        return _client->request(command + QLatin1Char(':') + argument, end);
    }

private slots:
    // One folder with a file in each state, and a folder of virtual files, shared by the rows.
    void initTestCase()
    {
        _f = std::make_unique<SocketApiFixture>();
        auto &handler = _f->handler();
        handler.mergeCapabilities(handler.sharing().capabilities());
        handler.mergeCapabilities(FakeServer::E2eeService::capabilities(QStringLiteral("2.0")));
        handler.addUser(QStringLiteral("bob"), QStringLiteral("bob"), QStringLiteral("bob"),
                        QStringLiteral("Bob Builder"));

        auto &tree = _f->remote();
        tree.insertFile(QStringLiteral("synced.txt"), "synced");
        // The letters decide two menu rows. With S the file counts as shared with the user, which
        // gives "OK+SWM" as its state and a "Leave this share" entry. The next file has neither S
        // nor R, and its share entry turns into the disabled note about resharing.
        tree.insertFile(QStringLiteral("shared.txt"), "shared").permissions
            = QStringLiteral("SWDNVR");
        tree.insertFile(QStringLiteral("noreshare.txt"), "noreshare").permissions
            = QStringLiteral("WDNV");
        auto &locked = tree.insertFile(QStringLiteral("locked.txt"), "locked");
        locked.lock.locked = true;
        locked.lock.owner = QStringLiteral("bob");
        locked.lock.ownerDisplayName = QStringLiteral("Bob Builder");
        locked.lock.time = QDateTime::currentSecsSinceEpoch();
        // The menu rows expect "Expires in 60 minutes". 3630 seconds less the few that pass before
        // the menu is asked for is still 60 whole minutes; with 3600 alone, one second of delay
        // would already leave less than that.
        locked.lock.timeout = 3600 + 30;
        // Locked by the user of this account: it can lift the lock.
        auto &mine = tree.insertFile(QStringLiteral("mine.txt"), "mine");
        mine.lock.locked = true;
        // The owner is the account's own user id rather than "bob". That difference is what gives
        // this file an "Unlock file" entry, where locked.txt gets neither a lock nor an unlock
        // entry.
        mine.lock.owner = handler.defaultUser();
        mine.lock.ownerDisplayName = QStringLiteral("Admin");
        mine.lock.time = QDateTime::currentSecsSinceEpoch();
        mine.lock.timeout = 3600 + 30;
        tree.insertFile(QStringLiteral("c.txt"), "base");
        // These three folders separate the conditions for the "Encrypt" entry: "empty" lies in the
        // root and has no content, "full" has a file, and "deep/inner" is empty but one level
        // down. Only the first of them is offered encryption.
        tree.mkdir(QStringLiteral("empty"));
        tree.insertFile(QStringLiteral("full/inside.txt"), "inside");
        tree.mkdir(QStringLiteral("deep/inner"));
        // The permissions have no letter for adding files or folders, so what is created locally
        // in here cannot be uploaded. The "Move" and "Delete" menu rows depend on this.
        tree.mkdir(QStringLiteral("ro")).permissions = QStringLiteral("WDNVR");
        tree.insertFile(QStringLiteral("ro/y.txt"), "base");
        tree.insertFile(QStringLiteral("Virtual/v1.txt"), "one");
        tree.insertFile(QStringLiteral("Virtual/v2.txt"), "two");

        _folder = _f->addFolder(QStringLiteral("s"), QStringLiteral("S"));
        QVERIFY(_folder);
        _virtual = _f->addFolder(QStringLiteral("v"), QStringLiteral("V"),
                                 QStringLiteral("/Virtual"), false, Vfs::WithSuffix);
        QVERIFY(_virtual);
        QVERIFY(_virtual->virtualFilesEnabled());
        QVERIFY(_f->sync(_virtual));
        // Proves that the run made a placeholder rather than downloading the file: the name on
        // disk carries the suffix. Without this check, a folder that fell back to ordinary files
        // would only show up later as confusing menu rows.
        QVERIFY(QFileInfo::exists(local(QStringLiteral("V:v2.txt.brennicdrive"))));

        // A conflict: both sides changed the file since the run.
        FolderFixture &folders = _f->folders();
        folders.writeLocal(_folder, QStringLiteral("c.txt"), "local change");
        tree.setContent(QStringLiteral("c.txt"), "remote change");
        // A file whose upload the server refuses; one that the exclude rules leave alone.
        folders.writeLocal(_folder, QStringLiteral("error.txt"), "refused");
        // Has to be in place before the run below, which then tries to upload error.txt and gets a
        // 500. The file stays in the error state, which also marks the folder above it.
        handler.injectError("PUT", handler.davPath(QStringLiteral("error.txt")), 500);
        folders.writeLocal(_folder, QStringLiteral("excluded.tmp"), "excluded");
        // One run produces the conflict, the failed upload and the excluded file together. It is
        // expected to return true although one upload is refused, so the result does not mean that
        // each file went through.
        QVERIFY(_f->sync(_folder));
        // The time in the copy's name is not known beforehand, so the name is looked up by
        // pattern. Exactly one match is required, because the state and menu rows use this name as
        // their path.
        const QStringList copies
            = QDir(_folder->path())
                  .entryList({QStringLiteral("c (conflicted copy *).txt")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        // Set here and read by the data functions. That works because Qt Test runs initTestCase
        // before it asks any test for its rows.
        conflictName = copies.first();

        // A conflict copy the server has (another client uploaded it), recorded as a run
        // records it; runs leave such names alone, so the record is written here.
        const QString copyOnServer = QStringLiteral("ro/y (conflicted copy 2024-01-02 030405).txt");
        folders.writeLocal(_folder, copyOnServer, "copy");
        // Starting from the record of a file that was really synced gives the copy a complete
        // record; only the path and the id are changed. The extra "c" keeps the two records from
        // sharing one file id.
        SyncJournalFileRecord copyRecord
            = FolderFixture::record(_folder, QStringLiteral("ro/y.txt"));
        QVERIFY(copyRecord.isValid());
        copyRecord._path = copyOnServer.toUtf8();
        copyRecord._fileId += "c";
        // This record is what sets the file apart from the "ro/x" conflict copy written further
        // down, which gets none. The recorded one has enabled server entries and "Move and
        // rename", the other has disabled ones and "Move, rename and upload".
        QVERIFY(_folder->journalDb()->setFileRecord(copyRecord));

        // One virtual file kept local (fetched by a run), the other online only.
        QVERIFY(_virtual->vfs().setPinState(QStringLiteral("v1.txt.brennicdrive"),
                                            PinState::AlwaysLocal));
        QVERIFY(_virtual->vfs().setPinState(QStringLiteral("v2.txt.brennicdrive"),
                                            PinState::OnlineOnly));
        QVERIFY(_f->sync(_virtual));
        QVERIFY(QFileInfo::exists(local(QStringLiteral("V:v1.txt"))));

        // Local additions the server has not seen, and one under way: runs stop here.
        _f->folderMan().setSyncEnabled(false);
        folders.writeLocal(_folder, QStringLiteral("ro/new.txt"), "new in read-only");
        folders.writeLocal(_folder, QStringLiteral("ro/x (conflicted copy 2024-01-02 030405).txt"),
                           "local copy");
        // A folder that exists on disk but has no journal record. Its row shows "Encrypt"
        // disabled, in contrast to the synced folder "empty".
        QVERIFY(QDir().mkpath(local(QStringLiteral("localdir"))));
        // An end-to-end encrypted folder right in the root, with a file in it, as runs record
        // them (a run of this folder would ask the server for its metadata).
        QVERIFY(QDir().mkpath(local(QStringLiteral("encroot"))));
        folders.writeLocal(_folder, QStringLiteral("encroot/secret.txt"), "secret");
        for (const char *path : {"encroot", "encroot/secret.txt"}) {
            SyncJournalFileRecord record;
            record._path = path;
            // qstrcmp returns 0 for equal strings, so this is true for the folder and false for
            // the file in it.
            const bool directory = qstrcmp(path, "encroot") == 0;
            record._type = directory ? ItemTypeDirectory : ItemTypeFile;
            record._e2eEncryptionStatus
                = EncryptionStatusEnums::JournalDbEncryptionStatus::EncryptedMigratedV2_0;
            // Only the file gets a mangled server name. The encrypted folder's own record is left
            // without one.
            if (!directory)
                record._e2eMangledName = "encroot/8c1d5e0a2b";
            record._etag = "e";
            // The ids differ so that the two records cannot be taken for the same item.
            record._fileId = directory ? "00000901tvinst01" : "00000902tvinst01";
            record._modtime = 1;
            QVERIFY(_folder->journalDb()->setFileRecord(record));
        }
        folders.writeLocal(_folder, QStringLiteral("new.txt"), "new");
        // The change reaches the status tracker asynchronously, so the state is polled for up to
        // 20 seconds while events are processed. As runs are switched off, the file then remains
        // in the syncing state for the "syncing" row.
        QTRY_COMPARE_WITH_TIMEOUT(
            _folder->syncEngine().syncFileStatusTracker().fileStatus(QStringLiteral("new.txt")),
            SyncFileStatus(SyncFileStatus::TagSyncing), 20000);

        // Connected only once the scene is finished, so messages sent during the setup are not in
        // this client's input. Waiting for a REGISTER_PATH line shows that the server has accepted
        // the connection and begun to talk before the first request goes out.
        _client = std::make_unique<LineClient>(SocketApi::serverPath());
        QVERIFY(_client->waitForLineStartingWith(QStringLiteral("REGISTER_PATH:")));
    }

    void cleanupTestCase()
    {
        // The connection goes before the fixture that holds the other end of it. After the second
        // line _folder and _virtual are no longer valid.
        _client.reset();
        _f.reset();
    }

    void testFileStates_data()
    {
        // The path is in the form local() takes, and the word is the part of the answer between
        // "STATUS:" and the path.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("word");
        QTest::newRow("synced") << "synced.txt"
                                << "OK";
        // A file below has an error: the folder warns of it.
        QTest::newRow("the folder itself") << ""
                                           << "IGNORE";
        // IGNORE serves several cases in these rows: a folder that warns of an error below it, an
        // excluded file and a conflict copy.
        QTest::newRow("syncing") << "new.txt"
                                 << "SYNC";
        QTest::newRow("error") << "error.txt"
                               << "ERROR";
        QTest::newRow("excluded") << "excluded.tmp"
                                  << "IGNORE";
        QTest::newRow("conflict, the copy") << conflictName << "IGNORE";
        // A lock does not show in the state word. It appears only in the context menu.
        QTest::newRow("locked by another user") << "locked.txt"
                                                << "OK";
        QTest::newRow("shared with the user") << "shared.txt"
                                              << "OK+SWM";
        QTest::newRow("a directory") << "full"
                                     << "OK";
        QTest::newRow("virtual file") << "V:v2.txt.brennicdrive"
                                      << "OK";
        QTest::newRow("virtual folder's root") << "V:"
                                               << "OK";
        // A path inside a synced folder that has no file behind it gets NOP, the same word as a
        // path outside all folders.
        QTest::newRow("unknown to the folder") << "nothing-here.txt"
                                               << "NOP";
    }

    void testFileStates()
    {
        QFETCH(QString, path);
        QFETCH(QString, word);
        QString file = local(path);
        // The roots, "" and "V:", come back from local() with a trailing slash. It is removed
        // because the answer repeats the path, and the rows expect it without the slash.
        if (file.endsWith(QLatin1Char('/')))
            file.chop(1);
        // Both commands are asked about each path, whether it is a file or a directory, and must
        // give the same line. The path comes back with native separators even though it was sent
        // with forward slashes.
        for (const QString &command :
             {QStringLiteral("RETRIEVE_FILE_STATUS"), QStringLiteral("RETRIEVE_FOLDER_STATUS")}) {
            QCOMPARE(ask(command, file, QStringLiteral("STATUS:")),
                     QStringList{QStringLiteral("STATUS:") + word + QLatin1Char(':')
                                 + QDir::toNativeSeparators(file)});
        }
    }

    // A path that belongs to no folder still gets an answer: NOP as its state, and a menu block
    // with nothing between BEGIN and END. A caller that waits for the closing line is therefore
    // not left hanging.
    void testPathOutsideEveryFolder()
    {
        const QString outside = _f->folders().path(QStringLiteral("elsewhere/a.txt"));
        QCOMPARE(ask(QStringLiteral("RETRIEVE_FILE_STATUS"), outside, QStringLiteral("STATUS:")),
                 QStringList{QStringLiteral("STATUS:NOP:") + outside});
        QCOMPARE(
            ask(QStringLiteral("GET_MENU_ITEMS"), outside, QStringLiteral("GET_MENU_ITEMS:END")),
            (QStringList{"GET_MENU_ITEMS:BEGIN", "GET_MENU_ITEMS:END"}));
    }

    void testStrings_data()
    {
        // The line is sent exactly as written, and the last expected line also tells the client
        // where to stop reading.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all")
            << "GET_STRINGS:"
            << QStringList{
                   "GET_STRINGS:BEGIN",
                   "STRING:SHARE_MENU_TITLE:Share options",
                   "STRING:FILE_ACTIVITY_MENU_TITLE:Activity",
                   "STRING:CONTEXT_MENU_TITLE:Tavrel",
                   "STRING:COPY_PRIVATE_LINK_MENU_TITLE:Copy private link to clipboard",
                   QStringLiteral(
                       "STRING:EMAIL_PRIVATE_LINK_MENU_TITLE:Send private link by email \u2026"),
                   "STRING:CONTEXT_MENU_ICON:Brennic Drive",
                   "GET_STRINGS:END"};
        // Naming a key limits the block to that one string. An unknown key, such as the lower-case
        // one in the next row, gives an empty block rather than an error.
        QTest::newRow("one key") << "GET_STRINGS:CONTEXT_MENU_ICON"
                                 << QStringList{"GET_STRINGS:BEGIN",
                                                "STRING:CONTEXT_MENU_ICON:Brennic Drive",
                                                "GET_STRINGS:END"};
        QTest::newRow("keys are case-sensitive")
            << "GET_STRINGS:context_menu_icon"
            << QStringList{"GET_STRINGS:BEGIN", "GET_STRINGS:END"};
        // Here SHARE_MENU_TITLE is a command of its own, not a key of GET_STRINGS. It answers with
        // a single line, without BEGIN and END, and with a different text from the string of the
        // same name above.
        QTest::newRow("share menu title")
            << "SHARE_MENU_TITLE" << QStringList{"SHARE_MENU_TITLE:Tavrel"};
    }

    void testStrings()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        // Reading stops at the last expected line, so a row's list must not be empty. The whole
        // list is compared, which makes the order of the strings part of the check.
        QCOMPARE(_client->request(line, expected.constLast()), expected);
    }

    void testMenus_data()
    {
        // An entry reads "MENU_ITEM:command:flags:text". The flag "d" marks it as disabled, and an
        // empty field, seen as "::", as enabled. The order of the entries is checked too.
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("entries");

        const QString lockFile = QStringLiteral("MENU_ITEM:LOCK_FILE::Lock file");
        const QString share = QStringLiteral("MENU_ITEM:SHARE::Share options");
        const QString link = QStringLiteral("MENU_ITEM:COPY_PRIVATE_LINK::Copy internal link");
        const QString open = QStringLiteral("MENU_ITEM:OPEN_PRIVATE_LINK::Open in browser");
        const QString activity = QStringLiteral("MENU_ITEM:ACTIVITY::Activity");

        QTest::newRow("synced file")
            << QStringList{"synced.txt"} << QStringList{activity, open, lockFile, share, link};
        // The file has not been uploaded, so the entries that need its server counterpart are
        // shown but disabled. "Lock file" stays enabled even so.
        QTest::newRow("new file in the folder's root")
            << QStringList{"new.txt"}
            << QStringList{"MENU_ITEM:ACTIVITY:d:Activity",
                           "MENU_ITEM:OPEN_PRIVATE_LINK:d:Open in browser", lockFile,
                           "MENU_ITEM:SHARE:d:Share options",
                           "MENU_ITEM:COPY_PRIVATE_LINK:d:Copy internal link"};
        // The lock's owner and expiry come first, as disabled entries that only inform. Neither
        // "Lock file" nor "Unlock file" follows, since the lock belongs to someone else.
        QTest::newRow("locked by another user")
            << QStringList{"locked.txt"}
            << QStringList{"MENU_ITEM:LOCKED_FILE_OWNER:d:Locked by Bob Builder",
                           "MENU_ITEM:LOCKED_FILE_DATE:d:Expires in 60 minutes",
                           activity,
                           open,
                           share,
                           link};
        QTest::newRow("locked by this user")
            << QStringList{"mine.txt"}
            << QStringList{"MENU_ITEM:LOCKED_FILE_OWNER:d:Locked by Admin",
                           "MENU_ITEM:LOCKED_FILE_DATE:d:Expires in 60 minutes",
                           activity,
                           open,
                           "MENU_ITEM:UNLOCK_FILE::Unlock file",
                           share,
                           link};
        // Encrypted: nothing that needs the server to read the item, no internal link; the
        // top-level folder can still take a secure file drop.
        QTest::newRow("encrypted top-level folder")
            << QStringList{"encroot"}
            << QStringList{"MENU_ITEM:OPEN_PRIVATE_LINK:d:Open in browser", share};
        QTest::newRow("file in an encrypted folder")
            << QStringList{"encroot/secret.txt"}
            << QStringList{"MENU_ITEM:ACTIVITY:d:Activity",
                           "MENU_ITEM:OPEN_PRIVATE_LINK:d:Open in browser", lockFile,
                           "MENU_ITEM:SHARE:d:Share options"};
        QTest::newRow("shared with the user")
            << QStringList{"shared.txt"}
            << QStringList{activity, open, lockFile, "MENU_ITEM:LEAVESHARE::Leave this share",
                           share,    link};
        QTest::newRow("no resharing")
            << QStringList{"noreshare.txt"}
            << QStringList{activity, open, lockFile,
                           "MENU_ITEM:DISABLED:d:Resharing this file is not allowed", link};
        QTest::newRow("empty folder in the root")
            << QStringList{"empty"} << QStringList{open, "MENU_ITEM:ENCRYPT::Encrypt", share, link};
        // testMenus passes the slash on unchanged, so this checks that "empty/" and "empty" are
        // treated as the same folder.
        QTest::newRow("empty folder, trailing slash")
            << QStringList{"empty/"}
            << QStringList{open, "MENU_ITEM:ENCRYPT::Encrypt", share, link};
        QTest::newRow("folder with a file")
            << QStringList{"full"} << QStringList{open, share, link};
        QTest::newRow("empty folder one level down")
            << QStringList{"deep/inner"} << QStringList{open, share, link};
        QTest::newRow("new local folder")
            << QStringList{"localdir"}
            << QStringList{"MENU_ITEM:OPEN_PRIVATE_LINK:d:Open in browser",
                           "MENU_ITEM:ENCRYPT:d:Encrypt", "MENU_ITEM:SHARE:d:Share options",
                           "MENU_ITEM:COPY_PRIVATE_LINK:d:Copy internal link"};
        // In a folder that accepts uploads, a conflict copy gets "Resolve conflict". The copies in
        // the read-only folder get move and delete entries instead.
        QTest::newRow("conflict copy in the root")
            << QStringList{conflictName}
            << QStringList{"MENU_ITEM:ACTIVITY:d:Activity",
                           "MENU_ITEM:OPEN_PRIVATE_LINK:d:Open in browser",
                           lockFile,
                           "MENU_ITEM:SHARE:d:Share options",
                           "MENU_ITEM:COPY_PRIVATE_LINK:d:Copy internal link",
                           QStringLiteral("MENU_ITEM:RESOLVE_CONFLICT::Resolve conflict \u2026")};
        QTest::newRow("conflict copy on the server in a read-only folder")
            << QStringList{"ro/y (conflicted copy 2024-01-02 030405).txt"}
            << QStringList{activity,
                           open,
                           lockFile,
                           share,
                           link,
                           QStringLiteral("MENU_ITEM:MOVE_ITEM::Move and rename \u2026"),
                           "MENU_ITEM:DELETE_ITEM::Delete local changes"};
        QTest::newRow("local conflict copy in a read-only folder")
            << QStringList{"ro/x (conflicted copy 2024-01-02 030405).txt"}
            << QStringList{"MENU_ITEM:ACTIVITY:d:Activity",
                           "MENU_ITEM:OPEN_PRIVATE_LINK:d:Open in browser",
                           lockFile,
                           "MENU_ITEM:SHARE:d:Share options",
                           "MENU_ITEM:COPY_PRIVATE_LINK:d:Copy internal link",
                           QStringLiteral("MENU_ITEM:MOVE_ITEM::Move, rename and upload \u2026"),
                           "MENU_ITEM:DELETE_ITEM::Delete local changes"};
        // The wording follows the case: a plain new file offers "Move and upload" and "Delete",
        // while the conflict copies above add renaming and say "Delete local changes".
        QTest::newRow("new file in a read-only folder")
            << QStringList{"ro/new.txt"}
            << QStringList{"MENU_ITEM:ACTIVITY:d:Activity",
                           "MENU_ITEM:OPEN_PRIVATE_LINK:d:Open in browser",
                           lockFile,
                           "MENU_ITEM:SHARE:d:Share options",
                           "MENU_ITEM:COPY_PRIVATE_LINK:d:Copy internal link",
                           QStringLiteral("MENU_ITEM:MOVE_ITEM::Move and upload \u2026"),
                           "MENU_ITEM:DELETE_ITEM::Delete"};
        QTest::newRow("two files: no single-item entries")
            << QStringList{"synced.txt", "shared.txt"} << QStringList{};
        // The leading slash keeps testMenus from placing this path inside a folder. The selection
        // still counts as two items, so synced.txt does not get the entries it has on its own.
        QTest::newRow("a path of no folder first is passed over")
            << QStringList{"/nowhere/x", "synced.txt"} << QStringList{};
        QTest::newRow("two folders: nothing")
            << QStringList{"synced.txt", "V:v1.txt"} << QStringList{};

        // The expected texts are taken from the same functions as the menu's wording, so a change
        // of that wording does not break these rows.
        const QString pinLocal = Utility::vfsPinActionText();
        const QString freeSpace = Utility::vfsFreeSpaceActionText();
        // With one file kept local and one online only, the state line says "Some", and both
        // actions are enabled because each still has a file to act on.
        QTest::newRow("virtual files, kept local and online only")
            << QStringList{"V:v1.txt", "V:v2.txt.brennicdrive"}
            << QStringList{"MENU_ITEM:CURRENT_PIN:d:Some available online only",
                           "MENU_ITEM:MAKE_AVAILABLE_LOCALLY::" + pinLocal,
                           "MENU_ITEM:MAKE_ONLINE_ONLY::" + freeSpace};
        // A single virtual file gets the usual entries followed by the availability ones. It is
        // already online only, so the action that would make it so is disabled.
        QTest::newRow("virtual file, online only")
            << QStringList{"V:v2.txt.brennicdrive"}
            << QStringList{"MENU_ITEM:ACTIVITY::Activity",
                           open,
                           lockFile,
                           share,
                           link,
                           "MENU_ITEM:CURRENT_PIN:d:Available online only",
                           "MENU_ITEM:MAKE_AVAILABLE_LOCALLY::" + pinLocal,
                           "MENU_ITEM:MAKE_ONLINE_ONLY:d:" + freeSpace};
    }

    void testMenus()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, entries);
        QStringList files;
        // Paths with a leading slash are taken as absolute and used as they are; the others go
        // through local().
        for (const QString &path : std::as_const(paths))
            files.append(path.startsWith(QLatin1Char('/')) ? path : local(path));
        QStringList expected{"GET_MENU_ITEMS:BEGIN"};
        expected += entries;
        expected.append(QStringLiteral("GET_MENU_ITEMS:END"));
        QCOMPARE(ask(QStringLiteral("GET_MENU_ITEMS"), files.join(separator),
                     QStringLiteral("GET_MENU_ITEMS:END")),
                 expected);
    }

    // A server too old for secure file drops: the encrypted folder cannot be shared either.
    void testEncryptedFolderWithoutSecureFileDrop()
    {
        const AccountPtr account = _f->folders().account();
        const QString version = account->serverVersion();
        account->setServerVersion(QStringLiteral("25.0.2"));
        QVERIFY(!account->secureFileDropSupported());
        const QStringList answer
            = ask(QStringLiteral("GET_MENU_ITEMS"), local(QStringLiteral("encroot")),
                  QStringLiteral("GET_MENU_ITEMS:END"));
        // The version is put back before the answer is compared, because a failing QCOMPARE leaves
        // the function at once and the old version would then remain for the tests after it.
        account->setServerVersion(version);
        // Compared with the "encrypted top-level folder" row, the one difference is that "Share
        // options" is now disabled.
        QCOMPARE(
            answer,
            (QStringList{"GET_MENU_ITEMS:BEGIN", "MENU_ITEM:OPEN_PRIVATE_LINK:d:Open in browser",
                         "MENU_ITEM:SHARE:d:Share options", "GET_MENU_ITEMS:END"}));
    }

    // A disconnected account: no single-item entries, the availability entries stay.
    void testDisconnectedAccount()
    {
        const QString file = local(QStringLiteral("V:v2.txt.brennicdrive"));
        _f->folders().accountState()->signOut();
        // The folders cannot sync any more: the shell hears of it first.
        QVERIFY(_client->waitForLine([this](const QString &line) {
            return line
                == QStringLiteral("UNREGISTER_PATH:")
                + QDir::toNativeSeparators(local(QStringLiteral("V:")).chopped(1));
        }));
        const QStringList answer
            = ask(QStringLiteral("GET_MENU_ITEMS"), file, QStringLiteral("GET_MENU_ITEMS:END"));
        // These are the last three entries of the "virtual file, online only" row. The five before
        // them there have dropped out with the connection.
        QCOMPARE(
            answer,
            (QStringList{"GET_MENU_ITEMS:BEGIN", "MENU_ITEM:CURRENT_PIN:d:Available online only",
                         "MENU_ITEM:MAKE_AVAILABLE_LOCALLY::" + Utility::vfsPinActionText(),
                         "MENU_ITEM:MAKE_ONLINE_ONLY:d:" + Utility::vfsFreeSpaceActionText(),
                         "GET_MENU_ITEMS:END"}));
    }
};

QTEST_MAIN(TestSocketApiStates)
#include "testsocketapistates.moc"
