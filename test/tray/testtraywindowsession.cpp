// The tray window as the tray host makes it (its own engine, MainWindow.qml, the current user's
// activity model), offscreen, over the program's own account list, apps list and tray users:
// accounts of the test server over loopback, a real sync folder, the navigation apps the server
// lists. Clicks go to named objects: the header, the account menu and its lines' menus (switch,
// log out and in, remove), the apps and folders buttons, and a chat row's reply field, whose
// reply the server stores or refuses. Under a window system (test/xvfb-session.sh, OpenGL) the
// steps are pictured too, in the palette TAVREL_SCREENSHOT_PALETTE names, into
// TAVREL_SCREENSHOT_DIR, with a few pixels checked: the header in the account's colour from the
// server's theming, a refused reply's note on the error colour.

#include "accounts/accountapp.h"
#include "accounts/accountmanager.h"
#include "config/theme.h"
#include "creds/webflowcredentialsdialog.h"
#include "desktop/systray.h"
#include "desktopaccountfixture.h"
#include "folders/folderman.h"
#include "modalbuttonpress.h"
#include "screenshots.h"
#include "tray/activity.h"
#include "tray/user.h"
#include "tray/userappsmodel.h"
#include "tray/usermodel.h"
#include "trayhostfixture.h"
#include "trayqmlfixture.h"
#include "traysession.h"
#include "urlrecorder.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace ZAV;
using TrayHostFixture::findItem;

namespace {

QJsonObject app(const QString &id, const QString &name)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("href"), QStringLiteral("/apps/%1/").arg(id)},
                       {QStringLiteral("icon"), QStringLiteral("/apps/%1/img/app.svg").arg(id)},
                       {QStringLiteral("order"), 1}};
}

bool clickItem(QQuickItem *target)
{
    if (!target || !target->isVisible() || !target->window())
        return false;
    TrayHostFixture::click(target);
    return true;
}

} // namespace

class TestTrayWindowSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<DesktopAccountServer> _server;
    std::unique_ptr<DesktopAccountServer> _otherServer;
    TraySession::Account _account;
    TraySession::Account _otherAccount;
    std::unique_ptr<TraySession::Engine> _engine;
    QQuickWindow *_window = nullptr;
    UrlRecorder _opened;
    bool _pictures = false;
    QString _paletteName;

    // The window as it is now, saved; a null picture when there is no window system to draw on.
    QImage shoot(const QString &step)
    {
        if (!_pictures)
            return {};
        // What just changed is laid out in the next frame.
        QTest::qWait(50);
        const QImage shot = Screenshots::grab(_window);
        if (!Screenshots::save(shot, QStringLiteral("traysession-%1-%2").arg(step, _paletteName)))
            qWarning("Could not save the picture of %s", qPrintable(step));
        return shot;
    }

    // A header button under the pointer stands on its highlight: what it shows there (the
    // content item's area, inside the highlight's border) stands out from it.
    void checkOnHighlight(const QImage &shot, QQuickItem *button, QQuickItem *content)
    {
        if (shot.isNull())
            return;
        auto *highlight = button->property("background").value<QQuickItem *>();
        QVERIFY(highlight);
        QVERIFY2(highlight->property("lit").toBool(), "the button is not highlighted");
        const QColor ground = highlight->property("color").value<QColor>();
        const qreal scale = shot.devicePixelRatio();
        const QRectF area
            = content->mapRectToScene(QRectF(0, 0, content->width(), content->height()));
        const QRect inside
            = QRect(QPoint(qRound(area.left() * scale), qRound(area.top() * scale)),
                    QPoint(qRound(area.right() * scale) - 1, qRound(area.bottom() * scale) - 1))
                  .adjusted(3, 3, -3, -3);
        const int seen = Screenshots::pixelsStandingOut(shot, inside, ground, 80);
        QVERIFY2(seen > 20,
                 qPrintable(QStringLiteral("%1 on %2: %3 pixels stand out")
                                .arg(content->objectName(), ground.name())
                                .arg(seen)));
    }

    // The header drawn in the current user's colour.
    void checkHeader(const QImage &shot, const User *user)
    {
        if (shot.isNull())
            return;
        QQuickItem *header = item(QStringLiteral("trayWindowHeader"));
        const QPointF point
            = header->mapToScene(QPointF(header->width() * 0.6, 4)) * shot.devicePixelRatio();
        QVERIFY2(Screenshots::colourDistance(shot.pixelColor(point.toPoint()), user->headerColor())
                     <= 12,
                 qPrintable(shot.pixelColor(point.toPoint()).name()));
    }

    QQuickWindow *showTrayWindow()
    {
        _engine = std::make_unique<TraySession::Engine>();
        Systray *tray = Systray::instance();
        tray->create();
        _window = tray->trayWindow();
        if (!_window) {
            qWarning("The tray host made no window");
            return nullptr;
        }
        return bringUpTrayWindow() ? _window : nullptr;
    }

    // The window shown and active, as after a click on the tray icon: a frameless tray window
    // hides when another window (the login's) takes the focus.
    bool bringUpTrayWindow()
    {
        Systray::instance()->showWindow();
        _window->requestActivate();
        if (!QTest::qWaitForWindowExposed(_window)) {
            qWarning("The tray window was not exposed");
            return false;
        }
        if (_pictures && !QTest::qWaitForWindowActive(_window))
            qWarning("The tray window did not become active");
        return true;
    }

    QQuickItem *item(const QString &name) const { return TrayQmlFixture::item(_window, name); }
    QObject *object(const QString &name) const { return _window->findChild<QObject *>(name); }
    QObject *accountMenu() const { return object(QStringLiteral("accountMenu")); }

    bool openAccountMenu()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!clickItem(item(QStringLiteral("currentAccountHeaderButton"))))
            return false;
        return QTest::qWaitFor([&] { return accountMenu()->property("opened").toBool(); }, 3000);
    }

    // The line's own menu opened, on the line of that row.
    QQuickItem *openLineMenu(int row)
    {
        if (!openAccountMenu())
            return nullptr;
        QQuickItem *line = item(QStringLiteral("userLine%1").arg(row));
        if (!line || !clickItem(line->findChild<QQuickItem *>(QStringLiteral("userMoreButton"))))
            return nullptr;
        auto *menu = line->findChild<QObject *>(QStringLiteral("userMoreButtonMenu"));
        if (!QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 3000))
            return nullptr;
        return line;
    }

    static WebFlowCredentialsDialog *loginDialog()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<WebFlowCredentialsDialog *>(widget))
                return dialog;
        }
        return nullptr;
    }

    bool addSecondAccount()
    {
        _otherServer = std::make_unique<DesktopAccountServer>();
        const int current = UserModel::instance()->currentUserId();
        if (!_otherAccount.setUp(*_otherServer))
            return false;
        _otherAccount.user->setNotificationRefreshInterval(std::chrono::hours(1));
        // The first account stays the current one.
        UserModel::instance()->setCurrentUserId(current);
        return true;
    }

private slots:
    void initTestCase()
    {
        TraySession::setUp();
        _pictures = QGuiApplication::platformName() == QLatin1String("xcb");
        _paletteName = qEnvironmentVariable("TAVREL_SCREENSHOT_PALETTE", QStringLiteral("light"));
        if (_pictures) {
            const bool dark = _paletteName == QLatin1String("dark");
            QGuiApplication::setPalette(dark ? Screenshots::darkPalette()
                                             : Screenshots::lightPalette());
            QCOMPARE(Theme::instance()->darkMode(), dark);
        }
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QGuiApplication::setFont(font);
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &_opened, "open");
    }

    void init()
    {
        // A script error in the window's own files is a fault, not noise.
        QTest::failOnWarning(
            QRegularExpression(QStringLiteral("qrc:/qml/.*Error|invalid context")));
        _server = std::make_unique<DesktopAccountServer>();
        _server->handler().accountApps().setNavigationApps(
            QJsonArray{app("files", "Files"), app("calendar", "Calendar")});
        QVERIFY(_account.setUp(*_server));
        _account.user->setNotificationRefreshInterval(std::chrono::hours(1));
        _opened.opened.clear();
    }

    void cleanup()
    {
        Systray::instance()->hideWindow();
        _engine.reset();
        _window = nullptr;
        _account = {};
        _otherAccount = {};
        TraySession::tearDownAccounts();
        _server.reset();
        _otherServer.reset();
    }

    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        waitForAccountsMadeToGo();
    }

    // The header names the current account; a second account brings the server under the
    // name and a line of its own in the account menu; choosing it makes it current, and the
    // window's activity list follows it.
    void testHeaderAndSwitch()
    {
        QVERIFY(showTrayWindow());
        User *first = _account.user;
        QCOMPARE(item(QStringLiteral("currentAccountUser"))->property("text").toString(),
                 first->name());
        QVERIFY(!item(QStringLiteral("currentAccountServer"))->isVisible());
        QCOMPARE(_engine->get()->rootContext()->contextProperty("activityModel").value<QObject *>(),
                 first->getActivityModel());
        checkHeader(shoot(QStringLiteral("window")), first);

        QVERIFY(addSecondAccount());
        User *second = _otherAccount.user;
        QTRY_VERIFY(item(QStringLiteral("currentAccountServer"))->isVisible());
        QCOMPARE(item(QStringLiteral("currentAccountServer"))->property("text").toString(),
                 first->server());

        QVERIFY(openAccountMenu());
        QQuickItem *line1 = item(QStringLiteral("userLine1"));
        QVERIFY(line1);
        QCOMPARE(line1->findChild<QQuickItem *>(QStringLiteral("accountServer"))
                     ->property("text")
                     .toString(),
                 second->server());
        const QImage menuShot = shoot(QStringLiteral("accountmenu"));
        checkOnHighlight(menuShot, item(QStringLiteral("currentAccountHeaderButton")),
                         item(QStringLiteral("currentAccountUser")));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(clickItem(line1));
        QCOMPARE(UserModel::instance()->currentUser(), second);
        QCOMPARE(UserModel::instance()->currentUserId(), 1);
        QTRY_VERIFY(!accountMenu()->property("visible").toBool());
        QCOMPARE(item(QStringLiteral("currentAccountUser"))->property("text").toString(),
                 second->name());
        QCOMPARE(item(QStringLiteral("currentAccountServer"))->property("text").toString(),
                 second->server());
        QCOMPARE(_engine->get()->rootContext()->contextProperty("activityModel").value<QObject *>(),
                 second->getActivityModel());
    }

    // An account line's menu logs the account out and, next time, in again; removing it
    // asks first and then the account is gone from the program.
    void testLogOutInAndRemove()
    {
        QVERIFY(addSecondAccount());
        QVERIFY(showTrayWindow());
        const AccountStatePtr other = _otherAccount.state;

        QQuickItem *line = openLineMenu(1);
        QVERIFY(line);
        auto *logInOut = line->findChild<QQuickItem *>(QStringLiteral("logInOutButton"));
        QCOMPARE(logInOut->property("text").toString(), QStringLiteral("Log out"));
        QVERIFY(clickItem(logInOut));
        QTRY_COMPARE(other->state(), AccountState::SignedOut);
        QTRY_VERIFY(!accountMenu()->property("visible").toBool());

        line = openLineMenu(1);
        QVERIFY(line);
        logInOut = line->findChild<QQuickItem *>(QStringLiteral("logInOutButton"));
        QTRY_COMPARE(logInOut->property("text").toString(), QStringLiteral("Log in"));
        QVERIFY(!line->findChild<QQuickItem *>(QStringLiteral("setStatusButton"))->isVisible());
        // Logging in again asks for the credentials the log-out forgot: the server's login page
        // opens in the browser.
        _opened.opened.clear();
        QVERIFY(clickItem(logInOut));
        QTRY_VERIFY(other->state() != AccountState::SignedOut);
        QTRY_VERIFY(!_opened.opened.isEmpty());
        QCOMPARE(_opened.opened.constFirst().port(), _otherServer->url().port());
        QTRY_VERIFY(!accountMenu()->property("visible").toBool());
        // The login's own dialog waits for the browser; the person gives up on it.
        WebFlowCredentialsDialog *login = nullptr;
        QTRY_VERIFY((login = loginDialog()) && login->isVisible());
        login->close();
        QTRY_VERIFY(!loginDialog());

        QVERIFY(bringUpTrayWindow());
        line = openLineMenu(1);
        QVERIFY(line);
        {
            ModalButtonPress press(QStringLiteral("removeConnectionButton"));
            QVERIFY(
                clickItem(line->findChild<QQuickItem *>(QStringLiteral("removeAccountButton"))));
            QTRY_COMPARE(press.answered, 1);
        }
        QTRY_VERIFY(!AccountManager::instance()->accounts().contains(other));
        QTRY_COMPARE(UserModel::instance()->numUsers(), 1);
        QTRY_VERIFY(!item(QStringLiteral("currentAccountServer"))->isVisible());
    }

    // The apps button lists the server's navigation apps and opens the one chosen; the folders
    // button opens the account's sync folder.
    void testAppsAndFolders()
    {
        QTemporaryDir dir;
        FolderMan folderMan;
        folderMan.setSyncEnabled(false);
        QVERIFY(TraySession::addFolder(folderMan, _account.state,
                                       dir.filePath(QStringLiteral("Sync"))));
        QTRY_VERIFY(_account.user->hasLocalFolder());
        QTRY_COMPARE(UserAppsModel::instance()->rowCount(), 2);

        QVERIFY(showTrayWindow());
        QQuickItem *folders = item(QStringLiteral("openLocalFolderButton"));
        QTRY_VERIFY(folders->isVisible());
        QVERIFY(clickItem(folders));
        QCOMPARE(
            _opened.opened,
            QList<QUrl>{QUrl::fromLocalFile(folderMan.folder(QStringLiteral("sync"))->path())});

        _opened.opened.clear();
        QVERIFY(clickItem(item(QStringLiteral("trayWindowAppsButton"))));
        QObject *menu = object(QStringLiteral("appsMenu"));
        QTRY_VERIFY(menu->property("opened").toBool());
        // The list may be rebuilt as the window opens (the server's apps are fetched again).
        QQuickItem *calendar = nullptr;
        QTRY_VERIFY((calendar = item(QStringLiteral("appEntry1")))
                    && calendar->property("text").toString() == QLatin1String("Calendar"));
        const QImage menuShot = shoot(QStringLiteral("appsmenu"));
        QQuickItem *apps = item(QStringLiteral("trayWindowAppsButton"));
        checkOnHighlight(menuShot, apps, apps);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(clickItem(calendar));
        QCOMPARE(_opened.opened,
                 QList<QUrl>{_account.state->findApp(QStringLiteral("calendar"))->url()});
        QTRY_VERIFY(!menu->property("visible").toBool());
    }

    // A chat row of the current user in the window: the reply the server stores shows as
    // sent; one it refuses shows as failed, with the field and the text offered again.
    void testChatReply_data()
    {
        QTest::addColumn<bool>("roomExists");
        QTest::newRow("stored") << true;
        QTest::newRow("refused") << false;
    }

    void testChatReply()
    {
        QFETCH(bool, roomExists);
        if (roomExists)
            _server->handler().chat().addRoom(QStringLiteral("abc"));
        const Activity chat
            = TraySession::chatNotification(7, _account.state->account()->displayName(),
                                            QStringLiteral("abc"), QStringLiteral("42"));
        _account.user->getActivityModel()->addNotificationToActivityList(chat);

        QVERIFY(showTrayWindow());
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findItem(_window->contentItem(), QStringLiteral("activityItem"),
                                    [](QQuickItem *candidate) {
                                        return candidate->property("isChatActivity").toBool();
                                    })));
        QVERIFY(clickItem(findItem(row, QStringLiteral("activityActionButton0"))));
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = findItem(row, QStringLiteral("talkReplyTextField")))
                    && field->isVisible());
        // Typing into the field is the activity list's own test.
        const QString text = QStringLiteral("At three");
        field->setProperty("text", text);
        QSignalSpy failed(_account.user.data(), &User::replyMessageFailed);
        QVERIFY(clickItem(findItem(row, QStringLiteral("sendReplyMessageButton"))));

        QQuickItem *failedLabel = findItem(row, QStringLiteral("talkReplyFailedLabel"));
        QQuickItem *sentLabel = findItem(row, QStringLiteral("talkReplyMessageSentLabel"));
        if (roomExists) {
            QTRY_COMPARE(sentLabel->property("text").toString(), text);
            QVERIFY(sentLabel->isVisible());
            // The reply stands right of the message it answers, not over it.
            QQuickItem *message = findItem(row, QStringLiteral("activityInfoLabel"));
            QVERIFY(message && message->isVisible());
            QTRY_VERIFY(
                sentLabel->mapToScene(QPointF(0, 0)).x()
                >= message->mapToScene(QPointF(message->property("contentWidth").toReal(), 0)).x());
            QCOMPARE(_server->handler().chat().messages(QStringLiteral("abc")).size(), 1);
            QVERIFY(!failedLabel->isVisible());
            QCOMPARE(failed.size(), 0);
            shoot(QStringLiteral("replysent"));
        } else {
            QTRY_VERIFY(failedLabel->isVisible());
            QCOMPARE(failed.size(), 1);
            QVERIFY(!sentLabel->isVisible());
            field = findItem(row, QStringLiteral("talkReplyTextField"));
            QVERIFY(field && field->isVisible());
            QCOMPARE(field->property("text").toString(), text);
            QCOMPARE(_account.user->getActivityModel()
                         ->index(0)
                         .data(ActivityListModel::TalkNotificationMessageSentRole)
                         .toString(),
                     QString());
            const QImage shot = shoot(QStringLiteral("replyfailed"));
            if (!shot.isNull()) {
                const QColor error = failedLabel->property("background")
                                         .value<QQuickItem *>()
                                         ->property("color")
                                         .value<QColor>();
                QVERIFY(Screenshots::pixelsNear(shot, failedLabel, error, 30)
                        > failedLabel->width() * failedLabel->height() / 2);
            }
        }
    }
};

QTEST_MAIN(TestTrayWindowSession)
#include "testtraywindowsession.moc"
