// The pages of the account set-up in a real wizard window: what the server address page makes
// of what is typed and of the brand's servers, the credentials page's fields, the advanced
// page's choices (with a stand-in of the folder selection dialog), and the welcome page.
#include "accounts/accountmanager.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "creds/credentialsfactory.h"
#include "creds/httpcredentialsgui.h"
#include "desktopaccountfixture.h"
#include "modalbuttonpress.h"
#include "vfs.h"
#include "wizard/slideshow.h"
#include "wizard/tesseladvancedsetuppage.h"
#include "wizard/tesselhttpcredspage.h"
#include "wizard/tesselsetuppage.h"
#include "wizard/tesselsetupwizard.h"
#include "wizard/tesselwizard.h"
#include "wizarddriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

using namespace ZAV;

namespace {

// The brand's forced servers while it lives.
class ForcedServers
{
public:
    // Changes the one Theme that the whole process shares, so it has to be made before the wizard
    // that is to see it. The string is either one address or a JSON list of servers with a name
    // and a url each. The flag is what makes the address binding, and it is set even for an empty
    // string.
    explicit ForcedServers(const QString &overrideServerUrl)
    {
        Theme::instance()->setOverrideServerUrl(overrideServerUrl);
        Theme::instance()->setForceOverrideServerUrl(true);
    }
    // Puts back empty and false, not what was set before, so two of these must not overlap: the
    // end of the inner one would take the servers from the outer one. It also switches off the
    // automatic login, which the constructor never touches, so that a test may switch it on and
    // leave it at that. As a destructor it runs even when a failed check returns from the test
    // early.
    ~ForcedServers()
    {
        Theme::instance()->setOverrideServerUrl(QString());
        Theme::instance()->setForceOverrideServerUrl(false);
        Theme::instance()->setStartLoginFlowAutomatically(false);
    }
};

// A wizard on one page, with an account of the address and the user.
std::unique_ptr<TesselWizard> wizardOn(int pageId, const QString &url = {},
                                       const QString &davUser = {})
{
    // The account is filled before the wizard gets it, and the wizard is set up before restart(),
    // because the page reads both as it is entered. With no address or user given, the account
    // simply holds empty ones.
    auto wizard = std::make_unique<TesselWizard>();
    AccountPtr account = AccountManager::createAccount();
    account->setCredentials(CredentialsFactory::create(QStringLiteral("dummy")));
    account->setUrl(QUrl(url));
    account->setDavUser(davUser);
    wizard->setAccount(account);
    // The folder the advanced page starts from. It lies in the home directory, and cleanup()
    // removes it after each test.
    wizard->setProperty("localFolder", QString(QDir::homePath() + QStringLiteral("/Tavrel")));
    wizard->setRemoteFolder(QStringLiteral("/")); // as the controller does
    // The start page has to be set first: restart() is what enters it and runs its initialization.
    // The pages before it are skipped, so whatever they would have filled in must come from the
    // test.
    wizard->setStartId(pageId);
    wizard->restart();
    // Needed for the tests that ask isVisible(): Qt answers false for a widget as long as its
    // window is not shown.
    wizard->show();
    return wizard;
}

// The selection dialog as the page sees it: its lists and size are the test's.
struct SelectionStandIn
{
    // The block list that the dialog reports. The page gets a function and not a copy, so a test
    // can change this between two openings, or while the dialog is open, and the page sees the
    // value of the moment it asks.
    QStringList collected;
    // What the dialog would have left out when it opened. It differs from the lists that the tests
    // collect, so that a result tells which of the two the page took.
    QStringList initial = {QStringLiteral("/Initial/")};
    // In bytes; the page turns it into the text beside the choice.
    qint64 size = 0;
    // Becomes null by itself once the dialog is deleted, which is how a test sees that the page
    // does not keep closed dialogs.
    QPointer<QDialog> dialog;
    // The list the page handed over at the last opening, that is, the choice it remembered until
    // then.
    QStringList blockListGiven;
    QString folderGiven;
    int made = 0;

    TesselAdvancedSetupPage::SelectiveSyncDialogFactory factory()
    {
        return [this](const AccountPtr &, const QString &folder, const QStringList &blockList,
                      QWidget *parent) {
            ++made;
            folderGiven = folder;
            blockListGiven = blockList;
            // The parent owns the dialog, so one left open goes with the wizard. No selection is
            // shown in it: the test closes it with accept() or reject(), and the page then asks
            // the three functions for the outcome.
            dialog = new QDialog(parent);
            return TesselAdvancedSetupPage::SelectiveSyncDialogHandle{
                dialog, [this] { return collected; }, [this] { return initial; },
                [this] { return size; }};
        };
    }
};

} // namespace

// Qt Test runs each function with a _data() partner once per row, with cleanup() after every run.
// The configuration directory is shared by all the tests, so a value that one of them stores is
// there for the next; the tests that depend on a value set it themselves first.
class TestWizardPages : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    // Comes before any test, so that no ConfigFile reads or writes the configuration of the user
    // who runs the program. The directory goes with the test object.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY(ConfigFile::setConfDir(_dir.filePath(QStringLiteral("config"))));
    }

    // Runs after a failed or skipped test too, since a failing check only returns from the test
    // function. That is why the process-wide hooks are taken back here and not at the end of the
    // tests that set them. The folder Tavrel in the home directory is deleted with all it holds,
    // so the home directory must be one meant for tests; without this, files made for one row
    // would turn up in the next.
    void cleanup()
    {
        setFilePermissionsOverrideProbe(nullptr);
        TesselAdvancedSetupPage::setSelectiveSyncDialogFactory({});
        QDir(QDir::homePath() + QStringLiteral("/Tavrel")).removeRecursively();
    }

    // ---- the server address page

    // The address of the web interface or of the WebDAV root, pasted, loses that tail as it
    // is typed.
    void testAddressTails_data()
    {
        QTest::addColumn<QString>("davUser");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        // The user is empty here: this tail goes whoever logs in. The slash before it stays, while
        // the WebDAV rows lose theirs as well.
        QTest::newRow("index.php") << ""
                                   << "https://cloud.example.org/index.php"
                                   << "https://cloud.example.org/";
        QTest::newRow("the WebDAV root") << "anna"
                                         << "https://cloud.example.org/remote.php/dav/files/anna/"
                                         << "https://cloud.example.org";
        QTest::newRow("the WebDAV root without its slash")
            << "anna"
            << "https://cloud.example.org/remote.php/dav/files/anna"
            << "https://cloud.example.org";
        // The root is cut only for the account's own user. With "anna" set, ".../files/bob/" does
        // not match and has to stay whole, slash included.
        QTest::newRow("another user's root stays")
            << "anna"
            << "https://cloud.example.org/remote.php/dav/files/bob/"
            << "https://cloud.example.org/remote.php/dav/files/bob/";
        QTest::newRow("a plain address") << "anna"
                                         << "https://cloud.example.org/sub"
                                         << "https://cloud.example.org/sub";
    }

    void testAddressTails()
    {
        QFETCH(QString, davUser);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        auto wizard = wizardOn(TesselWizard::Page_ServerSetup, {}, davUser);
        auto *field = wizard->findChild<QLineEdit *>(QStringLiteral("leUrl"));
        field->insert(typed); // pasted
        QCOMPARE(field->text(), kept);
    }

    // When the editing ends an address without a scheme gets "https://".
    void testAddressScheme_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("finished");
        QTest::newRow("no scheme") << "cloud.example.org"
                                   << "https://cloud.example.org";
        QTest::newRow("host and port") << "cloud.example.org:8443"
                                       << "https://cloud.example.org:8443";
        // Anything before a colon can pass for a scheme when an address is parsed:
        // "localhost:8080" reads as scheme "localhost" with path "8080". The row makes sure that a
        // port is not mistaken for proof that a scheme is there.
        QTest::newRow("localhost and port") << "localhost:8080"
                                            << "https://localhost:8080";
        QTest::newRow("http kept") << "http://cloud.example.org"
                                   << "http://cloud.example.org";
        QTest::newRow("https kept") << "https://cloud.example.org"
                                    << "https://cloud.example.org";
        // Schemes do not depend on case, so this address has one already. It must neither get a
        // second one in front nor be rewritten.
        QTest::newRow("capitals kept") << "HTTP://cloud.example.org"
                                       << "HTTP://cloud.example.org";
    }

    void testAddressScheme()
    {
        QFETCH(QString, typed);
        QFETCH(QString, finished);
        auto wizard = wizardOn(TesselWizard::Page_ServerSetup);
        auto *field = wizard->findChild<QLineEdit *>(QStringLiteral("leUrl"));
        QTest::keyClicks(field, typed);
        // Stands for Enter or for leaving the field, and spares the test from depending on the
        // keyboard focus. Up to here the text is as typed; the scheme is added in answer to this
        // signal.
        emit field->editingFinished();
        QCOMPARE(field->text(), finished);
    }

    // What the controller checks: http and https as typed, everything else as https.
    void testCheckedScheme_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("http") << "http://127.0.0.1:9"
                              << "http";
        QTest::newRow("https") << "https://127.0.0.1:9"
                               << "https";
        QTest::newRow("no scheme") << "127.0.0.1:9"
                                   << "https";
        // The address field leaves such an address as it is, but the check goes by the exact
        // lower-case spelling, so this one is tried with https.
        QTest::newRow("capitals") << "HTTP://127.0.0.1:9"
                                  << "https";
    }

    void testCheckedScheme()
    {
        QFETCH(QString, address);
        QFETCH(QString, scheme);
        WizardDriver driver;
        QVERIFY(driver.start());
        // Goes past the page straight to the controller that the driver started, so the address
        // arrives without the page's own changes. The account is read right after, with no
        // waiting: the controller sets its address while the signal is being emitted.
        emit driver.wizard()->determineAuthType(address);
        QCOMPARE(driver.wizard()->account()->url().scheme(), scheme);
        // The port must survive the change of scheme, also where the address came without one.
        QCOMPARE(driver.wizard()->account()->url().port(), 9);
        driver.wizard()->close();
    }

    void testAddressNeedsAHost()
    {
        auto wizard = wizardOn(TesselWizard::Page_ServerSetup);
        // This wizard has no controller, so the spy is what receives the request for a check, and
        // the test gives the answer itself further down.
        QSignalSpy check(wizard.get(), &TesselWizard::determineAuthType);
        auto *field = wizard->findChild<QLineEdit *>(QStringLiteral("leUrl"));
        QVERIFY(!wizard->button(QWizard::NextButton)->isEnabled());
        QTest::keyClicks(field, QStringLiteral("https://"));
        QVERIFY(wizard->button(QWizard::NextButton)->isEnabled());
        wizard->next();
        auto *error = wizard->page(TesselWizard::Page_ServerSetup)
                          ->findChild<QLabel *>(QStringLiteral("errorLabel"));
        // isHidden() tells whether the label itself was hidden, whatever the state of its window,
        // so it fits a label that the page shows and hides by its own decision.
        QVERIFY(!error->isHidden());
        QCOMPARE(error->text(), QStringLiteral("Server address does not seem to be valid"));
        QCOMPARE(check.count(), 0);
        QCOMPARE(wizard->currentId(), int(TesselWizard::Page_ServerSetup));

        // A check runs: the page waits, busy, for the controller's answer.
        field->clear();
        // Now there is a host, so the same next() asks for the check. The page stays where it is
        // with the button disabled, which keeps a second check from being started, and the old
        // error goes.
        QTest::keyClicks(field, QStringLiteral("https://127.0.0.1:9"));
        wizard->next();
        QCOMPARE(check.count(), 1);
        QVERIFY(error->isHidden());
        QVERIFY(!wizard->button(QWizard::NextButton)->isEnabled());
        // The answer moves the wizard on by itself, without another press of the button. The page
        // it leads to waits for the browser, so it has no button to go on, but the way back stays
        // open.
        wizard->setAuthType(DetermineAuthTypeJob::LoginFlowV2);
        QCOMPARE(wizard->currentId(), int(TesselWizard::Page_Flow2AuthCreds));
        QVERIFY(!wizard->button(QWizard::NextButton)->isVisible());
        QVERIFY(wizard->button(QWizard::BackButton)->isVisible());
    }

    // The line under the address names the program as the window's title does.
    void testAddressExplanationNamesTheProgram()
    {
        auto wizard = wizardOn(TesselWizard::Page_ServerSetup);
        const QString name = Theme::instance()->appNameGUI();
        QCOMPARE(wizard->windowTitle(), QStringLiteral("Add %1 account").arg(name));
        QCOMPARE(wizard->page(TesselWizard::Page_ServerSetup)
                     ->findChild<QLabel *>(QStringLiteral("serverAddressDescriptionLabel"))
                     ->text(),
                 QStringLiteral("The link to your %1 web interface when you open it in the "
                                "browser.")
                     .arg(name));
    }

    // The brand's list of servers: picked in the list, the address field is not there.
    void testForcedServerList()
    {
        // Declared before the wizard, so that the brand's servers are in place when the page is
        // built and are taken back only after the wizard is gone.
        ForcedServers forced(
            QStringLiteral("[{\"name\":\"First\",\"url\":\"https://one.example.org\"},"
                           "{\"name\":\"Second\",\"url\":\"https://two.example.org\"}]"));
        auto wizard = wizardOn(TesselWizard::Page_ServerSetup);
        auto *list = wizard->findChild<QComboBox *>(QStringLiteral("comboBox"));
        auto *field = wizard->findChild<QLineEdit *>(QStringLiteral("leUrl"));
        QVERIFY(list->isVisible());
        QVERIFY(!field->isVisible());
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->itemText(1), QStringLiteral("Second"));
        // Nothing was typed or picked, yet the page is complete: the list starts on its first
        // entry.
        QVERIFY(wizard->button(QWizard::NextButton)->isEnabled());
        // Index 1 is "Second"; url() must return the address that belongs to that entry and not
        // its name.
        list->setCurrentIndex(1);
        auto *page = qobject_cast<TesselSetupPage *>(wizard->page(TesselWizard::Page_ServerSetup));
        QCOMPARE(page->url(), QStringLiteral("https://two.example.org"));
    }

    // One forced server: the page checks it at once and is never seen; with the automatic
    // login the set-up starts there instead of on the welcome page.
    void testForcedServer()
    {
        ForcedServers forced(QStringLiteral("https://cloud.example.org"));
        Theme::instance()->setStartLoginFlowAutomatically(true);
        // Built by hand and not with wizardOn(), because the check is requested inside restart():
        // the spy has to be connected before that or it would miss the signal.
        auto wizard = std::make_unique<TesselWizard>();
        QSignalSpy check(wizard.get(), &TesselWizard::determineAuthType);
        AccountPtr account = AccountManager::createAccount();
        account->setCredentials(CredentialsFactory::create(QStringLiteral("dummy")));
        wizard->setAccount(account);
        wizard->presetServerUrl(QStringLiteral("https://cloud.example.org"));
        wizard->setStartId(TesselWizard::Page_ServerSetup);
        wizard->restart();
        // Exactly one request, made by entering the page, with nobody having pressed a button.
        QCOMPARE(check.count(), 1);
        QCOMPARE(check.first().first().toString(), QStringLiteral("https://cloud.example.org"));
        QWizardPage *page = wizard->page(TesselWizard::Page_ServerSetup);
        // QWizard does not let the user go back past a commit page, so a page that is never seen
        // cannot be reached with Back either.
        QVERIFY(page->isCommitPage());
        QCOMPARE(page->buttonText(QWizard::CommitButton), QStringLiteral("次へ>"));
        // The forced address must not be open to change while its check is running.
        QVERIFY(!wizard->findChild<QLineEdit *>(QStringLiteral("leUrl"))->isEnabled());
    }

    void testStartPage_data()
    {
        QTest::addColumn<QString>("overrideUrl");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<int>("startPage");
        QTest::newRow("forced server, automatic login") << "http://127.0.0.1:9" << true << 1;
        QTest::newRow("forced server only") << "http://127.0.0.1:9" << false << 0;
        // The automatic login is on here, to show that it does not move the start page by itself:
        // it takes a forced server as well.
        QTest::newRow("nothing forced") << "" << true << 0;
    }

    void testStartPage()
    {
        QFETCH(QString, overrideUrl);
        QFETCH(bool, automatic);
        QFETCH(int, startPage);
        ForcedServers forced(overrideUrl);
        // ForcedServers sets the flag in any case, so the row without a server takes it back. All
        // of this comes before driver.start(), after which the start page is already decided.
        if (overrideUrl.isEmpty())
            Theme::instance()->setForceOverrideServerUrl(false);
        Theme::instance()->setStartLoginFlowAutomatically(automatic);
        WizardDriver driver;
        QVERIFY(driver.start());
        QCOMPARE(driver.wizard()->startId(), startPage);
        driver.wizard()->close();
    }

    // ---- the credentials page

    void testCredentialsPage_data()
    {
        QTest::addColumn<QString>("serverVersion");
        QTest::addColumn<bool>("appPasswordLink");
        // The two rows lie on either side of version 11, from which on the link is offered: 25.0.0
        // has it, 10.0.0 does not.
        QTest::newRow("a current server links to its app passwords") << "25.0.0" << true;
        QTest::newRow("before version 11 there is no such page") << "10.0.0" << false;
    }

    void testCredentialsPage()
    {
        QFETCH(QString, serverVersion);
        QFETCH(bool, appPasswordLink);
        const QString url = QStringLiteral("http://127.0.0.1:9");
        auto wizard = std::make_unique<TesselWizard>();
        AccountPtr account = AccountManager::createAccount();
        account->setCredentials(CredentialsFactory::create(QStringLiteral("dummy")));
        account->setUrl(QUrl(url));
        // Has to be known before the page is entered, since the page decides by it whether to show
        // the link.
        account->setServerVersion(serverVersion);
        wizard->setAccount(account);
        wizard->setStartId(TesselWizard::Page_HttpCreds);
        wizard->restart();
        wizard->show();
        // The address page would have filled this field, but the wizard starts after it. The page
        // passes the address on with connectToTLUrl, and the check of that signal below depends on
        // it.
        wizard->setField(QStringLiteral("TLUrl"), url);
        // The controller's answer about the way to log in: this page.
        wizard->setAuthType(DetermineAuthTypeJob::Basic);
        QCOMPARE(wizard->currentId(), int(TesselWizard::Page_HttpCreds));
        QVERIFY(wizard->page(TesselWizard::Page_HttpCreds)
                    ->title()
                    .contains(QStringLiteral("Connect to Tavrel")));

        auto *token = wizard->findChild<QLabel *>(QStringLiteral("tokenLabel"));
        // Asks whether the label itself is hidden, so the answer does not depend on what else is
        // on the screen.
        QCOMPARE(!token->isHidden(), appPasswordLink);
        if (appPasswordLink)
            QVERIFY(
                token->text().contains(url + QStringLiteral("/index.php/settings/user/security")));

        QSignalSpy connectTo(wizard.get(), &TesselWizard::connectToTLUrl);
        auto *user = wizard->findChild<QLineEdit *>(QStringLiteral("leUsername"));
        auto *password = wizard->findChild<QLineEdit *>(QStringLiteral("lePassword"));
        QTest::keyClicks(user, QStringLiteral("anna"));
        // A user name alone is not enough: both fields must hold something before the wizard can
        // go on.
        QVERIFY(!wizard->button(QWizard::NextButton)->isEnabled());
        QTest::keyClicks(password, QStringLiteral("pw"));
        QVERIFY(wizard->button(QWizard::NextButton)->isEnabled());
        // Going on only asks for the connection. The page stays current until whoever receives the
        // signal reports how the login went; with no controller here, nothing moves it.
        wizard->next();
        QCOMPARE(connectTo.count(), 1);
        QCOMPARE(connectTo.first().first().toString(), url);
        QCOMPARE(wizard->currentId(), int(TesselWizard::Page_HttpCreds));

        // The caller owns the object that credentials() returns, hence the unique_ptr. The page
        // builds it from the fields, so it has to be asked for before they are cleared below.
        std::unique_ptr<AbstractCredentials> credentials(wizard->credentials());
        QCOMPARE(credentials->user(), QStringLiteral("anna"));
        QCOMPARE(credentials->password(), QStringLiteral("pw"));
        QVERIFY(qobject_cast<HttpCredentialsGui *>(credentials.get()));

        // An error keeps the typed values; going back clears them.
        wizard->showError(QStringLiteral("Access forbidden"), false);
        QCOMPARE(user->text(), QStringLiteral("anna"));
        auto *error = wizard->page(TesselWizard::Page_HttpCreds)
                          ->findChild<QLabel *>(QStringLiteral("errorLabel"));
        QVERIFY(!error->isHidden());
        // The button comes back with the error, so that the user can correct the password and try
        // again.
        QVERIFY(wizard->button(QWizard::NextButton)->isEnabled());
        // QWizard calls this when the user goes back; called directly, it shows the clearing
        // without leaving the page.
        wizard->page(TesselWizard::Page_HttpCreds)->cleanupPage();
        QVERIFY(user->text().isEmpty() && password->text().isEmpty());
    }

    // ---- the advanced setup page

    void testSummaryAndResolution_data()
    {
        // The "%1" in an expected summary stands for the local folder, which is known only at run
        // time and is put in at the comparison.
        QTest::addColumn<QString>("remoteFolder");
        QTest::addColumn<bool>("localFiles");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("everything");
        QTest::newRow("the whole server, an empty folder") << "/" << false << ""
                                                           << "Synchronize everything from server";
        QTest::newRow("the whole server, files there")
            << "/" << true << "Warning: The local folder is not empty. Pick a resolution!"
            << "Synchronize everything from server";
        QTest::newRow("a server folder, files there")
            << "/Docs" << true
            << "Tavrel folder \"/Docs\" is synced to local folder \"%1\"Warning: The local folder "
               "is not empty. Pick a resolution!"
            << "Sync the folder \"/Docs\"";
    }

    void testSummaryAndResolution()
    {
        QFETCH(QString, remoteFolder);
        QFETCH(bool, localFiles);
        QFETCH(QString, summary);
        QFETCH(QString, everything);
        WizardDriver driver; // the folder manager checks the local folder
        // With a file in it, the folder is not what the page proposes: from "Tavrel" it makes
        // "Tavrel2", which would leave nothing to warn about. The test therefore picks "Tavrel" by
        // hand, and only that leads to the warning and the choices.
        const QString local = QDir::homePath() + QStringLiteral("/Tavrel");
        if (localFiles) {
            QVERIFY(QDir().mkpath(local));
            QFile file(local + QStringLiteral("/mine.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        auto wizard = std::make_unique<TesselWizard>();
        AccountPtr account = AccountManager::createAccount();
        account->setCredentials(CredentialsFactory::create(QStringLiteral("dummy")));
        account->setUrl(QUrl(QStringLiteral("http://127.0.0.1:9")));
        wizard->setAccount(account);
        wizard->setProperty("localFolder", local);
        wizard->setRemoteFolder(remoteFolder);
        wizard->setStartId(TesselWizard::Page_AdvancedSetup);
        wizard->restart();
        wizard->show();

        // The page proposes a folder that does not exist yet; the user picks the one there is.
        QCOMPARE(wizard->localFolder(), localFiles ? local + QLatin1Char('2') : local);
        {
            // Set up before the click, since the dialog comes up in the course of it. The folder
            // is made first because in the row without files it does not exist yet, and a file
            // dialog cannot change into a folder that is not there. The count afterwards proves
            // that a dialog did come up and was answered; without it, the checks inside could be
            // skipped unnoticed.
            ModalButtonPress choose(QDialogButtonBox::Open, [&](QWidget *dialog) {
                QCOMPARE(dialog->windowTitle(), QStringLiteral("Local Sync Folder"));
                QVERIFY(QDir().mkpath(local));
                qobject_cast<QFileDialog *>(dialog)->setDirectory(local);
            });
            QTest::mouseClick(
                wizard->findChild<QAbstractButton *>(QStringLiteral("pbSelectLocalFolder")),
                Qt::LeftButton);
            QCOMPARE(choose.answered, 1);
        }
        QCOMPARE(wizard->localFolder(), local);
        auto *mode = wizard->findChild<QLabel *>(QStringLiteral("syncModeLabel"));
        // The line and the resolution appear together, and only for a folder with files in it; an
        // empty one asks nothing of the user.
        QCOMPARE(mode->isVisible(), localFiles);
        QCOMPARE(mode->text(), summary.arg(local));
        QCOMPARE(wizard->findChild<QRadioButton *>(QStringLiteral("rKeepLocal"))->isVisible(),
                 localFiles);
        QCOMPARE(wizard->findChild<QRadioButton *>(QStringLiteral("rSyncEverything"))->text(),
                 everything);
        // Starting from scratch must never be the preset, not even when there are files in the
        // folder.
        QVERIFY(!wizard->field(QStringLiteral("TLSyncFromScratch")).toBool());
        QVERIFY(wizard->findChild<QLabel *>(QStringLiteral("lFreeSpace"))
                    ->text()
                    .endsWith(QStringLiteral(" free space")));
        QCOMPARE(wizard->button(QWizard::FinishButton)->text(), QStringLiteral("Connect"));
        QVERIFY(wizard->button(QWizard::FinishButton)->isEnabled());
        QVERIFY(!wizard->button(QWizard::BackButton)->isVisible());
        QVERIFY(wizard->button(QWizard::CustomButton1)->isVisible());
    }

    // The choice of server folders: accepted, the dialog's block list; turned down, what was
    // there before (or, after the "nothing" default, the dialog's first list); nothing left out
    // is "everything"; virtual files empty the list.
    void testSelectiveSyncChoice()
    {
        // Declared before the wizard, because the installed function and the open dialogs point
        // into it.
        SelectionStandIn standIn;
        TesselAdvancedSetupPage::setSelectiveSyncDialogFactory(standIn.factory());
        auto wizard
            = wizardOn(TesselWizard::Page_AdvancedSetup, QStringLiteral("http://127.0.0.1:9"));
        auto *choose = wizard->findChild<QAbstractButton *>(QStringLiteral("bSelectiveSync"));
        auto *selective = wizard->findChild<QRadioButton *>(QStringLiteral("rSelectiveSync"));
        auto *everything = wizard->findChild<QRadioButton *>(QStringLiteral("rSyncEverything"));
        auto *virtualFiles = wizard->findChild<QRadioButton *>(QStringLiteral("rVirtualFileSync"));
        auto *size = wizard->findChild<QLabel *>(QStringLiteral("lSelectiveSyncSizeLabel"));
        // The Cloud Files plug-in is there: virtual files are the first choice.
        QVERIFY(virtualFiles->isVisible());
        QVERIFY(virtualFiles->isChecked());
        // The option cannot be picked directly as long as there is no selection; it becomes the
        // choice through an accepted dialog that leaves something out.
        QVERIFY(!selective->isCheckable());

        standIn.collected = {QStringLiteral("/Photos/")};
        // 3 * 1024 * 1024 = 3145728 bytes, so the text must come out in MB. Only its beginning and
        // end are compared, which leaves the format of the number open.
        standIn.size = 3 * 1024 * 1024;
        QTest::mouseClick(choose, Qt::LeftButton);
        QCOMPARE(standIn.made, 1);
        QCOMPARE(standIn.folderGiven, QStringLiteral("/"));
        // The dialog blocks the wizard's window without an event loop of its own: the click has
        // returned with the dialog still open, and the test can close it itself in the next line.
        QCOMPARE(standIn.dialog->windowModality(), Qt::WindowModal);
        standIn.dialog->accept();
        QCOMPARE(wizard->selectiveSyncBlockList(), QStringList{QStringLiteral("/Photos/")});
        QVERIFY(selective->isChecked());
        QVERIFY(!virtualFiles->isChecked());
        QVERIFY(size->text().startsWith(QLatin1Char('(')));
        QVERIFY(size->text().endsWith(QStringLiteral(" MB)")));
        // The deletion waits for the event loop, so this has to be tried for a while and not
        // checked at once.
        QTRY_VERIFY(!standIn.dialog); // gone when closed

        // Turned down: the list stays.
        standIn.collected = {QStringLiteral("/Other/")};
        // The dialog now reports "/Other/", which must not get through when it is turned down.
        // That it was given "/Photos/" shows that it opens with the earlier choice.
        QTest::mouseClick(choose, Qt::LeftButton);
        QCOMPARE(standIn.blockListGiven, QStringList{QStringLiteral("/Photos/")});
        standIn.dialog->reject();
        QCOMPARE(wizard->selectiveSyncBlockList(), QStringList{QStringLiteral("/Photos/")});

        // Accepted with nothing left out: everything.
        standIn.collected = {};
        // An empty list would make "selected folders" the same as everything, so the choice itself
        // changes over and the size text goes.
        QTest::mouseClick(choose, Qt::LeftButton);
        standIn.dialog->accept();
        QVERIFY(wizard->selectiveSyncBlockList().isEmpty());
        QVERIFY(everything->isChecked());
        QVERIFY(size->text().isEmpty());

        // Virtual files (no question with Cloud Files) empty the list and its size.
        standIn.collected = {QStringLiteral("/Photos/")};
        // Makes a list and a size again, so that there is something for the next choice to empty.
        QTest::mouseClick(choose, Qt::LeftButton);
        standIn.dialog->accept();
        QVERIFY(!size->text().isEmpty());
        QTest::mouseClick(virtualFiles, Qt::LeftButton);
        QVERIFY(virtualFiles->isChecked());
        QVERIFY(wizard->virtualFilesChosen());
        QVERIFY(wizard->selectiveSyncBlockList().isEmpty());
        QVERIFY(size->text().isEmpty());
        // With virtual files nothing large is downloaded unasked, so the limit for large folders
        // is reported as off, whatever its box says.
        QVERIFY(!wizard->confirmLargeFolders());

        // Back to everything: the limits apply again.
        QTest::mouseClick(everything, Qt::LeftButton);
        QVERIFY(everything->isChecked());
        QVERIFY(wizard->findChild<QSpinBox *>(QStringLiteral("confSpinBox"))->isEnabled());
    }

    // Where the program may ignore file permissions (the probe stands in for root), the Cloud
    // Files mode is withheld: virtual files are offered in the suffix mode (also without the
    // experimental options), not chosen first, and say why, on the option and in the question
    // that choosing it asks.
    void testVirtualFilesWhereCloudFilesAreWithheld()
    {
        // The plus turns the lambda into the plain function pointer that the probe takes. It must
        // be set before the page is built, which decides by it what to offer; cleanup() takes it
        // out again.
        setFilePermissionsOverrideProbe(+[] { return true; });
        const QString reason = vfsModeWithheldReason(Vfs::WindowsCfApi);
        // An empty reason means that the mode is not being withheld, so there would be nothing
        // here to compare the texts with.
        if (reason.isEmpty())
            QSKIP("The Cloud Files plug-in is needed here");
        auto wizard
            = wizardOn(TesselWizard::Page_AdvancedSetup, QStringLiteral("http://127.0.0.1:9"));
        auto *virtualFiles = wizard->findChild<QRadioButton *>(QStringLiteral("rVirtualFileSync"));
        auto *everything = wizard->findChild<QRadioButton *>(QStringLiteral("rSyncEverything"));
        QVERIFY(virtualFiles->isVisible());
        QVERIFY(!virtualFiles->isChecked());
        QVERIFY(everything->isChecked());
        QCOMPARE(virtualFiles->text(),
                 QStringLiteral("Use &virtual files instead of downloading content immediately "
                                "(experimental)"));
        QCOMPARE(virtualFiles->toolTip(), reason);

        QTest::mouseClick(virtualFiles, Qt::LeftButton);
        QMessageBox *question = nullptr;
        // The question comes up without blocking the click, so the test runs the event loop until
        // it is there. The visibility is part of the condition, since a box can be the active one
        // before it is on the screen.
        QVERIFY(QTest::qWaitFor([&question] {
            question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            return question && question->isVisible();
        }));
        // Kept before the button is pressed: the box may be gone afterwards, and its text is
        // compared only then.
        const QString asked = question->text();
        QAbstractButton *accept = nullptr;
        // Found by its role and not by its label, so a change of wording does not break the test.
        for (QAbstractButton *button : question->buttons()) {
            if (question->buttonRole(button) == QMessageBox::AcceptRole)
                accept = button;
        }
        QVERIFY(accept);
        QTest::mouseClick(accept, Qt::LeftButton);
        QVERIFY2(asked.startsWith(reason + QStringLiteral(" The suffix mode is offered instead.")),
                 qPrintable(asked));
        QVERIFY(asked.contains(QLatin1String("a tiny \".brennicdrive\" file")));
        // The option becomes the choice only once the answer has been handled, which may take
        // another turn of the event loop.
        QTRY_VERIFY(virtualFiles->isChecked());
    }

    void testNothingSelectedTurnedDown()
    {
        SelectionStandIn standIn;
        TesselAdvancedSetupPage::setSelectiveSyncDialogFactory(standIn.factory());
        auto wizard
            = wizardOn(TesselWizard::Page_AdvancedSetup, QStringLiteral("http://127.0.0.1:9"));
        auto *page = qobject_cast<TesselAdvancedSetupPage *>(
            wizard->page(TesselWizard::Page_AdvancedSetup));
        // As the brand's "nothing" default starts it.
        QMetaObject::invokeMethod(page, [page] { page->slotSelectiveSyncClicked(); });
        QTRY_VERIFY(standIn.dialog);
        QVERIFY(page->blacklist().isEmpty());
        standIn.dialog->reject();
        QCOMPARE(page->blacklist(), QStringList()); // not "/": the list stays as it was

        // Now the list to start from is "/", the whole server left out. Turning the next dialog
        // down must not leave the user with nothing at all, so the dialog's first list,
        // "/Initial/", takes its place. With the empty list above there was no such replacement.
        standIn.collected = {QStringLiteral("/")};
        QTest::mouseClick(wizard->findChild<QAbstractButton *>(QStringLiteral("bSelectiveSync")),
                          Qt::LeftButton);
        standIn.dialog->accept();
        QCOMPARE(page->blacklist(), QStringList{QStringLiteral("/")});
        QTest::mouseClick(wizard->findChild<QAbstractButton *>(QStringLiteral("bSelectiveSync")),
                          Qt::LeftButton);
        standIn.dialog->reject();
        QCOMPARE(page->blacklist(), standIn.initial);
    }

    // The folder size comes in late: it neither clears an error the set-up showed meanwhile nor
    // takes the page out of a set-up that runs.
    void testLateQuotaAnswer()
    {
        auto wizard
            = wizardOn(TesselWizard::Page_AdvancedSetup, QStringLiteral("http://127.0.0.1:9"));
        auto *page = qobject_cast<TesselAdvancedSetupPage *>(
            wizard->page(TesselWizard::Page_AdvancedSetup));
        auto *error = page->findChild<QLabel *>(QStringLiteral("errorLabel"));
        const QString refused
            = QStringLiteral("The folder creation resulted in HTTP error code 206");
        wizard->showError(refused, false);
        // Called directly with the reply's properties, so that the test decides when the answer
        // arrives and needs no server.
        page->slotQuotaRetrieved({{QStringLiteral("size"), 4096}});
        QVERIFY(!error->isHidden());
        QCOMPARE(error->text(), refused);

        // "Connect": the set-up starts and waits for the folders.
        QVERIFY(!page->validatePage());
        // The Connect button follows isComplete(). If the late answer made the page complete
        // again, the user could start the set-up a second time while the first one is still
        // running.
        QVERIFY(!page->isComplete());
        page->slotQuotaRetrieved({{QStringLiteral("size"), 8192}});
        QVERIFY(!page->isComplete());
    }

    // The limits for new folders are stored on "Connect" only with "everything" chosen.
    void testLimitsStored_data()
    {
        QTest::addColumn<bool>("everything");
        QTest::newRow("everything") << true;
        QTest::newRow("virtual files") << false;
    }

    void testLimitsStored()
    {
        QFETCH(bool, everything);
        WizardDriver driver;
        // The stored values differ from those entered below in all three settings (on, 500, on
        // against off, 42, off), so the comparison at the end tells for each whether it was
        // written.
        ConfigFile().setNewBigFolderSizeLimit(true, 500);
        ConfigFile().setConfirmExternalStorage(true);
        auto wizard
            = wizardOn(TesselWizard::Page_AdvancedSetup, QStringLiteral("http://127.0.0.1:9"));
        QSignalSpy create(wizard.get(), &TesselWizard::createLocalAndRemoteFolders);
        auto *sizeLimit = wizard->findChild<QCheckBox *>(QStringLiteral("confCheckBoxSize"));
        auto *spin = wizard->findChild<QSpinBox *>(QStringLiteral("confSpinBox"));
        auto *external = wizard->findChild<QCheckBox *>(QStringLiteral("confCheckBoxExternal"));
        QVERIFY(sizeLimit->isChecked());
        QCOMPARE(spin->value(), 500);
        // Virtual files can be the first choice, so "everything" is picked explicitly before the
        // limits are changed.
        QTest::mouseClick(wizard->findChild<QRadioButton *>(QStringLiteral("rSyncEverything")),
                          Qt::LeftButton);
        sizeLimit->setChecked(false);
        spin->setValue(42);
        external->setChecked(false);
        // The changed limits stay in their fields, but with this choice they do not count: the
        // configuration must still say 500 and on after "Connect".
        if (!everything)
            QTest::mouseClick(wizard->findChild<QRadioButton *>(QStringLiteral("rVirtualFileSync")),
                              Qt::LeftButton);

        QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
        QCOMPARE(create.count(), 1);
        QCOMPARE(create.first().at(0).toString(), QDir::homePath() + QStringLiteral("/Tavrel"));
        QCOMPARE(create.first().at(1).toString(), QStringLiteral("/"));
        // Disabled while the folders are being made; with no controller here, that lasts until the
        // test reports an error.
        QVERIFY(!wizard->button(QWizard::FinishButton)->isEnabled());
        const auto limit = ConfigFile().newBigFolderSizeLimit();
        if (everything) {
            QCOMPARE(limit, qMakePair(false, qint64(42)));
            QVERIFY(!ConfigFile().confirmExternalStorage());
        } else {
            QCOMPARE(limit, qMakePair(true, qint64(500)));
            QVERIFY(ConfigFile().confirmExternalStorage());
        }
        // The controller's answer: an error lets the user try again.
        wizard->showError(QStringLiteral("Could not create local folder x"), false);
        QVERIFY(wizard->button(QWizard::FinishButton)->isEnabled());
    }

    // With virtual files a needed size is not known: the free space is only questioned when it
    // cannot be read either.
    void testFreeSpaceWithVirtualFiles_data()
    {
        QTest::addColumn<QString>("localFolder");
        QTest::addColumn<bool>("warned");
        // "%1" becomes the home directory. The folder itself need not exist for the space to be
        // read.
        QTest::newRow("a folder at home") << "%1/Tavrel" << false;
        // No part of this path exists, so there is no file system to ask for its free space, and
        // that alone brings the warning.
        QTest::newRow("a place without a file system") << "/nonexistent-tavrel/x" << true;
    }

    void testFreeSpaceWithVirtualFiles()
    {
        QFETCH(QString, localFolder);
        QFETCH(bool, warned);
        auto wizard = std::make_unique<TesselWizard>();
        AccountPtr account = AccountManager::createAccount();
        account->setCredentials(CredentialsFactory::create(QStringLiteral("dummy")));
        wizard->setAccount(account);
        wizard->setProperty("localFolder", localFolder.arg(QDir::homePath()));
        wizard->setStartId(TesselWizard::Page_AdvancedSetup);
        wizard->restart();
        // What the rest depends on: with another choice the needed size would count too, and the
        // warning could have a different cause.
        QVERIFY(wizard->virtualFilesChosen());
        // The text is compared and not the label's visibility, because this wizard is never shown.
        const QString error = wizard->page(TesselWizard::Page_AdvancedSetup)
                                  ->findChild<QLabel *>(QStringLiteral("errorLabel"))
                                  ->text();
        QCOMPARE(error == QStringLiteral("There isn't enough free space in the local folder!"),
                 warned);
    }

    // A forced server with a forced local folder is set up without the user: the page runs
    // its own "Connect" on entry.
    void testUnattendedSetup()
    {
        ForcedServers forced(QStringLiteral("https://cloud.example.org"));
        // Stored in the configuration, so it has to be there before the page is entered, and it is
        // emptied at the end for the tests that follow. It wins over the folder "Tavrel" that
        // wizardOn() sets, as the folder in the signal shows.
        ConfigFile().setOverrideLocalDir(QDir::homePath() + QStringLiteral("/Forced"));
        WizardDriver driver;
        auto wizard
            = wizardOn(TesselWizard::Page_AdvancedSetup, QStringLiteral("http://127.0.0.1:9"));
        // Connected after the page was entered. This works because the page starts its own
        // "Connect" from the event loop, which first runs in wait(); started within restart(), the
        // signal would be over before the spy exists.
        QSignalSpy create(wizard.get(), &TesselWizard::createLocalAndRemoteFolders);
        QVERIFY(create.wait(5000));
        QCOMPARE(create.first().at(0).toString(), QDir::homePath() + QStringLiteral("/Forced"));
        ConfigFile().setOverrideLocalDir(QString());
    }

    // ---- the welcome page

    void testWelcomePage()
    {
        auto wizard = wizardOn(TesselWizard::Page_Welcome);
        auto *show = wizard->findChild<SlideShow *>(QStringLiteral("slideShow"));
        QCOMPARE(show->slideCount(), 1);
        QVERIFY(!show->isActive());
        auto *login = wizard->findChild<QAbstractButton *>(QStringLiteral("loginButton"));
        // As the default button it also answers to Enter. The wizard's own buttons are hidden on
        // this page, so the way on leads through the page's buttons.
        QVERIFY(qobject_cast<QPushButton *>(login)->isDefault());
        QVERIFY(!wizard->button(QWizard::NextButton)->isVisible());
        QVERIFY(!wizard->button(QWizard::BackButton)->isVisible());
        QTest::mouseClick(login, Qt::LeftButton);
        // The click goes to the address page directly, and the wizard's buttons, hidden until now,
        // are back there.
        QCOMPARE(wizard->currentId(), int(TesselWizard::Page_ServerSetup));
        QVERIFY(wizard->button(QWizard::BackButton)->isVisible());
        QVERIFY(wizard->button(QWizard::NextButton)->isVisible());
        // Every entry adds the picture again.
        wizard->restart();
        QCOMPARE(show->slideCount(), 2);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestWizardPages)
#include "testwizardpages.moc"
