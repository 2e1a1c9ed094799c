// What an item's completion does with the error blacklist: entries made, grown, escalated,
// wiped, and the delays they carry.

#include "propagatorfixture.h"

#include "services/clientstatusreportingdatabase.h"
#include "services/clientstatusreportingrecord.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;

namespace {

// Fixed start of the fake clock, so that stored times can be compared exactly instead of within a
// tolerance.
constexpr qint64 startTime = 1700000000;

// Every item gets the same path, so separately built items meet in the same journal entry, as they
// would over several sync runs. The status matters where the item goes straight into
// createBlacklistEntry(); tests that run a job can pass NoStatus and let the job's completion fill
// it in.
SyncFileItemPtr failedItem(int httpCode, SyncFileItem::Status status = SyncFileItem::NormalError)
{
    auto item = makeItem("dir/file.txt", TARVO_INSTRUCTION_SYNC, SyncFileItem::Down);
    item->_httpErrorCode = static_cast<quint16>(httpCode);
    item->_status = status;
    item->_errorString = "failed";
    item->_requestId = "req-1";
    return item;
}

} // namespace

// Two levels are tested here: createBlacklistEntry() called directly as a calculation, and whole
// jobs finished through the propagator, whose effect is read back from the journal or the
// reporting database.
class TestErrorBlacklist : public QObject
{
    Q_OBJECT

    qint64 _now = startTime;

private:
    // Finishes one job of the item's path with the status, as a run would.
    static SyncFileItem::Status finishOnce(PropagatorFixture &f, const SyncFileItemPtr &item,
                                           SyncFileItem::Status status)
    {
        FakeTransferConfig config;
        auto *job = new FakeTransferJob(f.propagator.get(), item, config, &f.startLog);
        job->scheduleSelfOrChild();
        job->finish(status);
        // The item's own status is returned, not the one passed in, because completion may change
        // it: a SoftError can come back as NormalError, a NormalError as BlacklistedError.
        return item->_status;
    }

private slots:
    // Qt Test calls this before each test function and each data row, so a test that moves the
    // clock does not affect the next one.
    void init()
    {
        _now = startTime;
        // The lambda reads _now on each call, so a test moves time just by assigning to _now.
        setBlacklistClock([this] { return _now; });
    }

    // The installed lambda captures this object, so it is taken out again after each row.
    void cleanup() { setBlacklistClock({}); }

    void testDelaysGrow_data()
    {
        QTest::addColumn<int>("httpCode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<qint64>>("delays");

        // Each delay is five times the one before, starting at 25. After 78125 the next step would
        // be 390625, which is cut to 86400 and stays there.
        QTest::newRow("server error")
            << 500 << int(SyncFileItem::NormalError)
            << QList<qint64>{25, 125, 625, 3125, 15625, 78125, 86400, 86400};
        // A 403 grows by the same steps but has a lower ceiling: 3125 would lead to 15625, and
        // 3600 is used instead. The delay therefore rises only slightly at the fifth failure and
        // then stays level.
        QTest::newRow("firewall") << 403 << int(SyncFileItem::NormalError)
                                  << QList<qint64>{25, 125, 625, 3125, 3600, 3600};
        // 413 and 415 skip the growth and get the maximum delay from the first failure on.
        QTest::newRow("too large")
            << 413 << int(SyncFileItem::NormalError) << QList<qint64>{86400, 86400};
        QTest::newRow("unsupported type")
            << 415 << int(SyncFileItem::NormalError) << QList<qint64>{86400};
        // Soft errors raise the retry count, but their delay stays 0, so the entry holds nothing
        // back.
        QTest::newRow("soft error only counts")
            << 500 << int(SyncFileItem::SoftError) << QList<qint64>{0, 0, 0};
    }

    void testDelaysGrow()
    {
        QFETCH(int, httpCode);
        QFETCH(int, status);
        QFETCH(QList<qint64>, delays);

        const auto item = failedItem(httpCode, static_cast<SyncFileItem::Status>(status));
        // Starts blank, as for a path that never failed. Each round passes the previous entry back
        // in, which is how the count and the delay build up.
        SyncJournalErrorBlacklistRecord entry;
        for (int i = 0; i < delays.size(); ++i) {
            entry = createBlacklistEntry(entry, *item);
            QCOMPARE(entry._retryCount, i + 1);
            QCOMPARE(entry._ignoreDuration, delays.at(i));
        }
        QCOMPARE(entry._file, item->_file);
        QCOMPARE(entry._errorString, QString("failed"));
        QCOMPARE(entry._lastTryEtag, item->_etag);
        QCOMPARE(entry._lastTryModtime, item->_modtime);
        // The clock is not moved in this test, so even the last round carries the start time.
        QCOMPARE(entry._lastTryTime, startTime);
        QCOMPARE(entry._requestId, QByteArray("req-1"));
        QCOMPARE(entry._errorCategory, SyncJournalErrorBlacklistRecord::Normal);
    }

    // The category depends on the HTTP code: 507 is set apart as full server storage, while the
    // codes in testDelaysGrow() all end up as Normal.
    void testInsufficientStorageCategory()
    {
        const auto entry = createBlacklistEntry({}, *failedItem(507));
        QCOMPARE(entry._errorCategory, SyncJournalErrorBlacklistRecord::ServerStorageFull);
    }

    // First failure: an entry, no hold-back. The next run, which knows of the entry: the
    // item is held back for longer.
    void testEntryCreatedThenRetried()
    {
        PropagatorFixture f;
        auto first = failedItem(500);
        QCOMPARE(finishOnce(f, first, SyncFileItem::NormalError), SyncFileItem::NormalError);
        auto entry = f.journal->errorBlacklistEntry(first->_file);
        QVERIFY(entry.isValid());
        QCOMPARE(entry._retryCount, 1);
        QCOMPARE(entry._ignoreDuration, qint64(25));
        QCOMPARE(entry._lastTryTime, startTime);

        // Retried once the delay has run out.
        _now = startTime + 26;
        auto second = failedItem(500);
        // Set by hand, since no discovery runs here to tell the item about its journal entry. With
        // it, and with the new delay still running, the NormalError is turned into
        // BlacklistedError.
        second->_hasBlacklistEntry = true;
        QCOMPARE(finishOnce(f, second, SyncFileItem::NormalError), SyncFileItem::BlacklistedError);
        entry = f.journal->errorBlacklistEntry(first->_file);
        QCOMPARE(entry._retryCount, 2);
        QCOMPARE(entry._ignoreDuration, qint64(125));
        QCOMPARE(entry._lastTryTime, startTime + 26);
        QVERIFY(entry._lastTryTime + entry._ignoreDuration > _now);

        // Success ends it, under both the path and the journal path.
        f.journal->setErrorBlacklistEntry(createBlacklistEntry({}, *failedItem(500)));
        auto renamedEntry = createBlacklistEntry({}, *failedItem(500));
        // A second entry under the old name, which the successful item refers to through
        // _originalFile. Both paths must be cleared, or the old name would keep its entry after
        // the rename.
        renamedEntry._file = "dir/old.txt";
        f.journal->setErrorBlacklistEntry(renamedEntry);
        auto success = failedItem(0, SyncFileItem::NoStatus);
        success->_originalFile = "dir/old.txt";
        success->_hasBlacklistEntry = true;
        QCOMPARE(finishOnce(f, success, SyncFileItem::Success), SyncFileItem::Success);
        QVERIFY(!f.journal->errorBlacklistEntry("dir/file.txt").isValid());
        QVERIFY(!f.journal->errorBlacklistEntry("dir/old.txt").isValid());
    }

    void testLocalErrorWipesEntry_data()
    {
        QTest::addColumn<bool>("mayBeBlacklisted");
        QTest::addColumn<bool>("entryAfter");
        QTest::newRow("plain local error") << false << false;
        QTest::newRow("marked for the blacklist") << true << true;
    }

    void testLocalErrorWipesEntry()
    {
        QFETCH(bool, mayBeBlacklisted);
        QFETCH(bool, entryAfter);
        PropagatorFixture f;
        f.journal->setErrorBlacklistEntry(createBlacklistEntry({}, *failedItem(500)));

        // HTTP code 0 stands for an error without a server reply. Such an error removes the
        // existing entry, unless the item is marked as one that may be blacklisted.
        auto item = failedItem(0);
        item->_errorMayBeBlacklisted = mayBeBlacklisted;
        finishOnce(f, item, SyncFileItem::NormalError);
        QCOMPARE(f.journal->errorBlacklistEntry(item->_file).isValid(), entryAfter);
    }

    // Each run uses a fresh item, so only the journal links the two. The first soft error leaves
    // an entry; the second finds it and is raised to NormalError. The delay is still 0, as
    // createBlacklistEntry() gives for a soft error, so the item is reported but not held back.
    void testRepeatedSoftErrorEscalates()
    {
        PropagatorFixture f;
        QCOMPARE(finishOnce(f, failedItem(502), SyncFileItem::SoftError), SyncFileItem::SoftError);
        QCOMPARE(finishOnce(f, failedItem(502), SyncFileItem::SoftError),
                 SyncFileItem::NormalError);
        const auto entry = f.journal->errorBlacklistEntry("dir/file.txt");
        QCOMPARE(entry._retryCount, 2);
        QCOMPARE(entry._ignoreDuration, qint64(0));
    }

    void testErrorsDuringAbortAreSoft()
    {
        PropagatorFixture f;
        const auto item = failedItem(500, SyncFileItem::NoStatus);
        f.start({item});
        // The job must be running before the abort, so that its error arrives while the propagator
        // is already aborting. The same 500 without an abort would stay a NormalError with a delay
        // of 25.
        QVERIFY(f.waitForStarts(1));
        f.propagator->abort();
        f.fakeJob(item->_file)->finish(SyncFileItem::NormalError);
        QCOMPARE(item->_status, SyncFileItem::SoftError);
        QCOMPARE(f.journal->errorBlacklistEntry(item->_file)._ignoreDuration, qint64(0));
    }

    // The item's error text already holds the reason for the restoration. If the restoration
    // works, that text stays as it is and the job's own "disk full" is dropped; if it fails, both
    // are joined so that neither reason is lost.
    void testRestoration_data()
    {
        QTest::addColumn<int>("jobStatus");
        QTest::addColumn<int>("finalStatus");
        QTest::addColumn<QString>("errorString");

        QTest::newRow("restored") << int(SyncFileItem::Success) << int(SyncFileItem::Restoration)
                                  << "not allowed";
        QTest::newRow("restored a conflict")
            << int(SyncFileItem::Conflict) << int(SyncFileItem::Restoration) << "not allowed";
        QTest::newRow("failed") << int(SyncFileItem::NormalError) << int(SyncFileItem::NormalError)
                                << "not allowed; Restoration Failed: disk full";
    }

    void testRestoration()
    {
        QFETCH(int, jobStatus);
        QFETCH(int, finalStatus);
        QFETCH(QString, errorString);
        PropagatorFixture f;
        auto item = failedItem(0, SyncFileItem::NoStatus);
        item->_isRestoration = true;
        item->_errorString = "not allowed";
        auto *job = new FakeTransferJob(f.propagator.get(), item, {}, &f.startLog);
        job->scheduleSelfOrChild();
        job->done(static_cast<SyncFileItem::Status>(jobStatus), "disk full");
        QCOMPARE(item->_status, static_cast<SyncFileItem::Status>(finalStatus));
        QCOMPARE(item->_errorString, errorString);
    }

    void testEarlierErrorTextWins()
    {
        PropagatorFixture f;
        auto item = failedItem(0, SyncFileItem::NoStatus);
        // failedItem() fills in a text, so it is cleared first; "first" is then set while the job
        // is under way, and the text passed to finish() must not replace it.
        item->_errorString.clear();
        auto *job = new FakeTransferJob(f.propagator.get(), item, {}, &f.startLog);
        job->scheduleSelfOrChild();
        item->_errorString = "first";
        job->finish(SyncFileItem::NormalError, "second");
        QCOMPARE(item->_errorString, "first");
    }

    void testClientStatusReport_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("httpCode");
        QTest::addColumn<QString>("exceptionMessage");
        QTest::addColumn<QByteArray>("reported");

        const QByteArray none;
        QTest::newRow("case clash") << int(SyncFileItem::FileNameClash) << int(SyncFileItem::Down)
                                    << 0 << "" << QByteArray("DownloadError.CONFLICT_CASECLASH");
        QTest::newRow("case clash on upload")
            << int(SyncFileItem::FileNameClash) << int(SyncFileItem::Up) << 0 << "" << none;
        // Reported under a DownloadError name even though the item is an upload; the direction
        // makes no difference to the expected name here, unlike for the case clash above.
        QTest::newRow("invalid name")
            << int(SyncFileItem::FileNameInvalid) << int(SyncFileItem::Up) << 0 << ""
            << QByteArray("DownloadError.CONFLICT_INVALID_CHARACTERS");
        QTest::newRow("download error") << int(SyncFileItem::NormalError) << int(SyncFileItem::Down)
                                        << 500 << "" << QByteArray("DownloadError.SERVER_ERROR");
        QTest::newRow("upload error") << int(SyncFileItem::NormalError) << int(SyncFileItem::Up)
                                      << 500 << "" << QByteArray("UploadError.SERVER_ERROR");
        // The virus report needs both the 415 and the message. The next row has the same message
        // with 403 and falls back to the general upload error.
        QTest::newRow("virus") << int(SyncFileItem::NormalError) << int(SyncFileItem::Up) << 415
                               << "VIRUS FOUND" << QByteArray("UploadResult.VIRUS_DETECTED");
        QTest::newRow("virus text with 403")
            << int(SyncFileItem::NormalError) << int(SyncFileItem::Up) << 403 << "VIRUS FOUND"
            << QByteArray("UploadError.SERVER_ERROR");
        QTest::newRow("no content")
            << int(SyncFileItem::Success) << int(SyncFileItem::Down) << 204 << "" << none;
        QTest::newRow("local error")
            << int(SyncFileItem::NormalError) << int(SyncFileItem::Down) << 0 << "" << none;
    }

    void testClientStatusReport()
    {
        QFETCH(int, status);
        QFETCH(int, direction);
        QFETCH(int, httpCode);
        QFETCH(QString, exceptionMessage);
        QFETCH(QByteArray, reported);

        // Declared before the fixture, so it is destroyed after it and the directory outlives
        // whatever the fixture still holds open.
        QTemporaryDir dir;
        ClientStatusReportingDatabase::dbPathForTesting = dir.filePath("reporting.db");
        PropagatorFixture f;
        // Set before the item finishes, because the report is made during completion.
        f.account->setCapabilities({{"security_guard", QVariantMap{{"diagnostics", true}}}});

        auto item = failedItem(httpCode, SyncFileItem::NoStatus);
        item->_direction = static_cast<SyncFileItem::Direction>(direction);
        // The same exception name is used in all rows, so the rows differ only in status,
        // direction, code and message.
        item->_errorExceptionName = "Sabre\\DAV\\Exception\\UnsupportedMediaType";
        item->_errorExceptionMessage = exceptionMessage;
        finishOnce(f, item, static_cast<SyncFileItem::Status>(status));

        QList<QByteArray> names;
        {
            // The inner scope closes this database before the path is cleared and the directory
            // removed.
            ClientStatusReportingDatabase db(f.account.data());
            for (const auto &record : db.getClientStatusReportingRecords())
                names.append(record._name);
        }
        // Cleared before the comparison, because a failing QCOMPARE returns at once and would
        // leave the static path set for later tests.
        ClientStatusReportingDatabase::dbPathForTesting.clear();
        // The whole list is compared, so a second, unexpected record fails the test as well as a
        // missing one.
        QCOMPARE(names, reported.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{reported});
    }

    // Run in processes of their own, with TESSEL_BLACKLIST_TIME_MIN and _MAX set.
    void testDelayBoundsFromEnvironment()
    {
        // The expected bounds come in through variables of their own; without them the defaults of
        // 25 and 86400 are checked. testDelaysGrow() has those defaults written into its table, so
        // it cannot share a process with changed bounds.
        const QByteArray expectedMin = qgetenv("TAVREL_EXPECT_BLACKLIST_MIN");
        const QByteArray expectedMax = qgetenv("TAVREL_EXPECT_BLACKLIST_MAX");
        QCOMPARE(blacklistMinimumDelay(), expectedMin.isEmpty() ? 25 : expectedMin.toLongLong());
        QCOMPARE(blacklistMaximumDelay(), expectedMax.isEmpty() ? 86400 : expectedMax.toLongLong());

        // Checks that the bounds reach the entries too: a first 500 starts at the minimum, and a
        // 413 goes straight to the maximum.
        const auto first = createBlacklistEntry({}, *failedItem(500));
        QCOMPARE(first._ignoreDuration, blacklistMinimumDelay());
        QCOMPARE(createBlacklistEntry({}, *failedItem(413))._ignoreDuration,
                 blacklistMaximumDelay());
    }
};

QTEST_GUILESS_MAIN(TestErrorBlacklist)
#include "testerrorblacklist.moc"
