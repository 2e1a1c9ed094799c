// The account manager and the account records of the configuration file: every stored key
// written and read back, the older record forms, newer layouts that are left alone, the
// import from an older client's file, account ids, lookups, the proxy password in the real
// credential store, and the removal of an account with every trace it left.
#include "accounts/accountmanager.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "credentialstoreentry.h"
#include "creds/keychainchunk.h"
#include "creds/webflowcredentials.h"
#include "desktopaccountfixture.h"
#include "modalbuttonpress.h"
#include "network/cookiejar.h"
#include "services/accountservices.h"
#include "testcertificate.h"
#include "testutils.h"

#include <QFile>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using ZAV::Account;
using ZAV::AccountManager;
using ZAV::AccountPtr;
using ZAV::AccountStatePtr;

namespace {

// Asks a new ConfigFile object on each call and caches no path, so the helpers below open the file
// that the client code would name at that moment.
QString configFile()
{
    return ZAV::ConfigFile().configFile();
}

// Drops every key in the file, not just the Accounts group. The sync() puts the empty state on
// disk before the code under test opens the same file through its own settings object.
void clearConfig()
{
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.clear();
    settings.sync();
}

// Writes "Accounts/<id>/<key>" values (keys may hold further slashes).
void writeAccountKeys(const QString &id, const QVariantMap &keys)
{
    // Adds to what the file already holds, so calls with different ids build up several records.
    // Id "4" with key "url" ends up as "Accounts/4/url". No "Accounts/version" is written here, so
    // the tests that use this helper restore a file without a layout version.
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Accounts"));
    settings.beginGroup(id);
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
}

// Opens the file anew for each lookup. An absent key gives an invalid QVariant: isNull() is then
// true, while toInt() would give 0 and toString() an empty string. Checks for absence therefore
// use isNull() or storedKeys().
QVariant storedValue(const QString &key)
{
    return QSettings(configFile(), QSettings::IniFormat).value(key);
}

// Names come back relative to the group and include subgroups: for "Accounts/0" the key
// "Accounts/0/url" is listed as "url". A group that does not exist gives an empty list, which the
// removal and import tests use as proof that nothing is stored. A trailing slash in the group name
// makes no difference.
QStringList storedKeys(const QString &group)
{
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.beginGroup(group);
    return settings.allKeys();
}

// A loopback URL where nobody listens: restored accounts fail fast.
QUrl closedPortUrl(int port = 9)
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// The manager goes first and the file second, so that whatever is written while the accounts are
// let go is cleared as well. The theme's server override, the forced import flag and the older
// client's file are not touched here; tests that use them put them back themselves.
void resetManager()
{
    AccountManager::instance()->shutdown();
    clearConfig();
}

// Gives a null pointer for no account and also for two or more, so QVERIFY(onlyAccount()) checks
// for exactly one. Callers that dereference the result at once count on a restore that gave a
// single account.
AccountStatePtr onlyAccount()
{
    const auto accounts = AccountManager::instance()->accounts();
    return accounts.size() == 1 ? accounts.first() : AccountStatePtr();
}

} // namespace

// Tests of a manager that is one instance for the whole process, which is why the state is reset
// around each test. Qt runs the private slots in the order they are declared, and a slot with a
// _data partner once per row. Most tests write records or build accounts, call save() or
// restore(), then compare the file with the objects in memory.
class TestAccountManager : public QObject
{
    Q_OBJECT

    QTemporaryDir _certificateFolder;

private slots:
    // Runs once after the last test, when cleanup() has already shut the manager down, so that
    // accounts still on their way out can finish before the process ends.
    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    // Runs before each test and each data row, so that keys left in the file by an earlier run
    // cannot leak into the first restore.
    void init() { resetManager(); }
    // Also runs when a check has failed. QCOMPARE and QVERIFY leave the test function at once, so
    // cleaning up at the end of a test body would be skipped in that case.
    void cleanup() { resetManager(); }

    // Works in three steps: fill an account and save it, compare the raw keys in the file, then
    // shut down, restore and compare the loaded account. Checking the file as well as the objects
    // catches a key renamed in both the writer and the reader, which a plain round trip would not
    // show.
    void testEveryKeyRoundTrips()
    {
        FakeServer::TestCertificate certificate;
        QVERIFY2(certificate.generate(_certificateFolder.path()),
                 qPrintable(certificate.errorString()));

        AccountPtr account = AccountManager::createAccount();
        account->setUrl(QUrl(QStringLiteral("http://127.0.0.1:9/cloud")));
        account->setCredentials(
            new ZAV::WebFlowCredentials(QStringLiteral("anna"), QStringLiteral("app-secret")));
        account->setDavUser(QStringLiteral("anna-id"));
        account->setDavDisplayName(QStringLiteral("Anna Ångström"));
        account->setServerVersion(QStringLiteral("29.0.4"));
        // The two colours have no setter call here; they reach the account through the theming
        // capabilities. They are later expected under "serverColor" and "serverTextColor", so a
        // restored account can show them before it has talked to the server.
        account->setCapabilities(
            QVariantMap{{QStringLiteral("theming"),
                         QVariantMap{{QStringLiteral("color"), QStringLiteral("#123456")},
                                     {QStringLiteral("color-text"), QStringLiteral("#fedcba")}}}});
        account->setServerHasValidSubscription(true);
        account->setProxySettings(Account::AccountNetworkProxySetting::AccountSpecificProxy,
                                  QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128,
                                  true, QStringLiteral("proxy-anna"), QString());
        account->setUploadLimitSetting(Account::AccountNetworkTransferLimitSetting::ManualLimit);
        account->setDownloadLimitSetting(Account::AccountNetworkTransferLimitSetting::AutoLimit);
        account->setUploadLimit(120);
        account->setDownloadLimit(4500);
        account->setApprovedCerts({certificate.certificate()});
        account->setCredentialSetting(QStringLiteral("user"), QStringLiteral("anna"));
        // The account has no id of its own yet. The manager assigns the lowest free one, "0" in an
        // empty list, and that id becomes the name of the group in the file.
        const AccountStatePtr added = AccountManager::instance()->addAccount(account);
        QCOMPARE(account->id(), QStringLiteral("0"));

        AccountManager::instance()->save(false);
        const QString group = QStringLiteral("Accounts/0/");
        QCOMPARE(storedValue(QStringLiteral("Accounts/version")).toInt(), 2);
        QCOMPARE(storedValue(group + QStringLiteral("version")).toInt(), 1);
        QCOMPARE(storedValue(group + QStringLiteral("url")).toString(),
                 QStringLiteral("http://127.0.0.1:9/cloud"));
        QCOMPARE(storedValue(group + QStringLiteral("dav_user")).toString(),
                 QStringLiteral("anna-id"));
        QCOMPARE(storedValue(group + QStringLiteral("displayName")).toString(),
                 QStringLiteral("Anna Ångström"));
        QCOMPARE(storedValue(group + QStringLiteral("serverVersion")).toString(),
                 QStringLiteral("29.0.4"));
        QCOMPARE(storedValue(group + QStringLiteral("serverColor")).value<QColor>(),
                 QColor(QStringLiteral("#123456")));
        QCOMPARE(storedValue(group + QStringLiteral("serverTextColor")).value<QColor>(),
                 QColor(QStringLiteral("#fedcba")));
        QCOMPARE(storedValue(group + QStringLiteral("serverHasValidSubscription")).toBool(), true);
        // A flag that was not set leaves no key at all, not a key with the value false.
        QVERIFY(!storedKeys(group).contains(QStringLiteral("skipE2eeMetadataChecksumValidation")));
        // Compared with plain numbers and not with the enum's names. Files already written hold
        // these numbers, so renumbering the enum would change their meaning, and this check would
        // then fail. The same goes for the two limit settings further down, where 1 is the manual
        // limit and -1 the automatic one.
        QCOMPARE(storedValue(group + QStringLiteral("networkProxySetting")).toInt(), 1);
        QCOMPARE(storedValue(group + QStringLiteral("networkProxyType")).toInt(),
                 int(QNetworkProxy::HttpProxy));
        QCOMPARE(storedValue(group + QStringLiteral("networkProxyHostName")).toString(),
                 QStringLiteral("proxy.example"));
        QCOMPARE(storedValue(group + QStringLiteral("networkProxyPort")).toInt(), 3128);
        QCOMPARE(storedValue(group + QStringLiteral("networkProxyNeedsAuth")).toBool(), true);
        QCOMPARE(storedValue(group + QStringLiteral("networkProxyUser")).toString(),
                 QStringLiteral("proxy-anna"));
        QCOMPARE(storedValue(group + QStringLiteral("networkUploadLimitSetting")).toInt(), 1);
        QCOMPARE(storedValue(group + QStringLiteral("networkDownloadLimitSetting")).toInt(), -1);
        QCOMPARE(storedValue(group + QStringLiteral("networkUploadLimit")).toUInt(), 120u);
        QCOMPARE(storedValue(group + QStringLiteral("networkDownloadLimit")).toUInt(), 4500u);
        QCOMPARE(storedValue(group + QStringLiteral("authType")).toString(),
                 QStringLiteral("webflow"));
        QCOMPARE(storedValue(group + QStringLiteral("webflow_user")).toString(),
                 QStringLiteral("anna"));
        // The value is compared byte for byte: the PEM text of the certificate followed by one
        // more newline.
        QCOMPARE(storedValue(group + QStringLiteral("General/CaCertificates")).toByteArray(),
                 certificate.certificate().toPem() + '\n');
        // No password of any kind in the file.
        QFile file(configFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(!text.contains("app-secret"));

        // The local pointers still hold the first account after the shutdown. The checks below
        // must go through "loaded", which was built from the file; reading from "account" would
        // pass without any restore.
        AccountManager::instance()->shutdown();
        QCOMPARE(AccountManager::instance()->restore(), AccountManager::AccountsRestoreSuccess);
        const AccountStatePtr restored = onlyAccount();
        QVERIFY(restored);
        const AccountPtr loaded = restored->account();
        QCOMPARE(loaded->id(), QStringLiteral("0"));
        QCOMPARE(loaded->url(), QUrl(QStringLiteral("http://127.0.0.1:9/cloud")));
        QCOMPARE(loaded->davUser(), QStringLiteral("anna-id"));
        QCOMPARE(loaded->davDisplayName(), QStringLiteral("Anna Ångström"));
        QCOMPARE(loaded->serverVersion(), QStringLiteral("29.0.4"));
        QCOMPARE(loaded->headerColor(), QColor(QStringLiteral("#123456")));
        QCOMPARE(loaded->headerTextColor(), QColor(QStringLiteral("#fedcba")));
        QCOMPARE(loaded->networkProxySetting(),
                 Account::AccountNetworkProxySetting::AccountSpecificProxy);
        QCOMPARE(loaded->proxyType(), QNetworkProxy::HttpProxy);
        QCOMPARE(loaded->proxyHostName(), QStringLiteral("proxy.example"));
        QCOMPARE(loaded->proxyPort(), 3128);
        QVERIFY(loaded->proxyNeedsAuth());
        QCOMPARE(loaded->proxyUser(), QStringLiteral("proxy-anna"));
        // The proxy must also have been handed to the network access manager. Correct fields on
        // the account alone would not send a request through it.
        QCOMPARE(loaded->networkAccessManager()->proxy().hostName(),
                 QStringLiteral("proxy.example"));
        QCOMPARE(loaded->uploadLimitSetting(),
                 Account::AccountNetworkTransferLimitSetting::ManualLimit);
        QCOMPARE(loaded->downloadLimitSetting(),
                 Account::AccountNetworkTransferLimitSetting::AutoLimit);
        QCOMPARE(loaded->uploadLimit(), 120u);
        QCOMPARE(loaded->downloadLimit(), 4500u);
        QCOMPARE(loaded->approvedCerts(), QList<QSslCertificate>{certificate.certificate()});
        QCOMPARE(loaded->credentials()->authType(), QStringLiteral("webflow"));
        QCOMPARE(loaded->credentials()->user(), QStringLiteral("anna"));
    }

    // Goes through the file because the test turns the flag on only by restoring a record that has
    // it. A restore followed by save() must keep the key, otherwise the setting would be lost at
    // the first save.
    void testSkipE2eeChecksumFlag()
    {
        writeAccountKeys(QStringLiteral("0"),
                         {{QStringLiteral("url"), closedPortUrl().toString()},
                          {QStringLiteral("authType"), QStringLiteral("webflow")},
                          {QStringLiteral("webflow_user"), QStringLiteral("anna")},
                          {QStringLiteral("skipE2eeMetadataChecksumValidation"), true}});
        QCOMPARE(AccountManager::instance()->restore(), AccountManager::AccountsRestoreSuccess);
        AccountManager::instance()->save();
        QCOMPARE(storedValue(QStringLiteral("Accounts/0/skipE2eeMetadataChecksumValidation")),
                 QVariant(true));
        // Cleared: the key goes.
        onlyAccount()->account()->resetShouldSkipE2eeMetadataChecksumValidation();
        // No save() comes between the reset and this check: resetting the flag must itself get the
        // account's record written.
        QVERIFY(!storedKeys(QStringLiteral("Accounts/0"))
                     .contains(QStringLiteral("skipE2eeMetadataChecksumValidation")));
    }

    // An emptied certificate list has to remove the key from the file. If saving merely skipped an
    // empty list, the old value would stay there and the next restore would trust the certificate
    // again.
    void testTrustTakenBackStaysTakenBack()
    {
        FakeServer::TestCertificate certificate;
        QVERIFY(certificate.generate(_certificateFolder.path()));
        AccountPtr account = AccountManager::createAccount();
        account->setUrl(closedPortUrl());
        account->setCredentials(
            new ZAV::WebFlowCredentials(QStringLiteral("anna"), QStringLiteral("secret")));
        account->setApprovedCerts({certificate.certificate()});
        AccountManager::instance()->addAccount(account);
        AccountManager::instance()->save(false);
        QVERIFY(!storedValue(QStringLiteral("Accounts/0/General/CaCertificates")).isNull());

        account->setApprovedCerts({});
        AccountManager::instance()->saveAccount(account.data());
        QVERIFY(storedValue(QStringLiteral("Accounts/0/General/CaCertificates")).isNull());
        AccountManager::instance()->shutdown();
        QCOMPARE(AccountManager::instance()->restore(), AccountManager::AccountsRestoreSuccess);
        QVERIFY(onlyAccount()->account()->approvedCerts().isEmpty());
    }

    // Each row gives the keys of one record and the login type and user expected after the
    // restore. A record with "http_user" or "webflow_user" and the type "http", "dummy" or none
    // becomes "webflow".
    void testOlderRecordForms_data()
    {
        QTest::addColumn<QVariantMap>("keys");
        QTest::addColumn<QString>("authType");
        QTest::addColumn<QString>("user");

        const QString url = closedPortUrl().toString();
        QTest::newRow("dummy with a webflow user")
            << QVariantMap{{"url", url}, {"authType", "dummy"}, {"webflow_user", "wanda"}}
            << "webflow"
            << "wanda";
        QTest::newRow("password login becomes browser login")
            << QVariantMap{{"url", url}, {"authType", "http"}, {"http_user", "hugo"}} << "webflow"
            << "hugo";
        // With both user keys present the order of the lookup decides: "http_user" is taken and
        // "wanda" is ignored.
        QTest::newRow("http user wins over webflow user") << QVariantMap{{"url", url},
                                                                         {"authType", "dummy"},
                                                                         {"http_user", "hugo"},
                                                                         {"webflow_user", "wanda"}}
                                                          << "webflow"
                                                          << "hugo";
        QTest::newRow("no type, http user")
            << QVariantMap{{"url", url}, {"http_user", "hugo"}} << "webflow"
            << "hugo";
        // Without "http_user" or "webflow_user" there is nothing to convert, so a record with no
        // type falls back to "http". The next row shows that a bare "user" key does not count as a
        // reason to convert either, though its value is still read as the user.
        QTest::newRow("no type, no user") << QVariantMap{{"url", url}} << "http"
                                          << "";
        QTest::newRow("plain user key") << QVariantMap{{"url", url}, {"user", "ursula"}} << "http"
                                        << "ursula";
        // Type names are compared with regard to letter case. "WebFlow" is not "webflow", so it
        // counts as unknown and the account gets the "dummy" type with an empty user.
        QTest::newRow("type in other letter case")
            << QVariantMap{{"url", url}, {"authType", "WebFlow"}} << "dummy"
            << "";
    }

    void testOlderRecordForms()
    {
        QFETCH(QVariantMap, keys);
        QFETCH(QString, authType);
        QFETCH(QString, user);
        // Id "4" in an otherwise empty file shows that the id is taken from the group name. An
        // account numbered afresh would get "0".
        writeAccountKeys(QStringLiteral("4"), keys);
        // Only the row with the unknown type expects "dummy". The message is announced for that
        // row alone, because QtTest fails a test whose announced message never comes.
        if (authType == QLatin1String("dummy"))
            QTest::ignoreMessage(QtWarningMsg, "Unknown credentials type: WebFlow");
        QCOMPARE(AccountManager::instance()->restore(), AccountManager::AccountsRestoreSuccess);
        const AccountStatePtr restored = onlyAccount();
        QVERIFY(restored);
        QCOMPARE(restored->account()->id(), QStringLiteral("4"));
        QCOMPARE(restored->account()->credentials()->authType(), authType);
        QCOMPARE(restored->account()->credentialSetting(QStringLiteral("user")).toString(), user);

        // Saved again in the current form.
        AccountManager::instance()->save(false);
        // The converted type is what gets written. For a record that had "authType" "http" and an
        // "http_user", the file now says "webflow", so the conversion is not needed at the next
        // start.
        QCOMPARE(storedValue(QStringLiteral("Accounts/4/authType")).toString(), authType);
    }

    // A group without a URL is passed over with a warning, and the result is still plain success,
    // unlike the result for records of a newer version. The remaining account keeps its id "1" and
    // does not move up to "0".
    void testGroupWithoutUrlIsSkipped()
    {
        writeAccountKeys(QStringLiteral("0"), {{QStringLiteral("dav_user"), QStringLiteral("x")}});
        writeAccountKeys(QStringLiteral("1"),
                         {{QStringLiteral("url"), closedPortUrl().toString()}});
        // The text must match exactly, including the two spaces and the quotes around the group
        // name.
        QTest::ignoreMessage(QtWarningMsg, "No URL for account  \"Accounts/0\"");
        QCOMPARE(AccountManager::instance()->restore(), AccountManager::AccountsRestoreSuccess);
        QVERIFY(onlyAccount());
        QCOMPARE(onlyAccount()->account()->id(), QStringLiteral("1"));
    }

    // A restore has to fail when the configuration can be read but not written, even though the
    // record itself is good, and no account may be loaded from it.
    void testUnwritableConfigurationFails()
    {
        if (TestUtils::runningAsRoot())
            QSKIP("root may write any file");
        writeAccountKeys(QStringLiteral("0"),
                         {{QStringLiteral("url"), closedPortUrl().toString()}});
        QFile::setPermissions(configFile(), QFile::ReadOwner);
        const auto result = AccountManager::instance()->restore();
        // Permissions are put back before the first check. A failing QCOMPARE returns at once, and
        // cleanup() must be able to write the file in order to clear it.
        QFile::setPermissions(configFile(), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(result, AccountManager::AccountsRestoreFailure);
        QVERIFY(AccountManager::instance()->accounts().isEmpty());
    }

    // Layout 3 is above the 2 that save() writes. The whole "Accounts" group is then reported in
    // the first list, not the single accounts, and restore() loads nothing. Both calls must leave
    // the file as it is, which the "future" key proves: it has to survive them.
    void testNewerLayoutIsLeftAlone()
    {
        QSettings settings(configFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Accounts/version"), 3);
        settings.setValue(QStringLiteral("Accounts/0/url"), closedPortUrl().toString());
        settings.setValue(QStringLiteral("Accounts/0/future"), QStringLiteral("kept"));
        settings.sync();

        QStringList deleteKeys;
        QStringList ignoreKeys;
        AccountManager::instance()->backwardMigrationSettingsKeys(&deleteKeys, &ignoreKeys);
        QCOMPARE(deleteKeys, QStringList{QStringLiteral("Accounts")});
        QVERIFY(ignoreKeys.isEmpty());

        QCOMPARE(AccountManager::instance()->restore(),
                 AccountManager::AccountsRestoreSuccessWithSkipped);
        QVERIFY(AccountManager::instance()->accounts().isEmpty());
        QCOMPARE(storedValue(QStringLiteral("Accounts/0/future")).toString(),
                 QStringLiteral("kept"));
    }

    // The version key alone is enough to make the Accounts group count as existing. A user who
    // removed the last account is thus not asked about an import at the next start.
    void testEmptyAccountsGroupWithVersionLooksForNoLegacyFile()
    {
        // Puts an importable file in place, since without one no question could come up and the
        // test would prove nothing.
        writeLegacyFile(1);
        QSettings settings(configFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Accounts/version"), 2);
        settings.sync();
        ModalButtonPress answer(QStringLiteral("importButton"));
        QCOMPARE(AccountManager::instance()->restore(), AccountManager::AccountsRestoreSuccess);
        // Gives the event loop a moment, so that a question shown late would still be answered and
        // counted before the check for zero.
        QTest::qWait(50);
        QCOMPARE(answer.answered, 0);
        QVERIFY(AccountManager::instance()->accounts().isEmpty());
        QFile::remove(legacyFile());
    }

    // An empty question means that the text is not compared. The first two rows differ in the
    // number of accounts because the wording has a singular and a plural form.
    void testLegacyImport_data()
    {
        QTest::addColumn<int>("accountCount");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("imported");
        QTest::addColumn<QString>("question");

        QTest::newRow("one, imported")
            << 1 << false << "importButton" << 1
            << "1 account was detected from a legacy desktop client.\nShould the account be "
               "imported?";
        QTest::newRow("two, imported")
            << 2 << false << "importButton" << 2
            << "2 accounts were detected from a legacy desktop client.\nShould the accounts be "
               "imported?";
        // Declining still counts as a completed import from the older client: the result code is
        // the same as for the other rows, only the account list stays empty.
        QTest::newRow("skipped") << 1 << false << "skipButton" << 0 << "";
        // Any question would be answered, and counted.
        QTest::newRow("forced, no question") << 2 << true << "importButton" << 2 << "";
    }

    void testLegacyImport()
    {
        QFETCH(int, accountCount);
        QFETCH(bool, force);
        QFETCH(QString, button);
        QFETCH(int, imported);
        QFETCH(QString, question);

        writeLegacyFile(accountCount);
        AccountManager::instance()->setForceLegacyImport(force);
        // Has to exist before restore() is called, because the question is asked and answered
        // while that call is still running.
        ModalButtonPress answer(button);
        QCOMPARE(AccountManager::instance()->restore(),
                 AccountManager::AccountsRestoreSuccessFromLegacyVersion);
        AccountManager::instance()->setForceLegacyImport(false);
        QFile::remove(legacyFile());

        QCOMPARE(AccountManager::instance()->accounts().size(), imported);
        if (!question.isEmpty()) {
            QCOMPARE(answer.title, QStringLiteral("Legacy import"));
            QCOMPARE(answer.text, question);
        }
        if (force)
            QCOMPARE(answer.answered, 0);
        if (imported > 0) {
            // The older file lies beside the configuration file, so the folder found must be that
            // same folder. The outer QFileInfo resolves symbolic links in its path; where the
            // folder is reached through a link, the plain absolute path would not match.
            QCOMPARE(ZAV::ConfigFile::discoveredLegacyConfigPath(),
                     QFileInfo(QFileInfo(configFile()).absolutePath()).canonicalFilePath());
            const AccountPtr first = AccountManager::instance()->accounts().first()->account();
            QCOMPARE(first->id(), QStringLiteral("0"));
            QCOMPARE(first->credentials()->user(), QStringLiteral("legacy0"));
            // Nothing is written by the import itself.
            QVERIFY(storedKeys(QStringLiteral("Accounts")).isEmpty());
        }
    }

    void testLegacyImportWithoutTheBrandsServerTellsTheUser()
    {
        // The brand names its server: only a legacy account of that server is taken, and the
        // user who said yes hears that none was.
        writeLegacyFile(1);
        ZAV::Theme::instance()->setOverrideServerUrl(QStringLiteral("https://brand.example/"));
        ModalButtonPress answer(QStringLiteral("importButton"));
        // Two dialogs appear during the one restore() call, first the question and then the
        // notice, and each helper presses the button it was given. Both must be in place
        // beforehand.
        ModalButtonPress told(QStringLiteral("okButton"));
        const auto result = AccountManager::instance()->restore();
        // The theme is shared by the whole process, so the override is taken back before any check
        // can leave the function early.
        ZAV::Theme::instance()->setOverrideServerUrl(QString());
        QFile::remove(legacyFile());
        QCOMPARE(result, AccountManager::AccountsRestoreSuccessFromLegacyVersion);
        QVERIFY(AccountManager::instance()->accounts().isEmpty());
        QCOMPARE(answer.answered, 1);
        QCOMPARE(told.answered, 1);
        QCOMPARE(told.title, QStringLiteral("Legacy import"));
        QCOMPARE(told.text,
                 QStringLiteral("Could not import accounts from legacy client configuration."));
    }

    // With "0" and "2" taken, the next free id is the gap "1", not one above the highest. The
    // clashing account asks for "0" and gets that "1"; now 0, 1 and 2 are in use and the next free
    // id is "3". An id that is free when the account is added is kept as set.
    void testGenerateFreeAccountId()
    {
        AccountManager *manager = AccountManager::instance();
        for (const char *id : {"0", "2"}) {
            AccountPtr account = AccountManager::createAccount();
            account->setUrl(closedPortUrl());
            account->setCredentials(
                new ZAV::WebFlowCredentials(QStringLiteral("u"), QStringLiteral("p")));
            account->setId(QLatin1String(id));
            manager->addAccount(account);
            QCOMPARE(account->id(), QLatin1String(id));
        }
        QCOMPARE(manager->generateFreeAccountId(), QStringLiteral("1"));
        QVERIFY(!manager->isAccountIdAvailable(QStringLiteral("2")));

        // A taken id is replaced by the next free one.
        AccountPtr clash = AccountManager::createAccount();
        clash->setUrl(closedPortUrl());
        clash->setCredentials(
            new ZAV::WebFlowCredentials(QStringLiteral("v"), QStringLiteral("p")));
        clash->setId(QStringLiteral("0"));
        manager->addAccount(clash);
        QCOMPARE(clash->id(), QStringLiteral("1"));
        QCOMPARE(manager->generateFreeAccountId(), QStringLiteral("3"));
    }

    void testAccountFromUserId_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        QTest::newRow("plain") << "https://cloud.example/x"
                               << "anna@cloud.example" << true;
        QTest::newRow("port, asked without") << "https://cloud.example:8443"
                                             << "anna@cloud.example" << true;
        QTest::newRow("port, asked with") << "https://cloud.example:8443"
                                          << "anna@cloud.example:8443" << true;
        // The account's name never carries this port, so a query that spells it out finds nothing,
        // even though the URL does contain ":443".
        QTest::newRow("port 443 is never added") << "https://cloud.example:443"
                                                 << "anna@cloud.example:443" << false;
        QTest::newRow("port 80 is never added") << "http://cloud.example:80"
                                                << "anna@cloud.example:80" << false;
        QTest::newRow("other user") << "https://cloud.example"
                                    << "bert@cloud.example" << false;
    }

    void testAccountFromUserId()
    {
        QFETCH(QString, url);
        QFETCH(QString, query);
        QFETCH(bool, found);
        AccountPtr account = AccountManager::createAccount();
        account->setUrl(QUrl(url));
        account->setCredentials(
            new ZAV::WebFlowCredentials(QStringLiteral("anna"), QStringLiteral("p")));
        account->setDavUser(QStringLiteral("anna"));
        const AccountStatePtr state = AccountManager::instance()->addAccount(account);
        // Stop the connection check before it looks for that host.
        state->signOut();
        // Turns the lookup into a yes or no by comparing it with the one account that exists. The
        // line after it checks the other way in, finding the same state by its display name.
        QCOMPARE(AccountManager::instance()->accountFromUserId(query) == state, found);
        QCOMPARE(AccountManager::instance()->account(account->displayName()), state);
    }

    // save() writes the layout version even when there are no accounts. saveAccount() writes only
    // the group of one account, so after clearing the file the URL is there but the version is
    // not.
    void testSaveWritesTheLayoutVersion()
    {
        AccountManager::instance()->save();
        QCOMPARE(storedValue(QStringLiteral("Accounts/version")).toInt(), 2);

        clearConfig();
        AccountPtr account = AccountManager::createAccount();
        account->setUrl(closedPortUrl());
        account->setCredentials(
            new ZAV::WebFlowCredentials(QStringLiteral("u"), QStringLiteral("p")));
        AccountManager::instance()->addAccount(account);
        AccountManager::instance()->saveAccount(account.data());
        QVERIFY(storedValue(QStringLiteral("Accounts/version")).isNull());
        QCOMPARE(storedValue(QStringLiteral("Accounts/0/url")).toString(),
                 closedPortUrl().toString());
    }

    void testProxyPasswordLivesInTheStore()
    {
        AccountPtr account = AccountManager::createAccount();
        account->setUrl(QUrl(QStringLiteral("http://127.0.0.1:9")));
        account->setCredentials(
            new ZAV::WebFlowCredentials(QStringLiteral("anna"), QStringLiteral("p")));
        account->setDavUser(QStringLiteral("anna"));
        account->setProxyPassword(QStringLiteral("pröxy-secret"));
        AccountManager::instance()->addAccount(account);
        AccountManager::instance()->save(false);
        // The entry is named after user, host and port with a fixed suffix. That is why the URL
        // and the DAV user are set above: both are part of the name.
        const QString key = QStringLiteral("anna@127.0.0.1:9_proxy_password");
        // Polls because the write to the credential store finishes some time after save() has
        // returned. The "ö" checks that the password is stored as UTF-8.
        QTRY_COMPARE(CredentialStoreEntry::read(key).data, QStringLiteral("pröxy-secret").toUtf8());
        // Looks only for the ASCII part of the password. An INI file may escape the "ö", so a
        // search for the full text could miss a password that was written there.
        QVERIFY(!TestUtils::readFile(configFile()).contains("secret"));

        // Read back after the restore, some time after the account exists.
        AccountManager::instance()->shutdown();
        QCOMPARE(AccountManager::instance()->restore(), AccountManager::AccountsRestoreSuccess);
        const AccountPtr restored = onlyAccount()->account();
        QTRY_COMPARE(restored->proxyPassword(), QStringLiteral("pröxy-secret"));

        // An empty password removes the entry.
        restored->setProxyPassword(QString());
        AccountManager::instance()->save(false);
        QTRY_COMPARE(CredentialStoreEntry::read(key).error, QKeychain::EntryNotFound);
    }

    // Builds an account that uses each storage place checked here, proves that the traces exist,
    // removes the account and proves that they are gone. Without the first half, the later checks
    // for missing entries would also pass for an account that never stored anything.
    void testRemovingAnAccountLeavesNothingBehind()
    {
        DesktopAccountServer server;
        FakeServer::TestCertificate certificate;
        QVERIFY(certificate.generate(_certificateFolder.path()));
        AccountPtr account = AccountManager::createAccount();
        account->setUrl(server.url());
        account->setDavUser(server.login());
        // One certificate serves as client certificate and as the only CA certificate. CA
        // certificates are stored one entry each with a running number, hence the single
        // "_clientCaCertificatePEM0" in the list below.
        auto *credentials = new ZAV::WebFlowCredentials(
            server.login(), server.appPassword(), certificate.certificate(),
            certificate.privateKey(), {certificate.certificate()});
        account->setCredentials(credentials);
        account->setProxyPassword(QStringLiteral("proxy-secret"));
        const AccountStatePtr state = AccountManager::instance()->addAccount(account);
        QVERIFY(waitForState(state, ZAV::AccountState::Connected));
        AccountManager::instance()->save(true);

        // These values are copied while the account is still in use, since the entry names must be
        // the same before and after the removal.
        const QString url = account->url().toString();
        const QString id = account->id();
        const QString user = server.login();
        const QStringList entries{
            ZAV::AbstractCredentials::keychainKey(url, user, id),
            ZAV::AbstractCredentials::keychainKey(
                url, user + QStringLiteral("_clientCertificatePEM"), id),
            ZAV::AbstractCredentials::keychainKey(url, user + QStringLiteral("_clientKeyPEM"), id),
            ZAV::AbstractCredentials::keychainKey(
                url, user + QStringLiteral("_clientCaCertificatePEM0"), id),
            ZAV::AbstractCredentials::keychainKey(url, user + QStringLiteral("_app-password"), id),
            account->userIdAtHostWithPort() + QStringLiteral("_proxy_password"),
        };
        for (const QString &entry : entries)
            QTRY_COMPARE_WITH_TIMEOUT(CredentialStoreEntry::read(entry).error, QKeychain::NoError,
                                      10000);
        auto *jar = qobject_cast<ZAV::CookieJar *>(account->networkAccessManager()->cookieJar());
        QVERIFY(jar);
        QVERIFY(QFile::exists(account->cookieJarPath()));
        QVERIFY(!storedKeys(QStringLiteral("Accounts/") + id).isEmpty());

        QSignalSpy syncRemoved(AccountManager::instance(),
                               &AccountManager::accountSyncConnectionRemoved);
        QSignalSpy removed(AccountManager::instance(), &AccountManager::accountRemoved);
        // One list filled by both handlers shows which signal came first. The two spies count
        // their signals separately and cannot tell the order between them.
        QList<QString> order;
        connect(AccountManager::instance(), &AccountManager::accountSyncConnectionRemoved, this,
                [&order] { order.append(QStringLiteral("sync")); });
        connect(AccountManager::instance(), &AccountManager::accountRemoved, this,
                [&order] { order.append(QStringLiteral("removed")); });
        // Forgets the requests of the login and the connection, so that the single DELETE expected
        // below can only come from the removal.
        server.handler().clearRequestLog();
        AccountManager::instance()->deleteAccount(state.data());
        QCOMPARE(order, (QList<QString>{QStringLiteral("sync"), QStringLiteral("removed")}));
        QVERIFY(AccountManager::instance()->accounts().isEmpty());

        QVERIFY(storedKeys(QStringLiteral("Accounts/") + id).isEmpty());
        QVERIFY(!QFile::exists(account->cookieJarPath()));
        for (const QString &entry : entries)
            QTRY_COMPARE_WITH_TIMEOUT(CredentialStoreEntry::read(entry).error,
                                      QKeychain::EntryNotFound, 10000);
        // The server revoked the app password the account logged in with.
        QTRY_COMPARE(server.handler()
                         .requests("DELETE", QStringLiteral("/ocs/v2.php/core/apppassword"))
                         .size(),
                     1);
        QTRY_VERIFY(!server.handler().isAppPassword(server.appPassword()));
        // The handlers write to a local list, and the manager outlives this function, so they must
        // be gone before it returns. The spies have connections of their own and go on counting
        // for the check below.
        disconnect(AccountManager::instance(), nullptr, this, nullptr);

        // A second removal of the same state does nothing.
        AccountManager::instance()->deleteAccount(state.data());
        QCOMPARE(removed.count(), 1);
        QCOMPARE(syncRemoved.count(), 1);
    }

    // Each account is finished before the next is begun: first accountRemoved, then
    // removeAccountFolders, in the order the accounts were added. Emitting one signal for both
    // accounts and then the other would give the same four events but fail here.
    void testShutdownTellsEveryAccount()
    {
        for (int i = 0; i < 2; ++i) {
            AccountPtr account = AccountManager::createAccount();
            account->setUrl(closedPortUrl());
            account->setCredentials(
                new ZAV::WebFlowCredentials(QStringLiteral("u%1").arg(i), QStringLiteral("p")));
            AccountManager::instance()->addAccount(account);
        }
        QStringList events;
        connect(AccountManager::instance(), &AccountManager::accountRemoved, this,
                [&events](ZAV::AccountState *state) {
                    // The handler reads the id through the state, so the account must still be
                    // whole when the signal is sent.
                    events.append(QStringLiteral("removed ") + state->account()->id());
                });
        connect(AccountManager::instance(), &AccountManager::removeAccountFolders, this,
                [&events](ZAV::AccountState *state) {
                    events.append(QStringLiteral("folders ") + state->account()->id());
                });
        AccountManager::instance()->shutdown();
        // cleanup() calls shutdown() again after this test, by which time the local list no longer
        // exists.
        disconnect(AccountManager::instance(), nullptr, this, nullptr);
        QCOMPARE(events, (QStringList{"removed 0", "folders 0", "removed 1", "folders 1"}));
        QVERIFY(AccountManager::instance()->accounts().isEmpty());
    }

    // Last: the ids of skipped groups stay reserved for the rest of the process.
    void testSkippedIdsStayReserved()
    {
        writeAccountKeys(QStringLiteral("0"),
                         {{QStringLiteral("url"), closedPortUrl().toString()}});
        // Only this record has a version above the 1 that save() writes for an account. It alone
        // is passed over, and its neighbours on both sides are loaded, unlike a too new version of
        // the whole layout, which stops everything.
        writeAccountKeys(
            QStringLiteral("1"),
            {{QStringLiteral("url"), closedPortUrl().toString()}, {QStringLiteral("version"), 2}});
        writeAccountKeys(QStringLiteral("2"),
                         {{QStringLiteral("url"), closedPortUrl().toString()}});

        QStringList deleteKeys;
        QStringList ignoreKeys;
        AccountManager::instance()->backwardMigrationSettingsKeys(&deleteKeys, &ignoreKeys);
        QVERIFY(deleteKeys.isEmpty());
        // A single newer record is reported by its own group in the second list, and the first
        // list stays empty.
        QCOMPARE(ignoreKeys, QStringList{QStringLiteral("Accounts/1")});

        QCOMPARE(AccountManager::instance()->restore(),
                 AccountManager::AccountsRestoreSuccessWithSkipped);
        QCOMPARE(AccountManager::instance()->accounts().size(), 2);
        QVERIFY(!AccountManager::instance()->isAccountIdAvailable(QStringLiteral("1")));
        // 0 and 2 are in use and 1 still belongs to the record left in the file; a new account
        // given that id would write over it. A test run after this one would no longer get "1"
        // from an empty gap, as testGenerateFreeAccountId() expects.
        QCOMPARE(AccountManager::instance()->generateFreeAccountId(), QStringLiteral("3"));
    }

private:
    static QString legacyFile()
    {
        return QFileInfo(configFile()).absolutePath() + QStringLiteral("/tessel.cfg");
    }

    // An older client's file beside the configuration file, with that many accounts.
    static void writeLegacyFile(int accounts)
    {
        // For two accounts this writes group 0 with port 9 and user "legacy0", and group 1 with
        // port 10 and user "legacy1". The differing ports keep the URLs apart. The sync() makes
        // sure the file exists on disk before restore() looks for it.
        QSettings legacy(legacyFile(), QSettings::IniFormat);
        for (int i = 0; i < accounts; ++i) {
            const QString group = QStringLiteral("Accounts/%1/").arg(i);
            legacy.setValue(group + QStringLiteral("url"), closedPortUrl(9 + i).toString());
            legacy.setValue(group + QStringLiteral("authType"), QStringLiteral("webflow"));
            legacy.setValue(group + QStringLiteral("webflow_user"),
                            QStringLiteral("legacy%1").arg(i));
        }
        legacy.sync();
    }
};

// Supplies main() with the application object that the event loop, network and dialogs need. The
// include after it brings in the generated meta-object code, necessary because the Q_OBJECT class
// is declared in a source file and not in a header.
QTEST_MAIN(TestAccountManager)
#include "testaccountmanager.moc"
