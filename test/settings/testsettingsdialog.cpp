// The settings window with the real account manager: its tool bar and pages for no, one and two
// accounts, pages that follow accounts added and removed while it is open, the entry of an
// account (its two-line text, its avatar, its name), the colours of the tool bar, the geometry
// it keeps; and the window as the GUI object opens it from the tray, with the log window, the
// folder and the tray window it hands the user to. The account pages are stand-ins with the
// account page's signals.
#include "accounts/accountmanager.h"
#include "app/programmakers.h"
#include "config/configfile.h"
#include "config/theme.h"
#include "desktop/systray.h"
#include "desktop/tesselgui.h"
#include "desktopaccountfixture.h"
#include "folderfixture.h"
#include "folders/folderman.h"
#include "qmlstandin.h"
#include "screenshots.h"
#include "settings/generalsettings.h"
#include "settings/logbrowser.h"
#include "settings/networksettings.h"
#include "settings/settingsdialog.h"
#include "testutils.h"
#include "tray/usermodel.h"
#include "urlrecorder.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using ZAV::Account;
using ZAV::AccountManager;
using ZAV::AccountPtr;
using ZAV::AccountState;
using ZAV::AccountStatePtr;
using ZAV::SettingsDialog;

// An account's page as the settings window sees one: the account page's signals and its style
// slot. The window marks it with its account state.
class StandInAccountPage : public QWidget
{
    Q_OBJECT

public:
    StandInAccountPage(AccountState *state, QWidget *parent)
        : QWidget(parent)
        , accountState(state)
    { }

    ZAV::AccountState *accountState;
    int styleChanges = 0;

public slots:
    void slotStyleChanged() { ++styleChanges; }

signals:
    void folderChanged();
    void openFolderAlias(const QString &alias);
    void showIssuesList(ZAV::AccountState *account);
};

namespace {

AccountStatePtr addAccountAt(const QString &url, const QString &user = QStringLiteral("anna"))
{
    AccountPtr account = AccountManager::createAccount();
    account->setUrl(QUrl(url));
    account->setDavUser(user);
    return AccountManager::instance()->addAccount(account);
}

QToolBar *toolBar(SettingsDialog &dialog)
{
    return dialog.findChild<QToolBar *>();
}

// The tool bar from left to right: each entry's text, "|" for the gap.
QStringList entries(SettingsDialog &dialog)
{
    QStringList texts;
    for (const QAction *action : toolBar(dialog)->actions())
        texts.append(action->text().isEmpty() ? QStringLiteral("|") : action->text());
    return texts;
}

QAction *entry(SettingsDialog &dialog, const QString &text)
{
    for (QAction *action : toolBar(dialog)->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QImage iconImage(const QIcon &icon, QIcon::State state = QIcon::Off)
{
    return icon.pixmap(QSize(32, 32), QIcon::Normal, state)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// The first page of the dialog's first round of events.
void settle()
{
    QTest::qWait(20);
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir _qmlDir;

private slots:
    void initTestCase()
    {
        SettingsDialog::setAccountPageFactory([](AccountState *state, QWidget *parent) {
            return new StandInAccountPage(state, parent);
        });
        ZAV::Systray::setQmlFileForTesting(
            QStringLiteral("tray/MainWindow.qml"),
            writeQmlStandIn(
                _qmlDir, QStringLiteral("MainWindow.qml"),
                "import QtQuick\nimport QtQuick.Window\nWindow { width: 300; height: 400 }\n"));
    }

    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    void cleanup()
    {
        removeAllAccounts();
        QSettings(ZAV::ConfigFile().configFile(), QSettings::IniFormat)
            .remove(QStringLiteral("Settings"));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    void testToolbarAndFirstPage_data()
    {
        QTest::addColumn<QStringList>("hosts");
        QTest::newRow("no account") << QStringList();
        QTest::newRow("one account") << QStringList{"a.example.invalid"};
        QTest::newRow("two accounts") << QStringList{"a.example.invalid", "b.example.invalid"};
    }

    // Accounts stand left, the one added last leftmost, then the gap, General and Network; the
    // leftmost account's page is shown. Without accounts the first entry is the gap, which
    // switches nothing: General, the first page made, stays.
    void testToolbarAndFirstPage()
    {
        QFETCH(QStringList, hosts);
        QStringList names;
        for (const QString &host : hosts)
            names.prepend(
                addAccountAt(QStringLiteral("https://") + host)->account()->displayName());

        SettingsDialog dialog(nullptr);
        settle();
        QCOMPARE(dialog.objectName(), QStringLiteral("Settings"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Brennic Drive 設定"));
        QCOMPARE(entries(dialog), (names + QStringList{"|", "General", "Network"}));
        for (const QString &name : names + QStringList{"General", "Network"}) {
            auto *button = dialog.findChild<QToolButton *>(
                QStringLiteral("settingsdialog_toolbutton_") + name);
            QVERIFY2(button, qPrintable(name));
            QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        }
        QCOMPARE(toolBar(dialog)->iconSize(), QSize(32, 32));
        QCOMPARE(dialog.findChild<QStackedWidget *>(QStringLiteral("stack"))->count(),
                 2 + names.size());
        if (names.isEmpty()) {
            QVERIFY(qobject_cast<ZAV::GeneralSettings *>(dialog.currentPage()));
        } else {
            QCOMPARE(dialog.currentPage()->objectName(),
                     QStringLiteral("accountSettings_") + names.first());
            QVERIFY(entry(dialog, names.first())->isChecked());
        }

        entry(dialog, QStringLiteral("Network"))->trigger();
        QVERIFY(qobject_cast<ZAV::NetworkSettings *>(dialog.currentPage()));
        QVERIFY(!radioIsVisible(dialog.currentPage()));
        entry(dialog, QStringLiteral("General"))->trigger();
        QVERIFY(qobject_cast<ZAV::GeneralSettings *>(dialog.currentPage()));
    }

    // Added while open: a new leftmost entry and its page, shown at once. Removed: the entry
    // goes, the next leftmost page shows when the removed one was shown, and the page is
    // deleted later; the last one gone, the window hides itself.
    void testFollowsTheAccountManager()
    {
        const AccountStatePtr a = addAccountAt(QStringLiteral("https://a.example.invalid"));
        SettingsDialog dialog(nullptr);
        dialog.show();
        settle();
        QSignalSpy pageChanges(&dialog, &SettingsDialog::currentPageChanged);

        const AccountStatePtr b = addAccountAt(QStringLiteral("https://b.example.invalid"));
        const QString nameA = a->account()->displayName();
        const QString nameB = b->account()->displayName();
        QCOMPARE(entries(dialog), (QStringList{nameB, nameA, "|", "General", "Network"}));
        QCOMPARE(dialog.currentPage()->property("accountState").value<AccountState *>(), b.data());
        QVERIFY(!pageChanges.isEmpty());

        QPointer<QWidget> pageB = dialog.currentPage();
        AccountManager::instance()->deleteAccount(b.data());
        QCOMPARE(entries(dialog), (QStringList{nameA, "|", "General", "Network"}));
        QCOMPARE(dialog.currentPage()->property("accountState").value<AccountState *>(), a.data());
        QTRY_VERIFY(!pageB);
        QVERIFY(dialog.isVisible());

        // A page that is not shown goes without a switch.
        const AccountStatePtr c = addAccountAt(QStringLiteral("https://c.example.invalid"));
        entry(dialog, QStringLiteral("Network"))->trigger();
        AccountManager::instance()->deleteAccount(c.data());
        QVERIFY(qobject_cast<ZAV::NetworkSettings *>(dialog.currentPage()));

        AccountManager::instance()->deleteAccount(a.data());
        QCOMPARE(entries(dialog), (QStringList{"|", "General", "Network"}));
        QVERIFY(!dialog.isVisible());
    }

    void testAccountIconText_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::newRow("port 8443") << "https://cloud.example:8443"
                                   << "cloud.example:8443";
        QTest::newRow("port 80") << "http://cloud.example:80"
                                 << "cloud.example";
        QTest::newRow("port 443") << "https://cloud.example:443/sub"
                                  << "cloud.example";
        QTest::newRow("no port") << "https://cloud.example/sub"
                                 << "cloud.example";
        QTest::newRow("port 8080") << "http://cloud.example:8080"
                                   << "cloud.example:8080";
        QTest::newRow("international name") << "https://xn--bcher-kva.de"
                                            << "bücher.de";
    }

    void testAccountIconText()
    {
        QFETCH(QString, url);
        QFETCH(QString, host);
        AccountPtr account = Account::create();
        account->setUrl(QUrl(url));
        account->setDavUser(QStringLiteral("anna"));
        QCOMPARE(SettingsDialog::accountIconText(account.data(), 0),
                 QStringLiteral("anna\n") + host);
        account->setDavDisplayName(QStringLiteral("Anna Example"));
        QCOMPARE(SettingsDialog::accountIconText(account.data(), 0),
                 QStringLiteral("Anna Example\n") + host);
    }

    // Both lines are cut to the width: the host in its middle, the user at its end.
    void testAccountIconTextElided()
    {
        AccountPtr account = Account::create();
        account->setUrl(
            QUrl(QStringLiteral("https://files.a-rather-long-company-name.example:8443")));
        account->setDavUser(QStringLiteral("anna.marie.longname"));
        const QFontMetrics metrics(QApplication::font());
        const int width = metrics.horizontalAdvance(QStringLiteral("files.a-rather"));
        const QStringList lines
            = SettingsDialog::accountIconText(account.data(), width).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith(QLatin1String("anna")));
        QVERIFY(lines.at(0).endsWith(QChar(0x2026)));
        QVERIFY(lines.at(1).startsWith(QLatin1String("files")));
        QVERIFY(lines.at(1).endsWith(QLatin1String("8443")));
        QVERIFY(lines.at(1).contains(QChar(0x2026)));
        for (const QString &line : lines)
            QVERIFY(metrics.horizontalAdvance(line) <= width);
    }

    // The entry of an account in a dialog: its tool tip and icon text, its name and avatar
    // following the account.
    void testAccountEntryFollowsTheAccount()
    {
        const AccountStatePtr state
            = addAccountAt(QStringLiteral("https://cloud.example.invalid:8443"));
        const AccountPtr account = state->account();
        SettingsDialog dialog(nullptr);
        settle();
        QAction *action = entry(dialog, account->displayName());
        QVERIFY(action);
        QCOMPARE(action->toolTip(), account->displayName());
        // Elided to the tool bar's proportion: the port at the end of the host survives.
        const QStringList iconLines = action->iconText().split(QLatin1Char('\n'));
        QCOMPARE(iconLines.size(), 2);
        QVERIFY2(iconLines.at(1).startsWith(QLatin1String("cloud"))
                     && iconLines.at(1).endsWith(QLatin1String(":8443")),
                 qPrintable(iconLines.at(1)));

        const QImage before = iconImage(action->icon());
        account->setAvatar(QImage());
        QCOMPARE(iconImage(action->icon()), before);

        QImage avatar(64, 64, QImage::Format_ARGB32);
        avatar.fill(QColor(200, 30, 30));
        account->setAvatar(avatar);
        const QImage round = iconImage(action->icon());
        QVERIFY(round != before);
        QCOMPARE(round.pixelColor(16, 16), QColor(200, 30, 30));
        // Round: the corners stay clear.
        QCOMPARE(round.pixelColor(0, 0).alpha(), 0);

        account->setDavDisplayName(QStringLiteral("Anna Example"));
        QCOMPARE(action->text(), account->displayName());
        QVERIFY(action->iconText().startsWith(QLatin1String("Anna Example\n")));
    }

    // A palette change re-colours the tool bar, rebuilds every entry's icon from its drawing and
    // tells the pages.
    void testStyleChange()
    {
        const AccountStatePtr state = addAccountAt(QStringLiteral("https://cloud.example.invalid"));
        SettingsDialog dialog(nullptr);
        settle();
        auto *page = qobject_cast<StandInAccountPage *>(dialog.currentPage());
        QVERIFY(page);
        QSignalSpy styleChanges(&dialog, &SettingsDialog::styleChanged);

        const QPalette dark = Screenshots::darkPalette();
        QApplication::setPalette(dark);
        QTRY_VERIFY(!styleChanges.isEmpty());
        QVERIFY(page->styleChanges > 0);
        const QString sheet = toolBar(dialog)->styleSheet();
        QVERIFY(sheet.contains(
            QStringLiteral("QToolBar { background: %1;").arg(dark.color(QPalette::Base).name())));
        QVERIFY(sheet.contains(
            QStringLiteral("border-bottom: 1px solid %1;").arg(dark.color(QPalette::Dark).name())));
        QVERIFY(sheet.contains(QStringLiteral("QToolButton:checked { background: %1; color: %2; }")
                                   .arg(dark.color(QPalette::Highlight).name(),
                                        dark.color(QPalette::HighlightedText).name())));
        for (const auto &[text, path] :
             {std::pair{QStringLiteral("General"), QStringLiteral(":/client/theme/settings.svg")},
              std::pair{QStringLiteral("Network"), QStringLiteral(":/client/theme/network.svg")},
              std::pair{state->account()->displayName(),
                        QStringLiteral(":/client/theme/account.svg")}}) {
            QAction *action = entry(dialog, text);
            QCOMPARE(action->property("iconPath").toString(), path);
            const QIcon expected = ZAV::Theme::createColorAwareIcon(path, dark);
            QCOMPARE(iconImage(action->icon()), iconImage(expected));
            auto *button = qobject_cast<QToolButton *>(toolBar(dialog)->widgetForAction(action));
            QCOMPARE(iconImage(button->icon()), iconImage(expected));
        }
        // On a dark base the unchecked drawing is the light one.
        const QImage general = iconImage(entry(dialog, QStringLiteral("General"))->icon());
        int drawn = 0;
        int light = 0;
        for (int y = 0; y < general.height(); ++y) {
            for (int x = 0; x < general.width(); ++x) {
                const QColor colour = general.pixelColor(x, y);
                if (colour.alpha() < 200)
                    continue;
                ++drawn;
                if (colour.lightness() > 128)
                    ++light;
            }
        }
        QVERIFY(drawn > 0);
        QCOMPARE(light, drawn);
    }

    // Ctrl+W and Esc keep the geometry before the window closes; the next one comes back there.
    void testGeometry_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("ctrl+w") << int(Qt::Key_W);
        QTest::newRow("escape") << int(Qt::Key_Escape);
    }

    void testGeometry()
    {
        QFETCH(int, key);
        {
            SettingsDialog dialog(nullptr);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            dialog.resize(900, 640);
            QTest::keyClick(&dialog, Qt::Key(key),
                            key == Qt::Key_W ? Qt::ControlModifier : Qt::NoModifier);
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(),
                     key == Qt::Key_W ? int(QDialog::Accepted) : int(QDialog::Rejected));
        }
        QVERIFY(QSettings(ZAV::ConfigFile().configFile(), QSettings::IniFormat)
                    .contains(QStringLiteral("Settings/geometry")));
        SettingsDialog again(nullptr);
        QCOMPARE(again.size(), QSize(900, 640));
    }

    // The window as the GUI object opens it from the tray: real, deleted when closed; its
    // shortcuts toggle the real log window; an account page hands the user to its folder and
    // to the tray window.
    void testOpenedByTheGuiObject()
    {
        FolderFixture f;
        QVERIFY(f.connectAccount());
        ZAV::FolderMan folderMan;
        AccountManager::instance()->addAccountState(f.accountStatePtr());
        ZAV::Folder *folder = folderMan.addFolder(
            f.accountState(),
            f.definition(QStringLiteral("Documents"), QStringLiteral("Documents")));
        QVERIFY(folder);
        OpenedUrls opened;

        QObject application;
        ZAV::tesselGui gui(&application);
        // The windows the program gives the GUI object.
        gui.setWindowFactory(ZAV::programWindowFactory());
        gui.createTrayWindow();
        QSignalSpy showing(&gui, &ZAV::tesselGui::isShowingSettingsDialog);
        emit ZAV::Systray::instance()->openSettings();
        QPointer<QWidget> window = gui.settingsDialog();
        auto *dialog = qobject_cast<SettingsDialog *>(window.data());
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTRY_VERIFY(!showing.isEmpty());
        settle();

        QTest::keyClick(dialog, Qt::Key_F12);
        auto *log = qobject_cast<ZAV::LogBrowser *>(gui.logBrowser());
        QVERIFY(log);
        QVERIFY(log->isVisible());
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTest::keyClick(dialog, Qt::Key_L, Qt::ControlModifier);
        QVERIFY(!log->isVisible());

        auto *page = qobject_cast<StandInAccountPage *>(dialog->currentPage());
        QVERIFY(page);
        QCOMPARE(page->accountState, f.accountState());
        emit page->openFolderAlias(folder->alias());
        QCOMPARE(opened.opened, QList<QUrl>{QUrl::fromLocalFile(folder->path())});

        dialog->close();
        QTRY_VERIFY(!window);
        gui.slotShutdown();
        AccountManager::instance()->deleteAccount(f.accountState());
    }

    // An account page hands the user to the tray window with that account's row current; the
    // settings window stays open. The tray's user list keeps the users it has shown for the
    // life of the program, so this runs last, with accounts that never reach a server.
    void testIssuesListOpensTheTray()
    {
        addAccountAt(QStringLiteral("https://a.example.invalid"));
        const AccountStatePtr b = addAccountAt(QStringLiteral("https://b.example.invalid"));
        QObject application;
        ZAV::tesselGui gui(&application);
        gui.setWindowFactory(ZAV::programWindowFactory());
        gui.createTrayWindow();
        emit ZAV::Systray::instance()->openSettings();
        QPointer<QWidget> window = gui.settingsDialog();
        auto *dialog = qobject_cast<SettingsDialog *>(window.data());
        QVERIFY(dialog);
        settle();
        auto *page = qobject_cast<StandInAccountPage *>(dialog->currentPage());
        QVERIFY(page);
        QCOMPARE(page->accountState, b.data());

        ZAV::UserModel *users = ZAV::UserModel::instance();
        users->setCurrentUserId(
            users->indexOfAccountState(AccountManager::instance()->accounts().constFirst().data()));
        QVERIFY(users->currentUserId() != users->indexOfAccountState(b.data()));
        emit page->showIssuesList(b.data());
        QCOMPARE(users->currentUserId(), users->indexOfAccountState(b.data()));
        QTRY_VERIFY(ZAV::Systray::instance()->isOpen());
        QVERIFY(dialog->isVisible());
        ZAV::Systray::instance()->hideWindow();

        dialog->close();
        QTRY_VERIFY(!window);
        gui.slotShutdown();
    }

private:
    static bool radioIsVisible(QWidget *page)
    {
        auto *global = page->findChild<QWidget *>(QStringLiteral("globalProxySettingsRadioButton"));
        return global && global->isVisibleTo(page);
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "testsettingsdialog.moc"
