// Whole engine runs over end-to-end encrypted folders against the test server in process: a
// first sync both ways, edits, renames, deletions, nested folders, a conflict, interrupted
// uploads and a failed unlock. After each run Python's cryptography decrypts what the server
// holds with the account's keys and the result is compared with the local folder; the server
// must never have seen a clear name or clear content, and no temporary file may stay behind.

#include "e2eesyncfixture.h"

#include "clientsideencryption.h"
#include "cryptocheck.h"
#include "syncjournalfilerecord.h"
#include "usertempdir.h"
#include "utility.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

const QString secret = QStringLiteral("Secret");

QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Distinct contents of at least 8 bytes, so that a clear copy on the server is found.
void writeFirstTree(SyncEngineFixture &client)
{
    client.writeLocal(secret + QStringLiteral("/report.txt"), "Quarterly figures, in clear");
    client.writeLocal(secret + QStringLiteral("/empty.txt"), QByteArray());
    client.writeLocal(secret + QStringLiteral("/Sub/notes.md"), "# Notes kept apart from others");
    client.writeLocal(secret + QStringLiteral("/Sub/Deep/data.bin"), randomBytes(300 * 1024, 7));
    client.mkdirLocal(secret + QStringLiteral("/Sub/Empty"));
    client.writeLocal(QStringLiteral("Plain/visible.txt"), "a file outside the encrypted folder");
}

// The requests of the last runs that changed or brought something: file transfers, folder
// changes and folder locks; listings and metadata reads left out.
QStringList transfers(SyncEngineFixture &client)
{
    QStringList result;
    for (const QString &request : client.takeRequests()) {
        const QString verb = request.section(QLatin1Char(' '), 0, 0);
        const QString path = request.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("PROPFIND") || verb == QLatin1String("REPORT"))
            continue;
        if (verb == QLatin1String("GET") && path.contains(QLatin1String("/meta-data/")))
            continue;
        result.append(request);
    }
    return result;
}

// The request never reaches the server, and the connection closes before an answer: also
// when the client sends it once more, as its HTTP stack does.
void dropUnanswered(FaultInjection &fault)
{
    fault.response = FakeResponse(500);
    fault.drop = FakeResponse::Drop::BeforeHeaders;
    fault.times = 2;
}

QStringList withoutConflictCopies(const QMap<QString, QByteArray> &tree)
{
    QStringList entries;
    for (auto it = tree.constBegin(); it != tree.constEnd(); ++it) {
        if (!Utility::isConflictFile(it.key()))
            entries.append(it.key() + QLatin1Char('=') + QString::fromLatin1(it.value().toHex()));
    }
    return entries;
}

} // namespace

class TestE2eeSync : public QObject
{
    Q_OBJECT

    // The encrypted copies of uploads go below a temporary folder of this program only, so
    // that programs running beside it cannot leave theirs in the way of the check.
    QTemporaryDir _temp;

    // The server holds what the client holds, in encrypted form only, and nothing is left
    // over: no lock, no temporary file, and no entry the metadata does not name beyond the
    // number expected.
    void verifyServerMatches(E2eeSyncFixture &f, const SyncEngineFixture &client,
                             int expectedUnnamed = 0)
    {
        QString error;
        QStringList unnamed;
        const auto clear = f.serverClearTree(secret, &error, &unnamed);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(unnamed.size(), expectedUnnamed);
        QCOMPARE(withoutConflictCopies(clear),
                 withoutConflictCopies(E2eeSyncFixture::localTree(client, secret)));
        const QStringList leaks = f.plainLeaks(secret, E2eeSyncFixture::localTree(client, secret));
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1Char('\n'))));
        QCOMPARE(f.lockedFolders(), QStringList());
        QCOMPARE(f.temporaryLeftovers(), QStringList());
    }

    void setUpFirstSync(E2eeSyncFixture &f)
    {
        QVERIFY(f.setUp());
        QVERIFY(f.makeEncryptedFolder(secret));
        writeFirstTree(f.client());
        QVERIFY(f.client().run());
        verifyServerMatches(f, f.client());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(CryptoCheck::havePythonCryptography());
        QVERIFY(_temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(_temp.path()));
        QVERIFY(!Platform::userTempPath().isEmpty());
    }

    void testFirstSyncBothWays_data()
    {
        QTest::addColumn<QString>("apiVersion");
        QTest::newRow("2.0") << QStringLiteral("2.0");
        QTest::newRow("1.2") << QStringLiteral("1.2");
    }

    void testFirstSyncBothWays()
    {
        QFETCH(QString, apiVersion);
        E2eeSyncFixture f(apiVersion);
        setUpFirstSync(f);

        // Nothing changed: nothing is sent again, in either direction.
        transfers(f.client());
        QVERIFY(f.client().run());
        QCOMPARE(transfers(f.client()), QStringList());
        QCOMPARE(f.client().report.completedPaths(TARVO_INSTRUCTION_UPDATE_METADATA),
                 f.client().report.changedPaths());

        // A second computer of the user brings everything down in clear.
        SyncEngineFixture &second = f.secondClient();
        QVERIFY(second.run());
        QCOMPARE(E2eeSyncFixture::localTree(second, secret),
                 E2eeSyncFixture::localTree(f.client(), secret));
        QCOMPARE(second.readLocal(QStringLiteral("Plain/visible.txt")),
                 QByteArray("a file outside the encrypted folder"));
        const SyncJournalFileRecord record = second.record(secret + QStringLiteral("/report.txt"));
        QVERIFY(record.isValid());
        QVERIFY(record.isE2eEncrypted());
        QVERIFY(record._e2eMangledName.startsWith((secret + QLatin1Char('/')).toUtf8()));
        QCOMPARE(record._fileSize, qint64(27));
        verifyServerMatches(f, second);

        transfers(second);
        QVERIFY(second.run());
        QCOMPARE(second.report.changedPaths(), QStringList());
        QCOMPARE(transfers(second), QStringList());
    }

    void testEditsRenamesAndDeletionsBothWays()
    {
        E2eeSyncFixture f;
        setUpFirstSync(f);
        SyncEngineFixture &first = f.client();
        SyncEngineFixture &second = f.secondClient();
        QVERIFY(second.run());

        const QString reportPath = secret + QStringLiteral("/report.txt");
        const QByteArray reportName = first.record(reportPath)._e2eMangledName;
        first.writeLocal(reportPath, "Quarterly figures, corrected");
        QVERIFY(first.moveLocal(secret + QStringLiteral("/Sub/notes.md"),
                                secret + QStringLiteral("/Sub/renamed notes.md")));
        QVERIFY(first.removeLocal(secret + QStringLiteral("/Sub/Deep/data.bin")));
        QVERIFY(first.removeLocal(secret + QStringLiteral("/Sub/Empty")));
        first.writeLocal(secret + QStringLiteral("/New/Inner/fresh.txt"), "made in a new folder");
        QVERIFY(first.run());
        verifyServerMatches(f, first);
        // A changed file keeps its encrypted name.
        QCOMPARE(first.record(reportPath)._e2eMangledName, reportName);

        QVERIFY(second.run());
        QCOMPARE(E2eeSyncFixture::localTree(second, secret),
                 E2eeSyncFixture::localTree(first, secret));

        // And the other way: a whole nested folder goes, a file changes.
        QVERIFY(second.removeLocal(secret + QStringLiteral("/Sub")));
        second.writeLocal(secret + QStringLiteral("/New/Inner/fresh.txt"), "changed elsewhere");
        QVERIFY(second.run());
        verifyServerMatches(f, second);
        QVERIFY(first.run());
        QCOMPARE(E2eeSyncFixture::localTree(first, secret),
                 E2eeSyncFixture::localTree(second, secret));
        QVERIFY(!first.existsLocal(secret + QStringLiteral("/Sub")));
        QVERIFY(!first.record(secret + QStringLiteral("/Sub/renamed notes.md")).isValid());
    }

    void testConflict()
    {
        E2eeSyncFixture f;
        setUpFirstSync(f);
        SyncEngineFixture &first = f.client();
        SyncEngineFixture &second = f.secondClient();
        QVERIFY(second.run());

        const QString reportPath = secret + QStringLiteral("/report.txt");
        second.writeLocal(reportPath, "the second computer's version");
        QVERIFY(second.run());
        first.writeLocal(reportPath, "the first computer's version");
        first.run();

        // The server's version is in place, the local one kept beside it.
        QCOMPARE(first.readLocal(reportPath), QByteArray("the second computer's version"));
        QStringList copies;
        for (const QString &path : first.localPaths()) {
            if (Utility::isConflictFile(path))
                copies.append(path);
        }
        QCOMPARE(copies.size(), 1);
        QCOMPARE(first.readLocal(copies.constFirst()), QByteArray("the first computer's version"));
        verifyServerMatches(f, first);
    }

    // The content goes up anew after an interruption: every attempt encrypts with a new IV,
    // so nothing of an earlier one can be reused.
    void testInterruptedUploadResumed_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("pathPattern");
        QTest::newRow("single upload") << 50 * 1024 << QStringLiteral("/Secret/[0-9a-f]{32}$");
        QTest::newRow("chunked upload") << 700 * 1024 << QStringLiteral("/uploads/");
    }

    void testInterruptedUploadResumed()
    {
        QFETCH(int, size);
        QFETCH(QString, pathPattern);
        E2eeSyncFixture f;
        QVERIFY(f.setUp());
        SyncOptions options;
        options._initialChunkSize = 256 * 1024;
        options.setMinChunkSize(128 * 1024);
        f.client().recreateEngine(options);
        QVERIFY(f.makeEncryptedFolder(secret));

        const QString path = secret + QStringLiteral("/large.bin");
        f.client().writeLocal(path, randomBytes(size, 11));
        FaultInjection drop;
        drop.verb = "PUT";
        drop.path = QRegularExpression(pathPattern);
        drop.skip = size > 256 * 1024 ? 1 : 0;
        dropUnanswered(drop);
        const int injection = f.handler().inject(drop);
        QVERIFY(!f.client().run());
        QCOMPARE(f.handler().firedCount(injection), 2);
        QCOMPARE(f.lockedFolders(), QStringList());
        QCOMPARE(f.temporaryLeftovers(), QStringList());

        QVERIFY(f.client().run());
        verifyServerMatches(f, f.client());
        QVERIFY(f.client().record(path).isValid());
    }

    // The content is on the server but the folder stayed locked: the item fails, the file is
    // not recorded as uploaded, and the next run lifts the lock and sends the file again.
    void testUnlockFailureAfterUpload()
    {
        E2eeSyncFixture f;
        QVERIFY(f.setUp());
        QVERIFY(f.makeEncryptedFolder(secret));
        const QString path = secret + QStringLiteral("/letter.txt");
        f.client().writeLocal(path, "a letter that goes up twice");

        FaultInjection drop;
        drop.verb = "DELETE";
        drop.path = QRegularExpression(QStringLiteral("/end_to_end_encryption/api/v2/lock/"));
        dropUnanswered(drop);
        f.handler().inject(drop);
        QVERIFY(!f.client().run());
        const SyncFileItemPtr item = f.client().report.completedItem(path);
        QVERIFY(item);
        QCOMPARE(item->_status, SyncFileItem::FatalError);
        QCOMPARE(item->_errorString, QStringLiteral("Failed to unlock encrypted folder."));
        QVERIFY(!f.client().record(path).isValid());
        QCOMPARE(f.lockedFolders(), QStringList{secret});

        // The first content stays on the server, named by nobody after the roll-back.
        QVERIFY(f.client().run());
        verifyServerMatches(f, f.client(), 1);
        QVERIFY(f.client().record(path).isValid());
    }

    // A deleted top-level encrypted folder goes from the server with everything in it, and
    // its encryption flag with it.
    void testTopLevelFolderDeleted()
    {
        E2eeSyncFixture f;
        setUpFirstSync(f);
        QVERIFY(f.client().removeLocal(secret));
        QVERIFY(f.client().run());
        QVERIFY(!f.handler().tree().exists(secret));
        QVERIFY(!f.client().record(secret).isValid());
        QVERIFY(!f.client().record(secret + QStringLiteral("/Sub/notes.md")).isValid());
        QCOMPARE(f.lockedFolders(), QStringList());
        QVERIFY(f.handler().tree().exists(QStringLiteral("Plain/visible.txt")));
    }
};

QTEST_GUILESS_MAIN(TestE2eeSync)
#include "teste2eesync.moc"
