// The context-menu actions on local files as a shell extension sends them: their effect on
// disk, in the journal and on the test server, the questions they ask (answered by pressing
// their buttons), and the paths they refuse.
#include "e2eeservice.h"
#include "folders/folderman.h"
#include "modalbuttonpress.h"
#include "socketapi/socketapi.h"
#include "socketapifixture.h"
#include "testutils.h"
#include "urlrecorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;

namespace {

// Goes between the paths when one command names several files, as both availability commands below
// do. A line break could not do this, since it ends the command.
const QChar separator(0x1E);
// Serves two tests: it stands beside c.txt as the copy to resolve, and in the delete rows it is a
// local file that the server does not have.
const QString conflictName = QStringLiteral("c (conflicted copy 2024-01-02 030405).txt");

// The name a file has on disk while its content is still on the server: a.txt becomes
// a.txt.brennicdrive. It has to match what the suffix mode appends, or the first check after
// adding the folder fails before any command is sent.
QString placeholder(const QString &name)
{
    return name + QStringLiteral(".brennicdrive");
}

} // namespace

// Each test builds its own fixture, so no folder, server file or dialog carries over to the next.
// Commands go through a real connection, while the socket's server, the dialogs and the test
// server run in the test's own process. Effects therefore arrive through the event loop, and the
// checks poll for them instead of looking once.
class TestSocketApiActions : public QObject
{
    Q_OBJECT

private slots:
    // Signal spies and queued connections look up a signal's argument types at run time, so the
    // pointer type is registered before the first test runs.
    void initTestCase() { qRegisterMetaType<ZAV::Folder *>("ZAV::Folder*"); }

    // ---- availability

    void testFreeUpSpaceAndKeepLocal()
    {
        SocketApiFixture f;
        // The files are on the server before the folder is added, so its first run finds them and
        // makes placeholders. Each content includes the file's own name, which lets a later check
        // tell one file from another.
        for (const char *name : {"Virtual/a.txt", "Virtual/b.txt", "Virtual/c.txt"})
            f.remote().insertFile(QLatin1String(name), QByteArray("content of ") + name);
        Folder *folder = f.addFolder(QStringLiteral("v"), QStringLiteral("V"),
                                     QStringLiteral("/Virtual"), true, Vfs::WithSuffix);
        QVERIFY(folder);
        QVERIFY(QFileInfo::exists(f.pathOf(folder, placeholder(QStringLiteral("a.txt")))));
        LineClient client(SocketApi::serverPath());

        // Kept local: the first part lies in no folder and is passed over.
        QStringList paths{f.folders().path(QStringLiteral("elsewhere/x.txt"))};
        // The command has to name what is on disk now, which is the placeholders and not the final
        // names.
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            paths.append(f.pathOf(folder, placeholder(QLatin1String(name))));
        client.send(QStringLiteral("MAKE_AVAILABLE_LOCALLY:") + paths.join(separator));
        // The run fetches them; the pin state goes with the file to its new name.
        for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
            // Fetching renames the file as well, from a.txt.brennicdrive to a.txt, so the plain
            // name appearing is the sign that it was done. The long limit leaves room for a whole
            // run.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(f.pathOf(folder, QLatin1String(name))),
                                     30000);
            // Looked up under the new name: a state left behind at the placeholder's name would
            // fail here.
            QTRY_COMPARE_WITH_TIMEOUT(FolderFixture::pinState(folder, QLatin1String(name)),
                                      int(PinState::AlwaysLocal), TestUtils::roundTripWaitMs());
        }
        // The next command should meet a folder at rest, not the tail of the run that fetched the
        // files.
        QVERIFY(FolderFixture::settle(&f.folderMan(), folder));
        QCOMPARE(TestUtils::readFile(f.pathOf(folder, QStringLiteral("b.txt"))),
                 QByteArray("content of Virtual/b.txt"));

        // Two of three freed again.
        client.send(QStringLiteral("MAKE_ONLINE_ONLY:") + f.pathOf(folder, QStringLiteral("a.txt"))
                    + separator + f.pathOf(folder, QStringLiteral("c.txt")));
        // Freeing goes the other way round: the placeholder's return shows that the plain file was
        // turned back.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(f.pathOf(folder, placeholder(QStringLiteral("a.txt")))), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(f.pathOf(folder, placeholder(QStringLiteral("c.txt")))), 30000);
        QVERIFY(FolderFixture::settle(&f.folderMan(), folder));
        // b.txt was not named in the command and has to stay a real file. This would catch a
        // command that frees the whole folder instead of the paths it was given.
        QVERIFY(QFileInfo::exists(f.pathOf(folder, QStringLiteral("b.txt"))));
        // The pin state has to follow the file again, this time back to the placeholder's name.
        QCOMPARE(FolderFixture::pinState(folder, placeholder(QStringLiteral("a.txt"))),
                 int(PinState::OnlineOnly));
    }

    // ---- conflicts, moving and deleting

    void testResolveConflict()
    {
        SocketApiFixture f;
        Folder *folder = f.addFolder(QStringLiteral("c"), QStringLiteral("C"));
        QVERIFY(folder);
        // The two versions differ, so the content of c.txt at the end tells which of them was
        // kept.
        QVERIFY(TestUtils::writeFile(f.pathOf(folder, QStringLiteral("c.txt")), "theirs"));
        QVERIFY(TestUtils::writeFile(f.pathOf(folder, conflictName), "mine"));
        LineClient client(SocketApi::serverPath());

        // Not a conflict copy: nothing to resolve, no dialog.
        {
            // The presser exists before the command is sent, ready for a dialog that would
            // otherwise wait for a click. Its block ends before the next presser is made, so the
            // two do not compete for the same Ok button.
            ModalButtonPress press(QDialogButtonBox::Ok);
            client.send(QStringLiteral("RESOLVE_CONFLICT:")
                        + f.pathOf(folder, QStringLiteral("c.txt")));
            // Without this point in time, a count of zero could just mean that the dialog had not
            // come up yet.
            QVERIFY(client.waitUntilHandled());
            QCOMPARE(press.answered, 0);
            QVERIFY(!QApplication::activeModalWidget());
        }

        // The callback runs on the dialog before the button is pressed, so Ok confirms the choice
        // made here: keep the local version, which is the content of the conflict copy.
        ModalButtonPress press(QDialogButtonBox::Ok, [](QWidget *dialog) {
            dialog->findChild<QCheckBox *>(QStringLiteral("localVersionRadio"))->setChecked(true);
        });
        client.send(QStringLiteral("RESOLVE_CONFLICT:") + f.pathOf(folder, conflictName));
        QTRY_COMPARE_WITH_TIMEOUT(press.answered, 1, TestUtils::roundTripWaitMs());
        // c.txt exists before and after, so the copy's disappearance is what shows that the choice
        // was carried out. Reading c.txt earlier could still give "theirs".
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(f.pathOf(folder, conflictName)),
                                 TestUtils::roundTripWaitMs());
        QCOMPARE(TestUtils::readFile(f.pathOf(folder, QStringLiteral("c.txt"))),
                 QByteArray("mine"));
        // The folder runs soon after, and the server gets the kept version.
        QTRY_COMPARE_WITH_TIMEOUT(f.remote().find(QStringLiteral("c.txt"))
                                      ? f.remote().find(QStringLiteral("c.txt"))->content
                                      : QByteArray(),
                                  QByteArray("mine"), 30000);
    }

    // A row with synced set puts the file on the server and lets the folder fetch it; the others
    // write it locally. The refused rows answer Yes as well, so a file that survives there was
    // saved by the refusal and not by the answer.
    void testDeleteItem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("synced");
        QTest::addColumn<QDialogButtonBox::StandardButton>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("conflict copy, confirmed")
            << conflictName << false << QDialogButtonBox::Yes << true << true;
        // Same file as in the row before, other answer: the question is asked, and No leaves the
        // file alone.
        QTest::newRow("conflict copy, declined")
            << conflictName << false << QDialogButtonBox::No << true << false;
        // An ordinary name can be deleted too. What counts is that the server does not have the
        // file, not that it looks like a conflict copy.
        QTest::newRow("new local file, confirmed")
            << "new.txt" << false << QDialogButtonBox::Yes << true << true;
        // The next run would delete it on the server too.
        QTest::newRow("synced file is refused")
            << "synced.txt" << true << QDialogButtonBox::Yes << false << false;
        // An empty name gives the folder's own path. The row is marked synced so that the test
        // does not try to write a file where the directory is; the test also skips the server file
        // for it.
        QTest::newRow("the folder's root is refused")
            << "" << true << QDialogButtonBox::Yes << false << false;
        // The path leads out of the folder to a file beside it. The test creates that file, so a
        // wrong deletion would show.
        QTest::newRow("outside every folder is refused")
            << "../outside.txt" << false << QDialogButtonBox::Yes << false << false;
    }

    void testDeleteItem()
    {
        QFETCH(QString, name);
        QFETCH(bool, synced);
        QFETCH(QDialogButtonBox::StandardButton, answer);
        QFETCH(bool, asked);
        QFETCH(bool, deleted);
        SocketApiFixture f;
        if (synced && !name.isEmpty())
            f.remote().insertFile(name, "on the server");
        Folder *folder = f.addFolder(QStringLiteral("d"), QStringLiteral("D"));
        QVERIFY(folder);
        // With syncing off, no run can pick up the file written next and change its state before
        // the command arrives.
        f.folderMan().setSyncEnabled(false);
        // Resolves the ".." of the outside row, so that the same plain path is written, sent and
        // checked.
        const QString path = QDir::cleanPath(f.pathOf(folder, name));
        if (!synced)
            QVERIFY(TestUtils::writeFile(path, "local"));
        // Without this, a row that expects deletion would also pass if the file had never been
        // there.
        QVERIFY(QFileInfo::exists(path));

        LineClient client(SocketApi::serverPath());
        ModalButtonPress press(answer);
        client.send(QStringLiteral("DELETE_ITEM:") + path);
        // Needed for the refused rows: there the count is compared with zero, which holds at once,
        // even before the command has been read.
        QVERIFY(client.waitUntilHandled());
        QTRY_COMPARE_WITH_TIMEOUT(press.answered, asked ? 1 : 0, TestUtils::roundTripWaitMs());
        QVERIFY(!QApplication::activeModalWidget());
        if (asked)
            QCOMPARE(press.title, QStringLiteral("Confirm deletion"));
        // Where deletion is expected this polls until the file is gone. In the other rows it
        // succeeds on the first look, after the command was handled.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo::exists(path), !deleted, TestUtils::roundTripWaitMs());
    }

    void testMoveItemOutOfAReadOnlyFolder()
    {
        SocketApiFixture f;
        // The permissions are set before the folder is added, so the first run already applies
        // them to the local directory.
        f.remote().mkdir(QStringLiteral("ro")).permissions = QStringLiteral("WDNVR");
        Folder *folder = f.addFolder(QStringLiteral("m"), QStringLiteral("M"));
        QVERIFY(folder);
        // The run made the folder read-only; the user made it writable again to put a file
        // there that the server will not take.
        QVERIFY(QFile::setPermissions(f.pathOf(folder, QStringLiteral("ro")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString stuck = f.pathOf(folder, QStringLiteral("ro/new.txt"));
        QVERIFY(TestUtils::writeFile(stuck, "stuck"));
        LineClient client(SocketApi::serverPath());

        // Proposed in the folder's root; the user keeps the name.
        QString proposed;
        {
            // The callback reads the proposal before Save is pressed. "fileNameEdit" is the object
            // name of the name field in Qt's own file dialog; a native dialog has no such child
            // widget. The result is stored outside the block because it is compared after the
            // presser is gone.
            ModalButtonPress press(QDialogButtonBox::Save, [&proposed](QWidget *dialog) {
                auto *fileDialog = qobject_cast<QFileDialog *>(dialog);
                proposed = fileDialog->directory().filePath(
                    fileDialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text());
            });
            client.send(QStringLiteral("MOVE_ITEM:") + stuck);
            QTRY_COMPARE_WITH_TIMEOUT(press.answered, 1, TestUtils::roundTripWaitMs());
            // The title ends in the single ellipsis character; three dots would not match.
            QCOMPARE(press.title, QStringLiteral("Select new location \u2026"));
        }
        const QString target = f.pathOf(folder, QStringLiteral("new.txt"));
        // Both sides are cleaned, so a doubled or trailing slash does not count as a difference.
        QCOMPARE(QDir::cleanPath(proposed), QDir::cleanPath(target));
        // First the new place, then the old one, then the content: together they show a move, not
        // a copy and not a fresh empty file.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(target), TestUtils::roundTripWaitMs());
        QVERIFY(!QFileInfo::exists(stuck));
        QCOMPARE(TestUtils::readFile(target), QByteArray("stuck"));
        // The upload is the point of the move: what could not leave "ro" reaches the server from
        // the root.
        QTRY_VERIFY_WITH_TIMEOUT(f.remote().exists(QStringLiteral("new.txt")), 30000);
    }

    // One target lies beside the folder and does not exist; the other lies inside it and is taken.
    // Both have to end in the same error and leave every file as it was.
    void testMoveItemRefusesTargets_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("outside every folder") << "../outside.txt";
        QTest::newRow("an existing file") << "existing.txt";
    }

    void testMoveItemRefusesTargets()
    {
        QFETCH(QString, target);
        SocketApiFixture f;
        Folder *folder = f.addFolder(QStringLiteral("m"), QStringLiteral("M"));
        QVERIFY(folder);
        // Keeps runs from touching the two local files while the dialogs are open.
        f.folderMan().setSyncEnabled(false);
        const QString item = f.pathOf(folder, QStringLiteral("item.txt"));
        QVERIFY(TestUtils::writeFile(item, "item"));
        QVERIFY(TestUtils::writeFile(f.pathOf(folder, QStringLiteral("existing.txt")), "existing"));
        const QString chosen = QDir::cleanPath(f.pathOf(folder, target));
        LineClient client(SocketApi::serverPath());

        // The save dialog asks about replacing the existing file; yes, and still nothing is lost.
        ModalButtonPress overwrite(QDialogButtonBox::Yes);
        // Three pressers wait at the same time, each for its own button: Yes for the question
        // about replacing, Save for the file dialog, Ok for the refusal. The count of the first is
        // not checked, because in the outside row there is no file to replace.
        ModalButtonPress press(QDialogButtonBox::Save, [&chosen](QWidget *dialog) {
            qobject_cast<QFileDialog *>(dialog)->selectFile(chosen);
        });
        ModalButtonPress error(QDialogButtonBox::Ok);
        client.send(QStringLiteral("MOVE_ITEM:") + item);
        // The refusal comes last, so once it has been answered the file dialog is done with and
        // the files can be checked.
        QTRY_COMPARE_WITH_TIMEOUT(error.answered, 1, TestUtils::roundTripWaitMs());
        QCOMPARE(error.title, QStringLiteral("Cannot move"));
        QVERIFY(QFileInfo::exists(item));
        // The content matters here: a target replaced by the moved file would still exist, but
        // would read "item".
        QCOMPARE(TestUtils::readFile(f.pathOf(folder, QStringLiteral("existing.txt"))),
                 QByteArray("existing"));
        QVERIFY(!QFileInfo::exists(f.folders().path(QStringLiteral("outside.txt"))));
    }

    // ---- locks

    void testLockAndUnlock()
    {
        SocketApiFixture f;
        f.remote().insertFile(QStringLiteral("doc.txt"), "doc");
        // The reference points at the server's own entry, so the lines below change what the
        // client will be told. They come before the folder is added, so the first run already
        // meets the file as locked by someone else.
        auto &theirs = f.remote().insertFile(QStringLiteral("theirs.txt"), "theirs");
        theirs.lock.locked = true;
        theirs.lock.owner = QStringLiteral("bob");
        theirs.lock.ownerDisplayName = QStringLiteral("Bob");
        // Starts the lock at the present second, so that it is fresh when the test uses it.
        theirs.lock.time = QDateTime::currentSecsSinceEpoch();
        theirs.lock.timeout = 3600;
        Folder *folder = f.addFolder(QStringLiteral("l"), QStringLiteral("L"));
        QVERIFY(folder);
        LineClient client(SocketApi::serverPath());

        client.send(QStringLiteral("LOCK_FILE:") + f.pathOf(folder, QStringLiteral("doc.txt")));
        // Waits for the request alone, hence the shorter limit than for the journal below, which
        // has to wait for a run.
        QTRY_VERIFY_WITH_TIMEOUT(f.remote().find(QStringLiteral("doc.txt"))->lock.locked, 10000);
        // The lock has to belong to the account's own user, which is what makes it one that the
        // next command may lift.
        QCOMPARE(f.remote().find(QStringLiteral("doc.txt"))->lock.owner, f.handler().defaultUser());
        // The journal learns of the lock with the folder's next run.
        QTRY_VERIFY_WITH_TIMEOUT(
            FolderFixture::record(folder, QStringLiteral("doc.txt"))._lockstate._locked, 30000);
        // The unlock should start from a finished run, with the lock already recorded.
        QVERIFY(FolderFixture::settle(&f.folderMan(), folder));

        client.send(QStringLiteral("UNLOCK_FILE:") + f.pathOf(folder, QStringLiteral("doc.txt")));
        QTRY_VERIFY_WITH_TIMEOUT(!f.remote().find(QStringLiteral("doc.txt"))->lock.locked, 10000);
        QVERIFY(FolderFixture::settle(&f.folderMan(), folder));

        // Another user's lock is not this user's to lift.
        f.handler().clearRequestLog();
        // The log was emptied just before, so requests made for doc.txt do not count below.
        client.send(QStringLiteral("UNLOCK_FILE:")
                    + f.pathOf(folder, QStringLiteral("theirs.txt")));
        // A refusal gives nothing to wait for. The pause gives a wrongly sent request time to
        // reach the server.
        QTest::qWait(500);
        QVERIFY(f.remote().find(QStringLiteral("theirs.txt"))->lock.locked);
        // The lock alone would also survive if the server had turned the request down. The empty
        // log shows that the client did not ask.
        QCOMPARE(f.handler().requests("UNLOCK").size(), 0);
    }

    // ---- encryption

    void testEncryptWithoutKeysExplains()
    {
        SocketApiFixture f;
        // The server announces encryption, but this test does not call setUpEncryption. The
        // missing keys are thus what the command runs into, and the dialog explains that instead
        // of asking for consent.
        f.handler().mergeCapabilities(FakeServer::E2eeService::capabilities(QStringLiteral("2.0")));
        f.remote().mkdir(QStringLiteral("empty"));
        Folder *folder = f.addFolder(QStringLiteral("e"), QStringLiteral("E"));
        QVERIFY(folder);
        LineClient client(SocketApi::serverPath());

        ModalButtonPress press(QDialogButtonBox::Ok);
        client.send(QStringLiteral("ENCRYPT:") + f.pathOf(folder, QStringLiteral("empty")));
        QTRY_COMPARE_WITH_TIMEOUT(press.answered, 1, TestUtils::roundTripWaitMs());
        QCOMPARE(press.title, QStringLiteral("Failed to encrypt folder at \"empty\""));
        // The explanation has to say which account it is about, since the title gives just the
        // folder.
        QVERIFY(press.text.contains(f.folders().account()->prettyName()));
        QVERIFY(!f.remote().find(QStringLiteral("empty"))->encrypted);
    }

    // With keys: only an empty folder right in the root is encrypted, once the user agreed.
    void testEncryptAsksAndEncryptsOnlyWhatTheMenuOffers()
    {
        SocketApiFixture f;
        f.handler().mergeCapabilities(FakeServer::E2eeService::capabilities(QStringLiteral("2.0")));
        // These are the cases the command tells apart: "empty" qualifies, "full" has content, and
        // "deep/inner" is empty but not right in the root.
        f.remote().mkdir(QStringLiteral("empty"));
        f.remote().insertFile(QStringLiteral("full/inside.txt"), "inside");
        f.remote().mkdir(QStringLiteral("deep/inner"));
        Folder *folder = f.addFolder(QStringLiteral("e"), QStringLiteral("E"));
        QVERIFY(folder);
        // Gives the account its keys, without which the command would end in the explanation
        // tested above.
        QVERIFY(f.setUpEncryption());
        LineClient client(SocketApi::serverPath());

        // The presser would answer Yes, so a question asked by mistake would be counted and could
        // not end harmlessly by being declined.
        for (const char *refused : {"full", "deep/inner", "full/inside.txt"}) {
            ModalButtonPress press(QDialogButtonBox::Yes);
            client.send(QStringLiteral("ENCRYPT:") + f.pathOf(folder, QLatin1String(refused)));
            // As in the delete test, zero dialogs mean something only after the command has been
            // dealt with.
            QVERIFY(client.waitUntilHandled());
            QCOMPARE(press.answered, 0);
            QVERIFY(!QApplication::activeModalWidget());
        }

        {
            ModalButtonPress declined(QDialogButtonBox::Cancel);
            client.send(QStringLiteral("ENCRYPT:") + f.pathOf(folder, QStringLiteral("empty")));
            QTRY_COMPARE_WITH_TIMEOUT(declined.answered, 1, TestUtils::roundTripWaitMs());
            QCOMPARE(declined.title, QStringLiteral("Encrypt folder"));
        }
        // Checking at once would prove little, as encryption takes several steps. The pause lets a
        // wrongly started one show.
        QTest::qWait(300);
        QVERIFY(!f.remote().find(QStringLiteral("empty"))->encrypted);

        ModalButtonPress confirmed(QDialogButtonBox::Yes);
        client.send(QStringLiteral("ENCRYPT:") + f.pathOf(folder, QStringLiteral("empty")));
        QTRY_COMPARE_WITH_TIMEOUT(confirmed.answered, 1, TestUtils::roundTripWaitMs());
        // The second dialog is a separate message with another button. It comes after the exchange
        // with the server, hence the longer limit.
        ModalButtonPress done(QDialogButtonBox::Ok);
        QTRY_COMPARE_WITH_TIMEOUT(done.answered, 1, 30000);
        QCOMPARE(done.title, QStringLiteral("Folder encrypted successfully"));
        QVERIFY(f.remote().find(QStringLiteral("empty"))->encrypted);
        // Both sides have to agree: the server's flag and the journal's record, from which the
        // client knows the folder as encrypted.
        QVERIFY(FolderFixture::record(folder, QStringLiteral("empty")).isE2eEncrypted());
        // Looks back at the refused folders, in case one of them was encrypted without a question.
        QVERIFY(!f.remote().find(QStringLiteral("full"))->encrypted);
        QVERIFY(!f.remote().find(QStringLiteral("deep/inner"))->encrypted);
    }

    // The server refuses to mark the folder encrypted: the user hears why, nothing changed.
    void testEncryptRefusedByTheServer()
    {
        SocketApiFixture f;
        f.handler().mergeCapabilities(FakeServer::E2eeService::capabilities(QStringLiteral("2.0")));
        f.remote().mkdir(QStringLiteral("empty"));
        Folder *folder = f.addFolder(QStringLiteral("e"), QStringLiteral("E"));
        QVERIFY(folder);
        QVERIFY(f.setUpEncryption());
        // A response returned here takes the place of the server's own; an empty optional lets the
        // request through. Both returns name the optional so that the lambda has a single return
        // type. The hook is set after the keys are in place, so that their setup is not affected.
        f.handler().setRequestHook([](const FakeServer::FakeRequest &request) {
            if (request.verb == "PUT" && request.url.path().contains(QLatin1String("/encrypted/")))
                return std::optional(FakeServer::FakeResponse(403));
            return std::optional<FakeServer::FakeResponse>();
        });
        LineClient client(SocketApi::serverPath());

        ModalButtonPress confirmed(QDialogButtonBox::Yes);
        client.send(QStringLiteral("ENCRYPT:") + f.pathOf(folder, QStringLiteral("empty")));
        QTRY_COMPARE_WITH_TIMEOUT(confirmed.answered, 1, TestUtils::roundTripWaitMs());
        // The user has already agreed by now, so the refusal comes as a second dialog, in the
        // place where the success message would be.
        ModalButtonPress failed(QDialogButtonBox::Ok);
        QTRY_COMPARE_WITH_TIMEOUT(failed.answered, 1, 30000);
        QCOMPARE(failed.title, QStringLiteral("Failed to encrypt folder"));
        const QString lead = QStringLiteral(
            "Could not encrypt the following folder: \"empty\".\n\nServer replied with error: ");
        // The fixed part is compared in full. For the server's reason it is enough that some text
        // follows, so its wording can change without breaking the test.
        QVERIFY2(failed.text.startsWith(lead) && failed.text.size() > lead.size(),
                 qPrintable(failed.text));
        QVERIFY(!f.remote().find(QStringLiteral("empty"))->encrypted);
        // The journal has to stay unmarked as well, or the client would treat as encrypted a
        // folder that the server holds as plain.
        QVERIFY(!FolderFixture::record(folder, QStringLiteral("empty")).isE2eEncrypted());
        // Removes the hook, so that requests made while the fixture shuts down are answered
        // normally.
        f.handler().setRequestHook({});
    }

    // ---- paths and dialogs

    void testCopyAsPathKeepsWhatWasSent()
    {
        SocketApiFixture f;
        LineClient client(SocketApi::serverPath());
        // The path has a drive letter, backslashes, a space and mixed case, so a change of
        // separators, trimming, lower-casing or a cut at the second colon would all show. No
        // folder is set up: the command does not need one.
        const QString sent = QStringLiteral("C:\\Users\\Ann\\Odd Name\\FILE.TXT");
        client.send(QStringLiteral("COPYASPATH:") + sent);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::clipboard()->text(), sent,
                                  TestUtils::roundTripWaitMs());
    }

    // Both commands have to follow the same rule, so the test runs once for each.
    void testOpenOnlySynchronisedFiles_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("open") << "OPEN";
        QTest::newRow("in a new window") << "OPENNEWWINDOW";
    }

    void testOpenOnlySynchronisedFiles()
    {
        QFETCH(QString, command);
        SocketApiFixture f;
        Folder *folder = f.addFolder(QStringLiteral("o"), QStringLiteral("O"));
        QVERIFY(folder);
        // Both files exist, so the one outside is refused for where it lies and not for being
        // missing.
        const QString inside = f.pathOf(folder, QStringLiteral("doc.txt"));
        const QString outside = f.folders().path(QStringLiteral("outside.sh"));
        QVERIFY(TestUtils::writeFile(inside, "doc"));
        QVERIFY(TestUtils::writeFile(outside, "#!/bin/sh\n"));
        // Has to exist before the first command, so that opened files are recorded here.
        OpenedUrls opened;
        LineClient client(SocketApi::serverPath());

        // The refused path goes first. Lines of one connection are read in order, so once the
        // second file has been opened the first command is already behind it.
        client.send(command + QLatin1Char(':') + outside);
        client.send(command + QLatin1Char(':') + inside);
        QTRY_COMPARE_WITH_TIMEOUT(opened.opened.size(), 1, TestUtils::roundTripWaitMs());
        // Time for a late second URL, which the exact comparison below would then catch.
        QTest::qWait(200);
        QCOMPARE(opened.opened, QList<QUrl>{QUrl::fromLocalFile(inside)});
    }

    void testActivityOpensTheDialogOfTheCleanPath()
    {
        SocketApiFixture f;
        Folder *folder = f.addFolder(QStringLiteral("a"), QStringLiteral("A"));
        QVERIFY(folder);
        // The spy is attached before the command is sent, or the signal could be missed.
        QSignalSpy activity(&f.socketApi(), &SocketApi::fileActivityCommandReceived);
        LineClient client(SocketApi::serverPath());
        // "sub" is not created by the test, so the path has to be cleaned as text: sub/../doc.txt
        // becomes doc.txt.
        client.send(QStringLiteral("ACTIVITY:") + folder->path()
                    + QStringLiteral("sub/../doc.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(activity.size(), 1, TestUtils::roundTripWaitMs());
        QCOMPARE(activity.first().first().toString(), folder->path() + QStringLiteral("doc.txt"));
    }
};

// With the widgets module in use this creates a QApplication, which the dialogs and the clipboard
// need. The include after it brings in the meta-object code of a class declared in a source file.
QTEST_MAIN(TestSocketApiActions)
#include "testsocketapiactions.moc"
