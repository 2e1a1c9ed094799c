// Whole engine runs over end-to-end encrypted folders against the test server in process: a
// first sync both ways, edits, renames, deletions, nested folders, a conflict, interrupted
// uploads and a failed unlock. After each run Python's cryptography decrypts what the server
// holds with the account's keys and the result is compared with the local folder; the server
// must never have seen a clear name or clear content, and no temporary file may stay behind.

#include "e2eesyncfixture.h"

#include "e2eemetadatafixture.h"

#include "cloudfiles.h"
#include "cryptocheck.h"
#include "encryption/clientsideencryption.h"
#include "propagation/propagateuploadencrypted.h"
#include "syncjournalfilerecord.h"
#include "usertempdir.h"
#include "utility.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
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

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QString hexOfBase64(const QJsonValue &value)
{
    return hex(QByteArray::fromBase64(value.toString().toLatin1()));
}

QByteArray folderIdOf(E2eeSyncFixture &f, const QString &serverPath)
{
    const ServerItem *folder = f.handler().tree().find(serverPath);
    return folder ? QByteArray::number(folder->fileId) : QByteArray();
}

// What the last run reported as errors of the whole run.
QString syncErrors(const SyncEngineFixture &client)
{
    QStringList errors;
    for (const auto &error : client.report.syncErrors)
        errors.append(error.first);
    return errors.join(QLatin1Char('\n'));
}

// Who writes a document in place of the account: the users listed beside the own one and
// the one who signs (the account when empty).
struct Writer
{
    QJsonArray otherUsers;
    QJsonObject signer;
};

// Rewrites the top-level folder's version 2.0 document as anybody who holds the folder's key
// could (another user of the folder, a server that got hold of it), with its file entries
// changed by the function, and gives the folder a new ETag as a real server does. False when
// the document cannot be read or written.
bool rewriteMetadata(E2eeSyncFixture &f, const std::function<void(QJsonArray &files)> &change,
                     const Writer &writer = {})
{
    const ServerItem *folder = f.handler().tree().find(secret);
    const QByteArray id = QByteArray::number(folder->fileId);
    const QString privateKey = QString::fromLatin1(f.account()->e2e()->privateKey());
    const QJsonObject read = E2eeMetadataFixture::documents(
        {{QStringLiteral("op"), QStringLiteral("read2")},
         {QStringLiteral("document"), QString::fromUtf8(f.e2ee().metadata(id))},
         {QStringLiteral("userId"), f.account()->davUser()},
         {QStringLiteral("privateKey"), privateKey}});
    const QJsonObject inner = read.value(QStringLiteral("inner")).toObject();
    if (inner.isEmpty())
        return false;

    QJsonArray files;
    const QJsonObject entries = inner.value(QStringLiteral("files")).toObject();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        files.append(QJsonObject{
            {QStringLiteral("encryptedName"), it.key()},
            {QStringLiteral("key"), hexOfBase64(entry.value(QStringLiteral("key")))},
            {QStringLiteral("filename"), entry.value(QStringLiteral("filename"))},
            {QStringLiteral("mimetype"), entry.value(QStringLiteral("mimetype"))},
            {QStringLiteral("iv"), hexOfBase64(entry.value(QStringLiteral("nonce")))},
            {QStringLiteral("tag"), hexOfBase64(entry.value(QStringLiteral("authenticationTag")))},
        });
    }
    change(files);

    const QSslCertificate certificate = f.account()->e2e()->certificate();
    const QString certificatePem = QString::fromLatin1(certificate.toPem());
    QJsonArray users{E2eeMetadataFixture::userEntry(
        f.account()->davUser(), certificatePem,
        QString::fromLatin1(f.account()->e2e()->publicKey().toPem()))};
    for (const QJsonValue &user : writer.otherUsers)
        users.append(user);
    const QJsonObject written = E2eeMetadataFixture::documents(
        {{QStringLiteral("op"), QStringLiteral("write2")},
         {QStringLiteral("metadataKey"), read.value(QStringLiteral("metadataKey"))},
         {QStringLiteral("nonce"), hex(randomBytes(16, 3))},
         {QStringLiteral("counter"), inner.value(QStringLiteral("counter")).toInt() + 1},
         {QStringLiteral("keyChecksums"), inner.value(QStringLiteral("keyChecksums"))},
         {QStringLiteral("users"), users},
         {QStringLiteral("signer"),
          !writer.signer.isEmpty() ? writer.signer
                                   : QJsonObject{{QStringLiteral("certificate"), certificatePem},
                                                 {QStringLiteral("privateKey"), privateKey}}},
         {QStringLiteral("files"), files},
         {QStringLiteral("folders"), inner.value(QStringLiteral("folders"))}});
    const QByteArray document = written.value(QStringLiteral("document")).toString().toUtf8();
    if (document.isEmpty())
        return false;
    f.e2ee().setMetadata(id, document,
                         written.value(QStringLiteral("signature")).toString().toLatin1());
    E2eeService::renewEtagsOf(f.handler().tree(), id);
    return true;
}

// Rewrites the version 2.0 document of a folder nested in the top-level one, as another
// client of the folder's users could, with its file entries (in the form rewriteMetadata
// hands them) and its folder entries (encrypted name to clear name) changed by the functions.
// False when the document cannot be read or written.
bool rewriteNestedMetadata(E2eeSyncFixture &f, const QString &serverPath,
                           const std::function<void(QJsonObject &files)> &change,
                           const std::function<void(QJsonObject &folders)> &changeFolders = {})
{
    const QString privateKey = QString::fromLatin1(f.account()->e2e()->privateKey());
    const QJsonObject top = E2eeMetadataFixture::documents(
        {{QStringLiteral("op"), QStringLiteral("read2")},
         {QStringLiteral("document"), QString::fromUtf8(f.e2ee().metadata(folderIdOf(f, secret)))},
         {QStringLiteral("userId"), f.account()->davUser()},
         {QStringLiteral("privateKey"), privateKey}});
    const QJsonValue key = top.value(QStringLiteral("metadataKey"));
    const QByteArray id = folderIdOf(f, serverPath);
    const QJsonObject read = E2eeMetadataFixture::documents(
        {{QStringLiteral("op"), QStringLiteral("read2")},
         {QStringLiteral("document"), QString::fromUtf8(f.e2ee().metadata(id))},
         {QStringLiteral("metadataKey"), key}});
    const QJsonObject inner = read.value(QStringLiteral("inner")).toObject();
    if (key.toString().isEmpty() || inner.isEmpty())
        return false;
    QJsonObject files = inner.value(QStringLiteral("files")).toObject();
    change(files);
    QJsonObject folders = inner.value(QStringLiteral("folders")).toObject();
    if (changeFolders)
        changeFolders(folders);

    QJsonArray entries;
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        entries.append(QJsonObject{
            {QStringLiteral("encryptedName"), it.key()},
            {QStringLiteral("key"), hexOfBase64(entry.value(QStringLiteral("key")))},
            {QStringLiteral("filename"), entry.value(QStringLiteral("filename"))},
            {QStringLiteral("mimetype"), entry.value(QStringLiteral("mimetype"))},
            {QStringLiteral("iv"), hexOfBase64(entry.value(QStringLiteral("nonce")))},
            {QStringLiteral("tag"), hexOfBase64(entry.value(QStringLiteral("authenticationTag")))},
        });
    }
    const QJsonObject written = E2eeMetadataFixture::documents(
        {{QStringLiteral("op"), QStringLiteral("write2")},
         {QStringLiteral("metadataKey"), key},
         {QStringLiteral("nonce"), hex(randomBytes(16, 5))},
         {QStringLiteral("counter"), inner.value(QStringLiteral("counter")).toInt() + 1},
         {QStringLiteral("signer"),
          QJsonObject{{QStringLiteral("certificate"),
                       QString::fromLatin1(f.account()->e2e()->certificate().toPem())},
                      {QStringLiteral("privateKey"), privateKey}}},
         {QStringLiteral("files"), entries},
         {QStringLiteral("folders"), folders}});
    const QByteArray document = written.value(QStringLiteral("document")).toString().toUtf8();
    if (document.isEmpty())
        return false;
    f.e2ee().setMetadata(id, document,
                         written.value(QStringLiteral("signature")).toString().toLatin1());
    E2eeService::renewEtagsOf(f.handler().tree(), id);
    return true;
}

// Where the server keeps what the client has at the clear path: under its encrypted name
// inside an encrypted folder, under the clear one elsewhere.
QString serverPathOf(const SyncEngineFixture &client, const QString &clearPath)
{
    const QString mangled = QString::fromUtf8(client.record(clearPath)._e2eMangledName);
    return mangled.isEmpty() ? clearPath : mangled;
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
        qputenv("TESSEL_PLATFORM_ROOT",
                QFile::encodeName(_temp.filePath(QStringLiteral("platform"))));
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

    // A folder both computers made, each with a file of its own: the folder is known to
    // the journal without its ETag before its contents move, so nothing goes up in clear,
    // and both files end on both sides.
    void testFolderNewOnBothSides()
    {
        E2eeSyncFixture f;
        setUpFirstSync(f);
        SyncEngineFixture &first = f.client();
        SyncEngineFixture &second = f.secondClient();
        QVERIFY(second.run());

        first.writeLocal(secret + QStringLiteral("/Both/from first.txt"), "made on the first one");
        QVERIFY(first.run());
        second.writeLocal(secret + QStringLiteral("/Both/from second.txt"),
                          "made on the second one");
        QVERIFY(second.run());
        QVERIFY(first.run());
        verifyServerMatches(f, second);
        QCOMPARE(E2eeSyncFixture::localTree(first, secret),
                 E2eeSyncFixture::localTree(second, secret));
        QVERIFY(second.record(secret + QStringLiteral("/Both")).isE2eEncrypted());
    }

    // The other computer removed a folder and made it again under the same name, so that the
    // server's folder has a new encrypted name, while this one added a file to it: the file
    // goes into the new folder, not to the name the journal had.
    void testFolderMadeAnewElsewhere()
    {
        E2eeSyncFixture f;
        setUpFirstSync(f);
        SyncEngineFixture &first = f.client();
        SyncEngineFixture &second = f.secondClient();
        QVERIFY(second.run());
        const QByteArray oldName = first.record(secret + QStringLiteral("/Sub"))._e2eMangledName;

        QVERIFY(second.removeLocal(secret + QStringLiteral("/Sub")));
        QVERIFY(second.run());
        second.writeLocal(secret + QStringLiteral("/Sub/again.txt"), "made in the new folder");
        QVERIFY(second.run());
        first.writeLocal(secret + QStringLiteral("/Sub/added.txt"), "added to the old folder");

        QVERIFY(first.run());
        QVERIFY(first.run());
        QVERIFY(first.record(secret + QStringLiteral("/Sub"))._e2eMangledName != oldName);
        QVERIFY(second.run());
        verifyServerMatches(f, first);
        QCOMPARE(E2eeSyncFixture::localTree(second, secret),
                 E2eeSyncFixture::localTree(first, secret));
        QCOMPARE(second.readLocal(secret + QStringLiteral("/Sub/added.txt")),
                 QByteArray("added to the old folder"));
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
        const bool chunked = size > 256 * 1024;
        drop.skip = chunked ? 1 : 0;
        dropUnanswered(drop);
        // Several chunks go at once and each dropped one is sent again: every chunk after the
        // first is dropped for the whole first run.
        if (chunked)
            drop.times = -1;
        const int injection = f.handler().inject(drop);
        QVERIFY(!f.client().run());
        if (chunked)
            QVERIFY(f.handler().firedCount(injection) >= 2);
        else
            QCOMPARE(f.handler().firedCount(injection), 2);
        f.handler().removeInjection(injection);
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

    void testFolderLeftUnencryptedAfterMkcol_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("request");
        QTest::newRow("flag refused") << QByteArray("PUT") << QStringLiteral("encrypted/");
        QTest::newRow("metadata refused") << QByteArray("POST") << QStringLiteral("meta-data/");
    }

    // The new folder was made under its encrypted name and named in its parent's metadata,
    // but the server refused to mark it encrypted or to store its metadata: the next run
    // finishes its encryption instead of holding its files back for ever, and a second
    // computer gets them too.
    void testFolderLeftUnencryptedAfterMkcol()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, request);
        E2eeSyncFixture f;
        setUpFirstSync(f);
        const QString folder = secret + QStringLiteral("/Half");
        f.client().writeLocal(folder + QStringLiteral("/inside.txt"), "waits for its folder");
        f.client().mkdirLocal(folder + QStringLiteral("/Inner"));

        FaultInjection refusal;
        refusal.verb = verb;
        refusal.path
            = QRegularExpression(QStringLiteral("/end_to_end_encryption/api/v2/") + request);
        refusal.response = FakeResponse(507);
        const int injection = f.handler().inject(refusal);
        QVERIFY(!f.client().run());
        QCOMPARE(f.handler().firedCount(injection), 1);
        QVERIFY(!f.client().record(folder + QStringLiteral("/inside.txt")).isValid());
        QCOMPARE(f.lockedFolders(), QStringList());

        f.handler().removeInjection(injection);
        QVERIFY(f.client().run());
        QVERIFY(f.client().record(folder).isE2eEncrypted());
        QVERIFY(f.client().record(folder + QStringLiteral("/Inner")).isE2eEncrypted());
        QVERIFY(f.client().record(folder + QStringLiteral("/inside.txt")).isValid());
        verifyServerMatches(f, f.client());

        SyncEngineFixture &second = f.secondClient();
        QVERIFY(second.run());
        QCOMPARE(second.readLocal(folder + QStringLiteral("/inside.txt")),
                 QByteArray("waits for its folder"));
    }

    // A child that the server refuses to delete keeps the folder, with its flag; its record
    // goes all the same, so that the next run finds it on the server and brings it back:
    // what the server kept is not lost.
    void testTopLevelFolderDeleteWithRefusedChild()
    {
        E2eeSyncFixture f;
        setUpFirstSync(f);
        QVERIFY(f.client().removeLocal(secret));
        const int refusal = f.handler().injectError(
            "DELETE",
            f.handler().davPath(QString::fromUtf8(
                f.client().record(secret + QStringLiteral("/report.txt"))._e2eMangledName)),
            403);
        QVERIFY(!f.client().run());
        QCOMPARE(f.handler().firedCount(refusal), 1);
        const ServerItem *folder = f.handler().tree().find(secret);
        QVERIFY(folder && folder->encrypted);
        QVERIFY(!f.client().record(secret + QStringLiteral("/report.txt")).isValid());
        QCOMPARE(f.lockedFolders(), QStringList());

        f.handler().removeInjection(refusal);
        QVERIFY(f.client().run());
        QCOMPARE(E2eeSyncFixture::localTree(f.client(), secret).keys(),
                 QStringList{QStringLiteral("report.txt")});
        verifyServerMatches(f, f.client());
    }

    // A lock the server keeps refusing ends the delete, and the run, once.
    void testTopLevelFolderDeleteWithRefusedLock()
    {
        E2eeSyncFixture f;
        setUpFirstSync(f);
        QVERIFY(f.client().removeLocal(secret));
        FaultInjection refusal;
        refusal.verb = "POST";
        refusal.path = QRegularExpression(QStringLiteral("/end_to_end_encryption/api/v2/lock/"));
        refusal.response = FakeResponse(423);
        const int injection = f.handler().inject(refusal);
        QVERIFY(!f.client().run());
        QCOMPARE(f.handler().firedCount(injection), 1);
        QVERIFY(f.handler().tree().exists(
            secret + QLatin1Char('/')
            + QString::fromUtf8(
                  f.client().record(secret + QStringLiteral("/report.txt"))._e2eMangledName)
                  .section(QLatin1Char('/'), -1)));
    }

    // Metadata the server does not give out leaves the folder as it is on both sides: its
    // stored names are no files, and the clear local files no deletions.
    void testUnreadableMetadataKeepsTheFolder()
    {
        E2eeSyncFixture f;
        setUpFirstSync(f);
        const auto before = E2eeSyncFixture::localTree(f.client(), secret);
        FaultInjection unavailable;
        unavailable.verb = "GET";
        unavailable.path
            = QRegularExpression(QStringLiteral("/end_to_end_encryption/api/v2/meta-data/"));
        unavailable.response = FakeResponse(503);
        const int injection = f.handler().inject(unavailable);
        f.client().writeLocal(QStringLiteral("Plain/more.txt"), "the run goes on elsewhere");
        QVERIFY(!f.client().run());
        QVERIFY(f.handler().firedCount(injection) > 0);
        QCOMPARE(E2eeSyncFixture::localTree(f.client(), secret), before);
        QVERIFY(f.handler().tree().exists(QStringLiteral("Plain/more.txt")));

        f.handler().removeInjection(injection);
        QVERIFY(f.client().run());
        verifyServerMatches(f, f.client());
    }

    // With virtual files an encrypted file arrives as a placeholder of its clear size, and a
    // program that opens it gets the clear content through the decrypting download.
    void testPlaceholderHydratedInClear()
    {
        E2eeSyncFixture f;
        setUpFirstSync(f);
        SyncEngineFixture &second = f.secondClient();
        const auto vfs = second.startVfs(Vfs::WindowsCfApi);
        QVERIFY(vfs);
        QVERIFY(second.run());

        const QString path = secret + QStringLiteral("/Sub/Deep/data.bin");
        const QByteArray clear = f.client().readLocal(path);
        QVERIFY(vfs->isDehydratedPlaceholder(second.localPath(path)));
        QCOMPARE(QFileInfo(second.localPath(path)).size(), qint64(clear.size()));

        second.setDownloadChunkSize(1000);
        Platform::CloudProcessInfo process;
        process.processId = 4711;
        process.applicationId = QStringLiteral("editor");
        const auto fetch = Platform::CloudFiles::requestFetch(second.localPath(path), process);
        QTRY_VERIFY_WITH_TIMEOUT(fetch->isFinished(), 20000);
        QCOMPARE(fetch->result(), 0);
        QCOMPARE(second.readLocal(path), clear);
        QCOMPARE(second.record(path)._type, ItemTypeFile);
        vfs->unregisterFolder();
    }

    // An encrypted name from a metadata document never makes a path of its own: one that is
    // not of the client's form is replaced when the file goes up, so neither the encrypted
    // copy nor the upload lands anywhere else. (Clear names that would leave the folder make
    // the whole document refused: testUnusableClearNamesRefused.)
    void testHostileNamesInMetadata()
    {
        E2eeSyncFixture f;
        setUpFirstSync(f);
        QVERIFY(rewriteMetadata(f, [&](QJsonArray &files) {
            // The file's entry is taken over by one whose encrypted name leaves the folder.
            for (int i = files.size() - 1; i >= 0; --i) {
                if (files.at(i).toObject().value(QStringLiteral("filename")).toString()
                    == QLatin1String("report.txt"))
                    files.removeAt(i);
            }
            files.append(QJsonObject{
                {QStringLiteral("encryptedName"), QStringLiteral("../Plain/visible.txt")},
                {QStringLiteral("key"), hex(randomBytes(16, 23))},
                {QStringLiteral("filename"), QStringLiteral("report.txt")},
                {QStringLiteral("mimetype"), QStringLiteral("text/plain")},
                {QStringLiteral("iv"), hex(randomBytes(16, 24))},
                {QStringLiteral("tag"), hex(randomBytes(16, 25))}});
        }));

        const QString reportPath = secret + QStringLiteral("/report.txt");
        f.client().writeLocal(reportPath, "figures written after the metadata changed");
        f.client().run();

        QCOMPARE(f.handler().tree().find(QStringLiteral("Plain/visible.txt"))->content,
                 QByteArray("a file outside the encrypted folder"));
        const QString reportName
            = QString::fromUtf8(f.client().record(reportPath)._e2eMangledName).section('/', -1);
        QVERIFY2(PropagateUploadEncrypted::isValidEncryptedName(reportName),
                 qPrintable(reportName));
        QCOMPARE(f.temporaryLeftovers(), QStringList());
        QCOMPARE(f.lockedFolders(), QStringList());

        // A second computer brings the same files.
        SyncEngineFixture &second = f.secondClient();
        second.run();
        QCOMPARE(second.readLocal(reportPath),
                 QByteArray("figures written after the metadata changed"));
    }

    void testUnusableClearNamesRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("newEntry");
        QTest::addColumn<QString>("reason");
        const QString noPlainName = QStringLiteral("is not a plain file name");
        QTest::newRow("renamed into a folder")
            << QStringLiteral("Sub/report.txt") << false << noPlainName;
        QTest::newRow("renamed to the parent") << QStringLiteral("..") << false << noPlainName;
        QTest::newRow("renamed with NUL")
            << QStringLiteral("report") + QChar(0) + QStringLiteral(".txt") << false << noPlainName;
        QTest::newRow("renamed to nothing") << QString() << false << "has no name";
        QTest::newRow("renamed to another entry's name")
            << QStringLiteral("empty.txt") << false << "shares its name with another one";
        QTest::newRow("new entry leaving the folder")
            << QStringLiteral("../outside.txt") << true << noPlainName;
        QTest::newRow("new entry without a name") << QString() << true << "has no name";
    }

    // Clear names become local names: a document in which one would leave the folder, one has
    // none, or two entries stand for one name, is nobody's description of the folder. Both
    // computers refuse it with an error that says why; nothing is renamed, deleted, downloaded
    // or written anywhere, and the next metadata written cannot leave an entry out.
    void testUnusableClearNamesRefused()
    {
        QFETCH(QString, name);
        QFETCH(bool, newEntry);
        QFETCH(QString, reason);
        E2eeSyncFixture f;
        setUpFirstSync(f);
        const auto before = E2eeSyncFixture::localTree(f.client(), secret);
        const QByteArray key = randomBytes(16, 21);
        const QByteArray iv = randomBytes(16, 22);
        const QByteArray content = CryptoCheck::aesGcmEncrypt(key, iv, "written outside");
        const QString encryptedName = QStringLiteral("00112233445566778899aabbccddeeff");
        if (newEntry)
            f.handler().tree().insertFile(secret + QLatin1Char('/') + encryptedName, content);
        QVERIFY(rewriteMetadata(f, [&](QJsonArray &files) {
            if (newEntry) {
                files.append(QJsonObject{{QStringLiteral("encryptedName"), encryptedName},
                                         {QStringLiteral("key"), hex(key)},
                                         {QStringLiteral("filename"), name},
                                         {QStringLiteral("mimetype"), QStringLiteral("text/plain")},
                                         {QStringLiteral("iv"), hex(iv)},
                                         {QStringLiteral("tag"), hex(content.right(16))}});
                return;
            }
            for (auto it = files.begin(); it != files.end(); ++it) {
                QJsonObject entry = it->toObject();
                if (entry.value(QStringLiteral("filename")).toString()
                    == QLatin1String("report.txt")) {
                    entry.insert(QStringLiteral("filename"), name);
                    *it = entry;
                }
            }
        }));

        transfers(f.client());
        QVERIFY(!f.client().run());
        QVERIFY2(syncErrors(f.client()).contains(QLatin1String("Encrypted metadata setup error!")),
                 qPrintable(syncErrors(f.client())));
        QVERIFY2(syncErrors(f.client()).contains(reason), qPrintable(syncErrors(f.client())));
        QCOMPARE(E2eeSyncFixture::localTree(f.client(), secret), before);
        QCOMPARE(transfers(f.client()), QStringList());
        // Written anew, as by a change on this computer, the document would lose the entry.
        f.client().writeLocal(secret + QStringLiteral("/later.txt"), "written after the refusal");
        QVERIFY(!f.client().run());
        QCOMPARE(transfers(f.client()), QStringList());

        SyncEngineFixture &second = f.secondClient();
        QVERIFY(!second.run());
        QCOMPARE(E2eeSyncFixture::localTree(second, secret), (QMap<QString, QByteArray>()));
        for (const SyncEngineFixture *client : {&f.client(), &second}) {
            QVERIFY(!QFileInfo::exists(client->localPath(QStringLiteral("outside.txt"))));
            QVERIFY(!QFileInfo::exists(client->localPath(QStringLiteral("../outside.txt"))));
        }
        QCOMPARE(f.lockedFolders(), QStringList());
        QCOMPARE(f.temporaryLeftovers(), QStringList());
    }

    // An older document handed out again, with its own valid signature, by the writer's
    // computer and by one that read the newer one: both refuse it with an error, and nothing
    // is deleted, renamed or downloaded from it, until the server hands out the newest again.
    void testReplayedMetadataRefused()
    {
        E2eeSyncFixture f;
        setUpFirstSync(f);
        SyncEngineFixture &first = f.client();
        SyncEngineFixture &second = f.secondClient();
        QVERIFY(second.run());
        const QByteArray id = folderIdOf(f, secret);
        const QByteArray older = f.e2ee().metadata(id);
        const QByteArray olderSignature = f.e2ee().metadataSignature(id);

        const QString later = secret + QStringLiteral("/later.txt");
        first.writeLocal(later, "written after the older document");
        QVERIFY(first.moveLocal(secret + QStringLiteral("/report.txt"),
                                secret + QStringLiteral("/report renamed.txt")));
        QVERIFY(first.run());
        QVERIFY(second.run());
        QCOMPARE(E2eeSyncFixture::localTree(second, secret),
                 E2eeSyncFixture::localTree(first, secret));
        const QByteArray newer = f.e2ee().metadata(id);
        const QByteArray newerSignature = f.e2ee().metadataSignature(id);

        f.e2ee().setMetadata(id, older, olderSignature);
        E2eeService::renewEtagsOf(f.handler().tree(), id);
        for (SyncEngineFixture *client : {&first, &second}) {
            const auto before = E2eeSyncFixture::localTree(*client, secret);
            transfers(*client);
            QVERIFY(!client->run());
            QVERIFY2(syncErrors(*client).contains(QLatin1String("older metadata")),
                     qPrintable(syncErrors(*client)));
            QCOMPARE(E2eeSyncFixture::localTree(*client, secret), before);
            QCOMPARE(transfers(*client), QStringList());
        }

        f.e2ee().setMetadata(id, newer, newerSignature);
        E2eeService::renewEtagsOf(f.handler().tree(), id);
        QVERIFY(first.run());
        QVERIFY(second.run());
        QCOMPARE(second.readLocal(later), QByteArray("written after the older document"));
        verifyServerMatches(f, second);
    }

    // A user the server added to the document with a certificate it never issued, who signed
    // the document with that certificate's key and renamed a file in it (somebody who holds
    // the folder's key, as a former user of it does): the document is refused, nothing is
    // renamed.
    void testUserWithoutIssuedCertificateRefused()
    {
        E2eeSyncFixture f;
        setUpFirstSync(f);
        const auto before = E2eeSyncFixture::localTree(f.client(), secret);
        const E2eeMetadataFixture::OtherUser eve
            = E2eeMetadataFixture::makeSelfSignedUser(QStringLiteral("eve"));
        Writer forger;
        forger.otherUsers = QJsonArray{
            E2eeMetadataFixture::userEntry(eve.userId, eve.certificate, eve.publicKey)};
        forger.signer = E2eeMetadataFixture::signer(eve);
        QVERIFY(rewriteMetadata(
            f,
            [](QJsonArray &files) {
                for (auto it = files.begin(); it != files.end(); ++it) {
                    QJsonObject entry = it->toObject();
                    if (entry.value(QStringLiteral("filename")).toString()
                        == QLatin1String("report.txt")) {
                        entry.insert(QStringLiteral("filename"), QStringLiteral("by eve.txt"));
                        *it = entry;
                    }
                }
            },
            forger));

        transfers(f.client());
        QVERIFY(!f.client().run());
        // The user learns why, not only that the metadata was refused.
        QVERIFY2(syncErrors(f.client())
                     .contains(QLatin1String("Encrypted metadata setup error! The certificate "
                                             "listed for the user \"eve\" was not issued by the "
                                             "server for that user.")),
                 qPrintable(syncErrors(f.client())));
        QCOMPARE(E2eeSyncFixture::localTree(f.client(), secret), before);
        QCOMPARE(transfers(f.client()), QStringList());
        QVERIFY(!f.client().existsLocal(secret + QStringLiteral("/by eve.txt")));
    }

    // The server hands out one nested folder's document (newer than the other's) for another
    // one: the folder's synchronized files are not taken for deletions, nor the other
    // folder's names for new files.
    void testAnotherFoldersDocumentRefused()
    {
        E2eeSyncFixture f;
        setUpFirstSync(f);
        const QString sub
            = QString::fromUtf8(f.client().record(secret + QStringLiteral("/Sub"))._e2eMangledName);
        const QString deep = QString::fromUtf8(
            f.client().record(secret + QStringLiteral("/Sub/Deep"))._e2eMangledName);
        const QByteArray subId = folderIdOf(f, sub);
        const QByteArray deepId = folderIdOf(f, deep);
        QVERIFY(!subId.isEmpty() && !deepId.isEmpty());
        // Not refused for its counter alone.
        QVERIFY(f.e2ee().counter(subId) > f.e2ee().counter(deepId));
        const auto before = E2eeSyncFixture::localTree(f.client(), secret);

        f.e2ee().setMetadata(deepId, f.e2ee().metadata(subId), f.e2ee().metadataSignature(subId));
        E2eeService::renewEtagsOf(f.handler().tree(), deepId);
        transfers(f.client());
        QVERIFY(!f.client().run());
        QVERIFY2(syncErrors(f.client()).contains(QLatin1String("names none of its")),
                 qPrintable(syncErrors(f.client())));
        // Named by its clear path, which the user knows, not by the server's encrypted names.
        QVERIFY2(syncErrors(f.client()).contains(QLatin1String("\"/Secret/Sub/Deep\"")),
                 qPrintable(syncErrors(f.client())));
        QVERIFY2(!syncErrors(f.client()).contains(deep.section(QLatin1Char('/'), -1)),
                 qPrintable(syncErrors(f.client())));
        QCOMPARE(E2eeSyncFixture::localTree(f.client(), secret), before);
        QCOMPARE(transfers(f.client()), QStringList());
    }

    void testDocumentWithEntriesMovedInRefused_data()
    {
        QTest::addColumn<bool>("topLevel");
        QTest::addColumn<QString>("entryOfB");
        QTest::newRow("nested folders, a file") << false << QStringLiteral("b1.txt");
        QTest::newRow("nested folders, a nested folder") << false << QStringLiteral("Inner");
        QTest::newRow("top-level folders, a file") << true << QStringLiteral("b1.txt");
        QTest::newRow("top-level folders, a nested folder") << true << QStringLiteral("Inner");
    }

    // The server hands out folder a's document (newer than b's) for folder b and moves a's
    // entries into b, objects and encrypted names as they are, so that the document names
    // what b lists and nothing of it is a copy. It names none of b's own synchronized entries,
    // which the server still lists: refused, and b's entry is not taken for a deletion.
    void testDocumentWithEntriesMovedInRefused()
    {
        QFETCH(bool, topLevel);
        QFETCH(QString, entryOfB);
        E2eeSyncFixture f;
        QVERIFY(f.setUp());
        SyncEngineFixture &first = f.client();
        const QStringList tops = topLevel
            ? QStringList{QStringLiteral("LabA"), QStringLiteral("LabB")}
            : QStringList{QStringLiteral("Lab")};
        for (const QString &top : tops)
            QVERIFY(f.makeEncryptedFolder(top));
        const QString a = topLevel ? tops.at(0) : QStringLiteral("Lab/a");
        const QString b = topLevel ? tops.at(1) : QStringLiteral("Lab/b");
        for (const QString &name : {QStringLiteral("a1.txt"), QStringLiteral("a2.txt"),
                                    QStringLiteral("a3.txt"), QStringLiteral("Deeper/a4.txt")})
            first.writeLocal(a + QLatin1Char('/') + name, "of folder a: " + name.toUtf8());
        first.writeLocal(
            b + QLatin1Char('/') + entryOfB
                + (entryOfB == QLatin1String("Inner") ? QStringLiteral("/inner.txt") : QString()),
            "of folder b, synchronized here");
        QVERIFY(first.run());
        QVERIFY(first.run());

        const QString aServer = serverPathOf(first, a);
        const QString bServer = serverPathOf(first, b);
        const QByteArray aId = folderIdOf(f, aServer);
        const QByteArray bId = folderIdOf(f, bServer);
        QVERIFY(!aId.isEmpty() && !bId.isEmpty());
        // Not refused for its counter alone.
        QVERIFY(f.e2ee().counter(aId) > f.e2ee().counter(bId));
        QMap<QString, QMap<QString, QByteArray>> before;
        for (const QString &top : tops)
            before.insert(top, E2eeSyncFixture::localTree(first, top));

        f.e2ee().setMetadata(bId, f.e2ee().metadata(aId), f.e2ee().metadataSignature(aId));
        for (const QString &name : f.handler().tree().childNames(aServer))
            QVERIFY(f.handler().tree().move(aServer + QLatin1Char('/') + name,
                                            bServer + QLatin1Char('/') + name));
        E2eeService::renewEtagsOf(f.handler().tree(), bId);
        transfers(first);
        QVERIFY(!first.run());
        QVERIFY2(syncErrors(first).contains(QLatin1String("names none of its")),
                 qPrintable(syncErrors(first)));
        QVERIFY2(
            syncErrors(first).contains(QLatin1Char('"') + QLatin1Char('/') + b + QLatin1Char('"')),
            qPrintable(syncErrors(first)));
        for (const QString &top : tops)
            QCOMPARE(E2eeSyncFixture::localTree(first, top), before.value(top));
        QCOMPARE(transfers(first), QStringList());
    }

    void testEntryLeftOutWhileListedKept_data()
    {
        QTest::addColumn<QString>("leftOut");
        QTest::addColumn<bool>("synchronizedBeside");
        QTest::addColumn<bool>("newBeside");
        QTest::newRow("a file") << QStringLiteral("b1.txt") << true << false;
        QTest::newRow("a nested folder") << QStringLiteral("Inner") << true << false;
        QTest::newRow("the last entry") << QStringLiteral("b1.txt") << false << false;
        QTest::newRow("the last synchronized entry, beside a new one")
            << QStringLiteral("b1.txt") << false << true;
    }

    // Another client removed an entry of the folder from its document and has not deleted the
    // entry from the server yet (or stopped in between), maybe after it added one: the
    // document is taken, and the entry, which the server still lists, stays here as it was
    // until the server has it no more. What the other client removed then goes here too.
    void testEntryLeftOutWhileListedKept()
    {
        QFETCH(QString, leftOut);
        QFETCH(bool, synchronizedBeside);
        QFETCH(bool, newBeside);
        E2eeSyncFixture f;
        QVERIFY(f.setUp());
        QVERIFY(f.makeEncryptedFolder(secret));
        SyncEngineFixture &first = f.client();
        const QString b = secret + QStringLiteral("/b");
        const QString leftOutPath = b + QLatin1Char('/') + leftOut;
        const bool folder = leftOut == QLatin1String("Inner");
        first.writeLocal(leftOutPath + (folder ? QStringLiteral("/inner.txt") : QString()),
                         "left out of the document by another client");
        if (synchronizedBeside)
            first.writeLocal(b + QStringLiteral("/b2.txt"), "stays in the document");
        QVERIFY(first.run());
        QVERIFY(first.run());
        auto expected = E2eeSyncFixture::localTree(first, secret);
        if (newBeside) {
            SyncEngineFixture &second = f.secondClient();
            QVERIFY(second.run());
            second.writeLocal(b + QStringLiteral("/n1.txt"), "added by the other client");
            QVERIFY(second.run());
            expected.insert(QStringLiteral("b/n1.txt"), "added by the other client");
        }
        const QString bServer = serverPathOf(first, b);
        const QString leftOutServer = serverPathOf(first, leftOutPath);
        const QString leftOutName = leftOutServer.section(QLatin1Char('/'), -1);

        QVERIFY(rewriteNestedMetadata(
            f, bServer, [&](QJsonObject &files) { files.remove(leftOutName); },
            [&](QJsonObject &folders) { folders.remove(leftOutName); }));
        QVERIFY2(first.run(), qPrintable(syncErrors(first)));
        QCOMPARE(E2eeSyncFixture::localTree(first, secret), expected);
        QVERIFY(first.record(leftOutPath).isValid());

        QVERIFY(f.handler().tree().remove(leftOutServer));
        QVERIFY2(first.run(), qPrintable(syncErrors(first)));
        QVERIFY(!first.existsLocal(leftOutPath));
        QVERIFY(!first.record(leftOutPath).isValid());
        for (auto it = expected.begin(); it != expected.end();)
            it = it.key().startsWith(QStringLiteral("b/") + leftOut) ? expected.erase(it) : ++it;
        QCOMPARE(E2eeSyncFixture::localTree(first, secret), expected);
        verifyServerMatches(f, first);
    }

    void testFlaggedFolderWithoutMetadata_data()
    {
        QTest::addColumn<bool>("syncedBefore");
        QTest::addColumn<bool>("newEtag");
        QTest::newRow("synced before as a plain folder") << true << true;
        QTest::newRow("synced before as a plain folder, its ETag kept") << true << false;
        QTest::newRow("new to this computer") << false << true;
    }

    // A folder whose encryption stopped after the server set its flag (the state a failed
    // folder encryption leaves): the server marks it encrypted but holds no metadata for it. A
    // new local file goes up encrypted, under the folder's first metadata, never in clear,
    // whether the journal knew the folder as a plain one or not at all, and whether or not the
    // server gave the folder a new ETag with the flag.
    void testFlaggedFolderWithoutMetadata()
    {
        QFETCH(bool, syncedBefore);
        QFETCH(bool, newEtag);
        E2eeSyncFixture f;
        QVERIFY(f.setUp());
        const QString later = QStringLiteral("Later");
        QVERIFY(f.client().mkdirLocal(later));
        QVERIFY(f.client().run());
        // A new folder is recorded without its ETag; the next run takes it.
        QVERIFY(f.client().run());
        ServerItem *folder = f.handler().tree().find(later);
        QVERIFY(folder);
        QCOMPARE(f.client().record(later)._etag, folder->etag);
        folder->encrypted = true;
        const QByteArray folderId = QByteArray::number(folder->fileId);
        if (newEtag)
            E2eeService::renewEtagsOf(f.handler().tree(), folderId);

        SyncEngineFixture &client = syncedBefore ? f.client() : f.secondClient();
        const QMap<QString, QByteArray> clear{
            {QStringLiteral("new.txt"), "a new file that must never go up in clear"}};
        client.writeLocal(later + QStringLiteral("/new.txt"), clear.first());
        f.handler().clearRequestLog();
        QVERIFY(client.run());
        const QStringList leaks = f.plainLeaks(later, clear);
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1Char('\n'))));
        QVERIFY(!f.e2ee().metadata(folderId).isEmpty());
        QVERIFY(client.record(later).isE2eEncrypted());
        QString error;
        QCOMPARE(f.serverClearTree(later, &error), clear);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(f.lockedFolders(), QStringList());
        QCOMPARE(f.temporaryLeftovers(), QStringList());
        QVERIFY(client.run());
    }

    void testFlaggedFolderHoldingPlainFiles_data()
    {
        QTest::addColumn<bool>("newEtag");
        QTest::newRow("with a new ETag") << true;
        QTest::newRow("its ETag kept") << false;
    }

    // A folder synced as a plain one that the server now marks encrypted, without metadata,
    // while it still holds the plain files synced before: nothing of it can be read, so it is
    // skipped with an error saying what the server lacks, and the new file does not go up in
    // any form, also when the server kept the folder's ETag (the journal's listing of the
    // folder no longer stands for it).
    void testFlaggedFolderHoldingPlainFiles()
    {
        QFETCH(bool, newEtag);
        E2eeSyncFixture f;
        QVERIFY(f.setUp());
        const QString later = QStringLiteral("Later");
        f.client().writeLocal(later + QStringLiteral("/plain.txt"), "synced as a plain file");
        QVERIFY(f.client().run());
        // A new folder is recorded without its ETag; the next run takes it.
        QVERIFY(f.client().run());
        ServerItem *folder = f.handler().tree().find(later);
        QVERIFY(folder);
        QCOMPARE(f.client().record(later)._etag, folder->etag);
        folder->encrypted = true;
        if (newEtag)
            E2eeService::renewEtagsOf(f.handler().tree(), QByteArray::number(folder->fileId));

        const QMap<QString, QByteArray> clear{
            {QStringLiteral("new.txt"), "a new file that must never go up in clear"}};
        f.client().writeLocal(later + QStringLiteral("/new.txt"), clear.first());
        f.handler().clearRequestLog();
        QVERIFY(!f.client().run());
        const SyncFileItemPtr item = f.client().report.completedItem(later);
        QVERIFY(item);
        QVERIFY2(
            item->_errorString.contains(QLatin1String("\"/Later\" has no metadata on the server")),
            qPrintable(item->_errorString));
        QVERIFY(!f.handler().tree().exists(later + QStringLiteral("/new.txt")));
        QCOMPARE(f.handler().tree().descendants(later).size(), 1);
        QVERIFY(f.plainLeaks(later, clear).filter(QStringLiteral("request")).isEmpty());
        QCOMPARE(f.client().readLocal(later + QStringLiteral("/plain.txt")),
                 QByteArray("synced as a plain file"));
        QCOMPARE(f.lockedFolders(), QStringList());
    }

    void testEntriesOfAnotherFolder_data()
    {
        QTest::addColumn<bool>("copiedByServer");
        QTest::addColumn<QString>("target");
        QTest::newRow("copied by the server") << true << QStringLiteral("Sub/Empty");
        QTest::newRow("moved by another client") << false << QStringLiteral("Sub/Empty");
        QTest::newRow("moved by another client into a folder with files")
            << false << QStringLiteral("Sub/Deep");
    }

    // An empty encrypted folder gets the entries of another folder of the tree. The server
    // copied that folder's files and hands out its document, valid and newer than the folder's
    // own: the copies are refused with an error and nothing comes down, as the journal keeps
    // those encrypted names synchronised elsewhere. Another client of the folder moved a file
    // there on the server, or into a folder with synchronized files that the document still
    // names: the same server object under the same encrypted name, which follows.
    void testEntriesOfAnotherFolder()
    {
        QFETCH(bool, copiedByServer);
        QFETCH(QString, target);
        E2eeSyncFixture f;
        setUpFirstSync(f);
        SyncEngineFixture &first = f.client();
        const QString sub
            = QString::fromUtf8(first.record(secret + QStringLiteral("/Sub"))._e2eMangledName);
        const QString empty = serverPathOf(first, secret + QLatin1Char('/') + target);
        const QByteArray subId = folderIdOf(f, sub);
        const QByteArray emptyId = folderIdOf(f, empty);
        QVERIFY(!subId.isEmpty() && !emptyId.isEmpty());
        const QString notes = secret + QStringLiteral("/Sub/notes.md");
        const QString notesName
            = QString::fromUtf8(first.record(notes)._e2eMangledName).section(QLatin1Char('/'), -1);

        if (copiedByServer) {
            // Not refused for its counter alone.
            QVERIFY(f.e2ee().counter(subId) > f.e2ee().counter(emptyId));
            const auto before = E2eeSyncFixture::localTree(first, secret);
            QVERIFY(f.handler().tree().copy(sub + QLatin1Char('/') + notesName,
                                            empty + QLatin1Char('/') + notesName));
            f.e2ee().setMetadata(emptyId, f.e2ee().metadata(subId),
                                 f.e2ee().metadataSignature(subId));
            E2eeService::renewEtagsOf(f.handler().tree(), emptyId);
            transfers(first);
            QVERIFY(!first.run());
            QVERIFY2(syncErrors(first).contains(QLatin1String("copies of another folder's")),
                     qPrintable(syncErrors(first)));
            QVERIFY2(syncErrors(first).contains(QLatin1String("\"/Secret/Sub/Empty\"")),
                     qPrintable(syncErrors(first)));
            QCOMPARE(E2eeSyncFixture::localTree(first, secret), before);
            QCOMPARE(transfers(first), QStringList());
            return;
        }

        // Another client of the folder moves the file on the server, under its encrypted name,
        // and writes both documents.
        QJsonValue entry;
        QVERIFY(rewriteNestedMetadata(f, sub,
                                      [&](QJsonObject &files) { entry = files.take(notesName); }));
        QVERIFY(entry.isObject());
        QVERIFY(f.handler().tree().move(sub + QLatin1Char('/') + notesName,
                                        empty + QLatin1Char('/') + notesName));
        QVERIFY(rewriteNestedMetadata(f, empty,
                                      [&](QJsonObject &files) { files.insert(notesName, entry); }));
        const auto before = E2eeSyncFixture::localTree(first, secret + QLatin1Char('/') + target);
        const QByteArray content = first.readLocal(notes);
        QVERIFY(first.run());
        QVERIFY(!first.existsLocal(notes));
        auto expected = before;
        expected.insert(QStringLiteral("notes.md"), content);
        QCOMPARE(E2eeSyncFixture::localTree(first, secret + QLatin1Char('/') + target), expected);
        verifyServerMatches(f, first);
    }

    // Content whose tag fails is no content: the download fails with an error, the local
    // copy stays as it was, and no clear or encrypted leftover stays behind.
    void testFileWithFailingTagKeepsTheLocalCopy()
    {
        E2eeSyncFixture f;
        setUpFirstSync(f);
        SyncEngineFixture &second = f.secondClient();
        QVERIFY(second.run());
        const QString reportPath = secret + QStringLiteral("/report.txt");
        f.client().writeLocal(reportPath, "Quarterly figures, second version");
        QVERIFY(f.client().run());

        ServerItem *blob = f.handler().tree().find(
            QString::fromUtf8(f.client().record(reportPath)._e2eMangledName));
        QVERIFY(blob);
        blob->content[3] = char(blob->content.at(3) ^ 0x01);
        QVERIFY(!second.run());
        const SyncFileItemPtr item = second.report.completedItem(reportPath);
        QVERIFY(item);
        QVERIFY(item->_status != SyncFileItem::Success);
        QCOMPARE(second.readLocal(reportPath), QByteArray("Quarterly figures, in clear"));
        QCOMPARE(f.temporaryLeftovers(), QStringList());
        QCOMPARE(f.lockedFolders(), QStringList());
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
