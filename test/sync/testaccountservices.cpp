#include "account/capabilities.h"
#include "account/directeditor.h"
#include "creds/httpcredentials.h"
#include "fixedpasswordcredentials.h"
#include "loopbackaccount.h"
#include "ocs/userstatusconnector.h"
#include "ocsenvelope.h"
#include "services/accountservices.h"
#include "syncjournaldb.h"
#include "syncjournalfilerecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ZAV;
using FakeServer::FakeRequest;
using FakeServer::FakeResponse;
using FakeServer::OcsEnvelope;

namespace {
constexpr int waitMs = 5000;

QRegularExpression exact(const char *path)
{
    return QRegularExpression(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(QString::fromLatin1(path))));
}

QJsonObject editor(const QString &id, const QString &name, const QStringList &mimeTypes,
                   const QStringList &optionalMimeTypes = {})
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("mimetypes"), QJsonArray::fromStringList(mimeTypes)},
            {QStringLiteral("optionalMimetypes"), QJsonArray::fromStringList(optionalMimeTypes)}};
}

QJsonObject directEditingData()
{
    return {{QStringLiteral("editors"),
             QJsonObject{
                 {QStringLiteral("onlyoffice"),
                  editor(QStringLiteral("onlyoffice"), QStringLiteral("Office"),
                         {QStringLiteral("application/vnd.oasis.opendocument.text")},
                         {QStringLiteral("text/plain")})},
                 {QStringLiteral("text"),
                  editor(QStringLiteral("text"), QStringLiteral("Text"),
                         {QStringLiteral("text/markdown")})},
                 {QStringLiteral("nameless"),
                  editor(QStringLiteral("nameless"), QString(), {QStringLiteral("image/png")})},
                 {QStringLiteral("idless"),
                  editor(QString(), QStringLiteral("No id"), {QStringLiteral("image/jpeg")})},
             }}};
}
} // namespace

class TestAccountServices : public QObject
{
    Q_OBJECT

private slots:
    void testUserIdFetch_data()
    {
        QTest::addColumn<QString>("storedDavUser");
        QTest::addColumn<bool>("serverFails");
        QTest::addColumn<QString>("expectedDavUser");
        QTest::addColumn<int>("requests");
        QTest::newRow("already known") << "someone" << false << "someone" << 0;
        QTest::newRow("fetched") << "" << false << "admin" << 1;
        QTest::newRow("server refuses") << "" << true << "" << 1;
    }

    void testUserIdFetch()
    {
        QFETCH(QString, storedDavUser);
        QFETCH(bool, serverFails);
        QFETCH(QString, expectedDavUser);
        QFETCH(int, requests);

        LoopbackAccount loopback;
        if (serverFails)
            loopback.handler().injectError("GET", QStringLiteral("/ocs/v1.php/cloud/user"), 500);
        // An account whose user id is not known yet: the login name alone.
        auto account = Account::create();
        account->setUrl(loopback.serverUrl());
        if (!storedDavUser.isEmpty())
            account->setDavUser(storedDavUser);
        auto credentials
            = new FixedPasswordCredentials(QStringLiteral("admin"), QStringLiteral("admin"));
        account->setCredentials(credentials);

        QSignalSpy fetched(account.data(), &Account::credentialsFetched);
        QSignalSpy saved(account.data(), &Account::wantsAccountSaved);
        QSignalSpy prettyName(account.data(), &Account::prettyNameChanged);
        if (serverFails)
            QTest::ignoreMessage(QtWarningMsg,
                                 "Could not fetch user id. Login will probably not work.");
        emit credentials->fetched();
        if (requests)
            QVERIFY(fetched.wait(waitMs));
        QCOMPARE(fetched.size(), 1);
        QCOMPARE(fetched.constFirst().constFirst().value<AbstractCredentials *>(), credentials);
        QCOMPARE(account->property("davUser").toString(), expectedDavUser);
        QCOMPARE(
            loopback.handler().requests("GET", QStringLiteral("/ocs/v1.php/cloud/user")).size(),
            requests);
        const bool changed = requests && !serverFails;
        QCOMPARE(saved.size(), changed ? 1 : 0);
        QCOMPARE(prettyName.size(), changed ? 1 : 0);
    }

    void testDirectEditors()
    {
        LoopbackAccount loopback;
        loopback.handler().addRoute("GET", exact("/ocs/v2.php/apps/files/api/v1/directEditing"),
                                    [](const FakeRequest &request) {
                                        return OcsEnvelope::reply(request, directEditingData());
                                    });
        const auto account = loopback.account();
        auto services = AccountServices::of(account.data());
        const QUrl url = loopback.serverUrl();

        services->fetchDirectEditors(QUrl(), QStringLiteral("etag"));
        services->fetchDirectEditors(url, QString());
        QTest::qWait(50);
        QVERIFY(loopback.handler()
                    .requests("GET", QStringLiteral("/ocs/v2.php/apps/files/api/v1/directEditing"))
                    .isEmpty());

        services->fetchDirectEditors(url, QStringLiteral("etag"));
        QMimeDatabase mimeDb;
        QTRY_VERIFY_WITH_TIMEOUT(account->capabilities().getDirectEditorForMimetype(
                                     mimeDb.mimeTypeForName(QStringLiteral("text/markdown"))),
                                 waitMs);

        const auto &capabilities = account->capabilities();
        const auto office = capabilities.getDirectEditorForMimetype(
            mimeDb.mimeTypeForName(QStringLiteral("application/vnd.oasis.opendocument.text")));
        QVERIFY(office);
        QCOMPARE(office->id(), QStringLiteral("onlyoffice"));
        QCOMPARE(office->name(), QStringLiteral("Office"));
        QCOMPARE(capabilities.getDirectEditorForOptionalMimetype(
                     mimeDb.mimeTypeForName(QStringLiteral("text/plain"))),
                 office);
        // Editors without an id or a name are left out.
        QVERIFY(!capabilities.getDirectEditorForMimetype(
            mimeDb.mimeTypeForName(QStringLiteral("image/png"))));
        QVERIFY(!capabilities.getDirectEditorForMimetype(
            mimeDb.mimeTypeForName(QStringLiteral("image/jpeg"))));

        // New capabilities come without editors.
        account->setCapabilities({});
        QVERIFY(!account->capabilities().getDirectEditorForMimetype(
            mimeDb.mimeTypeForName(QStringLiteral("text/markdown"))));
    }

    void testDeleteAppToken_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("revoked") << 200;
        QTest::newRow("refused") << 403;
    }

    void testDeleteAppToken()
    {
        QFETCH(int, status);
        LoopbackAccount loopback;
        loopback.handler().addRoute(
            "DELETE", exact("/ocs/v2.php/core/apppassword"), [status](const FakeRequest &request) {
                return OcsEnvelope::reply(request, QJsonArray(), status == 200 ? 0 : 997,
                                          QStringLiteral("OK"), status);
            });
        const auto account = loopback.account();
        if (status == 200) {
            QTest::ignoreMessage(QtInfoMsg,
                                 QRegularExpression(QStringLiteral(
                                     "AppToken for user: .*admin@127.0.0.1.* has been removed.")));
        } else {
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral(
                                     "AppToken remove failed for user: .* with code:  403")));
        }
        AccountServices::of(account.data())->deleteAppToken();
        // Below the server's URL, not below the WebDAV root.
        QTRY_COMPARE_WITH_TIMEOUT(loopback.handler().requests("DELETE").size(), 1, waitMs);
        QCOMPARE(loopback.handler().requests("DELETE").constFirst().path,
                 QStringLiteral("/ocs/v2.php/core/apppassword"));
        QTest::qWait(100);
    }

    void testLockRequestsInFlight()
    {
        LoopbackAccount loopback;
        loopback.handler().tree().insertFile(QStringLiteral("docs/a.txt"), QByteArray("hello"));
        loopback.handler().tree().insertFile(QStringLiteral("docs/b.txt"), QByteArray("hello"));
        auto &other = loopback.handler().tree().find(QStringLiteral("docs/b.txt"))->lock;
        other.locked = true;
        other.owner = QStringLiteral("carol");
        other.ownerDisplayName = QStringLiteral("carol");
        other.time = QDateTime::currentSecsSinceEpoch();
        other.timeout = 1800;

        QTemporaryDir dir;
        SyncJournalDb journal(dir.filePath(QStringLiteral(".sync_journal.db")));
        // The files as the last sync left them: the lock answers update these records.
        for (const auto name : {"docs/a.txt", "docs/b.txt"}) {
            SyncJournalFileRecord record;
            record._path = name;
            record._type = ItemTypeFile;
            record._etag = loopback.handler().tree().find(QString::fromLatin1(name))->etag;
            record._fileId = "00000001oc";
            record._modtime = 1700000000;
            QVERIFY(journal.setFileRecord(record));
        }
        const auto account = loopback.account();
        auto services = AccountServices::of(account.data());
        QSignalSpy success(account.data(), &Account::lockFileSuccess);
        QSignalSpy error(account.data(), &Account::lockFileError);

        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral(
                "Already running a job with lockStatus: \"LockedItem\"  for:  \"/docs/a.txt\"")));
        const auto lock = [&](const QString &path, SyncFileItem::LockStatus status) {
            const auto item = loopback.handler().tree().find(path.mid(1));
            services->setLockFileState(path, QStringLiteral("/"), dir.path(),
                                       QString::fromLatin1(item->etag), &journal, status,
                                       SyncFileItem::UserLock);
        };
        lock(QStringLiteral("/docs/a.txt"), SyncFileItem::LockedItem);
        lock(QStringLiteral("/docs/a.txt"), SyncFileItem::LockedItem);
        QVERIFY(success.wait(waitMs));
        QCOMPARE(loopback.handler().requests("LOCK").size(), 1);

        // Once the first ended, the same request may run again; and so may the other status.
        lock(QStringLiteral("/docs/a.txt"), SyncFileItem::UnlockedItem);
        QVERIFY(success.wait(waitMs));
        QCOMPARE(loopback.handler().requests("UNLOCK").size(), 1);

        lock(QStringLiteral("/docs/b.txt"), SyncFileItem::LockedItem);
        QVERIFY(error.wait(waitMs));
        QCOMPARE(error.constFirst().constFirst().toString(),
                 QStringLiteral("File docs/b.txt is already locked by carol."));
        lock(QStringLiteral("/docs/b.txt"), SyncFileItem::LockedItem);
        QVERIFY(error.wait(waitMs));
        QCOMPARE(loopback.handler().requests("LOCK").size(), 3);
    }

    void testLockFailureMessages_data()
    {
        QTest::addColumn<int>("lockStatus");
        QTest::addColumn<QString>("message");
        QTest::newRow("lock") << int(SyncFileItem::LockedItem)
                              << "Lock operation on docs/missing.txt failed with error ";
        QTest::newRow("unlock") << int(SyncFileItem::UnlockedItem)
                                << "Unlock operation on docs/missing.txt failed with error ";
    }

    void testLockFailureMessages()
    {
        QFETCH(int, lockStatus);
        QFETCH(QString, message);
        LoopbackAccount loopback;
        QTemporaryDir dir;
        SyncJournalDb journal(dir.filePath(QStringLiteral(".sync_journal.db")));
        const auto account = loopback.account();
        QSignalSpy error(account.data(), &Account::lockFileError);
        AccountServices::of(account.data())
            ->setLockFileState(QStringLiteral("/docs/missing.txt"), QStringLiteral("/"), dir.path(),
                               QString(), &journal,
                               static_cast<SyncFileItem::LockStatus>(lockStatus),
                               SyncFileItem::UserLock);
        QVERIFY(error.wait(waitMs));
        QVERIFY2(error.constFirst().constFirst().toString().startsWith(message),
                 qPrintable(error.constFirst().constFirst().toString()));
    }

    void testLockStatusAndUnlockability_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("ownerType");
        QTest::addColumn<QString>("ownerId");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("canUnlock");
        QTest::newRow("app lock") << true << int(SyncFileItem::AppLock) << "admin"
                                  << "" << false;
        QTest::newRow("user lock by another") << true << int(SyncFileItem::UserLock) << "carol"
                                              << "" << false;
        QTest::newRow("user lock by me") << true << int(SyncFileItem::UserLock) << "admin"
                                         << "" << true;
        QTest::newRow("token lock without token") << true << int(SyncFileItem::TokenLock) << "admin"
                                                  << "" << false;
        QTest::newRow("token lock with token") << true << int(SyncFileItem::TokenLock) << "carol"
                                               << "opaque" << true;
        QTest::newRow("not locked") << false << int(SyncFileItem::UserLock) << "admin"
                                    << "" << true;
    }

    void testLockStatusAndUnlockability()
    {
        QFETCH(bool, locked);
        QFETCH(int, ownerType);
        QFETCH(QString, ownerId);
        QFETCH(QString, token);
        QFETCH(bool, canUnlock);

        LoopbackAccount loopback;
        QTemporaryDir dir;
        SyncJournalDb journal(dir.filePath(QStringLiteral(".sync_journal.db")));
        SyncJournalFileRecord record;
        record._path = "docs/a.txt";
        record._type = ItemTypeFile;
        record._etag = "etag";
        record._fileId = "00000001oc";
        record._modtime = 1700000000;
        record._lockstate._locked = locked;
        record._lockstate._lockOwnerType = ownerType;
        record._lockstate._lockOwnerId = ownerId;
        record._lockstate._lockToken = token;
        QVERIFY(journal.setFileRecord(record));

        auto services = AccountServices::of(loopback.account().data());
        QCOMPARE(services->fileLockStatus(&journal, QStringLiteral("docs/a.txt")),
                 locked ? SyncFileItem::LockedItem : SyncFileItem::UnlockedItem);
        QCOMPARE(services->fileCanBeUnlocked(&journal, QStringLiteral("docs/a.txt")), canUnlock);
        QCOMPARE(services->fileLockStatus(&journal, QStringLiteral("docs/none.txt")),
                 SyncFileItem::UnlockedItem);
    }

    void testUserStatusConnectorIsReplacedAndReleasable()
    {
        LoopbackAccount loopback;
        auto account = loopback.account();
        auto services = AccountServices::of(account.data());
        const auto first = services->userStatusConnector();
        QVERIFY(first);
        QSignalSpy changed(account.data(), &Account::userStatusChanged);
        account->setCapabilities(
            {{QStringLiteral("user_status"), QVariantMap{{QStringLiteral("enabled"), true}}}});
        const auto second = services->userStatusConnector();
        QVERIFY(second && second != first);
        // The new connector asks the server at once and the account passes the answer on.
        QVERIFY(changed.wait(waitMs));
    }

    // The requests an account sends on its own behalf do not keep it alive: with one of them
    // still waiting for the server, the account and its credentials go with their last owner.
    void testOwnRequestInFlightDoesNotKeepTheAccount_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("userStatus");
        QTest::newRow("user id") << QStringLiteral("/ocs/v1.php/cloud/user") << false;
        QTest::newRow("user status")
            << QStringLiteral("/ocs/v2.php/apps/user_status/api/v1/user_status") << true;
    }

    void testOwnRequestInFlightDoesNotKeepTheAccount()
    {
        QFETCH(QString, path);
        QFETCH(bool, userStatus);

        LoopbackAccount loopback;
        loopback.handler().injectDelay("GET", path, 60000);
        QPointer<Account> watcher;
        QPointer<AbstractCredentials> credentialsWatcher;
        {
            auto account = Account::create();
            watcher = account.data();
            account->setUrl(loopback.serverUrl());
            if (userStatus)
                account->setDavUser(QStringLiteral("admin"));
            auto credentials
                = new FixedPasswordCredentials(QStringLiteral("admin"), QStringLiteral("admin"));
            credentialsWatcher = credentials;
            account->setCredentials(credentials);
            if (userStatus) {
                account->setCapabilities({{QStringLiteral("user_status"),
                                           QVariantMap{{QStringLiteral("enabled"), true}}}});
            } else {
                emit credentials->fetched();
            }
            QTRY_COMPARE_WITH_TIMEOUT(loopback.handler().requests("GET", path).size(), 1, waitMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(watcher.isNull(), waitMs);
        QVERIFY(credentialsWatcher.isNull());
    }

    // A request made for somebody else, such as the revocation of the app password when the
    // account is removed, still holds its account until the server answered.
    void testRevocationOutlivesTheLastOwner()
    {
        LoopbackAccount loopback;
        loopback.handler().addRoute(
            "DELETE", exact("/ocs/v2.php/core/apppassword"), [](const FakeRequest &request) {
                return OcsEnvelope::reply(request, QJsonArray(), 0, QStringLiteral("OK"), 200);
            });
        loopback.handler().injectDelay("DELETE", QStringLiteral("/ocs/v2.php/core/apppassword"),
                                       300);
        QPointer<Account> watcher;
        {
            auto account = Account::create();
            watcher = account.data();
            account->setUrl(loopback.serverUrl());
            account->setDavUser(QStringLiteral("admin"));
            account->setCredentials(
                new FixedPasswordCredentials(QStringLiteral("admin"), QStringLiteral("admin")));
            AccountServices::of(account.data())->releaseUserStatusConnector();
            AccountServices::of(account.data())->deleteAppToken();
        }
        QVERIFY(watcher);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("has been removed")));
        QTRY_VERIFY_WITH_TIMEOUT(watcher.isNull(), waitMs);
        QCOMPARE(loopback.handler().requests("DELETE").size(), 1);
    }

    void testRemovedAccountIsFreed()
    {
        QPointer<Account> watcher;
        {
            LoopbackAccount loopback;
            auto account = loopback.account();
            watcher = account.data();
            AccountServices::of(account.data())->releaseUserStatusConnector();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(watcher.isNull());
    }
};

QTEST_GUILESS_MAIN(TestAccountServices)
#include "testaccountservices.moc"
