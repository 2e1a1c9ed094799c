// Share objects against the test server's file-sharing app in process: each setter sends one
// request, and only the server's acceptance stores and announces the value (what the server
// holds is read back after each step); refusals leave the old value and say so; the expiry of
// an answer; the kinds with recipients; the derived links and flags of a link share; and the
// sync folders told of a change of a server path's sharing.

#include "sharing/linkshare.h"
#include "sharing/usergroupshare.h"
#include "sharingfixture.h"
#include "syncjournaldb.h"

#include <QSignalSpy>
#include <QTest>

using namespace ZAV;
using FakeServer::SharingService;

namespace {

// The collection's path; a request for one share adds its id, as "/7" does in the expiry test,
// where an injected answer has to match the full path.
const QString sharesUrlPath = QStringLiteral("/ocs/v2.php/apps/files_sharing/api/v1/shares");

// Wraps data in the OCS envelope with an "ok" status, so a test can hand a share object an answer
// whose data it chooses field by field, whatever the test server would have written.
QByteArray okReply(const QJsonObject &data)
{
    return QJsonDocument(
               QJsonObject{
                   {QStringLiteral("ocs"),
                    QJsonObject{{QStringLiteral("meta"),
                                 QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                             {QStringLiteral("statuscode"), 200},
                                             {QStringLiteral("message"), QStringLiteral("OK")}}},
                                {QStringLiteral("data"), data}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// Each test holds two sides of one share: a row in the test server, and a client object built by
// hand with the same id. Nothing copies one to the other at the start, so a test that compares
// them must give both the same values. From then on a setter's request is what changes the server,
// and its answer is what changes the object. Most waits follow one pattern: create the spy, call
// the setter, wait, then compare.
class TestShareObjects : public QObject
{
    Q_OBJECT

    std::unique_ptr<SharingFixture> _fixture;

    // Builds the client object only and sends nothing. The id must come from serverLink() if the
    // real service is to answer. An expiry or label given here is known to the object alone, since
    // serverLink() stores neither.
    QSharedPointer<LinkShare> linkShare(const QString &id, const QDate &expiry = {},
                                        const QString &label = {})
    {
        return QSharedPointer<LinkShare>::create(
            _fixture->account(), id, QStringLiteral("admin"), QStringLiteral("admin"),
            QStringLiteral("/doc.txt"), QString(), QStringLiteral("tok"), Share::Permissions(1),
            false, QUrl(QStringLiteral("http://tavrel.test/index.php/s/tok")), expiry, QString(),
            label, false);
    }

    // The permissions, 17, match those serverUserShare() stores, so that after a refused change
    // both sides still stand at the same value.
    QSharedPointer<UserGroupShare> userShare(const QString &id, const QDate &expiry = {})
    {
        return QSharedPointer<UserGroupShare>::create(
            _fixture->account(), id, QStringLiteral("admin"), QStringLiteral("admin"),
            QStringLiteral("/doc.txt"), Share::TypeUser, false, Share::Permissions(17),
            ShareePtr::create(QStringLiteral("anna"), QStringLiteral("Anna"), Sharee::User), expiry,
            QString());
    }

    // Adds a link row for the file that init() creates and returns the id the client object needs.
    QString serverLink()
    {
        SharingService::Share share;
        share.shareType = 3;
        share.path = QStringLiteral("/doc.txt");
        return _fixture->addServerShare(share);
    }

    // The recipient's counterpart of serverLink(). The expiry is the ISO text of a date; left out,
    // it is an empty string.
    QString serverUserShare(const QString &expiration = {})
    {
        SharingService::Share share;
        share.shareType = 0;
        share.path = QStringLiteral("/doc.txt");
        share.shareWith = QStringLiteral("anna");
        share.permissions = 17;
        share.expiration = expiration;
        return _fixture->addServerShare(share);
    }

    // Counts the PUT requests in the handler's log whatever their path, so tests with several
    // shares compare it with an earlier count.
    int putRequests() const { return int(_fixture->handler().requests("PUT").size()); }

private slots:
    // Runs before every test function and again before each data row, so policies, refusals and
    // injected answers set on one fixture don't reach the next.
    void init()
    {
        _fixture = std::make_unique<SharingFixture>();
        _fixture->addFile(QStringLiteral("doc.txt"));
    }

    // The share objects are held by locals of the test function, so those pointers are gone before
    // the fixture and its account are taken down.
    void cleanup() { _fixture.reset(); }

    // Every property of a link, one request each, stored on the server's answer.
    void testLinkShareSetters()
    {
        const QString id = serverLink();
        const auto share = linkShare(id);
        // Looks the share up anew on each call and returns a copy, so every comparison sees the
        // server's present state. It dereferences the result, so it must not be called once the
        // share is deleted.
        auto server = [&] { return *_fixture->sharing().share(id); };

        QSignalSpy nameSet(share.data(), &LinkShare::nameSet);
        share->setName(QStringLiteral("Team"));
        // Still the old name: the request is under way, and the object must not take the new value
        // before the answer.
        QCOMPARE(share->getName(), QString());
        // wait() counts only signals that arrive while it runs the event loop. A setter that
        // announced its value before returning would make this time out.
        QVERIFY(nameSet.wait());
        QCOMPARE(share->getName(), QStringLiteral("Team"));
        QCOMPARE(server().name, QStringLiteral("Team"));

        QSignalSpy noteSet(share.data(), &LinkShare::noteSet);
        share->setNote(QStringLiteral("For the weekend"));
        QVERIFY(noteSet.wait());
        QCOMPARE(share->getNote(), QStringLiteral("For the weekend"));
        QCOMPARE(server().note, QStringLiteral("For the weekend"));

        QSignalSpy labelSet(share.data(), &LinkShare::labelSet);
        share->setLabel(QStringLiteral("Family"));
        QVERIFY(labelSet.wait());
        QCOMPARE(server().label, QStringLiteral("Family"));

        QSignalSpy hideDownloadSet(share.data(), &Share::hideDownloadSet);
        share->setHideDownload(true);
        QVERIFY(hideDownloadSet.wait());
        QVERIFY(share->getHideDownload());
        QVERIFY(server().hideDownload);

        QSignalSpy permissionsSet(share.data(), &Share::permissionsSet);
        // 5 is 1 + 4, read and create.
        share->setPermissions(Share::Permissions(5));
        QVERIFY(permissionsSet.wait());
        QCOMPARE(int(share->getPermissions()), 5);
        QCOMPARE(server().permissions, 5);

        QSignalSpy passwordSet(share.data(), &Share::passwordSet);
        share->setPassword(QStringLiteral("long enough one"));
        QVERIFY(passwordSet.wait());
        QVERIFY(share->isPasswordSet());
        QCOMPARE(server().password, QStringLiteral("long enough one"));
        // An empty password removes the protection. The wait below needs a second signal; the one
        // from setting the password doesn't satisfy it.
        share->setPassword(QString());
        QVERIFY(passwordSet.wait());
        QVERIFY(!share->isPasswordSet());
        QVERIFY(server().password.isEmpty());

        QSignalSpy expireDateSet(share.data(), &LinkShare::expireDateSet);
        // Taken once and reused, so a run across midnight still compares the same day.
        const QDate date = QDate::currentDate().addDays(3);
        share->setExpireDate(date);
        QVERIFY(expireDateSet.wait());
        QCOMPARE(share->getExpireDate(), date);
        QCOMPARE(server().expiration, date.toString(Qt::ISODate));

        QSignalSpy deleted(share.data(), &Share::shareDeleted);
        share->deleteShare();
        QVERIFY(deleted.wait());
        // Asks the service directly, because the lambda would dereference a share that no longer
        // exists.
        QVERIFY(!_fixture->sharing().share(id));
    }

    // Setting what the share has already: the link's expiry and label still go to the server,
    // the recipient share's expiry is confirmed at once; an unchanged label announces nothing,
    // an unchanged name or note does.
    void testUnchangedValues()
    {
        const QDate date = QDate::currentDate().addDays(2);
        // Only the object holds this date and label; the server's row has neither. "Unchanged" is
        // thus judged by what the object knows.
        const auto link = linkShare(serverLink(), date, QStringLiteral("Same"));
        QSignalSpy linkExpiry(link.data(), &LinkShare::expireDateSet);
        const int before = putRequests();
        link->setExpireDate(date);
        QVERIFY(linkExpiry.wait());
        QCOMPARE(putRequests(), before + 1);

        QSignalSpy labelSet(link.data(), &LinkShare::labelSet);
        QSignalSpy nameSet(link.data(), &LinkShare::nameSet);
        link->setLabel(QStringLiteral("Same"));
        link->setName(QString());
        QVERIFY(nameSet.wait());
        // One request for the expiry plus one each for label and name gives before + 3. The
        // label's may be logged after the name's answer, hence the retry.
        QTRY_COMPARE(putRequests(), before + 3);
        // Time for a late labelSet to show up; without it the zero below could pass merely by
        // being checked too early.
        QTest::qWait(50);
        QCOMPARE(labelSet.count(), 0);
        QCOMPARE(nameSet.count(), 1);

        const auto user = userShare(serverUserShare(date.toString(Qt::ISODate)), date);
        QSignalSpy userExpiry(user.data(), &UserGroupShare::expireDateSet);
        user->setExpireDate(date);
        // Compared without a wait: the signal must have been sent before setExpireDate() returned.
        // The count of requests below therefore stays at before + 3.
        QCOMPARE(userExpiry.count(), 1);
        QCOMPARE(putRequests(), before + 3);
    }

    // Three outcomes. A date at midnight replaces the sent one: "2030-01-31 00:00:00" gives 31
    // January 2030. A missing or null value keeps the sent date. Text in another form, with
    // 12:00:00 or no time at all, gives an invalid date and does not fall back to the sent one.
    void testExpiryFromTheAnswer_data()
    {
        QTest::addColumn<QJsonValue>("expiration"); // undefined: none in the answer
        QTest::addColumn<QDate>("expected");
        // Must stay equal to the date both setters send in the test, or the rows that expect it
        // back fail.
        const QDate sent(2031, 5, 6);
        QTest::newRow("the server's date")
            << QJsonValue(QStringLiteral("2030-01-31 00:00:00")) << QDate(2030, 1, 31);
        QTest::newRow("none in the answer") << QJsonValue(QJsonValue::Undefined) << sent;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << sent;
        QTest::newRow("another time of day")
            << QJsonValue(QStringLiteral("2030-01-31 12:00:00")) << QDate();
        QTest::newRow("date alone") << QJsonValue(QStringLiteral("2030-01-31")) << QDate();
    }

    void testExpiryFromTheAnswer()
    {
        QFETCH(QJsonValue, expiration);
        QFETCH(QDate, expected);
        QJsonObject data{{QStringLiteral("id"), QStringLiteral("7")}};
        // Keeps a missing key apart from a null one: undefined leaves the key out, while null is
        // written into the answer.
        if (!expiration.isUndefined())
            data.insert(QStringLiteral("expiration"), expiration);
        // With status 200 this injects a chosen answer, not a failure. The server has no share 7,
        // so the body comes from here alone, and it serves both the link's request and the
        // recipient's.
        _fixture->handler().injectError("PUT", sharesUrlPath + QStringLiteral("/7"), 200,
                                        okReply(data));

        const auto link = linkShare(QStringLiteral("7"));
        QSignalSpy linkSet(link.data(), &LinkShare::expireDateSet);
        link->setExpireDate(QDate(2031, 5, 6));
        QVERIFY(linkSet.wait());
        QCOMPARE(link->getExpireDate(), expected);

        // Starts without an expiry, so the date set below is a change and goes to the server; an
        // equal date would be confirmed at once and the answer never read.
        const auto user = userShare(QStringLiteral("7"));
        QSignalSpy userSet(user.data(), &UserGroupShare::expireDateSet);
        user->setExpireDate(QDate(2031, 5, 6));
        QVERIFY(userSet.wait());
        QCOMPARE(user->getExpireDate(), expected);
    }

    // A refused change keeps the old value and is reported: the password as its own error, a
    // recipient's note both as its own signal and as a server error, everything else as a
    // server error with the server's message.
    void testRefusals()
    {
        // "short" has 5 characters against a minimum of 10, so the service itself refuses it with
        // 400.
        _fixture->sharing().policy().minimumPasswordLength = 10;
        const QString id = serverUserShare();
        const auto user = userShare(id);

        QSignalSpy passwordError(user.data(), &Share::passwordSetError);
        QSignalSpy passwordSet(user.data(), &Share::passwordSet);
        user->setPassword(QStringLiteral("short"));
        QVERIFY(passwordError.wait());
        QCOMPARE(passwordError.first().at(0).toInt(), 400);
        QCOMPARE(passwordError.first().at(1).toString(),
                 QStringLiteral("Password needs to be at least 10 characters long"));
        QVERIFY(!user->isPasswordSet());
        QCOMPARE(passwordSet.count(), 0);

        _fixture->sharing().refuseChange(QStringLiteral("note"), 403, QStringLiteral("No notes"));
        QSignalSpy noteError(user.data(), &UserGroupShare::noteSetError);
        QSignalSpy serverError(user.data(), &Share::serverError);
        user->setNote(QStringLiteral("hello"));
        QVERIFY(noteError.wait());
        // No second wait: both signals must come from handling the same answer. This spy was
        // created after the password's refusal, so that cannot be counted here.
        QCOMPARE(serverError.count(), 1);
        QCOMPARE(serverError.first().at(1).toString(), QStringLiteral("No notes"));
        QVERIFY(user->getNote().isEmpty());

        _fixture->sharing().refuseChange(QStringLiteral("permissions"), 403,
                                         QStringLiteral("Cannot increase permissions"));
        // Without this, first() below would still be the note's error.
        serverError.clear();
        // 31 contains all the bits of 17 and adds 2, 4 and 8, so a value stored in spite of the
        // refusal would show.
        user->setPermissions(Share::Permissions(31));
        QVERIFY(serverError.wait());
        QCOMPARE(serverError.first().at(0).toInt(), 403);
        QCOMPARE(int(user->getPermissions()), 17);

        // A deletion that fails touches nothing.
        const auto gone = userShare(QStringLiteral("999"));
        // No share 999 was added to the server, so the deletion is answered with 404.
        QSignalSpy deleted(gone.data(), &Share::shareDeleted);
        QSignalSpy deleteError(gone.data(), &Share::serverError);
        gone->deleteShare();
        QVERIFY(deleteError.wait());
        QCOMPARE(deleteError.first().at(0).toInt(), 404);
        QCOMPARE(deleted.count(), 0);
    }

    // Calls the slot directly with an empty document and value, as no setter here would produce
    // them. It is found by name at run time: renaming it or changing its parameter types still
    // compiles, but makes invokeMethod() return false. The call is direct within one thread, so
    // the count needs no wait.
    void testHideDownloadAnswerWithoutValue()
    {
        const auto link = linkShare(QStringLiteral("1"));
        QSignalSpy set(link.data(), &Share::hideDownloadSet);
        QVERIFY(QMetaObject::invokeMethod(link.data(), "slotHideDownloadSet",
                                          Q_ARG(QJsonDocument, QJsonDocument()),
                                          Q_ARG(QVariant, QVariant())));
        QCOMPARE(set.count(), 0);
        QVERIFY(!link->getHideDownload());
    }

    // The accepted types are not one range: 7 lies between 6 and 10 and is refused, as are the
    // link's type 3 and the negative ones.
    void testUserGroupShareTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("expected");
        for (int type : {0, 1, 4, 6, 10})
            QTest::addRow("%d", type) << type << true;
        for (int type : {3, 7, -1, -2, -3, 11})
            QTest::addRow("%d", type) << type << false;
    }

    void testUserGroupShareTypes()
    {
        QFETCH(int, type);
        QFETCH(bool, expected);
        QCOMPARE(Share::isUserGroupShareType(type), expected);
    }

    // Each flag follows one bit: 1 for listing the files, 4 for uploading. 5 has both, and 4 alone
    // accepts uploads without showing what is there.
    void testLinkFacts_data()
    {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<bool>("canRead");
        QTest::addColumn<bool>("canUpload");
        QTest::newRow("read and create") << 5 << true << true;
        QTest::newRow("read") << 1 << true << false;
        QTest::newRow("file drop") << 4 << false << true;
    }

    void testLinkFacts()
    {
        QFETCH(int, permissions);
        QFETCH(bool, canRead);
        QFETCH(bool, canUpload);
        const LinkShare share(
            _fixture->account(), QStringLiteral("1"), {}, {}, QStringLiteral("/d"), {},
            QStringLiteral("Ab12"), Share::Permissions(permissions), false,
            QUrl(QStringLiteral("https://cloud.test/sub/index.php/s/Ab12?x=1")), {}, {}, {}, false);
        QCOMPARE(share.getShowFileListing(), canRead);
        QCOMPARE(share.getPublicUpload(), canUpload);
        // "/download" goes at the end of the path, before the query: ".../s/Ab12?x=1" becomes
        // ".../s/Ab12/download?x=1". Appending to the whole text would put it inside the query.
        QCOMPARE(share.getDirectDownloadLink(),
                 QUrl(QStringLiteral("https://cloud.test/sub/index.php/s/Ab12/download?x=1")));
        // Read by its name, as QML would, so the property has to keep the name "link".
        QCOMPARE(share.property("link").toUrl(), share.getLink());
    }

    // Which folders of the account hear of a path's change, and which path below their root
    // they list anew.
    void testUpdateFolder_data()
    {
        QTest::addColumn<QString>("folderRemotePath");
        QTest::addColumn<QString>("sharePath");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<QString>("relative"); // its directory record is listed again
        QTest::newRow("a folder below") << "/A"
                                        << "/A/B" << true << "B";
        QTest::newRow("the folder's root") << "/A"
                                           << "/A" << true << "";
        // "/AB" begins with the text "/A" but is no path below it; a plain prefix comparison would
        // match wrongly.
        QTest::newRow("a longer name") << "/A"
                                       << "/AB" << false << "";
        // The only row with two levels: records are made for "A" and "A/B", and both have to be
        // listed anew.
        QTest::newRow("below the whole account") << "/"
                                                 << "/A/B" << true << "A/B";
    }

    void testUpdateFolder()
    {
        QFETCH(QString, folderRemotePath);
        QFETCH(QString, sharePath);
        QFETCH(bool, matches);
        QFETCH(QString, relative);

        FolderFixture &folders = _fixture->folders();
        _fixture->handler().tree().mkdir(QStringLiteral("A/B"));
        Folder *folder = folders.addFolder(
            folders.definition(QStringLiteral("other"), QStringLiteral("Other"), folderRemotePath));
        QVERIFY(folder);
        // Directory records along the path, as after a run.
        QStringList directories;
        QString walked;
        // Builds each parent before its child: "A/B" gives "A", then "A/B". An empty relative path
        // gives no parts, so those rows check the scheduling alone.
        for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            walked += (walked.isEmpty() ? QString() : QStringLiteral("/")) + part;
            SyncJournalFileRecord record;
            record._path = walked.toUtf8();
            record._type = ItemTypeDirectory;
            // The etag is derived from the path, so an untouched record can be recognised exactly
            // at the end.
            record._etag = "etag-" + walked.toUtf8();
            record._fileId = "99";
            QVERIFY(folder->journalDb()->setFileRecord(record));
            directories.append(walked);
        }
        // Forgets whatever setting up the folder scheduled, so that only updateFolder() can put it
        // back.
        folders.folderMan().scheduled.clear();

        // Another account's change is none of these folders' business.
        updateFolder(Account::create(), sharePath);
        // That nothing happens can only be seen after giving queued work time to run.
        QTest::qWait(50);
        QVERIFY(!folders.folderMan().scheduled.contains(folder));

        updateFolder(_fixture->account(), sharePath);
        if (matches) {
            QTRY_VERIFY(folders.folderMan().scheduled.contains(folder));
        } else {
            QTest::qWait(100);
            QVERIFY(!folders.folderMan().scheduled.contains(folder));
        }
        // Every directory on the way down is checked, not just the last: a match marks them all
        // "_invalid_", and without a match each keeps its own etag.
        for (const QString &directory : std::as_const(directories)) {
            QCOMPARE(FolderFixture::record(folder, directory)._etag,
                     matches ? QByteArray("_invalid_") : "etag-" + directory.toUtf8());
        }
    }

    // Two folders of the account that hold the path are both told.
    void testUpdateFolderTellsEveryMatchingFolder()
    {
        FolderFixture &folders = _fixture->folders();
        _fixture->handler().tree().mkdir(QStringLiteral("A"));
        Folder *a = folders.addFolder(
            folders.definition(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("/A")));
        folders.folderMan().scheduled.clear();
        // Only the directory "A" was made on the server; the folders are told of this path
        // although no such file exists there.
        updateFolder(_fixture->account(), QStringLiteral("/A/x.txt"));
        QTRY_VERIFY(folders.folderMan().scheduled.contains(a));
        // The fixture's own folder, besides the one added above. Stopping at the first match would
        // leave one of the two checks to time out.
        QTRY_VERIFY(folders.folderMan().scheduled.contains(_fixture->folder()));
    }
};

// A core application without a GUI is enough, as the tests need only an event loop for their
// signals and waits.
QTEST_GUILESS_MAIN(TestShareObjects)
#include "testshareobjects.moc"
