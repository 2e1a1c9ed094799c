// An account removed while its settings page is open, by the account manager as the settings
// window removes it (not through the tray): the tray's list drops its row and its tray user
// goes, the account's page can go after it, and a re-login dialog left open is closed so that
// nothing goes on asking the server whether the user has logged in. Accounts of the account
// manager on the test server over loopback, with browser-login credentials.
#include "accounts/accountmanager.h"
#include "accounts/accountstate.h"
#include "creds/webflowcredentials.h"
#include "creds/webflowcredentialsdialog.h"
#include "desktopaccountfixture.h"
#include "settings/accountsettings.h"
#include "tray/user.h"
#include "tray/usermodel.h"
#include "urlrecorder.h"

#include <QAbstractItemModelTester>
#include <QDesktopServices>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;

class TestAccountRemoval : public QObject
{
    Q_OBJECT

    UrlRecorder _browser;

private slots:
    void initTestCase()
    {
        // The login page goes to the recorder, not to a browser.
        for (const char *scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &_browser, "open");
    }

    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        waitForAccountsMadeToGo();
    }

    void testRemovedWhilePageIsOpen_data()
    {
        QTest::addColumn<bool>("loginOpen");
        QTest::newRow("connected") << false;
        QTest::newRow("asked to log in again") << true;
    }

    void testRemovedWhilePageIsOpen()
    {
        QFETCH(bool, loginOpen);
        DesktopAccountServer server;
        UserModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const AccountStatePtr kept = server.addAccount();
        AccountStatePtr removed = server.addAccount();
        model.addUser(kept);
        model.addUser(removed);
        model.setCurrentUserId(1);
        const QPointer<User> user = model.userAt(1);
        QVERIFY(waitForState(removed, AccountState::Connected));

        auto *page = new AccountSettings(removed.data());
        page->show();
        auto *credentials = qobject_cast<WebFlowCredentials *>(removed->account()->credentials());
        QVERIFY(credentials);
        QPointer<WebFlowCredentialsDialog> dialog;
        if (loginOpen) {
            credentials->askFromUser();
            QTRY_VERIFY_WITH_TIMEOUT(credentials->askDialog(), 10000);
            dialog = credentials->askDialog();
            // The dialog has started its login flow with the server.
            QTRY_VERIFY_WITH_TIMEOUT(
                !server.handler().requests("POST", QStringLiteral("/index.php/login/v2")).isEmpty(),
                10000);
        }

        // The settings window removes the account and lets its page go afterwards.
        AccountManager::instance()->deleteAccount(removed.data());
        page->deleteLater();

        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.userAt(0)->accountState(), kept);
        QCOMPARE(model.currentUserId(), 0);
        QVERIFY(!model.userForAccountState(removed.data()));
        QTRY_VERIFY(!user);
        if (loginOpen) {
            QTRY_VERIFY(!dialog);
            QVERIFY(!credentials->askDialog());
        }
        // With its user and its dialog gone, nothing holds the account any more.
        const QPointer<Account> account = removed->account().data();
        removed.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!account, 10000);

        removeAllAccounts();
    }
};

QTEST_MAIN(TestAccountRemoval)
#include "testaccountremoval.moc"
