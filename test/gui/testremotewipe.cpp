// Remote wipe end to end against the test server: the administrator marks the device's app
// password, the next request is refused, the device asks whether to wipe, its folders and
// secrets go and the server hears that the wipe succeeded. Also the negative answers, a
// missing app password, and reports that belong to another account.
#include "accounts/accountmanager.h"
#include "accounts/accountstate.h"
#include "accounts/foldermanaccountinterface.h"
#include "accounts/remotewipe.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "credentialstoreentry.h"
#include "creds/abstractcredentials.h"
#include "desktopaccountfixture.h"
#include "testutils.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using ZAV::AccountManager;
using ZAV::AccountState;
using ZAV::AccountStatePtr;

namespace {

// The folder manager's part of a wipe: each account's one folder, removed with its files.
class TestFolders : public ZAV::FolderManAccountInterface
{
public:
    QMap<AccountState *, QString> folders;
    QStringList wiped;

    bool addFolderFromCommandLine(AccountState *, const QString &, const QString &,
                                  ZAV::Vfs::Mode) override
    {
        return false;
    }

    void slotWipeFolderForAccount(AccountState *accountState) override
    {
        const QString folder = folders.value(accountState);
        const bool removed = !folder.isEmpty() && QDir(folder).removeRecursively();
        if (removed)
            wiped.append(folder);
        emit wipeDone(accountState, removed);
    }
};

QString passwordEntry(const ZAV::AccountPtr &account, const QString &suffix = {})
{
    return ZAV::AbstractCredentials::keychainKey(
        account->url().toString(), account->credentials()->user() + suffix, account->id());
}

} // namespace

class TestRemoteWipe : public QObject
{
    Q_OBJECT

    // A connected account whose app password is in the credential store, as after a login.
    static AccountStatePtr connectedAccount(DesktopAccountServer &server)
    {
        const AccountStatePtr state = server.addAccount();
        if (!waitForState(state, AccountState::Connected))
            return {};
        AccountManager::instance()->save(true);
        const auto account = state->account();
        const bool stored = CredentialStoreEntry::waitFor(
            passwordEntry(account, QStringLiteral("_app-password")), QKeychain::NoError);
        return stored ? state : AccountStatePtr();
    }

private slots:
    void cleanup() { removeAllAccounts(); }

    void testWipeEndToEnd()
    {
        TestFolders folders;
        DesktopAccountServer server;
        const AccountStatePtr state = connectedAccount(server);
        QVERIFY(state);
        const ZAV::AccountPtr account = state->account();

        QTemporaryDir base;
        const QString localFolder = base.filePath(QStringLiteral("Cloud"));
        QVERIFY(TestUtils::writeFile(localFolder + QStringLiteral("/doc.txt"), "local data"));
        folders.folders.insert(state.data(), localFolder);

        QSignalSpy removed(AccountManager::instance(), &AccountManager::accountRemoved);
        QSignalSpy authorized(state->remoteWipe(), &ZAV::RemoteWipe::authorized);
        const QStringList entries{passwordEntry(account),
                                  passwordEntry(account, QStringLiteral("_app-password"))};

        // The administrator wipes the device; the next check is refused.
        server.handler().remoteWipe().markForWipe(server.appPassword());
        state->restartConnectivityCheck();

        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 10000);
        QCOMPARE(authorized.count(), 1);
        QVERIFY(server.handler().remoteWipe().checkedTokens().contains(server.appPassword()));
        QVERIFY(account->isRemoteWipeRequested_HACK());
        // The folder and its files are gone, and so are the account and its secrets.
        QCOMPARE(folders.wiped, QStringList{localFolder});
        QVERIFY(!QFileInfo::exists(localFolder));
        QVERIFY(AccountManager::instance()->accounts().isEmpty());
        QVERIFY(ZAV::ConfigFile::settingsWithGroup(QStringLiteral("Accounts"))
                    ->childGroups()
                    .isEmpty());
        for (const QString &entry : entries)
            QVERIFY(CredentialStoreEntry::waitFor(entry, QKeychain::EntryNotFound));

        // The server learns that the wipe succeeded, and the device's login ends there.
        QTRY_COMPARE_WITH_TIMEOUT(server.handler().remoteWipe().wipedTokens(),
                                  QStringList{server.appPassword()}, 10000);
        QVERIFY(!server.handler().isAppPassword(server.appPassword()));
        QCOMPARE(server.handler()
                     .requests("POST", QStringLiteral("/index.php/core/wipe/success"))
                     .size(),
                 1);
    }

    void testNoWipeKeepsEverything_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("wipe false") << QByteArray("{\"wipe\":false}");
        QTest::newRow("no field") << QByteArray("{}");
        QTest::newRow("error") << QByteArray("{\"error\":\"nope\"}");
    }

    void testNoWipeKeepsEverything()
    {
        QFETCH(QByteArray, answer);
        TestFolders folders;
        DesktopAccountServer server;
        const AccountStatePtr state = connectedAccount(server);
        QVERIFY(state);
        QTemporaryDir base;
        folders.folders.insert(state.data(), base.path());
        QSignalSpy authorized(state->remoteWipe(), &ZAV::RemoteWipe::authorized);

        server.handler().injectError("POST", QStringLiteral("/index.php/core/wipe/check"),
                                     answer.contains("error") ? 400 : 200, answer,
                                     {{"Content-Type", "application/json"}});
        server.handler().revokeAppPassword(server.appPassword());
        state->restartConnectivityCheck();
        QTRY_VERIFY_WITH_TIMEOUT(
            !server.handler()
                 .requests("POST", QStringLiteral("/index.php/core/wipe/check"))
                 .isEmpty(),
            10000);
        QTest::qWait(300);
        QCOMPARE(authorized.count(), 0);
        QCOMPARE(AccountManager::instance()->accounts().size(), 1);
        QVERIFY(folders.wiped.isEmpty());
        QVERIFY(QFileInfo::exists(base.path()));
        QVERIFY(server.handler()
                    .requests("POST", QStringLiteral("/index.php/core/wipe/success"))
                    .isEmpty());
        // Refused, so signed out; the user signs in again.
        QCOMPARE(state->state(), AccountState::SignedOut);
    }

    void testEmptyAppPasswordAsksNothing()
    {
        DesktopAccountServer server;
        ZAV::RemoteWipe wipe(server.makeAccount());
        wipe.startCheckJobWithAppPassword(QString());
        QTest::qWait(200);
        QVERIFY(server.handler().requestLog().isEmpty());
    }

    void testReportsOfOtherAccountsSendNothing()
    {
        TestFolders folders;
        DesktopAccountServer server;
        const AccountStatePtr first = connectedAccount(server);
        QVERIFY(first);
        DesktopAccountServer otherServer;
        const AccountStatePtr second = connectedAccount(otherServer);
        QVERIFY(second);

        // Told of another account's wipe, or of data that could not be wiped: nothing goes out.
        emit folders.wipeDone(second.data(), true);
        emit folders.wipeDone(first.data(), false);
        QTest::qWait(200);
        QVERIFY(server.handler()
                    .requests("POST", QStringLiteral("/index.php/core/wipe/success"))
                    .isEmpty());
        QVERIFY(otherServer.handler()
                    .requests("POST", QStringLiteral("/index.php/core/wipe/success"))
                    .isEmpty());
    }

    void testWipeWithoutFolderManagerReportsNothing()
    {
        DesktopAccountServer server;
        const AccountStatePtr state = connectedAccount(server);
        QVERIFY(state);
        QSignalSpy removed(AccountManager::instance(), &AccountManager::accountRemoved);
        server.handler().remoteWipe().markForWipe(server.appPassword());
        state->restartConnectivityCheck();
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 10000);
        QTest::qWait(300);
        // No folder was wiped, so no success is claimed.
        QVERIFY(server.handler().remoteWipe().wipedTokens().isEmpty());
    }
};

QTEST_MAIN(TestRemoteWipe)
#include "testremotewipe.moc"
