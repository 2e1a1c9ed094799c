// Single PUTs and the numbered-chunk upload, with what all uploads share: headers, checksums,
// the change checks, quota, precondition and reset-worthy errors, and the journal records.
#include "base/filesystem.h"
#include "checksums.h"
#include "network/abstractnetworkjob.h"
#include "propagation/propagateupload.h"
#include "testuploadfixture.h"
#include "testutils.h"
#include "transfers/putfilejob.h"
#include "utility.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace ZAV;
using namespace FakeServer;

// Nearly all tests follow one path: build an UploadFixture, set what its server announces, refresh
// the capabilities, write local files and run upload items through the propagator. They then
// compare the requests the server logged, the server's tree, the completed item and the journal.
// The server switches are set before refreshCapabilities() in these tests, and the size of the
// first chunk after it. Some tests start a job by hand on the propagator of an empty run, to
// choose its arguments or to act while it works. Static limits and the environment are shared by
// the whole process, so tests that change them put them back.
class TestUploadV1 : public QObject
{
    Q_OBJECT

private:
    // Gives the digest as lower-case hex, the spelling that follows "SHA1:" in the checksum header
    // and in the journal. Empty data also has a digest of 40 digits.
    static QByteArray sha1(const QByteArray &data)
    {
        return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
    }

    // The list is a copy of the log, so later requests do not change it. Callers use its last
    // entry as the latest PUT; clearRequestLog() on the handler limits it to what comes
    // afterwards.
    static QList<LoggedRequest> puts(UploadFixture &fixture)
    {
        return fixture.handler().requests("PUT");
    }

private slots:
    void testSinglePutHeadersAndJournal()
    {
        UploadFixture fixture;
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.refreshCapabilities();
        const QByteArray content = "hello upload";
        // One value in whole seconds is followed through the request header, the server's tree and
        // the journal. A fraction could not survive the trip through the header, which carries the
        // plain number.
        const qint64 mtime = 1700000000;
        fixture.writeFile(QStringLiteral("dir/a.txt"), content, mtime);
        // The run below gets the item of the file alone, so the parent folder has to be on the
        // server beforehand.
        fixture.tree().mkdir(QStringLiteral("dir"));

        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("dir/a.txt"))}),
                 SyncFileItem::Success);

        const auto requests = puts(fixture);
        QCOMPARE(requests.size(), 1);
        const auto &put = requests.first();
        QCOMPARE(put.path, fixture.handler().davPath(QStringLiteral("dir/a.txt")));
        QCOMPARE(put.header("Content-Type"), QByteArray("application/octet-stream"));
        QCOMPARE(put.header("X-TL-Mtime"), QByteArray::number(mtime));
        QCOMPARE(put.header("TL-Checksum"), "SHA1:" + sha1(content));
        // uploadItem() was given no etag here, so there is no known server version to make the
        // request depend on.
        QVERIFY(!put.hasHeader("If-Match"));
        QVERIFY(!put.hasHeader("TL-Chunked"));
        QCOMPARE(put.body, content);

        const ServerItem *file = fixture.tree().find(QStringLiteral("dir/a.txt"));
        QVERIFY(file);
        QCOMPARE(file->content, content);
        QCOMPARE(file->mtime, mtime);

        SyncJournalFileRecord record;
        QVERIFY(fixture.journal->getFileRecord(QStringLiteral("dir/a.txt"), &record));
        QVERIFY(record.isValid());
        // The etag and the file id are compared with the server's own entry: the next discovery
        // can only recognise the file as unchanged if the journal holds the server's values.
        QCOMPARE(record._etag, file->etag);
        QCOMPARE(record._fileId, file->id);
        QCOMPARE(record._modtime, mtime);
        QCOMPARE(record._fileSize, qint64(content.size()));
        QCOMPARE(record._checksumHeader, "SHA1:" + sha1(content));
        // The upload info is gone after success.
        QVERIFY(!fixture.journal->getUploadInfo(QStringLiteral("dir/a.txt"))._valid);
    }

    void testEmptyFile()
    {
        UploadFixture fixture;
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.refreshCapabilities();
        fixture.writeFile(QStringLiteral("empty"), QByteArray());
        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("empty"))}), SyncFileItem::Success);
        const auto put = puts(fixture).constFirst();
        QCOMPARE(put.bodySize(), qint64(0));
        QVERIFY(!put.hasHeader("TL-Chunked"));
        // A file without content still carries a checksum, the digest of zero bytes, and still
        // needs one request to exist on the server.
        QCOMPARE(put.header("TL-Checksum"), "SHA1:" + sha1(QByteArray()));
        QCOMPARE(fixture.tree().find(QStringLiteral("empty"))->size(), qint64(0));
    }

    void testIfMatch_data()
    {
        // Each row leads to one PUT for a file that the server already holds under the etag e1. An
        // empty expected value means that header() must give nothing for that condition.
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<int>("instruction");
        QTest::addColumn<bool>("deleteExisting");
        QTest::addColumn<QByteArray>("expected");
        // A new file does not replace one that appeared on the server since discovery.
        QTest::addColumn<QByteArray>("expectedIfNoneMatch");

        // The item keeps the etag bare, as e1, while the header carries it in double quotes, as
        // HTTP spells entity tags.
        QTest::newRow("changed file") << QByteArray("e1") << int(TARVO_INSTRUCTION_SYNC) << false
                                      << QByteArray("\"e1\"") << QByteArray();
        // The placeholder is not the tag of any server version. Sent as a condition it could not
        // match e1, and the server would refuse the upload; the row expects no condition instead.
        QTest::newRow("placeholder etag") << QByteArray("empty_etag") << int(TARVO_INSTRUCTION_SYNC)
                                          << false << QByteArray() << QByteArray();
        // The instruction decides here, not the etag: although e1 is the server's current tag, a
        // new item asks with "*" that nothing exists at the path. Since a.txt does exist, the
        // server refuses.
        QTest::newRow("new file") << QByteArray("e1") << int(TARVO_INSTRUCTION_NEW) << false
                                  << QByteArray() << QByteArray("*");
        // With deleteExisting the old item is removed first. After that no version is left for
        // If-Match to name, so the PUT goes without a condition.
        QTest::newRow("type change") << QByteArray("e1") << int(TARVO_INSTRUCTION_TYPE_CHANGE)
                                     << true << QByteArray() << QByteArray();
        QTest::newRow("replaces the server item") << QByteArray("e1") << int(TARVO_INSTRUCTION_SYNC)
                                                  << true << QByteArray() << QByteArray();
    }

    void testIfMatch()
    {
        QFETCH(QByteArray, etag);
        QFETCH(int, instruction);
        QFETCH(bool, deleteExisting);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, expectedIfNoneMatch);

        UploadFixture fixture;
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.refreshCapabilities();
        fixture.writeFile(QStringLiteral("a.txt"), "new content");
        auto &existing = fixture.tree().insertFile(QStringLiteral("a.txt"), QByteArray("old"));
        existing.etag = "e1";

        // The job is created by hand because the deleteExisting argument has to be chosen. The
        // empty run below is what provides the propagator for it.
        auto item = fixture.uploadItem(QStringLiteral("a.txt"), etag);
        item->_instruction = SyncInstructions(instruction);
        fixture.startRun({});
        auto *job = fixture.propagator->createUploadJobFor(item, deleteExisting);
        // The spy is attached before the job starts, so it cannot miss the signal. The start goes
        // through invokeMethod() and, being on the same thread, is a direct call.
        QSignalSpy finished(job, &PropagatorJob::finished);
        QMetaObject::invokeMethod(job, &PropagateItemJob::start);
        QVERIFY(finished.wait());
        // Only a row that expects If-None-Match is refused, because a.txt is on the server in all
        // rows. A refusal is a soft error.
        const bool refused = !expectedIfNoneMatch.isEmpty();
        QCOMPARE(finished.first().first().value<SyncFileItem::Status>(),
                 refused ? SyncFileItem::SoftError : SyncFileItem::Success);

        const auto put = puts(fixture).constLast();
        QCOMPARE(put.header("If-Match"), expected);
        QCOMPARE(put.header("If-None-Match"), expectedIfNoneMatch);
        // The removal is a request of its own, so the log shows exactly one DELETE when it was
        // asked for and none otherwise.
        QCOMPARE(fixture.handler().requests("DELETE").size(), deleteExisting ? 1 : 0);
        QCOMPARE(fixture.tree().find(QStringLiteral("a.txt"))->content,
                 refused ? QByteArray("old") : QByteArray("new content"));
    }

    void testPreconditionFailed()
    {
        UploadFixture fixture;
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.refreshCapabilities();
        fixture.writeFile(QStringLiteral("d/a.txt"), "local");
        // The item is uploaded with the etag "stale" while the server has "current", so the
        // If-Match condition fails with 412 and the server's content must stay.
        fixture.tree().insertFile(QStringLiteral("d/a.txt"), QByteArray("server")).etag = "current";
        // The parent needs a valid record with an etag of its own before the run; otherwise there
        // would be nothing whose invalidation could be seen at the end.
        SyncJournalFileRecord folder;
        folder._path = "d";
        folder._etag = "folder-etag";
        folder._type = ItemTypeDirectory;
        QVERIFY(fixture.journal->setFileRecord(folder));

        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("d/a.txt"), "stale")}),
                 SyncFileItem::SoftError);
        QVERIFY(fixture.anotherSyncNeeded);
        QCOMPARE(fixture.completedItem(QStringLiteral("d/a.txt"))->_httpErrorCode, quint16(412));
        QCOMPARE(fixture.tree().find(QStringLiteral("d/a.txt"))->content, QByteArray("server"));
        // The next run lists the folder again.
        QVERIFY(fixture.journal->getFileRecord(QStringLiteral("d"), &folder));
        QCOMPARE(folder._etag, QByteArray("_invalid_"));
    }

    void testRepeatedErrorsResetChunkedTransfer()
    {
        UploadFixture fixture;
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.uploads().setChunkingNgAnnounced(false);
        fixture.refreshCapabilities();
        // With 1000 bytes per chunk the 2000 bytes make two chunks, numbered 0 and 1.
        fixture.options._initialChunkSize = 1000;
        fixture.writeFile(QStringLiteral("big.bin"), QByteArray(2000, 'x'), 1700000000);
        FaultInjection refuseLast;
        refuseLast.verb = "PUT";
        // Matches the second of two chunks only. The digits in the middle are the id of the
        // transfer, which the test cannot know in advance.
        refuseLast.path = QRegularExpression(QStringLiteral("-chunking-\\d+-2-1$"));
        refuseLast.response = FakeResponse(412);
        fixture.handler().inject(refuseLast);

        uint transferId = 0;
        // Run 1 sends chunks 0 and 1 and is refused at chunk 1, so the journal holds chunk 1 and
        // an error count of 1. Runs 2 and 3 resume at chunk 1 and raise the count to 2 and 3. Run
        // 4 is refused as well and drops the stored info. That makes 2 + 1 + 1 + 1 = 5 requests.
        for (int failure = 1; failure <= 4; ++failure) {
            // A soft error seen before counts as a normal one.
            QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))}),
                     failure == 1 ? SyncFileItem::SoftError : SyncFileItem::NormalError);
            const auto stored = fixture.journal->getUploadInfo(QStringLiteral("big.bin"));
            if (failure < 4) {
                QVERIFY(stored._valid);
                // The stored number is the index of the chunk to send next, so 1 means that chunk
                // 0 has arrived.
                QCOMPARE(stored._chunk, 1);
                QCOMPARE(stored._errorCount, failure);
                // Zero stands for "no id seen yet" in the first round. Later rounds must find the
                // same id, as the server could not join chunks that were sent under different
                // ones.
                QVERIFY(transferId == 0 || transferId == stored._transferid);
                transferId = stored._transferid;
            } else {
                // The fourth in a row: the next attempt starts a new transfer.
                QVERIFY(!stored._valid);
            }
        }
        // Only the first run sent the first chunk; the others resumed at the second.
        QCOMPARE(fixture.handler().requests("PUT").size(), 5);
    }

    void testQuotaGuess()
    {
        UploadFixture fixture;
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.refreshCapabilities();
        // The 5000 bytes of big.bin do not fit into 3000, while the 1000 bytes of small.bin do.
        fixture.uploads().setQuota({}, 3000);
        fixture.tree().mkdir(QStringLiteral("f"));
        fixture.writeFile(QStringLiteral("f/big.bin"), QByteArray(5000, 'b'));
        fixture.writeFile(QStringLiteral("f/small.bin"), QByteArray(1000, 's'));
        fixture.writeFile(QStringLiteral("f/edge.bin"), QByteArray(3999, 'e'));

        // The server refuses with 507: the folder's guess becomes the size minus one.
        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("f/big.bin"))}),
                 SyncFileItem::DetailError);
        auto item = fixture.completedItem(QStringLiteral("f/big.bin"));
        QCOMPARE(item->_status, SyncFileItem::DetailError);
        QCOMPARE(item->_httpErrorCode, quint16(507));
        // The message names the size of the refused file, not the quota. The same helper formats
        // it here, so the test does not depend on the unit or the rounding.
        QCOMPARE(item->_errorString,
                 QStringLiteral("Upload of %1 exceeds the quota for the folder")
                     .arg(Utility::octetsToString(5000)));

        // Guesses live in the propagator: the next run starts without. Within one run a file
        // above the guess ends without a request, one at the guess goes up.
        fixture.startRun({});
        // A guess of 3999 lies between the two sizes used below: 5000 is above it, 1000 is not. It
        // has to be inserted after startRun(), which provides the propagator that holds it.
        fixture.propagator->_folderQuota.insert(QStringLiteral("f"), 3999);
        fixture.handler().clearRequestLog();
        for (const auto &[name, expectedStatus] :
             {std::pair{QStringLiteral("f/big.bin"), SyncFileItem::DetailError},
              std::pair{QStringLiteral("f/small.bin"), SyncFileItem::Success}}) {
            auto *job = fixture.propagator->createUploadJobFor(fixture.uploadItem(name), false);
            QSignalSpy finished(job, &PropagatorJob::finished);
            QMetaObject::invokeMethod(job, &PropagateItemJob::start);
            // A file above the guess may finish within start() itself. The spy's wait() only
            // returns true for a signal that comes after the call, so the count is looked at
            // first.
            QVERIFY(finished.count() == 1 || finished.wait());
            QCOMPARE(finished.first().first().value<SyncFileItem::Status>(), expectedStatus);
        }
        // The one request belongs to small.bin; big.bin was turned down locally and never reached
        // the server.
        QCOMPARE(puts(fixture).size(), 1);
        // A successful upload takes its size off the guess: 3999 - 1000 = 2999. The file that was
        // turned down leaves it as it was.
        QCOMPARE(fixture.propagator->_folderQuota.value(QStringLiteral("f")), 2999);
    }

    void testInvalidPath()
    {
        UploadFixture fixture;
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.refreshCapabilities();
        fixture.writeFile(QStringLiteral("bad.txt"), "x");
        // Only the body of this answer is used below, where the status is passed again. The
        // exception name inside the body is what turns a plain 400 into the error for an invalid
        // file name.
        const auto error = FakeResponse::davError(
            400, QStringLiteral("Sabre\\DAV\\Exception\\InvalidPath"), QStringLiteral("bad name"));
        fixture.handler().injectError("PUT", fixture.handler().davPath(QStringLiteral("bad.txt")),
                                      400, error.body);
        fixture.run({fixture.uploadItem(QStringLiteral("bad.txt"))});
        auto item = fixture.completedItem(QStringLiteral("bad.txt"));
        QCOMPARE(item->_status, SyncFileItem::FileNameInvalidOnServer);
        QCOMPARE(item->_errorString,
                 QStringLiteral("Unable to upload an item with invalid characters"));
        // The server sends the name with its namespace in front, so only the end is compared.
        QVERIFY(item->_errorExceptionName.endsWith(QLatin1String("InvalidPath")));
    }

    void testAnswerWithoutEtag_data()
    {
        // With chunks of 1000 bytes, 7 bytes go up in a single PUT and 2000 bytes in two. The
        // pattern in each row picks the request that is answered without an etag.
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("answeredPath");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        // One request held the whole file: the answer says nothing of chunks.
        QTest::newRow("single PUT")
            << 7 << QStringLiteral("a\\.txt$") << int(SyncFileItem::NormalError)
            << QStringLiteral("The server did not acknowledge the upload of a.txt. (No e-tag "
                              "was present)");
        // The pattern names index 1 of 2, so the first chunk gets its usual answer and only the
        // one that completes the file lacks the etag.
        QTest::newRow("last of two chunks")
            << 2000 << QStringLiteral("-chunking-\\d+-2-1$") << int(SyncFileItem::NormalError)
            << QStringLiteral(
                   "The server did not acknowledge the last chunk. (No e-tag was present)");
    }

    void testAnswerWithoutEtag()
    {
        QFETCH(int, size);
        QFETCH(QString, answeredPath);
        QFETCH(int, status);
        QFETCH(QString, error);

        // Without an ETag the server has not confirmed the file: no success.
        UploadFixture fixture;
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.uploads().setChunkingNgAnnounced(false);
        fixture.refreshCapabilities();
        fixture.options._initialChunkSize = 1000;
        fixture.writeFile(QStringLiteral("a.txt"), QByteArray(size, 'c'));
        FaultInjection withoutEtag;
        withoutEtag.verb = "PUT";
        withoutEtag.path = QRegularExpression(answeredPath);
        // 201 is a success status. The upload can therefore fail only because the etag is missing,
        // not because of the status.
        withoutEtag.response = FakeResponse(201);
        fixture.handler().inject(withoutEtag);
        fixture.run({fixture.uploadItem(QStringLiteral("a.txt"))});
        const auto item = fixture.completedItem(QStringLiteral("a.txt"));
        QVERIFY(item);
        QCOMPARE(int(item->_status), status);
        QCOMPARE(item->_errorString, error);
        SyncJournalFileRecord record;
        // Both a failed lookup and an invalid record count as "no record". A valid one would make
        // the next run believe that the file is on the server.
        QVERIFY(!fixture.journal->getFileRecord(QStringLiteral("a.txt"), &record)
                || !record.isValid());
    }

    void testFileTimesBeforeUpload_data()
    {
        // Times are whole seconds, and a busy machine takes a while: the minimum age is ten
        // seconds here.
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<bool>("uploaded");
        // What counts is the distance from now, in both directions: 1 s and 5 s are below the
        // minimum of 10 s and are refused, 30 s and 15 s are beyond it. The margins allow for a
        // slow machine: the first row has nine seconds before its file is old enough, and the file
        // 15 s ahead has five before it comes too close.
        QTest::newRow("written a second ago") << qint64(1) << false;
        QTest::newRow("written 30 s ago") << qint64(30) << true;
        QTest::newRow("15 s in the future") << qint64(-15) << true;
        QTest::newRow("5 s in the future") << qint64(-5) << false;
    }

    void testFileTimesBeforeUpload()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(bool, uploaded);
        UploadFixture fixture;
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.refreshCapabilities();
        PropagateUploadFileCommon::minimumFileAgeForUpload = std::chrono::seconds(10);
        fixture.writeFile(QStringLiteral("a.txt"), "content",
                          QDateTime::currentSecsSinceEpoch() - secondsAgo);
        const auto status = fixture.run({fixture.uploadItem(QStringLiteral("a.txt"))});
        // The minimum is static and applies to all later tests. It goes back to zero before the
        // checks, because a failing QCOMPARE leaves the function at once.
        PropagateUploadFileCommon::minimumFileAgeForUpload = std::chrono::milliseconds(0);
        QCOMPARE(status, uploaded ? SyncFileItem::Success : SyncFileItem::SoftError);
        QCOMPARE(fixture.tree().exists(QStringLiteral("a.txt")), uploaded);
        if (!uploaded) {
            QCOMPARE(fixture.completedItem(QStringLiteral("a.txt"))->_errorString,
                     QStringLiteral("Local file changed during sync."));
            QVERIFY(fixture.anotherSyncNeeded);
        }
    }

    void testChangedWhileChecksummed()
    {
        UploadFixture fixture;
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.refreshCapabilities();
        fixture.writeFile(QStringLiteral("a.txt"), "content", 1700000000);
        // The item notes the file's time now, before the change. Keeping the pointer lets the test
        // read the result from it, as the job is started outside of run().
        auto item = fixture.uploadItem(QStringLiteral("a.txt"));
        fixture.startRun({});
        auto *job = fixture.propagator->createUploadJobFor(item, false);
        QSignalSpy finished(job, &PropagatorJob::finished);
        QMetaObject::invokeMethod(job, &PropagateItemJob::start);
        // The checksum runs on a worker thread: the file changes before it is back.
        FileSystem::setModTime(fixture.localPath(QStringLiteral("a.txt")), 1700000100);
        QVERIFY(finished.wait());
        QCOMPARE(item->_status, SyncFileItem::SoftError);
        QCOMPARE(item->_errorString,
                 QStringLiteral("Local file changed during syncing. It will be resumed."));
        // The flag is read from the propagator directly, since nothing here waited for the end of
        // a whole run.
        QVERIFY(fixture.propagator->_anotherSyncNeeded);
        // The change is noticed before any request goes out, by the time alone: content and size
        // are the same as before.
        QVERIFY(puts(fixture).isEmpty());
    }

    void testChangedDuringUpload()
    {
        // The server has what was read; the journal keeps the time and size the upload read,
        // so the next run sees the local change and uploads it.
        UploadFixture fixture;
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.refreshCapabilities();
        fixture.writeFile(QStringLiteral("a.txt"), "first", 1700000000);
        // The hook rewrites the file when the server handles the PUT, whose body is already
        // "first". Returning nullopt leaves the answer to the normal handling, so the upload
        // itself succeeds.
        fixture.handler().setRequestHook(
            [&](const FakeRequest &request) -> std::optional<FakeResponse> {
                if (request.verb == "PUT")
                    fixture.writeFile(QStringLiteral("a.txt"), "second, longer", 1700000100);
                return std::nullopt;
            });
        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("a.txt"))}), SyncFileItem::Success);
        QVERIFY(fixture.anotherSyncNeeded);
        SyncJournalFileRecord record;
        fixture.journal->getFileRecord(QStringLiteral("a.txt"), &record);
        QCOMPARE(record._modtime, qint64(1700000000));
        // The size is that of "first", 5 bytes, and not the 14 bytes now on disk. If the journal
        // took the new values, the next run would see no difference and the second content would
        // never be uploaded.
        QCOMPARE(record._fileSize, qint64(5));
        QCOMPARE(fixture.tree().find(QStringLiteral("a.txt"))->content, QByteArray("first"));
        QVERIFY(!FileSystem::verifyFileUnchanged(fixture.localPath(QStringLiteral("a.txt")),
                                                 record._fileSize, record._modtime));

        // Content that changed while the request was read is refused by its checksum.
        fixture.handler().setRequestHook({});
        fixture.writeFile(QStringLiteral("b.txt"), "original", 1700000000);
        auto item = fixture.uploadItem(QStringLiteral("b.txt"));
        // The item comes with a checksum that does not fit the file, as if the content had been
        // another when it was calculated. The server compares it with the body it received and
        // stores nothing.
        item->_checksumHeader = "SHA1:" + sha1("something else");
        QCOMPARE(fixture.run({item}), SyncFileItem::NormalError);
        QVERIFY(!fixture.tree().exists(QStringLiteral("b.txt")));
        QVERIFY(!fixture.journal->getFileRecord(QStringLiteral("b.txt"), &record)
                || !record.isValid());
    }

    void testSlowLine_data()
    {
        // The small rows need 300000 / 75000 = 4 s, the large ones 5 MiB / 400 KiB per second =
        // 12.8 s. At the latter rate a single MiB takes 2.56 s, so even the gaps between two
        // refills outlast the time-out.
        QTest::addColumn<bool>("inALane");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("bytesPerSecond");
        // The socket buffers take the whole body at once, and the line drains them in
        // silence before the answer can come.
        QTest::newRow("all in the buffers, from this thread") << false << 300000 << 75000;
        QTest::newRow("all in the buffers, from a lane") << true << 300000 << 75000;
        // More than the buffers hold: the network layer hands on more only once the line has
        // drained a good part of them, a MiB or so at a time, in more than the time-out.
        QTest::newRow("beyond the buffers, from this thread")
            << false << 5 * 1024 * 1024 << 400 * 1024;
        QTest::newRow("beyond the buffers, from a lane") << true << 5 * 1024 * 1024 << 400 * 1024;
    }

    // An upload over a line slower than the body is large, with a short time-out: data keeps
    // flowing, so the request must not time out, from whichever thread it was sent.
    void testSlowLine()
    {
        QFETCH(bool, inALane);
        QFETCH(int, size);
        QFETCH(int, bytesPerSecond);
        // The limit picks the thread: from 1 byte on, every file with content goes through a lane,
        // and with the largest qint64 none does. The limit and the time-out below are static, so
        // the returned objects are held until the test ends.
        const auto lanes = TestUtils::setForTheCase(
            PUTFileJob::laneMinimumBytes, inALane ? 1 : std::numeric_limits<qint64>::max());
        const auto timeout = TestUtils::setForTheCase(AbstractNetworkJob::httpTimeout, 2);
        UploadFixture fixture(UploadFixture::Transport::Loopback);
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.refreshCapabilities();
        const auto &relay = fixture.throttleUpward(bytesPerSecond);
        QByteArray content(size, Qt::Uninitialized);
        // The letter pair alternates with each byte and moves on by one letter every 4093 bytes:
        // "anan" at the start, "obob" in the next stretch. As 4093 is no power of two, a block
        // that is lost, doubled or misplaced shows up in the comparison. The largest product,
        // about 68 million, fits into an int.
        for (int i = 0; i < size; ++i)
            content[i] = char('a' + (i * 13 + i / 4093) % 26);
        fixture.writeFile(QStringLiteral("slow.bin"), content, 1700000000);
        // QTest fails a test whose expected message does not appear, so this line also proves that
        // the upload really went through a lane.
        if (inALane)
            QTest::ignoreMessage(QtInfoMsg,
                                 QRegularExpression(QStringLiteral("^PUT .* in a lane")));

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("slow.bin"))}, 120000),
                 SyncFileItem::Success);
        QCOMPARE(fixture.tree().find(QStringLiteral("slow.bin"))->content, content);
        // The line was as slow as asked: longer than the time-out lets a request stay silent.
        QVERIFY(relay.forwardedUpward() >= size);
        // The bound is 90 percent of the ideal time: 3600 ms for the small rows and 11520 ms for
        // the large ones. The cast comes first because 5 MiB times 1000 does not fit into an int.
        QVERIFY2(clock.elapsed() >= qint64(size) * 1000 / bytesPerSecond * 9 / 10,
                 qPrintable(QString::number(clock.elapsed())));
        // A single PUT in the log shows that the request was not given up and sent again on the
        // way.
        QCOMPARE(puts(fixture).size(), 1);
    }

    void testShrinksDuringUpload_data()
    {
        QTest::addColumn<bool>("inALane");
        QTest::addColumn<int>("mebibytes");
        QTest::newRow("sent from this thread") << false << 4;
        // Large enough that the lane is still reading when the first progress gets here.
        QTest::newRow("sent from a thread of its own") << true << 64;
    }

    // A file that becomes shorter while the request reads it: the upload fails at once, with
    // a follow-up run for the new content, instead of waiting for bytes that never come.
    void testShrinksDuringUpload()
    {
        QFETCH(bool, inALane);
        QFETCH(int, mebibytes);
        const qint64 defaultMinimum = PUTFileJob::laneMinimumBytes;
        PUTFileJob::laneMinimumBytes = inALane ? 1 : std::numeric_limits<qint64>::max();
        // The guard restores the limit on every way out, a failed check included. It is declared
        // before the fixture and so runs after the fixture is destroyed, when no upload is left
        // that could read the limit.
        const auto restore
            = qScopeGuard([defaultMinimum] { PUTFileJob::laneMinimumBytes = defaultMinimum; });
        UploadFixture fixture(UploadFixture::Transport::Loopback);
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.refreshCapabilities();
        const QByteArray content(mebibytes * 1024 * 1024, 's');
        fixture.writeFile(QStringLiteral("big.bin"), content, 1700000000);
        const QString path = fixture.localPath(QStringLiteral("big.bin"));
        // startRun() provides the propagator, so the progress handler can only be connected after
        // it. waitForRun() then lets the upload proceed.
        fixture.startRun({fixture.uploadItem(QStringLiteral("big.bin"))});
        bool cut = false;
        QObject::connect(fixture.propagator.get(), &TesselPropagator::progress,
                         [&](const SyncFileItem &, qint64 bytes) {
                             // Progress above zero means that the body is on its way, with its
                             // length already announced. The flag makes the cut happen once, and
                             // the check after the run proves that it happened at all.
                             if (bytes > 0 && !cut) {
                                 cut = true;
                                 QFile file(path);
                                 QVERIFY(file.resize(1000));
                             }
                         });
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(fixture.waitForRun(20000), SyncFileItem::SoftError);
        QVERIFY(cut);
        // The bound lies below the 20 s that waitForRun() allows, so an upload that only ends
        // after a long stall fails here even if its status is right.
        QVERIFY(timer.elapsed() < 15000);
        const auto item = fixture.completedItem(QStringLiteral("big.bin"));
        QVERIFY(item);
        QCOMPARE(item->_errorString, QStringLiteral("Local file changed during sync."));
        QVERIFY(fixture.anotherSyncNeeded);
        QVERIFY(!fixture.tree().exists(QStringLiteral("big.bin")));
        // Nothing holds it back: the next run sends what the file holds now.
        QVERIFY(!fixture.journal->errorBlacklistEntry(QStringLiteral("big.bin")).isValid());
    }

    void testChunkedUpload()
    {
        UploadFixture fixture;
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.uploads().setChunkingNgAnnounced(false);
        fixture.refreshCapabilities();
        fixture.options._initialChunkSize = 1000;
        QByteArray content;
        // The alphabet does not divide the chunk size: chunk 1 starts at letter 1000 % 26 = 12,
        // "m", and chunk 2 at 2000 % 26 = 24, "y". Chunks joined in the wrong order would give
        // other content.
        for (int i = 0; i < 2500; ++i)
            content += char('a' + i % 26);
        fixture.writeFile(QStringLiteral("big.bin"), content, 1700000000);

        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))}),
                 SyncFileItem::Success);
        QCOMPARE(fixture.tree().find(QStringLiteral("big.bin"))->content, content);

        const auto requests = puts(fixture);
        QCOMPARE(requests.size(), 3);
        // The path ends with the transfer id, the number of chunks and the index from zero. 2500
        // bytes in chunks of 1000 make three, with indexes 0 to 2.
        static const QRegularExpression pattern(
            QStringLiteral("big\\.bin-chunking-(\\d+)-3-(\\d)$"));
        QSet<QString> transferIds;
        QStringList chunks;
        // The first two chunks may arrive in either order, so the loop checks each one on its own
        // and leaves the order alone.
        for (const auto &put : requests) {
            const auto match = pattern.match(put.path);
            QVERIFY2(match.hasMatch(), qPrintable(put.path));
            transferIds.insert(match.captured(1));
            chunks.append(match.captured(2));
            QCOMPARE(put.header("TL-Chunked"), QByteArray("1"));
            QCOMPARE(put.header("TL-Total-Length"), QByteArray("2500"));
            // The header states the regular chunk size, also on the last chunk, which holds only
            // 500 bytes.
            QCOMPARE(put.header("TL-Chunk-Size"), QByteArray("1000"));
            // Only the request that completes the file carries the checksum.
            QCOMPARE(put.hasHeader("TL-Checksum"), match.captured(2) == QLatin1String("2"));
        }
        QCOMPARE(transferIds.size(), 1);
        // The last chunk, half as long, goes alone after the others.
        QCOMPARE(chunks.constLast(), QStringLiteral("2"));
        QCOMPARE(requests.constLast().body.size(), 500);
        // The server has joined the chunks and keeps none of them back.
        QCOMPARE(fixture.uploads().pendingV1Chunks(), 0);
        QVERIFY(!fixture.journal->getUploadInfo(QStringLiteral("big.bin"))._valid);
    }

    void testChunkedResume()
    {
        UploadFixture fixture;
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.uploads().setChunkingNgAnnounced(false);
        fixture.refreshCapabilities();
        fixture.options._initialChunkSize = 1000;
        // Each chunk has a letter of its own, so the joined file shows whether the resumed chunk
        // ended up behind the two that were sent earlier.
        const QByteArray content
            = QByteArray(1000, 'a') + QByteArray(1000, 'b') + QByteArray(500, 'c');
        fixture.writeFile(QStringLiteral("big.bin"), content, 1700000000);

        // A first run stops at the last chunk: the first two are on the server.
        FaultInjection failLast;
        failLast.verb = "PUT";
        failLast.path = QRegularExpression(QStringLiteral("-3-2$"));
        failLast.response = FakeResponse(500);
        fixture.handler().inject(failLast);
        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))}),
                 SyncFileItem::NormalError);
        const auto info = fixture.journal->getUploadInfo(QStringLiteral("big.bin"));
        QVERIFY(info._valid);
        // Chunks 0 and 1 are confirmed, so the next one to send is 2, the one that failed.
        QCOMPARE(info._chunk, 2);
        QVERIFY(info._transferid != 0);

        // The next run sends the last chunk only, under the same transfer id.
        fixture.handler().clearInjections();
        fixture.handler().clearRequestLog();
        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))}),
                 SyncFileItem::Success);
        const auto requests = puts(fixture);
        QCOMPARE(requests.size(), 1);
        // The id in the path is the stored id XOR the chunk size: a stored 5000 with chunks of
        // 1000 gives 4192. Chunks cut to another size thus get another name and cannot be mixed
        // with these.
        QVERIFY(requests.first().path.endsWith(
            QStringLiteral("-chunking-%1-3-2").arg(info._transferid ^ 1000u)));
        QCOMPARE(fixture.tree().find(QStringLiteral("big.bin"))->content, content);
    }

    void testParallelChunkSwitch_data()
    {
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<bool>("serverDisables");
        QTest::addColumn<int>("expectedMaxInFlight");
        // Two requests in flight are expected unless something switches them off. Among the values
        // here "false" and "0" do so while "no" does not, and the server's own switch wins even
        // over a "1".
        QTest::newRow("server version decides") << QByteArray() << false << 2;
        QTest::newRow("false") << QByteArray("false") << false << 1;
        QTest::newRow("0") << QByteArray("0") << false << 1;
        QTest::newRow("no") << QByteArray("no") << false << 2;
        QTest::newRow("disabled by the server") << QByteArray("1") << true << 1;
    }

    void testParallelChunkSwitch()
    {
        QFETCH(QByteArray, environment);
        QFETCH(bool, serverDisables);
        QFETCH(int, expectedMaxInFlight);
        qputenv("TESSEL_PARALLEL_CHUNK", environment);
        UploadFixture fixture;
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.uploads().setChunkingNgAnnounced(false);
        fixture.handler().mergeCapabilities(QJsonObject{
            {QStringLiteral("dav"),
             QJsonObject{{QStringLiteral("chunkingParallelUploadDisabled"), serverDisables}}}});
        fixture.refreshCapabilities();
        fixture.options._initialChunkSize = 1000;
        fixture.writeFile(QStringLiteral("big.bin"), QByteArray(2500, 'x'), 1700000000);

        // Chunk answers take a while: parallel chunks arrive before the first one is answered.
        FaultInjection slow;
        slow.verb = "PUT";
        // The delay makes the two modes distinguishable: in sequence the second chunk arrives at
        // least 300 ms after the first, in parallel almost together with it.
        slow.delayMs = 300;
        fixture.handler().inject(slow);
        QElapsedTimer clock;
        clock.start();
        QList<qint64> arrivals;
        fixture.handler().setRequestHook(
            [&](const FakeRequest &request) -> std::optional<FakeResponse> {
                if (request.verb == "PUT")
                    arrivals.append(clock.elapsed());
                return std::nullopt;
            });
        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("big.bin"))}),
                 SyncFileItem::Success);
        // The variable belongs to the whole process. It is removed before the checks on the
        // arrivals, which leave the function when they fail.
        qunsetenv("TESSEL_PARALLEL_CHUNK");
        QCOMPARE(arrivals.size(), 3);
        // 200 ms lies between "almost at once" and the 300 ms of an answer. In sequence the
        // arrivals are near 0, 300 and 600 ms, in parallel near 0, 0 and 300. The last gap is
        // about 300 ms in both cases, and the check before this allows 50 ms of slack.
        const int maxInFlight = arrivals.at(1) - arrivals.at(0) < 200 ? 2 : 1;
        // The last chunk waits for both others in every case.
        QVERIFY(arrivals.at(2) - arrivals.at(1) >= 250);
        QCOMPARE(maxInFlight, expectedMaxInFlight);
    }

    void testLastJobTimeout_data()
    {
        // The times are in milliseconds. The columns are qint64 because the largest size, 5 *
        // 10^10 bytes, does not fit into an int.
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("small file keeps the current")
            << qint64(300000) << qint64(1000) << qint64(300000);
        // 2 * 10^9 bytes at 180000 ms per 10^9 give 360000 ms, which is more than the current
        // 60000 and replaces it.
        QTest::newRow("3 min per 10^9 bytes")
            << qint64(60000) << qint64(2000000000) << qint64(360000);
        QTest::newRow("rounded") << qint64(0) << qint64(2500) << qint64(0);
        // 25000 bytes give 4.5 ms, which becomes 5, while the 2500 bytes of the row before give
        // 0.45 ms and become 0.
        QTest::newRow("half rounds up") << qint64(0) << qint64(25000) << qint64(5);
        // 5 * 10^10 bytes would give 9000000 ms. The part that depends on the size stops one
        // millisecond short of 30 minutes.
        QTest::newRow("capped below 30 min")
            << qint64(60000) << qint64(50000000000) << qint64(1799999);
        // The size asks for almost nothing here, so the current 4000000 ms would stay, but the
        // result is held to 30 minutes, 1800000 ms. This bound is one above that of the part from
        // the size.
        QTest::newRow("a longer current one stays, up to 30 min")
            << qint64(4000000) << qint64(1000) << qint64(1800000);
    }

    void testLastJobTimeout()
    {
        QFETCH(qint64, current);
        QFETCH(qint64, size);
        QFETCH(qint64, expected);
        // The function is static and works on its two arguments alone, so no fixture or server is
        // needed.
        QCOMPARE(PropagateUploadFileCommon::lastJobTimeout(current, size), expected);
    }
};

// The tests run with a QCoreApplication, which gives them an event loop without a display. The
// class is declared in a source file, so the moc output has to be included after it for its
// signals and slots to link.
QTEST_GUILESS_MAIN(TestUploadV1)
#include "testuploadv1.moc"
