// The account page built for a real account state on the test server in process, with a real
// folder manager: the status line for every state of the account, the quota with the server's
// special values, the notice about folders left out for their size with its links and
// buttons, the bar that applies the check boxes, what opens when the page is shown, the hand
// over the parts of a folder row that open something, signing out and in, and the style.
#include "accounts/connectionvalidator.h"
#include "config/configfile.h"
#include "ocsenvelope.h"
#include "settings/accountsettings.h"
#include "settings/folderstatusdelegate.h"
#include "settings/folderstatusmodel.h"
#include "settings/folderstatusview.h"
#include "settings/messagebar.h"
#include "settingsfixture.h"
#include "utility.h"

#include <QHoverEvent>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace ZAV;
using Model = FolderStatusModel;

namespace {

// A button of the bar takes its size when the layout after the opening animation has run: only
// then does a click at its centre reach it (a stalled animation jumps from closed to open).
bool waitUntilClickable(QWidget *button)
{
    return QTest::qWaitFor([button] {
        return button->isVisible() && button->height() >= button->minimumSizeHint().height()
            && !button->visibleRegion().isEmpty();
    });
}

// The page's text with the link colour the palette gives taken out.
QString withoutLinkColour(QString text)
{
    static const QRegularExpression coloured(
        QStringLiteral("<a style='color:#[0-9a-fA-F]{6};' href"));
    return text.replace(coloured, QStringLiteral("<a href"));
}

template<typename T>
T *part(QWidget &page, const char *name)
{
    return page.findChild<T *>(QLatin1String(name));
}

const QString server = QStringLiteral("<a href=\"http://tavrel.test\">http://tavrel.test</a>");

} // namespace

class TestAccountSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<ZAV::Folder::Map>("ZAV::Folder::Map"); }

    // The status line follows the account's state as the account's own handling of each
    // connection check's outcome sets it.
    void testStatusLine_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        const QString withUser = server + QStringLiteral(" as admin");
        QTest::newRow("connected")
            << int(ConnectionValidator::Connected) << QStringList() << int(AccountState::Connected)
            << QStringLiteral("Connected to %1.").arg(withUser) << false;
        QTest::newRow("disconnected")
            << int(ConnectionValidator::NotConfigured) << QStringList()
            << int(AccountState::Disconnected) << QStringLiteral("No Tavrel connection configured.")
            << false;
        QTest::newRow("unavailable")
            << int(ConnectionValidator::ServiceUnavailable) << QStringList()
            << int(AccountState::ServiceUnavailable)
            << QStringLiteral("Server %1 is temporarily unavailable.").arg(server) << false;
        QTest::newRow("redirected")
            << int(ConnectionValidator::StatusRedirect) << QStringList()
            << int(AccountState::RedirectDetected)
            << QStringLiteral("Server %1 is currently being redirected, or your connection is "
                              "behind a captive portal.")
                   .arg(server)
            << false;
        QTest::newRow("maintenance")
            << int(ConnectionValidator::MaintenanceMode) << QStringList()
            << int(AccountState::MaintenanceMode)
            << QStringLiteral("Server %1 is currently in maintenance mode.").arg(server) << false;
        // The server's texts are shown as text, not as markup.
        QTest::newRow("network error")
            << int(ConnectionValidator::Timeout)
            << QStringList{QStringLiteral("Timed out"), QStringLiteral("<a href=\"x\">here</a>")}
            << int(AccountState::NetworkError)
            << QStringLiteral("Unable to connect to Tavrel.<br>Timed out<br>&lt;a "
                              "href=&quot;x&quot;&gt;here&lt;/a&gt;")
            << true;
        QTest::newRow("configuration error")
            << int(ConnectionValidator::ServerVersionMismatch)
            << QStringList{QStringLiteral("The server is too old")}
            << int(AccountState::ConfigurationError)
            << QStringLiteral("Server configuration error: Tavrel at %1.<br>The server is too old")
                   .arg(server)
            << true;
        QTest::newRow("asking credentials")
            << int(ConnectionValidator::CredentialsWrong) << QStringList()
            << int(AccountState::AskingCredentials)
            << QStringLiteral("Connecting to %1 …").arg(withUser) << false;
        QTest::newRow("terms of service")
            << int(ConnectionValidator::NeedToSignTermsOfService) << QStringList()
            << int(AccountState::NeedToSignTermsOfService)
            << QStringLiteral("You need to accept the terms of service") << false;
        QTest::newRow("signed out") << -1 << QStringList() << int(AccountState::SignedOut)
                                    << QStringLiteral("Signed out from %1.").arg(withUser) << false;
    }

    void testStatusLine()
    {
        QFETCH(int, outcome);
        QFETCH(QStringList, errors);
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(bool, red);
        SettingsFixture s;
        QVERIFY(s.addFolder(QStringLiteral("f"), QStringLiteral("Local")));
        AccountSettings page(s.accountState());
        page.show();
        auto *list = part<FolderStatusView>(page, "_folderList");
        auto *label = part<QLabel>(page, "connectLabel");
        QTRY_VERIFY(list->isExpanded(page.model()->index(0)));

        if (outcome < 0)
            s.accountState()->signOut();
        else
            s.accountState()->slotConnectionValidatorResult(ConnectionValidator::Status(outcome),
                                                            errors);
        QCOMPARE(int(s.accountState()->state()), state);
        QCOMPARE(withoutLinkColour(label->text()), text);
        QVERIFY(part<QWidget>(page, "accountStatus")->isVisible());
        QCOMPARE(label->toolTip(), QString());
        if (red) {
            QVERIFY(label->styleSheet().contains(QStringLiteral("background-color:#bb4d4d")));
        } else {
            QCOMPARE(label->styleSheet(), QString());
        }
        // Only a connected account's rows open; leaving that state closes them.
        const bool connected = state == AccountState::Connected;
        QCOMPARE(list->itemsExpandable(), connected);
        QCOMPARE(list->isExpanded(page.model()->index(0)), connected);
    }

    // Connected to a server whose version is no longer supported: said in red.
    void testUnsupportedServerVersion()
    {
        SettingsFixture s;
        AccountSettings page(s.accountState());
        s.account()->setServerVersion(QStringLiteral("10.0.0"));
        // Already connected: the page reads the account again as on any change of its state.
        page.slotAccountStateChanged();
        const QString text = part<QLabel>(page, "connectLabel")->text();
        QVERIFY2(text.endsWith(QStringLiteral("<br>The server version 10.0.0 is unsupported! "
                                              "Proceed at your own risk.")),
                 qPrintable(text));
        // The link white as the banner's text, readable on its red.
        QVERIFY(text.contains(QStringLiteral("<a style='color:#ffffff;' href")));
    }

    // A page without an account says so and opens nothing.
    void testWithoutAccount()
    {
        SettingsFixture s;
        AccountSettings page(nullptr);
        QCOMPARE(part<QLabel>(page, "connectLabel")->text(),
                 QStringLiteral("No Tavrel connection configured."));
        QVERIFY(!part<FolderStatusView>(page, "_folderList")->itemsExpandable());
        QCOMPARE(page.sizeHint(), QSize(800, 500));
        QCOMPARE(page.objectName(), QStringLiteral("ZAV__AccountSettings"));
    }

    void testQuota_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<bool>("bar");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("percent");
        const auto inUse = [](qint64 used, qint64 total) {
            return QStringLiteral("%1 of %2 in use")
                .arg(Utility::octetsToString(used), Utility::octetsToString(total));
        };
        QTest::newRow("almost full rounds up") << qint64(1000) << qint64(999) << true << 100
                                               << inUse(999, 1000) << QStringLiteral("99.9");
        QTest::newRow("over the quota") << qint64(1000) << qint64(1500) << true << 100
                                        << inUse(1500, 1000) << QStringLiteral("150");
        QTest::newRow("half") << qint64(1) << qint64(0) << true << 0
                              << QStringLiteral("0 B of 1 B in use") << QStringLiteral("0");
        QTest::newRow("a third") << qint64(3LL << 30) << qint64(1LL << 30) << true << 33
                                 << QStringLiteral("%1 of %2 in use")
                                        .arg(Utility::octetsToString(1LL << 30),
                                             Utility::octetsToString(3LL << 30))
                                 << QStringLiteral("33.3");
        const QString none
            = QStringLiteral("Currently there is no storage usage information available.");
        QTest::newRow("no quota") << qint64(0) << qint64(0) << false << 0 << none << QString();
        QTest::newRow("unknown") << qint64(-1) << qint64(10) << false << 0 << none << QString();
        QTest::newRow("unlimited") << qint64(-3) << qint64(2048) << false << 0
                                   << QStringLiteral("2 KB in use") << QString();
        QTest::newRow("not computed")
            << qint64(-2) << qint64(5) << false << 0 << QStringLiteral("5 B in use") << QString();
    }

    void testQuota()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, used);
        QFETCH(bool, bar);
        QFETCH(int, value);
        QFETCH(QString, text);
        QFETCH(QString, percent);
        SettingsFixture s;
        AccountSettings page(s.accountState());
        page.show();
        auto *label = part<QLabel>(page, "quotaInfoLabel");
        auto *progress = part<QProgressBar>(page, "quotaProgressBar");
        page.slotUpdateQuota(total, used);
        QCOMPARE(label->text(), text);
        QCOMPARE(progress->isVisible(), bar);
        if (!bar) {
            QCOMPARE(label->toolTip(), QString());
            return;
        }
        QVERIFY(progress->isEnabled());
        QCOMPARE(progress->value(), value);
        const QString tip
            = QStringLiteral("%1 (%3%) of %2 in use. Some folders, including network "
                             "mounted or shared folders, might have different limits.")
                  .arg(Utility::octetsToString(used), Utility::octetsToString(total), percent);
        QCOMPARE(label->toolTip(), tip);
        QCOMPARE(progress->toolTip(), tip);
    }

    // The quota comes from the server while the page is shown, and only then.
    void testQuotaFromTheServer()
    {
        SettingsFixture s;
        s.handler().addRoute("GET", QRegularExpression(QStringLiteral("^/ocs/v1.php/cloud/user$")),
                             [](const FakeServer::FakeRequest &request) {
                                 const QJsonObject quota{{QStringLiteral("quota"), 4096},
                                                         {QStringLiteral("used"), 1024}};
                                 return FakeServer::OcsEnvelope::reply(
                                     request,
                                     QJsonObject{{QStringLiteral("id"), QStringLiteral("admin")},
                                                 {QStringLiteral("quota"), quota}});
                             });
        s.handler().clearRequestLog();
        AccountSettings page(s.accountState());
        QTest::qWait(200);
        QCOMPARE(s.handler().requests("GET", QStringLiteral("/ocs/v1.php/cloud/user")).size(), 0);
        page.show();
        auto *label = part<QLabel>(page, "quotaInfoLabel");
        QTRY_COMPARE(label->text(), QStringLiteral("1 KB of 4 KB in use"));
        QCOMPARE(part<QProgressBar>(page, "quotaProgressBar")->value(), 25);
    }

    // The notice about folders that were left out for their size, by what the settings say;
    // a folder the tree holds is a link, one it does not hold yet is plain text, the grown
    // ones come on a line of their own.
    void testBigFolderNotice_data()
    {
        QTest::addColumn<bool>("confirmExternal");
        QTest::addColumn<bool>("limitOn");
        QTest::addColumn<QString>("leadIn");
        QTest::newRow("big or external") << true << true
                                         << QStringLiteral("There are folders that were not "
                                                           "synchronized because they are too big "
                                                           "or external storages: ");
        QTest::newRow("external") << true << false
                                  << QStringLiteral("There are folders that were not synchronized "
                                                    "because they are external storages: ");
        QTest::newRow("big") << false << true
                             << QStringLiteral("There are folders that were not synchronized "
                                               "because they are too big: ");
    }

    void testBigFolderNotice()
    {
        QFETCH(bool, confirmExternal);
        QFETCH(bool, limitOn);
        QFETCH(QString, leadIn);
        SettingsFixture s;
        ConfigFile cfg;
        cfg.setConfirmExternalStorage(confirmExternal);
        cfg.setNewBigFolderSizeLimit(limitOn, 300);
        s.mkdirs({QStringLiteral("/big"), QStringLiteral("/huge"), QStringLiteral("/deep/er")});
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        folder->journalDb()->setSelectiveSyncList(SyncJournalDb::SelectiveSyncBlockList,
                                                  {QStringLiteral("big/")});
        folder->journalDb()->setSelectiveSyncList(
            SyncJournalDb::SelectiveSyncUndecidedList,
            {QStringLiteral("big/"), QStringLiteral("huge/"), QStringLiteral("deep/er/")});

        AccountSettings page(s.accountState());
        auto *notice = part<QLabel>(page, "selectiveSyncNotification");
        const QString grown
            = QStringLiteral("\nThere are folders that have grown in size beyond 300MB: ");
        // Before the tree has listed anything, no folder has a row to lead to.
        QCOMPARE(notice->text(),
                 leadIn + QStringLiteral("big") + grown + QStringLiteral("huge, deep/er"));
        page.show();
        // The tree opens down to the folders that wait for the user; each becomes a link.
        const QString expected = leadIn + QStringLiteral("<a href=\"big?folder=f\">big</a>") + grown
            + QStringLiteral("<a href=\"huge?folder=f\">huge</a>, <a "
                             "href=\"deep/er?folder=f\">deep/er</a>");
        QTRY_COMPARE(notice->text(), expected);
        QVERIFY(part<QWidget>(page, "bigFolderUi")->isVisible());

        // Following a link opens the tree to the folder and makes it current.
        auto *list = part<FolderStatusView>(page, "_folderList");
        list->collapse(page.model()->index(0));
        page.slotLinkActivated(QStringLiteral("huge?folder=f"));
        QVERIFY(list->isExpanded(page.model()->index(0)));
        QCOMPARE(list->currentIndex(),
                 page.model()->findIndexOfPath(folder, QStringLiteral("huge")));
        page.slotLinkActivated(QStringLiteral("nowhere?folder=f"));
        QCOMPARE(list->currentIndex(),
                 page.model()->findIndexOfPath(folder, QStringLiteral("huge")));

        // "Synchronize none": nothing waits any more, and the notice goes.
        QVERIFY(waitUntilClickable(part<QPushButton>(page, "bigFolderSyncNone")));
        QTest::mouseClick(part<QPushButton>(page, "bigFolderSyncNone"), Qt::LeftButton);
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncUndecidedList),
                 QStringList());
        QTRY_VERIFY(!part<QWidget>(page, "bigFolderUi")->isVisible());
        cfg.setConfirmExternalStorage(true);
        cfg.setNewBigFolderSizeLimit(true, 500);
    }

    // Changing a check box shows the bar with its buttons; the warning that folders will be
    // removed only for an unchecked folder of a connected account. Apply hides the bar before
    // the tree applies; cancel forgets the change.
    void testApplyBar()
    {
        SettingsFixture s;
        s.mkdirs({QStringLiteral("/A"), QStringLiteral("/B")});
        Folder *folder = s.addFolder(QStringLiteral("f"), QStringLiteral("Local"));
        AccountSettings page(s.accountState());
        page.show();
        auto *status = part<QWidget>(page, "selectiveSyncStatus");
        auto *warning = part<QLabel>(page, "selectiveSyncLabel");
        auto *apply = part<QPushButton>(page, "selectiveSyncApply");
        QVERIFY(!status->isVisible() && !apply->isEnabled());
        QTRY_VERIFY(page.model()->findIndexOfPath(folder, QStringLiteral("A")).isValid());

        // A checked box: the bar, no warning.
        page.model()->setData(page.model()->findIndexOfPath(folder, QStringLiteral("A")),
                              Qt::Checked, Qt::CheckStateRole);
        QVERIFY(status->isVisible());
        QVERIFY(apply->isEnabled());
        QVERIFY(part<QWidget>(page, "selectiveSyncButtons")->isVisible());
        QVERIFY(!warning->isVisible());
        QTRY_COMPARE(status->maximumHeight(), QWIDGETSIZE_MAX);

        page.model()->setData(page.model()->findIndexOfPath(folder, QStringLiteral("A")),
                              Qt::Unchecked, Qt::CheckStateRole);
        QVERIFY(warning->isVisible());

        QSignalSpy reset(page.model(), &QAbstractItemModel::modelReset);
        QVERIFY(waitUntilClickable(apply));
        QTest::mouseClick(apply, Qt::LeftButton);
        QVERIFY(!status->isVisible());
        QVERIFY(!warning->isVisible());
        QVERIFY(!apply->isEnabled());
        QCOMPARE(reset.count(), 1);
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncBlockList),
                 QStringList{QStringLiteral("A/")});

        // Cancel: the box goes back to what the journal says.
        QTRY_VERIFY(page.model()->findIndexOfPath(folder, QStringLiteral("B")).isValid());
        page.model()->setData(page.model()->findIndexOfPath(folder, QStringLiteral("B")),
                              Qt::Unchecked, Qt::CheckStateRole);
        // Clicked once the bar has opened to its height.
        QTRY_COMPARE(status->maximumHeight(), QWIDGETSIZE_MAX);
        QVERIFY(waitUntilClickable(part<QPushButton>(page, "selectiveSyncCancel")));
        QTest::mouseClick(part<QPushButton>(page, "selectiveSyncCancel"), Qt::LeftButton);
        QVERIFY(!status->isVisible());
        QVERIFY(!page.model()->isDirty());
        QCOMPARE(SettingsFixture::list(folder, SyncJournalDb::SelectiveSyncBlockList),
                 QStringList{QStringLiteral("A/")});

        // The tree rebuilt from elsewhere (as the end of the key set-up does) drops the change
        // not yet applied: the bar, which would apply nothing, goes with it.
        QTRY_VERIFY(page.model()->findIndexOfPath(folder, QStringLiteral("B")).isValid());
        page.model()->setData(page.model()->findIndexOfPath(folder, QStringLiteral("B")),
                              Qt::Unchecked, Qt::CheckStateRole);
        QTRY_COMPARE(status->maximumHeight(), QWIDGETSIZE_MAX);
        page.model()->resetFolders();
        QVERIFY(!page.model()->isDirty());
        QVERIFY(!status->isVisible());
        QVERIFY(!warning->isVisible());
        QVERIFY(!apply->isEnabled());

        // Signed out, an unchecked box shows the bar without the warning.
        QTRY_VERIFY(page.model()->findIndexOfPath(folder, QStringLiteral("B")).isValid());
        const QModelIndex b = page.model()->findIndexOfPath(folder, QStringLiteral("B"));
        s.accountState()->signOut();
        page.model()->setData(b, Qt::Unchecked, Qt::CheckStateRole);
        QVERIFY(status->isVisible());
        QVERIFY(!warning->isVisible());
    }

    // Shown, the page opens the folder of an account with one folder; with two it opens none.
    void testShowOpensTheOnlyFolder_data()
    {
        QTest::addColumn<int>("folders");
        QTest::addColumn<bool>("opened");
        QTest::newRow("one folder") << 1 << true;
        QTest::newRow("two folders") << 2 << false;
    }

    void testShowOpensTheOnlyFolder()
    {
        QFETCH(int, folders);
        QFETCH(bool, opened);
        SettingsFixture s;
        for (int i = 0; i < folders; ++i) {
            const QString name = QStringLiteral("F%1").arg(i);
            QVERIFY(s.addFolder(name, name, QLatin1Char('/') + name));
        }
        AccountSettings page(s.accountState());
        auto *list = part<FolderStatusView>(page, "_folderList");
        QVERIFY(!list->isExpanded(page.model()->index(0)));
        page.show();
        QCOMPARE(list->isExpanded(page.model()->index(0)), opened);
        QVERIFY(!list->isExpanded(page.model()->index(1)));
    }

    // The hand over a folder row's options button and message boxes, the arrow elsewhere.
    void testHoverCursor()
    {
        SettingsFixture s;
        s.mkdirs({QStringLiteral("/A")});
        QVERIFY(s.addFolder(QStringLiteral("f"), QStringLiteral("Local")));
        AccountSettings page(s.accountState());
        page.resize(800, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *list = part<FolderStatusView>(page, "_folderList");
        const QRect row = list->visualRect(page.model()->index(0));
        const QRect options
            = FolderStatusDelegate::folderMenuButtonArea(row, list->layoutDirection());
        const auto hoverAt = [&](const QPoint &at) {
            QCursor::setPos(list->viewport()->mapToGlobal(at));
            QHoverEvent hover(QEvent::HoverMove, at, at, at);
            QCoreApplication::sendEvent(list, &hover);
            return list->cursor().shape();
        };
        QCOMPARE(hoverAt(options.center()), Qt::PointingHandCursor);
        QCOMPARE(hoverAt(QPoint(row.left() + 5, row.top() + 5)), Qt::ArrowCursor);
        if (row.height() > FolderStatusDelegate::folderRowBaseHeight(QFont()) + 2) {
            const QRect boxes = FolderStatusDelegate::messageBoxesArea(row);
            QCOMPARE(hoverAt(boxes.center()), Qt::PointingHandCursor);
        }
        QCOMPARE(hoverAt(QPoint(5, list->viewport()->height() - 3)), Qt::ArrowCursor);
    }

    // Signing out and in again from the page.
    void testToggleSignIn()
    {
        SettingsFixture s;
        AccountSettings page(s.accountState());
        page.slotToggleSignInState();
        QVERIFY(s.accountState()->isSignedOut());
        QVERIFY(withoutLinkColour(part<QLabel>(page, "connectLabel")->text())
                    .startsWith(QStringLiteral("Signed out from")));
        page.slotToggleSignInState();
        QVERIFY(!s.accountState()->isSignedOut());
        QTRY_VERIFY(!withoutLinkColour(part<QLabel>(page, "connectLabel")->text())
                         .startsWith(QStringLiteral("Signed out from")));
    }

    // The quota bar in the palette's highlight colour; a style change re-styles and tells.
    void testStyle()
    {
        SettingsFixture s;
        AccountSettings page(s.accountState());
        QPalette palette = page.palette();
        palette.setColor(QPalette::Highlight, QColor(0x12, 0x34, 0x56));
        page.setPalette(palette);
        QSignalSpy styled(&page, &AccountSettings::styleChanged);
        page.slotStyleChanged();
        QCOMPARE(styled.count(), 1);
        QVERIFY(part<QProgressBar>(page, "quotaProgressBar")
                    ->styleSheet()
                    .contains(QStringLiteral("background-color: #123456;")));
        auto *bar = part<MessageBar>(page, "encryptionMessage");
        QVERIFY(bar && !bar->isCloseButtonVisible());
    }
};

QTEST_MAIN(TestAccountSettings)
#include "testaccountsettings.moc"
