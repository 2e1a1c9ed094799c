// Bulk uploads: the parts of one POST, the results per file, batches, and the promise that
// every file completes exactly once, whatever the server answers or leaves out.
#include "base/filesystem.h"
#include "network/abstractnetworkjob.h"
#include "propagation/bulkpropagatorjob.h"
#include "propagation/propagateupload.h"
#include "testuploadfixture.h"
#include "testutils.h"
#include "transfers/putmultifilejob.h"
#include "utility.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <limits>

using namespace ZAV;
using namespace FakeServer;

// Uploads local files through an UploadFixture to a fake server, then compares the requests
// logged, the files stored and the way the items ended. The usual path is to write files, build
// items with uploadItem(), set faults or delays, run, and check; faults must be in place before
// the run starts. posts(), partCount() and partHeader() read the request log, while
// expectEachCompletedOnce() reads the fixture's completion counters. Fixtures belong to one case,
// but the lane threshold, the HTTP time-out and the minimum file age are static, so a case that
// changes one has to put it back before the next case runs.
class TestUploadBulk : public QObject
{
    Q_OBJECT

private:
    // Filtering by verb and path keeps single uploads out of the result: those are PUT requests,
    // which the cases ask for separately.
    static QList<LoggedRequest> posts(UploadFixture &fixture)
    {
        return fixture.handler().requests("POST", QString::fromLatin1(UploadService::bulkPath));
    }

    // Counts header text in the raw body instead of parsing the multipart structure. This works as
    // long as no uploaded content contains "X-File-Path: " itself, so keep that text out of the
    // test files.
    static int partCount(const LoggedRequest &post)
    {
        return int(post.body.count("X-File-Path: "));
    }

    // The headers of the part that carries the file, as sent.
    static QByteArray partHeader(const LoggedRequest &post, const QString &remotePath,
                                 const QByteArray &name)
    {
        // The closing line break belongs to the search text: without it, "/a.txt" would also match
        // a part for a longer path such as "/a.txt.old".
        const auto at
            = post.body.indexOf(QByteArray("X-File-Path: " + remotePath.toUtf8() + "\r\n"));
        // A text that no header would have, so that a lost part can't pass for a part that merely
        // lacks the header.
        if (at < 0)
            return "<no part>";
        // X-File-Path may stand anywhere among the headers of its part, so the search goes back to
        // the boundary before it and forward to the blank line after it. The slice therefore
        // covers headers on both sides and excludes the content.
        const auto start = post.body.lastIndexOf("\r\n--", at);
        const auto end = post.body.indexOf("\r\n\r\n", at);
        // Splitting at "\n" leaves a "\r" at the end of the lines, which trimmed() takes off. The
        // match is case-sensitive and skips the name plus two characters, the colon and the space.
        for (const auto &line : post.body.mid(start, end - start).split('\n')) {
            if (line.startsWith(QByteArray(name + ": ")))
                return line.mid(name.size() + 2).trimmed();
        }
        // Empty means that the part exists but has no such header; testMixedResults relies on this
        // to show that a new file carries no If-Match.
        return {};
    }

    // The total rules out completions beyond the given files, and the count per file rules out one
    // that is lost or repeated. A failing QCOMPARE returns from this helper alone, so the calling
    // case still runs its next lines.
    static void expectEachCompletedOnce(UploadFixture &fixture, const QStringList &files)
    {
        QCOMPARE(fixture.finishedCount, 1);
        QCOMPARE(fixture.completed.size(), files.size());
        for (const auto &file : files)
            QCOMPARE(fixture.completionCount.value(file), 1);
    }

private slots:
    void testMixedResults()
    {
        UploadFixture fixture;
        // One file per outcome: a.txt is plain, b.txt to e.txt get a fault each, f.txt replaces a
        // file the server has, and empty.txt has no content.
        const QStringList files{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "empty.txt"};
        SyncFileItemVector items;
        for (const auto &file : files) {
            fixture.writeFile(file,
                              file == QLatin1String("empty.txt") ? QByteArray()
                                                                 : file.toUtf8() + " content",
                              1700000000);
        }
        // The server's etag equals the one given to the item below, so the precondition holds and
        // the upload may overwrite "old". The other items have an empty etag, as they are new
        // files.
        fixture.tree().insertFile(QStringLiteral("f.txt"), QByteArray("old")).etag = "f-etag";
        for (const auto &file : files)
            items.append(
                fixture.uploadItem(file, file == QLatin1String("f.txt") ? "f-etag" : QByteArray()));
        fixture.uploads().setBulkFault(QStringLiteral("b.txt"), BulkFault::Refused,
                                       QStringLiteral("No way"));
        fixture.uploads().setBulkFault(QStringLiteral("c.txt"), BulkFault::ErrorKeyMissing);
        fixture.uploads().setBulkFault(QStringLiteral("d.txt"), BulkFault::Omitted);
        fixture.uploads().setBulkFault(QStringLiteral("e.txt"), BulkFault::NoFileId);

        // Three failures among seven files decide the status of the run, even though the other
        // four are stored.
        QCOMPARE(fixture.run(items), SyncFileItem::NormalError);
        expectEachCompletedOnce(fixture, files);
        // One POST and no PUT: within this run, a file refused in the bulk answer isn't tried
        // again by itself.
        QCOMPARE(posts(fixture).size(), 1);
        QVERIFY(fixture.handler().requests("PUT").isEmpty());
        const auto post = posts(fixture).first();
        QCOMPARE(partCount(post), files.size());
        QCOMPARE(partHeader(post, QStringLiteral("/a.txt"), "X-File-MD5"),
                 QCryptographicHash::hash("a.txt content", QCryptographicHash::Md5).toHex());
        QCOMPARE(partHeader(post, QStringLiteral("/a.txt"), "X-File-Mtime"),
                 QByteArray("1700000000"));
        // "a.txt content" has 13 bytes: 5 for the name, 1 for the space and 7 for the word.
        QCOMPARE(partHeader(post, QStringLiteral("/a.txt"), "Content-Length"), QByteArray("13"));
        QCOMPARE(partHeader(post, QStringLiteral("/a.txt"), "If-Match"), QByteArray());
        // The item holds the etag bare; the quotes are added on the way into the header.
        QCOMPARE(partHeader(post, QStringLiteral("/f.txt"), "If-Match"), QByteArray("\"f-etag\""));
        QCOMPARE(partHeader(post, QStringLiteral("/empty.txt"), "Content-Length"), QByteArray("0"));

        const auto status
            = [&](const QString &file) { return fixture.completedItem(file)->_status; };
        for (const auto &file : {"a.txt", "e.txt", "f.txt", "empty.txt"})
            QCOMPARE(status(QLatin1String(file)), SyncFileItem::Success);
        for (const auto &file : {"b.txt", "c.txt", "d.txt"})
            QCOMPARE(status(QLatin1String(file)), SyncFileItem::NormalError);
        QCOMPARE(fixture.completedItem(QStringLiteral("b.txt"))->_errorString,
                 QStringLiteral("No way"));
        // An entry without the error key counts as a failure with status 412, not as a success.
        // Compare e.txt, where only the file id is lacking and the upload still succeeds.
        QCOMPARE(fixture.completedItem(QStringLiteral("c.txt"))->_httpErrorCode, quint16(412));
        QCOMPARE(fixture.completedItem(QStringLiteral("d.txt"))->_errorString,
                 QStringLiteral("The server did not report a result for this file."));

        // The record has to agree with the server's tree in etag and id, or the next sync would
        // take the file for changed. Its checksum is the MD5 that went out in the part header,
        // with the type in front.
        SyncJournalFileRecord record;
        QVERIFY(fixture.journal->getFileRecord(QStringLiteral("a.txt"), &record));
        QCOMPARE(record._etag, fixture.tree().find(QStringLiteral("a.txt"))->etag);
        QCOMPARE(record._fileId, fixture.tree().find(QStringLiteral("a.txt"))->id);
        QCOMPARE(record._checksumHeader,
                 "MD5:"
                     + QCryptographicHash::hash("a.txt content", QCryptographicHash::Md5).toHex());
        // Without "fileid" in the entry the file id stays empty.
        QVERIFY(fixture.journal->getFileRecord(QStringLiteral("e.txt"), &record));
        QVERIFY(record._fileId.isEmpty());
        QCOMPARE(fixture.tree().find(QStringLiteral("f.txt"))->content,
                 QByteArray("f.txt content"));
        // Either form of absence will do: the lookup fails, or it succeeds and leaves an invalid
        // record.
        QVERIFY(!fixture.journal->getFileRecord(QStringLiteral("b.txt"), &record)
                || !record.isValid());

        // The failed ones go alone next time.
        QCOMPARE(fixture.bulkBlockList, (QSet<QString>{"b.txt", "c.txt", "d.txt"}));
        QVERIFY(fixture.anotherSyncNeeded);
        // Without clearing the log, the POST of the first run would still be found below and the
        // check for no bulk request would fail.
        fixture.handler().clearRequestLog();
        // The same fixture is used again, so its block list carries over from the first run. It
        // sends b.txt by PUT, and the success then takes the name off the list.
        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("b.txt"))}), SyncFileItem::Success);
        QVERIFY(posts(fixture).isEmpty());
        QCOMPARE(fixture.handler().requests("PUT").size(), 1);
        QVERIFY(!fixture.bulkBlockList.contains(QStringLiteral("b.txt")));
    }

    void testBatches_data()
    {
        QTest::addColumn<int>("uploadLimit");
        // How many files had completed when each POST arrived. With batches of 100, 100 and 50,
        // strict turns give 0, 100 and 200, while overlapping requests give 0 three times because
        // no answer is back yet.
        QTest::addColumn<QList<int>>("completedAtEachPost");
        // The next batch is prepared and sent while the one before still waits for its answer.
        QTest::newRow("several requests at once") << 0 << QList<int>{0, 0, 0};
        // A limited bandwidth is shared best by one request at a time.
        QTest::newRow("one at a time") << 100000 << QList<int>{0, 100, 200};
    }

    void testBatches()
    {
        QFETCH(int, uploadLimit);
        QFETCH(QList<int>, completedAtEachPost);
        UploadFixture fixture;
        SyncFileItemVector items;
        QStringList files;
        for (int i = 0; i < 250; ++i) {
            // Padding to three digits, as in f007.txt, makes the order by name equal to the order
            // by number.
            const QString file = QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
            fixture.writeFile(file, file.toUtf8(), 1700000000);
            files.append(file);
        }
        for (const auto &file : files)
            items.append(fixture.uploadItem(file));
        // Slow answers: the next batch goes out while the one before still waits, and must
        // not carry that one's files again.
        fixture.handler().injectDelay("POST", QString::fromLatin1(UploadService::bulkPath), 300);
        QList<int> completedAtPost;
        // The hook only observes. Returning nullopt leaves the request to the handler's normal
        // answer, and the count is taken on arrival, before this request can complete any of its
        // own files.
        fixture.handler().setRequestHook(
            [&](const FakeRequest &request) -> std::optional<FakeResponse> {
                if (request.verb == "POST")
                    completedAtPost.append(int(fixture.completed.size()));
                return std::nullopt;
            });
        // The run is started and awaited in two steps because the limit is set on the propagator
        // in between. With run() there would be no point at which to set it.
        fixture.startRun(items);
        fixture.propagator->_uploadLimit = uploadLimit;
        QCOMPARE(fixture.waitForRun(30000), SyncFileItem::Success);
        expectEachCompletedOnce(fixture, files);
        QCOMPARE(completedAtPost, completedAtEachPost);
        QList<int> parts;
        for (const auto &post : posts(fixture))
            parts.append(partCount(post));
        // 250 files make two full batches and a rest of 50. A file carried twice would raise one
        // of these counts or add a request.
        QCOMPARE(parts, (QList<int>{100, 100, 50}));
        QCOMPARE(fixture.tree().childNames(QString()).size(), 250);
    }

    void testBodiesFromALane_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("every file stored") << QString();
        QTest::newRow("files refused one by one") << QStringLiteral("refusals");
        QTest::newRow("the whole request refused (500)") << QStringLiteral("500");
        QTest::newRow("connection dropped before the answer") << QStringLiteral("dropped");
    }

    // The bodies go from a thread of their own, the connections of that thread reused from
    // one request to the next; what reaches the server and what each file ends with are
    // those of a body sent from here.
    void testBodiesFromALane()
    {
        QFETCH(QString, fault);
        // The threshold is static and shared with later cases. The guard restores it on early
        // returns too, which a failing QVERIFY or QCOMPARE causes.
        const qint64 defaultMinimum = PutMultiFileJob::laneMinimumBytes;
        const auto restore
            = qScopeGuard([defaultMinimum] { PutMultiFileJob::laneMinimumBytes = defaultMinimum; });
        // What one run leaves behind, reduced to values that can be compared with those of the
        // other run.
        struct Outcome
        {
            QStringList results;
            QStringList onServer;
            QList<int> parts;
            int connections = 0;
        };
        // A threshold of 1 byte sends the bodies through the lane, and the largest qint64 keeps
        // them on this thread. The rest of the set-up is identical, so a difference between two
        // outcomes comes from the way the bodies went.
        const auto upload = [&](bool lane, Outcome &outcome) {
            PutMultiFileJob::laneMinimumBytes = lane ? 1 : std::numeric_limits<qint64>::max();
            UploadFixture fixture(UploadFixture::Transport::Loopback);
            SyncFileItemVector items;
            // 450 files make five requests of 100, 100, 100, 100 and 50 parts, which is why five
            // lane messages are expected further down. Changing the number of files means changing
            // that loop too.
            for (int i = 0; i < 450; ++i) {
                // Sizes and letters vary so that swapped contents would show: file 1 has 101 bytes
                // of "b", file 27 has 127 bytes of "b", and file 7 is empty.
                const QString file = QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
                // Empty files have a part without a body.
                fixture.writeFile(file, QByteArray(i % 7 == 0 ? 0 : 100 + i, char('a' + i % 26)),
                                  1700000000);
                items.append(fixture.uploadItem(file));
            }
            if (fault == QLatin1String("refusals")) {
                fixture.uploads().setBulkFault(QStringLiteral("f010.txt"), BulkFault::Refused,
                                               QStringLiteral("No way"));
                fixture.uploads().setBulkFault(QStringLiteral("f205.txt"), BulkFault::Omitted);
            } else if (fault == QLatin1String("500")) {
                fixture.handler().injectError("POST", QString::fromLatin1(UploadService::bulkPath),
                                              500);
            } else if (fault == QLatin1String("dropped")) {
                // The connection closes before any part of the answer, so the client can't know
                // from it whether the files were stored.
                FaultInjection drop;
                drop.verb = "POST";
                drop.drop = FakeResponse::Drop::BeforeHeaders;
                fixture.handler().inject(drop);
            }
            // Each body that leaves from the lane says so.
            for (int post = 0; lane && post < 5; ++post)
                QTest::ignoreMessage(QtInfoMsg, QRegularExpression(" files in a lane, "));
            // Connections are counted as a difference, so ones made before the run don't distort
            // the result.
            const int connectionsBefore = fixture.server()->connectionCount();
            fixture.run(items, 30000);
            for (const auto &item : items) {
                const auto done = fixture.completedItem(item->_file);
                QVERIFY(done);
                // The two runs' servers listen on ports of their own.
                QString error = done->_errorString;
                // The authority contains the port, which differs between the two servers. Left in,
                // it would make equal errors compare as different.
                error.replace(fixture.server()->url().authority(), QStringLiteral("<server>"));
                outcome.results.append(item->_file + QLatin1Char(' ')
                                       + QString::number(int(done->_status)) + QLatin1Char(' ')
                                       + error);
                QFile local(fixture.localPath(item->_file));
                QVERIFY(local.open(QIODevice::ReadOnly));
                // A file counts as stored when its bytes equal the local ones; a truncated or
                // mixed-up file is left out of the list just like an absent one.
                const auto *file = fixture.tree().find(item->_file);
                if (file && file->content == local.readAll())
                    outcome.onServer.append(item->_file);
                // Stored where reported so, whichever way its body went.
                if (done->_status == SyncFileItem::Success)
                    QVERIFY(outcome.onServer.contains(item->_file));
            }
            for (const auto &post : posts(fixture))
                outcome.parts.append(partCount(post));
            outcome.connections = fixture.server()->connectionCount() - connectionsBefore;
        };
        Outcome here;
        Outcome inLane;
        upload(false, here);
        // A failed check inside the lambda returns from the lambda alone. Without these two tests,
        // the second run and the comparison would go on with a half-filled outcome.
        if (!QTest::currentTestFailed())
            upload(true, inLane);
        if (QTest::currentTestFailed())
            return;

        // Qt sends a request again that a reused connection lost before its answer: which
        // went again depends on which connection each took.
        if (fault != QLatin1String("dropped")) {
            // The results keep the order of the items, so the lists can be compared directly, and
            // they hold name, status and error text of each file.
            QCOMPARE(inLane.results, here.results);
            QCOMPARE(inLane.onServer, here.onServer);
            // Requests may overlap, so the one with 50 parts can arrive before one with 100.
            // Sorting leaves the sizes to compare and drops the order of arrival.
            std::sort(inLane.parts.begin(), inLane.parts.end());
            std::sort(here.parts.begin(), here.parts.end());
            QCOMPARE(inLane.parts, here.parts);
        }
        if (fault.isEmpty()) {
            // For a run without faults, the comparison alone isn't enough: two runs that both lost
            // files would agree. With five requests, fewer connections than requests means four at
            // most, so at least one was used again.
            QCOMPARE(inLane.onServer.size(), 450);
            // The lane's connections serve several of its requests.
            QVERIFY2(inLane.connections < inLane.parts.size(),
                     qPrintable(QString::number(inLane.connections)));
        }
    }

    // An abort ends the requests in the lane at once, and the lane with them.
    void testAbortEndsBodiesInTheLane()
    {
        const qint64 defaultMinimum = PutMultiFileJob::laneMinimumBytes;
        PutMultiFileJob::laneMinimumBytes = 1;
        const auto restore
            = qScopeGuard([defaultMinimum] { PutMultiFileJob::laneMinimumBytes = defaultMinimum; });
        UploadFixture fixture(UploadFixture::Transport::Loopback);
        SyncFileItemVector items;
        for (int i = 0; i < 150; ++i) {
            const QString file = QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
            fixture.writeFile(file, QByteArray(2000, 'x'), 1700000000);
            items.append(fixture.uploadItem(file));
        }
        // The delay and the limit of 4000 ms below belong together: a run that waited for an
        // answer would take at least 5000 ms. Keep the delay clearly above the limit.
        fixture.handler().injectDelay("POST", QString::fromLatin1(UploadService::bulkPath), 5000);
        fixture.abortAtFirstRequest("POST");
        QElapsedTimer clock;
        clock.start();
        const auto status = fixture.run(items, 30000);
        // Shows that the abort really took place; otherwise a run that failed early for another
        // reason would pass the checks that follow.
        QVERIFY(fixture.abortedAtRequest);
        QVERIFY(status != SyncFileItem::Success);
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        // No answer arrived, so no file may be recorded as uploaded. A record here would make the
        // next sync believe that the file is on the server.
        SyncJournalFileRecord record;
        for (const auto &item : items)
            QVERIFY(!fixture.journal->getFileRecord(item->_file, &record) || !record.isValid());
    }

    void testSlowLine_data()
    {
        QTest::addColumn<bool>("lane");
        QTest::newRow("from this thread") << false;
        QTest::newRow("from a lane") << true;
    }

    // The socket buffers take a whole request at once over a line that then needs longer
    // than the time-out to carry it: the request waits for its answer all the same.
    void testSlowLine()
    {
        QFETCH(bool, lane);
        // Both rows run the same transfer; only the threshold decides which thread sends the body.
        const auto lanes = TestUtils::setForTheCase(PutMultiFileJob::laneMinimumBytes,
                                                    lane ? 1 : std::numeric_limits<qint64>::max());
        // The time-out has to stay well below the 4 seconds the line needs, or the case would pass
        // without testing the wait.
        const auto timeout = TestUtils::setForTheCase(AbstractNetworkJob::httpTimeout, 2);
        UploadFixture fixture(UploadFixture::Transport::Loopback);
        // Four files of 60000 bytes make 240000 bytes, which at 60000 bytes per second take about
        // 4 seconds.
        constexpr int bytesPerSecond = 60000;
        const auto &relay = fixture.throttleUpward(bytesPerSecond);
        SyncFileItemVector items;
        QStringList files;
        for (int i = 0; i < 4; ++i) {
            const QString file = QStringLiteral("f%1.bin").arg(i);
            fixture.writeFile(file, QByteArray(60000, char('a' + i)), 1700000000);
            items.append(fixture.uploadItem(file));
            files.append(file);
        }
        if (lane)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(" files in a lane, "));

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(fixture.run(items, 60000), SyncFileItem::Success);
        expectEachCompletedOnce(fixture, files);
        // The expected letter comes from the digit in the name: for f2.bin, '2' - '0' is 2, and
        // 'a' + 2 is "c". A file stored under another's name would fail.
        for (const auto &file : files)
            QCOMPARE(fixture.tree().find(file)->content,
                     QByteArray(60000, file.at(1).toLatin1() - '0' + 'a'));
        // Both checks prove that the data went through the slow relay: the contents alone are
        // 240000 bytes, and 3600 ms is the computed 4 seconds less a tenth for inexact timing.
        QVERIFY(relay.forwardedUpward() >= 240000);
        QVERIFY2(clock.elapsed() >= 3600, qPrintable(QString::number(clock.elapsed())));
    }

    void testRefusalsWhileTakingABatch()
    {
        // Files refused before their checksum must not let a request carry more than 100.
        UploadFixture fixture;
        SyncFileItemVector items;
        QStringList files;
        for (int i = 0; i < 150; ++i) {
            const QString file = QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
            fixture.writeFile(file, "x", 1700000000);
            files.append(file);
        }
        // Another file that differs only in case: the first taken cannot be reached.
        fixture.writeFile(QStringLiteral("F000.txt"), "clash", 1700000000);
        for (const auto &file : files)
            items.append(fixture.uploadItem(file));
        QCOMPARE(fixture.run(items, 30000), SyncFileItem::NormalError);
        expectEachCompletedOnce(fixture, files);
        QCOMPARE(fixture.completedItem(QStringLiteral("f000.txt"))->_status,
                 SyncFileItem::NormalError);
        QList<int> parts;
        for (const auto &post : posts(fixture))
            parts.append(partCount(post));
        // A refused file keeps its place in the batch: the first 100 taken lose f000.txt and send
        // 99, then the remaining 50 follow. Filling the gap from the next files would give 100 and
        // 49.
        QCOMPARE(parts, (QList<int>{99, 50}));
    }

    void testLastFileFailsItsPreparation()
    {
        // The prepared files of a batch go out even when the file prepared last fails.
        UploadFixture fixture;
        fixture.writeFile(QStringLiteral("a.txt"), "small", 1700000000);
        // Large enough that its checksum comes last; written just now, so it is refused.
        fixture.writeFile(QStringLiteral("z.bin"), QByteArray(4 * 1000 * 1000, 'z'),
                          QDateTime::currentSecsSinceEpoch());
        // One minute is far more than the age of z.bin, which is written with the current time,
        // and far less than that of a.txt, whose time is 1700000000.
        PropagateUploadFileCommon::minimumFileAgeForUpload = std::chrono::milliseconds(60000);
        const auto status = fixture.run({fixture.uploadItem(QStringLiteral("a.txt")),
                                         fixture.uploadItem(QStringLiteral("z.bin"))});
        // Reset before the first check, because a failing QCOMPARE leaves the function and the
        // minimum would then apply to the cases after this one.
        PropagateUploadFileCommon::minimumFileAgeForUpload = std::chrono::milliseconds(0);
        QCOMPARE(status, SyncFileItem::NormalError);
        expectEachCompletedOnce(fixture, {"a.txt", "z.bin"});
        QCOMPARE(fixture.completedItem(QStringLiteral("a.txt"))->_status, SyncFileItem::Success);
        // A file that is too young gets a SoftError of its own, while the status of the run is
        // still NormalError.
        QCOMPARE(fixture.completedItem(QStringLiteral("z.bin"))->_status, SyncFileItem::SoftError);
        QVERIFY(fixture.tree().exists(QStringLiteral("a.txt")));
        QVERIFY(!fixture.tree().exists(QStringLiteral("z.bin")));
    }

    void testUnreadableFile()
    {
        // Permission bits don't stop root from reading, so the file would upload and the case
        // would fail for no reason.
        if (TestUtils::runningAsRoot())
            QSKIP("Root reads every file");
        UploadFixture fixture;
        QStringList files;
        // 120 files make more than one batch, and number 50 falls within the first 100. That lets
        // the case show both neighbours in the same batch and files of the following one going up.
        for (int i = 0; i < 120; ++i) {
            const QString file = QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
            fixture.writeFile(file, "x", 1700000000);
            files.append(file);
        }
        SyncFileItemVector items;
        for (const auto &file : files)
            items.append(fixture.uploadItem(file));
        // Write permission alone remains: the file still exists and can be listed, but opening it
        // to read its content fails.
        QFile::setPermissions(fixture.localPath(QStringLiteral("f050.txt")),
                              QFileDevice::WriteOwner);

        fixture.run(items, 30000);
        // The unreadable file fails alone; the others of its batch and the next one go up,
        // and every file ends once.
        QVERIFY(!posts(fixture).isEmpty());
        expectEachCompletedOnce(fixture, files);
        QCOMPARE(fixture.completedItem(QStringLiteral("f050.txt"))->_status,
                 SyncFileItem::NormalError);
        for (const auto &file : files) {
            if (file == QLatin1String("f050.txt"))
                continue;
            QCOMPARE(fixture.completedItem(file)->_status, SyncFileItem::Success);
            QVERIFY2(fixture.tree().exists(file), qPrintable(file));
        }
        QVERIFY(!fixture.tree().exists(QStringLiteral("f050.txt")));
        // Only the file that failed goes alone next time.
        QCOMPARE(fixture.bulkBlockList, QSet<QString>{QStringLiteral("f050.txt")});
        QFile::setPermissions(fixture.localPath(QStringLiteral("f050.txt")),
                              QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    }

    void testWholeRequestFails_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // %1 stands for the request's URL
        // With an empty body, the message is built from the status line, the verb and the URL; the
        // next row shows that a message in the body takes precedence over that.
        QTest::newRow("500 without a message")
            << 500 << QByteArray()
            << QStringLiteral("Network error: Server replied \"500 Internal Server Error\" to "
                              "\"POST %1\"");
        const FakeResponse refusal = FakeResponse::davError(400, QStringLiteral("BadRequest"),
                                                            QStringLiteral("No bulk today"));
        QTest::newRow("400 with a message")
            << 400 << refusal.body << QStringLiteral("Network error: No bulk today");
    }

    // Every file of a request that failed as a whole gets the message of its answer.
    void testWholeRequestFails()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        UploadFixture fixture(UploadFixture::Transport::Loopback);
        fixture.writeFile(QStringLiteral("a.txt"), "a", 1700000000);
        fixture.writeFile(QStringLiteral("b.txt"), "b", 1700000000);
        // The content type marks the body as XML, the form in which the refusal of the second row
        // carries its message.
        fixture.handler().injectError("POST", QString::fromLatin1(UploadService::bulkPath), status,
                                      body, {{"Content-Type", "application/xml"}});
        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("a.txt")),
                              fixture.uploadItem(QStringLiteral("b.txt"))}),
                 SyncFileItem::NormalError);
        expectEachCompletedOnce(fixture, {"a.txt", "b.txt"});
        // The URL can't be written into the data table, since the server's port is known only once
        // the fixture exists. For the row without %1, arg() leaves the text as it is.
        const QString url = Utility::concatUrlPath(fixture.account->url(),
                                                   QString::fromLatin1(UploadService::bulkPath))
                                .toDisplayString();
        for (const auto &file : {"a.txt", "b.txt"})
            QCOMPARE(fixture.completedItem(QLatin1String(file))->_errorString, expected.arg(url));
    }

    void testRedirectedRequest_data()
    {
        QTest::addColumn<bool>("lane");
        QTest::addColumn<int>("status");
        for (const bool lane : {false, true}) {
            // Two ways of sending times five status codes make ten rows, named like "301, from a
            // lane".
            for (const int status : {301, 302, 303, 307, 308})
                QTest::addRow("%d, %s", status, lane ? "from a lane" : "from this thread")
                    << lane << status;
        }
    }

    // A server (or a proxy before it) that sends the request elsewhere gets every file again,
    // as a single upload does; the files are stored once, wherever the body went from.
    void testRedirectedRequest()
    {
        QFETCH(bool, lane);
        QFETCH(int, status);
        const auto lanes = TestUtils::setForTheCase(PutMultiFileJob::laneMinimumBytes,
                                                    lane ? 1 : std::numeric_limits<qint64>::max());
        UploadFixture fixture(UploadFixture::Transport::Loopback);
        SyncFileItemVector items;
        QStringList files;
        // The sizes are 3000, 3001, 3002, 0 and 3004 bytes, so the body that is sent again
        // includes a part without content.
        for (int i = 0; i < 5; ++i) {
            const QString file = QStringLiteral("f%1.txt").arg(i);
            fixture.writeFile(file, QByteArray(i == 3 ? 0 : 3000 + i, char('k' + i)), 1700000000);
            items.append(fixture.uploadItem(file));
            files.append(file);
        }
        FaultInjection redirect;
        redirect.verb = "POST";
        redirect.path = FaultInjection::exactPath(QString::fromLatin1(UploadService::bulkPath));
        // One redirect only: the target has the same path, so a lasting fault would catch the
        // second POST as well and send it round again.
        redirect.times = 1;
        redirect.response
            = FakeResponse::redirect(status, QByteArray(UploadService::bulkPath) + "?moved=1");
        fixture.handler().inject(redirect);
        if (lane)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(" files in a lane, "));

        QCOMPARE(fixture.run(items), SyncFileItem::Success);
        expectEachCompletedOnce(fixture, files);
        const auto sent = posts(fixture);
        // posts() finds both requests because they differ only in the query. Clients commonly
        // follow 301, 302 and 303 with a GET that has no body; here a second POST with all five
        // parts and the same body size is required for these codes too.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(1).url.query(), QStringLiteral("moved=1"));
        QCOMPARE(partCount(sent.at(1)), 5);
        QCOMPARE(sent.at(1).bodySize(), sent.at(0).bodySize());
        for (const auto &file : files) {
            QCOMPARE(fixture.tree().find(file)->content,
                     TestUtils::readFile(fixture.localPath(file)));
        }
    }

    void testRenameBeforeUpload()
    {
        UploadFixture fixture;
        fixture.writeFile(QStringLiteral("name "), "content", 1700000000);
        fixture.writeFile(QStringLiteral("other.txt"), "other", 1700000000);
        // The item still has the old name with its trailing space. Setting the target makes the
        // run rename the local file first and upload it under the new name.
        auto item = fixture.uploadItem(QStringLiteral("name "));
        item->_renameTarget = QStringLiteral("name");
        QCOMPARE(fixture.run({item, fixture.uploadItem(QStringLiteral("other.txt"))}),
                 SyncFileItem::Success);
        QVERIFY(QFile::exists(fixture.localPath(QStringLiteral("name"))));
        QCOMPARE(fixture.tree().find(QStringLiteral("name"))->content, QByteArray("content"));
        QVERIFY(fixture.tree().exists(QStringLiteral("other.txt")));
        // A single request means that the renamed file stayed in the batch with the other one
        // instead of being sent by itself.
        QCOMPARE(posts(fixture).size(), 1);
    }

    void testFileChangedWhileItWentUp()
    {
        // The server took what was read: the upload counts, and the next run sends the change.
        UploadFixture fixture;
        fixture.writeFile(QStringLiteral("a.txt"), "first", 1700000000);
        // The file is overwritten when the POST reaches the server, at which point its body has
        // been read from the old content. The new time is 100 seconds later, so the change can be
        // noticed by time as well as by content.
        fixture.handler().setRequestHook(
            [&](const FakeRequest &request) -> std::optional<FakeResponse> {
                if (request.verb == "POST")
                    fixture.writeFile(QStringLiteral("a.txt"), "second", 1700000100);
                return std::nullopt;
            });
        QCOMPARE(fixture.run({fixture.uploadItem(QStringLiteral("a.txt"))}), SyncFileItem::Success);
        QVERIFY(fixture.anotherSyncNeeded);
        SyncJournalFileRecord record;
        QVERIFY(fixture.journal->getFileRecord(QStringLiteral("a.txt"), &record));
        // The record must keep the time of the content that was sent. With 1700000100 in it, the
        // file on disk would look unchanged and "second" would not be uploaded.
        QCOMPARE(record._modtime, qint64(1700000000));
        QCOMPARE(fixture.tree().find(QStringLiteral("a.txt"))->content, QByteArray("first"));
    }

    void testEtagFromJsonReply_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QByteArray>("expected");
        // The rows drop one key after another to show the precedence. They also cover the clean-up
        // of the value: quotes go, and so do the weak prefix W/ and the suffix -gzip, so that
        // "low-gzip" becomes low.
        QTest::newRow("server's own first")
            << QJsonObject{{"TL-ETag", "\"own\""}, {"ETag", "\"std\""}, {"etag", "low"}}
            << QByteArray("own");
        QTest::newRow("standard next")
            << QJsonObject{{"ETag", "W/\"std\""}, {"etag", "low"}} << QByteArray("std");
        QTest::newRow("lower case last")
            << QJsonObject{{"etag", "\"low-gzip\""}} << QByteArray("low");
        // A reply without any of the three keys gives an empty value rather than an error.
        QTest::newRow("none") << QJsonObject{{"error", false}} << QByteArray();
    }

    void testEtagFromJsonReply()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(QByteArray, expected);
        QCOMPARE(getEtagFromJsonReply(reply), expected);
    }
};

// The guiless main sets up a QCoreApplication, enough for the event loop and the network without a
// display. The moc output is included below because the Q_OBJECT class is declared in a source
// file, not in a header.
QTEST_GUILESS_MAIN(TestUploadBulk)
#include "testuploadbulk.moc"
