// The account set-up from start to end against the test server over HTTP and HTTPS, driven as
// a user drives it: typing into the fields and clicking the buttons of each page. At the end
// the account and its folder are stored and the first sync brings the server's files down.
// Between those: redirects of the server, certificates accepted and refused, a client
// certificate, a server in maintenance, a wrong password, the server folder's creation.
#include "accounts/accountmanager.h"
#include "config/configfile.h"
#include "credentialstoreentry.h"
#include "creds/abstractcredentials.h"
#include "creds/flow2authwidget.h"
#include "desktopaccountfixture.h"
#include "modalbuttonpress.h"
#include "qprogressindicator.h"
#include "testcertificate.h"
#include "testutils.h"
#include "transferanswers.h"
#include "vfs.h"
#include "wizard/addcertificatedialog.h"
#include "wizard/tesseladvancedsetuppage.h"
#include "wizard/tesselsetupwizard.h"
#include "wizarddriver.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <unistd.h>

using namespace ZAV;
using FakeServer::FakeResponse;
using FakeServer::FakeServerHandler;

namespace {

const QString userLogin = QStringLiteral("anna");
// Several tests search the configuration file, the log lines and the set-up log for this exact
// text, so it must not be a string that turns up there for other reasons.
const QString userPassword = QStringLiteral("s3cret-Pw!");

// A server with the user anna and a file for the first sync; its root asks for a password,
// so the wizard offers the user name and password page.
void preparePasswordServer(FakeServerHandler &handler)
{
    handler.addUser(userLogin, userPassword, userLogin, QStringLiteral("Anna Andersson"));
    // verifyAccountAndFirstSync() looks for this name and this content, so the two places have to
    // agree.
    handler.tree(userLogin).insertFile(QStringLiteral("hello.txt"), "hello from the server");
    handler.setRootRequiresAuthentication(true);
    handler.setChallenge("Basic realm=\"Tavrel test\"");
}

// Answers the certificate dialog of the account's connection by trusting the certificate.
ModalButtonPress *trustCertificates()
{
    // The caller owns the returned helper and has to keep it alive for as long as the dialog may
    // appear. The callback prepares the dialog before the button is pressed.
    return new ModalButtonPress(QStringLiteral("okButton"), [](QWidget *dialog) {
        // Clicks the check box when it is not yet ticked, because a click on a ticked one would
        // take the trust away again.
        if (auto *trust = dialog->findChild<QCheckBox *>(QStringLiteral("_cbTrustConnect"));
            trust && !trust->isChecked())
            trust->click();
    });
}

// Reads the file anew on each call, so the text is what was on disk at that moment. A file that
// cannot be opened gives an empty text.
QString configFileText()
{
    QFile file(ConfigFile().configFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// True when the program started, ended within 60 seconds, did not crash and returned 0. The exit
// status is tested before the exit code, which has no meaning after a crash.
bool runOpenssl(const QStringList &arguments)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit
        && openssl.exitCode() == 0;
}

} // namespace

class TestAccountSetupWizard : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Generated once in initTestCase() and shared by the tests that need TLS. It is self-signed,
    // so the wizard asks about it until the user has trusted it.
    FakeServer::TestCertificate _serverCertificate;

    // The folder the wizard proposes when the name is still free. The trailing slash is needed
    // because the value is compared with Folder::path().
    QString localFolder() const { return QDir::homePath() + QStringLiteral("/Tavrel/"); }

    // From the welcome page to the credentials page of the address; the page reached is
    // returned (-1 when none came).
    static int reachCredentials(WizardDriver &driver, const QString &address, int expectedPage)
    {
        // The static helpers report by return value, so that the calling test makes the check and
        // stops there when it fails.
        if (!driver.start() || !driver.waitForPage(TesselWizard::Page_Welcome))
            return -1;
        driver.clickLogIn();
        if (!driver.waitForPage(TesselWizard::Page_ServerSetup))
            return -1;
        driver.typeServerAddress(address);
        driver.clickNext();
        // On a timeout the id of the page actually shown is returned, so the caller's comparison
        // tells where the wizard got stuck. Callers that expect Page_ServerSetup, the page on
        // which Next was clicked, go on to wait for an error text or a dialog.
        return driver.waitForPage(expectedPage) ? expectedPage : driver.wizard()->currentId();
    }

    // The advanced page's choice of everything, then "Connect": the set-up ends with 1.
    static bool connectEverything(WizardDriver &driver)
    {
        if (!driver.waitForPage(TesselWizard::Page_AdvancedSetup))
            return false;
        auto *everything = driver.child<QRadioButton>("rSyncEverything");
        driver.click(everything);
        // Confirms that the click took effect. Otherwise the set-up would go on with another
        // choice and the failure would show up much later.
        if (!everything->isChecked())
            return false;
        // The page is complete once the local folder was checked.
        if (!QTest::qWaitFor(
                [&] { return driver.wizardButton(QWizard::FinishButton)->isEnabled(); }))
            return false;
        driver.clickConnect();
        // The list has to be exactly one 1: an end reported twice fails here as well.
        return driver.waitForResult() && driver.results == QList<int>{1};
    }

    // The account the set-up registered, and its first folder after the first sync.
    void verifyAccountAndFirstSync(WizardDriver &driver, const QUrl &serverUrl)
    {
        // Expects the test server prepared by preparePasswordServer() and the default local
        // folder. The checks go from memory to storage to disk: the account object, the
        // configuration file, the credential store, then the synchronised file.
        const auto accounts = AccountManager::instance()->accounts();
        QCOMPARE(accounts.size(), 1);
        const AccountPtr account = accounts.first()->account();
        QCOMPARE(account->url(), serverUrl);
        QCOMPARE(account->davUser(), userLogin);
        QCOMPARE(account->credentials()->user(), userLogin);

        // Stored: the account's record, and the password in the credential store alone.
        const QString config = configFileText();
        // Finding the address first shows that the text really holds the account, which gives the
        // absence of the password in the next check its meaning.
        QVERIFY(config.contains(serverUrl.toString()));
        QVERIFY(!config.contains(userPassword));
        const QString entry
            = AbstractCredentials::keychainKey(account->url().toString(), userLogin, account->id());
        // Storing the password runs asynchronously, so the entry is waited for before it is read.
        QVERIFY(CredentialStoreEntry::waitFor(entry, QKeychain::NoError));
        QCOMPARE(CredentialStoreEntry::read(entry).data, userPassword.toUtf8());

        QCOMPARE(driver.folderMan().map().size(), 1);
        Folder *folder = driver.folderMan().map().first();
        QCOMPARE(folder->path(), localFolder());
        QCOMPARE(folder->remotePath(), QStringLiteral("/"));
        // Uses the text read before the wait for the credential store, so the folder must have
        // been written by the time the set-up reported its end.
        QVERIFY(config.contains(QStringLiteral("Folders")));

        // The first sync starts by itself after the set-up. It has up to 60 seconds, and the
        // content is compared once the file exists under its final name.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(localFolder() + QStringLiteral("hello.txt")), 60000);
        QFile synced(localFolder() + QStringLiteral("hello.txt"));
        QVERIFY(synced.open(QIODevice::ReadOnly));
        QCOMPARE(synced.readAll(), QByteArray("hello from the server"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // Comes before any use of ConfigFile, so that accounts and folders of these tests are
        // written below the temporary directory.
        QVERIFY(ConfigFile::setConfDir(_dir.filePath(QStringLiteral("config"))));
        QVERIFY(QDir(_dir.path()).mkpath(QStringLiteral("server")));
        QVERIFY2(_serverCertificate.generate(_dir.filePath(QStringLiteral("server"))),
                 qPrintable(_serverCertificate.errorString()));
        // Registers the pointer type under its qualified name, so that queued signals and signal
        // spies can carry it.
        qRegisterMetaType<ZAV::AccountState *>("ZAV::AccountState*");
    }

    // Runs after each test and each data row, also after a failed one, and puts back what is
    // shared by the whole process: the static hooks, the account list, the local folder and the
    // configuration file.
    void cleanup()
    {
        TesselAdvancedSetupPage::setSelectiveSyncDialogFactory({});
        // Takes back the 300 ms that testServerCheckTimesOut() sets. Left in place, it could fail
        // the server checks of slower tests.
        TesselSetupWizard::setServerCheckTimeoutForTesting(0);
        // The accounts go before the files, so that no sync is still working in the folder while
        // it is deleted.
        removeAllAccounts();
        QDir(localFolder()).removeRecursively();
        QFile::remove(ConfigFile().configFile());
    }

    // cleanup() has removed the accounts of the last test by now. What remains is to wait until
    // their objects are gone, before the application ends.
    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    // ---- the road of a new account

    void testPasswordLogin_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("typeScheme");
        QTest::newRow("http") << false << true;
        // "host:port" without a scheme is taken as https.
        QTest::newRow("https with a self-signed certificate the user trusts") << true << false;
    }

    void testPasswordLogin()
    {
        QFETCH(bool, tls);
        QFETCH(bool, typeScheme);
        // Without a configuration the server speaks plain HTTP, with one it speaks TLS with the
        // shared self-signed certificate.
        DesktopAccountServer server(tls ? std::optional(_serverCertificate.serverConfiguration())
                                        : std::nullopt);
        preparePasswordServer(server.handler());
        // Null in the HTTP row, where no certificate dialog may appear. In the TLS row it lives to
        // the end of the test, ready for a dialog at any step.
        std::unique_ptr<ModalButtonPress> trust(tls ? trustCertificates() : nullptr);

        WizardDriver driver;
        QVERIFY(driver.start());
        QVERIFY(driver.waitForPage(TesselWizard::Page_Welcome));
        // The welcome page is left through its own log-in button, so Next is hidden.
        QVERIFY(!driver.wizardButton(QWizard::NextButton)->isVisible());
        driver.clickLogIn();
        QVERIFY(driver.waitForPage(TesselWizard::Page_ServerSetup));
        // Nothing typed: nowhere to go.
        QVERIFY(!driver.wizardButton(QWizard::NextButton)->isEnabled());

        // Removing the scheme leaves "//host:port", and mid(2) cuts the two slashes off, so
        // "//host:4443" is typed as "host:4443".
        const QString address = typeScheme ? server.url().toString()
                                           : server.url().toString(QUrl::RemoveScheme).mid(2);
        driver.typeServerAddress(address);
        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_HttpCreds));
        // The credentials page shows the complete address, so in the TLS row this proves that
        // https was added to what was typed.
        QCOMPARE(driver.child<QLineEdit>("leUrl")->text(), server.url().toString());
        // One question is enough for the server check. The certificate, once trusted, is not asked
        // about again before the credentials page.
        if (tls)
            QCOMPARE(trust->answered, 1);

        // Both fields are needed before Next.
        driver.typeCredentials(userLogin, QString());
        // A user name with an empty password must not be enough to go on.
        QVERIFY(!driver.wizardButton(QWizard::NextButton)->isEnabled());
        driver.typeCredentials(userLogin, userPassword);
        driver.clickNext();
        QVERIFY(connectEverything(driver));

        verifyAccountAndFirstSync(driver, server.url());
        QVERIFY(driver.setupLog.join(QLatin1Char('\n'))
                    .contains(QStringLiteral("Successfully connected to Tavrel!")));
        // The trust has to end up in the registered account and not just in the wizard, or the
        // user would be asked again on later connections.
        if (tls) {
            const AccountPtr account = AccountManager::instance()->accounts().first()->account();
            QVERIFY(account->approvedCerts().contains(_serverCertificate.certificate()));
        }
    }

    // The user name and password typed into the address go to the credentials page and no
    // further: not into the account's URL, the configuration file or any log line.
    void testUserInfoInTheAddress()
    {
        DesktopAccountServer server;
        preparePasswordServer(server.handler());
        // Started before the wizard and with debug lines included, so that the whole set-up is
        // searched for the password.
        TestUtils::LogCapture log(TestUtils::LogCapture::DebugLines);

        WizardDriver driver;
        QUrl typed = server.url();
        typed.setUserName(userLogin);
        typed.setPassword(userPassword);
        QCOMPARE(reachCredentials(driver, typed.toString(), TesselWizard::Page_HttpCreds),
                 int(TesselWizard::Page_HttpCreds));
        // The address field shows the server alone. The two parts cut from the address turn up in
        // their own fields, checked below.
        QCOMPARE(driver.child<QLineEdit>("leUrl")->text(), server.url().toString());
        QCOMPARE(driver.child<QLineEdit>("leUsername")->text(), userLogin);
        QCOMPARE(driver.child<QLineEdit>("lePassword")->text(), userPassword);

        // Nothing is typed on this page: the values taken from the address are complete enough for
        // Next.
        driver.clickNext();
        QVERIFY(connectEverything(driver));
        const AccountPtr account = AccountManager::instance()->accounts().first()->account();
        QCOMPARE(account->url(), server.url());
        // Checked on its own, because a comparison of addresses is easily read as covering the
        // host and path alone.
        QVERIFY(account->url().userInfo().isEmpty());
        QVERIFY(!configFileText().contains(userPassword));
        const QStringList lines = log.lines();
        // The loop below would pass on an empty list, so this makes sure the capture recorded
        // something.
        QVERIFY(lines.size() > 10);
        for (const QString &line : lines)
            QVERIFY2(!line.contains(userPassword), qPrintable(line));
        // The set-up log is kept apart from the program's log and is shown to the user, so it is
        // searched separately.
        QVERIFY(!driver.setupLog.join(QString()).contains(userPassword));
    }

    void testWrongPassword()
    {
        DesktopAccountServer server;
        preparePasswordServer(server.handler());
        WizardDriver driver;
        QCOMPARE(reachCredentials(driver, server.url().toString(), TesselWizard::Page_HttpCreds),
                 int(TesselWizard::Page_HttpCreds));

        driver.typeCredentials(userLogin, QStringLiteral("wrong"));
        driver.clickNext();
        // The error arrives after a round trip to the server, so it is waited for, up to 20
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!driver.errorOf(TesselWizard::Page_HttpCreds).isEmpty(), 20000);
        QVERIFY(driver.errorOf(TesselWizard::Page_HttpCreds)
                    .startsWith(QStringLiteral("Access forbidden by server.")));
        QCOMPARE(driver.wizard()->currentId(), int(TesselWizard::Page_HttpCreds));
        // A refused login must leave no account behind that would have to be removed again.
        QVERIFY(AccountManager::instance()->accounts().isEmpty());

        // The typed values stay; the right password goes on.
        QCOMPARE(driver.child<QLineEdit>("leUsername")->text(), userLogin);
        driver.typeCredentials(userLogin, userPassword);
        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_AdvancedSetup));
        // The error of the first try has to be gone once the second one succeeded, otherwise going
        // back would show it next to valid values.
        QVERIFY(driver.errorOf(TesselWizard::Page_HttpCreds).isEmpty());
    }

    // The same user on the same server a second time is refused on the credentials page,
    // before anything is added; the first account stays as it was.
    void testSameAccountTwice()
    {
        DesktopAccountServer server;
        preparePasswordServer(server.handler());
        {
            // The inner scope ends the first driver before the second starts, because there is one
            // set-up at a time. The account is held by the AccountManager and outlives the driver.
            WizardDriver first;
            QCOMPARE(reachCredentials(first, server.url().toString(), TesselWizard::Page_HttpCreds),
                     int(TesselWizard::Page_HttpCreds));
            first.typeCredentials(userLogin, userPassword);
            first.clickNext();
            QVERIFY(connectEverything(first));
        }
        QCOMPARE(AccountManager::instance()->accounts().size(), 1);

        WizardDriver second;
        QCOMPARE(reachCredentials(second, server.url().toString(), TesselWizard::Page_HttpCreds),
                 int(TesselWizard::Page_HttpCreds));
        second.typeCredentials(userLogin, userPassword);
        second.clickNext();
        // The refusal comes after the credentials were checked, so it is waited for like any other
        // answer of the server.
        QTRY_VERIFY_WITH_TIMEOUT(!second.errorOf(TesselWizard::Page_HttpCreds).isEmpty(), 20000);
        QVERIFY2(second.errorOf(TesselWizard::Page_HttpCreds)
                     .contains(QStringLiteral("is already set up in this program")),
                 qPrintable(second.errorOf(TesselWizard::Page_HttpCreds)));
        QCOMPARE(second.wizard()->currentId(), int(TesselWizard::Page_HttpCreds));
        QCOMPARE(AccountManager::instance()->accounts().size(), 1);
    }

    // ---- the server check

    // A server whose address answers with a redirect of its root: a permanent one moves the
    // account to the new place, a temporary one does not.
    void testRedirectedServer_data()
    {
        // The status is what the old address answers for its root. "moved" tells whether the
        // account is to follow: true for the permanent 301 and 308, false for the temporary 302
        // and 307.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("moved");
        QTest::newRow("301") << 301 << true;
        QTest::newRow("308") << 308 << true;
        QTest::newRow("302") << 302 << false;
        QTest::newRow("307") << 307 << false;
    }

    void testRedirectedServer()
    {
        QFETCH(int, status);
        QFETCH(bool, moved);
        // Declared before the old server, whose hook refers to it by reference when it builds the
        // redirect.
        DesktopAccountServer target;
        preparePasswordServer(target.handler());
        // The old address: no server there, only the redirect of its root.
        FakeServerHandler oldHandler;
        // The hook answers every request itself: the root with the redirect, anything else with
        // 404. Nothing at the old address can therefore pass for a working server.
        oldHandler.setRequestHook([&](const FakeServer::FakeRequest &request) {
            if (request.url.path() == QLatin1String("/"))
                return std::optional(
                    FakeResponse::redirect(status, target.url().toString().toUtf8()));
            return std::optional(FakeResponse(404));
        });
        // The server is given a pointer to the handler, so the handler is declared first and
        // outlives it.
        FakeServer::FakeHttpServer oldServer(&oldHandler);
        QVERIFY(oldServer.listen());

        WizardDriver driver;
        // A temporary redirect leaves the wizard on the address page, where it already is, so the
        // error awaited below is what shows that the check has ended.
        const int reached = reachCredentials(driver, oldServer.url().toString(),
                                             moved ? TesselWizard::Page_HttpCreds
                                                   : TesselWizard::Page_ServerSetup);
        if (moved) {
            QCOMPARE(reached, int(TesselWizard::Page_HttpCreds));
            // Later requests go straight to the new place: the account holds the target's address,
            // not the typed one.
            QCOMPARE(driver.wizard()->account()->url(), target.url());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!driver.errorOf(TesselWizard::Page_ServerSetup).isEmpty(), 20000);
        QVERIFY(driver.errorOf(TesselWizard::Page_ServerSetup)
                    .startsWith(QStringLiteral("Failed to connect to Tavrel at ")));
        // After a temporary redirect the typed address stays in the account, so the user can
        // correct it or try again.
        QCOMPARE(driver.wizard()->account()->url(), oldServer.url());
        // The target was not even asked for its status, so the wizard did not follow the redirect
        // quietly and then drop the result.
        QVERIFY(target.handler().requests("GET", QStringLiteral("/status.php")).isEmpty());
    }

    // The PROPFIND that proves the credentials may find the WebDAV root below another path of
    // the same server: the account moves there. A redirect elsewhere is refused.
    void testAuthenticatedRedirect_data()
    {
        // In the first row the path ends in the WebDAV root of the same user, so what stands
        // before "/remote.php" becomes the new address: the server's address plus "/cloud". The
        // second row has no WebDAV root in its path. The third has one, but on another host.
        QTest::addColumn<QString>("location"); // %1 the server's URL
        QTest::addColumn<QString>("movedTo"); // empty: refused
        QTest::newRow("below another path") << "%1/cloud/remote.php/dav/files/anna/"
                                            << "%1/cloud";
        QTest::newRow("another path altogether") << "%1/somewhere/else"
                                                 << "";
        QTest::newRow("the WebDAV root on another host")
            << "http://elsewhere.invalid/remote.php/dav/files/anna/"
            << "";
    }

    void testAuthenticatedRedirect()
    {
        QFETCH(QString, location);
        QFETCH(QString, movedTo);
        DesktopAccountServer server;
        preparePasswordServer(server.handler());
        const QString base = server.url().toString();
        // Limited to PROPFIND on anna's WebDAV root. The server check before it is not touched, so
        // the wizard reaches the credentials page normally and meets the redirect after the
        // password was entered.
        server.handler().injectRedirect("PROPFIND",
                                        server.handler().davPath(QStringLiteral("/"), userLogin),
                                        301, location.arg(base).toUtf8());

        WizardDriver driver;
        QCOMPARE(reachCredentials(driver, base, TesselWizard::Page_HttpCreds),
                 int(TesselWizard::Page_HttpCreds));
        driver.typeCredentials(userLogin, userPassword);
        driver.clickNext();
        if (!movedTo.isEmpty()) {
            // The server has nothing at the new place: a 404 counts as proven credentials.
            QVERIFY(driver.waitForPage(TesselWizard::Page_AdvancedSetup));
            // movedTo is completed with the same base as the location, so the comparison holds for
            // whatever port the server was given.
            QCOMPARE(driver.wizard()->account()->url(), QUrl(movedTo.arg(base)));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!driver.errorOf(TesselWizard::Page_HttpCreds).isEmpty(), 20000);
        QVERIFY(driver.errorOf(TesselWizard::Page_HttpCreds)
                    .startsWith(QStringLiteral("The authenticated request to the server was "
                                               "redirected to")));
        // A refused redirect must not change the account, or the credentials would go to the other
        // place at the next try.
        QCOMPARE(driver.wizard()->account()->url(), server.url());
    }

    // A certificate the user turns down ends the check; the address page offers other ways.
    void testSelfSignedCertificateRefused()
    {
        DesktopAccountServer server(_serverCertificate.serverConfiguration());
        preparePasswordServer(server.handler());
        // Turns the certificate down without touching the trust box. The second helper answers the
        // question that follows the failed check, by choosing to enter another address.
        ModalButtonPress refuse(QStringLiteral("cancelButton"));
        ModalButtonPress otherAddress(QStringLiteral("btnBack"));

        WizardDriver driver;
        QCOMPARE(reachCredentials(driver, server.url().toString(), TesselWizard::Page_ServerSetup),
                 int(TesselWizard::Page_ServerSetup));
        // The address page is shown from the start, so the error text marks the end of the check.
        // Both dialogs have been answered by then.
        QTRY_VERIFY_WITH_TIMEOUT(!driver.errorOf(TesselWizard::Page_ServerSetup).isEmpty(), 30000);
        QVERIFY(driver.errorOf(TesselWizard::Page_ServerSetup)
                    .startsWith(QStringLiteral("Failed to connect to Tavrel at ")));
        // Asked once for the whole check, then the choice of another way.
        QCOMPARE(refuse.answered, 1);
        QCOMPARE(otherAddress.answered, 1);
        // The title confirms that the second helper met the dialog about the failed connection and
        // no other one.
        QCOMPARE(otherAddress.title, QStringLiteral("Connection failed"));
        QCOMPARE(driver.wizard()->currentId(), int(TesselWizard::Page_ServerSetup));
        // A certificate that was shown and refused must not be remembered as approved.
        QVERIFY(driver.wizard()->account()->approvedCerts().isEmpty());
        // The user may correct the address or try the same one again, so Next has to be usable
        // after the failure.
        QVERIFY(driver.wizardButton(QWizard::NextButton)->isEnabled());
        QVERIFY(AccountManager::instance()->accounts().isEmpty());
    }

    // A secure connection that fails offers plain HTTP, unless the server demands security
    // with a Strict-Transport-Security header.
    void testPlainHttpOffer_data()
    {
        QTest::addColumn<bool>("strictTransportSecurity");
        QTest::newRow("no header: offered") << false;
        QTest::newRow("Strict-Transport-Security: not offered") << true;
    }

    void testPlainHttpOffer()
    {
        QFETCH(bool, strictTransportSecurity);
        DesktopAccountServer server(_serverCertificate.serverConfiguration());
        // Answers every request with 500, so the TLS connection itself works while the check of
        // the server fails. The header, when the row asks for it, is part of that failing answer,
        // since there is no successful one. Its max-age is one year: 365 * 86400 = 31536000
        // seconds.
        server.handler().setRequestHook([&](const FakeServer::FakeRequest &) {
            FakeResponse broken(500, "broken");
            if (strictTransportSecurity)
                broken.setHeader("Strict-Transport-Security", "max-age=31536000");
            return std::optional(broken);
        });
        // The certificate has to be accepted first. Refused, no HTTP answer would arrive and the
        // header could not be seen.
        std::unique_ptr<ModalButtonPress> trust(trustCertificates());
        ModalButtonPress otherAddress(QStringLiteral("btnBack"));

        WizardDriver driver;
        QCOMPARE(reachCredentials(driver, server.url().toString(), TesselWizard::Page_ServerSetup),
                 int(TesselWizard::Page_ServerSetup));
        QTRY_VERIFY_WITH_TIMEOUT(!driver.errorOf(TesselWizard::Page_ServerSetup).isEmpty(), 30000);
        // The helper doubles as a probe: it counts 1 when the dialog with the other ways appeared
        // and 0 when the header suppressed it. The error text is expected in both rows, so the
        // count is read after that wait.
        QCOMPARE(otherAddress.answered, strictTransportSecurity ? 0 : 1);
    }

    // "Retry unencrypted over HTTP" checks the same address with http at once.
    void testRetryOverPlainHttp()
    {
        // Speaks plain HTTP. The test types its address with https, so the TLS handshake fails and
        // brings up the dialog with the retry button.
        DesktopAccountServer server;
        preparePasswordServer(server.handler());
        ModalButtonPress noTls(QStringLiteral("btnNoTLS"));

        WizardDriver driver;
        QUrl secure = server.url();
        secure.setScheme(QStringLiteral("https"));
        QCOMPARE(reachCredentials(driver, secure.toString(), TesselWizard::Page_HttpCreds),
                 int(TesselWizard::Page_HttpCreds));
        // One press is enough: the repeated check with http succeeds and no second question
        // follows.
        QCOMPARE(noTls.answered, 1);
        QCOMPARE(driver.child<QLineEdit>("leUrl")->text(), server.url().toString());
        // The account has to hold the http address too, not just the field, since the credentials
        // are sent to the address in the account.
        QCOMPARE(driver.wizard()->account()->url(), server.url());
    }

    // A server that wants a client certificate: the address page offers to configure one, a
    // wrong bundle password is told and asked again, the right one gets through. The
    // certificate and its key end in the credential store, not in the configuration file.
    void testClientCertificate()
    {
        const QString keyPath = _dir.filePath(QStringLiteral("client.key"));
        const QString certPath = _dir.filePath(QStringLiteral("client.crt"));
        const QString bundlePath = _dir.filePath(QStringLiteral("client.p12"));
        // Makes a self-signed client certificate with an elliptic-curve key that has no passphrase
        // and is valid for two days. The next call packs both into a PKCS #12 bundle, and the
        // password of that bundle is what the dialog asks for.
        QVERIFY(runOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", keyPath, "-out",
                            certPath, "-days", "2", "-subj", "/CN=tavrel-wizard-client"}));
        QVERIFY(runOpenssl({"pkcs12", "-export", "-in", certPath, "-inkey", keyPath, "-out",
                            bundlePath, "-passout", "pass:bundle-pw"}));
        QFile certFile(certPath);
        QVERIFY(certFile.open(QIODevice::ReadOnly));
        // Kept for comparing later what the wizard and the credential store hold.
        const QSslCertificate clientCertificate(certFile.readAll(), QSsl::Pem);

        QSslConfiguration tls = _serverCertificate.serverConfiguration();
        // On the server side VerifyPeer demands a certificate from the client and ends the
        // handshake without one. That failure leads to the dialog offering to configure a
        // certificate.
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // The client certificate is self-signed and thus its own issuer. Listing it as the
        // authority makes the server accept it.
        tls.setCaCertificates({clientCertificate});
        DesktopAccountServer server(tls);
        preparePasswordServer(server.handler());
        // The server's own certificate is self-signed too, so both questions come up in this test
        // and each needs its helper.
        std::unique_ptr<ModalButtonPress> trust(trustCertificates());
        ModalButtonPress configureCertificate(QStringLiteral("btnClientSideTLS"));

        WizardDriver driver;
        QCOMPARE(reachCredentials(driver, server.url().toString(), TesselWizard::Page_ServerSetup),
                 int(TesselWizard::Page_ServerSetup));
        // The dialog exists as a child of the wizard before it is shown, so finding it proves
        // nothing yet. The wait for visibility below does.
        AddCertificateDialog *dialog = driver.wizard()->findChild<AddCertificateDialog *>();
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 30000);
        QCOMPARE(configureCertificate.answered, 1);

        auto *path = dialog->findChild<QLineEdit *>(QStringLiteral("lineEditCertificatePath"));
        auto *password = dialog->findChild<QLineEdit *>(QStringLiteral("lineEditPWDCertificate"));
        auto *error = dialog->findChild<QLabel *>(QStringLiteral("labelErrorCertif"));
        QTest::keyClicks(path, bundlePath);
        QTest::keyClicks(password, QStringLiteral("wrong"));
        QMetaObject::invokeMethod(dialog, &QDialog::accept);
        // After a wrong password the dialog has to be open again, with the message set and the
        // path kept, so that just the password needs to be typed again.
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(error->text(),
                 QStringLiteral("Could not load certificate. Maybe wrong password?"));
        QCOMPARE(path->text(), bundlePath);

        // keyClicks() inserts into what the field holds, so without clearing it the text would be
        // "wrongbundle-pw".
        password->clear();
        QTest::keyClicks(password, QStringLiteral("bundle-pw"));
        QMetaObject::invokeMethod(dialog, &QDialog::accept);
        QVERIFY(driver.waitForPage(TesselWizard::Page_HttpCreds));
        // Once the bundle is loaded the dialog forgets its input, so a later use starts empty.
        QVERIFY(path->text().isEmpty());
        QCOMPARE(driver.wizard()->clientSslCertificate(), clientCertificate);

        driver.typeCredentials(userLogin, userPassword);
        driver.clickNext();
        QVERIFY(connectEverything(driver));
        verifyAccountAndFirstSync(driver, server.url());

        const AccountPtr account = AccountManager::instance()->accounts().first()->account();
        // The certificate has an entry of its own: the user part of the key is the login name with
        // a suffix, so it does not collide with the password's entry under the plain login name.
        const QString entry = AbstractCredentials::keychainKey(
            account->url().toString(), userLogin + QStringLiteral("_clientCertificatePEM"),
            account->id());
        QVERIFY(CredentialStoreEntry::waitFor(entry, QKeychain::NoError));
        QCOMPARE(CredentialStoreEntry::read(entry).data, clientCertificate.toPem());
        const QString config = configFileText();
        QVERIFY(!config.contains(QStringLiteral("clientCertPkcs12")));
        // The heading of a PEM key serves as the search text, so a key stored under any setting
        // name would be found.
        QVERIFY(!config.contains(QStringLiteral("PRIVATE KEY")));
    }

    // A server in maintenance answers its status, but nothing else: the browser login it is
    // offered tells the error, and no account is made.
    void testServerInMaintenance()
    {
        DesktopAccountServer server;
        // Starts from the server's usual status and changes one value, so the answer still
        // describes a valid server and the check passes.
        QJsonObject status = server.handler().statusObject();
        status.insert(QStringLiteral("maintenance"), true);
        server.handler().setStatusObject(status);
        // An empty optional lets the handler answer as usual, which keeps the status request
        // working. Any other request gets "service unavailable".
        server.handler().setRequestHook([](const FakeServer::FakeRequest &request) {
            if (request.url.path().endsWith(QLatin1String("/status.php")))
                return std::optional<FakeResponse>();
            return std::optional(FakeServer::TransferAnswers::serviceUnavailable());
        });

        WizardDriver driver;
        // The wizard gets past the address page because the status was answered. The failure then
        // belongs to the login page, whose first request is for the token.
        QCOMPARE(
            reachCredentials(driver, server.url().toString(), TesselWizard::Page_Flow2AuthCreds),
            int(TesselWizard::Page_Flow2AuthCreds));
        QTRY_VERIFY_WITH_TIMEOUT(!driver.errorOf(TesselWizard::Page_Flow2AuthCreds).isEmpty(),
                                 30000);
        const QString error = driver.errorOf(TesselWizard::Page_Flow2AuthCreds);
        QVERIFY2(
            error.startsWith(QStringLiteral("There was an error accessing the \"token\" endpoint"))
                && error.contains(QStringLiteral("Service Unavailable")),
            qPrintable(error));
        // The wizard stays on the page with the error and does not jump back or close.
        QCOMPARE(driver.wizard()->currentId(), int(TesselWizard::Page_Flow2AuthCreds));
        QVERIFY(AccountManager::instance()->accounts().isEmpty());
    }

    // A server that does not answer its status in time: the address page says so and the
    // set-up goes no further.
    void testServerCheckTimesOut()
    {
        DesktopAccountServer server;
        FakeServer::FaultInjection silent;
        // The backslash makes the dot literal and the $ ties the match to the end, so the delay
        // applies to the status request alone.
        silent.path = QRegularExpression(QStringLiteral("/status\\.php$"));
        // Much longer than the 300 ms limit set below: the check has to give up by itself while
        // the answer is still some 4.7 seconds away.
        silent.delayMs = 5000;
        server.handler().inject(silent);
        TesselSetupWizard::setServerCheckTimeoutForTesting(300);

        WizardDriver driver;
        QVERIFY(driver.start());
        QVERIFY(driver.waitForPage(TesselWizard::Page_Welcome));
        driver.clickLogIn();
        QVERIFY(driver.waitForPage(TesselWizard::Page_ServerSetup));
        driver.typeServerAddress(server.url().toString());
        driver.clickNext();
        QTRY_VERIFY_WITH_TIMEOUT(!driver.errorOf(TesselWizard::Page_ServerSetup).isEmpty(), 10000);
        // The text is compared whole. It names the address that was asked, including
        // "/status.php", and not just what the user typed.
        QCOMPARE(driver.errorOf(TesselWizard::Page_ServerSetup),
                 QStringLiteral("Timeout while trying to connect to Tavrel at %1.")
                     .arg(server.url().toString() + QStringLiteral("/status.php")));
        QCOMPARE(driver.wizard()->currentId(), int(TesselWizard::Page_ServerSetup));
        // No result was reported: a timeout is an error on the page, not an end of the set-up.
        QVERIFY(driver.results.isEmpty());
        QVERIFY(AccountManager::instance()->accounts().isEmpty());
    }

    // ---- the folders

    // The first folder as the last page chose it: virtual files with the root online only,
    // the server folders left out on the journal's block list, and "/" on its allow list
    // unless new big folders are to be asked about.
    void testFirstFolderWritten_data()
    {
        // "choice" selects a branch in the test, and the two lists are what the journal has to
        // hold afterwards. In the last row "Photos/" is blocked while "/" is still allowed, so new
        // folders sync without a question although one is left out.
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("blockList");
        QTest::addColumn<QStringList>("allowList");
        const QStringList root{QStringLiteral("/")};
        QTest::newRow("everything, big folders asked") << "asked" << QStringList() << QStringList();
        QTest::newRow("everything, nothing asked") << "unasked" << QStringList() << root;
        QTest::newRow("virtual files") << "virtual" << QStringList() << root;
        QTest::newRow("chosen folders")
            << "chosen" << QStringList{QStringLiteral("Photos/")} << root;
    }

    void testFirstFolderWritten()
    {
        QFETCH(QString, choice);
        QFETCH(QStringList, blockList);
        QFETCH(QStringList, allowList);
        const bool virtualFiles = choice == QLatin1String("virtual");
        // The virtual choice expects the CfApi mode. When another mode is the best one available,
        // the wizard asks the user about it, which this test does not answer.
        if (virtualFiles && bestAvailableVfsMode() != Vfs::WindowsCfApi)
            QSKIP("Virtual files are asked about here, with another plug-in");
        DesktopAccountServer server;
        preparePasswordServer(server.handler());
        server.handler().tree(userLogin).mkdir(QStringLiteral("Photos"));
        // The choice of server folders, as its dialog hands it over.
        TesselAdvancedSetupPage::setSelectiveSyncDialogFactory(
            [blockList](const AccountPtr &, const QString &, const QStringList &, QWidget *parent) {
                // Stands in for the real dialog: it is accepted on the next turn of the event loop
                // and hands out the row's block list. The list is captured by value because the
                // factory is kept in a static place until cleanup() resets it, after this function
                // has returned.
                auto *dialog = new QDialog(parent);
                QTimer::singleShot(0, dialog, &QDialog::accept);
                return TesselAdvancedSetupPage::SelectiveSyncDialogHandle{
                    dialog, [blockList] { return blockList; }, [] { return QStringList(); },
                    [] { return qint64(0); }};
            });

        WizardDriver driver;
        QCOMPARE(reachCredentials(driver, server.url().toString(), TesselWizard::Page_HttpCreds),
                 int(TesselWizard::Page_HttpCreds));
        driver.typeCredentials(userLogin, userPassword);
        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_AdvancedSetup));
        auto *askBigFolders = driver.child<QCheckBox>("confCheckBoxSize");
        QVERIFY(askBigFolders);
        if (choice == QLatin1String("asked") || choice == QLatin1String("unasked")) {
            driver.click(driver.child<QRadioButton>("rSyncEverything"));
            // The box has a state of its own when the page opens, so it is clicked just when that
            // differs from the row. An unconditional click could switch it the wrong way.
            if (askBigFolders->isChecked() != (choice == QLatin1String("asked")))
                driver.click(askBigFolders);
            QCOMPARE(askBigFolders->isChecked(), choice == QLatin1String("asked"));
        } else if (virtualFiles) {
            auto *button = driver.child<QRadioButton>("rVirtualFileSync");
            // This choice may already be the preset one, so it is clicked only if needed. The
            // check that follows holds in both cases.
            if (!button->isChecked())
                driver.click(button);
            QVERIFY(button->isChecked());
        } else {
            driver.click(driver.child<QAbstractButton>("bSelectiveSync"));
            // The dialog is accepted asynchronously, so the wizard's own list is awaited before
            // going on. Connecting earlier could write an empty block list.
            QTRY_COMPARE(driver.wizard()->selectiveSyncBlockList(), blockList);
        }
        QTRY_VERIFY(driver.wizardButton(QWizard::FinishButton)->isEnabled());
        driver.clickConnect();
        QVERIFY(driver.waitForResult());
        QCOMPARE(driver.results, QList<int>{1});

        QCOMPARE(driver.folderMan().map().size(), 1);
        Folder *folder = driver.folderMan().map().first();
        QCOMPARE(folder->definition().virtualFilesMode,
                 virtualFiles ? bestAvailableVfsMode() : Vfs::Off);
        if (virtualFiles) {
            // The empty path stands for the root of the folder. Its pin is what entries without
            // one of their own inherit, so new files arrive as placeholders.
            const auto pin = folder->vfs().pinState(QString());
            QVERIFY(pin);
            QCOMPARE(int(*pin), int(PinState::OnlineOnly));
        }
        bool ok = false;
        QCOMPARE(
            folder->journalDb()->getSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList, &ok),
            blockList);
        // Tells an empty list that was read apart from a read that failed, which matters in the
        // rows that expect nothing on the list.
        QVERIFY(ok);
        QCOMPARE(
            folder->journalDb()->getSelectiveSyncList(SyncJournalDb::SelectiveSyncAllowList, &ok),
            allowList);
    }

    // The local folder could be made when it was chosen, and cannot be any more when the set-up
    // makes it: the last page says so and nothing is registered.
    void testLocalFolderCannotBeMade()
    {
        // The test relies on a directory without write permission, and the superuser may create
        // entries there anyway.
        if (geteuid() == 0)
            QSKIP("Permissions do not stop the superuser");
        const QString parent = QDir::homePath() + QStringLiteral("/setup-parent");
        const QString chosen = parent + QStringLiteral("/Tavrel");
        // The folder has to exist for the moment, since the file dialog is pointed at it. It is
        // removed again just before "Connect".
        QVERIFY(QDir().mkpath(chosen));
        DesktopAccountServer server;
        preparePasswordServer(server.handler());
        WizardDriver driver;
        QCOMPARE(reachCredentials(driver, server.url().toString(), TesselWizard::Page_HttpCreds),
                 int(TesselWizard::Page_HttpCreds));
        driver.typeCredentials(userLogin, userPassword);
        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_AdvancedSetup));
        {
            // The dialog is modal, so the click below returns after it has closed and the count
            // can be compared at once. The scope ends the helper before other dialogs may come.
            ModalButtonPress choose(QDialogButtonBox::Open, [&](QWidget *dialog) {
                qobject_cast<QFileDialog *>(dialog)->setDirectory(chosen);
            });
            driver.click(driver.child<QAbstractButton>("pbSelectLocalFolder"));
            QCOMPARE(choose.answered, 1);
        }
        driver.click(driver.child<QRadioButton>("rSyncEverything"));
        QTRY_VERIFY(driver.wizardButton(QWizard::FinishButton)->isEnabled());
        // Gone meanwhile, with no way to make it again.
        QVERIFY(QDir(chosen).removeRecursively());
        // Without write permission on the parent no entry can be created in it, so making the
        // chosen folder again fails.
        QVERIFY(QFile::setPermissions(parent, QFile::ReadOwner | QFile::ExeOwner));
        driver.clickConnect();
        QTRY_VERIFY_WITH_TIMEOUT(!driver.errorOf(TesselWizard::Page_AdvancedSetup).isEmpty(),
                                 20000);
        // The permission is given back before the checks, because a failed check returns at once
        // and would leave a directory that cannot be emptied.
        QVERIFY(
            QFile::setPermissions(parent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(
            driver.errorOf(TesselWizard::Page_AdvancedSetup),
            QStringLiteral("Could not create local folder %1").arg(driver.wizard()->localFolder()));
        QCOMPARE(driver.wizard()->currentId(), int(TesselWizard::Page_AdvancedSetup));
        QVERIFY(driver.results.isEmpty());
        QVERIFY(AccountManager::instance()->accounts().isEmpty());
        // Neither the account nor the folder may be registered: the folder is made first, and its
        // failure stops the rest.
        QVERIFY(driver.folderMan().map().isEmpty());
        // Also shows that nothing made the folder while the permission was back.
        QVERIFY(!QFileInfo::exists(chosen));
        QDir(parent).removeRecursively();
    }

    // The server goes away before "Connect": the page says why and is no longer busy (its
    // indicator stops); once the server is back, "Connect" again sets the account up.
    void testServerGoneAtConnect()
    {
        DesktopAccountServer server;
        preparePasswordServer(server.handler());
        WizardDriver driver;
        QCOMPARE(reachCredentials(driver, server.url().toString(), TesselWizard::Page_HttpCreds),
                 int(TesselWizard::Page_HttpCreds));
        driver.typeCredentials(userLogin, userPassword);
        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_AdvancedSetup));
        driver.click(driver.child<QRadioButton>("rSyncEverything"));
        QTRY_VERIFY(driver.wizardButton(QWizard::FinishButton)->isEnabled());
        // Looked up on the last page alone, since the whole wizard could hold further indicators.
        auto *indicator = driver.wizard()
                              ->page(TesselWizard::Page_AdvancedSetup)
                              ->findChild<QProgressIndicator *>();
        QVERIFY(indicator);

        // Nothing listens any more; a connection kept from before is closed at its next request.
        const quint16 port = server.server().port();
        // Stops new connections, while those already open live on. That is why the hook below is
        // needed as well: without it a kept connection could still complete the set-up.
        server.server().close();
        bool down = true;
        // While down is true the connection is dropped before any header, so the status 200 is not
        // seen by the client. Afterwards the empty optional hands requests back to the normal
        // handler. The flag is captured by reference so that it can be switched from the test.
        server.handler().setRequestHook([&down](const FakeServer::FakeRequest &) {
            std::optional<FakeResponse> dropped;
            if (down) {
                dropped = FakeResponse(200);
                dropped->drop = FakeResponse::Drop::BeforeHeaders;
            }
            return dropped;
        });
        driver.clickConnect();
        // Checked right after the click, without a wait: the page has to look busy before the
        // first answer.
        QVERIFY(indicator->isAnimated());
        QTRY_VERIFY_WITH_TIMEOUT(!driver.errorOf(TesselWizard::Page_AdvancedSetup).isEmpty(),
                                 20000);
        const QString error = driver.errorOf(TesselWizard::Page_AdvancedSetup);
        QVERIFY2(error.startsWith(QStringLiteral("Error: ")), qPrintable(error));
        QVERIFY(!indicator->isAnimated());
        QVERIFY(indicator->isHidden());
        // The button must be usable again, or the second attempt below would not be possible.
        QVERIFY(driver.wizardButton(QWizard::FinishButton)->isEnabled());
        QCOMPARE(driver.wizard()->currentId(), int(TesselWizard::Page_AdvancedSetup));
        QVERIFY(AccountManager::instance()->accounts().isEmpty());

        down = false;
        // The same port is needed, because the account in the wizard still holds the address with
        // it.
        QVERIFY(server.server().listen(QHostAddress::LocalHost, port));
        driver.clickConnect();
        QVERIFY(driver.waitForResult());
        QCOMPARE(driver.results, QList<int>{1});
        // The second attempt has to give the same result as an undisturbed set-up, including the
        // first sync.
        verifyAccountAndFirstSync(driver, server.url());
    }

    // A clean start whose folder cannot be moved aside asks again until it can, or until the
    // user gives up: then the account stays, without a folder.
    void testFolderRenameFailed_data()
    {
        // The column decides which button is pressed. With Retry the folder is moved at the second
        // question, with Abort the set-up ends after the first.
        QTest::addColumn<bool>("giveUp");
        QTest::newRow("retried until it moves") << false;
        QTest::newRow("aborted") << true;
    }

    void testFolderRenameFailed()
    {
        QFETCH(bool, giveUp);
        if (geteuid() == 0)
            QSKIP("Permissions do not stop the superuser");
        const QString parent = QDir::homePath() + QStringLiteral("/rename-parent");
        const QString chosen = parent + QStringLiteral("/Tavrel");
        QVERIFY(QDir().mkpath(chosen));
        // Makes the folder non-empty, so that a clean start has something to move aside. The place
        // where the file ends up tells the two rows apart.
        QFile mine(chosen + QStringLiteral("/mine.txt"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("local");
        mine.close();
        // Gives the write permission back. It is used from inside the dialog in the retry row and
        // after the end in both rows.
        const auto unlock = [&parent] {
            return QFile::setPermissions(parent,
                                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };

        DesktopAccountServer server;
        preparePasswordServer(server.handler());
        WizardDriver driver;
        QCOMPARE(reachCredentials(driver, server.url().toString(), TesselWizard::Page_HttpCreds),
                 int(TesselWizard::Page_HttpCreds));
        driver.typeCredentials(userLogin, userPassword);
        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_AdvancedSetup));
        {
            ModalButtonPress choose(QDialogButtonBox::Open, [&](QWidget *dialog) {
                qobject_cast<QFileDialog *>(dialog)->setDirectory(chosen);
            });
            driver.click(driver.child<QAbstractButton>("pbSelectLocalFolder"));
            QCOMPARE(choose.answered, 1);
        }
        driver.click(driver.child<QRadioButton>("cbSyncFromScratch"));
        // The radio button is bound to a wizard field. Reading the field proves that the choice
        // has reached the place the set-up takes it from.
        QVERIFY(driver.wizard()->field(QStringLiteral("TLSyncFromScratch")).toBool());
        driver.click(driver.child<QRadioButton>("rSyncEverything"));
        QTRY_VERIFY(driver.wizardButton(QWizard::FinishButton)->isEnabled());
        // Nothing in the folder's parent can be renamed now.
        QVERIFY(QFile::setPermissions(parent, QFile::ReadOwner | QFile::ExeOwner));

        // Traced with Retry: the first rename fails, question 1 leaves the parent locked, the
        // rename fails again, question 2 unlocks it, and the third attempt succeeds. With Abort
        // the counter stops at 1 and the callback does not unlock.
        int asked = 0;
        ModalButtonPress answer(giveUp ? QDialogButtonBox::Abort : QDialogButtonBox::Retry,
                                [&](QWidget *) {
                                    // The second time the user has closed what held it.
                                    if (++asked == 2)
                                        unlock();
                                });
        driver.clickConnect();
        // The outcome is stored and checked after unlock(), since a check that fails first would
        // return with the parent still locked.
        const bool ended = driver.waitForResult();
        unlock();
        QVERIFY(ended);
        // Giving up on the folder does not undo the account, so both rows report the same result
        // 1.
        QCOMPARE(driver.results, QList<int>{1});
        QCOMPARE(answer.title, QStringLiteral("Folder rename failed"));
        QCOMPARE(answer.text,
                 QStringLiteral("Cannot remove and back up the folder because the folder or a "
                                "file in it is open in another program. Please close the folder "
                                "or file and hit retry or cancel the setup."));
        QCOMPARE(answer.answered, giveUp ? 1 : 2);
        QCOMPARE(AccountManager::instance()->accounts().size(), 1);
        if (giveUp) {
            QVERIFY(driver.folderMan().map().isEmpty());
            QVERIFY(QFile::exists(chosen + QStringLiteral("/mine.txt")));
        } else {
            QCOMPARE(driver.folderMan().map().size(), 1);
            QCOMPARE(driver.folderMan().map().first()->path(), chosen + QLatin1Char('/'));
            QVERIFY(!QFile::exists(chosen + QStringLiteral("/mine.txt")));
            // The old folder is renamed beside the new one with " (backup)" added, and the user's
            // file goes along with it.
            QVERIFY(QFile::exists(chosen + QStringLiteral(" (backup)/mine.txt")));
        }
        QDir(parent).removeRecursively();
    }

    // The user's server folder is missing: it is created, and only a created (201) or existing
    // (405) folder completes the set-up; any other answer is an error and registers nothing.
    void testRemoteFolderCreation_data()
    {
        // The status is the answer to the MKCOL request. 201 and 405 both mean that the folder is
        // there afterwards. A 200 does not say so and is treated as an error, although it is a
        // success code in general.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // empty: the set-up completes
        QTest::newRow("201 created") << 201 << "";
        QTest::newRow("405 already there") << 405 << "";
        QTest::newRow("409 conflict")
            << 409 << "The folder creation resulted in HTTP error code 206";
        QTest::newRow("401 refused")
            << 401 << "The folder creation resulted in HTTP error code 204";
        QTest::newRow("200 without a folder")
            << 200 << "The folder creation resulted in HTTP error code 200";
        QTest::newRow("500") << 500 << "Remote folder / creation failed with error <tt>401</tt>.";
    }

    void testRemoteFolderCreation()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        DesktopAccountServer server;
        preparePasswordServer(server.handler());
        const QString userRoot = server.handler().davPath(QStringLiteral("/"), userLogin);
        // The 404 to HEAD on the user's root makes the set-up believe that the folder is missing.
        // MKCOL then gets the row's status, and everything else is answered normally, so the
        // credentials are still accepted.
        server.handler().setRequestHook([&](const FakeServer::FakeRequest &request) {
            if (request.verb == "HEAD" && request.url.path() == userRoot)
                return std::optional(FakeResponse(404));
            if (request.verb == "MKCOL")
                return std::optional(FakeResponse(status));
            return std::optional<FakeResponse>();
        });

        WizardDriver driver;
        QCOMPARE(reachCredentials(driver, server.url().toString(), TesselWizard::Page_HttpCreds),
                 int(TesselWizard::Page_HttpCreds));
        driver.typeCredentials(userLogin, userPassword);
        driver.clickNext();
        if (error.isEmpty()) {
            QVERIFY(connectEverything(driver));
            // Exactly one attempt: the folder is not created a second time after a 201 or a 405.
            QCOMPARE(server.handler().requests("MKCOL").size(), 1);
            QCOMPARE(AccountManager::instance()->accounts().size(), 1);
            return;
        }
        // The steps of connectEverything() are repeated here because that helper waits for a
        // successful end, which does not come in these rows.
        QVERIFY(driver.waitForPage(TesselWizard::Page_AdvancedSetup));
        driver.click(driver.child<QRadioButton>("rSyncEverything"));
        QTRY_VERIFY(driver.wizardButton(QWizard::FinishButton)->isEnabled());
        driver.clickConnect();
        QTRY_VERIFY_WITH_TIMEOUT(!driver.errorOf(TesselWizard::Page_AdvancedSetup).isEmpty(),
                                 20000);
        QCOMPARE(driver.errorOf(TesselWizard::Page_AdvancedSetup), error);
        QCOMPARE(driver.wizard()->currentId(), int(TesselWizard::Page_AdvancedSetup));
        // The wizard stays open on the last page and reports no end, so the user can try again.
        QVERIFY(driver.results.isEmpty());
        QVERIFY(AccountManager::instance()->accounts().isEmpty());
        QVERIFY(driver.folderMan().map().isEmpty());
    }

    // A local folder with files: kept and synchronised with the server's, or moved aside for a
    // clean start.
    void testExistingLocalFolder_data()
    {
        QTest::addColumn<bool>("fromScratch");
        QTest::newRow("keep local data") << false;
        QTest::newRow("erase local folder and start a clean sync") << true;
    }

    void testExistingLocalFolder()
    {
        QFETCH(bool, fromScratch);
        // Made before the wizard starts, so that its proposal for a local folder already meets the
        // occupied name.
        QVERIFY(QDir().mkpath(localFolder()));
        QFile mine(localFolder() + QStringLiteral("mine.txt"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("local");
        mine.close();

        DesktopAccountServer server;
        preparePasswordServer(server.handler());
        WizardDriver driver;
        QCOMPARE(reachCredentials(driver, server.url().toString(), TesselWizard::Page_HttpCreds),
                 int(TesselWizard::Page_HttpCreds));
        driver.typeCredentials(userLogin, userPassword);
        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_AdvancedSetup));
        // The page proposes a new folder beside it; the user picks the one with the files.
        QCOMPARE(driver.wizard()->localFolder(), QDir::homePath() + QStringLiteral("/Tavrel2"));
        {
            // Leads the file dialog to the existing folder. The click returns after the modal
            // dialog has closed, so the page has the new path when it is compared.
            ModalButtonPress choose(QDialogButtonBox::Open, [&](QWidget *dialog) {
                qobject_cast<QFileDialog *>(dialog)->setDirectory(localFolder());
            });
            driver.click(driver.child<QAbstractButton>("pbSelectLocalFolder"));
            QCOMPARE(choose.answered, 1);
        }
        // prepareLocalPath() brings the wizard's path into the form folders use, with the trailing
        // slash that localFolder() has.
        QCOMPARE(FolderDefinition::prepareLocalPath(driver.wizard()->localFolder()), localFolder());

        auto *keep = driver.child<QRadioButton>("rKeepLocal");
        auto *erase = driver.child<QRadioButton>("cbSyncFromScratch");
        QVERIFY(keep->isVisible() && erase->isVisible());
        // Keeping the data is preset, so a user who just goes on loses nothing. The clean start
        // takes a click of its own.
        QVERIFY(keep->isChecked());
        QVERIFY(driver.child<QLabel>("syncModeLabel")
                    ->text()
                    .contains(QStringLiteral("Warning: The local folder is not empty.")));
        if (fromScratch)
            driver.click(erase);
        QCOMPARE(driver.wizard()->field(QStringLiteral("TLSyncFromScratch")).toBool(), fromScratch);
        QVERIFY(connectEverything(driver));

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(localFolder() + QStringLiteral("hello.txt")), 60000);
        // Read after hello.txt has arrived, so the new folder is in use by then. In the clean
        // start the user's file must not be in it.
        QCOMPARE(QFile::exists(localFolder() + QStringLiteral("mine.txt")), !fromScratch);
        if (!fromScratch) {
            // Keeping the data also means sending it up: the local file has to reach the server's
            // tree.
            QTRY_VERIFY_WITH_TIMEOUT(
                server.handler().tree(userLogin).exists(QStringLiteral("mine.txt")), 60000);
            return;
        }
        // The old folder waits beside it under a backup name.
        const QStringList beside
            = QDir(QDir::homePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QStringList backups;
        for (const QString &name : beside) {
            // Collects whatever starts with "Tavrel" except the new folder itself, without
            // assuming the form of the backup name.
            if (name != QLatin1String("Tavrel") && name.startsWith(QLatin1String("Tavrel")))
                backups.append(name);
        }
        // Exactly one match is expected, so a leftover folder with this prefix in the home
        // directory would fail the test.
        QCOMPARE(backups.size(), 1);
        QVERIFY(QFile::exists(QDir::homePath() + QLatin1Char('/') + backups.first()
                              + QStringLiteral("/mine.txt")));
        // cleanup() removes localFolder() alone, so the backup has to be deleted here, or the next
        // run would find two.
        QDir(QDir::homePath() + QLatin1Char('/') + backups.first()).removeRecursively();
    }

    // "Skip folders configuration" registers the account without a folder.
    void testSkipFolderConfiguration()
    {
        DesktopAccountServer server;
        preparePasswordServer(server.handler());
        WizardDriver driver;
        QCOMPARE(reachCredentials(driver, server.url().toString(), TesselWizard::Page_HttpCreds),
                 int(TesselWizard::Page_HttpCreds));
        driver.typeCredentials(userLogin, userPassword);
        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_AdvancedSetup));
        // The last page puts its own action on the first custom button. The text is checked so
        // that the test does not press a button with another meaning.
        QAbstractButton *skip = driver.wizardButton(QWizard::CustomButton1);
        QCOMPARE(skip->text(), QStringLiteral("Skip folders configuration"));
        QVERIFY(!driver.wizardButton(QWizard::BackButton)->isVisible());
        driver.click(skip);
        QVERIFY(driver.waitForResult());
        // Leaving out the folder counts as a completed set-up, not as a cancelled one.
        QCOMPARE(driver.results, QList<int>{1});
        QCOMPARE(AccountManager::instance()->accounts().size(), 1);
        QVERIFY(driver.folderMan().map().isEmpty());
        // The window and its controller are deleted after the result was reported, so their end is
        // waited for.
        QTRY_VERIFY(!TesselSetupWizard::runningWizard());
    }

    // "Cancel" on the last page starts over, with nothing of the last page's buttons left.
    void testCancelStartsOver()
    {
        DesktopAccountServer server;
        preparePasswordServer(server.handler());
        WizardDriver driver;
        QCOMPARE(reachCredentials(driver, server.url().toString(), TesselWizard::Page_HttpCreds),
                 int(TesselWizard::Page_HttpCreds));
        driver.typeCredentials(userLogin, userPassword);
        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_AdvancedSetup));
        // The second custom button is the last page's "Cancel". It leads back to the start and
        // does not close the window.
        driver.click(driver.wizardButton(QWizard::CustomButton2));
        QVERIFY(driver.waitForPage(TesselWizard::Page_Welcome));
        // The custom buttons belong to the last page, and Next has no place on the welcome page,
        // so none of the three may remain visible.
        QVERIFY(!driver.wizardButton(QWizard::CustomButton1)->isVisible());
        QVERIFY(!driver.wizardButton(QWizard::CustomButton2)->isVisible());
        QVERIFY(!driver.wizardButton(QWizard::NextButton)->isVisible());
        // Starting over is not an end: no result may have been reported yet.
        QVERIFY(driver.results.isEmpty());
        QVERIFY(AccountManager::instance()->accounts().isEmpty());

        // Closing the window cancels the set-up, once: the window and its controller go.
        const QPointer<TesselWizard> window = driver.wizard();
        window->close();
        QVERIFY(driver.waitForResult());
        QTRY_VERIFY(!TesselSetupWizard::runningWizard());
        QTRY_VERIFY(!window);
        // Leaves time for a second result to arrive, which the exact comparison with one 0 would
        // then reveal.
        QTest::qWait(50);
        QCOMPARE(driver.results, QList<int>{0});
    }

    // A set-up left while its window is open ends once, also when nothing waits for its end.
    void testLeftSetUpEndsOnce()
    {
        TestUtils::LogCapture log(TestUtils::LogCapture::DebugLines);
        {
            // The inner scope destroys the driver while the window is still open, so nobody is
            // left to receive the result. The end can then be seen in the log alone.
            WizardDriver driver;
            QVERIFY(driver.start());
            QVERIFY(driver.waitForPage(TesselWizard::Page_Welcome));
        }
        // Counts the log lines that a rejected set-up writes, evaluated anew at each call, so it
        // can be polled.
        const auto rejections = [&log] {
            return log.lines().filter(QStringLiteral("Rejected the new config")).size();
        };
        QTRY_COMPARE_WITH_TIMEOUT(rejections(), 1, TestUtils::roundTripWaitMs());
        // And no second one.
        QTest::qWait(200);
        // Repeats the count after a pause of 200 ms, because the wait above stops at the first
        // match and could miss a later one.
        QCOMPARE(rejections(), 1);
        QVERIFY(!TesselSetupWizard::runningWizard());
    }

    // One set-up at a time: a second start brings the first one to the front.
    void testOneWizardAtATime()
    {
        WizardDriver driver;
        QVERIFY(driver.start());
        TesselWizard *first = driver.wizard();
        // Returns true because a window is open. The last line of the test checks the opposite
        // case.
        QVERIFY(TesselSetupWizard::raiseWizardIfOpen());
        // Would start a second set-up if none were running. Here the call has to leave the first
        // window as the running one, which the next comparison checks by address.
        TesselSetupWizard::runWizard(nullptr, nullptr);
        QCOMPARE(TesselSetupWizard::runningWizard(), first);
        first->close();
        // Closing deletes the wizard asynchronously, so the test waits before asking whether there
        // is still one to raise.
        QTRY_VERIFY(!TesselSetupWizard::runningWizard());
        QVERIFY(!TesselSetupWizard::raiseWizardIfOpen());
    }
};

QTEST_MAIN(TestAccountSetupWizard)
#include "testaccountsetupwizard.moc"
