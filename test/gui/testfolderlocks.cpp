// Files that office programs hold open in a sync folder, against the test server's user locks:
// locked on the server while their lock file exists, unlocked when it goes, which locks may be
// released, and each answer tied to the request it answers.

#include "folderfixture.h"

#include "syncjournalfilerecord.h"
#include "testutils.h"

#include <QJsonObject>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

using LockOwnerType = SyncFileItem::LockOwnerType;

// Drives a folder's lock slots by hand, with no real office program or file watcher, and checks
// the result in three places: the request log of the test server, the lock fields of the journal
// record and the lock on the server's file. init() builds a fresh fixture with two synchronised
// files for each test function and data row, and cleanup() drops it. A granted or released lock
// shows itself by a new run of the folder, so the tests wait for syncStarted first and look at the
// state afterwards.
class TestFolderLocks : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FolderFixture> _f;
    // Points at the folder that addFolder() returned in init(). It is valid until cleanup(), which
    // clears it before the fixture goes.
    Folder *_folder = nullptr;

    // Dereferences without a check, so it may be called between init() and cleanup() and not
    // outside them.
    FolderFixture &f() { return *_f; }

    // The name is appended without a separator, so this relies on the folder's path ending in a
    // slash.
    QString localFile(const QString &name) const { return _folder->path() + name; }
    int requestCount(const QByteArray &verb, const QString &name)
    {
        // Counts from the last clearRequestLog(), which is in init(). The numbers therefore add up
        // over a whole test: a second LOCK for the same file would give 2.
        return int(f().handler().requests(verb, f().handler().davPath(name)).size());
    }
    // Gives the journal's record of the file the lock state the test needs.
    void setJournalLock(const QString &name, bool locked, LockOwnerType type, const QString &owner)
    {
        // The record is read, changed and written back as a whole, so its other fields keep what
        // the first run stored.
        SyncJournalFileRecord record = FolderFixture::record(_folder, name);
        QVERIFY(record.isValid());
        record._lockstate._locked = locked;
        // The record holds the owner type as a qint64, hence the cast here and in the comparisons.
        record._lockstate._lockOwnerType = qint64(type);
        record._lockstate._lockOwnerId = owner;
        QVERIFY(_folder->journalDb()->setFileRecord(record));
    }

private slots:
    // The order matters: the account connects before its capabilities are looked at, and the files
    // are on the server before the first run, which brings them into the journal.
    void init()
    {
        _f = std::make_unique<FolderFixture>();
        QVERIFY(f().connectAccount());
        QVERIFY(f().account()->capabilities().filesLockAvailable());
        f().remote().insertFile(QStringLiteral("report.odt"), "report", 1600000000);
        f().remote().insertFile(QStringLiteral("sheet.ods"), "sheet", 1600000000);
        _folder = f().addFolder(f().definition(QStringLiteral("a"), QStringLiteral("a")));
        QVERIFY(FolderFixture::runFolder(_folder));
        // Drops the requests of the setup, so that requestCount() starts at 0 in each test.
        f().handler().clearRequestLog();
    }

    void cleanup()
    {
        _folder = nullptr;
        _f.reset();
    }

    void testLockWhileOpenThenUnlock()
    {
        QSignalSpy started(_folder, &Folder::syncStarted);
        // A run starts on the engine a turn after the folder says so: only its end, and not a
        // folder that is not busy yet, tells that it is over.
        QSignalSpy finished(_folder, &Folder::syncFinished);
        _folder->slotLockedFilesFound({localFile(QStringLiteral("report.odt"))});
        QVERIFY(started.wait(TestUtils::roundTripWaitMs()));
        QCOMPARE(requestCount("LOCK", QStringLiteral("report.odt")), 1);
        const auto locked = FolderFixture::record(_folder, QStringLiteral("report.odt"));
        // The lock is already in the journal when syncStarted arrives, so no further wait is
        // needed for these checks.
        QVERIFY(locked._lockstate._locked);
        QCOMPARE(locked._lockstate._lockOwnerId, f().account()->davUser());
        QCOMPARE(locked._lockstate._lockOwnerType, qint64(LockOwnerType::TokenLock));
        QVERIFY(f().remote().find(QStringLiteral("report.odt"))->lock.locked);
        // The first run has to be over before the next step, which checks that no further run
        // starts.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, TestUtils::syncRunWaitMs());

        // A lock file that shows up again does not lock twice.
        _folder->slotLockedFilesFound({localFile(QStringLiteral("report.odt"))});
        QVERIFY(!started.wait(300));
        QCOMPARE(requestCount("LOCK", QStringLiteral("report.odt")), 1);

        // Without clearing, finished would still hold the first run's signal and the wait for size
        // 1 below would succeed at once.
        started.clear();
        finished.clear();
        _folder->slotFilesLockReleased({localFile(QStringLiteral("report.odt"))});
        QVERIFY(started.wait(TestUtils::roundTripWaitMs()));
        QCOMPARE(requestCount("UNLOCK", QStringLiteral("report.odt")), 1);
        // Reads the record anew, since the one taken above is a copy from before the unlock.
        QVERIFY(!FolderFixture::record(_folder, QStringLiteral("report.odt"))._lockstate._locked);
        QVERIFY(!f().remote().find(QStringLiteral("report.odt"))->lock.locked);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, TestUtils::syncRunWaitMs());
    }

    void testFileUnknownToTheJournal()
    {
        // Written to disk with no run afterwards, so the journal has no record of it.
        QVERIFY(TestUtils::writeFile(localFile(QStringLiteral("fresh.odt")), "fresh"));
        _folder->slotLockedFilesFound({localFile(QStringLiteral("fresh.odt"))});
        _folder->slotFilesLockReleased({localFile(QStringLiteral("fresh.odt"))});
        _folder->slotFilesLockImposed({localFile(QStringLiteral("fresh.odt"))});
        // Nothing is expected to happen, so there is no signal to wait for; the fixed wait lets a
        // wrongly sent request reach the log.
        QTest::qWait(100);
        QVERIFY(f().handler().requests("LOCK").isEmpty());
        QVERIFY(f().handler().requests("UNLOCK").isEmpty());
    }

    void testWhichLocksAreReleased_data()
    {
        // The owner type travels as an int and is cast back in the test. The rows show that a lock
        // must be the user's own, and that on a server with lock types it must also be a token
        // lock.
        QTest::addColumn<bool>("serverLockTypes");
        QTest::addColumn<int>("ownerType");
        QTest::addColumn<bool>("ownLock");
        QTest::addColumn<bool>("released");
        const int user = int(LockOwnerType::UserLock);
        const int token = int(LockOwnerType::TokenLock);
        QTest::newRow("lock types, own token lock") << true << token << true << true;
        QTest::newRow("lock types, own user lock") << true << user << true << false;
        QTest::newRow("no lock types, own user lock") << false << user << true << true;
        QTest::newRow("lock types, another's token lock") << true << token << false << false;
        QTest::newRow("no lock types, another's lock") << false << user << false << false;
    }

    void testWhichLocksAreReleased()
    {
        QFETCH(bool, serverLockTypes);
        QFETCH(int, ownerType);
        QFETCH(bool, ownLock);
        QFETCH(bool, released);

        if (!serverLockTypes) {
            f().handler().mergeCapabilities(QJsonObject{
                {QStringLiteral("files"),
                 QJsonObject{{QStringLiteral("api-feature-lock-type"), QStringLiteral("")}}}});
            // The merged capabilities count for the account after this refresh, which the next
            // comparison confirms.
            f().refreshCapabilities();
        }
        QCOMPARE(f().account()->capabilities().filesLockTypeAvailable(), serverLockTypes);
        // The lock is put in the journal alone, and the server's file stays unlocked, so the slot
        // has to decide by the record.
        setJournalLock(QStringLiteral("report.odt"), true, LockOwnerType(ownerType),
                       ownLock ? f().account()->davUser() : QStringLiteral("carol"));

        QSignalSpy started(_folder, &Folder::syncStarted);
        _folder->slotFilesLockReleased({localFile(QStringLiteral("report.odt"))});
        // wait() returns whether a signal came, so it compares directly with the expectation. A
        // row without a release spends the full 300 ms to show that no run starts.
        QCOMPARE(started.wait(released ? TestUtils::roundTripWaitMs() : 300), released);
        QCOMPARE(requestCount("UNLOCK", QStringLiteral("report.odt")), released ? 1 : 0);
    }

    // Two requests at once: each answer ends its own request, and a refused lock starts no run.
    void testEachAnswerBelongsToItsRequest()
    {
        // Set on the server's file directly and with no run in between, so the folder still sends
        // its LOCK request and the server refuses it.
        ServerLock carolsLock;
        carolsLock.locked = true;
        carolsLock.owner = QStringLiteral("carol");
        carolsLock.ownerType = ServerLock::UserLock;
        carolsLock.time = QDateTime::currentSecsSinceEpoch();
        carolsLock.timeout = 1800;
        f().remote().find(QStringLiteral("sheet.ods"))->lock = carolsLock;

        QSignalSpy started(_folder, &Folder::syncStarted);
        QSignalSpy finished(_folder, &Folder::syncFinished);
        {
            QSignalSpy accountSuccess(f().account().data(), &Account::lockFileSuccess);
            QSignalSpy accountFailure(f().account().data(), &Account::lockFileError);
            _folder->slotLockedFilesFound(
                {localFile(QStringLiteral("sheet.ods")), localFile(QStringLiteral("report.odt"))});
            // The two answers may come in either order, so the wait is for their sum and the split
            // is checked afterwards.
            QTRY_COMPARE_WITH_TIMEOUT(accountSuccess.size() + accountFailure.size(), 2,
                                      TestUtils::roundTripWaitMs());
            QCOMPARE(accountSuccess.size(), 1);
            QCOMPARE(accountFailure.size(), 1);
            QVERIFY(accountFailure.at(0).at(0).toString().contains(QLatin1String("sheet.ods")));
        }
        // The signal may have come while the answers were awaited. Comparing the size covers that
        // case, whereas wait() would ask for a new signal.
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, TestUtils::roundTripWaitMs());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, TestUtils::syncRunWaitMs());
        QVERIFY(!started.wait(300));
        QVERIFY(FolderFixture::record(_folder, QStringLiteral("report.odt"))._lockstate._locked);
        QCOMPARE(f().remote().find(QStringLiteral("sheet.ods"))->lock.owner,
                 QStringLiteral("carol"));

        // Nothing of the requests stays behind on the account: an answer of some other
        // request of the account starts nothing here.
        emit f().account()->lockFileSuccess();
        emit f().account()->lockFileError(QStringLiteral("someone else's request"));
        QVERIFY(!started.wait(300));

        // Unlocking both: only the own lock goes, and its run starts once.
        started.clear();
        _folder->slotFilesLockReleased(
            {localFile(QStringLiteral("sheet.ods")), localFile(QStringLiteral("report.odt"))});
        QVERIFY(started.wait(TestUtils::roundTripWaitMs()));
        QCOMPARE(requestCount("UNLOCK", QStringLiteral("report.odt")), 1);
        // The log reaches back to init(), so 0 means that no UNLOCK for this file went out during
        // the whole test.
        QCOMPARE(requestCount("UNLOCK", QStringLiteral("sheet.ods")), 0);
        QVERIFY(f().remote().find(QStringLiteral("sheet.ods"))->lock.locked);
    }
};

QTEST_MAIN(TestFolderLocks)
#include "testfolderlocks.moc"
