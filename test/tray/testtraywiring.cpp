// The tray's pieces joined as the program joins them: the real tray window (offscreen) shows
// the current user's activities and asks the server for them when it opens; the users reach the
// tray for call notices and send chat replies through it. A real account on the test server
// over loopback.

#include "account/account.h"
#include "desktop/qmltyperegistration.h"
#include "desktop/systray.h"
#include "desktop/traywiring.h"
#include "desktopaccountfixture.h"
#include "folders/folderman.h"
#include "tray/activitylistmodel.h"
#include "tray/user.h"
#include "tray/usermodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace ZAV;

namespace {

// The windows of the engine's call notices.
int callNotices(const QQmlApplicationEngine &engine)
{
    int count = 0;
    for (const QQuickWindow *window : engine.findChildren<QQuickWindow *>()) {
        if (window->objectName() == QLatin1String("callNotificationDialog"))
            ++count;
    }
    return count;
}

int rowOf(const ActivityListModel &model, qint64 id)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row).data(ActivityListModel::ActivityRole).value<Activity>().id == id)
            return row;
    }
    return -1;
}

} // namespace

class TestTrayWiring : public QObject
{
    Q_OBJECT

    std::unique_ptr<DesktopAccountServer> _server;
    std::unique_ptr<FolderMan> _folderMan;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    AccountStatePtr _state;
    User *_user = nullptr;

    Systray *tray() const { return Systray::instance(); }

    // A chat app notification of the room "room" for the test's account.
    Activity roomNotification(qint64 id, const QString &objectType) const
    {
        Activity activity;
        activity.type = Activity::NotificationType;
        activity.objectType = objectType;
        activity.id = id;
        activity.subject = QStringLiteral("Ann in the room");
        activity.accountName = _state->account()->displayName();
        activity.talkNotificationData.conversationToken = QStringLiteral("room");
        return activity;
    }

private slots:
    void initTestCase()
    {
        registerQmlTypes();
        connectTrayPieces();
    }

    void init()
    {
        _server = std::make_unique<DesktopAccountServer>();
        _server->handler().mergeCapabilities(QJsonObject{
            {QStringLiteral("activity"),
             QJsonObject{{QStringLiteral("apiv2"), QJsonArray{"filters", "rich-strings"}}}}});
        const QDateTime now = QDateTime::currentDateTimeUtc();
        _server->handler().activities().setActivities(
            _server->login(),
            QJsonArray{FakeServer::ActivityService::activity(12, now,
                                                             QStringLiteral("file_changed"),
                                                             QStringLiteral("You changed a.txt")),
                       FakeServer::ActivityService::activity(11, now.addSecs(-60),
                                                             QStringLiteral("file_created"),
                                                             QStringLiteral("You created a.txt"))});
        _folderMan = std::make_unique<FolderMan>();
        // Under an id no earlier test used: the account list keeps the rows of earlier tests'
        // accounts, and finds a user by its account's id.
        static int made = 0;
        _state = _server->addAccount({}, QStringLiteral("tray-wiring-%1").arg(++made));
        QVERIFY(waitForState(_state, AccountState::Connected));
        auto *users = UserModel::instance();
        _user = users->userForAccountState(_state.data());
        QVERIFY(_user);
        users->setCurrentUserId(users->indexOfAccountState(_state.data()));
        _engine = std::make_unique<QQmlApplicationEngine>();
        tray()->setTrayEngine(_engine.get());
        tray()->create();
        QVERIFY(tray()->trayWindow());
    }

    void cleanup()
    {
        tray()->hideWindow();
        removeAllAccounts();
        _user = nullptr;
        _state.reset();
        _engine.reset();
        _folderMan.reset();
        _server.reset();
    }

    void cleanupTestCase() { waitForAccountsMadeToGo(); }

    // The window lists the current user's activity model; opening it lets the user fetch the
    // server's activities, which the window's list then shows; closed, the users know it.
    void testTrayWindowShowsTheCurrentUsersActivities()
    {
        ActivityListModel *model = _user->getActivityModel();
        QCOMPARE(tray()
                     ->trayEngine()
                     ->rootContext()
                     ->contextProperty("activityModel")
                     .value<QObject *>(),
                 model);
        QVERIFY(!User::trayWindowIsOpen());
        QVERIFY(!model->canFetchMore({}));
        auto &activities = _server->handler().activities();
        activities.clearFetches();

        tray()->showWindow();
        QVERIFY(User::trayWindowIsOpen());
        // The first page; the list may ask for the next one as it shows them.
        QTRY_VERIFY(!activities.fetches().isEmpty());
        QCOMPARE(activities.fetches().constFirst().since, QStringLiteral("0"));
        QTRY_VERIFY(rowOf(*model, 12) >= 0 && rowOf(*model, 11) >= 0);
        // The window's loader of the list and, inside it, the list's view share the name.
        auto *loader
            = tray()->trayWindow()->findChild<QQuickItem *>(QStringLiteral("activityList"));
        QVERIFY(loader);
        auto *loaded = loader->property("item").value<QQuickItem *>();
        QVERIFY(loaded);
        auto *list = loaded->findChild<QQuickItem *>(QStringLiteral("activityList"));
        QVERIFY(list);
        QTRY_COMPARE(list->property("count").toInt(), model->rowCount());

        tray()->hideWindow();
        QVERIFY(!User::trayWindowIsOpen());
        QVERIFY(!model->canFetchMore({}));
    }

    // A ringing call of the user's notifications opens the tray's call notice, once per call.
    void testCallNoticeThroughTheTray()
    {
        const Activity call = roomNotification(77, QStringLiteral("call"));
        QCOMPARE(callNotices(*_engine), 0);
        _user->slotBuildIncomingCallDialogs({call});
        QCOMPARE(callNotices(*_engine), 1);
        _user->slotBuildIncomingCallDialogs({call});
        QCOMPARE(callNotices(*_engine), 1);
    }

    // A file lock the server refused is told in the tray window's error dialog.
    void testLockErrorInTheTrayWindow()
    {
        emit _state->account()->lockFileError(QStringLiteral("report.txt is locked by Ann"));
        QObject *dialog = nullptr;
        QTRY_VERIFY((dialog = tray()->trayWindow()->findChild<QObject *>(
                         QStringLiteral("errorMessageDialog"))));
        QCOMPARE(dialog->property("text").toString(),
                 QStringLiteral("report.txt is locked by Ann"));
        QCOMPARE(dialog->property("title").toString(), tray()->windowTitle());
        QMetaObject::invokeMethod(dialog, "close");
    }

    // A chat reply from the activity list goes to the server's chat room, and the row shows what
    // was sent.
    void testChatReplyThroughTheTray()
    {
        _server->handler().chat().addRoom(QStringLiteral("room"));
        Activity chat = roomNotification(78, QStringLiteral("chat"));
        chat.talkNotificationData.messageId = QStringLiteral("5");
        ActivityListModel *model = _user->getActivityModel();
        model->addNotificationToActivityList(chat);
        const int row = rowOf(*model, 78);
        QVERIFY(row >= 0);

        emit _user->sendReplyMessage(row, QStringLiteral("room"),
                                     QStringLiteral("On my way & more"), QStringLiteral("5"));
        QTRY_COMPARE(_server->handler().chat().messages(QStringLiteral("room")).size(), 1);
        const auto sent = _server->handler().chat().messages(QStringLiteral("room")).constFirst();
        QCOMPARE(sent.text, QStringLiteral("On my way & more"));
        QCOMPARE(sent.replyTo, QStringLiteral("5"));
        QTRY_COMPARE(model->index(rowOf(*model, 78))
                         .data(ActivityListModel::TalkNotificationMessageSentRole)
                         .toString(),
                     QStringLiteral("On my way & more"));
    }
};

QTEST_MAIN(TestTrayWiring)
#include "testtraywiring.moc"
