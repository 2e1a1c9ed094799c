// Remote delete, move and folder creation through the test server over loopback HTTP, with a
// real journal: what each answer does to the item, the journal and the local folder.

#include "testutils.h"
#include "transferfixture.h"

#include "propagation/propagateremotedelete.h"
#include "propagation/propagateremotemkdir.h"
#include "propagation/propagateremotemove.h"
#include "transferanswers.h"

#include <QSignalSpy>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

// A server answer for a table row: "real" lets the server answer itself.
FakeResponse answerFor(const QString &answer)
{
    // The named answers are matched before the number is parsed. Both 503 rows would otherwise
    // read as plain 503 and get the same generic error, yet the tests expect them to end
    // differently: FatalError for maintenance, NormalError for storage away.
    if (answer == QLatin1String("503 maintenance"))
        return TransferAnswers::serviceUnavailable(false);
    if (answer == QLatin1String("503 storage away"))
        return TransferAnswers::serviceUnavailable(true);
    if (answer == QLatin1String("507"))
        return TransferAnswers::insufficientStorage();
    // Only the first three characters count, so "404" gives 404. Text that does not start with a
    // number gives 0, which would fall into the branch below 300.
    const int status = answer.left(3).toInt();
    // A status below 300 goes out as a bare answer without an error body. That is how "200" and
    // "204" reach a job as successes of the wrong kind.
    if (status < 300)
        return FakeResponse(status);
    return FakeResponse::davError(status, QStringLiteral("Injected"),
                                  QStringLiteral("Injected answer %1").arg(status));
}

// Plants an answer for one verb on one exact path, so other requests of the same run still reach
// the server's own handling. An injected answer replaces that handling: after an injected 204 for
// a MOVE the file is still at its old path in the server's tree.
void inject(TransferFixture &f, const QByteArray &verb, const QString &relativePath,
            const QString &answer)
{
    // Nothing is registered for "real", so this must come before answerFor, which would read the
    // word as status 0.
    if (answer == QLatin1String("real"))
        return;
    FaultInjection injection;
    injection.verb = verb;
    injection.path = FaultInjection::exactPath(f.davPath(relativePath));
    injection.response = answerFor(answer);
    f.server().inject(injection);
}

// Asks for both the call's result and a valid record, so a lookup that returns true without
// filling in a record counts as having none.
bool hasRecord(TransferFixture &f, const QString &path)
{
    SyncJournalFileRecord record;
    return f.journal().getFileRecord(path, &record) && record.isValid();
}

// The lookup's result is dropped. A caller that must know whether there is a record has to check
// isValid() itself, as testRemoteMkdir does.
SyncJournalFileRecord recordOf(TransferFixture &f, const QString &path)
{
    SyncJournalFileRecord record;
    f.journal().getFileRecord(path, &record);
    return record;
}

// The error answers every remote operation is tried with.
void addErrorRows()
{
    // The values follow the order of addResultColumns: answer, status, error text, another sync.
    // An empty error text means the text is not compared. The move and folder creation tests write
    // their rows out themselves because they have a fifth column.
    QTest::newRow("403") << "403" << int(SyncFileItem::NormalError) << QString() << false;
    QTest::newRow("409") << "409" << int(SyncFileItem::NormalError) << QString() << false;
    // The last value stays false although a refused delete does ask for another sync on 412. The
    // test body adds that case itself.
    QTest::newRow("412") << "412" << int(SyncFileItem::SoftError) << QString() << false;
    // A locked file is the one row here that sets the flag for another sync.
    QTest::newRow("423") << "423" << int(SyncFileItem::FileLocked) << QString() << true;
    // The same status as the next row but another outcome: maintenance ends in FatalError, storage
    // away fails the item with NormalError.
    QTest::newRow("503 maintenance")
        << "503 maintenance" << int(SyncFileItem::FatalError) << QString() << false;
    QTest::newRow("503 storage away")
        << "503 storage away" << int(SyncFileItem::NormalError) << QString() << false;
    QTest::newRow("507") << "507" << int(SyncFileItem::NormalError) << QString() << false;
}

// Has to run before the first row is added, since QTest checks a row's values against the columns
// known by then. A test with an extra column adds it after this call, which makes its value the
// last in the row.
void addResultColumns()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<QString>("expectedError");
    QTest::addColumn<bool>("expectAnotherSync");
}

} // namespace

// QTest runs the private slots as tests, and a slot ending in _data supplies the rows for the test
// of the same name. Each test builds its own TransferFixture, so no server tree, journal or local
// folder carries over from one row to the next.
class TestRemoteOps : public QObject
{
    Q_OBJECT

private slots:
    void testRemoteDelete_data()
    {
        addResultColumns();
        QTest::newRow("204") << "real" << int(SyncFileItem::Success) << QString() << false;
        // The 404 is injected, so the file stays in the server's tree while the item succeeds and
        // its record goes. This is why the test looks at the tree only for "real".
        QTest::newRow("already gone") << "404" << int(SyncFileItem::Success) << QString() << false;
        // A success status other than 204 does not count as a delete: the item fails, the record
        // stays, and the error text is compared word for word.
        QTest::newRow("200") << "200" << int(SyncFileItem::NormalError)
                             << "Wrong HTTP code returned by server. Expected 204, but received "
                                "\"200 OK\"."
                             << false;
        addErrorRows();
    }

    // A deleted file leaves the server and the journal; a refused delete leaves both.
    void testRemoteDelete()
    {
        QFETCH(QString, answer);
        QFETCH(int, expectedStatus);
        QFETCH(QString, expectedError);
        QFETCH(bool, expectAnotherSync);

        TransferFixture f;
        f.tree().insertFile(QStringLiteral("dir/f.txt"), QByteArray("content"));
        f.recordServerFile(QStringLiteral("dir/f.txt"));
        // The injection has to be in place before the item runs, as the job sends its DELETE
        // during runItem.
        inject(f, "DELETE", QStringLiteral("dir/f.txt"), answer);

        auto item
            = makeItem(QStringLiteral("dir/f.txt"), TARVO_INSTRUCTION_REMOVE, SyncFileItem::Up);
        // The ETag discovery saw on the server.
        item->_etag = f.tree().find(QStringLiteral("dir/f.txt"))->etag;
        // The column holds an int, so the status is cast for QCOMPARE, which wants the same type
        // on both sides.
        QCOMPARE(int(f.runItem(item)), expectedStatus);
        // Exactly one request, also on the error rows: a failed delete is not sent again within
        // the run.
        QCOMPARE(f.server().requests("DELETE", f.davPath("dir/f.txt")).size(), 1);
        // If-Match carries the ETag in double quotes, as HTTP wants it. It makes the delete
        // conditional, so the server can refuse when the file is no longer the version discovery
        // saw.
        QCOMPARE(f.server().requests("DELETE").constFirst().header("If-Match"),
                 '"' + item->_etag + '"');
        if (!expectedError.isEmpty())
            QCOMPARE(f.completed.value("dir/f.txt")->_errorString, expectedError);
        // A condition the server refused asks for another run, which sees what changed.
        QCOMPARE(f.anotherSyncNeeded, expectAnotherSync || answer == QLatin1String("412"));

        // Success covers both the real 204 and the injected 404, and in both cases the record has
        // to be gone.
        const bool deleted = expectedStatus == SyncFileItem::Success;
        QCOMPARE(hasRecord(f, "dir/f.txt"), !deleted);
        if (answer == QLatin1String("real"))
            QVERIFY(!f.tree().exists("dir/f.txt"));
    }

    // A folder's delete takes every record below it, and only those.
    void testRemoteDeleteFolder()
    {
        TransferFixture f;
        // "dx" starts with the same letter as "d" without being inside it. Matching by the bare
        // prefix "d" instead of "d/" would take its records too, which the last two checks would
        // catch.
        for (const char *path : {"d/a", "d/sub/b", "dx/c"}) {
            f.tree().insertFile(QString::fromLatin1(path), QByteArray("x"));
            f.recordServerFile(QString::fromLatin1(path));
        }
        // The folders get records of their own, besides those of the files, so the test can tell
        // whether "d" and "d/sub" are cleared as well.
        for (const char *path : {"d", "d/sub", "dx"})
            f.recordServerFile(QString::fromLatin1(path));

        auto item = makeDirItem(QStringLiteral("d"), TARVO_INSTRUCTION_REMOVE, SyncFileItem::Up);
        item->_etag = f.tree().find(QStringLiteral("d"))->etag;
        // Only the folder has an item. The records of "d/a", "d/sub" and "d/sub/b" must go with
        // it, as no item in this run names them.
        QCOMPARE(f.run({item}), SyncFileItem::Success);
        QVERIFY(!f.tree().exists("d"));
        for (const char *path : {"d", "d/a", "d/sub", "d/sub/b"})
            QVERIFY2(!hasRecord(f, QString::fromLatin1(path)), path);
        QVERIFY(hasRecord(f, "dx"));
        QVERIFY(hasRecord(f, "dx/c"));
    }

    // What changed on the server after discovery stays there, with its records: a new
    // version of the file, a new file in the folder.
    void testRemoteDeleteKeepsWhatChangedSinceDiscovery_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("changed");
        QTest::newRow("file rewritten") << "d/a"
                                        << "d/a";
        // "d/sub/new" is not in the tree beforehand, so the test inserts it. It lies two levels
        // below the removed folder, so a change deep inside has to stop the delete of "d" as well.
        QTest::newRow("new file in the folder") << "d"
                                                << "d/sub/new";
        QTest::newRow("file of the folder rewritten") << "d"
                                                      << "d/sub/b";
    }

    void testRemoteDeleteKeepsWhatChangedSinceDiscovery()
    {
        QFETCH(QString, removed);
        QFETCH(QString, changed);
        TransferFixture f;
        for (const char *path : {"d/a", "d/sub/b"}) {
            f.tree().insertFile(QString::fromLatin1(path), QByteArray("x"));
            f.recordServerFile(QString::fromLatin1(path));
        }
        for (const char *path : {"d", "d/sub"})
            f.recordServerFile(QString::fromLatin1(path));

        // Picks the kind of item: "d" is removed as a folder, "d/a" as a file. Both have to be
        // refused in the same way.
        const bool folder = removed == QLatin1String("d");
        auto item = folder ? makeDirItem(removed, TARVO_INSTRUCTION_REMOVE, SyncFileItem::Up)
                           : makeItem(removed, TARVO_INSTRUCTION_REMOVE, SyncFileItem::Up);
        // The ETag must be read before the server's content changes below. Read afterwards it
        // would match the new state, and the delete would no longer stand for a run with outdated
        // knowledge.
        item->_etag = f.tree().find(removed)->etag;
        // An existing path is rewritten and a missing one created, so one test body serves the
        // three rows.
        if (f.tree().exists(changed))
            f.tree().setContent(changed, QByteArray("changed after discovery"));
        else
            f.tree().insertFile(changed, QByteArray("new after discovery"));

        // The outcome is the one the 412 row expects: a soft error and a request for another sync,
        // here from the server's own check instead of an injected answer.
        QCOMPARE(f.run({item}), SyncFileItem::SoftError);
        QVERIFY(f.tree().exists(changed));
        QVERIFY(hasRecord(f, removed));
        QVERIFY(f.anotherSyncNeeded);
    }

    // The server knows placeholders without their suffix; a name without the suffix is
    // deleted as it is.
    void testRemoteDeleteSuffixPlaceholders()
    {
        TransferFixture f;
        // The mode and the suffix have to be set before the items run, because the names sent to
        // the server depend on them.
        f.vfs()->_mode = Vfs::WithSuffix;
        f.vfs()->_suffix = QStringLiteral(".brennicdrive");
        for (const char *path : {"v.txt", "plain-placeholder-name", "f.brennicdrive"})
            f.tree().insertFile(QString::fromLatin1(path), QByteArray("x"));

        // A placeholder with the suffix: "v.txt.brennicdrive" here is "v.txt" on the server.
        auto placeholder = makeItem(QStringLiteral("v.txt.brennicdrive"), TARVO_INSTRUCTION_REMOVE,
                                    SyncFileItem::Up, ItemTypeVirtualFile);
        // A placeholder by type, but its name does not end with the suffix. Cutting off the
        // suffix's length without looking would damage the name, and the DELETE would go to
        // another path.
        auto unsuffixed = makeItem(QStringLiteral("plain-placeholder-name"),
                                   TARVO_INSTRUCTION_REMOVE, SyncFileItem::Up, ItemTypeVirtualFile);
        // An ordinary file whose real name ends with the suffix. The item's type decides here, not
        // the name, so nothing is cut off.
        auto file = makeItem(QStringLiteral("f.brennicdrive"), TARVO_INSTRUCTION_REMOVE,
                             SyncFileItem::Up, ItemTypeFile);
        // The ETags discovery saw on the server, under the server's names.
        placeholder->_etag = f.tree().find(QStringLiteral("v.txt"))->etag;
        unsuffixed->_etag = f.tree().find(QStringLiteral("plain-placeholder-name"))->etag;
        file->_etag = f.tree().find(QStringLiteral("f.brennicdrive"))->etag;
        QCOMPARE(f.run({placeholder, unsuffixed, file}), SyncFileItem::Success);

        QStringList deleted;
        for (const auto &request : f.server().requests("DELETE"))
            deleted.append(request.path);
        // Sorting makes the comparison independent of the order in which the three deletes were
        // sent.
        deleted.sort();
        QCOMPARE(deleted,
                 QStringList({f.davPath("f.brennicdrive"), f.davPath("plain-placeholder-name"),
                              f.davPath("v.txt")}));
    }

    // An encrypted item is not deleted under its clear name.
    void testRemoteDeleteEncryptedItem()
    {
        TransferFixture f;
        f.tree().insertFile(QStringLiteral("e/secret"), QByteArray("x"));
        auto item
            = makeItem(QStringLiteral("e/secret"), TARVO_INSTRUCTION_REMOVE, SyncFileItem::Up);
        // The encrypted name alone marks the item here. The job must fail before it sends
        // anything, so both the empty request list and the surviving file are checked.
        item->_encryptedFileName = QStringLiteral("e/0123456789abcdef0123456789abcdef");
        QCOMPARE(f.runItem(item), SyncFileItem::NormalError);
        QVERIFY(f.server().requests("DELETE").isEmpty());
        QVERIFY(f.tree().exists("e/secret"));
    }

    void testRemoteMove_data()
    {
        addResultColumns();
        // Tells whether the local file is back under its old name afterwards. Being added last, it
        // takes the fifth value of the row.
        QTest::addColumn<bool>("restored");

        QTest::newRow("201") << "real" << int(SyncFileItem::Success) << QString() << false << false;
        // A success status other than 201 is an error but not a refusal, so the local file keeps
        // its new name: restored is false, unlike in the other failing rows.
        QTest::newRow("204") << "204" << int(SyncFileItem::NormalError)
                             << "Wrong HTTP code returned by server. Expected 201, but received "
                                "\"204 No Content\"."
                             << false << false;
        // Unlike for a delete, a missing source is a failure here, and the local rename is undone.
        QTest::newRow("404") << "404" << int(SyncFileItem::NormalError) << QString() << false
                             << true;
        // Each of these answers is a refusal and undoes the local rename. For "412" the row
        // becomes SoftError, no flag for another sync, restored true; the test body adds the sync
        // for 412 itself.
        for (const char *row :
             {"403", "409", "412", "423", "503 maintenance", "503 storage away", "507"}) {
            const QString answer = QString::fromLatin1(row);
            int status = SyncFileItem::NormalError;
            if (answer == QLatin1String("412"))
                status = SyncFileItem::SoftError;
            else if (answer == QLatin1String("423"))
                status = SyncFileItem::FileLocked;
            else if (answer == QLatin1String("503 maintenance"))
                status = SyncFileItem::FatalError;
            QTest::newRow(row) << answer << status << QString() << (answer == QLatin1String("423"))
                               << true;
        }
    }

    // A rename the server refused goes back locally, and the journal describes the file at
    // its old path again; a rename it did moves the record with its checksum.
    void testRemoteMove()
    {
        QFETCH(QString, answer);
        QFETCH(int, expectedStatus);
        QFETCH(QString, expectedError);
        QFETCH(bool, expectAnotherSync);
        QFETCH(bool, restored);

        TransferFixture f;
        const QByteArray content("the file's content");
        f.tree().insertFile(QStringLiteral("old.txt"), content);
        f.recordServerFile(QStringLiteral("old.txt"));
        // The local file is already at the new name and nothing is at the old one, which is how a
        // rename made by the user looks when the run starts.
        QVERIFY(TestUtils::writeFile(f.localPath("new name.txt"), content));
        inject(f, "MOVE", QStringLiteral("old.txt"), answer);

        auto item = makeItem(QStringLiteral("old.txt"), TARVO_INSTRUCTION_RENAME, SyncFileItem::Up);
        item->_renameTarget = QStringLiteral("new name.txt");
        item->_size = content.size();
        // The item brings no checksum of its own, so the one checked in the new record has to come
        // from the record of the old path.
        item->_checksumHeader.clear();

        QCOMPARE(int(f.runItem(item)), expectedStatus);
        const auto moves = f.server().requests("MOVE", f.davPath("old.txt"));
        // One MOVE and no second attempt, whatever the answer.
        QCOMPARE(moves.size(), 1);
        // The destination is percent-encoded with the slashes kept: the space in "new name.txt" is
        // sent as %20. The name contains a space so that a missing encoding shows up.
        QCOMPARE(moves.first().header("Destination"),
                 QUrl::toPercentEncoding(f.davPath("new name.txt"), "/"));
        // Discovery saw nothing at the destination; what lands there meanwhile stays.
        QCOMPARE(moves.first().header("Overwrite"), QByteArray("F"));
        if (!expectedError.isEmpty())
            QCOMPARE(f.completed.value("old.txt")->_errorString, expectedError);
        // A condition the server refused asks for another run, which sees what changed.
        QCOMPARE(f.anotherSyncNeeded, expectAnotherSync || answer == QLatin1String("412"));

        // The success row ends here. The checks after this block hold for the failing rows,
        // including the 204 that leaves the local name alone.
        if (expectedStatus == SyncFileItem::Success) {
            QVERIFY(f.tree().exists("new name.txt"));
            QVERIFY(!hasRecord(f, "old.txt"));
            QCOMPARE(recordOf(f, "new name.txt")._checksumHeader, QByteArray("SHA1:recorded"));
            QVERIFY(QFile::exists(f.localPath("new name.txt")));
            return;
        }

        // The server's tree is unchanged in the failing rows because the injected answer took the
        // place of the move.
        QVERIFY(f.tree().exists("old.txt"));
        QVERIFY(hasRecord(f, "old.txt"));
        QVERIFY(!hasRecord(f, "new name.txt"));
        // The two checks belong together: the file must exist under exactly one of the names,
        // never under both and never under neither.
        QCOMPARE(QFile::exists(f.localPath("old.txt")), restored);
        QCOMPARE(QFile::exists(f.localPath("new name.txt")), !restored);
        const QString localName
            = restored ? QStringLiteral("old.txt") : QStringLiteral("new name.txt");
        QCOMPARE(TestUtils::readFile(f.localPath(localName)), content);
    }

    // A file that took the destination's name on the server after discovery is not replaced
    // by the rename: the server refuses it, and the rename goes back here.
    void testRemoteMoveKeepsWhatAppearedAtTheDestination()
    {
        TransferFixture f;
        f.tree().insertFile(QStringLiteral("old.txt"), QByteArray("mine"));
        f.recordServerFile(QStringLiteral("old.txt"));
        QVERIFY(TestUtils::writeFile(f.localPath("new.txt"), "mine"));
        // Added without a journal record, so nothing on this side knows of the file before the
        // MOVE. The server itself has to refuse here, as no answer is injected.
        f.tree().insertFile(QStringLiteral("new.txt"), QByteArray("theirs"));

        auto item = makeItem(QStringLiteral("old.txt"), TARVO_INSTRUCTION_RENAME, SyncFileItem::Up);
        item->_renameTarget = QStringLiteral("new.txt");
        QCOMPARE(f.runItem(item), SyncFileItem::SoftError);
        // Both server files keep their own content, which shows that neither was overwritten nor
        // moved.
        QCOMPARE(f.tree().find(QStringLiteral("new.txt"))->content, QByteArray("theirs"));
        QCOMPARE(f.tree().find(QStringLiteral("old.txt"))->content, QByteArray("mine"));
        QCOMPARE(TestUtils::readFile(f.localPath("old.txt")), QByteArray("mine"));
        QVERIFY(hasRecord(f, "old.txt"));
        QVERIFY(f.anotherSyncNeeded);
    }

    // A folder rename sends one MOVE: the items inside only move their records, and the
    // block list follows the folder without touching a sibling with the same prefix.
    void testRemoteMoveFolder()
    {
        TransferFixture f;
        f.tree().insertFile(QStringLiteral("a/f.txt"), QByteArray("f"));
        f.tree().insertFile(QStringLiteral("ab/g.txt"), QByteArray("g"));
        for (const char *path : {"a", "a/f.txt", "ab", "ab/g.txt"})
            f.recordServerFile(QString::fromLatin1(path));
        // Three cases at once: "a/" is the folder itself, "a/x/" lies inside it, and "ab/" only
        // shares its first letter. After the rename they read "c/", "c/x/" and an unchanged "ab/".
        QVERIFY(f.journal().setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                                 {"a/x/", "a/", "ab/"}));
        // Only the new local path exists, since the folder has already been renamed here, and its
        // file with it.
        QVERIFY(TestUtils::writeFile(f.localPath("c/f.txt"), "f"));

        auto folder = makeDirItem(QStringLiteral("a"), TARVO_INSTRUCTION_RENAME, SyncFileItem::Up);
        folder->_renameTarget = QStringLiteral("c");
        auto child
            = makeItem(QStringLiteral("a/f.txt"), TARVO_INSTRUCTION_RENAME, SyncFileItem::Up);
        child->_renameTarget = QStringLiteral("c/f.txt");
        child->_size = 1;

        // The child has a rename item of its own, but the server moves it along with the folder. A
        // second MOVE for "a/f.txt" would name a path that is no longer there.
        QCOMPARE(f.run({folder, child}), SyncFileItem::Success);
        QCOMPARE(f.server().requests("MOVE").size(), 1);
        QVERIFY(f.tree().exists("c/f.txt"));
        QCOMPARE(f.completed.value("a/f.txt")->_status, SyncFileItem::Success);

        QVERIFY(hasRecord(f, "c"));
        QVERIFY(hasRecord(f, "c/f.txt"));
        QVERIFY(!hasRecord(f, "a"));
        QVERIFY(!hasRecord(f, "a/f.txt"));
        QVERIFY(hasRecord(f, "ab/g.txt"));
        // The propagator notes the folder's old and new path, so that the rest of the run can look
        // up where "a" went.
        QCOMPARE(f.propagator()._renamedDirectories.value("a"), QStringLiteral("c"));

        bool ok = false;
        QStringList blockList
            = f.journal().getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok);
        QVERIFY(ok);
        // The order of the list does not matter here, so it is sorted before the comparison.
        blockList.sort();
        QCOMPARE(blockList, QStringList({"ab/", "c/", "c/x/"}));
    }

    // A placeholder renamed and stripped of its suffix at once gets the suffix back, and
    // the server sees neither name with it.
    void testRemoteMoveSuffixPlaceholder()
    {
        TransferFixture f;
        f.vfs()->_mode = Vfs::WithSuffix;
        f.vfs()->_suffix = QStringLiteral(".brennicdrive");
        f.tree().insertFile(QStringLiteral("p.txt"), QByteArray("p"));
        // The local file lacks the suffix although the rename target has it. The job has to close
        // this gap by renaming "q.txt" to "q.txt.brennicdrive".
        QVERIFY(TestUtils::writeFile(f.localPath("q.txt"), ""));

        auto item = makeItem(QStringLiteral("p.txt.brennicdrive"), TARVO_INSTRUCTION_RENAME,
                             SyncFileItem::Up, ItemTypeVirtualFile);
        item->_renameTarget = QStringLiteral("q.txt.brennicdrive");
        QCOMPARE(f.runItem(item), SyncFileItem::Success);

        const auto moves = f.server().requests("MOVE");
        QCOMPARE(moves.size(), 1);
        // Both names lose the suffix on the way to the server: "p.txt.brennicdrive" is moved from
        // "p.txt", and the destination is "q.txt".
        QCOMPARE(moves.first().path, f.davPath("p.txt"));
        QCOMPARE(moves.first().header("Destination"),
                 QUrl::toPercentEncoding(f.davPath("q.txt"), "/"));
        QVERIFY(QFile::exists(f.localPath("q.txt.brennicdrive")));
        QVERIFY(!QFile::exists(f.localPath("q.txt")));
    }

    void testRemoteMkdir_data()
    {
        addResultColumns();
        // The folder to create differs between rows, because some outcomes come from the server's
        // own tree and not from an injected answer.
        QTest::addColumn<QString>("path");

        QTest::newRow("201") << "real" << int(SyncFileItem::Success) << QString() << false
                             << "newdir";
        // The folder is there already: as good as made.
        QTest::newRow("405 exists")
            << "real" << int(SyncFileItem::Success) << QString() << false << "existing";
        QTest::newRow("200") << "200" << int(SyncFileItem::NormalError)
                             << "Wrong HTTP code returned by server. Expected 201, but received "
                                "\"200 OK\"."
                             << false << "newdir";
        // The server refuses by itself here, on account of the permissions the test gives to
        // "readonly".
        QTest::newRow("403 no permission")
            << "real" << int(SyncFileItem::NormalError) << QString() << false << "readonly/newdir";
        // No row or test step creates "missing", so the server finds no parent for the new folder.
        QTest::newRow("409 no parent")
            << "real" << int(SyncFileItem::NormalError) << QString() << false << "missing/newdir";
        // 403 and 409 are left out of this loop because the two rows above get them from the
        // server itself.
        for (const char *row : {"412", "423", "503 maintenance", "503 storage away", "507"}) {
            const QString answer = QString::fromLatin1(row);
            int status = SyncFileItem::NormalError;
            if (answer == QLatin1String("412"))
                status = SyncFileItem::SoftError;
            else if (answer == QLatin1String("423"))
                status = SyncFileItem::FileLocked;
            else if (answer == QLatin1String("503 maintenance"))
                status = SyncFileItem::FatalError;
            QTest::newRow(row) << answer << status << QString() << (answer == QLatin1String("423"))
                               << "newdir";
        }
        // The MKCOL succeeds, and only the request for the new folder's properties fails. The item
        // then counts as failed and no record is written, although the folder exists on the
        // server.
        QTest::newRow("properties fail")
            << "propfind 500" << int(SyncFileItem::NormalError) << QString() << false << "newdir";
    }

    // A new folder is recorded with the server's id and permissions and without ETag; a
    // failure records nothing and leaves no error text on a success.
    void testRemoteMkdir()
    {
        QFETCH(QString, answer);
        QFETCH(int, expectedStatus);
        QFETCH(QString, expectedError);
        QFETCH(bool, expectAnotherSync);
        QFETCH(QString, path);

        TransferFixture f;
        // Both folders are made for every row, but only the rows whose path names them depend on
        // them.
        f.tree().mkdir(QStringLiteral("existing"));
        f.tree().mkdir(QStringLiteral("readonly")).permissions = QStringLiteral("WDNVR");
        // This answer is for the PROPFIND, not the MKCOL. The status is passed as a plain "500",
        // since answerFor would take "pro" from the row's text and get 0.
        if (answer == QLatin1String("propfind 500"))
            inject(f, "PROPFIND", path, QStringLiteral("500"));
        else
            inject(f, "MKCOL", path, answer);

        // The record as the folder's own job leaves it; the folder's ETag comes once all
        // inside it is done.
        SyncJournalFileRecord record;
        // Reads the record at the moment the item completes. Waiting until runItem returns would
        // show the state after the whole run, when the ETag may already be filled in.
        QObject::connect(&f.propagator(), &TesselPropagator::itemCompleted, &f.propagator(),
                         [&](const SyncFileItemPtr &completed) {
                             if (completed->_file == path)
                                 record = recordOf(f, path);
                         });

        auto item = makeDirItem(path, TARVO_INSTRUCTION_NEW, SyncFileItem::Up);
        QCOMPARE(int(f.runItem(item)), expectedStatus);
        QCOMPARE(f.server().requests("MKCOL", f.davPath(path)).size(), 1);
        const auto done = f.completed.value(path);
        if (!expectedError.isEmpty())
            QCOMPARE(done->_errorString, expectedError);
        // The row's flag is compared as it stands. Unlike in the delete and move tests, 412 does
        // not ask for another sync here.
        QCOMPARE(f.anotherSyncNeeded, expectAnotherSync);

        if (expectedStatus != SyncFileItem::Success) {
            QVERIFY(!hasRecord(f, path));
            return;
        }

        QVERIFY2(done->_errorString.isEmpty(), qPrintable(done->_errorString));
        QVERIFY(record.isValid());
        QCOMPARE(record._type, ItemTypeDirectory);
        // An empty ETag marks the folder as not finished yet at this point, while its type,
        // permissions and id are already recorded.
        QVERIFY(record._etag.isEmpty());
        const auto *serverFolder = f.tree().find(path);
        QCOMPARE(record._remotePerm.toString(), serverFolder->permissions);
        // A folder that was there already has its id from the properties.
        if (answer == QLatin1String("real"))
            QCOMPARE(record._fileId, serverFolder->id);
        // One PROPFIND follows the MKCOL, also when the folder existed before. Depth 0 limits it
        // to the folder itself, without its contents.
        const auto propfinds = f.server().requests("PROPFIND", f.davPath(path));
        QCOMPARE(propfinds.size(), 1);
        QCOMPARE(propfinds.first().header("Depth"), "0");
    }

    void testMkdirTypeChange_data()
    {
        QTest::addColumn<bool>("deleteFails");
        QTest::addColumn<bool>("changedOnTheServer");
        QTest::newRow("delete succeeds") << false << false;
        QTest::newRow("delete fails") << true << false;
        QTest::newRow("the file changed since discovery") << false << true;
    }

    // A file that became a folder is deleted on the server first; the MKCOL follows whatever
    // the DELETE answered, but where the DELETE found a version of the file the run never saw,
    // that file stays and the item fails.
    void testMkdirTypeChange()
    {
        QFETCH(bool, deleteFails);
        QFETCH(bool, changedOnTheServer);

        TransferFixture f;
        f.tree().insertFile(QStringLiteral("t"), QByteArray("was a file"));
        if (deleteFails)
            inject(f, "DELETE", QStringLiteral("t"), QStringLiteral("500"));

        auto item
            = makeDirItem(QStringLiteral("t"), TARVO_INSTRUCTION_TYPE_CHANGE, SyncFileItem::Up);
        item->_etag = f.tree().find(QStringLiteral("t"))->etag;
        // Comes after the ETag was read, so the DELETE carries the ETag of the old content and the
        // server refuses it.
        if (changedOnTheServer)
            f.tree().setContent(QStringLiteral("t"), QByteArray("changed after discovery"));
        // The status is not compared here because it depends on the row. It is checked below,
        // except where the delete fails with 500; there only the order of the requests is tested.
        f.runItem(item);

        QList<QByteArray> verbs;
        // Other requests, such as the PROPFIND for the new folder's properties, are filtered out
        // so that only the order of these two verbs is compared.
        for (const auto &request : f.server().requestLog()) {
            if (request.verb == "DELETE" || request.verb == "MKCOL")
                verbs.append(request.verb);
        }
        // Holds for the three rows: even after a refused DELETE the MKCOL is still sent, and it
        // comes second.
        QCOMPARE(verbs, QList<QByteArray>({"DELETE", "MKCOL"}));
        if (changedOnTheServer) {
            QCOMPARE(f.completed.value("t")->_status, SyncFileItem::SoftError);
            QCOMPARE(f.tree().find("t")->content, QByteArray("changed after discovery"));
            return;
        }
        if (!deleteFails) {
            QCOMPARE(f.completed.value("t")->_status, SyncFileItem::Success);
            QVERIFY(f.tree().find("t")->isDirectory);
        }
    }

    // A folder that someone holds locally fails alone: the run goes on with the others.
    void testMkdirLockedFolder()
    {
        TransferFixture f;
        // The lock shows up only when the local folder is converted to a placeholder, so the
        // folder's creation on the server is not held up by it.
        f.vfs()->_convertResult = Vfs::ConvertToPlaceholderResult::Locked;
        auto first = makeDirItem(QStringLiteral("one"), TARVO_INSTRUCTION_NEW, SyncFileItem::Up);
        auto second = makeDirItem(QStringLiteral("two"), TARVO_INSTRUCTION_NEW, SyncFileItem::Up);

        QCOMPARE(f.run({first, second}), SyncFileItem::SoftError);
        // Both items have to report a result. If the first failure had stopped the run, the second
        // would be missing here.
        QCOMPARE(f.completed.size(), 2);
        for (const char *name : {"one", "two"}) {
            const auto done = f.completed.value(QString::fromLatin1(name));
            QCOMPARE(done->_status, SyncFileItem::SoftError);
            QCOMPARE(done->_errorString,
                     QStringLiteral("The file %1 is currently in use").arg(QLatin1String(name)));
        }
        // Two requests show that the second folder was still sent after the lock, and that neither
        // was sent twice.
        QCOMPARE(f.server().requests("MKCOL").size(), 2);
    }

    // No folder is created under its clear name inside an encrypted folder: without the
    // folder's metadata the encryption set-up fails, and that fails the run.
    void testMkdirInsideEncryptedFolder()
    {
        TransferFixture f;
        f.tree().mkdir(QStringLiteral("enc"));
        f.recordServerFile(QStringLiteral("enc"));
        // The record of the folder is read back, marked as encrypted and stored again. The journal
        // is where the job can learn that the parent is encrypted, so this must happen before the
        // run.
        auto record = recordOf(f, "enc");
        record._e2eEncryptionStatus = EncryptionStatusEnums::JournalDbEncryptionStatus::Encrypted;
        QVERIFY(f.journal().setFileRecord(record));

        auto item
            = makeDirItem(QStringLiteral("enc/inner"), TARVO_INSTRUCTION_NEW, SyncFileItem::Up);
        // A fatal error, not a normal one. The checks after it make sure that the clear name never
        // reached the server.
        QCOMPARE(f.runItem(item), SyncFileItem::FatalError);
        QVERIFY(f.server().requests("MKCOL").isEmpty());
        QVERIFY(!f.tree().exists("enc/inner"));
    }

    // With the run's abort requested before they start, the jobs send nothing.
    void testNothingSentAfterAbort()
    {
        TransferFixture f;
        f.tree().insertFile(QStringLiteral("x.txt"), QByteArray("x"));
        // Set before the jobs exist, so the flag is what each of them finds when it is scheduled.
        f.propagator()._abortRequested = true;

        auto removal
            = makeItem(QStringLiteral("x.txt"), TARVO_INSTRUCTION_REMOVE, SyncFileItem::Up);
        auto rename = makeItem(QStringLiteral("x.txt"), TARVO_INSTRUCTION_RENAME, SyncFileItem::Up);
        rename->_renameTarget = QStringLiteral("y.txt");
        auto mkdir = makeDirItem(QStringLiteral("d"), TARVO_INSTRUCTION_NEW, SyncFileItem::Up);

        // The jobs are created directly instead of through run(), so that the scheduling of each
        // job can be checked on its own.
        QList<PropagateItemJob *> jobs{new PropagateRemoteDelete(&f.propagator(), removal),
                                       new PropagateRemoteMove(&f.propagator(), rename),
                                       new PropagateRemoteMkdir(&f.propagator(), mkdir)};
        // Scheduling still reports true under an abort, so the return value does not tell whether
        // a request was sent.
        for (auto *job : jobs)
            QVERIFY(job->scheduleSelfOrChild());
        // Lets the event loop run for 100 ms. Requests go out asynchronously, so without the wait
        // the log would be empty even if a job had sent something.
        QTest::qWait(100);
        QVERIFY(f.server().requestLog().isEmpty());
        // The jobs do not report their items as completed either, neither as a success nor as a
        // failure.
        QVERIFY(f.completed.isEmpty());
    }
};

// Runs the tests with a QCoreApplication, which gives the network requests their event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestRemoteOps)
#include "testremoteops.moc"
