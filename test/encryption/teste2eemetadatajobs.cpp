// The requests around an encrypted folder's metadata against the test server over loopback
// HTTP, with a real journal: the handler's fetch, lock, upload and unlock, also when somebody
// else holds the lock, the upload fails or the connection drops; a nested folder that fetches
// its top-level folder's keys; the job that encrypts a folder; the users job with its nested
// folders; and the metadata jobs of a run, on their own and inside the propagator's tree. The
// documents on the server are written, and those the client stores are read, by Python's
// cryptography package.

#include "cryptocheck.h"
#include "e2eemetadatafixture.h"
#include "encryption/clientsideencryption.h"
#include "encryption/encryptedfoldermetadatahandler.h"
#include "encryption/foldermetadata.h"
#include "encryption/rootencryptedfolderinfo.h"
#include "encryption/updatee2eefolderusersmetadatajob.h"
#include "propagation/encryptfolderjob.h"
#include "propagation/tesselpropagator.h"
#include "propagation/updatee2eefoldermetadatajob.h"
#include "propagation/updatemigratede2eemetadatajob.h"
#include "syncjournaldb.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace ZAV;
using namespace FakeServer;
using Handler = EncryptedFolderMetadataHandler;
using Status = EncryptionStatusEnums::ItemEncryptionStatus;
using MetadataPtr = QSharedPointer<FolderMetadata>;

namespace {

// Sixteen bytes, given as 32 hex digits. Root and nested documents are written with this same key
// by default, because a nested document carries no key of its own and opens only with its
// top-level folder's. testAddUserWithNestedFolders uses it as the old key that adding a user must
// replace.
const QByteArray metadataKey = QByteArray::fromHex("0123456789abcdef0123456789abcdef");

// The jobs handed to Python are JSON, which has no type for raw bytes, so keys, nonces and tags
// travel as hex text. QByteArray::toHex writes lower-case digits, which matters where this text is
// compared with a key string that Python returns.
QString hex(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex());
}

// One entry for the "files" list of a document that Python writes. Key, iv, tag and entryIv are
// all the same sixteen bytes made from the fill character: 'a' is 0x61, so each field becomes "61"
// sixteen times. The tests look for the names of entries and not for these values, so sharing them
// costs nothing; different fills just keep entries apart.
QJsonObject fileJob(const QString &encryptedName, const QString &fileName, char fill)
{
    const QByteArray value(16, fill);
    return QJsonObject{{QStringLiteral("encryptedName"), encryptedName},
                       {QStringLiteral("filename"), fileName},
                       {QStringLiteral("mimetype"), QStringLiteral("text/plain")},
                       {QStringLiteral("key"), hex(value)},
                       {QStringLiteral("iv"), hex(value)},
                       {QStringLiteral("tag"), hex(value)},
                       {QStringLiteral("entryIv"), hex(value)}};
}

// The client-side counterpart of fileJob: an entry that a test adds to the handler's own
// FolderMetadata between fetch and upload. Its name found later in the stored document proves that
// the change itself was sent, and not the document as it was fetched.
FolderMetadata::EncryptedFile newFile(const QString &encryptedName, const QString &plainName)
{
    FolderMetadata::EncryptedFile file;
    file.encryptedName = encryptedName;
    file.plainName = plainName;
    file.mimeType = "text/plain";
    file.fileKey = QByteArray(16, 'k');
    file.iv = QByteArray(16, 'i');
    file.authTag = QByteArray(16, 't');
    return file;
}

// A null pointer gives an empty list, so a fetch that left no metadata shows up as a failed
// comparison and not as a crash. The names keep the order of files(), and the tests compare them
// as ordered lists.
QStringList plainNames(const MetadataPtr &metadata)
{
    QStringList names;
    if (metadata) {
        for (const auto &file : metadata->files())
            names.append(file.plainName);
    }
    return names;
}

// A parameter that is absent gives an empty string. testFetchChangeUpload relies on that to show
// that a normal unlock carries no "abort"; an absent parameter and one without a value look alike
// here.
QString queryValue(const LoggedRequest &request, const QString &name)
{
    return QUrlQuery(request.url).queryItemValue(name);
}

} // namespace

// One fixture, and with it one server tree, serves the whole class. What init renews is the
// journal, the injected faults, the request log and the API version; folders made by earlier tests
// stay on the server. Different test functions therefore use different top-level folder names, and
// a new test needs one of its own, or it finds the documents, counters and locks of another.
class TestE2eeMetadataJobs : public QObject
{
    Q_OBJECT

    E2eeMetadataFixture _fixture;
    // Holds the journals and the local folders of the propagators. It is declared before _journal
    // because members are destroyed in reverse order: the database closes before its directory is
    // removed.
    QTemporaryDir _dir;
    // Opened by init for each test row and closed by cleanup. Handlers, jobs and propagators
    // receive a plain pointer to it and do not keep it alive, so they must be finished before the
    // test function returns.
    std::unique_ptr<SyncJournalDb> _journal;
    // Passed to each TesselPropagator the tests build. As a member it outlives them, since they
    // are locals of the test functions.
    QSet<QString> _bulkBlackList;

    // The leading slash makes this comparable with the paths in the request log. Injected faults,
    // requestAs and requestTrail all build on it, so a fault set for a path and the logged request
    // for that path are spelled the same way.
    QString api() const { return QStringLiteral("/") + e2eeBaseUrl(_fixture.account()); }

    // The requests of the encryption API (the part after its base path) and of WebDAV (the
    // path below the user's root), in order, each with its verb; what the account sends on
    // its own (its user status) is left out.
    QStringList requestTrail()
    {
        // For example, a POST to api() followed by "lock/7" becomes "POST lock/7", and a PROPFIND
        // on the user's root followed by "Busy" becomes "PROPFIND dav:Busy". The short forms let a
        // test state a whole sequence as one list, where a missing, extra or misplaced request
        // makes the comparison fail.
        QStringList trail;
        const QString davRoot = _fixture.handler().davPath();
        for (const LoggedRequest &request : _fixture.handler().requestLog()) {
            QString path = request.path;
            if (path.startsWith(api()))
                path = path.mid(api().size());
            else if (path.startsWith(davRoot))
                path = QStringLiteral("dav:") + path.mid(davRoot.size());
            else
                continue;
            trail.append(QString::fromLatin1(request.verb) + QLatin1Char(' ') + path);
        }
        return trail;
    }

    // Several callers take first() of the result directly, which needs a list that is not empty.
    // Use it that way just where the request must have been sent, and compare the size or test
    // isEmpty() where its absence is a possible outcome.
    QList<LoggedRequest> apiRequests(const QByteArray &verb, const QString &resource)
    {
        return _fixture.handler().requests(verb, api() + resource);
    }

    // The jobs used here are "write2" for a version 2.0 document, "writeLegacy" for an older one
    // and "read2" to decrypt a 2.0 document. The writers answer with the text under "document",
    // and write2 also with a "signature", which has to be stored along with it.
    static QJsonObject documents(const QJsonObject &job)
    {
        return E2eeMetadataFixture::documents(job);
    }

    // A top-level encrypted folder on the server with a version 2.0 document of the own user
    // (and its journal record); its file id.
    QByteArray makeRootFolder(const QString &path, const QJsonArray &files = {},
                              const QByteArray &key = metadataKey, int counter = 41)
    {
        // The folder comes first because its file id is what both the document and the journal
        // record are filed under. A failed check inside addRecord marks the test as failed but
        // returns from addRecord alone, so the id is still returned and the caller runs on.
        const QByteArray fileId = _fixture.makeFolder(path);
        setRootDocument(fileId, files, key, counter);
        addRecord(path, fileId);
        return fileId;
    }

    // The folder's version 2.0 document of the own user, signed by it, stored on the server.
    void setRootDocument(const QByteArray &fileId, const QJsonArray &files = {},
                         const QByteArray &key = metadataKey, int counter = 41)
    {
        // The document names the own user with its key entry and lists the checksum of the key, as
        // a top-level document does. With the default counter of 41 the client's next write is
        // numbered 42. Calling this again replaces the document without any lock, which is how
        // testOlderDocumentRefused puts counter 18 where 19 was.
        const QJsonObject written
            = documents({{QStringLiteral("op"), QStringLiteral("write2")},
                         {QStringLiteral("metadataKey"), hex(key)},
                         {QStringLiteral("nonce"), hex(QByteArray(16, 'n'))},
                         {QStringLiteral("counter"), counter},
                         {QStringLiteral("keyChecksums"), QJsonArray{keyChecksum(key)}},
                         {QStringLiteral("users"), QJsonArray{_fixture.ownUserEntry()}},
                         {QStringLiteral("signer"), _fixture.ownSigner()},
                         {QStringLiteral("files"), files}});
        _fixture.e2ee().setMetadata(
            fileId, written.value(QStringLiteral("document")).toString().toUtf8(),
            written.value(QStringLiteral("signature")).toString().toLatin1());
    }

    // A nested encrypted folder under its encrypted name, with a document written with the
    // root's key and the file it names; recorded in the journal under its clear path.
    QByteArray makeNestedFolder(const QString &clearPath, const QString &serverPath,
                                const QByteArray &key = metadataKey)
    {
        // In contrast to setRootDocument, the job names no users and no key checksums: a nested
        // document depends on the top-level folder for both. The key passed must therefore be the
        // one in the root's document. For clear path "Tree/One" and server path "Tree/a1a1" the
        // record is filed under the first and carries the second as its encrypted name.
        const QByteArray fileId = _fixture.makeFolder(serverPath);
        const QJsonObject written = documents(
            {{QStringLiteral("op"), QStringLiteral("write2")},
             {QStringLiteral("metadataKey"), hex(key)},
             {QStringLiteral("nonce"), hex(QByteArray(16, 'o'))},
             {QStringLiteral("signer"), _fixture.ownSigner()},
             {QStringLiteral("files"),
              QJsonArray{fileJob(QStringLiteral("f0"), QStringLiteral("inner.txt"), 'q')}}});
        _fixture.e2ee().setMetadata(
            fileId, written.value(QStringLiteral("document")).toString().toUtf8(),
            written.value(QStringLiteral("signature")).toString().toLatin1());
        // The folder's listing has to hold the entry that the document names, f0, since the client
        // compares a document with what belongs to the folder. The content is filler and not real
        // ciphertext.
        _fixture.handler().tree().insertFile(serverPath + QStringLiteral("/f0"), "sealed f0");
        addRecord(clearPath, fileId, serverPath);
        return fileId;
    }

    // An empty encrypted name describes a top-level folder, whose name is the same on both sides.
    // Pass false for the last argument where EncryptFolderJob is to start from a folder that is
    // not encrypted yet. The check at the end leaves just this helper when it fails, not the
    // calling test.
    void addRecord(const QString &path, const QByteArray &fileId, const QString &mangledName = {},
                   bool encrypted = true)
    {
        SyncJournalFileRecord record;
        record._path = path.toUtf8();
        record._type = ItemTypeDirectory;
        record._fileId = fileId;
        record._etag = "etag";
        record._modtime = 1700000000;
        record._e2eMangledName = mangledName.toUtf8();
        // An encrypted folder is recorded as migrated to 2.0 whatever generation its document on
        // the server has, so the legacy documents of testFetchChangeUpload and testRunTree also
        // sit beside a 2.0 record.
        record._e2eEncryptionStatus = encrypted
            ? EncryptionStatusEnums::JournalDbEncryptionStatus::EncryptedMigratedV2_0
            : EncryptionStatusEnums::JournalDbEncryptionStatus::NotEncrypted;
        QVERIFY(_journal->setFileRecord(record));
    }

    // The inner content of the document stored for the folder, decrypted by Python.
    QJsonObject storedContent(const QByteArray &fileId, const QJsonObject &extra = {})
    {
        // By default the document is opened with the own user's private key, which works for a
        // top-level document that lists this user. Being able to read it at all shows that the
        // client wrote what an independent implementation understands.
        QJsonObject job{
            {QStringLiteral("op"), QStringLiteral("read2")},
            {QStringLiteral("document"), QString::fromUtf8(_fixture.e2ee().metadata(fileId))},
            {QStringLiteral("userId"), _fixture.user()},
            {QStringLiteral("privateKey"), _fixture.ownPrivateKey()}};
        // QJsonObject::insert replaces a value that exists already, so the extra entries win over
        // the defaults. A test passes Bob's user id and private key to read as Bob, or adds a
        // metadataKey for a nested document, which has no user list to take a key from.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            job.insert(it.key(), it.value());
        return documents(job);
    }

    // The path is the one on the server, with encrypted names. Its first section is passed as the
    // top-level folder: "Pair/a1a1" gives "Pair", and "Kept" gives "Kept" itself, which makes the
    // handler treat the folder as a top-level one.
    std::unique_ptr<Handler> makeHandler(const QString &path)
    {
        return std::make_unique<Handler>(_fixture.account(), path, QStringLiteral("/"),
                                         _journal.get(), path.section(QLatin1Char('/'), 0, 0));
    }

    // Fetches through the handler; the code it reported (0 on time-out).
    static int fetch(Handler &handler, Handler::FetchMode mode, QString *message = nullptr)
    {
        // QSignalSpy::wait counts only signals that arrive while it waits, so this depends on the
        // handler reporting through the event loop and not from within fetchMetadata. The spy is
        // local, so later reports of the same handler, such as a refused lock, need a spy of their
        // own.
        QSignalSpy fetched(&handler, &Handler::fetchFinished);
        handler.fetchMetadata(mode);
        if (!fetched.wait(10000))
            return 0;
        if (message)
            *message = fetched.first().at(1).toString();
        return fetched.first().at(0).toInt();
    }

    // A request of another user of the server, sent straight to the handler.
    FakeResponse requestAs(const QString &login, const QByteArray &verb, const QString &path,
                           const HeaderList &headers = {})
    {
        // The request goes straight into the server's handler in the same thread, without a
        // network. The lock that another user takes is therefore in place when the call returns,
        // and the test needs no waiting before it starts the client.
        FakeRequest request;
        request.verb = verb;
        request.url = _fixture.account()->url();
        request.url.setPath(path);
        request.headers = headers;
        // The login serves as the password too, so "bob" is sent as the Base64 form of "bob:bob".
        // This works for users that were added with equal login and password, as initTestCase does
        // for Bob.
        request.headers.append(
            std::make_pair(QByteArray("Authorization"),
                           "Basic " + (login + QLatin1Char(':') + login).toUtf8().toBase64()));
        request.headers.append(std::make_pair(QByteArray("OCS-APIREQUEST"), QByteArray("true")));
        return _fixture.handler().handle(request);
    }

    // Called right before the step under test, so that requests of the set-up and of an earlier
    // fetch do not appear in the trail that is compared afterwards.
    void clearLog() { _fixture.handler().clearRequestLog(); }

private slots:
    // Qt Test runs this once before the tests, and a failed check here skips them all. That is
    // wanted for a missing Python package: no document could be written or read, and each test
    // would fail for the same unrelated reason.
    void initTestCase()
    {
        QVERIFY2(CryptoCheck::havePythonCryptography(), "python3-cryptography is missing");
        QVERIFY(_dir.isValid());
        QVERIFY(_fixture.setUp());
        // The password must equal the login, because requestAs builds its authorization from the
        // login alone.
        _fixture.handler().addUser(QStringLiteral("bob"), QStringLiteral("bob"));
        // QSignalSpy stores signal arguments as QVariant and needs the type registered for that;
        // testFolderMetadataJob reads the status back out of the spy.
        qRegisterMetaType<SyncFileItem::Status>();
        // The reasons for a refusal are logged at debug level.
        QLoggingCategory::setFilterRules(QStringLiteral("halvix.metadata.debug=true"));
    }

    // Runs before each data row as well, so a row never sees faults injected by the one before it,
    // even if that one ended early on a failed check. The version is set back to 2.0 because the
    // legacy row of testFetchChangeUpload changes it.
    void init()
    {
        _fixture.setApiVersion(QStringLiteral("2.0"));
        _fixture.handler().clearInjections();
        // The file name joins the test function and the data tag without its spaces, so the row
        // "dropped connection" of testFailedUpload gets
        // ".sync_testFailedUpload.dbdroppedconnection". A fresh database per row matters because
        // the journal remembers counters and lock tokens, and remembered ones would change how the
        // next fetch or upload behaves. Tests without data have a null tag, which adds nothing.
        _journal = std::make_unique<SyncJournalDb>(
            _dir.filePath(QStringLiteral(".sync_%1.db").arg(QTest::currentTestFunction())
                          + QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' '))));
        clearLog();
    }

    // Closes the database while its directory still exists. It runs after the test function has
    // returned, so the handlers that were locals there are gone already.
    void cleanup() { _journal.reset(); }

    void testFetchChangeUpload_data()
    {
        QTest::addColumn<QString>("apiVersion");
        QTest::newRow("2.0") << "2.0";
        QTest::newRow("1.2") << "1.2";
    }

    // The one sequence: id, metadata, lock (with the next counter from 2.0 on), the changed
    // metadata under the token, unlock; then read back as stored.
    void testFetchChangeUpload()
    {
        // The folder name contains the version, which keeps the two rows apart on the shared
        // server. Both rows then go through the same steps; the counter and the signature are the
        // parts that exist from 2.0 on.
        QFETCH(QString, apiVersion);
        const QString folder = QStringLiteral("Seq") + apiVersion;
        const QJsonArray files{fileJob(QStringLiteral("a0"), QStringLiteral("first.txt"), 'a')};
        QByteArray fileId;
        if (apiVersion == QLatin1String("2.0")) {
            fileId = makeRootFolder(folder, files);
        } else {
            // The version is switched before the folder is made, so that the whole exchange of
            // this row runs as 1.2. The legacy document is sealed with the user's public key and
            // mnemonic and has neither counter nor signature, which is why setMetadata gets just
            // the document.
            _fixture.setApiVersion(apiVersion);
            fileId = _fixture.makeFolder(folder);
            addRecord(folder, fileId);
            const QJsonObject legacy
                = documents({{QStringLiteral("op"), QStringLiteral("writeLegacy")},
                             {QStringLiteral("metadataKey"), hex(metadataKey)},
                             {QStringLiteral("version"), 1.2},
                             {QStringLiteral("publicKey"), _fixture.ownPublicKey()},
                             {QStringLiteral("mnemonic"), _fixture.mnemonic()},
                             {QStringLiteral("files"), files}});
            _fixture.e2ee().setMetadata(
                fileId, legacy.value(QStringLiteral("document")).toString().toUtf8());
        }
        clearLog();

        auto handler = makeHandler(folder);
        QCOMPARE(fetch(*handler, Handler::NonEmptyMetadata), 200);
        QCOMPARE(handler->folderId(), fileId);
        QCOMPARE(plainNames(handler->folderMetadata()), QStringList{QStringLiteral("first.txt")});
        // The change is made on the metadata object that the handler holds. uploadMetadata takes
        // no document as argument: it writes whatever this object contains at that moment.
        handler->folderMetadata()->addEncryptedFile(
            newFile(QStringLiteral("b0"), QStringLiteral("second.txt")));

        // Both spies have to exist before the upload starts. After the wait for the upload report,
        // one unlock must already be counted: without a kept lock, the report comes no earlier
        // than the release of the folder.
        QSignalSpy uploaded(handler.get(), &Handler::uploadFinished);
        QSignalSpy unlocked(handler.get(), &Handler::folderUnlocked);
        handler->uploadMetadata(Handler::DoNotKeepLock);
        QVERIFY(uploaded.wait(10000));
        QCOMPARE(uploaded.first().at(0).toInt(), 200);
        QCOMPARE(uploaded.first().at(1).toString(), QString());
        QCOMPARE(unlocked.size(), 1);
        QVERIFY(!handler->isFolderLocked());

        const QString id = QString::fromLatin1(fileId);
        // The folder id is looked up once, by the PROPFIND, and reused for the upload. The order
        // is the point of the check: nothing may be stored before the lock is granted, and the
        // unlock has to follow the store.
        QCOMPARE(requestTrail(),
                 (QStringList{
                     QStringLiteral("PROPFIND dav:") + folder,
                     QStringLiteral("GET meta-data/") + id, QStringLiteral("POST lock/") + id,
                     QStringLiteral("PUT meta-data/") + id, QStringLiteral("DELETE lock/") + id}));
        const LoggedRequest lock = apiRequests("POST", QStringLiteral("lock/") + id).first();
        const LoggedRequest put = apiRequests("PUT", QStringLiteral("meta-data/") + id).first();
        const LoggedRequest unlock = apiRequests("DELETE", QStringLiteral("lock/") + id).first();
        const bool version2 = apiVersion == QLatin1String("2.0");
        // The document was written with counter 41, so the lock announces 42. The server can then
        // refuse a number that does not grow before anything is uploaded. In the 1.2 row the
        // header must be absent, which reads as an empty value.
        QCOMPARE(lock.header("X-HX-E2EE-COUNTER"), version2 ? QByteArray("42") : QByteArray());
        QVERIFY(!queryValue(unlock, QStringLiteral("abort")).size());
        if (version2)
            QCOMPARE(put.header("X-HX-E2EE-SIGNATURE"),
                     handler->folderMetadata()->metadataSignature());
        // The lock is recorded in two places, on the server and as a token in the journal. Both
        // must be cleared; a token left behind would make the next upload begin by lifting a lock.
        QVERIFY(!_fixture.e2ee().lock(fileId));
        QVERIFY(_journal->e2EeLockedFolder(fileId).isEmpty());

        // A new handler has nothing in memory, so both names must come out of the stored document.
        auto again = makeHandler(folder);
        QCOMPARE(fetch(*again, Handler::NonEmptyMetadata), 200);
        QCOMPARE(plainNames(again->folderMetadata()),
                 (QStringList{QStringLiteral("first.txt"), QStringLiteral("second.txt")}));
        if (version2) {
            // The stored document now carries 42, the number announced with the lock, so the next
            // one would be 43. The server remembers 42 as the last counter it accepted.
            QCOMPARE(again->folderMetadata()->newCounter(), quint64(43));
            QCOMPARE(_fixture.e2ee().counter(fileId), quint64(42));
        }
    }

    // A 404 is turned into new, empty metadata only when the caller allows it. The row with status
    // 500 shows that another error is never taken for "no document yet", even in that mode;
    // otherwise a passing server failure could end with empty metadata stored over a document that
    // exists.
    void testNoDocumentYet_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("serverStatus");
        QTest::addColumn<int>("code");
        QTest::newRow("allowed") << int(Handler::AllowEmptyMetadata) << 404 << 200;
        QTest::newRow("required") << int(Handler::NonEmptyMetadata) << 404 << 404;
        QTest::newRow("allowed, server error") << int(Handler::AllowEmptyMetadata) << 500 << 500;
    }

    void testNoDocumentYet()
    {
        QFETCH(int, mode);
        QFETCH(int, serverStatus);
        QFETCH(int, code);
        const QString folder
            = QStringLiteral("Empty") + QString::number(mode) + QString::number(serverStatus);
        const QByteArray fileId = _fixture.makeFolder(folder);
        addRecord(folder, fileId);
        // The 404 rows need no injected fault: the folder was made without a document, so the
        // server gives that answer by itself.
        if (serverStatus != 404)
            _fixture.handler().injectError(
                "GET", api() + QStringLiteral("meta-data/") + QString::fromLatin1(fileId),
                serverStatus);

        auto handler = makeHandler(folder);
        QString message;
        QCOMPARE(fetch(*handler, Handler::FetchMode(mode), &message), code);
        if (code != 200) {
            QCOMPARE(message, QStringLiteral("Error fetching metadata."));
            QVERIFY(!handler->folderMetadata());
            return;
        }
        // New, empty metadata for a root folder: the own user alone; stored with a POST.
        const MetadataPtr metadata = handler->folderMetadata();
        QVERIFY(metadata && metadata->isValid());
        QVERIFY(metadata->files().isEmpty());
        // An entry is added so that the stored document has something to recognize it by; an empty
        // list would look the same whether or not the change was written.
        metadata->addEncryptedFile(newFile(QStringLiteral("c0"), QStringLiteral("new.txt")));
        QSignalSpy uploaded(handler.get(), &Handler::uploadFinished);
        handler->uploadMetadata();
        QVERIFY(uploaded.wait(10000));
        QCOMPARE(uploaded.first().at(0).toInt(), 200);
        QCOMPARE(
            apiRequests("POST", QStringLiteral("meta-data/") + QString::fromLatin1(fileId)).size(),
            1);
        // Python opens the document with the own user's private key and no metadata key given,
        // which works only if the client has entered this user with a wrapped key. The single name
        // c0 shows that nothing else got in.
        QCOMPARE(storedContent(fileId)[QStringLiteral("inner")][QStringLiteral("files")]
                     .toObject()
                     .keys(),
                 QStringList{QStringLiteral("c0")});
    }

    // With the lock kept, the upload reports while the folder stays locked; the unlock comes
    // later, once, and brings no second report.
    void testKeepLock()
    {
        // Covers what callers depend on when they write more than one document under a single
        // lock: the token stays usable after the first report, and the release is their own task.
        const QByteArray fileId = makeRootFolder(QStringLiteral("Kept"));
        auto handler = makeHandler(QStringLiteral("Kept"));
        QCOMPARE(fetch(*handler, Handler::NonEmptyMetadata), 200);
        QSignalSpy uploaded(handler.get(), &Handler::uploadFinished);
        QSignalSpy unlocked(handler.get(), &Handler::folderUnlocked);
        handler->uploadMetadata(Handler::KeepLock);
        QVERIFY(uploaded.wait(10000));
        QCOMPARE(uploaded.first().at(0).toInt(), 200);
        QVERIFY(handler->isFolderLocked());
        QVERIFY(_fixture.e2ee().lock(fileId));
        // The same token has to be known to the handler, which sends it with further writes, and
        // to the server. The journal holds it as well, so that a lock left behind can still be
        // lifted by a later handler, as testUnlockWithoutAnswer shows.
        QCOMPARE(_fixture.e2ee().lock(fileId)->token, handler->folderToken());
        QVERIFY(!_journal->e2EeLockedFolder(fileId).isEmpty());

        clearLog();
        // The second call comes while the first request is still under way, and must be turned
        // away with this warning and not send another DELETE. ignoreMessage also fails the test if
        // the warning never appears, so it is a check and not just a way to keep the log quiet.
        QTest::ignoreMessage(QtWarningMsg, "Double-call to unlockFolder.");
        handler->unlockFolder(Handler::Success);
        handler->unlockFolder(Handler::Success);
        QVERIFY(unlocked.wait(10000));
        // A second, unwanted signal could only arrive through the event loop, so it gets a moment
        // to do so before the counts are compared.
        QTest::qWait(100);
        QCOMPARE(unlocked.size(), 1);
        QCOMPARE(unlocked.first().at(1).toInt(), 200);
        QCOMPARE(uploaded.size(), 1);
        QCOMPARE(
            apiRequests("DELETE", QStringLiteral("lock/") + QString::fromLatin1(fileId)).size(), 1);
        QVERIFY(!_fixture.e2ee().lock(fileId));

        // Nothing held: nothing to send.
        QTest::ignoreMessage(QtWarningMsg, "Folder is not locked.");
        handler->unlockFolder(Handler::Success);
        // With nothing held the report is made inside the call: the count is 2 right away, without
        // waiting. The code is 204 and not an error, so a caller may unlock without first asking
        // whether a lock exists and still gets its signal.
        QCOMPARE(unlocked.size(), 2);
        QCOMPARE(unlocked.last().at(1).toInt(), 204);
    }

    // Somebody else's lock: the refusal comes as the fetch's outcome, and nothing is sent.
    void testLockHeldBySomebodyElse()
    {
        // The fetch succeeds although the folder is locked, since reading needs no lock; it is the
        // upload that runs into it.
        const QByteArray fileId = makeRootFolder(QStringLiteral("Busy"));
        const QByteArray before = _fixture.e2ee().metadata(fileId);
        QCOMPARE(requestAs(QStringLiteral("bob"), "POST",
                           api() + QStringLiteral("lock/") + QString::fromLatin1(fileId))
                     .status,
                 200);
        const QByteArray bobsToken = _fixture.e2ee().lock(fileId)->token;

        auto handler = makeHandler(QStringLiteral("Busy"));
        QCOMPARE(fetch(*handler, Handler::NonEmptyMetadata), 200);
        handler->folderMetadata()->addEncryptedFile(
            newFile(QStringLiteral("d0"), QStringLiteral("x.txt")));
        // This spy is made after the first fetch, so it holds only what the upload causes. A
        // caller that connects to uploadFinished alone never hears of a refused lock, because that
        // outcome is sent through fetchFinished.
        QSignalSpy fetched(handler.get(), &Handler::fetchFinished);
        QSignalSpy uploaded(handler.get(), &Handler::uploadFinished);
        clearLog();
        handler->uploadMetadata();
        QVERIFY(fetched.wait(10000));
        QCOMPARE(fetched.first().at(0).toInt(), 423);
        QCOMPARE(fetched.first().at(1).toString(), QStringLiteral("Error locking folder."));
        // To prove that something does not happen, the event loop must get time for it; a check
        // right after the refusal would also pass if an upload report came a little later.
        QTest::qWait(100);
        QVERIFY(uploaded.isEmpty());
        QCOMPARE(requestTrail(),
                 QStringList{QStringLiteral("POST lock/") + QString::fromLatin1(fileId)});
        QCOMPARE(_fixture.e2ee().metadata(fileId), before);
        // The token is still Bob's, so the refused client has neither taken the lock over nor
        // released it. The unchanged document and the trail with a single POST complete the
        // picture.
        QCOMPARE(_fixture.e2ee().lock(fileId)->token, bobsToken);
        QVERIFY(!handler->isFolderLocked());
    }

    // A lock granted without a token is no lock: nothing is sent under it.
    void testLockWithoutToken()
    {
        const QByteArray fileId = makeRootFolder(QStringLiteral("Tokenless"));
        const QByteArray before = _fixture.e2ee().metadata(fileId);
        // The injected answer is a well-formed OCS success whose data is empty. It replaces the
        // server's own handling, so the HTTP status says 200 while there is no token to send with
        // a write.
        _fixture.handler().injectError(
            "POST", api() + QStringLiteral("lock/") + QString::fromLatin1(fileId), 200,
            R"({"ocs":{"meta":{"status":"ok","statuscode":200},"data":{}}})",
            {{"Content-Type", "application/json"}});
        auto handler = makeHandler(QStringLiteral("Tokenless"));
        QCOMPARE(fetch(*handler, Handler::NonEmptyMetadata), 200);
        QSignalSpy fetched(handler.get(), &Handler::fetchFinished);
        QSignalSpy uploaded(handler.get(), &Handler::uploadFinished);
        handler->uploadMetadata();
        QVERIFY(fetched.wait(10000));
        // HTTP reported success here, so the status cannot serve as the error code. The handler
        // reports -1 for a failure it has found itself, and leaves isFolderLocked() false.
        QCOMPARE(fetched.first().at(0).toInt(), -1);
        QCOMPARE(fetched.first().at(1).toString(), QStringLiteral("Error locking folder."));
        QTest::qWait(100);
        QVERIFY(uploaded.isEmpty());
        QVERIFY(!handler->isFolderLocked());
        QVERIFY(apiRequests("PUT", QStringLiteral("meta-data/") + QString::fromLatin1(fileId))
                    .isEmpty());
        QCOMPARE(_fixture.e2ee().metadata(fileId), before);
    }

    void testFailedUpload_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::newRow("server error") << false;
        // The server took the document, the client never learnt it.
        QTest::newRow("dropped connection") << true;
    }

    // A failed upload unlocks the folder and rolls back what was sent under the lock: the
    // server keeps the document it had.
    void testFailedUpload()
    {
        // Both rows end alike for the caller but differ on the server: with the injected error the
        // document never arrived, while after the drop it did. The second row is the one that
        // needs the rollback, since without it the server would keep a document the client
        // believes to have failed.
        QFETCH(bool, drop);
        const QString folder = drop ? QStringLiteral("Dropped") : QStringLiteral("Refused");
        const QByteArray fileId = makeRootFolder(folder);
        const QByteArray before = _fixture.e2ee().metadata(fileId);
        const QString path = api() + QStringLiteral("meta-data/") + QString::fromLatin1(fileId);
        if (drop)
            _fixture.handler().injectDrop("PUT", path, FakeResponse::Drop::BeforeHeaders);
        else
            _fixture.handler().injectError("PUT", path, 500);

        auto handler = makeHandler(folder);
        QCOMPARE(fetch(*handler, Handler::NonEmptyMetadata), 200);
        handler->folderMetadata()->addEncryptedFile(
            newFile(QStringLiteral("e0"), QStringLiteral("lost.txt")));
        QSignalSpy uploaded(handler.get(), &Handler::uploadFinished);
        QSignalSpy unlocked(handler.get(), &Handler::folderUnlocked);
        handler->uploadMetadata();
        QVERIFY(uploaded.wait(10000));
        // A dropped connection has no HTTP status, so the code is 0. The error text is the same
        // for both rows, which leaves the code as the way to tell them apart.
        QCOMPARE(uploaded.first().at(0).toInt(), drop ? 0 : 500);
        QCOMPARE(uploaded.first().at(1).toString(), QStringLiteral("Failed to upload metadata"));
        // The unlock is complete, and was answered with 200, by the time the failed upload is
        // reported. A caller can therefore try again from its handler without meeting its own
        // lock.
        QCOMPARE(unlocked.size(), 1);
        QCOMPARE(unlocked.first().at(1).toInt(), 200);

        const LoggedRequest unlock
            = apiRequests("DELETE", QStringLiteral("lock/") + QString::fromLatin1(fileId)).first();
        // "abort" tells the server to return to the document it had when the lock was taken. A
        // plain unlock would make the half-known upload permanent in the dropped row. The
        // comparison with the copy taken at the start proves the effect.
        QCOMPARE(queryValue(unlock, QStringLiteral("abort")), QStringLiteral("true"));
        QVERIFY(!_fixture.e2ee().lock(fileId));
        QCOMPARE(_fixture.e2ee().metadata(fileId), before);
        QVERIFY(_journal->e2EeLockedFolder(fileId).isEmpty());
    }

    // An unlock that gets no answer leaves the lock on the server and its token in the
    // journal; the next upload lifts it first and then goes through.
    void testUnlockWithoutAnswer()
    {
        // Three handlers work on the same folder in turn: the first leaves a lock behind, the
        // second meets it while the server is still silent, and the third cleans up. What passes
        // from one to the next is the token in the journal, not anything in memory.
        const QByteArray fileId = makeRootFolder(QStringLiteral("Stuck"));
        const QString lockPath = api() + QStringLiteral("lock/") + QString::fromLatin1(fileId);
        // Not taken in at all, however often the client asks (it repeats a DELETE once).
        FaultInjection dropUnlock;
        dropUnlock.verb = "DELETE";
        dropUnlock.path = FaultInjection::exactPath(lockPath);
        // A ready-made response takes the place of the server's own handling, so the lock is not
        // removed; it is then dropped before the headers. This differs from the injected drop in
        // testFailedUpload, where the server processes the request first.
        dropUnlock.response = FakeResponse(200);
        dropUnlock.drop = FakeResponse::Drop::BeforeHeaders;
        // The number returned is needed to lift this one fault halfway through the test, before
        // the third handler runs.
        const int unanswered = _fixture.handler().inject(dropUnlock);

        auto handler = makeHandler(QStringLiteral("Stuck"));
        QCOMPARE(fetch(*handler, Handler::NonEmptyMetadata), 200);
        handler->folderMetadata()->addEncryptedFile(
            newFile(QStringLiteral("f0"), QStringLiteral("one.txt")));
        QSignalSpy uploaded(handler.get(), &Handler::uploadFinished);
        QSignalSpy unlocked(handler.get(), &Handler::folderUnlocked);
        handler->uploadMetadata();
        QVERIFY(uploaded.wait(10000));
        // The document was stored: that is what the upload reports.
        QCOMPARE(uploaded.first().at(0).toInt(), 200);
        // Code 0 means that the unlock got no answer. The upload report before it is still 200, so
        // a caller that looks at uploadFinished alone does not learn that the folder stayed
        // locked; the folderUnlocked signal tells it.
        QCOMPARE(unlocked.first().at(1).toInt(), 0);
        QVERIFY(_fixture.e2ee().lock(fileId));
        QVERIFY(!_journal->e2EeLockedFolder(fileId).isEmpty());

        // While the server stays silent the left-over lock is tried once, not for ever.
        auto silent = makeHandler(QStringLiteral("Stuck"));
        // Fetching works as before, since the left-over lock concerns writing alone. The failure
        // shows up in the upload, and again through fetchFinished, like any other lock that could
        // not be taken.
        QCOMPARE(fetch(*silent, Handler::NonEmptyMetadata), 200);
        QSignalSpy silentFetched(silent.get(), &Handler::fetchFinished);
        clearLog();
        silent->uploadMetadata();
        QVERIFY(silentFetched.wait(10000));
        QCOMPARE(silentFetched.first().at(1).toString(), QStringLiteral("Error locking folder."));
        QTest::qWait(100);
        // As long as the old lock is not lifted, no new one is asked for and no document is sent.
        // The DELETE requests are not counted here, because the client may repeat one by itself.
        QVERIFY(requestTrail().filter(QStringLiteral("POST lock/")).isEmpty());
        QVERIFY(requestTrail().filter(QStringLiteral("meta-data/")).isEmpty());
        // From here on the server answers unlocks again. The third handler must succeed without
        // help from the test, with just what the journal has kept.
        _fixture.handler().removeInjection(unanswered);

        auto next = makeHandler(QStringLiteral("Stuck"));
        QCOMPARE(fetch(*next, Handler::NonEmptyMetadata), 200);
        next->folderMetadata()->addEncryptedFile(
            newFile(QStringLiteral("f1"), QStringLiteral("two.txt")));
        QSignalSpy nextUploaded(next.get(), &Handler::uploadFinished);
        clearLog();
        next->uploadMetadata();
        QVERIFY(nextUploaded.wait(10000));
        QCOMPARE(nextUploaded.first().at(0).toInt(), 200);
        const QString id = QString::fromLatin1(fileId);
        // The first DELETE lifts the left-over lock with the token from the journal; the other
        // three requests are an ordinary upload. Taking the new lock first would fail, as the
        // server still holds the old one.
        QCOMPARE(requestTrail(),
                 (QStringList{
                     QStringLiteral("DELETE lock/") + id, QStringLiteral("POST lock/") + id,
                     QStringLiteral("PUT meta-data/") + id, QStringLiteral("DELETE lock/") + id}));
        QVERIFY(!_fixture.e2ee().lock(fileId));
        // The name f0 comes from the first handler and f1 from the third. Lifting the old lock
        // therefore has not undone the document that was stored under it.
        QCOMPARE(storedContent(fileId)[QStringLiteral("inner")][QStringLiteral("files")]
                     .toObject()
                     .keys(),
                 (QStringList{QStringLiteral("f0"), QStringLiteral("f1")}));
    }

    // The server refuses a counter that does not grow: a document older than the last one
    // written is never stored over it.
    void testCounterGoingBack()
    {
        // Bob's lock and unlock raise the server's counter to 50 while the document stays at 41.
        // This is the state of a server that hands out a document older than the last write it has
        // accepted.
        const QByteArray fileId = makeRootFolder(QStringLiteral("Replay"), {}, metadataKey, 41);
        const QString lockPath = api() + QStringLiteral("lock/") + QString::fromLatin1(fileId);
        QCOMPARE(requestAs(QStringLiteral("bob"), "POST", lockPath, {{"X-HX-E2EE-COUNTER", "50"}})
                     .status,
                 200);
        QCOMPARE(requestAs(QStringLiteral("bob"), "DELETE", lockPath,
                           {{"e2e-token", _fixture.e2ee().lock(fileId)->token}})
                     .status,
                 200);
        const QByteArray before = _fixture.e2ee().metadata(fileId);

        auto handler = makeHandler(QStringLiteral("Replay"));
        QCOMPARE(fetch(*handler, Handler::NonEmptyMetadata), 200);
        // The next counter is taken from the document alone: 41 plus one. Since 42 is not greater
        // than 50, the server refuses the lock with 403, and the client stops before sending its
        // document.
        QCOMPARE(handler->folderMetadata()->newCounter(), quint64(42));
        QSignalSpy fetched(handler.get(), &Handler::fetchFinished);
        handler->uploadMetadata();
        QVERIFY(fetched.wait(10000));
        QCOMPARE(fetched.first().at(0).toInt(), 403);
        QCOMPARE(fetched.first().at(1).toString(), QStringLiteral("Error locking folder."));
        QCOMPARE(_fixture.e2ee().metadata(fileId), before);
    }

    // A document older than one seen before, with its own valid signature, is refused, and
    // so is none at all; what this client stored counts as seen once its lock was released
    // after a success, and not when the change was rolled back.
    void testOlderDocumentRefused()
    {
        // The test moves the counter step by step: seen at 19, then 18 and an absent document are
        // offered, then 20 is written and rolled back, then 20 is written for good and 19 is
        // offered again. Each step relies on the value the journal holds after the one before.
        const QJsonArray files{fileJob(QStringLiteral("f0"), QStringLiteral("kept.txt"), 'a')};
        const QByteArray fileId
            = makeRootFolder(QStringLiteral("Replayed"), files, metadataKey, 19);
        const QString older = QStringLiteral("The server handed out older metadata than before.");
        // The handler is a temporary that lives until the end of the full expression, so it
        // outlasts the fetch. Reading the document is enough to raise the counter in the journal
        // from nothing to 19; no upload is needed.
        QCOMPARE(fetch(*makeHandler(QStringLiteral("Replayed")), Handler::NonEmptyMetadata), 200);
        QCOMPARE(_journal->e2eMetadataCounter(fileId), quint64(19));

        setRootDocument(fileId, {}, metadataKey, 18);
        QString message;
        auto replayed = makeHandler(QStringLiteral("Replayed"));
        QCOMPARE(fetch(*replayed, Handler::NonEmptyMetadata, &message), -1);
        QCOMPARE(message, older);
        QVERIFY(!replayed->folderMetadata());
        // Without a document the server answers as for a new folder, and in this mode a folder
        // never seen before would get empty metadata. The remembered counter of 19 prevents that,
        // so removing the document is no way to make the client start over and write an empty one.
        _fixture.e2ee().setMetadata(fileId, {});
        QCOMPARE(
            fetch(*makeHandler(QStringLiteral("Replayed")), Handler::AllowEmptyMetadata, &message),
            -1);
        QCOMPARE(message, older);

        // A change rolled back leaves the counter seen as it was.
        setRootDocument(fileId, files, metadataKey, 19);
        // Fetches, adds an entry and uploads, each time with a new handler. It returns the handler
        // so that the caller can release a kept lock, or null if a step failed: the QVERIFY macros
        // return without a value and cannot be used in a lambda that returns one, so the caller
        // checks the pointer.
        const auto store = [this](Handler::UploadMode mode) {
            auto writer = makeHandler(QStringLiteral("Replayed"));
            if (fetch(*writer, Handler::NonEmptyMetadata) != 200)
                return std::unique_ptr<Handler>();
            writer->folderMetadata()->addEncryptedFile(
                newFile(QStringLiteral("f1"), QStringLiteral("added.txt")));
            QSignalSpy uploaded(writer.get(), &Handler::uploadFinished);
            writer->uploadMetadata(mode);
            if (!uploaded.wait(10000) || uploaded.first().at(0).toInt() != 200)
                return std::unique_ptr<Handler>();
            return writer;
        };
        auto rolledBack = store(Handler::KeepLock);
        QVERIFY(rolledBack);
        QSignalSpy unlocked(rolledBack.get(), &Handler::folderUnlocked);
        // Failure asks for the rollback. The document with counter 20 had been uploaded
        // successfully, but the journal must stay at 19; had it been raised already, the restored
        // document would count as older and the folder could no longer be read.
        rolledBack->unlockFolder(Handler::Failure);
        QVERIFY(unlocked.wait(10000));
        QCOMPARE(_journal->e2eMetadataCounter(fileId), quint64(19));
        // A counter equal to the one seen is accepted, and only a smaller one is refused.
        // Otherwise no folder could be fetched twice.
        QCOMPARE(fetch(*makeHandler(QStringLiteral("Replayed")), Handler::NonEmptyMetadata), 200);

        // Stored for good: the document before it is an older one.
        const QByteArray before = _fixture.e2ee().metadata(fileId);
        // The signature is saved together with the document, so that the document put back later
        // is valid in itself and its age is the sole reason to refuse it.
        const QByteArray beforeSignature = _fixture.e2ee().metadataSignature(fileId);
        QVERIFY(store(Handler::DoNotKeepLock));
        // Releasing the lock after a success is what makes the counter final: 19 plus one. The
        // document put back next carries 19 and is refused from now on, although it was accepted a
        // few lines above.
        QCOMPARE(_journal->e2eMetadataCounter(fileId), quint64(20));
        _fixture.e2ee().setMetadata(fileId, before, beforeSignature);
        QCOMPARE(
            fetch(*makeHandler(QStringLiteral("Replayed")), Handler::NonEmptyMetadata, &message),
            -1);
        QCOMPARE(message, older);
    }

    // Another folder's document, handed out for a folder whose synchronized entries are
    // listed, is refused: nothing is read from it, and nothing is written back over this
    // folder's names and keys. One that names nothing, as after the last entry was removed,
    // is taken.
    void testAnotherFoldersDocument()
    {
        // The nested folder is used because its document names no folder of its own, and all
        // nested documents below one top-level folder share a key. A document from a sibling
        // therefore decrypts and verifies without complaint, and only its entries can give it
        // away.
        makeRootFolder(QStringLiteral("Pair"));
        const QByteArray oneId
            = makeNestedFolder(QStringLiteral("Pair/One"), QStringLiteral("Pair/a1a1"));
        // The record says that "Pair/a1a1/f0" belongs to this folder. It is what the handler
        // compares the document with; for a folder without such records there would be nothing to
        // contradict.
        SyncJournalFileRecord record;
        record._path = "Pair/One/inner.txt";
        record._type = ItemTypeFile;
        record._fileId = "f0id";
        record._etag = "etag";
        record._modtime = 1700000000;
        record._e2eMangledName = "Pair/a1a1/f0";
        QVERIFY(_journal->setFileRecord(record));
        QCOMPARE(fetch(*makeHandler(QStringLiteral("Pair/a1a1")), Handler::NonEmptyMetadata), 200);

        // Replaces the nested folder's document by one with the same key and the own user's
        // signature, so that the list of files is the part that matters to the handler.
        const auto setDocument = [this, oneId](const QJsonArray &files) {
            const QJsonObject written
                = documents({{QStringLiteral("op"), QStringLiteral("write2")},
                             {QStringLiteral("metadataKey"), hex(metadataKey)},
                             {QStringLiteral("nonce"), hex(QByteArray(16, 'p'))},
                             {QStringLiteral("signer"), _fixture.ownSigner()},
                             {QStringLiteral("files"), files}});
            _fixture.e2ee().setMetadata(
                oneId, written.value(QStringLiteral("document")).toString().toUtf8(),
                written.value(QStringLiteral("signature")).toString().toLatin1());
        };
        // The document names g0, while the journal knows f0 for this folder and no g0. The two
        // sets have nothing in common, which leads to the refusal.
        setDocument({fileJob(QStringLiteral("g0"), QStringLiteral("elsewhere.txt"), 'g')});
        QString message;
        auto handler = makeHandler(QStringLiteral("Pair/a1a1"));
        QCOMPARE(fetch(*handler, Handler::NonEmptyMetadata, &message), -1);
        QCOMPARE(message, QStringLiteral("The server handed out the metadata of another folder."));
        QVERIFY(!handler->folderMetadata());

        // An empty list is accepted even though the journal still lists f0. Refusing it would
        // block the folder after another client has removed its last file.
        setDocument({});
        QCOMPARE(fetch(*makeHandler(QStringLiteral("Pair/a1a1")), Handler::NonEmptyMetadata), 200);
    }

    void testEntriesOfAnotherFolder_data()
    {
        QTest::addColumn<bool>("copied");
        QTest::newRow("copied by the server") << true;
        QTest::newRow("moved by another client") << false;
    }

    // An empty folder whose listing holds an entry of another folder under the encrypted name
    // the journal keeps synchronised there, and that folder's document: a copy the server made
    // is refused, so that it is neither read nor written back as this folder's; the same server
    // object, moved, is taken.
    void testEntriesOfAnotherFolder()
    {
        // Here the names cannot help: the target folder is empty in the journal, and its listing
        // on the server agrees with the foreign document. What tells the two rows apart is the id
        // of the file on the server.
        QFETCH(bool, copied);
        makeRootFolder(QStringLiteral("Twin"));
        const QByteArray oneId
            = makeNestedFolder(QStringLiteral("Twin/One"), QStringLiteral("Twin/a1a1"));
        const QByteArray twoId = _fixture.makeFolder(QStringLiteral("Twin/b2b2"));
        addRecord(QStringLiteral("Twin/Two"), twoId, QStringLiteral("Twin/b2b2"));
        ServerTree &tree = _fixture.handler().tree();
        SyncJournalFileRecord record;
        record._path = "Twin/One/inner.txt";
        record._type = ItemTypeFile;
        // The record needs the real id of the file on the server. A copy gets a new id and a move
        // keeps the old one, so an id made up here would remove the difference that the test is
        // about.
        record._fileId = tree.find(QStringLiteral("Twin/a1a1/f0"))->id;
        record._etag = "etag";
        record._modtime = 1700000000;
        record._e2eMangledName = "Twin/a1a1/f0";
        QVERIFY(_journal->setFileRecord(record));

        if (copied)
            QVERIFY(tree.copy(QStringLiteral("Twin/a1a1/f0"), QStringLiteral("Twin/b2b2/f0")));
        else
            QVERIFY(tree.move(QStringLiteral("Twin/a1a1/f0"), QStringLiteral("Twin/b2b2/f0")));
        // Document and signature are taken over unchanged. Both folders lie below the same
        // top-level folder, so the document opens with the same key in either place.
        _fixture.e2ee().setMetadata(twoId, _fixture.e2ee().metadata(oneId),
                                    _fixture.e2ee().metadataSignature(oneId));
        QString message;
        auto handler = makeHandler(QStringLiteral("Twin/b2b2"));
        // The moved file is the same server object as the one in the journal, so the document has
        // a legitimate reason to name it here, as after a rename by another client.
        if (!copied) {
            QCOMPARE(fetch(*handler, Handler::NonEmptyMetadata, &message), 200);
            return;
        }
        QCOMPARE(fetch(*handler, Handler::NonEmptyMetadata, &message), -1);
        QCOMPARE(message,
                 QStringLiteral("The server handed out the metadata of another folder, "
                                "with copies of that folder's files."));
        QVERIFY(!handler->folderMetadata());
    }

    // Metadata the writer refuses is not sent at all; the folder is unlocked again.
    void testWriterRefusalSendsNothing()
    {
        // This folder never gets a document, so a first upload would be a POST to meta-data. That
        // is the request whose absence is checked at the end.
        const QByteArray fileId = _fixture.makeFolder(QStringLiteral("Broken"));
        addRecord(QStringLiteral("Broken"), fileId);
        // Nested metadata with a key the cipher cannot take.
        auto metadata = MetadataPtr::create(
            _fixture.account(), QStringLiteral("/"), QByteArray(),
            RootEncryptedFolderInfo(QStringLiteral("Top"), QByteArray("short"), metadataKey,
                                    {keyChecksum(metadataKey).toLatin1()}, 0),
            QByteArray());
        // The set-up finishes through the event loop, after the constructor has returned, which
        // leaves time to connect the spy. The metadata must be complete before it is handed to the
        // handler.
        QSignalSpy setUp(metadata.data(), &FolderMetadata::setupComplete);
        QVERIFY(setUp.wait(10000));
        // The five-byte key is not noticed while the metadata is set up, so the object counts as
        // valid. The failure appears only when the content is encrypted for the upload.
        QVERIFY(metadata->isValid());

        auto handler = makeHandler(QStringLiteral("Broken"));
        // Gives the handler its metadata and folder id directly, so that uploadMetadata can run
        // without a fetch before it. A real fetch could not produce metadata with such a key.
        handler->setPrefetchedMetadataAndId(metadata, fileId);
        QSignalSpy uploaded(handler.get(), &Handler::uploadFinished);
        QTest::ignoreMessage(QtCriticalMsg,
                             "Encrypting metadata failed! Could not encrypt the content.");
        handler->uploadMetadata();
        QVERIFY(uploaded.wait(10000));
        // The code is -1 because no HTTP request failed; the document could not be made at all.
        // The missing lock at the end shows that this path releases the folder too, like an upload
        // the server has refused.
        QCOMPARE(uploaded.first().at(0).toInt(), -1);
        QCOMPARE(uploaded.first().at(1).toString(), QStringLiteral("Failed to upload metadata"));
        QVERIFY(apiRequests("POST", QStringLiteral("meta-data/") + QString::fromLatin1(fileId))
                    .isEmpty());
        QVERIFY(_fixture.e2ee().metadata(fileId).isEmpty());
        QVERIFY(!_fixture.e2ee().lock(fileId));
    }

    // Of the three states of the top-level folder, only the first gives usable keys. The other two
    // must leave the nested metadata invalid and not readable with a guessed or outdated key.
    void testRootFetchOfANestedFolder_data()
    {
        QTest::addColumn<bool>("rootHasDocument");
        QTest::addColumn<bool>("newerRootSeen");
        QTest::newRow("root with its document") << true << false;
        QTest::newRow("root without a document") << false << false;
        // The root's keys of an older document are not taken: nothing is read with them.
        QTest::newRow("root's document older than seen") << true << true;
    }

    // A nested folder whose keys its creator did not know fetches its top-level folder's
    // metadata first, checked against the journal as every other one.
    void testRootFetchOfANestedFolder()
    {
        QFETCH(bool, rootHasDocument);
        QFETCH(bool, newerRootSeen);
        const QString top = !rootHasDocument ? QStringLiteral("Bare")
            : newerRootSeen                  ? QStringLiteral("Outdated")
                                             : QStringLiteral("Upper");
        const QByteArray topId = rootHasDocument ? makeRootFolder(top) : _fixture.makeFolder(top);
        // makeRootFolder writes counter 41, so a remembered 42 makes that document the older one.
        // Nothing on the server differs from the first row; the journal alone decides.
        if (newerRootSeen)
            QVERIFY(_journal->raiseE2eMetadataCounter(topId, 42));
        // This document is never stored on the server. It is passed to FolderMetadata as if it had
        // just been fetched, which limits the requests in the log to those for the top-level
        // folder.
        const QJsonObject nested = documents(
            {{QStringLiteral("op"), QStringLiteral("write2")},
             {QStringLiteral("metadataKey"), hex(metadataKey)},
             {QStringLiteral("nonce"), hex(QByteArray(16, 'o'))},
             {QStringLiteral("signer"), _fixture.ownSigner()},
             {QStringLiteral("files"),
              QJsonArray{fileJob(QStringLiteral("g0"), QStringLiteral("deep.txt"), 'g')}}});
        clearLog();

        // In the invalid rows the debug message about the metadata key is expected, and it is
        // visible only because initTestCase switches that logging category on. An expected message
        // that never appears fails the test.
        const bool valid = rootHasDocument && !newerRootSeen;
        if (!valid)
            QTest::ignoreMessage(QtDebugMsg, "Could not setup metadata key!");
        auto metadata
            = MetadataPtr::create(_fixture.account(), QStringLiteral("/"),
                                  E2eeMetadataFixture::replyFor(
                                      nested.value(QStringLiteral("document")).toString().toUtf8()),
                                  RootEncryptedFolderInfo(top, {}, {}, {}, 0),
                                  nested.value(QStringLiteral("signature")).toString().toLatin1(),
                                  nullptr, _journal.get());
        QSignalSpy setUp(metadata.data(), &FolderMetadata::setupComplete);
        QVERIFY(setUp.wait(10000));
        const QString id = QString::fromLatin1(topId);
        // The nested metadata was created with an empty key for its top-level folder, which
        // triggers exactly these two requests. They are the same in all three rows: whether the
        // keys can be used is decided after the fetch.
        QCOMPARE(requestTrail(),
                 (QStringList{QStringLiteral("PROPFIND dav:") + top,
                              QStringLiteral("GET meta-data/") + id}));
        QCOMPARE(metadata->isValid(), valid);
        if (valid) {
            // The key must be the one from the root's document, and the decrypted name shows that
            // it was really used on the nested content.
            QCOMPARE(metadata->metadataKeyForDecryption(), metadataKey);
            QCOMPARE(plainNames(metadata), QStringList{QStringLiteral("deep.txt")});
        }
    }

    // A top-level folder: flag, journal mark, first metadata with the own user under a lock.
    void testEncryptTopLevelFolder()
    {
        // Both the server folder and the journal record start out as not encrypted. The second
        // half of the test checks that the job has changed the two together.
        const QByteArray fileId = _fixture.makeFolder(QStringLiteral("Fresh"), false);
        addRecord(QStringLiteral("Fresh"), fileId, {}, false);
        clearLog();

        EncryptFolderJob job(_fixture.account(), _journal.get(), QStringLiteral("Fresh"), QString(),
                             QStringLiteral("/"), fileId);
        QSignalSpy finished(&job, &EncryptFolderJob::finished);
        job.start();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().at(0).toInt(), int(EncryptFolderJob::Success));
        // The signal carries the generation that was reached on the server, while the journal row
        // checked below holds the plain Encrypted state. Code that reads the record back must not
        // expect the migrated value there.
        QCOMPARE(finished.first().at(1).value<Status>(), Status::EncryptedMigratedV2_0);
        QVERIFY(job.errorString().isEmpty());

        const QString id = QString::fromLatin1(fileId);
        // The flag comes first, before the folder is locked. There is no PROPFIND and no GET: the
        // job was given the file id, and a folder that has just been flagged has no document to
        // fetch. For the same reason the document goes out with a POST.
        QCOMPARE(requestTrail(),
                 (QStringList{
                     QStringLiteral("PUT encrypted/") + id, QStringLiteral("POST lock/") + id,
                     QStringLiteral("POST meta-data/") + id, QStringLiteral("DELETE lock/") + id}));
        QVERIFY(_fixture.handler().tree().find(QStringLiteral("Fresh"))->encrypted);
        SyncJournalFileRecord record;
        QVERIFY(_journal->getFileRecord(QStringLiteral("Fresh"), &record));
        QCOMPARE(record._e2eEncryptionStatus,
                 EncryptionStatusEnums::JournalDbEncryptionStatus::Encrypted);
        const QJsonObject stored = storedContent(fileId);
        QVERIFY(!stored.isEmpty());
        // New metadata starts from zero, so the first document stored carries 1. Later writes
        // count on from there.
        QCOMPARE(stored[QStringLiteral("inner")][QStringLiteral("counter")].toInt(), 1);
        QVERIFY(!_fixture.e2ee().lock(fileId));
    }

    // A folder inside an encrypted one gets nested metadata with the top-level folder's key.
    void testEncryptNestedFolder()
    {
        makeRootFolder(QStringLiteral("Outer"));
        const QByteArray fileId = _fixture.makeFolder(QStringLiteral("Outer/5ab3c1"), false);
        addRecord(QStringLiteral("Outer/Inner"), fileId, QStringLiteral("Outer/5ab3c1"), false);

        // The third argument is the path on the server and the fourth the clear path, under which
        // the journal has its record. For a top-level folder the two are equal and the fourth
        // stays empty, as in testEncryptTopLevelFolder.
        EncryptFolderJob job(_fixture.account(), _journal.get(), QStringLiteral("Outer/5ab3c1"),
                             QStringLiteral("Outer/Inner"), QStringLiteral("/"), fileId);
        QSignalSpy finished(&job, &EncryptFolderJob::finished);
        job.start();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().at(0).toInt(), int(EncryptFolderJob::Success));
        const QJsonDocument document = QJsonDocument::fromJson(_fixture.e2ee().metadata(fileId));
        // No user list may be in a nested document, so that access is decided in one place, the
        // top-level folder. Python must therefore be given the metadata key, and its success shows
        // that the client used the root's key and did not make a new one.
        QVERIFY(!document.object().contains(QStringLiteral("users")));
        const QJsonObject stored
            = storedContent(fileId, {{QStringLiteral("metadataKey"), hex(metadataKey)}});
        QVERIFY(!stored.isEmpty());
        QVERIFY(
            !stored[QStringLiteral("inner")].toObject().contains(QStringLiteral("keyChecksums")));
        SyncJournalFileRecord record;
        QVERIFY(_journal->getFileRecord(QStringLiteral("Outer/Inner"), &record));
        QVERIFY(record.isE2eEncrypted());
    }

    // The failures are listed in the order in which the job goes through its steps: record, flag,
    // lock, metadata. An asterisk accepts any text that is not empty, and an empty string requires
    // that there is none.
    void testEncryptFolderFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("errorString");
        QTest::newRow("no journal record") << "record"
                                           << "";
        QTest::newRow("flag refused") << "flag"
                                      << "*";
        QTest::newRow("lock refused") << "lock"
                                      << "Error locking folder.";
        QTest::newRow("metadata refused") << "metadata"
                                          << "Failed to upload metadata";
    }

    void testEncryptFolderFailures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, errorString);
        const QString folder = QStringLiteral("Failing") + failure;
        const QByteArray fileId = _fixture.makeFolder(folder, false);
        const QString id = QString::fromLatin1(fileId);
        // Leaving the record out is the fault of the first row. The others need the record, or the
        // job would stop before it reaches the step whose request is made to fail.
        if (failure != QLatin1String("record"))
            addRecord(folder, fileId, {}, false);
        if (failure == QLatin1String("flag"))
            _fixture.handler().injectError("PUT", api() + QStringLiteral("encrypted/") + id, 500);
        if (failure == QLatin1String("lock"))
            _fixture.handler().injectError("POST", api() + QStringLiteral("lock/") + id, 423);
        if (failure == QLatin1String("metadata"))
            _fixture.handler().injectError("POST", api() + QStringLiteral("meta-data/") + id, 500);

        EncryptFolderJob job(_fixture.account(), _journal.get(), folder, QString(),
                             QStringLiteral("/"), fileId);
        QSignalSpy finished(&job, &EncryptFolderJob::finished);
        job.start();
        QVERIFY(finished.wait(10000));
        // Gives a second report time to arrive. A late failure is the case to watch, since the job
        // also releases its lock after the upload was refused and must not report that separately.
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toInt(), int(EncryptFolderJob::Error));
        QCOMPARE(finished.first().at(1).value<Status>(), Status::NotEncrypted);
        if (errorString == QLatin1String("*"))
            QVERIFY(!job.errorString().isEmpty());
        else
            QCOMPARE(job.errorString(), errorString);
        // Whatever step failed, no document may remain and no lock may stay on the folder, so that
        // a later attempt starts as the first one did.
        QVERIFY(_fixture.e2ee().metadata(fileId).isEmpty());
        QVERIFY(!_fixture.e2ee().lock(fileId));
        if (failure == QLatin1String("record")) {
            // Nothing was written for the missing record: no row without a path.
            int rows = 0;
            QVERIFY(_journal->getFilesBelowPath(
                QByteArray(), [&rows](const SyncJournalFileRecord &) { ++rows; }));
            QCOMPARE(rows, 0);
        }
    }

    // Inside a run a missing record is made from the run's item first.
    void testEncryptFolderMakesTheMissingRecord()
    {
        // No journal record is added. That makes this the same situation as the row "no journal
        // record" in testEncryptFolderFailures, which ends in an error without a propagator.
        const QByteArray fileId = _fixture.makeFolder(QStringLiteral("Made"), false);
        QVERIFY(QDir(_dir.path()).mkpath(QStringLiteral("local/Made")));
        TesselPropagator propagator(_fixture.account(), _dir.filePath(QStringLiteral("local/")),
                                    QStringLiteral("/"), _journal.get(), _bulkBlackList);
        auto item = SyncFileItemPtr::create();
        item->_file = QStringLiteral("Made");
        item->_type = ItemTypeDirectory;
        item->_fileId = fileId;
        item->_etag = "etag";
        item->_modtime = 1700000000;

        // The propagator and the item are the two arguments that make the difference: from them
        // the job can build the record, which a job started outside a run cannot do.
        EncryptFolderJob job(_fixture.account(), _journal.get(), QStringLiteral("Made"), QString(),
                             QStringLiteral("/"), fileId, &propagator, item);
        QSignalSpy finished(&job, &EncryptFolderJob::finished);
        job.start();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().at(0).toInt(), int(EncryptFolderJob::Success));
        SyncJournalFileRecord record;
        QVERIFY(_journal->getFileRecord(QStringLiteral("Made"), &record));
        QVERIFY(record.isValid());
        QVERIFY(record.isE2eEncrypted());
    }

    // A user added to a folder with two nested encrypted folders: the top-level metadata
    // once, then each nested folder's under the same token, one unlock at the end.
    void testAddUserWithNestedFolders()
    {
        // The second nested folder lies inside the first, not beside it, so the job has to find
        // encrypted folders at any depth. The journal tells it which they are and under which
        // server path.
        const QByteArray topId = makeRootFolder(QStringLiteral("Tree"));
        const QByteArray firstId
            = makeNestedFolder(QStringLiteral("Tree/One"), QStringLiteral("Tree/a1a1"));
        const QByteArray secondId
            = makeNestedFolder(QStringLiteral("Tree/One/Two"), QStringLiteral("Tree/a1a1/b2b2"));
        // A folder record without an encrypted name is left alone.
        addRecord(QStringLiteral("Tree/Plain"), "999999");
        clearLog();

        // Created on the heap without a parent because it deletes itself once the folder is
        // unlocked. The QPointer turns null at that moment, which the last line of the test waits
        // for. The path starts with a slash here, whereas testUsersJobFailures passes one without;
        // the job takes both.
        auto *job = new UpdateE2eeFolderUsersMetadataJob(
            _fixture.account(), _journal.get(), QStringLiteral("/"),
            UpdateE2eeFolderUsersMetadataJob::AddUser, QStringLiteral("/Tree"),
            _fixture.bob().userId, QSslCertificate(_fixture.bob().certificate.toLatin1()));
        QPointer<UpdateE2eeFolderUsersMetadataJob> guard(job);
        QSignalSpy finished(job, &UpdateE2eeFolderUsersMetadataJob::finished);
        job->start();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().at(0).toInt(), 200);
        QCOMPARE(finished.first().at(1).toString(), QString());

        const QString top = QString::fromLatin1(topId);
        const QStringList trail = requestTrail();
        // One lock and one unlock for three documents: the token of the top-level folder also
        // covers the nested ones. With a lock for each folder, another client could read the tree
        // while half of it had the new key.
        QCOMPARE(trail.filter(QStringLiteral("POST lock/")),
                 QStringList{QStringLiteral("POST lock/") + top});
        QCOMPARE(trail.filter(QStringLiteral("DELETE lock/")),
                 QStringList{QStringLiteral("DELETE lock/") + top});
        QCOMPARE(trail.last(), QStringLiteral("DELETE lock/") + top);
        // The top-level folder first; the nested ones after it, in no particular order.
        QStringList stores
            = trail.filter(QRegularExpression(QStringLiteral("^(PUT|POST) meta-data/")));
        // The top-level document is taken off the front of the list and the rest is sorted before
        // it is compared, so the test fixes the position of the first store and leaves the others
        // free.
        QCOMPARE(stores.takeFirst(), QStringLiteral("PUT meta-data/") + top);
        stores.sort();
        QStringList nestedStores{QStringLiteral("PUT meta-data/") + QString::fromLatin1(firstId),
                                 QStringLiteral("PUT meta-data/") + QString::fromLatin1(secondId)};
        nestedStores.sort();
        QCOMPARE(stores, nestedStores);
        QVERIFY(!trail.join(QLatin1Char(' ')).contains(QLatin1String("999999")));

        // Bob reads the top-level folder; both nested folders are written with its new key.
        const QJsonObject forBob
            = storedContent(topId,
                            {{QStringLiteral("userId"), _fixture.bob().userId},
                             {QStringLiteral("privateKey"), _fixture.bob().privateKey}});
        // Adding a user changes the key, so the old one must not come back. Bob obtains the new
        // key with his own private key, and the loop below then uses it for the nested documents,
        // exactly the way his client would.
        const QString newKey = forBob.value(QStringLiteral("metadataKey")).toString();
        QVERIFY(!newKey.isEmpty() && newKey != hex(metadataKey));
        for (const QByteArray &nestedId : {firstId, secondId}) {
            const QJsonObject nested
                = storedContent(nestedId, {{QStringLiteral("metadataKey"), newKey}});
            QCOMPARE(nested[QStringLiteral("inner")][QStringLiteral("files")].toObject().keys(),
                     QStringList{QStringLiteral("f0")});
        }
        QVERIFY(!_fixture.e2ee().lock(topId));
        // The deletion happens through the event loop after the report, so it has to be waited for
        // and cannot be checked at once.
        QTRY_VERIFY(!guard);
    }

    // The placeholders stand for the top-level folder and for the nested folder's server path,
    // which depend on the row. The whole text is compared, including the colon that only the two
    // upload failures have. Codes of 404 and 500 come from requests; -1 marks a failure that the
    // client found itself.
    void testUsersJobFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("no certificate anywhere")
            << "certificate" << 404 << "Could not fetch public key for user carol";
        // Nobody reads the folder with a certificate the server never issued.
        QTest::newRow("server hands out a certificate it did not issue")
            << "forged" << 404 << "Could not fetch public key for user carol";
        QTest::newRow("certificate given that the server did not issue")
            << "selfmade" << -1 << "Error updating metadata for a folder {top}";
        QTest::newRow("top-level upload")
            << "top" << 500 << "Error updating metadata for a folder {top}:";
        QTest::newRow("nested upload")
            << "nested" << 500 << "Error updating metadata for a folder {nested}:";
        QTest::newRow("no top-level record")
            << "record" << -1 << "Error updating metadata for a folder {top}";
    }

    // Each failure ends with one report of its own code, the folder unlocked and every
    // document as it was.
    void testUsersJobFailures()
    {
        // The nested folder is made in each row, not just in the one where its upload fails, so
        // that each failure can be checked for having left both documents alone.
        QFETCH(QString, failure);
        QFETCH(int, code);
        QFETCH(QString, message);
        const QString folder = QStringLiteral("Fail") + failure;
        const QByteArray topId = failure == QLatin1String("record") ? _fixture.makeFolder(folder)
                                                                    : makeRootFolder(folder);
        const QString nestedPath = folder + QStringLiteral("/c3c3");
        const QByteArray nestedId = makeNestedFolder(folder + QStringLiteral("/Sub"), nestedPath);
        // Copies of both documents. In the nested row the top-level document has already been
        // stored with the new user when the failure comes, so the comparison at the end proves
        // that the abort took it back as well.
        const QByteArray topBefore = _fixture.e2ee().metadata(topId);
        const QByteArray nestedBefore = _fixture.e2ee().metadata(nestedId);
        if (failure == QLatin1String("top"))
            _fixture.handler().injectError(
                "PUT", api() + QStringLiteral("meta-data/") + QString::fromLatin1(topId), 500);
        if (failure == QLatin1String("nested"))
            _fixture.handler().injectError(
                "PUT", api() + QStringLiteral("meta-data/") + QString::fromLatin1(nestedId), 500);
        clearLog();

        const bool unknownUser
            = failure == QLatin1String("certificate") || failure == QLatin1String("forged");
        const bool selfMade = failure == QLatin1String("selfmade");
        // Carol's certificate is signed by herself. Depending on the row it is unknown to
        // everybody, handed out by the server or passed in by the caller; in none of them may the
        // folder be opened to her.
        const E2eeMetadataFixture::OtherUser carol
            = E2eeMetadataFixture::makeSelfSignedUser(QStringLiteral("carol"));
        if (failure == QLatin1String("forged"))
            _fixture.e2ee().setCertificate(carol.userId, carol.certificate.toLatin1());
        auto *job = new UpdateE2eeFolderUsersMetadataJob(
            _fixture.account(), _journal.get(), QStringLiteral("/"),
            UpdateE2eeFolderUsersMetadataJob::AddUser, folder,
            unknownUser || selfMade ? carol.userId : _fixture.bob().userId,
            unknownUser    ? QSslCertificate()
                : selfMade ? QSslCertificate(carol.certificate.toLatin1())
                           : QSslCertificate(_fixture.bob().certificate.toLatin1()),
            this);
        // A job that unlocked the folder deletes itself.
        QPointer<UpdateE2eeFolderUsersMetadataJob> guard(job);
        QSignalSpy finished(job, &UpdateE2eeFolderUsersMetadataJob::finished);
        job->start();
        // Some failures are reported from within start(), before it returns. Waiting then would
        // run into the time-out, since the spy has its signal already and no other will come.
        if (finished.isEmpty())
            QVERIFY(finished.wait(20000));
        QTest::qWait(100);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toInt(), code);
        QCOMPARE(finished.first().at(1).toString(),
                 QString(message)
                     .replace(QLatin1String("{top}"), folder)
                     .replace(QLatin1String("{nested}"), nestedPath));
        QVERIFY(!_fixture.e2ee().lock(topId));
        QCOMPARE(_fixture.e2ee().metadata(topId), topBefore);
        QCOMPARE(_fixture.e2ee().metadata(nestedId), nestedBefore);
        // These failures are found before the folder is locked, so no lock request may be in the
        // log at all. For the two upload rows the lock was taken, and the check above shows that
        // it is gone.
        if (unknownUser || selfMade || failure == QLatin1String("record"))
            QVERIFY(requestTrail().filter(QStringLiteral("lock/")).isEmpty());
        // What the server handed out is not kept in the credential store either.
        QSignalSpy stored(_fixture.account()->e2e(),
                          &ClientSideEncryption::certificateFetchedFromKeychain);
        // Looks Carol up in the credential store. A certificate kept there would be used next time
        // without asking the server, and the refusal would then hold only once.
        _fixture.account()->e2e()->fetchCertificateFromKeyChain(_fixture.account(), carol.userId);
        QVERIFY(stored.wait(10000));
        QVERIFY(stored.first().first().value<QSslCertificate>().isNull());
        // The certificate set for the "forged" row would otherwise stay on the shared server and
        // be there for later rows. Setting an empty one does no harm where none was set.
        _fixture.e2ee().setCertificate(carol.userId, {});
        // A job that has unlocked its folder may be gone, in which case the guard is null and
        // delete does nothing. One that failed before the lock is still alive and is removed here.
        // If a check ends the test early, the parent given to the constructor takes care of it.
        delete guard.data();
    }

    // With the lock kept (as when a share is left) the job reports while the folder is still
    // locked; the caller's unlock brings no second report.
    void testUsersJobKeepsTheLock()
    {
        // The caller needs the lock beyond the job's own work, so reporting and unlocking are two
        // separate events here, each with its own signal.
        const QByteArray topId = makeRootFolder(QStringLiteral("Leave"));
        auto *job = new UpdateE2eeFolderUsersMetadataJob(
            _fixture.account(), _journal.get(), QStringLiteral("/"),
            UpdateE2eeFolderUsersMetadataJob::AddUser, QStringLiteral("Leave"),
            _fixture.bob().userId, QSslCertificate(_fixture.bob().certificate.toLatin1()));
        QPointer<UpdateE2eeFolderUsersMetadataJob> guard(job);
        QSignalSpy finished(job, &UpdateE2eeFolderUsersMetadataJob::finished);
        QSignalSpy unlocked(job, &UpdateE2eeFolderUsersMetadataJob::folderUnlocked);
        // The argument asks the job to keep the lock. It must then stay alive after its report,
        // because the caller still needs its token and its unlockFolder.
        job->start(true);
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().at(0).toInt(), 200);
        QVERIFY(_fixture.e2ee().lock(topId));
        // The caller can send requests of its own under this token before it lets the folder go.
        QCOMPARE(job->folderToken(), _fixture.e2ee().lock(topId)->token);
        QVERIFY(unlocked.isEmpty());

        job->unlockFolder(Handler::Success);
        QVERIFY(unlocked.wait(10000));
        QVERIFY(!_fixture.e2ee().lock(topId));
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        // Only the unlock ends the life of the job. A caller that keeps the lock and never
        // releases it would leave both the job and the lock behind.
        QTRY_VERIFY(!guard);
    }

    void testFolderMetadataJob_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("status");
        QTest::newRow("file drop") << "drop" << int(SyncFileItem::Success);
        QTest::newRow("nothing to change") << "current" << int(SyncFileItem::FatalError);
        QTest::newRow("no top-level record") << "record" << int(SyncFileItem::FatalError);
    }

    // The run's metadata job on its own: a file drop merged and the folder listed again next
    // time; nothing uploaded when nothing changes or the journal knows no top-level folder.
    void testFolderMetadataJob()
    {
        // The job is driven by hand here, without the tree of a run, so its result and its effect
        // on the item can be seen directly. testRunTree covers its place among the other jobs.
        QFETCH(QString, state);
        QFETCH(int, status);
        const QString folder = QStringLiteral("Job") + state;
        QByteArray fileId;
        if (state == QLatin1String("record")) {
            fileId = _fixture.makeFolder(folder);
        } else {
            fileId = _fixture.makeFolder(folder);
            addRecord(folder, fileId);
            // No files are listed, just one subfolder entry, so that a file found in the stored
            // document later can only come from the file drop. For the state "current" this is the
            // whole document, and there is nothing to merge.
            QJsonObject job{{QStringLiteral("op"), QStringLiteral("write2")},
                            {QStringLiteral("metadataKey"), hex(metadataKey)},
                            {QStringLiteral("nonce"), hex(QByteArray(16, 'n'))},
                            {QStringLiteral("keyChecksums"), QJsonArray{keyChecksum(metadataKey)}},
                            {QStringLiteral("users"), QJsonArray{_fixture.ownUserEntry()}},
                            {QStringLiteral("signer"), _fixture.ownSigner()},
                            {QStringLiteral("folders"),
                             QJsonObject{{QStringLiteral("s1"), QStringLiteral("Sub")}}}};
            if (state == QLatin1String("drop"))
                job.insert(QStringLiteral("filedrop"),
                           QJsonArray{QJsonObject{
                               {QStringLiteral("encryptedName"), QStringLiteral("d9")},
                               {QStringLiteral("key"), hex(QByteArray(16, 'k'))},
                               {QStringLiteral("nonce"), hex(QByteArray(16, 'm'))},
                               {QStringLiteral("file"),
                                fileJob(QStringLiteral("d9"), QStringLiteral("dropped.txt"), 'd')},
                               {QStringLiteral("users"), QJsonArray{_fixture.ownUserEntry()}}}});
            // The job description is complete at this point, with or without the file drop, and
            // both states are written and signed in the same way.
            const QJsonObject written = documents(job);
            _fixture.e2ee().setMetadata(
                fileId, written.value(QStringLiteral("document")).toString().toUtf8(),
                written.value(QStringLiteral("signature")).toString().toLatin1());
        }
        clearLog();

        TesselPropagator propagator(_fixture.account(), _dir.filePath(QStringLiteral("local/")),
                                    QStringLiteral("/"), _journal.get(), _bulkBlackList);
        auto item = SyncFileItemPtr::create();
        item->_file = folder;
        item->_type = ItemTypeDirectory;
        auto *job = new UpdateE2eeFolderMetadataJob(&propagator, item, folder);
        QSignalSpy finished(job, &PropagatorJob::finished);
        // True says that the job has started something. It may already have finished within this
        // call, which is why the spy is looked at before waiting.
        QVERIFY(job->scheduleSelfOrChild());
        if (finished.isEmpty())
            QVERIFY(finished.wait(20000));
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).value<SyncFileItem::Status>(),
                 SyncFileItem::Status(status));
        // Once finished, the job has nothing more to start. A propagator that asks again must get
        // false, or it would never come to an end.
        QVERIFY(!job->scheduleSelfOrChild());

        if (state == QLatin1String("drop")) {
            const QJsonObject stored = storedContent(fileId);
            // The dropped entry has moved from the "filedrop" part to the files of the folder,
            // under the same encrypted name. The check after it makes sure that it is gone from
            // the old place and cannot be merged a second time.
            QCOMPARE(stored[QStringLiteral("inner")][QStringLiteral("files")].toObject().keys(),
                     QStringList{QStringLiteral("d9")});
            QVERIFY(!QJsonDocument::fromJson(_fixture.e2ee().metadata(fileId))
                         .object()
                         .contains(QStringLiteral("filedrop")));
            QVERIFY(propagator._anotherSyncNeeded);
            SyncJournalFileRecord record;
            QVERIFY(_journal->getFileRecord(folder, &record));
            // The etag was "etag" before. A value that matches nothing on the server makes the
            // next run treat the folder as changed and list it, and the merged file is then found
            // and downloaded.
            QCOMPARE(record._etag, QByteArray("_invalid_"));
            QVERIFY(!_fixture.e2ee().lock(fileId));
        } else {
            // The text is the same for both failing states. They differ in the requests: without a
            // top-level record the job gives up before it sends anything, while in the other case
            // the document is fetched but no lock is taken.
            QCOMPARE(item->_errorString, QStringLiteral("Failed to update folder metadata."));
            QVERIFY(requestTrail().filter(QStringLiteral("lock/")).isEmpty());
            if (state == QLatin1String("record"))
                QVERIFY(requestTrail().isEmpty());
        }
        // The job was never put into the tree of the propagator, so the test has to delete it.
        delete job;
    }

    // Inside the propagator's tree: a file-drop folder gets its metadata job and a further run,
    // the files inside it none in this run; a folder to migrate joins the migration job of its
    // top-level folder, which rewrites every document in the latest generation.
    void testRunTree()
    {
        // Two independent stories share one run: a folder with a dropped file and a legacy folder
        // that is to be migrated. Running them together shows that the jobs of one do not disturb
        // the other.
        const QString dropFolder = QStringLiteral("TreeDrop");
        const QByteArray dropId = _fixture.makeFolder(dropFolder);
        addRecord(dropFolder, dropId);
        const QJsonObject dropDocument
            = documents({{QStringLiteral("op"), QStringLiteral("write2")},
                         {QStringLiteral("metadataKey"), hex(metadataKey)},
                         {QStringLiteral("nonce"), hex(QByteArray(16, 'n'))},
                         {QStringLiteral("keyChecksums"), QJsonArray{keyChecksum(metadataKey)}},
                         {QStringLiteral("users"), QJsonArray{_fixture.ownUserEntry()}},
                         {QStringLiteral("signer"), _fixture.ownSigner()},
                         {QStringLiteral("filedrop"),
                          QJsonArray{QJsonObject{
                              {QStringLiteral("encryptedName"), QStringLiteral("d8")},
                              {QStringLiteral("key"), hex(QByteArray(16, 'k'))},
                              {QStringLiteral("nonce"), hex(QByteArray(16, 'm'))},
                              {QStringLiteral("file"),
                               fileJob(QStringLiteral("d8"), QStringLiteral("in.txt"), 'd')},
                              {QStringLiteral("users"), QJsonArray{_fixture.ownUserEntry()}}}}}});
        _fixture.e2ee().setMetadata(
            dropId, dropDocument.value(QStringLiteral("document")).toString().toUtf8(),
            dropDocument.value(QStringLiteral("signature")).toString().toLatin1());
        // The dropped file lies on the server and could be downloaded in this run. That makes the
        // missing GET at the end meaningful.
        _fixture.handler().tree().insertFile(dropFolder + QStringLiteral("/d8"), "sealed");

        // A legacy top-level folder with a legacy nested one, on a 2.0 server.
        const QString old = QStringLiteral("TreeOld");
        const QByteArray oldId = _fixture.makeFolder(old);
        addRecord(old, oldId);
        const QByteArray subId = _fixture.makeFolder(old + QStringLiteral("/e4e4"));
        addRecord(old + QStringLiteral("/Sub"), subId, old + QStringLiteral("/e4e4"));
        // Each folder lists the file its document names.
        _fixture.handler().tree().insertFile(old + QStringLiteral("/h0"), "sealed h0");
        _fixture.handler().tree().insertFile(old + QStringLiteral("/e4e4/h1"), "sealed h1");
        // Each legacy document is sealed with the user's public key on its own, also the nested
        // one, which in 2.0 would depend on its parent. The file names h0 and h1 allow the two
        // documents to be told apart after the migration.
        for (const QByteArray &id : {oldId, subId}) {
            const QJsonObject legacy = documents(
                {{QStringLiteral("op"), QStringLiteral("writeLegacy")},
                 {QStringLiteral("metadataKey"), hex(metadataKey)},
                 {QStringLiteral("version"), 1.2},
                 {QStringLiteral("publicKey"), _fixture.ownPublicKey()},
                 {QStringLiteral("mnemonic"), _fixture.mnemonic()},
                 {QStringLiteral("files"),
                  QJsonArray{fileJob(id == oldId ? QStringLiteral("h0") : QStringLiteral("h1"),
                                     QStringLiteral("kept.txt"), 'h')}}});
            _fixture.e2ee().setMetadata(
                id, legacy.value(QStringLiteral("document")).toString().toUtf8());
        }
        clearLog();

        // The item asks for no change of its own: no instruction and no direction. What makes the
        // run act on it are the flags set below and the difference between the 1.2 state it has
        // and the 2.0 state the server offers.
        const auto directory = [](const QString &path) {
            auto item = SyncFileItemPtr::create();
            item->_file = path;
            item->_type = ItemTypeDirectory;
            item->_instruction = TARVO_INSTRUCTION_NONE;
            item->_direction = SyncFileItem::None;
            item->_e2eEncryptionStatus = Status::EncryptedMigratedV1_2;
            item->_e2eEncryptionServerCapability = Status::EncryptedMigratedV2_0;
            return item;
        };
        const SyncFileItemPtr dropItem = directory(dropFolder);
        dropItem->_isFileDropDetected = true;
        // The file is planned as a new download, as discovery would do for something it sees in
        // the folder. The run has to hold it back, because the metadata is rewritten in the same
        // run.
        auto inside = SyncFileItemPtr::create();
        inside->_file = dropFolder + QStringLiteral("/in.txt");
        inside->_type = ItemTypeFile;
        inside->_instruction = TARVO_INSTRUCTION_NEW;
        inside->_direction = SyncFileItem::Down;
        const SyncFileItemPtr oldItem = directory(old);
        oldItem->_isEncryptedMetadataNeedUpdate = true;
        const SyncFileItemPtr subItem = directory(old + QStringLiteral("/Sub"));
        subItem->_isEncryptedMetadataNeedUpdate = true;
        // The clear path "TreeOld/Sub" is unknown to the server; requests for this folder need the
        // path with its encrypted name.
        subItem->_encryptedFileName = old + QStringLiteral("/e4e4");

        // The propagator works on real local folders, so those that the items name must exist
        // below its root before it starts.
        QVERIFY(QDir(_dir.path()).mkpath(QStringLiteral("tree/") + dropFolder));
        QVERIFY(QDir(_dir.path()).mkpath(QStringLiteral("tree/") + old + QStringLiteral("/Sub")));
        TesselPropagator propagator(_fixture.account(), _dir.filePath(QStringLiteral("tree/")),
                                    QStringLiteral("/"), _journal.get(), _bulkBlackList);
        QSignalSpy finished(&propagator, &TesselPropagator::finished);
        // Each folder comes directly before what is inside it. The propagator builds its tree by
        // going through this list, and needs the parent before its contents.
        SyncFileItemVector items{dropItem, inside, oldItem, subItem};
        propagator.start(std::move(items));
        QVERIFY(finished.wait(30000));

        QVERIFY(propagator._anotherSyncNeeded);
        QCOMPARE(storedContent(dropId)[QStringLiteral("inner")][QStringLiteral("files")]
                     .toObject()
                     .keys(),
                 QStringList{QStringLiteral("d8")});
        // The download was put off and not lost: _anotherSyncNeeded, checked above, asks for the
        // run that will fetch the file with the merged metadata.
        QVERIFY(_fixture.handler()
                    .requests("GET", _fixture.handler().davPath(dropFolder + QStringLiteral("/d8")))
                    .isEmpty());

        // One migration for the whole top-level folder.
        const QString oldLock = QStringLiteral("POST lock/") + QString::fromLatin1(oldId);
        // Two items wanted the migration, but one lock was taken. The nested folder's document is
        // written under the lock of its top-level folder.
        QCOMPARE(requestTrail().filter(oldLock).size(), 1);
        // The items themselves are updated, the nested one too although it had no job of its own.
        // What is recorded about the folders after the run is based on these values.
        QCOMPARE(oldItem->_e2eEncryptionStatus, Status::EncryptedMigratedV2_0);
        QCOMPARE(oldItem->_e2eEncryptionStatusRemote, Status::EncryptedMigratedV2_0);
        QCOMPARE(subItem->_e2eEncryptionStatus, Status::EncryptedMigratedV2_0);
        const QJsonObject top = storedContent(oldId);
        QCOMPARE(top[QStringLiteral("inner")][QStringLiteral("files")].toObject().keys(),
                 QStringList{QStringLiteral("h0")});
        // The key for the nested document is the one found in the migrated top-level document.
        // That it opens proves that the legacy key of the nested folder is no longer in use, and
        // h1 shows that its file entry was carried over.
        const QJsonObject sub = storedContent(
            subId, {{QStringLiteral("metadataKey"), top.value(QStringLiteral("metadataKey"))}});
        QCOMPARE(sub[QStringLiteral("inner")][QStringLiteral("files")].toObject().keys(),
                 QStringList{QStringLiteral("h1")});
    }
};

// A main function with a core application only, so the test needs no display; the requests,
// signals and waits still have their event loop.
QTEST_GUILESS_MAIN(TestE2eeMetadataJobs)
#include "teste2eemetadatajobs.moc"
