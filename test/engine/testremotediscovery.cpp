// The server side of discovery: one listing entry into a RemoteInfo, and the listing of one
// server folder against the test server over loopback HTTP.

#include "account/account.h"
#include "davfaults.h"
#include "declaredsize.h"
#include "discovery/discoveryphase.h"
#include "loopbackaccount.h"
#include "webdavnamespaces.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;
using namespace FakeServer;

namespace {

using Properties = QMap<QString, QString>;

// What one listing reported, in the order it did.
struct Listing
{
    // Tests compare this list as a whole, so a signal that is missing, repeated or out of order
    // fails the same check.
    QStringList events;
    QList<RemotePermissions> folderPermissions;
    QByteArray etag;
    QDateTime etagTime;
    // Stays empty until finished arrives, so tests check the optional itself before they ask
    // isValid().
    std::optional<HttpResult<QVector<RemoteInfo>>> result;
    // Set from QObject::destroyed, which comes after the job's last signal. Waiting for this
    // instead of for finished also proves that the job cleans itself up.
    bool jobDestroyed = false;

    // Needs a result that is present and valid, so call it only after both have been checked.
    const QVector<RemoteInfo> &entries() const { return result->get(); }
    // Linear search by exact name that returns the first match, or null when no entry has that
    // name. The pointer refers into this Listing's own vector, so it is good only as long as the
    // Listing lives.
    const RemoteInfo *entry(const QString &name) const
    {
        for (const auto &info : entries()) {
            if (info.name == name)
                return &info;
        }
        return nullptr;
    }
};

// Connects before the job starts, so no signal is missed. The lambdas hold the listing by
// reference and have no context object, so the connections last as long as the job, and the
// listing has to stay in place until the job is destroyed.
void observe(DiscoverySingleDirectoryJob *job, Listing &listing)
{
    QObject::connect(job, &DiscoverySingleDirectoryJob::firstDirectoryPermissions,
                     [&listing](RemotePermissions permissions) {
                         listing.events.append(QStringLiteral("permissions"));
                         listing.folderPermissions.append(permissions);
                     });
    QObject::connect(job, &DiscoverySingleDirectoryJob::etag,
                     [&listing](const QByteArray &etag, const QDateTime &time) {
                         listing.events.append(QStringLiteral("etag"));
                         listing.etag = etag;
                         listing.etagTime = time;
                     });
    QObject::connect(job, &DiscoverySingleDirectoryJob::finished,
                     [&listing](const HttpResult<QVector<RemoteInfo>> &result) {
                         listing.events.append(QStringLiteral("finished"));
                         listing.result = result;
                     });
    QObject::connect(job, &QObject::destroyed, [&listing] { listing.jobDestroyed = true; });
}

// Lists the folder below the sync root and waits until the job is gone.
Listing list(const AccountPtr &account, const QString &path, bool isRoot = false,
             const QString &remoteRoot = QStringLiteral("/"), const QSet<QString> &e2eTops = {})
{
    // The lambdas in observe() refer to this local, which is why the function returns only after
    // the wait for the job's end.
    Listing listing;
    // The job has no parent and nothing here deletes it. It has to delete itself once it has
    // finished, and the wait below depends on that.
    auto *job = new DiscoverySingleDirectoryJob(account, path, remoteRoot, e2eTops);
    job->setIsRootFolder(isRoot);
    observe(job, listing);
    job->start();
    // qWaitFor keeps the event loop running while it polls, which the network traffic needs.
    // Running out of time only warns, and the caller gets whatever was recorded so far, possibly
    // without a result.
    if (!QTest::qWaitFor([&listing] { return listing.jobDestroyed; }, 10000))
        qWarning("The listing did not finish");
    return listing;
}

// Compares field by field, so that a failure names the field.
bool sameRemoteInfo(const RemoteInfo &actual, const RemoteInfo &expected)
{
// Stringizes the field expression for the warning and returns at the first difference, so one run
// names one field. The argument may be a call such as remotePerm.toString(), since it is pasted
// after the dot.
#define TAVREL_COMPARE_FIELD(field)                                                                \
    if (!(actual.field == expected.field)) {                                                       \
        qWarning() << "field" << #field << "differs:" << actual.field << "expected"                \
                   << expected.field;                                                              \
        return false;                                                                              \
    }
    // A new field of RemoteInfo has to be added to this list, or a wrong value in it passes
    // unnoticed. The permissions are compared twice, by their letters and by whether they are
    // null, so that "not sent" is checked separately from the text.
    TAVREL_COMPARE_FIELD(name)
    TAVREL_COMPARE_FIELD(etag)
    TAVREL_COMPARE_FIELD(fileId)
    TAVREL_COMPARE_FIELD(checksumHeader)
    TAVREL_COMPARE_FIELD(remotePerm.toString())
    TAVREL_COMPARE_FIELD(remotePerm.isNull())
    TAVREL_COMPARE_FIELD(modtime)
    TAVREL_COMPARE_FIELD(size)
    TAVREL_COMPARE_FIELD(sizeOfFolder)
    TAVREL_COMPARE_FIELD(isDirectory)
    TAVREL_COMPARE_FIELD(isE2eEncrypted)
    TAVREL_COMPARE_FIELD(e2eMangledName)
    TAVREL_COMPARE_FIELD(sharedByMe)
    TAVREL_COMPARE_FIELD(directDownloadUrl)
    TAVREL_COMPARE_FIELD(directDownloadCookies)
    TAVREL_COMPARE_FIELD(locked)
    TAVREL_COMPARE_FIELD(lockOwnerDisplayName)
    TAVREL_COMPARE_FIELD(lockOwnerId)
    TAVREL_COMPARE_FIELD(lockOwnerType)
    TAVREL_COMPARE_FIELD(lockEditorApp)
    TAVREL_COMPARE_FIELD(lockTime)
    TAVREL_COMPARE_FIELD(lockTimeout)
    TAVREL_COMPARE_FIELD(lockToken)
    TAVREL_COMPARE_FIELD(isLivePhoto)
    TAVREL_COMPARE_FIELD(livePhotoFile)
#undef TAVREL_COMPARE_FIELD
    return true;
}

// Builds the expected permissions from letters. KeepServerLetters leaves "M" as written, so the
// expectation does not go through the mount rewriting that some rows test.
RemotePermissions permissions(const char *letters)
{
    return RemotePermissions::fromServerString(QString::fromLatin1(letters),
                                               RemotePermissions::KeepServerLetters);
}

// The LL suffix makes the whole product 64 bits wide. The value is 5368709120; cut to 32 bits it
// would become 1073741824, so a narrowing on the way shows up as a wrong size.
constexpr qint64 fiveGiB = 5LL * 1024 * 1024 * 1024;

} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data supplies the rows for
// the slot of the same name. The class has no fields, so nothing carries over from one test to the
// next.
class TestRemoteDiscovery : public QObject
{
    Q_OBJECT

private slots:
    // One expected entry, e, is reused for all rows. "e = {}" returns it to the defaults, while a
    // row without that line builds on the entry of the row before, so inserting or moving a row
    // can change what its neighbours expect.
    void testPropertyMapToRemoteInfo_data()
    {
        QTest::addColumn<Properties>("properties");
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<RemoteInfo>("expected");

        // The algorithm travels as int. Qt Test checks that a streamed value has exactly the
        // column's type, so the enum values are first stored in int constants.
        const int keep = RemotePermissions::KeepServerLetters;
        const int derive = RemotePermissions::DeriveInsideMount;
        RemoteInfo e;

        e = {};
        e.isDirectory = true;
        QTest::newRow("collection")
            << Properties{{"resourcetype", "<collection></collection>"}} << keep << e;
        e = {};
        QTest::newRow("file resource type") << Properties{{"resourcetype", ""}} << keep << e;

        // The date is well formed but amounts to 0 seconds, and the entry is expected to stay at
        // its defaults.
        e = {};
        QTest::newRow("epoch is no time")
            << Properties{{"getlastmodified", "Thu, 01 Jan 1970 00:00:00 GMT"}} << keep << e;
        // Wed, 10 Jan 2024 08:00:00 GMT in seconds since the epoch.
        e.modtime = 1704873600;
        QTest::newRow("server date")
            << Properties{{"getlastmodified", "Wed, 10 Jan 2024 08:00:00 GMT"}} << keep << e;
        // Shared by this row and the next: text that is no date and a date before 1970 both leave
        // the modification time at its default.
        e = {};
        QTest::newRow("date not parsed")
            << Properties{{"getlastmodified", "yesterday"}} << keep << e;
        // This date parses, but to -252460800 seconds, so a check for parse failure alone would
        // not be enough.
        QTest::newRow("date before the epoch")
            << Properties{{"getlastmodified", "Mon, 01 Jan 1962 00:00:00 GMT"}} << keep << e;

        e = {};
        e.size = 4096;
        QTest::newRow("file length") << Properties{{"getcontentlength", "4096"}} << keep << e;
        // Sent as the text "5368709120", which has to be read as a 64-bit number.
        e.size = fiveGiB;
        QTest::newRow("length over 4 GiB")
            << Properties{{"getcontentlength", QString::number(fiveGiB)}} << keep << e;
        // Neither a negative length nor one that is not a number may reach the size field; both
        // leave the default.
        e = {};
        QTest::newRow("negative length") << Properties{{"getcontentlength", "-5"}} << keep << e;
        QTest::newRow("length in letters") << Properties{{"getcontentlength", "many"}} << keep << e;

        // The quotes and the "-gzip" suffix are both removed. The two rows expect the same "abc",
        // so a compressed reply does not make an unchanged file look changed.
        e = {};
        e.etag = "abc";
        QTest::newRow("compressed etag") << Properties{{"getetag", "\"abc-gzip\""}} << keep << e;
        QTest::newRow("quoted etag") << Properties{{"getetag", "\"abc\""}} << keep << e;

        // Both "id" and "fileid" are sent, and the entry has to take the value of "id", not 42.
        e = {};
        e.fileId = "00000042tvinst01";
        e.directDownloadUrl = QStringLiteral("https://cdn.invalid/f");
        e.directDownloadCookies = QStringLiteral("c=1");
        QTest::newRow("ids and direct download")
            << Properties{{"id", "00000042tvinst01"},
                          {"fileid", "42"},
                          {"downloadURL", "https://cdn.invalid/f"},
                          {"dDC", "c=1"}}
            << keep << e;

        // One checksum element carries several values separated by a space. SHA1 is chosen over
        // MD5 although MD5 comes first.
        e = {};
        e.checksumHeader = "SHA1:5d41";
        QTest::newRow("best checksum")
            << Properties{{"checksums", "<checksum>MD5:aaaa SHA1:5d41</checksum>"}} << keep << e;

        // A non-empty share type list does two things: it adds "S" to the letters the server sent,
        // turning WDNVR into WDNVRS, and it sets sharedByMe.
        e = {};
        e.remotePerm = permissions("WDNVRS");
        e.sharedByMe = true;
        QTest::newRow("share types after permissions")
            << Properties{{"permissions", "WDNVR"}, {"share-types", "<share-type>0</share-type>"}}
            << keep << e;
        // Without permissions there is nothing to add "S" to. The entry stays at its defaults,
        // with sharedByMe unset and the permissions still null.
        e = {};
        QTest::newRow("share types without permissions")
            << Properties{{"share-types", "<share-type>0</share-type>"}} << keep << e;
        // The property is present but empty, which means not shared: the letters pass through
        // without "S".
        e.remotePerm = permissions("WDNVR");
        QTest::newRow("no share types")
            << Properties{{"permissions", "WDNVR"}, {"share-types", ""}} << keep << e;

        e = {};
        e.remotePerm = permissions("RM");
        QTest::newRow("mount letters kept") << Properties{{"permissions", "RM"}} << keep << e;
        // With DeriveInsideMount, "M" becomes "m" when the server says that the entry is not the
        // mount root itself.
        e.remotePerm = permissions("Rm");
        QTest::newRow("inside a mount derived")
            << Properties{{"permissions", "RM"}, {"is-mount-root", "false"}} << derive << e;
        // The same algorithm leaves "M" alone on the mount root, so the outcome depends on the
        // property and not on the algorithm alone.
        e.remotePerm = permissions("RM");
        QTest::newRow("mount root derived")
            << Properties{{"permissions", "RM"}, {"is-mount-root", "true"}} << derive << e;

        e = {};
        e.isE2eEncrypted = true;
        QTest::newRow("encrypted") << Properties{{"is-encrypted", "1"}} << keep << e;
        // The property being present is not enough; "0" has to leave the flag unset.
        e = {};
        QTest::newRow("not encrypted") << Properties{{"is-encrypted", "0"}} << keep << e;

        e = {};
        e.locked = SyncFileItem::LockedItem;
        e.lockOwnerDisplayName = QStringLiteral("Alice A.");
        e.lockOwnerId = QStringLiteral("alice");
        e.lockOwnerType = 2;
        e.lockEditorApp = QStringLiteral("office");
        e.lockTime = 1700000000;
        e.lockTimeout = 1800;
        e.lockToken = QStringLiteral("tok");
        QTest::newRow("lock") << Properties{{"lock", "1"},
                                            {"lock-owner-displayname", "Alice A."},
                                            {"lock-owner", "alice"},
                                            {"lock-owner-type", "2"},
                                            {"lock-owner-editor", "office"},
                                            {"lock-time", "1700000000"},
                                            {"lock-timeout", "1800"},
                                            {"lock-token", "tok"}}
                              << keep << e;
        // A "lock" value other than "1" does not count as locked. The owner type and timeout are
        // not numbers, and the time of -1 is one but is negative; all of them leave the defaults.
        e = {};
        QTest::newRow("lock numbers not parsed") << Properties{{"lock", "2"},
                                                               {"lock-owner-type", "app"},
                                                               {"lock-time", "-1"},
                                                               {"lock-timeout", "soon"}}
                                                 << keep << e;

        // A single property sets both the flag and the name of the companion file.
        e = {};
        e.isLivePhoto = true;
        e.livePhotoFile = QStringLiteral("IMG_0001.MOV");
        QTest::newRow("live photo")
            << Properties{{"metadata-files-live-photo", "IMG_0001.MOV"}} << keep << e;

        // Folder sizes in 64 bits: 2 GiB and more is a common folder size.
        e = {};
        e.isDirectory = true;
        // 2147483647 is the largest signed 32-bit value, the last one a 32-bit field could still
        // hold.
        e.sizeOfFolder = 2147483647;
        QTest::newRow("folder size")
            << Properties{{"resourcetype", "<collection></collection>"}, {"size", "2147483647"}}
            << keep << e;
        // Read into a signed 32-bit integer, 3000000000 would wrap to -1294967296.
        e.sizeOfFolder = 3000000000;
        QTest::newRow("folder size over 2 GiB")
            << Properties{{"resourcetype", "<collection></collection>"}, {"size", "3000000000"}}
            << keep << e;
        // A folder size that is not a number gives 0 and leaves the entry a directory.
        e.sizeOfFolder = 0;
        QTest::newRow("folder size not parsed")
            << Properties{{"resourcetype", "<collection></collection>"}, {"size", "big"}} << keep
            << e;
        // Without the collection type the entry is a file, and "size" touches neither size nor
        // sizeOfFolder. A file's length comes from getcontentlength.
        e = {};
        QTest::newRow("file size property ignored") << Properties{{"size", "12"}} << keep << e;
    }

    void testPropertyMapToRemoteInfo()
    {
        QFETCH(Properties, properties);
        QFETCH(int, algorithm);
        QFETCH(RemoteInfo, expected);

        // Starts from the defaults, so a field that the properties do not mention has to compare
        // equal to the untouched one in the expected entry.
        RemoteInfo actual;
        propertyMapToRemoteInfo(
            properties, static_cast<RemotePermissions::MountedPermissionAlgorithm>(algorithm),
            actual);
        QVERIFY(sameRemoteInfo(actual, expected));
    }

    // The locking column switches a capability and the version column switches shares and mount
    // roots, so both the request and the entries differ from row to row.
    void testListing_data()
    {
        QTest::addColumn<bool>("locking");
        QTest::addColumn<QString>("serverVersion");
        QTest::newRow("plain") << false << QStringLiteral("30.0.0");
        QTest::newRow("locks and shares") << true << QStringLiteral("30.0.0");
        QTest::newRow("old server") << false << QStringLiteral("9.1.0");
    }

    // Fills a server tree, lists one folder over HTTP, then checks three things in turn: the
    // signals, the parsed entries, and the request the server received.
    void testListing()
    {
        QFETCH(bool, locking);
        QFETCH(QString, serverVersion);

        LoopbackAccount server;
        ServerTree &tree = server.handler().tree();
        tree.setDataFingerprint("fp-1");
        // The references to the items are used again after further inserts and after the listing,
        // so the tree has to keep its items in place.
        ServerItem &folder = tree.mkdir(QStringLiteral("A"), 1704873600);
        folder.permissions = QStringLiteral("RDNVCK");
        ServerItem &file = tree.insertFile(QStringLiteral("A/doc.txt"), "hello", 1704873600);
        file.checksums = "SHA1:aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d";
        file.shareTypes = {0};
        // The file is locked on the server in all rows. Whether the client learns of it depends
        // only on the locking capability set below.
        file.lock.locked = true;
        file.lock.owner = QStringLiteral("bob");
        file.lock.ownerDisplayName = QStringLiteral("Bob");
        file.lock.time = 1700000000;
        file.lock.timeout = 1800;
        file.livePhoto = QStringLiteral("doc.mov");
        file.downloadUrl = QStringLiteral("https://cdn.invalid/doc");
        file.downloadCookies = QStringLiteral("token=1");
        // The folder's total is the 300 bytes of its one file. That file is two levels below "A"
        // and so must not appear in the listing itself.
        ServerItem &sub = tree.mkdir(QStringLiteral("A/sub"));
        tree.insertFile(QStringLiteral("A/sub/inner.bin"), 300);
        // Below a mount point: the server marks it "M" although it is not the mount root.
        ServerItem &mounted = tree.mkdir(QStringLiteral("A/mounted"));
        mounted.permissions = QStringLiteral("RM");
        mounted.mountRoot = false;

        // Version and capabilities have to be set before the listing starts, because the
        // properties requested depend on them.
        server.account()->setServerVersion(serverVersion);
        if (locking) {
            server.account()->setCapabilities(
                {{QStringLiteral("files"), QVariantMap{{QStringLiteral("locking"), "1.0"}}}});
        }

        const Listing listing = list(server.account(), QStringLiteral("A"));
        // Each signal comes exactly once and finished comes last, so a receiver already knows the
        // folder's permissions and etag when the entries arrive.
        QCOMPARE(listing.events, QStringList({"permissions", "etag", "finished"}));
        QVERIFY(listing.result && listing.result->isValid());
        QCOMPARE(listing.folderPermissions.constFirst().toString(),
                 permissions("RDNVCK").toString());
        QCOMPARE(listing.etag, tree.find(QStringLiteral("A"))->etag);
        QVERIFY(listing.etagTime.isValid());
        // The time belongs to the reply, not to the folder: the folder's own modification time,
        // 1704873600, lies far outside this window of 60 seconds.
        QVERIFY(qAbs(listing.etagTime.secsTo(QDateTime::currentDateTimeUtc())) < 60);

        // doc.txt, sub and mounted. The reply's entry for "A" itself is not counted as a child.
        QCOMPARE(listing.entries().size(), 3);
        const RemoteInfo *doc = listing.entry(QStringLiteral("doc.txt"));
        QVERIFY(doc);
        QCOMPARE(doc->etag, file.etag);
        QCOMPARE(doc->fileId, file.id);
        QCOMPARE(doc->size, qint64(5));
        QCOMPARE(doc->modtime, qint64(1704873600));
        QCOMPARE(doc->checksumHeader, file.checksums);
        QVERIFY(!doc->isDirectory);
        QVERIFY(doc->isLivePhoto);
        QCOMPARE(doc->livePhotoFile, QStringLiteral("doc.mov"));
        // True for the two 30.0.0 rows and false for 9.1.0. It decides the share checks and also
        // the mount letter further down.
        const bool shares = serverVersion.startsWith(QLatin1String("30"));
        QCOMPARE(doc->sharedByMe, shares);
        QCOMPARE(doc->remotePerm.hasPermission(RemotePermissions::Shared), shares);
        // Without the capability the lock is not requested, so the entry reports unlocked although
        // the server holds a lock.
        QCOMPARE(doc->locked, locking ? SyncFileItem::LockedItem : SyncFileItem::UnlockedItem);
        QCOMPARE(doc->lockOwnerId, locking ? QStringLiteral("bob") : QString());
        QCOMPARE(doc->lockTimeout, qint64(locking ? 1800 : 0));

        QCOMPARE(doc->directDownloadUrl, file.downloadUrl);
        QCOMPARE(doc->directDownloadCookies, file.downloadCookies);

        // Servers that report mount roots have "M" corrected to "m" below the root.
        const RemoteInfo *mountedInfo = listing.entry(QStringLiteral("mounted"));
        QVERIFY(mountedInfo);
        QCOMPARE(mountedInfo->remotePerm.toString(), permissions(shares ? "Rm" : "RM").toString());

        const RemoteInfo *subInfo = listing.entry(QStringLiteral("sub"));
        QVERIFY(subInfo);
        QVERIFY(subInfo->isDirectory);
        // A folder has size 0 as an entry; the total of its contents goes into sizeOfFolder.
        QCOMPARE(subInfo->size, qint64(0));
        QCOMPARE(subInfo->sizeOfFolder, qint64(300));
        QCOMPARE(subInfo->etag, sub.etag);

        // One PROPFIND of depth 1 with the properties in the listing's order; the
        // fingerprint belongs to the root's listing only.
        const auto requests = server.handler().requests("PROPFIND");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(headerValue(requests.first().headers, "Depth"), QByteArray("1"));
        const QByteArray body = requests.first().body;
        // Entries ending in a space are matched only up to the end of the element name, leaving
        // open what follows it in the tag.
        const QByteArrayList order = {"<d:resourcetype />",
                                      "<d:getlastmodified />",
                                      "<d:getcontentlength />",
                                      "<d:getetag />",
                                      "<tl:size />",
                                      "<tl:id />",
                                      "<tl:fileid />",
                                      "<tl:downloadURL />",
                                      "<tl:dDC />",
                                      "<tl:permissions />",
                                      "<tl:checksums />",
                                      "<is-encrypted ",
                                      "<metadata-files-live-photo "};
        // Each search begins where the last property was found. A property placed too early is
        // therefore not found, indexOf gives -1, and the failure names it.
        qsizetype at = 0;
        for (const auto &property : order) {
            const auto found = body.indexOf(property, at);
            QVERIFY2(found > 0, property.constData());
            at = found;
        }
        // The server does have a fingerprint, "fp-1", so its absence here comes from this not
        // being the root folder.
        QVERIFY(!body.contains("data-fingerprint"));
        QCOMPARE(body.contains("<tl:share-types />"), shares);
        QCOMPARE(body.contains("<lock-token "), locking);
        // Checked in all rows, so the mount root is requested from the old server too; there only
        // the rewriting of "M" is left out. A missing element gives -1 and fails as well.
        QVERIFY(body.indexOf("<is-mount-root ") > body.lastIndexOf("<tl:"));
        QVERIFY(body.trimmed().endsWith("</d:propfind>"));
    }

    void testRootFingerprint_data()
    {
        QTest::addColumn<QByteArray>("fingerprint");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("set") << QByteArray("fp-1") << QByteArray("fp-1");
        // An empty fingerprint arrives as the text "[empty]", which keeps it apart from the
        // variable in the test that was never written.
        QTest::newRow("empty") << QByteArray() << QByteArray("[empty]");
    }

    void testRootFingerprint()
    {
        QFETCH(QByteArray, fingerprint);
        QFETCH(QByteArray, expected);

        LoopbackAccount server;
        server.handler().tree().setDataFingerprint(fingerprint);
        server.handler().tree().insertFile(QStringLiteral("a.txt"), "a");

        QByteArray seen;
        // An empty path stands for the sync root itself.
        auto *job
            = new DiscoverySingleDirectoryJob(server.account(), QString(), QStringLiteral("/"), {});
        job->setIsRootFolder(true);
        // The fingerprint is read while finished is being delivered, because the job is gone by
        // the time the wait below returns.
        connect(job, &DiscoverySingleDirectoryJob::finished, this,
                [&seen, job] { seen = job->_dataFingerprint; });
        // Created before start(), so the job's end cannot slip past the wait.
        QSignalSpy destroyed(job, &QObject::destroyed);
        job->start();
        QVERIFY(destroyed.wait(10000));
        QCOMPARE(seen, expected);
        QVERIFY(
            server.handler().requests("PROPFIND").first().body.contains("<tl:data-fingerprint />"));
    }

    // A sync root below the user's files root lists that folder.
    void testRemoteRootBelowFilesRoot()
    {
        LoopbackAccount server;
        server.handler().tree().insertFile(QStringLiteral("Photos/2024/a.jpg"), "jpg");
        // The path is relative to the remote root: "2024" below "/Photos/" has to be requested as
        // Photos/2024, as the last check confirms.
        const Listing listing
            = list(server.account(), QStringLiteral("2024"), false, QStringLiteral("/Photos/"));
        QVERIFY(listing.result && listing.result->isValid());
        QCOMPARE(listing.entries().size(), 1);
        QCOMPARE(listing.entries().first().name, QStringLiteral("a.jpg"));
        QCOMPARE(server.handler().requests("PROPFIND").first().path,
                 server.handler().davPath(QStringLiteral("Photos/2024")));
    }

    // An empty folder is a success with no entries, not an error. The reply still holds the
    // folder's own entry, which supplies the permissions and the etag.
    void testOnlyTheFolderItself()
    {
        LoopbackAccount server;
        const ServerItem &empty = server.handler().tree().mkdir(QStringLiteral("empty"));
        const Listing listing = list(server.account(), QStringLiteral("empty"));
        QCOMPARE(listing.events, QStringList({"permissions", "etag", "finished"}));
        QVERIFY(listing.result && listing.result->isValid());
        QVERIFY(listing.entries().isEmpty());
        QCOMPARE(listing.etag, empty.etag);
    }

    // The folder's own entry is told from its children by its path, wherever the server
    // puts it; the listing of a folder that lacks it is refused.
    void testFolderEntryFoundByItsPath_data()
    {
        QTest::addColumn<DavFaults::Fault>("fault");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("folder entry last")
            << DavFaults::Fault::FolderEntryLast << QString() << true;
        // The path lies two levels below "A". The listing is accepted, but the entry is dropped:
        // deeper.txt is not among the expected names.
        QTest::newRow("entry below a child")
            << DavFaults::Fault::ForeignHref
            << QStringLiteral("/remote.php/dav/files/admin/A/sub/deeper.txt") << true;
        QTest::newRow("folder entry missing")
            << DavFaults::Fault::FolderEntryMissing << QString() << false;
    }

    void testFolderEntryFoundByItsPath()
    {
        QFETCH(DavFaults::Fault, fault);
        QFETCH(QString, detail);
        QFETCH(bool, accepted);

        LoopbackAccount server;
        ServerTree &tree = server.handler().tree();
        tree.mkdir(QStringLiteral("A")).permissions = QStringLiteral("RDNVCK");
        // The letters differ from the folder's own RDNVCK. If the first entry of the reply were
        // taken for the folder, the permission check at the end would see RDNVW and fail.
        tree.insertFile(QStringLiteral("A/first.txt"), "1").permissions = QStringLiteral("RDNVW");
        tree.insertFile(QStringLiteral("A/second.txt"), "2");
        tree.mkdir(QStringLiteral("A/sub"));
        DavFaults::injectPropfindFault(server.handler(), QStringLiteral("A"), fault, detail);

        const Listing listing = list(server.account(), QStringLiteral("A"));
        QVERIFY(listing.result);
        if (!accepted) {
            QVERIFY(!listing.result->isValid());
            // The HTTP request itself succeeded, so there is no status to report and the code is
            // 0; only the message tells the cause.
            QCOMPARE(listing.result->error().code, 0);
            QCOMPARE(listing.result->error().message,
                     QStringLiteral("The server's listing of \"/A\" does not hold the folder "
                                    "itself."));
            // A refused listing must not hand out another entry's permissions as those of the
            // folder.
            QVERIFY(listing.folderPermissions.isEmpty());
            return;
        }
        QVERIFY(listing.result->isValid());
        QStringList names;
        for (const auto &entry : listing.entries())
            names.append(entry.name);
        // The order of entries is not under test, and the fault rows change it, so the names are
        // sorted before they are compared.
        names.sort();
        QCOMPARE(names, QStringList({"first.txt", "second.txt", "sub"}));
        QCOMPARE(listing.folderPermissions.size(), 1);
        QCOMPARE(listing.folderPermissions.constFirst().toString(),
                 permissions("RDNVCK").toString());
        QCOMPARE(listing.etag, tree.find(QStringLiteral("A"))->etag);
    }

    void testFilesOverFourGiB()
    {
        LoopbackAccount server;
        ServerTree &tree = server.handler().tree();
        tree.insertFile(QStringLiteral("big/disk.img"), "x");
        tree.insertFile(QStringLiteral("big/small.txt"), "12345");
        // Makes the server report 5 GiB for a file that holds one byte, so no such amount of data
        // has to be stored.
        declareFileSize(tree, QStringLiteral("big/disk.img"), fiveGiB);

        const Listing inside = list(server.account(), QStringLiteral("big"));
        QVERIFY(inside.result && inside.result->isValid());
        QCOMPARE(inside.entry(QStringLiteral("disk.img"))->size, fiveGiB);
        QCOMPARE(inside.entry(QStringLiteral("small.txt"))->size, qint64(5));

        // Lists the parent, where "big" is an entry itself and shows the total of its files:
        // 5368709120 + 5 = 5368709125.
        const Listing above = list(server.account(), QString(), true);
        QVERIFY(above.result && above.result->isValid());
        QCOMPARE(above.entry(QStringLiteral("big"))->sizeOfFolder, fiveGiB + 5);
    }

    // Properties the server does not send leave their fields at the defaults; the listing
    // goes on.
    void testMissingProperty_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::newRow("length") << QStringLiteral("getcontentlength");
        QTest::newRow("etag") << QStringLiteral("getetag");
        // Permissions and id are named through tlProperty(), unlike the two plain names above. The
        // test recognises them by their ending.
        QTest::newRow("permissions") << QString::fromLatin1(WebDav::tlProperty("permissions"));
        QTest::newRow("id") << QString::fromLatin1(WebDav::tlProperty("id"));
    }

    void testMissingProperty()
    {
        QFETCH(QString, missing);

        LoopbackAccount server;
        ServerTree &tree = server.handler().tree();
        tree.insertFile(QStringLiteral("A/f.txt"), "abc");
        tree.mkdir(QStringLiteral("A/d"));
        DavFaults::injectPropfindFault(server.handler(), QStringLiteral("A"),
                                       DavFaults::Fault::MissingProperty, missing);

        const Listing listing = list(server.account(), QStringLiteral("A"));
        QVERIFY(listing.result && listing.result->isValid());
        const RemoteInfo *f = listing.entry(QStringLiteral("f.txt"));
        const RemoteInfo *d = listing.entry(QStringLiteral("d"));
        QVERIFY(f && d);

        const bool noLength = missing == QLatin1String("getcontentlength");
        const bool noEtag = missing == QLatin1String("getetag");
        // The colon belongs to the pattern: ":id" matches the id property but not a name such as
        // "fileid".
        const bool noPermissions = missing.endsWith(QLatin1String(":permissions"));
        const bool noId = missing.endsWith(QLatin1String(":id"));

        // A file without a length keeps the listing's -1; folders always count 0.
        QCOMPARE(f->size, noLength ? qint64(-1) : qint64(3));
        QCOMPARE(d->size, qint64(0));
        QCOMPARE(f->etag, noEtag ? QByteArray() : tree.find(QStringLiteral("A/f.txt"))->etag);
        // The missing etag affects the folder's own entry as well as its children, but the listing
        // stays valid.
        QCOMPARE(listing.etag, noEtag ? QByteArray() : tree.find(QStringLiteral("A"))->etag);
        QCOMPARE(f->remotePerm.isNull(), noPermissions);
        // Without permissions for the folder the signal is not sent at all, rather than sent with
        // a null value.
        QCOMPARE(listing.folderPermissions.isEmpty(), noPermissions);
        QCOMPARE(f->fileId.isEmpty(), noId);
    }

    void testErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("expectedCode");
        QTest::addColumn<QString>("expectedMessage");
        QTest::addColumn<bool>("termsOfService");

        const QString notXml = QStringLiteral("Server error: PROPFIND reply is not XML formatted!");
        // The reply has the right type and is well formed but holds no entries. It is refused with
        // code 0, whereas the two rows below, refused for their content type, keep the HTTP status
        // 207 as the code.
        QTest::newRow("success without entries")
            << 207 << QByteArray("<?xml version=\"1.0\"?>\n<d:multistatus xmlns:d=\"DAV:\"/>\n")
            << QByteArray("application/xml; charset=utf-8") << 0 << notXml << false;
        QTest::newRow("not XML") << 207 << QByteArray("<html><body>Welcome</body></html>")
                                 << QByteArray("text/html") << 207 << notXml << false;
        // The same body as in the first row. Only the charset is missing from the content type,
        // and that alone changes the code from 0 to 207.
        QTest::newRow("xml without charset")
            << 207 << QByteArray("<?xml version=\"1.0\"?>\n<d:multistatus xmlns:d=\"DAV:\"/>\n")
            << QByteArray("application/xml") << 207 << notXml << false;
        // An empty expected message means that some text is required but its wording is left open.
        // Only this status is expected to ask for a check of the terms of service.
        QTest::newRow("forbidden")
            << 403 << QByteArray() << QByteArray() << 403 << QString() << true;
        QTest::newRow("not found")
            << 404 << QByteArray() << QByteArray() << 404 << QString() << false;
        QTest::newRow("maintenance")
            << 503 << QByteArray() << QByteArray() << 503 << QString() << false;
    }

    void testErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, expectedCode);
        QFETCH(QString, expectedMessage);
        QFETCH(bool, termsOfService);

        LoopbackAccount server;
        server.handler().tree().mkdir(QStringLiteral("A"));
        HeaderList headers;
        if (!contentType.isEmpty())
            headers.append({"Content-Type", contentType});
        server.handler().injectError("PROPFIND", server.handler().davPath(QStringLiteral("A")),
                                     status, body, headers);
        // Has to exist before the listing starts, as the signal is sent while the error is
        // handled.
        QSignalSpy terms(server.account().data(), &Account::termsOfServiceNeedToBeChecked);

        const Listing listing = list(server.account(), QStringLiteral("A"));
        // An error sends neither permissions nor an etag first, so a receiver cannot store an etag
        // for a folder it failed to read.
        QCOMPARE(listing.events, QStringList({"finished"}));
        QVERIFY(listing.result && !listing.result->isValid());
        QCOMPARE(listing.result->error().code, expectedCode);
        if (expectedMessage.isEmpty())
            QVERIFY(!listing.result->error().message.isEmpty());
        else
            QCOMPARE(listing.result->error().message, expectedMessage);
        QCOMPARE(terms.size(), termsOfService ? 1 : 0);
    }

    // No HTTP reply ever arrives, so the error carries code 0 instead of a status. The result
    // still has to be delivered.
    void testConnectionRefused()
    {
        const Listing listing = list(LoopbackAccount::unreachableAccount(), QStringLiteral("A"));
        QVERIFY(listing.result && !listing.result->isValid());
        QCOMPARE(listing.result->error().code, 0);
    }

    // The directory job aborts the server listing when the local one fails for good.
    void testAbort()
    {
        LoopbackAccount server;
        server.handler().tree().mkdir(QStringLiteral("A"));
        // The reply is held back for 5 seconds, while the wait after the abort allows only 3.
        // Passing therefore shows that the abort ended the job and not the late reply.
        server.handler().injectDelay("PROPFIND", server.handler().davPath(QStringLiteral("A")),
                                     5000);
        Listing listing;
        auto *job = new DiscoverySingleDirectoryJob(server.account(), QStringLiteral("A"),
                                                    QStringLiteral("/"), {});
        observe(job, listing);
        job->start();
        // Waits until the server has the request, so that the abort meets a request in flight and
        // not one that was never sent.
        QTRY_VERIFY(!server.handler().requests("PROPFIND").isEmpty());
        job->abort();
        QTRY_VERIFY_WITH_TIMEOUT(listing.jobDestroyed, 3000);
        // An aborted job still reports, exactly once and with an error, so whoever waits for
        // finished is not left hanging.
        QCOMPARE(listing.events, QStringList({"finished"}));
        QCOMPARE(listing.result->error().code, 0);
    }

    // Whoever receives the result may delete the job's creator, and the job with it.
    void testReceiverDeletesTheCreator()
    {
        LoopbackAccount server;
        server.handler().tree().insertFile(QStringLiteral("A/f.txt"), "f");
        auto *creator = new QObject;
        QPointer<QObject> creatorGuard(creator);
        // The creator is the job's parent, so deleting it deletes the job too.
        auto *job = new DiscoverySingleDirectoryJob(server.account(), QStringLiteral("A"),
                                                    QStringLiteral("/"), {}, creator);
        QPointer<DiscoverySingleDirectoryJob> jobGuard(job);
        int results = 0;
        // The job is destroyed while it is still emitting finished. After that emit it must not
        // touch its own members, or this test reads freed memory.
        connect(job, &DiscoverySingleDirectoryJob::finished, creator, [&results, creator] {
            ++results;
            delete creator;
        });
        job->start();
        QTRY_VERIFY_WITH_TIMEOUT(!creatorGuard, 10000);
        // Checked with no further event processing: the job went together with its parent, not
        // through a later deletion of its own.
        QVERIFY(!jobGuard);
        // Gives events still queued a chance to run, so that a second result or a late access to
        // the deleted job would come to light.
        QTest::qWait(50);
        QCOMPARE(results, 1);
    }

    // An encrypted folder is read only with its metadata, which an account without keys
    // cannot open: it ends as an error, never as a listing under the names the server stores.
    void testEncryptedFolder_data()
    {
        QTest::addColumn<bool>("serverEncrypts");
        QTest::newRow("server with end-to-end encryption") << true;
        QTest::newRow("server without") << false;
    }

    void testEncryptedFolder()
    {
        QFETCH(bool, serverEncrypts);

        LoopbackAccount server;
        ServerTree &tree = server.handler().tree();
        tree.mkdir(QStringLiteral("secret")).encrypted = true;
        tree.insertFile(QStringLiteral("secret/4d1b0f"), "cipher").encrypted = true;
        if (serverEncrypts) {
            server.account()->setCapabilities(
                {{QStringLiteral("end-to-end-encryption"),
                  QVariantMap{{QStringLiteral("enabled"), true},
                              {QStringLiteral("api-version"), QStringLiteral("2.0")}}}});
            // Makes sure the capabilities were understood; otherwise this row would quietly test
            // the same case as the other one.
            QVERIFY(server.account()->capabilities().clientSideEncryptionAvailable());
        }

        EncryptionStatusEnums::ItemEncryptionStatus status{};
        // The encrypted top folder is given with a leading slash, while the path to list has none.
        auto *job
            = new DiscoverySingleDirectoryJob(server.account(), QStringLiteral("secret"),
                                              QStringLiteral("/"), {QStringLiteral("/secret")});
        Listing listing;
        observe(job, listing);
        // encryptionStatus() has to be asked during finished, since the job no longer exists once
        // the wait is over.
        connect(job, &DiscoverySingleDirectoryJob::finished, this,
                [&status, job] { status = job->encryptionStatus(); });
        job->start();
        QTRY_VERIFY_WITH_TIMEOUT(listing.jobDestroyed, 10000);

        QCOMPARE(status, EncryptionStatusEnums::ItemEncryptionStatus::Encrypted);
        // The same in both rows: the folder's permissions and etag are reported even when the
        // listing then ends in an error.
        QCOMPARE(listing.events, QStringList({"permissions", "etag", "finished"}));
        if (serverEncrypts) {
            QVERIFY(listing.result && !listing.result->isValid());
            // A code of its own lets a caller tell missing keys from network and HTTP errors, and
            // the message names the folder.
            QCOMPARE(listing.result->error().code,
                     DiscoverySingleDirectoryJob::encryptionKeysMissingCode);
            QVERIFY(listing.result->error().message.contains(QLatin1String("/secret")));
        } else {
            // When the server does not offer encryption, the listing succeeds. The file appears
            // under its stored name, and isE2eEncrypted marks it as encrypted.
            QVERIFY(listing.result && listing.result->isValid());
            QCOMPARE(listing.entries().size(), 1);
            QCOMPARE(listing.entries().first().name, QStringLiteral("4d1b0f"));
            QVERIFY(listing.entries().first().isE2eEncrypted);
        }
    }
};

// Runs the tests with a QCoreApplication, which provides the event loop without needing a display.
// The moc output is included below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestRemoteDiscovery)
#include "testremotediscovery.moc"
