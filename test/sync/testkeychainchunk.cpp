/*
 * Runs the chunked keychain jobs against a real credential store and checks both what they return
 * and which entries they leave behind. Raw helpers talk to QtKeychain one entry at a time, so a
 * stored layout is judged without relying on the jobs under test. The usual path is to write under
 * a fresh key, look at the stored entries, read the value back through a ReadJob and delete it.
 * Jobs on the stack have auto-delete switched off and run through exec(), while the asynchronous
 * test starts heap jobs and lets them delete themselves. Warnings a job should log are announced
 * before it runs, because Qt Test fails a test whose announced message never comes.
 */
#include "account/account.h"
#include "creds/abstractcredentials.h"
#include "creds/keychainchunk.h"

#include <QEventLoop>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <qt6keychain/keychain.h>

using namespace ZAV;

namespace {

// Has to match the service the chunk jobs store under, or the raw reads would find nothing they
// wrote.
const QString service = QStringLiteral("Tavrel");

// The store seen directly, one entry at a time, past the chunk jobs.
struct RawEntry
{
    // Needed next to the data, since empty data alone does not tell a missing entry from an empty
    // one.
    QKeychain::Error error = QKeychain::NoError;
    QByteArray data;
};

// Makes an asynchronous job blocking by spinning a local event loop until it reports finished. The
// signal has to arrive after start() has returned, because a quit() sent before exec() has no
// effect.
void runStoreJob(QKeychain::Job *job)
{
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
}

RawEntry rawRead(const QString &entry)
{
    QKeychain::ReadPasswordJob job(service);
    // The job lives on the stack and is still asked for its error and data after finishing, so it
    // must not schedule its own deletion.
    job.setAutoDelete(false);
    job.setKey(entry);
    runStoreJob(&job);
    return {job.error(), job.binaryData()};
}

// Stores one entry under exactly the given name, which lets tests build states such as a gap
// between chunks or a value under the legacy name.
QKeychain::Error rawWrite(const QString &entry, const QByteArray &data)
{
    QKeychain::WritePasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(entry);
    job.setBinaryData(data);
    runStoreJob(&job);
    return job.error();
}

// The value's entries as stored: K, K.1, ... up to the first missing one.
QList<QByteArray> storedChunks(const QString &key)
{
    QList<QByteArray> chunks;
    // The bound lies above the ten chunks the layout tests expect, so a surplus eleventh entry
    // would show up in the list instead of being cut off.
    for (int i = 0; i < 12; ++i) {
        const QString entry = QStringLiteral("Tavrel_") + key
            + (i == 0 ? QString() : QStringLiteral(".") + QString::number(i));
        const RawEntry raw = rawRead(entry);
        // Any error ends the walk, not just a missing entry, so a store that cannot be read also
        // gives an empty list.
        if (raw.error != QKeychain::NoError)
            break;
        chunks.append(raw.data);
    }
    return chunks;
}

// Fills the buffer with letters in a fixed, repeatable pattern. Each of the first ten 2048-byte
// chunks starts with a different letter: byte 0 is 'a', byte 2048 is 'l' because (14336 + 1) % 26
// = 11. Chunks joined in the wrong order therefore do not compare equal to the original.
QByteArray patternedBytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>('a' + (i * 7 + i / 2048) % 26);
    return data;
}

// Writes without an account, so the entry names come from the key alone, as storedChunks expects
// them.
bool writeValue(const QString &key, const QByteArray &data)
{
    KeychainChunk::WriteJob job(key, data);
    job.setAutoDelete(false);
    return job.exec();
}

} // namespace

class TestKeychainChunk : public QObject
{
    Q_OBJECT

    // Keys are unique per run of a test, so no test sees another's entries.
    int _keyCounter = 0;
    // The counter also separates the data rows of one test: three calls with "layout" give three
    // different keys.
    QString freshKey(const char *name)
    {
        return QStringLiteral("testkeychainchunk-%1-%2")
            .arg(QLatin1String(name))
            .arg(++_keyCounter);
    }

private slots:
    void initTestCase()
    {
        // A skip here skips the whole class. Only an unset or empty address is caught; one that is
        // set but leads nowhere passes, which testUnreachableStore depends on.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a Secret Service on a session bus; run the tests through ./test.sh");
    }

    void testShortValueRoundTrip()
    {
        const QString key = freshKey("short");
        // The characters outside ASCII make the encoding matter: these 10 characters become 14
        // bytes in UTF-8, and textData() has to turn them back.
        const QString secret = QStringLiteral("pässwörd ✓");

        QVERIFY(writeValue(key, secret.toUtf8()));
        // One plain entry, readable by anything that reads single entries.
        QCOMPARE(storedChunks(key), QList<QByteArray>{secret.toUtf8()});

        KeychainChunk::ReadJob read(key);
        read.setAutoDelete(false);
        QVERIFY(read.exec());
        QCOMPARE(read.error(), QKeychain::NoError);
        QCOMPARE(read.textData(), secret);
        QCOMPARE(read.binaryData(), secret.toUtf8());
        QVERIFY(!read.insecureFallback());

        KeychainChunk::DeleteJob del(key);
        del.setAutoDelete(false);
        QVERIFY(del.exec());
        QVERIFY(storedChunks(key).isEmpty());
    }

    void testChunkLayout_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("chunkSizes");

        // The sizes sit on the chunk boundaries: 2048 still fits one entry, 2049 spills a single
        // byte into a second, and 20480 is 10 * 2048, the largest value that fits.
        QTest::newRow("one full chunk") << 2048 << QList<int>{2048};
        QTest::newRow("one byte more") << 2049 << QList<int>{2048, 1};
        // The parentheses matter: they give ten elements of 2048, while braces would give a list
        // of the two numbers 10 and 2048.
        QTest::newRow("ten chunks") << 20480 << QList<int>(10, 2048);
    }

    void testChunkLayout()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, chunkSizes);
        const QString key = freshKey("layout");
        const QByteArray data = patternedBytes(size);

        QVERIFY(writeValue(key, data));

        const QList<QByteArray> chunks = storedChunks(key);
        QList<int> sizes;
        for (const QByteArray &chunk : chunks)
            sizes.append(chunk.size());
        QCOMPARE(sizes, chunkSizes);

        // With ten chunks stored there is no missing entry to end the read, so it stops at the
        // limit and warns. Shorter values end at a gap, and expecting the warning for them would
        // fail the test.
        if (chunkSizes.size() == KeychainChunk::MaxChunks) {
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral(
                                     "^Maximum chunk count for .* reached, ignoring after 10$")));
        }
        KeychainChunk::ReadJob read(key);
        read.setAutoDelete(false);
        QVERIFY(read.exec());
        QCOMPARE(read.binaryData(), data);

        KeychainChunk::DeleteJob del(key);
        del.setAutoDelete(false);
        // The delete walk reaches the same limit. The earlier expectation was used up by the read,
        // so it has to be announced again.
        if (chunkSizes.size() == KeychainChunk::MaxChunks) {
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral(
                                     "^Maximum chunk count for .* reached, ignoring after 10$")));
        }
        QVERIFY(del.exec());
        QVERIFY(storedChunks(key).isEmpty());
    }

    // A secret that does not fit is refused whole instead of being stored cut off.
    void testValueTooLongIsRefused()
    {
        const QString key = freshKey("toolong");
        // One byte more than 10 * 2048, the smallest size that needs an eleventh chunk.
        KeychainChunk::WriteJob job(key, patternedBytes(20481));
        job.setAutoDelete(false);
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Maximum chunk count exceeded while writing")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^WritePasswordJob failed with")));
        QVERIFY(!job.exec());
        QVERIFY(job.error() != QKeychain::NoError);
        QVERIFY(!job.errorString().isEmpty());
        // The first ten chunks would have fitted, yet none of them may be left behind.
        QVERIFY(storedChunks(key).isEmpty());
    }

    // Overwriting with a shorter value must not leave the old tail to be read back.
    void testShorterValueReplacesLongerOne()
    {
        const QString key = freshKey("shrink");
        // 6154 bytes: three full chunks and a fourth of 10 bytes.
        QVERIFY(writeValue(key, patternedBytes(3 * 2048 + 10)));
        QCOMPARE(storedChunks(key).size(), 4);

        const QByteArray shorter = QByteArrayLiteral("short now");
        QVERIFY(writeValue(key, shorter));
        QCOMPARE(storedChunks(key), QList<QByteArray>{shorter});
        // storedChunks() stops at the first gap, so it would not notice an old third chunk behind
        // a missing second one. That entry is asked for directly.
        QCOMPARE(rawRead(QStringLiteral("Tavrel_%1.2").arg(key)).error, QKeychain::EntryNotFound);

        KeychainChunk::ReadJob read(key);
        read.setAutoDelete(false);
        QVERIFY(read.exec());
        QCOMPARE(read.binaryData(), shorter);
    }

    void testReadStopsAtFirstMissingChunk()
    {
        const QString key = freshKey("gap");
        const QString entry = QStringLiteral("Tavrel_") + key;
        QCOMPARE(rawWrite(entry, "first"), QKeychain::NoError);
        // Index 1 is left out on purpose, so the value has a first and a third entry with a gap
        // between them.
        QCOMPARE(rawWrite(entry + QStringLiteral(".2"), "third"), QKeychain::NoError);

        KeychainChunk::ReadJob read(key);
        read.setAutoDelete(false);
        // A missing entry after the first one marks the end of the value and is not an error.
        QVERIFY(read.exec());
        QCOMPARE(read.binaryData(), QByteArray("first"));

        // The delete walk stops at the same gap; the stray third entry is not part of the value.
        KeychainChunk::DeleteJob del(key);
        del.setAutoDelete(false);
        QVERIFY(del.exec());
        QCOMPARE(rawRead(entry).error, QKeychain::EntryNotFound);
        QCOMPARE(rawRead(entry + QStringLiteral(".2")).error, QKeychain::NoError);
    }

    void testMissingValue()
    {
        const QString key = freshKey("missing");
        // A value that is not there should bring only the "Unable to" warning. The general failure
        // warning, which testUnreachableStore expects, must not appear here, so this turns it into
        // a test failure.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("PasswordJob failed with")));

        KeychainChunk::ReadJob read(key);
        read.setAutoDelete(false);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Unable to read ")));
        QVERIFY(!read.exec());
        QCOMPARE(read.error(), QKeychain::EntryNotFound);
        QVERIFY(read.binaryData().isEmpty());

        KeychainChunk::DeleteJob del(key);
        del.setAutoDelete(false);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Unable to delete ")));
        QVERIFY(!del.exec());
        QCOMPARE(del.error(), QKeychain::EntryNotFound);
    }

    void testEmptyWriteFinishesAtOnce()
    {
        const QString key = freshKey("empty");
        KeychainChunk::WriteJob job(key, QByteArray());
        job.setAutoDelete(false);
        QSignalSpy finished(&job, &KeychainChunk::WriteJob::finished);
        QVERIFY(job.exec());
        // Nothing is stored, but a caller waiting for the signal still has to get it, and only
        // once.
        QCOMPARE(finished.size(), 1);
        QVERIFY(storedChunks(key).isEmpty());
    }

    // Without exec: one finished signal carrying the job, then the job deletes itself.
    void testAsynchronousUseAndAutoDelete()
    {
        const QString key = freshKey("async");
        // QPointer turns null when the job is destroyed, which shows the self-deletion without
        // touching freed memory.
        QPointer<KeychainChunk::WriteJob> write = new KeychainChunk::WriteJob(key, "value");
        QSignalSpy writeFinished(write.data(), &KeychainChunk::WriteJob::finished);
        write->start();
        QVERIFY(writeFinished.wait());
        QCOMPARE(writeFinished.size(), 1);
        // Compared before the event loop runs again, because write.data() is null once the job is
        // gone.
        QCOMPARE(writeFinished.first().first().value<KeychainChunk::WriteJob *>(), write.data());
        QTRY_VERIFY(write.isNull());

        QPointer<KeychainChunk::ReadJob> read = new KeychainChunk::ReadJob(key);
        QByteArray seen;
        // The data is copied inside the slot, as the job may already be deleted when the test
        // looks at it.
        connect(read.data(), &KeychainChunk::ReadJob::finished, this,
                [&seen](KeychainChunk::ReadJob *job) { seen = job->binaryData(); });
        read->start();
        QTRY_COMPARE(seen, QByteArray("value"));
        QTRY_VERIFY(read.isNull());

        // After the wait this pointer may dangle, so only the spy is used from then on.
        auto *del = new KeychainChunk::DeleteJob(key);
        QSignalSpy deleteFinished(del, &KeychainChunk::DeleteJob::finished);
        del->start();
        QVERIFY(deleteFinished.wait());
        QVERIFY(storedChunks(key).isEmpty());
    }

    void testAccountBoundNames()
    {
        const AccountPtr account = Account::create();
        account->setUrl(QUrl(QStringLiteral("https://cloud.example.com/sub")));
        account->setId(QStringLiteral("2"));
        const QString key = freshKey("account");
        const QString entry = AbstractCredentials::keychainKey(
            QStringLiteral("https://cloud.example.com/sub"), key, QStringLiteral("2"));
        // 2058 bytes, so the value is split into a full chunk and one of 10 bytes.
        const QByteArray value = QByteArray(2048 + 10, 'c');

        KeychainChunk::WriteJob write(account.data(), key, value);
        write.setAutoDelete(false);
        QVERIFY(write.exec());
        // The entries are named after the account's URL, the key with its chunk index, and the id.
        QCOMPARE(rawRead(entry).data, value.left(2048));
        // The chunk index is added to the key before the name is composed, so the second name is
        // built afresh rather than by appending ".1" to the first.
        const QString secondEntry
            = AbstractCredentials::keychainKey(QStringLiteral("https://cloud.example.com/sub"),
                                               key + QStringLiteral(".1"), QStringLiteral("2"));
        QCOMPARE(rawRead(secondEntry).data, value.mid(2048));

        KeychainChunk::ReadJob read(account.data(), key, false);
        read.setAutoDelete(false);
        QVERIFY(read.exec());
        QCOMPARE(read.binaryData(), value);

        // The legacy naming has no account id; a value stored that way is found with it.
        const QString legacyEntry = AbstractCredentials::keychainKey(
            QStringLiteral("https://cloud.example.com/sub"), key, QString());
        QCOMPARE(rawWrite(legacyEntry, "old"), QKeychain::NoError);
        // The last argument picks the legacy naming. Both values exist at this point, so getting
        // "old" shows that the read did not fall on the newer one.
        KeychainChunk::ReadJob legacyRead(account.data(), key, true);
        legacyRead.setAutoDelete(false);
        QVERIFY(legacyRead.exec());
        QCOMPARE(legacyRead.binaryData(), QByteArray("old"));

        // The two namings are deleted by separate jobs, after which none of the three entries may
        // be left.
        KeychainChunk::DeleteJob legacyDelete(account.data(), key, true);
        legacyDelete.setAutoDelete(false);
        QVERIFY(legacyDelete.exec());
        KeychainChunk::DeleteJob del(account.data(), key, false);
        del.setAutoDelete(false);
        QVERIFY(del.exec());
        QCOMPARE(rawRead(entry).error, QKeychain::EntryNotFound);
        QCOMPARE(rawRead(secondEntry).error, QKeychain::EntryNotFound);
        QCOMPARE(rawRead(legacyEntry).error, QKeychain::EntryNotFound);
    }

    // Runs in its own ctest entry whose session bus does not exist.
    void testUnreachableStore()
    {
        if (!qEnvironmentVariableIsSet("TAVREL_TEST_STORE_UNREACHABLE"))
            QSKIP("runs in its own test entry, with the credential store out of reach");

        // A fixed key is enough here, since nothing gets stored.
        KeychainChunk::WriteJob write(QStringLiteral("unreachable"), "value");
        write.setAutoDelete(false);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Error while writing ")));
        // Unlike a missing entry, an unreachable store brings the general failure warning on top
        // of the specific one.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^WritePasswordJob failed with")));
        QVERIFY(!write.exec());
        QVERIFY(write.error() != QKeychain::NoError);

        KeychainChunk::ReadJob read(QStringLiteral("unreachable"));
        read.setAutoDelete(false);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Unable to read ")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^ReadPasswordJob failed with")));
        QVERIFY(!read.exec());
        QVERIFY(read.binaryData().isEmpty());

        KeychainChunk::DeleteJob del(QStringLiteral("unreachable"));
        del.setAutoDelete(false);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Unable to delete ")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^DeletePasswordJob failed with")));
        QVERIFY(!del.exec());
        QVERIFY(del.error() != QKeychain::NoError);
    }
};

QTEST_GUILESS_MAIN(TestKeychainChunk)
#include "testkeychainchunk.moc"
