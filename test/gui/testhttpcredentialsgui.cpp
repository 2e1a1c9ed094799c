// The credentials an account record names, and password credentials that ask for a new
// password in a dialog: when the server still takes passwords, what the dialog says, and what
// accepting and cancelling it do.
#include "accounts/accountmanager.h"
#include "creds/credentialsfactory.h"
#include "creds/dummycredentials.h"
#include "creds/httpcredentialsgui.h"
#include "creds/webflowcredentials.h"
#include "desktopaccountfixture.h"
#include "modalbuttonpress.h"

#include <QInputDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using ZAV::HttpCredentialsGui;

namespace {

// Password credentials whose last read from the credential store failed.
class FailedReadCredentials : public HttpCredentialsGui
{
public:
    // The password is handed on although the read failed, so the dialog has something to start
    // from.
    FailedReadCredentials(const QString &user, const QString &password)
        : HttpCredentialsGui(user, password)
    {
        // The angle brackets and quotes are there to show that the message is escaped before it
        // goes into the dialog's rich text.
        _fetchErrorString = QStringLiteral("No <keyring> \"here\"");
    }
};

} // namespace

class TestHttpCredentialsGui : public QObject
{
    Q_OBJECT

private slots:
    void testFactory_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("authType");
        QTest::newRow("http") << "http"
                              << "http";
        // A record without a type counts as password credentials, not as an unknown type.
        QTest::newRow("empty") << ""
                               << "http";
        QTest::newRow("dummy") << "dummy"
                               << "dummy";
        QTest::newRow("webflow") << "webflow"
                                 << "webflow";
        // Types are matched by exact case: "Webflow" is unknown and falls back to dummy
        // credentials.
        QTest::newRow("other letter case") << "Webflow"
                                           << "dummy";
        QTest::newRow("unknown") << "shibboleth"
                                 << "dummy";
    }

    void testFactory()
    {
        QFETCH(QString, type);
        QFETCH(QString, authType);
        // Only a fallback logs the warning. The type "dummy" gives the same result without one, so
        // it is left out here.
        if (authType == QLatin1String("dummy") && type != QLatin1String("dummy"))
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("Unknown credentials type: ") + type));
        const std::unique_ptr<ZAV::AbstractCredentials> credentials(
            ZAV::CredentialsFactory::create(type));
        QCOMPARE(credentials->authType(), authType);
        // The type name alone would not tell the variant with a dialog from a plain one, hence the
        // check of the class.
        if (authType == QLatin1String("http"))
            QVERIFY(qobject_cast<HttpCredentialsGui *>(credentials.get()));
    }

    void testAppPasswordLink_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("link");
        // The rows mix addresses with and without a trailing slash; the link has exactly one slash
        // before index.php either way.
        QTest::newRow("13") << "13.0.0"
                            << "https://cloud.example/"
                            << "https://cloud.example/index.php/settings/user/security";
        QTest::newRow("12.0.5") << "12.0.5"
                                << "https://cloud.example"
                                << "https://cloud.example/index.php/settings/personal#security";
        QTest::newRow("11")
            << "11.0.0"
            << "https://cloud.example/sub/"
            << "https://cloud.example/sub/index.php/settings/user/security#security";
        // For this version there is no page to link to, and the whole sentence is left out rather
        // than shown with an empty link.
        QTest::newRow("10") << "10.0.0"
                            << "https://cloud.example"
                            << "";
    }

    void testAppPasswordLink()
    {
        QFETCH(QString, version);
        QFETCH(QString, url);
        QFETCH(QString, link);
        ZAV::AccountPtr account = ZAV::Account::create();
        account->setUrl(QUrl(url));
        account->setServerVersion(version);
        const QString text = HttpCredentialsGui::requestAppPasswordText(account.data());
        if (link.isEmpty())
            QVERIFY(text.isEmpty());
        else
            QCOMPARE(text,
                     QStringLiteral("<a href=\"%1\">Click here</a> to request an app "
                                    "password from the web interface.")
                         .arg(link));
    }

    void testPasswordDialog_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << true;
        QTest::newRow("cancelled") << false;
    }

    void testPasswordDialog()
    {
        QFETCH(bool, accepted);
        DesktopAccountServer server;
        // A root that asks for a password: the server takes passwords.
        server.handler().setRootRequiresAuthentication(true);
        ZAV::AccountPtr account = ZAV::AccountManager::createAccount();
        account->setUrl(server.url());
        account->setId(QStringLiteral("2"));
        auto *credentials = new FailedReadCredentials(server.login(), QStringLiteral("old"));
        account->setCredentials(credentials);
        account->setCredentialSetting(QStringLiteral("user"), server.login());
        // The version picks the link in the dialog's label; for 30.0.0 it ends in
        // settings/user/security with no fragment, as checked below.
        account->setServerVersion(QStringLiteral("30.0.0"));
        // Starts the test from credentials that are not ready. The old password is still offered
        // in the dialog, as the callback checks.
        credentials->invalidateToken();
        QVERIFY(!credentials->ready());

        QString label;
        QString title;
        // Has to be in place before askFromUser(). The callback sees the dialog first and the
        // button is pressed afterwards, so text set in the callback is what OK accepts.
        ModalButtonPress answer(accepted ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel,
                                [&](QWidget *dialog) {
                                    auto *input = qobject_cast<QInputDialog *>(dialog);
                                    QVERIFY(input);
                                    title = input->windowTitle();
                                    label = input->labelText();
                                    QCOMPARE(input->textValue(), QStringLiteral("old"));
                                    QCOMPARE(input->textEchoMode(), QLineEdit::Password);
                                    // Typed in both rows: accepting must keep this text,
                                    // cancelling must drop it.
                                    input->setTextValue(QStringLiteral("new password"));
                                });
        // asked is emitted after askFromUser() has returned, so the spy is attached first and
        // wait() then runs the loop in which the server replies and the dialog is answered.
        QSignalSpy asked(credentials, &ZAV::AbstractCredentials::asked);
        credentials->askFromUser();
        QVERIFY(asked.wait(10000));
        QCOMPARE(answer.answered, 1);
        QCOMPARE(title, QStringLiteral("Enter Password"));
        // The display name is escaped because the label is HTML; the user name is expected as
        // "admin", which the fixture's login has to match.
        QVERIFY(label.contains(QStringLiteral("Username: admin<br>Account: %1<br>")
                                   .arg(account->displayName().toHtmlEscaped())));
        QVERIFY(label.contains(QLatin1String("settings/user/security\">Click here</a>")));
        // The error string set in the constructor, No <keyring> "here", must appear with its
        // brackets and quotes as entities, while the quotes around the whole message stay plain.
        QVERIFY(label.contains(
            QLatin1String("Reading from keychain failed with error: \"No &lt;keyring&gt; "
                          "&quot;here&quot;\"")));
        // Cancelling leaves the credentials not ready and the password empty: the old one does not
        // come back.
        QCOMPARE(credentials->ready(), accepted);
        QCOMPARE(credentials->password(), accepted ? QStringLiteral("new password") : QString());
        // Leaves time for a second asked signal to show up, since whoever waits for the answer
        // would then act on it twice.
        QTest::qWait(100);
        QCOMPARE(asked.count(), 1);
    }

    // The root is not told to require authentication here, so the server is found to use the
    // browser login and no password may be asked for.
    void testNoDialogForBrowserLoginServers()
    {
        DesktopAccountServer server;
        ZAV::AccountPtr account = ZAV::AccountManager::createAccount();
        account->setUrl(server.url());
        auto *credentials = new HttpCredentialsGui(server.login(), QStringLiteral("p"));
        account->setCredentials(credentials);
        account->setServerVersion(QStringLiteral("30.0.0"));
        // Stands by only to count: if a dialog did open, it would be cancelled and answered would
        // be 1, instead of the test hanging.
        ModalButtonPress answer(QDialogButtonBox::Cancel);
        QSignalSpy asked(credentials, &ZAV::AbstractCredentials::asked);
        QTest::ignoreMessage(QtWarningMsg, "Bad http auth type: LoginFlowV2");
        credentials->askFromUser();
        // The signal comes even though nobody was asked, so a caller waiting for it can go on.
        QVERIFY(asked.wait(10000));
        QCOMPARE(answer.answered, 0);
        // Nothing invalidated the credentials in this test, and being turned away from the dialog
        // must not do so either.
        QVERIFY(credentials->ready());
    }
};

QTEST_MAIN(TestHttpCredentialsGui)
#include "testhttpcredentialsgui.moc"
