// The network page, global and per account, over the real configuration file, the credential
// store of the test's session and accounts of the account manager (one of them connected to
// the test server): what each form of the page shows for what is stored, and what every control
// writes, with the connection checks it restarts.
#include "accounts/accountmanager.h"
#include "config/configfile.h"
#include "desktopaccountfixture.h"
#include "settings/networksettings.h"
#include "testutils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

using TestUtils::namedChild;
using ZAV::Account;
using ZAV::AccountManager;
using ZAV::AccountPtr;
using ZAV::AccountStatePtr;
using ZAV::ConfigFile;
using ZAV::NetworkSettings;

using ProxySetting = Account::AccountNetworkProxySetting;
using LimitSetting = Account::AccountNetworkTransferLimitSetting;

namespace {

QRadioButton *radio(QWidget *page, const char *name)
{
    return namedChild<QRadioButton>(page, name);
}

QLineEdit *edit(QWidget *page, const char *name)
{
    return namedChild<QLineEdit>(page, name);
}

QSpinBox *spin(QWidget *page, const char *name)
{
    return namedChild<QSpinBox>(page, name);
}

// A new QSettings object is made for each read, so the answer is what the page has stored by then.
// A key never written gives an invalid QVariant, which tells "not saved" apart from a saved 0.
QVariant stored(const QString &key)
{
    return QSettings(ConfigFile().configFile(), QSettings::IniFormat).value(key);
}

// An account of the account manager on a server that is never reached.
AccountStatePtr addAccountAt(const QString &url)
{
    AccountPtr account = AccountManager::createAccount();
    account->setUrl(QUrl(url));
    account->setDavUser(QStringLiteral("anna"));
    // The account manager holds the account from here on, so a caller that does not need the state
    // may drop the result.
    return AccountManager::instance()->addAccount(account);
}

// Builds the path of a value in the account's own group: for an account with the id "0" and the
// key "networkProxyType" it is "Accounts/0/networkProxyType".
QString accountKey(const AccountPtr &account, const char *key)
{
    return QStringLiteral("Accounts/") + account->id() + QLatin1Char('/') + QLatin1String(key);
}

// The name of the checked button among the page's radio buttons whose names contain the word
// (in any case).
QString checkedButton(QWidget *page, const QString &word)
{
    // Case is ignored because the word may stand first or inside a name: "Download" has to find
    // "downloadLimitRadioButton" as well as "noDownloadLimitRadioButton". The word must fit one
    // group of buttons, as the first checked match is returned. With none checked the result is an
    // empty string.
    for (const QRadioButton *button : page->findChildren<QRadioButton *>()) {
        if (button->objectName().contains(word, Qt::CaseInsensitive) && button->isChecked())
            return button->objectName();
    }
    return {};
}

} // namespace

// The tests share the configuration file, the account manager and the application's proxy, all of
// them global. cleanup() resets these after each test, so the tests do not depend on their order.
class TestNetworkSettings : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    void cleanup()
    {
        // Accounts go before the file does, so that anything their removal still writes is deleted
        // with it and does not reach the next test.
        removeAllAccounts();
        QFile::remove(ConfigFile().configFile());
        // The application proxy belongs to the whole process and outlives the page that set it.
        // Left in place, it would send the connections of later tests to a proxy that does not
        // exist.
        QNetworkProxy::setApplicationProxy(QNetworkProxy());
    }

    // A fresh configuration: the system's proxy, port 8080, no limits with 80 and 10 kept in
    // the hidden spin boxes; the global page has no "Use global settings".
    void testFreshGlobalPage()
    {
        // The page is never shown in this test. Visibility is therefore asked with isVisibleTo(),
        // which tells whether a child would show with the page; isVisible() would be false for all
        // of them.
        NetworkSettings page;
        QCOMPARE(page.sizeHint().width(), 800);
        QVERIFY(page.autoFillBackground());
        QCOMPARE(checkedButton(&page, QStringLiteral("Proxy")),
                 QStringLiteral("systemProxyRadioButton"));
        QVERIFY(!namedChild<QWidget>(&page, "manualSettings")->isVisibleTo(&page));
        QCOMPARE(spin(&page, "portSpinBox")->value(), 8080);
        QCOMPARE(checkedButton(&page, QStringLiteral("Download")),
                 QStringLiteral("noDownloadLimitRadioButton"));
        QCOMPARE(checkedButton(&page, QStringLiteral("Upload")),
                 QStringLiteral("noUploadLimitRadioButton"));
        // The values are present although no limit is chosen, so choosing "Limit to" later starts
        // from 80 and 10.
        QCOMPARE(spin(&page, "downloadSpinBox")->value(), 80);
        QCOMPARE(spin(&page, "uploadSpinBox")->value(), 10);
        QVERIFY(!spin(&page, "downloadSpinBox")->isVisibleTo(&page));
        QVERIFY(!namedChild<QLabel>(&page, "uploadSpinBoxLabel")->isVisibleTo(&page));
        for (const char *name :
             {"globalProxySettingsRadioButton", "globalDownloadSettingsRadioButton",
              "globalUploadSettingsRadioButton"})
            QVERIFY2(!radio(&page, name)->isVisibleTo(&page), name);
        QCOMPARE(edit(&page, "hostLineEdit")->placeholderText(),
                 QStringLiteral("Hostname of proxy server"));
        QCOMPARE(edit(&page, "passwordLineEdit")->echoMode(), QLineEdit::Password);
        auto *types = namedChild<QComboBox>(&page, "typeComboBox");
        // The item data is the number that gets stored, so entries may be translated or moved
        // without changing what a saved configuration means.
        QCOMPARE(types->count(), 2);
        QCOMPARE(types->itemText(0), QStringLiteral("HTTP(S) proxy"));
        QCOMPARE(types->itemData(0).toInt(), int(QNetworkProxy::HttpProxy));
        QCOMPARE(types->itemData(1).toInt(), int(QNetworkProxy::Socks5Proxy));
        // Loading saved nothing.
        QVERIFY(!stored(QStringLiteral("Proxy/type")).isValid());
        // An invalid value means that the key is missing. Filling the controls sets off their
        // change signals, and this shows that loading does not pass for a choice of the user.
        QVERIFY(!stored(QStringLiteral("BWLimit/useDownloadLimit")).isValid());
    }

    void testStoredProxyType_data()
    {
        // "type" is the stored number, in the numbering of QNetworkProxy::ProxyType: 0 default, 1
        // SOCKS5, 2 none, 3 HTTP. A "comboValue" of -1 means that the type list is not checked for
        // that row.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<int>("comboValue");
        QTest::newRow("system") << 0 << "systemProxyRadioButton" << -1;
        QTest::newRow("socks5") << 1 << "manualProxyRadioButton" << int(QNetworkProxy::Socks5Proxy);
        QTest::newRow("none") << 2 << "noProxyRadioButton" << -1;
        // HTTP and SOCKS5 share the manual button; the type list alone tells them apart, which is
        // why these two rows name a value for it.
        QTest::newRow("http") << 3 << "manualProxyRadioButton" << int(QNetworkProxy::HttpProxy);
        // Types of no button of their own leave the form's "No proxy".
        QTest::newRow("4") << 4 << "noProxyRadioButton" << -1;
        QTest::newRow("5") << 5 << "noProxyRadioButton" << -1;
    }

    void testStoredProxyType()
    {
        QFETCH(int, type);
        QFETCH(QString, checked);
        QFETCH(int, comboValue);
        {
            // The block ends before the page is made: QSettings writes its changes at the latest
            // when it is destroyed, so the page is sure to find them.
            QSettings settings(ConfigFile().configFile(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("Proxy/type"), type);
            settings.setValue(QStringLiteral("Proxy/host"), QStringLiteral("proxy.example"));
            settings.setValue(QStringLiteral("Proxy/port"), 3128);
        }
        NetworkSettings page;
        QCOMPARE(checkedButton(&page, QStringLiteral("Proxy")), checked);
        // For types without the manual form the list has no matching entry, so its selection is
        // left unchecked.
        if (comboValue >= 0)
            QCOMPARE(namedChild<QComboBox>(&page, "typeComboBox")->currentData().toInt(),
                     comboValue);
        QCOMPARE(namedChild<QWidget>(&page, "manualSettings")->isVisibleTo(&page),
                 checked == QLatin1String("manualProxyRadioButton"));
        // Host and port are loaded for each type, even while their fields are hidden. A user who
        // switches to the manual proxy finds the earlier values again.
        QCOMPARE(edit(&page, "hostLineEdit")->text(), QStringLiteral("proxy.example"));
        QCOMPARE(spin(&page, "portSpinBox")->value(), 3128);
    }

    // A manual proxy typed in is saved as each field is left; the password goes to the
    // credential store, never into the file. A connected account that follows the global proxy
    // checks its connection again.
    void testManualGlobalProxySaved()
    {
        DesktopAccountServer server;
        const AccountStatePtr follower = server.addAccount();
        // The account must be connected before the spy is set up. The spy then records just the
        // changes that follow, and a later Disconnected can come from the new proxy alone.
        QVERIFY(waitForState(follower, ZAV::AccountState::Connected));
        QSignalSpy followerStates(follower.data(), &ZAV::AccountState::stateChanged);

        NetworkSettings page;
        page.show();
        radio(&page, "manualProxyRadioButton")->click();
        QVERIFY(namedChild<QWidget>(&page, "manualSettings")->isVisible());
        auto *types = namedChild<QComboBox>(&page, "typeComboBox");
        // The entry is looked up by its stored number, so the test does not depend on the order of
        // the list.
        types->setCurrentIndex(types->findData(int(QNetworkProxy::Socks5Proxy)));
        QLineEdit *host = edit(&page, "hostLineEdit");
        QTest::keyClicks(host, QStringLiteral("proxy.example"));
        // Typing changes the text but does not finish the edit. The Return key makes the line edit
        // send editingFinished, which is the moment of saving.
        QTest::keyClick(host, Qt::Key_Return);
        QCOMPARE(stored(QStringLiteral("Proxy/type")).toInt(), int(QNetworkProxy::Socks5Proxy));
        QCOMPARE(stored(QStringLiteral("Proxy/host")).toString(), QStringLiteral("proxy.example"));
        // The port was never touched and is saved all the same: leaving one field stores the whole
        // proxy form, here with the default 8080.
        QCOMPARE(stored(QStringLiteral("Proxy/port")).toInt(), 8080);
        // The proxy takes effect in the running program as well as in the file, without a restart.
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::Socks5Proxy);
        QCOMPARE(QNetworkProxy::applicationProxy().hostName(), QStringLiteral("proxy.example"));
        // Each spy entry is the argument list of one signal, so the state is wrapped in a list of
        // one to be compared.
        QVERIFY(followerStates.contains(
            QVariantList{QVariant::fromValue(ZAV::AccountState::Disconnected)}));

        auto *auth = namedChild<QCheckBox>(&page, "authRequiredcheckBox");
        // User and password stay disabled until authentication is asked for, so the box has to be
        // ticked before anything is typed there.
        QVERIFY(!namedChild<QWidget>(&page, "authWidgets")->isEnabled());
        auth->click();
        QVERIFY(namedChild<QWidget>(&page, "authWidgets")->isEnabled());
        QTest::keyClicks(edit(&page, "userLineEdit"), QStringLiteral("proxy-user"));
        QTest::keyClick(edit(&page, "userLineEdit"), Qt::Key_Return);
        QTest::keyClicks(edit(&page, "passwordLineEdit"), QStringLiteral("proxy pass 1"));
        QTest::keyClick(edit(&page, "passwordLineEdit"), Qt::Key_Return);
        QSpinBox *port = spin(&page, "portSpinBox");
        port->setValue(1080);
        // setValue() sends valueChanged but not editingFinished, so the signal is sent by hand to
        // stand for the user leaving the field.
        emit port->editingFinished();

        QCOMPARE(stored(QStringLiteral("Proxy/needsAuth")).toBool(), true);
        QCOMPARE(stored(QStringLiteral("Proxy/user")).toString(), QStringLiteral("proxy-user"));
        QCOMPARE(stored(QStringLiteral("Proxy/port")).toInt(), 1080);
        QCOMPARE(ConfigFile().proxyPassword(), QStringLiteral("proxy pass 1"));
        // The key is checked first, then the raw bytes of the file. The second check would also
        // find the password under some other key.
        QVERIFY(!stored(QStringLiteral("Proxy/pass")).isValid());
        QVERIFY(!TestUtils::readFile(ConfigFile().configFile()).contains("proxy pass 1"));

        // Read back by a new page.
        NetworkSettings again;
        QCOMPARE(checkedButton(&again, QStringLiteral("Proxy")),
                 QStringLiteral("manualProxyRadioButton"));
        QCOMPARE(edit(&again, "hostLineEdit")->text(), QStringLiteral("proxy.example"));
        QCOMPARE(edit(&again, "userLineEdit")->text(), QStringLiteral("proxy-user"));
        // The password comes back although the file does not hold it, so a new page must fetch it
        // from the credential store by itself.
        QCOMPARE(edit(&again, "passwordLineEdit")->text(), QStringLiteral("proxy pass 1"));
        QVERIFY(namedChild<QCheckBox>(&again, "authRequiredcheckBox")->isChecked());
        QCOMPARE(spin(&again, "portSpinBox")->value(), 1080);
    }

    // An empty host is marked at once and saved as "no proxy"; shown again in that state, the
    // page switches itself to "No proxy".
    void testEmptyHost()
    {
        NetworkSettings page;
        page.show();
        // The manual proxy is chosen with no host yet. Storing it as it stands would name a proxy
        // without an address, so the file gets QNetworkProxy::NoProxy, the number 2, while the
        // button stays on "manual".
        radio(&page, "manualProxyRadioButton")->click();
        QLineEdit *host = edit(&page, "hostLineEdit");
        QCOMPARE(host->styleSheet(), QStringLiteral("border: 1px solid red"));
        QCOMPARE(stored(QStringLiteral("Proxy/type")).toInt(), int(QNetworkProxy::NoProxy));
        // One character is enough to clear the mark, as the style follows the text with each
        // change. The file does not change until Return.
        QTest::keyClicks(host, QStringLiteral("p"));
        QVERIFY(host->styleSheet().isEmpty());
        QTest::keyClick(host, Qt::Key_Return);
        // The type is HTTP because the list was not touched and HTTP is its first entry.
        QCOMPARE(stored(QStringLiteral("Proxy/type")).toInt(), int(QNetworkProxy::HttpProxy));
        host->clear();
        // Clearing the text marks the field at once; the stored type is looked at after Return,
        // when it falls back from 3 to 2.
        QCOMPARE(host->styleSheet(), QStringLiteral("border: 1px solid red"));
        QTest::keyClick(host, Qt::Key_Return);
        QCOMPARE(stored(QStringLiteral("Proxy/type")).toInt(), int(QNetworkProxy::NoProxy));

        // The page is hidden and shown again to reach the code that runs on showing. The user is
        // then not left with a manual form that has no effect.
        page.hide();
        page.show();
        QCOMPARE(checkedButton(&page, QStringLiteral("Proxy")),
                 QStringLiteral("noProxyRadioButton"));
        QCOMPARE(stored(QStringLiteral("Proxy/type")).toInt(), int(QNetworkProxy::NoProxy));
    }

    // Each bandwidth button stores its setting and both spin boxes' values; the spin box and
    // its unit show only with "Limit to".
    void testGlobalBandwidth_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("key");
        // The numbers are those of the file: 1 uses the limit of the spin box, 0 sets none, and -1
        // chooses automatic limiting.
        QTest::addColumn<int>("setting");
        QTest::newRow("download limit") << "downloadLimitRadioButton"
                                        << "BWLimit/useDownloadLimit" << 1;
        QTest::newRow("download auto") << "autoDownloadLimitRadioButton"
                                       << "BWLimit/useDownloadLimit" << -1;
        QTest::newRow("download none") << "noDownloadLimitRadioButton"
                                       << "BWLimit/useDownloadLimit" << 0;
        QTest::newRow("upload limit") << "uploadLimitRadioButton"
                                      << "BWLimit/useUploadLimit" << 1;
        QTest::newRow("upload auto") << "autoUploadLimitRadioButton"
                                     << "BWLimit/useUploadLimit" << -1;
        QTest::newRow("upload none") << "noUploadLimitRadioButton"
                                     << "BWLimit/useUploadLimit" << 0;
    }

    void testGlobalBandwidth()
    {
        QFETCH(QString, button);
        QFETCH(QString, key);
        QFETCH(int, setting);
        NetworkSettings page;
        page.show();
        // The temporary byte array lives until the end of the whole statement, so the pointer
        // handed to radio() stays valid through the lookup and the click.
        radio(&page, button.toLatin1().constData())->click();
        QCOMPARE(stored(key).toInt(), setting);
        // Both limits are stored whichever button was clicked, also with no limit in use, so a
        // later switch to "Limit to" finds a number.
        QCOMPARE(stored(QStringLiteral("BWLimit/downloadLimit")).toInt(), 80);
        QCOMPARE(stored(QStringLiteral("BWLimit/uploadLimit")).toInt(), 10);
        // The direction is taken from the key: "BWLimit/useDownloadLimit" contains "Download",
        // "BWLimit/useUploadLimit" does not.
        const bool download = key.contains(QLatin1String("Download"));
        QSpinBox *box = spin(&page, download ? "downloadSpinBox" : "uploadSpinBox");
        QCOMPARE(box->isVisible(), setting == 1);
        if (setting == 1) {
            // A limit is saved as soon as its value changes. The port differs: it waits until its
            // field is left.
            box->setValue(250);
            QCOMPARE(stored(download ? QStringLiteral("BWLimit/downloadLimit")
                                     : QStringLiteral("BWLimit/uploadLimit"))
                         .toInt(),
                     250);
            NetworkSettings again;
            QCOMPARE(checkedButton(
                         &again, download ? QStringLiteral("Download") : QStringLiteral("Upload")),
                     button);
            // 250 differs from both defaults, 80 and 10, so a page that ignored the stored limit
            // would be noticed.
            QCOMPARE(spin(&again, download ? "downloadSpinBox" : "uploadSpinBox")->value(), 250);
        }
    }

    // The two limits differ at the lower end: 0 can be entered for downloads, while uploads start
    // at 1. The port covers the TCP range without 0, so the page cannot store a port that no proxy
    // listens on.
    void testSpinBoxRanges()
    {
        NetworkSettings page;
        QCOMPARE(spin(&page, "downloadSpinBox")->minimum(), 0);
        QCOMPARE(spin(&page, "uploadSpinBox")->minimum(), 1);
        QCOMPARE(spin(&page, "downloadSpinBox")->maximum(), 999999);
        QCOMPARE(spin(&page, "portSpinBox")->minimum(), 1);
        QCOMPARE(spin(&page, "portSpinBox")->maximum(), 65535);
    }

    // An account that follows the global proxy shows "Use global settings" with the global
    // host and port in the hidden manual fields; its own proxy, once chosen, goes to its group.
    void testAccountPageProxy()
    {
        // The global proxy is stored before the page exists, because the page reads it while it is
        // being filled.
        ConfigFile().setProxyType(QNetworkProxy::HttpProxy, QStringLiteral("global.example"), 3128);
        const AccountStatePtr state = addAccountAt(QStringLiteral("https://cloud.example.invalid"));
        const AccountPtr account = state->account();
        QCOMPARE(account->networkProxySetting(), ProxySetting::GlobalProxy);

        NetworkSettings page(account);
        page.show();
        for (const char *name :
             {"globalProxySettingsRadioButton", "globalDownloadSettingsRadioButton",
              "globalUploadSettingsRadioButton"})
            QVERIFY2(radio(&page, name)->isVisible(), name);
        QCOMPARE(checkedButton(&page, QStringLiteral("Proxy")),
                 QStringLiteral("globalProxySettingsRadioButton"));
        QCOMPARE(edit(&page, "hostLineEdit")->text(), QStringLiteral("global.example"));
        QCOMPARE(spin(&page, "portSpinBox")->value(), 3128);

        radio(&page, "manualProxyRadioButton")->click();
        QLineEdit *host = edit(&page, "hostLineEdit");
        // setText() fills the field without finishing the edit, so the Return key that follows is
        // still needed for saving.
        host->setText(QStringLiteral("own.example"));
        QTest::keyClick(host, Qt::Key_Return);
        QCOMPARE(account->networkProxySetting(), ProxySetting::AccountSpecificProxy);
        QCOMPARE(account->proxyType(), QNetworkProxy::HttpProxy);
        QCOMPARE(account->proxyHostName(), QStringLiteral("own.example"));
        // In the account's group 1 stands for its own proxy and 0 for following the global one.
        // This is a separate value from the proxy type, where 1 would mean SOCKS5.
        QCOMPARE(stored(accountKey(account, "networkProxySetting")).toInt(), 1);
        QCOMPARE(stored(accountKey(account, "networkProxyType")).toInt(),
                 int(QNetworkProxy::HttpProxy));
        QCOMPARE(stored(accountKey(account, "networkProxyHostName")).toString(),
                 QStringLiteral("own.example"));
        // The global settings are untouched.
        QCOMPARE(stored(QStringLiteral("Proxy/host")).toString(), QStringLiteral("global.example"));

        // A second page must show the account's own host, "own.example", though the global one,
        // "global.example", is still stored beside it.
        NetworkSettings again(account);
        QCOMPARE(checkedButton(&again, QStringLiteral("Proxy")),
                 QStringLiteral("manualProxyRadioButton"));
        QCOMPARE(edit(&again, "hostLineEdit")->text(), QStringLiteral("own.example"));

        // Going back to the global proxy changes the account at once, without leaving a field,
        // since a radio button has no edit to finish.
        radio(&again, "globalProxySettingsRadioButton")->click();
        QCOMPARE(account->networkProxySetting(), ProxySetting::GlobalProxy);
        QCOMPARE(stored(accountKey(account, "networkProxySetting")).toInt(), 0);
    }

    // An account that follows the global download limit but has its own upload limit.
    void testAccountPageBandwidth()
    {
        ConfigFile cfg;
        // The global download is set to automatic, with 500 kept as its number. The account
        // follows this, so the 500 must turn up in its hidden spin box, not the default 80.
        cfg.setUseDownloadLimit(-1);
        cfg.setDownloadLimit(500);
        const AccountStatePtr state = addAccountAt(QStringLiteral("https://cloud.example.invalid"));
        const AccountPtr account = state->account();
        account->setDownloadLimitSetting(LimitSetting::GlobalLimit);
        account->setUploadLimitSetting(LimitSetting::ManualLimit);
        // 42 differs from the global default of 10, which shows that the upload number comes from
        // the account while the download number is the global one.
        account->setUploadLimit(42);

        NetworkSettings page(account);
        page.show();
        QCOMPARE(checkedButton(&page, QStringLiteral("Download")),
                 QStringLiteral("globalDownloadSettingsRadioButton"));
        QCOMPARE(spin(&page, "downloadSpinBox")->value(), 500);
        QCOMPARE(checkedButton(&page, QStringLiteral("Upload")),
                 QStringLiteral("uploadLimitRadioButton"));
        QCOMPARE(spin(&page, "uploadSpinBox")->value(), 42);
        QVERIFY(spin(&page, "uploadSpinBox")->isVisible());

        radio(&page, "autoDownloadLimitRadioButton")->click();
        QCOMPARE(account->downloadLimitSetting(), LimitSetting::AutoLimit);
        QCOMPARE(stored(accountKey(account, "networkDownloadLimitSetting")).toInt(), -1);
        // Just the download button was clicked, yet the upload setting and its number are in the
        // file too: a click stores both directions of the account together.
        QCOMPARE(stored(accountKey(account, "networkUploadLimitSetting")).toInt(), 1);
        QCOMPARE(stored(accountKey(account, "networkUploadLimit")).toInt(), 42);
        radio(&page, "globalUploadSettingsRadioButton")->click();
        QCOMPARE(account->uploadLimitSetting(), LimitSetting::GlobalLimit);
        // Accounts have a value that the global settings lack: -2 means "follow the global limit".
        // Next to it, -1 is automatic and 1 is the account's own limit.
        QCOMPARE(stored(accountKey(account, "networkUploadLimitSetting")).toInt(), -2);
        // The global values stay as they were.
        QCOMPARE(stored(QStringLiteral("BWLimit/useDownloadLimit")).toInt(), -1);
        // The key is still missing altogether. Choosing "Use global settings" for an account must
        // not write a global setting, not even its default.
        QVERIFY(!stored(QStringLiteral("BWLimit/useUploadLimit")).isValid());
    }

    // The note is about accounts on this machine, any account's, and only with a manual proxy.
    void testLocalhostNote_data()
    {
        QTest::addColumn<QString>("otherUrl");
        QTest::addColumn<bool>("shown");
        QTest::newRow("localhost") << "https://localhost:8443" << true;
        QTest::newRow("127.x") << "http://127.0.1.1" << true;
        QTest::newRow("ipv6 loopback") << "https://[::1]/cloud" << true;
        // The host has to match as a whole. A comparison of its beginning would take
        // "localhost.example.invalid" for this machine.
        QTest::newRow("a name that begins so") << "https://localhost.example.invalid" << false;
        QTest::newRow("elsewhere") << "https://cloud.example.invalid" << false;
    }

    void testLocalhostNote()
    {
        QFETCH(QString, otherUrl);
        QFETCH(bool, shown);
        // The page's own account is on a distant host in each row, so a note that appears can be
        // due only to the other account.
        const AccountStatePtr own = addAccountAt(QStringLiteral("https://own.example.invalid"));
        addAccountAt(otherUrl);
        NetworkSettings page(own->account());
        page.show();
        auto *note = namedChild<QLabel>(&page, "labelLocalhost");
        QCOMPARE(note->text(),
                 QStringLiteral("Note: proxy settings have no effects for accounts on localhost"));
        // The account starts out following the global proxy, so the note stays hidden even in the
        // rows where the other account is local.
        QVERIFY(!note->isVisible());
        radio(&page, "manualProxyRadioButton")->click();
        // The note follows the chosen button and does not wait for a host, as the host field is
        // still empty here.
        QCOMPARE(note->isVisible(), shown);
        radio(&page, "noProxyRadioButton")->click();
        // In the localhost rows the note was visible a moment ago, so this shows that leaving the
        // manual proxy hides it again.
        QVERIFY(!note->isVisible());
    }
};

// The page is made of widgets, so the tests run inside the QApplication that this macro creates.
// The moc file follows because the test class, with its Q_OBJECT, lives in this source file.
QTEST_MAIN(TestNetworkSettings)
#include "testnetworksettings.moc"
