// The account set-up through the browser login with a real browser: the wizard hands the login
// page to the browser opener, headless Chromium opens it and a script fills and sends the test
// server's form through the remote-debugging protocol; the wizard's poll picks the app password
// up, the set-up ends with the account and its folder stored, and the first sync runs.
#include "accounts/accountmanager.h"
#include "chromiumdriver.h"
#include "config/configfile.h"
#include "credentialstoreentry.h"
#include "creds/webflowcredentials.h"
#include "desktopaccountfixture.h"
#include "urlrecorder.h"
#include "wizarddriver.h"

#include <QDesktopServices>
#include <QDir>
#include <QRadioButton>
#include <QTest>

using namespace ZAV;

class TestAccountSetupBrowserLogin : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Records the addresses the wizard wants opened, in order. It is registered by pointer as the
    // handler for http, so it has to stay alive until cleanupTestCase() unregisters it.
    UrlRecorder _opener;

private slots:
    // A skip here skips the test function too, so a machine without Chromium reports a skip and no
    // failure.
    void initTestCase()
    {
        if (ChromiumDriver::program().isEmpty())
            QSKIP("chromium is not installed (Debian's package \"chromium\"): the browser login "
                  "is not tried with a real browser");
        // Has to come before anything reads or writes settings, so that the accounts made here are
        // stored below the temporary directory.
        QVERIFY(ConfigFile::setConfDir(_dir.filePath(QStringLiteral("config"))));
        // From here on QDesktopServices::openUrl() calls the recorder for http addresses and
        // starts no desktop browser. The test opens the recorded page in its own Chromium.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &_opener, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        // The test removes its account itself at the end. This covers a run that stopped at a
        // failed check before that.
        removeAllAccounts();
        waitForAccountsMadeToGo();
    }

    void testSetUpThroughTheBrowser()
    {
        ChromiumDriver browser;
        QVERIFY2(browser.start(), qPrintable(browser.errorString()));
        DesktopAccountServer server;
        server.handler().tree().insertFile(QStringLiteral("from-the-server.txt"), "welcome");

        WizardDriver driver;
        QVERIFY(driver.start());
        QVERIFY(driver.waitForPage(TesselWizard::Page_Welcome));
        driver.clickLogIn();
        QVERIFY(driver.waitForPage(TesselWizard::Page_ServerSetup));
        driver.typeServerAddress(server.url().toString());
        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_Flow2AuthCreds));
        QTRY_COMPARE_WITH_TIMEOUT(_opener.opened.size(), 1, 10000);
        // There is nothing to confirm on this page: the wizard moves on by itself once its poll
        // finds the login granted.
        QVERIFY(!driver.wizardButton(QWizard::NextButton)->isVisible());

        // Back and forward again: a fresh flow with a fresh login page.
        driver.click(driver.wizardButton(QWizard::BackButton));
        QVERIFY(driver.waitForPage(TesselWizard::Page_ServerSetup));
        driver.clickNext();
        QVERIFY(driver.waitForPage(TesselWizard::Page_Flow2AuthCreds));
        QTRY_COMPARE_WITH_TIMEOUT(_opener.opened.size(), 2, 10000);
        // The first address belongs to the flow that was left with Back, so the login has to be
        // granted on the newest one.
        const QUrl loginPage = _opener.opened.last();
        QVERIFY(loginPage != _opener.opened.first());
        QCOMPARE(loginPage.host(), server.url().host());

        QVERIFY2(browser.openPage(loginPage), qPrintable(browser.errorString()));
        // The page loads asynchronously, and the script below would fail on elements that are not
        // there yet.
        QVERIFY(browser.waitUntil(QStringLiteral("document.getElementById('login') !== null")));
        browser.evaluate(QStringLiteral("document.getElementById('user').value = 'admin';"
                                        "document.getElementById('password').value = 'admin';"
                                        "document.getElementById('grantButton').click(); true"));
        QVERIFY(browser.waitUntil(QStringLiteral("document.getElementById('granted') !== null")));
        // One grant, although two flows were started: the abandoned one was not granted.
        QCOMPARE(server.handler().loginFlow().grantedCount(), 1);

        // The user comes back to the wizard, which polls at once.
        emit driver.wizard()->onActivate();
        QVERIFY(driver.waitForPage(TesselWizard::Page_AdvancedSetup));
        QCOMPARE(driver.wizard()->account()->davUser(), server.login());

        driver.click(driver.child<QRadioButton>("rSyncEverything"));
        // Finish is enabled after the page has checked the choice and the local folder, which
        // takes a moment.
        QTRY_VERIFY(driver.wizardButton(QWizard::FinishButton)->isEnabled());
        driver.clickConnect();
        QVERIFY(driver.waitForResult());
        QCOMPARE(driver.results, QList<int>{1});

        const auto accounts = AccountManager::instance()->accounts();
        QCOMPARE(accounts.size(), 1);
        const AccountPtr account = accounts.first()->account();
        auto *credentials = qobject_cast<WebFlowCredentials *>(account->credentials());
        QVERIFY(credentials);
        QCOMPARE(credentials->user(), server.login());
        // What the account keeps is the app password the server issued, not the password typed
        // into the form.
        QVERIFY(server.handler().isAppPassword(credentials->password()));
        // The entry is addressed by server address, login name and account id together, so the
        // test has to build the key from the stored account.
        const QString entry = AbstractCredentials::keychainKey(account->url().toString(),
                                                               server.login(), account->id());
        // The store is written asynchronously, so the entry may appear some time after the set-up
        // has ended.
        QVERIFY(CredentialStoreEntry::waitFor(entry, QKeychain::NoError));
        QCOMPARE(CredentialStoreEntry::read(entry).data, credentials->password().toUtf8());

        const QString local = QDir::homePath() + QStringLiteral("/Tavrel/");
        QCOMPARE(driver.folderMan().map().size(), 1);
        QCOMPARE(driver.folderMan().map().first()->path(), local);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(local + QStringLiteral("from-the-server.txt")),
                                 60000);
        // Done while the test server still runs, since it is destroyed at the end of this
        // function.
        removeAllAccounts();
    }
};

QTEST_MAIN(TestAccountSetupBrowserLogin)
#include "testaccountsetupbrowserlogin.moc"
