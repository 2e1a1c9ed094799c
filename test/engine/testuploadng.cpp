// Chunked uploads through upload folders: the requests of a new transfer, resuming in a later
// run from the journal's upload info and the server's listing, stale and inconsistent
// folders, the final MOVE and its failures, the chunk size adaptation, and changes of the
// local file in between.
#include "base/filesystem.h"
#include "propagation/propagateuploadng.h"
#include "testuploadfixture.h"
#include "testutils.h"
#include "transfers/putfilejob.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <limits>

using namespace ZAV;
using namespace FakeServer;

namespace {

// Letters in steps of 7 through the alphabet; as 7 and 26 have no common factor, the pattern
// repeats only after 26 bytes. A chunk of 1000 bytes is no multiple of that, so the first three
// chunks start with 'a', 'g' and 'm', and chunks put in a wrong order change the content.
QByteArray patterned(int size)
{
    QByteArray content;
    content.reserve(size);
    for (int i = 0; i < size; ++i)
        content += char('a' + (i * 7) % 26);
    return content;
}

} // namespace

// The tests that upload build a fixture of their own, so journal, server files and request log
// start afresh, and they judge a run both by the file on the server and by the requests the server
// logged. setUp() fixes the chunk size, which makes the expected chunks plain arithmetic: 2500
// bytes are chunks 1 to 3, the last of 500. Some tests skip the propagator and send requests to
// the server themselves, to check the part the others rely on.
class TestUploadNG : public QObject
{
    Q_OBJECT

private:
    // Chunks of 1000 bytes that stay that size.
    static void setUp(UploadFixture &fixture)
    {
        // The announcement has to change before refreshCapabilities(), which takes the server's
        // capabilities into the account; in the other order the account would still see bulk
        // upload announced.
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.refreshCapabilities();
        fixture.options._initialChunkSize = 1000;
        // A target duration of zero switches the adaptation off.
        // testChunkSizeCarriesOverWithinTheRun() sets another one after setUp() to have it back.
        fixture.options._targetChunkUploadDuration = std::chrono::milliseconds(0);
    }

    static QString uploadsPath(UploadFixture &fixture, uint transferId, const QString &below = {})
    {
        // Gives ".../admin/4711" for the folder of transfer 4711 and ".../admin/4711/00003" with a
        // name below it. No slash is added after the root, so the root has to end with one.
        QString path = QLatin1String(UploadService::uploadsRoot) + fixture.handler().defaultUser()
            + QLatin1Char('/') + QString::number(transferId);
        return below.isEmpty() ? path : path + QLatin1Char('/') + below;
    }

    static QStringList verbsAndNames(const QList<LoggedRequest> &requests)
    {
        // Cuts each request to its verb and the last part of its path: a PUT to ".../4711/00002"
        // becomes "PUT 00002" and an MKCOL of the folder "MKCOL 4711". Lists of these can be
        // compared whole; the user_status requests are left out because they are not part of a
        // transfer.
        QStringList result;
        for (const auto &request : requests) {
            if (request.verb == "GET" && request.path.contains(QLatin1String("user_status")))
                continue;
            result.append(QString::fromLatin1(request.verb) + QLatin1Char(' ')
                          + request.path.mid(request.path.lastIndexOf(QLatin1Char('/')) + 1));
        }
        return result;
    }

    // A journal and a server that hold the chunks of an earlier run.
    static uint prepareEarlierTransfer(UploadFixture &fixture, const QString &file,
                                       const QByteArray &content,
                                       const QMap<int, QByteArray> &chunks)
    {
        const uint transferId = 4711;
        fixture.writeFile(file, content, 1700000000);
        // The entry gets the size and modification time of the file just written. A run resumes
        // only if the entry fits the local file: testResumeStartsOver() shows that another
        // modification time alone makes it start over.
        SyncJournalDb::UploadInfo info;
        info._valid = true;
        info._transferid = transferId;
        info._size = content.size();
        info._modtime = 1700000000;
        fixture.journal->setUploadInfo(file, info);
        ServerTree &uploads = fixture.uploads().uploadTree();
        // The run finds the folder by the transfer id in the journal, so the folder's name has to
        // be that number. The chunks go into the tree directly, without requests, and the request
        // log of the later run stays free of them.
        uploads.mkdir(QString::number(transferId));
        for (auto it = chunks.cbegin(); it != chunks.cend(); ++it)
            uploads.insertFile(QString::number(transferId) + QLatin1Char('/')
                                   + PropagateUploadFileNG::chunkName(it.key()),
                               it.value());
        return transferId;
    }

private slots:
    void testNewUpload()
    {
        UploadFixture fixture;
        setUp(fixture);
        const QByteArray content = patterned(2500);
        fixture.writeFile(QStringLiteral("d/big.bin"), content, 1700000000);
        // With "e1" both on the server's file and on the item, this is an update of a known
        // version, and the MOVE has to carry a condition on that ETag.
        fixture.tree().insertFile(QStringLiteral("d/big.bin"), QByteArray("old")).etag = "e1";

        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("d/big.bin"), "e1")}),
                 SyncFileItem::Success);
        const ServerItem *file = fixture.tree().find(QStringLiteral("d/big.bin"));
        QCOMPARE(file->content, content);
        QCOMPARE(file->mtime, qint64(1700000000));

        const auto log = fixture.handler().requestLog();
        const auto mkcols = fixture.handler().requests("MKCOL");
        QCOMPARE(mkcols.size(), 1);
        // The transfer id is chosen by the run, so the folder's path is taken from the MKCOL and
        // the later requests are checked against it.
        const QString folder = mkcols.first().path;
        QVERIFY(folder.startsWith(QLatin1String(UploadService::uploadsRoot)
                                  + QStringLiteral("admin/")));
        QCOMPARE(mkcols.first().header("TL-Total-Length"), QByteArray("2500"));
        const QByteArray destination = fixture.account->davUrl().toString().toUtf8() + "d/big.bin";
        QCOMPARE(mkcols.first().header("Destination"), destination);

        const auto puts = fixture.handler().requests("PUT");
        QStringList names;
        QStringList offsets;
        for (const auto &put : puts) {
            names.append(put.path.mid(folder.size() + 1));
            offsets.append(QString::fromLatin1(put.header("TL-Chunk-Offset")));
            QCOMPARE(put.header("Destination"), destination);
            // The file's own headers go with the MOVE only.
            QVERIFY(!put.hasHeader("X-TL-Mtime"));
            QVERIFY(!put.hasHeader("If-Match"));
        }
        QCOMPARE(names, (QStringList{"00001", "00002", "00003"}));
        QCOMPARE(offsets, (QStringList{"0", "1000", "2000"}));
        // Two chunks of 1000 bytes leave 500 of the 2500 for the last.
        QCOMPARE(puts.constLast().bodySize(), qint64(500));

        const auto moves = fixture.handler().requests("MOVE");
        QCOMPARE(moves.size(), 1);
        const auto &move = moves.first();
        QCOMPARE(move.path, folder + QStringLiteral("/.file"));
        const QByteArray davPath = fixture.handler().davPath(QStringLiteral("d/big.bin")).toUtf8();
        QCOMPARE(move.header("Destination"), davPath);
        // The MOVE is sent to ".file" in the upload folder, so an If-Match would test that
        // resource. The If header names the destination instead, followed by the ETag it must
        // still have.
        QCOMPARE(move.header("If"), "<" + davPath + "> ([\"e1\"])");
        QVERIFY(!move.hasHeader("If-Match"));
        QCOMPARE(move.header("TL-Total-Length"), QByteArray("2500"));
        QCOMPARE(move.header("X-TL-Mtime"), QByteArray("1700000000"));
        QCOMPARE(move.header("TL-Checksum"),
                 "SHA1:" + QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
        QVERIFY(log.constLast().verb == "MOVE");

        // A finished transfer leaves no trace: the server's folder is gone, and so is the
        // journal's upload info, which would otherwise make the next run look for that folder.
        QVERIFY(fixture.uploads().uploadTree().childNames(QString()).isEmpty());
        QVERIFY(!fixture.journal->getUploadInfo(QStringLiteral("d/big.bin"))._valid);
        SyncJournalFileRecord record;
        QVERIFY(fixture.journal->getFileRecord(QStringLiteral("d/big.bin"), &record));
        QCOMPARE(record._etag, file->etag);
        QCOMPARE(record._fileId, file->id);
    }

    void testInterruptedAndResumedInALaterRun()
    {
        UploadFixture fixture;
        setUp(fixture);
        const QByteArray content = patterned(4000);
        fixture.writeFile(QStringLiteral("big.bin"), content, 1700000000);

        // The run is stopped once the second chunk is on the server.
        fixture.handler().setRequestHook(
            [&](const FakeRequest &request) -> std::optional<FakeResponse> {
                // The hook runs before the server handles the request. The abort is therefore put
                // off to the event loop, by which time chunk 2 is stored; aborting inside the hook
                // would cut into the request being handled.
                if (request.verb == "PUT" && request.path().endsWith(QLatin1String("/00002")))
                    QTimer::singleShot(0, fixture.propagator.get(),
                                       [&] { fixture.propagator->abort(); });
                return std::nullopt;
            });
        QVERIFY(fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))})
                != SyncFileItem::Success);
        QVERIFY(!fixture.tree().exists(QStringLiteral("big.bin")));
        const auto info = fixture.journal->getUploadInfo(QStringLiteral("big.bin"));
        QVERIFY(info._valid);
        QVERIFY(info._transferid != 0);
        // Chunks 3 and 4 may be there as well, since several go up at once. The test takes what is
        // there and expects the second run to send the rest.
        const QStringList onServer
            = fixture.uploads().uploadTree().childNames(QString::number(info._transferid));
        QVERIFY(onServer.contains(QStringLiteral("00001")));
        QVERIFY(onServer.contains(QStringLiteral("00002")));

        // A later run lists what the server has and sends the rest only.
        fixture.handler().setRequestHook({});
        fixture.handler().clearRequestLog();
        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))}),
                 SyncFileItem::Success);
        QCOMPARE(fixture.tree().find(QStringLiteral("big.bin"))->content, content);
        const QStringList requests = verbsAndNames(fixture.handler().requestLog());
        // The first request asks for the old folder, and no MKCOL for it follows: the second run
        // goes on in it.
        QCOMPARE(requests.first(), QStringLiteral("PROPFIND %1").arg(info._transferid));
        QVERIFY(!requests.contains(QStringLiteral("MKCOL %1").arg(info._transferid)));
        // Exactly the chunks the server lacked go up.
        QStringList missing;
        for (const char *chunk : {"00001", "00002", "00003", "00004"}) {
            if (!onServer.contains(chunk))
                missing.append(QStringLiteral("PUT ") + chunk);
        }
        QStringList puts = requests.filter(QStringLiteral("PUT "));
        std::sort(puts.begin(), puts.end());
        QCOMPARE(puts, missing);
        QCOMPARE(requests.constLast(), QStringLiteral("MOVE .file"));
        QVERIFY(!fixture.journal->getUploadInfo(QStringLiteral("big.bin"))._valid);
    }

    void testResumeWithGaps_data()
    {
        QTest::addColumn<QList<int>>("onServer");
        QTest::addColumn<QStringList>("requests");

        // Chunks go up several at a time: an interrupted run leaves any of them behind.
        QTest::newRow("a gap in the middle")
            << QList<int>{1, 2, 4} << QStringList{"PUT 00003", "MOVE .file"};
        QTest::newRow("gaps around a chunk")
            << QList<int>{1, 3} << QStringList{"PUT 00002", "PUT 00004", "MOVE .file"};
        QTest::newRow("only the last one is missing")
            << QList<int>{1, 2, 3} << QStringList{"PUT 00004", "MOVE .file"};
        QTest::newRow("all there") << QList<int>{1, 2, 3, 4} << QStringList{"MOVE .file"};
        // The first chunk gives the size of all but the last: without it nothing can be
        // placed, so what is there goes before all is sent again.
        QTest::newRow("the first one is missing")
            << QList<int>{2, 3}
            << QStringList{"DELETE 00002", "DELETE 00003", "PUT 00001", "PUT 00002",
                           "PUT 00003",    "PUT 00004",    "MOVE .file"};
    }

    void testResumeWithGaps()
    {
        QFETCH(QList<int>, onServer);
        QFETCH(QStringList, requests);
        UploadFixture fixture;
        setUp(fixture);
        const QByteArray content = patterned(3500);
        QMap<int, QByteArray> chunks;
        // Chunk n starts at (n - 1) * 1000. Of the 3500 bytes the fourth chunk gets the last 500,
        // as mid() stops at the end.
        for (const int chunk : std::as_const(onServer))
            chunks.insert(chunk, content.mid((chunk - 1) * 1000, 1000));
        const uint id = prepareEarlierTransfer(fixture, QStringLiteral("big.bin"), content, chunks);

        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))}),
                 SyncFileItem::Success);
        QCOMPARE(fixture.tree().find(QStringLiteral("big.bin"))->content, content);
        QStringList expected{QStringLiteral("PROPFIND %1").arg(id)};
        expected += requests;
        QStringList seen = verbsAndNames(fixture.handler().requestLog());
        // Chunks in flight together reach the server in any order.
        std::sort(seen.begin() + 1, seen.end() - 1);
        // Only the middle is sorted: the PROPFIND must still come first and the MOVE last. With
        // all chunks there, the list is just these two and the sorted range is empty.
        std::sort(expected.begin() + 1, expected.end() - 1);
        QCOMPARE(seen, expected);
        // A chunk's offset comes from its number, also across a gap: chunk 3 sent between present
        // neighbours is at 2000.
        for (const auto &put : fixture.handler().requests("PUT")) {
            const int chunk = put.path.mid(put.path.lastIndexOf(QLatin1Char('/')) + 1).toInt();
            QCOMPARE(put.header("TL-Chunk-Offset"), QByteArray::number((chunk - 1) * 1000));
        }
    }

    // A chunk of the wrong size is not trusted in its place: it is deleted and sent again.
    void testResumeReplacesAChunkOfTheWrongSize()
    {
        UploadFixture fixture;
        setUp(fixture);
        const QByteArray content = patterned(3500);
        // Chunk 2 is absent and chunk 3 has 700 bytes where 1000 belong. Chunk 4 has the 500 bytes
        // that the last chunk of a 3500-byte file should have, and is kept.
        const uint id = prepareEarlierTransfer(
            fixture, QStringLiteral("big.bin"), content,
            {{1, content.mid(0, 1000)}, {3, QByteArray(700, '?')}, {4, content.mid(3000)}});

        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))}),
                 SyncFileItem::Success);
        QCOMPARE(fixture.tree().find(QStringLiteral("big.bin"))->content, content);
        const QStringList seen = verbsAndNames(fixture.handler().requestLog());
        // The DELETE has to come before the PUTs, or it could remove the new chunk 3. The two PUTs
        // may arrive in either order, so they are sorted before the comparison.
        QCOMPARE(seen.mid(0, 2),
                 (QStringList{QStringLiteral("PROPFIND %1").arg(id), "DELETE 00003"}));
        QStringList puts = seen.mid(2, 2);
        std::sort(puts.begin(), puts.end());
        QCOMPARE(puts, (QStringList{"PUT 00002", "PUT 00003"}));
        QCOMPARE(seen.mid(4), QStringList{"MOVE .file"});
    }

    void testParallelChunks_data()
    {
        QTest::addColumn<int>("uploadLimit");
        QTest::addColumn<QByteArray>("parallelChunkVariable");
        QTest::addColumn<bool>("serverRefusesParallelChunks");
        QTest::addColumn<int>("expectedInFlight");

        // Within the propagator's transfer limit (3 with the default parallelism).
        QTest::newRow("default") << 0 << QByteArray() << false << 3;
        // A bandwidth limit, the variable set to 0 and the server's capability each bring the
        // chunks down to one at a time.
        QTest::newRow("bandwidth limit") << 100000 << QByteArray() << false << 1;
        QTest::newRow("switched off") << 0 << QByteArray("0") << false << 1;
        QTest::newRow("server refuses") << 0 << QByteArray() << true << 1;
    }

    // Several chunks of one file are in flight at once, and the MOVE waits for all of them.
    void testParallelChunks()
    {
        QFETCH(int, uploadLimit);
        QFETCH(QByteArray, parallelChunkVariable);
        QFETCH(bool, serverRefusesParallelChunks);
        QFETCH(int, expectedInFlight);
        UploadFixture fixture;
        setUp(fixture);
        if (serverRefusesParallelChunks) {
            fixture.handler().mergeCapabilities(QJsonObject{
                {QStringLiteral("dav"),
                 QJsonObject{{QStringLiteral("chunkingParallelUploadDisabled"), true}}}});
            fixture.refreshCapabilities();
        }
        if (!parallelChunkVariable.isEmpty())
            qputenv("TESSEL_PARALLEL_CHUNK", parallelChunkVariable);
        const QByteArray content = patterned(5500);
        fixture.writeFile(QStringLiteral("big.bin"), content, 1700000000);
        FaultInjection slowChunks;
        // Answers in process could come before the next chunk starts; 100 ms on each PUT keeps the
        // chunks open long enough to overlap.
        slowChunks.verb = "PUT";
        slowChunks.delayMs = 100;
        fixture.handler().inject(slowChunks);
        int mostInFlight = 0;
        fixture.handler().setRequestHook(
            [&](const FakeRequest &request) -> std::optional<FakeResponse> {
                // Counts the propagator's active jobs as each PUT arrives and keeps the highest
                // value, so the check catches a limit that is exceeded as well as one that is not
                // reached.
                if (request.verb == "PUT")
                    mostInFlight
                        = qMax(mostInFlight, int(fixture.propagator->activeJobs().count()));
                return std::nullopt;
            });
        // startRun() makes a new propagator, so the limit can only be set on it afterwards. That
        // is why this test starts and waits in two steps instead of calling run().
        fixture.startRun({fixture.uploadItem(QStringLiteral("big.bin"))});
        fixture.propagator->_uploadLimit = uploadLimit;
        const auto status = fixture.waitForRun();
        // The variable belongs to the whole process. It is cleared before the first QCOMPARE,
        // which returns on failure and would leave it set for the rows and tests that follow.
        qunsetenv("TESSEL_PARALLEL_CHUNK");

        QCOMPARE(status, SyncFileItem::Success);
        QCOMPARE(mostInFlight, expectedInFlight);
        QCOMPARE(fixture.tree().find(QStringLiteral("big.bin"))->content, content);
        // Five chunks of 1000 bytes and one of 500.
        QCOMPARE(fixture.handler().requests("PUT").size(), 6);
        QCOMPARE(fixture.handler().requestLog().constLast().verb, QByteArray("MOVE"));
    }

    // The checksum is read while the chunks go out; a file that changes meanwhile is not
    // assembled under a checksum of other content.
    void testChecksumWhileSending()
    {
        UploadFixture fixture;
        setUp(fixture);
        const QByteArray content = patterned(2500);
        fixture.writeFile(QStringLiteral("big.bin"), content, 1700000000);
        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))}),
                 SyncFileItem::Success);
        const QByteArray header
            = "SHA1:" + QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
        QCOMPARE(fixture.handler().requests("MOVE").first().header("TL-Checksum"), header);
        SyncJournalFileRecord record;
        QVERIFY(fixture.journal->getFileRecord(QStringLiteral("big.bin"), &record));
        // The journal keeps the same checksum the MOVE carried, algorithm name included.
        QCOMPARE(record._checksumHeader, header);

        // The upload info holds the checksum before the MOVE: a lost answer to it is
        // recognised by the next run.
        UploadFixture second;
        setUp(second);
        second.writeFile(QStringLiteral("big.bin"), content, 1700000000);
        QByteArray storedBeforeMove;
        second.handler().setRequestHook(
            [&](const FakeRequest &request) -> std::optional<FakeResponse> {
                // The hook sees the MOVE before the server handles it, so this reads the journal
                // as it would stand if the answer were lost.
                if (request.verb == "MOVE")
                    storedBeforeMove
                        = second.journal->getUploadInfo(QStringLiteral("big.bin"))._contentChecksum;
                return std::nullopt;
            });
        QCOMPARE(second.run({second.uploadItem(QStringLiteral("big.bin"))}), SyncFileItem::Success);
        QCOMPARE(storedBeforeMove, header);
    }

    void testResumeStartsOver_data()
    {
        QTest::addColumn<int>("case_");
        QTest::newRow("chunks add up to more than the file") << 0;
        QTest::newRow("the file changed since") << 1;
        QTest::newRow("the folder is gone") << 2;
        QTest::newRow("a stale chunk cannot be deleted") << 3;
    }

    void testResumeStartsOver()
    {
        // In each case the earlier transfer must be given up and the whole file sent into a folder
        // with another id. Case 0 has two chunks of 1500 bytes, 3000 against the file's 2500. In
        // case 3 chunk 3 has 10 bytes instead of 500, and its DELETE fails, so the old folder
        // can't be put right.
        QFETCH(int, case_);
        UploadFixture fixture;
        setUp(fixture);
        const QByteArray content = patterned(2500);
        QMap<int, QByteArray> chunks{{1, content.left(1000)}};
        if (case_ == 0)
            chunks = {{1, QByteArray(1500, 'x')}, {2, QByteArray(1500, 'y')}};
        if (case_ == 3)
            chunks.insert(3, QByteArray(10, 'z'));
        const uint id = prepareEarlierTransfer(fixture, QStringLiteral("big.bin"), content, chunks);
        // The file is written anew after the journal entry was made: same size and content, only
        // the time differs, by 500 seconds.
        if (case_ == 1)
            fixture.writeFile(QStringLiteral("big.bin"), content, 1700000500);
        if (case_ == 2)
            fixture.uploads().uploadTree().remove(QString::number(id));
        if (case_ == 3)
            fixture.handler().injectError("DELETE",
                                          uploadsPath(fixture, id, QStringLiteral("00003")), 500);

        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))}),
                 SyncFileItem::Success);
        QCOMPARE(fixture.tree().find(QStringLiteral("big.bin"))->content, content);
        const auto mkcols = fixture.handler().requests("MKCOL");
        QCOMPARE(mkcols.size(), 1);
        QVERIFY(mkcols.first().path != uploadsPath(fixture, id));
        // All three chunks go up, although the old folder held a right first chunk in cases 1 and
        // 3: nothing is carried over into the new folder.
        QCOMPARE(fixture.handler().requests("PUT").size(), 3);
        // Case 2 has no folder left to remove, and for case 3 the test leaves open what becomes of
        // it.
        if (case_ == 0 || case_ == 1) {
            // The old folder is removed.
            QCOMPARE(fixture.handler().requests("DELETE", uploadsPath(fixture, id)).size(), 1);
            QVERIFY(!fixture.uploads().uploadTree().exists(QString::number(id)));
        }
    }

    void testStaleChunkAlreadyGone()
    {
        UploadFixture fixture;
        setUp(fixture);
        const QByteArray content = patterned(2500);
        const uint id = prepareEarlierTransfer(fixture, QStringLiteral("big.bin"), content,
                                               {{1, content.left(1000)}, {3, QByteArray(5, 'z')}});
        // A 500 on the DELETE of a stale chunk makes the transfer start over in
        // testResumeStartsOver(); a 404 does not, as the chunk is out of the way either way.
        fixture.handler().injectError("DELETE", uploadsPath(fixture, id, QStringLiteral("00003")),
                                      404);
        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))}),
                 SyncFileItem::Success);
        // A chunk that is gone counts as deleted: the transfer goes on.
        QVERIFY(fixture.handler().requests("MKCOL").isEmpty());
        // The transfer goes on in the old folder with chunk 2, the first one missing there; chunk
        // 1 is not sent again.
        QCOMPARE(fixture.handler().requests("PUT").first().path,
                 uploadsPath(fixture, id, QStringLiteral("00002")));
        QCOMPARE(fixture.tree().find(QStringLiteral("big.bin"))->content, content);
    }

    void testMoveAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArrayList>("headers");
        QTest::addColumn<QString>("error");
        QTest::newRow("no file id") << 201 << QByteArrayList{"ETag", "\"e\""}
                                    << QStringLiteral("Missing File ID from server");
        QTest::newRow("no ETag") << 201 << QByteArrayList{"TL-FileID", "00000001x"}
                                 << QStringLiteral("Missing ETag from server");
        QTest::newRow("202 without location")
            << 202 << QByteArrayList{} << QStringLiteral("Poll URL missing");
        // 200 is an error even with a file id and an ETag: the status is judged on its own.
        QTest::newRow("200") << 200 << QByteArrayList{"TL-FileID", "1", "ETag", "\"e\""}
                             << QStringLiteral("Unexpected return code from server (200)");
    }

    void testMoveAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArrayList, headers);
        QFETCH(QString, error);
        UploadFixture fixture;
        setUp(fixture);
        fixture.writeFile(QStringLiteral("big.bin"), patterned(1500), 1700000000);
        FaultInjection answer;
        answer.verb = "MOVE";
        FakeResponse response(status);
        // The list holds names and values in turn, so the loop takes two at a time; with an empty
        // list the response gets no headers here.
        for (int i = 0; i + 1 < headers.size(); i += 2)
            response.setHeader(headers.at(i), headers.at(i + 1));
        answer.response = response;
        fixture.handler().inject(answer);

        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))}),
                 SyncFileItem::NormalError);
        QCOMPARE(fixture.completedItem(QStringLiteral("big.bin"))->_errorString, error);
        SyncJournalFileRecord record;
        // A failed upload may leave either no record or an invalid one; a valid record would make
        // the file look synchronised with a version the client could not confirm.
        QVERIFY(!fixture.journal->getFileRecord(QStringLiteral("big.bin"), &record)
                || !record.isValid());
        // The transfer can resume: its info stays.
        QVERIFY(fixture.journal->getUploadInfo(QStringLiteral("big.bin"))._valid);
    }

    void testMkColRefused()
    {
        UploadFixture fixture;
        setUp(fixture);
        // The file has 1500 bytes and the quota is 1000. The MKCOL names the total length, so the
        // refusal, a 507, comes before a single chunk is sent.
        fixture.uploads().setQuota({}, 1000);
        fixture.writeFile(QStringLiteral("big.bin"), patterned(1500), 1700000000);
        QVERIFY(fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))})
                != SyncFileItem::Success);
        const auto item = fixture.completedItem(QStringLiteral("big.bin"));
        QCOMPARE(item->_httpErrorCode, quint16(507));
        QVERIFY(fixture.handler().requests("PUT").isEmpty());
    }

    void testLocalFileChanges_data()
    {
        QTest::addColumn<QString>("chunk");
        QTest::newRow("after the first chunk") << QStringLiteral("00001");
        // The chunks hold old and new bytes: the server must not assemble them.
        QTest::newRow("while the last chunk goes up") << QStringLiteral("00003");
    }

    void testLocalFileChanges()
    {
        QFETCH(QString, chunk);
        UploadFixture fixture;
        setUp(fixture);
        fixture.writeFile(QStringLiteral("big.bin"), patterned(2500), 1700000000);
        fixture.handler().setRequestHook(
            [&](const FakeRequest &request) -> std::optional<FakeResponse> {
                // The file changes as soon as the chunk arrives: 100 bytes longer and 100 seconds
                // newer than its item says. After chunk 1 there are chunks left to send; with
                // chunk 3 all of the 2500 bytes are out, and only a check before the MOVE can
                // notice.
                if (request.verb == "PUT" && request.path().endsWith(chunk))
                    fixture.writeFile(QStringLiteral("big.bin"), patterned(2600), 1700000100);
                return std::nullopt;
            });
        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))}),
                 SyncFileItem::SoftError);
        QCOMPARE(fixture.completedItem(QStringLiteral("big.bin"))->_errorString,
                 QStringLiteral("Local file changed during sync."));
        // The soft error comes with a request for another sync, which can take the file in its new
        // state.
        QVERIFY(fixture.anotherSyncNeeded);
        QVERIFY(fixture.handler().requests("MOVE").isEmpty());
        QVERIFY(!fixture.tree().exists(QStringLiteral("big.bin")));
    }

    void testTokenLockCondition()
    {
        UploadFixture fixture;
        setUp(fixture);
        fixture.writeFile(QStringLiteral("big.bin"), patterned(1500), 1700000000);
        auto &existing = fixture.tree().insertFile(QStringLiteral("big.bin"), QByteArray("old"));
        existing.etag = "e1";
        // The lock on the server and the one in the item carry the same token, as if discovery had
        // found the lock before the run.
        existing.lock.locked = true;
        existing.lock.ownerType = ServerLock::TokenLock;
        existing.lock.token = QStringLiteral("tok-1");
        auto item = fixture.uploadItem(QStringLiteral("big.bin"), "e1");
        item->_locked = SyncFileItem::LockedItem;
        item->_lockOwnerType = SyncFileItem::TokenLock;
        item->_lockToken = QStringLiteral("tok-1");

        QCOMPARE(fixture.run({item}), SyncFileItem::Success);
        const auto move = fixture.handler().requests("MOVE").first();
        // The lock token takes the place of the ETag as the condition, although the item has "e1".
        // The destination is named by its full URL here, whereas the ETag condition in
        // testNewUpload() has the path alone.
        QCOMPARE(move.header("If"),
                 "<" + fixture.account->davUrl().toString().toUtf8()
                     + "big.bin> (<opaquelocktoken:tok-1>)");
    }

    void testAsynchronousAbortSparesTheMove()
    {
        UploadFixture fixture;
        setUp(fixture);
        fixture.writeFile(QStringLiteral("big.bin"), patterned(1500), 1700000000);
        FaultInjection slowMove;
        slowMove.verb = "MOVE";
        // The abort comes 50 ms after the MOVE's arrival and the answer after 300, so the abort
        // falls while the MOVE is under way.
        slowMove.delayMs = 300;
        fixture.handler().inject(slowMove);
        bool aborted = false;
        fixture.handler().setRequestHook(
            [&](const FakeRequest &request) -> std::optional<FakeResponse> {
                if (request.verb == "MOVE" && !aborted) {
                    aborted = true;
                    QTimer::singleShot(50, fixture.propagator.get(),
                                       [&] { fixture.propagator->abort(); });
                }
                return std::nullopt;
            });
        // The run's status is not checked: what counts is that the abort happened and that the
        // file is there in spite of it.
        fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))});
        QVERIFY(aborted);
        // The MOVE was not cancelled: the server has the file.
        QVERIFY(fixture.tree().exists(QStringLiteral("big.bin")));
    }

    void testChunkSizeAdaptation_data()
    {
        QTest::addColumn<qint64>("previous");
        QTest::addColumn<qint64>("chunk");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<qint64>("minimum");
        QTest::addColumn<qint64>("maximum");
        QTest::addColumn<qint64>("expected");
        // The expected values fit this arithmetic: scale the chunk to what would take the target
        // time, with 1 ms added to the elapsed time, and take the mean with the previous size.
        // Here 100000000 * 60000 / 10001 is 599940005, and the mean with 100000000, rounded down,
        // is 349970002.
        QTest::newRow("faster than the target")
            << qint64(100000000) << qint64(100000000) << qint64(10000) << qint64(60000)
            << qint64(5000000) << qint64(5000000000) << qint64(349970002);
        // 29999 + 1 ms is exactly half the target, so the chunk scales to 200000000 and the mean
        // is 150000000.
        QTest::newRow("half the target")
            << qint64(100000000) << qint64(100000000) << qint64(29999) << qint64(60000)
            << qint64(5000000) << qint64(5000000000) << qint64(150000000);
        // 4000000000 * 60000 is 2.4e14, far past 32 bits, and the mean lies above the maximum,
        // which is the result.
        QTest::newRow("capped") << qint64(4000000000) << qint64(4000000000) << qint64(10)
                                << qint64(60000) << qint64(5000000) << qint64(5000000000)
                                << qint64(5000000000);
        // The mean, about 3 billion, is first held down to the maximum of 1000000 and then raised
        // to the minimum of 9000000. In the other order the result would be 1000000.
        QTest::newRow("crossed bounds: the minimum wins")
            << qint64(100000000) << qint64(100000000) << qint64(1000) << qint64(60000)
            << qint64(9000000) << qint64(1000000) << qint64(9000000);
    }

    void testChunkSizeAdaptation()
    {
        QFETCH(qint64, previous);
        QFETCH(qint64, chunk);
        QFETCH(qint64, elapsed);
        QFETCH(qint64, target);
        QFETCH(qint64, minimum);
        QFETCH(qint64, maximum);
        QFETCH(qint64, expected);
        QCOMPARE(PropagateUploadFileNG::adaptedChunkSize(previous, chunk, elapsed, target, minimum,
                                                         maximum),
                 expected);
    }

    void testChunkSizeCarriesOverWithinTheRun()
    {
        UploadFixture fixture;
        setUp(fixture);
        // Overrides the zero from setUp(), so the size adapts. A chunk of 1000 bytes in process
        // takes next to nothing of the 60 seconds, which pushes the next size far up.
        fixture.options._targetChunkUploadDuration = std::chrono::milliseconds(60000);
        fixture.writeFile(QStringLiteral("big.bin"), patterned(3000), 1700000000);
        fixture.writeFile(QStringLiteral("second.bin"), patterned(3000), 1700000000);
        // One transfer at a time, so that the second one starts after the first has measured.
        fixture.options._parallelNetworkJobs = 1;
        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("big.bin")),
                              fixture.uploadItem(QStringLiteral("second.bin"))}),
                 SyncFileItem::Success);
        // A fast chunk raises the size at least to the minimum chunk size. A transfer keeps
        // the size it began with (its chunks' places depend on it); the size stays with the
        // propagator, and the next chunked upload sends its file in one chunk.
        QCOMPARE(fixture.handler().requests("PUT").size(), 4);
        QCOMPARE(fixture.handler().requests("PUT").constLast().bodySize(), qint64(3000));
        QVERIFY(fixture.propagator->_chunkSize >= fixture.options.minChunkSize());
        QCOMPARE(fixture.tree().find(QStringLiteral("big.bin"))->content, patterned(3000));
        QCOMPARE(fixture.tree().find(QStringLiteral("second.bin"))->content, patterned(3000));
    }

    // The server side of an upload folder: chunks that name their offset are put together as
    // they arrive, in whatever order, also when one is replaced; over HTTP they go from the
    // socket straight into place, and a refused request never writes over a placed chunk nor
    // takes a region for good. The MOVE checks the result against the client's checksum and
    // fails without losing anything, so that it can come again. Chunks without an offset are
    // put together by their numbers.
    void testServerPutsChunksTogether_data()
    {
        QTest::addColumn<bool>("withOffsets");
        QTest::addColumn<bool>("overHttp");
        QTest::newRow("with offsets") << true << false;
        QTest::newRow("without offsets") << false << false;
        QTest::newRow("over HTTP, with offsets") << true << true;
        QTest::newRow("over HTTP, without offsets") << false << true;
    }

    void testServerPutsChunksTogether()
    {
        QFETCH(bool, withOffsets);
        QFETCH(bool, overHttp);
        UploadFixture fixture(overHttp ? UploadFixture::Transport::Loopback
                                       : UploadFixture::Transport::InProcess);
        const QByteArray content = patterned(2500);
        const QString folder = uploadsPath(fixture, 77);
        const QByteArray target = fixture.handler().davPath(QStringLiteral("put.bin")).toUtf8();
        QNetworkAccessManager manager;
        // Sends one request, straight to the handler or over HTTP, and returns the status alone,
        // so the checks below are the same for both ways. A request that gets no answer within 10
        // seconds gives 0, which no check expects.
        const auto send
            = [&](const QByteArray &verb, const QString &path, const QByteArray &body,
                  const HeaderList &headers, const QByteArray &login = QByteArray("admin:admin")) {
                  HeaderList all = headers;
                  all.append({"Authorization", "Basic " + login.toBase64()});
                  if (!overHttp) {
                      FakeRequest request;
                      request.verb = verb;
                      request.url = QUrl(QStringLiteral("http://tavrel.test") + path);
                      request.headers = all;
                      request.body = body;
                      return fixture.handler().handle(request).status;
                  }
                  QNetworkRequest request(QUrl(fixture.account->url().toString() + path));
                  for (const auto &header : all)
                      request.setRawHeader(header.first, header.second);
                  QNetworkReply *reply = manager.sendCustomRequest(request, verb, body);
                  QSignalSpy finished(reply, &QNetworkReply::finished);
                  // isFinished() is asked first, since the spy would miss a signal emitted before
                  // it was made.
                  if (!reply->isFinished() && !finished.wait(10000))
                      return 0;
                  reply->deleteLater();
                  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
              };
        const auto chunk = [&](int number, const QByteArray &body,
                               const QByteArray &login = QByteArray("admin:admin")) {
            HeaderList headers;
            // Without the offset the server has only the number in the chunk's name to go by.
            if (withOffsets)
                headers.append({"TL-Chunk-Offset", QByteArray::number((number - 1) * 1000)});
            return send("PUT", folder + QLatin1Char('/') + PropagateUploadFileNG::chunkName(number),
                        body, headers, login);
        };
        const QByteArray sha1
            = "SHA1:" + QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
        const auto move = [&](const QByteArray &checksum) {
            return send(
                "MOVE", folder + QStringLiteral("/.file"), {},
                {{"Destination", target}, {"TL-Total-Length", "2500"}, {"TL-Checksum", checksum}});
        };

        QCOMPARE(send("MKCOL", folder, {}, {{"TL-Total-Length", "2500"}}), 201);
        // The last chunk goes first, so the place of a chunk can't follow from its order of
        // arrival.
        QCOMPARE(chunk(3, content.mid(2000)), 201);
        // Refused into a free region, and into a placed one.
        QCOMPARE(chunk(1, QByteArray(1000, '!'), "admin:wrong"), 401);
        QCOMPARE(chunk(3, QByteArray(500, '!'), "admin:wrong"), 401);
        QCOMPARE(chunk(2, QByteArray(1000, '?')), 201);
        QCOMPARE(chunk(1, content.left(1000)), 201);
        // The wrong second chunk goes, and the right one takes its place.
        QCOMPARE(send("DELETE", folder + QStringLiteral("/00002"), {}, {}), 204);
        QCOMPARE(chunk(2, content.mid(1000, 1000)), 201);
        // The listing shows every chunk with its size.
        const ServerTree &uploads = fixture.uploads().uploadTree();
        QCOMPARE(uploads.children(QStringLiteral("77")).size(), 3);
        // size() has to be the chunk's length also where its content is empty, because a resuming
        // client decides by the listed sizes which chunks to keep.
        QCOMPARE(uploads.find(QStringLiteral("77/00003"))->size(), qint64(500));
        // Put in place on arrival, a chunk keeps no bytes of its own.
        QCOMPARE(uploads.find(QStringLiteral("77/00003"))->content.isEmpty(), withOffsets);
        // Over HTTP no request held the bytes of a chunk it placed: they went straight from
        // the socket into place.
        for (const auto &put : fixture.handler().requests("PUT")) {
            // bodySize() counts the bytes that came, while body may be empty; the two differ for
            // chunks that went straight into place. Requests refused with 401 are not held to the
            // second check.
            QVERIFY(put.bodySize() > 0);
            if (put.status == 201)
                QCOMPARE(put.body.isEmpty(), overHttp && withOffsets);
        }

        // The refused MOVE keeps the chunks and makes no file, so the same folder serves the right
        // MOVE after it.
        QCOMPARE(move("SHA1:0000000000000000000000000000000000000000"), 400);
        QVERIFY(!fixture.tree().exists(QStringLiteral("put.bin")));
        QCOMPARE(move(sha1), 201);
        QCOMPARE(fixture.tree().find(QStringLiteral("put.bin"))->content, content);
        QVERIFY(!uploads.exists(QStringLiteral("77")));
    }

    // The server hashes a file's chunks on a worker while they arrive: a MOVE right after the
    // last chunk still checks every byte, and a chunk the worker has gone over already that is
    // then put anew counts with its new bytes. Chunks large enough for the worker to lag.
    void testServerChecksumOffItsThread_data()
    {
        QTest::addColumn<bool>("replaceFirst");
        QTest::newRow("in order") << false;
        QTest::newRow("first chunk replaced") << true;
    }

    void testServerChecksumOffItsThread()
    {
        QFETCH(bool, replaceFirst);
        UploadFixture fixture;
        // Three chunks of 8 MiB make 24 MiB. The requests go to the handler directly, so setUp()
        // with its chunk size isn't needed.
        constexpr int chunkSize = 8 * 1024 * 1024;
        const QByteArray content = patterned(3 * chunkSize);
        const QString folder = uploadsPath(fixture, 78);
        const QByteArray target = fixture.handler().davPath(QStringLiteral("big.bin")).toUtf8();
        const auto send = [&](const QByteArray &verb, const QString &path, const QByteArray &body,
                              HeaderList headers) {
            headers.append({"Authorization", "Basic " + QByteArray("admin:admin").toBase64()});
            FakeRequest request;
            request.verb = verb;
            request.url = QUrl(QStringLiteral("http://tavrel.test") + path);
            request.headers = headers;
            request.body = body;
            return fixture.handler().handle(request).status;
        };
        const auto chunk = [&](int number, const QByteArray &body) {
            return send("PUT", folder + QLatin1Char('/') + PropagateUploadFileNG::chunkName(number),
                        body, {{"TL-Chunk-Offset", QByteArray::number((number - 1) * chunkSize)}});
        };
        // Takes the bytes the checksum is made of, which lets a test claim other content than it
        // sent.
        const auto move = [&](const QByteArray &of) {
            const QByteArray sha1
                = "SHA1:" + QCryptographicHash::hash(of, QCryptographicHash::Sha1).toHex();
            return send("MOVE", folder + QStringLiteral("/.file"), {},
                        {{"Destination", target},
                         {"TL-Total-Length", QByteArray::number(content.size())},
                         {"TL-Checksum", sha1}});
        };

        QCOMPARE(
            send("MKCOL", folder, {}, {{"TL-Total-Length", QByteArray::number(content.size())}}),
            201);
        QByteArray expected = content;
        // Chunk 1 goes up with 'x' and then chunk 2, which gives the worker a chance to get past
        // chunk 1. The loop below puts both again, chunk 1 now with 'y', so a checksum that kept
        // the old bytes would not match.
        if (replaceFirst) {
            QCOMPARE(chunk(1, QByteArray(chunkSize, 'x')), 201);
            QCOMPARE(chunk(2, content.mid(chunkSize, chunkSize)), 201);
            expected.replace(0, chunkSize, QByteArray(chunkSize, 'y'));
        }
        // A chunk put anew is answered 204.
        for (int number = 1; number <= 3; ++number)
            QCOMPARE(chunk(number, expected.mid((number - 1) * chunkSize, chunkSize)) / 100, 2);
        // A refused MOVE leaves the checksum to be computed anew by the next one: the first
        // MOVE of a replaced chunk's folder must be right at once.
        if (!replaceFirst)
            QCOMPARE(move(QByteArray(content).replace(5, 1, "!")), 400);
        QCOMPARE(move(expected), 201);
        QCOMPARE(fixture.tree().find(QStringLiteral("big.bin"))->content, expected);
    }

    // Chunks sent from threads of their own over HTTP end exactly as chunks sent from this
    // thread: the same requests, the same outcome for the item, the same file on the server.
    void testChunksFromThreadsOfTheirOwn_data()
    {
        QTest::addColumn<int>("failingStatus");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("all accepted") << 0 << false;
        QTest::newRow("second chunk refused (500)") << 500 << false;
        QTest::newRow("second chunk without room (507)") << 507 << false;
        QTest::newRow("second chunk login refused (401)") << 401 << false;
        QTest::newRow("connection dropped during the second chunk") << 0 << true;
    }

    void testChunksFromThreadsOfTheirOwn()
    {
        QFETCH(int, failingStatus);
        QFETCH(bool, dropped);
        // laneMinimumBytes is shared by the whole program, and the checks can return early, so a
        // scope guard puts the old value back on each way out.
        const qint64 defaultMinimum = PUTFileJob::laneMinimumBytes;
        const auto restore
            = qScopeGuard([defaultMinimum] { PUTFileJob::laneMinimumBytes = defaultMinimum; });
        // What a run leaves behind, with ports and random ids taken out, so that two runs can be
        // compared field by field.
        struct Outcome
        {
            SyncFileItem::Status status;
            QString error;
            int httpErrorCode;
            QStringList requests;
            QByteArray onServer;
            int connections;
        };
        const auto upload = [&](bool lanes, Outcome &outcome) {
            // With a minimum of 1 byte each chunk of this file is large enough for a thread of its
            // own; with the largest qint64 none is.
            PUTFileJob::laneMinimumBytes = lanes ? 1 : std::numeric_limits<qint64>::max();
            UploadFixture fixture(UploadFixture::Transport::Loopback);
            setUp(fixture);
            const QByteArray content = patterned(5500);
            fixture.writeFile(QStringLiteral("big.bin"), content, 1700000000);
            if (failingStatus != 0 || dropped) {
                FaultInjection fault;
                fault.verb = "PUT";
                // The pattern is tied to the end of the path, so only chunk 2 is hit.
                fault.path = QRegularExpression(QStringLiteral("/00002$"));
                if (dropped) {
                    fault.drop = FakeResponse::Drop::BeforeHeaders;
                } else {
                    FakeResponse response;
                    response.status = failingStatus;
                    fault.response = response;
                }
                fixture.handler().inject(fault);
            }
            const int connectionsBefore = fixture.server()->connectionCount();
            outcome.status = fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))});
            const auto item = fixture.completedItem(QStringLiteral("big.bin"));
            // Without the port and the transfer's random id.
            outcome.error = item ? item->_errorString : QString();
            // Each fixture listens on a port of its own and each transfer has its own id; either
            // would make equal error texts differ between the two runs.
            outcome.error.replace(QRegularExpression(QStringLiteral(":\\d+/")),
                                  QStringLiteral(":port/"));
            outcome.error.replace(QRegularExpression(QStringLiteral("/\\d+/")),
                                  QStringLiteral("/id/"));
            outcome.httpErrorCode = item ? item->_httpErrorCode : -1;
            // Without the transfer's random id.
            for (const QString &request : verbsAndNames(fixture.handler().requestLog()))
                outcome.requests.append(request.startsWith("MKCOL") ? QString("MKCOL") : request);
            // Parallel chunks arrive in any order, so the lists are sorted before they are
            // compared.
            std::sort(outcome.requests.begin(), outcome.requests.end());
            const auto *file = fixture.tree().find(QStringLiteral("big.bin"));
            outcome.onServer = file ? file->content : QByteArray();
            outcome.connections = fixture.server()->connectionCount() - connectionsBefore;
            // A QCOMPARE that fails in this lambda returns from the lambda only; the caller asks
            // currentTestFailed() before it goes on.
            if (failingStatus == 0 && !dropped) {
                QCOMPARE(outcome.onServer, content);
                const QByteArray header
                    = "SHA1:" + QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
                QCOMPARE(fixture.handler().requests("MOVE").first().header("TL-Checksum"), header);
                // The same headers are asked of the PUTs in both runs, so a request sent from a
                // lane has to carry them too.
                for (const auto &put : fixture.handler().requests("PUT")) {
                    QVERIFY(!put.header("X-Request-ID").isEmpty());
                    QVERIFY(put.header("User-Agent").startsWith("Mozilla/5.0"));
                }
            }
        };
        Outcome here;
        Outcome inLanes;
        upload(false, here);
        if (!QTest::currentTestFailed())
            upload(true, inLanes);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(inLanes.status, here.status);
        QCOMPARE(inLanes.error, here.error);
        QCOMPARE(inLanes.httpErrorCode, here.httpErrorCode);
        // Which chunks went before a refusal ended the transfer depends on timing.
        if (here.status == SyncFileItem::Success)
            QCOMPARE(inLanes.requests, here.requests);
        QCOMPARE(inLanes.requests.contains("MOVE .file"), here.requests.contains("MOVE .file"));
        QCOMPARE(inLanes.onServer, here.onServer);
        // Every chunk of the lanes came on a connection of its own.
        const auto puts = std::count_if(inLanes.requests.cbegin(), inLanes.requests.cend(),
                                        [](const QString &r) { return r.startsWith("PUT"); });
        // Other requests of the run may open connections as well, so the number of PUTs is a lower
        // bound.
        QVERIFY2(inLanes.connections >= puts, qPrintable(QString::number(inLanes.connections)));
        // After a refusal the lanes may have sent fewer chunks than the run without them.
        if (here.status == SyncFileItem::Success)
            QVERIFY(here.connections < inLanes.connections);
    }

    // An abort ends chunks in flight in their threads at once; nothing is assembled.
    void testAbortEndsChunksInTheirThreads()
    {
        const qint64 defaultMinimum = PUTFileJob::laneMinimumBytes;
        PUTFileJob::laneMinimumBytes = 1;
        const auto restore
            = qScopeGuard([defaultMinimum] { PUTFileJob::laneMinimumBytes = defaultMinimum; });
        UploadFixture fixture(UploadFixture::Transport::Loopback);
        setUp(fixture);
        fixture.writeFile(QStringLiteral("big.bin"), patterned(5500), 1700000000);
        FaultInjection slowChunks;
        slowChunks.verb = "PUT";
        // Each answer is held back 5 seconds, and the run has to be over within 4: an abort that
        // waited for the answers would miss that. The abort itself comes 50 ms after the first
        // PUT.
        slowChunks.delayMs = 5000;
        fixture.handler().inject(slowChunks);
        fixture.abortAtFirstRequest("PUT");
        QElapsedTimer clock;
        clock.start();
        const auto status = fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))});
        QVERIFY(fixture.abortedAtRequest);
        QVERIFY(status != SyncFileItem::Success);
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(fixture.handler().requests("MOVE").isEmpty());
        QVERIFY(!fixture.tree().exists(QStringLiteral("big.bin")));
    }

    void testChunkNames()
    {
        // Numbers are filled up with zeros to five digits, and longer ones are not cut. From
        // 100000 on the names no longer sort like their numbers: "123456" comes before "99999".
        QCOMPARE(PropagateUploadFileNG::chunkName(1), QStringLiteral("00001"));
        QCOMPARE(PropagateUploadFileNG::chunkName(123456), QStringLiteral("123456"));
    }
};

QTEST_GUILESS_MAIN(TestUploadNG)
#include "testuploadng.moc"
