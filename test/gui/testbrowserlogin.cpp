// The browser login with a real browser: an account without a password in the credential
// store asks for a new login, its re-login dialog hands the login page to the browser opener,
// headless Chromium opens it, a script fills and sends the test server's HTML form through the
// remote-debugging protocol, and the client's poll picks the new app password up; the account
// then connects with it.
#include "accounts/accountmanager.h"
#include "accounts/accountstate.h"
#include "chromiumdriver.h"
#include "config/theme.h"
#include "credentialstoreentry.h"
#include "creds/flow2authwidget.h"
#include "creds/webflowcredentials.h"
#include "creds/webflowcredentialsdialog.h"
#include "desktopaccountfixture.h"
#include "urlrecorder.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTest>

namespace {

ZAV::WebFlowCredentialsDialog *visibleDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<ZAV::WebFlowCredentialsDialog *>(widget);
            dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class TestBrowserLogin : public QObject
{
    Q_OBJECT

    UrlRecorder _opener;

private slots:
    void initTestCase()
    {
        if (ChromiumDriver::program().isEmpty())
            QSKIP("chromium is not installed (Debian's package \"chromium\"): the browser login "
                  "is not tried with a real browser");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &_opener, "open");
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }

    void testLoginInTheBrowser()
    {
        ChromiumDriver browser;
        QVERIFY2(browser.start(), qPrintable(browser.errorString()));

        DesktopAccountServer server;
        ZAV::AccountPtr account = ZAV::AccountManager::createAccount();
        account->setUrl(server.url());
        account->setDavUser(server.login());
        // Nothing in the credential store: the account has to ask for a login.
        auto *credentials = new ZAV::WebFlowCredentials;
        account->setCredentials(credentials);
        account->setCredentialSetting(QStringLiteral("user"), server.login());
        const ZAV::AccountStatePtr state = ZAV::AccountManager::instance()->addAccount(account);

        QVERIFY(waitForState(state, ZAV::AccountState::AskingCredentials));
        QTRY_VERIFY_WITH_TIMEOUT(visibleDialog(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(_opener.opened.size(), 1, 10000);
        const QUrl loginPage = _opener.opened.first();
        QCOMPARE(loginPage.host(), server.url().host());

        QVERIFY2(browser.openPage(loginPage), qPrintable(browser.errorString()));
        QVERIFY(browser.waitUntil(QStringLiteral("document.getElementById('login') !== null")));
        QCOMPARE(browser.evaluate(QStringLiteral("document.title")).toString(),
                 QStringLiteral("Connect to your account"));
        // A wrong password first: the page says so and grants nothing.
        browser.evaluate(QStringLiteral("document.getElementById('user').value = 'admin';"
                                        "document.getElementById('password').value = 'nope';"
                                        "document.getElementById('grantButton').click(); true"));
        QVERIFY(browser.waitUntil(QStringLiteral("document.getElementById('error') !== null")));
        QCOMPARE(server.handler().loginFlow().grantedCount(), 0);

        browser.evaluate(QStringLiteral("document.getElementById('user').value = 'admin';"
                                        "document.getElementById('password').value = 'admin';"
                                        "document.getElementById('grantButton').click(); true"));
        QVERIFY(browser.waitUntil(QStringLiteral("document.getElementById('granted') !== null")));
        QCOMPARE(server.handler().loginFlow().grantedCount(), 1);

        // Back in the dialog, which polls at once when it is activated again.
        visibleDialog()->flow2AuthWidget()->slotPollNow();
        QVERIFY(waitForState(state, ZAV::AccountState::Connected, 20000));
        QVERIFY(credentials->ready());
        QVERIFY(server.handler().isAppPassword(credentials->password()));
        QTRY_VERIFY(!visibleDialog());
        const QString entry = ZAV::AbstractCredentials::keychainKey(account->url().toString(),
                                                                    server.login(), account->id());
        QVERIFY(CredentialStoreEntry::waitFor(entry, QKeychain::NoError));
        QCOMPARE(CredentialStoreEntry::read(entry).data, credentials->password().toUtf8());
        removeAllAccounts();
    }
};

QTEST_MAIN(TestBrowserLogin)
#include "testbrowserlogin.moc"
