// The share manager against the test server's file-sharing app in process: the permissions a
// new recipient share asks for, capped by what was shared with the user; the share objects it
// makes of the server's JSON (kinds, ids, owners, links of old and new servers, expiry, the
// password and hide-download flags); each creation's one outcome; and, in an encrypted folder,
// the sync folder whose metadata the recipient goes into.

#include "sharing/sharemanager.h"
#include "sharing/usergroupshare.h"
#include "sharingfixture.h"
#include "syncjournaldb.h"

#include <QSignalSpy>
#include <QTest>

using namespace ZAV;
using FakeServer::SharingService;

namespace {

// The manager lists shares with GET and creates them with POST on this one path, so an injected
// answer has to name the method as well.
const QString sharesUrlPath = QStringLiteral("/ocs/v2.php/apps/files_sharing/api/v1/shares");

// Takes any JSON value as data, so a test can send an object where the manager expects a list. The
// statusCode goes into the meta of the body and is independent of the HTTP status given to
// injectError().
QByteArray ocsReply(const QJsonValue &data, int statusCode = 200)
{
    return QJsonDocument(
               QJsonObject{
                   {QStringLiteral("ocs"),
                    QJsonObject{{QStringLiteral("meta"),
                                 QJsonObject{{QStringLiteral("statuscode"), statusCode},
                                             {QStringLiteral("message"), QStringLiteral("OK")}}},
                                {QStringLiteral("data"), data}}}})
        .toJson(QJsonDocument::Compact);
}

// A complete share to start from; the tests replace or add single keys. The id is a JSON value
// because servers may send it as text or as a number. There is no "url" key, which
// testLinkWithoutUrl() depends on.
QJsonObject shareJson(const QJsonValue &id, int type)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("share_type"), type},
                       {QStringLiteral("uid_owner"), QStringLiteral("admin")},
                       {QStringLiteral("displayname_owner"), QStringLiteral("Admin")},
                       {QStringLiteral("path"), QStringLiteral("/doc.txt")},
                       {QStringLiteral("permissions"), 1},
                       {QStringLiteral("share_with"), QStringLiteral("anna")},
                       {QStringLiteral("share_with_displayname"), QStringLiteral("Anna")},
                       {QStringLiteral("token"), QStringLiteral("Tok3n")}};
}

} // namespace

// QtTest gives each test function and each data row a new fixture through init(), so the shares,
// policies and injected answers of one do not reach the next. Most tests make their own manager,
// call it, and compare the signals it emits with what the server then holds. The parsing tests go
// through fetchedFrom() instead, which feeds the manager prepared JSON.
class TestShareManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<SharingFixture> _fixture;

    // Lists the path with the server answering the listing with these shares.
    QList<SharePtr> fetchedFrom(const QJsonValue &data)
    {
        // Uses the real listing request, so the JSON takes the same way through the manager as an
        // answer of the server.
        _fixture->handler().injectError("GET", sharesUrlPath, 200, ocsReply(data));
        ShareManager manager(_fixture->account());
        QSignalSpy fetched(&manager, &ShareManager::sharesFetched);
        manager.fetchShares(QStringLiteral("/doc.txt"));
        // A listing that never ends looks like an empty one to the caller, so the tests that
        // expect shares check the size or the pointer first.
        if (!fetched.wait())
            return {};
        // The list is copied out before the manager and the spy go; the shared pointers in it keep
        // the shares alive.
        return fetched.first().at(0).value<QList<SharePtr>>();
    }

    // For tests of one share. It gives a null pointer if nothing was parsed, so callers have to
    // check it before use.
    SharePtr parsedAlone(const QJsonObject &json)
    {
        const QList<SharePtr> shares = fetchedFrom(QJsonArray{json});
        return shares.isEmpty() ? SharePtr() : shares.first();
    }

private slots:
    void init()
    {
        _fixture = std::make_unique<SharingFixture>();
        // The file that most tests share, and the path in shareJson().
        _fixture->addFile(QStringLiteral("doc.txt"));
        // Setting up the fixture may have logged requests, and some tests expect no POST at all.
        _fixture->handler().clearRequestLog();
    }

    void cleanup() { _fixture.reset(); }

    // A recipient share asks for the requested permissions, cut to those of a share through
    // which the user got the file; 31 asks for whatever that share allows.
    void testPermissionCapping_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<QList<int>>("receivedWith"); // shares of the path to this user
        QTest::addColumn<int>("sent");
        // The result is the set of bits common to both numbers. 31 has all five bits, so 31 and 17
        // give 17.
        QTest::newRow("all, received with 17") << 31 << QList<int>{17} << 17;
        // 3 is 1 + 2 and 17 is 1 + 16; only the 1 is in both, so 1 is sent.
        QTest::newRow("3, received with 17") << 3 << QList<int>{17} << 1;
        // With no received share there is no cap, and the requested number goes out unchanged.
        QTest::newRow("3, not received") << 3 << QList<int>{} << 3;
        QTest::newRow("all, not received") << 31 << QList<int>{} << 31;
        // Where several shares brought the file to the user, the one listed later sets the cap: 19
        // here, where the first would have allowed only 1.
        QTest::newRow("the later of two") << 31 << QList<int>{1, 19} << 19;
    }

    void testPermissionCapping()
    {
        QFETCH(int, requested);
        QFETCH(QList<int>, receivedWith);
        QFETCH(int, sent);
        // Each pass adds a share from bob to admin, the user of the fixture. Its path at the owner
        // differs from fileTarget, the place where the user sees the file; the latter is the path
        // given to createShare(). The order of the list is the order in which the server gets
        // them.
        for (int permissions : receivedWith) {
            SharingService::Share received;
            received.shareType = 0;
            received.owner = QStringLiteral("bob");
            received.path = QStringLiteral("/bobs/doc.txt");
            received.fileTarget = QStringLiteral("/doc.txt");
            received.shareWith = QStringLiteral("admin");
            received.permissions = permissions;
            _fixture->sharing().addShare(received);
        }
        ShareManager manager(_fixture->account());
        QSignalSpy created(&manager, &ShareManager::shareCreated);
        // Takes two steps: the manager first lists the shares of the path to find the cap, then
        // sends the creation. testCreateShareStopsAfterAFailedRead() covers the first one failing.
        manager.createShare(QStringLiteral("/doc.txt"), Share::TypeUser, QStringLiteral("anna"),
                            Share::Permissions(requested));
        QVERIFY(created.wait());
        const SharePtr share = created.first().at(0).value<SharePtr>();
        // This is the number in the share object made from the answer; the next check reads the
        // server's own copy, so a cap applied on one side only would show.
        QCOMPARE(int(share->getPermissions()), sent);
        // What the server holds.
        const auto stored = _fixture->sharing().share(share->getId());
        // The lookup by id finds nothing if the object carries another id than the server gave,
        // and the lines below read through it.
        QVERIFY(stored);
        QCOMPARE(stored->permissions, sent);
        QCOMPARE(stored->shareWith, QStringLiteral("anna"));
        // A created recipient share is a plain share, whatever its kind.
        QVERIFY(!qSharedPointerObjectCast<UserGroupShare>(share));
        QCOMPARE(share->getShareType(), Share::TypeUser);
    }

    // The second step is not taken when the first fails.
    void testCreateShareStopsAfterAFailedRead()
    {
        // Only the listing fails here. The creation would succeed, so a manager that went on
        // regardless would leave a share on the server.
        _fixture->handler().injectError("GET", sharesUrlPath, 500, ocsReply(QJsonArray(), 996));
        ShareManager manager(_fixture->account());
        QSignalSpy error(&manager, &ShareManager::serverError);
        QSignalSpy created(&manager, &ShareManager::shareCreated);
        manager.createShare(QStringLiteral("/doc.txt"), Share::TypeUser, QStringLiteral("anna"),
                            Share::Permissions(31));
        QVERIFY(error.wait());
        // Gives a creation that was sent in spite of the error time to reach the server before the
        // log is read.
        QTest::qWait(50);
        QCOMPARE(created.count(), 0);
        QVERIFY(_fixture->handler().requests("POST").isEmpty());
        QVERIFY(_fixture->sharing().shares().isEmpty());
    }

    void testListingKinds()
    {
        // The number -1 comes out as Share::TypePlaceholderLink.
        QJsonObject placeholder = shareJson(QStringLiteral("4"), -1);
        const QList<SharePtr> shares = fetchedFrom(
            QJsonArray{shareJson(QStringLiteral("1"), 3), shareJson(QStringLiteral("2"), 0),
                       shareJson(QStringLiteral("3"), 7), placeholder});
        // One object for each entry: kinds without a class of their own are kept as plain shares,
        // not skipped.
        QCOMPARE(shares.size(), 4);
        QCOMPARE(shares.at(0)->getId(), QStringLiteral("1"));
        // Type 3 makes a LinkShare and type 0 a UserGroupShare. Type 7 is neither, so code that
        // casts has to expect a null pointer for it.
        QVERIFY(qSharedPointerDynamicCast<LinkShare>(shares.at(0)));
        QVERIFY(qSharedPointerObjectCast<UserGroupShare>(shares.at(1)));
        QVERIFY(!qSharedPointerObjectCast<UserGroupShare>(shares.at(2)));
        QVERIFY(!qSharedPointerObjectCast<LinkShare>(shares.at(2)));
        QCOMPARE(shares.at(3)->getShareType(), Share::TypePlaceholderLink);
        QVERIFY(!qSharedPointerObjectCast<UserGroupShare>(shares.at(3)));
    }

    // With an object where the list should be, the manager still reports sharesFetched, with an
    // empty list. A caller waiting for that signal is not left hanging.
    void testListingWithoutArray()
    {
        _fixture->handler().injectError("GET", sharesUrlPath, 200,
                                        ocsReply(QJsonObject{{QStringLiteral("x"), 1}}));
        ShareManager manager(_fixture->account());
        QSignalSpy fetched(&manager, &ShareManager::sharesFetched);
        manager.fetchShares(QStringLiteral("/doc.txt"));
        QVERIFY(fetched.wait());
        QVERIFY(fetched.first().at(0).value<QList<SharePtr>>().isEmpty());
    }

    // A path without shares and one the server does not know both end in a list.
    void testListingOfTheServer()
    {
        // Here the answer is made by the test server from a stored share and not injected, so the
        // names of the keys on both sides are checked against each other.
        SharingService::Share link;
        link.shareType = 3;
        link.path = QStringLiteral("/doc.txt");
        link.name = QStringLiteral("Team");
        const QString id = _fixture->addServerShare(link);
        ShareManager manager(_fixture->account());
        QSignalSpy fetched(&manager, &ShareManager::sharesFetched);
        manager.fetchShares(QStringLiteral("/doc.txt"));
        QVERIFY(fetched.wait());
        const auto shares = fetched.first().at(0).value<QList<SharePtr>>();
        QCOMPARE(shares.size(), 1);
        const auto linkShare = qSharedPointerDynamicCast<LinkShare>(shares.first());
        QVERIFY(linkShare);
        QCOMPARE(linkShare->getId(), id);
        QCOMPARE(linkShare->getName(), QStringLiteral("Team"));
        // Compares the end of the link only: the token is chosen by the server when the share is
        // stored, so it has to be read back from there.
        QVERIFY(linkShare->getLink().toString().endsWith(QStringLiteral("/index.php/s/")
                                                         + _fixture->sharing().share(id)->token));

        manager.fetchShares(QStringLiteral("/nowhere.txt"));
        QVERIFY(fetched.wait());
        // The manager and the spy are used a second time, so the answer for this path is the last
        // entry, not the first.
        QVERIFY(fetched.last().at(0).value<QList<SharePtr>>().isEmpty());
    }

    void testLinkWithoutUrl_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QJsonValue>("url"); // undefined: no key
        QTest::addColumn<QString>("expected");
        // Without a link from the server, the manager builds one from the token, in a form that
        // depends on the server version. 7.0.0 gets the old form with the token as a parameter.
        QTest::newRow("old server") << "7.0.0" << QJsonValue(QJsonValue::Undefined)
                                    << "http://tavrel.test/public.php?service=files&t=Tok3n";
        // The boundary itself: 8.0.0 already gets the newer form with the token in the path.
        QTest::newRow("8.0.0") << "8.0.0" << QJsonValue(QJsonValue::Undefined)
                               << "http://tavrel.test/index.php/s/Tok3n";
        QTest::newRow("new server") << "30.0.1" << QJsonValue(QJsonValue::Undefined)
                                    << "http://tavrel.test/index.php/s/Tok3n";
        // A key that is present but null is not the same as a missing one: no link is built from
        // the token, and the result is empty.
        QTest::newRow("null url") << "30.0.1" << QJsonValue(QJsonValue::Null) << "";
        // A link sent by the server is taken as it is, even for another host than that of the
        // account.
        QTest::newRow("the server's url")
            << "30.0.1" << QJsonValue(QStringLiteral("https://x.test/s/1")) << "https://x.test/s/1";
    }

    void testLinkWithoutUrl()
    {
        QFETCH(QString, version);
        QFETCH(QJsonValue, url);
        QFETCH(QString, expected);
        // Comes before the listing is read, because the form of the built link depends on the
        // version.
        _fixture->account()->setServerVersion(version);
        QJsonObject json = shareJson(QStringLiteral("1"), 3);
        if (!url.isUndefined())
            json.insert(QStringLiteral("url"), url);
        // The cast gives null both for a missing share and for one of another class, so the check
        // below covers the two.
        const auto link = qSharedPointerDynamicCast<LinkShare>(parsedAlone(json));
        QVERIFY(link);
        QCOMPARE(link->getLink().toString(), expected);
    }

    // How single keys of the server's JSON are read.
    void testFieldsOfTheJson_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");

        // The parameters convert each value to the type of its column. Streamed directly, a bare 1
        // would be an int, which QtTest does not accept in a column of QJsonValue.
        auto row = [](const char *name, int type, const char *key, const QJsonValue &value,
                      const char *property, const QVariant &expected) {
            QTest::newRow(name) << type << QString::fromLatin1(key) << value
                                << QString::fromLatin1(property) << expected;
        };
        // The flag is read as a number: 1 turns it on, while a JSON true does not.
        row("hide download as 1", 3, "hide_download", 1, "hideDownload", true);
        row("hide download as true", 3, "hide_download", true, "hideDownload", false);
        // Ids are text in the share objects, so the number 42 becomes "42", for links as well as
        // for user shares.
        row("numeric id", 0, "id", 42, "id", QStringLiteral("42"));
        row("numeric id of a link", 3, "id", 42, "id", QStringLiteral("42"));
        // The owner is read differently by kind: a user share turns the number 7 into "7", a link
        // accepts text only and is left with an empty owner.
        row("numeric owner of a user share", 0, "uid_owner", 7, "uidOwner", QStringLiteral("7"));
        row("numeric owner of a link", 3, "uid_owner", 7, "uidOwner", QString());
        // For a link, share_with tells whether there is a password. An empty text counts as one,
        // and only null means none.
        row("link with an empty share_with", 3, "share_with", QStringLiteral(""), "isPasswordSet",
            true);
        row("link with null share_with", 3, "share_with", QJsonValue::Null, "isPasswordSet", false);
        // Other shares take the same property from the "password" key instead.
        row("user share with a password", 0, "password", QStringLiteral("hash"), "isPasswordSet",
            true);
        row("expiry", 0, "expiration", QStringLiteral("2031-07-04 00:00:00"), "expireDate",
            QDate(2031, 7, 4));
        // The time is a required part of the format. A date alone is not parsed and gives a null
        // QDate, just as if there were no expiry.
        row("expiry without time", 0, "expiration", QStringLiteral("2031-07-04"), "expireDate",
            QDate());
        row("link expiry", 3, "expiration", QStringLiteral("2031-07-04 00:00:00"), "expireDate",
            QDate(2031, 7, 4));
        row("note of a user share", 0, "note", QStringLiteral("hi"), "note", QStringLiteral("hi"));
        // A value of the wrong type is not converted here, unlike the numeric id: the note stays
        // empty.
        row("note that is no text", 0, "note", 5, "note", QString());
    }

    void testFieldsOfTheJson()
    {
        QFETCH(int, type);
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, property);
        QFETCH(QVariant, expected);
        QJsonObject json = shareJson(QStringLiteral("1"), type);
        // Replaces the key where shareJson() has set it, such as id or share_with, and adds it
        // otherwise.
        json.insert(key, value);
        const SharePtr share = parsedAlone(json);
        QVERIFY(share);
        // Reading by property name lets one test body serve values of different types. A misspelt
        // name gives an invalid QVariant, which equals none of the expected values.
        QCOMPARE(share->property(property.toLatin1()), expected);
    }

    // Each link creation ends in exactly one outcome.
    void testLinkCreationOutcomes_data()
    {
        QTest::addColumn<bool>("passwordEnforced");
        QTest::addColumn<bool>("underHttp200");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("created") << false << false << QString() << "created";
        QTest::newRow("password wanted") << true << false << QString() << "password";
        // The same refusal in an answer with HTTP status 200, so the manager has to find it in the
        // body and not in the HTTP status.
        QTest::newRow("password wanted under 200") << true << true << QString() << "password";
        // The policy asks for a password and the first request already carries one, so there is no
        // detour through linkShareRequiresPassword.
        QTest::newRow("created with a password") << true << false << "a good password"
                                                 << "created";
    }

    void testLinkCreationOutcomes()
    {
        QFETCH(bool, passwordEnforced);
        QFETCH(bool, underHttp200);
        QFETCH(QString, password);
        QFETCH(QString, outcome);
        _fixture->sharing().policy().linkPasswordEnforced = passwordEnforced;
        _fixture->sharing().policy().passwordRequiredUnderHttp200 = underHttp200;
        ShareManager manager(_fixture->account());
        QSignalSpy created(&manager, &ShareManager::linkShareCreated);
        QSignalSpy wanted(&manager, &ShareManager::linkShareRequiresPassword);
        QSignalSpy error(&manager, &ShareManager::serverError);
        manager.createLinkShare(QStringLiteral("/doc.txt"), {}, password);
        // Waits for whichever signal comes first, so a wrong outcome fails in the comparisons
        // below and not by running into the timeout.
        QVERIFY(
            QTest::qWaitFor([&] { return created.count() + wanted.count() + error.count() > 0; }));
        // Leaves time for a second signal, so that the counts prove there is just one outcome.
        QTest::qWait(20);
        QCOMPARE(created.count(), outcome == QLatin1String("created") ? 1 : 0);
        QCOMPARE(wanted.count(), outcome == QLatin1String("password") ? 1 : 0);
        QCOMPARE(error.count(), 0);
        if (outcome == QLatin1String("password")) {
            // The signal carries the server's own message, which a dialog can show when it asks
            // for the password.
            QCOMPARE(wanted.first().at(0).toString(),
                     QStringLiteral("Password needs to be set for public links"));
            QVERIFY(_fixture->sharing().shares().isEmpty());
            // No link was created in this case, so there is no entry in the spy to read below.
            return;
        }
        const auto link = created.first().at(0).value<QSharedPointer<LinkShare>>();
        QVERIFY(!link->getLink().isEmpty());
        QCOMPARE(link->isPasswordSet(), !password.isEmpty());
        // Without a password both sides are empty; QString treats a null and an empty text as
        // equal.
        QCOMPARE(_fixture->sharing().share(link->getId())->password, password);
    }

    // The permission number 4 alone goes with public upload switched on and the file listing
    // switched off: people with the link can add files but do not see what is there.
    void testSecureFileDropLink()
    {
        _fixture->addFolder(QStringLiteral("Drop"));
        ShareManager manager(_fixture->account());
        QSignalSpy created(&manager, &ShareManager::linkShareCreated);
        manager.createSecureFileDropShare(QStringLiteral("/Drop"), {}, {});
        QVERIFY(created.wait());
        const auto link = created.first().at(0).value<QSharedPointer<LinkShare>>();
        QCOMPARE(int(link->getPermissions()), 4);
        QVERIFY(link->getPublicUpload());
        QVERIFY(!link->getShowFileListing());
    }

    // An answer that passes but names no share created nothing that can be shown.
    void testCreationAnswerWithoutShare_data()
    {
        // All three bodies come with HTTP status 200 and a statuscode of 200, so neither code
        // gives the failure away; only the missing id or the broken JSON does.
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no data") << ocsReply(QJsonArray());
        QTest::newRow("data without id")
            << ocsReply(QJsonObject{{QStringLiteral("token"), QStringLiteral("x")}});
        QTest::newRow("cut short")
            << QByteArray("{\"ocs\":{\"meta\":{\"statuscode\":200},\"data\":{\"id\":");
    }

    void testCreationAnswerWithoutShare()
    {
        QFETCH(QByteArray, body);
        // Answers the POST only, in place of the server's sharing app, so no share is stored.
        _fixture->handler().injectError("POST", sharesUrlPath, 200, body);
        ShareManager manager(_fixture->account());
        QSignalSpy created(&manager, &ShareManager::linkShareCreated);
        QSignalSpy error(&manager, &ShareManager::serverError);
        manager.createLinkShare(QStringLiteral("/doc.txt"), {}, {});
        QVERIFY(error.wait());
        // The first argument is the code and the second the text. The text is the same for all
        // three bodies, and it is the manager's own, as they hold no message.
        QCOMPARE(error.first().at(1).toString(),
                 QStringLiteral("The server's reply could not be read."));
        QCOMPARE(created.count(), 0);
    }

    // The sync folder whose journal and remote root an encrypted share works in is the one that
    // holds the path most closely, whatever the order of the aliases.
    void testEncryptedShareFolder_data()
    {
        QTest::addColumn<QString>("rootAlias");
        QTest::addColumn<QString>("docsAlias");
        // One row puts the alias of the closer folder first in the alphabet, the other last. A
        // search that stopped at the first folder holding the path would pass one row and fail the
        // other.
        QTest::newRow("the folder holding it sorts first") << "z-root"
                                                           << "a-docs";
        QTest::newRow("the folder holding it sorts last") << "a-root"
                                                          << "z-docs";
    }

    void testEncryptedShareFolder()
    {
        QFETCH(QString, rootAlias);
        QFETCH(QString, docsAlias);
        FolderFixture &folders = _fixture->folders();
        _fixture->handler().tree().mkdir(QStringLiteral("Docs/Enc"));
        // The folder that the fixture made would be a third candidate, so only the two added below
        // remain.
        folders.removeFolder(_fixture->folder());
        Folder *root = folders.addFolder(folders.definition(rootAlias, QStringLiteral("Root")));
        // The last argument is the remote root. The other folder is defined without one, and
        // "/Other" below shows that it holds paths outside of "/Docs".
        Folder *docs = folders.addFolder(
            folders.definition(docsAlias, QStringLiteral("Docs"), QStringLiteral("/Docs")));
        QVERIFY(root && docs);
        // Both folders hold this path, and the one with the longer remote root wins.
        QCOMPARE(
            ShareManager::folderForServerPath(_fixture->account(), QStringLiteral("/Docs/Enc")),
            docs);
        QCOMPARE(ShareManager::folderForServerPath(_fixture->account(), QStringLiteral("/Other")),
                 root);
        // The folders of other accounts do not count: an account with none of its own gets a null
        // pointer, which callers have to handle.
        QCOMPARE(ShareManager::folderForServerPath(Account::create(), QStringLiteral("/Docs/Enc")),
                 nullptr);

        // Without an encrypted record in that folder's journal the metadata update ends at once,
        // naming the path; no share is asked for.
        ShareManager manager(_fixture->account());
        QSignalSpy error(&manager, &ShareManager::serverError);
        manager.createE2eeShareJob(
            QStringLiteral("/Docs/Enc"),
            ShareePtr::create(QStringLiteral("anna"), QStringLiteral("Anna"), Sharee::User),
            Share::Permissions(31));
        // Retried, so that it does not matter whether the signal comes during the call or later
        // from the event loop.
        QTRY_COMPARE(error.count(), 1);
        // The code is -1 where the metadata update fails, against 0 where no sync folder is found
        // at all, as in testEncryptedShareWithoutFolder().
        QCOMPARE(error.first().at(0).toInt(), -1);
        QVERIFY(_fixture->handler().requests("POST").isEmpty());
    }

    void testEncryptedShareWithoutFolder()
    {
        // Removes the only sync folder, so there is no journal to work with and the job cannot
        // even start.
        _fixture->folders().removeFolder(_fixture->folder());
        ShareManager manager(_fixture->account());
        QSignalSpy error(&manager, &ShareManager::serverError);
        manager.createE2eeShareJob(
            QStringLiteral("/Enc"),
            ShareePtr::create(QStringLiteral("anna"), QStringLiteral("Anna"), Sharee::User),
            Share::Permissions(31));
        // Compared without waiting: the error is emitted during the call itself, so a caller has
        // to connect to serverError before it asks for the share.
        QCOMPARE(error.count(), 1);
        QCOMPARE(error.first().at(0).toInt(), 0);
        QCOMPARE(error.first().at(1).toString(), QStringLiteral("Failed creating share"));
    }
};

// Needs no GUI application, unlike the test of the recipient search, because no palette or icon is
// involved.
QTEST_GUILESS_MAIN(TestShareManager)
#include "testsharemanager.moc"
