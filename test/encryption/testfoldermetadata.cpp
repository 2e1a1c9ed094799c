// The encrypted-folder metadata object against documents that Python's cryptography package
// writes with known keys (test/data/e2ee/metadatadocuments.py): every generation read back
// field by field, tampered documents refused with the reason the log names, and the client's
// own documents decrypted, checked and signature-verified by Python and openssl before they
// are read back by the client. The account's identity is a real one, registered with the test
// server and kept in the session's credential store.

#include "cryptocheck.h"
#include "e2eemetadatafixture.h"
#include "encryption/clientsideencryption.h"
#include "encryption/encryptionhelper.h"
#include "encryption/foldermetadata.h"
#include "encryption/rootencryptedfolderinfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;
using Status = EncryptionStatusEnums::ItemEncryptionStatus;
using MetadataPtr = QSharedPointer<FolderMetadata>;

// The macro specializes a Qt template, so it has to stand at global scope, outside the anonymous
// namespace below, and before the type is first put into a QVariant. The name resolves here
// through the using directive above.
Q_DECLARE_METATYPE(RootEncryptedFolderInfo)

namespace {

// A recognisable test value of one repeated character: bytes('a') is sixteen times 0x61. The
// default of 16 is also the size that testNewMetadata expects of a freshly made metadata key.
QByteArray bytes(char fill, int size = 16)
{
    return QByteArray(size, fill);
}

// The key that the jobs below write their documents with; 32 hex digits make 16 bytes. Tests
// compare against it to tell whether a key was read from a document, handed in by a root folder,
// or renewed.
const QByteArray metadataKey = QByteArray::fromHex("00112233445566778899aabbccddeeff");
// No document is encrypted with this key. It supplies a second checksum, and the older key that
// must lose against the one under the last index.
const QByteArray otherKey = QByteArray::fromHex("ffeeddccbbaa99887766554433221100");

// One letter yields four different values, so swapped fields show up in a comparison. With fill
// 'a' the key is made of 'a', the iv of 'b', the tag of 'c' and the entry's own iv of 'd'.
// ivMember selects the member the iv is written under; "both" is for the case where the two names
// appear together. Binary values travel as hex because the job is JSON.
QJsonObject fileJob(const QString &encryptedName, const QString &fileName, const QString &mimeType,
                    char fill, const QString &ivMember = QStringLiteral("nonce"))
{
    return QJsonObject{
        {QStringLiteral("encryptedName"), encryptedName},
        {QStringLiteral("filename"), fileName},
        {QStringLiteral("mimetype"), mimeType},
        {QStringLiteral("key"), QString::fromLatin1(bytes(fill).toHex())},
        {QStringLiteral("iv"), QString::fromLatin1(bytes(char(fill + 1)).toHex())},
        {QStringLiteral("tag"), QString::fromLatin1(bytes(char(fill + 2)).toHex())},
        {QStringLiteral("entryIv"), QString::fromLatin1(bytes(char(fill + 3)).toHex())},
        {QStringLiteral("ivMember"), ivMember}};
}

QString hex(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex());
}

// The entry as the client should hold it after reading the job's file.
FolderMetadata::EncryptedFile expectedFile(const QJsonObject &job)
{
    FolderMetadata::EncryptedFile file;
    file.encryptedName = job.value(QStringLiteral("encryptedName")).toString();
    file.plainName = job.value(QStringLiteral("filename")).toString();
    file.mimeType = job.value(QStringLiteral("mimetype")).toString().toUtf8();
    // The client is expected to hold directories under the WebDAV type, whichever way the document
    // spells them. Other types pass through unchanged.
    if (file.mimeType == "inode/directory")
        file.mimeType = "httpd/unix-directory";
    // The job holds hex, the entry raw bytes. The job's entryIv has no counterpart here, as it is
    // not among the fields compared by sameFiles().
    file.fileKey = QByteArray::fromHex(job.value(QStringLiteral("key")).toString().toLatin1());
    file.iv = QByteArray::fromHex(job.value(QStringLiteral("iv")).toString().toLatin1());
    file.authTag = QByteArray::fromHex(job.value(QStringLiteral("tag")).toString().toLatin1());
    return file;
}

// Only the two names are set. Key, iv, tag and MIME type keep the defaults of EncryptedFile, and
// sameFiles() compares those too, so an entry read from "folders" has to come without a type. The
// legacy test, where folders are stored as files, sets the type itself.
FolderMetadata::EncryptedFile folderEntry(const QString &encryptedName, const QString &name)
{
    FolderMetadata::EncryptedFile folder;
    folder.encryptedName = encryptedName;
    folder.plainName = name;
    return folder;
}

// The comparison goes by position, so the order of the entries is part of what is tested. The
// difference is written only when the result is false.
bool sameFiles(const QVector<FolderMetadata::EncryptedFile> &actual,
               const QVector<FolderMetadata::EncryptedFile> &expected, QString *difference)
{
    // The sizes have to agree first, because the loop below uses the index of one list in the
    // other.
    if (actual.size() != expected.size()) {
        *difference
            = QStringLiteral("%1 entries instead of %2").arg(actual.size()).arg(expected.size());
        return false;
    }
    for (int i = 0; i < actual.size(); ++i) {
        const auto &a = actual.at(i);
        const auto &e = expected.at(i);
        // The message names the entries and their types but no keys. When both sides of it read
        // alike, the key, the iv or the tag is what differs. The six texts go into a single arg()
        // call, so a percent sign with a digit inside a name is not replaced a second time.
        if (a.encryptedName != e.encryptedName || a.plainName != e.plainName
            || a.mimeType != e.mimeType || a.fileKey != e.fileKey || a.iv != e.iv
            || a.authTag != e.authTag) {
            *difference = QStringLiteral("entry %1: %2/%3/%4 instead of %5/%6/%7")
                              .arg(i)
                              .arg(a.encryptedName, a.plainName, QString::fromUtf8(a.mimeType),
                                   e.encryptedName, e.plainName, QString::fromUtf8(e.mimeType));
            return false;
        }
    }
    return true;
}

// Text that is no JSON, or whose top level is no object, gives an empty object and no error.
// contains() is then false for any member, which a check for a missing member cannot tell from a
// proper document.
QJsonObject parsed(const QByteArray &document)
{
    return QJsonDocument::fromJson(document).object();
}

} // namespace

// The fixture is shared by all tests: initTestCase() fills it once, and init() puts the API
// version back before each test and data row. The tests build a job, change a few of its members,
// have Python write the document and read it with the client, or go the other way round. A null
// pointer from the read and creation helpers means that the set-up did not end as it should.
class TestFolderMetadata : public QObject
{
    Q_OBJECT

    E2eeMetadataFixture _fixture;

    // A version 2.0 document of a root encrypted folder: the own user and bob, signed by the
    // own user, counter 41, the key's checksum and another one.
    QJsonObject rootJob() const
    {
        // Each call builds a new object, so tests can change their copy freely. The encrypted
        // names sort as aaa1, bbb2, eee5, which is the order the entries are expected in after
        // reading. The second file writes its iv under both member names.
        return QJsonObject{
            {QStringLiteral("op"), QStringLiteral("write2")},
            {QStringLiteral("metadataKey"), hex(metadataKey)},
            {QStringLiteral("nonce"), hex(bytes('n'))},
            {QStringLiteral("counter"), 41},
            {QStringLiteral("keyChecksums"),
             QJsonArray{keyChecksum(metadataKey), keyChecksum(otherKey)}},
            {QStringLiteral("users"),
             QJsonArray{_fixture.ownUserEntry(),
                        E2eeMetadataFixture::userEntry(_fixture.bob().userId,
                                                       _fixture.bob().certificate,
                                                       _fixture.bob().publicKey)}},
            {QStringLiteral("signer"), _fixture.ownSigner()},
            {QStringLiteral("files"),
             QJsonArray{fileJob(QStringLiteral("aaa1"), QStringLiteral("report.pdf"),
                                QStringLiteral("application/pdf"), 'a'),
                        fileJob(QStringLiteral("bbb2"), QStringLiteral("a b \u00e9.txt"),
                                QStringLiteral("text/plain"), 'd', QStringLiteral("both"))}},
            {QStringLiteral("folders"),
             QJsonObject{{QStringLiteral("eee5"), QStringLiteral("Sub")}}},
        };
    }

    // A version 2.0 document of a nested folder, written with the root's key.
    QJsonObject nestedJob() const
    {
        // Taking the root's members away leaves the same key, signer, files and folder. A test
        // that needs a counter in a nested document inserts one again.
        QJsonObject job = rootJob();
        job.remove(QStringLiteral("users"));
        job.remove(QStringLiteral("keyChecksums"));
        job.remove(QStringLiteral("counter"));
        return job;
    }

    // The first key is the one for writing, the second the one for reading;
    // testWriterRefusesWhatItCannotEncrypt passes different ones. With both keys and a checksum
    // present keysSet() is true, so the folder can be read without its root's document.
    static RootEncryptedFolderInfo nestedInfo()
    {
        return RootEncryptedFolderInfo(QStringLiteral("Top"), metadataKey, metadataKey,
                                       {keyChecksum(metadataKey).toLatin1()}, 0);
    }

    // The version goes into the job as a number, "1.2" becoming 1.2. Folders have no section of
    // their own here: Photos is an entry in "files" that differs by its MIME type. The metadata
    // key is given together with the account's public key and not with a list of users.
    QJsonObject legacyJob(const QString &version) const
    {
        return QJsonObject{
            {QStringLiteral("op"), QStringLiteral("writeLegacy")},
            {QStringLiteral("metadataKey"), hex(metadataKey)},
            {QStringLiteral("version"), version.toDouble()},
            {QStringLiteral("publicKey"), _fixture.ownPublicKey()},
            {QStringLiteral("mnemonic"), _fixture.mnemonic()},
            {QStringLiteral("files"),
             QJsonArray{fileJob(QStringLiteral("ccc3"), QStringLiteral("notes.txt"),
                                QStringLiteral("text/plain"), 'g'),
                        fileJob(QStringLiteral("ddd4"), QStringLiteral("Photos"),
                                QStringLiteral("inode/directory"), 'j')}},
        };
    }

    static QJsonObject documents(const QJsonObject &job)
    {
        return E2eeMetadataFixture::documents(job);
    }

    // The metadata read from a written document, once its set-up ended.
    static MetadataPtr read(const QJsonObject &written, const RootEncryptedFolderInfo &info,
                            const AccountPtr &account)
    {
        // A reply without a signature member yields an empty signature, which the 2.0 reader
        // refuses and the legacy one accepts.
        return read(written.value(QStringLiteral("document")).toString().toUtf8(),
                    written.value(QStringLiteral("signature")).toString().toLatin1(), info,
                    account);
    }

    // The other two overloads end up here. It returns null unless the set-up ended exactly once,
    // but it does not look at isValid(): a refused document still gives an object, and testing its
    // validity is up to the caller.
    static MetadataPtr read(const QByteArray &document, const QByteArray &signature,
                            const RootEncryptedFolderInfo &info, const AccountPtr &account)
    {
        // An empty document stays empty instead of being wrapped in a server reply. That is how a
        // test describes a folder for which the server has no metadata yet.
        auto metadata = MetadataPtr::create(
            account, QStringLiteral("/"),
            document.isEmpty() ? QByteArray() : E2eeMetadataFixture::replyFor(document), info,
            signature);
        // The spy can connect only after the object exists. A signal sent by the constructor would
        // be missed, the wait would run out after ten seconds and the caller would get null.
        QSignalSpy setUp(metadata.data(), &FolderMetadata::setupComplete);
        // Never from inside the constructor.
        if (!setUp.isEmpty() || !setUp.wait(10000))
            return {};
        // The event loop runs on for a moment so that a second setupComplete would still be
        // counted. Without this pause the check below could only ever see the first one.
        QTest::qWait(20);
        return setUp.size() == 1 ? metadata : MetadataPtr();
    }

    // The default info carries no keys, which makes the document that of a root folder whose key
    // must be found in the document itself. Nested folders pass nestedInfo() instead.
    MetadataPtr read(const QJsonObject &written,
                     const RootEncryptedFolderInfo &info = RootEncryptedFolderInfo::makeDefault())
    {
        return read(written, info, _fixture.account());
    }

    // Whether openssl takes the metadata's last signature for the own user's signature of the
    // content that Python's reader says is signed.
    bool signedByOwnUser(const FolderMetadata &metadata, const QJsonObject &checked, QString *error)
    {
        // metadataSignature() belongs to the latest encryptedMetadata() call, and each call signs
        // anew. The checked object therefore has to come from that same document, and this has to
        // run before the next one is written.
        return E2eeMetadataFixture::opensslVerifies(
            metadata.metadataSignature(),
            checked.value(QStringLiteral("signedContent")).toString().toLatin1(),
            _fixture.ownCertificate(), error);
    }

    // New metadata of a root folder, once set up.
    MetadataPtr newRootMetadata()
    {
        // This constructor takes the folder type instead of a document and its info. It too ends
        // its set-up later, through the event loop, so the object must not be used before the
        // signal.
        auto metadata
            = MetadataPtr::create(_fixture.account(), QStringLiteral("/"), FolderMetadata::Root);
        QSignalSpy setUp(metadata.data(), &FolderMetadata::setupComplete);
        return setUp.wait(10000) ? metadata : MetadataPtr();
    }

    // By default the document is read as the own user, whose private key unwraps the metadata key.
    // The result holds the unwrapped key, the decrypted content under "inner" and the text that
    // the signature covers.
    QJsonObject pythonRead(const QByteArray &document, const QJsonObject &extra = {})
    {
        QJsonObject job{{QStringLiteral("op"), QStringLiteral("read2")},
                        {QStringLiteral("document"), QString::fromUtf8(document)},
                        {QStringLiteral("userId"), _fixture.user()},
                        {QStringLiteral("privateKey"), _fixture.ownPrivateKey()}};
        // The extra members go in last, so they replace a default of the same name. That is how
        // testUsers reads one document as three different users, while the nested test adds the
        // key that its document cannot supply.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            job.insert(it.key(), it.value());
        return documents(job);
    }

private slots:
    void initTestCase()
    {
        // When a check in this function fails, Qt Test runs none of the other tests, so a missing
        // Python package is reported once and not as a failure of each row.
        QVERIFY2(CryptoCheck::havePythonCryptography(), "python3-cryptography is missing");
        QVERIFY(_fixture.setUp());
        // The reasons for a refusal are logged at debug level.
        QLoggingCategory::setFilterRules(QStringLiteral("halvix.metadata.debug=true"));
    }

    // Qt Test calls this before every test function and every data row. Tests that switch the
    // server to 1.2 or 2.1 therefore need not switch it back.
    void init() { _fixture.setApiVersion(QStringLiteral("2.0")); }

    // A leading slash does not count when the two paths are compared. When both name the same
    // folder, that folder is its own root and the result is "/"; otherwise the top-level path
    // comes back as it was given. So "A/B" below "/A" gives "/A" with the slash kept.
    void testCreateRootPath_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("topLevel");
        QTest::addColumn<QString>("expected");
        QTest::newRow("slash on the current one") << "/A"
                                                  << "A"
                                                  << "/";
        QTest::newRow("slash on the top-level one") << "A"
                                                    << "/A"
                                                    << "/";
        QTest::newRow("nested") << "A/B"
                                << "A"
                                << "A";
        QTest::newRow("nested, top-level with slash") << "A/B"
                                                      << "/A"
                                                      << "/A";
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "/";
    }

    void testCreateRootPath()
    {
        QFETCH(QString, current);
        QFETCH(QString, topLevel);
        QFETCH(QString, expected);
        QCOMPARE(RootEncryptedFolderInfo::createRootPath(current, topLevel), expected);
    }

    void testKeysSet()
    {
        QVERIFY(!RootEncryptedFolderInfo::makeDefault().keysSet());
        QCOMPARE(RootEncryptedFolderInfo().path, QStringLiteral("/"));
        // Both keys and one checksum are there, which is what the 0 for the last argument leaves
        // unaffected. The next check takes away only the checksum and must get the opposite
        // answer.
        QVERIFY(nestedInfo().keysSet());
        // Both keys but no checksums: the root must still be asked.
        QVERIFY(!RootEncryptedFolderInfo(QStringLiteral("A"), metadataKey, metadataKey, {}, 0)
                     .keysSet());
    }

    // The signature may come from any user the document lists, not just from the account that
    // reads it.
    void testReadVersion2Root_data()
    {
        QTest::addColumn<bool>("signedByBob");
        QTest::newRow("signed by the own user") << false;
        QTest::newRow("signed by another listed user") << true;
    }

    // Every field of a root folder's document, as Python wrote it.
    void testReadVersion2Root()
    {
        QFETCH(bool, signedByBob);
        QJsonObject job = rootJob();
        if (signedByBob)
            job.insert(QStringLiteral("signer"), E2eeMetadataFixture::signer(_fixture.bob()));
        QJsonArray files = job.value(QStringLiteral("files")).toArray();
        // Folders may come as files of the directory type.
        files.append(fileJob(QStringLiteral("ccc3"), QStringLiteral("Odd"),
                             QStringLiteral("inode/directory"), 'g'));
        // A QJsonArray is a value, so the append above changed a copy that has to be put back into
        // the job. The same copy serves as the expectation further down.
        job.insert(QStringLiteral("files"), files);

        const MetadataPtr metadata = read(documents(job));
        QVERIFY(metadata);
        QVERIFY(metadata->isValid());
        QVERIFY(metadata->isRootEncryptedFolder());
        QVERIFY(metadata->isVersion2AndUp());
        QCOMPARE(metadata->existingMetadataEncryptionStatus(), Status::EncryptedMigratedV2_0);
        // Reading a 2.0 document leaves one key for both directions. They part only when the users
        // change or a legacy document is upgraded.
        QCOMPARE(metadata->metadataKeyForEncryption(), metadataKey);
        QCOMPARE(metadata->metadataKeyForDecryption(), metadataKey);
        QCOMPARE(metadata->keyChecksums(),
                 (QSet<QByteArray>{keyChecksum(metadataKey).toLatin1(),
                                   keyChecksum(otherKey).toLatin1()}));
        // The document carries 41, and newCounter() is the value the next document will be written
        // with: 41 + 1 = 42.
        QCOMPARE(metadata->newCounter(), quint64(42));
        QVERIFY(!metadata->isFileDropPresent());

        // Files in ascending order of their names, then the folders; "initializationVector"
        // wins over "nonce".
        const QVector<FolderMetadata::EncryptedFile> expected{
            expectedFile(files.at(0).toObject()), expectedFile(files.at(1).toObject()),
            expectedFile(files.at(2).toObject()),
            folderEntry(QStringLiteral("eee5"), QStringLiteral("Sub"))};
        QString difference;
        QVERIFY2(sameFiles(metadata->files(), expected, &difference), qPrintable(difference));
        // expectedFile() replaces the directory type by itself, so this line pins the literal
        // value independently of that helper.
        QCOMPARE(metadata->files().at(2).mimeType, QByteArray("httpd/unix-directory"));
    }

    // A nested folder's document: read with the root's keys, its signature not checked.
    void testReadVersion2Nested()
    {
        // The genuine signature is replaced after writing by a text that is none. It must not be
        // empty, because a nested document without a signature is refused, as the row "nested, no
        // signature" in testRefused_data shows.
        QJsonObject written = documents(nestedJob());
        written.insert(QStringLiteral("signature"), QStringLiteral("bm90IGEgc2lnbmF0dXJl"));
        const MetadataPtr metadata = read(written, nestedInfo());
        QVERIFY(metadata && metadata->isValid());
        QVERIFY(!metadata->isRootEncryptedFolder());
        QCOMPARE(metadata->metadataKeyForDecryption(), metadataKey);
        // No counter in the document: the next one is 1.
        QCOMPARE(metadata->newCounter(), quint64(1));
        // Two files and the folder Sub, which shows that the key handed in by the root really
        // decrypted the content.
        QCOMPARE(metadata->files().size(), 3);
    }

    // The changes are laid over legacyJob() member by member, so an empty object stands for the
    // plain document of that version.
    void testReadLegacy_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QJsonObject>("changes");
        QTest::newRow("1.2") << "1.2" << QJsonObject();
        QTest::newRow("1.2, old separator")
            << "1.2" << QJsonObject{{QStringLiteral("separator"), QStringLiteral("fA==")}};
        // A checksum that does not match is tolerated for 1.0, and a missing one for 1.1 in the
        // next row. For 1.2 the same wrong checksum makes the document invalid, which
        // testRefused_data covers.
        QTest::newRow("1.0, wrong checksum")
            << "1.0" << QJsonObject{{QStringLiteral("checksum"), QStringLiteral("bad")}};
        QTest::newRow("1.1, no checksum")
            << "1.1" << QJsonObject{{QStringLiteral("checksum"), QStringLiteral("none")}};
        // The key under the last index is the one in use.
        QTest::newRow("1.0, keys by index only")
            << "1.0"
            << QJsonObject{{QStringLiteral("omitMetadataKey"), true},
                           {QStringLiteral("checksum"), QStringLiteral("none")},
                           {QStringLiteral("metadataKeys"),
                            QJsonObject{{QStringLiteral("0"), hex(otherKey)},
                                        {QStringLiteral("1"), hex(metadataKey)}}}};
    }

    void testReadLegacy()
    {
        QFETCH(QString, version);
        QFETCH(QJsonObject, changes);
        QJsonObject job = legacyJob(version);
        for (auto it = changes.begin(); it != changes.end(); ++it)
            job.insert(it.key(), it.value());

        const MetadataPtr metadata = read(documents(job));
        QVERIFY(metadata);
        QVERIFY(metadata->isValid());
        // Only 1.2 has a status of its own among the legacy versions; 1.0 and 1.1 share the
        // general one.
        QCOMPARE(metadata->existingMetadataEncryptionStatus(),
                 version == QLatin1String("1.2") ? Status::EncryptedMigratedV1_2
                                                 : Status::Encrypted);
        // Reading alone does not renew the key, even though the server already speaks 2.0. A new
        // key for writing appears only on the attempt to write the upgraded document.
        QCOMPARE(metadata->metadataKeyForDecryption(), metadataKey);
        QCOMPARE(metadata->metadataKeyForEncryption(), metadataKey);
        const QJsonArray files = job.value(QStringLiteral("files")).toArray();
        QString difference;
        QVERIFY2(
            sameFiles(metadata->files(),
                      {expectedFile(files.at(0).toObject()), expectedFile(files.at(1).toObject())},
                      &difference),
            qPrintable(difference));
    }

    // A row consists of the members to replace, whether they go over the nested or the root job,
    // and a part of the message expected in the log. Each row should break one thing only, so that
    // the reason named is the one under test and not an earlier refusal.
    void testRefused_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<bool>("nested");
        QTest::addColumn<QString>("reason");

        const QJsonObject own = _fixture.ownUserEntry();
        const QJsonObject bob = E2eeMetadataFixture::userEntry(
            _fixture.bob().userId, _fixture.bob().certificate, _fixture.bob().publicKey);
        // Builds an object with a single member. Calls can be nested: the row that changes the
        // version after signing passes with("version", "2") as the value of "after".
        const auto with = [](const QString &key, const QJsonValue &value) {
            return QJsonObject{{key, value}};
        };
        // testRefused looks for this text literally in the debug output, so it has to agree with
        // the client's message letter for letter.
        const QString signatureFailed = QStringLiteral(
            "Could not parse encrypred folder metadata. Failed to verify signature!");

        QTest::newRow("wrong tag") << with(QStringLiteral("corruptTag"), true) << false
                                   << "Could not decrypt cipher text!";
        QTest::newRow("no content") << with(QStringLiteral("omitMetadata"), true) << false
                                    << "Could not decrypt cipher text!";
        QTest::newRow("signed by an unlisted user")
            << with(QStringLiteral("signer"), E2eeMetadataFixture::signer(_fixture.mallory()))
            << false << signatureFailed;
        // A version of "2" is one the client accepts, as testVersionRecognition shows. The
        // document is thus refused for the broken signature and not for its version.
        QTest::newRow("changed after signing")
            << with(QStringLiteral("after"), with(QStringLiteral("version"), QStringLiteral("2")))
            << false << signatureFailed;
        // The list is present and signed, but the checksum of the key that the document is
        // encrypted with is not in it.
        QTest::newRow("key checksum missing")
            << with(QStringLiteral("keyChecksums"), QJsonArray{keyChecksum(otherKey)}) << false
            << "Could not verify metadataKey!";
        // A null signer makes Python leave the document unsigned. That has to be reported as a
        // missing signature, separately from one that does not match.
        QTest::newRow("no signature")
            << with(QStringLiteral("signer"), QJsonValue()) << false << "Signature is empty";
        QTest::newRow("no users") << with(QStringLiteral("users"), QJsonArray()) << false
                                  << "Could not decrypt metadata key. Users array is invalid!";
        // Bob signs here as well. With the own user as signer the document would also be signed by
        // somebody it does not list, and the reason would no longer be certain.
        QTest::newRow("own user missing")
            << QJsonObject{{QStringLiteral("users"), QJsonArray{bob}},
                           {QStringLiteral("signer"), E2eeMetadataFixture::signer(_fixture.bob())}}
            << false << "Could not setup metadata key!";
        // The entry carries the right name and certificate, but the metadata key is wrapped with
        // bob's public key, so the account's private key cannot unwrap it.
        QTest::newRow("key wrapped for another key")
            << with(QStringLiteral("users"),
                    QJsonArray{E2eeMetadataFixture::userEntry(
                        _fixture.user(), _fixture.ownCertificate(), _fixture.bob().publicKey)})
            << false << "Could not setup metadata key!";
        // The own user listed under a certificate of another key, signed by that key.
        QTest::newRow("own user under another certificate")
            << QJsonObject{{QStringLiteral("users"),
                            QJsonArray{E2eeMetadataFixture::userEntry(_fixture.user(),
                                                                      _fixture.bob().certificate,
                                                                      _fixture.ownPublicKey())}},
                           {QStringLiteral("signer"), E2eeMetadataFixture::signer(_fixture.bob())}}
            << false << "is not the account's own";
        QTest::newRow("unknown version") << with(QStringLiteral("version"), QStringLiteral("2.1"))
                                         << false << "Could not setup metadata. Incorrect version";
        // The user list belongs to the root folder alone. In a nested document even a list holding
        // the own, valid entry is refused, with the same message as an empty list in a root
        // document.
        QTest::newRow("nested, with users")
            << QJsonObject{{QStringLiteral("users"), QJsonArray{own}}} << true
            << "Could not decrypt metadata key. Users array is invalid!";
        QTest::newRow("nested, no signature")
            << with(QStringLiteral("signer"), QJsonValue()) << true << "Signature is empty";
        // Somebody without the server's key lists a user of their own and signs with it.
        const E2eeMetadataFixture::OtherUser eve
            = E2eeMetadataFixture::makeSelfSignedUser(QStringLiteral("eve"));
        // Shared by the next two rows: one certificate that the server did not issue at all, and
        // one that it issued for somebody else.
        const QString notIssued = QStringLiteral("was not issued by the server for that user");
        QTest::newRow("user the server never issued a certificate for") << QJsonObject{
            {QStringLiteral("users"),
             QJsonArray{
                 own, E2eeMetadataFixture::userEntry(eve.userId, eve.certificate, eve.publicKey)}},
            {QStringLiteral("signer"),
             E2eeMetadataFixture::signer(eve)}} << false << notIssued;
        // Bob's certificate is genuine but made out to bob, so it must not vouch for the name
        // carol. The own user signs, which keeps the signature out of the matter.
        QTest::newRow("user listed under another user's certificate")
            << with(QStringLiteral("users"),
                    QJsonArray{own,
                               E2eeMetadataFixture::userEntry(QStringLiteral("carol"),
                                                              _fixture.bob().certificate,
                                                              _fixture.bob().publicKey)})
            << false << notIssued;

        // Clear names that would leave the folder or stand for another entry.
        const QString noPlainName = QStringLiteral("is not a plain file name");
        // Replaces the files of the job by a single one with the given clear name. The root and
        // the nested job both have a "files" member, so the helper works for either.
        const auto withFile = [](const QString &name) {
            return QJsonObject{{QStringLiteral("files"),
                                QJsonArray{fileJob(QStringLiteral("aaa1"), name,
                                                   QStringLiteral("text/plain"), 'a')}}};
        };
        QTest::newRow("name with a slash")
            << withFile(QStringLiteral("Sub/report.pdf")) << false << noPlainName;
        QTest::newRow("name of the parent")
            << withFile(QStringLiteral("..")) << false << noPlainName;
        // Read as a nested folder, because the names are checked there too, although no signature
        // check goes before it.
        QTest::newRow("name leaving the folder")
            << withFile(QStringLiteral("../report.pdf")) << true << noPlainName;
        // The text is put together around QChar(0), so that the NUL is a character within the name
        // and the part after it is kept.
        QTest::newRow("name with NUL")
            << withFile(QStringLiteral("report") + QChar(0) + QStringLiteral(".pdf")) << false
            << noPlainName;
        // Entries in "folders" pass the same check of their names as files do.
        QTest::newRow("folder of the parent")
            << with(QStringLiteral("folders"), with(QStringLiteral("eee5"), QStringLiteral("..")))
            << true << noPlainName;
        const QString sharedName = QStringLiteral("shares its name with another one");
        // The encrypted names differ and only the clear names collide. Both files would have to be
        // stored under the same local name.
        QTest::newRow("two files of one name")
            << with(QStringLiteral("files"),
                    QJsonArray{fileJob(QStringLiteral("aaa1"), QStringLiteral("report.pdf"),
                                       QStringLiteral("application/pdf"), 'a'),
                               fileJob(QStringLiteral("bbb2"), QStringLiteral("report.pdf"),
                                       QStringLiteral("application/pdf"), 'd')})
            << false << sharedName;
        // The job already has a file called report.pdf, so renaming the folder is enough to
        // collide. Files and folders share one set of names.
        QTest::newRow("a file and a folder of one name") << with(
            QStringLiteral("folders"), with(QStringLiteral("eee5"), QStringLiteral("report.pdf")))
                                                         << true << sharedName;
        // An entry without a name is no entry anybody could keep: skipped, its local file
        // would be taken for deleted and the next document would leave it out.
        const QString nameless = QStringLiteral("has no clear name");
        // Here the "filename" member is left out altogether, whereas the next row has it present
        // but empty. Both must lead to the same refusal.
        QJsonObject unnamedFile = fileJob(QStringLiteral("ddd4"), QStringLiteral("x"),
                                          QStringLiteral("text/plain"), 'j');
        unnamedFile.insert(QStringLiteral("omitFilename"), true);
        QTest::newRow("file without a name")
            << with(QStringLiteral("files"), QJsonArray{unnamedFile}) << false << nameless;
        QTest::newRow("file with an empty name") << withFile(QString()) << true << nameless;
        QTest::newRow("folder with an empty name")
            << with(QStringLiteral("folders"), with(QStringLiteral("fff6"), QString())) << false
            << nameless;
        // A JSON number in place of a string. Read as text it would be empty, so it has to be
        // caught like a missing name.
        QTest::newRow("folder whose name is no text")
            << with(QStringLiteral("folders"), with(QStringLiteral("fff6"), 7)) << true << nameless;
        // The "op" member is what makes testRefused start from legacyJob() instead of the 2.0
        // jobs; the remaining members then replace those of that job.
        QTest::newRow("1.2, file with an empty name")
            << QJsonObject{{QStringLiteral("op"), QStringLiteral("writeLegacy")},
                           {QStringLiteral("files"),
                            QJsonArray{fileJob(QStringLiteral("ccc3"), QString(),
                                               QStringLiteral("text/plain"), 'g')}}}
            << false << nameless;
        QTest::newRow("1.2, name leaving the folder")
            << QJsonObject{{QStringLiteral("op"), QStringLiteral("writeLegacy")},
                           {QStringLiteral("files"),
                            QJsonArray{fileJob(QStringLiteral("ccc3"), QStringLiteral("../x"),
                                               QStringLiteral("text/plain"), 'g')}}}
            << false << noPlainName;
        QTest::newRow("1.2, wrong checksum")
            << QJsonObject{{QStringLiteral("op"), QStringLiteral("writeLegacy")},
                           {QStringLiteral("checksum"), QStringLiteral("bad")}}
            << false << "Failed to validate checksum for legacy metadata!";
        // The version replaces the 1.2 of the job this starts from. No list of keys by index is
        // given either, so there is nowhere left to take a key from.
        QTest::newRow("1.0, no key at all")
            << QJsonObject{{QStringLiteral("op"), QStringLiteral("writeLegacy")},
                           {QStringLiteral("version"), 1.0},
                           {QStringLiteral("omitMetadataKey"), true}}
            << false << "Could not migrate. No metadata keys found!";
    }

    // Tampered and incomplete documents: invalid, with the reason in the log, and the set-up
    // still ends once.
    void testRefused()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(bool, nested);
        QFETCH(QString, reason);

        // Legacy rows are recognised by their operation and not by a column of their own. They all
        // have nested set to false, so the default info is used to read them.
        const bool legacy
            = changes.value(QStringLiteral("op")).toString() == QLatin1String("writeLegacy");
        QJsonObject job = legacy ? legacyJob(QStringLiteral("1.2"))
            : nested             ? nestedJob()
                                 : rootJob();
        // Each member is replaced as a whole and not merged. Giving "files" or "folders" drops the
        // entries the job had there.
        for (auto it = changes.begin(); it != changes.end(); ++it)
            job.insert(it.key(), it.value());

        // This has to be announced before reading, and the test fails if the message does not
        // arrive. The reason is escaped because it may contain characters that mean something in a
        // pattern. The pattern is not anchored, so it may be any part of the message.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QRegularExpression::escape(reason)));
        const MetadataPtr metadata
            = read(documents(job), nested ? nestedInfo() : RootEncryptedFolderInfo::makeDefault());
        QVERIFY(metadata);
        QVERIFY(!metadata->isValid());
        // A refused 2.0 document must leave no entries behind. For legacy documents this is not
        // required, and only the validity checked above counts.
        QVERIFY(metadata->files().isEmpty() || legacy);
        // And the reason for whoever reports the refusal.
        QVERIFY(!metadata->setupError().isEmpty());
    }

    // These documents hold little more than a version, so none can become valid. A version 2 is
    // looked for at the top level as text or number; the legacy ones stand inside "metadata".
    // Unknown neighbours such as 2.1 or 1.3 are not rounded to a known version.
    void testVersionRecognition_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<Status>("status");
        QTest::newRow("2.0 text") << QByteArray(R"({"version":"2.0"})")
                                  << Status::EncryptedMigratedV2_0;
        QTest::newRow("2 text") << QByteArray(R"({"version":"2"})")
                                << Status::EncryptedMigratedV2_0;
        QTest::newRow("2 as a number")
            << QByteArray(R"({"version":2})") << Status::EncryptedMigratedV2_0;
        QTest::newRow("2.1") << QByteArray(R"({"version":"2.1"})") << Status::NotEncrypted;
        QTest::newRow("1.3") << QByteArray(R"({"version":"1.3"})") << Status::NotEncrypted;
        QTest::newRow("3.0") << QByteArray(R"({"version":"3.0"})") << Status::NotEncrypted;
        QTest::newRow("legacy 1") << QByteArray(R"({"metadata":{"version":1}})")
                                  << Status::Encrypted;
        QTest::newRow("legacy 1.1")
            << QByteArray(R"({"metadata":{"version":"1.1"}})") << Status::Encrypted;
        QTest::newRow("legacy 1.2")
            << QByteArray(R"({"metadata":{"version":1.2}})") << Status::EncryptedMigratedV1_2;
        // The inner member decides, even when it is of no use.
        QTest::newRow("inner version of no type")
            << QByteArray(R"({"metadata":{"version":true},"version":"2.0"})")
            << Status::NotEncrypted;
        QTest::newRow("none") << QByteArray(R"({"metadata":{}})") << Status::NotEncrypted;
        QTest::newRow("not JSON") << QByteArray("version 2.0") << Status::NotEncrypted;
    }

    void testVersionRecognition()
    {
        QFETCH(QByteArray, document);
        QFETCH(Status, status);
        const MetadataPtr metadata
            = read(document, "c2ln", RootEncryptedFolderInfo::makeDefault(), _fixture.account());
        QVERIFY(metadata);
        // The status follows from the version alone and is kept although the set-up fails, as the
        // next check confirms. It must therefore not be taken as a sign that the document could be
        // read.
        QCOMPARE(metadata->existingMetadataEncryptionStatus(), status);
        QVERIFY(!metadata->isValid());
    }

    // New metadata comes about in two ways: by asking for a folder type, or by reading an empty
    // reply for a root folder. Both have to lead to the same state. A nested folder is tried only
    // in the first way.
    void testNewMetadata_data()
    {
        QTest::addColumn<QString>("apiVersion");
        QTest::addColumn<bool>("root");
        QTest::addColumn<bool>("fromEmptyReply");
        QTest::newRow("2.0, root") << "2.0" << true << false;
        QTest::newRow("2.0, root, no document on the server") << "2.0" << true << true;
        QTest::newRow("2.0, nested") << "2.0" << false << false;
        QTest::newRow("1.2, root") << "1.2" << true << false;
        QTest::newRow("1.2, root, no document on the server") << "1.2" << true << true;
    }

    void testNewMetadata()
    {
        QFETCH(QString, apiVersion);
        QFETCH(bool, root);
        QFETCH(bool, fromEmptyReply);
        // The version has to be set before the object is created, since it decides whether a key,
        // checksums and users are set up.
        _fixture.setApiVersion(apiVersion);

        MetadataPtr metadata;
        if (fromEmptyReply) {
            metadata = read(QByteArray(), QByteArray(), RootEncryptedFolderInfo::makeDefault(),
                            _fixture.account());
        } else {
            metadata = MetadataPtr::create(_fixture.account(), QStringLiteral("/"),
                                           root ? FolderMetadata::Root : FolderMetadata::Nested);
            QSignalSpy setUp(metadata.data(), &FolderMetadata::setupComplete);
            QVERIFY(setUp.wait(10000));
        }
        QVERIFY(metadata && metadata->isValid());
        // Valid yet not encrypted: the status speaks of the document found on the server, and
        // there was none. Without a counter to go on from, the first document gets 1.
        QCOMPARE(metadata->existingMetadataEncryptionStatus(), Status::NotEncrypted);
        QCOMPARE(metadata->newCounter(), quint64(1));

        const bool version2 = apiVersion == QLatin1String("2.0");
        // Below 2.0 there is no root to take a key from, so any folder makes its own. Of the rows,
        // only the nested 2.0 folder reaches the other branch.
        if (root || !version2) {
            QCOMPARE(metadata->metadataKeyForEncryption().size(), 16);
            QCOMPARE(metadata->metadataKeyForDecryption(), metadata->metadataKeyForEncryption());
        } else {
            // A nested folder's key comes from its root.
            QVERIFY(metadata->metadataKeyForEncryption().isEmpty());
        }
        // A checksum is recorded just for a 2.0 root, and it is that of the new key. In the other
        // cases the set must be empty.
        const QSet<QByteArray> checksums = version2 && root
            ? QSet<QByteArray>{keyChecksum(metadata->metadataKeyForEncryption()).toLatin1()}
            : QSet<QByteArray>();
        QCOMPARE(metadata->keyChecksums(), checksums);

        // The root's document lists the own user alone; below 2.0 there are no users.
        if (root) {
            const QJsonObject document = parsed(metadata->encryptedMetadata());
            QCOMPARE(document.contains(QStringLiteral("users")), version2);
            if (version2) {
                const QJsonArray users = document.value(QStringLiteral("users")).toArray();
                QCOMPARE(users.size(), 1);
                QCOMPARE(users.first()[QStringLiteral("userId")].toString(), _fixture.user());
            }
        }
    }

    // The client's 2.0 document of a root folder, checked by Python and openssl, then read
    // back by the client.
    void testWriteVersion2Root()
    {
        const MetadataPtr metadata = newRootMetadata();
        QVERIFY(metadata);
        // The fills 'a' and 'd' come back further down: the first file's key is made of 'a', its
        // iv of 'b' and its tag of 'c'.
        const QJsonArray files{fileJob(QStringLiteral("aaa1"), QStringLiteral("report.pdf"),
                                       QStringLiteral("application/pdf"), 'a'),
                               fileJob(QStringLiteral("bbb2"), QStringLiteral("\u00e4 b.txt"),
                                       QStringLiteral("text/plain"), 'd')};
        // expectedFile() serves as input here: it builds the entry that a client would add after
        // uploading the file.
        for (const QJsonValue &file : files)
            metadata->addEncryptedFile(expectedFile(file.toObject()));
        metadata->addEncryptedFile(folderEntry(QStringLiteral("ccc3"), QStringLiteral("Sub")));

        const QByteArray written = metadata->encryptedMetadata();
        QVERIFY(!written.isEmpty());
        QCOMPARE(metadata->encryptedMetadataEncryptionStatus(), Status::EncryptedMigratedV2_0);
        const QJsonObject document = parsed(written);
        QCOMPARE(document.value(QStringLiteral("version")).toString(), QStringLiteral("2.0"));
        QVERIFY(!document.contains(QStringLiteral("filedrop")));
        const QJsonArray users = document.value(QStringLiteral("users")).toArray();
        QCOMPARE(users.size(), 1);
        QCOMPARE(users.first()[QStringLiteral("certificate")].toString(),
                 _fixture.ownCertificate());

        // Python finds the own user's entry, unwraps the key with the private key and decrypts the
        // content. The client's own reader has no part in this, so a mistake made alike in its
        // writer and reader would show.
        const QJsonObject checked = pythonRead(written);
        QVERIFY(!checked.isEmpty());
        QCOMPARE(checked.value(QStringLiteral("metadataKey")).toString(),
                 hex(metadata->metadataKeyForEncryption()));
        const QJsonObject inner = checked.value(QStringLiteral("inner")).toObject();
        QCOMPARE(inner.value(QStringLiteral("counter")).toInt(), 1);
        QCOMPARE(inner.value(QStringLiteral("keyChecksums")).toArray(),
                 QJsonArray{keyChecksum(metadata->metadataKeyForEncryption())});
        QCOMPARE(inner.value(QStringLiteral("folders")).toObject(),
                 (QJsonObject{{QStringLiteral("ccc3"), QStringLiteral("Sub")}}));
        const QJsonObject report = inner.value(QStringLiteral("files"))
                                       .toObject()
                                       .value(QStringLiteral("aaa1"))
                                       .toObject();
        QCOMPARE(report.value(QStringLiteral("filename")).toString(), QStringLiteral("report.pdf"));
        QCOMPARE(report.value(QStringLiteral("mimetype")).toString(),
                 QStringLiteral("application/pdf"));
        QCOMPARE(QByteArray::fromBase64(report.value(QStringLiteral("key")).toString().toLatin1()),
                 bytes('a'));
        QCOMPARE(
            QByteArray::fromBase64(report.value(QStringLiteral("nonce")).toString().toLatin1()),
            bytes('b'));
        QCOMPARE(QByteArray::fromBase64(
                     report.value(QStringLiteral("authenticationTag")).toString().toLatin1()),
                 bytes('c'));
        // The 2.0 writer stores the iv under "nonce" only, although the reader understands both
        // names.
        QVERIFY(!report.contains(QStringLiteral("initializationVector")));

        QString error;
        QVERIFY2(signedByOwnUser(*metadata, checked, &error), qPrintable(error));

        const MetadataPtr readBack
            = read(written, metadata->metadataSignature(), RootEncryptedFolderInfo::makeDefault(),
                   _fixture.account());
        QVERIFY(readBack && readBack->isValid());
        QString difference;
        // Reading returns files by ascending encrypted name and then folders. The entries were
        // added in just that order, aaa1, bbb2 and the folder ccc3, so a comparison by position
        // works.
        QVERIFY2(sameFiles(readBack->files(), metadata->files(), &difference),
                 qPrintable(difference));
        // The document was written with 1, so a client that reads it goes on with 2.
        QCOMPARE(readBack->newCounter(), quint64(2));

        // Written again: new nonce, tag and signature, the same counter.
        const QByteArray firstSignature = metadata->metadataSignature();
        const QJsonObject again = parsed(metadata->encryptedMetadata());
        const QJsonObject firstContent = document.value(QStringLiteral("metadata")).toObject();
        const QJsonObject againContent = again.value(QStringLiteral("metadata")).toObject();
        // The content and the key are the same both times. Only a fresh nonce can make the
        // encrypted text and its tag differ.
        for (const QString &member : {QStringLiteral("ciphertext"), QStringLiteral("nonce"),
                                      QStringLiteral("authenticationTag")})
            QVERIFY(firstContent.value(member) != againContent.value(member));
        QVERIFY(metadata->metadataSignature() != firstSignature);
        // The counter moves on when a stored document is read and not with each call, so writing
        // again before an upload does not skip a number. Formatting the JSON anew does no harm
        // here, as only the decrypted content is looked at.
        QCOMPARE(pythonRead(QJsonDocument(again).toJson())
                     .value(QStringLiteral("inner"))
                     .toObject()
                     .value(QStringLiteral("counter"))
                     .toInt(),
                 1);
    }

    void testWriteCarriesTheApiVersion()
    {
        // Set before the metadata is created. The document must name the version the server
        // announces and not a fixed "2.0".
        _fixture.setApiVersion(QStringLiteral("2.1"));
        const MetadataPtr metadata = newRootMetadata();
        QVERIFY(metadata);
        QCOMPARE(parsed(metadata->encryptedMetadata()).value(QStringLiteral("version")).toString(),
                 QStringLiteral("2.1"));
    }

    // A nested folder's document: no users, no checksums, the root's key, the counter read
    // plus one.
    void testWriteVersion2Nested()
    {
        QJsonObject job = nestedJob();
        job.insert(QStringLiteral("counter"), 7);
        const MetadataPtr metadata = read(documents(job), nestedInfo());
        QVERIFY(metadata && metadata->isValid());
        const QByteArray written = metadata->encryptedMetadata();
        QVERIFY(!written.isEmpty());
        QVERIFY(!parsed(written).contains(QStringLiteral("users")));
        // A nested document lists no users, so Python cannot unwrap a key from it and gets the
        // root's key directly.
        const QJsonObject inner
            = pythonRead(written, {{QStringLiteral("metadataKey"), hex(metadataKey)}})
                  .value(QStringLiteral("inner"))
                  .toObject();
        // This has to come before the check for missing checksums, which an empty object would
        // pass as well.
        QVERIFY(!inner.isEmpty());
        QVERIFY(!inner.contains(QStringLiteral("keyChecksums")));
        // The document read carries 7, so the one written carries 7 + 1 = 8.
        QCOMPARE(inner.value(QStringLiteral("counter")).toInt(), 8);
        // Two and not three: in 2.0 the folder Sub is written to "folders".
        QCOMPARE(inner.value(QStringLiteral("files")).toObject().size(), 2);
    }

    // The legacy writer below 2.0: folder entries go into "files" like files.
    void testWriteLegacy()
    {
        _fixture.setApiVersion(QStringLiteral("1.2"));
        const MetadataPtr metadata = newRootMetadata();
        QVERIFY(metadata);
        const QJsonObject notes = fileJob(QStringLiteral("ccc3"), QStringLiteral("notes.txt"),
                                          QStringLiteral("text/plain"), 'g');
        metadata->addEncryptedFile(expectedFile(notes));
        FolderMetadata::EncryptedFile photos
            = folderEntry(QStringLiteral("ddd4"), QStringLiteral("Photos"));
        // There is no "folders" section below 2.0, so the type has to tell this entry from a file.
        // folderEntry() leaves it at its default.
        photos.mimeType = "httpd/unix-directory";
        metadata->addEncryptedFile(photos);

        const QByteArray written = metadata->encryptedMetadata();
        QVERIFY(!written.isEmpty());
        QCOMPARE(metadata->encryptedMetadataEncryptionStatus(), Status::EncryptedMigratedV1_2);
        const QJsonObject checked
            = documents({{QStringLiteral("op"), QStringLiteral("readLegacy")},
                         {QStringLiteral("document"), QString::fromUtf8(written)},
                         {QStringLiteral("privateKey"), _fixture.ownPrivateKey()},
                         {QStringLiteral("mnemonic"), _fixture.mnemonic()}});
        QVERIFY(!checked.isEmpty());
        QCOMPARE(checked.value(QStringLiteral("metadataKey")).toString(),
                 hex(metadata->metadataKeyForEncryption()));
        QCOMPARE(checked.value(QStringLiteral("version")).toDouble(), 1.2);
        QVERIFY(checked.value(QStringLiteral("checksumMatches")).toBool());
        const QJsonObject files = checked.value(QStringLiteral("files")).toObject();
        // QJsonObject returns its keys sorted, so the order in the expected list does not depend
        // on how the entries were added.
        QCOMPARE(files.keys(), (QStringList{QStringLiteral("ccc3"), QStringLiteral("ddd4")}));
        QCOMPARE(files.value(QStringLiteral("ccc3"))[QStringLiteral("filename")].toString(),
                 QStringLiteral("notes.txt"));
        // Legacy documents keep the iv under "initializationVector". The job was filled with 'g',
        // so the iv is made of the next letter, 'h'.
        QCOMPARE(QByteArray::fromBase64(
                     files.value(QStringLiteral("ccc3"))[QStringLiteral("initializationVector")]
                         .toString()
                         .toLatin1()),
                 bytes('h'));
        QCOMPARE(files.value(QStringLiteral("ddd4"))[QStringLiteral("mimetype")].toString(),
                 QStringLiteral("httpd/unix-directory"));

        // Passed without a signature, which a legacy document does not need; a 2.0 document would
        // be refused for it.
        const MetadataPtr readBack = read(
            written, QByteArray(), RootEncryptedFolderInfo::makeDefault(), _fixture.account());
        QVERIFY(readBack && readBack->isValid());
        QString difference;
        QVERIFY2(sameFiles(readBack->files(), metadata->files(), &difference),
                 qPrintable(difference));
    }

    // A legacy root folder on a 2.0 server: rewritten only once it has users again, with a
    // new key, and with its file-drop section kept outside the signature.
    void testUpgradeLegacyRoot()
    {
        QJsonObject job = legacyJob(QStringLiteral("1.2"));
        // The section is not opened in this test. It only has to come through the upgrade
        // unchanged, so its content need not be decryptable.
        const QJsonObject fileDrop{
            {QStringLiteral("eeee"),
             QJsonObject{{QStringLiteral("ciphertext"), QStringLiteral("x")}}}};
        job.insert(QStringLiteral("filedrop"), fileDrop);
        // Without folder entries, so that it must be upgraded.
        job.insert(QStringLiteral("files"),
                   QJsonArray{job.value(QStringLiteral("files")).toArray().first()});
        const MetadataPtr metadata = read(documents(job));
        QVERIFY(metadata && metadata->isValid());
        QVERIFY(metadata->encryptedMetadataNeedUpdate());

        // The first attempt must fail, as a legacy document brings no users and nobody could
        // unwrap the new key. It is still not without effect: the key for writing has been renewed
        // by then, while the old one stays for reading.
        QTest::ignoreMessage(QtCriticalMsg, "Empty folderUsers while shouldn't be empty!");
        QVERIFY(metadata->encryptedMetadata().isEmpty());
        QVERIFY(metadata->metadataKeyForEncryption() != metadataKey);
        QCOMPARE(metadata->metadataKeyForDecryption(), metadataKey);

        // Adding the own user gives the key somebody to be wrapped for, after which the same call
        // that failed before returns a document.
        QVERIFY(metadata->addUser(_fixture.user(), _fixture.account()->e2e()->certificate()));
        const QByteArray written = metadata->encryptedMetadata();
        QVERIFY(!written.isEmpty());
        const QJsonObject document = parsed(written);
        QCOMPARE(document.value(QStringLiteral("filedrop")).toObject(), fileDrop);
        const QJsonObject checked = pythonRead(written);
        // Compared with the current key and not with the one from the failed attempt, since
        // addUser() renews the key as well.
        QCOMPARE(checked.value(QStringLiteral("metadataKey")).toString(),
                 hex(metadata->metadataKeyForEncryption()));
        QCOMPARE(checked.value(QStringLiteral("inner"))[QStringLiteral("files")].toObject().keys(),
                 QStringList{QStringLiteral("ccc3")});
        // The signed content leaves the file drop out.
        QString error;
        QVERIFY2(signedByOwnUser(*metadata, checked, &error), qPrintable(error));
    }

    void testNeedUpdate()
    {
        // A root folder with a sub-folder is never upgraded in place.
        const MetadataPtr withFolder = read(documents(legacyJob(QStringLiteral("1.2"))));
        QVERIFY(withFolder && withFolder->isValid());
        QVERIFY(!withFolder->encryptedMetadataNeedUpdate());
        // Nor is a nested one, nor one of the latest generation.
        QJsonObject nestedLegacy = legacyJob(QStringLiteral("1.2"));
        // The files are emptied so that no folder entry can be the reason for the answer. What is
        // left to prevent the upgrade is that the folder is nested.
        nestedLegacy.insert(QStringLiteral("files"), QJsonArray());
        const MetadataPtr nested = read(documents(nestedLegacy), nestedInfo());
        QVERIFY(nested && nested->isValid());
        QVERIFY(!nested->encryptedMetadataNeedUpdate());
        QJsonObject latest = rootJob();
        // The folder Sub is taken out for the same reason: only the generation of the document may
        // decide here.
        latest.insert(QStringLiteral("folders"), QJsonObject());
        const MetadataPtr current = read(documents(latest));
        QVERIFY(current && current->isValid());
        QVERIFY(!current->encryptedMetadataNeedUpdate());
    }

    // Every change of the users renews the key for writing; all users can unwrap it, older
    // checksums stay accepted and the key for reading stays.
    void testUsers()
    {
        const MetadataPtr metadata = read(documents(rootJob()));
        QVERIFY(metadata && metadata->isValid());
        const E2eeMetadataFixture::OtherUser mallory = _fixture.mallory();

        // The certificate is kept as PEM text, the format QSslCertificate expects by default.
        QVERIFY(metadata->addUser(mallory.userId, QSslCertificate(mallory.certificate.toLatin1())));
        const QByteArray newKey = metadata->metadataKeyForEncryption();
        QCOMPARE(newKey.size(), 16);
        QVERIFY(newKey != metadataKey);
        QCOMPARE(metadata->metadataKeyForDecryption(), metadataKey);
        // The two checksums of the document stay and the new key's is added: 2 + 1 = 3. Entries
        // encrypted under the older key would otherwise no longer be accepted.
        QCOMPARE(metadata->keyChecksums().size(), 3);
        QVERIFY(metadata->keyChecksums().contains(keyChecksum(newKey).toLatin1()));

        const QByteArray written = metadata->encryptedMetadata();
        QVERIFY(!written.isEmpty());
        QCOMPARE(parsed(written).value(QStringLiteral("users")).toArray().size(), 3);
        const QList<std::pair<QString, QString>> readers{
            {_fixture.user(), _fixture.ownPrivateKey()},
            {_fixture.bob().userId, _fixture.bob().privateKey},
            {mallory.userId, mallory.privateKey}};
        // Each user reads the same document with their own id and private key and must arrive at
        // the same new key. This shows that it was wrapped for everybody on the list and not just
        // for the user added.
        for (const auto &reader : readers) {
            const QJsonObject checked = pythonRead(written,
                                                   {{QStringLiteral("userId"), reader.first},
                                                    {QStringLiteral("privateKey"), reader.second}});
            QCOMPARE(checked.value(QStringLiteral("metadataKey")).toString(), hex(newKey));
            QCOMPARE(checked.value(QStringLiteral("inner"))[QStringLiteral("keyChecksums")]
                         .toArray()
                         .size(),
                     3);
        }

        // Removing somebody who is not there still renews the key; no id renews nothing.
        QVERIFY(metadata->removeUser(QStringLiteral("nobody")));
        const QByteArray keyAfterRemoval = metadata->metadataKeyForEncryption();
        QVERIFY(keyAfterRemoval != newKey);
        QTest::ignoreMessage(QtDebugMsg, "Could not remove a folder user. Invalid userId.");
        QVERIFY(!metadata->removeUser(QString()));
        // The refused call must leave the key alone, unlike the removal of an unknown user above.
        QCOMPARE(metadata->metadataKeyForEncryption(), keyAfterRemoval);
        QVERIFY(metadata->removeUser(mallory.userId));
        // The own user, bob and mallory less mallory leaves two.
        QCOMPARE(
            parsed(metadata->encryptedMetadata()).value(QStringLiteral("users")).toArray().size(),
            2);

        QTest::ignoreMessage(QtWarningMsg,
                             "Could not add a folder user. Invalid userId or certificate.");
        // A default-constructed certificate is null, so there is no public key to wrap the
        // metadata key with. The id alone is valid, which makes the certificate the reason.
        QVERIFY(!metadata->addUser(QStringLiteral("carol"), QSslCertificate()));

        // Not in a nested folder.
        const MetadataPtr nested = read(documents(nestedJob()), nestedInfo());
        QVERIFY(nested && nested->isValid());
        QTest::ignoreMessage(QtWarningMsg,
                             "Could not add a folder user to a non top level folder.");
        QVERIFY(!nested->addUser(mallory.userId, QSslCertificate(mallory.certificate.toLatin1())));
        // The refused call must leave no trace: a "users" member would make the nested document
        // unreadable, as testRefused shows.
        QVERIFY(!parsed(nested->encryptedMetadata()).contains(QStringLiteral("users")));
    }

    void testEntries()
    {
        const MetadataPtr metadata = read(documents(rootJob()));
        QVERIFY(metadata && metadata->isValid());
        // A copy of report.pdf that keeps its clear name and gets another encrypted name and key,
        // as after uploading the file afresh. The old entry has to be found by the clear name, or
        // there would be four entries afterwards.
        FolderMetadata::EncryptedFile replacement = metadata->files().first();
        replacement.encryptedName = QStringLiteral("zzz9");
        replacement.fileKey = bytes('z');
        metadata->addEncryptedFile(replacement);
        // Replaced, and at the end now.
        const auto files = metadata->files();
        QCOMPARE(files.size(), 3);
        QCOMPARE(files.last().encryptedName, QStringLiteral("zzz9"));
        QCOMPARE(files.last().fileKey, bytes('z'));
        metadata->removeEncryptedFile(replacement);
        // The folder's other file and Sub are left: 3 - 1 = 2.
        QCOMPARE(metadata->files().size(), 2);
        metadata->removeAllEncryptedFiles();
        QVERIFY(metadata->files().isEmpty());

        // Nothing goes into metadata that did not set itself up.
        const MetadataPtr invalid
            = read(QByteArray(R"({"version":"9"})"), "c2ln", RootEncryptedFolderInfo::makeDefault(),
                   _fixture.account());
        QTest::ignoreMessage(QtCriticalMsg,
                             "Could not add encrypted file to non-initialized metadata!");
        // The call reports and returns without adding anything; it neither throws nor makes the
        // object valid. The same holds for the attempt to write below, which gives an empty
        // document.
        invalid->addEncryptedFile(replacement);
        QVERIFY(invalid->files().isEmpty());
        QTest::ignoreMessage(QtCriticalMsg, "Could not encrypt non-initialized metadata!");
        QVERIFY(invalid->encryptedMetadata().isEmpty());
    }

    // Entries dropped into the folder for this user move into its entries; those for others
    // stay out, and the rewritten document has no file-drop section.
    void testFileDrop()
    {
        QJsonObject job = rootJob();
        const QJsonObject own = _fixture.ownUserEntry();
        const QJsonObject bob = E2eeMetadataFixture::userEntry(
            _fixture.bob().userId, _fixture.bob().certificate, _fixture.bob().publicKey);
        // The dropped file has a key of its own, made of 'p', inside an entry that is encrypted
        // with another key, made of 'k'. That second key is wrapped for the users the entry names.
        const QJsonObject dropped = fileJob(QStringLiteral("ddd0"), QStringLiteral("dropped.txt"),
                                            QStringLiteral("text/plain"), 'p');
        // The first entry names bob before the own user, so the reader has to search the list and
        // not just take its first user. The second entry is for bob alone and must not turn up
        // among the files.
        job.insert(
            QStringLiteral("filedrop"),
            QJsonArray{QJsonObject{{QStringLiteral("encryptedName"), QStringLiteral("ddd0")},
                                   {QStringLiteral("key"), hex(bytes('k'))},
                                   {QStringLiteral("nonce"), hex(bytes('m'))},
                                   {QStringLiteral("file"), dropped},
                                   {QStringLiteral("users"), QJsonArray{bob, own}}},
                       QJsonObject{{QStringLiteral("encryptedName"), QStringLiteral("ddd1")},
                                   {QStringLiteral("key"), hex(bytes('l'))},
                                   {QStringLiteral("nonce"), hex(bytes('m'))},
                                   {QStringLiteral("file"),
                                    fileJob(QStringLiteral("ddd1"), QStringLiteral("for bob"),
                                            QStringLiteral("text/plain"), 'q')},
                                   {QStringLiteral("users"), QJsonArray{bob}}}});
        // The signature covers the document without its file drop.
        const MetadataPtr metadata = read(documents(job));
        QVERIFY(metadata && metadata->isValid());
        QVERIFY(metadata->isFileDropPresent());
        QVERIFY(metadata->moveFromFileDropToFiles());
        QVERIFY(!metadata->isFileDropPresent());
        const auto files = metadata->files();
        // The three entries of the document and the one dropped for this user, which is added at
        // the end. The one for bob would make it five.
        QCOMPARE(files.size(), 4);
        QString difference;
        QVERIFY2(sameFiles({files.last()}, {expectedFile(dropped)}, &difference),
                 qPrintable(difference));
        // The section is gone after the first call, so there is nothing left to move and the
        // result says so.
        QVERIFY(!metadata->moveFromFileDropToFiles());

        const QByteArray written = metadata->encryptedMetadata();
        QVERIFY(!written.isEmpty());
        QVERIFY(!parsed(written).contains(QStringLiteral("filedrop")));
        // The moved entry must have reached the encrypted content as well, since the section it
        // came from is no longer written.
        QVERIFY(pythonRead(written)[QStringLiteral("inner")][QStringLiteral("files")]
                    .toObject()
                    .contains(QStringLiteral("ddd0")));

        // An entry without a MIME type stops the merge and stays.
        job.insert(QStringLiteral("filedrop"),
                   QJsonArray{QJsonObject{
                       {QStringLiteral("encryptedName"), QStringLiteral("ddd2")},
                       {QStringLiteral("key"), hex(bytes('k'))},
                       {QStringLiteral("nonce"), hex(bytes('m'))},
                       {QStringLiteral("file"),
                        fileJob(QStringLiteral("ddd2"), QStringLiteral("x"), QString(), 'p')},
                       {QStringLiteral("users"), QJsonArray{own}}}});
        // The earlier changes to the job remain and only the file drop is replaced. The document
        // itself is sound, so the set-up succeeds and the failure shows only when the entry is
        // moved.
        const MetadataPtr broken = read(documents(job));
        QVERIFY(broken && broken->isValid());
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("mimetype is empty for file")));
        QVERIFY(!broken->moveFromFileDropToFiles());
        QVERIFY(broken->isFileDropPresent());
    }

    // A document whose content or entries cannot be encrypted is never handed out: storing it
    // would replace the folder's names and keys with nothing.
    void testWriterRefusesWhatItCannotEncrypt()
    {
        // The key for writing is five bytes long, the one for reading is right. Reading therefore
        // succeeds and the failure is confined to the writer.
        const RootEncryptedFolderInfo shortKey(QStringLiteral("Top"), QByteArray("short"),
                                               metadataKey, {keyChecksum(metadataKey).toLatin1()},
                                               0);
        const MetadataPtr nested = read(documents(nestedJob()), shortKey);
        QVERIFY(nested && nested->isValid());
        QTest::ignoreMessage(QtCriticalMsg,
                             "Encrypting metadata failed! Could not encrypt the content.");
        // An empty result is how the writer reports failure, so a caller has to test for it before
        // uploading. The signature and the status must not suggest a finished document either.
        QVERIFY(nested->encryptedMetadata().isEmpty());
        QVERIFY(nested->metadataSignature().isEmpty());
        QCOMPARE(nested->encryptedMetadataEncryptionStatus(), Status::NotEncrypted);

        // Switched only now, because the nested part above needs the 2.0 writer. The same short
        // key then has to stop the legacy writer, which logs at debug level where the other one
        // logs a critical message.
        _fixture.setApiVersion(QStringLiteral("1.2"));
        const MetadataPtr legacy = read(documents(legacyJob(QStringLiteral("1.2"))), shortKey);
        QVERIFY(legacy && legacy->isValid());
        QTest::ignoreMessage(QtDebugMsg, "Metadata generation failed!");
        QVERIFY(legacy->encryptedMetadata().isEmpty());
        QCOMPARE(legacy->encryptedMetadataEncryptionStatus(), Status::NotEncrypted);
    }
};

// The tests need an event loop for the signals they wait for but no window system, so they run
// with a QCoreApplication. The include below it brings in the generated code for a Q_OBJECT class
// defined in a source file.
QTEST_GUILESS_MAIN(TestFolderMetadata)
#include "testfoldermetadata.moc"
