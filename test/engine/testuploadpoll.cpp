// Uploads the server finishes on its own: the poll job's outcomes and what they leave in the
// journal, the bound on a server that never finishes, uploads answered with 202, and the
// clean-up before a run of the polls an earlier run left.
#include "base/filesystem.h"
#include "loopbackaccount.h"
#include "propagation/cleanuppollsjob.h"
#include "propagation/propagateupload.h"
#include "testuploadfixture.h"
#include "testutils.h"
#include "transfers/polljob.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// QTest keeps column values as metatypes, so both list types need a declaration before addColumn
// and QFETCH can use them. The macro specialises a Qt template and has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<FakeServer::FakeResponse>)
Q_DECLARE_METATYPE(QList<FakeServer::PollReply>)

class TestUploadPoll : public QObject
{
    Q_OBJECT

private:
    // Answers the polls of one status path from a list; the last answer repeats.
    static void scriptPolls(UploadFixture &fixture, const QString &path,
                            QList<FakeResponse> answers, int *polls = nullptr)
    {
        // The route's lambda outlives this call and may be copied, so the position sits in a
        // shared integer that each copy advances together.
        auto counter = std::make_shared<int>(0);
        // Escaping and anchoring make the path match literally and as a whole: "/status/7" does
        // not also answer for "/status/70".
        fixture.handler().addRoute("GET",
                                   QRegularExpression(QRegularExpression::anchoredPattern(
                                       QRegularExpression::escape(path))),
                                   [answers, counter, polls](const FakeRequest &) {
                                       // The index is capped at the last entry. With two answers,
                                       // requests get entries 0, 1, 1 and so on. An empty list
                                       // gives index -1, for which value() returns a
                                       // default-constructed response instead of asserting.
                                       const FakeResponse answer
                                           = answers.value(qMin<int>(*counter, answers.size() - 1));
                                       ++*counter;
                                       // The total is written through a raw pointer on each
                                       // request, so the caller's integer must stay alive for as
                                       // long as requests can arrive.
                                       if (polls)
                                           *polls = *counter;
                                       return answer;
                                   });
    }

    // Modification time and size are the same for every row. A test that needs a matching local
    // file has to write 4 bytes with time 1700000000, as the clean-up test does with "good".
    static void storePollInfo(SyncJournalDb &journal, const QString &file, const QString &url)
    {
        SyncJournalDb::PollInfo info;
        info._file = file;
        info._url = url;
        info._modtime = 1700000000;
        info._fileSize = 4;
        journal.setPollInfo(info);
    }

    // Runs one poll job to its end and hands back the item it filled in. The journal row is stored
    // first because the callers judge the outcome partly by whether that row survives. A null item
    // means that no finishedSignal came within 5 seconds, so callers must check it before reading
    // any field.
    static SyncFileItemPtr runPollJob(UploadFixture &fixture, const QString &path)
    {
        auto item = SyncFileItemPtr::create();
        item->_file = QStringLiteral("a.txt");
        storePollInfo(*fixture.journal, item->_file, path);
        auto *job = new PollJob(fixture.account, path, item, fixture.journal.get(),
                                fixture.localPath(), nullptr);
        // The spy is attached before start(), so a signal sent early is not missed.
        QSignalSpy finished(job, &PollJob::finishedSignal);
        job->start();
        if (!finished.wait(5000))
            return {};
        return item;
    }

private slots:
    // QTest calls this before each test function and each data row. The three values are static
    // and some tests change them, so they are reset here to keep one test from affecting the next.
    // Polls follow each other after 10 ms, and the 30 minute bound lies far beyond the 5 second
    // wait, so it plays no part unless a test lowers it.
    void init()
    {
        PollJob::statusPollInterval = std::chrono::milliseconds(10);
        PollJob::errorPollInterval = std::chrono::milliseconds(10);
        PollJob::maximumPollDuration = std::chrono::minutes(30);
    }

    // entryKept tells whether the journal row is still there afterwards, and polls is the exact
    // number of requests expected. An empty error means the text is not checked, not that it must
    // be empty.
    void testPollOutcomes_data()
    {
        QTest::addColumn<QList<FakeResponse>>("answers");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("entryKept");
        QTest::addColumn<int>("polls");

        const auto ok = [](const QJsonObject &object) {
            return FakeResponse(200, json(object), "application/json");
        };
        const auto started = ok({{"status", "started"}});
        // Neither "init" nor "started" ends the polling, so the three answers take three requests.
        // The ETag arrives with quotes inside the JSON string, and the item must hold it without
        // them.
        QTest::newRow("started, then finished")
            << QList<FakeResponse>{ok({{"status", "init"}}), started,
                                   ok({{"status", "finished"},
                                       {"fileId", "00000042inst"},
                                       {"ETag", "\"e42\""}})}
            << int(SyncFileItem::Success) << QString() << false << 3;
        // The server has given its verdict, so the row goes even though the upload failed, and
        // errorMessage becomes the item's error text.
        QTest::newRow("another final status")
            << QList<FakeResponse>{ok(
                   {{"status", "error"}, {"errorCode", 507}, {"errorMessage", "No space"}})}
            << int(SyncFileItem::NormalError) << QStringLiteral("No space") << false << 1;
        // A 200 reply that can't be parsed says nothing about the upload's fate. The job stops
        // after one request but leaves the row, so the upload can be polled again later.
        QTest::newRow("not JSON") << QList<FakeResponse>{FakeResponse(200, "<html>")}
                                  << int(SyncFileItem::NormalError)
                                  << QStringLiteral("Invalid JSON reply from the poll URL") << true
                                  << 1;
        // Together with the next row this shows that the HTTP code decides about the journal: both
        // end in NormalError after one request, but 404 removes the row and 503 keeps it.
        QTest::newRow("404") << QList<FakeResponse>{FakeResponse(404)}
                             << int(SyncFileItem::NormalError) << QString() << false << 1;
        QTest::newRow("503 keeps the entry")
            << QList<FakeResponse>{FakeResponse(503)} << int(SyncFileItem::NormalError) << QString()
            << true << 1;
        // The status is 200, but the connection breaks within the body. That is no final result:
        // the job asks a second time and gets the finished answer, hence two polls and Success.
        FakeResponse dropped(200);
        dropped.drop = FakeResponse::Drop::InBody;
        QTest::newRow("a dropped connection asks again")
            << QList<FakeResponse>{dropped,
                                   ok({{"status", "finished"}, {"fileId", "1"}, {"ETag", "e"}})}
            << int(SyncFileItem::Success) << QString() << false << 2;
    }

    void testPollOutcomes()
    {
        QFETCH(QList<FakeResponse>, answers);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(bool, entryKept);
        QFETCH(int, polls);
        UploadFixture fixture;
        int seen = 0;
        scriptPolls(fixture, QStringLiteral("/status/7"), answers, &seen);
        // Paths come without or with a leading "/"; both go to the account's host.
        const auto item = runPollJob(fixture, QStringLiteral("status/7"));
        QVERIFY(item);
        QCOMPARE(int(item->_status), status);
        if (!error.isEmpty())
            QCOMPARE(item->_errorString, error);
        QCOMPARE(seen, polls);
        QCOMPARE(fixture.journal->getPollInfos().size(), entryKept ? 1 : 0);
        if (status == SyncFileItem::Success) {
            QVERIFY(!item->_fileId.isEmpty());
            QVERIFY(!item->_etag.contains('"'));
        }
        // The tag is compared with a QByteArray so that the characters are compared, not two
        // pointers. Exact values are checked for this row alone; the other successful row only has
        // to pass the general checks above.
        if (QTest::currentDataTag() == QByteArray("started, then finished")) {
            QCOMPARE(item->_fileId, QByteArray("00000042inst"));
            QCOMPARE(item->_etag, QByteArray("e42"));
        }
    }

    void testUnreachableServerKeepsTheEntry()
    {
        UploadFixture fixture;
        // The account is swapped before runPollJob reads it from the fixture, so the job is built
        // with the unreachable one.
        fixture.account = LoopbackAccount::unreachableAccount();
        const auto item = runPollJob(fixture, QStringLiteral("/status/1"));
        QVERIFY(item);
        // No connection at all is a FatalError, unlike the NormalError of a 503 reply. The
        // clean-up job aborts in this same situation, as testCleanupStopsOnAFatalError shows.
        QCOMPARE(item->_status, SyncFileItem::FatalError);
        QCOMPARE(fixture.journal->getPollInfos().size(), 1);
    }

    void testEndlessPollIsBounded()
    {
        UploadFixture fixture;
        // The single "started" answer repeats forever, so only this bound can end the job. It must
        // stay well below the 5 seconds that runPollJob waits.
        PollJob::maximumPollDuration = std::chrono::milliseconds(300);
        int seen = 0;
        scriptPolls(fixture, QStringLiteral("/status/9"),
                    {FakeResponse(200, json({{"status", "started"}}), "application/json")}, &seen);
        const auto item = runPollJob(fixture, QStringLiteral("/status/9"));
        QVERIFY(item);
        QCOMPARE(item->_status, SyncFileItem::SoftError);
        QCOMPARE(item->_errorString,
                 QStringLiteral("The server did not finish processing the upload in time."));
        // With 10 ms between polls, 300 ms leave room for at most about 30 requests. The low limit
        // of more than 3 proves repeated polling without failing on a slow machine.
        QVERIFY(seen > 3);
        // A later run starts afresh instead of waiting for it again.
        QVERIFY(fixture.journal->getPollInfos().isEmpty());
    }

    void testAsynchronousUploads_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QList<PollReply>>("script");
        QTest::addColumn<int>("status");
        QTest::newRow("single PUT")
            << false << QList<PollReply>{PollReply::status("started"), PollReply::finished()}
            << int(SyncFileItem::Success);
        QTest::newRow("MOVE of the chunks")
            << true << QList<PollReply>{PollReply::finished()} << int(SyncFileItem::Success);
        QTest::newRow("the server fails")
            << false << QList<PollReply>{PollReply::failed(500, QStringLiteral("Broken"))}
            << int(SyncFileItem::NormalError);
    }

    void testAsynchronousUploads()
    {
        QFETCH(bool, chunked);
        QFETCH(QList<PollReply>, script);
        QFETCH(int, status);
        UploadFixture fixture;
        // Bulk upload is switched off because the test looks for a PUT or MOVE request. The
        // capabilities are refreshed after the change so that the account works with the new
        // announcement.
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.refreshCapabilities();
        fixture.options._initialChunkSize = 1000;
        fixture.uploads().setAsynchronous(true);
        fixture.uploads().setPollScript(script);
        // Against the initial chunk size of 1000, 1500 bytes go up in chunks joined by a MOVE,
        // while 10 bytes fit in a single PUT.
        const QByteArray content(chunked ? 1500 : 10, 'p');
        fixture.writeFile(QStringLiteral("a.bin"), content, 1700000000);

        QCOMPARE(int(fixture.run({fixture.uploadItem(QStringLiteral("a.bin"))})), status);
        // The list holds one count per upload. For the "single PUT" row it must be {2}: one poll
        // answered "started" and one answered "finished", with none after that.
        QCOMPARE(fixture.uploads().pollCounts(), QList<int>{int(script.size())});
        // The request that completes the upload is the one answered with 202: the MOVE for chunks,
        // the PUT otherwise.
        QCOMPARE(fixture.handler().requests(chunked ? "MOVE" : "PUT").constLast().status, 202);
        QVERIFY(fixture.journal->getPollInfos().isEmpty());
        SyncJournalFileRecord record;
        fixture.journal->getFileRecord(QStringLiteral("a.bin"), &record);
        // A file record may exist only after success; otherwise the journal would claim a file
        // that the server failed to process.
        QCOMPARE(record.isValid(), status == SyncFileItem::Success);
        if (record.isValid()) {
            const ServerItem *file = fixture.tree().find(QStringLiteral("a.bin"));
            QCOMPARE(record._etag, file->etag);
            QCOMPARE(record._fileId, file->id);
            QCOMPARE(file->content, content);
        } else {
            QCOMPARE(fixture.completedItem(QStringLiteral("a.bin"))->_errorString,
                     QStringLiteral("Broken"));
        }
    }

    void testAnUnfinishedRunLeavesThePollForTheNext()
    {
        UploadFixture fixture;
        fixture.uploads().setBulkUploadAnnounced(false);
        fixture.refreshCapabilities();
        fixture.uploads().setAsynchronous(true);
        fixture.uploads().setPollScript({PollReply::status("started"), PollReply::finished()});
        fixture.writeFile(QStringLiteral("a.txt"), "data", 1700000000);

        // The run ends while the server still works.
        PollJob::statusPollInterval = std::chrono::seconds(30);
        fixture.startRun({fixture.uploadItem(QStringLiteral("a.txt"))});
        // Waits until the first poll has been answered with "started". The next one is 30 seconds
        // away, which leaves a safe gap for ending the run between two polls.
        QTRY_COMPARE(fixture.uploads().pollCounts(), QList<int>{1});
        // Destroying the propagator ends the run with its upload unfinished. The journal row is
        // then all that the next run has to go on.
        fixture.propagator.reset();
        // The short interval has to be back before the clean-up starts, since a 30 second pause
        // would outlast the default 5 seconds of finished.wait() below.
        PollJob::statusPollInterval = std::chrono::milliseconds(10);
        // The row must describe the local file as it was uploaded: "data" is 4 bytes long and
        // carries the time given to writeFile.
        const auto info = fixture.journal->getPollInfos().first();
        QCOMPARE(info._file, QStringLiteral("a.txt"));
        QCOMPARE(info._modtime, qint64(1700000000));
        QCOMPARE(info._fileSize, qint64(4));

        // The next run first polls it to its end and records the file.
        auto *cleanup
            = new CleanupPollsJob(fixture.journal->getPollInfos(), fixture.account,
                                  fixture.journal.get(), fixture.localPath(), fixture.options._vfs);
        QSignalSpy finished(cleanup, &CleanupPollsJob::finished);
        cleanup->start();
        QVERIFY(finished.wait());
        QVERIFY(fixture.journal->getPollInfos().isEmpty());
        SyncJournalFileRecord record;
        QVERIFY(fixture.journal->getFileRecord(QStringLiteral("a.txt"), &record));
        QCOMPARE(record._type, ItemTypeFile);
        // The script's second reply, "finished", goes to the clean-up job, so the recorded ETag
        // has to equal that of the file now in the server's tree.
        QCOMPARE(record._etag, fixture.tree().find(QStringLiteral("a.txt"))->etag);
        QCOMPARE(record._modtime, qint64(1700000000));
        // The upload's own journal entry must be gone as well, not just the poll row.
        QVERIFY(!fixture.journal->getUploadInfo(QStringLiteral("a.txt"))._valid);
    }

    void testCleanupGoesOnAfterAFailedEntry()
    {
        UploadFixture fixture;
        // Only good.txt exists locally, with the size and time that storePollInfo writes. bad.txt
        // needs no file because its poll ends in an error.
        fixture.writeFile(QStringLiteral("good.txt"), "good", 1700000000);
        scriptPolls(fixture, QStringLiteral("/status/bad"),
                    {FakeResponse(200, json({{"status", "error"}, {"errorCode", 500}}),
                                  "application/json")});
        scriptPolls(
            fixture, QStringLiteral("/status/good"),
            {FakeResponse(200, json({{"status", "finished"}, {"fileId", "9"}, {"ETag", "g"}}),
                          "application/json")});
        storePollInfo(*fixture.journal, QStringLiteral("bad.txt"), QStringLiteral("/status/bad"));
        storePollInfo(*fixture.journal, QStringLiteral("good.txt"), QStringLiteral("/status/good"));

        auto *cleanup
            = new CleanupPollsJob(fixture.journal->getPollInfos(), fixture.account,
                                  fixture.journal.get(), fixture.localPath(), fixture.options._vfs);
        QSignalSpy finished(cleanup, &CleanupPollsJob::finished);
        QSignalSpy aborted(cleanup, &CleanupPollsJob::aborted);
        cleanup->start();
        QVERIFY(finished.wait());
        // An "error" answer concerns one file only, so the job must reach finished and not
        // aborted, with the other entry still handled.
        QVERIFY(aborted.isEmpty());
        SyncJournalFileRecord record;
        QVERIFY(fixture.journal->getFileRecord(QStringLiteral("good.txt"), &record));
        // No upload took place here, so this ETag can only have come from the poll answer.
        QCOMPARE(record._etag, QByteArray("g"));
        // Either a failed lookup or an invalid record counts as "not recorded".
        QVERIFY(!fixture.journal->getFileRecord(QStringLiteral("bad.txt"), &record)
                || !record.isValid());
    }

    void testCleanupStopsOnAFatalError()
    {
        UploadFixture fixture;
        fixture.account = LoopbackAccount::unreachableAccount();
        storePollInfo(*fixture.journal, QStringLiteral("a.txt"), QStringLiteral("/status/1"));
        storePollInfo(*fixture.journal, QStringLiteral("b.txt"), QStringLiteral("/status/2"));
        auto *cleanup
            = new CleanupPollsJob(fixture.journal->getPollInfos(), fixture.account,
                                  fixture.journal.get(), fixture.localPath(), fixture.options._vfs);
        QSignalSpy aborted(cleanup, &CleanupPollsJob::aborted);
        cleanup->start();
        QVERIFY(aborted.wait());
        // The second argument of the signal carries the error category; the message text is not
        // checked.
        QCOMPARE(aborted.first().at(1).value<ErrorCategory>(), ErrorCategory::GenericError);
        // Both stay for a later run.
        QCOMPARE(fixture.journal->getPollInfos().size(), 2);
    }
};

// The tests need an event loop for timers and network replies but no windows, so a
// QCoreApplication is enough and no display is required.
QTEST_GUILESS_MAIN(TestUploadPoll)
#include "testuploadpoll.moc"
