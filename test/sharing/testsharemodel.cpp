// The share list of one local file or folder, in process against the test server's
// file-sharing app, under a model tester: what a load finds (the folder, the server path, the
// kind of item and whether it may be shared, the private link, who shared it with the user and
// until when), the rows with their texts, icons and roles, the client's own rows, and every
// edit end to end with what the server holds read back after each step; the in-progress flags
// after refusals, the passwords the model keeps and forgets, and the dates it sends.

#include "accounts/ocsconstants.h"
#include "e2eeservice.h"
#include "encryption/clientsideencryption.h"
#include "filedetails/sharemodel.h"
#include "folders/folder.h"
#include "propagation/encryptfolderjob.h"
#include "sharing/linkshare.h"
#include "sharing/usergroupshare.h"
#include "sharingfixture.h"
#include "testutils.h"
#include "webdavnamespaces.h"

#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>
#include <QUuid>

using namespace ZAV;
using FakeServer::SharingService;
using Status = EncryptionStatusEnums::JournalDbEncryptionStatus;

namespace {

// Used in two ways: as a prefix it also matches the requests for a single share, whose path is
// this one plus "/" and the share's id; as an exact path it names the list itself, where new
// shares are posted. An injected error or delay for one share therefore has to append the id.
const QString sharesUrlPath = QStringLiteral("/ocs/v2.php/apps/files_sharing/api/v1/shares");

// Reads one field of a form-encoded request body by parsing the body as a URL query. FullyDecoded
// turns escapes such as "%2F" back into "/", so that a path can be compared as plain text. A name
// that is not in the body gives an empty string, not an error.
QString formValue(const FakeServer::LoggedRequest &request, const QString &name)
{
    return QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(name, QUrl::FullyDecoded);
}

// The output of an openssl command fed with input on standard input; empty on failure.
QByteArray openssl(const QStringList &arguments, const QByteArray &input = {})
{
    // The program is looked up in the PATH. A program that does not start, one that runs longer
    // than 60 seconds and one that exits with a code other than 0 give the same empty result, so a
    // caller has to check the output for emptiness before it uses it.
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    // Closing the channel gives the program its end of input. A command that reads a key from
    // /dev/stdin would otherwise wait for more until the timeout below.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// The requests that reached the server's end-to-end encryption app.
int e2eeRequestCount(FakeServer::FakeServerHandler &handler)
{
    // Counts over the whole log, whatever the verb and the answer. A caller that wants the
    // requests of one step has to clear the log just before that step.
    int count = 0;
    for (const auto &request : handler.requestLog())
        count += request.path.contains(QLatin1String("/apps/end_to_end_encryption/")) ? 1 : 0;
    return count;
}

// Whether the log holds a store of a folder's metadata before the request of that verb and
// path.
bool metadataStoredBefore(FakeServer::FakeServerHandler &handler, const QByteArray &verb,
                          const QString &path)
{
    // The log is walked in its order and the first request with the verb and the path decides.
    // With a metadata PUT followed by the share's POST the answer is true; with the POST first it
    // is false, even if a metadata store comes later. A store left in the log from an earlier step
    // would count too, so the log has to be cleared before the step under test.
    bool stored = false;
    for (const auto &request : handler.requestLog()) {
        if (request.verb == verb && request.path == path)
            return stored;
        if ((request.verb == "PUT" || request.verb == "POST")
            && request.path.contains(QLatin1String("/end_to_end_encryption/api/v2/meta-data/")))
            stored = true;
    }
    // The request never came. That is false as well, whether or not metadata was stored, so a true
    // answer proves both that the request was made and that it came second.
    return false;
}

// A clock at noon of that day, local time.
std::unique_ptr<DateTimeProvider> clockAt(const QDate &date)
{
    // At noon the local day and the UTC day are the same for offsets up to twelve hours, so a date
    // taken from this clock does not depend on the machine's zone there. testLocalCalendarDays()
    // needs the opposite and sets its own clock to 23:30.
    return std::make_unique<FixedClock>(QDateTime(date, QTime(12, 0)));
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and around each row of its data, so
// a test starts with a new server, account and sync folder and inherits no share, policy or logged
// request from the one before. A test usually puts shares on the server, loads a model for one
// path, edits through the model and then compares the server's share with the roles of the row.
class TestShareModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<SharingFixture> _fixture;

    // The reference belongs to the fixture of the running test. Tests that change the link expiry,
    // the password demands or the optional password in its policy call applyPolicy() afterwards
    // and before they load a model; testRefusedPassword() changes the minimum length without that,
    // so there the refusal comes from the server.
    SharingService &server() { return _fixture->sharing(); }

    // Puts a share on the server behind the model's back and returns its id, which is how a test
    // finds the row later. A loaded model does not hear of it, so the share has to be there before
    // the load, or the list has to be fetched again. The types are the numbers of the share API as
    // testRowTexts_data() uses them, such as 0 for a user and 3 for a link; a link has no
    // recipient, and permissions of 1 mean read only.
    QString serverShare(int type, const QString &path, const QString &shareWith = {},
                        int permissions = 1, const QString &displayName = {})
    {
        SharingService::Share share;
        share.shareType = type;
        share.path = path;
        share.shareWith = shareWith;
        share.shareWithDisplayName = displayName;
        share.permissions = permissions;
        return _fixture->addServerShare(share);
    }

    // The requests of sharing: the share API's and the property requests of items.
    QList<FakeServer::LoggedRequest> sharingRequests(const QByteArray &verb) const
    {
        QList<FakeServer::LoggedRequest> found;
        for (const auto &request : _fixture->handler().requests(verb)) {
            // Property requests are taken whatever their path, share requests by the prefix, which
            // lets the list and single shares through. Requests to other parts of the server stay
            // out, so fetching capabilities, for instance, does not disturb a count.
            if (verb == "PROPFIND" || request.path.startsWith(sharesUrlPath))
                found.append(request);
        }
        return found;
    }

    // The count is a total since the log was last cleared, in init() or by the test itself. A
    // check that nothing more was sent therefore compares with the same number again, not with 0.
    int requestCount(const QByteArray &verb) const { return int(sharingRequests(verb).size()); }

    bool noSharingRequest() const
    {
        // Looks at what has been logged up to now. A request that is still queued in the event
        // loop is not seen, which is why tests that expect silence first wait 50 ms.
        for (const char *verb : {"GET", "POST", "PUT", "DELETE", "PROPFIND"}) {
            if (requestCount(verb) > 0)
                return false;
        }
        return true;
    }

    static QVariant role(const ShareModel &model, const QString &shareId, int role)
    {
        const int row = SharingFixture::rowOf(model, shareId);
        // A missing row gives a text instead of an invalid value, because an invalid value is a
        // proper answer of some roles, PasswordRole among them, and a lost row must not pass for
        // it. As a string that is not empty it converts to true, so waiting for a flag to fall
        // does not succeed on a lost row either.
        return row < 0 ? QVariant(QStringLiteral("<no row>")) : model.index(row).data(role);
    }

private slots:
    void init()
    {
        _fixture = std::make_unique<SharingFixture>();
        // The two items most tests work on, a plain file and a plain folder. Special items, such
        // as encrypted or received ones, are added by the test that needs them.
        _fixture->addFile(QStringLiteral("doc.txt"));
        _fixture->addFolder(QStringLiteral("Folder"));
        // Has to come last: whatever the set-up requested would otherwise count in the tests that
        // compare the number of requests exactly.
        _fixture->handler().clearRequestLog();
    }

    // By now the test function has returned and its local models are gone, so the account and the
    // folder are destroyed after the models that refer to them.
    void cleanup() { _fixture.reset(); }

    // ---- loading

    // The path first, the account second: the first half warns once, the second loads; the
    // same path again changes nothing.
    void testLoadOrder()
    {
        ShareModel model;
        // The tester follows the model's signals and fails the test when they do not fit the rows,
        // for example when a row goes without being announced. It is declared after the model and
        // so is destroyed before it.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Has to be registered before the call that warns. Qt Test also fails the test when an
        // announced message does not come, so this line checks the warning as well as keeping it
        // out of the output.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral(
                "^Not updating share model data. Local path is: .* Is account state null: true")));
        model.setLocalPath(_fixture->localPath(QStringLiteral("doc.txt")));
        // With a path but no account there is nobody to ask, so the model may not have sent
        // anything yet.
        QVERIFY(noSharingRequest());
        model.setAccountState(_fixture->accountState());
        QVERIFY(SharingFixture::waitForLoad(model));
        // One load is one property request for the item and one request for its list of shares.
        // More would mean that setting the path and setting the account each started a load.
        QCOMPARE(requestCount("PROPFIND"), 1);
        QCOMPARE(requestCount("GET"), 1);
        const auto listing = sharingRequests("GET").first();
        QCOMPARE(QUrlQuery(listing.url).queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded),
                 QStringLiteral("/doc.txt"));
        model.setLocalPath(_fixture->localPath(QStringLiteral("doc.txt")));
        // Time for a request that should not come. The count of 1 below is still that of the first
        // load, so the repeated path was recognised as no change.
        QTest::qWait(50);
        QCOMPARE(requestCount("GET"), 1);
        QVERIFY(model.sharingEnabled());
        QVERIFY(model.canShare());
        QVERIFY(model.accountConnected());
    }

    void testNoShareApi()
    {
        // The server's policy alone does not reach the client; applyPolicy() has to follow before
        // the model is made, or the model would still find the share API switched on.
        server().policy().apiEnabled = false;
        _fixture->applyPolicy();
        ShareModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The account goes in first here, so that setting the path is the step that would start a
        // load. The model warns instead, sends nothing and stays without rows, even without the
        // rows of its own that a loaded plain file has.
        model.setAccountState(_fixture->accountState());
        QTest::ignoreMessage(QtWarningMsg, "Server does not support sharing");
        model.setLocalPath(_fixture->localPath(QStringLiteral("doc.txt")));
        QTest::qWait(50);
        QVERIFY(noSharingRequest());
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.sharingEnabled());
    }

    void testOutsideEveryFolder()
    {
        ShareModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setAccountState(_fixture->accountState());
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral(
                "^Could not update share model data for .* no responsible folder found")));
        // The path lies beside the sync folder, not in it. The server path is worked out from the
        // folder that holds the local path, so without such a folder there is nothing to ask the
        // server about.
        model.setLocalPath(_fixture->folders().path(QStringLiteral("elsewhere/x.txt")));
        QTest::qWait(50);
        QVERIFY(noSharingRequest());
        QCOMPARE(model.rowCount(), 0);
    }

    // A path with "./" in it is cut from its clean form.
    void testUncleanLocalPath()
    {
        auto model = std::make_unique<ShareModel>();
        QAbstractItemModelTester tester(model.get(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model->setAccountState(_fixture->accountState());
        // Both the "./" and the doubled slash at the end have to go before the folder's own path
        // is cut off. The rest is then "/Folder"; cutting the raw string would send "/./Folder//"
        // as the path of the shares.
        model->setLocalPath(_fixture->folder()->cleanPath() + QStringLiteral("/./Folder//"));
        QVERIFY(SharingFixture::waitForLoad(*model));
        const auto listing = sharingRequests("GET").first();
        QCOMPARE(QUrlQuery(listing.url).queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded),
                 QStringLiteral("/Folder"));
    }

    // A placeholder of the suffix mode is shared under the server's name, without the suffix; a
    // downloaded file whose name happens to end so keeps it.
    void testSuffixPlaceholder_data()
    {
        // Both rows use the same local name, "big.bin" plus the suffix. Just the type in the
        // journal differs, so the name by itself cannot be what decides whether the suffix is
        // dropped.
        QTest::addColumn<bool>("placeholder");
        QTest::addColumn<bool>("suffixShared"); // the server's name ends in the suffix too
        QTest::newRow("placeholder") << true << false;
        QTest::newRow("downloaded") << false << true;
    }

    void testSuffixPlaceholder()
    {
        QFETCH(bool, placeholder);
        QFETCH(bool, suffixShared);
        FolderFixture &folders = _fixture->folders();
        // A second sync folder beside the fixture's own, mapped to "/Virtual" on the server, since
        // the mode belongs to a folder and the fixture's folder is left as it is.
        Folder *folder = folders.addFolder(
            folders.definition(QStringLiteral("virtual"), QStringLiteral("VirtualLocal"),
                               QStringLiteral("/Virtual"), Vfs::WithSuffix));
        // Makes sure the mode really took effect. The placeholder row would mean nothing in a
        // folder without suffix placeholders.
        QCOMPARE(folder->vfs().mode(), Vfs::WithSuffix);
        const QString suffix = folder->vfs().fileSuffix();
        QVERIFY(!suffix.isEmpty());
        const QString localName = QStringLiteral("big.bin") + suffix;
        const QString sharedPath
            = QStringLiteral("/Virtual/") + (suffixShared ? localName : QStringLiteral("big.bin"));
        // The server's tree takes paths without a leading "/", the share API takes them with one;
        // hence the mid(1) here and in the check of the property request below.
        _fixture->handler().tree().mkdir(QStringLiteral("Virtual"));
        _fixture->handler().tree().insertFile(sharedPath.mid(1), "x");

        SyncJournalFileRecord record;
        record._path = localName.toUtf8();
        // The field under test. ItemTypeVirtualFile makes the model drop the suffix and ask for
        // "/Virtual/big.bin"; ItemTypeFile makes it keep the full local name.
        record._type = placeholder ? ItemTypeVirtualFile : ItemTypeFile;
        record._fileId = "77";
        // The "R" lets the model fetch the list at once. Without it the load would first wait for
        // the share permissions from the server, as testResharingPermission() shows.
        record._remotePerm = RemotePermissions::fromDbValue("WDNVR");
        QVERIFY(folder->journalDb()->setFileRecord(record));

        ShareModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setAccountState(_fixture->accountState());
        model.setLocalPath(folder->cleanPath() + QLatin1Char('/') + localName);
        QVERIFY(SharingFixture::waitForLoad(model));
        const auto listing = sharingRequests("GET").first();
        QCOMPARE(QUrlQuery(listing.url).queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded),
                 sharedPath);
        // The property request has to use the server's name too. If just one of the two requests
        // dropped the suffix, the model would read the properties of one item and the shares of
        // another.
        QCOMPARE(sharingRequests("PROPFIND").first().path,
                 _fixture->handler().davPath(sharedPath.mid(1)));
    }

    // Without "R" in the journal the item cannot be shared until the server's share permissions
    // say otherwise; then the share list is fetched.
    void testResharingPermission_data()
    {
        QTest::addColumn<int>("serverPermissions");
        QTest::addColumn<bool>("canShare");
        // 31 holds the sharing bit, 16; 15 is the same value without it. So the two rows differ in
        // nothing but the right to share.
        QTest::newRow("server grants sharing") << 31 << true;
        QTest::newRow("server does not") << 15 << false;
    }

    void testResharingPermission()
    {
        QFETCH(int, serverPermissions);
        QFETCH(bool, canShare);
        SharingFixture::Record record;
        // The journal's permissions without "R", which is what makes the model warn and hold the
        // list back at first.
        record.remotePermissions = QStringLiteral("WDNV");
        _fixture->addItem(QStringLiteral("received.txt"), record, serverPermissions);
        // Cleared again because adding the item comes after init() and the counts below start from
        // zero.
        _fixture->handler().clearRequestLog();

        ShareModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy permissions(&model, &ShareModel::sharePermissionsChanged);
        model.setAccountState(_fixture->accountState());
        QTest::ignoreMessage(
            QtWarningMsg, "The file cannot be shared because it does not have sharing permission.");
        model.setLocalPath(_fixture->localPath(QStringLiteral("received.txt")));
        // Checked before the event loop runs again, so this is the state the journal alone gives:
        // not shareable, and no list asked for. The property request is still out at this point
        // and may overturn it.
        QVERIFY(!model.canShare());
        QCOMPARE(requestCount("GET"), 0);
        QTRY_VERIFY(!model.fetchOngoing());
        QCOMPARE(model.canShare(), canShare);
        if (canShare) {
            QVERIFY(SharingFixture::waitForLoad(model));
            QCOMPARE(requestCount("GET"), 1);
        } else {
            QTest::qWait(50);
            QCOMPARE(requestCount("GET"), 0);
            // Without the permission no list is ever asked for, so the first fetch does not count
            // as completed, although nothing is under way any more. Waiting for a load would run
            // into its timeout here, which is why this branch waits a fixed time.
            QVERIFY(!model.hasInitialShareFetchCompleted());
        }
    }

    void testItemKinds_data()
    {
        QTest::addColumn<bool>("directory");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QByteArray>("mangledName");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("disabled");
        QTest::newRow("file") << false << Status::NotEncrypted << QByteArray()
                              << int(ShareModel::SharedItemTypeFile) << false;
        QTest::newRow("folder") << true << Status::NotEncrypted << QByteArray()
                                << int(ShareModel::SharedItemTypeFolder) << false;
        // A mangled name marks an item inside an encrypted tree; an encrypted folder with an empty
        // one is the top of its tree. That is what separates the two kinds of encrypted folder in
        // these rows, not the path: the item has the same name in all of them.
        QTest::newRow("encrypted file")
            << false << Status::EncryptedMigratedV2_0 << QByteArray("x1")
            << int(ShareModel::SharedItemTypeEncryptedFile) << true;
        QTest::newRow("encrypted sub-folder")
            << true << Status::EncryptedMigratedV2_0 << QByteArray("x2")
            << int(ShareModel::SharedItemTypeEncryptedFolder) << true;
        QTest::newRow("top-level, version 2")
            << true << Status::EncryptedMigratedV2_0 << QByteArray()
            << int(ShareModel::SharedItemTypeEncryptedTopLevelFolder) << false;
        // The kind is the same as for version 2, but sharing is disabled. A view therefore cannot
        // tell from the kind alone whether a top-level folder may be shared.
        QTest::newRow("top-level, version 1.2")
            << true << Status::EncryptedMigratedV1_2 << QByteArray()
            << int(ShareModel::SharedItemTypeEncryptedTopLevelFolder) << true;
    }

    void testItemKinds()
    {
        QFETCH(bool, directory);
        QFETCH(Status, status);
        QFETCH(QByteArray, mangledName);
        QFETCH(int, kind);
        QFETCH(bool, disabled);
        SharingFixture::Record record;
        record.directory = directory;
        record.encryption = status;
        record.mangledName = mangledName;
        _fixture->addItem(QStringLiteral("item"), record);
        const auto model = _fixture->loadedModel(QStringLiteral("item"));
        QCOMPARE(model->isShareDisabledEncryptedFolder(), disabled);
        // The kind belongs to the item, not to a share, so whichever row a view asks has to give
        // the same answer, the client's own rows included.
        for (int row = 0; row < model->rowCount(); ++row)
            QCOMPARE(model->index(row).data(ShareModel::SharedItemTypeRole).toInt(), kind);
        // Encrypted items have no internal link and no public-link placeholder.
        const bool encrypted = status != Status::NotEncrypted;
        QCOMPARE(SharingFixture::rowOf(*model, internalLinkShareId) >= 0, !encrypted);
        QCOMPARE(SharingFixture::rowOf(*model, placeholderLinkShareId) >= 0, !encrypted);
        // The expected value hangs on the kind alone, so the row for secure file drops is there
        // for the version 1.2 folder as well, although sharing it is disabled.
        QCOMPARE(SharingFixture::rowOf(*model, secureFileDropPlaceholderLinkShareId) >= 0,
                 kind == ShareModel::SharedItemTypeEncryptedTopLevelFolder);
    }

    void testPrivateLink_data()
    {
        QTest::addColumn<QString>("privateLink"); // null: the server's own
        QTest::addColumn<QString>("fileId"); // null: the server's own
        QTest::addColumn<QString>("expected"); // empty: no internal link row
        QTest::newRow("the server's private link") << QString() << QString() << "server";
        // The empty string is not null, so the test overwrites the server's private link with
        // nothing, and the model has to build the address from the file id: 123 becomes
        // ".../index.php/f/123". A null QString, as in the row above, leaves the property as the
        // server made it.
        QTest::newRow("only the file id") << ""
                                          << "123"
                                          << "http://tavrel.test/index.php/f/123";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "";
    }

    void testPrivateLink()
    {
        QFETCH(QString, privateLink);
        QFETCH(QString, fileId);
        QFETCH(QString, expected);
        FakeServer::ServerItem *item = _fixture->handler().tree().find(QStringLiteral("doc.txt"));
        const QString tl = QLatin1String(WebDav::tlNamespace);
        // Tests for null, not for empty: an empty value has to be written, since it stands for a
        // server that answers without a private link.
        if (!privateLink.isNull())
            item->properties.insert(tl + QStringLiteral(":privatelink"), privateLink);
        if (!fileId.isNull())
            item->properties.insert(tl + QStringLiteral(":fileid"), fileId);
        // The real id is not known until the item exists, so the data row holds a keyword that is
        // replaced here by the address with the item's own number.
        if (expected == QLatin1String("server"))
            expected
                = QStringLiteral("http://tavrel.test/index.php/f/") + QString::number(item->fileId);

        auto model = std::make_unique<ShareModel>();
        QAbstractItemModelTester tester(model.get(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy ready(model.get(), &ShareModel::internalLinkReady);
        model->setAccountState(_fixture->accountState());
        model->setLocalPath(_fixture->localPath(QStringLiteral("doc.txt")));
        QVERIFY(SharingFixture::waitForLoad(*model));
        const int row = SharingFixture::rowOf(*model, internalLinkShareId);
        QCOMPARE(row >= 0, !expected.isEmpty());
        // The signal and the row go together: one announcement when there is a link, none when
        // neither property gives one. The spy is attached before the path is set so that an early
        // signal is not missed.
        QCOMPARE(ready.count(), expected.isEmpty() ? 0 : 1);
        if (row >= 0) {
            const QModelIndex index = model->index(row);
            QCOMPARE(index.data(ShareModel::LinkRole).toString(), expected);
            QCOMPARE(index.data(Qt::DisplayRole).toString(), QStringLiteral("Internal link"));
            QCOMPARE(index.data(ShareModel::IconUrlRole).toString(),
                     QStringLiteral("image://svgimage-custom-color/external.svg"));
        }
    }

    // A share through which another user gave the item: no row, but who and until when.
    void testSharedWithMe_data()
    {
        QTest::addColumn<int>("daysLeft"); // below -100: no expiry
        QTest::addColumn<bool>("expires");
        QTest::addColumn<QString>("remaining");
        QTest::newRow("today") << 0 << true << "Today";
        QTest::newRow("past") << -3 << true << "Today";
        QTest::newRow("tomorrow") << 1 << true << "1 day";
        QTest::newRow("five days") << 5 << true << "5 days";
        // Without an expiry the text still reads "Today", as it does for a share that ran out
        // three days ago. The text therefore means something only when sharedWithMeExpires() is
        // true, which the column beside it checks.
        QTest::newRow("no expiry") << -1000 << false << "Today";
    }

    void testSharedWithMe()
    {
        QFETCH(int, daysLeft);
        QFETCH(bool, expires);
        QFETCH(QString, remaining);
        _fixture->handler().addUser(QStringLiteral("bob"), QStringLiteral("pw"),
                                    QStringLiteral("bob"), QStringLiteral("Bob Stone"));
        // A fixed day in the model's clock, from which the expiry is counted: with 5 days left the
        // share runs until 2030-03-15 and the text is "5 days". With the real date the result
        // would change with the day of the run.
        const QDate today(2030, 3, 10);
        SharingService::Share received;
        received.shareType = 0;
        received.owner = QStringLiteral("bob");
        received.ownerDisplayName = QStringLiteral("Bob Stone");
        // The item has two paths: the one in the owner's files and the target in the recipient's.
        // The model knows the local file as "/doc.txt", so it is the target that has to match its
        // path.
        received.path = QStringLiteral("/Bobs/doc.txt");
        received.fileTarget = QStringLiteral("/doc.txt");
        received.shareWith = QStringLiteral("admin");
        // The limit lies between the two kinds of negative number in the data: -3 is an expiry in
        // the past and is written to the share, -1000 means that no expiry is set.
        if (daysLeft > -100)
            received.expiration = today.addDays(daysLeft).toString(Qt::ISODate);
        server().addShare(received);

        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"), clockAt(today));
        QVERIFY(model->displayShareOwner());
        QCOMPARE(model->shareOwnerDisplayName(), QStringLiteral("Bob Stone"));
        QCOMPARE(model->shareOwnerAvatar(),
                 QStringLiteral("image://avatars/user-id=bob/local-account:")
                     + _fixture->account()->displayName());
        QCOMPARE(model->sharedWithMeExpires(), expires);
        QCOMPARE(model->sharedWithMeRemainingTimeString(), remaining);
        // Only the client's own rows.
        for (const QString &id : SharingFixture::shareIds(*model))
            QVERIFY2(id.startsWith(QLatin1String("__")), qPrintable(id));
    }

    // The manager's error before any list still ends the wait, and is told once.
    void testListingError()
    {
        serverShare(0, QStringLiteral("/doc.txt"), QStringLiteral("anna"));
        // The body is a well-formed answer of the share API with a message in it, so the text
        // checked below has to come from the body and not from the HTTP status 500.
        _fixture->handler().injectError(
            "GET", sharesUrlPath, 500,
            "{\"ocs\":{\"meta\":{\"statuscode\":996,\"message\":\"Broken\"},\"data\":[]}}");
        ShareModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy error(&model, &ShareModel::serverError);
        model.setAccountState(_fixture->accountState());
        model.setLocalPath(_fixture->localPath(QStringLiteral("doc.txt")));
        // A failed fetch also counts as the completed first one. If it did not, a view that waits
        // for the flag would show its progress for ever.
        QTRY_VERIFY(model.hasInitialShareFetchCompleted());
        // Room for a second report of the same failure, which the count of 1 would then reveal.
        QTest::qWait(50);
        QCOMPARE(error.count(), 1);
        QCOMPARE(error.first().at(1).toString(), QStringLiteral("Broken"));
    }

    // ---- rows

    void testRowTexts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("shareWith");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("avatar");
        const QString prefix = QStringLiteral("image://svgimage-custom-color/");
        // The columns are type, recipient, link label, text, icon and whether there is an avatar.
        // The texts begin with the same name, "Anna", so what follows it comes from the type.
        // Remote users and circles have no icon, and only a user has an avatar.
        QTest::newRow("user") << 0 << "anna"
                              << ""
                              << "Anna" << prefix + "user.svg" << true;
        QTest::newRow("group") << 1 << "staff"
                               << ""
                               << "Anna (group)" << prefix + "wizard-groupware.svg" << false;
        QTest::newRow("e-mail") << 4 << "a@b.test"
                                << ""
                                << "Anna (email)" << prefix + "email.svg" << false;
        QTest::newRow("remote") << 6 << "anna@other.test"
                                << ""
                                << "Anna (remote)"
                                << "" << false;
        QTest::newRow("circle") << 7 << "c1"
                                << ""
                                << "Anna (circle)"
                                << "" << false;
        QTest::newRow("room") << 10 << "r1"
                              << ""
                              << "Anna (conversation)" << prefix + "wizard-talk.svg" << false;
        QTest::newRow("link") << 3 << ""
                              << ""
                              << "Share link" << prefix + "public.svg" << false;
        QTest::newRow("labelled link") << 3 << ""
                                       << "Family"
                                       << "Share link (Family)" << prefix + "public.svg" << false;
    }

    void testRowTexts()
    {
        QFETCH(int, type);
        QFETCH(QString, shareWith);
        QFETCH(QString, label);
        QFETCH(QString, display);
        QFETCH(QString, icon);
        QFETCH(bool, avatar);
        SharingService::Share share;
        share.shareType = type;
        share.path = QStringLiteral("/doc.txt");
        share.shareWith = shareWith;
        // Set for links as well, where it must not show: their text is "Share link", with the
        // label in brackets if there is one.
        share.shareWithDisplayName = QStringLiteral("Anna");
        share.label = label;
        const QString id = _fixture->addServerShare(share);
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        QCOMPARE(role(*model, id, Qt::DisplayRole).toString(), display);
        QCOMPARE(role(*model, id, ShareModel::IconUrlRole).toString(), icon);
        QCOMPARE(role(*model, id, ShareModel::ShareTypeRole).toInt(), type);
        // The address of the avatar is the image provider's prefix, the server's address, the user
        // id and the size. Other types give an empty string, so a view can fall back on the icon.
        QCOMPARE(role(*model, id, ShareModel::AvatarUrlRole).toString(),
                 avatar
                     ? QStringLiteral(
                           "image://tray-image-provider/http://tavrel.test/remote.php/dav/avatars/")
                         + shareWith + QStringLiteral("/64.png")
                     : QString());
        // A link shows no placeholder beside it.
        QCOMPARE(SharingFixture::rowOf(*model, placeholderLinkShareId) >= 0, type != 3);
    }

    // A user id is one element of the avatar's path.
    void testAvatarUrlOfAnOddUserId()
    {
        // If the slashes went out unescaped, the ".." would step out of the user's element and the
        // address would name another path. Escaped, the id stays one element: "a%2F..%2Fb%20c".
        const QString id = serverShare(0, QStringLiteral("/doc.txt"), QStringLiteral("a/../b c"));
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        QCOMPARE(role(*model, id, ShareModel::AvatarUrlRole).toString(),
                 QStringLiteral("image://tray-image-provider/http://tavrel.test/remote.php/dav/"
                                "avatars/a%2F..%2Fb%20c/64.png"));
    }

    // Recipients that print alike show their ids; when one goes, the other is bare again.
    void testDuplicateNames()
    {
        const QString first = serverShare(0, QStringLiteral("/doc.txt"), QStringLiteral("anna1"), 1,
                                          QStringLiteral("Anna"));
        const QString second = serverShare(0, QStringLiteral("/doc.txt"), QStringLiteral("anna2"),
                                           1, QStringLiteral("Anna"));
        serverShare(0, QStringLiteral("/doc.txt"), QStringLiteral("bob"), 1, QStringLiteral("Bob"));
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        QCOMPARE(role(*model, first, Qt::DisplayRole).toString(), QStringLiteral("Anna (anna1)"));
        QCOMPARE(role(*model, second, Qt::DisplayRole).toString(), QStringLiteral("Anna (anna2)"));

        // Attached after the load, so that the signals seen are those of the deletion.
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        model->deleteShare(shareAt(*model, SharingFixture::rowOf(*model, second)));
        QVERIFY(removed.wait());
        QCOMPARE(role(*model, first, Qt::DisplayRole).toString(), QStringLiteral("Anna"));
        // Looked up after the removal, since the row may have moved up when the other one went.
        const int firstRow = SharingFixture::rowOf(*model, first);
        bool announced = false;
        for (const auto &call : std::as_const(changed)) {
            // The name of the remaining row changes although nothing about its share did, so the
            // model has to announce it, or a view keeps showing "Anna (anna1)". The announcement
            // may name the display role alone; if the row is announced more than once, the last
            // one counts.
            if (call.at(0).toModelIndex().row() == firstRow)
                announced = call.at(2).value<QList<int>>() == QList<int>{Qt::DisplayRole};
        }
        QVERIFY(announced);
        // The server of a new fixture numbers its shares from 1, so "3" is Bob, the third one
        // added. His name was never ambiguous and has to stay without an id throughout.
        QCOMPARE(role(*model, QStringLiteral("3"), Qt::DisplayRole).toString(),
                 QStringLiteral("Bob"));
    }

    // The first real link replaces the placeholder; deleting the last one brings it back.
    void testPlaceholderLink()
    {
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        const int placeholder = SharingFixture::rowOf(*model, placeholderLinkShareId);
        QVERIFY(placeholder >= 0);
        const QModelIndex index = model->index(placeholder);
        QCOMPARE(index.data(Qt::DisplayRole).toString(), QStringLiteral("Link share"));
        QCOMPARE(index.data(ShareModel::ShareTypeRole).toInt(),
                 int(ShareModel::ShareTypePlaceholderLink));
        QCOMPARE(index.data(ShareModel::IconUrlRole).toString(),
                 QStringLiteral("image://svgimage-custom-color/public.svg"));
        // The client's rows answer the share roles with nothing.
        for (int role : {int(ShareModel::LinkRole), int(ShareModel::LinkShareNameRole),
                         int(ShareModel::LinkShareLabelRole), int(ShareModel::NoteRole),
                         int(ShareModel::ExpireDateRole)})
            QVERIFY2(!index.data(role).isValid(), qPrintable(QString::number(role)));
        // Here an invalid value would not do: the switches of the placeholder have to read as a
        // definite false.
        for (int role : {int(ShareModel::NoteEnabledRole), int(ShareModel::ExpireDateEnabledRole),
                         int(ShareModel::HideDownloadEnabledRole)})
            QCOMPARE(index.data(role), QVariant(false));

        QSignalSpy sharesChanged(model.get(), &ShareModel::sharesChanged);
        model->createNewLinkShare();
        // The server holds the share before the model has its answer, so the two are waited for
        // separately, the server first.
        QTRY_COMPARE(server().shares().size(), 1);
        QTRY_COMPARE(SharingFixture::rowOf(*model, placeholderLinkShareId), -1);
        QVERIFY(sharesChanged.count() > 0);
        const QString id = server().shares().first().id;
        QVERIFY(SharingFixture::rowOf(*model, id) >= 0);

        // Cleared so that the count at the end is that of the deletion and not of the creation.
        sharesChanged.clear();
        model->deleteShare(shareAt(*model, SharingFixture::rowOf(*model, id)));
        QTRY_VERIFY(SharingFixture::rowOf(*model, placeholderLinkShareId) >= 0);
        QVERIFY(server().shares().isEmpty());
        QVERIFY(sharesChanged.count() > 0);
    }

    void testPermissionMode_data()
    {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<int>("mode");
        // In the permission bits 1 is read, 2 change, 4 create, 8 delete and 16 share. Exactly 4
        // is a file drop, and 15 with or without the 16 is upload and editing. Anything else reads
        // as view only: 7 lacks the 8 and falls there.
        QTest::newRow("4") << 4 << int(ShareModel::ModeFileDropOnly);
        QTest::newRow("15") << 15 << int(ShareModel::ModeUploadAndEditing);
        QTest::newRow("31") << 31 << int(ShareModel::ModeUploadAndEditing);
        QTest::newRow("1") << 1 << int(ShareModel::ModeViewOnly);
        QTest::newRow("5") << 5 << int(ShareModel::ModeViewOnly);
        QTest::newRow("7") << 7 << int(ShareModel::ModeViewOnly);
    }

    void testPermissionMode()
    {
        QFETCH(int, permissions);
        QFETCH(int, mode);
        const QString id
            = serverShare(0, QStringLiteral("/Folder"), QStringLiteral("anna"), permissions);
        const auto model = _fixture->loadedModel(QStringLiteral("Folder"));
        QCOMPARE(role(*model, id, ShareModel::CurrentPermissionModeRole).toInt(), mode);
        // The two toggles follow their own bit and not the mode. With 7 the mode is view only
        // while editing is allowed, since 7 holds the 2; with 31 both toggles are on.
        QCOMPARE(role(*model, id, ShareModel::EditingAllowedRole).toBool(), bool(permissions & 2));
        QCOMPARE(role(*model, id, ShareModel::ResharingAllowedRole).toBool(),
                 bool(permissions & 16));
    }

    // The local path and a live account state are what the rows count on.
    void testRowCountWithoutPathOrAccount()
    {
        serverShare(0, QStringLiteral("/doc.txt"), QStringLiteral("anna"));
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        QVERIFY(model->rowCount() > 0);
        // A list has no children: a count asked under one of its rows has to be 0, or a view would
        // treat the list as a tree.
        QCOMPARE(model->rowCount(model->index(0)), 0);
        model->setLocalPath(QString());
        QCOMPARE(model->rowCount(), 0);

        // An account state that goes takes the rows with it, announced.
        auto other = AccountStatePtr(new AccountState(_fixture->account()));
        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
        // The path is still empty when the new state is set, so the model warns and loads nothing
        // until the next line gives it a path.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Not updating share model data")));
        model->setAccountState(other.data());
        model->setLocalPath(_fixture->localPath(QStringLiteral("doc.txt")));
        QVERIFY(SharingFixture::waitForLoad(*model));
        QVERIFY(model->rowCount() > 0);
        other.reset();
        // The model does not keep the state alive. When the state goes, the rows have to go
        // through a model reset, and accountState() has to be null instead of pointing at a
        // destroyed object.
        QTRY_COMPARE(model->rowCount(), 0);
        QVERIFY(reset.count() > 0);
        QCOMPARE(model->accountState(), nullptr);
    }

    // A load for another item and back: the client's rows, whose ids stay, enter anew.
    void testReloads()
    {
        const QString user = serverShare(0, QStringLiteral("/doc.txt"), QStringLiteral("anna"));
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        model->setLocalPath(_fixture->localPath(QStringLiteral("Folder")));
        QVERIFY(SharingFixture::waitForLoad(*model));
        // The recipient belongs to the other item, so the row may not survive the change of path.
        QCOMPARE(SharingFixture::rowOf(*model, user), -1);
        model->setLocalPath(_fixture->localPath(QStringLiteral("doc.txt")));
        QVERIFY(SharingFixture::waitForLoad(*model));
        QTRY_VERIFY(SharingFixture::rowOf(*model, internalLinkShareId) >= 0);
        QVERIFY(SharingFixture::rowOf(*model, user) >= 0);
        QVERIFY(SharingFixture::rowOf(*model, placeholderLinkShareId) >= 0);
        // The placeholder has the same id for each item. A row left over from the load before
        // would either be doubled by the new one or keep the new one from being added; exactly one
        // shows that neither happened.
        QCOMPARE(SharingFixture::shareIds(*model).count(placeholderLinkShareId), 1);
    }

    void testEnforcedExpiry_data()
    {
        QTest::addColumn<int>("days");
        QTest::newRow("seven days") << 7;
        QTest::newRow("none") << 0;
    }

    void testEnforcedExpiry()
    {
        QFETCH(int, days);
        // A value of 0 days stands for no enforced expiry. The role for the maximum then gives 0,
        // not a date of today.
        server().policy().linkExpireDays = days;
        _fixture->applyPolicy();
        const QString id = serverShare(3, QStringLiteral("/doc.txt"));
        const QDate today(2030, 6, 1);
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"), clockAt(today));
        QCOMPARE(role(*model, id, ShareModel::ExpireDateEnforcedRole).toBool(), days > 0);
        // The maximum is the start of a day in UTC: seven days after 2030-06-01 is 2030-06-08
        // 00:00 UTC, in milliseconds.
        const qint64 expected = days > 0
            ? QDateTime(today.addDays(days), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()
            : 0;
        QCOMPARE(role(*model, id, ShareModel::EnforcedMaximumExpireDateRole).toLongLong(),
                 expected);
    }

    void testPasswordEnforced_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("linkEnforced");
        QTest::addColumn<bool>("emailEnforced");
        QTest::addColumn<bool>("expected");
        QTest::newRow("link, enforced") << 3 << true << false << true;
        // The demand for e-mail shares is switched on here and the one for links off, so a model
        // that mixed up the two settings would fail. The row for e-mail further down does the same
        // the other way round, and a user share needs no password even with both on.
        QTest::newRow("link, not") << 3 << false << true << false;
        QTest::newRow("e-mail, enforced") << 4 << false << true << true;
        QTest::newRow("e-mail, link enforced") << 4 << true << false << false;
        QTest::newRow("user") << 0 << true << true << false;
    }

    void testPasswordEnforced()
    {
        QFETCH(int, type);
        QFETCH(bool, linkEnforced);
        QFETCH(bool, emailEnforced);
        QFETCH(bool, expected);
        server().policy().linkPasswordEnforced = linkEnforced;
        server().policy().emailPasswordEnforced = emailEnforced;
        _fixture->applyPolicy();
        const QString id = serverShare(type, QStringLiteral("/doc.txt"),
                                       type == 3 ? QString() : QStringLiteral("anna"));
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        QCOMPARE(role(*model, id, ShareModel::PasswordEnforcedRole).toBool(), expected);
    }

    // ---- editing, end to end

    // A link made, protected, given an expiry, a note and a label, hidden from download, then
    // taken back; the server's share is read after each step.
    void testLinkEditedEndToEnd()
    {
        // The last day of a year, so that the day after crosses both the month and the year when
        // the expiry is switched on.
        const QDate today(2030, 12, 31);
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"), clockAt(today));
        model->createNewLinkShare();
        QTRY_COMPARE(server().shares().size(), 1);
        const QString id = server().shares().first().id;
        QTRY_VERIFY(SharingFixture::rowOf(*model, id) >= 0);
        // Copies the server's share anew at each call, so a check sees the state after the last
        // step. It needs the share to exist, which is why the end of the test asks share(id)
        // itself after the deletion.
        auto stored = [&] { return *server().share(id); };
        // Looks up the row by id each time instead of keeping an index, since rows can move when
        // the model loads or changes its list.
        auto share = [&] { return shareAt(*model, SharingFixture::rowOf(*model, id)); };
        QCOMPARE(stored().shareType, 3);
        QVERIFY(stored().password.isEmpty());
        QVERIFY(role(*model, id, ShareModel::LinkRole).toUrl().toString().endsWith(stored().token));

        // Holds characters that mean something in a form body, such as "&", "=", "%" and "+",
        // besides a space and letters outside ASCII. Sent without proper encoding, the password
        // would be cut at the "&" or stored changed.
        const QString password = QStringLiteral("ªº\\/|\"'*+-_´¨{}·#$%&()=[]<>;:@~ Ab1");
        model->setSharePassword(share(), password);
        // The row is waited for, not the server: once the model shows the protection, the server
        // has accepted the password and can be compared directly.
        QTRY_COMPARE(role(*model, id, ShareModel::PasswordProtectEnabledRole).toBool(), true);
        QCOMPARE(stored().password, password);
        QCOMPARE(role(*model, id, ShareModel::PasswordRole).toString(), password);

        // Switching the expiry on, on the last day of the year, asks for the first of the next.
        model->toggleShareExpirationDate(share(), true);
        QTRY_COMPARE(stored().expiration, QStringLiteral("2031-01-01"));
        QTRY_VERIFY(role(*model, id, ShareModel::ExpireDateEnabledRole).toBool());
        QCOMPARE(role(*model, id, ShareModel::ExpireDateRole).toLongLong(),
                 QDateTime(QDate(2031, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
        // The time of day is dropped on the way: 22:13 UTC on 2031-02-03 is sent as that day
        // alone.
        model->setShareExpireDate(
            share(), QDateTime(QDate(2031, 2, 3), QTime(22, 13), Qt::UTC).toMSecsSinceEpoch());
        QTRY_COMPARE(stored().expiration, QStringLiteral("2031-02-03"));

        model->toggleShareNoteToRecipient(share(), true);
        // Switching the note on stores a default text, because the server has no switch of its
        // own: the toggle off, near the end of this test, is the same request with an empty note.
        QTRY_COMPARE(stored().note, QStringLiteral("Enter a note for the recipient"));
        QTRY_VERIFY(role(*model, id, ShareModel::NoteEnabledRole).toBool());
        model->setShareNote(share(), QStringLiteral("For the team & friends"));
        QTRY_COMPARE(stored().note, QStringLiteral("For the team & friends"));
        QTRY_COMPARE(role(*model, id, ShareModel::NoteRole).toString(),
                     QStringLiteral("For the team & friends"));

        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        // The label belongs to links, so the method takes the derived type. The cast gives a null
        // pointer for a share that is not a link.
        model->setLinkShareLabel(qSharedPointerObjectCast<LinkShare>(share()),
                                 QStringLiteral("Team"));
        QTRY_COMPARE(stored().label, QStringLiteral("Team"));
        QTRY_COMPARE(role(*model, id, Qt::DisplayRole).toString(),
                     QStringLiteral("Share link (Team)"));

        model->toggleHideDownloadFromQml(QVariant::fromValue(share()), true);
        // Readable without waiting, as the flag is raised inside the call, before the request is
        // answered. Once the answer is there the flag falls again, and only then is the new value
        // sure.
        QVERIFY(role(*model, id, ShareModel::IsHideDownloadEnabledChangeInProgress).toBool());
        QTRY_VERIFY(stored().hideDownload);
        QTRY_VERIFY(!role(*model, id, ShareModel::IsHideDownloadEnabledChangeInProgress).toBool());
        QVERIFY(role(*model, id, ShareModel::HideDownloadEnabledRole).toBool());

        // Protection off: the empty password goes, the model forgets the old one.
        model->toggleSharePasswordProtect(share(), false);
        QTRY_VERIFY(!role(*model, id, ShareModel::PasswordProtectEnabledRole).toBool());
        QVERIFY(stored().password.isEmpty());
        QVERIFY(!role(*model, id, ShareModel::PasswordRole).isValid());
        // On again: a generated password, known to the row.
        model->toggleSharePasswordProtect(share(), true);
        QTRY_VERIFY(role(*model, id, ShareModel::PasswordProtectEnabledRole).toBool());
        QCOMPARE(role(*model, id, ShareModel::PasswordRole).toString(), stored().password);
        // The password was generated, so its text cannot be known in advance; the test compares
        // the row with the server and checks that it has at least 24 characters.
        QVERIFY(stored().password.size() >= 24);

        model->toggleShareNoteToRecipient(share(), false);
        QTRY_VERIFY(stored().note.isEmpty());
        model->toggleShareExpirationDate(share(), false);
        QTRY_VERIFY(stored().expiration.isEmpty());
        QTRY_VERIFY(!role(*model, id, ShareModel::ExpireDateEnabledRole).toBool());

        model->deleteShareFromQml(QVariant::fromValue(share()));
        QTRY_VERIFY(!server().share(id));
        QTRY_COMPARE(SharingFixture::rowOf(*model, id), -1);
    }

    // A recipient share of a folder: created from a sharee, its permissions by mode and by the
    // two toggles, its note and expiry, then deleted.
    void testRecipientShareEditedEndToEnd()
    {
        const auto model = _fixture->loadedModel(QStringLiteral("Folder"));
        // The calls whose names end in FromQml take the share or the recipient wrapped in a
        // QVariant, so the test wraps it as a view would.
        model->createNewUserGroupShareFromQml(QVariant::fromValue(
            ShareePtr::create(QStringLiteral("staff"), QStringLiteral("Staff"), Sharee::Group)));
        QTRY_COMPARE(server().shares().size(), 1);
        const QString id = server().shares().first().id;
        auto stored = [&] { return *server().share(id); };
        QCOMPARE(stored().shareType, 1);
        QCOMPARE(stored().shareWith, QStringLiteral("staff"));
        // A new recipient share of a folder is asked for with all five permission bits, 1 + 2 + 4
        // + 8 + 16.
        QCOMPARE(stored().permissions, 31);
        QTRY_VERIFY(SharingFixture::rowOf(*model, id) >= 0);
        auto share = [&] { return shareAt(*model, SharingFixture::rowOf(*model, id)); };
        QVERIFY(qSharedPointerObjectCast<UserGroupShare>(share()));
        QCOMPARE(model->sharees().size(), 1);

        model->changePermissionModeFromQml(QVariant::fromValue(share()), ShareModel::ModeViewOnly);
        QVERIFY(role(*model, id, ShareModel::IsSharePermissionsChangeInProgress).toBool());
        QTRY_COMPARE(stored().permissions, 1);
        // The next change has to wait for this. While the flag is up the model refuses further
        // permission changes, as testPermissionFlag() shows, and the next step would be lost
        // without an error.
        QTRY_VERIFY(!role(*model, id, ShareModel::IsSharePermissionsChangeInProgress).toBool());
        QCOMPARE(role(*model, id, ShareModel::CurrentPermissionModeRole).toInt(),
                 int(ShareModel::ModeViewOnly));

        model->changePermissionModeFromQml(QVariant::fromValue(share()),
                                           ShareModel::ModeFileDropOnly);
        QTRY_COMPARE(stored().permissions, 4);
        // The flag is one for the whole model, not one for each share, so the first row answers as
        // well as the share's own.
        QTRY_VERIFY(!model->index(0).data(ShareModel::IsSharePermissionsChangeInProgress).toBool());
        model->changePermissionModeFromQml(QVariant::fromValue(share()),
                                           ShareModel::ModeUploadAndEditing);
        // Upload and editing is 1 + 2 + 4 + 8. The sharing bit is not part of the mode, so it has
        // to be given separately by the toggle below.
        QTRY_COMPARE(stored().permissions, 15);
        QTRY_VERIFY(!role(*model, id, ShareModel::IsSharePermissionsChangeInProgress).toBool());

        model->toggleShareAllowResharing(share(), true);
        // 15 plus the sharing bit 16 is 31. Taking the change bit 2 out again leaves 29, with the
        // others untouched.
        QTRY_COMPARE(stored().permissions, 31);
        QTRY_VERIFY(role(*model, id, ShareModel::ResharingAllowedRole).toBool());
        model->toggleShareAllowEditing(share(), false);
        QTRY_COMPARE(stored().permissions, 29);

        model->setShareNote(share(), QStringLiteral("Read me"));
        QTRY_COMPARE(stored().note, QStringLiteral("Read me"));
        QTRY_COMPARE(role(*model, id, ShareModel::NoteRole).toString(), QStringLiteral("Read me"));
        model->setShareExpireDateFromQml(
            QVariant::fromValue(share()),
            QVariant(QDateTime(QDate(2032, 4, 5), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()));
        QTRY_COMPARE(stored().expiration, QStringLiteral("2032-04-05"));

        model->deleteShare(share());
        QTRY_VERIFY(server().shares().isEmpty());
        QTRY_COMPARE(SharingFixture::rowOf(*model, id), -1);
        // The list of recipients has to follow the deletion, since it is kept beside the rows.
        QVERIFY(model->sharees().isEmpty());
    }

    void testEditingToggleBits_data()
    {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<int>("sent");
        // 17 is read and share. Switching editing on adds the 2 and gives 19, switching it off
        // takes the 2 away again; the sharing bit stays in both directions. A toggle that sent a
        // fixed set of permissions would lose it.
        QTest::newRow("on") << 17 << true << 19;
        QTest::newRow("off") << 19 << false << 17;
    }

    void testEditingToggleBits()
    {
        QFETCH(int, permissions);
        QFETCH(bool, enable);
        QFETCH(int, sent);
        const QString id
            = serverShare(0, QStringLiteral("/doc.txt"), QStringLiteral("anna"), permissions);
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        model->toggleShareAllowEditingFromQml(
            QVariant::fromValue(shareAt(*model, SharingFixture::rowOf(*model, id))), enable);
        QTRY_COMPARE(server().share(id)->permissions, sent);
    }

    // The same mode sends nothing; a mode that is none sends read only.
    void testPermissionModeRequests()
    {
        const QString id = serverShare(0, QStringLiteral("/Folder"), QStringLiteral("anna"), 1);
        const auto model = _fixture->loadedModel(QStringLiteral("Folder"));
        const QVariant share
            = QVariant::fromValue(shareAt(*model, SharingFixture::rowOf(*model, id)));
        model->changePermissionModeFromQml(share, ShareModel::ModeViewOnly);
        // The share already has permissions of 1, so the request would change nothing. The flag
        // has to stay down too: with no request there would be no answer to lower it, and later
        // changes would be refused for good.
        QTest::qWait(50);
        QCOMPARE(requestCount("PUT"), 0);
        QVERIFY(!role(*model, id, ShareModel::IsSharePermissionsChangeInProgress).toBool());

        // This share comes after the first model was loaded, so a second model is needed to see
        // it. It starts at 15 so that the fallback to 1 is visible as a change.
        const QString second = serverShare(0, QStringLiteral("/Folder"), QStringLiteral("bob"), 15);
        const auto reloaded = _fixture->loadedModel(QStringLiteral("Folder"));
        reloaded->changePermissionModeFromQml(
            QVariant::fromValue(shareAt(*reloaded, SharingFixture::rowOf(*reloaded, second))),
            ShareModel::SharePermissionsMode(7));
        QTRY_COMPARE(server().share(second)->permissions, 1);
    }

    // While one share's permission change is out, the others' are refused; a refusal by the
    // server releases the flag, so that the next change goes.
    void testPermissionFlag()
    {
        const QString first = serverShare(0, QStringLiteral("/Folder"), QStringLiteral("anna"), 17);
        const QString second = serverShare(0, QStringLiteral("/Folder"), QStringLiteral("bob"), 17);
        const auto model = _fixture->loadedModel(QStringLiteral("Folder"));
        auto shareOf
            = [&](const QString &id) { return shareAt(*model, SharingFixture::rowOf(*model, id)); };

        server().refuseChange(QStringLiteral("permissions"), 403, QStringLiteral("Not allowed"));
        // The delay keeps the first request under way for 300 ms, long enough for the second
        // toggle to fall into that time. Without it the outcome would hang on how fast the server
        // answers.
        const int delay = _fixture->handler().injectDelay(
            "PUT", sharesUrlPath + QStringLiteral("/") + first, 300);
        QSignalSpy error(model.get(), &ShareModel::serverError);
        model->toggleShareAllowEditing(shareOf(first), true);
        // This call is dropped, not queued: after the first request has failed there has still
        // been just one PUT. The row of the second share shows the flag all the same, as the flag
        // is the model's.
        model->toggleShareAllowEditing(shareOf(second), true);
        QVERIFY(role(*model, second, ShareModel::IsSharePermissionsChangeInProgress).toBool());
        QVERIFY(error.wait());
        QCOMPARE(requestCount("PUT"), 1);
        QCOMPARE(error.first().at(1).toString(), QStringLiteral("Not allowed"));
        // The refusal has to lower the flag like a success does. The toggle after acceptChanges()
        // is the proof that a request for the second share goes out again: 17 becomes 19.
        QTRY_VERIFY(!role(*model, second, ShareModel::IsSharePermissionsChangeInProgress).toBool());
        QCOMPARE(server().share(first)->permissions, 17);
        _fixture->handler().removeInjection(delay);

        server().acceptChanges();
        model->toggleShareAllowEditing(shareOf(second), true);
        QTRY_COMPARE(server().share(second)->permissions, 19);
        QTRY_VERIFY(!role(*model, second, ShareModel::IsSharePermissionsChangeInProgress).toBool());
    }

    // A share whose row goes while its change is out leaves no flag behind.
    void testFlagOfAShareThatGoes()
    {
        const QString id = serverShare(3, QStringLiteral("/doc.txt"));
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        // Held in a variable because it is needed for the deletion while its change is still out.
        const SharePtr share = shareAt(*model, SharingFixture::rowOf(*model, id));
        // The answer to the change is held back for 300 ms so that the deletion is asked for while
        // the flag for the hidden download is still up.
        _fixture->handler().injectDelay("PUT", sharesUrlPath + QStringLiteral("/") + id, 300);
        model->toggleHideDownloadFromQml(QVariant::fromValue(share), true);
        model->deleteShare(share);
        QTRY_COMPARE(SharingFixture::rowOf(*model, id), -1);
        const QString other = serverShare(3, QStringLiteral("/doc.txt"));
        model->createNewLinkShare(); // the list is fetched again with the manager's new link
        QTRY_VERIFY(SharingFixture::rowOf(*model, other) >= 0 || server().shares().size() > 1);
        QTRY_VERIFY(server().shares().size() >= 2);
        // The last one on the server is the link the model created, as the other was added before
        // it.
        const QString created = server().shares().last().id;
        QTRY_VERIFY(SharingFixture::rowOf(*model, created) >= 0);
        // The real check: this toggle goes out only if the flag of the deleted share was released,
        // although the row that raised it is no longer there.
        model->toggleHideDownloadFromQml(
            QVariant::fromValue(shareAt(*model, SharingFixture::rowOf(*model, created))), true);
        QTRY_VERIFY(server().share(created)->hideDownload);
    }

    // With an optional password the new link is made with a generated one, which the row then
    // knows: a link nobody knows the password of would be of no use.
    void testGeneratedLinkPasswordIsKnown()
    {
        server().policy().askForOptionalPassword = true;
        _fixture->applyPolicy();
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        model->createNewLinkShare();
        QTRY_COMPARE(server().shares().size(), 1);
        const auto stored = server().shares().first();
        QVERIFY(stored.password.size() >= 24);
        // The row is waited for before the password is compared, since the server has the share
        // earlier than the model.
        QTRY_VERIFY(SharingFixture::rowOf(*model, stored.id) >= 0);
        QCOMPARE(role(*model, stored.id, ShareModel::PasswordRole).toString(), stored.password);
    }

    // A server that demands a password has the model ask for one; the link is then made with
    // it, and the row knows it.
    void testLinkPasswordAskedFor()
    {
        server().policy().linkPasswordEnforced = true;
        _fixture->applyPolicy();
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        QSignalSpy asked(model.get(), &ShareModel::requestPasswordForLinkShare);
        // The model tries without a password first. The request is refused by the server, and that
        // refusal is what makes the model ask, so the signal has to be waited for.
        model->createNewLinkShare();
        QVERIFY(asked.wait());
        QVERIFY(server().shares().isEmpty());
        model->createNewLinkShareWithPassword(QStringLiteral("chosen password 1"));
        QTRY_COMPARE(server().shares().size(), 1);
        const auto stored = server().shares().first();
        QCOMPARE(stored.password, QStringLiteral("chosen password 1"));
        // The second attempt is an ordinary link that may be read, just as a link made without
        // this detour.
        QCOMPARE(stored.permissions, 1);
        QTRY_COMPARE(role(*model, stored.id, ShareModel::PasswordRole).toString(), stored.password);
    }

    // A top-level folder of an encrypted tree takes secure file drops only, also when the server
    // wanted a password first.
    void testSecureFileDropWithPassword()
    {
        server().policy().linkPasswordEnforced = true;
        _fixture->applyPolicy();
        SharingFixture::Record record;
        record.directory = true;
        // A folder with this status and no mangled name is the top of an encrypted tree, the one
        // kind for which the model offers the secure file drop.
        record.encryption = Status::EncryptedMigratedV2_0;
        _fixture->addItem(QStringLiteral("Vault"), record);
        const auto model = _fixture->loadedModel(QStringLiteral("Vault"));
        const int placeholder = SharingFixture::rowOf(*model, secureFileDropPlaceholderLinkShareId);
        QVERIFY(placeholder >= 0);
        QCOMPARE(model->index(placeholder).data(Qt::DisplayRole).toString(),
                 QStringLiteral("Secure file drop"));
        QSignalSpy asked(model.get(), &ShareModel::requestPasswordForLinkShare);
        model->createNewLinkShare();
        QVERIFY(asked.wait());
        // Already the first attempt, the one without a password, has to ask for permission 4,
        // create only. Read access to an encrypted folder over a link would be asked for
        // otherwise.
        QCOMPARE(formValue(sharingRequests("POST").last(), QStringLiteral("permissions")),
                 QStringLiteral("4"));
        model->createNewLinkShareWithPassword(QStringLiteral("chosen password 1"));
        QTRY_COMPARE(server().shares().size(), 1);
        // The attempt with the password takes another entry point of the model and has to arrive
        // at the same permission 4, not at the 1 of an ordinary link.
        QCOMPARE(server().shares().first().permissions, 4);
        const QString id = server().shares().first().id;
        QTRY_VERIFY(SharingFixture::rowOf(*model, id) >= 0);
        QCOMPARE(role(*model, id, Qt::DisplayRole).toString(),
                 QStringLiteral("Secure file drop link"));
        QTRY_COMPARE(SharingFixture::rowOf(*model, secureFileDropPlaceholderLinkShareId), -1);
    }

    void testLinkRefusedForEncryptedSubfolder()
    {
        SharingFixture::Record record;
        record.directory = true;
        record.encryption = Status::EncryptedMigratedV2_0;
        // The mangled name places the folder inside an encrypted tree. Without it this would be a
        // top-level folder, and the link would be made.
        record.mangledName = "0a1b2c";
        _fixture->addItem(QStringLiteral("Inner"), record);
        const auto model = _fixture->loadedModel(QStringLiteral("Inner"));
        QTest::ignoreMessage(
            QtWarningMsg,
            "Attempt to create a link share for non-root encrypted folder or a file.");
        model->createNewLinkShare();
        QTest::qWait(50);
        // Refused in the client: the server is not asked at all.
        QVERIFY(sharingRequests("POST").isEmpty());
    }

    void testEmailPasswordAskedFor()
    {
        server().policy().emailPasswordEnforced = true;
        _fixture->applyPolicy();
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        QSignalSpy asked(model.get(), &ShareModel::requestPasswordForEmailSharee);
        const auto sharee = ShareePtr::create(QStringLiteral("ann@mail.test"),
                                              QStringLiteral("Ann"), Sharee::Email);
        model->createNewUserGroupShare(sharee);
        // Asked within the call, without an event loop. Unlike for links, the model knows here
        // beforehand that a password is needed and sends no first attempt.
        QCOMPARE(asked.count(), 1);
        // The signal carries the same object, not a copy of its name, so that the receiver can
        // hand it back together with the password in the next call.
        QCOMPARE(asked.first().at(0).value<ShareePtr>(), sharee);
        QVERIFY(sharingRequests("POST").isEmpty());
        model->createNewUserGroupShareWithPasswordFromQml(QVariant::fromValue(sharee),
                                                          QStringLiteral("mail password 1"));
        QTRY_COMPARE(server().shares().size(), 1);
        QCOMPARE(server().shares().first().password, QStringLiteral("mail password 1"));
        QCOMPARE(server().shares().first().shareType, 4);
    }

    // A refused password: the model forgets it and says which share it was.
    void testRefusedPassword()
    {
        // Just the server knows of this limit, as the policy is not applied to the account.
        // "short", with five characters, is therefore sent and comes back refused.
        server().policy().minimumPasswordLength = 12;
        const QString id = serverShare(3, QStringLiteral("/doc.txt"));
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        QSignalSpy refused(model.get(), &ShareModel::passwordSetError);
        model->setSharePasswordFromQml(
            QVariant::fromValue(shareAt(*model, SharingFixture::rowOf(*model, id))),
            QStringLiteral("short"));
        QVERIFY(refused.wait());
        // The signal carries the share's id, the code and the server's message, in that order. The
        // id lets a view show the message at the right row.
        QCOMPARE(refused.first().at(0).toString(), id);
        QCOMPARE(refused.first().at(1).toInt(), 400);
        QCOMPARE(refused.first().at(2).toString(),
                 QStringLiteral("Password needs to be at least 12 characters long"));
        // The model may not keep a password that is not in force, or the row would offer one that
        // opens nothing.
        QVERIFY(!role(*model, id, ShareModel::PasswordRole).isValid());
        QVERIFY(!role(*model, id, ShareModel::PasswordProtectEnabledRole).toBool());
    }

    // The model shows a password only while the share is protected and only one set here.
    void testPasswordRole()
    {
        SharingService::Share protectedLink;
        protectedLink.shareType = 3;
        protectedLink.path = QStringLiteral("/doc.txt");
        protectedLink.password = QStringLiteral("set elsewhere 12");
        const QString id = _fixture->addServerShare(protectedLink);
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        // Protected and yet without a known password: the two roles are separate, and a view has
        // to expect this pair for links that were protected elsewhere.
        QVERIFY(role(*model, id, ShareModel::PasswordProtectEnabledRole).toBool());
        QVERIFY(!role(*model, id, ShareModel::PasswordRole).isValid());
    }

    // A refused note of a recipient share is a server error of the model like every other.
    void testRefusedRecipientNote()
    {
        const QString id = serverShare(0, QStringLiteral("/doc.txt"), QStringLiteral("anna"));
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        server().refuseChange(QStringLiteral("note"), 403, QStringLiteral("No notes here"));
        QSignalSpy error(model.get(), &ShareModel::serverError);
        model->setShareNote(shareAt(*model, SharingFixture::rowOf(*model, id)),
                            QStringLiteral("hi"));
        QVERIFY(error.wait());
        QCOMPARE(error.first().at(1).toString(), QStringLiteral("No notes here"));
        // The failure could be reported by the share and by the manager as well; a second report
        // would arrive in this time and break the count of 1.
        QTest::qWait(50);
        QCOMPARE(error.count(), 1);
    }

    // One error of the manager is told once, however many shares there are.
    void testManagerErrorToldOnce()
    {
        // Several rows, so that a report made once for each share would give a count of 3 instead
        // of 1.
        for (const char *who : {"anna", "bob", "carl"})
            serverShare(0, QStringLiteral("/doc.txt"), QLatin1String(who));
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        QSignalSpy error(model.get(), &ShareModel::serverError);
        // The recipient has a name but no id, which leaves nothing to share with. That is an error
        // of the manager and belongs to none of the existing rows.
        model->createNewUserGroupShare(
            ShareePtr::create(QString(), QStringLiteral("Nobody"), Sharee::User));
        QVERIFY(error.wait());
        QTest::qWait(50);
        QCOMPARE(error.count(), 1);
        QCOMPARE(error.first().at(1).toString(),
                 QStringLiteral("Please specify a valid recipient"));
    }

    // Deleting in an encrypted item: links take the plain route, recipients the metadata one.
    void testDeleteRoutesInEncryptedItems_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("plain");
        QTest::newRow("link") << 3 << true;
        QTest::newRow("user") << 0 << false;
    }

    void testDeleteRoutesInEncryptedItems()
    {
        QFETCH(int, type);
        QFETCH(bool, plain);
        SharingFixture::Record record;
        record.encryption = Status::EncryptedMigratedV2_0;
        // With a mangled name the file lies in an encrypted tree, where the right to read is also
        // written down in the folder's metadata. That applies to recipients and not to links.
        record.mangledName = "f00d";
        _fixture->addItem(QStringLiteral("secret.txt"), record);
        const QString id = serverShare(type, QStringLiteral("/secret.txt"),
                                       type == 3 ? QString() : QStringLiteral("anna"));
        const auto model = _fixture->loadedModel(QStringLiteral("secret.txt"));
        QVERIFY(SharingFixture::rowOf(*model, id) >= 0);
        QSignalSpy error(model.get(), &ShareModel::serverError);
        model->deleteShare(shareAt(*model, SharingFixture::rowOf(*model, id)));
        if (plain) {
            QTRY_VERIFY(!server().share(id));
            QTRY_COMPARE(SharingFixture::rowOf(*model, id), -1);
            return;
        }
        // The metadata comes first; without a metadata of the folder the share stays.
        QTRY_COMPARE(error.count(), 1);
        // The order is what matters: the share may be deleted only after the recipient is out of
        // the metadata. As that step fails here, no DELETE goes out, and the server and the model
        // both keep the share.
        QVERIFY(sharingRequests("DELETE").isEmpty());
        QVERIFY(server().share(id));
        QVERIFY(SharingFixture::rowOf(*model, id) >= 0);
    }

    void testEncryptedDeleteWithoutFolder()
    {
        SharingFixture::Record record;
        record.encryption = Status::EncryptedMigratedV2_0;
        record.mangledName = "f00d";
        _fixture->addItem(QStringLiteral("secret.txt"), record);
        const QString id = serverShare(0, QStringLiteral("/secret.txt"), QStringLiteral("anna"));
        const auto model = _fixture->loadedModel(QStringLiteral("secret.txt"));
        const SharePtr share = shareAt(*model, SharingFixture::rowOf(*model, id));
        // The share's path lies in no folder of the account.
        const auto elsewhere
            = SharePtr::create(_fixture->account(), id, QStringLiteral("admin"), QString(),
                               QStringLiteral("secret.txt"), Share::TypeUser, false,
                               Share::Permissions(1), share->getShareWith());
        QSignalSpy error(model.get(), &ShareModel::serverError);
        model->slotDeleteE2EeShare(elsewhere);
        // Reported within the call: without a local folder there is no journal to work with, so
        // nothing is sent and nothing has to be waited for.
        QCOMPARE(error.count(), 1);
        QCOMPARE(error.first().at(0).toInt(), 404);
        QCOMPARE(error.first().at(1).toString(),
                 QStringLiteral("Could not find local folder for secret.txt"));
    }

    // Of two sync folders that both hold the share's path, the encrypted delete works in the
    // one whose alias sorts last, also when that is the folder of the whole server.
    void testEncryptedDeleteFolderOfTheLastAlias_data()
    {
        QTest::addColumn<QString>("rootAlias");
        QTest::addColumn<QString>("docsAlias");
        QTest::addColumn<bool>("rootChosen");
        // The aliases alone decide. Both folders cover "/Docs/Enc", one as the whole server and
        // the other as "/Docs", and the two rows swap which alias comes last in the alphabet.
        QTest::newRow("the server's folder sorts last") << "z-root"
                                                        << "a-docs" << true;
        QTest::newRow("the folder of the path sorts last") << "a-root"
                                                           << "z-docs" << false;
    }

    void testEncryptedDeleteFolderOfTheLastAlias()
    {
        QFETCH(QString, rootAlias);
        QFETCH(QString, docsAlias);
        QFETCH(bool, rootChosen);
        FolderFixture &folders = _fixture->folders();
        _fixture->handler().tree().mkdir(QStringLiteral("Docs/Enc"));
        // The fixture's own folder has to go, as it would be a further candidate for the path and
        // the choice would no longer be between these two.
        folders.removeFolder(_fixture->folder());
        Folder *root = folders.addFolder(folders.definition(rootAlias, QStringLiteral("Root")));
        Folder *docs = folders.addFolder(
            folders.definition(docsAlias, QStringLiteral("Docs"), QStringLiteral("/Docs")));
        QVERIFY(root && docs);
        // Only the chosen folder's journal knows the encrypted folder: the metadata update goes
        // to the server from there alone.
        SyncJournalFileRecord record;
        // A journal's paths are relative to its folder, so the same server folder is "Docs/Enc" in
        // one and "Enc" in the other.
        record._path = rootChosen ? "Docs/Enc" : "Enc";
        record._type = ItemTypeDirectory;
        record._e2eEncryptionStatus = Status::EncryptedMigratedV2_0;
        record._etag = "e";
        record._fileId = "00004242tvinst01";
        record._modtime = 1;
        QVERIFY((rootChosen ? root : docs)->journalDb()->setFileRecord(record));

        // The model of the encrypted folder, whose share manager holds the metadata job.
        const auto model = std::make_unique<ShareModel>();
        model->setAccountState(_fixture->accountState());
        // The local path is the same in both rows, inside the root folder. So what the rows tell
        // apart is the folder chosen for the deletion and not the one the model was loaded from.
        model->setLocalPath(root->cleanPath() + QStringLiteral("/Docs/Enc"));
        QVERIFY(SharingFixture::waitForLoad(*model));
        const auto share = SharePtr::create(
            _fixture->account(), QStringLiteral("17"), QStringLiteral("admin"), QString(),
            QStringLiteral("/Docs/Enc"), Share::TypeUser, false, Share::Permissions(1),
            ShareePtr::create(QStringLiteral("anna"), QStringLiteral("Anna"), Sharee::User));
        QSignalSpy error(model.get(), &ShareModel::serverError);
        _fixture->handler().clearRequestLog();
        model->slotDeleteE2EeShare(share);
        QTRY_COMPARE(error.count(), 1);
        // The metadata request went out, so the chosen folder's journal knew the encrypted folder.
        // Had the other one been chosen, it would have found no record and sent nothing. The error
        // by itself would not tell the two apart, as the server has no metadata for the folder
        // either way.
        QVERIFY(e2eeRequestCount(_fixture->handler()) > 0);
        QVERIFY(sharingRequests("DELETE").isEmpty());
    }

    // A user share of a folder that takes secure file drops goes through the folder's
    // encrypted metadata: the user is added there first, then the share is made for the
    // server path with its leading "/"; deleting it takes the user out first, then the share.
    void testSecureFileDropUserShareMadeAndDeleted()
    {
        auto &handler = _fixture->handler();
        // The account has to be told of the encryption app before anything below uses it;
        // refreshCapabilities() makes it read the merged capabilities.
        handler.mergeCapabilities(FakeServer::E2eeService::capabilities(QStringLiteral("2.0")));
        _fixture->folders().refreshCapabilities();
        handler.addUser(QStringLiteral("bob"), QStringLiteral("bob-password"),
                        QStringLiteral("bob"), QStringLiteral("Bob"));
        const QByteArray bobKey = openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                           QStringLiteral("RSA"), QStringLiteral("-pkeyopt"),
                                           QStringLiteral("rsa_keygen_bits:2048")});
        QVERIFY(!bobKey.isEmpty());
        const QByteArray bobPublic = openssl({QStringLiteral("pkey"), QStringLiteral("-pubout"),
                                              QStringLiteral("-in"), QStringLiteral("/dev/stdin")},
                                             bobKey);
        QVERIFY(!bobPublic.isEmpty());
        // The server needs a certificate for bob with a real public key: adding him to the
        // folder's metadata means encrypting the folder's key for him, and that cannot be done
        // with a made-up one. His private key is not used further, since the test never reads as
        // bob.
        handler.e2ee().setCertificate(
            QStringLiteral("bob"),
            handler.e2ee().issueCertificate(QStringLiteral("bob"), bobPublic));

        // This device's keys, made as a first set-up makes them.
        const AccountPtr account = _fixture->account();
        account->setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        // Without this permission the client does not make keys on its own. This account has none
        // on the server yet, so new ones have to be generated.
        account->setE2eEncryptionKeysGenerationAllowed(true);
        {
            // The spy has to exist before initialize() is called. The wait goes through
            // timeBudgetMs() because making the keys takes long compared with the other steps.
            QSignalSpy made(account->e2e(), &ClientSideEncryption::initializationFinished);
            account->e2e()->initialize(account);
            QVERIFY(made.wait(int(TestUtils::timeBudgetMs(30000))));
        }
        // The signal tells that the set-up ended, not that it succeeded. A mnemonic that is not
        // empty shows that keys were really made.
        QVERIFY(!account->e2e()->mnemonic().isEmpty());

        // An empty folder encrypted as the account page encrypts one.
        _fixture->addFolder(QStringLiteral("Vault"));
        SyncJournalDb *journal = _fixture->folder()->journalDb();
        SyncJournalFileRecord record;
        QVERIFY(journal->getFileRecord(QStringLiteral("Vault"), &record));
        // The server's own number of the folder, as the account page's listing gives it.
        const QByteArray fileId = QByteArray::number(record.numericFileId().toLongLong());
        {
            EncryptFolderJob job(account, journal, QStringLiteral("Vault"), QStringLiteral("Vault"),
                                 _fixture->folder()->remotePath(), fileId);
            QSignalSpy finished(&job, &EncryptFolderJob::finished);
            job.start();
            QVERIFY(finished.wait(int(TestUtils::timeBudgetMs(20000))));
            QCOMPARE(finished.first().first().toInt(), int(EncryptFolderJob::Success));
        }
        // Kept for comparison: adding bob has to change the stored metadata, and so does taking
        // him out.
        const QByteArray before = handler.e2ee().metadata(fileId);
        QVERIFY(!before.isEmpty());

        const auto model = _fixture->loadedModel(QStringLiteral("Vault"));
        QVERIFY(SharingFixture::rowOf(*model, secureFileDropPlaceholderLinkShareId) >= 0);
        QSignalSpy error(model.get(), &ShareModel::serverError);
        // Encrypting the folder has already stored metadata. If that stayed in the log,
        // metadataStoredBefore() would find it and be true even if the share had been made without
        // an update.
        handler.clearRequestLog();
        model->createNewUserGroupShare(
            ShareePtr::create(QStringLiteral("bob"), QStringLiteral("Bob"), Sharee::User));
        QTRY_COMPARE_WITH_TIMEOUT(server().shares().size(), 1, int(TestUtils::timeBudgetMs(20000)));
        const QByteArray withBob = handler.e2ee().metadata(fileId);
        QVERIFY(withBob != before);
        QVERIFY(metadataStoredBefore(handler, "POST", sharesUrlPath));
        const auto posts = sharingRequests("POST");
        QCOMPARE(posts.size(), 1);
        // The "/" is wanted here: the server path of the share is "/Vault", while the journal and
        // the encryption job above name the folder without it.
        QCOMPARE(formValue(posts.first(), QStringLiteral("path")), QStringLiteral("/Vault"));
        QCOMPARE(formValue(posts.first(), QStringLiteral("shareWith")), QStringLiteral("bob"));
        const QString id = server().shares().first().id;
        QTRY_VERIFY(SharingFixture::rowOf(*model, id) >= 0);

        // Cleared once more for the same reason, this time because of the store that added bob.
        handler.clearRequestLog();
        model->deleteShare(shareAt(*model, SharingFixture::rowOf(*model, id)));
        QTRY_VERIFY_WITH_TIMEOUT(!server().share(id), int(TestUtils::timeBudgetMs(20000)));
        QTRY_COMPARE(SharingFixture::rowOf(*model, id), -1);
        // Compared with the state that includes bob, so this shows a further store. The one check
        // proves the change, the next one that it came before the DELETE.
        QVERIFY(handler.e2ee().metadata(fileId) != withBob);
        QVERIFY(metadataStoredBefore(handler, "DELETE", sharesUrlPath + QStringLiteral("/") + id));
        QCOMPARE(error.count(), 0);
    }

    // The item's properties cannot be read: the server's failure reaches the view, and the
    // model stops waiting for them.
    void testFailedPropertyRequest()
    {
        _fixture->handler().injectError(
            "PROPFIND", _fixture->handler().davPath(QStringLiteral("doc.txt")), 500);
        ShareModel model;
        QSignalSpy error(&model, &ShareModel::serverError);
        model.setAccountState(_fixture->accountState());
        model.setLocalPath(_fixture->localPath(QStringLiteral("doc.txt")));
        QTRY_COMPARE(error.count(), 1);
        // The code is Qt's number for the network error and not the HTTP status:
        // QNetworkReply::InternalServerError is 401, not 500. A receiver that compares it with
        // HTTP codes would misread it.
        QCOMPARE(error.first().at(0).toInt(), int(QNetworkReply::InternalServerError));
        QVERIFY(!error.first().at(1).toString().isEmpty());
        QVERIFY(!model.fetchOngoing());
        // The list of shares does not hang on the properties: it is still fetched and completed
        // after they have failed.
        QTRY_VERIFY(model.hasInitialShareFetchCompleted());
        QTest::qWait(50);
        QCOMPARE(error.count(), 1);
    }

    // The day of an expiry instant is the one in UTC, whatever the local calendar says; the
    // entries with TZ set run this in time zones east and west of UTC.
    void testExpiryInstantIsTheUtcDay_data()
    {
        QTest::addColumn<QDateTime>("instant");
        QTest::addColumn<QString>("sent");
        // At UTC+2 this instant is already 00:13 on 5 March. A conversion through local time would
        // send the wrong day there.
        QTest::newRow("late evening")
            << QDateTime(QDate(2031, 3, 4), QTime(22, 13), Qt::UTC) << "2031-03-04";
        // The counterpart for the west: at UTC-5 this is still 19:05 on 3 March.
        QTest::newRow("just after midnight")
            << QDateTime(QDate(2031, 3, 4), QTime(0, 5), Qt::UTC) << "2031-03-04";
        QTest::newRow("start of the day")
            << QDateTime(QDate(2031, 3, 4), QTime(0, 0), Qt::UTC) << "2031-03-04";
    }

    void testExpiryInstantIsTheUtcDay()
    {
        QFETCH(QDateTime, instant);
        QFETCH(QString, sent);
        const QString id = serverShare(3, QStringLiteral("/doc.txt"));
        const auto model = _fixture->loadedModel(QStringLiteral("doc.txt"));
        // The instant travels as milliseconds since the epoch, which carry no zone, so the model
        // alone decides in which calendar the day is read.
        model->setShareExpireDate(shareAt(*model, SharingFixture::rowOf(*model, id)),
                                  instant.toMSecsSinceEpoch());
        QTRY_COMPARE(server().share(id)->expiration, sent);
        // The way back: the stored day comes out of the role as its start in UTC. A view may
        // therefore send the role's value again without the day moving.
        QTRY_COMPARE(role(*model, id, ShareModel::ExpireDateRole).toLongLong(),
                     QDateTime(QDate::fromString(sent, Qt::ISODate), QTime(0, 0), Qt::UTC)
                         .toMSecsSinceEpoch());
    }

    // Tomorrow is the local calendar's; an enforced maximum starts in UTC.
    void testLocalCalendarDays()
    {
        server().policy().linkExpireDays = 3;
        _fixture->applyPolicy();
        const QString id = serverShare(3, QStringLiteral("/doc.txt"));
        // Late in the local day, when UTC may be on another day already.
        const QDate today = QDate::currentDate();
        const auto model
            = _fixture->loadedModel(QStringLiteral("doc.txt"),
                                    std::make_unique<FixedClock>(QDateTime(today, QTime(23, 30))));
        // The local day plus three, expressed as the start of that day in UTC: the day is the
        // local calendar's, only its start is UTC's.
        QCOMPARE(role(*model, id, ShareModel::EnforcedMaximumExpireDateRole).toLongLong(),
                 QDateTime(today.addDays(3), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
        model->toggleShareExpirationDate(shareAt(*model, SharingFixture::rowOf(*model, id)), true);
        QTRY_COMPARE(server().share(id)->expiration, today.addDays(1).toString(Qt::ISODate));
    }
};

// Runs the class with a QCoreApplication, without a window system: the event loop for the network
// and the model is enough here. The generated file is included at the end because a class with
// Q_OBJECT that is defined in a .cpp file needs its meta-object code in the same unit.
QTEST_GUILESS_MAIN(TestShareModel)
#include "testsharemodel.moc"
