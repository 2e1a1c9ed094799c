// The user-status page and the emoji picker in the program's own QML set-up, offscreen, over
// an account of the test server (over loopback, in the program's account list): what the page
// shows of the fetched status, what its controls send and when it closes, the emoji popup and
// its history, the clear-after box, and the error box.

#include "desktopaccountfixture.h"
#include "testutils.h"
#include "tray/user.h"
#include "tray/usermodel.h"
#include "trayhostfixture.h"
#include "traysession.h"
#include "userstatus/emoji.h"
#include "userstatus/emojimodel.h"
#include "userstatusfaults.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace ZAV;
using FakeServer::UserStatusFaults;
using TrayHostFixture::click;
using TrayHostFixture::findItem;
using TrayHostFixture::itemsNamed;

namespace {

bool isShown(QQuickItem *item)
{
    return item && item->isVisible() && item->width() > 0 && item->height() > 0;
}

} // namespace

class TestUserStatusQml : public QObject
{
    Q_OBJECT

    std::unique_ptr<DesktopAccountServer> _server;
    TraySession::Account _account;
    std::unique_ptr<TraySession::Engine> _engine;
    QQuickWindow *_window = nullptr;
    QObject *_page = nullptr;

    FakeServer::UserStatusService::Status &serverStatus()
    {
        return _server->handler().userStatus().status(_server->login());
    }

    int userStatusRequests() const
    {
        int count = 0;
        for (const auto &request : _server->handler().requestLog()) {
            if (request.path.contains(QLatin1String("/apps/user_status/")))
                ++count;
        }
        return count;
    }

    int row() const
    {
        auto *users = UserModel::instance();
        for (int row = 0; row < users->numUsers(); ++row) {
            if (users->userAt(row) == _account.user)
                return row;
        }
        return -1;
    }

    // Everything of the window, the popups in its overlay included (the overlay is a child of
    // the window's own content item).
    QQuickItem *root() const { return _window->contentItem(); }
    QQuickItem *named(const QString &name) const { return findItem(root(), name); }

    // The page for the account, in a window as tall as the tray's drawer, once the status and
    // the predefined statuses have arrived.
    bool openPage()
    {
        if (!_account.setUp(*_server))
            return false;
        _engine = std::make_unique<TraySession::Engine>();
        // As tall as the tray window's drawer.
        _window = TrayHostFixture::pageWindow(
            _engine->get(), QUrl(QStringLiteral("qrc:/qml/src/gui/UserStatusSelectorPage.qml")),
            {{QStringLiteral("userIndex"), row()}}, QSize(448, 462));
        if (!_window)
            return false;
        _page = _window->property("page").value<QObject *>();
        _window->show();
        if (!QTest::qWaitForWindowExposed(_window))
            return false;
        return QTest::qWaitFor(
                   [this] {
                       auto *list = named(QStringLiteral("predefinedStatusesList"));
                       return list && list->property("count").toInt() > 0;
                   },
                   10000)
            && QQuickTest::qWaitForPolish(_window, TestUtils::roundTripWaitMs());
    }

    QObject *model() const { return qvariant_cast<QObject *>(_page->property("model")); }

    QStringList predefinedRows() const
    {
        QStringList rows;
        for (QQuickItem *row : itemsNamed(root(), QStringLiteral("predefinedStatusButton"))) {
            rows.append(
                findItem(row, QStringLiteral("predefinedStatusEmoji"))->property("text").toString()
                + QLatin1Char(' ')
                + findItem(row, QStringLiteral("predefinedStatusText"))->property("text").toString()
                + QStringLiteral(" - ")
                + findItem(row, QStringLiteral("predefinedStatusClearAt"))
                      ->property("text")
                      .toString());
        }
        return rows;
    }

private slots:
    void initTestCase()
    {
        TraySession::setUp();
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QGuiApplication::setFont(font);
    }

    void init()
    {
        QFile::remove(QSettings().fileName());
        _server = std::make_unique<DesktopAccountServer>();
    }

    void cleanup()
    {
        _page = nullptr;
        _window = nullptr;
        _engine.reset();
        _account = {};
        TraySession::tearDownAccounts();
        _server.reset();
    }

    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    // The fetched status: an offline user shows as invisible; the emoji, the message, the
    // predefined rows with their clear-after texts; no error.
    void testShowsTheFetchedStatus()
    {
        serverStatus().status = QStringLiteral("offline");
        serverStatus().message = QStringLiteral("Gone fishing");
        serverStatus().icon = QStringLiteral("\U0001F3A3");
        QVERIFY(openPage());
        QTRY_VERIFY(named(QStringLiteral("invisibleStatusButton"))->property("checked").toBool());
        for (const char *other : {"onlineStatusButton", "awayStatusButton", "dndStatusButton"})
            QVERIFY(!named(QLatin1String(other))->property("checked").toBool());
        QCOMPARE(named(QStringLiteral("emojiButton"))->property("text").toString(),
                 QStringLiteral("\U0001F3A3"));
        QCOMPARE(named(QStringLiteral("statusMessageField"))->property("text").toString(),
                 QStringLiteral("Gone fishing"));
        QCOMPARE(predefinedRows(),
                 QStringList({QStringLiteral("\U0001F4C5 In a meeting - 1 hour"),
                              QStringLiteral("\U0001F68C On the way - 30 minutes"),
                              QStringLiteral("\U0001F3E1 Working from home - Today"),
                              QStringLiteral("\U0001F912 Off sick - Today"),
                              QStringLiteral("\U0001F334 On holiday - Don't clear")}));
        QCOMPARE(named(QStringLiteral("clearComboBoxText"))->property("text").toString(),
                 QStringLiteral("Don't clear"));
        QVERIFY(!isShown(named(QStringLiteral("userStatusErrorBox"))));
        // The two-line buttons are as tall as each other.
        QCOMPARE(named(QStringLiteral("dndStatusButton"))->height(),
                 named(QStringLiteral("invisibleStatusButton"))->height());

        // Clicking "Invisible" sends invisible, and the server's confirmation closes the page.
        QSignalSpy finished(_page, SIGNAL(finished()));
        click(named(QStringLiteral("invisibleStatusButton")));
        QVERIFY(finished.wait(10000));
        QCOMPARE(serverStatus().status, QStringLiteral("invisible"));
    }

    // A click on another online status sends it at once; a click on the checked one sends
    // nothing and leaves it checked.
    void testOnlineStatusButtons()
    {
        QVERIFY(openPage());
        QQuickItem *online = named(QStringLiteral("onlineStatusButton"));
        QQuickItem *away = named(QStringLiteral("awayStatusButton"));
        QTRY_VERIFY(online->property("checked").toBool());
        QSignalSpy finished(_page, SIGNAL(finished()));
        _server->handler().clearRequestLog();
        click(online);
        QTest::qWait(100);
        QCOMPARE(userStatusRequests(), 0);
        QVERIFY(online->property("checked").toBool());
        QCOMPARE(finished.size(), 0);

        click(away);
        QVERIFY(finished.wait(10000));
        QCOMPARE(serverStatus().status, QStringLiteral("away"));
        QVERIFY(away->property("checked").toBool());
        QVERIFY(!online->property("checked").toBool());
    }

    // The emoji popup: the history first (empty on a fresh profile), the tabs, and a pick
    // that changes the emoji button only, closes the popup and goes into the history.
    void testEmojiPopup()
    {
        QVERIFY(openPage());
        QQuickItem *button = named(QStringLiteral("emojiButton"));
        QObject *popup = _window->findChild<QObject *>(QStringLiteral("emojiPopup"));
        QVERIFY(popup);
        click(button);
        QTRY_VERIFY(popup->property("opened").toBool());
        QQuickItem *grid = named(QStringLiteral("emojiGrid"));
        QCOMPARE(grid->property("count").toInt(), 0);
        QVERIFY(isShown(named(QStringLiteral("emojiPlaceholder"))));
        QCOMPARE(named(QStringLiteral("emojiPlaceholder"))->property("text").toString(),
                 QStringLiteral("No recent emojis"));
        // All nine tabs, once the bar has its width.
        QTRY_COMPARE(itemsNamed(root(), QStringLiteral("emojiCategory_flags")).size(), 1);

        click(named(QStringLiteral("emojiCategory_food")));
        QTRY_COMPARE(grid->property("count").toInt(), 85);
        QVERIFY(!isShown(named(QStringLiteral("emojiPlaceholder"))));
        QVERIFY(QQuickTest::qWaitForPolish(_window, TestUtils::roundTripWaitMs()));
        QQuickItem *cell = nullptr;
        for (QQuickItem *candidate : itemsNamed(root(), QStringLiteral("emojiCell"))) {
            if (isShown(candidate)
                && (!cell || candidate->y() < cell->y()
                    || (candidate->y() == cell->y() && candidate->x() < cell->x())))
                cell = candidate;
        }
        QVERIFY(cell);
        _server->handler().clearRequestLog();
        click(cell);
        QTRY_VERIFY(!popup->property("opened").toBool());
        QCOMPARE(button->property("text").toString(), QStringLiteral("\U0001F347")); // grapes
        QCOMPARE(model()->property("userStatusEmoji").toString(), QStringLiteral("\U0001F347"));
        QTest::qWait(100);
        QCOMPARE(userStatusRequests(), 0);

        // The pick is the history's first entry, for this picker and the next.
        EmojiModel history;
        QCOMPARE(history.history().size(), 1);
        QCOMPARE(history.history().first().value<Emoji>().shortname, QStringLiteral(":grapes:"));
        click(button);
        QTRY_VERIFY(popup->property("opened").toBool());
        click(named(QStringLiteral("emojiCategory_history")));
        QTRY_COMPARE(grid->property("count").toInt(), 1);
    }

    // A typed message reaches the model when editing ends; "Set status message" sends it with
    // the emoji and the clear-after choice, whose box shows the model's own text.
    void testSetStatusMessage()
    {
        QVERIFY(openPage());
        QQuickItem *field = named(QStringLiteral("statusMessageField"));
        click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        for (const char key : QByteArrayLiteral("Deep work"))
            QTest::keyClick(_window, key);
        QCOMPARE(model()->property("userStatusMessage").toString(), QString());

        QQuickItem *box = named(QStringLiteral("clearAfterBox"));
        click(box);
        QObject *popup = qvariant_cast<QObject *>(box->property("popup"));
        QTRY_VERIFY(popup->property("opened").toBool());
        QVERIFY(QQuickTest::qWaitForPolish(_window, TestUtils::roundTripWaitMs()));
        const auto entries = itemsNamed(root(), QStringLiteral("clearComboBoxEntry"));
        QCOMPARE(entries.size(), 6);
        QCOMPARE(qvariant_cast<QQuickItem *>(entries.at(1)->property("contentItem"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("30 minutes"));
        click(entries.at(1)); // "30 minutes"
        QTRY_VERIFY(!popup->property("opened").toBool());
        QCOMPARE(named(QStringLiteral("clearComboBoxText"))->property("text").toString(),
                 QStringLiteral("30 minutes"));
        QCOMPARE(model()->property("userStatusMessage").toString(), QStringLiteral("Deep work"));

        QSignalSpy finished(_page, SIGNAL(finished()));
        click(named(QStringLiteral("setStatusButton")));
        QVERIFY(finished.wait(10000));
        QCOMPARE(serverStatus().message, QStringLiteral("Deep work"));
        QCOMPARE(serverStatus().icon, QStringLiteral("\U0001F600"));
        QVERIFY(serverStatus().clearAt.toInteger() > QDateTime::currentSecsSinceEpoch() + 1700);
    }

    // A predefined row fills the message in and sends nothing; "Clear status message" clears
    // the server's; "Cancel" sends nothing and closes the page.
    void testPredefinedClearAndCancel()
    {
        serverStatus().message = QStringLiteral("Old news");
        QVERIFY(openPage());
        _server->handler().clearRequestLog();
        click(itemsNamed(root(), QStringLiteral("predefinedStatusButton")).at(0));
        QCOMPARE(named(QStringLiteral("statusMessageField"))->property("text").toString(),
                 QStringLiteral("In a meeting"));
        QCOMPARE(named(QStringLiteral("emojiButton"))->property("text").toString(),
                 QStringLiteral("\U0001F4C5"));
        QCOMPARE(named(QStringLiteral("clearComboBoxText"))->property("text").toString(),
                 QStringLiteral("1 hour"));
        QTest::qWait(100);
        QCOMPARE(userStatusRequests(), 0);

        QSignalSpy finished(_page, SIGNAL(finished()));
        click(named(QStringLiteral("cancelButton")));
        QCOMPARE(finished.size(), 1);
        QTest::qWait(100);
        QCOMPARE(userStatusRequests(), 0);
        QCOMPARE(serverStatus().message, QStringLiteral("Old news"));

        click(named(QStringLiteral("clearStatusButton")));
        QVERIFY(finished.wait(10000));
        QCOMPARE(serverStatus().message, QString());
    }

    // A failure shows in the error box, after "Error: ".
    void testErrorBox()
    {
        _server->handler().inject(UserStatusFaults::refusal(UserStatusFaults::Call::FetchStatus));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error: ")));
        QVERIFY(openPage());
        QQuickItem *box = named(QStringLiteral("userStatusErrorBox"));
        QTRY_VERIFY(isShown(box));
        QCOMPARE(box->property("text").toString(),
                 QStringLiteral(
                     "Error: Could not fetch status. Make sure you are connected to the server."));
    }
};

QTEST_MAIN(TestUserStatusQml)
#include "testuserstatusqml.moc"
